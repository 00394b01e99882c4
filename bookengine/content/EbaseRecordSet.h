#pragma once
// A record set over one table of a user database: a current row that moves
// over the live rows (-1 before the first, -2 after the last), a kept
// search, and the entry-collection face through which list views show the
// table. While it lives the table is locked: it can neither be dropped nor
// change its columns through the database's script face.

#include <cstdint>

#include "bookengine/base/EntryCollection.h"
#include "bookengine/base/WideString.h"
#include "bookengine/script/StoreHeldObject.h"

class EbaseDatabase;
class EbaseTable;

// Statuses of the record set's operations.
constexpr int32_t kRecordSetNoMemory = 1;
constexpr int32_t kRecordSetNoRow = 28;

// The script face moves (MoveNext, MovePrevious, MoveFirst, MoveLast,
// MoveRandom), reads BOF and EOF, adds, deletes and finds rows, and reads
// and writes the current row's cells as members named after the columns.
class EbaseRecordSet : public EntryCollection, public StoreHeldObject {
public:
    // Holds a reference to the database and locks the table of the slot
    // (which must hold one); seeds the random generator from the clock.
    EbaseRecordSet(EbaseDatabase* database, int32_t tableSlot);
    ~EbaseRecordSet() override;

    EbaseDatabase* database() const { return m_database; }
    EbaseTable* table() const { return m_table; }
    int32_t tableSlot() const { return m_slot; }
    int32_t currentRow() const { return m_row; }
    bool isBof() const { return m_row == -1; }
    // True unless the current row is a row of the table (so also at -1).
    bool isEof() const;

    void moveFirst();
    void moveLast();
    void moveNext();
    void movePrevious();
    // A new row becomes current: 0, or kRecordSetNoMemory.
    int32_t addNew();
    // Deletes the current row and moves to the next live one (or -2): 0, or
    // kRecordSetNoRow when there is no current live row (also a row that
    // another record set deleted).
    int32_t deleteCurrent();
    // Keeps the search and moves to the first row whose cell of the column
    // holds exactly the text (text columns) or the number (number columns);
    // -2 when none.
    void findFirst(int32_t column, const WideString& text, int32_t number);
    // The next match after the current row; -2 without a search.
    void findNext();
    // A live row chosen by the random generator (-2 on an empty table).
    void moveRandom();

    void findMember(ScriptStatus& status, const ScriptMemberName& name, ScriptMemberRef& reference,
                    bool create) override;
    void callMember(ScriptStatus& status, const ScriptMemberRef& reference, uint32_t count,
                    ScriptValueStack& stack, ScriptValue& result) override;
    void getValue(ScriptStatus& status, const ScriptMemberRef& reference, ScriptValueStore& store,
                  ScriptValue& result, uint32_t hint) override;
    void setValue(ScriptStatus& status, const ScriptMemberRef& reference, ScriptValueStore& store,
                  const ScriptValue& value) override;
    bool isKindOf(int32_t) override { return false; }

    CollectionPosition previous(CollectionPosition position) override;
    CollectionPosition next(CollectionPosition position) override;
    bool entryText(CollectionPosition position, WideString& out) override;
    bool formattedText(CollectionPosition position, uint32_t flags, WideString& out) override;
    void keyData(CollectionPosition position, CollectionKeyData& out) override;
    int32_t icon(CollectionPosition position) override;
    bool shortIdentifier(CollectionPosition position, uint32_t flags, WideString& out) override;
    bool collectionName(WideString& out, bool nextOne) override;
    // Sets the database's title (never its name, which is saved).
    void setTitle(const WideString& title) override;
    int32_t encodePosition(CollectionPosition position) override;
    CollectionPosition decodePosition(int32_t number) override;
    int32_t count() override;
    int32_t indexOf(CollectionPosition position) override;
    int32_t newRecordSet(CollectionPosition position, const RecordSetTarget& target) override;
    void reserved16() override {}
    void reserved17() override {}

protected:
    // The first store that takes the record set holds one reference until
    // it lets it go.
    void storeTook() override { addRef(); }
    void storeLetGo() override { release(); }

private:
    int32_t rowOf(CollectionPosition position) const;
    static CollectionPosition positionOf(int32_t row);
    int32_t nextMatch(int32_t after);
    // The text of a text column by name when the cell holds a value.
    bool namedText(int32_t row, const char16_t* name, WideString& out);

    EbaseDatabase* m_database;
    EbaseTable* m_table;
    int32_t m_slot;
    int32_t m_row = -1;
    int32_t m_searchColumn = -1;
    WideString m_searchText;
    int32_t m_searchNumber = 0;
};
