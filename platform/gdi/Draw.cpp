// Pens, brushes, colours, clipping, the filling and line primitives and the
// DIB transfers.

#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiObjects.h"

#include <cstring>

using namespace pwg::gdi;

// Accepts solid and null pens only; another style fails with ERROR_INVALID_PARAMETER. A width
// below 1, zero included, is stored as 1, and the top byte of the colour is dropped.
extern "C" HPEN CreatePen(int style, int width, COLORREF colour) {
    if (style != PS_SOLID && style != PS_NULL) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto pen = std::make_shared<PenObject>();
    pen->style = style;
    pen->width = width < 1 ? 1 : width;
    pen->colour = colour & 0x00FFFFFFu;
    return static_cast<HPEN>(addObject(pen));
}

extern "C" HBRUSH CreateSolidBrush(COLORREF colour) {
    auto brush = std::make_shared<BrushObject>();
    brush->style = BS_SOLID;
    brush->colour = colour & 0x00FFFFFFu;
    return static_cast<HBRUSH>(addObject(brush));
}

namespace {

// The text and the background colour of a device context share one setter and
// one getter: the previous value back, CLR_INVALID for a handle that is no DC.
COLORREF swapColour(HDC dc, COLORREF DcObject::*field, COLORREF colour) {
    auto context = objectAs<DcObject>(dc);
    if (!context) {
        return CLR_INVALID;
    }
    // The old value has to be read before the field is overwritten. Since the stored colour loses
    // its top byte, a colour set here can never be mistaken for CLR_INVALID when a later call
    // hands it back.
    const COLORREF previous = (*context).*field;
    (*context).*field = colour & 0x00FFFFFFu;
    return previous;
}

// The member pointer picks the field, so the text and background getters share the handle check.
// Unlike swapColour it changes nothing.
COLORREF colourOf(HDC dc, COLORREF DcObject::*field) {
    auto context = objectAs<DcObject>(dc);
    return context ? (*context).*field : CLR_INVALID;
}

} // namespace

extern "C" COLORREF SetTextColor(HDC dc, COLORREF colour) {
    return swapColour(dc, &DcObject::textColour, colour);
}

extern "C" COLORREF GetTextColor(HDC dc) {
    return colourOf(dc, &DcObject::textColour);
}

extern "C" COLORREF SetBkColor(HDC dc, COLORREF colour) {
    return swapColour(dc, &DcObject::backColour, colour);
}

extern "C" COLORREF GetBkColor(HDC dc) {
    return colourOf(dc, &DcObject::backColour);
}

// A bad handle and an unknown mode both answer 0 and leave the context as it was; neither valid
// mode is 0, so the caller can tell failure from a previous mode.
extern "C" int SetBkMode(HDC dc, int mode) {
    auto context = objectAs<DcObject>(dc);
    if (!context || (mode != OPAQUE && mode != TRANSPARENT)) {
        return 0;
    }
    const int previous = context->backMode;
    context->backMode = mode;
    return previous;
}

extern "C" int GetBkMode(HDC dc) {
    auto context = objectAs<DcObject>(dc);
    return context ? context->backMode : 0;
}

// Only a null region is accepted, which removes the clipping; a real region or a bad handle is an
// error. The old rectangle stays in clip, but IntersectClipRect ignores it while clipped is false.
extern "C" int SelectClipRgn(HDC dc, HRGN region) {
    auto context = objectAs<DcObject>(dc);
    if (!context || region) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return RGN_ERROR;
    }
    context->clipped = false;
    return SIMPLEREGION;
}

// Narrows the clip to its overlap with the given rectangle and can never widen it; SelectClipRgn
// with a null region is the way back. The rectangle comes in logical coordinates and is kept in
// surface coordinates, that is, less the origin.
extern "C" int IntersectClipRect(HDC dc, int left, int top, int right, int bottom) {
    Target target;
    std::shared_ptr<DcObject> context;
    if (!targetFor(dc, target, &context)) {
        return RGN_ERROR;
    }
    // The subtraction runs in 64 bits and is then clamped: left 2000000000 with an origin of
    // -1000000000 gives 3000000000, which is stored as 2147483647 instead of wrapping to a
    // negative number.
    auto clampToInt = [](int64_t v) {
        return static_cast<LONG>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
    };
    RECT r{clampToInt(int64_t(left) - context->originX),
           clampToInt(int64_t(top) - context->originY),
           clampToInt(int64_t(right) - context->originX),
           clampToInt(int64_t(bottom) - context->originY)};
    // The overlap takes the larger left and top and the smaller right and bottom. Without an
    // earlier clip there is nothing to intersect and the new rectangle stands alone.
    if (context->clipped) {
        r.left = r.left > context->clip.left ? r.left : context->clip.left;
        r.top = r.top > context->clip.top ? r.top : context->clip.top;
        r.right = r.right < context->clip.right ? r.right : context->clip.right;
        r.bottom = r.bottom < context->clip.bottom ? r.bottom : context->clip.bottom;
    }
    // Rectangles that do not meet give crossed edges: 0..10 with 20..30 makes left 20 and right
    // 10. Pulling right back to 20 stores an empty clip, so later intersections stay empty as
    // well.
    if (r.right < r.left) {
        r.right = r.left;
    }
    if (r.bottom < r.top) {
        r.bottom = r.top;
    }
    context->clipped = true;
    context->clip = r;
    return (r.right > r.left && r.bottom > r.top) ? SIMPLEREGION : NULLREGION;
}

// Adds the origin back to the target's bounds, the reverse of the conversion in IntersectClipRect,
// so the caller gets logical coordinates. An empty area still fills in the rectangle and answers
// NULLREGION.
extern "C" int GetClipBox(HDC dc, LPRECT rect) {
    Target target;
    if (!rect || !targetFor(dc, target)) {
        return RGN_ERROR;
    }
    rect->left = target.left + target.originX;
    rect->top = target.top + target.originY;
    rect->right = target.right + target.originX;
    rect->bottom = target.bottom + target.originY;
    return (target.right > target.left && target.bottom > target.top) ? SIMPLEREGION : NULLREGION;
}

namespace {

// The pen a context draws lines with, or null for none.
std::shared_ptr<PenObject> linePen(const DcObject& context) {
    auto pen = objectAs<PenObject>(context.pen);
    return pen && pen->style != PS_NULL ? pen : nullptr;
}

// Null stands both for a handle that is no brush and for a BS_NULL brush, so callers need one test
// to decide whether to fill.
std::shared_ptr<BrushObject> fillBrush(HBRUSH handle) {
    auto brush = objectAs<BrushObject>(handle);
    return brush && brush->style != BS_NULL ? brush : nullptr;
}

// A line from a to b without b (Bresenham).
void drawSegment(const Target& target, POINT a, POINT b, uint32_t pixel) {
    // Positions and distances are 64-bit because the difference of two 32-bit coordinates may not
    // fit in 32 bits.
    int64_t x = a.x, y = a.y;
    const int64_t dx = b.x > a.x ? int64_t(b.x) - a.x : int64_t(a.x) - b.x;
    const int64_t dy = b.y > a.y ? int64_t(b.y) - a.y : int64_t(a.y) - b.y;
    // Equal coordinates give a step of -1, which is never taken: with dx 0 the error stays at -dy,
    // so the test for an x step fails each time, and the same holds for y with dy 0.
    const int sx = b.x > a.x ? 1 : -1, sy = b.y > a.y ? 1 : -1;
    int64_t error = dx - dy;
    // Coordinates far outside any surface are not walked pixel by pixel.
    if (dx > 65536 || dy > 65536) {
        return;
    }
    // From (0,0) to (3,1) the error starts at 2 and the loop plots (0,0), (1,0) and (2,1), then
    // stops on reaching b. One round may step in both directions, which makes the diagonal moves.
    while (x != b.x || y != b.y) {
        target.plot(static_cast<int>(x), static_cast<int>(y), pixel);
        const int64_t e2 = 2 * error;
        if (e2 > -dy) {
            error -= dy;
            x += sx;
        }
        if (e2 < dx) {
            error += dx;
            y += sy;
        }
    }
}

} // namespace

// The right and bottom edges are exclusive, and corners given in the wrong order are swapped
// first. The interior uses the context's brush and the border its pen; either may be missing, and
// the call still succeeds.
extern "C" BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) {
    Target target;
    std::shared_ptr<DcObject> context;
    if (!targetFor(dc, target, &context)) {
        return FALSE;
    }
    if (right < left) {
        std::swap(left, right);
    }
    if (bottom < top) {
        std::swap(top, bottom);
    }
    auto pen = linePen(*context);
    auto brush = fillBrush(context->brush);
    if (!pen) {
        // Without a pen the original platform fills one pixel less each way.
        if (brush) {
            target.fill(left, top, right - 1, bottom - 1, pixelOf(brush->colour));
        }
        return TRUE;
    }
    const uint32_t ink = pixelOf(pen->colour);
    // A border of the fill's colour makes one fill of the whole rectangle
    // (an empty one still gets the border's rows and columns).
    if (brush && pixelOf(brush->colour) == ink && right > left && bottom > top) {
        target.fill(left, top, right, bottom, ink);
        return TRUE;
    }
    if (brush) {
        // The interior leaves a border of one pixel on each side: for 0..10 the fill covers 1 to
        // 8, and the four strips below draw columns and rows 0 and 9. The strips overlap at the
        // corners, which does no harm as they share one colour.
        target.fill(left + 1, top + 1, right - 1, bottom - 1, pixelOf(brush->colour));
    }
    target.fill(left, top, right, top + 1, ink);
    target.fill(left, bottom - 1, right, bottom, ink);
    target.fill(left, top, left + 1, bottom, ink);
    target.fill(right - 1, top, right, bottom, ink);
    return TRUE;
}

// Each segment leaves out its end point and the next one starts there, so a joint is not drawn
// twice and the last point of the whole line is not drawn by its own segment. Fewer than two
// points fail; a missing pen succeeds without drawing.
extern "C" BOOL Polyline(HDC dc, const POINT* points, int count) {
    Target target;
    std::shared_ptr<DcObject> context;
    if (!points || count < 2 || !targetFor(dc, target, &context)) {
        return FALSE;
    }
    auto pen = linePen(*context);
    if (!pen) {
        return TRUE;
    }
    const uint32_t ink = pixelOf(pen->colour);
    for (int i = 1; i < count; ++i) {
        drawSegment(target, points[i - 1], points[i], ink);
    }
    return TRUE;
}

extern "C" COLORREF SetPixel(HDC dc, int x, int y, COLORREF colour) {
    Target target;
    if (!targetFor(dc, target)) {
        return CLR_INVALID;
    }
    // The surface is addressed without the origin, so the point is converted first and the bounds
    // test works on the converted values. A point outside answers CLR_INVALID and writes nothing.
    const int dx = x - target.originX, dy = y - target.originY;
    if (!target.inside(dx, dy)) {
        return CLR_INVALID;
    }
    target.surface->set(dx, dy, pixelOf(colour));
    return colour & 0x00FFFFFFu;
}

extern "C" COLORREF GetPixel(HDC dc, int x, int y) {
    Target target;
    if (!targetFor(dc, target)) {
        return CLR_INVALID;
    }
    const int dx = x - target.originX, dy = y - target.originY;
    if (!target.inside(dx, dy)) {
        return CLR_INVALID;
    }
    const uint32_t v = target.surface->get(dx, dy);
    // Surface pixels hold red in bits 16 to 23 and blue in the lowest byte, a COLORREF the other
    // way round: 0x00102030 is returned as 0x00302010.
    return RGB(static_cast<BYTE>(v >> 16), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v));
}

// Uses the brush passed in, not the one selected in the context, and draws no border. A handle
// without a usable brush fills nothing but still counts as success.
extern "C" int FillRect(HDC dc, const RECT* rect, HBRUSH handle) {
    Target target;
    if (!rect || !targetFor(dc, target)) {
        return 0;
    }
    if (auto brush = fillBrush(handle)) {
        target.fill(rect->left, rect->top, rect->right, rect->bottom, pixelOf(brush->colour));
    }
    return 1;
}

namespace {

// A DIB's rows as the two transfers read them.
struct DibSource {
    int width = 0;
    int rows = 0; // image height
    bool topDown = false;
    int bitCount = 0;
    size_t stride = 0;
    const uint8_t* bits = nullptr;
    UINT firstScan = 0; // the rows bits holds, counted up from the bottom
    UINT scans = 0;
    const RGBQUAD* palette = nullptr;
    uint32_t paletteSize = 0;
    uint32_t masks[3] = {0x00FF0000u, 0x0000FF00u, 0x000000FFu};
    int shifts[3] = {16, 8, 0};

    // Checks the header and records the layout for pixel(). Nothing is copied except the masks:
    // bits and palette point into the caller's memory, which must outlive this object.
    bool open(const BITMAPINFO* info, const void* data, UINT startScan, UINT lines) {
        if (!info || !data || info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER)) {
            return false;
        }
        const BITMAPINFOHEADER& h = info->bmiHeader;
        // The height limits are tested before the sign is removed, so the negation below cannot
        // overflow.
        if (h.biWidth <= 0 || h.biWidth > 65535 || h.biHeight == 0 || h.biHeight < -65535 ||
            h.biHeight > 65535 || h.biPlanes != 1) {
            return false;
        }
        width = h.biWidth;
        topDown = h.biHeight < 0;
        rows = topDown ? -h.biHeight : h.biHeight;
        bitCount = h.biBitCount;
        // The colour table or the channel masks start right after the header, whose length is
        // taken from biSize because longer headers exist.
        const auto* tables = reinterpret_cast<const uint8_t*>(info) + h.biSize;
        if (bitCount == 8 && h.biCompression == BI_RGB) {
            palette = reinterpret_cast<const RGBQUAD*>(tables);
            // A count of 0 means the full 256 entries.
            paletteSize = h.biClrUsed ? h.biClrUsed : 256;
            if (paletteSize > 256) {
                return false;
            }
        } else if (bitCount == 32 && h.biCompression == BI_BITFIELDS) {
            std::memcpy(masks, tables, sizeof masks);
            for (int c = 0; c < 3; ++c) {
                // A zero mask must be refused before the next step, as __builtin_ctz is undefined
                // for 0. For a mask of 0x0000F800 the shift becomes 11.
                if (masks[c] == 0) {
                    return false;
                }
                shifts[c] = __builtin_ctz(masks[c]);
            }
        } else if (!(bitCount == 32 && h.biCompression == BI_RGB)) {
            return false;
        }
        // Rows are padded to whole 32-bit words: 5 pixels of 8 bits are 40 bits, which rounds up
        // to 2 words, or 8 bytes.
        stride = ((static_cast<size_t>(width) * bitCount + 31) / 32) * 4;
        bits = static_cast<const uint8_t*>(data);
        firstScan = startScan;
        scans = lines;
        return true;
    }

    // The pixel at (x, row counted from the image's top), when bits holds
    // that row.
    bool pixel(int x, int row, uint32_t& out) const {
        if (x < 0 || x >= width || row < 0 || row >= rows) {
            return false;
        }
        const int64_t fromBottom = int64_t(rows) - 1 - row;
        if (fromBottom < firstScan || fromBottom >= int64_t(firstScan) + scans) {
            return false;
        }
        // Scan lines are numbered from the bottom; in memory a top-down DIB
        // keeps them top row first.
        const int64_t index =
            topDown ? int64_t(firstScan) + scans - 1 - fromBottom : fromBottom - firstScan;
        const uint8_t* line = bits + static_cast<size_t>(index) * stride;
        if (bitCount == 8) {
            const uint8_t i = line[x];
            // An index beyond the colour table gives black, so nothing is read past the table's
            // end.
            if (i >= paletteSize) {
                out = 0;
                return true;
            }
            const RGBQUAD& q = palette[i];
            out = (uint32_t(q.rgbRed) << 16) | (uint32_t(q.rgbGreen) << 8) | q.rgbBlue;
            return true;
        }
        uint32_t v;
        std::memcpy(&v, line + static_cast<size_t>(x) * 4, 4);
        // Scales a channel to 0..255 by its mask's largest value: with a 5-bit mask, 31 becomes
        // 255 and 16 becomes 131. Full 8-bit channels pass through unchanged.
        auto channel = [&](int c) {
            uint32_t value = (v & masks[c]) >> shifts[c];
            const uint32_t max = masks[c] >> shifts[c];
            return max == 255 ? value : max ? value * 255 / max : 0;
        };
        out = (channel(0) << 16) | (channel(1) << 8) | channel(2);
        return true;
    }
};

} // namespace

// Copies pixels one to one, without scaling. Source pixels outside the image or outside the scan
// lines supplied are skipped, so the destination keeps what it had there.
extern "C" int SetDIBitsToDevice(HDC dc, int xDest, int yDest, DWORD width, DWORD height, int xSrc,
                                 int ySrc, UINT startScan, UINT lines, const void* bits,
                                 const BITMAPINFO* info, UINT usage) {
    Target target;
    DibSource source;
    if (usage != DIB_RGB_COLORS || !targetFor(dc, target) ||
        !source.open(info, bits, startScan, lines) || width > 65535 || height > 65535) {
        return 0;
    }
    // ySrc is the bottom row of the source rectangle, counted up from the
    // image's bottom: its top row lies rows - ySrc - height from the top.
    const int64_t sourceTop = int64_t(source.rows) - ySrc - height;
    for (DWORD j = 0; j < height; ++j) {
        for (DWORD i = 0; i < width; ++i) {
            uint32_t pixel;
            if (source.pixel(static_cast<int>(int64_t(xSrc) + i), static_cast<int>(sourceTop + j),
                             pixel)) {
                target.plot(static_cast<int>(int64_t(xDest) + i),
                            static_cast<int>(int64_t(yDest) + j), pixel);
            }
        }
    }
    // The answer is the count of scan lines passed in, whatever number of pixels was drawn.
    return static_cast<int>(lines);
}

// Scales by picking one source pixel for each destination pixel, without blending. Only SRCCOPY
// and positive sizes are accepted, so there is no mirroring and the divisions below never meet a
// zero.
extern "C" int StretchDIBits(HDC dc, int xDest, int yDest, int destWidth, int destHeight, int xSrc,
                             int ySrc, int srcWidth, int srcHeight, const void* bits,
                             const BITMAPINFO* info, UINT usage, DWORD rop) {
    Target target;
    DibSource source;
    // info is tested here although open() tests it too, because the row count is read from it
    // while the arguments of open() are built. The bits must hold the whole image, so the scans
    // start at 0 and cover the full height.
    if (usage != DIB_RGB_COLORS || rop != SRCCOPY || !targetFor(dc, target) || !info ||
        !source.open(info, bits, 0,
                     static_cast<UINT>(info->bmiHeader.biHeight < 0 ? -info->bmiHeader.biHeight
                                                                    : info->bmiHeader.biHeight)) ||
        destWidth <= 0 || destHeight <= 0 || srcWidth <= 0 || srcHeight <= 0 || destWidth > 65535 ||
        destHeight > 65535) {
        return 0;
    }
    const int64_t sourceTop = int64_t(source.rows) - ySrc - srcHeight;
    // Only the destination pixels inside the writable area are visited.
    for (int j = 0; j < destHeight; ++j) {
        // The origin is taken off here because set() below takes surface coordinates; the
        // comparison with the target's bounds therefore has to come before the write.
        const int dy = static_cast<int>(int64_t(yDest) + j - target.originY);
        if (dy < target.top || dy >= target.bottom) {
            continue;
        }
        // Rounds down to the source row: stretching 2 rows to 4 reads rows 0, 0, 1, 1. The product
        // is 64-bit, so large sizes do not overflow; the columns work the same way.
        const int64_t sy = sourceTop + int64_t(j) * srcHeight / destHeight;
        for (int i = 0; i < destWidth; ++i) {
            const int dx = static_cast<int>(int64_t(xDest) + i - target.originX);
            if (dx < target.left || dx >= target.right) {
                continue;
            }
            const int64_t sx = int64_t(xSrc) + int64_t(i) * srcWidth / destWidth;
            uint32_t pixel;
            if (source.pixel(static_cast<int>(sx), static_cast<int>(sy), pixel)) {
                target.surface->set(dx, dy, pixel);
            }
        }
    }
    return destHeight;
}
