#pragma once
// The index view: the page control through which a book page browses an
// index. It shows the entries of one index table, the entries of a second
// table that an entry of the first refers to (a pair view), or the matches
// of a query result and the tables of its clauses (a query view), as a list
// of link rows under a header. The reader positions the list by typing,
// picks a row to follow its entry, and steps through the sources of a
// query view by picking rows of each clause's table in turn.
//
// The view is a list view whose rows it draws itself; its view state is an
// "INDX" record of little-endian words. The session makes one for the
// index and query page functions of book pages, names it by the address
// suffix that the parsers below read back, and keeps it as its current
// control. A preview session, when the settings allow one, shows the
// target of the selected row in the bottom part of the view.

#include "bookengine/base/EncodedString.h"
#include "bookengine/base/Rect.h"
#include "bookengine/base/RefPtr.h"
#include "bookengine/base/SegmentedArray.h"
#include "bookengine/base/WideString.h"
#include "bookengine/layout/ListView.h"
#include "bookengine/layout/ViewStateProvider.h"
#include "bookengine/session/IndexViewPanels.h"
#include "bookengine/session/IndexViewSources.h"
#include "bookengine/vela/IndexReader.h"

#include <cstdint>
#include <memory>
#include <vector>

class ByteStream;
class IndexRecordReader;
class IndexTable;
class IndexTagReader;
class ListControl;
class OebUrl;
class QueryResult;
class ReaderHost;
class ReadingSession;
class Window;
struct ScriptCallRecord;

// The one-operation face through which the session asks the view to start
// a fresh typed text with the next key.
class TypedTextListener {
public:
    virtual ~TypedTextListener() = default;
    virtual void typedTextReset() = 0;
};

// What an index-view address suffix ("pwsindex" or "pwsideo" and up to five
// "&" fields) names.
struct IndexViewAddress {
    WideString text; // the first field that is not a number, else empty
    int32_t mainTable = -1;
    int32_t pairTable = -1;
    int32_t pairTag = -1;
    int32_t entry = -1;
    bool ideogram = false;
};

// What an SQL-view address suffix ("pwssql" and up to four "&" fields)
// names. Fields the address does not hold keep their values.
struct SqlViewAddress {
    int32_t queryNumber = 0;
    bool matchesOnly = false;
    WideString query; // percent-decoded
    WideString name;
};

// False for a text that is no index-view address, or one whose main table
// is not a number or whose pair table has no tag.
bool parseIndexViewAddress(const WideString& address, IndexViewAddress& out);
// False for a text that is no SQL-view address.
bool parseSqlViewAddress(const WideString& address, SqlViewAddress& out);

// The index view's option bits, key codes, colours and record sizes, and
// the records of its rows and sources; IndexView::kExactKey and the like
// name them through the view.
struct IndexViewCodes {
    // Option bits.
    static constexpr uint32_t kFuzzyLookup = 0x1;
    static constexpr uint32_t kFuzzySecondVariant = 0x2;
    static constexpr uint32_t kInflectionLookup = 0x4;
    static constexpr uint32_t kWildcardQuery = 0x8;
    static constexpr uint32_t kExactKey = 0x10;
    static constexpr uint32_t kNoTypedLineBeforeLast = 0x100;
    static constexpr uint32_t kHiddenUntilTypedBeforeLast = 0x200;
    static constexpr uint32_t kNotUnderlined = 0x400;
    static constexpr uint32_t kNoTypedLineAtLast = 0x800;
    static constexpr uint32_t kHiddenUntilTypedAtLast = 0x1000;
    static constexpr uint32_t kIgnoreKeysWithoutLine = 0x2000;
    static constexpr uint32_t kNoPreview = 0x4000;
    static constexpr uint32_t kInputModeMask = 0xF0000;
    static constexpr uint32_t kKnownOptions = 0xF7F1F;

    // The row texts' colours (0x00BBGGRR).
    static constexpr uint32_t kLinkColour = 0x800000;
    static constexpr uint32_t kPreviewFrameColour = 0x969696;

    // What one row slot of the list shows.
    struct RowRecord {
        Rect rect; // the text's measured rectangle
        IndexPosition position;
        uint8_t drawn = 0;
        uint8_t activatable = 0;
    };

    using SourceState = IndexSourceState;

    // The view-state record's bytes fixed for a table view, from the magic
    // to the anchor position.
    static constexpr uint32_t kTableRecordFixed = 72;
    static constexpr uint32_t kQueryRecordHead = 20;
    static constexpr uint32_t kQueryStateBytes = 28;
};

class IndexView : public ViewStateProvider,
                  public ListView,
                  public TypedTextListener,
                  public IndexViewCodes {
public:
    IndexView(ReadingSession* session, ReaderHost* host, Window* window);
    // Remembers the search in the settings, hides the view, releases its
    // sources and deletes the preview session.
    ~IndexView() override;

    // ---- the view-state face ----
    int32_t stateKind() override { return kIndexView; }
    int32_t anchorPosition() override { return m_anchorPosition; }
    bool restoreState(ByteStream& stream) override;
    bool saveState(ByteStream& stream) override;
    bool readingFigures(int32_t&, int32_t&, int32_t&) override { return false; }
    void refreshLayout() override;

    // ---- the control face ----
    bool hasVisibility() override { return true; }
    bool setShown(bool shown) override;
    bool isShown() override { return m_shown; }
    bool hitTest(const Point& point) override;
    bool pointerDown(const Point& point) override;
    bool pointerMove(int32_t buttons, const Point& point) override;
    bool pointerUp(const Point& point) override;
    bool handleKey(const KeyEvent& event) override;
    void broadcast15(int32_t, int32_t) override {}
    void paint(const Rect* area) override;
    void executeCommand(int32_t code) override;
    bool isCommandEnabled(int32_t code) override;
    void focusChanged(bool) override {}
    Rect layOut(const Rect& available) override;
    int32_t layer() override { return -128; }

    // ---- the listener face ----
    void typedTextReset() override { m_resetTypedText = true; }

    // ---- sources (IndexViewSources.h) ----
    void setIndex(IndexTable* table) { m_sources.setIndex(table); }
    // A main table whose entries' pairTag values name entries of the pair
    // table.
    void setIndexPair(IndexTable* mainTable, IndexTable* pairTable, uint32_t pairTag) {
        m_sources.setIndexPair(mainTable, pairTable, pairTag);
    }
    // A pair view opened at a main entry: -1 no position, -2 (or a number
    // past the entries) past the end; the view drills down from it at once.
    void openIndexPairAt(uint32_t pairTag, IndexTable* mainTable, IndexTable* pairTable,
                         int32_t entryNumber);
    // A query view over the result (a reference is taken) with its header
    // template and query text.
    void setQueryResult(QueryResult* result, const WideString& headerTemplate,
                        const WideString& queryText);
    void setRecordSetName(const WideString& name);
    // The host's text for the typed text of the current source; searched
    // at once when the view is shown.
    void setSourceText(const WideString& text);
    void setHeaderTemplate(const WideString& text) { m_headerTemplate = text; }
    void setPairHeaderTemplate(const WideString& text) { m_pairHeaderTemplate = text; }
    void setOptions(uint32_t options) { m_options = options; }
    void setIdeogramMode(bool on) { m_ideogramMode = on; }
    void setAnchorPosition(int32_t position) { m_anchorPosition = position; }
    // The SQL view's first value and result flag.
    void setQueryNumber(int32_t number) { m_queryNumber = number; }
    void setMatchesOnly(bool on) { m_matchesOnly = on; }
    void setExtraState(const EncodedString& state) { m_extraState = state; }

    // ---- what scripts and the session ask ----
    // With the settings' index-view option, outside typing, with no query
    // pending and a session: whether entries lie above (below) the rows.
    bool hasEntriesAbove() const;
    bool hasEntriesBelow() const;
    // Empties the typed text of the current source; the key and search
    // counters start again.
    void clearTypedText();

    // ---- typing and lookups ----
    bool handleKeyEvent(uint32_t code, uint32_t character, uint32_t command);
    // Typed texts equal under the input mode (for three modes Latin letters,
    // Hangul vowels and NUL do not count).
    static bool sameTypedText(uint32_t inputMode, EncodedString& a, EncodedString& b);
    // The first entry whose key is not below the text; found when equal.
    bool findInTable(const EncodedString& text, IndexTable* table, bool exact,
                     IndexPosition& position);
    // The first match at or after that entry; found when it is that entry
    // and the key is equal.
    bool findInQuery(const EncodedString& text, QueryResult* query, bool exact,
                     IndexPosition& position);
    // True (the chain goes on) without a wildcard in the text; else the
    // typed pattern becomes a LIKE query that the session opens.
    bool runWildcardQuery(const WideString& text, IndexTable* table, const WideString& queryText);
    // The query text runWildcardQuery asks for; false when the text cannot
    // be quoted (a line break).
    static bool buildWildcardQuery(const WideString& text, int32_t tableId,
                                   const WideString& queryText, WideString& out);
    bool lookupExactKey(const WideString& text, IndexTable* table);
    bool lookupInflected(const WideString& text, IndexTable* table, bool variant);
    bool lookupForms(const WideString& text, IndexTable* table);
    void showSingleEntry(IndexPosition position);

    // ---- rows and input ----
    bool activateRow(uint32_t row, ReadingSession* session);
    void drawRows();

    // ---- state the tests and the session read ----
    ReadingSession* session() const { return m_session; }
    const IndexViewSources& sources() const { return m_sources; }
    uint32_t options() const { return m_options; }
    bool ideogramMode() const { return m_ideogramMode; }
    bool noMatch() const { return m_noMatch; }
    bool restoredPending() const { return m_restoredPending; }
    int32_t queryNumber() const { return m_queryNumber; }
    bool matchesOnly() const { return m_matchesOnly; }
    const WideString& recordSetName() const { return m_recordSetName; }
    const WideString& globalRecordSetName() const { return m_globalRecordSetName; }
    const WideString& queryText() const { return m_queryText; }
    const WideString& headerTemplate() const { return m_headerTemplate; }
    const WideString& pairHeaderTemplate() const { return m_pairHeaderTemplate; }
    const EncodedString& extraState() const { return m_extraState; }
    // The text the host gave the view (setSourceText), which the searches use.
    const WideString& sourceText() const { return m_sourceText; }
    uint32_t rowCount() const { return m_rows.count(); }
    const RowRecord& row(uint32_t i) const { return m_rows.at(i); }
    int32_t selectedRow() const;
    int32_t rowHeight() const { return m_rowHeight; }
    const Rect& viewRect() const { return m_viewRect; }
    const Rect& listRect() const { return m_listRect; }
    bool previewPossible() const;
    // The header (its rows for the current source: texts, and keys that
    // stand in the template's place), the note and the preview.
    const IndexViewPanels& panels() const { return m_panels; }
    bool typedLinePresent() const { return m_typedLinePresent; }
    bool listEndsEarly() const { return m_listEndsEarly; }
    uint32_t searchCount() const { return m_searchCount; }
    uint32_t keyCount() const { return m_keyCount; }
    // The last query text the wildcard search asked the session to open.
    const WideString& lastWildcardQuery() const { return m_lastWildcardQuery; }
    bool usesTypedLine(int32_t source) const;
    bool hidesEntriesUntilTyped(int32_t source) const;

private:
    bool drillDown(IndexPosition position, bool noLayout, IndexPosition* direct);
    void resetSourceState();
    // The typed text of the current source as 16-bit text.
    void typedWide(WideString& out) const;
    // The text the searches use: the host's when it gave one and the view
    // shows a typed line, else the typed text.
    void searchText(EncodedString& out) const;
    void search(uint32_t code);
    bool runLookupChain(const WideString& text);
    void showNoMatchPopup();
    void showEntryPopup(uint32_t row, const Point& point);

    // Layout and drawing.
    void layout(int32_t source);
    bool typingMode() const;
    // Opens the address on the session and runs the call there.
    bool openWithCall(ReadingSession* session, const OebUrl& url, const ScriptCallRecord& call);
    // The entry becomes the current row of the session's record set, the
    // announcement (globalRecordSetName) runs with the record set as its
    // object, and the session refreshes what shows its record sets. True
    // when the announcement ran; the view may be gone when this returns.
    bool activateRecordSetRow(ReadingSession* session, IndexTable* table, IndexPosition entry);
    bool followLinkEntry(ReadingSession* session, IndexTable* table, int32_t link,
                         uint32_t position);
    bool followOtherDocument(ReadingSession* session, const OebUrl& document, int32_t position);
    // Adds the visit to the reading history of the host's main session.
    static void noteVisit(ReaderHost* host, const WideString& book, int32_t table, int32_t entry);
    void chooseFontFace();
    void applyRowFont(uint8_t styleBits, bool underline, uint32_t colour);
    void refresh(uint32_t code, int32_t command, bool redraw, IndexPosition position);
    bool updatePreviewState(int32_t command, uint32_t code, IndexPosition position);
    void layoutPreview();
    void updatePreview();
    void placeListBottom();
    void blankRow(uint32_t row);
    void scrollForPreview();
    void rowMove(uint32_t code);
    bool moveForward(uint32_t referenceRow, int32_t* steps);
    bool moveBack(int32_t count);
    bool keyMatchesTyped(IndexPosition position);
    void entryKey(IndexTable* table, IndexPosition position, WideString& out);
    void headerRows(int32_t source);
    int32_t settingsMargin() const;
    uint8_t settingsFontSize() const;

    void writeQueryRecord(std::vector<uint8_t>& out) const;
    void writeTableRecord(std::vector<uint8_t>& out) const;
    // Each checks the whole record before it takes anything in.
    bool restoreQueryRecord(IndexRecordReader& reader);
    bool restoreTableRecord(IndexRecordReader& reader);
    void afterRestore();
    // The session, while it lives.
    ReadingSession* liveSession() const;
    void rememberSearch();
    // The header and note lists and the preview, made for the session.
    void createParts();

    // The session the view was made for, its host and window; none owned.
    ReadingSession* m_session;
    ReaderHost* m_host;
    Window* m_window;
    WeakPtr<ReadingSession> m_liveSession; // m_session while it lives

    int32_t m_anchorPosition = -1;
    IndexViewSources m_sources;
    WideString m_recordSetName;
    WideString m_globalRecordSetName;
    WideString m_queryText;
    int32_t m_queryNumber = 0;
    bool m_matchesOnly = false;
    WideString m_headerTemplate;
    WideString m_pairHeaderTemplate;
    uint32_t m_options = 0;
    bool m_ideogramMode = false;
    bool m_noMatch = false;
    bool m_restoredPending = false;
    EncodedString m_extraState;
    WideString m_sourceText;
    bool m_sourceTextGiven = false;

    // Typing.
    bool m_resetTypedText = true;
    bool m_queryPending = false;
    uint32_t m_keyCount = 0;
    uint32_t m_searchCount = 0;
    WideString m_lastWildcardQuery;

    // Layout and drawing.
    Rect m_viewRect;
    Rect m_listRect;
    int32_t m_listBottom = 0;
    int32_t m_rowHeight = 1;
    uint8_t m_fontFace = 255;
    TypedSegmentedArray<RowRecord> m_rows;
    bool m_listEndsEarly = false;
    bool m_entriesAbove = false;
    bool m_entriesBelow = false;
    bool m_shown = false;
    bool m_laidOutOnce = false;
    bool m_pointerPressed = false;
    WideString m_promptText;
    Point m_promptPoint;
    Size m_promptSize;
    bool m_typedLinePresent = false;
    uint32_t m_backgroundColour = 0xFFFFFF;
    IndexViewPanels m_panels;
};
