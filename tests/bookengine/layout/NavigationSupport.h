#pragma once
// A layout context over a generated HTML text on a window with fixed
// metrics (8 pixels a character, lines 13 pixels high), for the navigation
// and view-state tests: the pages it lays out and the starts a forward walk
// finds.

#include "bookengine/layout/LayoutContext.h"
#include "bookengine/markup/HtmlTokenizer.h"
#include "tests/bookengine/layout/FixedMetricsWindow.h"
#include "tests/bookengine/layout/TestContext.h"
#include "tests/bookengine/markup/MarkupTestSupport.h"

#include <memory>
#include <string>
#include <vector>

namespace navtest {

// A source that seeks (kind 0) or one that is replayed from the first page
// (kind 1).
class KindSource : public markuptest::CountingSource {
public:
    KindSource(const std::string& text, bool replayed)
        : CountingSource(markuptest::u16(text), 16), m_replayed(replayed) {}
    bool cannotSeek() override { return m_replayed; }

private:
    bool m_replayed;
};

// Counts what the context tells its listener.
struct CountingListener : LayoutListener {
    void positionChanged() override { ++moves; }
    int moves = 0;
};

// Paragraphs of numbered five-letter words ("w0000 "), 6 characters each.
inline std::string words(int from, int count) {
    std::string out;
    for (int i = from; i < from + count; ++i) {
        std::string n = std::to_string(i);
        out += "w" + std::string(4 - std::min<size_t>(4, n.size()), '0') + n + " ";
    }
    return out;
}

struct Book {
    bool open(const std::string& text, int32_t width = 200, int32_t height = 130,
              bool replayed = false, LayoutContext* into = nullptr) {
        context = into ? into : &own;
        source = std::make_unique<KindSource>(text, replayed);
        tokenizer.open(source.get(), 0);
        context->setListener(&listener);
        setUpTestContext(*context, window, tokenizer, *source, width, height);
        return context->open();
    }
    uint32_t current() { return context->currentPosition(); }
    // Every screen start from the first page on, laid out forwards.
    std::vector<uint32_t> screenStarts(uint32_t most = 200) {
        std::vector<uint32_t> starts;
        uint32_t position = context->firstPageStart();
        for (uint32_t n = 0; n < most; ++n) {
            starts.push_back(position);
            context->setCurrentPosition(position);
            if (!context->layoutNextPage(position, false))
                break;
            const PageRecord* next = context->findPageRecord(position, 2);
            if (!next || next->start <= position)
                break;
            position = next->start;
        }
        return starts;
    }
    // The laid-out screen of the current page.
    ScreenLayout* currentScreen() {
        ScreenLayout* screen = nullptr;
        return context->layoutScreenAt(0, &screen) ? screen : nullptr;
    }

    std::unique_ptr<KindSource> source;
    HtmlTokenizer tokenizer;
    MeasuringWindow window;
    CountingListener listener;
    LayoutContext own;
    LayoutContext* context = &own;
};

} // namespace navtest
