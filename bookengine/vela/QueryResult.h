#pragma once

#include <cstdint>
#include <vector>

#include "bookengine/base/WideString.h"
#include "bookengine/script/EntryCollection.h"
#include "bookengine/vela/IndexReader.h"
#include "bookengine/vela/IndexTagReader.h"

#include <memory>

// One element of a query's postfix clause list.
struct QueryClause {
    enum Kind : int32_t {
        Or = 0, And = 1, LeftAnd = 2, Root = 3, Negate = 4,
        InKeyTable = 5, NotInKeyTable = 6, InList = 7, NotInList = 8,
        Like = 9, NotLike = 10, Anagram = 11, NotAnagram = 12,
        HasTag = 13, LacksTag = 14, KeyEquals = 15, KeyDiffers = 16,
        All = 17, None = 18,
    };
    int32_t kind = All;
    std::vector<uint8_t> postings; // kinds 7/8: a copy of the tag's values
    const uint8_t* external = nullptr; // or the caller's bytes, read in place
    uint32_t externalLength = 0;
    const uint8_t* listData() const { return external ? external : postings.data(); }
    uint32_t listLength() const {
        return external ? externalLength : static_cast<uint32_t>(postings.size());
    }
    // The walk's place in the list: the last integer found (offset, value).
    mutable int64_t cursor = -1;
    mutable uint32_t cursorValue = 0;
    int32_t tag = -1;              // kinds 13/14
    int64_t firstEqual = -1;       // kinds 15/16: the run of equal keys
    int64_t lastEqual = -1;
    // kinds 9/10: the pattern in the index's key form, split at "%"
    std::vector<uint8_t> pattern;
    std::vector<uint32_t> segments; // lengths in characters
    uint16_t wildcard = '_';
    uint32_t prefixChars = 0;       // literal characters leading the pattern
    int64_t prefixStart = 0;        // the prefix's insertion point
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
    // The record set of a query row is the script layer's; not made here.
    int32_t newRecordSet(CollectionPosition, void** out) override {
        if (out)
            *out = nullptr;
        return 15;
    }
    void reserved16() override {}
    void reserved17() override {}

    // Building: each appends one clause (or negates, kind 4); false on failure
    // with the list unchanged.
    bool addOperator(int32_t kind);
    bool addTableClause(IndexReader* table, IndexPosition position, uint32_t tag, bool negate);
    // A posting list given directly as its run of ascending forward integers,
    // read in place: the bytes must outlive the query.
    bool addPostingClause(const uint8_t* values, uint32_t length, bool negate);
    bool addTagClause(int32_t tag, bool negate);
    bool addConstantClause(bool all);
    // Kinds 15 and 16 (16-bit text); a text the index cannot encode becomes
    // kind 18 (15) or 17 (16).
    bool addTextClause(const WideString& text, int32_t kind);

    // Kind 9 (10 when negated): "_" matches one character, "%" any run. A
    // pattern the index cannot encode matches nothing (everything negated).
    bool addLikeClause(const WideString& pattern, bool negate);

    void setIndexOnly(bool on) { m_indexOnly = on; }
    bool indexOnly() const { return m_indexOnly; }
    uint32_t clauseCount() const { return static_cast<uint32_t>(m_clauses.size()); }
    const QueryClause& clause(uint32_t i) const { return m_clauses[i]; }
    uint32_t countActiveClauses() const;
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

    // Value groups of a tag at the entry after its redirects.
    uint32_t tagGroupCount(IndexPosition position, uint32_t tag);

    int64_t entryTotal() const;
    uint32_t seed() const { return m_seed; }
    void setSeed(uint32_t seed) { m_seed = seed; }

private:
    bool pushLeaf(QueryClause clause);
    // First match at or after n / last match at or before n, in the subtree
    // rooted at clause i.
    int64_t forward(int32_t i, int64_t n);
    int64_t backward(int32_t i, int64_t n);
    int64_t leafForward(const QueryClause& c, int64_t n);
    int64_t leafBackward(const QueryClause& c, int64_t n);
    bool entryHasTag(int64_t n, int32_t tag);
    bool entryLike(const QueryClause& c, int64_t n);
    bool entryHasPrefix(const QueryClause& c, int64_t n);
    int64_t likeForward(const QueryClause& c, int64_t n);
    int64_t likeBackward(const QueryClause& c, int64_t n);
    bool listed(const QueryClause& c, int64_t n, const uint8_t** at);
    int64_t listForward(const QueryClause& c, int64_t n);
    int64_t listBackward(const QueryClause& c, int64_t n);
    int64_t complementForward(const QueryClause& c, int64_t n);
    int64_t complementBackward(const QueryClause& c, int64_t n);
    int32_t leftOf(int32_t i) const { return i - 1 - m_clauses[static_cast<size_t>(i - 1)].size; }
    bool walksEverything() const;

    std::unique_ptr<IndexTagReader> m_tags; // on the table, made on first use
    std::vector<QueryClause> m_clauses;
    std::vector<int32_t> m_roots; // roots of the complete subtrees, in order
    IndexReader* m_table;
    bool m_indexOnly = true;
    bool m_hasKind2or3 = false;
    uint32_t m_seed = 0;
};

// Bytes that the forward integers of all values in [from, to) take.
uint64_t varintRunBytes(uint64_t from, uint64_t to);
