/*
 * Stores a table by columns: each used column has one array of cells, and row r is element r of
 * every such array and of the row flags. Rows are only appended or flagged as deleted and columns
 * leave a free slot behind, so row and column numbers do not shift. Pooled-text cells hold an
 * index into the shared string pool, and the methods that change or drop such a cell also adjust
 * the pool's use counts. The changing methods that return bool return true on failure.
 */
#include "bookengine/content/EbaseTable.h"

#include "bookengine/content/EbaseStringPool.h"

namespace {

const WideString kNoText;

constexpr uint8_t kRowDeleted = 1;

// Bit 0 of a row's flags marks deletion, so column 0 uses bit 1 (value 2) and column 6 uses bit 7
// (value 128). Column 7 would be cut to 0 by the cast, which is why callers first compare with
// kEbaseFlaggedColumns.
uint8_t storedBit(int32_t column) {
    return static_cast<uint8_t>(1u << (column + 1));
}

} // namespace

EbaseTable::EbaseTable(EbaseStringPool* pool) : m_pool(pool) {}

EbaseTable::~EbaseTable() {
    for (uint32_t i = 0; i < m_columns.count(); ++i)
        freeCells(m_columns.at(i));
}

// The pointers are cleared because appendRow and deleteRow decide by them which array a slot has,
// and a freed slot stays in the list.
void EbaseTable::freeCells(EbaseColumn& column) {
    delete column.texts;
    delete column.numbers;
    delete column.bytes;
    column.texts = nullptr;
    column.numbers = nullptr;
    column.bytes = nullptr;
}

// The common gate for column numbers: null for a number out of range and for a slot whose column
// was removed.
EbaseColumn* EbaseTable::usedColumn(int32_t column) const {
    if (column < 0 || column >= columnSlotCount())
        return nullptr;
    EbaseColumn& record = m_columns.at(static_cast<uint32_t>(column));
    return record.inUse() ? &record : nullptr;
}

int32_t EbaseTable::columnType(int32_t column) const {
    const EbaseColumn* record = usedColumn(column);
    return record ? record->type : -1;
}

int32_t EbaseTable::firstColumn() {
    return nextColumn(-1);
}

int32_t EbaseTable::nextColumn(int32_t i) {
    for (int32_t c = i < 0 ? 0 : i + 1; c < columnSlotCount(); ++c)
        if (usedColumn(c))
            return c;
    return -1;
}

// Unlike usedColumn this also returns a free slot, so walk with firstColumn and nextColumn to meet
// used ones only.
const DataColumn* EbaseTable::column(int32_t i) {
    if (i < 0 || i >= columnSlotCount())
        return nullptr;
    return &m_columns.at(static_cast<uint32_t>(i));
}

int32_t EbaseTable::findColumn(const WideString& name) {
    for (int32_t c = 0; c < columnSlotCount(); ++c) {
        const EbaseColumn* record = usedColumn(c);
        // Free slots are passed over, otherwise their cleared names would match a search for an
        // empty name.
        if (record && record->name == name)
            return c;
    }
    return -1;
}

bool EbaseTable::isLiveRow(int32_t row) const {
    return isRow(row) && !(m_rowFlags.at(static_cast<uint32_t>(row)) & kRowDeleted);
}

int32_t EbaseTable::firstRow() {
    return nextRow(-1);
}

int32_t EbaseTable::lastRow() {
    for (int32_t r = rowCount() - 1; r >= 0; --r)
        if (isLiveRow(r))
            return r;
    return -1;
}

// The given row may itself be deleted. A negative one starts at row 0, which is how firstRow uses
// it.
int32_t EbaseTable::nextRow(int32_t i) {
    for (int32_t r = i < 0 ? 0 : i + 1; r < rowCount(); ++r)
        if (isLiveRow(r))
            return r;
    return -1;
}

int32_t EbaseTable::previousRow(int32_t i) {
    // Row 0 has nothing before it, and a number past the last row is refused instead of being
    // taken as the end. lastRow serves that case.
    if (i <= 0 || i >= rowCount())
        return -1;
    for (int32_t r = i - 1; r >= 0; --r)
        if (isLiveRow(r))
            return r;
    return -1;
}

// False can also mean that no flag exists, for a row or column out of range. Columns from
// kEbaseFlaggedColumns on therefore never count as unset and read as their stored default.
bool EbaseTable::isCellUnset(int32_t row, int32_t column) {
    if (!isRow(row) || column < 0 || column >= kEbaseFlaggedColumns)
        return false;
    return !(m_rowFlags.at(static_cast<uint32_t>(row)) & storedBit(column));
}

bool EbaseTable::isNumberColumn(int32_t column) {
    const int32_t type = columnType(column);
    return type == kEbaseInteger || type == kEbaseByte;
}

bool EbaseTable::isTextColumn(int32_t column) {
    const int32_t type = columnType(column);
    return type == kEbaseText || type == kEbasePooledText;
}

// A pooled-text column also fills the numbers array, but its pool indexes are not given out here:
// such a column reads as 0.
int32_t EbaseTable::cellNumber(int32_t row, int32_t column) {
    const EbaseColumn* record = usedColumn(column);
    if (!record || !isRow(row))
        return 0;
    const auto r = static_cast<uint32_t>(row);
    if (record->type == kEbaseInteger)
        return record->numbers->at(r);
    if (record->type == kEbaseByte)
        return record->bytes->at(r);
    return 0;
}

const WideString& EbaseTable::cellText(int32_t row, int32_t column) {
    const EbaseColumn* record = usedColumn(column);
    if (!record || !isRow(row))
        return kNoText;
    const auto r = static_cast<uint32_t>(row);
    if (record->type == kEbaseText)
        return record->texts->at(r);
    if (record->type == kEbasePooledText)
        return m_pool->text(record->numbers->at(r));
    return kNoText;
}

int32_t EbaseTable::pooledCell(int32_t row, int32_t column) const {
    const EbaseColumn* record = usedColumn(column);
    if (!record || record->type != kEbasePooledText || !isRow(row))
        return -1;
    return record->numbers->at(static_cast<uint32_t>(row));
}

// Takes the first free slot or appends one, then gives the column a cell for each existing row,
// deleted ones included. With 5 rows of which 2 are deleted it gets 5 cells, since cells are found
// by row number.
int32_t EbaseTable::addColumn(const WideString& name, int32_t type) {
    if (type != kEbaseText && type != kEbaseInteger && type != kEbaseByte &&
        type != kEbasePooledText)
        return -1;
    int32_t slot = 0;
    while (slot < columnSlotCount() && m_columns.at(static_cast<uint32_t>(slot)).inUse())
        ++slot;
    if (slot == columnSlotCount() && m_columns.appendEmpty() < 0)
        return -1;
    const uint32_t rows = m_rowFlags.count();
    EbaseColumn& record = m_columns.at(static_cast<uint32_t>(slot));
    bool ok = true;
    if (type == kEbaseText) {
        record.texts = new (std::nothrow) TypedSegmentedArray<WideString>();
        ok = record.texts && record.texts->reserve(rows);
        for (uint32_t r = 0; ok && r < rows; ++r)
            record.texts->appendEmpty();
    } else if (type == kEbaseByte) {
        record.bytes = new (std::nothrow) TypedSegmentedArray<uint8_t>();
        ok = record.bytes && record.bytes->reserve(rows);
        for (uint32_t r = 0; ok && r < rows; ++r)
            record.bytes->append(0);
    } else {
        record.numbers = new (std::nothrow) TypedSegmentedArray<int32_t>();
        ok = record.numbers && record.numbers->reserve(rows);
        // 0 is a valid pool index, so an empty pooled cell needs -1.
        const int32_t empty = type == kEbasePooledText ? -1 : 0;
        for (uint32_t r = 0; ok && r < rows; ++r)
            record.numbers->append(empty);
    }
    if (ok)
        ok = record.name.assign(name) && record.name.detach();
    if (!ok) {
        freeCells(record);
        record.name.clear();
        return -1;
    }
    // The type is written last, after the cells and the name are in place, so a failed attempt
    // does not leave a half-built column with a type.
    record.type = type;
    return slot;
}

void EbaseTable::removeColumn(int32_t slot) {
    EbaseColumn* record = usedColumn(slot);
    if (!record)
        return;
    // Deleted rows need no release, because deleteRow already gave their uses back.
    if (record->type == kEbasePooledText)
        for (int32_t r = 0; r < rowCount(); ++r)
            if (isLiveRow(r))
                m_pool->releaseUse(record->numbers->at(static_cast<uint32_t>(r)));
    freeCells(*record);
    record->name.clear();
    // The slot stays in the list, so the numbers of the other columns hold, and addColumn can fill
    // it again.
    record->type = 0;
}

int32_t EbaseTable::appendRow() {
    const uint32_t rows = m_rowFlags.count();
    if (rows >= 0x7FFFFFFFu || !m_rowFlags.reserve(rows + 1))
        return -1;
    // Room in every column first, so that a failure leaves every count as
    // it was.
    for (uint32_t c = 0; c < m_columns.count(); ++c) {
        const EbaseColumn& record = m_columns.at(c);
        const bool ok = record.texts     ? record.texts->reserve(rows + 1)
                        : record.numbers ? record.numbers->reserve(rows + 1)
                        : record.bytes   ? record.bytes->reserve(rows + 1)
                                         : true;
        if (!ok)
            return -1;
    }
    // Every array grows by one together with the flags. A free slot has no array and is passed
    // over.
    for (uint32_t c = 0; c < m_columns.count(); ++c) {
        const EbaseColumn& record = m_columns.at(c);
        if (record.texts)
            record.texts->appendEmpty();
        else if (record.numbers)
            record.numbers->append(record.type == kEbasePooledText ? -1 : 0);
        else if (record.bytes)
            record.bytes->append(0);
    }
    // Flags of 0 mean that the row is live and nothing has been stored in it yet.
    m_rowFlags.append(0);
    return static_cast<int32_t>(rows);
}

// Returns true when there is no live row to delete, so a second deletion changes no count. The row
// stays in place, and only its text and its pool uses are given up.
bool EbaseTable::deleteRow(int32_t row) {
    if (!isLiveRow(row))
        return true;
    const auto r = static_cast<uint32_t>(row);
    for (uint32_t c = 0; c < m_columns.count(); ++c) {
        EbaseColumn& record = m_columns.at(c);
        if (record.texts) {
            record.texts->at(r).clear();
        } else if (record.numbers && record.type == kEbasePooledText) {
            m_pool->releaseUse(record.numbers->at(r));
            // With -1 in the cell a later release has no effect, so the use just given back cannot
            // be counted off twice.
            record.numbers->at(r) = -1;
        }
    }
    m_rowFlags.at(r) |= kRowDeleted;
    return false;
}

void EbaseTable::markStored(int32_t row, int32_t column) {
    // Columns beyond the flagged ones have no bit to set.
    if (column < kEbaseFlaggedColumns)
        m_rowFlags.at(static_cast<uint32_t>(row)) |= storedBit(column);
}

bool EbaseTable::setCell(int32_t row, int32_t column, int32_t value) {
    EbaseColumn* record = usedColumn(column);
    if (!record || !isRow(row))
        return true;
    const auto r = static_cast<uint32_t>(row);
    if (record->type == kEbaseInteger)
        record->numbers->at(r) = value;
    else if (record->type == kEbaseByte)
        record->bytes->at(r) = static_cast<uint8_t>(value);
    else
        return true;
    markStored(row, column);
    return false;
}

bool EbaseTable::setCellText(int32_t row, int32_t column, const WideString& text) {
    EbaseColumn* record = usedColumn(column);
    if (!record || !isRow(row))
        return true;
    const auto r = static_cast<uint32_t>(row);
    if (record->type == kEbasePooledText) {
        int32_t& cell = record->numbers->at(r);
        // The new text is interned before the old use is released, so a failure leaves the cell
        // and its count as they were. Writing the same text again takes a count of 1 to 2 and back
        // to 1. The reference to the cell stays good, as intern only grows the pool.
        const int32_t index = m_pool->intern(text, false);
        if (index < 0)
            return true;
        m_pool->releaseUse(cell);
        cell = index;
    } else if (record->type == kEbaseText) {
        WideString copy;
        // The copy is completed before the cell is replaced, so running out of memory keeps the
        // old text.
        if (!copy.assign(text) || !copy.detach())
            return true;
        m_pool->store(copy);
        record->texts->at(r) = std::move(copy);
    } else {
        return true;
    }
    markStored(row, column);
    return false;
}

// Sets a cell to an entry the pool already has, without a lookup by text. An index outside the
// pool is refused before anything changes.
bool EbaseTable::setPooledCell(int32_t row, int32_t column, int32_t poolIndex) {
    EbaseColumn* record = usedColumn(column);
    if (!record || record->type != kEbasePooledText || !isRow(row) || poolIndex < 0 ||
        static_cast<uint32_t>(poolIndex) >= m_pool->count())
        return true;
    int32_t& cell = record->numbers->at(static_cast<uint32_t>(row));
    // Setting the same index again takes its count down and up once more, which is harmless
    // because an entry with count 0 stays in the pool.
    m_pool->releaseUse(cell);
    cell = poolIndex;
    m_pool->addUse(poolIndex);
    markStored(row, column);
    return false;
}

int32_t EbaseTable::liveRowCount() const {
    int32_t n = 0;
    for (int32_t r = 0; r < rowCount(); ++r)
        if (isLiveRow(r))
            ++n;
    return n;
}

// Counts the live rows up to and including the given one, so the first live row is 1. With row 1
// deleted, row 3 gives 3. The count is made anew at each call and takes time in proportion to the
// row number.
int32_t EbaseTable::liveRowNumber(int32_t row) const {
    if (row == -1 || row == -2)
        return row;
    int32_t n = 0;
    for (int32_t r = 0; r <= row && r < rowCount(); ++r)
        if (isLiveRow(r))
            ++n;
    return n;
}

// The reverse of liveRowNumber: with row 1 deleted, 3 gives row 3. Numbers past the last live row
// give -2, while 0 and negative ones other than -2 give -1.
int32_t EbaseTable::rowOfLiveOrdinal(int32_t n) const {
    if (n == -1 || n == -2)
        return n;
    if (n <= 0)
        return -1;
    int32_t seen = 0;
    for (int32_t r = 0; r < rowCount(); ++r)
        if (isLiveRow(r) && ++seen == n)
            return r;
    return -2;
}
