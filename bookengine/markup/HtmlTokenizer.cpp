#include "bookengine/markup/HtmlTokenizer.h"

#include "bookengine/base/ByteStream.h"
#include "bookengine/base/CharFolding.h"
#include "bookengine/base/CharProperties.h"
#include "bookengine/markup/AttributeValue.h"
#include "bookengine/markup/HtmlNames.h"

namespace {

constexpr uint32_t kMaxNameLength = 64;
constexpr uint32_t kMaxReferenceLength = 32;
constexpr uint32_t kRawTextRun = 255;

bool isLetter(int32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(int32_t c) {
    return c >= '0' && c <= '9';
}
bool isNameStart(int32_t c) {
    return isLetter(c) || c == '_';
}
bool isNameChar(int32_t c) {
    return isNameStart(c) || isDigit(c) || c == '-' || c == ':';
}
bool isBreakAnywhere(int32_t c) {
    return c == 0x200C || (c >= 0 && isCjkChar(static_cast<char16_t>(c)));
}
int32_t foldLower(int32_t c) {
    return (c >= 'A' && c <= 'Z') ? c + 32 : c;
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
// Reading the input

HtmlTokenizer::HtmlTokenizer() : m_attributes(4) {}

HtmlTokenizer::~HtmlTokenizer() {
    releaseChunk();
}

void HtmlTokenizer::releaseChunk() {
    if (m_hasChunk && m_source)
        m_source->releaseTextChunk(m_chunk.number);
    m_hasChunk = false;
}

bool HtmlTokenizer::loadChunkAt(int32_t position) {
    releaseChunk();
    m_nextPosition = position;
    if (!m_source || position < 0 || !m_source->textChunkAt(position, &m_chunk, m_argument, 0)) {
        m_atEnd = true;
        return false;
    }
    m_hasChunk = true;
    const int32_t before = m_source->runStart(m_chunk.start, position, m_argument);
    m_index = before > 0 ? static_cast<uint32_t>(before) : 0;
    if (m_index >= m_chunk.length) {
        // Nothing of this chunk is left: on to the next one.
        const int64_t next = static_cast<int64_t>(m_chunk.start) + m_chunk.textUnits;
        if (next <= position || next > INT32_MAX) {
            releaseChunk();
            m_atEnd = true;
            return false;
        }
        return loadChunkAt(static_cast<int32_t>(next));
    }
    return true;
}

int32_t HtmlTokenizer::peek(uint32_t ahead) {
    if (m_atEnd)
        return -1;
    if (!m_hasChunk && !loadChunkAt(m_nextPosition))
        return -1;
    const uint64_t at = static_cast<uint64_t>(m_index) + ahead;
    if (at < m_chunk.length)
        return m_chunk.text[at];
    // A look past this chunk: the next one, briefly.
    uint64_t skip = at - m_chunk.length;
    int64_t next = static_cast<int64_t>(m_chunk.start) + m_chunk.textUnits;
    for (uint32_t guard = 0; guard < 4; ++guard) {
        if (next <= m_chunk.start || next > INT32_MAX)
            return -1;
        TextChunk other;
        if (!m_source->textChunkAt(static_cast<int32_t>(next), &other, m_argument, 0))
            return -1;
        const int32_t start =
            m_source->runStart(other.start, static_cast<int32_t>(next), m_argument);
        const uint64_t index = static_cast<uint64_t>(start > 0 ? start : 0) + skip;
        int32_t result = -1;
        const bool inside = index < other.length;
        if (inside)
            result = other.text[index];
        else
            skip = index - other.length;
        const int64_t following = static_cast<int64_t>(other.start) + other.textUnits;
        m_source->releaseTextChunk(other.number);
        if (inside)
            return result;
        if (following <= next)
            return -1;
        next = following;
    }
    return -1;
}

void HtmlTokenizer::advance(uint32_t n) {
    while (n > 0 && !m_atEnd) {
        if (!m_hasChunk && !loadChunkAt(m_nextPosition))
            return;
        const uint32_t left = m_chunk.length - m_index;
        if (n < left) {
            m_index += n;
            return;
        }
        n -= left;
        const int64_t next = static_cast<int64_t>(m_chunk.start) + m_chunk.textUnits;
        if (next <= m_chunk.start || next > INT32_MAX) {
            releaseChunk();
            m_atEnd = true;
            return;
        }
        loadChunkAt(static_cast<int32_t>(next));
    }
}

int32_t HtmlTokenizer::currentPosition() {
    if (!m_hasChunk)
        return m_nextPosition;
    return m_source->runEnd(m_chunk.start, static_cast<int32_t>(m_index), m_argument);
}

bool HtmlTokenizer::sourcePosition(int32_t* position) {
    if (!position || !m_source)
        return false;
    peek(); // a position at a chunk's end is the next chunk's start
    *position = m_atEnd && !m_hasChunk ? m_nextPosition : currentPosition();
    return true;
}

// ---------------------------------------------------------------------------
// Tokens

void HtmlTokenizer::open(BookSource* source, int32_t argument) {
    releaseChunk();
    m_source = source;
    m_argument = argument;
    seek(0, false);
}

bool HtmlTokenizer::seek(int32_t position, bool) {
    releaseChunk();
    m_attributes.clear();
    m_text.setEmpty();
    m_tagId = 0;
    m_endTag = m_emptyTag = false;
    m_inScript = false;
    m_kind = kHtmlTokenNone;
    m_atEnd = false;
    m_nextPosition = position < 0 ? 0 : position;
    m_rereadLimit = 0;
    return m_source != nullptr;
}

void HtmlTokenizer::setInputPosition(int32_t position) {
    releaseChunk();
    m_atEnd = false;
    m_nextPosition = position < 0 ? 0 : position;
}

void HtmlTokenizer::seekWithin(int32_t position) {
    m_rereadLimit = currentPosition();
    if (position < m_rereadLimit)
        setInputPosition(position);
}

void HtmlTokenizer::close() {
    if (m_kind != kHtmlTokenTag)
        m_attributes.clear();
    releaseChunk();
}

uint32_t HtmlTokenizer::tagKind(bool* endTag, bool* emptyTag) {
    const bool isTag = m_kind == kHtmlTokenTag;
    if (endTag)
        *endTag = isTag && m_endTag;
    if (emptyTag)
        *emptyTag = isTag && m_emptyTag;
    return isTag ? m_tagId : 0;
}

const HtmlAttribute* HtmlTokenizer::attributeAt(uint32_t index) {
    return index < m_attributes.count() ? &m_attributes.at(index) : nullptr;
}

void HtmlTokenizer::skipPast(const char16_t* terminator, uint32_t length) {
    // The last `length` characters read, compared with the terminator.
    char16_t window[4] = {0, 0, 0, 0};
    for (uint32_t read = 0;; ++read) {
        const int32_t c = peek();
        if (c < 0)
            return;
        advance();
        for (uint32_t k = 0; k + 1 < length; ++k)
            window[k] = window[k + 1];
        window[length - 1] = static_cast<char16_t>(c);
        if (read + 1 >= length) {
            uint32_t k = 0;
            while (k < length && window[k] == terminator[k])
                ++k;
            if (k == length)
                return;
        }
    }
}

bool HtmlTokenizer::readReference(WideString& out) {
    // At "&": "&#" digits, "&#x" hex digits or "&" and a name, ";" optional.
    uint32_t n = 1;
    uint32_t codePoint = 0;
    bool valid = false;
    if (peek(1) == '#') {
        const bool hex = peek(2) == 'x' || peek(2) == 'X';
        n = hex ? 3 : 2;
        uint32_t digits = 0;
        for (int32_t c = peek(n); digits < 8; c = peek(n)) {
            const int32_t d = hex ? hexValue(c) : (isDigit(c) ? c - '0' : -1);
            if (d < 0)
                break;
            codePoint = codePoint * (hex ? 16u : 10u) + static_cast<uint32_t>(d);
            ++digits;
            ++n;
        }
        valid = digits > 0;
    } else {
        char16_t name[kMaxReferenceLength];
        uint32_t length = 0;
        for (int32_t c = peek(n); length < kMaxReferenceLength && (isLetter(c) || isDigit(c));
             c = peek(n)) {
            name[length++] = static_cast<char16_t>(c);
            ++n;
        }
        const uint16_t id = lookupCharacterReferenceName(name, length);
        if (id) {
            codePoint = characterReferenceCodePoint(id);
            valid = true;
        }
    }
    if (!valid) {
        advance();
        return out.append(u"&", 1);
    }
    if (peek(n) == ';')
        ++n;
    advance(n);
    if (codePoint == 0xAD)
        return true; // a soft hyphen leaves nothing in the text
    if (codePoint == 0 || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        codePoint = 0xFFFD;
    return out.appendChar(codePoint);
}

bool HtmlTokenizer::readAttributeValue(WideString& value) {
    value.setEmpty();
    const int32_t quote = peek();
    if (quote == '"' || quote == '\'') {
        advance();
        for (uint32_t guard = 0; guard < 0x100000; ++guard) {
            const int32_t c = peek();
            if (c < 0 || c == '<' || c == '>')
                return false;
            if (c == quote) {
                advance();
                return true;
            }
            if (c == '&') {
                if (!readReference(value))
                    return false;
                continue;
            }
            const char16_t unit = static_cast<char16_t>(c);
            if (!value.append(&unit, 1))
                return false;
            advance();
        }
        return false;
    }
    for (uint32_t guard = 0; guard < 0x100000; ++guard) {
        const int32_t c = peek();
        if (c < 0 || isSpaceChar(c) || c == '>' || c == '=' || c < 32)
            return true;
        if (c == '/' && peek(1) == '>')
            return true;
        if (c == '&') {
            if (!readReference(value))
                return false;
            continue;
        }
        const char16_t unit = static_cast<char16_t>(c);
        if (!value.append(&unit, 1))
            return false;
        advance();
    }
    return true;
}

bool HtmlTokenizer::readTag() {
    // At "<".
    const int32_t next = peek(1);
    if (next == '!') {
        if (peek(2) == '-' && peek(3) == '-') {
            advance(4);
            skipPast(u"-->", 3);
        } else if (peek(2) == '[' && peek(3) == 'C' && peek(4) == 'D' && peek(5) == 'A' &&
                   peek(6) == 'T' && peek(7) == 'A' && peek(8) == '[') {
            advance(9);
            skipPast(u"]]>", 3); // CDATA contributes nothing
        } else {
            skipPast(u">", 1);
        }
        return false;
    }
    if (next == '?') {
        skipPast(u">", 1);
        return false;
    }
    const bool endTag = next == '/';
    const uint32_t nameStart = endTag ? 2 : 1;
    if (!isNameStart(peek(nameStart))) {
        skipPast(u">", 1); // no tag name: the construct is dropped
        return false;
    }
    advance(nameStart);
    char16_t name[kMaxNameLength];
    uint32_t length = 0;
    for (int32_t c = peek(); isNameChar(c); c = peek()) {
        if (length < kMaxNameLength)
            name[length] = static_cast<char16_t>(c);
        ++length;
        advance();
    }
    const uint32_t id = length <= kMaxNameLength ? lookupHtmlName(name, length) : 0;
    if (!isTagName(id)) {
        skipPast(u">", 1);
        return false;
    }
    if (endTag) {
        skipPast(u">", 1);
        m_tagId = id;
        m_endTag = true;
        m_emptyTag = false;
        return true;
    }
    m_attributes.clear();
    bool empty = false;
    for (;;) {
        int32_t c = peek();
        while (isSpaceChar(c)) {
            advance();
            c = peek();
        }
        if (c < 0)
            return false; // the input ended inside the tag: it is lost
        if (c == '>') {
            advance();
            break;
        }
        if (c == '/' && peek(1) == '>') {
            advance(2);
            empty = true;
            break;
        }
        if (!isNameStart(c)) {
            if (c == '=' || c == '"' || c == '\'') {
                skipPast(u">", 1); // a lexical error drops the tag
                return false;
            }
            advance();
            continue;
        }
        length = 0;
        for (c = peek(); isNameChar(c); c = peek()) {
            if (length < kMaxNameLength)
                name[length] = static_cast<char16_t>(c);
            ++length;
            advance();
        }
        const uint32_t attributeId = length <= kMaxNameLength ? lookupHtmlName(name, length) : 0;
        c = peek();
        while (isSpaceChar(c)) {
            advance();
            c = peek();
        }
        HtmlAttribute attribute;
        attribute.nameId = attributeId;
        attribute.valueRead = true;
        if (c == '=') {
            advance();
            c = peek();
            while (isSpaceChar(c)) {
                advance();
                c = peek();
            }
            if (!readAttributeValue(attribute.value)) {
                skipPast(u">", 1);
                m_attributes.clear();
                return false;
            }
        }
        if (attributeId != 0 && m_attributes.append(attribute) < 0) {
            skipPast(u">", 1);
            return false;
        }
    }
    m_tagId = id;
    m_endTag = false;
    m_emptyTag = empty;
    if (id == kHtmlScript && !empty)
        m_inScript = true;
    return true;
}

void HtmlTokenizer::readRawText() {
    // Up to "</script" (any case); the end tag itself is read as a tag next.
    static const char kEnd[] = "</script";
    for (uint32_t n = 0; n < kRawTextRun; ++n) {
        const int32_t c = peek();
        if (c < 0) {
            m_inScript = false;
            return;
        }
        if (c == '<' && peek(1) == '/') {
            bool match = true;
            for (uint32_t k = 2; k < 8 && match; ++k)
                match = foldLower(peek(k)) == kEnd[k];
            if (match && !isNameChar(peek(8))) {
                m_inScript = false;
                return;
            }
        }
        const char16_t unit = static_cast<char16_t>(c);
        if (!m_text.append(&unit, 1))
            return;
        advance();
    }
}

int32_t HtmlTokenizer::nextToken() {
    m_text.setEmpty();
    if (m_kind == kHtmlTokenTag)
        m_attributes.clear();
    m_tagId = 0;
    m_endTag = m_emptyTag = false;
    for (;;) {
        const int32_t c = peek();
        if (c < 0) {
            m_kind = kHtmlTokenEnd;
            return m_kind;
        }
        if (m_inScript) {
            readRawText();
            if (!m_text.isEmpty()) {
                m_kind = kHtmlTokenText;
                return m_kind;
            }
            continue;
        }
        if (c == '<') {
            if (readTag()) {
                m_kind = kHtmlTokenTag;
                return m_kind;
            }
            continue;
        }
        if (isSpaceChar(c)) {
            for (int32_t s = c; isSpaceChar(s); s = peek()) {
                const char16_t unit = static_cast<char16_t>(s);
                m_text.append(&unit, 1);
                advance();
            }
            m_kind = kHtmlTokenSpace;
            return m_kind;
        }
        if (isBreakAnywhere(c)) {
            const char16_t unit = static_cast<char16_t>(c);
            m_text.append(&unit, 1);
            advance();
            m_kind = kHtmlTokenBreakText;
            return m_kind;
        }
        for (uint32_t n = 0; n < kTextRun; ++n) {
            const int32_t t = peek();
            if (t < 0 || t == '<' || isSpaceChar(t) || isBreakAnywhere(t))
                break;
            if (t == '&') {
                readReference(m_text);
                continue;
            }
            const char16_t unit = static_cast<char16_t>(t);
            if (!m_text.append(&unit, 1))
                break;
            advance();
        }
        if (!m_text.isEmpty()) {
            m_kind = kHtmlTokenText;
            return m_kind;
        }
    }
}

uint32_t HtmlTokenizer::skipElement() {
    if (m_kind != kHtmlTokenTag || m_endTag || m_emptyTag)
        return m_tagId;
    const uint32_t id = m_tagId;
    uint32_t depth = 1;
    for (;;) {
        const int32_t kind = nextToken();
        if (kind == kHtmlTokenEnd)
            return 0;
        if (kind != kHtmlTokenTag || m_tagId != id)
            continue;
        if (m_endTag) {
            if (--depth == 0)
                return id;
        } else if (!m_emptyTag) {
            ++depth;
        }
    }
}

bool HtmlTokenizer::saveState(ByteStream& stream) {
    // This scanner keeps no element stack and no queued end tags.
    return stream.writeUInt32(static_cast<uint32_t>(currentPosition())) && stream.writeUInt32(0) &&
           stream.writeUInt32(0);
}

bool HtmlTokenizer::restoreState(ByteStream& stream) {
    if (stream.remaining() < 12)
        return false;
    uint32_t position = 0;
    uint32_t depth = 0;
    uint32_t queued = 0;
    if (!stream.readUInt32(&position) || !stream.readUInt32(&depth) || !stream.readUInt32(&queued))
        return false;
    const uint64_t lists = static_cast<uint64_t>(depth) + queued;
    const uint64_t padded = (lists + 3) & ~uint64_t{3};
    if (padded > stream.remaining() || !stream.skip(static_cast<uint32_t>(padded)))
        return false;
    if (queued > 0 && stream.remaining() >= 4) {
        uint32_t queuePosition = 0;
        stream.readUInt32(&queuePosition);
    }
    if (!seek(static_cast<int32_t>(position), false))
        return false;
    m_rereadLimit = 0;
    return true;
}
