// The title and author of a dropped book. The first byte of the input chooses the book file's
// name (its extension among those the main window reads books from, and plain, long or
// non-ASCII names); the rest is the file. Its metadata is read as the window reads it, through
// the book engine's module (loaded from the build's lib folder) and the registry's choice of
// book type there, and must be what the engine's registry in this process gives: the same
// title and author, the same status, a book exactly when the registry opens one. Neither text
// holds a NUL, and the title and the author the window keeps are sanitised file-name texts.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QtGlobal>

#include "app/services/BookEngineModule.h"
#include "app/services/Document.h"
#include "app/services/Utils.h"
#include "bookengine/beryl/BerylLog.h"
#include "bookengine/reader/IBookInfo.h"
#include "bookengine/registry/BookTypeRegistry.h"
#include "tests/fuzz/support/FuzzCheck.h"
#include "tests/fuzz/support/MemoryFolder.h"

namespace {

using fuzzsupport::check;

QString fromWide(const char16_t* text) {
    return text != nullptr ? QString::fromUtf16(text) : QString();
}

QString nameOf(uint8_t choice) {
    static const char* const kExtensions[] = {"vela", "zbk", "prc", "VELA", "Prc", "ZBK"};
    const QString extension = QLatin1String(kExtensions[(choice & 7) % 6]);
    switch (choice >> 3 & 3) {
    case 1:
        return QString(200, QLatin1Char('b')) + QLatin1Char('.') + extension;
    case 2:
        return QStringLiteral("Ünïcödé 书 #%20?.") + extension;
    case 3:
        return QStringLiteral("two.parts.") + extension;
    default:
        return QStringLiteral("book.") + extension;
    }
}

bool safeName(const QString& text) {
    static const QString unsafe = QStringLiteral("\\/:*?\"<>|");
    for (const QChar c : text)
        if (unsafe.contains(c))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    // The engine's lines for a bad book, in this process; the module's go to the standard
    // error stream, which the options file closes.
    BylReader::setLogLevel(0);
    // The module the program would load, not one named by the environment.
    qunsetenv(PWG::BookEngineModule::PathVariable);
    check(PWG::BookEngineModule::instance().isAvailable());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20))
        return 0;
    const QString path =
        QDir(QString::fromStdString(fuzzsupport::memoryFolder())).filePath(nameOf(data[0]));
    {
        QFile file(path);
        check(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(data + 1), static_cast<qint64>(size - 1));
    }

    const PWG::Utils::BookMetadata metadata = PWG::Utils::getVelaMetadata(path);
    check(!metadata.title.contains(QChar(0)) && !metadata.author.contains(QChar(0)));

    // The engine in this process, asked the same.
    const std::u16string wide = path.toStdU16String();
    int32_t moduleStatus = -7;
    std::unique_ptr<IBookInfo> viaModule(
        PWG::BookEngineModule::instance().openBook(wide.c_str(), &moduleStatus));
    int32_t status = -7;
    std::unique_ptr<IBookInfo> direct;
    {
        BookTypeRegistry registry;
        direct.reset(registry.openBook(wide.c_str(), &status));
    }
    check(moduleStatus == status && !viaModule == !direct);
    if (direct) {
        check(fromWide(viaModule->title()) == fromWide(direct->title()));
        check(fromWide(viaModule->author()) == fromWide(direct->author()));
        const bool read = status == 0 || status == 1;
        check(metadata.title == (read ? fromWide(direct->title()) : QString()));
        check(metadata.author == (read ? fromWide(direct->author()) : QString()));
    } else {
        check(metadata.title.isEmpty() && metadata.author.isEmpty());
    }
    check(PWG::Utils::getVelaMetadata(path, QStringLiteral("Title")) == metadata.title);

    // What the window keeps of them.
    PWG::Document document;
    document.setTitle(metadata.title);
    document.setAuthor(metadata.author);
    check(safeName(document.getTitle()) && safeName(document.getAuthor()));
    check(safeName(PWG::Utils::sanitizeFileName(metadata.author)));
    QFile::remove(path);
    return 0;
}
