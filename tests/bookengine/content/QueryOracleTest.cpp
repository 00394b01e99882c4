// The query engine against a plain model of the matching rules
// (QueryModel.h). Each data set is an index of generated keys under one
// collation and key form, duplicates included, written into a book once
// with its n-gram companion and once without. Random conditions (=, <>,
// LIKE and NOT LIKE with prefix, infix, suffix and "_" patterns, ANAGRAM_OF
// and NOT ANAGRAM_OF with blanks and a number of letters to spare, AND, OR
// and NOT to three levels) are prepared through the SQL layer, and once
// more clause by clause with the companion's lists always joined; every
// result is walked forward, backward and from probe entries. Where
// SQLite's rules are the index's, the model is checked against SQLite.
//
// PWG_QUERY_ORACLE_QUERIES sets the queries of each data set (400 by
// default), PWG_QUERY_ORACLE_SEED the seed (a fixed one by default).
#include "bookengine/content/IndexTable.h"
#include "bookengine/content/QueryResult.h"
#include "bookengine/content/SqlQuery.h"
#include "tests/bookengine/content/QueryFixtures.h"
#include "tests/bookengine/content/QueryModel.h"
#include "tests/bookengine/content/TablesTestSupport.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace querymodel;

// How SQLite is set up to follow the index's rules, where it can.
enum class Sqlite {
    None,          // the rules differ (ignorable characters, ordinals)
    Binary,        // "=" byte for byte, LIKE without case (its defaults)
    CaseSensitive, // "=" and LIKE byte for byte
    NoCase,        // both without case
};

struct DataSet {
    const char* name;
    Collation collation;
    std::u16string alphabet;  // the keys' characters
    std::u16string strangers; // further characters of the queries
    uint32_t keys;
    Sqlite sqlite;
};

// Weights: each byte itself, A-Z as a-z when folding, the ignorable ones 0,
// and each pair of the Latin-1 folds as its second.
std::vector<uint8_t> byteTable(bool fold, const std::u16string& ignorable,
                               const std::u16string& latinFolds = {}) {
    std::vector<uint8_t> table(256);
    for (int c = 0; c < 256; ++c)
        table[c] = static_cast<uint8_t>(fold && c >= 'A' && c <= 'Z' ? c + 32 : c);
    for (char16_t c : ignorable)
        table[c] = 0;
    for (size_t i = 0; i + 1 < latinFolds.size(); i += 2)
        table[latinFolds[i]] = static_cast<uint8_t>(latinFolds[i + 1]);
    return table;
}

Collation bytes(std::vector<uint8_t> table, bool latin1 = false,
                std::vector<uint8_t> ligatures = {}) {
    Collation c;
    c.form = Form::Bytes;
    c.table = std::move(table);
    c.latin1 = latin1;
    c.ligatures = std::move(ligatures);
    return c;
}

// Ligature rules that store the letters ae, AE and ss as two codes each,
// and the pairs oe and OE as the one code of that letter (the table weighs
// both as oe).
Collation ligatures() {
    const uint8_t rules[][4] = {
        {0xE6, 0, 'a', 'e'}, {0xC6, 0, 'A', 'E'}, {0xDF, 0, 's', 's'},
        {'o', 'e', 0x9C, 0}, {'O', 'E', 0x8C, 0},
    };
    std::vector<uint8_t> table = byteTable(true, u"-");
    table[0x8C] = 0x9C;
    std::vector<uint8_t> flat;
    for (const auto& rule : rules)
        flat.insert(flat.end(), rule, rule + 4);
    return bytes(std::move(table), true, std::move(flat));
}

// A small table with "-" ignorable and A, B, D weighing as a, b, d; C and E
// are missing and found through their folded forms.
Collation foldedOrdinals(Form form) {
    Collation c;
    c.form = form;
    c.characters = {u'-', u'a', u'b', u'c', u'd', u'e', u'A', u'B', u'D'};
    c.weights = {0, 10, 20, 30, 40, 50, 10, 20, 40};
    return c;
}

// The wide tables' Latin letters from U+0100 on (their ordinals go past 255).
constexpr char16_t kLatinExtended = 0x0100;
constexpr uint32_t kWideLetters = 240;

// "_", "%", a-z, 0-9 and 240 further Latin letters, weighed in an order
// that is not the ordinals' (1-byte weights repeat). The 2-byte weights run
// past the codes of the ideographs, which the keys hold as their own codes
// and which sort after every letter of the table however light they are.
Collation wideOrdinals(Form form) {
    Collation c;
    c.form = form;
    c.characters = {u'_', u'%'};
    for (char16_t ch = u'a'; ch <= u'z'; ++ch)
        c.characters.push_back(ch);
    for (char16_t ch = u'0'; ch <= u'9'; ++ch)
        c.characters.push_back(ch);
    for (uint32_t i = 0; i < kWideLetters; ++i)
        c.characters.push_back(static_cast<char16_t>(kLatinExtended + i));
    const uint32_t n = static_cast<uint32_t>(c.characters.size());
    for (uint32_t i = 0; i < n; ++i)
        c.weights.push_back(static_cast<uint16_t>(
            form == Form::Ordinals1 ? (i * 7) % 250 + 1 : ((i * 37) % n + 1) * 200));
    return c;
}

// The ith further letter: ordinal 38 + i.
std::u16string letter(uint32_t i) {
    return std::u16string(1, static_cast<char16_t>(kLatinExtended + i));
}

std::vector<DataSet> dataSets() {
    const std::u16string punctuation = u"-' ";
    return {
        {"bytes", bytes({}), u"abcAB1", u"Cz9", 600, Sqlite::Binary},
        {"identity", bytes(byteTable(false, {})), u"abcA-' ", u"Bz", 500, Sqlite::CaseSensitive},
        {"casefold", bytes(byteTable(true, {})), u"abcdABCD", u"eE", 1500, Sqlite::NoCase},
        {"ignorable", bytes(byteTable(true, punctuation, u"\u00C9\u00E9"), true),
         u"abcAB-' \u00E9\u00C9", u"z\u00E0", 700, Sqlite::None},
        {"ordinals2-folded", foldedOrdinals(Form::Ordinals2), u"abcdeABCDE-\u4E00\u4E01",
         u"zZ\u4E02", 600, Sqlite::None},
        {"ordinals2-wide", wideOrdinals(Form::Ordinals2),
         u"ab_c" + letter(1) + letter(230) + letter(231) + u"\u4E00", u"d\u4E09", 500,
         Sqlite::None},
        {"ordinals1-folded", foldedOrdinals(Form::Ordinals1), u"abcdeABCDE-", u"zZ\u4E00", 600,
         Sqlite::None},
        {"ordinals1-wide", wideOrdinals(Form::Ordinals1), u"ab_c" + letter(1) + letter(200),
         u"d" + letter(239) + u"\u4E00", 500, Sqlite::None},
        // Keys hold "?", the byte code page 1252 would write for the
        // ideograph the queries hold, which no key can match.
        {"ligatures", ligatures(), u"aeosAEO-??\u00E6\u00C6\u0153\u0152\u00DF", u"zE\u4E00\u4E00",
         700, Sqlite::None},
    };
}

uint32_t settingOr(const char* name, uint32_t fallback) {
    const char* value = std::getenv(name);
    return value && *value ? static_cast<uint32_t>(std::strtoul(value, nullptr, 10)) : fallback;
}

std::string utf8Of(const std::u16string& text) {
    std::string out;
    WideString(text.c_str()).toUtf8(out);
    return out;
}

// The generator of one data set's keys and conditions.
class Generator {
public:
    Generator(const DataSet& set, uint32_t seed) : m_set(set), m_random(seed) {}

    uint32_t below(uint32_t n) { return n ? static_cast<uint32_t>(m_random() % n) : 0; }
    bool chance(uint32_t percent) { return below(100) < percent; }

    std::u16string word(uint32_t longest, const std::u16string& alphabet) {
        std::u16string out;
        const uint32_t length = chance(3) ? 0 : 1 + below(longest);
        for (uint32_t i = 0; i < length; ++i)
            out += alphabet[below(static_cast<uint32_t>(alphabet.size()))];
        return out;
    }

    // Keys in the index's order, some of them more than once.
    std::vector<std::u16string> keys() {
        std::set<std::u16string> distinct;
        while (distinct.size() < m_set.keys)
            distinct.insert(word(7, m_set.alphabet));
        std::vector<std::u16string> out;
        for (const std::u16string& key : distinct) {
            out.push_back(key);
            while (chance(15))
                out.push_back(key);
        }
        std::vector<std::pair<Codes, std::u16string>> coded;
        for (const std::u16string& key : out) {
            Codes codes;
            EXPECT_TRUE(encode(m_set.collation, key, codes)) << utf8Of(key);
            coded.push_back({codes, key});
        }
        std::stable_sort(coded.begin(), coded.end(), [this](const auto& a, const auto& b) {
            return compare(m_set.collation, a.first, b.first) < 0;
        });
        out.clear();
        for (const auto& key : coded)
            out.push_back(key.second);
        return out;
    }

    // A text near a key: one character changed to another of the
    // alphabet or a stranger, or one added or dropped.
    std::u16string nearKey(const std::vector<std::u16string>& keys) {
        std::u16string text = keys[below(static_cast<uint32_t>(keys.size()))];
        const std::u16string all = m_set.alphabet + m_set.strangers;
        const uint32_t edit = below(5);
        const uint32_t at = below(static_cast<uint32_t>(text.size()) + 1);
        if (edit == 1 && at < text.size())
            text[at] = all[below(static_cast<uint32_t>(all.size()))];
        else if (edit == 2)
            text.insert(text.begin() + at, all[below(static_cast<uint32_t>(all.size()))]);
        else if (edit == 3 && at < text.size())
            text.erase(at, 1);
        return text;
    }

    std::u16string pattern(const std::vector<std::u16string>& keys) {
        std::u16string text =
            chance(80) ? nearKey(keys) : word(4, m_set.alphabet + m_set.strangers);
        const uint32_t n = static_cast<uint32_t>(text.size());
        const uint32_t a = below(n + 1);
        const uint32_t b = a + below(n - a + 1);
        switch (below(9)) {
        case 0: // prefix
            return text.substr(0, b) + u"%";
        case 1: // suffix
            return u"%" + text.substr(a);
        case 2: // infix
            return u"%" + text.substr(a, b - a) + u"%";
        case 3: // single wildcards
            for (char16_t& ch : text)
                if (chance(35))
                    ch = u'_';
            return text;
        case 4: // both kinds, anywhere
            for (uint32_t k = 0, count = 1 + below(3); k < count; ++k)
                text.insert(text.begin() + below(static_cast<uint32_t>(text.size()) + 1),
                            chance(70) ? u'%' : u'_');
            return text;
        case 5: { // the degenerate ones
            static const char16_t* const odd[] = {u"", u"%", u"%%", u"_", u"__", u"_%", u"%_%"};
            return odd[below(7)];
        }
        case 6: // prefix and suffix
            return text.substr(0, a) + u"%" + text.substr(b);
        default: // the key itself
            return text;
        }
    }

    // A key's letters shuffled, or near them: some of them blanks, one
    // changed, added or dropped, and a number of letters to spare.
    std::u16string letters(const std::vector<std::u16string>& keys) {
        std::u16string text =
            chance(85) ? nearKey(keys) : word(4, m_set.alphabet + m_set.strangers);
        for (size_t i = text.size(); i > 1; --i)
            std::swap(text[i - 1], text[below(static_cast<uint32_t>(i))]);
        for (char16_t& ch : text)
            if (chance(12))
                ch = u'?';
        if (chance(25))
            text += u"%" + std::u16string(1, static_cast<char16_t>(u'0' + below(4)));
        return text;
    }

    std::unique_ptr<Condition> condition(const std::vector<std::u16string>& keys, uint32_t depth) {
        auto c = std::make_unique<Condition>();
        if (depth == 0 || chance(40)) {
            c->kind = static_cast<Condition::Kind>(below(6));
            const bool like = c->kind == Condition::Like || c->kind == Condition::NotLike;
            const bool anagram = c->kind == Condition::Anagram || c->kind == Condition::NotAnagram;
            c->text = like ? pattern(keys) : anagram ? letters(keys) : nearKey(keys);
            c->prefixNot = chance(50);
            return c;
        }
        const uint32_t op = below(5);
        c->kind = op < 2 ? Condition::And : op < 4 ? Condition::Or : Condition::Not;
        c->left = condition(keys, depth - 1);
        if (c->kind != Condition::Not)
            c->right = condition(keys, depth - 1);
        return c;
    }

private:
    const DataSet& m_set;
    std::mt19937 m_random;
};

// The clauses of the condition built one by one on a query (postfix).
bool buildClauses(QueryResult& q, const Condition& c) {
    switch (c.kind) {
    case Condition::Equals:
        return q.addTextClause(WideString(c.text.c_str()), QueryClause::KeyEquals);
    case Condition::Differs:
        return q.addTextClause(WideString(c.text.c_str()), QueryClause::KeyDiffers);
    case Condition::Like:
    case Condition::NotLike:
        return q.addLikeClause(WideString(c.text.c_str()), c.kind == Condition::NotLike);
    case Condition::Anagram:
        return q.addTextClause(WideString(c.text.c_str()), QueryClause::Anagram);
    case Condition::NotAnagram:
        return q.addTextClause(WideString(c.text.c_str()), QueryClause::NotAnagram);
    case Condition::Not:
        return buildClauses(q, *c.left) && q.addOperator(QueryClause::Negate);
    default:
        return buildClauses(q, *c.left) && buildClauses(q, *c.right) &&
               q.addOperator(c.kind == Condition::And ? QueryClause::And : QueryClause::Or);
    }
}

// SQLite has no anagrams.
bool hasAnagram(const Condition& c) {
    return c.kind == Condition::Anagram || c.kind == Condition::NotAnagram ||
           (c.left && hasAnagram(*c.left)) || (c.right && hasAnagram(*c.right));
}

// Walks the query every way against the expected matches; the first
// disagreement, or nothing.
std::string walkDisagreement(QueryResult& q, const std::vector<int64_t>& expected, int64_t total,
                             Generator& random) {
    std::ostringstream out;
    auto list = [](const std::vector<int64_t>& v) {
        std::ostringstream s;
        for (size_t i = 0; i < v.size() && i < 12; ++i)
            s << (i ? " " : "") << v[i];
        if (v.size() > 12)
            s << " ... (" << v.size() << ")";
        return s.str();
    };
    std::vector<int64_t> forward;
    for (int64_t n = q.nextMatch(QueryResult::kBof); n >= 0 && forward.size() <= size_t(total);
         n = q.nextMatch(n))
        forward.push_back(n);
    if (forward != expected) {
        out << "forward: " << list(forward) << "; expected " << list(expected);
        return out.str();
    }
    std::vector<int64_t> backward;
    for (int64_t n = q.previousMatch(QueryResult::kEof); n >= 0 && backward.size() <= size_t(total);
         n = q.previousMatch(n))
        backward.push_back(n);
    std::reverse(backward.begin(), backward.end());
    if (backward != expected) {
        out << "backward: " << list(backward) << "; expected " << list(expected);
        return out.str();
    }
    // From probe entries: the first match after, at or after, and before
    // each, and a few steps on in either direction.
    auto after = [&](int64_t n) {
        const auto it = std::upper_bound(expected.begin(), expected.end(), n);
        return it == expected.end() ? QueryResult::kEof : *it;
    };
    auto before = [&](int64_t n) {
        const auto it = std::lower_bound(expected.begin(), expected.end(), n);
        return it == expected.begin() ? QueryResult::kBof : *(it - 1);
    };
    for (int probe = 0; probe < 6; ++probe) {
        int64_t n = static_cast<int64_t>(random.below(static_cast<uint32_t>(total)));
        if (!expected.empty() && random.chance(30))
            n = expected[random.below(static_cast<uint32_t>(expected.size()))];
        const int64_t seek = q.seek(n);
        if (seek != after(n - 1)) {
            out << "seek(" << n << ") = " << seek << "; expected " << after(n - 1);
            return out.str();
        }
        const bool ahead = random.chance(50);
        for (int step = 0; step < 4 && n >= 0; ++step) {
            const int64_t got = ahead ? q.nextMatch(n) : q.previousMatch(n);
            const int64_t want = ahead ? after(n) : before(n);
            if (got != want) {
                out << (ahead ? "nextMatch(" : "previousMatch(") << n << ") = " << got
                    << "; expected " << want;
                return out.str();
            }
            n = got;
        }
    }
    return {};
}

// The entry numbers SQLite gives for the condition over the keys.
class SqliteTable {
public:
    SqliteTable(const std::string& path, const std::vector<std::u16string>& keys, Sqlite rules) {
        EXPECT_EQ(sqlite3_open(path.c_str(), &m_db), SQLITE_OK);
        const std::string column = rules == Sqlite::NoCase ? "w TEXT COLLATE NOCASE" : "w TEXT";
        exec("CREATE TABLE words (n INTEGER PRIMARY KEY, " + column + ")");
        if (rules == Sqlite::CaseSensitive)
            exec("PRAGMA case_sensitive_like = ON");
        exec("BEGIN");
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(m_db, "INSERT INTO words VALUES (?, ?)", -1, &insert, nullptr);
        for (size_t i = 0; i < keys.size(); ++i) {
            const std::string key = utf8Of(keys[i]);
            sqlite3_bind_int64(insert, 1, static_cast<sqlite3_int64>(i));
            sqlite3_bind_text(insert, 2, key.c_str(), static_cast<int>(key.size()),
                              SQLITE_TRANSIENT);
            EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        exec("COMMIT");
    }
    ~SqliteTable() { sqlite3_close(m_db); }
    SqliteTable(const SqliteTable&) = delete;
    SqliteTable& operator=(const SqliteTable&) = delete;

    std::vector<int64_t> select(const std::u16string& where) {
        std::vector<int64_t> out;
        const std::string text = "SELECT n FROM words WHERE " + utf8Of(where) + " ORDER BY n";
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(m_db, text.c_str(), -1, &statement, nullptr), SQLITE_OK)
            << text;
        while (statement && sqlite3_step(statement) == SQLITE_ROW)
            out.push_back(sqlite3_column_int64(statement, 0));
        sqlite3_finalize(statement);
        return out;
    }

private:
    void exec(const std::string& text) {
        EXPECT_EQ(sqlite3_exec(m_db, text.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << text;
    }
    sqlite3* m_db = nullptr;
};

// The index of the keys: their stored form, entry i with tag 1 = i.
fixtures::IndxSpec mainIndex(const DataSet& set, const std::vector<std::u16string>& keys,
                             uint32_t perRecord) {
    const Collation& c = set.collation;
    fixtures::IndxSpec spec;
    spec.tags = {{1, 1, 0x01, 0}, {0, 0, 0, 1}};
    spec.entriesPerRecord = perRecord;
    if (c.form == Form::Bytes) {
        spec.codePage = c.latin1 ? 1252 : 65001;
        if (!c.table.empty())
            spec.collationTable = c.table;
        spec.ligatureRules = c.ligatures;
    } else {
        spec.codePage = 65002;
        spec.ordinalTables = true;
        spec.oneByteOrdinals = c.form == Form::Ordinals1;
        spec.characters.assign(c.characters.begin(), c.characters.end());
        spec.weights = c.weights;
    }
    for (uint32_t i = 0; i < keys.size(); ++i) {
        Codes codes;
        encode(c, keys[i], codes);
        fixtures::Bytes key;
        for (uint32_t code : codes) {
            if (c.form == Form::Ordinals2)
                key.push_back(static_cast<uint8_t>(code >> 8));
            key.push_back(static_cast<uint8_t>(code));
        }
        spec.entries.push_back({key, fixtures::tagData({0x01}, {i})});
    }
    return spec;
}

class QueryOracle : public ::testing::TestWithParam<size_t> {
protected:
    void SetUp() override { m_set = dataSets()[GetParam()]; }
    void TearDown() override {
        for (ContentSource* source : m_sources)
            if (source)
                source->release();
    }

    // Writes the book with and without the companion and opens both.
    void openBooks(const std::vector<std::u16string>& keys, uint32_t perRecord) {
        const fixtures::IndxSpec main = mainIndex(m_set, keys, perRecord);
        std::vector<std::vector<uint32_t>> words;
        for (const std::u16string& key : keys) {
            Codes codes;
            encode(m_set.collation, key, codes);
            const Codes weights = significant(m_set.collation, codes);
            words.emplace_back(weights.begin(), weights.end());
        }
        fixtures::IndxSpec ngrams =
            querydata::ngramIndexOfCodes(words, m_set.collation.form == Form::Ordinals2);
        ngrams.entriesPerRecord = 8; // the letters' lists are long
        for (uint32_t companion = 0; companion < 2; ++companion) {
            const std::string path = m_folder.path(companion ? "with.vela" : "without.vela");
            const fixtures::WrittenBook written =
                querydata::writeQueryBook(path, main, companion ? &ngrams : nullptr);
            ASSERT_TRUE(written.written);
            m_select = u"SELECT * FROM '$tableid=";
            for (char ch : std::to_string(written.records[0]))
                m_select += static_cast<char16_t>(ch);
            m_select += u"' AS w WHERE ";
            m_sources[companion] = tablestest::openSource(path);
            ASSERT_NE(m_sources[companion], nullptr);
        }
    }

    DataSet m_set;
    fixtures::TempFolder m_folder;
    ContentSource* m_sources[2] = {nullptr, nullptr};
    std::u16string m_select;
};

TEST_P(QueryOracle, QueriesAgreeWithTheModel) {
    const uint32_t queries = settingOr("PWG_QUERY_ORACLE_QUERIES", 400);
    const uint32_t seed = settingOr("PWG_QUERY_ORACLE_SEED", 6803) + 977 * GetParam();
    SCOPED_TRACE(testing::Message() << m_set.name << ", seed " << seed);
    Generator random(m_set, seed);
    const std::vector<std::u16string> keys = random.keys();
    ASSERT_NO_FATAL_FAILURE(openBooks(keys, 5 + random.below(56)));
    const int64_t total = static_cast<int64_t>(keys.size());
    std::vector<Codes> stored(keys.size());
    for (size_t i = 0; i < keys.size(); ++i)
        encode(m_set.collation, keys[i], stored[i]);
    std::unique_ptr<SqliteTable> sqlite;
    if (m_set.sqlite != Sqlite::None)
        sqlite = std::make_unique<SqliteTable>(m_folder.path("words.sqlite"), keys, m_set.sqlite);

    uint32_t failures = 0;
    uint32_t joined[2] = {0, 0}; // queries that took the companion's lists: by cost, always
    auto fail = [&](const std::u16string& where, const char* how, const std::string& what) {
        ADD_FAILURE() << how << ": WHERE " << utf8Of(where) << "\n  " << what;
        return ++failures >= 5;
    };
    for (uint32_t i = 0; i < queries && failures < 5; ++i) {
        const std::unique_ptr<Condition> condition = random.condition(keys, 3);
        const std::u16string where = whereText(*condition);
        std::vector<int64_t> expected;
        for (size_t n = 0; n < stored.size(); ++n)
            if (holds(m_set.collation, *condition, stored[n]))
                expected.push_back(static_cast<int64_t>(n));
        if (sqlite && !hasAnagram(*condition)) {
            const std::vector<int64_t> answer = sqlite->select(where);
            if (answer != expected) {
                fail(where, "the model and SQLite differ",
                     std::to_string(answer.size()) + " rows against the model's " +
                         std::to_string(expected.size()));
                continue;
            }
        }
        uint32_t clauses = 0; // of the query without the companion
        for (uint32_t companion = 0; companion < 2; ++companion) {
            QueryResult* q = nullptr;
            const std::u16string text = m_select + where;
            if (runSqlQuery(WideString(text.c_str()), m_sources[companion], q) != kScriptOk || !q) {
                if (fail(where, "not prepared", ""))
                    break;
                continue;
            }
            const char* how = companion ? "with the companion" : "without the companion";
            std::string what = walkDisagreement(*q, expected, total, random);
            if (!companion)
                clauses = q->clauseCount();
            else if (q->clauseCount() > clauses)
                ++joined[0];
            if (what.empty() && companion) {
                // The same clauses with the companion's lists joined always.
                QueryResult direct(q->table());
                direct.setNgramUse(QueryResult::NgramUse::Always);
                how = "clause by clause, the lists always joined";
                what = buildClauses(direct, *condition)
                           ? walkDisagreement(direct, expected, total, random)
                           : "a clause was refused";
                if (direct.clauseCount() > clauses)
                    ++joined[1];
            }
            static_cast<EntryCollection*>(q)->release();
            if (!what.empty() && fail(where, how, what))
                break;
        }
    }
    // The companion's half is no copy of the other.
    EXPECT_GT(joined[0], 0u) << "no query took the companion's lists by cost";
    EXPECT_GT(joined[1], 0u) << "no query took the companion's lists";
}

INSTANTIATE_TEST_SUITE_P(DataSets, QueryOracle, ::testing::Range<size_t>(0, dataSets().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             std::string name = dataSets()[info.param].name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

} // namespace
