// Moving through a laid-out text: going to positions and page numbers,
// turning by lines, three lines and screens both ways, scrolling, and the
// backward searches, on a window with fixed metrics (25 characters a line,
// 10 lines a screen).

#include "tests/bookengine/layout/NavigationSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using navtest::Book;
using navtest::words;

namespace {

// Three paragraphs, the second longer than a screen (about 40 lines).
std::string longParagraphText() {
    return "<html><body><p>" + words(0, 30) + "</p><p>" + words(30, 170) + "</p><p>" +
           words(200, 30) + "</p></body></html>";
}

// Text, a table of 30 rows, text.
std::string tableText() {
    std::string text = "<html><body><p>" + words(0, 40) + "</p><table inline>";
    for (int i = 0; i < 30; ++i)
        text +=
            "<tr><td>r" + std::to_string(100 + i) + "</td><td>" + words(i * 2, 2) + "</td></tr>";
    return text + "</table><p>" + words(40, 60) + "</p></body></html>";
}

// The screen starts a forward walk from the first page finds.
std::vector<uint32_t> screenStartsOf(const std::string& text) {
    Book walk;
    return walk.open(text) ? walk.screenStarts() : std::vector<uint32_t>();
}

// The line starts turning one line at a time finds, at most most of them.
std::vector<uint32_t> lineStartsOf(const std::string& text, size_t most = 100000) {
    Book walk;
    std::vector<uint32_t> lines;
    if (!walk.open(text))
        return lines;
    lines.push_back(walk.current());
    while (lines.size() < most && walk.context->turnPage(walk.current(), 1, 255))
        lines.push_back(walk.current());
    return lines;
}

} // namespace

TEST(NavigationTest, GoToPositionRefusesTheEndOfTheTextUnlessForced) {
    Book book;
    const std::string text = longParagraphText();
    ASSERT_TRUE(book.open(text));
    LayoutContext& context = *book.context;
    const uint32_t length = context.textLength();
    ASSERT_EQ(length, text.size());
    const uint32_t before = book.current();
    EXPECT_FALSE(context.goToPosition(length));
    EXPECT_FALSE(context.goToPosition(length + 10));
    EXPECT_EQ(book.current(), before);
    EXPECT_EQ(book.listener.moves, 0);
    EXPECT_FALSE(context.goToPositionForced(length + 1));
    EXPECT_TRUE(context.goToPositionForced(length));
    EXPECT_EQ(book.listener.moves, 1);

    // Inside the text: the page laid out from there is current.
    const std::vector<uint32_t> starts = book.screenStarts();
    ASSERT_GT(starts.size(), 3u);
    EXPECT_TRUE(context.goToPosition(starts[2]));
    EXPECT_EQ(book.current(), starts[2]);
}

TEST(NavigationTest, PageNumbersZeroAndOneShowTheFirstPageAndAHugeOneTheEnd) {
    Book book;
    ASSERT_TRUE(book.open(longParagraphText()));
    LayoutContext& context = *book.context;
    const uint32_t first = context.firstPageStart();
    for (int32_t n : {0, 1}) {
        ASSERT_TRUE(context.goToPositionForced(context.textLength()));
        EXPECT_TRUE(context.goToPageNumber(n)) << n;
        EXPECT_EQ(book.current(), first) << n;
    }
    // Page 2 from the estimate: somewhere after the first page.
    ASSERT_TRUE(context.goToPageNumber(2));
    EXPECT_GT(book.current(), first);

    // With the last page unknown, a number whose estimate is past the text
    // (in 32 bits it would wrap) asks for the page that ends at the end.
    ASSERT_EQ(context.lastPageNumber(), -1);
    for (int32_t n : {0x7FFFFFFF, -1}) {
        Book fresh;
        ASSERT_TRUE(fresh.open(longParagraphText()));
        ASSERT_TRUE(fresh.context->goToPageNumber(n)) << n;
        const uint32_t start = fresh.current();
        ScreenLayout* screen = fresh.currentScreen();
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ(fresh.context->findPageRecord(start, 2), nullptr) << "the text goes on";
        EXPECT_EQ(fresh.context->lastPageStart(), start);
        // A whole screen: the line before its start would not fit on it.
        EXPECT_GT(screen->contentHeight(), 130 - 2 * kTestLineHeight);
    }

    // With the last page known, every number at or past it shows that page.
    Book walked;
    ASSERT_TRUE(walked.open(longParagraphText()));
    const std::vector<uint32_t> starts = walked.screenStarts();
    ASSERT_NE(walked.context->lastPageNumber(), -1);
    ASSERT_EQ(walked.context->lastPageStart(), starts.back());
    for (int32_t n : {walked.context->lastPageNumber(), 1000, -1}) {
        ASSERT_TRUE(walked.context->goToPageNumber(1));
        ASSERT_TRUE(walked.context->goToPageNumber(n)) << n;
        EXPECT_EQ(walked.current(), starts.back()) << n;
    }
}

TEST(NavigationTest, ForwardAndBackTurnsComeBackToTheSameStart) {
    for (const std::string& text : {longParagraphText(), tableText()}) {
        const std::vector<uint32_t> starts = screenStartsOf(text);
        ASSERT_GT(starts.size(), 4u);

        // Turning screen by screen meets the starts the layout runs found,
        // and turning back meets them again in reverse.
        Book book;
        ASSERT_TRUE(book.open(text));
        LayoutContext& context = *book.context;
        for (size_t i = 0; i + 1 < starts.size(); ++i) {
            ASSERT_EQ(book.current(), starts[i]);
            ASSERT_TRUE(context.turnPage(book.current(), 2, 255)) << i;
        }
        EXPECT_EQ(book.current(), starts.back());
        EXPECT_FALSE(context.turnPage(book.current(), 2, 255)) << "past the end";
        for (size_t i = starts.size() - 1; i > 0; --i) {
            ASSERT_EQ(book.current(), starts[i]);
            ASSERT_TRUE(context.turnPage(book.current(), -2, 255)) << i;
        }
        EXPECT_EQ(book.current(), starts.front());

        // Line by line through the whole text and back.
        std::vector<uint32_t> lines{book.current()};
        while (context.turnPage(book.current(), 1, 255))
            lines.push_back(book.current());
        ASSERT_GT(lines.size(), 40u);
        for (size_t i = lines.size() - 1; i > 0; --i) {
            ASSERT_TRUE(context.turnPage(book.current(), -1, 255)) << i;
            ASSERT_EQ(book.current(), lines[i - 1]) << i;
        }
    }
}

TEST(NavigationTest, AFreshContextFindsTheScreenBeforeByLayingOutBackwards) {
    // Inside a paragraph longer than a screen: every line is 13 pixels, so
    // the screen that ends at a start is the one the forward run made.
    const std::string text = longParagraphText();
    const std::vector<uint32_t> starts = screenStartsOf(text);
    ASSERT_GT(starts.size(), 4u);
    for (size_t i = 1; i < starts.size(); ++i) {
        Book fresh;
        ASSERT_TRUE(fresh.open(text));
        ASSERT_TRUE(fresh.context->goToPosition(starts[i]));
        ASSERT_TRUE(fresh.context->turnPage(starts[i], -2, 255)) << i;
        EXPECT_EQ(fresh.current(), starts[i - 1]) << i;
        // The line before, found by laying out from before it.
        Book lines;
        ASSERT_TRUE(lines.open(text));
        ASSERT_TRUE(lines.context->goToPosition(starts[i]));
        ASSERT_TRUE(lines.context->turnPage(starts[i], -1, 255)) << i;
        const uint32_t before = lines.current();
        EXPECT_LT(before, starts[i]);
        ASSERT_TRUE(lines.context->turnPage(before, 1, 255));
        EXPECT_EQ(lines.current(), starts[i]) << i;
    }
}

TEST(NavigationTest, ThreeLineStepsMatchThreeOneLineSteps) {
    const std::string text = longParagraphText();
    const std::vector<uint32_t> lines = lineStartsOf(text);
    ASSERT_GT(lines.size(), 12u);

    Book book;
    ASSERT_TRUE(book.open(text));
    LayoutContext& context = *book.context;
    size_t at = 0;
    while (at + 3 < lines.size()) {
        ASSERT_TRUE(context.turnPage(book.current(), 3, 255)) << at;
        at += 3;
        ASSERT_EQ(book.current(), lines[at]);
    }
    // Fewer than three lines follow: no move.
    const uint32_t here = book.current();
    EXPECT_FALSE(context.turnPage(here, 3, 255));
    EXPECT_EQ(book.current(), here);
    // And back by three.
    while (at >= 3) {
        ASSERT_TRUE(context.turnPage(book.current(), -3, 255)) << at;
        at -= 3;
        ASSERT_EQ(book.current(), lines[at]);
    }

    // A fresh context steps back three lines by laying out backwards.
    Book fresh;
    ASSERT_TRUE(fresh.open(text));
    ASSERT_TRUE(fresh.context->goToPosition(lines[30]));
    ASSERT_TRUE(fresh.context->turnPage(lines[30], -3, 255));
    EXPECT_EQ(fresh.current(), lines[27]);
}

TEST(NavigationTest, TurningKeepsAtMostSixtyFourRecordsAndFindsEvictedOnesAgain) {
    // Far more lines than the cache holds.
    const std::string text = "<html><body><p>" + words(0, 600) + "</p></body></html>";
    Book book;
    ASSERT_TRUE(book.open(text));
    LayoutContext& context = *book.context;
    std::vector<uint32_t> lines{book.current()};
    for (int i = 0; i < 100 && context.turnPage(book.current(), 1, 255); ++i) {
        lines.push_back(book.current());
        ASSERT_LE(context.cacheCount(), LayoutContext::kCacheSize);
    }
    ASSERT_EQ(lines.size(), 101u);
    EXPECT_EQ(context.cacheCount(), LayoutContext::kCacheSize);
    // The oldest records went: the first lines are no longer known.
    EXPECT_EQ(context.findPageRecord(lines[5], 1), nullptr);
    // Back to the start line by line: the evicted lines are found again.
    for (size_t i = lines.size() - 1; i > 0; --i) {
        ASSERT_TRUE(context.turnPage(book.current(), -1, 255)) << i;
        ASSERT_EQ(book.current(), lines[i - 1]) << i;
        ASSERT_LE(context.cacheCount(), LayoutContext::kCacheSize);
    }
}

namespace {

// Makes the record at start its own next line: a list whose line starts do
// not advance.
void loopLineAt(LayoutContext& context, uint32_t start) {
    PageRecord* record = context.findPageRecord(start, 0);
    ASSERT_NE(record, nullptr);
    record->linkEnd = start;
    record->linkDirection = 1;
    record->oneWay = 0;
}

} // namespace

TEST(NavigationTest, LineStartsThatDoNotAdvanceEndEveryWalk) {
    const std::string text = longParagraphText();
    const std::vector<uint32_t> starts = screenStartsOf(text);
    ASSERT_GT(starts.size(), 3u);

    // The backward line search walks forward from the page before.
    {
        Book book;
        ASSERT_TRUE(book.open(text));
        ASSERT_TRUE(book.context->goToPosition(starts[1]));
        ASSERT_TRUE(book.context->goToPosition(starts[2]));
        loopLineAt(*book.context, starts[1]);
        PageRecord* record = book.context->findPageRecord(starts[2], 0);
        PageRecord* previous = nullptr;
        bool boundary = false;
        EXPECT_FALSE(book.context->navigation().findPreviousPage(*record, &previous, boundary));
        // The line turn falls back to the screen search, which ends.
        book.context->turnPage(starts[2], -1, 255);
        EXPECT_LE(book.current(), starts[2]);
    }
    // Three lines forward.
    {
        Book book;
        ASSERT_TRUE(book.open(text));
        ASSERT_TRUE(book.context->goToPosition(starts[1]));
        loopLineAt(*book.context, starts[1]);
        EXPECT_FALSE(book.context->turnPage(starts[1], 3, 255));
        EXPECT_EQ(book.current(), starts[1]);
    }
    // A scroll to a line below the top.
    {
        Book book;
        ASSERT_TRUE(book.open(text));
        ASSERT_TRUE(book.context->goToPosition(starts[1]));
        ASSERT_NE(book.currentScreen(), nullptr);
        loopLineAt(*book.context, starts[1]);
        EXPECT_TRUE(book.context->scrollTo(3 * kTestLineHeight, 0));
        EXPECT_EQ(book.current(), starts[1]);
    }
    // A range past the screen.
    {
        Book book;
        ASSERT_TRUE(book.open(text));
        ASSERT_NE(book.currentScreen(), nullptr);
        const uint32_t first = book.current();
        loopLineAt(*book.context, first);
        book.context->showRange(starts[1] + 5, starts[1] + 10);
        EXPECT_GE(book.current(), first);
    }
}

TEST(NavigationTest, ScrollToMakesTheLineAtTheOffsetTheTop) {
    const std::vector<uint32_t> lines = lineStartsOf(longParagraphText(), 20);

    Book book;
    ASSERT_TRUE(book.open(longParagraphText()));
    ASSERT_NE(book.currentScreen(), nullptr);
    // The paragraph's first line stands lower than 0 (its empty start
    // line has no height): the line at 4 lines down is the fifth.
    ASSERT_TRUE(book.context->scrollTo(4 * kTestLineHeight, 0));
    EXPECT_EQ(book.current(), lines[4]);
    EXPECT_EQ(book.listener.moves, 1);
}

TEST(NavigationTest, ShowRangeMovesForwardUntilTheRangeIsOnScreen) {
    const std::string text = longParagraphText();
    const std::vector<uint32_t> starts = screenStartsOf(text);
    ASSERT_GT(starts.size(), 4u);

    Book book;
    ASSERT_TRUE(book.open(text));
    LayoutContext& context = *book.context;
    // Within the first screen: nothing moves.
    ASSERT_TRUE(context.showRange(starts[0] + 10, starts[0] + 20));
    EXPECT_EQ(book.current(), starts[0]);
    // A range on the fourth screen.
    ASSERT_TRUE(context.showRange(starts[3] + 30, starts[3] + 40));
    ScreenLayout* screen = book.currentScreen();
    ASSERT_NE(screen, nullptr);
    EXPECT_LE(book.current(), starts[3] + 30);
    EXPECT_GT(book.current(), starts[2]);
    EXPECT_GE(screen->pageRecord()->contentEnd, starts[3] + 40);
}

TEST(NavigationTest, PreparedScreensAreReadyForTheNextTurn) {
    const std::string text = longParagraphText();
    Book book;
    ASSERT_TRUE(book.open(text));
    LayoutContext& context = *book.context;
    ASSERT_TRUE(context.prepareScreen(2));
    PageRecord* next = context.findPageRecord(book.current(), 2);
    ASSERT_NE(next, nullptr);
    ScreenLayout* screen = nullptr;
    EXPECT_TRUE(context.screenForPosition(0, next->start, &screen));
    EXPECT_TRUE(screen->laidOut());
    ASSERT_TRUE(context.turnPage(book.current(), 2, 255));
    EXPECT_EQ(book.current(), next->start);
    EXPECT_TRUE(context.prepareScreen(-2));
    EXPECT_TRUE(context.prepareScreen(0));

    // After a jump to a start the forward walk never met, the screen
    // before is found backwards and stays reachable from the current
    // start, the first page included.
    const std::vector<uint32_t> starts = screenStartsOf(text);
    for (size_t i : {size_t(1), size_t(3)}) {
        Book jumped;
        ASSERT_TRUE(jumped.open(text));
        ASSERT_TRUE(jumped.context->goToPosition(starts[i] + 12));
        const uint32_t at = jumped.current();
        ASSERT_GT(at, starts[i]);
        ASSERT_TRUE(jumped.context->prepareScreen(-2)) << i;
        PageRecord* before = jumped.context->findPageRecord(at, -2);
        ASSERT_NE(before, nullptr) << i;
        EXPECT_LT(before->start, at);
        const uint32_t start = before->start;
        ScreenLayout* shown = nullptr;
        ASSERT_TRUE(jumped.context->layoutScreenAt(-2, &shown)) << i;
        EXPECT_EQ(shown->pageStart(), start);
    }
    EXPECT_FALSE(context.prepareScreen(1));
    EXPECT_FALSE(context.currentScreenEndsWithBreak());
}
