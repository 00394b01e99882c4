#pragma once

#include <cstdint>

// LIKE patterns over index keys. A pattern is a list of segments (split at
// "%", lengths given separately in characters): the first must match at the
// start of the key, the last at its end, the middle ones in order between,
// each at the first place it fits. A single segment must match the whole
// key. Characters compare by weight; key characters of weight 0 are skipped;
// the wildcard matches any one character.

// 1-byte keys; table: 256 weights, or null for folded characters.
bool matchKeyPattern(const uint8_t* key, uint32_t keyLength, const uint8_t* pattern,
                     const uint32_t* segmentLengths, uint32_t segmentCount, uint8_t wildcard,
                     const uint8_t* table);
// Big-endian 16-bit ordinals (lengths in characters); weights: big-endian
// 16-bit weights of weightCount ordinals (an ordinal beyond weighs itself).
bool matchKeyPattern16(const uint8_t* key, uint32_t keyChars, const uint8_t* pattern,
                       const uint32_t* segmentLengths, uint32_t segmentCount, uint16_t wildcard,
                       const uint8_t* weights, uint32_t weightCount);
