/*
 * Finds the tables that go with a dictionary index and moves between inflection entries, their
 * texts and the forms they produce. Related tables are requested from the table's content source
 * by a parameter text, and the reference that comes back has to be released by whoever keeps it;
 * KeyTableList and LookupState do so in their destructors. The inflection functions share one way
 * in, inflectionReader, and give an empty text or -1 when there is no usable inflection table.
 * findForms works on the forms table that attachFormsTable has put into the LookupState.
 */
#include "bookengine/content/DictionaryTables.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "bookengine/base/CodePage.h"
#include "bookengine/content/ContentSource.h"
#include "bookengine/content/IndexEntryCursor.h"
#include "bookengine/content/IndexTable.h"
#include "bookengine/vela/IndexKeys.h"
#include "bookengine/vela/IndexTagReader.h"
#include "bookengine/vela/VelaBook.h"

namespace {

// Bounds the converted form in findInflectionFormText; a longer one is reported as not found.
constexpr uint32_t kFormBytes = 256;
// A headword of at most 128 characters converted to UTF-8, three bytes each
// at worst; also the room for the ligatures expanded.
constexpr uint32_t kHeadwordBytes = 128 * 3;

// A table without a source is treated like a source that has no such table: the result is null.
IndexTable* askSource(IndexTable* table, const WideString& parameter) {
    if (!table || !table->source())
        return nullptr;
    return toIndexTable(table->source()->openResource(parameter));
}

// Loads the inflection table on demand. A table whose reader is closed counts as none, so callers
// need to test only for null.
IndexReader* inflectionReader(IndexTable* table) {
    if (!table || !table->loadInflectionTable())
        return nullptr;
    IndexReader* reader = table->inflectionTable()->reader();
    return reader->isOpen() ? reader : nullptr;
}

} // namespace

IndexTable* findNamingTable(IndexTable* table) {
    return askSource(table, WideString(u"special_table=naming"));
}

IndexTable* findCompanionIndexTable(IndexTable* table) {
    if (!table || !table->reader()->isOpen())
        return nullptr;
    const IndexReader* reader = table->reader();
    if (reader->header().companionFlag == 0)
        return nullptr;
    // The companion's header is expected right behind this index's own records. With the header at
    // record 100, 12 data records and 2 CNCX records, the data takes 101 to 112, the CNCX 113 and
    // 114, and the companion starts at 115. The sum is made in 64 bits so that it can't wrap
    // before the range test.
    const uint64_t record = static_cast<uint64_t>(reader->headerRecordNumber()) +
                            reader->dataRecordCount() + reader->header().cncxCount + 1;
    if (record >= 0xFFFF)
        return nullptr;
    WideString parameter(u"tableid=");
    if (!parameter.appendNumber(static_cast<uint32_t>(record), 10))
        return nullptr;
    return askSource(table, parameter);
}

IndexPosition entryNumberToPosition(IndexReader& reader, int32_t number) {
    // -1 and numbers below -2 give no position, while -2 and numbers beyond the index give the
    // past-the-end one. Both have a negative entry, which is what the callers here test for.
    if (number == -1 || number < -2)
        return kNoIndexPosition;
    if (number == -2)
        return kIndexPastEnd;
    IndexPosition position{1, 0};
    // An empty index has no first entry to count from, so it is ruled out before the move.
    if (reader.entryTotal() == 0 || reader.moveBy(number, position) != 0)
        return kIndexPastEnd;
    return position;
}

bool lookupWithInflection(IndexTable* table, const uint8_t* word, uint32_t byteLength,
                          std::vector<IndexSearchResult>& results, bool compound,
                          int32_t codePage) {
    if (!table || !table->isMainIndex() || (!word && byteLength))
        return false;
    // This may be null; the search then runs without an inflection index.
    IndexReader* inflection = inflectionReader(table);

    // The search takes 16-bit text.
    std::vector<char16_t> units;
    if (codePage == kCodePageUtf16) {
        // An odd last byte is dropped: 7 bytes make 3 units. The copy also avoids reading the
        // caller's bytes as 16-bit units, which they need not be aligned for.
        units.resize(byteLength / 2);
        if (!units.empty())
            std::memcpy(units.data(), word, units.size() * 2);
    } else if (byteLength) {
        uint32_t size = 0;
        // The first call, without a buffer, asks for the size in bytes; the second converts into a
        // buffer one unit larger and sets size to what was written, to which the text is then cut.
        codePageToWide(byteLength, word, codePage, nullptr, &size);
        units.resize(size / 2 + 1);
        size = static_cast<uint32_t>(units.size() * 2);
        if (codePageToWide(byteLength, word, codePage, units.data(), &size))
            return false;
        units.resize(size / 2);
    }

    IndexSearch search(table->reader(), nullptr, nullptr, inflection, table->language(),
                       table->book());
    std::vector<IndexSearchResult> found;
    const bool result = search.search(reinterpret_cast<const uint8_t*>(units.data()),
                                      static_cast<uint32_t>(units.size() * 2), found, true,
                                      compound, true, kCodePageUtf16);
    // Hits are added behind what the caller already has, whatever the search returned.
    results.insert(results.end(), found.begin(), found.end());
    return result;
}

void inflectionRuleText(IndexTable* table, int32_t inflectionEntry, WideString& out) {
    out.setEmpty();
    IndexReader* reader = inflectionReader(table);
    if (!reader)
        return;
    const IndexPosition position = entryNumberToPosition(*reader, inflectionEntry);
    // A negative entry stands for a number that names no rule. The text is emptied again on
    // failure because the read may have left something in it.
    if (position.entry < 0 || reader->readEntryKey(out, position))
        out.setEmpty();
}

void inflectedFormText(int32_t inflectionEntry, IndexTable* table, IndexPosition mainEntry,
                       WideString& out) {
    out.setEmpty();
    IndexReader* rules = inflectionReader(table);
    if (!rules)
        return;
    const IndexPosition rulePosition = entryNumberToPosition(*rules, inflectionEntry);
    if (rulePosition.entry < 0)
        return;
    uint32_t ruleLength = 0;
    const uint8_t* ruleKey = rules->entryKey(rulePosition, &ruleLength);
    if (!ruleKey)
        return;
    // The key points into the inflection reader's current record; the copy
    // does not depend on what that reader does next.
    const std::vector<uint8_t> rule(ruleKey, ruleKey + ruleLength);

    // The table can't be null here, since inflectionReader gave a reader for it.
    IndexReader* main = table->reader();
    uint32_t keyLength = 0;
    const uint8_t* key = main->expandedEntryKey(mainEntry, &keyLength);
    if (!key)
        return;
    uint8_t headword[kHeadwordBytes];
    uint32_t headwordLength = 0;
    if (main->header().ordinalMode && !main->header().ligatureRules) {
        // Ordinals come back as 16-bit characters; rules work on UTF-8.
        uint32_t size = sizeof headword;
        // The length is rounded down to whole 16-bit units. size goes in as the room in headword
        // and comes back as the bytes written.
        if (wideToCodePage(&size, kCodePageUtf8, reinterpret_cast<const char16_t*>(key),
                           keyLength & ~1u, headword, nullptr))
            return;
        headwordLength = size;
    } else {
        // The reader expands ligatures into its key buffer, which bounds
        // them; the copy is bounded by the headword buffer.
        headwordLength = keyLength < kHeadwordBytes ? keyLength : kHeadwordBytes;
        std::memcpy(headword, key, headwordLength);
    }
    uint32_t formLength = 0;
    const uint8_t* form =
        applyInflectionRule(table->outputBuffer(), 1, headword, headwordLength, rule.data(),
                            static_cast<uint32_t>(rule.size()), &formLength, false);
    if (!form)
        return;
    const bool utf8 = main->header().ordinalMode;
    if (decodeCodePageText({form, formLength, false, true},
                           utf8 ? kCodePageUtf16 : main->codePage(), out))
        out.setEmpty();
}

int32_t findInflectionForm(IndexTable* table, int32_t inflectionEntry, const uint8_t* form,
                           uint32_t length) {
    IndexReader* rules = inflectionReader(table);
    if (!rules || (!form && length))
        return -1;
    const IndexPosition position = entryNumberToPosition(*rules, inflectionEntry);
    if (position.entry < 0)
        return -1;
    IndexTagReader tags(*rules);
    if (tags.readTagTable() || tags.setEntry(position))
        return -1;
    std::vector<uint32_t> texts;
    // Tags 5 and 26 are parallel lists: the form text at place i in the first belongs to the
    // number at place i in the second. If the texts are "s", "ed" and "ing", the form "ed" matches
    // at place 1 and the second number is returned.
    if (!tagValues(tags, 5, texts))
        return -1;
    std::size_t match = texts.size();
    for (std::size_t i = 0; i < texts.size(); ++i) {
        uint32_t textLength = 0;
        const uint8_t* text = rules->cncxString(texts[i], &textLength);
        // Bytes are compared as they are, so the form must already be in the encoding of the
        // index. Of equal texts the first wins, and an empty form matches an empty text without
        // touching a form pointer that may be null.
        if (text && textLength == length && (length == 0 || std::memcmp(text, form, length) == 0)) {
            match = i;
            break;
        }
    }
    if (match == texts.size())
        return -1;
    std::vector<uint32_t> numbers;
    // The list of numbers may be shorter than that of the texts; a match without a number is no
    // result.
    if (!tagValues(tags, 26, numbers) || numbers.size() <= match)
        return -1;
    return static_cast<int32_t>(numbers[match]);
}

int32_t findInflectionFormText(const char16_t* form, uint32_t units, IndexTable* table,
                               int32_t inflectionEntry) {
    if (!table || (!form && units))
        return -1;
    const bool ordinals = table->reader()->header().ordinalMode;
    uint8_t bytes[kFormBytes];
    uint32_t size = sizeof bytes;
    bool lossy = false;
    // The form is brought into the encoding its bytes will be compared in: UTF-8 for an index in
    // ordinal mode, else code page 1252.
    if (units &&
        wideToCodePage(&size, ordinals ? kCodePageUtf8 : 1252, form, units * 2, bytes, &lossy))
        return -1;
    // Without a conversion size still holds the buffer's capacity of 256, which would pass for the
    // length of the form.
    if (!units)
        size = 0;
    // A character the code page lacks makes the conversion lossy; the altered bytes could match a
    // different form, so the look-up is given up.
    if (lossy || size > sizeof bytes)
        return -1;
    return findInflectionForm(table, inflectionEntry, bytes, size);
}

// The list holds one reference for each table in it.
KeyTableList::~KeyTableList() {
    for (IndexTable* table : m_tables)
        table->release();
}

int32_t resolveKeyTable(IndexTable* table, const WideString& name, KeyTableList& list) {
    // A name already resolved gives its old place without asking the source again. Failed names
    // are not kept, so they are asked for each time.
    for (std::size_t i = 0; i < list.m_names.size(); ++i)
        if (list.m_names[i] == name)
            return static_cast<int32_t>(i);
    WideString parameter(u"key_table=");
    if (!parameter.append(name))
        return -1;
    IndexTable* found = askSource(table, parameter);
    if (!found)
        return -1;
    // Names and tables share their places, so both lists must grow together. If adding the name
    // runs out of memory, the table is taken out again and its reference released, which leaves
    // the list as it was.
    try {
        list.m_tables.push_back(found);
        try {
            list.m_names.push_back(name);
        } catch (const std::bad_alloc&) {
            list.m_tables.pop_back();
            throw;
        }
    } catch (const std::bad_alloc&) {
        found->release();
        return -1;
    }
    return static_cast<int32_t>(list.m_tables.size() - 1);
}

void splitKeyFieldName(const WideString& name, KeyFieldRequest& request) {
    const uint32_t dot = name.indexOf('.', 0);
    // "verbs.stem" gives key table "verbs" and column "stem"; a name without a dot, such as
    // "stem", serves as both.
    if (dot < name.length()) {
        name.substring(request.keyTable, 0, dot);
        name.substringFrom(dot + 1, request.column);
    } else {
        request.keyTable = name;
        request.column = name;
    }
}

bool KeyTableList::resolveKeyField(const KeyFieldRequest& request, FieldDescriptor& out) {
    const int32_t index = resolveKeyTable(request.table, request.keyTable, *this);
    if (index < 0)
        return false;
    const IndexReader* keys = table(static_cast<uint32_t>(index))->reader();
    // Columns are matched by an index number relative to the base record: a header at record 120
    // with base 20 is index 100.
    const int32_t indexNumber =
        static_cast<int32_t>(keys->headerRecordNumber()) - keys->baseRecord();
    if (indexNumber < 0)
        return false;
    const uint8_t tag =
        matchIndexKey(request.column, request.naming, static_cast<uint32_t>(indexNumber));
    // 255 means that no column matched. The table stays in the list for later requests, and out is
    // still untouched.
    if (tag == 255)
        return false;
    out = FieldDescriptor();
    out.tag = tag;
    out.keyTable = index;
    out.mode = kFieldModeText;
    out.kind = kFieldKindOtherKey;
    return true;
}

LookupState::~LookupState() {
    if (formsTable)
        formsTable->release();
}

bool findForms(const LookupState& state, const WideString& text, std::vector<IndexPosition>& out) {
    if (!state.formsTable || text.isEmpty())
        return true;
    // A unit of code page 1252 is one byte.
    std::vector<uint8_t> bytes(text.length());
    uint32_t size = static_cast<uint32_t>(bytes.size());
    bool lossy = false;
    if (wideToCodePage(&size, 1252, text.data(), text.length() * 2, bytes.data(), &lossy) ||
        lossy || size > bytes.size())
        return true;
    IndexReader* forms = state.formsTable->reader();
    IndexPosition position;
    IndexFindRequest request;
    request.key = bytes.data();
    request.length = size;
    request.position = &position;
    request.exactBytes = true;
    request.codePage = 1252;
    request.firstOrLast = true;
    if (!forms->find(request))
        return true;
    // The entry found goes in first, then each further one with the same key until a step fails.
    // Positions are added behind those already in out.
    do
        out.push_back(position);
    while (forms->stepToSameKey(position, true) == 0);
    return false;
}

void attachFormsTable(LookupState& state, ContentSource* source) {
    state.source = source;
    IndexTable* forms =
        source ? toIndexTable(source->openResource(WideString(u"special_table=forms"))) : nullptr;
    // The old table is released only after the new one has been requested, so a source that hands
    // out the same table again doesn't lose it in between. A null source just detaches the table,
    // and findForms then reports failure.
    if (state.formsTable)
        state.formsTable->release();
    state.formsTable = forms;
}
