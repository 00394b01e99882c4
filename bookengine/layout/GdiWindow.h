#pragma once
// The engine's drawing window on the platform's device contexts: painting
// levels, clipping, colours with lazily made pens and brushes, rectangles
// and lines, a cache of 20 fonts (each with the extents of the single
// characters measured in it), text and metrics, book pictures, and the
// bitmap surfaces the window frame renders into.
//
// Colours are 32-bit: the low 24 bits a colour with red in the low byte;
// 0xFF000000 is transparent (no pen, no brush, transparent text background)
// and 0xFE000000 unset (after construction and after every outermost end of
// painting, so that the first setter of the next painting always acts).

#include "bookengine/graphics/FontDescription.h"
#include "bookengine/layout/Window.h"
#include "platform/gdi/Gdi.h"

#include <cstdint>
#include <memory>

class OffscreenBitmap;

constexpr uint32_t kTransparentColour = 0xFF000000u;
constexpr uint32_t kUnsetColour = 0xFE000000u;

// Pictures are refused beyond these: each side, and the pixels in all.
constexpr int32_t kMaxPictureSide = 16384;
constexpr int64_t kMaxPicturePixels = 64LL * 1024 * 1024;

class GdiWindow : public Window {
public:
    static constexpr int kFontCacheSize = 20;

    struct FontCacheEntry {
        HFONT font = nullptr;
        FontSpec spec;
        uint32_t stamp = 0;
    };

    explicit GdiWindow(FontList* host);
    ~GdiWindow() override;

    // ---- the window's slots ----
    Window* beginPaint(int flag) override;
    bool endPaint() override;
    // Remembers the holder and takes its context as the target context.
    void attachTargetContext(OffscreenBitmap* holder) override;
    // A fresh surface for the bitmap; what its context held before, or null.
    HGDIOBJ makeBitmapSurface(OffscreenBitmap* bitmap, const Size& size) override;
    void setClipBounds(const Rect& bounds) override;
    // Forgets the holder and the target context.
    int32_t detachTargetContext() override;
    int32_t drawBitmap(OffscreenBitmap* bitmap, const Point& source, const Rect& target) override;
    void copyBitmapArea(OffscreenBitmap* source, OffscreenBitmap* target, const Point& from,
                        const Rect& to) override;
    void setFillColor(uint32_t colour) override;
    void setLineColor(uint32_t colour) override;
    void drawRect(const Rect& rect, bool filled) override;
    void drawLine(const Point& from, const Point& to) override;
    void setFontSpec(const FontSpec& spec) override;
    void drawText(const char16_t* text, uint32_t length, const Point& point,
                  int32_t extra) override;
    int32_t ascent() override;
    int32_t descent() override;
    void setBackdropColor(uint32_t colour) override;
    bool clipToRect(const Rect& rect) override;
    // The destination's pixels inverted (DSTINVERT), cut to the clip.
    void invertRect(const Rect& rect) override;
    // Orientations 1 to 3: the bitmap's target area turned onto the window
    // (the page point (x, y) shown where the frame's device transform puts
    // it); 0 and 255 as drawBitmap.
    int32_t blitRotated(OffscreenBitmap* bitmap, const Rect& target, const Point& source,
                        int32_t orientation) override;
    void attachOffscreen(OffscreenBitmap* bitmap) override;
    void detachOffscreen() override;
    HDC currentContext() const override { return m_current; }

    // ---- direct operations ----
    void selectFont();
    HFONT fontForSpec(const FontSpec& spec);
    bool measureText(const char16_t* text, uint32_t length, Size& out) override;
    // The platform's text colour (low 24 bits), kept.
    void setTextColor(uint32_t colour) override;
    // Deletes the cached fonts of one face, or of every face for 0.
    void clearFontCache(uint32_t face);
    // With an underlined or struck-out font: the font's line over a blank
    // stretch of the given width.
    void drawLineOverBlank(const Point& point, int32_t width);
    void copyRectToBitmap(const Rect& rect, OffscreenBitmap* bitmap);
    // Draws GIF, BMP and JPEG pictures scaled into the target rectangle, cut
    // to the clip rectangle; false when the picture cannot be shown.
    bool drawPicture(const uint8_t* bytes, const Rect& clip, const Rect& target,
                     uint32_t count) override;

    void setOwnedObject(std::unique_ptr<struct GdiWindowOwned> owned);

    // ---- state, for the page code and tests ----
    int32_t baselineShift() const { return m_baselineShift; }
    int32_t paintMark() const { return m_paintMark; }
    uint32_t lineColor() const { return m_lineColor; }
    uint32_t textColor() const { return m_textColor; }
    const FontCacheEntry& fontCacheEntry(int i) const { return m_cache[i]; }
    const TEXTMETRICW& textMetrics() const { return m_metrics; }
    HDC targetContext() const { return m_target; }

private:
    void preparePen();
    void prepareBrush();
    void closeOutermost();
    bool drawJpeg(const uint8_t* bytes, uint32_t count, const Rect& visible, const Rect& target);

    // The extents of single characters measured in one cached font, by
    // character: line breaking measures a word one character at a time.
    // Every context the window draws into is the screen's or made like it,
    // so a font measures the same in each.
    struct CharExtents {
        static constexpr uint32_t kSlots = 512;
        struct Slot {
            char16_t character = 0;
            bool known = false;
            Size extent;
        };
        Slot slots[kSlots];
    };
    void forgetExtents(int entry);

    int32_t m_baselineShift = 0;
    int32_t m_paintMark = -1;

    FontCacheEntry m_cache[kFontCacheSize];
    std::unique_ptr<CharExtents> m_extents[kFontCacheSize];
    int m_selectedEntry = -1; // the cache entry of the selected font, or -1
    uint32_t m_counter = 0xFFFFFFFFu;
    HDC m_current = nullptr;
    HDC m_target = nullptr;
    HDC m_screen = nullptr; // the screen context a painting took, given back at its end
    FontSpec m_spec{static_cast<int8_t>(0xFF), 0, 1};
    bool m_decorated = false;
    TEXTMETRICW m_metrics{};
    uint32_t m_lineColor = kUnsetColour;
    uint32_t m_textColor = kUnsetColour;
    HGDIOBJ m_initialBrush = nullptr;
    HGDIOBJ m_initialPen = nullptr;
    HGDIOBJ m_initialFont = nullptr;
    bool m_brushReady = false;
    bool m_penReady = false;
    bool m_fontSelected = false;
    std::unique_ptr<struct GdiWindowOwned> m_owned;
};

// Something a window owns and deletes with itself.
struct GdiWindowOwned {
    virtual ~GdiWindowOwned() = default;
};
