#pragma once

#include <cstdint>
#include <vector>

// LIKE patterns over index keys. A pattern is a list of segments (split at
// "%", lengths given separately in characters): the first must match at the
// start of the key, the last at its end, the middle ones in order between,
// each at the first place it fits. A single segment must match the whole
// key. Characters compare by weight; key characters of weight 0 are skipped;
// the wildcard matches any one character.

// A pattern turned into weights once, to be tested against many keys. Each
// test is given the table again (the index's, which the pattern does not
// keep): it must be the one the pattern was made with.
class KeyPattern {
public:
    // 1-byte keys; table: 256 weights, or null for folded characters.
    void setBytes(const uint8_t* pattern, const uint32_t* segmentLengths, uint32_t segmentCount,
                  uint8_t wildcard, const uint8_t* table);
    // Big-endian 16-bit ordinals (lengths in characters); weights: big-endian
    // 16-bit weights of weightCount ordinals (an ordinal beyond weighs itself).
    void setUnits(const uint8_t* pattern, const uint32_t* segmentLengths, uint32_t segmentCount,
                  uint16_t wildcard, const uint8_t* weights, uint32_t weightCount);
    // keyLength in bytes (1-byte keys) or characters (16-bit); tableCount
    // for 16-bit keys only.
    bool matches(const uint8_t* key, uint32_t keyLength, const uint8_t* table,
                 uint32_t tableCount = 0) const;

private:
    // Keeps the segment lengths; the characters they add up to.
    uint64_t setSegments(const uint32_t* segmentLengths, uint32_t segmentCount, bool units);

    struct Char {
        uint32_t weight;
        bool wildcard;
    };
    std::vector<Char> m_chars;
    std::vector<uint32_t> m_lengths;
    bool m_units = false;
};

// One key against one pattern.
bool matchKeyPattern(const uint8_t* key, uint32_t keyLength, const uint8_t* pattern,
                     const uint32_t* segmentLengths, uint32_t segmentCount, uint8_t wildcard,
                     const uint8_t* table);
bool matchKeyPattern16(const uint8_t* key, uint32_t keyChars, const uint8_t* pattern,
                       const uint32_t* segmentLengths, uint32_t segmentCount, uint16_t wildcard,
                       const uint8_t* weights, uint32_t weightCount);
