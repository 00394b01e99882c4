#pragma once
// Pages laid out from HTML text for the page tests: a layout context opened
// on the text in a view of a given size, the screens it lays out, and a
// fixture that runs a test on both windows of the fixed metrics (every
// character 8 pixels wide, ascent 10, descent 3): the measuring window and
// the raster GdiWindow with the box font.

#include "tests/bookengine/layout/MeasuringWindow.h"
#include "tests/bookengine/layout/TestContext.h"
#include "tests/bookengine/markup/MarkupTestSupport.h"

#include "bookengine/layout/LayoutContext.h"
#include "bookengine/markup/HtmlTokenizer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A source that seeks, as a book's text does.
class SeekingSource : public markuptest::CountingSource {
public:
    explicit SeekingSource(const std::string& text) : CountingSource(markuptest::u16(text), 16) {}
    bool cannotSeek() override { return false; }
};

// One page as laid out: where it starts and a copy of its items.
struct LaidOutPage {
    uint32_t start = 0;
    const DisplayList* list = nullptr;
};

// A context on HTML text, on the window given or on a measuring window of
// its own, at the test font size.
class HtmlPages {
public:
    explicit HtmlPages(Window* window = nullptr) : m_window(window ? window : &measuring) {}
    ~HtmlPages() {
        context.releaseSources();
        tokenizer.close();
    }
    HtmlPages(const HtmlPages&) = delete;
    HtmlPages& operator=(const HtmlPages&) = delete;

    // Text between the BODY tags of a document.
    static std::string inBody(const std::string& text) {
        return "<html><body>" + text + "</body></html>";
    }

    bool openOn(const std::string& html, int32_t width, int32_t height) {
        source = std::make_unique<SeekingSource>(html);
        tokenizer.setTablesNeedInline(tablesNeedInline);
        tokenizer.open(source.get(), 0);
        setUpTestContext(context, *m_window, tokenizer, *source, width, height);
        return context.open();
    }

    // The screen of the page that starts at position, laid out.
    const ScreenLayout* screenAt(uint32_t position) {
        context.setCurrentPosition(position);
        if (!context.layoutNextPage(position, false))
            return nullptr;
        ScreenLayout* screen = nullptr;
        return context.screenForPosition(0, position, &screen) ? screen : nullptr;
    }

    // The pages from the first, at most n; each page's list is copied
    // before the next is laid out.
    std::vector<LaidOutPage> layOut(uint32_t n) {
        std::vector<LaidOutPage> pages;
        uint32_t position = context.firstPageStart();
        for (uint32_t i = 0; i < n; ++i) {
            const ScreenLayout* screen = screenAt(position);
            if (!screen)
                break;
            lists.push_back(std::make_unique<DisplayList>());
            EXPECT_TRUE(lists.back()->assign(screen->list()));
            pages.push_back(LaidOutPage{position, lists.back().get()});
            const PageRecord* next = context.findPageRecord(position, 2);
            if (!next || next->start <= position)
                break;
            position = next->start;
        }
        return pages;
    }

    bool tablesNeedInline = true;          // set before openOn
    std::unique_ptr<SeekingSource> source; // outlives the tokenizer's chunks
    MeasuringWindow measuring;
    HtmlTokenizer tokenizer;
    LayoutContext context;
    std::vector<std::unique_ptr<DisplayList>> lists;

private:
    Window* m_window;
};

// The window a page test runs on.
enum class MetricsWindow { kMeasuring, kBoxFont };

// A page test on both windows: INSTANTIATE_TEST_SUITE_P(Windows, Suite,
// bothMetricsWindows(), metricsWindowName) for a suite derived from it.
class OnBothWindows : public BoxFontWindowTest,
                      public ::testing::WithParamInterface<MetricsWindow> {
protected:
    Window* layoutWindow() {
        if (GetParam() == MetricsWindow::kBoxFont)
            return window.get();
        return &measuring;
    }

    MeasuringWindow measuring;
};

inline auto bothMetricsWindows() {
    return ::testing::Values(MetricsWindow::kMeasuring, MetricsWindow::kBoxFont);
}

inline std::string metricsWindowName(const ::testing::TestParamInfo<MetricsWindow>& info) {
    return info.param == MetricsWindow::kBoxFont ? "BoxFont" : "Measuring";
}
