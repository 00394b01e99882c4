/*
 * Tests the Windows time calls against literal values: calendar fields to file times and back, UTC
 * to local time under a pinned zone, and dates and times written as text. A file time counts
 * 100-nanosecond ticks from the start of 1601, which ticks() joins into one number, while fields()
 * and text() build and print the calendar form. The default locale is process-wide state, so the
 * test that sets it clears it again at its end.
 */
#include <gtest/gtest.h>

#include "platform/base/Module.h"
#include "platform/locale/Locale.h"
#include "platform/module/SystemModules.h"
#include "platform/time/WinTime.h"
#include "tests/support/ScopedTimeZone.h"

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// Central European time with its rules written out, so that no zone
// database is needed: +1, and +2 from the last Sunday of March 01:00 UTC to
// the last Sunday of October 01:00 UTC.
constexpr const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";

using PinnedZone = pwgtest::ScopedTimeZone;

// wDayOfWeek stays 0, which would mean Sunday. The conversion to a file time ignores it, and the
// way back fills in the real day.
SYSTEMTIME fields(WORD y, WORD mo, WORD d, WORD h, WORD mi, WORD s = 0, WORD ms = 0) {
    SYSTEMTIME t{};
    t.wYear = y;
    t.wMonth = mo;
    t.wDay = d;
    t.wHour = h;
    t.wMinute = mi;
    t.wSecond = s;
    t.wMilliseconds = ms;
    return t;
}

// The cast has to come before the shift, since shifting a 32-bit value by 32 is undefined.
uint64_t ticks(const FILETIME& t) {
    return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

// Includes the day of week, so one string comparison covers every field of the structure.
std::string text(const SYSTEMTIME& t) {
    char out[64];
    std::snprintf(out, sizeof out, "%04u-%02u-%02u %02u:%02u:%02u.%03u dow %u", t.wYear, t.wMonth,
                  t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds, t.wDayOfWeek);
    return out;
}

TEST(WinTime, FileTimesAndFieldsConvertBothWays) {
    // The ticks are written out so that two conversions with matching errors cannot hide each
    // other. In the third row the last seven digits, 9990000, are the 999 milliseconds at 10000
    // ticks each.
    struct Case {
        SYSTEMTIME fields;
        uint64_t ticks;
        const char* text;
    } cases[] = {
        {fields(1601, 1, 1, 0, 0), 0, "1601-01-01 00:00:00.000 dow 1"},
        {fields(1970, 1, 1, 0, 0), 116444736000000000ull, "1970-01-01 00:00:00.000 dow 4"},
        {fields(2000, 2, 29, 23, 59, 59, 999), 125963423999990000ull,
         "2000-02-29 23:59:59.999 dow 2"},
        {fields(2026, 12, 16, 9, 5, 3, 250), 134418855032500000ull,
         "2026-12-16 09:05:03.250 dow 3"},
    };
    for (const Case& c : cases) {
        FILETIME t{};
        ASSERT_TRUE(SystemTimeToFileTime(&c.fields, &t)) << c.text;
        EXPECT_EQ(ticks(t), c.ticks) << c.text;
        SYSTEMTIME back{};
        ASSERT_TRUE(FileTimeToSystemTime(&t, &back));
        EXPECT_EQ(text(back), c.text);
    }
    // In turn: a year before the count begins, 29 February in a common year, month 13, hour 24 and
    // millisecond 1000.
    const SYSTEMTIME bad[] = {fields(1600, 12, 31, 0, 0), fields(2001, 2, 29, 0, 0),
                              fields(2000, 13, 1, 0, 0), fields(2000, 1, 1, 24, 0),
                              fields(2000, 1, 1, 0, 0, 0, 1000)};
    for (const SYSTEMTIME& b : bad) {
        FILETIME t{};
        EXPECT_FALSE(SystemTimeToFileTime(&b, &t)) << text(b);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    // The low half comes first in FILETIME, so this sets the top bit of the 64-bit count, which is
    // negative when read as signed.
    FILETIME negative{0, 0x80000000u};
    SYSTEMTIME out{};
    EXPECT_FALSE(FileTimeToSystemTime(&negative, &out));

    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    const uint64_t unixNow = static_cast<uint64_t>(time(nullptr));
    // Subtracting the ticks of 1970 and dividing by ten million gives Unix seconds. The two clocks
    // are read one after the other, hence the tolerance of 2.
    EXPECT_NEAR(static_cast<double>((ticks(now) - 116444736000000000ull) / 10000000),
                static_cast<double>(unixNow), 2.0);
}

TEST(WinTime, ZoneRulesApplyTheRuleOfTheDate) {
    PinnedZone zone(kCentralEurope);
    HMODULE kernel = LoadLibraryW(u"Kernel32.dll");
    ASSERT_NE(kernel, nullptr);
    auto toLocal = reinterpret_cast<PFN_SystemTimeToTzSpecificLocalTime>(
        GetProcAddress(kernel, "SystemTimeToTzSpecificLocalTime"));
    auto toUtc = reinterpret_cast<PFN_TzSpecificLocalTimeToSystemTime>(
        GetProcAddress(kernel, "TzSpecificLocalTimeToSystemTime"));
    ASSERT_NE(toLocal, nullptr);
    ASSERT_NE(toUtc, nullptr);
    // Noon UTC becomes 13:00 in January and 14:00 in July. One second separates 01:59:59 from
    // 03:00:00 at the March change, as local hour 2 is skipped. No row falls in the October hour
    // that occurs twice, where the way back would be ambiguous.
    struct Case {
        SYSTEMTIME utc;
        const char* local;
    } cases[] = {
        {fields(2021, 1, 15, 12, 0), "2021-01-15 13:00:00.000 dow 5"},
        {fields(2021, 7, 15, 12, 0, 0, 5), "2021-07-15 14:00:00.005 dow 4"},
        // Around the change of 28 March 2021, 01:00 UTC.
        {fields(2021, 3, 28, 0, 59, 59), "2021-03-28 01:59:59.000 dow 0"},
        {fields(2021, 3, 28, 1, 0, 0), "2021-03-28 03:00:00.000 dow 0"},
        {fields(1999, 12, 31, 23, 30), "2000-01-01 00:30:00.000 dow 6"},
    };
    for (const Case& c : cases) {
        SYSTEMTIME local{};
        ASSERT_TRUE(toLocal(nullptr, &c.utc, &local)) << c.local;
        EXPECT_EQ(text(local), c.local);
        SYSTEMTIME utc{};
        ASSERT_TRUE(toUtc(nullptr, &local, &utc)) << c.local;
        SYSTEMTIME expected = c.utc;
        FILETIME t{};
        SystemTimeToFileTime(&expected, &t);
        FileTimeToSystemTime(&t, &expected); // with its day of week
        EXPECT_EQ(text(utc), text(expected));
    }
    // Only the current zone is known.
    const TIME_ZONE_INFORMATION* other = reinterpret_cast<const TIME_ZONE_INFORMATION*>(&zone);
    SYSTEMTIME out{};
    const SYSTEMTIME in = fields(2021, 1, 1, 0, 0);
    EXPECT_FALSE(toLocal(other, &in, &out));
    FreeLibrary(kernel);

    // The file-time pair applies the offset of now to any date.
    const time_t now = time(nullptr);
    // tm_gmtoff holds seconds east of UTC. At +1 hour, 3600 seconds make 36000000000 ticks, so
    // when the test runs in winter, noon in July moves by one hour only, unlike with toLocal
    // above.
    tm local{};
    localtime_r(&now, &local);
    FILETIME summer{};
    const SYSTEMTIME july = fields(2021, 7, 15, 12, 0);
    SystemTimeToFileTime(&july, &summer);
    FILETIME shifted{};
    ASSERT_TRUE(FileTimeToLocalFileTime(&summer, &shifted));
    // The unsigned difference is cast to signed so that an offset west of UTC compares as a
    // negative number.
    EXPECT_EQ(static_cast<int64_t>(ticks(shifted) - ticks(summer)),
              static_cast<int64_t>(local.tm_gmtoff) * 10000000);
    FILETIME back{};
    ASSERT_TRUE(LocalFileTimeToFileTime(&shifted, &back));
    EXPECT_EQ(ticks(back), ticks(summer));
}

TEST(WinTime, DatesAndTimesAreWrittenInTheDefaultLocale) {
    PwgSetSystemDefaultLocaleName(u"en-US");
    const SYSTEMTIME t = fields(2026, 12, 16, 21, 5, 3);
    char16_t out[128];
    // The returned length counts the terminating null: 28 characters of text give n = 29, hence
    // the n - 1 below.
    const int n = GetDateFormatW(LOCALE_USER_DEFAULT, DATE_LONGDATE, &t, nullptr, out, 128);
    ASSERT_GT(n, 1);
    EXPECT_EQ(std::u16string(out, static_cast<size_t>(n - 1)), u"Wednesday, December 16, 2026");
    // With a size of 0 nothing is written and the call reports the length needed, the same n as
    // before.
    EXPECT_EQ(GetDateFormatW(LOCALE_USER_DEFAULT, DATE_LONGDATE, &t, nullptr, nullptr, 0), n);
    EXPECT_EQ(GetDateFormatW(LOCALE_USER_DEFAULT, DATE_LONGDATE, &t, nullptr, out, 5), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    const int m = GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &t, nullptr, out, 128);
    ASSERT_GT(m, 1);
    std::u16string time(out, static_cast<size_t>(m - 1));
    for (char16_t& c : time)
        if (c == 0x202F || c == 0xA0)
            c = u' '; // the locale data's narrow blank before the day period
    EXPECT_EQ(time, u"9:05:03 PM");
    // A picture string such as yyyy is refused with 0; the format has to come from the flags.
    EXPECT_EQ(GetDateFormatW(LOCALE_USER_DEFAULT, DATE_LONGDATE, &t, u"yyyy", out, 128), 0);
    const SYSTEMTIME bad = fields(2026, 2, 30, 0, 0);
    EXPECT_EQ(GetDateFormatW(LOCALE_USER_DEFAULT, DATE_LONGDATE, &bad, nullptr, out, 128), 0);
    PwgSetSystemDefaultLocaleName(u"de-DE");
    ASSERT_GT(GetDateFormatW(LOCALE_USER_DEFAULT, DATE_LONGDATE, &t, nullptr, out, 128), 1);
    EXPECT_EQ(std::u16string(out), u"Mittwoch, 16. Dezember 2026");
    // Drops the name set above, so that later tests in this process do not run under German.
    PwgSetSystemDefaultLocaleName(nullptr);
}

} // namespace
