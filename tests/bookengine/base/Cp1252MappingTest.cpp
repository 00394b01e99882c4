/*
 * Pins down the two sorted tables behind the mapping of UTF-16 units to code page 1252 bytes, and
 * the functions that use such mappings. The code page's own pairs take precedence over the
 * best-fit pairs, and a character found in neither becomes 0x95. The lookup takes its fallback
 * from the caller, so a missing entry can be told from a found one.
 */
#include "bookengine/base/Cp1252Mapping.h"

#include <gtest/gtest.h>

namespace {

TEST(Cp1252Tables, CodePageTableHoldsTheCodePagesOwnCharacters) {
    ASSERT_EQ(kCp1252CodePagePairCount, 33u);
    int letters = 0;
    int selfMapped = 0;
    for (uint32_t i = 0; i < kCp1252CodePagePairCount; ++i) {
        const CharBytePair& pair = kCp1252CodePagePairs[i];
        if (i > 0) {
            EXPECT_LT(kCp1252CodePagePairs[i - 1].character, pair.character);
        }
        if (pair.character == pair.byte)
            ++selfMapped;
        else if (pair.byte >= 0x80 && pair.byte <= 0x9F)
            ++letters;
    }
    EXPECT_EQ(letters, 27);
    EXPECT_EQ(selfMapped, 5);
    // The 27 and 5 counted above leave one of the 33 pairs: U+2011, which maps to the plain hyphen
    // 0x2D.
    EXPECT_EQ(lookupCharPair(33, 0x2011, kCp1252CodePagePairs, 0), 0x2D);
}

TEST(Cp1252Tables, BestFitTableIsSortedAndHoldsTheListedRows) {
    ASSERT_EQ(kCp1252BestFitPairCount, 466u);
    EXPECT_EQ(kCp1252BestFitPairs[0].character, 0x0100);
    EXPECT_EQ(kCp1252BestFitPairs[465].character, 0x226F);
    for (uint32_t i = 1; i < kCp1252BestFitPairCount; ++i)
        EXPECT_LT(kCp1252BestFitPairs[i - 1].character, kCp1252BestFitPairs[i].character);
    const CharBytePair listed[] = {
        {0x01D5, 0xDC}, {0x1EA4, 0xC2}, {0x0100, 'A'},  {0x0141, 'L'},
        {0x0192, 'f'},  {0x0385, 0xA8}, {0x1FFD, 0xB4}, {0x212A, 'K'},
        {0x212B, 0xC5}, {0x2260, '='},  {0x226E, '<'},  {0x226F, '>'},
    };
    for (const CharBytePair& row : listed) {
        SCOPED_TRACE(row.character);
        EXPECT_EQ(lookupCharPair(kCp1252BestFitPairCount, row.character, kCp1252BestFitPairs, 0),
                  row.byte);
    }
}

// U+0192 shows the precedence: the best-fit table lists it as f, yet the result is the code page's
// own 0x83. U+0080 gets the substitute 0x95, because byte 0x80 belongs to U+20AC.
TEST(Cp1252Mapping, ToCp1252Char) {
    const std::pair<char16_t, uint8_t> cases[] = {
        {0x0000, 0x00}, {0x0041, 0x41}, {0x007F, 0x7F}, {0x00A0, 0xA0}, {0x00FF, 0xFF},
        {0x20AC, 0x80}, {0x0081, 0x81}, {0x0080, 0x95}, {0x0141, 'L'},  {0x4E00, 0x95},
        {0x0192, 0x83}, {0x2011, 0x2D}, {0x1E9E, 0x95}, {0xFFFF, 0x95},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(toCp1252Char(c.first), c.second);
    }
}

TEST(Cp1252Mapping, FoldCharToCp1252) {
    char16_t c = 0x0141;
    EXPECT_TRUE(foldCharToCp1252(c));
    EXPECT_EQ(c, u'L');
    // Zero folds to itself and counts as success, so the return value, not the character, tells
    // whether a mapping exists.
    c = 0;
    EXPECT_TRUE(foldCharToCp1252(c));
    EXPECT_EQ(c, 0);
    c = 0x4E00;
    EXPECT_FALSE(foldCharToCp1252(c));
    EXPECT_EQ(c, 0x4E00);
}

TEST(Cp1252Mapping, LookupCharPairEnds) {
    // The fallback 9 is no byte of this table, so a miss cannot pass for a hit.
    const CharBytePair table[] = {{10, 1}, {20, 2}, {30, 3}, {40, 4}};
    EXPECT_EQ(lookupCharPair(4, 10, table, 9), 1);
    EXPECT_EQ(lookupCharPair(4, 40, table, 9), 4);
    EXPECT_EQ(lookupCharPair(4, 20, table, 9), 2);
    EXPECT_EQ(lookupCharPair(4, 30, table, 9), 3);
    EXPECT_EQ(lookupCharPair(4, 25, table, 9), 9);
    EXPECT_EQ(lookupCharPair(4, 5, table, 9), 9);
    EXPECT_EQ(lookupCharPair(4, 50, table, 9), 9);
    EXPECT_EQ(lookupCharPair(1, 10, table, 9), 1);
    EXPECT_EQ(lookupCharPair(0, 10, table, 9), 9);
}

} // namespace
