// Index views over the tables of a fixture book, drawn on the raster window
// with the box font (advance 10, 13 high): the rows and their tags, the
// pair drill-down and its no-match screen, following an entry, typing under
// an input mode, the preview pane, paging, and a query view's state record.

#include "tests/bookengine/graphics/DrawingSupport.h"

#include "bookengine/base/ByteStream.h"
#include "bookengine/base/DispatchScope.h"
#include "bookengine/base/WeakRef.h"
#include "bookengine/content/ContentSource.h"
#include "bookengine/content/ContentSourceManager.h"
#include "bookengine/content/EbaseTable.h"
#include "bookengine/content/IndexTable.h"
#include "bookengine/content/QueryResult.h"
#include "bookengine/layout/GdiWindow.h"
#include "bookengine/layout/KeyCode.h"
#include "bookengine/layout/OffscreenBitmap.h"
#include "bookengine/reader/GenericPlatform.h"
#include "bookengine/script/ScriptCompiler.h"
#include "bookengine/script/ScriptValue.h"
#include "bookengine/session/DesktopReaderHost.h"
#include "bookengine/session/HistoryList.h"
#include "bookengine/session/IndexView.h"
#include "bookengine/session/ReaderSettings.h"
#include "bookengine/session/ReadingSession.h"
#include "bookengine/session/SessionCommandPages.h"
#include "tests/bookengine/content/TablesTestSupport.h"
#include "tests/bookengine/session/SessionTestSupport.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using fixtures::Bytes;

constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 400;
constexpr int32_t kRow = 13;

// The host's texts by number.
class TextPlatform : public GenericPlatform {
public:
    bool textById(WideString& out, int32_t id) override {
        const std::string digits = std::to_string(id);
        out = WideString((u"text" + std::u16string(digits.begin(), digits.end())).c_str());
        return true;
    }
};

// A window's session that records what the view asks of it.
class RecordingSession : public PrimaryReadingSession {
public:
    explicit RecordingSession(ScriptValueStore* values) : PrimaryReadingSession(values) {}
    std::vector<std::string> heard;
    bool showPosition(int32_t position) override {
        heard.push_back("position " + std::to_string(position));
        if (onShow)
            onShow();
        return true;
    }
    // Run when a position is shown (a session that replaces its view).
    std::function<void()> onShow;
    bool back() override {
        heard.push_back("back");
        return true;
    }
    bool changeFontSize(int32_t steps) override {
        heard.push_back("font " + std::to_string(steps));
        return true;
    }
    bool runCommand(const OebUrl& url, const WindowCommand& command) override {
        WideString text;
        OebUrl::formatWithFragment(text, url);
        std::string line = "command " + std::to_string(command.functionId) + " " +
                           std::to_string(command.objectId) + " " + tablestest::utf8(text);
        for (uint32_t i = 0; i < command.argumentCount(); ++i)
            line += " [" + tablestest::utf8(command.arguments.at(i).text) + "]";
        heard.push_back(line);
        return opens;
    }
    // The session shows the book at the path.
    void showAddress(const std::string& path) {
        OebUrl url;
        OebUrl::setFromText(url, tablestest::wide(path));
        document().setUrl(url);
    }
    // The script the book keeps under a name, compiled when a script first
    // names it.
    int32_t compileBookScript(const WideString& name, ScriptCode* out) override {
        if (tablestest::utf8(name) != bookScriptName)
            return PrimaryReadingSession::compileBookScript(name, out);
        ScriptCompileResult result;
        return compileScriptText(WideString(bookScript.c_str()), *out, result) ? 0 : 11;
    }
    bool opens = false;
    std::string bookScriptName;
    std::u16string bookScript;
};

// Words: tag 1 the text position, tag 3 an indent, tag 4 the row flags,
// tag 41 an entry of the book's link index (-1 none).
struct Word {
    std::string key;
    uint32_t indent = 0;
    uint32_t flags = 0;
    int32_t link = -1;
};

std::vector<Word> words() {
    std::vector<Word> out = {{"apple"},           {"banana", 0, 0x10}, {"cherry", 1},
                             {"damson", 0, 0, 1}, {"elder", 0, 0, 0},  {"fig"}};
    for (int i = 0; i < 40; ++i) {
        char key[8];
        std::snprintf(key, sizeof key, "w%02d", i);
        out.push_back({key});
    }
    return out;
}

std::vector<Bytes> wordIndex() {
    fixtures::IndxSpec spec;
    spec.tags = {{1, 1, 0x01, 0}, {3, 1, 0x02, 0}, {4, 1, 0x04, 0}, {41, 1, 0x08, 0}, {0, 0, 0, 1}};
    spec.collationTable = fixtures::identityCollation();
    spec.name = "words";
    spec.entriesPerRecord = 16;
    uint32_t n = 0;
    for (const Word& w : words()) {
        std::vector<std::vector<uint32_t>> values = {{100 + 10 * n}, {}, {}, {}};
        if (w.indent)
            values[1] = {w.indent};
        if (w.flags)
            values[2] = {w.flags};
        if (w.link >= 0)
            values[3] = {static_cast<uint32_t>(w.link)};
        spec.entries.push_back(
            {fixtures::bytesOf(w.key), fixtures::tagValuesData(spec.tags, values)});
        ++n;
    }
    return fixtures::writeIndxRecords(spec);
}

// Groups of words (tag 7: word entry numbers): "fruit" names apple, cherry
// and fig; "none" names nothing; "solo" names damson alone.
std::vector<Bytes> groupIndex() {
    fixtures::IndxSpec spec;
    spec.tags = {{7, 1, 0x03, 0}, {0, 0, 0, 1}};
    spec.collationTable = fixtures::identityCollation();
    spec.name = "groups";
    spec.entries.push_back(
        {fixtures::bytesOf("fruit"), fixtures::tagValuesData(spec.tags, {{0, 2, 5}})});
    spec.entries.push_back({fixtures::bytesOf("none"), fixtures::tagValuesData(spec.tags, {{}})});
    spec.entries.push_back({fixtures::bytesOf("solo"), fixtures::tagValuesData(spec.tags, {{3}})});
    return fixtures::writeIndxRecords(spec);
}

// The book's link index: tag 6 the link text (CNCX offset and length), tag
// 7 the note (a CNCX string). Entry 0 leaves the book's folder; entry 1
// names a book beside it.
std::vector<Bytes> linkIndex() {
    fixtures::IndxSpec spec;
    spec.tags = {{6, 2, 0x01, 0}, {7, 1, 0x02, 0}, {0, 0, 0, 1}};
    spec.collationTable = fixtures::identityCollation();
    spec.name = "links";
    const std::vector<std::string> texts = {"../outside.vela", "gone", "other.vela", "there"};
    std::vector<uint32_t> offsets;
    spec.cncxRecords = {fixtures::cncxRecord(texts, &offsets)};
    spec.entries.push_back(
        {fixtures::bytesOf("elsewhere"),
         fixtures::tagValuesData(spec.tags, {{offsets[0] + 1, 15}, {offsets[1]}})});
    spec.entries.push_back(
        {fixtures::bytesOf("neighbour"),
         fixtures::tagValuesData(spec.tags, {{offsets[2] + 1, 10}, {offsets[3]}})});
    return fixtures::writeIndxRecords(spec);
}

// Maps the history database's name to a file of the test.
class MapResolver : public DocumentNameResolver {
public:
    bool resolveName(const WideString& name, WideString& address) override {
        if (tablestest::utf8(name) != "pagewisp_history")
            return false;
        return address.assign(tablestest::wide(path));
    }
    std::string path;
};

class IndexViewRows : public FontFolderTest {
protected:
    void SetUp() override {
        FontFolderTest::SetUp();
        useBoxFont();
        fixtures::BookIndexes spec;
        spec.indexes = {wordIndex(), groupIndex(), linkIndex()};
        spec.headerFields = {{fixtures::kFurtherIndex148Field, 2}};
        const std::string path = folder.path("words.vela");
        bookPath = path;
        written = fixtures::writeBookWithIndexes(path, spec);
        ASSERT_TRUE(written.written);
        source = tablestest::openSource(path);
        ASSERT_NE(source, nullptr);
        OebUrl address;
        OebUrl::setFromText(address, tablestest::wide(path));
        source->setAddress(address);
        wordTable = table(written.records[0]);
        groupTable = table(written.records[1]);
        ASSERT_NE(wordTable, nullptr);
        ASSERT_NE(groupTable, nullptr);

        window = std::make_unique<GdiWindow>(&host);
        host.setPlatform(&platform);
        host.setSettings(&settings);
        host.setWindow(window.get());
        settings.setMargins(0, settings.verticalMargin());
        settings.setFontSize(13);
        session.setSettings(&settings);
        session.setWindow(window.get());
        session.setHost(&host);
        session.showAddress(path);
        resolver.path = folder.path("history.ebase");
        manager.nameResolver = &resolver;
        session.setSourceManager(&manager);
        host.setSession(&session);
        ASSERT_TRUE(window->makeBitmapSurface(&target, Size{kWidth, kHeight}));
        window->attachTargetContext(&target);
    }
    void TearDown() override {
        view.reset();
        if (wordTable)
            wordTable->release();
        if (groupTable)
            groupTable->release();
        if (source)
            source->release();
        window.reset();
        target.releaseDC();
        FontFolderTest::TearDown();
    }
    IndexTable* table(uint16_t record) {
        return toIndexTable(
            source->openResource(tablestest::wide("tableid=" + std::to_string(record))));
    }
    void show(const Rect& area = Rect{0, 0, kWidth, kHeight}) {
        view->layOut(area);
        view->setShown(true);
        view->paint(nullptr);
    }
    std::vector<uint32_t> pixels() {
        std::vector<uint32_t> out(static_cast<size_t>(kWidth) * kHeight);
        OffscreenBitmap::copyPixels(kWidth, kHeight, reinterpret_cast<uint8_t*>(out.data()),
                                    &target);
        for (uint32_t& p : out)
            p &= 0xFFFFFF;
        return out;
    }
    // The colours other than white inside a rectangle.
    std::vector<uint32_t> inkOf(const Rect& r) {
        const std::vector<uint32_t> all = pixels();
        std::vector<uint32_t> out;
        for (int32_t y = r.y; y < r.y + r.height && y < kHeight; ++y)
            for (int32_t x = r.x; x < r.x + r.width && x < kWidth; ++x) {
                const uint32_t p = all[static_cast<size_t>(y) * kWidth + x];
                if (p != 0xFFFFFF && std::find(out.begin(), out.end(), p) == out.end())
                    out.push_back(p);
            }
        return out;
    }
    std::string rowKey(uint32_t i) {
        WideString key;
        IndexTable* t = view->sources().currentTable();
        t->reader()->readEntryKey(key, view->row(i).position);
        return tablestest::utf8(key);
    }
    // The words of the group picked in the groups (linked by tag 7), as a
    // query of one clause; null when it cannot be built.
    QueryResult* wordsOfAGroup() {
        groupTable->reader()->setSubIndexCount(1);
        groupTable->reader()->setSubIndex(0, wordTable->reader()->headerRecordNumber(), 7);
        auto query = new QueryResult(wordTable);
        if (query->addTagListClause(groupTable, false) && query->addConstantClause(true) &&
            query->addOperator(QueryClause::And))
            return query;
        query->release();
        return nullptr;
    }
    // A view of the words (with a record-set name when one is given),
    // shown, with a search remembered.
    void showWords(const char16_t* recordSetName = u"") {
        view = std::make_unique<IndexView>(&session, &host, window.get());
        view->setIndex(wordTable);
        view->setOptions(IndexView::kNoTypedLineAtLast);
        view->setRecordSetName(WideString(recordSetName));
        settings.rememberSearch(WideString(u"old"), settings.searchMode(),
                                settings.searchLanguage());
        show();
    }
    // A press and release inside row i.
    void tap(uint32_t i) {
        const Point at{view->row(i).rect.x + 2, view->row(i).rect.y + 2};
        view->pointerDown(at);
        view->pointerUp(at);
    }
    bool key(uint32_t code, uint32_t character = 0) {
        KeyEvent event;
        event.key = code;
        event.character = character;
        return view->handleKey(event);
    }

    fixtures::TempFolder folder;
    std::string bookPath;
    MapResolver resolver;
    ContentSourceManager manager;
    fixtures::WrittenBook written;
    ContentSource* source = nullptr;
    IndexTable* wordTable = nullptr;
    IndexTable* groupTable = nullptr;
    sessiontest::RedrawHookHost host;
    TextPlatform platform;
    ReaderSettings settings;
    ScriptValueStore values;
    RecordingSession session{&values};
    std::unique_ptr<GdiWindow> window;
    OffscreenBitmap target;
    std::unique_ptr<IndexView> view;
};

TEST_F(IndexViewRows, RowsFollowTheirTags) {
    view = std::make_unique<IndexView>(&session, &host, window.get());
    view->setIndex(wordTable);
    view->setOptions(IndexView::kNoTypedLineAtLast);
    show();
    EXPECT_EQ(view->rowHeight(), kRow);
    ASSERT_GE(view->rowCount(), 6u);
    EXPECT_EQ(rowKey(0), "apple");
    EXPECT_EQ(view->row(0).rect.x, 0);
    EXPECT_EQ(view->row(0).rect.width, 50);
    // Tag 4 with 0x10: black, not underlined, and it cannot be picked.
    EXPECT_EQ(view->row(1).activatable, 0);
    EXPECT_EQ(view->row(0).activatable, 1);
    EXPECT_EQ(inkOf(view->row(1).rect), std::vector<uint32_t>{0});
    EXPECT_EQ(inkOf(view->row(0).rect), std::vector<uint32_t>{0x000080});
    // Tag 3: an indent of three "X".
    EXPECT_EQ(view->row(2).rect.x, 30);
    // The list fills the view: rows to its bottom, more below, none above.
    EXPECT_EQ(static_cast<int32_t>(view->rowCount()), (kHeight - 1) / kRow);
    EXPECT_FALSE(view->listEndsEarly());
    settings.setIndexViewOption(1);
    EXPECT_TRUE(view->hasEntriesBelow());
    EXPECT_FALSE(view->hasEntriesAbove());
    // The plain row takes no press; the next one is picked and followed.
    view->pointerDown(Point{5, view->row(1).rect.y + 2});
    EXPECT_EQ(view->selectedRow(), -1);
    view->pointerDown(Point{35, view->row(2).rect.y + 2});
    EXPECT_EQ(view->selectedRow(), 2);
    view->pointerUp(Point{35, view->row(2).rect.y + 2});
    EXPECT_EQ(session.heard, std::vector<std::string>{"position 120"});
}

TEST_F(IndexViewRows, PagingStepsTheTop) {
    view = std::make_unique<IndexView>(&session, &host, window.get());
    view->setIndex(wordTable);
    view->setOptions(IndexView::kNoTypedLineAtLast);
    show(Rect{0, 0, kWidth, 10 * kRow + 1});
    ASSERT_EQ(view->rowCount(), 10u);
    view->executeCommand(66);
    EXPECT_EQ(rowKey(0), "w04");
    view->executeCommand(68);
    EXPECT_EQ(rowKey(0), "w05");
    view->executeCommand(71);
    EXPECT_EQ(rowKey(0), "w02");
    view->executeCommand(67);
    EXPECT_EQ(rowKey(0), "apple");
    // Already at the top: nothing moves.
    view->executeCommand(69);
    EXPECT_EQ(rowKey(0), "apple");
    // Keys 11 to 16 are the paging commands; a press right of the middle
    // below the rows pages forward.
    EXPECT_TRUE(key(11));
    EXPECT_EQ(rowKey(0), "w04");
    EXPECT_TRUE(key(12));
    EXPECT_EQ(rowKey(0), "apple");
}

TEST_F(IndexViewRows, PairDrillDownAndBack) {
    view = std::make_unique<IndexView>(&session, &host, window.get());
    view->setIndexPair(groupTable, wordTable, 7);
    view->setOptions(IndexView::kNoTypedLineAtLast | IndexView::kNoTypedLineBeforeLast);
    view->setPairHeaderTemplate(WideString(u"Words of %key"));
    show();
    ASSERT_EQ(view->rowCount(), 3u);
    EXPECT_EQ(rowKey(0), "fruit");
    // Picking "fruit" shows its three words.
    tap(0);
    EXPECT_EQ(view->sources().currentSource(), 2);
    EXPECT_FALSE(view->noMatch());
    view->paint(nullptr);
    ASSERT_EQ(view->rowCount(), 3u);
    EXPECT_EQ(rowKey(0), "apple");
    EXPECT_EQ(rowKey(1), "cherry");
    EXPECT_EQ(rowKey(2), "fig");
    ASSERT_EQ(view->panels().headerRowCount(), 1u);
    EXPECT_EQ(tablestest::utf8(view->panels().headerRow(0)), "Words of fruit");
    // A word at the last source is followed.
    tap(1);
    EXPECT_EQ(session.heard, std::vector<std::string>{"position 120"});

    // "none" has no references: the no-match screen, and any key goes back.
    auto none = std::make_unique<IndexView>(&session, &host, window.get());
    view = std::move(none);
    view->setIndexPair(groupTable, wordTable, 7);
    view->setOptions(IndexView::kNoTypedLineAtLast | IndexView::kNoTypedLineBeforeLast);
    show();
    tap(1);
    EXPECT_TRUE(view->noMatch());
    EXPECT_EQ(view->sources().currentSource(), 2);
    view->paint(nullptr);
    EXPECT_EQ(view->rowCount(), 0u);
    EXPECT_FALSE(inkOf(Rect{0, kHeight / 3, kWidth, kRow}).empty());
    session.heard.clear();
    EXPECT_TRUE(key('x', 'x'));
    EXPECT_FALSE(view->noMatch());
    EXPECT_EQ(session.heard, std::vector<std::string>{"back"});
}

TEST_F(IndexViewRows, OpenedAtAnEntryWithOneMatchingReference) {
    view = std::make_unique<IndexView>(&session, &host, window.get());
    view->openIndexPairAt(7, groupTable, wordTable, 0);
    EXPECT_TRUE(view->sources().openedAtEntry());
    EXPECT_EQ(view->sources().currentSource(), 2);
    EXPECT_EQ(view->sources().sourceCount(), 1u);
    EXPECT_TRUE(view->sources().isLastSource(2));
    show();
    ASSERT_EQ(view->rowCount(), 3u);
    EXPECT_EQ(rowKey(0), "apple");
}

TEST_F(IndexViewRows, TypingUnderAnInputModeSkipsLatinLetters) {
    view = std::make_unique<IndexView>(&session, &host, window.get());
    view->setIndex(wordTable);
    view->setOptions(IndexView::kNoTypedLineAtLast | 0x10000);
    show();
    EXPECT_TRUE(key(0x1000, 0x3131));
    EXPECT_TRUE(key(0x1000, 'a'));
    const uint32_t searches = view->searchCount();
    EXPECT_TRUE(key(0x1000, 'b'));
    EXPECT_EQ(view->searchCount(), searches);
    // Without the mode every character searches; the list moves to it.
    view->setOptions(IndexView::kNoTypedLineAtLast);
    view->typedTextReset();
    EXPECT_TRUE(key('c', 'c'));
    EXPECT_TRUE(key('h', 'h'));
    EXPECT_EQ(rowKey(0), "cherry");
    EXPECT_EQ(view->selectedRow(), -1); // "ch" is no key
    EXPECT_TRUE(key(19));               // delete the last character
    EXPECT_EQ(rowKey(0), "cherry");
    view->typedTextReset();
    for (char c : std::string("fig"))
        key(static_cast<uint32_t>(c), static_cast<uint32_t>(c));
    EXPECT_EQ(rowKey(0), "fig");
    EXPECT_EQ(view->selectedRow(), 0);
    // Enter follows the selected row.
    session.heard.clear();
    EXPECT_TRUE(key(KeyCode::kEnter));
    EXPECT_EQ(session.heard, std::vector<std::string>{"position 150"});
}

TEST_F(IndexViewRows, PreviewTakesTheBottomFortyPercent) {
    settings.setIndexPreview(1);
    view = std::make_unique<IndexView>(&session, &host, window.get());
    ASSERT_NE(view->panels().previewSession(), nullptr);
    view->setIndex(wordTable);
    view->setOptions(IndexView::kNoTypedLineAtLast);
    show();
    EXPECT_FALSE(view->panels().previewShown());
    EXPECT_TRUE(key(KeyCode::kRowForward));
    EXPECT_EQ(view->selectedRow(), 0);
    EXPECT_TRUE(view->panels().previewShown());
    EXPECT_EQ(view->panels().previewRect().y, 240);
    EXPECT_EQ(view->panels().previewRect().height, 160);
    EXPECT_EQ(view->panels().previewInner().y, 243);
    EXPECT_EQ(view->panels().previewInner().height, 154);
    EXPECT_EQ(view->listRect().y + view->listRect().height, 240);
    // The frame is drawn in grey.
    EXPECT_EQ(inkOf(Rect{0, 240, kWidth, 3}), std::vector<uint32_t>{0x969696});
}

TEST_F(IndexViewRows, AViewClosedWhileItsPreviewRedrawsLetsThePreviewFinish) {
    settings.setIndexPreview(1);
    view = std::make_unique<IndexView>(&session, &host, window.get());
    ReadingSession* preview = view->panels().previewSession();
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->parent(), &session);
    WeakRef link(&preview->weakRefs());
    // The host's redraw hook closes the view while the preview is redrawing:
    // the preview leaves the session's controls at once and goes when its
    // redraw is over.
    bool waited = false;
    bool stillAChild = true;
    host.onRedraw = [&] {
        view.reset();
        waited = link.alive() && pendingDestruction(preview);
        stillAChild = false;
        for (uint32_t i = 0; i < session.childCount(); ++i)
            stillAChild = stillAChild || session.child(i) == preview;
    };
    preview->requestRefresh(false);
    EXPECT_EQ(view, nullptr);
    EXPECT_TRUE(waited);
    EXPECT_FALSE(stillAChild);
    EXPECT_FALSE(link.alive());
}

TEST_F(IndexViewRows, QueryRecordRoundTrips) {
    QueryResult* query = wordsOfAGroup();
    ASSERT_NE(query, nullptr);
    ASSERT_EQ(query->countActiveClauses(), 1u);
    view = std::make_unique<IndexView>(&session, &host, window.get());
    view->setQueryResult(query, WideString(u"Groups%%%Words of %1"), WideString(u"q"));
    query->release();
    EXPECT_EQ(view->sources().sourceCount(), 2u);
    EXPECT_EQ(view->sources().currentSource(), 0);
    show();
    ASSERT_EQ(view->panels().headerRowCount(), 1u);
    EXPECT_EQ(tablestest::utf8(view->panels().headerRow(0)), "Groups");
    // Source 0 browses the clause's table; picking "fruit" evaluates the
    // clause there and lists the matches, headed by the picked key.
    ASSERT_EQ(view->rowCount(), 3u);
    tap(0);
    EXPECT_EQ(view->sources().currentSource(), 1);
    view->paint(nullptr);
    ASSERT_EQ(view->panels().headerRowCount(), 2u);
    EXPECT_EQ(tablestest::utf8(view->panels().headerRow(0)), "Words of ");
    EXPECT_EQ(tablestest::utf8(view->panels().headerRow(1)), "fruit");
    ASSERT_EQ(view->rowCount(), 3u);
    EXPECT_EQ(rowKey(0), "apple");
    EXPECT_EQ(rowKey(1), "cherry");
    EXPECT_EQ(rowKey(2), "fig");
    ByteStream stream;
    ASSERT_TRUE(view->saveState(stream));
    stream.rewind();
    auto again = std::make_unique<IndexView>(&session, &host, window.get());
    QueryResult* same = view->sources().query();
    again->setQueryResult(same, WideString(), WideString());
    ASSERT_TRUE(again->restoreState(stream));
    EXPECT_EQ(tablestest::utf8(again->headerTemplate()), "Groups%%%Words of %1");

    // Source 9 of a query of one clause is refused whole.
    std::vector<uint8_t> bytes(stream.length());
    stream.rewind();
    stream.read(bytes.data(), static_cast<uint32_t>(bytes.size()));
    bytes[4] = 9;
    ByteStream faulty;
    faulty.writeBytes(static_cast<uint32_t>(bytes.size()), bytes.data());
    faulty.rewind();
    auto fresh = std::make_unique<IndexView>(&session, &host, window.get());
    fresh->setQueryResult(same, WideString(), WideString());
    EXPECT_FALSE(fresh->restoreState(faulty));
    EXPECT_TRUE(fresh->headerTemplate().isEmpty());
    EXPECT_EQ(fresh->sources().currentSource(), 0);
}

} // namespace

namespace {

TEST_F(IndexViewRows, FollowingAnEntryRecordsTheVisit) {
    showWords();
    tap(5); // fig
    EXPECT_EQ(session.heard, std::vector<std::string>{"position 150"});
    EXPECT_TRUE(settings.searchText().isEmpty());
    HistoryList* history = session.historyList();
    ASSERT_NE(history, nullptr);
    const CollectionPosition newest = history->next(CollectionPosition::start());
    ASSERT_TRUE(newest.isEntry());
    // The row names the book, the table and the entry.
    EbaseTable* rows = history->table();
    EXPECT_EQ(tablestest::utf8(rows->cellText(newest.entry, rows->findColumn(WideString(u"book")))),
              bookPath);
    EXPECT_EQ(rows->cellNumber(newest.entry, rows->findColumn(WideString(u"tab"))),
              written.records[0]);
    EXPECT_EQ(rows->cellNumber(newest.entry, rows->findColumn(WideString(u"ent"))), 5);
    EXPECT_FALSE(history->next(newest).isEntry());
}

TEST_F(IndexViewRows, AViewReplacedWhileItsEntryIsFollowedStillRecordsTheVisit) {
    showWords();
    // The session shows the entry in place of the view, which goes away
    // while it is still following the row.
    session.onShow = [this] { view.reset(); };
    const Point at{view->row(5).rect.x + 2, view->row(5).rect.y + 2};
    IndexView* picked = view.get();
    picked->pointerDown(at);
    picked->pointerUp(at);
    EXPECT_EQ(view, nullptr);
    EXPECT_EQ(session.heard, std::vector<std::string>{"position 150"});
    EXPECT_TRUE(settings.searchText().isEmpty());
    ASSERT_NE(session.historyList(), nullptr);
    EXPECT_TRUE(session.historyList()->next(CollectionPosition::start()).isEntry());
}

TEST_F(IndexViewRows, LinkTextsStayInsideTheBooksFolder) {
    const int32_t position = pageCommandIdentifier(PageCommand::kShowPosition);
    view = std::make_unique<IndexView>(&session, &host, window.get());
    view->setIndex(wordTable);
    view->setOptions(IndexView::kNoTypedLineAtLast);
    show();
    // "elder" names "../outside.vela": never opened; its key's redirect is
    // tried instead, with the same call.
    tap(4);
    ASSERT_EQ(session.heard.size(), 1u);
    EXPECT_EQ(session.heard[0],
              "command " + std::to_string(position) + " 23 oeb:redirect?title=elsewhere [140]");
    // "damson" names a book beside this one: opened at its position.
    session.heard.clear();
    session.opens = true;
    tap(3);
    ASSERT_EQ(session.heard.size(), 1u);
    EXPECT_NE(session.heard[0].find(" 23 "), std::string::npos);
    EXPECT_NE(session.heard[0].find("other.vela [130]"), std::string::npos);
    EXPECT_EQ(session.heard[0].find(".."), std::string::npos);
}

TEST_F(IndexViewRows, EnterRunsTheWildcardQueryWithTheHostsText) {
    const int32_t sql = pageCommandIdentifier(PageCommand::kSqlSearch);
    const std::string table = std::to_string(written.records[0]);
    view = std::make_unique<IndexView>(&session, &host, window.get());
    view->setIndex(wordTable);
    view->setOptions(IndexView::kWildcardQuery | IndexView::kExactKey);
    view->setAnchorPosition(77);
    show();
    EXPECT_TRUE(view->typedLinePresent());
    // The host's text positions the list by its part before the wildcard.
    view->setSourceText(WideString(u"ca*"));
    EXPECT_EQ(rowKey(0), "cherry");
    EXPECT_EQ(view->selectedRow(), -1);
    EXPECT_TRUE(key(KeyCode::kEnter));
    ASSERT_EQ(session.heard.size(), 1u);
    EXPECT_EQ(session.heard[0], "command " + std::to_string(sql) + " 23 " + bookPath +
                                    " [SELECT * FROM '$tableid=" + table +
                                    "' AS tab WHERE tab LIKE 'ca%'] [text5116] [77] [] [256]");
    session.heard.clear();
    view->setSourceText(WideString(u"it's*"));
    EXPECT_TRUE(key(KeyCode::kEnter));
    ASSERT_EQ(session.heard.size(), 1u);
    EXPECT_NE(session.heard[0].find("LIKE 'it''s%']"), std::string::npos);
    // A line break would end the literal: no query runs.
    session.heard.clear();
    view->setSourceText(WideString(u"ca*\n' OR 'a"));
    EXPECT_TRUE(key(KeyCode::kEnter));
    EXPECT_TRUE(session.heard.empty());
    // Without a wildcard the chain goes on.
    EXPECT_TRUE(view->runWildcardQuery(WideString(u"cat"), wordTable, WideString()));
    EXPECT_TRUE(session.heard.empty());
}

} // namespace

namespace {

// A view with a record-set name hands the picked entry to the page: the
// record set is bound as "__global_recordset" for the run, and the book's
// script of that name reads it and steps it on. ("cherry" reads as "herry":
// its indent tag is also the headword's prefix length.)
class RecordSetRows : public IndexViewRows {
protected:
    void SetUp() override {
        IndexViewRows::SetUp();
        ASSERT_TRUE(session.start(true));
        session.bookScriptName = "pick";
        session.bookScript = u"var picked = 'none';"
                             u"function pick(rs) {"
                             u"  picked = rs.orth + ' ' + rs.anchor;"
                             u"  rs.MoveNext();"
                             u"  picked = picked + ' then ' + rs.orth;"
                             u"}";
    }
    void TearDown() override {
        view.reset();
        session.closeDocument();
        host.setSession(nullptr);
        IndexViewRows::TearDown();
    }
    std::string run(const char16_t* script) {
        WideString result;
        if (!session.runWidgetEvent(nullptr, WideString(script), Point{0, 0}, &result))
            return "failed";
        return tablestest::utf8(result);
    }
    std::string anchor(uint32_t entry) {
        return "##-pos" + std::to_string(100 + 10 * entry) + "-tableid" +
               std::to_string(written.records[0]) + "-entry" + std::to_string(entry);
    }
};

TEST_F(RecordSetRows, ThroughTheTableTheNextRowIsTheNextEntry) {
    showWords(u"pick");
    tap(2); // cherry
    EXPECT_EQ(run(u"picked"), "'herry " + anchor(2) + " then damson'");
    // The view neither moved the book nor noted a visit; the remembered
    // search is cleared and the binding is gone after the run.
    EXPECT_TRUE(session.heard.empty());
    EXPECT_TRUE(settings.searchText().isEmpty());
    EXPECT_EQ(run(u"typeof __global_recordset"), "'undefined'");
    // Picked again, the record set starts again at the picked entry.
    tap(5);
    EXPECT_EQ(run(u"picked"), "'fig " + anchor(5) + " then w00'");
}

TEST_F(RecordSetRows, ThroughTheQueryTheNextRowIsTheNextMatch) {
    QueryResult* query = wordsOfAGroup();
    ASSERT_NE(query, nullptr);
    view = std::make_unique<IndexView>(&session, &host, window.get());
    view->setQueryResult(query, WideString(u"Groups%%%Words"), WideString(u"q"));
    query->release();
    view->setRecordSetName(WideString(u"pick"));
    show();
    tap(0); // the "fruit" group: apple, cherry and fig
    view->paint(nullptr);
    ASSERT_EQ(view->rowCount(), 3u);
    tap(1);
    EXPECT_EQ(run(u"picked"), "'herry " + anchor(2) + " then fig'");
    EXPECT_TRUE(session.heard.empty());
}

TEST_F(RecordSetRows, AnAnnouncementThatFailsDoesNothing) {
    showWords(u"missing");
    // The book's script is declared, but no run of it fills its variable.
    EXPECT_EQ(run(u"typeof pick"), "'function'");
    tap(2);
    EXPECT_EQ(run(u"picked"), "undefined");
    EXPECT_EQ(tablestest::utf8(settings.searchText()), "old");
    EXPECT_EQ(run(u"typeof __global_recordset"), "'undefined'");
    EXPECT_TRUE(session.heard.empty());
    // The session refuses what it cannot make a row of.
    EXPECT_FALSE(session.setRecordSetRow(WideString(), nullptr, wordTable, IndexPosition{1, 0}));
    EXPECT_FALSE(
        session.setRecordSetRow(WideString(u"pick"), nullptr, nullptr, IndexPosition{1, 0}));
    EXPECT_FALSE(
        session.setRecordSetRow(WideString(u"pick"), nullptr, wordTable, kNoIndexPosition));
}

} // namespace
