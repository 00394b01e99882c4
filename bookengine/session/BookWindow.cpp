#include "bookengine/session/BookWindow.h"

#include "bookengine/base/DispatchScope.h"
#include "bookengine/layout/GdiWindow.h"
#include "bookengine/layout/PopupWindow.h"
#include "bookengine/session/ReaderApp.h"
#include "bookengine/session/ReaderHost.h"
#include "bookengine/session/ReaderSettings.h"
#include "bookengine/session/ReadingSession.h"

#include <utility>

BookWindow::BookWindow(ReaderApp* owner) : m_app(owner) {
    m_frame.init();
}

BookWindow::~BookWindow() {
    destroyBookWindow(this);
}

std::unique_ptr<GdiWindow> BookWindow::setDrawing(std::unique_ptr<GdiWindow> drawing) {
    return std::exchange(m_drawing, std::move(drawing));
}

std::unique_ptr<ReaderHost> BookWindow::setHost(std::unique_ptr<ReaderHost> host) {
    return std::exchange(m_host, std::move(host));
}

std::unique_ptr<ReaderSettings> BookWindow::setSettings(std::unique_ptr<ReaderSettings> settings) {
    return std::exchange(m_settings, std::move(settings));
}

std::unique_ptr<PrimaryReadingSession>
BookWindow::setSession(std::unique_ptr<PrimaryReadingSession> session) {
    return std::exchange(m_session, std::move(session));
}

namespace {

// Inside a dispatch a part goes when the dispatch is over; otherwise its
// holder deletes it at once, in the fixed order, also while deferred objects are being deleted
// (the application's remaining objects go right after its windows).
template <class T> void destroyPart(std::unique_ptr<T> part) {
    if (DispatchScope::depth() > 0)
        destroyWhenIdle(std::move(part));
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
    if (window->m_drawing)
        closeShownPopups(window->m_drawing.get());
    if (std::unique_ptr<PrimaryReadingSession> session = std::move(window->m_session)) {
        session->closeDocument(); // the window's detach
        // The lists, pages and controls that point at the session through
        // weak pointers read null from now on, also while the session waits
        // for a call it is still running to end (that call finds the book
        // closed and the session pending destruction).
        session->weakRefs().clear();
        destroyPart(std::move(session));
    }
    window->m_frame.releaseDrawing();
    // So do the popups and page objects that point at the host.
    if (window->m_host)
        window->m_host->weakRefs().clear();
    destroyPart(std::move(window->m_host));
    destroyPart(std::move(window->m_drawing));
    if (std::unique_ptr<ReaderSettings> settings = std::move(window->m_settings)) {
        settings->save();
        destroyPart(std::move(settings));
    }
    if (window->m_app) {
        removeWindow(window->m_app, window);
        window->m_app = nullptr;
    }
    window->m_frame.destroy();
    window->m_name.clear();
}
