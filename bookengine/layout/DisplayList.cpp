#include "bookengine/layout/DisplayList.h"

#include <algorithm>
#include <new>

#include "bookengine/base/LinkTarget.h"
#include "bookengine/layout/GdiWindow.h"
#include "bookengine/layout/ImageObject.h"

namespace {

// A storage grows to at least this many slots: a page's list is built up
// from a few items read ahead to hundreds, and each growth moves them all.
constexpr uint64_t kFewestSlots = 32;

// The typed steps over a storage of T: raw slots in one allocation, only
// the items constructed; a free slot holds nothing, so nothing a removed
// record held stays referenced.
template <class T> struct Gap {
    static constexpr bool kPlain = std::is_trivially_copyable<T>::value;

    static T* items(const DisplayListStorage& s) { return reinterpret_cast<T*>(s.items); }

    static T* allocate(uint64_t slots) {
        if (slots == 0 || slots * sizeof(T) > 0x7FFFFFFFull)
            return nullptr;
        return static_cast<T*>(
            ::operator new(static_cast<size_t>(slots * sizeof(T)), std::nothrow));
    }

    static void destroy(T* a, uint32_t from, uint32_t n) {
        if constexpr (!kPlain)
            for (uint32_t i = 0; i < n; ++i)
                a[from + i].~T();
    }

    static void release(DisplayListStorage& s) {
        if (T* a = items(s)) {
            destroy(a, 0, s.gapStart);
            destroy(a, s.gapStart + s.gapSize, s.count - s.gapStart);
            ::operator delete(a);
        }
        s.items = nullptr;
        s.count = s.gapStart = s.gapSize = 0;
    }

    // Moves the item in slot `from` to the free slot `to`, leaving `from` free.
    static void moveItem(T* a, uint32_t to, uint32_t from) {
        new (a + to) T(std::move(a[from]));
        a[from].~T();
    }

    // The gap starts at index (at most count) afterwards.
    static void moveGap(DisplayListStorage& s, uint32_t index) {
        T* a = items(s);
        const uint32_t gap = s.gapSize;
        if (gap == 0 || index == s.gapStart) {
            s.gapStart = index;
            return;
        }
        if (index < s.gapStart) {
            // The items from index up to the gap go above it, top first.
            const uint32_t n = s.gapStart - index;
            if constexpr (kPlain)
                std::memmove(static_cast<void*>(a + index + gap), a + index, n * sizeof(T));
            else
                for (uint32_t i = n; i-- > 0;)
                    moveItem(a, index + gap + i, index + i);
        } else {
            // The items above the gap up to index come down below it.
            const uint32_t n = index - s.gapStart;
            if constexpr (kPlain)
                std::memmove(static_cast<void*>(a + s.gapStart), a + s.gapStart + gap,
                             n * sizeof(T));
            else
                for (uint32_t i = 0; i < n; ++i)
                    moveItem(a, s.gapStart + i, s.gapStart + gap + i);
        }
        s.gapStart = index;
    }

    // Moves the items into `slots` new slots, in order, the gap at their end.
    static bool reallocate(DisplayListStorage& s, uint64_t slots) {
        T* moved = allocate(slots);
        if (!moved)
            return false;
        T* a = items(s);
        const uint32_t above = s.count - s.gapStart;
        if constexpr (kPlain) {
            if (s.gapStart)
                std::memcpy(static_cast<void*>(moved), a, s.gapStart * sizeof(T));
            if (above)
                std::memcpy(static_cast<void*>(moved + s.gapStart), a + s.gapStart + s.gapSize,
                            above * sizeof(T));
        } else {
            for (uint32_t i = 0; i < s.gapStart; ++i) {
                new (moved + i) T(std::move(a[i]));
                a[i].~T();
            }
            for (uint32_t i = 0; i < above; ++i) {
                T& item = a[s.gapStart + s.gapSize + i];
                new (moved + s.gapStart + i) T(std::move(item));
                item.~T();
            }
        }
        ::operator delete(a);
        s.items = reinterpret_cast<char*>(moved);
        s.gapStart = s.count;
        s.gapSize = static_cast<uint32_t>(slots - s.count);
        return true;
    }

    // Room for n items; false when memory runs out (nothing changed).
    static bool reserve(DisplayListStorage& s, uint32_t n) {
        return uint64_t(s.count) + s.gapSize >= n || grow(s, n);
    }

    // The growing step of reserve, apart from its test that every edit takes.
    __attribute__((noinline)) static bool grow(DisplayListStorage& s, uint32_t n) {
        const uint64_t slots = uint64_t(s.count) + s.gapSize;
        const uint64_t wanted = std::max<uint64_t>({n, slots * 2, kFewestSlots});
        return reallocate(s, wanted) || (wanted > n && reallocate(s, n));
    }

    // After reserve(count + 1).
    static void insert(DisplayListStorage& s, uint32_t index, T&& item) {
        moveGap(s, index);
        new (items(s) + index) T(std::move(item));
        ++s.gapStart;
        --s.gapSize;
        ++s.count;
    }

    static void removeRange(DisplayListStorage& s, uint32_t index, uint32_t n) {
        if (n == 0)
            return;
        T* a = items(s);
        if (s.gapStart >= index + n) {
            // The gap is above the range: it takes the range in from below.
            moveGap(s, index + n);
            destroy(a, index, n);
            s.gapStart = index;
        } else {
            moveGap(s, index);
            destroy(a, index + s.gapSize, n);
        }
        s.gapSize += n;
        s.count -= n;
    }

    // Copies n items of another storage from `from` on to the end, after
    // reserve(count + n).
    static void appendFrom(DisplayListStorage& s, const DisplayListStorage& other, uint32_t from,
                           uint32_t n) {
        moveGap(s, s.count);
        T* a = items(s);
        for (uint32_t i = 0; i < n; ++i)
            new (a + s.count + i) T(*static_cast<const T*>(other.slot(from + i)));
        s.gapStart += n;
        s.gapSize -= n;
        s.count += n;
    }

    // Gives back the free slots of a storage more than half free.
    static void shrink(DisplayListStorage& s) {
        if (s.count == 0)
            release(s);
        else if (s.gapSize > s.count)
            reallocate(s, s.count);
    }

    static void takeFrom(DisplayListStorage& s, DisplayListStorage& other) {
        if (&other == &s)
            return;
        release(s);
        s.items = other.items;
        s.count = other.count;
        s.gapStart = other.gapStart;
        s.gapSize = other.gapSize;
        other.items = nullptr;
        other.count = other.gapStart = other.gapSize = 0;
    }
};

} // namespace

// One record list. Callers reserve before they insert or copy, so the
// writing steps cannot fail half-way.
class DisplayList::RecordStore : public DisplayListStorage {
public:
    explicit RecordStore(uint32_t size) : DisplayListStorage(size) {}
    virtual ~RecordStore() = default;
    // Record i, or null at or past the count.
    void* at(uint32_t i) const { return slotOrNull(i); }
    virtual bool reserve(uint32_t n) = 0;
    // A copy of the record (which may be one of this list's) at the index;
    // false when memory runs out (nothing changed).
    virtual bool insertCopy(uint32_t index, const void* record) = 0;
    // The record (not one of this list's) moved in at the index; false when
    // memory runs out (nothing changed, the record untouched).
    virtual bool insertMoved(uint32_t index, void* record) = 0;
    virtual void removeRange(uint32_t index, uint32_t n) = 0;
    // After reserve(count + n).
    virtual void appendFrom(const RecordStore& other, uint32_t from, uint32_t n) = 0;
    virtual void clear() = 0;
    virtual void shrink() = 0;
    virtual void takeFrom(RecordStore& other) = 0;
};

namespace {

template <class R> class TypedRecordStore : public DisplayList::RecordStore {
public:
    TypedRecordStore() : RecordStore(sizeof(R)) {}
    ~TypedRecordStore() override { Gap<R>::release(*this); }

    bool reserve(uint32_t n) override { return Gap<R>::reserve(*this, n); }
    bool insertCopy(uint32_t index, const void* record) override {
        R copy = *static_cast<const R*>(record); // the record may be one of these
        if (count == 0xFFFFFFFFu || !Gap<R>::reserve(*this, count + 1))
            return false;
        Gap<R>::insert(*this, index, std::move(copy));
        return true;
    }
    bool insertMoved(uint32_t index, void* record) override {
        if (count == 0xFFFFFFFFu || !Gap<R>::reserve(*this, count + 1))
            return false;
        Gap<R>::insert(*this, index, std::move(*static_cast<R*>(record)));
        return true;
    }
    void removeRange(uint32_t index, uint32_t n) override { Gap<R>::removeRange(*this, index, n); }
    void appendFrom(const RecordStore& other, uint32_t from, uint32_t n) override {
        Gap<R>::appendFrom(*this, other, from, n);
    }
    void clear() override { Gap<R>::release(*this); }
    void shrink() override { Gap<R>::shrink(*this); }
    void takeFrom(RecordStore& other) override { Gap<R>::takeFrom(*this, other); }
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
struct DisplayList::StoreSet {
    TypedRecordStore<ParagraphFormat> paragraphFormats;
    TypedRecordStore<PageAttribute> pageAttributes;
    TypedRecordStore<BreakItem> breakItems;
    TypedRecordStore<LineRecord> lineRecords;
    TypedRecordStore<TableStart> tableStarts;
    TypedRecordStore<TableRow> tableRows;
    TypedRecordStore<TableCell> tableCells;
    TypedRecordStore<TextRun> textRuns;
    TypedRecordStore<TextStyle> textStyles;
    TypedRecordStore<EmbeddedItem> embeddedItems;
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
    for (int32_t kind = 0; kind < kDisplayKindCount; ++kind)
        m_records[kind] = m_stores[kind];
}

DisplayList::~DisplayList() {
    Gap<DisplayEntry>::release(m_entries);
}

uint32_t DisplayList::kindCount(int32_t kind) const {
    return validKind(kind) ? m_stores[kind]->count : 0;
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
    if (!record || index > m_entries.count || counter > records->count ||
        m_entries.count == 0xFFFFFFFFu)
        return false;
    // The entries get their room first; the record's copy fails or
    // succeeds whole, and the entry's write after it cannot fail.
    if (!Gap<DisplayEntry>::reserve(m_entries, m_entries.count + 1) ||
        !records->insertCopy(counter, record))
        return false;
    Gap<DisplayEntry>::insert(m_entries, index, DisplayEntry{position, kind});
    return true;
}

bool DisplayList::insertMovedItem(uint32_t index, uint32_t counter, int32_t kind, uint32_t position,
                                  void* record) {
    RecordStore* records = m_stores[kind];
    if (!record || index > m_entries.count || counter > records->count ||
        m_entries.count == 0xFFFFFFFFu)
        return false;
    if (!Gap<DisplayEntry>::reserve(m_entries, m_entries.count + 1) ||
        !records->insertMoved(counter, record))
        return false;
    Gap<DisplayEntry>::insert(m_entries, index, DisplayEntry{position, kind});
    return true;
}

bool DisplayList::append(int32_t kind, uint32_t position, const void* record) {
    if (kind < 0 || kind > kDisplayTableCell)
        return false;
    return insertItem(m_entries.count, m_stores[kind]->count, kind, position, record);
}

bool DisplayList::appendTextRun(uint32_t position, const TextRun& run) {
    return insertItem(m_entries.count, kindCount(kDisplayTextRun), kDisplayTextRun, position, &run);
}

bool DisplayList::appendTextRun(uint32_t position, TextRun&& run) {
    return insertMovedItem(m_entries.count, kindCount(kDisplayTextRun), kDisplayTextRun, position,
                           &run);
}

bool DisplayList::appendStyle(uint32_t position, const TextStyle& style) {
    return insertItem(m_entries.count, kindCount(kDisplayTextStyle), kDisplayTextStyle, position,
                      &style);
}

bool DisplayList::appendEmbedded(uint32_t position, const EmbeddedItem& item) {
    return insertItem(m_entries.count, kindCount(kDisplayEmbeddedItem), kDisplayEmbeddedItem,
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
    if (mark.m_list != this || mark.m_index >= m_entries.count)
        return;
    mark.checkForEdit("removeAt");
    const int32_t kind = entry(mark.m_index).kind;
    RecordStore* records = m_stores[kind];
    if (mark.m_counters[kind] < records->count)
        records->removeRange(mark.m_counters[kind], 1);
    Gap<DisplayEntry>::removeRange(m_entries, mark.m_index, 1);
}

void DisplayList::removeRange(const DisplayListMark& from, const DisplayListMark& to) {
    if (from.m_list != this || to.m_list != this || from.m_index > to.m_index ||
        to.m_index > m_entries.count)
        return;
    if (from.checkForEdit("removeRange"))
        to.checkForEdit("removeRange");
    for (int32_t kind = 0; kind < kDisplayKindCount; ++kind) {
        const uint32_t a = from.m_counters[kind];
        const uint32_t b = to.m_counters[kind];
        if (a < b && b <= m_stores[kind]->count)
            m_stores[kind]->removeRange(a, b - a);
    }
    Gap<DisplayEntry>::removeRange(m_entries, from.m_index, to.m_index - from.m_index);
}

bool DisplayList::reserveFor(const DisplayListMark& from, const DisplayListMark& to) {
    if (from.m_index > to.m_index)
        return false;
    const uint64_t entries = uint64_t(m_entries.count) + (to.m_index - from.m_index);
    if (entries > 0xFFFFFFFEull ||
        !Gap<DisplayEntry>::reserve(m_entries, static_cast<uint32_t>(entries)))
        return false;
    for (int32_t kind = 0; kind < kDisplayKindCount; ++kind) {
        if (from.m_counters[kind] > to.m_counters[kind])
            return false;
        const uint64_t n =
            uint64_t(m_stores[kind]->count) + (to.m_counters[kind] - from.m_counters[kind]);
        if (n > 0xFFFFFFFEull || !m_stores[kind]->reserve(static_cast<uint32_t>(n)))
            return false;
    }
    return true;
}

void DisplayList::appendItems(const DisplayList& source, const DisplayListMark& a,
                              const DisplayListMark& b) {
    Gap<DisplayEntry>::appendFrom(m_entries, source.m_entries, a.m_index, b.m_index - a.m_index);
    for (int32_t kind = 0; kind < kDisplayKindCount; ++kind)
        m_stores[kind]->appendFrom(*source.m_stores[kind], a.m_counters[kind],
                                   b.m_counters[kind] - a.m_counters[kind]);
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
    if (&tail == &source && &head != &source && head.holdsNoItems() &&
        end.m_index - mark.m_index < mark.m_index) {
        // The source keeps its tail, shorter than the head, and the head has
        // nothing to lose: the head takes the source's arrays and gives up
        // the tail, and the source takes a copy of the tail.
        DisplayList newTail;
        if (!newTail.reserveFor(mark, end))
            return false;
        newTail.appendItems(source, mark, end);
        const uint32_t endPosition = source.m_endPosition;
        PageAttributeBlock* const attributes = source.m_attributes;
        head.takeFrom(source);
        for (int32_t kind = 0; kind < kDisplayKindCount; ++kind) {
            RecordStore& records = *head.m_stores[kind];
            if (mark.m_counters[kind] < records.count)
                records.removeRange(mark.m_counters[kind], records.count - mark.m_counters[kind]);
        }
        Gap<DisplayEntry>::removeRange(head.m_entries, mark.m_index,
                                       head.m_entries.count - mark.m_index);
        source.takeFrom(newTail);
        source.m_endPosition = endPosition;
        source.m_attributes = attributes;
        head.m_endPosition = source.startPosition();
        head.m_attributes = attributes;
        return true;
    }
    if (&tail == &source && &head != &source && head.holdsNoItems()) {
        // The source keeps its tail and the head has nothing to lose: the
        // head is copied straight into it and taken off the source's front,
        // with no other list built.
        if (!head.reserveFor(start, mark))
            return false;
        head.appendItems(source, start, mark);
        for (int32_t kind = 0; kind < kDisplayKindCount; ++kind)
            if (mark.m_counters[kind] > 0)
                source.m_stores[kind]->removeRange(0, mark.m_counters[kind]);
        Gap<DisplayEntry>::removeRange(source.m_entries, 0, mark.m_index);
        head.m_endPosition = source.startPosition();
        head.m_attributes = source.m_attributes;
        return true;
    }
    DisplayList newHead;
    DisplayList newTail;
    if (!newHead.reserveFor(start, mark) || !newTail.reserveFor(mark, end))
        return false;
    newHead.appendItems(source, start, mark);
    newTail.appendItems(source, mark, end);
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
    Gap<DisplayEntry>::takeFrom(m_entries, other.m_entries);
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
    target.appendItems(other, start, end);
    target.m_endPosition = other.m_endPosition;
    target.m_attributes = other.m_attributes;
    if (copy)
        takeFrom(*copy);
    return true;
}

bool DisplayList::holdsNoItems() const {
    if (m_entries.count != 0)
        return false;
    for (const RecordStore* s : m_stores)
        if (s->count != 0)
            return false;
    return true;
}

void DisplayList::clear() {
    for (RecordStore* s : m_stores)
        s->clear();
    Gap<DisplayEntry>::release(m_entries);
    m_endPosition = 0;
    m_attributes = nullptr;
}

void DisplayList::shrink() {
    for (RecordStore* s : m_stores)
        s->shrink();
}

bool DisplayList::firstSourcePosition(uint32_t* position) const {
    for (uint32_t i = 0; i < m_entries.count; ++i) {
        const uint32_t p = entry(i).position;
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
    const uint32_t count = m_entries.count;
    if (count == 0 || entry(count - 1).kind != kDisplayBreakItem)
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

void* DisplayListMark::missedRead(int32_t kind) const {
    if (g_staleMarkReporter && currentKind() == kind)
        checkForEdit("read", true);
    return nullptr;
}

// The first kind whose counter differs from the items of that kind before
// the mark's index, with that number; kDisplayKindCount when none does.
int32_t DisplayListMark::firstWrongCounter(uint32_t& actual) const {
    uint32_t counts[kDisplayKindCount] = {};
    const uint32_t n = m_list ? std::min(m_index, m_list->entryCount()) : 0;
    if (n > 0) {
        // The entries below the gap, then those above it.
        // Every entry's kind is one insertItem checked; the mask keeps the
        // count in bounds without a test an entry.
        uint32_t tally[16] = {};
        const DisplayListStorage& entries = m_list->m_entries;
        const auto* all = reinterpret_cast<const DisplayEntry*>(entries.items);
        const uint32_t below = std::min(n, entries.gapStart);
        for (uint32_t j = 0; j < below; ++j)
            ++tally[all[j].kind & 15];
        const DisplayEntry* above = all + entries.gapSize;
        for (uint32_t j = below; j < n; ++j)
            ++tally[above[j].kind & 15];
        for (int32_t kind = 0; kind < kDisplayKindCount; ++kind)
            counts[kind] = tally[kind];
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
