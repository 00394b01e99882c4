#pragma once
// The lexer of the markup tokenizers, with a way around the table walk: a
// tokenizer that recognises a common raw token itself (a word, a run of
// whitespace, a reference) in the characters of the current chunk ends it
// here, and the lexer holds it as it holds a token its own scan ended inside
// the chunk; or the tokenizer takes such a token's text itself, and the
// lexer only moves past it. Anything else goes through nextToken as before.

#include "bookengine/base/Lexer.h"

#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

class MarkupLexer : public Lexer {
public:
    // A markup lexer reads characters of one unit each: it has no lead-unit
    // table, which would make its tokenizers' own scans miscount.
    void setLeadUnitTable(const uint8_t* table) = delete;

    // The characters of the current chunk from the next one on (the next
    // chunk loaded first) and their count; null at the end of the text.
    const char16_t* scannable(uint32_t* count) { return hasTables() ? peekChunk(count) : nullptr; }

    // Ends a token of the n characters scannable gave first (1 <= n, and
    // a character after them in the chunk or n the whole budget), which
    // reached instruction `instruction`, a final one that keeps the mode:
    // the characters become the collected text, a span of the chunk.
    __attribute__((always_inline)) void endScannedToken(uint32_t n, int32_t instruction) {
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

    // out := the characters of the token endScannedToken just ended, sharing
    // the chunk's text.
    void scannedText(WideString& out) const {
        m_chunks.atUnchecked(static_cast<uint32_t>(m_spanEntry))
            .text.substring(out, m_spanFrom, m_spanLength);
    }

    // The count of what scannable gives when a chunk is current, without
    // loading one, and at *text the characters: 0 when none is (at the end
    // of a chunk, after a seek). For a tokenizer whose tables are installed.
    uint32_t currentChunkRest(const char16_t** text) const {
        if (m_current < 0)
            return 0;
        *text = m_currentText + m_index;
        return m_currentLength - m_index;
    }

    // Consumes the first n characters currentChunkRest gave (1 <= n <= their
    // count) as a whole token, out sharing them from the chunk; nothing of
    // the token is kept as pending text, so the tokenizer calls it only
    // while nothing is pending (clearPending).
    __attribute__((always_inline)) void takeChunkToken(uint32_t n, WideString& out) {
        const uint32_t from = m_index;
        m_index += n;
        if (m_index >= m_currentLength)
            m_current = -1;
        // Token after token shares the same chunk: the count changes only
        // when out held another text.
        if (!out.reshare(*m_currentString, from, n))
            shareChunkText(from, n, out);
    }

private:
    __attribute__((noinline)) void shareChunkText(uint32_t from, uint32_t n,
                                                  WideString& out) const {
        m_currentString->substring(out, from, n);
    }
};

// The length of the run of characters above U+0020 that starts at p[0] (one
// of them), at most limit; the count characters from p on may be read.
inline uint32_t printableRunLength(const char16_t* p, uint32_t count, uint32_t limit) {
    uint32_t n = 1;
#if defined(__SSE2__)
    // Eight units at a time: a unit is at most U+0020 when subtracting 0x20
    // with saturation leaves 0.
    const __m128i space = _mm_set1_epi16(' ');
    const __m128i zero = _mm_setzero_si128();
    if (count > 8) {
        // Most runs end within the eight units after the first.
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
        const unsigned stops = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_subs_epu16(units, space), zero)));
        if (stops) {
            n += static_cast<uint32_t>(__builtin_ctz(stops)) / 2;
            return n < limit ? n : limit;
        }
        n = 9;
    }
    while (n < limit && n + 8 <= count) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n));
        const unsigned stops = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_subs_epu16(units, space), zero)));
        if (stops) {
            n += static_cast<uint32_t>(__builtin_ctz(stops)) / 2;
            return n < limit ? n : limit;
        }
        n += 8;
    }
    if (n >= limit)
        return limit;
#endif
    while (n < limit && p[n] > ' ')
        ++n;
    return n;
}
