/*
 * Checks how a MetricEvent turns its fields into one text line and which input it refuses. Time,
 * domain, component and name must be set before getEventLine gives text; until then it returns
 * null and logs a warning. Colon, comma, equals sign and line breaks divide the parts of the line,
 * so values holding them are refused. Tests that check messages create a CapturingLogOutput first,
 * since it records only while it lives.
 */
#include "devicesdk/metrics/MetricEvent.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "tests/devicesdk/support/CapturingLogOutput.h"

using TarvelDevice::Common::LogLevelError;
using TarvelDevice::Common::LogLevelInfo;
using TarvelDevice::Common::LogLevelWarn;
using TarvelDevice::Common::Testing::CapturingLogOutput;
using TarvelDevice::Metrics::MetricEvent;

namespace {

// 2026-03-07 09:05:04
struct tm sampleTime() {
    struct tm time;
    // Clears the fields not set below, such as tm_wday and tm_isdst, so the returned struct holds
    // no indeterminate values.
    std::memset(&time, 0, sizeof time);
    // tm_year counts from 1900 and tm_mon from 0, so 126 and 2 mean March 2026, shown as 2603 in
    // the line.
    time.tm_year = 126;
    time.tm_mon = 2;
    time.tm_mday = 7;
    time.tm_hour = 9;
    time.tm_min = 5;
    time.tm_sec = 4;
    return time;
}

// Sets the four required fields and leaves the level alone, so tests that don't call setLevel see
// the letter I. A failed ASSERT here ends fill but not the test that called it.
void fill(MetricEvent& event) {
    ASSERT_TRUE(event.setTime(sampleTime()));
    ASSERT_TRUE(event.setDomain("Dom"));
    ASSERT_TRUE(event.setComponent("Comp"));
    ASSERT_TRUE(event.setName("Nm"));
}

} // namespace

TEST(MetricEventTest, RendersTheEventLineByteForByte) {
    MetricEvent event;
    fill(event);
    event.setLevel(2);
    ASSERT_TRUE(event.addExtendedData("a", "1"));
    ASSERT_TRUE(event.addExtendedData("b", "2"));
    ASSERT_NE(event.getEventLine(), nullptr);
    EXPECT_STREQ(event.getEventLine(), "260307:090504 Dom: W Comp:Nm:a=1,b=2:\n");
}

TEST(MetricEventTest, WithoutExtendedDataTheFieldIsEmpty) {
    MetricEvent event;
    fill(event);
    EXPECT_STREQ(event.getEventLine(), "260307:090504 Dom: I Comp:Nm::\n");
}

TEST(MetricEventTest, LevelLetters) {
    // Levels 0 to 4 each have a letter; 5 and -1, one step outside on either side, show I, the
    // same as an event with no level set.
    const struct {
        int level;
        const char* letter;
    } cases[] = {{0, "D"}, {1, "I"}, {2, "W"}, {3, "E"}, {4, "C"}, {5, "I"}, {-1, "I"}};
    for (const auto& c : cases) {
        MetricEvent event;
        fill(event);
        event.setLevel(c.level);
        EXPECT_EQ(std::string("260307:090504 Dom: ") + c.letter + " Comp:Nm::\n",
                  event.getEventLine())
            << "level " << c.level;
    }
}

TEST(MetricEventTest, RepeatedKeyKeepsItsPositionWithTheNewValue) {
    MetricEvent event;
    fill(event);
    ASSERT_TRUE(event.addExtendedData("a", "1"));
    ASSERT_TRUE(event.addExtendedData("b", "2"));
    // The second a replaces the value in the first slot, giving a=3,b=2 and not b=2,a=3 or two
    // entries for a.
    ASSERT_TRUE(event.addExtendedData("a", "3"));
    EXPECT_STREQ(event.getEventLine(), "260307:090504 Dom: I Comp:Nm:a=3,b=2:\n");
}

TEST(MetricEventTest, LineIsKeptUntilASetterChangesTheEvent) {
    MetricEvent event;
    fill(event);
    const std::string first = event.getEventLine();
    EXPECT_EQ(first, event.getEventLine());
    event.setLevel(3);
    EXPECT_STREQ(event.getEventLine(), "260307:090504 Dom: E Comp:Nm::\n");
}

TEST(MetricEventTest, IncompleteEventsRenderNullWithTheEarliestMissingField) {
    // One log serves all four cases. Each message names a different field, so a line left by an
    // earlier case can't satisfy a later check.
    CapturingLogOutput log;
    MetricEvent noTime;
    EXPECT_EQ(noTime.getEventLine(), nullptr);
    EXPECT_TRUE(log.has(LogLevelWarn,
                        "MetricEvent: returning false because a valid time has not been set."));

    // Domain and name are both unset here, and the warning looked for is the one about the domain.
    MetricEvent noDomain;
    ASSERT_TRUE(noDomain.setTime(sampleTime()));
    ASSERT_TRUE(noDomain.setComponent("Comp"));
    EXPECT_EQ(noDomain.getEventLine(), nullptr);
    EXPECT_TRUE(log.has(LogLevelWarn,
                        "MetricEvent: returning false because a valid domain has not been set."));

    MetricEvent noComponent;
    ASSERT_TRUE(noComponent.setTime(sampleTime()));
    ASSERT_TRUE(noComponent.setDomain("Dom"));
    ASSERT_TRUE(noComponent.setName("Nm"));
    EXPECT_EQ(noComponent.getEventLine(), nullptr);
    EXPECT_TRUE(log.has(
        LogLevelWarn, "MetricEvent: returning false because a valid component has not been set."));

    MetricEvent noName;
    ASSERT_TRUE(noName.setTime(sampleTime()));
    ASSERT_TRUE(noName.setDomain("Dom"));
    ASSERT_TRUE(noName.setComponent("Comp"));
    EXPECT_EQ(noName.getEventLine(), nullptr);
    EXPECT_TRUE(log.has(LogLevelWarn,
                        "MetricEvent: returning false because a valid name has not been set."));
}

TEST(MetricEventTest, InvalidDomainIsRefusedAndTheOldOneStays) {
    CapturingLogOutput log;
    MetricEvent event;
    fill(event);
    EXPECT_FALSE(event.setDomain("a:b"));
    EXPECT_TRUE(log.has(LogLevelInfo, "MetricEvent: isValidValue: returning false because it "
                                      "contains an illegal character (:, CR, or NL)"));
    EXPECT_TRUE(
        log.has(LogLevelError, "MetricEvent: setDomain: Domain is invalid. Domain not set."));
    EXPECT_FALSE(event.setDomain(nullptr));
    EXPECT_FALSE(event.setDomain(""));
    EXPECT_STREQ(event.getEventLine(), "260307:090504 Dom: I Comp:Nm::\n");
}

TEST(MetricEventTest, ValueCheckRefusesEverySeparatorOfTheLine) {
    // Spaces, hyphens, underscores and dots pass. isValidValue and isValidString must agree on
    // each row.
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"Latency", true}, {"a b-c_d.e", true}, {nullptr, false}, {"", false},
        {"a:b", false},    {"a\rb", false},     {"a\nb", false},  {"a,b", false},
        {"a=b", false},    {"=", false},        {",", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.valid, MetricEvent::isValidValue(c.text)) << (c.text ? c.text : "(null)");
        EXPECT_EQ(c.valid, MetricEvent::isValidString(c.text)) << (c.text ? c.text : "(null)");
    }
}

TEST(MetricEventTest, ExtendedDataCannotInjectPairs) {
    CapturingLogOutput log;
    MetricEvent event;
    fill(event);
    // If accepted, the value 1,b=2 under key a would print as a=1,b=2, the same text as two real
    // pairs. The key a=1,b with value 2 would print the same, and the newline in the third value
    // would start a second line.
    EXPECT_FALSE(event.addExtendedData("a", "1,b=2"));
    EXPECT_FALSE(event.addExtendedData("a=1,b", "2"));
    EXPECT_FALSE(event.addExtendedData("a", "1\n260307:090504 Dom: I X:Y::"));
    EXPECT_TRUE(
        log.has(LogLevelError,
                "MetricEvent: addExtendedData: key or value is invalid. Extended data not added"));
    EXPECT_TRUE(log.has(LogLevelInfo, "MetricEvent: isValidValue: returning false because it "
                                      "contains an illegal character (, or =)"));
    EXPECT_STREQ(event.getEventLine(), "260307:090504 Dom: I Comp:Nm::\n");
}

TEST(MetricEventTest, TimeRanges) {
    CapturingLogOutput log;
    EXPECT_TRUE(MetricEvent::isValidTime(sampleTime()));
    struct tm leapSecond = sampleTime();
    // 61 is the highest second accepted, which leaves room for leap seconds; 62 in the table below
    // is refused.
    leapSecond.tm_sec = 61;
    EXPECT_TRUE(MetricEvent::isValidTime(leapSecond));

    const struct {
        // A pointer to member lets each row name the one field it puts out of range.
        int tm::*field;
        int value;
    } invalid[] = {
        {&tm::tm_sec, 62},  {&tm::tm_sec, -1}, {&tm::tm_min, 60},
        {&tm::tm_hour, 24}, {&tm::tm_mday, 0}, {&tm::tm_mday, 32},
        {&tm::tm_mon, 12},  {&tm::tm_mon, -1}, {&tm::tm_year, -1},
    };
    for (const auto& c : invalid) {
        // Starts from a good time on each pass, so a refusal can come only from the field changed
        // in this row.
        struct tm time = sampleTime();
        time.*c.field = c.value;
        EXPECT_FALSE(MetricEvent::isValidTime(time)) << c.value;
    }
    EXPECT_TRUE(log.has(LogLevelInfo, "MetricEvent: isValidTime: returning false because one of "
                                      "the time parameters is out of range"));

    MetricEvent event;
    struct tm bad = sampleTime();
    bad.tm_hour = 24;
    EXPECT_FALSE(event.setTime(bad));
    EXPECT_TRUE(log.has(LogLevelError, "MetricEvent: setTime: time is invalid. time not set."));
}
