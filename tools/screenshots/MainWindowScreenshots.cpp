// Renders the main window in its registered state with two listed documents, its progress
// dialog during an upload and the completion view to PNG files for review, against the local
// services that tools/screenshots/render-mainwindow starts. The computer registers with the
// services' test account in a temporary profile first.
//   pwg_mainwindow_screenshots <output folder>
// Environment: PWG_SERVICES_URL (https://127.0.0.1:PORT), PWG_SERVICES_CONTROL_PORT, and the
// trust values PWG_SERVICES_CA_FILE and PWG_PINNED_SERVICE_KEY.
#include <cstdio>
#include <functional>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include "app/services/AppGlobals.h"
#include "app/services/Database.h"
#include "app/services/DeviceCredentials.h"
#include "app/services/NetworkManager.h"
#include "app/services/Startup.h"
#include "app/services/UserSettings.h"
#include "app/services/WebserviceCaller.h"
#include "app/windows/MainDialog.h"

namespace {

// Walks the main window through one upload and photographs it at three points. There is no
// app.exec(): waitFor processes events until its condition holds or the time runs out, testing the
// condition first, and settle runs an event loop for a fixed time. main works in a strict order:
// the temporary profile before the settings and database, the service addresses before the
// registration, and the registration and documents before the window. Missing preconditions end
// the run at once, while a failed picture is remembered in ok and the rest continues. The exit
// code is 0, 1 for a failure or 2 for wrong usage.
bool waitFor(const std::function<bool()>& condition, int milliseconds = 30000) {
    const QDeadlineTimer deadline(milliseconds);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Gives the window time to be laid out and painted before a picture. It tests nothing, so where a
// state can be checked, waitFor is used instead.
void settle(int milliseconds = 400) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// Reports a failure but leaves the decision to the caller, so one bad picture doesn't prevent the
// next.
bool save(const QPixmap& pixmap, const QString& path) {
    if (pixmap.isNull() || !pixmap.save(path)) {
        std::fprintf(stderr, "pwg_mainwindow_screenshots: could not write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s (%dx%d)\n", qPrintable(path), pixmap.width(), pixmap.height());
    return true;
}

// Returns false in every case, which lets it stand after || in a check; in main, "fail(...) ? 0 :
// 1" therefore gives the exit code 1.
bool fail(const char* what) {
    std::fprintf(stderr, "pwg_mainwindow_screenshots: %s\n", what);
    return false;
}

// One command line on the services' control port.
bool control(const QByteArray& command) {
    QTcpSocket socket;
    // An unset port variable reads as 0, where no connection succeeds, so control then returns
    // false.
    socket.connectToHost(
        QStringLiteral("127.0.0.1"),
        static_cast<quint16>(qEnvironmentVariableIntValue("PWG_SERVICES_CONTROL_PORT")));
    if (!socket.waitForConnected(5000)) {
        return false;
    }
    socket.write(command + '\n');
    // Blocks for up to five seconds per step. The reply is compared as text, so "ok" and true must
    // be separated by exactly a colon and one space.
    return socket.waitForBytesWritten(5000) && socket.waitForReadyRead(5000) &&
           socket.readLine().contains("\"ok\": true");
}

// Any of the three signals ends the wait, failures included, so a refusal is noticed without
// waiting out the 30 seconds; isRegistered() then tells success from failure. The objects live
// only during this call and none is handed to the window.
bool registerComputer() {
    PWG::NetworkManager network;
    PWG::WebserviceCaller caller(&network);
    PWG::DeviceCredentials credentials(&caller);
    caller.setDeviceCredentials(&credentials);
    bool ended = false;
    // Connected before registerDevice is called, so an outcome reported during that call isn't
    // missed.
    QObject::connect(&credentials, &PWG::DeviceCredentials::deviceRegistered,
                     [&] { ended = true; });
    QObject::connect(&credentials, &PWG::DeviceCredentials::deviceRegistrationError,
                     [&] { ended = true; });
    QObject::connect(&credentials, &PWG::DeviceCredentials::deviceRegistrationServiceError,
                     [&] { ended = true; });
    credentials.registerDevice(QStringLiteral("reader@example.com"),
                               QStringLiteral("reading-is-fun"));
    return waitFor([&] { return ended; }) && credentials.isRegistered();
}

} // namespace

int main(int argc, char** argv) {
    const QString base = qEnvironmentVariable("PWG_SERVICES_URL");
    if (argc != 2 || base.isEmpty()) {
        std::fprintf(stderr, "usage: PWG_SERVICES_URL=... pwg_mainwindow_screenshots <folder>\n");
        return 2;
    }
    // Declared before the application and the window, so it is destroyed after them and the
    // profile exists as long as they do.
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/pwg-screenshots-XXXXXX"));
    // These variables must be set before the settings and the data location are first asked for;
    // otherwise the run would use the real profile.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
    qputenv("PWG_DATAPROTECTION_DIR",
            QFile::encodeName(home.filePath(QStringLiteral("protection"))));

    QApplication app(argc, argv);
    PWG::Startup::setApplicationIdentity();
    UserSettings::initialize(QStringLiteral("Paperwing"));
    app.setFont(QFont(QStringLiteral("Arial"), 9, QFont::Normal, false));
    const QString dataDir = PWG::Startup::dataLocation();
    // The folder comes first because the database file is created inside it; if it can't be
    // prepared, the database isn't tried.
    if (!PWG::Startup::prepareDataFolder(dataDir) ||
        PWG::Database::initialize(QDir(dataDir).filePath(QStringLiteral("pwg.db")), true) !=
            PWG::Database::DatabaseReady) {
        return fail("no data store") ? 0 : 1;
    }
    const struct {
        const char* key;
        const char* path;
    } overrides[] = {
        {SettingsKeys::VrdsRegisterDeviceOverrideUrl, "/VrdsProxy/registerDevice"},
        {SettingsKeys::VrdsGetDeviceCredentialsOverrideUrl, "/VrdsProxy/getDeviceCredentials"},
        {SettingsKeys::VrdsDisownMerloOverrideUrl, "/VrdsProxy/disownMerlo"},
        {SettingsKeys::PwgGetListOfOwnedDevicesOverrideUrl, "/GetListOfOwnedDevices"},
        {SettingsKeys::PwgGetUploadUrlOverrideUrl, "/GetUploadUrl"},
        {SettingsKeys::PwgPaperwingOverrideUrl, "/Paperwing"},
        {SettingsKeys::TodoGetItemsOverrideUrl, "/MerloTodoListProxy/getItems"},
        {SettingsKeys::TodoRemoveItemsOverrideUrl, "/MerloTodoListProxy/removeItems"},
    };
    for (const auto& entry : overrides) {
        // The paths start with a slash, so the base must come without one at its end.
        UserSettings::instance()->setString(QLatin1String(entry.key),
                                            base + QLatin1String(entry.path));
    }

    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(out.path())) {
        return fail("cannot make the output folder") ? 0 : 1;
    }
    if (!registerComputer()) {
        return fail("the registration with the local services failed") ? 0 : 1;
    }
    // Terms accepted at an earlier start, so no terms box covers the window.
    UserSettings::instance()->setBool(QLatin1String(SettingsKeys::EulaAccepted), true);

    for (const char* name : {"Travel notes.docx", "Reading list.pdf"}) {
        QFile file(home.filePath(QLatin1String(name)));
        if (!file.open(QIODevice::WriteOnly)) {
            return fail("cannot write a document") ? 0 : 1;
        }
        // 48 KiB of one letter: filler under the two document names, not valid files of those
        // types.
        file.write(QByteArray(48 * 1024, 'p'));
        AppGlobals::addFile(file.fileName());
    }
    AppGlobals::setLauncher(LauncherShellExtension);

    bool ok = true;
    MainDialog window;
    window.showDialog();
    auto* devices = window.findChild<QListWidget*>(QStringLiteral("deviceListWidget"));
    // The list fills while events are processed. Without an entry there is no item(0) to tick
    // below.
    if (!waitFor([&] { return devices->count() > 0; })) {
        return fail("no devices were listed") ? 0 : 1;
    }
    devices->item(0)->setCheckState(Qt::Checked);
    settle();
    // &= has no short circuit, so the picture is taken even if ok is already false.
    ok &= save(window.grab(), out.filePath(QStringLiteral("main-window.png")));

    // The upload is held at the services for a moment, so the dialog shows its upload view.
    ok &= control(R"({"cmd":"fault","endpoint":"/storage/*","delay_ms":3000})") ||
          fail("the services did not take the fault");
    QPushButton* send = nullptr;
    for (QPushButton* candidate : window.findChildren<QPushButton*>()) {
        // The text includes the ampersand that marks the shortcut key, so the comparison needs it
        // too.
        if (candidate->text() == QLatin1String("&Send")) {
            send = candidate;
        }
    }
    if (!send) {
        return fail("no Send button") ? 0 : 1;
    }
    send->click();
    // Looked up right after the click, so the dialog must exist as a child of the window by then.
    auto* progress = window.findChild<QDialog*>(QStringLiteral("ProgressDialog"));
    // Gives an empty text when the dialog or its label is missing, so the waits below time out
    // with a message instead of using a null pointer.
    auto progressText = [&] {
        auto* label =
            progress ? progress->findChild<QLabel*>(QStringLiteral("progressText")) : nullptr;
        return label ? label->text() : QString();
    };
    ok &= waitFor([&] { return progressText().contains(QLatin1String("Uploading")); }) ||
          fail("no upload view");
    // Long enough to paint, and well inside the 3000 ms for which the storage request is held, so
    // the picture still shows the upload.
    settle(600);
    if (progress) {
        ok &= save(progress->grab(), out.filePath(QStringLiteral("progress-dialog.png")));
        // Gets twice the usual time because it spans the held request and the rest of the upload.
        // The text must match in full.
        ok &= waitFor([&] { return progressText() == QLatin1String("Upload complete."); }, 60000) ||
              fail("no completion view");
        settle();
        ok &= save(progress->grab(), out.filePath(QStringLiteral("upload-complete.png")));
    }
    // Closed while the temporary folder that holds the database file still exists.
    PWG::Database::close();
    return ok ? 0 : 1;
}
