#include "bookengine/session/ReadingSession.h"
#include "bookengine/session/AnnotationList.h"

#include "bookengine/base/BigEndian.h"
#include "bookengine/base/ByteStream.h"
#include "bookengine/base/RecordDatabase.h"
#include "bookengine/content/AnnotationFile.h"
#include "bookengine/content/ContentSource.h"
#include "bookengine/content/ContentSourceManager.h"
#include "bookengine/content/ScriptOutputSource.h"
#include "bookengine/layout/CoverControl.h"
#include "bookengine/layout/DisplayList.h"
#include "bookengine/layout/GdiWindow.h"
#include "bookengine/layout/LayoutContext.h"
#include "bookengine/layout/ReaderCommand.h"
#include "bookengine/layout/ScreenLayout.h"
#include "bookengine/layout/WindowFrame.h"
#include "bookengine/markup/HtmlTokenizer.h"
#include "bookengine/reader/BookSource.h"
#include "bookengine/reader/GenericPlatform.h"
#include "bookengine/script/ScriptCompiler.h"
#include "bookengine/session/BookWindow.h"
#include "bookengine/session/FormField.h"
#include "bookengine/session/ListPage.h"
#include "bookengine/session/ReaderApp.h"
#include "bookengine/session/ReaderHost.h"
#include "bookengine/session/ReaderSettings.h"
#include "bookengine/session/SelectListField.h"
#include "bookengine/session/VelaBookType.h"
#include "bookengine/vela/VelaBook.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace {

bool startsWithScheme(const WideString& text, const char16_t* scheme) {
    WideString lowered = text;
    return lowered.toLowerCase() && lowered.compare(WideString(scheme), true) == 0;
}

} // namespace

// ---- ReadingSession ----

// The session, or its host, was asked to go away while an operation called
// out (its window closed): the operation opens, saves and tells nothing more.
bool ReadingSession::goingAway() const {
    return closing() || (m_setup.host && m_setup.host->closing());
}

bool PrimaryReadingSession::goingAway() const {
    return ReadingSession::goingAway() ||
           (m_owner && m_owner->app() && pendingDestruction(m_owner->app()));
}

ReadingSession::ReadingSession() = default;

ReadingSession::~ReadingSession() {
    ReadingSession::closeDocument();
    // A page made after the document closed (its window closed while the
    // page was made) is not taken by closeDocument.
    m_document.replaceSpecialPage(nullptr);
    m_marks.deleteList();
    m_drawing.dropLaidOut();
    m_bookLayout.release();
    m_drawing.dropCoverImage();
    history().clear();
    setAnnotations(nullptr);
    m_document.close();
    detachFromParent();
}

GenericPlatform* ReadingSession::platform() {
    return m_setup.host ? m_setup.host->platform() : nullptr;
}

void ReadingSession::setSettings(ReaderSettings* settings) {
    m_setup.settings = settings;
    refreshView();
}

// ---- refresh batching ----

// Inside a batch only remembers the request (a full one stays full);
// outside it the host's indicators are refreshed and the session's bounds
// (partial) or the whole screen (full) are redrawn.
void ReadingSession::requestRefresh(bool full) {
    if (m_refresh.hold(full))
        return;
    DispatchScope scope; // the host's indicators may close the window
    if (m_setup.host)
        m_setup.host->refreshIndicators();
    if (!m_setup.window)
        return;
    if (!full) {
        invalidateWindowRect(&m_bounds, m_setup.window);
        return;
    }
    WindowFrame* frame = m_setup.window->frame();
    if (!frame)
        return;
    invalidateWindowRect(nullptr, m_setup.window);
}

void ReadingSession::endBatch() {
    bool full = false;
    if (m_refresh.end(full))
        requestRefresh(full);
}

// Redraws the open book after a change of bounds or settings.
void ReadingSession::refreshView() {
    if (!contentSource())
        return;
    if (layout()) {
        m_drawing.dropLaidOut();
        m_bookLayout.applySettings();
        // The page shown is laid out again where it starts. The page change
        // it tells may reach a client that closes the window, and with it
        // the layout.
        const uint32_t position = layout()->currentPosition();
        if (!isShowingCover()) {
            DispatchScope scope;
            layout()->goToPositionForced(position);
        }
    }
    Control* current = m_document.current();
    if (current && current != this && hasBounds())
        current->layOut(m_bounds);
}

// ---- view events ----

// Raises a view event through the listener part.
void ReadingSession::raiseEvent(SessionEvent event, bool flag) {
    switch (event) {
    case SessionEvent::LayoutStarted:
        layoutReset();
        break;
    case SessionEvent::DocumentClosing:
        documentClosing();
        break;
    case SessionEvent::PageChanged:
        positionChanged();
        break;
    case SessionEvent::PageReady:
        screenShown(flag);
        break;
    case SessionEvent::PageImageMade:
        pageImageMade();
        break;
    case SessionEvent::PageRedone:
        screenHidden();
        break;
    case SessionEvent::DocumentLoaded:
        documentLoaded();
        break;
    }
}

// Where each view event goes: the page-changed and page-ready handling of
// every session; the window's session also tells its client.
void ReadingSession::onSessionEvent(SessionEvent event, bool flag) {
    switch (event) {
    case SessionEvent::PageChanged:
        m_document.pageChangeAnnounced();
        // A selection begun on the page left is over.
        if (showsBookPage() && layout()) {
            m_bookPage.clearSelectionMark();
            layout()->clearSelection();
        }
        break;
    case SessionEvent::PageReady:
        // Only the host's own session asks for the focus and the page's
        // objects once a screen is ready.
        if (m_setup.host && m_setup.host->session() == this) {
            m_setup.host->postCommand(ReaderCommand::kFocusCurrent);
            if (!flag)
                m_setup.host->postCommand(ReaderCommand::kSignalPageObjects);
        }
        break;
    default:
        break;
    }
}

// Navigates relative to the address shown.
bool ReadingSession::openLink(const WideString& text) {
    NavigateStatus status;
    return navigate(text, false, status);
}

bool ReadingSession::openLinkFromView(const WideString& text) {
    return openLink(text);
}

bool ReadingSession::openLinkFromControl(const WideString& text) {
    return openLink(text);
}

// ---- the container part ----

// Stores the bounds and passes them to the control shown.
void ReadingSession::setBounds(const Rect& bounds) {
    m_bounds = bounds;
    Rect own;
    Control* current = m_document.current();
    if (current && current != this && !(current->getBounds(own) && own == bounds))
        current->layOut(bounds);
    // The book page view keeps the area while another page shows.
    if (current != &m_bookPage || !layout())
        m_bookPage.layOut(bounds);
}

bool ReadingSession::hitTest(const Point& point) {
    return point.x >= m_bounds.x && point.x - m_bounds.x < m_bounds.width &&
           point.y >= m_bounds.y && point.y - m_bounds.y < m_bounds.height;
}

Rect ReadingSession::layOut(const Rect& available) {
    setBounds(available);
    return Rect{available.x, available.y + available.height, available.width, 0};
}

bool ReadingSession::getBounds(Rect& out) {
    out = m_bounds;
    return true;
}

bool ReadingSession::handleKey(const KeyEvent& event) {
    return currentControl() && currentControl()->handleKey(event);
}

bool ReadingSession::handleText(const WideString& text) {
    return currentControl() && currentControl()->handleText(text);
}

bool ReadingSession::setFocus(bool take) {
    return currentControl() && currentControl()->setFocus(take);
}

void ReadingSession::paint(const Rect* area) {
    // The annotation list follows the page drawn: before drawing when the
    // page's start is known, else once it has been drawn.
    const bool bookPage = currentControl() == &m_bookPage && layout() && showsBookPage();
    const bool synced = bookPage && layout()->currentPageRecord() != nullptr;
    if (synced)
        m_pageServices.syncAnnotationList();
    DispatchScope scope;
    if (Control* current = currentControl())
        current->paint(area);
    if (bookPage && !synced)
        m_pageServices.syncAnnotationList();
}

void ReadingSession::executeCommand(int32_t command) {
    if (Control* current = currentControl())
        current->executeCommand(command);
}

// The command-state query: by code, the annotation commands false without
// an annotation file, 22 and 23 forward and back, 45-47 and 108 never;
// everything else the current control's answer.
bool ReadingSession::isCommandEnabled(int32_t command) {
    if (command == ReaderCommand::kOpenBookmarks || command == ReaderCommand::kToggleBookmark ||
        ReaderCommand::isMarkCommand(command)) {
        if (!annotations())
            return false;
        if (!currentControl())
            return true;
        return currentControl()->isCommandEnabled(command);
    }
    switch (command) {
    case ReaderCommand::kForward:
        return history().index() + 1 < history().count();
    case ReaderCommand::kBack:
        return history().index() != 0;
    case ReaderCommand::kLookUpSelection:
    case ReaderCommand::kLookUpSelectionSecond:
    case ReaderCommand::kLookUpSelectionThird:
    case ReaderCommand::kCompanionProgram:
        return false;
    default:
        return currentControl() && currentControl()->isCommandEnabled(command);
    }
}

// ---- operations ----

WindowScriptHost* ReadingSession::primarySession() {
    if (m_setup.host && m_setup.host->session())
        return m_setup.host->session();
    return this;
}

const OebUrl* ReadingSession::sourceAddress() {
    return contentSource() ? &contentSource()->address() : nullptr;
}

// Compiles the book's script of that name into out: status 0, 4 (no
// source, no book or no such target) or 11.
int32_t ReadingSession::compileBookScript(const WideString& name, ScriptCode* out) {
    BookSource* book = contentSource() ? contentSource()->book() : nullptr;
    BookLocation location;
    if (!book || !out || name.isEmpty() ||
        !book->findTarget(name.data(), name.length(), BookLocation::kNamedRange, &location, -1) ||
        location.position < 0)
        return kScriptMemberUnknown;
    // The script runs from its position for its length, or to the end of
    // the text when the book gives none.
    const int64_t length = location.values[2];
    const int64_t end = length > 0 ? int64_t{location.position} + length : -1;
    if (end > INT32_MAX)
        return kScriptMemberUnknown;
    ScriptCompileResult result;
    if (!compileScript(*book, location.position, static_cast<int32_t>(end), *out, result))
        return kScriptCannotParse;
    return kScriptOk;
}

// The host's ReaderCommand::kPlatformCommand10, not queued.
void ReadingSession::hostCommand() {
    if (m_setup.host)
        m_setup.host->executeCommand(ReaderCommand::kPlatformCommand10, false);
}

// The font size plus steps times the platform's step, clamped to the
// settings' bounds; always true.
bool ReadingSession::changeFontSize(int32_t steps) {
    if (!m_setup.settings)
        return true;
    GenericPlatform* platform = this->platform();
    const int32_t step =
        platform ? static_cast<int8_t>(platform->metric(PlatformMetric::FontSizeStep)) : 1;
    int32_t size =
        static_cast<int8_t>(m_setup.settings->fontSize()) + static_cast<int8_t>(steps) * step;
    size = std::max<int32_t>(size, m_setup.settings->fontSizeMin());
    size = std::min<int32_t>(size, m_setup.settings->fontSizeMax());
    if (size == m_setup.settings->fontSize())
        return true;
    m_setup.settings->setClampedFontSize(size);
    DispatchScope scope;
    refreshView();
    requestRefresh(false);
    raiseEvent(SessionEvent::PageChanged);
    return true;
}

// Hands the code and the text (the page's selection when empty) to the host.
bool ReadingSession::handTextToHost(int32_t code, const WideString& text) {
    if (!m_setup.host)
        return false;
    if (!text.isEmpty()) {
        m_setup.host->handTextToPlatform(code, WideString(), text);
        return true;
    }
    WideString selection;
    uint16_t language = 0;
    if (!m_setup.host->selectionText(selection, language))
        return false;
    m_setup.host->handTextToPlatform(code, WideString(), selection);
    return true;
}

// runCommand on the source's own address.
bool ReadingSession::runCommandOnSource(const WindowCommand& command) {
    if (!contentSource())
        return false;
    return runCommand(contentSource()->address(), command);
}

void ReadingSession::closeDocument() {
    DispatchScope dispatch;
    raiseEvent(SessionEvent::DocumentClosing);
    if (!contentSource()) {
        setAnnotations(nullptr);
        return;
    }
    const bool book = !contentSource()->isUserDatabase();
    ScriptContext* script = scriptContext();
    if (book) {
        if (AnnotationList* list = m_marks.list())
            list->clear(true);
        if (script)
            script->global().cancelTimers();
        m_navigation.saveAnnotationState(true);
        m_drawing.dropLaidOut();
        m_bookLayout.release();
    }
    m_document.replaceSpecialPage(nullptr);
    m_pageServices.forgetCover();
    m_document.close();
    m_drawing.dropCoverImage();
    setAnnotations(nullptr);
    if (book && script && script->values()) {
        ScriptValue scope;
        ScriptGlobal::installBuiltins(*script, *script->values(), scope);
        script->values()->release(scope);
    }
}

bool ReadingSession::start(bool withoutOpening) {
    DispatchScope scope;
    if (!m_marks.makeList())
        return false;
    if (m_setup.host) {
        const int32_t mode = m_setup.settings ? m_setup.settings->viewMode() : 0;
        const int32_t command = mode == 1   ? ReaderCommand::kTurnOne
                                : mode == 2 ? ReaderCommand::kTurnTwo
                                : mode == 3 ? ReaderCommand::kHalfTurn
                                            : ReaderCommand::kUpright;
        m_setup.host->executeCommand(command, false);
    }
    if (withoutOpening)
        return true;
    AnnotationFile* file = m_setup.settings ? m_setup.settings->settingsFile() : nullptr;
    uint32_t windowOpen = 0;
    if (file)
        file->readU32(kHeaderRecordRef, fourCC("GPAR"), 300, &windowOpen);
    if (windowOpen == 0 && !(m_setup.settings && m_setup.settings->doNotReopen()) &&
        m_navigation.reopenLastBook())
        return true;
    // A window closed on the way opens neither: its opening is refused.
    NavigateStatus status;
    return navigate(WideString(u"oeb:library"), true, status);
}

// ---- the book ----

// ---- the book's layout ----

// A new view size for every layout, and the book laid out again.
void ReadingSession::resizeView(int32_t width, int32_t height) {
    m_bookLayout.setViewSize(width, height);
    if (m_setup.window)
        m_setup.window->resizeFrame(m_bookLayout.viewSize().width, m_bookLayout.viewSize().height);
    refreshView();
}

bool setLayoutViewSize(int32_t width, int32_t height, SessionLayoutContext*, int32_t,
                       ReadingSession* session) {
    if (!session)
        return false;
    if (!session->bookLayout().isViewSizeSet())
        session->resizeView(width, height);
    return true;
}

bool resizeLayoutView(int32_t width, int32_t height, SessionLayoutContext*,
                      ReadingSession* session) {
    if (!session)
        return false;
    const ReaderSettings* settings = session->settings();
    const int32_t mode = settings ? settings->viewMode() : 1;
    if (mode != 1 && mode != 2)
        std::swap(width, height);
    session->resizeView(width, height);
    return true;
}

// Opens a VELA book file in place of the open one; the current screen
// becomes the first. False (the open book stays) when the file is no VELA
// book. The source is kept under the address that navigating to the path
// gives, so that what the book names relatively (pictures by SRC, links)
// resolves beside it.
bool ReadingSession::openBookFile(const char16_t* path) {
    if (!path || !m_setup.window || !m_setup.settings)
        return false;
    OebUrl address;
    address.kind = OebUrl::kFile;
    if (!fileAddressOf(WideString(path), address.address))
        return false;
    VelaBook* book = nullptr;
    RecordDatabase* database = nullptr;
    if (openVelaBook(&book, path, &database) != 0 || !book)
        return false;
    RefPtr<ContentSource> source = adoptRef(new (std::nothrow) BookFileSource(book, true));
    if (!source) {
        delete book;
        return false;
    }
    source->setAddress(address);
    // The book open so far stays when the new one cannot be laid out.
    RefPtr<ContentSource> before = std::move(source);
    VelaBook* beforeBook = book;
    m_document.exchange(before, beforeBook); // before: the book open so far
    SessionBookLayout::SetAside beforeLayout = m_bookLayout.setAside();
    const bool opened = ensureLayout() && layout()->goToPosition(layout()->firstPageStart());
    if (!opened) {
        m_bookLayout.release();
        m_document.exchange(before, beforeBook);
        before.release(); // the new source goes with its book
        m_bookLayout.putBack(std::move(beforeLayout));
        return false;
    }
    // The old book goes only now.
    SessionBookLayout::letGo(std::move(beforeLayout), before.get());
    m_document.setUrl(address);
    m_document.leaveCoverPage();
    m_drawing.dropLaidOut();
    m_document.setCurrent(&m_bookPage);
    return true;
}

// ---- what the session hands to its parts ----

bool ReadingSession::isMainSession() const {
    return m_setup.host && m_setup.host->session() &&
           static_cast<const ReadingSession*>(m_setup.host->session()) == this;
}

Control* ReadingSession::pageForSuffix(const LocationSuffix& suffix) {
    return m_pages.forSuffix(suffix);
}

void ReadingSession::saveFormStates(bool closing) {
    m_forms.saveStates(closing);
}

AnnotationList* ReadingSession::newAnnotationList() {
    return new (std::nothrow) AnnotationList(this, window(), platform());
}

bool ReadingSession::runWidgetEvent(const WideString& script) {
    return runWidgetEvent(nullptr, script, Point{0, 0}, nullptr);
}

bool ReadingSession::runCommand(const OebUrl& url, int32_t command) {
    return runCommand(url, WindowCommand(command, WindowCommand::kWindowObject));
}

bool ReadingSession::navigate(const WideString& text, bool absolute, NavigateStatus& status) {
    return m_navigation.navigate(text, absolute, status);
}

bool ReadingSession::gotoRandomEntry(const WideString& table) {
    return m_navigation.gotoRandomEntry(table);
}

bool ReadingSession::activateAnnotation(int32_t mark, int32_t value) {
    return m_marks.activate(mark, value);
}

bool ReadingSession::gotoAnnotation(const WideString* address, int32_t mark, bool flag) {
    return m_marks.show(address, mark, flag);
}

bool ReadingSession::openTable(const WideString& name, QueryResult** out) {
    return m_recordSets.openTable(name, out);
}

bool ReadingSession::scrollBook(int32_t amount, const Point& point) {
    return m_navigation.scrollBook(amount, point);
}

ScriptObject* ReadingSession::mediaObject(const WideString& name) {
    return m_pageServices.mediaObject(name);
}

bool ReadingSession::gotoHistoryIndex(int32_t index) {
    return m_navigation.gotoHistoryIndex(index);
}

bool ReadingSession::screenShown(bool wasHidden) {
    onSessionEvent(SessionEvent::PageReady, wasHidden);
    return true;
}

bool ReadingSession::openAddress(OebUrl& url, NavigateStatus& status) {
    return m_navigation.openAddress(url, status);
}

bool ReadingSession::openSource(ContentSource* source, int32_t viewNumber, bool* changed) {
    return m_navigation.openSource(source, viewNumber, changed);
}

bool ReadingSession::openDocument(ContentSource* source, const WideString& suffix, bool useStart) {
    return m_navigation.openDocument(source, suffix, useStart);
}

bool ReadingSession::showSuffix(const WideString& suffix, bool forced, bool* changed,
                                bool announce) {
    return m_navigation.showSuffix(suffix, forced, changed, announce);
}

bool ReadingSession::storeLocation(ReadingLocation& location, bool fromLayout) {
    return m_navigation.storeLocation(location, fromLayout);
}

bool ReadingSession::restoreLocation(ReadingLocation& location) {
    return m_navigation.restoreLocation(location);
}

bool ReadingSession::openLocation(ReadingLocation& location, bool fromHistory) {
    return m_navigation.openLocation(location, fromHistory);
}

bool ReadingSession::ensureBookPage(bool push, bool* changed, bool* switched) {
    return m_navigation.ensureBookPage(push, changed, switched);
}

CoverControl* ReadingSession::makeCoverPage(int32_t coverRecord) {
    return m_pageServices.makeCoverPage(coverRecord);
}

void ReadingSession::currentPositions(int32_t& start, int32_t& end) const {
    m_pageServices.currentPositions(start, end);
}

bool ReadingSession::showLayoutLocation(const PagePair& location) {
    return m_pageServices.showLayoutLocation(location);
}

void ReadingSession::textStyleFromSettings(ElementState& style) const {
    m_pageServices.textStyleFromSettings(style);
}

bool ReadingSession::selectionInfo(WideString* text, uint16_t* primary, uint16_t* secondary,
                                   Rect* bounds) {
    return m_selection.selectionInfo(text, primary, secondary, bounds);
}

int32_t ReadingSession::nearestHotspot(const Point& point, int32_t margin) {
    return m_selection.nearestHotspot(point, margin);
}

bool ReadingSession::activateHotspot(const RectRegion& entry, const Point& point) {
    return m_selection.activateHotspot(entry, point);
}

bool ReadingSession::bindGlobalRecordSet(IndexTable* table, int32_t entry) {
    return m_recordSets.bindGlobal(table, entry);
}

bool ReadingSession::setRecordSetRow(const WideString& name, QueryResult* query, IndexTable* table,
                                     const IndexPosition& entry, ScriptObject** recordSet) {
    return m_recordSets.setRow(name, query, table, entry, recordSet);
}

IndexView* ReadingSession::makeIndexView(const IndexViewSpec& spec, WideString& suffix) {
    return m_pages.makeIndexView(spec, suffix);
}

IndexView* ReadingSession::makeSqlView(const WideString& query, const WideString& resultText,
                                       int32_t firstValue, bool resultFlag, WideString& suffix,
                                       const WideString& recordSetName, uint32_t flags,
                                       int32_t anchor) {
    return m_pages.makeSqlView(query, resultText, firstValue, resultFlag, suffix, recordSetName,
                               flags, anchor);
}

// ---- PrimaryReadingSession ----

PrimaryReadingSession::PrimaryReadingSession(ScriptValueStore* values) : m_script(values) {}

PrimaryReadingSession::~PrimaryReadingSession() {
    if (!m_detached && m_started)
        detachWindow();
    m_references.freeBlocks();
    m_frames.removeAllFrames();
    ReadingSession::closeDocument();
}

bool PrimaryReadingSession::start(bool withoutOpening) {
    ScriptValueStore* values = m_script.values();
    if (!settings() || !window() || !values)
        return false;
    DispatchScope dispatch;
    // The script context: its built-in objects, then the form list and the
    // session as the window's values, the session's the marked one.
    ScriptValue scope;
    if (ScriptGlobal::installBuiltins(m_script, *values, scope) != kScriptOk)
        return false;
    values->release(scope);
    ScriptValue self;
    if (values->newObjectValue(self, this) != kScriptOk)
        return false;
    const ScriptStatus appended = m_script.frames().append(self, true);
    values->release(self);
    if (appended != kScriptOk)
        return false;
    // The frames: none but the session's own view, "_main", inside the
    // drawing window.
    m_frames.removeAllFrames();
    if (!m_frames.setParent(window()))
        return false;
    if (!m_frames.addFrame(this, nullptr, WideString(u"_main")))
        return false;
    m_started = true;
    m_detached = false;
    const bool started = ReadingSession::start(withoutOpening);
    // A window closed while it started wrote itself closed already.
    if (!m_detached)
        writeWindowOpen(1);
    return started;
}

void PrimaryReadingSession::writeWindowOpen(uint32_t value) {
    AnnotationFile* file = settings() ? settings()->settingsFile() : nullptr;
    if (!file || !file->isOpen())
        return;
    if (file->writeU32(kHeaderRecordRef, fourCC("GPAR"), 300, value) == 0)
        file->save();
}

bool PrimaryReadingSession::navigate(const WideString& text, bool absolute,
                                     NavigateStatus& status) {
    status = NavigateStatus();
    DispatchScope scope;
    // The window closed earlier in the call: its client is asked nothing
    // and nothing opens.
    if (goingAway()) {
        status.code = 2;
        return false;
    }
    ReaderClientCallbacks* client = registeredClientCallbacks();
    if (client && !client->navigationFilter(text)) {
        status.code = 2;
        return false;
    }
    if (startsWithScheme(text, u"http:") || startsWithScheme(text, u"https:")) {
        if (readerHost())
            readerHost()->openExternalLink(text, false);
        status.code = 2;
        return false;
    }
    if (startsWithScheme(text, u"mailto:")) {
        status.code = 2;
        return false;
    }
    return ReadingSession::navigate(text, absolute, status);
}

bool PrimaryReadingSession::runWidgetEvent(WidgetElement* element, const WideString& script,
                                           const Point& point, WideString* result) {
    ReaderClientCallbacks* client = registeredClientCallbacks();
    DispatchScope scope;
    // A hook that closed the window declines the event.
    if (client && (!client->widgetLinkHook() || goingAway()))
        return false;
    return ReadingSession::runWidgetEvent(element, script, point, result);
}

void PrimaryReadingSession::closeDocument() {
    detachWindow();
}

void PrimaryReadingSession::detachWindow() {
    DispatchScope scope;
    if (m_readingHistory)
        m_readingHistory->saveIfChanged();
    if (readerHost())
        readerHost()->notifyControls(0);
    ReadingSession::closeDocument();
    detachFromParent();
    m_frames.removeAllFrames();
    if (readerHost() && readerHost()->session() == this)
        readerHost()->setSession(nullptr);
    setHost(nullptr);
    m_script.global().cancelTimers();
    m_script.frames().clear();
    if (m_started && !m_detached)
        writeWindowOpen(0);
    m_detached = true;
    // The window is deleted at once while the session may wait for the end
    // of the dispatch: the session no longer knows it.
    m_owner = nullptr;
}

void PrimaryReadingSession::executeCommand(int32_t command) {
    if (command == ReaderCommand::kSignalPageObjects) {
        broadcast17(2);
        return;
    }
    if (command == ReaderCommand::kFocusCurrent) {
        if (Control* current = currentControl())
            current->requestFocus();
        return;
    }
    ReadingSession::executeCommand(command);
}

void PrimaryReadingSession::paint(const Rect* area) {
    ReadingSession::paint(area);
}

void PrimaryReadingSession::onSessionEvent(SessionEvent event, bool flag) {
    ReaderClientCallbacks* client = registeredClientCallbacks();
    DispatchScope scope;
    if (event == SessionEvent::PageChanged && document().layoutPending()) {
        // The host learns which page kind shows (its progress bar follows),
        // then the page is laid out again for it.
        // Cleared first: laying the page out again tells of a page change.
        document().clearLayoutPending();
        if (readerHost())
            readerHost()->relayout(contentSource(), currentPageKind());
        if (layout())
            refreshView();
    }
    ReadingSession::onSessionEvent(event, flag);
    // The client of a window closed on the way hears nothing more of it.
    if (!client || goingAway())
        return;
    switch (event) {
    case SessionEvent::LayoutStarted:
        client->layoutStarted();
        break;
    case SessionEvent::PageChanged:
        client->pageChanged();
        break;
    case SessionEvent::PageReady:
        client->pageReady();
        break;
    case SessionEvent::PageImageMade:
        client->pageImageMade();
        break;
    case SessionEvent::DocumentLoaded:
        client->documentLoaded();
        break;
    default:
        break;
    }
}

bool PrimaryReadingSession::openEscapedPath(const WideString& escapedPath) {
    if (!m_started || escapedPath.isEmpty())
        return false;
    WideString path(escapedPath);
    if (!path.urlEscape(false, true))
        return false;
    std::unique_ptr<char16_t[]> text(path.toNewCString());
    if (!text)
        return false;
    // A path with a NUL inside is refused rather than cut short.
    if (std::char_traits<char16_t>::length(text.get()) != path.length())
        return false;
    return openBookFile(text.get());
}

void PrimaryReadingSession::startUp() {
    if (hasBook())
        gotoTextPosition(0);
}

bool PrimaryReadingSession::findGuideReference(const char16_t* type, BookLocation* location) {
    if (!type || !location)
        return false;
    const uint32_t length = static_cast<uint32_t>(std::char_traits<char16_t>::length(type));
    const auto inGuide = [&](ContentSource* source) {
        BookSource* book = source ? source->book() : nullptr;
        return book &&
               book->findTarget(type, length, BookLocation::kGuideReference, location, -1) &&
               location->position >= 0;
    };
    if (inGuide(contentSource()))
        return true;
    // A page that a book holds has the book's guide, where gotoToc and
    // gotoStartReading look for what the page has not.
    auto* page = dynamic_cast<ScriptOutputSource*>(contentSource());
    return page && inGuide(page->pageSource());
}

bool PrimaryReadingSession::gotoFirstTextPage() {
    if (!book())
        return false;
    const int32_t start = book()->startReadingPosition();
    if (start > 0 && gotoTextPosition(start))
        return true;
    return gotoTextPosition(0);
}
