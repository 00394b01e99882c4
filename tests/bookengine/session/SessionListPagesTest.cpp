// The word-list and search-history pages a window's session shows for the
// two database addresses and the word-list commands, over user databases
// that a test resolver supplies (this reader's own resolver finds none).

#include "bookengine/content/EbaseDatabase.h"
#include "bookengine/content/EbaseRecordSet.h"
#include "bookengine/content/EbaseTable.h"
#include "bookengine/session/ListPage.h"
#include "tests/bookengine/session/CommandPagesTestSupport.h"
#include "tests/fixtures/dictionary/DictionaryFixtures.h"
#include "tests/fixtures/vela/VelaBookWriter.h"

#include <fstream>
#include <string>

namespace {

using pagestest::narrow;

class SessionListPages : public pagestest::CommandPagesTest {
protected:
    void SetUp() override {
        fixtures::VelaBookSpec spec;
        spec.text = "<html><body><p>" + fixtures::generateProse(3000, 5) + "</p></body></html>";
        const fixtures::Bytes file = fixtures::buildVelaBook(spec).file();
        const std::string book = folder.path("book.prc");
        std::ofstream(book, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()),
                   static_cast<std::streamsize>(file.size()));
        resolver.names["pagewisp_wordlist"] = folder.path("wordlist.ebase");
        resolver.names["pagewisp_history"] = folder.path("history.ebase");
        startOn(book);
    }
    WordListPage* words() { return dynamic_cast<WordListPage*>(session->currentControl()); }
    // The rows' texts of a column of the word list shown.
    std::vector<std::string> column(const char16_t* name) {
        std::vector<std::string> out;
        EbaseTable* table = words() ? words()->recordSet()->table() : nullptr;
        const int32_t c = table ? table->findColumn(WideString(name)) : -1;
        for (int32_t row = table ? table->firstRow() : -1; c >= 0 && row >= 0;
             row = table->nextRow(row))
            out.push_back(narrow(table->cellText(row, c)));
        return out;
    }

    fixtures::TempFolder folder;
};

TEST_F(SessionListPages, TheWordListDatabaseShowsItsListAndAddedEntriesAreKeptOnce) {
    ASSERT_TRUE(go(u"oeb:database?name=pagewisp_wordlist"));
    ASSERT_NE(words(), nullptr);
    EXPECT_EQ(session->currentPageKind(), kListPageKind);
    EXPECT_EQ(suffix(), "$pwswordlist&9");
    EXPECT_TRUE(column(u"orth").empty());
    const OebUrl list = session->contentSource()->address();

    // The entry waits for the host's refresh (command 92), which adds it.
    ASSERT_TRUE(runOn(list, PageCommand::kAddToWordList, {u"cat", u"en", u"My Dict", u"main"}));
    ASSERT_NE(words(), nullptr);
    EXPECT_TRUE(words()->hasPendingEntry());
    host->runDeferredWork();
    EXPECT_EQ(column(u"orth"), std::vector<std::string>{"cat"});
    EXPECT_EQ(column(u"dict"), std::vector<std::string>{"oeb:redirect?title=My%20Dict$table=main"});

    // The same entry again: shown with status 5118, not added.
    recording.asked.clear();
    ASSERT_TRUE(runOn(list, PageCommand::kAddToWordList, {u"cat", u"en", u"My Dict", u"main"}));
    EXPECT_TRUE(asked(5118));
    EXPECT_FALSE(words()->hasPendingEntry());
    host->runDeferredWork();
    EXPECT_EQ(column(u"orth"), std::vector<std::string>{"cat"});

    // An entry with its number and texts; a code that names no language
    // fails with the open failure.
    ASSERT_TRUE(runOn(list, PageCommand::kAddEntryToWordList,
                      {u"dog", u"en", u"My Dict", u"", u"#7", u"dog (n.)", u"d1"}));
    host->runDeferredWork();
    EXPECT_EQ(column(u"orth"), (std::vector<std::string>{"cat", "dog"}));
    EXPECT_EQ(column(u"formatted"), (std::vector<std::string>{"", "dog (n.)"}));
    recording.asked.clear();
    EXPECT_FALSE(runOn(list, PageCommand::kAddToWordList, {u"eel", u"zz"}));
    EXPECT_TRUE(asked(5028));

    // Another language's list, then back to the English one, made again
    // from its suffix.
    ASSERT_TRUE(runOn(list, PageCommand::kDisplayWordList, {u"fr"}));
    EXPECT_EQ(suffix(), "$pwswordlist&1036"); // French (France)
    EXPECT_TRUE(column(u"orth").empty());
    ASSERT_TRUE(session->back());
    EXPECT_EQ(suffix(), "$pwswordlist&9");
    EXPECT_EQ(column(u"orth"), (std::vector<std::string>{"cat", "dog"}));
    // The entry of the lookup requests goes to the list shown.
    WordListEntry entry;
    entry.headword = WideString(u"fox");
    EXPECT_TRUE(session->listEntryToRow(entry));
    EXPECT_EQ(column(u"orth"), (std::vector<std::string>{"cat", "dog", "fox"}));
}

TEST_F(SessionListPages, TheHistoryDatabaseShowsTheSearchHistory) {
    ASSERT_TRUE(go(u"oeb:database?name=pagewisp_history"));
    EXPECT_NE(dynamic_cast<SearchHistoryPage*>(session->currentControl()), nullptr);
    EXPECT_EQ(suffix(), "$pwssearchhistory");
    // Not a word-list page: the lookup requests' entries are not taken.
    EXPECT_FALSE(session->listEntryToRow(WordListEntry()));
    ASSERT_TRUE(session->back());
    EXPECT_EQ(session->currentControl(), &session->bookPage());
    // A book is no database: the list commands fail on it.
    recording.asked.clear();
    EXPECT_FALSE(run(PageCommand::kDisplayWordList, {}));
    EXPECT_TRUE(asked(5028));
    EXPECT_EQ(session->currentControl(), &session->bookPage());
}

} // namespace
