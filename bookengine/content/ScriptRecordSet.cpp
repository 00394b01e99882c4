/*
 * Lets page scripts walk the matches of an index query and read columns of the current entry.
 * findMember turns a name into a member number or a packed column code, and getValue or callMember
 * then acts on that reference. Moves and finds change m_position, which the reads use. The fields
 * member makes a ScriptRecordSetField for one column, which reads through the record set's cursor
 * and key tables but at a position of its own. Return values differ: readColumn answers true on
 * failure, appendAnchor true on success.
 */
#include "bookengine/content/ScriptRecordSet.h"

#include "bookengine/base/LanguageTable.h"
#include "bookengine/content/DictionaryIdLookup.h"
#include "bookengine/content/IndexTable.h"
#include "bookengine/content/QueryResult.h"
#include "bookengine/reader/BookSource.h"
#include "bookengine/script/ScriptRunSupport.h"
#include "bookengine/vela/IndexTagReader.h"

namespace {

// Member numbers of the built-in names.
constexpr uint32_t kLanguage = 105;
// ScriptRecordSet::findMember tests ranges of these numbers, such as kGramgrp to kMoveFirst, so a
// changed or added number can alter which names it accepts.
constexpr uint32_t kGramgrp = 137;
constexpr uint32_t kOrth = 138;
constexpr uint32_t kFormat = 140;
constexpr uint32_t kFormatted = 141;
constexpr uint32_t kMoveNext = 142;
constexpr uint32_t kMovePrevious = 143;
constexpr uint32_t kBof = 144;
constexpr uint32_t kEof = 145;
constexpr uint32_t kMoveFirst = 146;
constexpr uint32_t kAnchor = 148;
constexpr uint32_t kUrl = 149;
constexpr uint32_t kFindFirst = 152;
constexpr uint32_t kFindNext = 153;
constexpr uint32_t kMoveRandom = 154;
constexpr uint32_t kInfl = 155;
constexpr uint32_t kValue = 156;
constexpr uint32_t kCount = 157;
constexpr uint32_t kFields = 158;

// The column of the entry's text position: tag 1 as a number.
constexpr uint32_t kTextPositionCode = 0x20301;

// What a script gets when it reads a number column as a plain value; the number itself shows up in
// the column's anchor.
const char16_t kPropertyText[] = u"[Object RecordSetProperty]";

// The mode sits in bits 8 to 15 of a column code: 0x20301 has mode 3 and tag 1.
bool isNumberMode(uint32_t code) {
    const uint32_t mode = (code >> 8) & 0xFF;
    return mode == kFieldModeRelative || mode == kFieldModeNumber || mode == kFieldModePair;
}

// The value is made aside and moved over only on success, so a failed allocation leaves result as
// it was.
ScriptStatus textResult(ScriptValueStore& store, ScriptValue& result, const WideString& text) {
    ScriptValue made;
    const ScriptStatus status = store.newStringValue(made, text);
    if (status == kScriptOk)
        store.moveValue(result, made);
    return status;
}

bool appendNumberPart(WideString& out, const char16_t* label, uint32_t labelLength,
                      int64_t number) {
    if (!out.append(label, labelLength))
        return false;
    // The sign is written by hand because appendNumber is given an unsigned value. The 64-bit
    // parameter lets even the lowest 32-bit number be negated without overflow.
    if (number < 0)
        return out.appendChar(u'-') && out.appendNumber(static_cast<uint32_t>(-number), 10);
    return out.appendNumber(static_cast<uint32_t>(number), 10);
}

} // namespace

ScriptRecordSet::ScriptRecordSet(QueryResult* query, std::vector<int32_t> positions,
                                 IndexTable* namingTable)
    : m_query(query), m_naming(namingTable), m_positions(std::move(positions)) {
    // The cast picks the EntryCollection base for the count; the destructor must release through
    // the same base.
    if (m_query)
        static_cast<EntryCollection*>(m_query)->addRef();
    if (m_naming)
        m_naming->addRef();
}

ScriptRecordSet::~ScriptRecordSet() {
    // The cursor was built on the query's table or reader, so it has to go before the query is
    // released.
    m_cursor.reset();
    if (m_naming)
        m_naming->release();
    if (m_query)
        static_cast<EntryCollection*>(m_query)->release();
}

// A reader that is not open counts as none, so callers need to test for null only.
IndexReader* ScriptRecordSet::mainReader() const {
    IndexReader* reader = m_query ? m_query->reader() : nullptr;
    return reader && reader->isOpen() ? reader : nullptr;
}

IndexEntryCursor* ScriptRecordSet::cursor() {
    // Made at the first need and then shared by later reads, so no caller may rely on where an
    // earlier one left it. If the allocation fails, the next call tries again.
    if (!m_cursor && mainReader()) {
        if (m_query->table())
            m_cursor.reset(new (std::nothrow) IndexEntryCursor(m_query->table()));
        else
            m_cursor.reset(new (std::nothrow) IndexEntryCursor(m_query->reader()));
    }
    return m_cursor.get();
}

// Packs a column name into one number: tag in bits 0 to 7, mode in bits 8 to 15, the kind of
// column (2 or 3) in bits 16 to 23, and the key table in bits 24 to 30. The result is 64 bits
// wide, so -1 for an unknown name cannot be mistaken for a code.
int64_t ScriptRecordSet::resolveFieldCode(const WideString& name) {
    IndexReader* main = mainReader();
    if (!main || !m_naming || name.isEmpty())
        return -1;
    IndexReader* naming = m_naming->reader();
    uint32_t mode = 0;
    const uint8_t tag = findIndexKey(name, naming, &mode, main->headerRecordNumber());
    // 255 means no tag was found. Tag 1 with mode 3 gives 0x20301, a column read from the main
    // index itself.
    if (tag != 255)
        return tag | (mode & 0xFF) << 8 | 2u << 16;
    const int32_t n = resolveKeyTable(m_query->table(), name, m_keyTables);
    // With n at most 0x7F the top bit of the code stays clear, so it remains positive when
    // findMember stores it as a signed 32-bit index, where -1 means no column.
    if (n < 0 || n > 0x7F)
        return -1;
    const IndexReader* keys = m_keyTables.table(static_cast<uint32_t>(n))->reader();
    WideString mainName;
    main->getName(mainName);
    // The key table's place relative to its base record: header record 120 with base 100 gives 20.
    // A negative difference is refused before the cast to unsigned.
    const int32_t keyIndex = static_cast<int32_t>(keys->headerRecordNumber()) - keys->baseRecord();
    if (keyIndex < 0)
        return -1;
    const uint8_t keyTag = matchIndexKey(mainName, naming, static_cast<uint32_t>(keyIndex));
    if (keyTag == 255)
        return -1;
    // Tag 5 in key table 2 gives 0x02030005. The table number refers to this record set's
    // m_keyTables, so the code has meaning only together with it.
    return keyTag | 3u << 16 | static_cast<uint32_t>(n) << 24;
}

bool ScriptRecordSet::readColumn(uint32_t code, IndexPosition position, uint32_t index,
                                 WideString& text, int32_t* number, bool* noValue) {
    // True means failure here, as it does when no cursor can be had.
    IndexEntryCursor* entries = cursor();
    if (!entries)
        return true;
    int32_t second = 0;
    return formatField(code, *entries, position, m_keyTables, index, text, number, &second,
                       noValue);
}

bool ScriptRecordSet::appendAnchor(WideString& out, IndexPosition position, int64_t code,
                                   int32_t index) {
    out.setEmpty();
    IndexReader* main = mainReader();
    if (!main)
        return false;
    WideString text;
    int32_t textPosition = 0;
    bool noValue = false;
    // A negative code asks for the anchor of the whole entry, whose position comes from the text
    // position column; otherwise the column's own number is used.
    const uint32_t positionCode = code < 0 ? kTextPositionCode : static_cast<uint32_t>(code);
    readColumn(positionCode, position, index < 0 ? 0 : static_cast<uint32_t>(index), text,
               &textPosition, &noValue);
    // Text position 1234, header record 57 and entry 8 give "##-pos1234-tableid57-entry8". A
    // column with tag 1 and index 2 adds "-sub1.2", and a negative index leaves out the ".2". The
    // counts passed along must match the lengths of the labels.
    bool ok = out.append(u"##", 2) && appendNumberPart(out, u"-pos", 4, textPosition) &&
              appendNumberPart(out, u"-tableid", 8, main->headerRecordNumber()) &&
              appendNumberPart(out, u"-entry", 6, main->entryNumber(position));
    if (ok && code >= 0) {
        ok = appendNumberPart(out, u"-sub", 4, static_cast<uint32_t>(code) & 0xFF);
        if (ok && index >= 0)
            ok = out.appendChar(u'.') && out.appendNumber(static_cast<uint32_t>(index), 10);
    }
    // A half-built anchor is never left behind for the caller.
    if (!ok)
        out.setEmpty();
    return ok;
}

int32_t ScriptRecordSet::queryEntryNumber() const {
    IndexReader* main = mainReader();
    return main ? main->entryNumber(m_position) : -1;
}

bool ScriptRecordSet::queryTableName(WideString& out) const {
    IndexReader* main = mainReader();
    // getName answers true on failure, hence the negation.
    return main && !main->getName(out);
}

BookSource* ScriptRecordSet::queryBook() const {
    IndexTable* table = m_query ? m_query->table() : nullptr;
    ContentSource* source = table ? table->source() : nullptr;
    return source ? source->book() : nullptr;
}

namespace {

// The book's text in out, cut to limit units.
bool bookText(BookSource* book, bool (BookSource::*read)(WideString*), uint32_t limit,
              WideString& out) {
    // Cleared first, so each failure leaves out empty. The method to call comes in as a member
    // pointer, which lets the short name (3 units) and the database name (32 units) share this
    // code.
    out.clear();
    WideString text;
    if (!book || !(book->*read)(&text) || text.isEmpty())
        return false;
    text.substring(out, 0, text.length() < limit ? text.length() : limit);
    return !out.isEmpty();
}

} // namespace

bool ScriptRecordSet::queryBookShortId(WideString& out) const {
    return bookText(queryBook(), &BookSource::shortName, 3, out);
}

bool ScriptRecordSet::queryBookDatabaseName(WideString& out) const {
    return bookText(queryBook(), &BookSource::databaseName, 32, out);
}

void ScriptRecordSet::findMember(ScriptStatus& status, const ScriptMemberName& name,
                                 ScriptMemberRef& reference, bool) {
    // A reference that already names a member cannot be followed by another.
    if (reference.memberIdentifier != 0) {
        status = kScriptMemberUnknown;
        return;
    }
    const uint32_t k = name.number;
    status = kScriptOk;
    // Tested before the column check below, so these two names are accepted even when the
    // reference already holds a column.
    if (k == kAnchor || k == kUrl) {
        reference.object = this;
        reference.memberIdentifier = k;
        return;
    }
    if (reference.memberIndex != -1) {
        status = kScriptMemberUnknown;
        return;
    }
    // 139 lies inside the first range but is left out, so it goes on to the column lookup by its
    // text.
    const bool known = k == kLanguage || (k >= kGramgrp && k <= kMoveFirst && k != 139) ||
                       (k >= kFindFirst && k <= kInfl) || k == kFields;
    if (known) {
        reference.object = this;
        reference.memberIdentifier = k;
        return;
    }
    // 147 is refused without a lookup, even if a column has that name.
    const int64_t code = k == 147 ? -1 : resolveFieldCode(name.text);
    if (code < 0) {
        status = kScriptMemberUnknown;
        return;
    }
    // From here getValue tells a column from a member by memberIdentifier, which is still 0.
    reference.object = this;
    reference.memberIndex = static_cast<int32_t>(code);
}

void ScriptRecordSet::getValue(ScriptStatus& status, const ScriptMemberRef& reference,
                               ScriptValueStore& store, ScriptValue& result, uint32_t) {
    status = kScriptOk;
    ScriptValue made;
    WideString text;
    const uint32_t k = reference.memberIdentifier;
    if (k == 0) {
        if (reference.memberIndex == -1) {
            status = textResult(store, result, WideString(u"[Object RecordSet]"));
            return;
        }
        const auto code = static_cast<uint32_t>(reference.memberIndex);
        const uint32_t mode = (code >> 8) & 0xFF;
        // A column in any other mode leaves result untouched and the status ok.
        if (mode != kFieldModeText && !isNumberMode(code))
            return;
        int32_t number = 0;
        bool noValue = false;
        const bool failed = readColumn(code, m_position, 0, text, &number, &noValue);
        // A text column that cannot be read is an error for the script, while a number column that
        // fails, or a column without a value, reads as undefined.
        if (mode == kFieldModeText && failed) {
            status = kScriptException;
            return;
        }
        if (failed || noValue) {
            // The old value is released first, because the assignment would otherwise drop it
            // without giving it back to the store.
            store.release(result);
            result = ScriptValue::undefined();
            return;
        }
        status =
            textResult(store, result, mode == kFieldModeText ? text : WideString(kPropertyText));
        return;
    }
    IndexReader* main = mainReader();
    switch (k) {
    case kLanguage: {
        uint32_t length = 0;
        // Without a table the id 0 is looked up; when no code is found, the script gets an empty
        // string.
        const char16_t* code = languageCodeForId(
            m_query && m_query->table() ? m_query->table()->language() : 0, &length);
        if (code)
            text.append(code, length);
        status = textResult(store, result, text);
        return;
    }
    case kGramgrp:
        store.release(result);
        result = ScriptValue::undefined();
        return;
    case kOrth: {
        IndexEntryCursor* entries = cursor();
        if (!entries || m_position.record < 0 || m_position.entry < 0) {
            status = kScriptException;
            return;
        }
        // The cursor is shared, so it has to be put on the current entry before the headword is
        // read.
        entries->setPosition(m_position);
        if (!headwordWithoutPrefix(*entries, text)) {
            status = kScriptException;
            return;
        }
        status = textResult(store, result, text);
        return;
    }
    case kFormat: {
        if (!main || m_position.record < 0 || m_position.entry < 0) {
            status = kScriptException;
            return;
        }
        IndexTagReader tags(*main);
        std::vector<uint32_t> values;
        // Both calls answer true on failure. The tag table is read first, then the tags are set to
        // the current entry.
        if (tags.readTagTable() || tags.setEntry(m_position)) {
            status = kScriptException;
            return;
        }
        // Only the first value of tag 5 is used, as the place of a string. An entry without that
        // tag is no error: text stays empty and the result is undefined.
        if (tagValues(tags, 5, values, 1) && main->readCncxString(values[0], text, false)) {
            status = kScriptException;
            return;
        }
        if (text.isEmpty()) {
            store.release(result);
            result = ScriptValue::undefined();
            return;
        }
        status = textResult(store, result, text);
        return;
    }
    case kBof:
    case kEof:
        status = store.newBooleanValue(made, k == kBof ? atBof() : atEof());
        if (status == kScriptOk)
            store.moveValue(result, made);
        return;
    case kAnchor:
    case kUrl: {
        WideString anchor;
        if (!appendAnchor(anchor, m_position, -1, -1)) {
            status = kScriptException;
            return;
        }
        // m_query needs no test, since appendAnchor succeeds only with a reader that came from it.
        // The url is the table's url with the anchor joined on.
        if (k == kUrl && (!m_query->tableUrl(text) || !text.append(anchor))) {
            status = kScriptException;
            return;
        }
        status = textResult(store, result, k == kUrl ? text : anchor);
        return;
    }
    default:
        status = kScriptCannotGet;
        return;
    }
}

void ScriptRecordSet::callMember(ScriptStatus& status, const ScriptMemberRef& reference,
                                 uint32_t count, ScriptValueStack& stack, ScriptValue& result) {
    ScriptValueStore* store = beginMemberCall(status, stack, result);
    if (!store)
        return;
    const uint32_t k = reference.memberIdentifier;
    // Checked before any argument is read, since argumentText counts down from the top of the
    // stack.
    if (count > stack.valueCount()) {
        status = kScriptInvalidType;
        return;
    }
    // Arguments lie in call order with the last on top: of two, argument 0 is at depth 1 and
    // argument 1 at depth 0.
    auto argumentText = [&](uint32_t i, WideString& out) {
        return store->toText(stack.valueFromTop(count - 1 - i), out, false);
    };
    switch (k) {
    case kFormatted: {
        if (!m_query || !m_query->table() || !m_naming)
            return;
        DictionaryIdLookup lookup(m_query->table(), m_naming);
        WideString text;
        lookup.readEntryById(text, m_position, WideString());
        status = textResult(*store, result, text);
        return;
    }
    case kMoveNext:
    case kMovePrevious:
    case kMoveFirst:
    case kMoveRandom: {
        if (count != 0) {
            status = kScriptInvalidType;
            return;
        }
        // With nothing to walk, a move ends past the end and is not an error.
        if (!m_query || !mainReader()) {
            m_position = kIndexPastEnd;
            return;
        }
        if (k == kMoveNext) {
            // Before any move the position is kNoIndexPosition, so the first moveNext lands on the
            // first match and a loop can start with it.
            m_position = m_position == kNoIndexPosition ? m_query->firstMatch()
                                                        : m_query->nextPosition(m_position);
        } else if (k == kMovePrevious) {
            m_position = m_query->previousPosition(m_position);
        } else if (k == kMoveFirst) {
            m_position = m_query->firstMatch();
        } else {
            const int64_t n = m_query->randomMatch();
            // randomMatch gives an entry number, not a position, so the reader has to convert it;
            // a negative number means there was no match to pick.
            m_position = n >= 0 ? mainReader()->positionOf(static_cast<int32_t>(n)) : kIndexPastEnd;
        }
        return;
    }
    case kFindFirst:
    case kFindNext: {
        if (count < 2) {
            status = kScriptInvalidType;
            return;
        }
        WideString field;
        WideString value;
        if ((status = argumentText(0, field)) != kScriptOk ||
            (status = argumentText(1, value)) != kScriptOk)
            return;
        // The headword is the one field that can be searched; another name is reported as not
        // implemented rather than as not found.
        if (field != WideString(u"orth")) {
            status = kScriptNotImplemented;
            return;
        }
        const bool found = m_query && m_query->findKey(k == kFindFirst, value, m_position);
        // A failed search gives up the old place, so the script cannot go on reading the previous
        // entry by mistake.
        if (!found)
            m_position = kIndexPastEnd;
        ScriptValue made;
        status = store->newBooleanValue(made, found);
        if (status == kScriptOk)
            store->moveValue(result, made);
        return;
    }
    case kInfl: {
        if (count < 1) {
            status = kScriptInvalidType;
            return;
        }
        WideString word;
        if ((status = argumentText(0, word)) != kScriptOk)
            return;
        std::vector<WideString> forms;
        if (m_query)
            m_query->inflectionsOf(m_position, word, forms);
        WideString text;
        // The forms are joined by commas without spaces, as in "go,goes,went"; no forms give an
        // empty string.
        for (size_t i = 0; i < forms.size(); ++i)
            if ((i > 0 && !text.appendChar(u',')) || !text.append(forms[i])) {
                status = kScriptNoMemory;
                return;
            }
        status = textResult(*store, result, text);
        return;
    }
    case kFields: {
        if (count < 1 || !m_naming) {
            status = kScriptInvalidType;
            return;
        }
        WideString name;
        if ((status = argumentText(0, name)) != kScriptOk)
            return;
        const int64_t code = resolveFieldCode(name);
        // An unknown column is not an error: the call returns with no field object made.
        if (code < 0)
            return;
        auto* field =
            new (std::nothrow) ScriptRecordSetField(this, static_cast<uint32_t>(code), *store);
        if (!field) {
            status = kScriptInvalidType;
            return;
        }
        ScriptValue made;
        // The store takes over the field only if this succeeds; on failure it must be deleted
        // here.
        if (store->newObjectValue(made, field) != kScriptOk) {
            delete field;
            status = kScriptInvalidType;
            return;
        }
        store->moveValue(result, made);
        return;
    }
    default:
        status = kScriptInvalidType;
        return;
    }
}

// Starts at the entry the record set stood on when the field was made, and none of this class's
// methods move m_position afterwards.
ScriptRecordSetField::ScriptRecordSetField(ScriptRecordSet* recordSet, uint32_t code,
                                           ScriptValueStore& store)
    : m_recordSet(recordSet), m_code(code), m_position(recordSet->position()),
      m_positions(recordSet->positions()), m_store(&store) {
    // The value holds the record set on the field's behalf until the destructor releases it,
    // because later reads go through m_recordSet.
    store.newObjectValue(m_holder, recordSet);
}

ScriptRecordSetField::~ScriptRecordSetField() {
    m_store->release(m_holder);
}

void ScriptRecordSetField::findMember(ScriptStatus& status, const ScriptMemberName& name,
                                      ScriptMemberRef& reference, bool) {
    status = kScriptOk;
    if (reference.memberIdentifier != 0) {
        status = kScriptMemberUnknown;
        return;
    }
    const uint32_t k = name.number;
    reference.object = this;
    // A set top bit marks a numeric index held in the other 31 bits: 0x80000002 selects value 2.
    // Masking also keeps the index from ever becoming -1, which means none chosen.
    if (k & 0x80000000u) {
        reference.memberIndex = static_cast<int32_t>(k & 0x7FFFFFFFu);
    } else if (k == kValue) {
        // The value member is the same as index 0.
        reference.memberIndex = 0;
    } else if (k == kCount) {
        reference.memberIndex = -1;
        reference.memberIdentifier = k;
    } else if ((k == kAnchor || k == kUrl) && reference.memberIndex != -1) {
        // Needs an index from an earlier step: index 2 followed by url leaves memberIndex at 2 and
        // adds the identifier, and getValue uses both.
        reference.memberIdentifier = k;
    } else {
        status = kScriptMemberUnknown;
    }
}

void ScriptRecordSetField::getValue(ScriptStatus& status, const ScriptMemberRef& reference,
                                    ScriptValueStore& store, ScriptValue& result, uint32_t) {
    status = kScriptOk;
    const uint32_t k = reference.memberIdentifier;
    ScriptValue made;
    if (reference.memberIndex == -1) {
        if (k == kCount) {
            QueryResult* query = m_recordSet->query();
            // Counts by the tag alone, the low byte of the code; without a query the count is 0.
            const uint32_t n = query ? query->tagGroupCount(m_position, m_code & 0xFF) : 0;
            status = store.newIntegerValue(made, static_cast<int32_t>(n));
            if (status == kScriptOk)
                store.moveValue(result, made);
        } else if (k == 0) {
            status = textResult(store, result, WideString(u"[Object RecordSetField]"));
        } else {
            status = kScriptMemberUnknown;
        }
        return;
    }
    const auto index = static_cast<uint32_t>(reference.memberIndex);
    WideString text;
    int32_t number = 0;
    bool noValue = false;
    // Read before the member is looked at, so an anchor or url of a missing value also comes out
    // as undefined.
    if (m_recordSet->readColumn(m_code, m_position, index, text, &number, &noValue)) {
        status = kScriptException;
        return;
    }
    if (noValue) {
        store.release(result);
        result = ScriptValue::undefined();
        return;
    }
    if (k == 0) {
        status = textResult(store, result, isNumberMode(m_code) ? WideString(kPropertyText) : text);
        return;
    }
    // Anchors are built from a position number, so text columns have none.
    if ((k != kAnchor && k != kUrl) || !isNumberMode(m_code)) {
        status = kScriptMemberUnknown;
        return;
    }
    WideString anchor;
    if (!m_recordSet->appendAnchor(anchor, m_position, m_code, static_cast<int32_t>(index))) {
        status = kScriptException;
        return;
    }
    // The query is there whenever appendAnchor has succeeded, as that needs its reader.
    if (k == kUrl && (!m_recordSet->query()->tableUrl(text) || !text.append(anchor))) {
        status = kScriptException;
        return;
    }
    status = textResult(store, result, k == kUrl ? text : anchor);
}

// A field has values but no methods, so each call is refused.
void ScriptRecordSetField::callMember(ScriptStatus& status, const ScriptMemberRef&, uint32_t,
                                      ScriptValueStack&, ScriptValue&) {
    status = kScriptMemberUnknown;
}

void ScriptRecordSetField::onStoreEvent(int32_t event, ScriptValueStore*) {
    // The store decides the field's lifetime, so the object must come from new and must not be
    // touched after this event.
    if (event == kStoreEventReleased)
        delete this;
}
