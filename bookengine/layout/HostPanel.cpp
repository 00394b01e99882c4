/*
 * Ties a docked panel to its window through an inner control. The constructor hangs that control
 * in the owner's window, layOut cuts the strip off the free area and records the painted and the
 * hit rectangle, and the hit and overlap tests then read those two.
 */
#include "bookengine/layout/HostPanel.h"

#include "bookengine/layout/LayoutHost.h"
#include "bookengine/layout/Window.h"

#include <algorithm>

HostPanel::HostPanel(LayoutHost* owner) : m_owner(owner), m_control(*this) {
    m_window = owner ? owner->panelWindow() : nullptr;
    if (m_window)
        m_control.setParent(m_window);
}

HostPanel::~HostPanel() {
    // Out of the tree while the control's operations still reach the panel.
    m_control.detachFromParent();
}

void HostPanel::release() {
    if (--m_refCount == 0)
        destroyWhenIdle(this);
}

void HostPanel::fillBackground(const Rect& area) {
    if (!m_window)
        return;
    PanelSettings settings;
    if (m_owner)
        m_owner->panelSettings(settings);
    m_window->setLineColor(settings.backgroundColour);
    m_window->setFillColor(settings.backgroundColour);
    m_window->drawRect(area, true);
}

bool HostPanel::hitTestPoint(const Point& point) const {
    return m_shown && m_hitRect.containsPoint(point);
}

Rect HostPanel::layOut(const Rect& available) {
    if (!m_shown)
        return available;
    // A negative thickness or hit margin counts as 0, so the hit strip is at least as wide as the
    // painted one.
    const int32_t t = std::max(thickness(m_side), 0);
    Rect::edgeStrip(t, m_rect, m_side, available);
    Rect::edgeStrip(t + std::max(hitMargin(m_side), 0), m_hitRect, m_side, available);
    const bool across = m_side == kTop || m_side == kBottom;
    const int32_t extent = across ? available.height : available.width;
    Rect rest;
    // The remainder is the strip on the opposite side, since 3 - side swaps top with bottom and
    // left with right: 800 high with a bottom panel of 20 leaves a top strip of 780.
    Rect::edgeStrip(std::max(extent - t, 0), rest, 3 - m_side, available);
    return rest;
}

bool HostPanel::PanelControl::intersects(const Rect& area) {
    Rect overlap;
    return m_panel.m_shown && !area.isEmpty() && !m_panel.m_rect.isEmpty() &&
           Rect::intersect(area, m_panel.m_rect, overlap);
}
