// The smaller services a reading session gives its host, its book page,
// the reader client and the scripts: the cover as a page, media objects,
// the positions of the page on screen, and the reading position copied to
// the clipboard.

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

ScriptObject* ReadingSession::mediaObject(const WideString& name) {
    if (!layout() || !m_source)
        return nullptr;
    int32_t start = 0;
    int32_t end = 0;
    currentPositions(start, end);
    const uint32_t middle = (static_cast<uint32_t>(start) + static_cast<uint32_t>(end)) / 2;
    return openMediaObject(m_source.get(), m_host, name, static_cast<int32_t>(middle));
}

// ---- the cover ----

CoverControl* ReadingSession::makeCoverPage(int32_t coverRecord) {
    if (!m_source || !m_window)
        return nullptr;
    RefPtr<BookImage> picture;
    picture.adopt(BookImage::fromRecord(&m_bookLayout.records(), coverRecord + 1));
    if (!picture)
        return nullptr;
    std::unique_ptr<CoverControl> cover(new (std::nothrow) CoverControl(m_window, m_host));
    // The cover takes the picture's reference over.
    if (!cover || cover->setImage(picture.take()))
        return nullptr;
    if (m_settings)
        cover->setBackgroundColour(m_settings->backgroundColour() & 0xFFFFFF);
    return cover.release();
}

// ---- positions and the selection ----

void ReadingSession::currentPositions(int32_t& start, int32_t& end) const {
    start = 0;
    end = 0;
    if (!layout())
        return;
    const uint32_t position = layout()->currentPosition();
    PageRecord* record = layout()->findPageRecord(position, 0);
    if (!record)
        return;
    start = static_cast<int32_t>(record->start);
    PageRecord* next = layout()->findPageRecord(position, 2);
    if (next)
        end = static_cast<int32_t>(next->start);
    else if (record->contentEnd != ~0u)
        end = static_cast<int32_t>(record->contentEnd);
    else
        end = start;
}

int32_t ReadingSession::currentPageEnd() const {
    if (!layout())
        return -1;
    if (coverShown())
        return 0;
    int32_t start = 0;
    int32_t end = 0;
    currentPositions(start, end);
    return end;
}

bool ReadingSession::bookFlag() {
    BookSource* book = m_source ? m_source->book() : nullptr;
    if (!m_source)
        return true;
    return book && book->exthFlag3Clear();
}

// ---- the page on screen ----

void ReadingSession::syncAnnotationList() {
    AnnotationList* list = m_marks.list();
    if (!list || !layout())
        return;
    int32_t start = 0;
    int32_t end = 0;
    currentPositions(start, end);
    list->setPage(static_cast<uint32_t>(start), static_cast<uint32_t>(end), m_annotations.get());
}

bool ReadingSession::showLayoutLocation(const PagePair& location) {
    RefreshBatch batch(this);
    bool changed = false;
    bool switched = false;
    ensureBookPage(false, &changed, &switched);
    if (!layout() || !showsBookPage())
        return false;
    const uint32_t before = layout()->currentPosition();
    const bool shown = layout()->showLocationRecord(location);
    if (shown && layout()->currentPosition() != before) {
        dropLaidOut();
        requestRefresh(switched);
    } else if (switched) {
        raiseEvent(SessionEvent::PageChanged);
    }
    return shown;
}

void ReadingSession::textStyleFromSettings(ElementState& style) const {
    style = ElementState();
    style.displayKind = kDisplayBlock;
    // Paragraphs take their indent and the space after them from the base:
    // an undeclared indent of two font sizes and 24 pixels.
    style.format.firstLineIndent = kLengthUnset | kUnitFontSize | 2;
    style.format.spaceAfter = 24;
    style.pageColour = kColourUnset;
    if (!m_settings)
        return;
    style.style.sizeStep = static_cast<int8_t>(m_settings->fontSize());
    style.style.face = m_settings->faceNumber();
    style.style.textColour = m_settings->textColour();
    style.style.backgroundColour = m_settings->backgroundColour();
    style.format.alignment = m_settings->alignment();
}

void ReadingSession::signalPageObjects() {
    // Every object of the page hears it, pictures and form fields alike: a
    // field's shown event runs its ONLOAD script.
    if (!layout() || !showsBookPage())
        return;
    layout()->visitPageObjects(&signalImageObject);
}

void ReadingSession::copyPositionToClipboard() {
    WideString text;
    WideString message(u"position/GUID/title\ncopied to clipboard:\n");
    if (layout() && showsBookPage()) {
        int32_t start = 0;
        int32_t end = 0;
        currentPositions(start, end);
        text.appendInt(start);
        if (BookSource* book = m_source ? m_source->book() : nullptr) {
            WideString identifier;
            WideString title;
            book->databaseName(&identifier);
            book->title(&title);
            static const char16_t kHex[] = u"0123456789ABCDEF";
            const uint32_t view = layout()->layoutKey();
            text.append(u"\t", 1);
            text.append(identifier);
            text.append(u":", 1);
            for (int shift = 28; shift >= 0; shift -= 4)
                text.append(&kHex[(view >> shift) & 0xF], 1);
            text.append(u"\t", 1);
            text.append(title);
        }
        message.append(text);
    } else {
        message.append(WideString(u"No position information."));
    }
    if (!m_host)
        return;
    DispatchScope scope;
    m_host->copyToClipboard(text);
    if (m_host)
        m_host->showTransientMessage(message, 1000);
}
