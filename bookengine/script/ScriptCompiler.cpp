/*
 * Compiles script text into a ScriptCode unit in one pass, without a syntax tree. A table-driven
 * lexer splits the text, a stack of parse rules decides what each token means, and the rules
 * append instructions as soon as their operands are complete. compile() first advances the rules
 * that need no token, then scans one and offers it to the top rule until a rule consumes it. Jumps
 * carry label numbers until link() replaces them by code positions. fail() keeps the first error
 * in the result, and the loop tests that status, so many steps ignore what push() returns.
 */
#include "bookengine/script/ScriptCompiler.h"

#include "bookengine/markup/AutomatonTables.h"
#include "bookengine/markup/ChunkBookSource.h"
#include "bookengine/reader/ScriptEventSink.h"
#include "bookengine/script/ScriptIdentifiers.h"
#include "bookengine/script/ScriptNumbers.h"

#include <climits>
#include <cstring>
#include <new>

namespace {

using namespace automaton;

// ---------------------------------------------------------------------------
// The script automaton

// Operation codes beside the token numbers.
constexpr uint16_t kOpSpaces = 1;
// The lexer hands these out through the same code as the token numbers, so they have to stay below
// 19, the first operator token.
constexpr uint16_t kOpLineEnd = 2;

// The instructions: the 48 operators and punctuation, the six token kinds,
// white space and the line end.
enum Instruction : int {
    // The first 48 entries follow the token numbers: an operator's token is 19 plus its position
    // here, so iRightBrace (0) is 19 and iPlus (29) is 48. An operator inserted here shifts the
    // later ones, and kTokenNames, the kTok constants and the number ranges in precedenceOf() and
    // isBinaryOperator() would have to move with it.
    iRightBrace,
    iLeftBrace,
    iSemicolon,
    iColon,
    iComma,
    iDot,
    iRightBracket,
    iLeftBracket,
    iRightParen,
    iLeftParen,
    iQuestion,
    iAssign,
    iMinusAssign,
    iPlusAssign,
    iPercentAssign,
    iSlashAssign,
    iStarAssign,
    iAmpAssign,
    iPipeAssign,
    iUshrAssign,
    iShrAssign,
    iShlAssign,
    iCaretAssign,
    iPercent,
    iStar,
    iSlash,
    iMinus,
    iDecrement,
    iIncrement,
    iPlus,
    iNotEqual,
    iCaret,
    iTilde,
    iNot,
    iStrictEqual,
    iEqual,
    iGreaterEqual,
    iLessEqual,
    iUshr,
    iShr,
    iGreater,
    iShl,
    iLess,
    iAndAnd,
    iAnd,
    iOrOr,
    iOr,
    iStrictNotEqual,
    iIdentifier,
    iReal,
    iDecimal,
    iString,
    iOctal,
    iHexadecimal,
    iSpaces,
    iLineEnd,
    kInstructionCount
};
static_assert(kInstructionCount == 56, "the script automaton has 56 actions");

// The token of each operator instruction, in instruction order from 19.
constexpr uint16_t operatorToken(int instruction) {
    return static_cast<uint16_t>(19 + instruction);
}

// What the lexer reports for each Instruction. The list is indexed by the enum, and token(i) in
// the transition table refers to entry i.
struct ScriptInstructions {
    LexerInstruction list[kInstructionCount];
    ScriptInstructions() {
        for (int i = 0; i < kInstructionCount; ++i)
            list[i] = {1, 0, 0, 0, {}};
        for (int i = iRightBrace; i <= iStrictNotEqual; ++i)
            list[i].operation = operatorToken(i);
        list[iIdentifier].operation = kTokenIdentifier;
        list[iReal].operation = kTokenReal;
        list[iDecimal].operation = kTokenDecimal;
        list[iString].operation = kTokenString;
        list[iOctal].operation = kTokenOctal;
        list[iHexadecimal].operation = kTokenHexadecimal;
        // White space alone has 0 in the first field; scan() drops a token for which
        // lastTokenFinal() is false, so blanks do not reach the parser. The line end keeps its 1
        // because scan() has to count it.
        list[iSpaces] = {0, kOpSpaces, 0, 0, {}};
        list[iLineEnd].operation = kOpLineEnd;
    }
};
static_assert(operatorToken(iStrictNotEqual) == 66, "operators are tokens 19-66");

// Character classes, ordered so that whole runs of columns can be filled: cLetter to cEscape are
// the letters and the underscore, cZero to cDecimal the digits, cE to cHex the letters that are
// hexadecimal digits. A class put in the wrong place changes what identifiers and numbers accept.
// Letters are split by their other uses: a, b and f are both hexadecimal digits and escape
// letters, while n, r, t and v are escape letters only.
enum Column : uint32_t {
    cInvalid,
    cSpace,
    cLf,
    cCr,
    cLetter,
    cX,
    cE,
    cHexEscape,
    cHex,
    cEscape,
    cZero,
    cOctal,
    cDecimal,
    cDot,
    cDoubleQuote,
    cQuote,
    cBackslash,
    cEquals,
    cBang,
    cMinus,
    cPlus,
    cPercent,
    cSlash,
    cStar,
    cCaret,
    cAmp,
    cPipe,
    cLess,
    cGreater,
    cRightBrace,
    cLeftBrace,
    cSemicolon,
    cColon,
    cComma,
    cRightBracket,
    cLeftBracket,
    cRightParen,
    cLeftParen,
    cQuestion,
    cTilde,
    kColumnCount
};

// Gives the class of one character, for filling the 256-entry map. Characters with a role of their
// own are named in the switch and the rest sorted by range after it, so the named letters are
// dealt with before isAsciiLetter() sees them. What fits nowhere is cInvalid, which only the body
// of a string accepts.
uint32_t columnOf(unsigned c) {
    switch (c) {
    case ' ':
    case '\t':
        return cSpace;
    case '\n':
        return cLf;
    case '\r':
        return cCr;
    case 'x':
        return cX;
    case 'e':
    case 'E':
        return cE;
    case 'a':
    case 'b':
    case 'f':
        return cHexEscape;
    case 'c':
    case 'd':
    case 'A':
    case 'B':
    case 'C':
    case 'D':
    case 'F':
        return cHex;
    case 'n':
    case 'r':
    case 't':
    case 'v':
        return cEscape;
    case '_':
        return cLetter;
    case '0':
        return cZero;
    case '.':
        return cDot;
    case '"':
        return cDoubleQuote;
    case '\'':
        return cQuote;
    case '\\':
        return cBackslash;
    case '=':
        return cEquals;
    case '!':
        return cBang;
    case '-':
        return cMinus;
    case '+':
        return cPlus;
    case '%':
        return cPercent;
    case '/':
        return cSlash;
    case '*':
        return cStar;
    case '^':
        return cCaret;
    case '&':
        return cAmp;
    case '|':
        return cPipe;
    case '<':
        return cLess;
    case '>':
        return cGreater;
    case '}':
        return cRightBrace;
    case '{':
        return cLeftBrace;
    case ';':
        return cSemicolon;
    case ':':
        return cColon;
    case ',':
        return cComma;
    case ']':
        return cRightBracket;
    case '[':
        return cLeftBracket;
    case ')':
        return cRightParen;
    case '(':
        return cLeftParen;
    case '?':
        return cQuestion;
    case '~':
        return cTilde;
    default:
        break;
    }
    // Digits are split for the sake of octal numbers: 0 has its own class because it starts octal
    // and hexadecimal numbers, 8 and 9 have theirs because they cannot occur in an octal one.
    if (c >= '1' && c <= '7')
        return cOctal;
    if (c == '8' || c == '9')
        return cDecimal;
    if (isAsciiLetter(c))
        return cLetter;
    return cInvalid;
}

// A state stands for what has been read of the current token. The values are row numbers of the
// table and also the entries that lead to a state, so they have to fit int8_t.
enum State : int8_t {
    sStart,
    sSpaces,
    sLf,
    sCr,
    sIdentifier,
    sZero,
    sOctal,
    sZeroDecimal,
    sHexStart,
    sHex,
    sDecimal,
    sDot,
    sFraction,
    sExponent,
    sExponentSign,
    sExponentDigits,
    sDoubleString,
    sDoubleEscape,
    sSingleString,
    sSingleEscape,
    sAssign,
    sEqual,
    sBang,
    sNotEqual,
    sMinus,
    sPlus,
    sPercent,
    sSlash,
    sStar,
    sCaret,
    sAmp,
    sPipe,
    sLess,
    sShl,
    sGreater,
    sShr,
    sUshr,
    kStateCount
};

// One column more than there are classes: the last cell of a row holds the end action, used when
// no further character is taken. With 40 classes a row is 41 cells wide.
constexpr int32_t kWidth = kColumnCount + 1;

// The lexer's table and all it points at, in one object. transitions, classMaps and tables hold
// addresses of members of this same object, so a copy would still point into the original. A cell
// is the next state, kStop when the character is not taken, or token(i) when the character is the
// last one of instruction i.
struct ScriptTables {
    int8_t cells[kStateCount * kWidth];
    uint8_t map[256];
    const int8_t* transitions[1];
    const uint8_t* classMaps[1];
    int32_t widths[1] = {kWidth};
    uint32_t rows[1] = {kStateCount};
    ScriptInstructions instructions;
    LexerTables tables;

    // Row s starts at s * kWidth, so state sSpaces (1) and class cSpace (1) meet in cell 42.
    void set(State s, uint32_t column, int8_t entry) { cells[s * kWidth + column] = entry; }
    void setRange(State s, uint32_t from, uint32_t to, int8_t entry) {
        for (uint32_t c = from; c <= to; ++c)
            set(s, c, entry);
    }
    void fill(State s, int8_t entry) { setRange(s, 0, kColumnCount - 1, entry); }
    void endAction(State s, int8_t entry) { cells[s * kWidth + kColumnCount] = entry; }
    void letters(State s, int8_t entry) { setRange(s, cLetter, cEscape, entry); }
    void digits(State s, int8_t entry) { setRange(s, cZero, cDecimal, entry); }
    // s + character goes to a state that ends with instruction i, or takes
    // the character as the last of token i.
    void op(State s, uint32_t column, int8_t entry) { set(s, column, entry); }

    // Fills both states of a string literal, once for each kind of quote. Its own quote ends the
    // token and the other quote is plain text; a backslash goes through the escape state, so that
    // an escaped quote does not end the string.
    void strings(State body, State escape, uint32_t quote, uint32_t otherQuote) {
        // This has to come first, as the exceptions after it overwrite single cells of the filled
        // row.
        fill(body, static_cast<int8_t>(body));
        set(body, cLf, kStop);
        set(body, cCr, kStop);
        set(body, cBackslash, static_cast<int8_t>(escape));
        set(body, quote, token(iString));
        set(body, otherQuote, static_cast<int8_t>(body));
        // A cut string still becomes a string token, only without its closing quote. operandStep()
        // notices that and reports a new line inside a string, where a missing end action would
        // give kCompileNoSuchToken.
        endAction(body, token(iString)); // cut by a line end or the text's end
        // After a backslash: a quote, "?", a backslash, a b f n r t v, x or
        // an octal digit; the digits that follow are ordinary characters.
        for (uint32_t c : {quote, otherQuote, static_cast<uint32_t>(cQuestion),
                           static_cast<uint32_t>(cBackslash), static_cast<uint32_t>(cHexEscape),
                           static_cast<uint32_t>(cEscape), static_cast<uint32_t>(cX),
                           static_cast<uint32_t>(cZero), static_cast<uint32_t>(cOctal)})
            set(escape, c, static_cast<int8_t>(body));
    }

    ScriptTables() {
        // Nothing is accepted until a line below allows it: cells start as kStop and end actions
        // as kNoAction. States that get no end action later, such as sHexStart after "0x" or
        // sExponent after "1e", are places where a token cannot end.
        for (int8_t& cell : cells)
            cell = kStop;
        for (int s = 0; s < kStateCount; ++s)
            endAction(static_cast<State>(s), kNoAction);
        fillClassMap(map, columnOf);
        transitions[0] = cells;
        classMaps[0] = map;

        // Start.
        set(sStart, cSpace, sSpaces);
        set(sStart, cLf, sLf);
        set(sStart, cCr, sCr);
        letters(sStart, sIdentifier);
        set(sStart, cZero, sZero);
        setRange(sStart, cOctal, cDecimal, sDecimal);
        set(sStart, cDot, sDot);
        set(sStart, cDoubleQuote, sDoubleString);
        set(sStart, cQuote, sSingleString);
        set(sStart, cEquals, sAssign);
        set(sStart, cBang, sBang);
        set(sStart, cMinus, sMinus);
        set(sStart, cPlus, sPlus);
        set(sStart, cPercent, sPercent);
        set(sStart, cSlash, sSlash);
        set(sStart, cStar, sStar);
        set(sStart, cCaret, sCaret);
        set(sStart, cAmp, sAmp);
        set(sStart, cPipe, sPipe);
        set(sStart, cLess, sLess);
        set(sStart, cGreater, sGreater);
        set(sStart, cRightBrace, token(iRightBrace));
        set(sStart, cLeftBrace, token(iLeftBrace));
        set(sStart, cSemicolon, token(iSemicolon));
        set(sStart, cColon, token(iColon));
        set(sStart, cComma, token(iComma));
        set(sStart, cRightBracket, token(iRightBracket));
        set(sStart, cLeftBracket, token(iLeftBracket));
        set(sStart, cRightParen, token(iRightParen));
        set(sStart, cLeftParen, token(iLeftParen));
        set(sStart, cQuestion, token(iQuestion));
        set(sStart, cTilde, token(iTilde));

        // White space and line ends ("\n", "\r", "\n\r" and "\r\n").
        set(sSpaces, cSpace, sSpaces);
        // A run of blanks and tabs of any length gives one token for scan() to skip.
        endAction(sSpaces, token(iSpaces));
        set(sLf, cCr, token(iLineEnd));
        // The two-character forms are a single token so that scan() counts one line for them;
        // "\n\n" gives two tokens and two lines.
        endAction(sLf, token(iLineEnd));
        set(sCr, cLf, token(iLineEnd));
        endAction(sCr, token(iLineEnd));

        // An identifier goes on with letters, the underscore and digits, but sStart sends no digit
        // here: x1 is one identifier, while 1x is the number 1 followed by the identifier x.
        letters(sIdentifier, sIdentifier);
        digits(sIdentifier, sIdentifier);
        endAction(sIdentifier, token(iIdentifier));

        // Numbers. "0" and "0" with octal digits are octal; a "0" with
        // digits that include 8 or 9 must go on with "." or an exponent.
        set(sZero, cZero, sOctal);
        set(sZero, cOctal, sOctal);
        set(sZero, cDecimal, sZeroDecimal);
        set(sZero, cX, sHexStart);
        set(sZero, cDot, sFraction);
        set(sZero, cE, sExponent);
        // A lone 0 is read as octal, which gives the same value as decimal.
        endAction(sZero, token(iOctal));
        set(sOctal, cZero, sOctal);
        set(sOctal, cOctal, sOctal);
        set(sOctal, cDecimal, sZeroDecimal);
        set(sOctal, cDot, sFraction);
        set(sOctal, cE, sExponent);
        endAction(sOctal, token(iOctal));
        // Holds texts such as 08. No end action is set, so 08 alone is no token, while 08.5 goes
        // on to sFraction and is a real number.
        digits(sZeroDecimal, sZeroDecimal);
        set(sZeroDecimal, cDot, sFraction);
        set(sZeroDecimal, cE, sExponent);
        digits(sHexStart, sHex);
        // cE to cHex are the hexadecimal letters; x, in the column just before them, stays out.
        // The path of 0x1F is sZero, sHexStart, sHex, sHex.
        setRange(sHexStart, cE, cHex, sHex);
        digits(sHex, sHex);
        setRange(sHex, cE, cHex, sHex);
        endAction(sHex, token(iHexadecimal));
        digits(sDecimal, sDecimal);
        set(sDecimal, cDot, sFraction);
        set(sDecimal, cE, sExponent);
        endAction(sDecimal, token(iDecimal));
        digits(sDot, sFraction);
        // A dot is a token of its own unless a digit follows, as in .5, which is a real number. A
        // dot after digits leads to sFraction instead, so 1. is a real number too.
        endAction(sDot, token(iDot));
        digits(sFraction, sFraction);
        set(sFraction, cE, sExponent);
        endAction(sFraction, token(iReal));
        digits(sExponent, sExponentDigits);
        set(sExponent, cMinus, sExponentSign);
        set(sExponent, cPlus, sExponentSign);
        digits(sExponentSign, sExponentDigits);
        digits(sExponentDigits, sExponentDigits);
        endAction(sExponentDigits, token(iReal));

        strings(sDoubleString, sDoubleEscape, cDoubleQuote, cQuote);
        strings(sSingleString, sSingleEscape, cQuote, cDoubleQuote);

        // Operators, the longest match first.
        op(sAssign, cEquals, sEqual);
        endAction(sAssign, token(iAssign));
        op(sEqual, cEquals, token(iStrictEqual));
        endAction(sEqual, token(iEqual));
        op(sBang, cEquals, sNotEqual);
        endAction(sBang, token(iNot));
        op(sNotEqual, cEquals, token(iStrictNotEqual));
        endAction(sNotEqual, token(iNotEqual));
        op(sMinus, cMinus, token(iDecrement));
        op(sMinus, cEquals, token(iMinusAssign));
        endAction(sMinus, token(iMinus));
        op(sPlus, cPlus, token(iIncrement));
        op(sPlus, cEquals, token(iPlusAssign));
        endAction(sPlus, token(iPlus));
        op(sPercent, cEquals, token(iPercentAssign));
        endAction(sPercent, token(iPercent));
        // The tables have no state for comments: a second slash does not fit here, so two slashes
        // in a row are two division tokens.
        op(sSlash, cEquals, token(iSlashAssign));
        endAction(sSlash, token(iSlash));
        op(sStar, cEquals, token(iStarAssign));
        endAction(sStar, token(iStar));
        op(sCaret, cEquals, token(iCaretAssign));
        endAction(sCaret, token(iCaret));
        op(sAmp, cAmp, token(iAndAnd));
        op(sAmp, cEquals, token(iAmpAssign));
        endAction(sAmp, token(iAnd));
        op(sPipe, cPipe, token(iOrOr));
        op(sPipe, cEquals, token(iPipeAssign));
        endAction(sPipe, token(iOr));
        op(sLess, cLess, sShl);
        op(sLess, cEquals, token(iLessEqual));
        endAction(sLess, token(iLess));
        op(sShl, cEquals, token(iShlAssign));
        endAction(sShl, token(iShl));
        // Longer operators are reached through shorter ones: >>>= passes sGreater, sShr and sUshr,
        // and each of these ends the token as >, >> or >>> when the next character does not fit.
        op(sGreater, cGreater, sShr);
        op(sGreater, cEquals, token(iGreaterEqual));
        endAction(sGreater, token(iGreater));
        op(sShr, cGreater, sUshr);
        op(sShr, cEquals, token(iShrAssign));
        endAction(sShr, token(iShr));
        op(sUshr, cEquals, token(iUshrAssign));
        endAction(sUshr, token(iUshr));

        // There is a single mode, so each of the arrays handed over here has one element.
        tables.modeCount = 1;
        tables.transitions = transitions;
        tables.classMaps = classMaps;
        tables.rowWidths = widths;
        tables.rowCounts = rows;
        tables.startMode = 0;
        tables.instructions = instructions.list;
        tables.instructionCount = kInstructionCount;
        checkLexerTables(tables); // once, not at every compile
    }
};

// ---------------------------------------------------------------------------
// Tokens and operators

const char16_t* const kTokenNames[] = {
    u"}",
    u"{",
    u";",
    u":",
    u",",
    u".",
    u"]",
    u"[",
    u")",
    u"(",
    u"?",
    u"=",
    u"-=",
    u"+=",
    u"%=",
    u"/=",
    u"*=",
    u"&=",
    u"|=",
    u">>>=",
    u">>=",
    u"<<=",
    u"^=",
    u"%",
    u"*",
    u"/",
    u"- (minus)",
    u"-- (prefix)",
    u"++ (prefix)",
    u"+",
    u"!=",
    u"^",
    u"~",
    u"!",
    u"===",
    u"==",
    u">=",
    u"<=",
    u">>>",
    u">>",
    u">",
    u"<<",
    u"<",
    u"&&",
    u"&",
    u"||",
    u"|",
    u"!==",
    u"-- (postfix)",
    u"++ (postfix)",
    u"typeof",
    u"delete",
    u"new",
    u"__litteralstr",
    u"- (neg)",
    u"identifier",
    u"real number",
    u"decimal number",
    u"string",
    u"octal number",
    u"hexadecimal number",
};
// A name is found at the token number minus 19, so each number up to 79 needs an entry in its
// place, also those the lexer does not produce, such as 67 and 68 for the postfix operators.
static_assert(sizeof kTokenNames / sizeof kTokenNames[0] == 79 - 19 + 1, "tokens 19-79");

// Numbers 67 to 73 come from no character sequence. The lexer gives ++, - or a keyword, and the
// parser picks the number from the position: - is 45 between two operands and 73 in front of one.
constexpr int32_t kTokRightBrace = 19;
constexpr int32_t kTokLeftBrace = 20;
constexpr int32_t kTokSemicolon = 21;
constexpr int32_t kTokComma = 23;
constexpr int32_t kTokDot = 24;
constexpr int32_t kTokRightBracket = 25;
constexpr int32_t kTokLeftBracket = 26;
constexpr int32_t kTokRightParen = 27;
constexpr int32_t kTokLeftParen = 28;
constexpr int32_t kTokQuestion = 29;
constexpr int32_t kTokAssign = 30;
constexpr int32_t kTokMinus = 45;
constexpr int32_t kTokDecrement = 46;
constexpr int32_t kTokIncrement = 47;
constexpr int32_t kTokPlus = 48;
constexpr int32_t kTokTilde = 51;
constexpr int32_t kTokNot = 52;
constexpr int32_t kTokPostDecrement = 67;
constexpr int32_t kTokPostIncrement = 68;
constexpr int32_t kTokTypeof = 69;
constexpr int32_t kTokNew = 71;
constexpr int32_t kTokLiteralString = 72;
constexpr int32_t kTokNegate = 73;

// A keyword is an identifier whose number is 1 to 22, and its token is that number above
// kTokenKeywordBase; convert() makes the change.
constexpr int32_t keyword(uint32_t identifier) {
    return kTokenKeywordBase + static_cast<int32_t>(identifier);
}
constexpr int32_t kKwBreak = keyword(1);
constexpr int32_t kKwElse = keyword(2);
constexpr int32_t kKwSwitch = keyword(3);
constexpr int32_t kKwCase = keyword(4);
constexpr int32_t kKwReturn = keyword(5);
constexpr int32_t kKwContinue = keyword(6);
constexpr int32_t kKwFor = keyword(7);
constexpr int32_t kKwDefault = keyword(9);
constexpr int32_t kKwDo = keyword(10);
constexpr int32_t kKwIf = keyword(11);
constexpr int32_t kKwWhile = keyword(12);
constexpr int32_t kKwThis = keyword(13);
constexpr int32_t kKwNew = keyword(14);
constexpr int32_t kKwTypeof = keyword(16);
constexpr int32_t kKwFunction = keyword(17);
constexpr int32_t kKwVar = keyword(18);
constexpr int32_t kKwTrue = keyword(19);
constexpr int32_t kKwFalse = keyword(20);
constexpr int32_t kKwLiteralString = keyword(21);
// Numbers 8, 15 and 22 have no constant here but are reserved all the same: as keywords they are
// no kTokenIdentifier, so operandStep() and the rules that want a name refuse them.
constexpr int32_t kLastKeyword = keyword(22);

bool isKeyword(int32_t token) {
    return token > kTokenKeywordBase && token <= kLastKeyword;
}

// The precedence of an operator token, -1 for none.
int32_t precedenceOf(int32_t token) {
    // The twelve assignment operators, from = to ^=, bind the weakest.
    if (token >= 30 && token <= 41)
        return 1;
    // A higher number binds tighter, and only the order counts: %, * and / (14) stand above + and
    // - (13), so a + b * c multiplies first. The prefix operators at 15 and 16 lie above all
    // arithmetic, so in -a * b the negation is emitted before the product.
    switch (token) {
    case 24:
    case 26:
    case 28:
    case 51:
    case 52:
    case 73:
        return 16;
    case 46:
    case 47:
    case 67:
    case 68:
    case 69:
    case 70:
    case 71:
    case 72:
        return 15;
    case 42:
    case 43:
    case 44:
        return 14;
    case 45:
    case 48:
        return 13;
    case 57:
    case 58:
    case 60:
        return 12;
    case 55:
    case 56:
    case 59:
    case 61:
        return 11;
    case 49:
    case 53:
    case 54:
    case 66:
        return 10;
    case 63:
        return 7;
    case 50:
        return 6;
    case 65:
        return 5;
    case 62:
        return 4;
    case 64:
        return 3;
    case 29:
        return 2;
    default:
        return -1;
    }
}

// An operator of two operands that may follow a complete operand; "." and
// "[" only after something that is no primary of the postfix chain.
bool isBinaryOperator(int32_t token, bool primary) {
    if (token == kTokDot || token == kTokLeftBracket)
        return !primary;
    // The assignments are followed directly by %, *, / and -. The numbers left out are those of
    // the decrement and increment (46 and 47), which chainStep() treats as postfix before it asks
    // here, and of ~ and ! (51 and 52), which exist only as prefix operators.
    if (token >= 30 && token <= 45)
        return true;
    switch (token) {
    case 48:
    case 49:
    case 50:
    case 53:
    case 54:
    case 55:
    case 56:
    case 57:
    case 58:
    case 59:
    case 60:
    case 61:
    case 62:
    case 63:
    case 64:
    case 65:
    case 66:
        return true;
    default:
        return false;
    }
}

// The prefix operator a token starts, 0 for none.
int32_t prefixOperator(int32_t token) {
    // The result is the operator number that Operate gets once the operand is complete. ++ and --
    // keep the lexer's number, as 47 and 46 mean the prefix forms; a minus is renumbered from 45
    // to 73, since in front of an operand it negates.
    switch (token) {
    case kTokMinus:
        return kTokNegate;
    case kKwTypeof:
        return kTokTypeof;
    case kKwLiteralString:
        return kTokLiteralString;
    case kTokNot:
    case kTokTilde:
    case kTokIncrement:
    case kTokDecrement:
        return token;
    default:
        return 0;
    }
}

// Rules of the parse stack.
enum Rule : int32_t {
    // The order of the numbers matters: everything up to rBlock is a statement and everything
    // above it is part of an expression, which isStatementRule() relies on. An entry can change
    // its rule in place as more is read: rOperand turns into rChain, rParenthesis, rNew or, for a
    // prefix operator, rExpression.
    rProgram = 0,
    rStatement = 1,
    rVar = 2,
    rFunction = 3,
    rWhile = 4,
    rDo = 5,
    rIf = 6,
    rFor = 7,
    rReturn = 8,
    rContinue = 9,
    rBreak = 10,
    rExpressionStatement = 14,
    rBlock = 16,
    rExpression = 18, // op 0: an expression's root; else a pending prefix operator
    rBinary = 20,
    rChain = 22, // op 1: after a primary
    rOperand = 23,
    rParenthesis = 24,
    rNew = 25,
    rArguments = 26,
};

bool isStatementRule(int32_t rule) {
    return rule <= rBlock;
}

// A statement that leaves a ";" after it for its statement rule to take.
bool leavesSemicolon(int32_t rule) {
    // These rules finish with their ";" still unread. The others end with a statement that has
    // taken its own ";" or with the closing brace of a block.
    return rule == rVar || rule == rDo || rule == rReturn || rule == rContinue || rule == rBreak ||
           rule == rExpressionStatement;
}

bool endsSimpleStatement(int32_t token) {
    // A "}" or the end of the text closes a statement as well as ";", so { return } needs no
    // semicolon. The token is only looked at and stays for the rule below.
    return token == kTokSemicolon || token == kTokRightBrace || token == kTokenEnd;
}

// The whole text of a chunk source: one piece, handed over at once.
class TextProducer : public ScriptEventSink {
public:
    explicit TextProducer(const WideString& text) { m_pieces.append(text); }
    // The text is in place from the constructor on, so all there is to report is that nothing more
    // will come.
    void produceMore(int32_t* status, bool* finished) override {
        *status = 0;
        *finished = true;
    }
    bool startTargetName(WideString&) override { return false; }
    TypedSegmentedArray<WideString>& producedPieces() override { return m_pieces; }

private:
    TypedSegmentedArray<WideString> m_pieces;
};

// A source cut at an end position.
class BoundedSource : public TextSource {
public:
    // Keeps only a reference, so inner has to outlive this object. A negative end means no limit.
    BoundedSource(TextSource& inner, int32_t end) : m_inner(inner), m_end(end) {}
    bool textChunkAt(int32_t position, TextChunk* chunk, int32_t layer, int32_t mode) override {
        if (m_end >= 0 && position >= m_end)
            return false;
        if (!m_inner.textChunkAt(position, chunk, layer, mode))
            return false;
        // The sum is made in 64 bits because start plus textUnits can pass the int32_t range. A
        // chunk that crosses the end is shortened: with start 100, 50 text units and an end of
        // 120, textUnits becomes 20. length is not assumed to equal textUnits, so inner is asked
        // through runStart() how much of the run lies before the end.
        if (m_end >= 0 && static_cast<int64_t>(chunk->start) + chunk->textUnits > m_end) {
            const int32_t units = m_inner.runStart(chunk->start, m_end, layer);
            if (units >= 0 && static_cast<uint32_t>(units) < chunk->length) {
                chunk->length = static_cast<uint32_t>(units);
                chunk->textUnits = static_cast<uint32_t>(m_end - chunk->start);
            }
        }
        return true;
    }
    void releaseTextChunk(int32_t number) override { m_inner.releaseTextChunk(number); }
    int32_t runEnd(int32_t start, int32_t length, int32_t layer) override {
        return m_inner.runEnd(start, length, layer);
    }
    int32_t runStart(int32_t start, int32_t end, int32_t layer) override {
        return m_inner.runStart(start, end, layer);
    }

private:
    TextSource& m_inner;
    int32_t m_end;
};

constexpr int32_t kScanBudget = INT32_MAX;

} // namespace

const LexerTables& scriptAutomaton() {
    // Built at the first call and kept until the program ends, so a lexer may hold on to the
    // tables. The language runs this initialisation once even when several threads arrive
    // together.
    static const ScriptTables tables;
    return tables.tables;
}

const char16_t* scriptCompileStatusText(int32_t status) {
    // Indexed by the status, so the order has to be that of the status codes.
    static const char16_t* const kTexts[] = {
        u"No Error",
        u"Error: Not enough memory",
        u"Error: Unexpected token found: ",
        u"Error: Unexpected token, expected token was: ",
        u"Error: New line encountered inside a string",
        u"Error: Labelled statement not found",
        u"Error: Cannot use 'return' out of a function",
        u"Error: Declaration error",
        u"Error: Premature end of text (current syntactic rule cannot end there)",
        u"Error: Token does not correspond to any possible token in language",
        u"Error: Number too large or precision problem",
        u"Internal error: Bad rule specification",
        u"Internal error: Bad rule step",
        u"Internal error: Not yet implemented",
    };
    // A status outside the list gives an empty text, not null, so the result can be used as a
    // string unchecked.
    if (status < 0 || status >= static_cast<int32_t>(sizeof kTexts / sizeof kTexts[0]))
        return u"";
    return kTexts[status];
}

WideString scriptTokenName(int32_t token) {
    if (token == kTokenEnd)
        return WideString(u"end of text");
    if (token >= 19 && token <= 79)
        return WideString(kTokenNames[token - 19]);
    if (isKeyword(token))
        return identifierText(static_cast<uint32_t>(token - kTokenKeywordBase));
    return WideString();
}

// ---------------------------------------------------------------------------
// The compiler

ScriptCompiler::ScriptCompiler() : m_rules(4), m_loops(3), m_functions(2) {
    m_lexer.setTables(scriptAutomaton());
}

ScriptCompiler::~ScriptCompiler() {
    m_lexer.releaseAllChunks();
}

ScriptCompiler* newScriptCompiler() {
    // Null when memory is short. The caller owns the compiler and deletes it, as compileScript()
    // does.
    return new (std::nothrow) ScriptCompiler;
}

void ScriptCompiler::reset() {
    // Whatever a failed run left on the stacks goes first, so one compiler can serve several units
    // in turn. The line count starts at 1 with no Line pending: code of the first line has no Line
    // instruction before it.
    m_rules.freeBlocks();
    m_loops.freeBlocks();
    m_functions.freeBlocks();
    m_endDelivered = false;
    m_done = false;
    m_line = 1;
    m_pendingLine = 0;
}

bool ScriptCompiler::fail(int32_t status, const WideString& detail) {
    // Only the first failure is recorded; later ones that follow from it change nothing. The
    // answer is false in either case, so a caller can return the call itself. The line is the one
    // the lexer has reached, which may lie after the start of the construct at fault.
    if (m_result->status == kCompileOk) {
        m_result->status = status;
        m_result->detail = detail;
        m_result->line = m_line;
    }
    return false;
}

bool ScriptCompiler::failFound(const Token& token) {
    if (token.kind == kTokenEnd)
        return fail(kCompilePrematureEnd);
    return fail(kCompileUnexpectedToken, scriptTokenName(token.kind));
}

bool ScriptCompiler::failExpected(int32_t expected, const Token* token) {
    // The end of the text is reported as a premature end, whatever token was expected.
    if (token && token->kind == kTokenEnd)
        return fail(kCompilePrematureEnd);
    return fail(kCompileExpectedToken, scriptTokenName(expected));
}

void ScriptCompiler::flushLine() {
    if (m_pendingLine) {
        m_unit->emitInstruction(kOpLine, static_cast<uint32_t>(m_pendingLine));
        m_pendingLine = 0;
    }
}

void ScriptCompiler::emit(uint32_t opcode) {
    // The parser writes its instructions through the three emit() forms, not straight to the unit,
    // because each of them puts a pending Line out first. Placing a label does not, so the Line
    // ends up behind the label.
    flushLine();
    m_unit->emitInstruction(opcode);
}

void ScriptCompiler::emit(uint32_t opcode, uint32_t operand) {
    flushLine();
    m_unit->emitInstruction(opcode, operand);
}

void ScriptCompiler::emit(uint32_t opcode, uint32_t operand1, uint32_t operand2) {
    flushLine();
    m_unit->emitInstruction(opcode, operand1, operand2);
}

bool ScriptCompiler::push(int32_t rule, int32_t step, int32_t op) {
    ParseRule entry;
    entry.rule = rule;
    entry.step = step;
    entry.op = op;
    if (m_rules.append(entry) < 0)
        return fail(kCompileNoMemory);
    return true;
}

void ScriptCompiler::pop() {
    m_rules.removeLast();
}

bool ScriptCompiler::pushLoop(int32_t continueLabel, int32_t breakLabel) {
    LoopLabels loop;
    loop.continueLabel = continueLabel;
    loop.breakLabel = breakLabel;
    if (m_loops.append(loop) < 0)
        return fail(kCompileNoMemory);
    return true;
}

ScriptCompiler::LoopLabels* ScriptCompiler::innermostLoop() {
    // Loops opened before the current function do not count, as a break in its body cannot leave a
    // loop around the declaration. With one loop open when the function starts, loopBase is 1, and
    // as long as the body opens none the count of 1 gives null.
    const uint32_t base = m_functions.count() ? m_functions.last()->loopBase : 0;
    return m_loops.count() > base ? m_loops.last() : nullptr;
}

int32_t ScriptCompiler::currentFunction() const {
    return m_functions.count() ? m_functions.last()->index : -1;
}

int32_t ScriptCompiler::intern(const WideString& text) {
    // Searching lets a name that is repeated close by share one constant, as both uses of a in a =
    // a + 1 do.
    return m_unit->internString(text, true, true);
}

bool ScriptCompiler::declare(int32_t kind, const WideString& name, int32_t function,
                             int32_t* nameIndex) {
    ScriptSymbol symbol;
    // The owner is the function open at this moment. That is why a function's own name is declared
    // before the function is opened, and its parameters after.
    symbol.owner = currentFunction();
    symbol.kind = kind;
    symbol.name = intern(name);
    symbol.function = function;
    if (nameIndex)
        *nameIndex = symbol.name;
    if (!m_unit->appendSymbol(symbol))
        return fail(kCompileNoMemory);
    return true;
}

// Whether a "(" after the operand on top belongs to a `new` below it: the
// nearest argument list, parenthesis, index, `new` or statement below
// decides.
bool ScriptCompiler::newOwnsParenthesis() const {
    // The top entry is the operand itself, so the search starts one below it. In new A(b(c)) the
    // first "(" finds rNew; the second, after b, meets rArguments first and is a call. In new
    // A[f(x)] the index, a chain at step 3, makes f(x) a call in the same way.
    for (uint32_t i = m_rules.count() - 1; i-- > 0;) {
        const ParseRule& e = m_rules.at(i);
        if (e.rule == rNew)
            return true;
        if (e.rule == rArguments || e.rule == rParenthesis || isStatementRule(e.rule) ||
            (e.rule == rChain && e.step == 3))
            return false;
    }
    return false;
}

bool ScriptCompiler::convert(Token& token) {
    const char16_t* text = token.text.data();
    const uint32_t length = token.text.length();
    switch (token.kind) {
    case kTokenIdentifier: {
        const uint32_t number = lookupIdentifier(token.text);
        // Any other number leaves the token an ordinary name.
        if (number >= 1 && number <= 22)
            token.kind = keyword(number);
        return true;
    }
    case kTokenDecimal:
    case kTokenOctal:
    case kTokenHexadecimal: {
        const int32_t radix = token.kind == kTokenDecimal ? 10 : token.kind == kTokenOctal ? 8 : 16;
        int32_t integer = 0;
        double number = 0;
        if (!parseIntegerText(radix, text, length, &integer, &number))
            return fail(kCompileBadNumber);
        // Octal and hexadecimal numbers become decimal tokens too, since the base mattered only
        // for reading the digits. operandStep() then has two kinds to handle: kTokenDecimal for
        // what fits int32_t and kTokenReal for the rest, so a value of 3000000000 that comes as a
        // double is a real number.
        if (number != number) { // NaN: the integer holds the value
            token.kind = kTokenDecimal;
            token.integer = integer;
        } else if (number >= INT32_MIN && number <= INT32_MAX) {
            token.kind = kTokenDecimal;
            token.integer = static_cast<int32_t>(number);
        } else {
            token.kind = kTokenReal;
            token.number = number;
        }
        return true;
    }
    case kTokenReal:
        if (!parseNumberText(text, length, &token.number))
            return fail(kCompileBadNumber);
        return true;
    default:
        return true;
    }
}

// The next token, after white space and line ends (each emits its Line).
bool ScriptCompiler::scan(Token& token) {
    for (;;) {
        token.text.clear();
        // Taken again at each turn of the loop, so that it ends up as the start of the token
        // itself and not of the white space before it.
        token.position = m_lexer.currentPosition();
        // Once the end has been seen, each further call answers kTokenEnd without asking the lexer
        // again.
        if (m_endDelivered) {
            token.kind = kTokenEnd;
            return true;
        }
        uint16_t code = 0;
        const int32_t result = m_lexer.nextToken(&code, kScanBudget);
        if (result == Lexer::kEndOfInput) {
            m_endDelivered = true;
            token.kind = kTokenEnd;
            return true;
        }
        if (result == Lexer::kOutOfMemory)
            return fail(kCompileNoMemory);
        if (result != Lexer::kToken)
            return fail(kCompileNoSuchToken);
        if (!m_lexer.lastTokenFinal())
            continue; // white space
        if (code == kOpLineEnd) {
            // Its Line goes before the next instruction, after any label
            // placed meanwhile, so that no jump skips it.
            m_pendingLine = ++m_line;
            continue;
        }
        token.kind = code;
        // A text of its own (appending copies), so that no chunk of the
        // source stays held.
        if (!m_lexer.joinPending(token.text))
            return fail(kCompileNoMemory);
        m_lexer.clearPending();
        return convert(token);
    }
}

ScriptCompiler::Result ScriptCompiler::statementStart(const Token& token) {
    // Chooses the rule for the statement this token begins. A statement keyword is consumed and
    // its rule starts at step 1, behind the keyword; a token that begins no such statement is
    // left, with Progress, as the first one of an expression. Errors answer Consumed as well: that
    // ends the inner loop of compile(), and the status set by fail() ends the outer one.
    int32_t rule = -1;
    switch (token.kind) {
    case kTokSemicolon:
        // An empty statement. This is also how a program or block takes the ";" that a simple
        // statement leaves behind.
        return Result::Consumed;
    case kTokLeftBrace:
        push(rBlock);
        return Result::Consumed;
    case kKwSwitch:
    case kKwCase:
    case kKwDefault:
        fail(kCompileNotImplemented);
        return Result::Consumed;
    case kKwBreak:
        rule = rBreak;
        break;
    case kKwContinue:
        rule = rContinue;
        break;
    case kKwReturn:
        // A unit compiled as the body of a named function has function 0 open from the start, so
        // there a return at the outermost level is accepted.
        if (m_functions.count() == 0) {
            fail(kCompileReturnOutsideFunction);
            return Result::Consumed;
        }
        rule = rReturn;
        break;
    case kKwFor:
        rule = rFor;
        break;
    case kKwWhile:
        if (!push(rWhile, 1))
            return Result::Consumed;
        // The start label stands before the condition because each round tests it again, and
        // continue goes there too. labelB, the way out, is placed once the body is complete.
        top().labelA = m_unit->newPlacedLabel();
        top().labelB = m_unit->newLabel();
        pushLoop(top().labelA, top().labelB);
        return Result::Consumed;
    case kKwDo:
        if (!push(rDo, 1))
            return Result::Consumed;
        // This label serves the jump back only. A continue has to reach the condition, which
        // follows the body, so it gets a label of its own that step 3 of rDo places.
        top().labelA = m_unit->newPlacedLabel();
        // Both labels are new and unplaced, so it makes no difference which of the two calls runs
        // first.
        pushLoop(m_unit->newLabel(), m_unit->newLabel());
        return Result::Consumed;
    case kKwIf:
        rule = rIf;
        break;
    case kKwFunction:
        rule = rFunction;
        break;
    case kKwVar:
        rule = rVar;
        break;
    default:
        push(rExpressionStatement);
        return Result::Progress;
    }
    push(rule, 1);
    return Result::Consumed;
}

ScriptCompiler::Result ScriptCompiler::operandStep(const Token* token) {
    if (!token)
        return Result::NeedToken;
    ParseRule& e = top();
    // A prefix operator is remembered, not emitted: this entry becomes a pending rExpression that
    // writes its Operate when the operand above it is complete. For -5 the code is PushInteger 5,
    // then Operate 73. Operators can pile up: !-a pushes two entries, and the inner one, the
    // negation, is emitted first.
    const int32_t prefix = prefixOperator(token->kind);
    if (prefix) {
        e.rule = rExpression;
        e.op = prefix;
        e.step = 1;
        push(rOperand);
        return Result::Consumed;
    }
    // Ends an operand that is a complete primary: the entry stays on the stack as a chain with op
    // 1, so that members, indexes, argument lists and operators can follow.
    auto primary = [this]() {
        ParseRule& p = top();
        p.rule = rChain;
        p.op = 1;
        p.step = 1;
        return Result::Consumed;
    };
    switch (token->kind) {
    case kTokPlus:
        return Result::Consumed; // a unary "+" is dropped
    case kTokenIdentifier:
        // A variable is pushed by name and resolved at once. The member name after a dot, which
        // chainStep() emits, gets no Resolve.
        emit(kOpPushName, static_cast<uint32_t>(intern(token->text)));
        emit(kOpResolve);
        return primary();
    case kKwThis:
        emit(kOpPushIdentifier, static_cast<uint32_t>(kKwThis - kTokenKeywordBase));
        emit(kOpResolve);
        return primary();
    case kKwTrue:
    case kKwFalse:
        emit(kOpPushBoolean, token->kind == kKwTrue ? 1u : 0u);
        return primary();
    case kTokenDecimal:
        emit(kOpPushInteger, static_cast<uint32_t>(token->integer));
        return primary();
    case kTokenReal: {
        uint64_t bits = 0;
        // Copies the bit pattern of the double; its low half is emitted first, as PushNumber
        // expects.
        std::memcpy(&bits, &token->number, sizeof bits);
        emit(kOpPushNumber, static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32));
        return primary();
    }
    case kTokenString: {
        const char16_t* s = token->text.data();
        const uint32_t n = token->text.length();
        // The token still has its quotes. If the last character differs from the opening quote,
        // the string was cut by a line end or the end of the text. A lone quote has n == 1 and
        // equals itself, so only the length test catches it.
        if (n < 2 || s[0] != s[n - 1]) {
            fail(kCompileNewLineInString);
            return Result::Consumed;
        }
        WideString text;
        // Enough for the whole result, as replacing an escape can only make the text shorter.
        if (!text.reserve(n - 2)) {
            fail(kCompileNoMemory);
            return Result::Consumed;
        }
        // The text between escapes is copied in runs.
        uint32_t run = 1;
        for (uint32_t i = 1; i + 1 < n; ++i) {
            // The second test keeps the closing quote from being read as the second character of
            // an escape.
            if (s[i] != u'\\' || i + 2 >= n)
                continue;
            const char16_t next = s[i + 1];
            const char16_t replaced = next == u'"'    ? u'"'
                                      : next == u'\'' ? u'\''
                                      : next == u'\\' ? u'\\'
                                      : next == u'n'  ? u'\n'
                                      : next == u'r'  ? u'\r'
                                                      : 0;
            // Stepping over the second character also keeps the second of two backslashes from
            // starting an escape of its own.
            ++i; // an escape not replaced is kept as written, in the run
            if (replaced) {
                text.append(s + run, i - 1 - run);
                text.append(&replaced, 1);
                run = i + 1;
            }
        }
        text.append(s + run, n - 1 - run);
        emit(kOpPushString, static_cast<uint32_t>(intern(text)));
        return primary();
    }
    case kTokLeftParen:
        // The entry waits below the inner expression for its ")" and becomes a chain only then.
        e.rule = rParenthesis;
        e.step = 2;
        push(rExpression);
        return Result::Consumed;
    case kKwNew:
        e.rule = rNew;
        e.step = 2;
        push(rOperand);
        return Result::Consumed;
    default:
        failFound(*token);
        return Result::Consumed;
    }
}

ScriptCompiler::Result ScriptCompiler::binaryOperator(const Token& token) {
    // Emits the pending operators that bind at least as tightly as the new one, then leaves the
    // new one pending with a fresh operand above it. In a - b - c the first minus is emitted when
    // the second arrives, since 13 is not below 13, so the left pair is computed first. In a + b *
    // c the plus stays, since 13 is below 14, and is emitted after the product.
    const int32_t precedence = precedenceOf(token.kind);
    pop(); // the operand is complete
    while (m_rules.count()) {
        const ParseRule& below = top();
        // An rExpression with op 0 is the root of the current expression and stops the loop, so
        // operators outside the enclosing parenthesis, index or argument list are left alone.
        const bool pending = (below.rule == rExpression && below.op != 0) || below.rule == rBinary;
        if (!pending || precedenceOf(below.op) < precedence)
            break;
        emit(kOpOperate, static_cast<uint32_t>(below.op));
        pop();
    }
    // In new A + b the plus is not taken yet: rNew emits the construction without arguments and
    // turns into a chain, and that chain is offered the plus again.
    if (m_rules.count() && top().rule == rNew)
        return Result::Progress; // the constructor expression ends here
    if (push(rBinary, 2, token.kind))
        push(rOperand);
    return Result::Consumed;
}

ScriptCompiler::Result ScriptCompiler::chainStep(const Token* token) {
    // Decides what follows an operand. Op 1 marks a primary, which a member, an index or an
    // argument list may extend; op 0 marks an operand that ended with a parenthesis or a postfix
    // operator. In steps 2 to 4 the entry waits for a member name, for the "]" of an index and for
    // the end of an argument list.
    ParseRule& e = top();
    switch (e.step) {
    case 1: {
        if (!token)
            return Result::NeedToken;
        const bool primary = e.op != 0;
        const int32_t kind = token->kind;
        if (primary && kind == kTokDot) {
            e.step = 2;
            return Result::Consumed;
        }
        if (primary && kind == kTokLeftBracket) {
            e.step = 3;
            push(rExpression);
            return Result::Consumed;
        }
        if (kind == kTokLeftParen) {
            // In new A(b) the "(" belongs to the construction: popping the operand uncovers rNew,
            // which is then offered the same token.
            if (!primary || newOwnsParenthesis()) {
                pop();
                return Result::Progress;
            }
            e.step = 4;
            // The op tells rArguments which operator to emit at the end, a call here and new when
            // rNew pushes it. labelA counts the commas of the list.
            if (push(rArguments, 1, kTokLeftParen))
                top().labelA = 0;
            return Result::Consumed;
        }
        if (kind == kTokIncrement || kind == kTokDecrement) {
            // The postfix forms need numbers of their own, as 46 and 47 already mean the prefix
            // forms. The Operate can go out at once because the code of the operand is complete.
            emit(kOpOperate, static_cast<uint32_t>(kind == kTokIncrement ? kTokPostIncrement
                                                                         : kTokPostDecrement));
            e.op = 0;
            return Result::Consumed;
        }
        if (kind == kTokQuestion) {
            fail(kCompileNotImplemented);
            return Result::Consumed;
        }
        // These cannot follow an operand. Without this test they would merely end the expression,
        // and a !b would pass as two statements.
        if (kind == kTokNot || kind == kTokTilde) {
            failFound(*token);
            return Result::Consumed;
        }
        if (isBinaryOperator(kind, primary))
            return binaryOperator(*token);
        // Whatever cannot continue the operand ends it. The token then travels down the stack, and
        // each pending operator on the way emits its Operate, until a rule takes the token.
        pop();
        return Result::Progress;
    }
    case 2:
        if (!token)
            return Result::NeedToken;
        // convert() has already turned keywords into tokens of their own, so a keyword is refused
        // as a member name.
        if (token->kind != kTokenIdentifier) {
            failExpected(kTokenIdentifier, token);
            return Result::Consumed;
        }
        emit(kOpPushName, static_cast<uint32_t>(intern(token->text)));
        emit(kOpOperate, kTokDot);
        e.step = 1;
        return Result::Consumed;
    case 3:
        if (!token)
            return Result::NeedToken;
        if (token->kind != kTokRightBracket) {
            failFound(*token);
            return Result::Consumed;
        }
        emit(kOpOperate, kTokLeftBracket);
        e.step = 1;
        return Result::Consumed;
    case 4:
        // rArguments has emitted the call and popped itself. Op is still 1, so f(a).b and f(a)(b)
        // go on from the result.
        e.step = 1; // after an argument list
        return Result::Progress;
    default:
        fail(kCompileBadRule);
        return Result::Consumed;
    }
}

ScriptCompiler::Result ScriptCompiler::step(const Token* token) {
    // Runs the top rule once. Without a token it does only what needs none and otherwise answers
    // NeedToken. With one it answers Consumed when the token is used up or an error is set, and
    // Progress when the same token has to be offered again. A rule sets its next step before it
    // pushes another, since it is not looked at again until everything above it is gone.
    ParseRule& e = top();
    const int32_t kind = token ? token->kind : 0;
    auto expect = [&](int32_t wanted) {
        failExpected(wanted, token);
        return Result::Consumed;
    };
    switch (e.rule) {
    case rProgram:
        if (!token)
            return Result::NeedToken;
        if (kind == kTokenEnd) {
            m_done = true;
            return Result::Consumed;
        }
        if (kind == kTokRightBrace) {
            failFound(*token);
            return Result::Consumed;
        }
        return statementStart(*token);

    case rBlock:
        if (!token)
            return Result::NeedToken;
        if (kind == kTokRightBrace) {
            pop();
            return Result::Consumed;
        }
        if (kind == kTokenEnd) {
            // Called directly to name the missing brace; failExpected() would report only a
            // premature end.
            fail(kCompileExpectedToken, scriptTokenName(kTokRightBrace));
            return Result::Consumed;
        }
        return statementStart(*token);

    case rStatement:
        // The body of an if or a loop: one statement together with its ";". A program or block
        // reads that ";" as an empty statement, but here it has to be taken, or in if (a) b; else
        // c; it would stand between the if and its else.
        if (e.step == 0) {
            if (!token)
                return Result::NeedToken;
            if (kind == kTokSemicolon) {
                pop();
                return Result::Consumed;
            }
            if (kind == kTokRightBrace || kind == kTokenEnd) {
                failFound(*token);
                return Result::Consumed;
            }
            e.step = 1;
            const uint32_t height = m_rules.count();
            const Result r = statementStart(*token);
            // The entry just above is the statement that was started. Its rule is noted here
            // because the entry is gone by the time step 1 asks whether a ";" is left. The stack
            // is indexed, as top() is the new entry by now.
            if (m_rules.count() > height)
                m_rules.at(height - 1).labelA = m_rules.at(height).rule;
            return r;
        }
        // The statement is complete; one that leaves its ";" takes it here.
        if (leavesSemicolon(e.labelA)) {
            if (!token)
                return Result::NeedToken;
            pop();
            // The ";" may be missing: another token is passed on to the rule below.
            return kind == kTokSemicolon ? Result::Consumed : Result::Progress;
        }
        pop();
        return Result::Progress;

    case rVar:
        switch (e.step) {
        case 1:
            if (!token)
                return Result::NeedToken;
            if (kind != kTokenIdentifier)
                return expect(kTokenIdentifier);
            // A declaration alone emits no code. The index of the name is kept in labelA in case
            // an initialiser follows.
            if (declare(kSymbolVariable, token->text, 0, &e.labelA))
                e.step = 2;
            return Result::Consumed;
        case 2:
        case 4:
            if (!token)
                return Result::NeedToken;
            // Only step 2, directly after the name, accepts "="; step 4 comes after an
            // initialiser. For var a = 1 the code is PushName a, Resolve, PushInteger 1, Operate
            // 30, PopResult 1.
            if (kind == kTokAssign && e.step == 2) {
                emit(kOpPushName, static_cast<uint32_t>(e.labelA));
                emit(kOpResolve);
                e.step = 3;
                push(rExpression);
                return Result::Consumed;
            }
            if (kind == kTokComma) {
                e.step = 1;
                return Result::Consumed;
            }
            if (endsSimpleStatement(kind)) {
                pop();
                return Result::Progress;
            }
            return expect(kTokSemicolon);
        case 3:
            emit(kOpOperate, kTokAssign);
            emit(kOpPopResult, 1);
            e.step = 4;
            return Result::Progress;
        default:
            break;
        }
        break;

    case rFunction:
        // The block of the body has ended. Nothing is emitted between taking the end of the range
        // and placing the label, so the jump over the body lands exactly at range.end.
        if (e.step == 7) {
            OpenFunction* f = m_functions.last();
            ScriptFunctionRange range;
            range.first = f->first;
            range.end = static_cast<int32_t>(m_unit->codeLength());
            m_unit->setFunction(static_cast<uint32_t>(f->index), range);
            m_functions.removeLast();
            m_unit->placeLabel(e.labelA);
            pop();
            return Result::Progress;
        }
        if (!token)
            return Result::NeedToken;
        switch (e.step) {
        case 1: {
            if (kind != kTokenIdentifier)
                return expect(kTokenIdentifier);
            const int32_t index = static_cast<int32_t>(m_unit->functionCount());
            // The function gets its entry now, with an empty range, to fix its index: functions
            // nested in the body take higher ones, and step 7 fills in the range.
            if (!m_unit->appendFunction(ScriptFunctionRange()) ||
                !declare(kSymbolFunction, token->text, index, nullptr)) {
                fail(kCompileNoMemory);
                return Result::Consumed;
            }
            e.labelA = m_unit->newLabel();
            // Code that reaches a declaration jumps over its body. The jump is two words long, so
            // if it stands at 10 the body starts at 12. first is read only after this emit(),
            // which may also have put out a Line.
            emit(kOpJump, static_cast<uint32_t>(e.labelA));
            OpenFunction f;
            f.index = index;
            f.first = static_cast<int32_t>(m_unit->codeLength());
            f.loopBase = m_loops.count();
            if (m_functions.append(f) < 0) {
                fail(kCompileNoMemory);
                return Result::Consumed;
            }
            e.step = 2;
            return Result::Consumed;
        }
        case 2:
            if (kind != kTokLeftParen)
                return expect(kTokLeftParen);
            e.step = 3;
            return Result::Consumed;
        case 3:
        case 5:
            if (kind == kTokenIdentifier) {
                declare(kSymbolParameter, token->text, 0, nullptr);
                e.step = 4;
                return Result::Consumed;
            }
            if (e.step == 3 && kind == kTokRightParen) {
                e.step = 6;
                return Result::Consumed;
            }
            // After a comma a name is missing, and a keyword here is taken as a failed attempt at
            // one; any other token directly after the "(" is reported as a missing ")".
            return expect(e.step == 5 || isKeyword(kind) ? kTokenIdentifier : kTokRightParen);
        case 4:
            if (kind == kTokComma) {
                e.step = 5;
                return Result::Consumed;
            }
            if (kind == kTokRightParen) {
                e.step = 6;
                return Result::Consumed;
            }
            return expect(kTokRightParen);
        case 6:
            if (kind != kTokLeftBrace)
                return expect(kTokLeftBrace);
            e.step = 7;
            push(rBlock);
            return Result::Consumed;
        default:
            break;
        }
        break;

    case rWhile:
        switch (e.step) {
        case 1:
            if (!token)
                return Result::NeedToken;
            if (kind != kTokLeftParen)
                return expect(kTokLeftParen);
            e.step = 2;
            push(rExpression);
            return Result::Consumed;
        case 2:
            if (!token)
                return Result::NeedToken;
            if (kind != kTokRightParen)
                return expect(kTokRightParen);
            // The code of the loop is: labelA, condition, JumpIfFalse to labelB, body, Jump to
            // labelA, labelB. A break jumps to labelB as well.
            emit(kOpJumpIfFalse, static_cast<uint32_t>(e.labelB));
            e.step = 3;
            push(rStatement);
            return Result::Consumed;
        case 3:
            emit(kOpJump, static_cast<uint32_t>(e.labelA));
            m_unit->placeLabel(e.labelB);
            m_loops.removeLast();
            pop();
            return Result::Progress;
        default:
            break;
        }
        break;

    case rDo:
        switch (e.step) {
        case 1:
            e.step = 2;
            push(rStatement);
            return Result::Progress;
        case 2:
            if (!token)
                return Result::NeedToken;
            if (kind != kKwWhile)
                return expect(kKwWhile);
            e.step = 3;
            return Result::Consumed;
        case 3:
            if (!token)
                return Result::NeedToken;
            if (kind != kTokLeftParen)
                return expect(kTokLeftParen);
            // The code of the condition starts here, behind the body, so this is where continue
            // has to land. The whole loop is: labelA, body, continue label, condition, JumpIfTrue
            // to labelA, break label.
            m_unit->placeLabel(m_loops.last()->continueLabel);
            e.step = 4;
            push(rExpression);
            return Result::Consumed;
        case 4:
            if (!token)
                return Result::NeedToken;
            if (kind != kTokRightParen)
                return expect(kTokRightParen);
            emit(kOpJumpIfTrue, static_cast<uint32_t>(e.labelA));
            m_unit->placeLabel(m_loops.last()->breakLabel);
            m_loops.removeLast();
            pop();
            return Result::Consumed;
        default:
            break;
        }
        break;

    case rIf:
        switch (e.step) {
        case 1:
            if (!token)
                return Result::NeedToken;
            if (kind != kTokLeftParen)
                return expect(kTokLeftParen);
            e.step = 2;
            push(rExpression);
            return Result::Consumed;
        case 2:
            if (!token)
                return Result::NeedToken;
            if (kind != kTokRightParen)
                return expect(kTokRightParen);
            e.labelA = m_unit->newLabel();
            emit(kOpJumpIfFalse, static_cast<uint32_t>(e.labelA));
            e.step = 3;
            push(rStatement);
            return Result::Consumed;
        case 3:
            if (!token)
                return Result::NeedToken;
            // The if can end only after one more token has been seen. The innermost open if is
            // offered it first, so an else belongs to the nearest one.
            if (kind == kKwElse) {
                e.labelB = m_unit->newLabel();
                // The first branch jumps over the second. labelA is placed behind this jump, so
                // that a false condition lands on the code of the else.
                emit(kOpJump, static_cast<uint32_t>(e.labelB));
                m_unit->placeLabel(e.labelA);
                e.step = 4;
                push(rStatement);
                return Result::Consumed;
            }
            m_unit->placeLabel(e.labelA);
            pop();
            return Result::Progress;
        case 4:
            m_unit->placeLabel(e.labelB);
            pop();
            return Result::Progress;
        default:
            break;
        }
        break;

    case rFor:
        // Steps 20, 40 and 60 follow the expressions begun in steps 2, 4 and 6. The increment is
        // read before the body and so stands before it in the code: start label, condition,
        // JumpIfFalse to the break label, Jump to the body label, continue label, increment, Jump
        // to the start label, body label, body, Jump to the continue label, break label.
        switch (e.step) {
        case 1:
            if (!token)
                return Result::NeedToken;
            if (kind != kTokLeftParen)
                return expect(kTokLeftParen);
            e.step = 2;
            return Result::Consumed;
        case 2: // the initialiser
            if (!token)
                return Result::NeedToken;
            // Step 3 takes the ";" in all three cases: an empty initialiser leaves it here, and
            // both rVar and an expression stop in front of it.
            e.step = 3;
            if (kind == kTokSemicolon)
                return Result::Progress;
            if (kind == kKwVar) {
                e.op = rExpression; // the marker of a declaration
                push(rVar, 1);
                return Result::Consumed;
            }
            e.op = rExpressionStatement;
            e.step = 20;
            push(rExpression);
            return Result::Progress;
        case 20:
            emit(kOpPopResult, 1);
            e.step = 3;
            return Result::Progress;
        case 3:
            if (!token)
                return Result::NeedToken;
            if (kind != kTokSemicolon)
                return expect(kTokSemicolon);
            e.labelA = m_unit->newPlacedLabel();
            // Until an increment is found, continue goes back to the start label, in front of the
            // condition; step 6 puts another label in its place.
            pushLoop(e.labelA, m_unit->newLabel());
            e.step = 4;
            return Result::Consumed;
        case 4: // the condition
            if (!token)
                return Result::NeedToken;
            if (kind == kTokSemicolon) {
                // Without a condition no conditional jump is emitted, so the loop itself never
                // ends the repetition.
                e.step = 5;
                return Result::Progress;
            }
            e.step = 40;
            push(rExpression);
            return Result::Progress;
        case 40:
            emit(kOpJumpIfFalse, static_cast<uint32_t>(m_loops.last()->breakLabel));
            e.step = 5;
            return Result::Progress;
        case 5:
            if (!token)
                return Result::NeedToken;
            if (kind != kTokSemicolon)
                return expect(kTokSemicolon);
            e.step = 6;
            return Result::Consumed;
        case 6: // the increment
            if (!token)
                return Result::NeedToken;
            if (kind == kTokRightParen) {
                e.step = 7;
                push(rStatement);
                return Result::Consumed;
            }
            e.labelB = m_unit->newLabel();
            emit(kOpJump, static_cast<uint32_t>(e.labelB));
            // Changed before the body is read, so that each continue in it finds the label of the
            // increment.
            m_loops.last()->continueLabel = m_unit->newPlacedLabel();
            e.step = 60;
            push(rExpression);
            return Result::Progress;
        case 60:
            emit(kOpPopResult, 1);
            emit(kOpJump, static_cast<uint32_t>(e.labelA));
            m_unit->placeLabel(e.labelB);
            e.step = 61;
            return Result::Progress;
        case 61:
            if (!token)
                return Result::NeedToken;
            if (kind != kTokRightParen)
                return expect(kTokRightParen);
            e.step = 7;
            push(rStatement);
            return Result::Consumed;
        case 7:
            // Without an increment this is still the start label.
            emit(kOpJump, static_cast<uint32_t>(m_loops.last()->continueLabel));
            m_unit->placeLabel(m_loops.last()->breakLabel);
            m_loops.removeLast();
            pop();
            return Result::Progress;
        default:
            break;
        }
        break;

    case rReturn:
        if (e.step == 2) {
            emit(kOpReturn, 1);
            pop();
            return Result::Progress;
        }
        if (!token)
            return Result::NeedToken;
        if (endsSimpleStatement(kind)) {
            emit(kOpReturn, 0);
            pop();
            return Result::Progress;
        }
        e.step = 2;
        push(rExpression);
        return Result::Progress;

    case rContinue:
    case rBreak: {
        if (!token)
            return Result::NeedToken;
        if (!endsSimpleStatement(kind))
            return expect(kTokSemicolon);
        const LoopLabels* loop = innermostLoop();
        if (!loop) {
            fail(kCompileNoEnclosingLoop);
            return Result::Consumed;
        }
        // The break label has no position yet at this point; the jump carries its number, and
        // link() fills in the position.
        emit(kOpJump,
             static_cast<uint32_t>(e.rule == rBreak ? loop->breakLabel : loop->continueLabel));
        pop();
        return Result::Progress;
    }

    case rExpressionStatement:
        if (e.step == 0) {
            e.step = 1;
            push(rExpression);
            return Result::Progress;
        }
        // Takes the value off the stack, so that a statement in a loop does not leave one more
        // value behind in each round.
        emit(kOpPopResult, 1);
        pop();
        return Result::Progress;

    case rExpression:
        if (e.op != 0) { // a prefix operator whose operand is complete
            emit(kOpOperate, static_cast<uint32_t>(e.op));
            pop();
            return Result::Progress;
        }
        if (e.step == 0) {
            e.step = 1;
            push(rOperand);
            return Result::Progress;
        }
        pop();
        return Result::Progress;

    case rBinary:
        emit(kOpOperate, static_cast<uint32_t>(e.op));
        pop();
        return Result::Progress;

    case rOperand:
        return operandStep(token);

    case rChain:
        return chainStep(token);

    case rParenthesis:
        if (!token)
            return Result::NeedToken;
        if (kind != kTokRightParen)
            return expect(kTokRightParen);
        e.rule = rChain;
        e.op = 0; // an operand, but no primary
        e.step = 1;
        return Result::Consumed;

    case rNew:
        // Step 3 comes after the argument list, which has emitted the construction itself. The
        // entry turns into a primary chain, so new A(b).c reads a member of the new object.
        if (e.step == 3) {
            e.rule = rChain;
            e.op = 1;
            e.step = 1;
            return Result::Progress;
        }
        if (!token)
            return Result::NeedToken;
        if (kind == kTokLeftParen) {
            e.step = 3;
            if (push(rArguments, 1, kTokNew))
                top().labelA = 0;
            return Result::Consumed;
        }
        // No argument list follows: the construction is emitted with a count of 0, and the token
        // stays for the chain.
        emit(kOpOperate, kTokNew, 0);
        e.rule = rChain;
        e.op = 1;
        e.step = 1;
        return Result::Progress;

    case rArguments:
        if (!token)
            return Result::NeedToken;
        if (e.step == 1) {
            // An empty list is accepted only before the first comma. f() emits a count of 0, while
            // in f(a,) labelA is 1, so an expression is started and refuses the ")".
            if (kind == kTokRightParen && e.labelA == 0) {
                emit(kOpOperate, static_cast<uint32_t>(e.op), 0);
                pop();
                return Result::Consumed;
            }
            e.step = 2;
            push(rExpression);
            return Result::Progress;
        }
        if (kind == kTokComma) {
            ++e.labelA;
            e.step = 1;
            return Result::Consumed;
        }
        if (kind == kTokRightParen) {
            // labelA holds the commas, one less than the arguments: f(a, b) has 1 and emits 2.
            emit(kOpOperate, static_cast<uint32_t>(e.op), static_cast<uint32_t>(e.labelA + 1));
            pop();
            return Result::Consumed;
        }
        return expect(kTokRightParen);

    default:
        fail(kCompileNotImplemented);
        return Result::Consumed;
    }
    // Reached when the switch of a rule breaks out because its step is none of the cases.
    fail(kCompileBadStep);
    return Result::Consumed;
}

bool ScriptCompiler::compile(TextSource& source, int32_t start, int32_t end, ScriptCode& unit,
                             ScriptCompileResult& result, const WideString* functionName) {
    reset();
    result = ScriptCompileResult();
    // Unit and result are borrowed for this call only; both pointers are cleared before the
    // return.
    m_unit = &unit;
    m_result = &result;
    m_start = start < 0 ? 0 : start;
    m_end = end;
    // A unit without a block size of its own gets 512, so that its short names are pooled; a size
    // the caller has set stays.
    if (unit.poolBlockSize() == 0)
        unit.setPoolBlockSize(512);
    BoundedSource bounded(source, end);
    m_lexer.attach(&bounded, 0);
    m_lexer.setInputPosition(m_start);

    bool ok = push(rProgram);
    // With a function name the whole text becomes the body of function 0, from word 0 on, so the
    // unit must not hold code or functions yet. Names declared at the outermost level of the text
    // then have owner 0 instead of -1.
    if (ok && functionName) {
        ScriptSymbol symbol;
        symbol.owner = -1;
        symbol.kind = kSymbolFunction;
        symbol.name = intern(*functionName);
        symbol.function = 0;
        OpenFunction f;
        f.index = 0;
        f.first = 0;
        if (!unit.appendFunction(ScriptFunctionRange()) || !unit.appendSymbol(symbol) ||
            m_functions.append(f) < 0)
            ok = fail(kCompileNoMemory);
    }
    Token token;
    while (ok && !m_done && result.status == kCompileOk) {
        // Advance what needs no token, then hand the next token on until a
        // rule takes it.
        while (result.status == kCompileOk && m_rules.count() &&
               step(nullptr) == Result::Progress) {
        }
        if (result.status != kCompileOk || !m_rules.count())
            break;
        if (!scan(token))
            break;
        // Counted from the start position. After an error it gives the token at which the error
        // was noticed.
        result.offset = token.position - m_start;
        // No rule answers NeedToken when it is given a token, so each turn either moves the parse
        // on or ends the loop.
        while (result.status == kCompileOk && m_rules.count() && step(&token) != Result::Consumed) {
        }
        // The emit functions return nothing and report a failed append only through this flag, so
        // it is tested after each token.
        if (unit.broken())
            fail(kCompileNoMemory);
    }
    // A complete text leaves rProgram alone on the stack, after it has seen the end itself.
    if (result.status == kCompileOk && !(m_done && m_rules.count() == 1))
        fail(kCompilePrematureEnd);
    if (result.status == kCompileOk && functionName) {
        ScriptFunctionRange range;
        range.first = 0;
        range.end = static_cast<int32_t>(unit.codeLength());
        unit.setFunction(0, range);
    }
    m_functions.freeBlocks(); // every open function is closed
    // bounded lives on this stack frame, so the lexer has to let go of it before the return. For
    // the same reason nothing above returns early.
    m_lexer.attach(nullptr, 0);
    if (result.status == kCompileOk) {
        // Only a complete unit is linked. After an error the jumps still hold label numbers, so
        // the unit must not be run.
        unit.link();
        if (unit.broken())
            fail(kCompileNoMemory);
    }
    if (result.status != kCompileOk)
        result.line = result.line ? result.line : m_line;
    m_unit = nullptr;
    m_result = nullptr;
    return result.status == kCompileOk;
}

bool compileScript(TextSource& source, int32_t start, int32_t end, ScriptCode& unit,
                   ScriptCompileResult& result, const WideString* functionName) {
    ScriptCompiler* compiler = newScriptCompiler();
    if (!compiler) {
        // The result is reset before the status is set, so that no detail or line of an earlier
        // compile remains in it.
        result = ScriptCompileResult();
        result.status = kCompileNoMemory;
        return false;
    }
    const bool ok = compiler->compile(source, start, end, unit, result, functionName);
    delete compiler;
    return ok;
}

bool compileScriptText(const WideString& text, ScriptCode& unit, ScriptCompileResult& result,
                       const WideString* functionName) {
    ChunkBookSource source;
    TextProducer* producer = new (std::nothrow) TextProducer(text);
    if (!producer) {
        result = ScriptCompileResult();
        result.status = kCompileNoMemory;
        return false;
    }
    source.setUp(producer, nullptr, true);
    return compileScript(source, 0, static_cast<int32_t>(text.length()), unit, result,
                         functionName);
}
