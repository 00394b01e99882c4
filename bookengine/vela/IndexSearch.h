#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bookengine/base/WideString.h"
#include "bookengine/vela/IndexReader.h"
#include "bookengine/vela/IndexTagReader.h"

class VelaBook;

// One found main-index entry.
struct IndexSearchResult {
    IndexPosition position;
    IndexReader* index = nullptr;
};

// Applies a rule string of an inflection index to a word (direction 0:
// inflected to base form, 1: base to inflected). Removed and kept
// characters are checked against what is left of the word (and, with
// verify, removed ones against the rule); the output is at most 255 bytes.
// The result lives in buffer; null when the rule does not apply.
const uint8_t* applyInflectionRule(std::vector<uint8_t>& buffer, int direction, const uint8_t* word,
                                   uint32_t length, const uint8_t* rule, uint32_t ruleLength,
                                   uint32_t* outLength, bool verify);

// The rule-string shapes the search tries, in order.
constexpr int kRuleStringShapes = 23;
// The longest inflection-index key a shape looks up for a word whose first
// b bytes count (reversed: those bytes in reverse), and in *shortest the
// shortest of its prefixes looked up; false when the shape does not apply.
bool ruleStringPrefix(int shape, const uint8_t* word, const uint8_t* reversed, uint32_t b,
                      std::vector<uint8_t>& prefix, uint32_t* shortest);

// Finds the main-index entries of a dictionary word: the word itself, base
// forms through the inflection index, and parts of compounds.
class IndexSearch {
public:
    IndexSearch(IndexReader* main, IndexReader* second, IndexReader* third, IndexReader* inflection,
                uint16_t language, VelaBook* owner);
    ~IndexSearch();
    IndexSearch(const IndexSearch&) = delete;
    IndexSearch& operator=(const IndexSearch&) = delete;

    bool search(const uint8_t* word, uint32_t length, std::vector<IndexSearchResult>& results,
                bool compoundOnRequest, bool compound, bool inflections, int32_t codePage);
    bool searchText(const WideString& word, std::vector<IndexSearchResult>& results,
                    bool compoundOnRequest, bool compound, bool inflections);
    // Chinese, Japanese and Korean words (16-bit text).
    bool searchCjk(const WideString& word, std::vector<IndexSearchResult>& results, bool* found);
    // The value the second index pairs with a number under tag 6 or 7
    // (0xFF for none).
    uint8_t pairedValue(const WideString& name, uint32_t number, uint32_t tag);
    // The sub-index of that name (opened through the owner when needed) and
    // the value recorded for it; 0xFF without one.
    uint8_t subIndex(const char16_t* name, uint32_t length, IndexReader** out);

    // The column (tag) of a field the book's index-names directory names for
    // the main, second or third index, with that index in *reader; -1 for a
    // name that is not a column of the search.
    int32_t fieldIndex(const char16_t* name, uint32_t length, IndexReader** reader);

    // 0 none, 1 suffix kind, 2 rule kind.
    int inflectionKind();
    uint16_t primaryLanguage() const { return m_language & 0x3FF; }

private:
    bool findMain(const uint8_t* key, uint32_t length, IndexPosition* position);
    void collectSameKey(IndexPosition position);
    bool addResult(IndexPosition position);
    // How much of the word the main index's collation weighs, capped.
    uint32_t significantLength(const uint8_t* word, uint32_t length);
    bool searchBySuffixTable(const uint8_t* word, uint32_t length);
    bool searchByRuleStrings(const uint8_t* word, uint32_t length);
    bool tryRule(const uint8_t* word, uint32_t length, IndexPosition ruleEntry);
    bool searchWord(const uint8_t* word, uint32_t length);
    bool searchCompound(const uint8_t* word, uint32_t length);
    bool entryHasClass(IndexPosition position, const std::vector<uint32_t>& filters);
    void collectReferencedEntries(IndexTagReader& tags, uint32_t tag, IndexPosition entry,
                                  std::vector<IndexPosition>& out);
    bool readTag(IndexTagReader& tags, IndexPosition entry, uint32_t tag,
                 std::vector<uint32_t>& values, uint32_t* perEntry = nullptr);
    bool inflections(const uint8_t* word, uint32_t length);
    // The position, or the first entry after it when it names none.
    bool normalize(IndexReader& index, IndexPosition& position);

    IndexReader* m_main;
    IndexReader* m_second;
    IndexReader* m_third;
    IndexReader* m_inflection;
    uint16_t m_language;
    std::unique_ptr<IndexTagReader> m_mainTags;
    std::unique_ptr<IndexTagReader> m_secondTags;
    std::unique_ptr<IndexTagReader> m_thirdTags;
    std::unique_ptr<IndexTagReader> m_ruleTags;
    std::unique_ptr<IndexTagReader> m_filterTags;
    std::vector<uint8_t> m_ruleBuffer;
    std::vector<uint8_t> m_work;
    VelaBook* m_owner;
    std::vector<std::unique_ptr<IndexReader>> m_subIndexes;
    int32_t m_codePage = 65001;
    int m_kind = -1;
    // Results in discovery order, with a set beside them for the duplicate test.
    std::vector<IndexPosition> m_found;
    std::set<std::pair<int32_t, int32_t>> m_seen;
    // Main-index look-ups of this search: candidate bytes to (found, position).
    static constexpr size_t kMaxCachedFinds = 4096;
    std::unordered_map<std::string, std::pair<bool, IndexPosition>> m_mainFinds;
};
