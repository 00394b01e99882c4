// The index and query pages a window's session makes for page commands,
// over a book with named tables: each page's suffix, the tables it shows,
// the history stepping back to the book and forward to a page rebuilt from
// its suffix, and the commands whose tables the book does not name.

#include "bookengine/content/EbaseRecordSet.h"
#include "bookengine/content/EbaseTable.h"
#include "bookengine/content/IndexTable.h"
#include "bookengine/content/QueryResult.h"
#include "bookengine/content/ScriptRecordSet.h"
#include "bookengine/content/ScriptValueTarget.h"
#include "bookengine/layout/GdiWindow.h"
#include "bookengine/layout/OffscreenBitmap.h"
#include "bookengine/reader/GenericPlatform.h"
#include "bookengine/script/ScriptContext.h"
#include "bookengine/script/ScriptRunSupport.h"
#include "bookengine/script/ScriptValue.h"
#include "bookengine/session/BookWindow.h"
#include "bookengine/session/IndexView.h"
#include "bookengine/session/ListPage.h"
#include "bookengine/session/ReaderApp.h"
#include "bookengine/session/ReaderHost.h"
#include "bookengine/session/ReaderSettings.h"
#include "bookengine/session/ReadingSession.h"
#include "bookengine/session/SessionCommandPages.h"
#include "tests/bookengine/session/CommandPagesTestSupport.h"
#include "tests/bookengine/session/SessionTestSupport.h"
#include "tests/fixtures/dictionary/DictionaryFixtures.h"
#include "tests/fixtures/fonts/TestFontWriter.h"
#include "tests/fixtures/indx/IndxWriter.h"
#include "tests/fixtures/vela/VelaBookWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using fixtures::Bytes;

using pagestest::narrow;
using pagestest::u16;

// Words (tag 1: a text position) and groups of them (tag 7: word entry
// numbers).
std::vector<Bytes> wordIndex() {
    fixtures::IndxSpec spec;
    spec.tags = {{1, 1, 0x01, 0}, {0, 0, 0, 1}};
    spec.collationTable = fixtures::identityCollation();
    spec.language = 9; // English
    spec.name = "words";
    uint32_t position = 100;
    for (const char* word : {"apple", "banana", "cherry", "damson", "fig"}) {
        spec.entries.push_back(
            {fixtures::bytesOf(word), fixtures::tagValuesData(spec.tags, {{position}})});
        position += 300;
    }
    return fixtures::writeIndxRecords(spec);
}

std::vector<Bytes> groupIndex() {
    fixtures::IndxSpec spec;
    spec.tags = {{7, 1, 0x03, 0}, {0, 0, 0, 1}};
    spec.collationTable = fixtures::identityCollation();
    spec.entries.push_back(
        {fixtures::bytesOf("fruit"), fixtures::tagValuesData(spec.tags, {{0, 2, 4}})});
    spec.entries.push_back({fixtures::bytesOf("stone"), fixtures::tagValuesData(spec.tags, {{3}})});
    return fixtures::writeIndxRecords(spec);
}

// The book's table names: "words" and "groups" (tag 1, relative record),
// "bygroup" (tag 2: the words table; tag 6: relative to groups, tag 7).
std::vector<Bytes> namesIndex(uint32_t words, uint32_t groups) {
    fixtures::IndxSpec spec;
    spec.tags = {{1, 1, 0x01, 0}, {2, 1, 0x02, 0}, {6, 2, 0x04, 0}, {0, 0, 0, 1}};
    spec.collationTable = fixtures::identityCollation();
    spec.entries.push_back({fixtures::bytesOf("bygroup"),
                            fixtures::tagValuesData(spec.tags, {{}, {words}, {groups, 7}})});
    spec.entries.push_back(
        {fixtures::bytesOf("groups"), fixtures::tagValuesData(spec.tags, {{groups}})});
    spec.entries.push_back(
        {fixtures::bytesOf("words"), fixtures::tagValuesData(spec.tags, {{words}})});
    return fixtures::writeIndxRecords(spec);
}

// The book: prose, the words as its main index, the groups and the names.
fixtures::BookIndexes wordsBook() {
    fixtures::BookIndexes spec;
    spec.indexes = {wordIndex(), groupIndex(), namesIndex(0, 0)};
    const uint32_t wordsAt = 0;
    const uint32_t groupsAt = static_cast<uint32_t>(spec.indexes[0].size());
    spec.indexes[2] = namesIndex(wordsAt, groupsAt);
    spec.headerFields = {{fixtures::kMainIndexField, 0}, {fixtures::kIndexNamesField, 2}};
    spec.text = "<html><body><p>" + fixtures::generateProse(6000, 3) + "</p></body></html>";
    return spec;
}

class SessionIndexPages : public pagestest::CommandPagesTest {
protected:
    void SetUp() override {
        path = folder.path("words.prc");
        written = fixtures::writeBookWithIndexes(path, wordsBook());
        ASSERT_TRUE(written.written);

        startOn(path);
        ASSERT_TRUE(session->gotoTextPosition(1500));
    }
    IndexView* view() { return dynamic_cast<IndexView*>(session->currentControl()); }
    std::string record(uint32_t i) { return std::to_string(written.records.at(i)); }

    fixtures::TempFolder folder;
    std::string path;
    fixtures::WrittenBook written;
};

TEST_F(SessionIndexPages, AnIndexSearchShowsTheNamedTableAndTheHistoryComesBackToIt) {
    const int32_t reading = session->currentPosition();
    ASSERT_TRUE(run(PageCommand::kIndexSearch, {u"words", u"Words", u"ch"}));
    ASSERT_NE(view(), nullptr);
    EXPECT_EQ(session->currentPageKind(), kIndexPageKind);
    EXPECT_EQ(suffix(), "$pwsindex&" + record(0));
    EXPECT_EQ(view()->sources().mainTable()->reader()->headerRecordNumber(), written.records[0]);
    EXPECT_FALSE((view()->sources().pairTable() != nullptr));
    EXPECT_EQ(narrow(view()->sourceText()), "ch");
    EXPECT_EQ(narrow(view()->headerTemplate()), "Words");
    // Without a return target the view goes back to the reading position.
    EXPECT_EQ(view()->anchorPosition(), reading);
    EXPECT_EQ(session->history().count(), 1);

    // The page text can be replaced while the view shows.
    EXPECT_TRUE(session->setIndexViewText(WideString(u"da")));
    EXPECT_EQ(narrow(view()->sourceText()), "da");

    ASSERT_TRUE(session->back());
    EXPECT_EQ(session->currentControl(), &session->bookPage());
    EXPECT_EQ(session->currentPosition(), reading);
    EXPECT_FALSE(session->setIndexViewText(WideString(u"x")));
    // Forward: the page made again from its suffix.
    ASSERT_TRUE(session->forward());
    ASSERT_NE(view(), nullptr);
    EXPECT_EQ(suffix(), "$pwsindex&" + record(0));
    EXPECT_EQ(view()->sources().mainTable()->reader()->headerRecordNumber(), written.records[0]);
    EXPECT_FALSE(asked(5028));
}

// Going back to another address with none left behind the page leaves the
// index page for the book page itself, not for a book-page address that the
// index page goes on showing under.
TEST_F(SessionIndexPages, BackToAnotherAddressWithNoneLeftShowsTheBookPage) {
    ASSERT_TRUE(run(PageCommand::kIndexSearch, {u"words", u"Words", u"ch"}));
    ASSERT_NE(view(), nullptr);
    session->clearHistory();
    ASSERT_TRUE(session->backToOtherAddress());
    EXPECT_EQ(session->currentControl(), &session->bookPage());
    EXPECT_EQ(session->document().specialPage(), nullptr);
    EXPECT_EQ(session->currentPageKind(), kBookPageKind);
    EXPECT_EQ(suffix(), "");
    EXPECT_FALSE(asked(5028));
}

TEST_F(SessionIndexPages, FilteredAndConditionalSearchesShowTheTablePair) {
    ASSERT_TRUE(
        run(PageCommand::kFilteredIndexSearch, {u"groups", u"bygroup", u"Groups", u"Words"}));
    ASSERT_NE(view(), nullptr);
    EXPECT_EQ(suffix(), "$pwsindex&" + record(1) + "&" + record(0) + "&7");
    EXPECT_TRUE((view()->sources().pairTable() != nullptr));
    EXPECT_FALSE(view()->sources().openedAtEntry());
    EXPECT_EQ(view()->sources().pairTag(), 7u);
    EXPECT_EQ(view()->sources().pairTable()->reader()->headerRecordNumber(), written.records[0]);
    EXPECT_EQ(narrow(view()->pairHeaderTemplate()), "Words");

    // The key text "stone" names the second group: the view opens there.
    ASSERT_TRUE(run(PageCommand::kCondIndexSearch, {u"groups", u"bygroup", u"stone"}));
    ASSERT_NE(view(), nullptr);
    EXPECT_EQ(suffix(), "$pwsindex&" + record(1) + "&" + record(0) + "&7&1");
    EXPECT_TRUE(view()->sources().openedAtEntry());

    // Steps back through both pages to the book.
    ASSERT_TRUE(session->back());
    EXPECT_EQ(suffix(), "$pwsindex&" + record(1) + "&" + record(0) + "&7");
    ASSERT_TRUE(session->back());
    EXPECT_EQ(session->currentControl(), &session->bookPage());
}

TEST_F(SessionIndexPages, TablesTheBookDoesNotName) {
    // An index search falls back to the book's default table.
    ASSERT_TRUE(run(PageCommand::kIndexSearch, {u"nowhere"}));
    ASSERT_NE(view(), nullptr);
    EXPECT_EQ(suffix(), "$pwsindex&65535");
    EXPECT_TRUE(view()->sources().mainTable()->isMainIndex());
    ASSERT_TRUE(session->back());

    // The filtered forms fail: the open failure shows and the book page is
    // back where it was.
    const int32_t reading = session->currentPosition();
    for (const std::vector<std::u16string>& arguments :
         {std::vector<std::u16string>{u"nowhere", u"bygroup"},
          std::vector<std::u16string>{u"groups", u"nothing"}}) {
        recording.asked.clear();
        EXPECT_FALSE(run(PageCommand::kFilteredIndexSearch, arguments));
        EXPECT_TRUE(asked(5028));
        EXPECT_EQ(session->currentControl(), &session->bookPage());
        EXPECT_EQ(session->currentPosition(), reading);
    }
}

TEST_F(SessionIndexPages, AQueryPageKeepsItsQueryInItsSuffix) {
    const std::string query = "SELECT * FROM '$tableid=" + record(0) + "' AS w WHERE w LIKE 'c%'";
    ASSERT_TRUE(run(PageCommand::kSqlSearch, {u16(query), u"Result"}));
    ASSERT_NE(view(), nullptr);
    EXPECT_TRUE((view()->sources().query() != nullptr));
    EXPECT_EQ(narrow(view()->queryText()), query);
    WideString escaped(u16(query).c_str());
    ASSERT_TRUE(escaped.urlEscape(true, true));
    EXPECT_EQ(suffix(), "$pwssql&0&0&" + narrow(escaped));

    ASSERT_TRUE(session->back());
    ASSERT_TRUE(session->forward());
    ASSERT_NE(view(), nullptr);
    EXPECT_TRUE((view()->sources().query() != nullptr));
    EXPECT_EQ(narrow(view()->queryText()), query);

    // A query that does not prepare makes no page.
    recording.asked.clear();
    EXPECT_FALSE(run(PageCommand::kSqlSearch, {u"SELECT nothing"}));
    EXPECT_TRUE(asked(5028));
}

// A script hands the word list a record set: its current entry is added.
TEST_F(SessionIndexPages, AScriptAddsARecordSetsCurrentEntryToTheWordList) {
    resolver.names["pagewisp_wordlist"] = folder.path("wordlist.ebase");
    ScriptValueStore* store = session->scriptContext()->values();
    IndexTable* table = toIndexTable(
        session->contentSource()->openResource(WideString(u16("tableid=" + record(0)).c_str())));
    ASSERT_NE(table, nullptr);
    auto* result = new QueryResult(table);
    table->release();
    ScriptValue records;
    ASSERT_EQ(result->newRecordSet(CollectionPosition::at(static_cast<int32_t>(result->seek(2))),
                                   ScriptValueTarget(*store, records)),
              0);
    static_cast<EntryCollection*>(result)->release();
    auto* set = dynamic_cast<ScriptRecordSet*>(store->objectOf(records));
    ASSERT_NE(set, nullptr);

    // window.add_entry_to_wordlist(..., last), its status.
    auto addEntry = [&](std::vector<ScriptValue> arguments) {
        ScriptValueStack stack(store);
        ScriptStatus status = kScriptOk;
        for (ScriptValue& argument : arguments)
            stack.pushValue(argument, status);
        ScriptMemberRef member;
        member.object = session;
        member.memberIndex = 25;
        member.memberIdentifier = 112;
        ScriptValue out;
        session->callMember(status, member, static_cast<uint32_t>(arguments.size()), stack, out);
        store->release(out);
        return status;
    };
    auto copyOf = [&](const ScriptValue& value) {
        ScriptValue copy;
        store->copyValue(copy, value);
        return copy;
    };
    ScriptValue word;
    ASSERT_EQ(store->newStringValue(word, WideString(u"cherry")), kScriptOk);

    // Not a record set as the last argument: status 9, and no page.
    EXPECT_EQ(addEntry({copyOf(records), copyOf(word)}), kScriptInvalidType);
    EXPECT_EQ(addEntry({}), kScriptInvalidType);
    EXPECT_EQ(view(), nullptr);
    EXPECT_EQ(session->currentControl(), &session->bookPage());
    // Before the first entry and after the last: status 7.
    const IndexPosition entry = set->position();
    for (IndexPosition outside : {kNoIndexPosition, kIndexPastEnd}) {
        set->setPosition(outside);
        EXPECT_EQ(addEntry({copyOf(records)}), kScriptCannotGet);
        EXPECT_EQ(session->currentControl(), &session->bookPage());
    }
    set->setPosition(entry);

    // On the entry "cherry": the word list takes it with the book's title,
    // the table's name and the entry's number.
    ASSERT_EQ(addEntry({copyOf(word), copyOf(records)}), kScriptOk);
    auto* words = dynamic_cast<WordListPage*>(session->currentControl());
    ASSERT_NE(words, nullptr);
    EXPECT_EQ(suffix(), "$pwswordlist&9");
    host->runDeferredWork();
    EbaseTable* list = words->recordSet()->table();
    const int32_t row = list->firstRow();
    ASSERT_GE(row, 0);
    EXPECT_EQ(list->nextRow(row), -1);
    auto cell = [&](const char16_t* column) {
        return narrow(list->cellText(row, list->findColumn(WideString(column))));
    };
    EXPECT_EQ(cell(u"orth"), "cherry");
    EXPECT_EQ(list->cellNumber(row, list->findColumn(WideString(u"ent"))), 2);
    WideString title;
    ASSERT_TRUE(set->queryBookDatabaseName(title));
    WideString address;
    ASSERT_TRUE(wordListEntryAddress(title, WideString(u"words"), address));
    EXPECT_EQ(cell(u"dict"), narrow(address));
    store->release(word);
    store->release(records);
}

} // namespace

namespace {

// End to end over the dictionary-like book, read in a window drawn on the
// raster window: a page script asks for the index, typing positions it,
// Enter opens the entry, and the entry goes to the word list and the search
// history, whose databases a test resolver supplies. The font is the box
// font with blank vowels, so each word draws a pattern of boxes of its own;
// each page is drawn to a PNG and compared with its rows drawn on a blank
// page.
class SessionIndexPagesDrawn : public sessiontest::ReaderWindowTest {
protected:
    void SetUp() override {
        ReaderWindowTest::SetUp();
        testfonts::FontSpec font = testfonts::boxFont(u"Times New Roman");
        for (char16_t vowel : std::u16string(u"aeiou"))
            font.blanks.push_back(vowel);
        ASSERT_TRUE(testfonts::writeFont((dir / "box.ttf").string(), font));
        written = fixtures::writeBookWithIndexes((dir / "words.prc").string(), wordsBook());
        ASSERT_TRUE(written.written);
        resolver.names["pagewisp_wordlist"] = (dir / "wordlist.ebase").string();
        resolver.names["pagewisp_history"] = (dir / "history.ebase").string();
        makeApp();
        session->settings()->setAnnotationsOn(0);
        ASSERT_TRUE(session->start(true));
        session->layOut(Rect{0, 0, kWidth, kHeight});
        session->sourceManager()->nameResolver = &resolver;
        NavigateStatus status;
        ASSERT_TRUE(session->navigate(WideString(pathOf("words.prc").c_str()), true, status));
        host = app->mainWindow()->host();
        ASSERT_TRUE(session->gotoTextPosition(1500));
    }
    IndexView* view() { return dynamic_cast<IndexView*>(session->currentControl()); }

    // RGBA pixels of what the window drew into the bitmap.
    static std::vector<uint8_t> rgbaOf(OffscreenBitmap& target) {
        std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
        EXPECT_TRUE(OffscreenBitmap::copyPixels(kWidth, kHeight, pixels.data(), &target));
        for (size_t i = 0; i < pixels.size(); i += 4) {
            std::swap(pixels[i], pixels[i + 2]);
            pixels[i + 3] = 255;
        }
        return pixels;
    }
    // The page shown, painted into a bitmap of the window's size and kept
    // as review/<name>.png.
    std::vector<uint8_t> drawPage(const std::string& name) {
        OffscreenBitmap target;
        EXPECT_TRUE(session->window()->makeBitmapSurface(&target, Size{kWidth, kHeight}));
        session->window()->attachTargetContext(&target);
        Control* page = session->currentControl();
        page->setShown(true);
        page->paint(nullptr);
        std::vector<uint8_t> pixels = rgbaOf(target);
        session->window()->detachTargetContext();
        target.releaseDC();
        EXPECT_TRUE(writeReviewPng(name, pixels));
        return pixels;
    }
    // The expected page: white, with each text drawn by the window's own
    // text drawing in the font and colour given, the first at the point and
    // each next one a pitch lower; kept as review/<name>.png.
    std::vector<uint8_t> drawRows(const std::string& name, const std::vector<std::string>& texts,
                                  const FontSpec& font, uint32_t colour, Point first,
                                  int32_t pitch) {
        GdiWindow* window = session->window();
        OffscreenBitmap target;
        EXPECT_TRUE(window->makeBitmapSurface(&target, Size{kWidth, kHeight}));
        window->attachTargetContext(&target);
        window->beginPaint(0);
        window->setFillColor(0xFFFFFF);
        window->setLineColor(0xFFFFFF);
        window->drawRect(Rect{0, 0, kWidth, kHeight}, true);
        window->setFontSpec(font);
        window->setTextColor(colour);
        window->setFillColor(0xFF000000);
        Point at = first;
        for (const std::string& text : texts) {
            const std::u16string wide = u16(text);
            window->drawText(wide.data(), static_cast<uint32_t>(wide.size()), at, 0);
            at.y += pitch;
        }
        window->endPaint();
        std::vector<uint8_t> pixels = rgbaOf(target);
        window->detachTargetContext();
        target.releaseDC();
        EXPECT_TRUE(writeReviewPng(name, pixels));
        return pixels;
    }
    // Pixels inked in one picture and not in the other, between the rows
    // top and bottom and left of the column right.
    static int differences(const std::vector<uint8_t>& shown, const std::vector<uint8_t>& expected,
                           int32_t top, int32_t bottom, int32_t right) {
        auto inked = [](const std::vector<uint8_t>& p, size_t i) {
            return p[i] != 255 || p[i + 1] != 255 || p[i + 2] != 255;
        };
        int wrong = 0;
        for (int32_t y = std::max(top, 0); y < std::min(bottom, kHeight); ++y)
            for (int32_t x = 0; x < std::min(right, kWidth); ++x) {
                const size_t i = (static_cast<size_t>(y) * kWidth + x) * 4;
                wrong += inked(shown, i) != inked(expected, i);
            }
        return wrong;
    }

    uint8_t readerFontSize() const {
        const ReaderSettings* settings = session->settings();
        return settings->fontSize() ? settings->fontSize() : settings->storedFontSize();
    }
    int32_t lineHeight(const FontSpec& font) {
        session->window()->setFontSpec(font);
        return session->window()->ascent() + session->window()->descent();
    }
    // A list page drawn against its rows' texts drawn from the list's top,
    // one row apart, in the reader's font; the column of short names at the
    // right (in its grey box) is left out of the comparison.
    void expectListPage(ListPage& page, const std::string& name,
                        const std::vector<std::string>& texts) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> shown = drawPage(name);
        const ListView& list = page.list();
        ASSERT_EQ(list.rowCount(), texts.size());
        const ListViewItem& first = list.item(0);
        EXPECT_EQ(first.rowRect.y, list.bounds().y);
        const int32_t pitch = first.rowRect.height;
        const FontSpec font{static_cast<int8_t>(session->settings()->fontSize()), 0,
                            session->settings()->faceNumber()};
        const std::vector<uint8_t> expected =
            drawRows(name + "-expected", texts, font, 0x800000,
                     Point{first.textRect.x, first.textRect.y}, pitch);
        const int32_t right = first.secondaryRect.isEmpty() ? kWidth : first.secondaryRect.x;
        EXPECT_EQ(differences(shown, expected, list.bounds().y,
                              list.bounds().y + list.bounds().height, right),
                  0);
    }

    pagestest::MapResolver resolver;
    ReaderHost* host = nullptr;
    fixtures::WrittenBook written;
};

TEST_F(SessionIndexPagesDrawn, AScriptsIndexSearchLeadsToTheEntryTheWordListAndTheHistory) {
    // Flags 2048: the view shows no typed line of its own, so the keys type.
    ASSERT_TRUE(session->runWidgetEvent(
        WideString(u"window.index_search('words', 'Words', '', '', '', 2048)")));
    ASSERT_NE(view(), nullptr);
    // The view drawn into a bitmap of the window: the five words, in key
    // order, each row with ink inside its own rectangle.
    const std::vector<uint8_t> index = drawPage("index-pages-index");
    const char* const expected[] = {"apple", "banana", "cherry", "damson", "fig"};
    ASSERT_EQ(view()->rowCount(), 5u);
    for (uint32_t i = 0; i < 5; ++i) {
        WideString rowKey;
        view()->sources().currentTable()->reader()->readEntryKey(rowKey, view()->row(i).position);
        EXPECT_EQ(narrow(rowKey), expected[i]);
        const Rect r = view()->row(i).rect;
        bool ink = false;
        for (int32_t y = std::max(r.y, 0); y < std::min(r.y + r.height, kHeight) && !ink; ++y)
            for (int32_t x = std::max(r.x, 0); x < std::min(r.x + r.width, kWidth) && !ink; ++x) {
                const uint8_t* p = &index[(static_cast<size_t>(y) * kWidth + x) * 4];
                ink = p[0] != 255 || p[1] != 255 || p[2] != 255;
            }
        EXPECT_TRUE(ink) << expected[i];
    }
    // Against the page of the five words drawn from the list's first row
    // down, one line of the row font apart: the reader's font size and
    // face, underlined, dark blue.
    const FontSpec rowFont{static_cast<int8_t>(readerFontSize()), kFontStyleUnderline,
                           session->settings()->faceNumber()};
    const Point listTop{view()->row(0).rect.x, view()->row(0).rect.y};
    const std::vector<uint8_t> indexRows =
        drawRows("index-pages-index-expected", {"apple", "banana", "cherry", "damson", "fig"},
                 rowFont, 0x800000, listTop, lineHeight(rowFont));
    EXPECT_EQ(differences(index, indexRows, listTop.y, kHeight, kWidth), 0);

    // Typing moves the list; the whole word "cherry" selects its row.
    for (char16_t c : std::u16string(u"cherry")) {
        KeyEvent key;
        key.key = c;
        key.character = c;
        session->handleKey(key);
    }
    ASSERT_NE(view(), nullptr);
    const int32_t selected = view()->selectedRow();
    ASSERT_GE(selected, 0);
    WideString key;
    view()->sources().currentTable()->reader()->readEntryKey(key, view()->row(selected).position);
    EXPECT_EQ(narrow(key), "cherry");

    // Enter opens the entry: the book page at its text position.
    KeyEvent enter;
    enter.key = 23;
    ASSERT_TRUE(session->handleKey(enter));
    EXPECT_EQ(session->currentControl(), &session->bookPage());
    EXPECT_LE(session->currentPosition(), 700);

    // The entry goes to the word list, which lists it.
    ASSERT_TRUE(
        session->runWidgetEvent(WideString(u"window.add_to_wordlist('cherry', 'en', 'Words')")));
    host->runDeferredWork();
    auto* words = dynamic_cast<WordListPage*>(session->currentControl());
    ASSERT_NE(words, nullptr);
    WideString first;
    ASSERT_TRUE(words->rows()->entryText(words->rows()->next(CollectionPosition::start()), first));
    EXPECT_EQ(narrow(first), "cherry");
    expectListPage(*words, "index-pages-wordlist", {"cherry"});

    // The search history lists the entry opened.
    ASSERT_TRUE(session->runWidgetEvent(WideString(u"window.display_search_history()")));
    auto* history = dynamic_cast<SearchHistoryPage*>(session->currentControl());
    ASSERT_NE(history, nullptr);
    WideString newest;
    ASSERT_TRUE(
        history->rows()->entryText(history->rows()->next(CollectionPosition::start()), newest));
    EXPECT_EQ(narrow(newest), "cherry");
    expectListPage(*history, "index-pages-history", {"cherry"});
}

} // namespace
