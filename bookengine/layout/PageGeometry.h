#pragma once
// The page geometry of one layout context: the view rectangle, the margins
// and where they come from, and the column rectangles the text is laid out
// into.

#include "bookengine/base/Rect.h"
#include "bookengine/base/SegmentedArray.h"

#include <cstdint>

class ElementTable;

class PageGeometry {
public:
    // Margin modes.
    static constexpr int32_t kNoMargins = 0;
    static constexpr int32_t kBodyMargins = 1;
    static constexpr int32_t kCallerMargins = 2;

    // One empty column, no margins.
    PageGeometry();

    // Stores the rectangle when it differs from the stored one.
    void setViewRect(const Rect& rect);
    void setViewSize(int32_t width, int32_t height);
    void setViewHeight(int32_t height) { m_viewRect.height = height; }
    // The caller's margins (mode 2, never replaced from the document), or
    // margins the document's BODY may replace (mode 1).
    void setMargins(int32_t top, int32_t left, int32_t right, int32_t bottom, bool callerFixed);
    // 0 gives 1 column, values above 255 give 255; the columns are emptied.
    void setColumnCount(uint32_t n);
    void setColumnGap(int32_t gap) { m_columnGap = gap; }

    // Unless the caller fixed the margins, the margins of the first BODY
    // among the elements, resolved against the view and the font size.
    void takeBodyMargins(const ElementTable& elements, int32_t fontSize);
    // Divides the content rectangle into the columns, the gap between each.
    void layColumns();

    const Rect& viewRect() const { return m_viewRect; }
    // The view rectangle less the margins (unless the mode is none).
    Rect contentRect() const;
    // The first column that holds the point, with its rectangle; -1 and an
    // empty rectangle when none does.
    int32_t columnAt(const Point& point, Rect& out) const;
    // The gap for an inner gutter; half the side margins for the outer two.
    int32_t columnGutter(uint32_t i) const;
    uint8_t columnCount() const { return m_columnCount; }
    const Rect& column(uint32_t i) const { return m_columns.at(i); }
    // The rectangles held, which may fall short of the count when memory
    // ran out.
    uint32_t columnRectCount() const { return m_columns.count(); }
    int32_t marginTop() const { return m_marginTop; }
    int32_t marginLeft() const { return m_marginLeft; }
    int32_t marginRight() const { return m_marginRight; }
    int32_t marginBottom() const { return m_marginBottom; }
    int32_t marginMode() const { return m_marginMode; }

private:
    Rect m_viewRect;
    TypedSegmentedArray<Rect> m_columns{4};
    uint8_t m_columnCount = 1;
    int32_t m_columnGap = 0;
    int32_t m_marginTop = 0;
    int32_t m_marginLeft = 0;
    int32_t m_marginRight = 0;
    int32_t m_marginBottom = 0;
    int32_t m_marginMode = kNoMargins;
};
