#pragma once
// One book window of a reader application: its drawing window, reader
// host, settings and primary reading session, each owned.

#include "bookengine/base/Rect.h"
#include "bookengine/base/WideString.h"

#include <cstdint>

class GdiWindow;
class PrimaryReadingSession;
class ReaderApp;
class ReaderHost;
class ReaderSettings;

class BookWindow {
public:
    // An empty window of the application (not yet in its list).
    explicit BookWindow(ReaderApp* owner) : app(owner) {}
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
    Rect bounds{0, 0, 0, 0};
};

// Deletes the window's parts in their order: the session (after closing
// it), the host and the drawing window, the settings (saved first); then
// takes the window out of its application's list.
void destroyBookWindow(BookWindow* window);
