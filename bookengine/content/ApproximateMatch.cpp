/*
 * Searches an index for the entries that resemble a word in spelling or in sound and keeps the
 * best of them in descending order of score. Spelling rules loaded from the index's header record
 * cut a word into segments, with a separate run of segments for each ambiguous reading, and two
 * words are compared by aligning their runs. A search loads those tables and cuts its word first,
 * then looks up one-letter edits, then wildcard patterns, and last walks a query that sound keys
 * from a companion index may narrow. These phases feed one result list through
 * insertApproximateMatch and share its running minimum. The two public searches and decomposeWord
 * answer true on failure.
 */
#include "bookengine/content/ApproximateMatch.h"

#include "bookengine/base/CodePage.h"
#include "bookengine/base/LigatureMapping.h"
#include "bookengine/content/DictionaryTables.h"
#include "bookengine/content/IndexTable.h"
#include "bookengine/content/QueryResult.h"
#include "bookengine/vela/IndexKeys.h"
#include "bookengine/vela/IndexTagReader.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Scores are summed in 64 bits and clamped here at the end, so extreme weights from the tables
// cannot wrap a high score into a negative one.
int32_t saturate(int64_t v) {
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

// ---- rules ----

bool ruleByteMatches(const SpellingTableInfo& info, uint8_t ruleByte, uint8_t c) {
    // The word's byte is folded before either comparison, so a literal rule byte matches only when
    // it is itself in folded form. A rule byte between classLow and classHigh stands for a whole
    // letter class and is compared with the class of the folded letter.
    const uint8_t letter = info.letterFold()[c];
    if (ruleByte >= info.classLow() && ruleByte <= info.classHigh())
        return info.letterClass()[letter] == ruleByte;
    return letter == ruleByte;
}

// The match length of the rule at word position p, or 0.
uint32_t matchSpellingRule(const SpellingTableInfo& info, const SpellingRule& rule,
                           const uint8_t* word, uint32_t n, uint32_t p) {
    // A boundary byte stands for the edge of the word and uses up no letter. It counts only as the
    // first byte of the left context or the last byte of the right one; anywhere else the rule
    // fails.
    const uint32_t boundary = info.boundaryChar();
    const uint32_t l1 = rule.leftLength;
    // The used length leaves out a leading boundary. A left context of three bytes that starts
    // with the boundary needs two letters before p and matches only at p = 2, where its bytes 1
    // and 2 are compared with word[0] and word[1]. The unsigned p - l1 wraps there, and adding k
    // brings it back into range.
    const uint32_t l1Used = l1 > 0 && rule.left[0] == boundary ? l1 - 1 : l1;
    if (p < l1Used)
        return 0;
    for (uint32_t k = 0; k < l1; ++k) {
        if (rule.left[k] == boundary) {
            if (k != 0 || p != l1Used)
                return 0;
            continue;
        }
        // With a leading boundary the context starts one place later.
        if (!ruleByteMatches(info, rule.left[k], word[p - l1 + k]))
            return 0;
    }
    const uint32_t l2 = rule.matchLength;
    // A rule that matches no letters is refused, so each rule found moves the position forward and
    // the segmentation must end. Testing n < p first keeps the subtraction from wrapping.
    if (l2 == 0 || n < p || n - p < l2)
        return 0;
    for (uint32_t k = 0; k < l2; ++k)
        if (rule.match[k] == boundary || !ruleByteMatches(info, rule.match[k], word[p + k]))
            return 0;
    const uint32_t l3 = rule.rightLength;
    // The same reckoning for the right context: a trailing boundary needs no letter, but the
    // letters before it must end exactly at the end of the word.
    const uint32_t l3Used = l3 > 0 && rule.right[l3 - 1] == boundary ? l3 - 1 : l3;
    if (n - p - l2 < l3Used)
        return 0;
    for (uint32_t k = 0; k < l3; ++k) {
        if (rule.right[k] == boundary) {
            if (k != l3Used || p + l2 + k != n)
                return 0;
            continue;
        }
        if (!ruleByteMatches(info, rule.right[k], word[p + l2 + k]))
            return 0;
    }
    return l2;
}

bool sameParts(const uint8_t* a, uint32_t aLength, const uint8_t* b, uint32_t bLength) {
    return aLength == bLength && std::memcmp(a, b, aLength) == 0;
}

// A spelling is ambiguous when the very next rule in the table has the same left context, match
// and right context, so that only its output can differ. Readings of one spelling must therefore
// stand next to each other in the table.
bool hasAlternativeRule(const SpellingTableInfo& info, const SpellingRule& rule) {
    SpellingRule next;
    if (!info.ruleAt(rule.offset + rule.step, &next))
        return false;
    return sameParts(rule.left, rule.leftLength, next.left, next.leftLength) &&
           sameParts(rule.match, rule.matchLength, next.match, next.matchLength) &&
           sameParts(rule.right, rule.rightLength, next.right, next.rightLength);
}

// ---- segmentation ----

struct SegmentationState {
    // Everything next needs to go on after a segment. The state is a plain value, so
    // decomposeAlternatives can save it before a segment and later replay that segment with
    // another rule.
    uint32_t position = 0;
    uint32_t outputIndex = 0;
    // Offset of a rule that was found but not yet fully applied, or -1. Its match length is kept
    // with it, so the rule is not searched again.
    int64_t pendingRule = -1;
    uint32_t pendingMatch = 0;
    // True at the start of the word and after a segment closed by a marked sound, one whose sound
    // class is not 0.
    bool carry = true;
    // Asks the next call for one empty segment before anything else.
    bool finish = false;
    // The pending rule has already given its letters and part of its output, so only the rest of
    // the output is to be added.
    bool resume = false;
    bool alternativePending = false;
    bool ambiguitySeen = false;
    uint32_t alternativeRule = 0;
    uint32_t alternativePosition = 0;
};

enum class SegmentStep { Segment, End, Failure, Overflow };

// Cuts a word into segments, one for each call of next, without changing itself; all progress is
// in the SegmentationState. It keeps a reference to the tables and a pointer to the word, so both
// must outlive it.
class Segmenter {
public:
    Segmenter(const SpellingTableInfo& info, const uint8_t* word, uint32_t n)
        : m_info(info), m_word(word), m_n(n) {}

    // Applies rules from the current position until a marked sound closes the segment, a rule
    // starting with a marked sound is due, or the word ends. With rules k to K and a to A, where
    // only A is marked, "ka" gives the segments K, A and an empty one, and "a" gives an empty one,
    // A and an empty one.
    SegmentStep next(SegmentationState& s, SpellingSegment& segment) const {
        bool closed = false;
        bool applied = false;
        s.ambiguitySeen = false;
        if (s.position >= m_n && !s.finish && s.pendingRule < 0)
            return SegmentStep::End;
        segment = SpellingSegment();
        if (s.finish) {
            s.finish = false;
            s.carry = false;
            return yield(s, closed);
        }
        for (;;) {
            SpellingRule rule;
            uint32_t m = 0;
            // The replayed choice comes before a pending rule, because the saved state may still
            // hold the first reading as pending for this same position. The walk starts behind the
            // rule already used, so it finds the next reading.
            if (s.alternativePending && s.position == s.alternativePosition) {
                s.alternativePending = false;
                SpellingRule alternative;
                if (!m_info.ruleAt(s.alternativeRule, &alternative) ||
                    !findRule(alternative.offset + alternative.step, s.position, &rule, &m))
                    return SegmentStep::Failure;
            } else if (s.pendingRule >= 0) {
                if (!m_info.ruleAt(static_cast<uint32_t>(s.pendingRule), &rule))
                    return SegmentStep::Failure;
                m = s.pendingMatch;
            } else {
                const uint8_t letter = m_info.letterFold()[m_word[s.position]];
                if (!findRule(m_info.ruleStart(letter), s.position, &rule, &m))
                    return SegmentStep::Failure;
            }
            // A marked sound at the start of a rule begins a new segment. If rules were applied in
            // this call, the segment built so far is handed out first; right after a closed
            // segment, or at the start of the word, an empty one is handed out. The rule stays
            // pending, and since carry and applied are both false on the next call, it is then
            // applied.
            if (rule.outputLength > 0 && m_info.soundClass()[rule.output[0]] != 0 &&
                (applied || s.carry)) {
                s.pendingRule = rule.offset;
                s.pendingMatch = m;
                s.outputIndex = 0;
                s.resume = false;
                if (s.carry)
                    segment = SpellingSegment();
                return yield(s, closed);
            }
            // Only the first ambiguous rule of a call is recorded. A rule being resumed is left
            // out, because its choice was made when it was first applied.
            if (!s.ambiguitySeen && !s.resume && hasAlternativeRule(m_info, rule)) {
                s.ambiguitySeen = true;
                s.alternativeRule = rule.offset;
                s.alternativePosition = s.position;
            }
            if (!s.resume) {
                if (segment.spellingLength + m > sizeof segment.spelling)
                    return SegmentStep::Overflow;
                std::memcpy(segment.spelling + segment.spellingLength, m_word + s.position, m);
                segment.spellingLength = static_cast<uint8_t>(segment.spellingLength + m);
            }
            // The whole rest of the rule's output must fit, even if a marked sound would close the
            // segment earlier, so the copy loop below needs no check of its own.
            if (s.outputIndex > rule.outputLength ||
                uint64_t(segment.soundLength) + (rule.outputLength - s.outputIndex) >
                    sizeof segment.sound)
                return SegmentStep::Overflow;
            uint32_t at = s.outputIndex;
            while (at < rule.outputLength) {
                const uint8_t c = rule.output[at++];
                segment.sound[segment.soundLength++] = c;
                if (m_info.soundClass()[m_info.soundFold()[c]] != 0) {
                    closed = true;
                    break;
                }
            }
            s.resume = false;
            s.carry = false;
            // A rule may output more after a marked sound. Then the position stays where it is,
            // finish puts an empty segment in between, and the following call resumes the output
            // at this index without copying the letters again. A rule that outputs two marked
            // sounds thus gives three segments, the last without spelling.
            if (at >= rule.outputLength) {
                s.pendingRule = -1;
                s.outputIndex = 0;
            } else {
                s.pendingRule = rule.offset;
                s.pendingMatch = m;
                s.outputIndex = at;
                s.finish = true;
                s.resume = true;
                return yield(s, closed);
            }
            s.position += rule.matchLength;
            applied = true;
            if (closed)
                return yield(s, closed);
            if (s.position >= m_n) {
                s.carry = false;
                return yield(s, closed);
            }
        }
    }

private:
    SegmentStep yield(SegmentationState& s, bool closed) const {
        // A word that ends on a marked sound gets one more empty segment, as two neighbouring
        // marked sounds get one between them.
        if (s.position >= m_n && closed)
            s.finish = true;
        s.carry = closed;
        return SegmentStep::Segment;
    }

    // Walks the rule list from offset to the first rule matching at p.
    bool findRule(uint32_t offset, uint32_t p, SpellingRule* rule, uint32_t* m) const {
        while (offset < m_info.rulesSize()) {
            if (!m_info.ruleAt(offset, rule))
                return false;
            *m = matchSpellingRule(m_info, *rule, m_word, m_n, p);
            if (*m)
                return true;
            offset += rule->step;
        }
        return false;
    }

    const SpellingTableInfo& m_info;
    const uint8_t* m_word;
    uint32_t m_n;
};

// 0 success, 1 failure, 2 overflow.
int decomposeAlternatives(const Segmenter& segmenter, SegmentationState& state,
                          SegmentList& segments, SegmentCounts& counts) {
    for (;;) {
        // The state before the segment is kept because an ambiguity is known only once the segment
        // has been built. To take the other reading, the whole segment is built again from here.
        const SegmentationState saved = state;
        SpellingSegment segment;
        const SegmentStep step = segmenter.next(state, segment);
        if (step == SegmentStep::End)
            return 0;
        if (step == SegmentStep::Failure)
            return 1;
        if (step == SegmentStep::Overflow)
            return 2;
        if (segments.append(segment) < 0)
            return 1;
        // The alternatives lie one after another in a single segment list, and counts holds the
        // length of each. The last count belongs to the alternative being built.
        uint32_t& last = counts.at(counts.count() - 1);
        ++last;
        // Once the limit of alternatives is reached, later ambiguities simply keep the first
        // matching rule.
        if (!state.ambiguitySeen || counts.count() >= kMaxSpellingAlternatives)
            continue;
        // These values are taken before the recursion, which advances the state and may append
        // further counts. If the ambiguity is in the third segment, before is 2: the two segments
        // in front of it are common to both readings.
        const uint32_t before = last - 1;
        const uint32_t ambiguousRule = state.alternativeRule;
        const uint32_t ambiguousPosition = state.alternativePosition;
        if (int failure = decomposeAlternatives(segmenter, state, segments, counts))
            return failure;
        // Finishing this alternative may have filled the places left.
        if (counts.count() >= kMaxSpellingAlternatives)
            return 0;
        // The prefix is copied from the last alternative, which need not be the one finished
        // first. That is sound because each alternative made in the recursion copied at least
        // these first segments. With counts {4} and before 2, segments 0 and 1 are copied to 4 and
        // 5, and counts becomes {4, 2} before the second reading goes on.
        uint32_t lastStart = 0;
        for (uint32_t i = 0; i + 1 < counts.count(); ++i)
            lastStart += counts[i];
        if (counts.append(before) < 0 || !segments.reserve(segments.count() + before))
            return 1;
        for (uint32_t i = 0; i < before; ++i) {
            const SpellingSegment copy = segments[lastStart + i];
            segments.append(copy);
        }
        SegmentationState again = saved;
        again.alternativePending = true;
        again.alternativeRule = ambiguousRule;
        again.alternativePosition = ambiguousPosition;
        again.resume = false;
        return decomposeAlternatives(segmenter, again, segments, counts);
    }
}

// ---- scoring ----

bool equalUnder(const uint8_t* a, uint32_t aLength, const uint8_t* b, uint32_t bLength,
                const uint8_t* table) {
    return compareOrderedKeys(a, aLength, b, bLength, table, 256, 0) == 0;
}

bool markedFirstSound(const SpellingTableInfo& info, const SpellingSegment& s) {
    return s.soundLength > 0 && info.soundClass()[s.sound[0]] != 0;
}

} // namespace

bool decomposeWord(const SpellingTableInfo& info, const uint8_t* word, uint32_t length,
                   SegmentList& segments, SegmentCounts& counts, bool* overflow) {
    if (overflow)
        *overflow = false;
    // The old content is dropped even when the call then fails, and a failure later on can leave a
    // partial list, so the lists may be used only after a false answer. An empty word succeeds
    // with one alternative of no segments.
    segments.clear();
    counts.clear();
    if (!info.valid || (!word && length))
        return true;
    if (counts.append(0) < 0)
        return true;
    const Segmenter segmenter(info, word, length);
    SegmentationState state;
    const int failure = decomposeAlternatives(segmenter, state, segments, counts);
    if (overflow)
        *overflow = failure == 2;
    return failure != 0;
}

int32_t scoreSegmentPair(const SpellingSegment& a, const SpellingTableInfo& info,
                         const SpellingSegment& b, bool first) {
    int64_t s = 0;
    // This test must come first: two empty segments also have equal spellings and would otherwise
    // earn the higher-ranked exact score. In the first pair, segments without sound earn the
    // folded score whatever letters they hold.
    if (first && a.soundLength == 0 && b.soundLength == 0) {
        s = info.foldedSpellingScore();
    } else if (sameParts(a.spelling, a.spellingLength, b.spelling, b.spellingLength)) {
        s = info.exactSpellingScore();
    } else if (equalUnder(a.spelling, a.spellingLength, b.spelling, b.spellingLength,
                          info.letterFold())) {
        s = info.foldedSpellingScore();
    } else {
        // With different spellings the sounds decide, from exact through folded to class equality,
        // and the first that holds sets the base score. Without any of them the base stays 0.
        int64_t v = 0;
        bool sounds = true;
        if (sameParts(a.sound, a.soundLength, b.sound, b.soundLength))
            v = info.exactSoundScore();
        else if (equalUnder(a.sound, a.soundLength, b.sound, b.soundLength, info.soundFold()))
            v = info.foldedSoundScore();
        else if (equalUnder(a.sound, a.soundLength, b.sound, b.soundLength, info.soundClass()))
            v = info.classSoundScore();
        else
            sounds = false;
        if (sounds) {
            // Letters shared at the two ends add to a sound match. "sch" and "sh" share the s in
            // front and the h behind, which makes 2 and earns the pair weight; "ck" and "k" share
            // only the last letter, and with a one-letter spelling that earns the edge weight.
            const uint8_t* fold = info.letterFold();
            const uint32_t shorter = std::min(a.spellingLength, b.spellingLength);
            uint32_t lead = 0;
            while (lead < shorter && fold[a.spelling[lead]] == fold[b.spelling[lead]])
                ++lead;
            uint32_t trail = 0;
            while (trail < shorter && fold[a.spelling[a.spellingLength - 1 - trail]] ==
                                          fold[b.spelling[b.spellingLength - 1 - trail]])
                ++trail;
            int64_t bonus;
            if (a.spellingLength == 1 || b.spellingLength == 1)
                bonus = lead > 0 || trail > 0 ? info.edgeWeight() : 0;
            else
                bonus = lead + trail >= 2 ? info.edgePairWeight() : info.edgeWeight();
            s = v + bonus;
        }
    }
    // This weight depends on b alone, the query's segment when called from alignSegments, and is
    // added whichever branch was taken. It is then the entire score of a pair that has nothing in
    // common.
    if (markedFirstSound(info, b))
        s += info.markedSoundWeight();
    return saturate(s);
}

// Walks both runs from the left without going back. A pair with a positive score is taken at once;
// otherwise the pairs one step ahead decide how far to move, and the walk stops when none of them
// is positive. The query's run is b segments from a, the candidate's d segments from c.
int32_t alignSegments(const SpellingTableInfo& info, const SegmentList& query, uint32_t a,
                      uint32_t b, const SegmentList& candidate, uint32_t c, uint32_t d) {
    const uint32_t count = std::max(b, d);
    const uint64_t queryEnd = query.count();
    const uint64_t candidateEnd = candidate.count();
    // A segment past the end of the whole list scores 0.
    auto score = [&](uint64_t j, uint64_t i, bool first) -> int64_t {
        if (j >= candidateEnd || i >= queryEnd)
            return 0;
        return scoreSegmentPair(candidate[static_cast<uint32_t>(j)], info,
                                query[static_cast<uint32_t>(i)], first);
    };
    const int64_t halfSkip = static_cast<int64_t>(info.skipWeight()) >> 1;
    uint32_t i = 0;
    uint32_t j = 0;
    int64_t sum = 0;
    int64_t tq = 0;
    int64_t tc = 0;
    while (i < count && j < count) {
        if (i < b && j < d) {
            const uint64_t qi = uint64_t(a) + i;
            const uint64_t cj = uint64_t(c) + j;
            const int64_t o = score(cj, qi, i == 0 && j == 0);
            if (o > 0) {
                sum += o;
                ++i;
                ++j;
                continue;
            }
            const int64_t v = score(cj, qi + 1, false);
            const int64_t w = score(cj + 1, qi, false);
            const int64_t x = score(cj + 1, qi + 1, false);
            // On equal scores the order of the tests decides: passing over a query segment comes
            // before passing over a candidate segment, and that before passing over both.
            if (v >= w && v >= x && v > 0) {
                i += 2;
                j += 1;
            } else if (w >= v && w >= x && w > 0) {
                i += 1;
                j += 2;
            } else if (x >= v && x >= w && x > 0) {
                i += 2;
                j += 2;
            } else {
                sum += o;
                break;
            }
            sum += halfSkip;
        } else {
            // One run is used up here, and the segments left in the other are counted when they
            // have a sound. If 3 query segments match the first 3 of 5 candidate segments and the
            // last two have sounds, tc becomes 2 and the skip weight is added twice.
            if (i < b && query[a + i].soundLength > 0)
                ++tq;
            if (j < d && candidate[c + j].soundLength > 0)
                ++tc;
            ++i;
            ++j;
        }
    }
    const int64_t total = sum + std::max(tq, tc) * static_cast<int64_t>(info.skipWeight());
    return total < 0 ? 0 : saturate(total);
}

namespace {

int32_t bestAlignment(const SpellingTableInfo& info, const SegmentList& query,
                      const SegmentCounts& queryCounts, const SegmentList& candidate,
                      const SegmentCounts& candidateCounts, int32_t best) {
    // Tries each reading of the query against each reading of the candidate. The starts are
    // running sums of the counts, since the readings lie end to end in one list. The result is
    // never below the value passed in, which is how a floor takes effect.
    uint32_t qStart = 0;
    for (uint32_t qa = 0; qa < queryCounts.count(); ++qa) {
        uint32_t cStart = 0;
        for (uint32_t ca = 0; ca < candidateCounts.count(); ++ca) {
            best = std::max(best, alignSegments(info, query, qStart, queryCounts[qa], candidate,
                                                cStart, candidateCounts[ca]));
            cStart += candidateCounts[ca];
        }
        qStart += queryCounts[qa];
    }
    return best;
}

} // namespace

int32_t scoreCandidate(const uint8_t* key, uint32_t length, const SpellingTableInfo& info,
                       const SegmentList& query, const SegmentCounts& queryCounts,
                       CandidateWork& work, int32_t floor) {
    // A key the rules cannot cut scores 0 here, even when the caller gave a floor. The work lists
    // are overwritten on each call and carry nothing from one candidate to the next.
    if (decomposeWord(info, key, length, work.segments, work.counts))
        return 0;
    return bestAlignment(info, query, queryCounts, work.segments, work.counts, floor);
}

// Answers true only when the list could not take the entry; a match that is turned down is a
// normal false. The list stays sorted by descending score, and minimum follows its last score.
bool insertApproximateMatch(const ApproximateMatch& match, IndexReader& index,
                            ApproximateMatchList& results, int32_t* minimum) {
    const uint32_t n = results.count();
    // A full list takes only scores above its lowest one, so an equal score does not push out an
    // entry found earlier. While there is room, any score is taken.
    if (n >= kMaxApproximateMatches && match.score <= *minimum)
        return false;
    ApproximateMatch entry = match;
    // The stored key is copied: reading another entry may move the record.
    std::vector<uint8_t> key;
    uint32_t keyLength = 0;
    if (const uint8_t* stored = index.entryKey(match.position, &keyLength))
        key.assign(stored, stored + keyLength);
    // Entries with the same stored key are kept once, with the lower entry number and the higher
    // score. This lets the search phases offer the same key repeatedly. When the key cannot be
    // read, no duplicate is looked for.
    int64_t duplicate = -1;
    for (uint32_t i = 0; i < n && !key.empty(); ++i) {
        uint32_t otherLength = 0;
        const uint8_t* other = index.entryKey(results[i].position, &otherLength);
        if (other && sameParts(key.data(), static_cast<uint32_t>(key.size()), other, otherLength)) {
            duplicate = i;
            const ApproximateMatch& old = results[i];
            if (index.entryNumber(old.position) < index.entryNumber(entry.position))
                entry.position = old.position;
            entry.score = std::max(entry.score, old.score);
            break;
        }
    }
    uint32_t place = 0;
    while (place < n && results[place].score > entry.score)
        ++place;
    // The merged score is at least the old one, so the place is never behind the duplicate. With
    // scores 90, 80, 70, 60, a duplicate at index 3 and a new score of 85, the place is 1: 80 and
    // 70 move to indexes 2 and 3, and the count stays the same.
    if (duplicate >= 0) {
        // The entries from the place down to the duplicate move one on.
        for (uint32_t i = static_cast<uint32_t>(duplicate); i > place; --i)
            results[i] = results[i - 1];
        results[place] = entry;
    } else {
        if (!results.insert(place, entry))
            return true;
        // The list briefly holds one entry above the limit, and the lowest is then dropped.
        if (results.count() > kMaxApproximateMatches)
            results.removeLast();
    }
    *minimum = results.last()->score;
    return false;
}

bool buildSoundKey(const SpellingTableInfo& info, uint8_t* out, uint32_t* length,
                   const SegmentList& segments, uint32_t start, uint32_t count) {
    // On entry length is the room in out, on return the bytes written. Reaching the tables' limit
    // is a normal end of the key; running out of room before it is reported as true, with the
    // shortened key left in out.
    const uint32_t room = std::min(*length, SpellingTableInfo::kMaxSoundKey);
    const uint32_t limit = info.soundKeyLimit();
    uint32_t written = 0;
    bool firstCharacter = true;
    bool overflow = false;
    for (uint64_t s = start; s < uint64_t(start) + count && s < segments.count(); ++s) {
        const SpellingSegment& segment = segments[static_cast<uint32_t>(s)];
        for (uint32_t k = 0; k < segment.soundLength; ++k) {
            if (written >= limit)
                goto done;
            const uint8_t c = segment.sound[k];
            // The first sound is kept in its folded form and the later ones only as their class.
            // Sounds that map to 0 are left out, but one in first place still uses up the folded
            // position.
            const uint8_t folded = firstCharacter ? info.soundFold()[c] : info.soundClass()[c];
            firstCharacter = false;
            if (folded == 0)
                continue;
            if (written >= room) {
                overflow = true;
                goto done;
            }
            out[written++] = folded;
        }
    }
done:
    *length = written;
    return overflow;
}

namespace {

// The state of one search: the spelling tables, the word in the index's key
// form and as text, its segments, and the running minimum of the results.
class ApproximateSearch {
public:
    ApproximateSearch(IndexTable* table, ApproximateMatchList& results)
        : m_table(table), m_reader(*table->reader()), m_results(results) {}

    bool run(const uint8_t* word, uint32_t length);

private:
    bool prepareWord(const uint8_t* word, uint32_t length);
    bool offer(IndexPosition position, int32_t score) {
        return insertApproximateMatch({position, score}, m_reader, m_results, &m_minimum);
    }
    bool scoreStoredKey(IndexPosition position, int32_t floor);
    bool searchOneEditVariants();
    bool lookUpVariant(const uint8_t* key, uint32_t length, int32_t floor);
    bool searchPatternVariants();
    uint32_t trimmedLength(const uint8_t* text, uint32_t length) const;
    // 0 walk, 1 nothing to walk (success), 2 failure.
    int addCompanionClauses(QueryResult& query);
    bool scoreEveryMatch(QueryResult& query);
    void finalFilter();

    IndexTable* m_table;
    IndexReader& m_reader;
    ApproximateMatchList& m_results;
    SpellingTableInfo m_info;
    // The key and the text are two forms of the same word: edits are made on the key, which is
    // looked up in the index, while the spelling rules read the text.
    std::vector<uint8_t> m_key;  // lookup key
    std::vector<uint8_t> m_text; // text to cut
    uint32_t m_unit = 1;         // bytes of one key character
    bool m_encoded = false;      // the key is in ordinals
    SegmentList m_segments;
    SegmentCounts m_counts;
    CandidateWork m_work;
    // The score of a perfect match, from which the floors of the edit phases and one threshold of
    // the final filter are taken.
    int32_t m_maxScore = 0;
    int32_t m_minimum = 0;
};

bool ApproximateSearch::prepareWord(const uint8_t* word, uint32_t length) {
    const IndexHeader& header = m_reader.header();
    uint8_t buffer[kIndexKeyBufferSize];
    // In ordinal mode the text is made by mapping the encoded key back to characters, so the rules
    // see the word as the index's collation represents it and not as it was typed. Unlike the
    // search phases, this method answers true for success.
    if (header.ordinalMode) {
        uint32_t capacity = kIndexKeyBufferSize;
        uint32_t significant = 0;
        IndexReader::encodeKey(word, length, kCodePage1252, buffer, &capacity,
                               m_reader.collationInfo(), &significant);
        // The assignment below reads this many bytes from the buffer, so a larger reported length
        // must be cut to the buffer's size.
        capacity = std::min(capacity, kIndexKeyBufferSize);
        m_key.assign(buffer, buffer + capacity);
        m_encoded = true;
        m_unit = header.oneByteOrdinals ? 1 : 2;
        uint8_t text[256];
        uint32_t textLength = sizeof text;
        const IndexCollationInfo& info = m_reader.collationInfo();
        if (m_unit == 1)
            mapKeyThroughOrdinals(m_key.data(), capacity, text, &textLength, info.characterTable,
                                  info.ordinalCount);
        else
            mapKey16ThroughOrdinals(capacity / 2, m_key.data(), text, &textLength,
                                    info.characterTable, info.ordinalCount);
        m_text.assign(text, text + textLength);
    } else if (header.ligatureRules && header.ligatureCount) {
        uint32_t written = kIndexKeyBufferSize;
        mapLigatures(word, length, buffer, &written, header.ligatureRules, header.ligatureCount,
                     kLigaturesToStored);
        m_key.assign(buffer, buffer + written);
        m_text = m_key;
    } else {
        m_key.assign(word, word + length);
        m_text = m_key;
    }
    return true;
}

bool ApproximateSearch::scoreStoredKey(IndexPosition position, int32_t floor) {
    uint32_t length = 0;
    const uint8_t* key = m_reader.entryKey(position, &length);
    // An unreadable key is passed over and does not end the search.
    if (!key)
        return false;
    const int32_t score = scoreCandidate(key, length, m_info, m_segments, m_counts, m_work, floor);
    return offer(position, score);
}

bool ApproximateSearch::lookUpVariant(const uint8_t* key, uint32_t length, int32_t floor) {
    IndexPosition position;
    IndexFindRequest request;
    request.key = key;
    request.length = length;
    request.position = &position;
    request.codePage = m_reader.codePage();
    // A variant is cut from the prepared key, so in ordinal mode it is already encoded and must
    // not be encoded a second time.
    request.alreadyEncoded = m_encoded;
    if (!m_reader.find(request))
        return false;
    // Several entries can share the key that was found, and each is offered with the same floor.
    do {
        if (scoreStoredKey(position, floor))
            return true;
    } while (m_reader.stepToSameKey(position, true) == 0);
    return false;
}

// Looks up the word with one character removed and with two neighbours swapped. "cat" gives "at",
// "act", "ct", "cta" and "ca". A swap gets the full score as its floor and a removal one folded
// spelling score less, so such entries rank high even when their segments align badly.
bool ApproximateSearch::searchOneEditVariants() {
    const uint32_t length = static_cast<uint32_t>(m_key.size());
    const int32_t deletionFloor =
        saturate(int64_t(m_maxScore) - int64_t(m_info.foldedSpellingScore()));
    std::vector<uint8_t> variant;
    // Edits move by whole characters of the key: in a two-byte key, stepping by single bytes would
    // cut ordinals in half.
    for (uint32_t i = 0; i + m_unit <= length; i += m_unit) {
        variant = m_key;
        variant.erase(variant.begin() + i, variant.begin() + i + m_unit);
        if (lookUpVariant(variant.data(), static_cast<uint32_t>(variant.size()), deletionFloor))
            return true;
        if (i + 2 * m_unit <= length) {
            variant = m_key;
            std::swap_ranges(variant.begin() + i, variant.begin() + i + m_unit,
                             variant.begin() + i + m_unit);
            if (lookUpVariant(variant.data(), length, m_maxScore))
                return true;
        }
    }
    return false;
}

uint32_t ApproximateSearch::trimmedLength(const uint8_t* text, uint32_t length) const {
    // Counts the text without the bytes at either end that fold to 0; bytes of that kind inside it
    // still count. A text made up of them alone gives 0.
    uint32_t begin = 0;
    while (begin < length && m_info.letterFold()[text[begin]] == 0)
        ++begin;
    while (length > begin && m_info.letterFold()[text[length - 1]] == 0)
        --length;
    return length - begin;
}

bool ApproximateSearch::searchPatternVariants() {
    // The variants edit the lookup key's codes, as the one-edit variants do
    // (a ligature letter may be two codes, two letters one), and only the
    // terms selective enough to walk are taken: each entry a term finds
    // scores at least the floor.
    const uint32_t count = static_cast<uint32_t>(m_key.size()) / m_unit;
    auto codeAt = [&](uint32_t i) -> uint32_t {
        return m_unit == 2 ? static_cast<uint32_t>(m_key[2 * i] << 8 | m_key[2 * i + 1]) : m_key[i];
    };
    QueryResult query(m_table);
    uint32_t accepted = 0;
    std::vector<QueryResult::PatternPiece> pieces;
    pieces.reserve(count + 1);
    // For "cat" the seven patterns are "_cat", "_at", "c_at", "c_t", "ca_t", "ca_" and "cat_": one
    // for each gap and one for each letter, 2 * count + 1 in all.
    for (uint32_t h = 0; h <= 2 * count; ++h) {
        // Even h: "_" before code h / 2; odd h: code h / 2 replaced by it.
        const uint32_t at = h / 2;
        const bool replace = h % 2 == 1;
        pieces.clear();
        for (uint32_t i = 0; i <= count; ++i) {
            if (i == at)
                pieces.push_back({QueryResult::PatternPiece::Single, 0});
            if (i == count || (i == at && replace))
                continue;
            pieces.push_back({QueryResult::PatternPiece::Literal, codeAt(i)});
        }
        if (!query.addKeyPatternClause(pieces, false, true))
            continue;
        ++accepted;
        // Operators follow their operands, and this joins equal-sized subtrees as soon as there
        // are two, which keeps the tree balanced. After the fourth clause two Ors are added, for k
        // = 4 and k = 2. Seven clauses leave subtrees of 4, 2 and 1, which the loop further down
        // joins with two more.
        for (uint32_t k = accepted; k % 2 == 0; k /= 2)
            if (!query.addOperator(QueryClause::Or))
                return true;
    }
    if (accepted == 0)
        return false;
    while (query.openSubtrees() > 1)
        if (!query.addOperator(QueryClause::Or))
            return true;
    // Comparing lengths tells an inserted letter from a replaced one. For "cat", the entry "cart"
    // is longer and gets the full score as its floor, while "cut" has the same length and gets the
    // lower one.
    const uint32_t queryLength = trimmedLength(m_text.data(), static_cast<uint32_t>(m_text.size()));
    const int32_t shorterFloor = m_maxScore;
    const int32_t otherFloor =
        saturate(int64_t(m_maxScore) - int64_t(m_info.foldedSpellingScore()));
    for (int64_t n = query.seek(0); n >= 0; n = query.nextMatch(n)) {
        const IndexPosition position = m_reader.positionOf(static_cast<int32_t>(n));
        uint32_t keyLength = 0;
        const uint8_t* key = m_reader.entryKey(position, &keyLength);
        if (!key)
            break;
        const int32_t floor =
            queryLength < trimmedLength(key, keyLength) ? shorterFloor : otherFloor;
        if (scoreStoredKey(position, floor))
            return true;
    }
    return false;
}

// Adds a clause for each reading of the word whose sound key the companion index contains, joined
// by Or so that an entry matching one reading is enough. A table without a companion is a failure
// here, since run calls this only when the header announces one.
int ApproximateSearch::addCompanionClauses(QueryResult& query) {
    IndexTable* companion = findCompanionIndexTable(m_table);
    if (!companion)
        return 2;
    IndexReader& reader = *companion->reader();
    const bool ordinals = reader.header().ordinalMode;
    uint32_t added = 0;
    int result = 0;
    uint32_t start = 0;
    for (uint32_t a = 0; a < m_counts.count() && result == 0; ++a) {
        uint8_t sound[SpellingTableInfo::kMaxSoundKey];
        uint32_t soundLength = sizeof sound;
        buildSoundKey(m_info, sound, &soundLength, m_segments, start, m_counts[a]);
        // The start moves on before the lookup, because a reading whose key is not found leaves
        // the loop body early and the next one still needs its own start.
        start += m_counts[a];
        uint8_t encoded[kIndexKeyBufferSize];
        IndexFindRequest request;
        IndexPosition position;
        request.position = &position;
        if (ordinals) {
            uint32_t capacity = sizeof encoded;
            uint32_t significant = 0;
            IndexReader::encodeKey(sound, soundLength, kCodePage1252, encoded, &capacity,
                                   reader.collationInfo(), &significant);
            request.key = encoded;
            request.length = std::min(capacity, kIndexKeyBufferSize);
            request.alreadyEncoded = true;
        } else {
            request.key = sound;
            request.length = soundLength;
        }
        request.codePage = reader.codePage();
        if (!reader.find(request))
            continue;
        // Errors are kept in result and not returned from inside the loop, so the companion's
        // reference is released on every path.
        if (!query.addTableClause(companion, position, 38, false) ||
            (added > 0 && !query.addOperator(QueryClause::Or)))
            result = 2;
        ++added;
    }
    companion->release();
    if (result == 0 && added == 0)
        result = 1;
    return result;
}

// Offers each entry the query matches with its true alignment score, without a floor. An entry
// whose key cannot be cut is offered with score 0.
bool ApproximateSearch::scoreEveryMatch(QueryResult& query) {
    const bool ordinals = m_reader.header().ordinalMode;
    const IndexCollationInfo& info = m_reader.collationInfo();
    for (int64_t n = query.seek(0); n >= 0; n = query.nextMatch(n)) {
        const IndexPosition position = m_reader.positionOf(static_cast<int32_t>(n));
        uint32_t length = 0;
        const uint8_t* key = m_reader.entryKey(position, &length);
        if (!key)
            break;
        uint8_t text[256];
        // The spelling rules work on characters, so an ordinal key is mapped back to text before
        // it is cut.
        if (ordinals) {
            uint32_t textLength = sizeof text;
            if (info.oneByteOrdinals)
                mapKeyThroughOrdinals(key, length, text, &textLength, info.characterTable,
                                      info.ordinalCount);
            else
                mapKey16ThroughOrdinals(length / 2, key, text, &textLength, info.characterTable,
                                        info.ordinalCount);
            key = text;
            length = textLength;
        }
        int32_t score = 0;
        if (!decomposeWord(m_info, key, length, m_work.segments, m_work.counts))
            score = bestAlignment(m_info, m_segments, m_counts, m_work.segments, m_work.counts, 0);
        if (offer(position, score))
            return true;
    }
    return false;
}

void ApproximateSearch::finalFilter() {
    if (m_results.count() == 0)
        return;
    const int64_t best = m_results[0].score;
    // Entries must come close enough both to the best result and to a perfect match. With a best
    // score of 150 and a margin of 20 the first threshold is 120; with a perfect score of 200 and
    // a margin of 50 the second is 100; the higher one, 120, applies. The products are made in 64
    // bits to avoid overflow.
    const int32_t t1 = saturate((100 - int64_t(m_info.bestScoreMargin())) * best / 100);
    const int32_t t2 = saturate((100 - int64_t(m_info.maxScoreMargin())) * m_maxScore / 100);
    const int32_t threshold = std::max(t1, t2);
    // The list is sorted, so removal from the end can stop at the first entry that reaches the
    // threshold.
    while (m_results.count() > 0 && m_results.last()->score < threshold)
        m_results.removeLast();
}

bool ApproximateSearch::run(const uint8_t* word, uint32_t length) {
    uint32_t headerSize = 0;
    const uint8_t* header = m_reader.headerRecordData(&headerSize);
    // The tables must be loaded before anything else, as each later step reads them. When this
    // fails, the caller's result list has not yet been touched.
    if (!header || m_info.load(header, headerSize))
        return true;
    const bool companionPhase = m_reader.header().companionFlag != 0 && m_info.soundKeyLimit() > 0;
    if (!prepareWord(word, length))
        return true;
    m_results.clear();
    m_minimum = 0;
    if (decomposeWord(m_info, m_text.data(), static_cast<uint32_t>(m_text.size()), m_segments,
                      m_counts))
        return true;
    // The longest reading sets the perfect score: readings of 3 and 5 segments with an exact score
    // of 40 give 200. A successful cut leaves at least one count, so the starting value is always
    // replaced.
    int64_t maxScore = INT64_MIN;
    for (uint32_t i = 0; i < m_counts.count(); ++i)
        maxScore = std::max(maxScore, int64_t(m_counts[i]) * m_info.exactSpellingScore());
    m_maxScore = saturate(maxScore);

    if (searchOneEditVariants() || searchPatternVariants())
        return true;

    QueryResult query(m_table);
    if (companionPhase) {
        const int companion = addCompanionClauses(query);
        if (companion == 2)
            return true;
        // No sound key was found, so there is nothing more to walk. The results of the two edit
        // phases stand as they are, without the final filter.
        if (companion == 1)
            return false;
    }
    if (scoreEveryMatch(query))
        return true;
    finalFilter();
    return false;
}

} // namespace

bool searchApproximate(const uint8_t* word, uint32_t length, IndexTable* table,
                       ApproximateMatchList& results) {
    // The table and its reader are checked here because the search object takes a reference to the
    // reader as soon as it is constructed. A null word is accepted only with length 0.
    if (!table || !table->reader()->isOpen() || (!word && length))
        return true;
    ApproximateSearch search(table, results);
    return search.run(word, length);
}

bool findApproximateMatches(IndexTable* table, const WideString& word,
                            ApproximateMatchList& results) {
    // The extra byte keeps the buffer's pointer valid for an empty word, whose size is set to 0
    // below.
    std::vector<uint8_t> bytes(word.length() + 1);
    uint32_t size = static_cast<uint32_t>(bytes.size());
    bool lossy = false;
    // A word with characters that code page 1252 cannot hold is a failure; searching for a
    // replaced letter would give matches for a different word.
    if (word.length() > 0 && (wideToCodePage(&size, kCodePage1252, word.data(), word.length() * 2,
                                             bytes.data(), &lossy) ||
                              lossy))
        return true;
    if (word.length() == 0)
        size = 0;
    return searchApproximate(bytes.data(), size, table, results);
}
