// Line building, pages and tables on the fixed-metrics window: a paragraph
// of 10,000 items broken into lines; dense 600 x 800 pages of text and a
// table of 2,000 rows laid out page by page (milliseconds a page), with
// what one saved cut row holds (the record, the tokenizer state and the
// open elements at a row); and a plain text of 5 MB on a source that cannot
// seek, whose pages are reached by replaying the text from the first page.

#include "tests/bookengine/layout/FixedMetricsWindow.h"
#include "tests/bookengine/layout/TestContext.h"
#include "tests/bookengine/markup/MarkupTestSupport.h"

#include "bookengine/layout/LayoutContext.h"
#include "bookengine/layout/LineBuilder.h"
#include "bookengine/layout/TableLayout.h"
#include "bookengine/markup/HtmlTokenizer.h"
#include "bookengine/markup/TextTokenizer.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

class SeekingSource : public markuptest::CountingSource {
public:
    explicit SeekingSource(const std::string& text) : CountingSource(markuptest::u16(text), 4096) {}
    bool cannotSeek() override { return false; }
};

// A context opened on the HTML in a view of 600 x 800.
struct Opened {
    explicit Opened(const std::string& html) : source(html) {
        tokenizer.setTablesNeedInline(false);
        tokenizer.open(&source, 0);
        setUpTestContext(context, window, tokenizer, source, 600, 800);
        opened = context.open();
    }
    ~Opened() {
        context.releaseSources();
        tokenizer.close();
    }
    // Every page from the first; the number laid out.
    uint32_t layOutAll() { return static_cast<uint32_t>(layOutPageStarts(context, 100000).size()); }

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

// Lays the HTML out to its end once an iteration; reports the pages and the
// seconds a page.
void layOutEveryPage(benchmark::State& state, const std::string& html) {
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

void BM_TableOf2000RowsAcrossPages(benchmark::State& state) {
    const std::string html = tableHtml(2000);
    layOutEveryPage(state, html);
}
BENCHMARK(BM_TableOf2000RowsAcrossPages)->Unit(benchmark::kMillisecond);

// Dense pages: 61 lines of 13 pixels fill the 800, and words of 3 to 6
// letters about 14 to a line fill the 600; twenty pages of them.
void BM_DenseTextPages(benchmark::State& state) {
    std::string html = "<html><body>";
    for (int i = 0; i < 20 * 61 * 14; ++i)
        html += std::string(3 + i % 4, static_cast<char>('a' + i % 26)) + " ";
    html += "</body></html>";
    layOutEveryPage(state, html);
}
BENCHMARK(BM_DenseTextPages)->Unit(benchmark::kMillisecond);

// 5 MB of plain text: lines of words and spaces.
const std::u16string& plainText() {
    static const std::u16string text = [] {
        std::string t;
        t.reserve(5u << 20);
        for (int i = 0; t.size() < (5u << 20); ++i)
            t += std::string(3 + i % 6, static_cast<char>('a' + i % 26)) +
                 (i % 12 == 11 ? "\n" : " ");
        return markuptest::u16(t);
    }();
    return text;
}

// The start of the word at or before position: a replay stops at the
// first token at or after the start it is given, and the record it makes
// starts there.
uint32_t wordStartBefore(uint32_t position) {
    const std::u16string& text = plainText();
    while (position > 0 && text[position - 1] != u' ' && text[position - 1] != u'\n')
        --position;
    return position;
}

// A context on the plain text, through a source that cannot seek, so that
// a page whose record is not cached is reached by replay from the first.
struct PlainTextOpened {
    PlainTextOpened() : source(plainText(), 4096) {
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
    ~PlainTextOpened() {
        context.releaseSources();
        tokenizer.close();
    }
    // The page at position, reached by replay when its record is not cached.
    bool turnTo(uint32_t position) {
        PagePair pair{-1, position};
        if (!context.ensurePageRecord(pair, 0))
            return false;
        context.setCurrentPosition(pair.start);
        return context.layoutNextPage(pair.start, false);
    }

    markuptest::CountingSource source;
    TextTokenizer tokenizer;
    MeasuringWindow window;
    LayoutContext context;
    bool opened = false;
};

// The start of the last page, found by turning from a page near the end.
uint32_t lastPageStart() {
    PlainTextOpened opened;
    uint32_t position = wordStartBefore(static_cast<uint32_t>(plainText().size()) - 40000);
    if (!opened.opened || !opened.turnTo(position))
        return 0;
    position = opened.context.currentPosition();
    while (const PageRecord* next = opened.context.findPageRecord(position, 2)) {
        if (next->start <= position || !opened.turnTo(next->start))
            break;
        position = next->start;
    }
    return position;
}

// The time to reach the last page: every character before it is handed to
// element handling once.
void BM_PlainTextLastPageByReplay(benchmark::State& state) {
    const uint32_t last = lastPageStart();
    for (auto _ : state) {
        PlainTextOpened opened;
        if (!last || !opened.opened || !opened.turnTo(last)) {
            state.SkipWithError("no last page");
            return;
        }
    }
    state.counters["last_page_start"] = last;
}
BENCHMARK(BM_PlainTextLastPageByReplay)->Unit(benchmark::kMillisecond);

// A turn near the end: to the next page from the record the page before
// stored (argument 0), and to a page whose record is not cached (argument 1:
// a turn back, or after the cache was dropped), which replays the whole
// text before it again. Reading the text with every turn replayed is
// quadratic in its length.
void BM_PlainTextTurnNearTheEnd(benchmark::State& state) {
    const bool replayed = state.range(0) != 0;
    const uint32_t near = wordStartBefore(static_cast<uint32_t>(plainText().size()) - 40000);
    std::unique_ptr<PlainTextOpened> opened = std::make_unique<PlainTextOpened>();
    if (!opened->opened || !opened->turnTo(near)) {
        state.SkipWithError("no page near the end");
        return;
    }
    uint32_t position = opened->context.currentPosition();
    for (auto _ : state) {
        if (replayed) {
            state.PauseTiming();
            opened = std::make_unique<PlainTextOpened>(); // nothing cached
            state.ResumeTiming();
            if (!opened->turnTo(position)) {
                state.SkipWithError("no page near the end");
                return;
            }
            continue;
        }
        const PageRecord* next = opened->context.findPageRecord(position, 2);
        if (!next || !opened->turnTo(next->start)) {
            // The end: start again from the page near it.
            state.PauseTiming();
            opened->turnTo(near);
            state.ResumeTiming();
        }
        position = opened->context.currentPosition();
    }
}
BENCHMARK(BM_PlainTextTurnNearTheEnd)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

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
        LayoutRunState page{&record, &list, false};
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
    LayoutRunState page{&record, &list, false};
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
