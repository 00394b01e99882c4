/*
 * Turns calendar fields, date texts and script arguments into one number, milliseconds since 1970
 * in UTC, and back. scriptDayNumber builds a day from year, month and date, and splitScriptTime
 * takes a time apart again by the same leap rule. ScriptDate keeps the number in m_time:
 * findMember binds a member number to a reference, and callMember later acts on it, splitting
 * m_time for a getter, rebuilding it for a setter or handing it to writeScriptDate for text. Local
 * variants go through convertScriptTime, UTC ones skip it. An object flagged m_isConstructor
 * serves as Date itself, with parse, UTC and the making of new dates.
 */
#include "bookengine/script/ScriptDate.h"

#include "bookengine/base/EncodedString.h"
#include "bookengine/base/ScriptClock.h"
#include "bookengine/script/ScriptNumbers.h"
#include "bookengine/script/ScriptRunSupport.h"
#include "bookengine/script/ScriptValue.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <new>
#include <string>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kMsPerDay = 86400000.0;
constexpr double kMsPerHour = 3600000.0;
constexpr double kMsPerMinute = 60000.0;
constexpr double kMsPerSecond = 1000.0;
// Day sums at or beyond this magnitude are no date.
constexpr double kDayLimit = 104249840.0;

// Member names arrive as these numbers, so they must agree with what names are looked up to. The
// code counts through the gaps: 207 to 214 are year, month, date, hours, minutes, seconds,
// milliseconds and weekday, 215 to 222 the same in UTC, and the setters 227 to 233 and 234 to 240
// follow that order without the weekday. Subtracting the start of a run gives the field's index,
// so 211 is the local minutes, index 4.
enum : uint32_t {
    kToString = 186,
    kToUTCString = 199,
    kToDateString,
    kToLocaleString,
    kToLocaleDateString,
    kToTimeString,
    kToLocaleTimeString,
    kGetTime = 206,
    kGetFullYear,
    kGetDay = 214,
    kGetUTCFullYear,
    kGetUTCDay = 222,
    kGetTimeZoneOffset,
    kSetTime = 226,
    kSetFullYear,
    kSetMilliseconds = 233,
    kSetUTCFullYear,
    kSetUTCMilliseconds = 240,
    kParse = 242,
    kUTC,
    kValueOf,
};

// Counts for a common year; in a leap year the users add 1 themselves from March on.
const int kDaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
// These names serve both writing and reading. Their index is the weekday or month number, and the
// reader matches them letter by letter, case included.
const char* const kWeekdays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The year in the calendar's own count, where the year before 1 is 0.
double astronomicalYear(double year) {
    // Turns -1 into 0 and -4 into -3, so that the leap rule and the day sums run evenly across the
    // start of year 1. A 0 passes through and so means the same year as -1.
    return year < 0 ? year + 1 : year;
}

// Expects the count of astronomicalYear. fmod gives 0 for negative multiples too, so 0 and -4 are
// leap years here.
bool isLeapYear(double y) {
    return (std::fmod(y, 4) == 0 && std::fmod(y, 100) != 0) || std::fmod(y, 400) == 0;
}

// The day number of 1 January. The floors count the leap days since 1970: 1973 gives 365 * 3 + 1 =
// 1096, the 1 being 29 February 1972. A leap day counts only once its year is over, hence offsets
// such as 1969 rather than 1968.
double dayFromYear(double y) {
    return 365 * (y - 1970) + std::floor((y - 1969) / 4) - std::floor((y - 1901) / 100) +
           std::floor((y - 1601) / 400);
}

// The argument i of count (the first deepest).
const ScriptValue& argument(ScriptValueStack& stack, uint32_t count, uint32_t i) {
    // Needs i < count, or the unsigned subtraction wraps. With three arguments, argument 0 lies 2
    // below the top.
    return stack.valueFromTop(count - 1 - i);
}

// The local time of a UTC time value; the offset in minutes (local - UTC)
// through offset when asked.
double localTime(double t, double* offset = nullptr) {
    const double local = convertScriptTime(true, t);
    // Whole minutes are what the +HHMM of a written date can hold.
    if (offset)
        *offset = std::round((local - t) / kMsPerMinute);
    return local;
}

// Fields as doubles: year, month, date, hours, minutes, seconds, ms.
void fieldsToArray(const ScriptDateFields& f, double out[7]) {
    out[0] = f.year;
    out[1] = f.month;
    out[2] = f.date;
    out[3] = f.hours;
    out[4] = f.minutes;
    out[5] = f.seconds;
    out[6] = f.milliseconds;
}

// The time value of fields (local or UTC), clipped.
double makeTime(const double f[7], bool local) {
    const double day = scriptDayNumber(f[0], f[1], f[2]);
    if (std::isnan(day))
        return kNaN;
    // Fields past their usual range simply add up: 25 hours come out as 1 hour on the next day.
    double t =
        day * kMsPerDay + f[3] * kMsPerHour + f[4] * kMsPerMinute + f[5] * kMsPerSecond + f[6];
    // The conversion comes before the clip because the limit in timeClip applies to the UTC value
    // that is stored.
    if (local)
        t = convertScriptTime(false, t);
    return timeClip(t);
}

// Reads the arguments as 32-bit integers into values.
ScriptStatus integerArguments(ScriptValueStack& stack, uint32_t count, double* values) {
    // values must have room for count numbers, so the callers check count first. Entries beyond
    // count keep the caller's defaults. On a failed conversion the earlier entries are already
    // overwritten, so the caller must drop the array.
    ScriptValueStore& store = *stack.store();
    for (uint32_t i = 0; i < count; ++i) {
        double x = 0;
        const ScriptStatus status = store.toNumber(argument(stack, count, i), x);
        if (status != kScriptOk)
            return status;
        values[i] = toInt32(x);
    }
    return kScriptOk;
}

// The number is built in a local value and moved into result only when that worked, so a failure
// leaves result as it was. setText does the same.
ScriptStatus setNumber(ScriptValueStore& store, ScriptValue& result, double x) {
    ScriptValue made;
    const ScriptStatus status = store.newNumberValue(made, x);
    if (status == kScriptOk)
        store.moveValue(result, made);
    return status;
}

ScriptStatus setText(ScriptValueStore& store, ScriptValue& result, const WideString& text) {
    ScriptValue made;
    const ScriptStatus status = store.newStringValue(made, text);
    if (status == kScriptOk)
        store.moveValue(result, made);
    return status;
}

// The width is a minimum: 5 gives "05", longer numbers keep their digits, and 16 characters hold
// an int32_t with its sign.
std::string twoDigits(int32_t n) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02d", n);
    return buffer;
}

// ---------------------------------------------------------------------------
// Reading date texts

class DateReader {
public:
    // A cursor over text it does not own, so p and end must stay valid while it is used. take and
    // takeWord leave the position alone when they fail, but a failed number may have consumed
    // digits; after that the parsers give up or ignore the rest.
    DateReader(const char16_t* p, const char16_t* end) : m_p(p), m_end(end) {}

    void skipBlanks() {
        while (m_p < m_end && (*m_p == u' ' || *m_p == u'\t'))
            ++m_p;
    }
    bool atEnd() {
        skipBlanks();
        return m_p == m_end;
    }
    bool take(char16_t c) {
        if (m_p < m_end && *m_p == c) {
            ++m_p;
            return true;
        }
        return false;
    }
    // Moves on only when the whole word matches, which lets callers try one word after another. It
    // does not look past the word: from "January" it takes "Jan", and the number that has to
    // follow then fails at "uary".
    bool takeWord(const char* word) {
        const char16_t* p = m_p;
        for (; *word; ++word, ++p)
            if (p == m_end || *p != static_cast<char16_t>(*word))
                return false;
        m_p = p;
        return true;
    }
    // One of n names, its index; -1 when none is next.
    int takeName(const char* const* names, int n) {
        skipBlanks();
        for (int i = 0; i < n; ++i)
            if (takeWord(names[i]))
                return i;
        return -1;
    }
    // An unsigned decimal number of 1 to 9 digits (exactly digits when given).
    bool number(double& value, int digits = 0) {
        // Nine digits keep the value exact in a double. A tenth makes the whole number fail
        // instead of being left for the next step. With digits at 4, "100" fails and "0100" gives
        // 100.
        int n = 0;
        double v = 0;
        while (m_p < m_end && *m_p >= u'0' && *m_p <= u'9' && n < 9) {
            v = v * 10 + (*m_p - u'0');
            ++m_p;
            ++n;
        }
        if (n == 0 || (digits && n != digits) || (m_p < m_end && *m_p >= u'0' && *m_p <= u'9'))
            return false;
        value = v;
        return true;
    }
    bool signedNumber(double& value) {
        skipBlanks();
        // Years before 1 are written with a minus, and this reads them back. No blank may stand
        // between the sign and the digits.
        const bool negative = take(u'-');
        if (!number(value))
            return false;
        if (negative)
            value = -value;
        return true;
    }
    // HH ":" MM ":" SS as milliseconds of the day.
    bool timeOfDay(double& ms) {
        double h = 0, m = 0, s = 0;
        skipBlanks();
        if (!number(h) || !take(u':') || !number(m) || !take(u':') || !number(s))
            return false;
        ms = h * kMsPerHour + m * kMsPerMinute + s * kMsPerSecond;
        return true;
    }

private:
    const char16_t* m_p;
    const char16_t* m_end;
};

// The written forms of styles 0 and 1.
bool parseWrittenDate(const char16_t* p, const char16_t* end, double& time) {
    DateReader in(p, end);
    bool utcOrder = false;
    // The weekday may be missing and is not compared with the date. The comma after it tells the
    // two orders apart: with it date, month and year come before the time, without it the month
    // comes first and the year last.
    if (in.takeName(kWeekdays, 7) >= 0) {
        in.skipBlanks();
        utcOrder = in.take(u',');
    }
    double year = 0, month = 0, date = 0, ms = 0, offset = 0;
    if (utcOrder) {
        in.skipBlanks();
        if (!in.number(date))
            return false;
        const int m = in.takeName(kMonths, 12);
        if (m < 0 || !in.signedNumber(year))
            return false;
        month = m;
    } else {
        const int m = in.takeName(kMonths, 12);
        in.skipBlanks();
        if (m < 0 || !in.number(date))
            return false;
        month = m;
    }
    if (!in.timeOfDay(ms))
        return false;
    in.skipBlanks();
    // Time and UTC are required in both orders, so the date or time part that writeScriptDate can
    // make alone is not accepted here.
    if (!in.takeWord("UTC"))
        return false;
    if (!utcOrder) {
        in.skipBlanks();
        const bool east = in.take(u'+');
        if (east || in.take(u'-')) {
            double hhmm = 0;
            if (!in.number(hhmm, 4) || std::fmod(hhmm, 100) > 59)
                return false;
            // The digits are read as one number: 0530 is 530, giving 5 * 60 + 30 = 330 minutes.
            // East is positive, so subtracting the offset turns the local time into UTC.
            offset = (std::floor(hhmm / 100) * 60 + std::fmod(hhmm, 100)) * (east ? 1 : -1);
        }
        if (!in.signedNumber(year))
            return false;
    }
    if (!in.atEnd())
        return false;
    const double day = scriptDayNumber(year, month, date);
    if (std::isnan(day))
        return false;
    // For "Sun Jan 5 10:20:30 UTC+0100 2025" the day is 20093 and the offset 60, so the result is
    // 09:20:30 UTC, 1736068830000. The texts carry no milliseconds, so a date written and read
    // back loses them.
    time = timeClip(day * kMsPerDay + ms - offset * kMsPerMinute);
    return !std::isnan(time);
}

// M/D/Y [H:MM[:SS] [AM|PM]], UTC.
bool parseNumericDate(const char16_t* p, const char16_t* end, double& time) {
    // "1/5/2025" has 8 characters and fails here, "01/05/2025" has 10 and goes on. parseScriptDate
    // strips outer blanks first, so they do not count.
    if (end - p < 10)
        return false;
    DateReader in(p, end);
    double a = 0, b = 0, year = 0;
    if (!in.number(a) || !in.take(u'/') || !in.number(b) || !in.take(u'/') || !in.number(year))
        return false;
    // The month comes first unless the first number can only be a day: 25/12/2024 is 25 December,
    // while 05/06/2024 is 6 May.
    double month = a, day = b;
    if (a >= 13 && a <= 31 && b <= 12) {
        month = b;
        day = a;
    }
    if (month < 1 || month > 12 || day < 1 || day > 31 || year <= 0)
        return false;
    double h = 0, m = 0, s = 0;
    // A time that is missing, malformed or out of range does not reject the text; the date then
    // counts from midnight. "01/05/2025 25:00" gives 5 January 2025, 00:00 UTC.
    bool timeValid = false;
    in.skipBlanks();
    if (in.number(h) && in.take(u':') && in.number(m)) {
        timeValid = true;
        if (in.take(u':') && !in.number(s))
            timeValid = false;
        in.skipBlanks();
        if (in.takeWord("PM") || in.takeWord("pm")) {
            // 1 to 11 PM move to 13 to 23 and 12 PM stays 12, while 12 AM becomes 0 below.
            if (h >= 1 && h <= 11)
                h += 12;
        } else if (in.takeWord("AM") || in.takeWord("am")) {
            if (h == 12)
                h = 0;
        }
        if (!in.atEnd() || h > 23 || m > 59 || s > 60)
            timeValid = false;
    }
    // The text counts months from 1, scriptDayNumber from 0. A day past the month's end runs on,
    // so 02/31/2025 is 3 March.
    const double dayNumber = scriptDayNumber(year, month - 1, day);
    if (std::isnan(dayNumber))
        return false;
    const double ms = timeValid ? h * kMsPerHour + m * kMsPerMinute + s * kMsPerSecond : 0;
    time = timeClip(dayNumber * kMsPerDay + ms);
    return !std::isnan(time);
}

} // namespace

double timeClip(double x) {
    if (!std::isfinite(x) || std::fabs(x) >= 8.64e15)
        return kNaN;
    // floor also rounds down below zero: -0.5 becomes -1, not 0.
    return std::floor(x);
}

double scriptDayNumber(double year, double month, double date) {
    if (!std::isfinite(year) || !std::isfinite(month) || !std::isfinite(date))
        return kNaN;
    // A month outside 0-11 moves the year, below 0 too (month -1 is
    // December of the year before).
    const double carry = std::floor(month / 12);
    // Brings month into 0 to 11, which the table index below needs: 14 gives a carry of 1 and
    // month 2, March of the next year.
    month -= carry * 12;
    const double y = astronomicalYear(year) + carry;
    if (std::fabs(y) >= kDayLimit)
        return kNaN;
    const int m = static_cast<int>(month);
    // The date is not held to the month's length, so 0 is the last day of the month before. 5
    // January 2025 sums to 20089 + 0 + 5; dates count from 1 and days from 0, so taking off 1
    // gives day 20093.
    const double sum = dayFromYear(y) + kDaysBefore[m] + (m >= 2 && isLeapYear(y) ? 1 : 0) + date;
    // This limit is wider than the 100000000 days at which timeClip stops, so negative hours can
    // still bring a day slightly too far out back into range before the clip decides.
    if (std::fabs(sum) >= kDayLimit)
        return kNaN;
    return sum - 1;
}

bool splitScriptTime(double t, ScriptDateFields& f) {
    if (!std::isfinite(t))
        return false;
    // floor keeps inDay at 0 or more for times before 1970 too: -1 gives day -1 and 86399999 ms,
    // which is 23:59:59.999.
    const double day = std::floor(t / kMsPerDay);
    const double inDay = t - day * kMsPerDay;
    f.milliseconds = static_cast<int32_t>(std::fmod(inDay, 1000));
    f.seconds = static_cast<int32_t>(std::fmod(std::floor(inDay / kMsPerSecond), 60));
    f.minutes = static_cast<int32_t>(std::fmod(std::floor(inDay / kMsPerMinute), 60));
    f.hours = static_cast<int32_t>(std::fmod(std::floor(inDay / kMsPerHour), 24));
    // Day 0 was a Thursday, index 4. fmod keeps the sign of its left side, so earlier days may
    // need the extra 7: day -5 gives -1, then 6, a Saturday.
    double weekday = std::fmod(day + 4, 7);
    if (weekday < 0)
        weekday += 7;
    f.weekday = static_cast<int32_t>(weekday);
    // Days from 0001-01-01 in 400-, 100- and 4-year periods and years; the
    // last day of a century's or a 4-year period's run belongs to the year
    // before.
    const double d = day + 719162;
    // floor keeps the rest from going negative before year 1. Day 20093 gives d = 739255: 5
    // cycles, rest 8770, no century, 6 quads, rest 4, no year, so day 4 of the year 5 * 400 + 24 +
    // 1 = 2025.
    const double cycles = std::floor(d / 146097);
    int64_t rest = static_cast<int64_t>(d - cycles * 146097);
    int64_t centuries = rest / 36524;
    // Reached only on 31 December of a year such as 2000, where rest is 146096; a fourth century
    // would name the next year.
    if (centuries == 4)
        centuries = 3;
    rest -= centuries * 36524;
    const int64_t quads = rest / 1461;
    rest -= quads * 1461;
    int64_t years = rest / 365;
    if (years == 4)
        years = 3;
    const int dayOfYear = static_cast<int>(rest - years * 365);
    const double year = cycles * 400 + static_cast<double>(centuries * 100 + quads * 4 + years) + 1;
    const bool leap = isLeapYear(year);
    // k treats February as if it had 30 days, so that one division finds the month. 1 March 2025
    // is day 59, k is 2, and (61 * 12 + 6) / 367 = 2.
    const int k = dayOfYear < 59 + (leap ? 1 : 0) ? 0 : leap ? 1 : 2;
    const int month = ((dayOfYear + k) * 12 + 6) / 367;
    f.month = month;
    f.date = dayOfYear - kDaysBefore[month] - (month >= 2 && leap ? 1 : 0) + 1;
    // Back to the count without a year 0, the reverse of astronomicalYear: 0 becomes -1.
    f.year = static_cast<int32_t>(year < 1 ? year - 1 : year);
    return true;
}

bool writeScriptDate(double time, int32_t style, bool withDate, bool withTime, WideString& out) {
    out.clear();
    ScriptDateFields f;
    double offset = 0;
    // Style 1 shows the time as stored. It also ignores withDate and withTime, which only the
    // other styles look at.
    const double shown = style == 1 ? time : localTime(time, &offset);
    if (std::isnan(time) || !splitScriptTime(shown, f))
        return out.fromUtf8("NaN");
    if (style == 2) {
        EncodedString text;
        if (!formatDateTime(text, false, withDate, withTime, f.year, f.month, f.date, f.weekday,
                            f.hours, f.minutes, f.seconds, f.milliseconds))
            return false;
        // The bytes are taken as 16-bit characters, so half the length is their count.
        return out.append(reinterpret_cast<const char16_t*>(text.data()), text.length() / 2);
    }
    const std::string clock =
        twoDigits(f.hours) + ":" + twoDigits(f.minutes) + ":" + twoDigits(f.seconds);
    std::string text;
    if (style == 1) {
        text = std::string(kWeekdays[f.weekday]) + ", " + std::to_string(f.date) + " " +
               kMonths[f.month] + " " + std::to_string(f.year) + " " + clock + " UTC";
    } else {
        if (withDate)
            text = std::string(kWeekdays[f.weekday]) + " " + kMonths[f.month] + " " +
                   std::to_string(f.date);
        if (withTime) {
            // The sign is written apart from the digits, which come from the magnitude: -210 gives
            // 210 / 60 = 3 and 210 % 60 = 30, so "UTC-0330".
            const int32_t minutes = static_cast<int32_t>(std::fabs(offset));
            if (withDate)
                text += " ";
            text += clock + " UTC" + (offset < 0 ? "-" : "+") + twoDigits(minutes / 60) +
                    twoDigits(minutes % 60);
        }
        // The year goes last, where parseWrittenDate looks for it when no comma follows the
        // weekday.
        if (withDate)
            text += " " + std::to_string(f.year);
    }
    return out.fromUtf8(text);
}

bool parseScriptDate(const WideString& text, double& time) {
    const char16_t* p = text.data();
    // Without data both pointers are null and the text counts as empty.
    const char16_t* end = p ? p + text.length() : p;
    while (p < end && (*p == u' ' || *p == u'\t'))
        ++p;
    while (end > p && (end[-1] == u' ' || end[-1] == u'\t'))
        --end;
    if (p == end)
        return false;
    // The forms cannot be confused: a numeric text starts with a digit, a written one with a name.
    // time may be left as NaN when this fails, so it counts only with true.
    return parseWrittenDate(p, end, time) || parseNumericDate(p, end, time);
}

// ---------------------------------------------------------------------------
// The object

ScriptDate::ScriptDate(double time) : m_time(time) {}

// The caller owns the object until a store value takes it over. Returns null when memory runs out.
ScriptDate* ScriptDate::newConstructor() {
    auto* object = new (std::nothrow) ScriptDate(kNaN);
    if (object)
        object->m_isConstructor = true;
    return object;
}

void ScriptDate::findMember(ScriptStatus& status, const ScriptMemberName& name,
                            ScriptMemberRef& reference, bool) {
    const uint32_t k = name.number;
    // On a date the whole range is accepted, including numbers without a member such as 205;
    // callMember turns those away. The reference is changed only on success, and only when it
    // names no member yet.
    const bool known = m_isConstructor ? (k == kParse || k == kUTC || k == kIdentifierCallMember)
                                       : (k == kToString || (k >= kToUTCString && k <= kValueOf));
    if (!known || reference.memberIndex != -1 || reference.memberIdentifier != 0) {
        status = kScriptMemberUnknown;
        return;
    }
    reference = ScriptMemberRef();
    reference.object = this;
    reference.memberIdentifier = k;
    status = kScriptOk;
}

void ScriptDate::getValue(ScriptStatus& status, const ScriptMemberRef& reference,
                          ScriptValueStore& store, ScriptValue& result, uint32_t hint) {
    // Members can be called but not read. Without this check, reading one would yield the date
    // itself.
    if (reference.memberIndex != -1 || reference.memberIdentifier != 0) {
        status = kScriptCannotGet;
        return;
    }
    if (hint == kScriptHintNumber || hint == kScriptHintInteger) {
        status = setNumber(store, result, m_time);
        return;
    }
    WideString text;
    status = writeScriptDate(m_time, 0, true, true, text) ? setText(store, result, text)
                                                          : kScriptNoMemory;
}

void ScriptDate::callMember(ScriptStatus& status, const ScriptMemberRef& reference, uint32_t count,
                            ScriptValueStack& stack, ScriptValue& result) {
    ScriptValueStore* store = stack.store();
    if (!store) {
        status = kScriptUnreachableState;
        return;
    }
    // Arguments are found by counting down from the top, so this has to come before one is read.
    if (stack.valueCount() < count) {
        status = kScriptStackUnderflow;
        return;
    }
    const uint32_t member = reference.memberIdentifier;
    // The call of the Date constructor as a function.
    if (member == 0) {
        if (!m_isConstructor) {
            status = kScriptInvalidType;
            return;
        }
        // The constructor object keeps the current time in its own m_time. Arguments are ignored.
        m_time = currentTimeValue();
        WideString text;
        status = writeScriptDate(m_time, 0, true, true, text) ? setText(*store, result, text)
                                                              : kScriptNoMemory;
        return;
    }
    if (member == kIdentifierCallMember && m_isConstructor) {
        status = construct(count, stack, result);
        return;
    }
    if (member == kParse) {
        if (!m_isConstructor) {
            status = kScriptInvalidType;
            return;
        }
        if (count != 1) {
            status = kScriptBadParameterCount;
            return;
        }
        WideString text;
        status = store->toText(argument(stack, count, 0), text, false);
        if (status != kScriptOk)
            return;
        double time = kNaN;
        // Text that cannot be read ends in an error status, not in a NaN result.
        status = parseScriptDate(text, time) ? setNumber(*store, result, time) : kScriptCannotParse;
        return;
    }
    if (member == kUTC && m_isConstructor) {
        if (count < 2 || count > 7) {
            status = kScriptBadParameterCount;
            return;
        }
        double f[7] = {0, 0, 1, 0, 0, 0, 0};
        status = integerArguments(stack, count, f);
        if (status != kScriptOk)
            return;
        // Tested after the conversion to integers. Date.UTC(99, 0) takes date 1 and midnight from
        // the defaults and means 1 January 1999, 915148800000.
        if (f[0] >= 0 && f[0] <= 99)
            f[0] += 1900;
        status = setNumber(*store, result, makeTime(f, false));
        return;
    }
    // The setters change m_time in place and do not write to result.
    if (member >= kSetFullYear && member <= kSetUTCMilliseconds) {
        status = setFields(member, count, stack);
        return;
    }
    if (member == kSetTime) {
        if (count != 1) {
            status = kScriptBadParameterCount;
            return;
        }
        double x = kNaN;
        status = store->toNumber(argument(stack, count, 0), x);
        // A failed conversion keeps the old time, while a number out of range makes the date
        // invalid.
        if (status == kScriptOk)
            m_time = timeClip(x);
        return;
    }
    // The rest take no arguments.
    const bool known = member == kToString ||
                       (member >= kToUTCString && member <= kToLocaleTimeString) ||
                       (member >= kGetTime && member <= kGetTimeZoneOffset) || member == kUTC ||
                       member == kValueOf;
    // Refuses the numbers in the gaps that findMember lets through, so the default of the switch
    // stands for 207 to 222 alone.
    if (!known || m_isConstructor) {
        status = kScriptInvalidType;
        return;
    }
    if (count != 0) {
        status = kScriptBadParameterCount;
        return;
    }
    switch (member) {
    case kToString:
    case kToUTCString:
    case kToDateString:
    case kToLocaleString:
    case kToLocaleDateString:
    case kToTimeString:
    case kToLocaleTimeString: {
        const int32_t style = member == kToUTCString ? 1
                              : member == kToLocaleString || member == kToLocaleDateString ||
                                      member == kToLocaleTimeString
                                  ? 2
                                  : 0;
        const bool withDate = member != kToTimeString && member != kToLocaleTimeString;
        const bool withTime = member != kToDateString && member != kToLocaleDateString;
        WideString text;
        status = writeScriptDate(m_time, style, withDate, withTime, text)
                     ? setText(*store, result, text)
                     : kScriptNoMemory;
        return;
    }
    case kGetTime:
    case kUTC:
    case kValueOf:
        status = setNumber(*store, result, m_time);
        return;
    case kGetTimeZoneOffset: {
        double offset = kNaN;
        // An invalid date has no offset and answers NaN.
        if (!std::isnan(m_time))
            localTime(m_time, &offset);
        status = setNumber(*store, result, offset);
        return;
    }
    default:
        break;
    }
    // The getters, local (207-214) or UTC (215-222).
    const bool utc = member >= kGetUTCFullYear;
    // 210 - 207 = 3 picks the hours and 222 - 215 = 7 the weekday, so values below must keep the
    // order of the member numbers.
    const uint32_t which = member - (utc ? kGetUTCFullYear : kGetFullYear);
    ScriptDateFields f;
    // An invalid date answers NaN as a number value, since the integer values made below could not
    // hold it.
    if (!splitScriptTime(utc ? m_time : localTime(m_time), f)) {
        status = setNumber(*store, result, kNaN);
        return;
    }
    const int32_t values[8] = {f.year,    f.month,   f.date,         f.hours,
                               f.minutes, f.seconds, f.milliseconds, f.weekday};
    ScriptValue made;
    status = store->newIntegerValue(made, values[which]);
    if (status == kScriptOk)
        store->moveValue(result, made);
}

ScriptStatus ScriptDate::construct(uint32_t count, ScriptValueStack& stack, ScriptValue& result) {
    ScriptValueStore& store = *stack.store();
    if (count > 7)
        return kScriptBadParameterCount;
    double time = kNaN;
    if (count == 0) {
        time = currentTimeValue();
    } else if (count == 1) {
        ScriptValue value;
        // readMemberReference gets this copy, not the stack's own argument. The copy is released
        // below on success and failure alike.
        store.copyValue(value, argument(stack, count, 0));
        ScriptStatus status = readMemberReference(value, store);
        // A string is read as a date even when it holds only digits: "0" ends in
        // kScriptCannotParse, while the number 0 is the start of 1970.
        if (status == kScriptOk && value.tag() == ScriptValue::String) {
            WideString text;
            status = store.toText(value, text, false);
            if (status == kScriptOk && !parseScriptDate(text, time))
                status = kScriptCannotParse;
        } else if (status == kScriptOk) {
            status = store.toNumber(value, time);
            time = timeClip(time);
        }
        store.release(value);
        if (status != kScriptOk)
            return status;
    } else {
        double f[7] = {0, 0, 1, 0, 0, 0, 0};
        const ScriptStatus status = integerArguments(stack, count, f);
        if (status != kScriptOk)
            return status;
        if (f[0] >= 0 && f[0] <= 99)
            f[0] += 1900;
        // Unlike Date.UTC, the same fields are taken as local time here.
        time = makeTime(f, true);
    }
    auto* date = new (std::nothrow) ScriptDate(time);
    if (!date)
        return kScriptNoMemory;
    ScriptValue made;
    // When no value can be made, the object still belongs to this method and is deleted here. Once
    // the store holds it, it goes away through onStoreEvent.
    if (store.newObjectValue(made, date) != kScriptOk) {
        delete date;
        return kScriptNoMemory;
    }
    store.moveValue(result, made);
    return kScriptOk;
}

ScriptStatus ScriptDate::setFields(uint32_t member, uint32_t count, ScriptValueStack& stack) {
    const bool utc = member >= kSetUTCFullYear;
    // The first field the setter takes (0 year .. 6 ms) and how many it may.
    const uint32_t first = member - (utc ? kSetUTCFullYear : kSetFullYear);
    // The year, month and date setters run up to the date, the others up to the milliseconds:
    // first 1 takes up to 2 values, first 3 up to 4. That fits given and keeps first + i within 0
    // to 6.
    const uint32_t most = first <= 2 ? 3 - first : 7 - first;
    if (count < 1 || count > most)
        return kScriptBadParameterCount;
    double given[4] = {0, 0, 0, 0};
    const ScriptStatus status = integerArguments(stack, count, given);
    if (status != kScriptOk)
        return status;
    ScriptDateFields now;
    // A year set on an invalid date starts from the time 0.
    const double base = std::isnan(m_time) && first == 0 ? 0 : m_time;
    // An invalid date skips localTime, so with base 0 the fields are exactly 1 January 1970,
    // 00:00, for local and UTC setters alike. For the other setters NaN cannot be split; the date
    // stays invalid and the call still succeeds.
    if (!splitScriptTime(utc || std::isnan(m_time) ? base : localTime(base), now)) {
        m_time = kNaN;
        return kScriptOk;
    }
    double f[7];
    fieldsToArray(now, f);
    // Fields not given keep the date's own values, and makeTime carries any excess: month 1 set on
    // 31 January 2025 means 31 February, which is 3 March.
    for (uint32_t i = 0; i < count; ++i)
        f[first + i] = given[i];
    // Only for a year just set. In the other setters f[0] is the date's own year, and a date in
    // the year 50 must not jump to 1950.
    if (first == 0 && f[0] >= 0 && f[0] <= 99)
        f[0] += 1900;
    m_time = makeTime(f, !utc);
    return kScriptOk;
}

void ScriptDate::onStoreEvent(int32_t event, ScriptValueStore*) {
    // Nothing may touch the object after this, and it must have been made with new, as
    // newConstructor and construct do.
    if (event == kStoreEventReleased)
        delete this;
}
