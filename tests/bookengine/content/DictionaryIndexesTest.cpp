// Interactions between items over three fixture indexes in one record
// database: the item index (tag 40: groups), the group index (tags 23 and
// 37: partner groups and their descriptions) and the description index.

#include "bookengine/content/DictionaryIndexes.h"

#include "bookengine/base/RecordDatabase.h"
#include "bookengine/content/IndexTable.h"
#include "tests/bookengine/vela/IndexTestSupport.h"
#include "tests/fixtures/indx/IndxWriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using fixtures::Bytes;
using fixtures::IndxSpec;
using fixtures::IndxTagDef;
using indextest::bytesOf;

namespace {

// One inner list of values stands for one tag, in the order of the tag list the entry is written
// with. For "g0" the lists {1, 1} and {0, 2} go to tags 23 and 37, and the two pair up by place:
// partner group 1 with description 0, then group 1 with description 2. An entry with no lists,
// such as "g2", carries no tag values.
struct Entry {
    std::string key;
    std::vector<std::vector<uint32_t>> values;
};

IndxSpec indexOf(const std::vector<IndxTagDef>& tags, const std::vector<Entry>& entries) {
    IndxSpec spec;
    spec.tags = tags;
    // The helper at() divides by this same 2 to turn an entry number into a position, so the two
    // must change together.
    spec.entriesPerRecord = 2; // the entries span data records
    for (const Entry& entry : entries)
        spec.entries.push_back({bytesOf(entry.key), fixtures::tagValuesData(tags, entry.values)});
    return spec;
}

// Items: aspirin in group 0, beer in 1, coffee in 2, dairy in 3.
// Group 0 lists group 1 twice (descriptions 0 and 2), group 1 lists group 0
// (the mirror, description 1), group 2 none, group 3 lists 2, 0 and 1 with
// descriptions 2, 9 (past the three descriptions) and 0.
class DictionaryIndexesTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::vector<IndxTagDef> itemTags = {{40, 1, 0x03, 0}, {0, 0, 0, 1}};
        const std::vector<IndxTagDef> groupTags = {
            {23, 1, 0x03, 0}, {37, 1, 0x0C, 0}, {0, 0, 0, 1}};
        const std::vector<IndxTagDef> textTags = {{1, 1, 0x01, 0}, {0, 0, 0, 1}};
        const auto items = fixtures::writeIndxRecords(indexOf(
            itemTags, {{"aspirin", {{0}}}, {"beer", {{1}}}, {"coffee", {{2}}}, {"dairy", {{3}}}}));
        const auto groups =
            fixtures::writeIndxRecords(indexOf(groupTags, {{"g0", {{1, 1}, {0, 2}}},
                                                           {"g1", {{0}, {1}}},
                                                           {"g2", {}},
                                                           {"g3", {{2, 0, 1}, {2, 9, 0}}}}));
        const auto texts = fixtures::writeIndxRecords(
            indexOf(textTags, {{"d0", {{0}}}, {"d1", {{1}}}, {"d2", {{2}}}}));
        // The three indexes lie one behind the other in a single database. The item index
        // therefore has its header at record 0, and the other two start at the summed sizes of
        // what precedes them.
        std::vector<Bytes> records = items;
        records.insert(records.end(), groups.begin(), groups.end());
        records.insert(records.end(), texts.begin(), texts.end());
        groupRecord = static_cast<uint16_t>(items.size());
        textRecord = static_cast<uint16_t>(items.size() + groups.size());
        indexes.reset(); // its readers hold records of the old database
        database = indextest::makeDatabase(records);
        indexes.reset(DictionaryIndexes::create());
        ASSERT_TRUE(indexes);
        ASSERT_FALSE(indexes->open(database.get(), 0, groupRecord, textRecord));
    }

    // The list handed over by address is a member of the fixture, so the pointer stays good while
    // a test runs its searches.
    void setItems(const std::vector<std::u16string>& names) {
        items.clear();
        for (const auto& name : names)
            ASSERT_GE(items.append(WideString(name.c_str())), 0);
        indexes->setItems(&items);
    }

    // Objects from create() go back through destroy(), so the smart pointer can't use plain
    // delete.
    struct Deleter {
        void operator()(DictionaryIndexes* indexes) const { DictionaryIndexes::destroy(indexes); }
    };
    // Members are destroyed in reverse order of declaration. Keeping the database ahead of the
    // indexes means the readers let go of their records while the database still exists.
    std::unique_ptr<RecordDatabase> database;
    std::unique_ptr<DictionaryIndexes, Deleter> indexes;
    TypedSegmentedArray<WideString> items;
    uint16_t groupRecord = 0;
    uint16_t textRecord = 0;
};

// Positions as flat entry numbers of two-entry data records.
IndexPosition at(int32_t number) {
    // Data records count from 1 because record 0 of an index is its header. Entry 3 becomes {2,
    // 1}, the second entry of the second data record.
    return {1 + number / 2, number % 2};
}

TEST_F(DictionaryIndexesTest, FindsEachInteractionOnce) {
    // Items, groups and descriptions are written here as flat entry numbers and compared through
    // at().
    struct Found {
        int32_t itemI, itemJ, groupX, groupY;
        IndexPosition description;
    };
    struct Case {
        const char* what;
        std::vector<std::u16string> items;
        bool result;
        bool error;
        std::vector<Found> matches;
    };
    // In the out-of-range case group 3 lists group 2 before group 0, yet the expected matches
    // follow the item list: aspirin (0) comes before coffee (2). Group 1 is listed too but gives
    // no match, since beer is not among the items.
    const Case cases[] = {
        {"no shared group pair", {u"aspirin", u"coffee"}, false, false, {}},
        {"a partner listed twice", {u"aspirin", u"beer"}, true, false, {{0, 1, 0, 1, at(0)}}},
        {"the mirrored pair and an item named twice",
         {u"aspirin", u"beer", u"aspirin"},
         true,
         false,
         {{0, 1, 0, 1, at(0)}}},
        {"descriptions in and out of range",
         {u"dairy", u"aspirin", u"coffee"},
         true,
         false,
         {{3, 0, 3, 0, kIndexPastEnd}, {3, 2, 3, 2, at(2)}}},
        {"one missing item", {u"aspirin", u"none", u"beer"}, false, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The framework has already run this once; running it again gives every case a fresh set
        // of indexes, with no matches left from the case before.
        SetUp();
        setItems(c.items);
        // Starts as the opposite of the expected flag, so a call that left it unwritten would fail
        // the check.
        bool error = !c.error;
        EXPECT_EQ(indexes->findInteractions(&error), c.result);
        EXPECT_EQ(error, c.error);
        // Fatal on purpose: the loop below indexes both lists by the same number.
        ASSERT_EQ(indexes->matchCount(), c.matches.size());
        for (uint32_t k = 0; k < c.matches.size(); ++k) {
            const InteractionMatch* match = indexes->match(k);
            ASSERT_NE(match, nullptr);
            const Found& want = c.matches[k];
            EXPECT_EQ(match->itemI, at(want.itemI)) << k;
            EXPECT_EQ(match->itemJ, at(want.itemJ)) << k;
            EXPECT_EQ(match->groupX, at(want.groupX)) << k;
            EXPECT_EQ(match->groupY, at(want.groupY)) << k;
            EXPECT_EQ(match->description, want.description) << k;
        }
        EXPECT_EQ(indexes->match(indexes->matchCount()), nullptr);
    }
}

// A true result from open means that at least one index failed; the ones that could be opened stay
// usable.
TEST_F(DictionaryIndexesTest, OpenReportsAnIndexThatFailsAndTriesTheOthers) {
    DictionaryIndexes* other = DictionaryIndexes::create();
    ASSERT_NE(other, nullptr);
    // Record 1 is a data record, not an index header; 999 is no record.
    EXPECT_TRUE(other->open(database.get(), 0, 1, textRecord));
    EXPECT_TRUE(other->itemIndex()->reader()->isOpen());
    EXPECT_FALSE(other->groupIndex()->reader()->isOpen());
    EXPECT_TRUE(other->descriptionIndex()->reader()->isOpen());
    // The same object is opened a second time without a close, now with the description index as
    // the failing one.
    EXPECT_TRUE(other->open(database.get(), 0, groupRecord, 999));
    // Without a usable group index nothing is searched.
    other->close();
    // Preset to true to show that a search without indexes clears the flag: finding nothing this
    // way is no error.
    bool error = true;
    EXPECT_FALSE(other->findInteractions(&error));
    EXPECT_FALSE(error);
    DictionaryIndexes::destroy(other);
}

} // namespace
