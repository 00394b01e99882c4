#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "TestPaths.h"
#include "app/services/AppGlobals.h"
#include "app/services/Database.h"
#include "app/services/DeviceCredentials.h"
#include "app/services/Document.h"
#include "app/services/MetricEvent.h"
#include "app/services/NetworkManager.h"
#include "app/services/TodoQueue.h"
#include "app/services/UpdateTodoHandler.h"
#include "app/services/UserSettings.h"
#include "app/services/Utils.h"
#include "app/services/WebserviceCaller.h"
#include "app/windows/UpdateController.h"
#include "app/windows/UpdateInstaller.h"
#include "platform/codesign/CodeSignature.h"
#include "tests/app/updates/QtPrinters.h"
#include "tests/support/ProgramSandbox.h"
#include "tests/support/ServicesStandIn.h"

namespace {

// Used on both sides: installer() signs with this name by default, and SetUpTestSuite puts the
// same name in the environment as the expected publisher. The "another signer" case depends on the
// two differing.
const char kPublisher[] = "Tarvel Test Signing";

UserSettings* settings() {
    return UserSettings::instance();
}

// Blocks until the signing tool ends, for at most 60 s. A crash gives -1, which no caller mistakes
// for the 0 they compare with.
int pwgSign(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral(PWG_SIGN_COMMAND), arguments);
    process.waitForFinished(60000);
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// Answers each message box with the button of the given text (else its escape button).
class BoxAnswerer {
public:
    // Looks for boxes every 10 ms. A modal box runs a nested event loop, which still delivers this
    // timer, so the object has to exist before the call that opens the box.
    explicit BoxAnswerer(QString button = QString()) : m_button(std::move(button)) {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { answer(); });
        m_timer.start(10);
    }
    // Gets one entry for each box answered, in step with m_titles, so the tests read the number of
    // boxes from its size.
    QStringList m_texts;
    QStringList m_titles;

private:
    void answer() {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(window);
            if (!box || !box->isVisible()) {
                continue;
            }
            m_texts << box->text();
            m_titles << box->windowTitle();
            // Stands unless a button text matches below. It is null when the box has no escape
            // button set; the first button is then clicked, so that the box closes and the blocked
            // call can return.
            QAbstractButton* chosen = box->escapeButton();
            for (QAbstractButton* button : box->buttons()) {
                if (button->text() == m_button) {
                    chosen = button;
                }
            }
            (chosen ? chosen : box->buttons().value(0))->click();
        }
    }
    QString m_button;
    // Declared last and so destroyed first: no tick can reach the lists or the button text once
    // they are gone.
    QTimer m_timer;
};

// Gives each test its own controller with the network objects below it, on top of the service and
// signing keys shared by the suite. Two spies count what the controller asks of its window:
// m_closes for ending the program, m_errors for the error texts.
class UpdateControllerTest : public PwgTest::StandInTest {
protected:
    static void SetUpTestSuite() {
        s_keys = new QTemporaryDir;
        const QString dir = s_keys->path();
        // The public half of "test" becomes the pinned key through the environment variable below.
        // "other" signs equally well but is not pinned, which is what the "another key" case
        // needs.
        ASSERT_EQ(pwgSign({"keygen", dir + "/test.pem", dir + "/test.pub", "2048"}), 0);
        ASSERT_EQ(pwgSign({"keygen", dir + "/other.pem", dir + "/other.pub", "2048"}), 0);
        qputenv(PWG::UpdateSettingsKeys::SigningKeyEnvironment,
                QFile::encodeName(dir + "/test.pub"));
        qputenv(PWG::UpdateSettingsKeys::PublisherNameEnvironment, kPublisher);
        StandInTest::SetUpTestSuite();
    }
    static void TearDownTestSuite() {
        StandInTest::TearDownTestSuite();
        delete s_keys;
        // Cleared because the pointer is static and outlives the folder it pointed to.
        s_keys = nullptr;
    }

    void SetUp() override {
        // Faults set by an earlier test are still held by the service, which runs for the whole
        // suite; a left-over delay would slow or break the downloads of this test.
        s_standIn->control({{"cmd", "clear_faults"}});
        settings()->clear();
        s_standIn->applyOverrideUrls();
        PWG::MetricEvent::clearMetrics();
        // Several tests take a missing file in this folder as proof that a download was refused or
        // removed, so nothing may be left from the test before.
        QDir(updateFolder()).removeRecursively();
        m_work = std::make_unique<QTemporaryDir>();
        // From here each object is given a plain pointer to an earlier one, so the order of
        // creation is fixed and TearDown takes them down in reverse.
        m_network = std::make_unique<PWG::NetworkManager>();
        m_caller = std::make_unique<PWG::WebserviceCaller>(m_network.get());
        m_caller->setTlsSettings(s_standIn->tlsSettings());
        m_credentials = std::make_unique<PWG::DeviceCredentials>(m_caller.get());
        // The credentials are built on the caller and the caller is then given the credentials, so
        // this link can be made only when both exist.
        m_caller->setDeviceCredentials(m_credentials.get());
        m_window = std::make_unique<QWidget>();
        m_controller = std::make_unique<UpdateController>(m_window.get(), m_caller.get());
        m_closes = std::make_unique<QSignalSpy>(m_controller.get(), &UpdateController::closeWindow);
        m_errors =
            std::make_unique<QSignalSpy>(m_controller.get(), &UpdateController::errorMessage);
        // The terms were accepted at an earlier start of this build: the run's check passes
        // without a box, and announcements prompt.
        settings()->setInt(QStringLiteral("BuildNumber"), PWG::Utils::getBuildNumber());
        // Needed together with the build number above: a changed build or a missing acceptance
        // would each bring up the terms box, and with no BoxAnswerer running the call below would
        // wait for an answer.
        settings()->setBool(QStringLiteral("EulaAccepted"), true);
        ASSERT_TRUE(m_controller->checkEulaAcceptance());
    }

    void TearDown() override {
        // A test that stopped early may leave the dialog open; hiding it ends the prompt's loop
        // before the controller goes.
        if (m_controller->updateDialog()) {
            m_controller->updateDialog()->hide();
        }
        // Lets events already queued run while the controller, window and network objects still
        // exist. The second spin at the end handles what their destruction leaves in the queue.
        PwgTest::spinEventLoop(50);
        // The spies watch the controller, so they go first; after that come the users of each
        // pointer before the object it points to.
        m_errors.reset();
        m_closes.reset();
        m_controller.reset();
        m_window.reset();
        m_credentials.reset();
        m_caller.reset();
        m_network.reset();
        PwgTest::spinEventLoop(50);
    }

    static QString updateFolder() {
        return AppGlobals::getDataDirectory().absoluteFilePath(QStringLiteral("update"));
    }

    // The stand-in installer: a script that writes its arguments, one a line, to the record
    // file; signed with the key and name given (none: unsigned).
    QString installer(const QString& name, const char* key = "test",
                      const char* signer = kPublisher) {
        const QString path = m_work->filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // The word "started" is written even when there are no arguments, so the record is
        // non-empty after each run. Started with /enableResume, it holds the two lines "started"
        // and "/enableResume". The closing "exit 0" keeps the shell from reading anything that may
        // follow it in the file.
        file.write("#!/bin/sh\nprintf '%s\\n' started \"$@\" > '" +
                   QFile::encodeName(recordPath()) + "'\nexit 0\n");
        // Closed before signing so that the signing tool, a separate process, finds the whole
        // script on disk.
        file.close();
        // A null key leaves the script unsigned. Otherwise the key name selects one of the suite's
        // two private keys, "test" or "other".
        if (key) {
            EXPECT_EQ(pwgSign({"sign", s_keys->filePath(QLatin1String(key) + ".pem"),
                               QLatin1String(signer), path}),
                      0);
        }
        return path;
    }
    QString recordPath() const { return m_work->filePath(QStringLiteral("record.txt")); }
    QStringList recorded() {
        // The installer runs as a process of its own and may still be starting when the controller
        // reports success. If no record appears within 5 s the file cannot be opened and the list
        // is empty, which fails the caller's comparison.
        PwgTest::waitUntil([this] { return QFileInfo(recordPath()).size() > 0; }, 5000);
        QFile file(recordPath());
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // An announced update in the settings, as the update handler stores it.
    void announce(const QString& url, bool forced = false, int build = 240,
                  const QString& description = QStringLiteral("Faster sending")) {
        // The default build, 240, is above the 237 these tests run as, so it counts as an update;
        // passing 237 makes the announcement stale. Update.skip is left as it is, so a skip chosen
        // earlier in a test also applies to a later announcement.
        settings()->setBool(QStringLiteral("Update.available"), true);
        settings()->setInt(QStringLiteral("Update.buildNumber"), build);
        settings()->setString(QStringLiteral("Update.description"), description);
        settings()->setString(QStringLiteral("Update.url"), url);
        settings()->setBool(QStringLiteral("Update.forced"), forced);
    }
    QString serve(const QString& file, const QString& name) {
        const QJsonObject reply =
            s_standIn->control({{"cmd", "add_installer"}, {"file", file}, {"name", name}});
        // A reply without an "ok" field counts as success; only an explicit false fails, with the
        // service's own error text shown.
        EXPECT_TRUE(reply.value("ok").toBool(true))
            << reply.value("error").toString().toStdString();
        return reply.value("url").toString();
    }

    // Null while the controller has no dialog. The tests call it from code that runs while the
    // dialog is shown, where the named children can be reached.
    template <class T> T* find(const char* name) {
        return m_controller->updateDialog() ? m_controller->updateDialog()->findChild<T*>(name)
                                            : nullptr;
    }
    bool dialogShown() {
        return m_controller->updateDialog() && m_controller->updateDialog()->isVisible();
    }

    // Runs the prompt; whileShown runs once the dialog shows. The prompt's own loop ends when
    // the dialog is hidden (a safety hides it after 30 s).
    bool prompt(bool userInitiated, const std::function<void()>& whileShown) {
        // Stays false when the prompt returns without opening the dialog, which is how tests see
        // that an announcement was held back, skipped or stale.
        bool shown = false;
        QTimer poll;
        poll.setInterval(10);
        // Has to be running before promptForUpdate is called: that call blocks while the dialog is
        // open, and this timer is what reaches the dialog from inside the prompt's loop.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!shown && dialogShown()) {
                // Set before the callback, so a tick delivered while the callback itself runs an
                // event loop does not start it a second time.
                shown = true;
                whileShown();
            }
        });
        poll.start();
        // Keeps a test whose clicks do not close the dialog from hanging. The controller is the
        // timer's context, so a pending timer is dropped when TearDown destroys it.
        QTimer::singleShot(30000, m_controller.get(), [this] {
            if (m_controller->updateDialog()) {
                m_controller->updateDialog()->hide();
            }
        });
        m_controller->promptForUpdate(userInitiated);
        return shown;
    }
    // Needs an open dialog with a button of that name, so it belongs in code that runs while the
    // prompt is shown.
    void click(const char* button) { find<QPushButton>(button)->click(); }

    // "component/name/key=value" of every stored event.
    static QStringList metrics() {
        QStringList out;
        QSqlQuery query(PWG::Database::connection());
        // The left join keeps events that have no data; they come out with an empty key and value,
        // as in "Update/AppUpdated/=". An event with several keys gives one entry for each.
        query.exec(QStringLiteral(
            "SELECT m.component, m.name, d.key, d.value FROM Metrics m LEFT JOIN MetricsData d "
            "ON d.eventId = m.eventId ORDER BY m.eventId"));
        while (query.next()) {
            out << QStringLiteral("%1/%2/%3=%4")
                       .arg(query.value(0).toString(), query.value(1).toString(),
                            query.value(2).toString(), query.value(3).toString());
        }
        return out;
    }

    void seedRegistration() {
        QJsonObject device;
        const QString failure = s_standIn->registerAndStoreDevice(QJsonObject(), &device);
        // A failed ASSERT leaves this helper but not the test that called it; the test is still
        // marked as failed.
        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
        m_serial = device["serial"].toString();
    }

    static QTemporaryDir* s_keys;
    // Holds the installers and their record file. GoogleTest makes a new fixture object for each
    // test, so the folder goes with the object and a record cannot carry over to the next test.
    std::unique_ptr<QTemporaryDir> m_work;
    std::unique_ptr<PWG::NetworkManager> m_network;
    std::unique_ptr<PWG::WebserviceCaller> m_caller;
    std::unique_ptr<PWG::DeviceCredentials> m_credentials;
    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<UpdateController> m_controller;
    std::unique_ptr<QSignalSpy> m_closes;
    std::unique_ptr<QSignalSpy> m_errors;
    // Serial of the device stored by seedRegistration, used to address an offered update to that
    // device.
    QString m_serial;
};

QTemporaryDir* UpdateControllerTest::s_keys = nullptr;

// The running build is 237. A stored 230 brings up the box and records From230To237; a stored 240
// also brings it up but records nothing; a stored 237 with earlier acceptance passes silently,
// even though the answerer stands ready to press Cancel.
TEST_F(UpdateControllerTest, TermsAreAskedOnEveryBuildChangeAndAnUpgradeIsRecorded) {
    const struct {
        const char* name;
        int storedBuild; // 0: none
        bool accepted;
        const char* answer;
        bool asked;
        bool result;
        const char* metricKey;
    } cases[] = {
        {"first run, accepted", 0, false, "Accept", true, true, nullptr},
        {"first run, refused", 0, false, "Cancel", true, false, nullptr},
        {"upgrade", 230, true, "Accept", true, true, "From230To237"},
        {"downgrade", 240, true, "Accept", true, true, nullptr},
        {"same build, accepted before", 237, true, "Cancel", false, true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp has already passed the check on this same controller, yet the box is expected
        // again: each call decides from the settings and does not rely on an earlier result.
        settings()->clear();
        PWG::MetricEvent::clearMetrics();
        if (c.storedBuild) {
            // In the upgrade and downgrade rows the terms count as accepted, so the changed build
            // alone has to bring the box back.
            settings()->setInt(QStringLiteral("BuildNumber"), c.storedBuild);
            settings()->setBool(QStringLiteral("EulaAccepted"), c.accepted);
        }
        BoxAnswerer answerer(QLatin1String(c.answer));
        EXPECT_EQ(m_controller->checkEulaAcceptance(), c.result);
        // The exact count matters: it catches a box shown twice as well as one shown when none is
        // due.
        EXPECT_EQ(answerer.m_texts.size(), c.asked ? 1 : 0);
        if (c.asked) {
            EXPECT_EQ(answerer.m_titles[0], QStringLiteral("Paperwing"));
            EXPECT_TRUE(answerer.m_texts[0].startsWith(
                QLatin1String("Do you agree to Paperwing <a href=")));
        }
        // The build is stored even when the terms are refused. The next start then sees an
        // unchanged build, and it is the false EulaAccepted that makes it ask again.
        EXPECT_EQ(settings()->getInt(QStringLiteral("BuildNumber")), 237);
        EXPECT_EQ(settings()->getBool(QStringLiteral("EulaAccepted")), c.result);
        EXPECT_EQ(metrics(), c.metricKey ? QStringList{QStringLiteral("Update/AppUpdated/%1=1")
                                                           .arg(QLatin1String(c.metricKey))}
                                         : QStringList());
    }
    // Refusing ends the run.
    settings()->clear();
    BoxAnswerer refusing(QStringLiteral("Cancel"));
    // Here the check runs as part of the start-up calls, where a refusal has to reach the window
    // as one closeWindow signal instead of a return value.
    m_controller->backgroundCalls();
    EXPECT_EQ(m_closes->count(), 1);
    // A missing setting and a stored false are both accepted, as both mean the terms do not count
    // as agreed to.
    EXPECT_FALSE(settings()->contains(QStringLiteral("EulaAccepted")) &&
                 settings()->getBool(QStringLiteral("EulaAccepted")));
}

// Remind Later leaves the announcement as it was, so it prompts again; Skip silences announcements
// but not a check the user asks for. The address is not fetched, since the action button is not
// clicked.
TEST_F(UpdateControllerTest, PromptOffersSkipAndRemindLater) {
    announce(QStringLiteral("https://127.0.0.1/updates/x.sh"), false, 240,
             QStringLiteral("<b>Bold</b> & new"));
    EXPECT_TRUE(prompt(false, [this] {
        EXPECT_TRUE(find<QPushButton>("skipButton")->isVisible());
        EXPECT_EQ(find<QPushButton>("cancelButton")->text(), QStringLiteral("&Remind Later"));
        // isHidden() reports whether the widget itself was hidden, whatever the state of its
        // parents, so it tells which of the two icons the dialog chose.
        EXPECT_TRUE(find<QLabel>("warnIconLabel")->isHidden());
        EXPECT_FALSE(find<QLabel>("infoIconLabel")->isHidden());
        EXPECT_TRUE(find<QFrame>("downloadFrame")->isHidden());
        // The description comes with the announcement. As plain text its markup is displayed
        // letter for letter and not rendered.
        EXPECT_EQ(find<QLabel>("updateTextLabel")->textFormat(), Qt::PlainText);
        EXPECT_EQ(find<QLabel>("updateTextLabel")->text(), QStringLiteral("<b>Bold</b> & new"));
        // A second announcement while prompting shows nothing more.
        m_controller->promptForUpdate(false);
        // Reached only if the nested prompt above returned at once; a second loop there would hold
        // up this click.
        click("cancelButton");
    }));
    EXPECT_FALSE(dialogShown());
    EXPECT_FALSE(settings()->getBool(QStringLiteral("Update.skip")));
    EXPECT_TRUE(prompt(false, [this] { click("skipButton"); }));
    EXPECT_TRUE(settings()->getBool(QStringLiteral("Update.skip")));
    // Skipped: an announcement shows nothing, the user's check still does.
    EXPECT_FALSE(prompt(false, [] {}));
    EXPECT_TRUE(prompt(true, [this] { click("cancelButton"); }));
    // During a send an announcement waits.
    m_controller->setSendState([] { return true; }, nullptr);
    settings()->setBool(QStringLiteral("Update.skip"), false);
    EXPECT_FALSE(prompt(false, [] {}));
    EXPECT_EQ(m_closes->count(), 0);
    EXPECT_EQ(m_errors->count(), 0);
}

// An update announced while the terms box waits for its answer is prompted only once the terms
// are accepted, and not at all when they are refused.
TEST_F(UpdateControllerTest, AnAnnouncementWaitsForTheTerms) {
    for (const bool accept : {true, false}) {
        SCOPED_TRACE(accept ? "accepted" : "refused");
        // A controller of a new run, whose terms check has not run yet.
        m_closes.reset();
        m_errors.reset();
        m_controller = std::make_unique<UpdateController>(m_window.get(), m_caller.get());
        m_closes = std::make_unique<QSignalSpy>(m_controller.get(), &UpdateController::closeWindow);
        m_errors =
            std::make_unique<QSignalSpy>(m_controller.get(), &UpdateController::errorMessage);
        // BuildNumber still holds 237 from SetUp, so the missing acceptance alone opens the box.
        // It is set in each round because the first round ends with the terms accepted.
        settings()->setBool(QStringLiteral("EulaAccepted"), false);
        announce(QStringLiteral("https://127.0.0.1/updates/x.sh"));
        bool overTheTerms = false;
        bool announced = false;
        bool promptedAfter = false;
        QTimer poll;
        // Works in steps, one branch a tick: with the box open it first posts the announcement, on
        // a later tick answers the box, and once the box is gone closes any prompt. The
        // announcement therefore gets its chance to misbehave before the terms are answered.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QMessageBox* terms = nullptr;
            for (QWidget* window : QApplication::topLevelWidgets()) {
                if (auto* box = qobject_cast<QMessageBox*>(window); box && box->isVisible()) {
                    terms = box;
                }
            }
            // Tested first, so a prompt lying over the terms box is noticed before the box is
            // answered and the evidence disappears.
            if (terms && dialogShown()) {
                overTheTerms = true;
                m_controller->updateDialog()->hide();
            } else if (terms && !announced) {
                // The to-do queue's announcement arrives while the box is open (from a timer of
                // its own: a prompt that opened here would hold up this poll).
                announced = true;
                QTimer::singleShot(0, m_controller.get(),
                                   [this] { m_controller->onUpdateDetected(); });
            } else if (terms) {
                for (QAbstractButton* button : terms->buttons()) {
                    if (button->text() == QLatin1String(accept ? "Accept" : "Cancel")) {
                        button->click();
                    }
                }
            } else if (dialogShown()) {
                promptedAfter = true;
                // Closing the prompt ends its nested loop; without this, the spin that lets it
                // open would not return.
                click("cancelButton");
            }
        });
        poll.start(10);
        // Blocks on the terms box until the poll above answers it.
        m_controller->backgroundCalls();
        // The held-back prompt may open only after backgroundCalls has returned, so it is given
        // time to appear. In the refused round the same wait shows that nothing comes.
        PwgTest::spinEventLoop(100);
        EXPECT_TRUE(announced);
        EXPECT_FALSE(overTheTerms);
        EXPECT_EQ(promptedAfter, accept);
        EXPECT_EQ(m_closes->count(), accept ? 0 : 1);
    }
}

TEST_F(UpdateControllerTest, StaleAnnouncementIsClearedAndTheCheckSaysUpToDate) {
    // Build 237 is the running one, so this offer is no longer newer, as after a finished update.
    announce(QStringLiteral("https://127.0.0.1/updates/x.sh"), false, 237);
    settings()->setString(QStringLiteral("Update.updateFile"), QStringLiteral("/tmp/x"));
    BoxAnswerer answerer;
    // The update dialog must not show; the user's check is answered with a message box instead,
    // which the answerer closes and records.
    EXPECT_FALSE(prompt(true, [] {}));
    EXPECT_FALSE(settings()->getBool(QStringLiteral("Update.available")));
    for (const char* name : {"Update.buildNumber", "Update.description", "Update.url",
                             "Update.forced", "Update.skip", "Update.updateFile"}) {
        EXPECT_FALSE(settings()->contains(QLatin1String(name))) << name;
    }
    ASSERT_EQ(answerer.m_texts.size(), 1);
    EXPECT_EQ(answerer.m_texts[0], QStringLiteral("Paperwing is up to date (1.0.1.237)"));
}

TEST_F(UpdateControllerTest, UserCheckDownloadsVerifiesAndStartsTheInstallerWithResume) {
    seedRegistration();
    const QString script = installer(QStringLiteral("source.sh"));
    // The offer is tied to the serial registered above, so the check has to come from that device
    // to be given build 241.
    const QJsonObject offer = s_standIn->control({{"cmd", "add_update"},
                                                  {"version", 241},
                                                  {"file", script},
                                                  {"name", "PaperwingSetup-241.sh"},
                                                  {"description", "Build 241"},
                                                  {"device", m_serial}});
    ASSERT_FALSE(offer.value("url").toString().isEmpty());
    const QStringList waiting = {"-launcher", "dragndrop", "-title",
                                 "Notes",     "-file",     "/tmp/a.pdf"};
    // The second function supplies the arguments for documents still waiting to be sent; the
    // controller saves them before the installer takes over.
    m_controller->setSendState(nullptr, [waiting] { return waiting; });

    // No box is expected. If one appeared it would be answered and listed, so the test would fail
    // on the check below and not hang.
    BoxAnswerer noBoxes;
    bool prompted = false;
    QTimer poll;
    // prompt() does not fit here: the check first asks the service, and the dialog opens some time
    // after checkUpdateUrl is called. The poll covers both the wait and the prompt's own loop.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!prompted && dialogShown()) {
            prompted = true;
            EXPECT_EQ(find<QLabel>("updateTextLabel")->text(), QStringLiteral("Build 241"));
            click("actionButton");
        }
    });
    poll.start(10);
    m_controller->checkUpdateUrl(QUrl(QStringLiteral("pwg://checkUpdate")));
    // closeWindow is the sign that the installer was started, as the program has to make way for
    // it. If it does not come, the first error text is printed.
    ASSERT_TRUE(PwgTest::waitUntil([this] { return m_closes->count() == 1; }, 30000))
        << m_errors->value(0).value(0).toString().toStdString();
    EXPECT_TRUE(prompted);
    EXPECT_EQ(m_errors->count(), 0);
    EXPECT_TRUE(noBoxes.m_texts.isEmpty());
    // The switch is passed because a resume list was saved; the next test shows a start without
    // it.
    EXPECT_EQ(recorded(), (QStringList{"started", "/enableResume"}));
    EXPECT_EQ(settings()->getStringList(QStringLiteral("ResumeSend.arguments")), waiting);
    const QString file = updateFolder() + QStringLiteral("/PaperwingSetup-241.sh");
    EXPECT_EQ(settings()->getString(QStringLiteral("Update.updateFile")), file);
    EXPECT_TRUE(QFileInfo(file).permissions() & QFileDevice::ExeOwner);
    // The metric names the running build, 237, not the offered 241.
    EXPECT_TRUE(metrics().contains(QStringLiteral("Update/UpdateDownloadClicked/Build237=1")));
    // The check's queue is gone once it is done.
    PwgTest::spinEventLoop(50);
    EXPECT_TRUE(m_window->findChildren<PWG::TodoQueue*>().isEmpty());
}

TEST_F(UpdateControllerTest, DownloadWithNothingWaitingDropsAnEarlierResumeList) {
    // Left by an earlier run. No send state is set in this test, so nothing waits, and keeping the
    // old list would resume documents that have nothing to do with this update.
    settings()->setStringList(QStringLiteral("ResumeSend.arguments"),
                              {"-launcher", "printer", "-title", "", "-file", "/tmp/old.psz"});
    announce(serve(installer(QStringLiteral("plain.sh")), QStringLiteral("Plain.sh")));
    prompt(false, [this] { click("actionButton"); });
    ASSERT_TRUE(PwgTest::waitUntil([this] { return m_closes->count() == 1; }));
    EXPECT_EQ(recorded(), QStringList{"started"});
    EXPECT_FALSE(settings()->contains(QStringLiteral("ResumeSend.arguments")));
}

TEST_F(UpdateControllerTest, UntrustedInstallersAreDeletedAndNeverStarted) {
    const QString good = installer(QStringLiteral("good.sh"));
    QFile goodFile(good);
    ASSERT_TRUE(goodFile.open(QIODevice::ReadOnly));
    QByteArray tampered = goodFile.readAll();
    // Flipping one bit changes the content without changing the length. In the script text byte 20
    // is the backslash of the printf format, so 0x5C becomes 0x7C, a vertical bar. The script
    // could still run and write its record, so a missed check would show.
    tampered[20] = static_cast<char>(tampered[20] ^ 0x20);
    QFile tamperedFile(m_work->filePath(QStringLiteral("tampered.sh")));
    ASSERT_TRUE(tamperedFile.open(QIODevice::WriteOnly));
    tamperedFile.write(tampered);
    tamperedFile.close();

    const struct {
        const char* name;
        QString file;
    } cases[] = {
        {"unsigned", installer(QStringLiteral("unsigned.sh"), nullptr)},
        {"tampered", tamperedFile.fileName()},
        {"another key", installer(QStringLiteral("other.sh"), "other")},
        {"another signer", installer(QStringLiteral("name.sh"), "test", "Someone Else")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_errors->clear();
        // Takes the last word of the case name: "another key" gives Bad-key.sh. The names differ
        // from case to case and hold no space, which would make the download fall back to the
        // default file name.
        const QString name = QStringLiteral("Bad-%1.sh")
                                 .arg(QString::fromLatin1(c.name).split(QLatin1Char(' ')).last());
        // A list is there from before and the controller is offered a new one as well; after the
        // refusal neither may remain, or a later start would resume a send for an update that did
        // not happen.
        settings()->setStringList(QStringLiteral("ResumeSend.arguments"), {"-file", "/tmp/a.pdf"});
        m_controller->setSendState(nullptr, [] {
            return QStringList{"-launcher", "printer", "-title", "", "-file", "/tmp/a.pdf"};
        });
        announce(serve(c.file, name));
        prompt(false, [this] { click("actionButton"); });
        ASSERT_EQ(m_errors->count(), 1);
        const QString text = m_errors->value(0).value(0).toString();
        EXPECT_TRUE(text.startsWith(QLatin1String(
            "An internal error occurred while downloading update.<br>Please download and install "
            "Paperwing update from - <br><a href=\"https://")))
            << text.toStdString();
        EXPECT_FALSE(QFile::exists(updateFolder() + QLatin1Char('/') + name));
        EXPECT_FALSE(QFile::exists(recordPath()));
        EXPECT_FALSE(settings()->contains(QStringLiteral("ResumeSend.arguments")));
        // A refused installer does not end the program when the update is not forced.
        EXPECT_EQ(m_closes->count(), 0);
        EXPECT_FALSE(dialogShown());
    }
    // With no key pinned, even the good installer is refused.
    qputenv(PWG::UpdateSettingsKeys::SigningKeyEnvironment, "");
    m_errors->clear();
    announce(serve(good, QStringLiteral("Good.sh")));
    prompt(false, [this] { click("actionButton"); });
    EXPECT_EQ(m_errors->count(), 1);
    EXPECT_FALSE(QFile::exists(updateFolder() + QStringLiteral("/Good.sh")));
    EXPECT_FALSE(QFile::exists(recordPath()));

    // The user's settings cannot pin a key: without the test build's variable the product's own
    // key holds, and the installer signed with the test key is refused.
    qunsetenv(PWG::UpdateSettingsKeys::SigningKeyEnvironment);
    const QByteArray testKey = [] {
        QFile file(s_keys->filePath(QStringLiteral("test.pub")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    settings()->setString(QStringLiteral("CodeSign.signingKey"), QString::fromLatin1(testKey));
    EXPECT_EQ(PWG::UpdateInstaller::pinnedSigningKey(), PWG::UpdateInstaller::builtInSigningKey());
    m_errors->clear();
    announce(serve(good, QStringLiteral("Good.sh")));
    prompt(false, [this] { click("actionButton"); });
    // The environment belongs to the process and is filled once for the suite, so the test key is
    // put back for the tests that follow. This comes before the checks, so that no result can skip
    // it.
    qputenv(PWG::UpdateSettingsKeys::SigningKeyEnvironment,
            QFile::encodeName(s_keys->filePath(QStringLiteral("test.pub"))));
    EXPECT_EQ(m_errors->count(), 1);
    EXPECT_FALSE(QFile::exists(updateFolder() + QStringLiteral("/Good.sh")));
    EXPECT_FALSE(QFile::exists(recordPath()));
}

TEST_F(UpdateControllerTest, CancelledAndStalledDownloadsLeaveNothing) {
    const QString url = serve(installer(QStringLiteral("slow.sh")), QStringLiteral("Slow.sh"));
    const QString file = updateFolder() + QStringLiteral("/Slow.sh");
    m_controller->setSendState(nullptr, [] {
        return QStringList{"-launcher", "printer", "-title", "", "-file", "/tmp/a"};
    });

    // Cancelled by the button, and by the dialog's rejection (Escape, close button).
    for (int way = 0; way < 2; ++way) {
        SCOPED_TRACE(way);
        // The reply is held for 3 s and the cancel comes 300 ms after the click, so the download
        // is still waiting for data when it is stopped.
        ASSERT_TRUE(s_standIn->fault({{"endpoint", "/updates/*"}, {"delay_ms", 3000}}));
        announce(url);
        prompt(false, [this, way, file] {
            click("actionButton");
            EXPECT_EQ(find<QPushButton>("cancelButton")->text(), QStringLiteral("&Cancel"));
            EXPECT_FALSE(find<QPushButton>("actionButton")->isEnabled());
            // The file and the resume list exist as soon as the download begins, before any data
            // has arrived. Cancelling therefore has something to remove, and the checks after the
            // prompt are not met by default.
            EXPECT_TRUE(QFile::exists(file));
            EXPECT_TRUE(settings()->contains(QStringLiteral("ResumeSend.arguments")));
            QTimer::singleShot(300, m_controller.get(), [this, way] {
                if (way == 0) {
                    click("cancelButton");
                } else {
                    m_controller->updateDialog()->reject();
                }
            });
        });
        EXPECT_FALSE(dialogShown());
        EXPECT_FALSE(m_controller->isDownloading());
        EXPECT_FALSE(QFile::exists(file));
        EXPECT_FALSE(settings()->contains(QStringLiteral("ResumeSend.arguments")));
        // Outlasts the 3 s delay, so a late reply that wrote the file again, raised an error or
        // started the installer would be caught.
        PwgTest::spinEventLoop(3500);
        EXPECT_EQ(m_errors->count(), 0);
        EXPECT_FALSE(QFile::exists(file));
        EXPECT_FALSE(QFile::exists(recordPath()));
    }

    // No data for longer than the allowed while: a time-out.
    settings()->setString(QLatin1String(PWG::UpdateSettingsKeys::StallSeconds),
                          QStringLiteral("1"));
    ASSERT_TRUE(s_standIn->fault({{"endpoint", "/updates/*"}, {"delay_ms", 4000}}));
    announce(url);
    prompt(false, [this] { click("actionButton"); });
    ASSERT_EQ(m_errors->count(), 1);
    // The two spaces are expected: the reason "Timed out " ends in one and the sentence it is put
    // into begins with another.
    EXPECT_TRUE(m_errors->value(0).value(0).toString().startsWith(
        QLatin1String("Timed out  while downloading update.")));
    EXPECT_FALSE(QFile::exists(file));

    // Larger than allowed.
    m_errors->clear();
    // The script is longer than 16 bytes, so it passes the limit. The 1 s stall limit is still in
    // force; the different error text shows that the size ended this download.
    settings()->setString(QLatin1String(PWG::UpdateSettingsKeys::MaxDownloadBytes),
                          QStringLiteral("16"));
    announce(url);
    prompt(false, [this] { click("actionButton"); });
    ASSERT_EQ(m_errors->count(), 1);
    EXPECT_TRUE(m_errors->value(0).value(0).toString().startsWith(
        QLatin1String("An internal error occurred ")));
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_FALSE(QFile::exists(recordPath()));
    EXPECT_EQ(m_closes->count(), 0);
}

TEST_F(UpdateControllerTest, ForcedUpdateCannotBePutOff) {
    announce(QStringLiteral("https://127.0.0.1:1/updates/x.sh"), true);
    // Even a stored skip does not silence a forced update: the prompt below must still show.
    settings()->setBool(QStringLiteral("Update.skip"), true);
    EXPECT_TRUE(prompt(false, [this] {
        EXPECT_TRUE(find<QPushButton>("skipButton")->isHidden());
        EXPECT_TRUE(find<QLabel>("infoIconLabel")->isHidden());
        EXPECT_FALSE(find<QLabel>("warnIconLabel")->isHidden());
        EXPECT_EQ(find<QPushButton>("cancelButton")->text(), QStringLiteral("&Cancel"));
        click("cancelButton");
    }));
    // Putting off a forced update ends the program. The announcement stays in the settings, so the
    // next prompt shows it again.
    EXPECT_EQ(m_closes->count(), 1);
    // A failed download of a forced update ends the program too (nothing listens on port 1).
    EXPECT_TRUE(prompt(false, [this] { click("actionButton"); }));
    EXPECT_EQ(m_errors->count(), 1);
    EXPECT_TRUE(m_errors->value(0).value(0).toString().startsWith(
        QLatin1String("Network error occurred ")));
    // The spy is not cleared in between: one close came from the cancel and one from the failed
    // download.
    EXPECT_EQ(m_closes->count(), 2);
}

TEST_F(UpdateControllerTest, RefusedAddressesDownloadNothing) {
    // Three schemes that are not accepted, and an https address without a host.
    for (const char* url :
         {"file:///etc/passwd", "ftp://127.0.0.1/x.sh", "javascript:alert(1)", "https:///x"}) {
        SCOPED_TRACE(url);
        m_errors->clear();
        announce(QLatin1String(url));
        prompt(false, [this] { click("actionButton"); });
        ASSERT_EQ(m_errors->count(), 1);
        const QString text = m_errors->value(0).value(0).toString();
        // The address is shown escaped and without a link, so the message does not offer the user
        // a refused address to click.
        EXPECT_FALSE(text.contains(QLatin1String("<a ")));
        EXPECT_TRUE(text.endsWith(QString::fromLatin1(url).toHtmlEscaped()));
        // Either is fine, no folder or an empty one; what matters is that no file was created.
        EXPECT_FALSE(QDir(updateFolder()).exists() && !QDir(updateFolder()).isEmpty());
    }
}

// Only the last part of the path is kept, without query or fragment, after percent-decoding. So
// "..%2F..%2Fevil.exe" is split at the decoded slashes and gives "evil.exe", and "a%5Cb.exe" is
// split at the backslash. An empty name, a leading dot, a space or a non-ASCII letter gives the
// default name and sets the flag.
TEST(UpdateInstallerNames, FileNameStaysInTheUpdateFolder) {
    const struct {
        const char* url;
        const char* name;
        bool fellBack;
    } cases[] = {
        {"https://h.example/a/Setup-1.2_x.exe?sig=1#f", "Setup-1.2_x.exe", false},
        {"https://h.example/a/", "PaperwingInstaller.exe", true},
        {"https://h.example", "PaperwingInstaller.exe", true},
        {"https://h.example/a%5Cb.exe", "b.exe", false},
        {"https://h.example/x/..%2F..%2Fevil.exe", "evil.exe", false},
        {"https://h.example/..", "PaperwingInstaller.exe", true},
        {"https://h.example/.profile", "PaperwingInstaller.exe", true},
        {"https://h.example/a%20b.exe", "PaperwingInstaller.exe", true},
        {"https://h.example/%C3%A9.exe", "PaperwingInstaller.exe", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // Starts as false in each round, so a true can only come from this call.
        bool fellBack = false;
        EXPECT_EQ(PWG::UpdateInstaller::fileNameFor(QUrl(QLatin1String(c.url)), &fellBack),
                  QLatin1String(c.name));
        EXPECT_EQ(fellBack, c.fellBack);
    }
    const QString lead = QStringLiteral(
        "Timed out  while downloading update.<br>Please download and install Paperwing update "
        "from - <br>");
    // An ampersand in the address is written as &amp; both in the link target and in the visible
    // text, because the message is shown as rich text.
    EXPECT_EQ(UpdateController::downloadErrorText(QStringLiteral("Timed out "),
                                                  QStringLiteral("https://h.example/a?x=1&y=2")),
              lead + QStringLiteral("<a href=\"https://h.example/a?x=1&amp;y=2\">"
                                    "https://h.example/a?x=1&amp;y=2</a>"));
    // Not a valid address: shown escaped, without a link.
    EXPECT_EQ(UpdateController::downloadErrorText(QStringLiteral("Timed out "),
                                                  QStringLiteral("https://h.example/\"><b>")),
              lead + QStringLiteral("https://h.example/&quot;&gt;&lt;b&gt;"));
}

TEST(UpdateInstallerKey, BuiltInKeyIsAUsableRsaKeyOfItsOwnDigest) {
    const QByteArray pem = PWG::UpdateInstaller::builtInSigningKey();
    const QByteArray begin("-----BEGIN PUBLIC KEY-----\n");
    const QByteArray end("-----END PUBLIC KEY-----\n");
    ASSERT_TRUE(pem.startsWith(begin));
    // Both markers have to be present before the text between them is cut out by their lengths.
    // fromBase64 skips the line breaks in that text by default.
    ASSERT_TRUE(pem.endsWith(end));
    // Read again, the key is the very SubjectPublicKeyInfo the text holds, so the digest a
    // signed installer carries is over the bytes the key was published as.
    const QByteArray der =
        QByteArray::fromBase64(pem.mid(begin.size(), pem.size() - begin.size() - end.size()));
    const std::vector<uint8_t> read =
        pwg::codesign::publicKeyDer(std::vector<uint8_t>(pem.begin(), pem.end()));
    EXPECT_EQ(
        QByteArray(reinterpret_cast<const char*>(read.data()), static_cast<qsizetype>(read.size())),
        der);

    // Strong enough to be trusted: a file signed by another key names another signer.
    const QByteArray signedFile = QFile::encodeName(QLatin1String(PWG_FIXTURES_DIR) +
                                                    QStringLiteral("/codesign/signed-earlier.bin"));
    // Opened by hand because the check works on a file descriptor and not on a path.
    const int descriptor = ::open(signedFile.constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    const pwg::codesign::Verification result =
        pwg::codesign::verifyDescriptor(descriptor, std::vector<uint8_t>(pem.begin(), pem.end()));
    ::close(descriptor);
    EXPECT_EQ(result.status, pwg::codesign::Status::UntrustedSigner);
}

TEST(UpdateResumeList, WaitingDocumentsFromTheCurrentIndex) {
    PWG::Document first;
    first.setFilePath(QStringLiteral("/docs/one.pdf"));
    PWG::Document second;
    second.setFilePath(QStringLiteral("/docs/two words.txt"));
    // The null entry is passed over but keeps its place in the index. Starting at 1 begins on it
    // and yields only the second document; starting at 3, the size of the list, yields an empty
    // list without even the launcher and title.
    const QVector<PWG::Document*> documents{&first, nullptr, &second};
    // The title is trimmed, "  Title " to "Title". A path with a space stays one argument, so no
    // quoting is needed. In the next case an empty title still takes its place after -title, which
    // keeps the arguments in pairs.
    EXPECT_EQ(UpdateController::buildResumeList(LauncherDragNDrop, QStringLiteral("  Title "),
                                                documents, 0),
              (QStringList{"-launcher", "dragndrop", "-title", "Title", "-file", "/docs/one.pdf",
                           "-file", "/docs/two words.txt"}));
    EXPECT_EQ(UpdateController::buildResumeList(LauncherPrinter, QString(), documents, 1),
              (QStringList{"-launcher", "printer", "-title", "", "-file", "/docs/two words.txt"}));
    EXPECT_TRUE(
        UpdateController::buildResumeList(LauncherPrinter, QString(), documents, 3).isEmpty());
    EXPECT_EQ(UpdateController::launcherText(LauncherShellExtension),
              QStringLiteral("shellextension"));
    EXPECT_EQ(UpdateController::launcherText(LauncherOfficePlugin), QStringLiteral("officeplugin"));
    EXPECT_EQ(UpdateController::launcherText(LauncherInvalid), QStringLiteral("invalidlauncher"));
}

} // namespace
