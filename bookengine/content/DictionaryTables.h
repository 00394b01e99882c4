#pragma once
// Look-ups through the special tables of a dictionary book, each opened on
// the book's content source by its table parameter: the naming table, the
// n-gram companion of an index, the inflection table of the main index
// (rules, inflected forms, form numbers) and key tables by name.

#include <cstdint>
#include <vector>

#include "bookengine/base/WideString.h"
#include "bookengine/vela/IndexReader.h"
#include "bookengine/vela/IndexSearch.h"

class ContentSource;
class IndexTable;
struct FieldDescriptor;

// A column of a key table as a template or record set names it: the key
// table's name, the column's name, the table whose source opens key tables
// and the naming index that knows the column.
struct KeyFieldRequest {
    IndexTable* table = nullptr;
    WideString keyTable;
    WideString column;
    IndexReader* naming = nullptr;
};
// "table.column" names the column of a key table; a name without "." is
// both.
void splitKeyFieldName(const WideString& name, KeyFieldRequest& request);

// The source's "special_table=naming", asked anew on every call; a new
// reference or null.
IndexTable* findNamingTable(IndexTable* table);

// The n-gram companion of the table's index: null when its header announces
// none (the count at header byte 56 is 0); else the source's "tableid=" for
// the record after the index's header, data and CNCX records. A new
// reference or null.
IndexTable* findCompanionIndexTable(IndexTable* table);

// Entry number n of an index as a position: n entries on from the first;
// -1 gives no position, -2 or a move past the end the past-the-end position.
IndexPosition entryNumberToPosition(IndexReader& reader, int32_t number);

// The main-index entries of a word, with the main index's inflection table
// when it has one. The word is byteLength bytes of the code page (65002:
// 16-bit text). The results are appended; false at once when the table is
// not the main index.
bool lookupWithInflection(IndexTable* table, const uint8_t* word, uint32_t byteLength,
                          std::vector<IndexSearchResult>& results, bool compound, int32_t codePage);

// The rule (the decoded key) of an inflection entry; out stays empty
// without an inflection table or for an entry out of range.
void inflectionRuleText(IndexTable* table, int32_t inflectionEntry, WideString& out);

// The headword of a main entry transformed by the rule of an inflection
// entry; empty when either is missing or the rule does not apply.
void inflectedFormText(int32_t inflectionEntry, IndexTable* table, IndexPosition mainEntry,
                       WideString& out);

// The form number (tag 26) paired with the first tag-5 form text of the
// inflection entry equal to the bytes; -1 when none.
int32_t findInflectionForm(IndexTable* table, int32_t inflectionEntry, const uint8_t* form,
                           uint32_t length);
// The same for 16-bit text, converted to the index's key encoding first
// (UTF-8 for ordinal indexes, else code page 1252; at most 256 bytes); a
// text that does not convert gives -1.
int32_t findInflectionFormText(const char16_t* form, uint32_t units, IndexTable* table,
                               int32_t inflectionEntry);

// Key tables resolved by name; position i of both lists is one table.
class KeyTableList {
public:
    KeyTableList() = default;
    ~KeyTableList();
    KeyTableList(const KeyTableList&) = delete;
    KeyTableList& operator=(const KeyTableList&) = delete;

    uint32_t count() const { return static_cast<uint32_t>(m_tables.size()); }
    IndexTable* table(uint32_t i) const { return i < m_tables.size() ? m_tables[i] : nullptr; }
    const WideString& name(uint32_t i) const { return m_names[i]; }

    // The request's key table resolved (opened once) and its column looked
    // up in the naming index for that table's index number: true with the
    // descriptor {tag, table index, mode 0, kind 3} filled, false when the
    // table or the column is missing.
    bool resolveKeyField(const KeyFieldRequest& request, FieldDescriptor& out);

private:
    friend int32_t resolveKeyTable(IndexTable* table, const WideString& name, KeyTableList& list);
    std::vector<IndexTable*> m_tables; // counted
    std::vector<WideString> m_names;
};

// The index of the named key table in the list: one already there, or the
// table's source's "key_table=" and the name, appended; -1 when none.
int32_t resolveKeyTable(IndexTable* table, const WideString& name, KeyTableList& list);

// The part of a dictionary look-up's state that the forms look-ups use: the
// source and its forms table (counted), and where the look-up reads.
struct LookupState {
    // Where a look-up starts reading, past its base.
    static constexpr int32_t kInitialOffset = 160;

    LookupState() = default;
    ~LookupState();
    LookupState(const LookupState&) = delete;
    LookupState& operator=(const LookupState&) = delete;

    // True while the state has its target and reads where it started.
    bool atInitialOffset() const {
        return target && static_cast<int64_t>(currentOffset) ==
                             static_cast<int64_t>(baseOffset) + kInitialOffset;
    }

    ContentSource* source = nullptr; // not owned
    IndexTable* formsTable = nullptr;
    int32_t currentOffset = 0;
    int32_t baseOffset = 0;
    const void* target = nullptr; // what the look-up is about; not owned
};

// Stores the source in the state and replaces its forms table by the
// source's "special_table=forms" (none when the source has no such index).
void attachFormsTable(LookupState& state, ContentSource* source);

// Appends the positions of the forms table's entries whose key is the text,
// converted to code page 1252. True when none was found: no forms table, a
// text that code page 1252 cannot hold, or no such key.
bool findForms(const LookupState& state, const WideString& text, std::vector<IndexPosition>& out);
