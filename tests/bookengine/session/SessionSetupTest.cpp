// The reader application and its main book window: setup from the
// platform's defaults, the reader host's face naming, a session with no
// book, and opening from an escaped path.

#include "tests/bookengine/session/SessionTestSupport.h"

#include "bookengine/base/ByteStream.h"
#include "bookengine/layout/GdiWindow.h"
#include "bookengine/session/BookWindow.h"
#include "bookengine/session/ReaderApp.h"
#include "bookengine/session/ReaderHost.h"
#include "bookengine/session/ReaderSettings.h"
#include "bookengine/session/ReadingSession.h"
#include "platform/gdi/Gdi.h"
#include "tests/fixtures/fonts/TestFontWriter.h"

using namespace sessiontest;

namespace {

// Builds a reader application in two steps, createReaderApp and then openBookInApp with a host
// object, and checks its settings, its font cache and its session with and without a book. Both
// setup calls answer true on failure, hence the ASSERT_FALSE. The window and session pointers are
// borrowed from the app and are not deleted here. The app is a member, so it is destroyed only
// after TearDown has removed the test's folder. Setup leaves the session unstarted, so a test that
// uses it calls start first.
class SessionSetup : public BookFolderTest {
protected:
    void SetUp() override {
        BookFolderTest::SetUp();
        ASSERT_FALSE(createReaderApp(&app));
        ASSERT_FALSE(openBookInApp(&app, new SessionHostObject()));
        window = app.mainWindow();
        ASSERT_NE(window, nullptr);
        session = app.mainSession();
        ASSERT_NE(session, nullptr);
    }
    void TearDown() override {
        // The font directory is set outside the app and may still point into the test's folder, so
        // it is reset before the base class deletes that folder.
        PwgSetFontDirectory(nullptr);
        BookFolderTest::TearDown();
    }
    ReaderApp app;
    BookWindow* window = nullptr;
    PrimaryReadingSession* session = nullptr;
};

TEST_F(SessionSetup, TheMainWindowRunsOnThePlatformDefaults) {
    ASSERT_EQ(app.windows().size(), 1u);
    // Only the first four characters are compared; the next check shows that the name goes on
    // after them.
    EXPECT_EQ(window->name().compareText(u"main", 4, true), 0);
    EXPECT_GT(window->name().length(), 4u);
    ReaderSettings* s = window->settings();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->fontSizeMin(), 8);
    EXPECT_EQ(s->fontSizeMax(), 110);
    EXPECT_EQ(s->faceNumber(), 3);
    EXPECT_FALSE(s->fontName().isEmpty());
    EXPECT_FALSE(s->save()); // no settings file
    EXPECT_EQ(window->host()->session(), session);
    EXPECT_EQ(window->host()->window(), window->drawing());
    // The clamped setter.
    EXPECT_TRUE(s->setClampedFontSize(2));
    EXPECT_EQ(s->fontSize(), 8);
    // The result tells whether the stored size changed, not whether the value was in range: 2
    // became 8 and gave true, 8 again gives false, and 400 becomes 110 and gives true.
    EXPECT_FALSE(s->setClampedFontSize(8));
    EXPECT_TRUE(s->setClampedFontSize(400));
    EXPECT_EQ(s->storedFontSize(), 110);
    // Setup refuses a missing host object.
    ReaderApp other;
    EXPECT_FALSE(createReaderApp(&other));
    EXPECT_TRUE(openBookInApp(&other, nullptr));
    // The main window exists even after the refused call, but it has no settings yet.
    EXPECT_EQ(other.mainWindow()->settings(), nullptr);
}

TEST_F(SessionSetup, NamingAFaceEmptiesTheWindowsCachedFontsOfThatFace) {
    ASSERT_TRUE(testfonts::writeFont((dir / "box.ttf").string(), testfonts::boxFont(u"Pwg Box")));
    PwgSetFontDirectory(dir.string().c_str());
    GdiWindow* w = window->drawing();
    // Counts the slots that hold a font of the face; a slot without a font adds 0 whatever face
    // its spec names.
    auto cached = [&](uint8_t face) {
        int n = 0;
        for (int i = 0; i < GdiWindow::kFontCacheSize; ++i)
            n += w->fontCacheEntry(i).font && w->fontCacheEntry(i).spec.face == face;
        return n;
    };
    w->beginPaint(0);
    for (uint8_t face : {uint8_t(2), uint8_t(3)}) {
        w->setFontSpec(FontSpec{-12, 0, face});
        Size size;
        w->measureText(u"x", 1, size);
    }
    w->endPaint();
    // Both faces must be cached beforehand, or the later count of 0 for face 3 would prove
    // nothing.
    ASSERT_EQ(cached(3), 1);
    ASSERT_EQ(cached(2), 1);
    EXPECT_TRUE(window->host()->setFaceName(3, EncodedString(u"Pwg Box")));
    EXPECT_EQ(narrow(window->host()->faceName(3)), "Pwg Box");
    EXPECT_EQ(cached(3), 0);
    EXPECT_EQ(cached(2), 1);
    // A family the system does not have is refused and changes nothing.
    EXPECT_FALSE(window->host()->setFaceName(2, EncodedString(u"No Such Family")));
    // The entry for face 2 outlives both the renaming of face 3 and its own refused renaming.
    EXPECT_EQ(cached(2), 1);
    EXPECT_EQ(narrow(window->host()->faceName(2)), "Courier New");
}

TEST_F(SessionSetup, ASessionWithoutABookAnswersNoneAndFalse) {
    ASSERT_TRUE(session->start(1));
    ByteStream stream;
    EXPECT_EQ(session->currentPosition(), -1);
    EXPECT_EQ(session->drawing().screenEndPosition(), -1);
    EXPECT_FALSE(session->isShowingCover());
    EXPECT_FALSE(session->drawing().layoutPage(0));
    EXPECT_EQ(session->drawing().displayList(), nullptr);
    EXPECT_EQ(session->drawing().screenPicture(), nullptr);
    EXPECT_FALSE(session->writeViewState(stream));
    EXPECT_FALSE(session->gotoTextPosition(0));
    EXPECT_FALSE(session->hasNextPage());
    EXPECT_FALSE(session->navigation().performCommand(66));
    // The script runs; the page step it asks for finds no book.
    EXPECT_TRUE(session->runWidgetEvent(WideString(u"window.document.goto_page_relative(1)")));
    EXPECT_EQ(session->currentPosition(), -1);
    EXPECT_FALSE(session->gotoToc());
    EXPECT_FALSE(session->gotoCover());
    // Nothing is checked after these two calls; they only have to return with no book open.
    session->refreshView();
    session->close();
}

TEST_F(SessionSetup, BooksOpenFromEscapedPathsOnly) {
    ASSERT_TRUE(session->start(1));
    const BookText text = makeBookText(false, 8);
    // The space, percent sign and plus make the escaped and plain paths differ. This call writes
    // the file and fills pathText; the session opens the book separately below.
    ASSERT_NE(openBook(text.html, "a b%c+d.prc"), nullptr);
    std::u16string path(pathText);
    WideString escaped(path.c_str());
    ASSERT_TRUE(escaped.urlEscape(true, true));
    EXPECT_TRUE(session->openEscapedPath(escaped));
    EXPECT_TRUE(session->hasBook());
    session->startUp();
    // The first page starts at the body's first element.
    EXPECT_EQ(session->currentPosition(), static_cast<int32_t>(text.html.find("<p>")));
    ASSERT_TRUE(session->drawing().layoutPage(0));
    EXPECT_NE(session->drawing().displayList(), nullptr);
    ByteStream stream;
    EXPECT_TRUE(session->writeViewState(stream));
    EXPECT_EQ(stream.length(), 4u);
    // Unescaped, the path is another file; an escaped NUL cuts nothing short.
    // A failed open keeps the book open so far.
    ASSERT_TRUE(session->navigation().nextScreen());
    // Having moved on a screen, a failed open that fell back to the book's start would show as a
    // changed position.
    const int32_t here = session->currentPosition();
    EXPECT_FALSE(session->openEscapedPath(WideString(path.c_str())));
    EXPECT_TRUE(session->hasBook());
    EXPECT_EQ(session->currentPosition(), here);
    WideString withNul(escaped);
    // If the path were cut at the decoded NUL, it would name the existing book and the open would
    // succeed.
    withNul.append(u"%00x", 4);
    EXPECT_FALSE(session->openEscapedPath(withNul));
    EXPECT_FALSE(session->openEscapedPath(WideString()));
}

} // namespace
