/*
 * Measures and combines rectangles for hit tests. Edges are computed in 64 bits, since position
 * plus size can exceed 32 bits, and are narrowed again only when stored.
 */
#include "bookengine/base/Box.h"

#include <algorithm>

namespace {
// Distance from p to the closed range from start to start + length, so both ends count as inside:
// for start 10 and length 10, p = 20 gives 0 and p = 25 gives 5.
int64_t gap(int64_t p, int64_t start, int64_t length) {
    if (p < start)
        return start - p;
    if (p > start + length)
        return p - (start + length);
    return 0;
}
} // namespace

uint32_t Box::squaredDistance(int32_t px, int32_t py) const {
    const uint64_t dx = static_cast<uint64_t>(gap(px, x, width));
    const uint64_t dy = static_cast<uint64_t>(gap(py, y, height));
    // A gap of 2^16 or more alone squares past the largest answer; below it
    // both squares and their sum fit 64 bits.
    constexpr uint64_t kLargestGap = 0xFFFF;
    if (dx > kLargestGap || dy > kLargestGap)
        return 0xFFFFFFFFu;
    const uint64_t d = dx * dx + dy * dy;
    return d > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(d);
}

bool Box::intersect(const Box& other) {
    const int64_t left = std::max<int64_t>(x, other.x);
    const int64_t top = std::max<int64_t>(y, other.y);
    const int64_t right = std::min<int64_t>(int64_t{x} + width, int64_t{other.x} + other.width);
    const int64_t bottom = std::min<int64_t>(int64_t{y} + height, int64_t{other.y} + other.height);
    // Boxes that merely touch share no area: spans 0 to 10 and 10 to 20 give right = left = 10.
    if (right <= left || bottom <= top)
        return false;
    x = static_cast<int32_t>(left);
    y = static_cast<int32_t>(top);
    width = static_cast<int32_t>(right - left);
    height = static_cast<int32_t>(bottom - top);
    return true;
}

// An empty box still counts with its corner: (0, 0, 0, 0) and (50, 50, 10, 10) give (0, 0, 60,
// 60). A span too wide for 32 bits is cut at INT32_MAX, keeping left and top.
void Box::unite(const Box& a, Box& b) {
    const int64_t left = std::min<int64_t>(a.x, b.x);
    const int64_t top = std::min<int64_t>(a.y, b.y);
    const int64_t right = std::max<int64_t>(int64_t{a.x} + a.width, int64_t{b.x} + b.width);
    const int64_t bottom = std::max<int64_t>(int64_t{a.y} + a.height, int64_t{b.y} + b.height);
    b.x = static_cast<int32_t>(left);
    b.y = static_cast<int32_t>(top);
    b.width = static_cast<int32_t>(std::min<int64_t>(right - left, INT32_MAX));
    b.height = static_cast<int32_t>(std::min<int64_t>(bottom - top, INT32_MAX));
}
