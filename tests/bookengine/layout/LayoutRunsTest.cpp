// Pages laid out end to end on a window with fixed metrics (8 pixels a
// character, lines 13 pixels high): the line records, the page starts and
// the screens a run fills.

#include "bookengine/layout/LayoutContext.h"
#include "tests/bookengine/layout/HtmlPages.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <sstream>
#include <string>

namespace {

std::string narrow(const WideString& text) {
    return std::string(text.data(), text.data() + text.length());
}

// A screen as text: one line per line record, "line y h slack gaps flags:"
// and the texts on it, breaks by type ("|6" a space, "|8" the end of the
// flow) and table starts ("T", "T*" when the layout made the copy).
std::string dumpScreen(const ScreenLayout& screen) {
    std::string out;
    DisplayList& list = const_cast<DisplayList&>(screen.list());
    for (DisplayListMark mark(&list); !mark.atEnd(); mark.next()) {
        switch (mark.currentKind()) {
        case kDisplayLineRecord:
            if (const LineRecord* line = mark.entryOf<LineRecord>()) {
                if (!out.empty())
                    out += "\n";
                out += "line y" + std::to_string(line->y) + " h" + std::to_string(line->height) +
                       " slack" + std::to_string(line->slack) + " gaps" +
                       std::to_string(line->gapCount) + " flags" + std::to_string(line->flags) +
                       ":";
            }
            break;
        case kDisplayTextRun:
            if (const TextRun* run = mark.entryOf<TextRun>())
                out += " " + narrow(run->text);
            break;
        case kDisplayBreakItem:
            if (const BreakItem* item = mark.entryOf<BreakItem>())
                out += " |" + std::to_string(item->type);
            break;
        case kDisplayTableStart:
            out += (mark.currentEntry() & kDisplayGenerated) ? " T*" : " T";
            break;
        default:
            break;
        }
    }
    return out;
}

} // namespace

// The cases that hold on the raster window with the box font as on the
// measuring window.
class LayoutRunsOnBothWindows : public OnBothWindows {};
INSTANTIATE_TEST_SUITE_P(Windows, LayoutRunsOnBothWindows, bothMetricsWindows(), metricsWindowName);

TEST_P(LayoutRunsOnBothWindows, ThreeWordsWrapAtEightyPixelsAndFitInTwoHundred) {
    const std::string text = "<html><body>aaaa bbbb cccc</body></html>";
    HtmlPages narrow(layoutWindow());
    ASSERT_TRUE(narrow.openOn(text, 80, 300));
    LayoutContext& context = narrow.context;
    const ScreenLayout* screen = narrow.screenAt(context.firstPageStart());
    ASSERT_NE(screen, nullptr);
    // "aaaa bbbb " is 80 pixels: no room is left but the trailing space's 8;
    // two spaces and a space last. "cccc" ends at the end of the flow,
    // which begins what would be the next page.
    EXPECT_EQ(dumpScreen(*screen), "line y0 h13 slack8 gaps2 flags2: aaaa |6 bbbb |6\n"
                                   "line y13 h13 slack48 gaps1 flags0: cccc");
    EXPECT_EQ(screen->contentHeight(), 27);
    EXPECT_EQ(context.lastPageNumber(), 1);
    EXPECT_EQ(context.lastPageStart(), context.firstPageStart());
    EXPECT_EQ(context.firstRecord().contentEnd, text.size()); // the end of the flow
    EXPECT_EQ(context.findPageRecord(context.firstPageStart(), 2), nullptr);

    HtmlPages wide(layoutWindow());
    ASSERT_TRUE(wide.openOn(text, 200, 300));
    const ScreenLayout* one = wide.screenAt(wide.context.firstPageStart());
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(dumpScreen(*one), "line y0 h13 slack88 gaps3 flags0: aaaa |6 bbbb |6 cccc");
}

namespace {

// Every page from the first to the end of the text: the dump of each
// screen, and the pages' starts.
struct AllPages {
    std::vector<std::string> dumps;
    std::vector<uint32_t> starts;
    std::vector<const DisplayList*> lists;
};

AllPages layOutAll(HtmlPages& pages, uint32_t most = 200) {
    AllPages all;
    uint32_t position = pages.context.firstPageStart();
    for (uint32_t n = 0; n < most; ++n) {
        const ScreenLayout* screen = pages.screenAt(position);
        if (!screen)
            break;
        all.dumps.push_back(dumpScreen(*screen));
        all.starts.push_back(position);
        const PageRecord* next = pages.context.findPageRecord(position, 2);
        if (!next || next->start <= position)
            break;
        position = next->start;
    }
    return all;
}

// A screen's dump without its empty lines of no height (a line that shows
// only one break).
std::string withoutEmptyLines(const std::string& dump) {
    static const std::regex empty("line y-?[0-9]+ h0 [^:]*: \\|[0-9]");
    std::string out;
    std::istringstream lines(dump);
    for (std::string line; std::getline(lines, line);)
        if (!std::regex_match(line, empty))
            out += (out.empty() ? "" : "\n") + line;
    return out;
}

size_t countOf(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

} // namespace

TEST(LayoutRunsTest, AParagraphStartAtTheTopOfTheBodyMakesAnEmptyFirstLine) {
    // The paragraph end that a P start tag puts before its text (parameter
    // 0 clear) ends an empty line as well: the page begins with a line of
    // no height.
    HtmlPages pages;
    ASSERT_TRUE(pages.openOn("<html><body><p>aaaa</p></body></html>", 200, 300));
    const ScreenLayout* screen = pages.screenAt(pages.context.firstPageStart());
    ASSERT_NE(screen, nullptr);
    const std::string dump = dumpScreen(*screen);
    // The empty line ends a paragraph and shows no text (flags 1 and 64);
    // the text's line starts where it did.
    EXPECT_EQ(dump.substr(0, dump.find('\n')), "line y0 h0 slack200 gaps0 flags65: |1");
    EXPECT_NE(dump.find("\nline y0 h18 slack168 gaps1 flags1: aaaa |1"), std::string::npos);
}

TEST_P(LayoutRunsOnBothWindows, ATallTableIsCutAtTheLastRowThatFitsAndGoesOnAfterACopyOfItsStart) {
    std::string text = "<html><body><table inline>";
    for (int i = 0; i < 60; ++i)
        text += "<tr><td>r" + std::to_string(100 + i);
    text += "</table>end</body></html>";
    HtmlPages pages(layoutWindow());
    ASSERT_TRUE(pages.openOn(text, 200, 200));
    const AllPages all = layOutAll(pages);
    ASSERT_GT(all.dumps.size(), 2u);
    std::string joined;
    for (const std::string& dump : all.dumps)
        joined += dump + "\n";
    // Every row once, in order.
    size_t last = 0;
    for (int i = 0; i < 60; ++i) {
        const std::string row = " r" + std::to_string(100 + i);
        EXPECT_EQ(countOf(joined, row), 1u) << row;
        EXPECT_GT(joined.find(row), last) << row;
        last = joined.find(row);
    }
    EXPECT_EQ(countOf(joined, " end"), 1u);
    // The first page holds the table's own start, each later one that holds
    // rows a generated copy.
    EXPECT_EQ(countOf(all.dumps[0], " T"), 1u);
    EXPECT_EQ(countOf(all.dumps[0], " T*"), 0u);
    for (size_t n = 1; n + 1 < all.dumps.size(); ++n)
        EXPECT_EQ(countOf(all.dumps[n], " T*"), 1u) << n << ": " << all.dumps[n];
    // 13 pixels a row: at most 15 rows a page of 200.
    for (const std::string& dump : all.dumps)
        EXPECT_LE(countOf(dump, " r1"), 15u);
}

TEST(LayoutRunsTest, AWordOfAMegabyteIsMeasuredOnlyAsFarAsEachLineNeeds) {
    // The first three pages of a word of 16 kB and of one of 1 MB cost the
    // same measuring: each line measures what it holds and a little more,
    // never the rest of the word.
    uint64_t calls[2] = {};
    uint64_t characters[2] = {};
    const size_t lengths[2] = {1 << 14, 1 << 20};
    for (int i = 0; i < 2; ++i) {
        const std::string text = "<html><body>" + std::string(lengths[i], 'x') + "</body></html>";
        HtmlPages pages;
        ASSERT_TRUE(pages.openOn(text, 200, 200));
        pages.measuring.resetCounts();
        const AllPages all = layOutAll(pages, 3);
        ASSERT_EQ(all.dumps.size(), 3u);
        for (const std::string& dump : all.dumps)
            EXPECT_EQ(countOf(dump, "line "), 15u); // 13 pixels a line
        calls[i] = pages.measuring.extentCalls;
        characters[i] = pages.measuring.charactersMeasured;
    }
    EXPECT_EQ(calls[1], calls[0]);
    EXPECT_EQ(characters[1], characters[0]);
    EXPECT_LT(characters[1], uint64_t{1} << 20);
}

TEST(LayoutRunsTest, AnUnterminatedTableEndsWithTheText) {
    HtmlPages pages;
    ASSERT_TRUE(pages.openOn("<html><body>before<table inline><tr><td>cell<td>more", 200, 200));
    const AllPages all = layOutAll(pages);
    ASSERT_EQ(all.dumps.size(), 1u);
    EXPECT_EQ(pages.context.lastPageNumber(), 1);
    EXPECT_NE(all.dumps[0].find(" before"), std::string::npos);
}

TEST(LayoutRunsTest, AViewSizeOfTheSameWidthAndMoreHeightReportsTheShownPage) {
    HtmlPages pages;
    ASSERT_TRUE(pages.openOn("<html><body>aaaa bbbb cccc</body></html>", 80, 300));
    LayoutContext& context = pages.context;
    context.setCurrentPosition(context.firstPageStart());
    Size out;
    // A new size lays the current page out and reports its height.
    context.setViewSize(Size{80, 200}, out);
    EXPECT_EQ(out.width, 80);
    EXPECT_EQ(out.height, 27); // two lines, plus one for the full screen
    EXPECT_EQ(context.viewRect().height, 27);
    // The same width and more height: the shown page's height, the stored
    // height kept.
    context.setViewSize(Size{80, 400}, out);
    EXPECT_EQ(out.height, 27);
    EXPECT_EQ(context.viewRect().height, 27);
}

TEST(LayoutRunsTest, APageWhoseCarriedItemsAreDroppedIsLaidOutAgainTheSame) {
    // Each page begins with items the run before it read ahead, end tags
    // among them. Without those items the page is read again from its start
    // up to where the tokenizer stood; the end tags read again must not
    // close their elements a second time, or the paragraphs after them
    // lose their spacing. A page read again from a paragraph's start also
    // gets the paragraph's empty lines of no height, which the run before
    // had settled; they show nothing and move nothing, so they are left
    // out of the comparison.
    std::string text = "<html><body>";
    for (int i = 0; i < 12; ++i)
        text += "<p>aaaa <b>bbbb</b> <i>cc</i> dddd</p>";
    text += "</body></html>";
    HtmlPages pages;
    ASSERT_TRUE(pages.openOn(text, 80, 60));
    AllPages all = layOutAll(pages);
    ASSERT_GE(all.starts.size(), 4u);
    for (size_t n = 1; n < all.starts.size(); ++n) {
        const uint32_t start = all.starts[n];
        PageRecord* record = pages.context.findPageRecord(start, 0);
        ASSERT_NE(record, nullptr);
        ScreenLayout* screen = nullptr;
        if (pages.context.screenForPosition(0, start, &screen))
            pages.context.hideAndReset(*screen);
        record->dropList();
        const ScreenLayout* again = pages.screenAt(start);
        ASSERT_NE(again, nullptr) << "page " << n + 1;
        EXPECT_EQ(withoutEmptyLines(dumpScreen(*again)), withoutEmptyLines(all.dumps[n]))
            << "page " << n + 1;
    }
}
