// A VELA page over a real reading session on a book file: its words and
// link match the book, it renders and draws its screen, and its state
// names the page.

#include "TestPaths.h"
#include "bookengine/base/ByteStream.h"
#include "bookengine/reader/PagePixels.h"
#include "bookengine/session/ReaderApp.h"
#include "bookengine/session/ReadingSession.h"
#include "bookengine/session/VelaPage.h"
#include "tests/fixtures/vela/VelaBookWriter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// Keeps only the low byte of each UTF-16 unit, which is exact for the ASCII text these tests
// compare. A null pointer gives an empty string.
std::string narrow(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text)
        out += static_cast<char>(*text);
    return out;
}

// The book's words in reading order (tags are breaks, the head is dropped).
std::vector<std::string> bookWords(const std::string& html) {
    // The html must contain a body tag: without one find returns npos and substr throws. Starting
    // here keeps the title's word out of the list.
    const std::string body = html.substr(html.find("<body>"));
    std::vector<std::string> words;
    std::string word;
    bool inTag = false;
    for (char c : body) {
        if (c == '<')
            inTag = true;
        // The flag is set before this test on '<' and cleared after it on '>', so both brackets
        // count as blank along with everything between them. "over <a filepos=1>the old
        // harbour</a> walls." gives over, the, old, harbour and "walls.", with the full stop kept.
        const bool blank = inTag || c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '>';
        if (c == '>')
            inTag = false;
        if (blank) {
            if (!word.empty())
                words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    // A word is stored only when a blank follows it, so one that ran to the very end would be
    // dropped. The fixture's html ends in a closing tag, which flushes the last word.
    return words;
}

// Writes a page image as an opaque PNG under the build folder's review/.
bool savePng(const PageImage& image, const std::string& name) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = image.width();
    // A negative height makes the section top-down, so its first row in memory is the image's
    // first row and the block copy below needs no flipping.
    info.bmiHeader.biHeight = -image.height();
    info.bmiHeader.biPlanes = 1;
    // At 32 bits a row takes exactly width x 4 bytes with no padding, and the single memcpy relies
    // on the image's stride being the same.
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!dib || !bits)
        return false;
    // Format 3 is blue, green, red, alpha: the section's own byte order.
    std::memcpy(bits, image.pixels(), static_cast<size_t>(image.stride()) * image.height());
    const std::filesystem::path dir = std::filesystem::path(PWG_BINARY_DIR) / "review";
    std::filesystem::create_directories(dir);
    const bool ok = PwgSaveBitmapAsOpaquePng(dib, (dir / name).string().c_str());
    DeleteObject(dib);
    return ok;
}

// Gives each test its own folder, a freshly written book and a session opened on it at 320 x 240.
// The html stays available as the reference, because positions in the book are offsets into it.
class VelaPageSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep tests that run at the same time out of each
        // other's folders.
        dir = std::filesystem::temp_directory_path() /
              ("pwg-pages-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);

        // A link in the first paragraph to the third; enough prose for
        // several screens.
        html = "<html><head><title>Pages</title></head><body>"
               "<p>Morning light over <a filepos=##########>the old harbour</a> walls.</p>";
        for (int i = 0; i < 6; ++i) {
            // Taken before the paragraph is appended, so the target is the offset of its opening
            // tag. The loop's second paragraph is the book's third, after the one with the link.
            if (i == 1)
                target = static_cast<int32_t>(html.size());
            html += "<p>" + fixtures::generateProse(500, static_cast<uint32_t>(i + 3)) + "</p>";
        }
        html += "</body></html>";
        // Ten digits and the terminator. The number is zero-padded to the placeholder's ten
        // characters, so 345 becomes 0000000345 and the replacement leaves the offset measured
        // above still correct.
        char digits[11];
        std::snprintf(digits, sizeof digits, "%010d", target);
        html.replace(html.find("##########"), 10, digits);

        fixtures::VelaBookSpec spec;
        spec.text = html;
        const fixtures::Bytes file = fixtures::buildVelaBook(spec).file();
        const std::filesystem::path path = dir / "pages.prc";
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the session opens the file.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()),
                   static_cast<std::streamsize>(file.size()));

        // These two calls report success as false, while the session calls further down report it
        // as true.
        ASSERT_FALSE(createReaderApp(&app));
        ASSERT_FALSE(openBookInApp(&app, new SessionHostObject));
        session = app.mainSession();
        ASSERT_NE(session, nullptr);
        const std::string text = path.string();
        const std::u16string wide(text.begin(), text.end());
        ASSERT_TRUE(session->openBookFile(wide.c_str()));
        ASSERT_TRUE(setLayoutViewSize(kWidth, kHeight, session->layout(), 0, session));
    }
    // Runs even when an assertion in SetUp failed, hence the null check. The document is closed
    // before its folder is removed.
    void TearDown() override {
        if (session)
            session->closeDocument();
        std::filesystem::remove_all(dir);
    }

    static constexpr int32_t kWidth = 320;
    static constexpr int32_t kHeight = 240;
    std::filesystem::path dir;
    std::string html;
    int32_t target = 0;
    ReaderApp app;
    // Borrowed from app, so the fixture never deletes it.
    PrimaryReadingSession* session = nullptr;
};

} // namespace

TEST_F(VelaPageSessionTest, WordsAndTheLinkRegionMatchTheBook) {
    VelaPage page(session, 0);
    page.rebuild();
    const int32_t count = page.words().count();
    ASSERT_GT(count, 5);
    const std::vector<std::string> expected = bookWords(html);
    // The list covers the whole book and the page only its first screen, so the page's words must
    // match the front of the list.
    ASSERT_GE(expected.size(), static_cast<size_t>(count));
    BookPosition previous;
    for (int32_t i = 0; i < count; ++i) {
        IPageWord* word = page.words().at(i);
        ASSERT_EQ(word->kind(), kPageWordText);
        EXPECT_EQ(narrow(static_cast<IPageWordText*>(word->queryKind(kPageWordText))->text()),
                  expected[i]);
        // Each word's first character lies at its start in the book.
        EXPECT_EQ(html[static_cast<size_t>(word->start().value())], expected[i][0]);
        // An end position is that of the word's last character, not one past it: a seven-letter
        // word starting at 100 ends at 106.
        EXPECT_EQ(html[static_cast<size_t>(word->end().value())], expected[i].back());
        if (previous.isValid()) {
            EXPECT_GT(word->start(), previous);
        }
        previous = word->end();
    }
    ASSERT_EQ(page.regions().count(), 1);
    IPageRegion* region = page.regions().at(0);
    ASSERT_EQ(region->kind(), kRegionPositionLink);
    EXPECT_EQ(
        static_cast<IRegionPosition*>(region->queryKind(kRegionPositionLink))->target().value(),
        target);
    // The caller owns the returned string, so it is held in a unique_ptr.
    std::unique_ptr<WideCString> linkText(page.rangeText(region->start(), region->end(), 10));
    ASSERT_TRUE(linkText);
    EXPECT_EQ(narrow(linkText->text()), "the old harbour");
    EXPECT_EQ(page.startPosition(), page.words().at(0)->start());
    EXPECT_EQ(page.endPosition(), page.words().at(count - 1)->end());
}

TEST_F(VelaPageSessionTest, RendersAndDrawsItsScreen) {
    VelaPage page(session, 0);
    page.rebuild();
    PageImage image(kWidth, kHeight);
    ASSERT_TRUE(page.renderToImage(&image, 3));
    EXPECT_EQ(image.format(), 3);
    int dark = 0;
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
            const uint8_t* p = image.pixel(x, y);
            EXPECT_EQ(p[3], 255);
            // Counts a pixel only when blue, green and red are all in the darker half.
            if (p[0] < 128 && p[1] < 128 && p[2] < 128)
                ++dark;
        }
    EXPECT_GT(dark, 200); // text was drawn
    EXPECT_TRUE(savePng(image, "vela-page.png"));
    // A larger image holds the page at its top left, white around it; a
    // smaller one the page's top left.
    const struct {
        int32_t width, height;
    } sizes[] = {{kWidth + 10, kHeight + 6}, {kWidth / 2, kHeight / 3}};
    for (const auto& size : sizes) {
        PageImage other(size.width, size.height);
        ASSERT_TRUE(page.renderToImage(&other, 3));
        for (int32_t y = 0; y < size.height; ++y)
            for (int32_t x = 0; x < size.width; ++x) {
                const uint8_t* p = other.pixel(x, y);
                const uint8_t white[4] = {255, 255, 255, 255};
                // In the 330 x 246 image, columns from 320 and rows from 240 must be white. The
                // 160 x 80 one lies wholly inside the page, so each of its pixels is compared with
                // the page's.
                const uint8_t* q = x < kWidth && y < kHeight ? image.pixel(x, y) : white;
                // Asserting stops at the first mismatch instead of reporting thousands of pixels.
                ASSERT_EQ(std::memcmp(p, q, 4), 0) << size.width << " " << x << "," << y;
            }
    }
    PageImage empty;
    EXPECT_FALSE(page.renderToImage(&empty, 0));
    // The same image took format 3 above, so the format alone causes the refusal. The image is
    // still the reference for the drawing check below, so a refused call must leave its pixels
    // alone.
    EXPECT_FALSE(page.renderToImage(&image, 4));

    // Drawing puts the same picture on a device context.
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = kWidth;
    info.bmiHeader.biHeight = -kHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, dib);
    ASSERT_TRUE(page.draw(dc, 0, 0, kWidth, kHeight));
    int differing = 0;
    // GetPixel is slow, so every third pixel each way is sampled: 107 x 80 points.
    for (int32_t y = 0; y < kHeight; y += 3)
        for (int32_t x = 0; x < kWidth; x += 3) {
            const uint8_t* p = image.pixel(x, y);
            // The image stores blue first while RGB takes red first, hence the reversed indices.
            if (GetPixel(dc, x, y) != RGB(p[2], p[1], p[0]))
                ++differing;
        }
    EXPECT_EQ(differing, 0);
    // GDI does not delete a bitmap that is still selected into a device context, so the old one
    // goes back first.
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(dib);
}

TEST_F(VelaPageSessionTest, PagesFollowOneAnotherAndTheirStatesNameThem) {
    VelaPage current(session, 0);
    VelaPage next(session, 2);
    current.rebuild();
    next.rebuild();
    ASSERT_GT(next.words().count(), 0);
    EXPECT_GT(next.startPosition(), current.endPosition());
    // The current page again after the next one was laid out.
    const BookPosition first = current.startPosition();
    current.rebuild();
    EXPECT_EQ(current.startPosition(), first);
    // Not an equality: the session's position may lie in markup ahead of the page's first word.
    EXPECT_LE(session->currentPosition(), first.value());

    std::unique_ptr<IPageState> here(current.pageState());
    std::unique_ptr<IPageState> there(next.pageState());
    ASSERT_TRUE(here && there);
    // The current page's state carries the session's own position, while the next page's carries
    // the start of its first word.
    EXPECT_EQ(here->position().value(), session->currentPosition());
    EXPECT_EQ(there->position(), next.startPosition());
    // The bytes are the session's view state.
    ByteStream written;
    // Written before the moves below, while the session still stands where the state was taken.
    ASSERT_TRUE(session->writeViewState(written));
    ASSERT_NE(here->data(), nullptr);
    EXPECT_EQ(here->data()->size(), static_cast<int32_t>(written.length()));

    // Going to the next page's state shows the next page.
    ASSERT_TRUE(session->gotoTextPosition(static_cast<int32_t>(there->position().value())));
    VelaPage shown(session, 0);
    shown.rebuild();
    // The next page is not rebuilt after the move, so it still holds the range from its earlier
    // layout. A rebuild would take it one screen further on.
    EXPECT_EQ(shown.startPosition(), next.startPosition());
    EXPECT_EQ(shown.endPosition(), next.endPosition());
    // And the first page's state brings it back.
    ASSERT_TRUE(session->gotoTextPosition(static_cast<int32_t>(here->position().value())));
    shown.rebuild();
    EXPECT_EQ(shown.startPosition(), current.startPosition());
}

TEST_F(VelaPageSessionTest, APageWithNoScreenFallsBackToTheSessionsPosition) {
    VelaPage before(session, -2); // the first screen has none before it
    before.rebuild();
    EXPECT_EQ(before.words().count(), 0);
    EXPECT_EQ(before.startPosition().value(), session->currentPosition());
    EXPECT_EQ(before.endPosition().value(), session->currentPosition());
    PageImage image(8, 8);
    EXPECT_FALSE(before.renderToImage(&image, 0));

    // The session object outlives its document. A page built over it afterwards has an invalid
    // start, no state and nothing to draw.
    session->closeDocument();
    VelaPage closed(session, 0);
    closed.rebuild();
    EXPECT_FALSE(closed.startPosition().isValid());
    EXPECT_EQ(closed.pageState(), nullptr);
    EXPECT_FALSE(closed.draw(nullptr, 0, 0, 1, 1));
}
