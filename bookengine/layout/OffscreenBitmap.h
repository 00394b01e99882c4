#pragma once
// A memory device context with a 32-bit top-down DIB section selected into
// it: the surface into which the window frame renders off screen and from
// which it refreshes the screen. Reference counted (1 at creation); the
// holder that drops the last reference destroys it.

#include "bookengine/base/Rect.h"
#include "platform/gdi/Gdi.h"

#include <cstdint>

class Window;

// The interface bitmap surfaces share.
class BitmapSurface {
public:
    virtual ~BitmapSurface() = default;
    virtual void releaseDC() = 0;
    virtual bool hasSurface() const = 0;
};

class OffscreenBitmap : public BitmapSurface {
public:
    OffscreenBitmap() = default;
    ~OffscreenBitmap() override;
    OffscreenBitmap(const OffscreenBitmap&) = delete;
    OffscreenBitmap& operator=(const OffscreenBitmap&) = delete;

    // Selects the remembered bitmap back, deletes the DIB section and the
    // context, and clears them.
    void releaseDC() override;
    // True when both the context and the DIB section are there.
    bool hasSurface() const override { return m_dc && m_dib; }
    // Selects a new DIB section of the size into a new context (the window
    // made both; the bitmap owns them from here) and forgets what changed;
    // what the context held before, which releaseDC selects back.
    HGDIOBJ attachSurface(HDC dc, HBITMAP dib, int32_t width, int32_t height);

    HDC dc() const { return m_dc; }
    HBITMAP dib() const { return m_dib; }
    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }
    // What was drawn while the bitmap was a window's target.
    const Rect& changedRect() const { return m_changedRect; }
    // Unites the area into the changed rectangle; no area: the whole bitmap.
    void noteChanged(const Rect* area);
    void clearChanged() { m_changedRect = Rect{}; }

    void addRef() { ++m_refCount; }
    int32_t references() const { return m_refCount; }
    // Drops one reference, destroying the bitmap at 0 (as RefPtr holds it).
    void release();
    // The seam for holders that keep the counted reference the page-object
    // operations hand out (LayoutContext::pageObjectAt, ensurePageObject,
    // CoverControl::takeOffscreen) in a plain pointer: drops the holder's
    // reference (an empty holder is left alone) and destroys the bitmap at
    // 0; the holder is cleared.
    static void release(OffscreenBitmap*& holder);

    // Copies the bitmap from (0, 0) into the window's current context at the
    // rectangle, releases the surface when asked, and marks the rectangle
    // changed. True (failure) when a context is missing or the copy fails.
    static bool blitTo(const Rect& target, OffscreenBitmap* bitmap, Window* window, bool release);
    // Copies the rectangle of the bitmap to the same place in a context;
    // false without a copy for an empty rectangle.
    static bool blitSameRect(int32_t x, int32_t y, int32_t width, int32_t height,
                             OffscreenBitmap* bitmap, HDC target);
    // min(rows) rows of min(columns) 32-bit pixels from the DIB's first row
    // into buffer (width x 4 bytes a row).
    static bool copyPixels(int32_t width, int32_t height, uint8_t* buffer, OffscreenBitmap* bitmap);
    // The DIB's size, (0, 0) when it has none.
    static Size size(OffscreenBitmap* bitmap);

private:
    int32_t m_refCount = 1;
    HDC m_dc = nullptr;
    HBITMAP m_dib = nullptr;
    HGDIOBJ m_previous = nullptr; // what the context held before the DIB section
    int32_t m_width = 0;
    int32_t m_height = 0;
    Rect m_changedRect; // united by Window::setUpdateArea while it is the target
};
