// Text record decoding of about 10 MiB of prose, generated at run time and
// cut into text records of 4096 bytes:
// - PalmDOC straight into one reused record (the text decoder's path), beside
//   lz4 decoding the same records in the same run (goal: at least 1 GB/s of
//   output, and at least 0.4 times lz4's speed); memcpy of a record that stays
//   in the processor's cache is the ceiling of any decoder, not a peer;
// - palmDocDecodedLength over the same records (every compression guess and
//   variable-record walk pays it);
// - HUFF/CDIC with variable-length codes over a dictionary of frequent
//   phrases, beside zlib inflate of the same records (goal: at least zlib's
//   output rate).
// The output rates are benchmark's bytes_per_second; the ratios are of
// medians of interleaved repetitions, printed at the end.
#include "bookengine/base/RecordDatabase.h"
#include "bookengine/vela/HuffDecoder.h"
#include "bookengine/vela/PalmDoc.h"
#include "tests/fixtures/vela/HuffCdicEncoder.h"
#include "tests/fixtures/vela/PalmDocCompressor.h"
#include "tests/fixtures/vela/VelaBookWriter.h"

#include "tests/bench/support/BenchRatio.h"

#include <benchmark/benchmark.h>
#include <lz4.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The decode buffers below all have this size, so no record may decode to more. Text of 10 MiB
// gives 2560 records; if the text were not a multiple of 4096, the last record would be shorter.
constexpr size_t kRecordSize = 4096;
constexpr size_t kTextSize = 10u << 20;

// One text and its compressed forms. Index n in palmDoc, huff, deflated and lz4 stands for the
// same stretch of text, the one that starts at n * kRecordSize. sameText relies on that, and so do
// the speed ratios, so the four vectors must be filled in step.
struct Corpus {
    std::string text;
    std::vector<fixtures::Bytes> palmDoc;
    std::vector<fixtures::Bytes> huff;
    std::vector<fixtures::Bytes> deflated;
    std::vector<fixtures::Bytes> lz4;
    std::unique_ptr<RecordDatabase> database; // HUFF and CDIC records
    uint32_t huffCount = 0;

    Corpus() {
        text = fixtures::generateProse(kTextSize, 11);
        // The encoder is built from the first 2 MiB alone and then codes the whole text, so the
        // later records are coded from a sample that did not contain them.
        const fixtures::HuffCdicEncoder encoder =
            fixtures::HuffCdicEncoder::forText(text.substr(0, 2u << 20), 3000);
        // substr stops at the end of the text, so a short last record needs no case of its own.
        for (size_t at = 0; at < text.size(); at += kRecordSize) {
            const std::string record = text.substr(at, kRecordSize);
            palmDoc.push_back(fixtures::palmDocCompress(record));
            huff.push_back(encoder.encode(record));
            // compress2 takes the room in the buffer from size and writes the used length back to
            // it. It therefore starts at the worst case from compressBound, and the buffer is cut
            // to the real length afterwards; otherwise the unused tail would count as stored data.
            uLongf size = compressBound(record.size());
            fixtures::Bytes out(size);
            compress2(out.data(), &size, reinterpret_cast<const Bytef*>(record.data()),
                      record.size(), 6);
            out.resize(size);
            deflated.push_back(std::move(out));
            fixtures::Bytes packed(LZ4_compressBound(static_cast<int>(record.size())));
            // lz4 returns 0 when it cannot compress. Such a record is kept as an empty entry, so
            // the records after it keep their index, and the check before timing in
            // BM_Lz4DecodeSameRecords then refuses it.
            const int packedSize = LZ4_compress_default(
                record.data(), reinterpret_cast<char*>(packed.data()),
                static_cast<int>(record.size()), static_cast<int>(packed.size()));
            packed.resize(static_cast<size_t>(packedSize > 0 ? packedSize : 0));
            lz4.push_back(std::move(packed));
        }
        database.reset(openRecordDatabase(nullptr, 0x97, 0, 0, nullptr));
        // The HUFF record goes in first and the CDIC records follow in their order, because
        // BM_HuffCdicDecode finds them by position alone: first record 0 and a count.
        std::vector<fixtures::Bytes> records = {encoder.huffRecord()};
        for (fixtures::Bytes& cdic : encoder.cdicRecords(10))
            records.push_back(std::move(cdic));
        for (const fixtures::Bytes& bytes : records) {
            // Inserting at the current record count appends, so the database keeps the order of
            // the vector. The record is given its full size here, filled by one write and then
            // released.
            PdbRecord* record = database->insertRecord(database->recordCount(),
                                                       static_cast<uint32_t>(bytes.size()));
            record->write(0, bytes.data(), static_cast<uint32_t>(bytes.size()));
            database->releaseRecord(record);
        }
        // The count takes in the HUFF record as well as the CDIC ones, as loadHuffTables is given
        // both from record 0.
        huffCount = static_cast<uint32_t>(records.size());
    }
};

const Corpus& corpus() {
    // Built on the first call and shared by all the benchmarks afterwards. The first call is
    // expensive, so it must not fall inside a timed loop; main makes it.
    static const Corpus instance;
    return instance;
}

// Every decoder gives back the text before it is timed.
bool sameText(const Corpus& c, size_t record, const uint8_t* bytes, size_t length) {
    // Record 3, for example, starts at byte 12288. The expected length is 4096, or what is left of
    // the text for the last record. Lengths are compared first, so memcmp runs only over a record
    // of the right size.
    const size_t at = record * kRecordSize;
    const size_t expected = std::min(kRecordSize, c.text.size() - at);
    return length == expected && std::memcmp(bytes, c.text.data() + at, length) == 0;
}

void BM_PalmDocDecode(benchmark::State& state) {
    const Corpus& c = corpus();
    std::vector<uint8_t> buffer(kRecordSize);
    // The record is a view of buffer with no database behind it. What palmDocDecode writes to the
    // record lands in buffer, which is where sameText looks for it.
    PdbRecord record(nullptr, 0, buffer.data(), kRecordSize, true, false);
    // This pass is not timed. It decodes each record once and compares it with the text, so a fast
    // decoder with wrong output gives an error instead of a rate.
    for (size_t n = 0; n < c.palmDoc.size(); ++n) {
        uint32_t produced = 0;
        if (!palmDocDecode(&record, c.palmDoc[n].data(), static_cast<uint32_t>(c.palmDoc[n].size()),
                           &produced) ||
            !sameText(c, n, buffer.data(), produced)) {
            state.SkipWithError("PalmDOC gives other text");
            return;
        }
    }
    for (auto _ : state) {
        for (const fixtures::Bytes& stored : c.palmDoc) {
            uint32_t produced = 0;
            if (!palmDocDecode(&record, stored.data(), static_cast<uint32_t>(stored.size()),
                               &produced))
                state.SkipWithError("decoding failed");
            // Keeps the compiler from dropping the result as unused; ClobberMemory below does the
            // same for the bytes written to the buffer.
            benchmark::DoNotOptimize(produced);
        }
        benchmark::ClobberMemory();
    }
    // Counts the text produced, not the compressed input. The decoders compress to different
    // sizes, and only the output makes their rates comparable.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * c.text.size());
}
BENCHMARK(BM_PalmDocDecode)->Unit(benchmark::kMillisecond);

void BM_Lz4DecodeSameRecords(benchmark::State& state) {
    const Corpus& c = corpus();
    std::vector<char> buffer(kRecordSize);
    for (size_t n = 0; n < c.lz4.size(); ++n) {
        // The last argument is the room in the buffer, so lz4 returns a negative number instead of
        // writing past 4096 bytes. The sign must be tested before the cast to size_t, which would
        // turn -1 into a huge length.
        const int produced =
            LZ4_decompress_safe(reinterpret_cast<const char*>(c.lz4[n].data()), buffer.data(),
                                static_cast<int>(c.lz4[n].size()), kRecordSize);
        if (produced < 0 || !sameText(c, n, reinterpret_cast<const uint8_t*>(buffer.data()),
                                      static_cast<size_t>(produced))) {
            state.SkipWithError("lz4 gives other text");
            return;
        }
    }
    for (auto _ : state) {
        for (const fixtures::Bytes& stored : c.lz4) {
            const int produced =
                LZ4_decompress_safe(reinterpret_cast<const char*>(stored.data()), buffer.data(),
                                    static_cast<int>(stored.size()), kRecordSize);
            if (produced < 0)
                state.SkipWithError("decoding failed");
            benchmark::DoNotOptimize(produced);
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * c.text.size());
}
BENCHMARK(BM_Lz4DecodeSameRecords)->Unit(benchmark::kMillisecond);

// The ceiling: the same bytes copied into one record that stays in cache.
void BM_MemcpyCeilingRecordInCache(benchmark::State& state) {
    const Corpus& c = corpus();
    std::vector<uint8_t> buffer(kRecordSize);
    for (auto _ : state) {
        for (size_t at = 0; at < c.text.size(); at += kRecordSize) {
            const size_t n = std::min(kRecordSize, c.text.size() - at);
            std::memcpy(buffer.data(), c.text.data() + at, n);
            // The barrier stands inside the inner loop because each copy overwrites the one
            // before. With a single barrier after the loop, the compiler could treat the earlier
            // copies as dead and leave them out.
            benchmark::ClobberMemory();
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * c.text.size());
}
BENCHMARK(BM_MemcpyCeilingRecordInCache)->Unit(benchmark::kMillisecond);

void BM_PalmDocDecodedLength(benchmark::State& state) {
    const Corpus& c = corpus();
    for (auto _ : state) {
        // No text is written here. The lengths are summed so that the calls have a result that is
        // used, and the rate below is given in the text bytes that the lengths stand for.
        uint64_t total = 0;
        for (const fixtures::Bytes& stored : c.palmDoc)
            total += palmDocDecodedLength(stored.data(), static_cast<uint32_t>(stored.size()));
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * c.text.size());
}
BENCHMARK(BM_PalmDocDecodedLength)->Unit(benchmark::kMillisecond);

void BM_HuffCdicDecode(benchmark::State& state) {
    const Corpus& c = corpus();
    HuffTables tables;
    // Loading the tables happens once, outside the timed loop, so the rate shows decoding alone
    // and not the cost of opening a book's dictionary.
    if (!loadHuffTables(c.database.get(), 0, c.huffCount, 0xFFFF, 0, tables)) {
        state.SkipWithError("tables did not load");
        return;
    }
    std::vector<uint8_t> buffer(kRecordSize);
    // One decoder and one buffer serve all the records, as in the PalmDOC benchmark; produced() is
    // read straight after each decode.
    HuffDecoder decoder(tables, buffer.data(), kRecordSize);
    for (auto _ : state) {
        for (const fixtures::Bytes& stored : c.huff) {
            if (!decoder.decode(stored.data(), static_cast<uint32_t>(stored.size())))
                state.SkipWithError("decoding failed");
            benchmark::DoNotOptimize(decoder.produced());
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * c.text.size());
}
BENCHMARK(BM_HuffCdicDecode)->Unit(benchmark::kMillisecond);

void BM_ZlibInflateSameRecords(benchmark::State& state) {
    const Corpus& c = corpus();
    std::vector<uint8_t> buffer(kRecordSize);
    // Zeroed because inflateInit reads the allocator fields, where null selects zlib's own
    // allocator, and the input fields.
    z_stream stream{};
    inflateInit(&stream);
    for (auto _ : state) {
        for (const fixtures::Bytes& stored : c.deflated) {
            // Makes the stream ready for the next record while keeping its allocated state. Ending
            // and starting it again for each record would time the allocator as well.
            inflateReset(&stream);
            // zlib declares next_in without const unless told otherwise, but inflate does not
            // write to its input.
            stream.next_in = const_cast<Bytef*>(stored.data());
            stream.avail_in = static_cast<uInt>(stored.size());
            stream.next_out = buffer.data();
            stream.avail_out = static_cast<uInt>(buffer.size());
            // Z_FINISH asks for the whole record in one call. Z_STREAM_END comes only when the
            // stream is complete and its checksum agrees, so a cut record or too small a buffer
            // counts as a failure.
            if (inflate(&stream, Z_FINISH) != Z_STREAM_END)
                state.SkipWithError("inflate failed");
        }
        benchmark::ClobberMemory();
    }
    inflateEnd(&stream);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * c.text.size());
}
BENCHMARK(BM_ZlibInflateSameRecords)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    corpus(); // made before anything is timed
    using benchsupport::Comparison;
    using benchsupport::Goal;
    // The benchmarks are found by name, so these strings must change together with the functions
    // registered above.
    const std::vector<Comparison> comparisons = {
        {"PalmDOC speed / lz4 speed", "BM_PalmDocDecode", "BM_Lz4DecodeSameRecords",
         Comparison::kSpeed, Goal::atLeast(0.4)},
        {"PalmDOC speed / memcpy ceiling", "BM_PalmDocDecode", "BM_MemcpyCeilingRecordInCache",
         Comparison::kSpeed, Goal::reported()},
        {"HUFF/CDIC speed / zlib inflate speed", "BM_HuffCdicDecode", "BM_ZlibInflateSameRecords",
         Comparison::kSpeed, Goal::atLeast(1)},
    };
    return benchsupport::runPairs(argc, argv, comparisons, [](const benchsupport::PairReporter& r) {
        const double seconds = r.medianTime("BM_PalmDocDecode");
        if (seconds > 0) {
            // Megabytes here are 10^6 bytes, to fit the goal of 1000 for 1 GB/s. For example,
            // 10485760 bytes in 0.01 s give about 1049 MB/s, which meets it.
            const double mb = static_cast<double>(corpus().text.size()) / seconds / 1e6;
            std::printf("PalmDOC output: %.0f MB/s (%s)\n", mb,
                        Goal::atLeast(1000).describe(mb).c_str());
        }
    });
}
