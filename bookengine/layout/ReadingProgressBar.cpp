/*
 * Draws how far the reader is in the book and turns clicks on that drawing into moves. A paint
 * measures the page number column if that is still to do, looks whether marks exist and derives a
 * Scale from both; positionX and positionAt convert between text positions and pixels with it. A
 * click rebuilds the Scale the same way, so that it agrees with the picture. Press and release
 * share m_pressPoint: the press inverts a marker there, the release inverts it again and, if it
 * falls on the bar, clicks at the pressed point.
 */
#include "bookengine/layout/ReadingProgressBar.h"

#include "bookengine/layout/AnnotationStore.h"
#include "bookengine/layout/LayoutHost.h"
#include "bookengine/layout/ReaderCommand.h"
#include "bookengine/layout/Window.h"
#include "bookengine/reader/GenericPlatform.h"

#include <cstdlib>
#include <string>

namespace {

constexpr uint32_t kShiftAbove = 0x200000;
constexpr int32_t kLengthShift = 11;
constexpr uint32_t kNoMark = ~0u;

int32_t platformValue(LayoutHost* host, PlatformMetric id) {
    // Without a host or a platform the values come from a plain GenericPlatform, so the bar still
    // gets its sizes.
    GenericPlatform* platform = host ? host->panelPlatform() : nullptr;
    if (platform)
        return platform->metric(id);
    GenericPlatform generic;
    return generic.metric(id);
}

// The row's shading factor, 1 at the top of the strip.
double shade(int32_t row, int32_t strip) {
    return 1.0 - static_cast<double>(row) / strip;
}

uint32_t greyOf(double f) {
    // The factor runs the grey from 191 at 0 to 255 at 1, and the multiplication copies it into
    // all three colour bytes: 0.5 gives 223, or 0xDFDFDF.
    const uint32_t g = static_cast<uint32_t>(static_cast<int32_t>(f * 64 + 191)) & 0xFF;
    return g * 0x10101u;
}

uint32_t bluishOf(double f) {
    const uint32_t c = static_cast<uint32_t>(static_cast<int32_t>(f * 192 + 31)) & 0xFF;
    return c * 0x10100u | 0xFF;
}

void line(Window* window, uint32_t colour, int32_t x1, int32_t x2, int32_t y) {
    window->setLineColor(colour);
    window->drawLine(Point{x1, y}, Point{x2, y});
}

// Walks the marks whose fields read, in file order, until the visitor
// (id, start) answers true.
template <class Visit> void walkMarks(AnnotationStore* marks, Visit visit) {
    // The query carries the place of the walk from one find to the next, so one object serves the
    // whole loop. A mark whose fields cannot be read is passed over and the walk goes on.
    MarkQuery query;
    for (uint32_t id = marks->findMarkAt(query, ~0u); id != kNoMark;
         id = marks->findNextMark(query)) {
        uint32_t start = 0, end = 0, page = 0, view = 0, style = 0;
        if (marks->readMarkFields(id, &start, &end, &page, &view, &style) == 0 && visit(id, start))
            return;
    }
}

} // namespace

ReadingProgressBar::ReadingProgressBar(LayoutHost* host)
    : HostPanel(host), m_arrowMargin(platformValue(host, PlatformMetric::ProgressBarHeight) + 2),
      m_barHeight(platformValue(host, PlatformMetric::ProgressBarHeight)),
      m_stripThickness(platformValue(host, PlatformMetric::ProgressStripThickness)),
      m_hitMargin(platformValue(host, PlatformMetric::ProgressHitMargin)) {
    m_side = kBottom;
}

void ReadingProgressBar::requestRepaint() {
    if (isShown() && window())
        window()->addUpdateArea(&m_rect);
}

void ReadingProgressBar::paintNow() {
    paint(nullptr);
}

bool ReadingProgressBar::anyBookmark(AnnotationStore* marks) {
    if (!marks)
        return false;
    MarkQuery query;
    return marks->findMarkAt(query, ~0u) != kNoMark;
}

bool ReadingProgressBar::scale(Scale& out) const {
    // Needs m_hasBookmarks and m_pageNumberWidth to be current, since both move the scale. In a
    // bar 600 wide at x 0, with a number column of 50 and an arrow margin of 12, the scale starts
    // at 12 and is 526 wide with bookmarks, and starts at 2 and is 548 wide without.
    uint32_t length = 0;
    if (!owner() || !owner()->bookTextLength(length) || length == 0)
        return false;
    out.shift = 0;
    // Long books are measured in units of 2048 characters: a length of 4194304 becomes 2048. The
    // length stays above zero, so positionX can divide by it.
    if (length > kShiftAbove) {
        length >>= kLengthShift;
        out.shift = kLengthShift;
    }
    out.length = length;
    if (m_hasBookmarks) {
        out.x0 = m_rect.x + m_arrowMargin;
        out.width = m_rect.width - m_pageNumberWidth - 2 * m_arrowMargin;
    } else {
        out.x0 = m_rect.x + 2;
        out.width = m_rect.width - m_pageNumberWidth - 2;
    }
    return out.width > 0;
}

int32_t ReadingProgressBar::positionX(const Scale& s, uint32_t position) {
    // A mark past the end of the book is drawn at the end of the bar.
    uint64_t p = position >> s.shift;
    if (p > s.length)
        p = s.length;
    // The product is taken in 64 bits. With x0 2, width 500 and length 1000, position 250 lands at
    // 2 + 125 = 127.
    return s.x0 + static_cast<int32_t>(p * static_cast<uint64_t>(s.width) / s.length);
}

uint32_t ReadingProgressBar::positionAt(const Scale& s, int32_t x) {
    // x must not lie left of x0, because the difference is made unsigned; click checks this first.
    // With a shift of 11 the answer is a multiple of 2048.
    const uint64_t along = static_cast<uint64_t>(x - s.x0);
    return static_cast<uint32_t>(along * s.length / static_cast<uint64_t>(s.width)) << s.shift;
}

void ReadingProgressBar::paint(const Rect*) {
    if (!isShown())
        return;
    Window* w = control().beginPaint(0);
    if (!w)
        return;
    // Measured here because it takes a window to measure text, and before drawScale because the
    // scale gives up this width. Seven zeros reserve room for the number; if the measuring fails,
    // the width stays 0 and the next paint tries again.
    if (m_pageNumberWidth == 0) {
        PanelSettings settings;
        owner()->panelSettings(settings);
        m_statusFontSize = settings.statusFontSize;
        w->setPlainFont(1, m_statusFontSize);
        Size size;
        if (w->measureText(u"0000000", 7, size))
            m_pageNumberWidth = size.width;
    }
    fillBackground(m_rect);
    AnnotationStore* marks = owner()->sessionAnnotations();
    drawScale(w, marks);
    drawPageNumber(w);
    control().endPaint();
}

void ReadingProgressBar::drawScale(Window* w, AnnotationStore* marks) {
    // Set before scale is called, which leaves room for the arrows according to it.
    m_hasBookmarks = anyBookmark(marks);
    Scale s;
    if (!scale(s))
        return;
    // The width of the read part in pixels; the rows below change colour at this offset.
    const int32_t m = positionX(s, owner()->sessionPosition()) - s.x0;
    // Centres the bar in the strip: a strip of 20 and a bar of 10 put the rows 1 to 9 at 6 to 14
    // below the top of the panel.
    const int32_t rowTop = m_rect.y + (m_stripThickness - m_barHeight) / 2;
    w->setFillColor(200);
    w->setLineColor(200);
    for (int32_t i = 1; i < m_barHeight; ++i) {
        const int32_t y = rowTop + i;
        const double f = shade(i, m_stripThickness);
        const bool edge = i == 1 || i == m_barHeight - 1;
        // The first and last row start one pixel further in, which takes the corners off the left
        // end.
        const int32_t in = edge ? 1 : 0;
        const int32_t end = s.x0 + s.width - (edge ? 0 : 1);
        const uint32_t c = static_cast<uint32_t>(static_cast<int32_t>(f * 192 + 31)) & 0xFF;
        line(w, 0xFF0000u | c * 0x101u, s.x0 + in, s.x0 + m, y);
        line(w, greyOf(f), s.x0 + m + in, end, y);
    }

    w->setLineColor(0);
    if (marks) {
        w->setFillColor(0xFF000000u);
        if (m_hasBookmarks)
            drawArrows(w, s);
        const int32_t top = rowTop + 1;
        const int32_t bottom = m_rect.y + (m_stripThickness + m_barHeight) / 2 - 1;
        const uint32_t current = owner()->sessionPosition();
        bool after = false;
        walkMarks(marks, [&](uint32_t id, uint32_t start) {
            // Kinds outside 1 to 63 get no tick; answering false keeps the walk going to the next
            // mark.
            const uint32_t kind = marks->getMarkKind(id);
            if (kind < 1 || kind > 63)
                return false;
            // Latches at the first drawn mark beyond the reader's position, so the marks that
            // follow it in the walk take the second colour too.
            after = after || start > current;
            w->setLineColor(after ? 0xFF8080u : 0xE0E0E0u);
            const int32_t x = positionX(s, start);
            // Three strokes make a shallow bracket open to the right, its upper and lower ends one
            // pixel right of the stem.
            w->drawLine(Point{x + 1, top}, Point{x, top + 1});
            w->drawLine(Point{x, top + 1}, Point{x, bottom - 1});
            w->drawLine(Point{x, bottom - 1}, Point{x + 1, bottom});
            return false;
        });
    }
    w->setFillColor(0xFFFFFF);
}

void ReadingProgressBar::drawArrows(Window* w, const Scale& s) {
    const int32_t t = m_barHeight;
    const int32_t h = (t - 1) / 2;
    const int32_t rowTop = m_rect.y + (m_stripThickness - t) / 2;
    const int32_t left = m_rect.x;
    const int32_t x0 = s.x0 - left;
    // The right arrow mirrors the left one about the scale's middle.
    const int32_t mirror = 2 * m_arrowMargin + s.width - 1;
    // Each row is three runs: grey from a to b, the arrow from b to c, grey from c to d. With a
    // bar height of 10 and x0 12, row 5 has the tip at column 2, rows 3 to 6 carry the shaft to
    // column 10, and in rows 1 and 9 b equals c at 6, so the arrow has no length there.
    for (int32_t i = 1; i < t; ++i) {
        const int32_t y = rowTop + i;
        const double f = shade(i, m_stripThickness);
        const bool edge = i == 1 || i == t - 1;
        const int32_t a = edge ? 3 : 2;
        const int32_t b = i < t / 2 ? x0 - h - i - 1 : x0 + i - h - t - 1;
        const int32_t c = (t / 4 < i && i < 3 * t / 4) ? x0 - 2 : x0 - h - 2;
        const int32_t d = edge ? x0 : x0 - 1;
        line(w, greyOf(f), left + a, left + b, y);
        line(w, bluishOf(f), left + b, left + c, y);
        line(w, greyOf(f), left + c, left + d, y);

        // The same columns counted from the other end: with a margin of 12 and a scale 526 wide,
        // mirror is 549 and the tip at 2 comes out at 547.
        const int32_t ra = mirror - a + 2 + (edge ? 2 : 0);
        const int32_t rd = mirror - d + (edge ? 2 : 0);
        line(w, greyOf(f), left + ra, left + mirror - b, y);
        line(w, bluishOf(f), left + mirror - b, left + mirror - c, y);
        line(w, greyOf(f), left + mirror - c, left + rd, y);
    }
}

void ReadingProgressBar::drawPageNumber(Window* w) {
    const int32_t number = owner()->currentPageNumber();
    // Page numbers -1 and 0 are not drawn, nor is any number while the column has no measured
    // width.
    if (m_pageNumberWidth <= 2 || number == -1 || number == 0)
        return;
    const std::string digits = std::to_string(number);
    const std::u16string text(digits.begin(), digits.end());
    w->setPlainFont(1, m_statusFontSize);
    Size size;
    if (!w->measureText(text.data(), static_cast<uint32_t>(text.size()), size))
        return;
    PanelSettings settings;
    owner()->panelSettings(settings);
    w->setTextColor(settings.textColour);
    w->setBackdropColor(0xFF000000u);
    w->drawText(text.data(), static_cast<uint32_t>(text.size()),
                Point{m_rect.x + m_rect.width - size.width - 2,
                      m_rect.y + (m_stripThickness + m_barHeight) / 2 - size.height},
                0);
}

// Inverted, so that drawing it again at release restores the bar.
void ReadingProgressBar::drawPressMarker() {
    // Works from m_pressPoint, not from where the pointer is now, so that both calls find the same
    // rectangle while the bar's layout stays as it was. The zones are those of click: number
    // column, arrows, or a bar 3 wide on the scale.
    Window* w = control().beginPaint(0);
    if (!w)
        return;
    const int32_t x = m_pressPoint.x - m_rect.x;
    const int32_t numberAt = m_rect.width - m_pageNumberWidth;
    Rect marker;
    if (x > numberAt) {
        marker = Rect(m_rect.x + numberAt, m_rect.y, m_pageNumberWidth, m_rect.height);
    } else {
        const int32_t y = m_rect.y + m_rect.height - m_stripThickness;
        if (m_hasBookmarks && x < m_arrowMargin)
            marker = Rect(m_rect.x, y, m_arrowMargin - 1, m_stripThickness);
        else if (m_hasBookmarks && x >= numberAt - m_arrowMargin)
            marker = Rect(m_rect.x + numberAt - m_arrowMargin + 1, y, m_arrowMargin - 1,
                          m_stripThickness);
        else
            marker = Rect(m_pressPoint.x, y, 3, m_stripThickness);
    }
    w->invertRect(marker);
    control().endPaint();
}

bool ReadingProgressBar::pointerDown(const Point& point) {
    m_pressed = 1;
    m_pressPoint = point;
    // Paired with the deactivate at the start of pointerUp.
    control().activate(false);
    drawPressMarker();
    return true;
}

bool ReadingProgressBar::pointerMove(int32_t, const Point&) {
    control().forwardToParent22(1);
    return true;
}

bool ReadingProgressBar::pointerUp(const Point& point) {
    control().deactivate(0);
    if (!m_pressed)
        return false;
    // Drawn before the hit test, so that a release outside the bar takes the marker away as well.
    drawPressMarker();
    m_pressed = 0;
    if (!hitTestPoint(point))
        return false;
    return click(m_pressPoint.x);
}

bool ReadingProgressBar::click(int32_t x) {
    LayoutHost* host = owner();
    const int32_t rx = x - m_rect.x;
    const int32_t numberAt = m_rect.width - m_pageNumberWidth;
    // The number column is tested first, as it works without a scale, even when there is no book
    // text.
    if (rx > numberAt) {
        host->executeCommand(ReaderCommand::kPageNumber, false);
        return true;
    }
    AnnotationStore* marks = host->sessionAnnotations();
    m_hasBookmarks = anyBookmark(marks);
    Scale s;
    if (!scale(s))
        return false;
    if (m_hasBookmarks) {
        if (rx < m_arrowMargin)
            return host->gotoAdjacentBookmark(-1);
        if (numberAt - m_arrowMargin < rx && rx < numberAt)
            return host->gotoAdjacentBookmark(1);
        uint32_t near = kNoMark;
        walkMarks(marks, [&](uint32_t id, uint32_t start) {
            // Takes the first mark in the walk within the margin, not the nearest: with a margin
            // of 3, a mark drawn at 127 answers clicks from 124 to 130.
            if (std::abs(positionX(s, start) - x) > m_hitMargin)
                return false;
            near = id;
            return true;
        });
        if (near != kNoMark) {
            host->gotoBookmark(near);
            host->refreshPanels();
            return true;
        }
    }
    if (x >= s.x0 && x < s.x0 + s.width)
        return host->gotoTextPosition(positionAt(s, x));
    return false;
}
