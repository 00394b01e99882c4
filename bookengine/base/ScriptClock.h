#pragma once
// The engine's one clock: the current UTC time as the script engine's time
// values count it (milliseconds since 1970-01-01 00:00 UTC).

#include <cstdint>

// The current UTC time as a day number since 1970-01-01 and the milliseconds
// into that day. False (both 0) when the clock can't be read.
bool currentDayAndTime(int64_t* day, int32_t* milliseconds);

// day × 86400000 + milliseconds of the day, as a script time value; NaN when
// the clock can't be read.
double currentTimeValue();

class EncodedString;

// A script time converted from UTC to local time (toLocal) or back, with the
// zone rule that applied at that date when the system module (Kernel32 of
// the system folder) has the zone-rule calls, else with the zone's offset
// now. NaN, an infinity or a time beyond 8.64e15 ms either way answers NaN.
double convertScriptTime(bool toLocal, double time);

// The current time in minutes since 1970-01-01 00:00 UTC: the low 32 bits of
// the seconds, unsigned, divided by 60.
uint32_t currentUnixMinutes();

// Writes into out (emptied, 16-bit text) the long date and the time of the
// fields in the default locale, a blank between them when both are made,
// then " UTC" when withUtc is set. A part the system cannot write is left
// out. True when the output took no error.
bool formatDateTime(EncodedString& out, bool withUtc, bool withDate, bool withTime, int32_t year,
                    int32_t month, int32_t day, int32_t dayOfWeek, int32_t hour, int32_t minute,
                    int32_t second, int32_t millisecond);
