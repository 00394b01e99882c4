// The script faces of a user database and of its table record sets.

#include "bookengine/content/EbaseDatabase.h"
#include "bookengine/content/EbaseRecordSet.h"
#include "bookengine/script/ScriptRunSupport.h"
#include "bookengine/script/ScriptValue.h"

namespace {

// Member numbers of the built-in names.
constexpr uint32_t kMoveNext = 142;
constexpr uint32_t kMovePrevious = 143;
constexpr uint32_t kBof = 144;
constexpr uint32_t kEof = 145;
constexpr uint32_t kMoveFirst = 146;
constexpr uint32_t kMoveLast = 147;
constexpr uint32_t kAddNew = 150;
constexpr uint32_t kDelete = 151;
constexpr uint32_t kFindFirst = 152;
constexpr uint32_t kFindNext = 153;
constexpr uint32_t kMoveRandom = 154;
constexpr uint32_t kOpenTable = 161;
constexpr uint32_t kAddField = 162;
constexpr uint32_t kRemoveField = 163;
constexpr uint32_t kCreateTable = 164;
constexpr uint32_t kDropTable = 165;
constexpr uint32_t kSave = 167;

const char16_t kTableExists[] =
    u"Database ERROR 01: the table already exists or there is not enough memory to create it.";
const char16_t kTableNotFound[] = u"Database ERROR 02: table not found";
const char16_t kTableLocked[] = u"Database ERROR 03: the table is locked. Discard existing "
                                u"RecorSet objects and try again.";
const char16_t kCannotSave[] = u"Database ERROR 04: could not save the database.";
const char16_t kNoMemory[] = u"Database ERROR 05: not enough memory for this operation.";
const char16_t kColumnNotFound[] = u"Database ERROR 06: column not found";
const char16_t kColumnOtherType[] =
    u"Database ERROR 07: cannot create column because it already exists with a different type";

// Argument i of count on the stack, the first deepest.
const ScriptValue& argument(ScriptValueStack& stack, uint32_t count, uint32_t i) {
    return stack.valueFromTop(count - 1 - i);
}

// The text is built in a separate value and moved over only on success, so a failure leaves the
// result as it was.
ScriptStatus textResult(ScriptValueStore& store, ScriptValue& result, const char16_t* text) {
    ScriptValue made;
    const ScriptStatus status = store.newStringValue(made, WideString(text));
    if (status == kScriptOk)
        store.moveValue(result, made);
    return status;
}

ScriptStatus textArgument(ScriptValueStore& store, ScriptValueStack& stack, uint32_t count,
                          uint32_t i, WideString& out) {
    return store.toText(argument(stack, count, i), out, false);
}

} // namespace

// ---------------------------------------------------------------------------
// Database

void EbaseDatabase::findMember(ScriptStatus& status, const ScriptMemberName& name,
                               ScriptMemberRef& reference, bool) {
    const uint32_t k = name.number;
    const bool known = (k >= kOpenTable && k <= kDropTable) || k == kSave;
    if (reference.memberIndex != -1 || reference.memberIdentifier != 0 || !known) {
        status = kScriptMemberUnknown;
        return;
    }
    reference.object = static_cast<ScriptObject*>(this);
    reference.memberIdentifier = k;
    status = kScriptOk;
}

// Only the database itself has a value, a fixed text. Its members can be called but not read.
void EbaseDatabase::getValue(ScriptStatus& status, const ScriptMemberRef& reference,
                             ScriptValueStore& store, ScriptValue& result, uint32_t) {
    if (reference.memberIndex != -1 || reference.memberIdentifier != 0) {
        status = kScriptCannotGet;
        return;
    }
    status = textResult(store, result, u"[Object Database]");
}

// Runs in stages: count the arguments, read the table name, look the table up, then act. Failures
// of the database work come back as a message in the result with an empty text for success, while
// bad arguments go into status.
void EbaseDatabase::callMember(ScriptStatus& status, const ScriptMemberRef& reference,
                               uint32_t count, ScriptValueStack& stack, ScriptValue& result) {
    ScriptValueStore* store = beginMemberCall(status, stack, result);
    if (!store)
        return;
    const uint32_t k = reference.memberIdentifier;
    // Least number of arguments, indexed by member number minus 161: AddField (162) needs 3,
    // RemoveField (163) needs 2 and Save (167) needs none. The entry for 166 only keeps the place
    // of the one after it. Extra arguments are accepted.
    static const uint32_t kArguments[] = {1, 3, 2, 1, 1, 0, 0};
    if (k < kOpenTable || k > kSave)
        return;
    if (count > stack.valueCount() || count < kArguments[k - kOpenTable]) {
        status = kScriptBadParameterCount;
        return;
    }
    WideString tableName;
    // Each member but Save takes the table name as its first argument, so it is read once here.
    if (k != kSave && (status = textArgument(*store, stack, count, 0, tableName)) != kScriptOk)
        return;
    const int32_t slot = k == kSave ? -1 : findTable(tableName);
    EbaseTable* table = tableAt(slot);

    switch (k) {
    case kOpenTable: {
        // An unknown name gives no message here: status is already kScriptOk from reading the
        // name, and the result stays as beginMemberCall left it.
        if (!table)
            return;
        auto* recordSet = new (std::nothrow) EbaseRecordSet(this, slot);
        if (!recordSet) {
            status = kScriptNoMemory;
            return;
        }
        // The script receives the set on its first live row, or at the end when the table has
        // none, so a loop can test EOF at once.
        recordSet->moveFirst();
        ScriptValue made;
        status = store->newObjectValue(made, static_cast<ScriptObject*>(recordSet));
        // The store holds its own reference now (or none on failure).
        recordSet->release();
        if (status == kScriptOk)
            store->moveValue(result, made);
        return;
    }
    // Handled ahead of the table check below, because here a missing table is the normal case.
    case kCreateTable:
        status = textResult(*store, result, createTable(tableName) < 0 ? kTableExists : u"");
        return;
    case kSave:
        status = textResult(*store, result, save() ? kCannotSave : u"");
        return;
    // AddField, RemoveField and DropTable go on to the checks they share: the table must exist and
    // must not be locked.
    default:
        break;
    }

    if (!table) {
        status = textResult(*store, result, kTableNotFound);
        return;
    }
    // A living record set holds a pointer to the table and may keep a column number for its
    // search. Dropping the table or freeing a column slot under it would leave these pointing at
    // something else or at nothing.
    if (table->lockCount() != 0) {
        status = textResult(*store, result, kTableLocked);
        return;
    }
    if (k == kDropTable) {
        dropTable(slot);
        status = textResult(*store, result, u"");
        return;
    }
    WideString columnName;
    if ((status = textArgument(*store, stack, count, 1, columnName)) != kScriptOk)
        return;
    const int32_t column = table->findColumn(columnName);
    if (k == kRemoveField) {
        if (column < 0) {
            status = textResult(*store, result, kColumnNotFound);
            return;
        }
        table->removeColumn(column);
        status = textResult(*store, result, u"");
        return;
    }
    int32_t type = 0;
    if ((status = store->toInteger(argument(stack, count, 2), type)) != kScriptOk)
        return;
    const char16_t* answer = u"";
    // Asking for a column that already exists with the same type succeeds and changes nothing, so
    // a script can repeat its setup calls. A different type is refused and the column keeps its
    // cells.
    if (column >= 0)
        answer = table->columnType(column) == type ? u"" : kColumnOtherType;
    else if (table->addColumn(columnName, type) < 0)
        answer = kNoMemory;
    status = textResult(*store, result, answer);
}

// ---------------------------------------------------------------------------
// Record set

void EbaseRecordSet::findMember(ScriptStatus& status, const ScriptMemberName& name,
                                ScriptMemberRef& reference, bool) {
    if (reference.memberIdentifier != 0) {
        status = kScriptMemberUnknown;
        return;
    }
    status = kScriptOk;
    // A reference that already names a column is accepted unchanged.
    if (reference.memberIndex != -1)
        return;
    const uint32_t k = name.number;
    // Built-in numbers are tested before the columns, so a column whose name has one of these
    // numbers is not reached as a member.
    if ((k >= kMoveNext && k <= kMoveLast) || (k >= kAddNew && k <= kMoveRandom)) {
        reference.object = static_cast<ScriptObject*>(this);
        reference.memberIdentifier = k;
        return;
    }
    const int32_t column = m_table ? m_table->findColumn(name.text) : -1;
    if (column < 0) {
        status = kScriptMemberUnknown;
        return;
    }
    reference.object = static_cast<ScriptObject*>(this);
    reference.memberIndex = column;
}

// BOF and EOF are computed on reading, the other built-ins have no value, and a reference without
// a column gives a fixed text. What remains is a cell of the current row.
void EbaseRecordSet::getValue(ScriptStatus& status, const ScriptMemberRef& reference,
                              ScriptValueStore& store, ScriptValue& result, uint32_t) {
    ScriptValue made;
    const uint32_t k = reference.memberIdentifier;
    if (k == kBof || k == kEof) {
        status = store.newBooleanValue(made, k == kBof ? isBof() : isEof());
    } else if (k != 0) {
        status = kScriptCannotGet;
    } else if (reference.memberIndex == -1) {
        status = store.newStringValue(made, WideString(u"[Object RecordSet]"));
    } else {
        const int32_t column = reference.memberIndex;
        // The row is tested again at each read, since it may stand before or after the rows or
        // have been deleted through another record set.
        if (!m_table || !m_table->isLiveRow(m_row) || m_table->columnType(column) < 0) {
            status = kScriptCannotGet;
            return;
        }
        // Has to come before the typed reads, which return empty text or 0 for an unset cell and
        // would hide that nothing was stored.
        if (m_table->isCellUnset(m_row, column)) {
            made = ScriptValue::undefined();
            status = kScriptOk;
        } else if (m_table->isTextColumn(column)) {
            status = store.newStringValue(made, m_table->cellText(m_row, column));
        } else {
            status = store.newIntegerValue(made, m_table->cellNumber(m_row, column));
        }
    }
    if (status == kScriptOk)
        store.moveValue(result, made);
}

void EbaseRecordSet::setValue(ScriptStatus& status, const ScriptMemberRef& reference,
                              ScriptValueStore& store, const ScriptValue& value) {
    if (reference.memberIdentifier != 0) {
        status = kScriptNoMemory;
        return;
    }
    const int32_t column = reference.memberIndex;
    // columnType gives -1 for column -1 as well, so assigning to the record set itself ends here
    // too.
    if (!m_table || !m_table->isLiveRow(m_row) || m_table->columnType(column) < 0) {
        status = kScriptCannotSet;
        return;
    }
    // The value is converted to the kind of the column before the cell is touched, so a failed
    // conversion leaves the old content.
    if (m_table->isTextColumn(column)) {
        WideString text;
        status = store.toText(value, text, false);
        if (status == kScriptOk && m_table->setCellText(m_row, column, text))
            status = kScriptNoMemory;
        return;
    }
    int32_t number = 0;
    status = store.toInteger(value, number);
    // The result can be ignored: the row and column were checked above, and a column that is not
    // text takes a number.
    if (status == kScriptOk)
        m_table->setCell(m_row, column, number);
}

void EbaseRecordSet::callMember(ScriptStatus& status, const ScriptMemberRef& reference,
                                uint32_t count, ScriptValueStack& stack, ScriptValue& result) {
    ScriptValueStore* store = beginMemberCall(status, stack, result);
    if (!store)
        return;
    switch (reference.memberIdentifier) {
    case kMoveNext:
        moveNext();
        return;
    case kMovePrevious:
        movePrevious();
        return;
    case kMoveFirst:
        moveFirst();
        return;
    case kMoveLast:
        moveLast();
        return;
    case kMoveRandom:
        moveRandom();
        return;
    case kAddNew:
        // The record set's own numbers go into status unchanged: 0 or 1 from addNew, 0 or 28 from
        // deleteCurrent.
        status = addNew();
        return;
    case kDelete:
        status = deleteCurrent();
        return;
    case kFindNext:
        findNext();
        return;
    // FindFirst is the only member here that takes arguments, so it leaves the switch to have them
    // checked and converted.
    case kFindFirst:
        break;
    default:
        return;
    }
    if (count < 2 || count > stack.valueCount()) {
        status = kScriptBadParameterCount;
        return;
    }
    WideString name;
    if ((status = textArgument(*store, stack, count, 0, name)) != kScriptOk)
        return;
    const int32_t column = m_table ? m_table->findColumn(name) : -1;
    // An unknown column is answered with a message before findFirst runs, so the earlier search
    // and the current row are kept.
    if (column < 0) {
        status = textResult(*store, result, kColumnNotFound);
        return;
    }
    WideString text;
    int32_t number = 0;
    // Only the value that fits the column type is read. The other one stays empty or 0 and is not
    // compared by nextMatch.
    if (m_table->isTextColumn(column))
        status = textArgument(*store, stack, count, 1, text);
    else
        status = store->toInteger(argument(stack, count, 1), number);
    if (status != kScriptOk)
        return;
    findFirst(column, text, number);
    // The empty text means that the search ran, not that it found a row. A script learns of a miss
    // from EOF.
    status = textResult(*store, result, u"");
}
