/*
 * Checks the Beryl view, its pages and its text scan against small books written to files. A test
 * that needs a book fills a BookSpec, lets BookFile write and open it, and usually goes through
 * openView, which keeps the handed-out view alive and exposes the BerylView behind it. Expected
 * results come from the BookFile: word ids in reading order and the node indexes of the footnote
 * and figure. Those two are addressed by one 64-bit number, page in the upper 32 bits, node index
 * in the lower. Books are declared before their views, so the view is destroyed first.
 */
#include "tests/bookengine/session/BerylViewFixtures.h"

#include "bookengine/beryl/BerylLog.h"
#include "bookengine/beryl/BylColumnLayout.h"
#include "bookengine/beryl/BylScreen.h"
#include "bookengine/beryl/BylViewer.h"
#include "bookengine/reader/IDocument.h"
#include "bookengine/reader/IView.h"
#include "bookengine/reader/Page.h"
#include "bookengine/reader/PagePixels.h"
#include "bookengine/reader/TextScan.h"
#include "bookengine/reader/ViewShell.h"
#include "bookengine/session/BerylPage.h"
#include "bookengine/session/BerylSnapshot.h"
#include "bookengine/session/BerylTextScan.h"
#include "bookengine/session/BerylView.h"
#include "platform/gdi/Gdi.h"
#include "tests/fixtures/beryl/ReviewImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using ViewFixtures::BookFile;
using ViewFixtures::BookSpec;

namespace {

// The document's view as it hands it out, and the Beryl view behind it.
struct OpenedView {
    // Owns the outer view. The pointer below is borrowed from behind it and is usable only while
    // this one lives.
    std::unique_ptr<IView> held;
    BerylView* view = nullptr;
    BerylView* get() const { return view; }
    BerylView* operator->() const { return view; }
    // Tests the inner pointer, so a view of another kind counts as a failure even though held is
    // set.
    explicit operator bool() const { return view != nullptr; }
};

// The settings are taken by value because openView on the document wants an address; a test's own
// settings stay untouched.
OpenedView openView(BookFile& f, ViewSettings settings = ViewFixtures::smallSettings()) {
    OpenedView opened;
    opened.held.reset(f.document->openView(&settings, 0));
    opened.view = dynamic_cast<BerylView*>(ViewShell::viewBehind(opened.held.get()));
    return opened;
}

// Word ids of a page's text words in list order.
std::vector<int32_t> pageWordIds(IPage& page) {
    // Other kinds of item are skipped, and positions are narrowed to 32 bits so that the result
    // compares directly with BookFile::wordIds.
    std::vector<int32_t> ids;
    PageWordList& words = page.words();
    for (int32_t i = 0; i < words.count(); ++i)
        if (words.at(i)->kind() == kPageWordText)
            ids.push_back(static_cast<int32_t>(words.at(i)->start().value()));
    return ids;
}

// Counts notifications. The slots of moves go in pairs, before and after: 0 and 1 forward, 2 and 3
// back, 4 and 5 for the general move.
struct Counting : IPageListener, IMoveListener {
    int pages = 0;
    int moves[6] = {0, 0, 0, 0, 0, 0};
    void pageChanged() override { ++pages; }
    void beforeForward() override { ++moves[0]; }
    void afterForward() override { ++moves[1]; }
    void beforeBack() override { ++moves[2]; }
    void afterBack() override { ++moves[3]; }
    void beforeMove() override { ++moves[4]; }
    void afterMove() override { ++moves[5]; }
};

} // namespace

// The second page list jumps from 2 to 5, so the walk also has to cross a gap in the page numbers
// in both directions.
TEST(BerylView, WalksEveryScreenForwardAndBackToTheSamePositions) {
    for (const std::vector<int32_t>& pages :
         {std::vector<int32_t>{1, 2, 3}, std::vector<int32_t>{1, 2, 5}}) {
        BookSpec spec;
        spec.pages = pages;
        BookFile f(spec);
        auto view = openView(f);
        ASSERT_TRUE(view);
        EXPECT_EQ(BylReader::logLevel(), 0);
        std::vector<int64_t> starts;
        std::vector<int32_t> seen;
        // The bound ends the test if goForward never reports the last screen.
        for (int guard = 0; guard < 200; ++guard) {
            IPage* page = view->currentPage();
            ASSERT_TRUE(page);
            starts.push_back(page->startPosition().value());
            for (int32_t id : pageWordIds(*page))
                seen.push_back(id);
            // Moving comes after recording, so the last screen is already in both lists when the
            // move is refused.
            if (!view->goForward())
                break;
        }
        // Every word once, in order, over several screens.
        EXPECT_EQ(seen, f.wordIds);
        EXPECT_GE(starts.size(), 3u);
        EXPECT_FALSE(view->canGoForward());
        // Attached only after the walk forward, so the counts cover the refused move and the way
        // back.
        Counting c;
        view->addMoveListener(&c);
        view->addPageListener(&c);
        EXPECT_FALSE(view->goForward()); // the last screen: no listener told
        // The sum takes in afterForward and pageChanged; beforeForward has its own slot, which is
        // not looked at here.
        EXPECT_EQ(c.moves[1] + c.pages, 0);
        // Seeded with the last screen, since the loop records a start only after a move. Five
        // screens thus give five starts from four moves.
        std::vector<int64_t> back{starts.back()};
        while (view->goBack() && back.size() < 200)
            back.push_back(view->currentPage()->startPosition().value());
        std::vector<int64_t> reversed(starts.rbegin(), starts.rend());
        EXPECT_EQ(back, reversed);
        // On the first screen canGoBack is false and the extra term is 0, so the refused goBack
        // that ends the loop must not have told beforeBack. The term would allow one unmatched
        // beforeBack if a move failed although canGoBack promised it.
        EXPECT_EQ(c.moves[2], static_cast<int>(back.size()) - 1 + (view->canGoBack() ? 1 : 0));
        EXPECT_EQ(c.moves[3], static_cast<int>(back.size()) - 1);
        // One page change is told for each completed move back.
        EXPECT_EQ(c.pages, c.moves[3]);
        // The view holds the bare address of c, and c is destroyed before the view, so it has to
        // be taken off both lists here.
        view->removeMoveListener(&c);
        view->removePageListener(&c);
    }
}

TEST(BerylView, NeighbourPagesAreTheScreensAroundTheShownOne) {
    BookFile f(BookSpec{});
    auto view = openView(f);
    ASSERT_TRUE(view);
    EXPECT_FALSE(view->hasPreviousPage());
    EXPECT_EQ(view->previousPage(), nullptr);
    ASSERT_TRUE(view->hasNextPage());
    // Asking for a neighbour lays out another screen without moving. Its start is kept as a number
    // and compared after the real move, so nothing depends on what this page object holds by then.
    IPage* next = view->nextPage();
    ASSERT_TRUE(next);
    const int64_t shownStart = view->currentPage()->startPosition().value();
    const int64_t nextStart = next->startPosition().value();
    EXPECT_GT(nextStart, shownStart);
    // Filling the neighbour left the view where it was.
    EXPECT_EQ(view->currentPage()->startPosition().value(), shownStart);
    ASSERT_TRUE(view->goForward());
    EXPECT_EQ(view->currentPage()->startPosition().value(), nextStart);
    // The same check in the other direction: the page before must be the screen just left, and
    // asking for it must not move back to it.
    IPage* previous = view->previousPage();
    ASSERT_TRUE(previous);
    EXPECT_EQ(previous->startPosition().value(), shownStart);
    EXPECT_EQ(view->currentPage()->startPosition().value(), nextStart);
}

TEST(BerylView, PagesHandOutTheScreenLinesAsWordsWithMargins) {
    BookSpec spec;
    spec.extras = true;
    BookFile f(spec);
    ViewSettings settings = ViewFixtures::smallSettings();
    settings.setHorizontalMargin(10);
    settings.setVerticalMargin(20);
    auto view = openView(f, settings);
    ASSERT_TRUE(view);
    // The view's own page type is needed here, because the test compares the word list with the
    // screen lines it was made from.
    auto* page = view->shownPage();
    ASSERT_TRUE(page && page->screen());
    const auto& lines = page->screen()->screenLines();
    ASSERT_FALSE(lines.empty());
    PageWordList& words = page->words();
    // Runs on across lines and advances only for words with text, so it stays in step with the
    // page's flat word list.
    int32_t i = 0;
    for (const auto& line : lines)
        for (const auto& w : line.words) {
            if (w.text.empty())
                continue; // joined into the item before
            // Stops the test before the list is read past its end.
            ASSERT_LT(i, words.count());
            IPageWord* item = words.at(i++);
            EXPECT_EQ(item->start().value(), w.id);
            // Screen coordinates start inside the margins and page coordinates at the window's
            // corner, so a word at x 0 on the screen has x 10 on the page. The width is not
            // affected.
            EXPECT_EQ(item->box().x, w.x + 10);
            EXPECT_EQ(item->box().y, w.y + 20);
            EXPECT_EQ(item->box().width, w.w);
            auto* text = dynamic_cast<IPageWordText*>(item->queryKind(kPageWordText));
            ASSERT_TRUE(text);
            // Cutting each 16-bit unit to a char keeps the text intact because the fixture's words
            // are plain ASCII.
            std::string narrow(text->text(),
                               text->text() + std::char_traits<char16_t>::length(text->text()));
            EXPECT_EQ(narrow, w.text);
        }
    // The page must not hold items beyond those found in the screen lines.
    EXPECT_EQ(i, words.count());
    EXPECT_EQ(page->startPosition().value(), words.at(0)->start().value());
    EXPECT_EQ(page->endPosition().value(), words.at(words.count() - 1)->start().value());
    // A hit test on the first word's box finds it.
    const Box& box = words.at(0)->box();
    EXPECT_EQ(page->wordAt(box.x + 1, box.y + 1, kPageWordText), words.at(0));
}

TEST(BerylView, LinkRegionsOfTheFirstPage) {
    BookSpec spec;
    spec.extras = true;
    // The same book is opened without and with store addresses. Only the third region depends on
    // them: its link begins with the second address, so it changes from a text link to a
    // two-valued one.
    for (bool addresses : {false, true}) {
        // Set before the book is opened, so the addresses are in place by the time the page's
        // regions are made.
        setBerylStoreAddresses(addresses ? "https://store.invalid/anchor/buyEbook.xml" : "",
                               addresses ? "https://store.invalid/anchor/detailPageEbook.xml" : "");
        BookFile f(spec);
        auto view = openView(f);
        ASSERT_TRUE(view);
        PageRegionList& regions = view->currentPage()->regions();
        std::vector<int32_t> kinds;
        for (int32_t i = 0; i < regions.count(); ++i)
            kinds.push_back(regions.at(i)->kind());
        const std::vector<int32_t> want{kRegionPositionLink, kRegionTextLink,
                                        addresses ? kRegionTwoValuedLink : kRegionTextLink,
                                        kRegionPopupLink, kRegionZoomablePicture};
        // The order is checked with an assertion because the rest of the loop picks regions by
        // index 0 to 4.
        ASSERT_EQ(kinds, want) << "store addresses " << addresses;
        // The two words of the in-book link make one region.
        const std::vector<int32_t> ids = pageWordIds(*view->currentPage());
        EXPECT_EQ(regions.at(0)->start().value(), ids[0]);
        EXPECT_EQ(regions.at(0)->end().value(), ids[1]);
        auto* target =
            dynamic_cast<IRegionPosition*>(regions.at(0)->queryKind(kRegionPositionLink));
        ASSERT_TRUE(target);
        // The in-book link names page 1 and id 0, and page 1 starts at firstStart, which is 0.
        EXPECT_EQ(target->target().value(), 0); // the top of page 1
        auto* text = dynamic_cast<IRegionText*>(regions.at(1)->queryKind(kRegionTextLink));
        ASSERT_TRUE(text);
        EXPECT_EQ(std::u16string(text->text()), u"http://example.invalid/other");
        if (addresses) {
            auto* store =
                dynamic_cast<IRegionValue*>(regions.at(2)->queryKind(kRegionTwoValuedLink));
            ASSERT_TRUE(store);
            EXPECT_EQ(store->value(), 1);
        }
        auto* popup = dynamic_cast<IRegionValue*>(regions.at(3)->queryKind(kRegionPopupLink));
        ASSERT_TRUE(popup);
        // Page 1 in the upper half and the node in the lower: node 40 would give 4294967296 + 40 =
        // 4294967336.
        EXPECT_EQ(popup->value(), (int64_t{1} << 32) + f.extras.footnoteNode);
        auto* zoom =
            dynamic_cast<IRegionPicture*>(regions.at(4)->queryKind(kRegionZoomablePicture));
        ASSERT_TRUE(zoom);
        EXPECT_EQ(zoom->pictureId(), (int64_t{1} << 32) + f.extras.figureNode);
        // The figure container's box: its eight words in a row.
        EXPECT_EQ(zoom->pictureWidth(), 7 * 200 + 144);
        // The last of the eight words starts at 7 * 200 = 1400 and is 144 wide, which makes 1544.
        // The size is the container's own, not fitted to the 320-wide window.
        EXPECT_EQ(zoom->pictureHeight(), 144);
    }
    // The addresses outlive the views, so they are cleared for the tests that run afterwards.
    setBerylStoreAddresses("", "");
}

TEST(BerylView, SettingsGiveTheViewerFontSizeAndGap) {
    // The viewer's size falls as the book's own size rises: at a settings size of 20, a book of
    // 170 gives 100 and a book of 12 gives 1428. Results are held between 10 and 10000, and a book
    // size of zero or NaN leaves the viewer at 100.
    struct Case {
        // Kept as text because it goes into the book's metadata as it stands, which lets a case
        // pass values that are no usable number.
        const char* bookFont;
        float settingsFont;
        int32_t gap;
        int32_t fontSize;
        int32_t viewerGap;
    } cases[] = {
        {"12", 20.0f, 0, 1428, 0},
        {"170", 20.0f, 10, 100, 144},
        {"0", 20.0f, 0, 100, 0},    // step skipped: the viewer keeps its size
        {"NaN", 20.0f, 0, 100, 0},  // skipped
        {"-1", 20.0f, 0, 10, 0},    // clamped
        {"1e300", 20.0f, 0, 10, 0}, // infinite as a float: clamped
        {"170", std::numeric_limits<float>::infinity(), 0, 10000, 0},
    };
    for (const Case& c : cases) {
        BookSpec spec;
        spec.pages = {1};
        spec.metadata = {{"fontSize", c.bookFont}};
        BookFile f(spec);
        ViewSettings s = ViewFixtures::smallSettings();
        s.setFontSize(c.settingsFont);
        s.setColumnGap(c.gap);
        // A case with a gap also gets two columns, since a gap lies between columns. Cases without
        // one skip the gap check below.
        s.setColumnCount(c.gap ? 2 : 1);
        auto view = openView(f, s);
        ASSERT_TRUE(view) << c.bookFont;
        EXPECT_EQ(view->viewer()->fontSize(), c.fontSize) << c.bookFont << " " << c.settingsFont;
        if (c.gap) {
            EXPECT_EQ(view->viewer()->gap(), c.viewerGap);
        }
    }
}

TEST(BerylView, ApplyingSettingsTellsOnlyOnChange) {
    BookFile f(BookSpec{});
    auto view = openView(f);
    ASSERT_TRUE(view);
    Counting c;
    view->addPageListener(&c);
    ViewSettings same = ViewFixtures::smallSettings();
    // True means that the settings were accepted, not that anything changed; the unchanged count
    // shows that equal settings are not announced.
    EXPECT_TRUE(view->applySettings(&same));
    EXPECT_EQ(c.pages, 0);
    ViewSettings wider = same;
    wider.setWidth(700);
    wider.secondColorValue().set(10, 20, 30);
    EXPECT_TRUE(view->applySettings(&wider));
    // Width and background changed together, yet the listener is told once.
    EXPECT_EQ(c.pages, 1);
    EXPECT_EQ(view->viewer()->width(), 700);
    EXPECT_EQ(view->viewer()->backgroundColour(), (CDraw::Color{10, 20, 30}));
    ViewSettings invalid = same;
    invalid.setWidth(0);
    EXPECT_FALSE(view->applySettings(&invalid));
    // The refused settings were copied from the 320-wide ones, so a view that took over any width
    // from them would no longer report 700.
    EXPECT_EQ(view->settings()->width(), 700);
    view->removePageListener(&c);
}

TEST(BerylView, PositionsAndPageNumbers) {
    BookSpec spec;
    spec.pages = {1, 2, 3, 4};
    spec.paragraphs = 1;
    spec.wordsPerPara = 20;
    spec.startStep = 50; // page 1 from 0, page 2 from 50, page 3 from 100, page 4 from 150
    spec.metadata = {{"bookLength", "200"}};
    BookFile f(spec);
    auto view = openView(f);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->bookLength(), 200);
    // Page numbers are not the viewer's pages: 1 and 2 both land on page 1, 3 on page 2, 4 on page
    // 3, and 7 on page 4. Numbers below 1 and from 8 up are refused.
    struct Case {
        int64_t n;
        bool ok;
        int32_t page; // the viewer's page after the move
    } cases[] = {{1, true, 1}, {2, true, 1},  {3, true, 2},
                 {4, true, 3}, {0, false, 0}, {-1, false, 0},
                 {7, true, 4}, {8, false, 0}, {std::numeric_limits<int64_t>::max(), false, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(view->goToPageNumber(c.n), c.ok) << c.n;
        // The zero page in the refused cases is a filler and is not compared.
        if (c.ok) {
            EXPECT_EQ(view->viewer()->currentPage(), c.page) << c.n;
        }
    }
    // Position 120 lies between the start of page 3 at 100 and that of page 4 at 150.
    ASSERT_TRUE(view->goToPosition(BookPosition(120)));
    EXPECT_EQ(view->viewer()->currentPage(), 3);
    // Remembers the place so that the refused moves below can be shown to leave it alone.
    const auto at = view->viewer()->current();
    // One past the book length of 200.
    EXPECT_FALSE(view->goToPosition(BookPosition(201)));
    EXPECT_FALSE(view->goToPosition(BookPosition(-5)));
    // Cut to 32 bits this would be 5, a valid position, so the range has to be checked on the full
    // 64-bit value.
    EXPECT_FALSE(view->goToPosition(BookPosition((int64_t{1} << 32) + 5)));
    EXPECT_EQ(view->viewer()->current().id, at.id);
    EXPECT_TRUE(view->goToBeginning());
    EXPECT_EQ(view->viewer()->currentPage(), 1);
    // No cover image and no table-of-contents page in this book.
    EXPECT_FALSE(view->hasCover());
    EXPECT_FALSE(view->goToCover());
    EXPECT_FALSE(view->hasTocPage());
    EXPECT_FALSE(view->goToTocPage());
    // Succeeds even though the book has neither a cover nor a contents page to step over.
    EXPECT_TRUE(view->goToFirstTextPage());
}

TEST(BerylView, ListenersToldFromACopy) {
    BookFile f(BookSpec{});
    auto view = openView(f);
    ASSERT_TRUE(view);
    // Changes the listener list while the view is going through it: in its first call it removes
    // itself and, if set, one other listener.
    struct Remover : IPageListener {
        BerylView* view = nullptr;
        IPageListener* other = nullptr;
        int told = 0;
        void pageChanged() override {
            ++told;
            view->removePageListener(this);
            if (other)
                view->removePageListener(other);
        }
    };
    Counting before, after;
    Remover remover;
    remover.view = view.get();
    remover.other = &after;
    view->addPageListener(&before);
    view->addPageListener(&remover);
    // Added last, so that the remover gets its turn first and can take this one off before it is
    // told.
    view->addPageListener(&after);
    ASSERT_TRUE(view->goForward());
    EXPECT_EQ(before.pages, 1);
    EXPECT_EQ(remover.told, 1);
    EXPECT_EQ(after.pages, 0); // removed before its turn: not told
    // A second move shows that both removals lasted: only the first listener still counts up.
    ASSERT_TRUE(view->goForward());
    EXPECT_EQ(before.pages, 2);
    EXPECT_EQ(remover.told, 1);
    view->removePageListener(&before);
}

TEST(BerylView, FootnoteShownAsChildAndPagedInside) {
    BookSpec spec;
    spec.extras = true;
    spec.footnoteWords = 2000; // three popup pages
    BookFile f(spec);
    auto view = openView(f);
    ASSERT_TRUE(view);
    // The footnote's region on page 1, in the combined form that showFootnote and openFootnoteView
    // take.
    const int64_t footnote = (int64_t{1} << 32) + f.extras.footnoteNode;
    const int64_t mainStart = view->currentPage()->startPosition().value();
    ASSERT_TRUE(view->showFootnote(footnote));
    ASSERT_TRUE(view->child());
    IPage* page = view->currentPage();
    // While a footnote is open, currentPage answers with the footnote's page and shownPage still
    // with the main view's own.
    EXPECT_NE(page, static_cast<IPage*>(view->shownPage()));
    // The footnote's page hands out the snapshot.
    std::unique_ptr<IPageState> state(page->pageState());
    // The snapshot carries both the footnote's id and the start of the main page under it, so it
    // can lead back to the same footnote later.
    int64_t value = 0;
    ASSERT_TRUE(readSnapshotValue(state->data(), u"footnoteId", &value));
    EXPECT_EQ(value, footnote);
    ASSERT_TRUE(readSnapshotValue(state->data(), u"sourcePagePositionId", &value));
    EXPECT_EQ(value, mainStart);
    // goForward pages inside the footnote and, after its last page, closes it. With three popup
    // pages, two moves reach the third and one more closes it, which leaves the count at 4. The
    // bound of 50 keeps a footnote that never closes from hanging the test.
    int pages = 1;
    while (view->child() && pages < 50) {
        ASSERT_TRUE(view->goForward());
        ++pages;
    }
    EXPECT_GT(pages, 2);
    EXPECT_FALSE(view->child());
    EXPECT_EQ(view->currentPage(), static_cast<IPage*>(view->shownPage()));
    // The move that closed the footnote did not also move the main text.
    EXPECT_EQ(view->currentPage()->startPosition().value(), mainStart);

    // Following the snapshot of the footnote's second page shows that page.
    std::unique_ptr<IView> notes(view->openFootnoteView(footnote));
    ASSERT_TRUE(notes);
    ASSERT_TRUE(notes->canGoForward());
    ASSERT_TRUE(notes->goForward());
    // Taken from a separate footnote view, so the snapshot alone has to tell the main view which
    // footnote and which of its pages to show.
    std::unique_ptr<IPageState> second(notes->currentPage()->pageState());
    const int64_t secondStart = notes->currentPage()->startPosition().value();
    ASSERT_TRUE(view->followLink(second.get()));
    ASSERT_TRUE(view->child());
    EXPECT_EQ(view->currentPage()->startPosition().value(), secondStart);
}

TEST(BerylView, ShortFootnoteHasOnePage) {
    BookSpec spec;
    spec.extras = true;
    BookFile f(spec);
    auto view = openView(f);
    ASSERT_TRUE(view);
    std::unique_ptr<IView> notes(
        view->openFootnoteView((int64_t{1} << 32) + f.extras.footnoteNode));
    ASSERT_TRUE(notes);
    // Larger settings lay the popup again; its words stay.
    ViewSettings larger = ViewFixtures::smallSettings();
    larger.setWidth(400);
    EXPECT_TRUE(notes->applySettings(&larger));
    EXPECT_EQ(notes->settings()->width(), 400);
    // A footnote view stands by itself: it refuses to go to book positions and opens no further
    // views.
    EXPECT_FALSE(notes->goToPosition(BookPosition(0)));
    EXPECT_EQ(notes->openViewAt(1), nullptr);
    EXPECT_EQ(notes->nextPage(), nullptr);
    EXPECT_EQ(notes->previousPage(), nullptr);
    EXPECT_FALSE(notes->canGoForward());
    EXPECT_FALSE(notes->canGoBack());
    EXPECT_FALSE(notes->goForward());
    // After being laid out again at the new width, the one page still holds the six words of the
    // fixture's footnote.
    EXPECT_EQ(pageWordIds(*notes->currentPage()).size(), size_t(spec.footnoteWords));
    // No such page or container: no view.
    EXPECT_EQ(view->openFootnoteView((int64_t{9} << 32) + 1), nullptr);
    EXPECT_EQ(view->openFootnoteView((int64_t{1} << 32) + 9999), nullptr);
    EXPECT_FALSE(view->showFootnote((int64_t{1} << 32) + 9999));
    // A link whose data is no snapshot is an ordinary link.
    PageState plain(BookPosition(1005), 5, "hello");
    // Position 1005 lies just after the start of page 2 at 1000. The link is followed in the main
    // text and no footnote opens.
    EXPECT_TRUE(view->followLink(&plain));
    EXPECT_FALSE(view->child());
}

TEST(BerylView, ItemViewEnlargesOneContainer) {
    BookSpec spec;
    spec.extras = true;
    BookFile f(spec);
    auto view = openView(f);
    ASSERT_TRUE(view);
    std::unique_ptr<IView> item(view->openViewAt((int64_t{1} << 32) + f.extras.figureNode));
    ASSERT_TRUE(item);
    auto* secondary = dynamic_cast<BerylSecondaryView*>(ViewShell::viewBehind(item.get()));
    ASSERT_TRUE(secondary);
    ASSERT_EQ(secondary->lines().size(), 1u);
    const auto& line = secondary->lines()[0];
    EXPECT_EQ(line.words.size(), 8u);
    // The 1544 x 144 box in a 320 x 240 window: 312 wide, 312 * 144 / 1544
    // high, centred.
    EXPECT_EQ(line.x, 4);
    // The window's 320 less 4 on either side. The width is the limit here: filling the height of
    // 232 would need about 2487 across.
    EXPECT_EQ(line.w, 312);
    // 312 * 144 / 1544 is 29.1, and the fraction is dropped.
    EXPECT_EQ(line.h, 29);
    EXPECT_EQ(line.y, (240 - 29) / 2);
    for (const auto& w : line.words) {
        EXPECT_GE(w.x, line.x);
        // The extra unit allows for rounding when a word's place and width are scaled separately.
        EXPECT_LE(w.x + w.w, line.x + line.w + 1);
    }
    EXPECT_EQ(pageWordIds(*item->currentPage()).size(), 8u);
    EXPECT_FALSE(item->canGoForward());
    EXPECT_EQ(item->nextPage(), nullptr);
    EXPECT_EQ(view->openViewAt((int64_t{1} << 32) + 99999), nullptr);

    // Window size, item size, and the place expected. 808 x 608 less 4 on every side leaves 800 x
    // 600. An item of 300 x 100 fills the width: 800 * 100 / 300 gives 266, centred at (608 - 266)
    // / 2 = 171. One of 100 x 300 fills the height and is 200 wide at x 304. A window side of 7
    // cannot hold the borders and is refused, while 8 holds them exactly and gives an empty box.
    struct Case {
        int32_t w, h, iw, ih;
        bool ok;
        Rect placed;
    } cases[] = {
        {808, 608, 300, 100, true, Rect(4, 171, 800, 266)},
        {808, 608, 100, 300, true, Rect(304, 4, 200, 600)},
        {808, 608, 0, 100, false, Rect()},
        {808, 608, 100, 0, false, Rect()},
        {7, 608, 100, 100, false, Rect()},
        {808, 7, 100, 100, false, Rect()},
        {8, 8, 100, 100, true, Rect(4, 4, 0, 0)},
    };
    for (const Case& c : cases) {
        Rect out;
        EXPECT_EQ(BerylSecondaryView::placement(c.w, c.h, c.iw, c.ih, out), c.ok)
            << c.w << "x" << c.h;
        if (c.ok) {
            EXPECT_EQ(out, c.placed) << c.w << "x" << c.h << " " << out.x << "," << out.y << ","
                                     << out.width << "," << out.height;
        }
    }
}

TEST(BerylPage, ComposesWithMarginsClippedToImageAndDestination) {
    CDraw::RasterImage screen(4, 3, 4, CDraw::Color{9, 9, 9});
    Color background(200, 100, 50);
    struct Case {
        // Page width and height, horizontal and vertical margin, then destination width and
        // height.
        int32_t w, h, m, v, dw, dh;
        int32_t imageRows, imageColumns; // where screen pixels land: rows v.., columns m..
    } cases[] = {
        {10, 8, 2, 1, 10, 8, 3, 4}, // the image is smaller than the inner area
        {10, 8, 2, 1, 5, 2, 1, 3},  // a smaller destination clips
        {10, 8, 6, 5, 10, 8, 0, 0}, // margins past half the size: bands only
        {6, 5, 1, 1, 6, 5, 3, 4},
    };
    // In the second case the image starts at column 2 and row 1, and a destination of 5 x 2 leaves
    // columns 2 to 4 and row 1: one row of three pixels. In the last, 6 x 5 less a margin of 1 all
    // round is exactly the 4 x 3 image.
    for (const Case& c : cases) {
        // The filler differs from both the screen's 9 and the background's 200, so a pixel that
        // was never written shows up as neither.
        std::vector<uint8_t> pixels(size_t(c.dw) * c.dh * 4, 0xEE);
        BerylPage::compose(&screen, c.w, c.h, c.m, c.v, background, pixels.data(), c.dw, c.dh,
                           c.dw * 4);
        int rows = 0, columns = 0;
        for (int32_t y = 0; y < c.dh; ++y) {
            int inRow = 0;
            for (int32_t x = 0; x < c.dw; ++x) {
                const uint8_t* p = &pixels[(size_t(y) * c.dw + x) * 4];
                const bool image = p[0] == 9;
                const bool band = p[0] == 200 && p[1] == 100 && p[2] == 50;
                const bool written = x < std::min(c.w, c.dw) && y < std::min(c.h, c.dh);
                if (!written) {
                    EXPECT_EQ(p[0], 0xEE) << "outside the written area";
                    continue;
                }
                EXPECT_TRUE(image || band) << x << "," << y;
                if (image) {
                    EXPECT_GE(x, c.m);
                    EXPECT_GE(y, c.v);
                    ++inRow;
                }
            }
            // Rows without screen pixels are not counted, and columns keeps the count of the last
            // row that had some; with bands alone both stay 0.
            if (inRow) {
                ++rows;
                columns = inRow;
            }
        }
        EXPECT_EQ(rows, c.imageRows);
        EXPECT_EQ(columns, c.imageColumns);
    }
    // Without a screen nothing is composed.
    ViewSettings s;
    BerylPage empty(&s, nullptr, nullptr, 0);
    PageImage target(10, 10);
    EXPECT_FALSE(empty.renderToImage(&target, 0));
    EXPECT_FALSE(empty.startPosition().isValid());
    // An image page that is given an empty image must refuse to render in the same way.
    BerylImagePage imagePage(&s, nullptr, nullptr, 0);
    imagePage.setImage({}, nullptr);
    EXPECT_FALSE(imagePage.renderToImage(&target, 0));
}

TEST(BerylPage, RendersToAnImageAndDrawsTheSame) {
    BookSpec spec;
    spec.extras = true;
    BookFile f(spec);
    ViewSettings settings = ViewFixtures::smallSettings();
    settings.setHorizontalMargin(12);
    settings.setVerticalMargin(16);
    settings.secondColorValue().set(250, 245, 230);
    auto view = openView(f, settings);
    ASSERT_TRUE(view);
    IPage* page = view->currentPage();
    PageImage image(320, 240);
    ASSERT_TRUE(page->renderToImage(&image, 3));
    EXPECT_EQ(image.format(), 3);
    // Bands in the background (blue, green, red, alpha in format 3).
    const uint8_t* corner = image.pixel(0, 0);
    EXPECT_EQ(corner[0], 230);
    EXPECT_EQ(corner[2], 250);
    EXPECT_EQ(corner[3], 255);
    // Counts dark pixels inside the margins, 12 to 307 across and 16 to 223 down. The background's
    // green of 245 is well above the limit, so it is not taken for ink.
    int64_t ink = 0;
    for (int32_t y = 16; y < 224; ++y)
        for (int32_t x = 12; x < 308; ++x)
            ink += image.pixel(x, y)[1] < 128;
    EXPECT_GT(ink, 100);

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = 320;
    // A negative height makes the bitmap top-down, so row y in its memory is row y of the rendered
    // image.
    info.bmiHeader.biHeight = -240;
    info.bmiHeader.biPlanes = 1;
    // Four bytes to a pixel leave no padding at the end of a row, which the offset calculation
    // below relies on.
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_TRUE(dib && bits);
    HDC dc = CreateCompatibleDC(nullptr);
    // The earlier bitmap is kept because ours must be selected out of the context again before it
    // can be deleted.
    HGDIOBJ old = SelectObject(dc, dib);
    ASSERT_TRUE(page->draw(dc, 0, 0, 320, 240));
    EXPECT_FALSE(page->draw(nullptr, 0, 0, 320, 240));
    // The drawn page matches the rendered one (DIB bytes blue, green, red).
    const auto* drawn = static_cast<const uint8_t*>(bits);
    int64_t differ = 0;
    for (int32_t y = 0; y < 240; ++y)
        for (int32_t x = 0; x < 320; ++x) {
            const uint8_t* d = drawn + (size_t(y) * 320 + x) * 4;
            const uint8_t* r = image.pixel(x, y);
            // The fourth byte is left out: a 32-bit BI_RGB bitmap does not use it for colour.
            differ += d[0] != r[0] || d[1] != r[1] || d[2] != r[2];
        }
    EXPECT_EQ(differ, 0);
    EXPECT_TRUE(BerylFixtures::saveReviewPng(dib, "beryl-view-page.png"));
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(dib);
}

TEST(BerylTextScan, WalksTheWordsBothWays) {
    BookSpec spec;
    spec.pages = {1, 2, 5};
    spec.paragraphs = 1;
    spec.wordsPerPara = 5;
    BookFile f(spec);
    std::unique_ptr<ITextScan> scan(f.document->openTextScan());
    ASSERT_TRUE(scan);
    std::vector<int64_t> ids;
    // The walk stops after 100 words if atEnd never turns true; the book has three pages of five.
    for (scan->toStart(); !scan->atEnd() && ids.size() < 100; scan->next()) {
        BerylLinkTarget* word = scan->current();
        // A word stands at a single position, so both ends of its target agree.
        EXPECT_EQ(word->target(), word->secondPosition());
        ids.push_back(word->target().value());
    }
    EXPECT_EQ(ids, std::vector<int64_t>(f.wordIds.begin(), f.wordIds.end()));
    // toEnd stops on the last word and not behind it, so atEnd is still false and current can be
    // read.
    scan->toEnd();
    ASSERT_FALSE(scan->atEnd());
    EXPECT_EQ(scan->current()->target().value(), f.wordIds.back());
    // The last of page 5's five words, which are counted from 0.
    EXPECT_EQ(std::u16string(scan->current()->label()), u"p5w0_4");
    scan->previous();
    EXPECT_EQ(scan->current()->target().value(), f.wordIds[f.wordIds.size() - 2]);
    // Page 1 holds words 0 to 4, so index 5 is the first word of page 2 and the seek has to leave
    // page 5, where the scan stood.
    scan->seek(BookPosition(f.wordIds[5]));
    EXPECT_EQ(scan->current()->target().value(), f.wordIds[5]);
    BerylTextScan none(u"/nonexistent/book.byl");
    EXPECT_FALSE(none.hasBook());
    // Without a book, moving does nothing and the scan reports its end at once, so a loop like the
    // one above would run zero times.
    none.toStart();
    none.next();
    EXPECT_TRUE(none.atEnd());
}
