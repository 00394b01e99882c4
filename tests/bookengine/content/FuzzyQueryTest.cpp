#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bookengine/content/FuzzyQuery.h"
#include "bookengine/vela/IndexTagReader.h"
#include "tests/bookengine/content/QueryFixtures.h"
#include "tests/bookengine/vela/IndexTestSupport.h"

using fixtures::Bytes;

namespace {

const uint8_t* bytes(const std::string& s) {
    return reinterpret_cast<const uint8_t*>(s.data());
}
std::string text(const std::vector<uint8_t>& v) {
    return std::string(v.begin(), v.end());
}

// Letters weigh themselves and "A" weighs as "a"; everything else weighs 0
// (so the terminator, the first code that weighs, is "A").
std::vector<uint8_t> letterTable() {
    std::vector<uint8_t> t(256, 0);
    for (int c = 'a'; c <= 'z'; ++c)
        t[c] = static_cast<uint8_t>(c);
    for (int c = '0'; c <= '9'; ++c)
        t[c] = 0; // digits are not letters here
    t['A'] = 'a';
    return t;
}

TEST(FuzzyQueryBytes, PrefixPatternAndRuns) {
    const std::vector<uint8_t> table = letterTable();
    struct Case {
        const char* word;
        std::string prefix; // without the terminator
        std::string pattern;
        std::vector<uint32_t> runs;
        bool longPrefix;
    } cases[] = {
        {"ab_c%d", "ab", "ab_cd", {4, 1}, false},
        {"%abc", "", "abc", {0, 3}, false},
        {"_abc", "", "_abc", {4}, false},
        {"a-b%c'd", "ab", "abcd", {2, 2}, false}, // weight 0 vanishes everywhere
        {"abcd%", "abcd", "abcd", {4, 0}, true},
        {"ab%%c", "ab", "abc", {2, 0, 1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        FuzzyQuery q;
        ASSERT_FALSE(FuzzyQuery::setWordBytes('_', '%', q, bytes(c.word),
                                              static_cast<uint32_t>(std::strlen(c.word)),
                                              table.data(), 256));
        EXPECT_EQ(text(q.prefix), c.prefix + "A");
        EXPECT_EQ(q.prefixLength, c.prefix.size());
        EXPECT_EQ(q.prefixKeyLength, int32_t(c.prefix.size() + 1));
        EXPECT_EQ(text(q.pattern), c.pattern);
        EXPECT_EQ(q.patternLength, int32_t(c.pattern.size()));
        EXPECT_EQ(q.runLengths, c.runs);
        EXPECT_EQ(q.runCount, c.runs.size());
        EXPECT_EQ(q.longPrefix, c.longPrefix);
    }
    // Nothing that counts: nothing stored, no failure.
    FuzzyQuery q;
    EXPECT_FALSE(FuzzyQuery::setWordBytes('_', '%', q, bytes("--"), 2, table.data(), 256));
    EXPECT_EQ(q.runCount, 0u);
    EXPECT_TRUE(q.pattern.empty());
    EXPECT_FALSE(FuzzyQuery::setWordBytes('_', '%', q, nullptr, 3, table.data(), 256));
    // Without a table the terminator is "a" and characters map as themselves.
    ASSERT_FALSE(FuzzyQuery::setWordBytes('_', '%', q, bytes("x1"), 2, nullptr, 0));
    EXPECT_EQ(text(q.prefix), "x1a");
    ASSERT_FALSE(FuzzyQuery::setRawText(q, 3, bytes("k07")));
    EXPECT_EQ(text(q.pattern), "k07");
    EXPECT_EQ(q.runCount, 0u);
    EXPECT_TRUE(q.prefix.empty());
}

TEST(FuzzyQueryUnits, BigEndianUnitsAndTerminator) {
    // Ordinals 0..5: 0 weighs nothing, 1..4 are letters, 5 is "_", 6 "%".
    const uint8_t weights[] = {0, 0, 0, 3, 0, 4, 0, 5, 0, 6, 0, 9, 0, 9};
    auto units = [](std::initializer_list<uint16_t> list) {
        Bytes out;
        for (uint16_t u : list) {
            out.push_back(static_cast<uint8_t>(u >> 8));
            out.push_back(static_cast<uint8_t>(u));
        }
        return out;
    };
    // "ab_c%d" as ordinals 1 2 5 3 6 4.
    const Bytes word = units({1, 2, 5, 3, 6, 4});
    FuzzyQuery q;
    ASSERT_FALSE(FuzzyQuery::setWordUnits(5, 6, q, word.data(), 6, weights, 7));
    // The terminator (ordinal 1, the first of non-zero weight) is big-endian
    // like the prefix: the backward LIKE walk uses both as one key.
    EXPECT_EQ(q.prefix, units({1, 2, 1}));
    EXPECT_EQ(q.prefixLength, 4u);
    EXPECT_EQ(q.prefixKeyLength, 6);
    EXPECT_EQ(q.pattern, units({1, 2, 5, 3, 4}));
    EXPECT_EQ(q.runLengths, (std::vector<uint32_t>{8, 2}));
    EXPECT_EQ(q.runUnits, (std::vector<uint32_t>{4, 1}));
    EXPECT_FALSE(q.longPrefix);
    const Bytes longer = units({1, 2, 3, 0, 6});
    ASSERT_FALSE(FuzzyQuery::setWordUnits(5, 6, q, longer.data(), 5, weights, 7));
    EXPECT_EQ(q.prefixLength, 6u); // ordinal 0 weighs nothing and is dropped
    EXPECT_TRUE(q.longPrefix);
}

TEST(LetterCountTable, CountsSortsAndBounds) {
    const std::vector<uint8_t> table = letterTable();
    LetterCountTable t;
    ASSERT_FALSE(LetterCountTable::buildBytes(t, bytes("aab"), 3, 0, 0, table.data(), 256));
    ASSERT_EQ(t.entries.count(), 2u);
    EXPECT_EQ(t.entries[0].letter, 'a');
    EXPECT_EQ(t.entries[0].count, 2);
    EXPECT_EQ(t.entries[1].letter, 'b');
    EXPECT_EQ(t.blankCount, 0);
    EXPECT_EQ(t.lengthBound, 0u);
    ASSERT_FALSE(LetterCountTable::buildBytes(t, bytes("aab"), 3, 5, 1, table.data(), 256));
    EXPECT_EQ(t.lengthBound, 4u); // min(1 + 3, 5)
    EXPECT_EQ(LetterCountTable::totalCount(t), 3u);

    // Sorted by mapped letter; "A" maps to "a" and counts with it, kept as
    // first met.
    ASSERT_FALSE(LetterCountTable::buildBytes(t, bytes("cAba"), 4, 0, 0, table.data(), 256));
    ASSERT_EQ(t.entries.count(), 3u);
    EXPECT_EQ(t.entries[0].letter, 'A');
    EXPECT_EQ(t.entries[0].count, 2);
    EXPECT_EQ(t.entries[2].letter, 'c');
    // Without a table letters compare raw.
    ASSERT_FALSE(LetterCountTable::buildBytes(t, bytes("aA"), 2, 0, 0, nullptr, 0));
    EXPECT_EQ(t.entries.count(), 2u);
    EXPECT_EQ(t.entries[0].letter, 'A');

    // Counts are 8-bit and saturate.
    const std::string many(300, 'a');
    ASSERT_FALSE(LetterCountTable::buildBytes(t, bytes(many), 300, 0, 0, table.data(), 256));
    EXPECT_EQ(t.entries[0].count, 255);

    // 16-bit letters through a 16-bit weight table (ordinal 2 weighs as 1).
    const uint8_t weights[] = {0, 0, 0, 7, 0, 7, 0, 8};
    const uint8_t letters[] = {0, 3, 0, 1, 0, 2};
    ASSERT_FALSE(LetterCountTable::buildUnits(t, letters, 3, 0, 2, weights, 4));
    ASSERT_EQ(t.entries.count(), 2u);
    EXPECT_EQ(t.entries[0].letter, 1);
    EXPECT_EQ(t.entries[0].count, 2);
    EXPECT_EQ(t.entries[1].letter, 3);
    EXPECT_EQ(t.lengthBound, 0u);
}

TEST(LetterCountTable, CompareLettersByMode) {
    const std::vector<uint8_t> table = letterTable();
    LetterCountEntry a{'A', 1};
    LetterCountEntry b{'b', 1};
    EXPECT_EQ(LetterCountTable::compareLetters(&a, &b, nullptr), 'A' - 'b');
    LetterCompareContext bytesMode{table.data(), 256, false};
    EXPECT_EQ(LetterCountTable::compareLetters(&a, &b, &bytesMode), 'a' - 'b');
    const uint8_t weights[] = {0, 0, 0, 20, 0, 10};
    LetterCountEntry one{1, 1};
    LetterCountEntry two{2, 1};
    LetterCompareContext unitsMode{weights, 3, true};
    EXPECT_EQ(LetterCountTable::compareLetters(&one, &two, &unitsMode), 10);
}

// The companion of a few words, opened as an index.
class NgramLookupTest : public ::testing::Test {
public:
    void SetUp() override {
        // Positional keys "x" + "aaa"/"bbb" + place for places 0..19, each
        // list shorter the further the place, and the letters of "ab".
        std::map<std::string, std::vector<uint32_t>> lists;
        for (int place = 0; place < 20; ++place) {
            std::vector<uint32_t> values;
            for (int v = 0; v < 40 - place; ++v)
                values.push_back(static_cast<uint32_t>(v));
            lists[std::string("xaaa") + char(101 + place)] = values;
            lists[std::string("xbbb") + char(101 + place)] = values;
        }
        lists["b"] = {1, 2};
        lists["x"] = {1, 2, 3};
        database =
            indextest::makeDatabase(fixtures::writeIndxRecords(querydata::postingIndex(lists, 37)));
        ASSERT_TRUE(database);
        ASSERT_FALSE(companion.open(database.get(), 0));
    }
    std::unique_ptr<RecordDatabase> database;
    IndexReader companion;
};

TEST_F(NgramLookupTest, PositionalKeysStopAtFourteenAndSkipTheFirst) {
    IndexTagReader tags(companion);
    const std::string run(20, 'x');
    struct Case {
        uint32_t length;
        uint32_t prefix;
        bool fromStart;
        bool fromEnd;
        std::vector<std::string> chosen; // the two shortest lists
    } cases[] = {
        {20, 0, true, false, {"xaaas", "xaaar"}}, // places 1..14 only
        {20, 0, false, true, {"xbbbs", "xbbbr"}}, // 0..14 before the last
        {2, 0, true, false, {"xaaaf"}},           // the first letter has no key
        {20, 16, true, false, {}},                // inside the literal prefix
        {1, 0, false, true, {"xbbbe"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << "/" << c.prefix);
        NgramSelection selection;
        EXPECT_FALSE(FuzzyQuery::lookupPositionalLettersBytes(selection, companion, bytes(run),
                                                              c.length, '_', nullptr, 0, tags,
                                                              c.prefix, c.fromStart, c.fromEnd));
        ASSERT_EQ(selection.filled(), c.chosen.size());
        for (size_t i = 0; i < c.chosen.size(); ++i) {
            uint32_t length = 0;
            const uint8_t* key = companion.entryKey(selection.slots[i].position, &length);
            ASSERT_TRUE(key);
            EXPECT_EQ(std::string(key, key + length), c.chosen[i]);
            EXPECT_EQ(selection.slots[i].tag, 37u);
        }
    }
}

TEST_F(NgramLookupTest, LettersAndPairsStopAtTheFirstMissingKey) {
    IndexTagReader tags(companion);
    NgramSelection selection;
    // "x" and "b" are there; "a" is not, so nothing after it is looked up.
    EXPECT_TRUE(FuzzyQuery::lookupLettersAndPairsBytes(bytes("xab"), 3, '_', nullptr, 0, tags,
                                                       selection, companion));
    ASSERT_EQ(selection.filled(), 1u);
    uint32_t length = 0;
    const uint8_t* key = companion.entryKey(selection.slots[0].position, &length);
    EXPECT_EQ(std::string(key, key + length), "x");
    // The wildcard is never looked up, nor a pair holding it.
    NgramSelection second;
    EXPECT_FALSE(FuzzyQuery::lookupLettersAndPairsBytes(bytes("x_b"), 3, '_', nullptr, 0, tags,
                                                        second, companion));
    EXPECT_EQ(second.filled(), 2u);
    key = companion.entryKey(second.slots[0].position, &length);
    EXPECT_EQ(std::string(key, key + length), "b"); // the shorter list first
}

} // namespace
