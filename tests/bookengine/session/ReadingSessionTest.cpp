// The reading session of a book window made by the reader application's
// setup: refresh batching as the window's frame sees it, the font size
// steps, closing, the window's start and detach against a settings file,
// and callbacks that destroy the application while the session calls out.

#include "tests/bookengine/session/SessionTestSupport.h"

#include "bookengine/base/BigEndian.h"
#include "bookengine/content/AnnotationFile.h"
#include "bookengine/layout/GdiWindow.h"
#include "bookengine/layout/HandlerList.h"
#include "bookengine/layout/KeyCode.h"
#include "bookengine/layout/LayoutContext.h"
#include "bookengine/layout/PageStep.h"
#include "bookengine/layout/WindowFrame.h"
#include "bookengine/reader/ReaderClientCallbacks.h"
#include "bookengine/session/BookWindow.h"
#include "bookengine/session/ReaderApp.h"
#include "bookengine/session/ReaderHost.h"
#include "bookengine/session/ReaderSettings.h"
#include "bookengine/session/ReadingSession.h"

using namespace sessiontest;

namespace {

// The tests drive a real application, window and session over a book written to a folder, and
// watch them through listeners and client callbacks. The fixture makes only the application; each
// test then binds the window, and, where it needs pages to turn, starts the session and opens a
// book of several screens. A settings file, when wanted, has to be given before the window is
// bound. The session belongs to the application, so the fixture's session pointer is dead as soon
// as the application is deleted, and binding again replaces it.
constexpr uint32_t kGPAR = fourCC("GPAR");

// The areas the window frame is told to redraw.
class RedrawLog : public Handler {
public:
    // The cast is unchecked, so this handler may only be added to a list whose argument is a Rect.
    // The area is copied, since the pointer belongs to the caller.
    int handle(const void* argument) override {
        areas.push_back(*static_cast<const Rect*>(argument));
        return 0;
    }
    std::vector<Rect> areas;
};

class SessionTest : public BookFolderTest {
protected:
    void SetUp() override {
        BookFolderTest::SetUp();
        app = new ReaderApp();
        ASSERT_FALSE(createReaderApp(app));
    }
    // Tests that destroy the application themselves set app to null, which makes the delete here
    // do nothing. The settings file is released after the application, because the test holds a
    // reference of its own beside the application's.
    void TearDown() override {
        delete app;
        if (settingsFile)
            settingsFile->release();
        BookFolderTest::TearDown();
    }
    // A settings file of the application, opened new.
    void giveSettingsFile() {
        settingsFile = new AnnotationFile();
        const std::string path = (dir / "settings.pws").string();
        ASSERT_FALSE(settingsFile->openSettings(EncodedString(path.c_str()), false));
        app->setSettingsFile(RefPtr<AnnotationFile>(settingsFile));
    }
    void bindBook() {
        ASSERT_FALSE(openBookInApp(app, new SessionHostObject()));
        session = app->mainSession();
        ASSERT_NE(session, nullptr);
    }
    // A started session on a book of several screens.
    void openSessionOnBook() {
        // Starting the session opens no book, so the file is opened explicitly afterwards. The
        // view size is set before startUp and the bounds after it. The redraw log is attached
        // last, so that it holds nothing from this preparation.
        bindBook();
        ASSERT_TRUE(session->start(true));
        const BookText text = makeBookText(false, 12);
        ASSERT_NE(openBook(text.html), nullptr);
        ASSERT_TRUE(session->openBookFile(pathText.c_str()));
        setLayoutViewSize(320, 240, session->layout(), 0, session);
        session->startUp();
        session->setBounds(Rect{0, 0, 320, 240});
        frame()->addListener(&redraws);
    }
    WindowFrame* frame() { return app->mainWindow()->frame().frame(); }
    uint32_t windowOpenWord() {
        // The filler is neither 0 nor 1, the two values the tests expect, so a read that answers
        // success without storing a word cannot pass for a real result.
        uint32_t value = 0xABABABAB;
        EXPECT_EQ(settingsFile->readU32(kHeaderRecordRef, kGPAR, 300, &value), 0);
        return value;
    }

    ReaderApp* app = nullptr;
    PrimaryReadingSession* session = nullptr;
    AnnotationFile* settingsFile = nullptr;
    // A member of the fixture rather than of a test, so it is still alive when TearDown deletes
    // the application and its window frame.
    RedrawLog redraws;
};

TEST_F(SessionTest, PageTurnsInOneBatchRedrawOnceAndAFullRequestStaysFull) {
    openSessionOnBook();
    // The two kinds of request are told apart by their area alone: a full one redraws the whole
    // frame, a partial one only the session's bounds.
    const Rect whole{0, 0, frame()->width(), frame()->height()};
    const Rect bounds = session->bounds();
    {
        // The batch ends with its scope, and the redraw happens in its destructor. Both page turns
        // therefore have to sit inside the braces, and the log is read once while the batch is
        // open and once after it.
        RefreshBatch batch(session);
        ASSERT_TRUE(session->gotoPageRelative(PageStep::kScreenForward));
        ASSERT_TRUE(session->gotoPageRelative(PageStep::kScreenForward));
        EXPECT_TRUE(redraws.areas.empty());
        EXPECT_TRUE(session->refreshBatching().wanted());
    }
    ASSERT_EQ(redraws.areas.size(), 1u);
    EXPECT_EQ(redraws.areas[0], bounds);
    EXPECT_EQ(session->refreshBatching().depth(), 0);

    // Full, then partial, inside nested batches: one full redraw at the end
    // of the outermost.
    redraws.areas.clear();
    {
        // Depth goes 1, 2, 1, 0 here. Leaving the inner batch must not redraw, and neither of the
        // two partial requests may weaken the full one made first.
        RefreshBatch outer(session);
        session->requestRefresh(true);
        {
            RefreshBatch inner(session);
            session->requestRefresh(false);
        }
        EXPECT_TRUE(redraws.areas.empty());
        session->requestRefresh(false);
    }
    ASSERT_EQ(redraws.areas.size(), 1u);
    EXPECT_EQ(redraws.areas[0], whole);

    // Outside a batch every request redraws at once.
    redraws.areas.clear();
    session->requestRefresh(false);
    session->requestRefresh(true);
    ASSERT_EQ(redraws.areas.size(), 2u);
    EXPECT_EQ(redraws.areas[0], bounds);
    EXPECT_EQ(redraws.areas[1], whole);
}

// Counts the page changes the session tells its client of.
class PageChangeLog : public ReaderClientCallbacks {
public:
    // Handing the session to the base constructor is what registers the log. A test keeps it as a
    // local, so it is gone before TearDown deletes the session.
    explicit PageChangeLog(ReaderClientHost* session)
        : ReaderClientCallbacks(session, nullptr, 0) {}
    void pageChanged() override { ++changes; }
    int changes = 0;
};

TEST_F(SessionTest, TheViewsPageCommandsTurnAsThePageStepsDo) {
    openSessionOnBook();
    PageChangeLog client(session);
    struct Way {
        const char* name;
        std::function<bool(PrimaryReadingSession&, bool forward)> turn;
    };
    const Way ways[] = {
        {"page step", [](PrimaryReadingSession& s,
                         bool forward) { return s.gotoPageRelative(forward ? 2 : -2); }},
        {"view command",
         [](PrimaryReadingSession& s, bool forward) {
             return s.navigation().performCommand(forward ? 66 : 67);
         }},
    };
    const uint32_t start = session->layout()->currentPosition();
    std::vector<uint32_t> reached;
    // Each way turns forward and then back, so the second way begins at the same position as the
    // first. That makes reached[0] and reached[1] comparable: both are one forward turn from
    // start.
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        for (bool forward : {true, false}) {
            redraws.areas.clear();
            client.changes = 0;
            ASSERT_TRUE(way.turn(*session, forward));
            if (forward)
                reached.push_back(session->layout()->currentPosition());
            EXPECT_EQ(client.changes, 1);
            ASSERT_EQ(redraws.areas.size(), 1u);
            EXPECT_EQ(redraws.areas[0], session->bounds());
        }
        EXPECT_EQ(session->layout()->currentPosition(), start);
    }
    EXPECT_GT(reached[0], start);
    EXPECT_EQ(reached[1], reached[0]);
}

// One line and then three make four lines, and the way back undoes them in reverse: three back
// must land exactly on the one-line position, one more on the start. The comparisons with
// nextScreen need a screen that holds more than four lines.
TEST_F(SessionTest, APageStepOfLinesMovesTheBookPageByLines) {
    openSessionOnBook();
    LayoutContext* layout = session->layout();
    const uint32_t start = layout->currentPosition();
    ASSERT_TRUE(session->gotoPageRelative(PageStep::kScreenForward));
    const uint32_t nextScreen = layout->currentPosition();
    ASSERT_TRUE(session->gotoPageRelative(PageStep::kScreenBack));
    ASSERT_EQ(layout->currentPosition(), start);

    ASSERT_TRUE(session->gotoPageRelative(PageStep::kLineForward));
    const uint32_t oneLine = layout->currentPosition();
    EXPECT_GT(oneLine, start);
    EXPECT_LT(oneLine, nextScreen);
    ASSERT_TRUE(session->gotoPageRelative(PageStep::kThreeLinesForward));
    const uint32_t fourLines = layout->currentPosition();
    EXPECT_GT(fourLines, oneLine);
    EXPECT_LT(fourLines, nextScreen);
    // A step of nothing still counts as success; it just leaves the position alone.
    ASSERT_TRUE(session->gotoPageRelative(PageStep::kSame));
    EXPECT_EQ(layout->currentPosition(), fourLines);
    ASSERT_TRUE(session->gotoPageRelative(PageStep::kThreeLinesBack));
    EXPECT_EQ(layout->currentPosition(), oneLine);
    ASSERT_TRUE(session->gotoPageRelative(PageStep::kLineBack));
    EXPECT_EQ(layout->currentPosition(), start);

    // The book page's line key takes the same step.
    KeyEvent key;
    key.key = KeyCode::kLineForward;
    // The page is at the start again by now, so the key has to reach the very position that the
    // first line step reached.
    ASSERT_TRUE(session->handleKey(key));
    EXPECT_EQ(layout->currentPosition(), oneLine);
}

TEST_F(SessionTest, FontSizeStepsAreClampedAndAStepOfNothingDoesNotRedraw) {
    openSessionOnBook();
    ReaderSettings* settings = session->settings();
    struct Case {
        int32_t from;
        int32_t steps;
        int32_t expected;
        size_t redraws;
    };
    // The platform's step is 1; its bounds are 8 and 110.
    const Case cases[] = {
        {20, 3, 23, 1}, {108, 5, 110, 1},  {110, 1, 110, 0}, {9, -4, 8, 1},
        {40, 0, 40, 0}, {100, 200, 44, 1}, // a step count is a signed byte: 200 is -56
    };
    // Worked through: 108 + 5 is 113 and is cut to 110, 9 - 4 is 5 and is raised to 8, and 100 -
    // 56 gives 44. From 110 a step up is cut back to 110, so nothing changes and no redraw is due.
    for (const Case& c : cases) {
        // The starting size is set before the log is cleared, so only redraws caused by the step
        // itself are counted.
        settings->setClampedFontSize(c.from);
        redraws.areas.clear();
        EXPECT_TRUE(session->changeFontSize(c.steps));
        EXPECT_EQ(settings->fontSize(), c.expected) << c.from << " " << c.steps;
        EXPECT_EQ(settings->storedFontSize(), c.expected) << c.from << " " << c.steps;
        EXPECT_EQ(redraws.areas.size(), c.redraws) << c.from << " " << c.steps;
    }
}

class DestroyedFile : public AnnotationFileListener {
public:
    void annotationFileDestroyed(AnnotationFile*) override { destroyed = true; }
    bool destroyed = false;
};

TEST_F(SessionTest, ClosingWithoutADocumentOnlyDropsTheAnnotationFile) {
    bindBook();
    auto* file = new AnnotationFile();
    // The file keeps a plain pointer to this local, so the file has to be destroyed before the
    // test returns; closing the document below does that.
    DestroyedFile listener;
    file->setListener(&listener);
    session->setAnnotations(file);
    file->release(); // the session's reference is the last
    EXPECT_FALSE(listener.destroyed);
    // The qualified call skips the override of the window's own session and runs only the base
    // class's closing. The plain virtual call would also detach the session from the window, and
    // the last check would fail.
    session->ReadingSession::closeDocument();
    EXPECT_TRUE(listener.destroyed);
    EXPECT_EQ(session->annotations(), nullptr);
    EXPECT_EQ(session->contentSource(), nullptr);
    EXPECT_EQ(session->url().kind, OebUrl::kEmpty);
    // The window stays attached: closing a document is not detaching.
    EXPECT_EQ(app->mainWindow()->host()->session(), session);
}

TEST_F(SessionTest, StartingWithoutOpeningSendsTheViewModeCommandAndOpensNothing) {
    // Commands 75-78 ask the window frame for orientations 0, 3, 2 and 1.
    const struct {
        int32_t viewMode;
        int32_t orientation;
    } cases[] = {{1, 1}, {2, 2}, {3, 3}, {7, 0}, {0, 0}};
    for (const auto& c : cases) {
        // Each case gets a new application, so no orientation or view mode is carried over from
        // the case before. TearDown deletes the last one.
        delete app;
        app = new ReaderApp();
        ASSERT_FALSE(createReaderApp(app));
        bindBook();
        // Another orientation asked for first: each case shows the command sent.
        frame()->handleCommand(c.orientation == 3 ? 78 : 76);
        // The mode must be set before the start, which reads it. With mode 3 the frame was first
        // asked for orientation 1, in the other cases for 3, so the expected value can only come
        // from the start. Mode 7 gives orientation 0, as mode 0 does.
        session->settings()->setViewMode(c.viewMode);
        EXPECT_TRUE(session->start(true)) << c.viewMode;
        EXPECT_EQ(frame()->requestedOrientation(), c.orientation) << c.viewMode;
        EXPECT_EQ(session->contentSource(), nullptr);
        EXPECT_EQ(session->currentPosition(), -1);
        // The session's own view is the window's frame "_main".
        ASSERT_EQ(session->frames().frameCount(), 1u);
        EXPECT_EQ(session->frames().frame(0).control, static_cast<Control*>(session));
        EXPECT_EQ(session->frames().frame(0).name.compareText(u"_main", 5, true), 0);
        EXPECT_EQ(session->frames().parent(), app->mainWindow()->drawing());
    }
}

TEST_F(SessionTest, TheWindowOpenWordIsSetWhileAWindowIsOpen) {
    giveSettingsFile();
    bindBook();
    EXPECT_EQ(windowOpenWord(), 0u);
    ASSERT_TRUE(session->start(true));
    EXPECT_EQ(windowOpenWord(), 1u);
    // Called through the session's own type, this runs the override, which clears the word and
    // unhooks the session from host and parent. The session object itself survives, so its parent
    // can still be asked for.
    session->closeDocument(); // the window's detach
    EXPECT_EQ(windowOpenWord(), 0u);
    EXPECT_EQ(app->mainWindow()->host()->session(), nullptr);
    EXPECT_EQ(session->parent(), nullptr);
}

TEST_F(SessionTest, WithoutASettingsFileTheWindowRunsOnThePlatformValuesAndWritesNothing) {
    bindBook();
    ReaderSettings* settings = session->settings();
    EXPECT_EQ(settings->faceNumber(), 3);
    EXPECT_EQ(settings->fontSizeMax(), 110);
    ASSERT_TRUE(session->start(true));
    // The application is destroyed before the folder is looked at, so that a file saved during
    // shutdown would be noticed too.
    delete app;
    app = nullptr;
    // Nothing was written beside the books.
    EXPECT_TRUE(std::filesystem::is_empty(dir));
}

TEST_F(SessionTest, AnUnreadableSettingsRecordLeavesThePlatformValues) {
    // A settings file whose record is too short for its colours.
    settingsFile = new AnnotationFile();
    const std::string path = (dir / "settings.pws").string();
    ASSERT_FALSE(settingsFile->openSettings(EncodedString(path.c_str()), false));
    // The short record replaces the header record before the application gets the file and the
    // window is bound, so the window's settings meet it on their first read.
    uint32_t ref = kHeaderRecordRef;
    ASSERT_EQ(settingsFile->putRecord(&ref, kGPAR, 0, 12), 0);
    app->setSettingsFile(RefPtr<AnnotationFile>(settingsFile));
    bindBook();
    ReaderSettings* settings = session->settings();
    EXPECT_EQ(settings->faceNumber(), 3);
    EXPECT_EQ(settings->fontSize(), settings->storedFontSize());
    EXPECT_FALSE(settings->fontName().isEmpty());
}

TEST_F(SessionTest, DestroyingAnApplicationWhoseSetupFailedSavesNothing) {
    giveSettingsFile();
    // Time and size are taken once the file exists and before the setup fails. Size is compared as
    // well because a quick rewrite may fall within the resolution of the time stamp.
    const auto before = std::filesystem::last_write_time(dir / "settings.pws");
    const auto size = std::filesystem::file_size(dir / "settings.pws");
    // No open options: the setup fails after the host was made, before the
    // window's settings and drawing window.
    EXPECT_TRUE(openBookInApp(app, nullptr));
    ASSERT_NE(app->mainWindow(), nullptr);
    EXPECT_NE(app->mainWindow()->host(), nullptr);
    EXPECT_EQ(app->mainWindow()->settings(), nullptr);
    EXPECT_EQ(app->mainWindow()->drawing(), nullptr);
    // This empties the application but does not free the object, so its parts can be queried
    // afterwards and TearDown can still delete it.
    destroyReaderApp(app);
    EXPECT_EQ(app->mainWindow(), nullptr);
    EXPECT_TRUE(app->windows().empty());
    EXPECT_EQ(app->platform(), nullptr);
    EXPECT_EQ(app->values(), nullptr);
    EXPECT_EQ(app->settingsFile(), nullptr);
    EXPECT_EQ(std::filesystem::last_write_time(dir / "settings.pws"), before);
    EXPECT_EQ(std::filesystem::file_size(dir / "settings.pws"), size);
    settingsFile->release(); // the test's own reference
    settingsFile = nullptr;
}

TEST_F(SessionTest, ACopiedSessionSharesTheWindowsPartsAndOwnsNone) {
    bindBook();
    std::unique_ptr<ReadingSession> copy(copySession(session));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->settings(), session->settings());
    EXPECT_EQ(copy->readerHost(), session->readerHost());
    EXPECT_EQ(copy->window(), session->window());
    EXPECT_EQ(copy->sourceManager(), app->sources());
    EXPECT_EQ(copy->scriptContext(), nullptr);
    EXPECT_EQ(copy->history().count(), 0);
    // The copy is destroyed in the middle of the test, so that the checks after it would catch a
    // copy that took the window's session or settings with it.
    copy.reset();
    // The window's parts outlive the copy.
    EXPECT_EQ(app->mainWindow()->host()->session(), session);
    EXPECT_EQ(session->settings()->fontSizeMax(), 110);
}

// Where the destroying client registers first, so that deleting it never
// reaches the session it destroyed.
class NoSession : public ReaderClientHost {
public:
    bool runWidgetEvent(const WideString&) override { return false; }
};

// Destroys the application when the session tells it that the page changed.
class DestroyingClient : public ReaderClientCallbacks {
public:
    DestroyingClient(ReaderClientHost* session, ReaderApp** app)
        : ReaderClientCallbacks(&s_none, nullptr, 0), m_app(app) {
        // The base class has registered the client with s_none, so the session is told of it here
        // by hand. The base destructor then deals only with s_none, which outlives every test.
        session->registerClientCallbacks(this, 0);
    }
    static NoSession s_none;
    void pageChanged() override {
        ++calls;
        // The fixture's pointer is cleared before the delete, so the test sees null and TearDown
        // does not delete a second time. The session that is making this call dies inside it; the
        // client does not, and the test deletes it.
        ReaderApp* app = *m_app;
        *m_app = nullptr;
        delete app;
    }
    int calls = 0;

private:
    ReaderApp** m_app;
};

NoSession DestroyingClient::s_none;

TEST_F(SessionTest, AClientThatDestroysTheApplicationMidOperationIsSurvived) {
    openSessionOnBook();
    frame()->removeListener(&redraws);
    auto* client = new DestroyingClient(session, &app);
    // A known size well inside the bounds makes the step of 2 a real change, to 22. At the upper
    // bound nothing would change and the callback might not come.
    session->settings()->setFontSize(20);
    // The session is already destroyed when this returns, so after telling its client it may not
    // touch its own members, and the answer must still be true.
    EXPECT_TRUE(session->changeFontSize(2));
    EXPECT_EQ(app, nullptr);
    EXPECT_EQ(client->calls, 1);
    delete client;

    // The same inside a page turn.
    app = new ReaderApp();
    ASSERT_FALSE(createReaderApp(app));
    // Binding again also replaces the session pointer, which was left pointing at the destroyed
    // session.
    openSessionOnBook();
    frame()->removeListener(&redraws);
    client = new DestroyingClient(session, &app);
    session->gotoPageRelative(PageStep::kScreenForward);
    EXPECT_EQ(app, nullptr);
    EXPECT_EQ(client->calls, 1);
    delete client;
}

} // namespace

namespace {

TEST_F(SessionTest, APageReadyInTheHostsSessionQueuesTheFocusAndTheObjectsCommands) {
    bindBook();
    ReaderHost* host = app->mainWindow()->host();
    struct Case {
        bool redone;
        std::vector<int32_t> queued;
    };
    // The vectors are compared whole, so the order counts: 90 comes before 88, and a page that was
    // redone queues 90 alone.
    for (const Case& c : {Case{false, {90, 88}}, Case{true, {90}}}) {
        host->runDeferredWork(); // empties the queue
        session->raiseEvent(SessionEvent::PageReady, c.redone);
        std::vector<int32_t> queued;
        for (uint32_t i = 0; i < host->queuedCount(); ++i)
            queued.push_back(host->queuedAt(i));
        EXPECT_EQ(queued, c.queued) << c.redone;
    }
    // Another session of the window queues nothing.
    host->runDeferredWork();
    // The copy shares the window and its host but is not the host's session, and that alone
    // decides that its event is ignored. The queue was emptied just before, so a count of 0 is
    // conclusive.
    std::unique_ptr<ReadingSession> copy(copySession(session));
    copy->raiseEvent(SessionEvent::PageReady, false);
    EXPECT_EQ(host->queuedCount(), 0u);
}

} // namespace
