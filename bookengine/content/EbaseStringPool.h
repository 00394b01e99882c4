#pragma once
// The texts shared by the pooled-text cells of a user database's tables,
// each with the number of cells that use it. An entry whose count falls to
// 0 stays in the pool; saving writes only the entries in use. Texts are
// never changed or removed, so no two entries are equal, and they are found
// through a hash of their units rather than by a walk of the pool (a load
// interns every text of the file).

#include <cstdint>
#include <unordered_map>

#include "bookengine/base/SegmentedArray.h"
#include "bookengine/base/WideString.h"

class EbaseStringPool {
public:
    EbaseStringPool();
    EbaseStringPool(const EbaseStringPool&) = delete;
    EbaseStringPool& operator=(const EbaseStringPool&) = delete;

    // The index of the first entry equal to the text (exact), its count
    // raised by one unless loading; else a new entry with count 1 (0 when
    // loading). -1 when memory runs out.
    int32_t intern(const WideString& text, bool loading);
    // One use more or less of entry i (nothing for an index not in the pool).
    void addUse(int32_t i);
    void releaseUse(int32_t i);

    // The text of entry i; the empty text for -1 or any index not in the pool.
    const WideString& text(int32_t i) const;
    int32_t useCount(int32_t i) const;
    uint32_t count() const { return m_texts.count(); }

    // Moves a text into the shared blocks of short texts.
    void store(WideString& text) { m_store.store(text); }

private:
    static uint64_t hashOf(const WideString& text);

    WideStringPool m_store;
    TypedSegmentedArray<WideString> m_texts;
    TypedSegmentedArray<int32_t> m_useCounts;
    std::unordered_multimap<uint64_t, uint32_t> m_byHash; // entry indexes by text hash
};
