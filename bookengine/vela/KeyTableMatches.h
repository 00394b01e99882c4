#pragma once

#include <cstdint>

#include "bookengine/base/SegmentedArray.h"

// One letter of an anagram pattern with the number of times it may occur.
struct LetterCountEntry {
    uint16_t letter;
    uint16_t count;
};
static_assert(sizeof(LetterCountEntry) == 4, "4-byte character entries");

// Matches the letters of a key against a counted table of letters (used up
// as they match; pass a copy). Key bytes, and the table's letters, are
// folded through the ordering table when given (bytes beyond it through the
// engine's case folding); characters that fold to 0 are skipped, and so
// are zero bytes of code-page text, where they stand for no character. In
// keys of 1-byte ordinals (ordinals set) byte 0 is ordinal 0, a character
// that counts by its weight like any other. An unmatched letter, or one
// with no count left, uses one unit of the allowance; when it is exhausted
// the answer is false. *covered gives the key bytes walked. The answer is
// whether limit is at least the allowance left plus the counts left in the
// table.
bool countKeyTableMatches(const uint8_t* key, uint32_t length, int32_t limit, int32_t allowance,
                          uint32_t* covered, const uint8_t* ordering, uint32_t orderingLength,
                          CountedArray<LetterCountEntry>& table, bool ordinals = false);
// The same for keys of big-endian 16-bit ordinals mapped through an ordinal
// (weight) table of orderingLength entries.
bool countKeyTableMatches16(const uint8_t* key, uint32_t length, int32_t limit, int32_t allowance,
                            uint32_t* covered, const uint16_t* ordering, uint32_t orderingLength,
                            CountedArray<LetterCountEntry>& table);
