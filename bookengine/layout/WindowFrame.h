#pragma once
// The frame between a window and the screen: it keeps the window's page in
// an offscreen page bitmap (and a second work bitmap), collects what must be
// painted again and what must be copied to the screen, and tells its
// listeners of every changed area. It turns the page in four orientations,
// shows it shifted in the scrolling mode, follows the display modes its host
// allows, and falls back to the upright display (telling the host's message
// reporter 5034) when a bitmap it needs cannot be made.
//
// Coordinates: the page's (width x height, the window's sides exchanged for
// the quarter turns) and the window's; rotation maps window points to page
// points, deviceTransform page points to window points.

#include "bookengine/base/Rect.h"
#include "bookengine/base/Transform2D.h"
#include "bookengine/layout/HandlerList.h"
#include "bookengine/layout/OffscreenBitmap.h"

#include <cstdint>

class LayoutHost;
class Window;
struct KeyEvent;

class WindowFrame {
public:
    WindowFrame();
    ~WindowFrame();
    WindowFrame(const WindowFrame&) = delete;
    WindowFrame& operator=(const WindowFrame&) = delete;

    static constexpr int32_t kBitmapFailedMessage = 5034;

    // Stores the window, host and page size, enables the frame, prepares the
    // page bitmap and attaches itself to the window; false in every case.
    bool attach(Window* window, LayoutHost* host, int32_t width, int32_t height);
    void detach();
    // The window's new size (exchanged for the quarter turns) becomes the
    // page's; a change makes the whole page pending and tells the listeners.
    void resize(int32_t width, int32_t height);
    // Follows the host's display modes: enables or disables the frame and
    // takes the requested orientation when rotation is allowed.
    void refreshMode();
    // The orientation and scrolling commands (ReaderCommand::kNextOrientation
    // to kToggleScrolling).
    bool handleCommand(int32_t code);
    // While scrolling: KeyCode::kFaster and kSlower change the speed, any
    // other key ends the scrolling mode; false when not scrolling.
    bool handleKey(const KeyEvent& event);
    // Copies the area (the whole page without one) from the work bitmap.
    void flushWork(const Rect* area);
    // The window's drawing target: the screen when asked, or when the frame
    // is not attached or not enabled; else the work bitmap while drawing to
    // it, the page bitmap when it has a surface, the screen otherwise.
    void restoreTarget(bool toScreen);
    // Paints the pending area into the page bitmap and copies the collected
    // update from it to the screen.
    void present();

    // The window's invalidation: unites the area (the whole page without
    // one) into the pending area unless drawing to the work bitmap, then
    // tells the listeners; the listeners' answer.
    int invalidate(const Rect* area);
    // A change the window drew: unless drawing to the work bitmap, unites
    // the area (the whole page without one) into the update area and tells
    // the listeners; when the frame is still on its window after that, its
    // first present no longer waits for a pending area.
    void addUpdate(const Rect* area);
    // Forgets the collected update, so the next present copies nothing that
    // was drawn before.
    void discardUpdate();

    // The listeners told of every changed area; a listener may remove
    // itself while it is told.
    bool addListener(Handler* listener);
    bool removeListener(Handler* listener);

    // When the work bitmap holds a valid rendering of the page (the layout's
    // key and the page's start), copies the area from it (flushWork) and
    // answers true; false, drawing nothing, otherwise.
    bool flushWorkPage(int32_t layoutKey, int32_t pageStart, const Rect* area);
    // The work bitmap's rendering no longer stands for a page: any page, or
    // only the one named.
    void forgetWorkPage();
    void forgetWorkPage(int32_t layoutKey, int32_t pageStart);

    // The scroll driver's settings: the step in pixels and the interval in
    // milliseconds the faster and slower keys change, and the offset the page is
    // shown shifted by.
    void setScrollSpeed(int32_t step, int32_t interval);
    void setScrollOffset(int32_t offset);
    // 0 never uses offscreen bitmaps, 1 only the page bitmap, 2 both.
    void setBitmapMode(int32_t mode) { m_bitmapMode = mode; }

    Window* window() const { return m_window; }
    // The page's size (the window's sides exchanged for the quarter turns).
    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }
    // 0 upright, 1 and 2 the quarter turns, 3 the half turn, 255 disabled.
    int32_t orientation() const { return m_orientation; }
    // The orientation the next refreshMode takes.
    int32_t requestedOrientation() const { return m_requestedOrientation; }
    bool enabled() const { return m_enabled; }
    bool scrolling() const { return m_scrolling; }
    int32_t scrollStep() const { return m_scrollStep; }
    int32_t scrollInterval() const { return m_scrollInterval; }
    int32_t scrollOffset() const { return m_scrollOffset; }
    // The page bitmap has a surface to draw into.
    bool hasPageBitmap() const { return m_pageBitmap.hasSurface(); }
    // What must be painted again into the page bitmap.
    const Rect& pendingRect() const { return m_pendingRect; }
    // Page points to window points, and window points to page points.
    const Transform2D& deviceTransform() const { return m_deviceTransform; }
    const Transform2D& rotation() const { return m_rotation; }

private:
    // True when a bitmap that is needed could not be made.
    bool prepareBitmaps();
    void computeTransforms();
    // Stores the page size; true when it changed or the page bitmap's
    // validity did.
    bool setSize(int32_t width, int32_t height);
    // Bitmaps and transforms follow the orientation; false when nothing
    // changed.
    bool applyOrientation(bool changed);
    // The whole page becomes pending (unless drawing to the work bitmap)
    // and the listeners are told.
    void invalidateWholePage();
    void endScrolling();

    Window* m_window = nullptr;   // the window it is attached to, owned beside the frame
    LayoutHost* m_host = nullptr; // the window's host, owned beside the window
    int32_t m_workKey[2] = {-1, 0};
    int32_t m_scrollStep = 1;
    int32_t m_scrollInterval = 50;
    int32_t m_orientation = 0;
    int32_t m_requestedOrientation = 0;
    Rect m_updateRect;
    Rect m_pendingRect;
    Rect m_pageRect;
    bool m_attached = false;
    bool m_fullRedraw = false;
    bool m_scrolling = false;
    bool m_enabled = false;
    bool m_modeChanged = false;
    bool m_modeSeen = false;
    bool m_drawToWork = false;
    bool m_workValid = false;
    bool m_alwaysBuffered = false;
    bool m_firstPresent = true;
    int32_t m_width = 0;
    int32_t m_height = 0;
    Transform2D m_deviceTransform;
    Transform2D m_rotation;
    OffscreenBitmap m_pageBitmap;
    OffscreenBitmap m_workBitmap;
    int32_t m_scrollOffset = 0;
    int32_t m_scrollMark = -1;
    int32_t m_bitmapMode = 2;
    HandlerList m_listeners;
};

// The window's invalidation (WindowFrame::invalidate); 0 without a frame.
int invalidateWindowRect(const Rect* area, Window* window);
