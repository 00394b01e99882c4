/*
 * Exercises the store of metric events in the database, from building an event to clearing it
 * after an upload. An event is filled through setters and written by reportMetric as a row in
 * metrics plus one row per key in metricsdata; selection and upload turn those rows back into text
 * lines. The tests look at both sides, with SQL for the rows and with the event line for the text.
 * Upload is a two-step protocol: prepareUpload notes how far it read, and clearUploadedMetrics
 * later deletes only up to that mark.
 */
#include <QSqlQuery>
#include <gtest/gtest.h>

#include "ServicesFixture.h"
#include "TestSupport.h"
#include "app/services/MetricEvent.h"
#include "devicesdk/common/WebRequest.h"
#include "devicesdk/metrics/MetricEvent.h"

namespace {

using PWG::Database;
using PWG::MetricEvent;

// seed fills the table with plain SQL, past reportMetric, so the limit on stored events does not
// act while a test prepares its rows. store goes the real way and does trigger it.
class MetricEventTest : public DatabaseFixture {
protected:
    // Stores count events of one level in one transaction, oldest first.
    void seed(int count, int level, qint64 firstTimestamp = 1000) {
        // One transaction spares a commit for each of up to 1000 rows. A failed ASSERT leaves only
        // this helper, not the calling test, which then fails on its own counts.
        ASSERT_TRUE(Database::beginTransaction());
        QSqlQuery query(Database::connection());
        ASSERT_TRUE(query.prepare(QStringLiteral(
            "INSERT INTO metrics (timestamp, level, component, name) VALUES (?, ?, 'Seed', ?)")));
        for (int i = 0; i < count; ++i) {
            // Values are bound by position, so their order must follow the placeholders:
            // timestamp, level, name. After exec the binding starts again at the first one.
            query.addBindValue(firstTimestamp + i);
            query.addBindValue(level);
            query.addBindValue(QStringLiteral("E%1").arg(i));
            ASSERT_TRUE(query.exec());
        }
        ASSERT_TRUE(Database::commit());
    }
    // The setters' results are ignored here; an unacceptable level shows up as false from
    // reportMetric.
    bool store(const char* name, int level, qint64 timestamp = 5000) {
        MetricEvent event;
        event.setComponent(QStringLiteral("Application"));
        event.setName(QLatin1String(name));
        event.setLevel(level);
        event.setTimestamp(timestamp);
        return event.reportMetric();
    }
    // Ordered by eventId, so the names come in the order in which they were stored, whatever their
    // timestamps.
    QStringList names() {
        QSqlQuery query(Database::connection());
        EXPECT_TRUE(query.exec(QStringLiteral("SELECT name FROM metrics ORDER BY eventId")));
        QStringList list;
        while (query.next()) {
            list.append(query.value(0).toString());
        }
        return list;
    }
};

TEST_F(MetricEventTest, RefusesInvalidTextsAndLevels) {
    MetricEvent event;
    {
        MessageCapture capture;
        // A colon separates the fields of an event line and a newline ends it, so a text holding
        // one would break the line apart when it is uploaded.
        for (const char* bad : {"", "a:b", "line\nfeed", "carriage\rreturn"}) {
            EXPECT_FALSE(event.setComponent(QLatin1String(bad))) << bad;
            EXPECT_FALSE(event.setName(QLatin1String(bad))) << bad;
            EXPECT_FALSE(event.addExtendedData(QLatin1String(bad), QStringLiteral("v")));
            EXPECT_FALSE(event.addExtendedData(QStringLiteral("k"), QLatin1String(bad)));
        }
        EXPECT_TRUE(capture.messages()
                        .join(QLatin1Char('\n'))
                        .contains(QStringLiteral("Invalid extended data")));
    }
    // A refused value must not be kept, not even in part.
    EXPECT_TRUE(event.component().isEmpty());

    MetricEvent componentOnly;
    componentOnly.setComponent(QStringLiteral("Application"));
    MetricEvent nameOnly;
    nameOnly.setName(QStringLiteral("AppStarted"));
    // Component and name are both required; leaving out either one gives the same refusal and the
    // same message.
    for (MetricEvent* incomplete : {&componentOnly, &nameOnly}) {
        MessageCapture capture;
        EXPECT_FALSE(incomplete->reportMetric());
        EXPECT_TRUE(capture.messages()
                        .join(QLatin1Char('\n'))
                        .contains(QStringLiteral("Empty metric name")));
    }
    // One level below the range and two above it; 5 is refused as well as 6, so the highest valid
    // level is less than 5.
    for (int level : {5, -1, 6}) {
        EXPECT_FALSE(store("Level", level)) << level;
    }
    EXPECT_EQ(MetricEvent::countMetrics(), 0);
}

TEST_F(MetricEventTest, StoresEventWithItsDataAndA64BitTime) {
    MetricEvent event;
    event.setComponent(QStringLiteral("Application"));
    event.setName(QStringLiteral("AppUsageError"));
    event.setLevel(2);
    // 2040-01-01: past the 32-bit second counter.
    event.setTimestamp(2208988800);
    // B is set before A and then again. The second value replaces the first, leaving two rows, and
    // the event line lists the keys in sorted order.
    EXPECT_TRUE(event.addExtendedData(QStringLiteral("B"), QStringLiteral("first")));
    EXPECT_TRUE(event.addExtendedData(QStringLiteral("A"), QStringLiteral("1")));
    EXPECT_TRUE(event.addExtendedData(QStringLiteral("B"), QStringLiteral("second")));
    ASSERT_TRUE(event.reportMetric());
    // reportMetric writes to two tables and must have closed its transaction by the time it
    // returns.
    EXPECT_EQ(Database::transactionDepth(), 0);

    EXPECT_EQ(scalar(QStringLiteral("SELECT timestamp FROM metrics")).toLongLong(), 2208988800);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM metricsdata")).toInt(), 2);
    EXPECT_EQ(scalar(QStringLiteral("SELECT value FROM metricsdata WHERE key = 'B'")).toString(),
              QStringLiteral("second"));

    const auto events = MetricEvent::selectAllMetrics();
    ASSERT_EQ(events.size(), 1);
    // The line starts with two-digit year, month and day, then the time: 2040-01-01 at midnight
    // gives 400101:000000. Level 2 appears as W, pairs are joined by commas, and a colon closes
    // the data.
    EXPECT_STREQ(events.first()->getEventLine(),
                 "400101:000000 PaperwingApp: W Application:AppUsageError:A=1,B=second:\n");
}

TEST_F(MetricEventTest, ReportBuildsOneEventWithOnePair) {
    EXPECT_TRUE(MetricEvent::report(QStringLiteral("Update"),
                                    QStringLiteral("UpdateDownloadClicked"), 1,
                                    QStringLiteral("Build238"), QStringLiteral("1")));
    // With key and value both empty, the event is stored without a pair, so two events leave one
    // row in metricsdata.
    EXPECT_TRUE(MetricEvent::report(QStringLiteral("Application"), QStringLiteral("AbnormalExit"),
                                    2, QString(), QString()));
    EXPECT_EQ(MetricEvent::countMetrics(), 2);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM metricsdata")).toInt(), 1);
}

// The level decides before the age. The level-2 rows have timestamps 1000 to 1499 and were stored
// first, yet the victim is the level-1 row with timestamp 3000.
TEST_F(MetricEventTest, LimitRemovesTheOldestOfTheLowestLevel) {
    seed(500, 2, 1000);
    seed(499, 1, 3000);
    ASSERT_EQ(MetricEvent::countMetrics(), 999);
    // The thousandth pushes out the oldest level-1 event, the first of the second seed.
    ASSERT_TRUE(store("New", 3));
    EXPECT_EQ(MetricEvent::countMetrics(), 999);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM metrics WHERE level = 1 AND "
                                    "timestamp = 3000"))
                  .toInt(),
              0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM metrics WHERE name = 'New'")).toInt(), 1);
}

// The new event is itself the only one of the lowest level, so it is inserted and removed again,
// and the count goes from 1000 to 1001 and back. reportMetric still returns true: being pushed out
// is not an error.
TEST_F(MetricEventTest, LowerEventThanAllOthersRemovesItself) {
    seed(1000, 3);
    MetricEvent event;
    event.setComponent(QStringLiteral("Application"));
    event.setName(QStringLiteral("Low"));
    event.setLevel(1);
    event.addExtendedData(QStringLiteral("k"), QStringLiteral("v"));
    EXPECT_TRUE(event.reportMetric());
    EXPECT_EQ(MetricEvent::countMetrics(), 1000);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM metrics WHERE name = 'Low'")).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM metricsdata")).toInt(), 0)
        << "its pair went with it";
}

// The timestamps 10 and 1 are deliberately out of order, to show that the selection follows
// eventId and not time.
TEST_F(MetricEventTest, SelectionKeepsStoredOrderAndJoinsTheData) {
    ASSERT_TRUE(store("Third", 1, 10));
    ASSERT_TRUE(MetricEvent::report(QStringLiteral("Webservice"), QStringLiteral("PWGPaperwing"), 1,
                                    QStringLiteral("Latency"), QStringLiteral("20")));
    ASSERT_TRUE(store("First", 1, 1));
    qint64 last = -1;
    const auto events = MetricEvent::selectAllMetrics(&last);
    ASSERT_EQ(events.size(), 3);
    EXPECT_EQ(last, scalar(QStringLiteral("SELECT max(eventId) FROM metrics")).toLongLong());
    // An event without data must not be lost when the two tables are joined; its empty data part
    // shows as two colons in a row.
    EXPECT_NE(QByteArray(events.at(0)->getEventLine()).indexOf("Application:Third::"), -1);
    EXPECT_NE(
        QByteArray(events.at(1)->getEventLine()).indexOf("Webservice:PWGPaperwing:Latency=20:"),
        -1);
    EXPECT_NE(QByteArray(events.at(2)->getEventLine()).indexOf(" PaperwingApp: I "), -1);
}

TEST_F(MetricEventTest, UploadClearsOnlyWhatItSent) {
    ASSERT_TRUE(store("Before1", 1));
    ASSERT_TRUE(MetricEvent::report(QStringLiteral("Application"), QStringLiteral("Before2"), 3,
                                    QStringLiteral("k"), QStringLiteral("v")));
    TarvelDevice::Common::WebRequest* request =
        MetricEvent::prepareUpload(QStringLiteral("upload-key"));
    ASSERT_NE(request, nullptr);
    // The length is passed explicitly, so the copy does not depend on a terminating zero in the
    // request's body.
    const QByteArray body(reinterpret_cast<const char*>(request->getBodyBytes()),
                          static_cast<int>(request->getBodyLength()));
    EXPECT_NE(body.indexOf("Application:Before1::\n"), -1);
    EXPECT_NE(body.indexOf("Application:Before2:k=v:\n"), -1);
    EXPECT_LT(body.indexOf("Before1"), body.indexOf("Before2"));
    EXPECT_NE(QByteArray(request->getUrl()).indexOf("upload-key"), -1);
    EXPECT_STREQ(request->getHeaderByName("X-DeviceFirmwareVersion"), "237");

    // Recorded while the upload is under way.
    ASSERT_TRUE(store("During", 2));
    // Deletes up to the last event that prepareUpload read. "During" was stored after that and has
    // a higher eventId, so it stays for the next upload.
    ASSERT_TRUE(MetricEvent::clearUploadedMetrics());
    EXPECT_EQ(names(), QStringList{QStringLiteral("During")});

    MetricEvent::clearMetrics();
    EXPECT_EQ(MetricEvent::countMetrics(), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM metricsdata")).toInt(), 0);
}

// The mark lives in static state and may still hold the value of an earlier upload. Preparing an
// upload from an empty table must set it to 0, or the clearing below could delete an event that
// was never sent.
TEST_F(MetricEventTest, EmptyUploadClearsNothingLater) {
    MetricEvent::prepareUpload(QString());
    EXPECT_EQ(MetricEvent::uploadedUpToEventId(), 0);
    ASSERT_TRUE(store("Later", 1));
    EXPECT_TRUE(MetricEvent::clearUploadedMetrics());
    EXPECT_EQ(MetricEvent::countMetrics(), 1);
}

} // namespace
