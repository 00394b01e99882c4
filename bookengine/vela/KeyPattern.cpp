/*
 * Turns a segmented pattern into one flat list of weights plus a length per segment, then tests
 * keys against it by weight. Setting a pattern replaces the previous one and fixes the key width
 * that later matching reads. Patterns that need only a whole-key or prefix test are compared while
 * the key is read. Others first collect the key's nonzero weights, then pin the first and last
 * segments and search for the middle ones in between.
 */
#include "bookengine/vela/KeyPattern.h"

#include <cstddef>

#include "bookengine/vela/IndexKeys.h"

namespace {

// True when the segment fits entirely inside the key's weights at this place. An empty segment
// fits anywhere up to and including the key's end.
template <class Char>
bool segmentAt(const uint32_t* key, size_t keySize, size_t at, const Char* segment,
               uint32_t length) {
    if (at + length > keySize)
        return false;
    for (uint32_t i = 0; i < length; ++i)
        if (!segment[i].wildcard && segment[i].weight != key[at + i])
            return false;
    return true;
}

} // namespace

void KeyPattern::set(std::vector<Char> chars, std::vector<uint32_t> segmentLengths, bool wideKeys) {
    m_chars = std::move(chars);
    m_lengths = std::move(segmentLengths);
    m_units = wideKeys;
}

// Each segment length counts source characters, so the read position runs on across segments even
// when characters are dropped. The stored lengths count only what was kept, which keeps their sum
// equal to the size of m_chars, as matches() needs to locate the last segment.
void KeyPattern::setCodes(const uint8_t* pattern, const uint32_t* segmentLengths,
                          uint32_t segmentCount, uint32_t wildcard, const uint8_t* table,
                          uint32_t tableCount, bool wide) {
    m_units = wide;
    m_chars.clear();
    m_lengths.clear();
    if (!table)
        tableCount = 0;
    uint64_t at = 0;
    for (uint32_t s = 0; s < segmentCount; ++s) {
        uint32_t kept = 0;
        for (uint32_t i = 0; i < segmentLengths[s]; ++i, ++at) {
            const uint32_t code =
                wide ? static_cast<uint32_t>(pattern[2 * at] << 8 | pattern[2 * at + 1])
                     : pattern[at];
            // Tested before weighing, so a wildcard code whose own weight is 0 still stays in the
            // pattern. Its stored weight of 0 is never compared.
            const bool any = code == wildcard;
            const uint32_t weight = any ? 0 : keyCharWeight(code, table, tableCount, wide);
            if (!any && weight == 0)
                continue; // an ignorable character matches nothing of the key
            m_chars.push_back({weight, any});
            ++kept;
        }
        // Pushed even when nothing was kept, because the number of segments decides what is
        // anchored: lengths 1,1,1 with an ignorable middle character become 1,0,1 and still allow
        // a gap.
        m_lengths.push_back(kept);
    }
}

void KeyPattern::setBytes(const uint8_t* pattern, const uint32_t* segmentLengths,
                          uint32_t segmentCount, uint8_t wildcard, const uint8_t* table) {
    setCodes(pattern, segmentLengths, segmentCount, wildcard, table, 256, false);
}

void KeyPattern::setUnits(const uint8_t* pattern, const uint32_t* segmentLengths,
                          uint32_t segmentCount, uint16_t wildcard, const uint8_t* weights,
                          uint32_t weightCount) {
    setCodes(pattern, segmentLengths, segmentCount, wildcard, weights, weightCount, true);
}

bool KeyPattern::matches(const uint8_t* key, uint32_t keyLength, const uint8_t* table,
                         uint32_t tableCount) const {
    const bool units = m_units;
    if (!table)
        tableCount = 0;
    auto keyWeight = [&](uint32_t i) {
        return units ? keyCharWeight(static_cast<uint32_t>(key[2 * i] << 8 | key[2 * i + 1]), table,
                                     tableCount, true)
                     : keyCharWeight(key[i], table, tableCount, false);
    };
    const uint32_t count = static_cast<uint32_t>(m_lengths.size());
    const Char* pattern = m_chars.data();
    const size_t patternSize = m_chars.size();
    // An empty second segment means the pattern ended in an open tail, so only the start of the
    // key has to fit. Neither form needs the weights stored.
    if (count == 1 || (count == 2 && m_lengths[1] == 0)) {
        // The whole key, or its start, weight by weight as it is read.
        const bool whole = count == 1;
        const uint32_t length = m_lengths[0];
        uint32_t j = 0;
        for (uint32_t i = 0; i < keyLength; ++i) {
            const uint32_t w = keyWeight(i);
            if (w == 0)
                continue;
            // The pattern is used up but the key has another weighted character: fine for a
            // prefix, a mismatch for a whole key. Trailing ignorable characters never get here.
            if (j >= length)
                return !whole;
            if (!pattern[j].wildcard && pattern[j].weight != w)
                return false;
            ++j;
        }
        return j == length;
    }
    // The key's weights, on the stack for keys of ordinary length.
    uint32_t local[256];
    std::vector<uint32_t> heap;
    uint32_t* weights = local;
    // Dropping ignorable characters can only shorten the key, so keyLength entries are always
    // enough.
    if (keyLength > sizeof local / sizeof local[0]) {
        heap.resize(keyLength);
        weights = heap.data();
    }
    size_t keySize = 0;
    for (uint32_t i = 0; i < keyLength; ++i)
        if (const uint32_t w = keyWeight(i))
            weights[keySize++] = w;
    // Without segments only a key with no weighted character matches; this must come before the
    // lengths are indexed below.
    if (count == 0)
        return keySize == 0;
    const uint32_t lastLength = m_lengths[count - 1];
    const Char* last = pattern + patternSize - lastLength;
    if (!segmentAt(weights, keySize, 0, pattern, m_lengths[0]))
        return false;
    size_t at = m_lengths[0];
    // The first and last segments may not share characters: with lengths 2 and 2, a key of 3
    // weights fails even if both ends fit.
    if (keySize < at + lastLength)
        return false;
    const size_t lastAt = keySize - lastLength;
    const Char* segment = pattern + m_lengths[0];
    // Taking the earliest fit leaves the most room for later segments, so no backtracking is
    // needed. The search stops at lastAt to keep clear of the last segment: for segments 1, 2 and
    // 3 of one weight each and key 1 2 2 3, the middle one is found at 1 and the last is tested at
    // 3.
    for (uint32_t s = 1; s + 1 < count; ++s) {
        const uint32_t length = m_lengths[s];
        bool found = false;
        for (; at + length <= lastAt; ++at)
            if (segmentAt(weights, keySize, at, segment, length)) {
                found = true;
                break;
            }
        if (!found)
            return false;
        at += length;
        segment += length;
    }
    return segmentAt(weights, keySize, lastAt, last, lastLength);
}

bool matchKeyPattern(const uint8_t* key, uint32_t keyLength, const uint8_t* pattern,
                     const uint32_t* segmentLengths, uint32_t segmentCount, uint8_t wildcard,
                     const uint8_t* table) {
    KeyPattern compiled;
    compiled.setBytes(pattern, segmentLengths, segmentCount, wildcard, table);
    return compiled.matches(key, keyLength, table, 256);
}

bool matchKeyPattern16(const uint8_t* key, uint32_t keyChars, const uint8_t* pattern,
                       const uint32_t* segmentLengths, uint32_t segmentCount, uint16_t wildcard,
                       const uint8_t* weights, uint32_t weightCount) {
    KeyPattern compiled;
    compiled.setUnits(pattern, segmentLengths, segmentCount, wildcard, weights, weightCount);
    return compiled.matches(key, keyChars, weights, weightCount);
}
