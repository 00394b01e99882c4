/*
 * Cuts a script page into literal and block tokens with a two-mode automaton and turns them into
 * pieces of generated script plus a list of literals. compileScriptRange drives this: scanPage
 * fills both lists, the literals enter the code unit first so that their indices match the numbers
 * in the generated text, and the joined pieces are then compiled. Plain script goes to the
 * compiler without the scanner. loadScriptResource is a separate way in, for bytes that hold a
 * stored unit or script text. scanPage adds to the lists and keeps the directive flag, so a
 * scanner used twice needs reset in between.
 */
#include "bookengine/script/PageScriptScanner.h"

#include "bookengine/base/TextSource.h"
#include "bookengine/markup/AutomatonTables.h"
#include "bookengine/script/ScriptCompiler.h"

#include <new>

namespace {

using namespace automaton;

enum Instruction : int { iLastLiteral, iLiteralOpens, iBlock, kInstructionCount };

constexpr uint32_t kLiteralMode = 0;
constexpr uint32_t kBlockMode = 1;

// The rows stand in the order of Instruction, whose values the automaton uses to name them. An
// opening literal switches to block mode and a closed block switches back; the last literal has
// nothing after it and switches nothing.
const LexerInstruction kInstructions[kInstructionCount] = {
    {1, kPageTokenLastLiteral, 0, 0, {}},
    {kLexerSwitchMode | 1, kPageTokenLiteralOpens, 0, kBlockMode, {}},
    {kLexerSwitchMode | 1, kPageTokenBlock, 0, kLiteralMode, {}},
};

enum Column : uint32_t { kOther, kLess, kPercent, kGreater, kColumnCount };

uint32_t column(unsigned c) {
    switch (c) {
    case '<':
        return kLess;
    case '%':
        return kPercent;
    case '>':
        return kGreater;
    default:
        return kOther;
    }
}

struct PageAutomaton {
    Builder b;
    LexerTables tables;

    PageAutomaton() {
        // Literal text: 0 start, 1 text, 2 after "<". The text ends with the
        // page, or with the "<%" that opens a block.
        b.addMode(kLiteralMode, kColumnCount, 3, column);
        // fill writes the whole row, so set must come after it. "<" leads to state 2 from state 2
        // as well, so "<<%" still opens a block, with the first "<" left in the literal. The end
        // action in each state lets a page end in an empty literal or right after a "<".
        for (uint32_t s = 0; s < 3; ++s) {
            b.fill(kLiteralMode, s, 1);
            b.set(kLiteralMode, s, kLess, 2);
            b.endAction(kLiteralMode, s, token(iLastLiteral));
        }
        b.set(kLiteralMode, 2, kPercent, token(iLiteralOpens));
        // A block: 0 start, 1 text, 2 after "%"; it must be closed by "%>".
        b.addMode(kBlockMode, kColumnCount, 3, column);
        // No state here has an end action, so a page that ends inside a block yields no block
        // token. "%" keeps state 2, so "%%>" closes the block too.
        for (uint32_t s = 0; s < 3; ++s) {
            b.fill(kBlockMode, s, 1);
            b.set(kBlockMode, s, kPercent, 2);
        }
        b.set(kBlockMode, 2, kGreater, token(iBlock));
        tables = b.tables(kLiteralMode, kInstructions, kInstructionCount);
    }
};

// A token is never cut short: a literal or a block is one token.
constexpr int32_t kWholeToken = INT32_MAX;

const char16_t kDirective[] = u"@Language=Javascript";

bool isBlockSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

} // namespace

const LexerTables& pageScriptAutomaton() {
    // Built on the first call and shared by the scanners from then on; the language makes this
    // initialisation safe between threads.
    static const PageAutomaton automaton;
    return automaton.tables;
}

PageScriptScanner::PageScriptScanner()
    : m_writeOpen(u"Response.Write ("), m_writeLiteral(u"Response.Write (__litteralstr ") {
    setTables(pageScriptAutomaton());
    for (uint32_t i = 0; i < kLineBreakPairs; ++i)
        m_lineBreaks.append(u"\r\n", 2);
}

PageScriptScanner::~PageScriptScanner() {
    clearPending();
    releaseAllChunks();
}

PageScriptScanner* PageScriptScanner::create() {
    return new (std::nothrow) PageScriptScanner();
}

void PageScriptScanner::destroy(PageScriptScanner*& holder) {
    delete holder;
    holder = nullptr;
}

void PageScriptScanner::reset() {
    m_languageDeclared = false;
    m_outputPieces.freeBlocks();
    m_literals.freeBlocks();
    clearPending();
    setInputPosition(0);
    releaseChunks(-1);
    resetState();
    selectMode(startMode());
}

bool PageScriptScanner::addPiece(const WideString& text) {
    return m_outputPieces.append(text) >= 0;
}

bool PageScriptScanner::takeBlock(WideString& text) {
    // Until the directive has been seen, a block is accepted only if it equals the directive once
    // trimmed. That block sets the flag and adds no piece to the output.
    if (!m_languageDeclared) {
        WideString trimmed = text;
        trimmed.trim(true);
        if (trimmed != WideString(kDirective))
            return false;
        m_languageDeclared = true;
        return true;
    }
    uint32_t first = 0;
    while (first < text.length() && isBlockSpace(text.data()[first]))
        ++first;
    if (first < text.length() && text.data()[first] == u'=') {
        // "=expr" writes the expression: the "=" becomes a space.
        if (!text.append(u");", 2) || !text.replaceChar(u'=', u' ', 1) || !addPiece(m_writeOpen))
            return false;
    }
    return addPiece(text);
}

bool PageScriptScanner::takeLiteral(const WideString& text) {
    // The index in the list is written into the script as the literal's number: literal 3 becomes
    // "Response.Write (__litteralstr 3);".
    const int32_t index = m_literals.append(text);
    if (index < 0 || !addPiece(m_writeLiteral))
        return false;
    WideString number;
    if (!number.appendInt(index) || !number.append(u");", 2) || !addPiece(number))
        return false;
    // Line feeds are paid out in pieces of at most kLineBreakPairs: a literal with 30 of them adds
    // pieces of 14, 14 and 2 pairs.
    for (uint32_t left = text.countChar('\n'); left > 0;) {
        const uint32_t pairs = left < kLineBreakPairs ? left : kLineBreakPairs;
        WideString breaks;
        m_lineBreaks.substring(breaks, 0, 2 * pairs);
        if (!addPiece(breaks))
            return false;
        left -= pairs;
    }
    return true;
}

bool PageScriptScanner::scanPage(const ScriptTextRange& range, TextSource* source) {
    attach(source, 0);
    selectMode(startMode());
    setInputPosition(range.start);
    for (;;) {
        // The end is tested between tokens, so a token that begins before it is still read as a
        // whole.
        if (range.end >= 0 && currentPosition() >= range.end)
            return m_languageDeclared;
        uint16_t code = 0;
        const int32_t result = nextToken(&code, kWholeToken);
        if (result == kEndOfInput)
            return m_languageDeclared;
        if (result != kToken)
            return false;
        WideString text;
        if (!joinPending(text))
            return false;
        clearPending();
        // These two tokens end in a two-character delimiter, which is cut off; the last literal
        // has none and keeps its full text.
        if (code == kPageTokenBlock || code == kPageTokenLiteralOpens)
            text.substring(text, 0, text.length() - 2);
        const bool stored = code == kPageTokenBlock ? takeBlock(text) : takeLiteral(text);
        if (!stored)
            return false;
    }
}

namespace {

ScriptStatus compileFailure(const ScriptCompileResult& result, ScriptErrorInfo& error) {
    error = ScriptErrorInfo();
    error.status = result.status == kCompileNoMemory ? kScriptNoMemory : kScriptCannotParse;
    error.line = result.line;
    error.detail = result.detail;
    return error.status;
}

} // namespace

ScriptStatus compileScriptRange(const ScriptTextRange& range, TextSource* source, ScriptCode& code,
                                ScriptErrorInfo& error) {
    error = ScriptErrorInfo();
    ScriptCompileResult result;
    if (range.kind == 3) {
        if (!source)
            return error.status = kScriptCannotLoad;
        if (compileScript(*source, range.start, range.end, code, result))
            return kScriptOk;
        return compileFailure(result, error);
    }
    if (range.kind != 2)
        return error.status = kScriptNotImplemented;
    PageScriptScanner* scanner = PageScriptScanner::create();
    if (!scanner || !scanner->scanPage(range, source)) {
        PageScriptScanner::destroy(scanner);
        return error.status = kScriptNoMemory;
    }
    // Literal i is string constant i, ahead of the compiler's own.
    WideString text;
    bool stored = true;
    // The generated text names literals by number, so any index other than i counts as failure.
    // This needs a unit without strings at the start, and equal literals must not be merged.
    for (uint32_t i = 0; i < scanner->literals().count() && stored; ++i)
        stored = code.addStringConstant(scanner->literals().at(i)) == static_cast<int32_t>(i);
    for (uint32_t i = 0; i < scanner->outputPieces().count() && stored; ++i)
        stored = text.append(scanner->outputPieces().at(i));
    PageScriptScanner::destroy(scanner);
    if (!stored || code.broken())
        return error.status = kScriptNoMemory;
    if (compileScriptText(text, code, result))
        return kScriptOk;
    return compileFailure(result, error);
}

ScriptStatus loadScriptResource(const uint8_t* bytes, uint32_t size, ScriptCode& code,
                                ScriptErrorInfo& error) {
    error = ScriptErrorInfo();
    // Two zero bytes decide for a stored unit, so script text can't begin with a zero character.
    // Passing size as the total length lets the loader check the header's counts against it.
    if (size >= 2 && bytes[0] == 0 && bytes[1] == 0) {
        ScriptCodeLoader loader;
        ScriptStatus status = loader.feed(code, bytes, size, 65002, size);
        // The loader reports success while it waits for more bytes, so a resource that was cut
        // short shows only in isComplete.
        if (status == kScriptOk && !loader.isComplete())
            status = kScriptCorrupted;
        loader.releaseText();
        return error.status = status;
    }
    WideString text;
    if (!text.reserve(size / 2))
        return error.status = kScriptNoMemory;
    // The low byte comes first, and an odd last byte is ignored: 5 bytes give 2 units.
    for (uint32_t i = 0; i + 1 < size; i += 2) {
        const char16_t unit = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
        if (!text.append(&unit, 1))
            return error.status = kScriptNoMemory;
    }
    ScriptCompileResult result;
    if (compileScriptText(text, code, result))
        return kScriptOk;
    return compileFailure(result, error);
}
