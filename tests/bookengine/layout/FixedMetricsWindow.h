#pragma once
// A recording window with fixed text metrics, so that every number a page
// laid out on it gives is exact: every character 8 pixels wide whatever its
// font, ascent 10, descent 3 (a line of text 13 pixels high). It counts the
// text-extent calls and the characters they measured. It needs no test
// framework, so the fuzz targets use it too.

#include "tests/bookengine/layout/RecordingWindow.h"

#include "bookengine/graphics/FontDescription.h"

#include <cstdint>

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
