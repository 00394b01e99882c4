#include "bookengine/markup/HtmlTokenizer.h"

#include "bookengine/base/ByteStream.h"
#include "bookengine/markup/AttributeValue.h"
#include "bookengine/markup/AutomatonTables.h"
#include "bookengine/markup/HtmlNames.h"
#include "bookengine/markup/TokenText.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

using namespace automaton;

// Raw token codes of the HTML automaton.
enum RawCode : uint16_t {
    kTagEnd = 1,         // ">"
    kPi = 2,             // "<?"
    kDeclaration = 3,    // "<!" and neither "-" nor "["
    kEndTagOpen = 4,     // "</"
    kTagOpen = 5,        // "<"
    kText = 6,           // a text run
    kQuoted = 7,         // a quoted value with its quotes
    kEquals = 8,         // "="
    kEmptyTagEnd = 9,    // "/>"
    kUnquoted = 10,      // an unquoted value
    kName = 11,          // a name
    kRawTextEnd = 12,    // "</" in raw text, the text before it included
    kReference = 16,     // a character reference
    kSpace = 18,         // a whitespace run
    kCdataStart = 83,    // "<![CDATA["
    kCdataEnd = 84,      // CDATA text through "]]>"
    kCommentStart = 100, // skipped: "<!--"
    kCommentEnd = 101,   // skipped: "-->"
    kTagSpace = 102,     // skipped: whitespace inside a tag
    kSkippedValue = 103, // skipped: the value of an unknown attribute
};

// Lexer modes.
enum Mode : uint32_t {
    kModeCdata = 0,
    kModeRaw = 1,
    kModeTagName = 2,
    kModeSkipValue = 3,
    kModeSkipTag = 4,
    kModeComment = 5,
    kModeTag = 6,
    kModeContent = 7,
};

enum Instruction : int {
    iTagEnd,
    iPi,
    iDeclaration,
    iEndTagOpen,
    iTagOpen,
    iText,
    iQuoted,
    iEquals,
    iEmptyTagEnd,
    iUnquoted,
    iName,
    iRawTextEnd,
    iReference,
    iSpace,
    iCdataStart,
    iCdataEnd,
    iCommentStart,
    iCommentEnd,
    iTagSpace,
    iSkippedValue,
    kInstructionCount
};

constexpr uint16_t kIsToken = 1;
constexpr uint16_t kIsSkip = 0;
constexpr uint16_t kSwitch = kLexerSwitchMode;

const LexerInstruction kInstructions[kInstructionCount] = {
    {kIsToken | kSwitch, kTagEnd, 0, kModeContent, {}},
    {kIsToken | kSwitch, kPi, 0, kModeTagName, {}},
    {kIsToken | kSwitch, kDeclaration, 0, kModeTagName, {}},
    {kIsToken | kSwitch, kEndTagOpen, 0, kModeTagName, {}},
    {kIsToken | kSwitch, kTagOpen, 0, kModeTagName, {}},
    {kIsToken, kText, 0, 0, {}},
    {kIsToken, kQuoted, 0, 0, {}},
    {kIsToken, kEquals, 0, 0, {}},
    {kIsToken | kSwitch, kEmptyTagEnd, 0, kModeContent, {}},
    {kIsToken, kUnquoted, 0, 0, {}},
    {kIsToken | kSwitch, kName, 0, kModeTag, {}},
    {kIsToken | kSwitch, kRawTextEnd, 0, kModeTagName, {}},
    {kIsToken, kReference, 0, 0, {}},
    {kIsToken, kSpace, 0, 0, {}},
    {kIsToken | kSwitch, kCdataStart, 0, kModeCdata, {}},
    {kIsToken | kSwitch, kCdataEnd, 0, kModeContent, {}},
    {kIsSkip | kSwitch, kCommentStart, 0, kModeComment, {}},
    {kIsSkip | kSwitch, kCommentEnd, 0, kModeContent, {}},
    {kIsSkip, kTagSpace, 0, 0, {}},
    {kIsSkip | kSwitch, kSkippedValue, 0, kModeTag, {}},
};

// Content (mode 7).
namespace content {
enum Column : uint32_t {
    kWs,
    kAmp,
    kLt,
    kBang,
    kSlash,
    kQuestion,
    kHyphen,
    kBracket,
    kC,
    kD,
    kA,
    kT,
    kHash,
    kLetter,
    kDigit,
    kColon,
    kUnderscore,
    kSemicolon,
    kCjk,
    kOther,
    kCount
};
uint32_t column(unsigned c) {
    if (c == kLexerClassCjk)
        return kCjk;
    if (isMarkupSpace(c))
        return kWs;
    switch (c) {
    case '&':
        return kAmp;
    case '<':
        return kLt;
    case '!':
        return kBang;
    case '/':
        return kSlash;
    case '?':
        return kQuestion;
    case '-':
        return kHyphen;
    case '[':
        return kBracket;
    case 'C':
        return kC;
    case 'D':
        return kD;
    case 'A':
        return kA;
    case 'T':
        return kT;
    case '#':
        return kHash;
    case ':':
        return kColon;
    case '_':
        return kUnderscore;
    case ';':
        return kSemicolon;
    default:
        break;
    }
    if (isAsciiLetter(c))
        return kLetter;
    return isAsciiDigit(c) ? kDigit : kOther;
}
} // namespace content

// Inside a tag (mode 6), and the columns the tag-name and skipping modes share.
namespace tag {
enum Column : uint32_t {
    kWs,
    kDquote,
    kSquote,
    kSlash,
    kEqualsSign,
    kGt,
    kNameStart,
    kNameMore,
    kControl,
    kLt,
    kOther,
    kCount
};
uint32_t column(unsigned c) {
    if (isMarkupSpace(c))
        return kWs;
    switch (c) {
    case '"':
        return kDquote;
    case '\'':
        return kSquote;
    case '/':
        return kSlash;
    case '=':
        return kEqualsSign;
    case '>':
        return kGt;
    case '<':
        return kLt;
    case '_':
        return kNameStart;
    case '-':
    case ':':
        return kNameMore;
    default:
        break;
    }
    if (isAsciiLetter(c))
        return kNameStart;
    if (isAsciiDigit(c))
        return kNameMore;
    return isControl(c) ? kControl : kOther;
}
} // namespace tag

struct HtmlAutomaton {
    Builder b;
    LexerTables tables;

    HtmlAutomaton() {
        buildContent();
        buildCdata();
        buildRaw();
        buildTagName();
        buildTag();
        buildSkipValue();
        buildSkipTag();
        buildComment();
        tables = b.tables(kModeContent, kInstructions, kInstructionCount);
    }

    void buildContent() {
        using namespace content;
        const uint32_t m = kModeContent;
        b.addMode(m, kCount, 14, column);
        // 0: start.
        b.fill(m, 0, 4);
        b.set(m, 0, kWs, 2);
        b.set(m, 0, kAmp, 3);
        b.set(m, 0, kLt, 1);
        b.set(m, 0, kCjk, token(iText));
        // 1: after "<"; another character is not consumed.
        b.set(m, 1, kBang, 5);
        b.set(m, 1, kSlash, token(iEndTagOpen));
        b.set(m, 1, kQuestion, token(iPi));
        b.endAction(m, 1, token(iTagOpen));
        // 2: whitespace.
        b.set(m, 2, kWs, 2);
        b.endAction(m, 2, token(iSpace));
        // 3: after "&"; 6: its name.
        for (uint32_t c : {kHash, kLetter, kC, kD, kA, kT, kDigit, kColon, kUnderscore})
            b.set(m, 3, c, 6);
        b.set(m, 3, kSemicolon, token(iReference));
        b.endAction(m, 3, token(iReference));
        for (uint32_t c : {kLetter, kC, kD, kA, kT, kDigit, kColon, kUnderscore})
            b.set(m, 6, c, 6);
        b.set(m, 6, kSemicolon, token(iReference));
        b.endAction(m, 6, token(iReference));
        // 4: a text run.
        b.fill(m, 4, 4);
        for (uint32_t c : {kWs, kAmp, kLt, kCjk})
            b.set(m, 4, c, kStop);
        b.endAction(m, 4, token(iText));
        // 5: after "<!".
        b.set(m, 5, kHyphen, 8);
        b.set(m, 5, kBracket, 7);
        b.endAction(m, 5, token(iDeclaration));
        // 8: after "<!-".
        b.set(m, 8, kHyphen, token(iCommentStart));
        // 7, 9-13: "CDATA[" after "<![".
        b.set(m, 7, kC, 9);
        b.set(m, 9, kD, 10);
        b.set(m, 10, kA, 11);
        b.set(m, 11, kT, 12);
        b.set(m, 12, kA, 13);
        b.set(m, 13, kBracket, token(iCdataStart));
    }

    void buildCdata() {
        buildSectionEnd(
            kModeCdata, [](unsigned c) { return c == ']'; }, iCdataEnd);
    }

    void buildRaw() {
        enum : uint32_t { kLt, kSlash, kOther, kCount };
        const uint32_t m = kModeRaw;
        b.addMode(m, kCount, 2, [](unsigned c) -> uint32_t {
            return c == '<' ? kLt : c == '/' ? kSlash : kOther;
        });
        b.fill(m, 0, 0);
        b.set(m, 0, kLt, 1);
        b.fill(m, 1, 0);
        b.set(m, 1, kLt, 1);
        b.set(m, 1, kSlash, token(iRawTextEnd));
    }

    void buildTagName() {
        using namespace tag;
        const uint32_t m = kModeTagName;
        b.addMode(m, kCount, 3, column);
        b.set(m, 0, kWs, 1);
        b.set(m, 0, kNameStart, 2);
        b.set(m, 1, kWs, 1);
        b.endAction(m, 1, token(iTagSpace));
        b.set(m, 2, kNameStart, 2);
        b.set(m, 2, kNameMore, 2);
        b.endAction(m, 2, token(iName));
    }

    void buildTag() {
        using namespace tag;
        const uint32_t m = kModeTag;
        b.addMode(m, kCount, 7, column);
        // 0: between attributes.
        b.fill(m, 0, 5);
        b.set(m, 0, kWs, 3);
        b.set(m, 0, kDquote, 1);
        b.set(m, 0, kSquote, 2);
        b.set(m, 0, kSlash, 4);
        b.set(m, 0, kEqualsSign, token(iEquals));
        b.set(m, 0, kGt, token(iTagEnd));
        b.set(m, 0, kNameStart, 6);
        b.set(m, 0, kControl, kStop);
        // 1, 2: quoted values; "<" or ">" inside one is an error.
        b.fill(m, 1, 1);
        b.set(m, 1, kDquote, token(iQuoted));
        b.fill(m, 2, 2);
        b.set(m, 2, kSquote, token(iQuoted));
        for (uint32_t s : {1u, 2u}) {
            b.set(m, s, kLt, kStop);
            b.set(m, s, kGt, kStop);
        }
        // 3: whitespace.
        b.set(m, 3, kWs, 3);
        b.endAction(m, 3, token(iTagSpace));
        // 4: after "/".
        b.fill(m, 4, 5);
        b.set(m, 4, kGt, token(iEmptyTagEnd));
        for (uint32_t c : {kControl, kWs, kEqualsSign})
            b.set(m, 4, c, kStop);
        b.endAction(m, 4, token(iUnquoted));
        // 5: an unquoted value; 6: a name.
        b.fill(m, 5, 5);
        b.fill(m, 6, 5);
        b.set(m, 6, kNameStart, 6);
        b.set(m, 6, kNameMore, 6);
        for (uint32_t s : {5u, 6u})
            for (uint32_t c : {kControl, kWs, kEqualsSign, kGt})
                b.set(m, s, c, kStop);
        b.endAction(m, 5, token(iUnquoted));
        b.endAction(m, 6, token(iName));
    }

    void buildSkipValue() {
        using namespace tag;
        const uint32_t m = kModeSkipValue;
        b.addMode(m, kCount, 6, column);
        b.set(m, 0, kWs, 0);
        b.set(m, 0, kEqualsSign, 1);
        // 1: after "=".
        b.fill(m, 1, 2);
        b.set(m, 1, kWs, 1);
        b.set(m, 1, kDquote, 3);
        b.set(m, 1, kSquote, 4);
        for (uint32_t c : {kEqualsSign, kGt, kControl})
            b.set(m, 1, c, kStop);
        // 2: unquoted.
        b.fill(m, 2, 2);
        b.set(m, 2, kWs, 5);
        for (uint32_t c : {kEqualsSign, kGt, kControl})
            b.set(m, 2, c, kStop);
        b.endAction(m, 2, token(iSkippedValue));
        // 3, 4: quoted.
        b.fill(m, 3, 3);
        b.set(m, 3, kDquote, 5);
        b.fill(m, 4, 4);
        b.set(m, 4, kSquote, 5);
        for (uint32_t s : {3u, 4u}) {
            b.set(m, s, kLt, kStop);
            b.set(m, s, kGt, kStop);
        }
        // 5: whitespace after the value.
        b.set(m, 5, kWs, 5);
        b.endAction(m, 5, token(iSkippedValue));
    }

    void buildSkipTag() {
        enum : uint32_t { kGt, kOther, kCount };
        const uint32_t m = kModeSkipTag;
        b.addMode(m, kCount, 1, [](unsigned c) -> uint32_t { return c == '>' ? kGt : kOther; });
        b.fill(m, 0, 0);
        b.set(m, 0, kGt, token(iTagEnd));
    }

    void buildComment() {
        buildSectionEnd(
            kModeComment, [](unsigned c) { return c == '-'; }, iCommentEnd);
    }

    // A section (CDATA, comment) ends at two closing characters or more and
    // then a ">"; anything else goes back to the section's text.
    void buildSectionEnd(uint32_t m, bool (*closing)(unsigned), uint32_t endToken) {
        enum : uint32_t { kClose, kGt, kOther, kCount };
        b.addMode(m, kCount, 3, [closing](unsigned c) -> uint32_t {
            return closing(c) ? kClose : c == '>' ? kGt : kOther;
        });
        for (uint32_t s = 0; s < 3; ++s)
            b.fill(m, s, 0);
        b.set(m, 0, kClose, 1);
        b.set(m, 1, kClose, 2);
        b.set(m, 2, kClose, 2);
        b.set(m, 2, kGt, token(endToken));
    }
};

const LexerTables& htmlAutomaton() {
    static const HtmlAutomaton automaton;
    return automaton.tables;
}

// What the content mode does with the ASCII characters, for reading its
// raw tokens straight from the chunk.
enum ContentBits : uint8_t {
    kSpaceBit = 1,     // whitespace
    kEndsTextBit = 2,  // ends a text run: whitespace, "&", "<"
    kReferenceBit = 4, // goes on after "&": "#", letters, digits, ":", "_"
    kNameBit = 8,      // goes on in a reference's name: letters, digits, ":", "_"
};

struct ContentClasses {
    uint8_t bits[128] = {};
    ContentClasses() {
        for (unsigned c = 0; c < 128; ++c) {
            uint8_t b = 0;
            if (isMarkupSpace(c))
                b |= kSpaceBit | kEndsTextBit;
            if (c == '&' || c == '<')
                b |= kEndsTextBit;
            if (isAsciiLetter(c) || isAsciiDigit(c) || c == ':' || c == '_')
                b |= kReferenceBit | kNameBit;
            if (c == '#')
                b |= kReferenceBit;
            bits[c] = b;
        }
    }
};
const ContentClasses kContent;

inline bool hasBits(char16_t c, uint8_t bits) {
    return c < 128 && (kContent.bits[c] & bits);
}

inline bool isCombiningMark(int32_t c) {
    return (c >= 0x300 && c <= 0x36F) || (c >= 0x20D0 && c <= 0x20FF) ||
           (c >= 0xFE20 && c <= 0xFE2F);
}

bool classAllows(uint32_t parentId, uint32_t childClass) {
    return (allowedChildMask(elementClass(parentId)) >> childClass) & 1u;
}

} // namespace

// ---------------------------------------------------------------------------
// HtmlTag

HtmlTag::~HtmlTag() = default;

bool HtmlTag::attributeText(uint32_t nameId, WideString& text) {
    const uint32_t n = attributeCount();
    for (uint32_t i = 0; i < n; ++i) {
        const HtmlAttribute* a = attributeAt(i);
        if (a && a->nameId == nameId) {
            text = a->value;
            return true;
        }
    }
    text.setEmpty();
    return false;
}

bool HtmlTag::attributeValue(uint32_t nameId, int32_t* value) {
    WideString text;
    if (!attributeText(nameId, text))
        return false;
    return parseAttributeValue(nameId, text.data(), text.length(), value);
}

// ---------------------------------------------------------------------------
// HtmlTokenizer

HtmlTokenizer::HtmlTokenizer() : m_queue(4), m_stack(4), m_attributes(4) {
    m_lexer.setTables(htmlAutomaton());
}

HtmlTokenizer::~HtmlTokenizer() {
    // What still shares the lexer's chunks goes before the lexer gives them back.
    m_attributes.freeBlocks();
    m_text.clear();
}

void HtmlTokenizer::reset(int32_t position) {
    m_stack.clear();
    m_queue.clear();
    m_queueRead = 0;
    m_queuePosition = 0;
    m_heldId = 0;
    m_heldEnd = m_heldEmpty = false;
    m_heldPosition = 0;
    m_text.clear();
    clearAttributes();
    m_lexer.clearPending();
    m_lexer.setInputPosition(position);
    m_lexer.selectMode(kModeContent);
    m_resume = kResumeContent;
    m_afterRawText = false;
    m_rawEndPosition = 0;
    m_rereadLimit = 0;
    m_kind = kHtmlTokenNone;
    m_tagId = 0;
    m_endTag = m_emptyTag = false;
    m_hideAttributes = false;
    m_readState = kContent;
    m_skipping = false;
    m_readId = 0;
    m_readEnd = m_readEmpty = false;
    m_deferred = false;
    m_append = false;
    m_joins = 0;
}

void HtmlTokenizer::open(BookSource* source, int32_t argument) {
    m_text.clear();
    clearAttributes();
    m_source = source;
    m_argument = argument;
    m_lexer.attach(source, argument);
    reset(0);
}

bool HtmlTokenizer::seek(int32_t position, bool resynchronise) {
    reset(position < 0 ? 0 : position);
    if (!m_source)
        return false;
    if (position <= 0)
        return true;
    if (m_stack.append(kHtmlHtml) < 0 || m_stack.append(kHtmlBody) < 0)
        return false;
    return !resynchronise || m_lexer.resynchronise();
}

void HtmlTokenizer::setInputPosition(int32_t position) {
    m_deferred = false;
    m_lexer.setInputPosition(position);
}

void HtmlTokenizer::seekWithin(int32_t position) {
    m_rereadLimit = m_lexer.currentPosition();
    if (position < m_rereadLimit)
        setInputPosition(position);
}

bool HtmlTokenizer::sourcePosition(int32_t* position) {
    if (!position)
        return false;
    if (m_queueRead < m_queue.count())
        *position = m_queuePosition;
    else if (m_heldId != 0)
        *position = m_heldPosition;
    else if (m_deferred)
        *position = m_deferredPosition;
    else if (m_resume == kResumeEndTagName)
        *position = m_rawEndPosition;
    else
        *position = m_lexer.currentPosition();
    return m_source != nullptr;
}

void HtmlTokenizer::close() {
    if (m_kind != kHtmlTokenTag)
        clearAttributes();
    m_lexer.releaseChunks(m_lexer.currentEntry());
}

uint32_t HtmlTokenizer::tagKind(bool* endTag, bool* emptyTag) {
    const bool isTag = m_kind == kHtmlTokenTag;
    if (endTag)
        *endTag = isTag && m_endTag;
    if (emptyTag)
        *emptyTag = isTag && m_emptyTag;
    return isTag ? m_tagId : 0;
}

uint32_t HtmlTokenizer::attributeCount() {
    return m_kind == kHtmlTokenTag && !m_hideAttributes ? m_attributes.count() : 0;
}

const HtmlAttribute* HtmlTokenizer::attributeAt(uint32_t index) {
    return index < attributeCount() ? &m_attributes.at(index) : nullptr;
}

void HtmlTokenizer::clearAttributes() {
    m_attributes.clear();
}

bool HtmlTokenizer::hasAttribute(uint32_t id) const {
    for (uint32_t i = 0; i < m_attributes.count(); ++i)
        if (m_attributes.at(i).nameId == id)
            return true;
    return false;
}

bool HtmlTokenizer::addAttribute(uint32_t id) {
    if (id == 0)
        return false;
    const int32_t index = m_attributes.appendEmpty();
    if (index < 0)
        return false;
    HtmlAttribute& a = m_attributes.at(static_cast<uint32_t>(index));
    a.nameId = id;
    a.valueRead = false;
    return true;
}

// The value of the last attribute. Values are copied out of the source's
// chunks: they outlive the chunks in element tables and forms.
bool HtmlTokenizer::storeValue(bool decodeAndStrip) {
    if (m_attributes.count() == 0)
        return true;
    const uint32_t last = m_attributes.count() - 1;
    HtmlAttribute& a = m_attributes.at(last);
    if (!readTokenText(m_lexer, a.value, decodeAndStrip, decodeAndStrip, false) ||
        !a.value.detach()) {
        m_attributes.removeRange(last, 1);
        return false;
    }
    a.valueRead = true;
    return true;
}

// The raw text collected so far, cut by the units of the end-tag opening
// that ended it, as a text token; the name that follows is read next.
bool HtmlTokenizer::endRawText(uint32_t cut) {
    releaseText();
    if (!readTokenText(m_lexer, m_text, false, false, false))
        return false;
    if (cut > m_text.length())
        cut = m_text.length();
    WideString text;
    m_text.substring(text, 0, m_text.length() - cut);
    m_text = text;
    // "<" and "/" take one position each in every encoding.
    m_rawEndPosition = m_lexer.currentPosition() - 2;
    m_resume = kResumeEndTagName;
    m_afterRawText = true;
    m_readEnd = true;
    m_readState = kTagName;
    return true;
}

// Token text that is built (references decoded, texts joined) goes into a
// buffer of the tokenizer's own, kept from token to token while nothing else
// shares it; text taken as it stands shares the source's chunk.
namespace {
constexpr uint32_t kOwnTextUnits = 64;

inline bool isOwnBuffer(const WideString& text) {
    const WideStringBuffer* b = text.buffer();
    return b && b->ownsData && b->refCount == 1;
}
} // namespace

bool HtmlTokenizer::ownText(bool keep) {
    if (isOwnBuffer(m_text))
        return true;
    // The spare buffer (or a new one) takes the kept text and becomes the
    // text.
    if (!isOwnBuffer(m_spare))
        m_spare.clear();
    m_spare.setEmpty();
    const uint32_t kept = keep ? m_text.length() : 0;
    if (!m_spare.reserve(kept + kOwnTextUnits) || (kept && !m_spare.append(m_text.data(), kept)))
        return false;
    m_text = std::move(m_spare);
    return true;
}

void HtmlTokenizer::releaseText() {
    if (isOwnBuffer(m_text))
        m_spare = std::move(m_text);
    else
        m_text.clear();
}

__attribute__((always_inline)) inline void HtmlTokenizer::stashOwnText() {
    if (isOwnBuffer(m_text))
        m_spare = std::move(m_text);
}

__attribute__((always_inline)) inline int32_t HtmlTokenizer::joinTest(int32_t kind) {
    const int32_t next = m_lexer.peekChar();
    if ((next == '&' || isCombiningMark(next)) && m_joins < kMaxJoins) {
        m_append = true;
        ++m_joins;
        return kHtmlTokenNone;
    }
    m_append = false;
    m_joins = 0;
    return kind;
}

// One token from the lexer's raw tokens (see the class comment for what is
// repaired afterwards).
int32_t HtmlTokenizer::deferToken(int32_t result, uint16_t code, int32_t start) {
    // The token just read waits for the next call; the text held for the
    // join is the token now.
    m_deferred = true;
    m_deferredResult = result;
    m_deferredCode = code;
    m_deferredPosition = start;
    m_append = false;
    m_joins = 0;
    return firstCharKind(m_text);
}

namespace {
// A whitespace or text run of the content mode at p[0] (neither "<" nor
// "&"), at most limit characters, as the automaton ends it: its length, its
// code and instruction, and whether a character of its own ended it (a
// break-anywhere character is a token by itself).
struct ContentRun {
    uint32_t length = 1;
    uint16_t code = kText;
    int32_t instruction = iText;
    bool ended = false;
};

// The first unit from p[n] on, at most limit, that may end a text run; the
// count units from p on may be read. Units U+0021 to U+10FF other than "&"
// and "<" never end one (no break-anywhere character lies below U+1100).
__attribute__((always_inline)) inline uint32_t skipTextUnits(const char16_t* p, uint32_t n,
                                                             uint32_t count, uint32_t limit) {
#if defined(__SSE2__)
    const __m128i space = _mm_set1_epi16(' ');
    const __m128i belowBreaks = _mm_set1_epi16(0x10FF);
    const __m128i amp = _mm_set1_epi16('&');
    const __m128i lt = _mm_set1_epi16('<');
    const __m128i zero = _mm_setzero_si128();
    while (n < limit && n + 8 <= count) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n));
        const __m128i low =
            _mm_or_si128(_mm_cmpeq_epi16(_mm_subs_epu16(units, space), zero),
                         _mm_or_si128(_mm_cmpeq_epi16(units, amp), _mm_cmpeq_epi16(units, lt)));
        const __m128i notHigh = _mm_cmpeq_epi16(_mm_subs_epu16(units, belowBreaks), zero);
        const unsigned stops = static_cast<unsigned>(_mm_movemask_epi8(low)) |
                               (~static_cast<unsigned>(_mm_movemask_epi8(notHigh)) & 0xFFFFu);
        if (stops) {
            n += static_cast<uint32_t>(__builtin_ctz(stops)) / 2;
            return n < limit ? n : limit;
        }
        n += 8;
    }
    if (n > limit)
        return limit;
#else
    (void)p;
    (void)count;
    (void)limit;
#endif
    return n;
}

__attribute__((always_inline)) inline ContentRun scanRun(const char16_t* p, uint32_t count,
                                                         uint32_t limit) {
    ContentRun run;
    uint32_t n = 1;
    if (hasBits(p[0], kSpaceBit)) {
        while (n < limit && hasBits(p[n], kSpaceBit))
            ++n;
        run.code = kSpace;
        run.instruction = iSpace;
    } else if (isBreakAnywhere(p[0])) {
        run.ended = true;
    } else {
        n = skipTextUnits(p, n, count, limit);
        while (n < limit && !hasBits(p[n], kEndsTextBit) && !isBreakAnywhere(p[n]))
            ++n;
    }
    run.length = n;
    return run;
}
} // namespace

// A raw token of the content mode (in its start state, with the text
// budget) read straight from the current chunk: whitespace, a text run, a
// break-anywhere character or a reference, as the automaton ends them.
// False when the chunk ends before the token does, and for markup, which
// the lexer reads.
bool HtmlTokenizer::scanContent(uint16_t* code) {
    uint32_t count = 0;
    const char16_t* p = m_lexer.scannable(&count);
    if (!p || p[0] == '<')
        return false;
    const uint32_t limit = count < kTextBudget ? count : kTextBudget;
    ContentRun run;
    if (p[0] == '&') {
        uint32_t n = 1;
        if (n < limit && hasBits(p[n], kReferenceBit)) {
            ++n;
            while (n < limit && hasBits(p[n], kNameBit))
                ++n;
        }
        if (n < limit && p[n] == ';') {
            ++n;
            run.ended = true;
        }
        run.length = n;
        run.code = kReference;
        run.instruction = iReference;
    } else {
        run = scanRun(p, count, limit);
    }
    if (!run.ended && run.length == count && run.length < kTextBudget)
        return false; // the token may go on in the next chunk
    m_lexer.endScannedToken(run.length, run.instruction);
    *code = run.code;
    return true;
}

// The commonest tokens, whitespace and text runs that start no join, read
// without readToken's general path: false, with nothing read, for anything
// else.
bool HtmlTokenizer::readRun(int32_t* kind) {
    uint32_t count = 0;
    const char16_t* p = m_lexer.scannable(&count);
    if (!p || p[0] == '<' || p[0] == '&')
        return false;
    const uint32_t limit = count < kTextBudget ? count : kTextBudget;
    const ContentRun run = scanRun(p, count, limit);
    if (!run.ended && run.length == count && run.length < kTextBudget)
        return false;
    m_lexer.endScannedToken(run.length, run.instruction);
    stashOwnText();
    m_lexer.scannedText(m_text);
    if (run.code == kSpace)
        *kind = kHtmlTokenSpace;
    else if (run.ended)
        *kind = kHtmlTokenBreakText;
    else
        *kind = joinTest(kHtmlTokenText);
    return true;
}

int32_t HtmlTokenizer::readToken() {
    if (!m_deferred) {
        if (m_resume == kResumeRawText) {
            m_lexer.selectMode(kModeRaw);
            m_readState = kContent;
        } else if (m_resume == kResumeEndTagName) {
            m_lexer.selectMode(kModeTagName);
            m_readState = kTagName;
            m_readEnd = true;
        } else {
            m_lexer.selectMode(kModeContent);
            m_readState = kContent;
        }
        m_skipping = false;
    }
    for (;;) {
        int32_t result = Lexer::kToken;
        uint16_t code = 0;
        int32_t start = 0;
        if (m_deferred) {
            m_deferred = false;
            result = m_deferredResult;
            code = m_deferredCode;
        } else {
            const int32_t budget = m_lexer.mode() == kModeContent && m_readState == kContent
                                       ? kTextBudget
                                       : kMarkupBudget;
            start = m_append ? m_lexer.currentPosition() : 0;
            if (budget != kTextBudget || !scanContent(&code))
                result = m_lexer.nextToken(&code, budget);
            const bool joins = result == Lexer::kToken &&
                               (code == kText || code == kReference || !m_lexer.lastTokenFinal());
            if (m_append && !joins) {
                // The text held for a join comes first; the token is read next.
                return deferToken(result, code, start);
            }
        }
        if (result == Lexer::kEndOfInput || result == Lexer::kOutOfMemory)
            return kHtmlTokenEnd;
        if (result == Lexer::kNoToken) {
            if (m_lexer.mode() == kModeRaw && m_lexer.pendingTextLength() > 0) {
                // Script text beyond the budget goes on in pieces; a "<" that
                // ends a piece and a "/" after it end the raw text.
                const TypedSegmentedArray<WideString>& pieces = m_lexer.pending();
                const bool lt = pieces.at(pieces.count() - 1).lastChar() == '<';
                if (lt && m_lexer.peekChar() == '/') {
                    m_lexer.skipChar();
                    m_lexer.selectMode(kModeTagName);
                    if (!endRawText(1))
                        return kHtmlTokenEnd;
                    return kHtmlTokenText;
                }
                releaseText();
                if (!readTokenText(m_lexer, m_text, false, false, false))
                    return kHtmlTokenEnd;
                return kHtmlTokenText;
            }
            // A lexical error drops the construct up to the next ">".
            m_lexer.selectMode(kModeSkipTag);
            m_resume = kResumeContent;
            m_afterRawText = false;
            m_skipping = true;
            continue;
        }
        if (!m_lexer.lastTokenFinal())
            continue;
        if (code != kText && code != kReference) {
            m_append = false;
            m_joins = 0;
        }
        switch (code) {
        case kTagEnd:
        case kEmptyTagEnd:
            m_readEmpty = code == kEmptyTagEnd;
            if (m_skipping) {
                m_readId = 0;
                m_readState = kContent;
                m_skipping = false;
                continue;
            }
            if (m_readState == kAfterAttributeName && m_attributes.count() > 0)
                m_attributes.at(m_attributes.count() - 1).valueRead = true;
            if (m_readId == kHtmlScript) {
                if (m_readEnd)
                    m_resume = kResumeContent;
                else if (!m_readEmpty)
                    m_resume = kResumeRawText;
            }
            m_readState = kContent;
            return kHtmlTokenTag;
        case kTagOpen:
        case kEndTagOpen:
            m_readEnd = code == kEndTagOpen;
            m_readState = kTagName;
            m_readId = 0;
            m_skipping = false;
            continue;
        case kPi:
        case kDeclaration:
            m_readState = kTagName;
            m_lexer.selectMode(kModeSkipTag);
            m_skipping = true;
            continue;
        case kName: {
            const uint32_t id = lookupCollected(m_lexer, htmlNameTree());
            if (m_readState == kTagName) {
                if (m_afterRawText) {
                    m_afterRawText = false;
                    if (id != kHtmlScript) {
                        // Not the script's end: the raw text goes on.
                        m_resume = kResumeRawText;
                        m_lexer.selectMode(kModeRaw);
                        m_readState = kContent;
                        continue;
                    }
                }
                m_readId = isTagName(id) ? id : 0;
                m_readEmpty = false;
                if (m_readEnd || m_readId == 0) {
                    m_lexer.selectMode(kModeSkipTag);
                    m_skipping = m_skipping || m_readId == 0;
                    if (!m_skipping)
                        clearAttributes();
                } else {
                    m_readState = kAttribute;
                    if (!m_skipping)
                        clearAttributes();
                }
            } else if (m_readState == kAttribute || m_readState == kAfterAttributeName) {
                if (m_readState == kAfterAttributeName && m_attributes.count() > 0)
                    m_attributes.at(m_attributes.count() - 1).valueRead = true;
                if (addAttribute(id))
                    m_readState = kAfterAttributeName;
                else
                    m_lexer.selectMode(kModeSkipValue);
            } else if (m_readState == kValue) {
                storeValue(false);
                m_readState = kAttribute;
            }
            continue;
        }
        case kEquals:
            if (m_readState == kAfterAttributeName) {
                m_readState = kValue;
            } else {
                m_lexer.selectMode(kModeSkipTag);
                m_skipping = true;
            }
            continue;
        case kQuoted:
        case kUnquoted:
            if (m_readState == kValue) {
                storeValue(true);
                m_readState = kAttribute;
            } else {
                m_lexer.selectMode(kModeSkipTag);
                m_skipping = m_skipping || m_readState == kTagName;
            }
            continue;
        case kText: {
            uint32_t units = 0;
            if (!m_append && m_lexer.singlePiece(&units) && units > 0) {
                // The run as it stands, sharing the chunk.
                stashOwnText();
                m_lexer.singlePieceSubstring(m_text, 0, units);
                if (isBreakAnywhere(m_text.data()[0]))
                    return kHtmlTokenBreakText;
                return joinTest(kHtmlTokenText);
            }
            if (m_append) {
                if (!ownText(true))
                    return kHtmlTokenEnd;
            } else {
                releaseText();
            }
            const int32_t kind = readTextToken(m_append, m_lexer, m_text);
            return kind == kHtmlTokenBreakText || kind == kHtmlTokenEnd ? kind : joinTest(kind);
        }
        case kReference: {
            CollectedReference reference;
            decodeCollectedReference(m_lexer, &reference);
            if (m_append && !m_text.isEmpty() && reference.breaksText()) {
                // A break-anywhere character is a token of its own: the text
                // held for the join comes first.
                return deferToken(result, code, start);
            }
            if (!m_append)
                m_text.setEmpty();
            if (reference.id != kReferenceShy && !ownText(m_append))
                return kHtmlTokenEnd;
            const int32_t kind = appendCollectedReference(m_lexer, reference, m_text);
            if (kind == kHtmlTokenNone || kind == kHtmlTokenBreakText || kind == kHtmlTokenEnd)
                return kind;
            return joinTest(kind);
        }
        case kSpace:
            stashOwnText();
            if (uint32_t units = 0; m_lexer.singlePiece(&units) && units > 0) {
                m_lexer.singlePieceSubstring(m_text, 0, units);
                return kHtmlTokenSpace;
            }
            if (!readTokenText(m_lexer, m_text, false, false, false))
                return kHtmlTokenEnd;
            return kHtmlTokenSpace;
        case kRawTextEnd:
            // Empty raw text is a text token too.
            if (!endRawText(2))
                return kHtmlTokenEnd;
            return kHtmlTokenText;
        case kCdataStart:
            m_readEnd = false;
            m_readState = kCdata;
            continue;
        case kCdataEnd:
            m_readState = kContent;
            releaseText();
            return kCdataText;
        default:
            continue;
        }
    }
}

void HtmlTokenizer::dropTag() {
    m_heldId = 0;
    clearAttributes();
}

// Whether the tag just read may be reported now (see the class comment):
// false when it was dropped, or when end tags it implies were queued and
// the tag is held behind them.
bool HtmlTokenizer::nestingCheck(int32_t position) {
    const uint32_t t = m_readId;
    const bool end = m_readEnd;
    const uint16_t flags = htmlNameFlags(t);
    const uint32_t c = flags & kHtmlClassMask;
    if ((end && (flags & kHtmlEmptyElement)) || hasAttribute(kHtmlPwsIgnore)) {
        dropTag();
        return false;
    }
    const uint32_t depth = m_stack.count();
    if (!end && (flags & kHtmlEmptyElement)) {
        m_readEmpty = true;
        const bool allowed = depth > 0 ? classAllows(m_stack.at(depth - 1), c) : c == 2;
        if (!allowed)
            dropTag();
        return allowed;
    }
    if (depth == 0) {
        if (end || (c != 8 && c != 3)) {
            dropTag();
            return false;
        }
        return true;
    }
    const bool second = end || (flags & kHtmlClosesMatching);
    const uint32_t mask = impliedEndMask(c, second);
    const bool byClass = !end && ((kMatchByClassMask >> c) & 1u);
    int64_t match = -1;
    for (int64_t i = static_cast<int64_t>(depth) - 1; i >= 0; --i) {
        const uint32_t open = m_stack.at(static_cast<uint32_t>(i));
        if (byClass ? elementClass(open) == c : open == t) {
            match = i;
            break;
        }
        if (!((mask >> elementClass(open)) & 1u))
            break;
    }
    if (match >= 0 && second) {
        const uint32_t above = depth - 1 - static_cast<uint32_t>(match);
        const uint32_t queued = above + (end ? 0 : 1);
        if (queued == 0)
            return true; // the end of the innermost element
        if (!m_queue.reserve(queued)) {
            dropTag();
            return false;
        }
        for (uint32_t k = 0; k < queued; ++k)
            m_queue.append(m_stack.at(depth - 1 - k));
        m_queueRead = 0;
        m_queuePosition = position;
        m_heldId = t;
        m_heldEnd = end;
        m_heldEmpty = m_readEmpty;
        m_heldPosition = position;
        return false;
    }
    if (end || !classAllows(m_stack.at(depth - 1), c)) {
        dropTag();
        return false;
    }
    if (t == kHtmlTable) {
        bool nested = false;
        for (uint32_t i = 0; m_noNestedTables && i < depth && !nested; ++i)
            nested = m_stack.at(i) == kHtmlTable;
        if (nested || (m_tablesNeedInline && !hasAttribute(kHtmlInline))) {
            dropTag();
            return false;
        }
    }
    if (isTableClass(c))
        m_readEmpty = false;
    // Deeper start tags are dropped as misplaced ones are.
    if (!m_readEmpty && depth >= kMaxDepth) {
        dropTag();
        return false;
    }
    return true;
}

int32_t HtmlTokenizer::reportTag(uint32_t id, bool endTag, bool emptyTag, bool touchStack) {
    if (touchStack) {
        if (endTag) {
            if (m_stack.count() > 0)
                m_stack.removeRange(m_stack.count() - 1, 1);
        } else if (!emptyTag && m_stack.append(static_cast<uint8_t>(id)) < 0) {
            dropTag();
            m_kind = kHtmlTokenNone;
            return m_kind;
        }
    }
    m_kind = kHtmlTokenTag;
    m_tagId = id;
    m_endTag = endTag;
    m_emptyTag = emptyTag;
    m_heldId = 0;
    releaseText();
    return m_kind;
}

int32_t HtmlTokenizer::nextToken() {
    m_hideAttributes = false;
    if (m_queueRead < m_queue.count()) {
        const uint32_t id = m_queue.at(m_queueRead++);
        if (m_queueRead >= m_queue.count()) {
            m_queue.clear();
            m_queueRead = 0;
        }
        if (m_stack.count() > 0)
            m_stack.removeRange(m_stack.count() - 1, 1);
        m_kind = kHtmlTokenTag;
        m_tagId = id;
        m_endTag = true;
        m_emptyTag = false;
        m_hideAttributes = true;
        releaseText();
        return m_kind;
    }
    if (m_heldId != 0) {
        const uint32_t id = m_heldId;
        const bool empty = m_heldEmpty && !isTableClass(elementClass(id));
        return reportTag(id, m_heldEnd, empty, true);
    }
    if (!m_deferred && !m_append && m_resume == kResumeContent) {
        m_lexer.selectMode(kModeContent);
        m_readState = kContent;
        m_skipping = false;
        if (readRun(&m_kind))
            return m_kind;
    }
    for (;;) {
        // Where the token starts (sourcePosition), made a text position only
        // for a tag.
        const bool atInput = !m_deferred && m_resume != kResumeEndTagName;
        const int32_t early = m_deferred ? m_deferredPosition : m_rawEndPosition;
        const Lexer::InputMark mark = m_lexer.inputMark();
        const int32_t kind = readToken();
        if (kind == kCdataText)
            continue;
        if (kind != kHtmlTokenTag) {
            m_kind = kind;
            return m_kind;
        }
        const int32_t position = atInput ? m_lexer.positionOf(mark) : early;
        if (m_rereadLimit != 0) {
            if (position >= m_rereadLimit) {
                m_rereadLimit = 0;
            } else if (!isEmptyElement(m_readId)) {
                // Read again: reported as it stands, the open elements kept,
                // and marked empty, start and end tags alike. The reader's
                // element table already holds what these tags did the first
                // time; an end tag read again must not close an element
                // twice. Media keep their flag: their start builds the item.
                const bool media = m_readId == kHtmlVideo || m_readId == kHtmlAudio;
                return reportTag(m_readId, m_readEnd, !media, false);
            }
        }
        if (!nestingCheck(position)) {
            m_kind = kHtmlTokenNone;
            return m_kind;
        }
        return reportTag(m_readId, m_readEnd, m_readEmpty, true);
    }
}

uint32_t HtmlTokenizer::skipElement() {
    if (m_kind != kHtmlTokenTag)
        return 0;
    if (m_endTag || m_emptyTag)
        return m_tagId;
    const uint32_t id = m_tagId;
    uint32_t depth = 0;
    for (;;) {
        const int32_t kind = nextToken();
        if (kind == kHtmlTokenEnd)
            return 0;
        if (kind != kHtmlTokenTag || m_tagId != id)
            continue;
        if (m_endTag) {
            if (depth == 0)
                return id;
            --depth;
        } else if (!m_emptyTag) {
            ++depth;
        }
    }
}

// Position, depth n, queued count m, n and m id bytes, padding to 4, and
// the queue's position when m > 0. The position is where the next token
// starts: a tag held behind queued end tags, a token put back behind joined
// text and the end tag after raw text are read again from their start.
bool HtmlTokenizer::saveState(ByteStream& stream) {
    int32_t position = m_heldPosition;
    if (m_heldId == 0)
        sourcePosition(&position);
    const uint32_t n = m_stack.count();
    const uint32_t m = m_queue.count() - m_queueRead;
    stream.writeUInt32(static_cast<uint32_t>(position));
    stream.writeUInt32(n);
    stream.writeUInt32(m);
    for (uint32_t i = 0; i < n; ++i)
        stream.writeByte(m_stack.at(i));
    for (uint32_t i = 0; i < m; ++i)
        stream.writeByte(m_queue.at(m_queueRead + i));
    for (uint32_t k = (12 + n + m) % 4; k != 0 && k < 4; ++k)
        stream.writeByte(0);
    if (m > 0)
        stream.writeUInt32(static_cast<uint32_t>(m_queuePosition));
    return stream.ok();
}

void HtmlTokenizer::failRestore() {
    reset(0);
}

bool HtmlTokenizer::restoreState(ByteStream& stream) {
    uint32_t position = 0;
    uint32_t n = 0;
    uint32_t m = 0;
    if (stream.remaining() < 12 || !stream.readUInt32(&position) || !stream.readUInt32(&n) ||
        !stream.readUInt32(&m)) {
        failRestore();
        return false;
    }
    // Every count is checked against what the stream holds before anything
    // is kept.
    const uint64_t lists = static_cast<uint64_t>(n) + m;
    const uint64_t padding = (4 - (12 + lists) % 4) % 4;
    const int32_t end = m_source ? m_source->textLength() : -1;
    if (position > INT32_MAX || (end >= 0 && position > static_cast<uint32_t>(end)) ||
        n > kMaxDepth || m > n || lists + padding > stream.remaining()) {
        failRestore();
        return false;
    }
    uint8_t ids[2 * kMaxDepth];
    if (lists > 0 && !stream.read(ids, static_cast<uint32_t>(lists))) {
        failRestore();
        return false;
    }
    for (uint32_t i = 0; i < lists; ++i) {
        if (ids[i] > kHtmlNameCount || !isTagName(ids[i])) {
            failRestore();
            return false;
        }
    }
    stream.skip(static_cast<uint32_t>(padding));
    if (!seek(static_cast<int32_t>(position), false) || !m_stack.reserve(n) ||
        !m_queue.reserve(m)) {
        failRestore();
        return false;
    }
    m_stack.clear();
    for (uint32_t i = 0; i < n; ++i)
        m_stack.append(ids[i]);
    for (uint32_t i = 0; i < m; ++i)
        m_queue.append(ids[n + i]);
    m_queueRead = 0;
    m_queuePosition = static_cast<int32_t>(position);
    uint32_t queuePosition = 0;
    if (m > 0 && stream.remaining() >= 4 && stream.readUInt32(&queuePosition) &&
        queuePosition <= INT32_MAX)
        m_queuePosition = static_cast<int32_t>(queuePosition);
    m_rereadLimit = 0;
    return true;
}
