#pragma once
// A 2x3 integer transform of quarter turns, mirrors and translations (page
// rotation). It maps (x, y) to (m00 x - m01 y + dx, -m10 x + m11 y - dy).

#include "bookengine/base/Rect.h"

#include <cstdint>

class Transform2D {
public:
    static constexpr Transform2D identity() { return Transform2D{1, 0, 0, 0, 1, 0}; }
    static constexpr Transform2D translation(int32_t x, int32_t y) {
        return Transform2D{1, 0, x, 0, 1, -y};
    }

    constexpr Transform2D() = default;
    constexpr Transform2D(int32_t m00, int32_t m01, int32_t dx, int32_t m10, int32_t m11,
                          int32_t dy)
        : m00(m00), m01(m01), dx(dx), m10(m10), m11(m11), dy(dy) {}

    // Rotation codes: 0 or 255 none, 1 and 2 the quarter turns, 3 the half
    // turn. Clears the translation; another code keeps the matrix entries.
    void fromRotation(int code);
    // True for the codes that swap the axes (1 and 2).
    static bool axesSwapped(int code) { return code == 1 || code == 2; }
    // Exchanges a width and a height for those codes.
    static void swapForRotation(int code, int32_t& width, int32_t& height);

    // out = a x b as 3x3 matrices.
    static void multiply(const Transform2D& a, Transform2D& out, const Transform2D& b);
    // Exact for entries of 0 and +-1.
    static void invert(Transform2D& out, const Transform2D& t);

    Point applyToPoint(const Point& p) const;
    Size applyToVector(const Size& v) const;

    bool operator==(const Transform2D& o) const {
        return m00 == o.m00 && m01 == o.m01 && dx == o.dx && m10 == o.m10 && m11 == o.m11 &&
               dy == o.dy;
    }

    int32_t m00 = 1;
    int32_t m01 = 0;
    int32_t dx = 0;
    int32_t m10 = 0;
    int32_t m11 = 1;
    int32_t dy = 0;
};
