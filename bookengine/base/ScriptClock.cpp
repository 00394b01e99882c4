#include "bookengine/base/ScriptClock.h"

#include <cmath>
#include <ctime>

namespace {
constexpr int64_t kMillisecondsPerDay = 86400000;
}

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
    if (!currentDayAndTime(&day, &milliseconds))
        return std::nan("");
    return static_cast<double>(day) * static_cast<double>(kMillisecondsPerDay) + milliseconds;
}
