// Page-image book costs against the figures they compare with:
// - opening a 10,000-page book (about 30,000 records) for its title and
//   author through the registry, against decoding its header's varints from
//   memory (goal: at most 2 times);
// - a zlib record read through the container, released every time, against
//   zlib's uncompress on the same bytes (goal: at least 0.9 of its speed);
// - outlines drawn by the vector image against FreeType's rasteriser alone
//   (goal: at least 0.8 of its speed).
#include "bookengine/beryl/BinXMLChunkFile.h"
#include "bookengine/beryl/BinXMLStream.h"
#include "bookengine/beryl/CDrawVectorImage.h"
#include "bookengine/reader/IBookInfo.h"
#include "bookengine/registry/BookTypeRegistry.h"
#include "bookengine/session/BerylBookType.h"
#include "tests/fixtures/beryl/BerylFixtures.h"

#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kPages = 10000;

std::string tempFile(const char* name) {
    return std::filesystem::temp_directory_path() /
           ("bench-beryl-" + std::to_string(::getpid()) + "-" + name);
}

// The generated book, both as a file for the registry and as bytes in memory for the varint loop.
// Each page adds a page, an image and a colour entry, so 10,000 pages and 3 more make 30,003
// entries.
struct BigBook {
    std::string path;
    std::string bytes;
    int64_t entries = 0;
    size_t headerEnd = 0;
    BigBook() {
        BerylFixtures::BookBuilder b;
        b.addMetadataRecord({{"Title", "A long book"}, {"Authors", "Some Writer"}});
        b.setPageRecords(kPages);
        for (int i = 1; i <= kPages; ++i) {
            b.addPage(i, i - 1);
            b.addImage("img");
            b.addColor("col");
        }
        bytes = b.build();
        entries = 3 * kPages + 3;
        path = tempFile("big.zbk");
        // The temporary stream closes at the end of this statement, so the file is complete before
        // anything opens it.
        std::ofstream(path, std::ios::binary) << bytes;
        headerEnd = bytes.find('d', bytes.size() / 4); // only to bound the scan
    }
    ~BigBook() { std::remove(path.c_str()); }
};

// Built on first use and shared by both header benchmarks, so they work on the same bytes. Its
// destructor removes the file at exit.
BigBook& bigBook() {
    static BigBook book;
    return book;
}

void BM_OpenForTitleAndAuthor(benchmark::State& state) {
    BigBook& book = bigBook();
    // Widens byte by byte, which is right only for an ASCII path.
    const std::u16string path(book.path.begin(), book.path.end());
    for (auto _ : state) {
        // A new registry in each pass, so the time includes registering the book type as well as
        // opening the book.
        BookTypeRegistry registry;
        registry.append(new BerylBookType);
        int32_t status = -1;
        IBookInfo* info = registry.openBook(path.c_str(), &status);
        benchmark::DoNotOptimize(info->title());
        benchmark::DoNotOptimize(info->author());
        delete info;
    }
    // A rate divides by the measured seconds, and kInvert turns the result over into time per
    // unit. 1,000 opens in 2 s give 0.001 / 2 = 0.0005, inverted 2,000 microseconds an open. The
    // next counter also multiplies by the entries: 2 s over 30,003,000 entries is about 67 ns
    // each.
    state.counters["us_per_open"] =
        benchmark::Counter(double(state.iterations()) * 1e-6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["ns_per_entry"] =
        benchmark::Counter(double(state.iterations()) * double(book.entries) * 1e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_OpenForTitleAndAuthor)->Unit(benchmark::kMicrosecond);

// The header's own structure read with a bare varint loop over memory.
void BM_HeaderVarintsFromMemory(benchmark::State& state) {
    BigBook& book = bigBook();
    // Unsigned bytes are needed here: where char is signed, the comparison with 0xFF below would
    // never hold.
    const auto* data = reinterpret_cast<const uint8_t*>(book.bytes.data());
    // Reads one number and moves p past it. Each byte carries 7 bits, highest group first, and a
    // set top bit means another byte follows: 0x81 0x00 gives 1, then 1 << 7 | 0 = 128. A leading
    // 0xFF is a sign, not a digit: 0xFF 0x05 gives 0 - 5, which wraps in uint32_t. Nothing checks
    // for the end of the data, so the header must be well formed.
    auto varint = [](const uint8_t*& p) {
        bool negative = *p == 0xFF;
        if (negative)
            ++p;
        uint32_t v = *p & 0x7F;
        while (*p++ & 0x80)
            v = (v << 7) | (*p & 0x7F);
        return negative ? 0 - v : v;
    };
    for (auto _ : state) {
        const uint8_t* p = data + 4;
        uint32_t types = varint(p), sum = 0;
        for (uint32_t t = 0; t < types; ++t) {
            ++p; // 'c'
            // The right side of += is evaluated first, so varint moves p past the length, and then
            // the length skips the name itself.
            p += varint(p);
            uint32_t n = varint(p);
            // Three numbers per entry. They are added up so that the compiler cannot drop the
            // reads.
            for (uint32_t i = 0; i < 3 * n; ++i)
                sum += varint(p);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["us_per_header"] =
        benchmark::Counter(double(state.iterations()) * 1e-6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_HeaderVarintsFromMemory)->Unit(benchmark::kMicrosecond);

// One text of just over 4 MiB in two forms: as a record in a container file, and as a bare zlib
// stream for uncompress.
struct ZlibRecord {
    std::string raw, packed, path;
    ZlibRecord() {
        for (int i = 0; raw.size() < (4 << 20); ++i)
            raw += "word " + std::to_string(i * 7919 % 100003) + (i % 13 ? " " : "\n");
        BerylFixtures::Record r{"page", raw, true};
        const std::string file = BerylFixtures::buildContainer({r});
        // compressBound gives the worst-case size. compress2 then sets length to the size really
        // used, and packed is cut to it.
        uLongf length = compressBound(uLong(raw.size()));
        packed.resize(length);
        compress2(reinterpret_cast<Bytef*>(&packed[0]), &length,
                  reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()), Z_BEST_SPEED);
        packed.resize(length);
        path = tempFile("zlib.zbk");
        std::ofstream(path, std::ios::binary) << file;
    }
    ~ZlibRecord() { std::remove(path.c_str()); }
};

ZlibRecord& zlibRecord() {
    static ZlibRecord record;
    return record;
}

void BM_ZlibRecordThroughContainer(benchmark::State& state) {
    ZlibRecord& z = zlibRecord();
    // Declared before chunks, which is built on it, and so destroyed after it.
    BinXML::FileStream file;
    file.open(z.path);
    BinXML::ChunkFile chunks(file);
    for (auto _ : state) {
        benchmark::DoNotOptimize(chunks.chunk("page", 0).get());
        chunks.releaseChunk("page", 0);
    }
    // Counts unpacked bytes, as BM_UncompressAlone does, so the two rates compare directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(z.raw.size()));
}
BENCHMARK(BM_ZlibRecordThroughContainer)->Unit(benchmark::kMillisecond);

void BM_UncompressAlone(benchmark::State& state) {
    ZlibRecord& z = zlibRecord();
    std::vector<uint8_t> out(z.raw.size());
    for (auto _ : state) {
        // uncompress takes the buffer's capacity in length and writes the unpacked size back, so
        // it is set again in each pass.
        uLongf length = uLongf(out.size());
        uncompress(out.data(), &length, reinterpret_cast<const Bytef*>(z.packed.data()),
                   uLong(z.packed.size()));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(z.raw.size()));
}
BENCHMARK(BM_UncompressAlone)->Unit(benchmark::kMillisecond);

// A ring of cubic arcs (an "o"), as a glyph of a 300 dpi page.
std::vector<Point> ringPoints(int segments, int radius, int centre) {
    std::vector<Point> points;
    const double k = 4.0 / 3.0 * std::tan(M_PI / (2.0 * segments));
    for (int s = 0; s <= segments; ++s) {
        const double a = 2 * M_PI * s / segments;
        const double x = std::cos(a), y = std::sin(a);
        points.push_back({int(centre + radius * x), int(centre + radius * y)});
        if (s == segments)
            break;
        const double b = 2 * M_PI * (s + 1) / segments;
        points.push_back({int(centre + radius * (x - k * y)), int(centre + radius * (y + k * x))});
        const double x2 = std::cos(b), y2 = std::sin(b);
        points.push_back(
            {int(centre + radius * (x2 + k * y2)), int(centre + radius * (y2 - k * x2))});
    }
    return points;
}

constexpr int kFrame = 64, kTarget = 96;

void BM_VectorImageDraw(benchmark::State& state) {
    std::vector<Point> points = ringPoints(16, 28, 32);
    // The contour is given by the index of its last point, 48 here, as in the FreeType outline
    // below.
    CDraw::VectorImage image(kFrame, 1, kFrame, points, {uint16_t(points.size() - 1)});
    CDraw::RasterImage target(kTarget, kTarget, 1, CDraw::Color{255, 255, 255});
    for (auto _ : state) {
        // The rectangle has 6 fraction bits: 96 * 64 = 6144 stands for 96 pixels. The target is
        // not refilled between passes, here or in the FreeType loop, so neither time includes
        // clearing.
        image.draw(target, Rect(0, 0, kTarget * 64, kTarget * 64), 6);
        benchmark::DoNotOptimize(target.pixels());
    }
}
BENCHMARK(BM_VectorImageDraw);

// FreeType calls this with the covered runs of one row, and it darkens the pixels by their
// coverage: white at coverage 128 becomes 255 * 127 >> 8 = 126. It does no clipping, so the shape
// must lie inside the target; the ring covers about pixels 6 to 90 of 96.
void spans(int y, int count, const FT_Span* s, void* user) {
    auto* target = static_cast<CDraw::RasterImage*>(user);
    uint8_t* row = target->pixels() + y * target->stride();
    for (int i = 0; i < count; ++i)
        for (int x = s[i].x; x < s[i].x + s[i].len; ++x)
            row[x] = uint8_t(row[x] * (255u - s[i].coverage) >> 8);
}

void BM_FreeTypeRasteriserAlone(benchmark::State& state) {
    std::vector<Point> points = ringPoints(16, 28, 32);
    FT_Library library;
    FT_Init_FreeType(&library);
    std::vector<FT_Vector> vectors;
    std::vector<char> tags;
    for (size_t i = 0; i < points.size(); ++i) {
        // The same mapping: frame 64 onto 96 pixels, in 26.6.
        vectors.push_back({FT_Pos(points[i].x) * 96, FT_Pos(points[i].y) * 96});
        // ringPoints puts an on-curve point at every third index, so the remainder alone tells the
        // two kinds apart.
        tags.push_back(i % 3 == 0 ? FT_CURVE_TAG_ON : FT_CURVE_TAG_CUBIC);
    }
    short end = short(points.size() - 1);
    FT_Outline outline{};
    outline.n_contours = 1;
    outline.n_points = short(points.size());
    // The outline only points at these arrays. They are complete by now and must not grow or go
    // away while it is rendered.
    outline.points = vectors.data();
    outline.tags = tags.data();
    outline.contours = &end;
    outline.flags = FT_OUTLINE_EVEN_ODD_FILL;
    CDraw::RasterImage target(kTarget, kTarget, 1, CDraw::Color{255, 255, 255});
    FT_Raster_Params params{};
    params.source = &outline;
    // Direct mode hands the spans to the callback instead of filling a bitmap, so params needs no
    // target bitmap.
    params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT;
    params.gray_spans = spans;
    params.user = &target;
    for (auto _ : state) {
        FT_Outline_Render(library, &outline, &params);
        benchmark::DoNotOptimize(target.pixels());
    }
    FT_Done_FreeType(library);
}
BENCHMARK(BM_FreeTypeRasteriserAlone);

} // namespace

// Runs the benchmarks and prints their figures, but computes no ratios: a goal is judged by
// dividing paired figures, such as us_per_open by us_per_header.
BENCHMARK_MAIN();
