#pragma once
// The script compiler: one left-to-right reading of the text, without a
// syntax tree. A table-driven scanner on the shared Lexer delivers the
// tokens, a pushdown automaton of numbered rules recognises the language
// and appends instructions to the unit as its rules advance: expressions
// in postfix order through operator precedence (every binary operator,
// assignment included, groups to the left), statements as jumps between
// labels that the unit's link step resolves.

#include "bookengine/base/Lexer.h"
#include "bookengine/base/SegmentedArray.h"
#include "bookengine/base/TextSource.h"
#include "bookengine/base/WideString.h"
#include "bookengine/script/ScriptCode.h"

#include <cstdint>

// Compile statuses (the texts of scriptCompileStatusText).
constexpr int32_t kCompileOk = 0;
constexpr int32_t kCompileNoMemory = 1;
constexpr int32_t kCompileUnexpectedToken = 2;
constexpr int32_t kCompileExpectedToken = 3;
constexpr int32_t kCompileNewLineInString = 4;
constexpr int32_t kCompileNoEnclosingLoop = 5;
constexpr int32_t kCompileReturnOutsideFunction = 6;
constexpr int32_t kCompileDeclarationError = 7;
constexpr int32_t kCompilePrematureEnd = 8;
constexpr int32_t kCompileNoSuchToken = 9;
constexpr int32_t kCompileBadNumber = 10;
constexpr int32_t kCompileBadRule = 11;
constexpr int32_t kCompileBadStep = 12;
constexpr int32_t kCompileNotImplemented = 13;

// The message of a compile status; empty outside 0-13.
const char16_t* scriptCompileStatusText(int32_t status);

// Token numbers: the operators and punctuation 19-73 (also the operands of
// Operate), the kinds 74-79, keywords 1000 + their identifier number, -1
// the end of the text.
constexpr int32_t kTokenEnd = -1;
constexpr int32_t kTokenIdentifier = 74;
constexpr int32_t kTokenReal = 75;
constexpr int32_t kTokenDecimal = 76;
constexpr int32_t kTokenString = 77;
constexpr int32_t kTokenOctal = 78;
constexpr int32_t kTokenHexadecimal = 79;
constexpr int32_t kTokenKeywordBase = 1000;

// The name by which a token appears in compile results: its text ("+=",
// "- (neg)"), its kind ("identifier"), or the keyword; empty when unknown.
WideString scriptTokenName(int32_t token);

struct ScriptCompileResult {
    int32_t status = kCompileOk;
    int32_t line = 0;
    // Of the current token, from the start position.
    int32_t offset = 0;
    // The token found (status 2) or expected (status 3).
    WideString detail;
};

class ScriptCompiler {
public:
    ScriptCompiler();
    ~ScriptCompiler();
    ScriptCompiler(const ScriptCompiler&) = delete;
    ScriptCompiler& operator=(const ScriptCompiler&) = delete;

    // Compiles source[start, end) (end -1: to the end of the source) into
    // unit. With a function name the text is the body of a function of
    // that name: function 0, declared at the top level, starting at word 0.
    // On success the unit is linked; true only when parsing succeeded and
    // the unit is not broken.
    bool compile(TextSource& source, int32_t start, int32_t end, ScriptCode& unit,
                 ScriptCompileResult& result, const WideString* functionName);

    // An entry of the parse stack.
    struct ParseRule {
        int32_t rule = 0;
        int32_t op = 0; // a pending operator, or a rule's marker
        int32_t labelA = -1;
        int32_t labelB = -1;
        int32_t step = 0;
    };
    struct LoopLabels {
        int32_t continueLabel = -1;
        int32_t breakLabel = -1;
    };
    // A function whose body is being compiled.
    struct OpenFunction {
        int32_t index = 0;
        int32_t first = 0;
        uint32_t loopBase = 0; // the loop stack's height outside the body
    };
    struct Token {
        int32_t kind = kTokenEnd;
        WideString text;
        int32_t integer = 0;
        double number = 0;
        int32_t position = 0;
    };

private:
    enum class Result { NeedToken, Progress, Consumed };

    void reset();
    bool fail(int32_t status, const WideString& detail = WideString());
    bool failFound(const Token& token);
    bool failExpected(int32_t expected, const Token* token);
    bool scan(Token& token);
    bool convert(Token& token);
    // Instructions go through these, after the Line of a line end read since
    // the last one.
    void flushLine();
    void emit(uint32_t opcode);
    void emit(uint32_t opcode, uint32_t operand);
    void emit(uint32_t opcode, uint32_t operand1, uint32_t operand2);
    bool push(int32_t rule, int32_t step = 0, int32_t op = 0);
    void pop();
    ParseRule& top() { return m_rules.at(m_rules.count() - 1); }
    bool pushLoop(int32_t continueLabel, int32_t breakLabel);
    LoopLabels* innermostLoop();
    int32_t currentFunction() const;
    bool declare(int32_t kind, const WideString& name, int32_t function, int32_t* nameIndex);
    int32_t intern(const WideString& text);
    bool newOwnsParenthesis() const;

    Result step(const Token* token);
    Result statementStart(const Token& token);
    Result operandStep(const Token* token);
    Result chainStep(const Token* token);
    Result binaryOperator(const Token& token);

    Lexer m_lexer;
    int32_t m_start = 0;
    int32_t m_end = -1;
    bool m_endDelivered = false;
    bool m_done = false;
    int32_t m_line = 1;
    int32_t m_pendingLine = 0; // a Line not yet emitted
    TypedSegmentedArray<ParseRule> m_rules;
    TypedSegmentedArray<LoopLabels> m_loops;
    TypedSegmentedArray<OpenFunction> m_functions;
    ScriptCode* m_unit = nullptr;
    ScriptCompileResult* m_result = nullptr;
};

// A compiler for one compilation (null when memory runs out); the caller
// deletes it.
ScriptCompiler* newScriptCompiler();

// compile() of a fresh compiler.
bool compileScript(TextSource& source, int32_t start, int32_t end, ScriptCode& unit,
                   ScriptCompileResult& result, const WideString* functionName = nullptr);
// compileScript over a chunk source holding the text, from 0 to its length.
bool compileScriptText(const WideString& text, ScriptCode& unit, ScriptCompileResult& result,
                       const WideString* functionName = nullptr);

// The lexer description of the script automaton (one mode, 56
// instructions).
const LexerTables& scriptAutomaton();
