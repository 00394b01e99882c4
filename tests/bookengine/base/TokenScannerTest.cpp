/*
 * Checks the small scanners that pick tokens out of an encoded string, the table of replacement
 * texts for characters, and a byte reversal. A token scanner reports its find by narrowing the
 * string's read window and leaves the cursor where it was, whereas skipping blanks moves the
 * cursor. The tests therefore compare the window's text and position along with the cursor.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bookengine/base/TokenScanners.h"

namespace {

// The bytes of the current read window, where a scanner leaves its token.
std::string window(const EncodedString& text) {
    return std::string(reinterpret_cast<const char*>(text.data()) + text.readPosition(),
                       text.readLimit() - text.readPosition());
}

struct TokenCase {
    const char* text;
    bool digits;
    const char* token;
    uint32_t start;
};

TEST(TokenScanners, FindTheTokenWithoutMovingTheCursor) {
    // When no token is found the window is empty, and its start tells how far the scan got: 0 for
    // "1abc", whose first character is wrong, but 3 for three blanks, which were skipped before
    // the text ended.
    const TokenCase cases[] = {
        {"  abc1_ more", false, "abc1_", 2},
        {"\t\r\nname", false, "name", 3},
        {"1abc", false, "", 0},
        {"  42x", true, "42", 2},
        {"x42", true, "", 0},
        {"", false, "", 0},
        {"   ", true, "", 3},
    };
    for (const TokenCase& c : cases) {
        SCOPED_TRACE(c.text);
        EncodedString text(c.text);
        // Taken before the scan, to prove that both cursor and step are put back.
        const int32_t cursor = text.cursor();
        const uint8_t step = text.step();
        if (c.digits)
            scanDigitsToken(text);
        else
            scanIdentifierToken(text);
        EXPECT_EQ(window(text), c.token);
        EXPECT_EQ(text.readPosition(), c.start);
        EXPECT_EQ(text.cursor(), cursor);
        EXPECT_EQ(text.step(), step);
    }
}

TEST(TokenScanners, ATokenReachingTheEndClearsTheScanState) {
    EncodedString text(" word");
    scanIdentifierToken(text);
    EXPECT_EQ(window(text), "word");
    // Reaching the end of the text clears the state but is no error: the token is still selected
    // and the string stays ok.
    EXPECT_EQ(text.scanState(), 0);
    EXPECT_TRUE(text.isOk());
}

TEST(TokenScanners, SkipBlanksMovesTheCursor) {
    EncodedString text(" \t x");
    skipBlanks(text);
    // The cursor stands on the first character that is not blank, and that character is already
    // loaded.
    EXPECT_EQ(text.cursor(), 3);
    EXPECT_EQ(text.scanChar(), static_cast<uint32_t>('x'));
}

TEST(TokenScanners, ReferenceNames) {
    EncodedString named("amp;rest");
    // The result is true on failure. A name counts only if a semicolon ends it; otherwise the
    // window is empty and starts where the scan stopped, here at index 3, the ampersand.
    EXPECT_FALSE(scanReferenceName(named));
    EXPECT_EQ(window(named), "amp");
    EXPECT_EQ(named.cursor(), -1);

    EncodedString broken("amp&lt;");
    EXPECT_TRUE(scanReferenceName(broken));
    EXPECT_EQ(window(broken), "");
    EXPECT_EQ(broken.readPosition(), 3u);

    EncodedString unended("amp");
    EXPECT_TRUE(scanReferenceName(unended));
    EXPECT_EQ(window(unended), "");
}

TEST(EntityFallbacks, TableAndLookup) {
    // Row 0 is what the lookup answers for a miss, so the strictly rising order is checked from
    // row 1 on.
    for (int i = 2; i < kEntityFallbackRows; ++i)
        ASSERT_LT(kEntityFallbacks[i - 1].character, kEntityFallbacks[i].character);
    const int e = entityFallbackIndex(0x00E9);
    ASSERT_GT(e, 0);
    EXPECT_EQ(kEntityFallbacks[e].length, 1);
    EXPECT_EQ(kEntityFallbacks[e].text[0], 0x00E9);
    EXPECT_EQ(entityFallbackIndex(0x0041), 0);
    EXPECT_EQ(entityFallbackIndex(0), 0);
    const int arrow = entityFallbackIndex(0x21D4);
    ASSERT_GT(arrow, 0);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(kEntityFallbacks[arrow].text),
                             kEntityFallbacks[arrow].length),
              u"<=>");
    // The replacement can be a code page 1252 code: the en dash becomes 0x96. A row may also have
    // no text at all, as for 0x2660.
    EXPECT_EQ(kEntityFallbacks[entityFallbackIndex(0x2013)].text[0], 0x96);
    EXPECT_EQ(kEntityFallbacks[entityFallbackIndex(0x2660)].length, 0);
    EXPECT_EQ(kEntityFallbacks[entityFallbackIndex(0x2666)].character, 0x2666);
}

TEST(ReverseBytes, ReversesAndWritesNothingForZero) {
    const uint8_t source[] = {1, 2, 3};
    // The 9s mark bytes that must stay untouched: the first with a count of zero, the last because
    // it lies past the count of three.
    uint8_t target[4] = {9, 9, 9, 9};
    reverseBytes(target, 0, source);
    EXPECT_EQ(target[0], 9);
    reverseBytes(target, 3, source);
    EXPECT_EQ(target[0], 3);
    EXPECT_EQ(target[2], 1);
    EXPECT_EQ(target[3], 9);
}

} // namespace
