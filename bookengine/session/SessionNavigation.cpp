// The session's navigation: addresses turned into what the view shows, the
// back and forward history, named places of a book, and the last reading
// place kept in the book's annotation file.

#include "bookengine/session/ReadingSession.h"

#include "bookengine/base/ByteStream.h"
#include "bookengine/base/EncodedString.h"
#include "bookengine/content/AnnotationFile.h"
#include "bookengine/content/ContentSource.h"
#include "bookengine/content/ContentSourceManager.h"
#include "bookengine/content/IndexTable.h"
#include "bookengine/layout/DisplayList.h"
#include "bookengine/layout/GdiWindow.h"
#include "bookengine/layout/LayoutContext.h"
#include "bookengine/layout/RandomGenerator.h"
#include "bookengine/layout/ViewStateBlock.h"
#include "bookengine/reader/BookSource.h"
#include "bookengine/session/ReaderHost.h"
#include "bookengine/session/ReaderSettings.h"
#include "bookengine/vela/IndexReader.h"
#include "bookengine/vela/IndexTagReader.h"
#include "bookengine/vela/VelaBook.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace {

constexpr int32_t kMessageOpenFailed = 5028;
constexpr int32_t kMessageNoBookmarks = 5264;
constexpr int32_t kTitleBookmarks = 5019;
constexpr int32_t kStartPageLibrary = 1;
constexpr int32_t kStartPageBookmarks = 3;
constexpr int32_t kHostLibrary = 1;
constexpr int32_t kHostBookmarks = 3;
constexpr int32_t kHostWordListDatabase = 7;
constexpr int32_t kHostHistoryDatabase = 8;

bool startsWithScheme(const WideString& text, const char16_t* scheme) {
    WideString lowered = text;
    return lowered.toLowerCase() && lowered.compare(WideString(scheme), true) == 0;
}

bool isLibraryAddress(const OebUrl& url) {
    return url.kind == OebUrl::kLibraryPage && url.hostCode == kHostLibrary;
}

// The stream's bytes in one piece.
bool bytesOf(ByteStream& stream, std::vector<uint8_t>& out) {
    try {
        out.resize(stream.length());
    } catch (const std::bad_alloc&) {
        return false;
    }
    stream.rewind();
    return out.empty() || stream.read(out.data(), static_cast<uint32_t>(out.size()));
}

} // namespace

// ---- addresses ----

bool ReadingSession::isMainSession() const {
    return m_host && m_host->session() &&
           static_cast<const ReadingSession*>(m_host->session()) == this;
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

bool ReadingSession::navigate(const WideString& text, bool absolute, NavigateStatus& status) {
    status = NavigateStatus();
    OebUrl url;
    bool parsed = false;
    if (!text.isEmpty()) {
        if (absolute) {
            parsed = OebUrl::setFromText(url, text);
        } else if (m_source && OebUrl::addressLength(text) == 0) {
            // Only a suffix: another place of the document shown.
            url = m_source->address();
            url.fragment = text;
            parsed = true;
        } else if (m_sources && m_sources->ownAddress()) {
            parsed = resolveOwnAddress(text, url);
        } else {
            OebUrl base;
            parsed = currentAddress(base) && OebUrl::setFromText(url, text, &base);
        }
    }
    if (!parsed) {
        status.code = 2;
        return false;
    }
    const bool opened = openAddress(url, status);
    if (!opened && status.code == 0)
        status.code = 2;
    return opened;
}

bool ReadingSession::resolveOwnAddress(const WideString& text, OebUrl& url) {
    // A whole address (a rooted path, or another kind than a file) stands
    // alone; a partial one joins the document shown, without the
    // confinement that links of content get.
    if (!OebUrl::setFromText(url, text))
        return false;
    WideString path;
    if (url.kind != OebUrl::kFile || url.isAbsoluteFile() || !OebUrl::format(path, url, false) ||
        (!path.isEmpty() && (path.firstChar() == u'/' || path.firstChar() == u'\\')))
        return true;
    OebUrl base;
    OebUrl joined;
    if (currentAddress(base) && OebUrl::resolve(base, joined, text, false))
        url = joined;
    return true;
}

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

bool ReadingSession::currentAddress(OebUrl& out) {
    if (!m_source) {
        out = OebUrl();
        return true;
    }
    out = m_source->address();
    out.fragment.setEmpty();
    BookSource* book = m_source->book();
    if (!book || m_source->isUserDatabase())
        return true;
    WideString text;
    if (!OebUrl::format(text, out, true))
        return true;
    WideString query;
    const bool hasQuery = queryPart(text, query, true);
    WideString rest;
    text.substring(rest, 0, hasQuery ? text.indexOf('?', 0) : text.length());
    // The document of a multi-document book that holds the page: relative
    // links resolve like paths inside the book. The name comes from the
    // book; opening goes through the confined resolution, never around it.
    WideString name;
    if (showsBookPage() && book->entryKeyAt(currentPosition(), &name) && !name.isEmpty()) {
        if (!name.replaceChar(u'/', u'\\', name.length()) || !rest.appendChar(u'\\') ||
            !rest.append(name))
            return false;
    }
    WideString joined;
    if (!urlEscapeText(rest, true, joined))
        return false;
    if (hasQuery) {
        if (m_specialPage && !joined.appendChar(u'\\'))
            return false;
        if (!joined.append(query))
            return false;
    }
    OebUrl parsed;
    if (!OebUrl::parse(joined, parsed, true))
        return true; // the source's own address stays the base
    out = parsed;
    return true;
}

bool ReadingSession::openAddress(OebUrl& url, NavigateStatus& status) {
    if (url.kind == OebUrl::kDatabase &&
        (url.hostCode == kHostWordListDatabase || url.hostCode == kHostHistoryDatabase)) {
        // The two databases open as their list pages.
        const PageCommand command = url.hostCode == kHostWordListDatabase
                                        ? PageCommand::kDisplayWordList
                                        : PageCommand::kDisplaySearchHistory;
        const bool shown = runCommand(url, pageCommandIdentifier(command));
        if (!shown)
            status.code = 2;
        return shown;
    }
    DispatchScope scope;
    const int32_t modeFound = m_history.mode;
    if (modeFound == LocationHistory::kNormal)
        m_history.mode = LocationHistory::kOpeningOnce;

    bool pushed = false;
    if (!isLibraryAddress(url))
        pushHistory(&pushed);

    bool opened = false;
    bool silent = false;
    if (url.kind == OebUrl::kLibraryPage) {
        if (m_host && url.hostCode == kHostLibrary) {
            m_host->showLibraryPage(1);
            opened = true;
        } else if (m_host && url.hostCode == kHostBookmarks) {
            if (m_annotations)
                m_host->showBookmarksPage();
            else
                m_host->showMessageById(kTitleBookmarks, kMessageNoBookmarks, 0);
            opened = true;
        }
    } else {
        if (url.kind == OebUrl::kPage || url.kind == OebUrl::kNumberedPage)
            ReadingSession::closeDocument();
        RefPtr<ContentSource> source;
        source.adopt(sourceForAddress(url, &silent));
        if (source)
            opened = openDocument(source.get(), url.fragment, true);
    }
    if (modeFound == LocationHistory::kNormal)
        m_history.mode = modeFound;
    if (!opened) {
        reportOpenFailure(url, silent, pushed, modeFound);
        status.code = 2;
    }
    return opened;
}

ContentSource* ReadingSession::sourceForAddress(OebUrl& url, bool* silent) {
    *silent = false;
    if (m_source && OebUrl::compareAddress(url, m_source->address()) == 0) {
        // Another place in the document shown (the manager would hand out
        // this same source).
        return RefPtr<ContentSource>(m_source).take();
    }
    if (!m_sources)
        return nullptr;
    *silent = !m_sources->reportErrors();
    OpenStatus openStatus;
    return m_sources->open(url, 0, silent, &openStatus);
}

void ReadingSession::reportOpenFailure(const OebUrl& url, bool silent, bool pushed, int32_t mode,
                                       const WideString* commandText) {
    DispatchScope scope;
    if (!silent && m_host) {
        WideString texts[2];
        OebUrl::formatWithFragment(texts[0], url);
        if (commandText)
            texts[1] = *commandText;
        m_host->showFormattedMessage(-1, kMessageOpenFailed, 2, texts, commandText ? 2 : 1);
    }
    if (pushed) {
        stepBack(false);
        if (mode == LocationHistory::kOpeningOnce)
            m_history.mode = LocationHistory::kOpeningOnce;
    }
}

// The documents a session opens in turn close through the session's own
// closeDocument: the window's closeDocument detaches the window too.
bool ReadingSession::openSource(ContentSource* source, int32_t viewNumber, bool* changed) {
    *changed = false;
    if (!source)
        return false;
    if (m_source && OebUrl::compareAddress(m_source->address(), source->address()) == 0 &&
        m_viewNumber == viewNumber)
        return true;
    *changed = true;
    DispatchScope scope;
    RefPtr<ContentSource> held(source);
    ReadingSession::closeDocument();
    // Every open goes through here: a session whose window closed, here or
    // earlier in the call, opens nothing more (it goes once the call is
    // over, and would save what it opened into the book's files).
    if (goingAway())
        return false;
    m_viewNumber = viewNumber;
    m_source = std::move(held);
    m_url = source->address();
    m_url.fragment.setEmpty();

    // The page layout of this session reads VELA books.
    auto* file = dynamic_cast<BookFileSource*>(source);
    VelaBook* book = file ? file->velaBook() : nullptr;
    m_book = book;

    const int32_t kind = source->address().kind;
    if (isMainSession() && viewNumber == 0 && kind != OebUrl::kPage &&
        kind != OebUrl::kNumberedPage && !source->isUserDatabase()) {
        if (m_settings) {
            WideString address;
            if (OebUrl::formatWithFragment(address, source->address())) {
                m_settings->setLastBook(address);
                m_settings->save();
            }
        }
        if (m_settings && m_settings->annotationsOn()) {
            EncodedString location;
            uint32_t nameLength = 0;
            const uint8_t* name =
                source->book() ? source->book()->databaseNameBytes(&nameLength) : nullptr;
            RefPtr<AnnotationFile> annotations;
            annotations.adopt(new (std::nothrow) AnnotationFile());
            if (annotations && source->location(location) &&
                annotations->open(location, name, nameLength) == 0)
                setAnnotations(annotations.get());
        }
    }
    return true;
}

bool ReadingSession::openDocument(ContentSource* source, const WideString& suffix, bool useStart) {
    bool changed = false;
    if (!openSource(source, 0, &changed))
        return false;
    DispatchScope scope;
    WideString chosen = suffix;
    if (useStart && suffix.isEmpty() && m_annotations) {
        if (m_annotations->getAudioWasLast())
            chosen = WideString(u"$audio");
        uint32_t textPosition = 0;
        uint32_t viewPosition = 0;
        uint32_t stateLength = 0;
        const uint8_t* state =
            m_annotations->getLastPlace(&textPosition, &viewPosition, &stateLength);
        const int32_t position = static_cast<int32_t>(textPosition);
        if (!state && position == -1) {
            if (hasCover())
                chosen = WideString(u"$cover");
        } else if (position == 0) {
            BookLocation start;
            if (!findNamedTarget(u"start_reading", BookLocation::kGuideReference, &start) &&
                hasCover())
                chosen = WideString(u"$cover");
        }
    }
    bool pageChanged = false;
    if (!showSuffix(chosen, changed, &pageChanged, false)) {
        ReadingSession::closeDocument();
        return false;
    }
    // Counted once an open: a jump to another place of the book shown is
    // no new open.
    if (m_annotations && changed)
        m_annotations->setOpenCount(m_annotations->getOpenCount() + 1);
    RefreshBatch batch(this);
    afterOpen(useStart, changed, pageChanged, true);
    if (m_redrawPending && useStart)
        raiseEvent(SessionEvent::PageChanged);
    return true;
}

bool ReadingSession::showsBookPage() const {
    return hasText() && !m_specialPage && !coverShown();
}

bool ReadingSession::showSuffix(const WideString& suffix, bool forced, bool* changed,
                                bool announce) {
    *changed = false;
    if (!forced) {
        if (suffix.indexOf('#', 0) >= suffix.length() && suffix == m_url.fragment)
            return true;
        setCurrentControl(nullptr);
        delete m_specialPage;
        m_specialPage = nullptr;
        m_coverPage = nullptr;
        *changed = true;
    }
    const LocationSuffix what = classifySuffix(suffix);
    WideString shown = suffix;
    switch (what.kind) {
    case LocationSuffix::kCover:
        if (!hasCover() || !ensureLayout())
            return false;
        // Without a cover control (its picture does not open) the book page
        // shows in its place.
        if (!showCover())
            shown.setEmpty();
        *changed = true;
        break;
    case LocationSuffix::kAudio:
        // This reader has no audio page: the book page shows instead, so a
        // file that remembers one does not keep the book from opening.
        shown.setEmpty();
        if (!hasText() || !ensureLayout())
            return false;
        break;
    case LocationSuffix::kBookPage:
        if (what.number >= 0)
            shown.setEmpty();
        if (!hasText() || !ensureLayout())
            return false;
        break;
    default: {
        // An index, query or list page, made again from its suffix.
        Control* page = m_pages.forSuffix(what);
        if (!page)
            return false;
        setCurrentControl(nullptr);
        delete m_specialPage;
        m_specialPage = page;
        *changed = true;
        break;
    }
    }
    // The session draws the cover itself: the book page view stays current.
    setCurrentControl(m_specialPage ? m_specialPage : &m_bookPage);
    m_url.fragment = shown;
    windowContentsChanged();
    if (announce) {
        raiseEvent(SessionEvent::PageChanged);
    } else {
        m_redrawPending = true;
        m_layoutPending = true;
    }
    return true;
}

void ReadingSession::afterOpen(bool useStart, bool sourceChanged, bool pageChanged,
                               bool anchorsAllowed) {
    raiseEvent(SessionEvent::DocumentLoaded);
    if (!useStart)
        return;
    bool followed = false;
    const uint32_t hash = m_url.fragment.indexOf('#', 0);
    if (anchorsAllowed && hash < m_url.fragment.length()) {
        WideString anchor = m_url.fragment;
        anchor.remove(0, hash);
        followed = gotoAnchor(anchor);
    }
    if ((showsBookPage() || m_url.fragment == WideString(u"$audio")) && sourceChanged &&
        anchorsAllowed && !followed)
        restoreLastPosition();
    else
        requestRefresh(pageChanged);
}

void ReadingSession::restoreLastPosition() {
    if (!layout() && m_url.fragment.isEmpty())
        return;
    if (m_source && m_source->isUserDatabase()) {
        requestRefresh(true);
        return;
    }
    RefreshBatch batch(this);
    bool restored = false;
    if (m_annotations) {
        ReadingLocation location;
        location.url = m_url;
        uint32_t textPosition = 0;
        uint32_t viewPosition = 0;
        uint32_t stateLength = 0;
        const uint8_t* state =
            m_annotations->getLastPlace(&textPosition, &viewPosition, &stateLength);
        location.textPosition = static_cast<int32_t>(textPosition);
        location.viewPosition = static_cast<int32_t>(viewPosition);
        if (!state && location.textPosition != 0) {
            restored = gotoTextPosition(location.textPosition);
        } else if (state && stateLength % 4 == 0 && location.state.writeBytes(stateLength, state)) {
            restored = openLocation(location, true);
        }
    }
    if (!restored) {
        gotoTextPosition(0);
        if (isMainSession()) {
            HistoryModeScope replaying(m_history, LocationHistory::kReplaying);
            // A page opened inside a container stays: only a reader who asks
            // for the start-reading place is taken into the container.
            startReadingPlace(false);
        }
    }
    requestRefresh(true);
}

void ReadingSession::saveAnnotationState(bool closing) {
    if (!m_annotations)
        return;
    if (coverShown()) {
        m_annotations->setLastPlace(static_cast<uint32_t>(-1), static_cast<uint32_t>(-1), nullptr,
                                    0);
    } else if (showsBookPage()) {
        ByteStream stream;
        int32_t viewPosition = -1;
        int32_t textPosition = 0;
        std::vector<uint8_t> bytes;
        if (savePageState(stream, &viewPosition, &textPosition) && bytesOf(stream, bytes))
            m_annotations->setLastPlace(static_cast<uint32_t>(textPosition),
                                        static_cast<uint32_t>(viewPosition), bytes.data(),
                                        static_cast<uint32_t>(bytes.size()));
    }
    m_annotations->setAudioWasLast(false);
    m_forms.saveStates(closing);
    // Saved on closing too: the file is not saved when its last reference
    // goes, and the place would be lost.
    m_annotations->save();
    if (closing)
        setAnnotations(nullptr);
}

// ---- locations ----

bool ReadingSession::savePageState(ByteStream& stream, int32_t* viewPosition,
                                   int32_t* textPosition) {
    if (m_specialPage) {
        // A special page keeps its own state and names its place itself.
        auto* page = dynamic_cast<ViewStateProvider*>(m_specialPage);
        *viewPosition = -1;
        *textPosition = page ? page->anchorPosition() : -1;
        return !page || page->saveState(stream);
    }
    const int32_t position = currentPosition();
    if (!hasText() || position < 0)
        return false;
    *viewPosition = layout() ? layout()->currentPageNumber() : -1;
    *textPosition = position;
    return writeViewState(stream);
}

bool ReadingSession::restorePageState(ByteStream& stream, int32_t viewPosition,
                                      int32_t textPosition) {
    (void)viewPosition;
    if (m_specialPage) {
        auto* page = dynamic_cast<ViewStateProvider*>(m_specialPage);
        return !page || page->restoreState(stream);
    }
    if (!hasText())
        return false;
    uint32_t position = static_cast<uint32_t>(textPosition);
    if (stream.remaining() >= 4 && !stream.readUInt32(&position))
        return false;
    return gotoTextPosition(static_cast<int32_t>(position));
}

bool ReadingSession::storeLocation(ReadingLocation& location, bool fromLayout) {
    location.clear();
    location.marked = m_history.markNext ? 1 : 0;
    m_history.markNext = false;
    location.url = m_url;
    if (isMainSession()) {
        // The selected element of the window's first frame: the book page
        // keeps no selection of its own yet.
        const int32_t selected = -1;
        if (!writeSessionBlock(location.state, &selected, 1))
            return false;
    }
    if (fromLayout && !layout())
        return false;
    if (!savePageState(location.state, &location.viewPosition, &location.textPosition))
        return false;
    // A lookup panel that remembered itself before one of its entries was
    // followed goes with the place, so that coming back reopens it.
    const std::vector<uint8_t>& panel = m_rememberedPanel;
    if (m_rememberedPanelValid && panel.size() >= 12)
        writePopupBlock(location.state, panel.data() + 12,
                        static_cast<uint32_t>(panel.size() - 12));
    return true;
}

bool ReadingSession::restoreLocation(ReadingLocation& location) {
    int32_t selected = -1;
    bool found = false;
    if (!beginLocationState(location.state, isMainSession(), &selected, &found))
        return false;
    const bool restored =
        restorePageState(location.state, location.viewPosition, location.textPosition);
    if (found)
        location.state.alignReadPosition();
    return restored;
}

bool ReadingSession::openLocation(ReadingLocation& location, bool fromHistory) {
    DispatchScope scope;
    if (!m_source || OebUrl::compare(location.url, m_url, &location.url.fragment) != 0) {
        if (location.url.kind == OebUrl::kLibraryPage) {
            if (!m_host)
                return false;
            if (location.url.hostCode == kHostLibrary)
                m_host->showLibraryPage(0);
            else if (location.url.hostCode == kHostBookmarks)
                m_host->showBookmarksPage();
            else
                return false;
            return true;
        }
        if (!m_sources)
            return false;
        OebUrl url = location.url;
        bool silent = !m_sources->reportErrors();
        OpenStatus status;
        RefPtr<ContentSource> source;
        source.adopt(m_sources->open(url, 0, &silent, &status));
        if (!source)
            return false;
        if (!openDocument(source.get(), location.url.fragment, false))
            return false;
        if (!restoreLocation(location) && showsBookPage())
            gotoTextPosition(0);
        if (m_specialPage || m_redrawPending)
            raiseEvent(SessionEvent::PageChanged);
        requestRefresh(true);
        openStickyPopup(location.state);
        return true;
    }
    if (!showsBookPage() && !m_specialPage && !coverShown())
        return false;
    if (!restoreLocation(location))
        return false;
    if (m_specialPage)
        raiseEvent(SessionEvent::PageChanged);
    else
        requestRefresh(fromHistory);
    openStickyPopup(location.state);
    return true;
}

bool ReadingSession::openStickyPopup(ByteStream& state) {
    if (findPopupBlock(state) < 0)
        return false;
    DispatchScope scope;
    if (m_window)
        m_window->setUpdateArea(nullptr);
    requestRefresh(true);
    // No panel is made on a window that closed on the way.
    return !goingAway() && openLookupPanel(state);
}

// ---- the history ----

bool ReadingSession::pushHistory(bool* changed) {
    if (changed)
        *changed = false;
    if (m_history.mode == LocationHistory::kReplaying)
        return false;
    if (m_history.mode == LocationHistory::kOpeningOnce)
        m_history.mode = LocationHistory::kReplaying;
    auto location = std::unique_ptr<ReadingLocation>(new (std::nothrow) ReadingLocation());
    if (!location)
        return false;
    const int32_t startPage = m_host ? m_host->startPageKind() : 0;
    if (startPage != 0) {
        if (startPage == kStartPageLibrary)
            OebUrl::setFromText(location->url, WideString(u"oeb:library"));
        else if (startPage == kStartPageBookmarks)
            OebUrl::setFromText(location->url, WideString(u"oeb:bookmarks"));
    } else if (!m_source) {
        return true;
    } else if (!storeLocation(*location, false)) {
        return false;
    }
    const int32_t appended = m_history.append(std::move(location), m_specialPage != nullptr);
    if (appended < 0)
        return false;
    if (appended == 0)
        return true;
    if (changed)
        *changed = true;
    if (isMainSession()) {
        if (ReaderClientCallbacks* client = registeredClientCallbacks())
            client->historyEntryAdded(m_history.index() - 1);
    }
    return true;
}

void ReadingSession::syncCurrent() {
    if (m_history.mode == LocationHistory::kReplaying)
        return;
    if (m_history.index() >= m_history.count()) {
        bool pushed = false;
        pushHistory(&pushed);
        if (pushed)
            m_history.setIndex(m_history.index() - 1);
        return;
    }
    if (m_host && m_host->startPageKind() != 0)
        return;
    if (ReadingLocation* entry = m_history.at(m_history.index()))
        storeLocation(*entry, false);
}

bool ReadingSession::back() {
    return stepBack(true);
}

bool ReadingSession::stepBack(bool atStartAction) {
    DispatchScope scope;
    if (m_history.index() > 0) {
        syncCurrent();
        m_history.setIndex(m_history.index() - 1);
        ReadingLocation* entry = m_history.at(m_history.index());
        return entry && openLocation(*entry, false);
    }
    if (!atStartAction || !m_host || m_host->handlesBackAtStart() || !m_source)
        return false;
    if (m_url.kind == OebUrl::kLibraryPage && showsBookPage())
        return reopenLastBook();
    m_host->executeCommand(0, false);
    return true;
}

bool ReadingSession::forward() {
    if (m_history.index() + 1 >= m_history.count())
        return false;
    if (ReadingLocation* current = m_history.at(m_history.index())) {
        if (!storeLocation(*current, false))
            return false;
    }
    m_history.setIndex(m_history.index() + 1);
    ReadingLocation* entry = m_history.at(m_history.index());
    return entry && openLocation(*entry, false);
}

bool ReadingSession::backToMarked() {
    ReadingLocation* entry = m_history.at(m_history.lastMarked());
    return entry && openLocation(*entry, false);
}

bool ReadingSession::gotoHistoryIndex(int32_t index) {
    return m_history.stepTo(
        index, [this] { return stepBack(false); }, [this] { return forward(); });
}

bool ReadingSession::backToOtherAddress() {
    DispatchScope scope;
    syncCurrent();
    int32_t found = -1;
    for (int32_t i = m_history.index() - 1; i >= 0; --i) {
        const ReadingLocation* entry = m_history.at(i);
        if (entry && OebUrl::compare(entry->url, m_url, &entry->url.fragment) != 0) {
            found = i;
            break;
        }
    }
    if (found >= 0 || m_specialPage) {
        for (int32_t i = found; i >= 0; --i) {
            m_history.setIndex(i);
            ReadingLocation* entry = m_history.at(i);
            if (entry && openLocation(*entry, false))
                return true;
        }
        if (found < 0) {
            bool changed = false;
            if (showSuffix(WideString(), true, &changed, false)) {
                requestRefresh(true);
                return true;
            }
        }
    }
    if (m_url.kind == OebUrl::kLibraryPage && reopenLastBook())
        return true;
    if (!m_host)
        return false;
    m_host->executeCommand(0, false);
    return true;
}

bool ReadingSession::reopenLastBook() {
    if (!m_settings || m_settings->lastBook().isEmpty())
        return false;
    const WideString lastBook = m_settings->lastBook();
    // The book that cannot be reopened is not reported (the library shows),
    // and its address is the reader's own, not a link of the document shown.
    ContentSourceManager* sources = m_sources;
    const bool reporting = sources && sources->reportErrors();
    const bool own = sources && sources->ownAddress();
    if (sources) {
        sources->setReportErrors(false);
        sources->setOwnAddress(true);
    }
    NavigateStatus status;
    const bool opened = navigate(lastBook, false, status);
    // The manager belongs to the application, which outlives the session.
    if (sources) {
        sources->setReportErrors(reporting);
        sources->setOwnAddress(own);
    }
    return opened;
}

// ---- named places ----

bool ReadingSession::findNamedTarget(const char16_t* name, int32_t kind, BookLocation* location) {
    BookSource* book = m_source ? m_source->book() : nullptr;
    if (!book)
        return false;
    const uint32_t length = static_cast<uint32_t>(std::char_traits<char16_t>::length(name));
    return book->findTarget(name, length, kind, location, -1);
}

bool ReadingSession::followTarget(const BookLocation& location) {
    if (location.position == -1) {
        NavigateStatus status;
        return navigate(location.further, false, status);
    }
    if (location.position == -2)
        return false; // a script target: the page scripts' part
    return showPosition(location.position);
}

bool ReadingSession::gotoStart() {
    BookLocation location;
    return findNamedTarget(u"start", BookLocation::kGuideReference, &location) &&
           followTarget(location);
}

bool ReadingSession::gotoToc() {
    BookLocation location;
    if (findNamedTarget(u"toc", BookLocation::kGuideReference, &location) ||
        findNamedTarget(u"start", BookLocation::kGuideReference, &location))
        return followTarget(location);
    if (!m_source || !m_source->book())
        return false;
    if (openContainer())
        return gotoToc();
    return gotoFirstPage();
}

bool ReadingSession::gotoStartReading() {
    return startReadingPlace(true);
}

bool ReadingSession::startReadingPlace(bool intoContainer) {
    BookLocation location;
    if (findNamedTarget(u"start_reading", BookLocation::kGuideReference, &location))
        return followTarget(location);
    if (!m_source || !m_source->book())
        return false;
    if (intoContainer && openContainer())
        return gotoStartReading();
    return gotoFirstPage();
}

bool ReadingSession::openContainer() {
    // A document reached inside a container (a page of a book) records
    // where the container's path ends; the container's is shorter, so the
    // places asked of containers in turn come to an end.
    const OebUrl& address = m_source->address();
    WideString path;
    if (address.kind != OebUrl::kNumberedPage || address.number <= 0 ||
        !OebUrl::format(path, address, false) ||
        static_cast<uint32_t>(address.number) >= path.length())
        return false;
    WideString container;
    path.substring(container, 0, static_cast<uint32_t>(address.number));
    OebUrl url;
    url.kind = OebUrl::kFile;
    if (!fileAddressOf(container, url.address))
        return false;
    NavigateStatus status;
    // A window closed while it opened has no document left.
    return openAddress(url, status) && m_source;
}

bool ReadingSession::gotoCover() {
    if (!m_source || !hasCover())
        return false;
    NavigateStatus status;
    return navigate(WideString(u"$cover"), false, status);
}

bool ReadingSession::gotoIndexEntry(int32_t n) {
    BookSource* book = m_source ? m_source->book() : nullptr;
    BookLocation location;
    return book && book->entryAt(n, BookLocation::kGuideReference, &location) &&
           followTarget(location);
}

bool ReadingSession::gotoAnchor(const WideString& text) {
    int32_t position = -1;
    switch (readAnchor(text, &position)) {
    case AnchorKind::kPosition:
        return showPosition(position);
    case AnchorKind::kRefused:
        return false;
    case AnchorKind::kNamed:
        break;
    }
    WideString name = text;
    if (name.firstChar() == u'#')
        name.remove(0, 1);
    BookSource* book = m_source ? m_source->book() : nullptr;
    BookLocation location;
    return book && !name.isEmpty() &&
           book->findTarget(name.data(), name.length(), BookLocation::kAnchor, &location, -1) &&
           followTarget(location);
}

bool ReadingSession::showPosition(int32_t position) {
    if (!hasText() || position < 0)
        return false;
    if (showsBookPage() && currentPosition() == position)
        return true;
    if (position > m_source->book()->textLength())
        return false;
    bool changed = false;
    bool switched = false;
    if (!ensureBookPage(true, &changed, &switched))
        return true;
    const int32_t before = currentPosition();
    if (!gotoTextPosition(position))
        return false;
    // Already on the page that holds the position: nothing to redraw.
    if (changed || currentPosition() != before)
        requestRefresh(changed);
    else if (switched)
        raiseEvent(SessionEvent::PageChanged);
    return true;
}

bool ReadingSession::gotoRandomEntry(const WideString& name) {
    if (!m_source)
        return false;
    WideString request(name.isEmpty() ? u"special_table=default" : u"table=");
    if (!name.isEmpty())
        request.append(name);
    RefPtr<IndexTable> table;
    table.adopt(toIndexTable(m_source->openResource(request)));
    if (!table)
        return false;
    IndexReader& reader = *table->reader();
    const uint64_t total = reader.entryTotal();
    int32_t position = -1;
    if (total > 0) {
        seedRandomFromTime();
        const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(total, UINT32_MAX));
        const uint32_t number = randomInt32() % count;
        // The entry's text position is its tag 1.
        IndexPosition entry{1, 0};
        IndexTagReader tags(reader);
        uint32_t length = 0;
        uint32_t perEntry = 0;
        uint32_t value = 0;
        if (reader.moveBy(static_cast<int32_t>(number), entry) == 0 && !tags.setEntry(entry) &&
            !tags.findTag(1, &length, &perEntry) && !tags.readValues(&value, 1, false) &&
            value <= INT32_MAX)
            position = static_cast<int32_t>(value);
    }
    table.release();
    return position >= 0 && showPosition(position);
}
