// The index view's typing, searches and lookups.
//
// A view that shows a typed line leaves the editing of the text to the
// host's input line, which hands every change over through setSourceText:
// there the key search, the forced search and the Enter chain all search
// with the host's text. A view without a typed line edits its own copy of
// the typed text with each key.

#include "bookengine/session/IndexView.h"

#include "bookengine/base/OebUrl.h"
#include "bookengine/content/DictionaryIdLookup.h"
#include "bookengine/content/DictionaryTables.h"
#include "bookengine/content/IndexTable.h"
#include "bookengine/content/QueryResult.h"
#include "bookengine/content/SqlQuery.h"
#include "bookengine/layout/KeyCode.h"
#include "bookengine/layout/ReaderCommand.h"
#include "bookengine/reader/GenericPlatform.h"
#include "bookengine/script/ScriptCallRecord.h"
#include "bookengine/script/Wildcard.h"
#include "bookengine/session/ReaderHost.h"
#include "bookengine/session/ReaderSettings.h"
#include "bookengine/session/ReadingSession.h"
#include "bookengine/session/SessionCommandPages.h"

#include <vector>

namespace {

// The index in before is set on both outcomes, so a caller can cut there without a test: "ab*c"
// gives true and 2, "abc" gives false and 3.
bool wideHasWildcard(const WideString& text, uint32_t* before) {
    for (uint32_t i = 0; i < text.length(); ++i) {
        if (isWildcardChar(text.data()[i])) {
            if (before)
                *before = i;
            return true;
        }
    }
    if (before)
        *before = text.length();
    return false;
}

// The characters of a typed text that count under the three input modes
// that compare without Latin letters and Hangul vowels.
std::vector<char16_t> significantUnits(const WideString& text) {
    std::vector<char16_t> out;
    for (uint32_t i = 0; i < text.length(); ++i) {
        const char16_t c = text.data()[i];
        // Hangul consonants and whole syllables stay: U+3131 followed by the vowel U+314F gives
        // the same result as U+3131 alone.
        if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= 0x314F && c <= 0x3163) ||
            c == 0)
            continue;
        out.push_back(c);
    }
    return out;
}

// The conversion works on a copy, so the caller's text stays as it was.
WideString wideOf(const EncodedString& text) {
    EncodedString copy(text);
    WideString out;
    out.assign(copy);
    return out;
}

void setWide(EncodedString& text, const WideString& wide) {
    // The length is counted in bytes: three UTF-16 units are passed as 6.
    text.setText(reinterpret_cast<const uint8_t*>(wide.data()), wide.length() * 2, 65002);
}

// The output is emptied first, so without a host or platform it ends up empty. The callers here
// ignore the result and go on with whatever text they have.
bool hostText(ReaderHost* host, int32_t id, WideString& out) {
    out.setEmpty();
    return host && host->platform() && host->platform()->textById(out, id);
}

} // namespace

void IndexView::typedWide(WideString& out) const {
    out.setEmpty();
    if (m_sources.current())
        out = wideOf(m_sources.current()->typedText);
}

void IndexView::searchText(EncodedString& out) const {
    // The host's text counts only once it has been handed over; until then even a view with a
    // typed line searches with the text kept in its source.
    if (m_typedLinePresent && m_sourceTextGiven) {
        setWide(out, m_sourceText);
        return;
    }
    if (m_sources.current())
        out = m_sources.current()->typedText;
    else
        setWide(out, WideString());
}

// Resets both counters along with the text, but leaves the selected row and the host's text alone.
void IndexView::clearTypedText() {
    if (m_sources.current()) {
        m_sources.current()->typedText.clear();
        m_sources.current()->typedText.setCodePage(65002);
    }
    m_keyCount = 0;
    m_searchCount = 0;
}

bool IndexView::usesTypedLine(int32_t source) const {
    // A lone source counts both as before the last and as the last, so either option is enough to
    // take its typed line away. With two sources, each option touches only its own side.
    const bool one = m_sources.sourceCount() == 1;
    const bool last = m_sources.isLastSource(source);
    if ((m_options & kNoTypedLineBeforeLast) && (!last || one))
        return false;
    if ((m_options & kNoTypedLineAtLast) && (last || one))
        return false;
    return true;
}

bool IndexView::hidesEntriesUntilTyped(int32_t source) const {
    const bool one = m_sources.sourceCount() == 1;
    const bool last = m_sources.isLastSource(source);
    return ((m_options & kHiddenUntilTypedBeforeLast) && (!last || one)) ||
           ((m_options & kHiddenUntilTypedAtLast) && (last || one));
}

// Decides whether a key changed anything worth searching for. Under the three modes listed, texts
// that differ only in Latin letters or Hangul vowels are the same, so handleKeyEvent keeps the old
// text and starts no search.
bool IndexView::sameTypedText(uint32_t inputMode, EncodedString& a, EncodedString& b) {
    const WideString left = wideOf(a);
    const WideString right = wideOf(b);
    if (inputMode == 0x10000 || inputMode == 0x20000 || inputMode == 0x50000)
        return significantUnits(left) == significantUnits(right);
    return a.compare(b, false, false) == 0;
}

// Movement keys, commands and Enter are finished inside the switch. Clear and the remaining keys
// leave it and go on to the editing part, which builds the new text, compares it with the stored
// one and searches if they differ. False means that the key was not used.
bool IndexView::handleKeyEvent(uint32_t code, uint32_t character, uint32_t command) {
    if (m_noMatch) {
        // While the no-match state is shown, a key only leads back and has no effect of its own.
        // The flag is dropped first, so the next key is handled normally.
        m_noMatch = false;
        executeCommand(ReaderCommand::kBack);
        return true;
    }
    const int32_t selected = m_sources.current() ? m_sources.current()->selectedRow : -1;
    switch (code) {
    case KeyCode::kRight:
        // The popup needs a selected row inside the list whose drawn mark is zero; otherwise the
        // key turns the screen. It is anchored at the row's lower left corner: y 40 with height 12
        // gives y 52.
        if (selected < 0 || static_cast<uint32_t>(selected) >= m_rows.count() ||
            m_rows.at(static_cast<uint32_t>(selected)).drawn) {
            executeCommand(ReaderCommand::kNextScreen);
        } else {
            const Rect& r = m_rows.at(static_cast<uint32_t>(selected)).rect;
            showEntryPopup(static_cast<uint32_t>(selected), Point{r.x, r.y + r.height});
        }
        return true;
    case KeyCode::kPageForward:
        executeCommand(ReaderCommand::kNextScreen);
        return true;
    case KeyCode::kPageBack:
        executeCommand(ReaderCommand::kPreviousScreen);
        return true;
    case KeyCode::kLineForward:
        executeCommand(ReaderCommand::kNextLine);
        return true;
    case KeyCode::kLineBack:
        executeCommand(ReaderCommand::kPreviousLine);
        return true;
    case KeyCode::kThreeLinesForward:
        executeCommand(ReaderCommand::kNextThreeLines);
        return true;
    case KeyCode::kThreeLinesBack:
        executeCommand(ReaderCommand::kPreviousThreeLines);
        return true;
    case KeyCode::kCommand:
        if (command != KeyEvent::kNoCommand)
            executeCommand(static_cast<int32_t>(command));
        return true;
    case KeyCode::kEnter: {
        // A selected row takes precedence over the typed text, so Enter opens that row and no
        // lookup runs.
        if (selected >= 0) {
            activateRow(static_cast<uint32_t>(selected), liveSession());
            return true;
        }
        if ((m_options & 0xFF) == 0 || !usesTypedLine(m_sources.currentSource()))
            return false;
        EncodedString typed;
        searchText(typed);
        const WideString text = wideOf(typed);
        // An empty text stays blank as well. A blank text uses up the key without a lookup, and so
        // without the no-match popup.
        bool blank = true;
        for (uint32_t i = 0; i < text.length() && blank; ++i) {
            const char16_t c = text.data()[i];
            blank = c == u'\t' || c == u'\n' || c == u'\r' || c == u' ';
        }
        if (!blank)
            runLookupChain(text);
        return true;
    }
    case KeyCode::kClear:
        // There must be a typed line and something to clear, in either the source's text or the
        // host's. The case then leaves the switch so that the common part below stores the empty
        // text and searches with it.
        if (!m_typedLinePresent || !m_sources.current() ||
            (m_sources.current()->typedText.isEmpty() && m_sourceText.isEmpty()))
            return false;
        m_sources.current()->selectedRow = -1;
        if (m_host && m_host->settings())
            m_host->settings()->clearRememberedSearch();
        m_sourceText.setEmpty();
        break;
    case KeyCode::kRowForward:
    case KeyCode::kRowBack:
    case KeyCode::kRowForwardStep:
    case KeyCode::kRowBackStep:
        rowMove(code);
        return true;
    default:
        break;
    }
    if (!usesTypedLine(m_sources.currentSource()) && (m_options & kIgnoreKeysWithoutLine))
        return false;
    if (!m_sources.current())
        return false;
    // Counts keys that reach the editing part, including those that turn out to leave the text
    // unchanged.
    ++m_keyCount;
    EncodedString copy;
    if (m_typedLinePresent) {
        // The host's input line owns the text.
        setWide(copy, code == KeyCode::kClear ? WideString() : m_sourceText);
    } else {
        // When the reset flag is set, the key starts a new text instead of extending the old one.
        WideString text = m_resetTypedText ? WideString() : wideOf(m_sources.current()->typedText);
        if (code == KeyCode::kBackspace) {
            if (text.isEmpty())
                return false;
            // A surrogate pair goes as one character.
            uint32_t cut = 1;
            // For "a" followed by D83D DE00, the last unit masks to DC00 and the one before it to
            // D800, so two units go and "a" remains. Cutting one would leave half a pair behind.
            if (text.length() >= 2 && (text.lastChar() & 0xFC00) == 0xDC00 &&
                (text.data()[text.length() - 2] & 0xFC00) == 0xD800)
                cut = 2;
            text.remove(text.length() - cut, cut);
        } else if (code != KeyCode::kSearchAgain && code != KeyCode::kClear) {
            text.appendChar(character);
        } else if (code == KeyCode::kClear) {
            text.setEmpty();
        }
        setWide(copy, text);
        m_resetTypedText = false;
    }
    // Search-again skips this comparison, as its purpose is to repeat the search with an unchanged
    // text.
    if (code != KeyCode::kSearchAgain &&
        sameTypedText(m_options & kInputModeMask, copy, m_sources.current()->typedText))
        return true;
    // Stored before the search, which takes its key from the current source and not from an
    // argument.
    m_sources.current()->typedText = copy;
    search(code);
    return true;
}

// Finds the place for the stored text in the current source, moves the top of the list there and
// refreshes. The list moves on a miss too, to the position that the find step reports.
void IndexView::search(uint32_t code) {
    if (!m_sources.current())
        return;
    WideString text = wideOf(m_sources.current()->typedText);
    uint32_t before = 0;
    const bool wildcard = wideHasWildcard(text, &before);
    // Only the part ahead of the first wildcard can be looked up as a key: "ab*c" moves the list
    // to "ab". Without the option the whole text is the key.
    if ((m_options & kWildcardQuery) && wildcard)
        text.remove(before, text.length() - before);
    EncodedString key;
    setWide(key, text);
    const bool exact = (m_options & kExactKey) != 0;
    IndexPosition position = kNoIndexPosition;
    bool found = false;
    // Must come before currentTable is read, because for a clause source this call is what makes
    // the clause's table current.
    QueryResult* query = m_sources.queryForSource(m_sources.currentSource());
    if (query)
        found = findInQuery(key, query, exact, position);
    else if (m_sources.currentTable())
        found = findInTable(key, m_sources.currentTable(), exact, position);
    else
        return;
    ++m_searchCount;
    m_sources.current()->topPosition = position;
    // The found entry is the top one, so row 0 is the match. A miss, a wildcard or an empty key
    // selects nothing, which leaves Enter free to run the lookups on the typed text.
    m_sources.current()->selectedRow = found && !wildcard && !text.isEmpty() ? 0 : -1;
    refresh(code, -1, true, position);
}

// The result says whether the key was found; position says where the list should start, even on a
// miss. The rows are cleared before the table is checked, so they are gone on failure too.
bool IndexView::findInTable(const EncodedString& text, IndexTable* table, bool exact,
                            IndexPosition& position) {
    m_rows.clear();
    position = kNoIndexPosition;
    if (!table || !table->reader()->isOpen())
        return false;
    const WideString wide = wideOf(text);
    IndexFindRequest request;
    // The request points into the local string, which must therefore live until find has returned.
    request.key = reinterpret_cast<const uint8_t*>(wide.data());
    request.length = wide.length() * 2;
    request.position = &position;
    request.exactBytes = exact;
    request.codePage = 65002;
    const bool found = table->reader()->find(request);
    if (position.record < 0) {
        // Past every key: the list ends after the last entry.
        position = kIndexPastEnd;
    } else if (uint32_t keyLength = 0; !table->reader()->entryKey(position, &keyLength)) {
        // An insertion point after the last entry of its record is the first
        // entry of the next one.
        IndexPosition next = position;
        // Counting from entry 0, a move by the record's entry count lands just past it: in a
        // record of 40 entries, 40 steps reach the next record's first entry. A nonzero result
        // from moveBy is taken as the end of the index.
        next.entry = 0;
        if (table->reader()->moveBy(
                static_cast<int32_t>(table->reader()->recordEntryCount(next.record)), next) == 0)
            position = next;
        else
            position = kIndexPastEnd;
    }
    return found;
}

bool IndexView::findInQuery(const EncodedString& text, QueryResult* query, bool exact,
                            IndexPosition& position) {
    m_rows.clear();
    position = kNoIndexPosition;
    if (!query || !query->table())
        return false;
    IndexPosition entry = kNoIndexPosition;
    const bool found = findInTable(text, query->table(), exact, entry);
    // The place in the whole table is turned into a place among the query's matches. Without a
    // usable entry the seek starts from the beginning.
    position = query->seekPosition(entry.record < 0 ? IndexPosition{1, 0} : entry);
    // A key past the end stays past the end, whatever the seek answered.
    if (entry == kIndexPastEnd)
        position = kIndexPastEnd;
    // The key must itself be one of the matches. If it sits at entry 5 and the seek answers with
    // entry 9, the list opens at 9 but the result is false, so search selects no row.
    return found && position == entry;
}

// Each step returns true to pass the text on and false to end the chain, so the order sets which
// lookup wins. The popup appears only if every enabled step passed. The final result is true when
// nothing took the text.
bool IndexView::runLookupChain(const WideString& text) {
    IndexTable* table = m_sources.lookupTable();
    bool goOn = true;
    if (goOn && (m_options & kWildcardQuery))
        goOn = runWildcardQuery(text, table, m_queryText);
    if (goOn && (m_options & kExactKey))
        goOn = lookupExactKey(text, table);
    // Either option enables this step; with both set, the second variant is used.
    if (goOn && (m_options & (kFuzzyLookup | kFuzzySecondVariant)))
        goOn = lookupInflected(text, table, (m_options & kFuzzySecondVariant) != 0);
    if (goOn && (m_options & kInflectionLookup))
        goOn = lookupForms(text, table);
    if (goOn)
        showNoMatchPopup();
    return goOn;
}

// Turns the typed wildcards into a LIKE pattern: "ab*?" becomes "ab%_", and the full-width forms
// of both signs count as well. On false the output stays empty.
bool IndexView::buildWildcardQuery(const WideString& text, int32_t tableId,
                                   const WideString& queryText, WideString& out) {
    out.setEmpty();
    WideString pattern;
    for (uint32_t i = 0; i < text.length(); ++i) {
        char16_t c = text.data()[i];
        if (c == u'?' || c == 0xFF1F)
            c = u'_';
        else if (c == u'*' || c == 0xFF0A)
            c = u'%';
        pattern.append(&c, 1);
    }
    // The literal is quoted by the query language's own rule, which also
    // refuses a line break: the text cannot end the literal early.
    WideString literal;
    if (!sqlQuoteLiteral(pattern, literal))
        return false;
    if (queryText.isEmpty()) {
        // Table 7 gives SELECT * FROM '$tableid=7' AS tab WHERE tab LIKE, followed by the quoted
        // pattern.
        out = WideString(u"SELECT * FROM '$tableid=");
        out.appendInt(tableId);
        out.append(WideString(u"' AS tab WHERE tab LIKE "));
    } else {
        out = queryText;
        // The condition is joined with AND, so a query text that is passed in must already contain
        // a WHERE condition.
        out.append(WideString(u" AND orth LIKE "));
    }
    out.append(literal);
    return true;
}

bool IndexView::runWildcardQuery(const WideString& text, IndexTable* table,
                                 const WideString& queryText) {
    EncodedString encoded;
    setWide(encoded, text);
    // A text without wildcards goes on to the next lookup. From here on each exit returns false,
    // so a query that cannot be built or sent ends the chain without the no-match popup.
    if (!findWildcard(encoded, nullptr))
        return true;
    const int32_t tableId =
        table ? static_cast<int32_t>(table->reader()->headerRecordNumber()) : -1;
    WideString query;
    if (!buildWildcardQuery(text, tableId, queryText, query))
        return false;
    m_lastWildcardQuery = query;
    ReadingSession* session = liveSession();
    if (!session)
        return false;
    ScriptCallRecord call;
    call.functionId = pageCommandIdentifier(PageCommand::kSqlSearch);
    call.objectId = ScriptCallRecord::kDocumentObject;
    WideString resultText;
    hostText(m_host, 5116, resultText);
    WideString anchor;
    anchor.appendInt(m_anchorPosition);
    WideString flags;
    flags.appendInt(static_cast<int32_t>((m_options & kNotUnderlined) | 0x100));
    // The arguments go in this fixed order: query, result text, anchor, record set name, flags.
    // The two built from integers are passed with true, the texts with false.
    if (!call.addArgument(query, false) || !call.addArgument(resultText, false) ||
        !call.addArgument(anchor, true) || !call.addArgument(m_recordSetName, false) ||
        !call.addArgument(flags, true))
        return false;
    // The session may close this view when it opens the query's page: the
    // view then goes when this call is over.
    DispatchScope scope;
    m_queryPending = true;
    const OebUrl url = session->url();
    openWithCall(session, url, call);
    // This writes to a member after a call that may have closed the view; the scope above keeps
    // the view in existence until then.
    m_queryPending = false;
    return false;
}

// Looks for an entry spelled exactly like the text, since find can also stop at an entry whose key
// merely counts as equal. Returns false once such an entry has been opened.
bool IndexView::lookupExactKey(const WideString& text, IndexTable* table) {
    bool plain = true;
    for (uint32_t i = 0; i < text.length() && plain; ++i) {
        const char16_t c = text.data()[i];
        // Texts made only of spaces, digits and the letters a to z skip this step: "polish" goes
        // straight on, while "Polish" is looked up here.
        plain = c == u' ' || (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z');
    }
    if (plain || !table)
        return true;
    IndexReader* reader = table->reader();
    IndexPosition position = kNoIndexPosition;
    IndexFindRequest request;
    request.key = reinterpret_cast<const uint8_t*>(text.data());
    request.length = text.length() * 2;
    request.position = &position;
    request.codePage = 65002;
    if (!reader->find(request))
        return true;
    for (;;) {
        WideString key;
        // readEntryKey returns zero on success. An entry that cannot be read or is spelled
        // differently is passed over, and the walk goes on through the entries with the same key
        // until the step reports a nonzero result.
        if (!reader->readEntryKey(key, position) && key == text) {
            showSingleEntry(position);
            return false;
        }
        if (reader->stepToSameKey(position, true) != 0)
            return true;
    }
}

// Passes the text on when there is no table, when its inflection table cannot be loaded or when
// nothing is found. A single hit is opened at once.
bool IndexView::lookupInflected(const WideString& text, IndexTable* table, bool variant) {
    if (!table || !table->loadInflectionTable())
        return true;
    std::vector<IndexPosition> positions;
    table->searchInflected(text, variant, positions);
    if (positions.empty())
        return true;
    if (positions.size() == 1)
        showSingleEntry(positions[0]);
    return false;
}

bool IndexView::lookupForms(const WideString& text, IndexTable* table) {
    if (!table)
        return true;
    LookupState state;
    // The forms are looked up through the source of the lookup table, which must be attached to
    // the state before findForms runs.
    attachFormsTable(state, table->source());
    std::vector<IndexPosition> forms;
    findForms(state, text, forms);
    return forms.empty();
}

// Replaces the rows with a single one for this entry, so that activateRow can open it just as if
// the user had picked it from the list. If no slot can be had, the list stays empty and nothing
// opens.
void IndexView::showSingleEntry(IndexPosition position) {
    m_rows.clear();
    RowRecord* row = m_rows.appendSlot();
    if (!row)
        return;
    row->position = position;
    row->drawn = 0;
    row->activatable = 1;
    activateRow(0, liveSession());
}

void IndexView::showNoMatchPopup() {
    if (!m_host)
        return;
    WideString text;
    hostText(m_host, 5113, text);
    const Rect& area = m_host->storedViewRect();
    // Centred on the stored view rectangle: x 10 with width 300 gives 160.
    m_host->showTextPopup(text, 0, Point{area.x + area.width / 2, area.y + area.height / 2});
}

void IndexView::showEntryPopup(uint32_t row, const Point& point) {
    if (!m_host || row >= m_rows.count())
        return;
    // In a query view the query's own table is read, even when a clause's table is the current
    // one.
    IndexTable* table = m_sources.query() ? m_sources.query()->table() : m_sources.currentTable();
    if (!table)
        return;
    // The naming table comes with a reference that is adopted here, so it is let go on leaving.
    RefPtr<IndexTable> naming = adoptRef(findNamingTable(table));
    WideString text;
    {
        // The lookup is given a bare pointer to the naming table, so the inner block ends the
        // lookup before that table is released.
        DictionaryIdLookup lookup(table, naming.get());
        lookup.readEntryById(text, m_rows.at(row).position, WideString());
    }
    naming.release();
    m_host->showTextPopup(text, 0, point);
}
