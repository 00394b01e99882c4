#include "bookengine/layout/DisplayList.h"

#include <algorithm>
#include <new>

#include "bookengine/base/LinkTarget.h"
#include "bookengine/layout/GdiWindow.h"
#include "bookengine/layout/ImageObject.h"

// One record list. Callers reserve before they insert or copy, so the
// writing steps cannot fail half-way.
class DisplayList::RecordStore {
public:
    virtual ~RecordStore() = default;
    virtual uint32_t count() const = 0;
    virtual bool reserve(uint32_t n) = 0;
    // Record i, or null at or past the count.
    virtual void* at(uint32_t i) const = 0;
    // After reserve(count() + 1).
    virtual void insert(uint32_t index, const void* record) = 0;
    virtual void removeRange(uint32_t index, uint32_t n) = 0;
    // After reserve(count() + n).
    virtual void appendFrom(const RecordStore& other, uint32_t from, uint32_t n) = 0;
    virtual void clear() = 0;
    virtual void shrink() = 0;
    virtual void takeFrom(RecordStore& other) = 0;
};

namespace {

template <class R> class RecordArray : public TypedSegmentedArray<R> {
public:
    explicit RecordArray(int shift) : TypedSegmentedArray<R>(shift) {}

    void shrink() {
        const uint64_t keep = this->blocksFor(this->m_count);
        if (!this->m_blocks)
            return;
        for (uint64_t b = keep; b < this->m_tableCapacity && this->m_blocks[b]; ++b) {
            deleteArray(static_cast<R*>(this->m_blocks[b]));
            this->m_blocks[b] = nullptr;
        }
        this->m_capacity = static_cast<uint32_t>(keep << this->m_shift);
    }
};

template <class R> class TypedRecordStore : public DisplayList::RecordStore {
public:
    explicit TypedRecordStore(int shift) : m_items(shift) {}

    uint32_t count() const override { return m_items.count(); }
    bool reserve(uint32_t n) override { return m_items.reserve(n); }
    void* at(uint32_t i) const override { return i < m_items.count() ? &m_items.at(i) : nullptr; }
    void insert(uint32_t index, const void* record) override {
        m_items.insert(index, *static_cast<const R*>(record));
    }
    void removeRange(uint32_t index, uint32_t n) override { m_items.removeRange(index, n); }
    void appendFrom(const RecordStore& other, uint32_t from, uint32_t n) override {
        const auto& source = static_cast<const TypedRecordStore&>(other);
        for (uint32_t i = 0; i < n; ++i)
            m_items.append(source.m_items.at(from + i));
    }
    void clear() override { m_items.freeBlocks(); }
    void shrink() override { m_items.shrink(); }
    void takeFrom(RecordStore& other) override {
        m_items.takeFrom(static_cast<TypedRecordStore&>(other).m_items);
    }

private:
    RecordArray<R> m_items;
};

bool validKind(int32_t kind) {
    return kind >= 0 && kind < kDisplayKindCount;
}

} // namespace

bool TextRun::measure(Window& window) {
    Size size;
    if (!window.measureText(text.data(), text.length(), size))
        return false;
    width = size.width;
    height = size.height;
    return true;
}

void EmbeddedItem::assign(const EmbeddedItem& other) {
    if (&other == this)
        return;
    x = other.x;
    y = other.y;
    width = other.width;
    height = other.height;
    horizontalSpace = other.horizontalSpace;
    verticalSpace = other.verticalSpace;
    requestedWidth = other.requestedWidth;
    requestedHeight = other.requestedHeight;
    record = other.record;
    objectWord = other.objectWord;
    flags = other.flags;
    baselineOffset = other.baselineOffset;
    backgroundColour = other.backgroundColour;
    verticalAlign = other.verticalAlign;
    object = other.object;
}

EmbeddedItem::EmbeddedItem() = default;

EmbeddedItem::EmbeddedItem(const EmbeddedItem& other) {
    assign(other);
}

EmbeddedItem::~EmbeddedItem() = default;

void EmbeddedItem::setObject(ImageObject* newObject) {
    object.assign(newObject);
}

// The record lists of every kind, made in one allocation with their list.
// Block sizes of the kinds 0-6: 8, 16, 16, 8, 2, 8, 16 records.
struct DisplayList::StoreSet {
    TypedRecordStore<ParagraphFormat> paragraphFormats{3};
    TypedRecordStore<PageAttribute> pageAttributes{4};
    TypedRecordStore<BreakItem> breakItems{4};
    TypedRecordStore<LineRecord> lineRecords{3};
    TypedRecordStore<TableStart> tableStarts{1};
    TypedRecordStore<TableRow> tableRows{3};
    TypedRecordStore<TableCell> tableCells{4};
    TypedRecordStore<TextRun> textRuns{4};
    TypedRecordStore<TextStyle> textStyles{4};
    TypedRecordStore<EmbeddedItem> embeddedItems{4};
};

DisplayList::DisplayList() : m_storeSet(new StoreSet) {
    StoreSet& set = *m_storeSet;
    m_stores[kDisplayParagraphFormat] = &set.paragraphFormats;
    m_stores[kDisplayPageAttribute] = &set.pageAttributes;
    m_stores[kDisplayBreakItem] = &set.breakItems;
    m_stores[kDisplayLineRecord] = &set.lineRecords;
    m_stores[kDisplayTableStart] = &set.tableStarts;
    m_stores[kDisplayTableRow] = &set.tableRows;
    m_stores[kDisplayTableCell] = &set.tableCells;
    m_stores[kDisplayTextRun] = &set.textRuns;
    m_stores[kDisplayTextStyle] = &set.textStyles;
    m_stores[kDisplayEmbeddedItem] = &set.embeddedItems;
}

DisplayList::~DisplayList() = default;

uint32_t DisplayList::kindCount(int32_t kind) const {
    return validKind(kind) ? m_stores[kind]->count() : 0;
}

void* DisplayList::recordAt(int32_t kind, uint32_t index) const {
    return validKind(kind) ? m_stores[kind]->at(index) : nullptr;
}

namespace {
DisplayList::StaleMarkReporter g_staleMarkReporter = nullptr;
uint32_t g_checkEvery = 1;
uint32_t g_editsSinceCheck = 0;
} // namespace

void DisplayList::setStaleMarkReporter(StaleMarkReporter reporter, uint32_t every) {
    g_staleMarkReporter = reporter;
    g_checkEvery = every == 0 ? 1 : every;
    g_editsSinceCheck = 0;
}

bool DisplayList::insertItem(uint32_t index, uint32_t counter, int32_t kind, uint32_t position,
                             const void* record) {
    RecordStore* records = m_stores[kind];
    if (!record || index > m_entries.count() || counter > records->count() ||
        m_entries.count() == 0xFFFFFFFFu || records->count() == 0xFFFFFFFFu)
        return false;
    // Both lists get their room first; the writes below cannot fail.
    if (!m_entries.reserve(m_entries.count() + 1) || !records->reserve(records->count() + 1))
        return false;
    m_entries.insert(index, DisplayEntry{position, kind});
    records->insert(counter, record);
    return true;
}

bool DisplayList::append(int32_t kind, uint32_t position, const void* record) {
    if (kind < 0 || kind > kDisplayTableCell)
        return false;
    return insertItem(m_entries.count(), m_stores[kind]->count(), kind, position, record);
}

bool DisplayList::appendTextRun(uint32_t position, const TextRun& run) {
    return insertItem(m_entries.count(), kindCount(kDisplayTextRun), kDisplayTextRun, position,
                      &run);
}

bool DisplayList::appendStyle(uint32_t position, const TextStyle& style) {
    return insertItem(m_entries.count(), kindCount(kDisplayTextStyle), kDisplayTextStyle, position,
                      &style);
}

bool DisplayList::appendEmbedded(uint32_t position, const EmbeddedItem& item) {
    return insertItem(m_entries.count(), kindCount(kDisplayEmbeddedItem), kDisplayEmbeddedItem,
                      position, &item);
}

bool DisplayList::insertAt(const DisplayListMark& mark, int32_t kind, uint32_t position,
                           const void* record, bool generated) {
    if (mark.m_list != this || kind < 0 || kind > kDisplayTableCell)
        return false;
    mark.checkForEdit("insertAt");
    return insertItem(mark.m_index, mark.m_counters[kind], kind,
                      generated ? position | kDisplayGenerated : position, record);
}

bool DisplayList::insertTextRunAt(const DisplayListMark& mark, uint32_t position,
                                  const TextRun& run) {
    if (mark.m_list != this)
        return false;
    mark.checkForEdit("insertTextRunAt");
    return insertItem(mark.m_index, mark.m_counters[kDisplayTextRun], kDisplayTextRun,
                      position | kDisplayGenerated, &run);
}

bool DisplayList::insertStyleAt(const DisplayListMark& mark, uint32_t position,
                                const TextStyle& style) {
    if (mark.m_list != this)
        return false;
    mark.checkForEdit("insertStyleAt");
    return insertItem(mark.m_index, mark.m_counters[kDisplayTextStyle], kDisplayTextStyle,
                      position | kDisplayGenerated, &style);
}

void DisplayList::removeAt(const DisplayListMark& mark) {
    if (mark.m_list != this || mark.m_index >= m_entries.count())
        return;
    mark.checkForEdit("removeAt");
    const int32_t kind = m_entries.at(mark.m_index).kind;
    RecordStore* records = m_stores[kind];
    if (mark.m_counters[kind] < records->count())
        records->removeRange(mark.m_counters[kind], 1);
    m_entries.removeRange(mark.m_index, 1);
}

void DisplayList::removeRange(const DisplayListMark& from, const DisplayListMark& to) {
    if (from.m_list != this || to.m_list != this || from.m_index > to.m_index ||
        to.m_index > m_entries.count())
        return;
    if (from.checkForEdit("removeRange"))
        to.checkForEdit("removeRange");
    for (int32_t kind = 0; kind < kDisplayKindCount; ++kind) {
        const uint32_t a = from.m_counters[kind];
        const uint32_t b = to.m_counters[kind];
        if (a < b && b <= m_stores[kind]->count())
            m_stores[kind]->removeRange(a, b - a);
    }
    m_entries.removeRange(from.m_index, to.m_index - from.m_index);
}

bool DisplayList::reserveFor(const DisplayListMark& from, const DisplayListMark& to) {
    if (from.m_index > to.m_index)
        return false;
    const uint64_t entries = uint64_t(m_entries.count()) + (to.m_index - from.m_index);
    if (entries > 0xFFFFFFFEull || !m_entries.reserve(static_cast<uint32_t>(entries)))
        return false;
    for (int32_t kind = 0; kind < kDisplayKindCount; ++kind) {
        if (from.m_counters[kind] > to.m_counters[kind])
            return false;
        const uint64_t n =
            uint64_t(m_stores[kind]->count()) + (to.m_counters[kind] - from.m_counters[kind]);
        if (n > 0xFFFFFFFEull || !m_stores[kind]->reserve(static_cast<uint32_t>(n)))
            return false;
    }
    return true;
}

bool DisplayList::splitAt(DisplayList& source, DisplayList& head, DisplayList& tail,
                          const DisplayListMark& mark) {
    if (mark.m_list != &source || mark.m_index > source.entryCount())
        return false;
    mark.checkForEdit("splitAt");
    if (source.entryCount() == 0) {
        head.clear();
        tail.clear();
        if (&source != &head && &source != &tail)
            source.clear();
        return true;
    }
    DisplayListMark start(&source);
    DisplayListMark end(&source);
    end.set();
    auto copy = [&source](DisplayList& target, const DisplayListMark& a, const DisplayListMark& b) {
        for (uint32_t i = a.m_index; i < b.m_index; ++i)
            target.m_entries.append(source.m_entries.at(i));
        for (int32_t kind = 0; kind < kDisplayKindCount; ++kind)
            target.m_stores[kind]->appendFrom(*source.m_stores[kind], a.m_counters[kind],
                                              b.m_counters[kind] - a.m_counters[kind]);
    };
    if (&tail == &source && &head != &source && head.holdsNoItems()) {
        // The source keeps its tail and the head has nothing to lose: the
        // head is copied straight into it and taken off the source's front,
        // with no other list built.
        if (!head.reserveFor(start, mark))
            return false;
        copy(head, start, mark);
        for (int32_t kind = 0; kind < kDisplayKindCount; ++kind)
            if (mark.m_counters[kind] > 0)
                source.m_stores[kind]->removeRange(0, mark.m_counters[kind]);
        source.m_entries.removeRange(0, mark.m_index);
        head.m_endPosition = source.startPosition();
        head.m_attributes = source.m_attributes;
        return true;
    }
    DisplayList newHead;
    DisplayList newTail;
    if (!newHead.reserveFor(start, mark) || !newTail.reserveFor(mark, end))
        return false;
    copy(newHead, start, mark);
    copy(newTail, mark, end);
    newTail.m_endPosition = source.m_endPosition;
    newHead.m_endPosition = newTail.startPosition();
    newHead.m_attributes = source.m_attributes;
    newTail.m_attributes = source.m_attributes;
    if (&source != &head && &source != &tail)
        source.clear();
    head.takeFrom(newHead);
    tail.takeFrom(newTail);
    return true;
}

void DisplayList::takeFrom(DisplayList& other) {
    if (&other == this)
        return;
    clear();
    for (int32_t kind = 0; kind < kDisplayKindCount; ++kind)
        m_stores[kind]->takeFrom(*other.m_stores[kind]);
    m_entries.takeFrom(other.m_entries);
    m_endPosition = other.m_endPosition;
    m_attributes = other.m_attributes;
    other.m_endPosition = 0;
    other.m_attributes = nullptr;
}

bool DisplayList::assign(const DisplayList& other) {
    if (&other == this)
        return true;
    DisplayListMark start(const_cast<DisplayList*>(&other));
    DisplayListMark end(const_cast<DisplayList*>(&other));
    end.set();
    // A list with nothing to keep should the copy fail takes it straight
    // in; another is built beside it and moved in whole.
    std::unique_ptr<DisplayList> copy;
    if (!holdsNoItems()) {
        copy.reset(new (std::nothrow) DisplayList());
        if (!copy)
            return false;
    }
    DisplayList& target = copy ? *copy : *this;
    if (!target.reserveFor(start, end))
        return false;
    for (uint32_t i = 0; i < other.m_entries.count(); ++i)
        target.m_entries.append(other.m_entries.at(i));
    for (int32_t kind = 0; kind < kDisplayKindCount; ++kind)
        target.m_stores[kind]->appendFrom(*other.m_stores[kind], 0, other.m_stores[kind]->count());
    target.m_endPosition = other.m_endPosition;
    target.m_attributes = other.m_attributes;
    if (copy)
        takeFrom(*copy);
    return true;
}

bool DisplayList::holdsNoItems() const {
    if (m_entries.count() != 0)
        return false;
    for (const RecordStore* s : m_stores)
        if (s->count() != 0)
            return false;
    return true;
}

void DisplayList::clear() {
    for (RecordStore* s : m_stores)
        s->clear();
    m_entries.freeBlocks();
    m_endPosition = 0;
    m_attributes = nullptr;
}

void DisplayList::shrink() {
    for (RecordStore* s : m_stores)
        s->shrink();
}

bool DisplayList::firstSourcePosition(uint32_t* position) const {
    for (uint32_t i = 0; i < m_entries.count(); ++i) {
        const uint32_t p = m_entries.at(i).position;
        if (!(p & kDisplayGenerated)) {
            if (position)
                *position = p;
            return true;
        }
    }
    return false;
}

uint32_t DisplayList::startPosition() const {
    uint32_t position = m_endPosition;
    firstSourcePosition(&position);
    return position;
}

bool DisplayList::endsWithPageBreak() const {
    const uint32_t count = m_entries.count();
    if (count == 0 || m_entries.at(count - 1).kind != kDisplayBreakItem)
        return false;
    const uint32_t breaks = kindCount(kDisplayBreakItem);
    const auto* last = static_cast<const BreakItem*>(recordAt(kDisplayBreakItem, breaks - 1));
    return last && last->type == BreakItem::kPageBreak;
}

void DisplayListMark::reset(DisplayList* list) {
    m_list = list;
    m_index = 0;
    for (uint32_t& c : m_counters)
        c = 0;
}

void DisplayListMark::set() {
    if (!m_list) {
        reset(nullptr);
        return;
    }
    m_index = m_list->entryCount();
    for (int32_t kind = 0; kind < kDisplayKindCount; ++kind)
        m_counters[kind] = m_list->kindCount(kind);
}

void* DisplayListMark::entryOfKind(int32_t kind) const {
    if (!m_list || !validKind(kind))
        return nullptr;
    // Reading never grows a list: a mark whose counter is at or past the
    // kind's count (a stale mark, or one at the end) finds no record.
    void* record = m_list->m_stores[kind]->at(m_counters[kind]);
    if (!record && g_staleMarkReporter && currentKind() == kind)
        checkForEdit("read", true);
    return record;
}

// The first kind whose counter differs from the items of that kind before
// the mark's index, with that number; kDisplayKindCount when none does.
int32_t DisplayListMark::firstWrongCounter(uint32_t& actual) const {
    uint32_t counts[kDisplayKindCount] = {};
    const uint32_t n = m_list ? std::min(m_index, m_list->entryCount()) : 0;
    // A block's entries at a time.
    for (uint32_t i = 0; i < n;) {
        uint32_t run = 0;
        const DisplayEntry* entries = m_list->m_entries.runAt(i, &run);
        run = std::min(run, n - i);
        for (uint32_t j = 0; j < run; ++j)
            if (validKind(entries[j].kind))
                ++counts[entries[j].kind];
        i += run;
    }
    for (int32_t kind = 0; kind < kDisplayKindCount; ++kind)
        if (counts[kind] != m_counters[kind]) {
            actual = counts[kind];
            return kind;
        }
    return kDisplayKindCount;
}

bool DisplayListMark::matchesList() const {
    uint32_t actual = 0;
    return !m_list ||
           (m_index <= m_list->entryCount() && firstWrongCounter(actual) == kDisplayKindCount);
}

bool DisplayListMark::checkForEdit(const char* edit, bool always) const {
    if (!g_staleMarkReporter || !m_list)
        return true;
    // The check counts the entries in front of the mark; checking one edit
    // in so many keeps long lists affordable, and a mark left stale stays
    // stale, so a later check still finds it.
    if (!always && ++g_editsSinceCheck < g_checkEvery)
        return true;
    g_editsSinceCheck = 0;
    uint32_t actual = 0;
    const int32_t kind = firstWrongCounter(actual);
    if (kind == kDisplayKindCount)
        return true;
    g_staleMarkReporter(edit, kind, m_counters[kind], actual);
    return false;
}

bool DisplayListMark::previous() {
    if (!m_list || m_index == 0 || m_index > m_list->entryCount())
        return false;
    --m_index;
    uint32_t& c = m_counters[m_list->entry(m_index).kind];
    if (c > 0)
        --c;
    return true;
}
