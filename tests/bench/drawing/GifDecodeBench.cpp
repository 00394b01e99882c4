// Picture decoding of a generated 2,000 x 2,000 GIF of 64 colours, plain and
// interlaced, at 1:1 into an 8-bit buffer, beside the C GIF library's slurp
// read of the same bytes in the same run (goal: at least 0.8 times the
// library's megapixels per second). Also reported: the decode scaled to
// 600 x 800, and a BMP of the same pixels in RLE8.
#include "bookengine/graphics/ImageDecoder.h"
#include "tests/fixtures/images/ImageWriter.h"

#include "tests/bench/support/BenchRatio.h"

#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The source is square, so one decode covers 2000 * 2000 = 4,000,000 pixels. The side also has to
// fit the 16-bit sizes that the decoder's calls take.
constexpr int kSide = 2000;

// The pixels are diagonal bands broken by noise, so the compressors meet both runs and
// interruptions. The fixed seed and the unsigned wrap-around make every call return the same
// picture, which lets the GIFs and the BMP be compared.
std::vector<uint8_t> pattern() {
    std::vector<uint8_t> pixels(static_cast<size_t>(kSide) * kSide);
    uint32_t noise = 12345;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            noise = noise * 1103515245u + 12345u;
            // Bands are 24 pixels wide and step every 16 rows: x = 48, y = 32 gives 2 + 2 = 4.
            // They use indices 0 to 47.
            const int band = (x / 24 + y / 16) % 48;
            // The top four bits are zero for about one pixel in 16. That pixel takes an index from
            // 0 to 63 out of other bits of the same number, so the indices stay within the
            // 64-colour palette.
            pixels[static_cast<size_t>(y) * kSide + x] =
                static_cast<uint8_t>((noise >> 28) == 0 ? (noise >> 16) % 64 : band);
        }
    return pixels;
}

// Each channel stays within a byte: the last entry, i = 63, is 252, 3, 126.
std::vector<testimages::Rgb> palette() {
    std::vector<testimages::Rgb> p;
    for (int i = 0; i < 64; ++i)
        p.push_back({static_cast<uint8_t>(i * 4), static_cast<uint8_t>(255 - i * 4),
                     static_cast<uint8_t>(i * 2)});
    return p;
}

// The first call encodes both pictures, whichever is asked for, and later calls return the stored
// bytes. The benchmarks call this before their timing loops, so encoding is not timed.
const std::string& gifBytes(bool interlaced) {
    static const std::string plain = [] {
        testimages::GifSpec spec{kSide, kSide, palette(), pattern()};
        return testimages::gif(spec);
    }();
    static const std::string laced = [] {
        testimages::GifSpec spec{kSide, kSide, palette(), pattern()};
        spec.interlaced = true;
        return testimages::gif(spec);
    }();
    return interlaced ? laced : plain;
}

const std::string& bmpRle8() {
    static const std::string bytes = [] {
        testimages::BmpSpec spec;
        spec.width = kSide;
        spec.height = kSide;
        spec.bitsPerPixel = 8;
        spec.palette = palette();
        spec.pixels = pattern();
        // 1 is the BMP format's own code for 8-bit run-length compression, and it needs the 8 bits
        // per pixel set above.
        spec.compression = 1;
        return testimages::bmp(spec);
    }();
    return bytes;
}

// The output buffer is allocated once, but each iteration makes a new decoder, so opening the
// picture is timed along with decoding it.
void decodeWithEngine(benchmark::State& state, const std::string& bytes, int outWidth,
                      int outHeight) {
    std::vector<uint8_t> out(static_cast<size_t>(outWidth) * outHeight);
    for (auto _ : state) {
        ImageDecoder decoder;
        // The two calls report in opposite senses: open returns true on success, setOutputBuffer a
        // non-zero value on failure.
        if (!decoder.open(reinterpret_cast<const uint8_t*>(bytes.data()),
                          static_cast<uint32_t>(bytes.size()), false) ||
            decoder.setOutputBuffer(static_cast<uint16_t>(outWidth),
                                    static_cast<uint16_t>(outHeight),
                                    static_cast<uint16_t>(outWidth), out.data())) {
            state.SkipWithError("the picture does not open");
            return;
        }
        // The scale needs the picture's own size, which is known after open. With a 2000 x 2000
        // output the two sizes match; with 600 x 800 the picture is shrunk.
        decoder.setScale(decoder.m_width, decoder.m_height, static_cast<uint16_t>(outWidth),
                         static_cast<uint16_t>(outHeight));
        if (decoder.decode()) { // true on failure
            state.SkipWithError("the picture does not decode");
            return;
        }
        benchmark::DoNotOptimize(out.data());
    }
    // Each iteration counts as 4 megapixels of the source, even when the output is smaller, and
    // kIsRate divides the total by the elapsed time.
    state.counters["MP/s"] =
        benchmark::Counter(kSide * double(kSide) / 1e6 * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}

// A read position over bytes it does not own; at never passes the end of them.
struct Reader {
    const std::string* bytes;
    size_t at;
};

// The GIF library's read callback. Near the end it copies what is left and returns that shorter
// count, which is how the library learns that the data has run out.
int readFromMemory(GifFileType* file, GifByteType* buffer, int n) {
    auto* r = static_cast<Reader*>(file->UserData);
    const size_t left = r->bytes->size() - r->at;
    const size_t count = std::min<size_t>(left, static_cast<size_t>(n));
    std::memcpy(buffer, r->bytes->data() + r->at, count);
    r->at += count;
    return static_cast<int>(count);
}

void decodeWithLibrary(benchmark::State& state, const std::string& bytes) {
    for (auto _ : state) {
        // A new reader for each iteration starts again at byte 0, and it must live until the file
        // is closed.
        Reader reader{&bytes, 0};
        int error = 0;
        GifFileType* file = DGifOpen(&reader, readFromMemory, &error);
        if (!file || DGifSlurp(file) != GIF_OK) {
            // A failed open leaves no file to close, while a failed slurp does.
            if (file)
                DGifCloseFile(file, &error);
            state.SkipWithError("the library refuses the picture");
            return;
        }
        // The raster is used before the close, which frees it.
        benchmark::DoNotOptimize(file->SavedImages[0].RasterBits);
        DGifCloseFile(file, &error);
    }
    state.counters["MP/s"] =
        benchmark::Counter(kSide * double(kSide) / 1e6 * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}

void BM_EngineGif(benchmark::State& state) {
    decodeWithEngine(state, gifBytes(false), kSide, kSide);
}
void BM_LibraryGif(benchmark::State& state) {
    decodeWithLibrary(state, gifBytes(false));
}
void BM_EngineGifInterlaced(benchmark::State& state) {
    decodeWithEngine(state, gifBytes(true), kSide, kSide);
}
void BM_LibraryGifInterlaced(benchmark::State& state) {
    decodeWithLibrary(state, gifBytes(true));
}
void BM_EngineGifScaledTo600x800(benchmark::State& state) {
    decodeWithEngine(state, gifBytes(false), 600, 800);
}
void BM_EngineBmpRle8(benchmark::State& state) {
    decodeWithEngine(state, bmpRle8(), kSide, kSide);
}

BENCHMARK(BM_EngineGif)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibraryGif)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineGifInterlaced)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibraryGifInterlaced)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineGifScaledTo600x800)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineBmpRle8)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    using benchsupport::Comparison;
    using benchsupport::Goal;
    // The strings must match the registered function names. The ratio is of speeds: 25 ms for the
    // engine against 20 ms for the library gives 0.8, which just meets the goal.
    const std::vector<Comparison> comparisons = {
        {"GIF megapixels per second, engine / library", "BM_EngineGif", "BM_LibraryGif",
         Comparison::kSpeed, Goal::atLeast(0.8)},
        {"interlaced GIF, engine / library", "BM_EngineGifInterlaced", "BM_LibraryGifInterlaced",
         Comparison::kSpeed, Goal::atLeast(0.8)},
    };
    return benchsupport::runPairs(argc, argv, comparisons, [](const benchsupport::PairReporter& r) {
        for (const char* name : {"BM_EngineGifScaledTo600x800", "BM_EngineBmpRle8"}) {
            const double seconds = r.medianTime(name);
            // A benchmark without a positive time prints nothing, which also avoids dividing by
            // zero. A median of 0.02 s would print 4 / 0.02 = 200.
            if (seconds > 0)
                std::printf("%s: %.1f megapixels per second of the source (reported)\n", name,
                            kSide * double(kSide) / 1e6 / seconds);
        }
    });
}
