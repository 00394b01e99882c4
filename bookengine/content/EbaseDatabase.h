#pragma once
// A user database: named tables that book pages and the reading session
// create, fill and query at run time, with one text pool shared by their
// pooled-text cells. It is a table provider for list views and a content
// source ("oeb:database" addresses, ".ebase" files), reference counted
// through the content source (1 after construction).
//
// The ".ebase" file is a record file of type "DUMP" and creator "VELA"
// whose record 0 holds a 12-byte head ("DUMP", the stream offset 12 and the
// version 1, big-endian) and then the stream: numbers are 7-bit groups,
// most significant first, bit 7 set on the last byte; texts are a byte
// length and UTF-8. Stream: database name; table count; per table its
// name, column count, live row count and each column's name and type; the
// count of pool texts in use and those texts; then per table and live row
// an empty mask (bit k set: the k-th column's cell is empty; only its low
// 8 bits are written) and the value of every column whose bit is clear.
// Column slots 7 and up have no "holds a value" bit in the row flags, so
// their cells never count as empty: their values are always written and
// always expected.

#include <cstdint>
#include <vector>

#include "bookengine/base/SegmentedArray.h"
#include "bookengine/base/WideString.h"
#include "bookengine/content/ContentSource.h"
#include "bookengine/content/EbaseStringPool.h"
#include "bookengine/content/EbaseTable.h"
#include "bookengine/layout/DataProvider.h"
#include "bookengine/script/StoreHeldObject.h"

class EbaseStreamReader;
class RecordDatabase;

// Load statuses beyond 0.
constexpr int32_t kEbaseMalformed = 10;
constexpr int32_t kEbaseCannotCreate = 12;
constexpr int32_t kEbaseNewerVersion = 13;
constexpr int32_t kEbaseNoRecord = 14;

// The script face answers OpenTable, AddField, RemoveField, CreateTable,
// DropTable and Save; their failures are result texts ("Database ERROR 01"
// to "07"), not statuses.
class EbaseDatabase : public DataProvider, public StoreHeldObject, public ContentSource {
public:
    EbaseDatabase();

    // Table provider.
    const WideString& name() override { return m_name; }
    int32_t firstTable() override;
    int32_t nextTable(int32_t i) override;
    // The first table whose name equals the text exactly, or -1.
    int32_t findTable(const WideString& name) override;
    const WideString& tableName(int32_t i) override;
    // The table of slot i; null for an empty slot or one past the slots.
    EbaseTable* tableAt(int32_t i) override;

    // The new table's slot, or -1 for an empty or existing name or memory.
    int32_t createTable(const WideString& name);
    // 1 while record sets hold the table (nothing changes), else 0.
    int32_t dropTable(int32_t i);
    int32_t tableSlotCount() const { return static_cast<int32_t>(m_tables.count()); }
    int32_t internText(const WideString& text, bool loading) {
        return m_pool.intern(text, loading);
    }
    EbaseStringPool& pool() { return m_pool; }
    bool setName(const WideString& name) { return m_name.assign(name); }

    // The text list views and record sets show as the database's title.
    const WideString& titleText() const { return m_title; }
    bool setTitle(const WideString& title) { return m_title.assign(title); }
    // The record file the database is saved to; empty when none.
    const WideString& filePath() const { return m_filePath; }

    // Script face.
    void findMember(ScriptStatus& status, const ScriptMemberName& name, ScriptMemberRef& reference,
                    bool create) override;
    void callMember(ScriptStatus& status, const ScriptMemberRef& reference, uint32_t count,
                    ScriptValueStack& stack, ScriptValue& result) override;
    void getValue(ScriptStatus& status, const ScriptMemberRef& reference, ScriptValueStore& store,
                  ScriptValue& result, uint32_t hint) override;
    bool isKindOf(int32_t) override { return false; }

    // Content source. For a file address the path is kept and, while the
    // database has no name, the file name (after the last "/" or "\",
    // without an ".ebase" extension) becomes its name.
    void setAddress(const OebUrl& url) override;
    bool title(WideString& out) override;
    bool hasData() override { return false; }
    BookResource* openRecord(int32_t) override { return nullptr; }
    BookSource* book() override { return nullptr; }
    int32_t sourceClass() override { return 0; }
    bool isUserDatabase() override { return true; }
    // The content sources' reserved operation.
    int32_t reserved() { return 1; }

    // A new database loaded from the record database in *out: 0, or 12 when
    // it cannot be made, or the load status (the database is then gone).
    static int32_t open(EbaseDatabase** out, RecordDatabase* records);
    // Loads record 0 into this empty database: 0, 10 (not "DUMP", short or
    // malformed), 12 (a table, column or row that cannot be made, also a
    // repeated table name), 13 (a newer version) or 14 (tables already, or
    // no record 0 longer than the head).
    int32_t load(RecordDatabase* records);
    // Writes the database to its file: false on success, true on failure
    // (also without a file).
    bool save();

protected:
    ~EbaseDatabase() override;
    // The first store that takes the object holds one reference until it
    // lets the object go.
    void storeTook() override { addRef(); }
    void storeLetGo() override { release(); }

private:
    bool growConversion(uint32_t needed);
    int32_t readStream(EbaseStreamReader& reader);
    bool writeStream(std::vector<uint8_t>& out);

    TypedSegmentedArray<EbaseTable*> m_tables;
    EbaseStringPool m_pool;
    WideString m_name;
    WideString m_title;
    WideString m_filePath;
    uint8_t* m_conversion = nullptr;
    uint32_t m_conversionSize = 0;

    friend class EbaseStreamReader;
};
