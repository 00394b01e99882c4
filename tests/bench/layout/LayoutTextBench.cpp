// Measuring the text of a dense page (a 600 x 800 view of 13-pixel text:
// 60 lines of 14 words) word by word through the drawing window, as the
// line builder measures its runs, against a plain FreeType loop over the
// same characters, face and pixel size that loads every glyph
// (FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) and sums its advance, without
// shaping on either side.
//
// Figure: FreeType's time over the window's, the median of runs of the two
// in turn; goal at least 2, since the window's cached advances must pay for
// themselves.
//
// Uses the system's Liberation fonts (tools/setup-deps installs them).

#include "bookengine/graphics/FontList.h"
#include "bookengine/layout/GdiWindow.h"
#include "bookengine/layout/OffscreenBitmap.h"
#include "tests/bench/support/BenchRatio.h"

#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <string>
#include <vector>

namespace {

constexpr int kLines = 60;
constexpr int kWordsPerLine = 14;
constexpr int kPixelSize = 13;

const char* kSerif = "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf";

// The words of a dense page: lengths 2 to 9, letters and a little
// punctuation.
std::vector<std::u16string> pageWords() {
    static const char16_t* letters = u"etaoinshrdlucmfwypvbgkjqxz,.;'ETAOINSHRDLU";
    std::vector<std::u16string> words;
    uint32_t seed = 12345;
    for (int i = 0; i < kLines * kWordsPerLine; ++i) {
        seed = seed * 1103515245u + 12345u;
        const int length = 2 + static_cast<int>((seed >> 16) % 8);
        std::u16string word;
        for (int k = 0; k < length; ++k) {
            seed = seed * 1103515245u + 12345u;
            word.push_back(letters[(seed >> 16) % 42]);
        }
        words.push_back(word);
    }
    return words;
}

int64_t characterCount(const std::vector<std::u16string>& words) {
    int64_t n = 0;
    for (const std::u16string& word : words)
        n += static_cast<int64_t>(word.size());
    return n;
}

// The page's words measured through the drawing window, its advances kept
// from page to page.
void measureWindow(benchmark::State& state) {
    PwgSetFontDirectory(nullptr);
    FontList host;
    GdiWindow window(&host);
    OffscreenBitmap bitmap;
    window.makeBitmapSurface(&bitmap, Size{600, 800});
    window.attachTargetContext(&bitmap);
    const std::vector<std::u16string> words = pageWords();
    int64_t sum = 0;
    for (auto _ : state) {
        window.beginPaint(0);
        window.setFontSpec(FontSpec{-kPixelSize, 0, 0});
        for (const std::u16string& word : words) {
            Size size;
            window.measureText(word.data(), static_cast<uint32_t>(word.size()), size);
            sum += size.width;
        }
        window.endPaint();
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * characterCount(words));
    window.detachTargetContext();
    bitmap.releaseDC();
}

// The same characters through FreeType, every glyph loaded for its advance.
void measureFreetype(benchmark::State& state) {
    const std::vector<std::u16string> words = pageWords();
    FT_Library library;
    FT_Init_FreeType(&library);
    FT_Face face = nullptr;
    if (FT_New_Face(library, kSerif, 0, &face)) {
        state.SkipWithError("the Liberation Serif file is not installed");
        FT_Done_FreeType(library);
        return;
    }
    FT_Set_Pixel_Sizes(face, 0, kPixelSize);
    int64_t sum = 0;
    for (auto _ : state) {
        for (const std::u16string& word : words) {
            for (char16_t c : word) {
                if (FT_Load_Glyph(face, FT_Get_Char_Index(face, c),
                                  FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0)
                    sum += face->glyph->advance.x;
            }
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * characterCount(words));
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

BENCHMARK(measureWindow)->Unit(benchmark::kMillisecond);
BENCHMARK(measureFreetype)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return benchsupport::runPairs(
        argc, argv,
        {{"measuring a dense page, FreeType's time / the window's", "measureWindow",
          "measureFreetype", benchsupport::Comparison::kSpeed, benchsupport::Goal::atLeast(2)}});
}
