/*
 * Drives a Viewer over small books built in memory and checks where it stands, what its screens
 * show and what its callbacks do. Screens are mostly compared by the word ids on them, which stay
 * the same when two positions lead to the same content. Three stores of places recur: the back
 * queue filled by paging forward, the saved back positions kept from it when the layout changes,
 * and the go-back stack filled by links and pushGoBack. Zooms and popups lie over the page as an
 * overlay, so paging acts on them before it moves the book position.
 */
#include "bookengine/beryl/BylViewer.h"
#include "bookengine/beryl/BerylLog.h"
#include "bookengine/beryl/BinXMLStream.h"
#include "bookengine/beryl/BylBook.h"
#include "bookengine/beryl/BylCallback.h"
#include "bookengine/beryl/BylPage.h"
#include "bookengine/beryl/BylPageModel.h"
#include "bookengine/beryl/BylScreen.h"
#include "bookengine/beryl/BylStylesheet.h"
#include "platform/gdi/Gdi.h"
#include "tests/fixtures/beryl/BerylFixtures.h"
#include "tests/fixtures/beryl/MemoryBook.h"
#include "tests/fixtures/beryl/QuietLog.h"
#include "tests/fixtures/beryl/ReviewImage.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using BerylFixtures::saveReviewPng;
using BerylFixtures::TextBook;
using BerylFixtures::TextPage;
using namespace BylReader;
using ViewerInternals::Position;

namespace {

using Quiet = BerylFixtures::QuietLog;

// Declare the book before the viewer in a test. The viewer is built on a pointer to it, and locals
// are destroyed in reverse order, so the viewer then goes first.
struct TestBook : BerylFixtures::MemoryBook {
    explicit TestBook(const TextBook& spec) : MemoryBook(BerylFixtures::buildTextBook(spec)) {}
};

// Page numbers may have gaps, as in {1, 2, 5}, while paragraph and word counts are the same on
// each page. Unless a test sets other start ids, ids follow the page number: page 2 starts at
// 2000, so with six words a paragraph its third paragraph starts at 2012.
TextBook pagesOf(const std::vector<int32_t>& numbers, int paragraphs, int words = 12) {
    TextBook spec;
    for (int32_t n : numbers)
        spec.pages.push_back(TextPage{n, paragraphs});
    spec.wordsPerPara = words;
    return spec;
}

// The viewer comes back with styles and a window size, ready to lay out screens. Its font size is
// then 100 with one column, which the pixel counts and word widths expected by the tests rely on.
std::unique_ptr<Viewer> viewerOn(Book& book, int32_t w, int32_t h) {
    auto v = std::make_unique<Viewer>(&book);
    v->setStyles(defaultStylesheet());
    v->setWindowSize(w, h);
    return v;
}

// Pages one screen on from the first page, so the back queue holds a
// position.
void pageOnFromTheStart(Viewer& v) {
    // The jump comes first so that the single step forward starts from the same place whatever the
    // viewer showed before. The ASSERT macros need a void function and return only from this
    // helper, so the calling test runs on after a failure here.
    v.goToPage(1);
    ASSERT_TRUE(v.nextScreen());
    ASSERT_TRUE(v.hasBackPositions());
}

// The first id shown by the screen at a position (-1 when it shows nothing).
int32_t firstShown(Viewer& v, const Position& at) {
    // Takes the screen from the viewer's own cache for the given page and id, without moving the
    // viewer. Comparing its first id instead of the Position lets a start computed backward match
    // one reached forward even when the two name the same content differently.
    auto s = v.screenCache().get(false, at.page, at.id);
    const auto& lines = s->screenLines();
    return lines.empty() ? -1 : lines.front().firstId;
}

// Collects ids line by line and word by word, so front() and back() are the first and last word
// shown as long as ids rise through the content. With an overlay up, currentLines gives the
// overlay's lines, so the same helper reads popup pages.
std::vector<int32_t> shownIds(Viewer& v) {
    std::vector<int32_t> ids;
    for (const auto& line : v.currentLines())
        for (const auto& w : line.words)
            ids.push_back(w.id);
    return ids;
}

// Looks at the callbacks of a line before those of its words and returns the first of type T, or
// null when the screen has none, so callers assert on the result. The returned pointer shares
// ownership and keeps the callback alive after the viewer has moved to other lines.
template <class T> std::shared_ptr<T> findCallback(Viewer& v) {
    for (const auto& line : v.currentLines()) {
        for (const auto& cb : line.callbacks)
            if (auto c = std::dynamic_pointer_cast<T>(cb))
                return c;
        for (const auto& w : line.words)
            for (const auto& cb : w.callbacks)
                if (auto c = std::dynamic_pointer_cast<T>(cb))
                    return c;
    }
    return nullptr;
}

// Counts pixels whose first byte is below 128 in the half-open box from x0, y0 to x1, y1, cut to
// the image. Only the first channel is read, so the count means ink on a light background; on the
// background 0, 0, 80 set later in the zoom test, bare pixels would count too.
int64_t inkPixels(const CDraw::RasterImage& image, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    int64_t ink = 0;
    for (int32_t y = std::max(y0, 0); y < std::min(y1, image.height()); ++y)
        for (int32_t x = std::max(x0, 0); x < std::min(x1, image.width()); ++x)
            if (image.pixels()[int64_t(y) * image.stride() + int64_t(x) * image.bpp()] < 128)
                ++ink;
    return ink;
}

} // namespace

// A setting that changes the layout has to drop both the cached screens and the back queue,
// because their positions belong to the old line breaks. Setting the same value again, or changing
// only a colour, must leave both alone.
TEST(BylViewer, SettingsClampAndClearScreensAndBackPositions) {
    Quiet quiet;
    TestBook t(pagesOf({1, 2, 3}, 4));
    auto v = viewerOn(*t.book, 1000, 600);
    struct Case {
        const char* what;
        void (*apply)(Viewer&);
        bool clears;
    } cases[] = {
        {"font size", [](Viewer& x) { x.setFontSize(150); }, true},
        {"same font size", [](Viewer& x) { x.setFontSize(100); }, false},
        {"window", [](Viewer& x) { x.setWindowSize(900, 600); }, true},
        {"same window", [](Viewer& x) { x.setWindowSize(1000, 600); }, false},
        {"columns", [](Viewer& x) { x.setColumnCount(2); }, true},
        {"spacing", [](Viewer& x) { x.setSpacing(50); }, true},
        {"same spacing", [](Viewer& x) { x.setSpacing(0); }, false},
        {"colour", [](Viewer& x) { x.setBackgroundColour(1, 2, 3); }, false},
    };
    // The four settings go back to their base values before each case, since an earlier case has
    // changed one of them. Paging on and asking for a screen then fill the queue and the cache, so
    // an empty store afterwards can only come from the setting under test.
    for (const auto& c : cases) {
        v->setFontSize(100);
        v->setWindowSize(1000, 600);
        v->setColumnCount(1);
        v->setSpacing(0);
        pageOnFromTheStart(*v);
        v->screenAt(1, 0);
        c.apply(*v);
        EXPECT_EQ(v->screenCache().screens.empty(), c.clears) << c.what;
        EXPECT_EQ(v->backPositions().empty(), c.clears) << c.what;
    }

    // One input goes to both setters: columns are held to 1 to 4 and spacing to 0 to 200. So 7
    // gives 4 columns but a spacing of 7, and 250 gives 4 and 200.
    struct Clamp {
        int32_t in, columns, spacing;
    } clamps[] = {{0, 1, 0}, {7, 4, 7}, {-5, 1, 0}, {250, 4, 200}, {3, 3, 3}};
    for (const auto& c : clamps) {
        v->setColumnCount(c.in);
        v->setSpacing(c.in);
        EXPECT_EQ(v->columnCount(), c.columns) << c.in;
        EXPECT_EQ(v->spacing(), c.spacing) << c.in;
    }
    v->setFontSize(3);
    EXPECT_EQ(v->fontSize(), 10);
    v->setFontSize(INT32_MAX);
    EXPECT_EQ(v->fontSize(), Viewer::kMaxFontSize);
}

TEST(BylViewer, GapLimitedByTheWindow) {
    Quiet quiet;
    TestBook t(pagesOf({1}, 1));
    auto v = viewerOn(*t.book, 1000, 600);
    v->setColumnCount(3);
    // At font size 100 ten pixels are 144 book units, so a window of 1000 pixels is 14400 units
    // wide. A gap of 4000 is kept, but 8000 is not cut down to the largest gap accepted: it is
    // replaced by 14400 / 7 = 2057, which is less than 4000.
    struct Case {
        int32_t gap, stored;
    } cases[] = {{4000, 4000}, {8000, 14400 / 7}, {-3, 0}};
    for (const auto& c : cases) {
        v->setGap(c.gap);
        EXPECT_EQ(v->gap(), c.stored) << c.gap;
    }
    // A font size change works the gap out again (the window is narrower in
    // book units at 200).
    v->setGap(4000);
    // At 200 the same window is only 7200 units wide, so the 4000 accepted at 100 no longer holds
    // and 7200 / 7 = 1028 takes its place.
    v->setFontSize(200);
    EXPECT_EQ(v->gap(), 7200 / 7);
}

TEST(BylViewer, JumpsClampAndGoBackStack) {
    Quiet quiet;
    TestBook t(pagesOf({1, 2, 3}, 2));
    auto v = viewerOn(*t.book, 400, 300);
    // The page is clamped to 1 to 3, but the id is taken as given: page -4 with id 5 becomes page
    // 1 with id 5, although words on page 1 have ids such as 1005. Each jump must also empty the
    // back queue, which is why every case pages on first.
    struct Case {
        int32_t page, id, wantPage, wantId;
    } cases[] = {{0, 0, 1, 0}, {-4, 5, 1, 5}, {9, 0, 3, 0}, {2, 2003, 2, 2003}};
    for (const auto& c : cases) {
        pageOnFromTheStart(*v);
        v->goTo(c.page, c.id);
        EXPECT_EQ(v->current().page, c.wantPage) << c.page;
        EXPECT_EQ(v->current().id, c.wantId) << c.page;
        EXPECT_TRUE(v->backPositions().empty());
    }
    // On the last page an id gives way to the page's first id.
    v->goToPosition(3, 77);
    EXPECT_EQ(v->current().id, t.book->pageStartPosition(3));
    // A jump by id finds the page from the id alone. The jump by page further down is checked
    // through currentId, which gives the page's start id.
    v->goToId(2005);
    EXPECT_EQ(v->current().page, 2);
    EXPECT_EQ(v->current().id, 2005);
    EXPECT_EQ(v->currentId(), 2005);
    v->goToPage(2);
    EXPECT_EQ(v->currentId(), t.book->pageStartPosition(2));

    {
        Quiet debug(8);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(v->popGoBack());
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("DEBUG: Nothing to pop.\n"), std::string::npos) << err;
    }
    // The go-back stack is filled only by the explicit push here and is separate from the back
    // queue, which jumps and layout changes empty. The single entry is used up by goBack, so the
    // stack is empty at the end.
    v->goTo(1, 1005);
    v->pushGoBack();
    v->goTo(3, 0);
    v->setFontSize(120); // the stack survives settings changes
    EXPECT_TRUE(v->goBack());
    EXPECT_EQ(v->current().id, 1005);
    EXPECT_TRUE(v->goBackEmpty());
}

TEST(BylViewer, SixtyForwardFiftyBackThenComputed) {
    Quiet quiet;
    TestBook t(pagesOf({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 8, 20));
    auto v = viewerOn(*t.book, 60, 40);
    // Entry 0 is the start and entry i is the position after i steps, so 60 steps give 61 entries.
    // Leaving entries 0 to 59 pushes 60 positions onto a queue that holds 50, which drops the
    // oldest ten and keeps entries 10 to 59.
    std::vector<Position> forward{v->current()};
    for (int i = 0; i < 60; ++i) {
        ASSERT_TRUE(v->nextScreen()) << i;
        forward.push_back(v->current());
    }
    ASSERT_EQ(v->backPositions().size(), 50u);
    // These 50 steps must return the very positions that were stored, so whole positions are
    // compared. The step after them has no stored position left and is compared by content only.
    for (int i = 59; i >= 10; --i) {
        v->previousScreen();
        EXPECT_TRUE(v->current().sameAs(forward[size_t(i)])) << i;
    }
    EXPECT_TRUE(v->backPositions().empty());
    // The 51st step lays content out backward: the screen it finds shows
    // what the forward screen there showed.
    v->previousScreen();
    EXPECT_FALSE(v->atStart());
    EXPECT_EQ(firstShown(*v, v->current()), firstShown(*v, forward[9]));
}

TEST(BylViewer, SavedBackPositionsReusedAtCloseFontSizes) {
    Quiet quiet;
    TestBook t(pagesOf({1, 2, 3, 4}, 6, 20));
    // Positions saved at size 100 are still good at 110, where the lines break in nearly the same
    // places. At 150 they are passed over and the previous start is computed instead, which gives
    // a different position.
    struct Case {
        int32_t size;
        bool reused;
    } cases[] = {{110, true}, {150, false}};
    for (const auto& c : cases) {
        auto v = viewerOn(*t.book, 150, 100);
        v->nextScreen();
        v->nextScreen();
        // The newest entry is the screen just before the current one, and is the place a reused
        // position has to lead to. It is copied because the font size change below empties the
        // queue.
        const Position before = v->backPositions().back();
        v->setFontSize(c.size);
        EXPECT_TRUE(v->backPositions().empty());
        EXPECT_EQ(v->savedBackPositions().size(), 2u);
        // One step back empties the saved positions whether or not they were used, so they serve
        // only the first step after a layout change.
        v->previousScreen();
        EXPECT_TRUE(v->savedBackPositions().empty());
        EXPECT_EQ(v->current().sameAs(before), c.reused) << c.size;
    }
    EXPECT_TRUE(closeFontSizes(100, 110));
    EXPECT_FALSE(closeFontSizes(100, 150));
}

TEST(BylViewer, BackFromTheStartAndPastTheEnd) {
    Quiet quiet;
    TestBook t(pagesOf({1, 2}, 1));
    auto v = viewerOn(*t.book, 400, 600);
    // Paging back on the first screen does not move, but it sets atStart. That flag is passed to
    // the next screen made, as its reverse flag, and is cleared by being passed on.
    v->previousScreen();
    EXPECT_EQ(v->current().page, 1);
    EXPECT_EQ(v->current().id, 0);
    EXPECT_TRUE(v->atStart());
    v->clearCache();
    // The cache is cleared just before this so that the screen really is made anew; a screen
    // already in the cache would have been made before the flag was set.
    auto s = v->screenAt(1, 0);
    EXPECT_TRUE(s->reverse); // handed over to the new screen
    EXPECT_FALSE(v->atStart());

    int moves = 0;
    std::string err;
    {
        Quiet info(6);
        testing::internal::CaptureStderr();
        // The count bounds the loop should nextScreen never return false. The log level is raised
        // only around the walk because the message is expected from the step that fails at the end
        // of the book.
        while (v->nextScreen() && moves < 20)
            ++moves;
        err = testing::internal::GetCapturedStderr();
    }
    EXPECT_LT(moves, 20);
    EXPECT_NE(err.find("INFO: Attempted to go past end of book\n"), std::string::npos);
    const Position end = v->current();
    EXPECT_FALSE(v->nextScreen());
    EXPECT_TRUE(v->current().sameAs(end));
}

// Every screen forward, then back to the start with no history (each start
// computed by laying content out backward) shows the same screens.
TEST(BylViewer, WalkForwardAndBackShowsTheSameScreens) {
    Quiet quiet;
    // The last two members default to 3 paragraphs of 20 words, so only the short paragraph cases
    // spell them out. Page numbers 1, 2, 5 check that paging goes by the pages present and does
    // not count numbers up or down.
    struct Case {
        const char* what;
        std::vector<int32_t> pages;
        int32_t columns, fontSize;
        int paragraphs = 3, words = 20;
    } cases[] = {
        {"pages 1-4", {1, 2, 3, 4}, 1, 100},
        {"pages ids 1, 2, 5", {1, 2, 5}, 1, 100},
        {"two columns", {1, 2, 5}, 2, 100},
        {"font 200", {1, 2, 3}, 1, 200},
        // Screens end inside paragraphs of one and two lines.
        {"short paragraphs", {1, 2, 3}, 1, 100, 9, 7},
        {"short paragraphs, three columns", {1, 2, 3}, 3, 100, 9, 11},
    };
    for (const auto& c : cases) {
        TestBook t(pagesOf(c.pages, c.paragraphs, c.words));
        auto v = viewerOn(*t.book, 60, 40);
        v->setColumnCount(c.columns);
        v->setFontSize(c.fontSize);
        // Without history no forward step leaves a position behind, so each step back has to be
        // computed from the layout. With it, the walk would replay up to 50 stored positions and
        // say nothing about backward layout.
        v->setKeepHistory(false);
        std::vector<int32_t> firsts{firstShown(*v, v->current())};
        for (int guard = 0; guard < 200 && v->nextScreen(); ++guard)
            firsts.push_back(firstShown(*v, v->current()));
        // The last step forward can land on a position whose screen shows nothing, recorded as -1.
        // It is dropped because there is no content to compare there.
        if (firsts.back() == -1)
            firsts.pop_back();
        ASSERT_GT(firsts.size(), 4u) << c.what;
        // The last entry is where the walk back begins, so the first comparison is with the one
        // before it. With five entries i runs 3, 2, 1, 0; the test in the condition comes before
        // the decrement, so the unsigned index is never used below zero.
        for (size_t i = firsts.size() - 1; i-- > 0;) {
            v->previousScreen();
            EXPECT_EQ(firstShown(*v, v->current()), firsts[i]) << c.what << " screen " << i;
        }
        // Showing the first screen is not enough to be at the start: atStart is set by one more
        // step back from there.
        v->previousScreen();
        EXPECT_TRUE(v->atStart()) << c.what;
    }
}

TEST(BylViewer, BackwardLayoutStopsAtForcedBreaks) {
    Quiet quiet;
    // Six words a paragraph make the ids easy to place: page 2 has paragraphs at 2000, 2006 and
    // 2012, and the forced break stands before 2006.
    TextBook spec = pagesOf({1, 2}, 3, 6);
    spec.pages[1].breakBeforeSecond = true;
    TestBook t(spec);
    auto v = viewerOn(*t.book, 400, 600);
    v->setKeepHistory(false);
    // The chapter heading starts a screen of its own, so the screen before
    // the third paragraph of page 2 begins at the heading, not on page 1.
    const int32_t heading = 2000 + 6;
    const int32_t third = 2000 + 12;
    v->goTo(2, third);
    const Position p = v->previousPosition();
    EXPECT_EQ(p.page, 2);
    EXPECT_EQ(p.id, heading);
}

// Hostile books: identifiers that go backwards across pages, and a single
// page whose start identifier lies below the one before. Backward paging
// ends, stays within the book and reaches the start.
TEST(BylViewer, BackwardLayoutWithIdentifiersGoingBackwards) {
    Quiet quiet;
    struct Case {
        const char* what;
        bool acrossPages, withinPages;
    } cases[] = {
        {"across pages", true, false}, {"within pages", false, true}, {"both", true, true}};
    for (const auto& c : cases) {
        // Twenty words to a paragraph and a window of 60 by 40 pixels spread the pages over many
        // screens, so backward paging has to cross both paragraphs and pages whose ids fall
        // instead of rise.
        TextBook spec = pagesOf({1, 2, 3}, 4, 20);
        if (c.acrossPages) {
            spec.pages[0].startId = 9000;
            spec.pages[1].startId = 5000;
            spec.pages[2].startId = 1000;
        }
        for (auto& pg : spec.pages)
            pg.reversed = c.withinPages;
        TestBook t(spec);
        auto v = viewerOn(*t.book, 60, 40);
        v->setKeepHistory(false);
        // The walk starts some screens into the last page, so it passes through part of page 3 and
        // all of pages 2 and 1. Ending after fewer than 100 steps shows that it does not circle
        // between positions whose ids are out of order.
        v->goTo(3, 0);
        for (int i = 0; i < 3; ++i)
            v->nextScreen();
        int steps = 0;
        while (!v->atStart() && steps < 100) {
            v->previousScreen();
            ASSERT_GE(v->current().page, 1) << c.what;
            ASSERT_LE(v->current().page, 3) << c.what;
            ++steps;
        }
        EXPECT_LT(steps, 100) << c.what;
        EXPECT_EQ(v->current().page, 1) << c.what;
    }
}

TEST(BylViewer, ZoomPlacementsAndGuards) {
    Quiet quiet;
    TestBook t(pagesOf({1}, 1));
    auto v = viewerOn(*t.book, 808, 608);
    // The box is scaled to the window less 4 pixels on each side and centred. For 300 by 100 in
    // 808 by 608 the width is 800, the height 800 * 100 / 300 = 266, the top (608 - 266) / 2 = 171
    // and the baseline the bottom edge, 171 + 266 = 437. The 100 by 300 box is turned first and
    // then placed like one of 300 by 100.
    struct Case {
        int32_t winW, winH, boxW, boxH;
        bool rotate;
        int32_t x, y, w, h, baseline;
    } cases[] = {
        {808, 608, 300, 100, false, 4, 171, 800, 266, 437},
        {1000, 600, 100, 300, true, 4, 135, 992, 330, 465},
        // Rotation allowed but the orientations agree: no turn.
        {1000, 600, 300, 100, true, 4, 135, 992, 330, 465},
    };
    for (const auto& c : cases) {
        v->setWindowSize(c.winW, c.winH);
        auto box = std::make_shared<Container>("region");
        box->box = Rect(0, 0, c.boxW, c.boxH);
        ASSERT_TRUE(v->zoom(box, c.rotate));
        ASSERT_TRUE(v->hasOverlay());
        EXPECT_EQ(v->overlayImage()->width(), c.winW);
        EXPECT_EQ(v->overlayImage()->height(), c.winH);
        const auto lines = v->currentLines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].x, c.x);
        EXPECT_EQ(lines[0].y, c.y);
        EXPECT_EQ(lines[0].w, c.w);
        EXPECT_EQ(lines[0].h, c.h);
        EXPECT_EQ(lines[0].baseline, c.baseline);
        ASSERT_EQ(lines[0].callbacks.size(), 1u);
        EXPECT_EQ(lines[0].callbacks[0]->label, "Go Back");
        v->closeOverlay();
    }

    // A box without area cannot be scaled, and a window 8 wide or 3 high has nothing left once the
    // margin of 8 is taken off. Refusal must leave no overlay behind.
    struct Refused {
        int32_t winW, winH, boxW, boxH;
    } refused[] = {{800, 600, 0, 100}, {800, 600, 100, 0}, {8, 600, 100, 100}, {600, 3, 100, 100}};
    for (const auto& c : refused) {
        v->setWindowSize(c.winW, c.winH);
        auto box = std::make_shared<Container>("region");
        box->box = Rect(0, 0, c.boxW, c.boxH);
        EXPECT_FALSE(v->zoom(box, true))
            << c.winW << "x" << c.winH << " " << c.boxW << "x" << c.boxH;
        EXPECT_FALSE(v->hasOverlay());
    }
    EXPECT_FALSE(v->zoom(nullptr, false));
}

TEST(BylViewer, ZoomDrawsTheRegionTurnedAndClosesOnPaging) {
    Quiet quiet;
    TestBook t(pagesOf({1, 2}, 1, 4));
    auto v = viewerOn(*t.book, 300, 900);
    auto page = t.book->page(1, false);
    auto region = page->root()->children.at(0);
    // A row of four words, wide and low: in a tall window it turns.
    ASSERT_GT(region->box.width, region->box.height);
    // The zoom area of a page zooms without a turn.
    auto zoom = std::make_shared<FullScreenCallback>(region);
    EXPECT_EQ(zoom->perform(*v), "");
    ASSERT_TRUE(v->hasOverlay());
    EXPECT_FALSE(v->zoomRotated());
    EXPECT_EQ(v->currentLines().at(0).w, 300 - 8);
    // This entry is there to be left alone: when the overlay's go-back area is used below, the
    // stack must still hold it.
    v->pushGoBack();
    ASSERT_TRUE(v->zoom(region, true));
    // The line is copied, so its callback can still be used after the overlay has been rebuilt.
    // The image is only referred to, and so is read before the colour change puts another in its
    // place.
    const auto line = v->currentLines().at(0);
    EXPECT_GT(line.h, line.w);
    const auto& image = *v->overlayImage();
    // The turned row of words runs down the whole box.
    const int32_t quarter = line.h / 4;
    // Ink in both the top and the bottom quarter shows that the row was turned and fills the
    // height; a row drawn unturned would leave the ends of the tall box bare. The two checks for
    // zero ink show that nothing is drawn above or below the box.
    EXPECT_GT(inkPixels(image, line.x, line.y, line.x + line.w, line.y + quarter), 0);
    EXPECT_GT(inkPixels(image, line.x, line.y + line.h - quarter, line.x + line.w, line.y + line.h),
              0);
    EXPECT_EQ(inkPixels(image, 0, 0, image.width(), line.y), 0);
    EXPECT_EQ(inkPixels(image, 0, line.y + line.h, image.width(), image.height()), 0);
    EXPECT_TRUE(saveReviewPng(image, "beryl-zoom-turned.png"));
    EXPECT_EQ(v->zoomFirstId(), region->firstId());
    EXPECT_EQ(v->zoomLastId(), region->lastId());

    // A colour change builds the zoom again; the go-back area closes it and
    // leaves the go-back stack alone.
    v->setBackgroundColour(0, 0, 80);
    ASSERT_TRUE(v->hasOverlay());
    EXPECT_EQ(v->overlayImage()->pixels()[2], 80);
    const Position at = v->current();
    EXPECT_EQ(line.callbacks.at(0)->perform(*v), "");
    EXPECT_FALSE(v->hasOverlay());
    EXPECT_FALSE(v->goBackEmpty());
    EXPECT_TRUE(v->current().sameAs(at));

    // A new window size builds the zoom for it; one without room closes it.
    v->zoom(region, false);
    // The check on x plus half the width wants the box centred at 250 in the 500 pixel window. At
    // 6 by 6 the margin of 8 leaves no room, so the overlay closes as it would be refused when
    // opened.
    v->setWindowSize(500, 200);
    ASSERT_TRUE(v->hasOverlay());
    EXPECT_EQ(v->overlayImage()->width(), 500);
    EXPECT_EQ(v->currentLines().at(0).x + v->currentLines().at(0).w / 2, 250);
    v->setWindowSize(6, 6);
    EXPECT_FALSE(v->hasOverlay());
    v->setWindowSize(300, 900);

    // Paging in a zoom closes it without moving.
    v->zoom(region, false);
    // The step returns true although the position stays, because closing the overlay counts as
    // having acted. A caller cannot take true to mean that the book moved.
    EXPECT_TRUE(v->nextScreen());
    EXPECT_FALSE(v->hasOverlay());
    EXPECT_TRUE(v->current().sameAs(at));
    // A font size change during a zoom changes nothing.
    v->zoom(region, false);
    v->setFontSize(300);
    EXPECT_EQ(v->fontSize(), 100);
}

// A popup pages through its own rows and keeps its own history, while the book position behind it
// stays put. Paging past either end closes it.
TEST(BylViewer, PopupPagesWithinItselfAndCloses) {
    Quiet quiet;
    TextBook spec = pagesOf({1, 2}, 2, 8);
    spec.footnoteWords = 120;
    TestBook t(spec);
    auto v = viewerOn(*t.book, 60, 40);
    auto popup = findCallback<ShowPopupCallback>(*v);
    ASSERT_TRUE(popup);
    // The footnote is not part of the page's flow.
    for (int32_t id : shownIds(*v))
        EXPECT_LT(id, popup->items.at(0)->firstId());
    EXPECT_EQ(popup->items.at(0)->attributes.at("type"), "footnote");

    const Position at = v->current();
    EXPECT_EQ(popup->perform(*v), "");
    ASSERT_TRUE(v->popupShown());
    ASSERT_TRUE(v->hasOverlay());
    EXPECT_EQ(v->overlayImage()->width(), 60);
    EXPECT_TRUE(saveReviewPng(*v->overlayImage(), "beryl-popup.png"));
    std::vector<std::vector<int32_t>> pages{shownIds(*v)};
    ASSERT_FALSE(pages[0].empty());
    EXPECT_EQ(pages[0].front(), popup->items[0]->firstId());
    ASSERT_NE(v->popupNextRow(), 0);
    // popupNextRow is 0 once the last row is on screen. Each page has to begin after the last id
    // of the page before it, so no word is shown twice, and the final page has to end on the
    // footnote's last id.
    for (int guard = 0; v->popupNextRow() != 0 && guard < 50; ++guard) {
        v->nextScreen();
        pages.push_back(shownIds(*v));
        EXPECT_GT(pages.back().front(), pages[pages.size() - 2].back());
    }
    EXPECT_EQ(pages.back().back(), popup->items[0]->lastId());
    // Back through the history, then past the first page: closed.
    for (size_t i = pages.size() - 1; i-- > 0;) {
        v->previousScreen();
        EXPECT_EQ(shownIds(*v), pages[i]) << i;
    }
    v->previousScreen();
    EXPECT_FALSE(v->popupShown());
    EXPECT_FALSE(v->hasOverlay());
    EXPECT_TRUE(v->current().sameAs(at));

    // Forward past the end closes it too.
    v->showPopupAt(popup->items, pages.back().front(), {});
    // Opening at the first id of the last page leaves no further row, so a single step forward is
    // already past the end.
    EXPECT_EQ(v->popupNextRow(), 0);
    v->nextScreen();
    EXPECT_FALSE(v->popupShown());

    // A font size change while shown changes the popup's size only; a jump
    // closes it.
    v->showPopup(popup->items);
    // While the popup is up the setting goes to the popup alone: it becomes 200, the book keeps
    // 100, and effectiveFontSize reports the one in use.
    v->setFontSize(200);
    EXPECT_EQ(v->popupFontSize(), 200);
    EXPECT_EQ(v->fontSize(), 100);
    EXPECT_EQ(v->effectiveFontSize(), 200);
    v->goTo(2, 0);
    EXPECT_FALSE(v->popupShown());
    EXPECT_FALSE(v->hasOverlay());
    // Nothing to show: the popup does not stay in effect.
    v->showPopup({});
    EXPECT_FALSE(v->popupShown());
}

// The popup's font scale from the metadata sizes of the book and of the
// popup's kind; hostile values give the plain scale or a capped one.
TEST(BylViewer, PopupFontScaleFromMetadata) {
    Quiet quiet;
    // The popup is scaled by book size over kind size: 12 over 6 doubles the 10 pixel word to 20,
    // and 12 over 24 halves it to 5. Zero, negative and NaN sizes leave it at 10. A huge book size
    // over 1 stops at sixteen times, 160, and a huge kind size shrinks the word to 0 while the
    // line still holds it.
    struct Case {
        const char* bookSize;
        const char* kindSize;
        int32_t wordWidth; // pixels; a word is 144 units, 10 pixels at 100
    } cases[] = {
        {nullptr, nullptr, 10},  {"12", "6", 20},
        {"12", "24", 5},         {"0", "6", 10},
        {"-1", "6", 10},         {"1e300", "2", 5},
        {"NaN", "6", 10},        {"12", "0", 10},
        {"12", "-3", 10},        {"99999999999999999999", "1", 160},
        {"1", "99999999999", 0},
    };
    for (const auto& c : cases) {
        TextBook spec = pagesOf({1}, 1, 4);
        spec.footnoteWords = 3;
        if (c.bookSize)
            spec.metadata.push_back({"fontSize", c.bookSize});
        if (c.kindSize)
            spec.metadata.push_back({"footnoteSize", c.kindSize});
        TestBook t(spec);
        auto v = viewerOn(*t.book, 400, 300);
        auto popup = findCallback<ShowPopupCallback>(*v);
        ASSERT_TRUE(popup);
        popup->perform(*v);
        ASSERT_TRUE(v->hasOverlay()) << c.bookSize;
        EXPECT_EQ(v->overlayImage()->width(), 400);
        EXPECT_EQ(v->overlayImage()->height(), 300);
        const auto lines = v->currentLines();
        ASSERT_FALSE(lines.empty()) << c.bookSize;
        ASSERT_FALSE(lines[0].words.empty());
        EXPECT_EQ(lines[0].words[0].w, c.wordWidth)
            << (c.bookSize ? c.bookSize : "-") << " / " << (c.kindSize ? c.kindSize : "-");
    }
}

TEST(BylViewer, PerformOfLinks) {
    Quiet quiet;
    TextBook spec = pagesOf({1, 2, 3}, 2, 8);
    spec.linkPage = 3;
    spec.linkId = 3004;
    spec.href = "https://example.org/a";
    TestBook t(spec);
    auto v = viewerOn(*t.book, 400, 300);
    // The page carries a link to a place and one to an address. A link with a negative page or
    // with an href counts as an address, and the conditional picks which of the two pointers is
    // assigned.
    std::shared_ptr<FollowLinkCallback> place, address;
    for (const auto& line : v->currentLines())
        for (const auto& w : line.words)
            for (const auto& cb : w.callbacks)
                if (auto f = std::dynamic_pointer_cast<FollowLinkCallback>(cb))
                    (f->page < 0 || !f->href.empty() ? address : place) = f;
    ASSERT_TRUE(place);
    ASSERT_TRUE(address);

    // An address is handed back; position and go-back stack stay.
    v->goTo(1, 1003);
    // The returned string is what is left for the caller to do: an address to open, or empty when
    // the viewer has dealt with the callback itself.
    EXPECT_EQ(address->perform(*v), "https://example.org/a");
    EXPECT_EQ(v->current().id, 1003);
    EXPECT_TRUE(v->goBackEmpty());

    // Following a link to an id marks that id as highlighted, while id 0 means the page as a whole
    // and marks nothing. The last case repeats the target of the link found in the book.
    struct Case {
        int32_t page, id, wantPage;
        bool marked;
    } cases[] = {{3, 3004, 3, true}, {2, 0, 2, false}, {place->page, place->id, 3, true}};
    for (const auto& c : cases) {
        v->goTo(1, 1003);
        // Highlights are cleared for each case because the first and the last mark the same id,
        // 3004, and a leftover mark would hide a missing one.
        v->renderSettings().highlights.clear();
        FollowLinkCallback link(c.page, c.id, "", 1);
        EXPECT_EQ(link.label, "Go To Link");
        EXPECT_EQ(link.perform(*v), "");
        EXPECT_EQ(v->current().page, c.wantPage);
        EXPECT_EQ(v->renderSettings().highlights.count(c.id) == 1, c.marked) << c.id;
        if (c.marked) {
            EXPECT_TRUE(v->renderSettings().highlights.at(c.id));
        }
        // The link's source waits on the go-back stack.
        GoBackCallback back;
        EXPECT_EQ(back.perform(*v), "");
        EXPECT_EQ(v->current().id, 1003);
        EXPECT_TRUE(v->goBackEmpty());
    }
    ImageCallback image(nullptr);
    EXPECT_EQ(image.perform(*v), "");
    EXPECT_EQ(image.describe().name, "image");
    EXPECT_TRUE(image.describe().params.empty());
}

TEST(BylViewer, SizeRulesForTheViews) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Where no size can be worked out, as with a book size of 0 or a NaN, the call returns false
    // and must not touch the output, so -7 has to survive. Other results are held to 10 to 10000,
    // infinities included. Within the limits the size follows the setting: 20 gives 1428 and 10
    // gives 714.
    struct Font {
        double book, setting;
        bool set;
        int32_t size;
    } fonts[] = {
        {12, 20.0, true, 1428}, {12, 10.0, true, 714},   {0, 20.0, false, 0},
        {-1, 20.0, true, 10},   {1e300, 20.0, true, 10}, {nan, 20.0, false, 0},
        {12, inf, true, 10000}, {12, nan, false, 0},     {1e-300, 20.0, true, 10000},
        {12, -inf, true, 10},
    };
    for (const auto& c : fonts) {
        int32_t size = -7;
        EXPECT_EQ(Viewer::viewerFontSize(c.book, c.setting, size), c.set)
            << c.book << " " << c.setting;
        EXPECT_EQ(size, c.set ? c.size : -7) << c.book << " " << c.setting;
    }

    // Page n starts at (n - 1) * 100 / 3 rounded up, so page 3 gives 200 / 3 = 67 and page 31
    // gives 3000 / 3 = 1000, still allowed at a length of 1000. Page 32 would be at 1034 and is
    // refused, as are numbers below 1 and those whose product would overflow 64 bits.
    struct PageNumber {
        int64_t n, length;
        bool ok;
        int64_t position;
    } numbers[] = {
        {1, 1000, true, 0},
        {2, 1000, true, 34},
        {3, 1000, true, 67},
        {4, 1000, true, 100},
        {0, 1000, false, 0},
        {-1, 1000, false, 0},
        {31, 1000, true, 1000},
        {32, 1000, false, 0},
        {INT64_MAX, 1000, false, 0},
        {INT64_MAX, INT64_MAX, false, 0},
        {INT64_MAX / 100, INT64_MAX, true, ((INT64_MAX / 100 - 1) * 100 + 2) / 3},
    };
    for (const auto& c : numbers) {
        int64_t position = -1;
        EXPECT_EQ(Viewer::pageNumberPosition(c.n, c.length, position), c.ok) << c.n;
        if (c.ok) {
            EXPECT_EQ(position, c.position) << c.n;
        }
    }

    // The row is the low word as an unsigned number, as the views read it.
    struct Region {
        // The page is the high 32 bits: 5 * 4294967296 + 42 = 21474836522. A row of -1 must fill
        // only the low word; added as a signed number it would take one from the page.
        int32_t page, row;
        int64_t value;
    } regions[] = {{5, 42, 21474836522LL}, {1, -1, (int64_t{1} << 32) + 0xFFFFFFFFLL}, {0, 7, 7}};
    for (const Region& r : regions) {
        ShowPopupCallback popup("Show");
        popup.pageId = r.page;
        popup.rowId = r.row;
        EXPECT_EQ(popup.regionValue(), r.value) << r.page << "/" << r.row;
        EXPECT_EQ(static_cast<uint32_t>(popup.regionValue()), static_cast<uint32_t>(r.row));
        EXPECT_EQ(popup.regionValue() >> 32, r.page);
    }
}
