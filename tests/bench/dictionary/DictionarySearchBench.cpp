// The dictionary search of a 256-byte word through every rule-string shape
// of a rule-kind inflection index, against the same number of plain finds
// on that index (the prefixes the search looks up: 23 shapes, each with up
// to 28 prefix lengths). Figure: the search's time over the plain finds'
// (the "ratio" counter of the search run, with "finds" the number of
// finds); goal at most 2.
#include "bookengine/base/RecordDatabase.h"
#include "bookengine/vela/IndexReader.h"
#include "bookengine/vela/IndexSearch.h"
#include "tests/fixtures/dictionary/DictionaryFixtures.h"
#include "tests/fixtures/indx/IndxWriter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using fixtures::Bytes;

// The word: 255 letters and a final s.
const std::string kWord = std::string(255, 'a') + "s";

// A rule index with one rule under every shape the search looks up:
// remove a final s (shape 0), insert at the end (1), remove a leading a
// (2), insert at the start (3), keep the word (4), keep k letters and
// remove an a before them (5-13), keep k and insert (14-22).
std::vector<Bytes> ruleRecords() {
    std::vector<Bytes> keys = {{2, 's'}, {3, 'x'}, {1, 'a'}, {4, 'r', 'e'}, {10}};
    for (uint8_t keep = 1; keep <= 9; ++keep)
        keys.push_back({static_cast<uint8_t>(10 + keep), 2, 'a'});
    for (uint8_t keep = 1; keep <= 9; ++keep)
        keys.push_back({static_cast<uint8_t>(10 + keep), 3, 'y'});
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    fixtures::IndxSpec spec;
    spec.tags = {{27, 1, 0x01, 0}, {0, 0, 0, 1}};
    spec.collationTable = fixtures::identityCollation();
    spec.entriesPerRecord = 16;
    for (const Bytes& k : keys)
        spec.entries.push_back({k, fixtures::tagData({0x01}, {5})});
    return fixtures::writeIndxRecords(spec);
}

// The prefixes the rule-string search looks up for the word, in its order.
std::vector<Bytes> searchedPrefixes() {
    const uint32_t b = static_cast<uint32_t>(kWord.size());
    const std::string reversed(kWord.rbegin(), kWord.rend());
    const auto* word = reinterpret_cast<const uint8_t*>(kWord.data());
    std::vector<Bytes> out;
    Bytes prefix;
    for (int shape = 0; shape < kRuleStringShapes; ++shape) {
        uint32_t shortest = 1;
        if (!ruleStringPrefix(shape, word, reinterpret_cast<const uint8_t*>(reversed.data()), b,
                              prefix, &shortest))
            continue;
        for (size_t n = prefix.size(); n >= shortest && n > 0; --n)
            out.emplace_back(prefix.begin(), prefix.begin() + static_cast<long>(n));
    }
    return out;
}

struct Fixture {
    std::unique_ptr<RecordDatabase> database;
    IndexReader main;
    IndexReader rules;
    std::vector<Bytes> prefixes = searchedPrefixes();

    Fixture() {
        // A thousand ordinary headwords and two base forms of the word.
        std::vector<fixtures::MainEntry> words;
        words.push_back({std::string(254, 'a'), -1, {}, {5}});
        words.push_back({std::string(255, 'a'), -1, {}, {5}});
        for (uint32_t i = 0; i < 1000; ++i) {
            char key[16];
            std::snprintf(key, sizeof key, "b%04u", i);
            words.push_back({key, -1, {}, {}});
        }
        std::vector<Bytes> records = fixtures::mainIndex(words);
        const uint16_t ruleHeader = static_cast<uint16_t>(records.size());
        for (Bytes& r : ruleRecords())
            records.push_back(r);
        int32_t error = 0;
        database.reset(openRecordDatabase(nullptr, 0x97, 0, 0, &error));
        fixtures::addRecords(database.get(), records, 0);
        main.open(database.get(), 0);
        rules.open(database.get(), ruleHeader);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

size_t search() {
    Fixture& f = fixture();
    IndexSearch s(&f.main, nullptr, nullptr, &f.rules, 9, nullptr);
    std::vector<IndexSearchResult> results;
    s.search(reinterpret_cast<const uint8_t*>(kWord.data()), static_cast<uint32_t>(kWord.size()),
             results, true, false, true, 65001);
    return results.size();
}

int32_t plainFinds() {
    Fixture& f = fixture();
    int32_t sum = 0;
    for (const Bytes& p : f.prefixes) {
        IndexPosition at;
        IndexFindRequest request;
        request.key = p.data();
        request.length = static_cast<uint32_t>(p.size());
        request.position = &at;
        request.codePage = f.rules.codePage();
        request.alreadyEncoded = true;
        f.rules.find(request);
        sum += at.entry;
    }
    return sum;
}

template <class F> double secondsPerRun(F f, int runs) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i)
        benchmark::DoNotOptimize(f());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / runs;
}

void BM_RuleStringSearch(benchmark::State& state) {
    fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(search());
    state.counters["ratio"] = secondsPerRun(search, 200) / secondsPerRun(plainFinds, 200);
    state.counters["finds"] = static_cast<double>(fixture().prefixes.size());
    state.counters["results"] = static_cast<double>(search());
}

void BM_PlainFinds(benchmark::State& state) {
    fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(plainFinds());
}

} // namespace

BENCHMARK(BM_RuleStringSearch)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainFinds)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
