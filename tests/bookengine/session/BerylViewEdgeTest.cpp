#include "tests/bookengine/session/BerylViewFixtures.h"

#include "bookengine/beryl/BylColumnLayout.h"
#include "bookengine/beryl/BylScreen.h"
#include "bookengine/beryl/BylViewer.h"
#include "bookengine/reader/IDocument.h"
#include "bookengine/reader/IView.h"
#include "bookengine/reader/Page.h"
#include "bookengine/reader/PagePixels.h"
#include "bookengine/reader/ViewShell.h"
#include "bookengine/session/BerylPage.h"
#include "bookengine/session/BerylView.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

using ViewFixtures::BookFile;
using ViewFixtures::BookSpec;

namespace {

std::unique_ptr<IView> open(BookFile& f) {
    ViewSettings s = ViewFixtures::smallSettings();
    return std::unique_ptr<IView>(f.document->openView(&s, 0));
}

} // namespace

// Identifiers that go backwards from page to page: every walk ends, and a
// step back that cannot get before the shown screen is no move.
TEST(BerylViewEdges, IdentifiersGoingBackwardsEndEveryWalk) {
    BookSpec spec;
    spec.firstStart = 4000;
    spec.startStep = -1000; // pages from 4000, 3000, 2000
    BookFile f(spec);
    std::unique_ptr<IView> view = open(f);
    ASSERT_TRUE(view);
    int forward = 0;
    while (view->goForward() && forward < 500)
        ++forward;
    EXPECT_LT(forward, 500);
    int back = 0;
    while (view->goBack() && back < 500)
        ++back;
    EXPECT_LT(back, 500);
    // Whatever the order, the neighbour pages and the position queries answer.
    (void)view->hasPreviousPage();
    (void)view->hasNextPage();
    EXPECT_TRUE(view->currentPage()->startPosition().isValid());
}

// Going to a position through a link whose own place lies before it pages
// forward to the screen that holds the position.
TEST(BerylViewEdges, PositionWithAnEarlierLinkEndsOnItsScreen) {
    BookFile f(BookSpec{});
    std::unique_ptr<IView> view = open(f);
    ASSERT_TRUE(view);
    auto* beryl = dynamic_cast<BerylView*>(ViewShell::viewBehind(view.get()));
    ASSERT_TRUE(beryl);
    const int32_t wanted = f.wordIds[f.wordIds.size() / 2];
    PageState link(BookPosition(0), 0, nullptr);
    ASSERT_TRUE(view->goToPositionWithLink(BookPosition(wanted), &link));
    const auto lines = beryl->viewer()->currentLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_LE(lines.front().firstId, wanted);
    EXPECT_GE(lines.back().lastId, wanted);
    // A link at or after the position goes to the position itself.
    PageState later(BookPosition(wanted + 10), 0, nullptr);
    EXPECT_TRUE(view->goToPositionWithLink(BookPosition(wanted), &later));
    // Beyond the book: refused.
    EXPECT_FALSE(view->goToPositionWithLink(BookPosition(beryl->bookLength() + 1), &link));
    EXPECT_FALSE(view->followLink(nullptr));
}

TEST(BerylViewEdges, OpeningRefusesBadInput) {
    BookFile f(BookSpec{});
    ViewSettings bad = ViewFixtures::smallSettings();
    bad.setColumnCount(0);
    EXPECT_EQ(f.document->openView(&bad, 0), nullptr);
    EXPECT_EQ(f.document->openView(nullptr, 0), nullptr);
    BerylView view(f.document.get());
    ViewSettings good = ViewFixtures::smallSettings();
    EXPECT_FALSE(view.open(nullptr, &good));
    EXPECT_FALSE(view.open(u"/nonexistent/book.byl", &good));
    // A closed view answers every slot without a book.
    EXPECT_FALSE(view.goForward());
    EXPECT_FALSE(view.goBack());
    EXPECT_FALSE(view.goToPosition(BookPosition(0)));
    EXPECT_EQ(view.nextPage(), nullptr);
    EXPECT_EQ(view.openFootnoteView(1), nullptr);
    EXPECT_EQ(view.clientCallbacks(), nullptr);
    EXPECT_FALSE(view.capabilities()->capability1());
}

// The viewer's cache reuses its oldest screen for another position; a page
// whose screen was taken that way still draws what its words say.
TEST(BerylViewEdges, ShownPageKeepsItsScreenWhenTheCacheReusesIt) {
    BookFile f(BookSpec{});
    std::unique_ptr<IView> view = open(f);
    ASSERT_TRUE(view);
    auto* beryl = dynamic_cast<BerylView*>(ViewShell::viewBehind(view.get()));
    IPage* page = view->currentPage();
    PageImage before(320, 240), after(320, 240);
    ASSERT_TRUE(page->renderToImage(&before, 0));
    const auto shown = beryl->shownPage()->screen();
    // Three other positions take every cached screen, the shown one last.
    (void)beryl->viewer()->screenAt(2, 0);
    (void)beryl->viewer()->screenAt(3, 0);
    (void)beryl->viewer()->screenAt(2, 1200);
    EXPECT_NE(shown->pos.page, 1) << "the shown screen was not reused";
    ASSERT_TRUE(page->renderToImage(&after, 0));
    EXPECT_EQ(0, std::memcmp(before.pixels(), after.pixels(), size_t(320) * 240 * 4));
}

// Footnote and item views handed out keep the book open after the view that
// made them is gone; the last of them closes it.
TEST(BerylViewEdges, HandedOutViewsOutliveTheirView) {
    BookSpec spec;
    spec.extras = true;
    BookFile f(spec);
    std::unique_ptr<IView> view = open(f);
    ASSERT_TRUE(view);
    auto* beryl = dynamic_cast<BerylView*>(ViewShell::viewBehind(view.get()));
    std::weak_ptr<BylReader::BYLBook> book = beryl->sharedBook();
    std::unique_ptr<IView> notes(
        view->openFootnoteView((int64_t{1} << 32) + f.extras.footnoteNode));
    std::unique_ptr<IView> item(view->openViewAt((int64_t{1} << 32) + f.extras.figureNode));
    ASSERT_TRUE(notes);
    ASSERT_TRUE(item);
    view.reset();
    ASSERT_FALSE(book.expired());
    ViewSettings larger = ViewFixtures::smallSettings();
    larger.setWidth(400);
    for (IView* shown : {notes.get(), item.get()}) {
        EXPECT_TRUE(shown->applySettings(&larger));
        PageImage image(400, 240);
        ASSERT_TRUE(shown->currentPage());
        EXPECT_TRUE(shown->currentPage()->renderToImage(&image, 0));
        EXPECT_GT(shown->currentPage()->words().count(), 0);
    }
    notes.reset();
    EXPECT_FALSE(book.expired());
    item.reset();
    EXPECT_TRUE(book.expired());
}
