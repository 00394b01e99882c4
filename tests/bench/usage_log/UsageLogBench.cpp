// Counting marked texts into the usage log: 10,000 distinct texts (each a
// new count record put into its sorted place in the log's record file),
// then 100,000 repeats of them in a scattered order, against SQLite doing
// the same counts as an upsert on an indexed table in memory. Figure: counts
// per second, the engine's over SQLite's, for the whole run; goal at least
// 1.0. The insert phase alone is reported too: it shows whether putting each
// new record into the sorted record list grows linearly with the log.
#include <sqlite3.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "bookengine/base/EncodedString.h"
#include "bookengine/base/RecordDatabase.h"
#include "bookengine/base/WideString.h"
#include "bookengine/layout/UsageLog.h"
#include "tests/bench/support/BenchRatio.h"

namespace {

constexpr uint32_t kDistinct = 10000;
constexpr uint32_t kRepeats = 100000;

// Texts of 12 to 28 characters, distinct within their first 32.
const std::vector<std::u16string>& texts() {
    static const std::vector<std::u16string> made = [] {
        std::vector<std::u16string> out;
        for (uint32_t i = 0; i < kDistinct; ++i) {
            const std::string text = "entry " + std::to_string((i * 7919u) % 100003u) +
                                     std::string(i % 17, 'x') + " seen";
            out.emplace_back(text.begin(), text.end());
        }
        return out;
    }();
    return made;
}

// The text counted at step n of the repeat phase.
uint32_t repeatIndex(uint32_t n) {
    return static_cast<uint32_t>((static_cast<uint64_t>(n) * 104729u) % kDistinct);
}

std::string logPath() {
    static const std::string path =
        (std::filesystem::temp_directory_path() / ("usage-bench-" + std::to_string(::getpid())))
            .string();
    return path;
}

std::unique_ptr<UsageLog> freshLog() {
    std::error_code ignored;
    std::filesystem::remove(logPath(), ignored);
    std::unique_ptr<UsageLog> log(UsageLog::create(EncodedString(logPath().c_str())));
    if (log)
        log->addLogHost(u"http://log.example/", u"", 2);
    return log;
}

// One SQLite connection per run: the table of counts keyed by text.
struct SqliteCounts {
    sqlite3* db = nullptr;
    sqlite3_stmt* upsert = nullptr;
    SqliteCounts() {
        sqlite3_open(":memory:", &db);
        sqlite3_exec(db,
                     "CREATE TABLE counts(text BLOB NOT NULL, host INT, count INT);"
                     "CREATE UNIQUE INDEX counts_text ON counts(text);",
                     nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(db,
                           "INSERT INTO counts(text, host, count) VALUES(?1, 1, 1) "
                           "ON CONFLICT(text) DO UPDATE SET count = count + 1",
                           -1, &upsert, nullptr);
    }
    ~SqliteCounts() {
        sqlite3_finalize(upsert);
        sqlite3_close(db);
    }
    void count(const std::u16string& text) {
        // The same key the log keeps: one byte per character.
        char key[32];
        const size_t n = text.size() < sizeof key ? text.size() : sizeof key;
        for (size_t i = 0; i < n; ++i)
            key[i] = static_cast<char>(text[i]);
        sqlite3_bind_blob(upsert, 1, key, static_cast<int>(n), SQLITE_TRANSIENT);
        sqlite3_step(upsert);
        sqlite3_reset(upsert);
    }
};

void countEngine(UsageLog& log, uint32_t from, uint32_t to, bool repeats) {
    for (uint32_t n = from; n < to; ++n) {
        const std::u16string& text = texts()[repeats ? repeatIndex(n) : n];
        log.countLogAs(WideString(text.c_str()));
    }
}

// The first n new texts: the time per insert at 1,000 and at 10,000 shows
// how the insert grows with the log.
void EngineInsert(benchmark::State& state) {
    texts();
    const auto n = static_cast<uint32_t>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<UsageLog> log = freshLog();
        state.ResumeTiming();
        countEngine(*log, 0, n, false);
        state.PauseTiming();
        log.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
}

void SqliteInsert(benchmark::State& state) {
    texts();
    for (auto _ : state) {
        state.PauseTiming();
        auto counts = std::make_unique<SqliteCounts>();
        state.ResumeTiming();
        for (uint32_t n = 0; n < kDistinct; ++n)
            counts->count(texts()[n]);
        state.PauseTiming();
        counts.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kDistinct);
}

void EngineWhole(benchmark::State& state) {
    texts();
    uint32_t checked = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<UsageLog> log = freshLog();
        state.ResumeTiming();
        countEngine(*log, 0, kDistinct, false);
        countEngine(*log, 0, kRepeats, true);
        state.PauseTiming();
        checked = log->database()->recordCount();
        log.reset();
        state.ResumeTiming();
    }
    state.counters["records"] = checked;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * (kDistinct + kRepeats));
}

void SqliteWhole(benchmark::State& state) {
    texts();
    for (auto _ : state) {
        state.PauseTiming();
        auto counts = std::make_unique<SqliteCounts>();
        state.ResumeTiming();
        for (uint32_t n = 0; n < kDistinct; ++n)
            counts->count(texts()[n]);
        for (uint32_t n = 0; n < kRepeats; ++n)
            counts->count(texts()[repeatIndex(n)]);
        state.PauseTiming();
        counts.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * (kDistinct + kRepeats));
}

BENCHMARK(EngineWhole)->Unit(benchmark::kMillisecond);
BENCHMARK(SqliteWhole)->Unit(benchmark::kMillisecond);
BENCHMARK(EngineInsert)->Arg(1000)->Arg(kDistinct)->Unit(benchmark::kMillisecond);
BENCHMARK(SqliteInsert)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    using benchsupport::Comparison;
    using benchsupport::Goal;
    const int status = benchsupport::runPairs(
        argc, argv,
        {{"counts per second, engine over SQLite, 10,000 texts then 100,000 repeats", "EngineWhole",
          "SqliteWhole", Comparison::kSpeed, Goal::atLeast(1.0)},
         {"insert phase alone (10,000 new texts), engine over SQLite", "EngineInsert/10000",
          "SqliteInsert", Comparison::kSpeed, Goal::reported()}});
    std::error_code ignored;
    std::filesystem::remove(logPath(), ignored);
    return status;
}
