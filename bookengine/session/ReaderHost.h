#pragma once
// The reader host of a book window: the one object through which a reading
// session reaches the shell around it. It is the face list the drawing
// window takes fonts from, the host the layout's controls and panels call,
// the dispatcher of the numbered reader commands, the opener of external
// links (with the reader id), the receiver of text selections, the shower
// of messages by text id and the owner of the reading progress bar.
//
// Commands a session posts while it works (a page became ready) run later:
// postCommand queues the code and registers the host in its deferred-work
// table; whoever drives the reader runs that table on the next turn of its
// event loop (runDeferredWork), which runs the queue once.
//
// A command or hook may close the window, its session or the host itself:
// each is then handed to destroyWhenIdle (bookengine/base/DispatchScope.h),
// never deleted while a call on it runs. Every operation that calls out
// opens a DispatchScope, and a host that waits to be destroyed (closing)
// runs no further commands and tells the client nothing more.
//
// A concrete host takes part through the platform hooks
// (ReaderShellHooks.h); the desktop host of this program implements them
// all as doing nothing.

#include "bookengine/base/DispatchScope.h"
#include "bookengine/base/Rect.h"
#include "bookengine/base/RefPtr.h"
#include "bookengine/base/SegmentedArray.h"
#include "bookengine/base/WeakRef.h"
#include "bookengine/base/WideString.h"
#include "bookengine/graphics/FontList.h"
#include "bookengine/layout/LayoutHost.h"
#include "bookengine/session/DictionaryLookupMatches.h"
#include "bookengine/session/ReaderHostAnnotations.h"
#include "bookengine/session/ReaderHostCart.h"
#include "bookengine/session/ReaderShellHooks.h"

#include <cstdint>

class AnnotationFile;
class ContentSource;
class ContentSourceManager;
class Control;
class EncodedString;
class GdiWindow;
class GenericPlatform;
class IndexTable;
class LookupPopupWindow;
class OebUrl;
class PopupListWindow;
class PrimaryReadingSession;
class ReaderClientCallbacks;
class ReaderSettings;
class ReadingProgressBar;
class ReadingSession;
class UsageLog;

class DeferredCommandSink;

// One registration of the deferred-work table: the object whose queued
// commands wait for the next turn of the event loop.
struct DeferredWork {
    DeferredCommandSink* object = nullptr;
    bool dead = false;
};
using DeferredWorkTable = HandleTable<DeferredWork>;

// The face through which a turn of the event loop runs what an object
// queued: the handle is the one the object registered under.
class DeferredCommandSink {
public:
    virtual ~DeferredCommandSink() = default;
    virtual void runQueuedCommands(DeferredWorkTable& table, intptr_t handle) = 0;
};

// Runs every registration of the table once, in the order they were made.
// A registration that goes away meanwhile (its object destroyed by an
// earlier one's command) is skipped; the run stops when the table itself
// goes.
void runDeferredWork(DeferredWorkTable& table);

class ReaderHost : public FontList,
                   public LayoutHost,
                   public DeferredCommandSink,
                   public ReaderShellHooks {
public:
    ReaderHost();
    ~ReaderHost() override;
    ReaderHost(const ReaderHost&) = delete;
    ReaderHost& operator=(const ReaderHost&) = delete;

    // ---- the font part ----
    // The face when it shows the language (or without language data); else
    // a registered face that matches or shows it; else the installed family
    // that covers it best, registered as a new face.
    // The face for a text (chooseFaceForText) comes through here too.
    uint32_t chooseFace(uint32_t face, const uint8_t* signature, uint32_t length) override;
    // replaceFace, then (when it took the name) the window's cached fonts of
    // that face are deleted.
    bool setFaceName(uint32_t face, const EncodedString& name) override;

    // ---- the host's operations ----
    // The reader id the client supplies: at most 16 bytes up to the first
    // NUL, one character each; false when there is none.
    bool readerId(WideString& out);
    // The address of the session's current content source, or null.
    const OebUrl* currentDocumentUrl();
    // Queues a command code for the next turn of the event loop; a code
    // that is already waiting is not queued again. Its index, -1 when the
    // queue cannot grow.
    int32_t postCommand(int32_t code);
    // Stores the area and applies it, unless updates are suspended or the
    // area is the stored one, and force is clear.
    void setViewRect(const Rect& rect, bool force) override;
    // The window lays its children out in the stored area.
    void applyViewRect();
    void suspendUpdates();
    void resumeUpdates();
    // The text of the id with "%1".."%9" and "%0" filled, shown through
    // showMessage.
    uint8_t showFormattedMessage(int32_t kind, int32_t textId, int32_t style,
                                 const WideString* arguments, uint32_t count);
    // The bar takes the settings' mode again and redraws; then afterRedraw.
    void refreshIndicators();
    // Shows the bar for the book page of a book, hides and drops it for
    // anything else.
    void showProgressBar(ContentSource* source, int32_t pageKind);
    // The command dispatcher.
    void executeCommand(int32_t code, bool queued) override;
    // The control-notification hook, then every control of the window.
    void notifyControls(int32_t code);
    static bool isSelectionCommand(int32_t code);
    // Hands a web address to the platform. With append the reader id is
    // added as "pid=" (after "&" or "?"), else it takes the place of every
    // "%%PID%%". The id goes out percent-encoded and only over "https:": any
    // other link leaves without it, its "%%PID%%" removed.
    void openExternalLink(const WideString& url, bool append);
    // Offers the text to the text-prompt hook and takes the edited text
    // back; false when the hook refuses.
    bool editText(WideString& text, int32_t flags);
    // All three allowed, none while the session shows a page of kind 2 or 3.
    void pageCapabilities(bool& a, bool& b, bool& c);
    void queryDisplay(bool& rotation, bool& second, bool& enableFrame) override;
    // A selection was made (start and end display positions) or a word
    // picked (an empty range): a direct action or a command menu.
    void onSelection(ReadingSession* session, uint32_t start, uint32_t end, const WideString& text,
                     uint16_t language, const Point& menuPoint);
    // The selection's text and language, else the stored text; true when
    // the text is not empty.
    bool selectionText(WideString& text, uint16_t& language);

    // ---- the annotation commands (ReaderHostAnnotations.h) ----
    virtual bool openAnnotation(int32_t mark, int32_t value) {
        return m_annotations.openAnnotation(mark, value);
    }
    virtual bool toggleBookmark() { return m_annotations.toggleBookmark(); }
    virtual bool annotateSelection(int32_t kind) { return m_annotations.annotateSelection(kind); }
    virtual bool editAnnotation(int32_t mark) { return m_annotations.editAnnotation(mark); }
    virtual bool editAnnotationInRange(int32_t kind) {
        return m_annotations.editAnnotationInRange(kind);
    }
    virtual bool saveAnnotation(const AnnotationSave& save) {
        return m_annotations.saveAnnotation(save);
    }
    virtual bool showNotePopup() { return m_annotations.showNotePopup(); }
    virtual bool commitNote() { return m_annotations.commitNote(); }
    virtual bool noteBeingEntered() { return m_annotations.noteBeingEntered(); }
    virtual bool addListEntryAnnotation() { return m_annotations.addListEntryAnnotation(); }
    bool removeHighlightsInSelection() { return m_annotations.removeHighlightsInSelection(); }

    // ---- the one-row popup ----
    // A popup list of one row with the text, shown on the window for the
    // session: centred in the window for placement 2, else at the point.
    // Null without a window or a session. The popup deletes itself when
    // hidden.
    virtual PopupListWindow* showTextPopup(const WideString& text, int32_t placement,
                                           const Point& point);

    // ---- the shopping cart (ReaderHostCart.h) ----
    ReaderHostCart& cart() { return m_cart; }

    // ---- the dictionary lookups (SessionLookups.cpp) ----
    // Shows the matches of a word: one in the session (with the word flag,
    // offered to the word list), several in a popup. The text is the
    // dictionary's address, or with the word flag the word, looked up
    // through "oeb:redirect?title=" and the word percent-encoded. False
    // when the dictionary or its default table does not open.
    virtual bool lookUpWord(const LookupMatchList& matches, int32_t value, const WideString& text,
                            const Point& point, bool wordFlag);
    // Offers entry n of the table to the session's word list.
    virtual bool addWordListEntry(int32_t entry, const WideString& word, IndexTable* table,
                                  ContentSource* source);
    // Shows entry n of the table (or of the address's default table) in the
    // session (the host's own without one): the link text runs as a widget
    // script with the entry as the global record set, else the entry's
    // text position is shown. Recorded in the reading history when shown
    // in the host's session.
    virtual bool showDictionaryEntry(int32_t entry, const Point& point, IndexTable* table,
                                     const WideString& address, const WideString& linkText,
                                     const WideString& word, ReadingSession* session);
    // A popup of the matches (not yet shown): a heading row, then per match
    // its text and its inflections; none without a table or memory.
    virtual LookupPopupWindow* showLookupPopup(IndexTable* table, const LookupMatchList& matches,
                                               const WideString& word, const WideString& heading,
                                               bool wordFlag);

    // ---- the dictionary lookup panel (DictionaryLookupPanel.cpp) ----
    // Shows the matches of a word in the table in the lookup panel over the
    // session: the word as its headword, one row per match (the entry's
    // headword, linked to the entry by its number in the dictionary at the
    // address, which opens relative to the document shown), the first row
    // current, with the mode's flags (a preview with kLookupPreview). False
    // without a table, a session or a match with an entry number.
    virtual bool showLookupPanel(IndexTable* table, const LookupMatchList& matches,
                                 const WideString& address, const WideString& word,
                                 const Point& point, uint32_t mode);

    // ---- the message face ----
    // The text of the id (empty when the platform has none) to showMessage.
    bool showMessageById(int32_t kind, int32_t textId, int32_t style) override;

    // ---- the deferred-command face ----
    void runQueuedCommands(DeferredWorkTable& table, intptr_t handle) override;
    // One turn of the reader's event loop for this host: runs its table.
    void runDeferredWork() { ::runDeferredWork(m_deferredWork); }

    // ---- what the layout asks ----
    void saveOrientation(int32_t orientation) override;
    bool sessionPageRect(Rect& out) override;
    bool scrollSession(int32_t amount, int32_t mode) override;
    void leaveCoverView() override;
    bool goBack() override;
    ReaderClientCallbacks* clientCallbacks() override;
    Window* panelWindow() override;
    GenericPlatform* panelPlatform() override { return m_platform; }
    bool panelSettings(PanelSettings& out) override;
    bool bookTextLength(uint32_t& out) override;
    AnnotationStore* sessionAnnotations() override;
    uint32_t sessionPosition() override;
    int32_t currentPageNumber() override;
    bool gotoTextPosition(uint32_t position) override;
    bool gotoAdjacentBookmark(int32_t direction) override;
    bool gotoBookmark(uint32_t id) override;
    void refreshPanels() override;

    WeakRefList& weakRefs() { return m_weakRefs; }
    DeferredWorkTable& deferredWork() { return m_deferredWork; }
    intptr_t registrationHandle() const { return m_registration; }
    uint32_t queuedCount() const { return m_queued.count(); }
    int32_t queuedAt(uint32_t i) const { return m_queued.at(i); }
    const Rect& storedViewRect() const { return m_viewRect; }
    bool updatesSuspended() const { return m_suspended != 0; }
    ReadingProgressBar* progressBar() const { return m_progressBar.get(); }
    // Asked to go away (handed to destroyWhenIdle) and not yet destroyed:
    // a command that closed the host carries on no further.
    bool closing() const { return pendingDestruction(this); }
    const WideString& storedText() const { return m_storedText; }
    uint16_t storedTextLanguage() const { return m_storedLanguage; }

    // ---- what the session setup gives the host; none of it owned ----
    AnnotationFile* settingsFile() const { return m_settingsFile; }
    void setSettingsFile(AnnotationFile* file) { m_settingsFile = file; }
    GdiWindow* window() const { return m_window; }
    void setWindow(GdiWindow* window) { m_window = window; }
    // The embedding application's callbacks as given (clientCallbacks
    // falls back on the session's registered ones).
    ReaderClientCallbacks* client() const { return m_client; }
    void setClient(ReaderClientCallbacks* client) { m_client = client; }
    ReaderSettings* settings() const { return m_settings; }
    void setSettings(ReaderSettings* settings) { m_settings = settings; }
    UsageLog* usageLog() const { return m_usageLog; }
    void setUsageLog(UsageLog* log) { m_usageLog = log; }
    // Configuration values: the reader's account page (kOpenAccountPage) and
    // the companion program (kCompanionProgram). Books never set them.
    const WideString& accountPageAddress() const { return m_accountPageAddress; }
    void setAccountPageAddress(const WideString& address) { m_accountPageAddress = address; }
    const WideString& companionProgram() const { return m_companionProgram; }
    void setCompanionProgram(const WideString& program) { m_companionProgram = program; }

    // The platform object, the window's primary session and the source
    // manager, set by the session setup.
    GenericPlatform* platform() const { return m_platform; }
    void setPlatform(GenericPlatform* platform) { m_platform = platform; }
    PrimaryReadingSession* session() const { return m_session; }
    void setSession(PrimaryReadingSession* session) { m_session = session; }
    ContentSourceManager* sources() const { return m_sources; }
    void setSources(ContentSourceManager* sources) { m_sources = sources; }

protected:
    intptr_t m_registration = -1;
    DeferredWorkTable m_deferredWork;

private:
    // Commands the session's control part carries out.
    void sessionCommand(int32_t code);
    // The bar's mode from the settings (0 without settings).
    uint8_t progressBarMode() const;
    // The lookup of ReaderCommand::kLookUpSelection and the two after it.
    void lookUpSelection(int32_t code);
    // The highlight kind bits of the marks that overlap the range.
    static uint32_t markKindsInRange(AnnotationStore* store, uint32_t start, uint32_t end);

    // Set by the session setup, none owned here: the session, the window and
    // the settings are the book window's, the rest the reader application's.
    GenericPlatform* m_platform = nullptr;
    PrimaryReadingSession* m_session = nullptr;
    ContentSourceManager* m_sources = nullptr;
    AnnotationFile* m_settingsFile = nullptr;
    GdiWindow* m_window = nullptr;
    ReaderClientCallbacks* m_client = nullptr;
    ReaderSettings* m_settings = nullptr;
    UsageLog* m_usageLog = nullptr;
    WideString m_accountPageAddress;
    WideString m_companionProgram;
    Rect m_viewRect;

    WeakRefList m_weakRefs;
    TypedSegmentedArray<int32_t> m_queued{4};
    uint16_t m_storedLanguage = 0;
    uint8_t m_suspended = 0;
    RefPtr<ReadingProgressBar> m_progressBar;
    WideString m_storedText;
    ReaderHostCart m_cart{*this};
    ReaderHostAnnotations m_annotations{*this};
};
