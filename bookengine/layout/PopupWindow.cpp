/*
 * Runs a transient window on top of its owner. placeNear maps an anchor's rectangle into the owner
 * and stores place, orientation and extent; setShown then activates the popup and has the owner
 * paint that rectangle, so the placing belongs before the showing. A release that no child takes,
 * or a broadcast of 0, ends in setShown(false), which may queue the object's deletion.
 */
#include "bookengine/layout/PopupWindow.h"

#include <utility>

PopupWindow::PopupWindow(Window* owner) : GdiWindow(owner ? owner->platform() : nullptr) {
    m_owner.set(owner);
    if (owner && parent() != owner)
        setParent(owner);
}

PopupWindow::~PopupWindow() {
    // Turned off first, so that a hide reached during the teardown cannot queue this object for a
    // second deletion.
    m_deleteOnHide = false;
    if (m_shown) {
        if (m_interactive)
            deactivate(0);
        m_shown = false;
    }
    detachFromParent();
}

bool PopupWindow::setShown(bool show) {
    if (show == m_shown)
        return true;
    DispatchScope scope;
    if (show) {
        m_shown = true;
        if (m_interactive)
            activate(false);
        if (owner())
            owner()->paint(&m_placeRect);
        return true;
    }
    if (m_interactive)
        deactivate(0);
    m_shown = false;
    if (m_deleteOnHide)
        destroyWhenIdle(this);
    return true;
}

bool PopupWindow::pointerUp(const Point& point) {
    DispatchScope scope;
    const bool taken = ContainerControl::pointerUp(point);
    // A child that closed the popup has hidden it already.
    if (closing())
        return taken;
    activate(false);
    if (taken)
        return taken;
    return setShown(false);
}

void PopupWindow::broadcast17(int32_t value) {
    DispatchScope scope;
    ContainerControl::broadcast17(value);
    if (value == 0)
        setShown(false);
}

void PopupWindow::transform(Transform2D& out, bool toParent) {
    if (!toParent) {
        Window::transform(out, false);
        return;
    }
    Transform2D device;
    if (Window* up = owner())
        up->transform(device, false);
    Transform2D inverse;
    Transform2D::invert(inverse, device);
    Rect mapped;
    Rect::transform(mapped, inverse, m_placeRect);
    // The y offset changes sign: a rectangle mapped to (30, -40) gives the translation (30, 40).
    out = Transform2D{1, 0, mapped.x, 0, 1, -mapped.y};
}

bool PopupWindow::intersects(const Rect& area) {
    return m_shown && m_placeRect.overlaps(Point{area.x, area.y}, Size{area.width, area.height});
}

bool PopupWindow::getBounds(Rect& out) {
    out = m_placeRect;
    return m_shown;
}

void PopupWindow::placeNear(const Rect& anchorRect, Control* anchor) {
    Transform2D t;
    if (anchor && owner())
        anchor->transformToAncestor(owner(), t, false);
    Rect::transform(m_placeRect, t, anchorRect);
    if (t.m00 == 1)
        m_placementKind = 0;
    else if (t.m00 == -1)
        m_placementKind = 3;
    else
        m_placementKind = t.m01 == 1 ? 2 : 1;
    m_extent = Rect{0, 0, m_placeRect.width, m_placeRect.height};
    // On a quarter turn width and height trade places: a place of 200 by 50 gives an extent of 50
    // by 200.
    if (m_placementKind == 1 || m_placementKind == 2)
        std::swap(m_extent.width, m_extent.height);
}
