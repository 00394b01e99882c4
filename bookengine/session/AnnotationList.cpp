/*
 * Shows the drawing marks of a text range as a column of coloured bands and opens one drawing at a
 * time for pointer strokes. setPage stores the range, loads the bands and lays them out; the
 * rectangles layOut computes are what hit testing, pointer handling and painting then read. A
 * press and release on one band opens or closes its drawing, while a press inside an open drawing
 * starts a stroke that moves extend and the release ends. openDrawing reads the mark's block from
 * the file and closeDrawing writes it back, so the file has to outlive an open drawing.
 */
#include "bookengine/session/AnnotationList.h"

#include "bookengine/base/ByteStream.h"
#include "bookengine/content/AnnotationFile.h"
#include "bookengine/layout/GdiWindow.h"
#include "bookengine/reader/GenericPlatform.h"
#include "bookengine/session/Drawing.h"
#include "bookengine/session/ReaderHost.h"
#include "bookengine/session/ReadingSession.h"

#include <vector>

namespace {

// A negative amount grows the rectangle, as drawingArea uses it. The size is not clamped: a width
// below twice the amount turns negative.
Rect inset(const Rect& r, int32_t by) {
    return Rect(r.x + by, r.y + by, r.width - 2 * by, r.height - 2 * by);
}

bool overlap(const Rect& a, const Rect& b) {
    Rect out;
    return !a.isEmpty() && !b.isEmpty() && Rect::intersect(a, b, out);
}

} // namespace

// With last (10,10) and anchor (7,10), the point (15,11) gives a = (5,1), d = (-3,0), dot -15 and
// cross -3, so it merges; (15,12) gives cross -6 and is added as a new point.
bool pointMerges(const Point& point, const Point& last, const Point& anchor) {
    // Differences of 32-bit values take 33 bits, their products 66: the
    // products are formed in 128 bits.
    const __int128 ax = static_cast<int64_t>(point.x) - last.x;
    const __int128 ay = static_cast<int64_t>(point.y) - last.y;
    const __int128 dx = static_cast<int64_t>(anchor.x) - last.x;
    const __int128 dy = static_cast<int64_t>(anchor.y) - last.y;
    const __int128 dot = ax * dx + ay * dy;
    // A negative dot means the stroke runs on past last, away from the anchor. Where it turns back
    // or stands still, straightness says nothing and only closeness counts.
    if (dot < 0) {
        const __int128 cross = ay * dx - dy * ax;
        // cross^2 < 11 exactly when |cross| <= 3, without squaring.
        return cross >= -3 && cross <= 3;
    }
    const __int128 limit = 11;
    const __int128 a2 = ax * ax + ay * ay;
    // At the start of a stroke anchor equals last, so d is zero and this alone decides: a step of
    // (3,1) has square 10 and merges, (3,2) has 13 and does not.
    return a2 < limit && a2 + dx * dx + dy * dy < limit;
}

AnnotationList::AnnotationList(ReadingSession* session, GdiWindow* window,
                               GenericPlatform* platform)
    : m_platform(platform), m_window(window), m_session(session) {
    if (window)
        setParent(window);
}

// Closing may write through the file and notify the session's host, so with a drawing open both
// must still exist here.
AnnotationList::~AnnotationList() {
    closeDrawing();
    detachFromParent();
}

// Without a platform every metric is 0, which gives bands without height and a column without
// width.
int32_t AnnotationList::platformValue(PlatformMetric id) const {
    return m_platform ? m_platform->metric(id) : 0;
}

// Band tops are relative to the column, so layOut can move the column without reloading the bands.
Rect AnnotationList::bandRect(uint32_t i) const {
    const AnnotationBand& b = m_bands.at(i);
    return Rect(m_columnRect.x, static_cast<int32_t>(int64_t(m_columnRect.y) + b.top),
                m_columnRect.width, b.height);
}

int32_t AnnotationList::bandAt(const Point& point) const {
    for (uint32_t i = 0; i < m_bands.count(); ++i)
        if (bandRect(i).containsPoint(point))
            return static_cast<int32_t>(i);
    return -1;
}

// loadBands stops at the id ~0u and so stores no band with it; looking up "no open mark" therefore
// gives -1.
int32_t AnnotationList::bandOfMark(uint32_t mark) const {
    for (uint32_t i = 0; i < m_bands.count(); ++i)
        if (m_bands.at(i).mark == mark)
            return static_cast<int32_t>(i);
    return -1;
}

void AnnotationList::redraw() {
    if (m_session)
        m_session->requestRefresh(false);
}

bool AnnotationList::hitTest(const Point& point) {
    if (!m_visible)
        return false;
    return (m_expanded ? m_area : m_columnRect).containsPoint(point);
}

bool AnnotationList::intersects(const Rect& area) {
    if (!m_visible)
        return false;
    return overlap(m_expanded ? m_area : m_columnRect, area);
}

// Leaves an open drawing alone, even if its mark is no longer found; setPage makes that check
// afterwards. Equal range ends count as no page.
void AnnotationList::loadBands() {
    m_bands.clear();
    m_visible = false;
    if (!m_file || !m_file->isOpen() || m_rangeStart == m_rangeEnd)
        return;
    const int32_t height = platformValue(PlatformMetric::DrawingBandHeight);
    MarkQuery query;
    query.rangeStart = m_rangeStart;
    query.rangeEnd = m_rangeEnd;
    int64_t top = 0;
    for (uint32_t id = m_file->findMarkAt(query, m_rangeEnd); id != ~0u;
         id = m_file->findNextMark(query)) {
        // Skipped marks leave no gap, because top advances only after a band is appended: with
        // height 20 the bands lie at 0, 20, 40.
        if (m_file->getMarkKind(id) != kMarkDrawing)
            continue;
        uint32_t start = 0, end = 0, page = 0, view = 0, style = 0;
        if (m_file->readMarkFields(id, &start, &end, &page, &view, &style) != 0)
            continue;
        AnnotationBand band;
        band.mark = id;
        band.style = style;
        band.top = static_cast<int32_t>(std::min<int64_t>(top, INT32_MAX));
        band.height = height;
        // When a band cannot be stored, the ones gathered so far are kept and shown.
        if (m_bands.append(band) < 0)
            break;
        top += height;
    }
    m_visible = m_bands.count() > 0;
}

// While not visible the rectangles keep their old values, so m_visible has to be set before a call
// that should compose.
Rect AnnotationList::layOut(const Rect& area) {
    if (!m_visible)
        return area;
    m_area = area;
    const int32_t w = platformValue(PlatformMetric::DrawingMarkColumnWidth);
    const int32_t h = platformValue(PlatformMetric::DrawingBandHeight);
    const int32_t columnHeight =
        static_cast<int32_t>(std::min<int64_t>(int64_t(h) * m_bands.count(), INT32_MAX));
    if (!m_expanded) {
        m_columnRect = Rect(area.x, area.y, w, columnHeight);
        return area;
    }
    // The column at the right edge of the area, the canvas in the rest of
    // it on the left.
    m_columnRect =
        Rect(static_cast<int32_t>(int64_t(area.x) + area.width - w), area.y, w, columnHeight);
    // For an area of 600 by 800 and a column width of 40, the canvas is 560 by 760 and the column
    // starts 560 to the right of the area's left edge.
    m_canvasRect = Rect(area.x, area.y, area.width - w, area.height - w);
    const int32_t band = bandOfMark(m_currentMark);
    if (band >= 0) {
        // Unlike the band's own top this one includes the area's offset, since paint uses it
        // directly for the connecting line.
        m_currentBandTop = static_cast<int32_t>(int64_t(m_bands.at(band).top) + area.y);
        m_currentBandHeight = m_bands.at(band).height;
    }
    if (m_drawing) {
        // The inset keeps strokes off the frame that paint draws around the canvas.
        m_drawingRect = inset(m_canvasRect, 1);
        m_drawing->fitTo(m_drawingRect);
    }
    return area;
}

void AnnotationList::setPage(uint32_t rangeStart, uint32_t rangeEnd, AnnotationFile* file) {
    // The same range and file do not reload anything, so marks added or removed within the page
    // need a call of loadBands.
    if (file != m_file || rangeStart != m_rangeStart || rangeEnd != m_rangeEnd) {
        m_file = file;
        m_rangeStart = rangeStart;
        m_rangeEnd = rangeEnd;
        loadBands();
        if (m_currentMark != ~0u && bandOfMark(m_currentMark) < 0)
            closeDrawing();
    }
    // Runs for an unchanged page too, so that changed session bounds are taken up.
    if (m_visible && m_session)
        layOut(m_session->bounds());
}

// The block is completed in memory before the file is touched, so a failure up to there leaves the
// mark as it was. The style is written last; false can also mean that only the style was not
// stored.
bool AnnotationList::saveDrawing(uint32_t markId, Drawing& drawing) {
    if (!m_file)
        return false;
    ByteStream stream;
    uint32_t style = 0;
    if (!writeDrawingBlock(drawing, stream, &style))
        return false;
    std::vector<uint8_t> bytes;
    try {
        bytes.resize(stream.length());
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!bytes.empty() && !stream.read(bytes.data(), static_cast<uint32_t>(bytes.size())))
        return false;
    if (m_file->setDrawing(markId, bytes.data(), static_cast<uint32_t>(bytes.size())) != 0)
        return false;
    return m_file->setMarkStyle(markId, style) == 0;
}

bool AnnotationList::openDrawing(uint32_t markId) {
    if (!m_file)
        return false;
    // Reading the mark again would drop strokes that are not yet written back.
    if (markId == m_currentMark && m_drawing)
        return true;
    // The previous drawing is written back before the new mark is read, so a failure below leaves
    // the control collapsed with no mark open.
    closeDrawing();
    uint32_t fields[5] = {};
    if (m_file->readMarkFields(markId, &fields[0], &fields[1], &fields[2], &fields[3],
                               &fields[4]) != 0)
        return false;
    uint32_t length = 0;
    const uint8_t* bytes = m_file->getDrawing(markId, &length);
    if (!bytes)
        return false;
    ByteStream stream;
    // The bytes are copied before releaseSelection, after which the pointer is no longer used; the
    // release happens even if the copy failed.
    const bool copied = stream.writeBytes(length, bytes);
    m_file->releaseSelection();
    if (!copied)
        return false;
    auto drawing = std::make_unique<Drawing>();
    drawing->setWindow(m_window);
    if (!readDrawingBlock(*drawing, stream, fields, fields[4]))
        return false;
    m_drawing = std::move(drawing);
    m_currentMark = markId;
    // The host is called when drawing() and currentMark() already answer for the new mark, but
    // before the control expands and the canvas is laid out.
    if (m_session && m_session->readerHost())
        m_session->readerHost()->drawingOpened(this);
    if (!m_expanded) {
        redraw();
        // Both flags must be set before layOut, which does nothing while invisible and places the
        // column by m_expanded.
        m_visible = true;
        m_expanded = true;
        if (m_session)
            layOut(m_session->bounds());
        else
            layOut(m_area);
        m_stroking = false;
    }
    redraw();
    return true;
}

// With nothing open this only resets the pointer state and collapses. It does not lay out again,
// so a caller that stays visible must call layOut to bring the column back to the left edge. The
// drawing is dropped even if saving fails.
void AnnotationList::closeDrawing() {
    if (m_currentMark != ~0u && m_drawing) {
        // The band shows the style the drawing wrote back.
        const int32_t band = bandOfMark(m_currentMark);
        if (saveDrawing(m_currentMark, *m_drawing) && band >= 0)
            m_bands.at(static_cast<uint32_t>(band)).style = m_drawing->style();
        m_drawing.reset();
        m_currentMark = ~0u;
        if (m_session && m_session->readerHost())
            m_session->readerHost()->drawingClosed(this);
    }
    m_drawing.reset();
    m_currentMark = ~0u;
    m_pressedBand = -1;
    m_stroking = false;
    m_expanded = false;
}

int32_t AnnotationList::newDrawingMark() {
    if (!m_session || !m_file)
        return -1;
    const uint32_t mark = m_session->marks().createDrawingMark(m_rangeStart, m_rangeEnd);
    if (mark == ~0u)
        return -1;
    // An empty block is stored at once so that openDrawing finds one to read; if that fails the
    // mark is deleted again. No band is added here.
    Drawing empty;
    empty.reset();
    if (!saveDrawing(mark, empty)) {
        m_file->deleteMark(mark);
        return -1;
    }
    return static_cast<int32_t>(mark);
}

void AnnotationList::clear(bool dropFile) {
    // Must come first: saveDrawing needs m_file, which may be forgotten below.
    closeDrawing();
    m_rangeStart = m_rangeEnd = 0;
    m_bands.clear();
    m_visible = false;
    if (dropFile)
        m_file = nullptr;
}

void AnnotationList::drawingArea(Rect& out) const {
    out = Rect();
    if (m_visible && m_expanded && m_drawing && m_drawing->flags() == 0)
        out = inset(m_drawing->display(), -1);
}

bool AnnotationList::pointerDown(const Point& point) {
    if (!m_visible)
        return false;
    // While collapsed every press is taken as one on the column. It only records the band;
    // pointerUp acts on it, so sliding off before the release cancels.
    if (!m_expanded || m_columnRect.containsPoint(point)) {
        m_pressedBand = bandAt(point);
        redraw();
        return true;
    }
    // The test uses the inset rectangle, so a press on the canvas frame counts as outside and
    // closes the drawing.
    if (m_drawing && m_drawingRect.containsPoint(point)) {
        m_stroking = true;
        m_lastPoint = m_anchorPoint = point;
        m_drawing->addPoint(point, point, m_penColour, false);
        return true;
    }
    closeDrawing();
    if (m_session)
        layOut(m_session->bounds());
    redraw();
    return true;
}

bool AnnotationList::pointerMove(int32_t, const Point& point) {
    if (!m_stroking || !m_drawing)
        return false;
    // Outside the drawing nothing is added and the stroke restarts from the current point, so
    // coming back in does not draw a line across the gap.
    if (!m_drawingRect.containsPoint(point) || !m_drawingRect.containsPoint(m_lastPoint)) {
        m_lastPoint = m_anchorPoint = point;
        return true;
    }
    // On a merge the anchor stays and only last moves on. Moving (0,0), (4,0), (8,0): the second
    // point is added and the anchor stays at (0,0); the third lies on the line and replaces the
    // second.
    const bool merge = pointMerges(point, m_lastPoint, m_anchorPoint);
    m_drawing->addPoint(point, m_lastPoint, m_penColour, merge);
    if (!merge)
        m_anchorPoint = m_lastPoint;
    m_lastPoint = point;
    return true;
}

bool AnnotationList::pointerUp(const Point& point) {
    const int32_t pressed = m_pressedBand;
    // Cleared before acting, so the redraw shows no band as pressed whichever branch runs.
    m_pressedBand = -1;
    if (pressed >= 0 && m_columnRect.containsPoint(point) && bandAt(point) == pressed) {
        const uint32_t mark = m_bands.at(static_cast<uint32_t>(pressed)).mark;
        if (mark == m_currentMark) {
            closeDrawing();
            if (m_session)
                layOut(m_session->bounds());
            redraw();
        } else {
            openDrawing(mark);
        }
    } else if (m_expanded && m_stroking && m_drawing && m_drawingRect.containsPoint(point)) {
        // Added without merging, so the point before the release stays stored as well.
        m_drawing->addPoint(point, m_lastPoint, m_penColour, false);
    }
    redraw();
    // Closing a drawing has already cleared m_stroking, so a click that closes one answers false.
    if (m_stroking) {
        m_stroking = false;
        return true;
    }
    return false;
}

void AnnotationList::paint(const Rect*) {
    if (!m_visible || !m_window)
        return;
    Window& window = *m_window;
    if (m_expanded && m_drawing) {
        window.setFillColor(m_drawing->backgroundColour());
        window.setLineColor(0);
        window.drawRect(m_canvasRect, true);
        m_drawing->paint(window, m_drawingRect);
        window.setLineColor(0);
        if (m_drawing->flags() == 0) {
            // A line at the band's mid-height ties it to the canvas: top 40 and height 20 give y =
            // 50.
            const int32_t y =
                static_cast<int32_t>(int64_t(m_currentBandTop) + m_currentBandHeight / 2);
            window.drawLine(
                Point{m_columnRect.x, y},
                Point{static_cast<int32_t>(int64_t(m_canvasRect.x) + m_canvasRect.width - 1), y});
        }
    }
    for (uint32_t i = 0; i < m_bands.count(); ++i) {
        window.setFillColor(Drawing::colourOfStyle(m_bands.at(i).style));
        window.setLineColor(static_cast<int32_t>(i) == m_pressedBand ? 0 : 0x808080);
        window.drawRect(bandRect(i), true);
    }
}
