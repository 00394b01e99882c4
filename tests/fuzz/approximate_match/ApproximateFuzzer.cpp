// Approximate matching with spelling tables and weights the input changes.
// The first byte chooses the number of edits and whether a search runs;
// each edit (two place bytes, a value byte) lands in the six spelling
// tables or in the header values (class bounds, boundary, the nine
// weights, the two margins, the sound-key limit). Words of the rest of the
// input are cut into segments, aligned with fixed headwords and turned into
// sound keys; then a search for them runs over a small dictionary whose
// main index carries the changed tables.
#include "bookengine/content/ApproximateMatch.h"
#include "bookengine/content/IndexTable.h"
#include "bookengine/vela/VelaBook.h"
#include "tests/fixtures/dictionary/DictionaryFixtures.h"
#include "tests/fuzz/support/FuzzFile.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

const char* const kHeadwords[] = {"area", "color", "colon", "cooler", "dolor", "strength", "the"};

fixtures::IndxSpec baseSpec() {
    fixtures::IndxSpec spec;
    spec.tags = {{1, 1, 0x01, 0}, {0, 0, 0, 1}};
    spec.codePage = 1252;
    spec.collationTable = fixtures::identityCollation();
    spec.name = "main";
    spec.entriesPerRecord = 3;
    uint32_t n = 0;
    for (const char* word : kHeadwords)
        spec.entries.push_back({fixtures::bytesOf(word), fixtures::tagData({0x01}, {n++})});
    fixtures::addTrivialSpelling(spec);
    spec.spellingValues[14] = 16;
    return spec;
}

// Writes the value byte at a place of the tables or of the values (each
// value its four big-endian bytes).
void applyEdit(fixtures::IndxSpec& spec, uint32_t place, uint8_t value) {
    uint32_t total = 0;
    for (const fixtures::Bytes& table : spec.spellingTables)
        total += static_cast<uint32_t>(table.size());
    total += 4 * static_cast<uint32_t>(spec.spellingValues.size());
    place %= total;
    for (fixtures::Bytes& table : spec.spellingTables) {
        if (place < table.size()) {
            table[place] = value;
            return;
        }
        place -= static_cast<uint32_t>(table.size());
    }
    uint32_t& word = spec.spellingValues[place / 4];
    const uint32_t shift = 8 * (3 - place % 4);
    word = (word & ~(0xFFu << shift)) | (uint32_t(value) << shift);
}

void searchBook(const fixtures::IndxSpec& spec, const std::vector<std::string>& words) {
    static const std::string path = fuzzsupport::scratchPath("approximate", ".vela");
    fixtures::BookIndexes book;
    book.indexes = {fixtures::writeIndxRecords(spec)};
    book.headerFields = {{fixtures::kMainIndexField, 0}};
    book.text = "text";
    const fixtures::WrittenBook written = fixtures::writeBookWithIndexes(path, book);
    if (!written.written)
        return;
    std::unique_ptr<VelaBook> velaBook = fixtures::openVelaBookFile(path);
    if (!velaBook)
        return;
    IndexTable* table = new IndexTable;
    if (table->open(velaBook.get(), written.records[0], nullptr)) {
        for (const std::string& word : words) {
            ApproximateMatchList results;
            searchApproximate(reinterpret_cast<const uint8_t*>(word.data()),
                              static_cast<uint32_t>(word.size()), table, results);
            fuzzsupport::check(results.count() <= kMaxApproximateMatches);
            for (uint32_t i = 1; i < results.count(); ++i)
                fuzzsupport::check(results[i - 1].score >= results[i].score);
        }
    }
    table->release();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fixtures::IndxSpec base = baseSpec();
    if (size == 0 || size > 4096)
        return 0;
    fixtures::IndxSpec spec = base;
    const size_t edits = data[0] % 64;
    const bool search = (data[0] & 0x40) != 0;
    size_t at = 1;
    for (; at + 2 < size && (at - 1) / 3 < edits; at += 3)
        applyEdit(spec, (uint32_t(data[at]) << 8) | data[at + 1], data[at + 2]);
    const fixtures::Bytes record = fixtures::writeIndxRecords(spec)[0];
    SpellingTableInfo info;
    if (info.load(record.data(), static_cast<uint32_t>(record.size())))
        return 0;
    fuzzsupport::check(info.soundKeyLimit() <= 16 && info.bestScoreMargin() <= 100 &&
                       info.maxScoreMargin() <= 100);
    SegmentList query;
    SegmentCounts queryCounts;
    CandidateWork work;
    std::vector<std::string> words;
    while (at < size) {
        const size_t n = data[at] % 24;
        const size_t take = n < size - at - 1 ? n : size - at - 1;
        const uint8_t* word = data + at + 1;
        at += take + 1;
        if (words.size() < 2)
            words.emplace_back(reinterpret_cast<const char*>(word), take);
        if (decomposeWord(info, word, static_cast<uint32_t>(take), query, queryCounts))
            continue;
        fuzzsupport::check(queryCounts.count() >= 1 &&
                           queryCounts.count() <= kMaxSpellingAlternatives);
        uint8_t key[16];
        uint32_t length = sizeof key;
        buildSoundKey(info, key, &length, query, 0, queryCounts[0]);
        fuzzsupport::check(length <= info.soundKeyLimit());
        for (const char* headword : kHeadwords) {
            const std::string text = headword;
            const int32_t score = scoreCandidate(reinterpret_cast<const uint8_t*>(text.data()),
                                                 static_cast<uint32_t>(text.size()), info, query,
                                                 queryCounts, work, 0);
            fuzzsupport::check(score >= 0);
        }
        scoreCandidate(word, static_cast<uint32_t>(take), info, query, queryCounts, work, -1);
    }
    if (search)
        searchBook(spec, words);
    return 0;
}
