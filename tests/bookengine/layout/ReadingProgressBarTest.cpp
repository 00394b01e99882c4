// The host panel's docking strips and the reading progress bar: its scale
// geometry over long books and wide bars, the bookmark marks and arrows,
// the page number, and what each click asks of the host.

#include "bookengine/layout/ReadingProgressBar.h"
#include "bookengine/layout/AnnotationStore.h"
#include "bookengine/layout/LayoutHost.h"
#include "tests/bookengine/layout/RecordingWindow.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Ten pixels a character, thirteen high: "0000000" is 70 wide.
class MeasuredWindow : public RecordingWindow {
public:
    // Width depends on the length alone, so the expected positions below can be worked out by hand
    // without a real font.
    bool measureText(const char16_t*, uint32_t length, Size& out) override {
        out = Size{static_cast<int32_t>(length) * 10, 13};
        return true;
    }
};

// Marks as (start, kind); ids are their indexes.
class Marks : public AnnotationStore {
public:
    // Only these two fields matter to the bar tests. The id is not stored, so reordering the
    // vector changes the ids that clicks report.
    struct Mark {
        uint32_t start;
        uint32_t kind;
    };
    std::vector<Mark> marks;

    // The walk starts at the first mark whatever position the query asks for; ~0u stands for no
    // mark.
    uint32_t findMarkAt(MarkQuery& query, uint32_t) override {
        query.currentId = marks.empty() ? ~0u : 0;
        return query.currentId;
    }
    uint32_t findNextMark(MarkQuery& query) override {
        // The test for ~0u must come first: adding 1 to it wraps to 0, which would look like a
        // valid id and start the walk again.
        if (query.currentId == ~0u || query.currentId + 1 >= marks.size())
            return query.currentId = ~0u;
        return ++query.currentId;
    }
    uint32_t firstGroup1Mark(MarkQuery&) override { return ~0u; }
    uint8_t readMarkFields(uint32_t id, uint32_t* start, uint32_t*, uint32_t*, uint32_t*,
                           uint32_t*) override {
        // A non-zero result means failure. On success only the start is written, and the caller's
        // other outputs keep what they held.
        if (id >= marks.size())
            return 1;
        *start = marks[id].start;
        return 0;
    }
    uint32_t getMarkKind(uint32_t id) override { return id < marks.size() ? marks[id].kind : 0; }
    int32_t getLayoutMode() override { return -1; }
    uint8_t setLayoutMode(int32_t) override { return 0; }
    void resetForLayoutMode() override {}
};

// Answers the bar from plain fields that a test sets beforehand, and logs each request of the bar
// in a vector or counter, so a test can check both what was asked and what was not.
class Host : public LayoutHost {
public:
    MeasuredWindow window;
    Marks store;
    bool withMarks = false;
    uint32_t length = 1000;
    uint32_t position = 0;
    int32_t page = -1;
    std::vector<int32_t> commands;
    std::vector<uint32_t> gotos;
    std::vector<int32_t> steps;
    std::vector<uint32_t> opened;
    int refreshes = 0;

    void setViewRect(const Rect&, bool) override {}
    void executeCommand(int32_t code, bool) override { commands.push_back(code); }
    void queryDisplay(bool&, bool&, bool&) override {}
    bool showMessageById(int32_t, int32_t, int32_t) override { return false; }
    void saveOrientation(int32_t) override {}
    bool sessionPageRect(Rect&) override { return false; }
    bool scrollSession(int32_t, int32_t) override { return false; }
    void leaveCoverView() override {}
    bool goBack() override { return false; }
    ReaderClientCallbacks* clientCallbacks() override { return nullptr; }

    Window* panelWindow() override { return &window; }
    bool panelSettings(PanelSettings& out) override {
        out.progressBar = 1;
        out.textColour = 0x123456;
        out.backgroundColour = 0xFAFAFA;
        return true;
    }
    // A length of 0 stands for no open book and makes the call fail.
    bool bookTextLength(uint32_t& out) override {
        out = length;
        return length != 0;
    }
    // Null means no annotation file at all, which differs from a file that is there but holds no
    // marks.
    AnnotationStore* sessionAnnotations() override { return withMarks ? &store : nullptr; }
    uint32_t sessionPosition() override { return position; }
    int32_t currentPageNumber() override { return page; }
    bool gotoTextPosition(uint32_t p) override {
        gotos.push_back(p);
        return true;
    }
    bool gotoAdjacentBookmark(int32_t d) override {
        steps.push_back(d);
        return true;
    }
    bool gotoBookmark(uint32_t id) override {
        opened.push_back(id);
        return true;
    }
    void refreshPanels() override { ++refreshes; }
};

// Holds the host as a member and the bar as a counted pointer. TearDown releases the bar before
// the members are destroyed, so the host it points to outlives it.
class ProgressBarTest : public ::testing::Test {
protected:
    // A bar of that width laid out in a window 600 high, painted once.
    void makeBar(int32_t width) {
        m_bar = new ReadingProgressBar(&m_host);
        // The bar must be shown before the layout, since a hidden one gets no strip.
        m_bar->setShown(1);
        // Layout gives the bar its strip and returns what is left for the page.
        m_page = m_host.window.layOut(Rect(0, 0, width, 600));
        m_bar->paintNow();
    }
    void TearDown() override {
        if (m_bar)
            m_bar->release();
    }
    ReadingProgressBar::Scale scale() {
        ReadingProgressBar::Scale s;
        // An ASSERT cannot be used in a function that returns a value, so after a failure the test
        // goes on with the scale as it is.
        EXPECT_TRUE(m_bar->scale(s));
        return s;
    }
    // Presses and releases at the same point, on row 590 inside the strip of rows 576 to 599. The
    // result is the release's answer.
    bool clickAt(int32_t x) {
        const Point p{x, 590};
        m_bar->control().pointerDown(p);
        return m_bar->control().pointerUp(p);
    }

    Host m_host;
    ReadingProgressBar* m_bar = nullptr;
    Rect m_page;
};

TEST_F(ProgressBarTest, DocksAtTheBottomAndHidesWhole) {
    makeBar(800);
    EXPECT_EQ(m_bar->rect(), Rect(0, 576, 800, 24));
    // Clicks count from 6 pixels above the drawn bar: 576 - 6 = 570, and the height grows from 24
    // to 30.
    EXPECT_EQ(m_bar->hitRect(), Rect(0, 570, 800, 30));
    EXPECT_EQ(m_page, Rect(0, 0, 800, 576));
    EXPECT_TRUE(m_bar->control().hitTest(Point{10, 571}));
    EXPECT_FALSE(m_bar->control().hitTest(Point{10, 569}));
    EXPECT_EQ(m_bar->pageNumberWidth(), 70);
    // The panel answers as a provider without tables.
    EXPECT_EQ(m_bar->firstTable(), -1);

    m_bar->setShown(0);
    // A hidden bar takes no strip, so the page gets back the full 600 rows.
    EXPECT_EQ(m_host.window.layOut(Rect(0, 0, 800, 600)), Rect(0, 0, 800, 600));
    EXPECT_FALSE(m_bar->control().hitTest(Point{10, 590}));
    EXPECT_FALSE(m_bar->control().intersects(Rect(0, 0, 800, 600)));
}

TEST_F(ProgressBarTest, WithoutBookmarksNoArrowsAndNoMarkClicks) {
    m_host.withMarks = true; // an annotation file without marks
    makeBar(800);
    EXPECT_FALSE(m_bar->hasBookmarks());
    const ReadingProgressBar::Scale s = scale();
    EXPECT_EQ(s.x0, 2);
    // The page number keeps its 70 pixels on the right even when no number is shown, which leaves
    // 728 for the scale.
    EXPECT_EQ(s.width, 800 - 70 - 2);
    // Only the scale's two lines a row: nothing left of x0.
    for (const auto& line : m_host.window.lines)
        EXPECT_GE(std::min(line.from.x, line.to.x), 2);
    EXPECT_EQ(m_host.window.lines.size(), 2u * 15u);
    // With bookmarks this spot would be the left arrow. Here it belongs to the scale, so the click
    // becomes a move.
    EXPECT_TRUE(clickAt(5));
    EXPECT_TRUE(m_host.steps.empty());
    EXPECT_TRUE(m_host.opened.empty());
    ASSERT_EQ(m_host.gotos.size(), 1u);
}

TEST_F(ProgressBarTest, LongBookMapsClicksToMultiplesOf2048) {
    m_host.length = 5000000;
    makeBar(800);
    const ReadingProgressBar::Scale s = scale();
    EXPECT_EQ(s.shift, 11);
    // Positions are kept in units of 2048 for a book this long: 5000000 >> 11 = 2441. Shifting
    // back gives at most 2441 * 2048 = 4999168, still inside the book.
    EXPECT_EQ(s.length, 5000000u >> 11);
    for (int32_t x : {s.x0, s.x0 + 1, s.x0 + 333, s.x0 + s.width - 1})
        EXPECT_TRUE(clickAt(x));
    ASSERT_EQ(m_host.gotos.size(), 4u);
    for (uint32_t p : m_host.gotos) {
        EXPECT_EQ(p % 2048, 0u);
        EXPECT_LT(p, 5000000u);
    }
    EXPECT_EQ(m_host.gotos[0], 0u);
}

TEST_F(ProgressBarTest, WideBarMapsItsEndsToTheEndsOfTheBook) {
    m_host.length = 2000000; // unshifted: p x W passes 32 bits
    makeBar(4000);
    // The width is 4000 - 70 - 2 = 3928, and 2000000 * 3928 is about 7.9 thousand million, so the
    // product needs 64 bits.
    const ReadingProgressBar::Scale s = scale();
    EXPECT_EQ(ReadingProgressBar::positionX(s, 0), s.x0);
    EXPECT_EQ(ReadingProgressBar::positionX(s, 2000000), s.x0 + s.width);
    EXPECT_EQ(ReadingProgressBar::positionX(s, 1000000), s.x0 + s.width / 2);
    EXPECT_EQ(ReadingProgressBar::positionAt(s, s.x0), 0u);
    const uint32_t last = ReadingProgressBar::positionAt(s, s.x0 + s.width - 1);
    EXPECT_LE(last, 2000000u);
    // One pixel is worth 2000000 / 3928 = 509 positions, and one more is allowed for rounding. The
    // last pixel, 3927, maps to about 1999490, which is just at this limit.
    EXPECT_GE(last, 2000000u - 2000000u / static_cast<uint32_t>(s.width) - 1);
}

TEST_F(ProgressBarTest, PageNumberClickRunsCommand20AndDoesNotMove) {
    m_host.page = 12;
    makeBar(800);
    ASSERT_FALSE(m_host.window.texts.empty());
    EXPECT_EQ(m_host.window.texts.back(), u"12");
    // The top comes to 576 + 20 - 13 = 583, so text 13 high ends at 596, inside the strip.
    EXPECT_EQ(m_host.window.tops.back(), 576 + (24 + 16) / 2 - 13);
    // Forgets anything inverted while painting, so that only the click's own markers are counted.
    m_host.window.inverted.clear();
    EXPECT_TRUE(clickAt(795));
    EXPECT_EQ(m_host.commands, std::vector<int32_t>{20});
    EXPECT_TRUE(m_host.gotos.empty());
    // The press marker is drawn at press and again at release.
    ASSERT_EQ(m_host.window.inverted.size(), 2u);
    EXPECT_EQ(m_host.window.inverted[0], Rect(730, 576, 70, 24));
    // Inverting the same rectangle twice restores the pixels, so a release that used another
    // rectangle would leave a mark behind.
    EXPECT_EQ(m_host.window.inverted[0], m_host.window.inverted[1]);
}

TEST_F(ProgressBarTest, NoNumberForAnUnnumberedPage) {
    for (int32_t page : {-1, 0}) {
        m_host.page = page;
        m_host.window.texts.clear();
        // The bar is built in the first round only and reused in the second. A second makeBar
        // would overwrite the pointer without releasing the first bar.
        if (!m_bar)
            makeBar(800);
        m_bar->paintNow();
        EXPECT_TRUE(m_host.window.texts.empty()) << page;
    }
}

TEST_F(ProgressBarTest, ReleaseOutsideTheBarDoesNothing) {
    makeBar(800);
    m_bar->control().pointerDown(Point{300, 590});
    EXPECT_FALSE(m_bar->control().pointerUp(Point{300, 100}));
    EXPECT_TRUE(m_host.gotos.empty());
    // The earlier release ended the press although it hit nothing, so a second release over the
    // bar has nothing to act on.
    EXPECT_FALSE(m_bar->control().pointerUp(Point{300, 590})); // no press pending
}

TEST_F(ProgressBarTest, BookmarkMarksArrowsAndTheirClicks) {
    m_host.withMarks = true;
    m_host.length = 1000000;
    m_host.position = 500000;
    // Before the position, past the end of the book, a kind out of range.
    m_host.store.marks = {{100000, 1}, {9000000, 2}, {700000, 64}};
    makeBar(800);
    EXPECT_TRUE(m_bar->hasBookmarks());
    const ReadingProgressBar::Scale s = scale();
    // Each arrow takes 16 pixels beside the margin of 2, so the scale starts at 18 and loses 36 in
    // all: 800 - 70 - 36 = 694.
    EXPECT_EQ(s.x0, 18);
    EXPECT_EQ(s.width, 800 - 70 - 36);

    // Each drawn mark is three lines ending at the bar's bottom row; the one
    // past the end lies at the scale's end, inside the panel.
    std::vector<RecordingWindow::Line> marks;
    for (const auto& line : m_host.window.lines)
        if (line.colour == 0xE0E0E0u || line.colour == 0xFF8080u)
            marks.push_back(line);
    // Two marks of three lines each: the one with kind 64 is not drawn.
    ASSERT_EQ(marks.size(), 6u);
    EXPECT_EQ(marks[0].colour, 0xE0E0E0u);
    EXPECT_EQ(marks[1].from.x, ReadingProgressBar::positionX(s, 100000));
    EXPECT_EQ(marks[3].colour, 0xFF8080u);
    // Position 9000000 in a book of 1000000 is held at the scale's end, 18 + 694 = 712, instead of
    // running off the window.
    EXPECT_EQ(marks[4].from.x, s.x0 + s.width);
    EXPECT_LT(marks[4].from.x, 800);
    // Arrows: lines left of the scale.
    bool leftArrow = false;
    for (const auto& line : m_host.window.lines)
        leftArrow = leftArrow || std::max(line.from.x, line.to.x) < s.x0;
    EXPECT_TRUE(leftArrow);

    EXPECT_TRUE(clickAt(5));
    // Column 725 lies between the scale's end at 712 and the page number at 730, which is where
    // the right arrow is.
    EXPECT_TRUE(clickAt(800 - 70 - 5));
    EXPECT_EQ(m_host.steps, (std::vector<int32_t>{-1, 1}));
    // Within 6 pixels of a mark opens it (whatever its kind word).
    EXPECT_TRUE(clickAt(ReadingProgressBar::positionX(s, 700000) + 6));
    EXPECT_EQ(m_host.opened, std::vector<uint32_t>{2});
    EXPECT_EQ(m_host.refreshes, 1);
    EXPECT_TRUE(m_host.gotos.empty());
    // Further away the click goes to the position.
    EXPECT_TRUE(clickAt(ReadingProgressBar::positionX(s, 700000) + 7));
    EXPECT_EQ(m_host.gotos.size(), 1u);
}

TEST_F(ProgressBarTest, NoScaleWithoutABook) {
    m_host.length = 0;
    makeBar(800);
    ReadingProgressBar::Scale s;
    EXPECT_FALSE(m_bar->scale(s));
    // Without a length a column cannot be turned into a position, so the bar leaves the click
    // unhandled.
    EXPECT_FALSE(clickAt(300));
    EXPECT_TRUE(m_host.window.lines.empty());
}

} // namespace
