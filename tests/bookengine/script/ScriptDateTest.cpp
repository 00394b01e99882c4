/*
 * Runs short scripts that use Date and compares the text each one yields with a fixed expectation,
 * then checks the calendar arithmetic directly from C++. The script tables go through one helper,
 * which gives each row its own Scripts object. Local results depend on the time zone, so both
 * table tests set a zone first, one plain UTC and one with daylight saving. The last test needs no
 * zone, because it splits a time into fields and rebuilds the day number from them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "bookengine/script/ScriptDate.h"
#include "tests/bookengine/script/ScriptTextRuns.h"
#include "tests/support/ScopedTimeZone.h"

using scripttest::Scripts;

namespace {

// One table row: a script and the exact text that running it must give.
struct Case {
    const char* script;
    // A script that fails is expected as text too, in the form "<status 11>", so failures and
    // values share one table.
    const char* expected;
};

// A mismatch is reported with the script's own text and the loop goes on, so one run shows all the
// rows that differ.
void runCases(const Case* cases, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        // Made anew for each row, because many rows assign a global d without declaring it, and a
        // shared object would carry that value into the next row.
        Scripts s;
        EXPECT_EQ(s.run(cases[i].script), cases[i].expected) << cases[i].script;
    }
}

TEST(ScriptDate, ScriptsInUtc) {
    // The zone must be set before the scripts run and stay in scope until runCases returns, since
    // toString and the getters without UTC in their names depend on it.
    pwgtest::ScopedTimeZone zone("UTC");
    // Years 0 to 99 count from 1900, so 99 gives 1999 and a setter's 5 gives 1905, while 100 and
    // -1 stand as they are. The time limit is exclusive: 8.64e15 is NaN but one millisecond less
    // is a date in 275760. Months outside 0 to 11 carry into the year, so month 13 of 2000 is
    // February 2001. setHours(5, 6, 7, 8) gives 18000000 + 360000 + 7000 + 8 = 18367008.
    const Case cases[] = {
        {"new Date(0).toUTCString()", "Thu, 1 Jan 1970 00:00:00 UTC"},
        {"new Date(0).toString()", "Thu Jan 1 00:00:00 UTC+0000 1970"},
        {"new Date(2000, 0, 1, 12, 30).toDateString()", "Sat Jan 1 2000"},
        {"new Date(2000, 0, 1, 12, 30).toTimeString()", "12:30:00 UTC+0000"},
        {"new Date(NaN).toString() + new Date(NaN).getFullYear()", "NaNNaN"},
        {"new Date(NaN).toLocaleString()", "NaN"},
        {"new Date(0).toLocaleDateString().length > 0", "true"},
        {"new Date(0).getDay()", "4"},
        {"new Date(2020, 0, 31).getDate()", "31"},
        {"new Date(99, 0).getFullYear()", "1999"},
        {"new Date(100, 0).getFullYear()", "100"},
        {"Date.UTC(1970, 0)", "0"},
        {"new Date(8.64e15).getTime()", "NaN"},
        {"new Date(8.64e15 - 1).getUTCFullYear()", "275760"},
        {"new Date(-1).getUTCFullYear()", "1969"},
        {"new Date(-1).getUTCMilliseconds()", "999"},
        {"new Date(1.5).getTime()", "1"},
        {"new Date(Date.UTC(2000, 1, 29)).getUTCDate()", "29"},
        {"new Date(Date.UTC(1900, 1, 29)).getUTCMonth()", "2"},
        {"new Date(Date.UTC(-1, 0, 1)).getUTCFullYear()", "-1"},
        {"d = new Date(Date.UTC(2000, -1, 1)); d.getUTCFullYear() * 100 + d.getUTCMonth()",
         "199911"},
        {"d = new Date(Date.UTC(2000, 13, 1)); d.getUTCFullYear() * 100 + d.getUTCMonth()",
         "200101"},
        {"d = new Date(2001, 4, 20); d.setDate(15); d.getFullYear() + \"-\" + d.getMonth() + "
         "\"-\" + d.getDate()",
         "2001-4-15"},
        {"d = new Date(2001, 4, 20); d.setMonth(1); d.getFullYear() + \"-\" + d.getMonth() + "
         "\"-\" + d.getDate()",
         "2001-1-20"},
        {"d = new Date(0); d.setHours(5, 6, 7, 8); d.getTime()", "18367008"},
        {"d = new Date(0); d.setUTCFullYear(5); d.getUTCFullYear()", "1905"},
        {"d = new Date(NaN); d.setFullYear(2001); d.getFullYear()", "2001"},
        {"d = new Date(NaN); d.setHours(1); d.getTime()", "NaN"},
        {"d = new Date(0); d.setTime(86400000.7); d.getUTCDate()", "2"},
        {"typeof new Date(0).setDate(3)", "undefined"},
        {"new Date(5) - 0", "5"},
        {"typeof Date() + typeof new Date()", "stringobject"},
        {"new Date().getTime() > 1.6e12", "true"},
        {"new Date(0).valueOf() + new Date(7).UTC()", "7"},
        // The numeric form, with AM and PM.
        {"new Date(\"01/02/2000\").getMonth()", "0"},
        {"new Date(\"25/12/2000\").getMonth()", "11"},
        {"new Date(\"1/2/2000\")", "<status 11>"},
        {"new Date(\"13/13/2000\")", "<status 11>"},
        {"new Date(\"01/02/2000 11:30 PM\").getUTCHours()", "23"},
        {"new Date(\"01/02/2000 1:05 PM\").getUTCHours()", "13"},
        {"new Date(\"01/02/2000 12:15 PM\").getUTCHours()", "12"},
        {"new Date(\"01/02/2000 12:15 AM\").getUTCHours()", "0"},
        {"new Date(\"01/02/2000 10:11:12\").getTime() - Date.UTC(2000, 0, 2)", "36672000"},
        {"new Date(\"01/02/2000 25:00\").getTime() == Date.UTC(2000, 0, 2)", "true"},
        // The written forms.
        {"new Date(\"Sun Jan 5 10:20:30 UTC+0100 2025\").getTime() == "
         "new Date(\"Sun, 5 Jan 2025 09:20:30 UTC\").getTime()",
         "true"},
        {"Date.parse(\"Thu, 1 Jan 1970 00:00:01 UTC\")", "1000"},
        {"Date.parse(\"Jan 1 00:00:00 UTC-0130 1970\")", "5400000"},
        {"Date.parse(\"Jan 1 00:00:00 UTC+0160 1970\")", "<status 11>"},
        {"d = new Date(1234567890123); Date.parse(d.toUTCString())", "1234567890000"},
        {"d = new Date(-62198755200000); Date.parse(d.toString()) == d.getTime()", "true"},
        {"new Date(\"x\").getTime()", "<status 11>"},
        {"new Date(\"\")", "<status 11>"},
        // Argument counts and members by kind.
        {"new Date(0).setDate()", "<status 13>"},
        {"new Date(0).setDate(1, 2)", "<status 13>"},
        {"new Date(0).setHours(1, 2, 3, 4, 5)", "<status 13>"},
        {"new Date(0).getDay(1)", "<status 13>"},
        {"Date.UTC(1)", "<status 13>"},
        {"new Date(1, 2, 3, 4, 5, 6, 7, 8)", "<status 13>"},
        {"new Date(0).parse(\"x\")", "<status 9>"},
        {"Date.getTime()", "<status 4>"},
        // Components arrive as 32-bit integers and the arithmetic cannot
        // overflow: far dates are invalid.
        {"d = new Date(0); d.setFullYear(1e300); d.getFullYear()", "1900"},
        {"d = new Date(0); d.setMonth(0/0); d.getMonth()", "0"},
        {"Date.UTC(2147483647, 0)", "NaN"},
        {"Date.UTC(-2147483648, 2147483647, 2147483647, 2147483647, 2147483647)", "NaN"},
        {"d = new Date(0); d.setUTCDate(2147483647); d.getTime()", "NaN"},
    };
    // In the numeric rows the month comes first unless that number is above 12: "01/02/2000" is 2
    // January, "25/12/2000" is 25 December, and "13/13/2000" fails. An hour of 25 leaves the date
    // at midnight and does not fail. A written offset is subtracted, so midnight at UTC-0130 is 90
    // minutes past midnight UTC, or 5400000.
    runCases(cases, sizeof cases / sizeof cases[0]);
}

TEST(ScriptDate, ScriptsInAZoneWithDaylightSaving) {
    // A POSIX rule: one hour ahead of UTC in winter and two in summer, from the last Sunday of
    // March to the last Sunday of October.
    pwgtest::ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    // Offsets are positive east of UTC, hence 60 in January and 120 in July. Several rows cross
    // midnight on purpose: local midnight on 1 January 2025 is 23:00 UTC the day before, so
    // getUTCDate gives 31.
    const Case cases[] = {
        {"new Date(Date.UTC(2025, 0, 5, 9, 20, 30)).toString()",
         "Sun Jan 5 10:20:30 UTC+0100 2025"},
        {"new Date(Date.UTC(2025, 6, 1, 9)).toString()", "Tue Jul 1 11:00:00 UTC+0200 2025"},
        {"new Date(Date.UTC(2025, 0, 5)).getTimeZoneOffset()", "60"},
        {"new Date(Date.UTC(2025, 6, 1)).getTimeZoneOffset()", "120"},
        {"new Date(2025, 6, 1, 12).getUTCHours()", "10"},
        {"new Date(2025, 0, 1, 0).getUTCDate()", "31"},
        {"d = new Date(2025, 6, 1, 12); d.getHours() + \",\" + d.getUTCHours()", "12,10"},
        {"d = new Date(Date.UTC(2025, 0, 31, 23, 30)); d.getDate() + \",\" + d.getUTCDate()",
         "1,31"},
        {"d = new Date(2025, 6, 1, 12); Date.parse(d.toString()) == d.getTime()", "true"},
        {"new Date(\"Sun Jan 5 10:20:30 UTC+0100 2025\").getTime() == "
         "Date.UTC(2025, 0, 5, 9, 20, 30)",
         "true"},
        {"d = new Date(2025, 0, 5, 12); d.setUTCHours(23); d.getDate()", "6"},
    };
    runCases(cases, sizeof cases / sizeof cases[0]);
}

// The assertions are fatal, so the first bad day ends the test and does not repeat its message for
// nearly 300,000 days.
TEST(ScriptDate, DayNumbersAndFieldsAgreeAcrossTheCalendar) {
    // From before the year 1 to beyond 9999, every 13th day.
    for (double day = -800000; day <= 3000000; day += 13) {
        ScriptDateFields f;
        // 3723004 is 1 hour, 2 minutes, 3 seconds and 4 milliseconds. It must come back unchanged
        // for days before 1970 as well, where the whole time is negative.
        ASSERT_TRUE(splitScriptTime(day * 86400000.0 + 3723004, f));
        ASSERT_EQ(scriptDayNumber(f.year, f.month, f.date), day)
            << f.year << "-" << f.month << "-" << f.date;
        // There is no year 0: the year before 1 is -1.
        ASSERT_NE(f.year, 0);
        ASSERT_GE(f.date, 1);
        ASSERT_LE(f.date, 31);
        ASSERT_EQ(f.hours * 3600000 + f.minutes * 60000 + f.seconds * 1000 + f.milliseconds,
                  3723004);
    }
    EXPECT_TRUE(std::isnan(scriptDayNumber(300000, 0, 1)));
    EXPECT_TRUE(std::isnan(timeClip(-8.64e15)));
    // Fractions round down, not toward zero, so -1.5 becomes -2.
    EXPECT_EQ(timeClip(-1.5), -2);
}

} // namespace
