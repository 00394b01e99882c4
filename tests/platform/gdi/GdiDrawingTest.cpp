// Pens, brushes, primitives, DIB transfers, the object rules and text over
// generated fonts.

#include "platform/gdi/Gdi.h"
#include "tests/fixtures/fonts/TestFontWriter.h"

#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A top-down 32-bit DIB section selected into a memory context.
struct Canvas {
    Canvas(int width, int height) : w(width), h(height) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        dc = CreateCompatibleDC(nullptr);
        bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        old = SelectObject(dc, bitmap);
        clear(0xFFFFFF);
    }
    ~Canvas() {
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    // 0x00RRGGBB of a pixel.
    uint32_t at(int x, int y) const {
        return static_cast<const uint32_t*>(bits)[static_cast<size_t>(y) * w + x] & 0xFFFFFF;
    }
    void clear(uint32_t rgb) {
        for (int i = 0; i < w * h; ++i) {
            static_cast<uint32_t*>(bits)[i] = rgb;
        }
    }
    // The columns and rows holding any pixel other than the background.
    RECT inked(uint32_t background = 0xFFFFFF) const {
        RECT r{w, h, -1, -1};
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                if (at(x, y) != background) {
                    r.left = std::min<LONG>(r.left, x);
                    r.top = std::min<LONG>(r.top, y);
                    r.right = std::max<LONG>(r.right, x + 1);
                    r.bottom = std::max<LONG>(r.bottom, y + 1);
                }
            }
        }
        return r;
    }
    int w, h;
    HDC dc;
    HBITMAP bitmap;
    HGDIOBJ old;
    void* bits = nullptr;
};

// A font folder of its own for each test, and the store pointed at it.
class FontFolder : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("pwg-gdi-fonts-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        PwgSetFontDirectory(nullptr);
        fs::remove_all(dir);
    }
    void add(const std::string& file, const testfonts::FontSpec& spec) {
        ASSERT_TRUE(testfonts::writeFont((dir / file).string(), spec));
    }
    void use() { PwgSetFontDirectory(dir.string().c_str()); }
    fs::path dir;
};

HFONT font(const char16_t* face, int height, int weight = FW_NORMAL, bool italic = false,
           bool underline = false, bool strike = false) {
    return CreateFontW(height, 0, 0, 0, weight, italic, underline, strike, DEFAULT_CHARSET,
                       OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH, face);
}

TEST(GdiPrimitives, RectangleEdgesAndTheNullPen) {
    Canvas c(20, 20);
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
    HBRUSH brush = CreateSolidBrush(RGB(0, 0, 255));
    HGDIOBJ oldPen = SelectObject(c.dc, pen);
    HGDIOBJ oldBrush = SelectObject(c.dc, brush);
    ASSERT_TRUE(Rectangle(c.dc, 0, 0, 10, 5));
    EXPECT_EQ(c.at(9, 0), 0xFF0000u); // right edge at right - 1
    EXPECT_EQ(c.at(10, 0), 0xFFFFFFu);
    EXPECT_EQ(c.at(0, 4), 0xFF0000u); // bottom edge at bottom - 1
    EXPECT_EQ(c.at(5, 2), 0x0000FFu); // interior
    c.clear(0xFFFFFF);
    SelectObject(c.dc, GetStockObject(NULL_PEN));
    ASSERT_TRUE(Rectangle(c.dc, 2, 2, 12, 7));
    const RECT ink = c.inked();
    EXPECT_EQ(ink.left, 2);
    EXPECT_EQ(ink.top, 2);
    EXPECT_EQ(ink.right, 11); // one pixel less wide and high
    EXPECT_EQ(ink.bottom, 6);
    SelectObject(c.dc, oldPen);
    SelectObject(c.dc, oldBrush);
    EXPECT_TRUE(DeleteObject(pen));
    EXPECT_TRUE(DeleteObject(brush));
}

// A fill clipped at every side of the surface, in both row orders: exactly
// the clipped rectangle changes, and every pixel of it.
TEST(GdiPrimitives, AFillChangesExactlyItsClippedRectangle) {
    struct Case {
        RECT rect;
        RECT inked;
    };
    const Case cases[] = {
        {{2, 3, 9, 5}, {2, 3, 9, 5}},
        {{-4, -2, 3, 2}, {0, 0, 3, 2}},
        {{10, 8, 40, 30}, {10, 8, 13, 11}},
        {{5, 5, 5, 9}, {13, 11, -1, -1}}, // empty: nothing changes
    };
    for (const bool bottomUp : {false, true}) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = 13;
        info.bmiHeader.biHeight = bottomUp ? 11 : -11;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        for (const Case& c : cases) {
            void* bits = nullptr;
            HDC dc = CreateCompatibleDC(nullptr);
            HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
            HGDIOBJ old = SelectObject(dc, bitmap);
            HBRUSH brush = CreateSolidBrush(RGB(0x12, 0x34, 0x56));
            FillRect(dc, &c.rect, brush);
            RECT inked{13, 11, -1, -1};
            int wrong = 0;
            for (int y = 0; y < 11; ++y) {
                const int row = bottomUp ? 10 - y : y;
                for (int x = 0; x < 13; ++x) {
                    const uint32_t pixel =
                        static_cast<const uint32_t*>(bits)[row * 13 + x] & 0xFFFFFF;
                    if (pixel == 0) {
                        continue;
                    }
                    wrong += pixel != 0x123456u;
                    inked.left = std::min<LONG>(inked.left, x);
                    inked.top = std::min<LONG>(inked.top, y);
                    inked.right = std::max<LONG>(inked.right, x + 1);
                    inked.bottom = std::max<LONG>(inked.bottom, y + 1);
                }
            }
            SCOPED_TRACE(testing::Message()
                         << "bottom-up " << bottomUp << ", rect " << c.rect.left << ","
                         << c.rect.top << "," << c.rect.right << "," << c.rect.bottom);
            EXPECT_EQ(wrong, 0);
            EXPECT_EQ(inked.left, c.inked.left);
            EXPECT_EQ(inked.top, c.inked.top);
            EXPECT_EQ(inked.right, c.inked.right);
            EXPECT_EQ(inked.bottom, c.inked.bottom);
            SelectObject(dc, old);
            DeleteObject(brush);
            DeleteObject(bitmap);
            DeleteDC(dc);
        }
    }
}

TEST(GdiPrimitives, PolylineLeavesItsLastPointAndSetPixelDrawsIt) {
    Canvas c(10, 10);
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
    HGDIOBJ old = SelectObject(c.dc, pen);
    const POINT line[] = {{0, 0}, {5, 0}, {5, 3}};
    ASSERT_TRUE(Polyline(c.dc, line, 3));
    EXPECT_EQ(c.at(4, 0), 0u);
    EXPECT_EQ(c.at(5, 0), 0u); // a corner is the next segment's start
    EXPECT_EQ(c.at(5, 2), 0u);
    EXPECT_EQ(c.at(5, 3), 0xFFFFFFu);
    EXPECT_EQ(SetPixel(c.dc, 5, 3, RGB(1, 2, 3)), RGB(1, 2, 3));
    EXPECT_EQ(c.at(5, 3), 0x010203u);
    EXPECT_EQ(SetPixel(c.dc, 50, 3, 0), CLR_INVALID);
    SelectObject(c.dc, old);
    DeleteObject(pen);
}

TEST(GdiPrimitives, ClipIntersectsAndResets) {
    Canvas c(20, 20);
    HBRUSH brush = CreateSolidBrush(0);
    EXPECT_EQ(IntersectClipRect(c.dc, 2, 2, 10, 10), SIMPLEREGION);
    EXPECT_EQ(IntersectClipRect(c.dc, 5, 0, 20, 8), SIMPLEREGION);
    RECT all{0, 0, 20, 20};
    FillRect(c.dc, &all, brush);
    EXPECT_EQ(c.inked().left, 5);
    EXPECT_EQ(c.inked().top, 2);
    EXPECT_EQ(c.inked().right, 10);
    EXPECT_EQ(c.inked().bottom, 8);
    EXPECT_EQ(IntersectClipRect(c.dc, 15, 15, 16, 16), NULLREGION);
    EXPECT_EQ(SelectClipRgn(c.dc, nullptr), SIMPLEREGION);
    FillRect(c.dc, &all, brush);
    EXPECT_EQ(c.at(19, 19), 0u);
    DeleteObject(brush);
}

TEST(GdiPrimitives, RasterOperationsCopyAndInvert) {
    Canvas a(4, 4), b(4, 4);
    b.clear(0x123456);
    ASSERT_TRUE(BitBlt(a.dc, 1, 1, 2, 2, b.dc, 0, 0, SRCCOPY));
    EXPECT_EQ(a.at(1, 1), 0x123456u);
    EXPECT_EQ(a.at(3, 3), 0xFFFFFFu);
    ASSERT_TRUE(PatBlt(a.dc, 0, 0, 4, 4, DSTINVERT));
    EXPECT_EQ(a.at(1, 1), 0xEDCBA9u);
    EXPECT_EQ(a.at(3, 3), 0u);
    ASSERT_TRUE(BitBlt(a.dc, 0, 0, 4, 4, b.dc, 0, 0, SRCINVERT));
    EXPECT_EQ(a.at(3, 3), 0x123456u);
}

TEST(GdiPrimitives, ACopyOfWholeRowsMatchesThePixelByPixelOperation) {
    // SRCINVERT onto black leaves the source pixels as SRCCOPY writes them,
    // pixel by pixel; the copy must agree wherever the rectangle is cut.
    Canvas source(12, 10);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 12; ++x)
            static_cast<uint32_t*>(source.bits)[y * 12 + x] = uint32_t(x * 16 + y + 1);
    const struct {
        const char* name;
        int x, y, width, height, sourceX, sourceY;
        RECT clip; // left == right: no clip
        POINT origin;
    } cases[] = {
        {"inside", 2, 1, 5, 4, 1, 2, {0, 0, 0, 0}, {0, 0}},
        {"off the target's top left", -3, -2, 8, 6, 0, 0, {0, 0, 0, 0}, {0, 0}},
        {"past the target's bottom right", 6, 5, 10, 10, 0, 0, {0, 0, 0, 0}, {0, 0}},
        {"past the source", 0, 0, 10, 8, 6, 5, {0, 0, 0, 0}, {0, 0}},
        {"before the source", 1, 1, 6, 6, -2, -3, {0, 0, 0, 0}, {0, 0}},
        {"clipped", 0, 0, 10, 8, 0, 0, {3, 2, 7, 5}, {0, 0}},
        {"moved origin", 0, 0, 6, 6, 0, 0, {0, 0, 0, 0}, {2, 3}},
        {"empty", 2, 2, 0, 5, 0, 0, {0, 0, 0, 0}, {0, 0}},
    };
    for (const auto& c : cases) {
        Canvas copied(9, 7), inverted(9, 7);
        for (Canvas* canvas : {&copied, &inverted}) {
            canvas->clear(0);
            if (c.clip.left != c.clip.right)
                IntersectClipRect(canvas->dc, c.clip.left, c.clip.top, c.clip.right, c.clip.bottom);
            SetViewportOrgEx(canvas->dc, c.origin.x, c.origin.y, nullptr);
        }
        ASSERT_TRUE(BitBlt(copied.dc, c.x, c.y, c.width, c.height, source.dc, c.sourceX, c.sourceY,
                           SRCCOPY));
        ASSERT_TRUE(BitBlt(inverted.dc, c.x, c.y, c.width, c.height, source.dc, c.sourceX,
                           c.sourceY, SRCINVERT));
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 9; ++x)
                ASSERT_EQ(copied.at(x, y), inverted.at(x, y)) << c.name << " at " << x << ", " << y;
    }
}

TEST(GdiObjects, SelectionAnswersThePreviousAndGuardsDeletion) {
    const int pens = PwgLiveObjectCount(OBJ_PEN);
    const int contexts = PwgLiveObjectCount(OBJ_MEMDC);
    HDC dc = CreateCompatibleDC(nullptr);
    EXPECT_EQ(PwgLiveObjectCount(OBJ_MEMDC), contexts + 1);
    EXPECT_EQ(GetCurrentObject(dc, OBJ_PEN), GetStockObject(BLACK_PEN));
    EXPECT_EQ(GetCurrentObject(dc, OBJ_BRUSH), GetStockObject(WHITE_BRUSH));
    EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT), GetStockObject(SYSTEM_FONT));
    BITMAP first{};
    ASSERT_TRUE(GetObjectW(GetCurrentObject(dc, OBJ_BITMAP), sizeof first, &first));
    EXPECT_EQ(first.bmWidth, 1);
    EXPECT_EQ(first.bmBitsPixel, 1);

    HPEN red = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
    HPEN blue = CreatePen(PS_SOLID, 1, RGB(0, 0, 255));
    EXPECT_EQ(PwgLiveObjectCount(OBJ_PEN), pens + 2);
    EXPECT_EQ(SelectObject(dc, red), GetStockObject(BLACK_PEN));
    EXPECT_EQ(SelectObject(dc, blue), red);
    EXPECT_FALSE(DeleteObject(blue)); // still selected: refused, kept
    EXPECT_EQ(GetObjectType(blue), OBJ_PEN);
    EXPECT_TRUE(DeleteObject(red));
    EXPECT_EQ(SelectObject(dc, GetStockObject(BLACK_PEN)), blue);
    EXPECT_TRUE(DeleteObject(blue));
    EXPECT_TRUE(DeleteObject(GetStockObject(NULL_BRUSH))); // stock: stays
    EXPECT_EQ(GetObjectType(GetStockObject(NULL_BRUSH)), OBJ_BRUSH);
    EXPECT_EQ(PwgLiveObjectCount(OBJ_PEN), pens);
    DeleteDC(dc);
    EXPECT_EQ(PwgLiveObjectCount(OBJ_MEMDC), contexts);
}

TEST(GdiObjects, ScreenIsASurfaceOfTheConfiguredSize) {
    ASSERT_TRUE(PwgSetScreenSize(64, 48));
    const int screens = PwgLiveObjectCount(OBJ_DC);
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(PwgLiveObjectCount(OBJ_DC), screens + 1);
    BITMAP b{};
    ASSERT_TRUE(GetObjectW(PwgScreenBitmap(), sizeof b, &b));
    EXPECT_EQ(b.bmWidth, 64);
    EXPECT_EQ(b.bmHeight, 48);
    EXPECT_EQ(SetPixel(screen, 63, 47, RGB(9, 8, 7)), RGB(9, 8, 7));
    EXPECT_EQ(GetPixel(screen, 63, 47), RGB(9, 8, 7));
    ReleaseDC(nullptr, screen);
    EXPECT_EQ(PwgLiveObjectCount(OBJ_DC), screens);
}

TEST(GdiDib, EightBitTopDownRowsCountSourceRowsFromTheBottom) {
    // A 2 x 4 top-down picture whose row r has palette index r.
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colours[4];
    } info{};
    info.header = {sizeof(BITMAPINFOHEADER), 2, -4, 1, 8, BI_RGB, 0, 0, 0, 4, 0};
    for (int i = 0; i < 4; ++i) {
        info.colours[i] = {static_cast<BYTE>(i * 10), 0, 0, 0};
    }
    const uint8_t rows[4][4] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}};
    Canvas c(4, 8);
    // Rows 1 and 2 of the picture: ySrc is the bottom of the part, counted
    // up from the picture's bottom row (4 - 1 - 2 = 1).
    SetDIBitsToDevice(c.dc, 0, 0, 2, 2, 0, 1, 0, 4, rows,
                      reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS);
    EXPECT_EQ(c.at(0, 0), 10u);
    EXPECT_EQ(c.at(1, 1), 20u);
    EXPECT_EQ(c.at(0, 2), 0xFFFFFFu);
}

TEST(GdiDib, ThirtyTwoBitRowsWithChannelMasks) {
    struct {
        BITMAPINFOHEADER header;
        DWORD masks[3];
    } info{};
    info.header = {sizeof(BITMAPINFOHEADER), 2, -1, 1, 32, BI_BITFIELDS, 0, 2835, 2835, 0, 0};
    info.masks[0] = 0x000000FF; // red in the first byte
    info.masks[1] = 0x0000FF00;
    info.masks[2] = 0x00FF0000;
    const uint8_t pixels[8] = {0x11, 0x22, 0x33, 0x80, 0xFF, 0, 0, 0};
    Canvas c(2, 1);
    SetDIBitsToDevice(c.dc, 0, 0, 2, 1, 0, 0, 0, 1, pixels,
                      reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS);
    EXPECT_EQ(c.at(0, 0), 0x112233u); // alpha ignored
    EXPECT_EQ(c.at(1, 0), 0xFF0000u);
}

TEST(GdiDib, StretchScalesByNearestPixel) {
    struct {
        BITMAPINFOHEADER header;
    } info{};
    info.header = {sizeof(BITMAPINFOHEADER), 2, -1, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    const uint32_t pixels[2] = {0x0000FF, 0x00FF00};
    Canvas c(4, 2);
    ASSERT_EQ(StretchDIBits(c.dc, 0, 0, 4, 2, 0, 0, 2, 1, pixels,
                            reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS, SRCCOPY),
              2);
    EXPECT_EQ(c.at(1, 1), 0x0000FFu);
    EXPECT_EQ(c.at(2, 0), 0x00FF00u);
}

TEST(GdiPng, SurfacesAreWrittenOpaque) {
    Canvas c(3, 2);
    static_cast<uint32_t*>(c.bits)[0] = 0x00102030; // alpha byte 0, as drawing leaves it
    static_cast<uint32_t*>(c.bits)[1] = 0x7F102030;
    const fs::path path =
        fs::temp_directory_path() / ("pwg-gdi-" + std::to_string(::getpid()) + ".png");
    ASSERT_TRUE(PwgSaveBitmapAsOpaquePng(c.bitmap, path.string().c_str()));
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, path.string().c_str()));
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr));
    EXPECT_EQ(rgba[0], 0x10);
    EXPECT_EQ(rgba[2], 0x30);
    EXPECT_EQ(rgba[3], 0xFF);
    EXPECT_EQ(rgba[7], 0xFF);
    fs::remove(path);
}

TEST_F(FontFolder, HeightsMapToTheEmOrTheCell) {
    add("box.ttf", testfonts::boxFont());
    use();
    Canvas c(8, 8);
    for (int height : {-13, 13, -26, 26}) {
        SCOPED_TRACE(height);
        HFONT f = font(u"Pwg Box", height);
        HGDIOBJ old = SelectObject(c.dc, f);
        TEXTMETRICW tm{};
        ASSERT_TRUE(GetTextMetricsW(c.dc, &tm));
        const int scale = height < 0 ? -height / 13 : height / 13;
        EXPECT_EQ(tm.tmAscent, 10 * scale);
        EXPECT_EQ(tm.tmDescent, 3 * scale);
        EXPECT_EQ(tm.tmHeight, 13 * scale);
        EXPECT_EQ(tm.tmInternalLeading, 0);
        SIZE size{};
        ASSERT_TRUE(GetTextExtentPoint32W(c.dc, u"abc", 3, &size));
        EXPECT_EQ(size.cx, 30 * scale);
        EXPECT_EQ(size.cy, 13 * scale);
        SelectObject(c.dc, old);
        DeleteObject(f);
    }
}

TEST_F(FontFolder, TextSitsAtTheCellTopLeftWithItsOpaqueBackground) {
    add("box.ttf", testfonts::boxFont());
    use();
    Canvas c(40, 20);
    HFONT f = font(u"Pwg Box", -13);
    HGDIOBJ old = SelectObject(c.dc, f);
    SetTextColor(c.dc, RGB(0, 0, 0));
    SetBkColor(c.dc, RGB(0, 255, 0));
    SetBkMode(c.dc, OPAQUE);
    ASSERT_TRUE(ExtTextOutW(c.dc, 5, 2, 0, nullptr, u"AB", 2, nullptr));
    // Cell 5..25 x 2..15; each box one pixel in from its advance, rows
    // ascent - 8 .. ascent - 1 below the cell's top.
    EXPECT_EQ(c.inked().left, 5);
    EXPECT_EQ(c.inked().right, 25);
    EXPECT_EQ(c.inked().top, 2);
    EXPECT_EQ(c.inked().bottom, 15);
    EXPECT_EQ(c.at(5, 4), 0x00FF00u); // background column of the advance
    EXPECT_EQ(c.at(6, 4), 0u);        // box: x 6..13, y 4..11
    EXPECT_EQ(c.at(13, 11), 0u);
    EXPECT_EQ(c.at(14, 11), 0x00FF00u);
    EXPECT_EQ(c.at(6, 12), 0x00FF00u); // below the baseline
    EXPECT_EQ(c.at(16, 4), 0u);        // second box from x 16
    c.clear(0xFFFFFF);
    SetBkMode(c.dc, TRANSPARENT);
    ASSERT_TRUE(ExtTextOutW(c.dc, 5, 2, 0, nullptr, u"AB", 2, nullptr));
    EXPECT_EQ(c.inked().left, 6);
    EXPECT_EQ(c.inked().right, 24);
    EXPECT_EQ(c.inked().top, 4);
    EXPECT_EQ(c.inked().bottom, 12);
    SelectObject(c.dc, old);
    DeleteObject(f);
}

// Each glyph pixel is the ink weighed by the glyph's coverage against what
// lies under it (the coverage read back from black ink on white), and only
// the pixels inside the clip rectangle and the surface change.
TEST_F(FontFolder, GlyphsBlendTheirCoverageOverWhatIsUnderWithinTheClip) {
    add("box.ttf", testfonts::boxFont());
    use();
    constexpr int kW = 30, kH = 16;
    HFONT f = font(u"Pwg Box", -13, FW_NORMAL, true); // slanted: edges partly covered
    auto draw = [&](Canvas& c, int x, COLORREF ink, const RECT* clip) {
        HGDIOBJ old = SelectObject(c.dc, f);
        SetBkMode(c.dc, TRANSPARENT);
        SetTextColor(c.dc, ink);
        ASSERT_TRUE(ExtTextOutW(c.dc, x, 1, clip ? ETO_CLIPPED : 0, clip, u"AB", 2, nullptr));
        SelectObject(c.dc, old);
    };
    auto under = [](int x, int y) { return uint32_t((x * 8) << 16 | (y * 15) << 8 | (x + y) * 4); };
    auto paint = [&](Canvas& c) {
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                static_cast<uint32_t*>(c.bits)[y * kW + x] = under(x, y);
    };
    Canvas white(kW, kH);
    draw(white, 2, RGB(0, 0, 0), nullptr);
    auto coverage = [&](int x, int y) { return 255 - (white.at(x, y) & 0xFF); };
    int partial = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            partial += coverage(x, y) > 0 && coverage(x, y) < 255;
    ASSERT_GT(partial, 0);

    const uint32_t ink = 0xC8285A; // RGB(200, 40, 90)
    auto blended = [&](int x, int y) {
        const unsigned c = static_cast<unsigned>(coverage(x, y));
        uint32_t out = 0;
        for (int shift : {16, 8, 0}) {
            const uint32_t i = (ink >> shift) & 0xFF, u = (under(x, y) >> shift) & 0xFF;
            out |= ((i * c + u * (255 - c) + 127) / 255) << shift;
        }
        return out;
    };
    Canvas whole(kW, kH);
    paint(whole);
    draw(whole, 2, RGB(200, 40, 90), nullptr);
    Canvas clipped(kW, kH);
    paint(clipped);
    const RECT clip{5, 3, 19, 9};
    draw(clipped, 2, RGB(200, 40, 90), &clip);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            EXPECT_EQ(whole.at(x, y), blended(x, y));
            const bool inside =
                x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom;
            EXPECT_EQ(clipped.at(x, y), inside ? blended(x, y) : under(x, y));
        }
    }
    // Started left of the surface: the part on it, as drawn whole further right.
    Canvas cut(kW, kH);
    draw(cut, 2 - 7, RGB(0, 0, 0), nullptr);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x + 7 < kW; ++x)
            EXPECT_EQ(cut.at(x, y), white.at(x + 7, y)) << x << "," << y;
    DeleteObject(f);
}

TEST_F(FontFolder, UnderlineAndStrikeOutComeFromTheFontTables) {
    add("box.ttf", testfonts::boxFont());
    use();
    Canvas c(30, 20);
    SetBkMode(c.dc, TRANSPARENT);
    HFONT f = font(u"Pwg Box", -13, FW_NORMAL, false, true, true);
    HGDIOBJ old = SelectObject(c.dc, f);
    ASSERT_TRUE(ExtTextOutW(c.dc, 0, 0, 0, nullptr, u" ", 1, nullptr));
    // A blank has no box: only the lines show, over the whole advance.
    EXPECT_EQ(c.at(0, 12), 0u); // underline 2 rows below the baseline at 10
    EXPECT_EQ(c.at(9, 12), 0u);
    EXPECT_EQ(c.at(10, 12), 0xFFFFFFu);
    EXPECT_EQ(c.at(0, 6), 0u); // strike-out 4 rows above it
    EXPECT_EQ(c.at(0, 7), 0xFFFFFFu);
    EXPECT_EQ(c.at(0, 11), 0xFFFFFFu);
    SelectObject(c.dc, old);
    DeleteObject(f);
}

TEST_F(FontFolder, DrawTextClipsToItsRectangle) {
    add("box.ttf", testfonts::boxFont());
    use();
    Canvas c(60, 20);
    HFONT f = font(u"Pwg Box", -13, FW_NORMAL, false, true);
    HGDIOBJ old = SelectObject(c.dc, f);
    SetBkMode(c.dc, TRANSPARENT);
    std::u16string blanks(64, u' ');
    RECT r{3, 0, 3 + 17, 1000};
    EXPECT_EQ(DrawTextW(c.dc, blanks.c_str(), 64, &r, DT_NOPREFIX | DT_SINGLELINE), 13);
    const RECT ink = c.inked();
    EXPECT_EQ(ink.left, 3);
    EXPECT_EQ(ink.right, 20); // exactly the rectangle's width
    EXPECT_EQ(ink.top, 12);
    EXPECT_EQ(ink.bottom, 13);
    SelectObject(c.dc, old);
    DeleteObject(f);
}

TEST_F(FontFolder, MissingCharactersAndSurrogatePairs) {
    add("box.ttf", testfonts::boxFont());
    use();
    Canvas c(40, 20);
    HFONT f = font(u"Pwg Box", -13);
    HGDIOBJ old = SelectObject(c.dc, f);
    const char16_t text[] = {u'A', 0xD83D, 0xDE00, u'\x4E00'};
    SIZE size{};
    ASSERT_TRUE(GetTextExtentPoint32W(c.dc, text, 4, &size));
    EXPECT_EQ(size.cx, 30); // the pair is one character, shown as glyph 0
    WCHAR glyphs[4] = {9, 9, 9, 9};
    GCP_RESULTSW results{};
    results.lStructSize = sizeof results;
    results.lpGlyphs = glyphs;
    results.nGlyphs = 4;
    EXPECT_NE(GetCharacterPlacementW(c.dc, text, 4, 0, &results, 0), 0u);
    EXPECT_EQ(results.nGlyphs, 3u);
    EXPECT_EQ(glyphs[0], u'A' - 0x20 + 1);
    EXPECT_EQ(glyphs[1], 0);
    EXPECT_EQ(glyphs[2], 0);
    SelectObject(c.dc, old);
    DeleteObject(f);
}

TEST_F(FontFolder, FaceChoiceStylesAndTheSubstitute) {
    auto regular = testfonts::boxFont(u"Pwg Serif");
    auto bold = regular;
    bold.style = u"Bold";
    bold.bold = true;
    bold.weight = 700;
    bold.advance = 1536; // 12 pixels: tells the files apart
    auto other = testfonts::boxFont(u"Another");
    other.advance = 1792;
    add("serif.ttf", regular);
    add("serif-bold.ttf", bold);
    add("another.ttf", other);
    use();
    Canvas c(8, 8);
    auto width = [&](HFONT f) {
        HGDIOBJ old = SelectObject(c.dc, f);
        SIZE size{};
        GetTextExtentPoint32W(c.dc, u"a", 1, &size);
        SelectObject(c.dc, old);
        DeleteObject(f);
        return size.cx;
    };
    EXPECT_EQ(width(font(u"Pwg Serif", -13)), 10);
    EXPECT_EQ(width(font(u"pwg serif", -13, FW_BOLD)), 12);         // the bold file
    EXPECT_EQ(width(font(u"Pwg Serif", -13, FW_NORMAL, true)), 10); // italic synthesised
    EXPECT_EQ(width(font(u"Another", -13, FW_BOLD)), 15);           // bold synthesised: 14 + 1
    // No "Arial" here: the first family by name stands in.
    EXPECT_EQ(width(font(u"Georgia", -13)), 14);
    EXPECT_EQ(width(font(u"", -13)), 14);
    WCHAR family[32];
    HFONT stock = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
    ASSERT_TRUE(PwgFontFamilyOf(stock, family, 32));
    EXPECT_EQ(std::u16string(family), u"Another");
}

struct Reports {
    std::vector<std::u16string> names;
    std::vector<std::u16string> styles;
};

int CALLBACK collect(const LOGFONTW* lf, const TEXTMETRICW*, DWORD, LPARAM data) {
    auto* r = reinterpret_cast<Reports*>(data);
    r->names.emplace_back(lf->lfFaceName);
    r->styles.emplace_back(reinterpret_cast<const ENUMLOGFONTEXW*>(lf)->elfStyle);
    return 1;
}

TEST_F(FontFolder, EnumerationFiltersLatinOneAndReportsStyles) {
    auto serif = testfonts::boxFont(u"Pwg Serif");
    auto bold = serif;
    bold.style = u"Bold";
    bold.bold = true;
    auto cjk = testfonts::boxFont(u"Pwg Han");
    cjk.characters = {0x4E00, 0x4E01};
    cjk.unicodeRange[0] = 0;
    cjk.unicodeRange[1] = 1u << (59 - 32);
    cjk.codePageRange[0] = 1u << 18;
    add("a.ttf", serif);
    add("b.ttf", bold);
    add("c.ttf", cjk);
    use();
    HDC screen = GetDC(nullptr);
    LOGFONTW lf{};
    Reports ansi;
    lf.lfCharSet = ANSI_CHARSET;
    EnumFontFamiliesExW(screen, &lf, collect, reinterpret_cast<LPARAM>(&ansi), 0);
    EXPECT_EQ(ansi.names, std::vector<std::u16string>{u"Pwg Serif"});
    Reports all;
    lf.lfCharSet = DEFAULT_CHARSET;
    EnumFontFamiliesExW(screen, &lf, collect, reinterpret_cast<LPARAM>(&all), 0);
    EXPECT_EQ(all.names.size(), 2u);
    Reports named;
    lf.lfCharSet = ANSI_CHARSET;
    std::u16string name = u"PWG SERIF";
    std::copy(name.begin(), name.end(), lf.lfFaceName);
    EnumFontFamiliesExW(screen, &lf, collect, reinterpret_cast<LPARAM>(&named), 0);
    EXPECT_EQ(named.styles, (std::vector<std::u16string>{u"Regular", u"Bold"}));

    // The signature bits of the selected font.
    HFONT f = font(u"Pwg Han", -13);
    HGDIOBJ old = SelectObject(screen, f);
    FONTSIGNATURE sig{};
    EXPECT_EQ(GetTextCharsetInfo(screen, &sig, 0), GB2312_CHARSET);
    EXPECT_EQ(sig.fsUsb[1], 1u << 27);
    EXPECT_EQ(sig.fsCsb[0], 1u << 18);
    SelectObject(screen, old);
    DeleteObject(f);
    ReleaseDC(nullptr, screen);
}

TEST_F(FontFolder, StoreIsScannedAgainWhenItsFolderChanges) {
    add("box.ttf", testfonts::boxFont(u"First"));
    use();
    HFONT f = font(u"", -13);
    WCHAR family[32];
    ASSERT_TRUE(PwgFontFamilyOf(f, family, 32));
    EXPECT_EQ(std::u16string(family), u"First");
    const fs::path second = dir / "second";
    fs::create_directories(second);
    ASSERT_TRUE(testfonts::writeFont((second / "x.ttf").string(), testfonts::boxFont(u"Second")));
    PwgSetFontDirectory(second.string().c_str());
    ASSERT_TRUE(PwgFontFamilyOf(f, family, 32));
    EXPECT_EQ(std::u16string(family), u"Second");
    DeleteObject(f);
}

} // namespace
