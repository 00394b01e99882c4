#pragma once
// The reading history: the dictionary entries the reader looked at, newest
// first, kept in the user database "oeb:database?name=pagewisp_history" in
// a table of the same name. Each row names one entry ("ent", its flat
// number) of one index table ("tab", the table's header record) of one book
// ("book", the book's address without fragment); the list turns a row back
// into the entry's text, its formatted text, the book's short name or the
// address of the entry's text position. A history built here never holds
// more than 100 rows.
//
// The list opens itself on first use through its owner, the source manager
// (the database is reached by name, so only when the manager's name
// resolver maps it), and keeps the six index tables it used last open.
// Row positions: toward older rows is "next", so the first item a list
// view shows is the newest visit, with index 0.

#include <cstdint>

#include "bookengine/base/EntryCollection.h"
#include "bookengine/base/RefPtr.h"
#include "bookengine/base/WideString.h"

class ContentSourceManager;
class EbaseDatabase;
class EbaseTable;
class IndexTable;

class HistoryList : public EntryCollection {
public:
    static constexpr int32_t kMaxRows = 100;
    static constexpr uint32_t kTableRing = 6;

    // A list with one reference; it opens on first use.
    explicit HistoryList(ContentSourceManager* owner = nullptr);
    HistoryList(const HistoryList&) = delete;
    HistoryList& operator=(const HistoryList&) = delete;

    void setOwner(ContentSourceManager* owner) { m_owner = owner; }
    ContentSourceManager* owner() const { return m_owner; }

    // True when the history cannot be opened (no owner, or no database);
    // false when it is open, also when it already was. The table is made,
    // with its three columns, when the database lacks it.
    bool open();
    // The list itself when it opens (no reference added), else null.
    HistoryList* openedList() { return open() ? nullptr : this; }
    bool isOpen() const { return m_open; }

    // Records a visit of entry in the index table of header record table in
    // the book at bookAddress: an earlier row of the same visit moves to the
    // newest place (nothing changes when it is the newest already), and the
    // oldest row goes when there are more than 100.
    void addEntry(const WideString& bookAddress, int32_t table, int32_t entry);
    // The address that leads to the row's entry: the book address, "##-pos"
    // and the entry's text position (tag 1 after its redirections); false
    // and empty when there is none.
    bool rowAddress(CollectionPosition row, uint32_t flags, WideString& out);

    // Drops the history table and makes it again, empty; true on failure
    // (the list not open, or the table held by a record set).
    bool clear();
    // Saves the database when visits were recorded since it was last saved;
    // true on failure.
    bool saveIfChanged();
    bool hasUnsavedChanges() const { return m_changed; }

    // The history table, or null while the list is not open.
    EbaseTable* table() const;
    EbaseDatabase* database() const { return m_database.get(); }

    // ---- the entry collection ----
    // Toward newer rows: from the end the oldest row, from a row the next
    // one in table order; the start when there is none.
    CollectionPosition previous(CollectionPosition position) override;
    // Toward older rows: from the start the newest row, from a row the one
    // before it in table order; the end when there is none.
    CollectionPosition next(CollectionPosition position) override;
    // The entry's headword (empty when it can't be read).
    bool entryText(CollectionPosition position, WideString& out) override;
    // The entry's display text, "?" when it can't be read.
    bool formattedText(CollectionPosition position, uint32_t flags, WideString& out) override;
    void keyData(CollectionPosition, CollectionKeyData& out) override { out.clear(); }
    int32_t icon(CollectionPosition) override { return 0; }
    // The short name of the row's book.
    bool shortIdentifier(CollectionPosition position, uint32_t flags, WideString& out) override;
    bool collectionName(WideString&, bool) override { return false; }
    // Names the history database (when the list is open).
    void setTitle(const WideString& title) override;
    // -2 for the end, -1 for the start, else the row's live number.
    int32_t encodePosition(CollectionPosition position) override;
    CollectionPosition decodePosition(int32_t number) override;
    int32_t count() override;
    // 0 for the newest row; -1 for the start and the end.
    int32_t indexOf(CollectionPosition position) override;
    int32_t newRecordSet(CollectionPosition, const RecordSetTarget&) override { return 15; }
    void reserved16() override {}
    void reserved17() override {}

protected:
    // Releases the table ring and the database.
    ~HistoryList() override;

private:
    struct RowColumns {
        int32_t entry = -1;
        int32_t table = -1;
        int32_t book = -1;
    };
    // The three columns with their types; false when one is missing or of
    // the wrong type.
    bool rowColumns(EbaseTable* table, RowColumns& out) const;
    // The row's index table (one reference for the caller), opened through
    // the owner with reporting off; the table's book address in *book.
    RefPtr<IndexTable> openRowTable(CollectionPosition row, WideString* book, int32_t* entry);
    // Keeps the table among the six used last (a reference of the ring's).
    void keepInRing(IndexTable* table);
    // Mode 0 headword, 1 display text, 2 short name.
    bool rowText(CollectionPosition row, int32_t mode, WideString& out);

    bool m_open = false;
    bool m_changed = false;
    RefPtr<EbaseDatabase> m_database;
    ContentSourceManager* m_owner = nullptr;
    int32_t m_tableIndex = -1;
    RefPtr<IndexTable> m_ring[kTableRing];
    uint32_t m_ringLast = kTableRing - 1;
};

// Drops a holder's reference to a list: the reading session holds its
// history through it, the one count the list has being its own.
struct HistoryListRelease {
    void operator()(HistoryList* list) const { list->release(); }
};
