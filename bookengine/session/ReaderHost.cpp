/*
 * Carries out numbered reader commands, text selections and layout requests by passing them to the
 * session, window, settings and platform hooks. A posted command goes through postCommand's queue
 * and the deferred-work table to runQueuedCommands and from there to executeCommand; a direct one
 * enters executeCommand at once. Selections arrive in onSelection, which runs the action chosen in
 * the settings or offers a menu whose commands read the text back through selectionText. The
 * methods share plain pointers to the session, window, settings and platform that may be null, so
 * they are tested before use. Because a command can close these objects, code that runs after one
 * tests them again under an open DispatchScope.
 */
#include "bookengine/session/ReaderHost.h"

#include "bookengine/base/CharFolding.h"
#include "bookengine/base/DispatchScope.h"
#include "bookengine/base/EncodedString.h"
#include "bookengine/base/FontFamilies.h"
#include "bookengine/base/OebUrl.h"
#include "bookengine/content/AnnotationFile.h"
#include "bookengine/content/ContentSource.h"
#include "bookengine/layout/AnnotationStore.h"
#include "bookengine/layout/GdiWindow.h"
#include "bookengine/layout/LayoutContext.h"
#include "bookengine/layout/ReaderCommand.h"
#include "bookengine/layout/ReadingProgressBar.h"
#include "bookengine/layout/WindowFrame.h"
#include "bookengine/reader/BookSource.h"
#include "bookengine/reader/GenericPlatform.h"
#include "bookengine/reader/ReaderClientCallbacks.h"
#include "bookengine/session/BookPageView.h"
#include "bookengine/session/ReaderSettings.h"
#include "bookengine/session/ReadingSession.h"
#include "bookengine/session/SessionCommandPages.h"

#include <new>
#include <string>
#include <vector>

namespace {

constexpr char16_t kPidPlaceholder[] = u"%%PID%%";
// Counts the units without the terminating zero. If the zero were included, replaceAll would
// search for a string ending in NUL and find nothing inside an address.
constexpr uint32_t kPidPlaceholderLength = 7;

// A text without a buffer becomes the empty string, so no null pointer reaches the std::u16string
// constructor.
std::u16string toU16(const WideString& text) {
    return text.data() ? std::u16string(text.data(), text.length()) : std::u16string();
}

WideString fromU16(const std::u16string& text) {
    WideString out;
    if (!text.empty())
        out.append(text.data(), static_cast<uint32_t>(text.size()));
    return out;
}

// Folds A to Z in the text but not in the prefix, so the prefix must be given in lower case ASCII:
// "HTTPS:x" matches "https:", while the prefix "HTTPS:" would match nothing. A text shorter than
// the prefix fails at charAt.
bool startsWithNoCase(const WideString& text, const char* prefix) {
    uint32_t i = 0;
    for (; prefix[i]; ++i) {
        char16_t c = 0;
        if (!text.charAt(i, &c))
            return false;
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != static_cast<char16_t>(prefix[i]))
            return false;
    }
    return true;
}

// Every unit outside the unreserved characters of an address as %XX (the
// id's units are bytes).
std::u16string percentEncode(const WideString& id) {
    static const char16_t kHex[] = u"0123456789ABCDEF";
    std::u16string out;
    for (uint32_t i = 0; i < id.length(); ++i) {
        const char16_t c = id.data()[i];
        const bool unreserved = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
                                (c >= u'0' && c <= u'9') || c == u'-' || c == u'.' || c == u'_' ||
                                c == u'~';
        if (unreserved) {
            out += c;
            continue;
        }
        // Keeps the low eight bits and writes them as two hex digits: "/" is 0x2F, so 2 and F give
        // "%2F". readerId builds its text from uint8_t values, so nothing is cut off an id it
        // supplied.
        const unsigned byte = c & 0xFF;
        out += u'%';
        out += kHex[byte >> 4];
        out += kHex[byte & 0xF];
    }
    return out;
}

void replaceAll(std::u16string& text, const std::u16string& with) {
    const std::u16string placeholder(kPidPlaceholder, kPidPlaceholderLength);
    size_t at = 0;
    while ((at = text.find(placeholder, at)) != std::u16string::npos) {
        text.replace(at, placeholder.size(), with);
        // Goes on behind the inserted text. Searching it again would loop for ever if the
        // replacement itself contained the placeholder. With an empty replacement the position
        // stays where the placeholder was cut out.
        at += with.size();
    }
}

// The layout of a session while it shows the book page, else null.
LayoutContext* bookLayout(ReadingSession* session) {
    // The session's current control can be another kind of page, in which case the cast gives
    // null. Callers therefore treat a null layout as "no book page shown", and a layout that is
    // not null also proves that the session is not null.
    auto* view = session ? dynamic_cast<BookPageView*>(session->currentControl()) : nullptr;
    return view ? view->layout() : nullptr;
}

// Returns false without a session. The detailed status is dropped, so a caller that needs the
// reason for a failure has to call navigate itself.
bool navigateTo(ReadingSession* session, const char16_t* address) {
    NavigateStatus status;
    return session && session->navigate(WideString(address), true, status);
}

// Whether the language's primary language is Chinese, Japanese or Korean.
bool isCjkLanguage(uint16_t language) {
    // The low ten bits of a Windows language id hold the primary language, the bits above them the
    // regional variant. For Japanese, 0x0411 & 0x3FF gives 0x11, which is 17; 0x0804 and 0x0404
    // both give 4, Chinese.
    const uint16_t primary = language & 0x3FF;
    return primary == 4 || primary == 17 || primary == 18;
}

// The command of selection actions 1 to 8.
constexpr int32_t kSelectionActionCommand[9] = {
    0,
    ReaderCommand::kHighlightSelection,
    ReaderCommand::kLookUpSelection,
    ReaderCommand::kMarkSelection,
    ReaderCommand::kNoteSelection,
    ReaderCommand::kShowNotePopup,
    ReaderCommand::kCommitNote,
    ReaderCommand::kCopySelection,
    ReaderCommand::kRemoveHighlights,
};
// The selection action each of the selection-action commands sets, from
// ReaderCommand::kSelectionActionMenu on.
constexpr int32_t kSelectionActionOf[10] = {0, 1, 3, 2, 4, 5, 6, 7, 8, 9};

} // namespace

// ---- the deferred-work table ----

void runDeferredWork(DeferredWorkTable& table) {
    // An object whose command closes it, or closes the table's owner, is
    // destroyed once the run is over.
    DispatchScope scope;
    // The handles are collected before anything runs, because commands may add or remove
    // registrations and shift the indexes. An object first registered during the run is not in
    // this list and waits for the next run. A handle is the object's address kept as a number and
    // is compared, not followed, until the table confirms it.
    std::vector<intptr_t> handles;
    for (uint32_t i = 0; i < table.count(); ++i) {
        const DeferredWork& work = table.registrations().at(i);
        if (!work.dead && work.object)
            handles.push_back(reinterpret_cast<intptr_t>(work.object));
    }
    for (intptr_t handle : handles) {
        // Looked up again: an earlier registration's commands may have
        // removed this one, or closed its object.
        DeferredCommandSink* object = nullptr;
        for (uint32_t i = 0; i < table.count(); ++i) {
            const DeferredWork& work = table.registrations().at(i);
            if (!work.dead && reinterpret_cast<intptr_t>(work.object) == handle) {
                object = work.object;
                break;
            }
        }
        // An object that was closed earlier in this run can still be in the table and in memory,
        // since the scope delays its destruction. It must not start new commands, so it is passed
        // over here.
        if (object && !pendingDestruction(object))
            object->runQueuedCommands(table, handle);
    }
}

// ---- construction ----

ReaderHost::ReaderHost() = default;

// The progress bar was constructed with a pointer to this host, so the host's reference to it is
// dropped here, while the host's members still exist, and not during the destruction of the
// members.
ReaderHost::~ReaderHost() {
    m_storedText.clear();
    m_progressBar.release();
    m_queued.freeBlocks();
    m_weakRefs.clear();
}

// ---- the font part ----

uint32_t ReaderHost::chooseFace(uint32_t face, const uint8_t* signature, uint32_t length) {
    if (!signature || length == 0)
        return face;
    const uint32_t chosen = FontList::chooseFace(face, signature, length);
    // A different face from the base class is taken as the answer. The same face back can mean
    // either that it fits or that nothing better is registered, and the probing below tells the
    // two apart.
    if (chosen != face || noProbing())
        return chosen;
    uint32_t score = 0;
    const FontEntry* current = entry(face);
    // A face with no entry or an empty name cannot be probed by name, so it goes straight on to
    // the search of the installed families.
    if (current && !current->name.isEmpty() &&
        fontCoversSignature(current->name, signature, length, &score))
        return face;
    // No face has it: the installed family that covers it best.
    FontFamilySet families;
    families.setQuiet(true);
    enumerateFontFamilies(families, nullptr);
    int32_t best = -1;
    uint32_t bestScore = 0;
    for (uint32_t i = 0; i < families.count(); ++i) {
        // The strict comparison keeps the first of several equal families: scores 3, 5 and 5
        // select the second one. The test for best < 0 lets the first covering family in even when
        // its score is 0.
        if (fontCoversSignature(families.at(i), signature, length, &score) &&
            (best < 0 || score > bestScore)) {
            best = static_cast<int32_t>(i);
            bestScore = score;
        }
    }
    if (best < 0)
        return face;
    const uint32_t added = addFace(families.at(static_cast<uint32_t>(best)), signature, length);
    // addFace giving 0 counts as a failure to register the family; the caller then keeps the face
    // it asked about and still has a face to draw with.
    return added ? added : face;
}

bool ReaderHost::setFaceName(uint32_t face, const EncodedString& name) {
    if (!replaceFace(name, face))
        return false;
    // Fonts are cached under the face number, which stays the same when the name changes, so the
    // old ones would otherwise go on being used. A refused name returns earlier and leaves the
    // cache as it is.
    if (m_window)
        m_window->clearFontCache(face);
    return true;
}

// ---- the host's operations ----

bool ReaderHost::readerId(WideString& out) {
    // Emptied before the first possible failure, so a caller never sees leftover text after false.
    // The callback's result alone is not enough for success: an id that starts with a NUL leaves
    // the text empty and also gives false.
    out.setEmpty();
    ReaderClientCallbacks* callbacks = clientCallbacks();
    uint8_t id[16] = {};
    if (!callbacks || !callbacks->readerId(id))
        return false;
    for (uint32_t i = 0; i < sizeof id && id[i]; ++i)
        out.appendChar(id[i]);
    return !out.isEmpty();
}

// The result points at the address the content source hands out by reference and is not a copy.
// Use it before anything that might replace or close that source.
const OebUrl* ReaderHost::currentDocumentUrl() {
    ContentSource* source = m_session ? m_session->contentSource() : nullptr;
    return source ? &source->address() : nullptr;
}

int32_t ReaderHost::postCommand(int32_t code) {
    // A code already waiting keeps its place, and the caller gets that index: with 7 and 9 queued,
    // posting 9 again returns 1 and adds nothing.
    for (uint32_t i = 0; i < m_queued.count(); ++i)
        if (m_queued.at(i) == code)
            return static_cast<int32_t>(i);
    const int32_t index = m_queued.append(code);
    if (index < 0)
        return -1;
    if (m_registration == -1) {
        DeferredWork work;
        work.object = this;
        // The handle must be the address of the DeferredCommandSink base, because runDeferredWork
        // derives its handles from work.object. With several base classes that address can differ
        // from the address of the ReaderHost itself, hence the explicit cast. The handle is stored
        // only when the table took the entry, so after a failure the next new command tries again.
        if (m_deferredWork.add(work) >= 0)
            m_registration = reinterpret_cast<intptr_t>(static_cast<DeferredCommandSink*>(this));
    }
    return index;
}

void ReaderHost::runQueuedCommands(DeferredWorkTable& table, intptr_t handle) {
    // A handle other than the one the host registered under is ignored and the queue stays
    // untouched.
    if (handle == -1 || handle != m_registration)
        return;
    DispatchScope scope;
    // A command that closes the host ends the run.
    while (!closing() && m_queued.count() > 0) {
        const int32_t code = m_queued.at(0);
        // The code leaves the queue before it runs. Otherwise a command that posts its own code
        // again would find itself still waiting and the new request would be lost as a duplicate.
        // The count is read on each pass, so commands posted meanwhile are carried out in this
        // same run.
        m_queued.removeRange(0, 1);
        executeCommand(code, true);
    }
    if (m_registration != -1)
        table.remove(m_registration);
}

void ReaderHost::setViewRect(const Rect& rect, bool force) {
    // An area refused while updates are suspended is not stored either, and resumeUpdates does not
    // lay anything out. The caller has to send the area again after resuming, or pass force.
    if ((m_suspended || rect == m_viewRect) && !force)
        return;
    m_viewRect = rect;
    applyViewRect();
}

void ReaderHost::applyViewRect() {
    if (m_window)
        m_window->layOut(m_viewRect);
}

void ReaderHost::suspendUpdates() {
    m_suspended = 1;
    if (m_window && m_window->frame())
        m_window->frame()->discardUpdate();
}

void ReaderHost::resumeUpdates() {
    m_suspended = 0;
    if (m_window && m_window->frame())
        m_window->frame()->discardUpdate();
}

uint8_t ReaderHost::showFormattedMessage(int32_t kind, int32_t textId, int32_t style,
                                         const WideString* arguments, uint32_t count) {
    WideString pattern;
    if (m_platform)
        m_platform->textById(pattern, textId);
    WideString text;
    // When the arguments cannot be filled in, the pattern is shown as it stands, with its "%1"
    // marks, so the user still gets a message. Without a platform the pattern is empty and
    // showMessage is called all the same.
    if (!pattern.formatArgs(arguments, count, text))
        text.assign(pattern);
    return showMessage(kind, text, style) ? 1 : 0;
}

bool ReaderHost::showMessageById(int32_t kind, int32_t textId, int32_t style) {
    WideString text;
    if (m_platform)
        m_platform->textById(text, textId);
    return showMessage(kind, text, style);
}

uint8_t ReaderHost::progressBarMode() const {
    return m_settings ? m_settings->progressBar() : 0;
}

void ReaderHost::refreshIndicators() {
    if (m_progressBar) {
        m_progressBar->setShown(progressBarMode());
        m_progressBar->requestRepaint();
    }
    // The hook runs whether or not there is a bar, so a concrete host can rely on it after each
    // refresh.
    afterRedraw();
}

void ReaderHost::showProgressBar(ContentSource* source, int32_t pageKind) {
    // The bar stays for page kind 1 when the source's hostCode is 0, and also when there is no
    // source at all. Any other page kind drops it whatever the source is.
    if ((source && source->address().hostCode != 0) || pageKind != 1) {
        if (m_progressBar) {
            // Hidden before the release because the bar is reference counted: if something else
            // still holds it, dropping this reference alone would leave it on the screen.
            m_progressBar->setShown(0);
            m_progressBar.release();
        }
        return;
    }
    // An existing bar is kept and just takes the current mode again. The allocation does not
    // throw, so the bar can still be null afterwards, which is why it is tested once more below.
    if (!m_progressBar)
        m_progressBar.adopt(new (std::nothrow) ReadingProgressBar(this));
    if (m_progressBar)
        m_progressBar->setShown(progressBarMode());
}

void ReaderHost::notifyControls(int32_t code) {
    // The hook may close the window. m_window is read after the hook, so a cleared pointer is
    // respected, and the scope keeps a window that is closing in memory until the broadcast is
    // over.
    DispatchScope scope;
    controlNotification(code);
    if (m_window)
        m_window->broadcast16(code);
}

// The range test accepts each number between its two ends, so a new command numbered between
// kSelectionActionNote and kSelectionActionCommitNote would count as a selection command as well.
bool ReaderHost::isSelectionCommand(int32_t code) {
    return ReaderCommand::isMarkCommand(code) || code == ReaderCommand::kSelectionActionHighlight ||
           (code >= ReaderCommand::kSelectionActionNote &&
            code <= ReaderCommand::kSelectionActionCommitNote) ||
           code == ReaderCommand::kSelectionActionRemoveHighlights ||
           code == ReaderCommand::kStartScrolling || code == ReaderCommand::kToggleScrolling;
}

void ReaderHost::sessionCommand(int32_t code) {
    if (m_session)
        m_session->executeCommand(code);
}

void ReaderHost::executeCommand(int32_t code, bool queued) {
    // A command may close the window, the session or the host itself: what
    // it closes is destroyed when the command is over.
    DispatchScope scope;
    // A direct command first sends code 0 to the controls, and their reaction can close the host
    // before the command has begun. Queued commands, and those started from inside another
    // command, skip this step.
    if (!queued) {
        notifyControls(0);
        if (closing())
            return;
    }
    // The numeric ranges are tested before the switch. A case whose code lies in the list, history
    // or frame range would never be reached.
    if ((code >= ReaderCommand::kFirstListCommand && code <= ReaderCommand::kLastListCommand) ||
        (code >= ReaderCommand::kFirstHistoryCommand &&
         code <= ReaderCommand::kLastHistoryCommand)) {
        sessionCommand(code);
    } else if (code >= ReaderCommand::kFirstFrameCommand &&
               code <= ReaderCommand::kLastFrameCommand) {
        if (m_window)
            m_window->frameCommand(code);
    } else {
        switch (code) {
        case ReaderCommand::kOpenLibrary:
            navigateTo(m_session, u"oeb:library");
            break;
        case ReaderCommand::kSearchSourceIndex:
            if (m_session)
                m_session->runCommandOnSource(
                    WindowCommand(pageCommandIdentifier(PageCommand::kIndexSearch),
                                  WindowCommand::kDocumentObject));
            break;
        case ReaderCommand::kBackToOtherAddress:
            if (m_session)
                m_session->backToOtherAddress();
            break;
        case ReaderCommand::kOpenEmptyAddress:
            navigateTo(m_session, u"");
            break;
        case ReaderCommand::kOpenBookmarks: {
            // Nothing happens without a document address or while the address is already of one of
            // the two page kinds.
            const OebUrl* url = currentDocumentUrl();
            if (!url || (url->kind != OebUrl::kPage && url->kind != OebUrl::kNumberedPage))
                navigateTo(m_session, u"oeb:bookmarks");
            break;
        }
        case ReaderCommand::kGotoStartReading:
        case ReaderCommand::kForward: {
            if (!m_session)
                break;
            if (code == ReaderCommand::kGotoStartReading) {
                m_session->gotoStartReading();
                // Going to the start of reading runs on into the forward step, and the jump may
                // have taken the session away, so the member is tested again before the code below
                // uses it.
                if (!m_session)
                    break;
            }
            // Asks the callbacks registered with the session, not the host's own client. Without
            // callbacks the forward step is allowed; with them, forwardFilter has to return true.
            ReaderClientCallbacks* callbacks = m_session->registeredClientCallbacks();
            if (!callbacks || callbacks->forwardFilter())
                m_session->forward();
            break;
        }
        case ReaderCommand::kGotoContents: {
            if (!m_session)
                break;
            const OebUrl* url = currentDocumentUrl();
            // An address of any other kind than the two page kinds uses the session's own contents
            // command. On those pages, or with no address at all, the command goes to the home
            // address below.
            if (url && url->kind != OebUrl::kPage && url->kind != OebUrl::kNumberedPage) {
                m_session->gotoToc();
                break;
            }
            OebUrl home;
            WideString address;
            if (m_settings)
                address.assign(m_settings->homeAddress());
            // Falls back on the library when the home address does not parse or the command on it
            // fails; without settings the address is empty. The nested call passes queued as true
            // so that the controls are not notified twice. The client hears of both commands, the
            // library first and then this one.
            if (!OebUrl::setFromText(home, address) ||
                !m_session->runCommand(home,
                                       WindowCommand(pageCommandIdentifier(PageCommand::kGotoToc),
                                                     WindowCommand::kDocumentObject)))
                executeCommand(ReaderCommand::kOpenLibrary, true);
            break;
        }
        case ReaderCommand::kOpenFilledAddress: {
            WideString address;
            // The hook runs first and the session is tested after it, because the hook may close
            // the session.
            if (fillAddress(address) && m_session) {
                NavigateStatus status;
                m_session->navigate(address, true, status);
            }
            break;
        }
        case ReaderCommand::kToggleBookmark:
            toggleBookmark();
            break;
        case ReaderCommand::kRemoveHighlights:
            removeHighlightsInSelection();
            break;
        case ReaderCommand::kHighlightSelection:
            annotateSelection(kMarkHighlight);
            break;
        case ReaderCommand::kMarkSelection:
            annotateSelection(kMarkMarker);
            break;
        case ReaderCommand::kNoteSelection:
            annotateSelection(kMarkNote);
            break;
        case ReaderCommand::kEditMarker:
            editAnnotationInRange(kMarkMarker);
            break;
        case ReaderCommand::kEditNote:
            editAnnotationInRange(kMarkNote);
            break;
        case ReaderCommand::kRemoveListedMark:
            addListEntryAnnotation();
            break;
        case ReaderCommand::kShowNotePopup:
            showNotePopup();
            break;
        case ReaderCommand::kCommitNote:
            commitNote();
            break;
        case ReaderCommand::kFollowFocusedLink: {
            LayoutContext* layout = bookLayout(m_session);
            WideString address;
            // bookLayout gives null for a null session, so a layout here means that m_session can
            // be used without a test of its own.
            if (layout && layout->focusedLinkAddress(address)) {
                NavigateStatus status;
                m_session->navigate(address, true, status);
            }
            break;
        }
        case ReaderCommand::kOpenWordList:
        case ReaderCommand::kOpenSearchHistory: {
            // The word list and the reading history pages.
            const bool wordList = code == ReaderCommand::kOpenWordList;
            OebUrl url;
            const char16_t* address = wordList ? u"oeb:database?name=pagewisp_wordlist"
                                               : u"oeb:database?name=pagewisp_history";
            if (m_session && OebUrl::setFromText(url, WideString(address)))
                m_session->runCommand(
                    url, pageCommandIdentifier(wordList ? PageCommand::kDisplayWordList
                                                        : PageCommand::kDisplaySearchHistory));
            break;
        }
        case ReaderCommand::kNextMark:
            if (m_session)
                m_session->nextAnnotation();
            break;
        case ReaderCommand::kPreviousMark:
            if (m_session)
                m_session->previousAnnotation();
            break;
        case ReaderCommand::kCopyPosition:
            if (m_session)
                m_session->copyPositionToClipboard();
            break;
        case ReaderCommand::kShowDocumentAddress: {
            const OebUrl* url = currentDocumentUrl();
            WideString text;
            if (url && OebUrl::format(text, *url, true))
                showDocumentAddress(text);
            break;
        }
        case ReaderCommand::kPlatformCommand4:
        case ReaderCommand::kPlatformCommand6:
        case ReaderCommand::kPlatformCommand7:
        case ReaderCommand::kPlatformCommand10:
        case ReaderCommand::kPlatformCommand17:
        case ReaderCommand::kPageNumber:
        case ReaderCommand::kPlatformCommand113:
            platformCommand(code);
            break;
        case ReaderCommand::kOpenHomeAddress:
            // canOpenHomeAddress is asked last, so the hook is consulted only when a document is
            // open and there are settings to take the address from.
            if (m_session && m_session->contentSource() && m_settings && canOpenHomeAddress()) {
                WideString address;
                address.assign(m_settings->homeAddress());
                openHomeAddress(address);
            }
            break;
        case ReaderCommand::kOpenPlatformLink: {
            WideString address;
            if (m_platform && m_platform->textById(address, 5154))
                openExternalLink(address, true);
            break;
        }
        case ReaderCommand::kFontSizeUp:
        case ReaderCommand::kFontSizeDown:
            if (m_session)
                m_session->changeFontSize(code == ReaderCommand::kFontSizeUp ? 1 : -1);
            break;
        case ReaderCommand::kPageFontSizeUp:
        case ReaderCommand::kPageFontSizeDown:
        case ReaderCommand::kBack:
        case ReaderCommand::kKeyboardSelection:
        case ReaderCommand::kNextScreen:
        case ReaderCommand::kPreviousScreen:
        case ReaderCommand::kViewCommand73:
        case ReaderCommand::kViewCommand85:
        case ReaderCommand::kViewCommand86:
        case ReaderCommand::kPointerSelection:
        case ReaderCommand::kSignalPageObjects:
        case ReaderCommand::kViewCommand89:
        case ReaderCommand::kFocusCurrent:
        case ReaderCommand::kListStart:
        case ReaderCommand::kShowStatus:
        case ReaderCommand::kViewCommand109:
        case ReaderCommand::kViewCommand110:
        case ReaderCommand::kViewCommand111:
        case ReaderCommand::kViewCommand112:
            sessionCommand(code);
            break;
        case ReaderCommand::kGotoCover:
            if (m_session)
                m_session->gotoCover();
            break;
        case ReaderCommand::kGotoFirstPage:
            if (m_session)
                m_session->gotoFirstPage();
            break;
        case ReaderCommand::kLookUpSelection:
        case ReaderCommand::kLookUpSelectionSecond:
        case ReaderCommand::kLookUpSelectionThird:
            lookUpSelection(code);
            break;
        case ReaderCommand::kCopySelection: {
            WideString text;
            uint16_t language = 0;
            if (selectionText(text, language))
                copyToClipboard(text);
            break;
        }
        case ReaderCommand::kHeaderTap:
            headerTapAction(1, 1);
            break;
        case ReaderCommand::kSelectionActionMenu:
        case ReaderCommand::kSelectionActionHighlight:
        case ReaderCommand::kSelectionActionMarker:
        case ReaderCommand::kSelectionActionLookUp:
        case ReaderCommand::kSelectionActionNote:
        case ReaderCommand::kSelectionActionNotePopup:
        case ReaderCommand::kSelectionActionCommitNote:
        case ReaderCommand::kSelectionActionCopy:
        case ReaderCommand::kSelectionActionRemoveHighlights:
        case ReaderCommand::kSelectionActionClear:
            // The distance of the code from kSelectionActionMenu is the index into the table, so
            // these ten codes must stay consecutive. The table swaps two places: distance 2 stores
            // action 3 and distance 3 stores action 2, matching the order in
            // kSelectionActionCommand. onSelection reads the stored number when the next selection
            // arrives.
            if (m_settings)
                m_settings->setSelectionAction(
                    kSelectionActionOf[code - ReaderCommand::kSelectionActionMenu]);
            // After storing the action the session is put into a selection mode: pointer selection
            // for the lookup, keyboard selection for the others. Clear stores its number and
            // starts nothing.
            if (code != ReaderCommand::kSelectionActionClear)
                sessionCommand(code == ReaderCommand::kSelectionActionLookUp
                                   ? ReaderCommand::kPointerSelection
                                   : ReaderCommand::kKeyboardSelection);
            break;
        case ReaderCommand::kOpenAccountPage:
            if (!m_accountPageAddress.isEmpty())
                openExternalLink(m_accountPageAddress, true);
            break;
        case ReaderCommand::kCompanionProgram:
            // Both conditions are needed: the session must report the command as enabled, and the
            // configuration must name a program.
            if (m_session && m_session->isCommandEnabled(ReaderCommand::kCompanionProgram) &&
                !m_companionProgram.isEmpty())
                handTextToPlatform(ReaderCommand::kCompanionProgram, m_companionProgram,
                                   WideString());
            break;
        case ReaderCommand::kDefaultFontSize:
            if (m_settings && m_platform &&
                m_settings->setClampedFontSize(
                    m_platform->metric(PlatformMetric::DefaultFontSize))) {
                if (m_session)
                    m_session->refreshView();
                if (m_window)
                    m_window->setUpdateArea(nullptr);
            }
            break;
        case ReaderCommand::kToggleProgressBar:
            if (m_settings) {
                // Any mode other than 0 is switched to 0, and 0 to 1. A mode of 2 therefore does
                // not come back: two toggles turn 2 into 0 and then 1.
                m_settings->setProgressBar(m_settings->progressBar() ? 0 : 1);
                m_settings->applyToView();
                refreshIndicators();
                // Lays the window out directly. setViewRect with the stored area would return
                // early, as the area itself has not changed.
                applyViewRect();
            }
            break;
        default:
            break;
        }
    }
    // A host the command closed tells nobody.
    if (closing())
        return;
    // The callbacks are looked up after the command because it may have changed the session they
    // come from. The client is told of codes that matched no case or had nothing to do, so the
    // call is no proof of an effect.
    if (ReaderClientCallbacks* callbacks = clientCallbacks())
        callbacks->commandRan(code);
}

void ReaderHost::openExternalLink(const WideString& url, bool append) {
    std::u16string text = toU16(url);
    if (!startsWithNoCase(url, "https:")) {
        // The id never travels in the clear.
        if (!append)
            replaceAll(text, std::u16string());
        openUrlExternally(fromU16(text));
        return;
    }
    WideString id;
    if (!readerId(id)) {
        openUrlExternally(url);
        return;
    }
    const std::u16string encoded = percentEncode(id);
    if (append) {
        try {
            // Five units are for "&pid=" or "?pid=", the rest for the encoded id. Reserving them
            // all here means that the appends below need no new memory; if the reservation fails,
            // the link is not opened.
            text.reserve(text.size() + 5 + encoded.size());
        } catch (const std::bad_alloc&) {
            return;
        }
        // A query already in the address decides the separator: with the id "A/1", an address
        // ending in "?q=1" becomes "?q=1&pid=A%2F1", and one without "?" gets "?pid=A%2F1".
        text += text.find(u'?') != std::u16string::npos ? u'&' : u'?';
        text += u"pid=";
        text += encoded;
    } else {
        replaceAll(text, encoded);
    }
    openUrlExternally(fromU16(text));
}

bool ReaderHost::editText(WideString& text, int32_t flags) {
    EncodedString edited;
    if (!text.toEncodedString(edited))
        return false;
    if (!promptForText(0x8000, edited, flags))
        return false;
    WideString result;
    if (!result.assign(edited))
        return false;
    // The caller's text is replaced only after each step has succeeded. A refused prompt or a
    // failed conversion in either direction leaves it as it was.
    text = result;
    return true;
}

void ReaderHost::pageCapabilities(bool& a, bool& b, bool& c) {
    const int32_t kind = m_session ? m_session->currentPageKind() : 0;
    // Without a session the kind is 0, so all three are allowed.
    a = b = c = kind != 2 && kind != 3;
}

void ReaderHost::queryDisplay(bool& rotation, bool& second, bool& enableFrame) {
    pageCapabilities(rotation, second, enableFrame);
}

uint32_t ReaderHost::markKindsInRange(AnnotationStore* store, uint32_t start, uint32_t end) {
    if (!store || start >= end)
        return 0;
    MarkQuery query;
    query.rangeStart = start;
    query.rangeEnd = end;
    uint32_t kinds = 0;
    // The query object carries the search from one call to the next, and ~0u marks its end. A mark
    // whose fields cannot be read is skipped without ending the search.
    for (uint32_t id = store->findMarkAt(query, end); id != ~0u; id = store->findNextMark(query)) {
        uint32_t markStart = 0, markEnd = 0, a = 0, b = 0, style = 0;
        if (store->readMarkFields(id, &markStart, &markEnd, &a, &b, &style) != 0)
            continue;
        // Ranges that merely touch do not overlap. For the range 20 to 30, a mark from 10 to 20
        // fails because 20 > 20 is false, while a mark from 15 to 25 counts.
        if (markStart < end && markEnd > start)
            kinds |= store->getMarkKind(id);
    }
    return kinds;
}

void ReaderHost::onSelection(ReadingSession* from, uint32_t start, uint32_t end,
                             const WideString& text, uint16_t language, const Point& menuPoint) {
    // A picked word has no range in the layout to read back later, so its text and language are
    // kept here for selectionText. A real selection clears them; otherwise a later command could
    // work on an old word.
    const bool emptyRange = start == end;
    if (emptyRange) {
        m_storedText = text;
        m_storedLanguage = language;
    } else {
        m_storedText.clear();
        m_storedLanguage = 0;
    }
    const int32_t action = m_settings ? m_settings->selectionAction() : 0;
    if (action >= 1 && action <= 9) {
        DispatchScope scope;
        // Actions 1 to 8 run their command first, since the command reads the selection that is
        // cleared below. Action 9 runs nothing and only clears. The scope opened above keeps the
        // session in memory long enough for the closing test after the command.
        if (action <= 8) {
            executeCommand(kSelectionActionCommand[action], false);
            // The command closed the host or the session: no selection
            // is left to clear.
            if (closing() || (from && static_cast<Control*>(from)->closing()))
                return;
        }
        if (LayoutContext* layout = bookLayout(from))
            layout->clearSelection();
        return;
    }
    // At most seven entries are used: two for the text and five for annotations, as the commit and
    // popup entries exclude each other. Raise the size before adding more than one.
    CommandMenuEntry menu[8];
    uint32_t count = 0;
    if (!text.isEmpty()) {
        menu[count++] = {ReaderCommand::kLookUpSelection, 5092};
        menu[count++] = {ReaderCommand::kCopySelection, 5088};
    }
    AnnotationStore* store = from ? from->annotations() : sessionAnnotations();
    // A picked word has no range to mark, so it gets no annotation entries. A note being entered
    // can still be committed, even when there is no annotation store.
    if (store && !emptyRange) {
        menu[count++] = {ReaderCommand::kHighlightSelection, 5087};
        if (markKindsInRange(store, start, end) & kMarkHighlight)
            menu[count++] = {ReaderCommand::kRemoveHighlights, 5089};
        menu[count++] = {ReaderCommand::kMarkSelection, 5085};
        menu[count++] = {ReaderCommand::kNoteSelection, 5091};
        menu[count++] = noteBeingEntered() ? CommandMenuEntry{ReaderCommand::kCommitNote, 5095}
                                           : CommandMenuEntry{ReaderCommand::kShowNotePopup, 5094};
    } else if (noteBeingEntered()) {
        menu[count++] = {ReaderCommand::kCommitNote, 5095};
    }
    if (count > 0)
        showCommandMenu(menuPoint, 0, menu, count);
}

bool ReaderHost::selectionText(WideString& text, uint16_t& language) {
    text.setEmpty();
    language = 0;
    if (!m_session)
        return false;
    LayoutContext* layout = bookLayout(m_session);
    const LayoutContext::SelectionRange range =
        layout ? layout->selectionRange() : LayoutContext::SelectionRange{};
    if (layout && range.start != range.end) {
        uint16_t selected = 0;
        layout->selectionText(text, selected);
        // The first candidate is preferred, the second is used when the first is dropped. They
        // become the book's input and output languages when the selection carries the book's own
        // language, exthFlagBit1 is false and the pair really differs.
        uint16_t candidates[2] = {selected, 0};
        BookSource* book = layout->bookSource();
        if (book && selected == book->languageId() && !book->exthFlagBit1()) {
            uint16_t input = 0, output = 0;
            book->languagePair(&input, &output);
            if (input != output) {
                candidates[0] = input;
                candidates[1] = output;
            }
        }
        // The first character stands for the whole text, and a candidate that disagrees with it is
        // dropped. With English 0x0409 and Japanese 0x0411 as candidates, a text that begins with
        // a character isCjkChar accepts loses the first and gets 0x0411. When both are dropped the
        // language is 0.
        const bool cjkText = !text.isEmpty() && isCjkChar(text.firstChar());
        for (uint16_t& candidate : candidates)
            if (candidate && isCjkLanguage(candidate) != cjkText)
                candidate = 0;
        language = candidates[0] ? candidates[0] : candidates[1];
        return !text.isEmpty();
    }
    // Reached when no book page is shown or nothing is selected in it: the word that onSelection
    // stored is used, and the result is false if there is none.
    text = m_storedText;
    language = m_storedLanguage;
    return !text.isEmpty();
}

void ReaderHost::lookUpSelection(int32_t code) {
    WideString text;
    uint16_t language = 0;
    if (!selectionText(text, language))
        return;
    // Under the lower left corner of the selection.
    Point point{0, 0};
    if (LayoutContext* layout = bookLayout(m_session)) {
        const LayoutContext::SelectionRange range = layout->selectionRange();
        if (range.start != range.end) {
            const Rect bounds = layout->selectionBounds();
            point = Point{bounds.x, bounds.y + bounds.height};
        }
    }
    WideString lookupText;
    lookupHook(text, point, lookupText, language, 0, code, 0);
}

// ---- what the layout asks ----

void ReaderHost::saveOrientation(int32_t orientation) {
    if (m_settings)
        m_settings->setOrientation(orientation);
}

bool ReaderHost::sessionPageRect(Rect& out) {
    // On false the caller's rectangle is left unchanged.
    if (!m_session)
        return false;
    out = m_session->bounds();
    return true;
}

bool ReaderHost::scrollSession(int32_t amount, int32_t mode) {
    LayoutContext* layout = bookLayout(m_session);
    return layout && layout->scrollTo(amount, mode);
}

void ReaderHost::leaveCoverView() {
    if (m_session)
        m_session->pageServices().leaveCoverView();
}

bool ReaderHost::goBack() {
    return m_session && m_session->back();
}

ReaderClientCallbacks* ReaderHost::clientCallbacks() {
    // The client set on the host takes precedence; the session's registered callbacks serve only
    // when there is none.
    if (m_client)
        return m_client;
    return m_session ? m_session->registeredClientCallbacks() : nullptr;
}

Window* ReaderHost::panelWindow() {
    return m_window;
}

bool ReaderHost::panelSettings(PanelSettings& out) {
    if (!m_settings)
        return false;
    out.progressBar = m_settings->progressBar();
    out.textColour = m_settings->textColour();
    out.backgroundColour = m_settings->backgroundColour();
    return true;
}

bool ReaderHost::bookTextLength(uint32_t& out) {
    ContentSource* source = m_session ? m_session->contentSource() : nullptr;
    BookSource* book = source ? source->book() : nullptr;
    if (!book)
        return false;
    const int32_t length = book->textLength();
    // A negative length is treated as unknown. Converting it would turn -1 into 4294967295, a huge
    // book for whoever asked.
    if (length < 0)
        return false;
    out = static_cast<uint32_t>(length);
    return true;
}

AnnotationStore* ReaderHost::sessionAnnotations() {
    return m_session ? m_session->annotations() : nullptr;
}

uint32_t ReaderHost::sessionPosition() {
    if (!m_session)
        return 0;
    const int32_t position = m_session->currentPosition();
    // A negative position becomes 0, which is also the answer without a session, so a caller
    // cannot tell either case from the start of the book.
    return position < 0 ? 0 : static_cast<uint32_t>(position);
}

int32_t ReaderHost::currentPageNumber() {
    LayoutContext* layout = bookLayout(m_session);
    PageRecord* record = layout ? layout->currentPageRecord() : nullptr;
    // Gives -1 when there is no book page or no current page record, so callers have to test for
    // it before using the number.
    return record ? record->pageNumber : -1;
}

bool ReaderHost::gotoTextPosition(uint32_t position) {
    // The session takes a signed position. The limit stops larger values from turning negative in
    // the cast: 0x80000000 would arrive as -2147483648.
    return m_session && position <= 0x7FFFFFFFu &&
           m_session->gotoTextPosition(static_cast<int32_t>(position));
}

bool ReaderHost::gotoAdjacentBookmark(int32_t direction) {
    if (!m_session)
        return false;
    // A direction of 0 counts as forward, because only negative values go back.
    return direction < 0 ? m_session->previousAnnotation() : m_session->nextAnnotation();
}

bool ReaderHost::gotoBookmark(uint32_t id) {
    return m_session && m_session->gotoAnnotation(nullptr, static_cast<int32_t>(id), true);
}

void ReaderHost::refreshPanels() {
    // refreshIndicators calls a hook that may close the session. The session is read after it, and
    // the scope keeps a closing one in memory until this call is over.
    DispatchScope scope;
    refreshIndicators();
    if (m_session)
        m_session->refreshView();
}
