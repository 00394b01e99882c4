/*
 * Checks the CDraw images by drawing them into small RasterImage targets and reading single bytes
 * back. Raster images are filled, blended, turned and scaled directly; JPEG images keep their
 * compressed data and decode it when drawn, so bad data shows only then; vector images turn glyph
 * outlines into pixels through a rasteriser shared between threads. Refusals are told apart by
 * exception type, so a change to what is thrown breaks these tests as surely as a wrong pixel.
 */
#include "bookengine/beryl/BerylLog.h"
#include "bookengine/beryl/CDrawImage.h"
#include "bookengine/beryl/CDrawJPEGImage.h"
#include "bookengine/beryl/CDrawVectorImage.h"
#include "tests/fixtures/beryl/BerylFixtures.h"
#include "tests/fixtures/beryl/QuietLog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using namespace CDraw;

namespace {

using BerylFixtures::QuietLog;

// Rows are found through the stride and not the width, since rows may be padded. There is no
// bounds check, so x, y and c have to lie within the image. The result is a reference, which lets
// tests write pixels as well as read them.
uint8_t& at(RasterImage& r, int x, int y, int c = 0) {
    return r.pixels()[y * r.stride() + x * r.bpp() + c];
}

std::vector<Point> pointsOf(const BerylFixtures::BookBuilder::Glyph& g) {
    std::vector<Point> points;
    for (const auto& p : g.points)
        points.push_back(Point{p.first, p.second});
    return points;
}

// The builder keeps contour ends as 32-bit numbers and the image takes 16-bit ones, so ends above
// 65535 would be cut off here.
std::vector<uint16_t> endsOf(const BerylFixtures::BookBuilder::Glyph& g) {
    return std::vector<uint16_t>(g.contourEnds.begin(), g.contourEnds.end());
}

// Values wrap at 256: at x 31, y 13 the sum is 217 + 39 = 256, which gives 0. The third argument
// shifts each component by 60, so the components differ from one another.
int gradient(int x, int y, int c) {
    return (x * 7 + y * 3 + c * 60) % 256;
}
int colourful(int x, int y, int c) {
    return c == 0 ? x * 4 : c == 1 ? y * 4 : 200 - x - y;
}

} // namespace

TEST(CDrawRaster, AllocationSizes) {
    // Rows are padded to a multiple of 4 bytes: 3 pixels of 3 bytes are 9, which becomes 12, and
    // two such rows take 24. An image without area has no pixel memory at all.
    struct Case {
        int w, h, bpp, stride;
        int64_t bytes;
    } cases[] = {{3, 2, 1, 4, 8}, {3, 2, 3, 12, 24}, {0, 5, 4, 0, 0}, {5, 1, 4, 20, 20}};
    for (const Case& c : cases) {
        RasterImage r;
        r.allocate(c.w, c.h, c.bpp);
        EXPECT_EQ(r.stride(), c.stride);
        EXPECT_EQ(r.dataSize(), c.bytes);
        EXPECT_EQ(r.pixels() != nullptr, c.bytes != 0);
    }
    RasterImage r;
    EXPECT_THROW(r.allocate(-1, 4, 1), Image::InvalidFormatException);
    // This asks for 40,000,000,000 bytes, more than 32 bits can count, so the size has to be
    // worked out in 64 bits to be refused and not wrap to a small one.
    EXPECT_THROW(r.allocate(100000, 100000, 4), std::bad_alloc);
    // Two bytes a pixel can be allocated, but filling has no colour layout for it and throws.
    r.allocate(2, 2, 2);
    EXPECT_THROW(r.fill(Color{}), Image::InvalidFormatException);
}

TEST(CDrawRaster, FillInvertMultiply) {
    EXPECT_EQ(greyOf({255, 255, 255}), 255);
    // Red counts for 5 parts in 16 of the grey, so 16 gives 5.
    EXPECT_EQ(greyOf({16, 0, 0}), 5);
    RasterImage grey(4, 3, 1, Color{100, 100, 100});
    EXPECT_EQ(at(grey, 3, 2), 100);
    // Multiplying works out value * (colour + 1) / 256. The added one lets 255 keep a value
    // exactly, 100 * 256 / 256 = 100, while 0 gives 100 / 256 = 0. Below, 127 halves 10 to 5.
    grey.multiplyRect({255, 255, 255}, Rect(0, 0, 4, 3));
    EXPECT_EQ(at(grey, 1, 1), 100);
    grey.multiplyRect({0, 0, 0}, Rect(-5, -5, 6, 6)); // cut to pixel 0, 0
    EXPECT_EQ(at(grey, 0, 0), 0);
    EXPECT_EQ(at(grey, 1, 0), 100);

    RasterImage rgbx(3, 2, 4, Color{10, 20, 30});
    EXPECT_EQ(at(rgbx, 2, 1, 3), 0);
    // Inverting is an exclusive or with the colour, so doing it twice with the same colour and
    // rectangle brings the old bytes back: 10 becomes 11 and then 10 again.
    rgbx.invertRect({1, 2, 3}, Rect(0, 0, 3, 2));
    EXPECT_EQ(at(rgbx, 1, 1, 0), 10 ^ 1);
    EXPECT_EQ(at(rgbx, 1, 1, 2), 30 ^ 3);
    rgbx.invertRect({1, 2, 3}, Rect(0, 0, 3, 2));
    EXPECT_EQ(at(rgbx, 1, 1, 1), 20);
    rgbx.fillRect({255, 0, 0}, Rect(1, 0, 100, 1));
    EXPECT_EQ(at(rgbx, 0, 0, 0), 10);
    EXPECT_EQ(at(rgbx, 2, 0, 0), 255);
    rgbx.fillRect({0, 0, 0}, Rect(5, 5, 1, 1)); // outside: nothing
    rgbx.multiplyRect({127, 255, 0}, Rect(0, 1, 1, 1));
    EXPECT_EQ(at(rgbx, 0, 1, 0), 10 * 128 / 256);
    EXPECT_EQ(at(rgbx, 0, 1, 1), 20);
    EXPECT_EQ(at(rgbx, 0, 1, 2), 0);
}

// Each byte of a filled rectangle holds the colour's byte for its channel;
// every other byte, the row padding included, keeps what it held.
TEST(CDrawRaster, FillRectSetsOnlyItsPixels) {
    struct Case {
        int32_t bpp;
        Rect rect;
    };
    const Case cases[] = {
        {1, Rect(1, 1, 3, 2)},   {3, Rect(1, 1, 3, 2)},   {4, Rect(1, 1, 3, 2)},
        {3, Rect(-2, -2, 9, 9)}, {4, Rect(4, 0, 100, 3)}, {1, Rect(0, 2, 1, 1)},
        {3, Rect(2, 0, 1, 3)},   {4, Rect(0, 0, 5, 3)},   {4, Rect(2, 1, 0, 2)},
        {1, Rect(0, 0, 5, 2)},   {3, Rect(1, 0, 2, 2)},   {4, Rect(3, 0, 2, 1)},
    };
    const Color colour{11, 22, 33};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bpp << " bpp, rect " << c.rect.x << "," << c.rect.y
                                        << " " << c.rect.width << "x" << c.rect.height);
        RasterImage r;
        r.allocate(5, 3, c.bpp);
        // The filler differs from the colour bytes 11, 22 and 33 and from the 0 expected in the
        // fourth channel, so a byte that was wrongly written or wrongly left out shows up.
        for (int64_t i = 0; i < r.dataSize(); ++i)
            r.pixels()[i] = 0xEE;
        r.fillRect(colour, c.rect);
        const uint8_t channel[4] = {c.bpp == 1 ? uint8_t(greyOf(colour)) : uint8_t(11), 22, 33, 0};
        for (int y = 0; y < 3; ++y) {
            for (int64_t b = 0; b < r.stride(); ++b) {
                // Padding bytes work out to a column past the image: at 3 bytes a pixel the stride
                // is 16, and byte 15 gives 15 / 3 = 5, outside the 5 columns. They are therefore
                // checked as untouched without a case of their own.
                const int x = static_cast<int>(b / c.bpp);
                const bool inside = x < 5 && x >= c.rect.x && x < c.rect.x + c.rect.width &&
                                    y >= c.rect.y && y < c.rect.y + c.rect.height;
                EXPECT_EQ(r.pixels()[y * r.stride() + b], inside ? channel[b % c.bpp] : 0xEE)
                    << "byte " << b << " of row " << y;
            }
        }
    }
}

TEST(CDrawRaster, CopyAndRotate) {
    RasterImage src(2, 1, 1, Color{});
    at(src, 0, 0) = 'A';
    at(src, 1, 0) = 'B';
    RasterImage turned;
    // The turn is a quarter to the left: the right end of a row comes out on top and its left end
    // at the bottom, so A B becomes B above A.
    turned.rotateFrom(src);
    ASSERT_EQ(turned.width(), 1);
    ASSERT_EQ(turned.height(), 2);
    EXPECT_EQ(at(turned, 0, 0), 'B');
    EXPECT_EQ(at(turned, 0, 1), 'A');
    RasterImage copy;
    copy.copyFrom(turned);
    EXPECT_EQ(at(copy, 0, 1), 'A');
}

TEST(CDrawRaster, DrawClipsAndScales) {
    RasterImage src(10, 10, 1, Color{200, 200, 200});
    RasterImage target(100, 100, 1, Color{});
    // The result is the part actually drawn, in whole target pixels. From x -5 with a width of 10,
    // columns 0 to 4 remain.
    EXPECT_EQ(src.draw(target, Rect(-5, 0, 10, 10), 0), Rect(0, 0, 5, 10));
    EXPECT_EQ(at(target, 4, 9), 200);
    EXPECT_EQ(at(target, 5, 0), 0);
    // A width of 0 draws one pixel wide; fraction bits round.
    EXPECT_EQ(src.draw(target, Rect(50 << 6, 50 << 6, 0, 64 * 4), 6), Rect(50, 50, 1, 4));
    // Negative sizes, and places beyond the target, draw nothing.
    EXPECT_EQ(src.draw(target, Rect(0, 0, -10, 10), 0), Rect());
    EXPECT_EQ(src.draw(target, Rect(200, 0, 10, 10), 0), Rect());
    EXPECT_EQ(src.draw(target, Rect(INT32_MIN, INT32_MIN, 10, 10), 0), Rect());
    // Far left of a wide destination: only the visible part is drawn.
    EXPECT_EQ(src.draw(target, Rect(-1000000, 0, 1000010, 10), 0), Rect(0, 0, 10, 10));

    // Scaling 2 x 2 up to 4 x 4 repeats each pixel; 4 bpp to 1 bpp uses the
    // weighted grey with its carry.
    RasterImage small(2, 2, 4, Color{});
    // Only the lower right source pixel is red, so after doubling it covers columns and rows 2 to
    // 3, each with the grey 160 * 5 / 16 = 50. The pixel at 1, 2 comes from the left column and
    // stays 0.
    at(small, 1, 1, 0) = 160;
    RasterImage grey(4, 4, 1, Color{});
    small.draw(grey, Rect(0, 0, 4, 4), 0);
    EXPECT_EQ(at(grey, 2, 2), 160 * 5 / 16);
    EXPECT_EQ(at(grey, 3, 3), 160 * 5 / 16);
    EXPECT_EQ(at(grey, 1, 2), 0);
    // Multiply mode: white keeps the target, black clears it.
    RasterImage mask(1, 1, 1, Color{});
    mask.setMultiply(true);
    RasterImage page(2, 1, 3, Color{90, 90, 90});
    mask.draw(page, Rect(0, 0, 1, 1), 0);
    EXPECT_EQ(at(page, 0, 0, 1), 0);
    EXPECT_EQ(at(page, 1, 0, 1), 90);
}

TEST(CDrawJPEG, DrawsWhatItDecodes) {
    const std::string jpeg = BerylFixtures::makeJpeg(32, 16, 1, gradient, 100);
    std::unique_ptr<JPEGImage> image(JPEGImage::create(jpeg));
    ASSERT_TRUE(image);
    // The width reads 0 both before and after drawing, so callers cannot take the picture's size
    // from it. The data size is that of the compressed bytes, not of the decoded pixels.
    EXPECT_EQ(image->width(), 0);
    EXPECT_EQ(image->dataSize(), static_cast<int64_t>(jpeg.size()));
    RasterImage target(40, 20, 1, Color{});
    EXPECT_EQ(image->draw(target, Rect(0, 0, 32, 16), 0), Rect(0, 0, 32, 16));
    EXPECT_EQ(image->width(), 0);
    int worst = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x)
            worst = std::max(worst, std::abs(at(target, x, y) - gradient(x, y, 0)));
    // JPEG is lossy even at quality 100, so the pixels may differ a little from the source.
    EXPECT_LE(worst, 6);
}

TEST(CDrawJPEG, ColourIntoGreyUsesItsOwnWeights) {
    const std::string jpeg = BerylFixtures::makeJpeg(16, 16, 3, colourful, 90);
    std::unique_ptr<JPEGImage> image(JPEGImage::create(jpeg));
    RasterImage rgb(16, 16, 4, Color{});
    RasterImage grey(16, 16, 1, Color{});
    image->draw(rgb, Rect(0, 0, 16, 16), 0);
    image->draw(grey, Rect(0, 0, 16, 16), 0);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const int r = at(rgb, x, y, 0), g = at(rgb, x, y, 1), b = at(rgb, x, y, 2);
            // The expected grey is worked out from the decoded colours in the other target, not
            // from the source, so coding losses cancel and the match can be exact. The weights are
            // 3, 4 and 1 in 8: red 40, green 20 and blue 180 give 380 / 8 = 47. Raster images use
            // other weights, so the two are not interchangeable.
            ASSERT_EQ(at(grey, x, y), (3 * r + 4 * g + b) / 8) << x << "," << y;
            EXPECT_EQ(at(rgb, x, y, 3), 0);
        }
}

TEST(CDrawJPEG, DataEndingEarlyKeepsZeroRows) {
    QuietLog quiet;
    // Busy pixels, so the scan data is most of the file; cut inside it.
    auto noise = [](int x, int y, int) { return 64 + (x * 131 + y * 71 + x * y) % 128; };
    const std::string jpeg = BerylFixtures::makeJpeg(64, 64, 1, noise, 100);
    // FF DA marks the start of the scan data. The cut keeps all headers and half of what follows,
    // so decoding starts properly and runs out of data partway down. Source values lie between 64
    // and 191, so a row of zeros cannot be picture content.
    const size_t scan = jpeg.find("\xFF\xDA");
    ASSERT_NE(scan, std::string::npos);
    std::unique_ptr<JPEGImage> image(
        JPEGImage::create(jpeg.substr(0, scan + (jpeg.size() - scan) / 2)));
    RasterImage target(64, 64, 1, Color{});
    image->draw(target, Rect(0, 0, 64, 64), 0);
    int topRow = 0, bottomRow = 0;
    for (int x = 0; x < 64; ++x) {
        topRow = std::max<int>(topRow, at(target, x, 0));
        bottomRow = std::max<int>(bottomRow, at(target, x, 63));
    }
    EXPECT_GT(topRow, 0);
    EXPECT_EQ(bottomRow, 0);
}

TEST(CDrawJPEG, Failures) {
    QuietLog quiet;
    RasterImage target(8, 8, 4, Color{});
    // Four components are a format that cannot be drawn, not broken data, hence the different
    // exception type from the cases below.
    std::unique_ptr<JPEGImage> cmyk(JPEGImage::create(BerylFixtures::makeJpeg(8, 8, 4, gradient)));
    EXPECT_THROW(cmyk->draw(target, Rect(0, 0, 8, 8), 0), Image::InvalidFormatException);
    std::unique_ptr<JPEGImage> junk(JPEGImage::create("not a jpeg at all"));
    ASSERT_TRUE(junk); // the failure comes with the decoding
    try {
        junk->draw(target, Rect(0, 0, 8, 8), 0);
        FAIL();
    } catch (const JPEGDecodeException& e) {
        EXPECT_NE(std::string(e.what()).find("JPEG"), std::string::npos) << e.what();
    }
    const std::string good = BerylFixtures::makeJpeg(8, 8, 1, gradient);
    // The cuts leave no data at all, only the two-byte start marker, and a header broken off
    // partway. All three have to end in the same exception as plain junk.
    for (size_t cut : {size_t(0), size_t(2), size_t(20)}) {
        std::unique_ptr<JPEGImage> header(JPEGImage::create(good.substr(0, cut)));
        EXPECT_THROW(header->draw(target, Rect(0, 0, 8, 8), 0), JPEGDecodeException) << cut;
    }
    // A header claiming more pixels than the cap is refused before anything
    // is allocated for it.
    std::string huge = good;
    const size_t sof = huge.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    // After the FF C0 marker come two bytes of length and one of precision, so offsets 5 to 8 hold
    // the height and the width. Set to FF they claim 65535 by 65535, about 4.29 thousand million
    // pixels.
    huge[sof + 5] = char(0xFF);
    huge[sof + 6] = char(0xFF);
    huge[sof + 7] = char(0xFF);
    huge[sof + 8] = char(0xFF);
    std::unique_ptr<JPEGImage> big(JPEGImage::create(huge));
    EXPECT_ANY_THROW(big->draw(target, Rect(0, 0, 8, 8), 0));
}

TEST(CDrawVector, SquareCoversOnlyItsBox) {
    const auto g = BerylFixtures::BookBuilder::squareGlyph(40, 10);
    VectorImage square(40, 7, 40, pointsOf(g), endsOf(g));
    // A frame of 40 with a margin of 10 leaves a square of 20. Drawn at 5, 5 it covers pixels 15
    // to 34 both ways. The rectangle returned by draw is the whole frame in 64ths of a pixel, 5 *
    // 64 = 320 and 40 * 64 = 2560, and not the inked part.
    EXPECT_EQ(square.bounds(), Rect(10, 10, 20, 20));
    EXPECT_EQ(square.dataSize(), 8 * 12 + 12 + 2);
    RasterImage target(50, 50, 1, Color{255, 255, 255});
    // Frame 40 x 40 onto 40 x 40 pixels at (5, 5), in 26.6.
    EXPECT_EQ(square.draw(target, Rect(5 * 64, 5 * 64, 40 * 64, 40 * 64), 6),
              Rect(320, 320, 2560, 2560));
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 50; ++x) {
            const bool inside = x >= 15 && x < 35 && y >= 15 && y < 35;
            if (inside)
                ASSERT_LT(at(target, x, y), 2) << x << "," << y;
            else
                ASSERT_EQ(at(target, x, y), 255) << x << "," << y;
        }
    // Coloured into 4 bpp, partly outside the target: spans are cut to it.
    RasterImage rgb(20, 20, 4, Color{});
    square.setColor({250, 100, 0});
    square.draw(rgb, Rect(-20, -20, 40, 40), 0);
    // Full coverage blends at 255 / 256, so 250 comes out as 249 and 100 as 99. The frame starts
    // at -20, which puts the square at -10 to 9; pixel 5, 5 is inside it and 15, 15 is not.
    EXPECT_EQ(at(rgb, 5, 5, 0), 250 * 255 / 256);
    EXPECT_EQ(at(rgb, 5, 5, 1), 100 * 255 / 256);
    EXPECT_EQ(at(rgb, 15, 15, 0), 0);
}

TEST(CDrawVector, ARingKeepsItsHoleAndCountsPointsAcrossTheGlyph) {
    QuietLog quiet;
    // The outer square and the hole turn the same way, so only the even-odd
    // rule leaves the hole empty. The hole's contour ends at point 23 of the
    // glyph, and its first point, the glyph's 13th, is on the curve.
    using BerylFixtures::BookBuilder;
    const BookBuilder::Glyph ring = BookBuilder::outlineGlyph(
        40, 40, {{{5, 5}, {35, 5}, {35, 35}, {5, 35}}, {{15, 15}, {25, 15}, {25, 25}, {15, 25}}});
    ASSERT_EQ(ring.contourEnds, (std::vector<int32_t>{11, 23}));
    VectorImage image(40, 3, 40, pointsOf(ring), endsOf(ring));
    RasterImage target(40, 40, 1, Color{255, 255, 255});
    // The result is in 64ths of a pixel even though the destination was given in whole pixels.
    EXPECT_EQ(image.draw(target, Rect(0, 0, 40, 40), 0), Rect(0, 0, 40 * 64, 40 * 64));
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            const bool outer = x >= 5 && x < 35 && y >= 5 && y < 35;
            const bool hole = x >= 15 && x < 25 && y >= 15 && y < 25;
            if (outer && !hole)
                ASSERT_LT(at(target, x, y), 2) << x << "," << y;
            else
                ASSERT_EQ(at(target, x, y), 255) << x << "," << y;
        }

    // Written with the outer contour closed on a repeat of its first point
    // (right only for a glyph's last contour), the hole would begin at the
    // glyph's 14th point, a control point: no outline can start there.
    BookBuilder::Glyph repeated = ring;
    // Four edges take twelve points, with a point on the curve at every third index. The hole
    // starts at index 12, which is one of them; the extra point moves its start to 13, which is
    // not.
    repeated.points.insert(repeated.points.begin() + 12, ring.points.front());
    repeated.contourEnds = {12, 24};
    VectorImage broken(40, 3, 40, pointsOf(repeated), endsOf(repeated));
    RasterImage untouched(40, 40, 1, Color{255, 255, 255});
    EXPECT_THROW(broken.draw(untouched, Rect(0, 0, 40, 40), 0),
                 VectorImage::InternalErrorException);
}

TEST(CDrawVector, BooksOnSeveralThreadsShareTheRasteriser) {
    // Each thread makes, draws and drops its own glyphs while the others do:
    // the shared rasteriser is made, used and freed under its lock, and every
    // picture comes out as one drawn alone.
    const auto g = BerylFixtures::BookBuilder::squareGlyph(40, 10);
    const std::vector<Point> points = pointsOf(g);
    auto drawOnce = [&points, &g] {
        VectorImage square(40, 7, 40, points, endsOf(g));
        RasterImage target(50, 50, 1, Color{255, 255, 255});
        square.draw(target, Rect(5 * 64, 5 * 64, 40 * 64, 40 * 64), 6);
        std::vector<int> pixels;
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 50; ++x)
                pixels.push_back(at(target, x, y));
        return pixels;
    };
    // This picture is finished before any thread starts, so it is the one drawn without others at
    // work. Each thread then compares 200 drawings of its own with it.
    const std::vector<int> alone = drawOnce();
    std::vector<std::thread> threads;
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Each thread only reads the shared glyph and reference picture and writes its own
            // counter, so the test needs no lock. The thread number is captured by value because
            // the loop goes on changing its variable, and the counters are read only after all
            // threads have been joined.
            for (int i = 0; i < 200; ++i)
                if (drawOnce() != alone)
                    ++mismatches[t];
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

TEST(CDrawVector, RefusesOutlinesItCannotRender) {
    QuietLog quiet;
    RasterImage target(10, 10, 1, Color{});
    // The count of 40000 is more than a signed 16-bit number can hold, though the end index 39999
    // still fits the 16-bit unsigned type it is passed in.
    std::vector<Point> many(40000);
    VectorImage tooMany(10, 1, 10, many, {39999});
    EXPECT_THROW(tooMany.draw(target, Rect(0, 0, 10, 10), 0), VectorImage::InternalErrorException);
    std::vector<Point> four{{0, 0}, {1, 0}, {2, 0}, {3, 3}};
    VectorImage badEnds(10, 1, 10, four, {5});
    EXPECT_THROW(badEnds.draw(target, Rect(0, 0, 10, 10), 0), VectorImage::InternalErrorException);
    VectorImage huge(1, 1, 1, four, {3});
    EXPECT_THROW(huge.draw(target, Rect(0, 0, INT32_MAX, INT32_MAX), 0),
                 VectorImage::InternalErrorException);
    // A negative size is not an error: it draws nothing and returns an empty rectangle, even for a
    // glyph that throws at a huge size.
    EXPECT_EQ(huge.draw(target, Rect(0, 0, -5, 5), 0), Rect());
    RasterImage twoBytes;
    twoBytes.allocate(4, 4, 2);
    EXPECT_THROW(huge.draw(twoBytes, Rect(0, 0, 4, 4), 0), Image::InvalidFormatException);
    // Ends have to rise, and the last has to be the final point's index. With six points {2, 5}
    // covers them all, while {2, 4} leaves point 5 in no contour.
    EXPECT_TRUE(VectorImage::contourEndsValid({2, 5}, 6));
    EXPECT_FALSE(VectorImage::contourEndsValid({5, 2}, 6));
    EXPECT_FALSE(VectorImage::contourEndsValid({2, 4}, 6));
}
