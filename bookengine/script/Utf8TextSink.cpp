#include "bookengine/script/Utf8TextSink.h"

#include "bookengine/base/CharProperties.h"
#include "bookengine/script/XmlMatcher.h"

namespace {
constexpr uint32_t kContentMode = 7;
constexpr uint32_t kSkipMode = 4;
// Content text is handed on in pieces of at most this many units.
constexpr size_t kTextFlush = 1u << 16;
constexpr size_t kMaxReference = 12;

// ASCII text that stands for itself in content: printable but "<" and "&",
// and the three white-space controls.
bool isPlainText(uint8_t b) {
    return b < 0x80 && b != '<' && b != '&' && (b >= 0x20 || b == 0x9 || b == 0xA || b == 0xD);
}

bool isPlainValue(uint8_t b, uint32_t quote) {
    return b >= 0x20 && b < 0x80 && b != '<' && b != '&' && b != quote;
}

bool isAsciiNameChar(uint8_t b) {
    return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '_' ||
           b == ':' || b == '-' || b == '.';
}

bool isSpace(uint32_t c) {
    return c == 0x20 || c == 0x9 || c == 0xA || c == 0xD;
}

bool isXmlChar(uint32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

bool isNameStart(uint32_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' ||
           (c >= 0xC0 && c != 0xD7 && c != 0xF7);
}

bool isNameChar(uint32_t c) {
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == 0xB7;
}

void appendCode(std::u16string& into, uint32_t c) {
    if (c < 0x10000) {
        into.push_back(static_cast<char16_t>(c));
    } else {
        c -= 0x10000;
        into.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        into.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
}

WideString toWide(const std::u16string& text) {
    WideString out;
    out.append(text.data(), static_cast<uint32_t>(text.size()));
    return out;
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

uint32_t decodeSequence(const uint8_t* seq, uint32_t n) {
    if (n == 1)
        return seq[0];
    uint32_t c = seq[0] & (0x7F >> n);
    for (uint32_t i = 1; i < n; ++i)
        c = (c << 6) | (seq[i] & 0x3F);
    return c;
}
} // namespace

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
    CdataEnd,
    Declaration,
    Pi,
    PiQuestion,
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
    m_attributes.clear();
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

bool Utf8TextSink::fail(int32_t code) {
    if (m_error == 0)
        m_error = code;
    m_state = kXmlStateSkipping;
    return false;
}

bool Utf8TextSink::appendToken(std::u16string& into, uint32_t c) {
    if (into.size() >= kXmlMaxToken)
        return fail(kXmlErrorTooLong);
    appendCode(into, c);
    return true;
}

bool Utf8TextSink::addText(uint32_t c) {
    appendCode(m_text, c);
    return m_text.size() < kTextFlush || flushText();
}

bool Utf8TextSink::flushText() {
    if (m_text.empty())
        return true;
    const WideString text = toWide(m_text);
    m_text.clear();
    if (!m_handler || !m_handler->characters(text))
        return fail(kXmlErrorRefused);
    return true;
}

bool Utf8TextSink::emitStart(bool empty) {
    if (m_depth >= kXmlMaxDepth)
        return fail(kXmlErrorTooDeep);
    if (!flushText())
        return false;
    m_seenRoot = true;
    if (!m_handler || !m_handler->startElement(m_attributes[0], m_attributes))
        return fail(kXmlErrorRefused);
    ++m_depth;
    m_attributes.clear();
    go(Step::Content);
    if (empty)
        return emitEnd();
    return true;
}

bool Utf8TextSink::emitEnd() {
    // Whether the end tag closes the open element is the handler's to say.
    if (!flushText())
        return false;
    if (!m_handler || !m_handler->endElement(toWide(m_element)))
        return fail(kXmlErrorRefused);
    if (m_depth > 0)
        --m_depth;
    m_endTag = false;
    go(Step::Content);
    return true;
}

bool Utf8TextSink::endReference(std::u16string& into) {
    uint32_t c = 0;
    const std::u16string& r = m_reference;
    // Names in any case; "&#x" or "&#X" for hexadecimal.
    std::u16string name = r;
    for (char16_t& u : name)
        if (u >= u'A' && u <= u'Z')
            u = static_cast<char16_t>(u - u'A' + u'a');
    if (r.size() >= 2 && r[0] == u'#') {
        const bool hex = name[1] == u'x';
        const size_t first = hex ? 2 : 1;
        if (first >= r.size())
            return fail(kXmlErrorEntity);
        for (size_t i = first; i < r.size(); ++i) {
            const char16_t d = r[i];
            const int v = hex ? hexValue(d) : (d >= u'0' && d <= u'9' ? d - u'0' : -1);
            if (v < 0)
                return fail(kXmlErrorEntity);
            c = c * (hex ? 16 : 10) + static_cast<uint32_t>(v);
            if (c > 0xFFFF)
                return fail(kXmlErrorEntity); // one 16-bit unit at most
        }
        if (!isXmlChar(c))
            return fail(kXmlErrorEntity);
    } else if (name == u"amp") {
        c = '&';
    } else if (name == u"lt") {
        c = '<';
    } else if (name == u"gt") {
        c = '>';
    } else if (name == u"quot") {
        c = '"';
    } else if (name == u"apos") {
        c = '\'';
    } else {
        return fail(kXmlErrorEntity);
    }
    m_reference.clear();
    go(m_referenceReturn);
    return appendToken(into, c);
}

bool Utf8TextSink::feedChar(uint32_t c) {
    if (!isXmlChar(c))
        return fail(kXmlErrorToken);
    switch (m_step) {
    case Step::Content:
        if (c == '<') {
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
        m_attributes.clear();
        m_attributes.push_back(toWide(m_element));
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
            for (size_t i = 1; i < m_attributes.size(); i += 2)
                if (sameText(m_attributes[i], m_name))
                    return fail(kXmlErrorName); // the same attribute twice
            m_attributes.push_back(toWide(m_name));
            m_attributes.push_back(toWide(m_value));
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
        return appendToken(m_value, isSpace(c) ? 0x20 : c);
    case Step::EmptyClose:
        if (c == '>')
            return emitStart(true);
        return fail(kXmlErrorToken);
    case Step::EndName:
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
        if (++m_matched == 6)
            go(Step::Cdata);
        return true;
    }
    case Step::Cdata:
        if (c == ']') {
            m_matched = 1;
            go(Step::CdataEnd);
            return true;
        }
        return addText(c);
    case Step::CdataEnd:
        if (c == ']') {
            if (m_matched == 2)
                m_text.push_back(u']');
            m_matched = 2;
            return true;
        }
        if (c == '>' && m_matched == 2) {
            go(Step::Content);
            return true;
        }
        m_text.append(m_matched, u']');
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
            return endReference(m_referenceReturn == Step::Value ? m_value : m_text);
        // A reference is "#" or name characters up to its ";".
        if (!(isNameChar(c) || c == '#'))
            return fail(kXmlErrorEntity);
        if (m_reference.size() >= kMaxReference)
            return fail(kXmlErrorEntity);
        appendCode(m_reference, c);
        return true;
    }
    return fail(kXmlErrorToken);
}

bool Utf8TextSink::write(const uint8_t* bytes, uint32_t count) {
    if (count == 0)
        return true;
    if (m_error != 0 || m_state == kXmlStateIdle || !bytes)
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        // A run of plain ASCII text is taken whole: no character of it can
        // end the text or need decoding.
        if (m_step == Step::Content && m_carryCount == 0 && isPlainText(bytes[i])) {
            uint32_t end = i + 1;
            while (end < count && isPlainText(bytes[end]))
                ++end;
            m_text.append(bytes + i, bytes + end);
            if (m_text.size() >= kTextFlush && !flushText())
                return false;
            i = end - 1;
            continue;
        }
        // So is a run of an attribute value up to its quote, a reference or
        // white space (which becomes a blank one by one).
        if (m_step == Step::Value && m_carryCount == 0 && isPlainValue(bytes[i], m_quote)) {
            uint32_t end = i + 1;
            while (end < count && isPlainValue(bytes[end], m_quote))
                ++end;
            if (m_value.size() + (end - i) > kXmlMaxToken)
                return fail(kXmlErrorTooLong);
            m_value.append(bytes + i, bytes + end);
            i = end - 1;
            continue;
        }
        // And the rest of a name already begun.
        if (m_carryCount == 0 && isAsciiNameChar(bytes[i])) {
            std::u16string* name = m_step == Step::StartName                       ? &m_element
                                   : m_step == Step::AttrName                      ? &m_name
                                   : m_step == Step::EndName && !m_element.empty() ? &m_element
                                                                                   : nullptr;
            if (name) {
                uint32_t end = i + 1;
                while (end < count && isAsciiNameChar(bytes[end]))
                    ++end;
                if (name->size() + (end - i) > kXmlMaxToken)
                    return fail(kXmlErrorTooLong);
                name->append(bytes + i, bytes + end);
                i = end - 1;
                continue;
            }
        }
        const uint8_t b = bytes[i];
        if (m_carryCount == 0) {
            const uint32_t n = sequenceLength(b);
            if (n == 0)
                return fail(kXmlErrorUtf8);
            if (n == 1) {
                if (!feedChar(b))
                    return false;
                continue;
            }
            m_carry[m_carryCount++] = b;
            continue;
        }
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
    if (m_handler && !m_handler->end(failed) && m_error == 0)
        m_error = kXmlErrorRefused;
    m_state = kXmlStateIdle;
    m_carryCount = 0;
    m_text.clear();
    m_depth = 0;
    return m_error == 0;
}

void Utf8TextSink::abort() {
    if (m_error == 0)
        m_error = kXmlErrorRefused;
    end();
}

void Utf8TextSink::finish() {
    m_state = kXmlStateIdle;
    m_lexer.selectMode(kSkipMode);
    dropUncommitted();
}

void Utf8TextSink::clear() {
    m_pieces.clear();
    m_committed = 0;
}

void Utf8TextSink::dropUncommitted() {
    if (m_pieces.count() > m_committed)
        m_pieces.removeRange(m_committed, m_pieces.count() - m_committed);
}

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
    if (m_committed > m_pieces.count())
        m_committed = m_pieces.count();
}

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
    if (commit)
        m_committed = m_pieces.count();
    return true;
}
