#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>

#include "app/services/UserSettings.h"
#include "tests/app/mainwindow/MainWindowFixture.h"

namespace MainWindowTesting {
namespace {

struct ProgramRun {
    bool finished = false;
    int exitCode = -1;
    qint64 milliseconds = 0;
};

// The program itself on this test's profile, without a display.
ProgramRun runProgram(const QStringList& arguments) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    process.start(QStringLiteral(PWG_PAPERWING), arguments);
    ProgramRun run;
    run.finished = process.waitForFinished(30000);
    run.milliseconds = clock.elapsed();
    if (!run.finished) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return run;
}

// What the other process left in the settings file, read afresh.
QStringList storedKeys() {
    QSettings stored(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Tarvel"),
                     QStringLiteral("Paperwing"));
    stored.beginGroup(QStringLiteral("User Settings"));
    return stored.allKeys();
}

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

    registerComputer();
    {
        SCOPED_TRACE("register, registered: the install metric, then the end after 2 s");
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
        ASSERT_TRUE(standIn().fault(QJsonObject{{QStringLiteral("endpoint"), QLatin1String(disown)},
                                                {QStringLiteral("status"), 500}}));
        run = runProgram({QStringLiteral("-cmd"), QStringLiteral("deregister")});
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(requestCount(standIn(), disown), 1);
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

} // namespace
} // namespace MainWindowTesting
