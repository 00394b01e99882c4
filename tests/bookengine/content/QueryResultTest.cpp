/*
 * Builds small indexes in memory, puts clauses on a QueryResult and compares the entries its walks
 * give with a plain evaluation done in the test. Conditions are built in postfix order: each add
 * call leaves an operand, and addOperator then joins the last two (0 is or, 1 is and) or negates
 * the last one (4). The first tests share a fixture whose one database holds a main index, posting
 * lists, a key table and an n-gram companion; later ones write an index for each way of storing
 * keys. walk() runs a query in either direction and stops one that does not advance. The pattern
 * matcher under LIKE and the size of a varint run are also tested directly.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "bookengine/content/QueryResult.h"
#include "bookengine/layout/RandomGenerator.h"
#include "bookengine/vela/KeyPattern.h"

#include "tests/bookengine/content/QueryFixtures.h"
#include "tests/bookengine/vela/IndexTestSupport.h"
#include <cstring>

using fixtures::Bytes;

namespace {

// Entries 0 to 59, which hold the keys k00 to k29 twice each. walk() also uses this number as its
// limit.
constexpr int kEntries = 60;

Bytes varints(const std::vector<uint32_t>& values) {
    Bytes out;
    for (uint32_t v : values) {
        // Tag data with no control bytes is just the encoded value, so joining the pieces gives a
        // bare run of varints.
        Bytes one = fixtures::tagData({}, {v});
        out.insert(out.end(), one.begin(), one.end());
    }
    return out;
}

// Keys "k00", "k00", "k01", ... (runs of two); tag 2 on every third entry.
std::vector<Bytes> mainIndex() {
    fixtures::IndxSpec spec;
    // Each row gives a tag, its values per entry and its bit in the control byte; the last row
    // ends the table. Control byte 0x01 thus means tag 1 alone and 0x03 means tags 1 and 2.
    spec.tags = {{1, 1, 0x01, 0}, {2, 1, 0x02, 0}, {0, 0, 0, 1}};
    // An odd number, so that pairs of equal keys are split between records: entries 6 and 7 are
    // both k03, but entry 6 ends the first record and entry 7 begins the second.
    spec.entriesPerRecord = 7;
    for (int i = 0; i < kEntries; ++i) {
        char key[8];
        std::snprintf(key, sizeof key, "k%02d", i / 2);
        const bool tagged = i % 3 == 0;
        // Only the three letters go into the key, without the closing zero. A tagged entry carries
        // two values, its own number for tag 1 and 7 for tag 2.
        spec.entries.push_back(
            {Bytes(key, key + 3), tagged ? fixtures::tagData({0x03}, {uint32_t(i), 7})
                                         : fixtures::tagData({0x01}, {uint32_t(i)})});
    }
    return fixtures::writeIndxRecords(spec);
}

// Posting lists by name: each entry's tag 1 holds its values.
const std::vector<std::pair<std::string, std::vector<uint32_t>>> kLists = {
    {"a", {3, 4, 5, 6, 9}},
    {"b", {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 35}},
    {"c", {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 40, 41, 42, 58, 59}},
    {"d", {5, 9, 3, 20, 1}}, // does not ascend
    {"e", {7, 7, 7, 8, 8}},  // repeats
};

std::vector<Bytes> listIndex() {
    fixtures::IndxSpec spec;
    // The mask has two bits. With both set, the entry gives the byte length of its values in place
    // of a count, which is how a list of any length fits one tag.
    spec.tags = {{1, 1, 0x03, 0}, {0, 0, 0, 1}};
    for (const auto& list : kLists) {
        Bytes values = varints(list.second);
        Bytes data{0x03};
        // The length counts bytes, not values. Here the two agree because the values all lie below
        // 128 and take one byte each: list "a" has length 5, then 3, 4, 5, 6, 9.
        Bytes size = varints({static_cast<uint32_t>(values.size())});
        data.insert(data.end(), size.begin(), size.end());
        data.insert(data.end(), values.begin(), values.end());
        spec.entries.push_back({Bytes(list.first.begin(), list.first.end()), data});
    }
    return fixtures::writeIndxRecords(spec);
}

// Must spell keys just as mainIndex() does, since the expected results and the n-gram words are
// made from it.
std::string mainKey(int n) {
    char key[16];
    std::snprintf(key, sizeof key, "k%02d", n / 2);
    return key;
}

// The keys of another table: some of the main keys and some others.
const std::vector<std::string> kKeyTable = {"a", "k03", "k10", "k11", "k25", "k255", "zz"};

// Holds one database with four indexes in it and a reader for each. Members are public because the
// condition table's functions reach them from outside the class.
class QueryResultTest : public ::testing::Test {
public:
    void SetUp() override {
        std::vector<Bytes> records = mainIndex();
        // The number of records so far is the record where the next index will begin, so it has to
        // be read before that index is appended. The same is done for the key table and the
        // n-grams.
        const uint16_t lists = static_cast<uint16_t>(records.size());
        for (Bytes& r : listIndex())
            records.push_back(r);
        const uint16_t keyTableRecord = static_cast<uint16_t>(records.size());
        // The map hands the keys over in sorted order. Each gets a list of one value; the expected
        // results look at the keys alone.
        std::map<std::string, std::vector<uint32_t>> keyLists;
        for (const std::string& k : kKeyTable)
            keyLists[k] = {1};
        for (Bytes& r : fixtures::writeIndxRecords(querydata::postingIndex(keyLists, 1)))
            records.push_back(r);
        const uint16_t ngramRecord = static_cast<uint16_t>(records.size());
        // One word per entry, not per different key, so a word's position is its entry number and
        // k07 appears at 14 and 15.
        std::vector<std::string> words;
        for (int n = 0; n < kEntries; ++n)
            words.push_back(mainKey(n));
        for (Bytes& r : fixtures::writeIndxRecords(querydata::ngramIndex(words)))
            records.push_back(r);
        database = indextest::makeDatabase(records);
        ASSERT_TRUE(database);
        // open() gives a true value on failure, hence ASSERT_FALSE.
        ASSERT_FALSE(main.open(database.get(), 0));
        ASSERT_FALSE(postings.open(database.get(), lists));
        ASSERT_FALSE(keyTable.open(database.get(), keyTableRecord));
        ASSERT_FALSE(ngrams.open(database.get(), ngramRecord));
        ASSERT_EQ(main.entryTotal(), uint64_t(kEntries));
    }

    // Adds the posting list of that name as an operand, or its complement when negate is set. The
    // result is false when there is no such list or the clause is refused.
    bool addList(QueryResult& q, const std::string& name, bool negate) {
        IndexPosition p;
        if (!postings.findText(WideString(static_cast<int>(name.size()), name.c_str()), &p, true))
            return false;
        return q.addTableClause(&postings, p, 1, negate);
    }

    // Gives the same matches as addList() by the two-step way: the clause is added without a list
    // and the list is loaded into it afterwards.
    bool addTagList(QueryResult& q, const std::string& name, bool negate) {
        IndexPosition p;
        if (!postings.findText(WideString(static_cast<int>(name.size()), name.c_str()), &p, true))
            return false;
        // The clause has to be added before it is counted, since the count less one is its number
        // among the active clauses. The order of the && operands ensures this.
        return q.addTagListClause(&postings, negate) &&
               q.loadTagList(q.countActiveClauses() - 1, p, 1);
    }

    // Declared before the readers, which were opened on its pointer, so that it is destroyed after
    // them.
    std::unique_ptr<RecordDatabase> database;
    IndexReader main;
    IndexReader postings;
    IndexReader keyTable;
    IndexReader ngrams;
};

// A key is an anagram of the letters when each of its letters uses one of
// them or a blank, and at most `spare` letters and blanks are left.
bool anagramHolds(std::string key, std::string letters, int blanks, int spare) {
    // Each key letter uses up one equal letter and turns to a blank only when there is none. With
    // letters "1k02", no blanks and one spare, "k10" leaves the 2 and holds, while "k11" fails at
    // its second 1.
    for (char c : key) {
        const size_t at = letters.find(c);
        if (at != std::string::npos)
            letters.erase(at, 1);
        else if (blanks-- <= 0)
            return false;
    }
    // A key that ran out of blanks has already returned, so the blanks are not negative here.
    return int(letters.size()) + blanks <= spare;
}

// Of the table's keys only k03, k10, k11 and k25 are in the main index, so this holds for entries
// 6, 7, 20 to 23, 50 and 51. The others test keys that fall before, between and after the main
// keys.
bool inKeyTable(int n) {
    return std::find(kKeyTable.begin(), kKeyTable.end(), mainKey(n)) != kKeyTable.end();
}

// Looks through the whole list and so does not depend on its order. A name that is not in kLists
// gives false.
bool inList(const std::string& name, int n) {
    for (const auto& list : kLists)
        if (list.first == name)
            for (uint32_t v : list.second)
                if (v == uint32_t(n))
                    return true;
    return false;
}

// One row of the big table: how to put the condition on a query, and which entries it should
// match.
struct Condition {
    const char* name;
    // Returns false when a clause or operator is refused, which fails the test before any walk.
    std::function<bool(QueryResultTest&, QueryResult&)> build;
    // Takes an entry number. It may be null for lists that break the rules, where no particular
    // result is expected.
    std::function<bool(int)> holds;
};

// Every matching entry forward from BOF and backward from EOF.
std::vector<int64_t> walk(QueryResult& q, bool forward) {
    std::vector<int64_t> out;
    int64_t n = forward ? q.nextMatch(QueryResult::kBof) : q.previousMatch(QueryResult::kEof);
    // Allows one entry more than the main index has, so a walk that never ends is cut off and then
    // differs from the expected list. An index with more entries than that could not be walked in
    // full here.
    while (n >= 0 && out.size() <= size_t(kEntries)) {
        out.push_back(n);
        const int64_t step = forward ? q.nextMatch(n) : q.previousMatch(n);
        // Each step has to go strictly forward or strictly backward; staying in place counts as a
        // failure too.
        if (step >= 0 && (forward ? step <= n : step >= n)) {
            ADD_FAILURE() << "a step did not move past " << n;
            break;
        }
        n = step;
    }
    // Both directions return ascending numbers, so a caller can compare them with one list.
    if (!forward)
        std::reverse(out.begin(), out.end());
    return out;
}

// What a text clause of the kind matches, walked forward: each entry's label
// (by entry number), separated by spaces.
std::string textClauseMatches(IndexReader& index, const char16_t* text, int32_t kind,
                              const std::function<std::string(int64_t)>& label) {
    // The index is passed in and the label is a function, so one helper serves tests that expect
    // keys and tests that expect entry numbers. No match gives an empty string.
    QueryResult q(&index);
    if (!q.addTextClause(WideString(text), kind)) {
        ADD_FAILURE() << "the clause was not added";
        return {};
    }
    std::string found;
    for (int64_t n : walk(q, true))
        found += (found.empty() ? "" : " ") + label(n);
    return found;
}

TEST_F(QueryResultTest, ConditionsWalkAsTheirPlainEvaluation) {
    // The number within the key: entries 14 and 15 both give 7, for k07.
    auto key = [](int n) { return n / 2; };
    const Condition conditions[] = {
        {"nothing", [](QueryResultTest&, QueryResult&) { return true; }, [](int) { return true; }},
        {"a", [](QueryResultTest& t, QueryResult& q) { return t.addList(q, "a", false); },
         [](int n) { return inList("a", n); }},
        {"not a", [](QueryResultTest& t, QueryResult& q) { return t.addList(q, "a", true); },
         [](int n) { return !inList("a", n); }},
        {"not b (dense run)",
         [](QueryResultTest& t, QueryResult& q) { return t.addList(q, "b", true); },
         [](int n) { return !inList("b", n); }},
        {"b and c",
         [](QueryResultTest& t, QueryResult& q) {
             // Two operands, then the operator that joins them. The lists share 10, 12, 14, 16, 18
             // and 20.
             return t.addList(q, "b", false) && t.addList(q, "c", false) && q.addOperator(1);
         },
         [](int n) { return inList("b", n) && inList("c", n); }},
        {"a or c",
         [](QueryResultTest& t, QueryResult& q) {
             return t.addList(q, "a", false) && t.addList(q, "c", false) && q.addOperator(0);
         },
         [](int n) { return inList("a", n) || inList("c", n); }},
        {"not (b and c)",
         [](QueryResultTest& t, QueryResult& q) {
             // The last operator takes one operand, the subtree that the "and" has just made.
             return t.addList(q, "b", false) && t.addList(q, "c", false) && q.addOperator(1) &&
                    q.addOperator(4);
         },
         [](int n) { return !(inList("b", n) && inList("c", n)); }},
        {"tag 2 and not c",
         [](QueryResultTest& t, QueryResult& q) {
             // A tag test joined with a negated posting list, so the walk has to combine a clause
             // that looks at entries with one that jumps over runs.
             return q.addTagClause(2, false) && t.addList(q, "c", true) && q.addOperator(1);
         },
         [](int n) { return n % 3 == 0 && !inList("c", n); }},
        {"lacks tag 2", [](QueryResultTest&, QueryResult& q) { return q.addTagClause(2, true); },
         [](int n) { return n % 3 != 0; }},
        {"key k07",
         [](QueryResultTest&, QueryResult& q) { return q.addTextClause(WideString(u"k07"), 15); },
         [key](int n) { return key(n) == 7; }},
        {"key not k07 or a",
         [](QueryResultTest& t, QueryResult& q) {
             // Kind 16 is the opposite of kind 15. The list holds neither 14 nor 15, the two
             // entries of k07, so these two stay out and the rest match.
             return q.addTextClause(WideString(u"k07"), 16) && t.addList(q, "a", false) &&
                    q.addOperator(0);
         },
         [key](int n) { return key(n) != 7 || inList("a", n); }},
        {"absent key",
         [](QueryResultTest&, QueryResult& q) { return q.addTextClause(WideString(u"zz"), 15); },
         [](int) { return false; }},
        {"none", [](QueryResultTest&, QueryResult& q) { return q.addConstantClause(false); },
         [](int) { return false; }},
        {"like k1%",
         [](QueryResultTest&, QueryResult& q) {
             // The prefix covers the keys k10 to k19, which are entries 20 to 39.
             return q.addLikeClause(WideString(u"k1%"), false);
         },
         [key](int n) { return key(n) >= 10 && key(n) <= 19; }},
        {"like %_5",
         [](QueryResultTest&, QueryResult& q) {
             // The "%" has to stop after the k so that "_" can take the tens digit. That leaves
             // k05, k15 and k25.
             return q.addLikeClause(WideString(u"%_5"), false);
         },
         [key](int n) { return key(n) % 10 == 5; }},
        {"like K_7 (folded)",
         [](QueryResultTest&, QueryResult& q) {
             // The keys have a small k, so this matches only because LIKE folds case.
             return q.addLikeClause(WideString(u"K_7"), false);
         },
         [key](int n) { return key(n) % 10 == 7; }},
        {"not like k2% and a or c",
         [](QueryResultTest& t, QueryResult& q) {
             // Three operands come first, then "or" joins the two lists and "and" joins that
             // result with the negated LIKE. Swapping the two operators would ask a different
             // question.
             return q.addLikeClause(WideString(u"k2%"), true) && t.addList(q, "a", false) &&
                    t.addList(q, "c", false) && q.addOperator(0) && q.addOperator(1);
         },
         [key](int n) {
             return !(key(n) >= 20 && key(n) <= 29) && (inList("a", n) || inList("c", n));
         }},
        {"like unencodable",
         [](QueryResultTest&, QueryResult& q) {
             // The ideograph cannot be written in this index's keys, so no key can match the
             // pattern even though all of them begin with k.
             return q.addLikeClause(WideString(u"k\u4E00%"), false);
         },
         [](int) { return false; }},
        {"not like unencodable",
         [](QueryResultTest&, QueryResult& q) {
             // The negated form has to turn "no key" into every entry and must not fail as a
             // clause.
             return q.addLikeClause(WideString(u"k\u4E00%"), true);
         },
         [](int) { return true; }},
        {"anagram 70k",
         [](QueryResultTest&, QueryResult& q) { return q.addTextClause(WideString(u"70k"), 11); },
         [](int n) { return anagramHolds(mainKey(n), "70k", 0, 0); }},
        {"anagram of absent letters",
         [](QueryResultTest&, QueryResult& q) { return q.addTextClause(WideString(u"ab"), 11); },
         [](int) { return false; }},
        {"anagram k1? (a blank)",
         [](QueryResultTest&, QueryResult& q) { return q.addTextClause(WideString(u"k1?"), 11); },
         [](int n) { return anagramHolds(mainKey(n), "k1", 1, 0); }},
        {"anagram 1k02%1 (one spare)",
         [](QueryResultTest&, QueryResult& q) {
             // The number after "%" says how many letters may be left over. Four letters with one
             // spare allow k01, k02, k10, k12, k20 and k21.
             return q.addTextClause(WideString(u"1k02%1"), 11);
         },
         [](int n) { return anagramHolds(mainKey(n), "1k02", 0, 1); }},
        {"not anagram 70k or a",
         [](QueryResultTest& t, QueryResult& q) {
             // Kind 12 is the negated anagram. It leaves out entries 14 and 15 (k07), and the list
             // does not bring them back.
             return q.addTextClause(WideString(u"70k"), 12) && t.addList(q, "a", false) &&
                    q.addOperator(0);
         },
         [](int n) { return !anagramHolds(mainKey(n), "70k", 0, 0) || inList("a", n); }},
        {"anagram 70k, negated afterwards",
         [](QueryResultTest&, QueryResult& q) {
             // Negating a finished anagram has to give the same entries as asking for kind 12 at
             // once.
             return q.addTextClause(WideString(u"70k"), 11) && q.addOperator(4);
         },
         [](int n) { return !anagramHolds(mainKey(n), "70k", 0, 0); }},
        {"anagram 2k1 and c",
         [](QueryResultTest& t, QueryResult& q) {
             // The letters make k12 and k21, entries 24, 25, 42 and 43. Of these only 42 is in
             // list c.
             return q.addTextClause(WideString(u"2k1"), 11) && t.addList(q, "c", false) &&
                    q.addOperator(1);
         },
         [](int n) { return anagramHolds(mainKey(n), "2k1", 0, 0) && inList("c", n); }},
        {"in key table",
         [](QueryResultTest& t, QueryResult& q) { return q.addKeyTableClause(&t.keyTable, false); },
         [](int n) { return inKeyTable(n); }},
        {"not in key table",
         [](QueryResultTest& t, QueryResult& q) { return q.addKeyTableClause(&t.keyTable, true); },
         [](int n) { return !inKeyTable(n); }},
        {"b and in key table",
         [](QueryResultTest& t, QueryResult& q) {
             // Only entries 20 to 23, with the keys k10 and k11, are in both.
             return t.addList(q, "b", false) && q.addKeyTableClause(&t.keyTable, false) &&
                    q.addOperator(1);
         },
         [](int n) { return inList("b", n) && inKeyTable(n); }},
        {"tag list c, loaded later",
         [](QueryResultTest& t, QueryResult& q) { return t.addTagList(q, "c", false); },
         [](int n) { return inList("c", n); }},
        {"tag list not a, loaded later",
         [](QueryResultTest& t, QueryResult& q) { return t.addTagList(q, "a", true); },
         [](int n) { return !inList("a", n); }},
        {"like k1% narrowed by n-grams",
         [](QueryResultTest& t, QueryResult& q) {
             // The companion and its use are set before the clause, because the lists are joined
             // while the clause is being added; the clause count is read right after. Always
             // forces the join here, where the default would not make it.
             q.setCompanionReader(&t.ngrams);
             q.setNgramUse(QueryResult::NgramUse::Always);
             return q.addLikeClause(WideString(u"k1%"), false, u'_', u'%', true) &&
                    q.clauseCount() > 1;
         },
         [key](int n) { return key(n) >= 10 && key(n) <= 19; }},
        {"like k1% by its prefix alone (its letters are all in the prefix)",
         [](QueryResultTest& t, QueryResult& q) {
             // With the default use the two letters of the prefix already bound the run, so the
             // lists would remove nothing and the LIKE stays a single clause.
             q.setCompanionReader(&t.ngrams);
             return q.addLikeClause(WideString(u"k1%"), false) && q.clauseCount() == 1;
         },
         [key](int n) { return key(n) >= 10 && key(n) <= 19; }},
        {"like k%7 narrowed by its n-grams by cost",
         [](QueryResultTest& t, QueryResult& q) {
             // Here the 7 lies outside the prefix. The prefix k covers all 60 entries, so the
             // lists are worth joining without being forced.
             q.setCompanionReader(&t.ngrams);
             return q.addLikeClause(WideString(u"k%7"), false) && q.clauseCount() > 1;
         },
         [key](int n) { return key(n) % 10 == 7; }},
        {"like %2_ with n-grams",
         [](QueryResultTest& t, QueryResult& q) {
             // There is no prefix at all, so the narrowing has to come from the lists alone. The
             // matches are k20 to k29.
             q.setCompanionReader(&t.ngrams);
             q.setNgramUse(QueryResult::NgramUse::Always);
             return q.addLikeClause(WideString(u"%2_"), false) && q.clauseCount() > 1;
         },
         [key](int n) { return key(n) >= 20 && key(n) <= 29; }},
        {"d (not ascending)",
         [](QueryResultTest& t, QueryResult& q) { return t.addList(q, "d", false); }, nullptr},
        {"not e (repeats)",
         [](QueryResultTest& t, QueryResult& q) { return t.addList(q, "e", true); }, nullptr},
    };
    for (const Condition& c : conditions) {
        SCOPED_TRACE(c.name);
        QueryResult q(&main);
        ASSERT_TRUE(c.build(*this, q));
        // Both walks run before the check for a missing predicate, so the lists that break the
        // rules are walked in both directions as well.
        const std::vector<int64_t> forward = walk(q, true);
        const std::vector<int64_t> backward = walk(q, false);
        if (!c.holds)
            continue; // hostile lists: only that every walk ends
        std::vector<int64_t> expected;
        for (int n = 0; n < kEntries; ++n)
            if (c.holds(n))
                expected.push_back(n);
        EXPECT_EQ(forward, expected);
        EXPECT_EQ(backward, expected);
        for (int n = 0; n < kEntries; ++n) {
            // seek(n) gives the first match at or after n, and kEof when there is none. For list
            // a, seek(7) is 9 and seek(10) is kEof.
            int64_t first = QueryResult::kEof;
            for (int64_t e : expected)
                if (e >= n) {
                    first = e;
                    break;
                }
            ASSERT_EQ(q.seek(n), first) << n;
        }
    }
}

// List a holds 3, 4, 5, 6 and 9, so both the list and its complement have a gap to jump over.
TEST_F(QueryResultTest, PostingListSeekAndComplement) {
    QueryResult q(&main);
    ASSERT_TRUE(addList(q, "a", false));
    // A seek to an entry that matches stays on it, while nextMatch below moves past the entry it
    // is given.
    EXPECT_EQ(q.seek(5), 5);
    EXPECT_EQ(q.nextMatch(6), 9);
    EXPECT_EQ(q.nextMatch(9), QueryResult::kEof);
    QueryResult complement(&main);
    ASSERT_TRUE(addList(complement, "a", true));
    // The run 3 to 6 is crossed in one step, forward from 2 to 7 and backward from 7 to 2.
    EXPECT_EQ(complement.nextMatch(2), 7);
    EXPECT_EQ(complement.previousMatch(7), 2);
}

TEST_F(QueryResultTest, OperatorsNeedCompleteOperands) {
    QueryResult q(&main);
    // With no operand on the list, neither the joining nor the negating operator has anything to
    // act on.
    EXPECT_FALSE(q.addOperator(1));
    EXPECT_FALSE(q.addOperator(4));
    ASSERT_TRUE(q.addConstantClause(true));
    // One operand is enough for a negation but not for "or". The refusal must leave the operand in
    // place, as the join below still needs it.
    EXPECT_FALSE(q.addOperator(0));
    EXPECT_FALSE(q.addOperator(7)); // not an operator
    ASSERT_TRUE(q.addConstantClause(false));
    EXPECT_TRUE(q.addOperator(0));
    // The join turned two open subtrees into one, as a finished condition needs.
    EXPECT_EQ(q.openSubtrees(), 1u);
    // A negative tag number is refused.
    EXPECT_FALSE(q.addTagClause(-1, false));
}

// Each turn hangs one more constant on the same tree, which grows one level deeper with every join
// until addOperator refuses.
TEST_F(QueryResultTest, DeepChainsAreCappedAndNegationIsIterative) {
    QueryResult q(&main);
    ASSERT_TRUE(q.addConstantClause(true));
    int joined = 0;
    // Only a limit in case no refusal comes; kMaxDepth has to stay well below it for the test to
    // reach the cap.
    for (int i = 0; i < 10000; ++i) {
        ASSERT_TRUE(q.addConstantClause(i % 2 == 0));
        if (q.addOperator(i % 2))
            ++joined;
        else
            break;
    }
    // A single clause has depth 1 and the first join makes 2, so kMaxDepth - 1 joins reach the
    // limit and the next one is refused.
    EXPECT_EQ(joined, QueryResult::kMaxDepth - 1);
    EXPECT_TRUE(q.addOperator(4)); // negates the deep subtree without recursion
    // The value itself is left open. What counts is that the evaluation of so deep a tree returns,
    // with either kEof or an entry number below 60.
    EXPECT_GE(q.seek(0), QueryResult::kEof);
    EXPECT_LT(q.seek(0), kEntries);
}

// A query without clauses sets no condition, so each entry is a match. Both ends are tested by
// number and by index position.
TEST_F(QueryResultTest, EmptyListWalksEveryEntry) {
    QueryResult q(&main);
    EXPECT_EQ(q.nextMatch(QueryResult::kBof), 0);
    EXPECT_EQ(q.nextMatch(kEntries - 1), QueryResult::kEof);
    EXPECT_EQ(q.previousMatch(0), QueryResult::kBof);
    const IndexPosition last = main.positionOf(kEntries - 1);
    EXPECT_EQ(q.nextPosition(last), kIndexPastEnd);
    // Stepping back from the end mark gives the last entry again, so the two position calls undo
    // each other.
    EXPECT_EQ(q.previousPosition(kIndexPastEnd), last);
}

TEST_F(QueryResultTest, RandomMatchAfterAFixedSeed) {
    QueryResult q(&main);
    ASSERT_TRUE(addList(q, "a", false));
    // Fixes the start of the draw, so the result can be worked out by hand below.
    q.setSeed(12345);
    const int64_t first = q.randomMatch();
    EXPECT_TRUE(inList("a", int(first)));
    // The same seed gives the same match: the draw is the engine's own.
    seedRandom(12345);
    // Repeats the draw that randomMatch() makes after seeding. The remainder by the number of
    // entries is where its search begins.
    const uint32_t r = randomInt32();
    const int64_t start = r % kEntries;
    int64_t expected = -1;
    // The first match at or after the start is the answer: a start of 7 gives 9.
    for (int n = int(start); n < kEntries && expected < 0; ++n)
        if (inList("a", n))
            expected = n;
    // No match lies behind the start, so the search goes on from the beginning, where 3 is the
    // first entry of list a. A start of 30 ends up here.
    if (expected < 0)
        expected = 3;
    EXPECT_EQ(first, expected);
    // After the draw the query keeps the start entry as its seed, no longer the 12345 it was
    // given.
    EXPECT_EQ(q.seed(), uint32_t(start));

    QueryResult one(&main);
    ASSERT_TRUE(one.addTextClause(WideString(u"k12"), 15));
    ASSERT_TRUE(one.addTagClause(2, false));
    ASSERT_TRUE(one.addOperator(1)); // "k12" is entries 24 and 25; only 24 has tag 2
    // With a single match, each start has to lead to it, directly or by going round the end. This
    // holds for the seeds left by the draws before as well.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(one.randomMatch(), 24);
}

TEST_F(QueryResultTest, TheCollectionFaceWalksTheMatches) {
    // Made with new because the last release() at the end deletes it; a query on the stack must
    // not be released that way.
    auto* q = new QueryResult(&main);
    ASSERT_TRUE(addList(*q, "a", false));
    EntryCollection& c = *q;
    // The start mark stands before the first match, so the first step gives entry 3, whose key is
    // k01.
    CollectionPosition p = c.next(CollectionPosition::start());
    ASSERT_TRUE(p.isEntry());
    EXPECT_EQ(p.entry, 3);
    WideString key;
    EXPECT_TRUE(c.entryText(p, key));
    EXPECT_EQ(key, WideString(u"k01"));
    EXPECT_EQ(c.next(CollectionPosition::end()).atEnd, true); // flags come back unchanged
    EXPECT_EQ(c.previous(CollectionPosition::start()).atStart, true);
    // Stepping back from the end gives the last match, 9, not the last entry of the index.
    EXPECT_EQ(c.previous(CollectionPosition::end()).entry, 9);
    // A step off either end of the matches gives the end or start flag instead of an entry.
    EXPECT_TRUE(c.next(CollectionPosition::at(9)).atEnd);
    EXPECT_TRUE(c.previous(CollectionPosition::at(3)).atStart);
    // The two marks have their own negative codes, apart from entry numbers, and decoding turns
    // them back.
    EXPECT_EQ(c.encodePosition(CollectionPosition::end()), -2);
    EXPECT_EQ(c.encodePosition(CollectionPosition::start()), -1);
    EXPECT_EQ(c.decodePosition(5).entry, 5);
    EXPECT_TRUE(c.decodePosition(-2).atEnd);
    EXPECT_EQ(c.icon(p), -1);
    CollectionKeyData data;
    // Set to a nonzero value first, so that the zero read below shows keyData() cleared it.
    data.words[1] = 7;
    c.keyData(p, data);
    EXPECT_EQ(data.words[1], 0u);
    // A reference added and given back leaves the one the query was made with, so the object is
    // still alive for the count.
    c.addRef();
    c.release();
    EXPECT_EQ(c.references(), 1);
    c.release(); // deletes the query
}

// The last argument of addLikeClause asks that a pattern be taken only if it narrows the walk
// enough. These cases show what counts: a prefix together with the companion, or without one a
// prefix of three letters, as two are too few.
TEST_F(QueryResultTest, NarrowingRefusesLooseTerms) {
    struct Case {
        const char16_t* pattern;
        bool companion;
        bool accepted;
    } cases[] = {
        {u"k1%", true, true},                           // a prefix and kept n-grams
        {u"k%", true, true},    {u"%1%", true, false},  // n-grams only
        {u"%", true, false},    {u"k1%", false, false}, // a short prefix only
        {u"k12%", false, true},                         // a prefix of three letters
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::u16string(c.pattern).size());
        QueryResult q(&main);
        // Set only for some cases, since the same pattern k1% is accepted with the companion and
        // refused without it.
        if (c.companion)
            q.setCompanionReader(&ngrams);
        EXPECT_EQ(q.addLikeClause(WideString(c.pattern), false, u'_', u'%', true), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(q.clauseCount(), 0u); // a refused term leaves the list as it was
        }
    }
}

// In an anagram text "%" must be followed by a number. Both a letter there and nothing at all
// refuse the whole clause.
TEST_F(QueryResultTest, AnagramTextErrorsAndNumbers) {
    QueryResult q(&main);
    EXPECT_FALSE(q.addTextClause(WideString(u"ab%x"), 11)); // not a number
    EXPECT_FALSE(q.addTextClause(WideString(u"ab%"), 11));
    // The refused texts left nothing behind, so the same query can go on to take a good one.
    EXPECT_EQ(q.clauseCount(), 0u);
    // A huge number saturates: every key made of some of the letters.
    ASSERT_TRUE(q.addTextClause(WideString(u"k07%99999999999999999999"), 11));
    ASSERT_EQ(q.clauseCount(), 1u);
    // However many letters may be left over, a key cannot use more than the three that are given,
    // so the bound on its length is 3.
    EXPECT_EQ(q.clause(0).anagram->table.lengthBound, 3u);
    // Keys made of some of k, 0 and 7 once each: "k00" needs two 0s.
    EXPECT_EQ(q.nextMatch(QueryResult::kBof), 14);
}

// A bounded step tries ten entries at most and then returns where it stands, so a caller must not
// take its result for a match. The request holds for one search.
TEST_F(QueryResultTest, BoundedTagStepGivesUpAfterTenEntries) {
    QueryResult q(&main);
    ASSERT_TRUE(q.addTagClause(5, false)); // no entry has tag 5
    q.requestBoundedStep(true);
    EXPECT_EQ(q.seek(0), 9); // the tenth entry tried, as it stands
    // The search used the request up, so the next one runs through all entries and truly reaches
    // the end.
    EXPECT_FALSE(q.boundedStepPending());
    EXPECT_EQ(q.seek(0), QueryResult::kEof);
}

// The posting list added first is not an active clause; the tag list is. So the count is 1, and
// the tag list is number 0.
TEST_F(QueryResultTest, ClauseTablesAreTheActiveClauses) {
    QueryResult q(&main);
    ASSERT_TRUE(addList(q, "a", false));
    ASSERT_TRUE(q.addTagListClause(&postings, false));
    EXPECT_EQ(q.countActiveClauses(), 1u);
    EXPECT_EQ(q.clauseTable(0), nullptr); // a bare index has no table object
    // Number 1 is past the only active clause, so nothing is loaded.
    EXPECT_FALSE(q.loadTagList(1, postings.positionOf(0), 1));
    // Starts with some text to show that a failed tableUrl() empties it.
    WideString url(u"x");
    EXPECT_FALSE(q.tableUrl(url));
    EXPECT_EQ(url.length(), 0u);
}

// findKey() looks among the matches, not among all entries. With true it searches afresh; with
// false it goes on from the position it was given.
TEST_F(QueryResultTest, KeysAndClausesAtAnEntry) {
    QueryResult q(&main);
    ASSERT_TRUE(q.addTagClause(2, false)); // every third entry
    EXPECT_EQ(q.firstMatch(), main.positionOf(0));
    IndexPosition at;
    ASSERT_TRUE(q.findKey(true, WideString(u"k07"), at)); // entries 14 and 15
    // The key's first entry, 14, lacks tag 2. The second, 15, is divisible by three and has it, so
    // the search has to go on within the run of equal keys.
    EXPECT_EQ(at, main.positionOf(15));
    EXPECT_FALSE(q.findKey(false, WideString(u"k07"), at)); // the next match is k09
    // A failed search also sets the position to the end mark, so the old one is gone.
    EXPECT_EQ(at, kIndexPastEnd);
    EXPECT_FALSE(q.findKey(true, WideString(u"k08"), at)); // 16 and 17 lack the tag
    EXPECT_FALSE(q.findKey(true, WideString(u"zz"), at));

    ASSERT_TRUE(addTagList(q, "a", false));
    // The clause number counts active clauses, so 0 is the tag list and not the tag test added
    // before it. Entry 3 is in list a and 7 is not.
    EXPECT_TRUE(q.evaluateClause(0, main.positionOf(3)));
    EXPECT_FALSE(q.evaluateClause(0, main.positionOf(7)));
    EXPECT_FALSE(q.evaluateClause(1, main.positionOf(3))); // no second active clause
}

TEST(QueryResultHostile, AnagramJumpsOverACollationAtOddsWithTheKeys) {
    // Keys stored in byte order under a table that orders c < b < a: every
    // look-up lands somewhere the walk did not expect.
    fixtures::IndxSpec spec;
    spec.tags = {{1, 1, 0x01, 0}, {0, 0, 0, 1}};
    spec.collationTable.assign(256, 0);
    // The table starts as the identity; then a and c trade weights while b keeps its own.
    for (int c = 0; c < 256; ++c)
        spec.collationTable[c] = static_cast<uint8_t>(c);
    spec.collationTable['a'] = 'c';
    spec.collationTable['c'] = 'a';
    // In byte order, which the table above contradicts: it would put "c" before "ab".
    const std::vector<std::string> keys = {"ab",  "abc", "acb", "ba", "bac",
                                           "bca", "c",   "cab", "cba"};
    for (size_t i = 0; i < keys.size(); ++i)
        spec.entries.push_back(
            {Bytes(keys[i].begin(), keys[i].end()), fixtures::tagData({0x01}, {uint32_t(i)})});
    std::unique_ptr<RecordDatabase> database =
        indextest::makeDatabase(fixtures::writeIndxRecords(spec));
    ASSERT_TRUE(database);
    IndexReader index;
    ASSERT_FALSE(index.open(database.get(), 0));
    // Letters that make several keys, two, none and one. There is no right answer to compare with
    // under such a table, so only progress is tested.
    for (const char16_t* letters : {u"abc", u"ab", u"zz", u"c"}) {
        QueryResult q(&index);
        ASSERT_TRUE(q.addTextClause(WideString(letters), 11));
        // Shared by both walks, which is why the limit at the end is twice the number of keys.
        int steps = 0;
        for (int64_t n = q.nextMatch(QueryResult::kBof); n >= 0; ++steps) {
            const int64_t next = q.nextMatch(n);
            // A strict move in one direction over a finite index means the walk has to end. A
            // result equal to n would loop for ever, so it fails at once.
            ASSERT_TRUE(next < 0 || next > n);
            n = next;
        }
        for (int64_t n = q.previousMatch(QueryResult::kEof); n >= 0; ++steps) {
            const int64_t next = q.previousMatch(n);
            ASSERT_TRUE(next < 0 || next < n);
            n = next;
        }
        EXPECT_LE(steps, 2 * int(keys.size()));
    }
}

// The same keys in each key form: bytes under a collation table, and 2-byte
// and 1-byte ordinals of a character table without C and E (looked up by
// their folded forms). "-" weighs 0 in all three and A as a, so "-", then
// a, A and a- (equal), ab, c, ca, e is the order.
struct KeyForm {
    // Names the form in the trace when a case fails.
    const char* name;
    fixtures::IndxSpec spec;
};

// Turns one list of keys into three index descriptions. The keys must already be in the order the
// weights give, and may only use the characters in the table, or find() below has no position to
// return.
std::vector<KeyForm> keyForms(const std::vector<std::string>& keys) {
    const std::string characters = "-aAbce";
    // Runs parallel to the characters: "-" has weight 0, a and A share 1, then b 2, c 3 and e 5. A
    // character's position is its ordinal, so b is stored as 3.
    const std::vector<uint16_t> weights = {0, 1, 1, 2, 3, 5};
    std::vector<KeyForm> forms(3);
    forms[0].name = "bytes";
    Bytes& table = forms[0].spec.collationTable;
    // Capitals get the weight of their small letters: A (65) becomes 97.
    for (int c = 0; c < 256; ++c)
        table.push_back(static_cast<uint8_t>(c >= 'A' && c <= 'Z' ? c + 32 : c));
    // Weight 0 makes the index ignore the character, so a- compares equal to a.
    table['-'] = 0;
    forms[1].name = "2-byte ordinals";
    forms[2].name = "1-byte ordinals";
    forms[2].spec.oneByteOrdinals = true;
    for (size_t f = 0; f < forms.size(); ++f) {
        fixtures::IndxSpec& spec = forms[f].spec;
        spec.tags = {{1, 1, 0x01, 0}, {0, 0, 0, 1}};
        // The three equal keys a, A and a- are entries 1 to 3, so with three entries a record they
        // are split between two records.
        spec.entriesPerRecord = 3;
        if (f > 0) {
            spec.codePage = 65002;
            spec.ordinalTables = true;
            spec.characters.assign(characters.begin(), characters.end());
            spec.weights = weights;
        }
        for (uint32_t i = 0; i < keys.size(); ++i) {
            Bytes key;
            for (char c : keys[i]) {
                if (f == 0) {
                    key.push_back(uint8_t(c));
                    continue;
                }
                // The high byte, which comes first, is zero for each of these ordinals. So "ab" is
                // 0, 1, 0, 3 in 2-byte form and 1, 3 in 1-byte form.
                if (f == 1)
                    key.push_back(0);
                key.push_back(static_cast<uint8_t>(characters.find(c)));
            }
            spec.entries.push_back({key, fixtures::tagData({0x01}, {i})});
        }
    }
    return forms;
}

// LIKE encodes its letters as the index encodes keys (a character missing
// from the character table by its folded form; 1-byte ordinals as
// ordinals) and leaves out the characters the index ignores, as "=" does.
TEST(QueryResultKeyForms, LikeEncodesAndIgnoresAsEquality) {
    // Already in key order under the weights above; the entry numbers are looked up in this list
    // to name the matches.
    const std::vector<std::string> keys = {"-", "a", "A", "a-", "ab", "c", "ca", "e"};
    const struct {
        const char* text;
        int32_t kind;
        // The ignored "-" explains the less obvious rows. "%-" is as good as "%" and takes all
        // keys, and "_" takes a- as one character but not "-", which has none that counts.
        const char* expected; // the matching keys
    } cases[] = {
        {"a-", QueryClause::KeyEquals, "a A a-"},
        {"a-", QueryClause::Like, "a A a-"},
        {"a-%", QueryClause::Like, "a A a- ab"},
        {"%-", QueryClause::Like, "- a A a- ab c ca e"},
        {"-", QueryClause::Like, "-"},
        {"a-%", QueryClause::NotLike, "- c ca e"},
        {"%-", QueryClause::NotLike, ""},
        {"C", QueryClause::KeyEquals, "c"},
        {"C", QueryClause::Like, "c"},
        {"C%", QueryClause::Like, "c ca"},
        {"%E", QueryClause::Like, "e"},
        {"_", QueryClause::Like, "a A a- c e"},
        {"%b", QueryClause::Like, "ab"},
        {"C%", QueryClause::NotLike, "- a A a- ab e"},
        {"z%", QueryClause::Like, ""}, // no code for z
        {"z%", QueryClause::NotLike, "- a A a- ab c ca e"},
    };
    // Each form has to give the same answers to the same cases, although its stored bytes differ.
    for (const KeyForm& form : keyForms(keys)) {
        auto database = indextest::makeDatabase(fixtures::writeIndxRecords(form.spec));
        ASSERT_TRUE(database);
        IndexReader index;
        ASSERT_FALSE(index.open(database.get(), 0));
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << form.name << ": kind " << c.kind << " " << c.text);
            // Each char is widened as it stands, which is right for ASCII only, so the case texts
            // must stay within it.
            const std::u16string text(c.text, c.text + std::strlen(c.text));
            EXPECT_EQ(textClauseMatches(index, text.c_str(), c.kind,
                                        [&](int64_t n) { return keys[size_t(n)]; }),
                      c.expected);
        }
    }
}

// Two keys orders LIKE cannot shorten by a prefix walk, nor an anagram by
// jumps between the keys its letters make, or must match as stored:
// without a collation table the keys are in byte order while LIKE and the
// letters fold case, so the keys that begin with "a" or "A" lie apart; in
// 2-byte ordinals a character that does not fold is stored as its own code,
// which sorts after the table's characters whatever its weight.
TEST(QueryResultKeyForms, ByteOrderAndOwnCodes) {
    const struct {
        const char* name;
        std::vector<std::u16string> keys; // in the index's order
        bool ordinals;
        const char16_t* text;
        int32_t kind;
        const char* expected; // entry numbers
        // Left at 1 by most rows; the last one raises it above the ideograph's code, so that
        // weight order and stored order disagree.
        uint16_t weightOfA = 1;
    } cases[] = {
        {"byte order", {u"Ab", u"B", u"ab", u"b"}, false, u"a%", QueryClause::Like, "0 2"},
        {"byte order", {u"Ab", u"B", u"ab", u"b"}, false, u"B%", QueryClause::Like, "1 3"},
        {"byte order", {u"Ab", u"B", u"ab", u"b"}, false, u"ab", QueryClause::Anagram, "0 2"},
        {"own codes", {u"a", u"a\u4E00", u"\u4E00"}, true, u"%\u4E00", QueryClause::Like, "1 2"},
        {"own codes", {u"a", u"a\u4E00", u"\u4E00"}, true, u"\u4E00", QueryClause::Like, "2"},
        {"own code lighter than a",
         {u"aa", u"a\u4E00", u"\u4E00", u"\u4E00a"},
         true,
         u"a\u4E00",
         QueryClause::Anagram,
         "1 3",
         0xF000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fixtures::IndxSpec spec;
        spec.tags = {{1, 1, 0x01, 0}, {0, 0, 0, 1}};
        spec.entriesPerRecord = 2;
        // Without ordinals the index gets neither a character table nor a collation table, which
        // is the plain byte order the first rows need.
        if (c.ordinals) {
            spec.codePage = 65002;
            spec.ordinalTables = true;
            spec.characters = {'a'};
            spec.weights = {c.weightOfA};
        }
        for (uint32_t i = 0; i < c.keys.size(); ++i) {
            Bytes key;
            for (char16_t ch : c.keys[i]) {
                // A character outside the one-letter table is stored as its own code. "a" followed
                // by U+4E00 becomes the bytes 0, 0, 0x4E, 0.
                const uint32_t code = c.ordinals && ch == u'a' ? 0 : ch; // a is ordinal 0
                // The byte form has no high byte, so its keys must stay below 256.
                if (c.ordinals)
                    key.push_back(static_cast<uint8_t>(code >> 8));
                key.push_back(static_cast<uint8_t>(code));
            }
            spec.entries.push_back({key, fixtures::tagData({0x01}, {i})});
        }
        auto database = indextest::makeDatabase(fixtures::writeIndxRecords(spec));
        ASSERT_TRUE(database);
        IndexReader index;
        ASSERT_FALSE(index.open(database.get(), 0));
        // Entry numbers are expected here. For "a%" they are 0 and 2, with the key B between them,
        // which a walk over one prefix run would get wrong.
        EXPECT_EQ(
            textClauseMatches(index, c.text, c.kind, [](int64_t n) { return std::to_string(n); }),
            c.expected);
    }
}

// In 2-byte ordinals a character of the table and an own code beyond it
// that weigh the same compare equal, so the keys that hold either lie
// together and an anagram's letter is either of them: the walk's jumps
// reach both. Here b weighs as much as the ideograph U+4E00, and no
// character of the table weighs more.
TEST(QueryResultKeyForms, AWeightOnBothSidesOfTheTable) {
    const std::vector<std::u16string> keys = {u"aa", u"ab", u"a\u4E00", u"abb",
                                              u"b",  u"ba", u"\u4E00a"}; // in key order
    fixtures::IndxSpec spec;
    spec.tags = {{1, 1, 0x01, 0}, {0, 0, 0, 1}};
    spec.entriesPerRecord = 2;
    spec.codePage = 65002;
    spec.ordinalTables = true;
    spec.characters = {'a', 'b'};
    // b is given the very number that the ideograph has as its own code, so the two weigh the same
    // although b is stored as 1.
    spec.weights = {1, 0x4E00};
    for (uint32_t i = 0; i < keys.size(); ++i) {
        Bytes key;
        for (char16_t ch : keys[i]) {
            // The two letters are stored by their place in the table, the ideograph as itself.
            const uint32_t code = ch == u'a' ? 0 : ch == u'b' ? 1 : ch; // ordinals 0 and 1
            key.push_back(static_cast<uint8_t>(code >> 8));
            key.push_back(static_cast<uint8_t>(code));
        }
        spec.entries.push_back({key, fixtures::tagData({0x01}, {i})});
    }
    auto database = indextest::makeDatabase(fixtures::writeIndxRecords(spec));
    ASSERT_TRUE(database);
    IndexReader index;
    ASSERT_FALSE(index.open(database.get(), 0));
    // All four spellings mean one light and one heavy letter in any order. That takes entries 1,
    // 2, 5 and 6, and leaves out abb with its third letter.
    for (const char16_t* letters : {u"ab", u"a\u4E00", u"\u4E00a", u"ba"})
        EXPECT_EQ(textClauseMatches(index, letters, QueryClause::Anagram,
                                    [](int64_t n) { return std::to_string(n); }),
                  "1 2 5 6");
}

// An index whose ligature rules store the letter ae (U+00E6) as the two
// codes "ae" and the pair "oe" as the one code 0x9C: LIKE and the anagram
// letters take the stored form, as "=" does, so each pair of spellings
// answers alike and "_" counts stored codes.
TEST(QueryResultKeyForms, LigaturesAsTheKeysStoreThem) {
    // The label is the spelling a key stands for, the stored text the bytes in the index. Two
    // labels may share one stored form, and the label then tells which entry was found.
    const struct {
        const char* label;
        const char* stored;
    } keys[] = {
        {"ae", "ae"},     {"\u00E6", "ae"}, {"aeb", "aeb"},     {"\u00E6b", "aeb"},
        {"b", "b"},       {"e", "e"},       {"ea", "ea"},       {"o", "o"},
        {"toe", "t\x9C"}, {"oe", "\x9C"},   {"\u0153", "\x9C"},
    };
    fixtures::IndxSpec spec;
    spec.tags = {{1, 1, 0x01, 0}, {0, 0, 0, 1}};
    spec.codePage = 1252;
    spec.entriesPerRecord = 3;
    // Folds capitals as in the other byte index; the remaining codes keep their own weight, so
    // 0x9C sorts after the letters.
    for (int c = 0; c < 256; ++c)
        spec.collationTable.push_back(static_cast<uint8_t>(c >= 'A' && c <= 'Z' ? c + 32 : c));
    // Two rules of four bytes, two to be replaced and two to replace them, with 0 as filler: 0xE6
    // becomes a and e, and o with e becomes 0x9C.
    spec.ligatureRules = {0xE6, 0, 'a', 'e', 'o', 'e', 0x9C, 0};
    // The stored text is measured up to its closing zero, so it must not contain a zero byte.
    for (uint32_t i = 0; i < std::size(keys); ++i)
        spec.entries.push_back({Bytes(keys[i].stored, keys[i].stored + std::strlen(keys[i].stored)),
                                fixtures::tagData({0x01}, {i})});
    auto database = indextest::makeDatabase(fixtures::writeIndxRecords(spec));
    ASSERT_TRUE(database);
    IndexReader index;
    ASSERT_FALSE(index.open(database.get(), 0));

    // The stored codes decide. "o%" finds o but not oe, which is the single code 0x9C, and "_"
    // finds oe for the same reason. As an anagram, the ligature ae also finds ea, since it counts
    // as two letters.
    const struct {
        const char16_t* text;
        int32_t kind;
        const char* expected;
    } cases[] = {
        {u"\u00E6", QueryClause::KeyEquals, "ae \u00E6"},
        {u"\u00E6", QueryClause::Like, "ae \u00E6"},
        {u"\u00E6%", QueryClause::Like, "ae \u00E6 aeb \u00E6b"},
        {u"%\u00E6_", QueryClause::Like, "aeb \u00E6b"},
        {u"\u00E6%", QueryClause::NotLike, "b e ea o toe oe \u0153"},
        {u"oe", QueryClause::KeyEquals, "oe \u0153"},
        {u"oe", QueryClause::Like, "oe \u0153"},
        {u"%oe", QueryClause::Like, "toe oe \u0153"},
        {u"o%", QueryClause::Like, "o"},
        {u"_", QueryClause::Like, "b e o oe \u0153"},
        {u"\u00E6", QueryClause::Anagram, "ae \u00E6 ea"},
        {u"b\u00E6", QueryClause::Anagram, "aeb \u00E6b"},
        {u"?\u00E6", QueryClause::Anagram, "aeb \u00E6b"},
        {u"oe", QueryClause::Anagram, "oe \u0153"},
        {u"eo", QueryClause::Anagram, ""}, // no pair for the rule to take
    };
    for (const auto& c : cases) {
        std::string text;
        // UTF-8 is wanted only for the trace; the query gets the wide text.
        WideString(c.text).toUtf8(text);
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " " << text);
        EXPECT_EQ(textClauseMatches(index, c.text, c.kind,
                                    [&](int64_t n) { return std::string(keys[size_t(n)].label); }),
                  c.expected);
    }
}

// A text with a character that code page 1252 cannot hold (an ideograph,
// which the conversion writes as its substitute "?") matches no key, "<>"
// every key, whether it is compared whole, as a pattern or as letters, and
// the key of a record set's search is not found.
TEST(QueryResultKeyForms, TextsTheCodePageCannotHold) {
    // Keys with a real "?" are there on purpose: if the substitute were compared as a letter, "a"
    // with the ideograph would wrongly find "a?".
    const std::vector<std::string> keys = {"?", "a", "a?", "b"};
    fixtures::IndxSpec spec;
    spec.tags = {{1, 1, 0x01, 0}, {0, 0, 0, 1}};
    spec.codePage = 1252;
    for (int c = 0; c < 256; ++c)
        spec.collationTable.push_back(static_cast<uint8_t>(c));
    for (uint32_t i = 0; i < keys.size(); ++i)
        spec.entries.push_back(
            {Bytes(keys[i].begin(), keys[i].end()), fixtures::tagData({0x01}, {i})});
    auto database = indextest::makeDatabase(fixtures::writeIndxRecords(spec));
    ASSERT_TRUE(database);
    IndexReader index;
    ASSERT_FALSE(index.open(database.get(), 0));
    // The negated kinds give all four keys, the positive ones none, so a text that cannot be held
    // is a condition that fails and not a clause that is refused.
    const struct {
        const char16_t* text;
        int32_t kind;
        const char* expected;
    } cases[] = {
        {u"\u4E00", QueryClause::KeyEquals, ""},
        {u"a\u4E00", QueryClause::KeyEquals, ""},
        {u"a\u4E00", QueryClause::KeyDiffers, "? a a? b"},
        {u"a\u4E00", QueryClause::Like, ""},
        {u"%\u4E00", QueryClause::NotLike, "? a a? b"},
        {u"\u4E00", QueryClause::Anagram, ""},
        {u"?", QueryClause::KeyEquals, "?"}, // the byte itself is a letter
    };
    for (const auto& c : cases) {
        std::string text;
        WideString(c.text).toUtf8(text);
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " " << text);
        EXPECT_EQ(
            textClauseMatches(index, c.text, c.kind, [&](int64_t n) { return keys[size_t(n)]; }),
            c.expected);
    }
    QueryResult all(&index);
    IndexPosition at;
    // Shows first that the key is there to be found, so the miss below comes from the ideograph
    // and not from an absent key.
    EXPECT_TRUE(all.findKey(true, WideString(u"a?"), at));
    EXPECT_FALSE(all.findKey(true, WideString(u"a\u4E00"), at));
}

TEST(MatchKeyPattern, SegmentsAndWildcards) {
    struct Case {
        const char* key;
        // The parts of a pattern between its "%" signs: "ab" and "" stand for ab%, "" and "bc" for
        // %bc, and a single part has no "%" at all.
        std::vector<std::string> segments;
        bool result;
    } cases[] = {
        {"abc", {"ab", ""}, true},
        {"ab", {"ab", ""}, true},
        {"abc", {"a_c"}, true},
        {"ac", {"a_c"}, false},
        {"abc", {"", "bc"}, true},
        {"abc", {"abc"}, true},
        {"abcd", {"abc"}, false},
        {"", {""}, true},
        {"x", {""}, false},
        {"x", {"", ""}, true},
        {"abab", {"a", "b", "b"}, true},
        {"ab", {"a", "b", "b"}, false}, // segments may not overlap
        {"a-b", {"ab"}, true},          // weight 0 in the key is skipped
        {"ab", {"a-b"}, true},          // and in the pattern
        {"ab", {"-", "b"}, true},
        {"-", {"-"}, true},
    };
    uint8_t table[256];
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<uint8_t>(i);
    // The "-" gets weight 0, which makes the matcher pass over it in key and pattern alike.
    table[static_cast<uint8_t>('-')] = 0;
    for (const Case& c : cases) {
        std::string pattern;
        std::vector<uint32_t> lengths;
        // The matcher takes the parts run together and their lengths apart: a, b, b becomes "abb"
        // with 1, 1, 1. The empty parts add no letters but still need their length, as they mark a
        // "%" at an end.
        for (const std::string& s : c.segments) {
            pattern += s;
            lengths.push_back(static_cast<uint32_t>(s.size()));
        }
        EXPECT_EQ(matchKeyPattern(reinterpret_cast<const uint8_t*>(c.key),
                                  static_cast<uint32_t>(std::strlen(c.key)),
                                  reinterpret_cast<const uint8_t*>(pattern.data()), lengths.data(),
                                  static_cast<uint32_t>(lengths.size()), '_', table),
                  c.result)
            << c.key << " / " << pattern;
    }
    // A key longer than the matcher keeps on its stack, against one
    // pattern made once.
    const std::string longKey = std::string(300, 'a') + "-b";
    // Serves two patterns: the first uses a and b from its start, the second begins at its second
    // byte.
    const uint8_t pattern[] = {'a', 'b', 'b'};
    KeyPattern split;
    // Lengths 1, 1, 0 mean a%b%, so the last byte of the array is not read.
    const uint32_t around[] = {1, 1, 0};
    split.setBytes(pattern, around, 3, '_', table);
    EXPECT_TRUE(split.matches(reinterpret_cast<const uint8_t*>(longKey.data()),
                              static_cast<uint32_t>(longKey.size()), table, 256));
    KeyPattern ending;
    // Lengths 0 and 2 mean %bb. The long key ends in a, "-", b; the "-" is skipped, so a stands
    // before the b and the match fails.
    const uint32_t last[] = {0, 2};
    ending.setBytes(pattern + 1, last, 2, '_', table);
    EXPECT_FALSE(ending.matches(reinterpret_cast<const uint8_t*>(longKey.data()),
                                static_cast<uint32_t>(longKey.size()), table, 256));
    // The same pattern object is used again on a short key, so the long key before it must not
    // have changed it.
    EXPECT_TRUE(ending.matches(reinterpret_cast<const uint8_t*>("xbb"), 3, table, 256));
}

TEST(MatchKeyPattern, SixteenBitOrdinals) {
    // Ordinals 1-3 with weights; ordinal 9 is the wildcard.
    const uint8_t weights[] = {0, 0, 0, 10, 0, 20, 0, 30};
    // Big-endian units, one per ordinal: ordinal 0 weighs 0, and 1, 2 and 3 weigh 10, 20 and 30.
    // That makes four weights, the last argument of the calls.
    const uint8_t key[] = {0, 1, 0, 2, 0, 3};
    const uint8_t pattern[] = {0, 1, 0, 9, 0, 3};
    // Lengths count ordinals and not bytes, so 3 covers six bytes of the pattern.
    const uint32_t whole[] = {3};
    EXPECT_TRUE(matchKeyPattern16(key, 3, pattern, whole, 1, 9, weights, 4));
    // One ordinal and then an empty part: the key has to begin with ordinal 1 and may go on in any
    // way.
    const uint32_t prefix[] = {1, 0};
    EXPECT_TRUE(matchKeyPattern16(key, 3, pattern, prefix, 2, 9, weights, 4));
    // Begins with ordinal 2, whose weight 20 differs from the 10 at the start of the key, so the
    // wildcard after it cannot help.
    const uint8_t other[] = {0, 2, 0, 9, 0, 3};
    EXPECT_FALSE(matchKeyPattern16(key, 3, other, whole, 1, 9, weights, 4));
}

// Adds up the bytes of all values from the first number up to but not including the second, at
// seven bits a byte. So the width changes at 128 and at 16384.
TEST(VarintRunBytes, CountsEachWidth) {
    EXPECT_EQ(varintRunBytes(0, 128), 128u);
    // 120 to 127 take one byte each, and 128 and 129 take two.
    EXPECT_EQ(varintRunBytes(120, 130), 8u + 2u * 2u);
    // 16380 to 16383 are four values of two bytes, and 16384 to 16389 six values of three.
    EXPECT_EQ(varintRunBytes(16380, 16390), 4u * 2 + 6u * 3);
    EXPECT_EQ(varintRunBytes(5, 5), 0u);
}

} // namespace

namespace {

// Every word of one to three letters over a, b and c, as the ordinals of an
// ordinal-mode index (a = 0, b = 1, c = 2; "_" is ordinal 3), 2-byte or
// 1-byte ones. Ordinal 0 is a letter like the others.
std::vector<std::string> ordinalWords() {
    // Gives 3 + 9 + 27 = 39 words. That is below the limit of walk(), so a full walk is not cut
    // off.
    std::vector<std::string> words;
    const std::string letters = "abc";
    for (char x : letters) {
        words.push_back(std::string(1, x));
        for (char y : letters) {
            words.push_back(std::string{x, y});
            for (char z : letters)
                words.push_back(std::string{x, y, z});
        }
    }
    // The order has to be that of the index, where a, b and c have rising weights, since a word's
    // position is taken as its entry number.
    std::sort(words.begin(), words.end());
    return words;
}

bool likeHolds(const std::string& key, const std::string& pattern) {
    // Plain recursive LIKE for the comparison.
    if (pattern.empty())
        return key.empty();
    // Tries the rest of the pattern without taking a letter first, then drops one key letter and
    // keeps the "%". With keys of three letters at most, the recursion stays short.
    if (pattern[0] == '%')
        return likeHolds(key, pattern.substr(1)) ||
               (!key.empty() && likeHolds(key.substr(1), pattern));
    return !key.empty() && (pattern[0] == '_' || pattern[0] == key[0]) &&
           likeHolds(key.substr(1), pattern.substr(1));
}

// Entry i is words[i]. The order of the character table matters: key bytes are computed as the
// distance from 'a', which is the ordinal only while a, b and c come first in that order.
fixtures::IndxSpec ordinalSpec(const std::vector<std::string>& words, bool oneByte) {
    fixtures::IndxSpec spec;
    spec.tags = {{1, 1, 0x01, 0}, {0, 0, 0, 1}};
    spec.codePage = 65002;
    spec.ordinalTables = true;
    spec.oneByteOrdinals = oneByte;
    // The "_" is a character of the table although no key contains it, so LIKE meets a wildcard
    // that also has an ordinal of its own.
    spec.characters = {'a', 'b', 'c', '_'};
    // One more than the ordinal, so that a is not ignored for having weight 0.
    // LikeNarrowedByNgrams computes the same numbers for its companion.
    spec.weights = {1, 2, 3, 4};
    spec.entriesPerRecord = 5;
    for (size_t i = 0; i < words.size(); ++i) {
        Bytes key;
        for (char ch : words[i]) {
            // The 2-byte form puts the zero high byte first. The letter a is then two zero bytes,
            // so a zero in a key must not be read as its end.
            if (!oneByte)
                key.push_back(0);
            key.push_back(static_cast<uint8_t>(ch - 'a'));
        }
        spec.entries.push_back({key, fixtures::tagData({0x01}, {uint32_t(i)})});
    }
    return spec;
}

// The index of ordinalWords(), opened; the parameter: 1-byte ordinals.
class QueryResultOrdinal : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        // Depends on the words being filled in already, which their place as a member initializer
        // ensures before SetUp runs.
        database =
            indextest::makeDatabase(fixtures::writeIndxRecords(ordinalSpec(words, GetParam())));
        ASSERT_TRUE(database);
        ASSERT_FALSE(index.open(database.get(), 0));
        // Makes sure the index was really opened by ordinals; otherwise the tests would pass over
        // the wrong kind of key.
        ASSERT_TRUE(index.collationInfo().ordinalMode);
    }

    // Both walks give exactly the words for which the condition holds.
    void expectWalks(QueryResult& q, const std::function<bool(const std::string&)>& holds) {
        std::vector<int64_t> expected;
        for (size_t i = 0; i < words.size(); ++i)
            if (holds(words[i]))
                expected.push_back(static_cast<int64_t>(i));
        EXPECT_EQ(walk(q, true), expected);
        EXPECT_EQ(walk(q, false), expected);
    }

    // Made once per test object and used both to write the index and to work out the expected
    // matches.
    const std::vector<std::string> words = ordinalWords();
    // Stands before the reader so that it is destroyed after it.
    std::unique_ptr<RecordDatabase> database;
    IndexReader index;
};

TEST_P(QueryResultOrdinal, LikeWalksOrdinalKeysBothWays) {
    // Covers prefixes, endings, an inner letter, single wildcards and a "%" in the middle. "cc%"
    // ends at the last key of the index, where the forward walk runs into the end.
    for (const char* pattern : {"b%", "ab%", "%c", "a_c", "%b%", "_", "c%a", "cc%"}) {
        SCOPED_TRACE(pattern);
        QueryResult q(&index);
        std::u16string units(pattern, pattern + std::strlen(pattern));
        ASSERT_TRUE(q.addLikeClause(WideString(units.c_str()), false));
        expectWalks(q, [pattern](const std::string& word) { return likeHolds(word, pattern); });
    }
}

// The n-gram companion holds the keys' weights (as big-endian units for
// 2-byte ordinals): LIKE narrowed through it gives the plain LIKE's matches
// both ways.
TEST_P(QueryResultOrdinal, LikeNarrowedByNgrams) {
    // Built in the order of the words, so the entry numbers in the companion's lists are those of
    // the main index.
    std::vector<std::vector<uint32_t>> weights;
    for (const std::string& word : words) {
        weights.emplace_back();
        for (char ch : word)
            weights.back().push_back(static_cast<uint32_t>(ch - 'a' + 1)); // ordinalSpec's weights
    }
    // The last argument asks for 2-byte units when the index has 2-byte ordinals. The companion
    // has a database of its own here and must outlive the queries that use it.
    std::unique_ptr<RecordDatabase> ngramDatabase = indextest::makeDatabase(
        fixtures::writeIndxRecords(querydata::ngramIndexOfCodes(weights, !GetParam())));
    ASSERT_TRUE(ngramDatabase);
    IndexReader ngrams;
    ASSERT_FALSE(ngrams.open(ngramDatabase.get(), 0));

    struct Case {
        const char* pattern;
        // False for the patterns that begin with "%": n-grams without a prefix are not enough for
        // the narrow flag, though the plain LIKE below still joins their lists.
        bool narrowed; // accepted with the narrow flag (a prefix and an n-gram)
    } cases[] = {
        {"b%", true},   {"ab%", true}, {"%c", false},   {"a_c", true},
        {"%b%", false}, {"c%a", true}, {"%bc%", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        const std::u16string units(c.pattern, c.pattern + std::strlen(c.pattern));
        QueryResult q(&index);
        q.setCompanionReader(&ngrams);
        q.setNgramUse(QueryResult::NgramUse::Always); // lists however short the walk
        ASSERT_TRUE(q.addLikeClause(WideString(units.c_str()), false));
        EXPECT_GT(q.clauseCount(), 1u); // the n-gram lists were found and joined
        expectWalks(q, [&c](const std::string& word) { return likeHolds(word, c.pattern); });

        // A fresh query, because the first one already holds its clauses. Only whether the pattern
        // is accepted is compared here.
        QueryResult narrow(&index);
        narrow.setCompanionReader(&ngrams);
        EXPECT_EQ(narrow.addLikeClause(WideString(units.c_str()), false, u'_', u'%', true),
                  c.narrowed);
    }
}

TEST_P(QueryResultOrdinal, AnagramsWalkOrdinalKeysBothWays) {
    struct Case {
        const char16_t* text;
        // The letters, blanks and spare count as anagramHolds() takes them, worked out by hand
        // from the text. For "abdd%4" the two d's are always left over and use up two of the four,
        // so a and b remain with two spare.
        const char* letters;
        int blanks;
        int spare;
    } cases[] = {
        {u"cab", "cab", 0, 0},
        {u"bb", "bb", 0, 0},
        {u"a", "a", 0, 0},
        {u"ca?", "ca", 1, 0},
        {u"abc%1", "abc", 0, 1},
        {u"cc%2", "cc", 0, 2},
        // Letters the index cannot hold: always left over, and among those
        // a key may leave.
        {u"d", "", 0, 0},
        {u"abdd%4", "ab", 0, 2},
    };
    for (const Case& c : cases) {
        for (bool negate : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.letters << (negate ? " negated" : ""));
            QueryResult q(&index);
            // Kind 12 is the negated form of kind 11, so both are compared with one predicate.
            ASSERT_TRUE(q.addTextClause(WideString(c.text), negate ? 12 : 11));
            expectWalks(q, [&c, negate](const std::string& word) {
                // Turns the plain answer round when negate is set. The text "d" thus matches no
                // word, and negated it matches all of them.
                return anagramHolds(word, c.letters, c.blanks, c.spare) != negate;
            });
        }
    }
}

// Runs each test of the class twice, with 2-byte ordinals for false and 1-byte ones for true.
INSTANTIATE_TEST_SUITE_P(Widths, QueryResultOrdinal, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // Gives the runs readable names; the test framework allows only
                             // letters, digits and underscores in them.
                             return info.param ? "OneByte" : "TwoBytes";
                         });

} // namespace
