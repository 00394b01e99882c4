// Page turns of a reading session made by the reader application's setup
// over a generated book, on the raster window with the box font: a turn to
// a screen the layout has cached, through gotoPageRelative up to the pixels
// presented in the window's page bitmap, beside Qt copying the same
// page-sized 32-bit image with QPainter::drawImage in the same run (goal:
// the session takes at most twice Qt's time). Also reported: an uncached
// forward and backward turn, and following a link to a second book.

#include "bookengine/layout/GdiWindow.h"
#include "bookengine/layout/LayoutContext.h"
#include "bookengine/layout/PageStep.h"
#include "bookengine/layout/WindowFrame.h"
#include "bookengine/session/BookWindow.h"
#include "bookengine/session/ReaderApp.h"
#include "bookengine/session/ReaderSettings.h"
#include "bookengine/session/ReadingSession.h"
#include "platform/gdi/Gdi.h"
#include "tests/bench/support/BenchRatio.h"
#include "tests/fixtures/fonts/TestFontWriter.h"
#include "tests/fixtures/vela/VelaBookWriter.h"

#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

constexpr int32_t kWidth = 600;
constexpr int32_t kHeight = 800;

std::filesystem::path folder() {
    static const std::filesystem::path dir = [] {
        auto d = std::filesystem::temp_directory_path() /
                 ("pwg-bench-session-" + std::to_string(::getpid()));
        std::filesystem::create_directories(d);
        testfonts::writeFont((d / "box.ttf").string(), testfonts::boxFont(u"Times New Roman"));
        PwgSetFontDirectory(d.string().c_str());
        return d;
    }();
    return dir;
}

// A book of many pages of prose; the first paragraph links to the second
// book when one is named.
std::u16string writeBook(const std::string& name, int paragraphs, const std::string& linkTo) {
    std::string html = "<html><head><title>Bench</title></head><body>";
    if (!linkTo.empty())
        html += "<p>See <a href=\"" + linkTo + "\">the other book</a> too.</p>";
    for (int i = 0; i < paragraphs; ++i)
        html += "<p>" + fixtures::generateProse(600, static_cast<uint32_t>(i + 1)) + "</p>";
    html += "</body></html>";
    fixtures::VelaBookSpec spec;
    spec.text = html;
    const fixtures::Bytes file = fixtures::buildVelaBook(spec).file();
    const std::filesystem::path path = folder() / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));
    const std::string text = path.string();
    return std::u16string(text.begin(), text.end());
}

// An application whose main session shows the first book.
struct Reader {
    Reader() {
        static const std::u16string second = writeBook("second.prc", 40, "");
        static const std::u16string first = writeBook("first.prc", 400, "second.prc");
        ok = !createReaderApp(&app) && !openBookInApp(&app, new SessionHostObject());
        session = app.mainSession();
        ok = ok && session && session->start(true);
        ok = ok && setLayoutViewSize(kWidth, kHeight, session->layout(), 0, session);
        ok = ok && open(first);
        if (ok)
            session->setBounds(Rect{0, 0, kWidth, kHeight});
    }
    // Opens a book by its whole address, as links and the history do.
    bool open(const std::u16string& path) {
        NavigateStatus status;
        return session->navigate(WideString(path.c_str()), true, status);
    }
    // The screen on the window's page bitmap, then presented.
    void present() {
        session->layout()->paintCurrentScreen(nullptr);
        if (WindowFrame* frame = app.mainWindow()->frame().frame())
            frame->present();
    }
    ReaderApp app;
    PrimaryReadingSession* session = nullptr;
    bool ok = false;
};

// Two turns a round, forward and back, each to the screen the other left
// in the layout's screens.
void BM_SessionCachedTurn(benchmark::State& state) {
    Reader reader;
    if (!reader.ok) {
        state.SkipWithError("no session");
        return;
    }
    reader.session->gotoPageRelative(PageStep::kScreenForward);
    reader.present();
    reader.session->gotoPageRelative(PageStep::kScreenBack);
    reader.present();
    for (auto _ : state) {
        reader.session->gotoPageRelative(PageStep::kScreenForward);
        reader.present();
        reader.session->gotoPageRelative(PageStep::kScreenBack);
        reader.present();
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_SessionCachedTurn)->Unit(benchmark::kMicrosecond);

// Qt copying the same page-sized 32-bit image twice a round.
void BM_QtDrawImage(benchmark::State& state) {
    QImage page(kWidth, kHeight, QImage::Format_RGB32);
    page.fill(0xFFFFFFFF);
    for (int y = 0; y < kHeight; y += 13)
        for (int x = 0; x < kWidth; x += 10)
            page.setPixel(x, y, 0xFF000000u);
    QImage target(kWidth, kHeight, QImage::Format_RGB32);
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn) {
            QPainter painter(&target);
            painter.drawImage(0, 0, page);
        }
        benchmark::DoNotOptimize(target.constBits());
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_QtDrawImage)->Unit(benchmark::kMicrosecond);

// A forward turn to a page no screen holds, laid out and drawn: a new
// session walks deeper into the book each round.
void BM_UncachedForwardTurn(benchmark::State& state) {
    Reader reader;
    if (!reader.ok) {
        state.SkipWithError("no session");
        return;
    }
    int32_t turns = 0;
    for (auto _ : state) {
        if (!reader.session->gotoPageRelative(PageStep::kScreenForward)) {
            state.PauseTiming();
            reader.session->gotoTextPosition(0);
            state.ResumeTiming();
        }
        reader.present();
        ++turns;
    }
    state.counters["turns"] = turns;
}
BENCHMARK(BM_UncachedForwardTurn)->Unit(benchmark::kMicrosecond);

// A backward turn from a page reached by position, so that the page before
// it is not known yet and is searched for.
void BM_UncachedBackwardTurn(benchmark::State& state) {
    Reader reader;
    if (!reader.ok) {
        state.SkipWithError("no session");
        return;
    }
    const uint32_t length = reader.session->layout()->textLength();
    uint32_t position = length / 2;
    for (auto _ : state) {
        state.PauseTiming();
        position = (position + 7919) % (length - length / 8) + length / 16;
        reader.session->gotoTextPosition(static_cast<int32_t>(position));
        reader.present();
        state.ResumeTiming();
        reader.session->gotoPageRelative(PageStep::kScreenBack);
        reader.present();
    }
}
BENCHMARK(BM_UncachedBackwardTurn)->Unit(benchmark::kMicrosecond);

// Following the first page's link to the second book, then back to the
// first by its path (not timed).
void BM_FollowLinkToAnotherBook(benchmark::State& state) {
    Reader reader;
    if (!reader.ok) {
        state.SkipWithError("no session");
        return;
    }
    const std::string path = (folder() / "first.prc").string();
    const std::u16string first(path.begin(), path.end());
    for (auto _ : state) {
        if (!reader.session->openLink(WideString(u"second.prc"))) {
            state.SkipWithError("the link does not open");
            return;
        }
        reader.present();
        state.PauseTiming();
        reader.open(first);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FollowLinkToAnotherBook)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    const int status = benchsupport::runPairs(
        argc, argv,
        {{"cached page turn, session / Qt drawImage", "BM_SessionCachedTurn", "BM_QtDrawImage",
          benchsupport::Comparison::kTime, benchsupport::Goal::atMost(2)}});
    std::filesystem::remove_all(folder());
    return status;
}
