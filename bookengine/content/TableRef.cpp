/*
 * Hands out the index table of a query clause or entry cursor as a counted reference.
 */
#include "bookengine/content/TableRef.h"

#include "bookengine/content/IndexEntryCursor.h"
#include "bookengine/content/QueryResult.h"

void tableReference(TableRef& out, const QueryClause& holder) {
    out.assign(holder.otherTable);
}

void tableReference(TableRef& out, const IndexEntryCursor& holder) {
    out.assign(holder.table());
}
