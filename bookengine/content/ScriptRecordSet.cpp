#include "bookengine/content/ScriptRecordSet.h"

#include "bookengine/content/IndexTable.h"
#include "bookengine/content/QueryResult.h"

ScriptRecordSet::ScriptRecordSet(QueryResult* query, std::vector<int32_t> positions,
                                 IndexTable* namingTable)
    : m_query(query), m_naming(namingTable), m_positions(std::move(positions)) {
    if (m_query)
        static_cast<EntryCollection*>(m_query)->addRef();
    if (m_naming)
        m_naming->addRef();
}

ScriptRecordSet::~ScriptRecordSet() {
    if (m_naming)
        m_naming->release();
    if (m_query)
        static_cast<EntryCollection*>(m_query)->release();
}

void ScriptRecordSet::onStoreEvent(int32_t event, ScriptValueStore*) {
    if (event == kStoreEventReleased)
        delete this;
}
