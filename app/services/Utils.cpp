/*
 * Gives the services a set of free functions that keep no state between calls: version strings,
 * checksums, book metadata, file name and size text, and a latency metric. The path form of the
 * checksum opens the file and hands it to the device form, which does the reading in chunks. The
 * metadata form that takes a field name filters the field first and then goes through the form
 * that opens the book. Failures are logged and come back as an empty value, so callers have to
 * test for it.
 */
#include "app/services/Utils.h"

#include <memory>

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <libdeflate.h>

#include "app/services/BookEngineModule.h"
#include "app/services/MetricEvent.h"
#include "bookengine/reader/IBookInfo.h"

namespace PWG {
namespace Utils {

namespace {

constexpr int kBuildNumber = 237;
constexpr int kMajor = 1;
constexpr int kMinor = 0;
constexpr int kRevision = 1;

// The text is copied up to its terminating zero, so the result stays valid after the book that
// owns the pointer is destroyed. Null gives an empty string.
QString fromWide(const char16_t* text) {
    return text != nullptr ? QString::fromUtf16(text) : QString();
}

// How long a stream may stay silent before its checksum is given up.
constexpr int SequentialWaitMs = 30000;

// Reads from where the device stands to its end, one chunk at a time (a chunk stays in
// the processor's cache between the copy and the sum). False on a read error.
bool crcToEnd(QIODevice& device, quint32& crc, qint64& total) {
    // Left uninitialized because read() fills it; only the first "got" bytes are summed.
    QByteArray buffer(static_cast<int>(Crc32ChunkSize), Qt::Uninitialized);
    quint32 value = 0;
    total = 0;
    for (;;) {
        const qint64 got = device.read(buffer.data(), buffer.size());
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            // A file is at its end; a stream may only be waiting for more.
            if (!device.isSequential() || device.atEnd()) {
                break;
            }
            if (!device.waitForReadyRead(SequentialWaitMs)) {
                return false;
            }
            continue;
        }
        // The running value goes back in as the starting value, so chunk borders do not change the
        // result: a 600 KiB file is summed as 256, 256 and 88 KiB and gives the same checksum as
        // one pass.
        value = libdeflate_crc32(value, buffer.constData(), static_cast<size_t>(got));
        total += got;
    }
    crc = value;
    return true;
}

} // namespace

int getBuildNumber() {
    return kBuildNumber;
}

QString getVersion() {
    return QStringList{QString::number(kMajor), QString::number(kMinor), QString::number(kRevision)}
        .join(QLatin1Char('.'));
}

QString getFullVersion() {
    return getVersion() + QLatin1Char('.') + QString::number(kBuildNumber);
}

// An empty result means failure and must be told apart from 0, which is a valid checksum; test
// has_value(), not the number.
std::optional<quint32> getCrc32(QIODevice& device) {
    if (!device.isOpen() || !device.isReadable()) {
        qCritical() << "PWG::Utils::getCrc32"
                    << "Device is not open for reading";
        return std::nullopt;
    }
    // A sequential device has neither a position to restore nor a size known beforehand, so it is
    // read from where it stands, and -1 turns off the size check below.
    const bool sequential = device.isSequential();
    const qint64 start = sequential ? 0 : device.pos();
    const qint64 size = sequential ? -1 : device.size();
    if (!sequential && !device.seek(0)) {
        qCritical() << "PWG::Utils::getCrc32"
                    << "Error reading file";
        return std::nullopt;
    }
    quint32 crc = 0;
    qint64 total = 0;
    const bool read = crcToEnd(device, crc, total);
    // Restored before the result is judged, so the caller gets its position back after a failed
    // read too.
    if (!sequential) {
        device.seek(start);
    }
    // A file that grows or shrinks while it is read has no single checksum.
    if (!read || (size >= 0 && total != size)) {
        qCritical() << "PWG::Utils::getCrc32"
                    << "Error reading file";
        return std::nullopt;
    }
    qDebug() << "PWG::Utils::getCrc32"
             << "CRC32 = " << crc;
    return crc;
}

std::optional<quint32> getCrc32(const QString& path) {
    QFile file(path);
    // open() alone is not enough of a test: isFile() also turns away directories and paths that do
    // not exist.
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        qCritical() << "PWG::Utils::getCrc32"
                    << "Cannot open " << path << " for reading";
        return std::nullopt;
    }
    return getCrc32(file);
}

BookMetadata getVelaMetadata(const QString& path) {
    static const char kFunction[] = "PWG::Utils::getVelaMetadata";
    BookMetadata metadata;
    qDebug() << kFunction << "Reading the metadata of" << path;
    const std::u16string widePath = path.toStdU16String();
    // The engine's module makes the registry and destroys it before answering: the books a
    // registry opened outlive it.
    int32_t status = 0;
    // The pointer owns the book, which is released on every return below. widePath is a named
    // variable so that its buffer lives through the call.
    std::unique_ptr<IBookInfo> book(
        BookEngineModule::instance().openBook(widePath.c_str(), &status));
    if (status != 0 && status != 1) {
        qWarning() << kFunction << "Error - " << status << " - reading metadata for " << path;
        return metadata;
    }
    // No error, but no book either: the caller gets the same empty metadata as after an error,
    // without the warning.
    if (!book) {
        return metadata;
    }
    metadata.title = fromWide(book->title());
    qDebug() << kFunction << " Document title " << metadata.title;
    metadata.author = fromWide(book->author());
    qDebug() << kFunction << " Document author " << metadata.author;
    return metadata;
}

// The field is checked before the book is opened, so an unknown field costs no engine call.
// "Title" and "TITLE" both work.
QString getVelaMetadata(const QString& path, const QString& field) {
    const QString key = field.toLower();
    if (key != QLatin1String("title") && key != QLatin1String("author")) {
        return QString();
    }
    const BookMetadata metadata = getVelaMetadata(path);
    return key == QLatin1String("title") ? metadata.title : metadata.author;
}

// "PDF" matches, ".pdf" does not: the caller strips the dot first.
bool isSupportedFormat(const QString& extension) {
    static const QStringList supported = {
        QStringLiteral("txt"), QStringLiteral("doc"),  QStringLiteral("docx"),
        QStringLiteral("rtf"), QStringLiteral("pdf"),  QStringLiteral("png"),
        QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("bmp"),
        QStringLiteral("gif"), QStringLiteral("zbk"),  QStringLiteral("vela"),
        QStringLiteral("prc"), QStringLiteral("psz")};
    return supported.contains(extension.toLower());
}

// Characters are replaced one for one, so the length stays the same: "a/b:c" becomes "a_b_c".
// Different names can therefore end up equal, as "a/b" and "a:b" do.
QString sanitizeFileName(const QString& text) {
    static const QRegularExpression unsafe(QStringLiteral("[\\\\/:*?\"<>|]"));
    QString result = text;
    return result.replace(unsafe, QStringLiteral("_"));
}

QString formatFileSize(qint64 size) {
    if (size < 1024) {
        return QString::number(size) + QStringLiteral(" bytes");
    }
    static const char* const units[] = {"KB", "MB", "GB", "TB"};
    double number = static_cast<double>(size);
    QString unit = QStringLiteral("bytes");
    // Each round divides by 1024 and moves one unit up until the number is below 1024. 1536
    // becomes "1.50 KB" and 5242880 becomes "5.00 MB". After TB the list is used up, so larger
    // sizes simply stay in TB.
    for (const char* next : units) {
        if (number < 1024.0) {
            break;
        }
        unit = QLatin1String(next);
        number /= 1024.0;
    }
    return QString::number(number, 'f', 2) + QLatin1Char(' ') + unit;
}

void reportLatency(const QString& name, qint64 milliseconds) {
    if (milliseconds <= 0) {
        return;
    }
    MetricEvent event;
    event.setComponent(QStringLiteral("Webservice"));
    event.setName(name);
    event.setLevel(1);
    event.addExtendedData(QStringLiteral("Latency"), QString::number(milliseconds));
    event.reportMetric();
}

} // namespace Utils
} // namespace PWG
