#pragma once
// What the generating tests share: a count or seed from the environment, and a small generator
// of their own, so that a seed makes the same cases wherever the test runs.

#include <cstdint>
#include <cstdlib>

namespace pwgtest {

// The number in the environment variable, or the fallback when it is unset or empty.
inline uint32_t settingOr(const char* name, uint32_t fallback) {
    const char* value = std::getenv(name);
    return value && *value ? static_cast<uint32_t>(std::strtoul(value, nullptr, 10)) : fallback;
}

class SeededRandom {
public:
    explicit SeededRandom(uint32_t seed) : m_state(seed * 2654435761u + 0x9E3779B9u) {}
    uint32_t next() {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return m_state;
    }
    // 0 .. n - 1.
    uint32_t below(uint32_t n) { return n ? next() % n : 0; }
    // low .. high, both included.
    int32_t between(int32_t low, int32_t high) {
        return low + static_cast<int32_t>(below(static_cast<uint32_t>(high - low + 1)));
    }
    bool chance(uint32_t percent) { return below(100) < percent; }

private:
    uint32_t m_state;
};

} // namespace pwgtest
