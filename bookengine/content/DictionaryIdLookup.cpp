/*
 * Turns one dictionary index entry, given by its position, into text of limited length.
 * readEntryById has prepareEntry look for a template number in the entry's tags and compile that
 * template, then formatEntry walks the compiled items and reads each field's values through the
 * cursor. Field names become six-word descriptors in resolveField, and descriptorOf turns those
 * words back into field descriptors when values are read. An entry without a template gives its
 * headword, and a failure gives the error text in the output rather than a status. The compiled
 * template and output buffer live in the lookup object and are reused from call to call.
 */
#include "bookengine/content/DictionaryIdLookup.h"

#include "bookengine/content/IndexTable.h"
#include "bookengine/vela/IndexSearch.h"
#include "bookengine/vela/IndexTagReader.h"

#include <new>

const char16_t kIncorrectIdentifierText[] = u"error:incorrect identifier";

namespace {

void setErrorText(WideString& out) {
    out.setEmpty();
    // sizeof counts bytes and includes the terminator: 27 units of 2 bytes give 54 / 2 - 1 = 26
    // units of text.
    out.append(kIncorrectIdentifierText, sizeof(kIncorrectIdentifierText) / 2 - 1);
}

// Descriptor words: tag, key-table index, mode, kind, special code, and the
// other-table reader's place plus one (0 none).
void setDescriptor(int32_t descriptor[6], const FieldDescriptor& field, int32_t readerPlace) {
    descriptor[0] = static_cast<int32_t>(field.tag);
    descriptor[1] = field.keyTable;
    descriptor[2] = static_cast<int32_t>(field.mode);
    descriptor[3] = static_cast<int32_t>(field.kind);
    descriptor[4] = static_cast<int32_t>(field.specialCode);
    // A pointer does not go into these words, so field.otherReader is not written here; the caller
    // has to pass its place, or the reader is lost.
    descriptor[5] = readerPlace;
}

// Appends a piece while the output length plus the piece's whole length
// stays below the buffer's size: the output never passes 255 units.
void appendPiece(char16_t* output, uint32_t* length, const char16_t* piece, uint32_t n) {
    for (uint32_t k = 0; k < n && *length + n <= DictionaryIdLookup::kOutputCapacity; ++k)
        output[(*length)++] = piece[k];
}

// A column value as text: numbers in decimal.
bool valueText(IndexEntryCursor& cursor, const FieldDescriptor& field, uint32_t index,
               const KeyTableList& keyTables, WideString& out) {
    int32_t number = 0;
    int32_t second = 0;
    bool noValue = false;
    // readEntryField returns true on failure, the reverse of this function, and reports an absent
    // value separately through noValue; both end as false here.
    if (readEntryField(cursor, field, index, out, &number, &second, keyTables, &noValue) || noValue)
        return false;
    // Special fields keep the text already read whatever their mode says. For a pair only the
    // first number is shown.
    if (field.kind != kFieldKindSpecial &&
        (field.mode == kFieldModeRelative || field.mode == kFieldModeNumber ||
         field.mode == kFieldModePair)) {
        out.setEmpty();
        return out.appendInt(number);
    }
    return true;
}

} // namespace

IndexEntryFormatter::~IndexEntryFormatter() {
    if (m_namingTable)
        m_namingTable->release();
}

void IndexEntryFormatter::setNamingTable(IndexTable* table) {
    // The new table is referenced before the old one is released, so setting the table already
    // held cannot drop its last reference. Null just clears it.
    if (table)
        table->addRef();
    if (m_namingTable)
        m_namingTable->release();
    m_namingTable = table;
}

IndexReader* IndexEntryFormatter::namingReader() const {
    // A reader set directly takes precedence over the one belonging to the naming table.
    if (m_namingReader)
        return m_namingReader;
    return m_namingTable ? m_namingTable->reader() : nullptr;
}

FieldDescriptor IndexEntryFormatter::descriptorOf(const TemplateItem& item) const {
    FieldDescriptor field;
    field.tag = static_cast<uint32_t>(item.field[0]);
    field.keyTable = item.field[1];
    field.mode = static_cast<uint32_t>(item.field[2]);
    field.kind = static_cast<uint32_t>(item.field[3]);
    field.specialCode = static_cast<uint32_t>(item.field[4]);
    // Places count from 1, so place 1 is m_otherReaders[0]. Zero or a place beyond the list leaves
    // the field's other reader unset.
    const int32_t place = item.field[5];
    if (place > 0 && static_cast<size_t>(place) <= m_otherReaders.size())
        field.otherReader = m_otherReaders[static_cast<size_t>(place - 1)];
    return field;
}

bool IndexEntryFormatter::resolveField(intptr_t contextValue, void*, const char16_t* name,
                                       int32_t length, int32_t descriptor[6]) {
    // True means the name was not resolved, and descriptor is then left untouched; false means it
    // has been filled in.
    if (!name || length <= 0)
        return true;
    FieldDescriptor field;
    // The headword's name is tested first, so it wins over a column of the same name in the naming
    // index. Tag 255 is also what findIndexKey gives for a name it does not find.
    if (compareWithOrth(name, length) == 0) {
        field.tag = 255;
        field.kind = kFieldKindSpecial;
        field.specialCode = kFieldHeadwordWithMark;
        setDescriptor(descriptor, field, 0);
        return false;
    }
    WideString column;
    if (!column.append(name, static_cast<uint32_t>(length)))
        return true;
    IndexReader* naming = namingReader();
    if (naming) {
        uint32_t mode = 0;
        const uint8_t tag =
            findIndexKey(column, naming, &mode, static_cast<uint32_t>(contextValue));
        if (tag != 255) {
            field.tag = tag;
            field.mode = mode;
            field.kind = kFieldKindCncx;
            setDescriptor(descriptor, field, 0);
            return false;
        }
    }
    // With a naming table the outcome is settled here: a name that fails as a key field is not
    // tried against the search below.
    if (m_namingTable) {
        KeyFieldRequest request;
        // Without a separate owner, the naming table supplies the key tables as well.
        request.table = m_keyTableOwner ? m_keyTableOwner : m_namingTable;
        request.naming = naming;
        splitKeyFieldName(column, request);
        if (!m_keyTables.resolveKeyField(request, field))
            return true;
        setDescriptor(descriptor, field, 0);
        return false;
    }
    if (m_search) {
        IndexReader* other = nullptr;
        const int32_t g = m_search->fieldIndex(name, static_cast<uint32_t>(length), &other);
        if (g == -1)
            return true;
        field.tag = static_cast<uint32_t>(g);
        field.kind = kFieldKindOtherKey;
        int32_t place = 0;
        if (other) {
            // Appended before the place is taken, so the first reader gets place 1. Stored
            // descriptors refer to this order, so entries must not be removed or reordered while a
            // template uses them.
            m_otherReaders.push_back(other);
            place = static_cast<int32_t>(m_otherReaders.size());
        }
        setDescriptor(descriptor, field, place);
        return false;
    }
    return true;
}

DictionaryIdLookup::DictionaryIdLookup(IndexReader* reader, IndexSearch* search)
    : m_cursor(reader), m_search(search) {
    m_formatter.setSearch(search);
    init();
}

DictionaryIdLookup::DictionaryIdLookup(IndexTable* table, IndexTable* namingTable)
    : m_cursor(table) {
    m_formatter.setNamingTable(namingTable);
    m_formatter.setKeyTableOwner(table);
    init();
}

void DictionaryIdLookup::init() {
    IndexReader* reader = m_cursor.reader();
    // Without an open reader there is no tag reader, and prepareEntry then fails for every
    // position.
    if (!reader || !reader->isOpen())
        return;
    reader->getName(m_indexName);
    m_templateTags.reset(new (std::nothrow) IndexTagReader(*reader));
    // readTagTable returns true on failure; dropping the tag reader makes prepareEntry report it
    // later.
    if (m_templateTags && m_templateTags->readTagTable())
        m_templateTags.reset();
}

DictionaryIdLookup::~DictionaryIdLookup() {
    m_cursor.setPosition(kNoIndexPosition);
    m_hasTemplate = false;
    m_templateTags.reset();
}

void DictionaryIdLookup::limitOutput(WideString& out) {
    if (out.length() > kOutputCapacity)
        out.remove(kOutputCapacity, out.length() - kOutputCapacity);
}

bool DictionaryIdLookup::prepareEntry(const IndexPosition& position,
                                      const WideString& queryColumn) {
    // Returns true on failure. False with m_hasTemplate still unset means the entry names no
    // template, and the caller falls back to the headword.
    m_hasTemplate = false;
    if (!m_templateTags || !m_templateTags->isValid() || m_templateTags->setEntry(position) ||
        m_templateTags->rewind())
        return true;
    uint32_t length = 0;
    uint32_t perEntry = 0;
    uint32_t number = 0;
    // The value of tag 5 is the number of the string that holds the template text. A missing,
    // empty or unreadable tag counts as no template, not as an error.
    if (m_templateTags->findTag(5, &length, &perEntry) || length == 0 ||
        m_templateTags->readValues(&number, 1, false))
        return false;
    m_hasTemplate = true;
    // Neighbouring entries often share a template: for numbers 40, 40, 41 the second entry reuses
    // the compiled items or the remembered failure, and only 41 compiles again.
    if (number == m_templateNumber)
        return m_templateFailed;
    // The number is kept before compiling: a template that fails is not
    // compiled again, and its entries give the error text.
    m_templateNumber = number;
    // Set ahead of the reading, so that the early return for missing or empty text is remembered
    // as a failure too.
    m_templateFailed = true;
    IndexReader* reader = m_cursor.reader();
    WideString text;
    if (reader->readCncxString(number, text, false) || text.isEmpty())
        return true;
    const int status = m_formatter.parse(text.data(), static_cast<int32_t>(text.length()),
                                         reader->headerRecordNumber(), nullptr, queryColumn.data(),
                                         static_cast<int32_t>(queryColumn.length()));
    m_templateFailed = status == EntryTemplate::Failed;
    return m_templateFailed;
}

void DictionaryIdLookup::readEntryById(WideString& out, const IndexPosition& position,
                                       const WideString& queryColumn) {
    if (prepareEntry(position, queryColumn)) {
        setErrorText(out);
        return;
    }
    m_cursor.setPosition(position);
    if (m_hasTemplate) {
        // formatEntry appends at the current length, so the previous entry's text must be dropped
        // first. appendPiece already keeps this path within the limit; the headword path below
        // needs limitOutput.
        m_outputLength = 0;
        const uint32_t written = formatEntry(m_formatter, m_output, &m_outputLength, m_cursor);
        out.setEmpty();
        if (!out.append(m_output, written))
            setErrorText(out);
        return;
    }
    if (!headwordWithMark(m_cursor, out)) {
        setErrorText(out);
        return;
    }
    limitOutput(out);
}

void DictionaryIdLookup::readEntryKey(WideString& out, const IndexPosition& position) {
    m_cursor.setPosition(position);
    // Templates play no part here, so this works even when the tag reader could not be set up. The
    // position must have entry data before the headword is read.
    if (!m_cursor.reader() || !m_cursor.reader()->entryData(position) ||
        !headwordWithoutPrefix(m_cursor, out)) {
        setErrorText(out);
        return;
    }
    limitOutput(out);
}

uint32_t DictionaryIdLookup::formatEntry(IndexEntryFormatter& formatter, char16_t* output,
                                         uint32_t* length, IndexEntryCursor& cursor) {
    const uint32_t start = *length;
    const uint32_t count = formatter.itemCount();
    WideString value;
    // Example: a field, a replacement ", " and a fixed text. With values "a" and "b" the field
    // writes "a, b" and moves on to the fixed text, since the replacement served as its separator.
    // A replacement reached on its own writes nothing.
    for (uint32_t i = 0; i < count;) {
        const TemplateItem* item = &formatter.item(i);
        uint32_t next = i + 1;
        uint32_t separatorAt = i + 1;
        // A link outside the items is ignored and the item shows itself. Only one link is
        // followed; the target's own link is not looked at.
        const bool redirected = item->link >= 0 && static_cast<uint32_t>(item->link) < count;
        if (redirected) {
            // Shown in place of this item; the separator of this item goes
            // with it.
            separatorAt = static_cast<uint32_t>(item->link) + 1;
            item = &formatter.item(static_cast<uint32_t>(item->link));
            if (next < count && formatter.item(next).kind == TemplateItem::Replacement)
                ++next;
        }
        if (item->kind == TemplateItem::FixedText) {
            appendPiece(output, length, item->text, static_cast<uint32_t>(item->length));
        } else if (item->kind == TemplateItem::Field) {
            const FieldDescriptor field = formatter.descriptorOf(*item);
            const TemplateItem* separator =
                separatorAt < count && formatter.item(separatorAt).kind == TemplateItem::Replacement
                    ? &formatter.item(separatorAt)
                    : nullptr;
            if (separator && !redirected)
                ++next;
            // The headword is written once, even when a separator follows it.
            const bool once =
                field.kind == kFieldKindSpecial && field.specialCode == kFieldHeadwordWithMark;
            // If value 0 is missing, neither later values nor separators are written. Without a
            // separator only value 0 appears; with one, values follow until the first index that
            // gives none.
            if (valueText(cursor, field, 0, formatter.keyTables(), value)) {
                appendPiece(output, length, value.data(), value.length());
                for (uint32_t k = 1; separator && !once; ++k) {
                    if (!valueText(cursor, field, k, formatter.keyTables(), value))
                        break;
                    appendPiece(output, length, separator->text,
                                static_cast<uint32_t>(separator->length));
                    appendPiece(output, length, value.data(), value.length());
                }
            }
        }
        i = next;
    }
    // Counts only the units added by this call, as length may start above zero.
    return *length - start;
}
