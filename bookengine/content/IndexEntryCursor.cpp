/*
 * Reads the tagged values of one index entry as texts or numbers, and looks column names up in a
 * naming index. Two tag readers share the cursor's index, so a headword read does not move the
 * walk of the field tags. readEntryField takes headword columns from the entry's key and sends the
 * others to readField, directly or through formatField. readField resolves redirects, moves the
 * cursor to the entry that holds the data and keeps the last tag's values until the entry changes.
 * Mind the results: the field readers return true on failure, the headword functions and
 * namingValues true on success.
 */
#include "bookengine/content/IndexEntryCursor.h"

#include "bookengine/content/DictionaryTables.h"
#include "bookengine/content/IndexTable.h"
#include "bookengine/vela/IndexTagReader.h"

#include <new>

namespace {

// The most values of one tag a read keeps.
constexpr uint32_t kMaxTagValues = 65536;

} // namespace

IndexEntryCursor::IndexEntryCursor(IndexReader* reader) : m_reader(reader) {}

IndexEntryCursor::IndexEntryCursor(IndexTable* table) : m_table(table) {
    if (m_table)
        m_table->addRef();
}

IndexEntryCursor::~IndexEntryCursor() {
    // The tag readers were built on the table's reader, so they go before the release, which may
    // free the table and that reader with it.
    m_fieldTags.reset();
    m_headwordTags.reset();
    if (m_table)
        m_table->release();
}

IndexReader* IndexEntryCursor::reader() const {
    if (m_reader)
        return m_reader;
    return m_table ? m_table->reader() : nullptr;
}

void IndexEntryCursor::prepareTags() {
    if (m_tagsPrepared)
        return;
    IndexReader* index = reader();
    if (!index || !index->isOpen())
        return; // tried again once the index is open
    // Set before the attempt, so a tag table that cannot be read is tried once and its reader then
    // stays null.
    m_tagsPrepared = true;
    m_fieldTags.reset(new (std::nothrow) IndexTagReader(*index));
    m_headwordTags.reset(new (std::nothrow) IndexTagReader(*index));
    if (m_fieldTags && m_fieldTags->readTagTable())
        m_fieldTags.reset();
    if (m_headwordTags && m_headwordTags->readTagTable())
        m_headwordTags.reset();
}

IndexTagReader* IndexEntryCursor::fieldTags() {
    prepareTags();
    return m_fieldTags && m_fieldTags->isValid() ? m_fieldTags.get() : nullptr;
}

IndexTagReader* IndexEntryCursor::headwordTags() {
    prepareTags();
    return m_headwordTags && m_headwordTags->isValid() ? m_headwordTags.get() : nullptr;
}

void IndexEntryCursor::setPosition(const IndexPosition& position) {
    // The next read follows the entry's redirects from here.
    m_current = position;
    m_lastRequested = kNoIndexPosition;
    m_entryReady = false;
    forgetEntry();
}

void IndexEntryCursor::forgetEntry() {
    m_valueIndex = -1;
    m_baseValue = -1;
    m_valuesPerEntry = -1;
    // The member is 64 bits wide, so -1 equals no 32-bit field code and the next readField must
    // walk its tag.
    m_fieldCode = -1;
    m_values.clear();
    m_hasTag = false;
    m_baseRead = false;
}

void IndexEntryCursor::readPrefixAndFlags(uint32_t* prefixCount, uint32_t* flags) {
    *prefixCount = 0;
    *flags = 0;
    IndexTagReader* tags = headwordTags();
    if (!tags || tags->setEntry(m_current))
        return;
    uint32_t length = 0;
    uint32_t perEntry = 0;
    uint32_t value = 0;
    if (!tags->findTag(3, &length, &perEntry) && !tags->readValues(&value, 1, false))
        *prefixCount = value;
    // The search for tag 3 has moved the walk, so tag 4 starts again from the front; a missing tag
    // 3 does not stop it.
    if (!tags->rewind() && !tags->findTag(4, &length, &perEntry) &&
        !tags->readValues(&value, 1, false))
        *flags = value;
}

bool headwordWithoutPrefix(IndexEntryCursor& cursor, WideString& text) {
    text.setEmpty();
    IndexReader* index = cursor.reader();
    if (!index || index->readEntryKey(text, *cursor.position()))
        return false;
    uint32_t prefix = 0;
    uint32_t flags = 0;
    cursor.readPrefixAndFlags(&prefix, &flags);
    if (prefix >= text.length())
        text.setEmpty();
    else if (prefix > 0)
        text.remove(0, prefix);
    return true;
}

bool headwordWithMark(IndexEntryCursor& cursor, WideString& text) {
    if (!headwordWithoutPrefix(cursor, text))
        return false;
    uint32_t prefix = 0;
    uint32_t flags = 0;
    cursor.readPrefixAndFlags(&prefix, &flags);
    // The number sits in bits 5 to 8: flags 0x40 give 2 and append "²", 0xA0 give 5 and append "
    // (5)", and 0 appends nothing.
    const uint32_t n = (flags >> 5) & 15;
    static const char16_t kMarks[] = {0, 0x00B9, 0x00B2, 0x00B3};
    if (n >= 1 && n <= 3) {
        text.append(&kMarks[n], 1);
    } else if (n >= 4) {
        text.append(u" (", 2);
        text.appendNumber(n, 10);
        text.append(u")", 1);
    }
    return true;
}

bool readField(IndexPosition requested, IndexEntryCursor& cursor, uint32_t fieldCode,
               IndexReader* other, uint32_t valueIndex, WideString& out, int32_t* number,
               int32_t* second, bool* noValue) {
    *noValue = false;
    IndexReader* index = cursor.reader();
    IndexTagReader* tags = cursor.fieldTags();
    if (requested.record < 0 || requested.entry < 0 || !tags || !index)
        return true;

    // The entry that holds the data: the request's, through its redirects.
    bool changed = false;
    IndexPosition resolved = cursor.m_current;
    // A repeat of the last request skips the redirects and stays on the entry it led to, so
    // reading several columns of one entry resolves it once.
    if (requested != cursor.m_lastRequested || cursor.m_current.record < 0) {
        cursor.m_lastRequested = requested;
        resolved = requested;
        changed = tags->followRedirects(resolved);
    }
    if (changed || resolved != cursor.m_current || !cursor.m_entryReady) {
        if (tags->setEntry(resolved))
            return true;
        // From here position() gives the entry the redirects led to, not the one requested.
        cursor.m_current = resolved;
        cursor.forgetEntry();
        cursor.m_entryReady = true;
        changed = true;
    }

    // For example, 0xFF020005 is tag 5, mode 0, kind 2 (a CNCX text) and no key table.
    const uint32_t tag = fieldCode & 0xFF;
    const uint32_t mode = (fieldCode >> 8) & 0xFF;
    const uint32_t kind = (fieldCode >> 16) & 0xFF;
    // The base is looked for once per entry, found or not; without tag 1 it stays -1 and the
    // relative read below fails.
    if (mode == kFieldModeRelative && !cursor.m_baseRead) {
        cursor.m_baseRead = true;
        std::vector<uint32_t> base;
        if (!tags->rewind() && tagValues(*tags, 1, base, 1))
            cursor.m_baseValue = base[0];
        cursor.m_fieldCode = -1; // the tag walk moved
    }

    // One walk of the tag per entry and column: its values are kept.
    if (changed || cursor.m_fieldCode != static_cast<int64_t>(fieldCode)) {
        // Asking for values 0, 1 and 2 of one column walks the tag once; a new entry or field code
        // empties the list first.
        cursor.m_values.clear();
        uint32_t length = 0;
        uint32_t perEntry = 0;
        cursor.m_hasTag = !tags->rewind() && !tags->findTag(tag, &length, &perEntry);
        if (cursor.m_hasTag) {
            cursor.m_valuesPerEntry = perEntry ? static_cast<int32_t>(perEntry) : 1;
            if (tags->rewind() || !tagValues(*tags, tag, cursor.m_values, kMaxTagValues))
                cursor.m_values.clear();
        }
        cursor.m_fieldCode = fieldCode;
    }
    cursor.m_valueIndex = static_cast<int32_t>(valueIndex);
    const uint64_t perEntry = cursor.m_hasTag ? static_cast<uint64_t>(cursor.m_valuesPerEntry) : 1;
    // valueIndex counts groups, not single values: with 2 values a group, index 3 starts at 6. A
    // pair then needs 8 stored values, so 7 read as no value rather than half a pair.
    const uint64_t first = static_cast<uint64_t>(valueIndex) * perEntry;
    const uint64_t needed = mode == kFieldModePair ? 2 : 1;
    if (!cursor.m_hasTag || first + needed > cursor.m_values.size()) {
        *noValue = true;
        return false;
    }
    const uint32_t value = cursor.m_values[first];

    switch (mode) {
    case kFieldModeText:
        if (kind == kFieldKindCncx) {
            // A reference past the CNCX records reads as no value.
            if (!index->cncxData(value)) {
                *noValue = true;
                return false;
            }
            return index->readCncxString(value, out, false);
        }
        if (kind == kFieldKindOtherKey && other) {
            // The value is an entry number in the other table; positionOf takes a signed 32-bit
            // number, so larger ones fail here before the cast.
            if (!other->isOpen() || value >= other->entryTotal() || value > INT32_MAX)
                return true;
            return other->readEntryKey(out, other->positionOf(static_cast<int32_t>(value)));
        }
        // Other kinds, and a key column without its table, succeed and leave out as the caller
        // passed it; readEntryField empties it beforehand.
        return false;
    case kFieldModeRelative:
        if (cursor.m_baseValue < 0)
            return true;
        // 32-bit values: the sum wraps as the stored numbers do.
        *number = static_cast<int32_t>(static_cast<uint32_t>(cursor.m_baseValue) + value);
        return false;
    case kFieldModeNumber:
        *number = static_cast<int32_t>(value);
        return false;
    case kFieldModePair:
        *number = static_cast<int32_t>(value);
        *second = static_cast<int32_t>(cursor.m_values[first + 1]);
        return false;
    default:
        return false;
    }
}

bool formatField(uint32_t fieldCode, IndexEntryCursor& cursor, IndexPosition requested,
                 const KeyTableList& keyTables, uint32_t valueIndex, WideString& out,
                 int32_t* number, int32_t* second, bool* noValue) {
    const uint32_t mode = (fieldCode >> 8) & 0xFF;
    const uint32_t kind = (fieldCode >> 16) & 0xFF;
    const uint32_t table = fieldCode >> 24;
    IndexReader* other = nullptr;
    if (kind == kFieldKindOtherKey && mode == kFieldModeText && table < keyTables.count())
        other = keyTables.table(table)->reader();
    return readField(requested, cursor, fieldCode, other, valueIndex, out, number, second, noValue);
}

bool readEntryField(IndexEntryCursor& cursor, const FieldDescriptor& field, uint32_t valueIndex,
                    WideString& out, int32_t* number, int32_t* second,
                    const KeyTableList& keyTables, bool* noValue) {
    out.setEmpty();
    *noValue = false;
    if (field.kind == kFieldKindSpecial && field.specialCode == kFieldHeadword)
        return !headwordWithoutPrefix(cursor, out);
    if (field.kind == kFieldKindSpecial && field.specialCode == kFieldHeadwordWithMark)
        return !headwordWithMark(cursor, out);
    const uint32_t code = makeFieldCode(field.tag, field.mode, field.kind, field.keyTable);
    if (field.keyTable == -1 && field.otherReader)
        return readField(*cursor.position(), cursor, code, field.otherReader, valueIndex, out,
                         number, second, noValue);
    return formatField(code, cursor, *cursor.position(), keyTables, valueIndex, out, number, second,
                       noValue);
}

namespace {

// The values of a tag of the name's entry in the naming index; false when
// the name, its entry or the tag is missing.
bool namingValues(const WideString& name, IndexReader* naming, uint32_t tag,
                  std::vector<uint32_t>& values) {
    if (name.isEmpty() || !naming || !naming->isOpen())
        return false;
    IndexPosition position;
    if (!naming->findText(name, &position, true))
        return false;
    IndexTagReader tags(*naming);
    if (tags.readTagTable() || tags.setEntry(position))
        return false;
    // findNameEntry reads values[0] without a check, so true has to mean at least one value.
    return tagValues(tags, tag, values, kMaxTagValues);
}

} // namespace

uint8_t matchIndexKey(const WideString& column, IndexReader* naming, uint32_t indexNumber) {
    std::vector<uint32_t> pairs;
    if (!namingValues(column, naming, 7, pairs))
        return 255;
    // Pairs 4, 9, 6, 12 give 12 for index number 6; the first match wins and an odd value at the
    // end is not looked at.
    for (size_t i = 0; i + 1 < pairs.size(); i += 2)
        if (pairs[i] == indexNumber)
            return static_cast<uint8_t>(pairs[i + 1]);
    return 255;
}

uint8_t findIndexKey(const WideString& column, IndexReader* naming, uint32_t* mode,
                     uint32_t indexNumber) {
    std::vector<uint32_t> triples;
    if (!namingValues(column, naming, 11, triples) || triples.size() % 3 != 0)
        return 255;
    for (size_t i = 0; i < triples.size(); i += 3) {
        // The stored number is relative: with a base record of 40, the triple 0, 3, 17 matches
        // index number 43 and yields mode 0 and tag 17. The sum is taken in 64 bits so that it
        // cannot wrap onto a wrong index.
        if (static_cast<int64_t>(triples[i + 1]) + naming->baseRecord() == indexNumber) {
            *mode = triples[i];
            return static_cast<uint8_t>(triples[i + 2]);
        }
    }
    return 255;
}

int32_t findNameEntry(const WideString& name, IndexReader* naming) {
    std::vector<uint32_t> values;
    // Larger numbers are refused because the cast would make them negative, which reads as absent.
    if (!namingValues(name, naming, 2, values) || values[0] > INT32_MAX)
        return -1;
    return static_cast<int32_t>(values[0]);
}
