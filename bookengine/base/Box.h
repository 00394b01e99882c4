#pragma once
// The rectangle base of the reader interface's pages and page regions, with
// the distance and overlap operations the interface's hit tests use.

#include <cstdint>

class Box {
public:
    Box() = default;
    Box(int32_t x, int32_t y, int32_t width, int32_t height)
        : x(x), y(y), width(width), height(height) {}
    virtual ~Box() = default;

    bool isEmpty() const { return width == 0 && height == 0; }

    // dx² + dy² from the point to the box (0 inside), saturated at
    // 0xFFFFFFFF so distant points never wrap round to near ones.
    uint32_t squaredDistance(int32_t px, int32_t py) const;

    // The smallest squaredDistance over count boxes (at(i) gives box i, as a
    // pointer or reference); 0xFFFFFFFF for an empty list.
    template <class Accessor>
    static uint32_t nearestDistance(uint32_t count, Accessor at, int32_t px, int32_t py) {
        uint32_t best = 0xFFFFFFFFu;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t d = boxOf(at(i)).squaredDistance(px, py);
            if (d < best)
                best = d;
        }
        return best;
    }

    // This box becomes its intersection with the other (true); when they
    // share no area the box stays as it was (false).
    bool intersect(const Box& other);
    // b becomes the bounding box of a and b.
    static void unite(const Box& a, Box& b);

    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;

private:
    static const Box& boxOf(const Box& box) { return box; }
    static const Box& boxOf(const Box* box) { return *box; }
};
