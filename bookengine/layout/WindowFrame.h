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

    // Commands of handleCommand.
    static constexpr int32_t kNextOrientation = 74;
    static constexpr int32_t kStartScrolling = 79;
    static constexpr int32_t kEndScrolling = 80;
    static constexpr int32_t kEndScrollingAndMove = 81;
    static constexpr int32_t kToggleScrolling = 82;
    // Keys of the scrolling mode.
    static constexpr uint32_t kFasterKey = 21;
    static constexpr uint32_t kSlowerKey = 22;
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
    // Orientation commands 74-78 and the scrolling commands 79-82.
    bool handleCommand(int32_t code);
    // While scrolling: keys 21 and 22 change the speed, any other ends the
    // scrolling mode; false when not scrolling.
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
    // True when a bitmap that is needed could not be made.
    bool prepareBitmaps();
    void computeTransforms();
    // Stores the page size; true when it changed or the page bitmap's
    // validity did.
    bool setSize(int32_t width, int32_t height);
    // Bitmaps and transforms follow the orientation; false when nothing
    // changed.
    bool applyOrientation(bool changed);

    Window* window = nullptr;
    LayoutHost* host = nullptr;
    int32_t workKey[2] = {-1, 0};
    int32_t scrollStep = 1;
    int32_t scrollInterval = 50;
    int32_t reserved = 0;
    int32_t orientation = 0;
    int32_t requestedOrientation = 0;
    Rect updateRect;
    Rect pendingRect;
    Rect pageRect;
    bool attached = false;
    bool fullRedraw = false;
    bool scrolling = false;
    bool enabled = false;
    bool modeChanged = false;
    bool modeSeen = false;
    bool drawToWork = false;
    bool workValid = false;
    bool alwaysBuffered = false;
    bool firstPresent = true;
    int32_t width = 0;
    int32_t height = 0;
    Transform2D deviceTransform;
    Transform2D rotation;
    OffscreenBitmap pageBitmap;
    OffscreenBitmap workBitmap;
    int32_t scrollOffset = 0;
    int32_t scrollMark = -1;
    int32_t bitmapMode = 2;
    HandlerList listeners;
};

// The window's invalidation: unites the area (the whole page without one)
// into the frame's pending area unless it draws to its work bitmap, then
// tells the listeners; 0 without a frame, else the listeners' answer.
int invalidateWindowRect(const Rect* area, Window* window);
