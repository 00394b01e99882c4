#pragma once

#include <cstdint>
#include <vector>

#include "bookengine/base/EntryCollection.h"
#include "bookengine/base/WideString.h"
#include "bookengine/content/FuzzyQuery.h"
#include "bookengine/vela/IndexReader.h"
#include "bookengine/vela/IndexTagReader.h"
#include "bookengine/vela/KeyPattern.h"

#include <memory>

class IndexTable;
class ScriptRecordSet;

// The letters of an anagram clause and the scratch copy a test uses up.
struct AnagramLetters {
    LetterCountTable table;
    CountedArray<LetterCountEntry> scratch;
    // The letters and blanks a key may leave unused besides the letters the
    // index cannot encode (never matched); negative: no key is an anagram.
    int64_t spare = 0;
    uint32_t total = 0; // letters of the table
    bool jumps = false; // exact anagram: the walk jumps between candidate keys
    // For the jumps, each letter's weight and place in the key order, and
    // the letters (indexes into the table) in that order.
    std::vector<uint32_t> letterWeight;
    std::vector<uint64_t> letterOrder;
    std::vector<uint32_t> keyOrder;
};

// The last answer of a subtree in one walk direction: its first match at or
// after from (forward), or its last at or before from (backward), valid for
// the query's list generation.
struct QueryWalkMemo {
    uint32_t generation = 0;
    int64_t from = -1;
    int64_t result = 0;
};

// One element of a query's postfix clause list.
struct QueryClause {
    enum Kind : int32_t {
        Or = 0,
        And = 1,
        LeftAnd = 2,
        Root = 3,
        Negate = 4,
        InKeyTable = 5,
        NotInKeyTable = 6,
        InList = 7,
        NotInList = 8,
        Like = 9,
        NotLike = 10,
        Anagram = 11,
        NotAnagram = 12,
        HasTag = 13,
        LacksTag = 14,
        KeyEquals = 15,
        KeyDiffers = 16,
        All = 17,
        None = 18,
    };
    int32_t kind = All;
    std::vector<uint8_t> postings;     // kinds 7/8: a copy of the tag's values
    const uint8_t* external = nullptr; // or the caller's bytes, read in place
    uint32_t externalLength = 0;
    const uint8_t* listData() const { return external ? external : postings.data(); }
    uint32_t listLength() const {
        return external ? externalLength : static_cast<uint32_t>(postings.size());
    }
    // The walk's place in the list: the last integer found (offset, value).
    mutable int64_t cursor = -1;
    mutable int64_t cursorNext = 0; // the offset after it
    mutable uint32_t cursorValue = 0;
    mutable int64_t lastStart = -1; // the list's last integer, read once
    mutable uint32_t lastValue = 0;
    mutable uint64_t density = 0;            // list bytes per value (16.16), 0 unknown
    int32_t tag = -1;                        // kinds 13/14
    IndexReader* other = nullptr;            // kinds 5-8: the other table's index
    IndexTable* otherTable = nullptr;        // and its table (held by the query)
    std::shared_ptr<AnagramLetters> anagram; // kinds 11/12
    int64_t firstEqual = -1;                 // kinds 15/16: the run of equal keys
    int64_t lastEqual = -1;
    // kinds 9/10: literal characters leading the pattern, where the keys
    // that begin with them lie together
    uint32_t prefixChars = 0;
    int64_t prefixStart = 0;  // the prefix's insertion point
    int64_t prefixEnd = 0;    // and the end of the keys that begin with it
    KeyPattern likePattern;   // the pattern as weights, made once
    KeyPattern prefixPattern; // its prefix followed by anything
    // The subtree's last answer in each walk direction (forward, backward).
    mutable QueryWalkMemo memo[2];
    // The entries the subtree rooted here can match lie in [rangeStart,
    // rangeEnd); about `expected` of them do. Walks start and stop by the
    // range, and an AND is driven by its operand expected to match fewer.
    int64_t rangeStart = 0;
    int64_t rangeEnd = INT64_MAX;
    int64_t expected = INT64_MAX;
    int32_t size = 1;  // clauses in the subtree rooted here
    int32_t depth = 1; // levels of that subtree
    bool active = false;
};

// A boolean condition over the entries of one index, walked lazily in
// index order by flat entry number (-1 before the first, -2 past the last).
// Every step ends strictly past its start in the walk direction.
class QueryResult : public EntryCollection {
public:
    static constexpr int32_t kMaxDepth = 256;
    static constexpr int64_t kBof = -1;
    static constexpr int64_t kEof = -2;
    // A walk forward finds the first match at or after an entry number, a
    // walk backward the last at or before it.
    enum class Direction { Forward, Backward };

    // On a table (a counted reference is taken): its companion n-gram and
    // inflection tables, its address and record sets come with it.
    explicit QueryResult(IndexTable* table);
    // On a bare index (in-memory indexes without a book).
    explicit QueryResult(IndexReader* table);
    ~QueryResult() override;
    QueryResult(const QueryResult&) = delete;
    QueryResult& operator=(const QueryResult&) = delete;

    // The entry collection of the matches: positions are flat entry numbers.
    CollectionPosition previous(CollectionPosition position) override;
    CollectionPosition next(CollectionPosition position) override;
    bool entryText(CollectionPosition position, WideString& out) override;
    bool formattedText(CollectionPosition position, uint32_t flags, WideString& out) override;
    void keyData(CollectionPosition, CollectionKeyData& out) override { out.clear(); }
    int32_t icon(CollectionPosition) override { return -1; }
    bool shortIdentifier(CollectionPosition, uint32_t, WideString& out) override {
        out.setEmpty();
        return false;
    }
    bool collectionName(WideString&, bool) override { return false; }
    void setTitle(const WideString&) override {}
    int32_t encodePosition(CollectionPosition position) override {
        return encodeCollectionPosition(position);
    }
    CollectionPosition decodePosition(int32_t number) override {
        return decodeCollectionPosition(number);
    }
    int32_t count() override { return 0; }
    int32_t indexOf(CollectionPosition) override { return -1; }
    // A ScriptRecordSet over this query at the entry, stored in the target's
    // value store as an object value; 1 when it cannot be made or stored (it
    // is destroyed then), 15 for a target that is no ScriptValueTarget.
    int32_t newRecordSet(CollectionPosition position, const RecordSetTarget& target) override;
    void reserved16() override {}
    void reserved17() override {}

    // Building: each appends one clause (or negates, kind 4); false on failure
    // with the list unchanged.
    bool addOperator(int32_t kind);
    bool addTableClause(IndexTable* table, IndexPosition position, uint32_t tag, bool negate);
    bool addTableClause(IndexReader* table, IndexPosition position, uint32_t tag, bool negate);
    // Kind 7 (8) marked active, its list loaded later by loadTagList.
    bool addTagListClause(IndexTable* table, bool negate);
    bool addTagListClause(IndexReader* table, bool negate);
    // Loads the posting list of the n-th active clause from the tag at the
    // position of its table; false when it cannot be read.
    bool loadTagList(uint32_t n, IndexPosition position, uint32_t tag);
    // Kind 5 (6): the entry's key is (is not) a key of the other table.
    bool addKeyTableClause(IndexTable* table, bool negate);
    bool addKeyTableClause(IndexReader* table, bool negate);
    // A posting list given directly as its run of ascending forward integers,
    // read in place: the bytes must outlive the query.
    bool addPostingClause(const uint8_t* values, uint32_t length, bool negate);
    bool addTagClause(int32_t tag, bool negate);
    bool addConstantClause(bool all);
    // Kinds 9-12, 15 and 16 (16-bit text) in the index's key form; for 9,
    // 10, 15 and 16 a text the index cannot encode becomes kind 18 (9, 15)
    // or 17 (10, 16). Kinds 11/12: letters ("?" one letter of any kind),
    // optionally "%" and a decimal number n, the letters a key may leave
    // unused (saturating); anything else after "%" fails.
    bool addTextClause(const WideString& text, int32_t kind);
    // Kind 11 (12) over letters already in the key form (big-endian units in
    // an ordinal index); letters of weight 0 are dropped. missingLetters:
    // letters of the text the index cannot encode, which no key holds.
    bool addAnagramClause(const uint8_t* letters, uint32_t length, bool negate,
                          uint32_t requestedLength, int32_t blankCount,
                          uint32_t missingLetters = 0);

    // Kind 9 (10 when negated): single matches one character, any a run. A
    // pattern the index cannot encode matches nothing (everything negated).
    // With a companion n-gram table, the posting lists of the two rarest
    // n-grams of the pattern are joined to it by AND where they narrow more
    // than its literal prefix does (setNgramUse). When narrowing, a term
    // for which fewer than two of: a literal prefix of three letters, a
    // literal prefix, a kept n-gram, hold is refused (false, nothing added).
    bool addLikeClause(const WideString& pattern, bool negate, char16_t single = u'_',
                       char16_t any = u'%', bool narrow = false);
    // One element of a LIKE pattern in the index's key form.
    struct PatternPiece {
        enum Kind : uint8_t { Literal, Single, Any };
        Kind kind;
        uint32_t code; // a literal's stored code: a byte or an ordinal
    };
    // addLikeClause over a pattern already in the key form (the walks and
    // the n-gram choice as there; single and any only name the wildcards'
    // preferred codes in the pattern's key text).
    bool addKeyPatternClause(const std::vector<PatternPiece>& pieces, bool negate,
                             bool narrow = false, char16_t single = u'_', char16_t any = u'%');
    // Chooses the n-grams of the pattern (per run: letters and pairs; the
    // first run's letters from the start, the last run's from the end) in
    // the companion; true when a lookup failed.
    static bool addNgramClauses(const FuzzyQuery& query, bool units, const uint8_t* table,
                                uint32_t tableLength, IndexReader& companion,
                                NgramSelection& selection);
    // Looks an n-gram key up in the companion (already encoded, exact) and
    // keeps its posting list in the selection when it is among the two
    // shortest (tags 1 and 37 give posting tag 37, 2 and 39 tag 39; the
    // last in TAGX order counts). True when the key is not there.
    static bool collectKeyTagMatches(IndexReader& table, const uint8_t* key, uint32_t length,
                                     IndexTagReader& tags, NgramSelection& selection);
    // The companion used by LIKE clauses (a bare-index query has none
    // unless given one).
    void setCompanionReader(IndexReader* companion) { m_companionReader = companion; }
    // When a LIKE clause joins the companion's posting lists: by cost (only
    // when they leave fewer entries to test than the walk of the pattern's
    // literal prefix reads), always (whatever the companion gives), or
    // never. The matches are the same; only the work differs.
    enum class NgramUse { ByCost, Always, Never };
    void setNgramUse(NgramUse use) { m_ngramUse = use; }

    // The list-all flag: while it is set, a query whose last clause is a
    // root (kind 3) steps through every entry of the table.
    void setIndexOnly(bool on) {
        m_indexOnly = on;
        ++m_generation;
    }
    bool indexOnly() const { return m_indexOnly; }
    // Set once the clauses hold a "+=" join or a root (kinds 2 and 3): the
    // matches come in groups.
    bool grouped() const { return m_hasKind2or3; }
    uint32_t clauseCount() const { return static_cast<uint32_t>(m_clauses.size()); }
    const QueryClause& clause(uint32_t i) const { return m_clauses[i]; }
    uint32_t countActiveClauses() const;
    // The table of the n-th active clause with a reference added; null.
    IndexTable* clauseTable(uint32_t n) const;
    IndexTable* table() const { return m_indexTable; }
    IndexReader* reader() const { return m_table; }
    // The table's address; false without a table.
    bool tableUrl(WideString& out) const;
    // The inflected forms of the key text for every tag-42 value (a rule
    // number) of the entry: the first inflection entry of that number (its
    // tag 27) whose rule applies to the key gives one text, appended.
    void inflectionsOf(IndexPosition position, const WideString& key, std::vector<WideString>& out);
    // A bounded step: tag clauses try at most 10 entries, then give the
    // entry reached as it stands and clear the request.
    void requestBoundedStep(bool on) { m_bounded = on; }
    bool boundedStepPending() const { return m_bounded; }
    // Complete subtrees not yet joined by an operator.
    uint32_t openSubtrees() const { return static_cast<uint32_t>(m_roots.size()); }

    // Walking by flat entry number.
    int64_t seek(int64_t from);
    int64_t nextMatch(int64_t from);
    int64_t previousMatch(int64_t from);
    int64_t randomMatch();
    // The same by position.
    IndexPosition seekPosition(IndexPosition from);
    IndexPosition nextPosition(IndexPosition from);
    IndexPosition previousPosition(IndexPosition from);

    // The first match at or after the first entry.
    IndexPosition firstMatch();
    // The matching entry of a key (16-bit text): with first, its first
    // match; otherwise the match after position when it has that key. False
    // and past the end when there is none.
    bool findKey(bool first, const WideString& key, IndexPosition& position);
    // Whether the n-th active clause holds for the entry.
    bool evaluateClause(uint32_t n, IndexPosition position);

    // Value groups of a tag at the entry after its redirects.
    uint32_t tagGroupCount(IndexPosition position, uint32_t tag);

    int64_t entryTotal() const {
        if (!m_table || !m_table->isOpen())
            return 0;
        const uint64_t total = m_table->entryTotal();
        return total > INT32_MAX ? INT32_MAX : static_cast<int64_t>(total);
    }
    uint32_t seed() const { return m_seed; }
    void setSeed(uint32_t seed) { m_seed = seed; }

private:
    bool pushLeaf(QueryClause clause);
    // The range and expected matches of clause i, from its kind and its
    // operands' (which come before it).
    void planClause(int32_t i);
    void planClauses(int32_t first, int32_t last);
    // Entries a posting list of that many bytes holds, about.
    int64_t listEntries(uint64_t bytes) const;
    // The first entry from start whose key does not begin with the LIKE
    // clause's prefix (the run of keys that do is searched, not read).
    int64_t prefixRunEnd(const QueryClause& c, int64_t start);
    // In the subtree rooted at clause i, the match nearest n in the walk
    // direction (n itself when it matches); kEof or kBof when there is none.
    int64_t walk(Direction d, int32_t i, int64_t n);
    int64_t walkOnce(Direction d, int32_t i, int64_t n);
    int64_t leafWalk(Direction d, const QueryClause& c, int64_t n);
    int64_t leafStep(Direction d, const QueryClause& c, int64_t n);
    bool entryHasTag(int64_t n, int32_t tag);
    int64_t tagWalk(Direction d, const QueryClause& c, int64_t n);
    bool entryInKeyTable(const QueryClause& c, int64_t n, std::vector<uint8_t>* nextOther);
    int64_t keyTableWalk(Direction d, const QueryClause& c, int64_t n);
    bool entryIsAnagram(const QueryClause& c, int64_t n);
    bool buildAnagramKey(const QueryClause& c, int64_t n, bool forward, std::vector<uint8_t>& key);
    int64_t anagramWalk(Direction d, const QueryClause& c, int64_t n);
    // The entry number of a look-up's insertion point (the total past the end).
    int64_t insertionNumber(IndexPosition at) const;
    // The insertion number of an encoded key (the first entry at or after it).
    int64_t insertionNumberOfKey(const uint8_t* key, uint32_t length);
    // Where the walk goes on from n towards an encoded key: forward the first
    // entry at or after the key, backward the last at or before it; always
    // strictly past n in the walk direction, whatever the look-up says.
    int64_t jumpToKey(Direction d, const std::vector<uint8_t>& key, int64_t n);
    // The first and last entry numbers of the entries whose key is the key
    // (in the index's key form); false (and both -1) when there is none.
    bool keyRun(const std::vector<uint8_t>& key, int64_t& first, int64_t& last);
    IndexReader* companion();
    bool holdTable(IndexTable* table);
    // The table of the clause just added, held while the query lives; false
    // (and the clause taken back) when memory runs out.
    bool holdClauseTable(IndexTable* table);
    bool isTestedLeaf(int32_t i) const;
    // The entry's record cannot be read (scans end there).
    bool unreadable(int64_t n);
    // The entry's stored key; null when its record cannot be read.
    const uint8_t* readableKey(int64_t n, uint32_t* length);
    // Whether the tested leaf holds for the entry: 1 yes, 0 no, -1 when the
    // entry cannot be read.
    int testedLeafHolds(const QueryClause& c, int64_t n);
    bool leafHolds(const QueryClause& c, int64_t n);
    bool entryLike(const QueryClause& c, int64_t n);
    int64_t likeWalk(Direction d, const QueryClause& c, int64_t n);
    bool listed(const QueryClause& c, int64_t n, const uint8_t** at);
    int64_t listForward(const QueryClause& c, int64_t n);
    int64_t intersectLists(const QueryClause& l, const QueryClause& r, int64_t n, bool* handled);
    void mergeLists(const QueryClause& l, const QueryClause& r, int64_t& a, int64_t& b);
    const uint8_t* searchList(const QueryClause& c, const uint8_t* low, uint32_t lowValue,
                              uint32_t target, uint32_t* value, uint32_t* foundLength);
    int64_t listBackward(const QueryClause& c, int64_t n);
    int64_t complementForward(const QueryClause& c, int64_t n);
    int64_t complementBackward(const QueryClause& c, int64_t n);
    int32_t leftOf(int32_t i) const { return i - 1 - m_clauses[static_cast<size_t>(i - 1)].size; }
    bool walksEverything() const;
    // A list with open subtrees is evaluated at its last complete one.
    int32_t walkedRoot() const {
        return m_roots.empty() ? static_cast<int32_t>(m_clauses.size() - 1) : m_roots.back();
    }

    std::unique_ptr<IndexTagReader> m_tags; // on the table, made on first use
    IndexTable* m_indexTable = nullptr;     // counted
    IndexTable* m_companionTable = nullptr; // counted, fetched on first need
    IndexReader* m_companionReader = nullptr;
    bool m_companionFetched = false;
    std::vector<IndexTable*> m_heldTables; // counted: the clauses' tables
    std::vector<uint16_t> m_weights16;     // the 16-bit weights, native order
    bool m_bounded = false;
    uint32_t m_generation = 1; // changes whenever kept answers may be stale
    std::vector<QueryClause> m_clauses;
    std::vector<int32_t> m_roots; // roots of the complete subtrees, in order
    IndexReader* m_table;
    int64_t m_total = 0; // entries of the table, fixed for one walk
    bool m_indexOnly = true;
    bool m_hasKind2or3 = false;
    NgramUse m_ngramUse = NgramUse::ByCost;
    uint32_t m_seed = 0;
};

// Bytes that the forward integers of all values in [from, to) take.
uint64_t varintRunBytes(uint64_t from, uint64_t to);
