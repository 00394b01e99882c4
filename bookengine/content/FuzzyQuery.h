#pragma once
// The data that pattern ("like") and anagram ("anagram_of") conditions of
// an index query carry: the pattern with its literal prefix and runs, the
// letter counts of an anagram, and the n-gram keys by which a pattern is
// narrowed through the table's companion n-gram index.
//
// Every operation has a byte form (keys in the index's 1-byte code page)
// and a 16-bit form (big-endian units: the ordinals of an index of code
// page 65002). A character c maps through the index's character table t of
// n entries as t[c] when c < n (big-endian 16-bit values in the 16-bit
// form), else as its folded form when folding knows it, else as itself; 0
// means the character is not a letter of the index.

#include <cstdint>
#include <vector>

#include "bookengine/base/SegmentedArray.h"
#include "bookengine/vela/IndexReader.h"
#include "bookengine/vela/KeyTableMatches.h"

class IndexTagReader;

// One n-gram chosen to pre-filter a pattern: the companion entry holding
// its posting list, the tag of that list and the list's byte length (the
// shorter, the stronger the filter).
struct NgramMatch {
    uint32_t length = UINT32_MAX;
    IndexPosition position;
    uint32_t tag = 0;
};
// The two n-grams with the shortest posting lists seen so far.
struct NgramSelection {
    NgramMatch slots[2];
    uint32_t filled() const {
        return (slots[0].length != UINT32_MAX) + (slots[1].length != UINT32_MAX);
    }
};

// The mapped value of a byte / a unit through a character table.
uint32_t mapQueryByte(uint8_t c, const uint8_t* table, uint32_t tableLength);
uint32_t mapQueryUnit(uint16_t c, const uint8_t* table, uint32_t tableLength);

struct FuzzyQuery {
    // The literal letters up to the first wildcard, raw, then one
    // terminator character (big-endian in the 16-bit form, like the units).
    std::vector<uint8_t> prefix;
    // The pattern without "%" and without characters that map to 0.
    std::vector<uint8_t> pattern;
    int32_t patternLength = 0;
    // Per run between "%" signs: bytes of letters and "_" in it.
    std::vector<uint32_t> runLengths;
    // 16-bit form only: the same in units.
    std::vector<uint32_t> runUnits;
    uint32_t runCount = 0;
    uint32_t prefixLength = 0;   // bytes of literal letters in prefix
    int32_t prefixKeyLength = 0; // with the terminator
    uint16_t singleWildcard = '_';
    uint16_t anyWildcard = '%';
    bool longPrefix = false; // at least 3 literal letters

    // Each gives true when memory runs out (nothing is then kept). A null
    // text, or one without a letter or wildcard, stores nothing and gives
    // false.
    static bool setWordBytes(uint16_t single, uint16_t any, FuzzyQuery& query, const uint8_t* text,
                             uint32_t length, const uint8_t* table, uint32_t tableLength);
    // text: big-endian units; table: big-endian 16-bit values.
    static bool setWordUnits(uint16_t single, uint16_t any, FuzzyQuery& query, const uint8_t* text,
                             uint32_t units, const uint8_t* table, uint32_t tableLength);
    // Frees everything and keeps the text as the pattern (key equality).
    static bool setRawText(FuzzyQuery& query, uint32_t length, const uint8_t* text);
    void clear();

    // The run r of the pattern (offset into pattern, bytes).
    uint32_t runOffset(uint32_t r) const;

    // The letters, then the pairs of adjacent letters, of a run (the single
    // wildcard excluded) looked up in the companion index; the two with the
    // shortest posting lists are kept in the selection. True when a lookup
    // failed (the key is not in the companion); no lookup follows it.
    static bool lookupLettersAndPairsBytes(const uint8_t* run, uint32_t runLength, uint16_t single,
                                           const uint8_t* table, uint32_t tableLength,
                                           IndexTagReader& tags, NgramSelection& selection,
                                           IndexReader& companion);
    // Letters by position: from the start (the first run; positions 1 to
    // 14, those inside the literal prefix skipped) and from the end (the
    // last run; 0 to 14 places before its last letter).
    static bool lookupPositionalLettersBytes(NgramSelection& selection, IndexReader& companion,
                                             const uint8_t* run, uint32_t runLength,
                                             uint16_t single, const uint8_t* table,
                                             uint32_t tableLength, IndexTagReader& tags,
                                             uint32_t prefixLength, bool fromStart, bool fromEnd);
    // 16-bit forms: run lengths in bytes, prefix length in bytes.
    static bool lookupLettersAndPairsUnits(const uint8_t* run, uint32_t runLength, uint16_t single,
                                           const uint8_t* table, uint32_t tableLength,
                                           IndexTagReader& tags, NgramSelection& selection,
                                           IndexReader& companion);
    static bool lookupPositionalLettersUnits(NgramSelection& selection, IndexReader& companion,
                                             const uint8_t* run, uint32_t runLength,
                                             uint16_t single, const uint8_t* table,
                                             uint32_t tableLength, IndexTagReader& tags,
                                             uint32_t prefixLength, bool fromStart, bool fromEnd);
};

// How letters compare when a letter-count table is sorted.
struct LetterCompareContext {
    const uint8_t* table = nullptr;
    uint32_t tableLength = 0;
    bool units = false; // 16-bit mode
};

struct LetterCountTable {
    // {letter, count} sorted by mapped letter; a letter is the byte (or the
    // unit) as first met, a count at most 255.
    CountedArray<LetterCountEntry> entries;
    // min(blanks + letter total, requested length): letters of the table
    // that a key may leave unused.
    uint32_t lengthBound = 0;
    int32_t blankCount = 0; // "?" in the query text: letters of any kind

    // True when memory runs out (the table is then left as it was).
    static bool buildBytes(LetterCountTable& table, const uint8_t* letters, uint32_t letterCount,
                           uint32_t requestedLength, int32_t blankCount,
                           const uint8_t* characterTable, uint32_t tableLength);
    // letters: big-endian units; characterTable: big-endian 16-bit values.
    static bool buildUnits(LetterCountTable& table, const uint8_t* letters, uint32_t unitCount,
                           uint32_t requestedLength, int32_t blankCount,
                           const uint8_t* characterTable, uint32_t tableLength);
    static uint32_t totalCount(const LetterCountTable& table);
    // quickSort callback over LetterCountEntry; userData a
    // LetterCompareContext, or null for the raw letters.
    static int compareLetters(const void* a, const void* b, void* userData);
};
