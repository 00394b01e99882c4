// The book page view as the window session's control on screen: while the
// book shows, the session's keys, pointer events and commands reach it;
// a page drawn in the window's own session queues the focus and objects
// commands; a closed book leaves the view without a layout or parent.

#include "bookengine/layout/LayoutContext.h"
#include "bookengine/layout/RectRegion.h"
#include "bookengine/session/BookWindow.h"
#include "bookengine/session/ReaderApp.h"
#include "bookengine/session/ReaderHost.h"
#include "bookengine/session/ReaderSettings.h"
#include "bookengine/session/ReadingSession.h"
#include "tests/fixtures/vela/VelaBookWriter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

class SessionBookPage : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("pwg-bookpage-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        // A link on the first line to a paragraph pages further on.
        std::string html = "<html><body><p><a filepos=##########>far away</a> words</p>";
        for (uint32_t i = 0; i < 30; ++i)
            html += "<p>" + fixtures::generateProse(300, i + 1) + "</p>";
        target = static_cast<int32_t>(html.size());
        html += "<p>the far paragraph</p></body></html>";
        const std::string digits = std::to_string(target);
        html.replace(html.find("##########"), 10, std::string(10 - digits.size(), '0') + digits);
        fixtures::VelaBookSpec spec;
        spec.text = html;
        const fixtures::Bytes file = fixtures::buildVelaBook(spec).file();
        std::ofstream(dir / "a.prc", std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()),
                   static_cast<std::streamsize>(file.size()));

        app = new ReaderApp();
        ASSERT_FALSE(createReaderApp(app));
        ASSERT_FALSE(openBookInApp(app, new SessionHostObject()));
        session = app->mainSession();
        ASSERT_NE(session, nullptr);
        ASSERT_TRUE(session->start(true));
        session->settings()->setAnnotationsOn(0);
        ASSERT_TRUE(setLayoutViewSize(320, 240, session->layout(), 0, session));
        const std::string path = (dir / "a.prc").string();
        NavigateStatus status;
        ASSERT_TRUE(session->navigate(WideString(std::u16string(path.begin(), path.end()).c_str()),
                                      true, status));
    }
    void TearDown() override {
        delete app;
        std::filesystem::remove_all(dir);
    }
    bool key(uint32_t code) {
        KeyEvent event;
        event.key = code;
        return session->handleKey(event);
    }

    std::filesystem::path dir;
    int32_t target = 0;
    ReaderApp* app = nullptr;
    PrimaryReadingSession* session = nullptr;
};

TEST_F(SessionBookPage, KeysPointerAndCommandsReachTheBookPage) {
    BookPageView& page = session->bookPage();
    ASSERT_EQ(session->currentControl(), &page);
    EXPECT_EQ(page.layout(), session->layout());
    EXPECT_EQ(page.parent(), session);
    session->layOut(Rect{0, 0, 320, 240});

    // Keys 11 and 12, then commands 66 and 67, step the pages.
    const int32_t first = session->currentPosition();
    ASSERT_TRUE(key(11));
    const int32_t second = session->currentPosition();
    EXPECT_GT(second, first);
    ASSERT_TRUE(key(12));
    EXPECT_EQ(session->currentPosition(), first);
    EXPECT_TRUE(session->isCommandEnabled(66));
    session->executeCommand(66);
    EXPECT_EQ(session->currentPosition(), second);
    session->executeCommand(67);
    EXPECT_EQ(session->currentPosition(), first);

    // The page drawn to the window is ready: 90 then 88 wait for the next
    // loop turn.
    ReaderHost* host = app->mainWindow()->host();
    host->runDeferredWork();
    ASSERT_TRUE(session->layout()->paintCurrentScreen(nullptr));
    std::vector<int32_t> queued;
    for (uint32_t i = 0; i < host->queuedCount(); ++i)
        queued.push_back(host->queuedAt(i));
    EXPECT_EQ(queued, (std::vector<int32_t>{90, 88}));
    host->runDeferredWork();
    EXPECT_EQ(host->queuedCount(), 0u);

    // A tap on the link, routed by the session to its child, follows it.
    TypedSegmentedArray<RectRegion>* hotspots = session->layout()->currentHotspots();
    ASSERT_NE(hotspots, nullptr);
    ASSERT_GT(hotspots->count(), 0u);
    const Rect link = hotspots->at(0).bounds();
    const Point tap{link.x + link.width / 2, link.y + link.height / 2};
    EXPECT_TRUE(session->pointerDown(tap));
    session->pointerUp(tap);
    EXPECT_LE(session->currentPosition(), target);
    EXPECT_GT(session->currentPosition(), second);

    // The book closed: the view has no layout and is out of the session.
    session->ReadingSession::closeDocument();
    EXPECT_EQ(session->currentControl(), nullptr);
    EXPECT_EQ(page.layout(), nullptr);
    EXPECT_EQ(page.parent(), nullptr);
    EXPECT_FALSE(key(11));
}

// A preview session lays its book out in one column whatever the settings.
TEST_F(SessionBookPage, APreviewSessionUsesOneColumn) {
    session->settings()->setColumnCount(2);
    session->refreshView();
    EXPECT_EQ(session->layout()->columnCount(), 2u);
    session->bookPage().setPreview(true);
    session->refreshView();
    EXPECT_EQ(session->layout()->columnCount(), 1u);
}

} // namespace
