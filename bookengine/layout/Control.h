#pragma once
// The engine's controls. A Control is one on-screen element; a
// ContainerControl holds child controls (not owned: whoever made them
// destroys them) ordered by layer and routes pointer and key events,
// activation, focus, painting and layout to them. The root of a tree is a
// Window, the only control that draws.
//
// Everything runs on the thread of the platform's window messages. An event
// handler may ask for the controls that deliver it to go away: a control is
// handed to destroyWhenIdle (bookengine/base/DispatchScope.h), never deleted
// while a call on it runs, and every operation that calls out opens a
// DispatchScope, so the control outlives the call. A control waiting to be
// destroyed is closing: routing passes it over and weak links read none.
//
// The virtual operations keep their order in every derived class; the
// defaults answer false or do nothing.

#include "bookengine/base/DispatchScope.h"
#include "bookengine/base/Rect.h"
#include "bookengine/base/SegmentedArray.h"
#include "bookengine/base/Transform2D.h"
#include "bookengine/base/WeakRef.h"
#include "platform/gdi/Gdi.h"

#include <cstdint>

class Control;
class ContainerControl;
class OffscreenBitmap;
class WideString;
class Window;

// A key event of the platform window: flags, the key value, a command code
// and the typed character. With flag bit 0 the key comes from a row of
// alternative codes, one column per kind of control (the cover control 0,
// the window frame 3, buttons 4, text fields 5, selection lists and list
// views of variant 1 6, list views of variant 0 8); with flag bit 1 the
// command code is read from a word. KeyCode::kCommand carries a command, and
// the command code kNoCommand is none.
struct KeyEvent {
    static constexpr uint32_t kKeyFromRow = 1;
    static constexpr uint32_t kCommandFromWord = 2;
    static constexpr uint32_t kNoCommand = 0xFFFFFF;

    // The columns of a row of key codes.
    static constexpr int kCoverColumn = 0;
    static constexpr int kHotspotColumn = 1; // the book page while a hotspot is selected
    static constexpr int kBookPageColumn = 2;
    static constexpr int kFrameColumn = 3;
    static constexpr int kButtonColumn = 4;
    static constexpr int kTextFieldColumn = 5;
    static constexpr int kSelectListColumn = 6; // and list views of variant 1
    static constexpr int kBoxedListColumn = 7;
    static constexpr int kListViewColumn = 8; // list views of variant 0

    uint32_t flags = 0;
    uint32_t key = 0;
    const uint32_t* keyRow = nullptr;
    uint32_t command = kNoCommand;
    const uint32_t* commandWord = nullptr;
    uint32_t character = 0;

    // The key code a control of that column reads (0 for a missing row).
    uint32_t keyCode(int column) const {
        if (!(flags & kKeyFromRow))
            return key;
        return keyRow ? keyRow[column] : 0;
    }
    uint32_t commandCode() const {
        if (!(flags & kCommandFromWord))
            return command;
        return commandWord ? *commandWord : kNoCommand;
    }
};

// Told of the events of a control it listens to (a button's repeat and
// release, for one).
class ControlEventListener {
public:
    virtual ~ControlEventListener() = default;
    virtual void controlEvent(Control* sender, int32_t kind) = 0;
};

// A weak link to a control: reads as none once the control is closing or
// destroyed.
class ControlLink {
public:
    ControlLink() = default;
    ControlLink(const ControlLink&) = delete;
    ControlLink& operator=(const ControlLink&) = delete;

    void set(Control* control);
    void clear() { set(nullptr); }
    // The link's list clears it when the control is destroyed.
    Control* get() const;

private:
    WeakRef m_ref;
    Control* m_target = nullptr;
};

class Control {
public:
    Control() = default;
    // Takes the control out of its tree and clears every weak link to it.
    // A derived control detaches in its own destructor first, while its
    // setShown and deactivate still dispatch to it.
    virtual ~Control();
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    virtual ContainerControl* asContainer() { return nullptr; }       // 1
    virtual void activate(bool takeFocus);                            // 2
    virtual bool deactivate(int32_t value);                           // 3
    virtual void onActivationChanged(bool) {}                         // 4
    virtual bool hasVisibility() { return false; }                    // 5
    virtual bool setShown(bool) { return false; }                     // 6
    virtual bool isShown() { return false; }                          // 7
    virtual bool hitTest(const Point& point) = 0;                     // 8
    virtual bool pointerDown(const Point&) { return false; }          // 9
    virtual bool pointerMove(int32_t, const Point&) { return false; } // 10
    virtual bool pointerUp(const Point&) { return false; }            // 11
    virtual bool setFocus(bool) { return false; }                     // 12
    virtual bool handleKey(const KeyEvent&) { return false; }         // 13
    virtual bool handleText(const WideString&) { return false; }      // 14
    virtual void broadcast15(int32_t, int32_t) {}                     // 15
    virtual void broadcast16(int32_t) {}                              // 16
    virtual void broadcast17(int32_t) {}                              // 17
    // Paints the area, or everything without one.
    virtual void paint(const Rect*) {}                       // 18
    virtual void executeCommand(int32_t) {}                  // 19
    virtual bool isCommandEnabled(int32_t) { return false; } // 20
    virtual bool isCommandChecked(int32_t) { return false; } // 21
    virtual void forwardToParent22(int32_t value);           // 22
    virtual Window* beginPaint(int32_t flag);                // 23
    virtual bool endPaint();                                 // 24
    virtual void transform(Transform2D& out, bool toParent); // 25
    virtual void requestFocus();                             // 26
    virtual void dropFocus();                                // 27
    virtual void focusChanged(bool) {}                       // 28
    virtual bool isFocusScope() { return false; }            // 29
    virtual void setFocusHighlight(bool) {}                  // 30
    // Lays the control out in the available area; answers the rest.
    virtual Rect layOut(const Rect& available) = 0; // 31
    // Whether painting the area concerns this control.
    virtual bool intersects(const Rect&) { return true; } // 32
    virtual bool getBounds(Rect&) { return false; }       // 33
    // Depth among siblings: higher values lie further back.
    virtual int32_t layer() = 0;                       // 34
    virtual int32_t pointerPriority() { return -128; } // 35
    virtual bool acceptsFocus() { return false; }      // 36
    virtual void auxiliaryNotify(int32_t, int32_t) {}  // 37

    // Nothing (true) when the container is the parent already; otherwise
    // the control drops its focus, leaves its parent and joins the
    // container. False (the control left without a parent) when the
    // container's list cannot grow.
    bool setParent(ContainerControl* container);
    // Hidden (when it has visibility), deactivated, its key handler entry
    // taken from the root, out of its parent's children, its focus dropped.
    void detachFromParent();
    // The topmost ancestor; none without a parent.
    ContainerControl* root() const;
    // The nearest container, from this one up, that is a focus scope.
    ContainerControl* focusScope();
    // The container's focused control, else the scope's when it lies below.
    Control* focusedDescendant();
    // The transforms from this control up to the ancestor, the ancestor's
    // own included unless stopBelow.
    void transformToAncestor(Control* ancestor, Transform2D& out, bool stopBelow);
    Point mapToAncestor(const Point& point, Control* ancestor, bool stopBelow);
    void unregisterKeyHandler();
    // Whether the control lies below the container.
    bool isDescendantOf(const Control* container) const;

    // Asked to go away (handed to destroyWhenIdle) and not yet destroyed.
    bool closing() const { return pendingDestruction(this); }
    WeakRefList& weakRefs() { return m_weakRefs; }
    ContainerControl* parent() const { return m_parent; }
    ContainerControl* focusHolder() const { return m_focusHolder; }
    bool hasFocus() const { return m_hasFocus; }
    bool isActive() const { return m_active; }
    bool isLaidOut() const { return m_laidOut; }

protected:
    void setLaidOut(bool laidOut) { m_laidOut = laidOut; }

private:
    friend class ContainerControl;

    WeakRefList m_weakRefs;
    bool m_laidOut = false;
    ContainerControl* m_focusHolder = nullptr;
    bool m_hasFocus = false;
    ContainerControl* m_parent = nullptr;
    bool m_active = false;
};

class ContainerControl : public Control {
public:
    ContainerControl();
    // Children that are still in the list lose their parent (and their focus
    // holder) instead of keeping a pointer to a destroyed container.
    ~ContainerControl() override;

    ContainerControl* asContainer() override { return this; }
    // On deactivation while a child is engaged, that child is deactivated.
    void onActivationChanged(bool active) override;
    // The child under the point: findTarget without dispatching and without
    // dropping the focus.
    bool hitTest(const Point& point) override;
    bool pointerDown(const Point& point) override;
    bool pointerMove(int32_t buttons, const Point& point) override;
    bool pointerUp(const Point& point) override;
    // On false, an active child that is not engaged is told and forgotten.
    bool setFocus(bool take) override;
    // The key handlers, last first, then the focused control and its
    // ancestors up to this container.
    bool handleKey(const KeyEvent& event) override;
    void broadcast15(int32_t a, int32_t b) override;
    void broadcast16(int32_t value) override;
    void broadcast17(int32_t value) override;
    // Each child that the area concerns paints it, in list order.
    void paint(const Rect* area) override;
    // Every child in list order takes its part of what is left.
    Rect layOut(const Rect& available) override;
    bool intersects(const Rect& area) override;
    int32_t layer() override { return 0; }

    // The drawing target and surfaces are the window's.
    virtual void attachTargetContext(OffscreenBitmap* bitmap);                    // 38
    virtual HGDIOBJ makeBitmapSurface(OffscreenBitmap* bitmap, const Size& size); // 39
    // Whether a child drawn after this one (later in the list) takes the area.
    virtual bool coveredByLaterChild(Control* child, const Rect& area);               // 40
    virtual void childActivated(Control* child, bool takeFocus);                      // 41
    virtual void childDeactivated(Control* child, int32_t value);                     // 42
    virtual void focusChild(Control* control);                                        // 43
    virtual void unfocusChild(Control* control);                                      // 44
    virtual void descendantFocusChanged(Control* control, Control* via, bool gained); // 45
    virtual void afterChildPainted() {}                                               // 46

    // Inserts before the first child of a lower or equal layer; false when
    // the list cannot grow.
    bool insertChild(Control* control);
    void removeChild(Control* control);
    // Key handlers see key events before the focused control, the last
    // added first; the value is the adder's.
    bool addKeyHandler(Control* handler, uint32_t value);
    void removeKeyHandler(Control* handler);
    bool findTarget(const Point& point, Control*& target, bool dropFocusOnMiss);
    // Gives or takes the focus of a control with this container as scope.
    void setFocused(Control* control, bool focused);

    uint32_t childCount() const { return m_children.count(); }
    Control* child(uint32_t i) const { return i < m_children.count() ? m_children.at(i) : nullptr; }
    uint32_t keyHandlerCount() const { return m_keyHandlers.count(); }
    Control* activeChild() const { return m_activeChild; }
    bool isChildEngaged() const { return m_childEngaged; }
    bool activeChildHasFocus() const { return m_activeChildHasFocus; }
    Control* focused() const { return m_focused; }
    Control* previousFocus() const { return m_previousFocus.get(); }

private:
    friend class Control;
    struct KeyHandler {
        uint32_t value = 0;
        Control* handler = nullptr;
    };
    bool routePointer(int kind, int32_t buttons, const Point& point);

    Control* m_activeChild = nullptr;
    bool m_childEngaged = false;
    bool m_activeChildHasFocus = false;
    Control* m_focused = nullptr;
    ControlLink m_previousFocus;
    TypedSegmentedArray<KeyHandler> m_keyHandlers;
    TypedSegmentedArray<Control*> m_children;
};
