#pragma once
// The 32-bit page image that pages render into, its pixel formats, and
// the two device drawings the pages of both formats use.
//
// Pixel formats (the number an image holds): format 0 keeps each pixel as
// the bytes red, green, blue and a fourth byte that means nothing; bit 0
// set exchanges red and blue (blue, green, red, x); bit 1 set makes the
// fourth byte a meaningful alpha value. So 2 is red, green, blue, alpha and
// 3 blue, green, red, alpha.

#include "bookengine/base/Rect.h"
#include "platform/gdi/Gdi.h"

#include <cstdint>
#include <vector>

class PageImage {
public:
    static constexpr int32_t kSwapRedBlue = 1;
    static constexpr int32_t kAlpha = 2;
    static constexpr int32_t kMaxFormat = 3;
    // The largest side an image may have.
    static constexpr int32_t kMaxSide = 32768;

    PageImage() = default;
    // An image of that size with every byte 0 (format 0); empty when a side
    // is not between 1 and kMaxSide or memory runs out.
    PageImage(int32_t width, int32_t height);
    PageImage(const PageImage&) = delete;
    PageImage& operator=(const PageImage&) = delete;

    bool isEmpty() const { return m_pixels.empty(); }
    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }
    // Bytes a row: 4 a pixel, no padding.
    int32_t stride() const { return m_width * 4; }
    uint8_t* pixels() { return m_pixels.empty() ? nullptr : m_pixels.data(); }
    const uint8_t* pixels() const { return m_pixels.empty() ? nullptr : m_pixels.data(); }
    // The 4 bytes of a pixel (null outside the image).
    uint8_t* pixel(int32_t x, int32_t y);
    int32_t format() const { return m_format; }
    void setFormat(int32_t format) { m_format = format; }

private:
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_format = 0;
    std::vector<uint8_t> m_pixels;
};

// Converts the rectangle (0, 0, width, height), clipped to the image, from
// the image's format to the target and makes the target the image's
// format: alpha bytes become 255 when alpha is asked for and the image had
// none, red and blue are exchanged when bit 0 differs. Nothing to do when
// the formats agree. False for no image or a format outside 0-3.
bool convertPixelFormat(PageImage* image, int32_t targetFormat, int32_t width, int32_t height);

// Draws rows of 32-bit pixels (bytes red, green, blue, alpha; top row
// first; rowLength pixels a row, no padding) with their top left at (x, y),
// clipped to the clip rectangle. Nothing is drawn (true) when the clipped
// area is empty. False for no context or rows, a negative or too large
// size (above 65535 a side) or a failed transfer.
bool drawPixels(HDC context, const uint8_t* rows, int32_t rowLength, int32_t rowCount, int32_t x,
                int32_t y, const Rect& clip);

// Fills the rectangle with one colour. Nothing to do (true) for an empty
// rectangle; false for no context or a failed fill.
bool fillRectangle(HDC context, const Rect& clip, uint8_t red, uint8_t green, uint8_t blue);
