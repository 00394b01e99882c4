// The host's dictionary lookups and the lookup panel over a fixture
// dictionary book, on the raster window with the box font: one match goes
// to the session, several to a popup; words reach the dictionary's name
// percent-encoded; the panel restores from its block, lays itself out
// stacked or side by side, expands to all languages and remembers itself
// when an entry is chosen; in the window's own session a place stored
// while a panel is remembered brings the panel back, and an entry's link
// text runs with the entry bound as the scripts' global record set.

#include "tests/bookengine/graphics/DrawingSupport.h"
#include "tests/bookengine/script/ScriptTestSupport.h"
#include "tests/bookengine/session/SessionTestSupport.h"
#include "tests/fixtures/dictionary/DictionaryFixtures.h"

#include "bookengine/base/ByteStream.h"
#include "bookengine/base/DispatchScope.h"
#include "bookengine/base/WeakRef.h"
#include "bookengine/content/ContentSource.h"
#include "bookengine/content/ContentSourceManager.h"
#include "bookengine/content/DictionaryTables.h"
#include "bookengine/content/IndexTable.h"
#include "bookengine/layout/GdiWindow.h"
#include "bookengine/layout/OffscreenBitmap.h"
#include "bookengine/layout/ViewStateBlock.h"
#include "bookengine/reader/GenericPlatform.h"
#include "bookengine/script/ScriptValue.h"
#include "bookengine/session/DesktopReaderHost.h"
#include "bookengine/session/DictionaryLookupPanel.h"
#include "bookengine/session/DictionaryLookupRequests.h"
#include "bookengine/session/ListPage.h"
#include "bookengine/session/ReaderApp.h"
#include "bookengine/session/ReaderSettings.h"
#include "bookengine/session/ReadingSession.h"

#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using scripttest::utf8;
using scripttest::wide;

// A session that records the window commands it is asked to run.
class RecordingSession : public PrimaryReadingSession {
public:
    explicit RecordingSession(ScriptValueStore* values) : PrimaryReadingSession(values) {}
    std::vector<std::string> commands;
    bool runCommand(const OebUrl& url, const WindowCommand& command) override {
        WideString address;
        OebUrl::format(address, url, true);
        std::string text =
            std::to_string(command.functionId) + "/" + std::to_string(command.objectId);
        for (uint32_t i = 0; i < command.argumentCount(); ++i)
            text += " " + utf8(command.arguments[i].text);
        commands.push_back(text);
        return true;
    }
    std::vector<WordListEntry> offered;
    bool listEntryToRow(const WordListEntry& entry) override {
        offered.push_back(entry);
        return true;
    }
};

class Texts : public GenericPlatform {
public:
    bool textById(WideString& out, int32_t id) override {
        switch (id) {
        case 5104:
            out = wide("Entries");
            return true;
        case 5101:
            out = wide("Search");
            return true;
        default:
            return false;
        }
    }
};

// Titles map to the dictionary; the names asked are kept.
class Titles : public DocumentNameResolver {
public:
    std::string path;
    std::vector<std::string> asked;
    bool resolveName(const WideString& name, WideString& address) override {
        if (utf8(name).rfind("pagewisp", 0) == 0)
            return false;
        asked.push_back(utf8(name));
        address = wide(path);
        return true;
    }
};

class DictionaryLookupTest : public FontFolderTest {
protected:
    void SetUp() override {
        FontFolderTest::SetUp();
        PwgSetScreenSize(400, 300);
        useBoxFont();
        window = std::make_unique<GdiWindow>(&host);
        ASSERT_NE(window->makeBitmapSurface(&target, Size{400, 300}), nullptr);
        window->attachTargetContext(&target);
        settings.setFontSize(13);
        settings.setFaceNumber(1);
        host.setPlatform(&platform);
        host.setSettings(&settings);
        host.setWindow(window.get());
        host.setSession(&session);
        host.setSources(&sources);
        host.setViewRect(Rect{0, 0, 400, 300}, false);
        session.setSettings(&settings);
        session.setWindow(window.get());
        session.setHost(&host);
        session.setSourceManager(&sources);
        session.setBounds(Rect{0, 0, 400, 300});

        fixtures::DictionaryBookSpec spec;
        spec.mainLanguage = 0xC09; // English (Australia): primary language 9
        // An entry with two inflections (tag 40 values 0 and 2).
        spec.words.insert(spec.words.begin() + fixtures::dictionaryWordNumber("kind") + 1,
                          fixtures::MainEntry{"kinds", -1, {0, 2}, {}, 200, 10});
        path = folder.path("dictionary.vela");
        ASSERT_TRUE(fixtures::writeDictionaryBook(path, spec).written);
        titles.path = path;
        sources.nameResolver = &titles;
        OebUrl url;
        ASSERT_TRUE(OebUrl::setFromText(url, wide(path)));
        source = sources.open(url, 0, nullptr, nullptr);
        ASSERT_NE(source, nullptr);
        table = toIndexTable(source->openResource(wide("special_table=default")));
        ASSERT_NE(table, nullptr);
    }
    void TearDown() override {
        if (table)
            table->release();
        if (source)
            source->release();
        sources.nameResolver = nullptr;
        window.reset();
        target.releaseDC();
        FontFolderTest::TearDown();
    }
    void matchesOf(LookupMatchList& matches, std::initializer_list<const char*> keys) {
        for (const char* key : keys) {
            LookupMatch match;
            EXPECT_TRUE(table->reader()->findText(wide(key), &match.position, true)) << key;
            matches.append(match);
        }
    }
    // The popup rows as "flags:text".
    static std::vector<std::string> rowsOf(PopupListWindow& popup) {
        std::vector<std::string> rows;
        for (uint32_t i = 0; i < popup.list().rowCount(); ++i)
            rows.push_back(std::to_string(popup.list().rowFlags(i)) + ":" +
                           utf8(popup.list().rowText(i)));
        return rows;
    }

    fixtures::TempFolder folder;
    std::string path;
    sessiontest::RedrawHookHost host;
    Texts platform;
    ReaderSettings settings;
    ContentSourceManager sources;
    Titles titles;
    ScriptValueStore values;
    RecordingSession session{&values};
    std::unique_ptr<GdiWindow> window;
    OffscreenBitmap target;
    ContentSource* source = nullptr;
    IndexTable* table = nullptr;
};

TEST_F(DictionaryLookupTest, OneMatchGoesToTheSessionSeveralToAPopup) {
    // One match: the entry's text position runs as the index command on
    // the dictionary's address.
    LookupMatchList one;
    matchesOf(one, {"dog"});
    EXPECT_TRUE(host.lookUpWord(one, 0, wide(path), Point{5, 5}, false));
    ASSERT_EQ(session.commands.size(), 1u);
    EXPECT_EQ(session.commands[0], "75/23 60");
    // A redirect is followed first: the second "colour" leads to entry 3.
    EXPECT_TRUE(host.showDictionaryEntry(fixtures::dictionaryWordNumber("colour") + 1, Point{},
                                         table, WideString(), WideString(), WideString(), nullptr));
    ASSERT_EQ(session.commands.size(), 2u);
    EXPECT_EQ(session.commands[1], "75/23 30");

    // Several: a popup with the heading row first, then per entry a break,
    // its text (bold) and its inflections (italic), and the search row.
    LookupMatchList two;
    matchesOf(two, {"hund", "kinds"});
    LookupPopupWindow* popup = host.showLookupPopup(table, two, wide("kin"), wide("Head"), false);
    ASSERT_NE(popup, nullptr);
    std::vector<std::string> rows = rowsOf(*popup);
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[0], "2:Entries");
    EXPECT_EQ(rows[1], "0:\n  ");
    EXPECT_EQ(rows[2].substr(0, 2), "1:");
    WideString first, second, third;
    inflectionRuleText(table, 3, first);
    EXPECT_EQ(rows[3], "2: " + utf8(first));
    inflectionRuleText(table, 0, second);
    inflectionRuleText(table, 2, third);
    EXPECT_EQ(rows[6], "2: " + utf8(second) + ", " + utf8(third));
    // The rows of an entry carry a kind-8 link to it with the heading.
    const int32_t region = popup->list().rowRegion(5);
    ASSERT_GE(region, 0);
    delete popup;

    EXPECT_TRUE(host.lookUpWord(two, 0, wide(path), Point{5, 5}, false));
    EXPECT_EQ(session.commands.size(), 2u);
    // The lookup shows the popup on the window, the search row last.
    LookupPopupWindow* shown = nullptr;
    for (uint32_t i = 0; i < window->childCount() && !shown; ++i)
        shown = dynamic_cast<LookupPopupWindow*>(window->child(i));
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->isShown());
    rows = rowsOf(*shown);
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(rows[7], "148:Search");
    // Closed, it deletes itself: this window is the test's own, which no
    // book window closes.
    WeakRef alive(&shown->weakRefs());
    shown->setShown(false);
    EXPECT_FALSE(alive.alive());
}

TEST_F(DictionaryLookupTest, WordsReachTheDictionaryEncoded) {
    WideString address;
    ASSERT_TRUE(redirectAddressOf(wide("a b&c#d$e"), address));
    EXPECT_EQ(utf8(address), "oeb:redirect?title=a%20b%26c%23d%24e");

    // Several matches of a word: the dictionary is found by its title, and
    // the popup's links name the book and the word.
    LookupMatchList two;
    matchesOf(two, {"hund", "kind"});
    LookupPopupWindow* popup = host.showLookupPopup(table, two, wide("k&nd"), WideString(), true);
    ASSERT_NE(popup, nullptr);
    ASSERT_FALSE(titles.asked.empty());
    EXPECT_EQ(titles.asked.back(), "k&nd");
    delete popup;

    // One match of a word goes to the word list with the encoded address.
    LookupMatchList dog;
    matchesOf(dog, {"dog"});
    EXPECT_TRUE(host.lookUpWord(dog, 0, wide("d&g"), Point{}, true));
    ASSERT_EQ(session.offered.size(), 1u);
    EXPECT_EQ(utf8(session.offered[0].dictionary), "oeb:redirect?title=d%26g$table=main");
    EXPECT_EQ(session.offered[0].entry, fixtures::dictionaryWordNumber("dog"));
    EXPECT_FALSE(session.offered[0].formatted.isEmpty());
    // The row carries the table's primary language alone.
    EXPECT_EQ(session.offered[0].language, 9);

    // Nothing opens for an address outside the document shown: a lookup is
    // confined to the folder of the book on screen.
    LookupMatchList one;
    matchesOf(one, {"dog"});
    bool changed = false;
    ASSERT_TRUE(session.openSource(source, 0, &changed));
    ASSERT_NE(host.currentDocumentUrl(), nullptr);
    // The same dictionary by its own name opens.
    EXPECT_TRUE(host.lookUpWord(one, 0, wide("dictionary.vela"), Point{}, false));
    EXPECT_FALSE(host.lookUpWord(one, 0, wide("../elsewhere/dictionary.vela"), Point{}, false));
}

// ---- the panel ----

LookupResultItem entry(const char* text, int32_t number, uint16_t language = 0x409) {
    LookupResultItem item;
    item.textA = wide(text);
    item.language = language;
    item.target.adopt(makeEntryTarget(wide("dictionary.vela"), number));
    return item;
}

ByteStream panelBlock(uint32_t mode, int rows, bool allLanguages, const char* headword = "colour",
                      Point anchor = Point{200, 150}) {
    LookupPanelState state;
    state.anchorX = anchor.x;
    state.anchorY = anchor.y;
    state.centred = true;
    state.mode = mode;
    state.headword = wide(headword);
    state.shown.adopt(new LookupResultList);
    for (int i = 0; i < rows; ++i)
        state.shown->append(entry(("word" + std::to_string(i)).c_str(), i));
    if (allLanguages) {
        LookupResultItem all;
        all.textA = wide("All languages");
        all.target.adopt(makeAllLanguagesTarget());
        state.shown->append(all);
        state.full.adopt(new LookupResultList);
        state.full->append(entry("Farbe", 40, 0x407));
        state.full->append(entry("couleur", 41, 0x40C));
    }
    ByteStream body;
    EXPECT_TRUE(writeLookupPanelState(body, state));
    std::vector<uint8_t> bytes(body.length());
    body.bytes().read(0, bytes.data(), body.length());
    ByteStream block;
    EXPECT_TRUE(
        writePopupBlock(block, bytes.data() + 12, static_cast<uint32_t>(bytes.size() - 12)));
    return block;
}

// The stream positioned at the block's data, as the session finds it.
uint32_t atBlockData(ByteStream& block) {
    const int64_t offset = findPopupBlock(block);
    EXPECT_GE(offset, 0);
    block.rewind();
    block.skip(static_cast<uint32_t>(offset));
    return static_cast<uint32_t>(offset);
}

TEST_F(DictionaryLookupTest, PanelRestoresFromItsBlock) {
    ByteStream block = panelBlock(kLookupStyleFour, 3, false);
    const uint32_t offset = atBlockData(block);
    auto* panel = new DictionaryLookupPanel(window.get(), &platform, &session);
    EXPECT_TRUE(panel->restore(block));
    EXPECT_EQ(utf8(panel->headword()), "colour");
    EXPECT_TRUE(panel->centred());
    ASSERT_NE(panel->wordList().shownList(), nullptr);
    EXPECT_EQ(panel->wordList().shownList()->count(), 3);
    // The first row with a target is recorded as chosen once.
    EXPECT_EQ(panel->wordList().chosenRow(), 0);
    delete panel;

    // A headword longer than the block: the anchor, the flag and the mode.
    std::vector<uint8_t> bytes(block.length());
    block.bytes().read(0, bytes.data(), block.length());
    for (int i = 0; i < 4; ++i)
        bytes[offset + 16 + i] = 0x7F;
    ByteStream broken;
    broken.writeBytes(static_cast<uint32_t>(bytes.size()), bytes.data());
    broken.skip(offset);
    panel = new DictionaryLookupPanel(window.get(), &platform, &session);
    EXPECT_FALSE(panel->restore(broken));
    EXPECT_EQ(panel->anchor().x, 200);
    EXPECT_EQ(panel->mode(), kLookupStyleFour);
    EXPECT_TRUE(panel->headword().isEmpty());
    EXPECT_EQ(panel->wordList().shownList(), nullptr);
    delete panel;
}

TEST_F(DictionaryLookupTest, APanelCentredOnAStoredAnchorStopsAtTheCoordinatesLimits) {
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    for (const Point anchor : {Point{kMin, kMin}, Point{kMin, 150}}) {
        ByteStream block = panelBlock(kLookupStyleFour, 3, false, "colour", anchor);
        atBlockData(block);
        auto* panel = new DictionaryLookupPanel(window.get(), &platform, &session);
        ASSERT_TRUE(panel->restore(block));
        ASSERT_TRUE(panel->centred());
        const Size size = panel->arrange();
        ASSERT_GT(size.width, 0);
        EXPECT_EQ(panel->panelRect().x, kMin);
        EXPECT_EQ(panel->panelRect().y, anchor.y == kMin ? kMin : 150 - (size.height + 1) / 2);
        EXPECT_EQ(panel->panelRect().width, size.width);
        delete panel;
    }
}

TEST_F(DictionaryLookupTest, PanelLaysOutStackedOrSideBySide) {
    const struct {
        Rect area;
        bool sideBySide;
    } cases[] = {
        {Rect{0, 0, 1200, 110}, true},  // wide and low: the preview goes to the right
        {Rect{0, 0, 300, 1200}, false}, // narrow and tall: below the list
    };
    for (const auto& c : cases) {
        // No headword: its centred box would take the whole width.
        ByteStream block = panelBlock(kLookupStyleFour | kLookupPreview, 4, false, "");
        atBlockData(block);
        auto* panel = new DictionaryLookupPanel(window.get(), &platform, &session);
        panel->restore(block);
        ASSERT_NE(panel->previewPane().secondary(), nullptr);
        panel->setMaximumArea(c.area);
        const Size size = panel->arrange();
        EXPECT_EQ(panel->previewPane().sideBySide(), c.sideBySide);
        EXPECT_LE(size.width, c.area.width);
        EXPECT_LE(size.height, c.area.height);
        const Rect& list = panel->listRect();
        const Rect& pane = panel->paneRect();
        EXPECT_GT(list.height, 0);
        EXPECT_GT(pane.width, 0);
        if (c.sideBySide) {
            EXPECT_EQ(pane.x, list.x + list.width);
            EXPECT_EQ(pane.y, 1);
        } else {
            EXPECT_GE(pane.y, list.y + list.height);
            EXPECT_EQ(pane.x, 1);
        }
        // Centred on the anchor.
        EXPECT_EQ(panel->panelRect().x, 200 - (size.width + 1) / 2);
        delete panel;
    }
    // Without a preview and with less height than the list can give up, the
    // list keeps what there is and the boxes are dropped.
    ByteStream block = panelBlock(kLookupStyleFour, 40, false);
    atBlockData(block);
    auto* panel = new DictionaryLookupPanel(window.get(), &platform, &session);
    panel->restore(block);
    panel->setMaximumArea(Rect{0, 0, 400, 10});
    const Size size = panel->arrange();
    EXPECT_LE(size.height, 10);
    EXPECT_GT(panel->listRect().height, 0);
    EXPECT_LE(panel->headwordRect().height + panel->listRect().height, 8);
    // With a little more the list gives up what the boxes need.
    panel->setMaximumArea(Rect{0, 0, 400, 60});
    panel->arrange();
    EXPECT_GT(panel->headwordRect().height, 0);
    EXPECT_EQ(panel->headwordRect().height + panel->listRect().height, 58);
    delete panel;
}

TEST_F(DictionaryLookupTest, ChoosingRowsExpandsRemembersAndForgets) {
    // The all-languages row: chosen once only recorded, chosen again it
    // gives way to the full list and the panel reopens.
    ByteStream block = panelBlock(kLookupStyleFour, 2, true);
    ASSERT_TRUE(session.openLookupPanel(block));
    DictionaryLookupPanel* panel = nullptr;
    for (uint32_t i = 0; i < window->childCount() && !panel; ++i)
        panel = dynamic_cast<DictionaryLookupPanel*>(window->child(i));
    ASSERT_NE(panel, nullptr);
    LookupWordList& words = panel->wordList();
    words.chooseRow(2);
    EXPECT_EQ(words.chosenRow(), 2);
    words.chooseRow(2); // the panel is reopened: this one is gone
    DictionaryLookupPanel* reopened = nullptr;
    for (uint32_t i = 0; i < window->childCount() && !reopened; ++i)
        reopened = dynamic_cast<DictionaryLookupPanel*>(window->child(i));
    ASSERT_NE(reopened, nullptr);
    LookupResultList* shown = reopened->wordList().shownList();
    ASSERT_NE(shown, nullptr);
    ASSERT_EQ(shown->count(), 4);
    EXPECT_EQ(utf8(shown->itemAt(3)->textA), "couleur");
    // The reopened panel's full list is the empty one of the block.
    ASSERT_NE(reopened->wordList().fullList(), nullptr);
    EXPECT_EQ(reopened->wordList().fullList()->count(), 0);

    // An entry: the panel is remembered, closed, and forgotten again after
    // its target was followed.
    session.rememberedLookupPanel().remember({1, 2, 3}, true);
    reopened->wordList().chooseRow(1);
    reopened->wordList().chooseRow(1);
    EXPECT_FALSE(session.rememberedLookupPanel().isValid());
    for (uint32_t i = 0; i < window->childCount(); ++i)
        EXPECT_EQ(dynamic_cast<DictionaryLookupPanel*>(window->child(i)), nullptr);

    // A panel that is not saved leaves the remembered one in place.
    session.rememberedLookupPanel().remember({1, 2, 3}, true);
    auto* unsaved = new DictionaryLookupPanel(window.get(), &platform, &session);
    ByteStream plain = panelBlock(kLookupStyleFour, 2, false);
    atBlockData(plain);
    unsaved->restore(plain);
    unsaved->applyMode(kLookupStyleFour | kLookupNotSaved);
    ByteStream out;
    EXPECT_FALSE(unsaved->writeState(out));
    // Shown, as the session shows the panels it opens: choosing an entry
    // then closes it.
    unsaved->setShown(true);
    WeakRef alive(&unsaved->weakRefs());
    unsaved->wordList().chooseRow(1);
    unsaved->wordList().chooseRow(1);
    EXPECT_FALSE(alive.alive());
    EXPECT_TRUE(session.rememberedLookupPanel().isValid());
    EXPECT_EQ(session.rememberedLookupPanel().block().size(), 3u);
}

TEST_F(DictionaryLookupTest, PreviewWaitsForTheNextTurnOfTheLoop) {
    ByteStream block = panelBlock(kLookupStyleFour | kLookupPreview, 3, false);
    atBlockData(block);
    auto* panel = new DictionaryLookupPanel(window.get(), &platform, &session);
    panel->restore(block);
    LookupPreviewPane& pane = panel->previewPane();
    ASSERT_NE(pane.secondary(), nullptr);
    EXPECT_EQ(pane.currentRow(), 0);
    EXPECT_EQ(pane.nextRow(), 1);
    EXPECT_TRUE(pane.previewPending());
    // Moving on before the loop turns replaces the waiting preview.
    pane.currentRowChanged(panel->wordList().shownList(), 1);
    EXPECT_EQ(pane.currentRow(), 1);
    EXPECT_TRUE(pane.previewPending());
    host.runDeferredWork();
    EXPECT_FALSE(pane.previewPending());
    delete panel;
    host.runDeferredWork();
}

TEST_F(DictionaryLookupTest, APreviewLetGoWhileItRedrawsGoesWhenTheRedrawIsOver) {
    // The host's redraw hook lets the secondary session go while it is
    // redrawing into the pane's window: the preview turned off (the window
    // stays with the pane) or the whole panel deleted (the window goes too).
    enum class LetGo { PreviewOff, PanelDeleted };
    for (LetGo how : {LetGo::PreviewOff, LetGo::PanelDeleted}) {
        ByteStream block = panelBlock(kLookupStyleFour | kLookupPreview, 3, false);
        atBlockData(block);
        auto* panel = new DictionaryLookupPanel(window.get(), &platform, &session);
        panel->restore(block);
        ReadingSession* secondary = panel->previewPane().secondary();
        ASSERT_NE(secondary, nullptr);
        WeakRef link(&secondary->weakRefs());
        bool waited = false;
        host.onRedraw = [&] {
            if (how == LetGo::PreviewOff) {
                panel->applyMode(kLookupStyleFour);
            } else {
                delete panel;
                panel = nullptr;
            }
            waited = link.alive() && pendingDestruction(secondary);
        };
        secondary->requestRefresh(false);
        EXPECT_TRUE(waited) << int(how);
        EXPECT_FALSE(link.alive()) << int(how);
        if (panel) {
            EXPECT_EQ(panel->previewPane().secondary(), nullptr);
        }
        delete panel;
        host.runDeferredWork();
    }
}

// ---- in the window's own session over the dictionary ----

// A reader application showing the dictionary book.
class DictionarySessionTest : public sessiontest::ReaderWindowTest {
protected:
    void SetUp() override {
        ReaderWindowTest::SetUp();
        fixtures::DictionaryBookSpec spec;
        spec.text = sessiontest::makeBookText(false, 4).html;
        ASSERT_TRUE(fixtures::writeDictionaryBook((dir / "dictionary.prc").string(), spec).written);
        makeApp();
        ASSERT_NE(session, nullptr);
        session->start(false);
        NavigateStatus status;
        ASSERT_TRUE(session->navigate(WideString(pathOf("dictionary.prc").c_str()), true, status));
    }
    DictionaryLookupPanel* shownPanel() {
        GdiWindow* window = session->window();
        for (uint32_t i = 0; window && i < window->childCount(); ++i)
            if (auto* panel = dynamic_cast<DictionaryLookupPanel*>(window->child(i)))
                return panel;
        return nullptr;
    }
    // What a script of the window gives for the expression.
    std::string evaluate(const char* expression) {
        WideString result;
        session->runWidgetEvent(nullptr, wide(expression), Point{}, &result);
        return utf8(result);
    }
};

TEST_F(DictionarySessionTest, AnEntryLinkRunsWithTheEntryAsTheGlobalRecordSet) {
    // The link text sees the entry (here one reached through its redirect)
    // as the record set, and the binding is gone once it has run.
    // Lookups name the dictionary relative to the document shown.
    const WideString name = wide("dictionary.prc");
    const int32_t redirected = fixtures::dictionaryWordNumber("colour") + 1;
    const WideString link =
        wide("var seen = __global_recordset.orth; var atEnd = __global_recordset.EOF");
    ReaderHost* host = app->mainWindow()->host();
    ASSERT_TRUE(host->showDictionaryEntry(fixtures::dictionaryWordNumber("dog"), Point{3, 4},
                                          nullptr, name, link, WideString(), nullptr));
    EXPECT_EQ(evaluate("seen"), "'dog'");
    EXPECT_EQ(evaluate("atEnd"), "false");
    EXPECT_EQ(evaluate("typeof __global_recordset"), "'undefined'");

    ASSERT_TRUE(host->showDictionaryEntry(redirected, Point{}, nullptr, name,
                                          wide("var seen = __global_recordset.orth"), WideString(),
                                          nullptr));
    EXPECT_EQ(evaluate("seen"), "'color'");
    EXPECT_EQ(evaluate("typeof __global_recordset"), "'undefined'");

    // An entry that cannot be reached runs nothing.
    EXPECT_FALSE(host->showDictionaryEntry(-2, Point{}, nullptr, name, wide("var seen = 'ran'"),
                                           WideString(), nullptr));
    EXPECT_EQ(evaluate("seen"), "'color'");
}

// Closes the application from inside a widget event's link.
class ClosingClient : public ReaderClientCallbacks {
public:
    ClosingClient(ReaderClientHost* session, ReaderApp** app)
        : ReaderClientCallbacks(nullptr, nullptr, 0), m_app(app) {
        session->registerClientCallbacks(this, 0);
    }
    bool widgetLinkHook() override {
        ReaderApp* app = *m_app;
        *m_app = nullptr;
        delete app;
        return false;
    }

private:
    ReaderApp** m_app;
};

TEST_F(DictionarySessionTest, AnEntryLinkThatEndsTheSessionIsSurvived) {
    ReaderHost* host = app->mainWindow()->host();
    ClosingClient client(session, &app);
    EXPECT_TRUE(host->showDictionaryEntry(fixtures::dictionaryWordNumber("dog"), Point{}, nullptr,
                                          wide("dictionary.prc"), wide("var seen = 1"),
                                          WideString(), nullptr));
    EXPECT_EQ(app, nullptr);
    session = nullptr;
}

TEST_F(DictionarySessionTest, APlaceStoredWithTheRememberedPanelReopensIt) {
    ByteStream block = panelBlock(kLookupStyleFour, 3, false, "hund");
    std::vector<uint8_t> bytes(block.length() - 4);
    block.bytes().read(4, bytes.data(), block.length() - 4); // without the length word
    session->rememberedLookupPanel().remember(bytes, true);
    ASSERT_TRUE(session->gotoTextPosition(0));
    ReadingLocation stored;
    ASSERT_TRUE(session->navigation().storeLocation(stored, false));
    session->rememberedLookupPanel().forget();
    ReadingLocation plain;
    ASSERT_TRUE(session->navigation().storeLocation(plain, false));
    stored.state.rewind();
    EXPECT_GE(findPopupBlock(stored.state), 0);
    stored.state.rewind();

    // Coming back to the place shows the panel as it was.
    ASSERT_EQ(shownPanel(), nullptr);
    ASSERT_TRUE(session->navigation().openLocation(stored, true));
    DictionaryLookupPanel* panel = shownPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isShown());
    EXPECT_EQ(utf8(panel->headword()), "hund");
    ASSERT_NE(panel->wordList().shownList(), nullptr);
    EXPECT_EQ(panel->wordList().shownList()->count(), 3);
    delete panel;

    // A place stored without one opens none.
    ASSERT_TRUE(session->navigation().openLocation(plain, true));
    EXPECT_EQ(shownPanel(), nullptr);
}

} // namespace
