#pragma once
// Mapping of any UTF-16 character to one Windows-1252 byte, used to classify
// characters and to narrow text to the code page.

#include <cstdint>

struct CharBytePair {
    uint16_t character;
    uint8_t byte;
};

// Both tables are sorted by character: the code page's own characters at
// 0x80-0x9F (with its unassigned bytes and U+2011), and the best-fit table
// that folds letters Windows-1252 lacks to the nearest one it has.
extern const CharBytePair kCp1252CodePagePairs[];
extern const uint32_t kCp1252CodePagePairCount;
extern const CharBytePair kCp1252BestFitPairs[];
extern const uint32_t kCp1252BestFitPairCount;

// Bisection over count sorted pairs, trying the first and last pairs first:
// the byte of the pair holding character, else defaultByte.
uint8_t lookupCharPair(uint32_t count, uint16_t character, const CharBytePair* table,
                       uint8_t defaultByte);

// 0 -> 0; 1-127 and 160-255 -> themselves; else the code-page table, then the
// best-fit table; 0x95 (bullet) when neither has the character.
uint8_t toCp1252Char(char16_t character);

// As toCp1252Char without the default: replaces the character by its byte
// and returns true, or returns false and leaves it.
bool foldCharToCp1252(char16_t& character);

// The character of a Windows-1252 byte: the code page's own characters for
// 0x80-0x9F (its unassigned bytes stay as they are), any other byte itself.
char16_t fromCp1252Byte(uint8_t byte);
