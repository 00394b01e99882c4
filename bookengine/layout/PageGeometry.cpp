/*
 * Works out where text columns lie inside a view: the view rectangle less the margins gives the
 * content rectangle, which is split into equal columns. Setters only store values, so layColumns
 * has to run after a change before the column rectangles are current. Margins come from the caller
 * or from the document's BODY, and the margin mode decides which of them wins.
 */
#include "bookengine/layout/PageGeometry.h"

#include "bookengine/markup/ElementStyle.h"
#include "bookengine/markup/ElementTable.h"
#include "bookengine/markup/HtmlNameIds.h"

#include <algorithm>

PageGeometry::PageGeometry() {
    m_columns.reserve(1);
    m_columns.atGrow(0) = Rect();
}

void PageGeometry::setViewRect(const Rect& rect) {
    if (!(rect == m_viewRect))
        m_viewRect = rect;
}

void PageGeometry::setViewSize(int32_t width, int32_t height) {
    m_viewRect.width = width;
    m_viewRect.height = height;
}

void PageGeometry::setMargins(int32_t top, int32_t left, int32_t right, int32_t bottom,
                              bool callerFixed) {
    m_marginTop = top;
    m_marginLeft = left;
    m_marginRight = right;
    m_marginBottom = bottom;
    m_marginMode = callerFixed ? kCallerMargins : kBodyMargins;
}

void PageGeometry::setColumnCount(uint32_t n) {
    // The lower bound keeps layColumns from dividing by zero; the upper one is the largest value
    // the uint8_t count holds.
    n = std::min<uint32_t>(std::max<uint32_t>(n, 1), 255);
    m_columnCount = static_cast<uint8_t>(n);
    // The old rectangles are dropped here, so lookups by point find nothing useful until
    // layColumns fills in the new ones.
    m_columns.freeBlocks();
    if (m_columns.reserve(n))
        m_columns.atGrow(n - 1);
}

Rect PageGeometry::contentRect() const {
    // In this mode stored margins are ignored, even nonzero ones.
    if (m_marginMode == kNoMargins)
        return m_viewRect;
    return Rect(m_viewRect.x + m_marginLeft, m_viewRect.y + m_marginTop,
                m_viewRect.width - m_marginLeft - m_marginRight,
                m_viewRect.height - m_marginTop - m_marginBottom);
}

int32_t PageGeometry::columnAt(const Point& point, Rect& out) const {
    for (uint32_t i = 0; i < m_columns.count(); ++i) {
        const Rect& r = m_columns.at(i);
        // The right and bottom edges are exclusive, so with no gap a point on the border of two
        // columns belongs to the later one.
        if (point.x >= r.x && point.x < r.x + r.width && point.y >= r.y &&
            point.y < r.y + r.height) {
            out = r;
            return static_cast<int32_t>(i);
        }
    }
    out = Rect();
    return -1;
}

int32_t PageGeometry::columnGutter(uint32_t i) const {
    if (i > 0 && i < m_columnCount)
        return m_columnGap;
    // Gutters are numbered from the left edge: with 3 columns, 1 and 2 are inner, 0 and 3 outer.
    // Side margins of 30 and 50 make each outer gutter 40.
    if (i == 0 || i == m_columnCount)
        return (m_marginLeft + m_marginRight) / 2;
    return 0;
}

void PageGeometry::takeBodyMargins(const ElementTable& elements, int32_t fontSize) {
    if (m_marginMode == kCallerMargins)
        return;
    for (uint32_t index = 0; index < elements.wordCount();) {
        if (elements.tagIdAt(index) == kHtmlBody) {
            int32_t value = 0;
            // An attribute that is absent leaves that margin as it was. Top and bottom resolve
            // against the view height, left and right against its width, so the view size must be
            // set beforehand.
            if (elements.findAttributeValue(index, kHtmlTopmargin, &value))
                m_marginTop =
                    resolveLength(static_cast<uint32_t>(value), fontSize, m_viewRect.height);
            if (elements.findAttributeValue(index, kHtmlLeftmargin, &value))
                m_marginLeft =
                    resolveLength(static_cast<uint32_t>(value), fontSize, m_viewRect.width);
            if (elements.findAttributeValue(index, kHtmlRightmargin, &value))
                m_marginRight =
                    resolveLength(static_cast<uint32_t>(value), fontSize, m_viewRect.width);
            if (elements.findAttributeValue(index, kHtmlBottommargin, &value))
                m_marginBottom =
                    resolveLength(static_cast<uint32_t>(value), fontSize, m_viewRect.height);
            // Set even when BODY names no margins, so contentRect subtracts the stored ones from
            // now on.
            m_marginMode = kBodyMargins;
            break;
        }
        uint32_t next = 0;
        if (!elements.nextElement(index, &next))
            break;
        index = next;
    }
}

void PageGeometry::layColumns() {
    const Rect content = contentRect();
    const int32_t columns = m_columnCount;
    // The sums are done in 64 bits so that large gaps or widths do not overflow on the way. A
    // content width of 620 with 3 columns and a gap of 20 gives (620 - 40) / 3 = 193, at offsets
    // 0, 213 and 426; the odd pixel stays unused at the right.
    const int64_t gaps = static_cast<int64_t>(columns - 1) * m_columnGap;
    const int32_t width =
        static_cast<int32_t>((static_cast<int64_t>(content.width) - gaps) / columns);
    // Tries again for rectangles that setColumnCount could not get; if memory is still short, the
    // loop below fills just those that exist.
    if (m_columns.count() < static_cast<uint32_t>(columns) && m_columns.reserve(columns))
        m_columns.atGrow(columns - 1);
    for (int32_t i = 0; i < columns && static_cast<uint32_t>(i) < m_columns.count(); ++i) {
        const int64_t x = content.x + static_cast<int64_t>(i) * (width + int64_t{m_columnGap});
        m_columns.at(i) = Rect(static_cast<int32_t>(x), content.y, width, content.height);
    }
}
