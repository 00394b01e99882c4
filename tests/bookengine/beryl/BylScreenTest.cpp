/*
 * Builds small books in memory and checks how they are laid out into screens: which words appear,
 * in what order, where they are drawn, and which pages are read on the way. The usual test sets up
 * a Viewer over a book, takes a ScreenState from its screen cache for a page and word id, and then
 * asks for lines, next position or canvas, which needs the layout. Paging feeds one screen's next
 * position into the next lookup. A word's id is its page's startID plus its index on the page.
 */
#include "bookengine/beryl/BylScreen.h"
#include "bookengine/beryl/BerylLog.h"
#include "bookengine/beryl/BinXMLExceptions.h"
#include "bookengine/beryl/BinXMLStream.h"
#include "bookengine/beryl/BylBook.h"
#include "bookengine/beryl/BylPage.h"
#include "bookengine/beryl/BylStylesheet.h"
#include "bookengine/beryl/BylViewer.h"
#include "bookengine/beryl/BylViewerFlag.h"
#include "platform/gdi/Gdi.h"
#include "tests/fixtures/beryl/BerylFixtures.h"
#include "tests/fixtures/beryl/MemoryBook.h"
#include "tests/fixtures/beryl/QuietLog.h"
#include "tests/fixtures/beryl/ReviewImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <functional>
#include <sstream>

using BerylFixtures::BookBuilder;
using BerylFixtures::PageBuilder;
using namespace BylReader;
using ViewerInternals::Position;
using ViewerInternals::ScreenState;

namespace {

using Quiet = BerylFixtures::QuietLog;

// A book whose listed pages hold paragraphs of square-glyph words (144 units,
// 8 to a row 200 apart, rows 300 apart, the baseline at the glyphs' foot); a page listed with 0
// paragraphs has no words.
struct GeneratedBook : BerylFixtures::MemoryBook {
    // Ids are spaced by list position, not by page number: in a book listing pages 1, 2 and 5,
    // page 5 gets startID 3000. Word indexes run on through the paragraphs of a page, so with 12
    // words each the second paragraph starts at index 12.
    GeneratedBook(const std::vector<std::pair<int32_t, int>>& pages, int wordsPerPara = 12) {
        b.addGlyphRecord({BookBuilder::squareGlyph(30, 3)});
        int32_t index = 0;
        for (const auto& pg : pages) {
            ++index;
            PageBuilder p(b);
            std::vector<int32_t> paras;
            int32_t row = 0;
            for (int para = 0; para < pg.second; ++para) {
                const int32_t first = row;
                for (int i = 0; i < wordsPerPara; ++i, ++row) {
                    p.word("p" + std::to_string(pg.first) + "w" + std::to_string(row), row, 0,
                           300 * (row / 8) + 144);
                    p.glyph(0, 200 * (i % 8), 300 * (row / 8));
                }
                // lastWord is exclusive: row has already moved past the paragraph's last word, so
                // 12 words from 0 give the range 0 to 12.
                paras.push_back(p.node("region", {{"firstWord", first}, {"lastWord", row}}));
            }
            p.setRoot(p.node("page", {{"startID", index * 1000}, {"w", 1700}, {"h", 4000}}, paras));
            const int32_t ref = b.addPageRecord(p.build());
            b.addPage(pg.first, ref);
        }
        open(b.build());
    }

    // Every word identifier of the book in reading order.
    std::vector<int32_t> wordIds() {
        // Collected from the page trees and not from the layout, so the list can serve as an
        // independent expectation for what the screens show.
        std::vector<int32_t> ids;
        for (int32_t n = book->nextPageNumber(0); n > 0; n = book->nextPageNumber(n)) {
            auto page = book->page(n, false);
            std::function<void(const Container&)> walk = [&](const Container& c) {
                for (const auto& child : c.children)
                    walk(*child);
                for (const auto& d : c.items)
                    if (d->kind() == 0 && !d->text().empty())
                        ids.push_back(d->id);
            };
            walk(*page->root());
        }
        return ids;
    }

    BookBuilder b;
};

// Pages through the whole book screen by screen, collecting word ids.
std::vector<int32_t> walk(Viewer& v, int* screens = nullptr) {
    std::vector<int32_t> ids;
    Position at{1, 0};
    // Compared with page numbers below, so it has to act as the highest page number rather than a
    // tally of listed pages: with pages 1, 2 and 5 a value of 3 could end the walk before page 5.
    const int32_t count = v.book()->pageCount();
    // Bounds the walk at 1000 screens, so a next position that makes no progress gives a wrong id
    // list instead of an endless loop.
    for (int guard = 0; guard < 1000; ++guard) {
        auto screen = v.screenCache().get(false, at.page, at.id);
        for (const auto& line : screen->screenLines())
            for (const auto& w : line.words)
                ids.push_back(w.id);
        if (screens)
            ++*screens;
        // An empty screen that starts on the last page or beyond means the book is used up. It has
        // already been counted in screens.
        if (screen->contentStart.page >= count && screen->screenLines().empty())
            break;
        Position next = screen->nextPosition();
        if (next.page > count)
            break;
        at = next;
    }
    return ids;
}

} // namespace

// A position with id 0 is identified by its page, while a nonzero id decides alone: after
// setPosition(false, 5, 42) the screen is at (6, 42) but not at (5, 43).
TEST(BylScreen, PositionsAndIdentity) {
    Quiet quiet;
    GeneratedBook g({{1, 1}});
    ScreenState s(g.book.get(), 100, 0, 100, 100);
    s.setPosition(false, 5, 0);
    struct Case {
        int32_t page, id;
        bool at;
    } cases[] = {{5, 0, true}, {6, 0, false}, {5, 1, false}};
    for (const auto& c : cases)
        EXPECT_EQ(s.isAt(c.page, c.id), c.at) << c.page << ":" << c.id;
    s.setPosition(false, 5, 42);
    EXPECT_TRUE(s.isAt(6, 42));
    EXPECT_FALSE(s.isAt(5, 43));
}

// Column widths are in book units. Here a pixel is 14.4 units, so 1000 pixels are 14400, and two
// columns with a gap of 40 get (14400 - 40) / 2 = 7180 each.
TEST(BylScreen, TwoColumnsOfTheirWidth) {
    Quiet quiet;
    GeneratedBook g({{1, 1}});
    Viewer v(g.book.get());
    EXPECT_TRUE(Viewer::instanceCreated());
    v.setWindowSize(1000, 800);
    v.setColumnCount(2);
    v.setGap(40);
    auto s = v.newScreen();
    ASSERT_EQ(s->templates.size(), 2u);
    // The first column's width includes half the gap, 20, while its style ends at 7180 without it.
    // The second column starts at 7180 + 40 = 7220 and ends at the full 14400.
    EXPECT_EQ(s->templates[0].width, 7180 + 20);
    EXPECT_EQ(s->templates[0].styles[0].left, 0);
    EXPECT_EQ(s->templates[0].styles[0].right, 7180);
    EXPECT_EQ(s->templates[1].width, 7180);
    EXPECT_EQ(s->templates[1].styles[0].left, 7220);
    EXPECT_EQ(s->templates[1].styles[0].right, 7220 + 7180);

    // Hostile settings: no division by zero, no negative widths.
    for (int32_t w : {0, 1000}) {
        Viewer z(g.book.get());
        z.setWindowSize(w, 100);
        z.setFontSize(0);
        z.renderSettings().width = 0;
        auto screen = z.newScreen();
        for (const auto& c : screen->templates)
            EXPECT_GE(c.width, 0);
        z.renderSettings().width = 10;
        auto wide = z.newScreen();
        for (const auto& c : wide->templates)
            EXPECT_GE(c.width, 0);
        EXPECT_TRUE(wide->render());
    }
}

// Compares the ids from paging with those from the page trees, so a word lost, repeated or moved
// at a screen, column or page border shows up. The second book has no pages 3 and 4, which makes
// the layout cross a gap in the numbering.
TEST(BylScreen, WholeBookShowsEveryWordOnceInOrder) {
    Quiet quiet;
    GeneratedBook plain({{1, 3}, {2, 2}, {3, 4}, {4, 1}}, 40);
    GeneratedBook gaps({{1, 2}, {2, 3}, {5, 2}}, 40);
    for (GeneratedBook* g : {&plain, &gaps}) {
        const std::vector<int32_t> expected = g->wordIds();
        ASSERT_FALSE(expected.empty());
        for (int32_t font : {100, 200})
            for (int32_t columns : {1, 3}) {
                Viewer v(g->book.get());
                v.setWindowSize(200, 150);
                v.setFontSize(font);
                v.setColumnCount(columns);
                v.setGap(100);
                int screens = 0;
                EXPECT_EQ(walk(v, &screens), expected) << font << " " << columns;
                // Proves that paging took place, since a book shown on one screen would test no
                // screen borders.
                EXPECT_GT(screens, 1);
            }
    }
}

// Forward layout skips pages without words and moves the screen's own position along: a request
// for page 1 ends up at page 3. A backward search has no page before 1 to turn to, so it stays
// there with no lines.
TEST(BylScreen, LeadingPagesWithoutContentAndReverseSearch) {
    Quiet quiet;
    GeneratedBook g({{1, 0}, {2, 0}, {3, 1}, {4, 1}});
    Viewer v(g.book.get());
    v.setWindowSize(400, 2000);
    auto s = v.screenCache().get(false, 1, 0);
    ASSERT_TRUE(s->reflow());
    EXPECT_EQ(s->pos.page, 3);
    EXPECT_EQ(s->contentStart.page, 3);
    ASSERT_FALSE(s->screenLines().empty());
    EXPECT_EQ(s->screenLines().front().firstId, 3000);

    // Backward from page 1 without content stops there.
    auto r = v.screenCache().get(true, 1, 5);
    ASSERT_TRUE(r->reflow());
    EXPECT_TRUE(r->screenLines().empty());
    EXPECT_EQ(r->pos.page, 1);
}

// Page 1 has 12 words on two lines, and so has the first paragraph of page 2, ids 2000 to 2011.
// The screen is then full and the next word is 2012. The position still names page 1, so the
// lookup must find the word by its id across the page border.
TEST(BylScreen, NextPositionOfAScreenEndingInsideTheNextPage) {
    Quiet quiet;
    GeneratedBook g({{1, 1}, {2, 3}});
    Viewer v(g.book.get());
    // Nine words to a line and four lines to a screen: page 1 and the first
    // paragraph of page 2.
    v.setWindowSize(100, 50);
    auto s = v.screenCache().get(false, 1, 0);
    Position n = s->nextPosition();
    EXPECT_EQ(n.page, 1);
    EXPECT_EQ(n.id, 2012);
    auto following = v.screenCache().get(false, n.page, n.id);
    ASSERT_FALSE(following->screenLines().empty());
    EXPECT_EQ(following->screenLines().front().firstId, n.id);
}

// Columns and screens that span pages start on pages the column before laid:
// paging through the book reads each page record once.
TEST(BylScreen, PagingReadsEachPageOnce) {
    Quiet quiet;
    std::vector<std::pair<int32_t, int>> pages;
    for (int32_t n = 1; n <= 12; ++n)
        pages.emplace_back(n, 1);
    GeneratedBook g(pages, 4);
    for (int32_t columns : {1, 2}) {
        SCOPED_TRACE(columns);
        // Reopened for each column count, so the second round does not depend on pages the first
        // round loaded.
        g.open(g.b.build());
        Viewer v(g.book.get());
        // Two or three pages' lines to a column.
        v.setWindowSize(100, 50);
        v.setColumnCount(columns);
        Quiet debug(8);
        testing::internal::CaptureStderr();
        int screens = 0;
        const std::vector<int32_t> ids = walk(v, &screens);
        const std::string log = testing::internal::GetCapturedStderr();
        // wordIds() loads pages itself, so it has to come after the capture has ended; otherwise
        // its reads could be counted too.
        EXPECT_EQ(ids, g.wordIds());
        EXPECT_GE(screens, 2);
        for (int32_t record = 0; record < 12; ++record) {
            // Records are numbered from 0, so page 1 is record 0. The line end in the search text
            // keeps record 1 from matching record 10 or 11.
            const std::string line = "Loading page " + std::to_string(record) + "\n";
            size_t reads = 0;
            for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
                ++reads;
            EXPECT_EQ(reads, 1u) << "record " << record;
        }
    }
}

// A new screen is laid out only where the cache puts it: a first page that
// cannot be read fails its own screen, not the screens of other pages.
TEST(BylScreenCache, BrokenFirstPageFailsOnlyItsScreen) {
    Quiet quiet;
    BookBuilder b;
    b.addGlyphRecord({BookBuilder::squareGlyph(30, 3)});
    b.addPage(1, b.addPageRecord("not a page record"));
    for (int32_t number : {2, 3}) {
        PageBuilder p(b);
        p.word("w" + std::to_string(number), 0, 0, 144);
        p.glyph(0, 0, 0);
        p.setRoot(p.node("page", {{"startID", number * 1000}, {"w", 1700}, {"h", 4000}},
                         {p.node("region", {{"lastWord", 1}})}));
        b.addPage(number, b.addPageRecord(p.build()));
    }
    BerylFixtures::MemoryBook m(b.build());
    Viewer v(m.book.get());
    v.setWindowSize(100, 100);
    for (int32_t number : {2, 3}) {
        std::shared_ptr<ScreenState> s;
        // Fails if creating a screen first lays it out at the start of the book, since that would
        // read the broken page 1.
        ASSERT_NO_THROW(s = v.screenCache().get(false, number, 0)) << number;
        ASSERT_NO_THROW(s->canvas());
        ASSERT_FALSE(s->screenLines().empty());
        EXPECT_EQ(s->screenLines().front().firstId, number * 1000);
    }
    // Kept outside the EXPECT_THROW: the lookup must succeed even for the broken page, and the
    // error has to come out of canvas().
    auto first = v.screenCache().get(false, 1, 0);
    EXPECT_THROW(first->canvas(), std::exception);
}

// Builds the state without a Viewer so that it can plant a column that takes nothing. The column's
// next start is id 0 + 1 = 1, and the screen also stands at (1, 1). Without the guard, paging
// would come back to the same screen; the guard moves on to page 2, id 0.
TEST(BylScreen, ProgressGuardForcesAPageForward) {
    GeneratedBook g({{1, 1}, {2, 1}});
    Quiet quiet(6);
    ScreenState s(g.book.get(), 100, 0, 100, 100);
    // A column that is full before any page: its next start is lastId + 1.
    RenderSettings settings;
    ColumnLayout full(&settings, 1000, 1, std::make_shared<MatchRule>(), 0, 0, 0);
    full.usedHeight = 1;
    s.templates = {full};
    s.columns = s.templates;
    s.setPosition(false, 1, 1);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(s.reflow());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(s.next.page, 2);
    EXPECT_EQ(s.next.id, 0);
    EXPECT_NE(
        err.find(
            "The next page (1:1) claims to be the current page (1:1)!  Forcing a page-forward."),
        std::string::npos)
        << err;
}

// The second page has the number 2147483647. Trying the numbers in between would take about two
// billion steps, and adding 1 to the last one overflows int32_t, so the layout has to jump to the
// next listed page and stop after it.
TEST(BylScreen, PagesIdLargestCostsOneStep) {
    Quiet quiet;
    GeneratedBook g({{1, 1}, {INT32_MAX, 1}}, 4);
    Viewer v(g.book.get());
    v.setWindowSize(400, 2000);
    const std::vector<int32_t> ids = walk(v);
    EXPECT_EQ(ids, g.wordIds());
}

// The cache holds three screens, most recently used first. After 1, 2, 3 and a hit on 2 the order
// is 2, 3, 1, so page 4 takes over the object of page 1, and page 1 then that of page 3. A pointer
// kept from an earlier lookup may therefore show another page later.
TEST(BylScreenCache, RecyclesTheLeastRecentlyUsed) {
    Quiet quiet;
    GeneratedBook g({{1, 1}, {2, 1}, {3, 1}, {4, 1}});
    Viewer v(g.book.get());
    v.setWindowSize(100, 100);
    auto s1 = v.screenCache().get(false, 1, 0);
    auto s2 = v.screenCache().get(false, 2, 0);
    auto s3 = v.screenCache().get(false, 3, 0);
    EXPECT_EQ(v.screenCache().get(false, 2, 0), s2);
    EXPECT_EQ(v.screenCache().screens.front(), s2);
    auto s4 = v.screenCache().get(false, 4, 0);
    EXPECT_EQ(s4, s1);
    EXPECT_EQ(v.screenCache().screens.size(), 3u);
    EXPECT_EQ(v.screenCache().get(false, 1, 0), s3);

    s2->render();
    EXPECT_EQ(s2->state, 2);
    v.screenCache().setBackgroundColour(1, 2, 3);
    // The new colour makes the drawn image stale, so the state falls back from 2 to 1, while the
    // canvas takes the colour at once.
    EXPECT_EQ(s2->state, 1);
    EXPECT_EQ(s2->canvasImage.backgroundColor(), (CDraw::Color{1, 2, 3}));
}

namespace {

// Hands out the pages of a real book and fails the first request of one.
class FlakyBook : public Book {
public:
    // Holds a reference, so the real book must outlive the wrapper. Apart from the one failure and
    // the count of full releases, calls go straight to the real book, which keeps the two layouts
    // comparable.
    FlakyBook(BYLBook& inner, int32_t failing) : m_inner(inner), m_failing(failing) {}
    int32_t pageCount() override { return m_inner.pageCount(); }
    int32_t unitsPerInch() override { return m_inner.unitsPerInch(); }
    void releaseChunks(bool all) override {
        if (all)
            ++m_released;
        m_inner.releaseChunks(all);
    }
    void releasePageChunks(bool all) override { m_inner.releasePageChunks(all); }
    int32_t pageForPosition(int32_t p) override { return m_inner.pageForPosition(p); }
    std::shared_ptr<WordIter> wordIterator() override { return m_inner.wordIterator(); }
    std::shared_ptr<Container> pageItem(int32_t page, int32_t node) override {
        return m_inner.pageItem(page, node);
    }
    MatchRule& stylesheet() override { return m_inner.stylesheet(); }
    std::string pageLabel(int32_t page) override { return m_inner.pageLabel(page); }
    int32_t pageForLabel(const std::string& l) override { return m_inner.pageForLabel(l); }
    std::map<std::string, int64_t> cacheStatistics() override { return m_inner.cacheStatistics(); }
    std::shared_ptr<Img> image(int32_t i) override { return m_inner.image(i); }
    std::shared_ptr<Img> colorImage(int32_t i) override { return m_inner.colorImage(i); }
    std::shared_ptr<Img> glyphImage(int32_t g, int32_t s) override {
        return m_inner.glyphImage(g, s);
    }
    Rect glyphBox(int32_t g) override { return m_inner.glyphBox(g); }
    std::shared_ptr<AbstractPage> page(int32_t number, bool textOnly) override {
        if (number == m_failing) {
            // Cleared before the throw, so the second request for the same page goes through.
            m_failing = -1;
            throw BylReader::Exception("flaky page");
        }
        return m_inner.page(number, textOnly);
    }
    int m_released = 0;

private:
    BYLBook& m_inner;
    int32_t m_failing;
};

// Packs a word's position into one number, for instance x 12 and y 30 into 1200030. Positions stay
// distinct while y is below 100000, and the sum fits int32_t while x is below 21474.
std::vector<std::pair<int32_t, int32_t>> wordBoxes(ScreenState& s) {
    std::vector<std::pair<int32_t, int32_t>> out;
    for (const auto& l : s.screenLines())
        for (const auto& w : l.words)
            out.emplace_back(w.id, w.x * 100000 + w.y);
    return out;
}

} // namespace

// The exception from page 3 comes in the middle of a screen that also holds pages 1 and 2. The
// layout has to swallow it, release all chunks once and start over; words kept from the first
// attempt would show up twice and the boxes would differ.
TEST(BylScreen, RetryAfterAFailedPageGivesTheCleanScreen) {
    Quiet quiet;
    GeneratedBook g({{1, 1}, {2, 1}, {3, 2}}, 5);
    Viewer clean(g.book.get());
    clean.setWindowSize(400, 3000);
    auto expected = wordBoxes(*clean.screenCache().get(false, 1, 0));
    ASSERT_FALSE(expected.empty());

    FlakyBook flaky(*g.book, 3);
    Viewer v(&flaky);
    v.setWindowSize(400, 3000);
    auto s = v.screenCache().get(false, 1, 0);
    EXPECT_EQ(wordBoxes(*s), expected);
    EXPECT_EQ(flaky.m_released, 1);
}

namespace {

// A real book that records the page numbers asked for; past requestLimit
// every request fails, so a layout that loops ends with an error.
class CountingBook : public BYLBook {
public:
    using BYLBook::BYLBook;
    std::shared_ptr<AbstractPage> page(int32_t number, bool textOnly) override {
        // Recorded before the limit is checked, so a refused request is in the list as well. With
        // a limit of 20 the 21st request throws.
        asked.push_back(number);
        if (static_cast<int>(asked.size()) > requestLimit)
            throw BylReader::Exception("too many requests");
        return BYLBook::page(number, textOnly);
    }
    std::vector<int32_t> asked;
    int requestLimit = INT_MAX;
};

} // namespace

// A backward search that finds content fills the column forward from there:
// each page is laid once, over numbers without a page, and the search ends
// after the last page even when nothing fills the column (floats never do).
TEST(BylScreen, ReverseSearchFillsForwardLayingEachPageOnce) {
    Quiet quiet;
    {
        // The number 3 is missing. A search back from page 2 finds content there at once, then
        // fills forward with page 4, as the window has room for both.
        GeneratedBook g({{1, 1}, {2, 1}, {4, 1}}, 5);
        BinXML::MemoryStream stream(g.bytes);
        CountingBook book(stream);
        Viewer v(&book);
        v.setWindowSize(400, 3000);
        // A new screen is first drawn at the start; count from the search on.
        auto s = v.screenCache().get(true, 2, 0);
        book.asked.clear();
        book.requestLimit = 20;
        ASSERT_NO_THROW(s->reflow());
        std::vector<int32_t> ids;
        for (const auto& l : s->screenLines())
            for (const auto& w : l.words)
                ids.push_back(w.id);
        std::vector<int32_t> expected = g.wordIds();
        // Drops the five words of page 1, which lies before the page where the search stopped.
        expected.erase(expected.begin(), expected.begin() + 5);
        EXPECT_EQ(ids, expected);
        EXPECT_EQ(std::count(book.asked.begin(), book.asked.end(), 2), 1);
    }
    {
        GeneratedBook g({{1, 1}, {2, 1}, {3, 1}}, 5);
        BinXML::MemoryStream stream(g.bytes);
        CountingBook book(stream);
        Viewer v(&book);
        v.setWindowSize(400, 3000);
        // Turns the regions into right floats, which do not fill the column, so the layout has to
        // stop at the end of the book. The position and margin are far above the int32_t range and
        // must not upset it.
        std::istringstream text(
            "<stylesheet><style _tag=\"region\"><rule attr=\"layout\" value=\"relative\"/>"
            "<rule attr=\"pos\" value=\"99999999999\"/><rule attr=\"margin\" "
            "value=\"99999999999m\"/>"
            "<rule attr=\"float\" value=\"right\"/></style></stylesheet>");
        MatchRule extra;
        loadXmlStylesheet(text, extra);
        v.setStyles(extra);
        // A new screen is first drawn at the start; count from the search on.
        auto s = v.screenCache().get(true, 3, 0);
        book.asked.clear();
        book.requestLimit = 20;
        ASSERT_NO_THROW(s->reflow());
        EXPECT_EQ(std::count(book.asked.begin(), book.asked.end(), 3), 1);
        EXPECT_TRUE(s->columns.front().hasContent());
    }
}

// Ties the line data to the drawn pixels: the centre of a word must be dark, and one pixel past
// its right edge must be background. A word drawn beside its reported box fails one of the two.
TEST(BylScreen, RendersWordsWhereTheLinesSay) {
    Quiet quiet;
    GeneratedBook g({{1, 3}, {2, 2}}, 20);
    for (int32_t font : {100, 200}) {
        Viewer v(g.book.get());
        v.setWindowSize(320, 240);
        v.setFontSize(font);
        v.setColumnCount(font == 100 ? 2 : 1);
        v.setGap(200);
        // Paragraphs with a line space, so words get spaces between them.
        MatchRule styled;
        styled.findOrCreate({{"_tag", "region"}}).style["line-space"] = "200";
        v.setStyles(styled);
        auto s = v.screenCache().get(false, 1, 0);
        CDraw::RasterImage* raster = s->canvas().raster();
        ASSERT_TRUE(raster);
        EXPECT_EQ(raster->width(), 320);
        const auto& lines = s->screenLines();
        ASSERT_GE(lines.size(), 2u);
        // Pixels take four bytes and stride is the row length in bytes, so this reads the first
        // byte of the pixel at x, y.
        auto at = [&](int x, int y) { return raster->pixels()[y * raster->stride() + 4 * x]; };
        for (const auto& line : {lines.front(), lines.back()})
            for (const auto& w : line.words) {
                EXPECT_LT(at(w.x + w.w / 2, w.y + w.h / 2), 64) << font << " word " << w.id;
                EXPECT_GT(at(w.x + w.w + 1, w.y + w.h / 2), 240) << font << " word " << w.id;
            }
        EXPECT_TRUE(
            BerylFixtures::saveReviewPng(*raster, "beryl-screen-" + std::to_string(font) + ".png"));
    }
}

TEST(BylScreen, AnOutlineGlyphIsDrawnUprightAtItsSize) {
    Quiet quiet;
    // An L in a 30 x 45 pixel frame at 300 dpi (144 x 216 book units): the
    // stem a third of the width down the left, the foot the bottom ninth.
    // Turned, mirrored or with its sides swapped, its pixels would not match.
    BookBuilder b;
    b.addGlyphRecord({BookBuilder::outlineGlyph(
        30, 45, {{{0, 0}, {10, 0}, {10, 40}, {30, 40}, {30, 45}, {0, 45}}})});
    PageBuilder p(b);
    p.word("L", 0, 0, 216);
    p.glyph(0, 0, 0);
    const int32_t region = p.node("region", {{"firstWord", 0}, {"lastWord", 1}});
    p.setRoot(p.node("page", {{"startID", 1000}, {"w", 1700}, {"h", 4000}}, {region}));
    b.addPage(1, b.addPageRecord(p.build()));
    BerylFixtures::MemoryBook book(b.build());

    for (int32_t font : {100, 200}) {
        Viewer v(book.book.get());
        v.setWindowSize(160, 120);
        v.setFontSize(font);
        const CDraw::RasterImage* raster = v.screenAt(1, 0)->canvas().raster();
        ASSERT_TRUE(raster);
        auto dark = [&](int x, int y) {
            return raster->pixels()[y * raster->stride() + 4 * x] < 128;
        };
        // Starts with an inverted box, so the first dark pixel replaces the limits and a blank
        // screen leaves right at -1, which the check below catches.
        int left = raster->width(), top = raster->height(), right = -1, bottom = -1;
        for (int y = 0; y < raster->height(); ++y)
            for (int x = 0; x < raster->width(); ++x)
                if (dark(x, y)) {
                    left = std::min(left, x);
                    top = std::min(top, y);
                    right = std::max(right, x);
                    bottom = std::max(bottom, y);
                }
        ASSERT_GE(right, 0) << font;
        // 144 x 216 units at font size f are 144 f / 1440 by 216 f / 1440 pixels.
        const int w = right - left + 1, h = bottom - top + 1;
        // The tolerance of one pixel allows for edges that fall inside a pixel and are drawn
        // partly dark.
        EXPECT_NEAR(w, 10 * font / 100, 1) << font;
        EXPECT_NEAR(h, 15 * font / 100, 1) << font;
        // Sampled at fractions of the drawn box: the stem's top, the open
        // corner above the foot, and the foot's far end.
        auto sample = [&](double fx, double fy) {
            return dark(left + static_cast<int>(fx * w), top + static_cast<int>(fy * h));
        };
        // At font size 100 the box is about 10 by 15 pixels: the stem is some 3 wide and the foot
        // starts near row 13. The samples then fall at (1, 1) in the stem, (8, 1) and (8, 10) in
        // the open corner, and (1, 14) and (8, 14) in the foot.
        EXPECT_TRUE(sample(0.15, 0.1)) << font;
        EXPECT_FALSE(sample(0.8, 0.1)) << font;
        EXPECT_FALSE(sample(0.8, 0.7)) << font;
        EXPECT_TRUE(sample(0.15, 0.95)) << font;
        EXPECT_TRUE(sample(0.85, 0.95)) << font;
        EXPECT_TRUE(BerylFixtures::saveReviewPng(*raster,
                                                 "beryl-glyph-l-" + std::to_string(font) + ".png"));
    }
}
