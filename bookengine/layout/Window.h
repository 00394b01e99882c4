#pragma once
// The root of a control tree and the engine's drawing surface. The drawing
// primitives are pure; the platform window implements them on a device
// context. Window itself keeps the clip stack, records changed areas for
// its frame, builds a few drawings from the primitives, takes pointer
// events into its tree and passes keys and frame commands to its frame.

#include "bookengine/base/Rect.h"
#include "bookengine/base/SegmentedArray.h"
#include "bookengine/graphics/FontDescription.h"
#include "bookengine/layout/Control.h"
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

class Window : public ContainerControl {
public:
    explicit Window(FontList* platform);
    ~Window() override;

    // ---- control operations ----
    // The frame takes the key first (while it scrolls), then the tree.
    bool handleKey(const KeyEvent& event) override;
    // beginPaint, the children's painting of the area, endPaint.
    void paint(const Rect* area) override;
    Window* beginPaint(int32_t flag) override = 0;
    bool endPaint() override = 0;
    // The frame's device transform while it is enabled; the identity
    // without a frame or towards the parent.
    void transform(Transform2D& out, bool toParent) override;
    // Makes the holder (its context) the drawing target; while a holder is
    // attached the frame's surface is neither attached nor presented.
    void attachTargetContext(OffscreenBitmap* bitmap) override = 0;
    // Gives the bitmap a 32-bit top-down surface of that size (1 for a side
    // of 0); answers what the bitmap's context held before, null on failure.
    HGDIOBJ makeBitmapSurface(OffscreenBitmap* bitmap, const Size& size) override = 0;

    // ---- window operations ----
    virtual void setUpdateArea(const Rect* area);                                            // 47
    virtual bool pushClip();                                                                 // 48
    virtual void popClip();                                                                  // 49
    virtual void eraseRect(const Rect& area);                                                // 50
    virtual FontList* platform() { return m_platform; }                                      // 51
    virtual void auxiliaryHook(int32_t) {}                                                   // 52
    virtual void setClipRect(const Rect& rect) { m_clipRect = rect; }                        // 53
    virtual void setClipBounds(const Rect& bounds) = 0;                                      // 54
    virtual bool pointerDownAt(const Point& point);                                          // 55
    virtual bool pointerUpAt(const Point& point);                                            // 56
    virtual bool pointerMoveAt(int32_t buttons, const Point& point);                         // 57
    virtual void setPlainFont(int32_t face, int32_t size);                                   // 58
    virtual void drawZigzag(const Rect& rect, bool vertical, bool startUp, bool alignPhase); // 59
    virtual void drawTextLines(const char16_t* text, uint32_t count, const Point& point);    // 60
    virtual int32_t clearClipRect();                                                         // 61
    virtual void drawLineThrough(const Point& from, const Point& to);                        // 62
    virtual bool frameCommand(int32_t command);                                              // 63
    virtual void resizeFrame(int32_t width, int32_t height);                                 // 64
    // Orientation 0 or 255 copies as drawBitmap does; the platform window
    // copies the turned page for the others.
    virtual int32_t blitRotated(OffscreenBitmap* bitmap, const Rect& target, const Point& source,
                                int32_t orientation);                    // 65
    virtual void setFrame(WindowFrame* newFrame) { m_frame = newFrame; } // 66
    virtual void refreshFrame();                                         // 67
    virtual void presentFrame();                                         // 68
    virtual int32_t detachTargetContext() = 0;                           // 69
    virtual void addUpdateArea(const Rect* area);                        // 70
    virtual int32_t drawBitmap(OffscreenBitmap* bitmap, const Point& source,
                               const Rect& target) = 0; // 71
    virtual void copyBitmapArea(OffscreenBitmap* source, OffscreenBitmap* target, const Point& from,
                                const Rect& to) = 0;               // 72
    virtual void setFillColor(uint32_t colour) = 0;                // 73
    virtual void setLineColor(uint32_t colour) = 0;                // 74
    virtual void drawRect(const Rect& rect, bool filled) = 0;      // 75
    virtual void drawLine(const Point& from, const Point& to) = 0; // 76
    virtual int32_t fontSizeStep(int8_t base, int8_t step);        // 77
    virtual void setFontSpec(const FontSpec& spec) = 0;            // 78
    virtual void drawText(const char16_t* text, uint32_t length, const Point& point,
                          int32_t extra) = 0;           // 79
    virtual int32_t ascent() = 0;                       // 80
    virtual int32_t descent() = 0;                      // 81
    virtual void setBackdropColor(uint32_t colour) = 0; // 82
    // Inverts the pixels under every rectangle of the region, cut to the
    // bounds: drawing the same region twice restores what was there.
    virtual void fillRegion(const Rect* rects, uint32_t count, const Rect& bounds); // 83
    virtual bool clipToRect(const Rect& rect) = 0;                                  // 84
    // Inverts the pixels of the rectangle and marks it changed.
    virtual void invertRect(const Rect& rect) = 0; // 85
    // Draws a GIF, BMP or JPEG picture scaled into the target, cut to the
    // clip; false when it cannot be shown.
    virtual bool drawPicture(const uint8_t* bytes, const Rect& clip, const Rect& target,
                             uint32_t count) = 0; // 86
    // The size of the text in the current font; false when it cannot be
    // measured.
    virtual bool measureText(const char16_t* text, uint32_t length, Size& out) { // 87
        (void)text;
        (void)length;
        out = Size{};
        return false;
    }
    // The colour text is drawn in (low 24 bits).
    virtual void setTextColor(uint32_t) {} // 88

    // ---- what the frame switches and the bitmaps copy through ----
    // The frame's own target switch (its page or work bitmap, or the
    // screen), which remembers no holder.
    virtual void attachOffscreen(OffscreenBitmap*) {}
    virtual void detachOffscreen() {}
    // The context drawing goes to while painting, or null.
    virtual HDC currentContext() const { return nullptr; }

    WindowFrame* frame() const { return m_frame; }
    OffscreenBitmap* offscreen() const { return m_offscreen; }
    const Rect& clipRect() const { return m_clipRect; }
    const Rect& clipBounds() const { return m_clipBounds; }
    uint32_t fillColor() const { return m_fillColor; }
    uint32_t backgroundColor() const { return m_backgroundColor; }
    int32_t paintDepth() const { return m_paintDepth; }
    uint32_t clipDepth() const { return m_clipStack.count(); }
    OffscreenBitmap* backgroundBitmap() const { return m_backgroundBitmap; }
    void setBackgroundBitmap(OffscreenBitmap* bitmap) { m_backgroundBitmap = bitmap; }

protected:
    FontList* m_platform;
    OffscreenBitmap* m_offscreen = nullptr;
    SegmentedArray m_clipStack;
    Rect m_clipRect;
    Rect m_clipBounds;
    OffscreenBitmap* m_backgroundBitmap = nullptr;
    uint32_t m_fillColor = 0xFFFFFF;
    uint32_t m_backgroundColor = 0xFFFFFF;
    WindowFrame* m_frame = nullptr;
    int32_t m_paintDepth = 0;
};

// The folded page corner of a bookmarked page.
void drawCornerMark(Window* window, int32_t x, int32_t y, int32_t size, int32_t height);
