// Where a key falls in the index's order: the entry number of a look-up's
// insertion point, the next key, in collation order, that an anagram's
// letters can make, where a walk goes on towards a key, and the run of
// entries with one key.
#include "bookengine/content/QueryResult.h"

#include <algorithm>

#include "bookengine/content/QueryResultParts.h"
#include "bookengine/vela/IndexSearch.h"

int64_t QueryResult::insertionNumberOfKey(const uint8_t* key, uint32_t length) {
    if (!m_table)
        return -1;
    IndexPosition at;
    IndexFindRequest request = encodedKeyRequest(key, length, &at);
    m_table->find(request);
    return insertionNumber(at);
}

int64_t QueryResult::insertionNumber(IndexPosition at) const {
    if (!m_table || at.record < 0)
        return -1;
    int64_t number = m_table->entryNumber(at);
    if (number < 0) {
        // Past the last entry of its record: the next record's first.
        number = m_table->entryNumber(IndexPosition{at.record + 1, 0});
        if (number < 0)
            number = entryTotal();
    }
    return number;
}

// The next key after entry n's (before it, backward) in collation order
// that is made of exactly the clause's letters: the longest usable prefix
// of the entry's key, then the next available letter beyond the key's own,
// then the remaining letters ascending (descending backward), all in the
// order of the keys. False when there is none.
bool QueryResult::buildAnagramKey(const QueryClause& c, int64_t n, bool forwardWalk,
                                  std::vector<uint8_t>& out) {
    out.clear();
    const AnagramLetters& a = *c.anagram;
    const IndexCollationInfo& info = m_table->collationInfo();
    const bool wide = info.wideKeys();
    const uint8_t* table = info.keyWeights();
    const uint32_t tableLength = info.keyWeightCount();
    const uint32_t letters = a.table.entries.count();
    std::vector<uint32_t> left(letters);
    for (uint32_t i = 0; i < letters; ++i)
        left[i] = a.table.entries[i].count;
    uint32_t length = 0;
    const uint8_t* stored =
        m_table->entryKey(m_table->positionOf(static_cast<int32_t>(n)), &length);
    if (!stored)
        return false;
    // The key's characters of non-zero weight, each with its place in the
    // key order.
    struct KeyChar {
        uint32_t weight;
        uint64_t order;
    };
    std::vector<KeyChar> keyChars;
    for (uint32_t i = 0; i + (wide ? 1 : 0) < length; i += wide ? 2 : 1) {
        const uint32_t ch =
            wide ? static_cast<uint32_t>(stored[i] << 8 | stored[i + 1]) : stored[i];
        if (const uint32_t w = keyCharWeight(ch, table, tableLength, wide))
            keyChars.push_back({w, keyCharOrder(ch, table, tableLength, wide)});
    }
    // The letter of a weight; -1 for a character that is not one of them.
    auto letterOf = [&](uint32_t w) -> int32_t {
        for (uint32_t i = 0; i < letters; ++i)
            if (a.letterWeight[i] == w)
                return static_cast<int32_t>(i);
        return -1;
    };
    // The k-th letter in the walk's order.
    auto nth = [&](uint32_t k) { return a.keyOrder[forwardWalk ? k : letters - 1 - k]; };
    std::vector<int32_t> used; // letter index of each prefix character
    while (used.size() < keyChars.size()) {
        const int32_t i = letterOf(keyChars[used.size()].weight);
        if (i < 0 || left[static_cast<size_t>(i)] == 0)
            break;
        --left[static_cast<size_t>(i)];
        used.push_back(i);
    }
    auto emit = [&](uint32_t i) {
        const uint16_t ch = a.table.entries[i].letter;
        if (wide)
            out.push_back(static_cast<uint8_t>(ch >> 8));
        out.push_back(static_cast<uint8_t>(ch));
    };
    for (size_t l = used.size() + 1; l-- > 0;) {
        if (l < used.size())
            ++left[static_cast<size_t>(used[l])]; // give the prefix character back
        int32_t choice = -1;
        bool anyLeft = false;
        for (uint32_t i = 0; i < letters; ++i)
            anyLeft = anyLeft || left[i] > 0;
        if (l == keyChars.size()) {
            // The whole key is usable: forward, the key with the rest added.
            if (!forwardWalk || !anyLeft)
                continue;
        } else {
            const uint64_t at = keyChars[l].order;
            for (uint32_t k = 0; k < letters; ++k) {
                const uint32_t i = nth(k);
                const uint64_t place = a.letterOrder[i];
                if (left[i] > 0 && (forwardWalk ? place > at : place < at)) {
                    choice = static_cast<int32_t>(i);
                    break;
                }
            }
            if (choice < 0 && !(!forwardWalk && !anyLeft))
                continue;
        }
        for (size_t k = 0; k < l; ++k)
            emit(static_cast<uint32_t>(used[k]));
        if (choice >= 0) {
            emit(static_cast<uint32_t>(choice));
            --left[static_cast<size_t>(choice)];
        }
        for (uint32_t k = 0; k < letters; ++k) {
            const uint32_t i = nth(k);
            for (uint32_t r = 0; r < left[i]; ++r)
                emit(i);
        }
        return true;
    }
    return false;
}

int64_t QueryResult::jumpToKey(Direction d, const std::vector<uint8_t>& key, int64_t n) {
    if (d == Direction::Forward) {
        const int64_t jump = insertionNumberOfKey(key.data(), static_cast<uint32_t>(key.size()));
        return jump > n ? jump : n + 1;
    }
    IndexPosition at;
    IndexFindRequest request =
        encodedKeyRequest(key.data(), static_cast<uint32_t>(key.size()), &at);
    request.firstOrLast = false; // the last of an equal run
    const bool found = m_table->find(request);
    int64_t jump = found ? m_table->entryNumber(at) : insertionNumber(at) - 1;
    if (at.record < 0)
        jump = n - 1;
    return jump < n ? jump : n - 1;
}

bool QueryResult::keyRun(const std::vector<uint8_t>& key, int64_t& first, int64_t& last) {
    first = last = -1;
    if (!m_table)
        return false;
    // Cut as a look-up of the text cuts it, to the key buffer.
    const uint32_t width = m_table->collationInfo().wideKeys() ? 2 : 1;
    const uint32_t length = static_cast<uint32_t>(
        std::min<size_t>(key.size(), kIndexKeyBufferSize - kIndexKeyBufferSize % width));
    IndexPosition low;
    IndexPosition high;
    IndexFindRequest request = encodedKeyRequest(key.data(), length, &low);
    if (!m_table->find(request))
        return false;
    // The run's last entry, as a look-up of the last would step to it.
    high = low;
    while (m_table->stepToSameKey(high, true) == 0) {
    }
    const int64_t lowNumber = m_table->entryNumber(low);
    const int64_t highNumber = m_table->entryNumber(high);
    if (lowNumber < 0 || highNumber < lowNumber)
        return false;
    first = lowNumber;
    last = highNumber;
    return true;
}

int64_t QueryResult::prefixRunEnd(const QueryClause& c, int64_t start) {
    const int64_t total = entryTotal();
    auto begins = [&](int64_t n) {
        uint32_t length = 0;
        const uint8_t* key = readableKey(n, &length);
        return key && m_table->keyMatchesPattern(key, length, c.prefixPattern);
    };
    if (start < 0 || start >= total || !begins(start))
        return start < 0 ? 0 : start;
    // Galloping from the start, then halving: the run is a few of the
    // probes' keys, whatever its length.
    int64_t good = start; // begins with the prefix
    int64_t bad = total;  // does not, or past the end
    for (int64_t step = 1; good + step < total; step *= 2) {
        if (!begins(good + step)) {
            bad = good + step;
            break;
        }
        good += step;
    }
    while (bad - good > 1) {
        const int64_t middle = good + (bad - good) / 2;
        if (begins(middle))
            good = middle;
        else
            bad = middle;
    }
    return bad;
}
