/*
 * Buffers a window's page in a bitmap and copies the changed parts to the screen, turned or
 * shifted for scrolling. Two rectangles carry the work: m_pendingRect still has to be painted,
 * m_updateRect is painted but not yet copied, and present paints the first before it copies the
 * second. A second, work bitmap can take a page drawn ahead, known by its layout key and page
 * start, and flushWork brings it over. Size changes run through setSize, which renews bitmaps and
 * transforms. Before attach, present, setSize and the making of bitmaps do nothing.
 */
#include "bookengine/layout/WindowFrame.h"

#include "bookengine/base/DispatchScope.h"
#include "bookengine/layout/Control.h"
#include "bookengine/layout/KeyCode.h"
#include "bookengine/layout/LayoutHost.h"
#include "bookengine/layout/PageStep.h"
#include "bookengine/layout/ReaderCommand.h"
#include "bookengine/layout/Window.h"

#include <algorithm>

namespace {

bool isQuarterTurn(int32_t orientation) {
    return orientation == 1 || orientation == 2;
}

// The next orientation of ReaderCommand::kNextOrientation: 0, 2, 3, 1, 0
// (255 stays).
int32_t nextOrientation(int32_t orientation) {
    switch (orientation) {
    case 0:
        return 2;
    case 2:
        return 3;
    case 3:
        return 1;
    case 1:
        return 0;
    default:
        return orientation;
    }
}

} // namespace

WindowFrame::WindowFrame() = default;

WindowFrame::~WindowFrame() {
    m_pageBitmap.releaseDC();
    m_workBitmap.releaseDC();
}

bool WindowFrame::attach(Window* w, LayoutHost* h, int32_t pageWidth, int32_t pageHeight) {
    if (m_attached)
        return false;
    m_window = w;
    m_host = h;
    m_width = pageWidth;
    m_height = pageHeight;
    // Both flags have to be set before prepareBitmaps, which does nothing for a detached or
    // disabled frame.
    m_attached = true;
    m_enabled = true;
    m_alwaysBuffered = true;
    prepareBitmaps();
    if (m_window)
        m_window->setFrame(this);
    computeTransforms();
    return false;
}

void WindowFrame::detach() {
    // The window is turned back to the screen before the bitmaps are released, so it is not left
    // drawing into a released one.
    if (m_window)
        m_window->detachOffscreen();
    m_pageBitmap.releaseDC();
    m_workBitmap.releaseDC();
    m_window = nullptr;
    m_host = nullptr;
    m_attached = false;
    m_enabled = false;
}

// Depends on the orientation and the page size, so it has to run again when either changes;
// setSize does that even when the size stays the same.
void WindowFrame::computeTransforms() {
    Transform2D quarter, shift;
    switch (m_orientation) {
    case 1:
        quarter = Transform2D{0, 1, 0, -1, 0, 0};
        shift = Transform2D{1, 0, 0, 0, 1, m_width - 1};
        break;
    case 2:
        quarter = Transform2D{0, -1, 0, 1, 0, 0};
        shift = Transform2D{1, 0, 1 - m_height, 0, 1, 0};
        break;
    case 3:
        quarter = Transform2D{-1, 0, 0, 0, -1, 0};
        shift = Transform2D{1, 0, 1 - m_width, 0, 1, m_height - 1};
        break;
    default:
        break;
    }
    Transform2D::multiply(quarter, m_rotation, shift);
    Transform2D::invert(m_deviceTransform, m_rotation);
}

// Answers true only when a page bitmap is called for and there is none, because bitmap mode 0
// forbids it or making it failed.
bool WindowFrame::prepareBitmaps() {
    if (!m_enabled || !m_attached)
        return false;
    if ((m_orientation != 0 || m_scrolling || m_alwaysBuffered) && !m_pageBitmap.hasSurface()) {
        if (m_bitmapMode == 0)
            return true;
        if (m_bitmapMode == 1) {
            // Mode 1 gives up the work bitmap before the page bitmap is made; the key -1 keeps
            // flushWorkPage from matching the lost page.
            m_workBitmap.releaseDC();
            m_workKey[0] = -1;
        }
        if (m_window)
            m_window->makeBitmapSurface(&m_pageBitmap, Size{m_width, m_height});
        // The new bitmap holds no page yet. Until addUpdate reports some drawing, present copies
        // nothing from it unless an area is pending to be painted first.
        m_firstPresent = true;
        if (!m_pageBitmap.hasSurface()) {
            m_pageBitmap.releaseDC();
            return true;
        }
    }
    if (m_alwaysBuffered)
        return false;
    if (m_pageBitmap.hasSurface() && !m_scrolling && m_orientation == 0)
        m_pageBitmap.releaseDC();
    return false;
}

void WindowFrame::restoreTarget(bool toScreen) {
    if (!m_window)
        return;
    if (!m_attached || !m_enabled || toScreen) {
        m_window->detachOffscreen();
    } else if (m_drawToWork && m_workBitmap.hasSurface()) {
        // Drawing ahead takes precedence over the page bitmap, so the page being shown stays
        // untouched.
        m_window->attachOffscreen(&m_workBitmap);
    } else if (m_pageBitmap.hasSurface()) {
        m_window->attachOffscreen(&m_pageBitmap);
    } else {
        m_window->detachOffscreen();
    }
}

bool WindowFrame::setSize(int32_t w, int32_t h) {
    if (!m_attached)
        return false;
    // Read before the bitmaps are dropped: with an unchanged size the answer is true only if the
    // page bitmap appeared or vanished, which callers take as a reason to repaint.
    const bool pageWasValid = m_pageBitmap.hasSurface();
    const bool changed = w != m_width || h != m_height;
    m_width = w;
    m_height = h;
    if (m_enabled && changed) {
        m_drawToWork = false;
        m_workValid = false;
        m_workKey[0] = -1;
        m_pageBitmap.releaseDC();
        m_workBitmap.releaseDC();
    }
    if (m_enabled)
        prepareBitmaps();
    computeTransforms();
    if (changed) {
        if (m_host) {
            Rect area{0, 0, m_width, m_height};
            if (!m_enabled && isQuarterTurn(m_orientation))
                std::swap(area.width, area.height);
            m_host->setViewRect(area, false);
        }
        return true;
    }
    return pageWasValid != m_pageBitmap.hasSurface();
}

void WindowFrame::resize(int32_t w, int32_t h) {
    // The frame keeps the size of the unturned page, so a window of 800 by 600 at a quarter turn
    // is stored as 600 by 800.
    if (isQuarterTurn(m_orientation))
        std::swap(w, h);
    if (!setSize(w, h))
        return;
    invalidateWholePage();
}

bool WindowFrame::applyOrientation(bool changed) {
    // The caller has already set m_orientation. Passing the unchanged size still prepares the
    // bitmaps and recomputes the transforms; the result tells whether the page bitmap came or
    // went, not whether the orientation changed.
    bool sizeChanged = setSize(m_width, m_height);
    if (changed && m_window)
        m_window->broadcast16(m_orientation);
    // With bitmap mode 0 the upright display draws on the screen; only a
    // rotation or the scrolling mode cannot do without the page bitmap.
    const bool needed =
        m_orientation != 0 || m_scrolling || (m_alwaysBuffered && m_bitmapMode != 0 && m_enabled);
    if (needed && m_enabled && !m_pageBitmap.hasSurface()) {
        // Without a page bitmap neither turning nor scrolling can work, so the frame falls back to
        // the upright page at rest and sets itself up once more.
        m_scrolling = false;
        m_scrollOffset = 0;
        m_orientation = 0;
        sizeChanged = setSize(m_width, m_height) || sizeChanged;
        if (m_host)
            m_host->showMessageById(-1, kBitmapFailedMessage, 2);
    }
    if (sizeChanged)
        invalidateWholePage();
    return sizeChanged;
}

void WindowFrame::refreshMode() {
    bool rotationAllowed = true, unused = true, wish = true;
    if (m_host)
        m_host->queryDisplay(rotationAllowed, unused, wish);
    // Only the applied orientation drops to 0 when rotation is not allowed; the requested one is
    // kept for a later refresh.
    const int32_t target = rotationAllowed ? m_requestedOrientation : 0;
    const bool wasEnabled = m_enabled;
    if (wish != (m_pageBitmap.hasSurface() && m_enabled))
        m_enabled = wish;
    if (m_enabled) {
        if (target != m_orientation || m_alwaysBuffered) {
            const bool changed = target != m_orientation;
            m_orientation = target;
            if (m_attached && m_host)
                m_host->setViewRect(Rect{0, 0, m_width, m_height}, false);
            applyOrientation(changed);
        }
        return;
    }
    if (!wasEnabled)
        return;
    if (m_window)
        m_window->detachOffscreen();
    if (m_host) {
        Rect area{0, 0, m_width, m_height};
        if (isQuarterTurn(m_orientation))
            std::swap(area.width, area.height);
        m_host->setViewRect(area, false);
    }
    // Has to come before 255 is stored: the remembered orientation is what the next enabling
    // refresh applies again. The swap above needs the old value as well.
    m_requestedOrientation = m_orientation;
    m_orientation = 255;
    m_pageBitmap.releaseDC();
    m_drawToWork = false;
    m_workValid = false;
    m_workKey[0] = -1;
    m_workBitmap.releaseDC();
}

bool WindowFrame::handleCommand(int32_t code) {
    // Relies on the orientation commands being numbered without a gap between these two.
    const bool orientationCode =
        code >= ReaderCommand::kNextOrientation && code <= ReaderCommand::kTurnOne;
    int32_t requested = m_requestedOrientation;
    switch (code) {
    case ReaderCommand::kNextOrientation:
        requested = nextOrientation(m_requestedOrientation);
        break;
    case ReaderCommand::kUpright:
        requested = 0;
        break;
    case ReaderCommand::kHalfTurn:
        requested = 3;
        break;
    case ReaderCommand::kTurnTwo:
        requested = 2;
        break;
    case ReaderCommand::kTurnOne:
        requested = 1;
        break;
    default:
        break;
    }
    if (!m_enabled) {
        if (!orientationCode)
            return false;
        // A disabled frame only records and saves the choice; refreshMode picks it up once the
        // frame is enabled.
        m_requestedOrientation = requested;
        if (m_host)
            m_host->saveOrientation(m_requestedOrientation);
        return m_requestedOrientation != 0;
    }
    if (!m_attached)
        return false;
    const Rect whole{0, 0, m_width, m_height};
    auto showWholePage = [this, &whole]() {
        if (m_drawToWork)
            return;
        m_updateRect = whole;
        m_listeners.dispatch(&whole);
    };
    if (code == ReaderCommand::kToggleScrolling)
        code = m_scrolling ? ReaderCommand::kEndScrollingHere : ReaderCommand::kStartScrolling;
    switch (code) {
    case ReaderCommand::kStartScrolling: {
        Rect page;
        if (!m_host || !m_host->sessionPageRect(page))
            page = whole;
        m_pageRect = page;
        // Starts with the whole page shifted out of view, so present copies nothing until the
        // offset falls below the page height.
        m_scrollOffset = page.height;
        m_scrolling = true;
        m_modeChanged = true;
        m_modeSeen = false;
        m_scrollMark = 0;
        return prepareBitmaps();
    }
    case ReaderCommand::kEndScrolling:
        if (!m_scrolling)
            return false;
        endScrolling();
        showWholePage();
        return prepareBitmaps();
    case ReaderCommand::kEndScrollingHere:
        if (!m_scrolling)
            return false;
        // Has to run before endScrolling, which clears the offset. With a page height of 600 and
        // an offset of 200 the session is scrolled by 400.
        if (m_scrollOffset > 1 && m_host)
            m_host->scrollSession(m_pageRect.height - m_scrollOffset, PageStep::kScreenBack);
        endScrolling();
        showWholePage();
        // present needs both rectangles: the update set by showWholePage gets it past its early
        // return, and the pending one makes it paint the page anew.
        if (!m_drawToWork)
            m_pendingRect = whole;
        present();
        return prepareBitmaps();
    default:
        break;
    }
    if (!orientationCode)
        return false;
    m_requestedOrientation = requested;
    const bool wasTurned = m_orientation != 0;
    m_orientation = 0;
    const bool changed = applyOrientation(wasTurned);
    if (m_host)
        m_host->saveOrientation(m_orientation);
    if (m_enabled && m_scrolling)
        endScrolling();
    showWholePage();
    if (!changed)
        present();
    return true;
}

// Only resets the state; the callers have to redraw the page themselves.
void WindowFrame::endScrolling() {
    m_scrolling = false;
    m_modeChanged = true;
    m_modeSeen = false;
    m_scrollOffset = 0;
    m_scrollMark = -1;
}

bool WindowFrame::handleKey(const KeyEvent& event) {
    if (!m_scrolling || !m_enabled)
        return false;
    const uint32_t key = event.keyCode(KeyEvent::kFrameColumn);
    if (key == KeyCode::kFaster) {
        // Speeding up first shortens the interval down to 1 and then enlarges the step, up to half
        // the page height. An interval of 25 goes to 13, 7, 4, 2 and 1; after that a step of 8
        // goes to 10, 12 and 15. The inner max keeps small values moving where the division gives
        // 0.
        if (m_scrollInterval < 2)
            m_scrollStep =
                std::min(m_scrollStep + std::max(m_scrollStep / 4, 1), std::max(m_height / 2, 1));
        else
            m_scrollInterval = std::max(m_scrollInterval - std::max(m_scrollInterval / 2, 1), 1);
    } else if (key == KeyCode::kSlower) {
        // The reverse order: the step shrinks to 1 first, then the interval grows up to 1000, from
        // 1 to 2, 3, 4 and 6.
        if (m_scrollStep < 2)
            m_scrollInterval = std::min(m_scrollInterval + std::max(m_scrollInterval / 2, 1), 1000);
        else
            m_scrollStep = std::max(m_scrollStep - std::max(m_scrollStep / 4, 1), 1);
    } else if (m_attached) {
        // Any other key ends the scrolling and is used up by that, so the controls do not see it.
        handleCommand(ReaderCommand::kEndScrollingHere);
    }
    return true;
}

void WindowFrame::flushWork(const Rect* area) {
    if (!m_enabled || !m_window)
        return;
    const Rect whole{0, 0, m_width, m_height};
    const Rect a = area ? *area : whole;
    if (m_workBitmap.hasSurface()) {
        // Without a page bitmap the work goes directly to the window's current target.
        if (m_pageBitmap.hasSurface())
            m_window->copyBitmapArea(&m_workBitmap, &m_pageBitmap, Point{a.x, a.y}, a);
        else
            m_window->drawBitmap(&m_workBitmap, Point{a.x, a.y}, a);
    }
    if (m_drawToWork)
        return;
    // These pixels are already painted, so they count as an update to copy and not as pending.
    if (area)
        m_updateRect.unite(*area);
    else
        m_updateRect = whole;
    m_listeners.dispatch(&a);
}

void WindowFrame::present() {
    if (!m_attached || !m_window || !m_pageBitmap.hasSurface() || !m_enabled)
        return;
    if (m_firstPresent && m_pendingRect.isEmpty())
        return;
    if (m_updateRect.isEmpty() && !(m_fullRedraw && m_scrollOffset == 0))
        return;
    if (!m_pendingRect.isEmpty()) {
        // Taken before it is painted, so a nested present finds nothing.
        const Rect pending = m_pendingRect;
        m_pendingRect = Rect{};
        // While scrolling, areas reported by this painting are left out of the copy, which keeps
        // to the strip asked for. Otherwise they join m_updateRect and are copied below.
        const Rect savedUpdate = m_updateRect;
        if (m_scrolling)
            m_updateRect = Rect{};
        m_window->paint(&pending);
        if (m_scrolling)
            m_updateRect = savedUpdate;
    }
    Rect target;
    if (!Rect::intersect(m_updateRect, Rect{0, 0, m_width, m_height}, target))
        target = Rect{};
    if (m_scrollOffset != 0) {
        // Cuts the update to the part still visible after the shift. With a page of height 600 at
        // y 0 and an offset of 200, a full update moves to 200-800, is cut to 200-600 and moves
        // back to 0-400; the copy then reads the bitmap from row 200.
        Rect shown;
        if (!Rect::intersect(target, m_pageRect, shown))
            shown = Rect{};
        shown.y += m_scrollOffset;
        Rect cut;
        if (!Rect::intersect(shown, m_pageRect, cut))
            cut = Rect{};
        cut.y -= m_scrollOffset;
        // Part of the update was cut away, so the whole page is owed a copy once the offset is
        // back at 0.
        if (cut.width != m_updateRect.width || cut.height != m_updateRect.height)
            m_fullRedraw = true;
        if (cut.isEmpty()) {
            m_updateRect = Rect{};
            return;
        }
        target = cut;
    } else if (m_fullRedraw) {
        target = Rect{0, 0, m_width, m_height};
        m_fullRedraw = false;
    }
    if (target.isEmpty()) {
        m_updateRect = Rect{};
        return;
    }
    restoreTarget(true);
    // Cleared while copying, so the window's own painting levels leave the
    // screen as the target and do not present again.
    m_enabled = false;
    m_window->beginPaint(0);
    m_window->blitRotated(&m_pageBitmap, target, Point{target.x, target.y + m_scrollOffset},
                          m_orientation);
    m_window->endPaint();
    // Set again before restoreTarget, which would otherwise leave the screen as the drawing
    // target.
    m_enabled = true;
    restoreTarget(false);
    m_updateRect = Rect{};
}

void WindowFrame::invalidateWholePage() {
    const Rect whole{0, 0, m_width, m_height};
    if (!m_drawToWork)
        m_pendingRect = whole;
    m_listeners.dispatch(&whole);
}

// Marks an area to be painted by the next present, null meaning the whole page. Listeners are told
// even while drawing goes to the work bitmap, when nothing is recorded; the answer is what the
// dispatch returns.
int WindowFrame::invalidate(const Rect* area) {
    const Rect whole{0, 0, m_width, m_height};
    if (!m_drawToWork) {
        if (area)
            m_pendingRect.unite(*area);
        else
            m_pendingRect = whole;
    }
    return m_listeners.dispatch(area ? area : &whole);
}

void WindowFrame::addUpdate(const Rect* area) {
    if (m_drawToWork)
        return;
    if (area)
        m_updateRect.unite(*area);
    else
        m_updateRect = Rect{0, 0, m_width, m_height};
    // A copy, because a listener may call present, which empties m_updateRect while the others are
    // still being told.
    const Rect told = area ? *area : m_updateRect;
    // A listener that closes the frame's window defers the frame's end to
    // this scope, so the frame is still here to look at afterwards.
    DispatchScope scope;
    m_listeners.dispatch(&told);
    if (m_window && m_window->frame() == this)
        m_firstPresent = false;
}

void WindowFrame::discardUpdate() {
    // Areas pending to be painted stay; only the copy to the screen is dropped.
    m_updateRect = Rect{};
}

bool WindowFrame::addListener(Handler* listener) {
    return m_listeners.add(listener);
}

bool WindowFrame::removeListener(Handler* listener) {
    return m_listeners.remove(listener);
}

bool WindowFrame::flushWorkPage(int32_t layoutKey, int32_t pageStart, const Rect* area) {
    if (!m_workValid || m_workKey[0] != layoutKey || m_workKey[1] != pageStart)
        return false;
    flushWork(area);
    return true;
}

void WindowFrame::forgetWorkPage() {
    // Clearing the page start alone is enough for flushWorkPage to refuse the page; the bitmap
    // itself is kept.
    m_workKey[1] = -1;
}

void WindowFrame::forgetWorkPage(int32_t layoutKey, int32_t pageStart) {
    // Leaves the work bitmap alone when it has since been given to another page.
    if (m_workKey[0] == layoutKey && m_workKey[1] == pageStart)
        forgetWorkPage();
}

void WindowFrame::setScrollSpeed(int32_t step, int32_t interval) {
    // Taken as given: the limits in handleKey apply only to changes made by key.
    m_scrollStep = step;
    m_scrollInterval = interval;
}

void WindowFrame::setScrollOffset(int32_t offset) {
    // Shows nothing by itself; the next present reads the offset, and it needs an update area to
    // copy anything.
    m_scrollOffset = offset;
}

int invalidateWindowRect(const Rect* area, Window* window) {
    // Without a window or a frame nothing is recorded and the answer is 0.
    WindowFrame* frame = window ? window->frame() : nullptr;
    return frame ? frame->invalidate(area) : 0;
}
