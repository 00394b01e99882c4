#pragma once
// The root of a control tree and the engine's drawing surface. The drawing
// primitives are pure; the platform window implements them on a device
// context. Window itself keeps the clip stack, records changed areas for
// its frame and builds a few drawings from the primitives.
//
// The control part (focus, pointer and key routing, children) is not here
// yet: Window declares the control operations painting needs.

#include "bookengine/base/Rect.h"
#include "bookengine/base/SegmentedArray.h"
#include "bookengine/graphics/FontDescription.h"
#include "platform/gdi/Gdi.h"

#include <cstdint>

class FontList;
class OffscreenBitmap;
class WindowFrame;

// One saved clip: the clip bounds, then the clip rectangle.
struct ClipEntry {
    Rect bounds;
    Rect clip;
};

class Window {
public:
    explicit Window(FontList* platform);
    virtual ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // ---- control operations painting needs ----
    // Paints the area: beginPaint, the controls' painting, endPaint; the
    // answer is endPaint's.
    virtual bool paint(const Rect& area);
    virtual Window* beginPaint(int flag) = 0;
    virtual bool endPaint() = 0;
    // Makes the bitmap (its context) the drawing target.
    virtual void attachOffscreen(OffscreenBitmap* bitmap) = 0;
    // Gives the bitmap a 32-bit top-down surface of that size (1 for a side
    // of 0); answers what the bitmap's context held before, null on failure.
    virtual HGDIOBJ createSurface(OffscreenBitmap* bitmap, const Size& size) = 0;

    // ---- window operations ----
    virtual void setUpdateArea(const Rect* area);
    virtual bool pushClip();
    virtual void popClip();
    virtual void eraseRect(const Rect& area);
    virtual FontList* platform() { return platformObject; }
    virtual void auxiliaryHook(int32_t) {}
    virtual void setClipRect(const Rect& rect) { clipRect = rect; }
    virtual void setClip(const Rect& bounds) = 0;
    virtual bool pointerDownAt(const Point& point);
    virtual bool pointerUpAt(const Point& point);
    virtual bool pointerMoveAt(int32_t buttons, const Point& point);
    virtual void setPlainFont(int32_t face, int32_t size);
    virtual void drawZigzag(const Rect& rect, bool vertical, bool startUp, bool alignPhase);
    virtual void drawTextLines(const char16_t* text, uint32_t count, const Point& point);
    virtual int32_t clearClipRect();
    virtual void drawLineThrough(const Point& from, const Point& to);
    virtual bool frameCommand(int32_t command);
    virtual void resizeFrame(int32_t width, int32_t height);
    virtual int32_t blitRotated(OffscreenBitmap* bitmap, const Rect& target, const Point& source,
                                int32_t orientation);
    virtual void setFrame(WindowFrame* newFrame) { frame = newFrame; }
    virtual void refreshFrame();
    virtual void presentFrame();
    virtual int32_t detachOffscreen() = 0;
    virtual void addUpdateArea(const Rect* area);
    virtual int32_t blitFrom(OffscreenBitmap* bitmap, const Point& source, const Rect& target) = 0;
    virtual void copyBitmap(OffscreenBitmap* source, OffscreenBitmap* target, const Point& from,
                            const Rect& to) = 0;
    virtual void setFillColor(uint32_t colour) = 0;
    virtual void setLineColor(uint32_t colour) = 0;
    virtual void drawRect(const Rect& rect, bool filled) = 0;
    virtual void drawLine(const Point& from, const Point& to) = 0;
    virtual int32_t fontSizeStep(int8_t base, int8_t step);
    virtual void setFontSpec(const FontSpec& spec) = 0;
    virtual void drawText(const char16_t* text, uint32_t length, const Point& point,
                          int32_t extra) = 0;
    virtual int32_t fontAscent() = 0;
    virtual int32_t fontDescent() = 0;
    virtual void setBackgroundColor(uint32_t colour) = 0;
    virtual void fillRegion(const Rect* rects, uint32_t count, const Rect& bounds);
    virtual bool intersectClip(const Rect& rect) = 0;

    // ---- what the frame switches and the bitmaps copy through ----
    // The frame's own target switch, which remembers no holder.
    virtual void attachFrameTarget(OffscreenBitmap*) {}
    virtual void detachFrameTarget() {}
    // The context drawing goes to while painting, or null.
    virtual HDC currentContext() const { return nullptr; }

    // The controls' painting of an area (the container's part).
    virtual void paintControls(const Rect&) {}
    virtual bool pointerDown(const Point&) { return false; }
    virtual bool pointerUp(const Point&) { return false; }
    virtual bool pointerMove(int32_t, const Point&) { return false; }

    FontList* platformObject;
    OffscreenBitmap* offscreen = nullptr;
    SegmentedArray clipStack;
    Rect clipRect;
    Rect clipBounds;
    OffscreenBitmap* backgroundBitmap = nullptr;
    uint32_t fillColor = 0xFFFFFF;
    uint32_t backgroundColor = 0xFFFFFF;
    WindowFrame* frame = nullptr;
    int32_t paintDepth = 0;
};

// The folded page corner of a bookmarked page.
void drawCornerMark(Window* window, int32_t x, int32_t y, int32_t size, int32_t height);
