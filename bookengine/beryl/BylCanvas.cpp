/*
 * Converts rectangles and lengths between book units and canvas units and between two frames.
 * Products are formed in 128 bits and brought back to 32 bits by clamp32, so extreme coordinates
 * do not wrap around. The canvas methods share one scale, numerator over denominator, and test the
 * divisor for zero before they use it.
 */
#include "bookengine/beryl/BylCanvas.h"

#include "bookengine/base/ClampedMath.h"

#include <algorithm>
#include <climits>

namespace BylReader {

namespace {

using Wide = __int128;

// Divisions truncate toward zero, as the integer division does.
int32_t scaled(int64_t factor, int64_t value, int64_t divisor) {
    return clamp32(static_cast<Wide>(factor) * value / divisor);
}

} // namespace

// There is no special case for an empty rectangle: one at 0, 0 still pulls the union to the
// origin.
Rect uniteRects(const Rect& a, const Rect& b) {
    const int64_t left = std::min(a.x, b.x);
    const int64_t top = std::min(a.y, b.y);
    const int64_t right = std::max(int64_t{a.x} + a.width, int64_t{b.x} + b.width);
    const int64_t bottom = std::max(int64_t{a.y} + a.height, int64_t{b.y} + b.height);
    return Rect(static_cast<int32_t>(left), static_cast<int32_t>(top), clamp32(right - left),
                clamp32(bottom - top));
}

Rect mapRect(const Rect& r, const Rect& to, const Rect& from) {
    // A source frame without area cannot be scaled from: the rectangle is
    // moved instead.
    if ((to.width == from.width && to.height == from.height) || from.width == 0 || from.height == 0)
        return Rect(clamp32(Wide{r.x} + to.x - from.x), clamp32(Wide{r.y} + to.y - from.y), r.width,
                    r.height);
    // With from 0, 0, 100, 50 and to 10, 10, 200, 100, the rectangle 20, 10, 30, 10 becomes 50,
    // 30, 60, 20.
    return Rect(clamp32(Wide{scaled(to.width, int64_t{r.x} - from.x, from.width)} + to.x),
                clamp32(Wide{scaled(to.height, int64_t{r.y} - from.y, from.height)} + to.y),
                scaled(to.width, r.width, from.width), scaled(to.height, r.height, from.height));
}

Canvas::~Canvas() = default;

Rect Canvas::toDevice(const Rect& r) const {
    const Wide d = m_denominator;
    if (d == 0)
        return Rect();
    // The clamp keeps the shift count in a range where the shift is defined.
    const Wide unit = Wide{1} << std::clamp(m_fractionBits, 0, 30);
    auto convert = [&](int32_t v, int32_t origin) {
        // Adding d / 2 before the division rounds: at 100 / 2400 without fraction bits, 36 gives
        // (3600 + 1200) / 2400 = 2, where toDeviceWhole truncates 1.5 to 1.
        return clamp32((Wide{v} * m_numerator * unit + d / 2 + d * (Wide{origin} * unit)) / d);
    };
    return Rect(convert(r.x, m_origin[0]), convert(r.y, m_origin[1]), convert(r.width, m_origin[0]),
                convert(r.height, m_origin[1]));
}

Rect Canvas::toSource(const Rect& r) const {
    if (m_numerator == 0)
        return Rect();
    // Undoes toDeviceWhole, apart from what truncation loses: the origin comes off first, then the
    // scale is inverted.
    auto convert = [&](int32_t v, int32_t origin) {
        return scaled(int64_t{v} - origin, m_denominator, m_numerator);
    };
    return Rect(convert(r.x, m_origin[0]), convert(r.y, m_origin[1]), convert(r.width, m_origin[2]),
                convert(r.height, m_origin[3]));
}

Rect Canvas::toDeviceWhole(const Rect& r) const {
    if (m_denominator == 0)
        return Rect();
    auto convert = [&](int32_t v, int32_t origin) {
        return clamp32(Wide{scaled(m_numerator, v, m_denominator)} + origin);
    };
    return Rect(convert(r.x, m_origin[0]), convert(r.y, m_origin[1]), convert(r.width, m_origin[2]),
                convert(r.height, m_origin[3]));
}

int32_t Canvas::toDeviceLength(int32_t a) const {
    return m_denominator == 0 ? 0 : scaled(a, m_numerator, m_denominator);
}

int32_t Canvas::toSourceLength(int32_t a) const {
    return m_numerator == 0 ? 0 : scaled(a, m_denominator, m_numerator);
}

} // namespace BylReader
