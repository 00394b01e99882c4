#pragma once
// The record sets of a reading session's scripts: the window's global record
// set (the member "__global_recordset" of the script context's last global
// value) over a table or a query's matches, the table at the page on screen,
// and the row an index view offers when the reader picks one.

#include "bookengine/base/WideString.h"

#include <cstdint>

class IndexTable;
class QueryResult;
class ReadingSession;
class ScriptObject;
struct IndexPosition;

class SessionRecordSets {
public:
    explicit SessionRecordSets(ReadingSession& session) : m_session(session) {}
    SessionRecordSets(const SessionRecordSets&) = delete;
    SessionRecordSets& operator=(const SessionRecordSets&) = delete;

    // The named table of the book opened at the entry of the page on screen
    // (the caller's reference in out); false without a book, such a table
    // or an entry of the page.
    bool openTable(const WideString& name, QueryResult** out);
    // The global record set over the table at the entry (a flat entry
    // number); false when it cannot be made.
    bool bindGlobal(IndexTable* table, int32_t entry);
    // The same over a query's matches (the record set takes a reference),
    // placed at the entry itself (a flat number inside the table). bound,
    // when given, gets the bound object (held by the member until cleared).
    bool bindGlobalAt(QueryResult* result, int32_t entry, ScriptObject** bound = nullptr);
    // That member emptied (nothing without global values).
    void clearGlobal();
    // Makes the entry the current row of the named record set: a record set
    // over the query's matches (or, without a query, over every entry of the
    // table), placed at the entry and bound as the global record set.
    // recordSet, when given, gets the bound object (held by the script
    // values until the binding is cleared). False for an empty name, an
    // entry the query does not match, or when the record set cannot be made
    // or bound.
    bool setRow(const WideString& name, QueryResult* query, IndexTable* table,
                const IndexPosition& entry, ScriptObject** recordSet = nullptr);

private:
    ReadingSession& m_session; // the owner
};
