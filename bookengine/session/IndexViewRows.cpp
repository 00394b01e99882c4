// The index view's layout, rows, commands, pointer, preview and the
// following of a picked entry.

#include "bookengine/session/IndexView.h"

#include "bookengine/base/LinkTarget.h"
#include "bookengine/base/OebUrl.h"
#include "bookengine/content/DictionaryIdLookup.h"
#include "bookengine/content/DictionaryTables.h"
#include "bookengine/content/IndexTable.h"
#include "bookengine/content/QueryResult.h"
#include "bookengine/layout/KeyCode.h"
#include "bookengine/layout/ReaderCommand.h"
#include "bookengine/layout/Window.h"
#include "bookengine/reader/GenericPlatform.h"
#include "bookengine/script/ScriptCallRecord.h"
#include "bookengine/script/Wildcard.h"
#include "bookengine/session/HistoryList.h"
#include "bookengine/session/ListControl.h"
#include "bookengine/session/ReaderHost.h"
#include "bookengine/session/ReaderSettings.h"
#include "bookengine/session/ReadingSession.h"
#include "bookengine/session/SessionCommandPages.h"
#include "bookengine/session/WindowScriptHost.h"
#include "bookengine/vela/IndexTagReader.h"
#include "bookengine/vela/VelaBook.h"

#include <algorithm>

namespace {

constexpr IndexPosition kFirstEntry{1, 0};
constexpr uint32_t kTransparentFill = 0xFF000000;
// Entry tags the rows read.
constexpr uint32_t kTargetTag = 1;
constexpr uint32_t kIndentTag = 3;
constexpr uint32_t kRowFlagsTag = 4;
constexpr uint32_t kLinkTag = 41;
// Row flags (tag 4).
constexpr uint32_t kRowUnderlined = 0x8;
constexpr uint32_t kRowPlain = 0x10;

// Tests the record half alone; the other half of a position is not looked at.
bool validPosition(const IndexPosition& p) {
    return p.record >= 0;
}

bool hostText(ReaderHost* host, int32_t id, WideString& out) {
    // Emptied before the lookup, so callers that ignore the result do not go on with an older text
    // when there is no host or platform.
    out.setEmpty();
    return host && host->platform() && host->platform()->textById(out, id);
}

Rect intersect(const Rect& a, const Rect& b) {
    const int32_t x0 = std::max(a.x, b.x);
    const int32_t y0 = std::max(a.y, b.y);
    const int32_t x1 = std::min(a.x + a.width, b.x + b.width);
    const int32_t y1 = std::min(a.y + a.height, b.y + b.height);
    // Rectangles that merely touch do not meet: {0, 0, 10, 10} and {10, 0, 5, 10} give x0 = x1 =
    // 10. Both sizes become 0 here, which is why overlaps needs to test the width alone.
    if (x1 <= x0 || y1 <= y0)
        return Rect{x0, y0, 0, 0};
    return Rect{x0, y0, x1 - x0, y1 - y0};
}

bool overlaps(const Rect& a, const Rect& b) {
    return intersect(a, b).width > 0;
}

// The record set as the object a script runs with: "this" is the record
// set and its members are names of the script.
class RecordSetElement : public WidgetElement {
public:
    explicit RecordSetElement(ScriptObject* recordSet) : m_recordSet(recordSet) {}
    int32_t elementKind() override { return kScriptElement; }
    ScriptObject* elementObject() override { return m_recordSet; }

private:
    // Not owned: the object has to outlive the element, which activateRecordSetRow keeps on the
    // stack for the length of one script run.
    ScriptObject* m_recordSet;
};

} // namespace

// ---- parts ----

void IndexView::createParts() {
    if (m_session)
        m_panels.createLists(m_session, this);
    ReaderSettings* settings = m_host ? m_host->settings() : nullptr;
    // Stricter than previewPossible: an option bit of any kind, not just kNoPreview, keeps the
    // preview session from being made here. Since previewPossible asks for that session, changing
    // the options afterwards does not by itself bring a preview.
    if (!settings || !settings->indexPreview() || !m_session || m_options != 0 ||
        !m_recordSetName.isEmpty())
        return;
    m_panels.createPreview(m_session, m_host);
}

bool IndexView::previewPossible() const {
    ReaderSettings* settings = m_host ? m_host->settings() : nullptr;
    return settings && settings->indexPreview() && !(m_options & kNoPreview) &&
           m_recordSetName.isEmpty() && m_panels.previewSession();
}

int32_t IndexView::settingsMargin() const {
    ReaderSettings* settings = m_host ? m_host->settings() : nullptr;
    return settings ? std::max(0, settings->horizontalMargin()) : 0;
}

uint8_t IndexView::settingsFontSize() const {
    ReaderSettings* settings = m_host ? m_host->settings() : nullptr;
    if (!settings)
        return 16;
    // A font size of 0 in the settings stands for none chosen, and the stored size is used in its
    // place.
    return settings->fontSize() ? settings->fontSize() : settings->storedFontSize();
}

// ---- layout ----

void IndexView::chooseFontFace() {
    // 255 marks a face not yet chosen. The first layout settles it and later ones keep it, so a
    // new face in the settings has no effect here while the member holds another value.
    if (m_fontFace != 255)
        return;
    ReaderSettings* settings = m_host ? m_host->settings() : nullptr;
    m_fontFace = settings ? settings->faceNumber() : 1;
    IndexTable* table =
        m_sources.currentTable() ? m_sources.currentTable() : m_sources.lookupTable();
    VelaBook* book = table ? table->book() : nullptr;
    if (m_host) {
        uint32_t length = 0;
        const uint8_t* data = book ? book->exthDataBlock(&length) : nullptr;
        // The host has the last word: it gets the face from the settings, or 1 without settings,
        // together with the book's data block. A book without such a block is passed as null with
        // length 0.
        m_fontFace = static_cast<uint8_t>(m_host->chooseFace(m_fontFace, data, data ? length : 0));
    }
}

void IndexView::applyRowFont(uint8_t styleBits, bool underline, uint32_t colour) {
    if (!m_window)
        return;
    FontSpec spec;
    spec.size = static_cast<int8_t>(settingsFontSize());
    spec.face = m_fontFace == 255 ? 1 : m_fontFace;
    // Just the bold and italic bits of the caller's style pass through; underlining is decided
    // separately, so a stray style bit cannot switch it on.
    spec.style = static_cast<uint8_t>((styleBits & (kFontStyleBold | kFontStyleItalic)) |
                                      (underline ? kFontStyleUnderline : 0));
    m_window->setFontSpec(spec);
    m_window->setTextColor(colour);
}

void IndexView::entryKey(IndexTable* table, IndexPosition position, WideString& out) {
    out.setEmpty();
    if (table && validPosition(position))
        table->reader()->readEntryKey(out, position);
}

// Rebuilds the header rows for one source, in three ways. A query view takes the source's piece of
// the template and gives inserted keys rows of their own, a pair view fills the picked key into
// one line of its second source, and a plain table shows its template unchanged. layout calls this
// before it measures the header, because the list starts below it.
void IndexView::headerRows(int32_t source) {
    m_panels.clearHeader();
    auto add = [&](const WideString& text, uint32_t flag) { m_panels.addHeaderRow(text, flag); };
    if (m_sources.query() && !m_headerTemplate.isEmpty()) {
        // The template's pieces are cut at "%%%"; piece n heads source n.
        const WideString& t = m_headerTemplate;
        const WideString marker(u"%%%");
        uint32_t start = 0;
        int32_t piece = 0;
        WideString chosen;
        bool found = false;
        for (;;) {
            uint32_t end = t.find(marker, start);
            // A search without a hit is taken to give a value beyond the length, and is cut back
            // to the end of the text so that the last piece runs to the end. For "A%%%B %1" and
            // source 1, piece 0 ends at 1, the next start is 4, and the piece is "B %1".
            if (end > t.length())
                end = t.length();
            if (piece == source) {
                t.substring(chosen, start, end - start);
                found = true;
                break;
            }
            if (end >= t.length())
                break;
            start = end + 3;
            ++piece;
        }
        // A template with fewer pieces than there are sources leaves the later sources without a
        // header.
        if (!found)
            return;
        WideString text;
        const uint32_t n = chosen.length();
        const char16_t* p = chosen.data();
        for (uint32_t i = 0; i < n;) {
            int32_t clause = -1;
            uint32_t skip = 0;
            // "%1" to "%9" name a clause by its number, and just those picked before this source
            // count. At source 2, "%2" is clause 1 and is replaced, while "%3" is clause 2, fails
            // the test against the source, and stays in the text as typed.
            if (p[i] == u'%' && i + 1 < n && p[i + 1] >= u'1' && p[i + 1] <= u'9' &&
                p[i + 1] - u'1' < source) {
                clause = p[i + 1] - u'1';
                skip = 2;
            } else if (p[i] == u'%' && source >= 1 && i + 4 <= n && p[i + 1] == u'k' &&
                       p[i + 2] == u'e' && p[i + 3] == u'y') {
                clause = source - 1;
                skip = 4;
            }
            if (clause < 0) {
                text.append(p + i, 1);
                ++i;
                continue;
            }
            // The text gathered so far becomes a row before the key does, which keeps the order of
            // the template. "B %1" yields the plain row "B " and then the key as a bold row; a
            // placeholder at the very start yields no empty row, since addHeaderRow drops empty
            // texts.
            add(text, 0);
            text.setEmpty();
            WideString key;
            // A clause without a stored state leaves the key empty, and so adds no row instead of
            // reading past the states.
            if (static_cast<uint32_t>(clause) < m_sources.queryStateCount()) {
                RefPtr<IndexTable> table =
                    adoptRef(m_sources.query()->clauseTable(static_cast<uint32_t>(clause)));
                entryKey(table.get(),
                         m_sources.queryState(static_cast<size_t>(clause)).drillPosition, key);
            }
            add(key, 1);
            i += skip;
        }
        add(text, 0);
        return;
    }
    if (m_sources.pairTable() && !m_sources.query()) {
        // The first source of a pair view has no header; the template belongs to the list of
        // referred entries and needs the main entry that was picked.
        if (source != 2)
            return;
        if (!validPosition(m_sources.pairEntry()))
            return;
        WideString key;
        entryKey(m_sources.mainTable(), m_sources.pairEntry(), key);
        WideString text;
        const WideString& t = m_pairHeaderTemplate;
        for (uint32_t i = 0; i < t.length();) {
            if (i + 4 <= t.length() && t.data()[i] == u'%' && t.data()[i + 1] == u'k' &&
                t.data()[i + 2] == u'e' && t.data()[i + 3] == u'y') {
                // Unlike in a query header, the key is set into the running text, so the whole
                // template stays one row that is not bold.
                text.append(key);
                i += 4;
            } else {
                text.append(t.data() + i, 1);
                ++i;
            }
        }
        add(text, 0);
        return;
    }
    add(m_headerTemplate, 0);
}

// Works from top to bottom: face, header, row height, typed line, list, and then the parts at the
// bottom. Each later place is computed from the earlier ones, so the order matters. The rows
// themselves are not drawn here; callers that change the layout of a visible view have to repaint
// afterwards.
void IndexView::layout(int32_t source) {
    Window* window = m_window ? m_window->beginPaint(0) : nullptr;
    chooseFontFace();
    const int32_t margin = settingsMargin();
    headerRows(source);
    const int32_t headerHeight = m_panels.layOutHeader(
        Rect{m_viewRect.x + margin, m_viewRect.y, m_viewRect.width - 2 * margin,
             m_viewRect.height - m_viewRect.height / 3},
        settingsFontSize(), m_fontFace);
    // Set before the ascent and descent are read, so the row height is that of the font the rows
    // are drawn in and not the one the header left behind.
    applyRowFont(0, false, 0);
    const int32_t ascent = m_window ? m_window->ascent() : 0;
    const int32_t descent = m_window ? m_window->descent() : 0;
    // At least one pixel: paging and the preview divide by it.
    m_rowHeight = std::max(1, ascent + descent);
    int32_t rowMargin = margin;
    // A grouped query result without a margin is moved in by one row height; a margin from the
    // settings is kept as it is.
    if (rowMargin == 0 && m_sources.query() && m_sources.query()->grouped())
        rowMargin = m_rowHeight;
    if (m_window)
        m_window->setPlainFont(m_fontFace, settingsFontSize());
    m_promptPoint = Point{m_viewRect.x + rowMargin, m_viewRect.y + headerHeight + 5};
    const bool typedLine = usesTypedLine(source);
    m_promptText.setEmpty();
    m_promptSize = Size{};
    // The prompt stands where the header would be, so a header row of any kind suppresses it.
    if (m_panels.headerRowCount() == 0 && typedLine) {
        hostText(m_host, 5061, m_promptText);
        if (m_window && !m_promptText.isEmpty())
            m_window->measureText(m_promptText.data(), m_promptText.length(), m_promptSize);
    }
    // The typed line takes one row plus 2 pixels. With ascent 15 and descent 5 that is 22, and the
    // list starts 23 pixels below the header because of the extra 1 in its top.
    const int32_t typedHeight = typedLine ? ascent + descent + 2 : 0;
    if (!typedLine)
        requestFocus();
    m_listRect = Rect{m_viewRect.x + rowMargin, m_viewRect.y + headerHeight + typedHeight + 1,
                      m_viewRect.width - rowMargin, 0};
    // The preview and the note store their rectangles first; placeListBottom then reads them to
    // give the list its height, which was left at 0 above.
    layoutPreview();
    m_panels.layOutNote(m_viewRect, previewPossible());
    placeListBottom();
    m_typedLinePresent = typedHeight > 0;
    m_laidOutOnce = true;
    if (window)
        m_window->endPaint();
}

void IndexView::placeListBottom() {
    const int32_t bottom = m_panels.listBottom(m_viewRect);
    m_listRect.height = std::max(0, bottom - m_listRect.y);
}

void IndexView::layoutPreview() {
    m_panels.layOutPreview(m_viewRect, previewPossible());
}

// The rectangle is kept for a hidden view too, and setShown lays out from it later. The returned
// rest has height 0: the view uses up the whole area it was offered.
Rect IndexView::layOut(const Rect& available) {
    m_viewRect = available;
    if (m_shown)
        layout(m_sources.currentSource());
    setLaidOut(true);
    return Rect{available.x, available.y + available.height, available.width, 0};
}

void IndexView::refreshLayout() {
    layout(m_sources.currentSource());
    if (ReadingSession* preview = m_panels.previewSession())
        preview->refreshView();
}

// ---- showing ----

bool IndexView::setShown(bool shown) {
    // Showing a view that is already shown is normally no work, but a restored state still has to
    // be laid out, so the pending flag lets that one call through.
    if (shown == m_shown && !(shown && m_restoredPending))
        return true;
    m_restoredPending = false;
    if (!shown) {
        m_shown = false;
        // Dropping the rows makes the pointer and row methods find nothing to act on until the
        // view has been drawn again.
        m_rows.clear();
        m_typedLinePresent = false;
        return true;
    }
    m_shown = true;
    if (m_sources.query() && m_matchesOnly)
        m_sources.query()->setIndexOnly(false);
    layout(m_sources.currentSource());
    // A selected row, such as one brought back by a restore, means the place in the list is
    // already known; searching again would throw it away. Otherwise a text that is already there
    // is searched at once.
    if (m_sources.current() && m_sources.current()->selectedRow < 0) {
        EncodedString typed;
        searchText(typed);
        if (!typed.isEmpty())
            handleKeyEvent(KeyCode::kSearchAgain, 0, KeyEvent::kNoCommand);
    }
    updatePreviewState(-1, 0,
                       m_sources.current() ? m_sources.current()->topPosition : kNoIndexPosition);
    return true;
}

bool IndexView::hitTest(const Point& point) {
    return m_viewRect.containsPoint(point);
}

// ---- drawing ----

void IndexView::drawRows() {
    if ((!m_sources.currentTable() && !m_sources.query()) || !m_sources.current())
        return;
    Window* window = m_window ? m_window->beginPaint(0) : nullptr;
    if (!window)
        return;
    QueryResult* query = m_sources.queryForSource(m_sources.currentSource());
    EncodedString typed;
    searchText(typed);
    WideString typedText;
    {
        EncodedString copy(typed);
        typedText.assign(copy);
    }
    // A text that starts with a wildcard character counts as nothing typed yet, since it gives no
    // beginning by which the list could be placed.
    const bool hidden = hidesEntriesUntilTyped(m_sources.currentSource()) &&
                        (typedText.isEmpty() || isWildcardChar(typedText.firstChar()));
    if (query && !hidden) {
        const IndexPosition from = validPosition(m_sources.current()->topPosition)
                                       ? m_sources.current()->topPosition
                                       : kFirstEntry;
        // The top of a query list is passed through the query, because a stored position need not
        // be one of its matches. A position past the end is left alone, so an empty page does not
        // jump back to entries.
        if (m_sources.current()->topPosition != kIndexPastEnd)
            m_sources.current()->topPosition = query->seekPosition(from);
    }
    const bool underlineRows = !(m_options & kNotUnderlined);
    applyRowFont(0, underlineRows, kLinkColour);
    // Measured again for the font in use now, and at least 1, because the number of slots is
    // divided by it and the drawing loop advances by it.
    m_rowHeight = std::max(1, window->ascent() + window->descent());
    m_rows.clear();
    window->setClipBounds(m_listRect);

    IndexTable* table = query ? query->table() : m_sources.currentTable();
    IndexReader* reader = table ? table->reader() : nullptr;
    const bool pairRefs = !query && m_sources.pairTable() && m_sources.currentSource() == 2;
    std::vector<uint32_t> references;
    size_t referenceAt = 0;
    const int32_t slots = m_listRect.height / m_rowHeight;
    if (pairRefs && m_sources.pairTagReader() && validPosition(m_sources.pairEntry()) &&
        slots > 0) {
        // In the second list of a pair view the top position is turned into an entry number, which
        // tells the tag reader where among the references to begin. A number below 0 is passed on
        // as 0.
        const int32_t first =
            m_sources.pairTable()->reader()->entryNumber(m_sources.pairState().topPosition);
        references.resize(static_cast<size_t>(slots));
        m_sources.pairTagReader()->setEntry(m_sources.pairEntry());
        const uint32_t got = m_sources.pairTagReader()->readTagValuesFrom(
            m_sources.pairTag(), first < 0 ? 0 : static_cast<uint32_t>(first), 0,
            static_cast<uint32_t>(slots), references.data());
        // Fewer references than slots may come back; cutting the vector to that count makes its
        // size the end of the list.
        references.resize(got);
    }
    IndexPosition position = m_sources.current()->topPosition;
    bool atEnd = !reader || !validPosition(position);
    if (pairRefs) {
        atEnd = references.empty();
        if (!atEnd)
            position =
                m_sources.pairTable()->reader()->positionOf(static_cast<int32_t>(references[0]));
    }
    RefPtr<IndexTable> naming = adoptRef(table ? findNamingTable(table) : nullptr);
    std::unique_ptr<DictionaryIdLookup> lookup;
    if (table)
        lookup = std::make_unique<DictionaryIdLookup>(table, naming.get());
    std::unique_ptr<IndexTagReader> tags;
    if (reader) {
        tags = std::make_unique<IndexTagReader>(*reader);
        // A nonzero result means that the tag table could not be read. The rows are then still
        // drawn, without indents and with flags of 0, which means as links.
        if (tags->readTagTable())
            tags.reset();
    }
    Size xSize;
    window->measureText(u"X", 1, xSize);
    const int32_t bottom = m_listRect.y + m_listRect.height;
    int32_t y = m_listRect.y;
    int32_t fit = 0;
    uint32_t drawnRows = 0;
    // Only rows that fit in full are drawn. A list 105 high with rows of 20 gets five rows, at 0,
    // 20, 40, 60 and 80, and the strip of 5 pixels left over is filled after the loop.
    for (; y + m_rowHeight <= bottom; y += m_rowHeight) {
        // Counts slots, not entries: it goes on after the entries have run out, and the comparison
        // with drawnRows below depends on that.
        ++fit;
        WideString text;
        int32_t indent = 0;
        uint32_t rowFlags = 0;
        if (!hidden && !atEnd) {
            lookup->readEntryById(text, position, WideString());
            if (tags && !tags->setEntry(position)) {
                uint32_t value = 0;
                if (firstTagValue(*tags, kIndentTag, &value) && value != 0)
                    indent = 3 * xSize.width;
                tags->setEntry(position);
                if (firstTagValue(*tags, kRowFlagsTag, &value))
                    rowFlags = value;
            }
        }
        const Rect area =
            intersect(Rect{m_listRect.x, y, m_listRect.width, m_rowHeight}, m_listRect);
        fillArea(window, area, m_backgroundColour);
        if (hidden || atEnd)
            continue;
        // Flags of 0 give an underlined link, 0x10 gives plain black text, and 0x18 gives black
        // text with an underline. The view's kNotUnderlined option overrides all three.
        const bool underline =
            underlineRows && ((rowFlags & kRowUnderlined) || !(rowFlags & kRowPlain));
        applyRowFont(static_cast<uint8_t>(rowFlags & 0x3), underline,
                     (rowFlags & kRowPlain) ? 0 : kLinkColour);
        window->setFillColor(kTransparentFill);
        const Point at{m_listRect.x + indent, y};
        if (!text.isEmpty())
            window->drawText(text.data(), text.length(), at, 0);
        Size size;
        // An entry without text still gets a record, with width 0 and a full row height. Row
        // numbers thus stay in step with the slots on the screen.
        if (text.isEmpty() || !window->measureText(text.data(), text.length(), size))
            size = Size{0, m_rowHeight};
        RowRecord* row = m_rows.appendSlot();
        if (row) {
            row->rect = Rect{at.x, at.y, size.width, std::max(size.height, m_rowHeight)};
            row->position = position;
            row->drawn = 1;
            // Plain rows are listed but cannot be picked; activateRow and pointerDown both check
            // this.
            row->activatable = (rowFlags & kRowPlain) ? 0 : 1;
        }
        ++drawnRows;
        // The next entry.
        if (query) {
            const IndexPosition next = query->nextPosition(position);
            atEnd = !validPosition(next);
            position = next;
        } else if (pairRefs) {
            ++referenceAt;
            // The references were read in advance for the visible slots, so stepping is an index
            // into the vector and the end is its size.
            atEnd = referenceAt >= references.size();
            if (!atEnd)
                position = m_sources.pairTable()->reader()->positionOf(
                    static_cast<int32_t>(references[referenceAt]));
        } else {
            // A nonzero result from the reader means there is no entry to step to.
            atEnd = reader->moveBy(1, position) != 0;
        }
    }
    lookup.reset();
    naming.release();
    fillArea(window, intersect(Rect{m_listRect.x, y, m_listRect.width, bottom - y}, m_listRect),
             m_backgroundColour);
    // Ten slots with seven entries set this, and moveForward then refuses to scroll. Ten slots
    // filled by exactly ten entries do not set it; in a plain table the failing step from the last
    // row stops the scrolling in that case.
    m_listEndsEarly = static_cast<int32_t>(drawnRows) < fit;
    m_entriesBelow = !hidden && !atEnd;
    m_entriesAbove = false;
    if (!hidden && validPosition(m_sources.current()->topPosition)) {
        if (query) {
            const IndexPosition before = query->previousPosition(m_sources.current()->topPosition);
            m_entriesAbove = validPosition(before);
        } else if (pairRefs) {
            // Here the top position is compared with the first entry directly, since stepping back
            // through the pair table itself would pass entries that the main entry does not refer
            // to.
            m_entriesAbove = m_sources.pairState().topPosition != kFirstEntry;
        } else if (reader) {
            // Steps back on a copy, so asking what lies above leaves the top position where it
            // was.
            IndexPosition before = m_sources.current()->topPosition;
            m_entriesAbove = reader->moveBy(-1, before) == 0;
        }
    }
    window->setClipBounds(kUnboundedRect);
    if (m_noMatch) {
        WideString first;
        WideString second;
        hostText(m_host, 5105, first);
        hostText(m_host, 5005, second);
        // The first line is drawn in the plain black font, the second in the row font and link
        // colour. Both are centred: a text 100 wide in a view 400 wide at x 0 starts at 150, and a
        // text that is too wide starts no further left than 0.
        window->setPlainFont(m_fontFace == 255 ? 1 : m_fontFace, settingsFontSize());
        window->setTextColor(0);
        window->setFillColor(kTransparentFill);
        const int32_t lineY = m_viewRect.y + m_viewRect.height / 3;
        Size size;
        if (!first.isEmpty() && window->measureText(first.data(), first.length(), size))
            window->drawText(
                first.data(), first.length(),
                Point{std::max(0, m_viewRect.x + (m_viewRect.width - size.width) / 2), lineY}, 0);
        applyRowFont(0, underlineRows, kLinkColour);
        Size second_size;
        if (!second.isEmpty() && window->measureText(second.data(), second.length(), second_size))
            window->drawText(
                second.data(), second.length(),
                Point{std::max(0, m_viewRect.x + (m_viewRect.width - second_size.width) / 2),
                      lineY + m_rowHeight},
                0);
    }
    m_window->endPaint();
}

void IndexView::paint(const Rect* area) {
    if (!m_shown || !m_window)
        return;
    // An area outside the list redraws the preview if it touches it, and nothing else. A null area
    // stands for the whole view and goes on to the full drawing below.
    if (area && !overlaps(*area, m_listRect)) {
        if (overlaps(*area, m_panels.previewRect()))
            updatePreview();
        return;
    }
    Window* window = m_window->beginPaint(0);
    if (!window)
        return;
    // The frame between the view and the list.
    fillArea(window,
             Rect{m_viewRect.x, m_viewRect.y, m_viewRect.width, m_listRect.y - m_viewRect.y},
             m_backgroundColour);
    fillArea(window,
             Rect{m_viewRect.x, m_listRect.y, m_listRect.x - m_viewRect.x, m_listRect.height},
             m_backgroundColour);
    window->setBackdropColor(m_backgroundColour);
    if (m_noMatch) {
        // The message takes the place of the typed line, and clearing the flag also ends
        // typingMode.
        m_typedLinePresent = false;
    } else if (!m_panels.paintHeader() && m_panels.headerRowCount() == 0 &&
               !m_promptText.isEmpty()) {
        window->setPlainFont(m_fontFace == 255 ? 1 : m_fontFace, settingsFontSize());
        window->setTextColor(0);
        window->setFillColor(kTransparentFill);
        window->drawText(m_promptText.data(), m_promptText.length(), m_promptPoint, 0);
    }
    drawRows();
    if (!m_noMatch && m_sources.current()) {
        const int32_t selected = m_sources.current()->selectedRow;
        // The new drawing may hold fewer rows than before, leaving the selection beyond the last
        // one. It is then dropped and the view refreshed, which also lets updatePreviewState close
        // a preview that no longer has a row.
        if (selected >= 0 && static_cast<uint32_t>(selected) >= m_rows.count() &&
            m_panels.previewShown()) {
            m_sources.current()->selectedRow = -1;
            refresh(0, -1, true, m_sources.current()->topPosition);
        } else {
            // The rows were just drawn without a mark, so one inversion here marks the selected
            // row.
            if (selected >= 0)
                blankRow(static_cast<uint32_t>(selected));
            updatePreview();
            m_panels.paintNote();
        }
    }
    m_window->endPaint();
}

// Callers have to keep count of the mark: a call after a fresh drawRows sets it, and a second one
// without a redraw in between removes it. Row numbers past the drawn rows are ignored, so a stale
// selection is harmless here.
void IndexView::blankRow(uint32_t row) {
    if (row >= m_rows.count() || !m_window)
        return;
    Window* window = m_window->beginPaint(0);
    if (!window)
        return;
    // The mark is its own undoing: marking the row again clears it, as a
    // row that loses the selection is marked once more.
    const Rect area = intersect(m_rows.at(row).rect, m_listRect);
    if (area.width > 0)
        window->invertRect(area);
    m_window->endPaint();
}

void IndexView::refresh(uint32_t code, int32_t command, bool redraw, IndexPosition position) {
    // Comes before the drawing, because showing or hiding the bottom part changes the list's
    // height and may scroll it.
    const bool changed = updatePreviewState(command, code, position);
    Window* window = m_window ? m_window->beginPaint(0) : nullptr;
    // Without a redraw the old pixels stay, and with them any old mark. A caller that passes false
    // has to unmark the former row itself, as rowMove does.
    if (changed || redraw)
        drawRows();
    if (m_sources.current() && m_sources.current()->selectedRow >= 0)
        blankRow(static_cast<uint32_t>(m_sources.current()->selectedRow));
    updatePreview();
    m_panels.paintNote();
    if (window)
        m_window->endPaint();
}

bool IndexView::keyMatchesTyped(IndexPosition position) {
    IndexTable* table = m_sources.query() ? m_sources.query()->table() : m_sources.currentTable();
    if (!table || !validPosition(position))
        return false;
    WideString key;
    entryKey(table, position, key);
    EncodedString typed;
    searchText(typed);
    WideString text;
    text.assign(typed);
    return key == text;
}

// Decides whether the preview, the note or neither fills the bottom part, and adjusts the
// rectangles to suit. It draws nothing: the result tells the caller that the list has changed size
// and its rows need drawing again.
bool IndexView::updatePreviewState(int32_t command, uint32_t code, IndexPosition position) {
    const bool wasPreview = m_panels.previewShown();
    const bool wasNote = m_panels.noteShown();
    if (command == ReaderCommand::kBack) {
        m_panels.setPreviewShown(false);
        m_panels.setNoteShown(false);
        layout(m_sources.currentSource());
        return wasPreview || wasNote;
    }
    auto showNote = [&](int32_t textId) {
        WideString note;
        hostText(m_host, textId, note);
        m_panels.setNoteText(note);
    };
    if (previewPossible()) {
        const int32_t selected = m_sources.current() ? m_sources.current()->selectedRow : -1;
        EncodedString typed;
        searchText(typed);
        WideString text;
        text.assign(typed);
        bool wildcard = false;
        for (uint32_t i = 0; i < text.length(); ++i)
            wildcard = wildcard || isWildcardChar(text.data()[i]);
        // Without a selected row there is no target to preview, so the preview closes and the note
        // is considered in its place.
        if (selected < 0 || m_noMatch) {
            m_panels.setPreviewShown(false);
            if (command == ReaderCommand::kNextScreen ||
                command == ReaderCommand::kPreviousScreen) {
                m_panels.setNoteShown(false);
            } else if ((m_options & 0xF) == kWildcardQuery) {
                m_panels.setNoteShown(wildcard);
                if (wildcard)
                    showNote(5346);
            } else if (m_options & (kFuzzyLookup | kFuzzySecondVariant | kInflectionLookup)) {
                // The note is left out when nothing is typed or when the entry at the position has
                // exactly the typed key: there is then nothing to hint at.
                if (text.isEmpty() || !m_typedLinePresent || keyMatchesTyped(position)) {
                    m_panels.setNoteShown(false);
                } else {
                    m_panels.setNoteShown(true);
                    showNote(wildcard ? 5346 : 5347);
                }
            }
        } else if (!m_panels.previewShown()) {
            if (m_sources.atLastSource()) {
                m_panels.setPreviewShown(true);
                // The list has to shrink before scrollForPreview runs, since that method compares
                // the selected row with the number of rows that still fit.
                layoutPreview();
                placeListBottom();
                if (code != KeyCode::kPageForward && code != KeyCode::kLineForward)
                    scrollForPreview();
            }
            m_panels.setNoteShown(false);
        } else {
            if (!m_sources.atLastSource())
                m_panels.setPreviewShown(false);
            else if (text.isEmpty() && m_typedLinePresent &&
                     !(code >= KeyCode::kRowForward && code <= KeyCode::kRowBackStep))
                m_panels.setPreviewShown(false);
        }
    }
    if (m_panels.previewShown() != wasPreview)
        layoutPreview();
    if (m_panels.noteShown() != wasNote)
        m_panels.layOutNote(m_viewRect, previewPossible());
    // Repeated after the last change of either part, so the list reaches exactly down to what is
    // now shown below it.
    placeListBottom();
    return m_panels.previewShown() != wasPreview || m_panels.noteShown() != wasNote;
}

void IndexView::updatePreview() {
    // The last source is required because activateRow would otherwise drill down, and showing a
    // preview would change the list itself.
    if (!previewPossible() || !m_panels.previewShown() || !m_sources.atLastSource() || !m_window)
        return;
    const int32_t selected = m_sources.current() ? m_sources.current()->selectedRow : -1;
    // The preview goes through the same steps as a real pick, but on the preview session. The
    // reader's own session stays where it is, and activateRow notes no visit because this is not
    // the host's session.
    if (selected >= 0)
        activateRow(static_cast<uint32_t>(selected), m_panels.previewSession());
    Window* window = m_window->beginPaint(0);
    if (!window)
        return;
    m_panels.paintPreview(window);
    m_window->endPaint();
}

void IndexView::scrollForPreview() {
    if (m_rowHeight <= 0 || !m_sources.current())
        return;
    // The list rectangle already has its reduced height here, so this is the number of rows left
    // above the preview.
    const int32_t keep = (m_listRect.height) / m_rowHeight;
    const int32_t rows = static_cast<int32_t>(m_rows.count());
    const int32_t selected = m_sources.current()->selectedRow;
    // A row that still fits above the preview stays visible, and the list is not moved.
    if (selected < keep || rows == 0)
        return;
    const int32_t wanted = rows - keep;
    int32_t steps = 0;
    QueryResult* query = m_sources.queryForSource(m_sources.currentSource());
    IndexPosition top = m_sources.current()->topPosition;
    for (; steps < wanted; ++steps) {
        IndexPosition next = top;
        if (query) {
            next = query->nextPosition(top);
            if (!validPosition(next))
                break;
        } else if (m_sources.atLastSource() && m_sources.currentTable() &&
                   !(m_sources.pairTable() && m_sources.currentSource() == 2)) {
            if (m_sources.currentTable()->reader()->moveBy(1, next) != 0)
                break;
        } else {
            break;
        }
        top = next;
    }
    m_sources.current()->topPosition = top;
    m_sources.current()->selectedRow = std::max(0, rows - 1 - steps);
}

// ---- commands and row moves ----

bool IndexView::moveForward(uint32_t referenceRow, int32_t* steps) {
    // A list that ends above its bottom already shows its last entry, so there is nothing further
    // to bring up.
    if ((!m_sources.currentTable() && !m_sources.query()) || m_listEndsEarly ||
        m_rows.count() <= referenceRow)
        return false;
    const IndexPosition from = m_rows.at(referenceRow).position;
    IndexPosition next = from;
    QueryResult* query = m_sources.queryForSource(m_sources.currentSource());
    if (query) {
        next = query->nextPosition(query->seekPosition(from));
        if (!validPosition(next))
            return false;
    } else if (m_sources.pairTable() && m_sources.currentSource() == 2) {
        next = from;
        // This step is just a test that the pair table goes on; its result is replaced below,
        // because the neighbouring entry of the table need not be the next reference.
        if (m_sources.pairTable()->reader()->moveBy(1, next) != 0)
            return false;
        // The next reference: the row after the reference row, when drawn.
        if (referenceRow + 1 < m_rows.count())
            next = m_rows.at(referenceRow + 1).position;
        else
            return false;
    } else {
        if (m_sources.currentTable()->reader()->moveBy(1, next) != 0)
            return false;
    }
    if (next == m_sources.current()->topPosition)
        return false;
    m_sources.current()->topPosition = next;
    if (steps)
        *steps = static_cast<int32_t>(referenceRow) + 1;
    return true;
}

bool IndexView::moveBack(int32_t count) {
    if ((!m_sources.currentTable() && !m_sources.query()) || !m_sources.current() || count <= 0)
        return false;
    const IndexPosition before = m_sources.current()->topPosition;
    // Starts from the first row actually drawn where there is one, and otherwise from the stored
    // top.
    IndexPosition top = m_rows.count() ? m_rows.at(0).position : before;
    QueryResult* query = m_sources.queryForSource(m_sources.currentSource());
    if (query) {
        for (int32_t i = 0; i < count; ++i) {
            const IndexPosition previous = query->previousPosition(top);
            if (!validPosition(previous)) {
                // With fewer matches above than asked for, the list stops at the first match
                // instead of failing.
                top = query->firstMatch();
                break;
            }
            top = previous;
        }
    } else if (m_sources.pairTable() && m_sources.currentSource() == 2 &&
               m_sources.pairTagReader()) {
        const int32_t first = m_sources.pairTable()->reader()->entryNumber(top);
        m_sources.pairTagReader()->setEntry(m_sources.pairEntry());
        uint32_t value = 0;
        // Asks the tag reader for a single reference, count places before the current one. If it
        // cannot supply one, the list goes back to the first entry.
        if (first >= 0 && m_sources.pairTagReader()->readTagValuesFrom(m_sources.pairTag(),
                                                                       static_cast<uint32_t>(first),
                                                                       -count, 1, &value) == 1)
            top = m_sources.pairTable()->reader()->positionOf(static_cast<int32_t>(value));
        else
            top = kFirstEntry;
    } else {
        IndexReader* reader = m_sources.currentTable()->reader();
        for (int32_t i = 0; i < count; ++i)
            if (reader->moveBy(-1, top) != 0)
                break;
    }
    // Already at the beginning: false spares the caller a redraw and leaves the selection as it
    // is.
    if (top == before)
        return false;
    m_sources.current()->topPosition = top;
    return true;
}

void IndexView::executeCommand(int32_t code) {
    ReadingSession* session = liveSession();
    // These commands do not depend on a list and so come before the test for a current source; the
    // second switch works on that source.
    switch (code) {
    case ReaderCommand::kPageFontSizeUp:
    case ReaderCommand::kPageFontSizeDown:
        if (session)
            session->changeFontSize(code == ReaderCommand::kPageFontSizeUp ? 1 : -1);
        return;
    case ReaderCommand::kBack:
        // Cleared before the session goes back, so the message does not remain if this same view
        // is shown again.
        m_noMatch = false;
        if (session)
            session->back();
        return;
    case ReaderCommand::kHeaderTap:
        // The host's view command, which this system's hosts leave alone.
        return;
    default:
        break;
    }
    if (!m_sources.current())
        return;
    bool moved = false;
    int32_t& selected = m_sources.current()->selectedRow;
    switch (code) {
    case ReaderCommand::kNextScreen:
        // The selection is dropped after a page turn, since its row number would now name an
        // unrelated entry.
        moved = m_rows.count() > 0 && moveForward(m_rows.count() - 1, nullptr);
        if (moved)
            selected = -1;
        break;
    case ReaderCommand::kNextLine:
        moved = moveForward(0, nullptr);
        // The selection follows its entry upwards: row 4 becomes row 3. At row 0 the entry has
        // scrolled off, and the number stays 0 on the new first entry.
        if (moved && selected > 0)
            --selected;
        break;
    case ReaderCommand::kNextThreeLines:
        moved = m_rows.count() >= 3 && moveForward(2, nullptr);
        // Row 4 becomes 1, while rows 0 to 2, whose entries have left the screen, become 0.
        if (moved && selected >= 0)
            selected = std::max(0, selected - 3);
        break;
    case ReaderCommand::kPreviousScreen:
        // Counted from the list's height and not from m_rows, because the last page may hold fewer
        // rows than a full one.
        moved = moveBack(m_listRect.height / std::max(1, m_rowHeight));
        if (moved)
            selected = -1;
        break;
    case ReaderCommand::kPreviousLine:
        moved = moveBack(1);
        // The selection moves down with its entry, but not past the last row: with ten rows, row 9
        // stays 9.
        if (moved && selected >= 0 && selected + 1 < static_cast<int32_t>(m_rows.count()))
            ++selected;
        break;
    case ReaderCommand::kPreviousThreeLines:
        moved = moveBack(3);
        if (moved && selected >= 0)
            selected = std::min(selected + 3, static_cast<int32_t>(m_rows.count()) - 1);
        break;
    default:
        return;
    }
    // The command goes on to updatePreviewState, which treats page turns differently from typing
    // and hides the note for them.
    if (moved)
        refresh(0, code, true, m_sources.current()->topPosition);
}

// Lists what is refused; a command that is not named here counts as enabled, even if
// executeCommand does nothing with it.
bool IndexView::isCommandEnabled(int32_t code) {
    if (code == ReaderCommand::kPlatformCommand4 || code == ReaderCommand::kToggleBookmark ||
        (code >= ReaderCommand::kFirstUnavailable && code <= ReaderCommand::kLastUnavailable) ||
        code == ReaderCommand::kKeyboardSelection || ReaderCommand::isMarkCommand(code) ||
        (code >= ReaderCommand::kFirstFrameCommand && code <= ReaderCommand::kLastFrameCommand))
        return false;
    return true;
}

void IndexView::rowMove(uint32_t code) {
    if (!m_sources.current())
        return;
    const bool forward = code == KeyCode::kRowForward || code == KeyCode::kRowForwardStep;
    int32_t& selected = m_sources.current()->selectedRow;
    const int32_t rows = static_cast<int32_t>(m_rows.count());
    // Removes the old mark by inverting once more, since the refresh at the end does not ask for
    // the rows to be redrawn.
    if (selected >= 0 && selected < rows)
        blankRow(static_cast<uint32_t>(selected));
    int32_t next;
    // Without a selection a forward move starts at the first row and a backward move at the last.
    if (selected < 0)
        next = forward ? 0 : rows - 1;
    else
        next = forward ? selected + 1 : selected - 1;
    if (forward && next >= rows) {
        const int32_t keep = selected < 0 ? 0 : selected;
        executeCommand(code == KeyCode::kRowForwardStep ? ReaderCommand::kNextLine
                                                        : ReaderCommand::kNextScreen);
        // A line step puts the selection on the last row. A page step keeps the row number: from
        // row 9 of ten onto a page of four rows, 9 is out of range and the check below clears the
        // selection.
        next = code == KeyCode::kRowForwardStep ? static_cast<int32_t>(m_rows.count()) - 1 : keep;
    } else if (!forward && next < 0) {
        const bool none = selected < 0;
        executeCommand(code == KeyCode::kRowBackStep ? ReaderCommand::kPreviousLine
                                                     : ReaderCommand::kPreviousScreen);
        // Going back past the top selects the first row, except for a page step that began without
        // a selection, which takes the last row.
        next = code == KeyCode::kRowBackStep
                   ? 0
                   : (none ? static_cast<int32_t>(m_rows.count()) - 1 : 0);
    }
    if (next >= static_cast<int32_t>(m_rows.count()))
        next = -1;
    selected = next;
    refresh(code, -1, false, m_sources.current()->topPosition);
}

// ---- the pointer ----

bool IndexView::pointerDown(const Point& point) {
    requestFocus();
    m_pointerPressed = true;
    // Nothing is picked while the message shows; the release in pointerUp then goes back.
    if (m_noMatch || !m_sources.current())
        return true;
    int32_t& selected = m_sources.current()->selectedRow;
    if (selected >= 0) {
        const int32_t old = selected;
        selected = -1;
        blankRow(static_cast<uint32_t>(old));
    }
    if (point.y < m_listRect.y)
        return true;
    for (uint32_t i = 0; i < m_rows.count(); ++i) {
        const RowRecord& row = m_rows.at(i);
        if (!row.rect.containsPoint(point))
            continue;
        // A touch on a plain row ends here without selecting, so it does not turn the page either.
        if (row.activatable) {
            selected = static_cast<int32_t>(i);
            blankRow(i);
        }
        return true;
    }
    // Row rectangles cover just the text, so a touch beside a short entry gets here. In a view 400
    // wide at x 0, x 150 goes a page back and x 200, which is not below the middle, a page
    // forward.
    executeCommand(point.x < m_viewRect.x + m_viewRect.width / 2 ? ReaderCommand::kPreviousScreen
                                                                 : ReaderCommand::kNextScreen);
    return true;
}

bool IndexView::pointerMove(int32_t buttons, const Point& point) {
    if (!buttons || !m_sources.current())
        return false;
    int32_t& selected = m_sources.current()->selectedRow;
    // Sliding off the pressed row cancels the pick and removes the mark. Sliding back does not
    // restore it, since the row number is gone by then.
    if (selected >= 0 && static_cast<uint32_t>(selected) < m_rows.count() &&
        !m_rows.at(static_cast<uint32_t>(selected)).rect.containsPoint(point)) {
        blankRow(static_cast<uint32_t>(selected));
        selected = -1;
    }
    return true;
}

bool IndexView::pointerUp(const Point& point) {
    // A release counts only after a press that began in this view, so a drag that started
    // elsewhere cannot pick a row.
    if (!m_pointerPressed)
        return false;
    m_pointerPressed = false;
    if (m_noMatch) {
        executeCommand(ReaderCommand::kBack);
        return true;
    }
    if (!m_sources.current())
        return true;
    const int32_t selected = m_sources.current()->selectedRow;
    if (selected >= 0 && static_cast<uint32_t>(selected) < m_rows.count() &&
        m_rows.at(static_cast<uint32_t>(selected)).rect.containsPoint(point)) {
        // Nothing of the view is used after this call, because following the entry can replace the
        // view.
        activateRow(static_cast<uint32_t>(selected), liveSession());
    } else {
        m_sources.current()->selectedRow = -1;
    }
    return true;
}

bool IndexView::handleKey(const KeyEvent& event) {
    uint32_t code = event.keyCode(KeyEvent::kListViewColumn);
    // A row that was not drawn (a single entry being shown) reads the
    // second form of the code.
    if ((event.flags & KeyEvent::kKeyFromRow) && m_sources.current() &&
        m_sources.current()->selectedRow >= 0 &&
        static_cast<uint32_t>(m_sources.current()->selectedRow) < m_rows.count() &&
        !m_rows.at(static_cast<uint32_t>(m_sources.current()->selectedRow)).drawn &&
        event.keyCode(KeyEvent::kSelectListColumn) == KeyCode::kRight)
        code = KeyCode::kRight;
    return handleKeyEvent(code, event.character & 0xFFFF, event.commandCode());
}

// ---- the restore's last steps ----

void IndexView::afterRestore() {
    // Lets the next setShown(true) lay the view out even if it is already shown. A hidden view
    // stops just below and leaves the drawing to that call.
    m_restoredPending = true;
    m_sources.select(m_sources.currentSource());
    if (!m_shown || !m_sources.current())
        return;
    const bool changed = updatePreviewState(-1, KeyCode::kEnter, m_sources.current()->topPosition);
    if (changed)
        drawRows();
    if (m_sources.current()->selectedRow >= 0)
        blankRow(static_cast<uint32_t>(m_sources.current()->selectedRow));
    updatePreview();
    paint(nullptr);
}

// ---- what scripts ask ----

bool IndexView::hasEntriesAbove() const {
    ReaderSettings* settings = m_host ? m_host->settings() : nullptr;
    return settings && settings->indexViewOption() && !typingMode() && !m_queryPending &&
           liveSession() && m_entriesAbove;
}

bool IndexView::hasEntriesBelow() const {
    ReaderSettings* settings = m_host ? m_host->settings() : nullptr;
    return settings && settings->indexViewOption() && !typingMode() && !m_queryPending &&
           liveSession() && m_entriesBelow;
}

bool IndexView::typingMode() const {
    // Looks at the source's own typed text and not at searchText, so a text supplied by the host
    // does not count as typing.
    return m_typedLinePresent && m_sources.current() && !m_sources.current()->typedText.isEmpty();
}

// ---- following an entry ----

bool IndexView::openWithCall(ReadingSession* session, const OebUrl& url,
                             const ScriptCallRecord& call) {
    return session && session->runCommand(url, call);
}

// Follows the entry of a row on the given session, which is the reader's own for a pick and the
// preview session for a preview. Before the last source a pick normally drills down to the next
// list and stays in the view. At the last source it steps a record set, opens a link, or shows a
// position, in that order of preference. False means that the row could not be followed.
bool IndexView::activateRow(uint32_t index, ReadingSession* session) {
    if (index >= m_rows.count() || !session)
        return false;
    // A copy, because drilling down and laying out may rebuild m_rows while the position is still
    // needed.
    const RowRecord row = m_rows.at(index);
    if (!row.activatable)
        return false;
    IndexPosition target = row.position;
    if (!m_sources.atLastSource()) {
        // Saved before the drill-down changes the sources, so that going back returns to the list
        // as the reader left it.
        session->pushHistory();
        IndexPosition direct = kNoIndexPosition;
        drillDown(row.position, false, &direct);
        // No direct entry means that the next list is to be shown, with fresh state. If drillDown
        // supplies one, that list is passed over and the entry is followed at once.
        if (!validPosition(direct)) {
            if (m_sources.query())
                resetSourceState();
            else
                m_sources.resetPairState();
            layout(m_sources.currentSource());
            paint(nullptr);
            return true;
        }
        target = direct;
    }
    // The query's own table counts only while the query's list is the current source; at a
    // clause's list the entry belongs to the current table.
    IndexTable* table = m_sources.query() && m_sources.query() ==
                                                 m_sources.queryForSource(m_sources.currentSource())
                            ? m_sources.query()->table()
                            : m_sources.currentTable();
    if (!table)
        return false;
    IndexReader* reader = table->reader();
    IndexTagReader tags(*reader);
    if (tags.readTagTable() || !tags.isValid())
        return false;
    IndexPosition entry = target;
    // Here a nonzero result means failure; firstTagValue below, by contrast, returns true when a
    // value was found.
    if (tags.setEntry(entry))
        return false;
    // The entry may move to another one, so the reader is set again and both tags are read from
    // where the redirects end.
    tags.followRedirects(entry);
    tags.setEntry(entry);
    uint32_t position = 0;
    const bool hasTarget = firstTagValue(tags, kTargetTag, &position);
    tags.setEntry(entry);
    uint32_t link = 0;
    const bool hasLink = firstTagValue(tags, kLinkTag, &link);
    bool noted = false;
    WideString visitBook;
    int32_t visitTable = -1;
    int32_t visitEntry = -1;
    bool done = false;
    // The page's script may close the view: that branch finishes by itself.
    if (!m_recordSetName.isEmpty())
        return activateRecordSetRow(session, table, entry);
    // Following the entry may show another view in place of this one: only
    // the host is used afterwards.
    ReaderHost* host = m_host;
    if (hasLink) {
        done =
            followLinkEntry(session, table, static_cast<int32_t>(link), hasTarget ? position : 0);
    } else if (hasTarget) {
        // Visits are collected for the host's own session alone, so browsing with the preview
        // leaves no trace in the history. The values are read before following, while the table
        // and its reader are certainly still there.
        if (m_host && session == static_cast<ReadingSession*>(m_host->session())) {
            OebUrl document;
            if (table->source())
                document = table->source()->address();
            OebUrl::format(visitBook, document, false);
            visitTable = reader->headerRecordNumber();
            visitEntry = reader->entryNumber(entry);
            noted = true;
        }
        OebUrl tableDocument;
        if (table->source())
            tableDocument = table->source()->address();
        // A table without an address counts as belonging to the document shown. Any other is
        // compared with the session's address, and on a difference the position is opened in the
        // table's own document.
        if (tableDocument.kind != OebUrl::kEmpty &&
            OebUrl::compareAddress(tableDocument, session->url()) != 0)
            done = followOtherDocument(session, tableDocument, static_cast<int32_t>(position));
        else
            done = session->showPosition(static_cast<int32_t>(position));
    }
    // A target that could not be shown adds no visit and keeps the remembered search.
    if (done) {
        if (noted)
            noteVisit(host, visitBook, visitTable, visitEntry);
        if (host && host->settings())
            host->settings()->clearRememberedSearch();
    }
    return done;
}

bool IndexView::activateRecordSetRow(ReadingSession* session, IndexTable* table,
                                     IndexPosition entry) {
    // At the query's own list the record set steps through its matches.
    QueryResult* query = m_sources.query() && m_sources.query() == m_sources.queryForSource(
                                                                       m_sources.currentSource())
                             ? m_sources.query()
                             : nullptr;
    ScriptObject* recordSet = nullptr;
    // If the record set does not take the row, the announcement is not run, and the caller gets
    // false.
    if (!session->setRecordSetRow(m_recordSetName, query, table, entry, &recordSet))
        return false;
    // The script may close this view or the session: what is needed after
    // the run is taken first, and both go when this call is over. A closed
    // session refreshes nothing more.
    DispatchScope scope;
    ReaderSettings* settings = m_host ? m_host->settings() : nullptr;
    const WideString announcement = m_globalRecordSetName;
    RecordSetElement element(recordSet);
    const bool ran = session->runWidgetEvent(&element, announcement, Point{0, 0}, nullptr);
    if (!session->closing()) {
        session->clearGlobalRecordSet();
        session->refreshRecordSets();
    }
    // The settings pointer was taken before the run, so this does not reach through a view that
    // the script may have closed.
    if (ran && settings)
        settings->clearRememberedSearch();
    return ran;
}

bool IndexView::followLinkEntry(ReadingSession* session, IndexTable* table, int32_t link,
                                uint32_t position) {
    // The link index is the one of the table's book.
    ContentSource* source = table->source() ? table->source() : session->contentSource();
    WideString linkText;
    WideString key;
    WideString note;
    ncxEntryText(linkText, link, source);
    ncxEntryKeyAndText(key, note, link, source);
    // The call carries the position to be shown once the address is open. It is the same for both
    // attempts below, and is 0 when the entry had no target.
    ScriptCallRecord call;
    call.functionId = pageCommandIdentifier(PageCommand::kShowPosition);
    call.objectId = ScriptCallRecord::kDocumentObject;
    WideString number;
    number.appendInt(static_cast<int32_t>(position));
    call.addArgument(number, true);
    // The link text is an address relative to what the session shows, and
    // like every link from content it stays inside the book's folder.
    OebUrl address;
    bool opened = false;
    // An empty link text means the document already shown, so just the position call has effect.
    if (linkText.isEmpty()) {
        address = session->url();
        opened = openWithCall(session, address, call);
    } else {
        WideString escaped = linkText;
        escaped.urlEscape(true, true);
        if (OebUrl::resolve(session->url(), address, escaped, true))
            opened = openWithCall(session, address, call);
    }
    // The second attempt, made when the address could not be resolved or opened: the entry's key
    // is escaped and sent as the title of a redirect address. An entry without a key goes straight
    // on to the message.
    if (!opened && !key.isEmpty()) {
        WideString redirect(u"oeb:redirect?title=");
        WideString escaped = key;
        escaped.urlEscape(true, true);
        redirect.append(escaped);
        OebUrl url;
        if (OebUrl::parse(redirect, url, false))
            opened = openWithCall(session, url, call);
    }
    if (!opened && m_host)
        m_host->showFormattedMessage(-1, 5043, 2, &note, 1);
    return opened;
}

bool IndexView::followOtherDocument(ReadingSession* session, const OebUrl& document,
                                    int32_t position) {
    RefPtr<LinkTarget> target = adoptRef(new LinkTarget());
    target->kind = LinkTarget::kDocumentLocation;
    target->position = position;
    // An address that cannot be written as text ends the attempt before the link is followed.
    return OebUrl::formatWithFragment(target->text, document) &&
           followLinkTarget(*session, *target);
}

void IndexView::noteVisit(ReaderHost* host, const WideString& book, int32_t table, int32_t entry) {
    // Any missing link in this chain means that there is no history to write to, and the visit is
    // dropped silently.
    PrimaryReadingSession* main = host ? host->session() : nullptr;
    HistoryList* history = main ? main->historyList() : nullptr;
    if (history)
        history->addEntry(book, table, entry);
}
