#pragma once
// What the session's special pages share with their callers: the window
// commands that make them, the word-list tables of a user database and the
// addresses of word-list entries.

#include "bookengine/base/WideString.h"

#include <cstdint>

class Control;
class EbaseDatabase;
class EbaseTable;
class EntryCollection;
class IndexView;
class ReadingSession;
struct LocationSuffix;
struct ScriptCallRecord;
struct WordListEntry;

// The window commands a session carries out on an address.
enum class PageCommand {
    kNone,
    kGotoToc,
    kShowPosition, // the nameless identifier 75
    kIndexSearch,
    kFilteredIndexSearch,
    kCondIndexSearch,
    kIdeogramSearch,
    kSqlSearch,
    kSqlBulletSearch,
    kDisplayWordList,
    kAddToWordList,
    kAddEntryToWordList,
    kDisplaySearchHistory,
};

// The identifier of kShowPosition, which has no name.
constexpr int32_t kShowPositionIdentifier = 75;

// The command an identifier number names; kNone for any other.
PageCommand pageCommandOf(int32_t identifier);
// The identifier number of a command (0 for kNone).
int32_t pageCommandIdentifier(PageCommand command);

// The language a word list is kept for when a command names none.
constexpr uint16_t kDefaultWordListLanguage = 9;

// The word-list table of a language: "wl_" and the language's code. False
// for a language the language table does not know.
bool wordListTableName(uint16_t language, WideString& out);
// The table's slot in the database, created when missing, with the
// word-list columns it lacks added: "orth", "formatted" and "shortid"
// (text), "dict" (pooled text), "icon" (byte) and "ent" (integer). -1 when
// the table or a column cannot be made.
int32_t ensureWordListTable(EbaseDatabase& database, const WideString& name);
// Whether the table is a plain record table rather than a word list: one
// of the word-list columns it has is of the other class (a number column
// where the list keeps a text, or a text column where it keeps a number),
// so the list's rows cannot be written to it.
bool isPlainRecordTable(EbaseTable& table);

// The address a word-list entry opens: "oeb:redirect?title=" and the title,
// then "$table=" and the table name when one is given. Both are
// percent-encoded as address components, so a title holding "$", "&", "?"
// or "%" keeps its meaning when the address is read back. False for an
// empty title or when memory runs out.
bool wordListEntryAddress(const WideString& title, const WideString& table, WideString& out);

// ---- window commands and the pages they make (SessionCommandPages.cpp) ----
// A window command's arguments, read and checked.
struct PageRequest {
    PageCommand command = PageCommand::kNone;
    // Index views.
    WideString table;
    WideString filter;
    WideString keyText;
    WideString textA;
    WideString textB;
    WideString pageText;
    WideString recordSetName;
    WideString returnTarget;
    bool returnIsNumber = false;
    uint32_t flags = 0;
    // Query pages.
    WideString query;
    WideString resultText;
    int32_t firstValue = -1;
    bool resultFlag = false;
    // Word lists.
    uint16_t language = 0;
    WideString word;
    WideString title;
    WideString tableName;
    int32_t entry = -1;
    WideString secondText;
    WideString thirdText;
    // The book page at a position (kShowPositionIdentifier).
    int32_t position = -1;
};

// What an index view is made of.
struct IndexViewSpec {
    // The book's table number; 0xFFFF stands for its default table.
    uint32_t table = 0xFFFF;
    // With a second table (-1 none): the tag whose values name its
    // entries, and the entry of the first table to open at (-1 none).
    int32_t secondTable = -1;
    int32_t pairTag = -1;
    int32_t keyEntry = -1;
    uint32_t flags = 0;
    bool ideogram = false;
    WideString recordSetName;
    WideString pageText;
    // Looked up in the first table for the entry to open at.
    WideString keyText;
    WideString textA;
    WideString textB;
    int32_t anchor = -1;
};

// The special pages of a session made from a window command or from a
// location suffix: index views, query pages, word lists and the search
// history, each a control for the session to show.
class SpecialPages {
public:
    explicit SpecialPages(ReadingSession& session) : m_session(session) {}
    SpecialPages(const SpecialPages&) = delete;
    SpecialPages& operator=(const SpecialPages&) = delete;

    // False when the command's arguments are refused: a required one
    // missing, a flags argument that is no number, a query or result text
    // given as a number, a code that names no language, a bullet that is
    // neither a number nor a script name.
    static bool readRequest(const ScriptCallRecord& command, PageCommand what, PageRequest& out);
    // The index, query or list page of the request, with its suffix; null
    // when it cannot be made.
    Control* make(const PageRequest& request, WideString& suffix);
    // The special page a location suffix names, made again; null when it
    // cannot be.
    Control* forSuffix(const LocationSuffix& what);
    // The position the special page goes back to: the return target's
    // number, else its named target's position, else the layout's current
    // position (-1 without a layout).
    int32_t returnPosition(const PageRequest& request);
    // An index view over the source's tables with its suffix; null when a
    // table cannot be opened as an index.
    IndexView* makeIndexView(const IndexViewSpec& spec, WideString& suffix);
    // A query page over the source: the query prepared into a result the
    // view shows; null when it does not prepare.
    IndexView* makeSqlView(const WideString& query, const WideString& resultText,
                           int32_t firstValue, bool resultFlag, WideString& suffix,
                           const WideString& recordSetName, uint32_t flags, int32_t anchor);

private:
    // The word list of the request's language over the user database
    // shown: the entry of an add command shown when listed, else handed to
    // the page to add.
    Control* makeWordListPage(const PageRequest& request, WideString& suffix);
    Control* makeSearchHistoryPage(WideString& suffix);
    // A word-list (kind 4) or search-history (kind 5) page over the rows,
    // with its status text and the row selected.
    Control* makeListPage(int32_t kind, WideString& suffix, int32_t language, int32_t stateCode,
                          EntryCollection* rows, int32_t selection, const WordListEntry* pending);

    ReadingSession& m_session; // the owner
};
