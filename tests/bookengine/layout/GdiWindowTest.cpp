// The drawing window over a real offscreen bitmap, with the generated box
// font: painting levels, pens and brushes, text, the font cache, the frame
// and the objects a painting leaves behind.

#include "tests/bookengine/graphics/DrawingSupport.h"

#include "bookengine/graphics/FontList.h"
#include "bookengine/layout/GdiWindow.h"
#include "bookengine/layout/OffscreenBitmap.h"
#include "bookengine/layout/WindowFrame.h"

#include <png.h>

#include <vector>

namespace {

bool sameSize(const Size& a, const Size& b) {
    return a.width == b.width && a.height == b.height;
}

class Drawing : public FontFolderTest {
protected:
    void SetUp() override {
        FontFolderTest::SetUp();
        useBoxFont();
        host = std::make_unique<FontList>();
        window = std::make_unique<GdiWindow>(host.get());
        ASSERT_NE(window->makeBitmapSurface(&bitmap, Size{60, 30}), nullptr);
        window->attachTargetContext(&bitmap);
    }
    void TearDown() override {
        window.reset();
        bitmap.releaseDC();
        host.reset();
        FontFolderTest::TearDown();
    }
    // 0x00RRGGBB of a pixel of the bitmap.
    uint32_t at(int x, int y) {
        BITMAP b{};
        GetObjectW(bitmap.dib(), sizeof b, &b);
        return static_cast<const uint32_t*>(b.bmBits)[y * b.bmWidth + x] & 0xFFFFFF;
    }
    void clearTo(uint32_t colour) {
        window->setFillColor(colour);
        window->setLineColor(kTransparentColour);
        window->drawRect(Rect{0, 0, 61, 31}, true); // no pen: one pixel less each way
    }
    // The box of pixels differing from the background.
    Rect ink(uint32_t background = 0xFFFFFF) {
        int l = 1000, t = 1000, r = -1, b = -1;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 60; ++x)
                if (at(x, y) != background) {
                    l = std::min(l, x);
                    t = std::min(t, y);
                    r = std::max(r, x + 1);
                    b = std::max(b, y + 1);
                }
        return r < 0 ? Rect{} : Rect{l, t, r - l, b - t};
    }
    std::unique_ptr<FontList> host;
    std::unique_ptr<GdiWindow> window;
    OffscreenBitmap bitmap;
};

TEST_F(Drawing, PaintingLevelsNestAndOnlyTheOutermostEndRestores) {
    struct Step {
        const char* what;
        int flag;   // beginPaint's flag, or -1 for endPaint
        bool ended; // endPaint's answer
        int depth;
        int mark;
    };
    const Step steps[] = {
        {"outer begin", 0, false, 1, -1},
        {"inner begin with flag", 1, false, 2, 2},
        {"another flag keeps it", 1, false, 3, 2},
        {"inner end", -1, false, 2, 2},
        {"end of the marked level", -1, false, 1, -1},
        {"outer end", -1, true, 0, -1},
        {"outer begin with flag", 1, false, 1, 1},
        {"outer end", -1, true, 0, -1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.flag >= 0) {
            EXPECT_EQ(window->beginPaint(s.flag), window.get());
        } else {
            EXPECT_EQ(window->endPaint(), s.ended);
        }
        EXPECT_EQ(window->paintDepth(), s.depth);
        EXPECT_EQ(window->paintMark(), s.mark);
    }
    // Colours are unset after the end: black takes effect though its low
    // bits are those of the unset value.
    window->beginPaint(0);
    clearTo(0xFFFFFF);
    window->endPaint();
    EXPECT_EQ(window->fillColor(), kUnsetColour);
    window->beginPaint(0);
    window->setFillColor(0x000000);
    window->setLineColor(kTransparentColour);
    window->drawRect(Rect{0, 0, 4, 4}, true);
    EXPECT_EQ(at(1, 1), 0x000000u);
    // Transparent after black is a change too.
    window->setFillColor(kTransparentColour);
    window->setLineColor(0x0000FF); // red
    window->drawRect(Rect{10, 0, 4, 4}, true);
    EXPECT_EQ(at(11, 1), 0xFFFFFFu);
    EXPECT_EQ(at(10, 0), 0xFF0000u);
    window->endPaint();
}

TEST_F(Drawing, RectanglesAndLines) {
    window->beginPaint(0);
    clearTo(0xFFFFFF);
    window->setLineColor(0x000000);
    window->drawRect(Rect{0, 0, 10, 5}, false);
    EXPECT_EQ(at(9, 2), 0u); // right edge at x 9
    EXPECT_EQ(at(10, 2), 0xFFFFFFu);
    EXPECT_EQ(at(5, 4), 0u);
    EXPECT_EQ(at(5, 2), 0xFFFFFFu); // outline only

    // Filled with a transparent line colour: one pixel smaller each way.
    window->setLineColor(kTransparentColour);
    window->setFillColor(0xFF0000); // blue
    window->drawRect(Rect{20, 10, 10, 5}, true);
    EXPECT_EQ(ink(), (Rect{0, 0, 29, 14}));
    EXPECT_EQ(at(28, 13), 0x0000FFu);
    EXPECT_EQ(at(29, 13), 0xFFFFFFu);
    EXPECT_EQ(at(28, 14), 0xFFFFFFu);

    window->setLineColor(0x00FF00);
    window->drawLine(Point{40, 20}, Point{45, 20});
    EXPECT_EQ(at(45, 20), 0x00FF00u); // the end pixel too
    EXPECT_EQ(at(46, 20), 0xFFFFFFu);
    window->setLineColor(kTransparentColour);
    window->drawLine(Point{40, 25}, Point{45, 25});
    EXPECT_EQ(at(45, 25), 0xFFFFFFu);
    window->endPaint();
    EXPECT_EQ(bitmap.changedRect(), (Rect{0, 0, 61, 31}));
}

TEST_F(Drawing, TextSitsAtTheCellTopLeftAndInksOnlyItsExtent) {
    window->beginPaint(0);
    clearTo(0xFFFFFF);
    window->setFontSpec(FontSpec{-13, 0, 0});
    window->setTextColor(0x000000);
    window->setFillColor(0x00FF00); // opaque green background
    window->drawText(u"AB", 2, Point{5, 3}, 0);
    Size size;
    ASSERT_TRUE(window->measureText(u"AB", 2, size));
    EXPECT_EQ(size.width, 20);
    EXPECT_EQ(size.height, 13);
    EXPECT_EQ(ink(), (Rect{5, 3, 20, 13}));
    EXPECT_EQ(at(5, 3), 0x00FF00u);
    EXPECT_EQ(at(6, 5), 0u); // the first box
    EXPECT_EQ(window->ascent(), 10);
    EXPECT_EQ(window->descent(), 3);

    window->setFillColor(kTransparentColour);
    clearTo(0xFFFFFF);
    window->setFillColor(kTransparentColour);
    window->drawText(u"AB", 2, Point{5, 3}, 0);
    EXPECT_EQ(ink(), (Rect{6, 5, 18, 8}));
    window->endPaint();
}

TEST_F(Drawing, BaselineShiftFollowsTheStyle) {
    struct Case {
        uint8_t style;
        int shift;
    };
    for (const Case c : {Case{0x70, -4}, Case{0x60, 4}, Case{0x30, 0}}) {
        window->beginPaint(0);
        window->setFontSpec(FontSpec{-12, c.style, 0});
        window->selectFont();
        EXPECT_EQ(window->baselineShift(), c.shift) << int(c.style);
        window->endPaint();
    }
}

TEST_F(Drawing, LineOverBlankDrawsTheUnderlineExactlyTheWidth) {
    window->beginPaint(0);
    clearTo(0xFFFFFF);
    window->setFillColor(kTransparentColour);
    window->setTextColor(0x000000);
    window->setFontSpec(FontSpec{-13, 0, 0});
    window->drawLineOverBlank(Point{3, 2}, 17); // no decoration: nothing
    EXPECT_EQ(ink(), Rect{});
    window->setFontSpec(FontSpec{-13, kFontStyleUnderline, 0});
    window->drawLineOverBlank(Point{3, 2}, 17);
    EXPECT_EQ(ink(), (Rect{3, 14, 17, 1}));
    window->endPaint();
}

TEST_F(Drawing, TheTwentyFirstSpecEvictsTheLeastRecentlyUsed) {
    window->beginPaint(0);
    for (int i = 0; i < 20; ++i) {
        window->setFontSpec(FontSpec{static_cast<int8_t>(-8 - i), 0, 0});
        window->selectFont();
    }
    // A hit refreshes the first entry, so the second is now the oldest.
    window->setFontSpec(FontSpec{-8, 0, 0});
    window->selectFont();
    window->setFontSpec(FontSpec{-40, 0, 0});
    window->selectFont();
    bool first = false, second = false, newest = false;
    for (int i = 0; i < GdiWindow::kFontCacheSize; ++i) {
        const auto& e = window->fontCacheEntry(i);
        first |= e.font && e.spec.size == -8;
        second |= e.font && e.spec.size == -9;
        newest |= e.font && e.spec.size == -40;
    }
    EXPECT_TRUE(first);
    EXPECT_FALSE(second);
    EXPECT_TRUE(newest);
    EXPECT_EQ(window->fontCacheEntry(1).spec.size, -40); // took the victim's place
    window->endPaint();
}

// Single characters measured through the window, whose font cache keeps
// their extents, against the context measuring them itself, in a
// proportional font: as the spec changes, after a cached font is evicted
// for another size, after the cache is cleared and across paintings.
TEST(GdiWindowText, SingleCharactersMeasureAsTheContextMeasuresThem) {
    FontList host;
    GdiWindow window(&host);
    // 'i' and U+0269 share a slot of the extents; so do 'W' and U+0257.
    const char16_t characters[] = {u'i', u'W', u'\u0269', u'\u0257', u'm', u'\u4E00', u'i'};
    const auto check = [&](const char* step) {
        for (char16_t c : characters) {
            Size size;
            ASSERT_TRUE(window.measureText(&c, 1, size)) << step;
            SIZE direct{};
            ASSERT_TRUE(GetTextExtentPoint32W(window.currentContext(), &c, 1, &direct));
            EXPECT_EQ(size.width, direct.cx) << step << " U+" << std::hex << int(c);
            EXPECT_EQ(size.height, direct.cy) << step << " U+" << std::hex << int(c);
        }
    };
    window.beginPaint(0);
    window.setFontSpec(FontSpec{-10, 0, 0});
    check("size 10");
    window.setFontSpec(FontSpec{-24, kFontStyleBold, 0});
    check("size 24 bold");
    window.setFontSpec(FontSpec{-10, 0, 0});
    check("size 10 again");
    // Twenty more sizes evict the size-10 font; its entry takes another.
    for (int i = 0; i < GdiWindow::kFontCacheSize; ++i) {
        window.setFontSpec(FontSpec{static_cast<int8_t>(-30 - i), 0, 0});
        check("a new size");
    }
    window.clearFontCache(0);
    window.setFontSpec(FontSpec{-17, kFontStyleItalic, 0});
    check("after clearing");
    window.endPaint();
    window.beginPaint(0);
    window.setFontSpec(FontSpec{-17, kFontStyleItalic, 0});
    check("the next painting");
    window.endPaint();
    // The sizes measured differ, so a stale extent would have shown.
    window.beginPaint(0);
    Size small, large;
    window.setFontSpec(FontSpec{-10, 0, 0});
    ASSERT_TRUE(window.measureText(u"W", 1, small));
    window.setFontSpec(FontSpec{-49, 0, 0});
    ASSERT_TRUE(window.measureText(u"W", 1, large));
    EXPECT_LT(small.width, large.width);
    window.endPaint();
}

TEST_F(Drawing, AFaceNumberPastTheListDrawsWithTheSubstitute) {
    window->beginPaint(0);
    window->setFontSpec(FontSpec{-13, 0, 200});
    Size size;
    ASSERT_TRUE(window->measureText(u"abc", 3, size));
    EXPECT_EQ(size.width, 30);
    EXPECT_EQ(window->ascent(), 10);
    window->endPaint();
}

TEST_F(Drawing, NothingOutlivesAPaintingOrTheWindow) {
    const int pens = PwgLiveObjectCount(OBJ_PEN);
    const int brushes = PwgLiveObjectCount(OBJ_BRUSH);
    const int screens = PwgLiveObjectCount(OBJ_DC);
    const int fonts = PwgLiveObjectCount(OBJ_FONT);
    window->detachTargetContext(); // paint on the screen
    for (int round = 0; round < 2; ++round) {
        window->beginPaint(0);
        EXPECT_EQ(PwgLiveObjectCount(OBJ_DC), screens + 1);
        window->setLineColor(0x112233);
        window->setFillColor(0x445566);
        window->drawRect(Rect{1, 1, 5, 5}, true);
        window->setLineColor(0x778899);
        window->drawLine(Point{0, 0}, Point{3, 3});
        window->setFontSpec(FontSpec{-13, 0, 0});
        window->drawText(u"x", 1, Point{0, 0}, 0);
        window->setFontSpec(FontSpec{-14, kFontStyleBold, 0});
        window->drawText(u"x", 1, Point{0, 0}, 0);
        window->endPaint();
        EXPECT_EQ(PwgLiveObjectCount(OBJ_PEN), pens);
        EXPECT_EQ(PwgLiveObjectCount(OBJ_BRUSH), brushes);
        EXPECT_EQ(PwgLiveObjectCount(OBJ_DC), screens);
        EXPECT_EQ(PwgLiveObjectCount(OBJ_FONT), fonts + 2); // cached
    }
    window->beginPaint(0);
    window->setFontSpec(FontSpec{-13, 0, 0});
    window->selectFont();
    window->clearFontCache(0); // the selected one too: the context's own goes back first
    EXPECT_EQ(PwgLiveObjectCount(OBJ_FONT), fonts);
    window->endPaint();
    window->setFontSpec(FontSpec{-15, 0, 0});
    window->beginPaint(0);
    window->selectFont();
    window.reset();
    EXPECT_EQ(PwgLiveObjectCount(OBJ_FONT), fonts);
    EXPECT_EQ(PwgLiveObjectCount(OBJ_DC), screens);
}

TEST_F(Drawing, SurfacesAreSizedAndCapped) {
    OffscreenBitmap b;
    EXPECT_NE(window->makeBitmapSurface(&b, Size{0, 0}), nullptr);
    EXPECT_TRUE(sameSize(OffscreenBitmap::size(&b), Size{1, 1}));
    const int contexts = PwgLiveObjectCount(OBJ_MEMDC);
    EXPECT_EQ(window->makeBitmapSurface(&b, Size{-1, 5}), nullptr);
    EXPECT_FALSE(b.hasSurface());
    EXPECT_EQ(PwgLiveObjectCount(OBJ_MEMDC), contexts - 1); // the old surface went
    EXPECT_EQ(window->makeBitmapSurface(&b, Size{16385, 1}), nullptr);
    EXPECT_EQ(window->makeBitmapSurface(&b, Size{16384, 16384}), nullptr); // past 64 million
    EXPECT_EQ(window->makeBitmapSurface(&b, Size{0x40000000, 4}), nullptr);
    // The surface remembers the context's first bitmap and gives it back.
    HGDIOBJ first = window->makeBitmapSurface(&b, Size{3, 2});
    ASSERT_NE(first, nullptr);
    BITMAP mono{};
    GetObjectW(first, sizeof mono, &mono);
    EXPECT_EQ(mono.bmBitsPixel, 1);
    b.releaseDC();
    EXPECT_EQ(PwgLiveObjectCount(OBJ_MEMDC), contexts - 1);
}

TEST_F(Drawing, CopiedPixelsMatchThePngDump) {
    window->beginPaint(0);
    clearTo(0x203040);
    window->setLineColor(0x0000FF);
    window->drawLine(Point{0, 0}, Point{59, 29});
    window->endPaint();
    std::vector<uint8_t> pixels(60 * 30 * 4);
    ASSERT_TRUE(OffscreenBitmap::copyPixels(60, 30, pixels.data(), &bitmap));
    const std::string path = (dir / "dump.png").string();
    ASSERT_TRUE(PwgSaveBitmapAsOpaquePng(bitmap.dib(), path.c_str()));
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()));
    image.format = PNG_FORMAT_BGRA;
    std::vector<uint8_t> png(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, png.data(), 0, nullptr));
    for (size_t i = 0; i < pixels.size(); i += 4) {
        ASSERT_EQ(pixels[i], png[i]);
        ASSERT_EQ(pixels[i + 1], png[i + 1]);
        ASSERT_EQ(pixels[i + 2], png[i + 2]);
        ASSERT_EQ(png[i + 3], 255);
    }
}

// A control that paints one red square in its window.
class SquareControl : public Control {
public:
    bool hitTest(const Point&) override { return false; }
    Rect layOut(const Rect& available) override { return available; }
    int32_t layer() override { return 0; }
    void paint(const Rect*) override {
        Window* w = beginPaint(0);
        w->setFillColor(0x0000FF);
        w->setLineColor(kTransparentColour);
        w->drawRect(Rect{10, 10, 6, 6}, true);
        endPaint();
    }
};

TEST_F(FontFolderTest, TheFrameShowsWhatWasDrawnOnTheScreen) {
    useBoxFont();
    FontList host;
    GdiWindow window(&host);
    SquareControl square;
    ASSERT_TRUE(square.setParent(&window));
    WindowFrame frame;
    frame.attach(&window, nullptr, 50, 40);
    ASSERT_TRUE(frame.hasPageBitmap());
    HDC screen = GetDC(nullptr);
    RECT all{0, 0, 200, 120};
    HBRUSH white = CreateSolidBrush(0xFFFFFF);
    FillRect(screen, &all, white);
    DeleteObject(white);
    // Drawing goes to the page bitmap; the outermost end copies the change.
    window.beginPaint(0);
    window.setFillColor(0x00FF00);
    window.setLineColor(kTransparentColour);
    window.drawRect(Rect{2, 3, 4, 5}, true);
    EXPECT_EQ(GetPixel(screen, 3, 4), RGB(255, 255, 255));
    window.endPaint();
    EXPECT_EQ(GetPixel(screen, 3, 4), RGB(0, 255, 0));
    EXPECT_EQ(GetPixel(screen, 6, 4), RGB(255, 255, 255));
    // An invalidated area is painted by the controls, then shown.
    EXPECT_EQ(invalidateWindowRect(nullptr, &window), 0);
    EXPECT_EQ(frame.pendingRect(), (Rect{0, 0, 50, 40}));
    const Rect all50{0, 0, 50, 40};
    window.paint(&all50);
    EXPECT_TRUE(frame.pendingRect().isEmpty());
    EXPECT_EQ(GetPixel(screen, 12, 12), RGB(255, 0, 0));
    ReleaseDC(nullptr, screen);
    frame.detach();
}

} // namespace
