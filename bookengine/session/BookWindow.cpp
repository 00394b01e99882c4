#include "bookengine/session/BookWindow.h"

#include "bookengine/layout/GdiWindow.h"
#include "bookengine/session/ReaderApp.h"
#include "bookengine/session/ReaderHost.h"
#include "bookengine/session/ReaderSettings.h"
#include "bookengine/session/ReadingSession.h"

BookWindow::BookWindow(ReaderApp* owner) : app(owner) {
    frame.init();
}

BookWindow::~BookWindow() {
    destroyBookWindow(this);
}

void destroyBookWindow(BookWindow* window) {
    if (!window)
        return;
    if (PrimaryReadingSession* session = window->session) {
        window->session = nullptr;
        session->closeDocument(); // the window's detach
        delete session;
    }
    window->frame.releaseDrawing();
    delete window->host;
    window->host = nullptr;
    delete window->drawing;
    window->drawing = nullptr;
    if (ReaderSettings* settings = window->settings) {
        window->settings = nullptr;
        settings->save();
        delete settings;
    }
    if (window->app) {
        removeWindow(window->app, window);
        window->app = nullptr;
    }
    window->frame.destroy();
    window->name.clear();
}
