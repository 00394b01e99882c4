// Pens, brushes, primitives, DIB transfers, the object rules and text over
// generated fonts.

#include "platform/gdi/Gdi.h"
#include "tests/fixtures/fonts/TestFontWriter.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A 32-bit DIB section selected into a memory context, its rows top-down
// unless asked for bottom-up.
struct Canvas {
    // Builds the section, selects it into a fresh memory context and paints it white. In a
    // BITMAPINFO a negative height means that the first row in memory is the top one, so the sign
    // follows bottomUp.
    Canvas(int width, int height, bool bottomUpRows = false)
        : w(width), h(height), bottomUp(bottomUpRows) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = bottomUp ? height : -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        dc = CreateCompatibleDC(nullptr);
        bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        // The bitmap that was selected before is kept, because the destructor has to put it back
        // before it can delete this one.
        old = SelectObject(dc, bitmap);
        clear(0xFFFFFF);
    }
    // The order matters: a bitmap still selected into a context cannot be deleted, so it is
    // swapped out first, and the context goes last.
    ~Canvas() {
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    // 0x00RRGGBB of a pixel.
    uint32_t at(int x, int y) const {
        // Maps a y counted from the top to the row in memory. With 20 bottom-up rows, y 0 is row
        // 19. Rows of 32-bit pixels need no padding, so row * w finds the start of the row. No
        // bounds are checked, so x and y must lie on the surface.
        const size_t row = static_cast<size_t>(bottomUp ? h - 1 - y : y);
        return static_cast<const uint32_t*>(bits)[row * w + x] & 0xFFFFFF;
    }
    void put(int x, int y, uint32_t rgb) {
        const size_t row = static_cast<size_t>(bottomUp ? h - 1 - y : y);
        static_cast<uint32_t*>(bits)[row * w + x] = rgb;
    }
    void clear(uint32_t rgb) {
        for (int i = 0; i < w * h; ++i) {
            static_cast<uint32_t*>(bits)[i] = rgb;
        }
    }
    // The columns and rows holding any pixel other than the background.
    RECT inked(uint32_t background = 0xFFFFFF) const {
        // The rectangle starts inside out, so the first differing pixel sets all four sides. A
        // surface with background only returns {w, h, -1, -1}, and a right side of -1 is how a
        // test sees that nothing was drawn. Right and bottom are exclusive, as in a RECT for
        // FillRect.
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
    bool bottomUp;
    HDC dc;
    HBITMAP bitmap;
    HGDIOBJ old;
    void* bits = nullptr;
};

// A font folder of its own for each test, and the store pointed at it.
class FontFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep tests that run at the same time apart. Removing
        // the folder before creating it clears what an earlier process with the same id may have
        // left.
        dir = fs::temp_directory_path() /
              ("pwg-gdi-fonts-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        // The store is pointed away from the folder before the folder is deleted.
        PwgSetFontDirectory(nullptr);
        fs::remove_all(dir);
    }
    void add(const std::string& file, const testfonts::FontSpec& spec) {
        // A failed assertion returns from this helper alone; the calling test carries on to its
        // own checks.
        ASSERT_TRUE(testfonts::writeFont((dir / file).string(), spec));
    }
    void use() { PwgSetFontDirectory(dir.string().c_str()); }
    fs::path dir;
};

// Makes a font from the few properties the tests vary. A negative height asks for the em size and
// a positive one for the cell height; the width of 0 leaves the font's own proportions. The caller
// owns the handle and must select it out of a context before deleting it.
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
    // Without a pen no border is drawn and the fill stops one pixel earlier on the right and at
    // the bottom: 2..12 by 2..7 inks columns 2 to 10 and rows 2 to 5.
    SelectObject(c.dc, GetStockObject(NULL_PEN));
    ASSERT_TRUE(Rectangle(c.dc, 2, 2, 12, 7));
    const RECT ink = c.inked();
    EXPECT_EQ(ink.left, 2);
    EXPECT_EQ(ink.top, 2);
    EXPECT_EQ(ink.right, 11); // one pixel less wide and high
    EXPECT_EQ(ink.bottom, 6);
    // The old pen and brush go back first; while selected, the new ones could not be deleted and
    // the two checks below would fail.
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
        // The expected extent uses the same inside-out start as the scan below, so an empty fill
        // is written as {13, 11, -1, -1} on the 13 by 11 surface.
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
                // The scan always walks from the top. For bottom-up rows it reads memory row 10 -
                // y, so the expected rectangles hold for both orders.
                const int row = bottomUp ? 10 - y : y;
                for (int x = 0; x < 13; ++x) {
                    const uint32_t pixel =
                        static_cast<const uint32_t*>(bits)[row * 13 + x] & 0xFFFFFF;
                    // The section starts out zeroed and is not cleared to white here, so a zero
                    // pixel is one the fill did not touch. This works because the brush colour is
                    // not black.
                    if (pixel == 0) {
                        continue;
                    }
                    // Adds 1 for a touched pixel of any other colour than the brush's.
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
    // The first segment draws columns 0 to 4 of row 0, the second rows 0 to 2 of column 5. The end
    // point (5, 3) belongs to no segment and stays white until SetPixel draws it.
    const POINT line[] = {{0, 0}, {5, 0}, {5, 3}};
    ASSERT_TRUE(Polyline(c.dc, line, 3));
    EXPECT_EQ(c.at(4, 0), 0u);
    EXPECT_EQ(c.at(5, 0), 0u); // a corner is the next segment's start
    EXPECT_EQ(c.at(5, 2), 0u);
    EXPECT_EQ(c.at(5, 3), 0xFFFFFFu);
    // SetPixel answers in COLORREF order, with red in the lowest byte, while the section keeps
    // blue there. RGB(1, 2, 3) is therefore 0x030201 as a COLORREF and 0x010203 in memory.
    EXPECT_EQ(SetPixel(c.dc, 5, 3, RGB(1, 2, 3)), RGB(1, 2, 3));
    EXPECT_EQ(c.at(5, 3), 0x010203u);
    // Column 50 lies outside the 10 pixel surface, which is reported by CLR_INVALID instead of a
    // colour.
    EXPECT_EQ(SetPixel(c.dc, 50, 3, 0), CLR_INVALID);
    SelectObject(c.dc, old);
    DeleteObject(pen);
}

TEST(GdiPrimitives, ClipIntersectsAndResets) {
    Canvas c(20, 20);
    HBRUSH brush = CreateSolidBrush(0);
    EXPECT_EQ(IntersectClipRect(c.dc, 2, 2, 10, 10), SIMPLEREGION);
    // The second rectangle narrows the first: 2..10 by 2..10 and 5..20 by 0..8 leave 5..10 by
    // 2..8, which the full-size fill below must show.
    EXPECT_EQ(IntersectClipRect(c.dc, 5, 0, 20, 8), SIMPLEREGION);
    RECT all{0, 0, 20, 20};
    FillRect(c.dc, &all, brush);
    EXPECT_EQ(c.inked().left, 5);
    EXPECT_EQ(c.inked().top, 2);
    EXPECT_EQ(c.inked().right, 10);
    EXPECT_EQ(c.inked().bottom, 8);
    // The new rectangle does not meet what is left of the clip, so the clip becomes empty. Further
    // intersections could not widen it again; selecting a null region removes it.
    EXPECT_EQ(IntersectClipRect(c.dc, 15, 15, 16, 16), NULLREGION);
    EXPECT_EQ(SelectClipRgn(c.dc, nullptr), SIMPLEREGION);
    FillRect(c.dc, &all, brush);
    EXPECT_EQ(c.at(19, 19), 0u);
    DeleteObject(brush);
}

TEST(GdiPrimitives, RasterOperationsCopyAndInvert) {
    Canvas a(4, 4), b(4, 4);
    b.clear(0x123456);
    // Only pixels (1, 1) to (2, 2) are written, so (3, 3) is still white.
    ASSERT_TRUE(BitBlt(a.dc, 1, 1, 2, 2, b.dc, 0, 0, SRCCOPY));
    EXPECT_EQ(a.at(1, 1), 0x123456u);
    EXPECT_EQ(a.at(3, 3), 0xFFFFFFu);
    // Inverting turns 0x123456 into 0xEDCBA9 and white into 0. The zero at (3, 3) is what lets the
    // exclusive or below leave the source colour there unchanged.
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
    // y + 1 is at most 10 and x counts in steps of 16, so all 120 values differ and none is 0. A
    // pixel taken from the wrong place, or not copied at all, therefore shows up against the black
    // target.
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
        // The targets are smaller than the 12 by 10 source, and the cases run over the edges of
        // both. The two canvases get the same clip and origin, so the raster operation is all that
        // differs.
        Canvas copied(9, 7), inverted(9, 7);
        for (Canvas* canvas : {&copied, &inverted}) {
            canvas->clear(0);
            if (c.clip.left != c.clip.right)
                IntersectClipRect(canvas->dc, c.clip.left, c.clip.top, c.clip.right, c.clip.bottom);
            // A moved origin shifts where the copy lands. In the "moved origin" case the 6 by 6
            // copy at (0, 0) starts at (2, 3) on the surface, and its last two rows fall below the
            // 7 rows there.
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

// A 32-bit section whose bits are not asked for, as the drawing window
// makes its page bitmaps: a whole copy between two of them shares the
// pixels, which must not show a write on either side on the other.
struct Sheet {
    explicit Sheet(bool bitsAskedFor = false) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = kWidth;
        info.bmiHeader.biHeight = -kHeight;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        dc = CreateCompatibleDC(nullptr);
        // Passing null for the bits leaves the section without a pointer in the test's hands. With
        // bitsAskedFor the pointer is kept, and memory can then change without a drawing call.
        bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, bitsAskedFor ? &bits : nullptr,
                                  nullptr, 0);
        old = SelectObject(dc, bitmap);
    }
    ~Sheet() {
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    // Every pixel its own colour, from the seed.
    void paint(uint32_t seed) {
        // The 24 pixels step by 0x010305, so each channel grows with the index. With the seeds
        // used here no channel overflows into the next, and no two pixels of a sheet are equal.
        // SetPixel is used so that painting needs no pointer to the bits.
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                SetPixel(dc, x, y, COLORREF(seed + uint32_t(y * kWidth + x) * 0x010305u));
    }
    // Reads the sheet through GetPixel. Asking for the bits instead would turn the section into
    // the other kind, the one whose memory is known outside, and the test would no longer cover
    // what it is for.
    std::vector<COLORREF> pixels() const {
        std::vector<COLORREF> out;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                out.push_back(GetPixel(dc, x, y));
        return out;
    }
    static constexpr int kWidth = 6;
    static constexpr int kHeight = 4;
    HDC dc;
    HBITMAP bitmap;
    HGDIOBJ old;
    void* bits = nullptr;
};

TEST(GdiPrimitives, AWholeCopyShowsNoLaterWriteOfEitherSideOnTheOther) {
    Sheet other;
    other.paint(0x203040);
    // Each entry is one way of changing a sheet. The second argument is the sheet that the two
    // copying entries read from; the others ignore it.
    const struct {
        const char* name;
        void (*write)(Sheet& sheet, Sheet& other);
    } writes[] = {
        {"a pixel", [](Sheet& s, Sheet&) { SetPixel(s.dc, 2, 1, RGB(1, 2, 3)); }},
        {"a fill of the whole",
         [](Sheet& s, Sheet&) {
             const RECT r{0, 0, Sheet::kWidth, Sheet::kHeight};
             FillRect(s.dc, &r, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
         }},
        {"a fill of a part",
         [](Sheet& s, Sheet&) {
             const RECT r{1, 1, 3, 2};
             FillRect(s.dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
         }},
        {"an inversion",
         [](Sheet& s, Sheet&) { PatBlt(s.dc, 0, 0, Sheet::kWidth, Sheet::kHeight, DSTINVERT); }},
        {"a copy of a part",
         [](Sheet& s, Sheet& o) { BitBlt(s.dc, 1, 0, 2, 3, o.dc, 0, 0, SRCCOPY); }},
        {"a whole copy of another",
         [](Sheet& s, Sheet& o) {
             BitBlt(s.dc, 0, 0, Sheet::kWidth, Sheet::kHeight, o.dc, 0, 0, SRCCOPY);
         }},
        {"its bits, asked for after the copy",
         [](Sheet& s, Sheet&) {
             // GetObjectW hands out a pointer to a section that had none so far. If its pixels are
             // shared at that moment, they must be separated first, or the write to pixel (3, 0)
             // would appear on both sheets.
             BITMAP b{};
             ASSERT_TRUE(GetObjectW(s.bitmap, sizeof b, &b));
             static_cast<uint32_t*>(b.bmBits)[3] = 0x00ABCDEF;
         }},
    };
    for (const auto& w : writes) {
        for (const bool toTheCopy : {true, false}) {
            SCOPED_TRACE(std::string(w.name) + (toTheCopy ? ", on the copy" : ", on the source"));
            // Fresh sheets are made for each combination. The copy starts in other colours, so the
            // blit must really change it, and expected is painted like the source but takes no
            // part in a copy.
            Sheet source, copy, expected;
            source.paint(0x102030);
            copy.paint(0x405060);
            expected.paint(0x102030);
            const std::vector<COLORREF> painted = source.pixels();
            ASSERT_TRUE(
                BitBlt(copy.dc, 0, 0, Sheet::kWidth, Sheet::kHeight, source.dc, 0, 0, SRCCOPY));
            ASSERT_EQ(copy.pixels(), painted);
            w.write(toTheCopy ? copy : source, other);
            // The same write on the sheet that was not copied gives the right answer, so the table
            // needs no expected pixels of its own.
            w.write(expected, other);
            EXPECT_EQ((toTheCopy ? copy : source).pixels(), expected.pixels());
            // The side that was not written must still hold the pixels taken before the copy.
            EXPECT_EQ((toTheCopy ? source : copy).pixels(), painted);
        }
    }
    // Bits handed out before are written behind the drawing calls' back:
    // a copy from or into such a section is the pixels of the moment.
    Sheet pointed(true), plain;
    pointed.paint(0x102030);
    plain.paint(0x405060);
    const std::vector<COLORREF> painted = pointed.pixels();
    ASSERT_TRUE(BitBlt(plain.dc, 0, 0, Sheet::kWidth, Sheet::kHeight, pointed.dc, 0, 0, SRCCOPY));
    // This write goes straight to memory, where no drawing call can notice it. A copy that put off
    // its work until a later call would pick up the new pixel and fail the next check.
    static_cast<uint32_t*>(pointed.bits)[0] = 0x00ABCDEF;
    EXPECT_EQ(plain.pixels(), painted);
    ASSERT_TRUE(BitBlt(pointed.dc, 0, 0, Sheet::kWidth, Sheet::kHeight, other.dc, 0, 0, SRCCOPY));
    EXPECT_EQ(pointed.pixels(), other.pixels());
    // The pointer still reaches the section's pixels, and only them.
    static_cast<uint32_t*>(pointed.bits)[1] = 0x00ABCDEF;
    EXPECT_EQ(GetPixel(pointed.dc, 1, 0), RGB(0xAB, 0xCD, 0xEF));
    EXPECT_NE(GetPixel(other.dc, 1, 0), RGB(0xAB, 0xCD, 0xEF));
}

TEST(GdiObjects, SelectionAnswersThePreviousAndGuardsDeletion) {
    // Counts are compared with what was alive at the start, so objects left over from elsewhere do
    // not matter.
    const int pens = PwgLiveObjectCount(OBJ_PEN);
    const int contexts = PwgLiveObjectCount(OBJ_MEMDC);
    HDC dc = CreateCompatibleDC(nullptr);
    EXPECT_EQ(PwgLiveObjectCount(OBJ_MEMDC), contexts + 1);
    EXPECT_EQ(GetCurrentObject(dc, OBJ_PEN), GetStockObject(BLACK_PEN));
    EXPECT_EQ(GetCurrentObject(dc, OBJ_BRUSH), GetStockObject(WHITE_BRUSH));
    EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT), GetStockObject(SYSTEM_FONT));
    BITMAP first{};
    // A new memory context already holds a bitmap of 1 by 1 pixel and 1 bit. Drawing in colour
    // therefore needs another bitmap selected first, as Canvas does.
    ASSERT_TRUE(GetObjectW(GetCurrentObject(dc, OBJ_BITMAP), sizeof first, &first));
    EXPECT_EQ(first.bmWidth, 1);
    EXPECT_EQ(first.bmBitsPixel, 1);

    HPEN red = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
    HPEN blue = CreatePen(PS_SOLID, 1, RGB(0, 0, 255));
    EXPECT_EQ(PwgLiveObjectCount(OBJ_PEN), pens + 2);
    // SelectObject returns what it replaces: first the stock pen, then the red one. That return
    // value is the usual way to restore a context later.
    EXPECT_EQ(SelectObject(dc, red), GetStockObject(BLACK_PEN));
    EXPECT_EQ(SelectObject(dc, blue), red);
    EXPECT_FALSE(DeleteObject(blue)); // still selected: refused, kept
    EXPECT_EQ(GetObjectType(blue), OBJ_PEN);
    // Red was replaced by blue and is selected nowhere any more, so it can be deleted while the
    // context lives on.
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
    // The size is set before the screen context is taken, so both the bitmap and the context are
    // checked against 64 by 48.
    ASSERT_TRUE(PwgSetScreenSize(64, 48));
    const int screens = PwgLiveObjectCount(OBJ_DC);
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(PwgLiveObjectCount(OBJ_DC), screens + 1);
    BITMAP b{};
    ASSERT_TRUE(GetObjectW(PwgScreenBitmap(), sizeof b, &b));
    EXPECT_EQ(b.bmWidth, 64);
    EXPECT_EQ(b.bmHeight, 48);
    // (63, 47) is the last pixel of a 64 by 48 surface, so reading it back shows that the whole
    // size can be drawn on.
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
        // An RGBQUAD begins with blue, so palette index i shows as the pixel value i * 10: row 1
        // of the picture as 10 and row 2 as 20.
        info.colours[i] = {static_cast<BYTE>(i * 10), 0, 0, 0};
    }
    // DIB rows are padded to a multiple of 4 bytes, so two 8-bit pixels still take up four.
    const uint8_t rows[4][4] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}};
    Canvas c(4, 8);
    // Rows 1 and 2 of the picture: ySrc is the bottom of the part, counted
    // up from the picture's bottom row (4 - 1 - 2 = 1).
    SetDIBitsToDevice(c.dc, 0, 0, 2, 2, 0, 1, 0, 4, rows,
                      reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS);
    // Picture row 1 lands on the canvas's top row and row 2 below it. Row 2 of the canvas is
    // outside the copied part and stays white.
    EXPECT_EQ(c.at(0, 0), 10u);
    EXPECT_EQ(c.at(1, 1), 20u);
    EXPECT_EQ(c.at(0, 2), 0xFFFFFFu);
}

TEST(GdiDib, ThirtyTwoBitRowsWithChannelMasks) {
    struct {
        BITMAPINFOHEADER header;
        // With BI_BITFIELDS the three channel masks, red first, are read from right behind the
        // header, where a palette would otherwise be.
        DWORD masks[3];
    } info{};
    info.header = {sizeof(BITMAPINFOHEADER), 2, -1, 1, 32, BI_BITFIELDS, 0, 2835, 2835, 0, 0};
    info.masks[0] = 0x000000FF; // red in the first byte
    info.masks[1] = 0x0000FF00;
    info.masks[2] = 0x00FF0000;
    // The first pixel's bytes form the little-endian number 0x80332211. The red mask picks 0x11,
    // green 0x22 and blue 0x33, which the canvas shows as 0x112233; the 0x80 lies under no mask.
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
    // The expected result is 2, the height drawn, although the source has a single row.
    ASSERT_EQ(StretchDIBits(c.dc, 0, 0, 4, 2, 0, 0, 2, 1, pixels,
                            reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS, SRCCOPY),
              2);
    // Two source pixels spread over four columns: columns 0 and 1 repeat the first, 2 and 3 the
    // second. The colours on either side of the boundary are unmixed, which smoothing would not
    // leave.
    EXPECT_EQ(c.at(1, 1), 0x0000FFu);
    EXPECT_EQ(c.at(2, 0), 0x00FF00u);
}

TEST(GdiPng, SurfacesAreWrittenOpaque) {
    // The canvas is 3 pixels wide, so entries 0 and 1 are the first two pixels of its top row.
    // They have the same colour and differ in the top byte alone.
    Canvas c(3, 2);
    static_cast<uint32_t*>(c.bits)[0] = 0x00102030; // alpha byte 0, as drawing leaves it
    static_cast<uint32_t*>(c.bits)[1] = 0x7F102030;
    const fs::path path =
        fs::temp_directory_path() / ("pwg-gdi-" + std::to_string(::getpid()) + ".png");
    ASSERT_TRUE(PwgSaveBitmapAsOpaquePng(c.bitmap, path.string().c_str()));
    png_image image{};
    // libpng expects the structure zeroed and its version filled in before reading begins.
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, path.string().c_str()));
    // The output format is chosen after the header is read and before the buffer is sized, because
    // PNG_IMAGE_SIZE depends on it. With four bytes per pixel, rgba[3] and rgba[7] are the alpha
    // values of the first two pixels.
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr));
    // The file's order is red, green, blue, alpha, so 0x102030 is read back as 0x10, 0x20, 0x30.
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
    // Both signs give the same metrics with this font, because its em and its cell are equally
    // high: an ascent of 10 and a descent of 3 make 13, with no internal leading. At 26 every
    // measure doubles, so "abc" grows from 30 to 60 pixels.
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
    // Two characters advance 10 pixels each, so from x 5 the background reaches 25. All of the
    // cell counts as ink here, since green differs from the white canvas.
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
    // In transparent mode only the boxes remain. They begin one pixel inside the cell, at 6, and
    // the second one ends at column 23, so the exclusive right side is 24; the rows are 4 to 11.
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
    // Draws with the old font put back afterwards, so the canvas can be destroyed and the font
    // reused on another one.
    auto draw = [&](Canvas& c, int x, COLORREF ink, const RECT* clip) {
        HGDIOBJ old = SelectObject(c.dc, f);
        SetBkMode(c.dc, TRANSPARENT);
        SetTextColor(c.dc, ink);
        ASSERT_TRUE(ExtTextOutW(c.dc, x, 1, clip ? ETO_CLIPPED : 0, clip, u"AB", 2, nullptr));
        SelectObject(c.dc, old);
    };
    // Gives the pixels a background that changes with x and y. The largest channel values are 232,
    // 225 and 176, so nothing spills into the next channel, and a blend that read its background
    // from the wrong pixel would show.
    auto under = [](int x, int y) { return uint32_t((x * 8) << 16 | (y * 15) << 8 | (x + y) * 4); };
    auto paint = [&](Canvas& c) {
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                static_cast<uint32_t*>(c.bits)[y * kW + x] = under(x, y);
    };
    Canvas white(kW, kH);
    draw(white, 2, RGB(0, 0, 0), nullptr);
    // Black ink with coverage c leaves 255 - c on white, so the coverage can be read back: a pixel
    // of 155 was covered by 100.
    auto coverage = [&](int x, int y) { return 255 - (white.at(x, y) & 0xFF); };
    int partial = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            partial += coverage(x, y) > 0 && coverage(x, y) < 255;
    // Without partly covered pixels the blend formula would not be tested at all, so the test
    // stops here if the slant gave none.
    ASSERT_GT(partial, 0);

    const uint32_t ink = 0xC8285A; // RGB(200, 40, 90)
    // Works out the expected pixel channel by channel. Adding 127 before dividing by 255 rounds to
    // the nearest value: ink 200 over 0 with coverage 128 is (25600 + 127) / 255 = 100. Coverage 0
    // gives back the background exactly, and 255 the ink.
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
    // Right and bottom are exclusive, so columns 5 to 18 and rows 3 to 8 may change. The box edges
    // and part of both letters fall outside, where the painted background must be found untouched.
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
    // The text starts at -5, seven pixels left of the reference drawing. Column x must then equal
    // column x + 7 of white, and the loop stops where that would leave the reference.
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
    // Rows 7 and 11 are blank, which shows that the strike-out ends with row 6 and the underline
    // begins with row 12.
    EXPECT_EQ(c.at(0, 7), 0xFFFFFFu);
    EXPECT_EQ(c.at(0, 11), 0xFFFFFFu);
    SelectObject(c.dc, old);
    DeleteObject(f);
}

// Either line alone runs over the text's whole advance, the caller's
// advances included, with or without a background.
TEST_F(FontFolder, EachLineAloneSpansTheTextsAdvance) {
    add("box.ttf", testfonts::boxFont());
    use();
    struct Case {
        bool underline;
        bool strike;
        int mode;
        // A null pointer uses the font's own advances, two blanks of 10 pixels. The caller's 7 and
        // 9 add up to 16 instead, and width holds that total.
        const INT* dx;
        int width;
    };
    static const INT advances[] = {7, 9};
    const Case cases[] = {
        {true, false, TRANSPARENT, nullptr, 20},  {false, true, TRANSPARENT, nullptr, 20},
        {true, false, OPAQUE, nullptr, 20},       {false, true, OPAQUE, nullptr, 20},
        {true, false, TRANSPARENT, advances, 16}, {false, true, TRANSPARENT, advances, 16},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.underline << k.strike << k.mode << k.width);
        Canvas c(30, 20);
        HFONT f = font(u"Pwg Box", -13, FW_NORMAL, false, k.underline, k.strike);
        HGDIOBJ old = SelectObject(c.dc, f);
        SetBkMode(c.dc, k.mode);
        SetBkColor(c.dc, RGB(0, 255, 0));
        ASSERT_TRUE(ExtTextOutW(c.dc, 0, 0, 0, nullptr, u"  ", 2, k.dx));
        // The line that was asked for must be black from the first column to the last of the
        // advance. The row of the other line must not be black at all, so setting one flag cannot
        // draw both.
        const int line = k.underline ? 12 : 6, other = k.underline ? 6 : 12;
        EXPECT_EQ(c.at(0, line), 0u);
        EXPECT_EQ(c.at(k.width - 1, line), 0u);
        // The check is for "not black" because the pixel past the advance may be white, while
        // pixels inside the advance are green in opaque mode.
        EXPECT_NE(c.at(k.width, line), 0u);
        EXPECT_NE(c.at(0, other), 0u);
        SelectObject(c.dc, old);
        DeleteObject(f);
    }
}

TEST_F(FontFolder, DrawTextClipsToItsRectangle) {
    add("box.ttf", testfonts::boxFont());
    use();
    Canvas c(60, 20);
    HFONT f = font(u"Pwg Box", -13, FW_NORMAL, false, true);
    HGDIOBJ old = SelectObject(c.dc, f);
    SetBkMode(c.dc, TRANSPARENT);
    std::u16string blanks(64, u' ');
    // The 64 blanks would be 640 pixels long and the rectangle is 17 wide, so the underline has to
    // be cut at column 20. The returned 13 is the height of the line of text, not of the 1000
    // pixel rectangle.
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
    // The two middle units are a surrogate pair, so four units make three characters. The font has
    // neither the pair's character nor U+4E00.
    const char16_t text[] = {u'A', 0xD83D, 0xDE00, u'\x4E00'};
    SIZE size{};
    ASSERT_TRUE(GetTextExtentPoint32W(c.dc, text, 4, &size));
    EXPECT_EQ(size.cx, 30); // the pair is one character, shown as glyph 0
    // The entries are filled with 9 so that a slot the call leaves alone cannot pass for glyph 0.
    WCHAR glyphs[4] = {9, 9, 9, 9};
    GCP_RESULTSW results{};
    results.lStructSize = sizeof results;
    results.lpGlyphs = glyphs;
    // On input this is the room in the array, on output the number of glyphs, which falls from 4
    // to 3 because the pair yields one.
    results.nGlyphs = 4;
    EXPECT_NE(GetCharacterPlacementW(c.dc, text, 4, 0, &results, 0), 0u);
    EXPECT_EQ(results.nGlyphs, 3u);
    // The font's characters start at the blank, 0x20, with glyph 1, since glyph 0 stands for what
    // is missing. 'A' is therefore 0x41 - 0x20 + 1 = 34.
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
    // At height 13 one pixel is 128 font units, so 1536 gives 12 pixels and 1792 gives 14. The
    // measured width alone then tells which file was chosen.
    bold.advance = 1536; // 12 pixels: tells the files apart
    auto other = testfonts::boxFont(u"Another");
    other.advance = 1792;
    add("serif.ttf", regular);
    add("serif-bold.ttf", bold);
    add("another.ttf", other);
    use();
    Canvas c(8, 8);
    // Measures one letter and deletes the font it was given, so each check can create its font in
    // place. The old font must go back before the deletion.
    auto width = [&](HFONT f) {
        HGDIOBJ old = SelectObject(c.dc, f);
        SIZE size{};
        GetTextExtentPoint32W(c.dc, u"a", 1, &size);
        SelectObject(c.dc, old);
        DeleteObject(f);
        return size.cx;
    };
    EXPECT_EQ(width(font(u"Pwg Serif", -13)), 10);
    // The family is matched without regard to case, and a real bold file is preferred over
    // widening the regular one.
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

// Collects what the enumeration callback is given. The two lists grow together, so the same index
// in both is one reported font.
struct Reports {
    std::vector<std::u16string> names;
    std::vector<std::u16string> styles;
};

// The data argument carries the address of the Reports to fill. The LOGFONTW is the first member
// of a larger ENUMLOGFONTEXW, which is why the cast can reach the style name. Returning 1 asks for
// the next font; 0 would end the enumeration.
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
    // This font holds two Chinese characters and claims no Latin range. Bit 59 of the Unicode
    // ranges is bit 27 of the second word, and code page bit 18 is Simplified Chinese, so a
    // request for ANSI_CHARSET must pass over it.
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
    // Without a face name a family is listed once, so the regular and bold files of "Pwg Serif"
    // give a single entry.
    EXPECT_EQ(ansi.names, std::vector<std::u16string>{u"Pwg Serif"});
    Reports all;
    lf.lfCharSet = DEFAULT_CHARSET;
    EnumFontFamiliesExW(screen, &lf, collect, reinterpret_cast<LPARAM>(&all), 0);
    EXPECT_EQ(all.names.size(), 2u);
    Reports named;
    lf.lfCharSet = ANSI_CHARSET;
    std::u16string name = u"PWG SERIF";
    // The structure was zeroed and the name is shorter than its field, so the copied name is still
    // terminated.
    std::copy(name.begin(), name.end(), lf.lfFaceName);
    EnumFontFamiliesExW(screen, &lf, collect, reinterpret_cast<LPARAM>(&named), 0);
    // With a face name the styles of that family are listed one by one, and the upper-case
    // spelling still matches.
    EXPECT_EQ(named.styles, (std::vector<std::u16string>{u"Regular", u"Bold"}));

    // The signature bits of the selected font.
    HFONT f = font(u"Pwg Han", -13);
    HGDIOBJ old = SelectObject(screen, f);
    FONTSIGNATURE sig{};
    // The character set follows from the font's single code page bit, and the signature returns
    // the range bits as they were written into the file.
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
    // An empty name means the first family of the store, so what this font resolves to depends on
    // the folder in use.
    HFONT f = font(u"", -13);
    WCHAR family[32];
    ASSERT_TRUE(PwgFontFamilyOf(f, family, 32));
    EXPECT_EQ(std::u16string(family), u"First");
    const fs::path second = dir / "second";
    fs::create_directories(second);
    ASSERT_TRUE(testfonts::writeFont((second / "x.ttf").string(), testfonts::boxFont(u"Second")));
    PwgSetFontDirectory(second.string().c_str());
    // The same handle is asked again after the folder changed and must now answer with the new
    // family. A font handle stands for a request, and the file found for it earlier may not be
    // kept for good.
    ASSERT_TRUE(PwgFontFamilyOf(f, family, 32));
    EXPECT_EQ(std::u16string(family), u"Second");
    DeleteObject(f);
}

// Text over generated fonts through the calls' edges: what is refused, a
// font selected in turn, surrogates, long texts, the surface's edges and
// bit depths, the glyph cache emptied and the font folder's variable.

TEST_F(FontFolder, TextCallsRefuseWhatIsNoContextAndBadTexts) {
    add("box.ttf", testfonts::boxFont());
    use();
    Canvas c(20, 20);
    HFONT f = font(u"Pwg Box", -13);
    HGDIOBJ old = SelectObject(c.dc, f);
    HDC deleted = CreateCompatibleDC(nullptr);
    TEXTMETRICW used{};
    // Using the context once before deleting it matters: if the text calls remember contexts they
    // have seen, this one must be forgotten when it is deleted.
    ASSERT_TRUE(GetTextMetricsW(deleted, &used)); // known to the calls before it goes
    ASSERT_TRUE(DeleteDC(deleted));
    // The list has a null handle, a deleted context, and live objects of other kinds passed off as
    // contexts. Each text call must check the handle's kind, not just whether the handle is known.
    const HDC notContexts[] = {nullptr, deleted, reinterpret_cast<HDC>(f),
                               reinterpret_cast<HDC>(c.bitmap),
                               reinterpret_cast<HDC>(GetStockObject(BLACK_PEN))};
    for (HDC dc : notContexts) {
        SCOPED_TRACE(reinterpret_cast<uintptr_t>(dc));
        SIZE size{};
        TEXTMETRICW tm{};
        EXPECT_FALSE(GetTextExtentPoint32W(dc, u"A", 1, &size));
        EXPECT_FALSE(GetTextMetricsW(dc, &tm));
        EXPECT_FALSE(ExtTextOutW(dc, 0, 0, 0, nullptr, u"A", 1, nullptr));
        EXPECT_EQ(GetCharacterPlacementW(dc, u"A", 1, 0, nullptr, 0), 0u);
        FONTSIGNATURE sig{};
        // The 7 is planted so that the check below can tell a signature that was cleared from one
        // that was left alone.
        sig.fsUsb[0] = 7;
        EXPECT_EQ(GetTextCharsetInfo(dc, &sig, 0), DEFAULT_CHARSET);
        EXPECT_EQ(sig.fsUsb[0], 0u);
    }
    SIZE size{};
    // A negative count, a missing text with a count above 0 and a missing result are refused one
    // at a time, on a context that is otherwise ready to draw.
    EXPECT_FALSE(GetTextExtentPoint32W(c.dc, u"A", -1, &size));
    EXPECT_FALSE(GetTextExtentPoint32W(c.dc, nullptr, 1, &size));
    EXPECT_FALSE(GetTextExtentPoint32W(c.dc, u"A", 1, nullptr));
    EXPECT_FALSE(ExtTextOutW(c.dc, 0, 0, 0, nullptr, nullptr, 1, nullptr));
    EXPECT_FALSE(TextOutW(c.dc, 0, 0, u"A", -1));
    EXPECT_EQ(GetCharacterPlacementW(c.dc, u"A", -1, 0, nullptr, 0), 0u);
    EXPECT_EQ(c.inked().right, -1); // nothing drawn
    // A null text is accepted when the count is 0. It has no width but still has the height of the
    // font's line.
    ASSERT_TRUE(GetTextExtentPoint32W(c.dc, nullptr, 0, &size));
    EXPECT_EQ(size.cx, 0);
    EXPECT_EQ(size.cy, 13);
    EXPECT_TRUE(ExtTextOutW(c.dc, 0, 0, 0, nullptr, nullptr, 0, nullptr));
    SelectObject(c.dc, old);
    DeleteObject(f);
}

// Each call measures with the font selected at that moment, whatever was
// selected, replaced or deleted before it.
TEST_F(FontFolder, AContextMeasuresWithTheFontSelectedNow) {
    auto wide = testfonts::boxFont(u"Wide");
    wide.advance = 1792; // 14 pixels at 13
    add("box.ttf", testfonts::boxFont());
    add("wide.ttf", wide);
    use();
    Canvas c(8, 8);
    // Checks the width through the extent call and the height through both calls, so a stale font
    // in either one is noticed. Two letters give 20 by 13 with the box font, and 56 by 26 with the
    // wide font at double size.
    auto measure = [&](SIZE expected) {
        SIZE size{};
        TEXTMETRICW tm{};
        ASSERT_TRUE(GetTextExtentPoint32W(c.dc, u"ab", 2, &size));
        ASSERT_TRUE(GetTextMetricsW(c.dc, &tm));
        EXPECT_EQ(size.cx, expected.cx);
        EXPECT_EQ(size.cy, expected.cy);
        EXPECT_EQ(tm.tmHeight, expected.cy);
    };
    HFONT box = font(u"Pwg Box", -13);
    HFONT large = font(u"Wide", -26);
    HGDIOBJ stock = SelectObject(c.dc, box);
    measure({20, 13});
    EXPECT_EQ(SelectObject(c.dc, large), box);
    measure({56, 26});
    // The box font is no longer selected, so it can go. Measuring again shows that its deletion
    // did not disturb the font in use.
    EXPECT_TRUE(DeleteObject(box));
    measure({56, 26});
    WCHAR family[32];
    EXPECT_FALSE(PwgFontFamilyOf(box, family, 32)); // gone
    HFONT again = font(u"Pwg Box", -13);            // may reuse nothing of the deleted one
    SelectObject(c.dc, again);
    measure({20, 13});
    // The deletion is refused because the font is selected, and the refused call must leave it
    // fully usable.
    EXPECT_FALSE(DeleteObject(again)); // selected: kept
    measure({20, 13});
    SelectObject(c.dc, large);
    measure({56, 26});
    SelectObject(c.dc, again);
    measure({20, 13});
    // With the stock font back in the context both fonts are free, so the last two deletions must
    // succeed.
    SelectObject(c.dc, stock);
    EXPECT_TRUE(DeleteObject(again));
    EXPECT_TRUE(DeleteObject(large));
}

// A surrogate pair is one character (U+1F600, which the font has), a lone
// surrogate (also one whose pair the count cuts off) one character of its
// own that the font lacks: in the width, in each cell drawn (a hollow box
// for what the font lacks) and in the caller's advances.
TEST_F(FontFolder, SurrogatesCountAsCharactersWhenMeasuredAndDrawn) {
    auto spec = testfonts::boxFont();
    spec.characters.push_back(0x1F600);
    add("box.ttf", spec);
    use();
    HFONT f = font(u"Pwg Box", -13);
    struct Case {
        std::u16string text;
        // The count is in UTF-16 units and may end in the middle of a pair. The string continues
        // past it, so a call that looked one unit too far would find the other half.
        int count;
        const char* cells; // F a filled box, H a hollow one
    };
    // Some literals are split because a hexadecimal escape takes in every hex digit that follows,
    // and an A is one. In the fourth text the first unit is alone and the next two form U+10000, a
    // valid pair that the font lacks.
    const Case cases[] = {
        {u"A\xD800", 2, "FH"},
        {u"\xDC00"
         u"A",
         2, "HF"},
        {u"\xD800\xD800\xDC00", 3, "HH"},
        {u"\xD83D\xDE00"
         u"A",
         3, "FF"},
        {u"A\xD83D\xDE00", 2, "FH"}, // the pair cut by the count
        {u"\xDE00\xD83D", 2, "HH"},
        {u"\xD83D\xDE00\xD83D\xDE00", 4, "FF"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.cells);
        Canvas c(60, 16);
        HGDIOBJ old = SelectObject(c.dc, f);
        const int cells = static_cast<int>(std::strlen(k.cells));
        SIZE size{};
        ASSERT_TRUE(GetTextExtentPoint32W(c.dc, k.text.c_str(), k.count, &size));
        EXPECT_EQ(size.cx, 10 * cells);
        SetBkMode(c.dc, OPAQUE);
        SetBkColor(c.dc, RGB(0, 255, 0));
        ASSERT_TRUE(ExtTextOutW(c.dc, 3, 1, 0, nullptr, k.text.c_str(), k.count, nullptr));
        EXPECT_EQ(c.inked().right, 3 + 10 * cells);
        for (int i = 0; i < cells; ++i) {
            // The box's middle: x 4..11, y 3..10 in the cell at 3 + 10 i.
            EXPECT_EQ(c.at(3 + 10 * i + 1, 6), 0u) << i; // its left edge
            EXPECT_EQ(c.at(3 + 10 * i + 5, 6), k.cells[i] == 'F' ? 0u : 0x00FF00u) << i;
        }
        // The caller's advances: one for each character.
        c.clear(0xFFFFFF);
        // The array has one entry for each character, not for each unit. Four units that form two
        // pairs get two advances, and a call that took one for each unit would read past the end.
        std::vector<INT> dx(static_cast<size_t>(cells));
        for (int i = 0; i < cells; ++i) {
            // The advances are wider than the font's 10 pixels and differ from each other, so an
            // ignored or swapped one moves a box. Two cells from x 3 end at 3 + 15 + 16 = 34.
            dx[static_cast<size_t>(i)] = 15 + i;
        }
        ASSERT_TRUE(ExtTextOutW(c.dc, 3, 1, 0, nullptr, k.text.c_str(), k.count, dx.data()));
        int pen = 3;
        for (int i = 0; i < cells; ++i) {
            // The box keeps its place one pixel right of the pen, and the column at the pen is
            // background, however wide the advance is.
            EXPECT_EQ(c.at(pen + 1, 6), 0u) << i;
            EXPECT_EQ(c.at(pen, 6), 0x00FF00u) << i;
            pen += dx[static_cast<size_t>(i)];
        }
        EXPECT_EQ(c.inked().right, pen);
        SelectObject(c.dc, old);
    }
    DeleteObject(f);
}

TEST_F(FontFolder, LongTextsMeasureAndDrawWhole) {
    add("box.ttf", testfonts::boxFont());
    use();
    HFONT f = font(u"Pwg Box", -13);
    Canvas c(1300, 14);
    HGDIOBJ old = SelectObject(c.dc, f);
    std::u16string text;
    for (int i = 0; i < 5000; ++i) {
        // Alternates a plain letter with one beyond ASCII, so neither kind comes in a long run.
        text.push_back(i % 2 ? u'\xE9' : u'a');
    }
    SIZE size{};
    ASSERT_TRUE(GetTextExtentPoint32W(c.dc, text.c_str(), 5000, &size));
    EXPECT_EQ(size.cx, 50000);
    SetBkMode(c.dc, TRANSPARENT);
    ASSERT_TRUE(ExtTextOutW(c.dc, 2, 0, 0, nullptr, text.c_str(), 128, nullptr));
    const RECT ink = c.inked();
    EXPECT_EQ(ink.left, 3);
    // 128 characters advance 1280 pixels from x 2, and the last box stops one pixel short of its
    // advance. The canvas of 1300 columns holds it all, so a cut here would come from the text
    // call and not from the surface.
    EXPECT_EQ(ink.right, 2 + 1280 - 1);
    for (int i = 0; i < 128; ++i) {
        EXPECT_EQ(c.at(2 + 10 * i, 6), 0xFFFFFFu) << i;
        EXPECT_EQ(c.at(2 + 10 * i + 5, 6), 0u) << i;
    }
    SelectObject(c.dc, old);
    DeleteObject(f);
}

// Characters present and missing in turn each show their own glyph (the
// box or the hollow box) and advance, as often as they come.
TEST_F(FontFolder, PresentAndMissingCharactersInTurnShowTheirOwnGlyphs) {
    add("box.ttf", testfonts::boxFont());
    use();
    HFONT f = font(u"Pwg Box", -13);
    // U+0041, U+0141, U+0241 and U+4E41 end in the same byte, and U+00C1 differs from the first in
    // one bit. A lookup that went by the low bits alone would confuse present and missing
    // characters.
    const std::u16string text = u"A\x0141\x0241"
                                u"A\x00C1\x0141\x4E41"
                                u"A\x00C1\x0241";
    const char* cells = "FHHFFHHFFH";
    Canvas c(10 * static_cast<int>(text.size()) + 10, 16);
    HGDIOBJ old = SelectObject(c.dc, f);
    SetBkMode(c.dc, OPAQUE);
    SetBkColor(c.dc, RGB(0, 255, 0));
    // The second round repeats the text, so anything remembered from the first is used again and
    // must give the same glyphs.
    for (int round = 0; round < 2; ++round) {
        c.clear(0xFFFFFF);
        ASSERT_TRUE(ExtTextOutW(c.dc, 0, 1, 0, nullptr, text.c_str(), int(text.size()), nullptr));
        EXPECT_EQ(c.inked().right, 10 * static_cast<int>(text.size()));
        for (size_t i = 0; i < text.size(); ++i) {
            const int x = 10 * static_cast<int>(i);
            EXPECT_EQ(c.at(x + 1, 6), 0u) << i;
            EXPECT_EQ(c.at(x + 5, 6), cells[i] == 'F' ? 0u : 0x00FF00u) << i;
        }
    }
    SelectObject(c.dc, old);
    DeleteObject(f);
}

// Text running over any edge of the surface, in either row order, leaves on
// it what the same text leaves on that part of a larger surface.
TEST_F(FontFolder, TextOverTheSurfaceEdgesIsCutExactly) {
    add("box.ttf", testfonts::boxFont());
    use();
    HFONT f = font(u"Pwg Box", -13, FW_NORMAL, true);
    // A point on the small surface lies 30 pixels further right and down on the large one: a start
    // at (-9, 0) becomes (21, 30), where the left part of the text has room.
    constexpr int kW = 24, kH = 12, kMargin = 30;
    auto under = [](int x, int y) { return uint32_t((x * 5) << 16 | (y * 9) << 8 | (x + y) * 3); };
    auto draw = [&](Canvas& c, int x, int y) {
        HGDIOBJ old = SelectObject(c.dc, f);
        SetBkMode(c.dc, TRANSPARENT);
        SetTextColor(c.dc, RGB(200, 40, 90));
        ASSERT_TRUE(ExtTextOutW(c.dc, x, y, 0, nullptr, u"ABC", 3, nullptr));
        SelectObject(c.dc, old);
    };
    // The starts cut the text at the left, right, top and bottom edge, then at two corners. The
    // last two miss the surface: from -40 the 30 pixels of text end before column 0, and row 20
    // lies below the 12 rows.
    const POINT at[] = {{-9, 0}, {10, 0}, {0, -6}, {0, 5}, {-14, -7}, {15, 4}, {-40, 0}, {0, 20}};
    for (bool bottomUp : {false, true}) {
        for (POINT p : at) {
            SCOPED_TRACE(testing::Message() << p.x << "," << p.y << (bottomUp ? " bottom-up" : ""));
            Canvas small(kW, kH, bottomUp);
            Canvas large(kW + 2 * kMargin, kH + 2 * kMargin);
            for (int y = 0; y < kH; ++y) {
                for (int x = 0; x < kW; ++x) {
                    // Both surfaces get the same background on the shared part. The rest of the
                    // large one stays white and is not compared.
                    small.put(x, y, under(x, y));
                    large.put(x + kMargin, y + kMargin, under(x, y));
                }
            }
            draw(small, p.x, p.y);
            draw(large, p.x + kMargin, p.y + kMargin);
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x)
                    ASSERT_EQ(small.at(x, y), large.at(x + kMargin, y + kMargin)) << x << "," << y;
        }
    }
    DeleteObject(f);
}

// On a 1-bit surface a glyph pixel is set when its blend is not black: black
// ink clears only fully covered pixels, white ink sets every covered one;
// over the surface's edges too.
TEST_F(FontFolder, GlyphsOnAOneBitSurfaceSetWhatTheirBlendLeavesNotBlack) {
    add("box.ttf", testfonts::boxFont());
    use();
    HFONT f = font(u"Pwg Box", -13, FW_NORMAL, true);
    constexpr int kW = 30, kH = 16;
    // A 32-bit reference whose grey values give the coverage. The text starts at 10, and the extra
    // 20 columns leave room for both letters and their slant.
    Canvas white(kW + 20, kH);
    {
        HGDIOBJ old = SelectObject(white.dc, f);
        SetBkMode(white.dc, TRANSPARENT);
        ASSERT_TRUE(ExtTextOutW(white.dc, 10, 1, 0, nullptr, u"AB", 2, nullptr));
        SelectObject(white.dc, old);
    }
    // Coverage of the text drawn at x on the 1-bit surface.
    auto coverage = [&](int x, int y, int at) {
        // Moves a column of the 1-bit surface to the matching one of the reference, whose text
        // starts at 10. For text drawn at -6, column 0 corresponds to column 16.
        return 255 - int(white.at(x + 10 - at, y) & 0xFF);
    };
    HDC dc = CreateCompatibleDC(nullptr);
    // The bitmap takes its depth from the context, which still holds its initial 1-bit bitmap. It
    // therefore has to be created before anything else is selected.
    HBITMAP mono = CreateCompatibleBitmap(dc, kW, kH);
    HGDIOBJ oldBitmap = SelectObject(dc, mono);
    HGDIOBJ oldFont = SelectObject(dc, f);
    SetBkMode(dc, TRANSPARENT);
    BITMAP b{};
    ASSERT_TRUE(GetObjectW(mono, sizeof b, &b));
    ASSERT_EQ(b.bmBitsPixel, 1);
    int partial = 0;
    for (int at : {2, -6, 20}) {
        for (COLORREF ink : {RGB(0, 0, 0), RGB(255, 255, 255)}) {
            SCOPED_TRACE(testing::Message() << at << " ink " << ink);
            // The background is the opposite of the ink, so every covered pixel has something to
            // change.
            ASSERT_TRUE(PatBlt(dc, 0, 0, kW, kH, ink ? BLACKNESS : WHITENESS));
            SetTextColor(dc, ink);
            ASSERT_TRUE(ExtTextOutW(dc, at, 1, 0, nullptr, u"AB", 2, nullptr));
            for (int y = 0; y < kH; ++y) {
                for (int x = 0; x < kW; ++x) {
                    // Columns that fall outside the reference have no coverage. This happens for
                    // text drawn at 20, where column 0 would be -10.
                    const int k =
                        x + 10 - at >= 0 && x + 10 - at < kW + 20 ? coverage(x, y, at) : 0;
                    partial += k > 0 && k < 255;
                    // White ink on black leaves something other than black as soon as there is any
                    // coverage. Black ink on white reaches black only at 255, so partly covered
                    // pixels stay set.
                    const bool set = ink ? k > 0 : k < 255;
                    ASSERT_EQ(GetPixel(dc, x, y), set ? 0xFFFFFFu : 0u) << x << "," << y;
                }
            }
        }
    }
    // As with the colour test, the rule means something only if partly covered pixels occurred.
    EXPECT_GT(partial, 0);
    SelectObject(dc, oldFont);
    SelectObject(dc, oldBitmap);
    DeleteObject(mono);
    DeleteDC(dc);
    DeleteObject(f);
}

// Measuring every character at many sizes and styles renders more glyphs
// than the glyph cache keeps; text drawn before and after is the same.
TEST_F(FontFolder, TextDrawsTheSameAfterTheGlyphCacheIsEmptied) {
    add("box.ttf", testfonts::boxFont());
    use();
    HFONT f = font(u"Pwg Box", -13, FW_NORMAL, true);
    auto draw = [&](Canvas& c) {
        HGDIOBJ old = SelectObject(c.dc, f);
        SetBkMode(c.dc, TRANSPARENT);
        SetTextColor(c.dc, RGB(200, 40, 90));
        ASSERT_TRUE(ExtTextOutW(c.dc, 1, 1, 0, nullptr, u"AB\x00C9g", 4, nullptr));
        SelectObject(c.dc, old);
    };
    // Drawn first and kept as the reference for the same text at the end.
    Canvas before(50, 16);
    draw(before);
    std::u16string all;
    for (uint32_t ch : testfonts::latin1Characters()) {
        all.push_back(static_cast<char16_t>(ch));
    }
    Canvas scratch(4, 4);
    // 45 heights in four styles make 180 fonts. Bit 0 of style selects bold and bit 1 italic. Each
    // font is deleted after one measurement, so only what the layer keeps by itself can pile up.
    for (int height = 1; height <= 45; ++height) {
        for (int style = 0; style < 4; ++style) {
            HFONT g = font(u"Pwg Box", -height, style & 1 ? FW_BOLD : FW_NORMAL, style & 2);
            HGDIOBJ old = SelectObject(scratch.dc, g);
            SIZE size{};
            ASSERT_TRUE(GetTextExtentPoint32W(scratch.dc, all.c_str(), int(all.size()), &size));
            SelectObject(scratch.dc, old);
            DeleteObject(g);
        }
    }
    Canvas after(50, 16);
    draw(after);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 50; ++x)
            ASSERT_EQ(after.at(x, y), before.at(x, y)) << x << "," << y;
    DeleteObject(f);
}

// Threads measuring and drawing with one shared font, while each also makes,
// selects and deletes fonts of its own, get what one thread gets.
TEST_F(FontFolder, SeveralThreadsMeasureAndDrawAsOneDoes) {
    add("box.ttf", testfonts::boxFont());
    use();
    HFONT shared = font(u"Pwg Box", -13, FW_NORMAL, true);
    const std::u16string text = u"AB\x00C9g\xD83D\xDE00";
    // Returns the measured width, or -1 if either call failed, so a thread can count errors as
    // numbers. It holds no assertion, since an early return would leave the font selected.
    auto draw = [&](Canvas& c, HFONT f) {
        HGDIOBJ old = SelectObject(c.dc, f);
        SetBkMode(c.dc, TRANSPARENT);
        const bool drawn =
            ExtTextOutW(c.dc, 1, 1, 0, nullptr, text.c_str(), int(text.size()), nullptr) != 0;
        SIZE size{};
        const bool measured =
            GetTextExtentPoint32W(c.dc, text.c_str(), int(text.size()), &size) != 0;
        SelectObject(c.dc, old);
        return measured && drawn ? size.cx : -1;
    };
    // The reference is finished before the threads start and is only read by them, so it needs no
    // lock.
    Canvas reference(70, 16);
    const LONG width = draw(reference, shared);
    // The text has six units, but the last two are one pair: five characters of 10 pixels.
    ASSERT_EQ(width, 50); // five characters
    // Each thread adds to its own element, and the vector is neither resized nor read as a whole
    // until all threads are joined.
    std::vector<int> wrong(4, 0);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < wrong.size(); ++t) {
        // The thread number is captured by value because the loop variable changes while the
        // threads run; the rest is shared by reference and outlives them.
        threads.emplace_back([&, t] {
            Canvas c(70, 16);
            for (int i = 0; i < 200; ++i) {
                c.clear(0xFFFFFF);
                wrong[t] += draw(c, shared) != width;
                for (int y = 0; y < 16; ++y)
                    for (int x = 0; x < 70; ++x)
                        wrong[t] += c.at(x, y) != reference.at(x, y);
                // Heights run from 8 to 55. A step of 7 is prime to 48, so a thread goes through
                // all 48 sizes before repeating, and the offset of 13 starts the threads at
                // different ones.
                HFONT own = font(u"Pwg Box", -(8 + (i * 7 + int(t) * 13) % 48),
                                 i % 2 ? FW_BOLD : FW_NORMAL, i % 3 == 0);
                // Only success is asked of the private fonts, because their sizes vary. What they
                // draw is cleared at the top of the next round.
                wrong[t] += draw(c, own) <= 0;
                // draw has put the old font back by now, so a refused deletion would be an error
                // and is counted.
                wrong[t] += !DeleteObject(own);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong, std::vector<int>(wrong.size(), 0));
    DeleteObject(shared);
}

// With no folder set the store follows PWG_FONT_DIR, however the variable
// changes: a context's font measures by the new store at its next call.
TEST_F(FontFolder, TheStoreFollowsTheFontFolderVariable) {
    auto second = testfonts::boxFont(u"Second");
    second.advance = 1792; // 14 pixels at 13
    const fs::path a = dir / "a", b = dir / "b";
    fs::create_directories(a);
    fs::create_directories(b);
    ASSERT_TRUE(testfonts::writeFont((a / "f.ttf").string(), testfonts::boxFont(u"First")));
    ASSERT_TRUE(testfonts::writeFont((b / "f.ttf").string(), second));
    Canvas c(8, 8);
    // The font stays selected through all the cases below and is never selected again, so a new
    // width must come from the store having been read anew.
    HFONT f = font(u"", -13); // the first family of the store
    HGDIOBJ old = SelectObject(c.dc, f);
    auto width = [&] {
        SIZE size{};
        EXPECT_TRUE(GetTextExtentPoint32W(c.dc, u"a", 1, &size));
        return size.cx;
    };
    // putenv keeps the strings themselves, which must outlive their use.
    static char first[1024], other[1024], changed[1024];
    std::snprintf(first, sizeof first, "PWG_FONT_DIR=%s", a.string().c_str());
    std::snprintf(other, sizeof other, "PWG_FONT_DIR=%s", b.string().c_str());
    // Starts with the same content as first. Once putenv has taken this buffer, writing to it
    // changes the variable without any call that could be watched.
    std::strcpy(changed, first);
    struct Case {
        // Each case has one step that leads to folder a, where a letter is 10 pixels wide, and one
        // that leads to folder b, where it is 14.
        const char* name;
        std::function<void()> toFirst, toSecond;
    };
    const Case cases[] = {
        {"setenv replaces it", [&] { setenv("PWG_FONT_DIR", a.c_str(), 1); },
         [&] { setenv("PWG_FONT_DIR", b.c_str(), 1); }},
        {"unset and set again", [&] { setenv("PWG_FONT_DIR", a.c_str(), 1); },
         [&] {
             unsetenv("PWG_FONT_DIR");
             setenv("PWG_FONT_DIR", b.c_str(), 1);
         }},
        {"set where it was not", [&] { setenv("PWG_FONT_DIR", a.c_str(), 1); },
         [&] {
             unsetenv("PWG_FONT_DIR");
             // Measuring here makes the store work without the variable for once, so the next line
             // is a change from unset to set.
             width(); // the system's fonts
             // The last argument 0 means do not replace, so the value is taken only because the
             // variable is not set at this point.
             setenv("PWG_FONT_DIR", b.c_str(), 0);
         }},
        {"putenv of another string", [&] { putenv(first); }, [&] { putenv(other); }},
        {"its putenv string changed", [&] { putenv(changed); },
         [&] { std::strcpy(changed, other); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Going back to the first folder at the start keeps each case independent of how the one
        // before it ended, and 10 confirms that the change back was noticed too.
        k.toFirst();
        EXPECT_EQ(width(), 10);
        k.toSecond();
        EXPECT_EQ(width(), 14);
    }
    // Takes the variable out of the environment before the folders it names are removed, so it is
    // not left for the tests that follow.
    unsetenv("PWG_FONT_DIR");
    SelectObject(c.dc, old);
    DeleteObject(f);
}

} // namespace
