// A Beryl page rendered into a page image (IPage::renderToImage: the
// screen's render, then its composition with the margins into the target)
// against the screen's render alone. Both demote the screen every iteration
// with a colour change, since render returns at once while the screen is
// drawn. Goal: render alone / renderToImage at least 0.9 (the composition
// is one copy of the pixels).
#include "bookengine/beryl/BerylLog.h"
#include "bookengine/beryl/BinXMLStream.h"
#include "bookengine/beryl/BylBook.h"
#include "bookengine/beryl/BylScreen.h"
#include "bookengine/beryl/BylStylesheet.h"
#include "bookengine/beryl/BylViewer.h"
#include "bookengine/reader/PagePixels.h"
#include "bookengine/reader/ViewSettings.h"
#include "bookengine/session/BerylPage.h"
#include "tests/fixtures/beryl/BerylFixtures.h"
#include "tests/fixtures/beryl/MemoryBook.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace BerylFixtures;

constexpr int32_t kWidth = 600;
constexpr int32_t kHeight = 800;
constexpr int32_t kMargin = 20;

struct ImageBook : BerylFixtures::MemoryBook {
    ImageBook() {
        BylReader::setLogLevel(0);
        BookBuilder b;
        b.addGlyphRecord(std::vector<BookBuilder::Glyph>(16, BookBuilder::squareGlyph(12, 1)));
        for (int page = 1; page <= 4; ++page) {
            PageBuilder p(b);
            std::vector<int32_t> paras;
            for (int w = 0; w < 200; ++w) {
                const int y = 100 * (w / 8);
                p.word("word" + std::to_string(w), w * 3, 0, y + 58);
                for (int i = 0; i < 3; ++i)
                    p.glyph((w + i) % 16, 260 * (w % 8) + 60 * i, y);
                if (w % 20 == 19)
                    paras.push_back(p.node("region", {{"firstWord", w - 19}, {"lastWord", w + 1}}));
            }
            p.setRoot(
                p.node("page", {{"startID", (page - 1) * 1000}, {"w", 2200}, {"h", 2600}}, paras));
            b.addPage(page, b.addPageRecord(p.build()));
        }
        open(b.build());
        viewer = std::make_unique<BylReader::Viewer>(book.get());
        viewer->setStyles(BylReader::defaultStylesheet());
        viewer->setWindowSize(kWidth - 2 * kMargin, kHeight - 2 * kMargin);
        settings.setWidth(kWidth);
        settings.setHeight(kHeight);
        settings.setHorizontalMargin(kMargin);
        settings.setVerticalMargin(kMargin);
        screen = viewer->screenAt(1, 0);
        screen->reflow();
        screen->render();
    }
    // The colour change that demotes every cached screen.
    void demote(int64_t i) {
        viewer->screenCache().setBackgroundColour(255, 255, (i & 1) ? 255 : 254);
    }

    std::unique_ptr<BylReader::Viewer> viewer;
    ViewSettings settings;
    std::shared_ptr<BylReader::ViewerInternals::ScreenState> screen;
};

ImageBook& imageBook() {
    static ImageBook book;
    return book;
}

void BM_ScreenRenderAlone(benchmark::State& state) {
    ImageBook& b = imageBook();
    int64_t i = 0;
    for (auto _ : state) {
        b.demote(++i);
        benchmark::DoNotOptimize(b.screen->render());
    }
}
BENCHMARK(BM_ScreenRenderAlone)->Unit(benchmark::kMicrosecond);

void BM_PageRenderToImage(benchmark::State& state) {
    ImageBook& b = imageBook();
    BerylPage page(&b.settings, b.book.get(), nullptr, 0);
    page.setScreen(b.screen);
    PageImage image(kWidth, kHeight);
    int64_t i = 0;
    for (auto _ : state) {
        b.demote(++i);
        benchmark::DoNotOptimize(page.renderToImage(&image, 0));
    }
}
BENCHMARK(BM_PageRenderToImage)->Unit(benchmark::kMicrosecond);

} // namespace
