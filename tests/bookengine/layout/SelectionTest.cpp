// Selecting text on a drawn screen: units by keys and at a point, the
// selection's text and region drawn in the inverting fill, its blink, and
// the scrollable boxes of the page.

#include "tests/bookengine/layout/DrawnScreen.h"

#include <gtest/gtest.h>

#include <utility>

using namespace drawnscreen;

namespace {

std::string narrow(const WideString& text) {
    return std::string(text.data(), text.data() + text.length());
}

class Selection : public DrawnScreenTest {
protected:
    // Two lines: "one two three" and "four five".
    void twoLines() {
        ScreenWriter w = write();
        w.line(0);
        w.word(u"one");
        w.space();
        w.word(u"two");
        w.space();
        w.word(u"three");
        w.space();
        w.line(20);
        w.word(u"four");
        w.space();
        w.word(u"five");
        w.end();
        markDrawn();
        keepPage();
    }
    std::string selected() {
        WideString text;
        uint16_t language = 0;
        EXPECT_TRUE(context.selectionText(text, language));
        return narrow(text);
    }
    // The point in the middle of the line's n-th character cell.
    static Point cell(int32_t n, int32_t y) { return Point{n * kAdvance + 5, y + 5}; }
};

// A picture that names an address and gives a text.
class AddressedPicture : public CountingObject {
public:
    AddressedPicture() : CountingObject(ImageObject::kPicture) {}
    bool targetUrl(WideString* text) override { return !text || text->assign(WideString(u"pic")); }
    bool textContent(WideString& text) override { return text.assign(WideString(u"[img]")); }
};

} // namespace

TEST_F(Selection, AnchorsInEitherOrderSelectTheSameTextAndRegion) {
    twoLines();
    struct Case {
        Point a, b;
    } cases[] = {{cell(4, 0), cell(1, 20)}, {cell(1, 20), cell(4, 0)}};
    for (const Case& c : cases) {
        ASSERT_TRUE(context.selectAt(c.a, true));
        ASSERT_TRUE(context.selectAt(c.b, false));
        EXPECT_EQ(selected(), "two three four");
        const LayoutContext::SelectionRange range = context.selectionRange();
        EXPECT_EQ(range.start, 5u); // "two"
        EXPECT_EQ(range.end, 20u);  // the space after "four"
        // "two three" (the spaces between the runs included), then "four".
        const std::vector<Rect> expected{{40, 0, 90, kLineHeight}, {0, 20, 40, kLineHeight}};
        EXPECT_EQ(pixels(), pageWithInverted(expected))
            << firstDifference(pixels(), pageWithInverted(expected));
        EXPECT_EQ(context.selectionBounds(), Rect(0, 0, 130, 20 + kLineHeight));
        EXPECT_FALSE(context.clearSelection());
        EXPECT_EQ(pixels(), untouched);
        EXPECT_EQ(selected(), "");
    }
}

TEST_F(Selection, MovingAnAnchorRedrawsOnlyWhatChanged) {
    twoLines();
    ASSERT_TRUE(context.selectAt(cell(0, 0), true));
    ASSERT_TRUE(context.selectAt(cell(0, 0), false));
    EXPECT_EQ(pixels(), pageWithInverted({{0, 0, 30, kLineHeight}}));
    // Grown to "three": the page shows the whole new region inverted once.
    ASSERT_TRUE(context.selectAt(cell(9, 0), false));
    EXPECT_EQ(selected(), "one two three");
    EXPECT_EQ(pixels(), pageWithInverted({{0, 0, 130, kLineHeight}}));
    // Shrunk back to "two".
    ASSERT_TRUE(context.selectAt(cell(5, 0), false));
    EXPECT_EQ(selected(), "one two");
    EXPECT_EQ(pixels(), pageWithInverted({{0, 0, 70, kLineHeight}}));
    // A point past a line's last run takes that run; one off every line
    // selects nothing.
    ASSERT_TRUE(context.selectAt(Point{190, 25}, false));
    EXPECT_EQ(selected(), "one two three four five");
    EXPECT_FALSE(context.selectAt(Point{5, 100}, false));
}

TEST_F(Selection, FlashingLeavesTheSurfaceBitIdentical) {
    twoLines();
    ASSERT_TRUE(context.selectAt(cell(0, 0), true));
    ASSERT_TRUE(context.selectAt(cell(2, 20), false));
    const std::vector<uint32_t> before = pixels();
    ASSERT_NE(before, untouched);
    EXPECT_TRUE(context.selection().flashSelection());
    EXPECT_EQ(pixels(), before);
    context.clearSelection();
    EXPECT_FALSE(context.selection().flashSelection()); // nothing to blink
}

TEST_F(Selection, KeysMoveAUnitAtATimeAndByLines) {
    twoLines();
    struct Step {
        int32_t key;
        const char* unit;
    } steps[] = {
        {4, "one"},   {4, "two"},  {4, "three"},
        {4, "four"},  {4, "five"}, {4, "one"}, // past the end, over from the start
        {3, "five"},                           // before the start, over from the end
        {1, "four"},                           // the previous unit's line, at its start
        {1, "one"},                            // from a line's first unit, the line before
        {2, "four"},                           // the line after, at its start
        {3, "three"},
    };
    for (const Step& s : steps) {
        ASSERT_TRUE(context.moveSelectionUnit(s.key));
        ASSERT_TRUE(context.anchorUnit(true, false));
        ASSERT_TRUE(context.anchorUnit(false, true));
        EXPECT_EQ(selected(), s.unit) << "key " << s.key;
    }
    // The last word selected by keys is drawn, alone.
    EXPECT_EQ(pixels(), pageWithInverted({{80, 0, 50, kLineHeight}}));
}

TEST_F(Selection, TextJoinsUnitsWithOneBlankAndTakesTheStyleLanguage) {
    auto* picture = new AddressedPicture;
    ScreenWriter w = write();
    w.line(0);
    w.style(nullptr, 0x0409);
    w.word(u"ab");
    w.space(0); // a space of width 0 adds no blank
    w.word(u"cd");
    w.space();
    w.breakItem(BreakItem::kLineBreak); // a second break adds no second blank
    w.word(u"ef");
    w.hyphen(); // nor does a hyphen
    w.line(20);
    w.word(u"gh");
    w.space();
    w.object(picture, Rect{0, 0, 20, 10}, true);
    w.end();
    picture->release();
    markDrawn();

    DisplayListMark start(&screen().list());
    DisplayListMark end(&screen().list());
    end.set();
    WideString text;
    uint16_t language = 0;
    ASSERT_TRUE(context.selection().extractText(start, end, text, language));
    EXPECT_EQ(narrow(text), "abcd efgh [img]");
    EXPECT_EQ(language, 0x0409);

    ASSERT_TRUE(context.selectAt(Point{90, 25}, true));
    ASSERT_TRUE(context.selectAt(Point{5, 5}, false));
    EXPECT_EQ(selected(), "abcd efgh [img]");
    WideString address;
    ASSERT_TRUE(context.selection().offerToSelectedObjects(address));
    EXPECT_EQ(narrow(address), "pic");
}

TEST_F(Selection, ASelectionGivesAtMostFiftyUnitsOfText) {
    ScreenWriter w = write();
    std::string all;
    for (int i = 0; i < 60; ++i) {
        if (i % 6 == 0)
            w.line(i / 6 * kLineHeight);
        const std::u16string word = u"w" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26));
        w.word(word.c_str());
        w.space();
        if (i < 50)
            all += (i ? " w" : "w") + std::string(1, static_cast<char>('a' + i % 26));
    }
    w.end();
    markDrawn();
    ASSERT_TRUE(context.selectAt(Point{5, 3}, true));
    ASSERT_TRUE(context.selectAt(Point{125, 9 * kLineHeight + 1}, false));
    EXPECT_EQ(selected(), all);
    // The sample takes the first twenty units.
    WideString sample;
    ASSERT_TRUE(context.screenTextSample(sample));
    EXPECT_EQ(narrow(sample), all.substr(0, 20 * 3 - 1));
}

TEST_F(Selection, WithoutADrawnScreenNothingIsSelected) {
    ScreenWriter w = write();
    w.line(0);
    w.word(u"word");
    w.end();
    EXPECT_FALSE(context.selectAt(Point{5, 5}, true));
    EXPECT_FALSE(context.moveSelectionUnit(4));
    WideString text(u"kept");
    uint16_t language = 0;
    EXPECT_FALSE(context.selectionText(text, language));
    EXPECT_TRUE(text.isEmpty());
}

namespace {

class Boxes : public DrawnScreenTest {
protected:
    void SetUp() override {
        DrawnScreenTest::SetUp();
        ScreenWriter w = write();
        ids[0] = w.box(Rect{10, 10, 50, 30}, Size{80, 100});
        w.line(10, 0, 0, 10);
        w.word(u"a");
        w.breakItem(BreakItem::kBoxEnd);
        ids[1] = w.box(Rect{100, 10, 50, 30}, Size{50, 90});
        w.line(10, 0, 0, 100);
        w.word(u"b");
        w.breakItem(BreakItem::kBoxEnd);
        w.end();
        markDrawn();
        for (uint32_t id : ids) {
            ScrollBoxEntry box;
            box.boxId = id;
            box.largestX = id == ids[0] ? 30 : 0;
            box.largestY = id == ids[0] ? 70 : 60;
            page().boxes.append(box);
        }
        keepPage();
    }
    uint32_t ids[2] = {};
};

} // namespace

TEST_F(Boxes, ScrollingClampsToTheContentInSixtyFourBits) {
    struct Case {
        const char* name;
        int32_t baseY;
        Point delta;
        int32_t which;
        std::pair<int32_t, int32_t> first, second;
        bool moved;
    } cases[] = {
        {"within the content", 0, {5, 20}, -2, {5, 20}, {0, 20}, true},
        {"past the largest offset", 0, {500, 500}, -2, {30, 70}, {0, 60}, true},
        {"below 0", 0, {-5, -9}, -2, {0, 0}, {0, 0}, false},
        {"one box by its id", 0, {0, 10}, 1, {0, 0}, {0, 10}, true},
        {"a base that would wrap", 0x7FFFFFF0, {0, 0x20}, -2, {0, 70}, {0, 60}, true},
    };
    for (const Case& c : cases) {
        for (uint32_t i = 0; i < 2; ++i) {
            ScrollBoxEntry& box = page().boxes.at(i);
            box.baseX = box.currentX = 0;
            box.baseY = c.baseY;
            box.currentY = 0;
        }
        Rect out(1, 1, 1, 1);
        const int32_t which = c.which == 1 ? static_cast<int32_t>(ids[1]) : c.which;
        EXPECT_EQ(context.scrollBoxes(c.delta, out, which), c.moved) << c.name;
        EXPECT_EQ(out, Rect()) << c.name;
        const ScrollBoxEntry& a = page().boxes.at(0);
        const ScrollBoxEntry& b = page().boxes.at(1);
        EXPECT_EQ(std::make_pair(a.currentX, a.currentY), c.first) << c.name;
        EXPECT_EQ(std::make_pair(b.currentX, b.currentY), c.second) << c.name;
    }
}

TEST_F(Boxes, SelectingTogglesAndRedrawsTheFrames) {
    uint32_t id = 0;
    EXPECT_EQ(context.boxAtPoint(Point{20, 20}, id), 0);
    EXPECT_EQ(id, ids[0]);
    ASSERT_TRUE(context.toggleBoxSelection(static_cast<int32_t>(ids[0])));
    EXPECT_EQ(context.boxAtPoint(Point{20, 20}, id), 1);
    EXPECT_NE(pixels(), untouched); // the first frame drawn in red

    // -1 with the first selected: every box deselected.
    page().boxes.at(1).selected = 1;
    ASSERT_TRUE(context.toggleBoxSelection(-1));
    EXPECT_EQ(page().boxes.at(0).selected, 0);
    EXPECT_EQ(page().boxes.at(1).selected, 0);
    // -1 again: all selected.
    ASSERT_TRUE(context.toggleBoxSelection(-1));
    EXPECT_EQ(page().boxes.at(0).selected + page().boxes.at(1).selected, 2);

    // Selected boxes scroll together under -2.
    page().boxes.at(1).selected = 0;
    Rect out;
    ASSERT_TRUE(context.scrollBoxes(Point{0, 15}, out, -2));
    EXPECT_EQ(page().boxes.at(0).currentY, 15);
    EXPECT_EQ(page().boxes.at(1).currentY, 0);
    context.commitBoxScroll();
    EXPECT_EQ(page().boxes.at(0).baseY, 15);
    const Point delta = context.selection().boxScrollDelta(page().boxes.at(0), Point{0, 100}, true);
    EXPECT_EQ(delta.x, 0);
    EXPECT_EQ(delta.y, 55); // stops at the largest offset, 70
}

TEST_F(Boxes, APageWithoutBoxesTogglesNothing) {
    page().boxes.freeBlocks();
    EXPECT_FALSE(context.toggleBoxSelection(-1));
    EXPECT_EQ(page().boxes.count(), 0u);
    EXPECT_EQ(pixels(), untouched);
}

TEST_F(DrawnPage, AWordSelectedByKeysOnADrawnPageIsInvertedOverItsRuns) {
    std::vector<uint32_t> runs;
    ASSERT_NE(layOut(kLinkedPage, runs), nullptr);
    ASSERT_TRUE(draw());
    keepPage();
    ASSERT_TRUE(context->moveSelectionUnit(4));
    ASSERT_TRUE(context->moveSelectionUnit(4));
    ASSERT_TRUE(context->anchorUnit(true, false));
    ASSERT_TRUE(context->anchorUnit(false, true));
    WideString text;
    uint16_t language = 0;
    ASSERT_TRUE(context->selectionText(text, language));
    EXPECT_EQ(narrow(text), "bbbb");
    // "bbbb" follows "aaaa " after the 20 pixels of margin.
    const std::vector<Rect> word{{70, 0, 40, 13}};
    EXPECT_EQ(pixels(), pageWithInverted(word))
        << firstDifference(pixels(), pageWithInverted(word));
    EXPECT_TRUE(context->selection().flashSelection());
    EXPECT_EQ(pixels(), pageWithInverted(word));
    // Extended to "cccc" on the next line at a point.
    ASSERT_TRUE(context->selectAt(Point{25, 18}, false));
    ASSERT_TRUE(context->selectionText(text, language));
    EXPECT_EQ(narrow(text), "bbbb cccc");
    EXPECT_EQ(pixels(), pageWithInverted({{70, 0, 40, 13}, {20, 13, 40, 13}}));
    context->clearSelection();
    EXPECT_EQ(pixels(), untouched);
}
