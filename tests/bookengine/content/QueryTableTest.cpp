// Queries over index tables of a real book file: the table is opened by
// "tableid=" on the book's source, its n-gram companion is the index that
// follows it, record sets come from the query's collection face.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "bookengine/base/EncodedString.h"
#include "bookengine/base/RecordDatabase.h"
#include "bookengine/content/ContentSource.h"
#include "bookengine/content/IndexTable.h"
#include "bookengine/content/QueryResult.h"
#include "bookengine/content/ScriptRecordSet.h"
#include "bookengine/content/ScriptValueTarget.h"
#include "bookengine/script/ScriptValue.h"
#include "bookengine/vela/VelaBook.h"
#include "tests/bookengine/content/QueryFixtures.h"
#include "tests/fixtures/dictionary/DictionaryFixtures.h"
#include "tests/fixtures/vela/VelaBookWriter.h"

using fixtures::Bytes;

namespace {

// Twice the 16 entries per record set below and more, so walks and lookups over the table have to
// cross record boundaries.
constexpr int kWords = 40;

// The number is padded to two digits, so 7 gives "w07" and the keys sort in the same order as
// their numbers. Entry n therefore holds wordOf(n), and the tests can compare entry numbers
// directly.
std::string wordOf(int n) {
    char key[16];
    std::snprintf(key, sizeof key, "w%02d", n);
    return key;
}

// Each test gets a freshly written book, with one reference held on its source and one on its main
// table. Tests that check table->references() count on that single table reference.
class QueryTableTest : public ::testing::Test {
public:
    void SetUp() override {
        // The process id keeps test processes running at the same time from overwriting each
        // other's book.
        path = (std::filesystem::temp_directory_path() /
                ("pwg-query-table-" + std::to_string(::getpid()) + ".vela"))
                   .string();
        std::vector<std::string> words;
        fixtures::IndxSpec main;
        main.tags = {{1, 1, 0x01, 0}, {0, 0, 0, 1}};
        main.entriesPerRecord = 16;
        main.companionFlag = 1; // the n-gram companion follows
        for (int n = 0; n < kWords; ++n) {
            words.push_back(wordOf(n));
            // Entry n carries its own number n as the value of tag 1; ClauseTablesAreCounted reads
            // it back as a list of matches.
            main.entries.push_back({Bytes(words.back().begin(), words.back().end()),
                                    fixtures::tagData({0x01}, {uint32_t(n)})});
        }
        const std::vector<Bytes> mainRecords = fixtures::writeIndxRecords(main);
        fixtures::VelaBookSpec book;
        book.text = fixtures::generateProse(2000);
        for (const Bytes& r : mainRecords)
            book.extraRecords.push_back(r);
        // These records must come straight after the main index's, because the companion is found
        // by its place behind the main table.
        for (const Bytes& r : fixtures::writeIndxRecords(querydata::ngramIndex(words)))
            book.extraRecords.push_back(r);
        // The book is built twice: the first build only tells which record number the extra
        // records start at. That number then goes into the header as a patch, and the second build
        // is the one written to disk. The spec must otherwise stay the same between the two, or
        // the number would no longer fit.
        first = fixtures::buildVelaBook(book).firstExtraRecord;
        book.headerPatches.push_back({64, first});
        ASSERT_TRUE(fixtures::writeFile(path, fixtures::buildVelaBook(book).file()));
        EncodedString encodedPath(path.c_str());
        int32_t error = 0;
        RecordDatabase* database = openRecordDatabase(&encodedPath, 0x1 | (2u << 2), 0, 0, &error);
        ASSERT_TRUE(database);
        ASSERT_EQ(openBookSource(database, 0, &source, 65001), 0);
        const std::u16string request = u"tableid=" + toUnits(std::to_string(first));
        table = toIndexTable(source->openResource(WideString(request.c_str())));
        ASSERT_TRUE(table);
    }
    // gtest runs this even when an ASSERT in SetUp has failed, so either pointer may still be
    // null. The table is released before the source it was opened from.
    void TearDown() override {
        if (table)
            table->release();
        if (source)
            source->release();
        // With an error_code, remove reports failure without throwing, so a file that was never
        // written does no harm.
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
    // Widens byte by byte, which is right only for ASCII text such as the decimal record numbers
    // passed here.
    static std::u16string toUnits(const std::string& s) {
        return std::u16string(s.begin(), s.end());
    }

    std::string path;
    // Record number of the main index's first record; it is both the "tableid=" value and the end
    // of the expected address.
    uint32_t first = 0;
    ContentSource* source = nullptr;
    IndexTable* table = nullptr;
};

// Walks from before the first entry, passing each match back in as the place to go on from, until
// a negative number ends it. The query stays the caller's to release.
std::vector<int64_t> matches(QueryResult& q) {
    std::vector<int64_t> out;
    for (int64_t n = q.nextMatch(QueryResult::kBof); n >= 0; n = q.nextMatch(n))
        out.push_back(n);
    return out;
}

TEST_F(QueryTableTest, LikeIsNarrowedThroughTheCompanionTable) {
    // The words matched run from entry `from` to entry `to`. "%3_" needs exactly one character
    // after the 3, so it takes w30 to w39 but not w03 or w13.
    struct Case {
        const char16_t* pattern;
        bool narrow; // a term without a prefix would be refused
        int from;
        int to;
    } cases[] = {{u"w1%", true, 10, 19}, {u"%3_", false, 30, 39}, {u"w_7", true, 7, 37}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::u16string(c.pattern).size());
        auto* q = new QueryResult(table);
        q->setNgramUse(QueryResult::NgramUse::Always); // lists however short the walk
        ASSERT_TRUE(q->addLikeClause(WideString(c.pattern), false, u'_', u'%', c.narrow));
        EXPECT_GT(q->clauseCount(), 1u); // posting lists of n-grams joined by AND
        std::vector<int64_t> expected;
        // A span of 30 marks the "w_7" case, which steps by ten: 7, 17, 27, 37. The other two
        // spans are 9 and step by one.
        for (int n = c.from; n <= c.to; n += c.to - c.from == 30 ? 10 : 1)
            expected.push_back(n);
        EXPECT_EQ(matches(*q), expected);
        q->release();
    }
    EXPECT_EQ(table->references(), 1); // every query gave its table back
}

TEST_F(QueryTableTest, AddressAndRecordSets) {
    auto* q = new QueryResult(table);
    ASSERT_TRUE(q->addLikeClause(WideString(u"w2%"), false));
    OebUrl address;
    ASSERT_TRUE(OebUrl::setFromText(address, WideString(u"/books/dictionary.vela")));
    // The address is set after the query was made, yet tableUrl must show it, followed by
    // "$tableid=" and the record number.
    source->setAddress(address);
    WideString url;
    ASSERT_TRUE(q->tableUrl(url));
    EXPECT_EQ(std::u16string(url.data(), url.length()),
              u"/books/dictionary.vela$tableid=" + toUnits(std::to_string(first)));

    // The record set holds this query at that entry, as an object value.
    {
        ScriptValueStore store;
        ScriptValue value;
        ASSERT_EQ(q->newRecordSet(CollectionPosition::at(23), ScriptValueTarget(store, value)), 0);
        auto* stored = dynamic_cast<ScriptRecordSet*>(store.objectOf(value));
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->query(), q);
        EXPECT_EQ(stored->position(), table->reader()->positionOf(23));
        // One reference is the test's own, the other belongs to the record set.
        EXPECT_EQ(q->references(), 2);
        store.release(value); // the last value: the record set goes
        EXPECT_EQ(q->references(), 1);

        // No entry, or a store that cannot take the object: nothing is left
        // holding the query.
        EXPECT_NE(q->newRecordSet(CollectionPosition::end(), ScriptValueTarget(store, value)), 0);
        EXPECT_NE(q->newRecordSet(CollectionPosition::start(), ScriptValueTarget(store, value)), 0);
        // A target of another kind than ScriptValueTarget has its own result, 15, distinct from
        // the 1 of a full store.
        struct ElsewhereTarget : RecordSetTarget {};
        EXPECT_EQ(q->newRecordSet(CollectionPosition::at(21), ElsewhereTarget()), 15);
        ScriptValue taken;
        // This object must be made before the limit is lowered: it fills the only slot allowed, so
        // the record set that follows finds no room.
        ASSERT_EQ(store.newObjectValue(taken, nullptr), 0);
        store.setReferenceSlotLimit(1);
        EXPECT_EQ(q->newRecordSet(CollectionPosition::at(21), ScriptValueTarget(store, value)), 1);
        EXPECT_EQ(q->references(), 1);
        store.release(taken);
    }
    q->release();
}

// The same table serves as the query's table and in both clauses, so the final count shows whether
// every one of those references was given back.
TEST_F(QueryTableTest, ClauseTablesAreCounted) {
    auto* q = new QueryResult(table);
    ASSERT_TRUE(q->addTagListClause(table, false));
    ASSERT_TRUE(q->addKeyTableClause(table, false)); // every key is its own table's
    // Operators follow their operands: the two clauses are added first, then And joins them.
    ASSERT_TRUE(q->addOperator(QueryClause::And));
    // Fills clause 0 from tag 1 of entry 3, whose value is 3. The key clause lets every entry
    // through, so the And leaves just entry 3.
    ASSERT_TRUE(q->loadTagList(0, table->reader()->positionOf(3), 1));
    EXPECT_EQ(matches(*q), std::vector<int64_t>{3});
    // clauseTable hands out a reference of its own, which must be released or the last check would
    // count it.
    IndexTable* clause = q->clauseTable(0);
    EXPECT_EQ(clause, table);
    if (clause)
        clause->release();
    EXPECT_EQ(q->clauseTable(1), nullptr);
    q->release();
    EXPECT_EQ(table->references(), 1);
}

// A dictionary whose main index names rule numbers (tag 42) of an
// inflection index: rules are its keys, their numbers its tag 27.
TEST(QueryTableInflections, FormsOfTheKeyByRuleNumber) {
    fixtures::TempFolder folder;
    fixtures::IndxSpec main;
    main.tags = {{42, 1, 0x03, 0}, {0, 0, 0, 1}};
    main.collationTable = fixtures::identityCollation();
    // "cat": rules 5 and 6; "dog": none; "fly": rule 6.
    main.entries.push_back({fixtures::bytesOf("cat"), querydata::postingData({5, 6})});
    // The zero byte stands where the other entries have their tag data, so this entry has no rule
    // numbers.
    main.entries.push_back({fixtures::bytesOf("dog"), Bytes{0}});
    main.entries.push_back({fixtures::bytesOf("fly"), querydata::postingData({6})});
    fixtures::IndxSpec rules;
    rules.tags = {{27, 1, 0x01, 0}, {0, 0, 0, 1}};
    rules.collationTable = fixtures::identityCollation();
    // Rule 5 appends "s" (and, second, "x"); rule 6 turns a final "y" into "ies".
    rules.entries.push_back({Bytes{2, 's'}, fixtures::tagData({0x01}, {5})});
    // The added letters are stored last first: "s", "e", "i" gives "ies". For "fly" the "y" comes
    // off and "fl" + "ies" makes "flies"; "cat" has no final "y", so the rule yields nothing.
    rules.entries.push_back({Bytes{2, 's', 'e', 'i', 3, 'y'}, fixtures::tagData({0x01}, {6})});
    // A second key with number 5. The expected forms of "cat" hold "cats" but no "catx", so only
    // the first key of a number counts.
    rules.entries.push_back({Bytes{2, 'x'}, fixtures::tagData({0x01}, {5})});
    fixtures::BookIndexes spec;
    spec.indexes = {fixtures::writeIndxRecords(main), fixtures::writeIndxRecords(rules)};
    // The numbers are places in spec.indexes, so the order of the two indexes above must match.
    spec.headerFields = {{fixtures::kMainIndexField, 0}, {fixtures::kInflectionIndexField, 1}};
    const std::string path = folder.path("inflections.vela");
    const fixtures::WrittenBook written = fixtures::writeBookWithIndexes(path, spec);
    ASSERT_TRUE(written.written);
    std::unique_ptr<VelaBook> book = fixtures::openVelaBookFile(path);
    ASSERT_TRUE(book);
    // The unique_ptr gives up the book here; afterwards the test only releases the source.
    ContentSource* source = new BookFileSource(book.release(), true);
    const std::string request = "tableid=" + std::to_string(written.records[0]);
    IndexTable* table = toIndexTable(
        source->openResource(WideString(std::u16string(request.begin(), request.end()).c_str())));
    ASSERT_TRUE(table);
    ASSERT_TRUE(table->isMainIndex());
    auto* q = new QueryResult(table);
    struct Case {
        int entry;
        const char16_t* key;
        std::vector<std::u16string> forms;
    } cases[] = {
        {0, u"cat", {u"cats"}},                           // rule 6 does not apply to "cat"
        {2, u"fly", {u"flies"}}, {2, u"spy", {u"spies"}}, // the given key, not the headword
        {1, u"dog", {}},         {0, u"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        std::vector<WideString> out;
        // The entry supplies the rule numbers and the key supplies the text they work on, so "spy"
        // at the entry of "fly" becomes "spies". An empty key gives no forms, even though rule 5
        // only appends.
        q->inflectionsOf(table->reader()->positionOf(c.entry), WideString(c.key), out);
        std::vector<std::u16string> forms;
        for (const WideString& w : out)
            forms.emplace_back(w.data(), w.length());
        EXPECT_EQ(forms, c.forms);
    }
    q->release();
    table->release();
    source->release();
}

} // namespace
