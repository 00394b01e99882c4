#pragma once
// The script record set over a query's matches: the query, the naming table
// of its main table and a current entry position. Before the first match
// the position is {-1,-1} (BOF), after the last {-1,-2} (EOF).

#include <cstdint>
#include <vector>

#include "bookengine/script/ScriptValue.h"
#include "bookengine/vela/IndexReader.h"

class IndexTable;
class QueryResult;

class ScriptRecordSet : public ScriptObject {
public:
    // Takes a reference to the query and to the naming table (either may be
    // null) and takes the position array over.
    ScriptRecordSet(QueryResult* query, std::vector<int32_t> positions, IndexTable* namingTable);
    ~ScriptRecordSet() override;
    ScriptRecordSet(const ScriptRecordSet&) = delete;
    ScriptRecordSet& operator=(const ScriptRecordSet&) = delete;

    QueryResult* query() const { return m_query; }
    IndexTable* namingTable() const { return m_naming; }
    const std::vector<int32_t>& positions() const { return m_positions; }

    IndexPosition position() const { return m_position; }
    void setPosition(IndexPosition position) { m_position = position; }
    bool atBof() const { return m_position == kNoIndexPosition; }
    bool atEof() const { return m_position == kIndexPastEnd; }

    // List views and the word-list export recognise record sets by code 0.
    bool isKindOf(int32_t code) override { return code == 0; }
    // Deleted once no value refers to it any more.
    void onStoreEvent(int32_t event, ScriptValueStore* store) override;

private:
    QueryResult* m_query = nullptr;
    IndexTable* m_naming = nullptr;
    IndexPosition m_position = kNoIndexPosition;
    std::vector<int32_t> m_positions;
};
