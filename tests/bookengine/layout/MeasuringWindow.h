#pragma once
// Windows with fixed text metrics for the layout tests, so that every
// number a page gives is exact: every character 8 pixels wide, ascent 10,
// descent 3 (a line of text 13 pixels high).
//
// MeasuringWindow (FixedMetricsWindow.h) is a recording window that
// measures every text as 8 pixels a character whatever its font.
// BoxFontWindowTest gives the same metrics on the raster GdiWindow: the
// generated box font with an advance of 1024 units (8 pixels at a 13-pixel
// em), painting begun on a bitmap.

#include "tests/bookengine/graphics/DrawingSupport.h"
#include "tests/bookengine/layout/FixedMetricsWindow.h"

#include "bookengine/graphics/FontList.h"
#include "bookengine/layout/GdiWindow.h"
#include "bookengine/layout/OffscreenBitmap.h"

#include <cstdint>
#include <memory>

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
        ASSERT_NE(window->makeBitmapSurface(&bitmap, Size{64, 32}), nullptr);
        window->attachTargetContext(&bitmap);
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
