#include "bookengine/layout/Control.h"

#include "bookengine/layout/Window.h"

namespace {

enum PointerKind { kDown, kMove, kUp };

} // namespace

// ---- ControlLink ----

void ControlLink::set(Control* control) {
    m_target = control;
    m_ref.reset(control ? &control->weakRefs() : nullptr);
}

// ---- Control ----

Control::~Control() {
    unregisterKeyHandler();
    detachFromParent();
    // A focus holder that was never told (setFocused stopped half-way)
    // forgets this control.
    if (m_focusHolder && m_focusHolder->m_focused == this)
        m_focusHolder->m_focused = nullptr;
    m_weakRefs.clear();
}

void Control::activate(bool takeFocus) {
    if (m_active)
        return;
    m_active = true;
    if (m_parent)
        m_parent->childActivated(this, takeFocus);
    else
        onActivationChanged(true);
}

bool Control::deactivate(int32_t value) {
    if (!m_active)
        return false;
    WeakRef self(&m_weakRefs);
    if (m_parent)
        m_parent->childDeactivated(this, value);
    else
        onActivationChanged(false);
    if (self.alive())
        m_active = false;
    return true;
}

void Control::forwardToParent22(int32_t value) {
    if (m_parent)
        m_parent->forwardToParent22(value);
}

Window* Control::beginPaint(int32_t flag) {
    return m_parent ? m_parent->beginPaint(flag) : nullptr;
}

bool Control::endPaint() {
    return m_parent ? m_parent->endPaint() : false;
}

void Control::transform(Transform2D& out, bool) {
    out = Transform2D::identity();
}

void Control::requestFocus() {
    if (m_hasFocus)
        return;
    if (ContainerControl* scope = focusScope())
        scope->focusChild(this);
}

void Control::dropFocus() {
    if (m_hasFocus && m_focusHolder)
        m_focusHolder->unfocusChild(this);
}

bool Control::setParent(ContainerControl* container) {
    if (container && container == m_parent)
        return true;
    WeakRef self(&m_weakRefs);
    dropFocus();
    if (!self.alive())
        return false;
    detachFromParent();
    if (!self.alive() || !container)
        return !container && self.alive();
    if (!container->insertChild(this))
        return false;
    m_parent = container;
    return true;
}

void Control::detachFromParent() {
    WeakRef self(&m_weakRefs);
    if (hasVisibility())
        setShown(false); // a popup may delete itself here
    if (!self.alive())
        return;
    deactivate(0);
    if (!self.alive() || !m_parent)
        return;
    unregisterKeyHandler();
    m_parent->removeChild(this);
    m_parent = nullptr;
    dropFocus();
}

ContainerControl* Control::root() const {
    ContainerControl* top = m_parent;
    while (top && top->m_parent)
        top = top->m_parent;
    return top;
}

ContainerControl* Control::focusScope() {
    ContainerControl* at = asContainer() ? asContainer() : m_parent;
    while (at && !at->isFocusScope())
        at = at->m_parent;
    return at;
}

bool Control::isDescendantOf(const Control* container) const {
    for (const ContainerControl* at = m_parent; at; at = at->m_parent)
        if (at == container)
            return true;
    return false;
}

Control* Control::focusedDescendant() {
    if (ContainerControl* self = asContainer())
        if (self->m_focused)
            return self->m_focused;
    ContainerControl* scope = focusScope();
    if (scope && scope->m_focused && scope->m_focused->isDescendantOf(this))
        return scope->m_focused;
    return nullptr;
}

void Control::transformToAncestor(Control* ancestor, Transform2D& out, bool stopBelow) {
    out = Transform2D::identity();
    if (this == ancestor) {
        if (!stopBelow)
            transform(out, false);
        return;
    }
    Control* at = this;
    while (at && at != ancestor) {
        Transform2D step;
        at->transform(step, true);
        Transform2D composed;
        Transform2D::multiply(step, composed, out);
        out = composed;
        at = at->m_parent;
    }
    if (at && !stopBelow) {
        Transform2D own;
        at->transform(own, false);
        Transform2D composed;
        Transform2D::multiply(own, composed, out);
        out = composed;
    }
}

Point Control::mapToAncestor(const Point& point, Control* ancestor, bool stopBelow) {
    Transform2D t;
    transformToAncestor(ancestor, t, stopBelow);
    return t.applyToPoint(point);
}

void Control::unregisterKeyHandler() {
    if (ContainerControl* top = root())
        top->removeKeyHandler(this);
}

// ---- ContainerControl ----

ContainerControl::ContainerControl() : m_keyHandlers(2), m_children(2) {}

ContainerControl::~ContainerControl() {
    for (uint32_t i = 0; i < m_children.count(); ++i) {
        Control* c = m_children.at(i);
        if (c && c->m_parent == this)
            c->m_parent = nullptr;
    }
    if (m_focused && m_focused->m_focusHolder == this) {
        m_focused->m_focusHolder = nullptr;
        m_focused->m_hasFocus = false;
    }
    m_focused = nullptr;
    m_activeChild = nullptr;
    m_children.freeBlocks();
    m_keyHandlers.freeBlocks();
    m_previousFocus.clear();
}

void ContainerControl::onActivationChanged(bool active) {
    if (active || !m_childEngaged)
        return;
    m_active = false;
    childDeactivated(m_activeChild, 0);
}

bool ContainerControl::findTarget(const Point& point, Control*& target, bool dropFocusOnMiss) {
    target = nullptr;
    if (m_childEngaged && m_activeChild) {
        target = m_activeChild;
        return true;
    }
    WeakRef self(&m_weakRefs);
    bool activeHit = false;
    if (m_activeChild) {
        activeHit = m_activeChild->hitTest(point);
        if (!self.alive())
            return false;
    }
    for (int sweep = 0; sweep < 2; ++sweep) {
        for (uint32_t i = m_children.count(); i > 0; --i) {
            if (i > m_children.count()) {
                i = m_children.count() + 1; // children left meanwhile
                continue;
            }
            Control* c = m_children.at(i - 1);
            if (sweep == 0 && c->pointerPriority() <= -128)
                continue;
            if (activeHit && c == m_activeChild) {
                target = c;
                return true;
            }
            const bool hit = c->hitTest(point);
            if (!self.alive())
                return false;
            if (hit) {
                target = c;
                return true;
            }
        }
    }
    if (dropFocusOnMiss && m_activeChild)
        setFocus(false);
    return false;
}

bool ContainerControl::hitTest(const Point& point) {
    Control* target = nullptr;
    return findTarget(point, target, false);
}

bool ContainerControl::routePointer(int kind, int32_t buttons, const Point& point) {
    WeakRef self(&m_weakRefs);
    Control* target = nullptr;
    if (!findTarget(point, target, true) || !self.alive())
        return false;
    WeakRef targetLink(&target->weakRefs());
    if (target != m_activeChild) {
        Control* old = m_activeChild;
        if (old && m_activeChildHasFocus) {
            old->setFocus(false);
            if (!self.alive() || !targetLink.alive())
                return false;
        }
        m_activeChild = target;
        const bool took = target->setFocus(true);
        if (!self.alive() || !targetLink.alive())
            return false;
        m_activeChildHasFocus = took;
    }
    switch (kind) {
    case kDown:
        return target->pointerDown(point);
    case kMove:
        return target->pointerMove(buttons, point);
    default:
        return target->pointerUp(point);
    }
}

bool ContainerControl::pointerDown(const Point& point) {
    return routePointer(kDown, 0, point);
}

bool ContainerControl::pointerMove(int32_t buttons, const Point& point) {
    return routePointer(kMove, buttons, point);
}

bool ContainerControl::pointerUp(const Point& point) {
    return routePointer(kUp, 0, point);
}

bool ContainerControl::setFocus(bool take) {
    if (take || !m_activeChild || m_childEngaged)
        return false;
    Control* child = m_activeChild;
    m_activeChild = nullptr;
    m_activeChildHasFocus = false;
    return child->setFocus(false);
}

bool ContainerControl::handleKey(const KeyEvent& event) {
    WeakRef self(&m_weakRefs);
    for (uint32_t i = m_keyHandlers.count(); i > 0;) {
        if (i > m_keyHandlers.count())
            i = m_keyHandlers.count();
        if (i == 0)
            break;
        --i;
        if (m_keyHandlers.at(i).handler->handleKey(event))
            return true;
        if (!self.alive())
            return false;
    }
    Control* current = m_focused;
    if (!current)
        return false;
    ContainerControl* stop = current->m_focusHolder;
    while (current && current != stop) {
        WeakRef link(&current->weakRefs());
        if (current->handleKey(event))
            return true;
        if (!link.alive() || !self.alive())
            return false;
        current = current->m_parent;
    }
    return false;
}

void ContainerControl::broadcast15(int32_t a, int32_t b) {
    WeakRef self(&m_weakRefs);
    for (uint32_t i = 0; self.alive() && i < m_children.count(); ++i) {
        Control* c = m_children.at(i);
        if (!c)
            break;
        c->broadcast15(a, b);
    }
}

void ContainerControl::broadcast16(int32_t value) {
    WeakRef self(&m_weakRefs);
    for (uint32_t i = 0; self.alive() && i < m_children.count(); ++i)
        m_children.at(i)->broadcast16(value);
}

void ContainerControl::broadcast17(int32_t value) {
    WeakRef self(&m_weakRefs);
    for (uint32_t i = 0; self.alive() && i < m_children.count(); ++i)
        m_children.at(i)->broadcast17(value);
}

void ContainerControl::paint(const Rect* area) {
    WeakRef self(&m_weakRefs);
    for (uint32_t i = 0; self.alive() && i < m_children.count(); ++i) {
        Control* c = m_children.at(i);
        if (area && !c->intersects(*area))
            continue;
        if (!self.alive())
            return;
        c->paint(area);
        if (!self.alive())
            return;
        afterChildPainted();
    }
}

Rect ContainerControl::layOut(const Rect& available) {
    WeakRef self(&m_weakRefs);
    Rect rest = available;
    for (uint32_t i = 0; self.alive() && i < m_children.count(); ++i)
        rest = m_children.at(i)->layOut(rest);
    return rest;
}

bool ContainerControl::intersects(const Rect& area) {
    for (uint32_t i = 0; i < m_children.count(); ++i)
        if (m_children.at(i)->intersects(area))
            return true;
    return false;
}

void ContainerControl::attachOffscreen(OffscreenBitmap* bitmap) {
    if (ContainerControl* up = parent())
        up->attachOffscreen(bitmap);
}

HGDIOBJ ContainerControl::createSurface(OffscreenBitmap* bitmap, const Size& size) {
    ContainerControl* up = parent();
    return up ? up->createSurface(bitmap, size) : nullptr;
}

bool ContainerControl::coveredByLaterChild(Control* child, const Rect& area) {
    bool after = false;
    for (uint32_t i = 0; i < m_children.count(); ++i) {
        Control* c = m_children.at(i);
        if (after && c->intersects(area))
            return true;
        after = after || c == child;
    }
    return false;
}

void ContainerControl::childActivated(Control* child, bool takeFocus) {
    WeakRef self(&m_weakRefs);
    WeakRef childLink(&child->weakRefs());
    if (m_childEngaged) {
        if (m_activeChild)
            m_activeChild->m_active = false;
        childDeactivated(m_activeChild, m_activeChildHasFocus ? 1 : 0);
    } else if (m_activeChild && m_activeChild != child && m_activeChildHasFocus) {
        m_activeChild->setFocus(false);
    }
    if (!self.alive() || !childLink.alive())
        return;
    m_activeChild = child;
    m_childEngaged = true;
    bool took = false;
    if (takeFocus) {
        took = child->setFocus(true);
        if (!self.alive() || !childLink.alive())
            return;
    }
    m_activeChildHasFocus = took;
    child->onActivationChanged(true);
    if (self.alive())
        activate(false);
}

void ContainerControl::childDeactivated(Control*, int32_t) {
    WeakRef self(&m_weakRefs);
    m_childEngaged = false;
    Control* child = m_activeChild;
    if (child) {
        WeakRef childLink(&child->weakRefs());
        if (m_activeChildHasFocus) {
            child->setFocus(false);
            if (!self.alive())
                return;
        }
        if (childLink.alive()) {
            child->onActivationChanged(false);
            if (!self.alive())
                return;
        }
        if (childLink.alive())
            child->m_active = false;
    }
    m_activeChild = nullptr;
    m_activeChildHasFocus = false;
    deactivate(0);
}

void ContainerControl::setFocused(Control* control, bool focused) {
    if (!control)
        return;
    WeakRef self(&m_weakRefs);
    WeakRef link(&control->weakRefs());
    if (!focused) {
        control->focusChanged(false);
        if (link.alive()) {
            control->m_hasFocus = false;
            control->m_focusHolder = nullptr;
            if (ContainerControl* up = control->m_parent)
                up->descendantFocusChanged(control, nullptr, false);
        }
        if (self.alive() && m_focused == control)
            m_focused = nullptr;
        return;
    }
    if (control == this)
        return;
    control->m_focusHolder = this;
    m_focused = control;
    control->focusChanged(true);
    if (!self.alive() || !link.alive() || m_focused != control)
        return;
    control->m_hasFocus = true;
    if (ContainerControl* up = control->m_parent)
        up->descendantFocusChanged(control, nullptr, true);
}

void ContainerControl::focusChild(Control* control) {
    WeakRef self(&m_weakRefs);
    if (Control* old = m_focused) {
        WeakRef oldLink(&old->weakRefs());
        setFocused(old, false);
        if (!self.alive())
            return;
        if (oldLink.alive() && !(old->hasVisibility() && !old->isShown()))
            m_previousFocus.set(old);
        if (!self.alive())
            return;
    }
    setFocused(control, true);
}

void ContainerControl::unfocusChild(Control* control) {
    WeakRef self(&m_weakRefs);
    setFocused(control, false);
    if (self.alive() && !m_focused)
        m_previousFocus.clear();
}

void ContainerControl::descendantFocusChanged(Control* control, Control*, bool gained) {
    ContainerControl* up = parent();
    if (up && !up->isFocusScope())
        up->descendantFocusChanged(control, this, gained);
}

bool ContainerControl::insertChild(Control* control) {
    if (!control || !m_children.reserve(m_children.count() + 1))
        return false;
    const int32_t layer = control->layer();
    uint32_t at = 0;
    while (at < m_children.count() && m_children.at(at)->layer() > layer)
        ++at;
    return m_children.insert(at, control);
}

void ContainerControl::removeChild(Control* control) {
    for (uint32_t i = 0; i < m_children.count(); ++i) {
        if (m_children.at(i) != control)
            continue;
        m_children.removeRange(i, 1);
        if (m_activeChild == control)
            m_activeChild = nullptr;
        return;
    }
}

bool ContainerControl::addKeyHandler(Control* handler, uint32_t value) {
    return handler && m_keyHandlers.append(KeyHandler{value, handler}) >= 0;
}

void ContainerControl::removeKeyHandler(Control* handler) {
    for (uint32_t i = 0; i < m_keyHandlers.count(); ++i) {
        if (m_keyHandlers.at(i).handler == handler) {
            m_keyHandlers.removeRange(i, 1);
            return;
        }
    }
}
