#pragma once
// Key comparison under an INDX index's collation, and the decoding of index
// texts into wide strings.

#include <cstdint>

#include "bookengine/base/CharFolding.h"

class WideString;

// How an index orders its keys: the collation table (outside ordinal mode)
// or the ordinal tables, and the byte-order tie-break.
struct IndexCollationInfo {
    const uint8_t* collationTable = nullptr; // 256 weights
    bool ordinalMode = false;                // keys are ordinals (code page 65002)
    bool oneByteOrdinals = false;
    uint32_t ordinalCount = 0;               // N
    const uint8_t* characterTable = nullptr; // N big-endian 16-bit characters
    const uint8_t* weightTable = nullptr;    // N weights of the ordinal width
    bool byteTieBreak = false;               // equal keys compared again byte by byte

    // Stored characters are 2-byte ordinals (else single bytes).
    bool wideKeys() const { return ordinalMode && !oneByteOrdinals; }
    // The table that weighs the stored characters (1-byte weights, or
    // big-endian 16-bit ones for 2-byte ordinals) and its entry count.
    const uint8_t* keyWeights() const { return ordinalMode ? weightTable : collationTable; }
    uint32_t keyWeightCount() const {
        if (ordinalMode)
            return weightTable ? ordinalCount : 0;
        return collationTable ? 256 : 0;
    }
    // The keys are in the order of their weights, so the keys that begin
    // with one run of weights lie together; without a collation table they
    // are in byte order, which folded weights do not follow.
    bool keysInWeightOrder() const { return ordinalMode || collationTable; }
};

// The weight of a stored character (a byte, or an ordinal of 1 or 2 bytes)
// through a table of tableLength weights (big-endian 16-bit ones when
// wide): its entry inside the table; beyond it the folded form of a
// foldable code, else the code. 0: the character is ignorable.
inline uint32_t keyCharWeight(uint32_t code, const uint8_t* table, uint32_t tableLength,
                              bool wide) {
    if (code < tableLength)
        return wide ? static_cast<uint32_t>((table[2 * code] << 8) | table[2 * code + 1])
                    : table[code];
    if (code <= 0xFFFF && isFoldableChar(static_cast<char16_t>(code)))
        return foldCharForMatch(static_cast<char16_t>(code));
    return code;
}

// The place of a stored character in the key order among characters of
// other weights: a code inside the table sorts before every code beyond it,
// and codes on one side sort by weight.
inline uint64_t keyCharOrder(uint32_t code, const uint8_t* table, uint32_t tableLength, bool wide) {
    return (uint64_t{code >= tableLength} << 32) | keyCharWeight(code, table, tableLength, wide);
}

// -1: the first (search) key sorts first; 0 equal; +1 the second sorts first.
// The second key is cut to maximum bytes first when maximum is non-zero.
int compareKeyBytes(const uint8_t* search, uint32_t searchLength, const uint8_t* entry,
                    uint32_t entryLength, uint32_t maximum);
// Keys of 1-byte characters weighed through a table of tableLength 1-byte
// weights (a code beyond the table weighs its folded form when foldable,
// else itself); weight 0 is skipped; maximum counts significant characters
// (0 = all).
int compareOrderedKeys(const uint8_t* search, uint32_t searchLength, const uint8_t* entry,
                       uint32_t entryLength, const uint8_t* table, uint32_t tableLength,
                       uint32_t maximum);
// The same over big-endian 16-bit ordinals (lengths in characters) and a
// table of big-endian 16-bit weights.
int compareOrdinalKeys(const uint8_t* search, uint32_t searchChars, const uint8_t* entry,
                       uint32_t entryChars, const uint8_t* table, uint32_t tableLength,
                       uint32_t maximum);
// Position after the last byte whose table entry is non-zero; 0 when none or
// when a pointer is null.
uint32_t endOfLastMarkedChar(uint32_t length, const uint8_t* bytes, const uint8_t* table);

// Index of character in a table of count big-endian 16-bit characters; -1.
int32_t ordinalIndexOf(uint32_t count, const uint8_t* table, char16_t character);

struct CodePageText {
    const uint8_t* bytes;
    uint32_t length;
    bool attach;   // 16-bit text: refer to the bytes rather than copy them
    bool eightBit; // code page 65002 stands for UTF-8 (index texts)
};

// Decodes text of a code page into out; true on failure (null bytes with a
// non-zero length, a failed conversion, memory). 16-bit text is attached
// only to 2-aligned bytes, and copied otherwise.
bool decodeCodePageText(const CodePageText& text, int32_t codePage, WideString& out);
