#pragma once
// Cuts a book's text into fragments: runs of words between separators, each
// with the text positions of its first and last character (for multi-byte
// text the last one is the last byte of its last character). The text is
// read through a matcher that sees it as text, separators and items that
// show nothing: the plain-text matcher for plain text, the HTML matcher for
// HTML, where whitespace, tags that break the flow (P, BR, TD... but not B)
// and references to spaces separate, other tags and constructs show
// nothing, and the content of SCRIPT, SELECT, TEXTAREA and the like is
// passed over, as is everything before the body.
//
// The scanner hands fragments out in batches of about 4096 positions:
// seek stands before the first fragment that starts at or after a position
// (a position inside a word stands before the next word), nextBatch and
// previousBatch load the batch after or before the current one.
//
// Given the source's gaps (TextGaps), stepping back through a gap of the
// text counts its steps out instead of seeking each one: a seek that reads
// only in a gap finds nothing and lands a fixed distance before its position
// (see FragmentMatcher::seekMeetsGap), so each step of such a walk is known
// without reading.

#include "bookengine/base/Lexer.h"
#include "bookengine/base/SegmentedArray.h"
#include "bookengine/base/WideString.h"

#include <cstdint>
#include <memory>
#include <vector>

class BookSource;
class TextGaps;

struct TextFragment {
    WideString text;
    int32_t start = -1; // position of the first character
    int32_t end = -1;   // position of the last character
};

// What the scanner reads the text through.
class FragmentMatcher {
public:
    // Items of nextItem.
    static constexpr int32_t kError = -1;
    static constexpr int32_t kNothing = 0;
    static constexpr int32_t kSeparator = 1;
    static constexpr int32_t kText = 2;
    static constexpr int32_t kEnd = 3;

    FragmentMatcher(const FragmentMatcher&) = delete;
    FragmentMatcher& operator=(const FragmentMatcher&) = delete;

    // No current chunk and none can be loaded.
    virtual bool atEnd() = 0;
    // Reading stands at the start of the readable text.
    virtual bool atStart() = 0;
    // Stands at a token boundary at or after the position (see the
    // matchers); false when the text ends first.
    virtual bool seek(int32_t position) = 0;
    // The next item; text gets the text of a kText.
    virtual int32_t nextItem(WideString& text) = 0;
    virtual int32_t currentPosition() = 0;
    // Whether seek(position) would find nothing for reading only in a gap
    // of the text, judged from the gaps without reading: then *landing is
    // where it would stand (past the start of the readable text), and a seek
    // of a position further back whose landing lies at or after *gapStart
    // finds nothing and lands the same distance before its position too.
    virtual bool seekMeetsGap(int32_t position, int32_t* landing, int32_t* gapStart) = 0;
    // Takes the state seek(position) leaves when it meets a gap (so that the
    // seeks counted out leave what they would have left).
    virtual void noteGapSeek(int32_t position) = 0;
    virtual ~FragmentMatcher();

protected:
    explicit FragmentMatcher(TextGaps* gaps) : m_gaps(gaps) {}

    Lexer m_lexer;
    TextGaps* m_gaps = nullptr; // not owned; null when the source tells none
};

// Plain text: words are text, spaces, tabs and line ends separators.
class PlainFragmentMatcher : public FragmentMatcher {
public:
    explicit PlainFragmentMatcher(BookSource* source, TextGaps* gaps = nullptr);
    bool atEnd() override;
    bool atStart() override;
    // 0 stands at 0; any other position reads the token at the character
    // before it, so that reading starts at a token boundary.
    bool seek(int32_t position) override;
    int32_t nextItem(WideString& text) override;
    int32_t currentPosition() override { return m_lexer.currentPosition(); }
    // A seek reads from the character before its position: it lands there.
    bool seekMeetsGap(int32_t position, int32_t* landing, int32_t* gapStart) override;
    void noteGapSeek(int32_t) override {}
};

// HTML through the fragment automaton.
class HtmlFragmentMatcher : public FragmentMatcher {
public:
    // Tokens counted from the start when looking for the body start tag.
    static constexpr uint32_t kBodySearchTokens = 100;
    // How far a seek steps back for a boundary, each time.
    static constexpr int32_t kSeekStep = 256;

    explicit HtmlFragmentMatcher(BookSource* source, TextGaps* gaps = nullptr);
    bool atEnd() override;
    bool atStart() override;
    // At or before the body start: the body start. Otherwise from a token
    // boundary found before the position (stepping back while none lies
    // before it, never before the body start), on to the first text that
    // begins at or after the position and follows a separator.
    bool seek(int32_t position) override;
    int32_t nextItem(WideString& text) override;
    int32_t currentPosition() override { return m_lexer.currentPosition(); }
    // A seek whose boundary search begins in a gap lands where that search
    // reads first, kSeekStep + 1 before its position.
    bool seekMeetsGap(int32_t position, int32_t* landing, int32_t* gapStart) override;
    void noteGapSeek(int32_t position) override;

    // The position after the BODY start tag, 0 when none was found near
    // the start.
    int32_t bodyStart() const { return m_bodyStart; }

private:
    // What the last seek that searched for its boundary read: the position
    // asked for, the boundary search's start that landed by it, where it
    // landed, and the start of every text that followed a separator from
    // there on, up to where the seek stood (the last one) or to where the
    // text ended. A seek further back on the same search steps (a multiple
    // of kSeekStep before, the boundary before it) finds the same boundary
    // and reads the same items, so it is answered from these.
    struct Reading {
        bool valid = false;
        int32_t position = 0;
        int32_t searchStart = 0;
        int32_t boundary = 0;
        std::vector<int32_t> textStarts;
        int32_t stoppedAt = 0; // where the reading stopped when it found none
    };

    void findBodyStart(BookSource* source);
    void trackSkipped(uint32_t tag, bool endTag);
    void resetTags();
    // Whether the last reading answers a seek of the position.
    bool readingAnswers(int32_t position) const;
    // The seek from the last reading, when it can answer for the position.
    bool seekFromReading(int32_t position, bool& result);

    Reading m_reading;
    int32_t m_bodyStart = 0;
    uint32_t m_tagId = 0;
    bool m_endTag = false;
    uint32_t m_skipped = 0; // the element being passed over, 0 for none
    uint32_t m_skipDepth = 0;
};

class FragmentScanner {
public:
    // The positions one batch begins within, and the fragments room is
    // made for at each seek.
    static constexpr int32_t kBatchSpan = 4096;
    static constexpr uint32_t kBatchRoom = 1024;

    // The matcher by the source's content kind (1 plain text, 2 HTML; any
    // other kind gives a scanner with no fragments). The source is read,
    // not owned; it must outlive the scanner. The gaps, when given, are
    // those of the same source.
    explicit FragmentScanner(BookSource* source, TextGaps* gaps = nullptr);
    ~FragmentScanner();
    FragmentScanner(const FragmentScanner&) = delete;
    FragmentScanner& operator=(const FragmentScanner&) = delete;

    // Empties the batch and stands before the first fragment that starts at
    // or after the position (limited to the text).
    void seek(int32_t position);
    // Replaces the batch with the fragments that follow it; false when the
    // last batch reached the end of the text (the batch kept).
    bool nextBatch();
    // Replaces the batch with the fragments before it; false when it began
    // at the start of the text (the batch kept).
    bool previousBatch();

    // The batch's fragments are read as they are asked for: nextBatch reads
    // its first one, hasFragment up to the one asked for, and count, atEnd
    // and the next nextBatch the rest of the batch.
    uint32_t count();
    // Whether the batch holds fragment i.
    bool hasFragment(uint32_t index);
    // Fragment i of the batch (i below count(), or hasFragment(i) true).
    const TextFragment& fragment(uint32_t index) const { return m_fragments.at(index); }

    bool atEnd();
    bool atStart() const { return m_atStart; }
    // The end of the source's text.
    int32_t endPosition() const { return m_end; }
    int32_t batchStart() const { return m_batchStart; }
    bool hasMatcher() const { return m_matcher != nullptr; }

private:
    // Reads the whole batch from the matcher's place; true when it holds a
    // fragment.
    bool collectBatch();
    void openBatch();
    // Reads fragments while the open batch holds fewer than wanted.
    void collect(uint32_t wanted);
    bool scanFragment(TextFragment& fragment);
    bool stepBack();
    void countOutGapSteps();

    std::unique_ptr<FragmentMatcher> m_matcher;
    WideString m_text;
    bool m_moreInput = false;
    bool m_collecting = false; // the batch has fragments not read yet
    bool m_atEnd = true;
    bool m_atStart = true;
    int32_t m_end = 0;
    int32_t m_batchStart = 0;
    int32_t m_limit = 0;
    TypedSegmentedArray<TextFragment> m_fragments;
};
