#include "bookengine/vela/KeyPattern.h"

#include <cstddef>
#include <vector>

#include "bookengine/base/CharFolding.h"

namespace {

struct PatternChar {
    uint32_t weight;
    bool wildcard;
};

bool segmentAt(const std::vector<uint32_t>& key, size_t at, const PatternChar* segment,
               uint32_t length) {
    if (at + length > key.size())
        return false;
    for (uint32_t i = 0; i < length; ++i)
        if (!segment[i].wildcard && segment[i].weight != key[at + i])
            return false;
    return true;
}

bool matchWeights(const std::vector<uint32_t>& key, const std::vector<PatternChar>& pattern,
                  const uint32_t* lengths, uint32_t count) {
    if (count == 0)
        return key.empty();
    uint64_t total = 0;
    for (uint32_t s = 0; s < count; ++s)
        total += lengths[s];
    if (total != pattern.size())
        return false;
    if (count == 1)
        return lengths[0] == key.size() && segmentAt(key, 0, pattern.data(), lengths[0]);
    const uint32_t lastLength = lengths[count - 1];
    const PatternChar* last = pattern.data() + pattern.size() - lastLength;
    if (!segmentAt(key, 0, pattern.data(), lengths[0]))
        return false;
    size_t at = lengths[0];
    if (key.size() < at + lastLength)
        return false;
    const size_t lastAt = key.size() - lastLength;
    const PatternChar* segment = pattern.data() + lengths[0];
    for (uint32_t s = 1; s + 1 < count; ++s) {
        const uint32_t length = lengths[s];
        bool found = false;
        for (; at + length <= lastAt; ++at)
            if (segmentAt(key, at, segment, length)) {
                found = true;
                break;
            }
        if (!found)
            return false;
        at += length;
        segment += length;
    }
    return segmentAt(key, lastAt, last, lastLength);
}

uint32_t byteWeight(uint8_t c, const uint8_t* table) {
    return table ? table[c] : foldCharForMatch(c);
}

uint32_t ordinalWeight(uint16_t ordinal, const uint8_t* weights, uint32_t count) {
    if (weights && ordinal < count)
        return static_cast<uint32_t>(weights[2 * ordinal] << 8 | weights[2 * ordinal + 1]);
    return ordinal;
}

} // namespace

bool matchKeyPattern(const uint8_t* key, uint32_t keyLength, const uint8_t* pattern,
                     const uint32_t* segmentLengths, uint32_t segmentCount, uint8_t wildcard,
                     const uint8_t* table) {
    std::vector<uint32_t> weights;
    weights.reserve(keyLength);
    for (uint32_t i = 0; i < keyLength; ++i)
        if (const uint32_t w = byteWeight(key[i], table))
            weights.push_back(w);
    uint64_t total = 0;
    for (uint32_t s = 0; s < segmentCount; ++s)
        total += segmentLengths[s];
    std::vector<PatternChar> chars;
    chars.reserve(static_cast<size_t>(total));
    for (uint64_t i = 0; i < total; ++i)
        chars.push_back({byteWeight(pattern[i], table), pattern[i] == wildcard});
    return matchWeights(weights, chars, segmentLengths, segmentCount);
}

bool matchKeyPattern16(const uint8_t* key, uint32_t keyChars, const uint8_t* pattern,
                       const uint32_t* segmentLengths, uint32_t segmentCount, uint16_t wildcard,
                       const uint8_t* weights, uint32_t weightCount) {
    std::vector<uint32_t> keyWeights;
    keyWeights.reserve(keyChars);
    for (uint32_t i = 0; i < keyChars; ++i) {
        const uint16_t ordinal = static_cast<uint16_t>(key[2 * i] << 8 | key[2 * i + 1]);
        if (const uint32_t w = ordinalWeight(ordinal, weights, weightCount))
            keyWeights.push_back(w);
    }
    uint64_t total = 0;
    for (uint32_t s = 0; s < segmentCount; ++s)
        total += segmentLengths[s];
    std::vector<PatternChar> chars;
    chars.reserve(static_cast<size_t>(total));
    for (uint64_t i = 0; i < total; ++i) {
        const uint16_t ordinal = static_cast<uint16_t>(pattern[2 * i] << 8 | pattern[2 * i + 1]);
        chars.push_back({ordinalWeight(ordinal, weights, weightCount), ordinal == wildcard});
    }
    return matchWeights(keyWeights, chars, segmentLengths, segmentCount);
}
