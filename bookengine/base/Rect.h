#pragma once
// Integer geometry of pages, windows and page images: points, sizes, the
// plain rectangle and the engine's colour word. Coordinates are signed 32-bit
// pixels; a rectangle covers x to x + width - 1. Sums are formed in 64 bits,
// so rectangles near the ends of the range do not wrap.

#include <cstdint>

class Transform2D;

struct Point {
    int32_t x = 0;
    int32_t y = 0;
};

struct Size {
    int32_t width = 0;
    int32_t height = 0;
};

// True when either side is zero or less.
inline bool isEmptySize(int32_t width, int32_t height) {
    return width <= 0 || height <= 0;
}

class Rect {
public:
    constexpr Rect() = default;
    constexpr Rect(int32_t x, int32_t y, int32_t width, int32_t height)
        : x(x), y(y), width(width), height(height) {}

    bool isEmpty() const { return width <= 0 || height <= 0; }
    bool operator==(const Rect& o) const {
        return x == o.x && y == o.y && width == o.width && height == o.height;
    }
    bool operator!=(const Rect& o) const { return !(*this == o); }

    bool containsPoint(const Point& point) const;
    // True when this rectangle (with positive sides) and the area at origin
    // of the given (non-empty) size share a pixel.
    bool overlaps(const Point& origin, const Size& size) const;
    // out gets the vertical overlap; when it has height the horizontal one
    // too, and the result is whether that has width.
    static bool intersect(const Rect& a, const Rect& b, Rect& out);
    // Grows to cover the other; an empty other changes nothing, and this one
    // when it has a zero side becomes the other.
    void unite(const Rect& other);
    // t applied to in's corner and size; a negative side is turned round.
    static void transform(Rect& out, const Transform2D& t, const Rect& in);
    // Places this rectangle's corner (0 top-left, 1 top-right, 2 bottom-right,
    // 3 bottom-left) at the anchor.
    void placeAtCorner(const Point& anchor, int corner);
    static bool placeInside(Rect& out, const Size& size, const Point& anchor, const Rect& bounds);
    bool moveInside(const Rect& bounds);
    // The strip of at most n pixels at an edge (0 top, 1 left, 2 right,
    // 3 bottom) of in.
    static void edgeStrip(int32_t n, Rect& out, int edge, const Rect& in);
    static void cornerPoint(Point& out, int corner, const Rect& rect);
    // The parts of outer left, above, below and right of inner.
    static void splitAround(const Rect& outer, const Rect& inner, Rect& left, Rect& top,
                            Rect& bottom, Rect& right);
    // A negative length becomes its magnitude, the start moved back by it.
    static void normalizeSpan(int32_t& start, int32_t& length);

    int32_t centreX() const { return static_cast<int32_t>(x + int64_t{width} / 2); }
    int32_t centreY() const { return static_cast<int32_t>(y + int64_t{height} / 2); }
    void setCentreX(int32_t c, bool roundUp) {
        x = static_cast<int32_t>(c - (int64_t{width} + (roundUp ? 1 : 0)) / 2);
    }
    void setCentreY(int32_t c, bool roundUp) {
        y = static_cast<int32_t>(c - (int64_t{height} + (roundUp ? 1 : 0)) / 2);
    }

    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

constexpr Rect kUnboundedRect{-8192, -8192, 16384, 16384};
constexpr Size kUnboundedSize{16384, 16384};

// Colour word: red in bits 0-7, green 8-15, blue 16-23; 0xFF000000 is none.
constexpr uint32_t kNoColour = 0xFF000000u;
constexpr bool isNoColour(uint32_t colour) {
    return colour == kNoColour;
}
inline void setNoColour(uint32_t& colour) {
    colour = kNoColour;
}
constexpr uint8_t colourRed(uint32_t colour) {
    return static_cast<uint8_t>(colour);
}
constexpr uint8_t colourGreen(uint32_t colour) {
    return static_cast<uint8_t>(colour >> 8);
}
constexpr uint8_t colourBlue(uint32_t colour) {
    return static_cast<uint8_t>(colour >> 16);
}
constexpr uint32_t packColour(uint8_t red, uint8_t green, uint8_t blue) {
    return uint32_t{red} | (uint32_t{green} << 8) | (uint32_t{blue} << 16);
}
