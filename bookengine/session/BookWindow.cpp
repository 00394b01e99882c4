#include "bookengine/session/BookWindow.h"

#include "bookengine/base/DispatchScope.h"
#include "bookengine/layout/GdiWindow.h"
#include "bookengine/layout/PopupWindow.h"
#include "bookengine/session/ReaderApp.h"
#include "bookengine/session/ReaderHost.h"
#include "bookengine/session/ReaderSettings.h"
#include "bookengine/session/ReadingSession.h"

#include <utility>

BookWindow::BookWindow(ReaderApp* owner) : app(owner) {
    frame.init();
}

BookWindow::~BookWindow() {
    destroyBookWindow(this);
}

namespace {

// Inside a dispatch a part goes when the dispatch is over; otherwise at
// once, in the fixed order, also while deferred objects are being deleted
// (the application's remaining objects go right after its windows).
template <class T> void destroyPart(T* part) {
    if (DispatchScope::depth() > 0)
        destroyWhenIdle(part);
    else
        delete part;
}

// A shown popup deletes itself only when hidden, and a window that goes
// forgets its children: the popups still shown on it are hidden first,
// while the session and host they use are there.
void closeShownPopups(Window* window) {
    for (uint32_t i = window->childCount(); i-- > 0;) {
        if (i >= window->childCount())
            continue; // hiding one took others with it
        auto* popup = dynamic_cast<PopupWindow*>(window->child(i));
        if (popup && popup->isShown())
            popup->setShown(false);
    }
}

} // namespace

void destroyBookWindow(BookWindow* window) {
    if (!window)
        return;
    if (window->drawing)
        closeShownPopups(window->drawing);
    if (PrimaryReadingSession* session = window->session) {
        window->session = nullptr;
        session->closeDocument(); // the window's detach
        // A session call still running reads the session as gone through
        // its weak links, and returns without touching the closed book.
        session->weakRefs().clear();
        destroyPart(session);
    }
    window->frame.releaseDrawing();
    if (window->host)
        window->host->weakRefs().clear();
    destroyPart(std::exchange(window->host, nullptr));
    destroyPart(std::exchange(window->drawing, nullptr));
    if (ReaderSettings* settings = window->settings) {
        window->settings = nullptr;
        settings->save();
        destroyPart(settings);
    }
    if (window->app) {
        removeWindow(window->app, window);
        window->app = nullptr;
    }
    window->frame.destroy();
    window->name.clear();
}
