/*
 * Finds page records by text position and page step, looking at the first page before the cached
 * ones. A link between two pages can be read from either end, so one stored record may answer both
 * a forward and a backward step. find builds on match and stamps its result with a rising clock;
 * append adds blank records up to a fixed capacity.
 */
#include "bookengine/layout/PageRecordCache.h"
#include "bookengine/layout/PageStep.h"

#include <algorithm>

PageRecord* PageRecordCache::match(uint32_t position, int32_t direction) {
    if (m_firstValid) {
        // Nothing lies before the first page, so going back from its start or earlier ends there.
        if (direction <= 0 && position <= m_first.start)
            return &m_first;
        position = std::max(position, m_first.start);
    }
    // Yields the start of the wanted page, which may belong to another record. A record with start
    // 500, linkEnd 200 and direction d answers (200, d) with 500 and, unless it is one way, (500,
    // -d) with 200.
    const auto keyOf = [position, direction](const PageRecord& r, uint32_t& key) {
        if (direction == PageStep::kSame && r.start == position) {
            key = r.start;
            return true;
        }
        if (r.linkEnd == position && r.linkDirection == direction) {
            key = r.start;
            return true;
        }
        if (!r.oneWay && r.start == position && r.linkDirection == -direction) {
            key = r.linkEnd;
            return true;
        }
        return false;
    };
    uint32_t key = 0;
    bool found = m_firstValid && keyOf(m_first, key);
    for (uint32_t i = 0; !found && i < m_records.count(); ++i)
        found = keyOf(m_records.at(i), key);
    if (!found)
        return nullptr;
    if (m_firstValid && key == m_first.start)
        return &m_first;
    // The link alone is not enough: if no record starts at the key, the answer is null.
    for (uint32_t i = 0; i < m_records.count(); ++i) {
        if (m_records.at(i).start == key)
            return &m_records.at(i);
    }
    return nullptr;
}

PageRecord* PageRecordCache::find(uint32_t position, int32_t direction) {
    PageRecord* record = nullptr;
    if (direction == PageStep::kThreeLinesForward || direction == PageStep::kThreeLinesBack) {
        const int32_t step = direction > 0 ? PageStep::kLineForward : PageStep::kLineBack;
        for (int i = 0; i < 3; ++i) {
            // A step that does not move the start is not a line.
            record = match(position, step);
            if (!record || record->start == position)
                return nullptr;
            position = record->start;
        }
    } else {
        record = match(position, direction);
    }
    // Only the final record is stamped, not those passed on the way.
    if (record)
        stamp(*record);
    return record;
}

PageRecord* PageRecordCache::append() {
    const uint32_t n = m_records.count();
    if (n >= kCapacity || !m_records.reserve(n + 1))
        return nullptr;
    // The slot is reset before it is handed out; the fields that reset leaves alone are the
    // caller's to set.
    PageRecord* record = &m_records.atGrow(n);
    record->reset();
    return record;
}

void PageRecordCache::keepFirstOnly() {
    // Index 0 of the cache is kept, which is not m_first; that one is untouched.
    while (m_records.count() > 1)
        m_records.removeLast();
}

void PageRecordCache::restart() {
    // The cached records and the last page stay as they are.
    m_firstValid = 0;
    m_first.reset();
    m_useClock = 0;
}

void PageRecordCache::clear() {
    // Unlike restart, this frees the cached records but lets the clock run on.
    m_first.reset();
    m_firstValid = 0;
    m_records.freeBlocks();
}
