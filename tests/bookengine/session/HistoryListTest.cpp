// The reading history over a real dictionary book file and a real history
// database, reached by name through a resolver that maps
// "pagewisp_history" to a file in a temporary folder.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "bookengine/base/OebUrl.h"
#include "bookengine/base/WideString.h"
#include "bookengine/content/ContentSourceManager.h"
#include "bookengine/content/EbaseDatabase.h"
#include "bookengine/content/EbaseTable.h"
#include "bookengine/session/HistoryList.h"
#include "tests/bookengine/content/TablesTestSupport.h"
#include "tests/fixtures/dictionary/DictionaryFixtures.h"

namespace {

using tablestest::utf8;
using tablestest::wide;

// Exercises the history through its public calls against real files, with a fresh folder, book and
// list for each test. The resolver turns a database name into a path, the content manager holds a
// pointer to that resolver, and the list reaches its database through the manager. Tests add
// visits by table and entry number, then walk positions from newest to oldest and read texts and
// addresses from the book. The two kinds of result differ: open and save calls return true on
// failure, while text and address calls return true on success.
class MapResolver : public DocumentNameResolver {
public:
    bool resolveName(const WideString& name, WideString& address) override {
        auto found = names.find(utf8(name));
        // An unmapped name returns false and leaves the address as it was, which is how a database
        // can be absent.
        if (found == names.end())
            return false;
        return address.assign(wide(found->second));
    }
    std::map<std::string, std::string> names;
};

// Members are destroyed in reverse order, so the manager goes before the resolver it points to,
// and the folder goes last, after everything that uses its files.
class History : public ::testing::Test {
protected:
    void SetUp() override {
        book = folder.path("dict.vela");
        written = fixtures::writeDictionaryBook(book);
        // A fatal failure here returns from SetUp with the list still null, and TearDown runs all
        // the same.
        ASSERT_TRUE(written.written);
        resolver.names["pagewisp_history"] = folder.path("history.ebase");
        // The manager must have its resolver before the list first opens, because opening looks
        // the database up by name.
        manager.nameResolver = &resolver;
        list = new HistoryList(&manager);
    }
    void TearDown() override {
        // The list is reference counted and is given up here while the manager still exists. It is
        // null when SetUp stopped early or a test has already released it.
        if (list)
            list->release();
    }

    // Table numbers come from the book as written, so this is meaningful only after SetUp has
    // filled the record.
    int32_t mainTable() const { return written.records[fixtures::kDictMain]; }
    static int32_t word(const std::string& key) { return fixtures::dictionaryWordNumber(key); }
    void visit(const std::string& key) { list->addEntry(wide(book), mainTable(), word(key)); }

    // The headwords from the newest row to the oldest.
    std::vector<std::string> newestFirst() {
        std::vector<std::string> out;
        // The start position lies before the newest row, so the first step lands on that row and
        // each later step goes to an older one.
        for (CollectionPosition p = list->next(CollectionPosition::start()); p.isEntry();
             p = list->next(p)) {
            WideString text;
            list->entryText(p, text);
            out.push_back(utf8(text));
        }
        return out;
    }

    fixtures::TempFolder folder;
    std::string book;
    fixtures::DictionaryBook written;
    MapResolver resolver;
    ContentSourceManager manager;
    HistoryList* list = nullptr;
};

TEST_F(History, OpensOnlyWhereTheResolverMapsTheDatabase) {
    // Without a manager there is nothing to resolve the name with, so open reports failure (true)
    // and no opened list is available.
    HistoryList* unowned = new HistoryList();
    EXPECT_TRUE(unowned->open());
    EXPECT_EQ(unowned->openedList(), nullptr);
    unowned->release();

    ContentSourceManager bare; // this reader's own resolver: none
    HistoryList* unresolved = new HistoryList(&bare);
    EXPECT_TRUE(unresolved->open());
    // Adding to a list that cannot open drops the visit quietly, and the count stays 0.
    unresolved->addEntry(wide(book), mainTable(), word("cat"));
    EXPECT_EQ(unresolved->count(), 0);
    const CollectionPosition end = CollectionPosition::end();
    EXPECT_TRUE(unresolved->next(end).atEnd);
    // The text is filled beforehand to show that a failed read clears it instead of leaving the
    // old value.
    WideString text = wide("stale");
    EXPECT_FALSE(unresolved->entryText(CollectionPosition::at(0), text));
    EXPECT_TRUE(text.isEmpty());
    unresolved->release();

    // A new history database gets the table with its three columns.
    EXPECT_FALSE(list->open());
    // Opening again once open is harmless and reports success too.
    EXPECT_FALSE(list->open());
    EXPECT_EQ(list->openedList(), list);
    EbaseTable* table = list->table();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(utf8(table->name()), "pagewisp_history");
    EXPECT_EQ(table->columnType(table->findColumn(wide("ent"))), kEbaseInteger);
    EXPECT_EQ(table->columnType(table->findColumn(wide("tab"))), kEbaseInteger);
    EXPECT_EQ(table->columnType(table->findColumn(wide("book"))), kEbasePooledText);
    // The title is stored as the database's own name, not in the table, whose name stays the one
    // used for lookup.
    list->setTitle(wide("Recent words"));
    EXPECT_EQ(utf8(list->database()->name()), "Recent words");
}

TEST_F(History, RevisitsMoveToTheNewestPlace) {
    visit("cat");
    visit("cat");
    // Repeating the newest visit adds no row. After dog and then cat again, the older cat row has
    // moved, giving cat, dog and a count of 2.
    EXPECT_EQ(list->count(), 1);
    visit("dog");
    visit("cat");
    EXPECT_EQ(list->count(), 2);
    EXPECT_EQ(newestFirst(), (std::vector<std::string>{"cat", "dog"}));
    // The same entry of another book is another visit.
    list->addEntry(wide(book + "x"), mainTable(), word("cat"));
    // No book file was written at that path, yet the visit counts: recording one does not depend
    // on the book being there.
    EXPECT_EQ(list->count(), 3);
}

TEST_F(History, KeepsTheHundredNewestVisits) {
    const auto& words = fixtures::dictionaryWords();
    // 101 distinct visits: every (table number, entry) pair is new.
    for (int32_t i = 0; i <= HistoryList::kMaxRows; ++i)
        list->addEntry(wide(book), 1000 + i, i % static_cast<int32_t>(words.size()));
    // The loop bound is inclusive, so one visit more than the limit is added and the list must
    // drop one.
    EXPECT_EQ(list->count(), HistoryList::kMaxRows);
    EbaseTable* table = list->table();
    const int32_t tab = table->findColumn(wide("tab"));
    // Rows are stored oldest first, the reverse of the list's walk. Table numbers 1000 to 1100
    // were added; dropping 1000 leaves 1001 in the first row and 1100 in the last.
    EXPECT_EQ(table->cellNumber(table->firstRow(), tab), 1001); // the first visit went
    EXPECT_EQ(table->cellNumber(table->lastRow(), tab), 1000 + HistoryList::kMaxRows);
}

TEST_F(History, ListsTheNewestFirstWithItsTexts) {
    visit("cat");
    visit("colour");
    visit("dog");
    const CollectionPosition newest = list->next(CollectionPosition::start());
    ASSERT_TRUE(newest.isEntry());
    // Indexes count from the newest row, so 0 is the latest visit, and the start position, being
    // no row, gives -1.
    EXPECT_EQ(list->indexOf(newest), 0);
    EXPECT_EQ(list->indexOf(list->next(newest)), 1);
    EXPECT_EQ(list->indexOf(CollectionPosition::start()), -1);
    EXPECT_EQ(newestFirst(), (std::vector<std::string>{"dog", "colour", "cat"}));

    // Back toward newer rows from the end, and the edges stay put.
    const CollectionPosition oldest = list->previous(CollectionPosition::end());
    WideString text;
    list->entryText(oldest, text);
    EXPECT_EQ(utf8(text), "cat");
    EXPECT_TRUE(list->previous(newest).atStart);
    EXPECT_TRUE(list->previous(CollectionPosition::start()).atStart);
    EXPECT_TRUE(list->next(list->previous(CollectionPosition::end())).atEnd);

    // Positions round-trip through their numbers.
    for (CollectionPosition p :
         {newest, oldest, CollectionPosition::start(), CollectionPosition::end()}) {
        const CollectionPosition back = list->decodePosition(list->encodePosition(p));
        EXPECT_EQ(back.entry, p.entry);
        EXPECT_EQ(back.atEnd, p.atEnd);
        EXPECT_EQ(back.atStart, p.atStart);
    }
    EXPECT_EQ(list->encodePosition(CollectionPosition::end()), -2);

    ASSERT_TRUE(list->formattedText(newest, 0, text));
    EXPECT_NE(utf8(text).find("dog"), std::string::npos) << utf8(text);
    ASSERT_TRUE(list->shortIdentifier(newest, 0, text));
    EXPECT_FALSE(text.isEmpty());

    // A row's address is its entry's text position, after the entry's
    // redirection ("colour" sends the reader to "color").
    ASSERT_TRUE(list->rowAddress(newest, 0, text));
    // The book file's entries sit ten positions apart, so entry number 3, for example, would end
    // in "##-pos30".
    EXPECT_EQ(utf8(text), book + "##-pos" + std::to_string(10 * word("dog")));
    ASSERT_TRUE(list->rowAddress(list->next(newest), 0, text));
    // The list still shows "colour" as the headword; only the address follows the redirection.
    EXPECT_EQ(utf8(text), book + "##-pos" + std::to_string(10 * word("color")));
    EXPECT_FALSE(list->rowAddress(CollectionPosition::end(), 0, text));
    EXPECT_TRUE(text.isEmpty());
}

TEST_F(History, RowsWhoseBookOrTableIsGoneShowNoText) {
    list->addEntry(wide(folder.path("missing.vela")), mainTable(), 0);
    list->addEntry(wide(book), 9999, 0);
    for (CollectionPosition p = list->next(CollectionPosition::start()); p.isEntry();
         p = list->next(p)) {
        WideString text;
        EXPECT_FALSE(list->entryText(p, text));
        // The display text succeeds with a placeholder where the plain headword fails, so a row
        // that cannot be read still shows something.
        EXPECT_TRUE(list->formattedText(p, 0, text));
        EXPECT_EQ(utf8(text), "?");
        EXPECT_FALSE(list->rowAddress(p, 0, text));
    }
}

TEST_F(History, ATextEntryColumnLeavesTheTableAlone) {
    // A history table made elsewhere whose "ent" column holds texts.
    EbaseDatabase* db = new EbaseDatabase();
    OebUrl url;
    url.kind = OebUrl::kFile;
    url.address = wide(folder.path("history.ebase"));
    // This is the same path the resolver maps, so the list will later open this table instead of
    // creating its own.
    db->setAddress(url);
    EbaseTable* table = db->tableAt(db->createTable(wide("pagewisp_history")));
    ASSERT_NE(table, nullptr);
    // The returned column numbers are checked because the cell writes below use 0, 1 and 2
    // directly.
    ASSERT_EQ(table->addColumn(wide("ent"), kEbaseText), 0);
    ASSERT_EQ(table->addColumn(wide("tab"), kEbaseInteger), 1);
    ASSERT_EQ(table->addColumn(wide("book"), kEbasePooledText), 2);
    const int32_t row = table->appendRow();
    ASSERT_FALSE(table->setCellText(row, 0, wide("3")));
    ASSERT_FALSE(table->setCell(row, 1, mainTable()));
    ASSERT_FALSE(table->setCellText(row, 2, wide(book)));
    ASSERT_FALSE(db->save());
    // The database is saved and let go before the list first touches the file, which happens at
    // the visit below.
    db->release();

    visit("cat");
    // The one row is the one prepared above; the visit was not added, and the database was not
    // marked as changed.
    EXPECT_EQ(list->count(), 1);
    EXPECT_FALSE(list->hasUnsavedChanges());
    WideString text;
    const CollectionPosition only = list->next(CollectionPosition::start());
    EXPECT_FALSE(list->entryText(only, text));
    EXPECT_FALSE(list->shortIdentifier(only, 0, text));
    EXPECT_FALSE(list->rowAddress(only, 0, text));
}

TEST_F(History, SavedVisitsComeBackInANewReader) {
    visit("cat");
    visit("dog");
    ASSERT_TRUE(list->hasUnsavedChanges());
    EXPECT_FALSE(list->saveIfChanged());
    EXPECT_FALSE(list->hasUnsavedChanges());
    // The first list is released before the second is made, so the rows below can only come from
    // the saved file.
    list->release();
    list = nullptr;

    ContentSourceManager other;
    other.nameResolver = &resolver;
    list = new HistoryList(&other);
    EXPECT_EQ(newestFirst(), (std::vector<std::string>{"dog", "cat"}));
    // The new list uses a manager local to this test, which is destroyed before TearDown runs, so
    // the list must be released here.
    list->release();
    list = nullptr;
}

} // namespace
