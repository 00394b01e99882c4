#include "bookengine/layout/LayoutContext.h"

#include <gtest/gtest.h>

namespace {

// A record as a layout run leaves it: reached from linkEnd by direction.
void makeRecord(PageRecord& record, uint32_t start, uint32_t linkEnd, int32_t direction,
                int32_t pageNumber = 2) {
    record.reset();
    record.start = start;
    record.linkEnd = linkEnd;
    record.linkDirection = direction;
    record.pageNumber = pageNumber;
}

bool store(LayoutContext& context, uint32_t start, uint32_t linkEnd, int32_t direction) {
    PageRecord record;
    makeRecord(record, start, linkEnd, direction);
    return context.storePageRecord(record);
}

uint32_t startOf(const PageRecord* record) {
    return record ? record->start : ~0u;
}

} // namespace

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
    context.setViewRect(Rect(0, 0, 330, 400));
    context.setMargins(10, 10, 20, 30, true);
    context.setColumnCount(3);
    context.setColumnGap(12);
    context.computePageBox();
    // (300 - 2 x 12) / 3 = 92 wide, from x 10 in steps of 104.
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(context.column(i), Rect(10 + 104 * static_cast<int32_t>(i), 10, 92, 360)) << i;
    }
    Rect hit;
    EXPECT_EQ(context.columnAt(Point{114, 20}, hit), 1);
    EXPECT_EQ(hit, context.column(1));
    EXPECT_EQ(context.columnAt(Point{102, 20}, hit), -1); // in the gap
    EXPECT_EQ(hit, Rect());
    EXPECT_EQ(context.columnGutter(0), 15); // half the side margins
    EXPECT_EQ(context.columnGutter(1), 12);
    EXPECT_EQ(context.columnGutter(3), 15);
}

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
    EXPECT_EQ(context.findPageRecord(100, 2), nullptr);
    EXPECT_EQ(context.findPageRecord(7, 0), nullptr);

    // A one-way link is not read backwards.
    context.findPageRecord(140, 0)->oneWay = 1;
    EXPECT_EQ(context.findPageRecord(140, -1), nullptr);
}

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
    for (uint32_t i = 0; i < LayoutContext::kCacheSize; ++i)
        ASSERT_TRUE(store(context, 1000 + 10 * i, 1000 + 10 * i, 0));
    ASSERT_EQ(context.cacheCount(), 64u);
    // Every record but 1000 and 1010 is used again; 1000 is on a screen.
    for (uint32_t i = 2; i < LayoutContext::kCacheSize; ++i)
        ASSERT_NE(context.findPageRecord(1000 + 10 * i, 0), nullptr);
    PageRecord* shown = context.findPageRecord(1000, 0);
    context.screen(0).pageRecord = shown;
    // 1000 is now the most recent, but shown; 1010 is the oldest.
    PageRecord* oldest = &context.cacheRecord(1);
    ASSERT_EQ(oldest->start, 1010u);

    ASSERT_TRUE(store(context, 5000, 5000, 0));
    EXPECT_EQ(context.cacheCount(), 64u);
    EXPECT_EQ(oldest->start, 5000u);
    EXPECT_EQ(context.findPageRecord(1010, 0), nullptr);
    EXPECT_EQ(startOf(context.findPageRecord(1000, 0)), 1000u);

    // The new record is the most recent; once shown it is kept over the
    // older records that no screen shows.
    context.screen(1).pageRecord = oldest;
    ASSERT_TRUE(store(context, 6000, 6000, 0));
    EXPECT_EQ(oldest->start, 5000u);
    EXPECT_EQ(startOf(context.findPageRecord(5000, 0)), 5000u);
    context.screen(0).reset();
    context.screen(1).reset();
}

TEST(LayoutContextTest, EstimatesGiveAtLeastOneCharacterPerPage) {
    LayoutContext context;
    EXPECT_EQ(context.charsPerPage(), 1u); // base font size 0
    ElementState settings;
    settings.style.sizeStep = 10;
    context.applySettings(settings);
    context.setViewRect(Rect(0, 0, 5, 5)); // smaller than one character
    context.computePageBox();
    EXPECT_EQ(context.charsPerPage(), 1u);

    context.setViewRect(Rect(0, 0, 200, 300));
    context.setColumnCount(2);
    context.computePageBox();
    // Columns of 100 x 300: (200 / 10) x (300 / 10) x 2 columns.
    EXPECT_EQ(context.charsPerPage(), 1200u);
    EXPECT_EQ(context.estimatePageNumber(0), 1);
    EXPECT_EQ(context.estimatePageNumber(100), 2);
    EXPECT_EQ(context.estimatePageNumber(3600), 4);
    EXPECT_EQ(context.pageStartEstimate(3), 2400u);
}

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
    LayoutContext plain;
    EXPECT_TRUE(plain.layoutFlag());
    EXPECT_EQ(plain.layoutParameter(), -1);
}
