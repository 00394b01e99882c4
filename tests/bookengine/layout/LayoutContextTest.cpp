/*
 * Checks how a layout context computes columns and page estimates, caches page records, finds the
 * first page and drives its screens. The early tests use a bare context and hand-made records; the
 * later ones open real text through a tokenizer and a source, and get their records from
 * ensurePageRecord. Recording subclasses of the usage log and the listener keep the calls they
 * receive, so that tests can compare them. With a seeking source a record is prepared by seeking;
 * the two replay tests use the plain counting source, which is read on from the first page. In an
 * opened text, positions are character offsets into it.
 */
#include "bookengine/layout/LayoutContext.h"
#include "bookengine/layout/ImageOpener.h"
#include "bookengine/layout/UsageLog.h"
#include "bookengine/markup/HtmlNameIds.h"
#include "bookengine/markup/HtmlTokenizer.h"
#include "bookengine/markup/TextTokenizer.h"
#include "tests/bookengine/layout/MeasuringWindow.h"
#include "tests/bookengine/layout/TestContext.h"
#include "tests/bookengine/markup/MarkupTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A record as a layout run leaves it: reached from linkEnd by direction.
void makeRecord(PageRecord& record, uint32_t start, uint32_t linkEnd, int32_t direction,
                int32_t pageNumber = 2) {
    // The reset comes first because it would wipe the fields set below.
    record.reset();
    record.start = start;
    record.linkEnd = linkEnd;
    record.linkDirection = direction;
    record.pageNumber = pageNumber;
}

// The record is a local that ends with this call, so lookups made later find what the context
// keeps for itself.
bool store(LayoutContext& context, uint32_t start, uint32_t linkEnd, int32_t direction) {
    PageRecord record;
    makeRecord(record, start, linkEnd, direction);
    return context.storePageRecord(record);
}

// A failed lookup becomes ~0u, a start no test stores, so a missing record fails the comparison
// instead of being dereferenced.
uint32_t startOf(const PageRecord* record) {
    return record ? record->start : ~0u;
}

} // namespace

// Both ends are clamped: 0 is raised to 1 and 300 lowered to 255. Cut to eight bits, 300 would
// come out as 44, so that case also tells clamping from plain narrowing.
TEST(LayoutContextTest, ColumnCountIsKeptBetweenOneAnd255) {
    const struct {
        uint32_t asked;
        uint8_t kept;
    } cases[] = {{0, 1}, {1, 1}, {3, 3}, {255, 255}, {300, 255}};
    for (const auto& c : cases) {
        LayoutContext context;
        context.setColumnCount(c.asked);
        EXPECT_EQ(context.columnCount(), c.kept) << c.asked;
    }
}

TEST(LayoutContextTest, ColumnsShareTheContentWidthLessTheGaps) {
    LayoutContext context;
    // The margins go left, top, right, bottom: 330 - 10 - 20 leaves a width of 300, and 400 - 10 -
    // 30 a height of 360.
    context.setViewRect(Rect(0, 0, 330, 400));
    context.setMargins(10, 10, 20, 30, true);
    context.setColumnCount(3);
    context.setColumnGap(12);
    // The columns are read only after this call, which works from the view, margins, count and gap
    // set above.
    context.computePageBox();
    // (300 - 2 x 12) / 3 = 92 wide, from x 10 in steps of 104.
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(context.column(i), Rect(10 + 104 * static_cast<int32_t>(i), 10, 92, 360)) << i;
    }
    Rect hit;
    // Column 1 starts at 10 + 104 = 114, so a left edge belongs to its column. Column 0 ends at 10
    // + 92 = 102, which is the first x of the gap. A miss empties the rectangle passed in instead
    // of leaving the last hit in it.
    EXPECT_EQ(context.columnAt(Point{114, 20}, hit), 1);
    EXPECT_EQ(hit, context.column(1));
    EXPECT_EQ(context.columnAt(Point{102, 20}, hit), -1); // in the gap
    EXPECT_EQ(hit, Rect());
    // Gutters are numbered 0 to 3 for three columns. The two outer ones are (10 + 20) / 2 = 15,
    // and the inner one checked is the column gap.
    EXPECT_EQ(context.columnGutter(0), 15); // half the side margins
    EXPECT_EQ(context.columnGutter(1), 12);
    EXPECT_EQ(context.columnGutter(3), 15);
}

// Each record names the page it was reached from (linkEnd) and by what step (linkDirection, 2 for
// a screen, 1 for a line). A step forward from a position finds the record whose link names that
// position with that step; step 0 asks for the record that starts there.
TEST(LayoutContextTest, RecordsAreFoundByStartAndByTheirLinks) {
    LayoutContext context;
    ASSERT_TRUE(store(context, 0, 0, 0));
    ASSERT_TRUE(store(context, 100, 0, 2));   // a screen on from 0
    ASSERT_TRUE(store(context, 140, 100, 1)); // a line on from 100

    EXPECT_EQ(startOf(context.findPageRecord(100, 0)), 100u);
    EXPECT_EQ(startOf(context.findPageRecord(0, 2)), 100u);
    EXPECT_EQ(startOf(context.findPageRecord(100, 1)), 140u);
    // Read backwards: the page the link comes from.
    EXPECT_EQ(startOf(context.findPageRecord(100, -2)), 0u);
    EXPECT_EQ(startOf(context.findPageRecord(140, -1)), 100u);
    // 140 was reached from 100 by a line, so a screen step from 100 finds nothing: the kind of
    // step has to match.
    EXPECT_EQ(context.findPageRecord(100, 2), nullptr);
    EXPECT_EQ(context.findPageRecord(7, 0), nullptr);

    // A one-way link is not read backwards.
    context.findPageRecord(140, 0)->oneWay = 1;
    EXPECT_EQ(context.findPageRecord(140, -1), nullptr);
}

// A step of 3 follows line links one after another: 10 to 20, 20 to 30, 30 to 40. While the last
// link is missing the result is null, not the furthest record reached.
TEST(LayoutContextTest, ThreeLineStepsFollowThreeLinks) {
    LayoutContext context;
    ASSERT_TRUE(store(context, 10, 10, 0));
    ASSERT_TRUE(store(context, 20, 10, 1));
    ASSERT_TRUE(store(context, 30, 20, 1));
    EXPECT_EQ(context.findPageRecord(10, 3), nullptr);
    ASSERT_TRUE(store(context, 40, 30, 1));
    EXPECT_EQ(startOf(context.findPageRecord(10, 3)), 40u);
    EXPECT_EQ(startOf(context.findPageRecord(40, -3)), 10u);
}

// Records are handed out and given to screens by pointer, so storing at a known start must refill
// the same slot. The number changes from 2 to 7 under the old pointer and no second record
// appears.
TEST(LayoutContextTest, StoringAtAKnownStartReplacesThatRecordInPlace) {
    LayoutContext context;
    ASSERT_TRUE(store(context, 50, 50, 0));
    ASSERT_TRUE(store(context, 90, 50, 2));
    PageRecord* before = context.findPageRecord(90, 0);
    PageRecord record;
    makeRecord(record, 90, 50, 2, 7);
    ASSERT_TRUE(context.storePageRecord(record));
    EXPECT_EQ(context.cacheCount(), 2u);
    EXPECT_EQ(context.findPageRecord(90, 0), before);
    EXPECT_EQ(before->pageNumber, 7);
}

TEST(LayoutContextTest, TheSixtyFifthRecordEvictsTheLeastRecentlyUsedOneNoScreenShows) {
    LayoutContext context;
    // Starts run from 1000 in steps of 10, each linked to itself, so no record depends on another
    // and slot i holds 1000 + 10 * i.
    for (uint32_t i = 0; i < LayoutContext::kCacheSize; ++i)
        ASSERT_TRUE(store(context, 1000 + 10 * i, 1000 + 10 * i, 0));
    ASSERT_EQ(context.cacheCount(), 64u);
    // Every record but 1000 and 1010 is used again; 1000 is on a screen.
    for (uint32_t i = 2; i < LayoutContext::kCacheSize; ++i)
        ASSERT_NE(context.findPageRecord(1000 + 10 * i, 0), nullptr);
    // This lookup counts as a use and makes 1000 the most recent record. Only 1010 has then not
    // been used since it was stored.
    PageRecord* shown = context.findPageRecord(1000, 0);
    context.screen(0).setPageRecord(shown);
    // 1000 is now the most recent, but shown; 1010 is the oldest.
    PageRecord* oldest = &context.cacheRecord(1);
    // The record was taken by its slot: a lookup with findPageRecord would have counted as a use
    // and spoiled the order being tested.
    ASSERT_EQ(oldest->start, 1010u);

    ASSERT_TRUE(store(context, 5000, 5000, 0));
    EXPECT_EQ(context.cacheCount(), 64u);
    // The new record was written into the slot of the evicted one, so the pointer that led to 1010
    // now leads to 5000. A pointer to a record that no screen shows can change its meaning with
    // any such store.
    EXPECT_EQ(oldest->start, 5000u);
    EXPECT_EQ(context.findPageRecord(1010, 0), nullptr);
    EXPECT_EQ(startOf(context.findPageRecord(1000, 0)), 1000u);

    // The new record is the most recent; once shown it is kept over the
    // older records that no screen shows.
    context.screen(1).setPageRecord(oldest);
    ASSERT_TRUE(store(context, 6000, 6000, 0));
    EXPECT_EQ(oldest->start, 5000u);
    EXPECT_EQ(startOf(context.findPageRecord(5000, 0)), 5000u);
    context.screen(0).reset();
    context.screen(1).reset();
}

TEST(LayoutContextTest, EstimatesGiveAtLeastOneCharacterPerPage) {
    LayoutContext context;
    EXPECT_EQ(context.charsPerPage(), 1u); // base font size 0
    // Without settings the font size is 0 and the estimate falls back to one character. With size
    // 10 in a 5 x 5 view the division itself would give none, and the result is again raised to
    // one, so that dividing by it is possible.
    ElementState settings;
    settings.style.sizeStep = 10;
    context.applySettings(settings);
    context.setViewRect(Rect(0, 0, 5, 5)); // smaller than one character
    context.computePageBox();
    EXPECT_EQ(context.charsPerPage(), 1u);

    // With no gap or margins set, the two columns are 100 wide each. The estimate counts the width
    // twice, hence the 200 / 10 below: 20 characters by 30 lines is 600 a column and 1200 a page.
    context.setViewRect(Rect(0, 0, 200, 300));
    context.setColumnCount(2);
    context.computePageBox();
    // Columns of 100 x 300: (200 / 10) x (300 / 10) x 2 columns.
    EXPECT_EQ(context.charsPerPage(), 1200u);
    // The expected numbers fit the position divided by 1200, rounded up, plus one: 0 gives 1, 100
    // already gives 2, and 3600 gives 3 + 1 = 4. The other way, page 3 is put at (3 - 1) x 1200 =
    // 2400.
    EXPECT_EQ(context.estimatePageNumber(0), 1);
    EXPECT_EQ(context.estimatePageNumber(100), 2);
    EXPECT_EQ(context.estimatePageNumber(3600), 4);
    EXPECT_EQ(context.pageStartEstimate(3), 2400u);
}

// In the format 6 cases the flag is off only when the second value is exactly 1; both 0 and 2
// leave it on. The format 1 case has it off with 0. The third value comes back unchanged in each
// case, whatever the flag.
TEST(LayoutContextTest, SessionContextTakesItsSwitchAndParameterFromTheHeaderValues) {
    const struct {
        uint32_t format;
        uint32_t minimumReader;
        bool rules;
    } cases[] = {{1, 0, false}, {6, 1, false}, {6, 0, true}, {6, 2, true}};
    for (const auto& c : cases) {
        SessionLayoutContext context;
        context.setHeaderValues(c.format, c.minimumReader, 0x1234);
        EXPECT_EQ(context.layoutFlag(), c.rules) << c.format << " " << c.minimumReader;
        EXPECT_EQ(context.layoutParameter(), 0x1234);
    }
    // A context of the base class takes no header values: its flag is on and its parameter is -1.
    LayoutContext plain;
    EXPECT_TRUE(plain.layoutFlag());
    EXPECT_EQ(plain.layoutParameter(), -1);
}

namespace {

// A source that seeks (the layout replays only on sources of kind 1).
class SeekingSource : public markuptest::CountingSource {
public:
    explicit SeekingSource(const std::string& text) : CountingSource(markuptest::u16(text), 16) {}
    bool cannotSeek() override { return false; }
};

class RecordingLog : public UsageLog {
public:
    bool addLogHost(const WideString& url, const WideString&, int32_t encoding) override {
        // Characters are narrowed one by one, which is enough for the plain ASCII addresses these
        // tests use.
        urls.push_back(std::string(url.data(), url.data() + url.length()));
        encodings.push_back(encoding);
        return true;
    }
    void clearLogHosts() override { ++clears; }
    std::vector<std::string> urls;
    std::vector<int32_t> encodings;
    int clears = 0;
};

// All events go into one string, so a comparison checks their order as well as their number. Every
// entry ends in a space, which the expected strings must have too.
class RecordingListener : public LayoutListener {
public:
    void layoutReset() override { calls += "reset "; }
    void positionChanged() override { calls += "moved "; }
    bool screenShown(bool wasHidden) override {
        calls += wasHidden ? "shown-again " : "shown ";
        return true;
    }
    void screenHidden() override { calls += "hidden "; }
    std::string calls;
};

class OpenedContextTest : public ::testing::Test {
protected:
    // Opens a context on the text, in a view of 200 x 300 at 8 pixels a
    // character.
    bool openOn(const std::string& text) {
        // The tokenizer is opened on the source before the context gets either, and open() comes
        // last because it already reads the text up to BODY and reports to the log and the
        // listener. Call this once per test: assigning a new source destroys the one the tokenizer
        // is reading.
        source = std::make_unique<SeekingSource>(text);
        tokenizer.open(source.get(), 0);
        context.setWindow(&window);
        context.attachTokenizer(&tokenizer);
        context.setContentSource(nullptr, source.get());
        context.setListener(&listener);
        context.setViewRect(Rect(0, 0, 200, 300));
        ElementState settings;
        settings.style.sizeStep = kTestFontSize;
        context.applySettings(settings);
        return context.open();
    }
    // Each word is followed by one space, so positions can be worked out: after "<html><body>", 12
    // characters long, word k of "word" starts at 12 + 5k.
    static std::string words(int n, const char* word = "w") {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += std::string(word) + " ";
        return out;
    }

    // Members are destroyed in reverse order, so the context goes first, while the listener,
    // window, tokenizer and source it was given pointers to still exist. Keep the context last and
    // the source first.
    std::unique_ptr<SeekingSource> source;
    HtmlTokenizer tokenizer;
    MeasuringWindow window;
    RecordingListener listener;
    LayoutContext context;
};

} // namespace

TEST_F(OpenedContextTest, TheFirstPageStartsAfterTheBodyTag) {
    const std::string text =
        "<html><head><title>A title</title></head><body>Text here</body></html>";
    ASSERT_TRUE(openOn(text));
    EXPECT_EQ(context.firstPageStart(), text.find("Text"));
    EXPECT_EQ(context.firstRecord().pageNumber, 1);
    // Only BODY is in the table of open elements; the HTML element around it is not entered.
    EXPECT_EQ(context.firstRecord().elements.elementCount(), 1u);
    EXPECT_EQ(context.firstRecord().elements.tagIdAt(0), kHtmlBody);
    EXPECT_EQ(listener.calls, "reset ");
    // A position at or before the first page's start gives the first record.
    EXPECT_EQ(context.findPageRecord(0, 0), &context.firstRecord());
    // A step back from the first page gives the first record itself and not null.
    EXPECT_EQ(context.findPageRecord(context.firstPageStart(), -2), &context.firstRecord());
}

// BODY has to be among the first hundred tokens counted. The HTML tag and 98 words make it the
// hundredth; one more word puts it out of reach. The four tags of HEAD and TITLE, end tags
// included, cost as much as four words, so the limit falls from 98 to 94. The 300 words in
// METADATA and the tags of GUIDE cost nothing.
TEST_F(OpenedContextTest, TheBodyIsLookedForWithinAHundredTextTokensOutsideMetadata) {
    const struct {
        std::string before;
        bool found;
    } cases[] = {
        // The HTML start tag counts as one.
        {words(98), true},
        {words(99), false},
        {"<metadata>" + words(300) + "</metadata>" + words(98), true},
        {"<guide><reference></reference></guide>" + words(98), true},
        // Other elements count down too.
        {"<head><title></title></head>" + words(94), true},
        {"<head><title></title></head>" + words(95), false},
    };
    for (const auto& c : cases) {
        LayoutContext fresh;
        std::unique_ptr<SeekingSource> text =
            std::make_unique<SeekingSource>("<html>" + c.before + "<body>x</body></html>");
        HtmlTokenizer reader;
        reader.open(text.get(), 0);
        // A tokenizer is all the search for BODY is given here: no window, view or content source
        // is set.
        fresh.attachTokenizer(&reader);
        EXPECT_EQ(fresh.open(), c.found) << c.before.substr(0, 40);
    }
}

TEST_F(OpenedContextTest, AtMostSixtyFourLogHostsAreCollectedEachRestartingTheCount) {
    RecordingLog log;
    // The log has to be set before the context is opened, since the hosts are reported while
    // open() looks for BODY.
    context.setUsageLog(&log);
    // Only the first host names an encoding: xml is reported as 0, and a host without one as 2.
    std::string hosts = "<loghost url=first encoding=xml>";
    for (int i = 1; i < 70; ++i)
        hosts += "<loghost url=h" + std::to_string(i) + ">";
    ASSERT_TRUE(openOn("<html><head>" + hosts + "</head><body>x</body></html>"));
    ASSERT_EQ(log.urls.size(), 64u);
    EXPECT_EQ(log.urls[0], "first");
    EXPECT_EQ(log.encodings[0], 0);
    EXPECT_EQ(log.encodings[1], 2);

    // Past the 64th, hosts count down like other elements: 8 more end the
    // search before the body.
    for (int i = 70; i < 80; ++i)
        hosts += "<loghost url=h" + std::to_string(i) + ">";
    LayoutContext fresh;
    RecordingLog second;
    fresh.setUsageLog(&second);
    SeekingSource text("<html><head>" + hosts + "</head><body>x</body></html>");
    HtmlTokenizer reader;
    reader.open(&text, 0);
    fresh.attachTokenizer(&reader);
    // Counted from the HTML tag, BODY would be the 84th token here and within the hundred, so the
    // failure shows that a collected host restarts the count at a much lower value. With 70 hosts,
    // six and the HEAD end tag followed the 64th, and BODY was still reached.
    EXPECT_FALSE(fresh.open());
    // Hosts go to the log as they are met, so they are there even though open() failed.
    EXPECT_EQ(second.urls.size(), 64u);
}

TEST_F(OpenedContextTest, APageRecordIsPreparedBySeekingAndEstimatesItsNumber) {
    const std::string text = "<html><body>" + words(200, "word") + "</body></html>";
    ASSERT_TRUE(openOn(text));
    // Word 78 starts at 12 + 5 x 78 = 402, so 403 lies inside it and the next boundary is the
    // space at 406. ensurePageRecord writes the start it really reached back into the pair, and
    // later lookups must use that value.
    PagePair pair{-1, 403};
    ASSERT_TRUE(context.ensurePageRecord(pair, 1));
    // The seek moves on to the next token boundary (the space before the
    // next word).
    EXPECT_EQ(pair.start, 406u);
    PageRecord* record = context.findPageRecord(406, 0);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->start, 406u);
    // (400 / 13) x (300 / 13) = 30 x 23 characters a page.
    EXPECT_EQ(context.charsPerPage(), 690u);
    // The 400 above is the view's width of 200 counted twice, as in the estimate test. Position
    // 406 is less than one page of 690 characters into the text, but anything past the first
    // page's start counts as page 2 or later.
    EXPECT_EQ(record->pageNumber, 2);
    EXPECT_EQ(pair.pageNumber, 2);
    // BODY is open in the record although the seek landed in the middle of its words.
    EXPECT_EQ(record->elements.elementCount(), 1u);
    EXPECT_EQ(record->style.sizeStep, 0);
    EXPECT_EQ(record->attributes.pageColour, 0xFF000000u);
    EXPECT_TRUE(record->savedState.length() > 0);

    // Known now: the same record, its number written back.
    PagePair again{-1, 406};
    ASSERT_TRUE(context.ensurePageRecord(again, 0));
    EXPECT_EQ(again.pageNumber, 2);
    // The lookup added nothing. The first page's record is held apart from the cache and is not in
    // this count.
    EXPECT_EQ(context.cacheCount(), 1u);
}

TEST_F(OpenedContextTest, DiscardingTheLayoutKeepsOnlyTheCurrentRecord) {
    ASSERT_TRUE(openOn("<html><body>" + words(200, "word") + "</body></html>"));
    for (uint32_t at : {100u, 200u, 300u}) {
        PagePair pair{-1, at};
        ASSERT_TRUE(context.ensurePageRecord(pair, 1));
    }
    ASSERT_EQ(context.cacheCount(), 3u);
    // The start is read back from the record because 300 is the last letter of a word and the seek
    // moves on from there.
    const uint32_t current = context.cacheRecord(2).start;
    // The record is given a link to a neighbour that is about to be dropped. Afterwards it must
    // point to itself with direction 0, or a later step would follow a link to a page no longer
    // cached.
    context.cacheRecord(2).linkDirection = 2;
    context.cacheRecord(2).linkEnd = context.cacheRecord(1).start;
    context.setCurrentPosition(current);
    context.discardLayout(1);
    ASSERT_EQ(context.cacheCount(), 1u);
    EXPECT_EQ(context.cacheRecord(0).start, current);
    EXPECT_EQ(context.cacheRecord(0).linkEnd, current);
    EXPECT_EQ(context.cacheRecord(0).linkDirection, 0);
    EXPECT_EQ(context.lastPageNumber(), -1);
    EXPECT_EQ(context.currentPosition(), current);
}

TEST_F(OpenedContextTest, PruningKeepsTheRecordsAtKeepAndTellsWhetherTheCurrentOneWent) {
    ASSERT_TRUE(openOn("<html><body>" + words(200, "word") + "</body></html>"));
    uint32_t starts[3];
    for (uint32_t i = 0; i < 3; ++i) {
        PagePair pair{-1, 100 * (i + 1)};
        ASSERT_TRUE(context.ensurePageRecord(pair, 1));
        // The real start is kept, since the seek may have moved past the position asked for.
        starts[i] = pair.start;
    }
    context.setCurrentPosition(starts[0]);
    bool dropped = false;
    // The current page is not the one to keep, so it goes with the third record, and the flag
    // tells the caller so.
    context.pruneCache(starts[1], dropped);
    EXPECT_TRUE(dropped);
    EXPECT_NE(context.findPageRecord(starts[1], 0), nullptr);
    EXPECT_EQ(context.findPageRecord(starts[0], 0), nullptr);
    EXPECT_EQ(context.findPageRecord(starts[2], 0), nullptr);

    // Nothing starts at keep: the current record stays.
    context.setCurrentPosition(starts[1]);
    context.pruneCache(5, dropped);
    // The flag still held true from the first call, so pruneCache must also write it when nothing
    // was lost.
    EXPECT_FALSE(dropped);
    EXPECT_NE(context.findPageRecord(starts[1], 0), nullptr);
}

TEST_F(OpenedContextTest, ScreensTellTheListenerOfEveryChangeOfState) {
    ASSERT_TRUE(openOn("<html><body>Some text</body></html>"));
    // Opening has already reported "reset ". Setting the current position below adds nothing, as
    // the expected string shows.
    listener.calls.clear();
    context.setCurrentPosition(context.firstPageStart());
    context.screen(1).setPageRecord(&context.firstRecord());
    EXPECT_TRUE(context.showCurrentScreen());
    EXPECT_EQ(context.screen(1).state(), kScreenShown);
    EXPECT_TRUE(context.setScreenState(context.firstPageStart(), kScreenHidden));
    EXPECT_TRUE(context.showCurrentScreen());
    EXPECT_EQ(listener.calls, "shown hidden shown-again ");
    // Screens are addressed by the start of the page they show, so an unknown position fails and
    // changes nothing.
    EXPECT_FALSE(context.setScreenState(9999, kScreenShown)); // no screen shows it

    // A free screen is chosen first; with none free, the least recently
    // used page's screen, hidden and reset.
    EXPECT_EQ(context.chooseScreen(), 0u);
    PagePair pair{-1, 12};
    ASSERT_TRUE(context.ensurePageRecord(pair, 1));
    // Screens 0 and 2 get the same record, which leaves no screen free. They share one last use as
    // well, and the tie goes to the lower index.
    context.screen(0).setPageRecord(context.findPageRecord(pair.start, 0));
    context.screen(2).setPageRecord(context.findPageRecord(pair.start, 0));
    context.findPageRecord(context.firstPageStart(), 0); // the newest stamp
    listener.calls.clear();
    EXPECT_EQ(context.chooseScreen(), 0u);
    EXPECT_EQ(context.screen(0).pageRecord(), nullptr);
    EXPECT_EQ(context.screen(1).state(), kScreenShown);
    // The listener hears "hidden " twice: once when chooseScreen emptied screen 0, which had never
    // been shown, and once from this call.
    context.hideAndReset(context.screen(1));
    // A screen with a page is hidden before it is reset, shown or not.
    EXPECT_EQ(listener.calls, "hidden hidden ");
    context.screen(2).reset();
}

TEST_F(OpenedContextTest, TurningBackFromTheFirstPageNeedsARealCover) {
    ASSERT_TRUE(openOn("<html><body>Some text</body></html>"));
    context.setCurrentPosition(context.firstPageStart());
    // openOn passed no image opener, so there is no cover to turn back to.
    EXPECT_FALSE(context.canMove(-1));
    EXPECT_TRUE(context.canMove(0));
    struct Cover : ImageOpener {
        bool hasBookCover() override { return true; }
    } cover;
    // The context is not opened again: canMove sees the new opener at once.
    context.setContentSource(&cover, source.get());
    EXPECT_TRUE(context.canMove(-2));
    EXPECT_TRUE(context.canMove(7));
    // Step 0 is the current position itself; a step with no known page gives ~0u.
    EXPECT_EQ(context.positionOf(0), context.firstPageStart());
    EXPECT_EQ(context.positionOf(5), ~0u);
}

TEST(LayoutReplayTest, APlainTextsLastPageReachedByReplayIsLaidOutToItsEnd) {
    // A plain text ends with the end tags of BODY and HTML and then its end,
    // all at the text's end: the line builder reads on through them to the
    // end of the flow.
    std::string text;
    // Words are 3 to 8 letters long and each ends in a space, or a line break after every twelfth,
    // so the "last" added below stands as a word of its own.
    for (int i = 0; text.size() < 2000; ++i)
        text +=
            std::string(3 + i % 6, static_cast<char>('a' + i % 26)) + (i % 12 == 11 ? "\n" : " ");
    text += "last";
    markuptest::CountingSource source(markuptest::u16(text), 64);
    TextTokenizer tokenizer;
    tokenizer.open(&source, 0);
    MeasuringWindow window;
    LayoutContext context;
    setUpTestContext(context, window, tokenizer, source, 200, 300);
    ASSERT_TRUE(context.open());
    // A page of 23 lines of 25 characters from a word 300 characters before
    // the end holds the rest of the text.
    uint32_t start = static_cast<uint32_t>(text.size()) - 300;
    // Moves back to the start of a word, so that the page does not begin inside one. The loop ends
    // within a few letters, since words have at most 8.
    while (text[start - 1] != ' ' && text[start - 1] != '\n')
        --start;
    PagePair pair{-1, start};
    ASSERT_TRUE(context.ensurePageRecord(pair, 0));
    context.setCurrentPosition(start);
    ASSERT_TRUE(context.layoutNextPage(start, false));
    ScreenLayout* screen = nullptr;
    ASSERT_TRUE(context.screenForPosition(0, start, &screen));
    const DisplayList& list = screen->list();
    // Without a run, the count minus one below would wrap around.
    ASSERT_GT(list.kindCount(kDisplayTextRun), 0u);
    const auto* run = static_cast<const TextRun*>(
        list.recordAt(kDisplayTextRun, list.kindCount(kDisplayTextRun) - 1));
    EXPECT_EQ(std::u16string(run->text.data(), run->text.length()), u"last");
    // Laying out the page reached the end of the flow, which is how the context learns that this
    // page is the last.
    EXPECT_EQ(context.lastPageStart(), start);
    context.releaseSources();
    tokenizer.close();
}

TEST(LayoutReplayTest, ASourceThatCannotSeekReachesAPageStartByReplay) {
    // The base book source reports kind 1: pages are reached by replaying
    // the text from the first page, so the open elements carry over.
    std::string page = "<html><body><b>";
    for (int i = 0; i < 60; ++i)
        page += "word ";
    page += "</b>tail</body></html>";
    markuptest::CountingSource source(markuptest::u16(page), 16);
    HtmlTokenizer tokenizer;
    tokenizer.open(&source, 0);
    MeasuringWindow window;
    LayoutContext context;
    context.setWindow(&window);
    context.attachTokenizer(&tokenizer);
    context.setContentSource(nullptr, &source);
    context.setViewRect(Rect(0, 0, 200, 300));
    ASSERT_TRUE(context.open());

    PagePair pair{-1, 100};
    ASSERT_TRUE(context.ensurePageRecord(pair, 0));
    ASSERT_EQ(context.cacheCount(), 1u);
    const PageRecord& record = context.cacheRecord(0);
    // The words start at 15, after the three tags, so one begins at 15 + 17 x 5 = 100. The range
    // allows for that word and its space.
    EXPECT_GE(record.start, 100u);
    EXPECT_LT(record.start, 106u);
    // B closes only at 15 + 300 = 315, so it is still open at 100. The replay passed its start tag
    // and carried it into the record.
    ASSERT_EQ(record.elements.elementCount(), 2u); // BODY and B
    uint32_t last = 0;
    ASSERT_TRUE(record.elements.lastElement(&last));
    EXPECT_EQ(record.elements.tagIdAt(last), kHtmlB);
    ASSERT_NE(record.list, nullptr);
    // The replay runs over the text before the page, but none of the items met on the way may stay
    // in the record's list.
    EXPECT_EQ(record.list->entryCount(), 0u);
    EXPECT_GT(record.savedState.length(), 0u);
    // Any painting the replay began on the window has been ended again.
    EXPECT_EQ(window.paintDepth(), 0);
}

TEST(LayoutContextTest, TheBodysMarginsReplaceAllButTheCallersOwn) {
    const std::string text = "<html><body topmargin=12 leftmargin=8>Text</body></html>";
    const struct {
        bool setMargins;
        bool callerFixed;
        Rect content;
    } cases[] = {
        {false, false, Rect(8, 12, 192, 288)}, // no margins before: the body's alone
        {true, false, Rect(8, 12, 187, 283)},  // the body replaces the two it names
        {true, true, Rect(5, 5, 190, 290)},    // the caller's are never replaced
    };
    for (const auto& c : cases) {
        SeekingSource source(text);
        HtmlTokenizer tokenizer;
        tokenizer.open(&source, 0);
        MeasuringWindow window;
        LayoutContext context;
        setUpTestContext(context, window, tokenizer, source, 200, 300);
        // The margins are set before open(), which reads the BODY tag and fits its values in. In
        // the second case left 8 and top 12 replace the fives while right and bottom stay: 200 - 8
        // - 5 = 187 and 300 - 12 - 5 = 283.
        if (c.setMargins)
            context.setMargins(5, 5, 5, 5, c.callerFixed);
        ASSERT_TRUE(context.open());
        EXPECT_EQ(context.contentRect(), c.content) << c.setMargins << c.callerFixed;
    }
}
