// The two tokenizers against small models of their rules, written from the
// rules and not from the tokenizers: generated markup and plain text, read
// by the tokenizer through chunks of a size drawn for each document (each
// chunk a buffer of its own, overwritten when it is given back), must give
// the model's tokens one for one: kind, the position read before the call,
// tags with their flags and attributes, and texts. PWG_DIFF_CASES sets the
// number of documents of each kind (3,000 by default).
//
// The models use the vocabulary's tables (names, flags, nesting masks,
// references), the CJK test and the Windows-1252 mapping as data; they are
// checked against their published forms elsewhere.

#include "bookengine/base/CharFolding.h"
#include "bookengine/base/Cp1252Mapping.h"
#include "bookengine/markup/HtmlNames.h"
#include "bookengine/markup/HtmlTokenizer.h"
#include "bookengine/markup/TextTokenizer.h"
#include "tests/bookengine/markup/MarkupTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

using markuptest::printable;

// ---------------------------------------------------------------------------
// Tokens as both sides describe them

std::string describeText(char kind, const std::u16string& text) {
    // The kind's digit leads, so a plain text token and a break text token with the same
    // characters still compare unequal.
    return std::string(1, kind) + "[" + printable(text) + "]";
}

// An attribute as the tag reader collects it. The read flag stays false while a value may still
// come: in a tag that ends straight after "align=" the attribute is there, but unread and empty.
struct ModelAttribute {
    uint32_t id = 0;
    std::u16string value;
    bool read = false;
};

// The name follows an opening that shows start or end, "/" marks an empty tag, and the attributes
// stand in parentheses in the order read. After an attribute's name "=" means its value counts as
// read, "?" that it does not, so an empty value and a missing one stay apart.
std::string describeTag(uint32_t id, bool end, bool empty,
                        const std::vector<ModelAttribute>& attributes) {
    std::string out = std::string(end ? "</" : "<") + htmlNameText(id) + (empty ? "/" : "");
    for (size_t i = 0; i < attributes.size(); ++i)
        out += std::string(i ? "," : "(") + htmlNameText(attributes[i].id) +
               (attributes[i].read ? "=" : "?") + printable(attributes[i].value);
    return out + (attributes.empty() ? "" : ")");
}

// The position is part of the compared string, so a right token reported from a wrong place is a
// difference too.
std::string describe(int32_t position, const std::string& token) {
    return std::to_string(position) + ":" + token;
}

// Every token of the tokenizer, kind 4 left out, each with the position read
// before the call that gave it.
std::vector<std::string> engineTokens(MarkupTokenizer& t) {
    std::vector<std::string> out;
    // The guard ends the loop if the tokenizer under test never reports the end; the shortened or
    // endless list then fails the comparison and the test does not hang.
    for (int guard = 0; guard < 1000000; ++guard) {
        // Read again on each pass. When a call gives no token the next pass takes a new position,
        // so a token carries the position before the very call that returned it, as in
        // HtmlModel::tokens.
        int32_t position = -1;
        t.sourcePosition(&position);
        const int32_t kind = t.nextToken();
        if (kind == kHtmlTokenEnd)
            break;
        if (kind == kHtmlTokenNone)
            continue;
        if (kind == kHtmlTokenTag) {
            bool end = false;
            bool empty = false;
            const uint32_t id = t.tagKind(&end, &empty);
            std::vector<ModelAttribute> attributes;
            for (uint32_t i = 0; i < t.attributeCount(); ++i) {
                const HtmlAttribute* a = t.attributeAt(i);
                attributes.push_back({a->nameId, markuptest::u16(a->value), a->valueRead});
            }
            out.push_back(describe(position, describeTag(id, end, empty, attributes)));
        } else {
            // One digit is enough for the kind as long as the kinds stay below 10.
            out.push_back(describe(position, describeText(static_cast<char>('0' + kind),
                                                          markuptest::u16(t.tokenText()))));
        }
    }
    return out;
}

// Vertical tab and form feed are not in the list, which makes them control characters for
// isControl.
bool isSpace(uint32_t c) {
    return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}
bool isLetter(uint32_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool isDigit(uint32_t c) {
    return c >= '0' && c <= '9';
}
bool isControl(uint32_t c) {
    return c < 32 && !isSpace(c);
}
// Below 0x80 nothing but the table-free answer "no" is possible. The upper bound keeps the cast to
// 16 bits from folding a code point beyond U+FFFF onto an unrelated character.
bool breaksAnywhere(uint32_t c) {
    return c == 0x200C || (c >= 0x80 && c <= 0xFFFF && isCjkChar(static_cast<char16_t>(c)));
}
// Signed and wide, so that joinTest can pass -1 for the end of the input and have it fall outside
// the three ranges.
bool isCombining(int64_t c) {
    return (c >= 0x300 && c <= 0x36F) || (c >= 0x20D0 && c <= 0x20FF) ||
           (c >= 0xFE20 && c <= 0xFE2F);
}

// ---------------------------------------------------------------------------
// The HTML model

// Raw token codes, and the instructions that give no token.
enum : int {
    // The values matter in two places: scan takes 0 as "no token", so a code must be positive, and
    // givesNoToken treats everything from cCommentStart up as silent. A new code has to go on the
    // right side of that border.
    cTagEnd = 1,
    cPi = 2,
    cDeclaration = 3,
    cEndTagOpen = 4,
    cTagOpen = 5,
    cText = 6,
    cQuoted = 7,
    cEquals = 8,
    cEmptyTagEnd = 9,
    cUnquoted = 10,
    cName = 11,
    cRawTextEnd = 12,
    cReference = 16,
    cSpace = 18,
    cCdataStart = 83,
    cCdataEnd = 84,
    cCommentStart = 100,
    cCommentEnd = 101,
    cTagSpace = 102,
    cSkippedValue = 103,
};
// What the automaton is reading. The state numbers in htmlStep are local to a mode, and a scan
// starts in state 0 of its mode.
enum : int { mCdata = 0, mRaw = 1, mTagName = 2, mSkipValue = 3, mSkipTag = 4, mComment = 5 };
enum : int { mTag = 6, mContent = 7 };

// One step of the automaton: go to a state (the character consumed), end
// with a token that includes the character, end before it with the state's
// end action, or fail before it.
struct Step {
    enum Kind { kGo, kTake, kEnd, kFail } kind;
    // The next state for kGo, the token code for kTake; kEnd and kFail leave it unused.
    int value;
};
constexpr Step go(int state) {
    return {Step::kGo, state};
}
constexpr Step take(int code) {
    return {Step::kTake, code};
}
constexpr Step kEnd{Step::kEnd, 0};
constexpr Step kFail{Step::kFail, 0};

// Digits, "-" and ":" may continue a name but not begin one: the first states of mTagName and mTag
// let a name start with a letter or "_" only.
bool nameChar(uint32_t c) {
    return isLetter(c) || isDigit(c) || c == '_' || c == '-' || c == ':';
}

// A pure function of mode, state and one UTF-16 unit. It keeps no position, so scan can apply the
// budget and the end of the input between two steps.
Step htmlStep(int mode, int state, uint32_t c) {
    switch (mode) {
    case mContent:
        switch (state) {
        case 0:
            if (isSpace(c))
                return go(2);
            if (c == '&')
                return go(3);
            if (c == '<')
                return go(1);
            // A character that breaks anywhere is a token by itself, taken at once. Other
            // characters start a run in state 4, which stops before the next such character.
            return breaksAnywhere(c) ? take(cText) : go(4);
        case 1:
            // After "<" anything but "!", "/" and "?" ends the token with "<" alone as an opened
            // tag. Whether a name really follows is found out in mTagName, which fails on "<1" or
            // "<>".
            return c == '!' ? go(5) : c == '/' ? take(cEndTagOpen) : c == '?' ? take(cPi) : kEnd;
        case 2:
            return isSpace(c) ? go(2) : kEnd;
        case 3:
            // "#" is accepted directly after "&" and nowhere later, so "&#12#" ends before the
            // second "#". A bare "&" is still a reference token; it fails to decode and stays as
            // written.
            if (c == '#' || isLetter(c) || isDigit(c) || c == ':' || c == '_')
                return go(6);
            return c == ';' ? take(cReference) : kEnd;
        case 4:
            return isSpace(c) || c == '&' || c == '<' || breaksAnywhere(c) ? kEnd : go(4);
        case 5:
            // After "<!" a "-" or "[" commits to a comment or a CDATA section. Other characters
            // end the token as a declaration, which readToken skips up to the next ">".
            return c == '-' ? go(8) : c == '[' ? go(7) : kEnd;
        case 6:
            if (isLetter(c) || isDigit(c) || c == ':' || c == '_')
                return go(6);
            return c == ';' ? take(cReference) : kEnd;
        case 8:
            return c == '-' ? take(cCommentStart) : kFail;
        default: {
            // 7, 9-13: "CDATA[" after "<![".
            static const char16_t cdata[] = u"CDATA[";
            // State 8 belongs to the comment opening, so the count jumps from 7 to 9: state 7
            // expects "C" (index 0), state 9 "D" (index 1), and state 13 "[" (index 5), which
            // completes the token.
            const int at = state == 7 ? 0 : state - 8;
            if (c != cdata[at])
                return kFail;
            return at == 5 ? take(cCdataStart) : go(at == 0 ? 9 : state + 1);
        }
        }
    case mCdata:
    case mComment: {
        // The state counts closing characters seen in a row: none, one, or two and more. Since it
        // stays at 2 on further ones, "--->" closes a comment as "-->" does, while "]>" does not
        // close a CDATA section.
        const uint32_t closing = mode == mCdata ? ']' : '-';
        if (state == 2 && c == '>')
            return take(mode == mCdata ? cCdataEnd : cCommentEnd);
        if (c == closing)
            return go(state == 0 ? 1 : 2);
        return go(0);
    }
    case mRaw:
        // A second "<" keeps state 1, so in "<</" the last two characters end the raw text. There
        // is no end action in this mode: a piece cut by the budget comes back from scan as an
        // error, which readToken turns into text.
        if (c == '<')
            return go(1);
        return state == 1 && c == '/' ? take(cRawTextEnd) : go(0);
    case mTagName:
        // Spaces before the name are allowed and come out as a silent token; the mode stays, and
        // the next scan reads the name. Any other start than a letter or "_" fails.
        if (state == 0)
            return isSpace(c) ? go(1) : isLetter(c) || c == '_' ? go(2) : kFail;
        if (state == 1)
            return isSpace(c) ? go(1) : kEnd;
        return nameChar(c) ? go(2) : kEnd;
    // Inside a tag after its name. A token here may be a name, a value, "=" or the end; whether a
    // name is an attribute or a value is for readToken to tell from its own state.
    case mTag:
        switch (state) {
        case 0:
            if (isSpace(c))
                return go(3);
            if (c == '"')
                return go(1);
            if (c == '\'')
                return go(2);
            if (c == '/')
                return go(4);
            if (c == '=')
                return take(cEquals);
            if (c == '>')
                return take(cTagEnd);
            if (isLetter(c) || c == '_')
                return go(6);
            return isControl(c) ? kFail : go(5);
        case 1:
        case 2:
            if (c == (state == 1 ? '"' : '\''))
                return take(cQuoted);
            // A quoted value must close before any "<" or ">". One that does not, such as 'a>b',
            // fails, and the whole tag is then skipped.
            return c == '<' || c == '>' ? kFail : go(state);
        case 3:
            return isSpace(c) ? go(3) : kEnd;
        case 4:
            // "/" closes an empty tag only when it starts the token and ">" follows. In
            // "align=center/>" the slash comes after "center", so the value is "center/" and the
            // tag is not empty.
            if (c == '>')
                return take(cEmptyTagEnd);
            return isControl(c) || isSpace(c) || c == '=' ? kEnd : go(5);
        case 5:
            return isControl(c) || isSpace(c) || c == '=' || c == '>' ? kEnd : go(5);
        default: // 6
            // Starts as a name and turns into an unquoted value at the first character no name can
            // hold: "a.b" moves to state 5 at the dot and ends as cUnquoted.
            if (nameChar(c))
                return go(6);
            return isControl(c) || isSpace(c) || c == '=' || c == '>' ? kEnd : go(5);
        }
    // Passes over what follows an unknown attribute name: optional spaces, "=", more spaces, the
    // value and the spaces behind it, as one silent token.
    case mSkipValue:
        switch (state) {
        case 0:
            // Without "=" this fails, and the failure sends the rest of the tag to mSkipTag. A tag
            // whose unknown attribute has no value is therefore dropped as a whole.
            return isSpace(c) ? go(0) : c == '=' ? go(1) : kFail;
        case 1:
            if (isSpace(c))
                return go(1);
            if (c == '"' || c == '\'')
                return go(c == '"' ? 3 : 4);
            return c == '=' || c == '>' || isControl(c) ? kFail : go(2);
        case 2:
            if (isSpace(c))
                return go(5);
            return c == '=' || c == '>' || isControl(c) ? kEnd : go(2);
        case 3:
        case 4:
            if (c == (state == 3 ? '"' : '\''))
                return go(5);
            return c == '<' || c == '>' ? kFail : go(state);
        default: // 5
            return isSpace(c) ? go(5) : kEnd;
        }
    default: // mSkipTag
        // Consumes at least one character in each scan, which is what lets readToken recover from
        // an error that consumed nothing. Beyond the budget it fails, is set again, and goes on
        // from there.
        return c == '>' ? take(cTagEnd) : go(0);
    }
}

// The end action of a state: its token when a token may end there, else 0.
int htmlEndAction(int mode, int state) {
    // Used when a character ends the token before it, and when the budget or the input runs out. A
    // result of 0 makes the scan an error: an unclosed quote, comment or CDATA section has no
    // token to give.
    switch (mode) {
    case mContent: {
        // Indexed by state, 0 to 13. States 7 to 13, the unfinished comment and CDATA openings,
        // give 0, so "<!-" at the end of the input is an error and not text.
        static const int actions[] = {
            0, cTagOpen, cSpace, cReference, cText, cDeclaration, cReference, 0, 0, 0, 0, 0, 0, 0};
        return actions[state];
    }
    case mTagName:
        return state == 1 ? cTagSpace : state == 2 ? cName : 0;
    case mTag:
        return state == 3                 ? cTagSpace
               : state == 4 || state == 5 ? cUnquoted
               : state == 6               ? cName
                                          : 0;
    case mSkipValue:
        return state == 2 || state == 5 ? cSkippedValue : 0;
    default:
        return 0;
    }
}

// Applied by scan after a good token, before readToken looks at it. readToken may then set another
// mode, as it does after a declaration or the name of an end tag, where the attributes are not
// read.
int modeAfter(int code, int mode) {
    switch (code) {
    case cTagEnd:
    case cEmptyTagEnd:
    case cCdataEnd:
    case cCommentEnd:
        return mContent;
    case cPi:
    case cDeclaration:
    case cEndTagOpen:
    case cTagOpen:
    case cRawTextEnd:
        return mTagName;
    case cName:
    case cSkippedValue:
        return mTag;
    case cCdataStart:
        return mCdata;
    case cCommentStart:
        return mComment;
    default:
        return mode;
    }
}

bool givesNoToken(int code) {
    return code >= cCommentStart;
}

// A reference decoded: its id (0 for none), the character it adds.
struct Reference {
    // 0 means the text did not decode and must be kept as written. A number without an entity of
    // its own gets 0xFFFF, which is no entity's id here but still counts as decoded.
    uint32_t id = 0;
    bool numeric = false;
    uint32_t codePoint = 0;
};

// The units a code point adds to text: 128-159 as Windows-1252 bytes, 9-13
// and 32 as a space, beyond U+FFFF a surrogate pair.
std::u16string unitsOf(uint32_t c) {
    // The mapping comes after the lookup of the entity, which uses the number as written. So 150
    // keeps its own id but adds the en dash to the text.
    if (c >= 128 && c <= 159)
        c = fromCp1252Byte(static_cast<uint8_t>(c));
    else if ((c >= 9 && c <= 13) || c == 32)
        c = ' ';
    if (c > 0xFFFF) {
        // For 0x1F600 the rest is 0xF600: its upper bits give 0x3D and its lower ten 0x200, so the
        // pair is D83D DE00.
        c -= 0x10000;
        return {static_cast<char16_t>(0xD800 + (c >> 10)),
                static_cast<char16_t>(0xDC00 + (c & 0x3FF))};
    }
    return std::u16string(1, static_cast<char16_t>(c));
}

// text (from "&" on, a ";" included when one ends it) as one reference.
Reference decodeReference(const std::u16string& text) {
    // Anything that is no proper reference leaves early with id 0: an empty body, an unknown name,
    // a number without digits, or a wrong digit as in "&#12a;".
    Reference r;
    const bool semicolon = text.size() > 1 && text.back() == ';';
    const std::u16string body = text.substr(1, text.size() - 1 - (semicolon ? 1 : 0));
    if (body.empty())
        return r;
    if (body[0] != '#') {
        r.id = lookupCharacterReferenceName(body.data(), static_cast<uint32_t>(body.size()));
        r.codePoint = characterReferenceCodePoint(r.id);
        return r;
    }
    size_t i = 1;
    const bool hex = i < body.size() && (body[i] == 'x' || body[i] == 'X');
    // Steps over the "x" when there is one. "&#;" and "&#x;" then have no digit left.
    i += hex;
    if (i >= body.size())
        return r;
    uint64_t value = 0;
    for (; i < body.size(); ++i) {
        const char16_t c = body[i];
        int digit = isDigit(c) ? c - '0' : -1;
        if (hex && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        if (hex && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0)
            return r;
        // Saturating keeps a long row of digits from wrapping round to a valid character.
        // 99999999999 passes the limit at its tenth digit, stays at 0x7FFFFFFF and becomes U+FFFD
        // below.
        value =
            std::min<uint64_t>(value * (hex ? 16 : 10) + static_cast<uint64_t>(digit), 0x7FFFFFFF);
    }
    // Nothing and what is no character stand for U+FFFD.
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        value = 0xFFFD;
    r.numeric = true;
    r.codePoint = static_cast<uint32_t>(value);
    // A number with an entity gets that entity's id, so the soft hyphen and the zero-width
    // non-joiner are treated alike whether written by number or by name.
    r.id = value <= 0xFFFF ? findCharacterEntity(r.codePoint) : 0;
    if (r.id == 0)
        r.id = 0xFFFF;
    return r;
}

// A reference's character as text.
std::u16string characterOf(const Reference& r) {
    return unitsOf(r.codePoint);
}

// A value with its references decoded where they decode.
std::u16string decodeValue(const std::u16string& text) {
    // One or two units come back unchanged, without a lookup.
    if (text.size() <= 2)
        return text;
    std::u16string out;
    size_t at = 0;
    while (at < text.size()) {
        const size_t amp = text.find(u'&', at);
        if (amp == std::u16string::npos)
            break;
        out += text.substr(at, amp - at);
        size_t end = amp + 1;
        // The extent is found here and not by the automaton, and the rules differ: ":" and "_" end
        // a reference in a value, while in content they belong to it.
        while (end < text.size() && (text[end] == '#' || isLetter(text[end]) || isDigit(text[end])))
            ++end;
        if (end < text.size() && text[end] == ';')
            ++end;
        const std::u16string written = text.substr(amp, end - amp);
        const Reference r = decodeReference(written);
        // What does not decode is copied as written, ampersand included, and the search goes on
        // behind it. "a&amp;b" gives "a", then "&", and the loop ends when no ampersand is left,
        // so "b" comes from the tail below.
        out += r.id ? characterOf(r) : written;
        at = end;
    }
    return out + text.substr(std::min(at, text.size()));
}

// Names are compared in upper case. The automaton lets only ASCII characters into a name, so
// narrowing each unit to char loses nothing. Ids start at 1, which leaves 0 for an unknown name.
uint32_t lookupName(const std::u16string& name) {
    std::string folded;
    for (char16_t c : name)
        folded += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    for (uint32_t id = 1; id <= kHtmlNameCount; ++id)
        if (folded == htmlNameText(id))
            return id;
    return 0;
}

// Works in three layers: scan cuts raw tokens by the automaton, readToken joins text and assembles
// tags from them, and nextToken applies the nesting rules and delivers implied end tags. An object
// reads its document once; tokens() leaves it at the end.
class HtmlModel {
public:
    explicit HtmlModel(std::u16string text) : m_in(std::move(text)) {}

    std::vector<std::string> tokens() {
        std::vector<std::string> out;
        for (int guard = 0; guard < 1000000; ++guard) {
            // Must come before nextToken, which moves the input position, the queue and the held
            // tag that prePosition looks at.
            const int32_t position = prePosition();
            const int kind = nextToken();
            if (kind == kHtmlTokenEnd)
                break;
            if (kind == kHtmlTokenNone)
                continue;
            out.push_back(
                describe(position, kind == kHtmlTokenTag
                                       ? describeTag(m_tagId, m_tagEnd, m_tagEmpty, m_tagAttributes)
                                       : describeText(static_cast<char>('0' + kind), m_text)));
        }
        return out;
    }

private:
    // The range [from, to) indexes the document. It is kept for errors too, because raw text cut
    // by the budget is read out of it.
    struct Raw {
        enum Result { kToken, kError, kEndOfInput } result = kEndOfInput;
        int code = 0;
        size_t from = 0;
        size_t to = 0;
    };

    // One raw token of at most budget characters from the input position.
    Raw scan(int budget) {
        // The end of the input is reported only when nothing is left to read; a token the input
        // cuts short goes through its state's end action first.
        Raw raw;
        raw.from = m_pos;
        if (m_pos >= m_in.size())
            return raw;
        int state = 0;
        size_t p = m_pos;
        int code = -1;
        for (;;) {
            // The budget counts UTF-16 units. A run of 35 letters with a budget of 30 is cut in
            // state 4, whose end action makes it text; the other 5 come with the next scan.
            if (p >= m_in.size() || static_cast<int>(p - m_pos) >= budget) {
                code = htmlEndAction(m_mode, state);
                break;
            }
            const Step s = htmlStep(m_mode, state, m_in[p]);
            if (s.kind == Step::kGo) {
                state = s.value;
                ++p;
                continue;
            }
            if (s.kind == Step::kTake) {
                ++p;
                code = s.value;
            } else {
                code = s.kind == Step::kEnd ? htmlEndAction(m_mode, state) : 0;
            }
            break;
        }
        raw.to = p;
        // The position moves on errors as well, so characters of a failed token are not read a
        // second time. The mode changes on success only, and readToken relies on that to tell
        // where an error happened.
        m_pos = p;
        if (code <= 0) {
            raw.result = Raw::kError;
            return raw;
        }
        raw.result = Raw::kToken;
        raw.code = code;
        m_mode = modeAfter(code, m_mode);
        return raw;
    }

    std::u16string textOf(const Raw& raw) const { return m_in.substr(raw.from, raw.to - raw.from); }

    // The order follows nextToken: queued end tags, then the held tag, then a deferred raw token,
    // then the input. A token that waits reports the place it came from, not how far the input has
    // been read.
    int32_t prePosition() const {
        if (m_queueRead < m_queue.size())
            return m_queuePosition;
        if (m_heldId)
            return m_heldPosition;
        if (m_deferred)
            return static_cast<int32_t>(m_deferredRaw.from);
        // The "</" behind raw text has already been consumed, but the end tag starts there, so
        // m_rawEnd stands in for the input position.
        if (m_resume == 1)
            return m_rawEnd;
        return static_cast<int32_t>(m_pos);
    }

    int firstKind(const std::u16string& text) const {
        return !text.empty() && breaksAnywhere(text[0]) ? kHtmlTokenBreakText : kHtmlTokenText;
    }

    // Holds text back when the next unit is "&" or a combining mark, so that "caf&eacute;" becomes
    // one word. The first call gives kHtmlTokenNone and the second the joined text, whose position
    // is therefore 3, where the reference starts. After five joins the text goes out whatever
    // follows.
    int joinTest(int kind) {
        const int64_t next = m_pos < m_in.size() ? m_in[m_pos] : -1;
        if ((next == '&' || isCombining(next)) && m_joins < 5) {
            m_append = true;
            ++m_joins;
            return kHtmlTokenNone;
        }
        m_append = false;
        m_joins = 0;
        return kind;
    }

    void storeValue(std::u16string value, bool decodeAndStrip) {
        if (m_attributes.empty())
            return;
        if (decodeAndStrip) {
            // The quotes are taken off separately and need not match: an unquoted x' loses its
            // last character as well. Stripping comes before decoding, so a quote written as a
            // reference stays in the value.
            if (!value.empty() && (value.back() == '"' || value.back() == '\''))
                value.pop_back();
            if (!value.empty() && (value[0] == '"' || value[0] == '\''))
                value.erase(0, 1);
            value = decodeValue(value);
        }
        m_attributes.back().value = value;
        m_attributes.back().read = true;
    }

    // The raw text from `from` up to the "</" just read (its "/" included),
    // as a text token; the end tag's name comes next.
    int endRawText(size_t from) {
        // The 2 is the length of "</". With text from 8 and the input position at 11, one
        // character is text and the end tag starts at 9. Where "</" follows the start tag directly
        // the text is empty, and the token is given all the same.
        m_text = m_in.substr(from, m_pos - 2 - from);
        m_rawEnd = static_cast<int32_t>(m_pos) - 2;
        m_resume = 1;
        m_afterRawText = true;
        m_readEnd = true;
        m_readState = 1;
        return kHtmlTokenText;
    }

    int readToken() {
        // A deferred raw token was scanned in an earlier call and has already set the mode for
        // what follows it, so mode and state must be left as they are.
        if (!m_deferred) {
            // 5 goes on with raw text, 1 with the name behind the "</" that ended it; otherwise a
            // call starts in content.
            if (m_resume == 5) {
                m_mode = mRaw;
                m_readState = 0;
            } else if (m_resume == 1) {
                m_mode = mTagName;
                m_readState = 1;
                m_readEnd = true;
            } else {
                m_mode = mContent;
                m_readState = 0;
            }
            m_skipping = false;
        }
        for (;;) {
            Raw raw;
            if (m_deferred) {
                m_deferred = false;
                raw = m_deferredRaw;
            } else {
                // The short budget is for content, where it bounds the length of text and space
                // tokens. Names, values, comments, skipped stretches and raw text get 255.
                raw = scan(m_mode == mContent && m_readState == 0 ? 30 : 255);
                // Silent tokens do not disturb a held text. In "a&shy;b" the "a" waits through the
                // soft hyphen and "b" is added to it; in front of a tag it is given out first and
                // the tag opening deferred. The end of the input is deferred the same way, so held
                // text is not lost there.
                const bool joins =
                    raw.result == Raw::kToken &&
                    (raw.code == cText || raw.code == cReference || givesNoToken(raw.code));
                if (m_append && !joins) {
                    // Text held for a join (behind a soft hyphen) comes
                    // first, and the token after it on the next call.
                    m_deferred = true;
                    m_deferredRaw = raw;
                    m_append = false;
                    m_joins = 0;
                    return firstKind(m_text);
                }
            }
            if (raw.result == Raw::kEndOfInput)
                return kHtmlTokenEnd;
            if (raw.result == Raw::kError) {
                // m_resume stays 5 after such a piece, so the next call goes on with raw text
                // where this one stopped.
                if (m_mode == mRaw && raw.to > raw.from) {
                    // Raw text beyond the budget (or the input) goes on in
                    // pieces; a piece that ends in "<" before a "/" ends it.
                    if (m_in[raw.to - 1] == '<' && m_pos < m_in.size() && m_in[m_pos] == '/') {
                        ++m_pos;
                        m_mode = mTagName;
                        return endRawText(raw.from);
                    }
                    m_text = textOf(raw);
                    return kHtmlTokenText;
                }
                // Recovery from any other error: drop everything up to the next ">" and report no
                // tag. Raw text ends here too, so "</1" inside a script finishes it, unlike "</b".
                m_mode = mSkipTag;
                m_resume = 0;
                m_afterRawText = false;
                m_skipping = true;
                continue;
            }
            const int code = raw.code;
            if (givesNoToken(code))
                continue;
            if (code != cText && code != cReference) {
                m_append = false;
                m_joins = 0;
            }
            switch (code) {
            case cTagEnd:
            case cEmptyTagEnd:
                m_readEmpty = code == cEmptyTagEnd;
                // A skipped tag gives nothing, not even kHtmlTokenNone. The loop reads on in
                // content, and the next token is returned from this same call.
                if (m_skipping) {
                    m_readId = 0;
                    m_readState = 0;
                    m_skipping = false;
                    continue;
                }
                // A name with nothing behind it, as INLINE often stands, counts as read with an
                // empty value. After "=" the state is 4, and the attribute stays unread.
                if (m_readState == 3 && !m_attributes.empty())
                    m_attributes.back().read = true;
                // Set before the nesting rules see the tag, so the text of a SCRIPT element is
                // read raw even if its start tag is refused.
                if (m_readId == kHtmlScript) {
                    // An empty SCRIPT tag has no text.
                    if (m_readEnd)
                        m_resume = 0;
                    else if (!m_readEmpty)
                        m_resume = 5;
                }
                m_readState = 0;
                return kHtmlTokenTag;
            case cTagOpen:
            case cEndTagOpen:
                m_readEnd = code == cEndTagOpen;
                m_readState = 1;
                m_readId = 0;
                m_skipping = false;
                continue;
            // scan has moved to mTagName; this overrides it, since nothing of these constructs is
            // reported.
            case cPi:
            case cDeclaration:
                m_readState = 1;
                m_mode = mSkipTag;
                m_skipping = true;
                continue;
            case cName: {
                const std::u16string name = textOf(raw);
                const uint32_t id = lookupName(name);
                if (m_readState == 1) {
                    // Only the name SCRIPT ends the raw text. With another name, as in "</b>",
                    // reading goes back to raw text at the character after the name, within the
                    // same call.
                    if (m_afterRawText) {
                        m_afterRawText = false;
                        if (id != kHtmlScript) {
                            m_resume = 5;
                            m_mode = mRaw;
                            m_readState = 0;
                            continue;
                        }
                    }
                    // The vocabulary holds attribute names too, and one of those in a tag's place
                    // counts as unknown.
                    m_readId = isTagName(id) ? id : 0;
                    m_readEmpty = false;
                    m_attributes.clear();
                    // The rest of an end tag or an unknown tag is passed over. Only the unknown
                    // one is marked as skipped; a known end tag is still reported when its ">"
                    // comes.
                    if (m_readEnd || m_readId == 0) {
                        m_mode = mSkipTag;
                        m_skipping = m_skipping || m_readId == 0;
                    } else {
                        m_readState = 2;
                    }
                } else if (m_readState == 2 || m_readState == 3) {
                    // A new name shows that the attribute before it has no value, which settles
                    // that one as read and empty.
                    if (m_readState == 3 && !m_attributes.empty())
                        m_attributes.back().read = true;
                    if (id != 0) {
                        m_attributes.push_back({id, {}, false});
                        m_readState = 3;
                    } else {
                        m_mode = mSkipValue;
                    }
                } else if (m_readState == 4) {
                    // An unquoted value made of name characters, such as "center", arrives as a
                    // name. It can hold neither quotes nor an ampersand, so there is nothing to
                    // strip or decode.
                    storeValue(name, false);
                    m_readState = 2;
                }
                continue;
            }
            case cEquals:
                // "=" is expected only after an attribute name. Elsewhere, as the second one in
                // "id=a=b", it drops the whole tag.
                if (m_readState == 3) {
                    m_readState = 4;
                } else {
                    m_mode = mSkipTag;
                    m_skipping = true;
                }
                continue;
            case cQuoted:
            case cUnquoted:
                // A value with no "=" before it ends the reading of attributes, but the tag is
                // still reported with those found so far.
                if (m_readState == 4) {
                    storeValue(textOf(raw), true);
                    m_readState = 2;
                } else {
                    m_mode = mSkipTag;
                    m_skipping = m_skipping || m_readState == 1;
                }
                continue;
            case cText: {
                if (m_append)
                    m_text += textOf(raw);
                else
                    m_text = textOf(raw);
                // The first character decides for the whole text, joined parts included. Break
                // text goes out at once and takes nothing more in.
                const int kind = firstKind(m_text);
                return kind == kHtmlTokenBreakText ? kind : joinTest(kind);
            }
            case cReference: {
                const std::u16string written = textOf(raw);
                const Reference r = decodeReference(written);
                // The soft hyphen is excluded because it adds no character. The test looks at the
                // mapped character, not at the number written.
                const bool breaks = r.id == kReferenceZwnj || (r.id != 0 && r.id != kReferenceShy &&
                                                               breaksAnywhere(characterOf(r)[0]));
                if (m_append && !m_text.empty() && breaks) {
                    // A character that breaks the text is a token of its
                    // own: the text held for the join comes first.
                    m_deferred = true;
                    m_deferredRaw = raw;
                    m_append = false;
                    m_joins = 0;
                    return firstKind(m_text);
                }
                if (!m_append)
                    m_text.clear();
                if (r.id == 0) {
                    m_text += written;
                    return joinTest(firstKind(m_text));
                }
                // Gives nothing and leaves m_append alone: text held before the hyphen stays held,
                // and without such text the next piece starts afresh.
                if (r.id == kReferenceShy)
                    return kHtmlTokenNone;
                if (r.id == kReferenceZwnj) {
                    m_text += u'\u200C';
                    return kHtmlTokenBreakText;
                }
                m_text += characterOf(r);
                const int kind = firstKind(m_text);
                return kind == kHtmlTokenBreakText ? kind : joinTest(kind);
            }
            case cSpace:
                m_text = textOf(raw);
                return kHtmlTokenSpace;
            case cRawTextEnd:
                return endRawText(raw.from);
            case cCdataStart:
                // The section is read only to be passed over. Its end comes back as kCdata, and
                // nextToken then reads on.
                m_readEnd = false;
                m_readState = 6;
                continue;
            case cCdataEnd:
                m_readState = 0;
                return kCdata;
            default:
                continue;
            }
        }
    }

    bool hasAttribute(uint32_t id) const {
        for (const ModelAttribute& a : m_attributes)
            if (a.id == id)
                return true;
        return false;
    }

    // The mask is the parent's, with one bit for each class of child.
    bool allows(uint32_t parent, uint32_t childClass) const {
        return (allowedChildMask(elementClass(parent)) >> childClass) & 1u;
    }

    // Whether the tag just read is reported now; the end tags it implies
    // are queued with the tag held behind them.
    bool nestingCheck(int32_t position) {
        const uint32_t t = m_readId;
        const bool end = m_readEnd;
        const uint32_t c = elementClass(t);
        // An end tag for an element that has no content closes nothing. The attribute can only be
        // met on a start tag, since an end tag's attributes are not read.
        if ((end && isEmptyElement(t)) || hasAttribute(kHtmlPwsIgnore))
            return false;
        // Such an element counts as empty with or without the slash and is never put on the stack.
        // With nothing open, its class alone decides.
        if (!end && isEmptyElement(t)) {
            m_readEmpty = true;
            return m_stack.empty() ? c == 2 : allows(m_stack.back(), c);
        }
        if (m_stack.empty())
            return !end && (c == 8 || c == 3);
        // Tells whether a matching open element is to be closed: by an end tag, or by a start tag
        // that ends an earlier element of its kind.
        const bool second = end || closesMatchingElement(t);
        const uint32_t mask = impliedEndMask(c, second);
        const bool byClass = !end && (c == 1 || c == 4 || c == 6 || c == 10);
        size_t depth = m_stack.size();
        long match = -1;
        // From the innermost element outwards. The match is tested before the mask, so the mask
        // has to allow the elements passed over but not the match itself; one that may not be
        // closed by implication ends the search.
        for (long i = static_cast<long>(depth) - 1; i >= 0; --i) {
            const uint32_t open = m_stack[static_cast<size_t>(i)];
            if (byClass ? elementClass(open) == c : open == t) {
                match = i;
                break;
            }
            if (!((mask >> elementClass(open)) & 1u))
                break;
        }
        if (match >= 0 && second) {
            // The elements inside the match, plus the match when a start tag closes it. With four
            // open and a match at index 2, an end tag queues one and is itself held for the match;
            // a start tag queues two and then opens its own element.
            const size_t queued = depth - 1 - static_cast<size_t>(match) + (end ? 0 : 1);
            // An end tag for the innermost element implies nothing and is reported directly.
            if (queued == 0)
                return true;
            // Innermost first, so the end tags come out properly nested.
            for (size_t k = 0; k < queued; ++k)
                m_queue.push_back(m_stack[depth - 1 - k]);
            m_queueRead = 0;
            m_queuePosition = position;
            m_heldId = t;
            m_heldEnd = end;
            m_heldEmpty = m_readEmpty;
            m_heldPosition = position;
            m_heldAttributes = m_attributes;
            // The call gives no token; the queue and then the held tag follow in the next calls,
            // all with the position of the tag that caused them.
            return false;
        }
        if (end || !allows(m_stack.back(), c))
            return false;
        // A table is accepted only with the INLINE attribute and only while no other table is open
        // at any depth.
        if (t == kHtmlTable) {
            for (uint32_t open : m_stack)
                if (open == kHtmlTable)
                    return false;
            if (!hasAttribute(kHtmlInline))
                return false;
        }
        // For these classes the slash is ignored: the element is opened, goes on the stack and
        // needs an end like any other.
        if (c >= 4 && c <= 7)
            m_readEmpty = false;
        // The open elements are bounded.
        return m_readEmpty || depth < HtmlTokenizer::kMaxDepth;
    }

    // Together with the queue in nextToken the only place that changes m_stack, so the stack
    // follows the reported tags and not the ones read.
    int report(uint32_t id, bool end, bool empty, const std::vector<ModelAttribute>& attributes) {
        if (end && !m_stack.empty())
            m_stack.pop_back();
        else if (!end && !empty)
            m_stack.push_back(id);
        m_tagId = id;
        m_tagEnd = end;
        m_tagEmpty = empty;
        m_tagAttributes = attributes;
        return kHtmlTokenTag;
    }

    int nextToken() {
        if (m_queueRead < m_queue.size()) {
            m_tagId = m_queue[m_queueRead++];
            if (m_queueRead >= m_queue.size()) {
                m_queue.clear();
                m_queueRead = 0;
            }
            // Each queued end tag closes the innermost element as it is given out, so the held tag
            // finds the stack as its start or end needs it.
            if (!m_stack.empty())
                m_stack.pop_back();
            m_tagEnd = true;
            m_tagEmpty = false;
            m_tagAttributes.clear();
            return kHtmlTokenTag;
        }
        // Reported without another nesting check. Id 0 means that nothing is held.
        if (m_heldId) {
            const uint32_t id = m_heldId;
            m_heldId = 0;
            const uint32_t c = elementClass(id);
            return report(id, m_heldEnd, m_heldEmpty && !(c >= 4 && c <= 7), m_heldAttributes);
        }
        for (;;) {
            // Taken afresh after a CDATA section, so that tags implied by the next tag get that
            // tag's position and not the section's.
            const int32_t position = prePosition();
            const int kind = readToken();
            if (kind == kCdata)
                continue;
            if (kind != kHtmlTokenTag)
                return kind;
            // A refused tag returns to the caller and is not passed over in the loop, so the next
            // token's position is read behind it.
            if (!nestingCheck(position))
                return kHtmlTokenNone;
            return report(m_readId, m_readEnd, m_readEmpty, m_attributes);
        }
    }

    // A result between readToken and nextToken only; nextToken does not return it.
    static constexpr int kCdata = 6;

    const std::u16string m_in;
    size_t m_pos = 0;
    int m_mode = mContent;

    // Where the next readToken starts: 0 in content, 1 at the name behind raw text, 5 in raw text.
    int m_resume = 0;
    bool m_afterRawText = false;
    int32_t m_rawEnd = 0;

    // Progress within a tag: 0 outside, 1 before the tag name, 2 ready for an attribute, 3 after
    // an attribute name, 4 after "=", 6 in a CDATA section.
    int m_readState = 0;
    // The tag being read will be dropped at its end.
    bool m_skipping = false;
    uint32_t m_readId = 0;
    bool m_readEnd = false;
    bool m_readEmpty = false;
    std::vector<ModelAttribute> m_attributes;

    std::u16string m_text;
    // The next text or reference is added to m_text instead of replacing it.
    bool m_append = false;
    int m_joins = 0;
    bool m_deferred = false;
    Raw m_deferredRaw;

    // Elements whose end tags are owed, innermost first; they are still on m_stack until given
    // out.
    std::vector<uint32_t> m_queue;
    size_t m_queueRead = 0;
    int32_t m_queuePosition = 0;
    uint32_t m_heldId = 0;
    bool m_heldEnd = false;
    bool m_heldEmpty = false;
    int32_t m_heldPosition = 0;
    std::vector<ModelAttribute> m_heldAttributes;
    // The open elements, the innermost last.
    std::vector<uint32_t> m_stack;

    // The tag last reported. It is kept apart from the m_read fields because a queued end tag is
    // reported while those still describe the tag that caused it.
    uint32_t m_tagId = 0;
    bool m_tagEnd = false;
    bool m_tagEmpty = false;
    std::vector<ModelAttribute> m_tagAttributes;
};

// ---------------------------------------------------------------------------
// The plain-text model

std::vector<std::string> plainTextModel(const std::u16string& in) {
    std::vector<std::string> out;
    const std::vector<ModelAttribute> none;
    // A plain text has no attributes to show, so both lambdas only add the position and the form
    // that engineTokens uses.
    auto tag = [&](int32_t at, uint32_t id, bool end, bool empty) {
        out.push_back(describe(at, describeTag(id, end, empty, none)));
    };
    auto text = [&](int32_t at, char kind, const std::u16string& t) {
        out.push_back(describe(at, describeText(kind, t)));
    };
    tag(0, kHtmlHtml, false, false);
    tag(0, kHtmlBody, false, false);
    size_t pos = 0;
    uint32_t column = 0;
    for (;;) {
        // One call: control characters are skipped on the way to a token.
        const int32_t at = static_cast<int32_t>(pos);
        // The position was taken before this, so control characters in front of a token count as
        // part of its call.
        while (pos < in.size() && in[pos] < '!' && !isSpace(in[pos]))
            ++pos;
        if (pos >= in.size()) {
            // The two end tags are separate calls: the first still starts before any trailing
            // control characters, the second at the very end.
            tag(at, kHtmlBody, true, false);
            tag(static_cast<int32_t>(pos), kHtmlHtml, true, false);
            break;
        }
        const char16_t c = in[pos];
        // One token of at most 30 characters.
        size_t end = pos + 1;
        const size_t limit = std::min(in.size(), pos + 30);
        if (c == '\r' || c == '\n') {
            // Two different line-end characters make one break. Equal ones do not pair, so CR CR
            // gives two.
            if (end < limit && in[end] == (c == '\r' ? '\n' : '\r'))
                ++end;
            pos = end;
            tag(at, kHtmlBr, false, true);
            column = 0;
            continue;
        }
        // Everything from "!" up is part of a word, CJK characters included; unlike HTML content,
        // plain text has no break tokens here.
        if (c >= '!') {
            while (end < limit && in[end] >= '!')
                ++end;
            const std::u16string word = in.substr(pos, end - pos);
            pos = end;
            text(at, '1', word);
            column += static_cast<uint32_t>(word.size());
            continue;
        }
        while (end < limit && (in[end] == ' ' || in[end] == '\t'))
            ++end;
        const std::u16string run = in.substr(pos, end - pos);
        pos = end;
        std::u16string expanded;
        for (char16_t u : run) {
            // A tab fills up to the next multiple of 8: 5 spaces at column 3, one at column 7, 8
            // at column 8. The spaces already expanded from this run count towards the column.
            const size_t n = u == '\t' ? 8 - (column + expanded.size()) % 8 : 1;
            expanded.append(n, u' ');
        }
        // For "a  b" the run at 1 gives a text of one space at position 1 and then the space token
        // at 3, because the whole run is consumed by then. A run of 40 spaces is first cut at 30
        // and gives 29 and 1, then 9 and 1.
        if (expanded.size() > 1) {
            // The run but its last space, then that space (read in a call
            // of its own, after the run).
            text(at, '1', expanded.substr(0, expanded.size() - 1));
            column += static_cast<uint32_t>(expanded.size() - 1);
            text(static_cast<int32_t>(pos), '3', u" ");
        } else {
            text(at, '3', u" ");
        }
        // Counts the final space, which both branches give.
        ++column;
    }
    return out;
}

// ---------------------------------------------------------------------------
// Generated documents

class Generator {
public:
    // A fixed seed repeats the documents from run to run. Another compiler or library may give
    // others: the distribution's algorithm and the order in which the operands of "+" draw their
    // numbers are not fixed by the standard.
    explicit Generator(uint32_t seed) : m_random(seed) {}

    std::u16string html() {
        std::u16string out;
        // One document in three has a proper opening. The others often start with nothing open,
        // where the nesting rules refuse most tags.
        if (chance(3))
            out += pick({u"<html><body>", u"<body>", u"<HTML><HEAD><TITLE>t</TITLE></HEAD><BODY>"});
        for (int n = between(1, 40); n > 0; --n)
            out += fragment();
        return out;
    }

    std::u16string plainText() {
        std::u16string out;
        for (int n = between(1, 60); n > 0; --n) {
            switch (between(0, 9)) {
            case 0:
                out += pick({u"\r\n", u"\n\r", u"\r", u"\n", u"\r\r", u"\n\n"});
                break;
            case 1:
                // Up to 40, so some runs cross the limit of 30 characters to a token and are
                // expanded in two parts.
                out += std::u16string(static_cast<size_t>(between(1, 40)), u' ');
                break;
            case 2:
                out += pick({u"\t", u" \t", u"\t\t ", u"  \t  \t"});
                break;
            case 3:
                out += static_cast<char16_t>(pick({1, 8, 11, 12, 27, 31}));
                break;
            case 4:
                out += std::u16string(static_cast<size_t>(between(25, 70)), u'w');
                break;
            default:
                out += word(between(1, 12)) + u" ";
                break;
            }
        }
        return out;
    }

    // Both ends are included, so the callers that index a list pass its size less one.
    int between(int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(m_random);
    }

private:
    bool chance(int n) { return between(0, n - 1) == 0; }
    template <class T> T pick(std::initializer_list<T> items) {
        return items.begin()[between(0, static_cast<int>(items.size()) - 1)];
    }
    // Chosen over the template for lists of literals. It returns a string, which lets callers join
    // the result with "+".
    std::u16string pick(std::initializer_list<const char16_t*> items) {
        return items.begin()[between(0, static_cast<int>(items.size()) - 1)];
    }

    std::u16string word(int length) {
        std::u16string out;
        for (int i = 0; i < length; ++i) {
            // Of 41 values, 30 give a small letter, 3 a capital and 2 a digit. The last three
            // groups, 2 each, give accents and punctuation, characters that break anywhere, and
            // combining marks or signs that have a meaning in markup.
            const int r = between(0, 40);
            out += r < 30   ? static_cast<char16_t>('a' + between(0, 25))
                   : r < 33 ? static_cast<char16_t>('A' + between(0, 25))
                   : r < 35 ? static_cast<char16_t>('0' + between(0, 9))
                   : r < 37 ? pick({u'\u00E9', u'\u0142', u'\u0416', u'-', u'.', u'"', u'\''})
                   : r < 39 ? pick({u'\u4E00', u'\u3042', u'\uAC00', u'\u200C', u'\u30A2'})
                            : pick({u'\u0301', u'\u20D0', u'\uFE20', u';', u'#', u'>'});
        }
        return out;
    }

    std::u16string reference() {
        static const char16_t* const references[] = {u"&amp;",
                                                     u"&eacute;",
                                                     u"&Eacute;",
                                                     u"&EACUTE;",
                                                     u"&nbsp;",
                                                     u"&lt;",
                                                     u"&gt",
                                                     u"&quot;",
                                                     u"&shy;",
                                                     u"&zwnj;",
                                                     u"&#65;",
                                                     u"&#x41;",
                                                     u"&#X4e00;",
                                                     u"&#150;",
                                                     u"&#128;",
                                                     u"&#129;",
                                                     u"&#159;",
                                                     u"&#x9f;",
                                                     u"&#160;",
                                                     u"&#13;",
                                                     u"&#9;",
                                                     u"&#32;",
                                                     u"&#173;",
                                                     u"&#8204;",
                                                     u"&#x1F600;",
                                                     u"&#0;",
                                                     u"&#xD800;",
                                                     u"&#99999999999;",
                                                     u"&#;",
                                                     u"&#",
                                                     u"&#x;",
                                                     u"&",
                                                     u"&;",
                                                     u"&bogus;",
                                                     u"&a:b;",
                                                     u"&a_b",
                                                     u"&#12a;",
                                                     u"&#x12g;",
                                                     u"&amp&lt;",
                                                     u"&#x20AC;",
                                                     u"&aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa;"};
        return references[between(0, static_cast<int>(std::size(references)) - 1)];
    }

    // The two lists overlap on purpose of coverage: "align" can turn up as a tag and "p" as an
    // attribute, which tries the difference between a known name and a tag name.
    std::u16string name(bool tag) {
        if (chance(8))
            return pick({u"foo", u"x-y", u"o:p", u"_u", u"Q9"});
        if (tag)
            return pick(
                {u"p",     u"P",        u"b",          u"i",      u"div",    u"DIV",
                 u"span",  u"a",        u"br",         u"BR",     u"img",    u"hr",
                 u"table", u"tr",       u"td",         u"th",     u"tbody",  u"ul",
                 u"ol",    u"li",       u"dl",         u"dt",     u"dd",     u"h1",
                 u"h2",    u"center",   u"blockquote", u"form",   u"select", u"option",
                 u"input", u"textarea", u"font",       u"body",   u"html",   u"head",
                 u"title", u"video",    u"audio",      u"script", u"style",  u"pws:pagebreak",
                 u"align"});
        return pick({u"align", u"href", u"id", u"name", u"inline", u"INLINE", u"filepos",
                     u"recindex", u"width", u"src", u"class", u"pws:ignore", u"value", u"title",
                     u"border", u"p", u"onclick"});
    }

    std::u16string value() {
        switch (between(0, 7)) {
        case 0:
            return u"\"" + word(between(0, 6)) + (chance(3) ? reference() : u"") + u"\"";
        case 1:
            return u"'" + word(between(0, 6)) + u"'";
        case 2:
            return word(between(1, 8));
        case 3:
            return u"x" + reference() + u"y";
        case 4:
            // Values at the edges of the automaton: quotes around nothing, angle brackets in
            // quotes, a quote left open, a trailing slash and a second "=".
            return pick({u"\"\"", u"''", u"x/", u"\"a<b\"", u"'a>b'", u"\"open", u"center", u"a=b",
                         u"=", u"/"});
        default:
            return u"0000" + word(2);
        }
    }

    std::u16string tag() {
        std::u16string out = chance(4) ? u"</" : u"<";
        if (chance(15))
            out += pick({u" ", u"\t", u"  "});
        out += name(true);
        for (int n = between(0, 3); n > 0; --n) {
            out += pick({u" ", u"  ", u"\n", u"\t"});
            // Something that is no attribute: a value or "=" without a name, a lone slash or a
            // control character, each with its own way out of the attribute loop.
            if (chance(12)) {
                out += pick({u"\"x\"", u"=y", u"/", u"\x01", u"'z'"});
                continue;
            }
            out += name(false);
            if (!chance(4)) {
                out += pick({u"=", u" = ", u"="});
                out += value();
            }
        }
        if (chance(10))
            out += u" ";
        // The empty choice leaves the tag open, so the fragments after it are read as its
        // attributes until a ">" comes.
        out += pick({u">", u">", u">", u"/>", u" />", u""});
        return out;
    }

    std::u16string fragment() {
        switch (between(0, 22)) {
        case 21:
        case 22:
            // Tables, lists and empty tags of their classes.
            return pick({u"<table inline>",
                         u"<TABLE INLINE=1 border=1>",
                         u"<table>",
                         u"<tr>",
                         u"<td>",
                         u"<th>",
                         u"<tr/>",
                         u"<td/>",
                         u"<th />",
                         u"<tbody/>",
                         u"<tbody>",
                         u"</table>",
                         u"</tr>",
                         u"</td>",
                         u"<ul><li>",
                         u"<ol/>",
                         u"<li/>",
                         u"<dl><dt>",
                         u"<dd/>",
                         u"<p/>",
                         u"<select><option>",
                         u"<option/>"});
        case 0:
        case 1:
        case 2:
        case 3:
        case 4:
            return tag();
        case 5:
            return reference();
        case 6:
            return pick({u" ", u"\n", u"  \t ", u"\r\n"}) +
                   (chance(6) ? std::u16string(40, u' ') : u"");
        case 7:
            // Up to 75 equal letters, which makes as many as three text tokens of at most 30.
            return std::u16string(static_cast<size_t>(between(25, 75)),
                                  static_cast<char16_t>('a' + between(0, 3)));
        case 8:
            return pick({u"<!-- c -->", u"<!---->", u"<!-- a -- b --->", u"<!-x>", u"<!-", u"<!--",
                         u"<!DOCTYPE html>", u"<?pi x?>", u"<![CDATA[ <i>x</i> ]]>", u"<![CDAT>",
                         u"<![CDATA[ x ]>", u"<>", u"< ", u"</>", u"</ >", u"<", u">", u"\x01",
                         u"\x0B"});
        case 9:
            // Lengths around the budget of 255. With "-->" a comment of up to 252 characters
            // closes; a longer one fails and is skipped to the next ">". With the other ending it
            // fails at every length drawn: from 255 characters on, the skip stops at the first ">"
            // and the rest is text, below that at the second.
            if (chance(4))
                return u"<!--" + std::u16string(static_cast<size_t>(between(250, 270)), u'c') +
                       (chance(2) ? u"-->" : u"> t -->");
            if (chance(3))
                return u"<![CDATA[" + std::u16string(static_cast<size_t>(between(240, 270)), u'd') +
                       u"]]>";
            // Two of the four endings leave the script without a complete end tag, so raw text or
            // a cut end tag runs into the next fragment or the end of the document.
            return u"<script>" + script() + pick({u"</script>", u"</SCRIPT >", u"</script", u""});
        default:
            return word(between(1, 10)) + (chance(3) ? reference() : u"") +
                   (chance(2) ? word(between(0, 4)) : u"") + (chance(2) ? u" " : u"");
        }
    }

    std::u16string script() {
        std::u16string out;
        for (int n = between(0, 6); n > 0; --n) {
            switch (between(0, 5)) {
            case 0:
                // Near misses of the end tag. "</ script>" does end the text, since spaces may
                // precede the name, while "</scriptx>" does not.
                out += pick({u"</b>", u"</", u"<", u"</ script>", u"</scriptx>", u"<</", u"</1"});
                break;
            case 1:
                // Up to 300 characters, so that raw text is also cut at 255 and goes on in a
                // second piece.
                out += std::u16string(static_cast<size_t>(between(200, 300)), u's');
                break;
            default:
                out += word(between(1, 12)) + u" ";
                break;
            }
        }
        return out;
    }

    // One engine serves the document and, through between, the chunk size, so an added or removed
    // draw changes all documents after it.
    std::mt19937 m_random;
};

size_t caseCount() {
    const char* text = std::getenv("PWG_DIFF_CASES");
    // Unset, not a number, zero or negative all lead to the default.
    const long n = text ? std::strtol(text, nullptr, 10) : 0;
    return n > 0 ? static_cast<size_t>(n) : 3000;
}

// The first token where the two differ, with the document.
std::string firstDifference(const std::u16string& text, const std::vector<std::string>& engine,
                            const std::vector<std::string>& model, uint32_t step) {
    size_t i = 0;
    while (i < engine.size() && i < model.size() && engine[i] == model[i])
        ++i;
    std::string out = "document (chunks of " + std::to_string(step) + "): " + printable(text) +
                      "\ntoken " + std::to_string(i) + ":";
    // Shows up to two tokens before the difference and two after it, with "-" where a list has
    // already ended.
    for (size_t k = i >= 2 ? i - 2 : 0; k < i + 3; ++k)
        out += "\n  engine " + (k < engine.size() ? engine[k] : "-") + "   model " +
               (k < model.size() ? model[k] : "-");
    return out;
}

uint32_t chunkStep(Generator& g) {
    static const uint32_t steps[] = {1, 2, 3, 5, 7, 16, 31, 64, 4096};
    // The bound 8 is the last index of the nine sizes and has to change with the list.
    return steps[g.between(0, 8)];
}

TEST(TokenizerModel, HtmlTokensAsTheModelGivesThem) {
    Generator g(20241218);
    const size_t cases = caseCount();
    for (size_t n = 0; n < cases; ++n) {
        const std::u16string text = g.html();
        const uint32_t step = chunkStep(g);
        markuptest::CountingSource source(text, step);
        // A new tokenizer for each document, so a difference cannot come from state an earlier one
        // left behind.
        HtmlTokenizer tokenizer;
        tokenizer.open(&source, 0);
        const std::vector<std::string> engine = engineTokens(tokenizer);
        const std::vector<std::string> model = HtmlModel(text).tokens();
        // Stops at the first differing document, as later ones would only repeat the report. The
        // message with the whole document is built only on failure.
        ASSERT_EQ(engine, model) << firstDifference(text, engine, model, step);
    }
}

TEST(TokenizerModel, PlainTextTokensAsTheModelGivesThem) {
    Generator g(1812);
    const size_t cases = caseCount();
    for (size_t n = 0; n < cases; ++n) {
        const std::u16string text = g.plainText();
        const uint32_t step = chunkStep(g);
        markuptest::CountingSource source(text, step, 1);
        TextTokenizer tokenizer;
        tokenizer.open(&source, 0);
        const std::vector<std::string> engine = engineTokens(tokenizer);
        // The document's size in chunks is unknown to the model, so a fault in reading across
        // chunk ends shows as a difference.
        const std::vector<std::string> model = plainTextModel(text);
        ASSERT_EQ(engine, model) << firstDifference(text, engine, model, step);
    }
}

} // namespace
