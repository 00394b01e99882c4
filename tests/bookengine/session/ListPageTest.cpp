// The word-list and search-history pages over a real dictionary book and
// real user databases, reached by name through a test resolver (this
// reader's own resolver maps no names), drawn on the raster window with
// the box font: entries added, found again, marked, deleted and opened;
// "dict" addresses with and without a table parameter, by name, and ones
// that leave the list's folder; the "LIST" view state; the history page;
// page steps; the word-list suffix.

#include "tests/bookengine/graphics/DrawingSupport.h"

#include "bookengine/base/ByteStream.h"
#include "bookengine/base/OebUrl.h"
#include "bookengine/content/ContentSourceManager.h"
#include "bookengine/content/EbaseDatabase.h"
#include "bookengine/content/EbaseRecordSet.h"
#include "bookengine/content/EbaseTable.h"
#include "bookengine/layout/GdiWindow.h"
#include "bookengine/layout/OffscreenBitmap.h"
#include "bookengine/reader/GenericPlatform.h"
#include "bookengine/script/ScriptValue.h"
#include "bookengine/session/DesktopReaderHost.h"
#include "bookengine/session/HistoryList.h"
#include "bookengine/session/ListPage.h"
#include "bookengine/session/ReaderSettings.h"
#include "bookengine/session/ReadingSession.h"
#include "tests/bookengine/content/TablesTestSupport.h"
#include "tests/fixtures/dictionary/DictionaryFixtures.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using tablestest::utf8;
using tablestest::wide;

// The size test comes first because the subtraction is unsigned: an end longer than the text would
// wrap to a huge offset. The tests compare ends because an opened address begins with the path of
// the temporary folder.
bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Answers from a plain map, matching the whole name exactly. The test fills the map before
// anything is opened, so a name outside it, such as "Unknown", counts as one that leads nowhere.
class MapResolver : public DocumentNameResolver {
public:
    bool resolveName(const WideString& name, WideString& address) override {
        auto found = names.find(utf8(name));
        // The && keeps the end iterator from being dereferenced; for an unknown name the address
        // is left as the caller passed it.
        return found != names.end() && address.assign(wide(found->second));
    }
    std::map<std::string, std::string> names;
};

// Every text id reads "t" and the number, with "%1" for the confirmation.
class Texts : public GenericPlatform {
public:
    // The number in the text lets a test tell which id was asked for. Only 5279 carries "%1", so
    // the delete confirmation shows whether the headword was put in: "t5279 %1" becomes "t5279
    // cat".
    bool textById(WideString& out, int32_t id) override {
        out = wide("t" + std::to_string(id) + (id == 5279 ? " %1" : ""));
        return true;
    }
};

// Records messages instead of showing them, so no test waits for a user.
class Host : public DesktopReaderHost {
public:
    // The answer given to a message that asks; it starts as a refusal, so a test must set it
    // before anything that needs consent.
    bool confirm = false;
    std::vector<std::string> messages;
    std::vector<std::string> transient;
    // Kept as kind, text and style in one string, for example "5219 t5279 cat 3".
    bool showMessage(int32_t kind, const WideString& text, int32_t style) override {
        messages.push_back(std::to_string(kind) + " " + utf8(text) + " " + std::to_string(style));
        return confirm;
    }
    // An id is kept as a bare number ("5119/1000"), while the overload for texts keeps the
    // looked-up text ("t5110/1500"), so the record also tells which of the two was called.
    void showTransientMessageById(int32_t id, int32_t ms) override {
        transient.push_back(std::to_string(id) + "/" + std::to_string(ms));
    }
    void showTransientMessage(const WideString& text, int32_t ms) override {
        transient.push_back(utf8(text) + "/" + std::to_string(ms));
    }
};

// Stands at the end of the path from a page to the session: addresses and commands are written
// down and reported as done, but not carried out, so the page under test stays in place.
class Session : public PrimaryReadingSession {
public:
    explicit Session(ScriptValueStore* values) : PrimaryReadingSession(values) {}
    std::vector<std::string> opened;
    // Reports success without touching the status argument; a row that opened is therefore seen
    // only by its address in the record.
    bool navigate(const WideString& text, bool, NavigateStatus&) override {
        opened.push_back(utf8(text));
        return true;
    }
    // Makes the control current without any navigation. The pointer is only borrowed, so it has to
    // be taken back before the control is destroyed.
    void show(Control* control) { document().setCurrent(control); }
    std::vector<std::string> commands;
    using PrimaryReadingSession::runCommand;
    // Notes the history mode at the moment of the call, since the page puts it back afterwards and
    // a later look would miss it. Function 109, object 25, mode 1 and one argument "en" give
    // "109/25 mode 1 en".
    bool runCommand(const OebUrl&, const WindowCommand& command) override {
        std::string text = std::to_string(command.functionId) + "/" +
                           std::to_string(command.objectId) + " mode " +
                           std::to_string(history().mode);
        for (uint32_t i = 0; i < command.argumentCount(); ++i)
            text += " " + utf8(command.arguments.at(i).text);
        commands.push_back(text);
        return true;
    }
};

// A word list that records the commands it is handed.
class RecordingPage : public WordListPage {
public:
    using WordListPage::WordListPage;
    std::vector<int32_t> commands;
    // Records first and then passes the code on, so the page still acts on it as it normally
    // would.
    bool command(int32_t code) override {
        commands.push_back(code);
        return WordListPage::command(code);
    }
};

// Each test gets an empty table "wl_en" in a real database, shown by a recording page. The objects
// borrow one another through plain pointers, which is why the order in set-up, in tear-down and
// among the fields matters.
class ListPages : public FontFolderTest {
protected:
    void SetUp() override {
        FontFolderTest::SetUp();
        PwgSetScreenSize(320, 240);
        useBoxFont();
        // The lists and their dictionary in a folder of their own; a copy
        // of the dictionary outside it.
        std::filesystem::create_directories(folder.root() / "lists");
        book = folder.path("lists/dict.vela");
        written = fixtures::writeDictionaryBook(book);
        ASSERT_TRUE(written.written);
        ASSERT_TRUE(fixtures::writeDictionaryBook(folder.path("dict.vela")).written);
        // The word list lies beside the dictionary, so a row can name it as plain "dict.vela",
        // relative to the list's own folder.
        resolver.names["pagewisp_wordlist"] = folder.path("lists/wordlist.ebase");
        resolver.names["pagewisp_history"] = folder.path("history.ebase");
        resolver.names["Pocket Dictionary"] = book;
        // Has to be in place before openUserDatabase below, which is given only a name and no
        // path.
        manager.nameResolver = &resolver;

        window = std::make_unique<GdiWindow>(&host);
        ASSERT_NE(window->makeBitmapSurface(&target, Size{320, 240}), nullptr);
        window->attachTargetContext(&target);
        settings.setFontSize(13);
        host.setPlatform(&texts);
        host.setSettings(&settings);
        host.setWindow(window.get());
        host.setSession(&session);
        host.setSources(&manager);
        session.setSettings(&settings);
        session.setWindow(window.get());
        session.setHost(&host);
        session.setSourceManager(&manager);
        session.setBounds(Rect{0, 0, 320, 240});

        OebUrl url;
        ASSERT_TRUE(OebUrl::setFromText(url, wide("oeb:database?name=pagewisp_wordlist")));
        ContentSource* source = manager.openUserDatabase(url);
        ASSERT_NE(source, nullptr);
        // The cast is unchecked and relies on a user database being an EbaseDatabase. The field is
        // set only once the source is known not to be null, so tear-down can use it to decide
        // whether there is a reference to release.
        database = static_cast<EbaseDatabase*>(source);
        bool changed = false;
        ASSERT_TRUE(session.openSource(source, -1, &changed));
        // The "en" after "wl_" is the language of the list; it comes back as the argument of the
        // command that code 99 issues.
        const int32_t slot = database->createTable(wide("wl_en"));
        table = database->tableAt(slot);
        ASSERT_NE(table, nullptr);
        // A column number below 0 means the column was not added. The rows are later read and
        // written by these column names, so a misspelt one would only show up there.
        for (auto [name, type] :
             std::vector<std::pair<const char*, int32_t>>{{"orth", kEbaseText},
                                                          {"formatted", kEbaseText},
                                                          {"shortid", kEbaseText},
                                                          {"dict", kEbasePooledText},
                                                          {"icon", kEbaseByte},
                                                          {"ent", kEbaseInteger}})
            ASSERT_GE(table->addColumn(wide(name), type), 0);
        auto* rows = new EbaseRecordSet(database, slot);
        page = std::make_unique<RecordingPage>(&session, rows);
        // Gives back the reference that came with new; from here on the record set lives by the
        // page's own reference, and page->rows() stays usable while the page does.
        rows->release();
        // In the window's tree, as the session holds its pages.
        page->setParent(window.get());
        page->setShown(true);
        page->layOut(Rect{0, 0, 320, 240});
    }
    // Runs even when set-up stopped at a failed assertion, so it must cope with pointers that were
    // not set. The page goes first, since it refers to the session, the record set and the window;
    // the window goes only after the document is closed.
    void TearDown() override {
        page.reset();
        session.closeDocument();
        // The reference openUserDatabase gave the test.
        if (database)
            database->release();
        window.reset();
        target.releaseDC();
        FontFolderTest::TearDown();
    }
    // The entry number is looked up from the word, so headword and number agree; a test that needs
    // them to disagree writes the cells itself.
    WordListEntry entry(const std::string& word, const std::string& dict) {
        WordListEntry e;
        e.headword = wide(word);
        e.dictionary = wide(dict);
        e.entry = fixtures::dictionaryWordNumber(word);
        return e;
    }
    void draw() {
        window->beginPaint(0);
        page->paint(nullptr);
        window->endPaint();
    }
    // Makes the row current in the list view, from the list's start.
    void makeCurrent(int32_t row) {
        // Handing over the same rows again makes the list start over, which also brings in rows
        // appended straight to the table.
        page->list().setCollection(page->rows());
        draw();
        // A list index is not a table row: the item's position holds the row, and the two drift
        // apart once a row is deleted or the list starts further down. Hence the search.
        for (uint32_t i = 0; i < page->list().rowCount(); ++i)
            if (page->list().item(i).position.entry == row)
                page->list().setCurrentItem(static_cast<int32_t>(i), ListView::kTextPart);
        CollectionPosition at;
        // Catches a row that was not among the items. A failed ASSERT leaves only this helper, not
        // the calling test, though the failure is still recorded.
        ASSERT_TRUE(page->list().currentItemKey(at));
        ASSERT_EQ(at.entry, row);
    }
    // Returns -1 for a cell that was never set, which keeps "no mark yet" apart from the mark 0.
    int32_t cell(int32_t row, const char* column) {
        const int32_t c = table->findColumn(wide(column));
        return table->isCellUnset(row, c) ? -1 : table->cellNumber(row, c);
    }
    // The entry's place, after the book's address as the source keeps it.
    std::string entryPlace(const std::string& word) {
        // Positions run in tens: "cat" is word 2, so its place is "dict.vela##-pos20-tableid", the
        // main table's number, and "-entry2".
        const int32_t n = fixtures::dictionaryWordNumber(word);
        return "dict.vela##-pos" + std::to_string(10 * n) + "-tableid" +
               std::to_string(written.records[fixtures::kDictMain]) + "-entry" + std::to_string(n);
    }

    // Declared first and so destroyed last, after the manager and the session that work on files
    // inside it.
    fixtures::TempFolder folder;
    std::string book;
    fixtures::DictionaryBook written;
    MapResolver resolver;
    ContentSourceManager manager;
    Host host;
    Texts texts;
    ReaderSettings settings;
    ScriptValueStore values;
    // Must follow the values, whose address its constructor takes.
    Session session{&values};
    std::unique_ptr<GdiWindow> window;
    OffscreenBitmap target;
    EbaseDatabase* database = nullptr;
    EbaseTable* table = nullptr;
    std::unique_ptr<RecordingPage> page;
};

// Follows rows through their whole life. The numbers depend on the order: row 0 is "cat" of
// dict.vela, row 1 "cat" of other.vela, and the bare "dog" row comes after them.
TEST_F(ListPages, EntriesAreAddedOnceMarkedDeletedAndOpened) {
    // Handed over as the pending entry, taken on the host's refresh.
    page->setPendingEntry(entry("cat", "dict.vela"));
    // Setting the pending entry only queues command 92; no row is added until the page receives
    // that code, which the test hands over itself.
    EXPECT_EQ(host.queuedCount(), 1u);
    EXPECT_EQ(host.queuedAt(0), 92);
    page->command(92);
    EXPECT_EQ(table->liveRowCount(), 1);
    EXPECT_EQ(utf8(page->status()), "t5117");
    // The same entry again keeps one row and says so.
    page->takeEntry(entry("cat", "dict.vela$special_table=default"));
    EXPECT_EQ(table->liveRowCount(), 1);
    EXPECT_EQ(utf8(page->status()), "t5118");
    // The same headword of another dictionary is another row.
    page->takeEntry(entry("cat", "other.vela"));
    EXPECT_EQ(table->liveRowCount(), 2);
    auto rows = static_cast<EbaseRecordSet*>(page->rows());
    EXPECT_EQ(WordListPage::findRow(entry("cat", "dict.vela"), *rows), 0);
    EXPECT_EQ(WordListPage::findRow(entry("cat", "other.vela$x"), *rows), 1);
    // Two kinds of failure: -2 for an entry that names no dictionary and so cannot be looked for,
    // -1 for a proper entry with no matching row.
    EXPECT_EQ(WordListPage::findRow(entry("dog", ""), *rows), -2);
    EXPECT_EQ(WordListPage::findRow(entry("dog", "dict.vela"), *rows), -1);

    // Marks: a row that never had one cycles to 0, then 1, 2, 0.
    const int32_t bare = table->appendRow();
    table->setCellText(bare, table->findColumn(wide("orth")), wide("dog"));
    table->setCellText(bare, table->findColumn(wide("dict")), wide("dict.vela"));
    makeCurrent(bare);
    for (int32_t expected : {0, 1, 2, 0}) {
        page->command(96);
        EXPECT_EQ(cell(bare, "icon"), expected);
    }
    // Command 95 cycles the other way: from 0 it wraps to 2.
    page->command(95);
    EXPECT_EQ(cell(bare, "icon"), 2);
    KeyEvent enter;
    enter.key = 23; // Enter cycles the mark too
    EXPECT_TRUE(page->handleKey(enter));
    EXPECT_EQ(cell(bare, "icon"), 0);

    // Opening: by its entry number, and by its headword when it has none.
    page->openRow(0);
    page->openRow(bare);
    ASSERT_EQ(session.opened.size(), 2u);
    EXPECT_TRUE(endsWith(session.opened[0], entryPlace("cat"))) << session.opened[0];
    EXPECT_TRUE(endsWith(session.opened[1], entryPlace("dog"))) << session.opened[1];

    // Deleting asks first; refused, nothing goes.
    makeCurrent(1);
    page->command(97);
    EXPECT_EQ(table->liveRowCount(), 3);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0], "5219 t5279 cat 3");
    host.confirm = true;
    page->command(97);
    EXPECT_EQ(table->liveRowCount(), 2);
    EXPECT_EQ(utf8(page->status()), "t5110");
    // The status line is shown once as a transient message, then cleared.
    page->command(107);
    EXPECT_EQ(host.transient.back(), "t5110/1500");
    EXPECT_TRUE(page->status().isEmpty());
}

// Every row in the table of cases holds "fly" and no entry number, so the outcome depends on the
// dictionary address alone. The two redirects write the blank in the title as "%20" and as "+",
// and both must reach the name "Pocket Dictionary". In "sub/../../dict.vela" the first ".." only
// undoes "sub"; the second climbs out of the folder.
TEST_F(ListPages, DictionaryAddressesOpenByNameOrInTheFolderOnly) {
    struct Case {
        const char* dict;
        bool opens;
    } cases[] = {
        {"dict.vela", true}, // the main index by default
        {"dict.vela$special_table=default", true},
        {"oeb:redirect?title=Pocket%20Dictionary$special_table%3Ddefault", true},
        {"oeb:redirect?title=Pocket+Dictionary", true},
        {"oeb:redirect?title=Unknown", false},
        {"../dict.vela", false}, // leaves the list's folder (a copy lies there)
        {"sub/../../dict.vela", false},
        {"dict.vela$tableid=1", false}, // no index there
        {"", false},
    };
    const int32_t orth = table->findColumn(wide("orth"));
    const int32_t dict = table->findColumn(wide("dict"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dict);
        const int32_t row = table->appendRow();
        // For the empty case the "dict" cell is left unset rather than set to an empty text.
        table->setCellText(row, orth, wide("fly"));
        if (*c.dict)
            table->setCellText(row, dict, wide(c.dict));
        // Cleared for each case, so that one address or one message can only come from the row
        // just opened.
        session.opened.clear();
        host.transient.clear();
        page->openRow(row);
        if (c.opens) {
            ASSERT_EQ(session.opened.size(), 1u);
            EXPECT_TRUE(endsWith(session.opened[0], entryPlace("fly"))) << session.opened[0];
            EXPECT_TRUE(host.transient.empty());
        } else {
            EXPECT_TRUE(session.opened.empty());
            // Whatever the reason for the refusal, the user gets the same message, 5119 for one
            // second.
            EXPECT_EQ(host.transient, std::vector<std::string>{"5119/1000"});
        }
    }
    // A row whose entry number names another headword is found by its
    // headword; a redirected entry opens where it leads.
    const int32_t row = table->appendRow();
    table->setCellText(row, orth, wide("dog"));
    table->setCellText(row, dict, wide("dict.vela"));
    // The number points to "cat" while the row says "dog". The headword wins, so an entry number
    // is used only if the entry found there bears the row's headword.
    table->setCell(row, table->findColumn(wide("ent")), fixtures::dictionaryWordNumber("cat"));
    session.opened.clear();
    page->openRow(row);
    ASSERT_EQ(session.opened.size(), 1u);
    EXPECT_TRUE(endsWith(session.opened[0], entryPlace("dog"))) << session.opened[0];
}

// Covers what the page shows around the list and what it keeps: the title and status lines share
// the page's height with the list, and the first shown row survives a save and restore.
TEST_F(ListPages, TitlesStatusLinesAndTheViewState) {
    draw();
    EXPECT_EQ(utf8(page->title()), "t5270"); // "wl_en"
    EXPECT_EQ(page->titleLine().rowCount(), 1u);
    EXPECT_EQ(page->titleLine().rowFlags(0), ListPage::kTitleFlags);
    EXPECT_EQ(page->statusLine().rowCount(), 0u);
    // Setting the status does not fill the line by itself here; the redraw that follows brings it
    // in and lays the page out again, which the area checks below rely on.
    page->setStatus(5118);
    page->redraw();
    EXPECT_EQ(page->statusLine().rowCount(), 1u);
    // The list view lies between the two lines.
    const Rect listArea = page->list().bounds();
    EXPECT_EQ(listArea.y, page->titleLine().contentSize().height);
    EXPECT_EQ(listArea.y + listArea.height + page->statusLine().contentSize().height, 240);

    // At 13 pixels a line, 240 pixels hold 18 lines at most, so 30 rows need more than one page
    // and command 66 has somewhere to go. Without that the restored position could match simply by
    // being the start.
    for (int i = 0; i < 30; ++i)
        page->addRow(entry("w" + std::to_string(i), "dict.vela"));
    draw();
    page->list().executeCommand(66);
    ByteStream stream;
    ASSERT_TRUE(page->saveViewState(stream));
    EXPECT_EQ(stream.length(), 16u);
    // Writing leaves the stream at its end; restoring has to read from the tag.
    stream.rewind();
    auto* rows = static_cast<EbaseRecordSet*>(page->rows());
    // The second page shares the first one's record set. The extra reference covers the hand-over
    // and is given back at once, leaving each page with its own.
    rows->addRef();
    WordListPage other(&session, rows);
    rows->release();
    ASSERT_TRUE(other.restoreViewState(stream));
    EXPECT_EQ(other.list().firstShown().entry, page->list().firstShown().entry);

    // Another tag, or no room for one, restores nothing.
    for (const std::vector<uint8_t>& bytes :
         {std::vector<uint8_t>{'L', 'I', 'S', 'X', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
          std::vector<uint8_t>{'L', 'I', 'S'}}) {
        // The first record has the full 16 bytes but ends its tag in "X"; the second, with 3
        // bytes, cannot even hold the tag.
        ByteStream bad;
        bad.writeBytes(static_cast<uint32_t>(bytes.size()), bytes.data());
        bad.rewind();
        EXPECT_FALSE(other.restoreViewState(bad));
    }
}

// The session turns a page step into a list command when a list page is its current control, so
// the page is made current first. The expected codes follow the order of the steps: -3 gives 71,
// -2 gives 67, -1 gives 69, 1 gives 68, 3 gives 70 and 2 gives 66.
TEST_F(ListPages, PageStepsBecomeListCommands) {
    session.show(page.get());
    for (int32_t step : {-3, -2, -1, 1, 3, 2})
        EXPECT_TRUE(session.gotoPageRelative(step));
    EXPECT_EQ(page->commands, (std::vector<int32_t>{71, 67, 69, 68, 70, 66}));
    // Taken back here because tear-down destroys the page before it closes the document.
    session.show(nullptr);
    // The list of the table's language is shown as one history step.
    page->command(99);
    EXPECT_EQ(session.commands, std::vector<std::string>{"109/25 mode 1 en"});
    // The mode was 1 while the command ran and must be back at 0, or later steps would be treated
    // as part of this one.
    EXPECT_EQ(session.history().mode, 0);
    // Disabled on list pages: the book's own commands.
    for (int32_t code : {4, 15, 20, 26, 39, 41, 50, 54, 79, 82})
        EXPECT_FALSE(page->isCommandEnabled(code)) << code;
    for (int32_t code : {23, 40, 55, 66, 93, 107})
        EXPECT_TRUE(page->isCommandEnabled(code)) << code;
}

// Three visits to two words make two rows: the second visit to "cat" moves it to the front instead
// of adding a row.
TEST_F(ListPages, TheSearchHistoryListsVisitsAndStartsOver) {
    auto* history = new HistoryList(&manager);
    const int32_t mainTable = written.records[fixtures::kDictMain];
    for (const char* word : {"cat", "dog", "cat"})
        history->addEntry(wide(book), mainTable, fixtures::dictionaryWordNumber(word));
    SearchHistoryPage historyPage(&session, history);
    // The page holds its own reference by now, so the plain pointer stays usable below for as long
    // as historyPage lives.
    history->release();
    historyPage.setParent(window.get());
    historyPage.setShown(true);
    historyPage.layOut(Rect{0, 0, 320, 240});
    window->beginPaint(0);
    historyPage.paint(nullptr);
    window->endPaint();
    EXPECT_EQ(utf8(historyPage.title()), "t5151");
    ASSERT_EQ(historyPage.list().rowCount(), 2u);
    // The newest visit comes first and leads to its entry.
    historyPage.itemChosen(historyPage.list().item(0).position);
    // The newest visit is "cat", word 2, hence position 20. Unlike a word-list row, the address
    // has the book's full path and no table or entry number.
    EXPECT_EQ(session.opened, std::vector<std::string>{book + "##-pos20"});
    // The host still refuses every question here, so the emptied history shows that this command
    // does not depend on a confirmation.
    historyPage.command(104);
    EXPECT_EQ(history->count(), 0);
    EXPECT_EQ(historyPage.list().rowCount(), 0u);
    historyPage.setShown(false);
}

// Three outcomes are told apart. A text without the word-list prefix fails and leaves the language
// alone; the prefix without "&" succeeds with -1, whatever follows; after "&" there must be a
// number that fits a signed 32-bit integer. 2147483647 is the last to pass, and 4294967295 must be
// refused since cut to 32 bits it would read as -1, the value for no language.
TEST(WordListSuffix, LanguageNumbers) {
    struct Case {
        const char16_t* text;
        bool ok;
        int32_t language;
    } cases[] = {
        {u"pwswordlist&7", true, 7},
        {u"pwswordlist", true, -1},
        {u"pwswordlist&x", false, -1},
        {u"pwswordlist&", false, -1},
        {u"pwswordlist&4294967295", false, -1},
        {u"pwswordlist&2147483648", false, -1},
        {u"pwswordlist&2147483647", true, 2147483647},
        {u"pwswordlistx", true, -1},
        {u"pwswordlis", false, 99},
        {u"pwssearchhistory", false, 99},
    };
    for (const Case& c : cases) {
        // A value the parser does not produce in these cases, so a 99 afterwards proves the
        // argument was not touched.
        int32_t language = 99;
        EXPECT_EQ(parseWordListSuffix(WideString(c.text), language), c.ok)
            << utf8(WideString(c.text));
        EXPECT_EQ(language, c.language) << utf8(WideString(c.text));
    }
}

} // namespace
