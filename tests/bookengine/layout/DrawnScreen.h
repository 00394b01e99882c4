#pragma once
// A layout context whose current page is a screen the test writes item by
// item, as page drawing leaves it (runs at their drawn positions, the screen
// marked drawn), over the raster window with the box font; and the window's
// pixels, with expected pictures made of inverted rectangles.

#include "tests/bookengine/graphics/DrawingSupport.h"
#include "tests/bookengine/layout/PagesTestSupport.h"

#include "bookengine/base/EncodedString.h"
#include "bookengine/content/AnnotationFile.h"
#include "bookengine/graphics/FontList.h"
#include "bookengine/layout/GdiWindow.h"
#include "bookengine/layout/LayoutContext.h"
#include "bookengine/layout/OffscreenBitmap.h"
#include "bookengine/markup/HtmlTokenizer.h"
#include "tests/bookengine/markup/MarkupTestSupport.h"

#include <memory>
#include <string>
#include <vector>

namespace drawnscreen {

constexpr int32_t kWidth = 200;
constexpr int32_t kHeight = 120;
constexpr int32_t kAdvance = 10; // the box font's
constexpr int32_t kLineHeight = 13;

// Appends items the way layout and drawing leave them: a pen that runs
// along the current line, one position per item.
class ScreenWriter {
public:
    explicit ScreenWriter(DisplayList& list) : m_list(list) {}

    void line(int32_t y, int32_t spaceAbove = 0, int32_t spaceBelow = 0, int32_t x = 0) {
        LineRecord record;
        record.x = x;
        record.y = y;
        record.availableWidth = kWidth - x;
        record.height = kLineHeight + spaceAbove + spaceBelow;
        record.spaceAbove = spaceAbove;
        record.spaceBelow = spaceBelow;
        m_list.append(m_position++ | kDisplayGenerated, record);
        m_pen = x;
    }
    void style(LinkTarget* link = nullptr, uint16_t language = 0) {
        TextStyle style;
        style.setLink(link);
        style.language = language;
        m_list.appendStyle(m_position++, style);
    }
    void word(const char16_t* text) {
        const WideString wide(text);
        const int32_t width = static_cast<int32_t>(wide.length()) * kAdvance;
        m_list.appendTextRun(m_position, TextRun(m_pen, 0, width, kLineHeight, wide));
        m_position += wide.length();
        m_pen += width;
    }
    void space(uint8_t width = kAdvance) { breakItem(BreakItem::kSpace, width); }
    void hyphen() { breakItem(BreakItem::kHyphen, kAdvance); }
    void breakItem(int32_t type, uint8_t width = 0) {
        BreakItem item;
        item.type = type;
        item.parameter0 = width;
        m_list.append(m_position++, item);
        m_pen += width;
    }
    // An object at a rectangle of its own (inLine: on the line at the pen).
    void object(ImageObject* object, const Rect& rect, bool inLine) {
        EmbeddedItem item;
        item.setObject(object);
        item.x = inLine ? m_pen : rect.x;
        item.y = rect.y;
        item.width = rect.width;
        item.height = rect.height;
        item.flags = inLine ? EmbeddedItem::kInLineFlow : 0;
        m_list.appendEmbedded(m_position++, item);
        if (inLine)
            m_pen += rect.width;
    }
    // A scrollable box showing the visible rectangle of a larger content.
    uint32_t box(const Rect& visible, const Size& content) {
        TableStart table;
        table.box.width = content.width;
        table.box.height = content.height;
        table.visibleX = visible.x;
        table.visibleY = visible.y;
        table.visibleWidth = visible.width;
        table.visibleHeight = visible.height;
        const uint32_t id = m_position++;
        m_list.append(id, table);
        return id;
    }
    void end() { m_list.setEndPosition(m_position); }

    // Runs in a box are drawn at the pen less the box's scroll.
    void shiftPen(int32_t dx) { m_pen += dx; }
    uint32_t position() const { return m_position; }

private:
    DisplayList& m_list;
    uint32_t m_position = 0;
    int32_t m_pen = 0;
};

// The raster window with the box font, drawing into a bitmap of the test
// size.
class RasterWindowTest : public FontFolderTest {
protected:
    void SetUp() override {
        FontFolderTest::SetUp();
        useBoxFont();
        fonts = std::make_unique<FontList>();
        window = std::make_unique<GdiWindow>(fonts.get());
        ASSERT_NE(window->makeBitmapSurface(&bitmap, Size{kWidth, kHeight}), nullptr);
        window->attachTargetContext(&bitmap);
    }
    void TearDown() override {
        window.reset();
        bitmap.releaseDC();
        fonts.reset();
        FontFolderTest::TearDown();
    }

    // The window's pixels as 0x00RRGGBB.
    std::vector<uint32_t> pixels() {
        std::vector<uint32_t> out(static_cast<size_t>(kWidth) * kHeight);
        OffscreenBitmap::copyPixels(kWidth, kHeight, reinterpret_cast<uint8_t*>(out.data()),
                                    &bitmap);
        for (uint32_t& p : out)
            p &= 0xFFFFFF;
        return out;
    }
    // The page with the rectangles inverted (overlaps inverted again).
    std::vector<uint32_t> pageWithInverted(const std::vector<Rect>& rects) {
        std::vector<uint32_t> expected = untouched;
        for (const Rect& r : rects)
            for (int32_t y = std::max(r.y, 0); y < std::min(r.y + r.height, kHeight); ++y)
                for (int32_t x = std::max(r.x, 0); x < std::min(r.x + r.width, kWidth); ++x) {
                    uint32_t& p = expected[static_cast<size_t>(y) * kWidth + x];
                    p = ~p & 0xFFFFFF;
                }
        return expected;
    }
    // Where the pixels differ, as a short text for a failure message.
    static std::string firstDifference(const std::vector<uint32_t>& a,
                                       const std::vector<uint32_t>& b) {
        for (size_t i = 0; i < a.size() && i < b.size(); ++i)
            if (a[i] != b[i])
                return "first difference at " + std::to_string(i % kWidth) + "," +
                       std::to_string(i / kWidth);
        return "same";
    }
    void keepPage() { untouched = pixels(); }

    std::unique_ptr<FontList> fonts;
    std::unique_ptr<GdiWindow> window;
    OffscreenBitmap bitmap;
    std::vector<uint32_t> untouched; // the page as keepPage found it
};

class DrawnScreenTest : public RasterWindowTest {
protected:
    void SetUp() override {
        RasterWindowTest::SetUp();
        paintPage();
        context.setWindow(window.get());
        PageRecord record;
        ASSERT_TRUE(context.storePageRecord(record)); // the page at 0
        context.setCurrentPosition(0);
        screen().setPageRecord(&context.cacheRecord(0));
    }
    void TearDown() override {
        for (uint32_t i = 0; i < LayoutContext::kScreenCount; ++i)
            context.screen(i).reset();
        RasterWindowTest::TearDown();
    }

    ScreenLayout& screen() { return context.screen(0); }
    PageRecord& page() { return context.cacheRecord(0); }
    // The written screen as drawing leaves it.
    ScreenWriter write() { return ScreenWriter(screen().list()); }
    void markDrawn() { screen().drawing().drawn = 1; }

    // A page of stripes, so that an inverted area shows on every pixel.
    void paintPage() {
        window->beginPaint(0);
        for (int32_t y = 0; y < kHeight; y += 2) {
            window->setFillColor(y % 4 == 0 ? 0xF0F0F0 : 0x203040);
            window->setLineColor(kTransparentColour);
            window->drawRect(Rect{0, y, kWidth + 1, 3}, true);
        }
        window->endPaint();
    }

    LayoutContext context;
};

class SeekingSource : public markuptest::CountingSource {
public:
    explicit SeekingSource(const std::string& text) : CountingSource(markuptest::u16(text), 16) {}
    bool cannotSeek() override { return false; }
};

// A page laid out from markup and drawn by page drawing into the raster
// window, 20 pixels of left margin for margin bars, with a book's
// annotation file.
class DrawnPage : public RasterWindowTest {
protected:
    void SetUp() override {
        RasterWindowTest::SetUp();
        annotations = new AnnotationFile();
        const std::string path = (dir / "book.vela").string();
        annotations->open(EncodedString(path.c_str()), reinterpret_cast<const uint8_t*>("Book"), 4);
    }
    void TearDown() override {
        context.reset();
        tokenizer.reset();
        annotations->release();
        RasterWindowTest::TearDown();
    }
    // The screen of the first page, laid out; its runs' positions in order.
    ScreenLayout* layOut(const std::string& markup, std::vector<uint32_t>& runs) {
        // The old tokenizer lets go of the old source before it goes.
        context.reset();
        tokenizer.reset();
        source = std::make_unique<SeekingSource>(markup);
        tokenizer = std::make_unique<HtmlTokenizer>();
        tokenizer->open(source.get(), 0);
        context = std::make_unique<LayoutContext>();
        context->setWindow(window.get());
        context->attachTokenizer(tokenizer.get());
        context->setContentSource(nullptr, source.get());
        context->setViewRect(Rect(0, 0, 120, 40));
        context->setMargins(0, 20, 0, 0, true);
        context->setAnnotations(annotations);
        ElementState settings;
        settings.style.sizeStep = 13; // the box font at its own size
        context->applySettings(settings);
        if (!context->open())
            return nullptr;
        const uint32_t start = context->firstPageStart();
        context->setCurrentPosition(start);
        ScreenLayout* screen = nullptr;
        if (!context->layoutNextPage(start, false) ||
            !context->screenForPosition(0, start, &screen))
            return nullptr;
        for (DisplayListMark m(&screen->list()); !m.atEnd(); m.next())
            if (m.currentKind() == kDisplayTextRun)
                runs.push_back(m.currentPosition());
        return screen;
    }
    bool draw() { return context->drawScreen(context->firstPageStart(), nullptr, true); }

    AnnotationFile* annotations = nullptr;
    std::unique_ptr<SeekingSource> source;
    std::unique_ptr<HtmlTokenizer> tokenizer;
    std::unique_ptr<LayoutContext> context;
};

// Two lines, "aaaa bbbb" and "cccc dddd", with "bbbb cccc" linked, in a
// view 120 wide less its 20 pixels of margin.
constexpr char kLinkedPage[] =
    "<html><body>aaaa <a href=\"x.html\">bbbb cccc</a> dddd</body></html>";

} // namespace drawnscreen
