#include "bookengine/layout/WindowFrame.h"

#include "bookengine/layout/Window.h"

WindowFrame::WindowFrame() = default;

WindowFrame::~WindowFrame() {
    pageBitmap.releaseDC();
    workBitmap.releaseDC();
}

bool WindowFrame::attach(Window* w, void* h, int32_t pageWidth, int32_t pageHeight) {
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
        window->paint(pending);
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
    WindowFrame* frame = window ? window->frame : nullptr;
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
