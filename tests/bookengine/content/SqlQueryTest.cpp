/*
 * Checks the SQL query path from the quoting of literals, through the walk over a compiled
 * condition, to whole statements run on real book files. The quoting and walking tests need no
 * book: they compare texts, or feed hand-assembled script code to a sink that records its calls.
 * The book tests write an index of five words to a file, open it as a content source and compare
 * the headwords that a statement selects. A last fixture adds a second index whose keys list
 * entries of the main one.
 */
#include "bookengine/content/SqlQuery.h"

#include "bookengine/base/EncodedString.h"
#include "bookengine/base/RecordDatabase.h"
#include "bookengine/content/ContentSource.h"
#include "bookengine/content/ContentSourceManager.h"
#include "bookengine/content/QueryResult.h"
#include "bookengine/content/ScriptRecordSet.h"
#include "bookengine/script/ScriptCode.h"
#include "tests/bookengine/content/QueryFixtures.h"
#include "tests/fixtures/dictionary/DictionaryFixtures.h"
#include "tests/fixtures/vela/VelaBookWriter.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

std::string narrow(const WideString& text) {
    std::string out;
    text.toUtf8(out);
    return out;
}

WideString wide(const char* text) {
    WideString out;
    out.fromUtf8(text);
    return out;
}

TEST(SqlQuoteTest, LiteralsStayOneStringThroughTheQuoteConversion) {
    WideString quoted;
    // Each quote inside the literal is doubled and the whole is wrapped in quotes. The conversion
    // then turns every doubled quote into a backslash and a quote, so the "or orth like" part
    // stays inside the string and does not become a condition of its own.
    ASSERT_TRUE(sqlQuoteLiteral(wide("x' or orth like '%"), quoted));
    EXPECT_EQ(narrow(quoted), "'x'' or orth like ''%'");
    WideString converted;
    ASSERT_TRUE(convertSqlQuotes(wide(("orth = " + narrow(quoted)).c_str()), converted));
    EXPECT_EQ(narrow(converted), "orth = 'x\\' or orth like \\'%'");
    // A literal with a line break is refused, and the output is emptied, so the text of the
    // earlier success does not linger in it.
    EXPECT_FALSE(sqlQuoteLiteral(wide("two\nlines"), quoted));
    EXPECT_TRUE(quoted.isEmpty());
    EXPECT_FALSE(sqlQuoteLiteral(wide("cr\r"), quoted));

    const struct {
        const char* query;
        const char* script;
    } cases[] = {
        {"w = 'it''s'", "w = 'it\\'s'"},
        {"a = 'c:\\x' and b", "a = 'c:\\\\x' and b"},
        {"a = \"it's\" or 'b'", "a = \"it's\" or 'b'"},
        {"no strings", "no strings"},
    };
    // Inside single quotes a doubled quote becomes an escaped one and a backslash is doubled, so
    // 'c:\x' keeps its backslash when read as a script string. A single quote inside double
    // quotes, and text without strings, pass through unchanged.
    for (const auto& c : cases) {
        ASSERT_TRUE(convertSqlQuotes(wide(c.query), converted));
        EXPECT_EQ(narrow(converted), c.script) << c.query;
    }
}

// Writes down each call as text, in order. A comparison becomes its kind, its field and its value,
// with one quote before a literal: "9 orth 'ab%" is kind 9 on the field orth with the literal ab%,
// while "15 orth other" compares with a name.
struct RecordingSink : SqlConditionSink {
    std::vector<std::string> calls;
    bool refuse = false;
    bool addOperator(int32_t kind) override {
        calls.push_back("op " + std::to_string(kind));
        return true;
    }
    bool addComparison(const SqlComparison& c) override {
        calls.push_back(std::to_string(c.kind) + " " + narrow(c.field) + (c.literal ? " '" : " ") +
                        narrow(c.value));
        return refuse;
    }
};

// Instructions: a name "n:x", a literal "s:x", an identifier "i:N", an
// integer "1:N", an operator "o:N", an opcode with its operands "w:op,a,b".
ScriptCode* assemble(const std::vector<std::string>& program) {
    // Builds code from the items in order and returns it without taking a reference; the callers
    // here add one and release it when they are done.
    auto* code = new ScriptCode();
    code->emitInstruction(kOpLine, 1);
    for (const std::string& item : program) {
        // The operand starts after the letter and the colon. For "r:" this is an empty text, which
        // is valid because the item is exactly two characters long.
        const std::string rest = item.substr(2);
        switch (item[0]) {
        case 'n':
            code->emitInstruction(kOpPushName, code->addStringConstant(wide(rest.c_str())));
            break;
        case 's':
            code->emitInstruction(kOpPushString, code->addStringConstant(wide(rest.c_str())));
            break;
        case 'i':
            code->emitInstruction(kOpPushIdentifier, std::stoul(rest));
            break;
        case '1':
            code->emitInstruction(kOpPushInteger, std::stoul(rest));
            break;
        case 'o':
            code->emitInstruction(kOpOperate, std::stoul(rest));
            break;
        case 'r':
            code->emitInstruction(kOpResolve);
            break;
        // Emits an instruction word by word, for forms that the other letters do not cover.
        // "w:2,28,1" becomes opcode 2 with the two operands 28 and 1.
        case 'w': {
            std::vector<uint32_t> words;
            size_t from = 0;
            while (from <= rest.size()) {
                size_t comma = rest.find(',', from);
                // The last number has no comma after it. Taking the end of the text instead puts
                // the next start past the end, which stops the loop.
                if (comma == std::string::npos)
                    comma = rest.size();
                words.push_back(static_cast<uint32_t>(std::stoul(rest.substr(from, comma - from))));
                from = comma + 1;
            }
            // The instruction word carries the operand count, which is the number of words less
            // the opcode itself.
            code->emitOperand(scriptInstruction(words[0], static_cast<uint32_t>(words.size() - 1)));
            for (size_t i = 1; i < words.size(); ++i)
                code->emitOperand(words[i]);
            break;
        }
        }
    }
    // Every program gets the same ending, so the cases list just the condition.
    code->emitInstruction(kOpPopResult, 1);
    code->emitInstruction(kOpReturn, 0);
    return code;
}

// The programs are in postfix order: a field and a value are pushed, a comparison takes both, and
// a later operator joins what came before. In the second program the integer 1 makes no call of
// its own; operator 50, which follows the first comparison, is recorded as "op 4", and operator 62
// closes the condition as "op 1" after the second comparison.
TEST(SqlConditionWalkTest, OperatorsAndOperandsBecomeClauses) {
    const struct {
        std::vector<std::string> program;
        ScriptStatus status;
        std::vector<std::string> calls;
    } cases[] = {
        // orth like 'ab%'
        {{"n:orth", "r:", "s:ab%", "o:57"}, kScriptOk, {"9 orth 'ab%"}},
        // 1^ orth >>> 'a' and w anagram_of 'bac'
        {{"1:1", "n:orth", "s:a", "o:57", "o:50", "n:w", "s:bac", "o:53", "o:62"},
         kScriptOk,
         {"9 orth 'a", "op 4", "11 w 'bac", "op 1"}},
        {{"n:x", "n:__pws_null", "o:54"}, kScriptOk, {"13 x __pws_null"}},
        {{"n:x", "n:__pws_notnull", "o:54"}, kScriptOk, {"14 x __pws_notnull"}},
        {{"n:x", "n:__pws_null", "o:49"}, kScriptSqlSyntax, {}},
        {{"n:orth", "n:other", "o:54", "n:a", "s:b", "o:66", "o:64"},
         kScriptOk,
         {"15 orth other", "12 a 'b", "op 0"}},
        // A literal with no field, an integer other than 1, a lone operator.
        {{"s:a", "n:orth", "o:54"}, kScriptSqlSyntax, {}},
        {{"1:2", "n:orth", "s:a", "o:54"}, kScriptSqlSyntax, {}},
        {{"n:orth", "o:54"}, kScriptSqlSyntax, {}},
        {{"r:"}, kScriptSqlSyntax, {}},
        // A call, a member access, an assignment, a jump, a boolean: none
        // belongs to a condition.
        {{"n:f", "s:a", "w:2,28,1", "n:orth", "s:a", "o:54"}, kScriptSqlSyntax, {}},
        {{"n:a", "n:b", "o:24", "s:x", "o:54"}, kScriptSqlSyntax, {}},
        {{"n:orth", "s:x", "o:30"}, kScriptSqlSyntax, {}},
        {{"w:11,0"}, kScriptSqlSyntax, {}},
        {{"w:5,1"}, kScriptSqlSyntax, {}},
        {{"n:orth", "s:a", "o:61"}, kScriptSqlSyntax, {}},
        // An instruction whose operands run past the code.
        {{"w:9"}, kScriptSqlSyntax, {}},
    };
    for (const auto& c : cases) {
        ScriptCode* code = assemble(c.program);
        // Holds the code during the walk; the release at the end of the round gives it up.
        code->addRef();
        RecordingSink sink;
        EXPECT_EQ(walkQueryCondition(*code, sink), c.status) << c.program.front();
        // The calls are compared just for accepted conditions, since a walk that fails partway may
        // already have passed something to the sink.
        if (c.status == kScriptOk) {
            EXPECT_EQ(sink.calls, c.calls) << c.program.front();
        }
        code->release();
    }
}

TEST(SqlConditionWalkTest, AComparisonThatCannotBeAClauseStopsTheWalk) {
    ScriptCode* code = assemble({"n:orth", "s:a", "o:54", "n:orth", "s:b", "o:54", "o:64"});
    code->addRef();
    RecordingSink sink;
    sink.refuse = true;
    EXPECT_EQ(walkQueryCondition(*code, sink), kScriptSqlUnknownObject);
    // The sink records a call before it answers, so a count of one shows that neither the second
    // comparison nor the operator was reached.
    EXPECT_EQ(sink.calls.size(), 1u);
    code->release();
}

} // namespace

namespace {

// The words of the query table in a real book file; the table is reached
// by "$tableid=" and its header record.
class SqlQueryBookTest : public ::testing::Test {
public:
    void SetUp() override {
        // The process id in the name keeps test processes that run at the same time from writing
        // to the same file.
        m_path = (std::filesystem::temp_directory_path() /
                  ("pwg-sql-query-" + std::to_string(::getpid()) + ".vela"))
                     .string();
        fixtures::IndxSpec main;
        main.tags = {{1, 1, 0x01, 0}, {0, 0, 0, 1}};
        main.collationTable = fixtures::identityCollation();
        uint32_t n = 0;
        // The words get the numbers 0 to 4 as their tag values, in key order.
        for (const char* word : {"ab", "abbey", "able", "bake", "cab"})
            main.entries.push_back({fixtures::bytesOf(word), fixtures::tagData({0x01}, {n++})});
        fixtures::VelaBookSpec book;
        book.text = fixtures::generateProse(500);
        for (const fixtures::Bytes& r : fixtures::writeIndxRecords(main))
            book.extraRecords.push_back(r);
        // The book is built twice. The first build tells at which record the extra records begin;
        // that number is then patched into the header, and the second build is the one written.
        // The text and records must stay the same in between, or the number would no longer fit.
        m_first = fixtures::buildVelaBook(book).firstExtraRecord;
        book.headerPatches.push_back({64, m_first});
        ASSERT_TRUE(fixtures::writeFile(m_path, fixtures::buildVelaBook(book).file()));
        EncodedString encodedPath(m_path.c_str());
        int32_t error = 0;
        RecordDatabase* database = openRecordDatabase(&encodedPath, 0x1 | (2u << 2), 0, 0, &error);
        ASSERT_TRUE(database);
        ASSERT_EQ(openBookSource(database, 0, &m_source, 65001), 0);
    }
    void TearDown() override {
        // TearDown also runs after a failed SetUp, when there may be no source yet.
        if (m_source)
            m_source->release();
        std::error_code ignored;
        // With an error code the removal does not throw if the file was never written.
        std::filesystem::remove(m_path, ignored);
    }

    // Leaves out the alias, which each test adds with its condition; without one the statement is
    // itself a case of wrong syntax.
    std::string from() const { return "SELECT * FROM '$tableid=" + std::to_string(m_first) + "'"; }

    // The status, and the headwords of the matches.
    ScriptStatus run(const std::string& query, std::vector<std::string>* words = nullptr) {
        QueryResult* result = nullptr;
        const ScriptStatus status = runSqlQuery(wide(query.c_str()), m_source, result);
        if (result && words) {
            words->clear();
            // Walks from before the first match until a negative number says that there are no
            // more. The match number is an entry number, which the reader turns into a position
            // before the key can be read.
            for (int64_t n = result->nextMatch(QueryResult::kBof); n >= 0;
                 n = result->nextMatch(n)) {
                WideString key;
                result->reader()->readEntryKey(key, result->reader()->positionOf(int32_t(n)));
                words->push_back(narrow(key));
            }
        }
        if (result)
            static_cast<EntryCollection*>(result)->release();
        // Ties the two outputs together for each query that is run: a result exists exactly when
        // the status is ok.
        EXPECT_EQ(status == kScriptOk, result != nullptr);
        return status;
    }

    // The status of the query over the source at the path, opened by a
    // manager, and the headwords of the matches.
    ScriptStatus runOver(ContentSourceManager& manager, const std::string& path,
                         const std::string& query, std::vector<std::string>* words) {
        OebUrl url;
        EXPECT_TRUE(OebUrl::setFromText(url, wide(path.c_str())));
        ContentSource* source = manager.openUrl(url, 0);
        EXPECT_NE(source, nullptr);
        // run() queries m_source, so the opened source takes its place for one query. The second
        // swap puts the fixture's own source back for TearDown and leaves the opened one in the
        // local variable, to be released here.
        std::swap(source, m_source);
        const ScriptStatus status = run(query, words);
        std::swap(source, m_source);
        if (source)
            source->release();
        return status;
    }

    std::string m_path;
    uint32_t m_first = 0;
    ContentSource* m_source = nullptr;
};

using Words = std::vector<std::string>;

TEST_F(SqlQueryBookTest, ConditionsSelectTheirEntries) {
    const struct {
        std::string where;
        Words words;
    } cases[] = {
        {" AS tab WHERE tab LIKE 'ab%'", {"ab", "abbey", "able"}},
        {" as w where w anagram_of 'bac'", {"cab"}},
        {" AS w WHERE w = 'bake'", {"bake"}},
        {" AS w WHERE not w like 'a%'", {"bake", "cab"}},
        {" AS w WHERE w = 'ab' OR w like 'c%'", {"ab", "cab"}},
        {" AS w WHERE w = 'it''s'", {}},
        {" AS w", {"ab", "abbey", "able", "bake", "cab"}},
    };
    // The words come in index order, whatever the order of the conditions. A condition that
    // matches nothing, such as 'it''s', is still ok with an empty list, and a statement without
    // WHERE selects all five words.
    for (const auto& c : cases) {
        Words words;
        EXPECT_EQ(run(from() + c.where, &words), kScriptOk) << c.where;
        EXPECT_EQ(words, c.words) << c.where;
    }
}

TEST_F(SqlQueryBookTest, MalformedStatementsAndTablesThatDoNotOpen) {
    const struct {
        std::string query;
        ScriptStatus status;
    } cases[] = {
        {"", kScriptSqlSyntax},
        {from() + " AS w WHERE w <> null", kScriptSqlSyntax},
        {from() + " AS w WHERE w < 'b'", kScriptSqlSyntax},
        {from() + " AS w WHERE w >= 'b'", kScriptSqlSyntax},
        {from() + " AS w WHERE", kScriptSqlSyntax},
        {from(), kScriptSqlSyntax}, // a quoted address needs "as" and an alias
        {from() + " WHERE x = 'a'", kScriptSqlSyntax},
        {from() + " AS w WHERE f(w) = 'a'", kScriptSqlSyntax},
        {from() + " AS w WHERE w.x = 'a'", kScriptSqlSyntax},
        {"SELECT * FROM", kScriptSqlSyntax},
        {"SELECT * FROM '/etc/passwd' AS t", kScriptSqlUnknownObject},
        {"SELECT * FROM '$tableid=9999' AS t", kScriptSqlUnknownObject},
    };
    // Two kinds of failure are told apart: statements that cannot be parsed or use a condition
    // that is not supported give a syntax error, while well-formed ones whose table cannot be
    // opened give an unknown object.
    for (const auto& c : cases)
        EXPECT_EQ(run(c.query), c.status) << c.query;
}

TEST_F(SqlQueryBookTest, QuotedAddressesOpenOtherBooksOfTheFolderOnly) {
    fixtures::TempFolder folder;
    std::filesystem::create_directory(folder.path("lib"));
    std::filesystem::copy_file(m_path, folder.path("lib/page.vela"));
    std::filesystem::copy_file(m_path, folder.path("lib/words.vela"));
    // This copy lies in the parent of the folder that holds the querying book. It exists, so the
    // refusal of "../words.vela" below cannot come from a missing file.
    std::filesystem::copy_file(m_path, folder.path("words.vela"));
    ContentSourceManager manager;
    const std::string table = "#$tableid=" + std::to_string(m_first) + "' AS w";
    Words words;
    EXPECT_EQ(runOver(manager, folder.path("lib/page.vela"),
                      "SELECT * FROM 'words.vela" + table + " WHERE w LIKE 'ab%'", &words),
              kScriptOk);
    EXPECT_EQ(words, (Words{"ab", "abbey", "able"}));
    for (const char* outside : {"../words.vela", "..\\words.vela", "/etc/passwd"}) {
        // Counted before runOver, which opens page.vela itself. The comparison therefore also
        // needs a repeated opening of that book not to lengthen the list; the first query of the
        // test has already opened it once.
        const size_t before = manager.recentUrls().size();
        EXPECT_EQ(runOver(manager, folder.path("lib/page.vela"),
                          "SELECT * FROM '" + std::string(outside) + table, nullptr),
                  kScriptSqlUnknownObject)
            << outside;
        EXPECT_EQ(manager.recentUrls().size(), before) << outside; // nothing was opened
    }
}

TEST_F(SqlQueryBookTest, RecordSetsNameTheBookOfTheirQuery) {
    QueryResult* result = nullptr;
    ASSERT_EQ(runSqlQuery(wide((from() + " AS w").c_str()), m_source, result), kScriptOk);
    // This set is never put into a value store, so the test deletes it itself. The query's source
    // has to stay open until then, as the names are read from its book.
    auto* set = new ScriptRecordSet(result, {}, nullptr);
    static_cast<EntryCollection*>(result)->release(); // the record set holds it
    WideString text;
    EXPECT_TRUE(set->queryBookShortId(text));
    EXPECT_EQ(narrow(text), "Fix"); // the book's full name, cut to 3
    EXPECT_TRUE(set->queryBookDatabaseName(text));
    EXPECT_EQ(narrow(text), "fixture book");
    delete set;

    // A record set without a query has no book to name. The text still holds "fixture book" at
    // this point, so the check for an empty text shows that the failing call clears it.
    auto* empty = new ScriptRecordSet(nullptr, {}, nullptr);
    EXPECT_FALSE(empty->queryBookShortId(text));
    EXPECT_TRUE(text.isEmpty());
    EXPECT_FALSE(empty->queryBookDatabaseName(text));
    delete empty;
}

// A book whose main index holds the query table's words and whose named
// index "topics" is linked to it: the directory gives "topics" tag 2 (its
// record) and tag 6 (the main index's record and the tag of the topics'
// posting lists of main entries).
class LinkedIndexTest : public ::testing::Test {
public:
    // Writes three indexes in a row: the main index, the topics with their posting lists, and the
    // directory that links the two. The lists hold entry numbers of the main index, so "food" with
    // 3 means "bake", "place" with 1 means "abbey", and "vehicle" with 0 and 4 means "ab" and
    // "cab".
    void SetUp() override {
        fixtures::IndxSpec main;
        main.tags = {{1, 1, 0x01, 0}, {0, 0, 0, 1}};
        main.collationTable = fixtures::identityCollation();
        uint32_t n = 0;
        for (const char* word : {"ab", "abbey", "able", "bake", "cab"})
            main.entries.push_back({fixtures::bytesOf(word), fixtures::tagData({0x01}, {n++})});
        fixtures::BookIndexes spec;
        spec.indexes = {fixtures::writeIndxRecords(main),
                        fixtures::writeIndxRecords(querydata::postingIndex(
                            {{"food", {3}}, {"place", {1}}, {"vehicle", {0, 4}}}, 9)),
                        names(0, 0)};
        // The topics follow the main index directly, so they start at the number of records that
        // the main index takes. The directory was put in with zeros to hold its place and is now
        // replaced by one with the real number.
        const uint32_t topicsAt = static_cast<uint32_t>(spec.indexes[0].size());
        spec.indexes[2] = names(topicsAt, 0);
        // These fields give the places in the list of indexes: the main index is at 0 and the
        // directory at 2.
        spec.headerFields = {{fixtures::kMainIndexField, 0}, {fixtures::kIndexNamesField, 2}};
        m_path = m_folder.path("linked.vela");
        m_written = fixtures::writeBookWithIndexes(m_path, spec);
        ASSERT_TRUE(m_written.written);
        EncodedString encodedPath(m_path.c_str());
        int32_t error = 0;
        RecordDatabase* database = openRecordDatabase(&encodedPath, 0x1 | (2u << 2), 0, 0, &error);
        ASSERT_TRUE(database);
        ASSERT_EQ(openBookSource(database, 0, &m_source, 65001), 0);
    }
    void TearDown() override {
        if (m_source)
            m_source->release();
    }

    static std::vector<fixtures::Bytes> names(uint32_t topicsAt, uint32_t mainAt) {
        fixtures::IndxSpec spec;
        spec.tags = {{2, 1, 0x01, 0}, {6, 2, 0x02, 0}, {0, 0, 0, 1}};
        spec.collationTable = fixtures::identityCollation();
        // The control byte 0x03 sets the bits of both tags. The values follow in tag order:
        // topicsAt for tag 2, then mainAt and 9 for tag 6. The 9 must equal the tag given to the
        // posting index above, or the link would name a tag that its entries do not carry.
        spec.entries.push_back(
            {fixtures::bytesOf("topics"), fixtures::tagData({0x03}, {topicsAt, mainAt, 9})});
        return fixtures::writeIndxRecords(spec);
    }

    fixtures::TempFolder m_folder;
    std::string m_path;
    fixtures::WrittenBook m_written;
    ContentSource* m_source = nullptr;
};

TEST_F(LinkedIndexTest, ALiteralSelectsTheMainEntriesItsKeyLists) {
    // The main table is addressed by the record number that the writer reported, while the linked
    // index follows as a plain name without an alias.
    const std::string from =
        "SELECT * FROM '$tableid=" + std::to_string(m_written.records[0]) + "' AS w, topics ";
    const struct {
        std::string where;
        Words words;
    } cases[] = {
        {"WHERE topics = 'food'", {"bake"}},
        {"WHERE topics = 'vehicle' OR topics = 'place'", {"ab", "abbey", "cab"}},
        {"WHERE topics <> 'vehicle'", {"abbey", "able", "bake"}},
        {"WHERE not topics = 'food'", {"ab", "abbey", "able", "cab"}},
        {"WHERE topics = 'none'", {}},
        {"WHERE topics <> 'none'", {"ab", "abbey", "able", "bake", "cab"}},
        {"WHERE topics = 'food' AND w LIKE 'b%'", {"bake"}},
    };
    // The lists are combined as sets of main entries and read out in index order: "vehicle" or
    // "place" joins 0 and 4 with 1 and gives "ab", "abbey", "cab". Inequality and "not" select the
    // rest of the main index, so an unknown key matches nothing with = and all five words with <>.
    for (const auto& c : cases) {
        QueryResult* result = nullptr;
        // A failure must end the test here, because the loop below uses the result without a
        // check.
        ASSERT_EQ(runSqlQuery(wide((from + c.where).c_str()), m_source, result), kScriptOk)
            << c.where;
        Words words;
        for (int64_t n = result->nextMatch(QueryResult::kBof); n >= 0; n = result->nextMatch(n)) {
            WideString key;
            result->reader()->readEntryKey(key, result->reader()->positionOf(int32_t(n)));
            words.push_back(narrow(key));
        }
        EXPECT_EQ(words, c.words) << c.where;
        static_cast<EntryCollection*>(result)->release();
    }
}

} // namespace
