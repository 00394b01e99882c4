// Drawings: the "ADQM" block written and read back, the blocks the reader
// refuses, fitting and painting at the ends of the 32-bit range, and the
// pointer moves that merge into one point.

#include "bookengine/session/Drawing.h"
#include "bookengine/base/ByteStream.h"
#include "bookengine/layout/GdiWindow.h"
#include "bookengine/layout/OffscreenBitmap.h"
#include "bookengine/session/AnnotationList.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<uint8_t> bytesOf(const ByteStream& stream) {
    std::vector<uint8_t> bytes(stream.length());
    // An empty vector may give a null data pointer, so an empty stream skips the read and yields
    // an empty vector.
    if (!bytes.empty())
        stream.bytes().read(0, bytes.data(), static_cast<uint32_t>(bytes.size()));
    return bytes;
}

ByteStream streamOf(const std::vector<uint8_t>& bytes) {
    ByteStream stream;
    stream.writeBytes(static_cast<uint32_t>(bytes.size()), bytes.data());
    return stream;
}

// Appends the high byte first, whatever the machine's byte order: 0x00112233 becomes 00 11 22 33.
// Negative coordinates come in cast to unsigned, so their bit pattern is kept.
void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(v >> shift));
}

// A block with the given strokes (first, end) over p points.
std::vector<uint8_t> block(const std::vector<std::pair<uint32_t, uint32_t>>& strokes,
                           uint32_t announcedStrokes, uint32_t points, uint32_t announcedPoints,
                           Rect frame = Rect(0, 0, 100, 100)) {
    // The header takes 32 bytes: tag, version, four frame words, flags and stroke count. Each
    // stroke adds 16 bytes, the point count 4 and each point 8.
    std::vector<uint8_t> out = {'A', 'D', 'Q', 'M'};
    put32(out, 1);
    put32(out, static_cast<uint32_t>(frame.x));
    put32(out, static_cast<uint32_t>(frame.y));
    put32(out, static_cast<uint32_t>(frame.width));
    put32(out, static_cast<uint32_t>(frame.height));
    put32(out, 0);
    // The announced counts are written as given, apart from what really follows, so a case can
    // promise more strokes or points than the block holds.
    put32(out, announcedStrokes);
    for (const auto& [first, end] : strokes) {
        put32(out, 1);
        put32(out, first);
        put32(out, end);
        put32(out, 0x00112233);
    }
    put32(out, announcedPoints);
    for (uint32_t i = 0; i < points; ++i) {
        put32(out, i);
        put32(out, i * 2);
    }
    return out;
}

// A whole block: the frame, the flags, the strokes with their colours
// stored as the writer stores them (FF for none, else 00 and red, green,
// blue) and the points.
std::vector<uint8_t> drawingBlock(const Rect& frame, uint32_t flags,
                                  const std::vector<DrawingStroke>& strokes,
                                  const std::vector<Point>& points) {
    std::vector<uint8_t> out = {'A', 'D', 'Q', 'M'};
    put32(out, 1);
    for (int32_t v : {frame.x, frame.y, frame.width, frame.height})
        put32(out, static_cast<uint32_t>(v));
    put32(out, flags);
    // Both counts here come from the vectors themselves, so unlike block() this helper cannot
    // announce more than it writes.
    put32(out, static_cast<uint32_t>(strokes.size()));
    for (const DrawingStroke& stroke : strokes) {
        put32(out, static_cast<uint32_t>(stroke.kind));
        put32(out, stroke.first);
        put32(out, stroke.end);
        const uint32_t c = stroke.colour;
        // In memory red is the low byte, so red and blue change places: 0x00112233 is written as
        // 0x00332211, that is 00 33 22 11.
        put32(out, c == kNoStrokeColour ? 0xFF000000u
                                        : ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF));
    }
    put32(out, static_cast<uint32_t>(points.size()));
    for (const Point& p : points) {
        put32(out, static_cast<uint32_t>(p.x));
        put32(out, static_cast<uint32_t>(p.y));
    }
    return out;
}

// A drawing read from the block made of the parts; the test fails when it
// does not read.
void readInto(Drawing& drawing, const std::vector<uint8_t>& bytes, uint32_t style = 0) {
    ByteStream stream = streamOf(bytes);
    const uint32_t pair[2] = {0, 0};
    // ASSERT_TRUE returns from the enclosing function, so this helper has to be void. A failure
    // ends the helper alone; the calling test runs on, already marked as failed.
    ASSERT_TRUE(readDrawingBlock(drawing, stream, pair, style));
}

const uint32_t kPair[2] = {10, 20};

TEST(DrawingBlock, ADrawingRoundTripsEqualAndKeepsItsColoursAsStored) {
    std::vector<Point> points;
    // The points are x = -3, 7, 17, 27, 37, with y climbing from INT32_MIN, so both signs and the
    // lowest 32-bit value go through the block.
    for (int32_t i = 0; i < 5; ++i)
        points.push_back(Point{i * 10 - 3, INT32_MIN + i});
    const std::vector<uint8_t> bytes = drawingBlock(
        Rect(-5, 7, 300, 200), 3,
        {DrawingStroke{1, 0x00112233, 0, 3}, DrawingStroke{1, kNoStrokeColour, 3, 5}}, points);
    // 36 bytes for an empty block, two strokes of 16 and five points of 8 make 108.
    ASSERT_EQ(bytes.size(), 36u + 16 * 2 + 8 * 5);
    // The first stroke's colour: 00, then red, green and blue; "no colour"
    // is FF.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 44, bytes.begin() + 48),
              (std::vector<uint8_t>{0x00, 0x33, 0x22, 0x11}));
    // Byte 60 is the 32-byte header, the first stroke's 16 bytes and the 12 bytes before the
    // second stroke's colour.
    EXPECT_EQ(bytes[60], 0xFF);

    // The background colour 0x00332211 as a style word.
    Drawing coloured;
    coloured.setColour(0x00332211);
    EXPECT_EQ(coloured.style(), 0x1122330Fu);
    EXPECT_EQ(coloured.backgroundColour(), 0x00332211u);

    Drawing copy;
    ByteStream input = streamOf(bytes);
    // The block holds neither the marks nor the background colour: the marks come from the pair
    // and the colour from the style word, which is why both are passed beside the stream.
    ASSERT_TRUE(readDrawingBlock(copy, input, kPair, coloured.style()));
    EXPECT_EQ(copy.frame(), Rect(-5, 7, 300, 200));
    EXPECT_EQ(copy.flags(), 3);
    EXPECT_EQ(copy.markStart(), 10u);
    EXPECT_EQ(copy.markEnd(), 20u);
    EXPECT_EQ(copy.backgroundColour(), 0x00332211u);
    ASSERT_EQ(copy.strokes().count(), 2u);
    EXPECT_EQ(copy.strokes().at(0).colour, 0x00112233u);
    EXPECT_EQ(copy.strokes().at(1).colour, kNoStrokeColour);
    ASSERT_EQ(copy.points().count(), 5u);
    EXPECT_EQ(copy.points().at(4).x, 37);
    EXPECT_EQ(copy.points().at(4).y, INT32_MIN + 4);
    ByteStream again;
    uint32_t style = 0;
    ASSERT_TRUE(writeDrawingBlock(copy, again, &style));
    EXPECT_EQ(style, 0x1122330Fu);
    // Comparing whole blocks also checks the writer against drawingBlock(), which builds its bytes
    // independently.
    EXPECT_EQ(bytesOf(again), bytes);

    // An empty drawing is the 36-byte block.
    Drawing empty;
    ByteStream small;
    ASSERT_TRUE(writeDrawingBlock(empty, small, &style));
    EXPECT_EQ(small.length(), 36u);
    EXPECT_EQ(style, 0xFFFFFF0Fu);
}

TEST(DrawingBlock, BlocksThatAnnounceMoreThanTheyHoldOrPointOutsideAreRefused) {
    const std::vector<std::pair<uint32_t, uint32_t>> four = {{0, 1}, {1, 2}, {2, 3}, {3, 4}};
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool reads;
    };
    // The wrapping counts are chosen so that a 32-bit size comes out as 0: 0x10000000 strokes of
    // 16 bytes, or 0x20000000 points of 8, are exactly 2^32. With five strokes announced, the
    // point count and first points pass for a fifth stroke (4, 0, 0, 1), leaving a count of 2 and
    // exactly two points. The length then fits, but the strokes ending at 3 and 4 lie past those
    // points.
    std::vector<Case> cases = {
        {"whole", block(four, 4, 4, 4), true},
        {"5 strokes announced, 4 held", block(four, 5, 4, 4), false},
        {"more points announced", block(four, 4, 4, 5), false},
        {"a stroke ends past the points", block({{0, 5}}, 1, 4, 4), false},
        {"a stroke ends before it starts", block({{3, 2}}, 1, 4, 4), false},
        {"a stroke count whose size wraps 32 bits", block(four, 0x10000000u, 4, 4), false},
        {"a point count whose size wraps 32 bits", block(four, 4, 4, 0x20000000u), false},
        {"strokes in an empty frame", block(four, 4, 4, 4, Rect(0, 0, 0, 10)), false},
        {"no strokes in an empty frame", block({}, 0, 0, 0, Rect(0, 0, 0, 0)), true},
    };
    std::vector<uint8_t> tag = block(four, 4, 4, 4);
    tag[3] = 'X';
    cases.push_back({"another tag", tag, false});
    std::vector<uint8_t> version = block(four, 4, 4, 4);
    // Byte 7 is the low byte of the version word, which fills bytes 4 to 7.
    version[7] = 2;
    cases.push_back({"version 2", version, false});
    cases.push_back({"35 bytes", std::vector<uint8_t>(tag.begin(), tag.begin() + 35), false});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Drawing drawing;
        ByteStream stream = streamOf(c.bytes);
        EXPECT_EQ(readDrawingBlock(drawing, stream, kPair, 0), c.reads);
        if (!c.reads) {
            // Nothing half-read stays.
            EXPECT_EQ(drawing.strokes().count(), 0u);
            EXPECT_EQ(drawing.points().count(), 0u);
        }
    }
}

class RasterWindow : public ::testing::Test {
protected:
    // The surface has to be made before it is attached; painting then lands in this 8 by 8 bitmap,
    // with no real window behind it.
    void SetUp() override {
        window.makeBitmapSurface(&bitmap, Size{8, 8});
        window.attachTargetContext(&bitmap);
    }
    GdiWindow window{nullptr};
    OffscreenBitmap bitmap;
};

TEST_F(RasterWindow, AHugeFrameOnAOnePixelCanvasFitsAndPaintsWithoutOverflow) {
    Drawing drawing;
    readInto(drawing,
             drawingBlock(Rect(0, 0, 1 << 30, 1 << 30), 0, {DrawingStroke{1, 0, 0, 3}},
                          {Point{0, 0}, Point{1 << 30, 1 << 30}, Point{INT32_MIN, INT32_MAX}}));
    drawing.fitTo(Rect(2, 2, 1, 1));
    // 2^30 units a pixel is more than a 32-bit 16.16 scale holds: the scale
    // stops at its largest, the inverse at its smallest.
    EXPECT_EQ(drawing.scale(), INT32_MAX);
    // The true inverse is 65536 / 2^30, far below 1, and would round to 0, mapping every point to
    // the canvas origin.
    EXPECT_EQ(drawing.inverseScale(), 1);
    // With the inverse held at 1, 2^30 units become 2^30 / 65536 = 2^14 pixels, added to the
    // canvas origin 2.
    EXPECT_EQ(drawing.toDisplay(Point{1 << 30, 1 << 30}).x, 2 + (1 << 14));
    const Point far = drawing.toDrawing(Point{INT32_MAX, INT32_MIN});
    // Multiplying by the largest scale leaves the 32-bit range, so the result stops at the nearest
    // end instead of wrapping to the other sign.
    EXPECT_EQ(far.x, INT32_MAX);
    EXPECT_EQ(far.y, INT32_MIN);
    window.beginPaint(0);
    // No pixels are compared: the paint is there to run the far points, INT32_MIN among them,
    // through the drawing code.
    drawing.paint(window, Rect(0, 0, 8, 8));
    window.endPaint();

    // The other way: one unit over a canvas as wide as 32 bits allow.
    Drawing tiny;
    readInto(tiny, drawingBlock(Rect(0, 0, 1, 1), 0, {DrawingStroke{1, 0, 0, 2}},
                                {Point{0, 0}, Point{1, 1}}));
    tiny.fitTo(Rect(0, 0, INT32_MAX, INT32_MAX));
    EXPECT_GE(tiny.scale(), 1);
    // The inverse scale stops at what 16.16 holds: 32767 pixels a unit.
    EXPECT_EQ(tiny.inverseScale(), INT32_MAX);
    // INT32_MAX / 65536 is just under 32768, and the fraction is dropped.
    EXPECT_EQ(tiny.toDisplay(Point{1, 1}).x, 32767);
    window.beginPaint(0);
    tiny.paint(window, Rect(0, 0, 8, 8));
    window.endPaint();
}

TEST_F(RasterWindow,
       ThreeTenUnitMovesAlongALineAddOnePointAndADrawingWithoutStrokesTakesTheCanvas) {
    Drawing drawing;
    drawing.fitTo(Rect(0, 0, 200, 100));
    EXPECT_EQ(drawing.frame(), Rect(0, 0, 200, 100));
    // A frame equal to the canvas gives one unit a pixel, which is 0x10000 in 16.16.
    EXPECT_EQ(drawing.scale(), 0x10000);

    Point last{10, 10};
    Point anchor = last;
    ASSERT_TRUE(drawing.addPoint(last, last, 0, false));
    ASSERT_EQ(drawing.points().count(), 1u);
    for (int step = 1; step <= 3; ++step) {
        const Point point{10 + 10 * step, 10};
        const bool merge = pointMerges(point, last, anchor);
        // On the first step last and anchor are the same point, so there is no direction to
        // continue and (20,10) is added. Steps 2 and 3 go on along the line from (10,10), and each
        // moves that second point, to (30,10) and then (40,10).
        EXPECT_EQ(merge, step > 1) << step;
        ASSERT_TRUE(drawing.addPoint(point, last, 0, merge));
        // The anchor takes the old last point, so this must come before last moves on. Were the
        // two equal, the next move would find no direction and would not merge.
        if (!merge)
            anchor = last;
        last = point;
    }
    ASSERT_EQ(drawing.strokes().count(), 1u);
    ASSERT_EQ(drawing.points().count(), 2u);
    EXPECT_EQ(drawing.points().at(1).x, 40);

    // A turn is a new point; products of far points do not overflow.
    EXPECT_FALSE(pointMerges(Point{40, 30}, Point{40, 10}, Point{10, 10}));
    // Both differences reach 2^32 - 1, so their product is close to 2^64, more than a signed
    // 64-bit integer holds.
    EXPECT_FALSE(pointMerges(Point{INT32_MAX, INT32_MAX}, Point{INT32_MIN, INT32_MIN},
                             Point{INT32_MAX, INT32_MIN}));
    // Steps of 2^31 and 2^31 - 1 in the same direction on one line still merge, though the first
    // does not fit in 32 signed bits.
    EXPECT_TRUE(pointMerges(Point{INT32_MAX, 0}, Point{0, 0}, Point{INT32_MIN, 0}));
}

} // namespace
