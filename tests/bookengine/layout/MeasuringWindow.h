#pragma once
// Windows with fixed text metrics for the layout tests, so that every
// number a page gives is exact: every character 8 pixels wide, ascent 10,
// descent 3 (a line of text 13 pixels high).
//
// MeasuringWindow is a recording window that measures every text as 8
// pixels a character whatever its font, and counts the text-extent calls
// and the characters they measured. BoxFontWindowTest gives the same
// metrics on the raster GdiWindow: the generated box font with an advance
// of 1024 units (8 pixels at a 13-pixel em), painting begun on a bitmap.

#include "tests/bookengine/graphics/DrawingSupport.h"
#include "tests/bookengine/layout/RecordingWindow.h"

#include "bookengine/graphics/FontList.h"
#include "bookengine/layout/GdiWindow.h"
#include "bookengine/layout/OffscreenBitmap.h"

#include <cstdint>
#include <memory>

constexpr int32_t kTestCharWidth = 8;
constexpr int32_t kTestAscent = 10;
constexpr int32_t kTestDescent = 3;
constexpr int32_t kTestLineHeight = kTestAscent + kTestDescent;
// The font size (em) at which the box font has these metrics.
constexpr int8_t kTestFontSize = 13;

class MeasuringWindow : public RecordingWindow {
public:
    bool measureText(const char16_t*, uint32_t length, Size& out) override {
        ++extentCalls;
        charactersMeasured += length;
        out = Size{static_cast<int32_t>(length) * kTestCharWidth, kTestLineHeight};
        return true;
    }
    void setFontSpec(const FontSpec& spec) override {
        font = spec;
        ++fontChanges;
    }
    void setTextColor(uint32_t colour) override { textColour = colour; }
    void resetCounts() {
        extentCalls = 0;
        charactersMeasured = 0;
        fontChanges = 0;
    }

    FontSpec font;
    uint32_t textColour = 0xFE000000u;
    uint64_t extentCalls = 0;
    uint64_t charactersMeasured = 0;
    uint64_t fontChanges = 0;
};

// The box font at 8 pixels a character on a GdiWindow over a bitmap, with
// painting begun and the test font size selected.
class BoxFontWindowTest : public FontFolderTest {
protected:
    void SetUp() override {
        FontFolderTest::SetUp();
        testfonts::FontSpec spec = testfonts::boxFont(u"Times New Roman");
        spec.advance = 1024;
        spec.boxRight = 896;
        spec.averageWidth = 1024;
        add("box.ttf", spec);
        use();
        fonts = std::make_unique<FontList>();
        window = std::make_unique<GdiWindow>(fonts.get());
        ASSERT_NE(window->createSurface(&bitmap, Size{64, 32}), nullptr);
        window->attachOffscreen(&bitmap);
        window->beginPaint(0);
        window->setFontSpec(FontSpec{kTestFontSize, 0, 0});
    }
    void TearDown() override {
        if (window && window->paintDepth() > 0)
            window->endPaint();
        window.reset();
        bitmap.releaseDC();
        fonts.reset();
        FontFolderTest::TearDown();
    }

    std::unique_ptr<FontList> fonts;
    std::unique_ptr<GdiWindow> window;
    OffscreenBitmap bitmap;
};
