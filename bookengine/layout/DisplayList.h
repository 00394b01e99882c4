#pragma once
// The laid-out content of one page: a flat sequence of typed items in
// reading order. Each item is a main entry {source position, kind} plus a
// record in the list of its kind; a DisplayListMark knows its index in the
// main sequence and, per kind, how many items of that kind lie before it,
// so the record at a mark is found without searching.
//
// A source position is a character offset in the document (31 bits); bit 31
// marks an item the layout generated itself (a line record, a split-off
// run, an inserted hyphen, a moved style).
//
// Building a list for a screen:
//     DisplayList list;
//     list.append(position, LineRecord{...});           // kinds 0-6
//     TextStyle linked; linked.setLink(link);            // holds a reference
//     list.appendStyle(position, linked);                // anchor start
//     list.appendTextRun(position, TextRun(x, y, w, h, u"word"));
//     list.appendStyle(endPosition, TextStyle());        // anchor end
//     list.appendEmbedded(position, item);               // picture
//     list.setEndPosition(end);
// and reading it back:
//     for (DisplayListMark m(&list); !m.atEnd(); m.next())
//         if (m.currentKind() == kDisplayTextRun) m.entryOf<TextRun>()->text ...
//
// Every growing operation answers false when memory runs out and leaves
// the list as it was.
//
// The entries and each kind's records are kept in order in one array with
// the free slots as a gap where the last edit was: the layout edits a list
// where its mark stands as the mark moves on, so an edit moves only what
// lies between it and the edit before, not everything after it. An edit
// may move any record: a record's address holds until the next edit or
// append of its list.

#include "bookengine/base/RefPtr.h"
#include "bookengine/base/SegmentedArray.h"
#include "bookengine/base/WideString.h"
#include "bookengine/markup/StyleRecords.h"

#include <cstdint>
#include <memory>

class Window;
class ImageObject;
class LinkTarget;
class DisplayList;
struct PageAttributeBlock; // the page's attribute block (page background colour)

// Bit 31 of a source position word: the layout made the item.
constexpr uint32_t kDisplayGenerated = 0x80000000u;

struct DisplayEntry {
    uint32_t position = 0; // generated flag included
    int32_t kind = 0;
};

struct PageAttribute {
    static constexpr int32_t kKind = kDisplayPageAttribute;
    uint32_t value = 0; // colour
    int32_t isSet = 0;  // non-zero when the value applies
};

struct BreakItem {
    static constexpr int32_t kKind = kDisplayBreakItem;
    // Types.
    static constexpr int32_t kPageBreak = 0;
    static constexpr int32_t kParagraphEnd = 1;
    static constexpr int32_t kLineBreak = 2;
    static constexpr int32_t kBoxEnd = 3;
    static constexpr int32_t kRowEnd = 4;
    static constexpr int32_t kCellEnd = 5;
    static constexpr int32_t kSpace = 6;
    static constexpr int32_t kHyphen = 7;
    static constexpr int32_t kFlowEnd = 8;

    int32_t type = 0;
    uint8_t parameter0 = 0;
    uint8_t parameter1 = 0;
};

struct LineRecord {
    static constexpr int32_t kKind = kDisplayLineRecord;
    // Flags.
    static constexpr uint8_t kEndsParagraph = 0x01;
    static constexpr uint8_t kWrapped = 0x02;
    static constexpr uint8_t kTopBorder = 0x04;
    static constexpr uint8_t kBottomBorder = 0x08;
    static constexpr uint8_t kNoVisibleText = 0x40;

    int32_t x = 0;
    int32_t y = 0;
    int32_t availableWidth = 0;
    int32_t height = 0;
    int32_t leftOffset = 0;
    int32_t rightOffset = 0;
    int32_t spaceAbove = 0;
    int32_t spaceBelow = 0;
    int32_t slack = 0;
    int32_t gapCount = 0;
    ParagraphFormat format;
    uint8_t flags = 0;
    int32_t baseline = 0;
    int32_t textTop = 0;
    int32_t textBottom = 0;
};

struct TableStart {
    static constexpr int32_t kKind = kDisplayTableStart;
    BoxRecord box; // the laid-out content rectangle
    uint32_t cellPadding = kLengthUnset | 1;
    uint32_t spare = 0;
    int32_t visibleX = 0;
    int32_t visibleY = 0;
    int32_t visibleWidth = 0;
    int32_t visibleHeight = 0;

    // A box narrower or lower than its content scrolls.
    bool isScrollable() const { return visibleWidth < box.width || visibleHeight < box.height; }
};

struct TableRow {
    static constexpr int32_t kKind = kDisplayTableRow;
    BoxRecord box;
    int32_t firstCell = 0;
    int32_t cellCount = 0;
};

struct TableCell {
    static constexpr int32_t kKind = kDisplayTableCell;
    BoxRecord box;
    int32_t column = 0;
    int32_t row = 0;
    int32_t minimumWidth = 0;
    int32_t contentHeight = 0;
    int32_t columnSpan = 1;
    int32_t rowSpan = 1;
};

struct TextRun {
    static constexpr int32_t kKind = kDisplayTextRun;
    TextRun() = default;
    TextRun(int32_t x, int32_t y, int32_t width, int32_t height, const WideString& text)
        : x(x), y(y), width(width), height(height), text(text) {}

    // Width and height from the window's measurement in its current font.
    bool measure(Window& window);

    int32_t x = 0; // where the run was last drawn
    int32_t y = 0;
    int32_t width = 0; // measured extent
    int32_t height = 0;
    WideString text;
};

// An image, rule, control or media object in the flow. It holds one
// reference to its object; copying shares it.
struct EmbeddedItem {
    static constexpr int32_t kKind = kDisplayEmbeddedItem;
    // Flags.
    static constexpr uint8_t kInLineFlow = 0x01;
    static constexpr uint8_t kScalable = 0x02;
    static constexpr uint8_t kFontSized = 0x04;

    EmbeddedItem();
    EmbeddedItem(const EmbeddedItem& other);
    EmbeddedItem& operator=(const EmbeddedItem& other) {
        assign(other);
        return *this;
    }
    ~EmbeddedItem();

    void assign(const EmbeddedItem& other);
    // Holds a new reference to the object (null for none), releasing the old one.
    void setObject(ImageObject* newObject);

    int32_t x = 0; // placed rectangle
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t horizontalSpace = 0;
    int32_t verticalSpace = 0;
    int32_t requestedWidth = 0;
    int32_t requestedHeight = 0;
    // The two words kept for the object. The first is the book record the
    // item shows, -1 when it names none: element handling writes the
    // picture's record for a picture and the media record for audio and
    // video (the object's mediaRecord), and the reader interface's pages
    // read it from here. The second is the object's own.
    int32_t record = -1;
    int32_t objectWord = 0;
    uint8_t flags = 0;
    int32_t baselineOffset = 0;
    uint32_t backgroundColour = 0;
    int32_t verticalAlign = 0;
    RefPtr<ImageObject> object;
};

class DisplayListMark;

// The storage of a list's entries or of one kind's records: count items in
// order, the slots [gapStart, gapStart + gapSize) free among them.
struct DisplayListStorage {
    char* items = nullptr;
    uint32_t elementSize = 0;
    uint32_t count = 0;
    uint32_t gapStart = 0;
    uint32_t gapSize = 0; // the slots are count + gapSize

    explicit DisplayListStorage(uint32_t size) : elementSize(size) {}
    // Item i (below count).
    void* slot(uint32_t i) const {
        return items + static_cast<size_t>(i < gapStart ? i : i + gapSize) * elementSize;
    }
    void* slotOrNull(uint32_t i) const { return i < count ? slot(i) : nullptr; }
};

class DisplayList {
public:
    DisplayList();
    ~DisplayList();
    DisplayList(const DisplayList&) = delete;
    DisplayList& operator=(const DisplayList&) = delete;

    // ---- building (false when memory runs out; the list is unchanged) ----
    // A copy of a kind 0-6 record with its main entry.
    bool append(int32_t kind, uint32_t position, const void* record);
    template <class R> bool append(uint32_t position, const R& record) {
        static_assert(R::kKind >= 0 && R::kKind <= 6, "kinds 0-6 only");
        return append(R::kKind, position, &record);
    }
    bool appendTextRun(uint32_t position, const TextRun& run);
    // The run moved in rather than copied (left as it was when memory runs out).
    bool appendTextRun(uint32_t position, TextRun&& run);
    bool appendStyle(uint32_t position, const TextStyle& style);
    bool appendEmbedded(uint32_t position, const EmbeddedItem& item);

    // A kind 0-6 record inserted at the mark (bit 31 set when generated).
    bool insertAt(const DisplayListMark& mark, int32_t kind, uint32_t position, const void* record,
                  bool generated);
    template <class R>
    bool insertAt(const DisplayListMark& mark, uint32_t position, const R& record, bool generated) {
        static_assert(R::kKind >= 0 && R::kKind <= 6, "kinds 0-6 only");
        return insertAt(mark, R::kKind, position, &record, generated);
    }
    // Inserted as generated items.
    bool insertTextRunAt(const DisplayListMark& mark, uint32_t position, const TextRun& run);
    bool insertStyleAt(const DisplayListMark& mark, uint32_t position, const TextStyle& style);

    // ---- removing and moving ----
    // The item at the mark (nothing at the end); references released.
    void removeAt(const DisplayListMark& mark);
    // Every item between two marks of this list (from before to).
    void removeRange(const DisplayListMark& from, const DisplayListMark& to);
    // Items before the mark to head, the others to tail; either may be the
    // source. The head's end position becomes the tail's first source
    // position. False when memory runs out (nothing moved).
    static bool splitAt(DisplayList& source, DisplayList& head, DisplayList& tail,
                        const DisplayListMark& mark);
    // Moves all content of the other list into this one (the other ends empty).
    void takeFrom(DisplayList& other);
    // Copies the other list (records with their references).
    bool assign(const DisplayList& other);
    // Room for the items between the two marks (of any list) on top of
    // what this list holds.
    bool reserveFor(const DisplayListMark& from, const DisplayListMark& to);
    // Frees every record; end position and attribute pointer become 0.
    void clear();
    // Gives back the blocks beyond the current counts.
    void shrink();

    // ---- queries ----
    uint32_t entryCount() const { return m_entries.count; }
    // The entry at the index; past the end, the end position with kind -1.
    DisplayEntry entry(uint32_t index) const {
        return index < m_entries.count ? *static_cast<const DisplayEntry*>(m_entries.slot(index))
                                       : DisplayEntry{m_endPosition, -1};
    }
    uint32_t kindCount(int32_t kind) const;
    // Record i of a kind (i below the kind's count), or null.
    void* recordAt(int32_t kind, uint32_t index) const;
    // The first position without the generated bit; false when none.
    bool firstSourcePosition(uint32_t* position) const;
    // That position, or the end position when every entry is generated.
    uint32_t startPosition() const;
    // The last item is a page break.
    bool endsWithPageBreak() const;

    uint32_t endPosition() const { return m_endPosition; }
    void setEndPosition(uint32_t position) { m_endPosition = position; }
    PageAttributeBlock* attributes() const { return m_attributes; }
    void setAttributes(PageAttributeBlock* block) { m_attributes = block; }

    // A check for the tests and fuzz targets: while a reporter is set, an
    // edit at a mark first compares the mark with the entries before it,
    // and a record read through a mark finds its record; a mark that the
    // list no longer matches (an edit in front of it left it behind) is
    // reported with the edit, the kind and the counter that are wrong. Null
    // stops the check. With `every` above 1 only one edit in that many is
    // checked (a read that finds no record always is).
    using StaleMarkReporter = void (*)(const char* edit, int32_t kind, uint32_t counter,
                                       uint32_t actual);
    static void setStaleMarkReporter(StaleMarkReporter reporter, uint32_t every = 1);

    // Record lists, one per kind (for the mark; not for general use).
    class RecordStore;
    RecordStore* store(int32_t kind) const { return m_stores[kind]; }

private:
    friend class DisplayListMark;
    bool insertItem(uint32_t index, uint32_t counter, int32_t kind, uint32_t position,
                    const void* record);
    // insertItem with the record moved in.
    bool insertMovedItem(uint32_t index, uint32_t counter, int32_t kind, uint32_t position,
                         void* record);
    // No entries and no records: a copy into it needs no list of its own.
    bool holdsNoItems() const;
    // Copies the items of another list between two of its marks to the
    // end, after reserveFor.
    void appendItems(const DisplayList& source, const DisplayListMark& a, const DisplayListMark& b);

    struct StoreSet;
    std::unique_ptr<StoreSet> m_storeSet;                  // the stores m_stores points to
    RecordStore* m_stores[kDisplayKindCount] = {};         // by kind
    DisplayListStorage* m_records[kDisplayKindCount] = {}; // the same, for the mark's reads
    DisplayListStorage m_entries{sizeof(DisplayEntry)};
    uint32_t m_endPosition = 0;
    PageAttributeBlock* m_attributes = nullptr;
};

// A place in a list. A new mark stands at the start; set() puts it at the
// end. Counters give, per kind, the items of that kind before the index.
class DisplayListMark {
public:
    explicit DisplayListMark(DisplayList* list = nullptr) : m_list(list) {}

    DisplayList* list() const { return m_list; }
    // At the start of the list (all counters 0).
    void reset(DisplayList* list);
    // At the end of the list.
    void set();
    void set(DisplayList* list) {
        m_list = list;
        set();
    }

    bool atEnd() const;
    uint32_t index() const { return m_index; }
    uint32_t counter(int32_t kind) const { return m_counters[kind]; }

    // The source position word of the entry at the mark (generated flag
    // included); at the end, the list's end position.
    uint32_t currentEntry() const;
    // Without the generated flag.
    uint32_t currentPosition() const { return currentEntry() & ~kDisplayGenerated; }
    // The kind of the entry at the mark, -1 at the end.
    int32_t currentKind() const;
    // The record of the given kind at the mark (the kind's counter indexes
    // the kind's list); null when the kind is out of range or the counter is
    // at or past the kind's count. Only writers grow a list.
    void* entryOfKind(int32_t kind) const;
    template <class R> R* entryOf() const { return static_cast<R*>(entryOfKind(R::kKind)); }

    // Every counter equals the items of its kind before the index (a walk
    // over them).
    bool matchesList() const;

    // One entry on (false at the end) or back (false at the start).
    bool next();
    bool previous();

private:
    friend class DisplayList;
    // Tells the stale-mark reporter, when one is set, that the mark no
    // longer matches its list; false then.
    bool checkForEdit(const char* edit, bool always = false) const;
    // A read that found no record: checked when a reporter is set; null.
    void* missedRead(int32_t kind) const;
    int32_t firstWrongCounter(uint32_t& actual) const;

    DisplayList* m_list;
    uint32_t m_index = 0;
    uint32_t m_counters[kDisplayKindCount] = {};
};

// The mark's steps are inline: every walk over a list takes them per item.
inline bool DisplayListMark::atEnd() const {
    return !m_list || m_index >= m_list->entryCount();
}

inline uint32_t DisplayListMark::currentEntry() const {
    return m_list ? m_list->entry(m_index).position : 0;
}

inline int32_t DisplayListMark::currentKind() const {
    return atEnd() ? -1 : m_list->entry(m_index).kind;
}

inline void* DisplayListMark::entryOfKind(int32_t kind) const {
    if (!m_list || static_cast<uint32_t>(kind) >= static_cast<uint32_t>(kDisplayKindCount))
        return nullptr;
    // Reading never grows a list: a mark whose counter is at or past the
    // kind's count (a stale mark, or one at the end) finds no record.
    if (void* record = m_list->m_records[kind]->slotOrNull(m_counters[kind]))
        return record;
    return missedRead(kind);
}

inline bool DisplayListMark::next() {
    if (atEnd())
        return false;
    ++m_counters[m_list->entry(m_index).kind];
    ++m_index;
    return true;
}
