// IndexReader::find on 100,000 keys over about 60 data records of a mapped
// book file, against std::lower_bound over the same sorted keys with the same
// comparison. The keys are given in the index's own code page, so no
// conversion is timed, and they come in random order over all the records,
// which the reader keeps parsed after their first use (as many as 64, within
// 2 MiB). Every look-up's result is checked. Goal: the index within 3 times
// the lower bound's time per look-up (two binary searches and a short walk),
// stretch 2. Reported beside it: the same keys over about 590 records, more
// than the reader keeps, so most look-ups fetch a record from the file (with
// its size check) and parse its header.
#include "bookengine/base/EncodedString.h"
#include "bookengine/base/RecordDatabase.h"
#include "bookengine/vela/IndexReader.h"
#include "tests/bench/support/BenchRatio.h"
#include "tests/fixtures/indx/IndxWriter.h"
#include "tests/fixtures/vela/VelaBookWriter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr uint32_t kKeys = 100000;
constexpr uint32_t kPerRecord = 1700;     // 59 data records
constexpr uint32_t kPerSmallRecord = 170; // 589 data records

std::string keyOf(uint32_t i) {
    char key[16];
    std::snprintf(key, sizeof key, "key%06u", i * 3);
    return key;
}

struct Fixture {
    std::vector<std::string> keys;
    std::vector<uint32_t> lookups;       // random order
    std::vector<IndexPosition> expected; // where each key of lookups lies
    std::string folder;
    std::unique_ptr<RecordDatabase> database;
    IndexReader reader;

    explicit Fixture(uint32_t perRecord) {
        fixtures::IndxSpec spec;
        spec.tags = {{1, 1, 0x01, 0}, {0, 0, 0, 1}};
        spec.entriesPerRecord = perRecord;
        for (uint32_t i = 0; i < kKeys; ++i) {
            keys.push_back(keyOf(i));
            spec.entries.push_back({fixtures::Bytes(keys.back().begin(), keys.back().end()),
                                    fixtures::tagData({1}, {i})});
        }
        fixtures::PalmDbImage image;
        image.name = "index bench";
        image.records = fixtures::writeIndxRecords(spec);
        folder =
            (std::filesystem::temp_directory_path() /
             ("pwg-indx-bench-" + std::to_string(::getpid()) + "-" + std::to_string(perRecord)))
                .string();
        std::filesystem::create_directories(folder);
        const std::string path = folder + "/index.pdb";
        fixtures::writeFile(path, fixtures::serializePalmDb(image));
        EncodedString encodedPath(path.c_str());
        int32_t error = 0;
        database.reset(openRecordDatabase(&encodedPath, 0x1 | (2u << 2), 0, 0, &error));
        if (!database || reader.open(database.get(), 0)) {
            std::fprintf(stderr, "the benchmark index does not open\n");
            std::exit(1);
        }
        std::mt19937 random(7);
        for (uint32_t i = 0; i < 4096; ++i) {
            lookups.push_back(random() % kKeys);
            expected.push_back({static_cast<int32_t>(lookups.back() / perRecord + 1),
                                static_cast<int32_t>(lookups.back() % perRecord)});
        }
    }
    ~Fixture() {
        reader.close();
        database.reset();
        std::filesystem::remove_all(folder);
    }
};

Fixture& fixture() {
    static Fixture f(kPerRecord);
    return f;
}

Fixture& smallRecordsFixture() {
    static Fixture f(kPerSmallRecord);
    return f;
}

void findAll(benchmark::State& state, Fixture& f) {
    size_t n = 0;
    IndexPosition position;
    IndexFindRequest request;
    request.position = &position;
    request.codePage = f.reader.codePage();
    for (auto _ : state) {
        const size_t at = n++ & 4095;
        const std::string& key = f.keys[f.lookups[at]];
        request.key = reinterpret_cast<const uint8_t*>(key.data());
        request.length = static_cast<uint32_t>(key.size());
        if (!f.reader.find(request) || position != f.expected[at]) {
            state.SkipWithError("a look-up found the wrong entry");
            return;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void indexFind(benchmark::State& state) {
    findAll(state, fixture());
}

void indexFindFetching(benchmark::State& state) {
    findAll(state, smallRecordsFixture());
}

void lowerBound(benchmark::State& state) {
    Fixture& f = fixture();
    const IndexCollationInfo info = f.reader.collationInfo();
    size_t n = 0;
    for (auto _ : state) {
        const size_t at = n++ & 4095;
        const std::string& key = f.keys[f.lookups[at]];
        auto it = std::lower_bound(f.keys.begin(), f.keys.end(), key,
                                   [&](const std::string& entry, const std::string& search) {
                                       return IndexReader::compareKey(
                                                  reinterpret_cast<const uint8_t*>(search.data()),
                                                  static_cast<uint32_t>(search.size()),
                                                  reinterpret_cast<const uint8_t*>(entry.data()),
                                                  static_cast<uint32_t>(entry.size()), info, 0) > 0;
                                   });
        if (it == f.keys.end() || static_cast<uint32_t>(it - f.keys.begin()) != f.lookups[at]) {
            state.SkipWithError("the lower bound found the wrong key");
            return;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// The same with every data record held in the reader's per-record cache, as
// a caller that keeps many entries alive holds them: no record is fetched
// from the database during the look-ups.
void indexFindHeld(benchmark::State& state) {
    Fixture& f = fixture();
    for (uint32_t n = 1; n <= f.reader.dataRecordCount(); ++n)
        f.reader.acquireRecord(static_cast<int32_t>(n));
    indexFind(state);
    for (uint32_t n = 1; n <= f.reader.dataRecordCount(); ++n)
        f.reader.releaseRecord(static_cast<int32_t>(n));
}

BENCHMARK(indexFind);
BENCHMARK(indexFindHeld);
BENCHMARK(indexFindFetching);
BENCHMARK(lowerBound);

} // namespace

int main(int argc, char** argv) {
    fixture(); // made before anything is timed
    smallRecordsFixture();
    using benchsupport::Comparison;
    using benchsupport::Goal;
    const std::vector<Comparison> comparisons = {
        {"indexFind time / lowerBound time", "indexFind", "lowerBound", Comparison::kTime,
         Goal::atMost(3).withStretch(2)},
        {"indexFindHeld time / lowerBound time", "indexFindHeld", "lowerBound", Comparison::kTime,
         Goal::reported()},
        {"indexFindFetching time / lowerBound time", "indexFindFetching", "lowerBound",
         Comparison::kTime, Goal::reported()},
    };
    return benchsupport::runPairs(argc, argv, comparisons);
}
