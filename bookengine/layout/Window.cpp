/*
 * Surrounds the platform's drawing primitives with a stack of saved clips, background erasing and
 * the route by which changed areas reach the frame. Keys, pointer events and frame commands each
 * open a DispatchScope, and a closing window then refuses the keys and pointer events. Painting
 * runs between beginPaint and endPaint, which have to stay paired. Zigzags and text lines are
 * broken down into drawLine and drawText calls.
 */
#include "bookengine/layout/Window.h"

#include "bookengine/layout/OffscreenBitmap.h"
#include "bookengine/layout/WindowFrame.h"

#include <algorithm>

Window::Window(FontList* platform) : m_platform(platform), m_clipStack(4, sizeof(ClipEntry)) {}

Window::~Window() {
    detachFromParent();
    m_clipStack.freeBlocks();
}

bool Window::handleKey(const KeyEvent& event) {
    DispatchScope scope;
    if (closing()) // a window waiting to be destroyed takes no events
        return false;
    if (m_frame && m_frame->handleKey(event))
        return true;
    return ContainerControl::handleKey(event);
}

void Window::paint(const Rect* area) {
    DispatchScope scope;
    beginPaint(0);
    ContainerControl::paint(area);
    endPaint();
}

void Window::transform(Transform2D& out, bool toParent) {
    if (!m_frame || !m_frame->enabled() || toParent) {
        out = Transform2D::identity();
        return;
    }
    out = m_frame->deviceTransform();
}

void Window::setUpdateArea(const Rect* area) {
    // While a holder bitmap is attached the change is noted on that bitmap alone and the frame
    // hears nothing.
    if (m_offscreen) {
        m_offscreen->noteChanged(area);
        return;
    }
    addUpdateArea(area);
}

void Window::addUpdateArea(const Rect* area) {
    if (m_frame)
        m_frame->addUpdate(area);
}

bool Window::pushClip() {
    const ClipEntry entry{m_clipBounds, m_clipRect};
    return m_clipStack.append(&entry) >= 0;
}

void Window::popClip() {
    // A call without a matching push leaves the clip as it is; count() - 1 would wrap around on an
    // empty stack.
    if (m_clipStack.count() == 0)
        return;
    ClipEntry entry;
    m_clipStack.read(m_clipStack.count() - 1, &entry, 1);
    m_clipStack.removeRange(m_clipStack.count() - 1, 1);
    setClipRect(entry.clip);
    setClipBounds(entry.bounds);
}

void Window::eraseRect(const Rect& area) {
    if (m_backgroundBitmap) {
        // The source point equals the target's corner, so areas erased separately still join into
        // one continuous background.
        drawBitmap(m_backgroundBitmap, Point{area.x, area.y}, area);
        return;
    }
    const uint32_t saved = m_fillColor;
    setFillColor(m_backgroundColor);
    drawRect(area, true);
    setFillColor(saved);
}

// The pointer entry points: each is a dispatch, and a window waiting to be
// destroyed takes no events.
bool Window::pointerDownAt(const Point& point) {
    DispatchScope scope;
    const Point copy = point;
    return !closing() && pointerDown(copy);
}

bool Window::pointerUpAt(const Point& point) {
    DispatchScope scope;
    const Point copy = point;
    return !closing() && pointerUp(copy);
}

bool Window::pointerMoveAt(int32_t buttons, const Point& point) {
    DispatchScope scope;
    const Point copy = point;
    return !closing() && pointerMove(buttons, copy);
}

void Window::setPlainFont(int32_t face, int32_t size) {
    setFontSpec(FontSpec{static_cast<int8_t>(size), 0x30, static_cast<uint8_t>(face)});
}

// Walks the long side in diagonal segments that turn at the edges. For a horizontal rectangle of
// 10 by 5, across is 4 and along is 9, so the steps are 4, 4 and 1, the last one cut at the end.
void Window::drawZigzag(const Rect& rect, bool vertical, bool startUp, bool alignPhase) {
    const int32_t across = (vertical ? rect.width : rect.height) - 1;
    const int32_t along = (vertical ? rect.height : rect.width) - 1;
    if (along < 1)
        return;
    // With across 0 the phase below would divide by zero and the loop would never advance, so a
    // straight line is drawn instead.
    if (across < 1) {
        drawLine(Point{rect.x, rect.y}, Point{rect.x + rect.width - 1, rect.y + rect.height - 1});
        return;
    }
    int32_t phase = 0;
    bool up = startUp;
    if (alignPhase) {
        // Ties the pattern to the surface's origin so that adjoining pieces continue each other.
        // With across 4 and x 6 the phase 6 becomes 2 with the direction flipped, and the first
        // segment is 2 long. A negative x leaves a negative remainder: -2 is raised to 6.
        phase = (vertical ? rect.y : rect.x) % (2 * across);
        if (phase < 0)
            phase += 2 * across;
        if (phase >= across) {
            phase -= across;
            up = !up;
        }
    }
    // Positions along the long side and across it, from the edge the first
    // segment leaves.
    int32_t done = 0;
    int32_t offset = phase;
    while (done < along) {
        const int32_t step = std::min(across - offset, along - done);
        const int32_t fromAcross = up ? across - offset : offset;
        const int32_t toAcross = up ? fromAcross - step : fromAcross + step;
        Point a, b;
        if (vertical) {
            a = Point{rect.x + fromAcross, rect.y + done};
            b = Point{rect.x + toAcross, rect.y + done + step};
        } else {
            a = Point{rect.x + done, rect.y + fromAcross};
            b = Point{rect.x + done + step, rect.y + toAcross};
        }
        drawLine(a, b);
        done += step;
        offset = 0;
        up = !up;
    }
}

void Window::drawTextLines(const char16_t* text, uint32_t count, const Point& point) {
    Point at = point;
    uint32_t start = 0;
    const int32_t lineHeight = ascent() + descent();
    // Runs one past the text so that a last line without a line end is drawn too. Empty lines draw
    // nothing but still move down. For a, CR, LF, b the first line is index 0 and the second
    // starts at index 3.
    for (uint32_t i = 0; i <= count; ++i) {
        if (i < count && text[i] != u'\r' && text[i] != u'\n')
            continue;
        if (i > start)
            drawText(text + start, i - start, at, 0);
        at.y += lineHeight;
        if (i + 1 < count && (text[i + 1] == u'\r' || text[i + 1] == u'\n'))
            ++i; // CR LF, LF CR, CR CR and LF LF end one line
        start = i + 1;
    }
}

int32_t Window::clearClipRect() {
    m_clipRect.width = 0;
    m_clipRect.height = 0;
    return 0;
}

void Window::drawLineThrough(const Point& from, const Point& to) {
    if (m_frame && m_frame->hasPageBitmap()) {
        // Drawn straight on the screen first and then into the buffered target, so the line shows
        // at once and survives the next copy of the page.
        m_frame->restoreTarget(true);
        drawLine(from, to);
        m_frame->restoreTarget(false);
    }
    drawLine(from, to);
}

bool Window::frameCommand(int32_t command) {
    DispatchScope scope;
    return m_frame ? m_frame->handleCommand(command) : false;
}

void Window::resizeFrame(int32_t width, int32_t height) {
    if (m_frame)
        m_frame->resize(width, height);
}

int32_t Window::blitRotated(OffscreenBitmap* bitmap, const Rect& target, const Point& source,
                            int32_t orientation) {
    if (orientation == 0 || orientation == 255)
        return drawBitmap(bitmap, source, target);
    return orientation;
}

void Window::refreshFrame() {
    if (m_frame)
        m_frame->refreshMode();
}

void Window::presentFrame() {
    if (m_frame)
        m_frame->present();
}

int32_t Window::fontSizeStep(int8_t base, int8_t step) {
    // Steps 3 and 4 each bring an extra 2: base 10 gives 14 for step 2, 18 for step 3 and 22 for
    // step 4.
    int32_t size = base + 2 * step;
    if (step >= 3)
        size += 2;
    if (step >= 4)
        size += 2;
    return size;
}

void Window::fillRegion(const Rect* rects, uint32_t count, const Rect& bounds) {
    // Saves the caller's clip around the narrowing to bounds. Rectangles that overlap within one
    // call cancel out where they meet.
    pushClip();
    clipToRect(bounds);
    for (uint32_t i = 0; rects && i < count; ++i)
        invertRect(rects[i]);
    popClip();
}

void drawCornerMark(Window* window, int32_t x, int32_t y, int32_t n, int32_t h) {
    window->setLineColor(0x4E4545);
    // Fills row by row from the bottom, each row one pixel wider to the left: with n and h 3 at
    // the origin, rows 2, 1 and 0 start at x 2, 1 and 0 and run to 3.
    for (int32_t i = 0; i < n; ++i)
        window->drawLine(Point{x + n - 1 - i, y + h - 1 - i}, Point{x + n, y + h - 1 - i});
    window->setLineColor(0x4E4545);
    window->drawLine(Point{x, y + h}, Point{x, y});
    window->drawLine(Point{x, y + h}, Point{x + n, y + h});
    window->drawLine(Point{x, y}, Point{x + n, y + h});
}
