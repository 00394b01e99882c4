// Closing a book window, or deleting the whole application, from inside a
// call the window is still running: a page script's event handler whose
// command closes its own window, and a client that deletes the application
// from a callback of a page turn begun by a key. Each part goes when the
// call is over; nothing runs on what was closed (the sanitized build checks
// the frames that return through it).

#include "tests/bookengine/session/SessionTestSupport.h"

#include "bookengine/base/DispatchScope.h"
#include "bookengine/layout/PageStep.h"
#include "bookengine/reader/ReaderClientCallbacks.h"
#include "bookengine/session/BookWindow.h"
#include "bookengine/session/ReaderApp.h"
#include "bookengine/session/ReaderHost.h"
#include "bookengine/session/ReadingSession.h"

#include <functional>
#include <string>

using namespace sessiontest;

namespace {

// Runs the action on the first page change or page image of the session.
// Registered the plain way, it outlives the session its action closes.
class ClosingClient : public ReaderClientCallbacks {
public:
    ClosingClient(ReaderClientHost* session, std::function<void()> action)
        : ReaderClientCallbacks(session, nullptr, 0), m_action(std::move(action)) {}
    void pageChanged() override { fire(); }
    void pageImageMade() override { fire(); }
    void commandRan(int32_t) override { ++commandsTold; }
    int fired = 0;
    int commandsTold = 0;
    // The dispatch depth the action ran at: the close happened inside the
    // window's call.
    int depthAtClose = -1;

private:
    void fire() {
        if (fired++ == 0) {
            depthAtClose = DispatchScope::depth();
            m_action();
        }
    }
    std::function<void()> m_action;
};

// An application with its main window's session started, none of it
// deleted by the test but through the application.
class AppTest : public BookFolderTest {
protected:
    void startApp() {
        app = new ReaderApp();
        ASSERT_FALSE(createReaderApp(app));
        ASSERT_FALSE(openBookInApp(app, new SessionHostObject()));
        session = app->mainSession();
        ASSERT_NE(session, nullptr);
        ASSERT_TRUE(session->start(true));
    }
    void TearDown() override {
        delete app;
        BookFolderTest::TearDown();
    }

    ReaderApp* app = nullptr;
    PrimaryReadingSession* session = nullptr;
};

class WindowTeardown : public AppTest {
protected:
    void SetUp() override {
        BookFolderTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(startApp());
        const BookText text = makeBookText(false, 12);
        ASSERT_NE(openBook(text.html), nullptr);
        ASSERT_TRUE(session->openBookFile(pathText.c_str()));
        setLayoutViewSize(320, 240, session->layout(), 0, session);
        session->startUp();
        session->setBounds(Rect{0, 0, 320, 240});
    }
};

TEST_F(WindowTeardown, APageScriptWhoseHandlerClosesItsOwnWindowReturnsThroughIt) {
    // The handler turns the page; the shell closes the window when told.
    ClosingClient client(session, [this] { delete app->mainWindow(); });
    ReaderHost* host = app->mainWindow()->host();
    ASSERT_NE(host, nullptr);
    WideString result;
    session->runWidgetEvent(nullptr, WideString(u"window.document.goto_page(2)"), Point{4, 4},
                            &result);
    EXPECT_EQ(client.fired, 1);
    EXPECT_GT(client.depthAtClose, 0);
    // Once the event is over the window is gone with its parts.
    EXPECT_EQ(app->mainWindow(), nullptr);
    EXPECT_TRUE(app->windows().empty());
    EXPECT_EQ(app->mainSession(), nullptr);
    EXPECT_EQ(DispatchScope::depth(), 0);
    // The callbacks, still here, have no session any more.
    EXPECT_EQ(client.session(), nullptr);
    EXPECT_FALSE(client.runCommand(u"next"));
}

TEST_F(WindowTeardown, AClientThatDeletesTheApplicationWhileAPageTurnDrawsIsSurvived) {
    ClosingClient client(session, [this] {
        ReaderApp* doomed = app;
        app = nullptr;
        delete doomed;
    });
    // The page-down key of the book page starts the turn.
    KeyEvent key;
    key.key = 13;
    EXPECT_TRUE(session->bookPage().handleKey(key));
    EXPECT_EQ(client.fired, 1);
    EXPECT_GT(client.depthAtClose, 0);
    EXPECT_EQ(app, nullptr);
    EXPECT_EQ(DispatchScope::depth(), 0);
}

TEST_F(WindowTeardown, AHostCommandThatClosesTheWindowTellsTheClientNothing) {
    // The font grows by command 11; the page it lays out again closes the
    // window, and the host that ran the command tells the client no more.
    ClosingClient client(session, [this] { delete app->mainWindow(); });
    app->mainWindow()->host()->executeCommand(11, false);
    EXPECT_EQ(client.fired, 1);
    EXPECT_EQ(client.commandsTold, 0);
    EXPECT_EQ(app->mainWindow(), nullptr);
}

// The window closed from one kind of callback, in the middle of each of the
// session's operations that call out: the operation carries on through a
// closed document and the client hears nothing more of the window.
enum class CloseOn { PageChanged, HistoryEntryAdded, DocumentLoaded };

class WatchingClient : public ReaderClientCallbacks {
public:
    WatchingClient(ReaderClientHost* session, CloseOn when, std::function<void()> close)
        : ReaderClientCallbacks(session, nullptr, 0), m_when(when), m_close(std::move(close)) {}
    void pageChanged() override { heard(CloseOn::PageChanged); }
    void historyEntryAdded(int32_t) override { heard(CloseOn::HistoryEntryAdded); }
    void documentLoaded() override { heard(CloseOn::DocumentLoaded); }
    void layoutStarted() override { heard(); }
    void pageReady() override { heard(); }
    void pageImageMade() override { heard(); }
    void markChanged() override { heard(); }
    bool navigationFilter(const WideString&) override {
        heard();
        return true;
    }

    bool closed = false;
    int heardAfterClose = 0;

private:
    void heard() {
        if (closed)
            ++heardAfterClose;
    }
    void heard(CloseOn what) {
        if (closed) {
            ++heardAfterClose;
        } else if (what == m_when) {
            closed = true;
            m_close();
        }
    }
    CloseOn m_when;
    std::function<void()> m_close;
};

struct ClosingCase {
    const char* name;
    CloseOn when;
    std::function<void(PrimaryReadingSession&, const WideString& otherBook)> action;
};

class WindowClosedMidOperation : public AppTest, public ::testing::WithParamInterface<ClosingCase> {
protected:
    void SetUp() override {
        BookFolderTest::SetUp();
        const BookText text = makeBookText(false, 24);
        ASSERT_NE(openBook(text.html, "a.prc"), nullptr);
        ASSERT_NE(openBook(text.html, "b.prc"), nullptr);
        ASSERT_NO_FATAL_FAILURE(startApp());
        ASSERT_TRUE(setLayoutViewSize(320, 240, session->layout(), 0, session));
        session->setBounds(Rect{0, 0, 320, 240});
        NavigateStatus status;
        ASSERT_TRUE(session->navigate(pathOf("a.prc"), true, status));
        // One place gone to, so that there is a way back.
        ASSERT_TRUE(session->navigate(WideString(u"##-pos3000"), false, status));
    }
    WideString pathOf(const char* name) {
        const std::string path = (dir / name).string();
        return WideString(std::u16string(path.begin(), path.end()).c_str());
    }
};

TEST_P(WindowClosedMidOperation, TheSessionGoesAfterTheCallAndTheClientHearsNoMore) {
    const ClosingCase& c = GetParam();
    int depthAtClose = -1;
    WatchingClient client(session, c.when, [&] {
        depthAtClose = DispatchScope::depth();
        delete app->mainWindow();
    });
    c.action(*session, pathOf("b.prc"));
    ASSERT_TRUE(client.closed);
    EXPECT_GT(depthAtClose, 0);
    EXPECT_EQ(client.heardAfterClose, 0);
    EXPECT_EQ(app->mainWindow(), nullptr);
    EXPECT_EQ(app->mainSession(), nullptr);
    EXPECT_EQ(DispatchScope::depth(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Operations, WindowClosedMidOperation,
    ::testing::Values(
        ClosingCase{"PageTurn", CloseOn::PageChanged,
                    [](PrimaryReadingSession& s, const WideString&) {
                        s.gotoPageRelative(PageStep::kScreenForward);
                    }},
        ClosingCase{"FontSize", CloseOn::PageChanged,
                    [](PrimaryReadingSession& s, const WideString&) { s.changeFontSize(2); }},
        ClosingCase{"PageNumber", CloseOn::HistoryEntryAdded,
                    [](PrimaryReadingSession& s, const WideString&) { s.gotoPage(3); }},
        ClosingCase{"Back", CloseOn::PageChanged,
                    [](PrimaryReadingSession& s, const WideString&) { s.back(); }},
        ClosingCase{"AnotherBookBeforeItOpens", CloseOn::HistoryEntryAdded,
                    [](PrimaryReadingSession& s, const WideString& other) {
                        NavigateStatus status;
                        EXPECT_FALSE(s.navigate(other, true, status));
                    }},
        ClosingCase{"AnotherBookOnceLoaded", CloseOn::DocumentLoaded,
                    [](PrimaryReadingSession& s, const WideString& other) {
                        NavigateStatus status;
                        s.navigate(other, true, status);
                    }}),
    [](const ::testing::TestParamInfo<ClosingCase>& info) { return info.param.name; });

} // namespace
