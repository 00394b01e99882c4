/*
 * Checks the parts that lines are built from one at a time, with no window and no display list:
 * the room in a box, the indents taken from its width, the height and baseline of a line, and the
 * choice of the place to break. The parts keep state between calls, so the steps within a test
 * build on each other and their order counts. Fonts and objects must be added before the metrics
 * are finished, and candidates recorded before one is chosen.
 */
#include "bookengine/layout/LineBuilder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(LineBox, MarginsCollapseAndAFullBoxHasNoRoom) {
    LineBox box(10, 20, 100, 50);
    box.usedHeight = 5;
    box.marginBefore = 4;
    box.marginAfter = 7;
    // Of the margins 4 and 7 only the larger counts, not their sum of 11, so 38 of the 50 are
    // left.
    EXPECT_EQ(box.remainingHeight(), 50 - 5 - 7);
    EXPECT_EQ(box.usedWithMargin(), 12);
    const Point origin = box.nextLineOrigin(3);
    EXPECT_EQ(origin.x, 13);
    EXPECT_EQ(origin.y, 20 + 5 + 7);
    // The pending margin becomes used height along with the line, 5 + 7 + 13 = 25, and is then
    // cleared so that the next line does not pay for it again.
    box.advance(13);
    EXPECT_EQ(box.usedHeight, 5 + 7 + 13);
    EXPECT_EQ(box.pendingMargin(), 0);
    box.full = true;
    EXPECT_EQ(box.remainingHeight(), 0);
    box.marginAfter = 9;
    box.reset(2);
    EXPECT_EQ(box.usedHeight, 2);
    EXPECT_EQ(box.pendingMargin(), 0);
}

TEST(IndentState, FirstLineIndentAndDroppedIndents) {
    ParagraphFormat format;
    format.leftMargin = 10;
    // The high bits give the unit of a length: 10 percent of 200 is 20, and two font sizes of 16
    // are 32. A plain number such as the left margin is in pixels.
    format.rightMargin = 0x20000000u | 10;    // 10 percent of the box width
    format.firstLineIndent = 0x10000000u | 2; // two font sizes
    IndentState indents;
    indents.fromFormat(200, format, true, 16);
    EXPECT_EQ(indents.left, 10 + 32);
    EXPECT_EQ(indents.right, 20);
    indents.fromFormat(200, format, false, 16);
    EXPECT_EQ(indents.left, 10);

    // The top bit turns the rule round and leaves the amount alone: the first line now starts at
    // 10 and the later ones at 10 + 32.
    format.firstLineIndent |= 0x80000000u; // every line but the first
    indents.fromFormat(200, format, true, 16);
    EXPECT_EQ(indents.left, 10);
    indents.fromFormat(200, format, false, 16);
    EXPECT_EQ(indents.left, 42);

    format.flags = 0x02; // bordered
    indents.fromFormat(200, format, true, 16);
    EXPECT_TRUE(indents.bordered);
    EXPECT_EQ(indents.apply(200), 200 - 10 - 20 - 4);
    EXPECT_EQ(indents.available, 200);
    // Indents wider than the box are dropped.
    EXPECT_EQ(indents.apply(30), 30 - 4);
    // The margins of 10 and 20 use up all of the 30, so both go to 0, while the 4 for the border
    // still comes off.
    EXPECT_EQ(indents.left, 0);
    EXPECT_EQ(indents.right, 0);
}

TEST(LineMetrics, FinishByWhatTheLineHolds) {
    struct Object {
        int32_t h, v, o, alignment;
    };
    struct Case {
        const char* name;
        bool text;
        Object object;
        int32_t baseline, height;
    };
    // Text of ascent 10 and descent 3, with one object.
    const Case cases[] = {
        {"text only", true, {0, 0, 0, -1}, 10, 13},
        {"top", true, {26, 2, 0, 0}, 10, 30},
        {"bottom", true, {26, 2, 0, 10}, 27, 30},
        {"centred", true, {26, 2, 0, 9}, 18, 30},
        {"on the baseline", true, {20, 0, 4, 3}, 16, 20},
        {"text middle", true, {20, 0, 0, 1}, 13, 20},
        {"text top", true, {20, 0, 0, 4}, 10, 20},
        {"middle, no text", false, {20, 0, 0, 1}, 10, 20},
        {"text top, no text", false, {20, 0, 0, 4}, 0, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LineMetrics m;
        m.addFont(10, 3);
        // The font is added in every case, so this flag alone says whether text counts. Without it
        // the object by itself sets the line, and "text top" drops from baseline 10 to 0.
        if (c.text)
            m.flags |= LineMetrics::kHasText;
        if (c.object.alignment >= 0)
            m.addObject(c.object.h, c.object.v, c.object.o, c.object.alignment);
        m.finish();
        EXPECT_EQ(m.baseline, c.baseline);
        EXPECT_EQ(m.height, c.height);
        EXPECT_TRUE(m.flags & LineMetrics::kFinished);
    }

    LineMetrics spaced; // border edges, spacing above and below, the extra
    spaced.addFont(10, 3);
    spaced.flags = LineMetrics::kHasText | LineMetrics::kTopEdge | LineMetrics::kBottomEdge;
    spaced.above = 2;
    spaced.below = 3;
    spaced.extraSpacing = 4;
    spaced.finish();
    EXPECT_EQ(spaced.height, 13 + 1 + 2 + 1 + 3 + 4);
    // The baseline leaves out the edge and the spacing above, which only add to the height.
    EXPECT_EQ(spaced.baseline, 10);
    spaced.reset();
    // The extra spacing outlives a reset, whereas the height and the low four flag bits start
    // afresh for the next line.
    EXPECT_EQ(spaced.extraSpacing, 4);
    EXPECT_EQ(spaced.height, 0);
    EXPECT_EQ(spaced.flags & 0x0F, 0);
}

TEST(LineBreaking, CharacterSets) {
    for (char16_t c : std::u16string(u"!),.:;?]}\u00BB\u2019\u3001\u3002\uFF01\uFF63"))
        EXPECT_TRUE(breaksNotBefore(c)) << int(c);
    for (char16_t c : std::u16string(u"([{\u00A1\u00AB\u2018\u201C\u3008\u300C\uFF08\uFF62"))
        EXPECT_TRUE(breaksNotAfter(c)) << int(c);
    for (char16_t c : std::u16string(u"a(-\u3000"))
        EXPECT_FALSE(breaksNotBefore(c)) << int(c);
    for (char16_t c : std::u16string(u"a)-\u3001"))
        EXPECT_FALSE(breaksNotAfter(c)) << int(c);
}

// A ring over words: each candidate notes the remaining width at its word.
BreakCandidateRing ringOf(const std::u16string& words) {
    BreakCandidateRing ring;
    char16_t previousLast = u' ';
    int32_t remaining = 100;
    bool first = true;
    size_t start = 0;
    while (start < words.size()) {
        size_t end = words.find(u' ', start);
        if (end == std::u16string::npos)
            end = words.size();
        BreakCandidate c;
        // Falls by one per word, so the number identifies the word: 100 is the first, 99 the
        // second.
        c.state.remaining = remaining--;
        c.state.lineStart = first;
        // The end of the word before, which a break at this word would leave last on the line.
        // Words must be parted by single spaces for this to hold.
        c.state.lastChar = previousLast;
        c.firstChar = words[start];
        ring.record(c);
        for (size_t i = start; i < end; ++i)
            ring.updateLastChar(words[i]);
        previousLast = words[end - 1];
        first = false;
        start = end + 1;
    }
    return ring;
}

TEST(LineBreaking, ChoosingACandidate) {
    struct Case {
        const char16_t* words;
        int32_t chosen; // the remaining width noted at the chosen word
    };
    // In "one two )" the newest candidate, 98, would start a line with ")", so 99 is taken. In
    // "one two ( three" 97 would leave "(" last, so 98 is. Breaking at the first item would leave
    // an empty line, so "one ) )" falls back on the newest.
    const Case cases[] = {
        {u"one two three", 98},   // the newest
        {u"one two )", 99},       // never a closing mark first on a line
        {u"one two ( three", 98}, // never a line ending after "("
        {u"one ) ) ) )", 96},     // none allowed in the ring: the newest
        {u"one ) )", 98},         // only the first item allows: the newest
        {u"a b ) ) ) )", 95},     // the ring holds four: "b" is gone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.words, c.words + std::char_traits<char16_t>::length(c.words)));
        BreakCandidateRing ring = ringOf(c.words);
        LineState state;
        ASSERT_TRUE(ring.choose(state));
        EXPECT_EQ(state.remaining, c.chosen);
    }

    BreakCandidateRing objects = ringOf(u"one two )");
    BreakCandidate atObject;
    atObject.atObject = true;
    // A closing mark would rule out a text candidate; here it must make no difference.
    atObject.firstChar = u')';
    atObject.state.remaining = 7;
    atObject.state.lineStart = false;
    objects.record(atObject);
    LineState state;
    ASSERT_TRUE(objects.choose(state));
    EXPECT_EQ(state.remaining, 7); // an embedded item always allows
    EXPECT_FALSE(BreakCandidateRing().choose(state));
}

} // namespace
