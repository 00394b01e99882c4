#pragma once
// The system time calls, on the C library and ICU.
//
// FILETIME (platform/base/WinTypes.h) counts 100-nanosecond units since 1601-01-01 00:00 UTC; a
// SYSTEMTIME holds the calendar fields (month 1-12, day of week 0 =
// Sunday). Local time follows the system's zone database ($TZ, else
// /etc/localtime): the zone-rule conversions apply the rule of the date
// converted, FileTimeToLocalFileTime and LocalFileTimeToFileTime the zone's
// offset now. The zone-rule pair is exported by the Kernel32 system module
// (platform/module/SystemModules.h), where callers look it up by name; the
// functions here that implement it are PwgUtcToLocalSystemTime and
// PwgLocalToUtcSystemTime.
//
// GetDateFormatW and GetTimeFormatW write in the locale of
// platform/locale/Locale.h (LOCALE_USER_DEFAULT, LOCALE_SYSTEM_DEFAULT or
// LOCALE_NAME_USER_DEFAULT) with ICU's patterns: DATE_LONGDATE the full
// date ("Wednesday, December 16, 2026"), DATE_SHORTDATE the short one,
// the time with seconds; a date is read from its date fields only, a time
// from its time fields only. A format picture is not supported
// (ERROR_INVALID_PARAMETER). They answer the characters written with the
// NUL (with cch 0: the characters needed), or 0 with the last error set.

#include "platform/base/WinTypes.h"

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};
using LPSYSTEMTIME = SYSTEMTIME*;

// Only the current zone (a null pointer) is known to the zone-rule calls.
struct TIME_ZONE_INFORMATION;

using LCID = DWORD;
constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;
constexpr DWORD DATE_SHORTDATE = 0x00000001;
constexpr DWORD DATE_LONGDATE = 0x00000002;
constexpr DWORD TIME_NOSECONDS = 0x00000002;

extern "C" {
// The current UTC time.
void GetSystemTimeAsFileTime(LPFILETIME time);
// Years 1601-30827; FALSE (ERROR_INVALID_PARAMETER) outside.
BOOL FileTimeToSystemTime(const FILETIME* time, LPSYSTEMTIME fields);
// The day of week is ignored; FALSE (ERROR_INVALID_PARAMETER) for a field
// out of range.
BOOL SystemTimeToFileTime(const SYSTEMTIME* fields, LPFILETIME time);
BOOL FileTimeToLocalFileTime(const FILETIME* utc, LPFILETIME local);
BOOL LocalFileTimeToFileTime(const FILETIME* local, LPFILETIME utc);
int GetDateFormatW(LCID locale, DWORD flags, const SYSTEMTIME* date, LPCWSTR format, LPWSTR out,
                   int cch);
int GetTimeFormatW(LCID locale, DWORD flags, const SYSTEMTIME* time, LPCWSTR format, LPWSTR out,
                   int cch);
}

// The zone-rule conversions for the current zone (the zone argument must be
// null): the offset and daylight saving that applied at that date. A local
// time that a change skipped or repeated takes the rule the C library picks.
BOOL PwgUtcToLocalSystemTime(const TIME_ZONE_INFORMATION* zone, const SYSTEMTIME* utc,
                             LPSYSTEMTIME local);
BOOL PwgLocalToUtcSystemTime(const TIME_ZONE_INFORMATION* zone, const SYSTEMTIME* local,
                             LPSYSTEMTIME utc);
