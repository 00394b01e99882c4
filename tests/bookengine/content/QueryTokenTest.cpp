/*
 * Checks how nextQueryToken cuts query text into tokens, first with a small hand-made automaton
 * and then with the one the script compiler uses. The hand-made tables are loaded into a Lexer,
 * and a helper calls the function repeatedly, feeding each token's end back as the next start,
 * until the answer is something other than a token. The tests compare the collected texts, action
 * numbers and final answer.
 */
#include "bookengine/content/QueryToken.h"

#include "bookengine/base/Lexer.h"
#include "bookengine/base/WideString.h"
#include "bookengine/script/ScriptCompiler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Words (action 0), "=" (action 2) and runs of blanks (action 1, skipped).
// Columns: 0 letter, 1 blank, 2 "=", 3 other, 4 the row's default.
struct QueryLexerTables {
    static constexpr int32_t kWidth = 5;
    uint8_t classMap[256];
    // Entries of 0 or more are the next row. -1 falls back to the row's default, and a default of
    // -1 means no token. Lower values finish with action -2 - value: "=" gives -4, so action 2,
    // and a word ended by a blank takes the default -2, so action 0.
    int8_t rows[3 * kWidth] = {
        1,  2,  -4, -1, -1, // start
        1,  -1, -1, -1, -2, // in a word
        -1, 2,  -1, -1, -3, // in blanks
    };
    const int8_t* transitions[1] = {rows};
    const uint8_t* classMaps[1] = {classMap};
    int32_t rowWidths[1] = {kWidth};
    uint32_t rowCounts[1] = {3};
    LexerInstruction instructions[3] = {
        {1, 74, 0, 0, {}},
        {kQuerySkipFlags, 11, 0, 0, {}},
        {1, 30, 0, 0, {}},
    };

    QueryLexerTables() {
        for (int c = 0; c < 256; ++c) {
            uint8_t column = 3;
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
                column = 0;
            else if (c == ' ' || c == '\n')
                column = 1;
            else if (c == '=')
                column = 2;
            classMap[c] = column;
        }
    }
    // The result points into this object's own arrays, so the object must outlive any use of it.
    LexerTables description() const {
        LexerTables t;
        t.modeCount = 1;
        t.transitions = transitions;
        t.classMaps = classMaps;
        t.rowWidths = rowWidths;
        t.rowCounts = rowCounts;
        t.instructions = instructions;
        t.instructionCount = 3;
        return t;
    }
};

struct Read {
    std::vector<std::u16string> tokens;
    std::vector<int32_t> actions;
    int32_t last = -1;
};

Read readAll(const std::u16string& text) {
    QueryLexerTables tables;
    Lexer lexer;
    EXPECT_TRUE(lexer.setTables(tables.description()));
    WideString query(text.c_str());
    Read read;
    uint32_t start = 0;
    uint32_t end = 0;
    // The bound ends the test even if a faulty call never moves forward.
    for (int guard = 0; guard < 100; ++guard) {
        int32_t action = -1;
        // start goes in as the search position and comes back as the token's first character: in "
        // orth =" 0 becomes 2, with end 6.
        read.last = nextQueryToken(lexer, query, &start, &end, &action);
        if (read.last != kQueryToken)
            break;
        read.tokens.push_back(text.substr(start, end - start));
        read.actions.push_back(action);
        start = end;
    }
    return read;
}

TEST(QueryTokenTest, BlanksAndLineBreaksAreSkippedBetweenTokens) {
    Read read = readAll(u"  orth =\n ab ");
    EXPECT_EQ(read.tokens, (std::vector<std::u16string>{u"orth", u"=", u"ab"}));
    EXPECT_EQ(read.actions, (std::vector<int32_t>{0, 2, 0}));
    EXPECT_EQ(read.last, kQueryEndOfText);
}

TEST(QueryTokenTest, EndNoTokenAndATokenAtTheEndOfText) {
    EXPECT_EQ(readAll(u"").last, kQueryEndOfText);
    EXPECT_EQ(readAll(u"   ").last, kQueryEndOfText);
    // "?" falls in column 3, which the start row cannot leave, so reading stops there with "ab"
    // already collected.
    Read stopped = readAll(u"ab ?");
    EXPECT_EQ(stopped.tokens, std::vector<std::u16string>{u"ab"});
    EXPECT_EQ(stopped.last, kQueryNoToken);
    // A word that runs to the end of the text still ends as a token.
    EXPECT_EQ(readAll(u"abc").tokens, std::vector<std::u16string>{u"abc"});
}

// The query parser's own automaton: the script's.
TEST(QueryTokenTest, TheScriptAutomatonOverQueryText) {
    Lexer lexer;
    ASSERT_TRUE(lexer.setTables(scriptAutomaton()));
    struct Case {
        const char16_t* text;
        int32_t answer;
        uint32_t start;
        uint32_t end;
        int32_t token; // the action's token number, -1 when none is read
    };
    const Case cases[] = {
        {u"  select", kQueryToken, 2, 8, 74},
        {u" \n \r\n\t", kQueryEndOfText, 0, 0, -1},
        {u"", kQueryEndOfText, 0, 0, -1},
        {u"  \u00A7", kQueryNoToken, 0, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::u16string(c.text).size());
        uint32_t start = 0;
        uint32_t end = 0;
        int32_t action = -1;
        EXPECT_EQ(nextQueryToken(lexer, WideString(c.text), &start, &end, &action), c.answer);
        // Positions and action are compared only for a token; the zeros in the other cases are
        // fillers.
        if (c.answer != kQueryToken)
            continue;
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(end, c.end);
        // The action is an index into the automaton's instructions; the token number is that
        // instruction's operation.
        const LexerInstruction* instruction = lexer.instruction(static_cast<uint32_t>(action));
        ASSERT_NE(instruction, nullptr);
        EXPECT_EQ(instruction->operation, c.token);
    }
}

} // namespace
