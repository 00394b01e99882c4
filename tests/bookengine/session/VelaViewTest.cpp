// The VELA view over the reading session: what the reader interface
// promises (settings reaching the window's reader settings, the listener
// rules around every move, the guards), not how the session lays out.

#include "tests/bookengine/session/SessionTestSupport.h"

#include "bookengine/reader/Page.h"
#include "bookengine/session/BookWindow.h"
#include "bookengine/session/ReaderApp.h"
#include "bookengine/session/ReaderHost.h"
#include "bookengine/session/ReaderSettings.h"
#include "bookengine/session/ReadingSession.h"

#include "platform/gdi/Gdi.h"
#include "tests/fixtures/fonts/TestFontWriter.h"
#include "tests/fixtures/images/ImageWriter.h"

#include <cmath>
#include <limits>

using namespace sessiontest;

namespace {

class VelaViewTest : public BookFolderTest {
protected:
    // The current page is the one that holds the position: it does not end
    // before it, and the page before it (if any) starts before it. (A page
    // reached by position need not start where a page from the book's
    // start would: the page before it may reach into it.)
    void expectShows(VelaView* v, int64_t position) {
        EXPECT_GE(v->currentPage()->endPosition().value(), position);
        const uint8_t active = v->neighbourPagesEnabled();
        v->setNeighbourPagesEnabled(1);
        if (IPage* previous = v->previousPage()) {
            EXPECT_LT(previous->startPosition().value(), position);
        }
        v->setNeighbourPagesEnabled(active);
    }
    VelaView* openLongBook(bool withToc = true, ViewSettings settings = smallSettings()) {
        text = makeBookText(withToc, 12);
        if (!openBook(text.html))
            return nullptr;
        return openView(settings);
    }
    BookText text;
    std::vector<std::string> log;
};

TEST_F(VelaViewTest, ModesAndFontSizesMapIntoTheReaderSettings) {
    struct Case {
        int32_t mode;
        float fontSize;
        int32_t layoutMode;
        int32_t wholeSize;
    };
    const Case cases[] = {
        {0, 20.4f, 2, 20},
        {1, 20.5f, 3, 21},
        {2, 3.0f, 1, 8}, // below the minimum
        {3, 0.25f, 4, 8},
        {3, 500.0f, 4, 110}, // above the maximum
        {0, std::numeric_limits<float>::infinity(), 2, 110},
    };
    text = makeBookText(false, 2);
    ASSERT_TRUE(openBook(text.html));
    for (const Case& c : cases) {
        ViewSettings s = smallSettings();
        s.setMode(c.mode);
        s.setFontSize(c.fontSize);
        VelaView* v = openView(s);
        ASSERT_NE(v, nullptr) << c.fontSize;
        ReaderSettings* rs = v->readerSettings();
        ASSERT_NE(rs, nullptr);
        EXPECT_EQ(rs->viewMode(), c.layoutMode) << c.mode;
        EXPECT_EQ(rs->fontSize(), c.wholeSize) << c.fontSize;
        EXPECT_EQ(rs->storedFontSize(), c.wholeSize) << c.fontSize;
    }
}

TEST_F(VelaViewTest, DisplaySettingsAreWrittenOverTheLoadedOnesAndFlagsCleared) {
    ViewSettings s = smallSettings();
    s.setHorizontalMargin(12);
    s.setVerticalMargin(9);
    s.setLayoutValue0(5);
    s.firstColorValue().set(10, 20, 30);
    s.secondColorValue().set(250, 240, 230);
    s.thirdColorValue().set(1, 2, 3);
    s.setColumnCount(2);
    s.setColumnGap(8);
    s.setLayoutValueA1(1);
    s.setLayoutValueA2(2);
    s.setLayoutValueB1(3);
    s.setLayoutValueB2(4);
    VelaView* v = openLongBook(false, s);
    ASSERT_NE(v, nullptr);
    ReaderSettings* rs = v->readerSettings();
    EXPECT_EQ(rs->horizontalMargin(), 12);
    EXPECT_EQ(rs->verticalMargin(), 9);
    EXPECT_EQ(rs->layoutValue(), 5);
    EXPECT_EQ(rs->textColour(), 10u + 20u * 256 + 30u * 65536);
    EXPECT_EQ(rs->backgroundColour(), 250u + 240u * 256 + 230u * 65536);
    EXPECT_EQ(rs->linkColour(), 1u + 2u * 256 + 3u * 65536);
    EXPECT_EQ(rs->columnCount(), 2);
    EXPECT_EQ(rs->columnGap(), 8);
    EXPECT_EQ(rs->pairA(0), 1);
    EXPECT_EQ(rs->pairA(1), 2);
    EXPECT_EQ(rs->pairB(0), 3);
    EXPECT_EQ(rs->pairB(1), 4);
    EXPECT_EQ(rs->progressBar(), 0);
    EXPECT_EQ(rs->annotationsOn(), 0);
    // Settings come back as given; the capabilities answer yes.
    EXPECT_EQ(v->settings()->horizontalMargin(), 12);
    for (bool answer : {v->capabilities()->capability1(), v->capabilities()->capability5()})
        EXPECT_TRUE(answer);
    EXPECT_EQ(v->documentArgument(), document.get());
}

TEST_F(VelaViewTest, FontNamesBecomeTheLayoutsFamiliesAndAnEmptyNameKeepsThem) {
    ASSERT_TRUE(testfonts::writeFont((dir / "box.ttf").string(), testfonts::boxFont(u"Pwg Box")));
    ASSERT_TRUE(testfonts::writeFont((dir / "mono.ttf").string(), testfonts::boxFont(u"Pwg Mono")));
    PwgSetFontDirectory(dir.string().c_str());
    ViewSettings s = smallSettings();
    s.setFontName(u"Pwg Box");
    s.setSecondFontName(u"Pwg Mono");
    VelaView* v = openLongBook(false, s);
    ASSERT_NE(v, nullptr);
    ReaderHost* host = v->app()->mainWindow()->host();
    EXPECT_EQ(narrow(host->faceName(3)), "Pwg Box");
    EXPECT_EQ(narrow(host->faceName(2)), "Pwg Mono");
    ViewSettings emptyNames = smallSettings();
    EXPECT_TRUE(v->applySettings(&emptyNames));
    EXPECT_EQ(narrow(host->faceName(3)), "Pwg Box");
    EXPECT_EQ(narrow(host->faceName(2)), "Pwg Mono");
    // A family that is not installed fails the settings check.
    ViewSettings unknown = smallSettings();
    unknown.setFontName(u"No Such Family");
    EXPECT_FALSE(v->applySettings(&unknown));
    view.reset();
    PwgSetFontDirectory(nullptr);
}

TEST_F(VelaViewTest, OpeningRefusesBadSettingsAndNonBooks) {
    text = makeBookText(false, 2);
    ASSERT_TRUE(openBook(text.html));
    ViewSettings bad = smallSettings();
    bad.setFontSize(std::nanf(""));
    EXPECT_EQ(openView(bad), nullptr);
    bad = smallSettings();
    bad.setHorizontalMargin(200); // wider than the view
    EXPECT_EQ(openView(bad), nullptr);
    EXPECT_NE(openView(), nullptr);
    // The document's file replaced by something that is no book.
    view.reset();
    std::filesystem::resize_file(
        std::filesystem::path(std::string(pathText.begin(), pathText.end())), 10);
    EXPECT_EQ(openView(), nullptr);
}

TEST_F(VelaViewTest, ApplyingSettingsTellsThePageListenersOnlyOnChange) {
    VelaView* v = openLongBook();
    ASSERT_NE(v, nullptr);
    PageLog page(&log, "page");
    v->addPageListener(&page);
    ViewSettings same = smallSettings();
    EXPECT_TRUE(v->applySettings(&same));
    EXPECT_TRUE(log.empty());
    ViewSettings bigger = smallSettings();
    bigger.setFontSize(30.0f);
    EXPECT_TRUE(v->applySettings(&bigger));
    EXPECT_EQ(log, std::vector<std::string>{"page"});
    EXPECT_EQ(v->readerSettings()->fontSize(), 30);
    // Rejected settings change nothing.
    ViewSettings bad = bigger;
    bad.setColumnCount(0);
    bad.setFontSize(12.0f);
    EXPECT_FALSE(v->applySettings(&bad));
    EXPECT_EQ(v->readerSettings()->fontSize(), 30);
    EXPECT_EQ(v->settings()->columnCount(), 1);
    EXPECT_EQ(log.size(), 1u);
    v->removePageListener(&page);
}

TEST_F(VelaViewTest, GoToPageNumberShowsItsPositionOrRefusesAfterTellingTheMoveStart) {
    VelaView* v = openLongBook();
    ASSERT_NE(v, nullptr);
    MoveLog moves(&log);
    v->addMoveListener(&moves);
    struct Case {
        int64_t number;
        bool accepted;
        int64_t position;
    };
    const Case cases[] = {
        {1, true, 0},
        {3, true, 300},
        {0, false, 0},
        {-1, false, 0},
        {-4294967296LL, false, 0},
        {4294967295LL, false, 0}, // (n - 1) x 150 does not fit the session's positions
        {4294967296LL, false, 0},
        {14316558, false, 0}, // 2147483550 fits, but lies past the text
        {14316559, false, 0}, // 2147483700: the first that does not fit
        {100000000, false, 0},
    };
    for (const Case& c : cases) {
        log.clear();
        EXPECT_EQ(v->goToPageNumber(c.number), c.accepted) << c.number;
        if (c.accepted) {
            EXPECT_EQ(log, (std::vector<std::string>{"move4", "move5"})) << c.number;
            expectShows(v, c.position);
        } else {
            EXPECT_EQ(log, std::vector<std::string>{"move4"}) << c.number;
        }
    }
    v->removeMoveListener(&moves);
}

TEST_F(VelaViewTest, StepsTellMoveThenPageThenMoveAndRefusalsTellNobody) {
    VelaView* v = openLongBook();
    ASSERT_NE(v, nullptr);
    MoveLog moves(&log);
    PageLog page(&log, "page");
    v->addMoveListener(&moves);
    v->addPageListener(&page);
    // At the start there is nothing before.
    EXPECT_FALSE(v->canGoBack());
    EXPECT_FALSE(v->goBack());
    EXPECT_TRUE(log.empty());
    ASSERT_TRUE(v->canGoForward());
    EXPECT_TRUE(v->goForward());
    EXPECT_EQ(log, (std::vector<std::string>{"move0", "page", "move1"}));
    log.clear();
    EXPECT_TRUE(v->goBack());
    EXPECT_EQ(log, (std::vector<std::string>{"move2", "page", "move3"}));
    // At the last screen the forward guard refuses and nobody hears.
    while (v->canGoForward())
        ASSERT_TRUE(v->goForward());
    log.clear();
    EXPECT_FALSE(v->goForward());
    EXPECT_TRUE(log.empty());
    // Without the active flag there are no neighbour pages.
    EXPECT_FALSE(v->hasNextPage());
    EXPECT_EQ(v->previousPage(), nullptr);
    EXPECT_EQ(v->setNeighbourPagesEnabled(1), 1);
    EXPECT_FALSE(v->hasNextPage());
    EXPECT_TRUE(v->hasPreviousPage());
    EXPECT_NE(v->previousPage(), nullptr);
    v->removeMoveListener(&moves);
    v->removePageListener(&page);
}

TEST_F(VelaViewTest, TheInternalListenerRebuildsTheCurrentPageBeforeClientsHear) {
    VelaView* v = openLongBook();
    ASSERT_NE(v, nullptr);
    ASSERT_GE(v->pageListenerCount(), 1);
    EXPECT_EQ(v->pageListenerAt(0), static_cast<IPageListener*>(v));
    PageLog page(&log, "page");
    int64_t seenStart = -1;
    page.m_onChange = [&] { seenStart = v->currentPage()->startPosition().value(); };
    v->addPageListener(&page);
    const int64_t first = v->currentPage()->startPosition().value();
    ASSERT_TRUE(v->goForward());
    EXPECT_GT(seenStart, first); // the page had been rebuilt when the client was told
    EXPECT_EQ(seenStart, v->currentPage()->startPosition().value());
    v->removePageListener(&page);
}

// A listener that removes (and may destroy) others or itself while told.
class Remover : public IPageListener {
public:
    Remover(std::vector<std::string>* log, std::string name)
        : m_log(log), m_name(std::move(name)) {}
    ~Remover() override { m_log->push_back(m_name + "-gone"); }
    void pageChanged() override {
        m_log->push_back(m_name);
        if (m_action)
            m_action();
    }
    std::function<void()> m_action;

private:
    std::vector<std::string>* m_log;
    std::string m_name;
};

TEST_F(VelaViewTest, AListenerMayRemoveAndDestroyAnotherWhileBeingTold) {
    VelaView* v = openLongBook();
    ASSERT_NE(v, nullptr);
    auto* a = new Remover(&log, "a");
    auto* b = new Remover(&log, "b");
    auto* c = new Remover(&log, "c");
    auto* d = new Remover(&log, "d");
    v->addPageListener(a);
    v->addPageListener(b);
    v->addPageListener(c);
    v->addPageListener(d);
    // a removes and destroys c (after it); b removes itself; d removes a
    // (before it).
    a->m_action = [&] {
        v->removePageListener(c);
        delete c;
        c = nullptr;
    };
    b->m_action = [&] { v->removePageListener(b); };
    d->m_action = [&] { v->removePageListener(a); };
    ASSERT_TRUE(v->goForward());
    EXPECT_EQ(log, (std::vector<std::string>{"a", "c-gone", "b", "d"}));
    // Only d is left besides the view's own listener; each told once.
    log.clear();
    d->m_action = nullptr;
    ASSERT_TRUE(v->goForward());
    EXPECT_EQ(log, std::vector<std::string>{"d"});
    EXPECT_EQ(v->pageListenerCount(), 2);
    v->removePageListener(d);
    delete a;
    delete b;
    delete d;
}

TEST_F(VelaViewTest, MoveListenersFollowTheSameRemovalRule) {
    VelaView* v = openLongBook();
    ASSERT_NE(v, nullptr);
    struct SelfRemover : MoveLog {
        SelfRemover(std::vector<std::string>* log, VelaView* view) : MoveLog(log), view(view) {}
        void beforeForward() override {
            MoveLog::beforeForward();
            view->removeMoveListener(this);
        }
        VelaView* view;
    };
    SelfRemover first(&log, v);
    MoveLog second(&log);
    v->addMoveListener(&first);
    v->addMoveListener(&second);
    ASSERT_TRUE(v->goForward());
    // first heard only its own before; second heard both.
    EXPECT_EQ(log, (std::vector<std::string>{"move0", "move0", "move1"}));
    v->removeMoveListener(&second);
}

TEST_F(VelaViewTest, TheTocPageIsReachedOnlyThroughTheGuide) {
    VelaView* v = openLongBook(false);
    ASSERT_NE(v, nullptr);
    MoveLog moves(&log);
    v->addMoveListener(&moves);
    EXPECT_FALSE(v->hasTocPage());
    EXPECT_FALSE(v->goToTocPage());
    EXPECT_EQ(log, std::vector<std::string>{"move4"});
    v->removeMoveListener(&moves);

    v = openLongBook(true);
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->hasTocPage());
    ASSERT_TRUE(v->goToPageNumber(6));
    EXPECT_TRUE(v->goToTocPage());
    expectShows(v, text.tocTarget);
}

// On a page that a book holds the contents are the book's, through the
// view as through the session.
TEST_F(VelaViewTest, OnAPageInsideABookTheContentsAreTheBooks) {
    const std::string path = (dir / "c.prc").string();
    const BookHoldingAPage book = writeBookHoldingAPage(path);
    ASSERT_TRUE(book.written);
    pathText.assign(path.begin(), path.end());
    int32_t status = -1;
    document.reset(VelaBookType().openDocument(pathText.c_str(), &status));
    ASSERT_EQ(status, 0);
    VelaView* v = openView();
    ASSERT_NE(v, nullptr);
    PrimaryReadingSession* s = v->session();
    const std::u16string page = pathText + u"/page.asp";
    NavigateStatus navigated;
    ASSERT_TRUE(s->navigate(WideString(page.c_str()), true, navigated));
    ASSERT_EQ(s->contentSource()->address().kind, OebUrl::kNumberedPage);
    EXPECT_TRUE(v->hasTocPage());
    ASSERT_TRUE(v->goToTocPage());
    EXPECT_EQ(s->contentSource()->address().kind, OebUrl::kFile);
    expectShows(v, book.toc);
}

TEST_F(VelaViewTest, CoverAndBeginningMoves) {
    text = makeBookText(false, 8);
    // Without a cover record the cover move is refused.
    ASSERT_TRUE(openBook(text.html));
    VelaView* v = openView();
    ASSERT_NE(v, nullptr);
    EXPECT_FALSE(v->hasCover());
    EXPECT_FALSE(v->goToCover());
    const int64_t opened = v->currentPage()->startPosition().value();
    ASSERT_TRUE(v->goForward());
    ASSERT_TRUE(v->goForward());
    EXPECT_TRUE(v->goToBeginning());
    EXPECT_EQ(v->currentPage()->startPosition().value(), opened);
    EXPECT_FALSE(v->canGoBack());
    ASSERT_TRUE(v->goForward());
    EXPECT_TRUE(v->goToFirstTextPage());
    EXPECT_EQ(v->currentPage()->startPosition().value(), opened);

    // With one, the cover is the screen before the first.
    testimages::BmpSpec image;
    image.width = 4;
    image.height = 4;
    image.palette = {{0, 0, 255}};
    image.pixels.assign(16, 0);
    const std::string bytes = testimages::bmp(image);
    const fixtures::Bytes picture(bytes.begin(), bytes.end());
    ASSERT_TRUE(openBook(text.html, "cover.prc", {{201, fixtures::exthNumber(0)}}, {picture}));
    v = openView();
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->hasCover());
    EXPECT_TRUE(v->canGoBack());
    EXPECT_TRUE(v->goToCover());
    EXPECT_EQ(v->currentPage()->words().count(), 0);
    EXPECT_EQ(v->currentPage()->startPosition().value(), 0);
    EXPECT_FALSE(v->canGoBack());
    EXPECT_TRUE(v->goForward());
    EXPECT_GT(v->currentPage()->words().count(), 0);
}

TEST_F(VelaViewTest, PositionsAndLinksAreFollowed) {
    VelaView* v = openLongBook();
    ASSERT_NE(v, nullptr);
    // The link region of the first page leads to its target.
    IPage* page = v->currentPage();
    IPageRegion* link = nullptr;
    for (int32_t i = 0; i < page->regions().count(); ++i)
        if (page->regions().at(i)->kind() == kRegionPositionLink)
            link = page->regions().at(i);
    ASSERT_NE(link, nullptr);
    auto* target = dynamic_cast<IRegionPosition*>(link->queryKind(kRegionPositionLink));
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->target().value(), text.linkTarget);
    EXPECT_TRUE(v->goToPosition(target->target()));
    expectShows(v, text.linkTarget);
    // A page's state brings the view back to that page.
    std::unique_ptr<IPageState> state(v->currentPage()->pageState());
    ASSERT_NE(state, nullptr);
    const int64_t here = v->currentPage()->startPosition().value();
    ASSERT_TRUE(v->goToBeginning());
    ASSERT_NE(v->currentPage()->startPosition().value(), here);
    EXPECT_TRUE(v->followLink(state.get()));
    EXPECT_EQ(v->currentPage()->startPosition().value(), here);
    // Positions outside the text are refused.
    EXPECT_FALSE(v->goToPosition(BookPosition(-5)));
    EXPECT_FALSE(v->goToPosition(BookPosition(int64_t{1} << 40)));
    EXPECT_FALSE(v->followLink(nullptr));
    // Position with link: one before the link's own is shown directly.
    ASSERT_TRUE(v->goToBeginning());
    const int64_t first = v->currentPage()->startPosition().value();
    ASSERT_TRUE(v->goToPageNumber(5));
    EXPECT_TRUE(v->goToPositionWithLink(BookPosition(0), state.get()));
    EXPECT_EQ(v->currentPage()->startPosition().value(), first);
    EXPECT_TRUE(v->goToPositionWithLink(BookPosition(here), state.get()));
    EXPECT_EQ(v->currentPage()->startPosition().value(), here);
    EXPECT_FALSE(v->showFootnote(1));
    EXPECT_EQ(v->openFootnoteView(1), nullptr);
    EXPECT_EQ(v->openViewAt(1), nullptr);
}

TEST_F(VelaViewTest, TheClientCallbacksCarryTheOpenArgumentAndRunCommands) {
    text = makeBookText(false, 12);
    ASSERT_TRUE(openBook(text.html));
    VelaView* v = openView(smallSettings(), 42);
    ASSERT_NE(v, nullptr);
    ReaderClientCallbacks* callbacks = v->clientCallbacks();
    ASSERT_NE(callbacks, nullptr);
    EXPECT_EQ(callbacks->clientValue(), 42);
    EXPECT_EQ(v->session()->registeredClientCallbacks(), callbacks);
    // A text command is a script run on the window: a page forward, then
    // back again.
    const int64_t first = v->session()->currentPosition();
    EXPECT_TRUE(callbacks->runCommand(u"window.document.goto_page_relative(1)"));
    EXPECT_GT(v->session()->currentPosition(), first);
    EXPECT_TRUE(callbacks->runCommand(u"window.document.goto_page_relative(-1)"));
    EXPECT_EQ(v->session()->currentPosition(), first);
    // Texts that do not compile, or name what the window does not have.
    for (const char16_t* bad : {u"window.document.(", u"window.nothing_here()", u"history.add(1)"})
        EXPECT_FALSE(callbacks->runCommand(bad)) << narrow(bad);
    EXPECT_FALSE(callbacks->runCommand(nullptr));
}

} // namespace
