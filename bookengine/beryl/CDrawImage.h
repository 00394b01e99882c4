#pragma once
// The imaging layer under the page-image renderer: the abstract image and
// the pixel buffer in 1 (grey), 3 (red, green, blue) or 4 (red, green, blue,
// 0) bytes per pixel.

#include "bookengine/base/Rect.h"

#include <cstdint>
#include <exception>

namespace CDraw {

struct Color {
    int32_t red = 0;
    int32_t green = 0;
    int32_t blue = 0;

    bool operator==(const Color& o) const {
        return red == o.red && green == o.green && blue == o.blue;
    }
    bool operator!=(const Color& o) const { return !(*this == o); }
};

// (5 red + 8 green + 3 blue) / 16.
int32_t greyOf(const Color& color);

class RasterImage;

class Image {
public:
    class InvalidFormatException : public std::exception {
    public:
        const char* what() const noexcept override { return "InvalidFormatException"; }
    };

    Image() = default;
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    virtual ~Image() = default;

    virtual int32_t width() const = 0;
    virtual int32_t height() const = 0;
    // Renders into the target over a destination rectangle with the given
    // fraction bits; gives the rectangle actually drawn.
    virtual Rect draw(RasterImage& target, const Rect& destination, int fractionBits) = 0;
    // Bytes held by the image.
    virtual int64_t dataSize() const = 0;

    const Color& color() const { return m_color; }
    void setColor(const Color& color) { m_color = color; }
    const Rect& lastDrawn() const { return m_lastDrawn; }

protected:
    Color m_color;
    Rect m_lastDrawn;
};

class RasterImage : public Image {
public:
    // Pixel buffers are refused above this many pixels.
    static constexpr int64_t kMaxPixels = 64LL * 1024 * 1024;

    RasterImage() = default;
    RasterImage(int32_t width, int32_t height, int32_t bpp, const Color& color);
    ~RasterImage() override;

    // New pixels, not cleared. Negative sizes or a bpp outside 1 to 4 raise
    // InvalidFormatException; more than kMaxPixels pixels std::bad_alloc.
    void allocate(int32_t width, int32_t height, int32_t bpp);
    void fill(const Color& color);
    // The rectangle (pixels) is first cut to the image.
    void fillRect(const Color& color, const Rect& rect);
    void invertRect(const Color& color, const Rect& rect);
    void multiplyRect(const Color& color, const Rect& rect);
    void copyFrom(const RasterImage& source);
    // A quarter turn counter-clockwise of the source.
    void rotateFrom(const RasterImage& source);

    void setMultiply(bool multiply) { m_multiply = multiply; }
    bool multiply() const { return m_multiply; }
    int32_t width() const override { return m_width; }
    int32_t height() const override { return m_height; }
    int32_t bpp() const { return m_bpp; }
    int32_t stride() const { return m_stride; }
    uint8_t* pixels() { return m_pixels; }
    const uint8_t* pixels() const { return m_pixels; }

    Rect draw(RasterImage& target, const Rect& destination, int fractionBits) override;
    int64_t dataSize() const override { return int64_t{m_stride} * m_height; }

    // Takes over a block from std::malloc holding height rows of the stride
    // that width and bpp give.
    void adopt(int32_t width, int32_t height, int32_t bpp, uint8_t* pixels);

private:
    void freePixels();
    void checkFormat() const;
    bool clip(const Rect& rect, int32_t& x0, int32_t& y0, int32_t& x1, int32_t& y1) const;

    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_bpp = 1;
    int32_t m_stride = 0;
    bool m_multiply = false;
    uint8_t* m_pixels = nullptr;
};

} // namespace CDraw
