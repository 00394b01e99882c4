// A VELA book read page by page through the reader interface: the pages'
// words together are the book's words, links become regions over their
// words, paging back retraces paging forward, and a page renders to a
// picture (written as PNG under the build folder for a person to look at).

#include "TestPaths.h"
#include "tests/bookengine/session/SessionTestSupport.h"

#include "bookengine/reader/Page.h"
#include "bookengine/reader/PagePixels.h"
#include "tests/fixtures/images/ImageWriter.h"

#include <png.h>

using namespace sessiontest;

namespace {

class ViewEndToEnd : public BookFolderTest {};

std::vector<std::string> pageWords(IPage* page) {
    std::vector<std::string> words;
    for (int32_t i = 0; i < page->words().count(); ++i) {
        IPageWord* w = page->words().at(i);
        auto* text = dynamic_cast<IPageWordText*>(w->queryKind(kPageWordText));
        words.push_back(text ? narrow(text->text()) : std::string());
    }
    return words;
}

TEST_F(ViewEndToEnd, PagesHoldTheBooksWordsAndPageBackAsTheyPagedForward) {
    const BookText text = makeBookText(true, 10, 500);
    IDocument* doc = openBook(text.html);
    ASSERT_NE(doc, nullptr);
    VelaView* v = openView();
    ASSERT_NE(v, nullptr);
    v->setNeighbourPagesEnabled(1);

    std::vector<std::string> all;
    std::vector<int64_t> starts;
    int64_t previousEnd = -1;
    for (int guard = 0; guard < 500; ++guard) {
        IPage* page = v->currentPage();
        ASSERT_GT(page->words().count(), 0);
        // Words lie inside the page, in order, positions ascending.
        int64_t last = -1;
        for (int32_t i = 0; i < page->words().count(); ++i) {
            IPageWord* w = page->words().at(i);
            EXPECT_GT(w->start().value(), last);
            EXPECT_LE(w->start().value(), w->end().value());
            last = w->end().value();
            EXPECT_GE(w->box().x, 0);
            EXPECT_LE(w->box().y + w->box().height, 240);
        }
        EXPECT_GT(page->startPosition().value(), previousEnd);
        previousEnd = page->endPosition().value();
        starts.push_back(page->startPosition().value());
        const auto words = pageWords(page);
        all.insert(all.end(), words.begin(), words.end());
        if (!v->canGoForward())
            break;
        IPage* next = v->nextPage();
        ASSERT_NE(next, nullptr);
        const int64_t nextStart = next->startPosition().value();
        ASSERT_TRUE(v->goForward());
        EXPECT_EQ(v->currentPage()->startPosition().value(), nextStart);
    }
    EXPECT_EQ(all, wordsOf(text.html));
    ASSERT_GT(starts.size(), 2u);

    // Back again, page by page.
    for (size_t i = starts.size() - 1; i > 0; --i) {
        IPage* previous = v->previousPage();
        ASSERT_NE(previous, nullptr);
        EXPECT_EQ(previous->startPosition().value(), starts[i - 1]);
        ASSERT_TRUE(v->goBack());
        EXPECT_EQ(v->currentPage()->startPosition().value(), starts[i - 1]);
    }
    EXPECT_FALSE(v->canGoBack());
}

TEST_F(ViewEndToEnd, LinkRegionsCoverTheWordsOfTheirAnchors) {
    BookText text = makeBookText(false, 3);
    // A second, script link without a position.
    const std::string script = "<p>Then <a onclick=\"go()\">run this</a> please.</p>";
    text.html.insert(text.html.find("</body>"), script);
    ASSERT_NE(openBook(text.html), nullptr);
    ViewSettings tall = smallSettings();
    tall.setHeight(2000);
    VelaView* v = openView(tall);
    ASSERT_NE(v, nullptr);
    IPage* page = v->currentPage();
    struct Found {
        int32_t kind;
        std::vector<std::string> words;
    };
    std::vector<Found> found;
    for (int32_t r = 0; r < page->regions().count(); ++r) {
        IPageRegion* region = page->regions().at(r);
        Found f{region->kind(), {}};
        for (int32_t i = 0; i < page->words().count(); ++i) {
            IPageWord* w = page->words().at(i);
            if (w->start() >= region->start() && w->end() <= region->end())
                f.words.push_back(pageWords(page)[static_cast<size_t>(i)]);
        }
        found.push_back(f);
    }
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].kind, kRegionPositionLink);
    EXPECT_EQ(found[0].words, wordsOf(text.linkText));
    EXPECT_EQ(found[1].kind, kRegionOtherTextLink); // a script link carries its text
    EXPECT_EQ(found[1].words, (std::vector<std::string>{"run", "this"}));
    auto* own = dynamic_cast<IRegionText*>(page->regions().at(1)->queryKind(kRegionOtherTextLink));
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(narrow(own->text()), "go()");
}

TEST_F(ViewEndToEnd, AScreenEndingInsideALinkKeepsTheLinkOnTheNextPage) {
    // A link whose words run over many lines, so that some screen ends
    // inside it.
    std::string html = "<html><body><p>";
    html += "<a filepos=0000000000>" + fixtures::generateProse(3000, 9) + "</a></p></body></html>";
    ASSERT_NE(openBook(html), nullptr);
    VelaView* v = openView();
    ASSERT_NE(v, nullptr);
    ASSERT_TRUE(v->canGoForward());
    for (int pages = 0; pages < 2; ++pages) {
        IPage* page = v->currentPage();
        ASSERT_EQ(page->regions().count(), 1);
        EXPECT_EQ(page->regions().at(0)->start(), page->words().at(0)->start());
        EXPECT_EQ(page->regions().at(0)->end(), page->words().last()->end());
        ASSERT_TRUE(v->goForward());
    }
}

bool writePng(const PageImage& image, const std::string& path) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width());
    png.height = static_cast<png_uint_32>(image.height());
    png.format = PNG_FORMAT_RGBA;
    return png_image_write_to_file(&png, path.c_str(), 0, image.pixels(), image.stride(),
                                   nullptr) != 0;
}

TEST_F(ViewEndToEnd, APageRendersToAPictureForReview) {
    BookText text = makeBookText(true, 4);
    ASSERT_NE(openBook(text.html), nullptr);
    ViewSettings s = smallSettings();
    s.thirdColorValue().set(0, 0, 200);
    VelaView* v = openView(s);
    ASSERT_NE(v, nullptr);
    PageImage image(320, 240);
    ASSERT_TRUE(v->currentPage()->renderToImage(&image, 2));
    EXPECT_EQ(image.format(), 2);
    // Ink inside the margins only, and some of it the link colour.
    int inked = 0, dark = 0, bluish = 0;
    for (int32_t y = 0; y < 240; ++y)
        for (int32_t x = 0; x < 320; ++x) {
            const uint8_t* p = image.pixel(x, y);
            EXPECT_EQ(p[3], 255);
            if (p[0] == 255 && p[1] == 255 && p[2] == 255)
                continue;
            ++inked;
            // A glyph may reach a pixel or two past the margin it starts at.
            EXPECT_TRUE(x >= 8 && x < 312 && y >= 8 && y < 232) << x << "," << y;
            dark += p[0] < 80 && p[1] < 80 && p[2] < 80;
            bluish += p[0] < 80 && p[1] < 80 && p[2] > 140;
        }
    EXPECT_GT(inked, 200);
    EXPECT_GT(dark, 50);
    EXPECT_GT(bluish, 5);
    const std::filesystem::path reviewDir = std::filesystem::path(PWG_BINARY_DIR) / "review";
    std::filesystem::create_directories(reviewDir);
    EXPECT_TRUE(writePng(image, (reviewDir / "session-vela-page.png").string()));
    // Format 3 is the same picture with red and blue exchanged.
    PageImage swapped(320, 240);
    ASSERT_TRUE(v->currentPage()->renderToImage(&swapped, 3));
    for (int32_t y = 0; y < 240; y += 7)
        for (int32_t x = 0; x < 320; x += 5) {
            EXPECT_EQ(swapped.pixel(x, y)[0], image.pixel(x, y)[2]);
            EXPECT_EQ(swapped.pixel(x, y)[2], image.pixel(x, y)[0]);
        }
    EXPECT_FALSE(v->currentPage()->renderToImage(nullptr, 0));
}

// A picture the book names by SRC is read from beside the book and drawn
// on the page, as when the window's session navigates to the book.
TEST_F(ViewEndToEnd, APictureNamedBySrcIsDrawnFromBesideTheBook) {
    testimages::GifSpec gif;
    gif.width = 40;
    gif.height = 30;
    gif.palette = {{0, 200, 0}, {0, 0, 0}};
    gif.pixels.assign(40 * 30, 0);
    const std::string bytes = testimages::gif(gif);
    std::ofstream(dir / "pic.gif", std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_NE(
        openBook("<html><body><p>Before.</p><img src=\"pic.gif\"><p>After.</p></body></html>"),
        nullptr);
    VelaView* v = openView();
    ASSERT_NE(v, nullptr);
    PageImage image(320, 240);
    ASSERT_TRUE(v->currentPage()->renderToImage(&image, 0));
    int green = 0;
    for (int32_t y = 0; y < image.height(); ++y)
        for (int32_t x = 0; x < image.width(); ++x) {
            const uint8_t* p = image.pixel(x, y);
            green += p[0] == 0 && p[1] == 200 && p[2] == 0;
        }
    EXPECT_EQ(green, 40 * 30);
}

} // namespace
