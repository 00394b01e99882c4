// The reader host: external links and the reader id, the posted commands
// and the turn of the event loop that runs them, the command dispatcher's
// table rows that need no book, selections, messages by text id, the view
// rectangle and the progress bar.

#include "bookengine/base/DispatchScope.h"
#include "bookengine/content/AnnotationFile.h"
#include "bookengine/layout/GdiWindow.h"
#include "bookengine/layout/PopupWindow.h"
#include "bookengine/layout/ReadingProgressBar.h"
#include "bookengine/reader/GenericPlatform.h"
#include "bookengine/reader/ReaderClientCallbacks.h"
#include "bookengine/script/ScriptValue.h"
#include "bookengine/session/BookWindow.h"
#include "bookengine/session/DesktopReaderHost.h"
#include "bookengine/session/PopupListWindow.h"
#include "bookengine/session/ReaderApp.h"
#include "bookengine/session/ReaderSettings.h"
#include "bookengine/session/ReadingSession.h"
#include "tests/bookengine/graphics/DrawingSupport.h"
#include "tests/fixtures/dictionary/DictionaryFixtures.h"
#include "tests/fixtures/fonts/TestFontWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

std::string narrow(const WideString& text) {
    std::string out;
    for (uint32_t i = 0; i < text.length(); ++i)
        out += static_cast<char>(text.data()[i]);
    return out;
}

WideString wide(const std::string& text) {
    WideString out;
    for (char c : text)
        out.appendChar(static_cast<unsigned char>(c));
    return out;
}

// A client that supplies a reader id (none when empty) and hears the
// commands the host ran.
class Client : public ReaderClientCallbacks {
public:
    explicit Client(ReaderClientHost* session = nullptr)
        : ReaderClientCallbacks(session, nullptr, 0) {}
    std::string id;
    bool fullId = false; // sixteen bytes with no NUL
    std::vector<int32_t> ran;

    bool readerId(uint8_t (&out)[16]) override {
        if (id.empty())
            return false;
        std::memset(out, fullId ? 'Z' : 0, sizeof out);
        std::memcpy(out, id.data(), std::min<size_t>(id.size(), sizeof out));
        return true;
    }
    void commandRan(int32_t code) override { ran.push_back(code); }
};

// The desktop host with its hooks heard.
class Host : public DesktopReaderHost {
public:
    std::vector<std::string> opened;
    std::vector<int32_t> executed;
    std::vector<std::vector<std::pair<int32_t, int32_t>>> menus;
    std::vector<int32_t> platformCommands;
    std::vector<std::string> messages;
    std::function<void(int32_t)> onPlatformCommand;

    void openUrlExternally(const WideString& url) override { opened.push_back(narrow(url)); }
    void executeCommand(int32_t code, bool queued) override {
        executed.push_back(code);
        DesktopReaderHost::executeCommand(code, queued);
    }
    void showCommandMenu(const Point&, int32_t, const CommandMenuEntry* entries,
                         uint32_t count) override {
        menus.emplace_back();
        for (uint32_t i = 0; i < count; ++i)
            menus.back().emplace_back(entries[i].command, entries[i].textId);
    }
    void platformCommand(int32_t code) override {
        platformCommands.push_back(code);
        if (onPlatformCommand)
            onPlatformCommand(code);
    }
    bool showMessage(int32_t, const WideString& text, int32_t) override {
        messages.push_back(narrow(text));
        return true;
    }
};

// Texts for a few ids.
class Platform : public GenericPlatform {
public:
    bool textById(WideString& out, int32_t id) override {
        if (id == 5154) {
            out = wide("https://help.example/reader");
            return true;
        }
        if (id == 5017) {
            out = wide("Cart %1 holds %2");
            return true;
        }
        return false;
    }
};

class ReaderHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        host.setClient(&client);
        host.setPlatform(&platform);
        host.setSettings(&settings);
    }
    Client client;
    Platform platform;
    ReaderSettings settings;
    Host host;
};

TEST_F(ReaderHostTest, TheReaderIdGoesEncodedIntoSecureLinksOnly) {
    struct Case {
        const char* url;
        bool append;
        const char* id;
        const char* opened;
    } cases[] = {
        {"https://shop.example/a?x=1", true, "R17", "https://shop.example/a?x=1&pid=R17"},
        {"https://shop.example/a", true, "R17", "https://shop.example/a?pid=R17"},
        {"https://shop.example/a?u=%%PID%%&v=%%PID%%", false, "R17",
         "https://shop.example/a?u=R17&v=R17"},
        {"https://shop.example/a", false, "R17", "https://shop.example/a"},
        {"HTTPS://shop.example/a", true, "R17", "HTTPS://shop.example/a?pid=R17"},
        // Without an id nothing changes.
        {"https://shop.example/a?u=%%PID%%", false, "", "https://shop.example/a?u=%%PID%%"},
        {"https://shop.example/a", true, "", "https://shop.example/a"},
        // The id is percent-encoded.
        {"https://shop.example/a", true, "a b&", "https://shop.example/a?pid=a%20b%26"},
        {"https://shop.example/a?u=%%PID%%", false, "x=y/z", "https://shop.example/a?u=x%3Dy%2Fz"},
        // Never in the clear: no id over "http:", the placeholder removed.
        {"http://shop.example/a?x=1", true, "R17", "http://shop.example/a?x=1"},
        {"http://shop.example/a?u=%%PID%%&k=1", false, "R17", "http://shop.example/a?u=&k=1"},
        {"http://shop.example/a?u=%%PID%%", false, "", "http://shop.example/a?u="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        client.id = c.id;
        host.opened.clear();
        host.openExternalLink(wide(c.url), c.append);
        ASSERT_EQ(host.opened.size(), 1u);
        EXPECT_EQ(host.opened[0], c.opened);
    }
}

TEST_F(ReaderHostTest, TheReaderIdIsAtMostSixteenBytes) {
    client.id = "ABCDEFGHIJKLMNOPQRST";
    client.fullId = true;
    WideString id;
    ASSERT_TRUE(host.readerId(id));
    EXPECT_EQ(narrow(id), "ABCDEFGHIJKLMNOP");
    client.id = "AB";
    client.fullId = false;
    ASSERT_TRUE(host.readerId(id));
    EXPECT_EQ(narrow(id), "AB");
    host.setClient(nullptr); // and no session: no callbacks
    EXPECT_FALSE(host.readerId(id));
}

TEST_F(ReaderHostTest, CommandNineOpensTheHelpPageWithTheId) {
    client.id = "R17";
    host.executeCommand(9, false);
    ASSERT_EQ(host.opened.size(), 1u);
    EXPECT_EQ(host.opened[0], "https://help.example/reader?pid=R17");
    // The account page (84) is a configuration value; without one nothing opens.
    host.executeCommand(84, false);
    EXPECT_EQ(host.opened.size(), 1u);
    host.setAccountPageAddress(wide("https://account.example/me?l=en"));
    host.executeCommand(84, false);
    ASSERT_EQ(host.opened.size(), 2u);
    EXPECT_EQ(host.opened[1], "https://account.example/me?l=en&pid=R17");
}

TEST(ReaderHostCodes, SelectionCommands) {
    for (int32_t code = 0; code <= 130; ++code) {
        const bool expected = (code >= 41 && code <= 44) || (code >= 50 && code <= 54) ||
                              code == 57 || (code >= 60 && code <= 62) || code == 64 ||
                              code == 79 || code == 82;
        EXPECT_EQ(ReaderHost::isSelectionCommand(code), expected) << code;
    }
    EXPECT_TRUE(ReaderHost::isSelectionCommand(41));
    EXPECT_TRUE(ReaderHost::isSelectionCommand(64));
    EXPECT_FALSE(ReaderHost::isSelectionCommand(45));
    EXPECT_FALSE(ReaderHost::isSelectionCommand(63));
    EXPECT_FALSE(ReaderHost::isSelectionCommand(65));
}

TEST_F(ReaderHostTest, PostedCommandsRunInOrderOnTheNextTurn) {
    EXPECT_EQ(host.registrationHandle(), -1);
    EXPECT_EQ(host.postCommand(3), 0);
    EXPECT_EQ(host.postCommand(0), 1);
    // Nothing runs at once; the host is registered once.
    EXPECT_TRUE(host.executed.empty());
    EXPECT_NE(host.registrationHandle(), -1);
    EXPECT_EQ(host.deferredWork().count(), 1u);

    // A run for another handle runs nothing.
    host.runQueuedCommands(host.deferredWork(), host.registrationHandle() + 1);
    host.runQueuedCommands(host.deferredWork(), -1);
    EXPECT_TRUE(host.executed.empty());
    EXPECT_EQ(host.queuedCount(), 2u);

    host.runDeferredWork();
    EXPECT_EQ(host.executed, (std::vector<int32_t>{3, 0}));
    EXPECT_EQ(host.queuedCount(), 0u);
    // One registration runs the queue once.
    EXPECT_EQ(host.registrationHandle(), -1);
    EXPECT_EQ(host.deferredWork().count(), 0u);
    // Queued commands skip the controls' notice but the client hears each.
    EXPECT_EQ(client.ran, (std::vector<int32_t>{3, 0}));
}

TEST_F(ReaderHostTest, ACodeAlreadyWaitingIsNotQueuedTwice) {
    // What a page that becomes ready twice before the loop turns posts.
    EXPECT_EQ(host.postCommand(90), 0);
    EXPECT_EQ(host.postCommand(88), 1);
    EXPECT_EQ(host.postCommand(90), 0);
    EXPECT_EQ(host.postCommand(88), 1);
    EXPECT_EQ(host.queuedCount(), 2u);
    host.runDeferredWork();
    EXPECT_EQ(host.executed, (std::vector<int32_t>{90, 88}));
    host.runDeferredWork();
    EXPECT_EQ(host.executed.size(), 2u);
    // The next post registers again.
    host.postCommand(90);
    host.runDeferredWork();
    EXPECT_EQ(host.executed, (std::vector<int32_t>{90, 88, 90}));
}

TEST(ReaderHostQueue, AHostDestroyedByAQueuedCommandStopsTheRun) {
    auto* host = new Host();
    std::vector<int32_t> ran;
    // A shell closes its host the way every closing object goes.
    host->onPlatformCommand = [&](int32_t code) {
        ran.push_back(code);
        destroyWhenIdle(host);
    };
    host->postCommand(4);
    host->postCommand(17);
    DeferredWorkTable& table = host->deferredWork();
    const intptr_t handle = host->registrationHandle();
    // The table is the host's own: it goes with the host once the run is
    // over, and the closed host runs nothing more.
    host->runQueuedCommands(table, handle);
    EXPECT_EQ(ran, std::vector<int32_t>{4});
}

TEST_F(ReaderHostTest, CommandsOutsideTheTableOnlyNotifyTheClient) {
    settings.setSelectionAction(3);
    host.executeCommand(123, false);
    EXPECT_EQ(client.ran, (std::vector<int32_t>{123}));
    EXPECT_TRUE(host.opened.empty());
    EXPECT_TRUE(host.platformCommands.empty());
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(settings.selectionAction(), 3);
    // The shell's own commands go to its hook.
    for (int32_t code : {4, 6, 7, 10, 17, 20, 113})
        host.executeCommand(code, false);
    EXPECT_EQ(host.platformCommands, (std::vector<int32_t>{4, 6, 7, 10, 17, 20, 113}));
}

TEST_F(ReaderHostTest, SelectionActionCommandsSetTheAction) {
    const int32_t actions[] = {0, 1, 3, 2, 4, 5, 6, 7, 8, 9};
    for (int32_t code = 56; code <= 65; ++code) {
        host.executeCommand(code, false);
        EXPECT_EQ(settings.selectionAction(), actions[code - 56]) << code;
    }
}

TEST_F(ReaderHostTest, SelectionActionNineRunsNoCommandAndShowsNoMenu) {
    settings.setSelectionAction(9);
    host.onSelection(nullptr, 10, 20, wide("harbour"), 9, Point{5, 5});
    EXPECT_TRUE(host.executed.empty());
    EXPECT_TRUE(host.menus.empty());
    // Action 0 shows the text's menu.
    settings.setSelectionAction(0);
    host.onSelection(nullptr, 10, 20, wide("harbour"), 9, Point{5, 5});
    ASSERT_EQ(host.menus.size(), 1u);
    EXPECT_EQ(host.menus[0], (std::vector<std::pair<int32_t, int32_t>>{{45, 5092}, {49, 5088}}));
    // Actions 1 to 8 run their command at once.
    const int32_t commands[] = {42, 45, 43, 44, 53, 54, 49, 41};
    for (int32_t action = 1; action <= 8; ++action) {
        settings.setSelectionAction(action);
        host.executed.clear();
        host.onSelection(nullptr, 10, 20, wide("harbour"), 9, Point{5, 5});
        EXPECT_EQ(host.executed, (std::vector<int32_t>{commands[action - 1]})) << action;
    }
    EXPECT_EQ(host.menus.size(), 1u);
}

TEST_F(ReaderHostTest, AWordPickedWithoutARangeIsStored) {
    host.onSelection(nullptr, 7, 7, wide("word"), 1041, Point{});
    EXPECT_EQ(narrow(host.storedText()), "word");
    EXPECT_EQ(host.storedTextLanguage(), 1041);
    // A real range empties it.
    host.onSelection(nullptr, 7, 9, wide("wo"), 9, Point{});
    EXPECT_TRUE(host.storedText().isEmpty());
    EXPECT_EQ(host.storedTextLanguage(), 0);
}

TEST_F(ReaderHostTest, MessagesByTextId) {
    EXPECT_TRUE(host.showMessageById(-1, 5154, 2));
    EXPECT_TRUE(host.showMessageById(-1, 4999, 2)); // unknown: an empty text
    const WideString arguments[] = {wide("interactions"), wide("3")};
    EXPECT_EQ(host.showFormattedMessage(-1, 5017, 2, arguments, 2), 1);
    EXPECT_EQ(host.messages, (std::vector<std::string>{"https://help.example/reader", "",
                                                       "Cart interactions holds 3"}));
    // The desktop host shows nothing.
    DesktopReaderHost desktop;
    desktop.setPlatform(&platform);
    EXPECT_FALSE(desktop.showMessageById(-1, 5154, 2));
}

// A child of the window that records the areas it is laid out in.
class Strip : public Control {
public:
    std::vector<Rect> areas;
    bool hitTest(const Point&) override { return false; }
    Rect layOut(const Rect& available) override {
        areas.push_back(available);
        return available;
    }
    int32_t layer() override { return 0; }
};

TEST_F(ReaderHostTest, TheViewRectIsAppliedWhenItChangesOrIsForced) {
    GdiWindow window(&host);
    Strip strip;
    ASSERT_TRUE(strip.setParent(&window));
    host.setWindow(&window);
    const Rect area{0, 0, 320, 240};
    host.setViewRect(area, false);
    ASSERT_EQ(strip.areas.size(), 1u);
    EXPECT_EQ(strip.areas[0], area);
    host.setViewRect(area, false); // the stored one
    EXPECT_EQ(strip.areas.size(), 1u);
    host.setViewRect(area, true);
    EXPECT_EQ(strip.areas.size(), 2u);
    // While updates are suspended only a forced area is applied.
    host.suspendUpdates();
    host.setViewRect(Rect{0, 0, 200, 100}, false);
    EXPECT_EQ(strip.areas.size(), 2u);
    EXPECT_EQ(host.storedViewRect(), area);
    host.setViewRect(Rect{0, 0, 200, 100}, true);
    EXPECT_EQ(strip.areas.size(), 3u);
    host.resumeUpdates();
    host.setViewRect(Rect{0, 0, 300, 100}, false);
    EXPECT_EQ(strip.areas.size(), 4u);
    strip.detachFromParent();
    host.setWindow(nullptr);
}

TEST_F(ReaderHostTest, TheProgressBarShowsOnTheBookPageOnly) {
    GdiWindow window(&host);
    host.setWindow(&window);
    settings.setProgressBar(1);
    host.showProgressBar(nullptr, 1);
    ReadingProgressBar* bar = host.progressBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->isShown(), 1);
    EXPECT_EQ(bar->window(), &window);
    host.showProgressBar(nullptr, 1); // kept, not made again
    EXPECT_EQ(host.progressBar(), bar);
    settings.setProgressBar(0);
    host.refreshIndicators();
    EXPECT_EQ(bar->isShown(), 0);
    host.showProgressBar(nullptr, 4); // a list page
    EXPECT_EQ(host.progressBar(), nullptr);
    EXPECT_EQ(window.childCount(), 0u);
    // Command 115 toggles the flag.
    host.showProgressBar(nullptr, 1);
    host.executeCommand(115, false);
    EXPECT_EQ(settings.progressBar(), 1);
    EXPECT_EQ(host.progressBar()->isShown(), 1);
    host.executeCommand(115, false);
    EXPECT_EQ(settings.progressBar(), 0);
    host.showProgressBar(nullptr, 2);
    host.setWindow(nullptr);
}

// A face for a text no face shows is the installed family that shows it,
// registered once.
TEST_F(FontFolderTest, TheHostRegistersTheFamilyThatShowsAText) {
    add("latin.ttf", testfonts::boxFont(u"Times New Roman"));
    auto han = testfonts::boxFont(u"Pwg Han");
    for (uint32_t c = 0x4E00; c < 0x4E40; ++c)
        han.characters.push_back(c);
    han.unicodeRange[1] |= 1u << (59 - 32);
    add("han.ttf", han);
    use();
    DesktopReaderHost host;
    const EncodedString ideographs("\xE4\xB8\x80\xE4\xB8\x81");
    EXPECT_EQ(host.chooseFaceForText(EncodedString("plain"), 0), 0u);
    const uint32_t faces = host.count();
    host.setNoProbing(true); // stored headers only: no family is searched
    EXPECT_EQ(host.chooseFaceForText(ideographs, 0), 0u);
    EXPECT_EQ(host.count(), faces);
    host.setNoProbing(false);
    EXPECT_EQ(host.chooseFaceForText(ideographs, 0), 4u);
    EXPECT_EQ(std::u16string(host.faceName(4)), u"Pwg Han");
    EXPECT_EQ(host.chooseFaceForText(ideographs, 1), 4u);
    EXPECT_EQ(host.count(), 5u); // face 3 stays empty
    // No family shows it: the face stays.
    EXPECT_EQ(host.chooseFaceForText(EncodedString("\xD0\x96"), 2), 2u); // Cyrillic
}

TEST(ReaderHostWindow, AHandlerThatDestroysTheWindowReturnsSafely) {
    ReaderApp app;
    ASSERT_FALSE(createReaderApp(&app));
    ASSERT_FALSE(openBookInApp(&app, new SessionHostObject()));
    BookWindow* window = app.mainWindow();
    // The window's host, replaced by one whose hook closes the window.
    auto* host = new Host();
    host->setPlatform(app.platform());
    host->setWindow(window->drawing());
    host->setSession(window->session());
    host->setSettings(window->settings());
    Client client;
    host->setClient(&client);
    // The old host stays until the drawing window made on it is gone.
    std::unique_ptr<ReaderHost> old = window->setHost(std::unique_ptr<ReaderHost>(host));
    window->session()->setHost(host);
    host->onPlatformCommand = [&](int32_t) { delete window; };
    host->executeCommand(4, false);
    EXPECT_EQ(app.mainWindow(), nullptr);
    EXPECT_TRUE(app.windows().empty());
    EXPECT_TRUE(client.ran.empty()); // the host went before it could tell
}

// A window's session that hears the commands passed to it.
class CommandLog : public PrimaryReadingSession {
public:
    using PrimaryReadingSession::PrimaryReadingSession;
    std::vector<int32_t> got;
    void executeCommand(int32_t command) override { got.push_back(command); }
};

TEST_F(ReaderHostTest, SelectionActionCommandsTellTheSessionToSelect) {
    ScriptValueStore values;
    CommandLog session(&values);
    host.setSession(&session);
    struct Case {
        int32_t code;
        int32_t action;
        std::vector<int32_t> sent;
    } cases[] = {{56, 0, {40}}, {57, 1, {40}}, {58, 3, {40}}, {59, 2, {87}}, {60, 4, {40}},
                 {61, 5, {40}}, {62, 6, {40}}, {63, 7, {40}}, {64, 8, {40}}, {65, 9, {}}};
    for (const Case& c : cases) {
        session.got.clear();
        host.executeCommand(c.code, false);
        EXPECT_EQ(settings.selectionAction(), c.action) << c.code;
        EXPECT_EQ(session.got, c.sent) << c.code;
    }
    // Page and view commands go to the session too; the window frame's do not.
    session.got.clear();
    for (int32_t code : {13, 66, 91, 105, 112, 74})
        host.executeCommand(code, false);
    EXPECT_EQ(session.got, (std::vector<int32_t>{13, 66, 91, 105, 112}));
    host.setSession(nullptr);
}

// A session that hears the page commands the host asks it to run, as
// (function, object) pairs.
class PageCommandLog : public PrimaryReadingSession {
public:
    using PrimaryReadingSession::PrimaryReadingSession;
    std::vector<std::pair<int32_t, int32_t>> got;
    bool runCommand(const OebUrl&, const WindowCommand& command) override {
        got.emplace_back(command.functionId, command.objectId);
        return true;
    }
    bool runCommandOnSource(const WindowCommand& command) override {
        got.emplace_back(command.functionId, command.objectId);
        return true;
    }
};

TEST_F(ReaderHostTest, PageCommandsGoToTheirObjects) {
    // The index search and the contents run on the document; the word list
    // and the reading history are window commands.
    ScriptValueStore values;
    PageCommandLog session(&values);
    host.setSession(&session);
    settings.setHomeAddress(EncodedString("oeb:library"));
    struct Case {
        int32_t code;
        std::pair<int32_t, int32_t> sent;
    } cases[] = {{2, {69, 23}}, {24, {54, 23}}, {101, {109, 25}}, {102, {115, 25}}};
    for (const Case& c : cases) {
        session.got.clear();
        host.executeCommand(c.code, false);
        EXPECT_EQ(session.got, (std::vector<std::pair<int32_t, int32_t>>{c.sent})) << c.code;
    }
    host.setSession(nullptr);
}

// The window made by the reader application's setup.
class HostInWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(createReaderApp(&app));
        ASSERT_FALSE(openBookInApp(&app, new SessionHostObject()));
        session = app.mainSession();
        ASSERT_NE(session, nullptr);
        host = app.mainWindow()->host();
    }
    ReaderApp app;
    PrimaryReadingSession* session = nullptr;
    ReaderHost* host = nullptr;
};

TEST_F(HostInWindow, CommandsPostedTwiceRunOnceOnTheNextTurn) {
    Client client(session);
    // What the session posts each time a page becomes ready.
    for (int i = 0; i < 2; ++i) {
        host->postCommand(90);
        host->postCommand(88);
    }
    ASSERT_EQ(host->queuedCount(), 2u);
    EXPECT_EQ(host->queuedAt(0), 90);
    EXPECT_EQ(host->queuedAt(1), 88);
    EXPECT_TRUE(client.ran.empty());
    host->runDeferredWork();
    EXPECT_EQ(client.ran, (std::vector<int32_t>{90, 88}));
    EXPECT_EQ(host->queuedCount(), 0u);
    host->runDeferredWork();
    EXPECT_EQ(client.ran.size(), 2u);
}

TEST_F(HostInWindow, PopupsStillShownWhenTheWindowClosesGoWithIt) {
    // The host's one-row popup, and a popup of the window made by anything
    // else.
    PopupListWindow* note = host->showTextPopup(wide("A note"), 0, Point{4, 4});
    ASSERT_NE(note, nullptr);
    auto* other = new PopupWindow(app.mainWindow()->drawing());
    ASSERT_TRUE(other->setShown(true));
    WeakRef noteAlive(&note->weakRefs());
    WeakRef otherAlive(&other->weakRefs());
    delete app.mainWindow();
    EXPECT_EQ(app.mainWindow(), nullptr);
    EXPECT_FALSE(noteAlive.alive());
    EXPECT_FALSE(otherAlive.alive());
}

TEST_F(HostInWindow, TheSelectionMenuOffersWhatTheRangeAllows) {
    fixtures::TempFolder folder;
    auto* file = new AnnotationFile();
    ASSERT_EQ(file->open(EncodedString(folder.path("book.vela").c_str()),
                         reinterpret_cast<const uint8_t*>("Book"), 4),
              0);
    file->addMark(100, 200, 0, 0, 0, kMarkHighlight);
    session->setAnnotations(file);
    file->release();
    Host menus;
    menus.setSettings(host->settings());
    using Menu = std::vector<std::pair<int32_t, int32_t>>;
    struct Case {
        uint32_t start;
        uint32_t end;
        const char* text;
        Menu menu;
    } cases[] = {
        {150, 180, "", {{42, 5087}, {41, 5089}, {43, 5085}, {44, 5091}, {53, 5094}}},
        {300, 400, "", {{42, 5087}, {43, 5085}, {44, 5091}, {53, 5094}}},
        {300,
         400,
         "word",
         {{45, 5092}, {49, 5088}, {42, 5087}, {43, 5085}, {44, 5091}, {53, 5094}}},
        {120, 120, "word", {{45, 5092}, {49, 5088}}}, // a picked word: no range
    };
    for (const Case& c : cases) {
        menus.menus.clear();
        menus.onSelection(session, c.start, c.end, wide(c.text), 9, Point{4, 4});
        ASSERT_EQ(menus.menus.size(), 1u) << c.start;
        EXPECT_EQ(menus.menus[0], c.menu) << c.start;
    }
    // While a note is being entered its commit takes the note entry's place.
    class NoteHost : public Host {
    public:
        bool noteBeingEntered() override { return true; }
    } noting;
    noting.setSettings(host->settings());
    noting.onSelection(session, 300, 400, WideString(), 9, Point{});
    ASSERT_EQ(noting.menus.size(), 1u);
    EXPECT_EQ(noting.menus[0], (Menu{{42, 5087}, {43, 5085}, {44, 5091}, {54, 5095}}));
    session->setAnnotations(nullptr);
    noting.menus.clear();
    noting.onSelection(session, 300, 400, WideString(), 9, Point{});
    ASSERT_EQ(noting.menus.size(), 1u);
    EXPECT_EQ(noting.menus[0], (Menu{{54, 5095}}));
    // Without an annotation file a range with no text offers nothing.
    session->setAnnotations(nullptr);
    menus.menus.clear();
    menus.onSelection(session, 150, 180, WideString(), 9, Point{});
    EXPECT_TRUE(menus.menus.empty());
}

} // namespace
