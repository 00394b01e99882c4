#pragma once
// The page-script preprocessor: a lexer with its own tables that reads a
// script page (literal output with "<%" ... "%>" blocks) and turns it into
// plain script. Each literal part becomes a Response.Write of a string
// constant (literal i is constant i of the unit), each "=" block a
// Response.Write of its expression, each code block stays as it is, and CR
// LF pairs stand for the line feeds of the literals so that the generated
// script keeps the page's line numbers. The first script block must be the
// language directive.

#include "bookengine/base/Lexer.h"
#include "bookengine/base/SegmentedArray.h"
#include "bookengine/base/WideString.h"
#include "bookengine/script/ScriptCode.h"
#include "bookengine/script/ScriptRunSupport.h"

#include <cstdint>

class TextSource;

// Token codes of the page-script automaton.
constexpr uint16_t kPageTokenBlock = 80;        // a script block up to and including "%>"
constexpr uint16_t kPageTokenLastLiteral = 81;  // the literal part that ends the page
constexpr uint16_t kPageTokenLiteralOpens = 82; // a literal part up to and including "<%"

// The two automaton modes: literal text and a script block.
const LexerTables& pageScriptAutomaton();

// What to compile: a range of a source's text, a page (kind 2) or plain
// script (kind 3), with the code page of its bytes.
struct ScriptTextRange {
    int32_t kind = 2;
    int32_t codePage = 65002;
    int32_t start = 0;
    int32_t end = -1; // -1: to the end of the text
};

class PageScriptScanner : public Lexer {
public:
    // The CR LF pairs of one line-break piece.
    static constexpr uint32_t kLineBreakPairs = 14;

    PageScriptScanner();
    ~PageScriptScanner() override;

    // A new scanner, or null when memory runs out.
    static PageScriptScanner* create();
    // Destroys the scanner in the holder (nothing for null); the holder
    // becomes null.
    static void destroy(PageScriptScanner*& holder);

    // Clears the directive flag, empties both lists and drops the input,
    // giving back every chunk nothing shares.
    void reset();

    // Reads the range of source (a page) into outputPieces and literals.
    // True when the page ended, or the range did, after the language
    // directive; false for a block before the directive, a wrong directive,
    // no directive, a block that is not closed, or memory.
    bool scanPage(const ScriptTextRange& range, TextSource* source);

    bool languageDeclared() const { return m_languageDeclared; }
    TypedSegmentedArray<WideString>& outputPieces() { return m_outputPieces; }
    TypedSegmentedArray<WideString>& literals() { return m_literals; }

private:
    bool addPiece(const WideString& text);
    bool takeBlock(WideString& text);
    bool takeLiteral(const WideString& text);

    bool m_languageDeclared = false;
    TypedSegmentedArray<WideString> m_outputPieces;
    TypedSegmentedArray<WideString> m_literals;
    WideString m_writeOpen;
    WideString m_writeLiteral;
    WideString m_lineBreaks;
};

// Compiles a range of a source into code: a page (kind 2) through the
// scanner, its literals the unit's first string constants; plain script
// (kind 3) as it stands. Status 0; 1 for a page that cannot be scanned, 11
// for a text that does not compile (error says where), 15 for another kind.
ScriptStatus compileScriptRange(const ScriptTextRange& range, TextSource* source, ScriptCode& code,
                                ScriptErrorInfo& error);

// A script resource into code: a stored unit (its first two bytes are 0,
// the high half of the stored version) read by the loader and verified
// (18 when it is incomplete, 17 for a newer version), any other bytes plain
// script text in 16-bit little-endian units (11 when it does not compile).
ScriptStatus loadScriptResource(const uint8_t* bytes, uint32_t size, ScriptCode& code,
                                ScriptErrorInfo& error);
