#pragma once
// The reader application that a view of a VELA document makes for one
// opened book: the engine-wide objects of that reader (the script value
// store, the platform object, the content-source manager, the open options
// the view hands in, the shared resources and the settings file) and its
// book windows, the first of which is the "main" window whose primary
// session reads the book.
//
// Setup runs createReaderApp, then openBookInApp, then the main window
// session's start; each setup step answers true on failure and leaves what
// it made for destroyReaderApp.

#include "bookengine/base/RefPtr.h"

#include <cstdint>
#include <memory>
#include <vector>

class AnnotationFile;
class BookWindow;
class ContentSourceManager;
class GenericPlatform;
class PrimaryReadingSession;
class ReadingSession;
class ScriptValueStore;

// The open options a view hands to openBookInApp; opaque to the reader.
class SessionHostObject {
public:
    SessionHostObject() = default;
    virtual ~SessionHostObject() = default;
};

// The resources an embedding shares with every session, layout and form
// list of the application; opaque to the reader.
class SharedResources {
public:
    virtual ~SharedResources() = default;
};

class ReaderApp {
public:
    ReaderApp();
    // destroyReaderApp.
    ~ReaderApp();
    ReaderApp(const ReaderApp&) = delete;
    ReaderApp& operator=(const ReaderApp&) = delete;

    // The main window's session, or null.
    PrimaryReadingSession* mainSession() const;

    // The engine-wide objects, each owned; null until the setup step that
    // makes them, and again once the application is destroyed. The value
    // store outlives every session.
    ScriptValueStore* values() const { return m_values.get(); }
    GenericPlatform* platform() const { return m_platform.get(); }
    ContentSourceManager* sources() const { return m_sources.get(); }
    SessionHostObject* openOptions() const { return m_openOptions.get(); }
    // May be null.
    SharedResources* sharedResources() const { return m_sharedResources.get(); }
    void setSharedResources(std::unique_ptr<SharedResources> resources);
    // May be null; the application holds one reference of its own.
    AnnotationFile* settingsFile() const { return m_settingsFile.get(); }
    void setSettingsFile(RefPtr<AnnotationFile> file);

    // The book windows, in the order they joined. The application deletes
    // those still there when it goes; a window deleted before takes itself
    // out (removeWindow). The main window is one of them, or null.
    const std::vector<std::unique_ptr<BookWindow>>& windows() const { return m_windows; }
    BookWindow* mainWindow() const { return m_mainWindow; }

    // The setup steps and the list operations below.
    bool create();
    bool openBook(SessionHostObject* openOptions);
    // Takes the window over.
    void appendWindow(BookWindow* window);
    // Gives a window that is being deleted up, without deleting it.
    void removeWindow(BookWindow* window);
    void destroy();

private:
    bool deferDestruction();
    void destroyNow();

    std::unique_ptr<ScriptValueStore> m_values;
    std::unique_ptr<GenericPlatform> m_platform;
    std::unique_ptr<ContentSourceManager> m_sources;
    std::unique_ptr<SessionHostObject> m_openOptions;
    std::unique_ptr<SharedResources> m_sharedResources;
    RefPtr<AnnotationFile> m_settingsFile;
    std::vector<std::unique_ptr<BookWindow>> m_windows;
    BookWindow* m_mainWindow = nullptr; // also in m_windows
};

// The application's platform object and value store, and its main window
// ("main" and the window's identity in hexadecimal) with the window's
// reader host. True on failure.
bool createReaderApp(ReaderApp* app);
// The content-source manager and the open options (taken over, a null one
// fails), then the main window's session (createPrimarySession). True on
// failure.
bool openBookInApp(ReaderApp* app, SessionHostObject* openOptions);
// The window's settings (from the settings file, else the platform's
// values), its drawing window and its primary session, wired to each other
// and to the host. True on failure.
bool createPrimarySession(BookWindow* window);
// A session for a page of the window that shares the given session's
// settings, host, window, source manager and shared resources and owns
// none of them; null when it cannot be made.
ReadingSession* copySession(ReadingSession* session);

void appendWindow(ReaderApp* app, BookWindow* window);
// Takes the first occurrence of the window out of the list; the main window
// pointer is cleared when it was the main window.
void removeWindow(ReaderApp* app, BookWindow* window);
// Deletes the application: the main window, every other window, then the
// source manager, the open options, the value store, the settings file,
// the shared resources and the platform object. Inside a DispatchScope they
// are handed over to an application object that destroyWhenIdle deletes
// when the dispatch is over, and the given one is left empty at once.
void destroyReaderApp(ReaderApp* app);
