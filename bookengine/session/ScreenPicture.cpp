/*
 * Shows a laid-out screen on a device context or writes it into a caller's pixel buffer. Both
 * paths take their surface from bitmap(). A draw at the picture's own size is a direct blit, while
 * a scaled draw and the pixel export first copy the surface into a temporary buffer. The object
 * deletes itself when its reference count reaches zero.
 */
#include "bookengine/session/ScreenPicture.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

void ScreenPicture::release() {
    if (--m_references == 0)
        delete this;
}

ScreenPicture::~ScreenPicture() {
    if (m_cached)
        OffscreenBitmap::release(m_cached);
    m_bitmap.releaseDC();
}

bool ScreenPicture::draw(HDC context, int32_t x, int32_t y, int32_t width, int32_t height) {
    const Size own = size();
    if (!context || width <= 0 || height <= 0 || own.width <= 0 || own.height <= 0)
        return false;
    if (width == own.width && height == own.height)
        return BitBlt(context, x, y, width, height, bitmap().dc(), 0, 0, SRCCOPY) != 0;
    // Scaled: through the pixels, nearest neighbour.
    std::vector<uint8_t> pixels;
    try {
        // The cast comes first so that the product is computed in size_t and not in 32-bit int.
        pixels.resize(static_cast<size_t>(own.width) * own.height * 4);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!OffscreenBitmap::copyPixels(own.width, own.height, pixels.data(), &bitmap()))
        return false;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = own.width;
    // A negative height tells GDI that the rows run from the top down, as in the copied buffer.
    info.bmiHeader.biHeight = -own.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return StretchDIBits(context, x, y, width, height, 0, 0, own.width, own.height, pixels.data(),
                         &info, DIB_RGB_COLORS, SRCCOPY) != 0;
}

bool ScreenPicture::renderInto(uint8_t* pixels, int32_t width, int32_t height) {
    const Size own = size();
    if (!pixels || width <= 0 || height <= 0 || own.width <= 0 || own.height <= 0)
        return false;
    std::vector<uint8_t> source;
    try {
        source.resize(static_cast<size_t>(own.width) * own.height * 4);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!OffscreenBitmap::copyPixels(own.width, own.height, source.data(), &bitmap()))
        return false;
    // The surface holds blue, green, red; what lies past it is white.
    const int32_t shownWidth = std::min(width, own.width);
    for (int32_t row = 0; row < height; ++row) {
        uint8_t* out = pixels + static_cast<size_t>(row) * width * 4;
        int32_t col = 0;
        if (row < own.height) {
            const uint8_t* in = source.data() + static_cast<size_t>(row) * own.width * 4;
            for (; col < shownWidth; ++col, out += 4, in += 4) {
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
                out[3] = 255;
            }
        }
        // Here out stands just past the last copied pixel. With width 5 and a picture 3 wide this
        // fills 2 pixels, 8 bytes; in a row below the picture col is still 0, so the whole row
        // turns white.
        std::memset(out, 255, static_cast<size_t>(width - col) * 4);
    }
    return true;
}
