/*
 * Tests dictionary look-up in two layers: inflection rules applied to bare byte strings, then
 * searches over whole indexes. One fixture builds an in-memory database with a main, a suffix and
 * a rule index, and its helper turns each hit into a string of key and entry number that
 * expectations can compare. The other fixture writes a complete book to a temporary folder and
 * searches through the readers opened from it. Both hand the searches raw pointers to the
 * fixture's readers, so SetUp has to finish before a search is built. The last test sets the
 * collation against the stored key order and checks only that results stay bounded and valid.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "bookengine/vela/IndexSearch.h"
#include "bookengine/vela/VelaBook.h"
#include "tests/bookengine/content/QueryTestSupport.h"
#include "tests/bookengine/vela/IndexTestSupport.h"
#include "tests/fixtures/dictionary/DictionaryFixtures.h"

using fixtures::Bytes;

namespace {

std::string text(const uint8_t* p, uint32_t n) {
    return std::string(p, p + n);
}

TEST(ApplyInflectionRule, RuleShapes) {
    struct Case {
        std::string word;
        // Low byte values are codes that say what to do with the characters after them. Code 2
        // removes from the end and lists its characters backwards: for flies, 2 takes off s, e, i
        // to leave fl, then 3 appends y. Codes from 10 up leave bytes at the end untouched: 11
        // steps over the last s of sings, so the following 2 removes the g before it and gives
        // sins.
        Bytes rule;
        // 0 applies the rule as written; 1 runs it the other way round, so removals become
        // insertions and insertions become removals.
        int direction;
        const char* result; // null: not applicable
    } cases[] = {
        {"cats", {2, 's'}, 0, "cat"},
        {"cats", {2, 'x'}, 0, nullptr},
        {"flies", {2, 's', 'e', 'i', 3, 'y'}, 0, "fly"},
        {"undo", {1, 'u', 'n'}, 0, "do"},
        {"undo", {1, 'x', 'n'}, 0, nullptr},
        {"do", {4, 'r', 'e'}, 0, "redo"},
        {"sings", {11, 2, 'g'}, 0, "sins"},
        {"cats", {10}, 0, "cats"},
        {"cat", {2, 's'}, 1, "cats"},                       // the reverse direction inserts
        {"redo", {4, 'r', 'e'}, 1, "do"},                   // and removes at the start
        {"cats", {2, 's', 't', 'a', 'c', 'x'}, 0, nullptr}, // more than the word
        {"ab", {1, 'a', 2, 'b', 'a'}, 0, nullptr},          // both ends overlap
        {"ab", {13, 2, 'x'}, 0, nullptr},                   // keeps more than the word
        {"ab", {1, 'a', 'b', 'c'}, 0, nullptr},
        {"x", {'q'}, 0, nullptr}, // a character before any code
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        std::vector<uint8_t> buffer;
        uint32_t n = 0;
        const uint8_t* out = applyInflectionRule(
            buffer, c.direction, reinterpret_cast<const uint8_t*>(c.word.data()),
            static_cast<uint32_t>(c.word.size()), c.rule.data(),
            static_cast<uint32_t>(c.rule.size()), &n, true);
        // A rule that does not fit is reported by the null return alone; n is not looked at in
        // that case.
        if (!c.result) {
            EXPECT_EQ(out, nullptr);
        } else {
            // An assertion, not an expectation, because the next line reads through the pointer.
            ASSERT_NE(out, nullptr);
            EXPECT_EQ(text(out, n), c.result);
        }
    }
}

TEST(ApplyInflectionRule, OutputIsCappedAt255Bytes) {
    // 250 bytes plus the ten appended by the rule make 260, over the cap, so the whole result is
    // refused rather than cut short.
    std::string word(250, 'a');
    Bytes rule = {3};
    for (int i = 0; i < 10; ++i)
        rule.push_back('z');
    std::vector<uint8_t> buffer;
    uint32_t n = 0;
    EXPECT_EQ(applyInflectionRule(buffer, 0, reinterpret_cast<const uint8_t*>(word.data()), 250,
                                  rule.data(), static_cast<uint32_t>(rule.size()), &n, true),
              nullptr);
    // Leaves the code 3 and five z characters: 250 + 5 = 255, the longest output still accepted.
    rule.resize(6);
    ASSERT_NE(applyInflectionRule(buffer, 0, reinterpret_cast<const uint8_t*>(word.data()), 250,
                                  rule.data(), static_cast<uint32_t>(rule.size()), &n, true),
              nullptr);
    EXPECT_EQ(n, 255u);
}

using fixtures::mainIndex;
using fixtures::ruleIndex;
using fixtures::suffixIndex;

const std::vector<fixtures::MainEntry>& kWords = fixtures::dictionaryWords();

// Holds three indexes in one database, laid end to end, with the main index at record 0.
class IndexSearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<Bytes> records = mainIndex(kWords);
        // Has to be taken before the append: the count so far is the number the next record will
        // get. If the main index took 3 records, the suffix index would begin at record 3.
        const uint16_t suffix = static_cast<uint16_t>(records.size());
        for (Bytes& r : suffixIndex())
            records.push_back(r);
        const uint16_t rules = static_cast<uint16_t>(records.size());
        for (Bytes& r : ruleIndex())
            records.push_back(r);
        database = indextest::makeDatabase(records);
        ASSERT_TRUE(database);
        // open returns a value that tests false on success, hence the negative assertions.
        ASSERT_FALSE(main.open(database.get(), 0));
        ASSERT_FALSE(suffixes.open(database.get(), suffix));
        ASSERT_FALSE(ruleStrings.open(database.get(), rules));
    }

    // The last three parameters come in a different order from those of search, which takes
    // onRequest, compound and then inflections.
    std::vector<std::string> find(IndexReader* inflection, uint16_t language,
                                  const std::string& word, bool inflections = true,
                                  bool onRequest = true, bool compound = false) {
        IndexSearch search(&main, nullptr, nullptr, inflection, language, nullptr);
        std::vector<IndexSearchResult> results;
        search.search(reinterpret_cast<const uint8_t*>(word.data()),
                      static_cast<uint32_t>(word.size()), results, onRequest, compound, inflections,
                      65001);
        std::vector<std::string> keys;
        for (const IndexSearchResult& r : results) {
            // Even a hit reached through the inflection index must point into the main index.
            // Expectations are used here because gtest's fatal assertions need a function that
            // returns void.
            EXPECT_EQ(r.index, &main);
            WideString key;
            EXPECT_FALSE(main.readEntryKey(key, r.position));
            // Each wide unit is narrowed to one char, which is enough for the ASCII keys expected
            // here. The number after the # depends on the entry's place in the index, so inserting
            // fixture words can shift the expected strings.
            keys.push_back(std::string(key.data(), key.data() + key.length()) + "#" +
                           std::to_string(main.entryNumber(r.position)));
        }
        return keys;
    }

    // Declared before the readers so that it is destroyed after them; they were opened on its raw
    // pointer.
    std::unique_ptr<RecordDatabase> database;
    IndexReader main;
    IndexReader suffixes;
    IndexReader ruleStrings;
};

using Keys = std::vector<std::string>;

TEST_F(IndexSearchTest, ExactElisionAndRedirects) {
    EXPECT_EQ(find(nullptr, 12, "l'homme"), Keys{"homme#9"}); // French loses "l'"
    EXPECT_EQ(find(nullptr, 9, "l'homme"), Keys{});           // English keeps it
    // E2 80 99 is U+2019, the typographic apostrophe, which must elide just like the ASCII one.
    EXPECT_EQ(find(nullptr, 12, "l\xE2\x80\x99homme"), Keys{"homme#9"});
    EXPECT_EQ(find(nullptr, 9, "colour"), Keys{"color#3"}); // two redirects, one result
    EXPECT_EQ(find(nullptr, 9, "dog"), Keys{"dog#6"});
}

TEST_F(IndexSearchTest, InflectionKinds) {
    IndexSearch suffixSearch(&main, nullptr, nullptr, &suffixes, 9, nullptr);
    EXPECT_EQ(suffixSearch.inflectionKind(), 1);
    IndexSearch ruleSearch(&main, nullptr, nullptr, &ruleStrings, 9, nullptr);
    EXPECT_EQ(ruleSearch.inflectionKind(), 2);
    // The main index stands in as an inflection index of neither form, which yields kind 0.
    IndexSearch none(&main, nullptr, nullptr, &main, 9, nullptr);
    EXPECT_EQ(none.inflectionKind(), 0);
}

TEST_F(IndexSearchTest, SuffixTable) {
    EXPECT_EQ(find(&suffixes, 9, "flies"), Keys{"fly#7"});
    EXPECT_EQ(find(&suffixes, 7, "hunden"), Keys{"hund#10"}); // class 3 holds
    EXPECT_EQ(find(&suffixes, 7, "kinden"), Keys{});          // class 2 does not
    // The same word was found above, so the empty result comes from the inflections flag alone.
    EXPECT_EQ(find(&suffixes, 9, "flies", false), Keys{});
    EXPECT_EQ(find(&suffixes, 9, "ds"), Keys{}); // two bytes: no inflection search
}

TEST_F(IndexSearchTest, RuleStrings) {
    EXPECT_EQ(find(&ruleStrings, 9, "cats"), Keys{"cat#2"});
    EXPECT_EQ(find(&ruleStrings, 9, "flies"), Keys{"fly#7"});
    EXPECT_EQ(find(&ruleStrings, 9, "dogs"), Keys{}); // rule 5 is not dog's
    EXPECT_EQ(find(&ruleStrings, 9, "catx"), Keys{"cat#2"});
}

TEST_F(IndexSearchTest, Compounds) {
    // German: the first part is a key, the rest after a linking s is one.
    EXPECT_EQ(find(nullptr, 7, "arbeitsamt", true, false, false), (Keys{"amt#0", "arbeit#1"}));
    // The last two arguments are onRequest and compound. With onRequest false the German split
    // runs by itself; with it true, the split needs compound to be true as well.
    EXPECT_EQ(find(nullptr, 7, "arbeitsamt", true, true, false).size(), 0u); // declined
    EXPECT_EQ(find(nullptr, 7, "arbeitsamt", true, true, true).size(), 2u);
    // Other languages only on request.
    EXPECT_EQ(find(nullptr, 9, "hausamt", true, false, false), Keys{});
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(find(nullptr, 9, "hausamt", true, true, true), (Keys{"amt#0", "haus#8"}));
}

// The whole dictionary book: the Japanese path through the reading index,
// sub-indexes opened by name and the second index's pairs.
class DictionaryBookSearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        written = fixtures::writeDictionaryBook(folder.path("dict.vela"));
        ASSERT_TRUE(written.written);
        book = fixtures::openVelaBookFile(folder.path("dict.vela"));
        ASSERT_TRUE(book);
        // Unlike IndexReader::open, this call returns true on success.
        ASSERT_TRUE(book->openIndexByKind(0, main));
        ASSERT_TRUE(book->openIndexByKind(1, second));
        ASSERT_TRUE(book->openIndexByKind(2, third));
    }

    // Keys as entry numbers of the main index.
    std::vector<int32_t> cjk(const std::u16string& word, bool withThird = true) {
        IndexSearch search(&main, &second, withThird ? &third : nullptr, nullptr, 0x411,
                           book.get());
        std::vector<IndexSearchResult> results;
        // Starts as true so that a failed search that never writes the flag shows up as a mismatch
        // with the return value.
        bool found = true;
        const bool any = search.searchCjk(WideString(word.c_str()), results, &found);
        EXPECT_EQ(any, found);
        std::vector<int32_t> numbers;
        // Positions are converted through main, so a hit from a reading must already have been
        // resolved to a main index entry.
        for (const IndexSearchResult& r : results)
            numbers.push_back(main.entryNumber(r.position));
        return numbers;
    }

    // The first member, so it is destroyed last, after the book and readers that use the file
    // inside it.
    fixtures::TempFolder folder;
    fixtures::DictionaryBook written;
    std::unique_ptr<VelaBook> book;
    IndexReader main;
    IndexReader second;
    IndexReader third;
};

using Numbers = std::vector<int32_t>;

TEST_F(DictionaryBookSearchTest, JapaneseThroughTheReadingIndex) {
    // The escapes are UTF-8 for 日本, and those below for 日本語, 食 and 食事. Looking the numbers up
    // keeps the expectations independent of the word order in the fixture.
    const int32_t nihon = fixtures::dictionaryWordNumber("\xE6\x97\xA5\xE6\x9C\xAC");
    const int32_t nihongo = fixtures::dictionaryWordNumber("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E");
    const int32_t shoku = fixtures::dictionaryWordNumber("\xE9\xA3\x9F");
    const int32_t shokuji = fixtures::dictionaryWordNumber("\xE9\xA3\x9F\xE4\xBA\x8B");
    struct Case {
        std::u16string word;
        Numbers expected;
    } cases[] = {
        {u"日本", {nihon}}, // the main index itself
        {u"食事", {shokuji}},
        {u"にほん", {nihon}}, // a reading
        {u"にほんご", {nihongo}},
        {u"しょく", {shoku}},
        {u"食べた", {shoku}}, // the stem 食 with kana, not 食事
        {u"日本だ", {}},      // no reading index entry begins with 日本
        {u"かな", {}},        // no ideograph to stem on
        {u"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.word.begin(), c.word.end()));
        EXPECT_EQ(cjk(c.word), c.expected);
    }
    EXPECT_EQ(cjk(u"にほん", false), Numbers{}); // no reading index, no readings
    EXPECT_EQ(cjk(u"日本", false), Numbers{nihon});
}

TEST_F(DictionaryBookSearchTest, SubIndexesAndPairedValues) {
    IndexSearch search(&main, &second, &third, nullptr, 0x411, book.get());
    IndexReader* reading = nullptr;
    // The second argument is the name's length in units, 7 for reading.
    EXPECT_EQ(search.subIndex(u"reading", 7, &reading), 42); // "main" pairs it with 42
    ASSERT_NE(reading, nullptr);
    WideString name;
    EXPECT_FALSE(reading->getName(name));
    EXPECT_EQ(name, WideString(u"reading"));
    IndexReader* again = nullptr;
    EXPECT_EQ(search.subIndex(u"reading", 7, &again), 42);
    EXPECT_EQ(again, reading); // opened once
    // Starts out non-null so that the check below proves a failed look-up clears the pointer.
    IndexReader* none = reading;
    EXPECT_EQ(search.subIndex(u"absent", 6, &none), 0xFF);
    EXPECT_EQ(none, nullptr);

    // Pairs are looked up by a record number counted from firstExtra, not from the start of the
    // file: with firstExtra 10 and the main index at record 14, it would be 4.
    const uint32_t mainNumber = written.records[fixtures::kDictMain] - written.firstExtra;
    EXPECT_EQ(search.pairedValue(WideString(u"reading"), mainNumber, 6), 7);
    // This and the next two calls each change one argument of the successful call, so number, tag
    // and name are each shown to matter; a miss gives 0xFF.
    EXPECT_EQ(search.pairedValue(WideString(u"reading"), mainNumber + 1, 6), 0xFF);
    EXPECT_EQ(search.pairedValue(WideString(u"reading"), mainNumber, 7), 0xFF); // no tag 7
    EXPECT_EQ(search.pairedValue(WideString(u"nobody"), mainNumber, 6), 0xFF);
    IndexSearch withoutSecond(&main, nullptr, &third, nullptr, 0x411, nullptr);
    EXPECT_EQ(withoutSecond.pairedValue(WideString(u"reading"), mainNumber, 6), 0xFF);
    EXPECT_EQ(withoutSecond.subIndex(u"reading", 7, &none), 0xFF); // no owner to open it
}

TEST(IndexSearchHostile, CollationThatDisagreesWithTheKeyOrder) {
    // Keys stored in byte order under a table that weighs them in reverse:
    // look-ups land anywhere, but every search ends and finds only entries.
    Bytes reversed(256);
    // Byte 0 weighs 255 and byte 255 weighs 0, so b (98, weight 157) sorts before a (97, weight
    // 158) although it is stored after it.
    for (int i = 0; i < 256; ++i)
        reversed[i] = static_cast<uint8_t>(255 - i);
    std::vector<Bytes> records = mainIndex(kWords, reversed);
    const uint16_t rules = static_cast<uint16_t>(records.size());
    for (Bytes& r : ruleIndex())
        records.push_back(r);
    std::unique_ptr<RecordDatabase> database = indextest::makeDatabase(records);
    ASSERT_TRUE(database);
    IndexReader main;
    IndexReader ruleStrings;
    ASSERT_FALSE(main.open(database.get(), 0));
    ASSERT_FALSE(ruleStrings.open(database.get(), rules));
    for (const std::string word : {"cats", "colour", "flies", "arbeitsamt", "zzz", "a", "dogs"}) {
        SCOPED_TRACE(word);
        IndexSearch search(&main, nullptr, nullptr, &ruleStrings, 7, nullptr);
        std::vector<IndexSearchResult> results;
        // German with compounds and inflections both enabled, so those paths also meet the
        // contradictory order.
        search.search(reinterpret_cast<const uint8_t*>(word.data()),
                      static_cast<uint32_t>(word.size()), results, false, true, true, 65001);
        // More hits than there are words would mean that some entry was reported twice.
        EXPECT_LE(results.size(), kWords.size());
        for (const IndexSearchResult& r : results) {
            // Kept signed so that a negative entry number fails the lower bound instead of
            // wrapping to a large value.
            const int32_t n = main.entryNumber(r.position);
            EXPECT_GE(n, 0);
            EXPECT_LT(n, static_cast<int32_t>(kWords.size()));
        }
    }
}

} // namespace
