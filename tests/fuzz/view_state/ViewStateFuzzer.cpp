// A layout context's view-state record read from arbitrary bytes: first on
// its own (the block, the tokenizer state and the element table behind
// it), then restored by a context on a generated book at a position the
// first two bytes choose. A restored page must lay out, turn forward and
// back, and stay inside the text.
#include "bookengine/layout/LayoutContext.h"
#include "bookengine/layout/ViewStateBlock.h"
#include "bookengine/markup/HtmlTokenizer.h"
#include "tests/bookengine/layout/FixedMetricsWindow.h"
#include "tests/bookengine/layout/TestContext.h"
#include "tests/fuzz/support/FuzzFile.h"
#include "tests/fuzz/support/MarkupFuzz.h"

#include <string>

namespace {

constexpr uint32_t kBookId = 0x11223344u;

class SeekingSource : public markuptest::CountingSource {
public:
    using CountingSource::CountingSource;
    bool cannotSeek() override { return false; }
};

struct BookContext : SessionLayoutContext {
    BookContext() { setHeaderValues(6, 0, kBookId); }
};

// Paragraphs around a table whose cells take several lines each.
const std::u16string& bookText() {
    static const std::u16string text = [] {
        std::string html = "<html><body><p>";
        for (int i = 0; i < 60; ++i)
            html += "word" + std::to_string(i) + " ";
        html += "</p><table inline>";
        for (int row = 0; row < 12; ++row) {
            html += "<tr><td>";
            for (int i = 0; i < 12; ++i)
                html += "cell" + std::to_string(row * 12 + i) + " ";
            html += "</td></tr>";
        }
        html += "</table><p>";
        for (int i = 0; i < 80; ++i)
            html += "tail" + std::to_string(i) + " ";
        html += "</p></body></html>";
        return std::u16string(html.begin(), html.end());
    }();
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 65536)
        return 0;
    ByteStream stream;
    stream.writeBytes(static_cast<uint32_t>(size - 2), data + 2);

    {
        PageRecord page;
        BaseState base;
        bool withoutDetails = false;
        readViewStateRecord(page, stream, static_cast<int32_t>(kBookId), base, PagePair{3, 100},
                            withoutDetails);
    }

    SeekingSource source(bookText(), 16, 2);
    HtmlTokenizer tokenizer;
    tokenizer.open(&source, 0);
    MeasuringWindow window;
    BookContext context;
    setUpTestContext(context, window, tokenizer, source, 200, 130);
    if (context.open()) {
        const uint32_t length = context.textLength();
        const uint32_t position = (uint32_t{data[0]} | uint32_t{data[1]} << 8) % (length + 1);
        stream.rewind();
        if (context.restoreViewState(PagePair{-1, position}, stream)) {
            fuzzsupport::check(context.currentPosition() <= length);
            ScreenLayout* screen = nullptr;
            if (context.layoutScreenAt(0, &screen)) {
                const uint32_t start = context.currentPosition();
                if (context.turnPage(start, 2, 255))
                    context.turnPage(context.currentPosition(), -2, 255);
                fuzzsupport::check(context.currentPosition() <= length);
            }
            context.turnPage(context.currentPosition(), -1, 255);
        }
    }
    context.releaseSources();
    tokenizer.close();
    fuzzsupport::check(source.live() == 0 && source.badReleases() == 0);
    return 0;
}
