// Token text: character references decoded (the saturating numeric values
// and the code page 1252 range among them), quotes stripped, the kinds of
// the soft hyphen and the zero-width non-joiner.

#include "bookengine/markup/TokenText.h"
#include "bookengine/base/Lexer.h"
#include "bookengine/markup/HtmlNames.h"
#include "bookengine/markup/HtmlTokenizer.h"
#include "tests/bookengine/markup/MarkupTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using markuptest::u16;

// A lexer whose collected pieces are the given texts.
void collect(Lexer& lexer, const std::vector<std::u16string>& pieces) {
    lexer.clearPending();
    for (const auto& p : pieces) {
        WideString piece;
        piece.append(p.data(), static_cast<uint32_t>(p.size()));
        lexer.pending().append(piece);
    }
}

TEST(TokenText, CharacterReferences) {
    struct Case {
        const char16_t* reference;
        std::u16string text; // what readCharacterReference gives
        int32_t kind;
    };
    const Case cases[] = {
        {u"&eacute;", u"\u00E9", kHtmlTokenText},
        {u"&eacute", u"\u00E9", kHtmlTokenText},    // no ";" needed for a name
        {u"&Eacute;", u"\u00C9", kHtmlTokenText},   // names match exactly
        {u"&EACUTE;", u"&EACUTE;", kHtmlTokenText}, // no such name: as written
        {u"&#150;", u"\u2013", kHtmlTokenText},     // read as a code page 1252 byte
        {u"&#128;", u"\u20AC", kHtmlTokenText},
        {u"&#129;", u"\u0081", kHtmlTokenText},        // unassigned in the code page
        {u"&#13;", u" ", kHtmlTokenText},              // 9-13 and 32 give a space
        {u"&#x1F600;", u"\U0001F600", kHtmlTokenText}, // a surrogate pair
        {u"&#X41;", u"A", kHtmlTokenText},
        {u"&#65", u"A", kHtmlTokenText},
        {u"&#0;", u"\uFFFD", kHtmlTokenText},
        {u"&#99999999999;", u"\uFFFD", kHtmlTokenText}, // saturates, then refused
        {u"&#x110000;", u"\uFFFD", kHtmlTokenText},
        {u"&#xD800;", u"\uFFFD", kHtmlTokenText}, // a lone surrogate
        {u"&#x4G;", u"&#x4G;", kHtmlTokenText},   // a letter beyond F
        {u"&#;", u"&#;", kHtmlTokenText},
        {u"&shy;", u"", kHtmlTokenNone},
        {u"&#173;", u"", kHtmlTokenNone}, // the same character by number
        {u"&zwnj;", u"\u200C", kHtmlTokenBreakText},
        {u"&#x200C;", u"\u200C", kHtmlTokenBreakText},
        {u"&#x4E00;", u"\u4E00", kHtmlTokenBreakText},
    };
    Lexer lexer;
    for (const Case& c : cases) {
        // The same in one piece and cut after every unit.
        const std::u16string reference(c.reference);
        std::vector<std::u16string> units;
        for (char16_t u : reference)
            units.push_back(std::u16string(1, u));
        for (const auto& pieces : {std::vector<std::u16string>{reference}, units}) {
            collect(lexer, pieces);
            WideString out;
            EXPECT_EQ(readCharacterReference(lexer, out, false), c.kind)
                << markuptest::printable(reference);
            EXPECT_EQ(u16(out), c.text) << markuptest::printable(reference);
        }
    }
    // With append the reference joins the text before it.
    collect(lexer, {u"&eacute;"});
    WideString word(u"caf");
    EXPECT_EQ(readCharacterReference(lexer, word, true), kHtmlTokenText);
    EXPECT_EQ(u16(word), u"caf\u00E9");
}

TEST(TokenText, DecimalHexadecimalAndNamedAgree) {
    for (const char16_t* r : {u"&#233;", u"&#xE9;", u"&#XE9;", u"&eacute;"}) {
        const std::u16string text(r);
        CharacterReferenceSpan span;
        ASSERT_TRUE(
            findCharacterReference(text.data(), static_cast<uint32_t>(text.size()), 0, &span));
        uint32_t codePoint = 0;
        EXPECT_EQ(decodeCharacterReference(text.data(), span.ampersand, span.end, span.semicolon,
                                           span.numeric, &codePoint),
                  findCharacterEntity(0xE9));
    }
}

TEST(TokenText, AttributeValues) {
    struct Case {
        std::vector<std::u16string> pieces;
        std::u16string value;
    };
    const Case cases[] = {
        {{u"\"a &amp; b\""}, u"a & b"},
        {{u"'x'"}, u"x"},
        {{u"\"\""}, u""},
        {{u"\"", u"\""}, u""},       // the closing quote in a piece of its own
        {{u"\"ab", u"c\""}, u"abc"}, // across pieces
        {{u"x'"}, u"x"},             // an unquoted value loses a final quote
        {{u"\"a&bogus;b\""}, u"a&bogus;b"},
        {{u"\"&lt;&#62;\""}, u"<>"},
        {{u"\"&\""}, u"&"},
    };
    Lexer lexer;
    for (const Case& c : cases) {
        collect(lexer, c.pieces);
        WideString value(u"old");
        ASSERT_TRUE(readTokenText(lexer, value, true, true, false));
        EXPECT_EQ(u16(value), c.value) << markuptest::printable(c.pieces[0]);
    }
    // Without decoding and stripping, one piece is shared as it is.
    collect(lexer, {u"plain"});
    WideString text;
    ASSERT_TRUE(readTokenText(lexer, text, false, false, false));
    EXPECT_EQ(text.buffer(), lexer.pending().at(0).buffer());
    ASSERT_TRUE(readTokenText(lexer, text, false, false, true));
    EXPECT_EQ(u16(text), u"plainplain");
}

TEST(TokenText, KindsAndCollectedNames) {
    EXPECT_EQ(firstCharKind(WideString(u"a\u4E00")), kHtmlTokenText);
    EXPECT_EQ(firstCharKind(WideString(u"\u4E00a")), kHtmlTokenBreakText);
    EXPECT_EQ(firstCharKind(WideString(u"\u200C")), kHtmlTokenBreakText);
    Lexer lexer;
    collect(lexer, {u"bl", u"OCK", u"quote"});
    EXPECT_EQ(lookupCollected(lexer, htmlNameTree()), kHtmlBlockquote);
    collect(lexer, {u"bl", u"OCKx"});
    EXPECT_EQ(lookupCollected(lexer, htmlNameTree()), 0u);
    collect(lexer, {u"b", u"r"});
    EXPECT_EQ(lookupCollected(lexer, htmlNameTree()), kHtmlBr);
}

} // namespace
