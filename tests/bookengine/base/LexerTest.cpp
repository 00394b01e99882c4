#include "bookengine/base/Lexer.h"
#include "bookengine/script/Utf8TextSink.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// A toy tokenizer of two modes. Mode 0: a run of letters gives instruction 0
// (stopping before a digit or bracket, or taking a following other
// character with it), a run of digits instruction 1, "<" instruction 2
// (which switches to mode 1); another character at the start is no token.
// Mode 1: everything up to ">" is one token (instruction 3, back to mode 0).
// Columns: 0 letter, 1 digit, 2 "<", 3 ">", 4 other, 5 CJK, 6 default.
struct ToyTables {
    static constexpr int32_t kWidth = 7;
    uint8_t classMap0[256];
    uint8_t classMap1[256];
    // Mode 0: state 0 start, 1 in letters, 2 in digits.
    int8_t mode0[3 * kWidth] = {
        1,  2,  -4, -1, -1, 1,  -1, // start: CJK counts as a letter
        1,  -1, -1, -1, -2, 1,  -2, // letters
        -1, 2,  -1, -1, -1, -1, -3, // digits
    };
    // Mode 1: state 0 inside the tag.
    int8_t mode1[1 * kWidth] = {0, 0, 0, -5, 0, 0, -1};
    const int8_t* transitions[2] = {mode0, mode1};
    const uint8_t* classMaps[2] = {classMap0, classMap1};
    int32_t rowWidths[2] = {kWidth, kWidth};
    uint32_t rowCounts[2] = {3, 1};
    LexerInstruction instructions[5] = {
        {1, 10, 0, 0, {}},
        {1, 11, 0, 0, {}},
        {1 | kLexerSwitchMode, 12, 0, 1, {}},
        {1 | kLexerSwitchMode, 13, 0, 0, {}},
        {2, 14, 0, 0, {}}, // invalid
    };

    ToyTables() {
        for (int c = 0; c < 256; ++c) {
            uint8_t column = 4;
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
                column = 0;
            else if (c >= '0' && c <= '9')
                column = 1;
            else if (c == '<')
                column = 2;
            else if (c == '>')
                column = 3;
            else if (c == kLexerClassCjk)
                column = 5;
            classMap0[c] = classMap1[c] = column;
        }
    }
    LexerTables description() const {
        LexerTables t;
        t.modeCount = 2;
        t.transitions = transitions;
        t.classMaps = classMaps;
        t.rowWidths = rowWidths;
        t.rowCounts = rowCounts;
        t.startMode = 0;
        t.instructions = instructions;
        t.instructionCount = 5;
        return t;
    }
};

struct Token {
    int32_t instruction;
    std::u16string text;
};

// Scans the whole text in pieces of `chunk` units, as a tokenizer fed in
// chunks would.
std::vector<Token> tokenize(Lexer& lexer, const std::u16string& text, uint32_t chunk) {
    std::vector<Token> tokens;
    uint32_t position = 0;
    uint32_t start = 0;
    uint32_t available = std::min<uint32_t>(chunk, static_cast<uint32_t>(text.size()));
    int guard = 0;
    while (position < text.size() && ++guard < 1000) {
        int32_t budget = 100;
        const bool ended = lexer.scan(text.data(), position, available, budget);
        if (!ended) {
            if (available == text.size())
                break; // the text's own end
            available = std::min<uint32_t>(available + chunk, static_cast<uint32_t>(text.size()));
            continue;
        }
        const int32_t result = lexer.lastResult();
        if (result < 0)
            break;
        tokens.push_back({result, text.substr(start, position - start)});
        start = position;
        bool final = false;
        uint16_t operation = 0;
        EXPECT_TRUE(lexer.instructionAt(static_cast<uint32_t>(result), &final, &operation));
        EXPECT_TRUE(final);
        EXPECT_EQ(operation, 10 + result);
    }
    return tokens;
}

TEST(Lexer, CharacterClasses) {
    EXPECT_EQ(Lexer::classOf(0x200C), kLexerClassCjk);
    EXPECT_EQ(Lexer::classOf(0x30AB), kLexerClassCjk);
    EXPECT_EQ(Lexer::classOf(0x4E00), kLexerClassCjk);
    EXPECT_EQ(Lexer::classOf(0xAC00), kLexerClassCjk);
    EXPECT_EQ(Lexer::classOf(0x00E9), kLexerClassOther);
    EXPECT_EQ(Lexer::classOf(0x200D), kLexerClassOther);
    EXPECT_EQ(Lexer::classOf(u'<'), 60u);
    EXPECT_EQ(Lexer::classOf(0), 0u);
}

TEST(Lexer, TwoModesWithASwitch) {
    ToyTables tables;
    Lexer lexer;
    ASSERT_TRUE(lexer.setTables(tables.description()));
    EXPECT_EQ(lexer.mode(), 0u);
    const std::u16string text = u"ab12<x y>cd\u4E00";
    for (uint32_t chunk : {64u, 3u, 1u}) {
        ASSERT_TRUE(lexer.setTables(tables.description()));
        const std::vector<Token> tokens = tokenize(lexer, text, chunk);
        ASSERT_EQ(tokens.size(), 4u) << chunk;
        EXPECT_EQ(tokens[0].instruction, 0); // "ab", stopped before "1"
        EXPECT_EQ(tokens[0].text, u"ab");
        EXPECT_EQ(tokens[1].instruction, 1);
        EXPECT_EQ(tokens[1].text, u"12");
        EXPECT_EQ(tokens[2].instruction, 2); // "<" switches to mode 1
        EXPECT_EQ(tokens[3].instruction, 3);
        EXPECT_EQ(tokens[3].text, u"x y>");
        EXPECT_EQ(lexer.mode(), 0u);
        // The last run ("cd" and an ideograph) waits at the end of the text
        // in its state, with its row's default result.
        EXPECT_EQ(lexer.state(), 1);
        EXPECT_EQ(lexer.lastResult(), 0);
    }
}

TEST(Lexer, WaitsAtTheEndOfTheTextAndGoesOn) {
    ToyTables tables;
    Lexer lexer;
    ASSERT_TRUE(lexer.setTables(tables.description()));
    const std::u16string text = u"abc1";
    uint32_t position = 0;
    int32_t budget = 10;
    // Only "ab" available: the scan waits in its state, with the row's default.
    EXPECT_FALSE(lexer.scan(text.data(), position, 2, budget));
    EXPECT_EQ(position, 2u);
    EXPECT_EQ(budget, 8);
    EXPECT_EQ(lexer.state(), 1);
    EXPECT_EQ(lexer.lastResult(), 0);
    // More text: the run goes on from the kept state and stops before "1".
    EXPECT_TRUE(lexer.scan(text.data(), position, 4, budget));
    EXPECT_EQ(position, 3u);
    EXPECT_EQ(budget, 7);
    EXPECT_EQ(lexer.lastResult(), 0);
    EXPECT_EQ(lexer.state(), 0);
    // The budget running out ends the scan with the default result.
    position = 0;
    budget = 2;
    EXPECT_TRUE(lexer.scan(text.data(), position, 4, budget));
    EXPECT_EQ(position, 2u);
    EXPECT_EQ(budget, 0);
    EXPECT_EQ(lexer.lastResult(), 0);
    // An empty length: ended only when the budget is 0.
    budget = 0;
    EXPECT_TRUE(lexer.scan(text.data(), position, 2, budget));
    budget = 1;
    EXPECT_FALSE(lexer.scan(text.data(), position, 2, budget));
    // A stop (-1) ends before the character.
    lexer.resetState();
    const std::u16string stop = u"#";
    position = 0;
    budget = 5;
    EXPECT_TRUE(lexer.scan(stop.data(), position, 1, budget));
    EXPECT_EQ(position, 0u);
    EXPECT_EQ(lexer.lastResult(), -1);
}

TEST(Lexer, LeadUnitsAreCollectedWithinTheLength) {
    ToyTables tables;
    Lexer lexer;
    ASSERT_TRUE(lexer.setTables(tables.description()));
    // Units whose low byte is 0x81 are followed by one more unit.
    uint8_t leads[64] = {};
    leads[0x81 >> 2] = static_cast<uint8_t>(1u << ((0x81 & 3) * 2));
    lexer.setLeadUnitTable(leads);
    const std::u16string text = {u'a', 0x81, u'1'};
    uint32_t position = 0;
    int32_t budget = 10;
    // The two-unit character is cut by the length: the scan waits before it.
    EXPECT_FALSE(lexer.scan(text.data(), position, 2, budget));
    EXPECT_EQ(position, 1u);
    // With the whole character, its units pass as class 128, which ends the
    // run of letters with the character taken in.
    EXPECT_TRUE(lexer.scan(text.data(), position, 3, budget));
    EXPECT_EQ(lexer.lastResult(), 0);
    EXPECT_EQ(position, 3u);
}

TEST(Lexer, InstructionsAndTables) {
    ToyTables tables;
    Lexer lexer;
    bool final = true;
    uint16_t operation = 0;
    EXPECT_FALSE(lexer.instructionAt(0, &final, &operation)); // no tables
    ASSERT_TRUE(lexer.setTables(tables.description()));
    EXPECT_FALSE(lexer.instructionAt(4, &final, &operation)); // flag value above 1
    EXPECT_FALSE(lexer.instructionAt(5, &final, &operation));
    EXPECT_TRUE(lexer.instructionAt(2, &final, &operation));
    EXPECT_EQ(lexer.mode(), 1u);
    lexer.selectMode(7); // no such mode: nothing
    EXPECT_EQ(lexer.mode(), 1u);
    // A transition of -2 selects instruction 0.
    const std::u16string text = u"a.";
    lexer.selectMode(0);
    uint32_t position = 0;
    int32_t budget = 10;
    EXPECT_TRUE(lexer.scan(text.data(), position, 2, budget));
    EXPECT_EQ(lexer.lastResult(), 0);
    // A table whose state points past its rows is refused.
    tables.mode1[0] = 5;
    EXPECT_FALSE(lexer.setTables(tables.description()));
    EXPECT_FALSE(lexer.hasTables());
    // The check made once beforehand refuses it too, and leaves it unmarked.
    LexerTables bad = tables.description();
    EXPECT_FALSE(checkLexerTables(bad));
    EXPECT_FALSE(lexer.setTables(bad));
    EXPECT_TRUE(lexer.scan(text.data(), position, 2, budget));
    EXPECT_EQ(lexer.lastResult(), -1);
}

TEST(Lexer, PendingPieces) {
    Lexer lexer;
    WideString ab(u"ab");
    WideString cd(u"cd");
    lexer.pending().append(ab);
    lexer.pending().append(cd);
    EXPECT_EQ(lexer.pendingTextLength(), 4u);
    WideString joined;
    ASSERT_TRUE(joined.reserve(4));
    ASSERT_TRUE(lexer.joinPending(joined));
    EXPECT_EQ(joined, WideString(u"abcd"));
    lexer.clearPending();
    EXPECT_EQ(lexer.pending().count(), 0u);
}

TEST(Utf8TextSink, AppendRangeWithOverlaps) {
    Utf8TextSink sink(nullptr);
    const WideString source(u"abcdefgh");
    ASSERT_TRUE(sink.appendRange(source, 0, 3, false, 0)); // "abc"
    ASSERT_TRUE(sink.appendRange(source, 3, 7, true, 1));  // "def" (g overlaps)
    ASSERT_EQ(sink.pieceCount(), 2u);
    EXPECT_EQ(sink.committedCount(), 2u);
    EXPECT_EQ(sink.piece(1), WideString(u"def"));
    // An overlap equal to the range: nothing appended, nothing trimmed.
    ASSERT_TRUE(sink.appendRange(source, 2, 4, false, 2));
    EXPECT_EQ(sink.pieceCount(), 2u);
    EXPECT_EQ(sink.piece(1), WideString(u"def"));
    // An overlap beyond the range trims the excess: "f", then "c" and "de".
    ASSERT_TRUE(sink.appendRange(source, 0, 1, false, 2));
    EXPECT_EQ(sink.piece(1), WideString(u"de"));
    ASSERT_TRUE(sink.appendRange(source, 0, 0, false, 3));
    ASSERT_EQ(sink.pieceCount(), 1u);
    EXPECT_EQ(sink.piece(0), WideString(u"ab"));
    EXPECT_EQ(sink.committedCount(), 1u); // never above the pieces left
    // Beyond the source's end the range stops there.
    ASSERT_TRUE(sink.appendRange(source, 6, 99, false, 0));
    EXPECT_EQ(sink.piece(1), WideString(u"gh"));
    sink.dropUncommitted();
    EXPECT_EQ(sink.pieceCount(), 1u);
    ASSERT_TRUE(sink.appendRange(source, 0, 2, false, 0));
    sink.finish();
    EXPECT_TRUE(sink.isFinished());
    EXPECT_EQ(sink.pieceCount(), 1u);
    sink.clear();
    EXPECT_EQ(sink.pieceCount(), 0u);
    EXPECT_EQ(sink.committedCount(), 0u);
}

TEST(Utf8TextSink, ShellRefusesWhatItCannotParse) {
    Utf8TextSink sink(nullptr);
    TextSink& asSink = sink;
    EXPECT_EQ(sink.parseState(), kXmlStateIdle);
    EXPECT_TRUE(asSink.begin());
    EXPECT_EQ(sink.parseState(), kXmlStateContent);
    EXPECT_TRUE(asSink.write(nullptr, 0));
    const uint8_t bytes[3] = {'<', 'a', '>'};
    EXPECT_FALSE(asSink.write(bytes, 3));
    EXPECT_FALSE(asSink.end());
    asSink.abort();
    EXPECT_EQ(sink.error(), kXmlErrorRefused);
}

} // namespace
