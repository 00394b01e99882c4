// The lexer's input: tokens read across the chunks of a text source, the
// pieces that share the chunks' memory and outlive them, releasing, and
// resynchronising on a token boundary.

#include "bookengine/base/Lexer.h"
#include "bookengine/base/TextSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

// The text in chunks of step units, each a buffer of its own that is
// overwritten and freed when it is given back. With a span of more than one
// step, a chunk runs on over the steps after its own, so that chunks overlap.
class SplitSource : public TextSource {
public:
    SplitSource(std::u16string text, uint32_t step) : m_text(std::move(text)), m_step(step) {}
    ~SplitSource() override {
        for (auto& live : m_live)
            delete[] live.second.first;
    }
    bool textChunkAt(int32_t position, TextChunk* chunk, int32_t, int32_t) override {
        if (position < 0 || static_cast<size_t>(position) >= m_text.size() ||
            (m_maxLive && m_live.size() >= m_maxLive))
            return false;
        const uint32_t start = static_cast<uint32_t>(position) / m_step * m_step;
        const uint32_t n =
            std::min<uint32_t>(m_step * m_span, static_cast<uint32_t>(m_text.size()) - start);
        auto* copy = new char16_t[n];
        std::copy(m_text.begin() + start, m_text.begin() + start + n, copy);
        const auto number = static_cast<uint16_t>(++m_serial);
        m_live[number] = {copy, n};
        ++m_fetches;
        *chunk = TextChunk();
        chunk->start = static_cast<int32_t>(start);
        chunk->text = copy;
        chunk->length = n;
        chunk->textUnits = n;
        chunk->number = number;
        return true;
    }
    void releaseTextChunk(int32_t number) override {
        auto it = m_live.find(static_cast<uint16_t>(number));
        ASSERT_NE(it, m_live.end());
        std::fill(it->second.first, it->second.first + it->second.second, u'#');
        delete[] it->second.first;
        m_live.erase(it);
    }
    int32_t runEnd(int32_t start, int32_t length, int32_t) override { return start + length; }
    int32_t runStart(int32_t start, int32_t end, int32_t) override { return end - start; }

    size_t live() const { return m_live.size(); }
    void setMaxLive(uint32_t n) { m_maxLive = n; }
    void setSpan(uint32_t steps) { m_span = steps; }
    uint32_t m_fetches = 0;

private:
    std::u16string m_text;
    uint32_t m_step;
    uint32_t m_span = 1;
    uint32_t m_maxLive = 0;
    uint32_t m_serial = 0;
    std::map<uint16_t, std::pair<char16_t*, uint32_t>> m_live;
};

// One mode: a run of letters gives token 1, a run of spaces token 2, any
// other character token 3 on its own. Columns: letter, space, other.
struct WordTables {
    uint8_t classMap[256];
    int8_t cells[3 * 4] = {
        1,  2,  -4, -1, // start
        1,  -1, -1, -2, // letters
        -1, 2,  -1, -3, // spaces
    };
    const int8_t* transitions[1] = {cells};
    const uint8_t* classMaps[1] = {classMap};
    int32_t widths[1] = {4};
    uint32_t rows[1] = {3};
    LexerInstruction instructions[4] = {
        {1, 1, 0, 0, {}}, {1, 2, 0, 0, {}}, {1, 3, 0, 0, {}}, {0, 9, 0, 0, {}}};

    WordTables() {
        for (int c = 0; c < 256; ++c)
            classMap[c] = ((c >= 'a' && c <= 'z') || c == kLexerClassOther) ? 0 : c == ' ' ? 1 : 2;
    }
    LexerTables description() const {
        LexerTables t;
        t.modeCount = 1;
        t.transitions = transitions;
        t.classMaps = classMaps;
        t.rowWidths = widths;
        t.rowCounts = rows;
        t.instructions = instructions;
        t.instructionCount = 4;
        return t;
    }
};

struct Token {
    uint16_t code;
    std::u16string text;
    int32_t position;
    bool operator==(const Token& o) const {
        return code == o.code && text == o.text && position == o.position;
    }
    friend std::ostream& operator<<(std::ostream& out, const Token& t) {
        return out << t.code << "@" << t.position << ":"
                   << std::string(t.text.begin(), t.text.end());
    }
};

std::u16string joined(const Lexer& lexer) {
    WideString text;
    text.reserve(lexer.pendingTextLength());
    lexer.joinPending(text);
    return std::u16string(text.data() ? text.data() : u"", text.length());
}

std::vector<Token> tokensOf(Lexer& lexer, int32_t budget = 1000) {
    std::vector<Token> tokens;
    for (int guard = 0; guard < 1000; ++guard) {
        const int32_t position = lexer.currentPosition();
        uint16_t code = 0;
        const int32_t result = lexer.nextToken(&code, budget);
        if (result == Lexer::kEndOfInput)
            break;
        EXPECT_EQ(result, Lexer::kToken);
        tokens.push_back({code, joined(lexer), position});
    }
    return tokens;
}

TEST(LexerInput, TokensDoNotDependOnWhereChunksEnd) {
    const std::u16string text = u"alpha beta  \u00E9t\u00E9;gamma";
    const std::vector<Token> expected = {
        {1, u"alpha", 0},          {2, u" ", 5},  {1, u"beta", 6},  {2, u"  ", 10},
        {1, u"\u00E9t\u00E9", 12}, {3, u";", 15}, {1, u"gamma", 16}};
    WordTables tables;
    for (uint32_t step = 1; step <= text.size(); ++step) {
        SplitSource source(text, step);
        Lexer lexer;
        ASSERT_TRUE(lexer.setTables(tables.description()));
        lexer.attach(&source, 0);
        EXPECT_EQ(tokensOf(lexer), expected) << step;
        // Reading on keeps only the chunks a token still holds.
        EXPECT_LE(lexer.chunksInUse(), 2u) << step;
        EXPECT_EQ(lexer.currentPosition(), static_cast<int32_t>(text.size()));
    }
    // A budget stops a run: the word comes in parts.
    SplitSource source(u"abcdefg", 3);
    Lexer lexer;
    lexer.setTables(tables.description());
    lexer.attach(&source, 0);
    const std::vector<Token> parts = tokensOf(lexer, 3);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[2].text, u"g");
}

TEST(LexerInput, PiecesShareTheChunksAndOutliveThem) {
    WordTables tables;
    SplitSource source(u"xx verylongword yy", 4);
    WideString kept;
    {
        Lexer lexer;
        lexer.setTables(tables.description());
        lexer.attach(&source, 0);
        lexer.setInputPosition(3);
        uint16_t code = 0;
        ASSERT_EQ(lexer.nextToken(&code, 100), Lexer::kToken);
        ASSERT_EQ(lexer.pending().count(), 4u); // "v", "eryl", "ongw", "ord"
        kept = lexer.pending().at(1);
        EXPECT_EQ(std::u16string(kept.data(), kept.length()), u"eryl");
        // A piece shares its chunk: the chunk stays loaded while it is held.
        lexer.clearPending();
        lexer.releaseChunks(-1);
        EXPECT_EQ(source.live(), 1u);
        EXPECT_EQ(lexer.chunksInUse(), 1u);
    }
    // Given back when the lexer went, with a copy for the piece.
    EXPECT_EQ(source.live(), 0u);
    EXPECT_EQ(std::u16string(kept.data(), kept.length()), u"eryl");
}

TEST(LexerInput, ALoadThatFailsCopiesThePiecesAndTriesAgain) {
    WordTables tables;
    SplitSource source(u"abcdefghij k", 3);
    source.setMaxLive(2); // three chunks of one word cannot all be out at once
    Lexer lexer;
    lexer.setTables(tables.description());
    lexer.attach(&source, 0);
    uint16_t code = 0;
    ASSERT_EQ(lexer.nextToken(&code, 100), Lexer::kToken);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(joined(lexer), u"abcdefghij");
    EXPECT_LE(source.live(), 2u);
}

// Words of three letters, one a chunk ("abc ", "abd ", ...), read with the
// text of the first `held` of them kept: each kept word holds its chunk.
struct HeldWords {
    explicit HeldWords(uint32_t words) {
        for (uint32_t i = 0; i < words; ++i)
            text += std::u16string{u'a', static_cast<char16_t>(u'a' + i % 26),
                                   static_cast<char16_t>(u'a' + i / 26 % 26), u' '};
    }
    std::u16string text;
};

TEST(LexerInput, ChunksHeldByManyStringsGoBackOnceTheStringsDo) {
    WordTables tables;
    const HeldWords words(400);
    SplitSource source(words.text, 4);
    Lexer lexer;
    ASSERT_TRUE(lexer.setTables(tables.description()));
    lexer.attach(&source, 0);
    std::vector<WideString> kept;
    uint32_t read = 0;
    for (; read < 200; ++read) {
        uint16_t code = 0;
        ASSERT_EQ(lexer.nextToken(&code, 100), Lexer::kToken);
        ASSERT_EQ(code, 1);
        kept.push_back(lexer.pending().at(0));
        ASSERT_EQ(lexer.nextToken(&code, 100), Lexer::kToken);
    }
    // Every kept word holds its chunk (the last space looked into the next
    // one); none was fetched twice.
    EXPECT_EQ(source.live(), 201u);
    EXPECT_EQ(lexer.chunksInUse(), 201u);
    EXPECT_EQ(source.m_fetches, 201u);
    // Back into a held chunk: it is read again without a fetch.
    lexer.setInputPosition(4 * 17 + 1);
    uint16_t code = 0;
    ASSERT_EQ(lexer.nextToken(&code, 100), Lexer::kToken);
    EXPECT_EQ(joined(lexer), words.text.substr(4 * 17 + 1, 2));
    EXPECT_EQ(source.m_fetches, 201u);
    lexer.setInputPosition(4 * read);
    kept.clear();
    // Reading on gives the chunks nothing holds back on the way.
    for (; read < 400; ++read) {
        ASSERT_EQ(lexer.nextToken(&code, 100), Lexer::kToken);
        ASSERT_EQ(joined(lexer), words.text.substr(4 * read, 3)) << read;
        ASSERT_EQ(lexer.nextToken(&code, 100), Lexer::kToken);
        ASSERT_LE(source.live(), 2 * 200u + 1) << read;
    }
    EXPECT_LE(source.live(), Lexer::kChunksAlwaysChecked + 1);
    EXPECT_EQ(lexer.nextToken(&code, 100), Lexer::kEndOfInput);
    lexer.releaseChunks(-1);
    EXPECT_EQ(source.live(), 0u);
}

TEST(LexerInput, ASourceOutOfChunksGetsBackTheOnesNothingHolds) {
    WordTables tables;
    const HeldWords words(300);
    SplitSource source(words.text, 4);
    source.setMaxLive(120);
    Lexer lexer;
    lexer.setTables(tables.description());
    lexer.attach(&source, 0);
    std::vector<WideString> kept;
    uint16_t code = 0;
    for (uint32_t i = 0; i < 100; ++i) {
        ASSERT_EQ(lexer.nextToken(&code, 100), Lexer::kToken);
        kept.push_back(lexer.pending().at(0));
        ASSERT_EQ(lexer.nextToken(&code, 100), Lexer::kToken);
    }
    kept.clear();
    // The 100 chunks no string holds any longer make room for the rest.
    for (uint32_t i = 100; i < 300; ++i) {
        ASSERT_EQ(lexer.nextToken(&code, 100), Lexer::kToken) << i;
        ASSERT_EQ(joined(lexer), words.text.substr(4 * i, 3)) << i;
        ASSERT_EQ(lexer.nextToken(&code, 100), Lexer::kToken) << i;
    }
    EXPECT_EQ(lexer.nextToken(&code, 100), Lexer::kEndOfInput);
}

TEST(LexerInput, OverlappingChunksReadLikeSeparateOnes) {
    WordTables tables;
    const HeldWords words(40);
    std::vector<Token> expected;
    {
        SplitSource plain(words.text, 4);
        Lexer lexer;
        lexer.setTables(tables.description());
        lexer.attach(&plain, 0);
        expected = tokensOf(lexer);
    }
    ASSERT_EQ(expected.size(), 80u);
    for (uint32_t span : {2u, 5u}) {
        SplitSource source(words.text, 3);
        source.setSpan(span);
        Lexer lexer;
        lexer.setTables(tables.description());
        lexer.attach(&source, 0);
        std::vector<WideString> kept;
        std::vector<Token> tokens;
        for (int guard = 0; guard < 200; ++guard) {
            const int32_t position = lexer.currentPosition();
            uint16_t code = 0;
            if (lexer.nextToken(&code, 100) != Lexer::kToken)
                break;
            kept.push_back(lexer.pending().at(0));
            tokens.push_back({code, joined(lexer), position});
        }
        EXPECT_EQ(tokens, expected) << span;
        // Read again from a place inside chunks still held.
        lexer.setInputPosition(expected[33].position);
        tokens.clear();
        for (int guard = 0; guard < 200; ++guard) {
            const int32_t position = lexer.currentPosition();
            uint16_t code = 0;
            if (lexer.nextToken(&code, 100) != Lexer::kToken)
                break;
            tokens.push_back({code, joined(lexer), position});
        }
        EXPECT_EQ(tokens, std::vector<Token>(expected.begin() + 33, expected.end())) << span;
    }
}

TEST(LexerInput, CharactersOneByOne) {
    SplitSource source(u"ab\u4E00", 1);
    Lexer lexer;
    lexer.attach(&source, 0);
    EXPECT_EQ(lexer.peekChar(), u'a');
    EXPECT_EQ(lexer.peekChar(), u'a');
    lexer.skipChar();
    EXPECT_EQ(lexer.currentPosition(), 1);
    lexer.skipChar();
    EXPECT_EQ(lexer.peekChar(), 0x4E00);
    lexer.skipChar();
    EXPECT_EQ(lexer.peekChar(), -1);
    EXPECT_FALSE(lexer.inputAvailable());
    lexer.setInputPosition(1);
    EXPECT_EQ(lexer.peekChar(), u'b');
}

TEST(LexerInput, ResynchronisingFindsATokenBoundary) {
    struct Case {
        const char16_t* text;
        int32_t from;
        int32_t at;
    };
    const Case cases[] = {
        // Inside a word followed by a space, a word and a tag: at that space.
        {u"some words here<b>x", 7, 10},
        // After a ">" met first (inside a tag): after it.
        {u"<a href=\"x y\">text", 9, 14},
        // A "<" with no whitespace before it: at the "<".
        {u"abc<b>", 1, 3},
        // No markup: the end of the text.
        {u"plain", 2, 5},
        // Stepping back one character first: a position just after a ">".
        {u"<p>word", 3, 3},
    };
    for (const Case& c : cases) {
        for (uint32_t step : {1u, 3u, 64u}) {
            SplitSource source(c.text, step);
            Lexer lexer;
            lexer.attach(&source, 0);
            lexer.setInputPosition(c.from);
            EXPECT_TRUE(lexer.resynchronise());
            EXPECT_EQ(lexer.currentPosition(), c.at) << step;
        }
    }
}

} // namespace
