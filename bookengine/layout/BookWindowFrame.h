#pragma once
// The offscreen drawing pieces a book window keeps beside its drawing
// window: the window frame that holds the page bitmap the window's pages
// are drawn into and presented from.

#include "bookengine/layout/WindowFrame.h"

#include <cstdint>
#include <memory>

class LayoutHost;
class Window;

class BookWindowFrame {
public:
    BookWindowFrame() = default;
    ~BookWindowFrame() { destroy(); }
    BookWindowFrame(const BookWindowFrame&) = delete;
    BookWindowFrame& operator=(const BookWindowFrame&) = delete;

    // Empty pieces for a new window; false when they cannot be made.
    bool init();
    // The frame joins the window with the page size (a frame already on a
    // window leaves it first); false without pieces or window.
    bool attach(Window* window, LayoutHost* host, int32_t width, int32_t height);
    // Lets go of the window and of the bitmaps drawn for it; called before
    // the window is destroyed.
    void releaseDrawing();
    // Frees the pieces; the last step of closing a book window.
    void destroy();

    // Null before init and after destroy.
    WindowFrame* frame() const { return m_frame.get(); }

private:
    std::unique_ptr<WindowFrame> m_frame;
};
