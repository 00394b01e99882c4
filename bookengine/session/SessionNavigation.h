#pragma once
// A reading session's navigation: addresses turned into what the view
// shows, the back and forward history of the places shown, the named
// places of a book, and the last reading place kept in the book's
// annotation file. The session shows what this part opens: it keeps the
// document, the address and the page control on screen, and its slot
// operations that move the reader forward here. Navigation reaches the
// session through a NavigationSite only.
//
// What is opened may run scripts and view events that close the session's
// window: every step that calls out runs inside a dispatch scope, so the
// session (and this part of it) outlives the call, and the steps that would
// open or save more ask the session's goingAway first.

#include "bookengine/base/WideString.h"
#include "bookengine/script/ScriptCallRecord.h"
#include "bookengine/session/ReadingLocation.h"
#include "bookengine/session/SessionPartSite.h"

#include <cstdint>

class AnnotationFile;
class BookPageLayout;
class ByteStream;
class ContentSource;
class Control;
class GdiWindow;
class OebUrl;
class ReaderClientCallbacks;
class RememberedLookupPanel;
struct Point;
struct BookLocation;
struct NavigateStatus;

// What navigation is given by the session it moves besides what every part
// is: the laid-out book of the document shown, the other parts it saves or
// opens, and the operations of the session's table that navigation goes
// through (a session type may replace them).
class NavigationSite : public SessionPartSite {
public:
    // ---- the laid-out book ----
    // The laid-out book; null before the book page was first needed.
    virtual BookPageLayout* pageLayout() = 0;
    // Makes the layout when missing; false (the host shows why) when the
    // text cannot be laid out.
    virtual bool ensureLayout() = 0;
    // The screens drawn for the place shown are forgotten: it moved.
    virtual void dropLaidOut() = 0;
    // The book shown has a cover picture.
    virtual bool hasCover() = 0;

    // ---- the session's other parts ----
    // The book's annotation file, with one reference of the session's own.
    virtual AnnotationFile* annotations() const = 0;
    virtual void setAnnotations(AnnotationFile* file) = 0;
    // An index, query or list page made again from its suffix; null when
    // it cannot be.
    virtual Control* pageForSuffix(const LocationSuffix& suffix) = 0;
    // The page's forms keep their state with the reading place.
    virtual void saveFormStates(bool closing) = 0;
    // The lookup panel that remembered itself before an entry of it was
    // followed, and a panel made, restored from the state's block and
    // shown.
    virtual RememberedLookupPanel& rememberedLookupPanel() = 0;
    virtual bool openLookupPanel(ByteStream& state) = 0;

    // ---- the session itself ----
    // The window's own session: the one its host shows.
    virtual bool isMainSession() const = 0;
    virtual ReaderClientCallbacks* registeredClientCallbacks() const = 0;
    // The session's own closeDocument, never the window's (which detaches
    // the window too).
    virtual void closeOwnDocument() = 0;

    // ---- the operations of the session's table ----
    virtual bool navigate(const WideString& text, bool absolute, NavigateStatus& status) = 0;
    virtual bool runCommand(const OebUrl& url, const WindowCommand& command) = 0;
    virtual bool gotoPage(int32_t n) = 0;
    virtual bool gotoFirstPage() = 0;
    virtual bool gotoToc() = 0;
    virtual bool gotoStartReading() = 0;
    virtual bool gotoAnchor(const WideString& text) = 0;
    virtual bool showPosition(int32_t position) = 0;
    virtual bool forward() = 0;
};

class SessionNavigation {
public:
    explicit SessionNavigation(NavigationSite& site) : m_site(site) {}
    SessionNavigation(const SessionNavigation&) = delete;
    SessionNavigation& operator=(const SessionNavigation&) = delete;

    // The places visited, with the index of the one shown.
    LocationHistory& history() { return m_history; }
    const LocationHistory& history() const { return m_history; }
    // The start of the screen shown; 0 while the cover is shown, -1 with no
    // book.
    int32_t currentPosition() const;
    // Appends the view state (the current position, big-endian); false with
    // no book or when the stream cannot grow.
    bool writeViewState(ByteStream& stream) const;

    // ---- addresses ----
    // Opens an address given as text, absolute or relative to the place
    // shown (a bare suffix is another place of the document shown).
    bool navigate(const WideString& text, bool absolute, NavigateStatus& status);
    // The reader's own address (the last book) as navigate resolves it
    // while the manager's second open-mode flag is set: a partial path
    // joins the document shown without the confinement of content links.
    bool resolveOwnAddress(const WideString& text, OebUrl& url);
    // The base address of relative links: the source's address, joined with
    // the name of the book's document that holds the page shown.
    bool currentAddress(OebUrl& out);
    // Opens a parsed address: the work behind navigate. The place shown is
    // pushed first; a failure is reported (message 5028) and steps back.
    bool openAddress(OebUrl& url, NavigateStatus& status);
    // The source of an address with one reference for the caller: the one
    // shown when it is the same address, else the manager's; silent when
    // the manager asks that its failures not be shown.
    ContentSource* sourceForAddress(OebUrl& url, bool* silent);
    // Message 5028 with the address (and the command's text when one was
    // run); the entry pushed for the open is stepped back to.
    void reportOpenFailure(const OebUrl& url, bool silent, bool pushed, int32_t mode,
                           const WideString* commandText = nullptr);

    // ---- opening ----
    // Makes the source the session's document (one reference of its own);
    // changed is false when it shows that address and view already. The
    // window's own session records the book as the last one and opens its
    // annotation file.
    bool openSource(ContentSource* source, int32_t viewNumber, bool* changed);
    // Opens the source at the suffix; with useStart and no suffix at the
    // place the annotation file remembers.
    bool openDocument(ContentSource* source, const WideString& suffix, bool useStart);
    // Shows the page control the location suffix names.
    bool showSuffix(const WideString& suffix, bool forced, bool* changed, bool announce);
    // After an open: the document-loaded event, then the anchor of the
    // address, or the last reading place, or a refresh.
    void afterOpen(bool useStart, bool sourceChanged, bool pageChanged, bool anchorsAllowed);
    // The last reading place of the annotation file shown again; the
    // book's start-reading place when there is none.
    void restoreLastPosition();
    // Saves the place shown (and its page state) in the annotation file.
    void saveAnnotationState(bool closing);
    // Opens the book the settings name as the last one; false when there is
    // none or it does not open. A failure is not reported.
    bool reopenLastBook();

    // ---- locations ----
    // Writes and reads a location's address, position words and state.
    bool storeLocation(ReadingLocation& location, bool fromLayout);
    bool restoreLocation(ReadingLocation& location);
    // Reopens a stored location.
    bool openLocation(ReadingLocation& location, bool fromHistory);
    // From the stream's read position: when it holds a lookup panel block,
    // the whole window is marked for redrawing, a full refresh is asked for
    // and the panel is made, restored from the block and shown. False when
    // there is no block.
    bool openStickyPopup(ByteStream& state);

    // ---- the history ----
    // Records the current location in the history; false when it cannot
    // (or while the history is replayed).
    bool pushHistory(bool* changed = nullptr);
    // One entry back; at the start, with atStartAction, the library or the
    // last book.
    bool stepBack(bool atStartAction);
    bool forward();
    bool backToMarked();
    bool gotoHistoryIndex(int32_t index);
    bool backToOtherAddress();

    // ---- named places ----
    bool gotoStart();
    // The book's "toc", else "start", else (inside a container) the
    // container's, else the first page.
    bool gotoToc();
    bool gotoStartReading() { return startReadingPlace(true); }
    // The book's start-reading place, else (with intoContainer) the one of
    // its container, else its first page.
    bool startReadingPlace(bool intoContainer);
    // For a document reached inside a container: the container opened in
    // its place, for gotoToc and gotoStartReading to look there; false for
    // any other document or when the container does not open.
    bool openContainer();
    bool gotoCover();
    bool gotoIndexEntry(int32_t n);
    bool gotoAnchor(const WideString& text);
    // The book page at the text position, the place shown pushed first.
    bool showPosition(int32_t position);
    bool gotoRandomEntry(const WideString& table);

    // ---- page moves ----
    // The book page, shown when a special page is (pushing the location
    // first when asked); false without a control or when it cannot be
    // shown.
    bool ensureBookPage(bool push, bool* changed, bool* switched);
    // Page n of the book (from 1, -1 the last); 0 answers false.
    bool gotoPage(int32_t n);
    bool gotoFirstPage();
    bool gotoLastPage();
    // A page step (PageStep): on a list page the list's command of the
    // step, on the book page the layout's turn by the step (to the cover
    // before the first page of a book that has one; a code past the steps
    // of three lines turns a screen), on the cover page leaving it for the
    // first page.
    bool gotoPageRelative(int32_t code);
    // Shows the screen that holds the text position; false with no book or
    // a position outside the text.
    bool gotoTextPosition(int32_t position);
    bool hasNextScreen();
    bool hasPreviousScreen();
    // The next and the previous screen when there is one, turned as the
    // page steps of a screen turn them.
    bool nextScreen();
    bool previousScreen();
    // The cover page, with the book's first page after it.
    bool showCover();
    // ReaderCommand::kNextScreen and kPreviousScreen.
    bool acceptsCommand(int32_t command);
    bool performCommand(int32_t command);
    // The layout's scroll boxes moved by the amount; false when none moved
    // or another page shows.
    bool scrollBook(int32_t amount, const Point& point);
    // Closes the document and opens its address again at the same place
    // (the cart's changes show); true without a document.
    bool reloadDocument();

private:
    // The book page's two position words and its block of the state.
    bool savePageState(ByteStream& stream, int32_t* viewPosition, int32_t* textPosition);
    bool restorePageState(ByteStream& stream, int32_t viewPosition, int32_t textPosition);
    // The current place written into the history at its index.
    void syncCurrent();
    // Whether a step back from the first page shows the book's cover.
    bool coverBeforeText();
    bool followTarget(const BookLocation& location);
    bool findNamedTarget(const char16_t* name, int32_t kind, BookLocation* location);

    // What the site gives, by name.
    SessionEvents& events() const { return m_site.events(); }
    SessionDocument& document() const { return m_site.document(); }
    ContentSource* contentSource() const;
    BookPageLayout* layout() const { return m_site.pageLayout(); }
    ReaderHost* host() const { return m_site.setup().host; }
    ReaderSettings* settings() const { return m_site.setup().settings; }
    ContentSourceManager* sourceManager() const { return m_site.setup().sources; }
    GdiWindow* window() const { return m_site.setup().window; }

    NavigationSite& m_site; // the owner
    LocationHistory m_history;
    // The view number the document shown was opened with (-1 before the
    // first open): an open of the same address and view does nothing.
    int32_t m_viewNumber = -1;
};
