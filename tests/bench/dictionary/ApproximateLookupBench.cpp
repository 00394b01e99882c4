// Approximate lookups of words a dictionary lacks: 100,000 generated
// headwords under the trivial spelling table of the tests (with a sound key
// of six bytes), looked up with words of 4, 8 and 15 letters made by
// changing one letter of a headword. The peer is the hunspell library over
// a .dic of the same words, with an .aff of "SET UTF-8" and a TRY line of
// the words' letters; both keep up to six suggestions. Figures: lookups per
// second, the engine with its companion index (sound and n-gram keys) over
// the library, goal at least 1.0; the engine's full scan (no companion) over
// the library, reported; each phase's share of the engine's time, timed by
// running the phases through the matcher's public functions; the top-1
// agreement of the two sides. The full scan takes most of a run's minutes:
// --benchmark_filter='EngineCompanion|LibrarySuggest' leaves it out, and its
// figures with it.
#include <hunspell/hunspell.hxx>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bookengine/content/ApproximateMatch.h"
#include "bookengine/content/ContentSource.h"
#include "bookengine/content/DictionaryTables.h"
#include "bookengine/content/IndexTable.h"
#include "bookengine/content/QueryResult.h"
#include "bookengine/vela/VelaBook.h"
#include "tests/bench/support/BenchRatio.h"
#include "tests/bookengine/content/QueryFixtures.h"
#include "tests/fixtures/dictionary/DictionaryFixtures.h"

namespace {

using fixtures::Bytes;

// Headwords must be distinct, so wordList() keeps drawing until it holds this many.
constexpr uint32_t kHeadwords = 100000;
constexpr uint32_t kQueriesPerLength = 20;
constexpr uint32_t kSoundKeyLimit = 6;
// These must lie within the generated lengths of 3 to 15 and match the Arg values of the
// benchmarks below, since queries are fetched with at() and case names are built from them.
const uint32_t kLengths[] = {4, 8, 15};

// Headwords of 3 to 15 letters built of consonant-vowel syllables (no
// consonant run longer than two, so every word cuts into segments).
struct WordList {
    std::vector<std::string> words; // sorted
    // Keyed by word length. Entry i here belongs to entry i of sources under the same length, so
    // the two are filled together.
    std::map<uint32_t, std::vector<std::string>> queries;
    std::map<uint32_t, std::vector<std::string>> sources; // the headword each query came from
};

// Builds the list on the first call and shares it afterwards. The fixed seed gives the same words
// and queries in each run, so the engine, the library and successive runs are measured on equal
// input.
const WordList& wordList() {
    static const WordList list = [] {
        WordList out;
        std::mt19937 random(45);
        const std::string consonants = "bcdfghjklmnprstvwz";
        const std::string vowels = "aeiou";
        std::set<std::string> words;
        // A word drawn twice leaves the set unchanged, so the loop counts distinct words and not
        // draws.
        while (words.size() < kHeadwords) {
            // The remainder is 0 to 12, which gives lengths 3 to 15.
            const uint32_t length = 3 + random() % 13;
            std::string word;
            bool vowel = random() % 3 == 0;
            while (word.size() < length) {
                if (vowel) {
                    word += vowels[random() % vowels.size()];
                } else {
                    word += consonants[random() % consonants.size()];
                    // One consonant in four is doubled up with a second. The flip below then
                    // forces a vowel, which is what bounds a consonant run at two.
                    if (random() % 4 == 0)
                        word += consonants[random() % consonants.size()];
                }
                vowel = !vowel;
            }
            // A consonant pair can overshoot by one letter: with length 3, "ba" followed by "st"
            // gives "bast", which is cut to "bas".
            word.resize(length);
            words.insert(word);
        }
        out.words.assign(words.begin(), words.end());
        for (uint32_t length : kLengths) {
            // Pointers into out.words stay valid because that vector is not changed after the
            // assign above.
            std::vector<const std::string*> ofLength;
            for (const std::string& w : out.words)
                if (w.size() == length)
                    ofLength.push_back(&w);
            while (out.queries[length].size() < kQueriesPerLength) {
                // A length without headwords would make this a modulo by zero, so the lengths
                // asked for must be among those generated.
                const std::string& source = *ofLength[random() % ofLength.size()];
                std::string query = source;
                const uint32_t at = random() % length;
                query[at] = static_cast<char>('a' + random() % 26);
                // Rejects a change that lands on another headword, and also a draw of the letter
                // already there, which leaves the source itself. Queries therefore never match
                // exactly. The new letter may be q, x or y, which the generator does not use.
                if (words.count(query))
                    continue;
                out.queries[length].push_back(query);
                out.sources[length].push_back(source);
            }
        }
        return out;
    }();
    return list;
}

// The companion: every headword's sound key (tag 38) and n-grams (tag 37),
// each with the entry numbers of the headwords that have it.
std::vector<Bytes> companionIndex(const fixtures::IndxSpec& main) {
    // The spelling table is read back from the header record of the main index, so the companion's
    // sound keys are built with the same settings as the lookups use.
    const Bytes header = fixtures::writeIndxRecords(main)[0];
    SpellingTableInfo info;
    // A nonzero result counts as failure, and the companion is then an empty list of records.
    if (info.load(header.data(), static_cast<uint32_t>(header.size())))
        return {};
    std::map<Bytes, std::vector<uint32_t>> sounds;
    std::map<Bytes, std::vector<uint32_t>> ngrams;
    SegmentList segments;
    SegmentCounts counts;
    // n is the position in main.entries. The companion's lists refer to headwords by that number,
    // so both indexes must be built from the same entries in the same order.
    for (uint32_t n = 0; n < main.entries.size(); ++n) {
        const Bytes& word = main.entries[n].key;
        // A word that cannot be cut is left out of both the sound keys and the n-grams.
        if (decomposeWord(info, word.data(), static_cast<uint32_t>(word.size()), segments, counts))
            continue;
        uint8_t key[16];
        // Passed in as the room in key and read back as the number of bytes used.
        uint32_t length = sizeof key;
        // Only the first cut of the headword is keyed: segments 0 up to counts[0]. The query side
        // in runPhases tries all of its cuts.
        buildSoundKey(info, key, &length, segments, 0, counts[0]);
        sounds[Bytes(key, key + length)].push_back(n);
        for (const std::string& k :
             querydata::ngramKeys(std::vector<uint32_t>(word.begin(), word.end()), false)) {
            // A word can yield the same n-gram more than once. As n only rises, a repeat can only
            // be the last number in the list, so comparing with back() is enough to keep the list
            // ascending and free of duplicates.
            std::vector<uint32_t>& list = ngrams[Bytes(k.begin(), k.end())];
            if (list.empty() || list.back() != n)
                list.push_back(n);
        }
    }
    fixtures::IndxSpec spec;
    spec.tags = {{37, 1, 0x03, 0}, {38, 1, 0x0C, 0}, {0, 0, 0, 1}};
    spec.codePage = 1252;
    spec.collationTable = fixtures::identityCollation();
    // A letter's list runs to more than 100 KB: one entry a record.
    spec.entriesPerRecord = 1;
    // The same bytes may be both an n-gram and a sound key. Merging by key gives them one entry
    // with both lists, and a key of one kind leaves the other list empty. The map also hands the
    // entries over in byte order, in line with the identity collation.
    std::map<Bytes, std::pair<std::vector<uint32_t>, std::vector<uint32_t>>> keys;
    for (auto& e : ngrams)
        keys[e.first].first = std::move(e.second);
    for (auto& e : sounds)
        keys[e.first].second = std::move(e.second);
    // The two lists must come in the order of spec.tags: n-grams for tag 37 first, then sound keys
    // for tag 38.
    for (const auto& e : keys)
        spec.entries.push_back(
            {e.first, fixtures::tagValuesData(spec.tags, {e.second.first, e.second.second})});
    return fixtures::writeIndxRecords(spec);
}

// One dictionary book, opened as the engine opens it.
class Dictionary {
public:
    // Writes the word list as a book into a temporary folder and opens it again. A failure to
    // write or open returns early with m_table null, which lookUp answers with an empty list.
    explicit Dictionary(bool withCompanion) {
        fixtures::IndxSpec spec;
        spec.tags = {{1, 1, 0x01, 0}, {0, 0, 0, 1}};
        spec.codePage = 1252;
        spec.collationTable = fixtures::identityCollation();
        spec.name = "main";
        spec.entriesPerRecord = 200;
        // Words are added in sorted order, so n, the entry number and the index into
        // wordList().words are the same number.
        uint32_t n = 0;
        for (const std::string& word : wordList().words)
            spec.entries.push_back({fixtures::bytesOf(word), fixtures::tagData({0x01}, {n++})});
        fixtures::addTrivialSpelling(spec);
        // Set after addTrivialSpelling so that this limit is the one that stands, and before the
        // records are written, because companionIndex reads it from the header too.
        spec.spellingValues[14] = kSoundKeyLimit;
        // The flag has to agree with whether a second index is added below: runPhases relies on it
        // to choose between the companion's sound keys and a walk of the whole index.
        spec.companionFlag = withCompanion ? 1 : 0;
        fixtures::BookIndexes book;
        // The main index goes first: the header field below refers to index 0, and
        // written.records[0] is used to open the table.
        book.indexes = {fixtures::writeIndxRecords(spec)};
        if (withCompanion)
            book.indexes.push_back(companionIndex(spec));
        book.headerFields = {{fixtures::kMainIndexField, 0}};
        const std::string path = m_folder.path(withCompanion ? "companion.vela" : "fullscan.vela");
        const fixtures::WrittenBook written = fixtures::writeBookWithIndexes(path, book);
        if (!written.written)
            return;
        std::unique_ptr<VelaBook> opened = fixtures::openVelaBookFile(path);
        if (!opened)
            return;
        // The unique_ptr gives up the book here. The source itself is given back through release()
        // in the destructor, not with delete.
        m_source = new BookFileSource(opened.release(), true);
        WideString name;
        name.fromUtf8("tableid=" + std::to_string(written.records[0]));
        m_table = toIndexTable(m_source->openResource(name));
    }
    // Gives back the table before the source it was opened from. Both are null if the constructor
    // returned early. m_folder is destroyed after this body, so the book's folder outlasts the
    // objects that use it.
    ~Dictionary() {
        if (m_table)
            m_table->release();
        if (m_source)
            m_source->release();
    }
    // A copy would hold the same raw pointers and release them a second time.
    Dictionary(const Dictionary&) = delete;
    Dictionary& operator=(const Dictionary&) = delete;

    IndexTable* table() const { return m_table; }

    // The keys of the matches, best first; empty on failure.
    std::vector<std::string> lookUp(const std::string& word) const {
        // The search returns positions and scores only, so the keys are read back from the index
        // afterwards.
        ApproximateMatchList results;
        std::vector<std::string> keys;
        if (!m_table || searchApproximate(reinterpret_cast<const uint8_t*>(word.data()),
                                          static_cast<uint32_t>(word.size()), m_table, results))
            return keys;
        for (uint32_t i = 0; i < results.count(); ++i) {
            uint32_t length = 0;
            const uint8_t* key = m_table->reader()->entryKey(results[i].position, &length);
            // An unreadable key becomes an empty string, which keeps the later matches at their
            // rank.
            keys.emplace_back(key ? std::string(key, key + length) : std::string());
        }
        return keys;
    }

private:
    fixtures::TempFolder m_folder;
    ContentSource* m_source = nullptr;
    IndexTable* m_table = nullptr;
};

// Opened on the first call. The benchmark makes that call before its timed loop, so writing and
// opening the book is not measured.
const Dictionary& withCompanion() {
    static const Dictionary d(true);
    return d;
}

// Also built on first use, so a run that leaves out the full-scan cases never writes this book.
const Dictionary& fullScan() {
    static const Dictionary d(false);
    return d;
}

// The library over the same words: a .dic, and an .aff with the encoding
// and the words' letters to try, no affixes.
class Library {
public:
    Library() {
        const std::string aff = m_folder.path("words.aff");
        const std::string dic = m_folder.path("words.dic");
        // The set removes repeats and sorts, so the TRY line lists the letters alphabetically and
        // not by frequency.
        std::set<char> letters;
        {
            std::ofstream out(dic);
            // A .dic file starts with its number of words.
            out << wordList().words.size() << "\n";
            for (const std::string& w : wordList().words) {
                out << w << "\n";
                letters.insert(w.begin(), w.end());
            }
        }
        {
            std::ofstream out(aff);
            out << "SET UTF-8\nTRY " << std::string(letters.begin(), letters.end()) << "\n";
        }
        // Both streams are closed at the end of their blocks above, so the files are complete
        // before the library reads them.
        m_speller = std::make_unique<Hunspell>(aff.c_str(), dic.c_str());
    }
    std::vector<std::string> suggest(const std::string& word) const {
        std::vector<std::string> out = m_speller->suggest(word);
        // Trims the list to the engine's own limit so that both sides return equally many at most.
        // The trimming follows the search, so the library's whole effort stays in its time.
        if (out.size() > kMaxApproximateMatches)
            out.resize(kMaxApproximateMatches);
        return out;
    }

private:
    fixtures::TempFolder m_folder;
    std::unique_ptr<Hunspell> m_speller;
};

const Library& library() {
    static const Library l;
    return l;
}

// Looks every query word of the run's length up through lookUp.
template <class LookUp> void lookUpEvery(benchmark::State& state, const LookUp& lookUp) {
    // One iteration runs all queries of the length, so the time of a case is that of 20 lookups.
    const auto& words = wordList().queries.at(static_cast<uint32_t>(state.range(0)));
    size_t found = 0;
    for (auto _ : state)
        for (const std::string& w : words)
            found += lookUp(w).size();
    // Average suggestions per lookup: 1200 found in 10 iterations over 20 words give 1200 / 10 /
    // 20 = 6.
    state.counters["suggestions"] = static_cast<double>(found) / state.iterations() / words.size();
    // Items are single lookups, which turns the reported item rate into lookups per second.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * words.size()));
}

void EngineCompanion(benchmark::State& state) {
    const Dictionary& d = withCompanion();
    lookUpEvery(state, [&d](const std::string& w) { return d.lookUp(w); });
}

void EngineFullScan(benchmark::State& state) {
    const Dictionary& d = fullScan();
    lookUpEvery(state, [&d](const std::string& w) { return d.lookUp(w); });
}

void LibrarySuggest(benchmark::State& state) {
    const Library& l = library();
    lookUpEvery(state, [&l](const std::string& w) { return l.suggest(w); });
}

BENCHMARK(EngineCompanion)->Arg(4)->Arg(8)->Arg(15)->Unit(benchmark::kMillisecond);
BENCHMARK(EngineFullScan)->Arg(4)->Arg(8)->Arg(15)->Unit(benchmark::kMillisecond);
BENCHMARK(LibrarySuggest)->Arg(4)->Arg(8)->Arg(15)->Unit(benchmark::kMillisecond);

// The search's phases run one by one through the public functions, each
// timed: loading the tables and cutting the word; the one-edit look-ups;
// the pattern query; the companion's sound keys or the whole index.
struct PhaseTimes {
    // Seconds, summed over the lookups of one length. third is the companion's sound keys or the
    // walk of the whole index, depending on the dictionary.
    double prepare = 0, oneEdit = 0, pattern = 0, third = 0;
    uint32_t sameFirst = 0; // lookups whose best match is the search's own
};

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Repeats the search for one word in four timed phases that feed one shared result list, so
// results[0] at the end is the best over all phases. A word that cannot be cut returns before the
// first time is added and leaves times untouched.
void runPhases(const Dictionary& d, const std::string& word, PhaseTimes& times) {
    IndexTable* table = d.table();
    IndexReader& reader = *table->reader();
    const auto* bytes = reinterpret_cast<const uint8_t*>(word.data());
    const uint32_t length = static_cast<uint32_t>(word.size());
    ApproximateMatchList results;
    int32_t minimum = 0;
    CandidateWork work;
    // Scores the entry at position against the cut word and offers it to the result list. floor is
    // handed to the scoring; the callers choose it by how the candidate was found.
    auto offer = [&](IndexPosition position, int32_t floor, const SpellingTableInfo& info,
                     const SegmentList& segments, const SegmentCounts& counts) {
        uint32_t keyLength = 0;
        const uint8_t* key = reader.entryKey(position, &keyLength);
        if (!key)
            return;
        const int32_t score = scoreCandidate(key, keyLength, info, segments, counts, work, floor);
        insertApproximateMatch({position, score}, reader, results, &minimum);
    };

    Clock::time_point start = Clock::now();
    uint32_t headerSize = 0;
    const uint8_t* header = reader.headerRecordData(&headerSize);
    SpellingTableInfo info;
    SegmentList segments;
    SegmentCounts counts;
    if (!header || info.load(header, headerSize) ||
        decomposeWord(info, bytes, length, segments, counts))
        return;
    int32_t maxScore = 0;
    // A word may have several cuts with different numbers of segments, and the longest sets the
    // maximum. With counts 2 and 3 and an exact score of 10, maxScore is 30; a folded score of 4
    // then makes folded 26.
    for (uint32_t i = 0; i < counts.count(); ++i)
        maxScore = std::max(maxScore, static_cast<int32_t>(counts[i]) * info.exactSpellingScore());
    const int32_t folded = maxScore - info.foldedSpellingScore();
    times.prepare += since(start);

    start = Clock::now();
    // Looks up one exact spelling. find fills position with the first hit, which is offered before
    // stepping, and the loop goes on while a neighbouring entry has the same key.
    auto lookUpVariant = [&](const std::string& variant, int32_t floor) {
        IndexPosition position;
        IndexFindRequest request;
        request.key = reinterpret_cast<const uint8_t*>(variant.data());
        request.length = static_cast<uint32_t>(variant.size());
        request.position = &position;
        request.codePage = reader.codePage();
        if (!reader.find(request))
            return;
        do
            offer(position, floor, info, segments, counts);
        while (reader.stepToSameKey(position, true) == 0);
    };
    // Tries each word with one letter left out or two neighbours swapped. For "bats" these are
    // ats, bts, bas, bat and abts, btas, bast: n removals and n - 1 swaps. Removals get the lower
    // floor.
    for (uint32_t i = 0; i < length; ++i) {
        lookUpVariant(word.substr(0, i) + word.substr(i + 1), folded);
        if (i + 1 < length) {
            std::string swapped = word;
            std::swap(swapped[i], swapped[i + 1]);
            lookUpVariant(swapped, maxScore);
        }
    }
    times.oneEdit += since(start);

    start = Clock::now();
    {
        QueryResult query(table);
        uint32_t accepted = 0;
        // Even h inserts a one-character wildcard before letter h / 2, odd h replaces letter (h -
        // 1) / 2. For "ab" the patterns are _ab, _b, a_b, a_, ab_, so 2n + 1 in all. The replacing
        // ones are those that reach a headword differing in one letter.
        for (uint32_t h = 0; h <= 2 * length; ++h) {
            std::string pattern = word;
            if (h % 2 == 0)
                pattern.insert(pattern.begin() + h / 2, '_');
            else
                pattern[(h - 1) / 2] = '_';
            WideString text;
            text.fromUtf8(pattern);
            // A refused pattern adds no clause and must not be counted, or the operators below
            // would outnumber their operands.
            if (!query.addLikeClause(text, false))
                continue;
            ++accepted;
            // Joins clauses like carries in a binary counter, adding one OR for each factor of two
            // in the count. The fourth clause adds two ORs and leaves one tree. This keeps the
            // tree shallow, where joining the 31 patterns of a 15-letter word one after another
            // would nest 30 deep.
            for (uint32_t k = accepted; k % 2 == 0; k /= 2)
                query.addOperator(QueryClause::Or);
        }
        // Joins the subtrees left over when the count is not a power of two: 31 clauses leave
        // five, which take four more ORs.
        while (query.openSubtrees() > 1)
            query.addOperator(QueryClause::Or);
        // Without an accepted pattern the query is not run, since a query without clauses would
        // run through the whole index.
        for (int64_t n = accepted ? query.seek(0) : -1; n >= 0; n = query.nextMatch(n)) {
            const IndexPosition position = reader.positionOf(static_cast<int32_t>(n));
            uint32_t keyLength = 0;
            reader.entryKey(position, &keyLength);
            // A key longer than the word came from an inserted wildcard and gets the full floor;
            // one of equal length has a replaced letter and gets the lower one.
            offer(position, length < keyLength ? maxScore : folded, info, segments, counts);
        }
    }
    times.pattern += since(start);

    start = Clock::now();
    {
        QueryResult query(table);
        // Stays true without a companion: the query then has no clauses and visits the whole
        // index.
        bool walk = true;
        if (reader.header().companionFlag && info.soundKeyLimit() > 0) {
            IndexTable* companion = findCompanionIndexTable(table);
            uint32_t added = 0;
            uint32_t from = 0;
            // The cuts lie one after another in segments. With counts 2 and 3, the first cut is
            // segments 0 and 1 and the second is 2 to 4, with from as the running start.
            for (uint32_t a = 0; companion && a < counts.count(); ++a) {
                uint8_t sound[16];
                uint32_t soundLength = sizeof sound;
                buildSoundKey(info, sound, &soundLength, segments, from, counts[a]);
                // Advanced before the lookup, so that a sound key that is not found does not shift
                // the start of the next cut.
                from += counts[a];
                IndexPosition position;
                IndexFindRequest request;
                request.key = sound;
                request.length = soundLength;
                request.position = &position;
                request.codePage = companion->reader()->codePage();
                if (!companion->reader()->find(request))
                    continue;
                query.addTableClause(companion, position, 38, false);
                // An OR follows each clause but the first, which leaves a single tree however many
                // sound keys were found.
                if (added++ > 0)
                    query.addOperator(QueryClause::Or);
            }
            if (companion)
                companion->release();
            // If no sound key was found, the query is still empty and would visit the whole index,
            // so it is skipped.
            walk = added > 0;
        }
        // Floor 0, as sharing a sound key, or merely being in the index, says nothing yet about
        // how close the spelling is.
        for (int64_t n = walk ? query.seek(0) : -1; n >= 0; n = query.nextMatch(n))
            offer(reader.positionOf(static_cast<int32_t>(n)), 0, info, segments, counts);
    }
    times.third += since(start);

    // Runs after the last time was taken, so this check against the real search does not enter the
    // shares.
    const std::vector<std::string> searched = d.lookUp(word);
    uint32_t keyLength = 0;
    const uint8_t* key =
        results.count() ? reader.entryKey(results[0].position, &keyLength) : nullptr;
    if (!searched.empty() && key && searched[0] == std::string(key, key + keyLength))
        ++times.sameFirst;
}

void printPhases(const char* what, const Dictionary& d, int rounds) {
    for (uint32_t length : kLengths) {
        PhaseTimes times;
        for (int round = 0; round < rounds; ++round)
            for (const std::string& w : wordList().queries.at(length))
                runPhases(d, w, times);
        // Shares are of the sum of the four phases, not of the search's own time. The sum stays 0
        // if no word of the length could be cut, and the line is then left out.
        const double total = times.prepare + times.oneEdit + times.pattern + times.third;
        if (total <= 0)
            continue;
        std::printf("%s, %u letters: phase shares: prepare %.1f%%, one-edit %.1f%%, pattern "
                    "%.1f%%, sound keys or scan %.1f%% (best match as the search's: %u of %u)\n",
                    what, length, 100 * times.prepare / total, 100 * times.oneEdit / total,
                    100 * times.pattern / total, 100 * times.third / total, times.sameFirst,
                    rounds * kQueriesPerLength);
    }
}

// The full scan's figures only when its cases ran: a run filtered to the
// companion cases skips its minutes.
void printAgreement(bool withFullScan) {
    for (uint32_t length : kLengths) {
        const auto& queries = wordList().queries.at(length);
        const auto& sources = wordList().sources.at(length);
        uint32_t agree = 0, engineSource = 0, librarySource = 0, scanAgree = 0;
        for (size_t i = 0; i < queries.size(); ++i) {
            const std::vector<std::string> engine = withCompanion().lookUp(queries[i]);
            const std::vector<std::string> peer = library().suggest(queries[i]);
            const std::string e = engine.empty() ? "" : engine[0];
            const std::string p = peer.empty() ? "" : peer[0];
            // An empty answer on both sides does not count as agreement.
            agree += !e.empty() && e == p;
            if (withFullScan) {
                const std::vector<std::string> scan = fullScan().lookUp(queries[i]);
                scanAgree += !scan.empty() && scan[0] == p;
            }
            // Several headwords can lie one letter from a query, so a different first match is not
            // necessarily a worse one. This count and the next show how often each side returns
            // the word the query was made from.
            engineSource += e == sources[i];
            librarySource += p == sources[i];
        }
        std::printf("%u letters: top-1 agreement with the library: %u of %zu", length, agree,
                    queries.size());
        if (withFullScan)
            std::printf(" (full scan %u)", scanAgree);
        std::printf("; top-1 is the changed headword: engine %u, library %u\n", engineSource,
                    librarySource);
    }
}

} // namespace

int main(int argc, char** argv) {
    // Generates the words before any case runs, so that this work falls outside the measurements.
    wordList();
    using benchsupport::Comparison;
    using benchsupport::Goal;
    std::vector<Comparison> comparisons;
    for (uint32_t length : kLengths) {
        // The library names a case with one argument "name/argument", so this suffix must be built
        // from the same numbers as the Arg calls.
        const std::string arg = "/" + std::to_string(length);
        const std::string letters = std::to_string(length) + " letters";
        comparisons.emplace_back("lookups per second, " + letters +
                                     ", engine with its companion over the library",
                                 "EngineCompanion" + arg, "LibrarySuggest" + arg,
                                 Comparison::kSpeed, Goal::atLeast(1.0));
        comparisons.emplace_back(
            "lookups per second, " + letters + ", engine's full scan over the library",
            "EngineFullScan" + arg, "LibrarySuggest" + arg, Comparison::kSpeed, Goal::reported());
    }
    return benchsupport::runPairs(argc, argv, comparisons, [](const auto& reporter) {
        // A negative median means the case did not run. Only the shortest length is checked, so a
        // run filtered to the full scan of longer words alone prints no full-scan figures.
        const bool scanned =
            reporter.medianTime("EngineFullScan/" + std::to_string(kLengths[0])) >= 0;
        printAgreement(scanned);
        // Three rounds make 60 lookups per length here; the slower full scan gets one round of 20.
        printPhases("with companion", withCompanion(), 3);
        if (scanned)
            printPhases("full scan", fullScan(), 1);
    });
}
