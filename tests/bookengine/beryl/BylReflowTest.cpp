/*
 * Checks how styled blocks of a book page are reflowed into a column of lines, and the length,
 * colour, style and settings code this rests on. Small helpers build trees of containers and words
 * with known ids and boxes, and rule trees that give a style to each tag. In the column tests,
 * drawing the root container walks the tree into a ColumnLayout, which gathers lines, placed
 * items, underlines and the id where the next screen starts. Anything that steers the layout, such
 * as startId, has to be set on the column before that draw. The style and settings tests need no
 * column and call the constructors and parsers directly.
 */
#include "bookengine/beryl/BerylLog.h"
#include "bookengine/beryl/BylBlockStyle.h"
#include "bookengine/beryl/BylBook.h"
#include "bookengine/beryl/BylCallback.h"
#include "bookengine/beryl/BylColumnLayout.h"
#include "bookengine/beryl/BylPageModel.h"
#include "bookengine/beryl/BylRenderSettings.h"
#include "bookengine/beryl/CDrawImage.h"
#include "tests/fixtures/beryl/QuietLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <vector>

using namespace BylReader;

namespace {

using Quiet = BerylFixtures::QuietLog;

// The tag is also stored as the "_tag" attribute, because rules() keys its styles on that
// attribute; without it no rule built there would match the element.
std::shared_ptr<Container> element(const std::string& tag, const Rect& box = Rect()) {
    auto c = std::make_shared<Container>(tag);
    c->attributes["_tag"] = tag;
    c->box = box;
    return c;
}

// Ids must rise in reading order within a tree, since the checks on firstId, lastId, startId and
// deferredId compare them as positions in the text.
std::shared_ptr<Word> word(int32_t id, const Rect& box, int32_t baseline = 0) {
    int32_t counter = id;
    auto w = std::make_shared<Word>(counter, "w" + std::to_string(id));
    w->box = box;
    w->baseline = baseline;
    return w;
}

// A rule tree with a style per tag.
std::shared_ptr<const MatchRule> rules(const std::map<std::string, AttributeMap>& byTag) {
    // Each tag becomes a node found by its "_tag" value, with the given map as its style. An empty
    // map leaves a bare root, so the elements are laid out with default styles.
    auto root = std::make_shared<MatchRule>();
    for (const auto& kv : byTag)
        root->findOrCreate({{"_tag", kv.first}}).style = kv.second;
    return root;
}

// Gives the left edges in line order, so a single comparison checks the number of words, their
// order and the gaps between them.
std::vector<int32_t> xs(const ScreenLine& line) {
    std::vector<int32_t> out;
    for (const auto& w : line.words)
        out.push_back(w.x);
    return out;
}

} // namespace

// Terms in a length are added up: "1m2" with a line space of 10 is 10 + 2 = 12. An m counts whole
// line spaces and an x half ones, so "3x" at 30 is 45. A minus sign counts only after a space or
// at the start, hence "10 -3" is 7 but "10-3" is 13. A negative total becomes 0, and one too large
// stops at INT_MAX instead of wrapping.
TEST(BylBlockStyle, ParseLengthTable) {
    struct Case {
        const char* text;
        int32_t lineSpace;
        int32_t expected;
    } cases[] = {{"12", 0, 12},
                 {"2m", 30, 60},
                 {"3x", 30, 45},
                 {"10 -3", 0, 7},
                 {"10-3", 0, 13},
                 {"-5", 0, 0},
                 {"", 0, 0},
                 {"1m2", 10, 12},
                 {"99999999999999999999", 0, INT_MAX},
                 {"9999999999m", 2000000000, INT_MAX}};
    for (const auto& c : cases)
        EXPECT_EQ(parseLength(c.text, c.lineSpace), c.expected) << c.text;
}

TEST(BylBlockStyle, ColorsAndFlags) {
    // Missing channels repeat the last number given, so "10 20" becomes 10, 20, 20. Text without a
    // number gives white.
    EXPECT_EQ(parseColor("220"), (CDraw::Color{220, 220, 220}));
    EXPECT_EQ(parseColor("10 20"), (CDraw::Color{10, 20, 20}));
    EXPECT_EQ(parseColor(" 1 2 3"), (CDraw::Color{1, 2, 3}));
    EXPECT_EQ(parseColor("none"), (CDraw::Color{255, 255, 255}));
    // In the first two calls the default is the opposite of the text, so a parser that merely
    // returned its default would fail.
    EXPECT_TRUE(parseBool("true", false));
    EXPECT_FALSE(parseBool("false", true));
    EXPECT_TRUE(parseBool("yes", true));
}

TEST(BylBlockStyle, InheritanceAndLimits) {
    BlockStyle root(0, 1000);
    auto c = element("p", Rect(0, 0, 100, 100));

    // The cap is a percentage of the parent's width and covers both sides together: 50 per cent of
    // 1000 is 500, so each side gets 250 instead of 300. The top margin is not capped and stays
    // 300.
    BlockStyle margins({{"margin", "300"}, {"max-margin", "50"}}, c, root, 0, true);
    EXPECT_EQ(margins.marginLeft, 250);
    EXPECT_EQ(margins.marginRight, 250);
    EXPECT_EQ(margins.left, 250);
    EXPECT_EQ(margins.right, 750);
    EXPECT_EQ(margins.marginTop, 300);
    // The same margin gives no top margin when the last argument is false.
    EXPECT_EQ(BlockStyle({{"margin", "300"}}, c, root, 0, false).marginTop, 0);

    // A hidden parent wins over the child: asking for block inside it still gives None.
    BlockStyle none({{"display", "none"}}, c, root, 0, true);
    EXPECT_EQ(BlockStyle({{"display", "block"}}, c, none, 0, true).display, BlockStyle::None);

    // A page break already asked for by the parent is not repeated by the child; otherwise nested
    // elements would each start a page.
    BlockStyle newPage({{"new-page", "true"}}, c, root, 0, true);
    EXPECT_TRUE(newPage.newPage);
    EXPECT_FALSE(BlockStyle({{"new-page", "true"}}, c, newPage, 0, true).newPage);

    // The same holds for a background: the parent has painted it, so a child with the same colour
    // does not paint it again.
    BlockStyle painted({{"background", "220 220 220"}}, c, root, 0, true);
    EXPECT_TRUE(painted.withBackground);
    EXPECT_EQ(painted.background, (CDraw::Color{220, 220, 220}));
    EXPECT_FALSE(BlockStyle({{"background", "220 220 220"}}, c, painted, 0, true).withBackground);

    // Tracking is a percentage of the line space, 50 per cent of 30 being 15, and the indent of 2m
    // is twice 30. The child below sets nothing and takes over the line space.
    BlockStyle spaced({{"line-space", "30"}, {"tracking", "50"}, {"indent", "2m"}}, c, root, 0,
                      true);
    EXPECT_EQ(spaced.trackingWidth, 15);
    EXPECT_EQ(spaced.indent, 60);
    BlockStyle child({}, c, spaced, 0, true);
    EXPECT_EQ(child.lineSpace, 30);
    EXPECT_EQ(child.marginLeft, 0);
}

TEST(BylBlockStyle, RelativeAndSpill) {
    BlockStyle root(0, 1000);
    auto wide = element("table", Rect(0, 0, 2000, 400));
    // The box is 2000 wide in a space of 1000, so both sides are halved: 2000 x 400 becomes 1000 x
    // 200.
    BlockStyle shrink({{"layout", "relative"}}, wide, root, 10000, true);
    EXPECT_EQ(shrink.placedBox, Rect(0, 0, 1000, 200));
    EXPECT_TRUE(shrink.relativeTop == false);
    // With condense only the width shrinks, and the height stays 400.
    BlockStyle condense({{"layout", "relative"}, {"pack", "condense"}}, wide, root, 10000, true);
    EXPECT_EQ(condense.placedBox, Rect(0, 0, 1000, 400));
    // Fitted to the width the box would be 200 high, but only 100 is left. Shrinking further would
    // fall below the minimum scale of 80, so a new page is asked for, and the box is still cut to
    // the height at a quarter of its size: 500 x 100.
    BlockStyle tooHigh({{"layout", "relative"}, {"min-scale", "80"}}, wide, root, 100, true);
    EXPECT_TRUE(tooHigh.newPage);
    EXPECT_EQ(tooHigh.placedBox.height, 100);
    EXPECT_EQ(tooHigh.placedBox.width, 500);

    // Spill resolves to one of two layouts: a block that fits the width, 600 in 1000, is placed as
    // Relative, while one of 2000 is reflowed.
    auto narrow = element("pre", Rect(0, 0, 600, 100));
    EXPECT_EQ(BlockStyle({{"layout", "spill"}}, narrow, root, 1000, true).layout,
              BlockStyle::Relative);
    EXPECT_EQ(BlockStyle({{"layout", "spill"}}, wide, root, 1000, true).layout, BlockStyle::Reflow);
    // Relative placement centres by pos in the free width.
    EXPECT_EQ(BlockStyle({{"layout", "relative"}}, narrow, root, 1000, true).placedBox.x, 200);

    // Lengths at the 32-bit limit: products do not overflow.
    const AttributeMap huge = {{"layout", "relative"},
                               {"pos", "99999999999"},
                               {"max-margin", "99999999999"},
                               {"margin", "99999999999"},
                               {"min-scale", "99999999999"}};
    // The distance between these edges is 4000000000, more than an int32_t holds. A wrapped result
    // would turn negative, which is what the checks below look for.
    BlockStyle wideRoot(-2000000000, 2000000000);
    auto giant = element("table", Rect(-2000000000, -2000000000, INT_MAX, INT_MAX));
    BlockStyle big(huge, giant, wideRoot, INT_MAX, true);
    EXPECT_GE(big.placedBox.width, 0);
    EXPECT_GE(big.placedBox.height, 0);
    // The style just computed serves as parent here, so its extreme values go through the same
    // arithmetic once more.
    BlockStyle nested(huge, giant, big, INT_MAX, true);
    EXPECT_GE(nested.placedBox.width, 0);

    // Zero sizes divide by nothing.
    auto empty = element("img", Rect(0, 0, 0, 0));
    BlockStyle zero({{"layout", "relative"}}, empty, root, 0, true);
    EXPECT_EQ(zero.placedBox.width, 0);
    // The item fills its old frame, so there is no free space to take a proportion from and it is
    // centred: (30 - 10) / 2 = 10 and (50 - 10) / 2 = 20.
    EXPECT_EQ(
        BlockStyle::positionInSlack(Rect(5, 5, 10, 10), Rect(0, 0, 10, 10), Rect(0, 0, 30, 50)),
        Rect(10, 20, 10, 10));
    // Here the item sits at the far right of its old frame, using all 10 of the free width. It
    // keeps that proportion in the new frame: 100 + (40 - 10) = 130.
    EXPECT_EQ(
        BlockStyle::positionInSlack(Rect(10, 0, 10, 10), Rect(0, 0, 20, 20), Rect(100, 0, 40, 20)),
        Rect(130, 0, 10, 10));
}

// The settings width of 1000 equals the column width and makes scaled lengths come out unchanged,
// so the expected positions can be read straight from the input boxes.
class Column : public ::testing::Test {
protected:
    Column() { settings.width = 1000; }
    // The column receives a pointer to the fixture's settings, so it must not outlive the test. A
    // height of 0 does not limit the lines.
    ColumnLayout column(const std::map<std::string, AttributeMap>& byTag, int32_t height = 0,
                        int32_t spacing = 0) {
        return ColumnLayout(&settings, 1000, height, rules(byTag), 0, 0, spacing);
    }
    Quiet quiet;
    RenderSettings settings;
};

// Three words of 100 with gaps of 10 take 320, leaving 680 free: right alignment starts at 680 and
// centring at 340. Justify leaves the last line of a paragraph at the left, so it shows only when
// a fourth word makes a second line. Then the free 1000 - 300 = 700 is split into two gaps of 350,
// giving 0, 450 and 900.
TEST_F(Column, AlignmentTable) {
    struct Case {
        const char* align;
        bool fourth;
        std::vector<int32_t> expected;
    } cases[] = {{"left", false, {0, 110, 220}},
                 {"right", false, {680, 790, 900}},
                 {"center", false, {340, 450, 560}},
                 {"justify", false, {0, 110, 220}},
                 {"justify", true, {0, 450, 900}}};
    for (const auto& c : cases) {
        ColumnLayout col =
            column({{"p", {{"line-space", "100"}, {"tracking", "10"}, {"align", c.align}}}});
        auto p = element("p", Rect(0, 0, 1000, 100));
        for (int i = 0; i < 3; ++i)
            p->addDrawable(word(i + 1, Rect(i * 100, 0, 100, 50), 40));
        // At 700 wide this word would end at 330 + 700 = 1030, past the column's 1000, and so it
        // wraps.
        if (c.fourth)
            p->addDrawable(word(4, Rect(0, 60, 700, 50), 40));
        p->Draw(col);
        ASSERT_EQ(col.lines.size(), c.fourth ? 2u : 1u) << c.align;
        EXPECT_EQ(xs(col.lines[0]), c.expected) << c.align;
    }
    // Blocks that keep white space never justify.
    ColumnLayout col = column(
        {{"p", {{"line-space", "100"}, {"align", "justify"}, {"preserve-whitespace", "true"}}}});
    auto p = element("p", Rect(0, 0, 1000, 100));
    // The source boxes are 110 apart here, so the gaps of 10 come from the page itself.
    for (int i = 0; i < 3; ++i)
        p->addDrawable(word(i + 1, Rect(i * 110, 0, 100, 50), 40));
    p->addDrawable(word(4, Rect(330, 0, 700, 50), 40));
    p->Draw(col);
    ASSERT_EQ(col.lines.size(), 2u);
    EXPECT_EQ(xs(col.lines[0]), (std::vector<int32_t>{0, 110, 220}));
}

// The second word is twice the column width, so it is halved in both directions to 1000 x 50.
TEST_F(Column, WideWordIsScaledOntoItsOwnLine) {
    ColumnLayout col = column({});
    auto p = element("p");
    p->addDrawable(word(1, Rect(0, 0, 300, 40), 30));
    p->addDrawable(word(2, Rect(0, 0, 2000, 100), 80));
    p->Draw(col);
    ASSERT_EQ(col.lines.size(), 2u);
    ASSERT_EQ(col.lines[1].words.size(), 1u);
    EXPECT_EQ(col.lines[1].words[0].w, 1000);
    EXPECT_EQ(col.lines[1].words[0].h, 50);
}

// Two words of 600 cannot share a line, so each needs its own, and two lines of 100 exceed the
// height of 150. The line that does not fit is taken back whole, and its first id becomes the
// start of the next screen.
TEST_F(Column, DeferredLineStartsNextScreen) {
    ColumnLayout col = column({}, 150);
    auto p = element("p");
    p->addDrawable(word(1, Rect(0, 0, 600, 100), 80));
    p->addDrawable(word(2, Rect(0, 0, 600, 100), 80));
    p->addDrawable(word(3, Rect(0, 0, 600, 100), 80));
    p->Draw(col);
    ASSERT_EQ(col.lines.size(), 1u);
    EXPECT_EQ(col.lines[0].firstId, 1);
    EXPECT_EQ(col.deferredId, 2);
    EXPECT_EQ(col.nextStartId(), 2);
    // Nothing of the deferred line may stay among the placed items, or it would be shown on both
    // screens.
    for (const auto& item : col.placed)
        EXPECT_EQ(item.drawable->id, 1);

    // The first line of an empty column is placed even when taller.
    ColumnLayout small = column({}, 50);
    auto q = element("p");
    q->addDrawable(word(1, Rect(0, 0, 600, 100), 80));
    q->Draw(small);
    ASSERT_EQ(small.lines.size(), 1u);
    EXPECT_EQ(small.deferredId, 0);
}

// Words 1 and 2 lie before the start and are skipped, but they still count as the paragraph's
// beginning. The line starting with word 3 therefore gets the hang of 50 and not the first-line
// indent of 200.
TEST_F(Column, ItemsBeforeStartKeepTheHangingIndent) {
    ColumnLayout col = column({{"p", {{"indent", "200"}, {"hang", "50"}}}});
    col.startId = 3;
    auto p = element("p");
    for (int i = 1; i <= 4; ++i)
        p->addDrawable(word(i, Rect(0, 0, 100, 40), 30));
    p->Draw(col);
    ASSERT_EQ(col.lines.size(), 1u);
    EXPECT_EQ(col.lines[0].firstId, 3);
    EXPECT_EQ(col.lines[0].words[0].x, 50);
}

TEST_F(Column, UnspacedInlineAndLinkMarking) {
    ColumnLayout col = column({{"p", {{"line-space", "100"}, {"tracking", "10"}}},
                               {"a", {{"display", "inline"}}},
                               {"b", {{"display", "inline"}, {"space-after", "0"}}}});
    auto p = element("p");
    auto a = element("a");
    auto b = element("b");
    p->addChild(a);
    p->addChild(b);
    a->addDrawable(word(1, Rect(0, 0, 100, 40), 30));
    b->addDrawable(word(2, Rect(100, 0, 100, 40), 30));
    b->addDrawable(word(3, Rect(200, 0, 100, 40), 30));
    p->Draw(col);
    ASSERT_EQ(col.lines.size(), 1u);
    // The words meet where a ends and b begins: word 1 ends at 100 and word 2 starts there,
    // without the tracking gap.
    EXPECT_EQ(xs(col.lines[0]), (std::vector<int32_t>{0, 100, 220}));

    ColumnLayout linked = column({});
    auto q = element("p");
    auto w = word(1, Rect(0, 0, 100, 40), 30);
    q->addDrawable(w);
    int32_t counter = 2;
    auto link = std::make_shared<Link>("", counter);
    link->page = 3;
    q->addDrawable(link);
    counter = 3;
    auto close = std::make_shared<Link>("", counter);
    close->closes = true;
    q->addDrawable(close);
    q->Draw(linked);
    // The word is marked although it was added before both links. The underline takes its x and
    // width and lies 20 below its baseline of 30.
    EXPECT_TRUE(w->linkColor);
    ASSERT_EQ(linked.underlines.size(), 1u);
    EXPECT_EQ(linked.underlines[0], Rect(0, 30 + 20, 100, 1));
    ASSERT_EQ(linked.lines.size(), 1u);
    ASSERT_EQ(linked.lines[0].words[0].callbacks.size(), 1u);
    EXPECT_NE(dynamic_cast<FollowLinkCallback*>(linked.lines[0].words[0].callbacks[0].get()),
              nullptr);
    // The closing link has to take its callback off the stack again, or later words would be
    // linked too.
    EXPECT_TRUE(linked.callbackStack.empty());
}

// Without a spacing the lines are as far apart as the words are high, 40; with one, the spacing
// decides.
TEST_F(Column, LineHeightFollowsTheSpacing) {
    for (int32_t spacing : {0, 100}) {
        ColumnLayout col = column({}, 0, spacing);
        EXPECT_EQ(col.lineHeight, spacing);
        auto p = element("p");
        p->addDrawable(word(1, Rect(0, 0, 600, 40), 30));
        p->addDrawable(word(2, Rect(0, 0, 600, 40), 30));
        p->Draw(col);
        ASSERT_EQ(col.lines.size(), 2u);
        EXPECT_EQ(col.lines[1].baseline - col.lines[0].baseline, spacing == 0 ? 40 : 100);
    }
}

TEST_F(Column, HostileTrees) {
    // Deep nesting keeps each level's attribute map small.
    ColumnLayout col = column({});
    auto root = element("div");
    auto at = root;
    for (int i = 0; i < 100; ++i) {
        auto child = element(i % 2 ? "div" : "span");
        child->attributes["class"] = "c";
        at->addChild(child);
        at = child;
    }
    at->addDrawable(word(1, Rect(0, 0, 100, 40), 30));
    size_t largest = 0;
    // Looks at the column's style stack from inside the innermost element, while the styles of its
    // ancestors are still open, and records the largest attribute map. Maps that gathered entries
    // from each of the 100 levels would pass the limit of 20.
    struct Probe : Drawable {
        Probe(int32_t& c, size_t* out) : Drawable(c), largest(out) {}
        void reflow(ColumnLayout& l) override {
            for (const auto& s : l.styles)
                *largest = std::max(*largest, s.attributes.size());
        }
        void draw(Canvas&, const Rect&) override {}
        int kind() const override { return 3; }
        size_t* largest;
    };
    int32_t counter = 2;
    at->addDrawable(std::make_shared<Probe>(counter, &largest));
    root->Draw(col);
    EXPECT_LT(largest, 20u);
    EXPECT_EQ(col.lines.size(), 1u);

    // A continuation chain A to B to C to B ends, each laid out once.
    ColumnLayout chain = column({});
    // The continuations form a ring of b and c. Layout has to remember which containers it has
    // done, otherwise it would never return.
    auto a = element("p"), b = element("p"), c = element("p");
    a->addDrawable(word(1, Rect(0, 0, 100, 40), 30));
    b->addDrawable(word(2, Rect(0, 0, 100, 40), 30));
    c->addDrawable(word(3, Rect(0, 0, 100, 40), 30));
    a->continuation = b;
    b->continuation = c;
    c->continuation = b;
    a->Draw(chain);
    ASSERT_EQ(chain.lines.size(), 1u);
    EXPECT_EQ(xs(chain.lines[0]).size(), 3u);
    // Opens the ring again; with shared ownership on both sides b and c would keep each other
    // alive.
    c->continuation.reset();

    // A word of width 0 on a line of negative width.
    ColumnLayout neg = column({});
    auto p = element("p");
    p->Draw(neg);
    neg.startLine();
    // The left edge now lies past the column's right edge of 1000, so the line width is -1000.
    // Items must still be accepted, since refusing them on an empty line would never make
    // progress.
    neg.lineLeft = 2000;
    EXPECT_TRUE(neg.placeItem(word(5, Rect(0, 0, 0, 40), 30), 0));
    EXPECT_TRUE(neg.placeItem(word(6, Rect(0, 0, 10, 40), 30), 0));
    neg.finishLine(true);

    // Render width 0 and a zero-width column.
    RenderSettings zero;
    // Lengths scale with the render width, so the spacing of 100 becomes 0. The word must still
    // get a line and the icon must still exist.
    zero.width = 0;
    ColumnLayout z(&zero, 0, 0, rules({}), 0, 0, 100);
    EXPECT_EQ(z.lineHeight, 0);
    auto q = element("p");
    q->addDrawable(word(1, Rect(0, 0, 100, 40), 30));
    q->Draw(z);
    EXPECT_EQ(z.lines.size(), 1u);
    EXPECT_EQ(zero.scale(10, 10), 0);
    EXPECT_NE(zero.icon("menu", 10), nullptr);
}

// The two halves of a hyphenated word are joined when the whole fits: 200 + 150 = 350 on one line,
// and the second half is not placed again by itself.
TEST_F(Column, HyphenatedWordShownWholeWhereItFits) {
    ColumnLayout col = column({});
    auto p = element("p");
    auto first = word(1, Rect(0, 0, 200, 40), 30);
    auto second = word(2, Rect(0, 50, 150, 40), 30);
    auto glyph = std::make_shared<Img>("glyph", 0, nullptr, Rect());
    first->addGlyph(first->box, glyph);
    second->addGlyph(second->box, glyph);
    ASSERT_TRUE(first->setContinuation(second, 0));
    p->addDrawable(first);
    p->addDrawable(second);
    p->Draw(col);
    ASSERT_EQ(col.lines.size(), 1u);
    ASSERT_EQ(col.lines[0].words.size(), 1u);
    EXPECT_EQ(col.lines[0].words[0].w, 350);
    // Where the joined word does not fit but its first part does, the parts go
    // to two lines.
    ColumnLayout tight = column({});
    tight.startLine();
    auto filler = word(0, Rect(0, 0, 700, 40), 30);
    auto q = element("p");
    q->addDrawable(filler);
    q->addDrawable(first);
    q->addDrawable(second);
    q->Draw(tight);
    ASSERT_EQ(tight.lines.size(), 2u);
    EXPECT_EQ(tight.lines[0].lastId, 1);
    EXPECT_EQ(tight.lines[1].firstId, 2);
}

namespace {

// The grey pixels of an icon, row by row.
std::vector<uint8_t> pixelsOf(const Img& icon) {
    // The cast is unchecked, so the icon must hold a RasterImage. Rows are copied by width and not
    // by stride, which keeps padding bytes out of the comparison.
    const auto& raster = static_cast<const CDraw::RasterImage&>(*icon.image);
    std::vector<uint8_t> pixels;
    for (int32_t y = 0; y < raster.height(); ++y) {
        const uint8_t* row = raster.pixels() + int64_t{y} * raster.stride();
        pixels.insert(pixels.end(), row, row + raster.width());
    }
    return pixels;
}

} // namespace

TEST(BylRenderSettings, IconsAndScale) {
    Quiet quiet;
    // Read before the first settings object exists, because constructing one moves the shared
    // counter on by 5.
    int32_t before = RenderSettings::iconCounter();
    RenderSettings s;
    EXPECT_EQ(RenderSettings::iconCounter(), before + 5);
    // Another settings object has icons of its own, alike pixel for pixel,
    // and numbered after the first one's.
    RenderSettings other;
    ASSERT_EQ(other.icons.size(), s.icons.size());
    for (const auto& [name, img] : s.icons) {
        SCOPED_TRACE(name);
        const auto& copy = other.icons.at(name);
        ASSERT_TRUE(img && copy && img->image && copy->image);
        EXPECT_NE(img->image.get(), copy->image.get());
        EXPECT_EQ(copy->index, img->index + 5);
        const std::vector<uint8_t> pixels = pixelsOf(*img);
        EXPECT_EQ(pixelsOf(*copy), pixels);
        EXPECT_GT(std::count(pixels.begin(), pixels.end(), 0), 0); // something is drawn
    }
    s.width = 100;
    auto link = s.icon("link", 200, 7);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->box, Rect(0, 0, 50, 40));
    EXPECT_EQ(link->id, 7);
    EXPECT_EQ(s.icon("nothing", 100), nullptr);
    // 30 thousandths of the width of 100 make 3.
    EXPECT_EQ(s.scale(30, 10), 3);
    EXPECT_FALSE(s.highlight(4));
    // The call returns a reference into the stored highlights, so assigning to it changes the
    // entry that at() then finds.
    s.highlight(4) = true;
    EXPECT_TRUE(s.highlights.at(4));
    EXPECT_EQ(RenderSettings::modeForViewMode(0), 1);
    EXPECT_EQ(RenderSettings::modeForViewMode(7), 3);
}

// The height of 10000 is never reached, so only the page break can end the column. The first h
// meets an empty column and goes on; the second, id 3, finds two lines placed and is deferred with
// all that follows.
TEST_F(Column, NewPageElements) {
    // On an empty column, or before the start, a new page does not end it.
    ColumnLayout col = column({{"h", {{"new-page", "true"}}}}, 10000);
    auto root = element("div");
    auto h1 = element("h");
    h1->addDrawable(word(1, Rect(0, 0, 100, 40), 30));
    auto p = element("p");
    p->addDrawable(word(2, Rect(0, 0, 100, 40), 30));
    auto h2 = element("h");
    h2->addDrawable(word(3, Rect(0, 0, 100, 40), 30));
    auto tail = element("p");
    tail->addDrawable(word(4, Rect(0, 0, 100, 40), 30));
    for (const auto& c : {h1, p, h2, tail})
        root->addChild(c);
    root->Draw(col);
    EXPECT_EQ(col.firstNewPageId, 1);
    EXPECT_EQ(col.deferredId, 3);
    EXPECT_EQ(col.nextStartId(), 3);
    ASSERT_EQ(col.lines.size(), 2u);
    EXPECT_EQ(col.lines[1].lastId, 2);

    ColumnLayout later = column({{"h", {{"new-page", "true"}}}}, 10000);
    // Starting at 3, the first h is before the start and the second meets an empty column. Neither
    // ends it, so words 3 and 4 are placed and deferredId stays 0.
    later.startId = 3;
    root->Draw(later);
    EXPECT_EQ(later.deferredId, 0);
    ASSERT_EQ(later.lines.size(), 2u);
    EXPECT_EQ(later.lines[0].firstId, 3);
}
