#pragma once
// The engine's 256-entry character property table, indexed by a
// Windows-1252 byte, and its accessors. Characters above 0xFF are first
// mapped to their Windows-1252 byte.

#include <cstdint>

// The named sets of white space that the engine's readers split and trim
// text by.
// Markup and text white space: space, tab, line feed and carriage return.
constexpr bool isSpaceChar(uint32_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
// The C locale's white space: space, and tab to carriage return (0x09-0x0D).
constexpr bool isAsciiSpace(uint32_t c) {
    return c == ' ' || (c >= 0x09 && c <= 0x0D);
}
// What trimming a text removes: markup white space and the no-break space.
constexpr bool isTrimSpace(uint32_t c) {
    return isSpaceChar(c) || c == 0xA0;
}

struct CharProperty {
    uint16_t classAndCategory; // bits 0-2 class, bits 3-7 category
    uint16_t lower;            // lower-case form
    uint16_t upper;            // upper-case form
    uint16_t base;             // base letter; 0 means the character itself
};

enum CharClass : uint8_t {
    kCharClassOther = 0,
    kCharClassConsonant = 1,
    kCharClassVowel = 2,
    kCharClassPunctuation = 3,
    kCharClassSpace = 4,
};

enum CharCategory : uint8_t {
    kCategoryUpperLetter = 0,
    kCategoryLowerLetter = 1,
    kCategoryDigit = 6,
    kCategoryOtherNumber = 8,
    kCategorySpace = 9,
    kCategoryControl = 12,
    kCategoryConnector = 19,
    kCategoryDash = 20,
    kCategoryOpenPunctuation = 21,
    kCategoryClosePunctuation = 22,
    kCategoryOpenQuote = 23,
    kCategoryCloseQuote = 24,
    kCategoryOtherPunctuation = 25,
    kCategoryMathSymbol = 26,
    kCategoryCurrency = 27,
    kCategoryModifierSymbol = 28,
    kCategoryOtherSymbol = 29,
};

// The table itself (static data).
const CharProperty& charPropertyOfByte(uint8_t byte);

unsigned charClass(char16_t character);
unsigned charCategory(char16_t character);
char16_t baseLetter(char16_t character);
char16_t toLowerChar(char16_t character);
char16_t toUpperChar(char16_t character);
// toLowerChar's form as a Unicode character (the table holds code-page
// codes): what case-folded text is compared in.
char16_t toLowerUnicode(char16_t character);
bool isIdentifierStart(char16_t character);
bool isIdentifierChar(char16_t character);

// The digit test of the wide strings: a unit below 256 as it is, any other
// through its Windows-1252 byte; true for category 6 ("0"-"9").
bool isDigitChar(char16_t character);

// The value of one hexadecimal digit ("0"-"9", "a"-"f", "A"-"F"); -1 for
// any other character.
inline int hexValue(int32_t c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
