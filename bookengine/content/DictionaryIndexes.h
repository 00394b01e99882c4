#pragma once
// The interactions between collected items that a reference book lists in
// three indexes of one record database: the item index (tag 40 of an item
// lists the flat numbers of its groups), the group index (tag 23 of a group
// lists the groups it interacts with and tag 37, value for value, the flat
// number of the interaction's description) and the description index.
// Every pair of items is looked up and each interaction collected once.

#include "bookengine/base/SegmentedArray.h"
#include "bookengine/base/WideString.h"
#include "bookengine/vela/IndexReader.h"

#include <cstdint>

class IndexTable;
class IndexTagReader;
class RecordDatabase;

// One interaction: the two items in the item index, their interacting groups
// in the group index and the description in the description index ({-1, -1}
// for description number -1, {-1, -2} for -2 or one out of range).
struct InteractionMatch {
    IndexPosition itemI;
    IndexPosition itemJ;
    IndexPosition groupX;
    IndexPosition groupY;
    IndexPosition description;
};

class DictionaryIndexes {
public:
    // Null when memory runs out.
    static DictionaryIndexes* create();
    static void destroy(DictionaryIndexes* indexes);

    ~DictionaryIndexes();
    DictionaryIndexes(const DictionaryIndexes&) = delete;
    DictionaryIndexes& operator=(const DictionaryIndexes&) = delete;

    // Opens the three indexes by their header records in the database; true
    // when any of them failed (all three are tried).
    bool open(RecordDatabase* database, uint16_t itemIndex, uint16_t groupIndex,
              uint16_t descriptionIndex);
    // Closes the indexes and frees the item positions.
    void close();

    // The item names to search (the caller keeps them alive).
    void setItems(const TypedSegmentedArray<WideString>* items) { m_items = items; }

    // Looks up every pair of items; true when a new match was recorded.
    // *error is set when an item is not in the item index, an entry can't
    // be read or memory runs out (no pair is searched when an item is
    // missing).
    bool findInteractions(bool* error);

    uint32_t matchCount() const { return m_matches.count(); }
    // The i-th match; null past the last.
    const InteractionMatch* match(uint32_t i) const;
    int32_t currentMatch() const { return m_currentMatch; }
    void setCurrentMatch(int32_t match) { m_currentMatch = match; }

    IndexTable* itemIndex() const { return m_itemIndex; }
    IndexTable* groupIndex() const { return m_groupIndex; }
    IndexTable* descriptionIndex() const { return m_descriptionIndex; }

private:
    struct Search;

    DictionaryIndexes() = default;

    void findPair(Search& search, uint32_t i, uint32_t j);
    void findGroups(Search& search, uint32_t i, uint32_t j, uint32_t x, uint32_t y);
    void record(Search& search, const InteractionMatch& match, uint32_t description);

    IndexTable* m_itemIndex = nullptr;        // counted
    IndexTable* m_groupIndex = nullptr;       // counted
    IndexTable* m_descriptionIndex = nullptr; // counted
    TypedSegmentedArray<IndexPosition> m_itemPositions;
    TypedSegmentedArray<InteractionMatch> m_matches;
    int32_t m_currentMatch = -1;
    const TypedSegmentedArray<WideString>* m_items = nullptr;
};
