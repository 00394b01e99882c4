#pragma once
// Strips docked along one side of the reader host's window. A panel
// reserves its strip when the window lays out its children and leaves the
// rest to the book page. It has two faces: the panel operations (after the
// data-provider ones it shares with the user database) and a Control
// through which the window lays it out, paints it and routes pointer events
// to it. The reading progress bar is the one concrete panel.

#include "bookengine/base/Rect.h"
#include "bookengine/base/WideString.h"
#include "bookengine/layout/Control.h"
#include "bookengine/layout/DataProvider.h"

#include <cstdint>

class LayoutHost;
class Window;

class HostPanel : public DataProvider {
public:
    // Sides a panel docks to.
    static constexpr int32_t kTop = 0;
    static constexpr int32_t kLeft = 1;
    static constexpr int32_t kRight = 2;
    static constexpr int32_t kBottom = 3;

    // Count 1, hidden; the control joins the owner's window.
    explicit HostPanel(LayoutHost* owner);
    HostPanel(const HostPanel&) = delete;
    HostPanel& operator=(const HostPanel&) = delete;

    void addRef() { ++m_refCount; }
    // The last release deletes the panel (once the dispatch running is over).
    void release();

    // ---- the data-provider face: a panel lists no tables ----
    const WideString& name() override { return m_name; }
    int32_t firstTable() override { return -1; }
    int32_t nextTable(int32_t) override { return -1; }
    int32_t findTable(const WideString&) override { return -1; }
    const WideString& tableName(int32_t) override { return m_name; }
    DataTable* tableAt(int32_t) override { return nullptr; }

    // ---- panel operations ----
    virtual void setShown(uint8_t shown) { m_shown = shown; }
    virtual uint8_t isShown() { return m_shown; }
    virtual Rect preferredRect(const Rect& proposed) { return proposed; }
    virtual Rect rect() { return m_rect; }
    virtual void requestRepaint() = 0;
    virtual void paintNow() = 0;
    // Fills the rectangle in the settings' background colour.
    virtual void fillBackground(const Rect& area);
    virtual int32_t thickness(int32_t side) = 0;
    virtual int32_t hitMargin(int32_t) { return 0; }

    Control& control() { return m_control; }
    Window* window() const { return m_window; }
    LayoutHost* owner() const { return m_owner; }
    const Rect& hitRect() const { return m_hitRect; }
    int32_t side() const { return m_side; }

protected:
    // A panel is deleted through release.
    ~HostPanel() override;
    friend struct DispatchDeleter;

    // ---- what the control face hands on ----
    virtual void paint(const Rect* area) = 0;
    virtual bool pointerDown(const Point&) { return false; }
    virtual bool pointerMove(int32_t, const Point&) { return false; }
    virtual bool pointerUp(const Point&) { return false; }
    virtual int32_t pointerPriority() { return -128; }

    // Shown and the point inside the hit rectangle.
    bool hitTestPoint(const Point& point) const;
    // The panel's strip and hit strip on its side; the rest for the page.
    Rect layOut(const Rect& available);

    int32_t m_side = kTop;
    Rect m_rect;
    Rect m_hitRect;

private:
    class PanelControl : public Control {
    public:
        explicit PanelControl(HostPanel& panel) : m_panel(panel) {}
        ~PanelControl() override { detachFromParent(); }
        bool hitTest(const Point& point) override { return m_panel.hitTestPoint(point); }
        bool pointerDown(const Point& point) override { return m_panel.pointerDown(point); }
        bool pointerMove(int32_t buttons, const Point& point) override {
            return m_panel.pointerMove(buttons, point);
        }
        bool pointerUp(const Point& point) override { return m_panel.pointerUp(point); }
        void paint(const Rect* area) override { m_panel.paint(area); }
        Rect layOut(const Rect& available) override { return m_panel.layOut(available); }
        bool intersects(const Rect& area) override;
        int32_t layer() override { return 10; }
        int32_t pointerPriority() override { return m_panel.pointerPriority(); }

    private:
        HostPanel& m_panel;
    };

    LayoutHost* m_owner;
    PanelControl m_control;
    Window* m_window = nullptr;
    uint8_t m_shown = 0;
    int32_t m_refCount = 1;
    WideString m_name;
};
