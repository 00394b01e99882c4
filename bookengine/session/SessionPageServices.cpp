// The smaller services a reading session gives its host, its book page,
// the reader client and the scripts: the global record set and tables at
// the page on screen, the cover as a page and as a cached image, media
// objects, the position, selection and hotspot queries of the book page,
// and the reading position copied to the clipboard.

#include "bookengine/session/ReadingSession.h"

#include "bookengine/base/CharFolding.h"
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

namespace {

const char16_t kGlobalRecordSet[] = u"__global_recordset";

// The last global value of the script context, as an object; null when
// there is none.
ScriptObject* lastGlobalObject(ScriptContext* context) {
    ScriptValueStore* store = context ? context->values() : nullptr;
    if (!store || context->frames().count() == 0)
        return nullptr;
    const ScriptValueList& frames = context->frames();
    return store->objectOf(frames.at(frames.count() - 1));
}

// A hotspot is shown on the screen when it has an area there.
bool hotspotShown(const RectRegion& spot) {
    return spot.rectCount() > 0;
}

// The languages counted as those of CJK text (low 10 bits of the id).
bool isCjkLanguageId(uint16_t language) {
    const uint16_t primary = language & 0x3FF;
    return primary == 4 || primary == 17 || primary == 18;
}

} // namespace

// ---- record sets ----

bool ReadingSession::openTable(const WideString& name, QueryResult** out) {
    if (out)
        *out = nullptr;
    BookSource* book = m_source ? m_source->book() : nullptr;
    if (!out || !book)
        return false;
    // Without a layout both page positions are 0.
    int32_t start = 0;
    int32_t end = 0;
    currentPositions(start, end);
    WideString parameter(u"table=");
    if (!parameter.append(name))
        return false;
    IndexTable* table = toIndexTable(m_source->openResource(parameter));
    if (!table)
        return false;
    IndexPosition entry;
    QueryResult* result = nullptr;
    if (book->navigationEntryAt(start, table->reader(), &entry)) {
        result = new (std::nothrow) QueryResult(table);
        if (result) {
            const int64_t number = table->reader()->entryNumber(entry);
            if (result->seek(number) < 0) {
                result->release();
                result = nullptr;
            }
        }
    }
    table->release();
    *out = result;
    return result != nullptr;
}

bool ReadingSession::bindGlobalRecordSet(IndexTable* table, int32_t entry) {
    if (!table)
        return false;
    QueryResult* result = new (std::nothrow) QueryResult(table);
    if (!result)
        return false;
    const int64_t found = result->seek(entry);
    const bool bound = found >= 0 && bindGlobalRecordSetAt(result, static_cast<int32_t>(found));
    // The record set holds the result now.
    result->release();
    return bound;
}

bool ReadingSession::bindGlobalRecordSetAt(QueryResult* result, int32_t entry,
                                           ScriptObject** bound) {
    if (bound)
        *bound = nullptr;
    ScriptContext* context = primarySession()->scriptContext();
    ScriptValueStore* store = context ? context->values() : nullptr;
    ScriptObject* global = lastGlobalObject(context);
    if (!result || !store || !global || entry < 0 || entry >= result->entryTotal())
        return false;
    // The window host makes no members when asked to: the name is declared
    // on it first, as a script's variable would be.
    const WideString name(kGlobalRecordSet);
    auto* plain = dynamic_cast<ScriptPlainObject*>(global);
    if (plain && !plain->addMemberName(name))
        return false;
    ScriptValue value;
    bool made =
        result->newRecordSet(CollectionPosition::at(entry), ScriptValueTarget(*store, value)) == 0;
    if (made)
        made = setScriptMember(*global, name, *store, value) == kScriptOk;
    if (made && bound)
        *bound = store->objectOf(value);
    store->release(value);
    return made;
}

void ReadingSession::clearGlobalRecordSet() {
    ScriptContext* context = primarySession()->scriptContext();
    ScriptValueStore* store = context ? context->values() : nullptr;
    ScriptObject* global = lastGlobalObject(context);
    if (!store || !global)
        return;
    ScriptValue empty;
    setScriptMember(*global, WideString(kGlobalRecordSet), *store, empty);
}

// ---- media ----

ScriptObject* ReadingSession::mediaObject(const WideString& name) {
    if (!m_layout || !m_source)
        return nullptr;
    int32_t start = 0;
    int32_t end = 0;
    currentPositions(start, end);
    const uint32_t middle = (static_cast<uint32_t>(start) + static_cast<uint32_t>(end)) / 2;
    return openMediaObject(m_source, m_host, name, static_cast<int32_t>(middle));
}

// ---- the cover ----

CoverControl* ReadingSession::makeCoverPage(int32_t coverRecord) {
    if (!m_source || !m_window)
        return nullptr;
    BookImage* picture = BookImage::fromRecord(&m_records, coverRecord + 1);
    if (!picture)
        return nullptr;
    auto* cover = new (std::nothrow) CoverControl(m_window, m_host);
    if (!cover) {
        picture->release();
        return nullptr;
    }
    if (cover->setImage(picture)) {
        delete cover;
        return nullptr;
    }
    if (m_settings)
        cover->setBackgroundColour(m_settings->backgroundColour() & 0xFFFFFF);
    return cover;
}

// ---- positions and the selection ----

void ReadingSession::currentPositions(int32_t& start, int32_t& end) const {
    start = 0;
    end = 0;
    if (!m_layout)
        return;
    const uint32_t position = m_layout->currentPosition();
    PageRecord* record = m_layout->findPageRecord(position, 0);
    if (!record)
        return;
    start = static_cast<int32_t>(record->start);
    PageRecord* next = m_layout->findPageRecord(position, 2);
    if (next)
        end = static_cast<int32_t>(next->start);
    else if (record->contentEnd != ~0u)
        end = static_cast<int32_t>(record->contentEnd);
    else
        end = start;
}

int32_t ReadingSession::currentPageEnd() const {
    if (!m_layout)
        return -1;
    if (coverShown())
        return 0;
    int32_t start = 0;
    int32_t end = 0;
    currentPositions(start, end);
    return end;
}

bool ReadingSession::selectionInfo(WideString* text, uint16_t* primary, uint16_t* secondary,
                                   Rect* bounds) {
    if (!m_layout || !showsBookPage())
        return false;
    if (bounds) {
        const Rect area = m_layout->selectionBounds();
        const Point corner = m_bookPage.mapToAncestor(Point{area.x, area.y}, m_window, false);
        *bounds = Rect{corner.x, corner.y, area.width, area.height};
    }
    if (!text && !primary && !secondary)
        return true;
    WideString selection;
    uint16_t language = 0;
    const bool answered = m_layout->selectionText(selection, language);
    if (text)
        *text = selection;
    uint16_t pair[2] = {0, 0};
    BookSource* book = m_layout->bookSource();
    if (book) {
        book->languagePair(&pair[0], &pair[1]);
        if (language != book->languageId() || pair[0] == pair[1] || book->exthFlagBit1()) {
            pair[0] = language;
            pair[1] = 0;
        }
    } else {
        pair[0] = language;
    }
    bool dropped[2] = {false, false};
    if (!selection.isEmpty()) {
        const bool cjk = isCjkChar(selection.firstChar());
        for (int i = 0; i < 2; ++i)
            dropped[i] = pair[i] != 0 && isCjkLanguageId(pair[i]) != cjk;
    }
    if (primary)
        *primary = dropped[0] ? (dropped[1] ? 0 : pair[1]) : pair[0];
    if (secondary)
        *secondary = dropped[0] || dropped[1] ? 0 : pair[1];
    return answered;
}

bool ReadingSession::linkAddressAt(WideString& text) {
    if (!m_layout || !showsBookPage())
        return false;
    return m_layout->focusedLinkAddress(text);
}

bool ReadingSession::bookFlag() {
    BookSource* book = m_source ? m_source->book() : nullptr;
    if (!m_source)
        return true;
    return book && book->exthFlag3Clear();
}

// ---- hotspots ----

TypedSegmentedArray<RectRegion>* ReadingSession::hotspots() {
    return m_layout && showsBookPage() ? m_layout->currentHotspots() : nullptr;
}

int32_t ReadingSession::previousHotspot(int32_t n) {
    TypedSegmentedArray<RectRegion>* spots = hotspots();
    if (!spots)
        return -1;
    const int64_t count = spots->count();
    for (int64_t i = std::min<int64_t>(n, count) - 1; i >= 0; --i)
        if (hotspotShown(spots->at(static_cast<uint32_t>(i))))
            return static_cast<int32_t>(i);
    return -1;
}

int32_t ReadingSession::nextHotspot(int32_t n) {
    TypedSegmentedArray<RectRegion>* spots = hotspots();
    if (!spots)
        return -1;
    for (int64_t i = std::max<int64_t>(int64_t{n} + 1, 0); i < spots->count(); ++i)
        if (hotspotShown(spots->at(static_cast<uint32_t>(i))))
            return static_cast<int32_t>(i);
    return -1;
}

int32_t ReadingSession::hotspotIndexOf(ImageObject* element) {
    TypedSegmentedArray<RectRegion>* spots = hotspots();
    if (!spots || !element)
        return -1;
    for (uint32_t i = 0; i < spots->count(); ++i)
        if (spots->at(i).object() == element)
            return static_cast<int32_t>(i);
    return -1;
}

int32_t nearestRegion(const TypedSegmentedArray<RectRegion>& regions, const Point& point,
                      int32_t margin) {
    int32_t best = -1;
    int64_t bestDistance = 0;
    for (uint32_t i = 0; i < regions.count(); ++i) {
        const RectRegion& spot = regions.at(i);
        if (!spot.hitTest(margin, point))
            continue;
        const Rect area = spot.bounds();
        const int64_t dx = int64_t{area.x} + area.width / 2 - point.x;
        const int64_t dy = int64_t{area.y} + area.height / 2 - point.y;
        const int64_t distance = dx * dx + dy * dy;
        if (best < 0 || distance < bestDistance) {
            best = static_cast<int32_t>(i);
            bestDistance = distance;
        }
    }
    return best;
}

int32_t ReadingSession::nearestHotspot(const Point& point, int32_t margin) {
    TypedSegmentedArray<RectRegion>* spots = hotspots();
    return spots ? nearestRegion(*spots, point, margin) : -1;
}

int32_t ReadingSession::selectedHotspot() {
    if (!m_layout || !showsBookPage())
        return -1;
    return m_layout->selectedHotspot();
}

bool ReadingSession::selectHotspot(int32_t n) {
    if (!m_layout || !showsBookPage())
        return false;
    clearBookSelection();
    const bool selected = m_layout->selectHotspot(n);
    if (m_layout->selectedHotspot() < 0)
        m_bookPage.requestFocus();
    return selected;
}

bool ReadingSession::activateHotspot(const RectRegion& entry, const Point& point) {
    if (ImageObject* element = entry.object()) {
        element->activate(this, 0);
        return true;
    }
    LinkTarget* link = entry.link();
    if (!link)
        return false;
    const Point inWindow = m_bookPage.mapToAncestor(point, m_window, false);
    if (link->kind != LinkTarget::kNone) {
        RefPtr<LinkTarget> held(link);
        followLinkTarget(*primarySession(), *held, nullptr, inWindow);
        return true;
    }
    if (link->text.isEmpty() || !m_host)
        return false;
    m_host->showTextPopup(link->text, 0, inWindow);
    return true;
}

bool ReadingSession::activateSelectedHotspot() {
    const int32_t selected = selectedHotspot();
    TypedSegmentedArray<RectRegion>* spots = m_layout ? m_layout->currentHotspots() : nullptr;
    if (selected < 0 || !spots || static_cast<uint32_t>(selected) >= spots->count())
        return false;
    // A copy: carrying the hotspot out may lay the screen out again.
    RectRegion entry(spots->at(static_cast<uint32_t>(selected)));
    return activateHotspot(entry, entry.endPoint());
}

void ReadingSession::clearBookSelection() {
    if (!m_layout || !showsBookPage())
        return;
    m_bookPage.clearSelectionMark();
    m_layout->clearSelection();
}

// ---- the page on screen ----

void ReadingSession::syncAnnotationList() {
    AnnotationList* list = annotationList();
    if (!list || !m_layout)
        return;
    int32_t start = 0;
    int32_t end = 0;
    currentPositions(start, end);
    list->setPage(static_cast<uint32_t>(start), static_cast<uint32_t>(end), m_annotations);
}

bool ReadingSession::showLayoutLocation(const PagePair& location) {
    RefreshBatch batch(this);
    bool changed = false;
    bool switched = false;
    ensureBookPage(false, &changed, &switched);
    if (!m_layout || !showsBookPage())
        return false;
    const uint32_t before = m_layout->currentPosition();
    const bool shown = m_layout->showLocationRecord(location);
    if (shown && m_layout->currentPosition() != before) {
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
    if (!m_layout || !showsBookPage())
        return;
    m_layout->visitPageObjects(&signalImageObject);
}

void ReadingSession::copyPositionToClipboard() {
    WideString text;
    WideString message(u"position/GUID/title\ncopied to clipboard:\n");
    if (m_layout && showsBookPage()) {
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
            const uint32_t view = m_layout->layoutKey();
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
    Guard guard(this);
    m_host->copyToClipboard(text);
    if (guard.alive() && m_host)
        m_host->showTransientMessage(message, 1000);
}
