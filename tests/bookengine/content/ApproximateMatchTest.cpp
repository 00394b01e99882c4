#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bookengine/content/ApproximateMatch.h"
#include "bookengine/content/ContentSource.h"
#include "bookengine/content/IndexTable.h"
#include "tests/bookengine/content/TablesTestSupport.h"

using namespace tablestest;

namespace {

// A dictionary of the given headwords (sorted here) whose main index carries
// the trivial spelling table; the table can be changed before writing.
class ApproximateMatching : public ::testing::Test {
protected:
    void TearDown() override { close(); }
    void close() {
        if (table)
            table->release();
        if (source)
            source->release();
        table = nullptr;
        source = nullptr;
    }
    void open(std::vector<std::string> words,
              const std::function<void(fixtures::IndxSpec&)>& change = {}) {
        close();
        fixtures::SpellingDictionarySpec spec;
        spec.words = std::move(words);
        spec.change = change;
        const std::string path = folder.path("approximate" + std::to_string(++m_books) + ".vela");
        const fixtures::SpellingDictionary written = fixtures::writeSpellingDictionary(path, spec);
        ASSERT_TRUE(written.book.written);
        source = openSource(path);
        ASSERT_NE(source, nullptr);
        table = toIndexTable(
            source->openResource(wide("tableid=" + std::to_string(written.mainRecord))));
        ASSERT_NE(table, nullptr);
    }
    std::string keyOf(IndexPosition position) {
        uint32_t length = 0;
        const uint8_t* key = table->reader()->entryKey(position, &length);
        return key ? std::string(key, key + length) : std::string("?");
    }
    std::vector<std::string> search(const std::string& word, bool* failed = nullptr) {
        ApproximateMatchList results;
        const bool failure = findApproximateMatches(table, wide(word), results);
        if (failed)
            *failed = failure;
        std::vector<std::string> keys;
        for (uint32_t i = 0; i < results.count(); ++i)
            keys.push_back(keyOf(results[i].position));
        return keys;
    }

    fixtures::TempFolder folder;
    ContentSource* source = nullptr;
    IndexTable* table = nullptr;

private:
    int m_books = 0;
};

SpellingTableInfo trivialInfo(fixtures::Bytes& record,
                              const std::function<void(fixtures::IndxSpec&)>& change = {}) {
    fixtures::IndxSpec spec;
    spec.tags = {{1, 1, 0x01, 0}, {0, 0, 0, 1}};
    spec.entries = {{bytesOf("a"), fixtures::tagData({0x01}, {0})}};
    fixtures::addTrivialSpelling(spec);
    if (change)
        change(spec);
    record = fixtures::writeIndxRecords(spec)[0];
    SpellingTableInfo info;
    EXPECT_FALSE(info.load(record.data(), static_cast<uint32_t>(record.size())));
    return info;
}

SpellingSegment segment(const std::string& letters) {
    SpellingSegment s;
    std::copy(letters.begin(), letters.end(), s.spelling);
    std::copy(letters.begin(), letters.end(), s.sound);
    s.spellingLength = s.soundLength = static_cast<uint8_t>(letters.size());
    return s;
}

std::string describe(const SegmentList& segments, const SegmentCounts& counts) {
    std::string out;
    uint32_t at = 0;
    for (uint32_t a = 0; a < counts.count(); ++a) {
        if (a)
            out += " | ";
        for (uint32_t i = 0; i < counts[a]; ++i, ++at) {
            const SpellingSegment& s = segments[at];
            out += "[" + std::string(s.spelling, s.spelling + s.spellingLength) + "]";
        }
    }
    return out;
}

TEST(ApproximateSegments, WordsAreCutAfterEachMarkedSound) {
    fixtures::Bytes record;
    const SpellingTableInfo info = trivialInfo(record);
    const struct {
        const char* word;
        const char* segments;
    } cases[] = {
        // A vowel's rule starts a segment and closes it.
        {"color", "[c][o][l][o][r]"},
        // A vowel right after a closed segment starts one of its own after
        // an empty one, and so does a vowel first in the word.
        {"colour", "[c][o][l][o][][u][r]"},
        {"area", "[][a][r][e][][a][]"},
        // The last segment ends with a marked sound: one more, empty.
        {"the", "[th][e][]"},
        {"", ""},
    };
    SegmentList segments;
    SegmentCounts counts;
    for (const auto& c : cases) {
        const std::string word = c.word;
        ASSERT_FALSE(decomposeWord(info, reinterpret_cast<const uint8_t*>(word.data()),
                                   static_cast<uint32_t>(word.size()), segments, counts))
            << word;
        EXPECT_EQ(describe(segments, counts), c.segments) << word;
    }
    // A character without a rule, and a segment of more than 7 letters.
    bool overflow = false;
    EXPECT_TRUE(decomposeWord(info, reinterpret_cast<const uint8_t*>("a1"), 2, segments, counts,
                              &overflow));
    EXPECT_FALSE(overflow);
    EXPECT_TRUE(decomposeWord(info, reinterpret_cast<const uint8_t*>("strngths"), 8, segments,
                              counts, &overflow));
    EXPECT_TRUE(overflow);
}

TEST(ApproximateSegments, AWordHasAtMostFourAlternativesAtEveryDepth) {
    // The rule of "c" (rules hold 7 bytes a letter, its match byte third)
    // is made to match "b": every "b" may be spelt by either rule.
    fixtures::Bytes record;
    const SpellingTableInfo info = trivialInfo(record, [](fixtures::IndxSpec& spec) {
        spec.spellingTables[4][('c' - 'a') * 7 + 3] = 'b';
    });
    SegmentList segments;
    SegmentCounts counts;
    auto sounds = [&](const std::string& word) {
        std::vector<std::string> out;
        EXPECT_FALSE(decomposeWord(info, reinterpret_cast<const uint8_t*>(word.data()),
                                   static_cast<uint32_t>(word.size()), segments, counts))
            << word;
        uint32_t at = 0;
        for (uint32_t a = 0; a < counts.count(); ++a) {
            std::string spelling, sound;
            for (uint32_t i = 0; i < counts[a]; ++i, ++at) {
                const SpellingSegment& s = segments[at];
                spelling.append(s.spelling, s.spelling + s.spellingLength);
                sound.append(s.sound, s.sound + s.soundLength);
            }
            EXPECT_EQ(spelling, word) << word << " alternative " << a;
            out.push_back(sound);
        }
        EXPECT_EQ(at, segments.count()) << word;
        return out;
    };
    // The first "b" is ambiguous, and so is the first of the last segment's
    // two. Finishing the first alternative fills all four places, so the
    // first "b" gets none of its own. (The third alternative takes the first
    // rule again at 2: the state holds one ambiguous place, and the "b" at 2
    // takes it over from the one at 3 that was pending.)
    EXPECT_EQ(sounds("bebb"), (std::vector<std::string>{"bebb", "becb", "bebb", "becb"}));
    EXPECT_EQ(sounds("babebibobubabebibobubb").size(), kMaxSpellingAlternatives);
    EXPECT_EQ(sounds("bab"), (std::vector<std::string>{"bab", "bac", "cab", "cac"}));
}

TEST(ApproximateSegments, SkipsAreBoundedByTheListNotTheAlternative) {
    fixtures::Bytes record;
    const SpellingTableInfo info = trivialInfo(record);
    // Query alternatives {co, x} and {lo}; the candidate {co, lo}. At the
    // second pair the skip reads the next alternative's "lo", and takes it.
    SegmentList query;
    for (const char* s : {"co", "x", "lo"})
        query.append(segment(s));
    SegmentList candidate;
    for (const char* s : {"co", "lo"})
        candidate.append(segment(s));
    EXPECT_EQ(alignSegments(info, query, 0, 2, candidate, 0, 2), 100 - 30);
    // Within the one alternative alone the alignment stops at the mismatch.
    SegmentList alone;
    for (const char* s : {"co", "x"})
        alone.append(segment(s));
    EXPECT_EQ(alignSegments(info, alone, 0, 2, candidate, 0, 2), 100);
    // Unmatched segments with sounds cost a skip each; the total is never
    // below 0.
    SegmentList one;
    one.append(segment("co"));
    EXPECT_EQ(alignSegments(info, one, 0, 1, candidate, 0, 2), 100 - 60);
    EXPECT_EQ(alignSegments(info, alone, 1, 1, candidate, 0, 2), 0);
}

TEST(ApproximateSegments, SegmentScores) {
    fixtures::Bytes record;
    const SpellingTableInfo info = trivialInfo(record);
    SpellingSegment upper = segment("co");
    upper.spelling[0] = 'C';
    SpellingSegment silent;
    const struct {
        SpellingSegment a, b;
        bool first;
        int32_t score;
    } cases[] = {
        {segment("co"), segment("co"), false, 100},
        {upper, segment("co"), false, 90}, // equal under the letter fold
        {silent, silent, true, 90},        // two empty first segments
        {silent, silent, false, 100},      // later: identical spellings
        // Sounds equal under the classes, one edge letter alike.
        {segment("co"), segment("lo"), false, 40 + 5},
        {segment("bo"), segment("ba"), false, 40 + 5},
        {segment("b"), segment("a"), false, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(scoreSegmentPair(c.a, info, c.b, c.first), c.score);
    // Sounds alike with different spellings: the sound score and edges.
    SpellingSegment spelt = segment("ko");
    std::copy_n("co", 2, spelt.sound);
    EXPECT_EQ(scoreSegmentPair(spelt, info, segment("co"), false), 80 + 5);
}

TEST_F(ApproximateMatching, FindsTheClosestHeadwords) {
    open({"color", "colon", "dolor", "cooler", "the", "ten", "tea", "hat"});
    const struct {
        const char* word;
        const char* first;
    } cases[] = {
        {"colour", "color"},
        {"teh", "the"},    // the swap of "eh"
        {"colr", "color"}, // one letter inserted
        {"Color", "color"},
    };
    for (const auto& c : cases) {
        bool failed = true;
        const std::vector<std::string> found = search(c.word, &failed);
        EXPECT_FALSE(failed) << c.word;
        ASSERT_FALSE(found.empty()) << c.word;
        EXPECT_EQ(found[0], c.first) << c.word;
        EXPECT_LE(found.size(), kMaxApproximateMatches);
    }
}

TEST_F(ApproximateMatching, TheCompanionNarrowsTheScan) {
    const std::vector<std::string> words = {"color", "colon", "dolor", "cooler", "hat"};
    open(words);
    std::vector<std::string> found = search("colour");
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found[0], "color");
    // Sound keys of three bytes: only the headwords sharing the word's key
    // ("c", then two vowels) are scored in the last phase.
    open(words, [](fixtures::IndxSpec& spec) {
        spec.companionFlag = 1;
        spec.spellingValues[14] = 3;
    });
    bool failed = true;
    found = search("colour", &failed);
    EXPECT_FALSE(failed);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found[0], "color");
    for (const std::string& key : found)
        EXPECT_TRUE(key == "color" || key == "colon" || key == "cooler") << key;
    // A key the companion lacks ends the search with what it found.
    found = search("zzz", &failed);
    EXPECT_FALSE(failed);
    EXPECT_TRUE(found.empty());
}

// The pattern phase edits the lookup key's codes, not the word's letters,
// and takes only the terms whose literal prefix is long enough to walk
// (there is no n-gram companion): a key it finds scores at least its
// floor, while the last phase would score these keys too low to keep. Over
// an index whose ligature rule stores ae (U+00E6) as the two codes "ae",
// "bcd_e" is a variant of bcdae; "b_cd", a variant of bacd, is too loose.
TEST_F(ApproximateMatching, PatternVariantsEditTheKeysCodes) {
    const auto ligature = [](fixtures::IndxSpec& spec) {
        spec.ligatureRules = {0xE6, 0, 'a', 'e'};
    };
    const struct {
        std::vector<std::string> words;
        std::function<void(fixtures::IndxSpec&)> change;
        const char* word;
        std::vector<std::string> expected;
    } cases[] = {
        {{"bcdxe", "zzzz"}, ligature, "bcd\u00E6", {"bcdxe"}},
        {{"bcdxe", "zzzz"}, {}, "bcdae", {"bcdxe"}},
        {{"bxcd", "zzzz"}, {}, "bacd", {}},
        {{"bacxd", "zzzz"}, {}, "bacd", {"bacxd"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        open(c.words, c.change);
        bool failed = true;
        EXPECT_EQ(search(c.word, &failed), c.expected);
        EXPECT_FALSE(failed);
    }
}

TEST_F(ApproximateMatching, ResultListKeepsTheBestSix) {
    open({"a", "b", "c", "d", "e", "f", "g", "h", "h", "i"});
    IndexReader& reader = *table->reader();
    ApproximateMatchList results;
    int32_t minimum = 0;
    for (int32_t n = 0; n < 6; ++n)
        ASSERT_FALSE(insertApproximateMatch({reader.positionOf(n), 50}, reader, results, &minimum));
    // Among equal scores the newest comes first.
    EXPECT_EQ(keyOf(results[0].position), "f");
    EXPECT_EQ(minimum, 50);
    // A seventh of the same score is refused; a higher one enters first and
    // the last 50 leaves.
    ASSERT_FALSE(insertApproximateMatch({reader.positionOf(6), 50}, reader, results, &minimum));
    EXPECT_EQ(results.count(), 6u);
    EXPECT_EQ(keyOf(results[0].position), "f");
    ASSERT_FALSE(insertApproximateMatch({reader.positionOf(6), 51}, reader, results, &minimum));
    EXPECT_EQ(results.count(), 6u);
    EXPECT_EQ(keyOf(results[0].position), "g");
    EXPECT_EQ(keyOf(results[5].position), "b");
    EXPECT_EQ(minimum, 50);

    // Equal keys merge: the earlier entry, the higher score, one place.
    ApproximateMatchList merged;
    minimum = 0;
    ASSERT_FALSE(insertApproximateMatch({reader.positionOf(8), 70}, reader, merged, &minimum));
    ASSERT_FALSE(insertApproximateMatch({reader.positionOf(0), 60}, reader, merged, &minimum));
    ASSERT_FALSE(insertApproximateMatch({reader.positionOf(7), 40}, reader, merged, &minimum));
    ASSERT_EQ(merged.count(), 2u);
    EXPECT_EQ(reader.entryNumber(merged[0].position), 7);
    EXPECT_EQ(merged[0].score, 70);
    EXPECT_EQ(keyOf(merged[1].position), "a");
    EXPECT_EQ(minimum, 60);
}

TEST_F(ApproximateMatching, UnusableSpellingTablesFailTheSearch) {
    const std::function<void(fixtures::IndxSpec&)> changes[] = {
        [](fixtures::IndxSpec& spec) { spec.spellingTables[4][0] = 43; },
        [](fixtures::IndxSpec& spec) {
            const size_t past = spec.spellingTables[4].size();
            spec.spellingTables[5][2 * 'c'] = static_cast<uint8_t>(past >> 8);
            spec.spellingTables[5][2 * 'c' + 1] = static_cast<uint8_t>(past);
        },
        [](fixtures::IndxSpec& spec) { spec.spellingTables.clear(); },
    };
    for (const auto& change : changes) {
        open({"color", "colon"}, change);
        bool failed = false;
        EXPECT_TRUE(search("colour", &failed).empty());
        EXPECT_TRUE(failed);
    }
    // A word outside code page 1252 is refused before any search.
    open({"color"});
    bool failed = false;
    search("col\u4e00r", &failed);
    EXPECT_TRUE(failed);
}

} // namespace
