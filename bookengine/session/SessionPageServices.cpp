// The smaller services a reading session gives its host, its book page,
// the reader client and the scripts: the cover as a page, media objects,
// the positions of the page on screen, and the reading position copied to
// the clipboard.

#include "bookengine/session/SessionPageServices.h"

#include "bookengine/session/ReadingSession.h"

#include "bookengine/base/CharFolding.h"
#include "bookengine/base/RefPtr.h"
#include "bookengine/content/AnnotationFile.h"
#include "bookengine/content/ContentSource.h"
#include "bookengine/content/IndexTable.h"
#include "bookengine/content/QueryResult.h"
#include "bookengine/content/ScriptValueTarget.h"
#include "bookengine/layout/CoverControl.h"
#include "bookengine/layout/FlowObjects.h"
#include "bookengine/layout/GdiWindow.h"
#include "bookengine/layout/LayoutContext.h"
#include "bookengine/layout/OffscreenBitmap.h"
#include "bookengine/layout/PageRecord.h"
#include "bookengine/layout/PageStep.h"
#include "bookengine/layout/RectRegion.h"
#include "bookengine/markup/ElementStyle.h"
#include "bookengine/reader/BookSource.h"
#include "bookengine/script/ScriptGlobal.h"
#include "bookengine/script/ScriptPlainObject.h"
#include "bookengine/session/AnnotationList.h"
#include "bookengine/session/ReaderHost.h"
#include "bookengine/session/ReaderSettings.h"
#include "bookengine/session/ScriptMediaObject.h"

#include <algorithm>
#include <memory>
#include <new>

// ---- media ----

ScriptObject* SessionPageServices::mediaObject(const WideString& name) {
    // Both are needed: the layout gives the positions and the source holds the media.
    if (!m_session.layout() || !m_session.contentSource())
        return nullptr;
    int32_t start = 0;
    int32_t end = 0;
    currentPositions(start, end);
    // The sum is taken unsigned because two large positions can add up past the int32_t range. A
    // page from 1000 to 1600 looks for the media nearest to 1300.
    const uint32_t middle = (static_cast<uint32_t>(start) + static_cast<uint32_t>(end)) / 2;
    return openMediaObject(m_session.contentSource(), m_session.readerHost(), name,
                           static_cast<int32_t>(middle));
}

// ---- the cover ----

CoverControl* SessionPageServices::makeCoverPage(int32_t coverRecord) {
    if (!m_session.contentSource() || !m_session.window())
        return nullptr;
    // The number passed in is that of the record before the picture, so 40 opens record 41.
    // adoptRef takes over the reference that fromRecord returns, so each early return below gives
    // it back.
    RefPtr<BookImage> picture =
        adoptRef(BookImage::fromRecord(&m_session.bookLayout().records(), coverRecord + 1));
    if (!picture)
        return nullptr;
    // A true answer from setImage counts as failure, and the unique_ptr then deletes the control.
    // If the allocation fails, take() is not reached and picture still releases its own reference.
    std::unique_ptr<CoverControl> cover(
        new (std::nothrow) CoverControl(m_session.window(), m_session.readerHost()));
    // The cover takes the picture's reference over.
    if (!cover || cover->setImage(picture.take()))
        return nullptr;
    // Only the low 24 bits are passed on: 0xFF102030 becomes 0x102030.
    if (m_session.settings())
        cover->setBackgroundColour(m_session.settings()->backgroundColour() & 0xFFFFFF);
    // Ownership passes to the caller, as a plain pointer.
    return cover.release();
}

bool SessionPageServices::findCover(int32_t& record) {
    // Without a source the query is skipped and record keeps the caller's value, so read it only
    // after a true answer. Each call replaces the answer that hadCover gives.
    m_hasCover = m_session.contentSource() && ::hasBookCover(m_session.contentSource(), &record);
    return m_hasCover;
}

bool SessionPageServices::leaveCoverView() {
    if (!m_session.isShowingCover())
        return false;
    // The batch lives until the return, so the page switch, the move and the save all happen
    // inside it.
    RefreshBatch batch(&m_session);
    bool changed = false;
    bool switched = false;
    // The first false keeps the cover out of the history. The book page has to be in place before
    // the move to the first page.
    m_session.navigation().ensureBookPage(false, &changed, &switched);
    m_session.gotoFirstPage();
    // The reading place is no longer the cover.
    m_session.navigation().saveAnnotationState(false);
    // True means that the cover was showing; the results of the two steps above are not passed on.
    return true;
}

// ---- positions and the selection ----

void SessionPageServices::currentPositions(int32_t& start, int32_t& end) const {
    // Cleared first, so that each early return leaves an empty range at 0 and not the caller's old
    // values.
    start = 0;
    end = 0;
    if (!m_session.layout())
        return;
    const uint32_t position = m_session.layout()->currentPosition();
    PageRecord* record = m_session.layout()->findPageRecord(position, PageStep::kSame);
    if (!record)
        return;
    start = static_cast<int32_t>(record->start);
    // The end is the start of the next screen if there is one, else the end of this screen's
    // content, else the start itself. For a screen at 5000 with the next at 5800 it is 5800; on a
    // last screen with content up to 5600 it is 5600; with contentEnd still ~0u it is 5000, an
    // empty range.
    PageRecord* next = m_session.layout()->findPageRecord(position, PageStep::kScreenForward);
    if (next)
        end = static_cast<int32_t>(next->start);
    else if (record->contentEnd != ~0u)
        end = static_cast<int32_t>(record->contentEnd);
    else
        end = start;
}

int32_t SessionPageServices::currentPageEnd() const {
    if (!m_session.layout())
        return -1;
    // Asked before the positions, because the layout keeps a text position of its own while the
    // cover is shown. The layout test comes first, so a cover without a layout answers -1.
    if (m_session.isShowingCover())
        return 0;
    int32_t start = 0;
    int32_t end = 0;
    currentPositions(start, end);
    return end;
}

bool SessionPageServices::bookFlag() {
    BookSource* book = m_session.contentSource() ? m_session.contentSource()->book() : nullptr;
    // No source answers true, but a source without a book falls through to the line below and
    // answers false.
    if (!m_session.contentSource())
        return true;
    return book && book->exthFlag3Clear();
}

// ---- the page on screen ----

void SessionPageServices::syncAnnotationList() {
    AnnotationList* list = m_session.marks().list();
    if (!list || !m_session.layout())
        return;
    int32_t start = 0;
    int32_t end = 0;
    currentPositions(start, end);
    list->setPage(static_cast<uint32_t>(start), static_cast<uint32_t>(end),
                  m_session.annotations());
}

bool SessionPageServices::showLayoutLocation(const PagePair& location) {
    RefreshBatch batch(&m_session);
    bool changed = false;
    bool switched = false;
    m_session.navigation().ensureBookPage(false, &changed, &switched);
    // Checked only after ensureBookPage, which may have replaced a special page or failed to.
    if (!m_session.layout() || !m_session.showsBookPage())
        return false;
    // Kept from before the move, to tell a real change of place from a location on the screen
    // already shown.
    const uint32_t before = m_session.layout()->currentPosition();
    const bool shown = m_session.layout()->showLocationRecord(location);
    // After a move the drawn screens belong to the old place, so they are dropped before the
    // refresh is asked for. If the position stayed the same or the location was not found, only a
    // switch from another page is announced; with neither, nothing is redrawn or raised.
    if (shown && m_session.layout()->currentPosition() != before) {
        m_session.drawing().dropLaidOut();
        m_session.requestRefresh(switched);
    } else if (switched) {
        m_session.raiseEvent(SessionEvent::PageChanged);
    }
    return shown;
}

void SessionPageServices::textStyleFromSettings(ElementState& style) const {
    // Whatever the caller had in style is overwritten. Without settings the result is the plain
    // block set up here.
    style = ElementState();
    style.displayKind = kDisplayBlock;
    // Paragraphs take their indent and the space after them from the base:
    // an undeclared indent of two font sizes and 24 pixels.
    style.format.firstLineIndent = kLengthUnset | kUnitFontSize | 2;
    style.format.spaceAfter = 24;
    // Stays unset even with settings: their background goes to the text style below, not to the
    // page colour.
    style.pageColour = kColourUnset;
    if (!m_session.settings())
        return;
    // The size step is held in 8 bits, so the setting must stay within -128 to 127.
    style.style.sizeStep = static_cast<int8_t>(m_session.settings()->fontSize());
    style.style.face = m_session.settings()->faceNumber();
    style.style.textColour = m_session.settings()->textColour();
    style.style.backgroundColour = m_session.settings()->backgroundColour();
    style.format.alignment = m_session.settings()->alignment();
}

void SessionPageServices::signalPageObjects() {
    // Every object of the page hears it, pictures and form fields alike: a
    // field's shown event runs its ONLOAD script.
    if (!m_session.layout() || !m_session.showsBookPage())
        return;
    m_session.layout()->visitPageObjects(&signalImageObject);
}

void SessionPageServices::copyPositionToClipboard() {
    WideString text;
    WideString message(u"position/GUID/title\ncopied to clipboard:\n");
    if (m_session.layout() && m_session.showsBookPage()) {
        int32_t start = 0;
        int32_t end = 0;
        currentPositions(start, end);
        text.appendInt(start);
        // Without a book the text is the start position alone.
        if (BookSource* book =
                m_session.contentSource() ? m_session.contentSource()->book() : nullptr) {
            WideString identifier;
            WideString title;
            book->databaseName(&identifier);
            book->title(&title);
            static const char16_t kHex[] = u"0123456789ABCDEF";
            const uint32_t view = m_session.layout()->layoutKey();
            text.append(u"\t", 1);
            text.append(identifier);
            text.append(u":", 1);
            // Writes eight hex digits, highest first and with leading zeros: 0x1A2B gives
            // 00001A2B. The shift must be signed, or the loop's test would never fail.
            for (int shift = 28; shift >= 0; shift -= 4)
                text.append(&kHex[(view >> shift) & 0xF], 1);
            text.append(u"\t", 1);
            text.append(title);
        }
        message.append(text);
    } else {
        message.append(WideString(u"No position information."));
    }
    if (!m_session.readerHost())
        return;
    // The host calls may run code that closes the session; the scope keeps it alive until both are
    // done.
    DispatchScope scope;
    m_session.readerHost()->copyToClipboard(text);
    // Asked for again because the clipboard call may have taken the host away.
    if (m_session.readerHost())
        m_session.readerHost()->showTransientMessage(message, 1000);
}
