// Book pictures drawn through the window into a real bitmap: transparency,
// clipping, scaling, JPEG, and the blocks that must never show stale memory.

#include "tests/bookengine/graphics/DrawingSupport.h"

#include "bookengine/graphics/FontList.h"
#include "bookengine/graphics/JpegDecoder.h"
#include "bookengine/layout/GdiWindow.h"
#include "bookengine/layout/OffscreenBitmap.h"
#include "tests/fixtures/images/ImageWriter.h"

#include <vector>

namespace {

using testimages::Rgb;

// Each test starts from a 40 x 40 bitmap painted grey, so a pixel that still reads 0x808080 was
// left alone by the picture. Drawing goes through the window, and the result is read back from the
// bitmap's own memory.
class Pictures : public FontFolderTest {
protected:
    void SetUp() override {
        FontFolderTest::SetUp();
        useBoxFont();
        host = std::make_unique<FontList>();
        window = std::make_unique<GdiWindow>(host.get());
        ASSERT_NE(window->makeBitmapSurface(&bitmap, Size{40, 40}), nullptr);
        window->attachTargetContext(&bitmap);
        window->beginPaint(0);
        window->setFillColor(0x808080);
        window->setLineColor(kTransparentColour);
        // The rectangle is one unit larger than the bitmap each way, so the grey reaches the last
        // row and column even if the fill leaves out its right and bottom edges.
        window->drawRect(Rect{0, 0, 41, 41}, true);
    }
    void TearDown() override {
        // The window was built on a raw pointer to the font list and is attached to the bitmap, so
        // it must go first, while both still exist.
        window->endPaint();
        window.reset();
        bitmap.releaseDC();
        host.reset();
        FontFolderTest::TearDown();
    }
    // Gives the pixel as 0x00RRGGBB with the fourth byte masked off. The index takes the bitmap as
    // 32 bits a pixel with the top row first. Nothing checks x and y, so they must stay below 40.
    uint32_t at(int x, int y) {
        BITMAP b{};
        GetObjectW(bitmap.dib(), sizeof b, &b);
        return static_cast<const uint32_t*>(b.bmBits)[y * b.bmWidth + x] & 0xFFFFFF;
    }
    // Takes the target before the clip, while drawPicture wants the clip first. Both are Rects, so
    // the compiler would not notice a swap.
    bool draw(const std::string& bytes, const Rect& target, const Rect& clip) {
        return window->drawPicture(reinterpret_cast<const uint8_t*>(bytes.data()), clip, target,
                                   static_cast<uint32_t>(bytes.size()));
    }
    std::unique_ptr<FontList> host;
    std::unique_ptr<GdiWindow> window;
    OffscreenBitmap bitmap;
};

// Rows of a picture in four bands: red, green, blue, transparent index 3.
std::string bandedGif(int w, int h, int transparent = 3, int colours = 4) {
    testimages::GifSpec s;
    s.width = w;
    s.height = h;
    s.palette = {Rgb{255, 0, 0}, Rgb{0, 255, 0}, Rgb{0, 0, 255}, Rgb{9, 9, 9}};
    s.palette.resize(static_cast<size_t>(colours), Rgb{1, 1, 1});
    // The band is y * 4 / h: with h = 8, rows 0 and 1 get index 0, rows 2 and 3 index 1, and rows
    // 6 and 7 index 3.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            s.pixels.push_back(static_cast<uint8_t>(y * 4 / h));
    // With -1 no index is transparent, and the fourth band shows its own colour, 0x090909.
    s.transparentIndex = transparent;
    return testimages::gif(s);
}

TEST_F(Pictures, TheTransparentIndexShowsFillBackdropOrWhite) {
    struct Case {
        const char* what;
        uint32_t fill;
        uint32_t backdrop;
        uint32_t shown; // 0x00RRGGBB
    };
    // Colours are set as 0x00BBGGRR but read back as 0x00RRGGBB, so the fill 0x00FFFF is expected
    // as 0xFFFF00. The fill wins over the backdrop, and white is left for when both are
    // transparent.
    for (const Case c : {Case{"fill", 0x00FFFF, 0xFF00FF, 0xFFFF00},
                         Case{"backdrop", kTransparentColour, 0xFF00FF, 0xFF00FF},
                         Case{"white", kTransparentColour, kTransparentColour, 0xFFFFFF}}) {
        SCOPED_TRACE(c.what);
        window->setFillColor(c.fill);
        window->setBackdropColor(c.backdrop);
        const Rect target{0, 0, 8, 8};
        ASSERT_TRUE(draw(bandedGif(8, 8), target, target));
        EXPECT_EQ(at(1, 0), 0xFF0000u);
        EXPECT_EQ(at(1, 2), 0x00FF00u);
        EXPECT_EQ(at(1, 7), c.shown);
    }
}

TEST_F(Pictures, ClippedAtTheTopAndAtTheBottom) {
    const std::string picture = bandedGif(8, 8, -1);
    const Rect target{10, 10, 8, 8};
    // The top two rows cut off: the first drawn row is the picture's third.
    ASSERT_TRUE(draw(picture, target, Rect{0, 12, 40, 40}));
    EXPECT_EQ(at(12, 11), 0x808080u);
    // Screen row 12 is picture row 2, and 2 * 4 / 8 = 1 is the green band. Had the picture been
    // moved down instead of cut, this pixel would be red.
    EXPECT_EQ(at(12, 12), 0x00FF00u);
    EXPECT_EQ(at(12, 17), 0x090909u);
    EXPECT_EQ(at(12, 15), 0x0000FFu);
    // The bottom four rows cut off.
    const Rect other{20, 10, 8, 8};
    ASSERT_TRUE(draw(picture, other, Rect{0, 0, 40, 14}));
    EXPECT_EQ(at(22, 10), 0xFF0000u);
    // The clip ends before row 14, so row 13, picture row 3, is the last one drawn.
    EXPECT_EQ(at(22, 13), 0x00FF00u);
    EXPECT_EQ(at(22, 14), 0x808080u);
    // Wholly outside the clip: true, nothing drawn.
    EXPECT_TRUE(draw("not a picture", Rect{0, 30, 5, 5}, Rect{0, 0, 5, 5}));
}

TEST_F(Pictures, ARefusedScaleDrawsAtOneToOneOnTheBackdrop) {
    window->setBackdropColor(0x00FFFF); // yellow
    const Rect target{0, 0, 16, 16};
    ASSERT_TRUE(draw(bandedGif(8, 8, -1), target, target));
    EXPECT_EQ(at(0, 0), 0xFF0000u);
    EXPECT_EQ(at(7, 7), 0x090909u);
    // Column 8 is inside the 16 x 16 target but past the 8 columns of the picture. Yellow was set
    // as 0x00FFFF and reads back with its bytes reversed.
    EXPECT_EQ(at(8, 0), 0xFFFF00u); // beyond the picture: the backdrop
    EXPECT_EQ(at(0, 8), 0xFFFF00u);
}

TEST_F(Pictures, ScaledDownByRowAndColumnSelection) {
    const Rect target{0, 0, 4, 4};
    ASSERT_TRUE(draw(bandedGif(8, 8, -1), target, target));
    EXPECT_EQ(at(0, 0), 0xFF0000u);
    // Halving maps row 1 to picture row 2 or 3, both green. The exact colours show that rows are
    // picked and not blended.
    EXPECT_EQ(at(0, 1), 0x00FF00u);
    EXPECT_EQ(at(0, 3), 0x090909u);
    EXPECT_EQ(at(4, 0), 0x808080u);
}

TEST_F(Pictures, TwoHundredFiftySixColoursLeaveNoUnwrittenPixel) {
    window->setBackdropColor(0xFFFFFF);
    // A GIF whose data ends after its first row: the other rows show the
    // backdrop, whatever index 0 of its full palette holds.
    testimages::GifSpec s;
    s.width = 6;
    s.height = 6;
    // Only index 7 is red and the rest are black, so a pixel left at index 0 would show black and
    // not the white backdrop.
    s.palette.assign(256, Rgb{0, 0, 0});
    s.palette[7] = Rgb{255, 0, 0};
    s.pixels.assign(36, 7);
    std::string gif = testimages::gif(s);
    // The image descriptor is 10 bytes from its 0x2C on, and the code size byte follows, so the
    // data blocks start at +11. The palette holds only 0 and 255, so no colour byte is mistaken
    // for the 0x2C.
    const size_t data = gif.find('\x2C') + 11;
    gif = gif.substr(0, data) + std::string{2, static_cast<char>(0x00), static_cast<char>(0x07)};
    // An empty block and the 0x3B trailer close the file properly, so only the pixels are lacking.
    // The braces make a string of these two bytes, not a count and a character.
    gif += std::string{0, 0x3B};
    const Rect target{0, 0, 6, 6};
    ASSERT_TRUE(draw(gif, target, target));
    EXPECT_EQ(at(0, 5), 0xFFFFFFu);
    EXPECT_EQ(at(5, 5), 0xFFFFFFu);
}

TEST_F(Pictures, BmpTransparencyBeyondThePaletteIsIgnored) {
    testimages::BmpSpec s;
    s.width = 4;
    s.height = 4;
    s.bitsPerPixel = 8;
    s.palette = {Rgb{10, 20, 30}, Rgb{40, 50, 60}};
    s.pixels.assign(16, 1);
    s.planes = 65535; // transparent index 65533, far past two colours
    // If index 1 were taken as transparent, the pixels would show this red fill instead of palette
    // entry 1, which is 40, 50, 60 or 0x28323C.
    window->setFillColor(0x0000FF);
    const Rect target{0, 0, 4, 4};
    ASSERT_TRUE(draw(testimages::bmp(s), target, target));
    EXPECT_EQ(at(2, 2), 0x28323Cu);
}

TEST_F(Pictures, JpegIsDecodedAndScaled) {
    // Left half red, right half blue, 16 x 8.
    std::vector<uint8_t> rgb;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            rgb.push_back(x < 8 ? 255 : 0);
            rgb.push_back(0);
            rgb.push_back(x < 8 ? 0 : 255);
        }
    const std::string jpeg = testimages::jpeg(16, 8, 3, rgb);
    // Twice the picture's size, covering columns 4 to 35 and rows 4 to 19. The grey checks below
    // lie just outside these edges.
    const Rect target{4, 4, 32, 16};
    ASSERT_TRUE(draw(jpeg, target, target));
    // JPEG is lossy, so each of the three channels may be off by up to 24.
    auto near = [](uint32_t got, uint32_t want) {
        for (int shift : {0, 8, 16}) {
            const int a = (got >> shift) & 0xFF, b = (want >> shift) & 0xFF;
            if (a - b > 24 || b - a > 24)
                return false;
        }
        return true;
    };
    EXPECT_TRUE(near(at(8, 10), 0xFF0000));
    EXPECT_TRUE(near(at(32, 10), 0x0000FF));
    EXPECT_EQ(at(3, 10), 0x808080u);
    EXPECT_EQ(at(36, 10), 0x808080u);
    EXPECT_EQ(at(10, 20), 0x808080u);
    // Clipped through the device clip and restored after.
    ASSERT_TRUE(draw(jpeg, Rect{0, 24, 32, 16}, Rect{0, 24, 10, 40}));
    EXPECT_TRUE(near(at(5, 30), 0xFF0000));
    EXPECT_EQ(at(12, 30), 0x808080u);
    window->setFillColor(0x00FF00);
    // This rectangle lies right of the clip's last column, 9, so it shows only if the clip was
    // lifted after the picture.
    window->drawRect(Rect{30, 30, 3, 3}, true);
    EXPECT_EQ(at(31, 31), 0x00FF00u);
}

TEST(JpegDecoder, GreyShortAndBrokenInput) {
    std::vector<uint8_t> grey(8 * 8, 200);
    const std::string jpeg = testimages::jpeg(8, 8, 1, grey);
    JpegPixels pixels;
    ASSERT_TRUE(decodeJpeg(reinterpret_cast<const uint8_t*>(jpeg.data()), jpeg.size(), pixels));
    EXPECT_EQ(pixels.width, 8u);
    EXPECT_NEAR(pixels.bgrx[0], 200, 3);
    EXPECT_EQ(pixels.bgrx[0], pixels.bgrx[2]); // grey became RGB
    // Cut in the middle of its data: closed with an end marker, decoded.
    std::vector<uint8_t> noise(64 * 64);
    // A fixed formula gives the same noise on each run, and noise compresses badly, so a cut at
    // two thirds falls in the image data and not in the headers.
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<uint8_t>((i * 7919) % 251);
    const std::string big = testimages::jpeg(64, 64, 1, noise);
    EXPECT_TRUE(
        decodeJpeg(reinterpret_cast<const uint8_t*>(big.data()), big.size() * 2 / 3, pixels));
    // The same pixels object held an 8 x 8 picture before, so 64 shows that it was filled anew at
    // full height.
    EXPECT_EQ(pixels.height, 64u);
    // Not JPEG at all: libjpeg's error comes back as false.
    const std::string junk = "\xFF\xD8\xFF\xE0 this is no picture at all";
    EXPECT_FALSE(decodeJpeg(reinterpret_cast<const uint8_t*>(junk.data()), junk.size(), pixels));
}

} // namespace
