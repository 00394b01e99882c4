/*
 * Reads and resets the process's own memory figures through /proc/self.
 */
#include "tests/bench/support/ProcessMemory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace benchsupport {

long statusKb(const char* field) {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return -1;
    char line[256];
    long value = -1;
    const size_t length = std::strlen(field);
    // strtol skips the blanks before the number and stops at the unit.
    while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, field, length) == 0)
            value = std::strtol(line + length, nullptr, 10);
    std::fclose(status);
    return value;
}

bool resetPeakResident() {
    std::FILE* clear = std::fopen("/proc/self/clear_refs", "w");
    if (!clear)
        return false;
    const bool written = std::fputs("5", clear) >= 0;
    // The write is buffered, so a refusal by the kernel may show only when fclose flushes it.
    return std::fclose(clear) == 0 && written;
}

} // namespace benchsupport
