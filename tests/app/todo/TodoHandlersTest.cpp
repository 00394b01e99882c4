#include <QDateTime>
#include <QTimeZone>
#include <gtest/gtest.h>

#include "app/services/MetricEvent.h"
#include "app/services/TodoQueue.h"
#include "app/services/UpdateTodoHandler.h"
#include "app/services/UploadMetricsTodoItemHandler.h"
#include "app/services/UserSettings.h"
#include "devicesdk/todo/TodoItem.h"

namespace {

using TarvelDevice::Todo::TodoItem;
using ItemPointer = QSharedPointer<TodoItem>;

ItemPointer makeItem(const char* action, const char* type, const char* key, const char* title = "",
                     const char* url = "") {
    auto item = ItemPointer::create();
    item->setActionString(action);
    item->setTypeString(type);
    item->setKey(key);
    item->setTitle(title);
    item->setURL(url);
    return item;
}

// Which of the three answers a handler gave, in order.
struct Answers {
    // The lambdas capture this and are connected without a receiver object, so the connections
    // last as long as the handler. An Answers must therefore not be copied or moved, and the
    // handler must not emit once it is gone. Declare it after its handler, as the tests do.
    explicit Answers(PWG::ITodoItemHandler& handler) {
        QObject::connect(&handler, &PWG::ITodoItemHandler::completed, [this](ItemPointer item) {
            log.append("completed");
            items.append(item);
        });
        QObject::connect(&handler, &PWG::ITodoItemHandler::failed, [this](ItemPointer item) {
            log.append("failed");
            items.append(item);
        });
        QObject::connect(&handler, &PWG::ITodoItemHandler::Unrecognized, [this](ItemPointer item) {
            log.append("Unrecognized");
            items.append(item);
        });
    }
    QStringList log;
    QList<ItemPointer> items;
};

// The negative rows tell truncation from rounding down: -1521 / 60 is -25.35, which must give -25
// and not -26.
TEST(TodoLocalTimeOffset, MinutesEastOfGreenwichTruncated) {
    const struct {
        int offsetSeconds;
        int minutes;
    } cases[] = {
        {7200, 120},
        {-18000, -300},
        {0, 0},
        {20700, 345},
        {50400, 840},
        // Offsets with seconds are cut towards zero, on both sides.
        {1172, 19},
        {-18030, -300},
        {-1521, -25},
    };
    for (const auto& c : cases) {
        // A zone with a fixed offset keeps the result independent of the time zone of the machine
        // running the test.
        const QDateTime moment(QDate(2024, 6, 1), QTime(23, 30), QTimeZone(c.offsetSeconds));
        EXPECT_EQ(PWG::TodoQueue::localTimeOffset(moment), c.minutes) << c.offsetSeconds;
    }
}

class UpdateTodoHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        settings = UserSettings::instance();
        ASSERT_NE(settings, nullptr);
        for (const char* key : {SettingsKeys::UpdateAvailable, SettingsKeys::UpdateBuildNumber,
                                SettingsKeys::UpdateDescription, SettingsKeys::UpdateUrl,
                                SettingsKeys::UpdateForced, SettingsKeys::UpdateSkip}) {
            settings->remove(QLatin1String(key));
        }
    }
    UserSettings* settings = nullptr;
};

// A title is cut at "#" into fields and each field at "->" into name and value. In the third row
// the surplus "x" and "y" are dropped, the unknown "colour" is ignored, and "Improved", which has
// no arrow, becomes the description.
TEST_F(UpdateTodoHandlerTest, TitlesAndWhatTheyStore) {
    const struct {
        const char* title;
        bool offered;
        int buildNumber;
        bool forced;
        // Null in the rows without an offer, where it is never read.
        const char* description;
    } cases[] = {
        {"version->300#forced->1#Improved sending", true, 300, true, "Improved sending"},
        // Field names without regard to case; the forced value is "1" exactly.
        {"Forced->yes#VERSION->300", true, 300, false, ""},
        {"Improved#forced->1->x#version->301->y#colour->red", true, 301, true, "Improved"},
        // Not newer than build 237, or no number: ignored.
        {"version->237#forced->1#Same build", false, 0, false, nullptr},
        {"version->abc", false, 0, false, nullptr},
        {"version->-5", false, 0, false, nullptr},
        {"", false, 0, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // googletest calls this once per test, not per row. Without the extra call, build 300 from
        // the first row would still be stored when the ignored rows expect no build number.
        SetUp();
        PWG::UpdateTodoHandler handler;
        Answers answers(handler);
        int offers = 0;
        QObject::connect(&handler, &PWG::UpdateTodoHandler::updateAvailable, [&] { ++offers; });
        const ItemPointer item =
            makeItem("GET", "WIRL", "update", c.title, "https://example.test/u.exe?sig=1");
        handler.processTodoItem(item);

        // The log is read without running an event loop, so the answer must arrive before
        // processTodoItem returns. An ignored offer also counts as completed.
        EXPECT_EQ(answers.log, QStringList{"completed"});
        ASSERT_EQ(answers.items.size(), 1);
        EXPECT_EQ(answers.items.first(), item);
        EXPECT_EQ(offers, c.offered ? 1 : 0);
        EXPECT_EQ(settings->getBool("Update.available"), c.offered);
        // The flag must be written even when the offer is ignored, so false here is a stored value
        // and not merely a missing key.
        EXPECT_TRUE(settings->contains("Update.available"));
        if (c.offered) {
            EXPECT_EQ(settings->getInt("Update.buildNumber"), c.buildNumber);
            EXPECT_EQ(settings->getBool("Update.forced"), c.forced);
            EXPECT_EQ(settings->getString("Update.description"), QString::fromUtf8(c.description));
            EXPECT_EQ(settings->getString("Update.url"), "https://example.test/u.exe?sig=1");
        } else {
            EXPECT_FALSE(settings->contains("Update.buildNumber"));
            EXPECT_FALSE(settings->contains("Update.url"));
        }
    }
}

TEST_F(UpdateTodoHandlerTest, AnOfferKeepsNothingOfAnEarlierOne) {
    PWG::UpdateTodoHandler handler;
    Answers answers(handler);
    handler.processTodoItem(
        makeItem("GET", "WIRL", "u1", "version->300#forced->1#Must have", "https://a.test/1"));
    ASSERT_TRUE(settings->getBool("Update.forced"));

    // 240 is below the stored 300 but above 237, so it is still accepted: an offer is measured
    // against the running build, not against the previous offer.
    handler.processTodoItem(makeItem("GET", "WIRL", "u2", "version->240", "https://a.test/2"));
    EXPECT_EQ(answers.log, (QStringList{"completed", "completed"}));
    EXPECT_EQ(settings->getInt("Update.buildNumber"), 240);
    EXPECT_FALSE(settings->getBool("Update.forced"));
    EXPECT_EQ(settings->getString("Update.description"), "");
    EXPECT_EQ(settings->getString("Update.url"), "https://a.test/2");
    // The handler's own copy has to be replaced along with the stored settings.
    EXPECT_FALSE(handler.updateInfo().forced);
}

TEST_F(UpdateTodoHandlerTest, SkipIsKeptOnlyForTheSkippedBuild) {
    const struct {
        int storedBuild;
        int offeredBuild;
        bool skipAfter;
    } cases[] = {{300, 300, true}, {250, 300, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.storedBuild);
        // Both keys are overwritten for each row, which is why this loop needs no SetUp call. They
        // are set before the handler exists, as if left by an earlier run.
        settings->setBool("Update.skip", true);
        settings->setInt("Update.buildNumber", c.storedBuild);
        PWG::UpdateTodoHandler handler;
        // The named array keeps the pointer from constData valid for the whole call to makeItem.
        const QByteArray title = "version->" + QByteArray::number(c.offeredBuild);
        handler.processTodoItem(
            makeItem("GET", "WIRL", "u", title.constData(), "https://a.test/u"));
        EXPECT_EQ(settings->getBool("Update.skip"), c.skipAfter);
        EXPECT_EQ(settings->getInt("Update.buildNumber"), c.offeredBuild);
    }
}

TEST_F(UpdateTodoHandlerTest, ItemsItCannotUse) {
    const struct {
        const char* action;
        const char* type;
        const char* key;
        const char* url;
        const char* answer;
    } cases[] = {
        {"GET", "WIRL", "update", "", "failed"},
        {"GET", "WIRL", "", "https://a.test/u", "failed"},
        // Not an update offer: answered all the same, so no queue waits for it.
        {"SND", "CMND", "update", "https://a.test/u", "Unrecognized"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.action) + c.type + c.key + c.url);
        PWG::UpdateTodoHandler handler;
        Answers answers(handler);
        // Build 900 would be accepted in a usable item, so the empty URL, the empty key or the
        // wrong kind must cause the refusal.
        handler.processTodoItem(makeItem(c.action, c.type, c.key, "version->900", c.url));
        EXPECT_EQ(answers.log, QStringList{QLatin1String(c.answer)});
        EXPECT_FALSE(settings->contains("Update.available"));
    }
    PWG::UpdateTodoHandler handler;
    Answers answers(handler);
    // A null item gets no answer at all, since there is no item to name in one.
    handler.processTodoItem(ItemPointer());
    EXPECT_TRUE(answers.log.isEmpty());
}

TEST(UploadMetricsTodoItemHandler, AnswersWithoutAnUpload) {
    // Events left by other tests would upset the count of exactly one checked after each row.
    PWG::MetricEvent::clearMetrics();
    ASSERT_TRUE(PWG::MetricEvent::report("Application", "AppStarted", 1, "NumDocuments", "1"));
    const struct {
        const char* action;
        const char* type;
        const char* key;
        const char* answer;
    } cases[] = {
        // Text after the marker, or another case: not a metrics upload.
        {"SND", "CMND", "PaperwingApp:SYSLOG:UPLOAD:NOW", "Unrecognized"},
        {"SND", "CMND", "PaperwingApp:syslog:upload", "Unrecognized"},
        {"GET", "WIRL", "PaperwingApp:SYSLOG:UPLOAD", "Unrecognized"},
        // An upload, but no call can be made (no caller): failed, and the metrics stay.
        {"SND", "CMND", "PaperwingApp:SYSLOG:UPLOAD", "failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        UploadMetricsTodoItemHandler handler(nullptr);
        Answers answers(handler);
        const ItemPointer item = makeItem(c.action, c.type, c.key);
        handler.processTodoItem(item);
        EXPECT_EQ(answers.log, QStringList{QLatin1String(c.answer)});
        ASSERT_EQ(answers.items.size(), 1);
        EXPECT_EQ(answers.items.first(), item);
        // One event means that nothing was cleared and also that the failed row stored no error
        // event of its own.
        EXPECT_EQ(PWG::MetricEvent::countMetrics(), 1);
    }
}

} // namespace
