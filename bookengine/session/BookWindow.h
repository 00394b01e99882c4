#pragma once
// One book window of a reader application: its drawing window, reader
// host, settings and primary reading session, each owned, and the
// offscreen pieces the window draws its pages into.

#include "bookengine/base/Rect.h"
#include "bookengine/base/WideString.h"
#include "bookengine/layout/BookWindowFrame.h"

#include <cstdint>
#include <memory>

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

    // The application whose list holds the window; none once it left it.
    ReaderApp* app() const { return m_app; }
    void setApp(ReaderApp* app) { m_app = app; }

    // The window's parts, each owned. A part set again replaces the one
    // before, which the caller gets back.
    GdiWindow* drawing() const { return m_drawing.get(); }
    ReaderHost* host() const { return m_host.get(); }
    ReaderSettings* settings() const { return m_settings.get(); }
    PrimaryReadingSession* session() const { return m_session.get(); }
    std::unique_ptr<GdiWindow> setDrawing(std::unique_ptr<GdiWindow> drawing);
    std::unique_ptr<ReaderHost> setHost(std::unique_ptr<ReaderHost> host);
    std::unique_ptr<ReaderSettings> setSettings(std::unique_ptr<ReaderSettings> settings);
    std::unique_ptr<PrimaryReadingSession>
    setSession(std::unique_ptr<PrimaryReadingSession> session);

    // "main" followed by the window's identity in hexadecimal.
    const WideString& name() const { return m_name; }
    void setName(const WideString& name) { m_name = name; }
    BookWindowFrame& frame() { return m_frame; }
    // The rectangle the window shows the book in.
    const Rect& bounds() const { return m_bounds; }
    void setRect(const Rect& rect) { m_bounds = rect; }

private:
    friend void destroyBookWindow(BookWindow* window);

    ReaderApp* m_app; // the application that owns the window; not owned
    std::unique_ptr<GdiWindow> m_drawing;
    std::unique_ptr<ReaderHost> m_host;
    std::unique_ptr<ReaderSettings> m_settings;
    std::unique_ptr<PrimaryReadingSession> m_session;
    WideString m_name;
    BookWindowFrame m_frame;
    Rect m_bounds{0, 0, 0, 0};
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
