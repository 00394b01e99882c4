#pragma once
// Approximate word matching over a dictionary index: the spelling tables in
// the index's header record cut a word into segments (the letters a rule
// consumed and the sounds it gave), candidates are scored by aligning their
// segments with the word's, and the best six above a threshold are kept.
// Candidates come from the word's one-edit variants, from patterns with one
// letter inserted or replaced, and from the companion sound index (or the
// whole index when there is none).

#include <cstdint>

#include "bookengine/base/SegmentedArray.h"
#include "bookengine/base/WideString.h"
#include "bookengine/vela/IndexReader.h"
#include "bookengine/vela/SpellingTables.h"

class IndexTable;

// One segment of a decomposed word: up to 7 spelling bytes and up to 7
// sound bytes, each with its count byte.
struct SpellingSegment {
    uint8_t spelling[7] = {};
    uint8_t spellingLength = 0;
    uint8_t sound[7] = {};
    uint8_t soundLength = 0;
};
// The name the engine's shared block-array instances give these items.
using Point16 = SpellingSegment;

struct ApproximateMatch {
    IndexPosition position;
    int32_t score = 0;
};

constexpr uint32_t kMaxApproximateMatches = 6;
constexpr uint32_t kMaxSpellingAlternatives = 4;

using SegmentList = TypedSegmentedArray<SpellingSegment>;
using SegmentCounts = TypedSegmentedArray<uint32_t>;
// At most six matches, best first.
using ApproximateMatchList = TypedSegmentedArray<ApproximateMatch>;

// A word cut into segments: the segments of alternative 0, then those of
// alternative 1, and so on (at most four); counts[i] is the number of
// segments of alternative i. True on failure (a segment longer than 7
// spelling or sound bytes, or no rule matching); *overflow (when given)
// tells the first apart.
bool decomposeWord(const SpellingTableInfo& info, const uint8_t* word, uint32_t length,
                   SegmentList& segments, SegmentCounts& counts, bool* overflow = nullptr);

// The score of a candidate segment against a query segment; first only for
// the first pair of an alignment.
int32_t scoreSegmentPair(const SpellingSegment& candidate, const SpellingTableInfo& info,
                         const SpellingSegment& query, bool first);

// The alignment score of queryCount query segments from queryStart with
// candidateCount candidate segments from candidateStart (never below 0).
// The skips look one segment further, bounded by the end of each whole
// list, not of the alternative.
int32_t alignSegments(const SpellingTableInfo& info, const SegmentList& query, uint32_t queryStart,
                      uint32_t queryCount, const SegmentList& candidate, uint32_t candidateStart,
                      uint32_t candidateCount);

// The lists a candidate is cut into, reused for every candidate.
struct CandidateWork {
    SegmentList segments;
    SegmentCounts counts;
};

// The best alignment over every pair of alternatives of the query and of
// the candidate key, but never below floor; 0 when the key cannot be cut.
int32_t scoreCandidate(const uint8_t* key, uint32_t length, const SpellingTableInfo& info,
                       const SegmentList& query, const SegmentCounts& queryCounts,
                       CandidateWork& work, int32_t floor);

// Puts a match into the list by score (among equal scores the newest first)
// unless the list is full and the score is not above *minimum. An entry of
// the same stored key merges with it: the earlier entry, the higher score.
// *minimum becomes the last entry's score. True when memory runs out.
bool insertApproximateMatch(const ApproximateMatch& match, IndexReader& index,
                            ApproximateMatchList& results, int32_t* minimum);

// The sound key of count segments from start: the first sound character
// through the sound fold, the others through the sound classes, those that
// give 0 left out, at most the key limit. *length: in, the room in out;
// out, the bytes written. True when a byte found no room.
bool buildSoundKey(const SpellingTableInfo& info, uint8_t* out, uint32_t* length,
                   const SegmentList& segments, uint32_t start, uint32_t count);

// The closest entries of the table's index to a word in code page 1252.
// True on failure (no usable spelling tables, a word that cannot be cut, a
// missing companion index, memory); the matches found until then stay.
bool searchApproximate(const uint8_t* word, uint32_t length, IndexTable* table,
                       ApproximateMatchList& results);
// The same for 16-bit text; true, with the results untouched, when the
// word has a character outside code page 1252.
bool findApproximateMatches(IndexTable* table, const WideString& word,
                            ApproximateMatchList& results);
