#pragma once
// Counted references to index tables: the element of arrays of tables (a
// new element holds none; dropping one releases its table), and the table
// of a query clause or an entry cursor taken with a reference of its own.

#include "bookengine/base/RefPtr.h"
#include "bookengine/content/IndexTable.h"

class IndexEntryCursor;
struct QueryClause;

using TableRef = RefPtr<IndexTable>;

// out holds the holder's table (none when it has none).
void tableReference(TableRef& out, const QueryClause& holder);
void tableReference(TableRef& out, const IndexEntryCursor& holder);
