// Text record decoding of about 10 MiB of prose, generated at run time and
// cut into text records of 4096 bytes:
// - PalmDOC into one reused record through its write operation (the real
//   path), beside memcpy of the same bytes in the same run (goal: at least
//   1 GB/s of output; memcpy of 256 MiB out of cache runs about 16 GB/s);
// - palmDocDecodedLength over the same records (every compression guess and
//   variable-record walk pays it);
// - HUFF/CDIC with variable-length codes over a dictionary of frequent
//   phrases, beside zlib inflate of the same records (goal: at least zlib's
//   output rate, about 280 MB/s).
// The output rates are benchmark's bytes_per_second.
#include "bookengine/base/RecordDatabase.h"
#include "bookengine/vela/HuffDecoder.h"
#include "bookengine/vela/PalmDoc.h"
#include "tests/fixtures/vela/HuffCdicEncoder.h"
#include "tests/fixtures/vela/PalmDocCompressor.h"
#include "tests/fixtures/vela/VelaBookWriter.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr size_t kRecordSize = 4096;
constexpr size_t kTextSize = 10u << 20;

struct Corpus {
    std::string text;
    std::vector<fixtures::Bytes> palmDoc;
    std::vector<fixtures::Bytes> huff;
    std::vector<fixtures::Bytes> deflated;
    std::unique_ptr<RecordDatabase> database; // HUFF and CDIC records
    uint32_t huffCount = 0;

    Corpus() {
        text = fixtures::generateProse(kTextSize, 11);
        const fixtures::HuffCdicEncoder encoder =
            fixtures::HuffCdicEncoder::forText(text.substr(0, 2u << 20), 3000);
        for (size_t at = 0; at < text.size(); at += kRecordSize) {
            const std::string record = text.substr(at, kRecordSize);
            palmDoc.push_back(fixtures::palmDocCompress(record));
            huff.push_back(encoder.encode(record));
            uLongf size = compressBound(record.size());
            fixtures::Bytes out(size);
            compress2(out.data(), &size, reinterpret_cast<const Bytef*>(record.data()),
                      record.size(), 6);
            out.resize(size);
            deflated.push_back(std::move(out));
        }
        database.reset(openRecordDatabase(nullptr, 0x97, 0, 0, nullptr));
        std::vector<fixtures::Bytes> records = {encoder.huffRecord()};
        for (fixtures::Bytes& cdic : encoder.cdicRecords(10))
            records.push_back(std::move(cdic));
        for (const fixtures::Bytes& bytes : records) {
            PdbRecord* record = database->insertRecord(database->recordCount(),
                                                       static_cast<uint32_t>(bytes.size()));
            record->write(0, bytes.data(), static_cast<uint32_t>(bytes.size()));
            database->releaseRecord(record);
        }
        huffCount = static_cast<uint32_t>(records.size());
    }
};

const Corpus& corpus() {
    static const Corpus instance;
    return instance;
}

void BM_PalmDocDecode(benchmark::State& state) {
    const Corpus& c = corpus();
    std::vector<uint8_t> buffer(kRecordSize);
    PdbRecord record(nullptr, 0, buffer.data(), kRecordSize, true, false);
    for (auto _ : state) {
        for (const fixtures::Bytes& stored : c.palmDoc) {
            uint32_t produced = 0;
            if (!palmDocDecode(&record, stored.data(), static_cast<uint32_t>(stored.size()),
                               &produced))
                state.SkipWithError("decoding failed");
            benchmark::DoNotOptimize(produced);
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * c.text.size());
}
BENCHMARK(BM_PalmDocDecode)->Unit(benchmark::kMillisecond);

void BM_MemcpySameBytes(benchmark::State& state) {
    const Corpus& c = corpus();
    std::vector<uint8_t> buffer(kRecordSize);
    for (auto _ : state) {
        for (size_t at = 0; at < c.text.size(); at += kRecordSize) {
            const size_t n = std::min(kRecordSize, c.text.size() - at);
            std::memcpy(buffer.data(), c.text.data() + at, n);
            benchmark::ClobberMemory();
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * c.text.size());
}
BENCHMARK(BM_MemcpySameBytes)->Unit(benchmark::kMillisecond);

void BM_PalmDocDecodedLength(benchmark::State& state) {
    const Corpus& c = corpus();
    for (auto _ : state) {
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
    if (!loadHuffTables(c.database.get(), 0, c.huffCount, 0xFFFF, 0, tables)) {
        state.SkipWithError("tables did not load");
        return;
    }
    std::vector<uint8_t> buffer(kRecordSize);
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
    z_stream stream{};
    inflateInit(&stream);
    for (auto _ : state) {
        for (const fixtures::Bytes& stored : c.deflated) {
            inflateReset(&stream);
            stream.next_in = const_cast<Bytef*>(stored.data());
            stream.avail_in = static_cast<uInt>(stored.size());
            stream.next_out = buffer.data();
            stream.avail_out = static_cast<uInt>(buffer.size());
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

BENCHMARK_MAIN();
