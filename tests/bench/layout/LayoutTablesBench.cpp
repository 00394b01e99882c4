// Line building and tables on the fixed-metrics window: a paragraph of
// 10,000 items broken into lines, and a table of 2,000 rows laid out page
// by page (milliseconds a page), with what one saved cut row holds (the
// record, the tokenizer state and the open elements at a row).

#include "tests/bookengine/layout/FixedMetricsWindow.h"
#include "tests/bookengine/markup/MarkupTestSupport.h"

#include "bookengine/layout/LayoutContext.h"
#include "bookengine/layout/LineBuilder.h"
#include "bookengine/layout/TableLayout.h"
#include "bookengine/markup/HtmlTokenizer.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

class SeekingSource : public markuptest::CountingSource {
public:
    explicit SeekingSource(const std::string& text) : CountingSource(markuptest::u16(text), 4096) {}
    bool sourceKind() override { return false; }
};

// A context opened on the HTML in a view of 600 x 800.
struct Opened {
    explicit Opened(const std::string& html) : source(html) {
        tokenizer.setTablesNeedInline(false);
        tokenizer.open(&source, 0);
        context.setWindow(&window);
        context.attachTokenizer(&tokenizer);
        context.setContentSource(nullptr, &source);
        context.setViewRect(Rect(0, 0, 600, 800));
        ElementState settings;
        settings.style.sizeStep = kTestFontSize;
        context.applySettings(settings);
        opened = context.open();
    }
    ~Opened() {
        context.releaseSources();
        tokenizer.close();
    }
    // Every page from the first; the number laid out.
    uint32_t layOutAll() {
        uint32_t position = context.firstPageStart(), pages = 0;
        for (; pages < 100000; ++pages) {
            context.setCurrentPosition(position);
            if (!context.layoutNextPage(position, false))
                break;
            const PageRecord* next = context.findPageRecord(position, 2);
            if (!next || next->start <= position)
                break;
            position = next->start;
        }
        return pages + 1;
    }

    SeekingSource source;
    HtmlTokenizer tokenizer;
    MeasuringWindow window;
    LayoutContext context;
    bool opened = false;
};

std::string tableHtml(int rows) {
    std::string html = "<html><body><table border=1>";
    for (int i = 0; i < rows; ++i)
        html += "<tr><td>row " + std::to_string(i) + "</td><td>second cell of the row</td></tr>";
    return html + "</table></body></html>";
}

void BM_TableOf2000RowsAcrossPages(benchmark::State& state) {
    const std::string html = tableHtml(2000);
    uint32_t pages = 0;
    for (auto _ : state) {
        Opened opened(html);
        if (!opened.opened) {
            state.SkipWithError("no first page");
            return;
        }
        pages = opened.layOutAll();
    }
    state.counters["pages"] = pages;
    // Seconds a page.
    state.counters["per_page"] = benchmark::Counter(
        pages, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TableOf2000RowsAcrossPages)->Unit(benchmark::kMillisecond);

// A paragraph of 5,000 words and 5,000 spaces laid into lines 600 wide.
void BM_ParagraphOf10000Items(benchmark::State& state) {
    MeasuringWindow window;
    LayoutContext context;
    ElementState settings;
    settings.style.sizeStep = kTestFontSize;
    context.applySettings(settings);
    context.setWindow(&window);
    context.beginPaint(0);
    uint32_t lines = 0;
    for (auto _ : state) {
        DisplayList list;
        uint32_t position = 0;
        for (int i = 0; i < 5000; ++i) {
            const std::u16string word(3 + i % 7, u'w');
            list.appendTextRun(position, TextRun(0, 0, 0, 0, WideString(word.c_str())));
            position += static_cast<uint32_t>(word.size());
            BreakItem space;
            space.type = BreakItem::kSpace;
            space.parameter0 = kTestCharWidth;
            list.append(position++, space);
        }
        BreakItem end;
        end.type = BreakItem::kFlowEnd;
        list.append(position, end);
        PageRecord record;
        PageState page{&record, &list, false};
        LineBox box(0, 0, 600, 0x3FFFFFFF);
        DisplayListMark mark(&list);
        bool first = true;
        lines = 0;
        for (;;) {
            bool fits = false, produced = false, passed = false;
            if (!context.buildLine(page, box, mark, first, fits, produced, passed) || box.full)
                break;
            ++lines;
        }
    }
    context.endPaint();
    state.counters["lines"] = lines;
}
BENCHMARK(BM_ParagraphOf10000Items)->Unit(benchmark::kMillisecond);

// What a cut row keeps at a row of the table: the record and its lists,
// the tokenizer state and the open elements.
void reportCutRowBytes() {
    Opened opened(tableHtml(50));
    if (!opened.opened)
        return;
    // Read into the table, to the tenth row, from the first page.
    PageRecord record;
    if (!record.copyFrom(opened.context.firstRecord()))
        return;
    record.savedState.rewind();
    opened.tokenizer.restoreState(record.savedState);
    DisplayList list;
    PageState page{&record, &list, false};
    opened.context.beginPaint(0);
    int rows = 0;
    while (rows < 10 && opened.context.readMoreItems(page))
        rows = static_cast<int>(list.kindCount(kDisplayTableRow));
    opened.context.endPaint();
    ByteStream state;
    opened.tokenizer.saveState(state);
    const size_t bytes = sizeof(CutRow) + state.length() + 4 * record.elements.wordCount();
    std::printf(
        "bytes per saved cut row: %zu (record %zu, tokenizer state %u, open elements %u words)\n",
        bytes, sizeof(CutRow), state.length(), record.elements.wordCount());
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    reportCutRowBytes();
    benchmark::Shutdown();
    return 0;
}
