#pragma once

#include <cstdint>
#include <vector>

// LIKE patterns over index keys. A pattern is a list of segments (split at
// "%", lengths given separately in characters): the first must match at the
// start of the key, the last at its end, the middle ones in order between,
// each at the first place it fits. A single segment must match the whole
// key. Characters compare by weight (see keyCharWeight in IndexKeys.h);
// characters of weight 0 are skipped in the key and left out of the
// pattern; the wildcard matches any one character.

// A pattern turned into weights once, to be tested against many keys. Each
// test is given the weight table again (the index's, which the pattern does
// not keep): it must be the one the pattern was made with.
class KeyPattern {
public:
    // One character of a pattern: a weight, or the single wildcard.
    struct Char {
        uint32_t weight;
        bool wildcard;
    };
    // The characters already weighed, none of weight 0; segmentLengths add
    // up to their count. Keys are single bytes or, with wideKeys, 2-byte
    // big-endian ordinals.
    void set(std::vector<Char> chars, std::vector<uint32_t> segmentLengths, bool wideKeys);
    // 1-byte keys; table: 256 weights, or null for folded characters.
    void setBytes(const uint8_t* pattern, const uint32_t* segmentLengths, uint32_t segmentCount,
                  uint8_t wildcard, const uint8_t* table);
    // Big-endian 16-bit ordinals (lengths in characters); weights: big-endian
    // 16-bit weights of weightCount ordinals (an ordinal beyond weighs itself).
    void setUnits(const uint8_t* pattern, const uint32_t* segmentLengths, uint32_t segmentCount,
                  uint16_t wildcard, const uint8_t* weights, uint32_t weightCount);
    // keyLength in bytes (1-byte keys) or characters (2-byte ordinals);
    // table: tableCount weights of the key's width.
    bool matches(const uint8_t* key, uint32_t keyLength, const uint8_t* table,
                 uint32_t tableCount) const;

private:
    // The pattern's characters of codes of one width through the table:
    // those of weight 0 leave the pattern and their segments.
    void setCodes(const uint8_t* pattern, const uint32_t* segmentLengths, uint32_t segmentCount,
                  uint32_t wildcard, const uint8_t* table, uint32_t tableCount, bool wide);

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
