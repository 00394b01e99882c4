/*
 * Turns the system clock into script times, minutes and a day with its milliseconds, shifts script
 * times between UTC and local time, and writes date fields out as text. currentDayAndTime does the
 * clock reading, and currentTimeValue and currentUnixMinutes build their answers from its pair.
 * convertScriptTime takes a time from its caller instead: it goes through FILETIME units and
 * system fields and comes back to milliseconds since 1970. The looked-up zone calls are the state
 * kept between calls, filled on first use under a once flag. formatDateTime reads no clock and
 * converts no zone; it formats the fields it is handed.
 */
#include "bookengine/base/ScriptClock.h"

#include "bookengine/base/EncodedString.h"
#include "platform/base/Module.h"
#include "platform/module/SystemModules.h"
#include "platform/time/WinTime.h"

#include <cmath>
#include <cstring>
#include <ctime>
#include <mutex>

namespace {

constexpr int64_t kMillisecondsPerDay = 86400000;
// Milliseconds from 1601-01-01 to 1970-01-01, and the same in FILETIME units.
constexpr int64_t kEpochMilliseconds = 11644473600000ll;
constexpr int64_t kEpochTicks = 116444736000000000ll;
constexpr int64_t kTicksPerMillisecond = 10000;
// The farthest a script time reaches either way.
constexpr double kMaxScriptTime = 8.64e15;
// The farthest a script time reaches whose count of FILETIME units, moved by
// a day of zone offset either way, still fits in 64 signed bits: about the
// year 30500.
constexpr double kMaxFileTimeScriptTime = 9.0e14;

// The zone-rule calls of the system module, looked up once.
struct ZoneRules {
    PFN_SystemTimeToTzSpecificLocalTime toLocal = nullptr;
    PFN_TzSpecificLocalTimeToSystemTime toUtc = nullptr;
};

// Gives either both calls or neither, so a caller can choose its path with one test. The module is
// not released here, which keeps the stored pointers usable.
const ZoneRules& zoneRules() {
    static ZoneRules rules;
    static std::once_flag once;
    std::call_once(once, [] {
        HMODULE module = LoadLibraryW(u"Kernel32.dll");
        if (!module)
            return;
        rules.toLocal = reinterpret_cast<PFN_SystemTimeToTzSpecificLocalTime>(
            GetProcAddress(module, "SystemTimeToTzSpecificLocalTime"));
        rules.toUtc = reinterpret_cast<PFN_TzSpecificLocalTimeToSystemTime>(
            GetProcAddress(module, "TzSpecificLocalTimeToSystemTime"));
        // With just one of the two found, converting to local and back would follow different
        // rules, so both are dropped.
        if (!rules.toLocal || !rules.toUtc)
            rules = ZoneRules();
    });
    return rules;
}

// The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
int64_t ticksOf(const FILETIME& t) {
    return static_cast<int64_t>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
}

FILETIME fileTimeOf(int64_t ticks) {
    FILETIME t;
    t.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks));
    t.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
    return t;
}

} // namespace

bool currentDayAndTime(int64_t* day, int32_t* milliseconds) {
    *day = 0;
    *milliseconds = 0;
    timespec now{};
    if (clock_gettime(CLOCK_REALTIME, &now) != 0)
        return false;
    const int64_t ms = static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    // Floor division, so a clock before 1970 still gives milliseconds in
    // [0, 86400000).
    int64_t d = ms / kMillisecondsPerDay;
    int64_t rest = ms % kMillisecondsPerDay;
    // One millisecond before 1970, ms is -1: the division gives day 0 and rest -1, corrected here
    // to day -1 and 86399999.
    if (rest < 0) {
        rest += kMillisecondsPerDay;
        --d;
    }
    *day = d;
    *milliseconds = static_cast<int32_t>(rest);
    return true;
}

double currentTimeValue() {
    int64_t day = 0;
    int32_t milliseconds = 0;
    // NaN keeps a failed read apart from 0, which is a real time: the start of 1970.
    if (!currentDayAndTime(&day, &milliseconds))
        return std::nan("");
    return static_cast<double>(day) * static_cast<double>(kMillisecondsPerDay) + milliseconds;
}

double convertScriptTime(bool toLocal, double time) {
    // No value outside the script range is a time.
    if (!(time >= -kMaxScriptTime && time <= kMaxScriptTime))
        return std::nan("");
    // Beyond the FILETIME scale there is no zone rule to convert by: the
    // time stays as it is.
    if (time < -kMaxFileTimeScriptTime || time > kMaxFileTimeScriptTime)
        return std::trunc(time);
    // The cast drops any fraction of a millisecond. At the limit of 9.0e14 the sum is about
    // 9.116e14, or 9.116e18 units, just below the 9.223e18 that 64 signed bits hold.
    const int64_t ticks = (static_cast<int64_t>(time) + kEpochMilliseconds) * kTicksPerMillisecond;
    const FILETIME in = fileTimeOf(ticks);
    // Starting from the input means that when reading the fields or applying the zone rule fails,
    // the time comes back unshifted, in whole milliseconds.
    FILETIME out = in;
    const ZoneRules& rules = zoneRules();
    if (rules.toLocal && rules.toUtc) {
        SYSTEMTIME fields{};
        SYSTEMTIME converted{};
        // The zone calls work on calendar fields, hence the way through SYSTEMTIME. Its fields go
        // down to milliseconds, so nothing is lost here. The null zone argument selects the
        // system's current time zone.
        if (FileTimeToSystemTime(&in, &fields) &&
            (toLocal ? rules.toLocal(nullptr, &fields, &converted)
                     : rules.toUtc(nullptr, &fields, &converted)))
            SystemTimeToFileTime(&converted, &out);
    } else if (toLocal) {
        FileTimeToLocalFileTime(&in, &out);
    } else {
        LocalFileTimeToFileTime(&in, &out);
    }
    // Time 0 in a zone one hour ahead: out lies 36000000000 units past the 1970 mark, which gives
    // 3600000.
    return static_cast<double>((ticksOf(out) - kEpochTicks) / kTicksPerMillisecond);
}

uint32_t currentUnixMinutes() {
    int64_t day = 0;
    int32_t milliseconds = 0;
    // A failed read leaves both values at 0, so the answer is then 0.
    currentDayAndTime(&day, &milliseconds);
    const int64_t seconds = day * 86400 + milliseconds / 1000;
    // The cast comes before the division, so the result starts again at 0 after 71582788. Day 1
    // with 90000 ms is 86490 seconds, minute 1441.
    return static_cast<uint32_t>(seconds) / 60;
}

bool formatDateTime(EncodedString& out, bool withUtc, bool withDate, bool withTime, int32_t year,
                    int32_t month, int32_t day, int32_t dayOfWeek, int32_t hour, int32_t minute,
                    int32_t second, int32_t millisecond) {
    SYSTEMTIME fields{};
    fields.wYear = static_cast<WORD>(year);
    // Months arrive counted from 0, while SYSTEMTIME counts them from 1.
    fields.wMonth = static_cast<WORD>(month + 1);
    fields.wDay = static_cast<WORD>(day);
    fields.wDayOfWeek = static_cast<WORD>(dayOfWeek);
    fields.wHour = static_cast<WORD>(hour);
    fields.wMinute = static_cast<WORD>(minute);
    fields.wSecond = static_cast<WORD>(second);
    fields.wMilliseconds = static_cast<WORD>(millisecond);
    char16_t date[128];
    char16_t time[128];
    // The length returned includes the closing null and is 0 on failure, so only a length above 1
    // means there is text to append, one unit shorter than reported.
    const int dateLength =
        withDate ? GetDateFormatW(LOCALE_USER_DEFAULT, DATE_LONGDATE, &fields, nullptr, date, 128)
                 : 0;
    const int timeLength =
        withTime ? GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &fields, nullptr, time, 128) : 0;
    out.clear();
    out.setCodePage(65002);
    // appendBytes is given a size in bytes: the 4 units of " UTC" go in as 8.
    auto append = [&out](const char16_t* text, size_t units) {
        out.appendBytes(65002, reinterpret_cast<const uint8_t*>(text),
                        static_cast<uint32_t>(units * sizeof(char16_t)));
    };
    if (dateLength > 1)
        append(date, static_cast<size_t>(dateLength - 1));
    if (dateLength > 1 && timeLength > 1)
        append(u" ", 1);
    if (timeLength > 1)
        append(time, static_cast<size_t>(timeLength - 1));
    if (withUtc)
        append(u" UTC", 4);
    // Append results are not checked one by one; the error code of out is read once at the end.
    return out.errorCode() == 0;
}
