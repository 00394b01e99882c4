#pragma once
// Sets TZ for the scope and gives the process its old zone back (or its
// absence) however the scope is left, a failed assertion included.

#include <ctime>
#include <optional>

#include "tests/support/ScopedVariable.h"

namespace pwgtest {

class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        m_zone.emplace("TZ", zone);
        tzset();
    }
    ~ScopedTimeZone() {
        // The old zone is back before the C library reads it again.
        m_zone.reset();
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<ScopedVariable> m_zone;
};

} // namespace pwgtest
