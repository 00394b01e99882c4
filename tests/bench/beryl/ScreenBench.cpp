// Layout and rendering of screens that hold 1, 5 and 20 pages of a
// generated book (40 words of four glyphs a page), each iteration starting
// from setPosition so no cached reflow or render is measured; counters give
// the time per page of content (goal: at 20 pages at most 1.5 times the
// cost a page at 1 page). And the drawing of a text screen against drawing
// the same glyphs straight onto the raster (goal: at most 1.25 times).
#include "bookengine/beryl/BerylLog.h"
#include "bookengine/beryl/BinXMLStream.h"
#include "bookengine/beryl/BylBook.h"
#include "bookengine/beryl/BylCanvas.h"
#include "bookengine/beryl/BylPageModel.h"
#include "bookengine/beryl/BylRasterCanvas.h"
#include "bookengine/beryl/BylScreen.h"
#include "bookengine/beryl/BylViewer.h"
#include "tests/fixtures/beryl/BerylFixtures.h"
#include "tests/fixtures/beryl/MemoryBook.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace BerylFixtures;

constexpr int kPages = 60;
constexpr int kWordsPerPage = 40;
constexpr int kGlyphs = 4;

struct ScreenBook : BerylFixtures::MemoryBook {
    ScreenBook() {
        BylReader::setLogLevel(0);
        BookBuilder b;
        const auto g = BookBuilder::squareGlyph(12, 1);
        b.addGlyphRecord(std::vector<BookBuilder::Glyph>(64, g));
        for (int page = 1; page <= kPages; ++page) {
            PageBuilder p(b);
            std::vector<int32_t> paras;
            for (int w = 0; w < kWordsPerPage; ++w) {
                const int y = 100 * (w / 8);
                p.word("word" + std::to_string(w), w * kGlyphs, 0, y + 58);
                for (int i = 0; i < kGlyphs; ++i)
                    p.glyph((w * 5 + i) % 64, 260 * (w % 8) + 60 * i, y);
                if (w % 10 == 9)
                    paras.push_back(p.node("region", {{"firstWord", w - 9}, {"lastWord", w + 1}}));
            }
            p.setRoot(p.node("page", {{"startID", page * 1000}, {"w", 2200}, {"h", 600}}, paras));
            b.addPage(page, b.addPageRecord(p.build()));
        }
        open(b.build());
    }
};

ScreenBook& screenBook() {
    static ScreenBook b;
    return b;
}

// A viewer whose screen holds about `pages` pages: the window is as high as
// that many pages of lines (five lines of 58 units at font 100).
std::unique_ptr<BylReader::Viewer> viewerFor(int pages) {
    auto v = std::make_unique<BylReader::Viewer>(screenBook().book.get());
    v->setWindowSize(200, pages * 5 * 58 * 100 / 1440 + 2);
    return v;
}

void BM_ScreenLayoutAndRender(benchmark::State& state) {
    const int pages = static_cast<int>(state.range(0));
    auto v = viewerFor(pages);
    auto s = v->screenCache().get(false, 1, 0);
    s->render();
    const int32_t shown = s->contentStart.page;
    (void)shown;
    for (auto _ : state) {
        s->setPosition(false, 1, 0);
        s->render();
        benchmark::DoNotOptimize(s->canvasImage.raster());
    }
    const int32_t lastPage = screenBook().book->pageForPosition(s->columns[0].lastId);
    state.counters["pages"] = lastPage;
    state.counters["per_page"] =
        benchmark::Counter(double(state.iterations()) * lastPage,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ScreenLayoutAndRender)->Arg(1)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond);

// Drawing a reflowed text screen (state back to reflowed, then render).
void BM_ScreenDrawOnly(benchmark::State& state) {
    auto v = viewerFor(5);
    auto s = v->screenCache().get(false, 1, 0);
    s->render();
    for (auto _ : state) {
        s->state = 1;
        s->render();
        benchmark::DoNotOptimize(s->canvasImage.raster());
    }
}
BENCHMARK(BM_ScreenDrawOnly)->Unit(benchmark::kMicrosecond);

// The same glyphs drawn straight onto the raster at their device rectangles.
void BM_GlyphsStraightOntoRaster(benchmark::State& state) {
    auto v = viewerFor(5);
    auto s = v->screenCache().get(false, 1, 0);
    BylReader::RasterCanvas& canvas = s->canvas();
    struct Draw {
        std::shared_ptr<BylReader::Img> img;
        Rect rect;
    };
    std::vector<Draw> draws;
    for (const auto& item : s->columns[0].placed) {
        auto* word = dynamic_cast<BylReader::Word*>(item.drawable.get());
        if (!word)
            continue;
        for (const auto& gl : word->glyphs) {
            const Rect r = BylReader::mapRect(gl.rect, item.rect, word->box);
            draws.push_back({gl.glyph, canvas.toDevice(r)});
        }
    }
    CDraw::RasterImage* raster = canvas.raster();
    for (auto _ : state) {
        raster->fill(canvas.backgroundColor());
        for (const auto& d : draws)
            if (d.img && d.img->image) {
                d.img->image->setColor(canvas.textColor());
                d.img->image->draw(*raster, d.rect, canvas.fractionBits());
            }
        benchmark::DoNotOptimize(raster->pixels());
    }
    state.counters["glyphs"] = double(draws.size());
}
BENCHMARK(BM_GlyphsStraightOntoRaster)->Unit(benchmark::kMicrosecond);

} // namespace
