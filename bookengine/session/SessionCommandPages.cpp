// The session's special pages and the window commands that make them: the
// index views over a book's tables, the result pages of queries, the word
// list and the search history. Each page writes its own location suffix,
// so the history and a typed address rebuild the same page.

#include "bookengine/session/SessionCommandPages.h"

#include "bookengine/base/LanguageTable.h"
#include "bookengine/base/OebUrl.h"
#include "bookengine/content/ContentSource.h"
#include "bookengine/content/ContentSourceManager.h"
#include "bookengine/content/EbaseDatabase.h"
#include "bookengine/content/EbaseRecordSet.h"
#include "bookengine/content/EbaseTable.h"
#include "bookengine/content/IndexTable.h"
#include "bookengine/content/QueryResult.h"
#include "bookengine/content/SqlQuery.h"
#include "bookengine/layout/GdiWindow.h"
#include "bookengine/layout/LayoutContext.h"
#include "bookengine/reader/BookSource.h"
#include "bookengine/script/ScriptIdentifiers.h"
#include "bookengine/session/HistoryList.h"
#include "bookengine/session/IndexView.h"
#include "bookengine/session/ListPage.h"
#include "bookengine/session/ReaderHost.h"
#include "bookengine/session/ReadingSession.h"

#include <new>

namespace {

// The word-list page's status when the entry has a row already.
constexpr int32_t kStatusAlreadyListed = 5118;
// Its status when the table of the list is a plain record table.
constexpr int32_t kStatusPlainRecordTable = 5237;

// Ties a command to the script name that calls it. The length is passed to the lookup along with
// the name, so it must equal the number of characters, as 8 for goto_toc.
struct CommandName {
    PageCommand command;
    const char16_t* name; // null: the nameless identifier
    uint32_t length;
};

// Both directions of the mapping search this table. A new command needs a row here, its arguments
// read in readRequest(), and its page made in SpecialPages::make() or its position set in
// runSpecialCommand().
constexpr CommandName kCommandNames[] = {
    {PageCommand::kGotoToc, u"goto_toc", 8},
    {PageCommand::kShowPosition, nullptr, 0},
    {PageCommand::kIndexSearch, u"index_search", 12},
    {PageCommand::kFilteredIndexSearch, u"filtered_index_search", 21},
    {PageCommand::kCondIndexSearch, u"cond_index_search", 17},
    {PageCommand::kIdeogramSearch, u"ideogram_search", 15},
    {PageCommand::kSqlSearch, u"sql_search", 10},
    {PageCommand::kSqlBulletSearch, u"sql_bullet_search", 17},
    {PageCommand::kDisplayWordList, u"display_wordlist", 16},
    {PageCommand::kAddToWordList, u"add_to_wordlist", 15},
    {PageCommand::kAddEntryToWordList, u"add_entry_to_wordlist", 21},
    {PageCommand::kDisplaySearchHistory, u"display_search_history", 22},
};

// The identifier is looked up on each call and not stored. The nameless command has a fixed
// identifier, as there is no text to look up.
int32_t identifierOf(const CommandName& entry) {
    if (!entry.name)
        return kShowPositionIdentifier;
    return static_cast<int32_t>(lookupIdentifier(entry.name, entry.length));
}

// The word-list columns: name and type.
struct WordListColumn {
    const char16_t* name;
    int32_t type;
};
// Used twice: ensureWordListTable() creates what is missing from it, and isPlainRecordTable()
// checks existing columns against it. A row added here is therefore also added to existing lists
// the next time they are opened.
constexpr WordListColumn kWordListColumns[] = {
    {u"orth", kEbaseText},       {u"formatted", kEbaseText}, {u"shortid", kEbaseText},
    {u"dict", kEbasePooledText}, {u"icon", kEbaseByte},      {u"ent", kEbaseInteger},
};

// Argument i of a command: its text, and whether it was given as a number.
const WideStringFlag* argumentAt(const ScriptCallRecord& command, uint32_t i) {
    // The pointer leads into the command's own arguments and must not outlive the command.
    return i < command.arguments.count() ? &command.arguments.at(i) : nullptr;
}

// A missing argument and an empty one look the same here; callers for which the difference matters
// use argumentAt() or the count.
WideString argumentText(const ScriptCallRecord& command, uint32_t i) {
    const WideStringFlag* argument = argumentAt(command, i);
    return argument ? argument->text : WideString();
}

// Whether argument i was given, and given as a number where the command
// takes a text.
bool numberGivenForText(const ScriptCallRecord& command, uint32_t i) {
    const WideStringFlag* argument = argumentAt(command, i);
    return argument && argument->isNumber;
}

// A number argument: false for a text or a text that is no number.
bool numberArgument(const ScriptCallRecord& command, uint32_t i, int32_t& out) {
    const WideStringFlag* argument = argumentAt(command, i);
    return argument && argument->isNumber && argument->text.toInt(&out, 10);
}

// An optional flags argument: absent gives 0; present it must be a number.
bool flagsArgument(const ScriptCallRecord& command, uint32_t i, uint32_t& out) {
    // The value is read as a signed number and its bits are kept, so -1 sets every flag.
    out = 0;
    if (!argumentAt(command, i))
        return true;
    int32_t value = 0;
    if (!numberArgument(command, i, value))
        return false;
    out = static_cast<uint32_t>(value);
    return true;
}

// A language code's number; false for a code the table does not know.
bool languageOfCode(const WideString& code, uint16_t& out) {
    // An empty code leaves the output as it was, while an unknown one sets it to 0, the number
    // that stands for no language here.
    if (code.isEmpty())
        return false;
    out = languageIdForCode(code.data(), code.length());
    return out != 0;
}

// The number a book's table is opened by: "tableid=" and the number, or
// the book's default table for 0xFFFF (a table the book does not name).
constexpr uint32_t kDefaultTable = 0xFFFF;

RefPtr<IndexTable> openBookTable(ContentSource* source, uint32_t number) {
    RefPtr<IndexTable> table;
    WideString parameter;
    if (!source)
        return table;
    // Number 12 asks for "tableid=12"; 0xFFFF and anything above it asks for the default table.
    if (number >= kDefaultTable) {
        if (!parameter.assign(WideString(u"special_table=default")))
            return table;
    } else if (!parameter.assign(WideString(u"tableid=")) || !parameter.appendNumber(number, 10)) {
        return table;
    }
    // The pointer takes over the reference that comes with the opened resource. It is null when
    // the resource is no index table, so callers test it before use.
    table.adopt(toIndexTable(source->openResource(parameter)));
    return table;
}

// Adds one field of a location suffix, as "&7" for 7. A failure can leave the ampersand without
// its number, so callers give up the whole suffix then.
bool appendField(WideString& out, int32_t value) {
    return out.appendChar(u'&') && out.appendInt(value);
}

} // namespace

PageCommand pageCommandOf(int32_t identifier) {
    // Identifier 0 never matches, so a name whose lookup gives 0 cannot turn an unknown function
    // into a command.
    for (const CommandName& entry : kCommandNames)
        if (identifierOf(entry) == identifier && identifier != 0)
            return entry.command;
    return PageCommand::kNone;
}

// The reverse of pageCommandOf(): 0 for kNone, which has no row in the table.
int32_t pageCommandIdentifier(PageCommand command) {
    for (const CommandName& entry : kCommandNames)
        if (entry.command == command)
            return identifierOf(entry);
    return 0;
}

// The table name is the language code behind a fixed prefix: code "en" gives "wl_en". A language
// without a code has no word list.
bool wordListTableName(uint16_t language, WideString& out) {
    uint32_t length = 0;
    const char16_t* code = languageCodeForId(language, &length);
    if (!code || length == 0)
        return false;
    return out.assign(WideString(u"wl_")) && out.append(code, length);
}

// Returns the table's slot, or -1. Only missing columns are added: one that exists under the right
// name keeps its type even if it differs, and isPlainRecordTable() notices that afterwards. What
// was created before a failure stays in the database.
int32_t ensureWordListTable(EbaseDatabase& database, const WideString& name) {
    int32_t slot = database.findTable(name);
    if (slot < 0)
        slot = database.createTable(name);
    EbaseTable* table = slot >= 0 ? database.tableAt(slot) : nullptr;
    if (!table)
        return -1;
    for (const WordListColumn& column : kWordListColumns) {
        const WideString columnName(column.name);
        if (table->findColumn(columnName) < 0 && table->addColumn(columnName, column.type) < 0)
            return -1;
    }
    return slot;
}

// A table counts as plain as soon as one column with a word-list name holds the other kind of
// value, for instance "ent" as text. Missing columns do not count, so a table with none of the
// names is not plain.
bool isPlainRecordTable(EbaseTable& table) {
    for (const WordListColumn& column : kWordListColumns) {
        const int32_t slot = table.findColumn(WideString(column.name));
        if (slot < 0)
            continue;
        const bool wantsNumber = column.type == kEbaseInteger || column.type == kEbaseByte;
        if (wantsNumber ? !table.isNumberColumn(slot) : !table.isTextColumn(slot))
            return true;
    }
    return false;
}

// The title and table are escaped in copies, and the output is written only when every step
// worked. Title "Atlas" with table "main" ends in "title=Atlas$table=main"; without a table the
// "$table=" part is left out.
bool wordListEntryAddress(const WideString& title, const WideString& table, WideString& out) {
    if (title.isEmpty())
        return false;
    WideString escapedTitle = title;
    if (!escapedTitle.urlEscape(true, true))
        return false;
    WideString address(u"oeb:redirect?title=");
    if (!address.append(escapedTitle))
        return false;
    if (!table.isEmpty()) {
        WideString escapedTable = table;
        if (!escapedTable.urlEscape(true, true) || !address.append(WideString(u"$table=")) ||
            !address.append(escapedTable))
            return false;
    }
    return out.assign(address);
}

// ---- the session's part ----

// Opens the address and carries out a window command; false when it is not
// carried out.
bool ReadingSession::runCommand(const OebUrl& url, const ScriptCallRecord& command) {
    RefreshBatch batch(this);
    OebUrl address = url;
    const PageCommand what = pageCommandOf(command.functionId);
    // The command's name in parentheses, such as "(index_search)", goes with the address into a
    // failure report.
    WideString commandText(u"(");
    commandText.append(identifierText(static_cast<uint32_t>(command.functionId)));
    commandText.appendChar(u')');

    // Arguments that no page could take are refused before anything is
    // closed: the page shown stays and the history keeps no new entry.
    PageRequest request;
    if (what == PageCommand::kNone || !SpecialPages::readRequest(command, what, request)) {
        m_navigation.reportOpenFailure(address, false, false, history().mode, &commandText);
        return false;
    }

    // Only the normal mode is switched for the time of the opening, and only then is it put back
    // below. When an outer operation has set another mode, that one stays in force throughout.
    const int32_t modeFound = history().mode;
    if (modeFound == LocationHistory::kNormal)
        history().mode = LocationHistory::kOpeningOnce;
    bool pushed = false;
    pushHistory(&pushed);

    bool done = false;
    bool silent = false;
    // For these two kinds of address the shown document is closed before the source is looked up.
    // The qualified call runs this class's own version even if a derived session overrides it.
    if (address.kind == OebUrl::kPage || address.kind == OebUrl::kNumberedPage)
        ReadingSession::closeDocument();
    RefPtr<ContentSource> source = adoptRef(m_navigation.sourceForAddress(address, &silent));
    if (source)
        done = openAndRunCommand(source.get(), request);
    // The mode is restored before a failure is reported; the report gets the mode found at the
    // start and whether a history entry was pushed.
    if (modeFound == LocationHistory::kNormal)
        history().mode = modeFound;
    if (!done)
        m_navigation.reportOpenFailure(address, silent, pushed, modeFound, &commandText);
    return done;
}

// Opens the source first, then makes the command's page in it. Both failures give false, but only
// the second closes the document, because by then the source is already open and no control is
// current.
bool ReadingSession::openAndRunCommand(ContentSource* source, const PageRequest& request) {
    DispatchScope scope;
    bool changed = false;
    if (!openSource(source, 0, &changed))
        return false;
    bool pageChanged = false;
    bool anchorsAllowed = true;
    // Whether openSource() changed the document is passed on as the forced argument, which decides
    // if the old special page still has to be removed.
    if (!runSpecialCommand(request, changed, &pageChanged, &anchorsAllowed)) {
        ReadingSession::closeDocument();
        return false;
    }
    RefreshBatch batch(this);
    m_navigation.afterOpen(true, changed, pageChanged, anchorsAllowed);
    if (m_document.redrawPending())
        raiseEvent(SessionEvent::PageChanged);
    return true;
}

bool SpecialPages::readRequest(const ScriptCallRecord& command, PageCommand what,
                               PageRequest& out) {
    // Only the arguments are read here and the session is not touched, which lets runCommand()
    // refuse a call before it closes anything. Fields a command does not use keep their defaults,
    // and make() relies on that.
    out = PageRequest();
    out.command = what;
    const uint32_t count = command.arguments.count();
    auto text = [&](uint32_t i) { return argumentText(command, i); };
    // Whether the target was a number is kept with it, since returnPosition() takes a number as a
    // position and a text as an anchor's name.
    auto returnTarget = [&](uint32_t i) {
        const WideStringFlag* argument = argumentAt(command, i);
        if (argument) {
            out.returnTarget = argument->text;
            out.returnIsNumber = argument->isNumber != 0;
        }
    };
    switch (what) {
    case PageCommand::kGotoToc:
        return true;
    case PageCommand::kShowPosition:
        // The one command whose position is required: a missing, textual or negative one is
        // refused.
        return numberArgument(command, 0, out.position) && out.position >= 0;
    case PageCommand::kIndexSearch:
        // Every argument may be missing here and is then empty; an empty table name leads to the
        // default table. Only a flags argument that is not a number makes the call fail.
        out.table = text(0);
        out.textA = text(1);
        out.pageText = text(2);
        returnTarget(3);
        out.recordSetName = text(4);
        return flagsArgument(command, 5, out.flags);
    case PageCommand::kFilteredIndexSearch:
    case PageCommand::kCondIndexSearch:
        // The filter is required for both. The conditional search also needs its third argument,
        // the key to look up, whereas for the filtered search that place holds a header text that
        // may be left out. From the fourth argument on both have the same order.
        if (count < (what == PageCommand::kFilteredIndexSearch ? 2u : 3u))
            return false;
        out.table = text(0);
        out.filter = text(1);
        if (what == PageCommand::kFilteredIndexSearch)
            out.textA = text(2);
        else
            out.keyText = text(2);
        out.textB = text(3);
        out.pageText = text(4);
        returnTarget(5);
        out.recordSetName = text(6);
        return flagsArgument(command, 7, out.flags);
    case PageCommand::kIdeogramSearch:
        // There is no page text in this command, so the later arguments stand one place earlier
        // than in the index search: the return target is number 2 instead of 3, counted from 0.
        out.table = text(0);
        out.textA = text(1);
        returnTarget(2);
        out.recordSetName = text(3);
        return flagsArgument(command, 4, out.flags);
    case PageCommand::kSqlSearch:
        // The query must be given, and neither it nor the result text may be a number.
        if (count < 1 || numberGivenForText(command, 0) || numberGivenForText(command, 1))
            return false;
        out.query = text(0);
        out.resultText = text(1);
        returnTarget(2);
        out.recordSetName = text(3);
        // A plain query starts from -1 and a bullet query from 0; makeSqlView() writes this value
        // into the address of a grouped result.
        out.firstValue = -1;
        return flagsArgument(command, 4, out.flags);
    case PageCommand::kSqlBulletSearch: {
        // The first four arguments must all be present, though the additional condition may be
        // empty; the result text is optional but may not be a number.
        if (count < 4 || numberGivenForText(command, 4))
            return false;
        // The bullet names a picture by number or by its script name; it
        // is not used otherwise.
        int32_t bullet = 0;
        const WideString name = text(0);
        if (!numberArgument(command, 0, bullet) && (name.isEmpty() || lookupIdentifier(name) == 0))
            return false;
        // Only the exact text "true" sets the flag; "1" or "True" leaves it off.
        out.resultFlag = text(1) == WideString(u"true");
        out.query = text(2);
        const WideString extra = text(3);
        // The condition is joined to the query behind a keyword of its own: "select a" with "b =
        // 1" becomes "select a __pws_bwhere b = 1". An empty condition leaves the query unchanged.
        if (!extra.isEmpty() &&
            (!out.query.append(WideString(u" __pws_bwhere ")) || !out.query.append(extra)))
            return false;
        out.resultText = text(4);
        returnTarget(5);
        out.recordSetName = text(6);
        out.firstValue = 0;
        return true;
    }
    case PageCommand::kDisplayWordList:
        // The default is set first because languageOfCode() is not reached for a missing or empty
        // code. An unknown code is refused and does not fall back to the default.
        out.language = kDefaultWordListLanguage;
        return count == 0 || text(0).isEmpty() || languageOfCode(text(0), out.language);
    case PageCommand::kAddToWordList:
    case PageCommand::kAddEntryToWordList: {
        // Here the language is the second argument and has no default, unlike in the command that
        // only shows the list.
        if (count < 2 || !languageOfCode(text(1), out.language))
            return false;
        out.word = text(0);
        out.title = text(2);
        out.tableName = text(3);
        out.entry = -1;
        if (what == PageCommand::kAddEntryToWordList) {
            int32_t entry = -1;
            const WideStringFlag* given = argumentAt(command, 4);
            // The entry number is accepted as a text too, since its number flag is not checked. A
            // value that cannot be read is not refused; the entry stays at -1.
            if (given && given->text.toInt(&entry, 10))
                out.entry = entry;
            out.secondText = text(5);
            // A formatted text equal to the word says nothing new and is dropped.
            // makeWordListPage() then looks for the row without comparing the formatted text.
            if (out.secondText == out.word)
                out.secondText.setEmpty();
            out.thirdText = text(6);
        }
        return !out.word.isEmpty();
    }
    case PageCommand::kDisplaySearchHistory:
        return true;
    case PageCommand::kNone:
        break;
    }
    return false;
}

// Tries the target as a number, then as an anchor in the book, and falls back to the place shown,
// or -1 without a layout. A 120 given as a number is position 120; given as text it is searched
// for as an anchor named "120".
int32_t SpecialPages::returnPosition(const PageRequest& request) {
    if (!request.returnTarget.isEmpty()) {
        int32_t number = 0;
        if (request.returnIsNumber && request.returnTarget.toInt(&number, 10))
            return number;
        BookSource* book = m_session.contentSource() ? m_session.contentSource()->book() : nullptr;
        BookLocation location;
        if (book && book->findTarget(request.returnTarget.data(), request.returnTarget.length(),
                                     BookLocation::kAnchor, &location, -1))
            return location.position;
    }
    return m_session.layout() ? static_cast<int32_t>(m_session.layout()->currentPosition()) : -1;
}

// The command's work once the address's source is open: the page it makes,
// or the book page, becomes current. False when no page can be made.
bool ReadingSession::runSpecialCommand(const PageRequest& request, bool forced, bool* pageChanged,
                                       bool* anchorsAllowed) {
    DispatchScope scope;
    *anchorsAllowed = true;
    // With an unchanged document the special page of the previous command is still there; it is
    // removed, and the page change reported, before the new one is made.
    if (!forced) {
        m_document.replaceSpecialPage(nullptr);
        *pageChanged = true;
    }
    // The old suffix and the current control go before the new page exists. A false return after
    // this leaves nothing current, which is why openAndRunCommand() then closes the document.
    m_document.setFragment(WideString());
    m_document.setCurrent(nullptr);

    Control* page = nullptr;
    WideString suffix;
    int32_t position = -1;
    switch (request.command) {
    case PageCommand::kGotoToc: {
        *anchorsAllowed = false;
        BookLocation toc;
        BookSource* book = contentSource() ? contentSource()->book() : nullptr;
        // A book without such a reference is no failure: the position stays -1 and the book page
        // is shown where it stands.
        if (book && book->findTarget(u"toc", 3, BookLocation::kGuideReference, &toc, -1))
            position = toc.position;
        break;
    }
    case PageCommand::kShowPosition:
        *anchorsAllowed = false;
        position = request.position;
        break;
    default:
        // The remaining commands have a page of their own, which also supplies the suffix for the
        // address.
        page = m_pages.make(request, suffix);
        if (!page)
            return false;
        break;
    }

    if (page) {
        // The document owns the page from here on; the plain pointer is used once more to make it
        // current.
        m_document.replaceSpecialPage(std::unique_ptr<Control>(page));
        m_document.setCurrent(page);
    } else {
        // The layout may not exist yet and has to be made before a position can be set in it. A
        // document without text cannot show a book page, so the command fails.
        if (!m_document.hasText() || !ensureLayout())
            return false;
        m_document.setCurrent(&m_bookPage);
        // Position 0 is a real place; only a negative one means that none was asked for.
        if (position >= 0) {
            layout()->goToPosition(static_cast<uint32_t>(position));
            m_drawing.dropLaidOut();
        }
    }
    // Empty when the book page is shown, so the address then carries no special page.
    m_document.setFragment(suffix);
    m_document.deferPageChange();
    m_document.windowContentsChanged();
    return true;
}

Control* SpecialPages::make(const PageRequest& request, WideString& suffix) {
    BookSource* book = m_session.contentSource() ? m_session.contentSource()->book() : nullptr;
    // The book's table of a name (its named targets of mode 4).
    auto tableNumber = [&](const WideString& name) -> uint32_t {
        // A name the book does not know, or a position outside 0 to 0xFFFE, gives the default
        // table instead of an error, since 0xFFFF itself stands for that table.
        BookLocation location;
        if (book && !name.isEmpty() &&
            book->findTarget(name.data(), name.length(), BookLocation::kIndexRecord, &location,
                             -1) &&
            location.position >= 0 && location.position < static_cast<int32_t>(kDefaultTable))
            return static_cast<uint32_t>(location.position);
        return kDefaultTable;
    };
    switch (request.command) {
    case PageCommand::kIndexSearch:
    case PageCommand::kFilteredIndexSearch:
    case PageCommand::kCondIndexSearch:
    case PageCommand::kIdeogramSearch: {
        // One filling serves all four searches: fields that a command does not read are empty in
        // the request and so have no effect in the view.
        IndexViewSpec spec;
        spec.table = tableNumber(request.table);
        spec.flags = request.flags;
        spec.ideogram = request.command == PageCommand::kIdeogramSearch;
        spec.recordSetName = request.recordSetName;
        spec.pageText = request.pageText;
        spec.keyText = request.keyText;
        spec.textA = request.textA;
        spec.textB = request.textB;
        spec.anchor = returnPosition(request);
        if (request.command == PageCommand::kFilteredIndexSearch ||
            request.command == PageCommand::kCondIndexSearch) {
            // The filter names, relative to the first table, the second
            // table and the tag of the first table's entries that refer to
            // it.
            BookLocation filter;
            // The filter is searched within the first table, so that table must have been found by
            // name; the default number cannot be used for it. Without both the second table and
            // the tag no page is made.
            if (spec.table == kDefaultTable || !book || request.filter.isEmpty() ||
                !book->findTarget(request.filter.data(), request.filter.length(), 5, &filter,
                                  static_cast<int32_t>(spec.table)) ||
                filter.position < 0 || filter.values[0] < 0)
                return nullptr;
            spec.secondTable = filter.position;
            spec.pairTag = filter.values[0];
        }
        return makeIndexView(spec, suffix);
    }
    case PageCommand::kSqlSearch:
    case PageCommand::kSqlBulletSearch:
        return makeSqlView(request.query, request.resultText, request.firstValue,
                           request.resultFlag, suffix, request.recordSetName, request.flags,
                           returnPosition(request));
    case PageCommand::kDisplayWordList:
    case PageCommand::kAddToWordList:
    case PageCommand::kAddEntryToWordList:
        return makeWordListPage(request, suffix);
    case PageCommand::kDisplaySearchHistory:
        return makeSearchHistoryPage(suffix);
    default:
        return nullptr;
    }
}

Control* SpecialPages::makeWordListPage(const PageRequest& request, WideString& suffix) {
    // The list is a table of the user database shown.
    auto* database = dynamic_cast<EbaseDatabase*>(m_session.contentSource());
    WideString name;
    if (!database || !wordListTableName(request.language, name))
        return nullptr;
    // Showing a list also creates its table and the missing columns, so the check for a plain
    // table below sees every column and only types can differ.
    const int32_t slot = ensureWordListTable(*database, name);
    if (slot < 0)
        return nullptr;
    RefPtr<EbaseRecordSet> rows = adoptRef(new (std::nothrow) EbaseRecordSet(database, slot));
    if (!rows)
        return nullptr;
    // A plain record table is shown with its own status and is never
    // written to: the entry's texts would not fit its columns, and the row
    // added would be a stranger to the table's other rows.
    const bool plain = isPlainRecordTable(*rows->table());
    int32_t stateCode = plain ? kStatusPlainRecordTable : 0;
    int32_t row = -1;
    WordListEntry entry;
    bool pending = false;
    // For the command that only shows the list, and for a plain table, no entry is prepared; the
    // page then opens without a selected row.
    if (request.command != PageCommand::kDisplayWordList && !plain) {
        entry.headword = request.word;
        entry.formatted = request.secondText;
        entry.matchFormatted = !entry.formatted.isEmpty();
        entry.entry = request.entry;
        entry.shortId = request.thirdText;
        // A title is optional, but one whose address cannot be built stops the page, so no entry
        // is taken with its dictionary missing.
        if (!request.title.isEmpty() &&
            !wordListEntryAddress(request.title, request.tableName, entry.dictionary))
            return nullptr;
        // A word already listed is only selected and gets its status. A new one is not written
        // here: it is handed to the page as its pending entry.
        row = WordListPage::findRow(entry, *rows);
        if (row >= 0)
            stateCode = kStatusAlreadyListed;
        else
            pending = true;
    }
    return makeListPage(kListPageKind, suffix, request.language, stateCode, rows.get(), row,
                        pending ? &entry : nullptr);
}

Control* SpecialPages::makeSearchHistoryPage(WideString& suffix) {
    ReaderHost* host = m_session.readerHost();
    auto* primary = host ? dynamic_cast<PrimaryReadingSession*>(host->session()) : nullptr;
    // The host's session is asked first; this session is the fallback when the host has none or it
    // is not a primary one. Only a primary session has a search history.
    if (!primary)
        primary = dynamic_cast<PrimaryReadingSession*>(&m_session);
    HistoryList* history = primary ? primary->historyList() : nullptr;
    // A result other than zero from open() counts as failure, and no page is made.
    if (!history || history->open())
        return nullptr;
    return makeListPage(kSearchHistoryKind, suffix, -1, 0, history, -1, nullptr);
}

Control* SpecialPages::makeListPage(int32_t kind, WideString& suffix, int32_t language,
                                    int32_t stateCode, EntryCollection* rows, int32_t selection,
                                    const WordListEntry* pending) {
    // Built aside and copied to the caller's suffix only once the page exists. A word list of
    // language 9 gives "$pwswordlist&9"; the search history has no fields.
    WideString written(kind == kListPageKind ? u"$pwswordlist" : u"$pwssearchhistory");
    if (kind == kListPageKind && !appendField(written, language))
        return nullptr;
    ListPage* page = nullptr;
    WordListPage* words = nullptr;
    if (kind == kListPageKind) {
        // The collection must be of the type that fits the kind, otherwise no page is made. The
        // second pointer to the same page is set only for a word list, because only that takes a
        // pending entry.
        auto* recordSet = dynamic_cast<EbaseRecordSet*>(rows);
        page = words = recordSet ? new (std::nothrow) WordListPage(&m_session, recordSet) : nullptr;
    } else if (auto* history = dynamic_cast<HistoryList*>(rows)) {
        page = new (std::nothrow) SearchHistoryPage(&m_session, history);
    }
    if (!page)
        return nullptr;
    // Row 0 is a valid selection; -1 means none.
    if (selection >= 0)
        page->selectRow(selection);
    page->setStatus(stateCode);
    if (words && pending)
        words->setPendingEntry(*pending);
    suffix = written;
    return page;
}

// The word-list page shown takes the entry: shown when it has a row
// (status 5118), else added (5117); false on another page.
bool ReadingSession::listEntryToRow(const WordListEntry& entry) {
    auto* page = dynamic_cast<WordListPage*>(m_document.specialPage());
    // The word list must also be the current control; one that exists behind another control does
    // not take the entry.
    if (!page || currentControl() != m_document.specialPage())
        return false;
    page->takeEntry(entry);
    return true;
}

IndexView* SpecialPages::makeIndexView(const IndexViewSpec& spec, WideString& suffix) {
    const RefPtr<IndexTable> main = openBookTable(m_session.contentSource(), spec.table);
    if (!main)
        return nullptr;
    RefPtr<IndexTable> second;
    // A second table without its tag is refused, so from here on a table in second means that the
    // tag is not negative and may be cast.
    if (spec.secondTable >= 0) {
        if (spec.pairTag >= 0)
            second =
                openBookTable(m_session.contentSource(), static_cast<uint32_t>(spec.secondTable));
        if (!second)
            return nullptr;
    }
    int32_t keyEntry = spec.keyEntry;
    // An entry number already given, as from a typed address, wins over the key text. A key that
    // is not found leaves -1, and the pair is then opened without an entry.
    if (second && keyEntry < 0 && !spec.keyText.isEmpty()) {
        IndexPosition position;
        if (main->reader()->findText(spec.keyText, &position, false))
            keyEntry = main->reader()->entryNumber(position);
    }
    // Table 3 alone gives "$pwsindex&3"; with second table 5, tag 2 and entry 7 it is
    // "$pwsindex&3&5&2&7". The default table is written as 65535.
    WideString written(spec.ideogram ? u"$pwsideo" : u"$pwsindex");
    bool ok = appendField(written, static_cast<int32_t>(spec.table));
    if (second) {
        ok = ok && appendField(written, spec.secondTable) && appendField(written, spec.pairTag);
        // The number found is written and not the key text, so rebuilding the page needs no second
        // search.
        if (keyEntry >= 0)
            ok = ok && appendField(written, keyEntry);
    }
    if (!spec.recordSetName.isEmpty())
        ok = ok && written.appendChar(u'&') && written.append(spec.recordSetName);
    // Without a complete suffix no view is made, since the history could not lead back to it.
    auto* view = ok ? new (std::nothrow)
                          IndexView(&m_session, m_session.readerHost(), m_session.window())
                    : nullptr;
    if (view) {
        if (second && keyEntry >= 0)
            view->openIndexPairAt(static_cast<uint32_t>(spec.pairTag), main.get(), second.get(),
                                  keyEntry);
        else if (second)
            view->setIndexPair(main.get(), second.get(), static_cast<uint32_t>(spec.pairTag));
        else
            view->setIndex(main.get());
        // The flags, the page text and the header texts are not part of the suffix, so a view
        // rebuilt by forSuffix() comes without them.
        view->setOptions(spec.flags);
        view->setIdeogramMode(spec.ideogram);
        view->setRecordSetName(spec.recordSetName);
        view->setSourceText(spec.pageText);
        view->setHeaderTemplate(spec.textA);
        view->setPairHeaderTemplate(spec.textB);
        view->setAnchorPosition(spec.anchor);
        suffix = written;
    }
    return view;
}

IndexView* SpecialPages::makeSqlView(const WideString& query, const WideString& resultText,
                                     int32_t firstValue, bool resultFlag, WideString& suffix,
                                     const WideString& recordSetName, uint32_t flags,
                                     int32_t anchor) {
    QueryResult* made = nullptr;
    // The query runs before anything else is built, and an empty, failed or resultless one makes
    // no page.
    if (query.isEmpty() || runSqlQuery(query, m_session.contentSource(), made) != kScriptOk ||
        !made)
        return nullptr;
    RefPtr<QueryResult> result = adoptRef(made);
    // Only the address gets the escaped copy; the view receives the query as it was written.
    WideString escaped = query;
    WideString written(u"$pwssql");
    bool ok = escaped.urlEscape(true, true);
    // The number and the flag are recorded only for a grouped result: query "a" with number 0 and
    // the flag set gives "$pwssql&0&1&a". Any other result writes two zeros, so that the query
    // stands in the same place either way.
    if (result->grouped())
        ok = ok && appendField(written, firstValue) && appendField(written, resultFlag ? 1 : 0);
    else
        ok = ok && appendField(written, 0) && appendField(written, 0);
    ok = ok && written.appendChar(u'&') && written.append(escaped);
    if (!recordSetName.isEmpty())
        ok = ok && written.appendChar(u'&') && written.append(recordSetName);
    auto* view = ok ? new (std::nothrow)
                          IndexView(&m_session, m_session.readerHost(), m_session.window())
                    : nullptr;
    if (view) {
        view->setQueryResult(result.get(), resultText, query);
        view->setQueryNumber(firstValue);
        view->setMatchesOnly(resultFlag);
        view->setRecordSetName(recordSetName);
        view->setOptions(flags);
        view->setAnchorPosition(anchor);
        suffix = written;
    }
    return view;
}

// The way back from an address to its page: the suffix is parsed into the same values the commands
// use and goes through the same makers. An address holds no return target, so the place shown now
// is used.
Control* SpecialPages::forSuffix(const LocationSuffix& what) {
    const int32_t anchor =
        m_session.layout() ? static_cast<int32_t>(m_session.layout()->currentPosition()) : -1;
    // The makers write a suffix again, but here it is dropped.
    WideString written;
    switch (what.kind) {
    case LocationSuffix::kIndexView: {
        IndexViewAddress address;
        if (!parseIndexViewAddress(what.name, address))
            return nullptr;
        IndexViewSpec spec;
        // A negative table in the address stands for the book's default table.
        spec.table =
            address.mainTable < 0 ? kDefaultTable : static_cast<uint32_t>(address.mainTable);
        spec.secondTable = address.pairTable;
        spec.pairTag = address.pairTag;
        // The entry is passed as a number, so makeIndexView() skips the search for a key text.
        spec.keyEntry = address.entry;
        spec.ideogram = address.ideogram;
        spec.recordSetName = address.text;
        spec.anchor = anchor;
        return makeIndexView(spec, written);
    }
    case LocationSuffix::kSqlView: {
        SqlViewAddress address;
        if (!parseSqlViewAddress(what.name, address))
            return nullptr;
        // The address has no result text and no flags, so the view gets an empty text and 0.
        return makeSqlView(address.query, WideString(), address.queryNumber, address.matchesOnly,
                           written, address.name, 0, anchor);
    }
    case LocationSuffix::kWordList: {
        int32_t language = -1;
        // The language is checked against 16 bits before the cast below; 65536 would otherwise
        // turn into 0.
        if (!m_session.contentSource() || !m_session.contentSource()->isUserDatabase() ||
            !parseWordListSuffix(what.name, language) || language < 0 || language > 0xFFFF)
            return nullptr;
        PageRequest request;
        // Rebuilding uses the command that only shows the list, so going back to such an address
        // never adds the word again.
        request.command = PageCommand::kDisplayWordList;
        request.language = static_cast<uint16_t>(language);
        return makeWordListPage(request, written);
    }
    case LocationSuffix::kSearchHistory:
        if (!m_session.contentSource() || !m_session.contentSource()->isUserDatabase())
            return nullptr;
        return makeSearchHistoryPage(written);
    default:
        return nullptr;
    }
}

bool ReadingSession::setIndexViewText(const WideString& text) {
    auto* view = dynamic_cast<IndexView*>(m_document.specialPage());
    // As in listEntryToRow(), the view must be the current control. Query results are shown in the
    // same kind of view, so they take the text too.
    if (!view || currentControl() != m_document.specialPage())
        return false;
    view->setSourceText(text);
    return true;
}
