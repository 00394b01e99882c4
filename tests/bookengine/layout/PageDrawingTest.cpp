// Pages laid out and drawn on the raster window with the generated box font
// (advance 10, ascent 10, descent 3; every character but a blank an 8 x 8
// box one pixel in from the left of its advance, standing on the baseline).
// Pixels are compared with images the test draws from rectangles; where
// pixels would only restate the geometry, the drawn positions the runs
// record are checked instead.

#include "tests/bookengine/graphics/DrawingSupport.h"

#include "bookengine/graphics/FontList.h"
#include "bookengine/layout/GdiWindow.h"
#include "bookengine/layout/LayoutContext.h"
#include "bookengine/layout/OffscreenBitmap.h"
#include "bookengine/markup/HtmlTokenizer.h"
#include "tests/bookengine/markup/MarkupTestSupport.h"

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int8_t kBoxFontSize = 13;
constexpr int32_t kAdvance = 10;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kBlack = 0x000000;

class SeekingSource : public markuptest::CountingSource {
public:
    explicit SeekingSource(const std::string& text) : CountingSource(markuptest::u16(text), 16) {}
    bool sourceKind() override { return false; }
};

// An image of 0x00RRGGBB pixels.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;

    Image(int w, int h, uint32_t colour) : width(w), height(h), pixels(size_t(w) * h, colour) {}
    uint32_t at(int x, int y) const { return pixels[size_t(y) * width + x]; }
    void fill(const Rect& r, uint32_t colour) {
        for (int y = std::max(r.y, 0); y < std::min(r.y + r.height, height); ++y)
            for (int x = std::max(r.x, 0); x < std::min(r.x + r.width, width); ++x)
                pixels[size_t(y) * width + x] = colour;
    }
    void outline(const Rect& r, uint32_t colour) {
        fill(Rect{r.x, r.y, r.width, 1}, colour);
        fill(Rect{r.x, r.y + r.height - 1, r.width, 1}, colour);
        fill(Rect{r.x, r.y, 1, r.height}, colour);
        fill(Rect{r.x + r.width - 1, r.y, 1, r.height}, colour);
    }
    // The boxes of n characters drawn from x with their tops at top.
    void boxes(int x, int top, int n, uint32_t colour) {
        for (int i = 0; i < n; ++i)
            fill(Rect{x + i * kAdvance + 1, top + 2, 8, 8}, colour);
    }
    // The first differing pixel, as text; empty when the images match.
    std::string differenceFrom(const Image& other) const {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (at(x, y) != other.at(x, y)) {
                    char text[96];
                    std::snprintf(text, sizeof text, "(%d, %d): %06X, expected %06X", x, y,
                                  at(x, y), other.at(x, y));
                    return text;
                }
        return {};
    }
};

class PageDrawing : public FontFolderTest {
protected:
    void SetUp() override {
        FontFolderTest::SetUp();
        useBoxFont();
        fonts = std::make_unique<FontList>();
        window = std::make_unique<GdiWindow>(fonts.get());
    }
    void TearDown() override {
        context.reset();
        window.reset();
        target.releaseDC();
        fonts.reset();
        FontFolderTest::TearDown();
    }

    // A context on the markup in a view of the given size, drawing into a
    // bitmap of that size.
    bool open(const std::string& markup, int32_t width, int32_t height) {
        if (!window->createSurface(&target, Size{width, height}))
            return false;
        window->attachOffscreen(&target);
        source = std::make_unique<SeekingSource>(markup);
        tokenizer.open(source.get(), 0);
        context = std::make_unique<LayoutContext>();
        context->setWindow(window.get());
        context->attachTokenizer(&tokenizer);
        context->setContentSource(nullptr, source.get());
        context->setViewRect(Rect(0, 0, width, height));
        ElementState settings;
        settings.style.sizeStep = kBoxFontSize;
        settings.style.textColour = kBlack;
        context->applySettings(settings);
        return context->open();
    }
    // The first page, laid out and not yet drawn.
    ScreenLayout* firstScreen() {
        const uint32_t start = context->firstPageStart();
        context->setCurrentPosition(start);
        if (!context->layoutNextPage(start, false))
            return nullptr;
        ScreenLayout* screen = nullptr;
        return context->screenForPosition(0, start, &screen) ? screen : nullptr;
    }
    bool draw() { return context->drawScreen(context->firstPageStart(), nullptr, true); }

    Image shown() {
        Image image(target.width, target.height, 0);
        std::vector<uint8_t> bytes(size_t(target.width) * target.height * 4);
        OffscreenBitmap::copyPixels(target.width, target.height, bytes.data(), &target);
        for (size_t i = 0; i < image.pixels.size(); ++i)
            image.pixels[i] = (uint32_t(bytes[4 * i + 2]) << 16) |
                              (uint32_t(bytes[4 * i + 1]) << 8) | bytes[4 * i];
        return image;
    }

    std::unique_ptr<FontList> fonts;
    std::unique_ptr<GdiWindow> window;
    OffscreenBitmap target;
    std::unique_ptr<SeekingSource> source;
    HtmlTokenizer tokenizer;
    std::unique_ptr<LayoutContext> context;
};

// The lines of a screen with the runs and spaces on each.
struct DrawnLine {
    LineRecord line;
    std::vector<const TextRun*> runs;
    std::vector<int32_t> spaceWidths; // natural widths, in order
};

std::vector<DrawnLine> linesOf(ScreenLayout& screen) {
    std::vector<DrawnLine> lines;
    for (DisplayListMark m(&screen.list); !m.atEnd(); m.next()) {
        switch (m.currentKind()) {
        case kDisplayLineRecord:
            // Lines without text (paragraph spacing) are left out.
            if (!lines.empty() && lines.back().runs.empty())
                lines.pop_back();
            lines.push_back(DrawnLine{*m.entryOf<LineRecord>(), {}, {}});
            break;
        case kDisplayTextRun:
            if (!lines.empty())
                lines.back().runs.push_back(m.entryOf<TextRun>());
            break;
        case kDisplayBreakItem:
            if (!lines.empty() && m.entryOf<BreakItem>()->type == BreakItem::kSpace)
                lines.back().spaceWidths.push_back(m.entryOf<BreakItem>()->parameter0);
            break;
        default:
            break;
        }
    }
    if (!lines.empty() && lines.back().runs.empty())
        lines.pop_back();
    return lines;
}

// The width added to the line's interior spaces: how far the runs stand
// beyond where their natural widths would put them.
int32_t addedSpace(const DrawnLine& drawn) {
    if (drawn.runs.empty())
        return 0;
    int32_t natural = 0;
    for (size_t i = 0; i + 1 < drawn.runs.size(); ++i)
        natural += drawn.runs[i]->width + drawn.spaceWidths[i];
    return drawn.runs.back()->x - drawn.runs.front()->x - natural;
}

} // namespace

TEST_F(PageDrawing, JustifiedLinesSpreadTheirSlackExactlyAndTheLastLineIsLeftAligned) {
    // Words of uneven length, so that the slack does not divide evenly.
    ASSERT_TRUE(open("<html><body><p align=justify>aa bbbb c ddddd ee fff gggg h iiiiii jj kkk "
                     "l mmmm nn</p></body></html>",
                     137, 200));
    ScreenLayout* screen = firstScreen();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(draw());
    const std::vector<DrawnLine> lines = linesOf(*screen);
    ASSERT_GE(lines.size(), 3u);
    int unevenLines = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const DrawnLine& drawn = lines[i];
        ASSERT_FALSE(drawn.runs.empty());
        EXPECT_EQ(drawn.runs.front()->x, drawn.line.x) << "line " << i;
        if (drawn.line.flags & LineRecord::kWrapped) {
            EXPECT_EQ(addedSpace(drawn), drawn.line.slack) << "line " << i;
            if (drawn.line.gapCount > 2 && drawn.line.slack % (drawn.line.gapCount - 1) != 0)
                ++unevenLines;
        } else {
            EXPECT_EQ(i, lines.size() - 1);
            EXPECT_EQ(addedSpace(drawn), 0) << "the last line keeps its natural spaces";
        }
    }
    EXPECT_GT(unevenLines, 0) << "some line must carry a remainder from space to space";
}

TEST_F(PageDrawing, ALineWhoseGapCountDoesNotMatchItsSpacesAddsNoSlack) {
    ASSERT_TRUE(open("<html><body><p align=justify>aaaa bbbb cccc dddd eeee ffff gggg</p>"
                     "</body></html>",
                     120, 200));
    ScreenLayout* screen = firstScreen();
    ASSERT_NE(screen, nullptr);
    LineRecord* line = nullptr;
    for (DisplayListMark m(&screen->list); !m.atEnd() && !line; m.next())
        if (m.currentKind() == kDisplayLineRecord && m.entryOf<LineRecord>()->gapCount > 0)
            line = m.entryOf<LineRecord>();
    ASSERT_NE(line, nullptr);
    ASSERT_TRUE(line->flags & LineRecord::kWrapped);
    ASSERT_GT(line->slack, 0);
    // 0 and 1 would divide by -1 and 0; the others do not match the spaces.
    for (int32_t gaps : {0, 1, 7, -3}) {
        line->gapCount = gaps;
        screen->drawn = 0;
        OffscreenBitmap::release(screen->cachedRendering);
        ASSERT_TRUE(draw()) << gaps;
        const DrawnLine drawn = linesOf(*screen).front();
        EXPECT_EQ(addedSpace(drawn), 0) << "gap count " << gaps;
    }
}
