// The session's navigation: addresses turned into what the view shows, the
// back and forward history, named places of a book, and the last reading
// place kept in the book's annotation file.

#include "bookengine/session/SessionNavigation.h"

#include "bookengine/base/ByteStream.h"
#include "bookengine/base/EncodedString.h"
#include "bookengine/content/AnnotationFile.h"
#include "bookengine/content/ContentSource.h"
#include "bookengine/content/ContentSourceManager.h"
#include "bookengine/content/IndexTable.h"
#include "bookengine/layout/GdiWindow.h"
#include "bookengine/layout/ListView.h"
#include "bookengine/layout/PageStep.h"
#include "bookengine/layout/RandomGenerator.h"
#include "bookengine/layout/ReaderCommand.h"
#include "bookengine/layout/ViewStateBlock.h"
#include "bookengine/reader/BookSource.h"
#include "bookengine/reader/ReaderClientCallbacks.h"
#include "bookengine/session/BookPageLayout.h"
#include "bookengine/session/ListPage.h"
#include "bookengine/session/ReaderHost.h"
#include "bookengine/session/ReaderSettings.h"
#include "bookengine/session/RememberedLookupPanel.h"
#include "bookengine/session/SessionCommandPages.h"
#include "bookengine/session/SessionDocument.h"
#include "bookengine/session/SessionEvents.h"
#include "bookengine/session/WindowScriptHost.h"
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
// These values are compared with the host's startPageKind(), while the kHost codes that follow are
// compared with the hostCode of an address. The two sets agree on 1 and 3 but answer different
// questions, so a change to one must not be carried over to the other.
constexpr int32_t kStartPageLibrary = 1;
constexpr int32_t kStartPageBookmarks = 3;
constexpr int32_t kHostLibrary = 1;
constexpr int32_t kHostBookmarks = 3;
constexpr int32_t kHostWordListDatabase = 7;
constexpr int32_t kHostHistoryDatabase = 8;

// Both tests are needed: openAddress also reads hostCode on kDatabase addresses, so the number
// alone does not tell what an address leads to.
bool isLibraryAddress(const OebUrl& url) {
    return url.kind == OebUrl::kLibraryPage && url.hostCode == kHostLibrary;
}

// The stream's bytes in one piece.
bool bytesOf(ByteStream& stream, std::vector<uint8_t>& out) {
    // The buffer is sized before reading, and a failed allocation becomes a plain false, so that
    // saveAnnotationState leaves the last place as it was instead of letting an exception out.
    try {
        out.resize(stream.length());
    } catch (const std::bad_alloc&) {
        return false;
    }
    // The stream has just been written, so reading must start again from its front. An empty
    // stream succeeds without a read, with nothing in out.
    stream.rewind();
    return out.empty() || stream.read(out.data(), static_cast<uint32_t>(out.size()));
}

} // namespace

// ---- addresses ----

ContentSource* SessionNavigation::contentSource() const {
    // Null while no document is open, which is why the callers here test it before asking for an
    // address or a book.
    return document().source();
}

// Picks one of four readings of the text, in this order: absolute, a suffix of the document shown,
// the reader's own address, and a link resolved against currentAddress. Empty text matches none of
// them and ends with code 2, as does text that does not parse.
bool SessionNavigation::navigate(const WideString& text, bool absolute, NavigateStatus& status) {
    status = NavigateStatus();
    OebUrl url;
    bool parsed = false;
    if (!text.isEmpty()) {
        if (absolute) {
            parsed = OebUrl::setFromText(url, text);
        } else if (contentSource() && OebUrl::addressLength(text) == 0) {
            // Only a suffix: another place of the document shown.
            url = contentSource()->address();
            // The whole text becomes the fragment, and the rest of the address comes from the open
            // source. sourceForAddress then finds the same address and hands back the source
            // already open instead of loading it again.
            url.fragment = text;
            parsed = true;
        } else if (sourceManager() && sourceManager()->ownAddress()) {
            // reopenLastBook turns ownAddress on around its call to navigate. This branch is
            // reached only with absolute false, so a caller relying on that flag must not pass
            // true.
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
    // A failure that brought its own code keeps it; the general code 2 fills in where none was
    // set.
    const bool opened = openAddress(url, status);
    if (!opened && status.code == 0)
        status.code = 2;
    return opened;
}

// Parses the text alone first, then decides whether it has to be joined with the document shown.
// It fails only when that first parse fails.
bool SessionNavigation::resolveOwnAddress(const WideString& text, OebUrl& url) {
    // A whole address (a rooted path, or another kind than a file) stands
    // alone; a partial one joins the document shown, without the
    // confinement that links of content get.
    if (!OebUrl::setFromText(url, text))
        return false;
    // The parsed address is written out again so that its first character can be looked at: a path
    // starting with either slash counts as rooted and is kept as parsed. An address that cannot be
    // written out is kept too.
    WideString path;
    if (url.kind != OebUrl::kFile || url.isAbsoluteFile() || !OebUrl::format(path, url, false) ||
        (!path.isEmpty() && (path.firstChar() == u'/' || path.firstChar() == u'\\')))
        return true;
    OebUrl base;
    OebUrl joined;
    // The join goes into a separate variable, so a base that cannot be had or a join that fails
    // leaves url as the text gave it, and the result is still true.
    if (currentAddress(base) && OebUrl::resolve(base, joined, text, false))
        url = joined;
    return true;
}

// Builds the base that relative links are resolved against. Failure is returned only when a string
// operation fails while the path is put together; in the other early exits out already holds a
// usable base and the result is true.
bool SessionNavigation::currentAddress(OebUrl& out) {
    if (!contentSource()) {
        // With no document open the base is an empty address, and true lets navigate go on to
        // parse the text against it.
        out = OebUrl();
        return true;
    }
    out = contentSource()->address();
    // The fragment names a place inside the document and would be wrong in a base for other
    // addresses.
    out.fragment.setEmpty();
    BookSource* book = contentSource()->book();
    if (!book || contentSource()->isUserDatabase())
        return true;
    WideString text;
    if (!OebUrl::format(text, out, true))
        return true;
    WideString query;
    // Splits the address at the first question mark, so that the name of an inner document can go
    // between path and query. For "a?b" the index is 1 and rest becomes "a"; without a query rest
    // is the whole text.
    const bool hasQuery = queryPart(text, query, true);
    WideString rest;
    text.substring(rest, 0, hasQuery ? text.indexOf('?', 0) : text.length());
    // The document of a multi-document book that holds the page: relative
    // links resolve like paths inside the book. The name comes from the
    // book; opening goes through the confined resolution, never around it.
    WideString name;
    if (document().showsBookPage() && book->entryKeyAt(currentPosition(), &name) &&
        !name.isEmpty()) {
        // Appends the inner name as a further path step, with its slashes turned to match. If rest
        // is "book" and the name is "text/one", the result is "book\text\one".
        if (!name.replaceChar(u'/', u'\\', name.length()) || !rest.appendChar(u'\\') ||
            !rest.append(name))
            return false;
    }
    WideString joined;
    // Escaping is done before the query is put back, so the query is appended just as queryPart
    // gave it and does not go through the escaping here.
    if (!urlEscapeText(rest, true, joined))
        return false;
    if (hasQuery) {
        // With a special page shown, a backslash stands between the path and the query; on a book
        // page the query follows the path directly.
        if (document().specialPage() && !joined.appendChar(u'\\'))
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

// Opens an address in a fixed order: the place being left is pushed to the history, the new target
// is opened, and on failure reportOpenFailure tells the reader and steps back over the pushed
// entry. The two databases leave before this and touch neither history nor mode here.
bool SessionNavigation::openAddress(OebUrl& url, NavigateStatus& status) {
    if (url.kind == OebUrl::kDatabase &&
        (url.hostCode == kHostWordListDatabase || url.hostCode == kHostHistoryDatabase)) {
        // The two databases open as their list pages.
        const PageCommand command = url.hostCode == kHostWordListDatabase
                                        ? PageCommand::kDisplayWordList
                                        : PageCommand::kDisplaySearchHistory;
        const bool shown = m_site.runCommand(
            url, WindowCommand(pageCommandIdentifier(command), WindowCommand::kWindowObject));
        if (!shown)
            status.code = 2;
        return shown;
    }
    DispatchScope scope;
    // One opening should add at most one entry. kOpeningOnce lets the first pushHistory through,
    // which then switches the mode to kReplaying, so that further pushes during the opening, such
    // as showPosition makes when an anchor is followed, add nothing.
    const int32_t modeFound = m_history.mode;
    if (modeFound == LocationHistory::kNormal)
        m_history.mode = LocationHistory::kOpeningOnce;

    bool pushed = false;
    // Going to the library adds no entry here. The bookmarks page and documents do, and pushed
    // remembers whether there is something to take back on failure.
    if (!isLibraryAddress(url))
        pushHistory(&pushed);

    bool opened = false;
    bool silent = false;
    if (url.kind == OebUrl::kLibraryPage) {
        if (host() && url.hostCode == kHostLibrary) {
            host()->showLibraryPage(1);
            opened = true;
        } else if (host() && url.hostCode == kHostBookmarks) {
            // The bookmarks page needs the annotations of the book shown. Without them a message
            // appears instead, and this still counts as opened, so no failure is reported and the
            // pushed entry stays.
            if (m_site.annotations())
                host()->showBookmarksPage();
            else
                host()->showMessageById(kTitleBookmarks, kMessageNoBookmarks, 0);
            opened = true;
        }
    } else {
        if (url.kind == OebUrl::kPage || url.kind == OebUrl::kNumberedPage)
            m_site.closeOwnDocument();
        RefPtr<ContentSource> source;
        // sourceForAddress hands over a reference the caller owns, hence adopt and not a plain
        // assignment, which would add one more and keep the source alive for good.
        source.adopt(sourceForAddress(url, &silent));
        if (source)
            opened = openDocument(source.get(), url.fragment, true);
    }
    // Only the call that found kNormal puts it back. A call made inside another opening leaves the
    // mode to the outer one, so the outer one's single push is not lifted halfway.
    if (modeFound == LocationHistory::kNormal)
        m_history.mode = modeFound;
    if (!opened) {
        // The mode found at the start goes along, because the push may since have turned
        // kOpeningOnce into kReplaying, and a failed attempt has to undo that.
        reportOpenFailure(url, silent, pushed, modeFound);
        status.code = 2;
    }
    return opened;
}

// Returns a reference owned by the caller, or null. silent becomes true when the manager is told
// not to report errors, as during reopenLastBook, and the manager may change it while opening.
ContentSource* SessionNavigation::sourceForAddress(OebUrl& url, bool* silent) {
    *silent = false;
    if (contentSource() && OebUrl::compareAddress(url, contentSource()->address()) == 0) {
        // Another place in the document shown (the manager would hand out
        // this same source).
        return RefPtr<ContentSource>(contentSource()).take();
    }
    if (!sourceManager())
        return nullptr;
    *silent = !sourceManager()->reportErrors();
    OpenStatus openStatus;
    return sourceManager()->open(url, 0, silent, &openStatus);
}

// Undoes what openAddress did to the history as well as showing the message, so it must also be
// called for silent failures.
void SessionNavigation::reportOpenFailure(const OebUrl& url, bool silent, bool pushed, int32_t mode,
                                          const WideString* commandText) {
    DispatchScope scope;
    if (!silent && host()) {
        // The message takes one text, the address, or two when a command text is given. The count
        // passed along must match, as the array has room for both in either case.
        WideString texts[2];
        OebUrl::formatWithFragment(texts[0], url);
        if (commandText)
            texts[1] = *commandText;
        host()->showFormattedMessage(-1, kMessageOpenFailed, 2, texts, commandText ? 2 : 1);
    }
    if (pushed) {
        // The pushed entry is the place the reader was at before the attempt, so one step back
        // shows it again. With false, an empty history ends here quietly instead of leading to the
        // library.
        stepBack(false);
        // A push inside an outer opening used up its single entry. Since that entry has been
        // stepped back over, the mode returns to kOpeningOnce and a later attempt in the same
        // opening may push again.
        if (mode == LocationHistory::kOpeningOnce)
            m_history.mode = LocationHistory::kOpeningOnce;
    }
}

// The documents a session opens in turn close through the session's own
// closeDocument: the window's closeDocument detaches the window too.
bool SessionNavigation::openSource(ContentSource* source, int32_t viewNumber, bool* changed) {
    *changed = false;
    if (!source)
        return false;
    // Same address and same view number: the document stays open as it is, and changed stays
    // false, which tells openDocument not to count an open or restore the last place.
    if (contentSource() &&
        OebUrl::compareAddress(contentSource()->address(), source->address()) == 0 &&
        m_viewNumber == viewNumber)
        return true;
    *changed = true;
    DispatchScope scope;
    // Holds a reference of its own across the close that follows, since source is a bare pointer
    // and the document being closed may hold the same one. The reference is later moved into the
    // document.
    RefPtr<ContentSource> held(source);
    m_site.closeOwnDocument();
    // Every open goes through here: a session whose window closed, here or
    // earlier in the call, opens nothing more (it goes once the call is
    // over, and would save what it opened into the book's files).
    if (events().goingAway())
        return false;
    m_viewNumber = viewNumber;
    // The page layout of this session reads VELA books.
    auto* file = dynamic_cast<BookFileSource*>(source);
    document().take(std::move(held), file ? file->velaBook() : nullptr);

    const int32_t kind = source->address().kind;
    // The last book and the annotation file belong to a real book in the main session's first
    // view. Page and numbered-page addresses and user databases are left out, so opening one does
    // not replace the remembered book.
    if (m_site.isMainSession() && viewNumber == 0 && kind != OebUrl::kPage &&
        kind != OebUrl::kNumberedPage && !source->isUserDatabase()) {
        if (settings()) {
            WideString address;
            if (OebUrl::formatWithFragment(address, source->address())) {
                // Saved at once and regardless of whether annotations are on. reopenLastBook reads
                // this address back.
                settings()->setLastBook(address);
                settings()->save();
            }
        }
        if (settings() && settings()->annotationsOn()) {
            EncodedString location;
            uint32_t nameLength = 0;
            const uint8_t* name =
                source->book() ? source->book()->databaseNameBytes(&nameLength) : nullptr;
            // The annotation file is optional: when it cannot be made, located or opened (open
            // returns 0 for success), the book still opens, and the places that use annotations
            // test for null.
            RefPtr<AnnotationFile> annotations;
            annotations.adopt(new (std::nothrow) AnnotationFile());
            if (annotations && source->location(location) &&
                annotations->open(location, name, nameLength) == 0)
                m_site.setAnnotations(annotations.get());
        }
    }
    return true;
}

// The steps depend on each other: openSource makes the document and its annotations, the
// annotations help choose the suffix, showSuffix makes the page, and afterOpen then moves inside
// it. With useStart false, as openLocation calls it, the position is left to the caller.
bool SessionNavigation::openDocument(ContentSource* source, const WideString& suffix,
                                     bool useStart) {
    bool changed = false;
    if (!openSource(source, 0, &changed))
        return false;
    DispatchScope scope;
    WideString chosen = suffix;
    // The remembered place chooses the page only when the address names none. An explicit suffix
    // wins over it.
    if (useStart && suffix.isEmpty() && m_site.annotations()) {
        if (m_site.annotations()->getAudioWasLast())
            chosen = WideString(u"$audio");
        uint32_t textPosition = 0;
        uint32_t viewPosition = 0;
        uint32_t stateLength = 0;
        const uint8_t* state =
            m_site.annotations()->getLastPlace(&textPosition, &viewPosition, &stateLength);
        // The annotation file keeps the position unsigned. saveAnnotationState stores 0xFFFFFFFF
        // with no state when the cover was showing, which reads here as -1 and selects the cover
        // again.
        const int32_t position = static_cast<int32_t>(textPosition);
        if (!state && position == -1) {
            if (m_site.hasCover())
                chosen = WideString(u"$cover");
        } else if (position == 0) {
            // Position 0 means the reader is at the very beginning. The cover is chosen then,
            // unless the book names a start_reading place, in which case the book page opens and
            // restoreLastPosition can go on from there.
            BookLocation start;
            if (!findNamedTarget(u"start_reading", BookLocation::kGuideReference, &start) &&
                m_site.hasCover())
                chosen = WideString(u"$cover");
        }
    }
    bool pageChanged = false;
    // A document whose page cannot be shown is closed again, so that no half-open document remains
    // behind a failed open.
    if (!showSuffix(chosen, changed, &pageChanged, false)) {
        m_site.closeOwnDocument();
        return false;
    }
    // Counted once an open: a jump to another place of the book shown is
    // no new open.
    if (m_site.annotations() && changed)
        m_site.annotations()->setOpenCount(m_site.annotations()->getOpenCount() + 1);
    RefreshBatch batch(&events());
    // The batch is opened before this call, so the refreshes requested by afterOpen and the jumps
    // under it fall within it.
    afterOpen(useStart, changed, pageChanged, true);
    if (document().redrawPending() && useStart)
        events().raiseEvent(SessionEvent::PageChanged, false);
    return true;
}

// Turns a suffix into the page the document shows. forced is set for a newly opened source, where
// the page must be built even if the fragment happens to match. changed tells the caller whether
// something was replaced.
bool SessionNavigation::showSuffix(const WideString& suffix, bool forced, bool* changed,
                                   bool announce) {
    *changed = false;
    if (!forced) {
        // indexOf gives at least the length when nothing is found, so this asks for a suffix
        // without '#'. Such a suffix equal to the fragment is already on view. One with an anchor
        // goes on, because the reader may have moved away from the anchor since.
        if (suffix.indexOf('#', 0) >= suffix.length() && suffix == document().url().fragment)
            return true;
        // The special page has to go first: while one is set, savePageState, restorePageState and
        // scrollBook treat it as the page shown instead of the book page.
        document().replaceSpecialPage(nullptr);
        *changed = true;
    }
    const LocationSuffix what = classifySuffix(suffix);
    WideString shown = suffix;
    switch (what.kind) {
    case LocationSuffix::kCover:
        if (!m_site.hasCover() || !m_site.ensureLayout())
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
        if (!document().hasText() || !m_site.ensureLayout())
            return false;
        break;
    case LocationSuffix::kBookPage:
        // A book page suffix that carries a number is not kept as the fragment; the address then
        // stands for the plain book page.
        if (what.number >= 0)
            shown.setEmpty();
        if (!document().hasText() || !m_site.ensureLayout())
            return false;
        break;
    default: {
        // An index, query or list page, made again from its suffix.
        Control* page = m_site.pageForSuffix(what);
        if (!page)
            return false;
        // pageForSuffix gives a bare pointer whose ownership passes to the document here, so
        // nothing may return between the two lines without deleting it.
        document().replaceSpecialPage(std::unique_ptr<Control>(page));
        *changed = true;
        break;
    }
    }
    // The session draws the cover itself: the book page view stays current.
    document().showPageControl();
    // The fragment records what is really shown, not what was asked for. After "$audio" it is
    // empty, so a later request for the plain book page matches and does no work.
    document().setFragment(shown);
    document().windowContentsChanged();
    // Without announce the event is only put off. openDocument and openLocation look at
    // redrawPending afterwards and raise PageChanged themselves.
    if (announce) {
        events().raiseEvent(SessionEvent::PageChanged, false);
    } else {
        document().deferPageChange();
    }
    return true;
}

void SessionNavigation::afterOpen(bool useStart, bool sourceChanged, bool pageChanged,
                                  bool anchorsAllowed) {
    // Raised before the early return, so listeners also hear of documents reopened from the
    // history. For those, openLocation sets the place and requests the refresh.
    events().raiseEvent(SessionEvent::DocumentLoaded, false);
    if (!useStart)
        return;
    bool followed = false;
    // Cuts the fragment at the '#' and keeps the mark: for "x#y" the index is 1 and the anchor
    // becomes "#y", which gotoAnchor accepts.
    const uint32_t hash = document().url().fragment.indexOf('#', 0);
    if (anchorsAllowed && hash < document().url().fragment.length()) {
        WideString anchor = document().url().fragment;
        anchor.remove(0, hash);
        followed = m_site.gotoAnchor(anchor);
    }
    // The last place is restored only for a newly opened source whose anchor was not followed.
    // Otherwise a jump within the open book would throw the reader back to the remembered place.
    if ((document().showsBookPage() || document().url().fragment == WideString(u"$audio")) &&
        sourceChanged && anchorsAllowed && !followed)
        restoreLastPosition();
    else
        events().requestRefresh(pageChanged);
}

void SessionNavigation::restoreLastPosition() {
    if (!layout() && document().url().fragment.isEmpty())
        return;
    // A user database is shown as it opens; neither the annotations nor the start-reading place
    // apply to it.
    if (contentSource() && contentSource()->isUserDatabase()) {
        events().requestRefresh(true);
        return;
    }
    RefreshBatch batch(&events());
    bool restored = false;
    if (m_site.annotations()) {
        ReadingLocation location;
        // With the document's own address in it, the location matches the document shown, so
        // openLocation restores in place and does not open the book a second time.
        location.url = document().url();
        uint32_t textPosition = 0;
        uint32_t viewPosition = 0;
        uint32_t stateLength = 0;
        const uint8_t* state =
            m_site.annotations()->getLastPlace(&textPosition, &viewPosition, &stateLength);
        location.textPosition = static_cast<int32_t>(textPosition);
        location.viewPosition = static_cast<int32_t>(viewPosition);
        // A place without state is a bare text position. Position 0 is left to the fallback, and
        // -1 is refused by gotoTextPosition, so both end at the start of the book.
        if (!state && location.textPosition != 0) {
            // State bytes are used only when they come in whole groups of four, matching the
            // 32-bit values that writeViewState stores. Anything else counts as no remembered
            // place.
            restored = gotoTextPosition(location.textPosition);
        } else if (state && stateLength % 4 == 0 && location.state.writeBytes(stateLength, state)) {
            restored = openLocation(location, true);
        }
    }
    if (!restored) {
        // Position 0 is set first so that there is a valid place even if startReadingPlace finds
        // nothing. The kReplaying mode keeps that second jump out of the history, since the reader
        // did not ask for it.
        gotoTextPosition(0);
        if (m_site.isMainSession()) {
            HistoryModeScope replaying(m_history, LocationHistory::kReplaying);
            // A page opened inside a container stays: only a reader who asks
            // for the start-reading place is taken into the container.
            startReadingPlace(false);
        }
    }
    events().requestRefresh(true);
}

// Writes the reading place, form states and file in that order, so the save takes in the other
// two. On an index or list page neither branch applies and the place stored earlier stays.
void SessionNavigation::saveAnnotationState(bool closing) {
    if (!m_site.annotations())
        return;
    if (document().isShowingCover()) {
        // The pair of -1 values with no state is the mark for the cover, which openDocument
        // recognises when the book is next opened.
        m_site.annotations()->setLastPlace(static_cast<uint32_t>(-1), static_cast<uint32_t>(-1),
                                           nullptr, 0);
    } else if (document().showsBookPage()) {
        ByteStream stream;
        int32_t viewPosition = -1;
        int32_t textPosition = 0;
        std::vector<uint8_t> bytes;
        // The place is replaced only when both the state and its copy succeeded, so a failure does
        // not overwrite a good earlier one. At text position 1200, the state is that number once
        // more as four bytes.
        if (savePageState(stream, &viewPosition, &textPosition) && bytesOf(stream, bytes))
            m_site.annotations()->setLastPlace(static_cast<uint32_t>(textPosition),
                                               static_cast<uint32_t>(viewPosition), bytes.data(),
                                               static_cast<uint32_t>(bytes.size()));
    }
    m_site.annotations()->setAudioWasLast(false);
    m_site.saveFormStates(closing);
    // Saved on closing too: the file is not saved when its last reference
    // goes, and the place would be lost.
    m_site.annotations()->save();
    // Dropped last, because the save before it still needs the file.
    if (closing)
        m_site.setAnnotations(nullptr);
}

// ---- locations ----

bool SessionNavigation::savePageState(ByteStream& stream, int32_t* viewPosition,
                                      int32_t* textPosition) {
    // A special page that offers no view state is no failure: nothing is written, both positions
    // are -1, and the place consists of its address alone.
    if (document().specialPage()) {
        // A special page keeps its own state and names its place itself.
        auto* page = dynamic_cast<ViewStateProvider*>(document().specialPage());
        *viewPosition = -1;
        *textPosition = page ? page->anchorPosition() : -1;
        return !page || page->saveState(stream);
    }
    // Negative without text or layout, in which case there is no place worth keeping and the
    // caller drops the location.
    const int32_t position = currentPosition();
    if (!document().hasText() || position < 0)
        return false;
    *viewPosition = layout() ? layout()->currentPageNumber() : -1;
    *textPosition = position;
    return writeViewState(stream);
}

bool SessionNavigation::restorePageState(ByteStream& stream, int32_t viewPosition,
                                         int32_t textPosition) {
    (void)viewPosition;
    if (document().specialPage()) {
        auto* page = dynamic_cast<ViewStateProvider*>(document().specialPage());
        return !page || page->restoreState(stream);
    }
    if (!document().hasText())
        return false;
    // The position in the stream wins over the one passed in, which serves only when fewer than
    // four bytes are left. A negative value from either is refused by gotoTextPosition.
    uint32_t position = static_cast<uint32_t>(textPosition);
    if (stream.remaining() >= 4 && !stream.readUInt32(&position))
        return false;
    return gotoTextPosition(static_cast<int32_t>(position));
}

// Fills a location with address, positions and a state stream. The stream's order is the session
// block (main session only), the page's state, then the lookup panel; restoreLocation reads in the
// same order, so both must change together.
bool SessionNavigation::storeLocation(ReadingLocation& location, bool fromLayout) {
    location.clear();
    // The mark is used up by the first location stored after it was set, even if storing then
    // fails further down.
    location.marked = m_history.markNext ? 1 : 0;
    m_history.markNext = false;
    location.url = document().url();
    if (m_site.isMainSession()) {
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
    const RememberedLookupPanel& remembered = m_site.rememberedLookupPanel();
    // The first 12 bytes of the remembered block are left out and the rest goes into the location:
    // a block of 40 bytes gives 28. Fewer than 12 is skipped, as the subtraction would wrap. The
    // result of the write does not affect the location, which is valid without a panel.
    const std::vector<uint8_t>& panel = remembered.block();
    if (remembered.isValid() && panel.size() >= 12)
        writePopupBlock(location.state, panel.data() + 12,
                        static_cast<uint32_t>(panel.size() - 12));
    return true;
}

bool SessionNavigation::restoreLocation(ReadingLocation& location) {
    // beginLocationState must run first, because it deals with the block that storeLocation put in
    // front of the page's state. It is told whether this is the main session, since only there is
    // that block written.
    int32_t selected = -1;
    bool found = false;
    if (!beginLocationState(location.state, m_site.isMainSession(), &selected, &found))
        return false;
    const bool restored =
        restorePageState(location.state, location.viewPosition, location.textPosition);
    // Done after the page's state has been read, and without changing the result, so a failed
    // restore is still reported as failed.
    if (found)
        location.state.alignReadPosition();
    return restored;
}

// Shows a stored place. A location of another address opens that address first; one of the
// document shown only moves the page. Nothing is pushed here, so callers set the history index
// themselves.
bool SessionNavigation::openLocation(ReadingLocation& location, bool fromHistory) {
    DispatchScope scope;
    if (!contentSource() ||
        OebUrl::compare(location.url, document().url(), &location.url.fragment) != 0) {
        if (location.url.kind == OebUrl::kLibraryPage) {
            // Library and bookmarks entries carry an address and no reading state, so the host
            // shows them and there is nothing to restore.
            if (!host())
                return false;
            if (location.url.hostCode == kHostLibrary)
                host()->showLibraryPage(0);
            else if (location.url.hostCode == kHostBookmarks)
                host()->showBookmarksPage();
            else
                return false;
            return true;
        }
        if (!sourceManager())
            return false;
        // The manager gets a copy, so the history entry keeps the address it was stored with,
        // whatever the opening does to its argument.
        OebUrl url = location.url;
        bool silent = !sourceManager()->reportErrors();
        OpenStatus status;
        RefPtr<ContentSource> source;
        source.adopt(sourceManager()->open(url, 0, &silent, &status));
        if (!source)
            return false;
        if (!openDocument(source.get(), location.url.fragment, false))
            return false;
        // Once the other document is open, a state that cannot be restored is no failure: the book
        // shows from position 0. In the document already shown, the same problem returns false
        // further down and the page stays.
        if (!restoreLocation(location) && document().showsBookPage())
            gotoTextPosition(0);
        if (document().specialPage() || document().redrawPending())
            events().raiseEvent(SessionEvent::PageChanged, false);
        events().requestRefresh(true);
        // The panel comes after the page has been restored and its refresh requested, because it
        // opens over that page.
        openStickyPopup(location.state);
        return true;
    }
    if (!document().showsBookPage() && !document().specialPage() && !document().isShowingCover())
        return false;
    if (!restoreLocation(location))
        return false;
    if (document().specialPage())
        events().raiseEvent(SessionEvent::PageChanged, false);
    else
        events().requestRefresh(fromHistory);
    openStickyPopup(location.state);
    return true;
}

bool SessionNavigation::openStickyPopup(ByteStream& state) {
    // Most places carry no panel; the result false then means that nothing was opened, and
    // openLocation ignores it.
    if (findPopupBlock(state) < 0)
        return false;
    DispatchScope scope;
    if (window())
        window()->setUpdateArea(nullptr);
    events().requestRefresh(true);
    // No panel is made on a window that closed on the way.
    return !events().goingAway() && m_site.openLookupPanel(state);
}

// ---- the history ----

bool SessionNavigation::pushHistory(bool* changed) {
    if (changed)
        *changed = false;
    // While the history is being replayed, or once an opening has made its entry, a push does
    // nothing. Callers that must know whether an entry was added use changed, since some
    // successful returns add none either.
    if (m_history.mode == LocationHistory::kReplaying)
        return false;
    // The single entry allowed to an opening is taken here, before storing is tried, so a failed
    // attempt uses it up as well.
    if (m_history.mode == LocationHistory::kOpeningOnce)
        m_history.mode = LocationHistory::kReplaying;
    auto location = std::unique_ptr<ReadingLocation>(new (std::nothrow) ReadingLocation());
    if (!location)
        return false;
    // When the host shows a start page, the entry holds just that page's address, because the
    // document behind it is not what the reader is leaving.
    const int32_t startPage = host() ? host()->startPageKind() : 0;
    if (startPage != 0) {
        if (startPage == kStartPageLibrary)
            OebUrl::setFromText(location->url, WideString(u"oeb:library"));
        else if (startPage == kStartPageBookmarks)
            OebUrl::setFromText(location->url, WideString(u"oeb:bookmarks"));
    } else if (!contentSource()) {
        // With neither start page nor document there is no place to remember; this counts as
        // success with changed left false.
        return true;
    } else if (!storeLocation(*location, false)) {
        return false;
    }
    // A negative result is a failure, 0 means the history added no entry, and a positive one means
    // the entry is new. The location belongs to the history from here on.
    const int32_t appended =
        m_history.append(std::move(location), document().specialPage() != nullptr);
    if (appended < 0)
        return false;
    if (appended == 0)
        return true;
    if (changed)
        *changed = true;
    if (m_site.isMainSession()) {
        // After an append the index stands one past the new entry, so index 3 reports entry 2 to
        // the client.
        if (ReaderClientCallbacks* client = m_site.registeredClientCallbacks())
            client->historyEntryAdded(m_history.index() - 1);
    }
    return true;
}

// Brings the entry for the current place up to date before the history moves, so that coming back
// leads to where the reader was and not to where the entry was first made.
void SessionNavigation::syncCurrent() {
    if (m_history.mode == LocationHistory::kReplaying)
        return;
    // Past the last entry the current place has none yet, so it is pushed and the index put back
    // onto it. With 3 entries and index 3, the push gives 4 entries and index 4; the index returns
    // to 3, and forward can later reach that place.
    if (m_history.index() >= m_history.count()) {
        bool pushed = false;
        pushHistory(&pushed);
        if (pushed)
            m_history.setIndex(m_history.index() - 1);
        return;
    }
    // An entry made for a start page must not be overwritten with the place of the document behind
    // it.
    if (host() && host()->startPageKind() != 0)
        return;
    if (ReadingLocation* entry = m_history.at(m_history.index()))
        storeLocation(*entry, false);
}

bool SessionNavigation::stepBack(bool atStartAction) {
    DispatchScope scope;
    // The current place is stored while the index still points at it; only then does the index
    // move. Reversed, the place being left would overwrite the one to go to.
    if (m_history.index() > 0) {
        syncCurrent();
        m_history.setIndex(m_history.index() - 1);
        ReadingLocation* entry = m_history.at(m_history.index());
        return entry && openLocation(*entry, false);
    }
    // At the start of the history the step can still lead somewhere, but only when the caller
    // asked for it and the host does not deal with this case itself.
    if (!atStartAction || !host() || host()->handlesBackAtStart() || !contentSource())
        return false;
    if (document().url().kind == OebUrl::kLibraryPage && document().showsBookPage())
        return reopenLastBook();
    host()->executeCommand(ReaderCommand::kOpenLibrary, false);
    return true;
}

bool SessionNavigation::forward() {
    // Index 2 of 4 entries may go on to 3; index 3 may not. An index past the last entry is
    // refused here too.
    if (m_history.index() + 1 >= m_history.count())
        return false;
    // The place being left is stored first, so stepping back returns to it. If that fails the
    // index has not moved and the page stays.
    if (ReadingLocation* current = m_history.at(m_history.index())) {
        if (!storeLocation(*current, false))
            return false;
    }
    m_history.setIndex(m_history.index() + 1);
    ReadingLocation* entry = m_history.at(m_history.index());
    return entry && openLocation(*entry, false);
}

// Opens the marked entry without moving the history index, so back and forward go on from where
// they stood.
bool SessionNavigation::backToMarked() {
    ReadingLocation* entry = m_history.at(m_history.lastMarked());
    return entry && openLocation(*entry, false);
}

bool SessionNavigation::gotoHistoryIndex(int32_t index) {
    // The history moves by single steps through these two callbacks, so the places on the way are
    // stored and opened as in ordinary back and forward moves.
    return m_history.stepTo(
        index, [this] { return stepBack(false); }, [this] { return m_site.forward(); });
}

// Goes back past the places within the current address to one of a different address. When the
// history offers none, the order is: the book page in place of a special page, the last book when
// on a library page, then the library.
bool SessionNavigation::backToOtherAddress() {
    DispatchScope scope;
    syncCurrent();
    int32_t found = -1;
    // With entries A, B, B and the reader in B at index 3, entries 2 and 1 are passed over and
    // found becomes 0.
    for (int32_t i = m_history.index() - 1; i >= 0; --i) {
        const ReadingLocation* entry = m_history.at(i);
        if (entry && OebUrl::compare(entry->url, document().url(), &entry->url.fragment) != 0) {
            found = i;
            break;
        }
    }
    if (found >= 0 || document().specialPage()) {
        // If the entry found does not open, earlier ones are tried in turn, with the index
        // following each attempt. With found at -1, the loop does not run.
        for (int32_t i = found; i >= 0; --i) {
            m_history.setIndex(i);
            ReadingLocation* entry = m_history.at(i);
            if (entry && openLocation(*entry, false))
                return true;
        }
        if (found < 0) {
            // Not forced: the special page goes, and the book page shows in
            // its place.
            bool changed = false;
            if (showSuffix(WideString(), false, &changed, false)) {
                events().requestRefresh(true);
                return true;
            }
        }
    }
    if (document().url().kind == OebUrl::kLibraryPage && reopenLastBook())
        return true;
    if (!host())
        return false;
    host()->executeCommand(ReaderCommand::kOpenLibrary, false);
    return true;
}

bool SessionNavigation::reopenLastBook() {
    if (!settings() || settings()->lastBook().isEmpty())
        return false;
    // Copied before opening, because openSource sets the last book itself and would change the
    // setting while its text is in use.
    const WideString lastBook = settings()->lastBook();
    // The book that cannot be reopened is not reported (the library shows),
    // and its address is the reader's own, not a link of the document shown.
    ContentSourceManager* sources = sourceManager();
    const bool reporting = sources && sources->reportErrors();
    const bool own = sources && sources->ownAddress();
    if (sources) {
        sources->setReportErrors(false);
        sources->setOwnAddress(true);
    }
    NavigateStatus status;
    // Not absolute, since navigate looks at ownAddress only on that route. The flags are put back
    // to the values found, not to fixed ones, so a nested use does not disturb its caller.
    const bool opened = m_site.navigate(lastBook, false, status);
    // The manager belongs to the application, which outlives the session.
    if (sources) {
        sources->setReportErrors(reporting);
        sources->setOwnAddress(own);
    }
    return opened;
}

// ---- named places ----

bool SessionNavigation::findNamedTarget(const char16_t* name, int32_t kind,
                                        BookLocation* location) {
    // A book without the named target gives false, which the callers take as a cue to try their
    // next choice.
    BookSource* book = contentSource() ? contentSource()->book() : nullptr;
    if (!book)
        return false;
    const uint32_t length = static_cast<uint32_t>(std::char_traits<char16_t>::length(name));
    return book->findTarget(name, length, kind, location, -1);
}

// The position doubles as a code: -1 means the target lies at another address, held in further,
// and other negative values lead nowhere. From 0 up it is a text position in this book.
bool SessionNavigation::followTarget(const BookLocation& location) {
    if (location.position == -1) {
        NavigateStatus status;
        return m_site.navigate(location.further, false, status);
    }
    if (location.position == -2)
        return false; // a script target: the page scripts' part
    return m_site.showPosition(location.position);
}

bool SessionNavigation::gotoStart() {
    BookLocation location;
    return findNamedTarget(u"start", BookLocation::kGuideReference, &location) &&
           followTarget(location);
}

bool SessionNavigation::gotoToc() {
    BookLocation location;
    // Tries the contents first and the start second. If the book names neither, its container is
    // asked the same question, and the first page is the last resort.
    if (findNamedTarget(u"toc", BookLocation::kGuideReference, &location) ||
        findNamedTarget(u"start", BookLocation::kGuideReference, &location))
        return followTarget(location);
    if (!contentSource() || !contentSource()->book())
        return false;
    if (openContainer())
        return m_site.gotoToc();
    return m_site.gotoFirstPage();
}

bool SessionNavigation::startReadingPlace(bool intoContainer) {
    BookLocation location;
    // A target that exists but cannot be followed ends the search: its failure is returned, and
    // neither the container nor the first page is tried.
    if (findNamedTarget(u"start_reading", BookLocation::kGuideReference, &location))
        return followTarget(location);
    if (!contentSource() || !contentSource()->book())
        return false;
    if (intoContainer && openContainer())
        return m_site.gotoStartReading();
    return m_site.gotoFirstPage();
}

// The caller must have checked that a document is open, since its address is read at once without
// a test.
bool SessionNavigation::openContainer() {
    // A document reached inside a container (a page of a book) records
    // where the container's path ends; the container's is shorter, so the
    // places asked of containers in turn come to an end.
    const OebUrl& address = contentSource()->address();
    WideString path;
    if (address.kind != OebUrl::kNumberedPage || address.number <= 0 ||
        !OebUrl::format(path, address, false) ||
        static_cast<uint32_t>(address.number) >= path.length())
        return false;
    WideString container;
    // The number is the length of the container's part of the path: for "lib\book" with 3, the
    // container is "lib". The test before it keeps the number between 1 and one less than the
    // length, so the result is neither empty nor the same path.
    path.substring(container, 0, static_cast<uint32_t>(address.number));
    OebUrl url;
    url.kind = OebUrl::kFile;
    if (!fileAddressOf(container, url.address))
        return false;
    NavigateStatus status;
    // A window closed while it opened has no document left.
    return openAddress(url, status) && contentSource();
}

bool SessionNavigation::gotoCover() {
    if (!contentSource() || !m_site.hasCover())
        return false;
    NavigateStatus status;
    // Goes by the suffix through navigate and not straight to showCover, which would change the
    // page without touching the address or the history.
    return m_site.navigate(WideString(u"$cover"), false, status);
}

bool SessionNavigation::gotoIndexEntry(int32_t n) {
    BookSource* book = contentSource() ? contentSource()->book() : nullptr;
    BookLocation location;
    return book && book->entryAt(n, BookLocation::kGuideReference, &location) &&
           followTarget(location);
}

bool SessionNavigation::gotoAnchor(const WideString& text) {
    int32_t position = -1;
    // A text that reads as a position is followed directly, a refused one ends here, and the rest
    // is looked up in the book by name, without its leading '#'. A lone '#' leaves an empty name
    // and fails.
    switch (readAnchor(text, &position)) {
    case AnchorKind::kPosition:
        return m_site.showPosition(position);
    case AnchorKind::kRefused:
        return false;
    case AnchorKind::kNamed:
        break;
    }
    WideString name = text;
    if (name.firstChar() == u'#')
        name.remove(0, 1);
    BookSource* book = contentSource() ? contentSource()->book() : nullptr;
    BookLocation location;
    return book && !name.isEmpty() &&
           book->findTarget(name.data(), name.length(), BookLocation::kAnchor, &location, -1) &&
           followTarget(location);
}

bool SessionNavigation::showPosition(int32_t position) {
    if (!document().hasText() || position < 0)
        return false;
    // Being there already counts as success, and returning before ensureBookPage keeps a repeated
    // jump from adding a history entry.
    if (document().showsBookPage() && currentPosition() == position)
        return true;
    if (position > contentSource()->book()->textLength())
        return false;
    bool changed = false;
    bool switched = false;
    // Pushes the current place before the jump, and replaces a special page by the book page if
    // one is shown.
    if (!ensureBookPage(true, &changed, &switched))
        return true;
    // Taken after the book page is back and before the jump, so the comparison tells whether this
    // jump moved the page, not whether the page was swapped.
    const int32_t before = currentPosition();
    if (!gotoTextPosition(position))
        return false;
    // Already on the page that holds the position: nothing to redraw.
    if (changed || currentPosition() != before)
        events().requestRefresh(changed);
    else if (switched)
        events().raiseEvent(SessionEvent::PageChanged, false);
    return true;
}

bool SessionNavigation::gotoRandomEntry(const WideString& name) {
    if (!contentSource())
        return false;
    // An empty name asks for the book's default table, a given one is appended: "abc" becomes
    // "table=abc".
    WideString request(name.isEmpty() ? u"special_table=default" : u"table=");
    if (!name.isEmpty())
        request.append(name);
    RefPtr<IndexTable> table;
    table.adopt(toIndexTable(contentSource()->openResource(request)));
    if (!table)
        return false;
    IndexReader& reader = *table->reader();
    const uint64_t total = reader.entryTotal();
    // Stays -1 unless each read succeeds, so a table that is empty or cannot be read ends in false
    // without a jump.
    int32_t position = -1;
    if (total > 0) {
        seedRandomFromTime();
        // The total is 64 bits wide and the random number 32, so the total is capped first; the
        // remainder is then at least 0 and below the count.
        const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(total, UINT32_MAX));
        const uint32_t number = randomInt32() % count;
        // The entry's text position is its tag 1.
        IndexPosition entry{1, 0};
        IndexTagReader tags(reader);
        uint32_t length = 0;
        uint32_t perEntry = 0;
        uint32_t value = 0;
        // moveBy returns 0 for success, and the tag calls return a false value for it, hence the
        // negations. A value above INT32_MAX would turn negative as a position and is refused.
        if (reader.moveBy(static_cast<int32_t>(number), entry) == 0 && !tags.setEntry(entry) &&
            !tags.findTag(1, &length, &perEntry) && !tags.readValues(&value, 1, false) &&
            value <= INT32_MAX)
            position = static_cast<int32_t>(value);
    }
    // Let go before the jump, when the tag reader that worked on it is already out of scope, so
    // the table is not held while the page changes.
    table.release();
    return position >= 0 && m_site.showPosition(position);
}

// ---- page moves ----

bool SessionNavigation::acceptsCommand(int32_t command) {
    // Must list the same commands as performCommand: this one tells whether the command would do
    // something, the other carries it out.
    switch (command) {
    case ReaderCommand::kNextScreen:
        return hasNextScreen();
    case ReaderCommand::kPreviousScreen:
        return hasPreviousScreen();
    default:
        return false;
    }
}

bool SessionNavigation::performCommand(int32_t command) {
    switch (command) {
    case ReaderCommand::kNextScreen:
        return nextScreen();
    case ReaderCommand::kPreviousScreen:
        return previousScreen();
    default:
        return false;
    }
}

bool SessionNavigation::ensureBookPage(bool push, bool* changed, bool* switched) {
    if (switched)
        *switched = false;
    if (changed)
        *changed = false;
    if (!contentSource())
        return false;
    if (document().specialPage()) {
        // The special page gives way to the book page, pushed first when
        // asked.
        if (push)
            pushHistory();
        // The layout is tested again after showSuffix, as callers use it straight afterwards.
        bool shown = false;
        if (!showSuffix(WideString(), false, &shown, false) || !layout())
            return false;
        if (changed)
            *changed = shown;
        if (switched)
            *switched = true;
        return true;
    }
    if (!layout())
        return false;
    if (push)
        pushHistory();
    return true;
}

bool SessionNavigation::gotoPage(int32_t n) {
    // Pages count from 1, and -1 stands for the last one, as gotoLastPage uses it; 0 names no
    // page.
    if (n == 0)
        return false;
    RefreshBatch batch(&events());
    bool changed = false;
    bool switched = false;
    // Showing the book page tells the client of a page change, and the
    // client may close the window there, and with it the layout.
    if (!ensureBookPage(true, &changed, &switched) || !layout())
        return true;
    const uint32_t before = layout()->currentPosition();
    const bool went = layout()->goToPageNumber(n);
    // The layout is asked for anew after the move instead of being kept in a variable, so that its
    // disappearance on the way is noticed before it is used.
    if (!layout())
        return true;
    const bool moved = went && layout()->currentPosition() != before;
    m_site.dropLaidOut();
    // A moved or replaced page needs drawing again. If only the special page gave way, the event
    // alone tells listeners.
    if (moved || changed)
        events().requestRefresh(changed);
    else if (switched)
        events().raiseEvent(SessionEvent::PageChanged, false);
    return true;
}

bool SessionNavigation::gotoFirstPage() {
    return m_site.gotoPage(1);
}

bool SessionNavigation::gotoLastPage() {
    return m_site.gotoPage(-1);
}

bool SessionNavigation::gotoPageRelative(int32_t code) {
    RefreshBatch batch(&events());
    // On an index or list page the step is a command of its list.
    if (auto* page = dynamic_cast<ListPage*>(document().current())) {
        page->command(listCommandOfStep(code));
        return true;
    }
    if (auto* list = dynamic_cast<ListView*>(document().current())) {
        list->executeCommand(listCommandOfStep(code));
        return true;
    }
    if (document().isShowingCover()) {
        // From the cover, a step in either direction leads to the first page. The place is saved
        // right away, so the cover is no longer the remembered one.
        if (code == PageStep::kSame)
            return true;
        ensureBookPage(false, nullptr, nullptr);
        m_site.gotoFirstPage();
        saveAnnotationState(false);
        return true;
    }
    bool changed = false;
    bool switched = false;
    // A window closed while the book page came back has no document left.
    if (!ensureBookPage(false, &changed, &switched) || !layout() || !contentSource())
        return false;
    const uint32_t position = layout()->currentPosition();
    // A step below kLineForward from the first page or before it has no text to turn to, so the
    // cover shows instead, if the book has one before its text.
    if (code < PageStep::kLineForward && position <= layout()->firstPageStart() &&
        coverBeforeText()) {
        showCover();
        events().requestRefresh(true);
        return true;
    }
    m_site.dropLaidOut();
    // The layout turns by the step; a code past the steps of three lines
    // turns a screen.
    const int32_t step = code > PageStep::kThreeLinesForward ? PageStep::kScreenForward
                         : code < PageStep::kThreeLinesBack  ? PageStep::kScreenBack
                                                             : code;
    // With no page to turn to the result is false, but listeners still hear that a special page
    // gave way.
    if (!layout()->turnPage(position, step)) {
        if (switched)
            events().raiseEvent(SessionEvent::PageChanged, false);
        return false;
    }
    events().raiseEvent(SessionEvent::PageChanged, false);
    events().requestRefresh(changed);
    return true;
}

bool SessionNavigation::scrollBook(int32_t amount, const Point& point) {
    if (!layout() || document().specialPage() || document().isShowingCover())
        return false;
    (void)point;
    if (!layout()->scrollBoxes(amount))
        return false;
    DispatchScope scope;
    events().requestRefresh(false);
    events().raiseEvent(SessionEvent::PageChanged, false);
    return true;
}

// The basic move within the text: it pushes no history, so callers that leave a place the reader
// may want back must do that first, as showPosition does through ensureBookPage.
bool SessionNavigation::gotoTextPosition(int32_t position) {
    if (!document().hasText() || !layout() || position < 0)
        return false;
    RefreshBatch batch(&events());
    // The cover is left only after the layout accepted the position, so a failed move keeps the
    // cover on view.
    if (!layout()->goToPosition(static_cast<uint32_t>(position)))
        return false;
    document().leaveCoverPage();
    m_site.dropLaidOut();
    events().requestRefresh(false);
    return true;
}

int32_t SessionNavigation::currentPosition() const {
    if (!document().hasText() || !layout())
        return -1;
    // The cover stands before the text and has no position of its own; 0 lets it be stored and
    // compared like the beginning of the book. The value -1 is kept for having no text or no
    // layout.
    if (document().isShowingCover())
        return 0;
    return static_cast<int32_t>(layout()->currentPosition());
}

bool SessionNavigation::writeViewState(ByteStream& stream) const {
    const int32_t position = currentPosition();
    if (position < 0)
        return false;
    // These four bytes are what restorePageState reads back, so the two must keep the same form.
    return stream.writeUInt32(static_cast<uint32_t>(position));
}

bool SessionNavigation::hasNextScreen() {
    if (!document().hasText() || !layout())
        return false;
    // From the cover the first page follows, so the layout need not be asked.
    return document().isShowingCover() || layout()->canMove(PageStep::kScreenForward);
}

bool SessionNavigation::hasPreviousScreen() {
    // Nothing comes before the cover, so a backward step is refused there, though gotoPageRelative
    // would take it as a move to the first page.
    if (!document().hasText() || !layout() || document().isShowingCover())
        return false;
    return layout()->currentPosition() > layout()->firstPageStart() || coverBeforeText();
}

bool SessionNavigation::coverBeforeText() {
    // The reader's own pages (page and numbered-page addresses) have no
    // cover before them.
    const ContentSource* source = contentSource();
    // Without a source the kind is taken as kPage, so the answer is false with no separate test.
    const int32_t kind = source ? source->address().kind : OebUrl::kPage;
    return kind != OebUrl::kPage && kind != OebUrl::kNumberedPage && m_site.hasCover();
}

bool SessionNavigation::nextScreen() {
    // The check comes first, so a step at the end of the book touches nothing.
    return hasNextScreen() && gotoPageRelative(PageStep::kScreenForward);
}

bool SessionNavigation::previousScreen() {
    return hasPreviousScreen() && gotoPageRelative(PageStep::kScreenBack);
}

bool SessionNavigation::showCover() {
    // The page after the cover is the book's first.
    if (!m_site.hasCover() || !m_site.ensureLayout() || !document().makeCoverCurrent())
        return false;
    // The layout waits at the first page behind the cover, so leaving the cover continues there
    // and not at the place read before. ensureLayout has to succeed before this line, which uses
    // the layout without a test.
    layout()->goToPosition(layout()->firstPageStart());
    m_site.dropLaidOut();
    return true;
}

// ---- opening the document again ----

bool SessionNavigation::reloadDocument() {
    if (!contentSource())
        return true;
    RefreshBatch batch(&events());
    // Address and suffix are copied before the close, which takes the document they belong to
    // away. The close is also needed for the reload itself: with the old source still open,
    // openSource would find the same address and change nothing.
    OebUrl url = document().url();
    const WideString suffix = document().url().fragment;
    m_site.closeOwnDocument();
    if (!sourceManager())
        return false;
    RefPtr<ContentSource> source;
    source.adopt(sourceManager()->openUrl(url, 0));
    if (!source)
        return false;
    // useStart is true, so with an empty suffix the page and place are chosen as in a first
    // opening.
    return openDocument(source.get(), suffix, true);
}
