// The line builder over display lists written by hand (every item present,
// so it never reads the source), on the measuring window: 8 pixels a
// character, ascent 10, descent 3.

#include "tests/bookengine/layout/MeasuringWindow.h"
#include "tests/bookengine/markup/MarkupTestSupport.h"

#include "bookengine/layout/DisplayList.h"
#include "bookengine/layout/ImageObject.h"
#include "bookengine/layout/LayoutContext.h"
#include "bookengine/layout/LineBuilder.h"
#include "bookengine/markup/HtmlTokenizer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A picture that keeps its proportions when asked to fit a size.
class Picture : public ImageObject {
public:
    // Both sides must be above zero, because fitTo divides by one or the other.
    Picture(int32_t width, int32_t height) : m_width(width), m_height(height) {}
    int32_t kind() override { return kPicture; }
    bool draw(Window*, const Rect&, int32_t) override { return true; }
    bool naturalSize(Size& size, bool& scalable) override {
        size = Size{m_width, m_height};
        scalable = true;
        return true;
    }
    void fitTo(Size& size, int32_t) override {
        // Compares the two proportions by cross products in 64 bits, so no fraction is rounded and
        // large sizes do not overflow. A 40 x 80 picture asked into 40 x 50 gives 3200 > 2000, so
        // the height stays and the width becomes 50 * 40 / 80 = 25. With equal proportions the
        // second branch gives the same height back.
        if (int64_t(size.width) * m_height > int64_t(size.height) * m_width)
            size.width = static_cast<int32_t>(int64_t(size.height) * m_width / m_height);
        else
            size.height = static_cast<int32_t>(int64_t(size.width) * m_height / m_width);
    }
    void placed(int32_t, const Size& size, const TextStyle*) override { placedSize = size; }
    Size placedSize;

private:
    int32_t m_width, m_height;
};

// Items from a compact text: words become runs, " " a space of 8 pixels,
// "|" a zero-width break, "<br>" a line break (parameter 0 clear),
// "<br1>" one with parameter 0 set, "<p>" a paragraph end, "<pb>" and
// "<pb1>" page breaks, "<tr>" a row end, "<img>" the picture given; the list ends with the
// end of the flow.
void fill(DisplayList& list, const std::u16string& text, ImageObject* picture = nullptr,
          int32_t pictureWidth = 0, int32_t pictureHeight = 0) {
    // Counts every character of the compact text, the characters of tags included, so an item's
    // position is its index in that text and "<br>" moves the next item on by 4.
    uint32_t position = 0;
    // ASSERT_TRUE returns from the function it stands in, so both this lambda and fill have to
    // return void. A failure in here leaves only the lambda: fill itself carries on with the next
    // item.
    auto addBreak = [&](int32_t type, uint8_t parameter) {
        BreakItem b;
        b.type = type;
        b.parameter0 = parameter;
        ASSERT_TRUE(list.append(position, b));
    };
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == u'<') {
            // Each "<" needs its ">" further on, since the tag's length and the next index are
            // both worked out from it. A tag that matches none of the names adds no item but still
            // moves the position on.
            const size_t close = text.find(u'>', i);
            const std::u16string tag = text.substr(i + 1, close - i - 1);
            if (tag == u"br")
                addBreak(BreakItem::kLineBreak, 0);
            else if (tag == u"br1")
                addBreak(BreakItem::kLineBreak, 1);
            else if (tag == u"p")
                addBreak(BreakItem::kParagraphEnd, 0);
            else if (tag == u"pb")
                addBreak(BreakItem::kPageBreak, 0);
            else if (tag == u"pb1")
                addBreak(BreakItem::kPageBreak, 1);
            else if (tag == u"tr")
                addBreak(BreakItem::kRowEnd, 0);
            else if (tag == u"img") {
                EmbeddedItem item;
                item.requestedWidth = pictureWidth;
                item.requestedHeight = pictureHeight;
                item.flags = EmbeddedItem::kInLineFlow | EmbeddedItem::kScalable;
                item.verticalAlign = 3;
                // The caller drops its own reference as soon as fill returns, so from then on the
                // picture lives through this item.
                item.setObject(picture);
                ASSERT_TRUE(list.appendEmbedded(position, item));
            }
            position += static_cast<uint32_t>(close - i + 1);
            i = close + 1;
        } else if (text[i] == u' ' || text[i] == u'|') {
            // A space item carries its width in parameter 0. With 0 it is still a place to break
            // but takes no room, which is how the ideographs in BreakRules can be parted without a
            // visible space.
            addBreak(BreakItem::kSpace, text[i] == u' ' ? kTestCharWidth : 0);
            ++position;
            ++i;
        } else {
            // A run reaches up to the next space, bar or tag, so words set apart by "|" become
            // separate runs although nothing shows between them.
            size_t end = text.find_first_of(u" |<", i);
            if (end == std::u16string::npos)
                end = text.size();
            const std::u16string word = text.substr(i, end - i);
            ASSERT_TRUE(
                list.appendTextRun(position, TextRun(0, 0, 0, 0, WideString(word.c_str()))));
            position += static_cast<uint32_t>(word.size());
            i = end;
        }
    }
    // The end of the flow is an item too: laying it out is what marks the last box full, so a list
    // without it would not end the same way.
    addBreak(BreakItem::kFlowEnd, 1);
    list.setEndPosition(position);
}

struct Line {
    // The runs of the line ("?" for a character beyond ASCII), a space for
    // each space item, "-" for a hyphen.
    std::string text;
    LineRecord record;
};

// The lines of the list, up to the entry at index end.
std::vector<Line> linesOf(DisplayList& list, uint32_t end = UINT32_MAX) {
    // A line's record stands in the list ahead of the items of that line, so each item is credited
    // to the newest record. Items ahead of the first record, such as a style put at the head of
    // the list, belong to no line and are skipped.
    std::vector<Line> lines;
    for (DisplayListMark m(&list); !m.atEnd() && m.index() < end; m.next()) {
        if (m.currentKind() == kDisplayLineRecord) {
            lines.push_back(Line{"", *m.entryOf<LineRecord>()});
            continue;
        }
        if (lines.empty())
            continue;
        if (m.currentKind() == kDisplayTextRun) {
            const WideString& t = m.entryOf<TextRun>()->text;
            for (uint32_t i = 0; i < t.length(); ++i)
                lines.back().text += t.data()[i] < 0x80 ? static_cast<char>(t.data()[i]) : '?';
        } else if (m.currentKind() == kDisplayBreakItem) {
            const BreakItem* b = m.entryOf<BreakItem>();
            if (b->type == BreakItem::kSpace && b->parameter0)
                lines.back().text += ' ';
            else if (b->type == BreakItem::kHyphen)
                lines.back().text += '-';
        }
    }
    return lines;
}

class LineBuilding : public ::testing::Test {
protected:
    void SetUp() override {
        // The settings go in before the record copies the base state, so the page starts with the
        // test font size that the expected widths and heights rest on. The run state then points
        // at this fixture's record and list, and the builder's changes to them can be read back
        // after layout.
        ElementState settings;
        settings.style.sizeStep = kTestFontSize;
        context.applySettings(settings);
        context.setWindow(&window);
        context.beginPaint(0);
        record.style = context.baseState().state.style;
        record.format = context.baseState().state.format;
        page = LayoutRunState{&record, &list, false};
    }
    void TearDown() override { context.endPaint(); }

    // Lines into a box until it is full or a line does not fit; the texts
    // of the lines laid out.
    std::vector<std::string> layout(int32_t width, int32_t height = 1000, int32_t used = 0) {
        box = LineBox(0, 0, width, height);
        box.usedHeight = used;
        // Height already used means that lines stand above, so the builder must not treat the next
        // line as the first of its box. The picture cases turn on this.
        bool firstInBox = used == 0;
        // Each call starts again at the head of the list, so a test that lays out twice has to
        // clear and refill the list in between.
        DisplayListMark mark(&list);
        std::vector<std::string> texts;
        // The bound of 1000 lines turns a builder that makes no progress into a failed expectation
        // instead of an endless loop.
        for (int guard = 0; guard < 1000 && !box.full && box.remainingHeight() > 0; ++guard) {
            bool fits = false, produced = false, passed = false;
            const bool more =
                context.buildLine(page, box, mark, firstInBox, fits, produced, passed);
            // Gathered over all lines, because passed starts false for each one. It is not cleared
            // between calls either, so a test that lays out twice resets it by hand.
            passedTopBreak = passedTopBreak || passed;
            // Noted before the loop is left, so a refused line can still be seen by the caller.
            lastFits = fits;
            if (!fits || !more)
                break;
        }
        // The mark stands where layout stopped, so entries from there on, which were not laid out
        // into this box, do not count.
        for (const Line& line : linesOf(list, mark.index()))
            texts.push_back(line.text);
        return texts;
    }

    // Declared ahead of the context, which is given its address, and therefore destroyed after it.
    MeasuringWindow window;
    LayoutContext context;
    PageRecord record;
    DisplayList list;
    LayoutRunState page;
    LineBox box;
    bool passedTopBreak = false;
    bool lastFits = false;
};

TEST_F(LineBuilding, WrapsAtTheLastSpaceThatFits) {
    fill(list, u"aaaa bbbb cccc");
    // 80 pixels hold ten characters, exactly "aaaa bbbb " with its space, so the third word has no
    // room at all.
    EXPECT_EQ(layout(80), (std::vector<std::string>{"aaaa bbbb ", "cccc"}));
    const std::vector<Line> lines = linesOf(list);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].record.flags & LineRecord::kWrapped, LineRecord::kWrapped);
    EXPECT_EQ(lines[0].record.slack, 8); // the trailing space
    // The count follows the words, not the spaces: 2 here, 1 for "cccc" below, which has no space,
    // and 3 for the three words of the wide line in the next test.
    EXPECT_EQ(lines[0].record.gapCount, 2);
    EXPECT_EQ(lines[0].record.height, kTestLineHeight);
    EXPECT_EQ(lines[0].record.baseline, kTestAscent);
    EXPECT_EQ(lines[0].record.textBottom, kTestLineHeight);
    EXPECT_EQ(lines[0].record.availableWidth, 80);
    EXPECT_EQ(lines[1].record.flags & LineRecord::kWrapped, 0);
    EXPECT_EQ(lines[1].record.y, kTestLineHeight);
    EXPECT_EQ(lines[1].record.slack, 80 - 32);
    EXPECT_EQ(lines[1].record.gapCount, 1);
    EXPECT_TRUE(box.full); // the end of the flow
    EXPECT_EQ(box.usedHeight, 2 * kTestLineHeight);
}

TEST_F(LineBuilding, AWideLineTakesEverything) {
    fill(list, u"aaaa bbbb cccc");
    EXPECT_EQ(layout(200), (std::vector<std::string>{"aaaa bbbb cccc"}));
    const std::vector<Line> lines = linesOf(list);
    ASSERT_EQ(lines.size(), 1u);
    const LineRecord& line = lines[0].record;
    // Three words of four characters take 96 pixels and two spaces 16, which leaves 88 of the 200.
    EXPECT_EQ(line.slack, 200 - 3 * 32 - 2 * 8);
    EXPECT_EQ(line.gapCount, 3);
    EXPECT_EQ(line.flags & LineRecord::kNoVisibleText, 0);
}

TEST_F(LineBuilding, BreakRules) {
    struct Case {
        const char* what;
        const char16_t* text;
        int32_t width;
        std::vector<std::string> lines;
    };
    // At width 100 a line holds twelve characters. "aaa bbb ccc " fills 96 pixels, but breaking
    // there would put ")" first, so the break goes back to before "ccc". In the ideograph case
    // three characters fit in 24 pixels, yet the full stop may not start a line and takes the
    // third character along. For hyphenation, "aaaaaaaaa " leaves 20 of 100 pixels, under a
    // quarter, so the word moves on whole; "aaaa " leaves 60, and "hyphe-" takes 48 of them.
    const Case cases[] = {
        {"a closing mark never starts a line", u"aaa bbb ccc )", 100, {"aaa bbb ", "ccc )"}},
        {"a line never ends after an opening mark", u"aaa bbb ( ccc", 100, {"aaa bbb ", "( ccc"}},
        {"leading spaces go", u"   aa", 100, {"aa"}},
        {"zero-width breaks between characters", u"\u4e00|\u4e01|\u4e02|\u3002", 24, {"??", "??"}},
        {"a line break ends a line", u"aa<br>bb", 100, {"aa", "bb"}},
        {"a line break with parameter 0 on an empty line is passed over",
         u"<br1><br1>aa",
         100,
         {"aa"}},
        {"a line break on an empty line makes a line", u"<br>aa", 100, {"", "aa"}},
        {"a paragraph end ends a line", u"aa <p>bb", 100, {"aa ", "bb"}},
        {"a word wider than the remaining space moves on",
         u"aaaaaaaaa hyphenation",
         100,
         {"aaaaaaaaa ", "hyphenation"}},
        {"a free quarter of the line takes a syllable",
         u"aaaa hyphenation",
         100,
         {"aaaa hyphe-", "nation"}},
        {"a character wider than the line is dropped", u"a", 4, {""}},
        {"a row end outside a table ends nothing", u"aa <tr>bb<tr><tr>", 100, {"aa bb"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // fill only appends, so without this the items and line records of the case before would
        // still be at the head.
        list.clear();
        fill(list, c.text);
        EXPECT_EQ(layout(c.width), c.lines);
    }
}

TEST_F(LineBuilding, ABrokenWordKeepsItsStyleOnTheNextLine) {
    TextStyle bold;
    bold.styleBits = kStyleBold;
    // The style item comes before the only run, so the second half of the broken word has no style
    // item of its own. Its boldness must come from the page record, which is what is checked after
    // layout.
    ASSERT_TRUE(list.appendStyle(0, bold));
    fill(list, u"hyphenation");
    EXPECT_EQ(layout(60), (std::vector<std::string>{"hyphe-", "nation"}));
    EXPECT_EQ(record.style.styleBits, kStyleBold);
}

TEST_F(LineBuilding, LineHeightsOfEmptyAndBrokenLines) {
    fill(list, u"<br>aa");
    layout(100);
    const std::vector<Line> lines = linesOf(list);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].record.height, kTestLineHeight); // an empty line of the font's height
    // A line that ends at a line break is not wrapped, although another line follows; the flag is
    // for lines broken for want of room.
    EXPECT_EQ(lines[0].record.flags & LineRecord::kWrapped, 0);
    EXPECT_EQ(lines[1].record.y, kTestLineHeight);
}

TEST_F(LineBuilding, PageBreaks) {
    // A break at the top with parameter 0 set starts no new page: layout goes on to the text,
    // reports the break as passed and leaves hardBreak at 0.
    fill(list, u"<pb1>aa");
    EXPECT_EQ(layout(100), (std::vector<std::string>{"aa"}));
    EXPECT_TRUE(passedTopBreak);
    EXPECT_EQ(record.hardBreak, 0);

    list.clear();
    passedTopBreak = false;
    // After text the break ends the page: the box counts as full with most of its height unused,
    // and "bb" is left for the next page.
    fill(list, u"aa<pb>bb");
    EXPECT_EQ(layout(100), (std::vector<std::string>{"aa"}));
    EXPECT_FALSE(passedTopBreak);
    EXPECT_EQ(record.hardBreak, 1);
    EXPECT_TRUE(box.full);
}

TEST_F(LineBuilding, AScalablePictureShrinksToTheHeightLeftOnlyWhenEnoughIsLeft) {
    struct Case {
        const char* what;
        int32_t boxHeight;
        int32_t used;
        bool fits;
        int32_t height;
    };
    // The picture is 80 high and the box is always wide enough, so only height decides. With 50 of
    // 100 left it shrinks to 50; with 40 of 100 left, under 45 percent, the line is refused and
    // the item keeps its 80. As the first line of a box it has the whole height before it, so it
    // shrinks to that.
    const Case cases[] = {
        {"half the box left: shrunk", 100, 50, true, 50},
        {"less than 45 percent left: moved on", 100, 60, false, 80},
        {"the first line of its box: shrunk", 50, 0, true, 50},
        {"room enough: kept", 200, 0, true, 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        list.clear();
        Picture* picture = new Picture(40, 80);
        fill(list, u"<img>", picture, 40, 80);
        picture->release();
        layout(100, c.boxHeight, c.used);
        EXPECT_EQ(lastFits, c.fits);
        // Layout puts line records into the list, so the picture's item is looked for by kind
        // rather than at a fixed index.
        DisplayListMark m(&list);
        while (m.currentKind() != kDisplayEmbeddedItem)
            m.next();
        EXPECT_EQ(m.entryOf<EmbeddedItem>()->height, c.height);
        if (c.fits) {
            EXPECT_EQ(linesOf(list)[0].record.height, c.height);
        }
    }
}

TEST_F(LineBuilding, AHugeWordCostsALinesWorthOfMeasuringPerLine) {
    // A megabyte without a space, in runs of 30 as the tokenizer gives them.
    const std::u16string piece(30, u'x');
    // 33333 runs of 30 characters make one word of 999990, with no space item between the runs to
    // break at.
    uint32_t position = 0;
    for (int i = 0; i < 1000000 / 30; ++i, position += 30)
        ASSERT_TRUE(list.appendTextRun(position, TextRun(0, 0, 0, 0, WideString(piece.c_str()))));
    BreakItem end;
    end.type = BreakItem::kFlowEnd;
    ASSERT_TRUE(list.append(position, end));
    // Reset just before layout, so the counts cover nothing but the building of the ten lines.
    window.resetCounts();
    const std::vector<std::string> lines = layout(600, 10 * kTestLineHeight);
    ASSERT_EQ(lines.size(), 10u);
    // 600 pixels hold 75 characters, and the hyphen takes the last place.
    EXPECT_EQ(lines[0], std::string(74, 'x') + "-");
    // A line shows 75 characters, so the limit of 1000 leaves room for trying several places to
    // break, while measuring the rest of the word for each line would cost close to a million
    // characters every time.
    EXPECT_LE(window.charactersMeasured, 10u * 1000u);
    EXPECT_LE(window.extentCalls, 10u * 200u);
}

} // namespace

namespace {

// Says that it can seek, as openOn has the tokenizer go back to the state saved in the first
// page's record.
class SeekingSource : public markuptest::CountingSource {
public:
    explicit SeekingSource(const std::string& text) : CountingSource(markuptest::u16(text), 16) {}
    bool cannotSeek() override { return false; }
};

// Lines read from HTML as they are built: the list starts empty and the
// builder asks element handling for more at its end.
class LinesFromTheSource : public ::testing::Test {
protected:
    // The order matters: the tokenizer is open before the context gets it, and window, view and
    // settings are in place before the context opens. The first record's saved state is a stream,
    // so it is rewound before the tokenizer reads its starting place from it. A failed ASSERT_TRUE
    // returns from here only, and the test body still runs.
    void openOn(const std::string& html) {
        source = std::make_unique<SeekingSource>(html);
        tokenizer.open(source.get(), 0);
        context.setWindow(&window);
        context.attachTokenizer(&tokenizer);
        context.setContentSource(nullptr, source.get());
        context.setViewRect(Rect(0, 0, 400, 400));
        ElementState settings;
        settings.style.sizeStep = kTestFontSize;
        context.applySettings(settings);
        ASSERT_TRUE(context.open());
        ASSERT_TRUE(record.copyFrom(context.firstRecord()));
        record.savedState.rewind();
        ASSERT_TRUE(tokenizer.restoreState(record.savedState));
        context.beginPaint(0);
    }
    // Undoes openOn from the inside out: painting ends first, then the context lets go of its
    // sources, and only then is the tokenizer closed.
    void TearDown() override {
        context.endPaint();
        context.releaseSources();
        tokenizer.close();
    }
    // Builds from the head of the list, which is empty at first and grows as lines ask for more.
    // The list is kept between calls, so each test calls this once after openOn.
    std::vector<Line> layout(int32_t width) {
        LayoutRunState page{&record, &list, false};
        LineBox box(0, 0, width, 1000);
        DisplayListMark mark(&list);
        bool first = true;
        for (int guard = 0; guard < 100 && !box.full; ++guard) {
            bool fits = false, produced = false, passed = false;
            if (!context.buildLine(page, box, mark, first, fits, produced, passed) || !fits)
                break;
        }
        return linesOf(list, mark.index());
    }

    std::unique_ptr<SeekingSource> source; // outlives the tokenizer's chunks
    MeasuringWindow window;
    LayoutContext context;
    HtmlTokenizer tokenizer;
    PageRecord record;
    DisplayList list;
};

std::vector<std::string> textsOf(const std::vector<Line>& lines) {
    std::vector<std::string> out;
    for (const Line& line : lines)
        out.push_back(line.text);
    return out;
}

TEST_F(LinesFromTheSource, ThreeWordsInTwoLinesOrOne) {
    openOn("<html><body>aaaa bbbb cccc</body></html>");
    // The same words and width as in WrapsAtTheLastSpaceThatFits, so text read from markup has to
    // give the same break, slack and count as the list written by hand.
    std::vector<Line> lines = layout(80);
    EXPECT_EQ(textsOf(lines), (std::vector<std::string>{"aaaa bbbb ", "cccc"}));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].record.flags & LineRecord::kWrapped);
    EXPECT_EQ(lines[0].record.slack, 8);
    EXPECT_EQ(lines[0].record.gapCount, 2);
    EXPECT_FALSE(lines[1].record.flags & LineRecord::kWrapped);
}

TEST_F(LinesFromTheSource, OneLineWhenWide) {
    openOn("<html><body>aaaa bbbb cccc</body></html>");
    EXPECT_EQ(textsOf(layout(200)), (std::vector<std::string>{"aaaa bbbb cccc"}));
}

TEST_F(LinesFromTheSource, AParagraphAtTheTopOfTheBodyStartsWithAnEmptyLine) {
    // The P start tag's paragraph end (parameter 0 clear) ends the empty
    // line before the text: a line of no height and no visible text. (The
    // end of the flow after the paragraph's end makes another.)
    openOn("<html><body><p>aa</p></body></html>");
    const std::vector<Line> lines = layout(200);
    ASSERT_EQ(textsOf(lines), (std::vector<std::string>{"", "aa", ""}));
    EXPECT_EQ(lines[0].record.height, 0);
    EXPECT_TRUE(lines[0].record.flags & LineRecord::kNoVisibleText);
    // The empty line above has no height, so the text still starts at the top of the box. A line
    // break on an empty line differs: it makes a line of the font's height.
    EXPECT_EQ(lines[1].record.y, 0);
}

} // namespace
