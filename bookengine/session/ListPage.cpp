/*
 * Shows a collection as a scrolling list between a title line and a status line, with one kind of
 * page for word-list tables and one for the search history. Keys go to the list first and then
 * become page commands; a chosen row comes back from the list, is turned into an address and
 * opened through the session. Title and status are stored as texts and reach the screen at the
 * next layout, so code that changes them ends in a redraw. The session is held weakly and is
 * tested before each use.
 */
#include "bookengine/session/ListPage.h"

#include "bookengine/base/ByteStream.h"
#include "bookengine/base/DispatchScope.h"
#include "bookengine/base/OebUrl.h"
#include "bookengine/content/ContentSource.h"
#include "bookengine/content/ContentSourceManager.h"
#include "bookengine/content/DictionaryIdLookup.h"
#include "bookengine/content/DictionaryTables.h"
#include "bookengine/content/EbaseRecordSet.h"
#include "bookengine/content/EbaseTable.h"
#include "bookengine/content/IndexTable.h"
#include "bookengine/layout/GdiWindow.h"
#include "bookengine/layout/KeyCode.h"
#include "bookengine/layout/PageStep.h"
#include "bookengine/layout/ReaderCommand.h"
#include "bookengine/reader/GenericPlatform.h"
#include "bookengine/session/HistoryList.h"
#include "bookengine/session/ReaderHost.h"
#include "bookengine/session/ReaderSettings.h"
#include "bookengine/session/ReadingSession.h"
#include "bookengine/session/SessionCommandPages.h"
#include "bookengine/vela/IndexTagReader.h"

#include <algorithm>

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kGrey = 0x7F7F7F;
// All 32 bits set, which as a signed number is -1, the value parseWordListSuffix leaves when the
// text names no number.
constexpr uint32_t kNoLanguage = 4294967295u;
// display_wordlist, a command of the window.
// The tag of an entry's text position.
constexpr uint32_t kPositionTag = 1;

// The text up to its first "$".
WideString beforeDollar(const WideString& text) {
    // Without a "$" indexOf answers a position at or past the end and the whole text is kept.
    // "abc$x" gives "abc", and "$x" gives an empty text.
    WideString out;
    const uint32_t at = text.indexOf('$', 0);
    if (at >= text.length())
        out.assign(text);
    else
        text.substring(out, 0, at);
    return out;
}

} // namespace

// Accepts the prefix with an optional number behind "&": "pwswordlist" gives true and -1,
// "pwswordlist&7" gives true and 7, "pwswordlist&2147483648" gives false. Without the prefix,
// language is left untouched; with a bad number it has already been set to -1.
bool parseWordListSuffix(const WideString& text, int32_t& language) {
    static const char16_t kPrefix[] = u"pwswordlist";
    if (text.length() < 11 || text.compareText(kPrefix, 11, true) != 0)
        return false;
    language = -1;
    const uint32_t amp = text.indexOf('&', 0);
    if (amp >= text.length())
        return true;
    WideString number;
    text.substringFrom(amp + 1, number);
    uint32_t value = 0;
    // Beyond 31 bits the number would read back negative, as no language.
    if (!number.toUnsigned(10, &value) || value == kNoLanguage || value > 0x7FFFFFFFu)
        return false;
    language = static_cast<int32_t>(value);
    return true;
}

// ---- ListPage ----

ListPage::ListPage(ReadingSession* session, EntryCollection* rows)
    : m_session(session, session ? &static_cast<Control*>(session)->weakRefs() : nullptr),
      m_rows(rows),
      m_list(session && session->readerHost() ? session->readerHost()->platform() : nullptr, 0),
      m_titleLine(session, true), m_statusLine(session, true) {
    m_list.setStyle(0, 0);
    // Without settings the list keeps the font it was built with.
    if (ReaderSettings* settings = session ? session->settings() : nullptr)
        m_list.setFontSpec(FontSpec{static_cast<int8_t>(settings->fontSize()), 0,
                                    static_cast<uint8_t>(settings->faceNumber())});
    m_list.setCollection(m_rows.get());
    // The list calls back into the page from here on, so the destructor has to undo this and the
    // parent link before anything else goes.
    m_list.setListener(this);
    m_list.setParent(this);
    for (ListControl* line : {&m_titleLine, &m_statusLine}) {
        line->setBackgroundColor(kWhite);
        line->setLineColor(kGrey);
    }
    // The title draws its line along the bottom and the status along the top, so both lines border
    // the list between them.
    m_titleLine.setBorderMode(ListControl::kBottomLine);
    m_statusLine.setBorderMode(ListControl::kTopLine);
}

ListPage::~ListPage() {
    // The list is cut loose first, so that it has no way to call a page that is half destroyed.
    // The tables and the rows are let go after that.
    m_list.setListener(nullptr);
    m_list.detachFromParent();
    detachFromParent();
    for (RefPtr<IndexTable>& table : m_ring)
        table.release();
    m_rows.release();
}

// Null once the session is gone, which can happen while the page still lives; callers must test
// the answer.
ReadingSession* ListPage::session() const {
    return m_session.get();
}

ReaderHost* ListPage::host() const {
    ReadingSession* s = session();
    return s ? s->readerHost() : nullptr;
}

// The text is emptied first, so a missing host or platform leaves an empty text and not the
// previous one.
bool ListPage::platformText(int32_t id, WideString& out) const {
    out.clear();
    ReaderHost* h = host();
    return h && h->platform() && h->platform()->textById(out, id);
}

// Holds a reference to the most recently opened tables, so they outlive the call that opened them.
// A table already held keeps its slot, so reopening it pushes nothing out.
void ListPage::keepTable(IndexTable* table) {
    if (!table)
        return;
    for (const RefPtr<IndexTable>& kept : m_ring)
        if (kept == table)
            return;
    // The index wraps round, so a new table replaces the one stored longest ago and drops the
    // ring's reference to it. With four slots, slot 3 is followed by slot 0.
    m_ringLast = (m_ringLast + 1) % kTableRing;
    m_ring[m_ringLast].assign(table);
}

bool ListPage::setShown(bool shown) {
    m_shown = shown;
    m_list.setShown(shown);
    return true;
}

// A hidden page takes no point. The right and bottom edges lie outside: x 10 with width 5 covers
// 10 to 14. The sums are made in 64 bits so that bounds near the 32-bit limit do not wrap to
// negative.
bool ListPage::hitTest(const Point& point) {
    return m_shown && point.x >= m_bounds.x && point.y >= m_bounds.y &&
           int64_t(point.x) < int64_t(m_bounds.x) + m_bounds.width &&
           int64_t(point.y) < int64_t(m_bounds.y) + m_bounds.height;
}

// Works by exclusion: a code that is not named here counts as enabled, even if no command method
// handles it. A new command that makes no sense on a list page has to be added here.
bool ListPage::isCommandEnabled(int32_t code) {
    switch (code) {
    case ReaderCommand::kPlatformCommand4:
    case ReaderCommand::kOpenBookmarks:
    case ReaderCommand::kToggleBookmark:
    case ReaderCommand::kPageNumber:
    case ReaderCommand::kGotoFirstPage:
    case ReaderCommand::kGotoContents:
        return false;
    default:
        break;
    }
    return !(
        (code >= ReaderCommand::kFirstUnavailable && code <= ReaderCommand::kLastUnavailable) ||
        ReaderCommand::isMarkCommand(code) ||
        (code >= ReaderCommand::kStartScrolling && code <= ReaderCommand::kToggleScrolling));
}

// Hands out the height from the outside in: title at the top, status at the bottom, the rest to
// the list. With 300 available, a title of 20 and a status of 18, the list gets 262. The answer is
// an empty strip at the bottom edge, as the page uses the whole area.
Rect ListPage::layOut(const Rect& available) {
    m_bounds = available;
    // Asks the derived page for its title at each layout, so a title must be set before the title
    // line is filled below.
    updateTitle();
    Rect rest = available;
    // Forgets the run of the previous layout; without this the title would be appended to itself
    // each time. It also drops the placement, which is why that is set again next.
    m_titleLine.initState();
    m_titleLine.setPlacement(available);
    if (!m_title.isEmpty())
        m_titleLine.addRow(m_title, kTitleFlags, nullptr);
    rest = m_titleLine.layOut(available);
    m_statusLine.initState();
    m_statusLine.setPlacement(rest);
    int32_t statusHeight = 0;
    if (!m_status.isEmpty()) {
        m_statusLine.addRow(m_status, kStatusFlags, nullptr);
        // Measuring needs the run and the placement to be in place already. The cap keeps a tall
        // status from reaching above the area the title left.
        statusHeight = std::min(rest.height, m_statusLine.preferredSize().height);
    }
    const Rect statusArea{rest.x, rest.y + rest.height - statusHeight, rest.width, statusHeight};
    m_statusLine.layOut(statusArea);
    // The lower limit of 0 keeps a negative height from the list when the title leaves no room.
    const Rect listArea{rest.x, rest.y, rest.width, std::max(0, rest.height - statusHeight)};
    m_list.layOut(listArea);
    setLaidOut(true);
    return Rect{available.x, available.y + available.height, available.width, 0};
}

void ListPage::paint(const Rect* area) {
    // Falls back to the session's window when the page cannot begin painting on its own; endPaint
    // below closes whichever was begun.
    Window* window = beginPaint(0);
    if (!window) {
        ReadingSession* s = session();
        window = s && s->window() ? s->window()->beginPaint(0) : nullptr;
    }
    if (!window)
        return;
    // Catches up on changes, such as a new status, that only marked the layout as stale.
    if (!isLaidOut())
        layOut(m_bounds);
    window->setFillColor(kWhite);
    window->setLineColor(kWhite);
    // Clears the whole page first, because the lines and the list are then drawn over it.
    window->drawRect(m_bounds, true);
    m_titleLine.paint(area);
    m_statusLine.paint(area);
    m_list.paint(area);
    window->endPaint();
}

// The layout comes before the list refresh, so that the list rebuilds its rows for the area it now
// has. The session is asked to refresh last.
void ListPage::redraw() {
    setLaidOut(false);
    layOut(m_bounds);
    m_list.refreshFromAnchor();
    ReadingSession* s = session();
    if (s)
        s->requestRefresh(false);
}

// The list sees each key first. A key that carries a command code counts as handled, whatever the
// command itself answers.
bool ListPage::handleKey(const KeyEvent& event) {
    if (m_list.handleKey(event))
        return true;
    const uint32_t code = event.commandCode();
    if (event.keyCode(KeyEvent::kListViewColumn) == KeyCode::kCommand &&
        code != KeyEvent::kNoCommand) {
        command(static_cast<int32_t>(code));
        return true;
    }
    return false;
}

// Stores the text and marks the layout as stale; 0 removes the status and with it the height it
// took. The caller must redraw to make the change visible.
void ListPage::setStatus(int32_t textId) {
    if (textId == 0)
        m_status.clear();
    else
        platformText(textId, m_status);
    setLaidOut(false);
}

// A negative row, as a failed search gives it, leaves the selection alone.
void ListPage::selectRow(int32_t row) {
    if (row < 0)
        return;
    m_list.showPosition(nullptr, CollectionPosition::at(row), true);
}

// Answers -1 when the list has no current item or the item is not an entry, so callers can pass it
// on and test for a negative row.
int32_t ListPage::currentRow() {
    CollectionPosition position;
    if (!m_list.currentItemKey(position) || !position.isEntry())
        return -1;
    return position.entry;
}

// Writes a four-byte mark before the list's own state; restoreViewState refuses a stream that does
// not start with it, so state of another kind is not read as a list's.
bool ListPage::saveViewState(ByteStream& stream) {
    stream.writeRaw4("LIST");
    return m_list.saveViewState(stream) && stream.ok();
}

bool ListPage::restoreViewState(ByteStream& stream) {
    if (stream.remaining() < 4)
        return false;
    char tag[4];
    if (!stream.readRaw4(tag) || tag[0] != 'L' || tag[1] != 'I' || tag[2] != 'S' || tag[3] != 'T')
        return false;
    return m_list.restoreViewState(stream);
}

bool ListPage::command(int32_t code) {
    ReadingSession* s = session();
    switch (code) {
    case ReaderCommand::kNextScreen:
    case ReaderCommand::kPreviousScreen:
    case ReaderCommand::kNextLine:
    case ReaderCommand::kPreviousLine:
    case ReaderCommand::kNextThreeLines:
    case ReaderCommand::kPreviousThreeLines:
    case ReaderCommand::kListStart:
        // The status goes away and the page is laid out again before the list moves, so that the
        // step is made with the height the list has without a status line.
        setStatus(0);
        setLaidOut(false);
        layOut(m_bounds);
        m_list.executeCommand(code);
        return true;
    case ReaderCommand::kShowStatus:
        if (!m_status.isEmpty()) {
            // The copy is needed because setStatus(0) empties m_status before the message is
            // shown.
            WideString text(m_status);
            setStatus(0);
            if (ReaderHost* h = host())
                h->showTransientMessage(text, 1500);
        }
        return true;
    case ReaderCommand::kBack:
        return s && s->back();
    case ReaderCommand::kHeaderTap:
        if (ReaderHost* h = host())
            h->headerTapAction(1, 1);
        return true;
    default:
        return false;
    }
}

// ---- WordListPage ----

WordListPage::WordListPage(ReadingSession* session, EbaseRecordSet* rows)
    : ListPage(session, rows), m_recordSet(rows) {}

WordListPage::~WordListPage() = default;

EbaseTable* WordListPage::table() const {
    return m_recordSet ? m_recordSet->table() : nullptr;
}

// Tables need not have each column, so the answer is -1 for a missing one as well as for a missing
// table. Callers test it before touching a cell.
int32_t WordListPage::column(const char16_t* name) const {
    EbaseTable* t = table();
    return t ? t->findColumn(WideString(name)) : -1;
}

// True only for a text that is not empty. A missing column, a column of another type, an unset
// cell and an empty text all answer false and leave out empty.
bool WordListPage::cellText(int32_t row, const char16_t* name, WideString& out) const {
    out.clear();
    EbaseTable* t = table();
    const int32_t c = column(name);
    if (!t || c < 0 || !t->isTextColumn(c) || t->isCellUnset(row, c))
        return false;
    out.assign(t->cellText(row, c));
    return !out.isEmpty();
}

// Searches by the formatted text only when the entry asks for it and it differs from the headword;
// addRow leaves that column out when the two are equal. The search moves the record set's current
// row.
int32_t WordListPage::findRow(const WordListEntry& entry, EbaseRecordSet& rows) {
    EbaseTable* t = rows.table();
    if (!t)
        return -1;
    const bool byFormatted =
        entry.matchFormatted && !entry.formatted.isEmpty() && entry.formatted != entry.headword;
    const int32_t searched = t->findColumn(WideString(byFormatted ? u"formatted" : u"orth"));
    if (searched < 0)
        return -1;
    rows.findFirst(searched, byFormatted ? entry.formatted : entry.headword, 0);
    // Without a dictionary the first hit is the answer, or -1 if there is none.
    if (entry.dictionary.isEmpty())
        return rows.currentRow();
    const int32_t dict = t->findColumn(WideString(u"dict"));
    if (dict < 0 || !t->isTextColumn(dict))
        return -1;
    const WideString wanted = beforeDollar(entry.dictionary);
    // Goes through the further hits until the dictionary agrees. Only the parts before "$" are
    // compared, so "a$x" and "a$y" count as the same dictionary.
    for (int32_t row = rows.currentRow(); row >= 0; rows.findNext(), row = rows.currentRow()) {
        if (!t->isCellUnset(row, dict) && beforeDollar(t->cellText(row, dict)) == wanted)
            return row;
    }
    return -1;
}

// Fills in the columns the table has and skips the others. Empty texts are not written, which
// cellText reports the same way as a missing text. Answers the new row, or -1.
int32_t WordListPage::addRow(const WordListEntry& entry) {
    EbaseTable* t = table();
    if (!t)
        return -1;
    const int32_t row = t->appendRow();
    if (row < 0)
        return -1;
    auto text = [&](const char16_t* name, const WideString& value) {
        const int32_t c = column(name);
        if (c >= 0 && !value.isEmpty())
            t->setCellText(row, c, value);
    };
    auto number = [&](const char16_t* name, int32_t value) {
        const int32_t c = column(name);
        if (c >= 0)
            t->setCell(row, c, value);
    };
    text(u"orth", entry.headword);
    text(u"dict", entry.dictionary);
    number(u"icon", 0);
    if (entry.formatted != entry.headword)
        text(u"formatted", entry.formatted);
    // These two numbers are not stored; openRow then has no entry number to try and looks the word
    // up by its text.
    if (entry.entry != -1 && entry.entry != -2)
        number(u"ent", entry.entry);
    text(u"shortid", entry.shortId);
    return row;
}

// An entry with a number of 0 or more that is already listed is selected instead of added twice. A
// negative number skips that search and appends at once. If appending fails, the page is redrawn
// with its old status.
void WordListPage::takeEntry(const WordListEntry& entry) {
    if (entry.entry >= 0 && m_recordSet) {
        const int32_t found = findRow(entry, *m_recordSet);
        if (found >= 0) {
            setStatus(5118);
            selectRow(found);
            redraw();
            return;
        }
    }
    const int32_t row = addRow(entry);
    if (row >= 0) {
        setStatus(5117);
        selectRow(row);
    }
    redraw();
}

// Keeps a copy and posts a command, so the table changes later, when command() receives it. A
// second entry set before then replaces the first, and the flag makes the extra command do
// nothing.
void WordListPage::setPendingEntry(const WordListEntry& entry) {
    m_pending = entry;
    m_hasPending = true;
    if (ReaderHost* h = host())
        h->postCommand(ReaderCommand::kTakePendingEntry);
}

// Writes the given mark, or for -1 the next one in the cycle 0, 1, 2, 0. An unset cell reads as -1
// and so becomes 0. Answers false only without a current row or a table.
bool WordListPage::setRowIcon(int32_t mark) {
    const int32_t row = currentRow();
    EbaseTable* t = table();
    if (row < 0 || !t)
        return false;
    const int32_t c = column(u"icon");
    if (c >= 0 && t->isNumberColumn(c)) {
        int32_t value = mark;
        if (mark == -1) {
            const int32_t now = t->isCellUnset(row, c) ? -1 : t->cellNumber(row, c);
            value = now == 0 ? 1 : now == 1 ? 2 : 0;
        }
        t->setCell(row, c, value);
    }
    redraw();
    return true;
}

void WordListPage::deleteRow(int32_t row) {
    EbaseTable* t = table();
    ReaderHost* h = host();
    if (row < 0 || !t || !h)
        return;
    WideString word;
    // Names the word in the question by its formatted text, or by its headword when the row has
    // none.
    if (!cellText(row, u"formatted", word))
        cellText(row, u"orth", word);
    // The question may close the page: it goes when the scope closes.
    DispatchScope scope;
    const uint8_t confirmed = h->showFormattedMessage(5219, 5279, 3, &word, 1);
    // The page may have been closed while the question was up; the scope keeps the object alive,
    // but its rows must not be changed any more.
    if (closing() || !confirmed)
        return;
    // A true answer means the row was not deleted, so status and display stay as they are.
    if (t->deleteRow(row))
        return;
    list().stepBackFromEnd();
    setStatus(5110);
    redraw();
}

// Opens the dictionary the row names, finds the row's entry in its index, reads the entry's text
// position and navigates there. Each step that fails ends in the same short message.
void WordListPage::openRow(int32_t row) {
    ReadingSession* s = session();
    ReaderHost* h = host();
    EbaseTable* t = table();
    if (!s || !h || !t || row < 0)
        return;
    auto cannotOpen = [&]() { h->showTransientMessageById(5119, 1000); };
    WideString dict, orth, formatted;
    const bool hasOrth = cellText(row, u"orth", orth);
    cellText(row, u"formatted", formatted);
    // A row with a headword must name its dictionary. A row with neither goes on with an empty
    // address, which is resolved against the page's own.
    if (column(u"dict") < 0 || (!cellText(row, u"dict", dict) && hasOrth)) {
        cannotOpen();
        return;
    }
    // The address part keeps its escapes (the manager reads the title
    // decoded); the table parameter after "$" is read decoded.
    WideString address = beforeDollar(dict);
    WideString parameter;
    // The address is shorter than the cell exactly when there was a "$". "d$k%3D1" gives the
    // address "d" and the parameter "k=1"; the extra 1 steps over the "$".
    if (address.length() < dict.length()) {
        WideString encoded;
        dict.substringFrom(address.length() + 1, encoded);
        if (!urlDecodeText(encoded, parameter)) {
            cannotOpen();
            return;
        }
    } else {
        parameter.assign(WideString(u"special_table=default"));
    }
    WideString text(address);
    text.append(u"$", 1);
    text.append(parameter);

    // Rows can be written by book scripts: the address is taken relative
    // to the page's own and confined to its folder.
    OebUrl base;
    s->currentAddress(base);
    ContentSourceManager* manager = s->sourceManager();
    RefPtr<BookResource> resource =
        adoptRef(manager ? manager->openSourceByText(base, text, 0) : nullptr);
    // Takes its own reference, so the resource can be let go at once. A resource that is not an
    // index table leaves this null.
    RefPtr<IndexTable> index(toIndexTable(resource.get()));
    resource.release();
    if (!index) {
        cannotOpen();
        return;
    }
    // The ring keeps both tables alive after the local references are released below.
    keepTable(index.get());
    RefPtr<IndexTable> naming = adoptRef(findNamingTable(index.get()));
    keepTable(naming.get());
    IndexReader& reader = *index->reader();
    IndexPosition found{-1, -1};
    bool matched = false;
    {
        DictionaryIdLookup lookup(index.get(), naming.get());
        // The key must equal the headword, and the shown text must equal the formatted one if the
        // row has it. This tells apart entries that share a key.
        auto matches = [&](const IndexPosition& at) {
            WideString shown, key;
            lookup.readEntryById(shown, at, WideString());
            lookup.readEntryKey(key, at);
            return (formatted.isEmpty() || shown == formatted) && key == orth;
        };
        const int32_t entryColumn = column(u"ent");
        // Tries the stored entry number first, but trusts it only if it lies in the index and
        // still names this word. Otherwise the search by text below decides.
        if (entryColumn >= 0 && t->isNumberColumn(entryColumn) &&
            !t->isCellUnset(row, entryColumn)) {
            const IndexPosition at = reader.positionOf(t->cellNumber(row, entryColumn));
            matched = reader.entryNumber(at) >= 0 && matches(at);
            if (matched)
                found = at;
        }
        IndexPosition at{-1, -1};
        if (!matched && !orth.isEmpty() && reader.findText(orth, &at, false)) {
            // Walks the entries with the same key until one matches. The count bounds the walk
            // should the steps never come to an end.
            for (int guard = 0; guard < 100000 && !matched; ++guard) {
                if (matches(at)) {
                    matched = true;
                    found = at;
                } else if (reader.stepToSameKey(at, true) != 0) {
                    break;
                }
            }
        }
    }
    uint32_t textPosition = 0;
    if (matched) {
        IndexTagReader tags(reader);
        // Both calls answer non-zero on failure, hence the negations.
        matched = !tags.readTagTable() && !tags.setEntry(found);
        if (matched) {
            // A redirect can move found to another entry, so the entry is set again before its tag
            // is read, and the address below names the final entry.
            tags.followRedirects(found);
            matched = !tags.setEntry(found) && firstTagValue(tags, kPositionTag, &textPosition);
        }
    }
    WideString target;
    ContentSource* source = index->source();
    if (matched && source && OebUrl::format(target, source->address(), true)) {
        // Position 1200, header record 56 and entry 7 give "##-pos1200-tableid56-entry7" behind
        // the source's address. The second argument of append is the length of the literal and
        // must change with it.
        target.append(u"##-pos", 6);
        target.appendNumber(textPosition, 10);
        target.append(u"-tableid", 8);
        target.appendNumber(reader.headerRecordNumber(), 10);
        target.append(u"-entry", 6);
        target.appendInt(reader.entryNumber(found));
    } else {
        matched = false;
    }
    naming.release();
    index.release();
    if (!matched) {
        cannotOpen();
        return;
    }
    NavigateStatus status;
    // Navigation comes last because it may replace this page; nothing of the page is used after
    // it.
    s->navigate(target, true, status);
}

void WordListPage::rowChosen(const CollectionPosition& position) {
    if (position.isEntry())
        openRow(position.entry);
}

// Delete and Enter are taken before the list sees them, so Enter changes the row's mark here and
// does not reach the list.
bool WordListPage::handleKey(const KeyEvent& event) {
    const uint32_t key = event.keyCode(KeyEvent::kListViewColumn);
    if (key == KeyCode::kDelete) {
        deleteRow(currentRow());
        return true;
    }
    if (key == KeyCode::kEnter) {
        setRowIcon(-1);
        return true;
    }
    return ListPage::handleKey(event);
}

// Takes the fourth and fifth characters of the table's name: "abcja" gives "ja". A name of fewer
// than five characters gives an empty code.
WideString WordListPage::languageCode() const {
    WideString code;
    EbaseTable* t = table();
    if (t && t->name().length() >= 5)
        t->name().substring(code, 3, 2);
    return code;
}

// Compares everything behind the third character of the table's name, not just two letters as
// languageCode does. "abcen" gets the title for "en", while "abcenx" gets the general title with "
// (enx)" behind it.
void WordListPage::updateTitle() {
    static const struct {
        const char16_t* code;
        int32_t text;
    } kTitles[] = {{u"en", 5270}, {u"es", 5269}, {u"ja", 5271}, {u"de", 5273},
                   {u"it", 5274}, {u"fr", 5272}, {u"ko", 5275}};
    WideString title;
    EbaseTable* t = table();
    WideString language;
    if (t && t->name().length() >= 4)
        t->name().substringFrom(3, language);
    if (t && t->name().length() >= 5) {
        for (const auto& entry : kTitles) {
            if (language == WideString(entry.code)) {
                platformText(entry.text, title);
                setTitle(title);
                return;
            }
        }
    }
    platformText(5062, title);
    if (!language.isEmpty()) {
        title.append(u" (", 2);
        title.append(language);
        title.append(u")", 1);
    }
    setTitle(title);
}

// Asks for a word and selects its row if there is one. Otherwise the word goes the way of a
// pending entry and is added when the posted command arrives.
void WordListPage::editWord() {
    ReaderHost* h = host();
    if (!h || !m_recordSet)
        return;
    const OebUrl* current = h->currentDocumentUrl();
    if (current && current->auxiliary == 1)
        return;
    const WideString code = languageCode();
    const int32_t flags = code.isEmpty() ? 0 : code == WideString(u"ja") ? 17 : 9;
    WideString word;
    // The prompt may close the page: it goes when the scope closes.
    DispatchScope scope;
    // A cancelled prompt, a page closed meanwhile and an empty word all end here without a change.
    if (!h->editText(word, flags) || closing() || word.isEmpty())
        return;
    EbaseTable* t = table();
    const int32_t orth = column(u"orth");
    if (!t || orth < 0)
        return;
    m_recordSet->findFirst(orth, word, 0);
    const int32_t row = m_recordSet->currentRow();
    const int32_t formattedColumn = column(u"formatted");
    WideString formatted;
    const bool hasFormatted =
        row >= 0 && formattedColumn >= 0 && cellText(row, u"formatted", formatted);
    // A row with its own formatted text does not count as the plain word typed, so the word is
    // handed on as a new entry.
    if (row < 0 || hasFormatted) {
        WordListEntry entry;
        entry.headword.assign(word);
        setPendingEntry(entry);
        return;
    }
    setStatus(5118);
    selectRow(row);
    redraw();
}

void WordListPage::showWordListOfLanguage() {
    const WideString code = languageCode();
    ReadingSession* s = session();
    if (code.isEmpty() || !s || !s->contentSource())
        return;
    WindowCommand display(pageCommandIdentifier(PageCommand::kDisplayWordList),
                          WindowCommand::kWindowObject);
    if (!display.addArgument(code, false))
        return;
    // The address is copied, since the command may replace the content source it comes from.
    const OebUrl url = s->contentSource()->address();
    // The command may replace this page, or close the session: only the
    // session is used after it, and each goes when the scope closes.
    DispatchScope scope;
    const int32_t saved = s->history().mode;
    // The history mode is changed just for this command and put back afterwards, unless the
    // session is closing.
    s->history().mode = 1;
    s->runCommand(url, display);
    if (!s->closing())
        s->history().mode = saved;
}

bool WordListPage::command(int32_t code) {
    switch (code) {
    case ReaderCommand::kMarkRowNone:
    case ReaderCommand::kMarkRowFirst:
    case ReaderCommand::kMarkRowSecond:
        // The difference is the mark written to the cell, so the three codes must stay consecutive
        // and in this order.
        setRowIcon(code - ReaderCommand::kMarkRowNone);
        return true;
    case ReaderCommand::kCycleRowMark:
        setRowIcon(-1);
        return true;
    case ReaderCommand::kDeleteRow:
        deleteRow(currentRow());
        return true;
    case ReaderCommand::kAddWord:
        editWord();
        return true;
    case ReaderCommand::kShowLanguageList:
        showWordListOfLanguage();
        return true;
    case ReaderCommand::kTakePendingEntry:
        // The host's refresh takes the entry the page was handed.
        if (m_hasPending) {
            // The flag is cleared and the entry copied before it is taken, so an entry handed over
            // in the meantime is neither lost nor mixed with this one.
            m_hasPending = false;
            const WordListEntry entry = m_pending;
            takeEntry(entry);
        }
        return true;
    default:
        return ListPage::command(code);
    }
}

// ---- SearchHistoryPage ----

SearchHistoryPage::SearchHistoryPage(ReadingSession* session, HistoryList* history)
    : ListPage(session, history), m_history(history) {}

// Hiding the page is the moment at which a changed history is saved.
bool SearchHistoryPage::setShown(bool shown) {
    if (!shown && m_history)
        m_history->saveIfChanged();
    return ListPage::setShown(shown);
}

void SearchHistoryPage::updateTitle() {
    WideString title;
    platformText(5151, title);
    setTitle(title);
}

bool SearchHistoryPage::command(int32_t code) {
    if (code != ReaderCommand::kClearSearchHistory)
        return ListPage::command(code);
    if (m_history)
        m_history->clear();
    // The same collection is set again so that the list starts afresh and keeps no position in
    // rows that are gone.
    list().setCollection(m_history);
    setStatus(0);
    redraw();
    return true;
}

void SearchHistoryPage::rowChosen(const CollectionPosition& position) {
    ReadingSession* s = session();
    WideString address;
    // A row for which the history has no address does nothing when chosen.
    if (!s || !m_history || !m_history->rowAddress(position, 0, address))
        return;
    NavigateStatus status;
    s->navigate(address, true, status);
}

// Translates a page step into the matching list command. A step without a case of its own moves
// one screen forward.
int32_t listCommandOfStep(int32_t step) {
    switch (step) {
    case PageStep::kThreeLinesBack:
        return ReaderCommand::kPreviousThreeLines;
    case PageStep::kScreenBack:
        return ReaderCommand::kPreviousScreen;
    case PageStep::kLineBack:
        return ReaderCommand::kPreviousLine;
    case PageStep::kLineForward:
        return ReaderCommand::kNextLine;
    case PageStep::kThreeLinesForward:
        return ReaderCommand::kNextThreeLines;
    default:
        return ReaderCommand::kNextScreen;
    }
}
