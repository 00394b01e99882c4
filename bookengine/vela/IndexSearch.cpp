/*
 * Finds the entries of a main index that match a word, directly, through the rules of an
 * inflection index, or by splitting a compound. search converts the word to a working code page,
 * looks it up as it stands, then tries inflections if asked, and turns to compounds when nothing
 * was found. Hits on that path go through addResult, which follows references, drops repeats
 * through m_seen and appends to m_found; the steps report success by whether m_found grew. search
 * also sets m_codePage and clears m_mainFinds, so the steps depend on it having run first.
 * searchCjk is a separate path with its own hit list.
 */
#include "bookengine/vela/IndexSearch.h"

#include <algorithm>
#include <cstring>

#include "bookengine/base/CharFolding.h"
#include "bookengine/base/CodePage.h"
#include "bookengine/base/TokenScanners.h"
#include "bookengine/vela/IndexEnumerator.h"
#include "bookengine/vela/VarInt.h"
#include "bookengine/vela/VelaBook.h"

namespace {

// Caps the source bytes that significantLength lets the inflection searches work on.
constexpr uint32_t kMaxSignificant = 256;
constexpr uint32_t kIndexNamesKind = 7;
// Longest candidate in bytes, both for rule results and for stem plus ending.
constexpr uint32_t kMaxCandidate = 255;
// Word bytes copied into a rule prefix. With its code a prefix is at most 30 bytes; the shapes
// with two codes take one word byte less to stay at 30.
constexpr uint32_t kMaxRulePrefix = 29;

// Bytes 5 to 9 are not codes and count as characters. The rule walk uses this test to see whether
// a run of characters ends where its prefix ends.
bool isControlCode(uint8_t c) {
    return (c >= 1 && c <= 4) || (c >= 10 && c <= 19);
}

// A rule byte as the code it stands for in the given direction (0 for a
// character).
int ruleCode(uint8_t c, int direction) {
    if (c >= 1 && c <= 4) {
        if (direction == 0)
            return c;
        // The other direction undoes a rule: removing becomes inserting at the same end of the
        // word, so 1 trades places with 4 and 2 with 3. Element 0 is filler, as c starts at 1.
        static const int swapped[5] = {0, 4, 3, 2, 1};
        return swapped[c];
    }
    // Codes 10 to 19 skip over characters without changing them, so they mean the same in both
    // directions.
    if (c >= 10 && c <= 19)
        return c;
    return 0;
}

// Lets searchCjk find where the last ideograph of a word ends and whether a longer key goes on
// with another one.
bool isCjkIdeographUnit(char16_t c) {
    return (c >= 0x3400 && c <= 0x9FAF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0x2E80 && c <= 0x2FDF);
}

// Text of one code page to another (65002 is 16-bit units); false on failure.
bool convertWord(const uint8_t* word, uint32_t length, int32_t from, int32_t to,
                 std::vector<uint8_t>& out) {
    if (from == to) {
        out.assign(word, word + length);
        return true;
    }
    std::vector<char16_t> units;
    if (from == 65002) {
        // An odd last byte is dropped. The copy avoids reading 16-bit units from a byte pointer
        // that may not be aligned for them.
        units.resize(length / 2);
        if (!units.empty())
            std::memcpy(units.data(), word, units.size() * 2);
    } else {
        // One unit per source byte is enough for UTF-8 and 1252. size counts bytes both ways, the
        // capacity going in and the written length coming out, hence the halving afterwards.
        units.resize(length + 1);
        uint32_t size = static_cast<uint32_t>(units.size() * 2);
        if (codePageToWide(length, word, from, units.data(), &size))
            return false;
        units.resize(size / 2);
    }
    if (to == 65002) {
        out.resize(units.size() * 2);
        if (!units.empty())
            std::memcpy(out.data(), units.data(), out.size());
        return true;
    }
    // UTF-8 needs at most three bytes per 16-bit unit, so four leave room; the extra 4 keep the
    // buffer non-empty for an empty text.
    out.resize(units.size() * 4 + 4);
    uint32_t size = static_cast<uint32_t>(out.size());
    if (wideToCodePage(&size, to, units.data(), static_cast<uint32_t>(units.size() * 2), out.data(),
                       nullptr))
        return false;
    out.resize(size);
    return true;
}

// Bytes of the first n characters of a word of the code page.
uint32_t charBytes(const uint8_t* word, uint32_t length, int32_t codePage, uint32_t n) {
    // Pages other than 65001 are taken as one byte per character, which holds for the 1252 text
    // search works with.
    if (codePage != 65001)
        return n < length ? n : length;
    uint32_t at = 0;
    for (uint32_t i = 0; i < n && at < length; ++i) {
        const uint32_t step = utf8SequenceLength(word[at]);
        // A length of 0 still moves one byte on, otherwise a byte that starts no sequence would
        // stall the walk.
        at += step ? step : 1;
    }
    // A sequence cut off by the end of the word may carry the count past it.
    return at < length ? at : length;
}

// Counts the way charBytes steps, so a split chosen from this count lands on the same boundaries
// there. A sequence cut off at the end counts as one character.
uint32_t charCount(const uint8_t* word, uint32_t length, int32_t codePage) {
    if (codePage != 65001)
        return length;
    uint32_t count = 0;
    for (uint32_t at = 0; at < length; ++count) {
        const uint32_t step = utf8SequenceLength(word[at]);
        at += step ? step : 1;
    }
    return count;
}

} // namespace

// Applies one rule to a word and returns the result, held in buffer until buffer changes, or null
// when the rule does not fit. In direction 0, code 1 removes and 4 inserts at the start, 2 removes
// and 3 inserts at the end, and 11 to 19 keep 1 to 9 bytes. End characters are stored backwards:
// "cities" with 2 s e i 3 y loses s, e, i and gains y, giving "city". Without verify, removed
// characters are counted but not compared.
const uint8_t* applyInflectionRule(std::vector<uint8_t>& buffer, int direction, const uint8_t* word,
                                   uint32_t length, const uint8_t* rule, uint32_t ruleLength,
                                   uint32_t* outLength, bool verify) {
    if (outLength)
        *outLength = 0;
    if ((!word && length) || (!rule && ruleLength))
        return nullptr;
    // The end part begins at the first end or keep code. A rule with none of these has an empty
    // end part, and the word's tail is copied unchanged.
    uint32_t split = ruleLength;
    for (uint32_t i = 0; i < ruleLength; ++i) {
        const int c = ruleCode(rule[i], direction);
        if (c == 2 || c == 3 || c >= 10) {
            split = i;
            break;
        }
    }
    // The start part: characters removed from and inserted at the start.
    std::vector<uint8_t> removeStart;
    std::vector<uint8_t> insertStart;
    int mode = 0;
    // Unlike the end part, these characters are in reading order, so the removed ones can be
    // compared with the word in one go.
    for (uint32_t i = 0; i < split; ++i) {
        const int c = ruleCode(rule[i], direction);
        if (c == 1 || c == 4) {
            mode = c;
        } else if (mode == 1) {
            removeStart.push_back(rule[i]);
        } else if (mode == 4) {
            insertStart.push_back(rule[i]);
        } else {
            return nullptr; // a character before any code
        }
    }
    // Must come before the comparison, which would otherwise read past a word shorter than the
    // removed start.
    if (removeStart.size() > length)
        return nullptr;
    if (verify && !removeStart.empty() &&
        std::memcmp(removeStart.data(), word, removeStart.size()) != 0)
        return nullptr;
    const int64_t startCut = static_cast<int64_t>(removeStart.size());

    // The end part walks the word from its last character backwards; the
    // output is built backwards too.
    buffer.clear();
    // Signed, so that an empty word gives -1 and the cursor can step below index 0 without
    // wrapping.
    int64_t cursor = static_cast<int64_t>(length) - 1;
    mode = 0;
    for (uint32_t i = split; i < ruleLength; ++i) {
        const int c = ruleCode(rule[i], direction);
        if (c == 2 || c == 3) {
            mode = c;
        } else if (c == 10) {
            // Ends the current run; a character straight after this code makes the rule invalid
            // until 2 or 3 sets a mode again.
            mode = 0;
        } else if (c >= 11) {
            // Moves characters to the output so that a change can be made further inside the word.
            // "men" with 11 2 e 3 a keeps n, drops e and adds a; the leftover m follows, and the
            // reversed output reads "man".
            for (int k = 0; k < c - 10; ++k) {
                if (cursor < startCut)
                    return nullptr;
                buffer.push_back(word[cursor--]);
            }
            mode = 0;
        } else if (c != 0) {
            return nullptr; // a start code in the end part
        } else if (mode == 2) {
            // The bound is startCut, not 0, so the end part cannot take characters the start part
            // has already removed.
            if (cursor < startCut || (verify && word[cursor] != rule[i]))
                return nullptr;
            --cursor;
        } else if (mode == 3) {
            buffer.push_back(rule[i]);
        } else {
            return nullptr;
        }
        if (buffer.size() > kMaxCandidate)
            return nullptr;
    }
    // What no code touched is kept, down to the removed start. The inserted start goes in last and
    // back to front, because the reversal below turns the whole buffer round.
    while (cursor >= startCut)
        buffer.push_back(word[cursor--]);
    for (size_t j = insertStart.size(); j > 0; --j)
        buffer.push_back(insertStart[j - 1]);
    if (buffer.size() > kMaxCandidate)
        return nullptr;
    std::reverse(buffer.begin(), buffer.end());
    if (outLength)
        *outLength = static_cast<uint32_t>(buffer.size());
    // *outLength was set before this byte is added and stays 0, so an empty result differs from a
    // failure by its non-null pointer.
    if (buffer.empty())
        buffer.push_back(0); // a valid pointer for an empty result
    return buffer.data();
}

// The readers are borrowed. A tag reader is made only for an index that is open now and whose tags
// are valid; otherwise it stays null, which later methods test for. The inflection index gets two,
// one for the rule tags and one for the class filters of tag 24.
IndexSearch::IndexSearch(IndexReader* main, IndexReader* second, IndexReader* third,
                         IndexReader* inflection, uint16_t language, VelaBook* owner)
    : m_main(main), m_second(second), m_third(third), m_inflection(inflection),
      m_language(language), m_owner(owner) {
    auto make = [](IndexReader* index) -> std::unique_ptr<IndexTagReader> {
        if (!index || !index->isOpen())
            return nullptr;
        auto tags = std::make_unique<IndexTagReader>(*index);
        return tags->isValid() ? std::move(tags) : nullptr;
    };
    m_mainTags = make(main);
    m_secondTags = make(second);
    m_thirdTags = make(third);
    m_ruleTags = make(inflection);
    m_filterTags = make(inflection);
}

// Closes the sub-indexes opened by subIndex, which this object owns; the readers passed to the
// constructor are left as they are.
IndexSearch::~IndexSearch() {
    for (auto& index : m_subIndexes)
        index->close();
}

// Turns the position of an inexact look-up into a real entry, or gives false when there is none.
// If record 2 holds 50 entries, {2, 50} is no entry and becomes {3, 0}. Data records count from 1,
// so the last one has the number dataRecordCount() and has no successor.
bool IndexSearch::normalize(IndexReader& index, IndexPosition& position) {
    if (position.record < 0)
        return false;
    if (index.entryNumber(position) >= 0)
        return true;
    // An insertion point after the last entry of its record.
    if (position.record >= static_cast<int32_t>(index.dataRecordCount()))
        return false;
    position = {position.record + 1, 0};
    return index.entryNumber(position) >= 0;
}

bool IndexSearch::findMain(const uint8_t* key, uint32_t length, IndexPosition* position) {
    // Rules of different shapes often lead to the same base form: a search
    // looks each candidate up once.
    std::string candidate(reinterpret_cast<const char*>(key), length);
    // Misses are remembered too, together with the position the look-up left. The text alone can
    // be the key because the code page stays the same until search clears the map.
    const auto cached = m_mainFinds.find(candidate);
    if (cached != m_mainFinds.end()) {
        *position = cached->second.second;
        return cached->second.first;
    }
    IndexFindRequest request;
    request.key = key;
    request.length = length;
    request.position = position;
    request.codePage = m_codePage;
    const bool found = m_main->find(request);
    // A full cache stops growing; further candidates are looked up afresh, with the same outcome.
    if (m_mainFinds.size() < kMaxCachedFinds)
        m_mainFinds.emplace(std::move(candidate), std::make_pair(found, *position));
    return found;
}

// Reads the values of one tag of an entry into values, replacing what was there. False means no
// value could be read, and *perEntry may then be unset.
bool IndexSearch::readTag(IndexTagReader& tags, IndexPosition entry, uint32_t tag,
                          std::vector<uint32_t>& values, uint32_t* perEntry) {
    values.clear();
    uint32_t length = 0;
    uint32_t per = 0;
    // setEntry and findTag give true on failure, so this stops at the first one that fails.
    if (tags.setEntry(entry) || tags.findTag(tag, &length, &per) || length == 0)
        return false;
    if (perEntry)
        *perEntry = per;
    const uint8_t* p = tags.valuePointer();
    const uint8_t* end = p + length;
    while (p < end) {
        uint32_t value = 0;
        const uint32_t used = readIndexVarint(static_cast<uint32_t>(end - p), &value, p);
        // A number that cannot be read ends the list; the values before it are kept. Going on
        // would loop without moving p.
        if (used == 0)
            break;
        p += used;
        values.push_back(value);
    }
    return !values.empty();
}

// Resolves the reference of tag 25 before testing for repeats, so two entries that lead to the
// same target count once. The position is a copy, which leaves the caller free to step on from the
// original entry. False means nothing was added.
bool IndexSearch::addResult(IndexPosition position) {
    if (m_mainTags)
        m_mainTags->followEntryReference(position, 25);
    if (position.record < 0)
        return false;
    if (!m_seen.insert({position.record, position.entry}).second)
        return false;
    m_found.push_back(position);
    return true;
}

// Walks forwards only, so it must start at the first of the equal keys, which is where findMain's
// request asks the look-up to stop.
void IndexSearch::collectSameKey(IndexPosition position) {
    for (;;) {
        addResult(position);
        if (m_main->stepToSameKey(position, true) != 0)
            break;
    }
}

// One class of tag 40 in common is enough. An entry without the tag, or an empty filter list,
// gives false.
bool IndexSearch::entryHasClass(IndexPosition position, const std::vector<uint32_t>& filters) {
    std::vector<uint32_t> classes;
    if (!m_mainTags || !readTag(*m_mainTags, position, 40, classes))
        return false;
    for (uint32_t value : classes)
        if (std::find(filters.begin(), filters.end(), value) != filters.end())
            return true;
    return false;
}

int IndexSearch::inflectionKind() {
    if (m_kind >= 0)
        return m_kind;
    // Set before the checks, so that an early return is remembered as "no inflections" and the
    // index is not examined again.
    m_kind = 0;
    if (!m_inflection || !m_ruleTags || m_inflection->entryTotal() == 0)
        return m_kind;
    const IndexPosition first = m_inflection->positionOf(0);
    uint32_t length = 0;
    if (m_ruleTags->setEntry(first))
        return m_kind;
    const bool has7 = !m_ruleTags->findTag(7, &length, nullptr) && length > 0;
    const bool has11 = !m_ruleTags->findTag(11, &length, nullptr) && length > 0;
    const bool has27 = !m_ruleTags->findTag(27, &length, nullptr) && length > 0;
    // The first entry stands for the whole index. Suffix tables (7 or 11) win over rule strings
    // (27) when both are present.
    if (has7 || has11)
        m_kind = 1;
    else if (has27)
        m_kind = 2;
    return m_kind;
}

bool IndexSearch::inflections(const uint8_t* word, uint32_t length) {
    switch (inflectionKind()) {
    case 1:
        return searchBySuffixTable(word, length);
    case 2:
        return searchByRuleStrings(word, length);
    default:
        return false;
    }
}

// Leaves off trailing characters of zero weight, so endings are taken from the part of the word
// that counts in comparison.
uint32_t IndexSearch::significantLength(const uint8_t* word, uint32_t length) {
    uint32_t b = m_main->significantKeyLength(word, length, m_codePage);
    if (b > kMaxSignificant)
        b = kMaxSignificant;
    return b < length ? b : length;
}

// Splits the word into a stem of at least two bytes and an ending, longest ending first, and looks
// the ending up in the inflection index. Each group found there names a replacement ending in the
// CNCX texts. For "making", stem "mak" with ending "ing" and a one-byte group "e" gives the
// candidate "make"; a group of length 0 gives the bare stem.
bool IndexSearch::searchBySuffixTable(const uint8_t* word, uint32_t length) {
    const uint32_t b = significantLength(word, length);
    if (b <= 2)
        return false;
    const size_t before = m_found.size();
    std::vector<uint8_t> candidate;
    std::vector<uint32_t> groups;
    std::vector<uint32_t> filters;
    for (int64_t d = b; d >= 0; --d) {
        const uint32_t stem = b - static_cast<uint32_t>(d);
        if (stem <= 1)
            continue;
        IndexPosition hit;
        IndexFindRequest request;
        request.key = word + stem;
        request.length = static_cast<uint32_t>(d);
        request.position = &hit;
        request.codePage = m_codePage;
        if (!m_inflection->find(request))
            continue;
        const bool hasFilters = readTag(*m_filterTags, hit, 24, filters);
        // Runs on through the groups of this hit, as one filter list serves all of its tag 11
        // groups in turn.
        size_t filterAt = 0;
        for (uint32_t tag : {7u, 11u}) {
            uint32_t perEntry = 0;
            if (!readTag(*m_ruleTags, hit, tag, groups, &perEntry))
                continue;
            // Tag 7 holds pairs of ending length and CNCX offset; tag 11 adds the number of
            // filters that belong to the group. An incomplete last group is ignored.
            const size_t step = tag == 11 ? 3 : 2;
            for (size_t g = 0; g + step <= groups.size(); g += step) {
                const uint32_t n = groups[g];
                const uint32_t offset = groups[g + 1];
                std::vector<uint32_t> groupFilters;
                if (tag == 11 && hasFilters) {
                    const uint32_t count = groups[g + 2];
                    // The filters are taken before the group can be skipped below; otherwise the
                    // next groups would read filters that are not theirs.
                    for (uint32_t k = 0; k < count && filterAt < filters.size(); ++k)
                        groupFilters.push_back(filters[filterAt++]);
                }
                // Added in 64 bits, so a huge stored length cannot wrap round and pass the limit.
                if (static_cast<uint64_t>(stem) + n > kMaxCandidate)
                    continue;
                uint32_t available = 0;
                const uint8_t* ending = m_inflection->cncxData(offset, &available);
                if (n > 0 && (!ending || available < n))
                    continue; // the ending must lie inside its CNCX record
                candidate.assign(word, word + stem);
                if (n > 0)
                    candidate.insert(candidate.end(), ending, ending + n);
                IndexPosition entry;
                if (!findMain(candidate.data(), static_cast<uint32_t>(candidate.size()), &entry))
                    continue;
                // Entries with the same key are tested one by one, since they can differ in class.
                // Groups of tag 7, and hits without filters, accept them all.
                for (;;) {
                    if (tag != 11 || !hasFilters || entryHasClass(entry, groupFilters))
                        addResult(entry);
                    if (m_main->stepToSameKey(entry, true) != 0)
                        break;
                }
            }
        }
    }
    return m_found.size() > before;
}

// Takes the key of an inflection entry as the rule, undoes it on the word and looks for the base
// form. A base entry counts when its tag 42 shares a number with the rule's tag 27. The first such
// entry is added and ends the walk, so a rule adds at most one.
bool IndexSearch::tryRule(const uint8_t* word, uint32_t length, IndexPosition ruleEntry) {
    std::vector<uint32_t> ruleNumbers;
    if (!readTag(*m_ruleTags, ruleEntry, 27, ruleNumbers))
        return false;
    uint32_t ruleLength = 0;
    const uint8_t* rule = m_inflection->entryKey(ruleEntry, &ruleLength);
    if (!rule)
        return false;
    const std::vector<uint8_t> ruleCopy(rule, rule + ruleLength);
    uint32_t baseLength = 0;
    const uint8_t* base = applyInflectionRule(m_ruleBuffer, 0, word, length, ruleCopy.data(),
                                              ruleLength, &baseLength, true);
    if (!base || baseLength == 0)
        return false;
    const std::vector<uint8_t> baseCopy(base, base + baseLength);
    IndexPosition entry;
    if (!findMain(baseCopy.data(), baseLength, &entry))
        return false;
    std::vector<uint32_t> classes;
    for (;;) {
        if (m_mainTags && readTag(*m_mainTags, entry, 42, classes)) {
            // Both lists ascend: merge.
            size_t i = 0, j = 0;
            // With classes 3, 8 and rule numbers 5, 8, the 3 is passed, then the 5, and the two 8s
            // meet.
            while (i < classes.size() && j < ruleNumbers.size()) {
                if (classes[i] == ruleNumbers[j]) {
                    addResult(entry);
                    return true;
                }
                if (classes[i] < ruleNumbers[j])
                    ++i;
                else
                    ++j;
            }
        }
        if (m_main->stepToSameKey(entry, true) != 0)
            return false;
    }
}

// Builds the longest beginning a fitting rule of the given shape can have, with *shortest as the
// length below which the caller need not cut it. Shapes that remove characters spell them from the
// word; shapes that insert hold codes alone, since inserted text cannot be known from the word.
// False when the word is too short for the shape.
bool ruleStringPrefix(int shape, const uint8_t* word, const uint8_t* reversed, uint32_t b,
                      std::vector<uint8_t>& prefix, uint32_t* shortest) {
    prefix.clear();
    *shortest = 1;
    if (shape == 0) {
        // Removal at the end runs backwards through the word, hence the reversed copy. The minimum
        // of 2 demands at least one removed byte.
        prefix.push_back(2);
        prefix.insert(prefix.end(), reversed, reversed + std::min<uint32_t>(b, kMaxRulePrefix));
        *shortest = 2;
    } else if (shape == 1) {
        prefix.push_back(3);
    } else if (shape == 2) {
        prefix.push_back(1);
        prefix.insert(prefix.end(), word, word + std::min<uint32_t>(b, kMaxRulePrefix));
        *shortest = 2;
    } else if (shape == 3) {
        prefix.push_back(4);
    } else if (shape == 4) {
        prefix.push_back(10);
    } else if (shape <= 13) {
        const uint32_t k = static_cast<uint32_t>(shape - 4); // keep 1-9
        // At least one byte must remain to be removed after the kept ones.
        if (b < k + 1)
            return false;
        prefix.push_back(static_cast<uint8_t>(10 + k));
        prefix.push_back(2);
        // For "mouse" and k = 2 the prefix is 12 2 u o m: keep "se", then remove from the u
        // backwards.
        prefix.insert(prefix.end(), reversed + k,
                      reversed + k + std::min<uint32_t>(b - k, kMaxRulePrefix - 1));
        *shortest = 3;
    } else if (shape < kRuleStringShapes) {
        // Keep codes followed by an insertion; shape 14 gives code 11, which keeps one byte, and
        // each next shape keeps one more.
        prefix.push_back(static_cast<uint8_t>(11 + (shape - 14)));
        prefix.push_back(3);
        *shortest = 2;
    } else {
        return false;
    }
    return true;
}

// For each shape, looks for rules that begin with ever shorter pieces of the prefix and tries
// those whose character run ends there. For "running", the piece 2 g n i n meets the rule that
// removes "ning" as well as one that then inserts something; a rule removing "nning" belongs to
// the longer piece.
bool IndexSearch::searchByRuleStrings(const uint8_t* word, uint32_t length) {
    const uint32_t b = significantLength(word, length);
    std::vector<uint8_t> reversed(b);
    reverseBytes(reversed.data(), b, word);
    const size_t before = m_found.size();
    std::vector<uint8_t> prefix;
    for (int shape = 0; shape < kRuleStringShapes; ++shape) {
        uint32_t shortest = 1;
        if (!ruleStringPrefix(shape, word, reversed.data(), b, prefix, &shortest))
            continue;
        for (size_t n = prefix.size(); n >= shortest && n > 0; --n) {
            IndexPosition at;
            IndexFindRequest request;
            request.key = prefix.data();
            request.length = static_cast<uint32_t>(n);
            request.position = &at;
            request.codePage = m_inflection->codePage();
            // The prefix contains control codes and is already in the form of the stored keys, so
            // it must not be encoded as text.
            request.alreadyEncoded = true;
            // The result is ignored: even without an equal key, the position is where keys with
            // this beginning would start.
            m_inflection->find(request);
            if (!normalize(*m_inflection, at))
                continue;
            for (;;) {
                uint32_t keyLength = 0;
                const uint8_t* key = m_inflection->entryKey(at, &keyLength);
                if (!key || keyLength < n || std::memcmp(key, prefix.data(), n) != 0)
                    break;
                // A character here means the rule removes more than this piece says.
                if (keyLength != n && !isControlCode(key[n]))
                    break;
                tryRule(word, length, at);
                // Requires the entry number to rise, so the walk cannot circle on a position that
                // does not advance.
                const int32_t before = m_inflection->entryNumber(at);
                if (m_inflection->moveBy(1, at) != 0 || m_inflection->entryNumber(at) <= before)
                    break;
            }
        }
    }
    return m_found.size() > before;
}

// True means new entries were added. Entries already in m_found do not count, even if the word was
// looked up successfully.
bool IndexSearch::searchWord(const uint8_t* word, uint32_t length) {
    const size_t before = m_found.size();
    IndexPosition entry;
    if (findMain(word, length, &entry))
        collectSameKey(entry);
    inflections(word, length);
    return m_found.size() > before;
}

// Tries each split with at least two characters in front and three behind. The front must be in
// the main index as it stands; the rest may be inflected, follow a linking element or lack a
// doubled letter. With "Land" and "bank" indexed but not "esbank", "Landesbank" splits after
// "Land", drops "es" and finds "bank". The entries of the rest come before those of the front, and
// later splits are still tried after a success.
bool IndexSearch::searchCompound(const uint8_t* word, uint32_t length) {
    const uint32_t chars = charCount(word, length, m_codePage);
    if (chars < 5)
        return false;
    const size_t before = m_found.size();
    // A longer link stands before the shorter ones it begins with. If the rest after "ens" is not
    // found, "en" and "e" still get their turn.
    static const char* const kLinks[] = {"ens", "es", "en", "s", "e", "n"};
    for (uint32_t split = 2; split + 3 <= chars; ++split) {
        const uint32_t cut = charBytes(word, length, m_codePage, split);
        IndexPosition firstPart;
        if (!findMain(word, cut, &firstPart))
            continue;
        const uint8_t* rest = word + cut;
        const uint32_t restLength = length - cut;
        bool found = searchWord(rest, restLength);
        if (!found) {
            for (const char* link : kLinks) {
                const uint32_t n = static_cast<uint32_t>(std::strlen(link));
                if (restLength <= n)
                    continue;
                bool same = true;
                // Setting bit 0x20 turns ASCII capitals into small letters, which is how the links
                // are written.
                for (uint32_t i = 0; i < n && same; ++i)
                    same = (rest[i] | 0x20) == static_cast<uint8_t>(link[i]);
                if (same && searchWord(rest + n, restLength - n)) {
                    found = true;
                    break;
                }
            }
        }
        // Restores a letter that was written twice instead of three times where the parts meet:
        // "Schiffahrt" splits into "Schiff" and "ahrt", and the repeated f gives "fahrt".
        if (!found && cut >= 2 && word[cut - 1] == word[cut - 2]) {
            std::vector<uint8_t> doubled(1, word[cut - 1]);
            doubled.insert(doubled.end(), rest, rest + restLength);
            found = searchWord(doubled.data(), static_cast<uint32_t>(doubled.size()));
        }
        if (found)
            collectSameKey(firstPart);
    }
    return m_found.size() > before;
}

// Appends to results without clearing it, direct matches before inflected ones, and returns
// whether this search found anything. False also covers a closed main index and a word that cannot
// be converted.
bool IndexSearch::search(const uint8_t* word, uint32_t length,
                         std::vector<IndexSearchResult>& results, bool compoundOnRequest,
                         bool compound, bool inflectionSearch, int32_t codePage) {
    m_found.clear();
    m_seen.clear();
    m_mainFinds.clear();
    if (!m_main || !m_main->isOpen() || (!word && length))
        return false;
    const int32_t page = m_main->codePage();
    // The later steps cut and join bytes, so an index of 16-bit keys is searched with UTF-8 text.
    m_codePage = (page == 65001 || page == 65002) ? 65001 : 1252;
    if (!convertWord(word, length, codePage, m_codePage, m_work))
        return false;
    std::vector<uint8_t> text = m_work;
    // Elision: "l'homme" is looked up as "homme".
    if (primaryLanguage() != 9) {
        if (m_codePage == 1252) {
            // 0x92 is the typographic apostrophe of 1252. The size test keeps at least one byte
            // after it, so "l'" alone stays whole. The apostrophe must be the second character.
            if (text.size() > 2 && (text[1] == '\'' || text[1] == 0x92))
                text.erase(text.begin(), text.begin() + 2);
        } else if (!text.empty()) {
            // The first letter may take several bytes in UTF-8, and the typographic apostrophe
            // U+2019 takes three (E2 80 99).
            const uint32_t first =
                charBytes(text.data(), static_cast<uint32_t>(text.size()), 65001, 1);
            const uint8_t* second = text.data() + first;
            const size_t left = text.size() - first;
            uint32_t secondLength = 0;
            if (left >= 1 && second[0] == '\'')
                secondLength = 1;
            else if (left >= 3 && second[0] == 0xE2 && second[1] == 0x80 && second[2] == 0x99)
                secondLength = 3;
            if (secondLength && left > secondLength)
                text.erase(text.begin(), text.begin() + first + secondLength);
        }
    }
    const uint8_t* w = text.data();
    const uint32_t n = static_cast<uint32_t>(text.size());
    IndexPosition entry;
    if (findMain(w, n, &entry))
        collectSameKey(entry);
    if (inflectionSearch)
        inflections(w, n);
    if (m_found.empty()) {
        const uint16_t language = primaryLanguage();
        const bool compoundLanguage = language == 6 || language == 7 || language == 19;
        // For the three languages above, splitting is on unless it is left to request and not
        // requested; for the others it needs both flags.
        const bool run =
            compoundLanguage ? !(compoundOnRequest && !compound) : (compoundOnRequest && compound);
        if (run)
            searchCompound(w, n);
    }
    for (const IndexPosition& p : m_found)
        results.push_back({p, m_main});
    return !m_found.empty();
}

bool IndexSearch::searchText(const WideString& word, std::vector<IndexSearchResult>& results,
                             bool compoundOnRequest, bool compound, bool inflectionSearch) {
    return search(reinterpret_cast<const uint8_t*>(word.data()), word.length() * 2, results,
                  compoundOnRequest, compound, inflectionSearch, 65002);
}

// The values are flat entry numbers of the main index, whichever index the tag comes from. Tags
// with more than one value per item are ignored. A number out of range is recorded as
// kIndexPastEnd; the INT32_MAX test keeps the cast valid.
void IndexSearch::collectReferencedEntries(IndexTagReader& tags, uint32_t tag, IndexPosition entry,
                                           std::vector<IndexPosition>& out) {
    std::vector<uint32_t> values;
    uint32_t perEntry = 0;
    if (!readTag(tags, entry, tag, values, &perEntry) || perEntry != 1)
        return;
    for (uint32_t value : values) {
        if (value >= m_main->entryTotal() || value > INT32_MAX)
            out.push_back(kIndexPastEnd);
        else
            out.push_back(m_main->positionOf(static_cast<int32_t>(value)));
    }
}

// The tag holds a flat list of number and value pairs: for 3, 5, 8, 2 the number 8 gives 2. 0xFF
// means that no pair, entry or second index was found. An odd last value is ignored.
uint8_t IndexSearch::pairedValue(const WideString& name, uint32_t number, uint32_t tag) {
    if (!m_second || !m_secondTags)
        return 0xFF;
    IndexPosition entry;
    if (!m_second->findText(name, &entry, true))
        return 0xFF;
    std::vector<uint32_t> pairs;
    if (!readTag(*m_secondTags, entry, tag, pairs))
        return 0xFF;
    for (size_t i = 0; i + 1 < pairs.size(); i += 2)
        if (pairs[i] == number)
            return static_cast<uint8_t>(pairs[i + 1]);
    return 0xFF;
}

// Asks the directory index for the named field in the main, second and third index in that order;
// the first that has it wins and is given in *reader. -1 when none has it. Unlike
// IndexReader::open, openIndexByKind gives true on success.
int32_t IndexSearch::fieldIndex(const char16_t* name, uint32_t length, IndexReader** reader) {
    if (reader)
        *reader = nullptr;
    IndexReader directory;
    if (!m_owner || !name || !m_owner->openIndexByKind(kIndexNamesKind, directory))
        return -1;
    for (IndexReader* index : {m_main, m_second, m_third}) {
        if (!index || !index->isOpen())
            continue;
        const uint32_t tag =
            namedFieldTag(directory, name, length, index->headerRecordNumber(), nullptr);
        if (tag != 0xFF) {
            if (reader)
                *reader = index;
            return static_cast<int32_t>(tag);
        }
    }
    return -1;
}

// Gives the reader of a named index in *out, opening it on first use, and returns the value paired
// with it under the main index's name. *out can be set while the result is 0xFF, when the index
// exists but has no pair. The reader belongs to this object and lives as long as it does.
uint8_t IndexSearch::subIndex(const char16_t* name, uint32_t length, IndexReader** out) {
    if (out)
        *out = nullptr;
    const WideString wanted = [&] {
        WideString w;
        w.append(name, length);
        return w;
    }();
    IndexReader* found = nullptr;
    for (auto& index : m_subIndexes) {
        WideString indexName;
        // getName gives true for an empty name, so an unnamed index cannot match.
        if (!index->getName(indexName) && indexName == wanted) {
            found = index.get();
            break;
        }
    }
    if (!found) {
        if (!m_owner)
            return 0xFF;
        auto index = std::make_unique<IndexReader>();
        if (!m_owner->openNamedIndex(name, length, 0, *index))
            return 0xFF;
        found = index.get();
        m_subIndexes.push_back(std::move(index));
    }
    if (out)
        *out = found;
    WideString mainName;
    m_main->getName(mainName);
    // Pairs are keyed by the record number relative to the base record: header record 120 with
    // base 100 is looked up as 20.
    const int32_t number = static_cast<int32_t>(found->headerRecordNumber()) - found->baseRecord();
    return number < 0 ? 0xFF : pairedValue(mainName, static_cast<uint32_t>(number), 7);
}

// Takes direct matches in the main index first. Failing that, equal keys of the third index lead
// to main entries through tag 5, and failing that, keys sharing the word's stem do so through tag
// 4. Appends to results; *found repeats the return value.
bool IndexSearch::searchCjk(const WideString& word, std::vector<IndexSearchResult>& results,
                            bool* found) {
    if (found)
        *found = false;
    if (!m_main || !m_main->isOpen())
        return false;
    std::vector<IndexPosition> hits;
    IndexPosition entry;
    if (m_main->findText(word, &entry, false)) {
        for (;;) {
            hits.push_back(entry);
            if (m_main->stepToSameKey(entry, true) != 0)
                break;
        }
    } else if (m_third && m_thirdTags) {
        if (m_third->findText(word, &entry, false)) {
            for (;;) {
                collectReferencedEntries(*m_thirdTags, 5, entry, hits);
                if (m_third->stepToSameKey(entry, true) != 0)
                    break;
            }
        } else {
            // The stem runs up to the last ideograph, which drops an ending in kana: 食べる is cut to
            // 食. A word without ideographs has no stem and finds nothing here.
            uint32_t stem = word.length();
            while (stem > 0 && !isCjkIdeographUnit(word.data()[stem - 1]))
                --stem;
            if (stem > 0) {
                WideString stemText;
                stemText.append(word.data(), stem);
                IndexPosition at;
                // Only the position matters: it is where the keys that begin with the stem start,
                // whether or not the stem itself is a key.
                m_third->findText(stemText, &at, false);
                while (normalize(*m_third, at)) {
                    WideString key;
                    // The keys are sorted, so the first one without the stem ends the run.
                    if (m_third->readEntryKey(key, at) || key.length() < stem ||
                        std::memcmp(key.data(), stemText.data(), stem * 2) != 0)
                        break;
                    // Another ideograph after the stem makes it a different word: for 食, the key
                    // 食べた is used and 食堂 is passed over, but the walk goes on.
                    bool ideographAfter = false;
                    for (uint32_t i = stem; i < key.length(); ++i)
                        ideographAfter = ideographAfter || isCjkIdeographUnit(key.data()[i]);
                    if (!ideographAfter)
                        collectReferencedEntries(*m_thirdTags, 4, at, hits);
                    const int32_t before = m_third->entryNumber(at);
                    if (m_third->moveBy(1, at) != 0 || m_third->entryNumber(at) <= before)
                        break;
                }
            }
        }
    }
    // Several keys can refer to the same main entry. The first occurrence is kept, so results stay
    // in the order of discovery, and positions without a record are dropped.
    std::set<std::pair<int32_t, int32_t>> seen;
    bool any = false;
    for (const IndexPosition& p : hits) {
        if (p.record < 0 || !seen.insert({p.record, p.entry}).second)
            continue;
        results.push_back({p, m_main});
        any = true;
    }
    if (found)
        *found = any;
    return any;
}
