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
