/*
 * Checks a region that is empty, one rectangle or a list of them, from its bounds and hit tests to
 * combining, copying and drawing. The helpers turn plain vectors into list regions and back, so
 * expected results can be written as rectangles. Several lists are longer than 16, so they run
 * over more than one storage block. The copy test also follows reference counts, since a region
 * shares its link and object with its copies.
 */
#include "bookengine/layout/RectRegion.h"

#include "PagesTestSupport.h"
#include "RecordingWindow.h"
#include "bookengine/base/WideString.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::unique_ptr<RectList> listOf(const std::vector<Rect>& rects) {
    SegmentedArrayHolder holder;
    for (const Rect& rect : rects)
        EXPECT_TRUE(holder.append(rect));
    // Hands the finished list to the caller, who then owns it.
    return holder.take();
}

RectRegion listRegion(const std::vector<Rect>& rects) {
    RectRegion region;
    region.setRectList(listOf(rects));
    return region;
}

std::vector<Rect> rectsOf(const RectRegion& region) {
    // The region fills a list of the test's own, so the vector built from it does not depend on
    // the region afterwards.
    RectList list;
    EXPECT_TRUE(region.rectangles(list));
    std::vector<Rect> out;
    for (uint32_t i = 0; i < list.count(); ++i)
        out.push_back(list.at(i));
    return out;
}

} // namespace

TEST(RectRegionTest, KindsGiveTheirRectanglesBoundsAndEndPoint) {
    RectRegion region;
    EXPECT_EQ(region.kind(), RectRegion::kEmpty);
    EXPECT_EQ(region.boundsRect(), (Rect{-10000, -10000, 20000, 20000}));
    EXPECT_EQ(region.rectCount(), 0u);
    EXPECT_EQ(region.bounds(), Rect{});
    EXPECT_EQ(region.endPoint().x, 0);
    EXPECT_EQ(region.endPoint().y, 0);

    region.setRect(Rect{10, 20, 30, 40});
    EXPECT_EQ(region.kind(), RectRegion::kSingle);
    EXPECT_EQ(region.rectCount(), 1u);
    EXPECT_EQ(region.bounds(), (Rect{10, 20, 30, 40}));
    // The end point is the last pixel inside, not the edge: 10 + 30 - 1 = 39 and 20 + 40 - 1 = 59.
    EXPECT_EQ(region.endPoint().x, 39);
    EXPECT_EQ(region.endPoint().y, 59);

    // A list over two blocks of 16: the union, the last rectangle's corner,
    // the addresses in order.
    std::vector<Rect> rects;
    for (int32_t i = 0; i < 20; ++i)
        rects.push_back(Rect{5 * i, 12 * i, 4, 10});
    region.setRectList(listOf(rects));
    EXPECT_EQ(region.kind(), RectRegion::kList);
    EXPECT_EQ(region.rectCount(), 20u);
    // The last rectangle, i = 19, starts at 95, 228 and measures 4 x 10, so the union ends at 99
    // and 238.
    EXPECT_EQ(region.bounds(), (Rect{0, 0, 99, 238}));
    EXPECT_EQ(region.endPoint().x, 98);
    EXPECT_EQ(region.endPoint().y, 237);
    const Rect* addresses[32] = {};
    ASSERT_EQ(region.rects(addresses, 32), 20u);
    // Entry 17 lies in the second block, which starts at 16.
    EXPECT_EQ(*addresses[17], rects[17]);
    // The capacity limits the result: 3 addresses are given although the region has 20.
    EXPECT_EQ(region.rects(addresses, 3), 3u);
    EXPECT_EQ(rectsOf(region), rects);

    region.setBoundsRect(Rect{0, 0, 50, 50});
    region.reset();
    EXPECT_EQ(region.kind(), RectRegion::kEmpty);
    EXPECT_EQ(region.rectList(), nullptr);
    // A reset also puts back the wide default bounds, so a narrow clip does not carry over to the
    // next use.
    EXPECT_EQ(region.boundsRect(), RectRegion::kEmptyBounds);
    EXPECT_TRUE(rectsOf(region).empty());
}

TEST(RectRegionTest, HitTestLooksInsideTheBoundsFirstThenGrowsEachRectangle) {
    // A list region; the point (8, 15) is two units left of its second
    // rectangle.
    RectRegion region = listRegion({Rect{40, 0, 20, 10}, Rect{10, 12, 20, 10}});
    // A margin of 2 moves the second rectangle's left edge from 10 to 8, so x = 8 hits and x = 7
    // misses. The bounds are not grown, so bounds starting at 10 still shut out x = 8. The last
    // pixel inside is 29, 21.
    struct Case {
        Rect bounds;
        int32_t margin;
        Point point;
        bool hit;
    } cases[] = {
        {RectRegion::kEmptyBounds, 2, {8, 15}, true},
        {RectRegion::kEmptyBounds, 0, {8, 15}, false},
        {RectRegion::kEmptyBounds, 2, {7, 15}, false},
        {Rect{10, 0, 100, 100}, 2, {8, 15}, false}, // grown, but outside the bounds
        {Rect{10, 0, 100, 100}, 2, {29, 21}, true},
        {RectRegion::kEmptyBounds, 0, {30, 21}, false}, // the right edge is outside
        {RectRegion::kEmptyBounds, 0, {45, 5}, true},
    };
    for (const Case& c : cases) {
        region.setBoundsRect(c.bounds);
        EXPECT_EQ(region.hitTest(c.margin, c.point), c.hit)
            << "margin " << c.margin << " at " << c.point.x << "," << c.point.y;
    }

    RectRegion single;
    single.setRect(Rect{10, 12, 20, 10});
    EXPECT_TRUE(single.hitTest(2, Point{8, 15}));
    EXPECT_FALSE(single.hitTest(0, Point{8, 15}));
    RectRegion empty;
    // A margin grows rectangles, and an empty region has none to grow, so even 100 gives no hit.
    EXPECT_FALSE(empty.hitTest(100, Point{0, 0}));
}

TEST(RectRegionTest, SymmetricDifferenceDropsWhatBothCoverRowByRow) {
    // An area stays when it is covered an odd number of times, which is why the part covered three
    // times remains. Only rectangles with the same top and height are set against each other, so
    // rows 10 and 12 high both stay whole.
    struct Case {
        const char* name;
        std::vector<Rect> first, second, expected;
    } cases[] = {
        {"equal regions", {{0, 0, 50, 10}, {0, 10, 30, 10}}, {{0, 0, 50, 10}, {0, 10, 30, 10}}, {}},
        {"a selection grown to the right",
         {{0, 0, 100, 10}},
         {{50, 0, 100, 10}},
         {{0, 0, 50, 10}, {100, 0, 50, 10}}},
        {"a second line added",
         {{0, 0, 100, 10}},
         {{0, 0, 100, 10}, {0, 10, 40, 10}},
         {{0, 10, 40, 10}}},
        {"runs that touch become one", {{0, 0, 50, 10}}, {{50, 0, 50, 10}}, {{0, 0, 100, 10}}},
        {"covered three times stays",
         {{0, 0, 30, 10}, {10, 0, 10, 10}},
         {{10, 0, 10, 10}},
         {{0, 0, 30, 10}}},
        {"rows of another height are apart",
         {{0, 0, 20, 10}},
         {{0, 0, 20, 12}},
         {{0, 0, 20, 10}, {0, 0, 20, 12}}},
    };
    for (const Case& c : cases) {
        RectRegion result;
        // Gives the result old content, which must be gone afterwards, even when the two regions
        // cancel out.
        result.setRect(Rect{1, 1, 1, 1});
        ASSERT_TRUE(
            RectRegion::symmetricDifference(listRegion(c.first), listRegion(c.second), result))
            << c.name;
        EXPECT_EQ(rectsOf(result), c.expected) << c.name;
        EXPECT_EQ(result.kind(), c.expected.empty() ? RectRegion::kEmpty : RectRegion::kList)
            << c.name;
    }
}

TEST(RectRegionTest, SymmetricDifferenceWithAnEmptyRegionIsACopyOfTheOther) {
    RectRegion region;
    region.setRect(Rect{3, 4, 5, 6});
    RectRegion empty;
    RectRegion result;
    ASSERT_TRUE(RectRegion::symmetricDifference(region, empty, result));
    // The copy keeps the single kind, whereas a computed difference comes back as a list.
    EXPECT_EQ(result.kind(), RectRegion::kSingle);
    EXPECT_EQ(result.rect(), (Rect{3, 4, 5, 6}));
    ASSERT_TRUE(RectRegion::symmetricDifference(empty, region, result));
    EXPECT_EQ(result.rect(), (Rect{3, 4, 5, 6}));

    // The result may be one of the inputs.
    RectRegion old = listRegion({{0, 0, 100, 10}});
    // The old region is both input and output, so it must be read before it is overwritten. Taking
    // 60 from a width of 100 leaves 40 at x = 60.
    ASSERT_TRUE(RectRegion::symmetricDifference(old, listRegion({{0, 0, 60, 10}}), old));
    EXPECT_EQ(rectsOf(old), (std::vector<Rect>{{60, 0, 40, 10}}));
}

TEST(RectRegionTest, CopiesCountTheirReferencesAndMovesHandThemOn) {
    int destroyed = 0;
    LinkTarget* link = makeLink(LinkTarget::kUrl, u"oeb:book?id=1");
    auto* object = new CountingObject(ImageObject::kControlOrMarker, &destroyed);
    {
        RectRegion region = listRegion({{0, 0, 10, 10}, {0, 10, 10, 10}});
        region.setFlags(7);
        region.setBoundsRect(Rect{0, 0, 10, 15});
        region.adoptLink(link);
        region.setObject(object);
        // Drops the reference from new; the one setObject took keeps the object alive. The link
        // needs no such step, as adoptLink takes over the caller's reference.
        object->release();

        // The hotspot list holds copies.
        TypedSegmentedArray<RectRegion> hotspots(2);
        ASSERT_EQ(hotspots.append(region), 0);
        // One reference is the region's and one is the copy's.
        EXPECT_EQ(link->references(), 2);
        EXPECT_EQ(object->references(), 2);
        RectRegion& copy = hotspots.at(0);
        EXPECT_EQ(copy.flags(), 7);
        EXPECT_EQ(copy.boundsRect(), (Rect{0, 0, 10, 15}));
        ASSERT_NE(copy.rectList(), region.rectList()); // a list of its own
        EXPECT_EQ(rectsOf(copy), rectsOf(region));
        // The point is inside the second rectangle, rows 10 to 19, but below the bounds, which end
        // at 15.
        EXPECT_FALSE(copy.hitTest(0, Point{5, 17})); // the bounds travel with the copy

        // A move hands both references on and releases what the target held.
        RectRegion target;
        // Gives the target a link of its own, so the move has something to replace.
        target.adoptLink(makeLink(LinkTarget::kScript, u"x()"));
        region.moveInto(target);
        EXPECT_EQ(region.link(), nullptr);
        EXPECT_EQ(region.object(), nullptr);
        EXPECT_EQ(region.rectList(), nullptr);
        EXPECT_EQ(target.link(), link);
        // Still 2, because a move passes the reference on without adding one.
        EXPECT_EQ(link->references(), 2);
        EXPECT_EQ(target.rectCount(), 2u);
        EXPECT_EQ(target.flags(), 7);
        // Destroys the copy in the list, which leaves the target as the object's only holder.
        hotspots.freeBlocks();
        EXPECT_EQ(object->references(), 1);
    }
    // The target went out of scope with the block and released the last reference; a count of 1
    // rules out a second destruction.
    EXPECT_EQ(destroyed, 1);
}

TEST(RectRegionTest, LinkTextNeedsALinkWithAText) {
    RectRegion region;
    WideString text(u"kept");
    EXPECT_FALSE(region.linkText(text));
    region.adoptLink(makeLink(LinkTarget::kUrl));
    // A link is there now, but its text is empty, and that counts as having none.
    EXPECT_FALSE(region.linkText(text));
    region.adoptLink(makeLink(LinkTarget::kUrl, u"oeb:a"));
    ASSERT_TRUE(region.linkText(text));
    EXPECT_TRUE(text == WideString(u"oeb:a"));
}

TEST(RectRegionTest, DrawHandsEveryRectangleToTheWindow) {
    RecordingWindow window;
    std::vector<Rect> rects;
    // Eighteen rectangles run past the first block of 16, so drawing has to carry on into the
    // second.
    for (int32_t i = 0; i < 18; ++i)
        rects.push_back(Rect{0, 10 * i, 40, 10});
    RectRegion region = listRegion(rects);
    region.draw(&window, true);
    EXPECT_EQ(window.inverted, rects);

    window.inverted.clear();
    RectRegion().draw(&window, true);
    EXPECT_TRUE(window.inverted.empty());
    RectRegion single;
    single.setRect(Rect{1, 2, 3, 4});
    single.draw(&window, false);
    // The region is drawn by inverting, with the flag false here as with true above.
    EXPECT_EQ(window.inverted, (std::vector<Rect>{{1, 2, 3, 4}}));
}
