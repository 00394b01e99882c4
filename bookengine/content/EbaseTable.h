#pragma once
// A table of a user database: named, typed columns in slots and rows that
// are never removed (a deleted row keeps its index and is skipped by every
// walk). Each row has a flag byte: bit 0 marks it deleted, bit c + 1 that
// the cell of column slot c holds a stored value. Only slots 0 to 6 have a
// bit: a cell of slot 7 or later always counts as holding a value.

#include <cstdint>

#include "bookengine/base/SegmentedArray.h"
#include "bookengine/base/WideString.h"
#include "bookengine/layout/DataProvider.h"

class EbaseStringPool;

// Column types.
constexpr int32_t kEbaseText = 0;
constexpr int32_t kEbaseInteger = 2;
constexpr int32_t kEbaseByte = 5;
constexpr int32_t kEbasePooledText = 6;

// Column slots that have a "holds a value" bit in the row flags.
constexpr int32_t kEbaseFlaggedColumns = 7;

// A column slot. Exactly one cell array is set while the slot is in use,
// the one of its type (integer and pooled-text cells are both 32-bit); a
// free slot has none. The table owns the arrays.
struct EbaseColumn : DataColumn {
    TypedSegmentedArray<WideString>* texts = nullptr;
    TypedSegmentedArray<int32_t>* numbers = nullptr;
    TypedSegmentedArray<uint8_t>* bytes = nullptr;
    bool inUse() const { return texts || numbers || bytes; }
};

class EbaseTable : public DataTable {
public:
    explicit EbaseTable(EbaseStringPool* pool);
    ~EbaseTable() override;
    EbaseTable(const EbaseTable&) = delete;
    EbaseTable& operator=(const EbaseTable&) = delete;

    int32_t firstColumn() override;
    int32_t nextColumn(int32_t i) override;
    const DataColumn* column(int32_t i) override;
    int32_t findColumn(const WideString& name) override;
    int32_t firstRow() override;
    int32_t lastRow() override;
    int32_t nextRow(int32_t i) override;
    int32_t previousRow(int32_t i) override;
    bool isCellUnset(int32_t row, int32_t column) override;
    bool isNumberColumn(int32_t column) override;
    bool isTextColumn(int32_t column) override;
    // 0 for a column that is not a number column.
    int32_t cellNumber(int32_t row, int32_t column) override;
    // The empty text for a column that is not a text column, and for a
    // pooled-text cell that holds no pool entry.
    const WideString& cellText(int32_t row, int32_t column) override;

    const WideString& name() const { return m_name; }
    bool setName(const WideString& name) { return m_name.assign(name) && m_name.detach(); }

    // The slot of the new column, or -1 for an unknown type or when memory
    // runs out. Existing rows get the type's empty value.
    int32_t addColumn(const WideString& name, int32_t type);
    void removeColumn(int32_t slot);
    // The new row's index or -1.
    int32_t appendRow();
    // Clears the row's text cells and marks it deleted; true (nothing done)
    // for a row that does not exist or is deleted already.
    bool deleteRow(int32_t row);

    // The cell setters answer false on success and true on failure: a row
    // or column that does not exist, the wrong column type (a number in a
    // text column would corrupt a text or a pool index), or memory.
    // setCell stores the 32-bit value in an integer column, its low byte in
    // a byte column.
    bool setCell(int32_t row, int32_t column, int32_t value);
    bool setCellText(int32_t row, int32_t column, const WideString& text);
    // A pooled-text cell set to an existing pool entry, which gains a use.
    bool setPooledCell(int32_t row, int32_t column, int32_t poolIndex);
    // The pool index of a pooled-text cell, -1 for none.
    int32_t pooledCell(int32_t row, int32_t column) const;

    int32_t liveRowCount() const;
    // Live rows at or before the row; -1 and -2 are given back unchanged.
    int32_t liveRowNumber(int32_t row) const;
    // The row at which the count of live rows reaches n (-2 when it never
    // does); -1 and -2 are given back unchanged.
    int32_t rowOfLiveOrdinal(int32_t n) const;

    int32_t rowCount() const { return static_cast<int32_t>(m_rowFlags.count()); }
    int32_t columnSlotCount() const { return static_cast<int32_t>(m_columns.count()); }
    bool isLiveRow(int32_t row) const;
    // The column's type, -1 for a free or missing slot.
    int32_t columnType(int32_t column) const;
    EbaseStringPool* pool() const { return m_pool; }

    // Record sets open on the table.
    int32_t lockCount() const { return m_lockCount; }
    void lock() { ++m_lockCount; }
    void unlock() {
        if (m_lockCount > 0)
            --m_lockCount;
    }

private:
    EbaseColumn* usedColumn(int32_t column) const;
    bool isRow(int32_t row) const { return row >= 0 && row < rowCount(); }
    void markStored(int32_t row, int32_t column);
    static void freeCells(EbaseColumn& column);

    WideString m_name;
    TypedSegmentedArray<EbaseColumn> m_columns;
    TypedSegmentedArray<uint8_t> m_rowFlags;
    EbaseStringPool* m_pool;
    int32_t m_lockCount = 0;
};
