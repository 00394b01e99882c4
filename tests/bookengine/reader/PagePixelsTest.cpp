/*
 * Checks the 32-bit pixel routines of the reader: conversion between four pixel formats in a
 * PageImage, and drawing and filling on a Windows device context. The conversion tests fill an
 * image with one known pixel, convert a rectangle and read bytes back from inside and outside it.
 * The drawing tests paint on a fresh white Surface and probe single points with GetPixel, so a
 * point that is still white was not touched. Rectangles that are empty or lie off the target count
 * as success with nothing changed, while a null context, null pixels or sizes out of range are
 * refused.
 */
#include "bookengine/reader/PagePixels.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace {

using Pixel = std::array<uint8_t, 4>;

// The coordinates must lie inside the image: pixel() answers null outside it, and nothing here
// checks for that.
Pixel pixelOf(PageImage& image, int x, int y) {
    const uint8_t* p = image.pixel(x, y);
    return Pixel{p[0], p[1], p[2], p[3]};
}

// Writes bytes only and leaves the image's format number as it was.
void fill(PageImage& image, const Pixel& value) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            std::memcpy(image.pixel(x, y), value.data(), 4);
}

// A memory context on a 32-bit surface, filled white.
class Surface {
public:
    Surface(int width, int height) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width;
        // A negative height makes the bitmap top-down, with row 0 at the top.
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        // The memory behind bits belongs to the bitmap and goes with it, so the pointer is not
        // kept. The tests read the surface through its context instead.
        m_bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        m_dc = CreateCompatibleDC(nullptr);
        // The bitmap the context came with is kept, because it has to be selected again before the
        // context is deleted.
        m_old = SelectObject(m_dc, m_bitmap);
        PatBlt(m_dc, 0, 0, width, height, WHITENESS);
    }
    ~Surface() {
        // The order matters: GDI does not delete a bitmap while it is selected into a context, so
        // the old one goes back first.
        SelectObject(m_dc, m_old);
        DeleteDC(m_dc);
        DeleteObject(m_bitmap);
    }
    HDC dc() const { return m_dc; }

private:
    HBITMAP m_bitmap = nullptr;
    HDC m_dc = nullptr;
    HGDIOBJ m_old = nullptr;
};

// The colour the Surface starts with, so in the probes below it means "not drawn".
constexpr COLORREF kWhite = RGB(255, 255, 255);

} // namespace

TEST(PageImageTest, SizesOutsideTheLimitsGiveAnEmptyImage) {
    EXPECT_TRUE(PageImage(0, 5).isEmpty());
    EXPECT_TRUE(PageImage(5, -1).isEmpty());
    EXPECT_TRUE(PageImage(PageImage::kMaxSide + 1, 1).isEmpty());
    PageImage image(3, 2);
    ASSERT_FALSE(image.isEmpty());
    // Three pixels of 4 bytes give a stride of 12, with no padding. Valid x runs from 0 to 2, so x
    // = 3 is the first one outside.
    EXPECT_EQ(image.stride(), 12);
    EXPECT_EQ(image.pixel(3, 0), nullptr);
    EXPECT_EQ(image.pixel(0, -1), nullptr);
}

// A format is a number from 0 to 3 read as two bits. Where bit 0 differs, bytes 0 and 2 change
// places; where bit 1 is gained, byte 3 becomes 255. From 1 to 2, binary 01 to 10, both happen:
// 10, 20, 30, 40 becomes 30, 20, 10, 255.
TEST(ConvertPixelFormatTest, ExchangesAndAddsAlphaAsTheFormatsSay) {
    struct Case {
        int32_t from;
        int32_t to;
        Pixel expected; // of the pixel 10, 20, 30, 40
    };
    const Case cases[] = {
        {0, 3, {30, 20, 10, 255}},                           // both steps
        {0, 2, {10, 20, 30, 255}},                           // alpha only
        {1, 0, {30, 20, 10, 40}},                            // exchange only
        {1, 2, {30, 20, 10, 255}}, {2, 3, {30, 20, 10, 40}}, // alpha kept
        {3, 1, {10, 20, 30, 40}},                            // bit 0 alike: nothing to exchange
        {2, 0, {10, 20, 30, 40}},                            // dropping alpha changes no byte
        {3, 3, {10, 20, 30, 40}},                            // same format: nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        PageImage image(4, 3);
        fill(image, {10, 20, 30, 40});
        // Only labels the image: the bytes stay 10, 20, 30, 40 and are then taken to be in the
        // starting format. It must come before the conversion, which compares this format with the
        // new one.
        image.setFormat(c.from);
        ASSERT_TRUE(convertPixelFormat(&image, c.to, 4, 3));
        EXPECT_EQ(image.format(), c.to);
        EXPECT_EQ(pixelOf(image, 0, 0), c.expected);
        // The last pixel of the 4 x 3 image, to show that the conversion reaches the far corner.
        EXPECT_EQ(pixelOf(image, 3, 2), c.expected);
    }
}

TEST(ConvertPixelFormatTest, OnlyTheClippedRectangleChanges) {
    PageImage image(4, 3);
    fill(image, {10, 20, 30, 40});
    // A rectangle larger than the image is cut to it.
    ASSERT_TRUE(convertPixelFormat(&image, 1, 100, 100));
    EXPECT_EQ(pixelOf(image, 3, 2), (Pixel{30, 20, 10, 40}));

    // The call above exchanged the bytes and left format 1, so both are set back. Starting from 1,
    // the step to 3 would add alpha but exchange nothing.
    fill(image, {10, 20, 30, 40});
    image.setFormat(0);
    ASSERT_TRUE(convertPixelFormat(&image, 3, 2, 1));
    // The 2 x 1 rectangle covers (0, 0) and (1, 0). The next two probes are its nearest neighbours
    // to the right and below.
    EXPECT_EQ(pixelOf(image, 1, 0), (Pixel{30, 20, 10, 255}));
    EXPECT_EQ(pixelOf(image, 2, 0), (Pixel{10, 20, 30, 40}));
    EXPECT_EQ(pixelOf(image, 0, 1), (Pixel{10, 20, 30, 40}));
    // The format belongs to the whole image, even though only two of its pixels were converted.
    EXPECT_EQ(image.format(), 3);

    // A negative rectangle converts nothing yet sets the format.
    ASSERT_TRUE(convertPixelFormat(&image, 0, -1, -1));
    EXPECT_EQ(image.format(), 0);
    // These are the bytes left by the conversion to 3. Had the step from 3 to 0 run on this pixel,
    // bytes 0 and 2 would have changed places again.
    EXPECT_EQ(pixelOf(image, 0, 0), (Pixel{30, 20, 10, 255}));
}

TEST(ConvertPixelFormatTest, RefusesUnknownFormatsAndNoImage) {
    PageImage image(2, 2);
    fill(image, {1, 2, 3, 4});
    EXPECT_FALSE(convertPixelFormat(&image, 4, 2, 2));
    EXPECT_FALSE(convertPixelFormat(&image, -1, 2, 2));
    // A refused call leaves both the format and the bytes alone.
    EXPECT_EQ(image.format(), 0);
    EXPECT_EQ(pixelOf(image, 0, 0), (Pixel{1, 2, 3, 4}));
    EXPECT_FALSE(convertPixelFormat(nullptr, 1, 2, 2));
    // An empty image, unlike a null pointer, is accepted: there are no pixels to convert, but the
    // format is still set.
    PageImage empty;
    EXPECT_TRUE(convertPixelFormat(&empty, 3, 10, 10));
    EXPECT_EQ(empty.format(), 3);
}

TEST(DrawPixelsTest, DrawsRedGreenBlueRowsTopDownWithinTheClip) {
    // A 4 x 3 image whose pixel (x, y) is red 10x+1, green 10y+1, blue 7.
    uint8_t rows[3][4][4];
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            rows[y][x][0] = static_cast<uint8_t>(10 * x + 1);
            rows[y][x][1] = static_cast<uint8_t>(10 * y + 1);
            rows[y][x][2] = 7;
            rows[y][x][3] = 0;
        }
    // The colour GetPixel should report for a source pixel: source(3, 2) is red 31, green 21, blue
    // 7. Since x and y go into different channels, swapped axes or channels give another colour.
    auto source = [](int x, int y) { return RGB(10 * x + 1, 10 * y + 1, 7); };

    struct Probe {
        int x, y;
        COLORREF expected;
    };
    // x and y place the image's top left corner on the surface. The clip is left, top, width and
    // height in surface coordinates: Rect(2, 2, 2, 1) lets through only (2, 2) and (3, 2), which
    // show source (1, 1) and (2, 1) when the image stands at (1, 1).
    struct Case {
        const char* name;
        int32_t x, y;
        Rect clip;
        std::vector<Probe> probes;
    };
    const Case cases[] = {
        {"whole image",
         1,
         1,
         Rect(0, 0, 100, 100),
         {{1, 1, source(0, 0)},
          {4, 3, source(3, 2)},
          {2, 3, source(1, 2)},
          {0, 0, kWhite},
          {5, 1, kWhite},
          {1, 4, kWhite}}},
        {"cut by the clip",
         1,
         1,
         Rect(2, 2, 2, 1),
         {{2, 2, source(1, 1)},
          {3, 2, source(2, 1)},
          {1, 1, kWhite},
          {4, 2, kWhite},
          {2, 3, kWhite}}},
        {"left of the surface",
         -2,
         0,
         Rect(-10, -10, 100, 100),
         {{0, 0, source(2, 0)}, {1, 2, source(3, 2)}, {2, 0, kWhite}}},
        {"empty clip", 1, 1, Rect(1, 1, 0, 5), {{1, 1, kWhite}}},
        {"clip beside the image", 1, 1, Rect(6, 0, 2, 2), {{1, 1, kWhite}, {6, 0, kWhite}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Surface surface(8, 6);
        // True is expected for every case, also where the clip leaves nothing to draw.
        ASSERT_TRUE(drawPixels(surface.dc(), &rows[0][0][0], 4, 3, c.x, c.y, c.clip));
        for (const Probe& p : c.probes)
            EXPECT_EQ(GetPixel(surface.dc(), p.x, p.y), p.expected) << p.x << "," << p.y;
    }
}

TEST(DrawPixelsTest, RefusesBadArguments) {
    Surface surface(4, 4);
    const uint8_t pixel[4] = {1, 2, 3, 4};
    const Rect clip(0, 0, 4, 4);
    EXPECT_FALSE(drawPixels(nullptr, pixel, 1, 1, 0, 0, clip));
    EXPECT_FALSE(drawPixels(surface.dc(), nullptr, 1, 1, 0, 0, clip));
    EXPECT_FALSE(drawPixels(surface.dc(), pixel, -1, 1, 0, 0, clip));
    // The buffer holds a single pixel, so a height of 70000 has to be refused before any row is
    // read.
    EXPECT_FALSE(drawPixels(surface.dc(), pixel, 1, 70000, 0, 0, clip));
    EXPECT_TRUE(drawPixels(surface.dc(), pixel, 0, 1, 0, 0, clip)); // nothing to draw
    EXPECT_EQ(GetPixel(surface.dc(), 0, 0), kWhite);
}

TEST(FillRectangleTest, FillsTheRectangleCutToTheSurface) {
    struct Probe {
        int x, y;
        bool filled;
    };
    struct Case {
        const char* name;
        Rect rect;
        std::vector<Probe> probes;
    };
    // Rect(-5, -5, 7, 7) reaches from -5 to 1, so (1, 1) is filled and (2, 2) is not. In the last
    // case left plus width exceeds the int32 range; the rectangle lies far right of the surface
    // and must leave it white.
    const Case cases[] = {
        {"inside",
         Rect(1, 1, 3, 2),
         {{1, 1, true}, {3, 2, true}, {4, 1, false}, {1, 3, false}, {0, 0, false}}},
        {"over the top left corner",
         Rect(-5, -5, 7, 7),
         {{0, 0, true}, {1, 1, true}, {2, 2, false}}},
        {"past the bottom right", Rect(6, 4, 100, 100), {{7, 5, true}, {5, 5, false}}},
        {"empty", Rect(2, 2, 0, 3), {{2, 2, false}}},
        {"huge", Rect(INT32_MAX - 1, 0, INT32_MAX, 4), {{7, 0, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Surface surface(8, 6);
        // Three different channel values, so that a red and blue exchange would show in the
        // probes.
        ASSERT_TRUE(fillRectangle(surface.dc(), c.rect, 200, 100, 50));
        for (const Probe& p : c.probes)
            EXPECT_EQ(GetPixel(surface.dc(), p.x, p.y), p.filled ? RGB(200, 100, 50) : kWhite)
                << p.x << "," << p.y;
    }
    EXPECT_FALSE(fillRectangle(nullptr, Rect(0, 0, 1, 1), 0, 0, 0));
}
