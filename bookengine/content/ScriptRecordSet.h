#pragma once
// The script record set over a query's matches: the query, the naming table
// of its main table and a current entry position. Before the first match
// the position is {-1,-1} (BOF), after the last {-1,-2} (EOF). Scripts move
// it, read the entry's headword, language, template and formatted text,
// find entries by headword, and read the entry's columns as members named
// in the naming table or as field objects. A column is named by its field
// code: byte 0 the tag, byte 1 the mode, byte 2 the kind (2 a tag of the
// main table, 3 one of a key table), byte 3 the key table's number.
//
// An anchor names an entry or one value of a column:
// "##-pos<p>-tableid<header record>-entry<flat number>[-sub<tag>[.<value>]]".

#include <cstdint>
#include <memory>
#include <vector>

#include "bookengine/content/DictionaryTables.h"
#include "bookengine/content/IndexEntryCursor.h"
#include "bookengine/script/ScriptObject.h"
#include "bookengine/script/ScriptValue.h"
#include "bookengine/script/StoreHeldObject.h"
#include "bookengine/vela/IndexReader.h"

class BookSource;
class IndexTable;
class QueryResult;

class ScriptRecordSet : public StoreHeldObject {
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

    void findMember(ScriptStatus& status, const ScriptMemberName& name, ScriptMemberRef& reference,
                    bool create) override;
    void getValue(ScriptStatus& status, const ScriptMemberRef& reference, ScriptValueStore& store,
                  ScriptValue& result, uint32_t hint) override;
    void callMember(ScriptStatus& status, const ScriptMemberRef& reference, uint32_t count,
                    ScriptValueStack& stack, ScriptValue& result) override;
    // List views and the word-list export recognise record sets by code 0.
    bool isKindOf(int32_t code) override { return code == 0; }

    // The field code of a column name (the naming table's column of the
    // main index, else a key table's), -1 when it names none.
    int64_t resolveFieldCode(const WideString& name);
    // Reads value index of a column at a position; true on failure.
    bool readColumn(uint32_t code, IndexPosition position, uint32_t index, WideString& text,
                    int32_t* number, bool* noValue);
    // The anchor of the entry at the position, or of value index of the
    // column (code -1: the entry; index -1: no value part). False on failure.
    bool appendAnchor(WideString& out, IndexPosition position, int64_t code, int32_t index);

    // For the word-list export: the flat entry number of the current
    // position (-1 none, -2 the end) and the main table's index name.
    int32_t queryEntryNumber() const;
    bool queryTableName(WideString& out) const;
    // The book behind the query's table: its short identifier (at most 3
    // characters) and its record-database name (at most 32). False, out
    // empty, when the book gives none.
    bool queryBookShortId(WideString& out) const;
    bool queryBookDatabaseName(WideString& out) const;

protected:
    // The store owns the record set: it is deleted once no value refers to
    // it any more.
    void storeTook() override {}
    void storeLetGo() override { delete this; }

private:
    IndexReader* mainReader() const;
    BookSource* queryBook() const;
    IndexEntryCursor* cursor();

    QueryResult* m_query = nullptr;
    IndexTable* m_naming = nullptr;
    IndexPosition m_position = kNoIndexPosition;
    std::vector<int32_t> m_positions;
    KeyTableList m_keyTables;
    std::unique_ptr<IndexEntryCursor> m_cursor;
};

// One column of a record set's entry as a script object: its values by
// index (Value is value 0), Count, and the anchor and address of a value.
// It keeps the record set alive through a value of the store.
class ScriptRecordSetField : public ScriptObject {
public:
    ScriptRecordSetField(ScriptRecordSet* recordSet, uint32_t code, ScriptValueStore& store);
    ~ScriptRecordSetField() override;

    void findMember(ScriptStatus& status, const ScriptMemberName& name, ScriptMemberRef& reference,
                    bool create) override;
    void getValue(ScriptStatus& status, const ScriptMemberRef& reference, ScriptValueStore& store,
                  ScriptValue& result, uint32_t hint) override;
    void callMember(ScriptStatus& status, const ScriptMemberRef& reference, uint32_t count,
                    ScriptValueStack& stack, ScriptValue& result) override;
    void onStoreEvent(int32_t event, ScriptValueStore* store) override;

private:
    ScriptRecordSet* m_recordSet;
    uint32_t m_code;
    IndexPosition m_position;
    std::vector<int32_t> m_positions;
    ScriptValueStore* m_store;
    ScriptValue m_holder;
};
