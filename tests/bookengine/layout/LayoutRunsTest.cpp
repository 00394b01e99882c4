// Pages laid out end to end on a window with fixed metrics (8 pixels a
// character, lines 13 pixels high): the line records, the page starts and
// the screens a run fills.

#include "bookengine/layout/LayoutContext.h"
#include "bookengine/markup/HtmlTokenizer.h"
#include "tests/bookengine/layout/FixedMetricsWindow.h"
#include "tests/bookengine/markup/MarkupTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

class SeekingSource : public markuptest::CountingSource {
public:
    explicit SeekingSource(const std::string& text) : CountingSource(markuptest::u16(text), 16) {}
    bool sourceKind() override { return false; }
};

std::string narrow(const WideString& text) {
    return std::string(text.data(), text.data() + text.length());
}

// A screen as text: one line per line record, "line y h slack gaps flags:"
// and the texts on it, then breaks by type ("|6" a space, "|8" the end of
// the flow).
std::string dumpScreen(const ScreenLayout& screen) {
    std::string out;
    DisplayList& list = const_cast<DisplayList&>(screen.list);
    for (DisplayListMark mark(&list); !mark.atEnd(); mark.next()) {
        switch (mark.currentKind()) {
        case kDisplayLineRecord:
            if (const LineRecord* line = mark.entryOf<LineRecord>()) {
                if (!out.empty())
                    out += "\n";
                out += "line y" + std::to_string(line->y) + " h" + std::to_string(line->height) +
                       " slack" + std::to_string(line->slack) + " gaps" +
                       std::to_string(line->gapCount) + " flags" + std::to_string(line->flags) +
                       ":";
            }
            break;
        case kDisplayTextRun:
            if (const TextRun* run = mark.entryOf<TextRun>())
                out += " " + narrow(run->text);
            break;
        case kDisplayBreakItem:
            if (const BreakItem* item = mark.entryOf<BreakItem>())
                out += " |" + std::to_string(item->type);
            break;
        default:
            break;
        }
    }
    return out;
}

// A context on a text in a view of the given size, at the test metrics.
struct Pages {
    bool openOn(const std::string& text, int32_t width, int32_t height) {
        source = std::make_unique<SeekingSource>(text);
        tokenizer.open(source.get(), 0);
        context.setWindow(&window);
        context.attachTokenizer(&tokenizer);
        context.setContentSource(nullptr, source.get());
        context.setViewRect(Rect(0, 0, width, height));
        ElementState settings;
        settings.style.sizeStep = kTestFontSize;
        context.applySettings(settings);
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

    std::unique_ptr<SeekingSource> source;
    HtmlTokenizer tokenizer;
    MeasuringWindow window;
    LayoutContext context;
};

} // namespace

TEST(LayoutRunsTest, ThreeWordsWrapAtEightyPixelsAndFitInTwoHundred) {
    const std::string text = "<html><body>aaaa bbbb cccc</body></html>";
    Pages narrow;
    ASSERT_TRUE(narrow.openOn(text, 80, 300));
    LayoutContext& context = narrow.context;
    const ScreenLayout* screen = narrow.screenAt(context.firstPageStart());
    ASSERT_NE(screen, nullptr);
    // "aaaa bbbb " is 80 pixels: no room is left but the trailing space's 8;
    // two spaces and a space last. "cccc" ends at the end of the flow,
    // which begins what would be the next page.
    EXPECT_EQ(dumpScreen(*screen), "line y0 h13 slack8 gaps2 flags2: aaaa |6 bbbb |6\n"
                                   "line y13 h13 slack48 gaps1 flags0: cccc");
    EXPECT_EQ(screen->contentHeight, 27);
    EXPECT_EQ(context.lastPageNumber(), 1);
    EXPECT_EQ(context.lastPageStart(), context.firstPageStart());
    EXPECT_EQ(context.firstRecord().contentEnd, text.size()); // the end of the flow
    EXPECT_EQ(context.findPageRecord(context.firstPageStart(), 2), nullptr);

    Pages wide;
    ASSERT_TRUE(wide.openOn(text, 200, 300));
    const ScreenLayout* one = wide.screenAt(wide.context.firstPageStart());
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(dumpScreen(*one), "line y0 h13 slack88 gaps3 flags0: aaaa |6 bbbb |6 cccc");
}
