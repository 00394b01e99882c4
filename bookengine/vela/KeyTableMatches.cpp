/*
 * Compares the letters of a key with a table of letter counts, using up one count for each key
 * letter found and spending the allowance on those that are not. A key passes when the allowance
 * never drops below zero and what remains of it, together with the unused counts, is within the
 * limit. The table is changed in place, even when the result is false, so the counts must be set
 * up again before another key.
 */
#include "bookengine/vela/KeyTableMatches.h"

#include "bookengine/base/CharFolding.h"

namespace {

// Uses one count of the letter (entries compare by their mapped letter);
// false when it is absent or used up.
template <class Map>
bool useLetter(CountedArray<LetterCountEntry>& table, uint32_t letter, Map map) {
    for (uint32_t i = 0; i < table.count(); ++i) {
        LetterCountEntry& entry = table[i];
        if (map(entry.letter) == letter) {
            if (entry.count == 0)
                continue; // an entry of an equal letter may have a count left
            --entry.count;
            return true;
        }
    }
    return false;
}

// Unused counts and unspent allowance are added up, so 1 left of each passes a limit of 2 but not
// of 1. The 64-bit sum keeps large counts from wrapping.
bool finish(int64_t limit, int64_t allowance, const CountedArray<LetterCountEntry>& table) {
    int64_t left = allowance;
    for (uint32_t i = 0; i < table.count(); ++i)
        left += table[i].count;
    return limit >= left;
}

} // namespace

bool countKeyTableMatches(const uint8_t* key, uint32_t length, int32_t limit, int32_t allowance,
                          uint32_t* covered, const uint8_t* ordering, uint32_t orderingLength,
                          CountedArray<LetterCountEntry>& table, bool ordinals) {
    if (covered)
        *covered = 0;
    if (!key && length)
        return false;
    auto map = [&](uint16_t c) -> uint32_t {
        const uint8_t byte = static_cast<uint8_t>(c);
        return (ordering && byte < orderingLength) ? ordering[byte] : foldCharForMatch(byte);
    };
    // An allowance of 1 lets one unmatched letter through, leaving 0; the second makes it negative
    // and ends the scan.
    int64_t left = allowance;
    for (uint32_t i = 0; i < length; ++i) {
        const uint8_t byte = key[i];
        // Set before the byte is judged, so on an early failure it includes the byte that caused
        // it.
        if (covered)
            *covered = i + 1;
        if (byte == 0 && !ordinals)
            continue;
        const uint32_t letter = map(byte);
        if (letter == 0)
            continue; // not a letter of the index
        if (!useLetter(table, letter, map) && --left < 0)
            return false;
    }
    return finish(limit, left, table);
}

bool countKeyTableMatches16(const uint8_t* key, uint32_t length, int32_t limit, int32_t allowance,
                            uint32_t* covered, const uint16_t* ordering, uint32_t orderingLength,
                            CountedArray<LetterCountEntry>& table) {
    if (covered)
        *covered = 0;
    if (!key && length)
        return false;
    auto map = [&](uint16_t ordinal) -> uint32_t {
        return (ordering && ordinal < orderingLength) ? ordering[ordinal] : ordinal;
    };
    int64_t left = allowance;
    // Steps by whole 2-byte units; an odd final byte is neither read nor counted in covered.
    for (uint32_t i = 0; i + 1 < length; i += 2) {
        const uint16_t ordinal = static_cast<uint16_t>(key[i] << 8 | key[i + 1]);
        if (covered)
            *covered = i + 2;
        // Ordinal 0 is a character like any other: only its weight counts.
        const uint32_t letter = map(ordinal);
        if (letter == 0)
            continue;
        if (!useLetter(table, letter, map) && --left < 0)
            return false;
    }
    return finish(limit, left, table);
}
