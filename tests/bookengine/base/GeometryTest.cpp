/*
 * Checks integer geometry on points, rectangles and packed colours. Transforms are combined,
 * inverted and applied to points first, and then carried over to rectangles, which are treated as
 * sets of whole pixels. Many Rect functions write to an output argument and report success
 * separately, so the tables fill the output with -1 beforehand to show which parts are left alone
 * on failure.
 */
#include "bookengine/base/Rect.h"
#include "bookengine/base/Transform2D.h"

#include <gtest/gtest.h>

namespace {

Point map(const Transform2D& t, int32_t x, int32_t y) {
    return t.applyToPoint(Point{x, y});
}

TEST(Transform2D, RotationsMapPoints) {
    Transform2D quarter;
    // Code 1 maps (x, y) to (-y, x), so (10, 0) goes to (0, 10).
    quarter.fromRotation(1);
    EXPECT_EQ(map(quarter, 10, 0).x, 0);
    EXPECT_EQ(map(quarter, 10, 0).y, 10);
    EXPECT_EQ(map(quarter, 0, 10).x, -10);
    EXPECT_EQ(map(quarter, 0, 10).y, 0);

    Transform2D half;
    // The code is not a count of quarter turns: 3 is the half turn, while 1 and 2 are opposite
    // quarter turns.
    half.fromRotation(3);
    EXPECT_EQ(map(half, 10, 20).x, -10);
    EXPECT_EQ(map(half, 10, 20).y, -20);

    Transform2D kept = Transform2D::translation(3, 4);
    kept.fromRotation(9); // unknown code: matrix kept, translation cleared
    EXPECT_EQ(kept, Transform2D::identity());

    const Point moved = map(Transform2D::translation(5, 7), 1, 1);
    EXPECT_EQ(moved.x, 6);
    EXPECT_EQ(moved.y, 8);
    EXPECT_TRUE(Transform2D::axesSwapped(1));
    EXPECT_FALSE(Transform2D::axesSwapped(3));
    int32_t w = 3, h = 4;
    Transform2D::swapForRotation(2, w, h);
    EXPECT_EQ(w, 4);
}

TEST(Transform2D, InverseComposesToIdentity) {
    Transform2D one, two, withMove = Transform2D::translation(5, 7);
    one.fromRotation(1);
    two.fromRotation(2);
    Transform2D rotatedMove;
    // The output is the middle argument, between the two factors.
    Transform2D::multiply(one, rotatedMove, withMove);
    for (const Transform2D& t : {withMove, one, two, rotatedMove}) {
        Transform2D inverse, product;
        Transform2D::invert(inverse, t);
        Transform2D::multiply(inverse, product, t);
        // The product is compared exactly, which works because these matrices hold only quarter
        // turns and whole moves.
        EXPECT_EQ(product, Transform2D::identity());
        // The inverse undoes the mapping of a point too.
        const Point p = inverse.applyToPoint(t.applyToPoint(Point{11, -3}));
        EXPECT_EQ(p.x, 11);
        EXPECT_EQ(p.y, -3);
    }
    Transform2D same = one; // out may be an input
    Transform2D::multiply(same, same, two);
    // Codes 1 and 2 undo each other, so the product is the identity.
    EXPECT_EQ(same, Transform2D::identity());
}

TEST(Rect, TransformTurnsNegativeSidesRound) {
    Transform2D half;
    half.fromRotation(3);
    Rect out;
    Rect::transform(out, half, Rect(0, 0, 10, 20));
    // The pixels 0 to 9 and 0 to 19 turn into -9 to 0 and -19 to 0. The corner is therefore (-9,
    // -19) and not (-10, -20), as mapping the outer edges would give.
    EXPECT_EQ(out, Rect(-9, -19, 10, 20));
    Transform2D quarter;
    quarter.fromRotation(1);
    Rect::transform(out, quarter, Rect(0, 0, 10, 20));
    // The sides swap, and the 20 rows become the columns -19 to 0.
    EXPECT_EQ(out, Rect(-19, 0, 20, 10));
}

TEST(Rect, IntersectTable) {
    // Touching edges do not intersect. The vertical part is worked out first: in the third row it
    // is empty, so x and width stay at -1, while in the first row it has been written before the
    // empty width is found. In the last row the left side ends past INT32_MAX, and the width must
    // still come out as 7.
    struct Case {
        Rect a, b;
        bool result;
        Rect out;
    } cases[] = {
        {{0, 0, 10, 10}, {10, 0, 5, 5}, false, {10, 0, 0, 5}},
        {{0, 0, 10, 10}, {5, 5, 10, 10}, true, {5, 5, 5, 5}},
        {{0, 0, 10, 10}, {0, 10, 5, 5}, false, {-1, 10, -1, 0}}, // x and width untouched
        {{INT32_MAX - 5, 0, 10, 10},
         {INT32_MAX - 2, 0, 10, 10},
         true,
         {INT32_MAX - 2, 0, 7, 10}}, // no wrap near the end of the range
    };
    for (const Case& c : cases) {
        Rect out(-1, -1, -1, -1);
        EXPECT_EQ(Rect::intersect(c.a, c.b, out), c.result);
        EXPECT_EQ(out, c.out);
    }
}

TEST(Rect, ContainsOverlapsAndUnites) {
    const Rect r(0, 0, 10, 10);
    EXPECT_TRUE(r.containsPoint(Point{9, 9}));
    // Right and bottom edges are exclusive: 9 is inside a width of 10, and 10 is not.
    EXPECT_FALSE(r.containsPoint(Point{10, 5}));
    EXPECT_TRUE(r.overlaps(Point{9, 9}, Size{5, 5}));
    EXPECT_FALSE(r.overlaps(Point{10, 0}, Size{5, 5}));
    // A size with a zero or negative side overlaps nothing, even when its corner lies inside.
    EXPECT_FALSE(r.overlaps(Point{5, 5}, Size{0, 5}));
    EXPECT_FALSE(Rect(0, 0, -1, 10).overlaps(Point{0, 0}, Size{5, 5}));
    EXPECT_TRUE(isEmptySize(0, 1));

    Rect empty;
    // An empty rectangle takes over the other one, and an empty argument is ignored, so unions can
    // start from a default rectangle.
    empty.unite(Rect(1, 2, 3, 4));
    EXPECT_EQ(empty, Rect(1, 2, 3, 4));
    Rect grown(0, 0, 2, 2);
    grown.unite(Rect(5, 5, 0, 9));
    EXPECT_EQ(grown, Rect(0, 0, 2, 2));
    grown.unite(Rect(5, 5, 1, 1));
    EXPECT_EQ(grown, Rect(0, 0, 6, 6));
}

TEST(Rect, PlacingTable) {
    // The anchor is the wanted top left corner: 90 + 50 passes 100, so it moves back to 50, and -5
    // moves to 0. One side too long gives false but is cut to the bounds; with both too long the
    // output stays untouched.
    struct Case {
        Size size;
        Point anchor;
        bool result;
        Rect out;
    } cases[] = {
        {{50, 50}, {90, 90}, true, {50, 50, 50, 50}},
        {{50, 50}, {-5, 10}, true, {0, 10, 50, 50}},
        {{150, 50}, {20, 20}, false, {0, 20, 100, 50}},
        {{150, 150}, {20, 20}, false, {-1, -1, -1, -1}},
    };
    for (const Case& c : cases) {
        Rect out(-1, -1, -1, -1);
        EXPECT_EQ(Rect::placeInside(out, c.size, c.anchor, Rect(0, 0, 100, 100)), c.result);
        EXPECT_EQ(out, c.out);
    }

    Rect r(0, 0, 10, 20);
    // Corner 2 is the bottom right, so the rectangle starts at 100 - 10 and 100 - 20.
    r.placeAtCorner(Point{100, 100}, 2);
    EXPECT_EQ(r, Rect(90, 80, 10, 20));
    Rect inside(95, -5, 10, 10);
    EXPECT_TRUE(inside.moveInside(Rect(0, 0, 100, 100)));
    EXPECT_EQ(inside, Rect(90, 0, 10, 10));
    Rect tooBig(0, 0, 200, 10);
    EXPECT_FALSE(tooBig.moveInside(Rect(0, 0, 100, 100)));
    EXPECT_EQ(tooBig.x, 0);
}

TEST(Rect, StripsCornersSplitsAndCentres) {
    Rect out;
    // Edge 2 is the right side: 10 + 20 - 3 puts the strip at 27. A thickness of 50 is cut to the
    // rectangle's own 20.
    Rect::edgeStrip(3, out, 2, Rect(10, 10, 20, 20));
    EXPECT_EQ(out, Rect(27, 10, 3, 20));
    Rect::edgeStrip(50, out, 3, Rect(10, 10, 20, 20));
    EXPECT_EQ(out, Rect(10, 10, 20, 20));
    Point p;
    Rect::cornerPoint(p, 2, Rect(1, 2, 3, 4));
    EXPECT_EQ(p.x, 4);
    EXPECT_EQ(p.y, 6);
    // An unknown corner gives zero instead of leaving the old point.
    Rect::cornerPoint(p, 7, Rect(1, 2, 3, 4));
    EXPECT_EQ(p.x, 0);

    Rect left, top, bottom, right;
    // Left and right take the full height, and top and bottom fill just the width between them, so
    // the four parts never overlap.
    Rect::splitAround(Rect(0, 0, 100, 100), Rect(20, 30, 40, 50), left, top, bottom, right);
    EXPECT_EQ(left, Rect(0, 0, 20, 100));
    EXPECT_EQ(right, Rect(60, 0, 40, 100));
    EXPECT_EQ(top, Rect(20, 0, 40, 30));
    EXPECT_EQ(bottom, Rect(20, 80, 40, 20));
    // An empty left part leaves the top and bottom parts starting at the
    // outer edge.
    Rect::splitAround(Rect(0, 0, 100, 100), Rect(0, 0, 40, 100), left, top, bottom, right);
    EXPECT_EQ(left, Rect(0, 0, 0, 0));
    // A part without area comes back as all zeros, not as a strip 40 wide with no height.
    EXPECT_EQ(top, Rect(0, 0, 0, 0));
    EXPECT_EQ(right, Rect(40, 0, 60, 100));

    int32_t start = 10, length = -4;
    Rect::normalizeSpan(start, length);
    // A negative length runs backwards from the start, so 10 and -4 become 6 and 4.
    EXPECT_EQ(start, 6);
    EXPECT_EQ(length, 4);
    Rect c(0, 0, 5, 5);
    EXPECT_EQ(c.centreX(), 2);
    // An odd width of 5 has no exact centre, and the flag chooses the side that gets the extra
    // pixel: x is 7 with it and 8 without.
    c.setCentreX(10, true);
    EXPECT_EQ(c.x, 7);
    c.setCentreX(10, false);
    EXPECT_EQ(c.x, 8);
}

TEST(Colour, Words) {
    const uint32_t c = packColour(0x12, 0x34, 0x56);
    // Red is in the lowest byte and blue in the third, so the hex digits read in reverse order.
    EXPECT_EQ(c, 0x563412u);
    EXPECT_EQ(colourRed(c), 0x12);
    EXPECT_EQ(colourGreen(c), 0x34);
    EXPECT_EQ(colourBlue(c), 0x56);
    uint32_t none = c;
    setNoColour(none);
    EXPECT_TRUE(isNoColour(none));
    // Zero is black, a real colour, so it cannot serve as the mark for none.
    EXPECT_FALSE(isNoColour(0));
}

} // namespace
