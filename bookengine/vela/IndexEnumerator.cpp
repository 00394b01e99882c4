/*
 * Walks a navigation index, stored as a flat list of entries, as a tree by following tags that
 * hold the flat numbers of parent, first child and last child, and reads fields of the entry
 * reached. open must succeed first: it opens the indexes from the book, attaches the lookup and,
 * in root mode, stands on entry 0. Moves go through setCurrent, which keeps the lookup on the
 * enumerator's entry, while m_index and m_siblings hold the place among the siblings. setEntry,
 * findTag, readValues, readCncxText, readEntryKey and moveBy return nonzero on failure, the
 * reverse of the bool methods defined here.
 */
#include "bookengine/vela/IndexEnumerator.h"

#include "bookengine/vela/VelaBook.h"

namespace {

constexpr uint32_t kNavigationKind = 4;
constexpr uint32_t kIndexNamesKind = 7;

} // namespace

// --- IndexEntryLookup ------------------------------------------------------

IndexEntryLookup::~IndexEntryLookup() = default;

// Builds the tag reader over the given reader, so detach with null before that reader goes. A
// header record number of 0xFFFF counts as none and fails the attach, since fieldTag matches
// directory entries by that number.
bool IndexEntryLookup::attach(IndexReader* reader) {
    m_reader = reader;
    m_tags.reset();
    m_headerRecord = -1;
    if (!reader || !reader->isOpen())
        return false;
    m_tags = std::make_unique<IndexTagReader>(*reader);
    if (!m_tags->isValid())
        return false;
    const uint16_t header = reader->headerRecordNumber();
    m_headerRecord = header == 0xFFFF ? -1 : header;
    return m_headerRecord != -1;
}

bool IndexEntryLookup::setPosition(IndexPosition position) {
    m_position = position;
    return m_tags && !m_tags->setEntry(position);
}

// Sets the tag reader to m_position on each call, so the result does not depend on what was read
// before. A tag that is empty or has more than one value per group counts as missing. So does a
// value above INT32_MAX, which the cast could turn negative.
int32_t IndexEntryLookup::tagNumber(uint32_t tag) {
    if (!m_tags || m_tags->setEntry(m_position))
        return -1;
    uint32_t length = 0;
    uint32_t perEntry = 0;
    if (m_tags->findTag(tag, &length, &perEntry) || length == 0 || perEntry != 1)
        return -1;
    uint32_t value = 0;
    if (m_tags->readValues(&value, 1, false) || value > INT32_MAX)
        return -1;
    return static_cast<int32_t>(value);
}

// The tag holds an offset, not the text itself; readCncxText resolves it. Emptying out again after
// a failed read keeps partial text from the caller.
bool IndexEntryLookup::tagText(uint32_t tag, WideString& out) {
    out.setEmpty();
    const int32_t offset = tagNumber(tag);
    if (offset < 0)
        return false;
    if (m_tags->readCncxText(static_cast<uint32_t>(offset), out, false)) {
        out.setEmpty();
        return false;
    }
    return true;
}

bool IndexEntryLookup::text(WideString& out) {
    return tagText(3, out);
}
int32_t IndexEntryLookup::number() {
    return tagNumber(1);
}
int32_t IndexEntryLookup::depth() {
    return tagNumber(4);
}
bool IndexEntryLookup::secondText(WideString& out) {
    return tagText(5, out);
}

uint32_t IndexEntryLookup::fieldTag(const char16_t* name, uint32_t length, uint32_t* type) {
    if (type)
        *type = 0;
    if (!m_directory || m_headerRecord < 0)
        return 0xFF;
    return namedFieldTag(*m_directory, name, length, m_headerRecord, type);
}

bool IndexEntryLookup::textField(const char16_t* name, uint32_t length, WideString& out) {
    out.setEmpty();
    uint32_t type = 0;
    const uint32_t tag = fieldTag(name, length, &type);
    // Type 0 marks a text field, any other type a number field. A name asked for through the wrong
    // one of textField and numberField counts as missing.
    if (tag == 0xFF || type != 0)
        return false;
    return tagText(tag, out);
}

int32_t IndexEntryLookup::numberField(const char16_t* name, uint32_t length) {
    uint32_t type = 0;
    const uint32_t tag = fieldTag(name, length, &type);
    if (tag == 0xFF || type == 0)
        return -1;
    return tagNumber(tag);
}

// --- IndexEnumerator -------------------------------------------------------

IndexEnumerator::IndexEnumerator(VelaBook* book, bool rootMode)
    : m_book(book), m_rootMode(rootMode) {}

// m_lookup is declared before m_navigation and so is destroyed after it. Detaching it here drops
// its tag reader while the navigation index it was built over still exists; m_tags goes first for
// the same reason.
IndexEnumerator::~IndexEnumerator() {
    m_tags.reset();
    m_lookup.attach(nullptr);
    m_navigation.close();
    m_directory.close();
}

bool IndexEnumerator::open() {
    if (!m_book || !m_book->openIndexByKind(kNavigationKind, m_navigation))
        return false;
    // The names directory is optional: without it open goes on and only the fields looked up by
    // name are missing.
    m_hasDirectory = m_book->openIndexByKind(kIndexNamesKind, m_directory);
    if (!m_lookup.attach(&m_navigation))
        return false;
    m_lookup.setDirectory(m_hasDirectory ? &m_directory : nullptr);
    m_tags = std::make_unique<IndexTagReader>(m_navigation);
    if (!m_tags->isValid() || m_navigation.entryTotal() == 0)
        return false;
    if (!m_rootMode)
        return true;
    // Root mode needs entry 0 to be a top-level entry. Out of root mode no entry is chosen here,
    // so positionAfterBar or placeAt must follow.
    const IndexPosition first = m_navigation.positionOf(0);
    if (!setCurrent(first))
        return false;
    m_index = 0;
    m_siblings = topLevelCount();
    return !hasParent();
}

int64_t IndexEnumerator::tagValue(IndexPosition entry, uint32_t tag) {
    return m_tags ? singleTagValue(*m_tags, entry, tag) : -1;
}

// Tag values come from the file, so the number is checked against the entry total and INT32_MAX
// before the cast to int32_t.
bool IndexEnumerator::reference(IndexPosition entry, uint32_t tag, IndexPosition* out) {
    const int64_t value = tagValue(entry, tag);
    if (value < 0 || static_cast<uint64_t>(value) >= m_navigation.entryTotal() || value > INT32_MAX)
        return false;
    *out = m_navigation.positionOf(static_cast<int32_t>(value));
    return out->record >= 0;
}

// Checks the position before changing any state, so a failed move leaves enumerator and lookup on
// the old entry.
bool IndexEnumerator::setCurrent(IndexPosition position) {
    if (position.record < 0 || m_navigation.entryNumber(position) < 0)
        return false;
    m_position = position;
    m_lookup.setPosition(position);
    return true;
}

bool IndexEnumerator::hasParent() {
    IndexPosition parent;
    return reference(m_position, 21, &parent);
}

bool IndexEnumerator::hasChildren() {
    IndexPosition child;
    return reference(m_position, 22, &child);
}

int32_t IndexEnumerator::childCount(IndexPosition entry) {
    const int64_t first = tagValue(entry, 22);
    const int64_t last = tagValue(entry, 23);
    if (first < 0 || last < 0 || last < first)
        return 0;
    const int64_t total = static_cast<int64_t>(m_navigation.entryTotal());
    // Both ends count, and the range is cut at the end of the index: first 5, last 9 and 8 entries
    // in total give 5, cut to 3. A first child beyond the total makes the count negative, which
    // ends as 0.
    int64_t count = last - first + 1;
    if (count > total - first)
        count = total - first;
    if (count < 0)
        return 0;
    return count > INT32_MAX ? INT32_MAX : static_cast<int32_t>(count);
}

int32_t IndexEnumerator::topLevelCount() {
    // The count is kept after the first call; positionAfterBar overrides it with 1.
    if (m_topLevel >= 0)
        return m_topLevel;
    const uint64_t total = m_navigation.entryTotal();
    const IndexPosition first = m_navigation.positionOf(0);
    const int64_t child = tagValue(first, 22);
    int64_t count = 0;
    // Top-level entries are taken to come first in the list, so the first child of entry 0 follows
    // the last of them: first child 5 means entries 0 to 4, a count of 5.
    if (child >= 0) {
        count = child;
    } else {
        // Entry 0 has no child to tell the count, so entries are counted from the start until one
        // is not at depth 0.
        IndexPosition at = first;
        while (static_cast<uint64_t>(count) < total && tagValue(at, 4) == 0) {
            ++count;
            if (m_navigation.moveBy(1, at) != 0)
                break;
        }
    }
    if (static_cast<uint64_t>(count) > total)
        count = static_cast<int64_t>(total);
    m_topLevel = count > INT32_MAX ? INT32_MAX : static_cast<int32_t>(count);
    return m_topLevel;
}

int32_t IndexEnumerator::countIndexInSiblings(IndexPosition entry) {
    const int32_t number = m_navigation.entryNumber(entry);
    if (number < 0)
        return 0;
    IndexPosition parent;
    if (reference(entry, 21, &parent)) {
        // Siblings lie side by side, so the distance from the parent's first child is the index:
        // entry 12 under a parent whose first child is 9 has index 3.
        const int64_t first = tagValue(parent, 22);
        if (first < 0 || first > number)
            return 0;
        return static_cast<int32_t>(number - first);
    }
    // Without a parent, the index is the number of entries directly before this one that have the
    // same depth.
    const int64_t depth = tagValue(entry, 4);
    int32_t count = 0;
    IndexPosition at = entry;
    while (m_navigation.moveBy(-1, at) == 0 && tagValue(at, 4) == depth)
        ++count;
    return count;
}

bool IndexEnumerator::placeAt(IndexPosition position) {
    if (!setCurrent(position))
        return false;
    IndexPosition parent;
    if (reference(position, 21, &parent))
        m_siblings = childCount(parent);
    else
        m_siblings = topLevelCount();
    m_index = countIndexInSiblings(position);
    // The index must stay below the sibling count even when the file's tags disagree: index 6
    // among 4 siblings raises the count to 7.
    if (m_siblings <= m_index)
        m_siblings = m_index + 1;
    return true;
}

// Moves by the difference of the indexes in the flat list: from m_index 2 to index 5 is 3 entries
// on. An index equal to m_siblings succeeds without moving. m_index changes only after the move
// has worked.
bool IndexEnumerator::moveTo(int32_t index) {
    if (index < 0 || index > m_siblings)
        return false;
    if (index == m_siblings)
        return true;
    IndexPosition target = m_position;
    if (m_navigation.moveBy(index - m_index, target) != 0 || !setCurrent(target))
        return false;
    m_index = index;
    return true;
}

bool IndexEnumerator::toFirstSibling() {
    IndexPosition parent;
    if (reference(m_position, 21, &parent)) {
        IndexPosition first;
        if (!reference(parent, 22, &first) || !setCurrent(first))
            return false;
        m_index = 0;
        return true;
    }
    if (m_rootMode) {
        setCurrent(m_navigation.positionOf(0));
        m_index = 0;
    }
    return false;
}

bool IndexEnumerator::toLastSibling() {
    IndexPosition parent;
    if (reference(m_position, 21, &parent)) {
        IndexPosition last;
        if (!reference(parent, 23, &last) || !setCurrent(last))
            return false;
        m_index = m_siblings > 0 ? m_siblings - 1 : 0;
        return true;
    }
    return m_rootMode && m_siblings > 0 && moveTo(m_siblings - 1);
}

bool IndexEnumerator::toNextSibling() {
    // Out of root mode an entry without a parent is treated as having no siblings to step to.
    if (!m_rootMode && !hasParent())
        return false;
    if (m_index + 1 >= m_siblings)
        return false;
    return moveTo(m_index + 1);
}

bool IndexEnumerator::toPreviousSibling() {
    if (!m_rootMode && !hasParent())
        return false;
    if (m_index <= 0)
        return false;
    return moveTo(m_index - 1);
}

// The parent has its own set of siblings, so placeAt counts them and the index afresh.
bool IndexEnumerator::toParent() {
    IndexPosition parent;
    return reference(m_position, 21, &parent) && placeAt(parent);
}

bool IndexEnumerator::toFirstChild() {
    // The children must be counted before setCurrent changes m_position, from which childCount
    // reads here.
    const int32_t children = childCount(m_position);
    IndexPosition child;
    if (children <= 0 || !reference(m_position, 22, &child) || !setCurrent(child))
        return false;
    m_index = 0;
    m_siblings = children;
    return true;
}

IndexEntryLookup* IndexEnumerator::entryInfo() {
    m_lookup.setPosition(m_position);
    return &m_lookup;
}

int32_t IndexEnumerator::siblingCount() {
    return m_siblings;
}

int32_t IndexEnumerator::indexInSiblings() {
    return m_index;
}

// Stands on the entry the given number of moves after the "|" entry; 0 is the "|" entry itself.
bool IndexEnumerator::positionAfterBar(int32_t moves) {
    IndexPosition at;
    if (!findBarEntry(m_navigation, &at))
        return false;
    if (moves < 0 || m_navigation.moveBy(moves, at) != 0)
        return false;
    if (!placeAt(at))
        return false;
    // An entry reached this way without a parent is presented as the only one at its level,
    // whatever placeAt counted.
    if (!hasParent()) {
        m_topLevel = 1;
        m_siblings = 1;
        m_index = 0;
    }
    return true;
}

uint32_t namedFieldTag(IndexReader& directory, const char16_t* name, uint32_t length,
                       int64_t headerRecord, uint32_t* type) {
    if (type)
        *type = 0;
    if (!directory.isOpen() || !name || headerRecord < 0)
        return 0xFF;
    WideString key;
    if (!key.append(name, length))
        return 0xFF;
    IndexPosition entry;
    if (!directory.findText(key, &entry, true))
        return 0xFF;
    IndexTagReader tags(directory);
    uint32_t valueLength = 0;
    if (!tags.isValid() || tags.setEntry(entry) || tags.findTag(11, &valueLength, nullptr))
        return 0xFF;
    uint32_t triple[3];
    while (!tags.readValues(triple, 3, true)) {
        // The triple's record number is relative to the directory's base record: base 100 and
        // triple (0, 7, 3) name header record 107, with type 0 and tag 3. The sum is made in 64
        // bits so it cannot wrap.
        const int64_t record = static_cast<int64_t>(directory.baseRecord()) + triple[1];
        if (record == headerRecord) {
            if (type)
                *type = triple[0];
            return triple[2] > 0xFE ? 0xFF : triple[2];
        }
    }
    return 0xFF;
}

bool findBarEntry(IndexReader& navigation, IndexPosition* out) {
    static const uint8_t bar[] = {'|'};
    IndexPosition at;
    IndexFindRequest request;
    request.key = bar;
    request.length = 1;
    request.position = &at;
    request.codePage = 65001;
    navigation.find(request);
    if (at.record < 0)
        return false;
    // The result of find is not used, so the key is read back to make sure the position is on a
    // "|" entry. Only the first character is compared.
    WideString key;
    if (navigation.readEntryKey(key, at) || key.length() == 0 || key.data()[0] != u'|')
        return false;
    *out = at;
    return true;
}

// The 64-bit result keeps -1 apart from real values: a stored 0xFFFFFFFF comes back as 4294967295.
int64_t singleTagValue(IndexTagReader& tags, IndexPosition entry, uint32_t tag) {
    uint32_t length = 0;
    uint32_t perEntry = 0;
    uint32_t value = 0;
    if (tags.setEntry(entry) || tags.findTag(tag, &length, &perEntry) || length == 0 ||
        perEntry != 1 || tags.readValues(&value, 1, false))
        return -1;
    return value;
}

// open fails on a null book, so the book is used only after it succeeds. On failure the enumerator
// is destroyed but the book stays with the caller.
IndexEnumerator* makeIndexEnumerator(VelaBook* book, int32_t textPosition) {
    auto enumerator = std::make_unique<IndexEnumerator>(book, true);
    if (!enumerator->open())
        return nullptr;
    IndexPosition entry;
    if (!book->navigationEntryAt(textPosition, &enumerator->navigationIndex(), &entry) ||
        !enumerator->placeAt(entry))
        return nullptr;
    return enumerator.release();
}

// moves matters only out of root mode; in root mode the enumerator stays on entry 0, where open
// put it.
IndexEnumerator* makeIndexEnumeratorAt(VelaBook* book, int32_t moves, bool rootMode) {
    if (moves == -1 && !rootMode)
        return nullptr;
    auto enumerator = std::make_unique<IndexEnumerator>(book, rootMode);
    if (!enumerator->open())
        return nullptr;
    if (!rootMode && !enumerator->positionAfterBar(moves))
        return nullptr;
    return enumerator.release();
}
