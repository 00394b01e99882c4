/*
 * Stores visits to dictionary entries as rows of a user database table and turns a row back into
 * text or an address by opening the index table it names. The public methods first go through
 * open(), which does its work once and returns at once afterwards. Reading goes from a row through
 * openRowTable, which builds an address from the stored cells, to rowText or rowAddress. New rows
 * are appended, so table order runs from the oldest visit to the newest and the collection walks
 * it backwards. Note the sense of the results: open, clear and saveIfChanged return true on
 * failure, the text and address methods true on success.
 */
#include "bookengine/session/HistoryList.h"
#include "bookengine/session/ReadingSession.h"

#include "bookengine/base/OebUrl.h"
#include "bookengine/content/ContentSource.h"
#include "bookengine/content/ContentSourceManager.h"
#include "bookengine/content/DictionaryIdLookup.h"
#include "bookengine/content/EbaseDatabase.h"
#include "bookengine/content/EbaseTable.h"
#include "bookengine/content/IndexTable.h"
#include "bookengine/vela/IndexTagReader.h"
#include "bookengine/vela/VelaBook.h"

#include <new>

namespace {

constexpr char16_t kHistoryAddress[] = u"oeb:database?name=pagewisp_history";
constexpr char16_t kHistoryTable[] = u"pagewisp_history";
constexpr char16_t kEntryColumn[] = u"ent";
constexpr char16_t kTableColumn[] = u"tab";
constexpr char16_t kBookColumn[] = u"book";
constexpr uint32_t kPositionTag = 1;

// The owner's report flag is off while the list opens a table: a row whose
// book went away shows an empty text, not a message.
class QuietOpen {
public:
    explicit QuietOpen(ContentSourceManager* owner)
        : m_owner(owner), m_report(owner->reportErrors()) {
        m_owner->setReportErrors(false);
    }
    ~QuietOpen() { m_owner->setReportErrors(m_report); }
    // A copy would put the flag back a second time, at the end of its own scope.
    QuietOpen(const QuietOpen&) = delete;
    QuietOpen& operator=(const QuietOpen&) = delete;

private:
    ContentSourceManager* m_owner;
    bool m_report;
};

// Takes over the resource's reference: the table it is, or none.
RefPtr<IndexTable> indexTableOf(BookResource* resource) {
    // The returned pointer is built before held goes out of scope, so it has its own reference by
    // the time the caller's is dropped.
    RefPtr<BookResource> held = adoptRef(resource);
    return RefPtr<IndexTable>(toIndexTable(resource));
}

} // namespace

HistoryList::HistoryList(ContentSourceManager* owner) : m_owner(owner) {}

HistoryList::~HistoryList() {
    for (RefPtr<IndexTable>& table : m_ring)
        table.release();
    m_database.release();
}

// A failure leaves m_open false, so the next call starts over. m_database may already be set by
// then, which is why table() asks for both.
bool HistoryList::open() {
    if (m_open)
        return false;
    if (!m_owner)
        return true;
    OebUrl url;
    if (!OebUrl::setFromText(url, WideString(kHistoryAddress)))
        return true;
    m_database.adopt(static_cast<EbaseDatabase*>(m_owner->openUserDatabase(url)));
    if (!m_database)
        return true;
    const WideString name(kHistoryTable);
    int32_t slot = m_database->findTable(name);
    // Only a table made here gets its columns here. One that is already there is taken as it is,
    // and rowColumns checks its columns at each use.
    if (slot < 0) {
        slot = m_database->createTable(name);
        EbaseTable* table = m_database->tableAt(slot);
        if (!table || table->addColumn(WideString(kEntryColumn), kEbaseInteger) < 0 ||
            table->addColumn(WideString(kTableColumn), kEbaseInteger) < 0 ||
            table->addColumn(WideString(kBookColumn), kEbasePooledText) < 0)
            return true;
    }
    m_tableIndex = slot;
    m_open = true;
    return false;
}

bool HistoryList::clear() {
    if (open() || m_database->dropTable(m_tableIndex) != 0)
        return true;
    // With m_open still set, open() would return at once and m_tableIndex would go on naming the
    // dropped table. The change flag makes the next saveIfChanged write the emptied history.
    m_open = false;
    m_changed = true;
    return open();
}

EbaseTable* HistoryList::table() const {
    return m_open && m_database ? m_database->tableAt(m_tableIndex) : nullptr;
}

// Columns are looked up by name, so their order in the table does not matter. A wrong type is
// refused here, before cellNumber or cellText is used on the column.
bool HistoryList::rowColumns(EbaseTable* table, RowColumns& out) const {
    if (!table)
        return false;
    out.entry = table->findColumn(WideString(kEntryColumn));
    out.table = table->findColumn(WideString(kTableColumn));
    out.book = table->findColumn(WideString(kBookColumn));
    return out.entry >= 0 && out.table >= 0 && out.book >= 0 && table->isNumberColumn(out.entry) &&
           table->isNumberColumn(out.table) && table->isTextColumn(out.book);
}

void HistoryList::addEntry(const WideString& bookAddress, int32_t tableRecord, int32_t entry) {
    if (open())
        return;
    EbaseTable* history = table();
    RowColumns columns;
    if (!rowColumns(history, columns))
        return;
    int32_t rows = 0;
    int32_t same = -1;
    for (int32_t row = history->firstRow(); row >= 0; row = history->nextRow(row)) {
        ++rows;
        if (history->cellNumber(row, columns.entry) == entry &&
            history->cellNumber(row, columns.table) == tableRecord &&
            history->cellText(row, columns.book).compare(bookAddress) == 0)
            same = row;
    }
    // The visit is already the newest row: nothing is written and the change flag stays as it was.
    if (same >= 0 && same == history->lastRow())
        return;
    // deleteRow returns false when the row is gone, and only then does the count go down.
    if (same >= 0 && !history->deleteRow(same))
        --rows;
    const int32_t row = history->appendRow();
    if (row < 0)
        return;
    // Set before the cells are stored: even when that fails, an earlier row of the visit may have
    // been deleted above.
    m_changed = true;
    ++rows;
    // A row whose cells could not all be stored names no entry.
    if (history->setCellText(row, columns.book, bookAddress) ||
        history->setCell(row, columns.table, tableRecord) ||
        history->setCell(row, columns.entry, entry)) {
        history->deleteRow(row);
        return;
    }
    // One call adds at most one row, so removing one is enough. With 100 rows a new visit makes
    // 101 and the oldest goes; a repeated one makes 100 - 1 + 1 = 100 and none goes.
    if (rows > kMaxRows)
        history->deleteRow(history->firstRow());
}

bool HistoryList::saveIfChanged() {
    if (!m_changed || !m_database)
        return false;
    // A failed save keeps the change flag, so a later call tries again.
    if (m_database->save())
        return true;
    m_changed = false;
    return false;
}

RefPtr<IndexTable> HistoryList::openRowTable(CollectionPosition row, WideString* book,
                                             int32_t* entry) {
    if (!row.isEntry() || open() || !m_owner)
        return {};
    EbaseTable* history = table();
    RowColumns columns;
    // A position may be older than a deletion, so the row must still be live before its cells are
    // read.
    if (!rowColumns(history, columns) || !history->isLiveRow(row.entry))
        return {};
    const WideString& address = history->cellText(row.entry, columns.book);
    const int32_t tableRecord = history->cellNumber(row.entry, columns.table);
    // Address of the index table: book "B" and table record 12 give "B$tableid=12".
    WideString text;
    if (!text.assign(address) || !text.append(u"$tableid=", 9) || !text.appendInt(tableRecord))
        return {};
    OebUrl url;
    if (!OebUrl::setFromText(url, text))
        return {};
    RefPtr<IndexTable> indexTable;
    {
        QuietOpen quiet(m_owner);
        indexTable = indexTableOf(m_owner->openResourceByUrl(url, 0));
    }
    if (!indexTable)
        return {};
    // The outputs are written only once the table is open, so a caller that gets no table keeps
    // the values it started with.
    if (book && !book->assign(address))
        return {};
    if (entry)
        *entry = history->cellNumber(row.entry, columns.entry);
    return indexTable;
}

// A table already in the ring keeps its slot, so slots are reused in the order tables came in.
// m_ringLast starts at 5: the first table goes to slot (5 + 1) % 6 = 0, and the seventh replaces
// it there.
void HistoryList::keepInRing(IndexTable* table) {
    for (const RefPtr<IndexTable>& kept : m_ring)
        if (kept == table)
            return;
    m_ringLast = (m_ringLast + 1) % kTableRing;
    m_ring[m_ringLast].assign(table);
}

bool HistoryList::rowText(CollectionPosition row, int32_t mode, WideString& out) {
    out.clear();
    int32_t entry = -1;
    if (RefPtr<IndexTable> indexTable = openRowTable(row, nullptr, &entry)) {
        keepInRing(indexTable.get());
        // The short name needs only the book; the other modes also need the source's naming table
        // and a valid entry number.
        if (mode == 2) {
            if (VelaBook* book = indexTable->book())
                book->shortName(&out);
        } else if (ContentSource* source = indexTable->source()) {
            RefPtr<IndexTable> naming =
                indexTableOf(source->openResource(WideString(u"special_table=naming")));
            if (naming && entry >= 0) {
                keepInRing(naming.get());
                DictionaryIdLookup lookup(indexTable.get(), naming.get());
                const IndexPosition position = indexTable->reader()->positionOf(entry);
                if (mode == 0)
                    lookup.readEntryKey(out, position);
                else
                    lookup.readEntryById(out, position, WideString());
            }
        }
    }
    // An unreadable row is thus false for modes 0 and 2, while mode 1 answers with the question
    // mark.
    if (mode == 1 && out.isEmpty())
        out.assign(u"?");
    return !out.isEmpty();
}

bool HistoryList::rowAddress(CollectionPosition row, uint32_t, WideString& out) {
    out.clear();
    WideString book;
    int32_t entry = -1;
    RefPtr<IndexTable> indexTable = openRowTable(row, &book, &entry);
    if (!indexTable)
        return false;
    IndexReader& reader = *indexTable->reader();
    IndexPosition position = reader.positionOf(entry);
    IndexTagReader tags(reader);
    uint32_t start = 0;
    // The tag calls return true on failure, hence the negations.
    bool found = entry >= 0 && !tags.readTagTable() && !tags.setEntry(position);
    if (found) {
        // followRedirects may move position to another entry, so the reader is set to it again
        // before the tag is read.
        tags.followRedirects(position);
        found = !tags.setEntry(position) && firstTagValue(tags, kPositionTag, &start);
    }
    indexTable.release();
    // Book "B" and text position 5120 give "B##-pos5120". A failed append clears out, so no
    // half-built address is left behind.
    if (!found || !out.assign(book) || !out.append(u"##-pos", 6) ||
        !out.appendInt(static_cast<int32_t>(start))) {
        out.clear();
        return false;
    }
    return true;
}

// Newer rows lie further on in the table: with rows 0, 1, 2 the walk goes end, 0, 1, 2, start.
// Without an open history the position comes back unchanged.
CollectionPosition HistoryList::previous(CollectionPosition position) {
    EbaseTable* history = open() ? nullptr : table();
    if (!history || position.atStart)
        return position;
    const int32_t row = position.atEnd ? history->firstRow() : history->nextRow(position.entry);
    return row >= 0 ? CollectionPosition::at(row) : CollectionPosition::start();
}

// The reverse walk: start, 2, 1, 0, end.
CollectionPosition HistoryList::next(CollectionPosition position) {
    EbaseTable* history = open() ? nullptr : table();
    if (!history || position.atEnd)
        return position;
    const int32_t row =
        position.atStart ? history->lastRow() : history->previousRow(position.entry);
    return row >= 0 ? CollectionPosition::at(row) : CollectionPosition::end();
}

bool HistoryList::entryText(CollectionPosition position, WideString& out) {
    return rowText(position, 0, out);
}

bool HistoryList::formattedText(CollectionPosition position, uint32_t, WideString& out) {
    return rowText(position, 1, out);
}

bool HistoryList::shortIdentifier(CollectionPosition position, uint32_t, WideString& out) {
    return rowText(position, 2, out);
}

void HistoryList::setTitle(const WideString& title) {
    if (!open() && m_database)
        m_database->setName(title);
}

int32_t HistoryList::encodePosition(CollectionPosition position) {
    if (position.atEnd)
        return -2;
    if (position.atStart || position.entry < 0)
        return -1;
    EbaseTable* history = open() ? nullptr : table();
    return history ? history->liveRowNumber(position.entry) : -1;
}

// Without an open history each number but -2 becomes the start.
CollectionPosition HistoryList::decodePosition(int32_t number) {
    if (number == -2)
        return CollectionPosition::end();
    EbaseTable* history = open() ? nullptr : table();
    if (number == -1 || !history)
        return CollectionPosition::start();
    const int32_t row = history->rowOfLiveOrdinal(number);
    if (row == -2)
        return CollectionPosition::end();
    return row < 0 ? CollectionPosition::start() : CollectionPosition::at(row);
}

int32_t HistoryList::count() {
    EbaseTable* history = open() ? nullptr : table();
    return history ? history->liveRowCount() : 0;
}

int32_t HistoryList::indexOf(CollectionPosition position) {
    EbaseTable* history = open() ? nullptr : table();
    if (!history || !position.isEntry())
        return -1;
    // Counts back from the newest: with 5 live rows, live number 5 gives index 0 and live number 1
    // gives index 4.
    return history->liveRowCount() - history->liveRowNumber(position.entry);
}

// Made on first request; null when memory runs out, and the next call tries again. A list that
// still has no owner is given the session's manager here, since it cannot open without one.
HistoryList* PrimaryReadingSession::historyList() {
    if (!m_readingHistory)
        m_readingHistory.reset(new (std::nothrow) HistoryList(sourceManager()));
    else if (!m_readingHistory->owner())
        m_readingHistory->setOwner(sourceManager());
    return m_readingHistory.get();
}
