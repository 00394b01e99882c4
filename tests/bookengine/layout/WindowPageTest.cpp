// A page of text, lines and pictures drawn through the window. With the
// generated box font it must match its reference pixels exactly; with the
// installed Liberation fonts it is written to PNG for a person to look at
// (PWG_REVIEW_DIR names the folder; the build folder otherwise).
//
// PWG_UPDATE_REFERENCE=1 writes the reference anew instead of comparing.

#include "TestPaths.h"
#include "tests/bookengine/graphics/DrawingSupport.h"

#include "bookengine/graphics/FontList.h"
#include "bookengine/layout/GdiWindow.h"
#include "bookengine/layout/OffscreenBitmap.h"
#include "tests/fixtures/images/ImageWriter.h"

#include <png.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using testimages::Rgb;

// The page size is built into the reference picture, so changing it means writing that picture
// anew.
constexpr int kWidth = 320;
constexpr int kHeight = 240;

// Squares of 8 pixels in three colours, cut to a disc by the transparent fourth entry. The pixel
// list must be filled before the second pass, which overwrites by index. Corner (0, 0) has a
// squared distance of 288, above 144, and becomes transparent; (12, 0) has exactly 144 and keeps
// its colour.
std::string gifPicture() {
    testimages::GifSpec s;
    s.width = 24;
    s.height = 24;
    s.palette = {Rgb{200, 40, 40}, Rgb{40, 160, 60}, Rgb{40, 60, 200}, Rgb{0, 0, 0}};
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x)
            s.pixels.push_back(static_cast<uint8_t>((x / 8 + y / 8) % 3));
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x)
            if ((x - 12) * (x - 12) + (y - 12) * (y - 12) > 144)
                s.pixels[static_cast<size_t>(y) * 24 + x] = 3;
    s.transparentIndex = 3;
    s.interlaced = true;
    return testimages::gif(s);
}

// Sixteen vertical bars two pixels wide, one for each palette entry. The largest entry gives 15 *
// 16 = 240, so the palette values stay within a byte.
std::string bmpPicture() {
    testimages::BmpSpec s;
    s.width = 32;
    s.height = 16;
    s.bitsPerPixel = 4;
    for (int i = 0; i < 16; ++i)
        s.palette.push_back(
            Rgb{static_cast<uint8_t>(i * 16), static_cast<uint8_t>(255 - i * 16), 128});
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x)
            s.pixels.push_back(static_cast<uint8_t>((x / 2) & 15));
    // In the BMP format, compression 2 is run-length coding for 4-bit pixels, so it has to go with
    // the bitsPerPixel above.
    s.compression = 2;
    return testimages::bmp(s);
}

// The factors keep the gradient within a byte: at most 47 * 5 = 235 across and 31 * 7 = 217 down.
std::string jpegPicture() {
    std::vector<uint8_t> rgb;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 48; ++x) {
            rgb.push_back(static_cast<uint8_t>(x * 5));
            rgb.push_back(static_cast<uint8_t>(y * 7));
            rgb.push_back(160);
        }
    return testimages::jpeg(48, 32, 3, rgb);
}

void text(GdiWindow& w, const char16_t* s, int x, int y) {
    w.drawText(s, static_cast<uint32_t>(std::char_traits<char16_t>::length(s)), Point{x, y}, 0);
}

// The same rectangle is passed twice because drawPicture takes the visible part and the full place
// separately, and here nothing is cut.
void picture(GdiWindow& w, const std::string& bytes, const Rect& target) {
    w.drawPicture(reinterpret_cast<const uint8_t*>(bytes.data()), target, target,
                  static_cast<uint32_t>(bytes.size()));
}

// The page; face 0 is the default family, face 2 "Courier New".
void drawPage(GdiWindow& w, bool withJpeg) {
    w.beginPaint(0);
    w.setFillColor(0xFFFFFF);
    w.setLineColor(kTransparentColour);
    w.drawRect(Rect{0, 0, kWidth + 1, kHeight + 1}, true);
    w.setFillColor(kTransparentColour);
    w.setTextColor(0x202020);

    w.setFontSpec(FontSpec{-22, kFontStyleBold, 0});
    text(w, u"Chapter One", 16, 10);
    w.setLineColor(0x804020);
    w.drawLine(Point{16, 40}, Point{303, 40});

    w.setFontSpec(FontSpec{-13, 0, 0});
    // Read after the 13 pixel font is selected, because ascent and descent belong to the current
    // font. The result also spaces the italic, underlined and mono lines below.
    const int line = w.ascent() + w.descent() + 3;
    const char16_t* lines[] = {u"It was a bright cold day in April,",
                               u"and the clocks were striking",
                               u"thirteen. \u2014 A line with \u201Cquotes\u201D."};
    int y = 50;
    for (const char16_t* s : lines) {
        text(w, s, 16, y);
        y += line;
    }
    w.setFontSpec(FontSpec{-13, kFontStyleItalic, 0});
    text(w, u"Italic words", 16, y);
    Size measured;
    // Measured while the italic font is still selected. The underlined text then starts 8 pixels
    // behind it: 24 is the left margin of 16 plus that gap.
    w.measureText(u"Italic words", 12, measured);
    w.setFontSpec(FontSpec{-13, kFontStyleUnderline, 0});
    text(w, u"underlined", 24 + measured.width, y);
    w.drawLineOverBlank(Point{24 + 280 - 60, y}, 50);
    y += line;
    w.setFontSpec(FontSpec{-12, 0, 2});
    w.setTextColor(0x0000A0);
    text(w, u"mono: x = 42;", 16, y);
    y += line + 4;

    w.setLineColor(0x000000);
    w.drawRect(Rect{16, y, 90, 40}, false);
    w.setFillColor(0xE0C080);
    w.setLineColor(0x404040);
    w.drawRect(Rect{20, y + 4, 30, 20}, true);
    w.setFillColor(0xFFFFFF);
    w.setBackdropColor(0xF0F0F0);
    picture(w, gifPicture(), Rect{120, y, 24, 24});
    picture(w, gifPicture(), Rect{150, y, 12, 12}); // scaled down
    picture(w, bmpPicture(), Rect{170, y, 32, 16});
    // Only the page meant for looking at gets the JPEG, so the reference pixels do not depend on a
    // JPEG decoder.
    if (withJpeg)
        picture(w, jpegPicture(), Rect{210, y, 96, 64}); // scaled up
    // A picture cut by a clip: only its top half shows.
    const std::string cut = gifPicture();
    // The first rectangle is 12 high and the second 24, so the picture keeps its full scale and
    // loses its lower half.
    w.drawPicture(reinterpret_cast<const uint8_t*>(cut.data()), Rect{120, y + 30, 24, 12},
                  Rect{120, y + 30, 24, 24}, static_cast<uint32_t>(cut.size()));
    w.endPaint();
}

// Gives an empty vector when the file cannot be opened or decoded, and leaves width and height as
// they were.
std::vector<uint8_t> readPng(const std::string& path, int& width, int& height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return {};
    // The format must be chosen between the two libpng calls and before the size is computed: RGB
    // makes it 3 bytes a pixel, which the comparison relies on.
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr))
        return {};
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    return rgb;
}

std::string reviewFolder() {
    const char* dir = std::getenv("PWG_REVIEW_DIR");
    return dir ? dir : PWG_BINARY_DIR;
}

TEST_F(FontFolderTest, TheBoxFontPageMatchesItsReferencePixels) {
    useBoxFont();
    // Both fonts are put into the folder before the font list is created.
    auto courier = testfonts::boxFont(u"Courier New");
    courier.advance = 1024; // 8 pixels
    add("courier.ttf", courier);
    FontList host;
    GdiWindow window(&host);
    OffscreenBitmap page;
    ASSERT_NE(window.makeBitmapSurface(&page, Size{kWidth, kHeight}), nullptr);
    window.attachTargetContext(&page);
    drawPage(window, false);
    const std::string drawn = (dir / "page.png").string();
    // Saved before comparing, so the picture is there to open when the comparison fails.
    ASSERT_TRUE(PwgSaveBitmapAsOpaquePng(page.dib(), drawn.c_str()));
    const std::string reference = PWG_FIXTURES_DIR "/images/page-box.png";
    // Being set is enough, whatever the value. The test then ends here without comparing anything.
    if (std::getenv("PWG_UPDATE_REFERENCE")) {
        ASSERT_TRUE(PwgSaveBitmapAsOpaquePng(page.dib(), reference.c_str()));
        return;
    }
    int w = 0, h = 0, rw = 0, rh = 0;
    const auto got = readPng(drawn, w, h);
    const auto want = readPng(reference, rw, rh);
    ASSERT_FALSE(want.empty()) << "no reference at " << reference;
    // The size checks also catch a drawn page that could not be read, since its width stays 0.
    // Once they pass, both vectors have the same length and one index serves both.
    ASSERT_EQ(w, rw);
    ASSERT_EQ(h, rh);
    size_t differing = 0, first = got.size();
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i]) {
            ++differing;
            first = std::min(first, i);
        }
    // A byte index divided by 3 is a pixel index, which the width splits into column and row. Byte
    // 1000 is pixel 333, reported as 13,1.
    EXPECT_EQ(differing, 0u) << "first at pixel " << first / 3 % kWidth << "," << first / 3 / kWidth
                             << "; the page is at " << drawn;
    page.releaseDC();
}

TEST(PageReview, TheLiberationPageIsWrittenForReview) {
    PwgSetFontDirectory(nullptr); // the system's fonts
    FontList host;
    GdiWindow window(&host);
    OffscreenBitmap page;
    ASSERT_NE(window.makeBitmapSurface(&page, Size{kWidth, kHeight}), nullptr);
    window.attachTargetContext(&page);
    drawPage(window, true);
    const std::string path = reviewFolder() + "/drawing-review-page.png";
    EXPECT_TRUE(PwgSaveBitmapAsOpaquePng(page.dib(), path.c_str()));
    // Some ink landed in the text area whatever fonts are installed.
    BITMAP b{};
    GetObjectW(page.dib(), sizeof b, &b);
    const auto* pixels = static_cast<const uint32_t*>(b.bmBits);
    // Counts in the body text, whose lines start at y = 50. Text colour 0x202020 is below the
    // limit and white is above it. The area has 184 * 40 = 7360 pixels, so 100 is a low bar that
    // does not depend on the font's shapes.
    int dark = 0;
    for (int y = 50; y < 90; ++y)
        for (int x = 16; x < 200; ++x)
            dark += (pixels[y * kWidth + x] & 0xFF) < 0x80;
    EXPECT_GT(dark, 100);
    page.releaseDC();
}

} // namespace
