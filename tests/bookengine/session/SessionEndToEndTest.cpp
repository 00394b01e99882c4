// End to end: a reader application made by its setup over two generated
// books and a settings file, drawn on the raster window with the box font.
// Pages are turned, the first book's relative link to the second is
// followed, back and forward step between the books, and a new window after
// the first is closed reopens the last book at its saved place. After each
// step the screen's picture is written to a PNG and compared with the page
// drawn from rectangles: a box for every character the screen's text runs
// hold, and nothing outside the runs.

#include "tests/bookengine/session/SessionTestSupport.h"

#include "bookengine/content/AnnotationFile.h"
#include "bookengine/layout/DisplayList.h"
#include "bookengine/layout/PageStep.h"
#include "bookengine/session/BookWindow.h"
#include "bookengine/session/ReaderApp.h"
#include "bookengine/session/ReaderSettings.h"
#include "bookengine/session/ReadingSession.h"
#include "platform/gdi/Gdi.h"
#include "tests/fixtures/fonts/TestFontWriter.h"

#include <png.h>

using namespace sessiontest;

namespace {

class SessionEndToEnd : public ReaderWindowTest {
protected:
    void SetUp() override {
        ReaderWindowTest::SetUp();
        writeBook("a.prc", "<p>First book: see <a href=\"b.prc\">the second book</a> now.</p>", 14);
        writeBook("b.prc", "<p>Second book opens here.</p>", 8);
    }
    void writeBook(const std::string& name, const std::string& first, int paragraphs) {
        std::string html = "<html><head><title>" + name + "</title></head><body>" + first;
        for (int i = 0; i < paragraphs; ++i)
            html += "<p>" + fixtures::generateProse(400, static_cast<uint32_t>(i + 1)) + "</p>";
        html += "</body></html>";
        fixtures::VelaBookSpec spec;
        spec.text = html;
        writeBookFile(name, spec);
    }
    // A new application on the settings file; its main window started.
    void startWindow() {
        makeApp();
        if (session)
            session->start(false);
    }
    bool open(const std::string& name) {
        NavigateStatus status;
        return session->navigate(WideString(pathOf(name).c_str()), true, status);
    }
    std::string shownFile() const {
        std::string out;
        session->url().address.toUtf8(out);
        // The address's last name, whichever separator the address keeps.
        for (const char* separator : {"/", "\\", "%5C", "%2F"}) {
            const size_t at = out.rfind(separator);
            if (at != std::string::npos)
                out = out.substr(at + std::strlen(separator));
        }
        return out;
    }

    // The screen's picture against the page drawn from its runs' rectangles;
    // the picture is kept as a PNG for review.
    void expectScreenMatches(const std::string& name) {
        SCOPED_TRACE(name);
        std::vector<uint8_t> pixels;
        ASSERT_TRUE(screenPixels("session-" + name, pixels));

        // Expected: each character's box (1/10 of the advance in from each
        // side, 8/10 of it high, standing on the baseline), white outside
        // the runs' rectangles.
        std::vector<uint8_t> box(static_cast<size_t>(kWidth) * kHeight, 0);
        std::vector<uint8_t> run(static_cast<size_t>(kWidth) * kHeight, 0);
        auto mark = [](std::vector<uint8_t>& mask, int x0, int y0, int x1, int y1) {
            for (int y = std::max(y0, 0); y < std::min(y1, kHeight); ++y)
                for (int x = std::max(x0, 0); x < std::min(x1, kWidth); ++x)
                    mask[static_cast<size_t>(y) * kWidth + x] = 1;
        };
        DisplayList& list = const_cast<DisplayList&>(*session->drawing().displayList());
        int runs = 0;
        for (DisplayListMark m(&list); !m.atEnd(); m.next()) {
            const TextRun* text =
                m.currentKind() == kDisplayTextRun ? m.entryOf<TextRun>() : nullptr;
            if (!text || text->text.length() == 0)
                continue;
            ++runs;
            const int advance = text->width / static_cast<int>(text->text.length());
            const int baseline = text->y + text->height * 10 / 13;
            const int inset = (advance + 5) / 10;
            const int side = advance * 8 / 10;
            // The run's rectangle, with the band below it where a link's
            // underline goes.
            mark(run, text->x - 1, text->y - 1, text->x + text->width + advance + 1,
                 text->y + text->height + 4);
            for (uint32_t i = 0; i < text->text.length(); ++i) {
                const char16_t c = text->text.data()[i];
                if (c == u' ' || c == 0xA0)
                    continue;
                const int left = text->x + static_cast<int>(i) * advance + inset;
                // The box's core: its edges may fall either side when sizes
                // are rounded.
                mark(box, left + 1, baseline - side + 1, left + side - 1, baseline - 1);
            }
        }
        ASSERT_GT(runs, 3);
        int missing = 0, stray = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const uint8_t* p = &pixels[(static_cast<size_t>(y) * kWidth + x) * 4];
                const bool inked = !(p[0] == 255 && p[1] == 255 && p[2] == 255);
                const size_t i = static_cast<size_t>(y) * kWidth + x;
                missing += box[i] && !inked;
                stray += inked && !run[i];
            }
        EXPECT_EQ(missing, 0);
        EXPECT_EQ(stray, 0);
    }
};

TEST_F(SessionEndToEnd, TurnsFollowsALinkStepsBetweenBooksAndReopensAtTheSavedPlace) {
    startWindow();
    ASSERT_TRUE(open("a.prc"));
    EXPECT_EQ(shownFile(), "a.prc");
    expectScreenMatches("a-1");
    const int32_t first = session->currentPosition();

    // Two pages on, one back.
    ASSERT_TRUE(session->gotoPageRelative(PageStep::kScreenForward));
    ASSERT_TRUE(session->gotoPageRelative(PageStep::kScreenForward));
    const int32_t third = session->currentPosition();
    EXPECT_GT(third, first);
    expectScreenMatches("a-3");
    ASSERT_TRUE(session->gotoPageRelative(PageStep::kScreenBack));
    EXPECT_GT(session->currentPosition(), first);
    EXPECT_LT(session->currentPosition(), third);
    expectScreenMatches("a-2");
    ASSERT_TRUE(session->gotoPageRelative(PageStep::kScreenBack));
    EXPECT_EQ(session->currentPosition(), first);

    // The first page's link names the second book relative to the first.
    ASSERT_TRUE(session->openLink(WideString(u"b.prc")));
    EXPECT_EQ(shownFile(), "b.prc");
    expectScreenMatches("b-1");
    ASSERT_TRUE(session->gotoPageRelative(PageStep::kScreenForward));
    const int32_t inB = session->currentPosition();
    expectScreenMatches("b-2");

    // Back to the first book where it was left, forward to the second.
    ASSERT_TRUE(session->back());
    EXPECT_EQ(shownFile(), "a.prc");
    EXPECT_EQ(session->currentPosition(), first);
    expectScreenMatches("a-back");
    ASSERT_TRUE(session->forward());
    EXPECT_EQ(shownFile(), "b.prc");
    EXPECT_EQ(session->currentPosition(), inB);
    expectScreenMatches("b-forward");

    // Back in the first book, a page on, the window closes; a new window
    // reopens the last book at that place.
    ASSERT_TRUE(session->back());
    ASSERT_TRUE(session->gotoPageRelative(PageStep::kScreenForward));
    const int32_t saved = session->currentPosition();
    EXPECT_GT(saved, first);
    startWindow();
    EXPECT_EQ(shownFile(), "a.prc");
    EXPECT_EQ(session->currentPosition(), saved);
    expectScreenMatches("a-reopened");
}

TEST_F(SessionEndToEnd, ABookReachedByARelativeLinkReopensAsTheLastBook) {
    startWindow();
    ASSERT_TRUE(open("a.prc"));
    ASSERT_TRUE(session->openLink(WideString(u"b.prc")));
    EXPECT_EQ(shownFile(), "b.prc");
    ASSERT_TRUE(session->gotoPageRelative(PageStep::kScreenForward));
    const int32_t saved = session->currentPosition();
    startWindow();
    EXPECT_EQ(shownFile(), "b.prc");
    EXPECT_EQ(session->currentPosition(), saved);
}

} // namespace
