#pragma once
// A window that belongs to another window, its owner, and sits next to an
// anchor control of it: drop-down lists and similar transient windows. It
// is a child of its owner (painted and hit-tested through it) and a drawing
// window of its own on the owner's platform object. While shown it takes
// every pointer event, hides itself when a release lands outside its
// children, and on hiding asks to be deleted (destroyWhenIdle) unless told
// otherwise: make it with new, and let it go the same way.

#include "bookengine/layout/GdiWindow.h"
#include "bookengine/layout/WindowFrame.h"

class PopupWindow : public GdiWindow {
public:
    explicit PopupWindow(Window* owner);
    ~PopupWindow() override;

    bool hasVisibility() override { return true; }
    // Showing sets shown, activates an interactive popup and has the owner
    // repaint its rectangle; hiding deactivates it and, with deleteOnHide,
    // hands it to destroyWhenIdle. Asking for the state it has answers true.
    bool setShown(bool show) override;
    bool isShown() override { return m_shown; }
    bool hitTest(const Point&) override { return m_shown && m_interactive; }
    // A release that no child takes hides the popup.
    bool pointerUp(const Point& point) override;
    // The children hear the value; 0 then hides the popup.
    void broadcast17(int32_t value) override;
    // Towards the parent: the translation to the popup's place in the
    // owner; else the device transform of the popup's own frame.
    void transform(Transform2D& out, bool toParent) override;
    Rect layOut(const Rect& available) override { return available; }
    bool intersects(const Rect& area) override;
    bool getBounds(Rect& out) override;
    int32_t layer() override { return -128; }
    int32_t pointerPriority() override { return -128; }
    bool acceptsFocus() override { return true; }

    // Places the popup over the anchor's rectangle, mapped into the owner's
    // device coordinates, and takes the owner's orientation from the map.
    void placeNear(const Rect& anchorRect, Control* anchor);

    const Rect& placeRect() const { return m_placeRect; }
    const Rect& extent() const { return m_extent; }
    int32_t placementKind() const { return m_placementKind; }
    // The owner, or none once it is destroyed.
    Window* owner() const { return static_cast<Window*>(m_owner.get()); }
    void setDeleteOnHide(bool on) { m_deleteOnHide = on; }
    void setInteractive(bool on) { m_interactive = on; }
    bool interactive() const { return m_interactive; }

private:
    Rect m_placeRect;
    WindowFrame m_ownFrame; // never attached
    int32_t m_placementKind = 0;
    Rect m_extent;
    ControlLink m_owner;
    bool m_shown = false;
    bool m_deleteOnHide = true;
    bool m_interactive = true;
};
