#pragma once
// The sources an index view browses and the place kept in each: one table;
// a main table and the pair table its entries refer to under a tag (the
// pair list, source 2, shows the references of the main entry picked); or
// a query result, whose sources 0 to n-1 browse the tables of its n active
// clauses and whose source n lists its matches. One source is current, with
// the table its rows come from.

#include "bookengine/base/EncodedString.h"
#include "bookengine/base/RefPtr.h"
#include "bookengine/vela/IndexReader.h"

#include <cstdint>
#include <memory>
#include <vector>

class IndexTable;
class IndexTagReader;
class QueryResult;

// One source's place: its top row, the entry picked in it (query views),
// its selected row and its typed text.
struct IndexSourceState {
    IndexPosition topPosition;
    IndexPosition drillPosition;
    int32_t selectedRow = -1;
    EncodedString typedText;
};

class IndexViewSources {
public:
    using SourceState = IndexSourceState;

    IndexViewSources();
    ~IndexViewSources();
    IndexViewSources(const IndexViewSources&) = delete;
    IndexViewSources& operator=(const IndexViewSources&) = delete;

    // ---- setting them (references are taken) ----
    // One table; the list starts at its first entry.
    void setIndex(IndexTable* table);
    void setIndexPair(IndexTable* mainTable, IndexTable* pairTable, uint32_t pairTag);
    // The pair view was opened at a main entry: its pair list is its only
    // source after the main one.
    void markOpenedAtEntry() { m_openedAtEntry = true; }
    // A query view over the result, each source's place reset; false
    // without a result, or when the places cannot be made (every source is
    // then released).
    bool setQuery(QueryResult* result);
    // Every table and the query let go; the main source current.
    void release();

    // ---- the current source ----
    int32_t currentSource() const { return m_currentSource; }
    // Only the number; select makes the source current.
    void setCurrentSource(int32_t n) { m_currentSource = n; }
    // Makes source n current with its table (a query view's n clamped to its
    // sources).
    void select(int32_t n);
    SourceState* current() { return m_current; }
    const SourceState* current() const { return m_current; }
    IndexTable* currentTable() const { return m_currentTable.get(); }
    void holdCurrentTable(IndexTable* table);
    // The query itself for its list, else none with the current table set
    // to the clause's table.
    QueryResult* queryForSource(int32_t n);
    IndexReader* currentReader() const;
    // The table lookups search: the query's, else the main one.
    IndexTable* lookupTable() const;
    // The current source back at its first entry (the query's first match),
    // its typed text and selection cleared; true when nothing is there.
    bool resetCurrent();

    // ---- the sources ----
    uint32_t sourceCount() const;
    bool isLastSource(int32_t n) const;
    bool atLastSource() const;
    const SourceState* sourceState(uint32_t n) const;
    IndexTable* mainTable() const { return m_mainTable.get(); }
    IndexTable* pairTable() const { return m_pairTable.get(); }
    QueryResult* query() const { return m_query.get(); }
    uint32_t pairTag() const { return m_pairTag; }
    bool openedAtEntry() const { return m_openedAtEntry; }
    SourceState& mainState() { return m_mainState; }
    const SourceState& mainState() const { return m_mainState; }
    SourceState& pairState() { return m_pairState; }
    const SourceState& pairState() const { return m_pairState; }
    void resetPairState();
    // The main entry whose references the pair list shows.
    const IndexPosition& pairEntry() const { return m_pairEntry; }
    void setPairEntry(const IndexPosition& entry) { m_pairEntry = entry; }
    // The tag reader over the main table that lists the pair entry's
    // references, made when the view drills down.
    IndexTagReader* pairTagReader() const { return m_pairTagReader.get(); }
    IndexTagReader& makePairTagReader(IndexReader& mainReader);
    void dropPairTagReader();
    // A query view's places, one per source.
    uint32_t queryStateCount() const { return static_cast<uint32_t>(m_queryStates.size()); }
    SourceState& queryState(uint32_t i) { return m_queryStates[i]; }
    const SourceState& queryState(uint32_t i) const { return m_queryStates[i]; }
    // Clause n taken at the entry its table's reader picked.
    bool evaluateClauseAt(uint32_t n, IndexPosition position);

private:
    RefPtr<IndexTable> m_mainTable;
    RefPtr<IndexTable> m_pairTable;
    SourceState m_mainState;
    SourceState m_pairState;
    uint32_t m_pairTag = 0;
    bool m_openedAtEntry = false;
    RefPtr<QueryResult> m_query;
    std::vector<SourceState> m_queryStates;
    int32_t m_currentSource = 0;
    RefPtr<IndexTable> m_currentTable;
    SourceState* m_current = &m_mainState; // one of the states above
    std::unique_ptr<IndexTagReader> m_pairTagReader;
    IndexPosition m_pairEntry;
};

// The typed text emptied, in the 16-bit code page.
void emptyTypedText(EncodedString& text);
