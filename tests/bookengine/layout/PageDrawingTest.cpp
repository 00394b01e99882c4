// Pages laid out and drawn on the raster window with the generated box font
// (advance 10, ascent 10, descent 3; every character but a blank an 8 x 8
// box one pixel in from the left of its advance, standing on the baseline).
// Pixels are compared with images the test draws from rectangles; where
// pixels would only restate the geometry, the drawn positions the runs
// record are checked instead.

#include "tests/bookengine/graphics/DrawingSupport.h"

#include "bookengine/base/EncodedString.h"
#include "bookengine/base/OebUrl.h"
#include "bookengine/content/AnnotationFile.h"
#include "bookengine/graphics/FontList.h"
#include "bookengine/layout/GdiWindow.h"
#include "bookengine/layout/ImageOpener.h"
#include "bookengine/layout/LayoutContext.h"
#include "bookengine/layout/OffscreenBitmap.h"
#include "bookengine/markup/HtmlTokenizer.h"
#include "tests/bookengine/layout/PageImage.h"
#include "tests/bookengine/layout/PictureRecords.h"
#include "tests/bookengine/markup/MarkupTestSupport.h"

#include <png.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int8_t kBoxFontSize = 13;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kBlack = 0x000000;

class SeekingSource : public markuptest::CountingSource {
public:
    explicit SeekingSource(const std::string& text) : CountingSource(markuptest::u16(text), 16) {}
    bool cannotSeek() override { return false; }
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
        tokenizer.reset();
        if (annotations)
            annotations->release();
        window.reset();
        target.releaseDC();
        fonts.reset();
        FontFolderTest::TearDown();
    }

    // A context on the markup in a view of the given size, drawing into a
    // bitmap of that size (or of the given one).
    bool open(const std::string& markup, int32_t width, int32_t height, Size shown = Size{}) {
        if (shown.width == 0)
            shown = Size{width, height};
        if (!window->makeBitmapSurface(&target, shown))
            return false;
        window->attachTargetContext(&target);
        context.reset();
        tokenizer = std::make_unique<HtmlTokenizer>();
        source = std::make_unique<SeekingSource>(markup);
        tokenizer->open(source.get(), 0);
        context = std::make_unique<LayoutContext>();
        context->setWindow(window.get());
        context->attachTokenizer(tokenizer.get());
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

    Image shown() { return Image::of(target); }

    // Compares what the window shows with the expected image; both are
    // written as PNG into the working folder when they differ.
    void expectShown(const Image& expected, const std::string& name) {
        const Image actual = shown();
        const std::string difference = actual.differenceFrom(expected);
        EXPECT_EQ(difference, "") << name;
        if (!difference.empty()) {
            actual.save("page-drawing-" + name + "-actual");
            expected.save("page-drawing-" + name + "-expected");
        }
    }

    // A new annotation file for the context (marks of the case added after).
    AnnotationFile& annotationFile() {
        if (annotations)
            annotations->release();
        annotations = new AnnotationFile();
        const std::string path = (dir / ("book" + std::to_string(++files) + ".vela")).string();
        annotations->open(EncodedString(path.c_str()), reinterpret_cast<const uint8_t*>("Book"), 4);
        context->setAnnotations(annotations);
        return *annotations;
    }

    AnnotationFile* annotations = nullptr;
    int files = 0;
    std::unique_ptr<FontList> fonts;
    std::unique_ptr<GdiWindow> window;
    OffscreenBitmap target;
    std::unique_ptr<SeekingSource> source;
    std::unique_ptr<HtmlTokenizer> tokenizer;
    std::unique_ptr<LayoutContext> context;
};

// A style colour (0x00BBGGRR) as the window's pixel (0x00RRGGBB).
uint32_t pixel(uint32_t colour) {
    return ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
}

// The first line of a screen that holds text.
LineRecord* firstTextLine(ScreenLayout& screen) {
    for (DisplayListMark m(&screen.list()); !m.atEnd(); m.next())
        if (m.currentKind() == kDisplayLineRecord && m.entryOf<LineRecord>()->gapCount > 0)
            return m.entryOf<LineRecord>();
    return nullptr;
}

// The lines of a screen with the runs and spaces on each.
struct DrawnLine {
    LineRecord line;
    std::vector<const TextRun*> runs;
    std::vector<int32_t> spaceWidths; // natural widths, in order
};

std::vector<DrawnLine> linesOf(ScreenLayout& screen) {
    std::vector<DrawnLine> lines;
    for (DisplayListMark m(&screen.list()); !m.atEnd(); m.next()) {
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
    LineRecord* line = firstTextLine(*screen);
    ASSERT_NE(line, nullptr);
    ASSERT_TRUE(line->flags & LineRecord::kWrapped);
    ASSERT_GT(line->slack, 0);
    // 0 and 1 would divide by -1 and 0; the others do not match the spaces.
    for (int32_t gaps : {0, 1, 7, -3}) {
        line->gapCount = gaps;
        screen->drawing().drawn = 0;
        screen->drawing().cachedRendering.release();
        ASSERT_TRUE(draw()) << gaps;
        const DrawnLine drawn = linesOf(*screen).front();
        EXPECT_EQ(addedSpace(drawn), 0) << "gap count " << gaps;
    }
}

TEST_F(PageDrawing, ARunWhoseTextColourIsItsBackgroundIsDrawnInTheDefaultColour) {
    constexpr uint32_t kRed = 0x0000FF;
    constexpr uint32_t kYellow = 0x00FFFF;
    struct Case {
        const char* name;
        uint32_t text;       // the middle run's colour, set in its style
        uint32_t background; // its style's background, 0xFF000000 none
        uint32_t drawnIn;    // the colour its boxes are drawn in
    };
    const Case cases[] = {
        {"red-on-page", kRed, 0xFF000000u, pixel(kRed)},
        {"white-on-white-page", kWhite, 0xFF000000u, kBlack},
        {"yellow-on-yellow", kYellow, kYellow, kBlack},
        {"white-on-yellow", kWhite, kYellow, kWhite},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(
            open("<html><body>aa <font color=\"#ff0000\">bb</font> cc</body></html>", 100, 20));
        ScreenLayout* screen = firstScreen();
        ASSERT_NE(screen, nullptr);
        TextStyle* middle = nullptr;
        for (DisplayListMark m(&screen->list()); !m.atEnd(); m.next())
            if (m.currentKind() == kDisplayTextStyle && m.entryOf<TextStyle>()->textColour == kRed)
                middle = m.entryOf<TextStyle>();
        ASSERT_NE(middle, nullptr) << "the font element gives the run a style of its own";
        middle->textColour = c.text;
        middle->backgroundColour = c.background;
        ASSERT_TRUE(draw());

        Image expected(100, 20, kWhite);
        if (c.background != 0xFF000000u)
            expected.fill(Rect{30, 0, 20, 13}, pixel(c.background));
        expected.boxes(0, 0, 2, kBlack);
        expected.boxes(30, 0, 2, c.drawnIn);
        expected.boxes(60, 0, 2, kBlack);
        expectShown(expected, c.name);
        target.releaseDC();
    }
}

TEST_F(PageDrawing, ABulletIsLeftOutWhenTheLeftOffsetIsNarrowerThanTheBulletAndItsSpace) {
    // The bullet and its space are two advances: 20 pixels.
    const struct {
        int32_t leftOffset;
        bool bullet;
    } cases[] = {{13, false}, {19, false}, {20, true}, {40, true}};
    for (const auto& c : cases) {
        ASSERT_TRUE(open("<html><body><ul><li>aa</li></ul></body></html>", 120, 30));
        ScreenLayout* screen = firstScreen();
        ASSERT_NE(screen, nullptr);
        LineRecord* line = firstTextLine(*screen);
        ASSERT_NE(line, nullptr);
        ASSERT_GT(line->leftOffset, 0) << "the list indents its items";
        line->x = 40;
        line->leftOffset = c.leftOffset;
        ASSERT_TRUE(draw());
        const Image image = shown();
        int inked = 0;
        for (int y = line->y; y < line->y + line->height; ++y)
            for (int x = line->x - 20; x < line->x; ++x)
                inked += image.at(x, y) != kWhite;
        EXPECT_EQ(inked, c.bullet ? 64 : 0) << "left offset " << c.leftOffset;
        target.releaseDC();
    }
}

TEST_F(PageDrawing, AFailedBitmapDrawsWithoutCachingAndAGoodOneIsCopiedBack) {
    // A view wider than any bitmap: the window shows the page all the
    // same, and nothing is kept.
    ASSERT_TRUE(open("<html><body>aa bb</body></html>", 20000, 20, Size{60, 20}));
    ScreenLayout* wide = firstScreen();
    ASSERT_NE(wide, nullptr);
    EXPECT_TRUE(draw());
    EXPECT_EQ(wide->drawing().cachedRendering, nullptr);
    Image expected(60, 20, kWhite);
    expected.boxes(0, 0, 2, kBlack);
    expected.boxes(30, 0, 2, kBlack);
    expectShown(expected, "uncached");
    EXPECT_FALSE(context->drawScreen(context->firstPageStart(), nullptr, false));
    EXPECT_EQ(context->currentPageObject(), nullptr);
    EXPECT_EQ(window->offscreen(), &target) << "the window's own target is given back";
    target.releaseDC();

    // A view that fits: drawn once, then shown from the cached bitmap.
    ASSERT_TRUE(open("<html><body>aa bb</body></html>", 60, 20));
    ScreenLayout* screen = firstScreen();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(draw());
    ASSERT_NE(screen->drawing().cachedRendering, nullptr);
    OffscreenBitmap* cached = context->currentPageObject();
    EXPECT_EQ(cached, screen->drawing().cachedRendering.get());
    EXPECT_EQ(cached->references(), 2);
    OffscreenBitmap::release(cached);
    window->beginPaint(0);
    window->setFillColor(0x123456);
    window->setLineColor(0x123456);
    window->drawRect(Rect{0, 0, 60, 20}, true);
    window->endPaint();
    // The items are emptied: only the bitmap can bring the page back.
    screen->list().clear();
    EXPECT_TRUE(draw());
    expectShown(expected, "from-cache");
}

TEST_F(PageDrawing, APageShownAgainFromItsBitmapShowsTheHighlightOfNowNotOfWhenItWasDrawn) {
    const std::string page = "<html><body><a href=\"x\">aa</a> bb</body></html>";
    // The page plain, and with its link highlighted.
    ASSERT_TRUE(open(page, 60, 20));
    ASSERT_NE(firstScreen(), nullptr);
    ASSERT_TRUE(draw());
    const Image plain = shown();
    ASSERT_TRUE(context->selectHotspot(0));
    const Image highlighted = shown();
    ASSERT_NE(highlighted.differenceFrom(plain), "");
    target.releaseDC();

    auto coverWindow = [&] {
        window->beginPaint(0);
        window->setFillColor(0x123456);
        window->setLineColor(0x123456);
        window->drawRect(Rect{0, 0, 60, 20}, true);
        window->endPaint();
    };
    // Drawn with the link selected, then the selection taken away: shown
    // again from its bitmap, the page has no highlight left.
    ASSERT_TRUE(open(page, 60, 20));
    ScreenLayout* screen = firstScreen();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(context->selectHotspot(0));
    ASSERT_TRUE(draw());
    expectShown(highlighted, "drawn-highlighted");
    ASSERT_NE(screen->drawing().cachedRendering, nullptr);
    ASSERT_TRUE(context->selectHotspot(-1));
    expectShown(plain, "unselected");
    coverWindow();
    ASSERT_TRUE(draw());
    expectShown(plain, "cached-unselected");
    // Selected again, the highlight is drawn over the cached page once.
    ASSERT_TRUE(context->selectHotspot(0));
    coverWindow();
    ASSERT_TRUE(draw());
    expectShown(highlighted, "cached-selected");
}

namespace {

constexpr uint32_t kHighlight = 0x00FFFF;     // yellow
constexpr uint32_t kUnderlineMark = 0xFFFF00; // cyan
constexpr uint32_t kRedPixel = 0xFF0000;
constexpr uint32_t kBluePixel = 0x0000FF;
constexpr uint32_t kNone = 0xFF000000u;

struct MarkCase {
    const char* name;
    uint32_t kind;
    uint32_t style;
    bool withNote;
    // What is drawn over "bbbb cccc".
    uint32_t background; // a pixel, kNone for none
    uint32_t text;
    bool square; // the mark's square frame at its start
    uint32_t frame;
    bool underline;
    bool strikeOut;
};

} // namespace

TEST_F(PageDrawing, MarksOfEachKindOverTextThatWraps) {
    // "aaaa bbbb" on the first line, "cccc dddd" on the second (lines 13
    // high, text tops 0 and 13); every mark covers "bbbb cccc", across the
    // wrap. A mark's square is 20 pixels, the host's mark size; the font's
    // underline lies 2 pixels below the baseline, its strike-out 4 above.
    const MarkCase cases[] = {
        {"marker-highlight", 2, 0x10, false, pixel(kHighlight), kBlack, true, kRedPixel, false,
         false},
        {"marker-underline", 2, 0x80, false, kNone, kBlack, true, kRedPixel, true, false},
        {"marker-strike", 2, 0x40, false, kNone, kBlack, true, kRedPixel, false, true},
        {"marker-blue-text", 2, 0x13, false, pixel(kHighlight), kBluePixel, true, kBluePixel, false,
         false},
        {"underline-mark", 4, 0x80, false, kNone, kBlack, false, 0, true, false},
        {"underline-mark-strike", 4, 0x40, false, kNone, kBlack, false, 0, false, true},
        {"underline-mark-background", 4, 0x00, false, pixel(kUnderlineMark), kBlack, false, 0,
         false, false},
        // A note makes its mark an underline in red, whatever its style.
        {"note", 16, 0x10, true, kNone, kRedPixel, true, kRedPixel, true, false},
        // Margin bars are collected for hotspots, not outlined.
        {"margin-bar", 32, 0x20, false, pixel(kHighlight), kBlack, false, 0, false, false},
    };
    for (const MarkCase& c : cases) {
        ASSERT_TRUE(open("<html><body>aaaa bbbb cccc dddd</body></html>", 100, 30));
        context->setMarkColours(kHighlight, kUnderlineMark);
        ScreenLayout* screen = firstScreen();
        ASSERT_NE(screen, nullptr);
        std::vector<uint32_t> starts;
        for (DisplayListMark m(&screen->list()); !m.atEnd(); m.next())
            if (m.currentKind() == kDisplayTextRun)
                starts.push_back(m.currentPosition());
        ASSERT_EQ(starts.size(), 4u);
        AnnotationFile& file = annotationFile();
        const uint32_t id = file.addMark(starts[1], starts[2] + 4, 0, 0, c.style, c.kind);
        ASSERT_NE(id, ~0u);
        if (c.withNote)
            file.setLinkedMark(id, file.addMark(0, 0, 0, 0, 0, 0x4000));
        ASSERT_TRUE(draw());

        Image expected(100, 30, kWhite);
        const auto marked = [&](int x, int top) {
            if (c.underline)
                expected.fill(Rect{x, top + 12, 40, 1}, c.text);
            if (c.strikeOut)
                expected.fill(Rect{x, top + 6, 40, 1}, c.text);
        };
        if (c.background != kNone)
            expected.fill(Rect{50, 0, 40, 13}, c.background);
        if (c.square)
            expected.outline(Rect{50, 0, 20, 20}, c.frame);
        expected.boxes(0, 0, 4, kBlack);
        expected.boxes(50, 0, 4, c.text);
        marked(50, 0);
        if (c.background != kNone)
            expected.fill(Rect{0, 13, 40, 13}, c.background);
        expected.boxes(0, 13, 4, c.text);
        expected.boxes(50, 13, 4, kBlack);
        marked(0, 13);
        expectShown(expected, c.name);
        target.releaseDC();
    }
}

TEST_F(PageDrawing, TheFirstCornerBookmarkOfTheScreenFoldsTheTopRightCorner) {
    // The corner mark's lines, in the host's corner size (20) at the top
    // right of the view.
    constexpr uint32_t kCornerPixel = 0x45454E;
    const struct {
        const char* name;
        uint32_t kind;
        bool onScreen;
        bool corner;
    } cases[] = {
        {"bookmark on the screen", 1, true, true},
        {"bookmark past the screen", 1, false, false},
        {"a marker is no bookmark", 2, true, false},
        {"bookmark kind among others", 1 | 0x4000, true, true},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(open("<html><body>aa bb</body></html>", 100, 30));
        ScreenLayout* screen = firstScreen();
        ASSERT_NE(screen, nullptr);
        const uint32_t start = c.onScreen ? context->firstPageStart() + 1 : 5000;
        const uint32_t id = annotationFile().addMark(start, start, 0, 0, 0, c.kind);
        ASSERT_TRUE(draw());
        EXPECT_EQ(screen->drawing().cornerBookmark, c.corner ? id : ~0u) << c.name;
        const Image image = shown();
        // The fold's left edge runs down x = 80; its diagonal meets the
        // top right corner.
        EXPECT_EQ(image.at(80, 10) == kCornerPixel, c.corner) << c.name;
        EXPECT_EQ(image.at(99, 19) == kCornerPixel, c.corner) << c.name;
        EXPECT_EQ(image.at(79, 10), kWhite) << c.name;
        target.releaseDC();
    }
}

TEST_F(PageDrawing, ATableWithBordersOutlinesItsCells) {
    ASSERT_TRUE(
        open("<html><body><table inline border=1 cellpadding=2><tr><td>aa</td><td>bbb</td></tr>"
             "<tr><td>c</td><td bgcolor=\"#00ffff\">dd</td></tr></table></body></html>",
             160, 80));
    ScreenLayout* screen = firstScreen();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(draw());
    // The expected page from the laid-out cells: each cell filled and
    // outlined over its borders, then the text at the positions drawn.
    Image expected(160, 80, kWhite);
    int cells = 0;
    uint32_t filled = 0;
    for (DisplayListMark m(&screen->list()); !m.atEnd(); m.next()) {
        if (m.currentKind() == kDisplayTableCell) {
            const BoxRecord& box = m.entryOf<TableCell>()->box;
            const int top = box.edges[0].borderSpec >> 4;
            const int left = box.edges[1].borderSpec >> 4;
            ASSERT_GE(top, 1) << "a bordered table gives its cells borders";
            const Rect r{box.x - left, box.y - top, box.width + 2 * left, box.height + 2 * top};
            if (box.backgroundColour != kNone) {
                expected.fill(r, pixel(box.backgroundColour));
                filled = pixel(box.backgroundColour);
            }
            expected.outline(r, pixel(box.edges[0].borderColour));
            ++cells;
        } else if (m.currentKind() == kDisplayTextRun) {
            const TextRun* run = m.entryOf<TextRun>();
            expected.boxes(run->x, run->y, int(run->text.length()), kBlack);
        }
    }
    EXPECT_EQ(cells, 4);
    EXPECT_EQ(filled, 0x00FFFF) << "the last cell's background";
    expectShown(expected, "table");
}

TEST_F(PageDrawing, AScrolledBoxIsShiftedByItsOffsetClampedToItsContentAndClipped) {
    // The table's box shows 30 x 13 of its content; the content is shifted
    // by the stored offset, at most the content's size less the box's.
    const struct {
        int32_t offsetX;
        int32_t shownX; // the shift applied
    } cases[] = {{0, 0}, {10, 10}, {-5, 0}, {1000, -1}};
    for (const auto& c : cases) {
        ASSERT_TRUE(open("<html><body><table inline><tr><td>aaaaaa</td></tr></table></body></html>",
                         160, 60));
        ScreenLayout* screen = firstScreen();
        ASSERT_NE(screen, nullptr);
        TableStart* table = nullptr;
        const TextRun* run = nullptr;
        uint32_t id = 0;
        for (DisplayListMark m(&screen->list()); !m.atEnd(); m.next()) {
            if (m.currentKind() == kDisplayTableStart && !table) {
                table = m.entryOf<TableStart>();
                id = m.currentPosition();
            } else if (m.currentKind() == kDisplayTextRun) {
                run = m.entryOf<TextRun>();
            }
        }
        ASSERT_NE(table, nullptr);
        ASSERT_NE(run, nullptr);
        ASSERT_GE(table->box.width, 60);
        // A box narrower than its content: the first 30 pixels of a row.
        table->visibleX = table->box.x;
        table->visibleY = table->box.y;
        table->visibleWidth = 30;
        table->visibleHeight = table->box.height;
        ASSERT_TRUE(table->isScrollable());
        ASSERT_TRUE(draw());
        const int32_t unshifted = run->x;
        ASSERT_EQ(screen->pageRecord()->boxes.count(), 1u) << "drawing notes the box";
        ScrollBoxEntry* entry = &screen->pageRecord()->boxes.at(0);
        EXPECT_EQ(entry->boxId, id);
        entry->currentX = c.offsetX;
        screen->drawing().drawn = 0;
        screen->drawing().cachedRendering.release();
        ASSERT_TRUE(draw());

        const int32_t largest = table->box.width - 30;
        const int32_t shift = c.shownX < 0 ? largest : c.shownX;
        EXPECT_EQ(entry->largestX, largest);
        Image expected(160, 60, kWhite);
        Image boxes(160, 60, kWhite);
        boxes.boxes(run->x, run->y, 6, kBlack);
        EXPECT_EQ(run->x, unshifted - shift) << "offset " << c.offsetX;
        for (int y = table->visibleY; y < table->visibleY + table->visibleHeight; ++y)
            for (int x = table->visibleX; x < table->visibleX + 30; ++x)
                expected.pixels[size_t(y) * 160 + x] = boxes.at(x, y);
        expectShown(expected, "box-" + std::to_string(c.offsetX));
        target.releaseDC();
    }
}

namespace {

// A content source that has an address, as the reader's own pages do.
class AddressedRecords : public ImageOpener {
public:
    explicit AddressedRecords(int32_t hostCode) { url.hostCode = hostCode; }
    const OebUrl* address() override { return &url; }
    OebUrl url;
};

} // namespace

TEST_F(PageDrawing, TheLibraryAndBookmarksPagesHaveTheirBandAndTheAboutPageItsColour) {
    // The band of the base font size 13: 2 x 13 + 29 = 55 pixels, its last
    // column a black line.
    constexpr uint32_t kBand = 0xEEEEE3;
    constexpr uint32_t kDecorated = 0xFBFBF9;
    const struct {
        const char* name;
        int32_t hostCode;
        bool band;
        uint32_t page;
    } cases[] = {
        {"library", 1, true, kDecorated},        {"bookmarks", 3, true, kDecorated},
        {"about", 4, false, kDecorated},         {"book", 0, false, kWhite},
        {"other reader page", 2, false, kWhite},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(open("<html><body>aa</body></html>", 120, 20));
        AddressedRecords records(c.hostCode);
        context->setContentSource(&records, source.get());
        ScreenLayout* screen = firstScreen();
        ASSERT_NE(screen, nullptr);
        ASSERT_TRUE(draw());
        Image expected(120, 20, c.page);
        if (c.band) {
            expected.fill(Rect{0, 0, 54, 20}, kBand);
            expected.fill(Rect{54, 0, 1, 20}, kBlack);
        }
        for (const DrawnLine& line : linesOf(*screen))
            for (const TextRun* run : line.runs)
                expected.boxes(run->x, run->y, int(run->text.length()), kBlack);
        expectShown(expected, c.name);
        context->setContentSource(nullptr, source.get());
        target.releaseDC();
    }
}

TEST_F(PageDrawing, ALibraryPageShowsItsBodyBackgroundPictureInTheBottomRightCorner) {
    // A 12 x 6 red picture on a library page 120 x 20: the band, the fill to
    // the left of and above the picture, the picture at its own size. A book
    // page names the same picture and is filled whole with its colour.
    constexpr uint32_t kBand = 0xEEEEE3;
    constexpr uint32_t kDecorated = 0xFBFBF9;
    constexpr uint32_t kRed = 0xFF0000;
    class Pictures : public AddressedRecords {
    public:
        using AddressedRecords::AddressedRecords;
        BookResource* openImage(const OebUrl&, const WideString& link, int32_t, OebUrl*) override {
            asked = markuptest::printable(link);
            return new MemoryRecord(solidGif(12, 6, 255, 0, 0));
        }
        std::string asked;
    };
    for (const int32_t hostCode : {1, 0}) {
        ASSERT_TRUE(open("<html><body background=\"corner.gif\">aa</body></html>", 120, 20));
        Pictures records(hostCode);
        context->setContentSource(&records, source.get());
        context->setDocumentCache(&records);
        ScreenLayout* screen = firstScreen();
        ASSERT_NE(screen, nullptr);
        ASSERT_TRUE(draw());
        Image expected(120, 20, hostCode ? kDecorated : kWhite);
        if (hostCode) {
            EXPECT_EQ(records.asked, "corner.gif");
            expected.fill(Rect{0, 0, 54, 20}, kBand);
            expected.fill(Rect{54, 0, 1, 20}, kBlack);
            expected.fill(Rect{108, 14, 12, 6}, kRed);
        }
        for (const DrawnLine& line : linesOf(*screen))
            for (const TextRun* run : line.runs)
                expected.boxes(run->x, run->y, int(run->text.length()), kBlack);
        expectShown(expected, hostCode ? "library-picture" : "book-picture");
        context->setDocumentCache(nullptr);
        context->setContentSource(nullptr, source.get());
        target.releaseDC();
    }
}

TEST_F(PageDrawing, TheSelectedHotspotIsDrawnInvertedOverThePage) {
    ASSERT_TRUE(open("<html><body>aa <a href=\"#x\">bb</a> cc</body></html>", 100, 20));
    ScreenLayout* screen = firstScreen();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(draw());
    Image expected = shown();
    ASSERT_TRUE(screen->layout(*context));
    ASSERT_EQ(screen->hotspots().count(), 1u);
    const Rect link = screen->hotspots().at(0).bounds();
    EXPECT_EQ(link.width, 20) << "the link's two characters";
    for (int y = link.y; y < link.y + link.height; ++y)
        for (int x = link.x; x < link.x + link.width; ++x)
            expected.pixels[size_t(y) * 100 + x] ^= 0xFFFFFF;

    screen->pageRecord()->selectedHotspot = 0;
    screen->drawing().drawn = 0;
    screen->drawing().cachedRendering.release();
    ASSERT_TRUE(draw());
    expectShown(expected, "selected-hotspot");
}
