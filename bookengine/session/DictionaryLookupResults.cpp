/*
 * Holds the rows of a word list and turns a lookup panel's state into a block of bytes and back.
 * Rows stay in the order they were appended; a separate vector of indexes, when built, decides the
 * order in which positions reach them, and changing the number of rows discards it. The block
 * writer walks the list by position, so rows are stored in the order shown and a restored list
 * needs no index. Reader and writer mirror each other field by field and measure padding from the
 * block's first tag, so a change on one side must be made on the other.
 */
#include "bookengine/session/DictionaryLookupResults.h"

#include "bookengine/base/ByteStream.h"

#include <algorithm>
#include <cstring>

const char16_t kAllLanguagesTarget[] = u"#ALL_LANGUAGES";

// ---- items ----

LookupResultItem& LookupResultItem::operator=(const LookupResultItem& other) {
    // The copy constructor runs through here too, so a field added to the item must also be copied
    // below, or copies lose it.
    if (&other == this)
        return *this;
    textA = other.textA;
    textB = other.textB;
    language = other.language;
    word2 = other.word2;
    sortKey = other.sortKey;
    target = other.target;
    return *this;
}

LookupResultItem::~LookupResultItem() = default;

void LookupResultItem::setTarget(LinkTarget* newTarget) {
    target.assign(newTarget);
}

// The kind is tested as well as the text, so a numbered entry whose text happens to be the same is
// not taken for this row.
bool LookupResultItem::isAllLanguagesRow() const {
    return target && target->kind == LinkTarget::kUrl &&
           target->text == WideString(kAllLanguagesTarget);
}

// Returns a new object that the caller has to take over; readList hands it straight to a RefPtr.
LinkTarget* makeEntryTarget(const WideString& text, int32_t number) {
    LinkTarget* target = new LinkTarget;
    target->kind = LinkTarget::kDictionaryPosition;
    target->text = text;
    target->position = number;
    return target;
}

LinkTarget* makeAllLanguagesTarget() {
    LinkTarget* target = new LinkTarget;
    target->kind = LinkTarget::kUrl;
    target->text = WideString(kAllLanguagesTarget);
    return target;
}

// ---- the list ----

uint32_t LookupResultList::itemIndex(int32_t position) const {
    // The caller must have checked the position against the item count. The index is either empty
    // or as long as the item list, which append and removeLast ensure by dropping it. With the
    // index {2, 0, 1}, position 0 gives item 2.
    const uint32_t i = static_cast<uint32_t>(position);
    return m_sortIndex.empty() ? i : m_sortIndex[i];
}

const LookupResultItem* LookupResultList::itemAt(CollectionPosition position) const {
    // Seen as unsigned, a negative entry becomes a huge number, so one comparison refuses both
    // ends of the range.
    if (!position.isEntry() || static_cast<uint32_t>(position.entry) >= m_items.count())
        return nullptr;
    return &m_items.at(itemIndex(position.entry));
}

// Steps back one row, and from the first row to the start, where it stays. An entry beyond the
// list is first pulled in: with 3 rows, entry 7 gives min(7, 3) - 1 = 2, the last row.
CollectionPosition LookupResultList::previous(CollectionPosition position) {
    const int32_t n = static_cast<int32_t>(m_items.count());
    if (n == 0 || position.atStart)
        return CollectionPosition::start();
    if (position.atEnd)
        return CollectionPosition::at(n - 1);
    if (position.entry <= 0)
        return CollectionPosition::start();
    return CollectionPosition::at(std::min(position.entry, n) - 1);
}

// Steps forward one row, and from the last row to the end, where it stays. An empty list gives the
// end at once, even from the start, so a walk such as the one in writeList does nothing.
CollectionPosition LookupResultList::next(CollectionPosition position) {
    const int32_t n = static_cast<int32_t>(m_items.count());
    if (n == 0 || position.atEnd)
        return CollectionPosition::end();
    if (position.atStart || position.entry < 0)
        return CollectionPosition::at(0);
    if (position.entry + 1 >= n)
        return CollectionPosition::end();
    return CollectionPosition::at(position.entry + 1);
}

bool LookupResultList::entryText(CollectionPosition position, WideString& out) {
    return formattedText(position, 0, out);
}

// The flags are ignored, and out keeps its old text when the position holds no item.
bool LookupResultList::formattedText(CollectionPosition position, uint32_t, WideString& out) {
    const LookupResultItem* item = itemAt(position);
    if (!item)
        return false;
    out = item->textA;
    return true;
}

void LookupResultList::keyData(CollectionPosition position, CollectionKeyData& out) {
    out.clear();
    const LookupResultItem* item = itemAt(position);
    if (!item)
        return;
    // Bit 24 is the lowest bit of byte 3. A row without a target gets this mark alone, whatever
    // its language.
    if (!item->target) {
        out.words[0] = 1u << 24;
        return;
    }
    // The mask removes the sublanguage: 0x0411 becomes 17 and leaves the words at zero, while
    // 0x0409 becomes 9 and sets byte 0.
    const uint32_t primary = item->language & 0x3FF;
    if (primary != 4 && primary != 17 && primary != 18)
        out.words[0] = 1;
}

bool LookupResultList::shortIdentifier(CollectionPosition position, uint32_t, WideString& out) {
    const LookupResultItem* item = itemAt(position);
    if (!item)
        return false;
    out = item->textB;
    return true;
}

// The number is the row's place in the order shown, not the index of the item behind it, and it is
// not checked against the count.
int32_t LookupResultList::indexOf(CollectionPosition position) {
    if (position.atEnd)
        return -2;
    if (position.atStart || position.entry < 0)
        return -1;
    return position.entry;
}

bool LookupResultList::append(const LookupResultItem& item) {
    // An index built earlier would be one entry short, and itemIndex would read past its end. The
    // rows fall back to the order of appending until buildSortIndex runs again.
    dropSortIndex();
    return m_items.append(item) >= 0;
}

void LookupResultList::removeLast() {
    // The item removed is the one appended last, which in a sorted list need not be the last row
    // shown. The index must go because it would still name that item.
    dropSortIndex();
    if (m_items.count() > 0)
        m_items.removeLast();
}

namespace {

// Top-down: both halves sorted, then merged; on equal keys the left half's
// item comes first.
void mergeSort(std::vector<uint32_t>& index, std::vector<uint32_t>& scratch, size_t low,
               size_t high, const TypedSegmentedArray<LookupResultItem>& items) {
    // The range runs from low up to but not including high, so an empty list ends here as well.
    // Only indexes move, the items stay put: the keys 5, 3, 5, 1 give the index {3, 1, 0, 2}, with
    // the two fives in their old order.
    if (high - low < 2)
        return;
    const size_t middle = low + (high - low) / 2;
    mergeSort(index, scratch, low, middle, items);
    mergeSort(index, scratch, middle, high, items);
    size_t left = low, right = middle, out = low;
    while (left < middle && right < high) {
        // The right item goes first only when its key is strictly smaller; this is what keeps
        // equal keys in order.
        if (items.at(index[right]).sortKey < items.at(index[left]).sortKey)
            scratch[out++] = index[right++];
        else
            scratch[out++] = index[left++];
    }
    while (left < middle)
        scratch[out++] = index[left++];
    while (right < high)
        scratch[out++] = index[right++];
    // The merge one level up reads its halves from index, so the merged run has to be copied back
    // before returning.
    std::copy(scratch.begin() + static_cast<std::ptrdiff_t>(low),
              scratch.begin() + static_cast<std::ptrdiff_t>(high),
              index.begin() + static_cast<std::ptrdiff_t>(low));
}

} // namespace

bool LookupResultList::buildSortIndex() {
    const uint32_t n = m_items.count();
    // The work is done on local vectors and swapped in at the end, so running out of memory here
    // leaves the previous order in force.
    std::vector<uint32_t> index, scratch;
    try {
        index.resize(n);
        scratch.resize(n);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (uint32_t i = 0; i < n; ++i)
        index[i] = i;
    mergeSort(index, scratch, 0, n, m_items);
    m_sortIndex.swap(index);
    return true;
}

// ---- the state block ----

LookupPanelState::~LookupPanelState() = default;

namespace {

constexpr char kTag[4] = {'L', 'T', 'T', 'S'};
// The words, the target number and the three lengths of an item.
constexpr uint32_t kItemHeader = 20;

// The output is written only once all four bytes have arrived, so a field keeps its default when
// the stream ends early.
bool readLe32(ByteStream& stream, uint32_t* out) {
    uint8_t bytes[4];
    if (!stream.read(bytes, 4))
        return false;
    *out = readUInt32LE(bytes);
    return true;
}

// The bits are kept as they are: 0xFFFFFFFF comes back as -1.
bool readLeInt(ByteStream& stream, int32_t* out) {
    uint32_t value = 0;
    if (!readLe32(stream, &value))
        return false;
    *out = static_cast<int32_t>(value);
    return true;
}

// n UTF-16 units, little-endian; the caller has checked that 2 n bytes
// remain.
bool readUnits(ByteStream& stream, uint32_t n, WideString& out) {
    out = WideString();
    if (n == 0)
        return true;
    char16_t* units = nullptr;
    if (!out.lockBuffer(n, &units))
        return false;
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t b[2];
        if (!stream.read(b, 2))
            return false;
        // Each unit is put together from its bytes, low byte first, whatever the byte order of the
        // machine: 0x42, 0x30 gives 0x3042.
        units[i] = static_cast<char16_t>(b[0] | (b[1] << 8));
    }
    return true;
}

// Rounds the read position up to a multiple of 4 from the block's start.
bool alignFrom(ByteStream& stream, uint32_t blockStart) {
    const uint32_t used = stream.readPosition() - blockStart;
    // With 45 bytes used the padding is 3, up to 48; the outer mask turns the 4 that an aligned 48
    // would give into 0.
    const uint32_t padding = (4 - (used & 3)) & 3;
    return stream.skip(padding);
}

bool readList(ByteStream& stream, uint32_t blockStart, RefPtr<LookupResultList>& out) {
    uint32_t count = 0;
    if (!readLe32(stream, &count))
        return false;
    // Each item takes at least its 20 header bytes.
    if (count > stream.remaining() / kItemHeader)
        return false;
    // The list is handed to out before its items are read, so a failure further on leaks nothing
    // and leaves the complete rows with the caller. A count of zero gives an empty list, not null.
    LookupResultList* list = new LookupResultList;
    out.adopt(list);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t words = 0, lengths[3] = {};
        int32_t number = -1;
        if (!readLe32(stream, &words) || !readLeInt(stream, &number) ||
            !readLe32(stream, &lengths[0]) || !readLe32(stream, &lengths[1]) ||
            !readLe32(stream, &lengths[2]))
            return false;
        // The sum is taken in 64 bits because three 32-bit lengths can wrap: 0x80000000 twice
        // would add up to 0 and pass the check. This check also covers the three readUnits calls
        // below.
        const uint64_t textBytes = 2 * (uint64_t(lengths[0]) + lengths[1] + lengths[2]);
        if (textBytes > stream.remaining())
            return false;
        LookupResultItem item;
        // The language is the low half and word2 the high half: 0x00030409 gives 0x0409 and 3.
        item.language = static_cast<uint16_t>(words & 0xFFFF);
        item.word2 = static_cast<uint16_t>(words >> 16);
        WideString targetText;
        if (!readUnits(stream, lengths[0], targetText) ||
            !readUnits(stream, lengths[1], item.textA) ||
            !readUnits(stream, lengths[2], item.textB))
            return false;
        // The number -1 is reserved for items without an entry number. Text beside it then means
        // the all-languages row, whose target is made from the constant, and no text means no
        // target.
        if (number != -1)
            item.target.adopt(makeEntryTarget(targetText, number));
        else if (!targetText.isEmpty())
            item.target.adopt(makeAllLanguagesTarget());
        if (!list->append(item) || !alignFrom(stream, blockStart))
            return false;
    }
    return true;
}

bool writeLe32(ByteStream& stream, uint32_t value) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    return stream.writeBytes(4, bytes);
}

bool writeUnits(ByteStream& stream, const WideString& text) {
    for (uint32_t i = 0; i < text.length(); ++i) {
        const char16_t unit = text.data()[i];
        const uint8_t bytes[2] = {static_cast<uint8_t>(unit), static_cast<uint8_t>(unit >> 8)};
        if (!stream.writeBytes(2, bytes))
            return false;
    }
    return true;
}

// Uses the stream's length where alignFrom uses the read position, since writing appends at the
// end. With 46 bytes used it adds 2 zeros.
bool padFrom(ByteStream& stream, uint32_t blockStart) {
    static const uint8_t zeros[4] = {};
    const uint32_t used = stream.length() - blockStart;
    return stream.writeBytes((4 - (used & 3)) & 3, zeros);
}

bool writeList(ByteStream& stream, uint32_t blockStart, LookupResultList* list) {
    // A missing list is stored as a count of zero and so comes back as an empty one.
    if (!list)
        return writeLe32(stream, 0);
    if (!writeLe32(stream, static_cast<uint32_t>(list->count())))
        return false;
    for (CollectionPosition p = list->next(CollectionPosition::start()); p.isEntry();
         p = list->next(p)) {
        const LookupResultItem* item = list->itemAt(p);
        const LinkTarget* target = item->target.get();
        // A URL target, like a missing one, has no number and is stored as all ones, which
        // readList sees as -1.
        const bool numbered = target && target->kind != LinkTarget::kUrl;
        const WideString empty;
        const WideString& targetText = target ? target->text : empty;
        // Five words, then the three texts, then padding. Texts of 2, 3 and 0 units take 20 + 10
        // bytes, and 2 zeros bring the item to 32.
        if (!writeLe32(stream, (uint32_t(item->word2) << 16) | item->language) ||
            !writeLe32(stream, numbered ? static_cast<uint32_t>(target->position) : 0xFFFFFFFFu) ||
            !writeLe32(stream, targetText.length()) || !writeLe32(stream, item->textA.length()) ||
            !writeLe32(stream, item->textB.length()) || !writeUnits(stream, targetText) ||
            !writeUnits(stream, item->textA) || !writeUnits(stream, item->textB) ||
            !padFrom(stream, blockStart))
            return false;
    }
    return true;
}

} // namespace

bool readLookupPanelState(ByteStream& stream, LookupPanelState& out) {
    const uint32_t tagsEnd = stream.readPosition();
    // Steps back over the three tags, already consumed, to where the writer began counting. Twelve
    // is a multiple of 4, so the fallback to 0 at a read position of 0 gives the same padding.
    const uint32_t blockStart = tagsEnd >= 12 ? tagsEnd - 12 : 0;
    // These 24 bytes are the six words read next, which is why the results of those reads are not
    // tested.
    if (stream.remaining() < 24)
        return false;
    uint32_t centred = 0, l1 = 0, l2 = 0;
    readLeInt(stream, &out.anchorX);
    readLeInt(stream, &out.anchorY);
    readLe32(stream, &centred);
    readLe32(stream, &out.mode);
    out.centred = centred != 0;
    out.hasHeader = true;
    readLe32(stream, &l1);
    readLe32(stream, &l2);
    // readUnits relies on its caller for this check; doubling in 64 bits keeps a huge length from
    // wrapping to a small one.
    if (2 * uint64_t(l1) > stream.remaining() || !readUnits(stream, l1, out.headword))
        return false;
    out.hasHeadword = true;
    if (2 * uint64_t(l2) > stream.remaining() || !readUnits(stream, l2, out.secondText))
        return false;
    out.hasSecondText = true;
    // The two texts follow each other without a gap and share one padding before the lists.
    if (!alignFrom(stream, blockStart) || !readList(stream, blockStart, out.shown) ||
        !readList(stream, blockStart, out.full))
        return false;
    return readLeInt(stream, &out.firstShown) && readLeInt(stream, &out.current);
}

bool writeLookupPanelState(ByteStream& stream, const LookupPanelState& state) {
    // Tested before the first write, so a refused state leaves the stream untouched. A failure
    // later on leaves the part already written in it.
    if (state.mode & kLookupNotSaved)
        return false;
    // The block may start at any offset in the stream, since its padding depends on the distance
    // from here and not on the absolute position.
    const uint32_t blockStart = stream.length();
    // The fixed part first, so that a stream that cannot grow fails early.
    if (!stream.writeBytes(4, kTag) || !stream.writeBytes(4, kTag) || !stream.writeBytes(4, kTag) ||
        !writeLe32(stream, static_cast<uint32_t>(state.anchorX)) ||
        !writeLe32(stream, static_cast<uint32_t>(state.anchorY)) ||
        !writeLe32(stream, state.centred ? 1 : 0) || !writeLe32(stream, state.mode) ||
        !writeLe32(stream, state.headword.length()) ||
        !writeLe32(stream, state.secondText.length()) || !writeUnits(stream, state.headword) ||
        !writeUnits(stream, state.secondText) || !padFrom(stream, blockStart) ||
        !writeList(stream, blockStart, state.shown.get()) ||
        !writeList(stream, blockStart, state.full.get()) ||
        !writeLe32(stream, static_cast<uint32_t>(state.firstShown)) ||
        !writeLe32(stream, static_cast<uint32_t>(state.current)))
        return false;
    return stream.ok();
}
