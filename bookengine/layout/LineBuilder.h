#pragma once
// What the line builder works with while it fills one line: the box the
// line goes into, the horizontal constraints of the paragraph, the vertical
// extent of the line, and the four most recent places where the line could
// end, to fall back on when a word overflows.
//
// LineBuilder builds the lines (buildLine and completeLine).

#include "bookengine/base/Rect.h"
#include "bookengine/layout/DisplayList.h"

#include "bookengine/base/RefPtr.h"
#include "bookengine/base/SegmentedArray.h"
#include "bookengine/base/WeakRef.h"
#include "bookengine/layout/PageRecord.h"
#include "bookengine/layout/ScreenLayout.h"
#include "bookengine/markup/ElementStyle.h"

#include <cstdint>

// The rectangle lines are stacked into: a column of the page or a table
// cell. Of the two pending margins (the bottom margin of what came before,
// the top margin of what follows) only the larger counts.
struct LineBox {
    LineBox() = default;
    LineBox(int32_t x, int32_t y, int32_t width, int32_t height)
        : x(x), y(y), width(width), height(height) {}

    int32_t usedHeight = 0;
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t marginBefore = 0;
    int32_t marginAfter = 0;
    bool full = false;

    int32_t pendingMargin() const {
        return marginBefore > marginAfter ? marginBefore : marginAfter;
    }
    // 0 when full, else the height left below the larger pending margin.
    int32_t remainingHeight() const;
    // Where the next line starts, offset from the left edge.
    Point nextLineOrigin(int32_t offset) const;
    // The larger margin and the height are used up; both margins cleared.
    void advance(int32_t lineHeight);
    int32_t usedWithMargin() const { return usedHeight + pendingMargin(); }
    void reset(int32_t used);
};

// The indents of the current paragraph and the width they leave.
struct IndentState {
    int32_t left = 0;
    int32_t right = 0;
    int32_t available = 0;
    bool bordered = false;

    // Takes the box width as the available width; when the indents and a
    // border leave less than nothing, both indents go. The width left for
    // text.
    int32_t apply(int32_t boxWidth);
    // The indents a format gives a line: the left margin, plus the
    // first-line indent on the lines it applies to (bit 31 of the indent
    // clear: the first line; set: every line but the first), and the right
    // margin; the bordered flag from the format.
    void fromFormat(int32_t boxWidth, const ParagraphFormat& format, bool firstLine,
                    int32_t fontSize);
};

// The vertical extent of a line while it is built.
struct LineMetrics {
    // Flags.
    static constexpr uint8_t kTopEdge = 0x01;
    static constexpr uint8_t kBottomEdge = 0x02;
    static constexpr uint8_t kHasText = 0x04;
    static constexpr uint8_t kFinished = 0x08;
    static constexpr uint8_t kAlignMask = 0x30; // of the object setting the minimum
    static constexpr uint8_t kAlignCentre = 0x00;
    static constexpr uint8_t kAlignTop = 0x10;
    static constexpr uint8_t kAlignBottom = 0x20;

    int32_t fontAscent = 0; // the largest of the styles on the line
    int32_t fontDescent = 0;
    int32_t objectAscent = 0; // of baseline-aligned objects
    int32_t objectDescent = 0;
    int32_t minimumHeight = 0;
    int32_t middleExtent = 0;  // tallest object centred on the text middle
    int32_t textTopExtent = 0; // tallest object hung from the text top
    int32_t baseline = 0;
    int32_t height = 0;
    uint8_t flags = 0;
    int32_t above = 0;
    int32_t below = 0;
    int32_t extraSpacing = 0; // the context's spacing below every line

    int32_t spaceAbove() const { return ((flags & kTopEdge) ? 1 : 0) + above; }
    int32_t spaceBelow() const { return ((flags & kBottomEdge) ? 1 : 0) + below + extraSpacing; }
    // Clears all but the extra spacing and flag bits 4-7.
    void reset();
    void addFont(int32_t ascent, int32_t descent);
    // An object of height h with vertical space v and baseline offset o,
    // by its vertical alignment (EmbeddedItem's values).
    void addObject(int32_t h, int32_t v, int32_t o, int32_t alignment);
    // The baseline and height from what the line holds.
    void finish();
};

// What was placed last on the line.
enum class LinePlaced : uint8_t { kNothing, kText, kObject };

// Everything a break candidate restores.
struct LineState {
    int32_t lineWidth = 0; // the whole width the indents leave
    int32_t remaining = 0;
    int32_t pendingGap = 0;
    int32_t gapCount = 0;
    DisplayListMark mark;
    LinePlaced placed = LinePlaced::kNothing;
    TextStyle style;
    ParagraphFormat format;
    LineMetrics metrics;
    IndentState indents;
    uint8_t lineFlags = 0; // LineRecord flags gathered so far
    bool lineStart = true;
    char16_t firstChar = u' '; // of the current word
    char16_t lastChar = u' ';
};

// A place where the line may end: the state there, the first character
// of the word that begins there and the last character of that word.
struct BreakCandidate {
    LineState state;
    char16_t firstChar = u' ';
    char16_t lastChar = u' ';
    bool atObject = false; // an embedded item always allows a break
};

// The four most recent candidates.
class BreakCandidateRing {
public:
    static constexpr int kSize = 4;

    void record(const BreakCandidate& candidate);
    // The slot of a new newest candidate, its characters and object flag
    // as a new candidate's, for the caller to write its state into (the
    // line state is copied once, not into a candidate and then the ring).
    BreakCandidate& push();
    // The newest candidate's word now ends with the character.
    void updateLastChar(char16_t c);
    int count() const { return m_count; }
    // Candidate i back from the newest (0 the newest); i below count().
    const BreakCandidate& back(int i) const { return m_entries[(m_write + kSize - 1 - i) % kSize]; }
    // Restores the state of the best candidate: the newest one at which a
    // break is allowed (looking back through the ring), or the newest one
    // when none is or when the allowed one is the line's first item. False
    // when the ring is empty.
    bool choose(LineState& state) const;

private:
    BreakCandidate m_entries[kSize];
    int m_write = 0;
    int m_count = 0;
};

// Characters a line may not start with (closing punctuation) and may not
// end with (opening punctuation).
bool breaksNotBefore(char16_t c);
bool breaksNotAfter(char16_t c);

class LayoutContext;
struct LayoutRunState;
struct LineBox;
struct LineMetrics;

class LineBuilder {
public:
    explicit LineBuilder(LayoutContext& context) : m_context(context) {}
    LineBuilder(const LineBuilder&) = delete;
    LineBuilder& operator=(const LineBuilder&) = delete;

    // Line building
    // Builds one line at the mark into the box: a line record in front of
    // the items it takes, words broken or moved where they overflow. fits
    // (the first line of a box always fits) moves the mark past the line;
    // a line that does not fit leaves the mark at its record. produced is
    // false when the line stopped at a table before taking anything (the
    // record stays a zero-height marker); passedTopBreak when a page break
    // at the top was passed over. False when the source has no more content
    // or memory runs out.
    bool buildLine(LayoutRunState& page, LineBox& box, DisplayListMark& mark, bool& firstInBox,
                   bool& fits, bool& produced, bool& passedTopBreak);
    // Settles the formats, styles, paragraph ends, spaces and hyphens that
    // follow a line ended by a break; true when the source is exhausted.
    bool completeLine(LayoutRunState& page, DisplayListMark& lineEnd, bool bordered,
                      LineRecord& line, LineMetrics& metrics);
    // Reads the next token into the page's list (tokens of kind 4 passed
    // over); false when element handling ends the content.
    bool readMoreItems(LayoutRunState& page);
    // Reads tokens until the mark, at the end of the list, has an item to
    // stand at; false when element handling ends the content or the
    // tokenizer stops moving.
    bool readItemAt(LayoutRunState& page, const DisplayListMark& mark);
    // Measures the run; a long one only as far as it takes to pass limit.
    bool measureRunWithin(TextRun& run, int32_t limit);

private:
    // readMoreItems with the tokenizer's source position already known.
    bool readMoreItemsFrom(LayoutRunState& page, int32_t position);

    LayoutContext& m_context; // the context that owns this part
};
