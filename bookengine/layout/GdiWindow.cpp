/*
 * Draws text, lines, rectangles and pictures through a GDI device context, either a bitmap's or
 * the screen's. beginPaint and endPaint nest: the outermost pair picks the context, gives it back
 * and presents the result, and drawing in between goes to m_current. Colour and font setters
 * mostly record a value and clear a ready flag; the pen, brush or font is made and selected by the
 * first call that needs it. The context's original objects are kept from the first selection and
 * put back when painting closes. Fonts live in a small cache that outlasts a painting, together
 * with the extents measured for them.
 */
#include "bookengine/layout/GdiWindow.h"

#include "bookengine/graphics/FontList.h"
#include "bookengine/graphics/ImageDecoder.h"
#include "bookengine/graphics/JpegDecoder.h"
#include "bookengine/layout/OffscreenBitmap.h"
#include "bookengine/layout/WindowFrame.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace {

bool isTransparent(uint32_t colour) {
    return colour == kTransparentColour;
}

// A colour the page asked for, or none (transparent or unset).
bool isColour(uint32_t colour) {
    return colour != kTransparentColour && colour != kUnsetColour;
}

// Page colours carry red in the low byte, as COLORREF does, so only the top byte has to go; it
// tells the special values apart and must be zero in an RGB COLORREF.
COLORREF gdiColour(uint32_t colour) {
    return colour & 0x00FFFFFFu;
}

} // namespace

GdiWindow::GdiWindow(FontList* host) : Window(host) {
    m_fillColor = kUnsetColour;
}

GdiWindow::~GdiWindow() {
    m_owned.reset();
    if (m_paintDepth > 0) {
        // Any nesting is collapsed to one level, so this single endPaint closes the painting. It
        // also puts the context's own font back, which has to happen before the cached fonts are
        // deleted below.
        m_paintDepth = 1;
        m_paintMark = 1; // no presenting from a window being destroyed
        endPaint();
    }
    for (auto& entry : m_cache) {
        if (entry.font)
            DeleteObject(entry.font);
        entry.font = nullptr;
    }
}

void GdiWindow::setOwnedObject(std::unique_ptr<GdiWindowOwned> owned) {
    m_owned = std::move(owned);
}

// ---- painting levels ----

Window* GdiWindow::beginPaint(int flag) {
    // m_paintMark holds the depth of the first level opened with a flag, or -1 for none. Opening
    // the outermost level with a flag gives 1, and a flagged call inside it leaves that 1 alone.
    if (flag && m_paintMark == -1)
        m_paintMark = m_paintDepth + 1;
    if (m_paintDepth > 0) {
        ++m_paintDepth;
        return this;
    }
    // Only the outermost level resets the clip and chooses the context; nested levels go on
    // drawing with the state they find.
    m_clipBounds = kUnboundedRect;
    m_clipRect = Rect{0, 0, 0, 0};
    m_paintDepth = 1;
    if (m_target) {
        m_current = m_target;
    } else {
        m_screen = GetDC(nullptr);
        m_current = m_screen;
    }
    if (m_frame && !m_offscreen)
        m_frame->restoreTarget(false);
    return this;
}

// Puts the context back as it was found: no clip region, the original font, brush and pen
// selected. The pen and brush that were in use are deleted once deselected, but the font is not,
// because the cache owns it.
void GdiWindow::closeOutermost() {
    if (m_current) {
        SelectClipRgn(m_current, nullptr);
        if (m_initialFont)
            SelectObject(m_current, m_initialFont);
        if (m_initialBrush) {
            HGDIOBJ own = SelectObject(m_current, m_initialBrush);
            if (own && own != m_initialBrush)
                DeleteObject(own);
        }
        if (m_initialPen) {
            HGDIOBJ own = SelectObject(m_current, m_initialPen);
            if (own && own != m_initialPen)
                DeleteObject(own);
        }
    }
    // The next painting may use another context: its objects are its own.
    m_initialFont = m_initialBrush = m_initialPen = nullptr;
    m_clipBounds = kUnboundedRect;
    // The next context starts without our objects, so the ready flags must fall. The colours are
    // unset too, or setFillColor would take an equal colour for one already applied and return
    // early.
    m_fontSelected = m_penReady = m_brushReady = false;
    m_fillColor = m_textColor = m_lineColor = kUnsetColour;
    if (m_screen)
        ReleaseDC(nullptr, m_screen);
    m_screen = nullptr;
    m_current = nullptr;
}

// Gives true when no painting is left open and false while an outer level remains.
bool GdiWindow::endPaint() {
    if (m_paintDepth <= 0)
        return true;
    // Taken before the mark and depth change below. Only a mark on level 1 suppresses presenting;
    // a mark set at level 2 is cleared when that level ends, and the outermost level still
    // presents.
    const bool outerMarked = m_paintDepth == 1 && m_paintMark == 1;
    if (m_paintMark == m_paintDepth)
        m_paintMark = -1;
    --m_paintDepth;
    if (m_paintDepth > 0)
        return false;
    closeOutermost();
    if (!outerMarked && m_frame && !m_offscreen)
        m_frame->present();
    return true;
}

// ---- targets and surfaces ----

void GdiWindow::attachTargetContext(OffscreenBitmap* holder) {
    // Unlike attachOffscreen, this also records the holder, which keeps the frame from being
    // restored or presented. The new target is first used by the next outermost beginPaint, since
    // m_current is left alone.
    m_offscreen = holder;
    m_target = holder ? holder->dc() : nullptr;
}

int32_t GdiWindow::detachTargetContext() {
    m_offscreen = nullptr;
    m_target = nullptr;
    return 0;
}

void GdiWindow::attachOffscreen(OffscreenBitmap* bitmap) {
    m_target = bitmap ? bitmap->dc() : nullptr;
    // A painting already under way is redirected at once; otherwise the next beginPaint picks the
    // target up.
    if (m_paintDepth > 0 && m_target)
        m_current = m_target;
}

void GdiWindow::detachOffscreen() {
    // Compared before m_target is cleared, because afterwards nothing would tell whether the
    // painting was using it.
    const bool wasCurrent = m_current && m_current == m_target;
    m_target = nullptr;
    if (wasCurrent) {
        // Painting goes on, on the screen.
        m_current = nullptr;
        if (m_paintDepth > 0) {
            // A screen context borrowed earlier in this painting is used again: closeOutermost
            // releases just one, so a second GetDC would leave the first unreleased.
            if (!m_screen)
                m_screen = GetDC(nullptr);
            m_current = m_screen;
        }
    }
}

// Gives the bitmap a new 32-bit surface of the wanted size, or returns null. The old context is
// released before the size is checked, so a refused size does not bring it back.
HGDIOBJ GdiWindow::makeBitmapSurface(OffscreenBitmap* bitmap, const Size& size) {
    if (!bitmap)
        return nullptr;
    bitmap->releaseDC();
    if (size.width < 0 || size.height < 0)
        return nullptr;
    // GDI makes no section with a zero side, so an empty size gets a surface one pixel wide or
    // high.
    const int32_t w = size.width ? size.width : 1;
    const int32_t h = size.height ? size.height : 1;
    // The product is formed in 64 bits, so large sides cannot wrap around and slip under the pixel
    // limit.
    const uint64_t pixels = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
    if (w > kMaxPictureSide || h > kMaxPictureSide || pixels > uint64_t(kMaxPicturePixels))
        return nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc)
        return nullptr;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = w;
    // A negative height makes the rows run from the top down, the order in which blitRotated reads
    // them.
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    // The bits are not asked for: a section whose bits were handed out is
    // copied by every transfer, where a whole copy between two others (a
    // cached page shown again) shares their pixels.
    HBITMAP dib = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, nullptr, nullptr, 0);
    if (!dib) {
        DeleteDC(dc);
        return nullptr;
    }
    // From here the context and the section are left to the bitmap; nothing in this method frees
    // them.
    return bitmap->attachSurface(dc, dib, w, h);
}

void GdiWindow::copyRectToBitmap(const Rect& rect, OffscreenBitmap* bitmap) {
    makeBitmapSurface(bitmap, Size{rect.width, rect.height});
    if (!bitmap || !bitmap->hasSurface() || !m_current)
        return;
    // The method returns nothing, so a failed copy releases the bitmap's context instead of
    // leaving an unfilled surface that would pass for a copy.
    if (!BitBlt(bitmap->dc(), 0, 0, rect.width, rect.height, m_current, rect.x, rect.y, SRCCOPY))
        bitmap->releaseDC();
}

int32_t GdiWindow::drawBitmap(OffscreenBitmap* bitmap, const Point& source, const Rect& target) {
    if (!bitmap || !bitmap->dc() || !m_current)
        return 0;
    BitBlt(m_current, target.x, target.y, target.width, target.height, bitmap->dc(), source.x,
           source.y, SRCCOPY);
    return 0;
}

void GdiWindow::copyBitmapArea(OffscreenBitmap* source, OffscreenBitmap* target, const Point& from,
                               const Rect& to) {
    if (!source || !target || !source->dc() || !target->dc())
        return;
    BitBlt(target->dc(), to.x, to.y, to.width, to.height, source->dc(), from.x, from.y, SRCCOPY);
}

// ---- clipping ----

void GdiWindow::setClipBounds(const Rect& bounds) {
    // clipToRect can only narrow the clip. Dropping the region and the recorded bounds first is
    // what lets the new bounds be wider than the old ones.
    if (m_current)
        SelectClipRgn(m_current, nullptr);
    m_clipBounds = kUnboundedRect;
    clipToRect(bounds);
}

// Narrows the device clip and its copy in m_clipBounds together, and tells whether any area is
// left. The copy is kept even without a context; drawJpeg relies on it to restore the clip.
bool GdiWindow::clipToRect(const Rect& rect) {
    if (m_current) {
        // The far edges are summed in 64 bits and capped: x 10 with a width of INT32_MAX gives
        // INT32_MAX instead of wrapping to a negative edge.
        const int64_t right = int64_t(rect.x) + rect.width;
        const int64_t bottom = int64_t(rect.y) + rect.height;
        IntersectClipRect(m_current, rect.x, rect.y,
                          static_cast<int>(right > INT32_MAX ? INT32_MAX : right),
                          static_cast<int>(bottom > INT32_MAX ? INT32_MAX : bottom));
    }
    Rect out;
    const bool some = Rect::intersect(m_clipBounds, rect, out);
    m_clipBounds = out;
    return some;
}

void GdiWindow::invertRect(const Rect& rect) {
    if (m_current && !rect.isEmpty())
        PatBlt(m_current, rect.x, rect.y, rect.width, rect.height, DSTINVERT);
    setUpdateArea(&rect);
}

// Copies a part of the page bitmap to the window, turned by orientation 1, 2 or 3; other values go
// to the base class. Here 0 means the block was handed to GDI, while getting the orientation back
// means nothing was drawn.
int32_t GdiWindow::blitRotated(OffscreenBitmap* bitmap, const Rect& target, const Point& source,
                               int32_t orientation) {
    if (orientation == 0 || orientation == 255 || orientation < 0 || orientation > 3)
        return Window::blitRotated(bitmap, target, source, orientation);
    if (!bitmap || !bitmap->dib() || !m_current || target.isEmpty())
        return orientation;
    BITMAP b{};
    if (!GetObjectW(bitmap->dib(), sizeof b, &b) || !b.bmBits || b.bmBitsPixel != 32)
        return orientation;
    // The source area within the bitmap; the page is the bitmap's size.
    const int32_t pageWidth = b.bmWidth;
    const int32_t pageHeight = b.bmHeight;
    Rect area{source.x, source.y, target.width, target.height};
    Rect inside;
    if (!Rect::intersect(area, Rect{0, 0, pageWidth, pageHeight}, inside))
        return orientation;
    // The pixels come from bitmap positions, but the place in the window follows from the page
    // position, which is the bitmap position plus this shift.
    const int32_t shiftX = target.x - source.x;
    const int32_t shiftY = target.y - source.y;
    const bool swapped = orientation == 1 || orientation == 2;
    const int32_t outWidth = swapped ? inside.height : inside.width;
    const int32_t outHeight = swapped ? inside.width : inside.height;
    std::vector<uint32_t> block;
    try {
        block.resize(static_cast<size_t>(outWidth) * static_cast<size_t>(outHeight));
    } catch (const std::bad_alloc&) {
        return orientation;
    }
    // Window point of a page point: orientation 1 (y, W-1-x), 2 (H-1-y, x),
    // 3 (W-1-x, H-1-y), with W and H the page's width and height.
    auto toWindow = [&](int32_t px, int32_t py) {
        switch (orientation) {
        case 1:
            return Point{py, pageWidth - 1 - px};
        case 2:
            return Point{pageHeight - 1 - py, px};
        default:
            return Point{pageWidth - 1 - px, pageHeight - 1 - py};
        }
    };
    // Turning can make any corner the upper left one, so two opposite corners are mapped and the
    // smaller coordinates taken. On a 600 by 800 page with orientation 1, an area of 100 by 50 at
    // (10, 20) maps its corners to (20, 589) and (69, 490). The block then starts at (20, 490) and
    // is 50 wide and 100 high.
    const Point a = toWindow(inside.x + shiftX, inside.y + shiftY);
    const Point c =
        toWindow(inside.x + shiftX + inside.width - 1, inside.y + shiftY + inside.height - 1);
    const int32_t left = std::min(a.x, c.x);
    const int32_t top = std::min(a.y, c.y);
    const auto* pixels = static_cast<const uint32_t*>(b.bmBits);
    for (int32_t y = 0; y < inside.height; ++y) {
        // Rows of 32-bit pixels need no padding, so the page width is also the row step.
        const uint32_t* row = pixels + static_cast<size_t>(inside.y + y) * pageWidth;
        for (int32_t x = 0; x < inside.width; ++x) {
            const Point w = toWindow(inside.x + x + shiftX, inside.y + y + shiftY);
            block[static_cast<size_t>(w.y - top) * outWidth + (w.x - left)] = row[inside.x + x];
        }
    }
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), outWidth, -outHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    SetDIBitsToDevice(m_current, left, top, static_cast<DWORD>(outWidth),
                      static_cast<DWORD>(outHeight), 0, 0, 0, static_cast<UINT>(outHeight),
                      block.data(), &info, DIB_RGB_COLORS);
    return 0;
}

// ---- colours, pens and brushes ----

void GdiWindow::setFillColor(uint32_t colour) {
    // All 32 bits are compared: transparent and black share their low bits.
    if (colour == m_fillColor)
        return;
    m_fillColor = colour;
    m_brushReady = false;
    if (!m_current)
        return;
    if (isTransparent(colour)) {
        // The background mode also governs text: with a transparent fill the letters leave the
        // page behind them alone, otherwise their cells are painted in the fill colour.
        SetBkMode(m_current, TRANSPARENT);
    } else {
        SetBkMode(m_current, OPAQUE);
        SetBkColor(m_current, gdiColour(colour));
    }
}

void GdiWindow::setLineColor(uint32_t colour) {
    if (colour == m_lineColor)
        return;
    m_lineColor = colour;
    m_penReady = false;
}

void GdiWindow::setBackdropColor(uint32_t colour) {
    m_backgroundColor = colour;
}

void GdiWindow::setTextColor(uint32_t colour) {
    if (m_current)
        SetTextColor(m_current, gdiColour(colour));
    m_textColor = colour;
}

// Selects a pen for the current line colour if the colour changed since the last one. The first
// pen replaced is the context's own and is kept for closeOutermost; later ones were made here and
// are deleted. Going from red to blue deletes the red pen, and closing deletes the blue one.
void GdiWindow::preparePen() {
    if (m_penReady || !m_current)
        return;
    // Set before the pen is made: if that fails, the pen in place stays selected and no new
    // attempt is made until the colour changes.
    m_penReady = true;
    HPEN pen =
        CreatePen(isTransparent(m_lineColor) ? PS_NULL : PS_SOLID, 1, gdiColour(m_lineColor));
    if (!pen)
        return;
    HGDIOBJ replaced = SelectObject(m_current, pen);
    if (m_initialPen)
        DeleteObject(replaced);
    else
        m_initialPen = replaced;
}

void GdiWindow::prepareBrush() {
    if (m_brushReady || !m_current)
        return;
    m_brushReady = true;
    HGDIOBJ brush = isTransparent(m_fillColor) ? GetStockObject(NULL_BRUSH)
                                               : CreateSolidBrush(gdiColour(m_fillColor));
    if (!brush)
        return;
    HGDIOBJ replaced = SelectObject(m_current, brush);
    // The replaced brush may be the stock NULL_BRUSH; GDI allows DeleteObject on stock objects, so
    // it needs no separate case.
    if (m_initialBrush)
        DeleteObject(replaced);
    else
        m_initialBrush = replaced;
}

// ---- rectangles and lines ----

void GdiWindow::drawRect(const Rect& r, bool filled) {
    if (m_current) {
        preparePen();
        const int32_t right = static_cast<int32_t>(int64_t(r.x) + r.width);
        const int32_t bottom = static_cast<int32_t>(int64_t(r.y) + r.height);
        if (filled) {
            prepareBrush();
            // Rectangle leaves out the right and bottom edges it is given, while Polyline draws
            // through its points. With x 10 and width 5, right is 15 and the outline below runs to
            // 14, so both forms cover the same pixels.
            Rectangle(m_current, r.x, r.y, right, bottom);
        } else {
            const POINT points[5] = {{r.x, r.y},
                                     {right - 1, r.y},
                                     {right - 1, bottom - 1},
                                     {r.x, bottom - 1},
                                     {r.x, r.y}};
            Polyline(m_current, points, 5);
        }
    }
    setUpdateArea(&r);
}

void GdiWindow::drawLine(const Point& from, const Point& to) {
    if (!m_current)
        return;
    preparePen();
    const POINT points[2] = {{from.x, from.y}, {to.x, to.y}};
    Polyline(m_current, points, 2);
    // Polyline stops short of its last point, so the end pixel is set by hand. A transparent line
    // has no end pixel either.
    if (!isTransparent(m_lineColor))
        SetPixel(m_current, to.x, to.y, gdiColour(m_lineColor));
}

// ---- fonts and text ----

void GdiWindow::setFontSpec(const FontSpec& spec) {
    m_spec = spec;
    m_fontSelected = false;
    m_decorated = (spec.style & (kFontStyleUnderline | kFontStyleStrikeOut)) != 0;
}

// Returns the cached font for the spec or makes one, evicting an entry when the cache is full.
// With stamps 5, 2 and 9 in a full cache of three, the entry stamped 2 would go. The cache keeps
// ownership, so callers must not delete the result.
HFONT GdiWindow::fontForSpec(const FontSpec& spec) {
    // The victim of a miss: the first empty entry, else the least recently
    // used (the first of equals).
    int firstEmpty = -1, oldest = -1;
    for (int i = 0; i < kFontCacheSize; ++i) {
        FontCacheEntry& entry = m_cache[i];
        if (entry.font && entry.spec == spec) {
            entry.stamp = ++m_counter;
            return entry.font;
        }
        if (!entry.font) {
            if (firstEmpty < 0)
                firstEmpty = i;
        } else if (oldest < 0 || entry.stamp < m_cache[oldest].stamp) {
            oldest = i;
        }
    }
    int victim = firstEmpty >= 0 ? firstEmpty : oldest;
    LOGFONTW lf{};
    lf.lfHeight = spec.size;
    lf.lfWeight = (spec.style & kFontStyleBold) ? FW_BOLD : FW_NORMAL;
    lf.lfItalic = (spec.style & kFontStyleItalic) ? 1 : 0;
    lf.lfUnderline = (spec.style & kFontStyleUnderline) ? 1 : 0;
    lf.lfStrikeOut = (spec.style & kFontStyleStrikeOut) ? 1 : 0;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfOutPrecision = OUT_TT_PRECIS;
    lf.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    lf.lfQuality = CLEARTYPE_QUALITY;
    lf.lfPitchAndFamily = DEFAULT_PITCH;
    if (m_platform) {
        if (const char16_t* name = m_platform->faceName(spec.face)) {
            // At most 31 characters are copied, because the last of the 32 places must keep the
            // zero that ends the name.
            for (int i = 0; i < 31 && name[i]; ++i)
                lf.lfFaceName[i] = name[i];
        }
    }
    HFONT font = CreateFontIndirectW(&lf);
    if (m_cache[victim].font) {
        DeleteObject(m_cache[victim].font);
        m_cache[victim].font = nullptr;
        forgetExtents(victim);
    }
    // When GDI refuses the font, cached fonts are given up one by one, oldest first, with a new
    // attempt after each. The new font takes the entry freed last; null is returned once the cache
    // is empty.
    while (!font) {
        int oldest = -1;
        for (int i = 0; i < kFontCacheSize; ++i)
            if (m_cache[i].font && (oldest < 0 || m_cache[i].stamp < m_cache[oldest].stamp))
                oldest = i;
        if (oldest < 0)
            return nullptr;
        DeleteObject(m_cache[oldest].font);
        m_cache[oldest].font = nullptr;
        forgetExtents(oldest);
        victim = oldest;
        font = CreateFontIndirectW(&lf);
    }
    m_cache[victim].font = font;
    m_cache[victim].spec = spec;
    m_cache[victim].stamp = ++m_counter;
    return font;
}

// Selects the font of m_spec and reads its metrics, once per font change. On failure
// m_fontSelected stays false, so the next call that needs a font tries again.
void GdiWindow::selectFont() {
    if (m_fontSelected || !m_current)
        return;
    HFONT font = fontForSpec(m_spec);
    if (!font)
        return;
    HGDIOBJ replaced = SelectObject(m_current, font);
    if (!m_initialFont)
        m_initialFont = replaced;
    GetTextMetricsW(m_current, &m_metrics);
    m_fontSelected = true;
    // The cache entry is found again by its handle, as measureText keeps its extents per entry.
    m_selectedEntry = -1;
    for (int i = 0; i < kFontCacheSize; ++i) {
        if (m_cache[i].font == font) {
            m_selectedEntry = i;
            break;
        }
    }
    const int32_t size = m_spec.size;
    // The style bits from the fifth up are compared as one number. With size 12, case 6 gives a
    // shift of -4: ascent() grows by 4, descent() shrinks by 4 and their sum stays the same.
    switch (m_spec.style >> 4) {
    case 6:
        m_baselineShift = -(size / 3);
        break;
    case 7:
        m_baselineShift = size / 3;
        break;
    default:
        m_baselineShift = 0;
        break;
    }
}

// Deletes the cached fonts of one face, or of all faces when face is 0.
void GdiWindow::clearFontCache(uint32_t face) {
    for (auto& entry : m_cache) {
        if (!entry.font || (face != 0 && entry.spec.face != face))
            continue;
        // A selected font cannot be deleted: the context's own goes back first.
        if (m_current && GetCurrentObject(m_current, OBJ_FONT) == entry.font && m_initialFont) {
            SelectObject(m_current, m_initialFont);
            m_fontSelected = false;
        }
        DeleteObject(entry.font);
        entry.font = nullptr;
        forgetExtents(static_cast<int>(&entry - m_cache));
    }
}

// Must go with every font deleted from an entry. Otherwise the next font in that entry would be
// measured with the old one's extents.
void GdiWindow::forgetExtents(int entry) {
    m_extents[entry].reset();
    if (m_selectedEntry == entry)
        m_selectedEntry = -1;
}

void GdiWindow::drawText(const char16_t* text, uint32_t length, const Point& point, int32_t) {
    if (!m_current)
        return;
    selectFont();
    ExtTextOutW(m_current, point.x, point.y, 0, nullptr, text, length, nullptr);
}

bool GdiWindow::measureText(const char16_t* text, uint32_t length, Size& out) {
    if (!m_current)
        return false;
    selectFont();
    CharExtents::Slot* slot = nullptr;
    // Only single characters are cached, and only when the wanted font is really selected; after a
    // failed selection the extent would belong to some other font.
    if (length == 1 && text && m_fontSelected && m_selectedEntry >= 0) {
        std::unique_ptr<CharExtents>& extents = m_extents[m_selectedEntry];
        if (!extents)
            extents.reset(new (std::nothrow) CharExtents());
        if (extents) {
            // Characters whose codes differ by a multiple of kSlots share a slot. The stored
            // character is therefore checked, and a mismatch is measured anew and overwrites the
            // slot.
            slot = &extents->slots[text[0] % CharExtents::kSlots];
            if (slot->known && slot->character == text[0]) {
                out = slot->extent;
                return true;
            }
        }
    }
    SIZE size{};
    if (!GetTextExtentPoint32W(m_current, text, static_cast<int>(length), &size))
        return false;
    out = Size{size.cx, size.cy};
    if (slot) {
        slot->character = text[0];
        slot->known = true;
        slot->extent = out;
    }
    return true;
}

// Without a context no font is selected, and the metrics of the last selected font are used.
int32_t GdiWindow::ascent() {
    selectFont();
    return m_metrics.tmAscent - m_baselineShift;
}

int32_t GdiWindow::descent() {
    selectFont();
    return m_metrics.tmDescent + m_baselineShift;
}

// Draws the underline or strike-out across a gap by writing blanks in the decorated font.
// DrawTextW cuts its output to the rectangle, so the line ends at the given width.
void GdiWindow::drawLineOverBlank(const Point& point, int32_t width) {
    if (!m_decorated || !m_current)
        return;
    selectFont();
    static const char16_t blanks[65] =
        u"                                                                ";
    RECT r{point.x, point.y, static_cast<LONG>(int64_t(point.x) + width),
           static_cast<LONG>(int64_t(point.y) + 1000)};
    DrawTextW(m_current, blanks, 64, &r, DT_NOPREFIX | DT_SINGLELINE);
}

// ---- pictures ----

bool GdiWindow::drawJpeg(const uint8_t* bytes, uint32_t count, const Rect& visible,
                         const Rect& target) {
    JpegPixels pixels;
    if (!decodeJpeg(bytes, count, pixels))
        return false;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = static_cast<LONG>(pixels.width);
    info.bmiHeader.biHeight = -static_cast<LONG>(pixels.height);
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    // Cut to the visible part through the device clip, then back.
    const Rect savedBounds = m_clipBounds;
    const bool restrict = visible != target;
    if (restrict)
        clipToRect(visible);
    StretchDIBits(m_current, target.x, target.y, target.width, target.height, 0, 0,
                  static_cast<int>(pixels.width), static_cast<int>(pixels.height), pixels.bgrx,
                  &info, DIB_RGB_COLORS, SRCCOPY);
    if (restrict)
        setClipBounds(savedBounds);
    setUpdateArea(&target);
    return true;
}

// Returns true when the picture was drawn or has no visible part, and false when it could not be
// drawn. JPEG is passed on to drawJpeg; GIF and BMP are decoded to palette indexes here.
bool GdiWindow::drawPicture(const uint8_t* bytes, const Rect& clip, const Rect& target,
                            uint32_t count) {
    Rect visible;
    if (!Rect::intersect(target, clip, visible) || visible.isEmpty())
        return true;
    if (!m_current || !bytes)
        return false;
    ImageDecoder decoder;
    decoder.open(bytes, count, false);
    if (!decoder.m_opened && !decoder.m_hasImage)
        return false;
    // Checked before any buffer is allocated, as the buffers grow with the target and not with the
    // picture's own size.
    if (target.width > kMaxPictureSide || target.height > kMaxPictureSide ||
        int64_t(target.width) * target.height > kMaxPicturePixels)
        return false;
    if (decoder.m_format == ImageDecoder::kJpeg)
        return drawJpeg(bytes, count, visible, target);
    if (!decoder.isSound() ||
        (decoder.m_format != ImageDecoder::kGif && decoder.m_format != ImageDecoder::kBmp))
        return false;

    const uint32_t colours = decoder.m_paletteCount;
    const size_t width = static_cast<size_t>(target.width);
    const size_t height = static_cast<size_t>(target.height);
    // Rows of an 8-bit DIB start on four-byte boundaries, so a width of 10 takes 12 bytes.
    const size_t stride = (width + 3) & ~size_t{3};

    // The colour table: the picture's palette, then (below 256 colours) spare
    // entries of the backdrop, the first of which the rows start out with.
    const uint32_t backdropColour = isColour(m_backgroundColor) ? m_backgroundColor : 0xFFFFFF;
    const RGBQUAD backdrop{static_cast<BYTE>(backdropColour >> 16),
                           static_cast<BYTE>(backdropColour >> 8),
                           static_cast<BYTE>(backdropColour), 0};
    RGBQUAD table[256];
    for (auto& entry : table)
        entry = backdrop;
    for (uint32_t i = 0; i < colours; ++i) {
        const uint8_t* p = decoder.m_palette + static_cast<size_t>(i) *
                                                   (decoder.m_format == ImageDecoder::kGif ? 3 : 4);
        // GIF stores three bytes per colour, red first; BMP stores four, blue first, which is
        // already the order of RGBQUAD.
        if (decoder.m_format == ImageDecoder::kGif)
            table[i] = RGBQUAD{p[2], p[1], p[0], 0};
        else
            table[i] = RGBQUAD{p[0], p[1], p[2], 0};
    }
    // Transparent pixels are painted, not skipped: their index gets the fill colour, else the
    // backdrop, else white.
    if (decoder.m_transparentIndex != ImageDecoder::kNoTransparency &&
        decoder.m_transparentIndex < colours) {
        const uint32_t shown = isColour(m_fillColor)         ? m_fillColor
                               : isColour(m_backgroundColor) ? m_backgroundColor
                                                             : 0xFFFFFF;
        table[decoder.m_transparentIndex] =
            RGBQUAD{static_cast<BYTE>(shown >> 16), static_cast<BYTE>(shown >> 8),
                    static_cast<BYTE>(shown), 0};
    }

    std::vector<uint8_t> rows, mask;
    try {
        // Rows start out filled with the first spare index: with 16 colours that is 16, a backdrop
        // entry. With 256 colours no index is spare, so a mask records which pixels were written.
        rows.assign(stride * height, static_cast<uint8_t>(colours < 256 ? colours : 0));
        if (colours == 256)
            mask.assign(stride * height, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (decoder.setOutputBuffer(static_cast<uint16_t>(width), static_cast<uint16_t>(height),
                                static_cast<uint16_t>(stride), rows.data()))
        return false;
    if (!mask.empty())
        decoder.setOutputMask(mask.data());
    // A refused scale leaves the picture at 1:1, cut to the target.
    decoder.setScale(decoder.m_width, decoder.m_height, static_cast<uint16_t>(width),
                     static_cast<uint16_t>(height));
    // A failed decode keeps the rows it wrote; the rest show the backdrop.
    decoder.decode();

    const int sourceX = visible.x - target.x;
    // The source row is counted from the bottom of the picture. For a target at y 100 with height
    // 200 and a visible part at y 150 with height 100, this gives 200 - 50 - 100 = 50.
    const int sourceY = target.height - (visible.y - target.y) - visible.height;
    if (colours < 256) {
        // BITMAPINFO declares a single colour, so this struct puts room for all 256 directly
        // behind the header, where GDI looks for them.
        struct {
            BITMAPINFOHEADER header;
            RGBQUAD colours[256];
        } info{};
        info.header = {
            sizeof(BITMAPINFOHEADER), target.width, -target.height, 1, 8, BI_RGB, 0, 0, 0, 256, 0};
        std::memcpy(info.colours, table, sizeof table);
        SetDIBitsToDevice(m_current, visible.x, visible.y, static_cast<DWORD>(visible.width),
                          static_cast<DWORD>(visible.height), sourceX, sourceY, 0,
                          static_cast<UINT>(target.height), rows.data(),
                          reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS);
    } else {
        // Every index is a colour here: unwritten pixels are told by the mask.
        std::vector<uint32_t> block;
        try {
            block.resize(width * height);
        } catch (const std::bad_alloc&) {
            return false;
        }
        const uint32_t back = (uint32_t(backdrop.rgbRed) << 16) |
                              (uint32_t(backdrop.rgbGreen) << 8) | backdrop.rgbBlue;
        for (size_t y = 0; y < height; ++y) {
            for (size_t x = 0; x < width; ++x) {
                // The indexes are stepped by the padded stride and the block by the plain width,
                // as 32-bit rows need no padding.
                const size_t at = y * stride + x;
                const RGBQUAD& q = table[rows[at]];
                block[y * width + x] =
                    mask[at] ? (uint32_t(q.rgbRed) << 16) | (uint32_t(q.rgbGreen) << 8) | q.rgbBlue
                             : back;
            }
        }
        BITMAPINFO info{};
        info.bmiHeader = {
            sizeof(BITMAPINFOHEADER), target.width, -target.height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        SetDIBitsToDevice(m_current, visible.x, visible.y, static_cast<DWORD>(visible.width),
                          static_cast<DWORD>(visible.height), sourceX, sourceY, 0,
                          static_cast<UINT>(target.height), block.data(), &info, DIB_RGB_COLORS);
    }
    setUpdateArea(&target);
    return true;
}
