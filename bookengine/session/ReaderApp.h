#pragma once
// The reader application that a view of a VELA document makes for one
// opened book: the engine-wide objects of that reader (the platform
// object, the open options the view hands in) and its book windows, the
// first of which is the "main" window whose primary session reads the book.

#include <cstdint>
#include <vector>

class BookWindow;
class GenericPlatform;
class PrimaryReadingSession;

// The open options a view hands to openBookInApp; opaque to the reader.
class SessionHostObject {
public:
    SessionHostObject() = default;
    virtual ~SessionHostObject() = default;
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

    GenericPlatform* platform = nullptr;      // owned
    SessionHostObject* openOptions = nullptr; // owned
    std::vector<BookWindow*> windows;         // owned
    BookWindow* mainWindow = nullptr;         // also in windows
};

// Makes the application's platform object and its "main" book window with
// the window's drawing window, reader host and session (no settings yet).
// True on failure (what was made stays for the destructor).
bool createReaderApp(ReaderApp* app);
// Makes the main window's settings from the platform's defaults, keeps the
// host object (taking it over) and starts the window: the session gets its
// settings, and the reading font becomes face 3 of the host. True on
// failure; a null host object fails.
bool openBookInApp(ReaderApp* app, SessionHostObject* host);

void appendWindow(ReaderApp* app, BookWindow* window);
// Takes the first occurrence of the window out of the list; the main window
// pointer is cleared when it was the main window.
void removeWindow(ReaderApp* app, BookWindow* window);
// Deletes the application: the main window, every other window, then the
// open options and the platform object.
void destroyReaderApp(ReaderApp* app);
