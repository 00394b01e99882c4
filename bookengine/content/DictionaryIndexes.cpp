/*
 * Turns item names into positions in the item index, then compares the groups of each two items
 * and collects the interactions listed between them. findInteractions resolves all names first;
 * findPair then walks the group numbers of both entries, findGroups searches one group's partners
 * for the other, and record drops what is already known. One Search object carries the tag readers
 * and the error and recorded flags through these steps, and an error stops the loops. open and
 * setItems have to come before a search. The collected matches outlive close and later searches,
 * and are freed only by the destructor.
 */
#include "bookengine/content/DictionaryIndexes.h"

#include "bookengine/base/RecordDatabase.h"
#include "bookengine/content/IndexTable.h"
#include "bookengine/vela/IndexTagReader.h"

#include <new>

namespace {

constexpr uint32_t kItemGroupsTag = 40;
constexpr uint32_t kGroupPartnersTag = 23;
constexpr uint32_t kGroupDescriptionsTag = 37;

// The entry a flat number names, moved to from the first entry: -1 is no
// position, -2 or a number the index doesn't reach the past-the-end one.
IndexPosition positionOfNumber(const IndexReader& reader, int32_t number) {
    // Numbers arrive as unsigned values cast to signed, so 0xFFFFFFFF is -1 and 0xFFFFFFFE is -2.
    // Any other negative number also counts as past the end here.
    if (number == -1)
        return kNoIndexPosition;
    if (number < 0)
        return kIndexPastEnd;
    IndexPosition position{1, 0};
    if (reader.moveBy(number, position) != 0)
        return kIndexPastEnd;
    return position;
}

// The description is not compared, so two interactions that differ only in it count as the same.
bool sameMatch(const InteractionMatch& a, const InteractionMatch& b) {
    return a.itemI == b.itemI && a.itemJ == b.itemJ && a.groupX == b.groupX && a.groupY == b.groupY;
}

// The same interaction seen from the other side. If the collected names are A, B, A, the pairs (A,
// B) and (B, A) both come up, and groups 3 and 7 of the first return as 7 and 3 in the second.
bool mirroredMatch(const InteractionMatch& a, const InteractionMatch& b) {
    return a.itemI == b.itemJ && a.itemJ == b.itemI && a.groupX == b.groupY && a.groupY == b.groupX;
}

// Opens the reader of a table; true on failure (the reader left closed).
bool openReader(IndexTable* table, RecordDatabase* database, uint16_t headerRecord) {
    if (!table || !database || headerRecord >= database->recordCount())
        return true;
    // A failed open is followed by close so that the reader isn't left half set up.
    if (table->reader()->open(database, headerRecord)) {
        table->reader()->close();
        return true;
    }
    return false;
}

} // namespace

// The tag readers and the outcome of one search.
struct DictionaryIndexes::Search {
    // Two tag readers share the item index because a pair needs both of its entries at once;
    // likewise two share the group index to walk two tags of one entry side by side.
    Search(IndexReader& items, IndexReader& groups)
        : itemTagsI(items), itemTagsJ(items), partners(groups), descriptions(groups) {}

    IndexTagReader itemTagsI;
    IndexTagReader itemTagsJ;
    IndexTagReader partners;     // tag 23 of group x
    IndexTagReader descriptions; // tag 37 of group x, in step
    bool error = false;
    bool recorded = false;
};

DictionaryIndexes* DictionaryIndexes::create() {
    auto* indexes = new (std::nothrow) DictionaryIndexes();
    if (!indexes)
        return nullptr;
    indexes->m_itemIndex = new (std::nothrow) IndexTable();
    indexes->m_groupIndex = new (std::nothrow) IndexTable();
    indexes->m_descriptionIndex = new (std::nothrow) IndexTable();
    // The destructor skips null tables, so a partly built object can simply be deleted.
    if (!indexes->m_itemIndex || !indexes->m_groupIndex || !indexes->m_descriptionIndex) {
        delete indexes;
        return nullptr;
    }
    return indexes;
}

void DictionaryIndexes::destroy(DictionaryIndexes* indexes) {
    delete indexes;
}

DictionaryIndexes::~DictionaryIndexes() {
    // The readers are closed while the tables are still held; the references are given up only
    // afterwards.
    close();
    m_matches.freeBlocks();
    for (IndexTable* table : {m_itemIndex, m_groupIndex, m_descriptionIndex})
        if (table)
            table->release();
}

bool DictionaryIndexes::open(RecordDatabase* database, uint16_t itemIndex, uint16_t groupIndex,
                             uint16_t descriptionIndex) {
    // The results go into variables first, since || on the calls themselves would skip the
    // remaining indexes after a failure.
    const bool items = openReader(m_itemIndex, database, itemIndex);
    const bool groups = openReader(m_groupIndex, database, groupIndex);
    const bool descriptions = openReader(m_descriptionIndex, database, descriptionIndex);
    return items || groups || descriptions;
}

void DictionaryIndexes::close() {
    for (IndexTable* table : {m_itemIndex, m_groupIndex, m_descriptionIndex})
        if (table)
            table->reader()->close();
    m_itemPositions.freeBlocks();
}

const InteractionMatch* DictionaryIndexes::match(uint32_t i) const {
    return i < m_matches.count() ? &m_matches.at(i) : nullptr;
}

bool DictionaryIndexes::findInteractions(bool* error) {
    bool failed = false;
    if (error)
        *error = false;
    if (!m_itemIndex || !m_groupIndex || !m_descriptionIndex)
        return false;
    Search search(*m_itemIndex->reader(), *m_groupIndex->reader());
    if (search.itemTagsI.readTagTable() || search.itemTagsJ.readTagTable() ||
        search.partners.readTagTable() || search.descriptions.readTagTable())
        return false;

    m_itemPositions.clear();
    const uint32_t count = m_items ? m_items->count() : 0;
    // Room for all positions is taken before the first look-up, and a search without items
    // reserves nothing.
    if (count && !m_itemPositions.reserve(count)) {
        if (error)
            *error = true;
        return false;
    }
    IndexReader* items = m_itemIndex->reader();
    for (uint32_t i = 0; i < count; ++i) {
        IndexPosition position = kNoIndexPosition;
        if (!items->findText(m_items->at(i), &position, false)) {
            // A missing item doesn't end the loop: it stores no position, so the list keeps one
            // slot per item, and the pairs are skipped below.
            failed = true;
            position = kNoIndexPosition;
        }
        m_itemPositions.atGrow(i) = position;
    }
    if (!failed) {
        // Each unordered pair comes up once: three items give (0,1), (0,2) and (1,2). Writing i +
        // 1 < count keeps an empty list from wrapping, as count - 1 would.
        for (uint32_t i = 0; i + 1 < count && !search.error; ++i)
            for (uint32_t j = i + 1; j < count && !search.error; ++j)
                findPair(search, i, j);
    }
    if (error)
        *error = failed || search.error;
    // Matches recorded before an error stay, so the result can be true while *error is set as
    // well.
    return search.recorded;
}

void DictionaryIndexes::findPair(Search& search, uint32_t i, uint32_t j) {
    if (search.itemTagsI.setEntry(m_itemPositions.at(i)) ||
        search.itemTagsJ.setEntry(m_itemPositions.at(j))) {
        search.error = true;
        return;
    }
    uint32_t length = 0;
    uint32_t perEntry = 0;
    // An item without groups has no interactions; that is not an error.
    if (search.itemTagsI.findTag(kItemGroupsTag, &length, &perEntry))
        return;
    const uint32_t groupsI = search.itemTagsI.countValuesBefore(length, perEntry);
    for (uint32_t a = 0; a < groupsI && !search.error; ++a) {
        uint32_t x = 0;
        if (search.itemTagsI.readValues(&x, 1, true))
            break;
        uint32_t lengthJ = 0;
        uint32_t perEntryJ = 0;
        // The tag is looked up again for every group of item i, because the inner loop below reads
        // the values of item j to their end.
        if (search.itemTagsJ.findTag(kItemGroupsTag, &lengthJ, &perEntryJ))
            return;
        const uint32_t groupsJ = search.itemTagsJ.countValuesBefore(lengthJ, perEntryJ);
        for (uint32_t b = 0; b < groupsJ && !search.error; ++b) {
            uint32_t y = 0;
            if (search.itemTagsJ.readValues(&y, 1, true))
                break;
            findGroups(search, i, j, x, y);
        }
    }
}

void DictionaryIndexes::findGroups(Search& search, uint32_t i, uint32_t j, uint32_t x, uint32_t y) {
    const IndexReader& groups = *m_groupIndex->reader();
    const IndexPosition groupX = positionOfNumber(groups, static_cast<int32_t>(x));
    if (groupX.record < 0)
        return; // a number past the index names no group
    if (search.partners.setEntry(groupX) || search.descriptions.setEntry(groupX)) {
        search.error = true;
        return;
    }
    uint32_t length = 0;
    uint32_t perEntry = 0;
    if (search.partners.findTag(kGroupPartnersTag, &length, &perEntry) ||
        search.descriptions.findTag(kGroupDescriptionsTag, &length, &perEntry))
        return;
    for (;;) {
        uint32_t partner = 0;
        uint32_t description = 0;
        // Both read pointers are kept to notice a read that succeeds without moving on; without
        // that test the loop might not end.
        const uint8_t* before23 = search.partners.readPointer();
        const uint8_t* before37 = search.descriptions.readPointer();
        if (search.partners.readValues(&partner, 1, true) ||
            search.descriptions.readValues(&description, 1, true) ||
            search.partners.readPointer() == before23 ||
            search.descriptions.readPointer() == before37)
            return;
        // Both values have been read by now, so skipping a partner keeps the two tags in step.
        // With partners 4, 9, 12 and descriptions 100, 101, 102, a search for group 9 takes 101.
        if (partner != y)
            continue;
        InteractionMatch match;
        match.itemI = m_itemPositions.at(i);
        match.itemJ = m_itemPositions.at(j);
        match.groupX = groupX;
        match.groupY = positionOfNumber(groups, static_cast<int32_t>(partner));
        record(search, match, description);
        if (search.error)
            return;
    }
}

void DictionaryIndexes::record(Search& search, const InteractionMatch& match,
                               uint32_t description) {
    // The whole list is compared, earlier searches included, so repeating a search adds nothing
    // and leaves recorded false.
    for (uint32_t k = 0; k < m_matches.count(); ++k) {
        const InteractionMatch& known = m_matches.at(k);
        if (sameMatch(known, match) || mirroredMatch(known, match))
            return;
    }
    InteractionMatch added = match;
    // The description is resolved only for a new match. A number that names no entry still leaves
    // the match recorded, with a negative position.
    added.description =
        positionOfNumber(*m_descriptionIndex->reader(), static_cast<int32_t>(description));
    if (m_matches.append(added) < 0) {
        search.error = true;
        return;
    }
    search.recorded = true;
}
