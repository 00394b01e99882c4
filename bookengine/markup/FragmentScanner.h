#pragma once
// Cuts a book's text into fragments: runs of text between whitespace and
// markup (tags, comments, declarations), each with the text positions of its first and last
// character (the last character's position is the one before the text that follows it, so for
// multi-byte text it is the last byte). The markup is read with the HTML tokenizer and skipped; so
// is everything before the body, the head and the content of elements that show no text (scripts,
// styles, guides, form lists and the like).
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
    // that start before minStart are dropped. With strict, no fragment that
    // starts at or after limit is kept, and reading stops at the first; without
    // it, reading stops at the first token beyond limit that begins a
    // fragment once one fragment was kept. *next receives where the reading
    // stopped (where reading can start again), or the end of the text.
    void collect(int32_t from, int32_t minStart, int32_t limit, bool strict,
                 std::vector<TextFragment>& out, int32_t* next);
    // A position at or before the given one at which the tokenizer can
    // start: a tag's "<", the character after a tag's ">", or (with no
    // markup nearby) after whitespace; moved before an element whose text
    // is not shown (or a comment) that it lies in; the body start when none
    // is found.
    int32_t syncPointBefore(int32_t position);
    struct TextWindow;
    // The text before a position, at most maxUnits units of it (never
    // before the body start); false when there is none.
    bool readWindow(int32_t position, uint32_t maxUnits, TextWindow& window);
    int32_t windowPosition(const TextWindow& window, uint32_t index);
    // The index moved before the start of a skipped element (or comment)
    // that it lies in, as far as the window shows.
    uint32_t leaveSkippedElement(const TextWindow& window, uint32_t index) const;
    void findBodyStart();
    class UnitReader;
    // Where the text of a token read from before to after begins: before,
    // unless the tokenizer passed over markup that shows nothing first.
    int32_t textStart(int32_t before, int32_t after, uint32_t units);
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
