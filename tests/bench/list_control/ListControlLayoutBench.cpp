// The list control laying out 5,000 characters of prose in a boxed control
// 300 pixels wide (the text budget's area holds them all), beside Qt's
// QTextLayout breaking the same text into lines at the same inner width with
// the same generated box font, on the offscreen platform, in the same run
// (goal: at least half Qt's layouts per second). Also reported: a popup's
// list (not boxed) searching its shape in an 800 x 600 window for a short
// entry (600 characters) and for the whole text (cut by the budget), with
// the line-building rounds each takes.

#include "bookengine/layout/GdiWindow.h"
#include "bookengine/layout/OffscreenBitmap.h"
#include "bookengine/script/ScriptValue.h"
#include "bookengine/session/DesktopReaderHost.h"
#include "bookengine/session/ListControl.h"
#include "bookengine/session/ReaderSettings.h"
#include "bookengine/session/ReadingSession.h"
#include "platform/gdi/Gdi.h"
#include "tests/bench/support/BenchRatio.h"
#include "tests/fixtures/fonts/TestFontWriter.h"
#include "tests/fixtures/vela/VelaBookWriter.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QTextLayout>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

constexpr int32_t kBoxWidth = 300;
constexpr int32_t kMargin = 3;
constexpr int32_t kFontSize = 13; // the box font: 10 pixels a character, 13 high

std::filesystem::path folder() {
    static const std::filesystem::path dir = [] {
        auto d = std::filesystem::temp_directory_path() /
                 ("pwg-bench-list-" + std::to_string(::getpid()));
        std::filesystem::create_directories(d);
        testfonts::writeFont((d / "box.ttf").string(), testfonts::boxFont(u"Times New Roman"));
        PwgSetFontDirectory(d.string().c_str());
        return d;
    }();
    return dir;
}

const std::string& prose() {
    static const std::string text = fixtures::generateProse(5000, 7).substr(0, 5000);
    return text;
}

WideString wideProse() {
    WideString out;
    for (char c : prose())
        out.appendChar(static_cast<unsigned char>(c));
    return out;
}

// A session with its host, settings and a raster window over a bitmap.
struct Engine {
    DesktopReaderHost host;
    ReaderSettings settings;
    ScriptValueStore values;
    PrimaryReadingSession session{&values};
    std::unique_ptr<GdiWindow> window;
    OffscreenBitmap target;

    Engine() {
        folder();
        window = std::make_unique<GdiWindow>(&host);
        window->makeBitmapSurface(&target, Size{800, 600});
        window->attachTargetContext(&target);
        settings.setFontSize(kFontSize);
        host.setSettings(&settings);
        host.setWindow(window.get());
        host.setSession(&session);
        session.setSettings(&settings);
        session.setWindow(window.get());
        session.setHost(&host);
        session.setBounds(Rect{0, 0, 800, 600});
    }
    ~Engine() {
        window.reset();
        target.releaseDC();
    }
};

void BM_ListControlBoxed(benchmark::State& state) {
    Engine engine;
    const WideString text = wideProse();
    ListControl list(&engine.session, true);
    int64_t lines = 0;
    for (auto _ : state) {
        list.initState();
        list.setPlacement(Rect{0, 0, kBoxWidth, 2000});
        list.addRow(text, 0, nullptr);
        benchmark::DoNotOptimize(list.preferredSize());
        lines = list.lineCount();
    }
    state.counters["lines"] = static_cast<double>(lines);
    state.counters["chars"] = static_cast<double>(list.rowText(0).length());
}
BENCHMARK(BM_ListControlBoxed)->Unit(benchmark::kMicrosecond);

void BM_QtTextLayout(benchmark::State& state) {
    folder();
    const QString family = QFontDatabase::applicationFontFamilies(
                               QFontDatabase::addApplicationFont(
                                   QString::fromStdString((folder() / "box.ttf").string())))
                               .value(0);
    QFont font(family);
    font.setPixelSize(kFontSize);
    const QString text = QString::fromStdString(prose());
    int64_t lines = 0;
    for (auto _ : state) {
        QTextLayout layout(text, font);
        layout.beginLayout();
        int n = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(kBoxWidth - 2 * kMargin);
            ++n;
        }
        layout.endLayout();
        lines = n;
    }
    state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_QtTextLayout)->Unit(benchmark::kMicrosecond);

// A popup's list over the whole window: the budget keeps what the window's
// area can show and the shape search builds the lines at growing widths.
void BM_PopupShapeSearch(benchmark::State& state) {
    Engine engine;
    WideString text;
    wideProse().substring(text, 0, static_cast<uint32_t>(state.range(0)));
    ListControl list(&engine.session, false);
    int64_t rounds = 0;
    for (auto _ : state) {
        list.initState();
        list.setPlacement(Rect{0, 0, 800, 600});
        list.addRow(text, 0, nullptr);
        benchmark::DoNotOptimize(list.preferredSize());
        rounds = list.layoutRounds();
    }
    state.counters["rounds"] = static_cast<double>(rounds);
    state.counters["width"] = list.contentSize().width;
}
BENCHMARK(BM_PopupShapeSearch)->Arg(600)->Arg(5000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QGuiApplication app(qtArgc, qtArgv);
    const int status = benchsupport::runPairs(
        argc, argv,
        {{"boxed layout of 5,000 characters, engine / Qt", "BM_ListControlBoxed", "BM_QtTextLayout",
          benchsupport::Comparison::kSpeed, benchsupport::Goal::atLeast(0.5)}});
    std::filesystem::remove_all(folder());
    return status;
}
