#pragma once
// The frame between a window and the screen: it keeps the window's page in
// an offscreen page bitmap (and a second work bitmap), collects what must be
// painted again and what must be copied to the screen, and tells its
// listeners of every changed area. Rotation and the scrolling mode keep
// their fields here; the upright display is what is implemented.

#include "bookengine/base/Rect.h"
#include "bookengine/base/Transform2D.h"
#include "bookengine/layout/HandlerList.h"
#include "bookengine/layout/OffscreenBitmap.h"

#include <cstdint>

class Window;

class WindowFrame {
public:
    WindowFrame();
    ~WindowFrame();
    WindowFrame(const WindowFrame&) = delete;
    WindowFrame& operator=(const WindowFrame&) = delete;

    // Stores the window, host and page size, enables the frame, prepares the
    // page bitmap and attaches itself to the window; false in every case.
    bool attach(Window* window, void* host, int32_t width, int32_t height);
    void detach();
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

    Window* window = nullptr;
    void* host = nullptr;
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
