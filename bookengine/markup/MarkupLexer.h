#pragma once
// The lexer of the markup tokenizers, with a way around the table walk: a
// tokenizer that recognises a common raw token itself (a word, a run of
// whitespace, a reference) in the characters of the current chunk ends it
// here, and the lexer holds it as it holds a token its own scan ended inside
// the chunk. Anything else goes through nextToken as before.

#include "bookengine/base/Lexer.h"

#include <cstdint>

class MarkupLexer : public Lexer {
public:
    // The characters of the current chunk from the next one on (the next
    // chunk loaded first) and their count; null at the end of the text, or
    // when characters may take several units (the table walk classifies
    // those).
    const char16_t* scannable(uint32_t* count) {
        return m_leadUnits || !hasTables() ? nullptr : peekChunk(count);
    }

    // Ends a token of the n characters scannable gave first (1 <= n, and
    // a character after them in the chunk or n the whole budget), which
    // reached instruction `instruction`, a final one that keeps the mode:
    // the characters become the collected text, a span of the chunk.
    void endScannedToken(uint32_t n, int32_t instruction) {
        clearPending();
        m_state = 0;
        m_spanEntry = m_current;
        m_spanFrom = m_index;
        m_spanLength = n;
        m_index += n;
        if (m_index >= m_currentLength)
            m_current = -1;
        m_lastResult = instruction;
        m_lastFinal = true;
    }
};
