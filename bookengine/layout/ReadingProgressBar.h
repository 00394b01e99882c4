#pragma once
// The strip at the bottom of the reading window that shows how far the
// reader is in the book: a shaded scale with its read part, the bookmarks
// as marks with an arrow at either end, and the page number at the right.
// A click on the scale goes to that position, on a mark to its bookmark, on
// an arrow to the previous or next bookmark, and on the page number runs
// the host's ReaderCommand::kPageNumber. The bar keeps no reference to the session: it asks
// the host for the book, marks and page at every paint and click.

#include "bookengine/layout/HostPanel.h"

#include <cstdint>

class AnnotationStore;

class ReadingProgressBar : public HostPanel {
public:
    // The platform's parameters 12 (strip thickness), 13 (bar height) and
    // 15 (hit margin) are read once here; the bar docks at the bottom.
    explicit ReadingProgressBar(LayoutHost* host);

    void requestRepaint() override;
    void paintNow() override;
    int32_t thickness(int32_t) override { return m_stripThickness; }
    int32_t hitMargin(int32_t) override { return m_hitMargin; }

    // Where the scale lies and what it maps: x0 and width, the text length
    // and the shift applied to positions (11 above 0x200000 characters).
    struct Scale {
        int32_t x0 = 0;
        int32_t width = 0;
        uint32_t length = 0;
        int32_t shift = 0;
    };
    // False when the bar shows no scale (no book, an empty one, no room).
    bool scale(Scale& out) const;
    // The x of a text position on the scale (clamped to the book).
    static int32_t positionX(const Scale& s, uint32_t position);
    // The text position of an x inside the scale.
    static uint32_t positionAt(const Scale& s, int32_t x);

    int32_t pageNumberWidth() const { return m_pageNumberWidth; }
    bool hasBookmarks() const { return m_hasBookmarks != 0; }

protected:
    ~ReadingProgressBar() override = default;

    void paint(const Rect* area) override;
    bool pointerDown(const Point& point) override;
    bool pointerMove(int32_t buttons, const Point& point) override;
    bool pointerUp(const Point& point) override;
    int32_t pointerPriority() override { return 127; }

private:
    void drawScale(Window* window, AnnotationStore* marks);
    void drawArrows(Window* window, const Scale& s);
    void drawPageNumber(Window* window);
    void drawPressMarker();
    bool click(int32_t x);
    // Whether the store holds a bookmark mark.
    static bool anyBookmark(AnnotationStore* marks);

    Point m_pressPoint;
    uint8_t m_pressed = 0;
    int32_t m_arrowMargin;    // M
    int32_t m_barHeight;      // T
    int32_t m_stripThickness; // S
    int32_t m_hitMargin;      // G
    int32_t m_pageNumberWidth = 0;
    uint8_t m_statusFontSize = 0;
    uint8_t m_hasBookmarks = 0;
};
