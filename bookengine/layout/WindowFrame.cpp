#include "bookengine/layout/WindowFrame.h"

#include "bookengine/layout/Control.h"
#include "bookengine/layout/LayoutHost.h"
#include "bookengine/layout/Window.h"

#include <algorithm>

namespace {

bool isQuarterTurn(int32_t orientation) {
    return orientation == 1 || orientation == 2;
}

// The next orientation of command 74: 0, 2, 3, 1, 0 (255 stays).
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
    pageBitmap.releaseDC();
    workBitmap.releaseDC();
}

bool WindowFrame::attach(Window* w, LayoutHost* h, int32_t pageWidth, int32_t pageHeight) {
    if (attached)
        return false;
    window = w;
    host = h;
    width = pageWidth;
    height = pageHeight;
    attached = true;
    enabled = true;
    alwaysBuffered = true;
    prepareBitmaps();
    if (window)
        window->setFrame(this);
    computeTransforms();
    return false;
}

void WindowFrame::detach() {
    if (window)
        window->detachFrameTarget();
    pageBitmap.releaseDC();
    workBitmap.releaseDC();
    window = nullptr;
    host = nullptr;
    attached = false;
    enabled = false;
}

void WindowFrame::computeTransforms() {
    Transform2D quarter, shift;
    switch (orientation) {
    case 1:
        quarter = Transform2D{0, 1, 0, -1, 0, 0};
        shift = Transform2D{1, 0, 0, 0, 1, width - 1};
        break;
    case 2:
        quarter = Transform2D{0, -1, 0, 1, 0, 0};
        shift = Transform2D{1, 0, 1 - height, 0, 1, 0};
        break;
    case 3:
        quarter = Transform2D{-1, 0, 0, 0, -1, 0};
        shift = Transform2D{1, 0, 1 - width, 0, 1, height - 1};
        break;
    default:
        break;
    }
    Transform2D::multiply(quarter, rotation, shift);
    Transform2D::invert(deviceTransform, rotation);
}

bool WindowFrame::prepareBitmaps() {
    if (!enabled || !attached)
        return false;
    if ((orientation != 0 || scrolling || alwaysBuffered) && !pageBitmap.hasSurface()) {
        if (bitmapMode == 0)
            return true;
        if (bitmapMode == 1) {
            workBitmap.releaseDC();
            workKey[0] = -1;
        }
        if (window)
            window->createSurface(&pageBitmap, Size{width, height});
        firstPresent = true;
        if (!pageBitmap.hasSurface()) {
            pageBitmap.releaseDC();
            return true;
        }
    }
    if (alwaysBuffered)
        return false;
    if (pageBitmap.hasSurface() && !scrolling && orientation == 0)
        pageBitmap.releaseDC();
    return false;
}

void WindowFrame::restoreTarget(bool toScreen) {
    if (!window)
        return;
    if (!attached || !enabled || toScreen) {
        window->detachFrameTarget();
    } else if (drawToWork && workBitmap.hasSurface()) {
        window->attachFrameTarget(&workBitmap);
    } else if (pageBitmap.hasSurface()) {
        window->attachFrameTarget(&pageBitmap);
    } else {
        window->detachFrameTarget();
    }
}

bool WindowFrame::setSize(int32_t w, int32_t h) {
    if (!attached)
        return false;
    const bool pageWasValid = pageBitmap.hasSurface();
    const bool changed = w != width || h != height;
    width = w;
    height = h;
    if (enabled && changed) {
        drawToWork = false;
        workValid = false;
        workKey[0] = -1;
        pageBitmap.releaseDC();
        workBitmap.releaseDC();
    }
    if (enabled)
        prepareBitmaps();
    computeTransforms();
    if (changed) {
        if (host) {
            Rect area{0, 0, width, height};
            if (!enabled && isQuarterTurn(orientation))
                std::swap(area.width, area.height);
            host->setViewRect(area, false);
        }
        return true;
    }
    return pageWasValid != pageBitmap.hasSurface();
}

void WindowFrame::resize(int32_t w, int32_t h) {
    if (isQuarterTurn(orientation))
        std::swap(w, h);
    if (!setSize(w, h))
        return;
    const Rect whole{0, 0, width, height};
    if (!drawToWork)
        pendingRect = whole;
    listeners.dispatch(&whole);
}

bool WindowFrame::applyOrientation(bool changed) {
    bool sizeChanged = setSize(width, height);
    if (changed && window)
        window->broadcast16(orientation);
    // With bitmap mode 0 the upright display draws on the screen; only a
    // rotation or the scrolling mode cannot do without the page bitmap.
    const bool needed =
        orientation != 0 || scrolling || (alwaysBuffered && bitmapMode != 0 && enabled);
    if (needed && enabled && !pageBitmap.hasSurface()) {
        scrolling = false;
        scrollOffset = 0;
        orientation = 0;
        sizeChanged = setSize(width, height) || sizeChanged;
        if (host)
            host->showMessageById(-1, kBitmapFailedMessage, 2);
    }
    if (sizeChanged) {
        const Rect whole{0, 0, width, height};
        if (!drawToWork)
            pendingRect = whole;
        listeners.dispatch(&whole);
    }
    return sizeChanged;
}

void WindowFrame::refreshMode() {
    bool rotation = true, unused = true, wish = true;
    if (host)
        host->queryDisplay(rotation, unused, wish);
    const int32_t target = rotation ? requestedOrientation : 0;
    const bool wasEnabled = enabled;
    if (wish != (pageBitmap.hasSurface() && enabled))
        enabled = wish;
    if (enabled) {
        if (target != orientation || alwaysBuffered) {
            const bool changed = target != orientation;
            orientation = target;
            if (attached && host)
                host->setViewRect(Rect{0, 0, width, height}, false);
            applyOrientation(changed);
        }
        return;
    }
    if (!wasEnabled)
        return;
    if (window)
        window->detachFrameTarget();
    if (host) {
        Rect area{0, 0, width, height};
        if (isQuarterTurn(orientation))
            std::swap(area.width, area.height);
        host->setViewRect(area, false);
    }
    requestedOrientation = orientation;
    orientation = 255;
    pageBitmap.releaseDC();
    drawToWork = false;
    workValid = false;
    workKey[0] = -1;
    workBitmap.releaseDC();
}

bool WindowFrame::handleCommand(int32_t code) {
    const bool orientationCode = code >= 74 && code <= 78;
    int32_t requested = requestedOrientation;
    switch (code) {
    case 74:
        requested = nextOrientation(requestedOrientation);
        break;
    case 75:
        requested = 0;
        break;
    case 76:
        requested = 3;
        break;
    case 77:
        requested = 2;
        break;
    case 78:
        requested = 1;
        break;
    default:
        break;
    }
    if (!enabled) {
        if (!orientationCode)
            return false;
        requestedOrientation = requested;
        if (host)
            host->saveOrientation(requestedOrientation);
        return requestedOrientation != 0;
    }
    if (!attached)
        return false;
    const Rect whole{0, 0, width, height};
    auto endScrolling = [this]() {
        scrolling = false;
        modeChanged = true;
        modeSeen = false;
        scrollOffset = 0;
        scrollMark = -1;
    };
    auto showWholePage = [this, &whole]() {
        if (drawToWork)
            return;
        updateRect = whole;
        listeners.dispatch(&whole);
    };
    if (code == kToggleScrolling)
        code = scrolling ? kEndScrollingAndMove : kStartScrolling;
    switch (code) {
    case kStartScrolling: {
        Rect page;
        if (!host || !host->sessionPageRect(page))
            page = whole;
        pageRect = page;
        scrollOffset = page.height;
        scrolling = true;
        modeChanged = true;
        modeSeen = false;
        scrollMark = 0;
        return prepareBitmaps();
    }
    case kEndScrolling:
        if (!scrolling)
            return false;
        endScrolling();
        showWholePage();
        return prepareBitmaps();
    case kEndScrollingAndMove:
        if (!scrolling)
            return false;
        if (scrollOffset > 1 && host)
            host->scrollSession(pageRect.height - scrollOffset, -2);
        endScrolling();
        showWholePage();
        if (!drawToWork)
            pendingRect = whole;
        present();
        return prepareBitmaps();
    default:
        break;
    }
    if (!orientationCode)
        return false;
    requestedOrientation = requested;
    const bool wasTurned = orientation != 0;
    orientation = 0;
    const bool changed = applyOrientation(wasTurned);
    if (host)
        host->saveOrientation(orientation);
    if (enabled && scrolling)
        endScrolling();
    showWholePage();
    if (!changed)
        present();
    return true;
}

bool WindowFrame::handleKey(const KeyEvent& event) {
    if (!scrolling || !enabled)
        return false;
    const uint32_t key = event.keyCode(3);
    if (key == kFasterKey) {
        if (scrollInterval < 2)
            scrollStep =
                std::min(scrollStep + std::max(scrollStep / 4, 1), std::max(height / 2, 1));
        else
            scrollInterval = std::max(scrollInterval - std::max(scrollInterval / 2, 1), 1);
    } else if (key == kSlowerKey) {
        if (scrollStep < 2)
            scrollInterval = std::min(scrollInterval + std::max(scrollInterval / 2, 1), 1000);
        else
            scrollStep = std::max(scrollStep - std::max(scrollStep / 4, 1), 1);
    } else if (attached) {
        handleCommand(kEndScrollingAndMove);
    }
    return true;
}

void WindowFrame::flushWork(const Rect* area) {
    if (!enabled || !window)
        return;
    const Rect whole{0, 0, width, height};
    const Rect a = area ? *area : whole;
    if (workBitmap.hasSurface()) {
        if (pageBitmap.hasSurface())
            window->copyBitmap(&workBitmap, &pageBitmap, Point{a.x, a.y}, a);
        else
            window->blitFrom(&workBitmap, Point{a.x, a.y}, a);
    }
    if (drawToWork)
        return;
    if (area)
        updateRect.unite(*area);
    else
        updateRect = whole;
    listeners.dispatch(&a);
}

void WindowFrame::present() {
    if (!attached || !window || !pageBitmap.hasSurface() || !enabled)
        return;
    if (firstPresent && pendingRect.isEmpty())
        return;
    if (updateRect.isEmpty() && !(fullRedraw && scrollOffset == 0))
        return;
    if (!pendingRect.isEmpty()) {
        // Taken before it is painted, so a nested present finds nothing.
        const Rect pending = pendingRect;
        pendingRect = Rect{};
        const Rect savedUpdate = updateRect;
        if (scrolling)
            updateRect = Rect{};
        window->paint(&pending);
        if (scrolling)
            updateRect = savedUpdate;
    }
    Rect target;
    if (!Rect::intersect(updateRect, Rect{0, 0, width, height}, target))
        target = Rect{};
    if (scrollOffset != 0) {
        Rect shown;
        if (!Rect::intersect(target, pageRect, shown))
            shown = Rect{};
        shown.y += scrollOffset;
        Rect cut;
        if (!Rect::intersect(shown, pageRect, cut))
            cut = Rect{};
        cut.y -= scrollOffset;
        if (cut.width != updateRect.width || cut.height != updateRect.height)
            fullRedraw = true;
        if (cut.isEmpty()) {
            updateRect = Rect{};
            return;
        }
        target = cut;
    } else if (fullRedraw) {
        target = Rect{0, 0, width, height};
        fullRedraw = false;
    }
    if (target.isEmpty()) {
        updateRect = Rect{};
        return;
    }
    restoreTarget(true);
    // Cleared while copying, so the window's own painting levels leave the
    // screen as the target and do not present again.
    enabled = false;
    window->beginPaint(0);
    window->blitRotated(&pageBitmap, target, Point{target.x, target.y + scrollOffset}, orientation);
    window->endPaint();
    enabled = true;
    restoreTarget(false);
    updateRect = Rect{};
}

int invalidateWindowRect(const Rect* area, Window* window) {
    WindowFrame* frame = window ? window->frame() : nullptr;
    if (!frame)
        return 0;
    const Rect whole{0, 0, frame->width, frame->height};
    if (!frame->drawToWork) {
        if (area)
            frame->pendingRect.unite(*area);
        else
            frame->pendingRect = whole;
    }
    return frame->listeners.dispatch(area ? area : &whole);
}
