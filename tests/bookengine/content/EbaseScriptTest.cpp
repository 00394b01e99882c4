/*
 * Drives the Ebase database and its record sets through the script interface, finding members by
 * name and comparing status codes and result texts. The fixture holds one database as a script
 * value, and tests that need tables build them there. A refusal such as a missing table arrives as
 * an error text while the call still returns kScriptOk, so both are checked. A record set from
 * OpenTable keeps its table locked until its last holder lets go, which fixes the order of steps
 * in the last test.
 */
#include "bookengine/content/EbaseDatabase.h"
#include "bookengine/content/EbaseRecordSet.h"

#include "tests/bookengine/content/ScriptTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using scripttest::ScriptDriver;
using scripttest::wide;

class EbaseScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_db = new EbaseDatabase();
        // The object is stored as the script value Database.
        m_driver.store().newObjectValue(m_dbValue, static_cast<ScriptObject*>(m_db));
        // Drops the reference from new and leaves m_dbValue to keep the database alive; m_db is
        // then a borrowed pointer, good until TearDown releases the value.
        m_db->release();
    }
    void TearDown() override { m_driver.store().release(m_dbValue); }

    ScriptObject* db() { return static_cast<ScriptObject*>(m_db); }

    ScriptDriver m_driver;
    EbaseDatabase* m_db = nullptr;
    ScriptValue m_dbValue;
};

TEST_F(EbaseScriptTest, MemberNumbersAreTheBuiltInNames) {
    for (const char* name :
         {"OpenTable", "AddField", "RemoveField", "CreateTable", "DropTable", "Save"}) {
        ScriptMemberRef reference;
        EXPECT_EQ(m_driver.find(db(), name, reference), kScriptOk) << name;
    }
    ScriptMemberRef reference;
    EXPECT_EQ(m_driver.find(db(), "CloseTable", reference), kScriptMemberUnknown);
    std::string text;
    // A method is a known member without a readable value, so get answers kScriptCannotGet and not
    // kScriptMemberUnknown.
    EXPECT_EQ(m_driver.get(db(), "Save", text), kScriptCannotGet);
}

TEST_F(EbaseScriptTest, DatabaseMethodsAnswerErrorTexts) {
    // A wrong argument count shows in the status, whereas the duplicate name below returns
    // kScriptOk and shows only in the text.
    EXPECT_EQ(m_driver.call(db(), "CreateTable", {}), kScriptBadParameterCount);
    EXPECT_EQ(m_driver.call(db(), "CreateTable", {m_driver.text("words")}), kScriptOk);
    EXPECT_EQ(m_driver.resultText(), "");
    EXPECT_EQ(m_driver.call(db(), "CreateTable", {m_driver.text("words")}), kScriptOk);
    EXPECT_EQ(m_driver.resultText(), "Database ERROR 01: the table already exists or there is "
                                     "not enough memory to create it.");
    // The rows run in order on one database and build on each other: the first AddField on words
    // creates orth with type 0, the same request again is accepted, and type 2 then conflicts with
    // it.
    const struct {
        const char* method;
        std::vector<const char*> texts;
        // Passed as a last numeric argument; -1 leaves it out, for methods called with names only
        // or with nothing.
        int32_t type;
        const char* answer;
    } cases[] = {
        {"AddField", {"nowhere", "orth"}, 0, "Database ERROR 02: table not found"},
        {"AddField", {"words", "orth"}, 0, ""},
        {"AddField", {"words", "orth"}, 0, ""},
        {"AddField",
         {"words", "orth"},
         2,
         "Database ERROR 07: cannot create column because it already exists with a different "
         "type"},
        {"AddField", {"words", "n"}, 5, ""},
        {"AddField",
         {"words", "bad"},
         3,
         "Database ERROR 05: not enough memory for this operation."},
        {"RemoveField", {"words", "none"}, -1, "Database ERROR 06: column not found"},
        {"DropTable", {"nowhere"}, -1, "Database ERROR 02: table not found"},
        {"Save", {}, -1, "Database ERROR 04: could not save the database."},
    };
    for (const auto& c : cases) {
        std::vector<ScriptValue> arguments;
        for (const char* text : c.texts)
            arguments.push_back(m_driver.text(text));
        if (c.type >= 0)
            arguments.push_back(m_driver.number(c.type));
        SCOPED_TRACE(c.method);
        EXPECT_EQ(m_driver.call(db(), c.method, arguments), kScriptOk);
        EXPECT_EQ(m_driver.resultText(), c.answer);
    }
    EXPECT_EQ(m_driver.call(db(), "OpenTable", {m_driver.text("nowhere")}), kScriptOk);
    // A failed OpenTable gives no error text: the result is undefined.
    EXPECT_EQ(m_driver.resultText(), "<undefined>");
    std::string text;
    EXPECT_EQ(m_driver.get(db(), "", text), kScriptMemberUnknown);
}

TEST_F(EbaseScriptTest, RecordSetLocksItsTableAndEditsRows) {
    m_driver.call(db(), "CreateTable", {m_driver.text("t")});
    m_driver.call(db(), "AddField",
                  {m_driver.text("t"), m_driver.text("orth"), m_driver.number(6)});
    m_driver.call(db(), "AddField", {m_driver.text("t"), m_driver.text("n"), m_driver.number(5)});
    ASSERT_EQ(m_driver.call(db(), "OpenTable", {m_driver.text("t")}), kScriptOk);
    auto* set = dynamic_cast<EbaseRecordSet*>(m_driver.resultObject());
    ASSERT_NE(set, nullptr);
    // A second holder keeps the record set while the driver's result moves on.
    ScriptValue held;
    m_driver.store().newObjectValue(held, static_cast<ScriptObject*>(set));
    ScriptObject* rs = static_cast<ScriptObject*>(set);
    std::string text;
    // The new table has no rows, so the set starts at EOF yet not at BOF, and reading a column
    // fails for want of a current row.
    EXPECT_EQ(m_driver.get(rs, "EOF", text), kScriptOk);
    EXPECT_EQ(text, "true");
    EXPECT_EQ(m_driver.get(rs, "BOF", text), kScriptOk);
    EXPECT_EQ(text, "false");
    EXPECT_EQ(m_driver.get(rs, "orth", text), kScriptCannotGet);

    const char* locked =
        "Database ERROR 03: the table is locked. Discard existing RecorSet objects and try again.";
    // Drop, add and remove are each refused while the set exists, so column n is still there for
    // the row edits below.
    m_driver.call(db(), "DropTable", {m_driver.text("t")});
    EXPECT_EQ(m_driver.resultText(), locked);
    m_driver.call(db(), "AddField", {m_driver.text("t"), m_driver.text("x"), m_driver.number(0)});
    EXPECT_EQ(m_driver.resultText(), locked);
    m_driver.call(db(), "RemoveField", {m_driver.text("t"), m_driver.text("n")});
    EXPECT_EQ(m_driver.resultText(), locked);

    EXPECT_EQ(m_driver.call(rs, "AddNew", {}), kScriptOk);
    EXPECT_EQ(m_driver.get(rs, "orth", text), kScriptOk);
    EXPECT_EQ(text, "<undefined>");
    EXPECT_EQ(m_driver.set(rs, "orth", m_driver.text("able")), kScriptOk);
    EXPECT_EQ(m_driver.set(rs, "n", m_driver.number(300)), kScriptOk);
    // Column n, created with type 5, keeps the low 8 bits: 300 - 256 = 44.
    EXPECT_EQ(m_driver.get(rs, "n", text), kScriptOk);
    EXPECT_EQ(text, "44");
    EXPECT_EQ(m_driver.get(rs, "orth", text), kScriptOk);
    EXPECT_EQ(text, "able");
    EXPECT_EQ(m_driver.set(rs, "MoveNext", m_driver.number(1)), kScriptNoMemory);

    m_driver.call(rs, "AddNew", {});
    m_driver.set(rs, "orth", m_driver.text("bake"));
    // Searching an unknown column reports an error and leaves the position on row 1, the one just
    // added.
    m_driver.call(rs, "FindFirst", {m_driver.text("nothing"), m_driver.text("x")});
    EXPECT_EQ(m_driver.resultText(), "Database ERROR 06: column not found");
    EXPECT_EQ(set->currentRow(), 1);
    m_driver.call(rs, "FindFirst", {m_driver.text("orth"), m_driver.text("able")});
    EXPECT_EQ(set->currentRow(), 0);
    EXPECT_EQ(m_driver.call(rs, "FindFirst", {m_driver.text("orth")}), kScriptBadParameterCount);

    // Deleting row 0 moves on to row 1 without renumbering it, so MovePrevious finds no row before
    // it and reaches BOF, where a further Delete has nothing to work on.
    EXPECT_EQ(m_driver.call(rs, "Delete", {}), kScriptOk);
    EXPECT_EQ(set->currentRow(), 1);
    m_driver.call(rs, "MovePrevious", {});
    EXPECT_EQ(m_driver.get(rs, "BOF", text), kScriptOk);
    EXPECT_EQ(text, "true");
    EXPECT_EQ(m_driver.call(rs, "Delete", {}), kRecordSetNoRow);

    // Both places that can hold the set let go here; a reference left in either would keep the
    // table locked.
    m_driver.dropResult();
    m_driver.store().release(held);
    // With the record set gone the table is free again.
    m_driver.call(db(), "RemoveField", {m_driver.text("t"), m_driver.text("n")});
    EXPECT_EQ(m_driver.resultText(), "");
    m_driver.call(db(), "DropTable", {m_driver.text("t")});
    EXPECT_EQ(m_driver.resultText(), "");
    EXPECT_EQ(m_db->findTable(wide("t")), -1);
}

} // namespace
