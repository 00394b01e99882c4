// UTF-8 to UTF-16 conversion of 10 MiB of mixed text: the engine's decoder
// (through codePageToWide, code page 65001) against ICU's ucnv_toUChars on
// the same bytes. The figure is the engine's speed over ICU's (goal: at
// least 0.8), the median of the ratios of engine and ICU runs in turn.
#include "bookengine/base/CodePage.h"
#include "tests/bench/support/BenchRatio.h"

#include <benchmark/benchmark.h>
#include <unicode/ucnv.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// Latin text with accents, some Cyrillic, CJK and an emoji now and then, in
// the proportions of a multilingual book.
const std::string& mixedText() {
    static const std::string text = [] {
        const char* pieces[] = {
            "The quick brown fox jumps over the lazy dog. ",
            "Caf\xC3\xA9 na\xC3\xAFve r\xC3\xA9sum\xC3\xA9 \xC3\xBC"
            "ber ",
            "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 ",
            "\xE4\xB8\x80\xE4\xBA\x8C\xE4\xB8\x89\xE5\x9B\x9B\xE3\x81\x82\xE3\x81\x84 ",
            "Chapter 12, page 345.\n",
            "\xF0\x9F\x98\x80 ",
        };
        std::string out;
        const size_t target = 10u << 20;
        unsigned seed = 12345;
        while (out.size() < target) {
            seed = seed * 1103515245u + 12345u;
            unsigned pick = (seed >> 16) % 16;
            out += pieces[pick < 8    ? 0
                          : pick < 11 ? 1
                          : pick < 12 ? 2
                          : pick < 14 ? 3
                          : pick < 15 ? 4
                                      : 5];
        }
        // End on a whole character.
        while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80)
            out.pop_back();
        if (!out.empty() && static_cast<unsigned char>(out.back()) >= 0xC0)
            out.pop_back();
        return out;
    }();
    return text;
}

void engineDecode(benchmark::State& state) {
    const std::string& text = mixedText();
    std::vector<char16_t> out(text.size() + 1);
    for (auto _ : state) {
        uint32_t size = static_cast<uint32_t>(out.size() * 2);
        bool failed =
            codePageToWide(static_cast<uint32_t>(text.size()),
                           reinterpret_cast<const uint8_t*>(text.data()), 65001, out.data(), &size);
        benchmark::DoNotOptimize(failed);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void icuDecode(benchmark::State& state) {
    const std::string& text = mixedText();
    std::vector<UChar> out(text.size() + 1);
    UErrorCode error = U_ZERO_ERROR;
    UConverter* converter = ucnv_open("UTF-8", &error);
    for (auto _ : state) {
        error = U_ZERO_ERROR;
        int32_t n = ucnv_toUChars(converter, out.data(), static_cast<int32_t>(out.size()),
                                  text.data(), static_cast<int32_t>(text.size()), &error);
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(out.data());
    }
    ucnv_close(converter);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

BENCHMARK(engineDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(icuDecode)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return benchsupport::runPairs(
        argc, argv,
        {{"engine speed / ICU speed", "engineDecode", "icuDecode", benchsupport::Comparison::kSpeed,
          benchsupport::Goal::atLeast(0.8)}});
}
