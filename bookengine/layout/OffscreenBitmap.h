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
    bool hasSurface() const override { return dc && dib; }

    void addRef() { ++refCount; }
    // Drops one reference, destroying the bitmap at 0 (as RefPtr holds it).
    void release();
    // Drops the holder's reference (an empty holder is left alone) and
    // destroys the bitmap at 0; the holder is cleared.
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

    int32_t refCount = 1;
    HDC dc = nullptr;
    HBITMAP dib = nullptr;
    HGDIOBJ previous = nullptr; // what the context held before the DIB section
    int32_t width = 0;
    int32_t height = 0;
    Rect changedRect; // united by Window::setUpdateArea while it is the target
};
