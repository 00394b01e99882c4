/*
 * Keeps pixel buffers whose rows are padded to 4 bytes, changes rectangles of them in place and
 * draws one buffer into another with scaling. The colour edits check the format, cut the rectangle
 * to the image and then work row by row. A draw turns the destination into whole pixels, cuts it
 * to the target while moving the source offset along, and hands each row to a function picked for
 * the two formats. allocate and adopt clear the multiply flag, so it has to be set after them.
 */
#include "bookengine/beryl/CDrawImage.h"

#include "bookengine/beryl/BerylLog.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace CDraw {

namespace {

// Rows are padded to a multiple of 4 bytes: 5 pixels of 3 bytes take 15 and get a stride of 16.
int32_t strideOf(int64_t width, int32_t bpp) {
    return static_cast<int32_t>((width * bpp + 3) & ~int64_t{3});
}

bool supportedBpp(int32_t bpp) {
    return bpp == 1 || bpp == 3 || bpp == 4;
}

// Writes count pixels of B bytes each, the first B bytes of pixel.
template <int B> void fillPixels(uint8_t* row, int32_t count, const uint8_t* pixel) {
    for (int32_t x = 0; x < count; ++x, row += B)
        std::memcpy(row, pixel, B);
}

// One target row of a scaled draw. S and T are the bytes per pixel of source
// and target; offsets are 12-bit fixed point.
template <int S, int T, bool Multiply>
void drawRow(const uint8_t* src, uint8_t* dst, int32_t count, int64_t column, int64_t step) {
    // What the shift by 4 cuts from a grey value is passed on to the next pixel, so that flat
    // areas keep their average. Each row starts again at 0.
    uint32_t carry = 0;
    for (int32_t i = 0; i < count; ++i, column += step, dst += T) {
        // The offset is cut, not rounded: at a step of 2048 the target pixels 0 to 3 read source
        // pixels 0, 0, 1, 1.
        const uint8_t* s = src + (column >> 12) * S;
        if constexpr (S == 1 && T == 1) {
            // The plus one makes white neutral: a source of 255 over 100 gives 255 * 101 >> 8 =
            // 100.
            dst[0] = Multiply ? uint8_t(s[0] * (dst[0] + 1u) >> 8) : s[0];
        } else if constexpr (S == 1) {
            // 1 to 3 and 1 to 4.
            if constexpr (Multiply) {
                // Three bytes are multiplied; the fourth byte of a 4-bpp target keeps its value.
                for (int j = 0; j < 3; ++j)
                    dst[j] = T == 4 ? uint8_t(dst[j] * (s[0] + 1u) >> 8)
                                    : uint8_t(s[0] * uint32_t(dst[j]) >> 8);
            } else {
                for (int j = 0; j < T; ++j)
                    dst[j] = s[0];
            }
        } else if constexpr (S == 4 && T == 1) {
            // The weights add up to 16, so v is the grey in sixteenths and at most 16 * 255 + 15 =
            // 4095, which fits a byte after the shift. A pixel 10, 20, 30 gives 300: 18 is written
            // and 12 carried. The same pixel next gives 312: 19 is written and 8 carried.
            uint32_t v = 5u * s[0] + 8u * s[1] + 3u * s[2] + carry;
            dst[0] = Multiply ? uint8_t((dst[0] + 1u) * v >> 12) : uint8_t(v >> 4);
            carry = v & 15u;
        } else if constexpr (S == 4 && T == 4) {
            if constexpr (Multiply) {
                for (int j = 0; j < 3; ++j)
                    dst[j] = uint8_t(dst[j] * uint32_t(s[j]) >> 8);
            } else {
                std::memcpy(dst, s, 4);
            }
        } else {
            // A 3-byte source into any target, and 4 into 3: byte j of the
            // source where it has one, else 0.
            for (int j = 0; j < T; ++j) {
                // From 3 into 4 bytes the fourth target byte becomes 0, when multiplying too.
                uint32_t value = j < S ? s[j] : 0u;
                dst[j] = Multiply ? uint8_t(dst[j] * value >> 8) : uint8_t(value);
            }
        }
    }
}

using RowFunction = void (*)(const uint8_t*, uint8_t*, int32_t, int64_t, int64_t);

template <int S, int T> RowFunction rowFor(bool multiply) {
    return multiply ? &drawRow<S, T, true> : &drawRow<S, T, false>;
}

// The two sizes form a decimal key: 4 into 1 is 41. draw checks both formats first, so its calls
// do not reach the null at the end.
RowFunction chooseRow(int32_t s, int32_t t, bool multiply) {
    switch (s * 10 + t) {
    case 11:
        return rowFor<1, 1>(multiply);
    case 13:
        return rowFor<1, 3>(multiply);
    case 14:
        return rowFor<1, 4>(multiply);
    case 31:
        return rowFor<3, 1>(multiply);
    case 33:
        return rowFor<3, 3>(multiply);
    case 34:
        return rowFor<3, 4>(multiply);
    case 41:
        return rowFor<4, 1>(multiply);
    case 43:
        return rowFor<4, 3>(multiply);
    case 44:
        return rowFor<4, 4>(multiply);
    }
    return nullptr;
}

// (value + half) >> f, with no rounding term at 0 fraction bits.
int64_t toPixels(int64_t value, int f) {
    // Halves round upwards: with 6 fraction bits 96 (1.5) gives 2 and -96 gives -1.
    if (f <= 0)
        return value;
    // Shift counts of 64 and more are undefined, so past 62 only the sign decides the result.
    if (f > 62)
        return value < 0 ? -1 : 0;
    return (value + (int64_t{1} << (f - 1))) >> f;
}

} // namespace

// The weights add up to 16, so equal parts come back unchanged: three times 255 gives 4080 / 16 =
// 255.
int32_t greyOf(const Color& color) {
    return (5 * color.red + 8 * color.green + 3 * color.blue) / 16;
}

RasterImage::RasterImage(int32_t width, int32_t height, int32_t bpp, const Color& color) {
    allocate(width, height, bpp);
    fill(color);
}

RasterImage::~RasterImage() {
    freePixels();
}

// The pointer is reset so that a later call or the destructor does not free the block again. The
// sizes are left for the caller to set.
void RasterImage::freePixels() {
    std::free(m_pixels);
    m_pixels = nullptr;
}

void RasterImage::allocate(int32_t width, int32_t height, int32_t bpp) {
    // These checks come before the old buffer is freed, so a refused request leaves the image as
    // it was.
    if (width < 0 || height < 0 || bpp < 1 || bpp > 4)
        throw InvalidFormatException();
    if (int64_t{width} * height > kMaxPixels)
        throw std::bad_alloc();
    freePixels();
    m_width = width;
    m_height = height;
    m_bpp = bpp;
    m_stride = strideOf(width, bpp);
    m_multiply = false;
    int64_t bytes = int64_t{m_stride} * height;
    // An image without width or height keeps its sizes and a null buffer, which clip and draw take
    // as nothing to do.
    if (bytes != 0) {
        BylReader::log(BylReader::LogKind::Debug, "Allocating ", bytes);
        m_pixels = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(bytes)));
        if (!m_pixels) {
            // The old pixels are already gone, so the sizes go to 0 to match the null buffer.
            m_width = m_height = m_stride = 0;
            throw std::bad_alloc();
        }
    }
}

// Sizes are taken as given, without the checks of allocate. The image now owns the block and
// releases it with std::free. It must not be the buffer already held, since that one is freed
// first.
void RasterImage::adopt(int32_t width, int32_t height, int32_t bpp, uint8_t* pixels) {
    freePixels();
    m_width = width;
    m_height = height;
    m_bpp = bpp;
    m_stride = strideOf(width, bpp);
    m_multiply = false;
    m_pixels = pixels;
}

// allocate also takes 2 bytes per pixel; the colour edits, the rotation and the draws refuse it
// here, while copyFrom does not ask.
void RasterImage::checkFormat() const {
    if (!supportedBpp(m_bpp))
        throw InvalidFormatException();
}

// Gives half-open pixel bounds, left unset when nothing overlaps. The sums are made in 64 bits so
// that a far edge cannot overflow: x = -5 with width 20 gives 0 to 15.
bool RasterImage::clip(const Rect& rect, int32_t& x0, int32_t& y0, int32_t& x1, int32_t& y1) const {
    int64_t left = std::max<int64_t>(rect.x, 0);
    int64_t top = std::max<int64_t>(rect.y, 0);
    int64_t right = std::min<int64_t>(int64_t{rect.x} + rect.width, m_width);
    int64_t bottom = std::min<int64_t>(int64_t{rect.y} + rect.height, m_height);
    if (left >= right || top >= bottom || !m_pixels)
        return false;
    x0 = static_cast<int32_t>(left);
    y0 = static_cast<int32_t>(top);
    x1 = static_cast<int32_t>(right);
    y1 = static_cast<int32_t>(bottom);
    return true;
}

void RasterImage::fill(const Color& color) {
    fillRect(color, Rect(0, 0, m_width, m_height));
}

void RasterImage::fillRect(const Color& color, const Rect& rect) {
    checkFormat();
    int32_t x0, y0, x1, y1;
    if (!clip(rect, x0, y0, x1, y1))
        return;
    uint8_t pixel[4] = {uint8_t(color.red), uint8_t(color.green), uint8_t(color.blue), 0};
    if (m_bpp == 1)
        pixel[0] = uint8_t(greyOf(color));
    // The first row is filled pixel by pixel, the others are copies of it.
    const size_t rowBytes = static_cast<size_t>(x1 - x0) * static_cast<size_t>(m_bpp);
    uint8_t* first = m_pixels + int64_t{y0} * m_stride + int64_t{x0} * m_bpp;
    if (m_bpp == 1)
        std::memset(first, pixel[0], rowBytes);
    else if (m_bpp == 3)
        fillPixels<3>(first, x1 - x0, pixel);
    else
        fillPixels<4>(first, x1 - x0, pixel);
    for (int32_t y = y0 + 1; y < y1; ++y)
        std::memcpy(m_pixels + int64_t{y} * m_stride + int64_t{x0} * m_bpp, first, rowBytes);
}

// Inverting twice with the same colour restores the pixels; a mask byte of 255 turns 200 into 55.
void RasterImage::invertRect(const Color& color, const Rect& rect) {
    checkFormat();
    BylReader::log(BylReader::LogKind::Debug, "invert ", color.red, " ", color.green, " ",
                   color.blue);
    int32_t x0, y0, x1, y1;
    if (!clip(rect, x0, y0, x1, y1))
        return;
    // In 4 bpp the pixel word is XORed with red + 256 green + 65536 blue,
    // which leaves the fourth byte alone.
    uint8_t mask[4] = {uint8_t(color.red), uint8_t(color.green), uint8_t(color.blue), 0};
    if (m_bpp == 1)
        mask[0] = uint8_t(greyOf(color));
    for (int32_t y = y0; y < y1; ++y) {
        uint8_t* p = m_pixels + int64_t{y} * m_stride + int64_t{x0} * m_bpp;
        for (int32_t x = x0; x < x1; ++x, p += m_bpp)
            for (int j = 0; j < m_bpp; ++j)
                p[j] ^= mask[j];
    }
}

void RasterImage::multiplyRect(const Color& color, const Rect& rect) {
    checkFormat();
    int32_t x0, y0, x1, y1;
    if (!clip(rect, x0, y0, x1, y1))
        return;
    // The plus one makes 255 neutral: 200 * 256 >> 8 = 200, while a colour value of 127 gives 200
    // * 128 >> 8 = 100.
    uint32_t factor[3] = {uint32_t(color.red + 1), uint32_t(color.green + 1),
                          uint32_t(color.blue + 1)};
    if (m_bpp == 1)
        factor[0] = uint32_t(greyOf(color) + 1);
    int channels = m_bpp == 1 ? 1 : 3;
    for (int32_t y = y0; y < y1; ++y) {
        uint8_t* p = m_pixels + int64_t{y} * m_stride + int64_t{x0} * m_bpp;
        for (int32_t x = x0; x < x1; ++x, p += m_bpp)
            for (int j = 0; j < channels; ++j)
                p[j] = uint8_t(p[j] * factor[j] >> 8);
    }
}

void RasterImage::copyFrom(const RasterImage& source) {
    // Without this test allocate would free the very pixels that are to be copied.
    if (&source == this)
        return;
    allocate(source.m_width, source.m_height, source.m_bpp);
    if (m_pixels && source.m_pixels)
        std::memcpy(m_pixels, source.m_pixels, static_cast<size_t>(dataSize()));
}

void RasterImage::rotateFrom(const RasterImage& source) {
    if (&source == this)
        return;
    // Checked before allocate, so an unsupported source leaves this image untouched.
    source.checkFormat();
    allocate(source.m_height, source.m_width, source.m_bpp);
    if (!m_pixels || !source.m_pixels)
        return;
    // Source column i, row j lands at column j, row (source width - 1 - i).
    for (int32_t j = 0; j < source.m_height; ++j) {
        const uint8_t* s = source.m_pixels + int64_t{j} * source.m_stride;
        for (int32_t i = 0; i < source.m_width; ++i, s += m_bpp) {
            // In a source 3 pixels wide, column 2 of row 0 goes to column 0 of row 0: the top
            // right corner becomes the top left.
            uint8_t* d = m_pixels + int64_t{source.m_width - 1 - i} * m_stride + int64_t{j} * m_bpp;
            std::memcpy(d, s, static_cast<size_t>(m_bpp));
        }
    }
}

// The multiply flag of this image counts, not that of the target. Returns with an empty Rect()
// leave m_lastDrawn as it was.
Rect RasterImage::draw(RasterImage& target, const Rect& destination, int fractionBits) {
    checkFormat();
    target.checkFormat();
    int64_t x = toPixels(destination.x, fractionBits);
    int64_t y = toPixels(destination.y, fractionBits);
    int64_t width = toPixels(destination.width, fractionBits);
    int64_t height = toPixels(destination.height, fractionBits);
    // A size that rounds to 0 still draws one pixel, so thin destinations do not vanish.
    if (width == 0)
        width = 1;
    if (height == 0)
        height = 1;
    // A destination of negative size, or an empty image, draws nothing.
    if (width < 0 || height < 0 || m_width <= 0 || m_height <= 0 || !m_pixels)
        return Rect();

    // Source pixels per target pixel with 12 fraction bits: 100 over 200 gives 2048. Rounding down
    // keeps the last column and row inside the source, and using the size before cutting keeps the
    // scale of a partly hidden image.
    const int64_t sx = int64_t{m_width} * 4096 / width;
    const int64_t sy = int64_t{m_height} * 4096 / height;
    int64_t column0 = 0, row = 0;
    // The offsets are only formed while something is left to draw, so the
    // products stay within the source's own size.
    if (x < 0) {
        width += x;
        if (width < 0)
            return Rect();
        // Skips the source part left of the target: x = -10 at a step of 2048 starts at 20480,
        // which is source column 5.
        column0 = -x * sx;
        x = 0;
    }
    if (y < 0) {
        height += y;
        if (height < 0)
            return Rect();
        row = -y * sy;
        y = 0;
    }
    width = std::min<int64_t>(width, target.m_width - x);
    height = std::min<int64_t>(height, target.m_height - y);
    if (width < 0 || height < 0)
        return Rect();

    Rect drawn(static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(width),
               static_cast<int32_t>(height));
    m_lastDrawn = drawn;
    if (width == 0 || height == 0 || !target.m_pixels)
        return drawn;

    RowFunction rowFunction = chooseRow(m_bpp, target.m_bpp, m_multiply);
    // True at equal width, and also when the step exceeds 4096 by so little that the drift over
    // the row stays under one pixel: 1001 over 1000 gives 4100, and 1000 * 4100 / 4096 is still
    // 1000. Only columns are compared; rows are stepped by sy either way.
    const bool block = width * sx / 4096 == width && m_bpp == target.m_bpp && !m_multiply;
    for (int64_t ty = y; ty < y + height; ++ty, row += sy) {
        const uint8_t* src = m_pixels + (row >> 12) * m_stride;
        uint8_t* dst = target.m_pixels + ty * target.m_stride + x * target.m_bpp;
        if (block)
            std::memcpy(dst, src + (column0 >> 12) * m_bpp, static_cast<size_t>(width * m_bpp));
        else
            rowFunction(src, dst, static_cast<int32_t>(width), column0, sx);
    }
    return drawn;
}

} // namespace CDraw
