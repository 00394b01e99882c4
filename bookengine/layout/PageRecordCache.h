#pragma once
// The page records a layout context knows: the first page (the start of
// the body), up to 64 further records in a cache whose lookups stamp what
// they find with a use clock, and the last page once layout has met the
// end of the text.

#include "bookengine/base/SegmentedArray.h"
#include "bookengine/layout/PageRecord.h"

#include <cstdint>

class PageRecordCache {
public:
    static constexpr uint32_t kCapacity = 64;

    PageRecordCache() = default;
    PageRecordCache(const PageRecordCache&) = delete;
    PageRecordCache& operator=(const PageRecordCache&) = delete;

    PageRecord& first() { return m_first; }
    const PageRecord& first() const { return m_first; }
    bool firstValid() const { return m_firstValid != 0; }
    void setFirstValid(bool valid) { m_firstValid = valid ? 1 : 0; }
    // The first record's start, ~0 when it is not valid.
    uint32_t firstStart() const { return m_firstValid ? m_first.start : ~0u; }

    uint32_t count() const { return m_records.count(); }
    PageRecord& at(uint32_t i) const { return m_records.at(i); }

    // The record that answers (position, direction) by the matching rules,
    // the first record before the cache; no stamp.
    PageRecord* match(uint32_t position, int32_t direction);
    // As match, with ±3 taken as three one-line steps; what is found is
    // stamped.
    PageRecord* find(uint32_t position, int32_t direction);
    void stamp(PageRecord& record) { record.stamp = m_useClock++; }

    // A reset record added at the end; null when the cache is full or
    // memory runs out.
    PageRecord* append();
    // Drops every cached record but the first in index order.
    void keepFirstOnly();
    // A new text: the first record is forgotten and the clock restarts.
    void restart();
    // The first record and every cached one forgotten.
    void clear();

    int32_t lastPageNumber() const { return m_lastPageNumber; }
    uint32_t lastPageStart() const { return m_lastPageStart; }
    void setLastPage(int32_t number, uint32_t start) {
        m_lastPageNumber = number;
        m_lastPageStart = start;
    }
    void forgetLastPage() { m_lastPageNumber = -1; }

private:
    PageRecord m_first;
    uint8_t m_firstValid = 0;
    TypedSegmentedArray<PageRecord> m_records{2}; // 4 a block
    uint32_t m_useClock = 0;
    int32_t m_lastPageNumber = -1;
    uint32_t m_lastPageStart = 0;
};
