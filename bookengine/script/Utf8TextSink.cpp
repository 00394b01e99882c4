#include "bookengine/script/Utf8TextSink.h"

namespace {
constexpr uint32_t kContentMode = 7;
constexpr uint32_t kSkipMode = 4;
} // namespace

Utf8TextSink::Utf8TextSink(XmlWriter* handler) : m_handler(handler), m_pieces(4) {
    m_inputPage.setCodePage(kCodePageUtf8);
    m_textPage.setCodePage(kCodePageUtf16);
}

Utf8TextSink::~Utf8TextSink() { clear(); }

bool Utf8TextSink::begin() {
    m_carryCount = 0;
    clear();
    m_error = 0;
    m_endTag = false;
    m_state = kXmlStateContent;
    m_lexer.selectMode(kContentMode);
    m_lexer.resetState();
    return m_error == 0;
}

bool Utf8TextSink::write(const uint8_t* bytes, uint32_t count) {
    (void)bytes;
    return count == 0;
}

bool Utf8TextSink::end() {
    m_state = kXmlStateIdle;
    return false;
}

void Utf8TextSink::abort() {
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
