/*
 * Checks the dictionary lookup at two levels: applyInflectionRule on single words and rules, and
 * IndexSearch over indexes held in a record database. The fixture lays a main, a suffix and a rule
 * index one after another into one database and opens a reader on each. Its find helper runs one
 * search and turns the results into "key#entry number" strings, which the tests compare in order.
 * The language number and the inflection index passed to find decide which ways of changing the
 * word are tried.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "bookengine/vela/IndexSearch.h"
#include "tests/bookengine/index/IndexTestSupport.h"
#include "tests/fixtures/dictionary/DictionaryFixtures.h"

using fixtures::Bytes;

namespace {


std::string text(const uint8_t* p, uint32_t n) { return std::string(p, p + n); }

// A rule is a row of codes, with characters after those that need them. In direction 0, code 2
// removes at the end, 1 removes at the start, 3 adds at the end and 4 adds at the start; from 10
// on, a code steps over code - 10 characters at the end. So {2, 's', 'e', 'i', 3, 'y'} takes s, e
// and i off "flies", read backwards, and adds y: "fly". {11, 2, 'g'} keeps the last s of "sings"
// and removes the g before it.
TEST(ApplyInflectionRule, RuleShapes) {
    struct Case {
        std::string word;
        Bytes rule;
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
        {"cat", {2, 's'}, 1, "cats"},     // the reverse direction inserts
        {"redo", {4, 'r', 'e'}, 1, "do"}, // and removes at the start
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
        // The result is not a terminated string: its length comes back in n, and a null pointer
        // means that the rule does not fit the word.
        const uint8_t* out = applyInflectionRule(
            buffer, c.direction, reinterpret_cast<const uint8_t*>(c.word.data()),
            static_cast<uint32_t>(c.word.size()), c.rule.data(),
            static_cast<uint32_t>(c.rule.size()), &n, true);
        if (!c.result) {
            EXPECT_EQ(out, nullptr);
        } else {
            // Has to stop the test on failure, since the next line reads through the pointer.
            ASSERT_NE(out, nullptr);
            EXPECT_EQ(text(out, n), c.result);
        }
    }
}

// A result of 255 bytes is still allowed: 250 letters plus ten added ones give 260 and are
// refused, 250 plus five fit exactly.
TEST(ApplyInflectionRule, OutputIsCappedAt255Bytes) {
    std::string word(250, 'a');
    Bytes rule = {3};
    for (int i = 0; i < 10; ++i)
        rule.push_back('z');
    std::vector<uint8_t> buffer;
    uint32_t n = 0;
    EXPECT_EQ(applyInflectionRule(buffer, 0, reinterpret_cast<const uint8_t*>(word.data()), 250,
                                  rule.data(), static_cast<uint32_t>(rule.size()), &n, true),
              nullptr);
    // Keeps code 3 and five of the ten letters.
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

class IndexSearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<Bytes> records = mainIndex(kWords);
        // Taken before the suffix records are appended, since the current size is the number of
        // the next index's header record. The rule index is placed the same way.
        const uint16_t suffix = static_cast<uint16_t>(records.size());
        for (Bytes& r : suffixIndex())
            records.push_back(r);
        const uint16_t rules = static_cast<uint16_t>(records.size());
        for (Bytes& r : ruleIndex())
            records.push_back(r);
        database = indextest::makeDatabase(records);
        ASSERT_TRUE(database);
        // open answers with a status, where zero is success.
        ASSERT_FALSE(main.open(database.get(), 0));
        ASSERT_FALSE(suffixes.open(database.get(), suffix));
        ASSERT_FALSE(ruleStrings.open(database.get(), rules));
    }

    // With the defaults, onRequest is true and compound false, so a word is not split into parts.
    // Splitting happens when compound is true, or for German when onRequest is false.
    std::vector<std::string> find(IndexReader* inflection, uint16_t language,
                                  const std::string& word, bool inflections = true,
                                  bool onRequest = true, bool compound = false) {
        IndexSearch search(&main, nullptr, nullptr, inflection, language, nullptr);
        std::vector<IndexSearchResult> results;
        // search takes the inflection switch after the two compound switches, while find takes it
        // before them. Code page 65001 says that the word is UTF-8.
        search.search(reinterpret_cast<const uint8_t*>(word.data()),
                      static_cast<uint32_t>(word.size()), results, onRequest, compound,
                      inflections, 65001);
        std::vector<std::string> keys;
        for (const IndexSearchResult& r : results) {
            EXPECT_EQ(r.index, &main);
            WideString key;
            EXPECT_FALSE(main.readEntryKey(key, r.position));
            keys.push_back(std::string(key.data(), key.data() + key.length()) + "#" +
                           std::to_string(main.entryNumber(r.position)));
        }
        return keys;
    }

    // Declared before the readers that were opened on it, so it is destroyed after them.
    std::unique_ptr<RecordDatabase> database;
    IndexReader main;
    IndexReader suffixes;
    IndexReader ruleStrings;
};

using Keys = std::vector<std::string>;

TEST_F(IndexSearchTest, ExactElisionAndRedirects) {
    EXPECT_EQ(find(nullptr, 12, "l'homme"), Keys{"homme#9"}); // French loses "l'"
    EXPECT_EQ(find(nullptr, 9, "l'homme"), Keys{});          // English keeps it
    // The typographic apostrophe, three bytes in UTF-8, is cut off like the plain one.
    EXPECT_EQ(find(nullptr, 12, "l\xE2\x80\x99homme"), Keys{"homme#9"});
    EXPECT_EQ(find(nullptr, 9, "colour"), Keys{"color#3"}); // two redirects, one result
    EXPECT_EQ(find(nullptr, 9, "dog"), Keys{"dog#6"});
}

// The kind is read from the index itself: 1 for a suffix table, 2 for rule strings, and 0 for an
// index with neither, such as the main one.
TEST_F(IndexSearchTest, InflectionKinds) {
    IndexSearch suffixSearch(&main, nullptr, nullptr, &suffixes, 9, nullptr);
    EXPECT_EQ(suffixSearch.inflectionKind(), 1);
    IndexSearch ruleSearch(&main, nullptr, nullptr, &ruleStrings, 9, nullptr);
    EXPECT_EQ(ruleSearch.inflectionKind(), 2);
    IndexSearch none(&main, nullptr, nullptr, &main, 9, nullptr);
    EXPECT_EQ(none.inflectionKind(), 0);
}

TEST_F(IndexSearchTest, SuffixTable) {
    EXPECT_EQ(find(&suffixes, 9, "flies"), Keys{"fly#7"});
    EXPECT_EQ(find(&suffixes, 7, "hunden"), Keys{"hund#10"}); // class 3 holds
    EXPECT_EQ(find(&suffixes, 7, "kinden"), Keys{});          // class 2 does not
    // The same word and table as in the first check, with inflections switched off.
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
    EXPECT_EQ(find(nullptr, 7, "arbeitsamt", true, true, false).size(), 0u); // declined
    EXPECT_EQ(find(nullptr, 7, "arbeitsamt", true, true, true).size(), 2u);
    // Other languages only on request.
    EXPECT_EQ(find(nullptr, 9, "hausamt", true, false, false), Keys{});
    // "haus" and "amt" meet without a linking letter.
    EXPECT_EQ(find(nullptr, 9, "hausamt", true, true, true), (Keys{"amt#0", "haus#8"}));
}

} // namespace
