// Scripts over the book databases end to end, run by the interpreter: the
// record set of a query over a generated dictionary book, and a user
// database filled by a script, saved to its file and opened again by the
// content-source manager.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bookengine/content/ContentSourceManager.h"
#include "bookengine/content/DictionaryTables.h"
#include "bookengine/content/EbaseDatabase.h"
#include "bookengine/content/IndexTable.h"
#include "bookengine/content/QueryResult.h"
#include "bookengine/content/ScriptRecordSet.h"
#include "bookengine/content/SqlQuery.h"
#include "bookengine/script/ScriptGlobal.h"
#include "tests/bookengine/script/ScriptTextRuns.h"
#include "tests/fixtures/dictionary/DictionaryFixtures.h"

namespace {

using fixtures::Bytes;
using fixtures::bytesOf;
using scripttest::utf8;
using scripttest::wide;

OebUrl urlOf(const std::string& text) {
    OebUrl url;
    EXPECT_TRUE(OebUrl::setFromText(url, wide(text))) << text;
    return url;
}

// Hands the object to the scripts as the global name.
void bind(scripttest::Scripts& s, const char* name, ScriptObject* object) {
    ScriptValue value;
    ASSERT_EQ(s.store.newObjectValue(value, object), kScriptOk);
    ScriptObject* scope = s.store.objectOf(s.scope);
    ASSERT_NE(scope, nullptr);
    EXPECT_EQ(setScriptMember(*scope, wide(name), s.store, value), kScriptOk);
    s.store.release(value);
}

// A dictionary whose main index holds "able" (homograph 2, three
// definitions), "bake" (one), "cab" (two) and "dab" (none), each with its
// text position (tag 1) and the template "orth' - 'defs|, |" (tag 5),
// whose literal stands even without definitions;
// its naming index names "defs" as tag 6 of the main index.
std::string writeDictionary(const fixtures::TempFolder& folder) {
    fixtures::IndxSpec main;
    main.tags = {{1, 1, 0x01, 0}, {4, 1, 0x02, 0}, {5, 1, 0x04, 0}, {6, 1, 0x38, 0}, {0, 0, 0, 1}};
    main.collationTable = fixtures::identityCollation();
    std::vector<uint32_t> at;
    main.cncxRecords = {
        fixtures::cncxRecord({"orth' - 'defs|, |", "v0", "v1", "v2", "to cook", "a car"}, &at)};
    main.entries = {
        {bytesOf("able"),
         fixtures::tagData({0x07 | (3 << 3)}, {100, 2 << 5, at[0], at[1], at[2], at[3]})},
        {bytesOf("bake"), fixtures::tagData({0x07 | (1 << 3)}, {120, 0, at[0], at[4]})},
        {bytesOf("cab"), fixtures::tagData({0x07 | (2 << 3)}, {140, 0, at[0], at[5], at[4]})},
        {bytesOf("dab"), fixtures::tagData({0x07}, {160, 0, at[0]})},
    };
    fixtures::IndxSpec names;
    names.tags = {{11, 3, 0x01, 0}, {0, 0, 0, 1}};
    names.collationTable = fixtures::identityCollation();
    names.entries = {{bytesOf("defs"), fixtures::tagData({0x01}, {0, 0, 6})}};
    fixtures::BookIndexes spec;
    spec.indexes = {fixtures::writeIndxRecords(main), fixtures::writeIndxRecords(names)};
    spec.headerFields = {{fixtures::kMainIndexField, 0}, {fixtures::kIndexNamesField, 1}};
    const std::string path = folder.path("dictionary.vela");
    EXPECT_TRUE(fixtures::writeBookWithIndexes(path, spec).written);
    return path;
}

TEST(ScriptEndToEnd, AScriptReadsAQueryThroughItsRecordSet) {
    fixtures::TempFolder folder;
    const std::string path = writeDictionary(folder);
    ContentSourceManager manager;
    OebUrl url = urlOf(path);
    ContentSource* source = manager.openUrl(url, 0);
    ASSERT_NE(source, nullptr);
    IndexTable* mainTable = toIndexTable(source->openResource(wide("special_table=default")));
    ASSERT_NE(mainTable, nullptr);
    const std::string header = std::to_string(mainTable->reader()->headerRecordNumber());
    mainTable->release();

    QueryResult* result = nullptr;
    ASSERT_EQ(runSqlQuery(wide("SELECT * FROM '$tableid=" + header +
                               "' AS w WHERE w LIKE 'a%' OR w = 'cab' OR w = 'dab'"),
                          source, result),
              kScriptOk);
    // As a form element's record set: the query and its table's naming table.
    IndexTable* naming = findNamingTable(result->table());
    ASSERT_NE(naming, nullptr);
    auto* set = new ScriptRecordSet(result, {}, naming);
    naming->release();
    static_cast<EntryCollection*>(result)->release();
    {
        scripttest::Scripts s;
        bind(s, "rs", set);
        EXPECT_EQ(s.run("var out = '';"
                        "rs.MoveFirst();"
                        "while (!rs.EOF) {"
                        "  f = rs.Fields('defs');"
                        "  out = out + rs.orth + '|' + rs.Formatted() + '|' + rs.anchor + '|' +"
                        "        f.Count + '|' + rs.defs + ';';"
                        "  rs.MoveNext();"
                        "}"
                        "out"),
                  "able|able\u00B2 - v0, v1, v2|##-pos100-tableid" + header +
                      "-entry0|3|v0;"
                      "cab|cab - a car, to cook|##-pos140-tableid" +
                      header +
                      "-entry2|2|a car;"
                      "dab|dab - |##-pos160-tableid" +
                      header + "-entry3|0|undefined;");
        EXPECT_EQ(s.run("rs.FindFirst('orth', 'cab') + ',' + rs.url"),
                  "true," + utf8(source->address().address) + "$tableid=" + header +
                      "##-pos140-tableid" + header + "-entry2");
        EXPECT_EQ(s.run("rs.FindFirst('orth', 'able'); f = rs.Fields('defs');"
                        "f.Value + f[1] + f[2] + f.Count + typeof rs.Fields('none')"),
                  "v0v1v23undefined");
        EXPECT_EQ(s.run("rs.MoveLast()"), "<status 4>");
    }
    source->release();
}

TEST(ScriptEndToEnd, AScriptFillsAUserDatabaseThatIsOpenedAgainFromItsFile) {
    fixtures::TempFolder folder;
    const std::string path = folder.path("notes.ebase");
    ContentSourceManager manager;
    {
        // The harness binds a new database to the file (kind 3: a file
        // that is not there yet is a new user database).
        OebUrl url = urlOf(path);
        url.kind = 3;
        ContentSource* source = manager.open(url, 0, nullptr, nullptr);
        ASSERT_NE(source, nullptr);
        ASSERT_TRUE(source->isUserDatabase());
        auto* db = static_cast<EbaseDatabase*>(source);
        scripttest::Scripts s;
        EXPECT_EQ(s.run("OpenDatabase('notes')"), "<status 13>");
        bind(s, "db", static_cast<ScriptObject*>(db));
        source->release(); // the script's value holds the database now
        EXPECT_EQ(s.run("r = db.CreateTable('words') + db.AddField('words', 'orth', 6) +"
                        "    db.AddField('words', 'n', 2) + db.AddField('words', 'note', 0);"
                        "rs = db.OpenTable('words');"
                        "rs.AddNew(); rs.orth = 'able'; rs.n = -1; rs.note = 'first';"
                        "rs.AddNew(); rs.orth = 'bake'; rs.n = 300; rs.note = \"it's\";"
                        "rs.AddNew(); rs.orth = 'gone'; rs.Delete();"
                        "r + db.Save() + '.'"),
                  ".");
    }
    ASSERT_TRUE(manager.sources().empty());

    OebUrl url = urlOf(path);
    ContentSource* source = manager.open(url, 0, nullptr, nullptr);
    ASSERT_NE(source, nullptr);
    ASSERT_TRUE(source->isUserDatabase());
    auto* db = static_cast<EbaseDatabase*>(source);
    EXPECT_EQ(utf8(db->name()), "notes");
    const int32_t slot = db->findTable(wide("words"));
    ASSERT_GE(slot, 0);
    EbaseTable* table = db->tableAt(slot);
    ASSERT_EQ(table->liveRowCount(), 2);
    const struct {
        const char* orth;
        int32_t n;
        const char* note;
    } rows[] = {{"able", -1, "first"}, {"bake", 300, "it's"}};
    for (int32_t row = 0; row < 2; ++row) {
        EXPECT_EQ(utf8(table->cellText(row, 0)), rows[row].orth);
        EXPECT_EQ(table->cellNumber(row, 1), rows[row].n);
        EXPECT_EQ(utf8(table->cellText(row, 2)), rows[row].note);
    }
    // And a script reads the same rows back.
    {
        scripttest::Scripts s;
        bind(s, "db", static_cast<ScriptObject*>(db));
        EXPECT_EQ(s.run("rs = db.OpenTable('words'); out = '';"
                        "while (!rs.EOF) { out = out + rs.orth + rs.n + rs.note + ';'; "
                        "rs.MoveNext(); } out"),
                  "able-1first;bake300it's;");
    }
    source->release();
}

} // namespace
