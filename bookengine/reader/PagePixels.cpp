/*
 * Allocates zeroed 4-byte pixel images, rewrites their channel order in place, and paints pixel
 * rows or a solid colour on a GDI device context. Both painting functions turn rectangles into
 * edges through edgesOf, where right and bottom lie just outside the area. drawPixels takes raw
 * rows and never sees an image's format number, so pixels held blue first must go through
 * convertPixelFormat before they are handed to it.
 */
#include "bookengine/reader/PagePixels.h"

#include <algorithm>
#include <new>
#include <utility>

PageImage::PageImage(int32_t width, int32_t height) {
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide)
        return;
    // The sides are stored only after the allocation succeeds, so a failed image keeps 0 by 0 and
    // its null pixel pointer agrees with its size.
    try {
        m_pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
    } catch (const std::bad_alloc&) {
        m_pixels.clear();
        return;
    }
    m_width = width;
    m_height = height;
}

uint8_t* PageImage::pixel(int32_t x, int32_t y) {
    if (m_pixels.empty() || x < 0 || y < 0 || x >= m_width || y >= m_height)
        return nullptr;
    // The row product is formed in size_t before scaling to bytes. In an image 100 wide, pixel (3,
    // 2) starts at (2 * 100 + 3) * 4 = byte 812.
    return m_pixels.data() + (static_cast<size_t>(y) * m_width + x) * 4;
}

bool convertPixelFormat(PageImage* image, int32_t targetFormat, int32_t width, int32_t height) {
    if (!image || targetFormat < 0 || targetFormat > PageImage::kMaxFormat)
        return false;
    const int32_t from = image->format();
    if (from == targetFormat)
        return true;
    // Going from 1 to 2 needs both changes: bit 1 is new, and 1 ^ 2 = 3 has bit 0 set. Going from
    // 2 to 0 needs neither, since the fourth byte merely loses its meaning, and only the format
    // number changes.
    const bool addAlpha = (targetFormat & PageImage::kAlpha) && !(from & PageImage::kAlpha);
    const bool swap = ((from ^ targetFormat) & PageImage::kSwapRedBlue) != 0;
    const int32_t w = std::clamp(width, 0, image->width());
    const int32_t h = std::clamp(height, 0, image->height());
    if (image->pixels() && (addAlpha || swap)) {
        for (int32_t y = 0; y < h; ++y) {
            // Never null here: h is at most the image height, and an image with pixels has at
            // least one column. A width clamped to 0 makes p equal end, so the row is skipped.
            uint8_t* p = image->pixel(0, y);
            uint8_t* const end = p + static_cast<size_t>(w) * 4;
            if (swap && addAlpha) {
                for (; p != end; p += 4) {
                    std::swap(p[0], p[2]);
                    p[3] = 255;
                }
            } else if (swap) {
                for (; p != end; p += 4)
                    std::swap(p[0], p[2]);
            } else {
                for (; p != end; p += 4)
                    p[3] = 255;
            }
        }
    }
    image->setFormat(targetFormat);
    return true;
}

namespace {

// The rectangle as device edges, clamped to the 32-bit range.
RECT edgesOf(const Rect& r) {
    // The sums are made in 64 bits because x + width can pass the 32-bit limit: 2147483000 + 1000
    // becomes 2147483647 instead of wrapping to a negative edge.
    auto clamp = [](int64_t v) {
        return static_cast<LONG>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
    };
    return RECT{r.x, r.y, clamp(int64_t(r.x) + r.width), clamp(int64_t(r.y) + r.height)};
}

} // namespace

bool drawPixels(HDC context, const uint8_t* rows, int32_t rowLength, int32_t rowCount, int32_t x,
                int32_t y, const Rect& clip) {
    if (!context || !rows || rowLength < 0 || rowCount < 0 || rowLength > 65535 || rowCount > 65535)
        return false;
    if (rowLength == 0 || rowCount == 0 || clip.isEmpty())
        return true;
    // The drawn area: the image's rectangle within the clip.
    const RECT image = edgesOf(Rect(x, y, rowLength, rowCount));
    const RECT limit = edgesOf(clip);
    // Intersection of the two rectangles. An image at x = 10, 100 wide, under a clip from 50 to
    // 200 gives left 50 and right 110; left >= right would mean no overlap.
    const LONG left = std::max(image.left, limit.left);
    const LONG top = std::max(image.top, limit.top);
    const LONG right = std::min(image.right, limit.right);
    const LONG bottom = std::min(image.bottom, limit.bottom);
    if (left >= right || top >= bottom)
        return true;

    struct {
        BITMAPINFOHEADER header;
        // Must directly follow the header: with BI_BITFIELDS GDI reads the three channel masks
        // from there. Plain BI_RGB would take the first byte as blue.
        DWORD masks[3];
    } info{};
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    info.header.biWidth = rowLength;
    info.header.biHeight = -rowCount; // top-down
    info.header.biPlanes = 1;
    info.header.biBitCount = 32;
    info.header.biCompression = BI_BITFIELDS;
    info.header.biSizeImage = static_cast<DWORD>(rowLength) * static_cast<DWORD>(rowCount) * 4;
    info.header.biXPelsPerMeter = 72;
    info.header.biYPelsPerMeter = 72;
    // Red in the first byte, then green, blue and alpha (the device reads
    // no alpha).
    info.masks[0] = 0x000000FFu;
    info.masks[1] = 0x0000FF00u;
    info.masks[2] = 0x00FF0000u;

    const DWORD width = static_cast<DWORD>(int64_t(right) - left);
    const DWORD height = static_cast<DWORD>(int64_t(bottom) - top);
    // Columns cut off on the left, never negative because left is at least x. With the image at 10
    // and left at 50, copying starts at column 40.
    const int sourceX = static_cast<int>(int64_t(left) - x);
    // Source rows are counted up from the image's bottom row.
    const int sourceY = static_cast<int>(int64_t(rowCount) - (int64_t(top) - y) - height);
    return SetDIBitsToDevice(context, left, top, width, height, sourceX, sourceY, 0,
                             static_cast<UINT>(rowCount), rows,
                             reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS) != 0;
}

bool fillRectangle(HDC context, const Rect& clip, uint8_t red, uint8_t green, uint8_t blue) {
    if (!context)
        return false;
    if (clip.isEmpty())
        return true;
    HBRUSH brush = CreateSolidBrush(RGB(red, green, blue));
    if (!brush)
        return false;
    // FillRect leaves out the right and bottom edges, which matches the edges edgesOf returns.
    const RECT rect = edgesOf(clip);
    const bool filled = FillRect(context, &rect, brush) != 0;
    // The brush is released whether or not the fill worked; otherwise each call would leak a GDI
    // handle.
    DeleteObject(brush);
    return filled;
}
