/*
 * Keeps the view's place in each list and decides which list and table are current. When a query
 * is held, it comes first: the source count, the last source and the lookup table are worked out
 * from it, and the plain tables count only without one. The source number and the pointer to its
 * state are stored apart, so callers set the number and also call select, which moves the pointer
 * and table but not the number. The pointer aims at a member state or into the vector of query
 * states, so a source must be selected again once that vector is refilled.
 */
#include "bookengine/session/IndexViewSources.h"

#include "bookengine/content/IndexTable.h"
#include "bookengine/content/QueryResult.h"
#include "bookengine/vela/IndexTagReader.h"

namespace {

constexpr IndexPosition kFirstEntry{1, 0};

void resetState(IndexSourceState& state) {
    state.topPosition = kNoIndexPosition;
    state.drillPosition = kNoIndexPosition;
    state.selectedRow = -1;
    emptyTypedText(state.typedText);
}

} // namespace

// The code page is set again after the clear, so an empty text carries the same one that the
// typing code gives a filled text.
void emptyTypedText(EncodedString& text) {
    text.clear();
    text.setCodePage(65002);
}

IndexViewSources::IndexViewSources() {
    emptyTypedText(m_mainState.typedText);
    resetPairState();
    m_mainState.topPosition = kNoIndexPosition;
}

IndexViewSources::~IndexViewSources() = default;

bool IndexViewSources::setQuery(QueryResult* result) {
    m_query.assign(result);
    // Written before the states are cleared, because the pointer may aim into the vector that the
    // next step empties.
    if (m_current)
        m_current->topPosition = kFirstEntry;
    m_queryStates.clear();
    if (!m_query)
        return false;
    const uint32_t n = m_query->countActiveClauses();
    try {
        // With 3 active clauses the vector gets 4 states: 0 to 2 for the clauses, 3 for the list
        // of matches.
        m_queryStates.resize(static_cast<size_t>(n) + 1);
    } catch (...) {
        release();
        return false;
    }
    for (SourceState& state : m_queryStates)
        resetState(state);
    return true;
}

bool IndexViewSources::resetCurrent() {
    // The call has a side effect: for a clause source it returns null after making the clause's
    // table current, so the other branch has only the position to reset.
    if (m_query && queryForSource(m_currentSource) == m_query.get()) {
        m_current->topPosition = m_query->seekPosition(kFirstEntry);
        m_currentTable.assign(m_query->table());
    } else {
        m_current->topPosition = kFirstEntry;
    }
    emptyTypedText(m_current->typedText);
    m_current->selectedRow = -1;
    return m_current->topPosition.record < 0;
}

void IndexViewSources::holdCurrentTable(IndexTable* table) {
    m_currentTable.assign(table);
}

// The returned reference is good until the next make or drop, as either one destroys this reader.
IndexTagReader& IndexViewSources::makePairTagReader(IndexReader& mainReader) {
    m_pairTagReader = std::make_unique<IndexTagReader>(mainReader);
    return *m_pairTagReader;
}

void IndexViewSources::dropPairTagReader() {
    m_pairTagReader.reset();
}

void IndexViewSources::setIndex(IndexTable* table) {
    m_mainTable.assign(table);
    m_mainState.topPosition = kFirstEntry;
    m_currentTable.assign(table);
    m_current = &m_mainState;
}

void IndexViewSources::setIndexPair(IndexTable* mainTable, IndexTable* pairTable,
                                    uint32_t pairTag) {
    m_mainTable.assign(mainTable);
    m_pairTable.assign(pairTable);
    m_mainState.topPosition = kFirstEntry;
    m_pairState.topPosition = kFirstEntry;
    m_pairTag = pairTag;
    m_currentTable.assign(mainTable);
    m_current = &m_mainState;
}

uint32_t IndexViewSources::sourceCount() const {
    if (m_query)
        return m_query->countActiveClauses() + 1;
    if (m_pairTable && !m_openedAtEntry)
        return 2;
    return 1;
}

// The last number is not the count minus one in a pair view: the main list is 0 and the pair list
// is 2. Where there is a single source, every n counts as last.
bool IndexViewSources::isLastSource(int32_t n) const {
    if (m_query)
        return n == static_cast<int32_t>(m_query->countActiveClauses());
    if (sourceCount() == 1)
        return true;
    return n == 2;
}

// Differs from isLastSource for a pair opened at an entry: that one sees a count of 1 and accepts
// source 0, while this still asks for source 2.
bool IndexViewSources::atLastSource() const {
    if (m_query)
        return isLastSource(m_currentSource);
    // A table view's last source: 0 of a one-table view, 2 of a pair view.
    return m_pairTable ? m_currentSource == 2 : m_currentSource == 0 || sourceCount() == 1;
}

const IndexViewSources::SourceState* IndexViewSources::sourceState(uint32_t n) const {
    if (m_query)
        return n < m_queryStates.size() ? &m_queryStates[n] : nullptr;
    return n == 2 ? &m_pairState : &m_mainState;
}

void IndexViewSources::select(int32_t n) {
    if (m_query) {
        if (m_queryStates.empty())
            return;
        const uint32_t last = static_cast<uint32_t>(m_queryStates.size() - 1);
        // With 4 states, -1 becomes 0 and 7 becomes 3.
        const uint32_t index = n < 0 ? 0 : (static_cast<uint32_t>(n) > last ? last : n);
        m_current = &m_queryStates[index];
        if (index < last)
            m_currentTable.adopt(m_query->clauseTable(index));
        // Also the fallback for a clause that has no table of its own.
        if (index >= last || !m_currentTable)
            m_currentTable.assign(m_query->table());
        return;
    }
    if (n == 2 && m_pairTable) {
        m_current = &m_pairState;
        m_currentTable = m_pairTable;
    } else {
        m_current = &m_mainState;
        m_currentTable = m_mainTable;
    }
}

QueryResult* IndexViewSources::queryForSource(int32_t n) {
    if (!m_query)
        return nullptr;
    const uint32_t c = m_query->countActiveClauses();
    // Null means either no query or a clause source. With 3 active clauses, 0 to 2 give null,
    // while 3 and -1 give the query.
    if (c == 0 || n < 0 || static_cast<uint32_t>(n) >= c)
        return m_query.get();
    RefPtr<IndexTable> table = adoptRef(m_query->clauseTable(static_cast<uint32_t>(n)));
    if (table)
        m_currentTable = table;
    return nullptr;
}

IndexReader* IndexViewSources::currentReader() const {
    if (m_currentTable)
        return m_currentTable->reader();
    if (m_query && m_query->reader())
        return m_query->reader();
    return nullptr;
}

IndexTable* IndexViewSources::lookupTable() const {
    if (m_query)
        return m_query->table();
    return m_mainTable.get();
}

void IndexViewSources::resetPairState() {
    m_pairState.topPosition = kFirstEntry;
    m_pairState.drillPosition = kNoIndexPosition;
    m_pairState.selectedRow = -1;
    emptyTypedText(m_pairState.typedText);
}

void IndexViewSources::release() {
    m_mainTable.release();
    m_pairTable.release();
    m_currentTable.release();
    m_query.release();
    m_queryStates.clear();
    // Set after the clear so that the pointer no longer aims into the emptied vector.
    m_current = &m_mainState;
}

bool IndexViewSources::evaluateClauseAt(uint32_t n, IndexPosition position) {
    // A clause over a table linked to the query's own lists the main entries
    // that the picked entry names under the linking tag.
    RefPtr<IndexTable> table = adoptRef(m_query->clauseTable(n));
    const int32_t tag =
        table && m_query->reader()
            ? table->reader()->subIndexValue(m_query->reader()->headerRecordNumber())
            : -1;
    table.release();
    // The caller must hold a query. Zero is a usable tag; a negative value means no link, and the
    // clause is evaluated by the entry alone.
    if (tag >= 0)
        return m_query->loadTagList(n, position, static_cast<uint32_t>(tag));
    return m_query->evaluateClause(n, position);
}
