/*
 * Checks the word and region lists behind a page: hit tests by point, lookup by book position,
 * text and boxes for a range, scrolling blocks and the region kind chosen for a link. A small page
 * class adds words through two helpers, and the queries of its base class then run over that list.
 * Order matters, because the page's range is read off its first and last word and a flag marks the
 * words that open a line. Range queries hand back heap objects that the caller deletes, while
 * words and regions given to a page become the page's to destroy.
 */
#include "bookengine/reader/Page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A page whose range is that of its words, as the format pages answer it.
class TestPage : public PageBase {
public:
    // Neither rendering override touches its arguments, so the tests need no device context and no
    // image.
    bool draw(HDC, int32_t, int32_t, int32_t, int32_t) override { return false; }
    bool renderToImage(PageImage*, int32_t) override { return false; }
    // The first and last words in list order give the range, so words have to be added in
    // ascending position. An empty list answers 0 at both ends, which keeps at(0) and last() from
    // being called with nothing there.
    BookPosition startPosition() override {
        return words().isEmpty() ? BookPosition(0) : words().at(0)->start();
    }
    BookPosition endPosition() override {
        return words().isEmpty() ? BookPosition(0) : words().last()->end();
    }
    IPageState* pageState() override { return nullptr; }

    void text(const char16_t* t, int64_t start, int64_t end, Box box, bool newLine = false) {
        addWord(PageWord::makeText(t, BookPosition(start), BookPosition(end), box, newLine));
    }
    // The kind is passed straight through, so this helper also makes the embedded words.
    void picture(int32_t kind, int64_t start, int64_t end, Box box, bool newLine = false) {
        addWord(
            PageWord::makeRecord(kind, 7, BookPosition(start), BookPosition(end), box, newLine));
    }
};

// The caller owns the returned object. Its text is copied out before the delete, and the pointer
// must not be null even when the range holds no text.
std::u16string takeText(WideCString* text) {
    std::u16string result = text->text();
    delete text;
    return result;
}

// Turns a hit into something comparable: the text of a text word, the kind number of another word,
// or a marker for no word. The cast is valid only because the face was asked for as kPageWordText;
// a word of another kind answers null there and ends up as, for example, <kind 16>.
std::u16string wordText(IPageWord* word) {
    if (!word)
        return u"<none>";
    IPageItemFace* face = word->queryKind(kPageWordText);
    if (face)
        return static_cast<IPageWordText*>(face)->text();
    std::u16string kind;
    for (char c : std::to_string(word->kind()))
        kind += char16_t(c);
    return u"<kind " + kind + u">";
}

// "one two three four five" on one line, 10 pixels apart, positions 0-24.
void fillFiveWords(TestPage& page) {
    // Positions 3, 7, 13, 18 and 19 belong to no word, which the position and range tests rely on.
    // Only the first word carries the new-line flag, so the five share a line.
    page.text(u"one", 0, 2, Box(0, 0, 8, 10), true);
    page.text(u"two", 4, 6, Box(10, 0, 8, 10));
    page.text(u"three", 8, 12, Box(20, 0, 8, 10));
    page.text(u"four", 14, 17, Box(30, 0, 8, 10));
    page.text(u"five", 20, 24, Box(40, 0, 8, 10));
}

// wordAt needs the point inside a box, while nearestWord takes the smallest squared distance. At x
// 14 the left word ends 4 pixels away and the right one starts 16 away, so the first query finds
// nothing and the second answers the left word.
TEST(PageBaseTest, HitTests) {
    TestPage page;
    page.text(u"left", 0, 3, Box(0, 0, 10, 10));
    // The picture comes first in the list, so only the kind decides the tie.
    page.picture(kPageWordPictureKind1, 4, 4, Box(30, 0, 10, 10));
    page.text(u"right", 5, 9, Box(30, 0, 10, 10));
    page.picture(kPageWordEmbedded, 11, 11, Box(60, 0, 10, 10));
    // So far off that its distance saturates; it must not win over the near words through a
    // wrapped, small-looking distance.
    page.text(u"far", 12, 14, Box(1 << 30, 1 << 30, 10, 10));

    struct Case {
        // The mask holds the bits of the kinds that may be answered. 0xff admits each kind on this
        // page, and 0x40 matches none of them.
        int32_t x, y, mask;
        const char16_t* at;
        const char16_t* nearest;
    } cases[] = {
        {5, 5, 0xff, u"left", u"left"},
        {14, 5, 0xff, u"<none>", u"left"}, // between the two, nearer the left word
        {27, 5, 0xff, u"<none>", u"right"},
        {35, 5, 0xff, u"right", u"right"}, // the text word and the picture tie: kind 1 wins
        {35, 5, kPageWordPictureKind1, u"<kind 16>", u"<kind 16>"},
        {65, 5, kPageWordText, u"<none>", u"right"},
        {65, 5, kPageWordEmbedded, u"<kind 2>", u"<kind 2>"},
        {5, 5, 0x40, u"<none>", u"<none>"}, // no word of the kind
    };
    // The typed variants have to agree with the plain ones for the same point and mask.
    for (const Case& c : cases) {
        EXPECT_EQ(wordText(page.wordAt(c.x, c.y, c.mask)), c.at) << c.x << "," << c.y;
        EXPECT_EQ(wordText(page.wordAtTyped(c.x, c.y, c.mask)), c.at) << c.x << "," << c.y;
        EXPECT_EQ(wordText(page.nearestWord(c.x, c.y, c.mask)), c.nearest) << c.x << "," << c.y;
        EXPECT_EQ(wordText(page.nearestWordTyped(c.x, c.y, c.mask)), c.nearest)
            << c.x << "," << c.y;
    }

    // A word only at the saturated distance is still the nearest one.
    TestPage lonely;
    // The gap is 2^31 on both axes, so the squared distance goes past 32 bits and is held at
    // 0xFFFFFFFF. A search that starts from that value and accepts only smaller ones would miss
    // this word.
    lonely.text(u"far", 0, 2, Box(1 << 30, 1 << 30, 10, 10));
    uint32_t distance = 0;
    EXPECT_EQ(lonely.nearestWordIndex(-(1 << 30), -(1 << 30), 0xff, &distance), 0);
    EXPECT_EQ(distance, 0xFFFFFFFFu);

    TestPage empty;
    EXPECT_EQ(empty.wordAt(0, 0, 0xff), nullptr);
    EXPECT_EQ(empty.nearestWord(0, 0, 0xff), nullptr);
}

// The flag matters only in the gaps between words. Position 13 lies after "three" (8-12) and
// before "four" (14-17), so the lookup gives index 3 forwards and 2 backwards. Positions outside
// 0-24 give -1 instead of the closest word.
TEST(PageBaseTest, FindWordByPosition) {
    TestPage page;
    fillFiveWords(page);
    struct Case {
        int64_t position;
        int32_t next;     // after flag false
        int32_t previous; // after flag true
    } cases[] = {
        {0, 0, 0},  {2, 0, 0}, // the first word's start and end
        {3, 1, 0},  {6, 1, 1}, // between words; at a word's end
        {13, 3, 2}, {18, 4, 3}, {24, 4, 4}, {-1, -1, -1}, {25, -1, -1}, // outside the page
    };
    for (const Case& c : cases) {
        EXPECT_EQ(page.findWordByPosition(BookPosition(c.position), false), c.next) << c.position;
        EXPECT_EQ(page.findWordByPosition(BookPosition(c.position), true), c.previous)
            << c.position;
    }
}

// Unlike the single lookup, a range is clipped to the page: -10 to 5 starts at the first word. An
// end that falls inside a word takes the whole word, so position 5 brings in all of "two", and an
// end in a gap leaves out the word beyond it.
TEST(PageBaseTest, RangeText) {
    TestPage page;
    fillFiveWords(page);
    struct Case {
        int64_t start, end;
        // Counts words, not characters: 2 gives "one two". Zero means no limit and a negative
        // value gives no text.
        int32_t max;
        const char16_t* text;
    } cases[] = {
        {0, 24, 0, u"one two three four five"},
        {24, 0, 0, u"one two three four five"}, // swapped ends
        {0, 24, 2, u"one two"},
        {0, 24, -1, u""},
        {3, 13, 0, u"two three"}, // ends between words
        {13, 3, 0, u"two three"},
        {-10, 5, 0, u"one two"}, // starts before the page
        {18, 100, 0, u"five"},   // ends after it
        {-10, -5, 0, u""},       // wholly before
        {30, 40, 0, u""},        // wholly after
        {18, 19, 0, u""},        // between two words only
    };
    for (const Case& c : cases)
        EXPECT_EQ(takeText(page.rangeText(BookPosition(c.start), BookPosition(c.end), c.max)),
                  c.text)
            << c.start << "-" << c.end << " max " << c.max;

    TestPage pictures;
    // Neither kind contributes text, and the result is an empty text object, not a null pointer.
    pictures.picture(kPageWordPictureKind1, 0, 1, Box(0, 0, 5, 5));
    pictures.picture(kPageWordEmbedded, 2, 3, Box(5, 0, 5, 5));
    EXPECT_EQ(takeText(pictures.rangeText(BookPosition(0), BookPosition(3), 0)), u"");

    TestPage empty;
    EXPECT_EQ(takeText(empty.rangeText(BookPosition(0), BookPosition(3), 0)), u"");
}

// Copies the boxes into a plain vector so that the caller's list can be deleted before the checks
// run. The list is never null, even for a range that covers no word.
std::vector<Box> takeBoxes(PageBoxList* boxes) {
    std::vector<Box> result = *boxes;
    delete boxes;
    return result;
}

void expectBox(const Box& box, int32_t x, int32_t y, int32_t w, int32_t h) {
    EXPECT_EQ(box.x, x);
    EXPECT_EQ(box.y, y);
    EXPECT_EQ(box.width, w);
    EXPECT_EQ(box.height, h);
}

// Word boxes in the range are united line by line, and a word with the new-line flag starts the
// next box. From "one" at x 0 to the right edge of "three" at 20 + 8 gives a single box 28 wide,
// gaps included.
TEST(PageBaseTest, RangeBoxesMergeLines) {
    TestPage page;
    page.text(u"one", 0, 2, Box(0, 0, 8, 10), true);
    page.text(u"two", 4, 6, Box(10, 0, 8, 10));
    page.text(u"three", 8, 12, Box(20, 0, 8, 10));
    page.text(u"four", 14, 17, Box(0, 12, 8, 10), true);
    page.picture(kPageWordPictureKind2, 18, 18, Box(10, 12, 20, 20));
    page.addWord(PageWord::makeScrollable(BookPosition(19), BookPosition(19), Box(0, 40, 300, 300),
                                          600, 600, nullptr));

    std::vector<Box> line = takeBoxes(page.rangeBoxes(BookPosition(0), BookPosition(12)));
    ASSERT_EQ(line.size(), 1u);
    expectBox(line[0], 0, 0, 28, 10);

    // Two lines; the picture joins the second; the scrollable block adds nothing.
    std::vector<Box> lines = takeBoxes(page.rangeBoxes(BookPosition(19), BookPosition(4)));
    ASSERT_EQ(lines.size(), 2u);
    // The swapped ends 19 and 4 mean 4 to 19, so "one" is left out and the first line runs from x
    // 10 to 28.
    expectBox(lines[0], 10, 0, 18, 10);
    // "four" covers x 0-8 and y 12-22, the picture x 10-30 and y 12-32; together they make 30 by
    // 20.
    expectBox(lines[1], 0, 12, 30, 20);

    EXPECT_TRUE(takeBoxes(page.rangeBoxes(BookPosition(50), BookPosition(60))).empty());

    // A word the layout divided over two lines gives a box on each.
    TestPage divided;
    PageWord* word =
        PageWord::makeText(u"divi", BookPosition(0), BookPosition(7), Box(50, 0, 20, 10), true);
    // The continuation joins the word without a space, so the range text reads "divided" as one
    // word.
    word->appendText(u"ded");
    word->addLineBox(Box(0, 12, 10, 10));
    divided.addWord(word);
    divided.text(u"word", 9, 12, Box(12, 12, 15, 10));
    EXPECT_EQ(takeText(divided.rangeText(BookPosition(0), BookPosition(12), 0)), u"divided word");
    std::vector<Box> parts = takeBoxes(divided.rangeBoxes(BookPosition(0), BookPosition(12)));
    ASSERT_EQ(parts.size(), 2u);
    expectBox(parts[0], 50, 0, 20, 10);
    // The second part of the divided word (x 0-10) merges with "word" (x 12-27), which has no
    // new-line flag and so stays on that line.
    expectBox(parts[1], 0, 12, 27, 10);
    // The word's own box is the union of its parts: x 0-70 and y 0-22. It is larger than what the
    // word covers, which is why the range boxes use the parts.
    expectBox(word->box(), 0, 0, 70, 22);
}

// Keeps the reported pairs in call order. The block only borrows its sink, which here lives on the
// stack and must outlast the block.
class RecordingSink : public IScrollSink {
public:
    void scrolled(int32_t x, int32_t y) override { calls.push_back({x, y}); }
    std::vector<std::pair<int32_t, int32_t>> calls;
};

// The steps build on each other, each starting from the offsets the last one left. With 200 by 300
// of content in a 100 by 50 box the largest offsets are 100 and 250, so 30 + 500 to the right
// stops at 100. An unknown direction moves nothing and does not reach the sink.
TEST(PageWordTest, ScrollByStaysWithinTheContent) {
    struct Case {
        int32_t distance, direction, x, y;
    } steps[] = {
        {30, 0, 30, 0},        {500, 0, 100, 0},        // right, clamped to 200 - 100
        {40, 1, 60, 0},        {500, 1, 0, 0},          // left, clamped to 0
        {10, 2, 0, 10},        {0x7FFFFFFF, 2, 0, 250}, // down: no wrap on a huge distance
        {0x7FFFFFFF, 3, 0, 0},                          // up
        {10, 7, 0, 0},                                  // no such direction
    };
    RecordingSink sink;
    PageWord* block = PageWord::makeScrollable(BookPosition(0), BookPosition(5), Box(0, 0, 100, 50),
                                               200, 300, &sink);
    IScrollableBlock* face = static_cast<IScrollableBlock*>(block->queryKind(kPageWordScrollable));
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->contentWidth(), 200);
    EXPECT_EQ(face->contentHeight(), 300);
    for (const Case& s : steps) {
        face->scrollBy(s.distance, s.direction);
        EXPECT_EQ(face->scrollX(), s.x) << s.distance << " dir " << s.direction;
        EXPECT_EQ(face->scrollY(), s.y) << s.distance << " dir " << s.direction;
    }
    EXPECT_EQ(sink.calls.size(), 7u); // every valid direction is passed on
    EXPECT_EQ(block->queryKind(kPageWordText), nullptr);
    // This block was never given to a page, so the test has to delete it.
    delete static_cast<IPageWord*>(block);

    // Content smaller than the box never scrolls.
    PageWord* small = PageWord::makeScrollable(BookPosition(0), BookPosition(5), Box(0, 0, 100, 50),
                                               50, 20, nullptr);
    // Content minus box is -50 across and -30 down, so the upper limit itself has to be held at 0.
    // A null sink must be accepted too.
    small->scrollBy(10, 0);
    small->scrollBy(10, 2);
    EXPECT_EQ(small->scrollX(), 0);
    EXPECT_EQ(small->scrollY(), 0);
    delete static_cast<IPageWord*>(small);
}

// The own-text flag overrides the link kind, as 13 shows. Kinds 12 and 13 share a region kind and
// differ only in the value, and unmapped kinds give region 0.
TEST(PageItemTest, LinkKindsMapToRegionKinds) {
    struct Case {
        int32_t linkKind;
        bool ownText;
        int32_t region;
        int32_t value;
    } cases[] = {
        {1, false, kRegionTextLink, 0},
        {3, false, kRegionPositionLink, 0},
        {4, false, kRegionOtherTextLink, 0},
        {12, false, kRegionTwoValuedLink, 0},
        {13, false, kRegionTwoValuedLink, 1},
        {2, false, 0, 0},
        {0, false, 0, 0},
        {99, false, 0, 0},
        {2, true, kRegionOwnTextLink, 0},
        {13, true, kRegionOwnTextLink, 0},
    };
    for (const Case& c : cases) {
        // Starting from -5 shows that the value is written even when the kind maps to no region.
        int32_t value = -5;
        EXPECT_EQ(regionKindForLink(c.linkKind, c.ownText, &value), c.region) << c.linkKind;
        EXPECT_EQ(value, c.value) << c.linkKind;
    }
}

TEST(PageItemTest, RegionsAnswerTheirOwnKindOnly) {
    PageRegion* link = new PageRegion(kRegionPositionLink, kNoBookPosition, kNoBookPosition);
    link->setTarget(BookPosition(1234));
    link->extend(BookPosition(40), BookPosition(45));
    // The first extend replaces the unset ends, the second can only widen: 40-45 joined with 30-42
    // gives 30-45.
    link->extend(BookPosition(30), BookPosition(42));
    EXPECT_EQ(link->start().value(), 30);
    EXPECT_EQ(link->end().value(), 45);
    IPageItemFace* face = link->queryKind(kRegionPositionLink);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(static_cast<IRegionPosition*>(face)->target().value(), 1234);
    EXPECT_EQ(link->queryKind(kRegionTextLink), nullptr);

    PageRegion* text = new PageRegion(kRegionOwnTextLink, BookPosition(1), BookPosition(2));
    text->setText(u"note.html");
    face = text->queryKind(kRegionOwnTextLink);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(std::u16string(static_cast<IRegionText*>(face)->text()), u"note.html");

    // The page destroys its regions and words through their interfaces.
    TestPage page;
    // From here the page owns both regions, so the pointers must not be used after clearRegions.
    page.addRegion(link);
    page.addRegion(text);
    fillFiveWords(page);
    EXPECT_EQ(page.regions().count(), 2);
    page.clearRegions();
    page.clearWords();
    EXPECT_EQ(page.regions().count(), 0);
    EXPECT_TRUE(page.words().isEmpty());
}

TEST(PageStateTest, CopiesItsBytes) {
    uint8_t bytes[] = {1, 2, 3};
    IPageState* state = new PageState(BookPosition(77), 3, bytes);
    // Changing the source after construction would show through if the state kept the pointer.
    bytes[0] = 9;
    EXPECT_EQ(state->position().value(), 77);
    ASSERT_NE(state->data(), nullptr);
    ASSERT_EQ(state->data()->size(), 3);
    EXPECT_EQ(state->data()->data()[0], 1);
    delete state;

    // No bytes means a null data object, not an empty one, so callers have to test for it.
    PageState bare(BookPosition(5), 0, nullptr);
    EXPECT_EQ(bare.data(), nullptr);
}

} // namespace
