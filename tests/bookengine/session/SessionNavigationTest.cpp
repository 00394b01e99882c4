// A session's navigation built on its own, over stand-ins of what the
// session gives it: real book files opened through a real source manager,
// a model of the laid-out book, a host and a client that record what they
// are told, and a log of the events and redraws.

#include "tests/bookengine/session/SessionPartsTestSupport.h"

#include "bookengine/base/RefPtr.h"
#include "bookengine/content/AnnotationFile.h"
#include "bookengine/content/ContentSource.h"
#include "bookengine/content/ContentSourceManager.h"
#include "bookengine/layout/ReaderCommand.h"
#include "bookengine/reader/BookSource.h"
#include "bookengine/session/ReaderSettings.h"
#include "bookengine/session/RememberedLookupPanel.h"
#include "bookengine/session/SessionNavigation.h"
#include "bookengine/session/WindowScriptHost.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

using namespace partstest;

namespace {

// The session around the navigation: it closes a book as the session does
// (the place saved, the layout gone) and takes the operations of its table
// back to the navigation.
class StandInSession : public NavigationSite {
public:
    // The setup holds pointers into this same object, so a test may change the settings or the
    // host after construction, as the annotation tests do, and the navigation sees the change at
    // its next look.
    StandInSession() {
        m_setup.host = &host;
        m_setup.settings = &settings;
        m_setup.sources = &sources;
    }
    // Closing has to happen in the destructor's body: it calls the navigation and reads the
    // document, and both are members that are still alive only until the body ends.
    ~StandInSession() override { closeOwnDocument(); }

    const SessionSetup& setup() const override { return m_setup; }
    SessionEvents& events() override { return log; }
    SessionDocument& document() override { return m_document; }
    // Null until ensureLayout() has run for the open document, and null again once
    // closeOwnDocument() has cleared the flag, though the model itself lives as long as the
    // session.
    BookPageLayout* pageLayout() override { return laidOut ? &screens : nullptr; }
    // Lays out on the first call only. The model gets its length from the book's text, so a
    // 10500-character book ends in a half-filled screen; with no text open the answer is false and
    // no layout is made.
    bool ensureLayout() override {
        if (!laidOut && m_document.hasText()) {
            screens.layOut(static_cast<uint32_t>(m_document.source()->book()->textLength()));
            laidOut = true;
        }
        return laidOut;
    }
    // Counts the request and leaves the layout standing, so a test can check that a turn asked for
    // the drop and still read the position afterwards.
    void dropLaidOut() override { ++drops; }
    bool hasCover() override { return false; }
    AnnotationFile* annotations() const override { return m_annotations.get(); }
    void setAnnotations(AnnotationFile* file) override { m_annotations.assign(file); }
    Control* pageForSuffix(const LocationSuffix&) override { return nullptr; }
    void saveFormStates(bool) override {}
    RememberedLookupPanel& rememberedLookupPanel() override { return m_panel; }
    bool openLookupPanel(ByteStream&) override { return false; }
    bool isMainSession() const override { return true; }
    ReaderClientCallbacks* registeredClientCallbacks() const override { return m_client; }
    // The order matters: the place is saved while the document, its layout and its annotation file
    // are all still there, and only then are they let go. With no source open the save is skipped
    // and the rest still runs, as when the destructor follows a close the test made itself.
    void closeOwnDocument() override {
        if (m_document.source()) {
            navigation.saveAnnotationState(true);
            laidOut = false;
        }
        m_document.replaceSpecialPage(nullptr);
        m_document.close();
        setAnnotations(nullptr);
    }
    bool navigate(const WideString& text, bool absolute, NavigateStatus& status) override {
        return navigation.navigate(text, absolute, status);
    }
    // Keeps the function id and reports failure, so no command has an effect here beyond its entry
    // in commandsRun.
    bool runCommand(const OebUrl&, const WindowCommand& command) override {
        commandsRun.push_back(command.functionId);
        return false;
    }
    bool gotoPage(int32_t n) override { return navigation.gotoPage(n); }
    bool gotoFirstPage() override { return navigation.gotoFirstPage(); }
    bool gotoToc() override { return navigation.gotoToc(); }
    bool gotoStartReading() override { return navigation.gotoStartReading(); }
    bool gotoAnchor(const WideString& text) override { return navigation.gotoAnchor(text); }
    bool showPosition(int32_t position) override { return navigation.showPosition(position); }
    bool forward() override { return navigation.forward(); }

    RecordingHost host;
    ReaderSettings settings;
    ContentSourceManager sources;
    RecordingClient client;
    EventLog log;
    ScreensModel screens;
    bool laidOut = false;
    int32_t drops = 0;
    std::vector<int32_t> commandsRun;
    // Built before the private members declared below it, so its constructor can take the
    // reference to this session but must not ask it for the setup or the document yet.
    SessionNavigation navigation{*this};

private:
    SessionSetup m_setup;
    PlainHolder m_holder;
    SessionDocument m_document{m_holder};
    RefPtr<AnnotationFile> m_annotations;
    RememberedLookupPanel m_panel;
    RecordingClient* m_client = &client;
};

class SessionNavigationTest : public FolderTest {
protected:
    void SetUp() override {
        FolderTest::SetUp();
        // Ten screens and a half each.
        writeProseBook("a.prc", 10500);
        writeProseBook("b.prc", 10500);
    }
    void TearDown() override {
        // The session goes before the base class tears down: its destructor closes the open book
        // and saves the annotation state, which belongs to files in the test's folder.
        session.reset();
        FolderTest::TearDown();
    }
    // Widens the path one char at a time, which is right for ASCII only; book names, and the
    // folder they are in, have to keep to that.
    WideString pathOf(const std::string& name) const {
        const std::string path = (dir / name).string();
        return WideString(std::u16string(path.begin(), path.end()).c_str());
    }
    bool open(const std::string& name) {
        NavigateStatus status;
        return session->navigate(pathOf(name), true, status);
    }
    std::string shownAddress() const {
        const OebUrl& url = session->document().url();
        return std::string(url.address.data(), url.address.data() + url.address.length());
    }
    // Compares the end of the address, since the folder before the name differs from run to run.
    // The size check comes first because the subtraction is unsigned: an empty address less the 5
    // characters of "a.prc" would wrap to a huge offset and compare() would throw.
    bool showing(const std::string& name) const {
        const std::string address = shownAddress();
        return address.size() >= name.size() &&
               address.compare(address.size() - name.size(), name.size(), name) == 0;
    }

    // Made with the fixture, before SetUp() writes the books, so it starts with nothing open; each
    // test opens what it needs.
    std::unique_ptr<StandInSession> session = std::make_unique<StandInSession>();
};

TEST_F(SessionNavigationTest, EveryPageStepTurnsTheLayoutByItsCodeAndAnnouncesTheTurn) {
    ASSERT_TRUE(open("a.prc"));
    // With screens of 1000 characters these are 5000, with room to turn either way, and 10000, the
    // start of the last screen, which holds only the remaining 500.
    const uint32_t middle = 5 * ScreensModel::kScreen;
    const uint32_t last = 10 * ScreensModel::kScreen;
    struct Case {
        uint32_t from;
        int32_t code;
        int32_t step; // the turn the layout is asked for; 9 none
        uint32_t to;
    };
    const Case cases[] = {
        {middle, PageStep::kSame, PageStep::kSame, middle},
        {middle, PageStep::kLineForward, PageStep::kLineForward, middle + ScreensModel::kLine},
        {middle, PageStep::kLineBack, PageStep::kLineBack, middle - ScreensModel::kLine},
        {middle, PageStep::kThreeLinesForward, PageStep::kThreeLinesForward,
         middle + 3 * ScreensModel::kLine},
        {middle, PageStep::kThreeLinesBack, PageStep::kThreeLinesBack,
         middle - 3 * ScreensModel::kLine},
        {middle, PageStep::kScreenForward, PageStep::kScreenForward,
         middle + ScreensModel::kScreen},
        {middle, PageStep::kScreenBack, PageStep::kScreenBack, middle - ScreensModel::kScreen},
        // Codes past the steps of three lines turn a screen.
        {middle, 5, PageStep::kScreenForward, middle + ScreensModel::kScreen},
        {middle, -9, PageStep::kScreenBack, middle - ScreensModel::kScreen},
        // No turn past the ends: nothing moved, nothing announced.
        {last, PageStep::kScreenForward, PageStep::kScreenForward, last},
        {0, PageStep::kLineBack, PageStep::kLineBack, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << " from " << c.from);
        // The position is set on the model directly, so placing the case adds no turn, event or
        // redraw to those counted below.
        session->screens.position = c.from;
        session->screens.turns.clear();
        session->log.clear();
        // The count runs on through all the cases, so each one compares with the value just before
        // its own turn.
        const int32_t drops = session->drops;
        // A step of kSame leaves the position alone but still counts as a turn: it returns true,
        // is announced and redraws. At the ends the position is also unchanged, yet the result is
        // false.
        const bool moves = c.to != c.from || c.step == PageStep::kSame;
        EXPECT_EQ(session->navigation.gotoPageRelative(c.code), moves);
        EXPECT_EQ(session->screens.turns, std::vector<int32_t>{c.step});
        EXPECT_EQ(session->screens.position, c.to);
        // The drop is asked for once per step, even when the layout then refuses the turn at an
        // end of the book.
        EXPECT_EQ(session->drops, drops + 1);
        EXPECT_EQ(session->log.count(SessionEvent::PageChanged), moves ? 1 : 0);
        // One redraw for the turn, at the end of its batch.
        EXPECT_EQ(session->log.redraws, moves ? std::vector<bool>{false} : std::vector<bool>{});
    }
}

TEST_F(SessionNavigationTest, TheViewsScreenTurnsAskNoTurnWhereThereIsNoScreen) {
    ASSERT_TRUE(open("a.prc"));
    session->log.clear();
    session->screens.position = 10 * ScreensModel::kScreen;
    EXPECT_FALSE(session->navigation.nextScreen());
    EXPECT_TRUE(session->navigation.previousScreen());
    // The turns were not cleared after nextScreen() failed, so the single entry shows that the
    // refused call never reached the layout. gotoPageRelative() differs here: it asks even at the
    // ends.
    EXPECT_EQ(session->screens.turns, std::vector<int32_t>{PageStep::kScreenBack});
    EXPECT_EQ(session->log.count(SessionEvent::PageChanged), 1);
    session->screens.position = 0;
    session->screens.turns.clear();
    EXPECT_FALSE(session->navigation.previousScreen());
    EXPECT_TRUE(session->navigation.nextScreen());
    EXPECT_EQ(session->screens.turns, std::vector<int32_t>{PageStep::kScreenForward});
}

TEST_F(SessionNavigationTest, BackAndForwardReopenEachBookAtThePlaceLeft) {
    ASSERT_TRUE(open("a.prc"));
    ASSERT_TRUE(session->navigation.showPosition(3500));
    // A position is shown by the screen that holds it: 3500 lies in the screen from 3000 to 3999.
    EXPECT_EQ(session->screens.position, 3000u);
    ASSERT_TRUE(open("b.prc"));
    EXPECT_TRUE(showing("b.prc"));
    ASSERT_TRUE(session->navigation.showPosition(7200));

    // Back to where b opened, then to where a was left.
    ASSERT_TRUE(session->navigation.stepBack(true));
    EXPECT_TRUE(showing("b.prc"));
    EXPECT_EQ(session->screens.position, 0u);
    // Cleared so that the single DocumentLoaded counted below belongs to the step from b to a; the
    // step before it stayed within b.
    session->log.clear();
    ASSERT_TRUE(session->navigation.stepBack(true));
    EXPECT_TRUE(showing("a.prc"));
    EXPECT_EQ(session->screens.position, 3000u);
    EXPECT_EQ(session->log.count(SessionEvent::DocumentLoaded), 1);
    // The other book shows: the whole window is drawn again.
    ASSERT_FALSE(session->log.redraws.empty());
    EXPECT_TRUE(session->log.redraws.back());

    ASSERT_TRUE(session->navigation.forward());
    // The first step forward returns to b at 0, the second to 7000, the screen holding 7200, so
    // the place left by the first step back must have been kept as well.
    ASSERT_TRUE(session->navigation.forward());
    EXPECT_TRUE(showing("b.prc"));
    EXPECT_EQ(session->screens.position, 7000u);
    // Every place pushed was told to the client.
    EXPECT_EQ(static_cast<int32_t>(session->client.historyEntries.size()),
              session->navigation.history().count());
}

TEST_F(SessionNavigationTest, AnAddressThatDoesNotOpenIsReportedAndThePlaceShownStays) {
    ASSERT_TRUE(open("a.prc"));
    ASSERT_TRUE(session->navigation.showPosition(4200));
    NavigateStatus status;
    EXPECT_FALSE(session->navigate(pathOf("missing.prc"), true, status));
    EXPECT_EQ(status.code, 2);
    ASSERT_FALSE(session->host.messages.empty());
    const std::string& message = session->host.messages.back();
    // rfind() with start 0 can match only at the beginning, so a result of 0 means the message
    // starts with this text.
    EXPECT_EQ(message.rfind("#5028 ", 0), 0u) << message;
    EXPECT_NE(message.find("missing.prc"), std::string::npos) << message;
    // The place pushed for the open is stepped back to: it is the last
    // entry, not one left behind.
    EXPECT_EQ(session->navigation.history().index(), session->navigation.history().count() - 1);
    EXPECT_TRUE(showing("a.prc"));
    // 4200 was shown by the screen from 4000, and the failed open leads back to that same screen,
    // not to the start of the book.
    EXPECT_EQ(session->screens.position, 4000u);
}

TEST_F(SessionNavigationTest, TheLibraryAndBookmarkAddressesAreTheHostsPages) {
    NavigateStatus status;
    ASSERT_TRUE(session->navigate(WideString(u"oeb:library"), true, status));
    EXPECT_EQ(session->host.libraryPages, std::vector<int32_t>{1});
    // Without an annotation file there are no bookmarks to show.
    ASSERT_TRUE(session->navigate(WideString(u"oeb:bookmarks"), true, status));
    EXPECT_EQ(session->host.bookmarksPages, 0);
    ASSERT_EQ(session->host.messages.size(), 1u);
    EXPECT_EQ(session->host.messages[0].rfind("#5264", 0), 0u);
    RefPtr<AnnotationFile> file;
    file.adopt(new AnnotationFile());
    // No book is open in this test, so the annotation file alone decides whether the host is asked
    // for its bookmarks page.
    session->setAnnotations(file.get());
    ASSERT_TRUE(session->navigate(WideString(u"oeb:bookmarks"), true, status));
    EXPECT_EQ(session->host.bookmarksPages, 1);
    // Neither address is a place in a book, so neither leaves an entry to step back to.
    EXPECT_EQ(session->navigation.history().count(), 0);
}

TEST_F(SessionNavigationTest, AStepBackFromTheFirstPlaceOpensTheLibraryUnlessTheShellTakesIt) {
    ASSERT_TRUE(open("a.prc"));
    // Opening may have left entries; emptying the history makes the book shown the first place,
    // with nothing behind it.
    session->navigation.history().clear();
    EXPECT_TRUE(session->navigation.stepBack(true));
    EXPECT_EQ(session->host.commands, std::vector<int32_t>{ReaderCommand::kOpenLibrary});
    session->host.backAtStart = true;
    EXPECT_FALSE(session->navigation.stepBack(true));
    // A step back that is no reader's opens nothing at the start.
    session->host.backAtStart = false;
    EXPECT_FALSE(session->navigation.stepBack(false));
    // Still the one command from the first step: neither the step the shell took nor the one that
    // is no reader's added another.
    EXPECT_EQ(session->host.commands.size(), 1u);
    EXPECT_TRUE(showing("a.prc"));
}

TEST_F(SessionNavigationTest, ABookReopensAtThePlaceItsAnnotationFileKept) {
    // Has to be set before the open, which is when the session gets its annotation file.
    session->settings.setAnnotationsOn(true);
    ASSERT_TRUE(open("a.prc"));
    ASSERT_NE(session->annotations(), nullptr);
    ASSERT_TRUE(session->navigation.showPosition(6100));
    session->closeOwnDocument();
    EXPECT_EQ(session->annotations(), nullptr);

    // Another session over the same file.
    session = std::make_unique<StandInSession>();
    session->settings.setAnnotationsOn(true);
    ASSERT_TRUE(open("a.prc"));
    EXPECT_EQ(session->screens.position, 6000u);
}

TEST_F(SessionNavigationTest, ASessionWhoseWindowClosedOpensNothingMore) {
    ASSERT_TRUE(open("a.prc"));
    session->log.closing = true;
    EXPECT_FALSE(open("b.prc"));
    // The open had already closed a.prc when it gave up, so the session ends with no document and
    // no layout, and the former book is not brought back.
    EXPECT_EQ(session->document().source(), nullptr);
    EXPECT_FALSE(session->laidOut);
}

} // namespace
