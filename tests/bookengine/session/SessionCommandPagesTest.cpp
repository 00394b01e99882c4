// The window commands a session runs on an address: which arguments each
// refuses, the book-page commands (the contents and a text position), the
// word-list tables of a user database and the addresses of word-list
// entries.

#include "tests/bookengine/session/CommandPagesTestSupport.h"
#include "tests/bookengine/session/SessionTestSupport.h"
#include "tests/fixtures/dictionary/DictionaryFixtures.h"

#include "bookengine/base/LanguageTable.h"
#include "bookengine/base/OebUrl.h"
#include "bookengine/content/EbaseDatabase.h"
#include "bookengine/content/EbaseRecordSet.h"
#include "bookengine/content/EbaseTable.h"
#include "bookengine/layout/GdiWindow.h"
#include "bookengine/layout/OffscreenBitmap.h"
#include "bookengine/reader/GenericPlatform.h"
#include "bookengine/session/BookWindow.h"
#include "bookengine/session/ListPage.h"
#include "bookengine/session/ReaderApp.h"
#include "bookengine/session/ReaderHost.h"
#include "bookengine/session/ReaderSettings.h"
#include "bookengine/session/ReadingSession.h"
#include "bookengine/session/SessionCommandPages.h"

#include <string>
#include <vector>

using namespace sessiontest;

namespace {

// A command record: arguments written "#7" are numbers, others texts.
struct Command {
    // The record is filled by the shared test helper, so a case can list its arguments as plain
    // strings and still tell a number from a text: "#16" arrives as the number 16, "16" as two
    // characters.
    Command(PageCommand command, const std::vector<std::u16string>& arguments) {
        pagestest::fillCommand(call, command, arguments);
    }
    // Lets a Command stand wherever a call record is expected. The reference is to this object's
    // own member, so a temporary Command serves until the end of the full expression that makes it
    // and must not be kept longer.
    operator const ScriptCallRecord&() const { return call; }
    ScriptCallRecord call;
};

// Copies by length, so the result holds exactly the string's characters and can be compared with a
// u"" literal.
std::u16string text(const WideString& s) {
    return std::u16string(s.data(), s.length());
}

TEST(PageCommands, EachCommandHasItsIdentifier) {
    const PageCommand all[] = {
        PageCommand::kGotoToc,
        PageCommand::kShowPosition,
        PageCommand::kIndexSearch,
        PageCommand::kFilteredIndexSearch,
        PageCommand::kCondIndexSearch,
        PageCommand::kIdeogramSearch,
        PageCommand::kSqlSearch,
        PageCommand::kSqlBulletSearch,
        PageCommand::kDisplayWordList,
        PageCommand::kAddToWordList,
        PageCommand::kAddEntryToWordList,
        PageCommand::kDisplaySearchHistory,
    };
    // The round trip through both functions shows that they agree with each other and that no two
    // listed commands share an identifier. A new command has to be added to the list above by hand
    // to be covered.
    for (PageCommand command : all) {
        const int32_t id = pageCommandIdentifier(command);
        EXPECT_GT(id, 0);
        EXPECT_EQ(pageCommandOf(id), command) << id;
    }
    // Two identifiers are pinned as literals, since the loop would still pass if both functions
    // were renumbered together.
    EXPECT_EQ(pageCommandIdentifier(PageCommand::kShowPosition), 75);
    EXPECT_EQ(pageCommandIdentifier(PageCommand::kDisplayWordList), 109);
    // Numbers that belong to no page command give kNone, so a caller can tell them apart without a
    // separate check.
    EXPECT_EQ(pageCommandOf(0), PageCommand::kNone);
    EXPECT_EQ(pageCommandOf(13), PageCommand::kNone); // "this"
}

TEST(PageCommands, ArgumentsEachCommandRefuses) {
    // The name is there for the failure message, as the loop below runs all cases through one
    // expectation.
    struct Case {
        const char* name;
        PageCommand command;
        std::vector<std::u16string> arguments;
        bool accepted;
    };
    // Many cases sit on either side of one boundary, either the number of arguments or the kind of
    // one. The index search flags are the sixth argument: "#16" is accepted as a number, while
    // "16" is a text and refuses the whole command. A language code must be a known one where it
    // is given, but the display command also accepts none.
    const Case cases[] = {
        {"filtered with one argument", PageCommand::kFilteredIndexSearch, {u"words"}, false},
        {"filtered with two", PageCommand::kFilteredIndexSearch, {u"words", u"by"}, true},
        {"cond with two", PageCommand::kCondIndexSearch, {u"words", u"by"}, false},
        {"cond with three", PageCommand::kCondIndexSearch, {u"words", u"by", u"key"}, true},
        {"index flags as a number",
         PageCommand::kIndexSearch,
         {u"t", u"", u"", u"", u"", u"#16"},
         true},
        {"index flags as a text",
         PageCommand::kIndexSearch,
         {u"t", u"", u"", u"", u"", u"16"},
         false},
        {"ideogram flags as a text",
         PageCommand::kIdeogramSearch,
         {u"t", u"", u"", u"", u"x"},
         false},
        {"sql without a query", PageCommand::kSqlSearch, {}, false},
        {"sql query and result text", PageCommand::kSqlSearch, {u"q", u"R", u"#3"}, true},
        {"sql query as a number", PageCommand::kSqlSearch, {u"#5"}, false},
        {"sql result text as a number", PageCommand::kSqlSearch, {u"q", u"#1"}, false},
        {"bullet result text as a number",
         PageCommand::kSqlBulletSearch,
         {u"#3", u"true", u"q", u"", u"#2"},
         false},
        {"bullet number", PageCommand::kSqlBulletSearch, {u"#3", u"true", u"q", u""}, true},
        {"bullet script name", PageCommand::kSqlBulletSearch, {u"BUL_BLUE", u"x", u"q", u""}, true},
        {"bullet neither", PageCommand::kSqlBulletSearch, {u"blue", u"true", u"q", u""}, false},
        {"bullet with three", PageCommand::kSqlBulletSearch, {u"#3", u"true", u"q"}, false},
        {"word list, no code", PageCommand::kDisplayWordList, {}, true},
        {"word list, a code", PageCommand::kDisplayWordList, {u"fr"}, true},
        {"word list, no such code", PageCommand::kDisplayWordList, {u"xx"}, false},
        {"add, no such code", PageCommand::kAddToWordList, {u"word", u"zz", u"T"}, false},
        {"add, no word", PageCommand::kAddToWordList, {u"", u"en"}, false},
        {"add", PageCommand::kAddToWordList, {u"word", u"en"}, true},
        {"position as a text", PageCommand::kShowPosition, {u"120"}, false},
        {"position", PageCommand::kShowPosition, {u"#120"}, true},
    };
    for (const Case& c : cases) {
        // A fresh request for each case keeps one reading from affecting the next. Only acceptance
        // is checked here; the values read are checked in the next test.
        PageRequest request;
        EXPECT_EQ(SpecialPages::readRequest(Command(c.command, c.arguments), c.command, request),
                  c.accepted)
            << c.name;
    }
}

// One request is reused for all four readings on purpose: a field left over from an earlier
// reading would show up in a later expectation.
TEST(PageCommands, WhatTheArgumentsGive) {
    PageRequest request;
    // "True" is not "true"; the extra condition joins the query.
    ASSERT_TRUE(SpecialPages::readRequest(
        Command(PageCommand::kSqlBulletSearch, {u"#1", u"True", u"select", u"x = 1", u"R"}),
        PageCommand::kSqlBulletSearch, request));
    EXPECT_FALSE(request.resultFlag);
    // The condition "x = 1" is not simply appended: the marker word goes between it and the query,
    // with a space on either side.
    EXPECT_EQ(text(request.query), u"select __pws_bwhere x = 1");
    EXPECT_EQ(text(request.resultText), u"R");
    EXPECT_EQ(request.firstValue, 0);

    ASSERT_TRUE(SpecialPages::readRequest(Command(PageCommand::kDisplayWordList, {}),
                                          PageCommand::kDisplayWordList, request));
    // Without a code the language is filled in with the default, not left as the previous reading
    // had it.
    EXPECT_EQ(request.language, kDefaultWordListLanguage);

    // The second text is dropped when it is the word; a number given as a
    // text still counts as the entry.
    ASSERT_TRUE(
        SpecialPages::readRequest(Command(PageCommand::kAddEntryToWordList,
                                          {u"cat", u"en", u"Dict", u"main", u"42", u"cat", u"n.1"}),
                                  PageCommand::kAddEntryToWordList, request));
    EXPECT_EQ(request.entry, 42);
    // Dropping the second text does not move the third up: "n.1" stays in its own field.
    EXPECT_TRUE(request.secondText.isEmpty());
    EXPECT_EQ(text(request.thirdText), u"n.1");
    ASSERT_TRUE(SpecialPages::readRequest(
        Command(PageCommand::kAddEntryToWordList, {u"cat", u"en", u"Dict", u"main", u"x"}),
        PageCommand::kAddEntryToWordList, request));
    // "x" is no number, so the entry is -1. The request still held 42 from the reading before, so
    // this also shows that the field is overwritten.
    EXPECT_EQ(request.entry, -1);
}

TEST(WordListTables, NamedByTheLanguageCodeWithTheirColumns) {
    WideString name;
    ASSERT_TRUE(wordListTableName(kDefaultWordListLanguage, name));
    EXPECT_EQ(text(name), u"wl_en");
    // A language number for which no table name can be made is a failure; it does not fall back to
    // the default list.
    EXPECT_FALSE(wordListTableName(0x3FF, name));

    EbaseDatabase* database = new EbaseDatabase();
    // An older table with one column of its own: the rest are added.
    const int32_t old = database->createTable(WideString(u"wl_fr"));
    // Slot 0 is a valid result; a negative number means failure. The same holds for the column
    // numbers below.
    ASSERT_GE(old, 0);
    ASSERT_GE(database->tableAt(old)->addColumn(WideString(u"orth"), kEbaseText), 0);
    // An existing table is completed in place and its slot returned, so the rows and columns a
    // user already has stay in the same table.
    ASSERT_EQ(ensureWordListTable(*database, WideString(u"wl_fr")), old);

    const int32_t slot = ensureWordListTable(*database, WideString(u"wl_en"));
    ASSERT_GE(slot, 0);
    // Asking again for a finished table returns the same slot and makes no second one.
    EXPECT_EQ(ensureWordListTable(*database, WideString(u"wl_en")), slot);
    const std::pair<const char16_t*, int32_t> columns[] = {
        {u"orth", kEbaseText},       {u"formatted", kEbaseText}, {u"shortid", kEbaseText},
        {u"dict", kEbasePooledText}, {u"icon", kEbaseByte},      {u"ent", kEbaseInteger},
    };
    for (int32_t table : {old, slot}) {
        EbaseTable* t = database->tableAt(table);
        for (const auto& [column, type] : columns) {
            const int32_t c = t->findColumn(WideString(column));
            ASSERT_GE(c, 0);
            EXPECT_EQ(t->columnType(c), type);
        }
        int32_t count = 0;
        for (int32_t c = t->firstColumn(); c >= 0; c = t->nextColumn(c))
            ++count;
        // Counting catches what the lookups by name cannot: if "orth" were added again to the
        // older table, every lookup would still succeed but the count would be 7 instead of 1 + 5.
        EXPECT_EQ(count, 6);
    }
    database->release();
}

// The types fall into two classes, texts (plain and pooled) and numbers (byte and integer). A
// table counts as a plain record table when one of its columns has a word-list name but the other
// class. For example, "icon" is expected as a byte, so an integer there still fits, while "dict"
// is expected as a text, so a byte there does not.
TEST(WordListTables, APlainRecordTableHasAWordListColumnOfTheOtherClass) {
    EbaseDatabase* database = new EbaseDatabase();
    struct Case {
        const char16_t* column;
        int32_t type;
        bool plain;
    };
    const Case cases[] = {
        {nullptr, 0, false},                // the word list's own columns only
        {u"orth", kEbasePooledText, false}, // a text of either kind
        {u"icon", kEbaseInteger, false},    // a number of either width
        {u"note", kEbaseInteger, false},    // a column of its own
        {u"orth", kEbaseInteger, true},     // a number where the word goes
        {u"ent", kEbaseText, true},         // a text where the entry goes
        {u"dict", kEbaseByte, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case gets a table of its own, wl_ta to wl_tg for the seven cases, so that a column
        // added for one cannot decide the answer for another.
        const WideString name(
            (u"wl_t" + std::u16string(1, static_cast<char16_t>(u'a' + n++))).c_str());
        const int32_t slot = database->createTable(name);
        ASSERT_GE(slot, 0);
        if (c.column) {
            ASSERT_GE(database->tableAt(slot)->addColumn(WideString(c.column), c.type), 0);
        }
        // Completing the table succeeds even when a column has the wrong class, and the slot alone
        // does not reveal it. The mismatch is reported by isPlainRecordTable, which is asked
        // afterwards, when the missing columns are already in place.
        ASSERT_EQ(ensureWordListTable(*database, name), slot);
        EXPECT_EQ(isPlainRecordTable(*database->tableAt(slot)), c.plain)
            << (c.column ? pagestest::narrow(WideString(c.column)) : "none") << " " << c.type;
    }
    database->release();
}

// A '$' separates the parts of an address, so one inside a title has to be written as %24.
// Likewise a literal '%' becomes %25, or decoding would take it for the start of an escape.
TEST(WordListTables, EntryAddressesEscapeTheirParts) {
    WideString address;
    ASSERT_TRUE(
        wordListEntryAddress(WideString(u"Cats & Dogs $2 50%"), WideString(u"main list"), address));
    EXPECT_EQ(text(address),
              u"oeb:redirect?title=Cats%20%26%20Dogs%20%242%2050%25$table=main%20list");
    // Decoded, each part is the text it was made from.
    const uint32_t dollar = address.indexOf('$', 0);
    WideString title;
    WideString table;
    // 19 is the length of "oeb:redirect?title=", and the 7 below is the length of "$table=".
    address.substring(title, 19, dollar - 19);
    address.substringFrom(dollar + 7, table);
    WideString decoded;
    ASSERT_TRUE(urlDecodeText(title, decoded));
    EXPECT_EQ(text(decoded), u"Cats & Dogs $2 50%");
    ASSERT_TRUE(urlDecodeText(table, decoded));
    EXPECT_EQ(text(decoded), u"main list");

    // Characters outside ASCII go in as they are, and an empty table name leaves out the whole
    // "$table=" part.
    ASSERT_TRUE(wordListEntryAddress(WideString(u"\u8f9e\u66f8"), WideString(), address));
    EXPECT_EQ(text(address), u"oeb:redirect?title=\u8f9e\u66f8");
    // The title is required: a table name alone makes no address.
    EXPECT_FALSE(wordListEntryAddress(WideString(), WideString(u"t"), address));
}

// Runs commands in a session opened on a generated book with a contents target. The book text is
// kept as a member because the tests compare positions with the target recorded in it.
class SessionCommands : public pagestest::CommandPagesTest {
protected:
    void SetUp() override {
        book = makeBookText(true, 24);
        fixtures::VelaBookSpec spec;
        spec.text = book.html;
        const fixtures::Bytes file = fixtures::buildVelaBook(spec).file();
        const std::string path = folder.path("book.prc");
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the session opens it.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()),
                   static_cast<std::streamsize>(file.size()));
        startOn(path);
    }

    fixtures::TempFolder folder;
    BookText book;
};

TEST_F(SessionCommands, TheContentsAndAPositionShowTheBookPage) {
    // The session may settle on a position before the one asked for, so the result is checked as a
    // range, above 3000 and at most 6000, and not as an exact number.
    ASSERT_TRUE(run(PageCommand::kShowPosition, {u"#6000"}));
    EXPECT_LE(session->currentPosition(), 6000);
    EXPECT_GT(session->currentPosition(), 3000);
    EXPECT_EQ(session->currentControl(), &session->bookPage());
    EXPECT_EQ(session->history().count(), 1);

    ASSERT_TRUE(run(PageCommand::kGotoToc, {}));
    EXPECT_EQ(session->currentPosition(), book.tocTarget);
    // Each of the two commands adds one step to the history, which is what lets back() return to
    // the page of the first.
    EXPECT_EQ(session->history().count(), 2);
    EXPECT_TRUE(session->url().fragment.isEmpty());
    ASSERT_TRUE(session->back());
    EXPECT_GT(session->currentPosition(), 3000);
    EXPECT_FALSE(asked(5028));
}

TEST_F(SessionCommands, TheWindowIsToldItsWholeContentsChanged) {
    OffscreenBitmap target;
    ASSERT_TRUE(session->window()->makeBitmapSurface(&target, Size{320, 240}));
    session->window()->attachTargetContext(&target);
    for (const auto& [command, arguments] :
         std::vector<std::pair<PageCommand, std::vector<std::u16string>>>{
             {PageCommand::kShowPosition, {u"#6000"}},
             {PageCommand::kGotoToc, {}},
         }) {
        // Cleared before each command, so that the changed area measured below comes from that
        // command alone.
        target.clearChanged();
        ASSERT_TRUE(run(command, arguments));
        EXPECT_EQ(target.changedRect(), (Rect{0, 0, 320, 240}));
    }
    // A refused command changes nothing on the window.
    target.clearChanged();
    EXPECT_FALSE(run(PageCommand::kIndexSearch, {u"t", u"", u"", u"", u"", u"text"}));
    EXPECT_EQ(target.changedRect(), Rect{});
    // Detached before its device context is released, so the window does not keep a target it can
    // no longer draw on.
    session->window()->detachTargetContext();
    target.releaseDC();
}

TEST_F(SessionCommands, ARefusedCommandShowsTheFailureAndLeavesThePage) {
    // Starts away from the beginning of the book, so that a refused command that jumped to the
    // start would be noticed.
    ASSERT_TRUE(session->gotoTextPosition(5000));
    const int32_t shown = session->currentPosition();
    const int32_t entries = session->history().count();
    for (const auto& [command, arguments] :
         std::vector<std::pair<PageCommand, std::vector<std::u16string>>>{
             {PageCommand::kFilteredIndexSearch, {u"words"}},
             {PageCommand::kAddToWordList, {u"word", u"zz"}},
             {PageCommand::kIndexSearch, {u"t", u"", u"", u"", u"", u"text"}},
         }) {
        // Without clearing, the failure message recorded for the first command would satisfy the
        // check for the ones after it.
        recording.asked.clear();
        EXPECT_FALSE(run(command, arguments));
        EXPECT_TRUE(asked(5028));
        EXPECT_EQ(session->currentPosition(), shown);
        EXPECT_EQ(session->history().count(), entries);
        EXPECT_EQ(session->currentControl(), &session->bookPage());
    }
    // A command that is none of the window's page commands.
    ScriptCallRecord other;
    // The record is built by hand, since 13 maps to kNone and there is no PageCommand to build it
    // from.
    other.functionId = 13;
    recording.asked.clear();
    EXPECT_FALSE(session->runCommand(session->contentSource()->address(), other));
    EXPECT_TRUE(asked(5028));
}

// The word lists of a user database that a test resolver supplies.
class SessionWordLists : public SessionCommands {
protected:
    void SetUp() override {
        // The name is mapped before the base set-up opens the session, so it is in place for any
        // lookup from then on.
        resolver.names["pagewisp_wordlist"] = folder.path("wordlist.ebase");
        SessionCommands::SetUp();
    }
};

TEST_F(SessionWordLists, APlainRecordTableShowsItsStatusAndTakesNoEntry) {
    ASSERT_TRUE(go(u"oeb:database?name=pagewisp_wordlist"));
    auto* database = dynamic_cast<EbaseDatabase*>(session->contentSource());
    ASSERT_NE(database, nullptr);
    // Taken as a copy, because the commands below move the session to other pages while each one
    // is to run on this same address.
    const OebUrl list = session->contentSource()->address();
    // The German list is a table a page made, its "ent" a text column.
    WideString name;
    ASSERT_TRUE(wordListTableName(languageIdForCode(u"de", 2), name));
    // Made directly and not through ensureWordListTable, so that "ent" can be given the wrong
    // class before any command sees the table.
    const int32_t slot = database->createTable(name);
    ASSERT_GE(slot, 0);
    EbaseTable* table = database->tableAt(slot);
    ASSERT_GE(table->addColumn(WideString(u"ent"), kEbaseText), 0);

    for (const auto& [command, arguments] :
         std::vector<std::pair<PageCommand, std::vector<std::u16string>>>{
             {PageCommand::kDisplayWordList, {u"de"}},
             {PageCommand::kAddToWordList, {u"Hund", u"de", u"Dict"}},
             {PageCommand::kAddEntryToWordList, {u"Hund", u"de", u"Dict", u"", u"#4"}},
         }) {
        recording.asked.clear();
        ASSERT_TRUE(runOn(list, command, arguments));
        auto* page = dynamic_cast<WordListPage*>(session->currentControl());
        ASSERT_NE(page, nullptr);
        EXPECT_TRUE(asked(5237));
        EXPECT_FALSE(page->hasPendingEntry());
        // An accepted entry is stored by deferred work, not by the command itself. Running that
        // work first gives the row count of 0 its meaning; otherwise it would be 0 for an entry
        // still waiting, too.
        host->runDeferredWork();
        EXPECT_EQ(table->liveRowCount(), 0);
    }
    // The English list is a word list: the entry waits to be added.
    recording.asked.clear();
    // The counterpart to the loop: the same command on a proper list shows no status and leaves an
    // entry pending, so the refusals above come from the table and not from the command.
    ASSERT_TRUE(runOn(list, PageCommand::kAddToWordList, {u"dog", u"en", u"Dict"}));
    auto* page = dynamic_cast<WordListPage*>(session->currentControl());
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(asked(5237));
    EXPECT_TRUE(page->hasPendingEntry());
}

TEST_F(SessionWordLists, APageMadeAgainFromItsSuffixTellsTheWindow) {
    ASSERT_TRUE(go(u"oeb:database?name=pagewisp_wordlist"));
    ASSERT_TRUE(runOn(session->contentSource()->address(), PageCommand::kDisplayWordList, {u"fr"}));
    OffscreenBitmap target;
    ASSERT_TRUE(session->window()->makeBitmapSurface(&target, Size{320, 240}));
    // Attached only after both lists have been shown, so the changed area can come only from the
    // step back.
    session->window()->attachTargetContext(&target);
    target.clearChanged();
    ASSERT_TRUE(session->back());
    // The step leaves the French list for the page shown before it, whose suffix carries language
    // number 9, English.
    EXPECT_EQ(suffix(), "$pwswordlist&9");
    EXPECT_EQ(target.changedRect(), (Rect{0, 0, 320, 240}));
    session->window()->detachTargetContext();
    target.releaseDC();
}

} // namespace
