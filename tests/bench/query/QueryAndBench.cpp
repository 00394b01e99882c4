// AND of two posting lists through QueryResult (leapfrog with bisection in
// place) against the plain ways: for a balanced pair (100,000 and 100,000
// values) decoding both lists and std::set_intersection; for a skewed pair
// (1,000 and 100,000) decoding the short list and std::lower_bound of each
// of its values in the long list decoded beforehand. Figure: QueryResult's
// time over the rival's (the "ratio" counter of the QueryResult runs);
// goal at most 2 on both.
#include "bookengine/base/RecordDatabase.h"
#include "bookengine/content/QueryResult.h"
#include "bookengine/vela/IndexReader.h"
#include "bookengine/vela/VarInt.h"
#include "tests/fixtures/indx/IndxWriter.h"
#include "tests/fixtures/vela/ByteWriter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Above the highest value in the lists below, 299,998 (the last of longList, 1 + 3 * 99,999), so
// each posting value is also below the number of entries in the index.
constexpr uint32_t kEntries = 300000;

// The values go in whole, one after another, with no count and no differences between neighbours;
// the end of the bytes ends the list.
fixtures::Bytes encode(const std::vector<uint32_t>& values) {
    fixtures::ByteWriter w;
    for (uint32_t v : values)
        w.forwardVarint(v);
    return w.take();
}

std::vector<uint32_t> decode(const fixtures::Bytes& bytes) {
    std::vector<uint32_t> out;
    const uint8_t* p = bytes.data();
    const uint8_t* end = p + bytes.size();
    while (p < end) {
        uint32_t v = 0;
        // The return value is the step to the next value, and the length passed in is what is left
        // of the list, so it shrinks as p moves.
        p += readIndexVarint(static_cast<uint32_t>(end - p), &v, p);
        out.push_back(v);
    }
    return out;
}

// Ascending and without repeats for a step above 0; std::set_intersection and std::lower_bound
// need sorted input.
std::vector<uint32_t> multiples(uint32_t step, uint32_t count, uint32_t offset = 0) {
    std::vector<uint32_t> v(count);
    for (uint32_t i = 0; i < count; ++i)
        v[i] = offset + i * step;
    return v;
}

struct Fixture {
    std::unique_ptr<RecordDatabase> database;
    IndexReader index;
    // Multiples of 2 up to 199,998 and multiples of 3 up to 299,997 share the multiples of 6 up to
    // 199,998: 33,334 matches.
    fixtures::Bytes balancedA = encode(multiples(2, 100000));
    fixtures::Bytes balancedB = encode(multiples(3, 100000));
    // 7, 306, 605 and so on to 298,708, against 1, 4, 7 and so on. Every third short value (7,
    // 904, ...) is in the long list, 334 matches in all.
    fixtures::Bytes shortList = encode(multiples(299, 1000, 7));
    fixtures::Bytes longList = encode(multiples(3, 100000, 1));
    // Must stay below longList: members are initialised in the order of their declaration.
    std::vector<uint32_t> longDecoded = decode(longList);

    Fixture() {
        fixtures::IndxSpec spec;
        spec.tags = {{1, 1, 0x01, 0}, {0, 0, 0, 1}};
        spec.entriesPerRecord = 4000;
        spec.entries.reserve(kEntries);
        for (uint32_t i = 0; i < kEntries; ++i) {
            char key[16];
            // Zero padding to six digits makes byte order equal number order, so the keys are
            // added sorted; the 7 bytes taken leave out the terminating null.
            std::snprintf(key, sizeof key, "k%06u", i);
            spec.entries.push_back({fixtures::Bytes(key, key + 7), fixtures::tagData({0x01}, {i})});
        }
        int32_t error = 0;
        database.reset(openRecordDatabase(nullptr, 0x97, 0, 0, &error));
        fixtures::addRecords(database.get(), fixtures::writeIndxRecords(spec), 0);
        index.open(database.get(), 0);
    }
};

// Built at the first call and kept. The benchmarks call it ahead of their loops, so building the
// index is not timed.
Fixture& fixture() {
    static Fixture f;
    return f;
}

// The two lists go in first and the operator after them. Each match is handed back to nextMatch to
// get the one after it, from kBof until a negative number.
size_t queryAnd(const fixtures::Bytes& a, const fixtures::Bytes& b) {
    QueryResult query(&fixture().index);
    query.addPostingClause(a.data(), static_cast<uint32_t>(a.size()), false);
    query.addPostingClause(b.data(), static_cast<uint32_t>(b.size()), false);
    query.addOperator(QueryClause::And);
    size_t matches = 0;
    for (int64_t n = query.nextMatch(QueryResult::kBof); n >= 0; n = query.nextMatch(n))
        ++matches;
    return matches;
}

size_t balancedRival() {
    const std::vector<uint32_t> a = decode(fixture().balancedA);
    const std::vector<uint32_t> b = decode(fixture().balancedB);
    std::vector<uint32_t> out;
    out.reserve(a.size());
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    return out.size();
}

size_t skewedRival() {
    // Only the short list is decoded within a run; the long one comes by reference from the
    // fixture, so its decoding costs this side nothing.
    const std::vector<uint32_t> a = decode(fixture().shortList);
    const std::vector<uint32_t>& b = fixture().longDecoded;
    size_t matches = 0;
    for (uint32_t v : a) {
        auto it = std::lower_bound(b.begin(), b.end(), v);
        if (it != b.end() && *it == v)
            ++matches;
    }
    return matches;
}

// The mean of several timed runs.
template <class F> double secondsPerRun(F f, int runs) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i)
        benchmark::DoNotOptimize(f());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / runs;
}

void BM_BalancedQuery(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(queryAnd(f.balancedA, f.balancedB));
    // Timed apart from the loop above, by wall clock and with the same number of runs on both
    // sides: 3 ms against 2 ms gives 1.5.
    state.counters["ratio"] =
        secondsPerRun([&] { return queryAnd(f.balancedA, f.balancedB); }, 20) /
        secondsPerRun(balancedRival, 20);
}

void BM_BalancedDecodeIntersect(benchmark::State& state) {
    fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(balancedRival());
}

void BM_SkewedQuery(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(queryAnd(f.shortList, f.longList));
    state.counters["ratio"] =
        secondsPerRun([&] { return queryAnd(f.shortList, f.longList); }, 200) /
        secondsPerRun(skewedRival, 200);
}

void BM_SkewedDecodeLowerBound(benchmark::State& state) {
    fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(skewedRival());
}

BENCHMARK(BM_BalancedQuery)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BalancedDecodeIntersect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SkewedQuery)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SkewedDecodeLowerBound)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
