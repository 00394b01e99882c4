// Building a page of 300 words (five glyphs each) from its record, full and
// text-only, with the glyph sets it uses already cached, against reading the
// same record's table set and node document alone (goal: at most 3 times the
// reading cost). The "words" rate gives the time per word.
#include "bookengine/beryl/BerylLog.h"
#include "bookengine/beryl/BinXMLReader.h"
#include "bookengine/beryl/BinXMLStream.h"
#include "bookengine/beryl/BylBook.h"
#include "bookengine/beryl/BylPage.h"
#include "tests/fixtures/beryl/BerylFixtures.h"
#include "tests/fixtures/beryl/MemoryBook.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace BerylFixtures;

constexpr int kWords = 300;
constexpr int kGlyphsPerWord = 5;

struct PageBook : BerylFixtures::MemoryBook {
    PageBook() {
        BylReader::setLogLevel(0);
        BookBuilder b;
        const auto g = BookBuilder::squareGlyph(30, 3);
        for (int set = 0; set < 2; ++set)
            b.addGlyphRecord(std::vector<BookBuilder::Glyph>(256, g));
        PageBuilder p(b);
        std::vector<int32_t> lines;
        for (int w = 0; w < kWords; ++w) {
            p.word("word" + std::to_string(w % 50), w * kGlyphsPerWord);
            for (int i = 0; i < kGlyphsPerWord; ++i)
                p.glyph((w * 7 + i * 13) % 512, 150 * i + 900 * (w % 10), 200 * (w / 10), 1);
            if (w % 10 == 9)
                lines.push_back(p.node("region", {{"firstWord", w - 9}, {"lastWord", w + 1}}, {},
                                       {{"type", "line"}}));
        }
        const int32_t block = p.node("region", {}, lines, {{"type", "text"}});
        p.setRoot(p.node("page", {{"startID", 1}, {"w", 9000}, {"h", 7000}}, {block}));
        record = p.build();
        b.addPage(1, b.addPageRecord(record));
        open(b.build());
        book->LoadDetails();
        for (int32_t id = 0; id < 512; id += 256)
            book->glyphSet(id);
    }
    std::string record;
};

PageBook& fixture() {
    static PageBook f;
    return f;
}

// warm: another page holding the same outlines stays alive, as the pages of
// neighbouring screens do in a viewer; otherwise every outline is made anew.
void buildPage(benchmark::State& state, bool textOnly, bool warm = false) {
    PageBook& f = fixture();
    std::shared_ptr<BylReader::AbstractPage> held;
    if (warm)
        held = f.book->page(1, false);
    for (auto _ : state) {
        BinXML::MemoryStream s(reinterpret_cast<const uint8_t*>(f.record.data()), f.record.size());
        BylReader::BYLPage page(*f.book, s, f.book->dictionary(), 1, textOnly);
        benchmark::DoNotOptimize(page.finish());
    }
    state.counters["words"] =
        benchmark::Counter(double(kWords), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_PageBuildFull(benchmark::State& state) {
    buildPage(state, false);
}
BENCHMARK(BM_PageBuildFull)->Unit(benchmark::kMicrosecond);

void BM_PageBuildFullOutlinesHeld(benchmark::State& state) {
    buildPage(state, false, true);
}
BENCHMARK(BM_PageBuildFullOutlinesHeld)->Unit(benchmark::kMicrosecond);

void BM_PageBuildTextOnly(benchmark::State& state) {
    buildPage(state, true);
}
BENCHMARK(BM_PageBuildTextOnly)->Unit(benchmark::kMicrosecond);

void BM_PageRecordReadAlone(benchmark::State& state) {
    PageBook& f = fixture();
    for (auto _ : state) {
        BinXML::MemoryStream s(reinterpret_cast<const uint8_t*>(f.record.data()), f.record.size());
        BinXML::Reader reader(s);
        reader.expectSentinel('p');
        reader.readString();
        BinXML::TableSet tables(&f.book->dictionary());
        tables.read(reader);
        BinXML::Document nodes(&f.book->dictionary());
        nodes.read(reader);
        benchmark::DoNotOptimize(nodes.nodeCount());
    }
    state.counters["words"] =
        benchmark::Counter(double(kWords), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PageRecordReadAlone)->Unit(benchmark::kMicrosecond);

} // namespace
