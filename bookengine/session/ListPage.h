#pragma once
// The two list pages a reading session shows in place of a book page: the
// word list, where the reader collects dictionary entries, and the search
// history, the entries looked up before. Each shows the rows of an entry
// collection in a list view between a title line and a status line, keeps
// its view in a "LIST" block, and handles the page commands the session
// routes to it.

#include "bookengine/base/EntryCollection.h"
#include "bookengine/base/Rect.h"
#include "bookengine/base/RefPtr.h"
#include "bookengine/base/WideString.h"
#include "bookengine/layout/Control.h"
#include "bookengine/layout/ListView.h"
#include "bookengine/layout/ViewStateProvider.h"
#include "bookengine/session/ListControl.h"

#include <cstdint>

class ByteStream;
class EbaseRecordSet;
class EbaseTable;
class HistoryList;
class IndexTable;
class ReaderHost;
class ReadingSession;

// What the session hands a word list to find or add: an entry of a
// dictionary.
struct WordListEntry {
    WideString headword;
    WideString formatted;
    // Match the row by the formatted text (when it differs from the
    // headword).
    bool matchFormatted = false;
    // The dictionary's address, perhaps with "$" and a table parameter.
    WideString dictionary;
    int32_t entry = -1; // -1 or -2 for none
    WideString shortId;
    // The dictionary table's primary language: the low 10 bits of its
    // language id (0 when not known).
    uint16_t language = 0;
};

// "pwswordlist", optionally "&" and the list's decimal language number:
// true with the language (-1 without one); false for another text or a
// language that is no number, 4294967295 (which stands for none) or any
// other number beyond 31 bits.
bool parseWordListSuffix(const WideString& text, int32_t& language);

class ListPage : public ViewStateProvider, public ContainerControl, public ListViewListener {
public:
    static constexpr uint32_t kTitleFlags = 129; // bold, centred
    static constexpr uint32_t kStatusFlags = 0;
    static constexpr uint32_t kStateTag = 0x4C495354; // "LIST"

    // Takes one reference to the rows.
    ListPage(ReadingSession* session, EntryCollection* rows);
    ~ListPage() override;

    // ---- the view-state face ----
    int32_t stateKind() override { return kListPage; }
    int32_t anchorPosition() override { return -1; }
    bool restoreState(ByteStream& stream) override { return restoreViewState(stream); }
    bool saveState(ByteStream& stream) override { return saveViewState(stream); }
    bool readingFigures(int32_t&, int32_t&, int32_t&) override { return false; }
    void refreshLayout() override { redraw(); }

    // ---- control operations ----
    bool setShown(bool shown) override;
    bool isShown() override { return m_shown; }
    // The page's rectangle while it is shown.
    bool hitTest(const Point& point) override;
    // The list view's handling first; a command key (26) it leaves runs the
    // command.
    bool handleKey(const KeyEvent& event) override;
    void paint(const Rect* area) override;
    void executeCommand(int32_t code) override { command(code); }
    // Every code but 4, 15, 16, 20, 21, 24, 26-39, 41-44, 50-54 and 79-82.
    bool isCommandEnabled(int32_t code) override;
    Rect layOut(const Rect& available) override;
    bool getBounds(Rect& out) override {
        out = m_bounds;
        return m_shown;
    }
    int32_t layer() override { return 0; }

    // ---- the list's listener ----
    void itemChosen(const CollectionPosition& position) override { rowChosen(position); }

    // ---- page operations ----
    // The command codes the session routes to the page; false for the
    // codes the page does nothing with.
    virtual bool command(int32_t code);
    virtual void updateTitle() {}
    // The status line: the platform's text of the number; 0 clears it.
    void setStatus(int32_t textId);
    // The row (a position of the collection) shown and made current.
    void selectRow(int32_t row);
    // "LIST" and the list view's three words; a block without the tag (or
    // without room for it) restores nothing.
    bool saveViewState(ByteStream& stream);
    bool restoreViewState(ByteStream& stream);
    // Lays the page out again and has the session redraw it.
    void redraw();

    ListView& list() { return m_list; }
    EntryCollection* rows() const { return m_rows.get(); }
    const WideString& title() const { return m_title; }
    const WideString& status() const { return m_status; }
    ListControl& titleLine() { return m_titleLine; }
    ListControl& statusLine() { return m_statusLine; }
    const Rect& bounds() const { return m_bounds; }

protected:
    virtual void rowChosen(const CollectionPosition&) {}
    ReadingSession* session() const;
    ReaderHost* host() const;
    bool platformText(int32_t id, WideString& out) const;
    void setTitle(const WideString& title) { m_title.assign(title); }
    // The current row of the list view; -1 for none.
    int32_t currentRow();
    // Keeps a reference to one of the tables used last.
    void keepTable(IndexTable* table);

    static constexpr uint32_t kTableRing = 6;

private:
    // The session may go before the page.
    WeakPtr<ReadingSession> m_session;
    RefPtr<EntryCollection> m_rows;
    ListView m_list;
    WideString m_title;
    WideString m_status;
    ListControl m_titleLine;
    ListControl m_statusLine;
    Rect m_bounds;
    bool m_shown = false;
    RefPtr<IndexTable> m_ring[kTableRing];
    uint32_t m_ringLast = kTableRing - 1;
};

class WordListPage : public ListPage {
public:
    WordListPage(ReadingSession* session, EbaseRecordSet* rows);
    ~WordListPage() override;

    // The entry's row: by its formatted text (when asked and it differs
    // from the headword) or its headword, and with a dictionary address,
    // the first such row of the same dictionary (both cut at their first
    // "$"). -1 when none; -2 when no dictionary is asked and the search
    // ended past the last row.
    static int32_t findRow(const WordListEntry& entry, EbaseRecordSet& rows);
    // Appends the entry's row; the new row, or -1.
    int32_t addRow(const WordListEntry& entry);
    // The current row's mark: -1 cycles it (never set gives 0, then 1, 2,
    // 0), any other value is stored. False without a current row.
    bool setRowIcon(int32_t mark);
    // Deletes the row once the host confirms.
    void deleteRow(int32_t row);
    // Opens the row's dictionary entry (text 5119 shown when it cannot).
    void openRow(int32_t row);
    // An entry already there is shown (status 5118), any other is added
    // (status 5117) and shown.
    void takeEntry(const WordListEntry& entry);
    // Kept until the host's refresh (ReaderCommand::kTakePendingEntry)
    // takes it.
    void setPendingEntry(const WordListEntry& entry);
    bool hasPendingEntry() const { return m_hasPending; }
    const WordListEntry& pendingEntry() const { return m_pending; }

    bool handleKey(const KeyEvent& event) override;
    bool command(int32_t code) override;
    void updateTitle() override;
    // The two characters of the table's language ("wl_" and the code), or
    // empty.
    WideString languageCode() const;

    EbaseRecordSet* recordSet() const { return m_recordSet; }

protected:
    void rowChosen(const CollectionPosition& position) override;

private:
    EbaseTable* table() const;
    int32_t column(const char16_t* name) const;
    bool cellText(int32_t row, const char16_t* name, WideString& out) const;
    void editWord();
    // The word list of the table's language, opened on the session's
    // document as one step of its history.
    void showWordListOfLanguage();

    EbaseRecordSet* m_recordSet; // the rows' own reference
    WordListEntry m_pending;
    bool m_hasPending = false;
};

class SearchHistoryPage : public ListPage {
public:
    // Takes one reference to the history.
    SearchHistoryPage(ReadingSession* session, HistoryList* history);

    // Hiding the page saves the visits recorded meanwhile.
    bool setShown(bool shown) override;
    bool command(int32_t code) override;
    void updateTitle() override;

    HistoryList* history() const { return m_history; }

protected:
    // A row leads to its entry's place in its book.
    void rowChosen(const CollectionPosition& position) override;

private:
    HistoryList* m_history; // the rows' own reference
};

// The list command of a page step: the screen, line or three lines back or
// forward; the next screen for any other step.
int32_t listCommandOfStep(int32_t step);
