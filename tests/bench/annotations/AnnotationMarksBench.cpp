// The marks of a page range in a book's annotation file (findMarkAt, then
// findNextMark and readMarkFields per mark) against the same range query on
// an indexed table of a SQLite file, in files of 100, 1,000 and 10,000
// marks. Figure: look-ups per second, the engine's over SQLite's; goal at
// least 1.0. Opening and saving the annotation file are timed too.
#include <sqlite3.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>

#include "bookengine/base/EncodedString.h"
#include "bookengine/content/AnnotationFile.h"
#include "tests/bench/support/BenchRatio.h"

namespace {

constexpr uint32_t kStep = 100;        // text positions between mark starts
constexpr uint32_t kPageLength = 2000; // a page covers about 20 marks

// The process id in the name keeps two runs at the same time apart. The path is fixed on the first
// call; later calls find the folder there and create nothing.
std::string folder() {
    static const std::string path = (std::filesystem::temp_directory_path() /
                                     ("annotation-bench-" + std::to_string(::getpid())))
                                        .string();
    std::filesystem::create_directories(path);
    return path;
}

// Both sides of one size, filled with the same marks. The handles stay open in filesFor's static
// map until the process ends, so every benchmark of that size shares them.
struct Files {
    AnnotationFile* annotations = nullptr;
    sqlite3* database = nullptr;
    sqlite3_stmt* range = nullptr;
};

// One pair of files per size, made once.
Files& filesFor(uint32_t marks) {
    // A std::map keeps references to its values valid when other sizes are added, so callers may
    // hold on to the result.
    static std::map<uint32_t, Files> files;
    Files& made = files[marks];
    if (made.annotations)
        return made;
    const std::string base = folder() + "/book" + std::to_string(marks);
    made.annotations = new AnnotationFile();
    made.annotations->open(EncodedString((base + ".vela").c_str()), nullptr, 0);
    sqlite3_open((base + ".sqlite").c_str(), &made.database);
    // BEGIN puts all the inserts into one transaction, ended by the COMMIT below. Without it each
    // insert would be committed on its own, which is slow on a disk file.
    sqlite3_exec(made.database,
                 "CREATE TABLE marks(id INTEGER PRIMARY KEY, start INT, end INT, page INT, "
                 "view INT, style INT); CREATE INDEX marks_start ON marks(start); BEGIN",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(made.database,
                       "INSERT INTO marks(start, end, page, view, style) "
                       "VALUES(?, ?, ?, 0, 15)",
                       -1, &insert, nullptr);
    for (uint32_t i = 0; i < marks; ++i) {
        const uint32_t start = i * kStep;
        // Both files get the same values. Mark 43 runs from 4300 to 4340, and the integer division
        // gives its page start: 4300 / 2000 * 2000 = 4000.
        made.annotations->addMark(start, start + 40, start / kPageLength * kPageLength, 0, 15,
                                  kMarkHighlight);
        sqlite3_bind_int(insert, 1, static_cast<int>(start));
        sqlite3_bind_int(insert, 2, static_cast<int>(start + 40));
        sqlite3_bind_int(insert, 3, static_cast<int>(start / kPageLength * kPageLength));
        sqlite3_step(insert);
        // SQLite takes new bindings only after the stepped statement is reset.
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(made.database, "COMMIT", nullptr, nullptr, nullptr);
    // OpenFile opens this file by its path, so the marks have to be saved before it runs.
    made.annotations->save();
    // Marks that start on the page, or before it (marks are shorter than
    // 1000) and reach into it: one range of the index.
    sqlite3_prepare_v2(
        made.database,
        "SELECT id, start, end, page, view, style FROM marks WHERE start >= ?1 - 1000 "
        "AND start < ?2 AND end > ?1 ORDER BY start",
        -1, &made.range, nullptr);
    return made;
}

// Start of look-up n. 100 marks give 100 * 100 / 2000 = 5 pages. 7919 is prime and shares no
// factor with the 5, 50 or 500 pages used here, so look-ups jump about yet reach each page once a
// round. The 50 puts the start in a gap between marks: page 1 begins at 2050, past the mark from
// 2000 to 2040, and takes in the 20 starts from 2100 to 4000. Below 20 marks the page count is 0,
// and the divisor becomes 1.
uint32_t pageStart(uint32_t marks, uint64_t n) {
    const uint32_t pages = marks * kStep / kPageLength;
    return static_cast<uint32_t>((n * 7919) % (pages ? pages : 1)) * kPageLength + 50;
}

void Engine(benchmark::State& state) {
    const uint32_t marks = static_cast<uint32_t>(state.range(0));
    AnnotationFile& file = *filesFor(marks).annotations;
    uint64_t n = 0;
    uint64_t found = 0;
    for (auto _ : state) {
        const uint32_t start = pageStart(marks, n++);
        MarkQuery query;
        query.rangeStart = start;
        query.rangeEnd = start + kPageLength;
        // Both calls work on this look-up's own query, and the id ~0u ends the walk.
        for (uint32_t id = file.findMarkAt(query, ~0u); id != ~0u; id = file.findNextMark(query)) {
            uint32_t fields[5];
            file.readMarkFields(id, &fields[0], &fields[1], &fields[2], &fields[3], &fields[4]);
            benchmark::DoNotOptimize(fields);
            ++found;
        }
    }
    // Average marks per look-up. Sqlite reports the same counter, so a difference shows that the
    // two sides did not find the same marks. It lies just under 20, because the last page has only
    // 19.
    state.counters["marks"] = benchmark::Counter(static_cast<double>(found) / n);
    // An item is one whole look-up, not one mark.
    state.SetItemsProcessed(static_cast<int64_t>(n));
}

void Sqlite(benchmark::State& state) {
    const uint32_t marks = static_cast<uint32_t>(state.range(0));
    Files& files = filesFor(marks);
    uint64_t n = 0;
    uint64_t found = 0;
    for (auto _ : state) {
        const uint32_t start = pageStart(marks, n++);
        // The statement was prepared in filesFor, so the loop times binding and stepping but no
        // SQL parsing.
        sqlite3_bind_int(files.range, 1, static_cast<int>(start));
        sqlite3_bind_int(files.range, 2, static_cast<int>(start + kPageLength));
        while (sqlite3_step(files.range) == SQLITE_ROW) {
            int fields[6];
            for (int c = 0; c < 6; ++c)
                fields[c] = sqlite3_column_int(files.range, c);
            benchmark::DoNotOptimize(fields);
            ++found;
        }
        sqlite3_reset(files.range);
    }
    state.counters["marks"] = benchmark::Counter(static_cast<double>(found) / n);
    state.SetItemsProcessed(static_cast<int64_t>(n));
}

void OpenFile(benchmark::State& state) {
    const uint32_t marks = static_cast<uint32_t>(state.range(0));
    // Called for its side effect: the saved file must exist before the loop opens it.
    filesFor(marks);
    const std::string book = folder() + "/book" + std::to_string(marks) + ".vela";
    for (auto _ : state) {
        AnnotationFile* file = new AnnotationFile();
        benchmark::DoNotOptimize(file->openExisting(EncodedString(book.c_str()), true));
        file->release();
    }
}

// The marks were added once in filesFor, so the loop times save() alone.
void SaveFile(benchmark::State& state) {
    AnnotationFile& file = *filesFor(static_cast<uint32_t>(state.range(0))).annotations;
    for (auto _ : state)
        benchmark::DoNotOptimize(file.save());
}

BENCHMARK(Engine)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(Sqlite)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(OpenFile)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(SaveFile)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

// The names must match the registered ones, function name and argument, such as "Engine/1000" and
// "Sqlite/1000".
int main(int argc, char** argv) {
    std::vector<benchsupport::Comparison> comparisons;
    for (const char* size : {"100", "1000", "10000"})
        comparisons.emplace_back(
            std::string("page look-ups, engine over SQLite, ") + size + " marks",
            std::string("Engine/") + size, std::string("Sqlite/") + size,
            benchsupport::Comparison::kSpeed, benchsupport::Goal::atLeast(1.0));
    const int status = benchsupport::runPairs(argc, argv, comparisons);
    // The folder goes only after the runs, which use the files in it. With an error code
    // remove_all reports a failure there instead of throwing, so the status is still returned.
    std::error_code ignored;
    std::filesystem::remove_all(folder(), ignored);
    return status;
}
