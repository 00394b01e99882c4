/*
 * Turns a wildcard pattern or the letters of an anagram into search data, and maps characters the
 * same way for all of it. A pattern is cut into a literal prefix and the runs between "%" signs.
 * The lookups then take one such run at a time, build n-gram keys from it and pass each key with
 * the caller's selection to the companion index. The anagram part merges equal letters into
 * counted entries and sorts them. The public byte and 16-bit functions are thin wrappers: one
 * shared helper does the work for both, told by a flag which width to read.
 */
#include "bookengine/content/FuzzyQuery.h"

#include <new>

#include "bookengine/base/CharFolding.h"
#include "bookengine/base/QuickSort.h"
#include "bookengine/content/QueryResult.h"
#include "bookengine/vela/IndexTagReader.h"

// The table wins over folding for each code it covers, even where it gives 0, so folding never
// brings back a character the table rules out. Folding serves only codes beyond the table, or a
// null table.
uint32_t mapQueryByte(uint8_t c, const uint8_t* table, uint32_t tableLength) {
    if (table && c < tableLength)
        return table[c];
    if (isFoldableChar(c))
        return foldCharForMatch(c);
    return c;
}

// tableLength counts 16-bit entries, not bytes: code 5 is read from bytes 10 and 11, so the table
// must hold 2 * tableLength bytes.
uint32_t mapQueryUnit(uint16_t c, const uint8_t* table, uint32_t tableLength) {
    if (table && c < tableLength)
        return static_cast<uint32_t>(table[2 * c] << 8 | table[2 * c + 1]);
    if (isFoldableChar(c))
        return foldCharForMatch(c);
    return c;
}

namespace {

uint16_t unitAt(const uint8_t* text, uint32_t i) {
    return static_cast<uint16_t>(text[2 * i] << 8 | text[2 * i + 1]);
}

// High byte first, to match unitAt: 0x0141 is stored as 01 then 41. Bits above the low 16 are
// dropped.
void putUnit(std::vector<uint8_t>& out, uint32_t unit) {
    out.push_back(static_cast<uint8_t>(unit >> 8));
    out.push_back(static_cast<uint8_t>(unit));
}

// The shared steps of the two forms over characters of width 1 or 2.
bool setWord(uint16_t single, uint16_t any, FuzzyQuery& q, const uint8_t* text, uint32_t chars,
             const uint8_t* table, uint32_t tableLength, bool units) {
    // The wildcards are set after the clearing and before the early exits, so they are stored even
    // when the text yields no pattern.
    q.clear();
    q.singleWildcard = single;
    q.anyWildcard = any;
    if (!text)
        return false;
    const uint32_t width = units ? 2 : 1;
    auto charAt = [&](uint32_t i) -> uint32_t { return units ? unitAt(text, i) : text[i]; };
    auto mapped = [&](uint32_t c) -> uint32_t {
        return units ? mapQueryUnit(static_cast<uint16_t>(c), table, tableLength)
                     : mapQueryByte(static_cast<uint8_t>(c), table, tableLength);
    };
    // The smallest code of the table that is a letter.
    uint32_t terminator = 'a';
    // A byte code cannot exceed 255, so a longer table is searched only up to there in the byte
    // form. The terminator is the raw code found, not its mapped value; 'a' remains when the table
    // is null or maps everything to 0.
    const uint32_t codes = units ? tableLength : (tableLength < 256 ? tableLength : 256);
    for (uint32_t c = 0; table && c < codes; ++c)
        if (units ? (table[2 * c] | table[2 * c + 1]) != 0 : table[c] != 0) {
            terminator = c;
            break;
        }
    // This first pass only counts. The prefix ends at the first wildcard of either kind, while
    // characters that map to 0 are passed over without ending it.
    uint32_t prefixChars = 0;
    bool inPrefix = true;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < chars; ++i) {
        const uint32_t c = charAt(i);
        const bool wild = c == single || c == any;
        if (wild)
            inPrefix = false;
        if (wild || mapped(c) != 0) {
            ++kept;
            if (inPrefix)
                ++prefixChars;
        }
    }
    // A wildcard counts as kept, so a text of just "%" goes on and gives an empty pattern with two
    // runs of length 0.
    if (kept == 0)
        return false;
    // Worked example in the byte form, all letters mapping to non-zero: "ab%c_" gives the pattern
    // "abc_", runs of 2 and 2, the prefix "ab" plus the terminator, prefixLength 2 and
    // prefixKeyLength 3.
    try {
        std::vector<uint8_t> prefix;
        std::vector<uint8_t> pattern;
        // Starting with one empty run keeps runs.back() valid. It also means there is one run more
        // than there are "%" signs: "%ab" gives runs of 0 and 2.
        std::vector<uint32_t> runs(1, 0);
        uint32_t taken = 0;
        for (uint32_t i = 0; i < chars; ++i) {
            const uint32_t c = charAt(i);
            // When both wildcards are the same character it acts as the single one, so it stays in
            // the pattern and splits nothing.
            if (c == any && c != single) {
                runs.push_back(0);
                continue;
            }
            // The single wildcard is tested before the mapping because it must stay in the pattern
            // even if the table maps it to 0.
            if (c != single && mapped(c) == 0)
                continue;
            if (units)
                putUnit(pattern, c);
            else
                pattern.push_back(static_cast<uint8_t>(c));
            runs.back() += width;
            // The first prefixChars characters kept are exactly the literal ones counted above,
            // since no wildcard can come before them. Counting them off is enough here, with no
            // second test for wildcards.
            if (taken < prefixChars) {
                if (units)
                    putUnit(prefix, c);
                else
                    prefix.push_back(static_cast<uint8_t>(c));
                ++taken;
            }
        }
        // Added even after an empty prefix, so the prefix always holds prefixKeyLength bytes: one
        // character more than prefixLength says.
        if (units)
            putUnit(prefix, terminator);
        else
            prefix.push_back(static_cast<uint8_t>(terminator));
        q.prefix = std::move(prefix);
        q.pattern = std::move(pattern);
        q.patternLength = static_cast<int32_t>(q.pattern.size());
        q.runCount = static_cast<uint32_t>(runs.size());
        // Run lengths are kept in bytes in both forms. Here each one is also halved into units, so
        // a run of 4 bytes is listed as 2. This must come before runs is moved away below.
        if (units) {
            q.runUnits.reserve(runs.size());
            for (uint32_t r : runs)
                q.runUnits.push_back(r / 2);
        }
        q.runLengths = std::move(runs);
        q.prefixLength = prefixChars * width;
        q.prefixKeyLength = static_cast<int32_t>(q.prefixLength + width);
        q.longPrefix = q.prefixLength >= 3 * width;
    } catch (const std::bad_alloc&) {
        // The reserve for runUnits can fail after the prefix and pattern were already moved in, so
        // the query is emptied again rather than left half filled.
        q.clear();
        return true;
    }
    return false;
}

// Looks one n-gram key up; true when it is not in the companion.
bool lookupKey(IndexReader& companion, IndexTagReader& tags, NgramSelection& selection,
               const std::vector<uint8_t>& key) {
    return QueryResult::collectKeyTagMatches(companion, key.data(),
                                             static_cast<uint32_t>(key.size()), tags, selection);
}

// Takes a run as it stands in the pattern: raw characters, mapped only here as they enter a key.
// For "a_bc" the keys are a, b, c and then bc; no pair is formed across the single wildcard,
// because the letter in that place is unknown.
bool lettersAndPairs(const uint8_t* run, uint32_t chars, uint16_t single, const uint8_t* table,
                     uint32_t tableLength, IndexTagReader& tags, NgramSelection& selection,
                     IndexReader& companion, bool units) {
    if (!run)
        return false;
    auto charAt = [&](uint32_t i) -> uint32_t { return units ? unitAt(run, i) : run[i]; };
    auto put = [&](std::vector<uint8_t>& key, uint32_t c) {
        if (units)
            putUnit(key, mapQueryUnit(static_cast<uint16_t>(c), table, tableLength));
        else
            key.push_back(
                static_cast<uint8_t>(mapQueryByte(static_cast<uint8_t>(c), table, tableLength)));
    };
    std::vector<uint8_t> key;
    for (uint32_t i = 0; i < chars; ++i) {
        if (charAt(i) == single)
            continue;
        key.clear();
        put(key, charAt(i));
        if (lookupKey(companion, tags, selection, key))
            return true;
    }
    // Writing the bound as i + 1 < chars keeps an empty run from wrapping round, as chars - 1
    // would.
    for (uint32_t i = 0; i + 1 < chars; ++i) {
        if (charAt(i) == single || charAt(i + 1) == single)
            continue;
        key.clear();
        put(key, charAt(i));
        put(key, charAt(i + 1));
        if (lookupKey(companion, tags, selection, key))
            return true;
    }
    return false;
}

// Keys tie a letter to its place: the mapped letter, the marker three times, then 101 plus the
// place. In the byte form a letter at index 3 from the start gives letter, 'a', 'a', 'a', 104; the
// last letter of the run gives letter, 'b', 'b', 'b', 101. The 16-bit form writes each of the five
// parts as a unit.
bool positionalLetters(NgramSelection& selection, IndexReader& companion, const uint8_t* run,
                       uint32_t chars, uint16_t single, const uint8_t* table, uint32_t tableLength,
                       IndexTagReader& tags, uint32_t prefixBytes, bool fromStart, bool fromEnd,
                       bool units) {
    if (!run)
        return false;
    const uint32_t width = units ? 2 : 1;
    auto charAt = [&](uint32_t i) -> uint32_t { return units ? unitAt(run, i) : run[i]; };
    auto key = [&](uint32_t c, char marker, uint32_t place) {
        std::vector<uint8_t> out;
        if (units) {
            putUnit(out, mapQueryUnit(static_cast<uint16_t>(c), table, tableLength));
            for (int k = 0; k < 3; ++k)
                putUnit(out, static_cast<uint8_t>(marker));
            putUnit(out, 101 + place);
        } else {
            out.push_back(
                static_cast<uint8_t>(mapQueryByte(static_cast<uint8_t>(c), table, tableLength)));
            out.insert(out.end(), 3, static_cast<uint8_t>(marker));
            out.push_back(static_cast<uint8_t>(101 + place));
        }
        return out;
    };
    // Index 0 is never looked up from the start. The prefix length is in bytes, hence the width:
    // with a prefix of 2 bytes in the byte form, index 1 is skipped and index 2 is the first one
    // used.
    if (fromStart)
        for (uint32_t i = 1; i <= 14 && i < chars; ++i) {
            // Letters inside the literal prefix are found by the prefix walk.
            if (charAt(i) == single || i * width < prefixBytes)
                continue;
            if (lookupKey(companion, tags, selection, key(charAt(i), 'a', i)))
                return true;
        }
    // Here place 0, the last letter, does count. The test k < chars keeps chars - 1 - k from going
    // below zero.
    if (fromEnd)
        for (uint32_t k = 0; k <= 14 && k < chars; ++k) {
            const uint32_t c = charAt(chars - 1 - k);
            if (c == single)
                continue;
            if (lookupKey(companion, tags, selection, key(c, 'b', k)))
                return true;
        }
    return false;
}

// Letters that map to the same value share one entry, which keeps the first spelling met. If the
// table maps 'A' and 'a' alike, "Aba" becomes {A, 2} and {b, 1}.
bool buildTable(LetterCountTable& table, const uint8_t* letters, uint32_t count,
                uint32_t requestedLength, int32_t blankCount, const uint8_t* characterTable,
                uint32_t tableLength, bool units) {
    auto letterAt = [&](uint32_t i) -> uint16_t { return units ? unitAt(letters, i) : letters[i]; };
    // The null test is needed because mapQueryByte and mapQueryUnit would fold a letter when given
    // no table. The sort below compares raw letters in that case, and merging has to follow the
    // same rule as sorting.
    auto mapped = [&](uint16_t c) -> uint32_t {
        if (!characterTable)
            return c; // without a table letters compare raw
        return units ? mapQueryUnit(c, characterTable, tableLength)
                     : mapQueryByte(static_cast<uint8_t>(c), characterTable, tableLength);
    };
    // Counting is done in a local list, so running out of memory here leaves the caller's table
    // untouched.
    std::vector<LetterCountEntry> found;
    try {
        for (uint32_t i = 0; letters && i < count; ++i) {
            const uint16_t ch = letterAt(i);
            const uint32_t m = mapped(ch);
            bool seen = false;
            for (LetterCountEntry& e : found)
                if (mapped(e.letter) == m) {
                    if (e.count < 255) // counts are 8-bit: they saturate
                        ++e.count;
                    seen = true;
                    break;
                }
            if (!seen)
                found.push_back({ch, 1});
        }
    } catch (const std::bad_alloc&) {
        return true;
    }
    const uint32_t n = static_cast<uint32_t>(found.size());
    if (table.entries.count() != n && !table.entries.resize(n))
        return true;
    for (uint32_t i = 0; i < n; ++i)
        table.entries[i] = found[i];
    // Entries have distinct mapped values after the merging, so the sort meets no ties. A null
    // context is what tells compareLetters to use raw letters.
    LetterCompareContext context{characterTable, tableLength, units};
    if (n > 1 && !quickSort(n, sizeof(LetterCountEntry), table.entries.items(),
                            &LetterCountTable::compareLetters, characterTable ? &context : nullptr))
        return true;
    table.blankCount = blankCount;
    // The entries must be filled in before this sum. It is taken in 64 bits so that a large blank
    // count cannot wrap it. With 2 blanks, 3 counted letters and a requested length of 4 the bound
    // is min(5, 4) = 4.
    const uint64_t available = static_cast<uint64_t>(static_cast<uint32_t>(blankCount)) +
                               LetterCountTable::totalCount(table);
    table.lengthBound =
        static_cast<uint32_t>(available < requestedLength ? available : requestedLength);
    return false;
}

} // namespace

// Leaves the two wildcard characters as they are; setWord assigns them itself right after calling
// this.
void FuzzyQuery::clear() {
    prefix.clear();
    pattern.clear();
    runLengths.clear();
    runUnits.clear();
    patternLength = 0;
    runCount = 0;
    prefixLength = 0;
    prefixKeyLength = 0;
    longPrefix = false;
}

// Runs lie end to end in the pattern, so the offset is the sum of the lengths before r. For runs
// of 2 and 2, run 1 starts at byte 2. An r past the last run gives the total length.
uint32_t FuzzyQuery::runOffset(uint32_t r) const {
    uint32_t offset = 0;
    for (uint32_t i = 0; i < r && i < runLengths.size(); ++i)
        offset += runLengths[i];
    return offset;
}

bool FuzzyQuery::setWordBytes(uint16_t single, uint16_t any, FuzzyQuery& query, const uint8_t* text,
                              uint32_t length, const uint8_t* table, uint32_t tableLength) {
    return setWord(single, any, query, text, length, table, tableLength, false);
}

bool FuzzyQuery::setWordUnits(uint16_t single, uint16_t any, FuzzyQuery& query, const uint8_t* text,
                              uint32_t units, const uint8_t* table, uint32_t tableLength) {
    return setWord(single, any, query, text, units, table, tableLength, true);
}

// Only pattern and patternLength are filled; there are no runs and no prefix, and no character is
// mapped or dropped. A null or empty text leaves the query empty and still counts as success.
bool FuzzyQuery::setRawText(FuzzyQuery& query, uint32_t length, const uint8_t* text) {
    query.clear();
    if (!text || length == 0)
        return false;
    try {
        query.pattern.assign(text, text + length);
    } catch (const std::bad_alloc&) {
        query.clear();
        return true;
    }
    query.patternLength = static_cast<int32_t>(length);
    return false;
}

bool FuzzyQuery::lookupLettersAndPairsBytes(const uint8_t* run, uint32_t runLength, uint16_t single,
                                            const uint8_t* table, uint32_t tableLength,
                                            IndexTagReader& tags, NgramSelection& selection,
                                            IndexReader& companion) {
    return lettersAndPairs(run, runLength, single, table, tableLength, tags, selection, companion,
                           false);
}

// runLength is in bytes, as in runLengths, and is halved here. An entry of runUnits would be
// halved a second time and cut the run short. setWordUnits, by contrast, takes its length in
// units.
bool FuzzyQuery::lookupLettersAndPairsUnits(const uint8_t* run, uint32_t runLength, uint16_t single,
                                            const uint8_t* table, uint32_t tableLength,
                                            IndexTagReader& tags, NgramSelection& selection,
                                            IndexReader& companion) {
    return lettersAndPairs(run, runLength / 2, single, table, tableLength, tags, selection,
                           companion, true);
}

bool FuzzyQuery::lookupPositionalLettersBytes(NgramSelection& selection, IndexReader& companion,
                                              const uint8_t* run, uint32_t runLength,
                                              uint16_t single, const uint8_t* table,
                                              uint32_t tableLength, IndexTagReader& tags,
                                              uint32_t prefixLength, bool fromStart, bool fromEnd) {
    return positionalLetters(selection, companion, run, runLength, single, table, tableLength, tags,
                             prefixLength, fromStart, fromEnd, false);
}

// The run length is halved to units but the prefix length is passed on in bytes, since the helper
// compares it with a byte offset.
bool FuzzyQuery::lookupPositionalLettersUnits(NgramSelection& selection, IndexReader& companion,
                                              const uint8_t* run, uint32_t runLength,
                                              uint16_t single, const uint8_t* table,
                                              uint32_t tableLength, IndexTagReader& tags,
                                              uint32_t prefixLength, bool fromStart, bool fromEnd) {
    return positionalLetters(selection, companion, run, runLength / 2, single, table, tableLength,
                             tags, prefixLength, fromStart, fromEnd, true);
}

bool LetterCountTable::buildBytes(LetterCountTable& table, const uint8_t* letters,
                                  uint32_t letterCount, uint32_t requestedLength,
                                  int32_t blankCount, const uint8_t* characterTable,
                                  uint32_t tableLength) {
    return buildTable(table, letters, letterCount, requestedLength, blankCount, characterTable,
                      tableLength, false);
}

bool LetterCountTable::buildUnits(LetterCountTable& table, const uint8_t* letters,
                                  uint32_t unitCount, uint32_t requestedLength, int32_t blankCount,
                                  const uint8_t* characterTable, uint32_t tableLength) {
    return buildTable(table, letters, unitCount, requestedLength, blankCount, characterTable,
                      tableLength, true);
}

// Adds up the stored counts, so a letter met more than 255 times contributes just 255.
uint32_t LetterCountTable::totalCount(const LetterCountTable& table) {
    uint32_t total = 0;
    for (uint32_t i = 0; i < table.entries.count(); ++i)
        total += table.entries[i].count;
    return total;
}

// Must order by the same mapping that buildTable merges by. The entries hold raw letters, so both
// sides are mapped again at each comparison, with the width taken from the context.
int LetterCountTable::compareLetters(const void* a, const void* b, void* userData) {
    const auto* x = static_cast<const LetterCountEntry*>(a);
    const auto* y = static_cast<const LetterCountEntry*>(b);
    const auto* context = static_cast<const LetterCompareContext*>(userData);
    if (!context)
        return static_cast<int>(x->letter) - static_cast<int>(y->letter);
    if (context->units)
        return static_cast<int>(mapQueryUnit(x->letter, context->table, context->tableLength)) -
               static_cast<int>(mapQueryUnit(y->letter, context->table, context->tableLength));
    return static_cast<int>(mapQueryByte(static_cast<uint8_t>(x->letter), context->table,
                                         context->tableLength)) -
           static_cast<int>(
               mapQueryByte(static_cast<uint8_t>(y->letter), context->table, context->tableLength));
}
