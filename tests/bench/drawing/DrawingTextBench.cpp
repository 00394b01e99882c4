// A screen of text (40 lines of 50 characters, 2,000 glyphs) drawn through
// the drawing window into a 32-bit surface, against what it would cost to
// rasterise every glyph again: FT_Load_Glyph, FT_Render_Glyph and the same
// blend into a surface of the same size, at the same sizes.
//
// Figure: the rasterising time over drawText's, the median of runs of the
// two in turn; goal at least 1, since the glyph cache must make repeated
// text cheaper than rasterising it again. The 24-spec run cycles past the window's 20-entry
// font cache, so fonts are evicted and made again on every screen.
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

constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr int kLines = 40;
constexpr int kColumns = 50;

const char* kSerif = "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf";
const char* kSerifBold = "/usr/share/fonts/truetype/liberation2/LiberationSerif-Bold.ttf";

std::u16string lineText(int i) {
    static const char16_t* words = u"the quick brown fox jumps over a lazy dog and then ";
    std::u16string s;
    for (int k = 0; s.size() < kColumns; ++k)
        s.push_back(words[(i * 7 + k) % 51]);
    return s;
}

FontSpec specFor(int line, int specs) {
    const int i = line % specs;
    return FontSpec{static_cast<int8_t>(-10 - i / 2),
                    static_cast<uint8_t>(i % 2 ? kFontStyleBold : 0), 0};
}

void blend(std::vector<uint32_t>& surface, const FT_Bitmap& b, int x0, int y0) {
    for (unsigned y = 0; y < b.rows; ++y) {
        const int dy = y0 + static_cast<int>(y);
        if (dy < 0 || dy >= kHeight)
            continue;
        for (unsigned x = 0; x < b.width; ++x) {
            const int dx = x0 + static_cast<int>(x);
            const unsigned c = b.buffer[y * static_cast<unsigned>(b.pitch) + x];
            if (!c || dx < 0 || dx >= kWidth)
                continue;
            uint32_t& p = surface[static_cast<size_t>(dy) * kWidth + dx];
            auto ch = [&](int shift) {
                const uint32_t under = (p >> shift) & 0xFF;
                return ((0x20 * c + under * (255 - c) + 127) / 255) << shift;
            };
            p = ch(16) | ch(8) | ch(0);
        }
    }
}

// The screen through the drawing window, its glyph cache kept from screen
// to screen.
void drawText(benchmark::State& state) {
    const int specs = static_cast<int>(state.range(0));
    PwgSetFontDirectory(nullptr);
    FontList host;
    GdiWindow window(&host);
    OffscreenBitmap bitmap;
    window.makeBitmapSurface(&bitmap, Size{kWidth, kHeight});
    window.attachTargetContext(&bitmap);
    std::vector<std::u16string> lines;
    for (int i = 0; i < kLines; ++i)
        lines.push_back(lineText(i));
    for (auto _ : state) {
        window.beginPaint(0);
        window.setFillColor(kTransparentColour);
        window.setTextColor(0x202020);
        for (int i = 0; i < kLines; ++i) {
            window.setFontSpec(specFor(i, specs));
            window.drawText(lines[i].data(), kColumns, Point{4, 2 + i * 14}, 0);
        }
        window.endPaint();
    }
    state.SetItemsProcessed(state.iterations() * kLines * kColumns);
    window.detachTargetContext();
    bitmap.releaseDC();
}

// The same screen with every glyph rasterised again by FreeType and blended.
void rasteriseAgain(benchmark::State& state) {
    const int specs = static_cast<int>(state.range(0));
    std::vector<std::u16string> lines;
    for (int i = 0; i < kLines; ++i)
        lines.push_back(lineText(i));
    FT_Library library;
    FT_Init_FreeType(&library);
    FT_Face regular = nullptr, bold = nullptr;
    if (FT_New_Face(library, kSerif, 0, &regular) || FT_New_Face(library, kSerifBold, 0, &bold)) {
        state.SkipWithError("the Liberation Serif files are not installed");
        FT_Done_FreeType(library);
        return;
    }
    std::vector<uint32_t> surface(static_cast<size_t>(kWidth) * kHeight, 0xFFFFFF);
    for (auto _ : state) {
        for (int i = 0; i < kLines; ++i) {
            const FontSpec spec = specFor(i, specs);
            FT_Face face = (spec.style & kFontStyleBold) ? bold : regular;
            FT_Set_Char_Size(face, 0, -spec.size * 64, 72, 72);
            int pen = 4;
            for (char16_t c : lines[i]) {
                if (FT_Load_Glyph(face, FT_Get_Char_Index(face, c),
                                  FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) ||
                    FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL))
                    continue;
                blend(surface, face->glyph->bitmap, pen + face->glyph->bitmap_left,
                      2 + i * 14 + 10 - face->glyph->bitmap_top);
                pen += static_cast<int>((face->glyph->linearHoriAdvance + 0x8000) >> 16);
            }
        }
        benchmark::DoNotOptimize(surface.data());
    }
    state.SetItemsProcessed(state.iterations() * kLines * kColumns);
    FT_Done_Face(regular);
    FT_Done_Face(bold);
    FT_Done_FreeType(library);
}

BENCHMARK(drawText)->ArgName("specs")->Arg(4)->Arg(24)->Unit(benchmark::kMillisecond);
BENCHMARK(rasteriseAgain)->ArgName("specs")->Arg(4)->Arg(24)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    std::vector<benchsupport::Comparison> comparisons;
    for (const char* specs : {"4", "24"})
        comparisons.emplace_back(
            std::string("screen of text, ") + specs + " font specs, rasterising again / drawText",
            std::string("drawText/specs:") + specs, std::string("rasteriseAgain/specs:") + specs,
            benchsupport::Comparison::kSpeed, benchsupport::Goal::atLeast(1));
    return benchsupport::runPairs(argc, argv, comparisons);
}
