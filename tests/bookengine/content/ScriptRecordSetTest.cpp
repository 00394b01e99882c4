/*
 * Exercises a script-facing record set over a query that matches three of the five words in a
 * small index. The fixture builds the index in memory, opens a reader on it, gives the query one
 * like clause and hands the query to the record set. The tests then move, read and search the set
 * by member name through the script driver. Moves, searches and reads share the set's current
 * position, so each expectation depends on the calls before it.
 */
#include "bookengine/content/ScriptRecordSet.h"
#include "bookengine/content/QueryResult.h"

#include "tests/bookengine/content/ScriptTestSupport.h"
#include "tests/bookengine/vela/IndexTestSupport.h"
#include "tests/fixtures/dictionary/DictionaryFixtures.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using indextest::bytesOf;
using scripttest::ScriptDriver;
using scripttest::wide;

// The words of the query tests, each with its text position (tag 1).
std::vector<fixtures::Bytes> wordsIndex() {
    fixtures::IndxSpec spec;
    spec.tags = {{1, 1, 0x01, 0}, {0, 0, 0, 1}};
    spec.collationTable = fixtures::identityCollation();
    const char* words[] = {"ab", "abbey", "able", "bake", "cab"};
    // The positions run 100, 120, 140, 160 and 180 in word order, so "ab" carries the 100 that its
    // anchor text shows later.
    uint32_t position = 100;
    for (const char* word : words) {
        spec.entries.push_back({bytesOf(word), fixtures::tagData({0x01}, {position})});
        position += 20;
    }
    return fixtures::writeIndxRecords(spec);
}

class ScriptRecordSetTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_database = indextest::makeDatabase(wordsIndex());
        ASSERT_FALSE(m_reader.open(m_database.get(), 0));
        m_query = new QueryResult(&m_reader);
        ASSERT_TRUE(m_query->addLikeClause(wide("ab%"), false));
        auto* set = new ScriptRecordSet(m_query, {}, nullptr);
        m_set = set;
        m_driver.store().newObjectValue(m_value, set);
        static_cast<EntryCollection*>(m_query)->release(); // the record set holds it
    }
    // Lets go of the record set while the reader that its query points at, the database and the
    // store still exist.
    void TearDown() override { m_driver.store().release(m_value); }

    std::string read(const char* member, ScriptStatus expected = kScriptOk) {
        std::string text;
        EXPECT_EQ(m_driver.get(m_set, member, text), expected) << member;
        return text;
    }

    // Declared before the reader that is opened on it, so it is destroyed after the reader.
    std::unique_ptr<RecordDatabase> m_database;
    IndexReader m_reader;
    QueryResult* m_query = nullptr;
    ScriptObject* m_set = nullptr;
    ScriptDriver m_driver;
    ScriptValue m_value;
};

TEST_F(ScriptRecordSetTest, MovesOverTheMatchesAndReadsTheEntry) {
    // A new set stands before the first match: BOF is true, and reading the entry raises an
    // exception until the first MoveNext.
    EXPECT_EQ(read("BOF"), "true");
    read("orth", kScriptException);
    EXPECT_EQ(m_driver.call(m_set, "MoveNext", {}), kScriptOk);
    EXPECT_EQ(read("orth"), "ab");
    EXPECT_EQ(read("anchor"), "##-pos100-tableid0-entry0");
    // These two moves pass "abbey" and reach "able", the last match. One more leads to EOF, and
    // MovePrevious comes back from there to "able".
    m_driver.call(m_set, "MoveNext", {});
    m_driver.call(m_set, "MoveNext", {});
    EXPECT_EQ(read("orth"), "able");
    m_driver.call(m_set, "MoveNext", {});
    EXPECT_EQ(read("EOF"), "true");
    read("orth", kScriptException);
    m_driver.call(m_set, "MovePrevious", {});
    EXPECT_EQ(read("orth"), "able");
    EXPECT_EQ(m_driver.call(m_set, "MoveFirst", {}), kScriptOk);
    EXPECT_EQ(read("orth"), "ab");
    ScriptMemberRef self;
    self.object = m_set;
    ScriptValue text;
    ScriptStatus status = kScriptOk;
    // The reference names the object but no member, so the value read is the text of the object
    // itself.
    m_set->getValue(status, self, m_driver.store(), text, kScriptHintAny);
    WideString value;
    m_driver.store().toText(text, value, false);
    EXPECT_EQ(value, WideString(u"[Object RecordSet]"));
    m_driver.store().release(text);

    // MoveLast is no member; moves take no arguments.
    ScriptMemberRef reference;
    EXPECT_EQ(m_driver.find(m_set, "MoveLast", reference), kScriptMemberUnknown);
    EXPECT_EQ(m_driver.call(m_set, "MoveNext", {m_driver.number(1)}), kScriptInvalidType);
    EXPECT_EQ(m_driver.call(m_set, "Fields", {m_driver.text("x")}), kScriptInvalidType);
}

TEST_F(ScriptRecordSetTest, FindsByHeadwordOnly) {
    EXPECT_EQ(m_driver.call(m_set, "FindFirst", {m_driver.text("w"), m_driver.text("able")}),
              kScriptNotImplemented);
    EXPECT_EQ(m_driver.call(m_set, "FindFirst", {m_driver.text("orth"), m_driver.text("able")}),
              kScriptOk);
    EXPECT_EQ(m_driver.resultText(), "true");
    EXPECT_EQ(read("orth"), "able");
    // "bake" is in the index but does not match "ab%". The search succeeds as a call, yields false
    // and leaves the set at EOF.
    EXPECT_EQ(m_driver.call(m_set, "FindFirst", {m_driver.text("orth"), m_driver.text("bake")}),
              kScriptOk);
    EXPECT_EQ(m_driver.resultText(), "false"); // not a match of the query
    EXPECT_EQ(read("EOF"), "true");
    EXPECT_EQ(m_driver.call(m_set, "FindFirst", {m_driver.text("orth")}), kScriptInvalidType);
    EXPECT_TRUE(m_set->isKindOf(0));
}

} // namespace
