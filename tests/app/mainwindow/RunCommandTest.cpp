/*
 * Runs the real program as a child process and judges it from outside: by exit code, run time,
 * settings file, log and the requests the local services received. The first test goes through the
 * commands that show no window, and its steps build on each other: registration comes after the
 * unregistered case, and request totals carry over from one run to the next. The second follows a
 * title from the command line to the document, once per Qt platform, with helpers that supply an X
 * server and the new part of the log.
 */
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>

#include "app/services/AppGlobals.h"
#include "app/services/UserSettings.h"
#include "tests/app/mainwindow/MainWindowFixture.h"

namespace MainWindowTesting {
namespace {

// The defaults describe a failed run. A process that crashed has finished set but keeps exitCode
// at -1, so callers check both.
struct ProgramRun {
    bool finished = false;
    int exitCode = -1;
    qint64 milliseconds = 0;
};

// The program itself on this test's profile, without a display.
ProgramRun runProgram(const QStringList& arguments) {
    QProcess process;
    // Starting from this process's environment lets the child inherit the variables set here; only
    // the platform is replaced.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    // Started before the process, so the time includes program start-up. That suits lower bounds
    // such as 2000 ms, which a slow machine cannot break.
    clock.start();
    process.start(QStringLiteral(PWG_PAPERWING), arguments);
    ProgramRun run;
    // Also false when the program could not be started, not only after 30 seconds.
    run.finished = process.waitForFinished(30000);
    run.milliseconds = clock.elapsed();
    if (!run.finished) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    // After a crash exitCode() has no meaning, so -1 stands in and fails a comparison with 0.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return run;
}

// What the other process left in the settings file, read afresh.
QStringList storedKeys() {
    QSettings stored(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Tarvel"),
                     QStringLiteral("Paperwing"));
    // Inside the group allKeys() returns names without the group prefix, so they compare directly
    // with the SettingsKeys names.
    stored.beginGroup(QStringLiteral("User Settings"));
    return stored.allKeys();
}

// A running total, refused requests included: callers expect 1 after the refused deregistration
// and 2 after the accepted one.
int requestCount(PwgTest::ServicesStandIn& standIn, const char* path) {
    return standIn.requests(QLatin1String(path)).size();
}

// Runs that show no window end the process by themselves: after the close delay, or when the
// deregistration has ended, whatever its outcome.
TEST_F(MainWindowTest, RunCommandsWithoutWindowEndTheProcess) {
    const char* disown = "/VrdsProxy/disownMerlo";

    SCOPED_TRACE("deregister, not registered: quietly, without a call");
    ProgramRun run = runProgram({QStringLiteral("-cmd"), QStringLiteral("deregister")});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(requestCount(standIn(), disown), 0);

    // The blocks below need a registered computer, while the run above needs one that is not, so
    // this cannot move up.
    registerComputer();
    {
        SCOPED_TRACE("register, registered: the install metric, then the end after 2 s");
        // Counted before the run and compared with started + 1, so entries left by earlier runs do
        // not matter.
        const int started =
            storedMetrics().filter(QStringLiteral("AppStarted NumDocuments=0")).size();
        run = runProgram({QStringLiteral("-cmd"), QStringLiteral("register")});
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_GE(run.milliseconds, 2000);
        EXPECT_TRUE(storedMetrics().contains(QStringLiteral("AppInstalled Build237=1")));
        // The close of a window never shown still records the run.
        EXPECT_EQ(storedMetrics().filter(QStringLiteral("AppStarted NumDocuments=0")).size(),
                  started + 1);
    }
    {
        SCOPED_TRACE("resume without a stored send: the end after 2 s, the setting gone");
        // The key is stored with an empty list so that the check after the run tests a removal,
        // not a key that was never there.
        UserSettings::instance()->setStringList(QLatin1String(SettingsKeys::ResumeSendArguments),
                                                QStringList());
        run = runProgram({QStringLiteral("-cmd"), QStringLiteral("resume")});
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_GE(run.milliseconds, 2000);
        EXPECT_FALSE(storedKeys().contains(QLatin1String(SettingsKeys::ResumeSendArguments)));
    }
    {
        SCOPED_TRACE("deregister, refused by the service: the end all the same");
        // The next block deregisters without lifting this fault, so it relies on the single
        // request made here using it up.
        ASSERT_TRUE(standIn().fault(QJsonObject{{QStringLiteral("endpoint"), QLatin1String(disown)},
                                                {QStringLiteral("status"), 500}}));
        run = runProgram({QStringLiteral("-cmd"), QStringLiteral("deregister")});
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(requestCount(standIn(), disown), 1);
        // A refusal must leave this key in place; the next block then shows that an accepted call
        // removes it.
        EXPECT_TRUE(storedKeys().contains(QLatin1String(SettingsKeys::PwgPaperwingOverrideUrl)));
    }
    {
        SCOPED_TRACE("deregister, registered: the call, the settings cleared, the end");
        run = runProgram({QStringLiteral("-cmd"), QStringLiteral("deregister")});
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(requestCount(standIn(), disown), 2);
        EXPECT_FALSE(storedKeys().contains(QLatin1String(SettingsKeys::PwgPaperwingOverrideUrl)));
    }
}

// A virtual X server for the program's own runs, gone with the object.
class VirtualDisplay {
public:
    // Failure is not reported here: the name just stays empty, so callers must check name() before
    // using the display.
    VirtualDisplay() {
        m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // -displayfd 1: the server writes the number it chose to its standard output.
        m_server.start(QStringLiteral("Xvfb"),
                       {QStringLiteral("-displayfd"), QStringLiteral("1"),
                        QStringLiteral("-screen"), QStringLiteral("0"),
                        QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp")});
        if (!m_server.waitForStarted(10000)) {
            return;
        }
        QElapsedTimer clock;
        clock.start();
        QByteArray out;
        // The number may arrive in pieces: "1" followed by "2\n" is display 12, so reading goes on
        // to the line end. A server that exits ends the loop early.
        while (!out.contains('\n') && clock.elapsed() < 10000 &&
               m_server.state() == QProcess::Running) {
            m_server.waitForReadyRead(200);
            out += m_server.readAllStandardOutput();
        }
        bool ok = false;
        // "99\n" becomes 99 and the name ":99"; empty output fails the conversion and leaves the
        // name empty.
        const int number = out.trimmed().toInt(&ok);
        if (ok) {
            m_name = QStringLiteral(":%1").arg(number);
        }
    }
    ~VirtualDisplay() {
        // terminate() rather than kill() gives the server a chance to clean up after itself.
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            m_server.waitForFinished(5000);
        }
    }
    QString name() const { return m_name; }

private:
    QProcess m_server;
    QString m_name;
};

// The log lines the program wrote after this moment.
class LogTail {
public:
    LogTail() : m_path(QDir(AppGlobals::getDataDirectory()).filePath(QStringLiteral("pwg.log"))) {
        // A missing file has size 0, so the whole log then counts as new. Create the object before
        // starting the program, or its first lines may be skipped.
        m_start = QFileInfo(m_path).size();
    }
    // Reads again from the fixed start on each call, so the text grows while the program writes. A
    // log that cannot be opened yet reads as empty, which lets callers poll.
    QString text() const {
        QFile file(m_path);
        if (!file.open(QIODevice::ReadOnly) || !file.seek(m_start)) {
            return QString();
        }
        return QString::fromUtf8(file.readAll());
    }

private:
    QString m_path;
    qint64 m_start = 0;
};

// A printed job's title reaches the document under X11, where Qt takes "-title" for itself,
// as well as without a display.
TEST_F(MainWindowTest, APrintedTitleReachesTheDocumentUnderEveryPlatform) {
    registerComputer();
    UserSettings::instance()->setString(QLatin1String(SettingsKeys::LogLevel), QStringLiteral("0"));
    // The file name shares nothing with the title, so a title taken from the file could not pass.
    const QString job = makeFile(QStringLiteral("pwg3CCD2641.tmp.psz"), QByteArray("%!PS job"));
    const QStringList arguments{QStringLiteral("-cmd"),      QStringLiteral("send"),
                                QStringLiteral("-launcher"), QStringLiteral("printer"),
                                QStringLiteral("-title"),    QStringLiteral("My document"),
                                QStringLiteral("-file"),     job};
    for (const char* platform : {"offscreen", "xcb"}) {
        SCOPED_TRACE(platform);
        // Declared before the process, so it is destroyed after it, even when an assertion leaves
        // the loop body early. It stays null for the offscreen round.
        std::unique_ptr<VirtualDisplay> display;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QLatin1String(platform));
        if (QLatin1String(platform) == QLatin1String("xcb")) {
            display = std::make_unique<VirtualDisplay>();
            ASSERT_FALSE(display->name().isEmpty()) << "Xvfb (Debian's xvfb) did not start";
            environment.insert(QStringLiteral("DISPLAY"), display->name());
            environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        }
        // A new tail for each round keeps the offscreen run's lines from satisfying the xcb
        // checks.
        LogTail log;
        QProcess program;
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QStringLiteral(PWG_PAPERWING), arguments);
        ASSERT_TRUE(program.waitForStarted(10000));
        const QString titleLine = QStringLiteral("PWG::Document::setTitle Title = \"My document\"");
        // An early exit of the program also ends the wait, so a true result alone does not prove
        // the title arrived; the next check looks for the line again.
        const bool shown = PwgTest::waitUntil(
            [&] {
                return log.text().contains(titleLine) || program.state() == QProcess::NotRunning;
            },
            30000);
        EXPECT_TRUE(shown && log.text().contains(titleLine)) << log.text().toStdString();
        EXPECT_TRUE(log.text().contains(QStringLiteral("Title -  \"My document\"")))
            << log.text().toStdString();
        // The title the document keeps is the last one it was given.
        const QString text = log.text();
        // If a later line set another title, lastIndexOf() would find that one and the comparison
        // would fail, though the expected line is also in the log.
        const qsizetype last = text.lastIndexOf(QStringLiteral("PWG::Document::setTitle Title = "));
        EXPECT_TRUE(last >= 0 && text.mid(last).startsWith(titleLine)) << text.toStdString();
        program.kill();
        // Waiting for the end keeps this run's last log lines out of the next round's tail.
        program.waitForFinished(5000);
    }
    UserSettings::instance()->remove(QLatin1String(SettingsKeys::LogLevel));
}

} // namespace
} // namespace MainWindowTesting
