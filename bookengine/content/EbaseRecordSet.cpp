/*
 * Keeps a current row over one table and shows the same rows to list views as positions. Both uses
 * meet in next and previous: rowOf turns a position into a row number, with -1 for the start and
 * -2 for the end, the table looks for the neighbouring live row, and positionOf leads back from a
 * row to a position. Searches and random moves set the current row directly. The table pointer may
 * be null, so each method that reads rows tests it first.
 */
#include "bookengine/content/EbaseRecordSet.h"

#include "bookengine/content/EbaseDatabase.h"
#include "bookengine/content/EbaseTable.h"
#include "bookengine/layout/RandomGenerator.h"

EbaseRecordSet::EbaseRecordSet(EbaseDatabase* database, int32_t tableSlot)
    : m_database(database), m_table(database->tableAt(tableSlot)), m_slot(tableSlot) {
    // The reference is taken before the lock and given back after the unlock, so the database
    // outlives each use of its table here.
    m_database->addRef();
    if (m_table)
        m_table->lock();
    seedRandomFromTime();
}

EbaseRecordSet::~EbaseRecordSet() {
    // Unlocking comes first because release may drop the last reference to the database that
    // handed out the table.
    if (m_table)
        m_table->unlock();
    m_database->release();
}

// Compares with rowCount, which includes deleted rows, so a current row deleted through another
// record set does not read as the end.
bool EbaseRecordSet::isEof() const {
    return !(m_table && m_row >= 0 && m_row < m_table->rowCount());
}

int32_t EbaseRecordSet::rowOf(CollectionPosition position) const {
    if (position.atEnd)
        return -2;
    if (position.atStart || position.entry < 0)
        return -1;
    return position.entry;
}

CollectionPosition EbaseRecordSet::positionOf(int32_t row) {
    if (row == -2)
        return CollectionPosition::end();
    if (row < 0)
        return CollectionPosition::start();
    return CollectionPosition::at(row);
}

// From the start it takes the first live row, from a row the next live one, and the end stays the
// end. The given row need not be live, since nextRow only looks at the rows after it.
CollectionPosition EbaseRecordSet::next(CollectionPosition position) {
    const int32_t row = rowOf(position);
    if (!m_table || row == -2)
        return CollectionPosition::end();
    const int32_t found = row == -1 ? m_table->firstRow() : m_table->nextRow(row);
    return found < 0 ? CollectionPosition::end() : CollectionPosition::at(found);
}

CollectionPosition EbaseRecordSet::previous(CollectionPosition position) {
    const int32_t row = rowOf(position);
    if (!m_table || row == -1)
        return CollectionPosition::start();
    const int32_t found = row == -2 ? m_table->lastRow() : m_table->previousRow(row);
    return found < 0 ? CollectionPosition::start() : CollectionPosition::at(found);
}

// Stepping forward from the start lands on the first live row, or on -2 when the table has none.
void EbaseRecordSet::moveFirst() {
    m_row = rowOf(next(CollectionPosition::start()));
}

// Stepping back from the end finds the last live row. With no live row the result is -1, not the
// -2 that moveFirst gives.
void EbaseRecordSet::moveLast() {
    m_row = rowOf(previous(CollectionPosition::end()));
}

void EbaseRecordSet::moveNext() {
    m_row = rowOf(next(positionOf(m_row)));
}

void EbaseRecordSet::movePrevious() {
    m_row = rowOf(previous(positionOf(m_row)));
}

int32_t EbaseRecordSet::addNew() {
    const int32_t row = m_table ? m_table->appendRow() : -1;
    if (row < 0)
        return kRecordSetNoMemory;
    m_row = row;
    return 0;
}

int32_t EbaseRecordSet::deleteCurrent() {
    if (!m_table || m_table->deleteRow(m_row))
        return kRecordSetNoRow;
    // The deleted row keeps its number, so the search for a successor can still start from it.
    const int32_t next = m_table->nextRow(m_row);
    m_row = next < 0 ? -2 : next;
    return 0;
}

// Looks strictly after the given row, or from the first live row when it is negative. The kept
// text is compared in text columns and the kept number in the others.
int32_t EbaseRecordSet::nextMatch(int32_t after) {
    if (!m_table || m_searchColumn < 0)
        return -2;
    const bool text = m_table->isTextColumn(m_searchColumn);
    for (int32_t row = after < 0 ? m_table->firstRow() : m_table->nextRow(after); row >= 0;
         row = m_table->nextRow(row)) {
        // An unset cell would read as empty text or 0, so without this test a search for 0 would
        // also stop at rows that were never given a number.
        if (m_table->isCellUnset(row, m_searchColumn))
            continue;
        if (text ? m_table->cellText(row, m_searchColumn) == m_searchText
                 : m_table->cellNumber(row, m_searchColumn) == m_searchNumber)
            return row;
    }
    return -2;
}

void EbaseRecordSet::findFirst(int32_t column, const WideString& text, int32_t number) {
    m_searchColumn = column;
    m_searchText = text;
    m_searchNumber = number;
    m_row = nextMatch(-1);
}

void EbaseRecordSet::findNext() {
    // The end is kept apart because nextMatch takes a negative row as a start from the top and
    // would begin the search again.
    m_row = m_row == -2 ? -2 : nextMatch(m_row);
}

void EbaseRecordSet::moveRandom() {
    const int32_t rows = m_table ? m_table->rowCount() : 0;
    if (rows == 0 || m_table->firstRow() < 0) {
        m_row = -2;
        return;
    }
    // The draw picks a row number, deleted ones included, and the move goes to the first live row
    // after it, wrapping to the first. With three live rows, 0 gives row 1, 1 gives row 2 and 2
    // gives row 0. If row 1 is deleted, 0 and 1 both give row 2.
    const uint32_t k = randomInt32() % static_cast<uint32_t>(rows);
    const int32_t next = m_table->nextRow(static_cast<int32_t>(k));
    m_row = next >= 0 ? next : m_table->firstRow();
}

bool EbaseRecordSet::entryText(CollectionPosition position, WideString& out) {
    out.clear();
    const int32_t row = rowOf(position);
    if (!m_table || row < 0)
        return false;
    for (int32_t c = m_table->firstColumn(); c >= 0; c = m_table->nextColumn(c)) {
        if (!m_table->isTextColumn(c))
            continue;
        // Only the first text column counts. If its cell is unset the text stays empty and later
        // columns are not tried, yet the call still succeeds.
        if (!m_table->isCellUnset(row, c))
            out.assign(m_table->cellText(row, c));
        return true;
    }
    return true;
}

bool EbaseRecordSet::namedText(int32_t row, const char16_t* name, WideString& out) {
    const int32_t column = m_table->findColumn(WideString(name));
    if (column < 0 || !m_table->isTextColumn(column) || m_table->isCellUnset(row, column))
        return false;
    return out.assign(m_table->cellText(row, column));
}

bool EbaseRecordSet::formattedText(CollectionPosition position, uint32_t, WideString& out) {
    out.clear();
    const int32_t row = rowOf(position);
    if (!m_table || !position.isEntry() || row < 0)
        return false;
    if (!namedText(row, u"formatted", out))
        namedText(row, u"orth", out);
    return true;
}

void EbaseRecordSet::keyData(CollectionPosition, CollectionKeyData& out) {
    out.clear();
}

int32_t EbaseRecordSet::icon(CollectionPosition position) {
    const int32_t row = rowOf(position);
    if (!m_table || row < 0)
        return -1;
    const int32_t column = m_table->findColumn(WideString(u"icon"));
    if (column < 0 || !m_table->isNumberColumn(column) || m_table->isCellUnset(row, column))
        return -1;
    const int32_t value = m_table->cellNumber(row, column);
    // The values 0 to 3 all become 0 and others pass unchanged, so 2 gives 0 and 5 gives 5.
    return value >= 0 && value <= 3 ? 0 : value;
}

bool EbaseRecordSet::shortIdentifier(CollectionPosition position, uint32_t, WideString& out) {
    out.clear();
    const int32_t row = rowOf(position);
    if (!m_table || !position.isEntry() || row < 0)
        return false;
    namedText(row, u"shortid", out);
    return true;
}

bool EbaseRecordSet::collectionName(WideString& out, bool nextOne) {
    if (!nextOne)
        return out.assign(m_database->tableName(m_slot));
    // Past the last table the search wraps to the first. Coming back to this record set's own slot
    // means there is no other table to name.
    int32_t slot = m_database->nextTable(m_slot);
    if (slot < 0)
        slot = m_database->firstTable();
    if (slot < 0 || slot == m_slot)
        return false;
    return out.assign(m_database->tableName(slot));
}

void EbaseRecordSet::setTitle(const WideString& title) {
    m_database->setTitle(title);
}

// Live rows are numbered from 1, and the marks -1 and -2 pass through. With rows 0 to 2 and row 1
// deleted, row 2 becomes 2, and decodePosition turns 2 back into row 2. Deleting an earlier row
// shifts these numbers.
int32_t EbaseRecordSet::encodePosition(CollectionPosition position) {
    const int32_t row = rowOf(position);
    if (row < 0 || !m_table)
        return row;
    return m_table->liveRowNumber(row);
}

CollectionPosition EbaseRecordSet::decodePosition(int32_t number) {
    if (!m_table)
        return CollectionPosition::end();
    return positionOf(m_table->rowOfLiveOrdinal(number));
}

int32_t EbaseRecordSet::count() {
    return m_table ? m_table->liveRowCount() : 0;
}

int32_t EbaseRecordSet::indexOf(CollectionPosition position) {
    const int32_t row = rowOf(position);
    if (row < 0 || !m_table)
        return -1;
    // List indexes start at 0 while live row numbers start at 1.
    return m_table->liveRowNumber(row) - 1;
}

int32_t EbaseRecordSet::newRecordSet(CollectionPosition, const RecordSetTarget&) {
    return 15;
}
