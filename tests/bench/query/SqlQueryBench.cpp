// SQL-like queries over a generated book index of 100,000 keys against the
// same queries in SQLite on an indexed table of the same keys, side by side:
// exact, prefix LIKE, infix LIKE with and without the index's n-gram
// companion, and three clauses joined by AND and OR. Each iteration
// prepares one query and reads the key text of every row. Figure: entries
// per second, the engine's over SQLite's, the median of pairs run in turn;
// goal at least 1.3 for exact and prefix, at least 1.5 for three clauses, at
// least 45 for infix with the companion (SQLite scans every row), the scans
// without the companion reported. Also: preparing a query against
// sqlite3_prepare_v2, and a user database's load and save at 1,000, 10,000
// and 50,000 rows (its text pool is searched linearly).
#include <sqlite3.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "bookengine/base/EncodedString.h"
#include "bookengine/base/OebUrl.h"
#include "bookengine/base/RecordDatabase.h"
#include "bookengine/content/ContentSource.h"
#include "bookengine/content/EbaseDatabase.h"
#include "bookengine/content/IndexTable.h"
#include "bookengine/content/QueryResult.h"
#include "bookengine/content/SqlQuery.h"
#include "tests/bench/support/BenchRatio.h"
#include "tests/bookengine/content/QueryFixtures.h"
#include "tests/fixtures/dictionary/DictionaryFixtures.h"

namespace {

constexpr uint32_t kKeys = 100000;
constexpr uint32_t kRotation = 64; // query texts each benchmark cycles through

// Both the engine's query texts and the cell texts of the user database pass through here, as the
// engine takes WideString where SQLite takes UTF-8.
WideString wide(const std::string& text) {
    WideString out;
    out.fromUtf8(text);
    return out;
}

// The process number in the name keeps two runs at the same time out of each other's files. The
// path is worked out once; creating the directory again on later calls does nothing if it exists.
// main removes the whole folder at the end.
std::string folder() {
    static const std::string path =
        (std::filesystem::temp_directory_path() / ("pwg-query-bench-" + std::to_string(::getpid())))
            .string();
    std::filesystem::create_directories(path);
    return path;
}

// 100,000 distinct words of 4 to 9 lower-case letters, in byte order.
std::vector<std::string> makeWords() {
    // The seed is fixed and the standard defines the sequence of std::mt19937, so each run queries
    // the same words. Taking remainders avoids the standard distributions, whose results differ
    // between libraries.
    std::mt19937 random(42);
    std::set<std::string> words;
    // The set drops repeated words, so the loop counts distinct ones and not attempts; it also
    // yields them sorted, the order in which the index entries are added.
    while (words.size() < kKeys) {
        std::string word(4 + random() % 6, 'a');
        for (char& c : word)
            c = static_cast<char>('a' + random() % 26);
        words.insert(word);
    }
    return {words.begin(), words.end()};
}

// Failure ends the process, so callers need no null check. The RecordDatabase is left open for the
// source that was made over it, unlike in DatabaseLoad, which deletes its own as soon as the rows
// are loaded.
ContentSource* openBook(const std::string& path) {
    EncodedString encoded(path.c_str());
    int32_t error = 0;
    RecordDatabase* database = openRecordDatabase(&encoded, 0x1 | (2u << 2), 0, 0, &error);
    ContentSource* source = nullptr;
    if (!database || openBookSource(database, 0, &source, 65001) != 0) {
        std::fprintf(stderr, "the benchmark book does not open\n");
        std::exit(1);
    }
    OebUrl url;
    OebUrl::setFromText(url, wide(path));
    source->setAddress(url);
    return source;
}

// The words in a book's main index, once with the n-gram companion after it
// and once without; the same words in an indexed SQLite table.
struct Fixture {
    // Filled in the initialiser list, before the constructor's body uses it for the index, the
    // n-grams and the SQLite rows. It is not changed afterwards, so condition() picks its words
    // from the keys both engines hold.
    std::vector<std::string> words;
    ContentSource* withCompanion = nullptr;
    ContentSource* withoutCompanion = nullptr;
    std::string mainTable; // "$tableid=" of the main index, the same in both
    sqlite3* database = nullptr;

    Fixture() : words(makeWords()) {
        fixtures::IndxSpec main;
        main.tags = {{1, 1, 0x01, 0}, {0, 0, 0, 1}};
        main.collationTable = fixtures::identityCollation();
        main.entriesPerRecord = 1000;
        for (uint32_t i = 0; i < kKeys; ++i)
            main.entries.push_back({fixtures::bytesOf(words[i]), fixtures::tagData({0x01}, {i})});
        fixtures::IndxSpec ngrams = querydata::ngramIndex(words);
        ngrams.entriesPerRecord = 1; // long posting lists, one a record
        // Pass 0 writes and opens the book without the companion, pass 1 the one with it. Both are
        // written from the same main index, so the two sources differ only in the n-grams.
        for (uint32_t companion = 0; companion < 2; ++companion) {
            const std::string path = folder() + (companion ? "/with.vela" : "/without.vela");
            const fixtures::WrittenBook written =
                querydata::writeQueryBook(path, main, companion ? &ngrams : nullptr);
            if (!written.written) {
                std::fprintf(stderr, "the benchmark book cannot be written\n");
                std::exit(1);
            }
            // Set in both passes, the second overwriting the first. One value can serve both books
            // only while the main index starts at the same record in each, so the companion has to
            // come after it.
            mainTable = "$tableid=" + std::to_string(written.records[0]);
            (companion ? withCompanion : withoutCompanion) = openBook(path);
        }

        sqlite3_open((folder() + "/words.sqlite").c_str(), &database);
        sqlite3_exec(database,
                     "PRAGMA case_sensitive_like=ON; CREATE TABLE words(orth TEXT NOT NULL); "
                     "BEGIN",
                     nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(database, "INSERT INTO words(orth) VALUES(?)", -1, &insert, nullptr);
        for (const std::string& word : words) {
            // SQLITE_STATIC makes SQLite use the bytes in place without copying them; they belong
            // to words, which outlives the statement.
            sqlite3_bind_text(insert, 1, word.c_str(), -1, SQLITE_STATIC);
            sqlite3_step(insert);
            // A statement that has been stepped must be reset before a new value can be bound to
            // it.
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        // The index is built in one go after the rows are in, not updated at each insert. ANALYZE
        // then gathers the statistics that the query planner uses.
        sqlite3_exec(database, "COMMIT; CREATE INDEX words_orth ON words(orth); ANALYZE", nullptr,
                     nullptr, nullptr);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// Shared by condition(), both runners and logQueryPlans(), so that a kind means the same condition
// on either side.
enum QueryKind { kExact, kPrefix, kInfix, kThreeClauses };

// The condition of query n of a kind, in the query language (over the
// alias w) and in SQLite's (over the column orth).
std::string condition(QueryKind kind, uint32_t n, bool sqlite) {
    // For the word "stone" the conditions are = 'stone', LIKE 'sto%', LIKE '%ton%', and for three
    // clauses 'st%' or another word's first two letters, and '%on%'. Words have at least 4
    // letters, so none of these pieces comes out short. They hold only a to z, so no quote or
    // wildcard needs escaping.
    const std::vector<std::string>& words = fixture().words;
    const std::string field = sqlite ? "orth" : "w";
    // 7919 has no factor in common with 100,000, so the queries of a rotation start from different
    // words, spread over the list: n = 1 takes word 7,919 and n = 13 takes 102,947 % 100,000 =
    // 2,947.
    const std::string& word = words[(n * 7919u) % kKeys];
    switch (kind) {
    case kExact:
        return field + " = '" + word + "'";
    case kPrefix:
        return field + " LIKE '" + word.substr(0, 3) + "%'";
    case kInfix:
        return field + " LIKE '%" + word.substr(1, 3) + "%'";
    case kThreeClauses:
        // The brackets matter: AND binds tighter than OR, and without them the infix clause would
        // limit only the second prefix. The second multiplier gives another word (4,729 for n =
        // 1), except at n = 0, where both prefixes come from word 0.
        return "(" + field + " LIKE '" + word.substr(0, 2) + "%' OR " + field + " LIKE '" +
               words[(n * 104729u) % kKeys].substr(0, 2) + "%') AND " + field + " LIKE '%" +
               word.substr(2, 2) + "%'";
    }
    return {};
}

// Query n here and query n of sqliteQueries() come from the same condition, so both runners, which
// start at 0, go through matching queries in the same order.
std::vector<std::string> engineQueries(QueryKind kind) {
    std::vector<std::string> out;
    for (uint32_t n = 0; n < kRotation; ++n)
        out.push_back("SELECT * FROM '" + fixture().mainTable + "' AS w WHERE " +
                      condition(kind, n, false));
    return out;
}

std::vector<std::string> sqliteQueries(QueryKind kind) {
    std::vector<std::string> out;
    for (uint32_t n = 0; n < kRotation; ++n)
        out.push_back("SELECT orth FROM words WHERE " + condition(kind, n, true));
    return out;
}

// The query texts are built and converted before the loop, so an iteration pays for preparing,
// walking the matches, reading their keys and releasing the result. The book with or without the
// companion is the only difference between the variants of a kind.
void runEngine(benchmark::State& state, QueryKind kind, bool companion) {
    ContentSource* source = companion ? fixture().withCompanion : fixture().withoutCompanion;
    std::vector<WideString> texts;
    for (const std::string& text : engineQueries(kind))
        texts.push_back(wide(text));
    uint64_t n = 0;
    uint64_t entries = 0;
    WideString key;
    for (auto _ : state) {
        QueryResult* result = nullptr;
        if (runSqlQuery(texts[n++ % kRotation], source, result) != kScriptOk) {
            state.SkipWithError("the query does not prepare");
            return;
        }
        IndexReader* reader = result->reader();
        for (int64_t e = result->nextMatch(QueryResult::kBof); e >= 0; e = result->nextMatch(e)) {
            // A match is an entry number; it has to be turned into a position before the reader
            // can fetch the key. Reading the key sets this cost against sqlite3_column_text on the
            // other side.
            reader->readEntryKey(key, reader->positionOf(static_cast<int32_t>(e)));
            benchmark::DoNotOptimize(key.data());
            ++entries;
        }
        static_cast<EntryCollection*>(result)->release();
    }
    // Entries and not queries are the items, as the kinds return very different numbers of rows.
    // The library turns this into the items_per_second figure that main compares.
    state.SetItemsProcessed(static_cast<int64_t>(entries));
}

// The counterpart of runEngine: the statement is prepared anew in each iteration instead of being
// kept and reset, since the engine's side prepares its query each time too.
void runSqlite(benchmark::State& state, QueryKind kind) {
    sqlite3* database = fixture().database;
    const std::vector<std::string> texts = sqliteQueries(kind);
    uint64_t n = 0;
    uint64_t entries = 0;
    for (auto _ : state) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(database, texts[n++ % kRotation].c_str(), -1, &statement, nullptr);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            // The text belongs to the statement and is valid only until the next step or finalize,
            // so it is touched here and not kept.
            benchmark::DoNotOptimize(sqlite3_column_text(statement, 0));
            ++entries;
        }
        sqlite3_finalize(statement);
    }
    state.SetItemsProcessed(static_cast<int64_t>(entries));
}

void EngineExact(benchmark::State& state) {
    runEngine(state, kExact, true);
}
void SqliteExact(benchmark::State& state) {
    runSqlite(state, kExact);
}
void EnginePrefix(benchmark::State& state) {
    runEngine(state, kPrefix, true);
}
void EnginePrefixNoCompanion(benchmark::State& state) {
    runEngine(state, kPrefix, false);
}
void SqlitePrefix(benchmark::State& state) {
    runSqlite(state, kPrefix);
}
void EngineInfixCompanion(benchmark::State& state) {
    runEngine(state, kInfix, true);
}
void EngineInfixScan(benchmark::State& state) {
    runEngine(state, kInfix, false);
}
void SqliteInfix(benchmark::State& state) {
    runSqlite(state, kInfix);
}
void EngineThreeClauses(benchmark::State& state) {
    runEngine(state, kThreeClauses, true);
}
void SqliteThreeClauses(benchmark::State& state) {
    runSqlite(state, kThreeClauses);
}

// Preparation only: the engine's parse, rewrite, table opening, compile and
// walk against sqlite3_prepare_v2 of the same condition.
void EnginePrepare(benchmark::State& state) {
    // The same three-clause texts as EngineThreeClauses, but nextMatch is never called. Releasing
    // the result is part of the time, as sqlite3_finalize is in SqlitePrepare.
    std::vector<WideString> texts;
    for (const std::string& text : engineQueries(kThreeClauses))
        texts.push_back(wide(text));
    uint64_t n = 0;
    for (auto _ : state) {
        QueryResult* result = nullptr;
        runSqlQuery(texts[n++ % kRotation], fixture().withCompanion, result);
        if (result)
            static_cast<EntryCollection*>(result)->release();
    }
}

void SqlitePrepare(benchmark::State& state) {
    const std::vector<std::string> texts = sqliteQueries(kThreeClauses);
    uint64_t n = 0;
    for (auto _ : state) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(fixture().database, texts[n++ % kRotation].c_str(), -1, &statement,
                           nullptr);
        sqlite3_finalize(statement);
    }
}

// A user database of one table (a pooled headword with one text in ten
// repeated, a number, a note) saved to a file of the rows' size.
std::string databaseFile(uint32_t rows) {
    // Keyed by row count, so a file is made once and then shared by DatabaseLoad and DatabaseSave,
    // and by the repeated calls the library makes to find its iteration count. Callers ask for the
    // path before their timed loops.
    static std::map<uint32_t, std::string> files;
    std::string& path = files[rows];
    if (!path.empty())
        return path;
    path = folder() + "/db" + std::to_string(rows) + ".ebase";
    auto* db = new EbaseDatabase();
    OebUrl url;
    OebUrl::setFromText(url, wide(path));
    db->setAddress(url);
    EbaseTable* table = db->tableAt(db->createTable(wide("words")));
    // The order of these calls fixes the column numbers 0, 1 and 2 used for the cells below.
    table->addColumn(wide("orth"), kEbasePooledText);
    table->addColumn(wide("n"), kEbaseInteger);
    table->addColumn(wide("note"), kEbaseText);
    const std::vector<std::string>& words = fixture().words;
    for (uint32_t i = 0; i < rows; ++i) {
        const int32_t row = table->appendRow();
        // Rows 0, 10, 20 and so on take word 0, the others the word of their own number. With
        // 1,000 rows, 100 share one text and 900 have their own, so the pool has 901 different
        // texts to search.
        table->setCellText(row, 0, wide(words[i % 10 == 0 ? 0 : i % kKeys]));
        table->setCell(row, 1, static_cast<int32_t>(i));
        table->setCellText(row, 2, wide("note " + std::to_string(i)));
    }
    if (db->save()) {
        std::fprintf(stderr, "the benchmark database cannot be saved\n");
        std::exit(1);
    }
    db->release();
    return path;
}

// Each iteration opens the file afresh and releases what it loaded, so the time covers opening as
// well as reading the rows.
void DatabaseLoad(benchmark::State& state) {
    const std::string path = databaseFile(static_cast<uint32_t>(state.range(0)));
    EncodedString encoded(path.c_str());
    for (auto _ : state) {
        int32_t error = 0;
        RecordDatabase* records = openRecordDatabase(&encoded, 0x1 | (2u << 2), 0, 0, &error);
        EbaseDatabase* db = nullptr;
        if (!records || EbaseDatabase::open(&db, records) != 0) {
            state.SkipWithError("the database does not load");
            delete records;
            return;
        }
        // The loaded database no longer needs the records once open() has returned; DatabaseSave
        // also deletes them first and goes on to save.
        delete records;
        db->release();
    }
}

// Loading happens once, ahead of the loop, so only save() is timed.
void DatabaseSave(benchmark::State& state) {
    const std::string path = databaseFile(static_cast<uint32_t>(state.range(0)));
    EncodedString encoded(path.c_str());
    int32_t error = 0;
    RecordDatabase* records = openRecordDatabase(&encoded, 0x1 | (2u << 2), 0, 0, &error);
    EbaseDatabase* db = nullptr;
    EbaseDatabase::open(&db, records);
    delete records;
    if (!db) {
        state.SkipWithError("the database does not load");
        return;
    }
    // The address is where save() writes, as in databaseFile(); here it is the file just loaded,
    // so each iteration writes over the same one.
    OebUrl url;
    OebUrl::setFromText(url, wide(path));
    db->setAddress(url);
    for (auto _ : state)
        benchmark::DoNotOptimize(db->save());
    db->release();
}

BENCHMARK(EngineExact);
BENCHMARK(SqliteExact);
BENCHMARK(EnginePrefix);
BENCHMARK(EnginePrefixNoCompanion);
BENCHMARK(SqlitePrefix);
BENCHMARK(EngineInfixCompanion)->Unit(benchmark::kMillisecond);
BENCHMARK(EngineInfixScan)->Unit(benchmark::kMillisecond);
BENCHMARK(SqliteInfix)->Unit(benchmark::kMillisecond);
BENCHMARK(EngineThreeClauses)->Unit(benchmark::kMillisecond);
BENCHMARK(SqliteThreeClauses)->Unit(benchmark::kMillisecond);
BENCHMARK(EnginePrepare);
BENCHMARK(SqlitePrepare);
// The argument is the number of rows, read through state.range(0). Three sizes show how the cost
// grows with the text pool.
BENCHMARK(DatabaseLoad)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(DatabaseSave)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// SQLite's plan of the first query of each kind, for the log.
void logQueryPlans() {
    // The first query of each kind is enough, since the others differ only in their letters.
    for (QueryKind kind : {kExact, kPrefix, kInfix, kThreeClauses}) {
        const std::string text = "EXPLAIN QUERY PLAN " + sqliteQueries(kind)[0];
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(fixture().database, text.c_str(), -1, &statement, nullptr);
        std::printf("%s\n", text.c_str());
        // Column 3 of EXPLAIN QUERY PLAN is the readable description of a step; it tells whether
        // SQLite searches the index or scans.
        while (sqlite3_step(statement) == SQLITE_ROW)
            std::printf("  %s\n", reinterpret_cast<const char*>(sqlite3_column_text(statement, 3)));
        sqlite3_finalize(statement);
    }
}

} // namespace

int main(int argc, char** argv) {
    // Besides printing the plans, this first use of fixture() builds the books and the SQLite
    // table before any benchmark starts.
    logQueryPlans();
    using benchsupport::Comparison;
    using benchsupport::Goal;
    // Entries read per second, the engine's over SQLite's.
    auto entries = [](const char* what, const char* engine, const char* sqlite, Goal goal) {
        // Compares by items_per_second, the figure that SetItemsProcessed produces in both
        // runners, instead of the time of an iteration.
        return Comparison{what, engine, sqlite, Comparison::kSpeed, goal, "items_per_second"};
    };
    // The names must match the registered functions. SqlitePrefix and SqliteInfix each serve two
    // pairs, as SQLite has no variant without a companion. The database load and save benchmarks
    // have no rival and so appear in no pair.
    const std::vector<Comparison> comparisons = {
        entries("exact, entries per second, engine over SQLite", "EngineExact", "SqliteExact",
                Goal::atLeast(1.3)),
        entries("prefix LIKE, engine over SQLite", "EnginePrefix", "SqlitePrefix",
                Goal::atLeast(1.3)),
        entries("prefix LIKE without the companion, engine over SQLite", "EnginePrefixNoCompanion",
                "SqlitePrefix", Goal::reported()),
        entries("infix LIKE with the companion, engine over SQLite", "EngineInfixCompanion",
                "SqliteInfix", Goal::atLeast(45)),
        entries("infix LIKE without the companion, engine over SQLite", "EngineInfixScan",
                "SqliteInfix", Goal::reported()),
        entries("three clauses by AND and OR, engine over SQLite", "EngineThreeClauses",
                "SqliteThreeClauses", Goal::atLeast(1.5)),
        {"query preparation, engine over SQLite", "EnginePrepare", "SqlitePrepare",
         Comparison::kSpeed, Goal::reported()},
    };
    // The status is kept so that the folder can be removed before returning. With the error_code a
    // failed removal neither throws nor changes the result.
    const int status = benchsupport::runPairs(argc, argv, comparisons);
    std::error_code ignored;
    std::filesystem::remove_all(folder(), ignored);
    return status;
}
