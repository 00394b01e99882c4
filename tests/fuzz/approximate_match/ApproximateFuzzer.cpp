// Approximate matching with spelling tables the input changes: the trivial
// table's header record with input bytes written over its tables and
// weights (pairs of a place and a byte), then words of the input cut into
// segments, aligned with fixed headwords and turned into sound keys.
#include "bookengine/content/ApproximateMatch.h"
#include "tests/fixtures/dictionary/DictionaryFixtures.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fixtures::Bytes base = [] {
        fixtures::IndxSpec spec;
        spec.tags = {{1, 1, 0x01, 0}, {0, 0, 0, 1}};
        spec.entries = {{fixtures::bytesOf("a"), fixtures::tagData({0x01}, {0})}};
        fixtures::addTrivialSpelling(spec);
        spec.spellingValues[14] = 16;
        return fixtures::writeIndxRecords(spec)[0];
    }();
    fixtures::Bytes record = base;
    size_t at = 0;
    const size_t edits = size > 0 ? data[0] % 64 : 0;
    for (at = 1; at + 2 < size && (at - 1) / 3 < edits; at += 3) {
        const size_t place = ((size_t(data[at]) << 8) | data[at + 1]) % record.size();
        record[place] = data[at + 2];
    }
    SpellingTableInfo info;
    if (info.load(record.data(), static_cast<uint32_t>(record.size())))
        return 0;
    static const char* const headwords[] = {"color", "area", "the", "strength"};
    SegmentList query;
    SegmentCounts queryCounts;
    CandidateWork work;
    while (at < size) {
        const size_t n = data[at] % 24;
        const size_t take = n < size - at - 1 ? n : size - at - 1;
        const uint8_t* word = data + at + 1;
        at += take + 1;
        if (decomposeWord(info, word, static_cast<uint32_t>(take), query, queryCounts))
            continue;
        uint8_t key[16];
        uint32_t length = sizeof key;
        buildSoundKey(info, key, &length, query, 0, queryCounts[0]);
        for (const char* headword : headwords) {
            const std::string text = headword;
            scoreCandidate(reinterpret_cast<const uint8_t*>(text.data()),
                           static_cast<uint32_t>(text.size()), info, query, queryCounts, work, 0);
        }
        scoreCandidate(word, static_cast<uint32_t>(take), info, query, queryCounts, work, -1);
    }
    return 0;
}
