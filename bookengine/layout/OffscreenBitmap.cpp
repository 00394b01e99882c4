/*
 * Owns a GDI memory context with a bitmap selected into it and copies its pixels to a window, to
 * another context or into a plain buffer. attachSurface takes over both handles and releaseDC
 * gives them up, while the object itself lives until its reference count reaches 0. The copying
 * functions are static and accept a null bitmap.
 */
#include "bookengine/layout/OffscreenBitmap.h"

#include <utility>

#include "bookengine/layout/Window.h"

#include <algorithm>
#include <cstring>

OffscreenBitmap::~OffscreenBitmap() {
    releaseDC();
}

void OffscreenBitmap::releaseDC() {
    // GDI does not delete a bitmap that is still selected into a context, so the earlier object
    // goes back in first. The handles are cleared below, which makes a second call, such as the
    // destructor's, harmless.
    if (m_dc && m_previous)
        SelectObject(m_dc, m_previous);
    if (m_dib)
        DeleteObject(m_dib);
    if (m_dc)
        DeleteDC(m_dc);
    m_dc = nullptr;
    m_dib = nullptr;
    m_previous = nullptr;
    m_width = 0;
    m_height = 0;
}

HGDIOBJ OffscreenBitmap::attachSurface(HDC dc, HBITMAP dib, int32_t width, int32_t height) {
    // The old handles are overwritten, not freed, so an earlier surface must go through releaseDC
    // first.
    m_dc = dc;
    m_dib = dib;
    m_previous = SelectObject(dc, dib);
    m_width = width;
    m_height = height;
    m_changedRect = Rect{};
    return m_previous;
}

void OffscreenBitmap::noteChanged(const Rect* area) {
    if (area)
        m_changedRect.unite(*area);
    else
        m_changedRect = Rect{0, 0, m_width, m_height};
}

void OffscreenBitmap::release() {
    if (--m_refCount == 0)
        delete this;
}

void OffscreenBitmap::release(OffscreenBitmap*& holder) {
    // The holder is cleared before the reference is dropped, so it never points at a destroyed
    // bitmap.
    if (OffscreenBitmap* bitmap = std::exchange(holder, nullptr))
        bitmap->release();
}

bool OffscreenBitmap::blitTo(const Rect& target, OffscreenBitmap* bitmap, Window* window,
                             bool release) {
    if (!bitmap || !bitmap->hasSurface() || !window || !window->currentContext())
        return true;
    const bool ok = BitBlt(window->currentContext(), target.x, target.y, target.width,
                           target.height, bitmap->m_dc, 0, 0, SRCCOPY) != FALSE;
    // Only the surface goes; the object and its references stay.
    if (release)
        bitmap->releaseDC();
    window->setUpdateArea(&target);
    return !ok;
}

bool OffscreenBitmap::blitSameRect(int32_t x, int32_t y, int32_t width, int32_t height,
                                   OffscreenBitmap* bitmap, HDC target) {
    if (width <= 0 || height <= 0 || !bitmap || !bitmap->m_dc)
        return false;
    return BitBlt(target, x, y, width, height, bitmap->m_dc, x, y, SRCCOPY) != FALSE;
}

bool OffscreenBitmap::copyPixels(int32_t width, int32_t height, uint8_t* buffer,
                                 OffscreenBitmap* bitmap) {
    if (!buffer || !bitmap || !bitmap->m_dib || width <= 0 || height <= 0)
        return false;
    BITMAP b{};
    if (!GetObjectW(bitmap->m_dib, sizeof b, &b) || !b.bmBits)
        return false;
    const int32_t rows = std::min(b.bmHeight, height);
    const int32_t columns = std::min(b.bmWidth, width);
    // Source rows advance by the DIB's own stride, target rows by width * 4. With width 100 and a
    // DIB 80 wide, 320 bytes of each 400-byte row are written and the other 80 keep their old
    // content.
    for (int32_t y = 0; y < rows; ++y)
        std::memcpy(buffer + static_cast<size_t>(y) * width * 4,
                    static_cast<const uint8_t*>(b.bmBits) + static_cast<size_t>(y) * b.bmWidthBytes,
                    static_cast<size_t>(columns) * 4);
    return true;
}

Size OffscreenBitmap::size(OffscreenBitmap* bitmap) {
    BITMAP b{};
    if (!bitmap || !bitmap->m_dib || !GetObjectW(bitmap->m_dib, sizeof b, &b))
        return Size{0, 0};
    return Size{b.bmWidth, b.bmHeight};
}
