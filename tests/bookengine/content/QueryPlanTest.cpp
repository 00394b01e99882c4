// Queries whose clauses are walked by the plan their costs choose (a
// prefix's run, the n-gram companion's posting lists, the smaller operand
// first) give exactly what a plain scan of every key gives, forward and
// backward, in a book with the companion and in one without.
#include "bookengine/content/SqlQuery.h"

#include "bookengine/base/EncodedString.h"
#include "bookengine/base/OebUrl.h"
#include "bookengine/base/RecordDatabase.h"
#include "bookengine/content/ContentSource.h"
#include "bookengine/content/QueryResult.h"
#include "tests/bookengine/content/QueryFixtures.h"
#include "tests/fixtures/dictionary/DictionaryFixtures.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

WideString wide(const std::string& text) {
    WideString out;
    out.fromUtf8(text);
    return out;
}

// Plain recursive LIKE over bytes, the yardstick for the engine: "_" takes one byte, "%" first
// tries to take none and then gives up one key byte and tries again. For "abc" and "a%c", "a" is
// used up, "c" fails on "bc", "%" takes the b, and "c" meets "c". It folds no case, and its cost
// grows with each "%", which keys of at most seven letters keep small.
bool likeHolds(const std::string& key, const std::string& pattern) {
    if (pattern.empty())
        return key.empty();
    if (pattern[0] == '%')
        return likeHolds(key, pattern.substr(1)) ||
               (!key.empty() && likeHolds(key.substr(1), pattern));
    return !key.empty() && (pattern[0] == '_' || pattern[0] == key[0]) &&
           likeHolds(key.substr(1), pattern.substr(1));
}

// 3,000 words of 3 to 7 letters from a to h, in byte order: prefix runs of
// tens to hundreds of keys over several records.
std::vector<std::string> makeWords() {
    // The standard fixes this generator's numbers for a given seed, and plain remainders are used
    // instead of a distribution, whose results may differ between libraries. So the words are the
    // same in each run.
    std::mt19937 random(7);
    // The set drops repeated draws and sorts by bytes. The loop ends because lengths 3 to 7 over
    // eight letters allow far more than 3,000 different words.
    std::set<std::string> words;
    while (words.size() < 3000) {
        std::string word(3 + random() % 5, 'a');
        for (char& c : word)
            c = static_cast<char>('a' + random() % 8);
        words.insert(word);
    }
    return {words.begin(), words.end()};
}

// Opens a written book and gives the caller its source, which the caller must release; null stands
// for a database or source that did not open. 65001 is the code page number of UTF-8.
ContentSource* openBook(const std::string& path) {
    EncodedString encoded(path.c_str());
    int32_t error = 0;
    RecordDatabase* database = openRecordDatabase(&encoded, 0x1 | (2u << 2), 0, 0, &error);
    ContentSource* source = nullptr;
    if (!database || openBookSource(database, 0, &source, 65001) != 0)
        return nullptr;
    OebUrl url;
    OebUrl::setFromText(url, wide(path));
    source->setAddress(url);
    return source;
}

// Writes two books with the same words for each test, one without the n-gram companion
// (m_sources[0]) and one with it (m_sources[1]), so a bool can pick the book.
class QueryPlanTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id in the name keeps test programs that run at the same time out of each
        // other's folder.
        m_folder = (std::filesystem::temp_directory_path() /
                    ("pwg-query-plan-" + std::to_string(::getpid())))
                       .string();
        std::filesystem::create_directories(m_folder);
        fixtures::IndxSpec main;
        main.tags = {{1, 1, 0x01, 0}, {0, 0, 0, 1}};
        main.collationTable = fixtures::identityCollation();
        main.entriesPerRecord = 200;
        // The words are sorted and the collation is the identity, so word i becomes entry i. The
        // tests rely on this when they compare entry numbers with positions in m_words.
        for (uint32_t i = 0; i < m_words.size(); ++i)
            main.entries.push_back({fixtures::bytesOf(m_words[i]), fixtures::tagData({0x01}, {i})});
        const fixtures::IndxSpec ngrams = querydata::ngramIndex(m_words);
        for (uint32_t companion = 0; companion < 2; ++companion) {
            const std::string path = m_folder + (companion ? "/with.vela" : "/without.vela");
            const fixtures::WrittenBook written =
                querydata::writeQueryBook(path, main, companion ? &ngrams : nullptr);
            // A fatal failure here leaves SetUp early, yet TearDown still runs, which is why it
            // checks each source for null.
            ASSERT_TRUE(written.written);
            // Each turn overwrites this text, so prepare() queries both books with the record
            // number of the second. That needs the main index to begin at the same record in both.
            m_from = "SELECT * FROM '$tableid=" + std::to_string(written.records[0]) + "' AS w ";
            m_sources[companion] = openBook(path);
            ASSERT_NE(m_sources[companion], nullptr);
        }
    }
    void TearDown() override {
        for (ContentSource* source : m_sources)
            if (source)
                source->release();
        // With an error code argument a failed removal does not throw out of TearDown.
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    // The query over a book; null when it does not prepare.
    QueryResult* prepare(const std::string& where, bool companion) {
        // The check below is not fatal, so a query that fails leaves this null, and callers must
        // test the pointer before they walk it.
        QueryResult* result = nullptr;
        EXPECT_EQ(runSqlQuery(wide(m_from + where), m_sources[companion], result), kScriptOk);
        return result;
    }

    const std::vector<std::string> m_words = makeWords();
    std::string m_folder;
    std::string m_from;
    ContentSource* m_sources[2] = {nullptr, nullptr};
};

TEST_F(QueryPlanTest, PlannedWalksGiveThePlainScansMatches) {
    // A word from the middle of the list, sure to be a key. It has at least three letters, so
    // substr(1, 2) below gives a full pair.
    const std::string word = m_words[1234];
    auto like = [](const std::string& pattern) {
        // The pattern is captured by value because the returned function outlives the argument.
        return [pattern](const std::string& key) { return likeHolds(key, pattern); };
    };
    const struct {
        std::string where;
        std::function<bool(const std::string&)> holds;
    } cases[] = {
        {"WHERE w LIKE 'ab%'", like("ab%")},
        {"WHERE w LIKE 'a%'", like("a%")},
        {"WHERE w LIKE 'a%hc'", like("a%hc")},
        {"WHERE w LIKE 'b_c%'", like("b_c%")},
        {"WHERE w LIKE '%bc%'", like("%bc%")},
        {"WHERE w LIKE '%a%b%'", like("%a%b%")},
        {"WHERE w LIKE '%'", like("%")},
        {"WHERE (w LIKE 'ab%' OR w LIKE 'ba%') AND w LIKE '%c%'",
         [](const std::string& k) {
             // Each predicate repeats its clause by hand. Where a clause reduces to something
             // simpler, as with the doubled 'cd%', the predicate states the simpler form, so a key
             // found by both operands must still come out once.
             return (likeHolds(k, "ab%") || likeHolds(k, "ba%")) && likeHolds(k, "%c%");
         }},
        {"WHERE (w LIKE 'cd%' OR w LIKE 'cd%') AND w LIKE '%dd%'",
         [](const std::string& k) { return likeHolds(k, "cd%") && likeHolds(k, "%dd%"); }},
        {"WHERE w LIKE '%hh%' AND (w LIKE 'e%' OR w LIKE 'g%')",
         [](const std::string& k) {
             return likeHolds(k, "%hh%") && (likeHolds(k, "e%") || likeHolds(k, "g%"));
         }},
        {"WHERE w LIKE 'abc%' AND NOT w LIKE '%d%'",
         [](const std::string& k) { return likeHolds(k, "abc%") && !likeHolds(k, "%d%"); }},
        {"WHERE NOT (w LIKE 'a%' OR w LIKE '%b%') AND w LIKE 'h%'",
         [](const std::string& k) {
             return !(likeHolds(k, "a%") || likeHolds(k, "%b%")) && likeHolds(k, "h%");
         }},
        {"WHERE w = '" + word + "' OR w LIKE 'hh%'",
         [&word](const std::string& k) { return k == word || likeHolds(k, "hh%"); }},
        {"WHERE w = '" + word + "' AND w LIKE '%" + word.substr(1, 2) + "%'",
         [&word](const std::string& k) { return k == word; }},
        // Nothing matches.
        {"WHERE w LIKE 'zz%'", like("zz%")},
        {"WHERE w LIKE '%zz%'", like("%zz%")},
        {"WHERE w LIKE ''", like("")},
        {"WHERE w LIKE 'ab%' AND w LIKE 'ba%'", [](const std::string&) { return false; }},
        {"WHERE w = 'nothing' AND w LIKE 'a%'", [](const std::string&) { return false; }},
        {"WHERE (w LIKE 'ab%' OR w LIKE 'ha%') AND w LIKE '%zz%'",
         [](const std::string&) { return false; }},
    };
    for (const auto& c : cases) {
        // Entry numbers in ascending order, taken from a scan of every word.
        std::vector<int64_t> expected;
        for (size_t n = 0; n < m_words.size(); ++n)
            if (c.holds(m_words[n]))
                expected.push_back(static_cast<int64_t>(n));
        for (bool companion : {true, false}) {
            SCOPED_TRACE(c.where + (companion ? " (with the companion)" : ""));
            QueryResult* q = prepare(c.where, companion);
            ASSERT_NE(q, nullptr);
            std::vector<int64_t> forward;
            // The walk stops at the first negative number, so both end marks must be negative and
            // each step must move on from n.
            for (int64_t n = q->nextMatch(QueryResult::kBof); n >= 0; n = q->nextMatch(n))
                forward.push_back(n);
            std::vector<int64_t> backward;
            for (int64_t n = q->previousMatch(QueryResult::kEof); n >= 0; n = q->previousMatch(n))
                backward.push_back(n);
            // The backward walk collects the entries in descending order; turned round, it can be
            // compared with the same list.
            std::reverse(backward.begin(), backward.end());
            EXPECT_EQ(forward, expected);
            EXPECT_EQ(backward, expected);
            static_cast<EntryCollection*>(q)->release();
        }
    }
}

// The companion's lists are joined where they leave fewer entries to test
// than the pattern's prefix run, and only there.
TEST_F(QueryPlanTest, TheCompanionIsJoinedWhereItNarrowsMore) {
    const struct {
        const char* where;
        bool lists;
    } cases[] = {
        {"WHERE w LIKE 'ab%'", false},  // its letters are all in the prefix
        {"WHERE w LIKE 'abc%'", false}, // a short run
        {"WHERE w LIKE '%bc%'", true},  // every entry otherwise
        {"WHERE w LIKE '_b%hc'", true}, // no prefix either
        {"WHERE w LIKE 'a%hc'", false}, // the run is shorter than four times a list
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        QueryResult* q = prepare(c.where, true);
        ASSERT_NE(q, nullptr);
        // A LIKE on its own is one clause, so a count above one shows that posting lists were
        // joined to it.
        EXPECT_EQ(q->clauseCount() > 1, c.lists);
        static_cast<EntryCollection*>(q)->release();
    }
}

} // namespace
