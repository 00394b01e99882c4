#include <gtest/gtest.h>

#include "TestPaths.h"
#include "bookengine/base/EncodedString.h"
#include "bookengine/base/ScriptClock.h"
#include "platform/locale/Locale.h"
#include "tests/support/ScopedTimeZone.h"
#include "tests/support/ScopedVariable.h"

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// Central European time with its rules written out (no zone database):
// +1, and +2 from the last Sunday of March to the last Sunday of October.
class CentralEurope {
    pwgtest::ScopedTimeZone m_zone{"CET-1CEST,M3.5.0,M10.5.0/3"};
};

constexpr double kHour = 3600000;
// 2021-03-28 01:00 UTC, when summer time began.
constexpr double kSpringChange = 1616893200000.0;

std::u16string textOf(EncodedString& s) {
    if (s.length() == 0)
        return std::u16string();
    s.toUtf16();
    return std::u16string(reinterpret_cast<const char16_t*>(s.data()), s.length() / 2);
}

TEST(ScriptClock, LocalTimeFollowsTheRuleOfItsDate) {
    CentralEurope zone;
    struct Case {
        double utc;
        double local;
    } cases[] = {
        {0, kHour},
        {kSpringChange - 1, kSpringChange - 1 + kHour},
        {kSpringChange, kSpringChange + 2 * kHour},
        {1626350400000.0, 1626350400000.0 + 2 * kHour}, // 15 July 2021
        {-86400000.0 * 365, -86400000.0 * 365 + kHour}, // 1969
    };
    for (const Case& c : cases) {
        EXPECT_EQ(convertScriptTime(true, c.utc), c.local) << c.utc;
        EXPECT_EQ(convertScriptTime(false, c.local), c.utc) << c.utc;
    }
    // Milliseconds survive; no value outside the script range is converted.
    EXPECT_EQ(convertScriptTime(true, 1234.0), 1234.0 + kHour);
    for (double v : {std::nan(""), HUGE_VAL, -HUGE_VAL, 8.64e15 + 1, -8.64e15 - 1, 1e300}) {
        EXPECT_TRUE(std::isnan(convertScriptTime(true, v))) << v;
        EXPECT_TRUE(std::isnan(convertScriptTime(false, v))) << v;
    }
    // Script times past the FILETIME scale (years beyond 30000 either way)
    // have no zone rule: they stay as they are.
    for (double v : {9.2e14, 8.64e15, -9.34e14, -8.64e15, 2610493582830000.5}) {
        EXPECT_EQ(convertScriptTime(true, v), std::trunc(v)) << v;
        EXPECT_EQ(convertScriptTime(false, v), std::trunc(v)) << v;
    }
}

// Without the zone-rule calls (no Kernel32 module in the system folder) a
// conversion applies the zone's offset now, whatever the date. The lookup
// is made once a process, so this runs in a process of its own, which is
// started with the built modules on its library path: a copy found there is
// not the system's.
TEST(ScriptClockDeathTest, WithoutTheZoneRulesTheOffsetOfNowApplies) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    pwgtest::ScopedVariable path("LD_LIBRARY_PATH", PWG_BINARY_DIR "/lib");
    EXPECT_EXIT(
        {
            setenv("PWG_SYSTEM_DIR", "/nonexistent", 1);
            CentralEurope zone;
            const time_t now = time(nullptr);
            tm local{};
            localtime_r(&now, &local);
            const double offset = static_cast<double>(local.tm_gmtoff) * 1000;
            // A date whose rule is not the one of now, so that its own rule
            // would show: 15 July 2021 in winter, 15 January 2021 in summer.
            const double date = offset == 2 * kHour ? 1610712000000.0 : 1626350400000.0;
            const bool ok = convertScriptTime(true, date) == date + offset &&
                            convertScriptTime(false, date) == date - offset;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(ScriptClock, MinutesFollowTheClock) {
    const double before = currentTimeValue();
    const uint32_t minutes = currentUnixMinutes();
    const double after = currentTimeValue();
    const auto low = static_cast<uint32_t>(static_cast<int64_t>(before / 1000)) / 60;
    const auto high = static_cast<uint32_t>(static_cast<int64_t>(after / 1000)) / 60;
    EXPECT_GE(minutes, low);
    EXPECT_LE(minutes, high);
}

TEST(ScriptClock, DateAndTimeTextsInTheDefaultLocale) {
    PwgSetSystemDefaultLocaleName(u"en-US");
    EncodedString out(u"old");
    ASSERT_TRUE(formatDateTime(out, true, false, false, 2026, 11, 16, 3, 9, 5, 3, 0));
    EXPECT_EQ(textOf(out), u" UTC");
    EXPECT_EQ(out.codePage(), 65002);
    ASSERT_TRUE(formatDateTime(out, false, true, false, 2026, 11, 16, 3, 9, 5, 3, 0));
    EXPECT_EQ(textOf(out), u"Wednesday, December 16, 2026");
    ASSERT_TRUE(formatDateTime(out, true, true, true, 2026, 11, 16, 3, 21, 5, 3, 0));
    std::u16string both = textOf(out);
    for (char16_t& c : both)
        if (c == 0x202F)
            c = u' ';
    EXPECT_EQ(both, u"Wednesday, December 16, 2026 9:05:03 PM UTC");
    // A date the system cannot write is left out; the time still comes.
    ASSERT_TRUE(formatDateTime(out, false, true, true, 2026, 1, 30, 0, 10, 0, 0, 0));
    EXPECT_EQ(textOf(out).substr(0, 5), u"10:00");
    PwgSetSystemDefaultLocaleName(nullptr);
}

} // namespace
