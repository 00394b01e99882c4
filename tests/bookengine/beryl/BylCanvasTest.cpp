/*
 * Checks the drawing side of the reader with Google Test, from rectangle arithmetic up to page
 * elements and the actions attached to them. Geometry and raster tests compare rectangles and
 * pixel bytes directly. Page model tests build words and containers by hand, draw them on a canvas
 * that logs its calls, and compare the order, rectangles and colours of that log. Ids come from a
 * counter passed by reference, so the order in which elements are constructed decides the ids that
 * later assertions expect. The last tests check which label, name and parameters a callback
 * reports, and which callback a link produces.
 */
#include "bookengine/beryl/BylCanvas.h"
#include "bookengine/beryl/BerylLog.h"
#include "bookengine/beryl/BylBook.h"
#include "bookengine/beryl/BylCallback.h"
#include "bookengine/beryl/BylPageModel.h"
#include "bookengine/beryl/BylRasterCanvas.h"
#include "bookengine/beryl/CDrawJPEGImage.h"
#include "tests/fixtures/beryl/QuietLog.h"

#include <gtest/gtest.h>

#include <climits>
#include <sstream>

using namespace BylReader;

namespace {

using Quiet = BerylFixtures::QuietLog;

// Records what the page model asks of a canvas.
struct RecordingCanvas : Canvas {
    // One logged canvas call. Fields that an operation has no value for stay empty: an outline has
    // no colour here, and fills, inversions and multiplications have no kind.
    struct Call {
        std::string op;
        Rect rect;
        CDraw::Color color;
        std::string kind;
    };
    std::vector<Call> calls;
    int32_t width() override { return 100; }
    int32_t height() override { return 100; }
    void fillRect(const CDraw::Color& c, const Rect& r) override {
        calls.push_back({"fill", r, c, ""});
    }
    void outline(const std::string& kind, const Rect& r, const std::string&) override {
        calls.push_back({"outline", r, {}, kind});
    }
    // The colour is copied out of the image at the moment of the call. Words colour their glyph
    // images while drawing, so reading it later from the shared image could show the colour of a
    // later draw. The record is dereferenced unchecked, so it must not be null.
    void drawImage(const std::shared_ptr<Img>& img, const Rect& r) override {
        calls.push_back({"image", r, img->image->color(), img->kind});
    }
    void invertRect(const CDraw::Color& c, const Rect& r) override {
        calls.push_back({"invert", r, c, ""});
    }
    void multiplyRect(const CDraw::Color& c, const Rect& r) override {
        calls.push_back({"multiply", r, c, ""});
    }
    // A 1:1 transform keeps the rectangles readable.
    RecordingCanvas() { setScale(1, 1); }
    // Filters the log by operation and keeps call order. The result is a copy, so it stays valid
    // after calls.clear().
    std::vector<Call> of(const std::string& op) const {
        std::vector<Call> out;
        for (const Call& c : calls)
            if (c.op == op)
                out.push_back(c);
        return out;
    }
};

// A stand-alone glyph record with a 1 by 1 raster behind it. The kind says "vector" although the
// image is a raster, which is enough here because these tests look at rectangles, ids and colours
// and not at glyph pixels.
std::shared_ptr<Img> glyph(int32_t id) {
    return std::make_shared<Img>(
        "vector", id, std::make_unique<CDraw::RasterImage>(1, 1, 1, CDraw::Color{}), Rect());
}

// Builds a word with one glyph per rectangle. The word takes its id from the counter and advances
// it, while glyph ids restart at 0 in each word. The word's box is not passed in; it grows out of
// the rectangles given to addGlyph.
std::shared_ptr<Word> word(int32_t& counter, const std::string& text, std::vector<Rect> rects) {
    auto w = std::make_shared<Word>(counter, text);
    int32_t id = 0;
    for (const Rect& r : rects)
        w->addGlyph(r, glyph(id++));
    return w;
}

} // namespace

TEST(BylGeometry, MapAndUnite) {
    // Each row maps r from the frame "from" into the frame "to". In the double size row, x is (15
    // - 10) * 100 / 50 = 10 and the height is 6 * 100 / 50 = 12. In the last row, 1073741823 *
    // 1000 / 2147483647 is just under 500 and gives 499, which needs a 64-bit product.
    struct Case {
        Rect r, to, from, want;
    } cases[] = {
        // Same size: moved.
        {{15, 25, 5, 5}, {100, 200, 50, 50}, {10, 20, 50, 50}, {105, 205, 5, 5}},
        // Double size: scaled about the frame corner.
        {{15, 25, 5, 6}, {0, 0, 100, 100}, {10, 20, 50, 50}, {10, 10, 10, 12}},
        // Truncation toward zero for a point left of the frame.
        {{7, 20, 3, 3}, {0, 0, 20, 20}, {10, 20, 30, 30}, {-2, 0, 2, 2}},
        // A source frame without area moves instead of dividing by zero.
        {{15, 25, 5, 5}, {100, 100, 40, 40}, {10, 20, 0, 50}, {105, 105, 5, 5}},
        {{15, 25, 5, 5}, {100, 100, 40, 40}, {10, 20, 50, 0}, {105, 105, 5, 5}},
        // Products beyond 32 bits.
        {{INT32_MAX / 2, 0, INT32_MAX / 2, 1},
         {0, 0, 1000, 1},
         {0, 0, INT32_MAX, 1},
         {499, 0, 499, 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mapRect(c.r, c.to, c.from), c.want) << c.r.x << "," << c.from.width;
    // The union is taken over edges: the right edge is max(10, 5 + 20) = 25, the top is -5 and the
    // bottom is max(10, 0) = 10, so the height is 15.
    EXPECT_EQ(uniteRects({0, 0, 10, 10}, {5, -5, 20, 5}), Rect(0, -5, 25, 15));
}

TEST(BylGeometry, CanvasTransform) {
    RecordingCanvas canvas;
    canvas.setScale(100, 2400);
    // One inch (1440 units) at 100/2400 is 60 units, rounded.
    EXPECT_EQ(canvas.toDevice({1440, 2880, 1440, 23}), Rect(60, 120, 60, 1));
    // From here toDevice answers in 64ths of a pixel: 1440 units are 60 pixels, or 3840, and 24
    // units are one pixel, or 64. The other conversions below keep working in whole pixels, so
    // their results must not be mixed with those of toDevice.
    canvas.setSubpixelUnits();
    EXPECT_EQ(canvas.toDevice({1440, 0, 24, 0}), Rect(3840, 0, 64, 0));
    EXPECT_EQ(canvas.toSource({60, 120, 60, 0}), Rect(1440, 2880, 1440, 0));
    // Whole-pixel conversion truncates where toDevice rounds: 47 * 100 / 2400 is 1.96 and gives 1,
    // whereas 23 units, 0.96 of a pixel, gave 1 above.
    EXPECT_EQ(canvas.toDeviceWhole({1440, 47, 0, 0}), Rect(60, 1, 0, 0));
    EXPECT_EQ(canvas.toDeviceLength(1440), 60);
    EXPECT_EQ(canvas.toSourceLength(60), 1440);
    // Products beyond 32 bits are clamped, not wrapped.
    canvas.setScale(INT32_MAX, 1);
    EXPECT_EQ(canvas.toDevice({INT32_MAX, -INT32_MAX, 0, 0}).x, INT32_MAX);
    EXPECT_EQ(canvas.toDevice({INT32_MAX, -INT32_MAX, 0, 0}).y, INT32_MIN);
    // Zero denominators and numerators give nothing instead of a fault.
    canvas.setScale(5, 0);
    EXPECT_EQ(canvas.toDevice({1, 2, 3, 4}), Rect());
    EXPECT_EQ(canvas.toDeviceWhole({1, 2, 3, 4}), Rect());
    EXPECT_EQ(canvas.toDeviceLength(7), 0);
    // The way back to source units divides by the numerator, so here it is the zero numerator that
    // has to be caught.
    canvas.setScale(0, 5);
    EXPECT_EQ(canvas.toSource({1, 2, 3, 4}), Rect());
    EXPECT_EQ(canvas.toSourceLength(7), 0);
    // Red sits in the lowest byte and blue in the third, so the value is 1 + 512 + 196608 =
    // 197121.
    EXPECT_EQ(packedColor({1, 2, 3}), 1 + 2 * 256 + 3 * 65536);
    // The weights 5, 8 and 3 add up to 16, so white stays 255 and no channel sum needs scaling
    // beyond the one division. Here it is (80 + 256 + 144) / 16 = 30.
    EXPECT_EQ(CDraw::greyOf({16, 32, 48}), (5 * 16 + 8 * 32 + 3 * 48) / 16);
}

TEST(BylRasterCanvas, SetupFillAndReuse) {
    // A requested width of 3 comes out as 5, while the height of 200 is kept. Canvas and raster
    // must agree on the adjusted width, so callers should ask width() instead of reusing the
    // number they passed in.
    RasterCanvas canvas(3, 200, 4);
    ASSERT_NE(canvas.raster(), nullptr);
    EXPECT_EQ(canvas.width(), 5);
    EXPECT_EQ(canvas.raster()->width(), 5);
    EXPECT_EQ(canvas.raster()->height(), 200);
    EXPECT_EQ(canvas.raster()->pixels()[0], 255);

    // fillRect (64, 64, 64, 64) at 6 fraction bits covers pixels 1 and 2.
    RasterCanvas grey(8, 8, 1);
    // The pixel holding the far edge is included: the start is 64 / 64 = 1 and the end is (64 +
    // 64) / 64 = 2, so a rectangle one pixel wide touches two pixels.
    grey.fillRect({0, 0, 0}, {64, 64, 64, 64});
    const CDraw::RasterImage* r = grey.raster();
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(r->pixels()[y * r->stride() + x],
                      (x >= 1 && x <= 2 && y >= 1 && y <= 2) ? 0 : 255)
                << x << "," << y;
    // The same setup keeps the raster and its pixels; another size replaces it.
    const CDraw::RasterImage* before = grey.raster();
    // Pixel (1, 1) was painted black above, so finding 0 there shows that an unchanged setup
    // neither reallocates nor clears.
    grey.setup(8, 8, 1);
    EXPECT_EQ(grey.raster(), before);
    EXPECT_EQ(grey.raster()->pixels()[grey.raster()->stride() + 1], 0);
    // The background colour is seen once a new raster is made, which the change of width from 8 to
    // 9 forces.
    grey.setBackgroundColor({10, 10, 10});
    grey.setup(9, 8, 1);
    EXPECT_EQ(grey.raster()->pixels()[grey.raster()->stride() + 1], 10);
    // A rectangle of zero size still touches the pixel it starts in, by the same inclusive edge
    // rule as fillRect. Inverting 10 against 255 gives 245.
    grey.invertRect({255, 255, 255}, {0, 0, 0, 0});
    EXPECT_EQ(grey.raster()->pixels()[0], 245);
    RasterCanvas none;
    none.fillRect({0, 0, 0}, {0, 0, 64, 64}); // nothing without a raster
    EXPECT_EQ(none.raster(), nullptr);
}

TEST(BylRasterCanvas, FailedImageLeavesYellow) {
    Quiet quiet;
    RasterCanvas canvas(10, 10, 3);
    auto broken = std::make_shared<Img>(
        "raster", 4, std::unique_ptr<CDraw::Image>(CDraw::JPEGImage::create("not a jpeg")), Rect());
    // The rectangle starts at 128 / 64 = pixel 2 and ends at pixel 4, so the pixel read below, (3,
    // 3), lies inside it.
    canvas.drawImage(broken, {128, 128, 128, 128});
    const CDraw::RasterImage* r = canvas.raster();
    const uint8_t* p = r->pixels() + 3 * r->stride() + 3 * 3;
    EXPECT_EQ(p[0], 255);
    EXPECT_EQ(p[1], 255);
    EXPECT_EQ(p[2], 0);
    EXPECT_EQ(r->pixels()[0], 255); // outside stays white
    // Yellow and white differ only in blue, so this third byte is the one that proves the corner
    // was left alone.
    EXPECT_EQ(r->pixels()[2], 255);
    canvas.drawImage(nullptr, {0, 0, 64, 64}); // a null record draws nothing
    EXPECT_EQ(r->pixels()[2], 255);
}

TEST(BylRasterCanvas, Outlines) {
    EXPECT_EQ(RasterCanvas::outlineColor(""), (CDraw::Color{59, 99, 9}));
    // "Glyph" drives the hash below zero (-776121288): the divisions truncate
    // toward zero on the signed value.
    EXPECT_EQ(RasterCanvas::outlineColor("Glyph"), (CDraw::Color{56, 27, 24}));
    // The second string is assembled at run time, so equal colours show that the hash depends on
    // the characters and not on where the literal is stored.
    EXPECT_EQ(RasterCanvas::outlineColor("Word"),
              RasterCanvas::outlineColor(std::string("Wo") + "rd"));

    RasterCanvas canvas(10, 10, 3);
    // Outline mode is tested when the outline is requested, so this one is dropped for good and
    // does not appear once the mode is switched on.
    canvas.outline("Word", {64, 64, 256, 256});
    EXPECT_TRUE(canvas.outlines().empty()); // outline mode is off
    canvas.setOutlineMode(true);
    canvas.kindEnabled("Glyph") = false;
    canvas.outline("Glyph", {0, 0, 64, 64});
    canvas.outline("Word", {64, 64, 256, 256});
    ASSERT_EQ(canvas.outlines().size(), 1u);
    // Outlines are queued until this call, which draws them into the canvas's own raster, empties
    // the queue and returns that same raster, not a copy.
    CDraw::RasterImage* r = canvas.flushOutlines();
    EXPECT_TRUE(canvas.outlines().empty());
    ASSERT_EQ(r, canvas.raster());
    const CDraw::Color c = RasterCanvas::outlineColor("Word");
    auto at = [&](int x, int y) { return r->pixels()[y * r->stride() + 3 * x]; };
    EXPECT_EQ(at(1, 1), c.red); // corner
    // The far edge is inclusive here too: (64 + 256) / 64 = 5, so the frame runs from pixel 1 to
    // pixel 5.
    EXPECT_EQ(at(5, 1), c.red); // top edge at x + width
    EXPECT_EQ(at(1, 5), c.red); // left edge at y + height
    EXPECT_EQ(at(3, 3), 255);   // inside stays white
}

TEST(BylPageModel, WordDrawMovedOrScaled) {
    int32_t counter = 0;
    auto w = word(counter, "ab", {{10, 10, 10, 20}, {20, 10, 10, 20}});
    EXPECT_EQ(w->box, Rect(10, 10, 20, 20));
    RecordingCanvas canvas;
    canvas.setTextColor({1, 2, 3});
    // The target has the size of the word's box, so glyphs are only shifted, by 110 - 10 = 100.
    w->draw(canvas, {110, 10, 20, 20});
    auto images = canvas.of("image");
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].rect, Rect(110, 10, 10, 20));
    EXPECT_EQ(images[1].rect, Rect(120, 10, 10, 20));
    EXPECT_EQ(images[0].color, (CDraw::Color{1, 2, 3}));
    auto outlines = canvas.of("outline");
    // One outline for the word, then one for each of its two glyphs.
    ASSERT_EQ(outlines.size(), 3u);
    EXPECT_EQ(outlines[0].kind, "Word");
    EXPECT_EQ(outlines[1].kind, "Glyph");

    canvas.calls.clear();
    canvas.setLinkColor({9, 9, 9});
    w->linkColor = true;
    // The second glyph starts 10 units into a box 20 wide, so it lands at 10 * 40 / 20 = 20 with
    // width 20, and its height becomes 20 * 10 / 20 = 10.
    w->draw(canvas, {0, 0, 40, 10}); // twice as wide, half as high
    images = canvas.of("image");
    EXPECT_EQ(images[1].rect, Rect(20, 0, 20, 10));
    EXPECT_EQ(images[1].color, (CDraw::Color{9, 9, 9}));

    // A glyph without area keeps the box but is drawn; a word without area
    // draws nothing.
    w->addGlyph({500, 500, 0, 7}, glyph(9));
    EXPECT_EQ(w->box, Rect(10, 10, 20, 20));
    EXPECT_EQ(w->glyphs.size(), 3u);
    auto empty = std::make_shared<Word>(counter, "x");
    canvas.calls.clear();
    empty->draw(canvas, {0, 0, 10, 10});
    EXPECT_TRUE(canvas.calls.empty());
}

TEST(BylPageModel, HyphenJoining) {
    int32_t counter = 10;
    // "exam-" with its hyphen glyph at x 40; "ple" on the next line.
    auto first = word(counter, "exam-", {{0, 0, 20, 10}, {20, 0, 20, 10}, {40, 0, 10, 10}});
    first->baseline = 8;
    auto second = word(counter, "ple", {{100, 50, 15, 10}, {115, 50, 15, 10}});
    second->baseline = 8;
    // The second argument is the offset of the hyphen within the first word. A non-zero value
    // drops the hyphen from the text and places the continuation there. The first word then
    // answers for the whole text, while the second is hidden and reports none, so the text is not
    // delivered twice.
    ASSERT_TRUE(first->setContinuation(second, 40));
    EXPECT_TRUE(second->hidden);
    EXPECT_EQ(second->text(), "");
    EXPECT_EQ(second->previousPart.lock(), first);
    ASSERT_TRUE(first->joined);
    const Word& j = *first->joined;
    EXPECT_EQ(first->text(), "example");
    EXPECT_EQ(j.id, first->id);
    ASSERT_EQ(j.glyphs.size(), 5u);
    // The continuation's glyphs start right after the 40 units kept.
    EXPECT_EQ(j.glyphs[3].rect, Rect(40, 0, 15, 10));
    EXPECT_EQ(j.glyphs[4].rect, Rect(55, 0, 15, 10));
    EXPECT_EQ(j.box, Rect(0, 0, 70, 10));
    EXPECT_EQ(j.baseline, 8);
    ASSERT_EQ(j.eraseBoxes.size(), 1u);
    EXPECT_EQ(j.eraseBoxes[0].glyphIndex, 3);
    EXPECT_EQ(j.eraseBoxes[0].rect, Rect(40, 0, 15, 10)); // hyphen and first glyph
    // The erase box is filled just before its glyph.
    RecordingCanvas canvas;
    // The hyphen glyph is still drawn, then painted over. Calls 0 to 2 are the images of "exam-",
    // call 3 fills the erase box, and call 4 draws the first glyph of "ple", which would otherwise
    // be wiped out by the fill. Outlines follow after the images.
    first->joined->draw(canvas, first->joined->box);
    ASSERT_GE(canvas.calls.size(), 5u);
    EXPECT_EQ(canvas.calls[3].op, "fill");
    EXPECT_EQ(canvas.calls[4].op, "image");

    // Without a hyphen offset the text stays whole and nothing is erased.
    auto a = word(counter, "well-", {{0, 0, 10, 10}});
    auto b = word(counter, "known", {{0, 20, 10, 10}});
    ASSERT_TRUE(a->setContinuation(b, 0));
    EXPECT_EQ(a->text(), "well-known");
    EXPECT_TRUE(a->joined->eraseBoxes.empty());

    // A third part joins into the first part's word too.
    auto c = word(counter, "ness", {{0, 40, 10, 10}});
    // The new part is attached to b, yet the joined word of a must be rebuilt as well, because a
    // is the head of the chain and holds the glyphs of all three parts.
    ASSERT_TRUE(b->setContinuation(c, 0));
    EXPECT_EQ(a->joined->glyphs.size(), 3u);
    EXPECT_EQ(b->text(), "");
}

TEST(BylPageModel, ContinuationCyclesRefused) {
    int32_t counter = 0;
    auto a = word(counter, "a", {{0, 0, 1, 1}});
    auto b = word(counter, "b", {{0, 0, 1, 1}});
    auto c = word(counter, "c", {{0, 0, 1, 1}});
    // A weak pointer observes the first word without keeping it alive, so it can tell at the end
    // whether the chain formed an ownership loop.
    std::weak_ptr<Word> watch = a;
    EXPECT_FALSE(a->setContinuation(a, 0));
    ASSERT_TRUE(a->setContinuation(b, 0));
    ASSERT_TRUE(b->setContinuation(c, 0));
    EXPECT_FALSE(c->setContinuation(a, 0));
    EXPECT_FALSE(b->setContinuation(a, 0));
    // A stale back pointer cannot hide a loop: a's chain leads on to x.
    auto x = word(counter, "x", {{0, 0, 1, 1}});
    auto y = word(counter, "y", {{0, 0, 1, 1}});
    ASSERT_TRUE(x->setContinuation(y, 0));
    ASSERT_TRUE(c->setContinuation(x, 0));
    // The chain is now a, b, c, x, y. Linking y to a would close it, and the loop is several steps
    // away from both words involved, so comparing direct neighbours would not find it.
    EXPECT_FALSE(y->setContinuation(a, 0));
    // Nothing holds itself: dropping the holders frees every part.
    a.reset();
    b.reset();
    c.reset();
    EXPECT_TRUE(watch.expired());
}

TEST(BylPageModel, ContainerIdsTextAndWidths) {
    int32_t counter = 5;
    Container empty("region");
    EXPECT_EQ(empty.firstId(), -1);
    EXPECT_EQ(empty.lastId(), -1);
    std::ostringstream none;
    empty.writeText(none, 0, 100);
    EXPECT_EQ(none.str(), "");

    auto parent = std::make_shared<Container>("region");
    parent->addDrawable(word(counter, "a", {{0, 0, 30, 10}}));  // 5
    parent->addDrawable(word(counter, "b", {{30, 0, 50, 10}})); // 6
    std::ostringstream tail;
    // Only items whose id lies in the range are written, so id 5 is left out; the container's line
    // end still follows.
    parent->writeText(tail, 6, 9);
    EXPECT_EQ(tail.str(), "b\n");
    auto child = std::make_shared<Container>("region");
    child->addDrawable(word(counter, "c", {{0, 20, 70, 10}})); // 7
    child->addDrawable(std::make_shared<LineBreak>(counter));  // 8
    auto later = std::make_shared<Container>("region");
    later->addDrawable(word(counter, "d", {{0, 40, 20, 10}})); // 9
    parent->addChild(child);
    parent->addChild(later);
    parent->addChild(nullptr);
    parent->addDrawable(nullptr);
    EXPECT_EQ(parent->children.size(), 2u);
    EXPECT_EQ(parent->firstId(), 5);
    EXPECT_EQ(parent->lastId(), 9);
    // The box covers children as well as own items: the right edge 80 comes from "b" (30 + 50) and
    // the bottom edge 50 from "d" (40 + 10).
    EXPECT_EQ(parent->box, Rect(0, 0, 80, 50));
    std::ostringstream all;
    parent->writeText(all, 0, 100);
    // Own items, then the children, then the own line end.
    EXPECT_EQ(all.str(), "a bc \nd\n\n");
    // The widest single item decides, here "c" with 70, and not the 80 that "a" and "b" take side
    // by side.
    EXPECT_EQ(parent->minWidth(), 70);
    // Child widths are summed with five percent added, in integer arithmetic: 90 * 105 / 100 = 94.
    // Own items do not count, which is why a container without children gives 0.
    EXPECT_EQ(parent->childWidthSum(), (70 + 20) * 105 / 100);
    EXPECT_EQ(child->childWidthSum(), 0);
}

TEST(BylPageModel, UnflowedDrawing) {
    int32_t counter = 0;
    auto page = std::make_shared<Page>(200, 100);
    EXPECT_EQ(page->tag, "page");
    auto region = std::make_shared<Container>("region");
    region->addDrawable(word(counter, "w", {{0, 0, 50, 50}}));
    region->addDrawable(std::make_shared<Image>(Rect(50, 0, 50, 50), counter, nullptr));
    page->addChild(region);
    RecordingCanvas canvas;
    // The scale is taken from the content, which spans 100 by 50, and not from the 200 by 100
    // given to the constructor. Both directions therefore double, and the picture at x 50 lands at
    // 100.
    page->drawUnflowed(canvas, {0, 0, 200, 100}); // twice the size
    ASSERT_GE(canvas.calls.size(), 4u);
    EXPECT_EQ(canvas.calls[0].kind, "page");
    EXPECT_EQ(canvas.calls[1].kind, "region");
    // The picture comes before the text; without a record it is dark red.
    EXPECT_EQ(canvas.calls[2].op, "fill");
    EXPECT_EQ(canvas.calls[2].rect, Rect(100, 0, 100, 100));
    EXPECT_EQ(canvas.calls[2].color, (CDraw::Color{127, 0, 0}));
    EXPECT_EQ(canvas.calls[3].kind, "Image");
    EXPECT_EQ(canvas.calls[4].op, "image");
    EXPECT_EQ(canvas.calls[4].rect, Rect(0, 0, 100, 100));
    // A container without area draws nothing.
    Container flat("region");
    canvas.calls.clear();
    flat.drawUnflowed(canvas, {0, 0, 10, 10});
    EXPECT_TRUE(canvas.calls.empty());
}

TEST(BylCallbacks, LabelsAndDescriptions) {
    int32_t counter = 7;
    Image picture(Rect(0, 0, 10, 10), counter, glyph(42));
    auto zoomed = std::make_shared<Container>("region");
    zoomed->box = Rect(3, 4, 120, 80);
    zoomed->row = 7;
    ShowPopupCallback popup("Notes");
    popup.pageId = 3;
    popup.rowId = 12;
    struct Case {
        // Held by reference to the base class, so describe() dispatches to the real type and
        // nothing is sliced. The callbacks have to be declared before the table and outlive it.
        const Callback& callback;
        std::string label, name;
        std::map<std::string, std::string> params;
    };
    FollowLinkCallback address("http://example.org/", "");
    FollowLinkCallback labelled("http://example.org/", "Site");
    FollowLinkCallback pageLink(3, 0, "", 1);
    // The last argument selects the reported name: 0 gives "menu" and 1 gives "direct".
    FollowLinkCallback menuLink(4, 55, "Chapter", 0);
    // A negative page means there is no target, so neither page nor id is reported; an id of 0
    // next to a valid page is.
    FollowLinkCallback noPlace(-1, -1, "", 1);
    ImageCallback image(&picture);
    ImageCallback noImage(nullptr);
    GoBackCallback back;
    FullScreenCallback zoom(zoomed);
    const Case cases[] = {
        {popup, "Notes", "popup", {{"pageId", "3"}, {"rowId", "12"}}},
        {address, "Go to http://example.org/", "direct", {{"href", "http://example.org/"}}},
        {labelled, "Site", "direct", {{"href", "http://example.org/"}}},
        {pageLink, "Go To Link", "direct", {{"page", "3"}, {"id", "0"}}},
        {menuLink, "Chapter", "menu", {{"page", "4"}, {"id", "55"}}},
        {noPlace, "Go To Link", "direct", {}},
        {image, "Image", "image", {{"id", "7"}, {"imageId", "42"}}},
        {noImage, "Image", "image", {}},
        {back, "Go Back", "", {}},
        {zoom, "Zoom", "zoom", {{"w", "120"}, {"h", "80"}, {"rowId", "7"}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.callback.label, c.label);
        const ActionInfo info = c.callback.describe();
        EXPECT_EQ(info.name, c.name) << c.label;
        EXPECT_EQ(info.params, c.params) << c.label;
    }
}

TEST(BylCallbacks, LinkMakesItsCallback) {
    int32_t counter = 0;
    Link link("Title", counter);
    // Page 0 does not count as a page target, so the address is used and the callback's page is
    // -1.
    link.page = 0;
    link.href = "http://x/";
    auto c = std::dynamic_pointer_cast<FollowLinkCallback>(link.makeCallback());
    ASSERT_TRUE(c);
    EXPECT_EQ(c->href, "http://x/");
    EXPECT_EQ(c->page, -1);
    // The address is still set on the link, but a page target takes precedence and the callback's
    // href comes out empty.
    link.page = 3;
    link.targetId = 9;
    link.direct = false;
    c = std::dynamic_pointer_cast<FollowLinkCallback>(link.makeCallback());
    ASSERT_TRUE(c);
    EXPECT_EQ(c->page, 3);
    EXPECT_EQ(c->id, 9);
    EXPECT_EQ(c->direct, 0);
    EXPECT_EQ(c->href, "");
    EXPECT_EQ(c->label, "Title");
    // A popup outranks the page target that is still set. The link's page and row then only say
    // where the popup belongs, and a fixed label replaces the link's own text.
    link.popup = std::make_shared<Container>("region");
    link.row = 4;
    auto p = std::dynamic_pointer_cast<ShowPopupCallback>(link.makeCallback());
    ASSERT_TRUE(p);
    EXPECT_EQ(p->label, "Show book notes");
    EXPECT_EQ(p->items, std::vector<std::shared_ptr<Container>>{link.popup});
    EXPECT_EQ(p->pageId, 3);
    EXPECT_EQ(p->rowId, 4);
}
