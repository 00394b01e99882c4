// The index view's two address forms and the query text a typed wildcard
// search builds.

#include "bookengine/base/WideString.h"
#include "bookengine/session/IndexView.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs tables of cases through the two address parsers and the wildcard query builder, comparing
// every output field as well as the result. Outputs are seeded with old values before each parse,
// so the tables also show which fields a parser resets and which it leaves. The index parser
// starts its fields afresh, while the SQL parser keeps its number and flag unless the address
// supplies them. A failed parse can still leave the fields it had read. Texts are compared as
// UTF-8 through this helper.
std::string narrow(const WideString& text) {
    std::string out;
    text.toUtf8(out);
    return out;
}

TEST(IndexViewAddress, TableViewFields) {
    struct Case {
        const char16_t* address;
        bool ok;
        int32_t main, pair, tag, entry;
        const char* text;
        bool ideogram;
    };
    // Numbers fill main, pair, tag and entry in that order, and a text may come after any of them
    // once main is set. A pair number needs a text after it, so "12&5" fails with pair 5 already
    // stored. 99999999999 does not fit in 32 bits and is taken as text, which leaves no main
    // table.
    const Case cases[] = {
        {u"pwsindex&12&word", true, 12, -1, -1, -1, "word", false},
        {u"pwsindex&12&5", false, 12, 5, -1, -1, "", false},
        {u"pwsindexes", true, -1, -1, -1, -1, "", false},
        {u"pwsindexes&1", false, -1, -1, -1, -1, "", false},
        {u"pwsindex&12&40&3&7&names", true, 12, 40, 3, 7, "names", false},
        {u"pwsindex&12&40&3&names", true, 12, 40, 3, -1, "names", false},
        // A numeric record-set name is no text.
        {u"pwsindex&12&40&3&7&9", true, 12, 40, 3, 7, "", false},
        // The first text of several is the one that stays.
        {u"pwsindex&12&ab&cd", true, 12, -1, -1, -1, "ab", false},
        {u"pwsideo&4", true, 4, -1, -1, -1, "", true},
        {u"pwsindex&word", false, -1, -1, -1, -1, "word", false},
        {u"pwsindex&", false, -1, -1, -1, -1, "", false},
        {u"pwsindex&99999999999", false, -1, -1, -1, -1, "99999999999", false},
        {u"pwssql&1", false, -1, -1, -1, -1, "", false},
        {u"", false, -1, -1, -1, -1, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(WideString(c.address)));
        IndexViewAddress out;
        // No case expects 77, so a parser that left the old table number in place would fail even
        // on rejected addresses.
        out.mainTable = 77;
        EXPECT_EQ(parseIndexViewAddress(WideString(c.address), out), c.ok);
        EXPECT_EQ(out.mainTable, c.main);
        EXPECT_EQ(out.pairTable, c.pair);
        EXPECT_EQ(out.pairTag, c.tag);
        EXPECT_EQ(out.entry, c.entry);
        EXPECT_EQ(narrow(out.text), c.text);
        EXPECT_EQ(out.ideogram, c.ideogram);
    }
}

TEST(IndexViewAddress, SqlViewFields) {
    struct Case {
        const char16_t* address;
        bool ok;
        int32_t number;
        bool flag;
        const char* query;
        const char* name;
    };
    // The query is decoded, with "%20" and "+" both becoming spaces. The prefix must match as a
    // whole word, so "pwssqlx" is refused, while a bare "pwssql" is accepted with no fields at
    // all.
    const Case cases[] = {
        {u"pwssql&3&1&a%20b&list", true, 3, true, "a b", "list"},
        {u"pwssql&0&0&SELECT+*+FROM+t", true, 0, false, "SELECT * FROM t", ""},
        // The name is the rest of the address, "&" and all.
        {u"pwssql&2&0&q&a&b", true, 2, false, "q", "a&b"},
        // Fields that are not numbers leave their outs as they were.
        {u"pwssql&x&y&q", true, 5, true, "q", ""},
        {u"pwssql", true, 5, true, "", ""},
        {u"pwssqlx&1", false, 5, true, "", ""},
        {u"pwsindex&1", false, 5, true, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(WideString(c.address)));
        SqlViewAddress out;
        out.queryNumber = 5;
        out.matchesOnly = true;
        // Unlike the number and flag, the old query never survives: it is emptied even when the
        // address is refused.
        out.query = WideString(u"old");
        EXPECT_EQ(parseSqlViewAddress(WideString(c.address), out), c.ok);
        EXPECT_EQ(out.queryNumber, c.number);
        EXPECT_EQ(out.matchesOnly, c.flag);
        EXPECT_EQ(narrow(out.query), c.query);
        EXPECT_EQ(narrow(out.name), c.name);
    }
}

TEST(IndexViewAddress, WildcardQueryText) {
    struct Case {
        const char16_t* text;
        const char16_t* queryText;
        bool ok;
        const char* query;
    };
    // "*" becomes "%" and "?" becomes "_", the full-width forms U+FF0A and U+FF1F included, and a
    // quote is doubled to stay inside the literal. With no query text the table number 7 names the
    // source; otherwise the condition is joined to the given query with AND, on the orth column.
    const Case cases[] = {
        {u"ca*", u"", true, "SELECT * FROM '$tableid=7' AS tab WHERE tab LIKE 'ca%'"},
        {u"it's*", u"", true, "SELECT * FROM '$tableid=7' AS tab WHERE tab LIKE 'it''s%'"},
        {u"c?t\xFF0A\xFF1F", u"", true, "SELECT * FROM '$tableid=7' AS tab WHERE tab LIKE 'c_t%_'"},
        {u"ab*", u"SELECT * FROM t WHERE x", true, "SELECT * FROM t WHERE x AND orth LIKE 'ab%'"},
        // A line break would end the literal early: refused.
        {u"ca*\n' OR '1", u"", false, ""},
        {u"ca*\r", u"", false, ""},
    };
    for (const Case& c : cases) {
        WideString out;
        EXPECT_EQ(
            IndexView::buildWildcardQuery(WideString(c.text), 7, WideString(c.queryText), out),
            c.ok);
        EXPECT_EQ(narrow(out), c.query);
    }
}

} // namespace
