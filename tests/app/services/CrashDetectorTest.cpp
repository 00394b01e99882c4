/*
 * Checks how a marker in the user settings reveals a run that ended without a shutdown. Starting
 * writes a marker under the process id; shutting down removes it and goes through those left by
 * other runs. A marker from an earlier day whose run is over is counted as an AbnormalExit metric
 * and removed. The sweep is tested with a replaced probe, so that no real process matters, and
 * isRunStillGoing and startTimeFrom are then tested by themselves.
 */
#include <QCoreApplication>
#include <QDateTime>
#include <QProcess>
#include <QSqlQuery>
#include <gtest/gtest.h>

#include "ServicesFixture.h"
#include "TestSupport.h"
#include "app/services/CrashDetector.h"
#include "app/services/UserSettings.h"

namespace {

// Matches the text anywhere in the key, so that "OldAppStarted[12]" is listed too and a test can
// see that it was left alone.
QStringList markerKeys() {
    QStringList keys;
    for (const QString& key : UserSettings::instance()->getAllKeys()) {
        if (key.contains(QStringLiteral("AppStarted"))) {
            keys.append(key);
        }
    }
    return keys;
}

class CrashDetectorTest : public DatabaseFixture {
protected:
    // The settings are reached through a shared instance, so a marker left here could turn up in
    // the next test.
    void TearDown() override {
        for (const QString& key : markerKeys()) {
            UserSettings::instance()->remove(key);
        }
        DatabaseFixture::TearDown();
    }
    // Plants a marker as if a process with this id had started at that time, in the date format
    // the detector uses.
    void leaveMarker(qint64 processId, const QDateTime& when) {
        UserSettings::instance()->setString(SettingsKeys::appStarted(processId),
                                            when.toString(Qt::TextDate));
    }
    int abnormalExits() {
        return scalar(QStringLiteral("SELECT count(*) FROM metrics WHERE component = "
                                     "'Application' AND name = 'AbnormalExit' AND level = 2"))
            .toInt();
    }
};

TEST_F(CrashDetectorTest, CleanRunLeavesNoMarker) {
    CrashDetector detector;
    detector.initialize();
    const QString key = SettingsKeys::appStarted(QCoreApplication::applicationPid());
    // Exactly one marker, under the id of this process.
    ASSERT_EQ(markerKeys(), QStringList{key});
    EXPECT_TRUE(
        QDateTime::fromString(UserSettings::instance()->getString(key), Qt::TextDate).isValid());
    detector.shutdown();
    EXPECT_TRUE(markerKeys().isEmpty());
    EXPECT_EQ(abnormalExits(), 0);
}

TEST_F(CrashDetectorTest, MarkersOfEarlierDaysWhoseRunIsOverAreReportedOnce) {
    const QDateTime now = QDateTime::currentDateTime();
    leaveMarker(101, now.addDays(-1));
    leaveMarker(102, now.addDays(-30));
    leaveMarker(103, now.addSecs(-60)); // today: perhaps still running
    leaveMarker(104, now.addDays(-2));  // still running, says the probe
    UserSettings::instance()->setString(QStringLiteral("AppStarted[12]"), QStringLiteral("noon"));
    UserSettings::instance()->setString(QStringLiteral("OldAppStarted[12]"),
                                        now.addDays(-3).toString(Qt::TextDate));

    // initialize() is not called, so this detector has no marker of its own and shutdown() does
    // nothing but the sweep.
    CrashDetector detector;
    QList<qint64> asked;
    detector.setRunProbe([&](qint64 processId, const QDateTime&) {
        asked.append(processId);
        return processId == 104;
    });
    MessageCapture capture;
    detector.shutdown();

    // Runs 101 and 102 are counted. The marker with the unreadable date "noon" is removed without
    // being counted.
    EXPECT_EQ(abnormalExits(), 2);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM metricsdata")).toInt(), 0);
    QStringList left = markerKeys();
    left.sort();
    EXPECT_EQ(left,
              (QStringList{QStringLiteral("AppStarted[103]"), QStringLiteral("AppStarted[104]"),
                           QStringLiteral("OldAppStarted[12]")}));
    EXPECT_EQ(capture.count(QtWarningMsg), 2);
    EXPECT_TRUE(capture.messages()
                    .join(QLatin1Char('\n'))
                    .contains(QStringLiteral("Abnormal exit detected for  \"AppStarted[101]\"")));
    // The order in which the settings list their keys is not part of the check.
    std::sort(asked.begin(), asked.end());
    // 103 is missing because the date is looked at before the probe is asked; the unreadable
    // marker does not reach the probe either.
    EXPECT_EQ(asked, (QList<qint64>{101, 102, 104}));

    // With a probe that calls all runs ended, 104 is added to the 2 already counted, which makes
    // 3.
    CrashDetector later;
    later.setRunProbe([](qint64, const QDateTime&) { return false; });
    later.shutdown();
    EXPECT_EQ(abnormalExits(), 3) << "only the marker of the run that ended since is new";
}

TEST(CrashDetectorProbeTest, TellsALiveRunOfThisProgramFromOthers) {
    const qint64 self = QCoreApplication::applicationPid();
    const QDateTime now = QDateTime::currentDateTime();
    EXPECT_TRUE(CrashDetector::isRunStillGoing(self, now));
    // Our process started after that marker was written: the id was reused.
    EXPECT_FALSE(CrashDetector::isRunStillGoing(self, now.addDays(-1)));

    QProcess other;
    other.start(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(other.waitForStarted());
    // The time lies a day ahead, so the start time of the process cannot be the reason for the
    // refusal; the different program must be.
    EXPECT_FALSE(CrashDetector::isRunStillGoing(other.processId(), now.addDays(1)))
        << "a live process that is not this program";
    // Kept now, because QProcess gives 0 as the id once the process has ended.
    const qint64 gone = other.processId();
    other.kill();
    // Waiting also collects the ended child, so that its id no longer stands for a process.
    ASSERT_TRUE(other.waitForFinished());
    EXPECT_FALSE(CrashDetector::isRunStillGoing(gone, now.addDays(1)));

    EXPECT_FALSE(CrashDetector::isRunStillGoing(0, now));
    EXPECT_FALSE(CrashDetector::isRunStillGoing(-1, now));
    // 2 to the power of 40 does not fit a 32-bit process id; cut to 32 bits it would become 0.
    EXPECT_FALSE(CrashDetector::isRunStillGoing(qint64(1) << 40, now));
}

TEST(CrashDetectorProbeTest, ReadsTheStartTimeFromProcTexts) {
    // A stat line whose command name holds blanks and parentheses; the 22nd field is the start.
    const auto stat = [](const QByteArray& ticks) {
        // Holds fields 1 to 3; the loop adds 4 to 52. A reader that split at each blank would
        // count two fields too many in the name and take the value 20 for the start.
        QByteArray line = "4242 (a (b) c) S";
        for (int field = 4; field <= 52; ++field) {
            line += ' ' + (field == 22 ? ticks : QByteArray::number(field));
        }
        return line + '\n';
    };
    const QByteArray boot = "cpu 1 2 3\nbtime 1700000000\nprocesses 9\n";
    // The start is the boot time plus the ticks divided by ticks per second, in whole seconds:
    // 123456 / 100 gives 1234. Unusable input gives -1, including a clock rate of 0, which cannot
    // divide, and sums beyond 64 bits.
    const struct {
        const char* name;
        QByteArray processStat;
        QByteArray systemStat;
        long ticksPerSecond;
        qint64 start;
    } cases[] = {
        {"well formed", stat("123456"), boot, 100, 1700000000 + 1234},
        {"no boot time", stat("123456"), "cpu 1 2 3\n", 100, -1},
        {"no command name", "4242 a S 1 2 3", boot, 100, -1},
        {"too few fields", "4242 (a) S 1 2 3\n", boot, 100, -1},
        {"no clock", stat("123456"), boot, 0, -1},
        {"start not a number", stat("soon"), boot, 100, -1},
        {"start before the boot", stat("-100"), boot, 100, -1},
        {"a boot time past any clock", stat("123456"), "btime 9223372036854775807\n", 100, -1},
        {"a start past any clock", stat("9223372036854775807"), boot, 1, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CrashDetector::startTimeFrom(c.processStat, c.systemStat, c.ticksPerSecond),
                  c.start)
            << c.name;
    }
}

} // namespace
