/*
 * Does the rectangle arithmetic declared in Rect.h: hit tests, intersection and union, placing
 * within bounds, and cutting into strips and parts. Far edges come from endOf as 64-bit values one
 * past the last pixel, are compared in that width, and go back to 32-bit fields through narrow.
 * Methods with an out parameter write their result there, and in some cases they write it even
 * when they return false.
 */
#include "bookengine/base/Rect.h"
#include "bookengine/base/Transform2D.h"

#include <algorithm>

namespace {
// Keeps the low 32 bits, so a value out of range would change its sign or size; intersect and
// unite clamp their lengths first.
int32_t narrow(int64_t v) {
    return static_cast<int32_t>(v);
}
int64_t endOf(int32_t start, int32_t length) {
    return int64_t{start} + length;
}
} // namespace

bool Rect::containsPoint(const Point& p) const {
    // The far edges are outside: x 0 with width 10 holds 0 to 9. A zero or negative side holds no
    // point.
    return x <= p.x && p.x < endOf(x, width) && y <= p.y && p.y < endOf(y, height);
}

bool Rect::overlaps(const Point& origin, const Size& size) const {
    if (width <= 0 || height <= 0 || isEmptySize(size.width, size.height))
        return false;
    // The comparisons are strict, so areas that only touch do not overlap: one ending at 10 and
    // one starting at 10 share no pixel.
    return x < endOf(origin.x, size.width) && origin.x < endOf(x, width) &&
           y < endOf(origin.y, size.height) && origin.y < endOf(y, height);
}

bool Rect::intersect(const Rect& a, const Rect& b, Rect& out) {
    // All four edges are worked out before out is written, so out may be the same object as a or
    // b.
    const int64_t top = std::max(a.y, b.y);
    const int64_t bottom = std::min(endOf(a.y, a.height), endOf(b.y, b.height));
    const int64_t left = std::max(a.x, b.x);
    const int64_t right = std::min(endOf(a.x, a.width), endOf(b.x, b.width));
    out.y = narrow(top);
    // Rectangles far apart can give a difference below the 32-bit range; the clamp keeps it
    // negative instead of letting it wrap to a positive height.
    out.height = narrow(std::max<int64_t>(bottom - top, INT32_MIN));
    // Without vertical overlap, x and width of out keep their old values.
    if (bottom - top <= 0)
        return false;
    out.x = narrow(left);
    out.width = narrow(std::max<int64_t>(right - left, INT32_MIN));
    return right - left > 0;
}

void Rect::unite(const Rect& other) {
    if (width != 0 && height != 0) {
        if (other.width == 0 || other.height == 0)
            return;
        const int64_t left = std::min(x, other.x);
        const int64_t top = std::min(y, other.y);
        const int64_t right = std::max(endOf(x, width), endOf(other.x, other.width));
        const int64_t bottom = std::max(endOf(y, height), endOf(other.y, other.height));
        x = narrow(left);
        y = narrow(top);
        // The covering span can be wider than a 32-bit length can hold, so it is cut to the
        // largest one.
        width = narrow(std::min<int64_t>(right - left, INT32_MAX));
        height = narrow(std::min<int64_t>(bottom - top, INT32_MAX));
    } else {
        *this = other;
    }
}

void Rect::transform(Rect& out, const Transform2D& t, const Rect& in) {
    const Point corner = t.applyToPoint(Point{in.x, in.y});
    const Size size = t.applyToVector(Size{in.width, in.height});
    Rect r{corner.x, corner.y, size.width, size.height};
    if (r.width < 0) {
        // The corner pixel stays covered when a side is turned round: x 10 with width -3 becomes x
        // 8 with width 3, pixels 8 to 10. normalizeSpan has no such + 1.
        r.x = narrow(int64_t{r.x} + r.width + 1);
        r.width = narrow(-int64_t{r.width});
    }
    if (r.height < 0) {
        r.y = narrow(int64_t{r.y} + r.height + 1);
        r.height = narrow(-int64_t{r.height});
    }
    out = r;
}

// The right and bottom corners lie one past the last pixel, as in cornerPoint. A corner number
// outside 1 to 3 acts as top-left.
void Rect::placeAtCorner(const Point& anchor, int corner) {
    x = anchor.x;
    y = anchor.y;
    if (corner == 1 || corner == 2)
        x = narrow(int64_t{anchor.x} - width);
    if (corner == 2 || corner == 3)
        y = narrow(int64_t{anchor.y} - height);
}

bool Rect::placeInside(Rect& out, const Size& size, const Point& anchor, const Rect& bounds) {
    // A side equal to the bounds counts as clamped too. When both are, the result is false and out
    // is not written; when just one is, out is filled in but the result is still false.
    const bool clampWidth = size.width >= bounds.width;
    const bool clampHeight = size.height >= bounds.height;
    if (clampWidth && clampHeight)
        return false;
    out.width = clampWidth ? bounds.width : size.width;
    out.height = clampHeight ? bounds.height : size.height;
    out.x = anchor.x;
    out.y = anchor.y;
    // Neither side of out exceeds the bounds here, so one shift per axis is enough, and a clamped
    // side ends up flush with the bounds.
    if (out.x < bounds.x)
        out.x = bounds.x;
    else if (endOf(out.x, out.width) > endOf(bounds.x, bounds.width))
        out.x = narrow(endOf(bounds.x, bounds.width) - out.width);
    if (out.y < bounds.y)
        out.y = bounds.y;
    else if (endOf(out.y, out.height) > endOf(bounds.y, bounds.height))
        out.y = narrow(endOf(bounds.y, bounds.height) - out.height);
    return !clampWidth && !clampHeight;
}

bool Rect::moveInside(const Rect& bounds) {
    // The far edges are handled first and the near ones last, so a rectangle too large for the
    // bounds ends up at their top-left and sticks out on the far side. It is moved even when the
    // result is false.
    if (endOf(x, width) > endOf(bounds.x, bounds.width))
        x = narrow(endOf(bounds.x, bounds.width) - width);
    if (endOf(y, height) > endOf(bounds.y, bounds.height))
        y = narrow(endOf(bounds.y, bounds.height) - height);
    if (x < bounds.x)
        x = bounds.x;
    if (y < bounds.y)
        y = bounds.y;
    return bounds.width >= width && bounds.height >= height;
}

void Rect::edgeStrip(int32_t n, Rect& out, int edge, const Rect& in) {
    // An unknown edge leaves the whole of in. Edges 2 and 3 read in again after a side of out is
    // set, so the two must be separate objects.
    out = in;
    switch (edge) {
    case 0:
        out.height = std::min(n, in.height);
        break;
    case 1:
        out.width = std::min(n, in.width);
        break;
    case 2:
        out.width = std::min(n, in.width);
        // With x 10, width 100 and n 8, the strip starts at 110 - 8 = 102.
        out.x = narrow(endOf(in.x, in.width) - out.width);
        break;
    case 3:
        out.height = std::min(n, in.height);
        out.y = narrow(endOf(in.y, in.height) - out.height);
        break;
    default:
        break;
    }
}

void Rect::cornerPoint(Point& out, int corner, const Rect& rect) {
    switch (corner) {
    case 0:
        out = Point{rect.x, rect.y};
        break;
    case 1:
        out = Point{narrow(endOf(rect.x, rect.width)), rect.y};
        break;
    case 2:
        out = Point{narrow(endOf(rect.x, rect.width)), narrow(endOf(rect.y, rect.height))};
        break;
    case 3:
        out = Point{rect.x, narrow(endOf(rect.y, rect.height))};
        break;
    default:
        out = Point{0, 0};
        break;
    }
}

// Left and right take the full outer height, top and bottom only the columns between. For an outer
// 0,0,100,100 and an inner 20,30,50,40 the parts are left 0,0,20,100, right 70,0,30,100, top
// 20,0,50,30 and bottom 20,70,50,30.
void Rect::splitAround(const Rect& o, const Rect& in, Rect& left, Rect& top, Rect& bottom,
                       Rect& right) {
    auto emptyIfNone = [](Rect& r) {
        if (r.width <= 0 || r.height <= 0)
            r.width = r.height = 0;
    };
    left = Rect{o.x, o.y, narrow(int64_t{in.x} - o.x), o.height};
    emptyIfNone(left);
    right = Rect{narrow(endOf(in.x, in.width)), o.y, narrow(endOf(o.x, o.width) - in.x - in.width),
                 o.height};
    emptyIfNone(right);
    // Read after left has been emptied if need be: an inner that starts before the outer gives
    // left a width of 0, so top and bottom start at the outer's x.
    const int64_t afterLeft = endOf(left.x, left.width);
    top = Rect{narrow(afterLeft), o.y, narrow(endOf(in.x, in.width) - afterLeft),
               narrow(int64_t{in.y} - o.y)};
    emptyIfNone(top);
    bottom = Rect{narrow(afterLeft), narrow(endOf(in.y, in.height)),
                  narrow(endOf(in.x, in.width) - afterLeft),
                  narrow(endOf(o.y, o.height) - in.y - in.height)};
    emptyIfNone(bottom);
}

void Rect::normalizeSpan(int32_t& start, int32_t& length) {
    if (length < 0) {
        // Start 10 with length -3 becomes start 7 with length 3, which covers 7 to 9.
        start = narrow(int64_t{start} + length);
        length = narrow(-int64_t{length});
    }
}
