// The title and author open through the registry on books of 1 MiB and
// 100 MiB with the same header (goal: under 2 ms an open, flat in the size),
// and sequential textChunkAt over a whole PalmDOC book and a UTF-8 one
// against decoding and converting the same records directly, without caches
// or chunks (goal: at least 0.8 of that rate; compare the bytes_per_second
// of each pair).
#include "bookengine/base/CodePage.h"
#include "bookengine/base/EncodedString.h"
#include "bookengine/base/RecordDatabase.h"
#include "bookengine/base/Utf8Transcode.h"
#include "bookengine/reader/IBookInfo.h"
#include "bookengine/registry/BookTypeRegistry.h"
#include "bookengine/vela/PalmDoc.h"
#include "bookengine/vela/TrailingEntries.h"
#include "bookengine/vela/VelaBook.h"
#include "bookengine/vela/VelaBookInfo.h"
#include "tests/fixtures/vela/VelaBookWriter.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The folder is made on the first call and the path is kept for the rest of the process. The
// process id in the name keeps two runs at the same time from writing each other's books.
std::string folder() {
    static const std::string path = [] {
        const auto p = std::filesystem::temp_directory_path() /
                       ("pwg-vela-book-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(p);
        return p.string();
    }();
    return path;
}

// A book of `bytes` of text; the same header whatever the size.
const std::string& bookOf(size_t bytes, fixtures::Compression compression, uint32_t codePage) {
    // Maps a book's size, compression and code page to its path. The library may call a benchmark
    // function several times while it looks for an iteration count, and a book of 100 MiB should
    // be built only once. References into a std::map stay valid when more entries are added, so
    // the returned path can be kept.
    static std::map<std::string, std::string> made;
    const std::string key = std::to_string(bytes) + "-" + std::to_string(int(compression)) + "-" +
                            std::to_string(codePage);
    auto it = made.find(key);
    if (it != made.end())
        return it->second;
    fixtures::VelaBookSpec spec;
    spec.title = "A Benchmark Book";
    spec.authors = {"First Author", "Second Author"};
    spec.compression = compression;
    spec.codePage = codePage;
    // Records of the UTF-8 book carry a multibyte trailer; BM_DirectDecode has to take it off with
    // multibyteTrailerSize before it decodes.
    spec.trailingFlags = codePage == 65001 ? 1 : 0;
    std::string text = fixtures::generateProse(bytes, 7);
    // Puts a euro sign, three bytes in UTF-8, over three bytes of the text at 11, 108, 205 and so
    // on, so the size in bytes does not change. As 97 and 4096 have no common factor, the signs
    // fall at ever different offsets within a record, including across a record's end.
    if (codePage == 65001)
        for (size_t i = 11; i + 3 < text.size(); i += 97)
            text.replace(i, 3, "\xE2\x82\xAC");
    spec.text = text;
    const std::string path = folder() + "/" + key + ".vela";
    fixtures::writeFile(path, fixtures::buildVelaBook(spec).file());
    return made.emplace(key, path).first->second;
}

void BM_OpenForTitleAndAuthor(benchmark::State& state) {
    const std::string& path =
        bookOf(static_cast<size_t>(state.range(0)) << 20, fixtures::Compression::None, 65001);
    // Widens byte by byte, which gives the right path as long as it is plain ASCII.
    const std::u16string wide(path.begin(), path.end());
    for (auto _ : state) {
        // A new registry for each open, so the time includes setting it up and nothing is carried
        // over in it from the last open.
        BookTypeRegistry registry;
        int32_t status = -1;
        IBookInfo* info = registry.openBook(wide.c_str(), &status);
        benchmark::DoNotOptimize(info->title());
        benchmark::DoNotOptimize(info->author());
        delete info;
    }
    // The rate divides iterations * 1e-6 by the elapsed seconds, and the inversion turns that into
    // microseconds per open. 1000 opens in 0.5 s give 0.002, inverted 500; the goal of 2 ms is
    // 2000 here.
    state.counters["us_per_open"] =
        benchmark::Counter(double(state.iterations()) * 1e-6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_OpenForTitleAndAuthor)->Arg(1)->Arg(100)->Unit(benchmark::kMicrosecond);

// Shared by the two benchmarks below. With the same size, compression and code page, bookOf
// returns the same file to both, so their rates differ only by the way of reading.
constexpr size_t kTextBytes = 8u << 20;

void BM_SequentialChunks(benchmark::State& state) {
    const uint32_t codePage = static_cast<uint32_t>(state.range(0));
    const std::string& path = bookOf(kTextBytes, fixtures::Compression::PalmDoc, codePage);
    const std::u16string wide(path.begin(), path.end());
    VelaBook* book = nullptr;
    RecordDatabase* database = nullptr;
    if (openVelaBook(&book, wide.c_str(), &database) != 0) {
        state.SkipWithError("open failed");
        return;
    }
    for (auto _ : state) {
        const int32_t length = book->textLength();
        uint64_t units = 0;
        // The next position is counted from chunk.start and not from the position asked for, since
        // the two need not be equal. Each chunk is given back by its number before the next one is
        // asked for, after the last use of its text.
        for (int32_t position = 0; position < length;) {
            TextChunk chunk;
            if (!book->textChunkAt(position, &chunk, 0, 0))
                break;
            units += chunk.length;
            benchmark::DoNotOptimize(chunk.text[0]);
            position = chunk.start + static_cast<int32_t>(chunk.textUnits);
            book->releaseTextChunk(chunk.number);
        }
        benchmark::DoNotOptimize(units);
    }
    // Counts the stored text bytes and not the UTF-16 units, the same measure as in
    // BM_DirectDecode.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kTextBytes));
    delete book;
}
BENCHMARK(BM_SequentialChunks)->Arg(1252)->Arg(65001)->Unit(benchmark::kMillisecond);

// The same records decoded and converted straight into one buffer.
void BM_DirectDecode(benchmark::State& state) {
    // -65001: UTF-8 converted with a transcode map, as the book's chunks are.
    const bool withMap = state.range(0) < 0;
    // The sign only carries the choice of the map: -65001 becomes code page 65001 and so opens the
    // same book as the argument 65001.
    const uint32_t codePage = static_cast<uint32_t>(withMap ? -state.range(0) : state.range(0));
    const std::string& path = bookOf(kTextBytes, fixtures::Compression::PalmDoc, codePage);
    std::vector<uint8_t> mapBytes(transcodeMapSize(4096 + 8) + 8);
    auto* map = reinterpret_cast<TranscodeMap*>(mapBytes.data());
    EncodedString encoded(path.c_str());
    int32_t error = 0;
    RecordDatabase* database = openRecordDatabase(&encoded, 0x1 | (2u << 2), 0, 0, &error);
    if (!database) {
        state.SkipWithError("open failed");
        return;
    }
    const uint32_t count = database->recordCount();
    // The decoder is told of 4096 bytes only, through the target record below; the last 8 bytes of
    // the buffer lie beyond that limit.
    std::vector<uint8_t> decoded(4096 + 8);
    std::vector<char16_t> units(4096 + 8);
    const uint32_t flags = codePage == 65001 ? 1 : 0;
    for (auto _ : state) {
        uint64_t total = 0;
        // Starts at 1 because record 0 is not text. A record that cannot be fetched is passed
        // over, and one that does not decode adds nothing to the total.
        for (uint32_t r = 1; r < count; ++r) {
            PdbRecord* stored = database->fetchRecord(r);
            if (!stored)
                continue;
            uint32_t length = stored->size();
            // The trailer follows the compressed data in the record, so it has to be cut from the
            // length first, or the decoder would take its bytes for text.
            if (flags)
                length -=
                    static_cast<uint32_t>(multibyteTrailerSize(length, stored->data(), 65001));
            PdbRecord target(nullptr, 0, decoded.data(), 4096, true, false);
            uint32_t produced = 0;
            if (palmDocDecode(&target, stored->data(), length, &produced)) {
                // Goes in as the room in bytes, 4104 units * 2 = 8208, and comes back as the size
                // written. It must therefore be set again for each record, or the next one would
                // get only the room the last one used.
                uint32_t size = static_cast<uint32_t>(units.size() * 2);
                if (codePage == 65001) {
                    // The map is begun again for each record, as it describes one conversion that
                    // starts at the record's first byte.
                    if (withMap)
                        initTranscodeMap(map, 0, transcodeStepBits(4096));
                    transcodeFromUtf8(&size, decoded.data(), produced, 65002, units.data(),
                                      withMap ? map : nullptr);
                } else
                    codePageToWide(produced, decoded.data(), 1252, units.data(), &size);
                total += size;
            }
            database->releaseRecord(stored);
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kTextBytes));
    delete database;
}
BENCHMARK(BM_DirectDecode)->Arg(1252)->Arg(65001)->Arg(-65001)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
