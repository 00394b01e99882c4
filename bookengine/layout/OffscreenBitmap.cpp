#include "bookengine/layout/OffscreenBitmap.h"

#include <utility>

#include "bookengine/layout/Window.h"

#include <algorithm>
#include <cstring>

OffscreenBitmap::~OffscreenBitmap() {
    releaseDC();
}

void OffscreenBitmap::releaseDC() {
    if (dc && previous)
        SelectObject(dc, previous);
    if (dib)
        DeleteObject(dib);
    if (dc)
        DeleteDC(dc);
    dc = nullptr;
    dib = nullptr;
    previous = nullptr;
    width = 0;
    height = 0;
}

void OffscreenBitmap::release() {
    if (--refCount == 0)
        delete this;
}

void OffscreenBitmap::release(OffscreenBitmap*& holder) {
    if (OffscreenBitmap* bitmap = std::exchange(holder, nullptr))
        bitmap->release();
}

bool OffscreenBitmap::blitTo(const Rect& target, OffscreenBitmap* bitmap, Window* window,
                             bool release) {
    if (!bitmap || !bitmap->hasSurface() || !window || !window->currentContext())
        return true;
    const bool ok = BitBlt(window->currentContext(), target.x, target.y, target.width,
                           target.height, bitmap->dc, 0, 0, SRCCOPY) != FALSE;
    if (release)
        bitmap->releaseDC();
    window->setUpdateArea(&target);
    return !ok;
}

bool OffscreenBitmap::blitSameRect(int32_t x, int32_t y, int32_t width, int32_t height,
                                   OffscreenBitmap* bitmap, HDC target) {
    if (width <= 0 || height <= 0 || !bitmap || !bitmap->dc)
        return false;
    return BitBlt(target, x, y, width, height, bitmap->dc, x, y, SRCCOPY) != FALSE;
}

bool OffscreenBitmap::copyPixels(int32_t width, int32_t height, uint8_t* buffer,
                                 OffscreenBitmap* bitmap) {
    if (!buffer || !bitmap || !bitmap->dib || width <= 0 || height <= 0)
        return false;
    BITMAP b{};
    if (!GetObjectW(bitmap->dib, sizeof b, &b) || !b.bmBits)
        return false;
    const int32_t rows = std::min(b.bmHeight, height);
    const int32_t columns = std::min(b.bmWidth, width);
    for (int32_t y = 0; y < rows; ++y)
        std::memcpy(buffer + static_cast<size_t>(y) * width * 4,
                    static_cast<const uint8_t*>(b.bmBits) + static_cast<size_t>(y) * b.bmWidthBytes,
                    static_cast<size_t>(columns) * 4);
    return true;
}

Size OffscreenBitmap::size(OffscreenBitmap* bitmap) {
    BITMAP b{};
    if (!bitmap || !bitmap->dib || !GetObjectW(bitmap->dib, sizeof b, &b))
        return Size{0, 0};
    return Size{b.bmWidth, b.bmHeight};
}
