// Paging an index view over a generated book index of 100,000 keys against
// SQLite stepping the same rows, side by side. A page is 20 rows from a
// key: the engine finds the key, then for each row formats the entry
// (readEntryById) and steps to the next (moveBy), as the view's drawing
// does; SQLite runs "WHERE key >= ? ORDER BY key LIMIT 20" on an indexed
// table of the same keys and texts, reading both columns. Figure: pages per
// second, the engine's over SQLite's; goal at least 1.0. Also reported: the
// view's whole page step (command 66) with its drawing on the raster
// window, in pages per second.
#include <sqlite3.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "bookengine/base/EncodedString.h"
#include "bookengine/base/OebUrl.h"
#include "bookengine/base/RecordDatabase.h"
#include "bookengine/content/ContentSource.h"
#include "bookengine/content/DictionaryIdLookup.h"
#include "bookengine/content/DictionaryTables.h"
#include "bookengine/content/IndexTable.h"
#include "bookengine/layout/GdiWindow.h"
#include "bookengine/layout/OffscreenBitmap.h"
#include "bookengine/reader/GenericPlatform.h"
#include "bookengine/script/ScriptValue.h"
#include "bookengine/session/DesktopReaderHost.h"
#include "bookengine/session/IndexView.h"
#include "bookengine/session/ReaderSettings.h"
#include "bookengine/session/ReadingSession.h"
#include "tests/bench/support/BenchRatio.h"
#include "tests/fixtures/dictionary/DictionaryFixtures.h"

namespace {

constexpr uint32_t kKeys = 100000;
// The SQL text, the view's height and the label in main repeat this 20 as a literal, so they must
// change together with it.
constexpr uint32_t kRows = 20;
constexpr uint32_t kRotation = 256; // start keys each benchmark cycles through

WideString wide(const std::string& text) {
    WideString out;
    out.fromUtf8(text);
    return out;
}

// The process id keeps simultaneous runs apart. The path is worked out once, but the directory is
// created on any call where it does not exist.
std::string folder() {
    static const std::string path = (std::filesystem::temp_directory_path() /
                                     ("pwg-index-view-bench-" + std::to_string(::getpid())))
                                        .string();
    std::filesystem::create_directories(path);
    return path;
}

// 100,000 distinct words of 4 to 9 lower-case letters, in byte order.
std::vector<std::string> makeWords() {
    // The fixed seed gives the same words on each run. Duplicates vanish in the set, so the loop
    // counts the set's size and not the words drawn.
    std::mt19937 random(42);
    std::set<std::string> words;
    while (words.size() < kKeys) {
        std::string word(4 + random() % 6, 'a');
        for (char& c : word)
            c = static_cast<char>('a' + random() % 26);
        words.insert(word);
    }
    return {words.begin(), words.end()};
}

// Builds the same keys twice, as a book index and as an SQLite table, for the benchmarks to share.
// A failure to write or open the book ends the program, since nothing could be compared without
// it.
struct Fixture {
    // Sorted, and kept unchanged while SQLite is filled, because the inserts bind pointers into
    // these strings.
    std::vector<std::string> words;
    std::vector<std::string> starts; // page start keys, spread over the index
    ContentSource* source = nullptr;
    IndexTable* table = nullptr;
    sqlite3* database = nullptr;

    Fixture() : words(makeWords()) {
        std::mt19937 random(7);
        // The highest start is 99,979. Twenty steps from there reach 99,999, the last key, so
        // every page is full and the engine's last step still lands on an entry.
        for (uint32_t i = 0; i < kRotation; ++i)
            starts.push_back(words[random() % (kKeys - kRows)]);
        fixtures::IndxSpec main;
        main.tags = {{1, 1, 0x01, 0}, {0, 0, 0, 1}};
        main.collationTable = fixtures::identityCollation();
        // 100,000 entries at 1,000 to a record make 100 data records.
        main.entriesPerRecord = 1000;
        // The entries go in already sorted, each with one value of its own: entry 3 carries 30.
        for (uint32_t i = 0; i < kKeys; ++i)
            main.entries.push_back(
                {fixtures::bytesOf(words[i]), fixtures::tagData({0x01}, {10 * i})});
        fixtures::BookIndexes spec;
        spec.indexes = {fixtures::writeIndxRecords(main)};
        spec.headerFields = {{fixtures::kMainIndexField, 0}};
        const std::string path = folder() + "/words.vela";
        const fixtures::WrittenBook written = fixtures::writeBookWithIndexes(path, spec);
        if (!written.written) {
            std::fprintf(stderr, "the benchmark book cannot be written\n");
            std::exit(1);
        }
        EncodedString encoded(path.c_str());
        int32_t error = 0;
        RecordDatabase* records = openRecordDatabase(&encoded, 0x1 | (2u << 2), 0, 0, &error);
        if (!records || openBookSource(records, 0, &source, 65001) != 0) {
            std::fprintf(stderr, "the benchmark book does not open\n");
            std::exit(1);
        }
        // The index is opened by the record number that the writer reported for it; records[0]
        // belongs to the single index given above.
        table = toIndexTable(
            source->openResource(wide("tableid=" + std::to_string(written.records[0]))));
        if (!table) {
            std::fprintf(stderr, "the benchmark index does not open\n");
            std::exit(1);
        }

        sqlite3_open((folder() + "/words.sqlite").c_str(), &database);
        // The inserts share one transaction, closed by the COMMIT below; without it SQLite would
        // commit each of the 100,000 rows separately.
        sqlite3_exec(database, "CREATE TABLE words(key TEXT NOT NULL, text TEXT); BEGIN", nullptr,
                     nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(database, "INSERT INTO words(key, text) VALUES(?, ?)", -1, &insert,
                           nullptr);
        for (const std::string& word : words) {
            // SQLITE_STATIC makes SQLite keep the pointer without copying. The string outlives the
            // step, and the reset lets the statement be bound again for the next word.
            sqlite3_bind_text(insert, 1, word.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_text(insert, 2, word.c_str(), -1, SQLITE_STATIC);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        // The index is made after the rows are in, so it is built in one go and not updated at
        // each insert. It holds the key alone, so a query also has to visit the table for the
        // text.
        sqlite3_exec(database, "COMMIT; CREATE INDEX words_key ON words(key); ANALYZE", nullptr,
                     nullptr, nullptr);
    }
};

// Built on first use by whichever benchmark runs first, before its timing loop, then shared by the
// rest.
Fixture& fixture() {
    static Fixture f;
    return f;
}

void EnginePage(benchmark::State& state) {
    Fixture& f = fixture();
    // The start keys are converted beforehand, so the loop times the search and the rows but not
    // the conversion from UTF-8.
    std::vector<WideString> starts;
    for (const std::string& key : f.starts)
        starts.push_back(wide(key));
    IndexReader* reader = f.table->reader();
    IndexTable* naming = findNamingTable(f.table);
    DictionaryIdLookup lookup(f.table, naming);
    // The lookup is given the naming table even when it is null; only a real one has a reference
    // to release.
    if (naming)
        naming->release();
    WideString text;
    uint64_t n = 0;
    for (auto _ : state) {
        IndexPosition position;
        // Takes the start keys in the same order as SqlitePage, going back to the first after 256
        // pages.
        reader->findText(starts[n++ % kRotation], &position, false);
        for (uint32_t row = 0; row < kRows; ++row) {
            lookup.readEntryById(text, position, WideString());
            benchmark::DoNotOptimize(text.data());
            // The row is read before the step, so the key found is the page's first row. A
            // non-zero result means there is no next entry to read.
            if (reader->moveBy(1, position) != 0)
                break;
        }
    }
    // One item is one page, so the items per second shown are pages per second.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void SqlitePage(benchmark::State& state) {
    Fixture& f = fixture();
    sqlite3_stmt* statement = nullptr;
    // Prepared once, outside the loop, so parsing and planning the query are not timed.
    sqlite3_prepare_v2(f.database,
                       "SELECT key, text FROM words WHERE key >= ? ORDER BY key LIMIT 20", -1,
                       &statement, nullptr);
    uint64_t n = 0;
    for (auto _ : state) {
        sqlite3_bind_text(statement, 1, f.starts[n++ % kRotation].c_str(), -1, SQLITE_STATIC);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            // Both columns are fetched as text, to match the engine's formatting of each row.
            benchmark::DoNotOptimize(sqlite3_column_text(statement, 0));
            benchmark::DoNotOptimize(sqlite3_column_text(statement, 1));
        }
        // SQLite refuses new bindings on a statement that has been stepped and not reset, so this
        // must come before the next page's key.
        sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// The view's own page step: the rows after the last one drawn become the
// top and the page is drawn again (20 rows of 13 pixels).
void ViewPageStep(benchmark::State& state) {
    // The host, session and window are joined by plain pointers to these locals, so the objects
    // pointed to must last as long as their users.
    Fixture& f = fixture();
    DesktopReaderHost host;
    GenericPlatform platform;
    ReaderSettings settings;
    ScriptValueStore values;
    PrimaryReadingSession session(&values);
    GdiWindow window(&host);
    OffscreenBitmap target;
    host.setPlatform(&platform);
    host.setSettings(&settings);
    host.setWindow(&window);
    settings.setMargins(0, settings.verticalMargin());
    settings.setFontSize(13);
    session.setSettings(&settings);
    session.setWindow(&window);
    session.setHost(&host);
    if (!window.makeBitmapSurface(&target, Size{320, 300})) {
        state.SkipWithError("no drawing surface");
        return;
    }
    // The view draws through the window, so the target is attached before the view is made.
    window.attachTargetContext(&target);
    {
        // The inner block ends the view's life before the target's drawing context is released.
        IndexView view(&session, &host, &window);
        view.setIndex(f.table);
        view.setOptions(IndexView::kNoTypedLineAtLast);
        // Height for 20 rows and one pixel more: with 13-pixel rows that is 261, inside the
        // 300-pixel surface. The same sum is done again after setShown, so the final layout uses
        // the row height as it is then.
        view.layOut(Rect{0, 0, 320, 20 * view.rowHeight() + 1});
        view.setShown(true);
        view.layOut(Rect{0, 0, 320, 20 * view.rowHeight() + 1});
        // The page step goes on from the last row drawn, so one page has to be drawn before the
        // loop.
        view.paint(nullptr);
        for (auto _ : state) {
            view.executeCommand(66);
            // When the list runs out, the index is set again and painted so that paging can
            // continue. This is timed too, but at 20 rows a page it comes about once in 5,000
            // steps.
            if (view.listEndsEarly() || view.rowCount() == 0) {
                view.setIndex(f.table);
                view.paint(nullptr);
            }
        }
    }
    target.releaseDC();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

BENCHMARK(EnginePage);
BENCHMARK(SqlitePage);
BENCHMARK(ViewPageStep);

} // namespace

int main(int argc, char** argv) {
    // The names must match the registered functions. A speed ratio above 1 means the engine took
    // less time per page than SQLite.
    const std::vector<benchsupport::Comparison> comparisons = {
        {"pages of 20 rows per second, engine over SQLite", "EnginePage", "SqlitePage",
         benchsupport::Comparison::kSpeed, benchsupport::Goal::atLeast(1.0)}};
    const int status = benchsupport::runPairs(argc, argv, comparisons, [](const auto& reporter) {
        const double step = reporter.medianTime("ViewPageStep");
        // The median is in seconds per page, so its inverse is the rate: 0.0005 s gives 2,000
        // pages per second. A zero time is passed over.
        if (step > 0)
            std::printf("the view's page step with drawing: %.0f pages per second (reported)\n",
                        1.0 / step);
    });
    // The folder goes once all the runs are over. The error_code form does not throw, so a failed
    // removal leaves the benchmark's status as it was.
    std::error_code ignored;
    std::filesystem::remove_all(folder(), ignored);
    return status;
}
