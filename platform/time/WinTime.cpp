/*
 * Converts between FILETIME counts, calendar fields and local time, and writes dates and times as
 * text through ICU. Calendar work goes through seconds since 1970: secondsOf turns fields into
 * seconds and fieldsOf turns them back, both resting on a pair of day-count routines. The FILETIME
 * zone conversions apply the offset in force now, while the SYSTEMTIME ones apply the offset of
 * the date they are given. Arguments are checked before any output is written, and failures leave
 * an error code in SetLastError.
 */
#include "platform/time/WinTime.h"

#include "platform/base/WideText.h"
#include "platform/locale/Locale.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cerrno>
#include <ctime>
#include <memory>

namespace {

// A FILETIME tick is 100 nanoseconds.
constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kTicksPerMillisecond = 10000;
constexpr int64_t kSecondsPerDay = 86400;
// Days from 1601-01-01 to 1970-01-01.
constexpr int64_t kEpochDays = 134774;

// A count with the top bit set comes out negative, which the callers test for and refuse.
int64_t ticksOf(const FILETIME& t) {
    return static_cast<int64_t>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
}

void setTicks(FILETIME* t, int64_t ticks) {
    t->dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks));
    t->dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
}

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    // January and February count as months of the year before, so that a leap day falls at the end
    // of the counted year.
    y -= m <= 2;
    // Rounds down for negative years too, where plain division would round towards zero.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day of a year that begins on 1 March: 1 March gives 0, 1 January gives 306.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the day count from 0000-03-01 to 1970-01-01. For 1970-01-01 the year is 1969, era
    // 4, yoe 369 and doe 135080, so 584388 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of daysFromCivil, with the same 400-year eras of 146097 days and years that begin in
// March.
void civilFromDays(int64_t z, int64_t* y, unsigned* m, unsigned* d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days before dividing by 365. The last day of an era, 146096, gives 145999
    // / 365 = 399 and so stays in the era's last year.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0, so day 306 gives 10, which is January and belongs to the next
    // civil year.
    const unsigned mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp < 10 ? mp + 3 : mp - 9;
    *y = static_cast<int64_t>(yoe) + era * 400 + (*m <= 2);
}

bool isLeap(unsigned y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// The month must be 1 to 12, as it indexes the table; validDate tests it before it calls this.
unsigned daysInMonth(unsigned y, unsigned m) {
    static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

// FILETIME counts from 1601, hence the lower limit. The day of the week is not checked.
bool validDate(const SYSTEMTIME& s) {
    return s.wYear >= 1601 && s.wYear <= 30827 && s.wMonth >= 1 && s.wMonth <= 12 && s.wDay >= 1 &&
           s.wDay <= daysInMonth(s.wYear, s.wMonth);
}

bool validTime(const SYSTEMTIME& s) {
    return s.wHour < 24 && s.wMinute < 60 && s.wSecond < 60 && s.wMilliseconds < 1000;
}

bool validFields(const SYSTEMTIME& s) {
    return validDate(s) && validTime(s);
}

// Seconds since 1970 of the fields, taken as they stand (no zone).
int64_t secondsOf(const SYSTEMTIME& s) {
    return daysFromCivil(s.wYear, s.wMonth, s.wDay) * kSecondsPerDay + s.wHour * 3600 +
           s.wMinute * 60 + s.wSecond;
}

bool fieldsOf(int64_t seconds, WORD milliseconds, SYSTEMTIME* out) {
    // Division rounds towards zero, so times before 1970 need the correction: second -1 becomes
    // day -1 with 86399 seconds left, 1969-12-31 23:59:59.
    int64_t days = seconds / kSecondsPerDay;
    int64_t rest = seconds % kSecondsPerDay;
    if (rest < 0) {
        rest += kSecondsPerDay;
        --days;
    }
    int64_t y = 0;
    unsigned m = 0;
    unsigned d = 0;
    civilFromDays(days, &y, &m, &d);
    // Checked before the year is narrowed to a WORD; on failure out is left untouched.
    if (y < 1601 || y > 30827)
        return false;
    out->wYear = static_cast<WORD>(y);
    out->wMonth = static_cast<WORD>(m);
    out->wDay = static_cast<WORD>(d);
    // The remainder may be negative, down to -6, and adding 11 makes it positive: day 0 gives 4,
    // Thursday, and day -1 gives 3, Wednesday.
    out->wDayOfWeek = static_cast<WORD>(((days % 7) + 11) % 7); // 1970-01-01 was a Thursday
    out->wHour = static_cast<WORD>(rest / 3600);
    out->wMinute = static_cast<WORD>(rest / 60 % 60);
    out->wSecond = static_cast<WORD>(rest % 60);
    out->wMilliseconds = milliseconds;
    return true;
}

// The zone's offset from UTC, in seconds, at a UTC time; false when the C
// library cannot say.
bool offsetAt(int64_t utcSeconds, int64_t* offset) {
    // The local fields are read back as if they were UTC, and the difference is the offset: 7200
    // for a zone two hours ahead. Daylight saving at that instant is included.
    const time_t t = static_cast<time_t>(utcSeconds);
    tm local{};
    if (!localtime_r(&t, &local))
        return false;
    *offset = timegm(&local) - t;
    return true;
}

bool offsetNow(int64_t* offset) {
    return offsetAt(static_cast<int64_t>(time(nullptr)), offset);
}

BOOL invalid() {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

// The date or time of the fields in the default locale.
int formatFields(bool date, DWORD flags, const SYSTEMTIME* given, LPCWSTR format, LPWSTR out,
                 int cch) {
    // Format pictures are not supported, so format must be null. A null out is accepted only with
    // cch 0, which asks for the length.
    if (format || cch < 0 || (cch > 0 && !out)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    SYSTEMTIME fields{};
    if (given) {
        // A date is written from its date fields, a time from its time fields.
        if (date ? !validDate(*given) : !validTime(*given)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        fields = *given;
        if (!date) {
            // secondsOf needs a real date, and the caller's may hold anything when only a time is
            // wanted. The day chosen does not show in the text.
            fields.wYear = 2000;
            fields.wMonth = 1;
            fields.wDay = 1;
        }
    } else {
        // The current local time.
        FILETIME now{};
        FILETIME local{};
        GetSystemTimeAsFileTime(&now);
        if (!FileTimeToLocalFileTime(&now, &local) || !FileTimeToSystemTime(&local, &fields))
            return 0;
    }
    std::u16string name;
    if (const DWORD error = PwgSystemDefaultLocaleName(name); error != ERROR_SUCCESS) {
        SetLastError(error);
        return 0;
    }
    // ICU separates the parts of a locale id with an underscore: "en-US" becomes "en_US".
    std::string id = pwg::toUtf8(name);
    for (char& c : id)
        if (c == '-')
            c = '_';
    const icu::Locale locale(id.c_str());
    std::unique_ptr<icu::DateFormat> formatter(
        date ? icu::DateFormat::createDateInstance(
                   flags & DATE_LONGDATE ? icu::DateFormat::kFull : icu::DateFormat::kShort, locale)
             : icu::DateFormat::createTimeInstance(
                   flags & TIME_NOSECONDS ? icu::DateFormat::kShort : icu::DateFormat::kMedium,
                   locale));
    if (!formatter) {
        SetLastError(ERROR_OUTOFMEMORY);
        return 0;
    }
    // The fields are written as they stand: no zone moves them.
    formatter->setTimeZone(*icu::TimeZone::getGMT());
    // ICU takes milliseconds since 1970 as a double.
    const double when =
        static_cast<double>(secondsOf(fields)) * 1000.0 + static_cast<double>(fields.wMilliseconds);
    icu::UnicodeString text;
    formatter->format(when, text);
    // Counts UTF-16 units and the terminating NUL, so a text of 8 units needs a cch of 9. A buffer
    // that is too short is left unwritten.
    const int needed = text.length() + 1;
    if (cch == 0)
        return needed;
    if (cch < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    for (int i = 0; i < text.length(); ++i)
        out[i] = text.charAt(i);
    out[text.length()] = 0;
    return needed;
}

} // namespace

void GetSystemTimeAsFileTime(LPFILETIME time) {
    if (!time)
        return;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // The seconds are moved from 1970 to 1601 before scaling; 1970-01-01 itself gives
    // 116444736000000000 ticks.
    const int64_t ticks =
        (static_cast<int64_t>(now.tv_sec) + kEpochDays * kSecondsPerDay) * kTicksPerSecond +
        now.tv_nsec / 100;
    setTicks(time, ticks);
}

BOOL FileTimeToSystemTime(const FILETIME* time, LPSYSTEMTIME fields) {
    if (!time || !fields)
        return invalid();
    const int64_t ticks = ticksOf(*time);
    if (ticks < 0)
        return invalid();
    const int64_t seconds = ticks / kTicksPerSecond - kEpochDays * kSecondsPerDay;
    // Taken from the count since 1601, which is not negative here, even where seconds is. Finer
    // parts are dropped: 1234567 ticks past the second give 123 ms.
    const WORD ms = static_cast<WORD>(ticks % kTicksPerSecond / kTicksPerMillisecond);
    if (!fieldsOf(seconds, ms, fields))
        return invalid();
    return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* fields, LPFILETIME time) {
    if (!fields || !time || !validFields(*fields))
        return invalid();
    // The year limit of 30827 in validFields keeps the product below within 64 signed bits.
    const int64_t seconds = secondsOf(*fields) + kEpochDays * kSecondsPerDay;
    setTicks(time, seconds * kTicksPerSecond + fields->wMilliseconds * kTicksPerMillisecond);
    return TRUE;
}

BOOL FileTimeToLocalFileTime(const FILETIME* utc, LPFILETIME local) {
    int64_t offset = 0;
    if (!utc || !local || !offsetNow(&offset))
        return invalid();
    // The offset is today's, not that of the time converted: a January time converted in July gets
    // the summer offset.
    const int64_t ticks = ticksOf(*utc) + offset * kTicksPerSecond;
    // The sum is tested as well, since a time early on 1601-01-01 falls before the first tick in a
    // zone behind UTC.
    if (ticks < 0 || ticksOf(*utc) < 0)
        return invalid();
    setTicks(local, ticks);
    return TRUE;
}

// Undoes FileTimeToLocalFileTime only while the zone's current offset stays the same between the
// two calls.
BOOL LocalFileTimeToFileTime(const FILETIME* local, LPFILETIME utc) {
    int64_t offset = 0;
    if (!local || !utc || !offsetNow(&offset))
        return invalid();
    const int64_t ticks = ticksOf(*local) - offset * kTicksPerSecond;
    if (ticks < 0 || ticksOf(*local) < 0)
        return invalid();
    setTicks(utc, ticks);
    return TRUE;
}

// The locale argument is ignored; the text follows the system default locale. The same holds for
// GetTimeFormatW.
int GetDateFormatW(LCID, DWORD flags, const SYSTEMTIME* date, LPCWSTR format, LPWSTR out, int cch) {
    return formatFields(true, flags, date, format, out, cch);
}

int GetTimeFormatW(LCID, DWORD flags, const SYSTEMTIME* time, LPCWSTR format, LPWSTR out, int cch) {
    return formatFields(false, flags, time, format, out, cch);
}

BOOL PwgUtcToLocalSystemTime(const TIME_ZONE_INFORMATION* zone, const SYSTEMTIME* utc,
                             LPSYSTEMTIME local) {
    // Only a null zone is accepted, which means the C library's local zone.
    if (zone || !utc || !local || !validFields(*utc))
        return invalid();
    const int64_t seconds = secondsOf(*utc);
    int64_t offset = 0;
    // The offset is looked up for the given time itself, so winter and summer dates each get their
    // own. The day of the week is worked out anew.
    if (!offsetAt(seconds, &offset) || !fieldsOf(seconds + offset, utc->wMilliseconds, local))
        return invalid();
    return TRUE;
}

BOOL PwgLocalToUtcSystemTime(const TIME_ZONE_INFORMATION* zone, const SYSTEMTIME* local,
                             LPSYSTEMTIME utc) {
    if (zone || !local || !utc || !validFields(*local))
        return invalid();
    tm fields{};
    // tm counts years from 1900 and months from 0.
    fields.tm_year = local->wYear - 1900;
    fields.tm_mon = local->wMonth - 1;
    fields.tm_mday = local->wDay;
    fields.tm_hour = local->wHour;
    fields.tm_min = local->wMinute;
    fields.tm_sec = local->wSecond;
    fields.tm_isdst = -1; // the zone database decides
    // -1 is also the valid second before 1970-01-01 UTC, so only errno, cleared beforehand, tells
    // it from a failure.
    errno = 0;
    const time_t t = mktime(&fields);
    if (t == static_cast<time_t>(-1) && errno != 0)
        return invalid();
    // mktime knows no milliseconds, so they are carried over. A local time early on 1601-01-01 in
    // a zone ahead of UTC falls in 1600 and is refused here.
    if (!fieldsOf(static_cast<int64_t>(t), local->wMilliseconds, utc))
        return invalid();
    return TRUE;
}
