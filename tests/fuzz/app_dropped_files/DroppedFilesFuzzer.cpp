// Data dropped on the main window. The first byte of the input says which forms the dropped
// data has (a list of addresses, a text, both or neither); the rest is their content, as a
// file manager or a browser would offer it. A new main window of a registered profile (without
// a network: no call gets out) is made a drop target, the data is dragged over it and
// dropped, and the outcome is checked against what the data names: the window takes a drop
// that names at least one file and at most 25 supported ones, as the local paths of its
// addresses (a folder's without its last slash), makes a document of every readable one and
// stops taking drops; any other drop leaves it a drop target with no file taken. Every dropped
// path is asked whether it is a print job of the port monitor, which only a file named as the
// monitor names them in the temporary folder is.
//
// The process works in a folder of its own, which is also its temporary folder, so that the
// addresses "file:<name>" name its files (inputs named on its command line are taken from where
// they were): documents of every kind, a folder, 30 numbered text
// files, a print job, links, and long and non-ASCII names.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include <unistd.h>

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeData>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <QtGlobal>

#include "app/services/AppGlobals.h"
#include "app/services/AppServices.h"
#include "app/services/Document.h"
#include "app/services/MetricEvent.h"
#include "app/services/NetworkModule.h"
#include "app/services/UserSettings.h"
#include "app/services/Utils.h"
#include "app/windows/MainDialog.h"
#include "tests/fuzz/support/FuzzCheck.h"
#include "tests/fuzz/support/MemoryDatabase.h"
#include "tests/fuzz/support/MemorySettings.h"
#include "tests/fuzz/support/WidgetApplication.h"

namespace {

using fuzzsupport::check;

QString g_folder;
PWG::AppServices* g_services = nullptr;

void makeFile(const QString& name, const QByteArray& content) {
    QFile file(QDir(g_folder).filePath(name));
    check(file.open(QIODevice::WriteOnly));
    file.write(content);
}

void makeFolder() {
    g_folder = QString::fromStdString(fuzzsupport::memoryFolder()) + QStringLiteral("/drop");
    QDir dir;
    check(dir.mkpath(g_folder) && dir.mkpath(g_folder + QStringLiteral("/folder")));
    for (const char* name : {"doc.txt", "paper.pdf", "notes.rtf", "letter.docx", "image.png",
                             "prog.exe", "book.vela", "UPPER.PDF", "two.parts.doc", ".hidden"})
        makeFile(QLatin1String(name), QByteArray("content of ") + name);
    makeFile(QStringLiteral("empty.txt"), QByteArray());
    for (int i = 0; i < 30; ++i)
        makeFile(QStringLiteral("f%1.txt").arg(i, 2, 10, QLatin1Char('0')), "numbered");
    makeFile(QStringLiteral("pwg0000ABCD.tmp.psz"), "%!PS print job");
    makeFile(QStringLiteral("folder/pwg0000ABCD.tmp.psz"), "%!PS elsewhere");
    makeFile(QString(200, QLatin1Char('l')) + QStringLiteral(".pdf"), "long");
    makeFile(QStringLiteral("Ünïcödé 书 #%20?.txt"), "wide");
    QFile::link(QStringLiteral("doc.txt"), g_folder + QStringLiteral("/link.pdf"));
    QFile::link(QStringLiteral("missing.pdf"), g_folder + QStringLiteral("/gone.pdf"));
    check(QDir::setCurrent(g_folder));
}

// Answers every message box with its default button, as soon as it shows.
class BoxCloser : public QObject {
public:
    explicit BoxCloser(QObject* parent) : QObject(parent) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            if (auto* box = qobject_cast<QMessageBox*>(watched))
                QTimer::singleShot(0, box, [box] { box->done(0); });
        }
        return false;
    }
};

bool isJobFileModel(const QString& path) {
    static const QRegularExpression name(QStringLiteral("^pwg[0-9A-F]{8}\\.tmp\\.psz$"));
    const QFileInfo info(QDir::cleanPath(QDir::current().absoluteFilePath(path)));
    return name.match(info.fileName()).hasMatch() &&
           QDir::cleanPath(info.absolutePath()) == QDir::cleanPath(g_folder);
}

void turns(int count) {
    for (int i = 0; i < count; ++i)
        QCoreApplication::processEvents();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // No network module: every call the window starts fails at once, none leaves the process.
    qputenv(PWG::NetworkModule::PathVariable, "/dev/null/no-network-module.so");
    // The inputs named on the command line stay where they are when the process moves to its
    // folder.
    for (int i = 1; i < *argc; ++i) {
        const QFileInfo named(QFile::decodeName((*argv)[i]));
        if ((*argv)[i][0] != '-' && named.exists() && named.isRelative())
            (*argv)[i] = strdup(QFile::encodeName(named.absoluteFilePath()).constData());
    }
    makeFolder();
    qputenv("TMPDIR", QFile::encodeName(g_folder));
    const QString runtime = QString::fromStdString(fuzzsupport::memoryFolder()) + "/runtime";
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    fuzzsupport::makeWidgetApplication(argc, argv);
    fuzzsupport::useMemorySettings();
    fuzzsupport::useMemoryDatabase();
    fuzzsupport::storeRegistration(QStringLiteral("no key: nothing is signed"));
    UserSettings::instance()->setBool(QLatin1String(SettingsKeys::EulaAccepted), true);
    UserSettings::instance()->setInt(QLatin1String(SettingsKeys::BuildNumber),
                                     PWG::Utils::getBuildNumber());
    AppGlobals::setDataDirectory(QDir(QString::fromStdString(fuzzsupport::memoryFolder())));
    g_services = new PWG::AppServices;
    qApp->installEventFilter(new BoxCloser(qApp));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const QByteArray content(reinterpret_cast<const char*>(data + 1),
                             static_cast<qsizetype>(size - 1));
    QMimeData mime;
    if (data[0] & 1)
        mime.setData(QStringLiteral("text/uri-list"), content);
    if (data[0] & 2)
        mime.setText(QString::fromUtf8(content));

    // What the drop names, as the window is to read it.
    QStringList paths;
    bool anyFile = false;
    int supported = 0;
    for (const QUrl& url : mime.urls()) {
        if (!url.isLocalFile())
            continue;
        QString path = url.toLocalFile();
        const QFileInfo info(path);
        if (info.isDir() && path.endsWith(QLatin1Char('/')) && path.size() > 1)
            path.chop(1);
        anyFile = anyFile || info.isFile();
        supported += info.isFile() && PWG::Utils::isSupportedFormat(info.suffix());
        paths.append(path);
    }
    const bool taken = anyFile && supported <= MainDialog::MaxDocuments;
    int readable = 0;
    for (const QString& path : paths) {
        readable += QFileInfo(path).isReadable();
        check(PWG::Document::isPortMonitorJobFile(path) == isJobFileModel(path));
    }

    AppGlobals::resetRunValues();
    PWG::MetricEvent::clearMetrics();
    {
        MainDialog window(*g_services);
        window.showDialog();
        check(window.acceptDrops());
        const QPoint at(window.width() / 2, window.height() / 2);
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &enter);
        QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &drop);
        check(drop.isAccepted());
        turns(5);

        check(window.acceptDrops() == !taken);
        check(AppGlobals::getFiles() == (taken ? paths : QStringList()));
        check((AppGlobals::getLauncher() == LauncherDragNDrop) == taken);
        check(window.findChildren<PWG::Document*>().size() == (taken ? readable : 0));
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::removePostedEvents(nullptr);
    fuzzsupport::endApplicationAtExit([] { delete g_services; });
    return 0;
}
