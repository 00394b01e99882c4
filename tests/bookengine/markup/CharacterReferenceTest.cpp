/*
 * Runs decodeCharacterReference8 over a table of byte strings and checks both results for each:
 * the code point returned and the number of bytes consumed.
 */
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "bookengine/markup/CharacterReference8.h"

namespace {

struct ReferenceCase {
    const char* text;
    uint32_t codePoint;
    // Counted from the ampersand through the semicolon, so "&amp;x" gives 5 and leaves the x; 0
    // goes with text that is not a reference.
    uint32_t consumed;
};

TEST(CharacterReference8, NumericAndNamedReferences) {
    const ReferenceCase cases[] = {
        {"&amp;x", 0x26, 5},
        {"&eacute;", 0xE9, 8},
        {"&nbsp;", 0xA0, 6},
        {"&#x2014;", 0x2014, 8},
        {"&#233;", 233, 6},
        {"&bogus;", 0, 0},
        {"&amp", 0, 0},
        {"&#;", 0, 0},
        {"&#x;", 0, 0},
        {"&\xC3\xA9;", 0, 0},
        {"&aaaaaaaaaaaaaaaaaa;", 0, 0},
        // Out of range, zero and lone surrogates are U+FFFD.
        {"&#99999999999;", 0xFFFD, 14},
        {"&#xFFFFFFFFFF;", 0xFFFD, 14},
        {"&#0;", 0xFFFD, 4},
        {"&#xD800;", 0xFFFD, 8},
        {"&#x10FFFF;", 0x10FFFF, 10},
        {"&#x1F600;", 0x1F600, 9},
    };
    for (const ReferenceCase& c : cases) {
        const std::string text = c.text;
        // No row expects 99, so a refusal has to write the 0 itself to pass.
        uint32_t consumed = 99;
        EXPECT_EQ(decodeCharacterReference8(reinterpret_cast<const uint8_t*>(text.data()),
                                            static_cast<uint32_t>(text.size()), &consumed),
                  c.codePoint)
            << c.text;
        EXPECT_EQ(consumed, c.consumed) << c.text;
    }
}

} // namespace
