#pragma once
// Plain text as a minimal HTML document, through the tokenizer interface:
// the start tags HTML and BODY, the words and whitespace of the text (tabs
// expanded to columns of 8, a line end as an empty BR tag), then the end
// tags BODY and HTML.

#include "bookengine/base/Lexer.h"
#include "bookengine/markup/HtmlTokenizer.h"
#include "bookengine/markup/MarkupLexer.h"

#include <cstdint>

// The plain-text automaton: one mode; token codes 13 spaces, 14 whitespace
// with a tab, 15 a line end (CR, LF, CR LF or LF CR), 17 a word. A control
// character other than tab, LF and CR is a lexical error.
const LexerTables& plainTextAutomaton();
constexpr uint16_t kPlainSpaces = 13;
constexpr uint16_t kPlainTabs = 14;
constexpr uint16_t kPlainLineEnd = 15;
constexpr uint16_t kPlainWord = 17;

// The text with each tab replaced by the spaces that bring the column,
// counted from startColumn over every character, to the next multiple of 8.
// False when memory runs out.
bool expandTabs(const WideString& text, uint32_t startColumn, WideString& out);

class TextTokenizer final : public MarkupTokenizer {
public:
    // The longest word one token carries.
    static constexpr int32_t kTextBudget = 30;

    TextTokenizer();
    ~TextTokenizer() override;

    bool sourcePosition(int32_t* position) override;
    uint32_t tagKind(bool* endTag, bool* emptyTag) override;
    uint32_t attributeCount() override { return 0; }
    const HtmlAttribute* attributeAt(uint32_t) override { return nullptr; }

    bool seek(int32_t position, bool resynchronise) override;
    void setInputPosition(int32_t position) override;
    void seekWithin(int32_t) override {}
    void open(BookSource* source, int32_t argument) override;
    void close() override;
    int32_t nextToken() override;
    int32_t tokenKind() override;
    const WideString& tokenText() override { return m_text; }
    uint32_t skipElement() override;
    BookSource* inputSource() override { return m_source; }
    int32_t inputMode() override { return m_argument; }
    // Three big-endian words: position, state, column.
    bool saveState(ByteStream& stream) override;
    bool restoreState(ByteStream& stream) override;

    uint32_t column() const { return m_column; }

private:
    // States.
    enum State : uint32_t {
        kStart = 0,
        kAfterHtml = 1,
        kAfterBody = 2,
        kEnded = 3,        // reports the end tag BODY
        kAfterEndBody = 4, // reports the end tag HTML
        kReading = 5,
        kAfterBreak = 6,
        kSpacePending = 7, // a text of spaces was given; a whitespace token follows
        kAfterSpace = 8,
        kDone = 9,
        kStateCount = 10,
    };

    __attribute__((noinline)) int32_t nextMarkupToken();
    // The next token of the text itself, leaving nothing pending in the
    // lexer (readRun takes a token past it).
    __attribute__((noinline)) int32_t read();
    int32_t readToken();
    int32_t readRun();
    bool scanToken(uint16_t* code);

    MarkupLexer m_lexer;
    BookSource* m_source = nullptr;
    int32_t m_argument = 0;
    uint32_t m_state = kStart;
    uint32_t m_column = 0;
    WideString m_text;
    WideString m_space; // the text of every one-space token, shared
};
