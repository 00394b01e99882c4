/*
 * Parses UTF-8 XML that arrives in chunks cut at any byte and reports elements and text to an
 * XmlWriter. begin resets the parse, write takes the chunks, and end or abort closes it; the first
 * error sticks until the next begin. write tries the bulk path first (takeRun, with takeName,
 * takeTag and takeReference) and gives whatever stopped it to feedChar, a state machine over
 * m_step. Both paths fill the same text, name and attribute members, so either can go on where the
 * other stopped. Apart from the parser, a few methods keep a list of text pieces whose front part
 * is committed.
 */
#include "bookengine/script/Utf8TextSink.h"

#include "bookengine/base/CharProperties.h"
#include "bookengine/script/XmlMatcher.h"

#include <algorithm>
#include <new>

namespace {
constexpr uint32_t kContentMode = 7;
constexpr uint32_t kSkipMode = 4;
// Content text is handed on in pieces of at most this many units.
constexpr size_t kTextFlush = 1u << 16;
// Units allowed between "&" and ";", the "#" included. Leading zeros count too: "#x0000000041" has
// twelve units and still gives "A", while one more zero makes it an error.
constexpr size_t kMaxReference = 12;

bool isSpace(uint32_t c) {
    return c == 0x20 || c == 0x9 || c == 0xA || c == 0xD;
}

bool isXmlChar(uint32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// Above ASCII this takes each code point from U+00C0 up except the multiplication sign U+00D7 and
// the division sign U+00F7. It does not test for XML characters, which feedChar does before it
// asks.
bool isNameStart(uint32_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' ||
           (c >= 0xC0 && c != 0xD7 && c != 0xF7);
}

bool isNameChar(uint32_t c) {
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == 0xB7;
}

// A code point above U+FFFF becomes a surrogate pair. U+1F600 leaves 0xF600 after the subtraction;
// its upper bits 0x3D give 0xD83D and its lower ten bits 0x200 give 0xDE00.
void appendCode(std::u16string& into, uint32_t c) {
    if (c < 0x10000) {
        into.push_back(static_cast<char16_t>(c));
    } else {
        c -= 0x10000;
        into.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        into.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
}

bool sameText(const WideString& a, const std::u16string& b) {
    if (a.length() != b.size())
        return false;
    for (uint32_t i = 0; i < a.length(); ++i)
        if (a.data()[i] != b[i])
            return false;
    return true;
}

// Length of a UTF-8 sequence from its lead byte; 0 for a byte that cannot lead.
uint32_t sequenceLength(uint8_t lead) {
    if (lead < 0x80)
        return 1;
    // 0xC0 and 0xC1 are left out because they could only lead overlong forms of ASCII, and 0xF5
    // and above because they would pass U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

// Whether b may follow the first n bytes of seq (no overlong forms, no
// surrogates, nothing above U+10FFFF).
bool validContinuation(const uint8_t* seq, uint32_t n, uint8_t b) {
    if ((b & 0xC0) != 0x80)
        return false;
    if (n == 1) {
        // Only the second byte has limits that depend on the lead. Below 0xA0 after 0xE0, or below
        // 0x90 after 0xF0, the form would be overlong; above 0x9F after 0xED it would be a
        // surrogate; above 0x8F after 0xF4 it would pass U+10FFFF.
        switch (seq[0]) {
        case 0xE0:
            return b >= 0xA0;
        case 0xED:
            return b <= 0x9F;
        case 0xF0:
            return b >= 0x90;
        case 0xF4:
            return b <= 0x8F;
        default:
            break;
        }
    }
    return true;
}

// The sequence must have been validated before. The mask keeps the payload bits of the lead, and
// each further byte adds six: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
uint32_t decodeSequence(const uint8_t* seq, uint32_t n) {
    if (n == 1)
        return seq[0];
    uint32_t c = seq[0] & (0x7F >> n);
    for (uint32_t i = 1; i < n; ++i)
        c = (c << 6) | (seq[i] & 0x3F);
    return c;
}

// Classes of bytes for the runs the parser takes whole; a byte of 0x80 or
// above is in none (its sequence is decoded apart).
constexpr uint8_t kRunText = 1;         // content: characters but "<" and "&"
constexpr uint8_t kRunCdata = 2;        // CDATA: characters but "]"
constexpr uint8_t kRunDoubleQuoted = 4; // a value: printable but "<", "&" and its quote
constexpr uint8_t kRunName = 8;         // name characters
constexpr uint8_t kRunComment = 16;     // comment: characters but "-"
constexpr uint8_t kRunPi = 32;          // processing instruction: characters but "?"
constexpr uint8_t kRunSkipped = 64;     // declaration: characters but ">"
// This is the last free bit of a uint8_t, so one more class would need a wider table and a wider
// cls parameter in runEnd.
constexpr uint8_t kRunSingleQuoted = 128;

// Table from byte to class bits, built at compile time, so that runEnd needs one lookup and one
// test per byte.
struct ByteClasses {
    uint8_t of[256] = {};
    constexpr ByteClasses() {
        for (uint32_t b = 0; b < 128; ++b) {
            const bool character = b >= 0x20 || b == 0x9 || b == 0xA || b == 0xD;
            // A control character that XML does not allow stays in no class. It therefore ends any
            // run and reaches feedChar, which refuses it.
            if (!character)
                continue;
            uint32_t c = 0;
            if (b != '<' && b != '&')
                c |= kRunText;
            if (b != ']')
                c |= kRunCdata;
            if (b != '-')
                c |= kRunComment;
            if (b != '?')
                c |= kRunPi;
            if (b != '>')
                c |= kRunSkipped;
            // White space in a value becomes a blank, one by one.
            if (b >= 0x20 && b != '<' && b != '&')
                c |= (b != '"' ? kRunDoubleQuoted : 0) | (b != '\'' ? kRunSingleQuoted : 0);
            // Digits, "-" and "." are in the class although they cannot begin a name, so whoever
            // uses it must check the first byte apart.
            if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
                b == '_' || b == ':' || b == '-' || b == '.')
                c |= kRunName;
            of[b] = static_cast<uint8_t>(c);
        }
    }
};
constexpr ByteClasses kClasses;

// The end of the run of ASCII bytes of the class from at, at most limit.
uint32_t runEnd(const uint8_t* bytes, uint32_t at, uint32_t limit, uint8_t cls) {
    while (at < limit && (kClasses.of[bytes[at]] & cls))
        ++at;
    return at;
}

// The length of the complete, well-formed UTF-8 sequence of an XML character
// at p (lead byte 0x80 or above), which goes to *c; 0 when the sequence is
// cut, malformed or no character, for the byte-at-a-time path to report.
uint32_t decodeWhole(const uint8_t* p, uint32_t left, uint32_t* c) {
    const uint32_t n = sequenceLength(p[0]);
    // The order matters: p[1] is read only once the whole sequence is known to lie in the bytes.
    // The later bytes have no limits of their own, so the loop below checks just their top bits.
    if (n < 2 || n > left || !validContinuation(p, 1, p[1]))
        return 0;
    for (uint32_t k = 2; k < n; ++k)
        if ((p[k] & 0xC0) != 0x80)
            return 0;
    *c = decodeSequence(p, n);
    return isXmlChar(*c) ? n : 0;
}

// Room for n more units (n > 0: a string gives no pointer for none) at the
// end of text, which counts them in its length from now on; the buffer
// grows by half again at least, so that appending piece by piece stays
// linear. Null when memory runs out.
char16_t* grow(WideString& text, uint32_t n) {
    const uint32_t length = text.length();
    // Computed in 64 bits so that the sum cannot wrap before it is compared with UINT32_MAX. With
    // 100 units and 10 more, wanted is 110 and room is 100 + 50 + 32 = 182; the length becomes 110
    // and the rest is spare.
    const uint64_t wanted = static_cast<uint64_t>(length) + n;
    const uint64_t room = std::max<uint64_t>(wanted, length + length / 2 + 32);
    char16_t* units = nullptr;
    if (room > UINT32_MAX || !text.reserve(static_cast<uint32_t>(room)) ||
        !text.writablePointer(static_cast<uint32_t>(wanted), &units))
        return nullptr;
    return units + length;
}

// Gives a pointer to n new units at the end of text, without a call to reserve when the buffer
// belongs to this string alone and has space. The text may start some way into its buffer, so that
// offset is taken off the capacity. The units already count in the length on return, so the caller
// must fill all n of them.
inline char16_t* extend(WideString& text, uint32_t n) {
    const WideStringBuffer* buffer = text.buffer();
    const uint32_t length = text.length();
    if (!buffer || !buffer->ownsData || buffer->refCount != 1 ||
        buffer->capacity - static_cast<uint64_t>(text.data() - buffer->data) <
            static_cast<uint64_t>(length) + n)
        return grow(text, n);
    // The buffer is the string's own and has the room.
    char16_t* units = nullptr;
    text.writablePointer(length + n, &units);
    return units + length;
}

// Turns each byte into one unit, which is right for ASCII only: the bytes of a longer sequence
// would each become a character of their own. Callers pass runs found through kClasses, where a
// byte of 0x80 or above has no class.
bool appendWidened(WideString& into, const uint8_t* from, uint32_t n) {
    if (n == 0)
        return true;
    char16_t* out = extend(into, n);
    if (!out)
        return false;
    for (uint32_t k = 0; k < n; ++k)
        out[k] = from[k];
    return true;
}

bool appendUnits(WideString& into, char16_t unit, uint32_t n) {
    if (n == 0)
        return true;
    char16_t* out = extend(into, n);
    if (!out)
        return false;
    for (uint32_t k = 0; k < n; ++k)
        out[k] = unit;
    return true;
}

bool appendCode(WideString& into, uint32_t c) {
    if (c < 0x10000)
        return appendUnits(into, static_cast<char16_t>(c), 1);
    char16_t* out = extend(into, 2);
    if (!out)
        return false;
    c -= 0x10000;
    out[0] = static_cast<char16_t>(0xD800 + (c >> 10));
    out[1] = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    return true;
}

void appendWidened(std::u16string& into, const uint8_t* from, uint32_t n) {
    const size_t at = into.size();
    into.resize(at + n);
    char16_t* out = &into[at];
    for (uint32_t k = 0; k < n; ++k)
        out[k] = from[k];
}

// Whether the reference's name is the entity name, in any case.
bool namedAs(const std::u16string& reference, const char* name) {
    // Only the reference is folded, so name has to be in lower case. "am" fails against "amp"
    // inside the loop, and "ampx" fails at the final size test.
    size_t k = 0;
    for (; name[k]; ++k) {
        if (k >= reference.size())
            return false;
        char16_t u = reference[k];
        if (u >= u'A' && u <= u'Z')
            u = static_cast<char16_t>(u - u'A' + u'a');
        if (u != static_cast<unsigned char>(name[k]))
            return false;
    }
    return k == reference.size();
}
} // namespace

// The place in the grammar between two characters. It is kept in m_step from one write to the
// next, so a chunk may end in the middle of any construct.
enum class Utf8TextSink::Step : uint8_t {
    Content,
    TagOpen,
    StartName,
    InTag,
    AttrName,
    AfterAttrName,
    BeforeValue,
    Value,
    AfterValue,
    EmptyClose,
    EndName,
    AfterEndName,
    Bang,
    CommentOpen,
    Comment,
    CommentDash1,
    CommentDash2,
    CdataOpen,
    Cdata,
    // One or two "]" are held back here, counted in m_matched, until the next character shows
    // whether they belong to the end of the section.
    CdataEnd,
    Declaration,
    Pi,
    PiQuestion,
    // Entered from Content or Value; m_referenceReturn holds which of them to resume.
    Reference,
};

Utf8TextSink::Utf8TextSink(XmlWriter* handler)
    : m_handler(handler), m_pieces(4), m_step(Step::Content), m_referenceReturn(Step::Content) {
    m_inputPage.setCodePage(kCodePageUtf8);
    m_textPage.setCodePage(kCodePageUtf16);
}

Utf8TextSink::~Utf8TextSink() {
    clear();
}

// Sets m_step and the coarser m_state together; changing m_step alone would let the two drift
// apart. Comments, declarations and processing instructions share the skipping state through the
// default case.
void Utf8TextSink::go(Step step) {
    m_step = step;
    switch (step) {
    case Step::Content:
        m_state = kXmlStateContent;
        break;
    case Step::TagOpen:
    case Step::StartName:
    case Step::EndName:
    case Step::AfterEndName:
        m_state = kXmlStateTagOpen;
        break;
    case Step::InTag:
    case Step::AfterValue:
    case Step::EmptyClose:
        m_state = kXmlStateElementName;
        break;
    case Step::AttrName:
    case Step::AfterAttrName:
        m_state = kXmlStateAttributeName;
        break;
    case Step::BeforeValue:
    case Step::Value:
        m_state = kXmlStateEquals;
        break;
    case Step::CdataOpen:
    case Step::Cdata:
    case Step::CdataEnd:
        m_state = kXmlStateCdata;
        break;
    case Step::Reference:
        break; // stays in the construct that holds it
    default:
        m_state = kXmlStateSkipping;
        break;
    }
}

// Has to precede write, which refuses bytes while the state is idle. It also makes the sink usable
// again after an error, since m_error is cleared here. The handler is told last, when the parser
// is ready, and its refusal fails the run at once.
bool Utf8TextSink::begin() {
    m_carryCount = 0;
    clear();
    m_error = 0;
    m_endTag = false;
    m_text.clear();
    m_element.clear();
    m_name.clear();
    m_value.clear();
    m_reference.clear();
    recycleAttributes();
    m_depth = 0;
    m_quote = 0;
    m_matched = 0;
    m_seenRoot = false;
    go(Step::Content);
    m_lexer.selectMode(kContentMode);
    m_lexer.resetState();
    if (m_handler && !m_handler->begin())
        return fail(kXmlErrorRefused);
    return m_error == 0;
}

// Keeps the first error, so a later failure on the way out does not hide the cause. It returns
// false at all times, which lets callers write "return fail(...)".
bool Utf8TextSink::fail(int32_t code) {
    if (m_error == 0)
        m_error = code;
    m_state = kXmlStateSkipping;
    return false;
}

// The bound keeps a name or value from growing with the input when its end does not come, as after
// a missing closing quote.
bool Utf8TextSink::appendToken(std::u16string& into, uint32_t c) {
    if (into.size() >= kXmlMaxToken)
        return fail(kXmlErrorTooLong);
    appendCode(into, c);
    return true;
}

// Text is passed on as soon as it reaches kTextFlush units, so a long stretch without markup is
// not gathered whole in memory. The handler can thus get one text in several calls.
bool Utf8TextSink::addText(uint32_t c) {
    if (!appendCode(m_text, c))
        return fail(kXmlErrorMemory);
    return m_text.length() < kTextFlush || flushText();
}

bool Utf8TextSink::flushText() {
    if (m_text.isEmpty())
        return true;
    // The buffer is used again for the next text unless the handler keeps
    // a share of it.
    const bool taken = m_handler && m_handler->characters(m_text);
    // Done before the result is looked at, so refused text is dropped as well. Having no handler
    // counts as a refusal.
    m_text.setEmpty();
    if (!taken)
        return fail(kXmlErrorRefused);
    return true;
}

// Moves the strings to the spare list instead of destroying them, so that the next tag can use
// their buffers again. Their old contents stay until newAttribute empties them.
void Utf8TextSink::recycleAttributes() {
    for (WideString& text : m_attributes)
        m_spareTexts.push_back(std::move(text));
    m_attributes.clear();
}

// Adds an empty string to the end of m_attributes, a spare one if there is one. On null the memory
// error is already set, so the caller only has to return false.
WideString* Utf8TextSink::newAttribute() {
    try {
        if (m_spareTexts.empty()) {
            m_attributes.emplace_back();
        } else {
            m_attributes.push_back(std::move(m_spareTexts.back()));
            m_spareTexts.pop_back();
            m_attributes.back().setEmpty();
        }
    } catch (const std::bad_alloc&) {
        fail(kXmlErrorMemory);
        return nullptr;
    }
    return &m_attributes.back();
}

// m_attributes is one flat list: the element name at index 0, then name and value in turn.
// Attribute names therefore sit at the odd indexes, which the check for duplicates in feedChar
// relies on.
bool Utf8TextSink::pushAttribute(const std::u16string& text) {
    WideString* item = newAttribute();
    if (!item)
        return false;
    // A string the handler kept a share of is copied before it changes.
    if (!item->append(text.data(), static_cast<uint32_t>(text.size())))
        return fail(kXmlErrorMemory);
    return true;
}

// Needs the element name at m_attributes[0] and the attribute pairs behind it. Waiting text is
// flushed first so that the handler gets events in document order, and the depth grows only once
// the handler has accepted the element.
bool Utf8TextSink::emitStart(bool empty) {
    if (m_depth >= kXmlMaxDepth)
        return fail(kXmlErrorTooDeep);
    if (!flushText())
        return false;
    m_seenRoot = true;
    if (!m_handler || !m_handler->startElement(m_attributes[0], m_attributes))
        return fail(kXmlErrorRefused);
    ++m_depth;
    if (empty) {
        // The name is copied now because recycleAttributes takes it out of m_attributes before
        // reportEnd needs it.
        m_endName.setEmpty();
        if (!m_endName.append(m_attributes[0]))
            return fail(kXmlErrorMemory);
    }
    recycleAttributes();
    go(Step::Content);
    // An empty element such as <a/> reports its start and its end in this one call, so the depth
    // goes up by one and comes straight back.
    return !empty || reportEnd();
}

// For end tags read a character at a time, whose name is in m_element. takeTag fills m_endName
// itself and calls reportEnd directly.
bool Utf8TextSink::emitEnd() {
    m_endName.setEmpty();
    if (!m_endName.append(m_element.data(), static_cast<uint32_t>(m_element.size())))
        return fail(kXmlErrorMemory);
    return reportEnd();
}

bool Utf8TextSink::reportEnd() {
    // Whether the end tag closes the open element is the handler's to say.
    if (!flushText())
        return false;
    if (!m_handler || !m_handler->endElement(m_endName))
        return fail(kXmlErrorRefused);
    // The guard keeps the depth at 0 when the handler accepts an end tag with no element open.
    if (m_depth > 0)
        --m_depth;
    m_endTag = false;
    go(Step::Content);
    return true;
}

// Used by both paths on the text between "&" and ";" in m_reference, which it leaves for the
// caller to clear. An empty reference matches no name and fails like an unknown one.
bool Utf8TextSink::decodeReference(uint32_t* decoded) {
    uint32_t c = 0;
    const std::u16string& r = m_reference;
    // Names in any case; "&#x" or "&#X" for hexadecimal.
    if (r.size() >= 2 && r[0] == u'#') {
        const bool hex = r[1] == u'x' || r[1] == u'X';
        const size_t first = hex ? 2 : 1;
        if (first >= r.size())
            return fail(kXmlErrorEntity);
        for (size_t i = first; i < r.size(); ++i) {
            const char16_t d = r[i];
            const int v = hex ? hexValue(d) : (d >= u'0' && d <= u'9' ? d - u'0' : -1);
            if (v < 0)
                return fail(kXmlErrorEntity);
            // Since c is at most 0xFFFF before each step, 16 times it plus 15 still fits in 32
            // bits, and the test below stops longer numbers early. "#65" gives 6, then 65.
            c = c * (hex ? 16 : 10) + static_cast<uint32_t>(v);
            if (c > 0xFFFF)
                return fail(kXmlErrorEntity); // one 16-bit unit at most
        }
        // This refuses 0, most control characters and the surrogate halves, so a character above
        // U+FFFF cannot be written as two references either.
        if (!isXmlChar(c))
            return fail(kXmlErrorEntity);
    } else if (namedAs(r, "amp")) {
        c = '&';
    } else if (namedAs(r, "lt")) {
        c = '<';
    } else if (namedAs(r, "gt")) {
        c = '>';
    } else if (namedAs(r, "quot")) {
        c = '"';
    } else if (namedAs(r, "apos")) {
        c = '\'';
    } else {
        return fail(kXmlErrorEntity);
    }
    *decoded = c;
    return true;
}

bool Utf8TextSink::endReference() {
    uint32_t c = 0;
    if (!decodeReference(&c))
        return false;
    m_reference.clear();
    go(m_referenceReturn);
    // The character goes straight into the value or text and not through feedChar. That is why
    // "&lt;" gives a plain "<" and opens no tag, and "&quot;" does not close a value.
    if (m_referenceReturn == Step::Value)
        return appendToken(m_value, c);
    return appendCode(m_text, c) || fail(kXmlErrorMemory);
}

// Moves the state machine on by one decoded character; false means that m_error is set. Where a
// character ends one step and already belongs to the next, the step is changed first and the same
// character is fed once more.
bool Utf8TextSink::feedChar(uint32_t c) {
    if (!isXmlChar(c))
        return fail(kXmlErrorToken);
    switch (m_step) {
    case Step::Content:
        if (c == '<') {
            // Text is handed on at each "<", even if only a comment follows, so "a<!-- -->b"
            // reaches the handler as "a" and "b". CDATA text, by contrast, stays in m_text and
            // joins the content after it.
            if (!flushText())
                return false;
            go(Step::TagOpen);
            return true;
        }
        // Text outside the document element goes to the handler too, which
        // takes only white space there.
        if (c == '&') {
            m_referenceReturn = Step::Content;
            go(Step::Reference);
            return true;
        }
        return addText(c);
    case Step::TagOpen:
        if (c == '/') {
            m_endTag = true;
            m_element.clear();
            go(Step::EndName);
            return true;
        }
        if (c == '?') {
            go(Step::Pi);
            return true;
        }
        if (c == '!') {
            go(Step::Bang);
            return true;
        }
        if (!isNameStart(c))
            return fail(kXmlErrorToken);
        m_element.clear();
        appendCode(m_element, c);
        go(Step::StartName);
        return true;
    case Step::StartName:
        if (isNameChar(c))
            return appendToken(m_element, c);
        // The name is complete, whatever character ended it. The list is started afresh here, so
        // the name lands at index 0.
        recycleAttributes();
        if (!pushAttribute(m_element))
            return false;
        if (isSpace(c)) {
            go(Step::InTag);
            return true;
        }
        if (c == '>')
            return emitStart(false);
        if (c == '/') {
            go(Step::EmptyClose);
            return true;
        }
        return fail(kXmlErrorToken);
    case Step::InTag:
    case Step::AfterValue:
        if (isSpace(c)) {
            go(Step::InTag);
            return true;
        }
        if (c == '>')
            return emitStart(false);
        if (c == '/') {
            go(Step::EmptyClose);
            return true;
        }
        if (m_step == Step::AfterValue)
            return fail(kXmlErrorToken); // attributes need white space between them
        if (isNameStart(c)) {
            m_name.clear();
            appendCode(m_name, c);
            go(Step::AttrName);
            return true;
        }
        if (c == '=')
            return fail(kXmlErrorEquals);
        if (c == '"' || c == '\'')
            return fail(kXmlErrorQuote);
        return fail(kXmlErrorToken);
    case Step::AttrName:
        if (isNameChar(c))
            return appendToken(m_name, c);
        if (isSpace(c)) {
            go(Step::AfterAttrName);
            return true;
        }
        if (c == '=') {
            go(Step::BeforeValue);
            return true;
        }
        return fail(kXmlErrorToken);
    case Step::AfterAttrName:
        if (isSpace(c))
            return true;
        if (c == '=') {
            go(Step::BeforeValue);
            return true;
        }
        // A name where "=" is due means an attribute without a value, as b in <a b c="1">.
        if (isNameStart(c))
            return fail(kXmlErrorName);
        return fail(kXmlErrorToken);
    case Step::BeforeValue:
        if (isSpace(c))
            return true;
        if (c == '"' || c == '\'') {
            m_quote = c;
            m_value.clear();
            go(Step::Value);
            return true;
        }
        if (c == '=')
            return fail(kXmlErrorEquals);
        if (isNameStart(c))
            return fail(kXmlErrorName);
        return fail(kXmlErrorToken);
    case Step::Value:
        if (c == m_quote) {
            // The new name is compared when its value closes. For <a x="1" y="2"> the list then
            // holds a, x and 1, so y is checked against index 1 alone.
            for (size_t i = 1; i < m_attributes.size(); i += 2)
                if (sameText(m_attributes[i], m_name))
                    return fail(kXmlErrorName); // the same attribute twice
            if (!pushAttribute(m_name) || !pushAttribute(m_value))
                return false;
            go(Step::AfterValue);
            return true;
        }
        if (c == '<')
            return fail(kXmlErrorToken);
        if (c == '&') {
            m_referenceReturn = Step::Value;
            go(Step::Reference);
            return true;
        }
        // This applies to white space written as such. A tab given as "&#9;" comes through
        // endReference and stays a tab.
        return appendToken(m_value, isSpace(c) ? 0x20 : c);
    case Step::EmptyClose:
        if (c == '>')
            return emitStart(true);
        return fail(kXmlErrorToken);
    case Step::EndName:
        // An empty m_element means that the name has not begun, as TagOpen cleared it, so the
        // first character must be one that can start a name.
        if (m_element.empty() ? isNameStart(c) : isNameChar(c))
            return appendToken(m_element, c);
        if (m_element.empty())
            return fail(kXmlErrorToken);
        if (isSpace(c)) {
            go(Step::AfterEndName);
            return true;
        }
        if (c == '>')
            return emitEnd();
        return fail(kXmlErrorToken);
    case Step::AfterEndName:
        if (isSpace(c))
            return true;
        if (c == '>')
            return emitEnd();
        return fail(kXmlErrorToken);
    case Step::Bang:
        if (c == '-') {
            go(Step::CommentOpen);
            return true;
        }
        if (c == '[') {
            m_matched = 0;
            go(Step::CdataOpen);
            return true;
        }
        // A document type or other declaration is skipped up to ">".
        go(Step::Declaration);
        // Fed again because c may itself be the ">" that ends the declaration, as in "<!>".
        return feedChar(c);
    case Step::CommentOpen:
        if (c != '-')
            return fail(kXmlErrorToken);
        go(Step::Comment);
        return true;
    case Step::Comment:
        if (c == '-')
            go(Step::CommentDash1);
        return true;
    case Step::CommentDash1:
        go(c == '-' ? Step::CommentDash2 : Step::Comment);
        return true;
    case Step::CommentDash2:
        if (c != '>')
            return fail(kXmlErrorToken); // "--" inside a comment
        go(Step::Content);
        return true;
    case Step::CdataOpen: {
        static const char kOpen[] = "CDATA[";
        if (c != static_cast<uint8_t>(kOpen[m_matched])) {
            go(Step::Declaration); // "<![" with something else: a declaration
            return feedChar(c);
        }
        // In this step m_matched counts the characters of "CDATA[" seen so far, and 6 is its full
        // length. The count lives in a member because a chunk may end inside the word.
        if (++m_matched == 6)
            go(Step::Cdata);
        return true;
    }
    case Step::Cdata:
        if (c == ']') {
            // From here m_matched counts the "]" held back, 1 or 2.
            m_matched = 1;
            go(Step::CdataEnd);
            return true;
        }
        return addText(c);
    case Step::CdataEnd:
        if (c == ']') {
            // With two already held, a third shows that the oldest was text. "]]]>" therefore adds
            // one "]" and then ends the section with the other two.
            if (m_matched == 2 && !appendUnits(m_text, u']', 1))
                return fail(kXmlErrorMemory);
            m_matched = 2;
            return true;
        }
        if (c == '>' && m_matched == 2) {
            go(Step::Content);
            return true;
        }
        // What was held back is text after all: "a]]b" gets its two brackets here, before b is fed
        // to the Cdata step.
        if (!appendUnits(m_text, u']', m_matched))
            return fail(kXmlErrorMemory);
        go(Step::Cdata);
        return feedChar(c);
    case Step::Declaration:
        if (c == '>')
            go(Step::Content);
        return true;
    case Step::Pi:
        if (c == '?')
            go(Step::PiQuestion);
        return true;
    case Step::PiQuestion:
        if (c == '>')
            go(Step::Content);
        else if (c != '?')
            go(Step::Pi);
        return true;
    case Step::Reference:
        if (c == ';')
            return endReference();
        // A reference is "#" or name characters up to its ";".
        if (!(isNameChar(c) || c == '#'))
            return fail(kXmlErrorEntity);
        // Together with the test above, this makes a stray "&" fail soon instead of swallowing the
        // text after it.
        if (m_reference.size() >= kMaxReference)
            return fail(kXmlErrorEntity);
        appendCode(m_reference, c);
        return true;
    }
    return fail(kXmlErrorToken);
}

// Takes a stretch of ASCII name characters at once, for the steps that read names. When the step
// or the byte does not suit, it returns true with *at unmoved, and feedChar decides what the byte
// means.
bool Utf8TextSink::takeName(const uint8_t* bytes, uint32_t count, uint32_t* at) {
    uint32_t i = *at;
    const uint8_t b = bytes[i];
    if (!(kClasses.of[b] & kRunName))
        return true;
    std::u16string* name = nullptr;
    switch (m_step) {
    case Step::StartName:
        name = &m_element;
        break;
    case Step::AttrName:
        name = &m_name;
        break;
    case Step::EndName:
        // The first character of an end tag's name must be able to start one.
        if (m_element.empty() && !isNameStart(b))
            return true;
        name = &m_element;
        break;
    case Step::TagOpen:
        if (!isNameStart(b))
            return true;
        // From here the same changes are made as feedChar makes for this character, so either path
        // can read the rest of the name.
        m_element.clear();
        go(Step::StartName);
        name = &m_element;
        break;
    case Step::InTag:
        if (!isNameStart(b))
            return true;
        m_name.clear();
        go(Step::AttrName);
        name = &m_name;
        break;
    default:
        return true;
    }
    const uint32_t end = runEnd(bytes, i + 1, count, kRunName);
    // Tested for the whole run before any of it is added; the run joins what earlier chunks left
    // in the name.
    if (name->size() + (end - i) > kXmlMaxToken)
        return fail(kXmlErrorTooLong);
    appendWidened(*name, bytes + i, end - i);
    *at = end;
    return true;
}

// Takes as much as it can without the state machine and moves *at past it. Taking nothing is no
// failure: false comes only with m_error set. write calls it only when no partial sequence waits
// in m_carry, since it treats bytes[*at] as the start of a character.
bool Utf8TextSink::takeRun(const uint8_t* bytes, uint32_t count, uint32_t* at) {
    uint32_t i = *at;
    for (;;) {
        uint8_t cls = 0;
        switch (m_step) {
        case Step::Content:
            cls = kRunText;
            break;
        case Step::Cdata:
            cls = kRunCdata;
            break;
        case Step::Value:
            cls = m_quote == '"' ? kRunDoubleQuoted : kRunSingleQuoted;
            break;
        case Step::Comment:
            cls = kRunComment;
            break;
        case Step::Pi:
            cls = kRunPi;
            break;
        case Step::Declaration:
            cls = kRunSkipped;
            break;
        default:
            *at = i;
            return takeName(bytes, count, at);
        }
        const bool isText = m_step == Step::Content || m_step == Step::Cdata;
        const bool isValue = m_step == Step::Value;
        while (i < count) {
            if (bytes[i] >= 0x80) {
                uint32_t c = 0;
                const uint32_t n = decodeWhole(bytes + i, count - i, &c);
                // The sequence is cut, malformed or no XML character. Stopping lets write feed its
                // bytes singly, which either carries a cut sequence over to the next chunk or
                // reports the error.
                if (n == 0)
                    break;
                if (isText && !appendCode(m_text, c))
                    return fail(kXmlErrorMemory);
                if (isValue) {
                    if (m_value.size() >= kXmlMaxToken)
                        return fail(kXmlErrorTooLong);
                    appendCode(m_value, c);
                }
                i += n;
            } else {
                // At most one flush's worth at once, so that text is handed
                // on in pieces of bounded length.
                const uint32_t limit = count - i > kTextFlush ? i + kTextFlush : count;
                const uint32_t end = runEnd(bytes, i, limit, cls);
                // The byte is outside the class, such as "<" in content or the closing quote of a
                // value.
                if (end == i)
                    break;
                if (isText && !appendWidened(m_text, bytes + i, end - i))
                    return fail(kXmlErrorMemory);
                if (isValue) {
                    if (m_value.size() + (end - i) > kXmlMaxToken)
                        return fail(kXmlErrorTooLong);
                    appendWidened(m_value, bytes + i, end - i);
                }
                i = end;
            }
            if (isText && m_text.length() >= kTextFlush && !flushText())
                return false;
        }
        // A whole tag or reference that lies in the bytes is taken at once
        // too; anything else about it is left to the parser.
        const uint32_t from = i;
        if (i < count && m_step == Step::Content && bytes[i] == '<') {
            if (!takeTag(bytes, count, &i))
                return false;
        } else if (i < count && (m_step == Step::Content || m_step == Step::Value) &&
                   bytes[i] == '&') {
            if (!takeReference(bytes, count, &i))
                return false;
        }
        // Nothing moved, so the next character is for feedChar. After a tag or reference has been
        // taken, the loop goes round again to take the run behind it.
        if (i == from)
            break;
    }
    *at = i;
    return true;
}

// Takes a reference that lies whole in the bytes, without leaving the current step. If its ";" is
// not there, *at stays on the "&" and feedChar reads it across chunks.
bool Utf8TextSink::takeReference(const uint8_t* bytes, uint32_t count, uint32_t* at) {
    const uint32_t first = *at + 1;
    uint32_t end = first;
    // The scan may go one unit past kMaxReference, so that a name that is too long is noticed
    // below and left to feedChar, which reports it.
    while (end < count && end - first <= kMaxReference &&
           ((kClasses.of[bytes[end]] & kRunName) || bytes[end] == '#'))
        ++end;
    if (end >= count || bytes[end] != ';' || end - first > kMaxReference)
        return true;
    m_reference.clear();
    appendWidened(m_reference, bytes + first, end - first);
    uint32_t c = 0;
    if (!decodeReference(&c))
        return false;
    m_reference.clear();
    if (m_step == Step::Value) {
        if (!appendToken(m_value, c))
            return false;
    } else if (!appendCode(m_text, c)) {
        return fail(kXmlErrorMemory);
    }
    *at = end + 1;
    return true;
}

namespace {
// The end of the white space from at, at most count.
uint32_t skipSpace(const uint8_t* bytes, uint32_t at, uint32_t count) {
    while (at < count && isSpace(bytes[at]))
        ++at;
    return at;
}

// ASCII only.
bool startsName(uint8_t b) {
    return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b == '_' || b == ':';
}

} // namespace

// True with *at unmoved leaves the tag to feedChar, which also finds the exact error in a
// malformed one. True with *at behind the ">" means that the handler has accepted the tag, and
// false that m_error is set.
bool Utf8TextSink::takeTag(const uint8_t* bytes, uint32_t count, uint32_t* at) {
    // Only tags of ASCII names and values without references or white
    // space controls, ending before the bytes do.
    const uint32_t open = *at;
    uint32_t i = open + 1;
    if (i >= count)
        return true;
    if (bytes[i] == '/') {
        const uint32_t name = i + 1;
        if (name >= count || !startsName(bytes[name]))
            return true;
        const uint32_t nameEnd = runEnd(bytes, name + 1, count, kRunName);
        const uint32_t close = skipSpace(bytes, nameEnd, count);
        if (close >= count || bytes[close] != '>' || nameEnd - name > kXmlMaxToken)
            return true;
        if (!flushText())
            return false;
        // The name goes straight to m_endName, where reportEnd looks for it; m_element is not used
        // on this way.
        m_endName.setEmpty();
        if (!appendWidened(m_endName, bytes + name, nameEnd - name))
            return fail(kXmlErrorMemory);
        if (!reportEnd())
            return false;
        *at = close + 1;
        return true;
    }
    if (!startsName(bytes[i]))
        return true;
    const uint32_t nameEnd = runEnd(bytes, i + 1, count, kRunName);
    if (nameEnd - i > kXmlMaxToken)
        return true;
    // The attributes are read first, then stored, so that a tag left to the
    // parser has changed nothing.
    struct Span {
        // Offsets into bytes, each end lying one past the last byte.
        uint32_t name, nameEnd, value, valueEnd;
    };
    // Eight is no limit on the attributes of a tag: the ninth sends the whole tag to feedChar.
    Span spans[8];
    uint32_t spanCount = 0;
    uint32_t k = nameEnd;
    bool empty = false;
    for (;;) {
        const uint32_t next = skipSpace(bytes, k, count);
        if (next >= count)
            return true;
        if (bytes[next] == '>')
            break;
        if (bytes[next] == '/') {
            if (next + 1 >= count || bytes[next + 1] != '>')
                return true;
            empty = true;
            break;
        }
        // next == k means that no white space came before this byte, as in <a x="1"y="2">, which
        // feedChar refuses.
        if (next == k || !startsName(bytes[next]) || spanCount == 8)
            return true;
        Span& span = spans[spanCount];
        span.name = next;
        span.nameEnd = runEnd(bytes, next + 1, count, kRunName);
        const uint32_t equals = skipSpace(bytes, span.nameEnd, count);
        if (equals >= count || bytes[equals] != '=')
            return true;
        const uint32_t quote = skipSpace(bytes, equals + 1, count);
        if (quote >= count || (bytes[quote] != '"' && bytes[quote] != '\''))
            return true;
        span.value = quote + 1;
        span.valueEnd = runEnd(bytes, span.value, count,
                               bytes[quote] == '"' ? kRunDoubleQuoted : kRunSingleQuoted);
        // The run also stops at "&", "<", a tab, a line end or a byte above ASCII. Those values
        // need decoding or an error, so only one that stops at its own quote is taken here.
        if (span.valueEnd >= count || bytes[span.valueEnd] != bytes[quote] ||
            span.nameEnd - span.name > kXmlMaxToken || span.valueEnd - span.value > kXmlMaxToken)
            return true;
        for (uint32_t s = 0; s < spanCount; ++s)
            if (spans[s].nameEnd - spans[s].name == span.nameEnd - span.name &&
                std::equal(bytes + span.name, bytes + span.nameEnd, bytes + spans[s].name))
                return true; // the same attribute twice
        ++spanCount;
        k = span.valueEnd + 1;
    }
    // k is behind the last value or the element name, and the step covers ">" or "/>". In <a
    // b="1"/> k is 8, where the "/" is, so close is 10, just behind the tag.
    const uint32_t close = skipSpace(bytes, k, count) + (empty ? 2 : 1);
    if (!flushText())
        return false;
    // Builds the same flat list as feedChar, with the element name first, because emitStart reads
    // it from there.
    recycleAttributes();
    WideString* item = newAttribute();
    if (!item)
        return false;
    if (!appendWidened(*item, bytes + i, nameEnd - i))
        return fail(kXmlErrorMemory);
    for (uint32_t s = 0; s < spanCount; ++s) {
        WideString* name = newAttribute();
        // A null name means that newAttribute has set the error already; only a failed append
        // still has to be reported.
        if (!name || !appendWidened(*name, bytes + spans[s].name, spans[s].nameEnd - spans[s].name))
            return name ? fail(kXmlErrorMemory) : false;
        WideString* value = newAttribute();
        if (!value ||
            !appendWidened(*value, bytes + spans[s].value, spans[s].valueEnd - spans[s].value))
            return value ? fail(kXmlErrorMemory) : false;
    }
    if (!emitStart(empty))
        return false;
    *at = close;
    return true;
}

// A chunk may end anywhere, even inside a character. An empty chunk succeeds in any state, while
// other bytes are refused before begin, after end and after an error.
bool Utf8TextSink::write(const uint8_t* bytes, uint32_t count) {
    if (count == 0)
        return true;
    if (m_error != 0 || m_state == kXmlStateIdle || !bytes)
        return false;
    uint32_t i = 0;
    while (i < count) {
        // Runs that need nothing but appending (or skipping) are taken whole;
        // what ends them goes through the parser a character at a time.
        if (m_carryCount == 0) {
            const uint32_t from = i;
            if (!takeRun(bytes, count, &i))
                return false;
            if (i != from)
                continue;
        }
        // takeRun took nothing, or a sequence is half read. One byte is consumed here in either
        // case, so the loop ends.
        const uint8_t b = bytes[i++];
        if (m_carryCount == 0) {
            const uint32_t n = sequenceLength(b);
            if (n == 0)
                return fail(kXmlErrorUtf8);
            if (n == 1) {
                if (!feedChar(b))
                    return false;
                continue;
            }
            // The start of a longer sequence waits in m_carry, which outlives the call. If a chunk
            // ends with E2 82, the AC that opens the next one completes U+20AC.
            m_carry[m_carryCount++] = b;
            continue;
        }
        // Checked as each byte arrives, so a bad sequence fails at once, even when its remaining
        // bytes are still to come.
        if (!validContinuation(m_carry, m_carryCount, b))
            return fail(kXmlErrorUtf8);
        m_carry[m_carryCount++] = b;
        if (m_carryCount == sequenceLength(m_carry[0])) {
            const uint32_t c = decodeSequence(m_carry, m_carryCount);
            m_carryCount = 0;
            if (!feedChar(c))
                return false;
        }
    }
    return true;
}

// Closes the run and returns whether the document was complete and accepted. It must end in
// content, between characters, with a root seen and no element open. The error code stays in
// m_error for the caller.
bool Utf8TextSink::end() {
    if (m_state == kXmlStateIdle && m_error == 0)
        return false; // never begun
    if (m_error == 0) {
        if (m_carryCount != 0)
            fail(kXmlErrorUtf8);
        else if (m_step != Step::Content || !m_seenRoot || m_depth != 0)
            fail(kXmlErrorUnfinished);
        else
            flushText(); // what follows the document element
    }
    const bool failed = m_error != 0;
    // The handler is told of the end of a failed run too, with failed set. Its own refusal is
    // recorded only when there is no earlier error to keep.
    if (m_handler && !m_handler->end(failed) && m_error == 0)
        m_error = kXmlErrorRefused;
    m_state = kXmlStateIdle;
    m_carryCount = 0;
    m_text.clear();
    m_depth = 0;
    return m_error == 0;
}

void Utf8TextSink::abort() {
    // Set before end is called, so that end skips the checks for completeness and tells the
    // handler that the run failed.
    if (m_error == 0)
        m_error = kXmlErrorRefused;
    end();
}

// Unlike end, this does not tell the handler. It keeps the committed pieces, drops those behind
// them, and leaves the sink idle, so write refuses bytes until the next begin.
void Utf8TextSink::finish() {
    m_state = kXmlStateIdle;
    m_lexer.selectMode(kSkipMode);
    dropUncommitted();
}

void Utf8TextSink::clear() {
    m_pieces.clear();
    // Goes to 0 with the list, so that m_committed does not exceed the number of pieces.
    m_committed = 0;
}

void Utf8TextSink::dropUncommitted() {
    if (m_pieces.count() > m_committed)
        m_pieces.removeRange(m_committed, m_pieces.count() - m_committed);
}

// Removes units from the end of the list, across pieces if need be. With pieces of 5 and 3 units
// and 4 to remove, the last piece goes and the first is cut to 4. Asking for more than there is
// just empties the list.
void Utf8TextSink::trimPieces(uint32_t units) {
    while (units > 0 && m_pieces.count() > 0) {
        const uint32_t last = m_pieces.count() - 1;
        WideString& piece = m_pieces.at(last);
        if (piece.length() <= units) {
            units -= piece.length();
            m_pieces.removeRange(last, 1);
            continue;
        }
        WideString shorter;
        piece.substring(shorter, 0, piece.length() - units);
        piece = shorter;
        units = 0;
    }
    // Committed pieces can be trimmed away too, so the count is brought back to what is left.
    if (m_committed > m_pieces.count())
        m_committed = m_pieces.count();
}

// Adds source from "from" up to "to", less its last overlap units. For 10 to 14 the span is 4: an
// overlap of 1 adds three units from 10, one of 4 adds nothing, and one of 6 trims two units off
// the pieces already held. A range that is empty or lies past the source has span 0.
bool Utf8TextSink::appendRange(const WideString& source, uint32_t from, uint32_t to, bool commit,
                               uint32_t overlap) {
    if (to > source.length())
        to = source.length();
    const uint32_t span = to > from ? to - from : 0;
    if (overlap > span) {
        trimPieces(overlap - span);
    } else if (span > overlap) {
        WideString piece;
        source.substring(piece, from, span - overlap);
        if (m_pieces.append(piece) < 0) {
            m_error = kXmlErrorMemory;
            return false;
        }
    }
    // Commits the whole list, including pieces added earlier without commit, and does so even if
    // this call added nothing.
    if (commit)
        m_committed = m_pieces.count();
    return true;
}
