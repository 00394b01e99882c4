#pragma once
// Cuts a book's text into fragments: runs of text between whitespace and
// markup, each with the text positions of its first and last character
// (the last character's position is the one before the text that follows
// it, so for multi-byte text it is the last byte). The markup is read with
// the HTML tokenizer and skipped; so is everything before the body, the head
// and the content of elements that show no text (scripts, styles, guides,
// form lists and the like).
//
// The scanner hands the fragments out in batches of about 4096 positions:
// seek stands before the first fragment that starts at or after a position,
// nextBatch and previousBatch load the batch after or before the current
// one. Batch boundaries always lie between fragments, so walking forward
// and walking backward meet the same fragments.

#include "bookengine/base/WideString.h"

#include <cstdint>
#include <vector>

class BookSource;
class HtmlTokenizer;

struct TextFragment {
    WideString text;
    int32_t start = -1; // position of the first character
    int32_t end = -1;   // position of the last character
};

class FragmentScanner {
public:
    // The source is read, not owned; it must outlive the scanner.
    explicit FragmentScanner(BookSource* source);
    ~FragmentScanner();
    FragmentScanner(const FragmentScanner&) = delete;
    FragmentScanner& operator=(const FragmentScanner&) = delete;

    // Empties the batch and stands before the first fragment that starts at
    // or after the position (limited to the text). A position inside a word
    // stands before the next word.
    void seek(int32_t position);
    // Replaces the batch with the fragments that follow it; false (and the
    // batch kept) when there are none.
    bool nextBatch();
    // Replaces the batch with the fragments that precede it; false (and the
    // batch kept) when there are none.
    bool previousBatch();

    uint32_t count() const { return static_cast<uint32_t>(m_fragments.size()); }
    // Fragment i of the batch (i below count()).
    const TextFragment& fragment(uint32_t index) const { return m_fragments[index]; }

    // True when the batch reaches the end of the text (no fragment follows),
    // or begins at the start of the readable text.
    bool atEnd() const { return m_batchEnd >= m_end; }
    bool atStart() const { return m_batchStart <= m_bodyStart; }
    // The end of the source's text.
    int32_t endPosition() const { return m_end; }
    // Where the readable text begins (after the body start tag when the
    // text has one near its start).
    int32_t bodyStart() const { return m_bodyStart; }

    // Positions a batch spans at most (a longer fragment makes a batch of
    // its own).
    static constexpr int32_t kBatchSpan = 4096;

private:
    enum class Stop { Limit, End };
    // Reads fragments from a position where reading can start. Fragments
    // that start before minStart are dropped. With strict, reading stops at
    // the first fragment that starts at or after limit; without it, at the
    // first such fragment once one fragment was kept. *next receives where
    // the reading stopped: that fragment's start, or the end of the text.
    void collect(int32_t from, int32_t minStart, int32_t limit, bool strict,
                 std::vector<TextFragment>& out, int32_t* next);
    // A position at or before the given one at which the tokenizer can
    // start: a tag's "<", the character after a ">", or (with no markup
    // nearby) after whitespace; the body start when none is found.
    int32_t syncPointBefore(int32_t position);
    void findBodyStart();
    bool isSkippedElement(uint32_t id) const;

    BookSource* m_source;
    HtmlTokenizer* m_tokenizer;
    int32_t m_end = 0;
    int32_t m_bodyStart = 0;
    // The batch holds the fragments starting in [m_batchStart, m_batchEnd).
    int32_t m_batchStart = 0;
    int32_t m_batchEnd = 0;
    std::vector<TextFragment> m_fragments;
    std::vector<uint32_t> m_skippedIds;
};
