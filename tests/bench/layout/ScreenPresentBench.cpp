// Showing and drawing screens on the raster window with the generated box
// font, in a view of 600 x 800:
// - presenting a cached screen (its page bitmap shown in the window, which
//   shares the cached pixels until either side is drawn on, so no bytes
//   move) against memcpy of the same bytes; figure: memcpy's time over the
//   present's, goal at least 0.5;
// - a dense screen drawn, without and with annotation marks (ms a screen);
// - the hotspots of a screen of 500 links collected (ms a screen);
// - the selection moved while dragging (updates a second);
// - a page turned forward and back and shown, from pages not yet laid out
//   (ms a turn).

#include "tests/bench/support/BenchRatio.h"
#include "tests/bookengine/markup/MarkupTestSupport.h"
#include "tests/fixtures/fonts/TestFontWriter.h"

#include "bookengine/base/EncodedString.h"
#include "bookengine/content/AnnotationFile.h"
#include "bookengine/graphics/FontList.h"
#include "bookengine/layout/GdiWindow.h"
#include "bookengine/layout/LayoutContext.h"
#include "bookengine/layout/OffscreenBitmap.h"
#include "bookengine/markup/HtmlTokenizer.h"
#include "platform/gdi/Gdi.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int32_t kWidth = 600;
constexpr int32_t kHeight = 800;

std::string folder() {
    static const std::string path =
        (std::filesystem::temp_directory_path() / ("screen-bench-" + std::to_string(::getpid())))
            .string();
    std::filesystem::create_directories(path);
    return path;
}

// The box font as the default face.
bool useBoxFont() {
    static const bool written =
        testfonts::writeFont(folder() + "/box.ttf", testfonts::boxFont(u"Times New Roman"));
    if (written)
        PwgSetFontDirectory(folder().c_str());
    return written;
}

class SeekingSource : public markuptest::CountingSource {
public:
    explicit SeekingSource(const std::string& text) : CountingSource(markuptest::u16(text), 4096) {}
    bool cannotSeek() override { return false; }
};

// 500 links of one short word each, and then more text.
std::string linkText() {
    std::string html = "<html><body><p>";
    for (int i = 0; i < 500; ++i)
        html += "<a href=\"#n" + std::to_string(i) + "\">l" + std::to_string(i % 100) + "</a> ";
    return html + "</p>" + std::string(2000, 'x') + "</body></html>";
}

// Paragraphs of short words, more than fill the view.
std::string denseText() {
    std::string html = "<html><body>";
    for (int p = 0; p < 80; ++p) {
        html += "<p>";
        for (int w = 0; w < 60; ++w)
            html += std::string(2 + (p * 7 + w * 3) % 6, char('a' + w % 26)) + " ";
        html += "</p>";
    }
    return html + "</body></html>";
}

// A context laid out on the dense text, drawing into a bitmap the size of
// the view; with marks, a highlight, an underline or a note every 40
// characters.
struct Page {
    explicit Page(bool withMarks, const std::string& text = denseText()) : source(text) {
        if (!useBoxFont())
            return;
        window = std::make_unique<GdiWindow>(&fonts);
        if (!window->makeBitmapSurface(&target, Size{kWidth, kHeight}))
            return;
        window->attachTargetContext(&target);
        tokenizer.open(&source, 0);
        context.setWindow(window.get());
        context.attachTokenizer(&tokenizer);
        context.setContentSource(nullptr, &source);
        context.setViewRect(Rect(0, 0, kWidth, kHeight));
        ElementState settings;
        settings.style.sizeStep = 13;
        settings.style.textColour = 0;
        context.applySettings(settings);
        context.setMarkColours(0x00FFFF, 0xFFFF00);
        if (!context.open())
            return;
        start = context.firstPageStart();
        context.setCurrentPosition(start);
        if (!context.layoutNextPage(start, false) || !context.screenForPosition(0, start, &screen))
            return;
        if (withMarks) {
            annotations = new AnnotationFile();
            const std::string path = folder() + "/marked.vela";
            std::filesystem::remove(path);
            annotations->open(EncodedString(path.c_str()), reinterpret_cast<const uint8_t*>("B"),
                              1);
            const uint32_t kinds[3] = {2, 4, 16};
            const uint32_t styles[3] = {0x10, 0x80, 0x13};
            for (uint32_t i = 0, p = start; p < screen->list().endPosition(); p += 40, ++i)
                annotations->addMark(p, p + 25, 0, 0, styles[i % 3], kinds[i % 3]);
            context.setAnnotations(annotations);
        }
        ready = context.drawScreen(start, nullptr, true) && screen->drawing().cachedRendering;
    }
    ~Page() {
        context.releaseSources();
        tokenizer.close();
        if (annotations)
            annotations->release();
        window.reset();
        target.releaseDC();
    }
    // The screen drawn again from its items.
    bool redraw() {
        screen->drawing().drawn = 0;
        screen->drawing().cachedRendering.release();
        return context.drawScreen(start, nullptr, true);
    }

    FontList fonts;
    std::unique_ptr<GdiWindow> window;
    OffscreenBitmap target;
    SeekingSource source;
    HtmlTokenizer tokenizer;
    LayoutContext context;
    AnnotationFile* annotations = nullptr;
    ScreenLayout* screen = nullptr;
    uint32_t start = 0;
    bool ready = false;
};

Page& pageWith(bool marks) {
    static Page plain(false);
    static Page marked(true);
    return marks ? marked : plain;
}

// Pages of their own for turning, which lays the layout out anew: one for
// each direction, so that one's records do not serve the other.
Page& turningPage(bool forward) {
    static Page forwards(false);
    static Page backwards(false);
    return forward ? forwards : backwards;
}

Page& linkPage() {
    static Page links(false, linkText());
    return links;
}

void PresentCachedScreen(benchmark::State& state) {
    Page& page = pageWith(false);
    if (!page.ready) {
        state.SkipWithError("the screen was not drawn");
        return;
    }
    for (auto _ : state) {
        if (!page.context.drawScreen(page.start, nullptr, true)) {
            state.SkipWithError("the cached screen was not shown");
            return;
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 4);
}
BENCHMARK(PresentCachedScreen)->Unit(benchmark::kMicrosecond);

void MemcpyScreenBytes(benchmark::State& state) {
    const size_t bytes = size_t(kWidth) * kHeight * 4;
    std::vector<uint8_t> from(bytes, 0x5A);
    std::vector<uint8_t> to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(MemcpyScreenBytes)->Unit(benchmark::kMicrosecond);

// Arg 0 without marks, 1 with.
void DrawDenseScreen(benchmark::State& state) {
    Page& page = pageWith(state.range(0) != 0);
    if (!page.ready) {
        state.SkipWithError("the screen was not drawn");
        return;
    }
    for (auto _ : state) {
        if (!page.redraw()) {
            state.SkipWithError("the screen was not drawn");
            return;
        }
    }
    state.counters["runs"] = page.screen->list().kindCount(kDisplayTextRun);
}
BENCHMARK(DrawDenseScreen)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void CollectHotspotsOf500Links(benchmark::State& state) {
    Page& page = linkPage();
    if (!page.ready) {
        state.SkipWithError("the screen was not drawn");
        return;
    }
    for (auto _ : state) {
        page.screen->freeHotspots();
        if (!page.screen->layout(page.context)) {
            state.SkipWithError("no hotspots");
            return;
        }
    }
    state.counters["hotspots"] = page.screen->hotspots().count();
}
BENCHMARK(CollectHotspotsOf500Links)->Unit(benchmark::kMillisecond);

// The pointer dragged down and across the dense screen from its first
// word: each step moves the selection's second anchor and redraws what
// changed.
void DragSelection(benchmark::State& state) {
    Page& page = pageWith(false);
    if (!page.ready || !page.context.selectAt(Point{2, 5}, true)) {
        state.SkipWithError("no selection");
        return;
    }
    int32_t step = 0;
    for (auto _ : state) {
        const Point point{(step * 37) % kWidth, 5 + (step * 13) % (kHeight - 20)};
        page.context.selectAt(point, false);
        ++step;
    }
    page.context.clearSelection();
    state.counters["updates"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(DragSelection)->Unit(benchmark::kMicrosecond);

// Arg 2: forward from the third page, -2: back from the fourth. Each turn
// starts from a layout that knows only the page it stands on.
void TurnPage(benchmark::State& state) {
    const int32_t type = int32_t(state.range(0));
    Page& page = turningPage(type > 0);
    if (!page.ready) {
        state.SkipWithError("the screen was not drawn");
        return;
    }
    LayoutContext& context = page.context;
    uint32_t starts[4] = {page.start, 0, 0, 0};
    context.goToPositionForced(page.start);
    for (int i = 1; i < 4; ++i) {
        if (!context.turnPage(starts[i - 1], 2, 0)) {
            state.SkipWithError("the text has fewer than four pages");
            return;
        }
        starts[i] = context.currentPosition();
    }
    const uint32_t from = type > 0 ? starts[2] : starts[3];
    for (auto _ : state) {
        state.PauseTiming();
        context.goToPositionForced(from);
        context.discardLayout(1);
        context.goToPositionForced(from);
        state.ResumeTiming();
        if (!context.turnPage(from, type, 0) || !context.paintCurrentScreen(nullptr)) {
            state.SkipWithError("the page did not turn");
            return;
        }
        if (type > 0 ? context.currentPosition() <= from : context.currentPosition() >= from) {
            state.SkipWithError("the turn came to another page");
            return;
        }
    }
}
BENCHMARK(TurnPage)->Arg(2)->Arg(-2)->Unit(benchmark::kMillisecond);

void printMilliseconds(const benchsupport::PairReporter& reporter, const char* what,
                       const std::string& name) {
    const double seconds = reporter.medianTime(name);
    if (seconds >= 0)
        std::printf("%s: %.3f ms\n", what, seconds * 1000.0);
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<benchsupport::Comparison> comparisons = {
        {"cached screen present, memcpy's time over its", "PresentCachedScreen",
         "MemcpyScreenBytes", benchsupport::Comparison::kSpeed, benchsupport::Goal::atLeast(0.5)}};
    const int status = benchsupport::runPairs(argc, argv, comparisons, [](const auto& reporter) {
        printMilliseconds(reporter, "dense screen drawn, no marks", "DrawDenseScreen/0");
        printMilliseconds(reporter, "dense screen drawn, with marks", "DrawDenseScreen/1");
        printMilliseconds(reporter, "hotspots of a screen of 500 links collected",
                          "CollectHotspotsOf500Links");
        const double drag = reporter.medianTime("DragSelection");
        if (drag > 0)
            std::printf("selection updates while dragging: %.0f a second\n", 1.0 / drag);
        printMilliseconds(reporter, "forward page turn, shown", "TurnPage/2");
        printMilliseconds(reporter, "backward page turn, shown", "TurnPage/-2");
    });
    std::error_code ignored;
    std::filesystem::remove_all(folder(), ignored);
    return status;
}
