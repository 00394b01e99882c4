#include "bookengine/layout/BookWindowFrame.h"

#include "bookengine/layout/Window.h"

#include <new>

bool BookWindowFrame::init() {
    if (!m_frame)
        m_frame.reset(new (std::nothrow) WindowFrame());
    return m_frame != nullptr;
}

bool BookWindowFrame::attach(Window* window, LayoutHost* host, int32_t width, int32_t height) {
    if (!m_frame || !window)
        return false;
    releaseDrawing();
    m_frame->attach(window, host, width, height);
    return true;
}

void BookWindowFrame::releaseDrawing() {
    if (!m_frame)
        return;
    // The window forgets the frame first, so it never draws through pieces
    // that were let go.
    Window* window = m_frame->window();
    if (window && window->frame() == m_frame.get())
        window->setFrame(nullptr);
    m_frame->detach();
}

void BookWindowFrame::destroy() {
    releaseDrawing();
    m_frame.reset();
}
