// Paging back without history (the screen's start found by laying content
// out backward, one column, the screen cache cleared every iteration)
// against one forward page at the same settings (goal: at most 3 times).
#include "bookengine/beryl/BerylLog.h"
#include "bookengine/beryl/BinXMLStream.h"
#include "bookengine/beryl/BylBook.h"
#include "bookengine/beryl/BylStylesheet.h"
#include "bookengine/beryl/BylViewer.h"
#include "tests/fixtures/beryl/BerylFixtures.h"
#include "tests/fixtures/beryl/MemoryBook.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

struct ViewerBook : BerylFixtures::MemoryBook {
    ViewerBook() {
        BylReader::setLogLevel(0);
        BerylFixtures::TextBook spec;
        for (int32_t n = 1; n <= 20; ++n)
            spec.pages.push_back(BerylFixtures::TextPage{n, 4});
        spec.wordsPerPara = 30;
        open(BerylFixtures::buildTextBook(spec));
    }
};

ViewerBook& viewerBook() {
    static ViewerBook b;
    return b;
}

// A viewer a few screens into page 10, so the screen before it reaches
// back over a page boundary or not depending on where it stands. Pages hold
// 120 words; a window of 200 x 150 shows about two and a half pages, one of
// 60 x 40 a fifth of a page.
std::unique_ptr<BylReader::Viewer> viewerAt(const benchmark::State& state) {
    const int screensIntoPage = static_cast<int>(state.range(0));
    auto v = std::make_unique<BylReader::Viewer>(viewerBook().book.get());
    v->setStyles(BylReader::defaultStylesheet());
    v->setWindowSize(static_cast<int32_t>(state.range(1)), static_cast<int32_t>(state.range(2)));
    v->setKeepHistory(false);
    v->goTo(10, 0);
    for (int i = 0; i < screensIntoPage; ++i)
        v->nextScreen();
    return v;
}

// One screen back (computed: no back history, no cached screens) or
// forward from the same place, every iteration.
void stepOnce(benchmark::State& state, bool forward) {
    auto v = viewerAt(state);
    const auto start = v->current();
    for (auto _ : state) {
        v->goTo(start.page, start.id);
        v->clearBackHistory();
        v->clearCache();
        if (forward)
            v->nextScreen();
        else
            v->previousScreen();
        benchmark::DoNotOptimize(v->current());
    }
}

void BM_PreviousScreenComputed(benchmark::State& state) {
    stepOnce(state, false);
}
BENCHMARK(BM_PreviousScreenComputed)
    ->Args({0, 200, 150})
    ->Args({1, 200, 150})
    ->Args({0, 60, 40})
    ->Args({2, 60, 40})
    ->Args({4, 60, 40})
    ->Unit(benchmark::kMicrosecond);

void BM_NextScreen(benchmark::State& state) {
    stepOnce(state, true);
}
BENCHMARK(BM_NextScreen)
    ->Args({0, 200, 150})
    ->Args({1, 200, 150})
    ->Args({0, 60, 40})
    ->Args({2, 60, 40})
    ->Args({4, 60, 40})
    ->Unit(benchmark::kMicrosecond);

} // namespace
