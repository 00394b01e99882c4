#pragma once

// Integer arithmetic for lengths and positions: results saturate at the
// type's limits instead of wrapping, and a zero divisor gives 0.

#include <cstdint>
#include <limits>

inline int32_t clamp32(int64_t v) {
    if (v > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// The same for a 128-bit intermediate.
inline int32_t clamp32(__int128 v) {
    if (v > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// a * b / c with a 128-bit product, clamped to 64 bits.
inline int64_t mulDiv64(int64_t a, int64_t b, int64_t c) {
    if (c == 0)
        return 0;
    const __int128 v = static_cast<__int128>(a) * b / c;
    if (v > std::numeric_limits<int64_t>::max())
        return std::numeric_limits<int64_t>::max();
    if (v < std::numeric_limits<int64_t>::min())
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(v);
}

// a * b / c with a 128-bit product, clamped to 32 bits.
inline int32_t mulDiv32(int64_t a, int64_t b, int64_t c) {
    if (c == 0)
        return 0;
    return clamp32(static_cast<__int128>(a) * b / c);
}
