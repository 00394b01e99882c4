#include "bookengine/session/BookWindow.h"

#include "bookengine/layout/GdiWindow.h"
#include "bookengine/session/ReaderApp.h"
#include "bookengine/session/ReaderHost.h"
#include "bookengine/session/ReaderSettings.h"
#include "bookengine/session/ReadingSession.h"

BookWindow::~BookWindow() {
    destroyBookWindow(this);
}

void destroyBookWindow(BookWindow* window) {
    if (!window)
        return;
    if (window->session) {
        window->session->close();
        delete window->session;
        window->session = nullptr;
    }
    delete window->host;
    window->host = nullptr;
    delete window->drawing;
    window->drawing = nullptr;
    if (window->settings) {
        window->settings->save(); // a failure changes nothing here
        delete window->settings;
        window->settings = nullptr;
    }
    if (window->app) {
        removeWindow(window->app, window);
        window->app = nullptr;
    }
    window->name.clear();
}
