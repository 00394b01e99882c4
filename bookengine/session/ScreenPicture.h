#pragma once

#include "bookengine/base/Rect.h"
#include "bookengine/layout/OffscreenBitmap.h"
#include "platform/gdi/Gdi.h"

#include <cstdint>

// The picture of one laid-out screen: a face over the bitmap the layout
// cached when it drew the screen (or a bitmap of its own for the cover),
// reference counted (1 at creation; the holder that drops the last
// reference destroys it).
class ScreenPicture {
public:
    // Takes over one reference to the layout's bitmap; null makes a picture
    // of its own surface.
    explicit ScreenPicture(OffscreenBitmap* cached = nullptr) : m_cached(cached) {}
    ScreenPicture(const ScreenPicture&) = delete;
    ScreenPicture& operator=(const ScreenPicture&) = delete;

    void addRef() { ++m_references; }
    void release();

    // Copies the picture into the rectangle of a device context (scaled when
    // the rectangle's size differs); false for an empty rectangle or picture.
    bool draw(HDC context, int32_t x, int32_t y, int32_t width, int32_t height);
    // Fills width x height pixels of 4 bytes each (red, green, blue, then 255)
    // with the picture's top-left part; pixels beyond it are white. False
    // without pixels or picture.
    bool renderInto(uint8_t* pixels, int32_t width, int32_t height);
    // (0, 0) when there is no surface.
    Size size() { return OffscreenBitmap::size(&bitmap()); }

    OffscreenBitmap& bitmap() { return m_cached ? *m_cached : m_bitmap; }

private:
    ~ScreenPicture();

    int32_t m_references = 1;
    OffscreenBitmap* m_cached;
    OffscreenBitmap m_bitmap;
};
