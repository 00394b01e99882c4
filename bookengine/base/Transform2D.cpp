/*
 * Builds, combines, inverts and applies the integer transforms of page rotation. The entries form
 * an ordinary matrix for (x, -y), which is why the apply methods negate m01, m10 and dy while
 * multiply is a plain matrix product. Products are formed in 64 bits and then narrowed.
 */
#include "bookengine/base/Transform2D.h"

#include <utility>

namespace {
int32_t narrow(int64_t v) {
    return static_cast<int32_t>(v);
}
} // namespace

void Transform2D::fromRotation(int code) {
    dx = 0;
    dy = 0;
    // Code 1 maps (x, y) to (-y, x) and code 2 maps it to (y, -x), so each undoes the other.
    switch (code) {
    case 0:
    case 255:
        m00 = m11 = 1;
        m01 = m10 = 0;
        break;
    case 1:
        m00 = m11 = 0;
        m01 = 1;
        m10 = -1;
        break;
    case 2:
        m00 = m11 = 0;
        m01 = -1;
        m10 = 1;
        break;
    case 3:
        m00 = m11 = -1;
        m01 = m10 = 0;
        break;
    default:
        break;
    }
}

void Transform2D::swapForRotation(int code, int32_t& width, int32_t& height) {
    if (axesSwapped(code))
        std::swap(width, height);
}

// The product applies b first, then a.
void Transform2D::multiply(const Transform2D& a, Transform2D& out, const Transform2D& b) {
    // Computed into a temporary: out may be a or b.
    Transform2D r;
    r.m00 = narrow(int64_t{a.m00} * b.m00 + int64_t{a.m01} * b.m10);
    r.m01 = narrow(int64_t{a.m00} * b.m01 + int64_t{a.m01} * b.m11);
    r.dx = narrow(int64_t{a.m00} * b.dx + int64_t{a.m01} * b.dy + a.dx);
    r.m10 = narrow(int64_t{a.m10} * b.m00 + int64_t{a.m11} * b.m10);
    r.m11 = narrow(int64_t{a.m10} * b.m01 + int64_t{a.m11} * b.m11);
    r.dy = narrow(int64_t{a.m10} * b.dx + int64_t{a.m11} * b.dy + a.dy);
    out = r;
}

void Transform2D::invert(Transform2D& out, const Transform2D& t) {
    Transform2D r;
    // An entry of +-1 is its own reciprocal, so no division is needed; in a quarter turn m01 and
    // m10 change places.
    if (t.m00 != 0)
        r = Transform2D{t.m00, 0,     narrow(-int64_t{t.dx} * t.m00),
                        0,     t.m11, narrow(-int64_t{t.dy} * t.m11)};
    else
        r = Transform2D{0,     t.m10, narrow(-int64_t{t.dy} * t.m10),
                        t.m01, 0,     narrow(-int64_t{t.dx} * t.m01)};
    out = r;
}

Point Transform2D::applyToPoint(const Point& p) const {
    return Point{narrow(int64_t{m00} * p.x - int64_t{m01} * p.y + dx),
                 narrow(-int64_t{m10} * p.x + int64_t{m11} * p.y - dy)};
}

// Leaves out the translation. Signs survive: the half turn makes 10 x 20 into -10 x -20.
Size Transform2D::applyToVector(const Size& v) const {
    return Size{narrow(int64_t{m00} * v.width - int64_t{m01} * v.height),
                narrow(-int64_t{m10} * v.width + int64_t{m11} * v.height)};
}
