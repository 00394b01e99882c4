// Plain text as a minimal HTML document, read over a chunk source cut at
// every position: words, spaces and tabs expanded by column, line ends as
// BR, and the saved state.

#include "bookengine/markup/TextTokenizer.h"
#include "bookengine/base/ByteStream.h"
#include "bookengine/markup/HtmlNames.h"
#include "tests/bookengine/markup/MarkupTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using markuptest::printable;

// "<id", "</id", "<id/", "_" for whitespace, else the text in brackets.
std::string tokenName(TextTokenizer& t, int32_t kind) {
    if (kind == kHtmlTokenTag) {
        bool end = false;
        bool empty = false;
        const uint32_t id = t.tagKind(&end, &empty);
        return std::string(end ? "</" : "<") + htmlNameText(id) + (empty ? "/" : "");
    }
    if (kind == kHtmlTokenSpace)
        return "_";
    return "[" + printable(t.tokenText()) + "]";
}

std::vector<std::string> tokensOf(TextTokenizer& t) {
    std::vector<std::string> out;
    for (int guard = 0; guard < 1000; ++guard) {
        const int32_t kind = t.nextToken();
        EXPECT_EQ(kind, t.tokenKind());
        if (kind == kHtmlTokenEnd)
            break;
        out.push_back(tokenName(t, kind));
    }
    EXPECT_EQ(t.nextToken(), kHtmlTokenEnd); // and it stays at the end
    return out;
}

TEST(TextTokenizer, TokensWhereverTheChunksEnd) {
    struct Case {
        std::u16string text;
        std::vector<std::string> tokens;
    };
    const Case cases[] = {
        {u"a  b", {"<HTML", "<BODY", "[a]", "[ ]", "_", "[b]", "</BODY", "</HTML"}},
        {u"a b", {"<HTML", "<BODY", "[a]", "_", "[b]", "</BODY", "</HTML"}},
        // A tab at column 3 becomes 5 spaces.
        {u"abc\td", {"<HTML", "<BODY", "[abc]", "[    ]", "_", "[d]", "</BODY", "</HTML"}},
        // From column 0: x, 7 spaces, 8 spaces.
        {u"x\t\ty", {"<HTML", "<BODY", "[x]", "[              ]", "_", "[y]", "</BODY", "</HTML"}},
        // A tab at column 7 is one space.
        {u"abcdefg\tz", {"<HTML", "<BODY", "[abcdefg]", "_", "[z]", "</BODY", "</HTML"}},
        // CR LF and LF CR make one BR each, CR CR two.
        {u"a\r\nb\n\rc\r\rd",
         {"<HTML", "<BODY", "[a]", "<BR/", "[b]", "<BR/", "[c]", "<BR/", "<BR/", "[d]", "</BODY",
          "</HTML"}},
        // A line end starts the column again.
        {u"ab\n\tc",
         {"<HTML", "<BODY", "[ab]", "<BR/", "[       ]", "_", "[c]", "</BODY", "</HTML"}},
        // Control characters are passed over.
        {u"a\x01\x02 b", {"<HTML", "<BODY", "[a]", "_", "[b]", "</BODY", "</HTML"}},
        // Words longer than 30 characters come in parts.
        {std::u16string(35, u'w'),
         {"<HTML", "<BODY", "[" + std::string(30, 'w') + "]", "[wwwww]", "</BODY", "</HTML"}},
        {u"", {"<HTML", "<BODY", "</BODY", "</HTML"}},
    };
    for (const Case& c : cases) {
        for (size_t step = 1; step <= c.text.size() + 1; ++step) {
            auto source = markuptest::chunkSourceOf(c.text, step);
            TextTokenizer t;
            t.open(source.get(), 0);
            EXPECT_EQ(tokensOf(t), c.tokens) << printable(c.text) << " step " << step;
        }
    }
}

// Token texts share the chunks they were read from: one kept after reading
// on stays as it was when the chunk is given back (the source overwrites a
// chunk it gets back), and texts not kept hold no chunk once read past.
TEST(TextTokenizer, KeptTokenTextsStayAsTheyWere) {
    std::u16string text;
    for (int i = 0; i < 40; ++i)
        text += u"one two  three\tfour\r\n" + std::u16string(33 + i % 5, u'x') + u" a\x01b ";
    for (uint32_t step : {1u, 2u, 5u, 9u, 64u, 4096u}) {
        markuptest::CountingSource source(text, step, 1);
        TextTokenizer t;
        t.open(&source, 0);
        std::vector<WideString> kept; // every other token's text
        std::vector<std::string> seen;
        for (int32_t kind = t.nextToken(); kind != kHtmlTokenEnd; kind = t.nextToken()) {
            ASSERT_EQ(kind, t.tokenKind());
            seen.push_back(printable(t.tokenText()));
            if (seen.size() % 2 == 0)
                kept.push_back(t.tokenText());
        }
        ASSERT_EQ(kept.size(), seen.size() / 2);
        for (size_t i = 0; i < kept.size(); ++i)
            EXPECT_EQ(printable(kept[i]), seen[2 * i + 1])
                << "token " << 2 * i + 1 << " step " << step;
        kept.clear();
        // Only the chunks of the token being read are held (a word longer
        // than a chunk holds several).
        t.open(&source, 0);
        size_t mostLive = 0;
        for (int32_t kind = t.nextToken(); kind != kHtmlTokenEnd; kind = t.nextToken())
            mostLive = std::max(mostLive, source.live());
        EXPECT_LE(mostLive, TextTokenizer::kTextBudget / step + 3) << "step " << step;
        EXPECT_EQ(source.badReleases(), 0u);
    }
}

TEST(TextTokenizer, SeekAndSavedState) {
    const std::u16string text = u"one two\tthree\nfour";
    auto source = markuptest::chunkSourceOf(text, 4);
    TextTokenizer t;
    t.open(source.get(), 0);
    // Into a word with resynchronisation: the rest of the word is dropped
    // (and the column counts from the position).
    ASSERT_TRUE(t.seek(5, true));
    std::vector<std::string> tail;
    for (int32_t kind = t.nextToken(); kind != kHtmlTokenEnd; kind = t.nextToken())
        tail.push_back(tokenName(t, kind));
    const std::vector<std::string> expected = {"[       ]", "_",      "[three]", "<BR/",
                                               "[four]",    "</BODY", "</HTML"};
    EXPECT_EQ(tail, expected);

    // Saved after "two": position, state and column come back.
    ASSERT_TRUE(t.seek(0, false));
    for (int i = 0; i < 5; ++i) // HTML, BODY, one, space, two
        t.nextToken();
    ByteStream state;
    ASSERT_TRUE(t.saveState(state));
    EXPECT_EQ(state.length(), 12u);
    std::vector<std::string> first;
    for (int32_t kind = t.nextToken(); kind != kHtmlTokenEnd; kind = t.nextToken())
        first.push_back(tokenName(t, kind));
    TextTokenizer other;
    other.open(source.get(), 0);
    state.rewind();
    ASSERT_TRUE(other.restoreState(state));
    EXPECT_EQ(other.column(), 7u);
    std::vector<std::string> again;
    for (int32_t kind = other.nextToken(); kind != kHtmlTokenEnd; kind = other.nextToken())
        again.push_back(tokenName(other, kind));
    EXPECT_EQ(again, first);
    // The tab still expands from column 7: one space.
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first[0], "_");
}

TEST(TextTokenizer, DamagedStateIsRefused) {
    const std::u16string text = u"some words";
    auto source = markuptest::chunkSourceOf(text, 3);
    struct Case {
        uint32_t position, state, column;
    };
    const Case cases[] = {
        {3, 10, 0},          // no such state
        {11, 5, 0},          // beyond the text
        {0x80000000u, 5, 0}, // not a position
        {3, 5, 1000},        // a column the text cannot have reached
    };
    for (const Case& c : cases) {
        ByteStream state;
        state.writeUInt32(c.position);
        state.writeUInt32(c.state);
        state.writeUInt32(c.column);
        TextTokenizer t;
        t.open(source.get(), 0);
        EXPECT_FALSE(t.restoreState(state)) << c.position << " " << c.state << " " << c.column;
        // Left at the start of the document.
        EXPECT_EQ(t.nextToken(), kHtmlTokenTag);
        EXPECT_EQ(t.tagKind(nullptr, nullptr), kHtmlHtml);
    }
    ByteStream shortState;
    shortState.writeUInt32(0);
    shortState.writeUInt32(5);
    TextTokenizer t;
    t.open(source.get(), 0);
    EXPECT_FALSE(t.restoreState(shortState));
}

} // namespace
