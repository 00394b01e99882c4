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

#include <cstdint>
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
    ReaderApp() = default;
    // destroyReaderApp.
    ~ReaderApp();
    ReaderApp(const ReaderApp&) = delete;
    ReaderApp& operator=(const ReaderApp&) = delete;

    // The main window's session, or null.
    PrimaryReadingSession* mainSession() const;

    ScriptValueStore* values = nullptr;         // owned; outlives every session
    GenericPlatform* platform = nullptr;        // owned
    ContentSourceManager* sources = nullptr;    // owned
    SessionHostObject* openOptions = nullptr;   // owned
    SharedResources* sharedResources = nullptr; // owned; may be null
    AnnotationFile* settingsFile = nullptr;     // owned (one reference); may be null
    std::vector<BookWindow*> windows;           // owned
    BookWindow* mainWindow = nullptr;           // also in windows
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
