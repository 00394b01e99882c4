// A screen of text (40 lines of 50 characters, 2,000 glyphs) drawn through
// the drawing window into a 32-bit surface, against what it would cost to
// rasterise every glyph again: FT_Load_Glyph, FT_Render_Glyph and the same
// blend into a surface of the same size, at the same sizes.
//
// Figure: baseline time over drawText time (counter "figure"); goal at
// least 1, since the glyph cache must make repeated text cheaper than
// rasterising it again. The 24-spec run cycles past the window's 20-entry
// font cache, so fonts are evicted and made again on every screen.
//
// Uses the system's Liberation fonts (tools/setup-deps installs them).

#include "bookengine/graphics/FontList.h"
#include "bookengine/layout/GdiWindow.h"
#include "bookengine/layout/OffscreenBitmap.h"

#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <chrono>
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

void textFigure(benchmark::State& state) {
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

    FT_Library library;
    FT_Init_FreeType(&library);
    FT_Face regular = nullptr, bold = nullptr;
    if (FT_New_Face(library, kSerif, 0, &regular) || FT_New_Face(library, kSerifBold, 0, &bold)) {
        state.SkipWithError("the Liberation Serif files are not installed");
        FT_Done_FreeType(library);
        return;
    }
    std::vector<uint32_t> surface(static_cast<size_t>(kWidth) * kHeight, 0xFFFFFF);

    double drawNs = 0, baselineNs = 0;
    int64_t glyphs = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        window.beginPaint(0);
        window.setFillColor(kTransparentColour);
        window.setTextColor(0x202020);
        for (int i = 0; i < kLines; ++i) {
            window.setFontSpec(specFor(i, specs));
            window.drawText(lines[i].data(), kColumns, Point{4, 2 + i * 14}, 0);
        }
        window.endPaint();
        auto t1 = std::chrono::steady_clock::now();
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
        auto t2 = std::chrono::steady_clock::now();
        drawNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        baselineNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
        glyphs += kLines * kColumns;
        benchmark::DoNotOptimize(surface.data());
    }
    state.counters["drawText_ns_per_glyph"] = drawNs / static_cast<double>(glyphs);
    state.counters["baseline_ns_per_glyph"] = baselineNs / static_cast<double>(glyphs);
    state.counters["figure"] = drawNs > 0 ? baselineNs / drawNs : 0;
    state.SetItemsProcessed(glyphs);
    FT_Done_Face(regular);
    FT_Done_Face(bold);
    FT_Done_FreeType(library);
    window.detachTargetContext();
    bitmap.releaseDC();
}

BENCHMARK(textFigure)->ArgName("specs")->Arg(4)->Arg(24)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
