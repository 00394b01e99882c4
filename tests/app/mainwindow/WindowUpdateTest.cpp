// The update road through the main window against the local services: an announced build
// signed with a test key is prompted, downloaded, verified and started; the waiting send it
// stores is what the resume run lists. The options button and the About page's update check.
#ifdef PWG_SIGN_COMMAND

#include <functional>
#include <memory>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>

#include "app/services/AppGlobals.h"
#include "app/services/SecureStorage.h"
#include "app/services/TodoQueue.h"
#include "app/services/UserSettings.h"
#include "app/windows/SettingsDialog.h"
#include "app/windows/UpdateInstaller.h"
#include "tests/app/mainwindow/MainWindowFixture.h"

namespace MainWindowTesting {
namespace {

using PwgTest::waitUntil;

const char kPublisher[] = "Tarvel Test Signing";
const char kInstallerName[] = "PaperwingSetup-241.sh";

UserSettings& settings() {
    return *UserSettings::instance();
}

int pwgSign(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral(PWG_SIGN_COMMAND), arguments);
    process.waitForFinished(60000);
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// Waits for the window's update dialog and runs the action once when it shows.
class UpdatePrompter : public QObject {
public:
    UpdatePrompter(MainDialog* window, std::function<void(QDialog*)> action)
        : m_window(window), m_action(std::move(action)) {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            QDialog* dialog = m_window->findChild<QDialog*>(QStringLiteral("UpdateDialog"));
            if (!m_shown && dialog && dialog->isVisible()) {
                m_shown = true;
                m_action(dialog);
            }
        });
        m_timer.start(10);
    }
    bool m_shown = false;

private:
    MainDialog* m_window;
    std::function<void(QDialog*)> m_action;
    QTimer m_timer;
};

void clickIn(QDialog* dialog, const char* name) {
    QPushButton* button = dialog->findChild<QPushButton*>(QLatin1String(name));
    ASSERT_TRUE(button) << name;
    QTimer::singleShot(0, button, &QAbstractButton::click);
}

class WindowUpdateTest : public MainWindowTest {
protected:
    static void SetUpTestSuite() {
        MainWindowTest::SetUpTestSuite();
        s_keys = new QTemporaryDir;
        const QString dir = s_keys->path();
        ASSERT_EQ(pwgSign({"keygen", dir + "/test.pem", dir + "/test.pub", "2048"}), 0);
        qputenv(PWG::UpdateSettingsKeys::SigningKeyEnvironment,
                QFile::encodeName(dir + "/test.pub"));
        qputenv(PWG::UpdateSettingsKeys::PublisherNameEnvironment, kPublisher);
    }
    static void TearDownTestSuite() {
        delete s_keys;
        s_keys = nullptr;
        MainWindowTest::TearDownTestSuite();
    }

    // The stand-in installer: a signed script that writes "started" and its arguments, one a
    // line, to the record file.
    QString installer(const QString& name) {
        const QString path = makeFile(name, "#!/bin/sh\nprintf '%s\\n' started \"$@\" > '" +
                                                QFile::encodeName(recordPath()) + "'\nexit 0\n");
        EXPECT_EQ(pwgSign({"sign", s_keys->filePath(QStringLiteral("test.pem")),
                           QLatin1String(kPublisher), path}),
                  0);
        return path;
    }
    QString recordPath() const { return folder() + QStringLiteral("/record.txt"); }
    QStringList recorded() const {
        QFile file(recordPath());
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    static QString downloadedPath() {
        return AppGlobals::getDataDirectory().absoluteFilePath(QStringLiteral("update/") +
                                                               QLatin1String(kInstallerName));
    }

    // Build 241 on the to-do list of this computer, served from the file.
    void announce(const QString& file, bool forced = false) {
        const QString serial =
            PWG::SecureStorage().getValue(QLatin1String(PWG::SecureNames::DeviceSerialNumber));
        const QJsonObject offer = standIn().control({{"cmd", "add_update"},
                                                     {"version", 241},
                                                     {"forced", forced},
                                                     {"file", file},
                                                     {"name", kInstallerName},
                                                     {"description", "Build 241"},
                                                     {"device", serial}});
        ASSERT_FALSE(offer.value(QStringLiteral("url")).toString().isEmpty());
    }

    static QTemporaryDir* s_keys;
};

QTemporaryDir* WindowUpdateTest::s_keys = nullptr;

// The road end to end: announced on the window's own to-do queue, prompted, downloaded,
// verified, started with "/enableResume"; the send that was waiting comes back in a resume
// run, and only once.
TEST_F(WindowUpdateTest, AnnouncedBuildIsStartedWithResumeAndTheResumeRunListsTheWaitingSend) {
    registerComputer();
    const QString first = makeFile(QStringLiteral("first.txt"), 5);
    const QString second = makeFile(QStringLiteral("second.pdf"), 5);
    AppGlobals::addFile(first);
    AppGlobals::addFile(second);
    AppGlobals::setLauncher(LauncherShellExtension);
    announce(installer(QStringLiteral("source.sh")));

    BoxWatcher boxes;
    makeWindow();
    QString title;
    QString description;
    UpdatePrompter prompter(m_window.get(), [&](QDialog* dialog) {
        title = child<QLineEdit>("titleLineEdit")->text().trimmed();
        description = dialog->findChild<QLabel*>(QStringLiteral("updateTextLabel"))->text();
        clickIn(dialog, "actionButton");
    });
    m_window->showDialog();
    ASSERT_TRUE(waitUntil([&] { return !recorded().isEmpty(); }, 30000))
        << boxes.texts().join(" | ").toStdString();
    EXPECT_EQ(description, QStringLiteral("Build 241"));
    EXPECT_EQ(recorded(), (QStringList{"started", "/enableResume"}));
    ASSERT_TRUE(waitUntil([&] { return !m_window->isVisible(); }));
    EXPECT_TRUE(boxes.m_seen.isEmpty()) << boxes.texts().join(" | ").toStdString();
    EXPECT_TRUE(QFileInfo(downloadedPath()).permissions() & QFileDevice::ExeOwner);
    EXPECT_EQ(settings().getStringList(QLatin1String(SettingsKeys::ResumeSendArguments)),
              (QStringList{"-launcher", "shellextension", "-title", title, "-file", first, "-file",
                           second}));

    // The installer would start the program again with the resume command. This process's
    // file list only grows and still holds the two files, so the stored ones are the rows
    // after those (a real resume run starts with none).
    m_window.reset();
    AppGlobals::setLauncher(LauncherInvalid);
    AppGlobals::setCommand(CommandResume);
    openWindow();
    ASSERT_TRUE(m_window->isVisible());
    EXPECT_EQ(documentToolTips().mid(2), (QStringList{first, second}));
    EXPECT_EQ(AppGlobals::getLauncher(), LauncherShellExtension);
    EXPECT_FALSE(settings().contains(QLatin1String(SettingsKeys::ResumeSendArguments)));
    m_window.reset();

    // A later resume run has nothing left to replay: the program ends by itself.
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    program.start(QStringLiteral(PWG_PAPERWING),
                  {QStringLiteral("-cmd"), QStringLiteral("resume")});
    const bool ended = program.waitForFinished(30000);
    if (!ended) {
        program.kill();
        program.waitForFinished();
    }
    ASSERT_TRUE(ended);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_GE(clock.elapsed(), MainDialog::CloseDelayMs);
}

// A tampered installer is refused through the window's error box, with the address as a
// link; nothing is started and the window stays.
TEST_F(WindowUpdateTest, TamperedInstallerIsDeletedAndTheWindowShowsTheLinkedError) {
    registerComputer();
    AppGlobals::addFile(makeFile(QStringLiteral("a.txt"), 5));
    AppGlobals::setLauncher(LauncherShellExtension);
    QFile signedFile(installer(QStringLiteral("good.sh")));
    ASSERT_TRUE(signedFile.open(QIODevice::ReadOnly));
    QByteArray bytes = signedFile.readAll();
    bytes[20] = static_cast<char>(bytes[20] ^ 0x20);
    announce(makeFile(QStringLiteral("tampered.sh"), bytes));

    BoxWatcher boxes;
    makeWindow();
    UpdatePrompter prompter(m_window.get(),
                            [](QDialog* dialog) { clickIn(dialog, "actionButton"); });
    m_window->showDialog();
    ASSERT_TRUE(waitUntil([&] { return !boxes.m_seen.isEmpty(); }, 30000));
    const BoxWatcher::Seen& box = boxes.m_seen.first();
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.title, QStringLiteral("Paperwing error"));
    EXPECT_EQ(box.format, Qt::RichText);
    EXPECT_TRUE(box.text.startsWith(QLatin1String(
        "An internal error occurred while downloading update.<br>Please download and install "
        "Paperwing update from - <br><a href=\"https://127.0.0.1:")))
        << box.text.toStdString();
    PwgTest::spinEventLoop(500);
    EXPECT_TRUE(prompter.m_shown);
    EXPECT_TRUE(recorded().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(downloadedPath()));
    EXPECT_FALSE(settings().contains(QLatin1String(SettingsKeys::ResumeSendArguments)));
    EXPECT_TRUE(m_window->isVisible());
    EXPECT_FALSE(m_window->findChild<QDialog*>(QStringLiteral("UpdateDialog"))->isVisible());
}

// A forced update cannot be put off: its Cancel closes the last window, which ends the run.
TEST_F(WindowUpdateTest, ForcedUpdateCancelledEndsTheProgram) {
    registerComputer();
    AppGlobals::addFile(makeFile(QStringLiteral("a.txt"), 5));
    announce(installer(QStringLiteral("forced.sh")), true);

    makeWindow();
    QString cancelText;
    UpdatePrompter prompter(m_window.get(), [&](QDialog* dialog) {
        cancelText = dialog->findChild<QPushButton*>(QStringLiteral("cancelButton"))->text();
        clickIn(dialog, "cancelButton");
    });
    // The program's own event loop, which only the last window closing ends (or, failing
    // that, the safety exit with 1).
    QTimer::singleShot(0, m_window.get(), [this] { m_window->showDialog(); });
    QTimer safety;
    safety.setSingleShot(true);
    QObject::connect(&safety, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    safety.start(30000);
    EXPECT_EQ(QApplication::exec(), 0);
    safety.stop();
    EXPECT_TRUE(prompter.m_shown);
    EXPECT_FALSE(m_window->isVisible());
    EXPECT_EQ(cancelText, QStringLiteral("&Cancel"));
    EXPECT_TRUE(recorded().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(downloadedPath()));
}

// The options button opens one settings dialog, and its About page's "Check for Updates"
// link reaches the window's update check.
TEST_F(WindowUpdateTest, AboutPageCheckForUpdatesRunsTheUsersCheck) {
    registerComputer();
    AppGlobals::addFile(makeFile(QStringLiteral("a.txt"), 5));
    openWindow();
    ASSERT_TRUE(waitForDevices());
    BoxWatcher boxes;

    auto* options = child<QPushButton>("settingsButton");
    options->click();
    options->click();
    const auto dialogs = m_window->findChildren<SettingsDialog*>();
    ASSERT_EQ(dialogs.size(), 1);
    SettingsDialog* dialog = dialogs.first();
    ASSERT_TRUE(dialog->isVisible());
    dialog->findChild<QListWidget*>(QStringLiteral("optionsList"))
        ->setCurrentRow(SettingsDialog::AboutPage);
    auto* link = dialog->findChild<QLabel*>(QStringLiteral("label_2"));
    ASSERT_TRUE(link && link->isVisible());

    const int checksBefore =
        standIn().requests(QStringLiteral("/MerloTodoListProxy/getItems")).size();
    const auto queues = [&] {
        return m_window->findChildren<PWG::TodoQueue*>(QString(), Qt::FindDirectChildrenOnly)
            .size();
    };
    const qsizetype ownQueues = queues();
    // Along the label until a click lands on the link and a check queue appears.
    for (int x = 2; x < link->width() && queues() == ownQueues; x += 4) {
        QTest::mouseClick(link, Qt::LeftButton, Qt::NoModifier, QPoint(x, link->height() / 2));
    }
    ASSERT_GT(queues(), ownQueues);
    ASSERT_TRUE(waitUntil([&] { return !boxes.m_seen.isEmpty(); }));
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("Paperwing is up to date (1.0.1.237)")});
    EXPECT_EQ(standIn().requests(QStringLiteral("/MerloTodoListProxy/getItems")).size(),
              checksBefore + 1);
    // The check's queue goes once it is done.
    EXPECT_TRUE(waitUntil([&] { return queues() == ownQueues; }));
}

} // namespace
} // namespace MainWindowTesting

#endif // PWG_SIGN_COMMAND
