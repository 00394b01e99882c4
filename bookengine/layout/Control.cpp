/*
 * Runs a tree of controls: pointer events go down to one child, keys go to registered handlers and
 * then up from the focused control, and activation and focus changes travel up through the
 * parents. A container keeps two separate notions of a current child: m_activeChild for pointer
 * and activation, m_focused for keys. Children are kept from high to low layer, painted first to
 * last and hit-tested last to first. Calls out may close controls or change the lists, so the
 * loops read the counts anew.
 */
#include "bookengine/layout/Control.h"

#include "bookengine/base/DispatchScope.h"
#include "bookengine/layout/Window.h"

namespace {

enum PointerKind { kDown, kMove, kUp };

} // namespace

// ---- ControlLink ----

void ControlLink::set(Control* control) {
    m_target = control;
    m_ref.reset(control ? &control->weakRefs() : nullptr);
}

// The alive test has to come first, since m_target may point to a destroyed control and must not
// be touched before it.
Control* ControlLink::get() const {
    // A link is a weak reference by design: the control it names is owned
    // by its parent and may be gone before the link is read again.
    if (!m_ref.alive() || m_target->closing())
        return nullptr;
    return m_target;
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

// A parent sends the activation notice to the control in childActivated and then activates itself,
// so the change climbs to the root; a control without a parent tells itself. m_active is set
// first, which makes a repeated call on the way return at once.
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
    DispatchScope scope;
    if (m_parent)
        m_parent->childDeactivated(this, value);
    else
        onActivationChanged(false);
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

// Joining the present parent again changes nothing. Otherwise the old parent is left first, so
// when insertChild fails the control ends up without a parent and the result is false.
bool Control::setParent(ContainerControl* container) {
    if (container && container == m_parent)
        return true;
    DispatchScope scope;
    dropFocus();
    detachFromParent();
    if (!container)
        return true;
    if (!container->insertChild(this))
        return false;
    m_parent = container;
    return true;
}

void Control::detachFromParent() {
    DispatchScope scope; // a popup hidden here asks to be deleted
    if (hasVisibility())
        setShown(false);
    // Done before removeChild, as childDeactivated reaches the control through m_activeChild,
    // which removeChild clears.
    deactivate(0);
    if (!m_parent)
        return;
    // The root is found through m_parent, so the handler has to leave the root's list before the
    // pointer is cleared.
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

// Multiplies the transforms from this control upwards. Those below the ancestor are asked for with
// true; the ancestor's own one is asked for with false, or left out with stopBelow. For a button
// in a panel in a page, with the page as ancestor, the button's and the panel's steps come first,
// then the page's. An ancestor that is null or not on the parent chain gives the transform up to
// the root.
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
    // Children are not deleted here; clearing their parent pointer keeps those that live on from
    // calling into a destroyed container.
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
    // Cleared before the call so that the deactivate at the end of childDeactivated returns at
    // once and does not notify the parent a second time.
    m_active = false;
    childDeactivated(m_activeChild, 0);
}

// An engaged child gets the point wherever it lies. Otherwise the later children, which are
// painted on top, are asked first. Closing children are skipped, and those with a pointer priority
// of -128 or less wait for the second sweep.
bool ContainerControl::findTarget(const Point& point, Control*& target, bool dropFocusOnMiss) {
    target = nullptr;
    if (m_childEngaged && m_activeChild) {
        target = m_activeChild;
        return true;
    }
    DispatchScope scope;
    bool activeHit = false;
    if (m_activeChild)
        activeHit = m_activeChild->hitTest(point);
    for (int sweep = 0; sweep < 2; ++sweep) {
        for (uint32_t i = m_children.count(); i > 0; --i) {
            if (i > m_children.count()) {
                // One more than the count, because the loop step takes one off: with i at 5 and 2
                // children left, i becomes 3, then 2, and the last child is asked next.
                i = m_children.count() + 1; // children left meanwhile
                continue;
            }
            Control* c = m_children.at(i - 1);
            if (c->closing() || (sweep == 0 && c->pointerPriority() <= -128))
                continue;
            if (activeHit && c == m_activeChild) {
                target = c;
                return true;
            }
            if (c->hitTest(point)) {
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
    DispatchScope scope;
    Control* target = nullptr;
    if (!findTarget(point, target, true))
        return false;
    if (target != m_activeChild) {
        Control* old = m_activeChild;
        if (old && m_activeChildHasFocus)
            old->setFocus(false);
        m_activeChild = target;
        m_activeChildHasFocus = target->setFocus(true);
        // A target that closed while it took the focus gets no event.
        if (target->closing())
            return false;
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

// Containers pass on a loss of focus but do not take it, and an engaged child is left alone. The
// active child is forgotten before it is told, so a call back into this container finds none.
bool ContainerControl::setFocus(bool take) {
    if (take || !m_activeChild || m_childEngaged)
        return false;
    Control* child = m_activeChild;
    m_activeChild = nullptr;
    m_activeChildHasFocus = false;
    return child->setFocus(false);
}

// Handlers are asked newest first, then the focused control and its parents up to, but not
// including, the focus holder. The clamp covers handlers that leave during the call: after index
// 3, a list cut to 1 entry goes on with index 0.
bool ContainerControl::handleKey(const KeyEvent& event) {
    DispatchScope scope;
    // A handler that closes this container, or the control the key is at,
    // ends the routing.
    for (uint32_t i = m_keyHandlers.count(); i > 0;) {
        if (i > m_keyHandlers.count())
            i = m_keyHandlers.count();
        if (i == 0)
            break;
        --i;
        if (m_keyHandlers.at(i).handler->handleKey(event))
            return true;
        if (closing())
            return false;
    }
    Control* current = m_focused;
    if (!current)
        return false;
    ContainerControl* stop = current->m_focusHolder;
    while (current && current != stop) {
        if (current->closing())
            return false;
        if (current->handleKey(event))
            return true;
        current = current->m_parent;
    }
    return false;
}

void ContainerControl::broadcast15(int32_t a, int32_t b) {
    DispatchScope scope;
    for (uint32_t i = 0; i < m_children.count(); ++i) {
        Control* c = m_children.at(i);
        if (!c)
            break;
        c->broadcast15(a, b);
    }
}

void ContainerControl::broadcast16(int32_t value) {
    DispatchScope scope;
    for (uint32_t i = 0; i < m_children.count(); ++i)
        m_children.at(i)->broadcast16(value);
}

void ContainerControl::broadcast17(int32_t value) {
    DispatchScope scope;
    // Stops once a child has closed the container.
    for (uint32_t i = 0; !closing() && i < m_children.count(); ++i)
        m_children.at(i)->broadcast17(value);
}

void ContainerControl::paint(const Rect* area) {
    DispatchScope scope;
    for (uint32_t i = 0; i < m_children.count(); ++i) {
        Control* c = m_children.at(i);
        if (area && !c->intersects(*area))
            continue;
        c->paint(area);
        afterChildPainted();
    }
}

// The children share the space in list order: if the first takes 40 of 600 rows and returns 560,
// the second lays itself out in those 560, and what is left at the end goes to the caller.
Rect ContainerControl::layOut(const Rect& available) {
    DispatchScope scope;
    Rect rest = available;
    for (uint32_t i = 0; i < m_children.count(); ++i)
        rest = m_children.at(i)->layOut(rest);
    return rest;
}

bool ContainerControl::intersects(const Rect& area) {
    for (uint32_t i = 0; i < m_children.count(); ++i)
        if (m_children.at(i)->intersects(area))
            return true;
    return false;
}

void ContainerControl::attachTargetContext(OffscreenBitmap* bitmap) {
    if (ContainerControl* up = parent())
        up->attachTargetContext(bitmap);
}

HGDIOBJ ContainerControl::makeBitmapSurface(OffscreenBitmap* bitmap, const Size& size) {
    ContainerControl* up = parent();
    return up ? up->makeBitmapSurface(bitmap, size) : nullptr;
}

// Children after this one are painted over it, so one later child that meets the area is enough; a
// control that is not in the list gives false.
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
    DispatchScope scope;
    // An engaged child is replaced through the full deactivation path, which also deactivates this
    // container; the activate(false) at the end activates it again.
    if (m_childEngaged) {
        if (m_activeChild)
            m_activeChild->m_active = false;
        childDeactivated(m_activeChild, m_activeChildHasFocus ? 1 : 0);
    } else if (m_activeChild && m_activeChild != child && m_activeChildHasFocus) {
        m_activeChild->setFocus(false);
    }
    m_activeChild = child;
    m_childEngaged = true;
    m_activeChildHasFocus = takeFocus && child->setFocus(true);
    child->onActivationChanged(true);
    activate(false);
}

// The arguments go unused; the active child is the one told. m_childEngaged falls first, so that
// onActivationChanged of this container does nothing when deactivate leads back to it.
void ContainerControl::childDeactivated(Control*, int32_t) {
    DispatchScope scope;
    m_childEngaged = false;
    if (Control* child = m_activeChild) {
        if (m_activeChildHasFocus)
            child->setFocus(false);
        child->onActivationChanged(false);
        child->m_active = false;
    }
    m_activeChild = nullptr;
    m_activeChildHasFocus = false;
    deactivate(0);
}

// On a gain, m_focusHolder and m_focused are set before the control is told and m_hasFocus after
// it, so dropFocus called from within focusChanged(true) does nothing. On a loss, m_focused is
// cleared just when it still names the control, since focusChanged(false) may have handed the
// focus on.
void ContainerControl::setFocused(Control* control, bool focused) {
    if (!control)
        return;
    DispatchScope scope;
    if (!focused) {
        control->focusChanged(false);
        control->m_hasFocus = false;
        control->m_focusHolder = nullptr;
        if (ContainerControl* up = control->m_parent)
            up->descendantFocusChanged(control, nullptr, false);
        if (m_focused == control)
            m_focused = nullptr;
        return;
    }
    if (control == this)
        return;
    control->m_focusHolder = this;
    m_focused = control;
    control->focusChanged(true);
    // A control that closed, or handed the focus on, while it was told
    // does not hold it.
    if (control->closing() || m_focused != control)
        return;
    control->m_hasFocus = true;
    if (ContainerControl* up = control->m_parent)
        up->descendantFocusChanged(control, nullptr, true);
}

void ContainerControl::focusChild(Control* control) {
    DispatchScope scope;
    if (Control* old = m_focused) {
        setFocused(old, false);
        if (!(old->hasVisibility() && !old->isShown()))
            m_previousFocus.set(old);
    }
    setFocused(control, true);
}

void ContainerControl::unfocusChild(Control* control) {
    DispatchScope scope;
    setFocused(control, false);
    if (!m_focused)
        m_previousFocus.clear();
}

// Climbs through plain containers and stops below the focus scope; the second argument passed up
// is the container the change came through.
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
    // A new child goes before those of the same layer: with layers 5, 3, 3, 1 a new 3 lands at
    // index 1, is painted before the other two and is asked for hits after them.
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

// Takes out the first entry of the handler and leaves the list as it is when there is none.
// unregisterKeyHandler looks in the root's list, so handlers belong there.
void ContainerControl::removeKeyHandler(Control* handler) {
    for (uint32_t i = 0; i < m_keyHandlers.count(); ++i) {
        if (m_keyHandlers.at(i).handler == handler) {
            m_keyHandlers.removeRange(i, 1);
            return;
        }
    }
}
