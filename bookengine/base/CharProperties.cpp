/*
 * Builds the 256-entry property table at compile time and answers class, category, base-letter and
 * case questions from it. buildTable starts from neutral entries and lays ranges over them, a
 * later call replacing what an earlier one set in the same field. The accessors bring a character
 * down to a Windows-1252 byte, through byteOf or foldCharToCp1252, and read one entry. Case forms
 * are stored as code-page codes, which toLowerUnicode maps back to Unicode. The table is constant,
 * so the accessors share no mutable state.
 */
#include "bookengine/base/CharProperties.h"

#include "bookengine/base/Cp1252Mapping.h"

#include <initializer_list>

namespace {

// Both ends are inclusive. The loops over a range count with an int because last can be 0xFF,
// where a uint8_t counter would wrap and never end.
struct Range {
    uint8_t first;
    uint8_t last;
};

// Wraps the array in a struct so that a constexpr function can return it by value.
struct Table {
    CharProperty entries[256];
};

// Replaces only the low three bits and keeps the category, so class and category can be set in
// either order. The value must fit in three bits.
constexpr void setClass(Table& t, std::initializer_list<Range> ranges, uint16_t value) {
    for (Range r : ranges)
        for (int b = r.first; b <= r.last; ++b)
            t.entries[b].classAndCategory =
                static_cast<uint16_t>((t.entries[b].classAndCategory & ~0x7u) | value);
}

// The counterpart of setClass: keeps the class and replaces everything above it. The byte for 'a',
// class 2 and category 1, ends as (1 << 3) | 2 = 10. A category above 31 would be cut by
// charCategory's mask.
constexpr void setCategory(Table& t, std::initializer_list<Range> ranges, uint16_t value) {
    for (Range r : ranges)
        for (int b = r.first; b <= r.last; ++b)
            t.entries[b].classAndCategory =
                static_cast<uint16_t>((t.entries[b].classAndCategory & 0x7u) | (value << 3));
}

constexpr void setBase(Table& t, std::initializer_list<Range> ranges, uint16_t base) {
    for (Range r : ranges)
        for (int b = r.first; b <= r.last; ++b)
            t.entries[b].base = base;
}

constexpr Table buildTable() {
    Table t{};
    // By default a byte is its own lower and upper form, has class 0 and has base 0, which
    // baseLetter reads as "itself". Only the exceptions need setting below.
    for (int b = 0; b < 256; ++b)
        t.entries[b] = CharProperty{0, static_cast<uint16_t>(b), static_cast<uint16_t>(b), 0};

    setClass(t, {{0x20, 0x20}, {0xA0, 0xA0}}, kCharClassSpace);
    // Digits and signs such as "$", "+" and "<" appear in no class list and so stay
    // kCharClassOther.
    setClass(t, {{0x21, 0x23}, {0x25, 0x2A}, {0x2C, 0x2F}, {0x3A, 0x3B}, {0x3F, 0x40}, {0x5B, 0x5D},
                 {0x5F, 0x5F}, {0x7B, 0x7B}, {0x7D, 0x7D}, {0x82, 0x82}, {0x84, 0x87}, {0x89, 0x89},
                 {0x8B, 0x8B}, {0x91, 0x97}, {0x9B, 0x9B}, {0xA1, 0xA1}, {0xAB, 0xAB}, {0xAD, 0xAD},
                 {0xB7, 0xB7}, {0xBB, 0xBB}, {0xBF, 0xBF}},
             kCharClassPunctuation);
    // Marks every ASCII letter as a consonant first; the vowel call that follows must come later,
    // as it overrides twelve of them, "y" included.
    setClass(t, {{'A', 'Z'}, {'a', 'z'}}, kCharClassConsonant);
    setClass(t,
             {{'A', 'A'},   {'E', 'E'},   {'I', 'I'},   {'O', 'O'},   {'U', 'U'},   {'Y', 'Y'},
              {'a', 'a'},   {'e', 'e'},   {'i', 'i'},   {'o', 'o'},   {'u', 'u'},   {'y', 'y'},
              {0x8C, 0x8C}, {0x9C, 0x9C}, {0x9F, 0x9F}, {0xC0, 0xC6}, {0xC8, 0xCF}, {0xD2, 0xD6},
              {0xD8, 0xDD}, {0xE0, 0xE6}, {0xE8, 0xEF}, {0xF2, 0xF6}, {0xF8, 0xFD}, {0xFF, 0xFF}},
             kCharClassVowel);
    setClass(t,
             {{0x83, 0x83},
              {0x8A, 0x8A},
              {0x8E, 0x8E},
              {0x9A, 0x9A},
              {0x9E, 0x9E},
              {0xB5, 0xB5},
              {0xC7, 0xC7},
              {0xD0, 0xD1},
              {0xDE, 0xDF},
              {0xE7, 0xE7},
              {0xF0, 0xF1},
              {0xFE, 0xFE}},
             kCharClassConsonant);

    // The category ranges from here on cover all 256 bytes without overlap. A byte left out would
    // not show up as unset: its category would read as 0, an upper-case letter.
    setCategory(t,
                {{0x41, 0x5A},
                 {0x8A, 0x8A},
                 {0x8C, 0x8C},
                 {0x8E, 0x8E},
                 {0x9F, 0x9F},
                 {0xC0, 0xD6},
                 {0xD8, 0xDE}},
                kCategoryUpperLetter);
    setCategory(t,
                {{0x61, 0x7A},
                 {0x83, 0x83},
                 {0x9A, 0x9A},
                 {0x9C, 0x9C},
                 {0x9E, 0x9E},
                 {0xAA, 0xAA},
                 {0xB5, 0xB5},
                 {0xBA, 0xBA},
                 {0xDF, 0xF6},
                 {0xF8, 0xFF}},
                kCategoryLowerLetter);
    setCategory(t, {{0x30, 0x39}}, kCategoryDigit);
    // Superscript digits and fractions are kept apart from kCategoryDigit, so isDigitChar is false
    // for them.
    setCategory(t, {{0xB2, 0xB3}, {0xB9, 0xB9}, {0xBC, 0xBE}}, kCategoryOtherNumber);
    setCategory(t, {{0x20, 0x20}, {0xA0, 0xA0}}, kCategorySpace);
    setCategory(t,
                {{0x00, 0x1F},
                 {0x7F, 0x7F},
                 {0x81, 0x81},
                 {0x88, 0x88},
                 {0x8D, 0x8D},
                 {0x8F, 0x90},
                 {0x9D, 0x9D}},
                kCategoryControl);
    setCategory(t, {{0x5F, 0x5F}}, kCategoryConnector);
    setCategory(t, {{0x2D, 0x2D}, {0x96, 0x97}, {0xAD, 0xAD}}, kCategoryDash);
    setCategory(t, {{0x28, 0x28}, {0x5B, 0x5B}, {0x7B, 0x7B}, {0x82, 0x82}, {0x84, 0x85}},
                kCategoryOpenPunctuation);
    setCategory(t, {{0x29, 0x29}, {0x5D, 0x5D}, {0x7D, 0x7D}}, kCategoryClosePunctuation);
    setCategory(t, {{0x8B, 0x8B}, {0x91, 0x91}, {0x93, 0x93}, {0xAB, 0xAB}}, kCategoryOpenQuote);
    setCategory(t, {{0x92, 0x92}, {0x94, 0x94}, {0x9B, 0x9B}, {0xBB, 0xBB}}, kCategoryCloseQuote);
    setCategory(t,
                {{0x21, 0x23},
                 {0x25, 0x27},
                 {0x2A, 0x2A},
                 {0x2C, 0x2C},
                 {0x2E, 0x2F},
                 {0x3A, 0x3B},
                 {0x3F, 0x40},
                 {0x5C, 0x5C},
                 {0x86, 0x87},
                 {0x89, 0x89},
                 {0x95, 0x95},
                 {0xA1, 0xA1},
                 {0xB7, 0xB7},
                 {0xBF, 0xBF}},
                kCategoryOtherPunctuation);
    setCategory(t,
                {{0x2B, 0x2B},
                 {0x3C, 0x3E},
                 {0x7C, 0x7C},
                 {0x7E, 0x7E},
                 {0xAC, 0xAC},
                 {0xB1, 0xB1},
                 {0xD7, 0xD7},
                 {0xF7, 0xF7}},
                kCategoryMathSymbol);
    setCategory(t, {{0x24, 0x24}, {0x80, 0x80}, {0xA2, 0xA5}}, kCategoryCurrency);
    setCategory(t,
                {{0x5E, 0x5E},
                 {0x60, 0x60},
                 {0x98, 0x98},
                 {0xA8, 0xA8},
                 {0xAF, 0xAF},
                 {0xB4, 0xB4},
                 {0xB8, 0xB8}},
                kCategoryModifierSymbol);
    setCategory(
        t, {{0x99, 0x99}, {0xA6, 0xA7}, {0xA9, 0xA9}, {0xAE, 0xAE}, {0xB0, 0xB0}, {0xB6, 0xB6}},
        kCategoryOtherSymbol);

    // Case forms.
    for (int b = 'A'; b <= 'Z'; ++b)
        t.entries[b].lower = static_cast<uint16_t>(b + 0x20);
    // 0xD7 is the multiplication sign; adding 0x20 would turn it into 0xF7, the division sign. The
    // loop for upper forms skips 0xF7 for the same reason.
    for (int b = 0xC0; b <= 0xDE; ++b)
        if (b != 0xD7)
            t.entries[b].lower = static_cast<uint16_t>(b + 0x20);
    for (int b = 'a'; b <= 'z'; ++b)
        t.entries[b].upper = static_cast<uint16_t>(b - 0x20);
    // Stops before 0xFF, whose upper form is 0x9F and is set below. 0xDF is in neither loop and
    // stays itself in both directions.
    for (int b = 0xE0; b <= 0xFE; ++b)
        if (b != 0xF7)
            t.entries[b].upper = static_cast<uint16_t>(b - 0x20);
    // These letters sit in the 0x80-0x9F block, where the two cases are 0x10 apart: 0x8A pairs
    // with 0x9A.
    for (int b : {0x8A, 0x8C, 0x8E})
        t.entries[b].lower = static_cast<uint16_t>(b + 0x10);
    for (int b : {0x9A, 0x9C, 0x9E})
        t.entries[b].upper = static_cast<uint16_t>(b - 0x10);
    t.entries[0x9F].lower = 0xFF;
    t.entries[0xFF].upper = 0x9F;
    // The capital of the micro sign is the Greek letter U+039C, which has no Windows-1252 byte.
    // This upper form is therefore a Unicode value above 0xFF and must not be used as a table
    // index.
    t.entries[0xB5].upper = 0x039C;

    // Base letters.
    setBase(t, {{0xC0, 0xC5}}, 'A');
    // Letters that get no base, such as 0xC6 and 0xD8, keep 0 and stand for themselves. The
    // ordinal signs 0xAA and 0xBA count as "a" and "o".
    setBase(t, {{0xE0, 0xE5}, {0xAA, 0xAA}}, 'a');
    setBase(t, {{0xC7, 0xC7}}, 'C');
    setBase(t, {{0xE7, 0xE7}}, 'c');
    setBase(t, {{0xC8, 0xCB}}, 'E');
    setBase(t, {{0xE8, 0xEB}}, 'e');
    setBase(t, {{0xCC, 0xCF}}, 'I');
    setBase(t, {{0xEC, 0xEF}}, 'i');
    setBase(t, {{0xD1, 0xD1}}, 'N');
    setBase(t, {{0xF1, 0xF1}}, 'n');
    setBase(t, {{0xD2, 0xD6}}, 'O');
    setBase(t, {{0xF2, 0xF6}, {0xBA, 0xBA}}, 'o');
    setBase(t, {{0xD9, 0xDC}}, 'U');
    setBase(t, {{0xF9, 0xFC}}, 'u');
    setBase(t, {{0xDD, 0xDD}, {0x9F, 0x9F}}, 'Y');
    setBase(t, {{0xFD, 0xFD}, {0xFF, 0xFF}}, 'y');
    setBase(t, {{0x8A, 0x8A}}, 'S');
    setBase(t, {{0x9A, 0x9A}}, 's');
    setBase(t, {{0x8E, 0x8E}}, 'Z');
    setBase(t, {{0x9E, 0x9E}}, 'z');
    setBase(t, {{0xB2, 0xB2}}, '2');
    setBase(t, {{0xB3, 0xB3}}, '3');
    setBase(t, {{0xB9, 0xB9}}, '1');
    // The no-break space and the lone cedilla both reduce to a plain space.
    setBase(t, {{0xA0, 0xA0}, {0xB8, 0xB8}}, ' ');
    setBase(t, {{0xB5, 0xB5}}, 0x03BC);
    return t;
}

constexpr Table kProperties = buildTable();

// A unit up to 0xFF is taken as a byte already, so 0x8A means the Windows-1252 letter at that
// place and not the control character U+008A.
uint8_t byteOf(char16_t character) {
    return character <= 0xFF ? static_cast<uint8_t>(character) : toCp1252Char(character);
}

} // namespace

// Any byte is a valid index, and the reference stays valid for the whole run of the program.
const CharProperty& charPropertyOfByte(uint8_t byte) {
    return kProperties.entries[byte];
}

unsigned charClass(char16_t character) {
    return kProperties.entries[byteOf(character)].classAndCategory & 0x7u;
}

unsigned charCategory(char16_t character) {
    return (kProperties.entries[byteOf(character)].classAndCategory >> 3) & 0x1Fu;
}

char16_t baseLetter(char16_t character) {
    uint16_t base = kProperties.entries[byteOf(character)].base;
    // With base 0 the caller's character comes back, not its byte: U+0152 maps to byte 0x8C, which
    // has no base, and returns as U+0152.
    return base ? base : character;
}

char16_t toLowerChar(char16_t character) {
    char16_t unit = character;
    // On success unit has to hold a value up to 0xFF, as it indexes the table next. A character
    // without a mapping is returned as it came.
    if (!foldCharToCp1252(unit))
        return character;
    // The result is a code-page code: U+0160 is byte 0x8A and gives 0x9A, not U+0161. Use
    // toLowerUnicode where Unicode is wanted.
    return kProperties.entries[unit].lower;
}

char16_t toLowerUnicode(char16_t character) {
    char16_t unit = character;
    if (!foldCharToCp1252(unit))
        return character;
    const uint16_t lower = kProperties.entries[unit].lower;
    // Maps the byte back to Unicode, so U+0160 gives U+0161 by way of 0x9A.
    return lower <= 0xFF ? fromCp1252Byte(static_cast<uint8_t>(lower)) : lower;
}

char16_t toUpperChar(char16_t character) {
    char16_t unit = character;
    if (!foldCharToCp1252(unit))
        return character;
    // Also a code-page code, except for 0xB5, which gives U+039C.
    return kProperties.entries[unit].upper;
}

// ASCII only and independent of the table: accented letters do not start or continue an
// identifier.
bool isIdentifierStart(char16_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool isIdentifierChar(char16_t c) {
    return isIdentifierStart(c) || (c >= '0' && c <= '9');
}

bool isDigitChar(char16_t character) {
    return charCategory(character) == kCategoryDigit;
}
