// The record set an index view offers to the page's scripts when the reader
// picks one of its rows, and the refresh once a script has used it.

#include "bookengine/session/ReadingSession.h"

#include "bookengine/base/RefPtr.h"
#include "bookengine/content/IndexTable.h"
#include "bookengine/content/QueryResult.h"
#include "bookengine/vela/IndexReader.h"

#include <new>

bool ReadingSession::setRecordSetRow(const WideString& name, QueryResult* query, IndexTable* table,
                                     const IndexPosition& entry, ScriptObject** recordSet) {
    if (recordSet)
        *recordSet = nullptr;
    IndexReader* rows = query ? query->reader() : table ? table->reader() : nullptr;
    if (name.isEmpty() || !rows)
        return false;
    const int32_t row = rows->entryNumber(entry);
    // Through the query the record set steps on through its matches; the
    // entry itself (which may be the target of a redirect) is its row.
    if (query)
        return bindGlobalRecordSetAt(query, row, recordSet);
    RefPtr<QueryResult> every;
    every.adopt(new (std::nothrow) QueryResult(table));
    // The record set takes a reference of its own.
    return every && bindGlobalRecordSetAt(every.get(), row, recordSet);
}

void ReadingSession::refreshRecordSets() {
    refreshView();
}
