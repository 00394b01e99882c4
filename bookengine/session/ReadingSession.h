#pragma once
// The reading session: the controller of one open book view. It owns what
// the view shows (the laid-out book, or a special page), the address of
// what is shown, the back and forward history and the link to the book's
// annotation file. It is at once the script host that page scripts see as
// `window`, the container control that holds the page control on screen,
// and the listener of its layout's view events.
//
// Redraws are batched: every operation that opens a document or runs a
// command raises the refresh depth, and one refresh runs when the outermost
// operation ends. Callbacks of the client, the host and scripts may close
// the session's window while an operation runs: the session is then handed
// to destroyWhenIdle, and every operation that calls out opens a
// DispatchScope (a refresh batch is one), so the session outlives the call.
// A call that carries on after its window closed finds the document closed
// and the host gone; the few steps that would open, save or tell something
// more ask goingAway first.
//
// Screen offsets name the view's pages for the reader interface's pages by
// their screen step: PageStep::kSame the current screen, kScreenBack the one
// before it, kScreenForward the one after it.
//
// The session's parts reach it through narrow sites: the document through
// a PageHolder, navigation through a NavigationSite, the marks through an
// AnnotationSite, the drawing of its screens through a DrawingSite, and all
// of them tell it their events through SessionEvents. The session's own names for what
// a site asks are the sites' answers.

#include "bookengine/base/DispatchScope.h"
#include "bookengine/base/OebUrl.h"
#include "bookengine/base/Rect.h"
#include "bookengine/base/RefPtr.h"
#include "bookengine/base/SegmentedArray.h"
#include "bookengine/base/WideString.h"
#include "bookengine/content/AnnotationFile.h"
#include "bookengine/content/ContentSource.h"
#include "bookengine/layout/Control.h"
#include "bookengine/layout/FrameContainer.h"
#include "bookengine/layout/HandlerList.h"
#include "bookengine/layout/ImageOpener.h"
#include "bookengine/layout/LayoutListener.h"
#include "bookengine/layout/OffscreenBitmap.h"
#include "bookengine/reader/ReaderClientCallbacks.h"
#include "bookengine/script/ScriptCallRecord.h"
#include "bookengine/script/ScriptContext.h"
#include "bookengine/session/BookPageView.h"
#include "bookengine/session/HistoryList.h"
#include "bookengine/session/HtmlForm.h"
#include "bookengine/session/ReadingLocation.h"
#include "bookengine/session/RefreshBatching.h"
#include "bookengine/session/RememberedLookupPanel.h"
#include "bookengine/session/ScreenPicture.h"
#include "bookengine/session/SessionAnnotations.h"
#include "bookengine/session/SessionBookLayout.h"
#include "bookengine/session/SessionCommandPages.h"
#include "bookengine/session/SessionDocument.h"
#include "bookengine/session/SessionDrawing.h"
#include "bookengine/session/SessionEvents.h"
#include "bookengine/session/SessionForms.h"
#include "bookengine/session/SessionNavigation.h"
#include "bookengine/session/SessionPageServices.h"
#include "bookengine/session/SessionRecordSets.h"
#include "bookengine/session/SessionSelection.h"
#include "bookengine/session/SessionSetup.h"
#include "bookengine/session/WindowScriptHost.h"
#include "platform/gdi/Gdi.h"

#include <cstdint>
#include <memory>
#include <vector>

class AnnotationFile;
class AnnotationList;
class BookWindow;
class ByteStream;
class ContentSourceManager;
class DisplayList;
class MarkupTokenizer;
class ScreenLayout;
class SessionLayoutContext;
class FormList;
class IndexTable;
struct IndexPosition;
class QueryResult;
class RectRegion;
class ImageObject;
class CoverControl;
class WindowFrame;
struct ElementState;
struct PagePair;
class GdiWindow;
class EntryCollection;
class IndexView;
struct WordListEntry;
class ReaderHost;
class ReaderSettings;
class ScriptCode;
class VelaBook;
struct BookLocation;

class ReadingSession : public WindowScriptHost,
                       public ContainerControl,
                       public LayoutListener,
                       public ReaderClientHost,
                       public SessionEvents,
                       private PageHolder,
                       private NavigationSite,
                       private AnnotationSite,
                       private DrawingSite {
public:
    ReadingSession();
    // closeDocument, then the session's parts in their fixed order.
    ~ReadingSession() override;
    ReadingSession(const ReadingSession&) = delete;
    ReadingSession& operator=(const ReadingSession&) = delete;

    // ---- the operation table, in its fixed order after the script host's ----
    int32_t kind() override { return 2; }
    GenericPlatform* platform() override;
    ContentSource* contentSource() override { return m_document.source(); }
    // 11: the client's text commands come as one widget script with no
    // element, at (0, 0), whose result is not wanted.
    using WindowScriptHost::runWidgetEvent;
    bool runWidgetEvent(const WideString& script) override;
    bool runCommand(const OebUrl& url, const WindowCommand& command) override; // 12
    // runCommand of a window command without arguments.
    bool runCommand(const OebUrl& url, int32_t command);
    bool openLink(const WideString& text) override;                                        // 13
    bool navigate(const WideString& text, bool absolute, NavigateStatus& status) override; // 14
    virtual void hostCommand();                                                            // 15
    virtual bool openLinkFromView(const WideString& text);                                 // 16
    virtual bool openLinkFromControl(const WideString& text);                              // 17
    bool changeFontSize(int32_t steps) override;                                           // 18
    virtual bool unusedOperation19() { return false; }                                     // 19
    virtual bool handTextToHost(int32_t code, const WideString& text);                     // 20
    virtual bool runCommandOnSource(const WindowCommand& command);                         // 21
    bool gotoPage(int32_t n) override { return m_navigation.gotoPage(n); }                 // 22
    bool gotoPageRelative(int32_t code) override { return m_navigation.gotoPageRelative(code); }
    bool gotoFirstPage() override { return m_navigation.gotoFirstPage(); }            // 24
    bool gotoLastPage() override { return m_navigation.gotoLastPage(); }              // 25
    bool gotoToc() override { return m_navigation.gotoToc(); }                        // 26
    virtual bool gotoStart() { return m_navigation.gotoStart(); }                     // 27
    virtual bool gotoIndexEntry(int32_t n) { return m_navigation.gotoIndexEntry(n); } // 28
    virtual bool backToOtherAddress() { return m_navigation.backToOtherAddress(); }   // 29
    virtual bool unusedOperation30() { return false; }                                // 30
    virtual bool gotoRandomEntry(const WideString& table);                            // 31
    bool showPosition(int32_t position) override { return m_navigation.showPosition(position); }
    bool gotoAnchor(const WideString& text) override { return m_navigation.gotoAnchor(text); }
    virtual bool listEntryToRow(const WordListEntry& entry); // 34
    // 35-41: the marks (SessionAnnotations).
    bool activateAnnotation(int32_t mark, int32_t value) override;
    virtual bool addBookmark(const WideString& text) { return m_marks.addBookmark(text); }
    virtual bool unusedOperation37() { return false; }
    virtual bool previousAnnotation() { return m_marks.previous(); }
    bool gotoAnnotation(const WideString* address, int32_t mark, bool flag) override;
    virtual bool nextAnnotation() { return m_marks.next(); }
    virtual bool deleteAnnotation(int32_t mark) { return m_marks.deleteMark(mark); }
    bool back() override { return m_navigation.stepBack(true); }                 // 42
    bool forward() override { return m_navigation.forward(); }                   // 43
    virtual void markNextLocation() { history().markNext = true; }               // 44
    virtual bool backToMarked() { return m_navigation.backToMarked(); }          // 45
    int32_t historyIndex() override { return history().index(); }                // 46
    void clearHistory() override { history().clear(); }                          // 47
    virtual bool setIndexViewText(const WideString& text);                       // 48
    virtual bool openTable(const WideString& name, QueryResult** out);           // 49
    virtual bool scrollBook(int32_t amount, const Point& point);                 // 50
    virtual bool layoutCommand(int32_t) { return false; }                        // 51
    int32_t compileBookScript(const WideString& name, ScriptCode* out) override; // 52
    ReaderHost* host() override { return m_setup.host; }                         // 53
    ScriptContext* scriptContext() override { return nullptr; }                  // 54
    FormList* formList() override { return &m_forms.list(); }                    // 55
    ScriptObject* mediaObject(const WideString& name) override;                  // 56
    virtual bool gotoCover() { return m_navigation.gotoCover(); }                // 57
    bool gotoStartReading() override { return m_navigation.gotoStartReading(); } // 58
    virtual bool layoutQuery(int32_t, int32_t) { return false; }                 // 59
    virtual bool gotoHistoryIndex(int32_t index);                                // 60
    virtual int32_t historyIndexAgain() { return history().index(); }            // 61
    virtual void unusedOperation62() {}                                          // 62
    virtual void closeDocument();                                                // 63
    virtual bool start(bool withoutOpening);                                     // 64
    virtual bool showSelectionMenu(const Point&) { return false; }               // 65

    // ---- what the window host asks of the session ----
    WindowScriptHost* primarySession() override;
    const OebUrl* sourceAddress() override;
    WeakRefList& sessionLinks() override { return weakRefs(); }
    int32_t historyMode() override { return history().mode; }
    void setHistoryMode(int32_t mode) override { history().mode = mode; }

    // ---- the container part ----
    bool hitTest(const Point& point) override;
    Rect layOut(const Rect& available) override;
    bool getBounds(Rect& out) override;
    bool handleKey(const KeyEvent& event) override;
    bool handleText(const WideString& text) override;
    bool setFocus(bool take) override;
    void paint(const Rect* area) override;
    void executeCommand(int32_t command) override;
    bool isCommandEnabled(int32_t command) override;
    void setBounds(const Rect& bounds);
    const Rect& bounds() const override { return m_bounds; }
    // Whether the session has been given an area (it starts with none).
    bool hasBounds() const override { return m_bounds.width > 0 && m_bounds.height > 0; }

    // ---- the listener part (view events) ----
    void layoutReset() override { onSessionEvent(SessionEvent::LayoutStarted, false); }
    void documentClosing() override { onSessionEvent(SessionEvent::DocumentClosing, false); }
    void positionChanged() override { onSessionEvent(SessionEvent::PageChanged, false); }
    bool screenShown(bool wasHidden) override;
    void pageImageMade() override { onSessionEvent(SessionEvent::PageImageMade, false); }
    void screenHidden() override { onSessionEvent(SessionEvent::PageRedone, false); }
    void documentLoaded() override { onSessionEvent(SessionEvent::DocumentLoaded, false); }
    void raiseEvent(SessionEvent event, bool flag = false) override;

    // ---- refresh batching (RefreshBatching) ----
    const RefreshBatching& refreshBatching() const { return m_refresh; }
    void requestRefresh(bool full) override;
    void beginBatch() override { m_refresh.begin(); }
    void endBatch() override;
    void refreshView();

    // ---- set up by the book window ----
    void setSettings(ReaderSettings* settings);
    void setWindow(GdiWindow* window) { m_setup.window = window; }
    void setHost(ReaderHost* host) { m_setup.host = host; }
    void setSharedResources(SharedResources* resources) { m_setup.sharedResources = resources; }
    void setSourceManager(ContentSourceManager* sources) { m_setup.sources = sources; }
    ReaderSettings* settings() const { return m_setup.settings; }
    GdiWindow* window() const override { return m_setup.window; }
    ReaderHost* readerHost() const { return m_setup.host; }
    SharedResources* sharedResources() const { return m_setup.sharedResources; }
    ContentSourceManager* sourceManager() const { return m_setup.sources; }
    AnnotationFile* annotations() const override { return m_marks.file(); }
    void setAnnotations(AnnotationFile* file) override { m_marks.setFile(file); }
    bool goingAway() const override;

    // ---- the document and the page shown (SessionDocument) ----
    SessionDocument& document() override { return m_document; }
    const OebUrl& url() const { return m_document.url(); }
    bool openBookFile(const char16_t* path);
    bool hasBook() const { return m_document.book() != nullptr; }
    VelaBook* book() const { return m_document.book(); }
    Control* currentControl() const { return m_document.current(); }
    int32_t currentPageKind() const { return m_document.pageKind(); }
    // The page control of the laid-out book (and of the cover drawn offscreen).
    BookPageView& bookPage() { return m_bookPage; }
    bool showsBookPage() const { return m_document.showsBookPage(); }
    bool isShowingCover() const { return m_document.isShowingCover(); }
    int32_t currentPosition() const { return m_navigation.currentPosition(); }
    bool writeViewState(ByteStream& stream) { return m_navigation.writeViewState(stream); }

    // ---- the laid-out book (SessionBookLayout) and its screens (SessionDrawing) ----
    SessionBookLayout& bookLayout() { return m_bookLayout; }
    SessionLayoutContext* layout() const override { return m_bookLayout.layout(); }
    bool ensureLayout() override { return m_bookLayout.ensure(); }
    void resizeView(int32_t width, int32_t height);
    SessionDrawing& drawing() { return m_drawing; }
    void ensureCoverImage() { m_drawing.ensureCoverImage(); }
    ScreenPicture* adjacentPage(int32_t which) { return m_drawing.adjacentPage(which); }
    void prepareAdjacentPage(int32_t which) { m_drawing.prepareAdjacentPage(which); }

    // ---- navigation and page moves (SessionNavigation) ----
    SessionNavigation& navigation() { return m_navigation; }
    LocationHistory& history() { return m_navigation.history(); }
    const LocationHistory& history() const { return m_navigation.history(); }
    bool isMainSession() const override;
    bool openAddress(OebUrl& url, NavigateStatus& status);
    bool openSource(ContentSource* source, int32_t viewNumber, bool* changed);
    bool openDocument(ContentSource* source, const WideString& suffix, bool useStart);
    bool showSuffix(const WideString& suffix, bool forced, bool* changed, bool announce);
    bool currentAddress(OebUrl& out) { return m_navigation.currentAddress(out); }
    bool storeLocation(ReadingLocation& location, bool fromLayout) override;
    bool restoreLocation(ReadingLocation& location);
    bool openLocation(ReadingLocation& location, bool fromHistory) override;
    bool openStickyPopup(ByteStream& state) { return m_navigation.openStickyPopup(state); }
    bool pushHistory(bool* changed = nullptr) override { return m_navigation.pushHistory(changed); }
    void saveAnnotationState(bool closing) { m_navigation.saveAnnotationState(closing); }
    void restoreLastPosition() { m_navigation.restoreLastPosition(); }
    bool reopenLastBook() { return m_navigation.reopenLastBook(); }
    bool reloadDocument() { return m_navigation.reloadDocument(); }
    bool ensureBookPage(bool push, bool* changed, bool* switched);
    bool gotoTextPosition(int32_t position) override {
        return m_navigation.gotoTextPosition(position);
    }

    // ---- cover, media and page services (SessionPageServices) ----
    SessionPageServices& pageServices() { return m_pageServices; }
    bool hasCover() override { return m_pageServices.hasCover(); }
    CoverControl* makeCoverPage(int32_t coverRecord) override;
    int32_t currentPageEnd() const { return m_pageServices.currentPageEnd(); }
    void currentPositions(int32_t& start, int32_t& end) const;
    bool bookFlag() { return m_pageServices.bookFlag(); }
    void syncAnnotationList() { m_pageServices.syncAnnotationList(); }
    bool showLayoutLocation(const PagePair& location);
    void textStyleFromSettings(ElementState& style) const;
    void signalPageObjects() { m_pageServices.signalPageObjects(); }
    void copyPositionToClipboard() { m_pageServices.copyPositionToClipboard(); }

    // ---- the book page's selection and hotspots (SessionSelection) ----
    SessionSelection& selection() { return m_selection; }
    bool selectionInfo(WideString* text, uint16_t* primary, uint16_t* secondary, Rect* bounds);
    bool linkAddressAt(WideString& text) { return m_selection.linkAddressAt(text); }
    int32_t previousHotspot(int32_t n) { return m_selection.previousHotspot(n); }
    int32_t nextHotspot(int32_t n) { return m_selection.nextHotspot(n); }
    int32_t hotspotIndexOf(ImageObject* element) { return m_selection.hotspotIndexOf(element); }
    int32_t nearestHotspot(const Point& point, int32_t margin);
    int32_t selectedHotspot() { return m_selection.selectedHotspot(); }
    bool selectHotspot(int32_t n) { return m_selection.selectHotspot(n); }
    bool activateHotspot(const RectRegion& entry, const Point& point);
    bool activateSelectedHotspot() { return m_selection.activateSelectedHotspot(); }
    void clearBookSelection() { m_selection.clearBookSelection(); }

    // ---- the marks of the annotation file (SessionAnnotations) ----
    SessionAnnotations& marks() { return m_marks; }

    // ---- the scripts' record sets (SessionRecordSets) ----
    SessionRecordSets& recordSets() { return m_recordSets; }
    bool bindGlobalRecordSet(IndexTable* table, int32_t entry);
    void clearGlobalRecordSet() { m_recordSets.clearGlobal(); }
    bool setRecordSetRow(const WideString& name, QueryResult* query, IndexTable* table,
                         const IndexPosition& entry, ScriptObject** recordSet = nullptr);
    // A script changed what a record set shows: the view is laid out again.
    void refreshRecordSets() { refreshView(); }

    // ---- window commands and the pages they make (SessionCommandPages.cpp) ----
    SpecialPages& specialPages() { return m_pages; }
    IndexView* makeIndexView(const IndexViewSpec& spec, WideString& suffix);
    IndexView* makeSqlView(const WideString& query, const WideString& resultText,
                           int32_t firstValue, bool resultFlag, WideString& suffix,
                           const WideString& recordSetName, uint32_t flags, int32_t anchor);
    bool runSpecialCommand(const PageRequest& request, bool forced, bool* pageChanged,
                           bool* anchorsAllowed);

    // ---- the page's forms (SessionForms) ----
    // document's members name the page's forms.
    ScriptObject* formsObject() override { return &m_forms.list(); }
    SessionForms& pageForms() { return m_forms; }

    // ---- the dictionary lookup panel (DictionaryLookupPanel.cpp) ----
    // Makes, restores and shows a lookup panel from the panel block found in
    // the stream (a length and three "LTTS" tags); false without a block.
    bool openLookupPanel(ByteStream& stream) override;
    RememberedLookupPanel& rememberedLookupPanel() override { return m_rememberedPanel; }

    // ---- the client ----
    ReaderClientCallbacks* registeredClientCallbacks() const override {
        return ReaderClientHost::registeredClientCallbacks();
    }

protected:
    virtual void onSessionEvent(SessionEvent event, bool flag);

private:
    bool openAndRunCommand(ContentSource* source, const PageRequest& request);

    // ---- what the sites ask that the session has no name for ----
    ContainerControl& pageContainer() override { return *this; }
    Control& bookPageControl() override { return m_bookPage; }
    const SessionSetup& setup() const override { return m_setup; }
    SessionEvents& events() override { return *this; }
    BookPageLayout* pageLayout() override { return m_bookLayout.pageLayout(); }
    void dropLaidOut() override { m_drawing.dropLaidOut(); }
    Control* pageForSuffix(const LocationSuffix& suffix) override;
    void saveFormStates(bool closing) override;
    void closeOwnDocument() override { ReadingSession::closeDocument(); }
    AnnotationList* newAnnotationList() override;
    const Size& viewSize() const override { return m_bookLayout.viewSize(); }
    HtmlFormList& pageFormList() override { return m_forms.list(); }
    bool findCover(int32_t& record) override { return m_pageServices.findCover(record); }
    bool hadCover() const override { return m_pageServices.hadCover(); }

    SessionSetup m_setup;
    Rect m_bounds{-10000, -10000, 0, 0};
    SessionDocument m_document{*this};
    RefreshBatching m_refresh;
    SessionNavigation m_navigation{*this};
    BookPageView m_bookPage{this};
    uint8_t m_annotationByte = 1;
    SessionForms m_forms{*this};
    SessionBookLayout m_bookLayout{*this};
    RememberedLookupPanel m_rememberedPanel;
    SessionAnnotations m_marks{*this};
    SessionDrawing m_drawing{*this};
    SessionSelection m_selection{*this};
    SpecialPages m_pages{*this};
    SessionRecordSets m_recordSets{*this};
    SessionPageServices m_pageServices{*this};
};

// Sets the session's view size once (a second call once it is set does
// nothing) and lays the page out again. False without a session.
bool setLayoutViewSize(int32_t width, int32_t height, SessionLayoutContext* layout, int32_t page,
                       ReadingSession* session);
// Changes the view size (width and height exchanged for layout modes other
// than 1 and 2) and lays the pages out again. False without a session.
bool resizeLayoutView(int32_t width, int32_t height, SessionLayoutContext* layout,
                      ReadingSession* session);

// The session of a book window: the window's frames, its script context,
// the client's callbacks and the controller operations of the reader
// interface's view.
class PrimaryReadingSession : public ReadingSession {
public:
    // The session's script context is bound to the application's store.
    explicit PrimaryReadingSession(ScriptValueStore* values);
    // The window's parts first (references, frames, script context), then
    // the session.
    ~PrimaryReadingSession() override;

    ScriptContext* scriptContext() override { return &m_script; }
    // The client's widget-event link hook first; false when it declines.
    using ReadingSession::runWidgetEvent;
    bool runWidgetEvent(WidgetElement* element, const WideString& script, const Point& point,
                        WideString* result) override;
    // The client's navigation filter first; web addresses go to the host,
    // mail addresses nowhere, the rest to the session's navigate.
    bool navigate(const WideString& text, bool absolute, NavigateStatus& status) override;
    // Runs the window's start: the frame "_main", the view-mode command, then
    // (unless withoutOpening) the last book or the library page.
    bool start(bool withoutOpening) override;
    // Detaches the session from its window, then closes the document.
    void closeDocument() override;
    void executeCommand(int32_t command) override;
    void paint(const Rect* area) override;

    FrameContainer& frames() { return m_frames; }
    // The book window that made the session; none once it is detached.
    BookWindow* owner() const { return m_owner; }
    void setOwner(BookWindow* owner) { m_owner = owner; }
    bool isStarted() const { return m_started; }
    bool isDetached() const { return m_detached; }
    // Also while the application of the window waits to be deleted.
    bool goingAway() const override;

    // ---- the controller operations of the reader interface's view ----
    // Opens the book named by a URL-escaped path; false on failure.
    bool openEscapedPath(const WideString& escapedPath);
    // The step after opening: the current screen is the first one.
    void startUp();
    bool hasNextPage() { return navigation().hasNextScreen(); }
    bool hasPreviousPage() { return navigation().hasPreviousScreen(); }
    // Where reading starts: the book's start-reading place, else the
    // beginning.
    bool gotoFirstTextPage();
    bool gotoBeginning() { return gotoTextPosition(0); }
    // The guide reference of a type ("toc") of the document shown or, for a
    // page that a book holds, of that book; false without one with a
    // position.
    bool findGuideReference(const char16_t* type, BookLocation* location);
    // Closes the book; the session stays usable.
    void close() { ReadingSession::closeDocument(); }
    ReaderSettings* layoutSettings() const { return settings(); }

    // ---- the reading history ----
    // The window's reading history, made on first use over the session's
    // source manager (no reference for the caller); null when it can't be
    // made.
    HistoryList* historyList();

protected:
    void onSessionEvent(SessionEvent event, bool flag) override;

private:
    // Detaches the window: the host's controls told, the document closed,
    // the session out of its window and its host, the script's window
    // value let go, the window-open field cleared.
    void detachWindow();
    // The window-open word of the settings file set and saved.
    void writeWindowOpen(uint32_t value);

    FrameContainer m_frames;
    BookWindow* m_owner = nullptr;
    ScriptContext m_script;
    TypedSegmentedArray<void*> m_references{4};
    bool m_started = false;
    bool m_detached = false;
    std::unique_ptr<HistoryList, HistoryListRelease> m_readingHistory;
};
