#include "bookengine/session/SessionRecordSets.h"

#include "bookengine/base/RefPtr.h"
#include "bookengine/content/ContentSource.h"
#include "bookengine/content/IndexTable.h"
#include "bookengine/content/QueryResult.h"
#include "bookengine/content/ScriptValueTarget.h"
#include "bookengine/reader/BookSource.h"
#include "bookengine/script/ScriptGlobal.h"
#include "bookengine/script/ScriptPlainObject.h"
#include "bookengine/session/ReadingSession.h"
#include "bookengine/vela/IndexReader.h"

#include <new>

namespace {

const char16_t kGlobalRecordSet[] = u"__global_recordset";

// The last global value of the script context, as an object; null when
// there is none.
ScriptObject* lastGlobalObject(ScriptContext* context) {
    ScriptValueStore* store = context ? context->values() : nullptr;
    if (!store || context->frames().count() == 0)
        return nullptr;
    const ScriptValueList& frames = context->frames();
    return store->objectOf(frames.at(frames.count() - 1));
}

} // namespace

bool SessionRecordSets::openTable(const WideString& name, QueryResult** out) {
    if (out)
        *out = nullptr;
    BookSource* book = m_session.contentSource() ? m_session.contentSource()->book() : nullptr;
    if (!out || !book)
        return false;
    // Without a layout both page positions are 0.
    int32_t start = 0;
    int32_t end = 0;
    m_session.pageServices().currentPositions(start, end);
    WideString parameter(u"table=");
    if (!parameter.append(name))
        return false;
    RefPtr<IndexTable> table =
        adoptRef(toIndexTable(m_session.contentSource()->openResource(parameter)));
    if (!table)
        return false;
    IndexPosition entry;
    RefPtr<QueryResult> result;
    if (book->navigationEntryAt(start, table->reader(), &entry)) {
        result.adopt(new (std::nothrow) QueryResult(table.get()));
        if (result && result->seek(table->reader()->entryNumber(entry)) < 0)
            result.release();
    }
    *out = result.take(); // the caller's reference
    return *out != nullptr;
}

bool SessionRecordSets::bindGlobal(IndexTable* table, int32_t entry) {
    if (!table)
        return false;
    RefPtr<QueryResult> result = adoptRef(new (std::nothrow) QueryResult(table));
    if (!result)
        return false;
    // The record set takes a reference of its own.
    const int64_t found = result->seek(entry);
    return found >= 0 && bindGlobalAt(result.get(), static_cast<int32_t>(found));
}

bool SessionRecordSets::bindGlobalAt(QueryResult* result, int32_t entry, ScriptObject** bound) {
    if (bound)
        *bound = nullptr;
    ScriptContext* context = m_session.primarySession()->scriptContext();
    ScriptValueStore* store = context ? context->values() : nullptr;
    ScriptObject* global = lastGlobalObject(context);
    if (!result || !store || !global || entry < 0 || entry >= result->entryTotal())
        return false;
    // The window host makes no members when asked to: the name is declared
    // on it first, as a script's variable would be.
    const WideString name(kGlobalRecordSet);
    auto* plain = dynamic_cast<ScriptPlainObject*>(global);
    if (plain && !plain->addMemberName(name))
        return false;
    ScriptValue value;
    bool made =
        result->newRecordSet(CollectionPosition::at(entry), ScriptValueTarget(*store, value)) == 0;
    if (made)
        made = setScriptMember(*global, name, *store, value) == kScriptOk;
    if (made && bound)
        *bound = store->objectOf(value);
    store->release(value);
    return made;
}

void SessionRecordSets::clearGlobal() {
    ScriptContext* context = m_session.primarySession()->scriptContext();
    ScriptValueStore* store = context ? context->values() : nullptr;
    ScriptObject* global = lastGlobalObject(context);
    if (!store || !global)
        return;
    ScriptValue empty;
    setScriptMember(*global, WideString(kGlobalRecordSet), *store, empty);
}

bool SessionRecordSets::setRow(const WideString& name, QueryResult* query, IndexTable* table,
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
        return bindGlobalAt(query, row, recordSet);
    RefPtr<QueryResult> every = adoptRef(new (std::nothrow) QueryResult(table));
    // The record set takes a reference of its own.
    return every && bindGlobalAt(every.get(), row, recordSet);
}
