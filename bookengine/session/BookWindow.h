#pragma once
// One book window of a reader application: its drawing window, reader
// host, settings and primary reading session, each owned, and the
// offscreen pieces the window draws its pages into.

#include "bookengine/base/Rect.h"
#include "bookengine/base/WideString.h"
#include "bookengine/layout/BookWindowFrame.h"

#include <cstdint>

class GdiWindow;
class PrimaryReadingSession;
class ReaderApp;
class ReaderHost;
class ReaderSettings;

class BookWindow {
public:
    // An empty window of the application (not yet in its list), its frame
    // pieces prepared.
    explicit BookWindow(ReaderApp* owner);
    // destroyBookWindow.
    ~BookWindow();
    BookWindow(const BookWindow&) = delete;
    BookWindow& operator=(const BookWindow&) = delete;

    // The rectangle the window shows the book in.
    void setRect(const Rect& rect) { bounds = rect; }

    ReaderApp* app;
    GdiWindow* drawing = nullptr;
    ReaderHost* host = nullptr;
    ReaderSettings* settings = nullptr;
    PrimaryReadingSession* session = nullptr;
    // "main" followed by the window's identity in hexadecimal.
    WideString name;
    BookWindowFrame frame;
    Rect bounds{0, 0, 0, 0};
};

// Hides the popups still shown on the drawing window (each deletes itself),
// then deletes the window's parts in their fixed order: the session
// (detached first), the frame's drawing state, the host and the drawing
// window, the settings (saved first, a failure ignored), each through
// destroyWhenIdle, so that parts still running a call go when it is over;
// then the window
// leaves its application's list and its frame pieces and name are freed.
// Any part may be missing.
void destroyBookWindow(BookWindow* window);
