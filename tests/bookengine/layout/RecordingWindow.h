/*
 * Stands in for a real window in tests by turning drawing calls into entries in public vectors, in
 * the order they arrive. Colours work as state: a setter stores the current one, and a line takes
 * the line colour in force when it is drawn. Nothing clears the vectors, so a test that paints
 * twice must empty them itself. Calls that concern bitmaps do nothing and return null or 0.
 */
#pragma once
// A window that records what is drawn on it and draws nothing: texts with
// their tops, rectangles, lines with their colours, inverted rectangles and
// pictures. The font is the box font's: ascent 10, descent 3.

#include "bookengine/layout/Window.h"

#include <string>
#include <vector>

class RecordingWindow : public Window {
public:
    // Keeps the colour with the line, because a later setLineColor would otherwise hide which one
    // was used.
    struct Line {
        Point from, to;
        uint32_t colour;
    };

    RecordingWindow() : Window(nullptr) {}
    Window* beginPaint(int32_t) override { return this; }
    bool endPaint() override { return true; }
    void attachTargetContext(OffscreenBitmap*) override {}
    HGDIOBJ makeBitmapSurface(OffscreenBitmap*, const Size&) override { return nullptr; }
    void setClipBounds(const Rect& bounds) override { m_clipBounds = bounds; }
    int32_t detachTargetContext() override { return 0; }
    int32_t drawBitmap(OffscreenBitmap*, const Point&, const Rect&) override { return 0; }
    void copyBitmapArea(OffscreenBitmap*, OffscreenBitmap*, const Point&, const Rect&) override {}
    void setFillColor(uint32_t colour) override { m_fillColor = colour; }
    void setLineColor(uint32_t colour) override { m_line = colour; }
    void drawRect(const Rect& rect, bool) override { rects.push_back(rect); }
    void drawLine(const Point& from, const Point& to) override {
        lines.push_back(Line{from, to, m_line});
    }
    void setFontSpec(const FontSpec&) override {}
    void drawText(const char16_t* text, uint32_t length, const Point& point, int32_t) override {
        // Copies the characters, so the record stays valid after the caller's buffer is gone.
        texts.push_back(std::u16string(text, length));
        tops.push_back(point.y);
    }
    int32_t ascent() override { return 10; }
    int32_t descent() override { return 3; }
    void setBackdropColor(uint32_t colour) override { m_backgroundColor = colour; }
    bool clipToRect(const Rect&) override { return true; }
    void invertRect(const Rect& rect) override { inverted.push_back(rect); }
    // Records the target and drops the clip, the first of the two rectangles.
    bool drawPicture(const uint8_t*, const Rect&, const Rect& target, uint32_t) override {
        pictures.push_back(target);
        return true;
    }

    std::vector<std::u16string> texts;
    std::vector<int32_t> tops;
    std::vector<Rect> rects;
    std::vector<Line> lines;
    std::vector<Rect> inverted;
    std::vector<Rect> pictures;

private:
    uint32_t m_line = 0;
};
