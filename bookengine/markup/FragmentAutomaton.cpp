/*
 * Builds the lexer tables that split a markup fragment into words, spaces, references and tags.
 * Content mode reads text; "<" or "</" switches to name mode, the name switches to rest mode,
 * which skips what else the tag holds, and the tag's end returns to content mode. Raw mode looks
 * only for the next "</"; no instruction here switches to it. The tables are built once and shared
 * by later calls.
 */
#include "bookengine/markup/FragmentAutomaton.h"

#include "bookengine/markup/AutomatonTables.h"

namespace {

using namespace automaton;

enum Mode : uint32_t {
    kModeName = 0,
    kModeRest = 1,
    kModeContent = kFragmentContentMode,
    kModeRaw = kFragmentRawMode
};

// The values index kInstructions, so both must keep the same order.
enum Instruction : int {
    iSpace,
    iReference,
    iEndTagOpen,
    iTagOpen,
    iWord,
    iControls,
    iConstruct,
    iName,
    iEmptyTagEnd,
    iTagEnd,
    iTagSpace,
    iToRest,
    kInstructionCount
};

constexpr uint16_t kToken = 1;
constexpr uint16_t kSkip = 0;
// A row with this flag carries the next mode in its fourth field; without it, the 0 there does not
// mean a switch to name mode.
constexpr uint16_t kSwitch = kLexerSwitchMode;

// Skipped codes (no token): controls, "<!" and "<?" constructs, whitespace
// in a tag, a tag that goes on without a name.
const LexerInstruction kInstructions[kInstructionCount] = {
    {kToken, kFragmentSpace, 0, 0, {}},
    {kToken, kFragmentReference, 0, 0, {}},
    {kToken | kSwitch, kFragmentEndTagOpen, 0, kModeName, {}},
    {kToken | kSwitch, kFragmentTagOpen, 0, kModeName, {}},
    {kToken, kFragmentWord, 0, 0, {}},
    {kSkip, 100, 0, 0, {}},
    {kSkip, 101, 0, 0, {}},
    {kToken | kSwitch, kFragmentName, 0, kModeRest, {}},
    {kToken | kSwitch, kFragmentEmptyTagEnd, 0, kModeContent, {}},
    {kToken | kSwitch, kFragmentTagEnd, 0, kModeContent, {}},
    {kSkip, 102, 0, 0, {}},
    {kSkip | kSwitch, 103, 0, kModeRest, {}},
};

struct FragmentTables {
    Builder b;
    LexerTables tables;

    FragmentTables() {
        content();
        name();
        rest();
        raw();
        tables = b.tables(kModeContent, kInstructions, kInstructionCount);
    }

    void content() {
        enum : uint32_t {
            kControl,
            kWs,
            kAmp,
            kLt,
            kHash,
            kLetter,
            kDigit,
            kSemicolon,
            kSlash,
            kBangOrQuestion,
            kGt,
            kOther,
            kCount
        };
        const uint32_t m = kModeContent;
        b.addMode(m, kCount, 7, [](unsigned c) -> uint32_t {
            if (isControl(c))
                return kControl;
            if (isMarkupSpace(c))
                return kWs;
            switch (c) {
            case '&':
                return kAmp;
            case '<':
                return kLt;
            case '#':
                return kHash;
            case ';':
                return kSemicolon;
            case '/':
                return kSlash;
            case '!':
            case '?':
                return kBangOrQuestion;
            case '>':
                return kGt;
            default:
                break;
            }
            return isAsciiLetter(c) ? kLetter : isAsciiDigit(c) ? kDigit : kOther;
        });
        // 0: start.
        b.fill(m, 0, 5);
        b.set(m, 0, kControl, 1);
        b.set(m, 0, kWs, 2);
        b.set(m, 0, kAmp, 3);
        b.set(m, 0, kLt, 4);
        // 1: controls; 2: whitespace.
        b.set(m, 1, kControl, 1);
        b.endAction(m, 1, token(iControls));
        b.set(m, 2, kWs, 2);
        b.endAction(m, 2, token(iSpace));
        // 3: a reference.
        for (uint32_t c : {kHash, kLetter, kDigit})
            b.set(m, 3, c, 3);
        b.set(m, 3, kSemicolon, token(iReference));
        // Reached without a semicolon, even right after the "&", so a lone "&" is a reference too.
        b.endAction(m, 3, token(iReference));
        // 4: after "<"; 6: a "<!" or "<?" construct up to its ">".
        b.set(m, 4, kSlash, token(iEndTagOpen));
        b.set(m, 4, kBangOrQuestion, 6);
        b.endAction(m, 4, token(iTagOpen));
        b.fill(m, 6, 6);
        b.set(m, 6, kGt, token(iConstruct));
        // 5: a word.
        b.fill(m, 5, 5);
        // Only these end a word, so "a>b;c" stays one word, while "a&b" gives the word "a" and
        // then a reference.
        for (uint32_t c : {kControl, kWs, kAmp, kLt})
            b.set(m, 5, c, kStop);
        b.endAction(m, 5, token(iWord));
    }

    void name() {
        enum : uint32_t { kWs, kNameChar, kSlash, kGt, kOther, kCount };
        const uint32_t m = kModeName;
        b.addMode(m, kCount, 4, [](unsigned c) -> uint32_t {
            if (isMarkupSpace(c))
                return kWs;
            if (isAsciiLetter(c) || isAsciiDigit(c) || c == '_' || c == '-' || c == ':')
                return kNameChar;
            return c == '/' ? kSlash : c == '>' ? kGt : kOther;
        });
        // Whitespace is skipped without leaving this mode, so "< b>" still gives the name "b".
        b.set(m, 0, kWs, 1);
        b.set(m, 0, kNameChar, 2);
        b.set(m, 0, kSlash, 3);
        b.set(m, 0, kGt, token(iTagEnd));
        // A character that cannot start a name, such as "=", gives no token and leaves the tag to
        // rest mode.
        b.endAction(m, 0, token(iToRest));
        b.set(m, 1, kWs, 1);
        b.endAction(m, 1, token(iTagSpace));
        b.set(m, 2, kNameChar, 2);
        b.endAction(m, 2, token(iName));
        b.set(m, 3, kGt, token(iEmptyTagEnd));
        b.endAction(m, 3, token(iToRest));
    }

    void raw() {
        enum : uint32_t { kLt, kSlash, kOther, kCount };
        const uint32_t m = kModeRaw;
        b.addMode(m, kCount, 2, [](unsigned c) -> uint32_t {
            return c == '<' ? kLt : c == '/' ? kSlash : kOther;
        });
        // State 1 means the last character was "<". In "a<b</" the "b" falls back to state 0, and
        // the second "<" followed by "/" gives one token that also covers the text before it.
        for (uint32_t s = 0; s < 2; ++s) {
            b.fill(m, s, 0);
            b.set(m, s, kLt, 1);
        }
        b.set(m, 1, kSlash, token(iEndTagOpen));
    }

    void rest() {
        enum : uint32_t { kGt, kSlash, kOther, kCount };
        const uint32_t m = kModeRest;
        b.addMode(m, kCount, 2, [](unsigned c) -> uint32_t {
            return c == '>' ? kGt : c == '/' ? kSlash : kOther;
        });
        // State 1 means the last character was "/". In "/x>" the "x" falls back to state 0 and the
        // tag ends normally; in " />" the slash is still last, so it is an empty tag.
        for (uint32_t s = 0; s < 2; ++s) {
            b.fill(m, s, 0);
            b.set(m, s, kSlash, 1);
        }
        b.set(m, 0, kGt, token(iTagEnd));
        b.set(m, 1, kGt, token(iEmptyTagEnd));
    }
};

} // namespace

const LexerTables& fragmentAutomaton() {
    // A local static is built once, at the first call, even with several threads, and lasts until
    // the program ends, so callers may keep the reference.
    static const FragmentTables tables;
    return tables.tables;
}
