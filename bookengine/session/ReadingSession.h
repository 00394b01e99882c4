#pragma once
// The reading session of a book window: it owns the opened book and its
// laid-out screens, knows which screen is current, lays out the screen
// before or after it on request, draws the laid-out screen into an
// offscreen picture when that is asked for and writes where it is as its
// view state.
//
// This session lays a VELA book out as screens of plain words in the
// reading font: markup is skipped, words are wrapped to the view's width
// and screens filled to its height; links keep their targets (a text style
// with the link at each anchor, one without at the anchor's end).
//
// Screen offsets name the view's pages: 0 the current screen, -2 the one
// before it, +2 the one after it.

#include "bookengine/base/Rect.h"
#include "bookengine/base/WideString.h"
#include "bookengine/layout/OffscreenBitmap.h"
#include "bookengine/reader/ReaderClientCallbacks.h"
#include "bookengine/session/ReadingLocation.h"
#include "platform/gdi/Gdi.h"

#include <cstdint>
#include <memory>

class BookWindow;
class ByteStream;
class ContentSource;
class DisplayList;
class GdiWindow;
class ReaderHost;
class ReaderSettings;
class SessionLayout;
class VelaBook;
struct BookLocation;

// The picture of one laid-out screen, reference counted (1 at creation;
// the holder that drops the last reference destroys it).
class ScreenPicture {
public:
    ScreenPicture() = default;
    ScreenPicture(const ScreenPicture&) = delete;
    ScreenPicture& operator=(const ScreenPicture&) = delete;

    void addRef() { ++m_references; }
    void release();

    // Copies the picture into the rectangle of a device context (scaled when
    // the rectangle's size differs); false for an empty rectangle or picture.
    bool draw(HDC context, int32_t x, int32_t y, int32_t width, int32_t height);
    // Fills width x height pixels of 4 bytes each (red, green, blue, then 255)
    // with the picture's top-left part; pixels beyond it are white. False
    // without pixels or picture.
    bool renderInto(uint8_t* pixels, int32_t width, int32_t height);
    // (0, 0) when there is no surface.
    Size size() { return OffscreenBitmap::size(&m_bitmap); }

    OffscreenBitmap& bitmap() { return m_bitmap; }

private:
    ~ScreenPicture() { m_bitmap.releaseDC(); }

    int32_t m_references = 1;
    OffscreenBitmap m_bitmap;
};

// The client callback registration (one object and a companion value) and
// the text-command operation come from ReaderClientHost.
class ReadingSession : public ReaderClientHost {
public:
    ReadingSession();
    ~ReadingSession() override;
    ReadingSession(const ReadingSession&) = delete;
    ReadingSession& operator=(const ReadingSession&) = delete;

    // ---- set up by the book window ----
    void setSettings(ReaderSettings* settings);
    void setWindow(GdiWindow* window) { m_window = window; }
    void setHost(ReaderHost* host) { m_host = host; }
    void setOwner(BookWindow* owner) { m_owner = owner; }
    ReaderSettings* settings() const { return m_settings; }
    GdiWindow* window() const { return m_window; }
    ReaderHost* host() const { return m_host; }
    BookWindow* owner() const { return m_owner; }

    // ---- the book ----
    // Opens a VELA book file in place of the open one; the current screen
    // becomes the first. False (the open book stays) when the file is no
    // VELA book.
    bool openBookFile(const char16_t* path);
    void closeBook();
    bool hasBook() const { return m_book != nullptr; }
    VelaBook* book() const { return m_book; }
    // The content source over the open book (it owns the book), or null.
    ContentSource* contentSource() const { return m_source; }
    // The page layout, made on first request once the session has its
    // window and settings (it keeps its view size across books); null
    // before.
    SessionLayout* layout();

    // ---- what the pages of a view read ----
    // The start of the current screen; 0 while the cover is shown, -1 with
    // no book.
    int32_t currentPosition() const;
    // The end of the laid-out screen (the one the last layoutPage made),
    // -1 with no book.
    int32_t screenEndPosition() const;
    // The start of the laid-out screen, -1 with no book.
    int32_t screenStartPosition() const;
    // Whether the current screen is the cover.
    bool isCoverShown() const { return m_coverShown; }
    // Lays out the screen at the offset from the current one (0, -2, +2)
    // unless it is the laid-out screen already; false when there is no such
    // screen or no book.
    bool layoutPage(int32_t offset);
    // The offset of the laid-out screen (0 when nothing is laid out).
    int32_t laidOutOffset() const { return m_laidOffset; }
    // The items of the laid-out screen, or null before any layout.
    const DisplayList* displayList() const { return m_list.get(); }
    // The picture of the laid-out screen with one reference for the caller
    // (drawn on the first request), or null.
    ScreenPicture* screenPicture();
    // Appends the view state (the current position, big-endian); false with
    // no book or when the stream cannot grow.
    bool writeViewState(ByteStream& stream);

    // ---- moving ----
    // Shows the screen that holds the text position; false with no book or
    // a position outside the text.
    bool gotoTextPosition(int32_t position);
    // Forgets the laid-out screens after a change of settings and lays the
    // current one out again at the same text position.
    void refreshView();
    bool hasNextScreen();
    bool hasPreviousScreen();
    bool nextScreen();
    bool previousScreen();
    // Whether the book has a cover picture of its own (not a generated one).
    bool hasCover();
    bool showCover();

    // ---- commands ----
    // Runs a text command: a command number in decimal ("66" next screen,
    // "67" previous screen). False for any other text or a refused command.
    bool runWidgetEvent(const WideString& command) override;
    virtual bool acceptsCommand(int32_t command);
    virtual bool performCommand(int32_t command);

protected:
    // The index of the screen that holds the position (-1 for none).
    int32_t screenIndexOf(int32_t position);

private:
    bool layoutScreen(int32_t index);
    // Draws the laid-out screen into a new picture; null when it cannot.
    ScreenPicture* drawLaidOut();
    void dropLaidOut();

    ReaderSettings* m_settings = nullptr; // not owned
    GdiWindow* m_window = nullptr;        // not owned
    ReaderHost* m_host = nullptr;         // not owned
    BookWindow* m_owner = nullptr;        // not owned
    VelaBook* m_book = nullptr;           // owned by the source (it owns its database)
    ContentSource* m_source = nullptr;    // counted
    std::unique_ptr<SessionLayout> m_layout;
    int32_t m_current = 0; // index of the current screen
    bool m_coverShown = false;
    int32_t m_laidIndex = -1; // index of the laid-out screen (-1 none, -2 the cover)
    int32_t m_laidOffset = 0;
    std::unique_ptr<DisplayList> m_list;
    ScreenPicture* m_picture = nullptr;
};

// The session of a book window, with its controller operations.
class PrimaryReadingSession : public ReadingSession {
public:
    PrimaryReadingSession() = default;
    ~PrimaryReadingSession() override;

    // Starts the controller (value 1: start without opening a book); false
    // when the window has no settings or drawing window.
    bool start(int32_t value);
    // Opens the book named by a URL-escaped path; false on failure.
    bool openEscapedPath(const WideString& escapedPath);
    // The step after opening: the current screen is the first one.
    void startUp();
    bool hasNextPage() { return hasNextScreen(); }
    bool hasPreviousPage() { return hasPreviousScreen(); }
    bool gotoCover() { return showCover(); }
    // The guide's "toc" reference.
    bool gotoContents();
    // Where reading starts: the book's start-reading place, else the
    // beginning.
    bool gotoFirstTextPage();
    bool gotoBeginning() { return gotoTextPosition(0); }
    // The guide reference of a type ("toc"); false without one with a
    // position.
    bool findGuideReference(const char16_t* type, BookLocation* location);
    // Closes the book; the session stays usable.
    void close();
    ReaderSettings* layoutSettings() const { return settings(); }
    bool isStarted() const { return m_started; }

private:
    bool m_started = false;
};
