#pragma once
// A cursor over the entries of an index: the index it reads (a counted
// index table, or a reader given directly), two tag readers on it (one for
// the fields, one for the headword's tags 3 and 4) and the entry it stands
// on, with what the field reads keep: the last requested position and the
// entry it resolved to, the values of the last tag read, the base value.

#include "bookengine/base/WideString.h"
#include "bookengine/vela/IndexReader.h"

#include <cstdint>
#include <memory>
#include <vector>

class IndexTable;
class IndexTagReader;
class KeyTableList;

// A column's field code: byte 0 the tag, byte 1 the mode (0 text by kind,
// 1 a number relative to the entry's base value, tag 1; 3 a number; 4 a
// pair of numbers), byte 2 the kind of a text (2 a CNCX text, 3 the key of
// an entry of another table), byte 3 a key-table index (0xFF none).
constexpr uint32_t kFieldModeText = 0;
constexpr uint32_t kFieldModeRelative = 1;
constexpr uint32_t kFieldModeNumber = 3;
constexpr uint32_t kFieldModePair = 4;
constexpr uint32_t kFieldKindSpecial = 1;
constexpr uint32_t kFieldKindCncx = 2;
constexpr uint32_t kFieldKindOtherKey = 3;
// Special columns (kind 1) that are not read from tags.
constexpr uint32_t kFieldHeadword = 138;
constexpr uint32_t kFieldHeadwordWithMark = 139;

inline uint32_t makeFieldCode(uint32_t tag, uint32_t mode, uint32_t kind, int32_t keyTable) {
    const uint32_t table =
        keyTable < 0 || keyTable > 0xFE ? 0xFFu : static_cast<uint32_t>(keyTable);
    return (tag & 0xFF) | (mode & 0xFF) << 8 | (kind & 0xFF) << 16 | table << 24;
}

// A column as the formatter and record-set fields hold it.
struct FieldDescriptor {
    uint32_t tag = 0;
    int32_t keyTable = -1;
    uint32_t mode = 0;
    uint32_t kind = 0;
    uint32_t specialCode = 0;
    IndexReader* otherReader = nullptr; // not owned
};

class IndexEntryCursor {
public:
    // The reader is not owned and must outlive the cursor.
    explicit IndexEntryCursor(IndexReader* reader);
    // Takes a new reference to the table (null: no index).
    explicit IndexEntryCursor(IndexTable* table);
    virtual ~IndexEntryCursor(); // 0: drops the table reference
    IndexEntryCursor(const IndexEntryCursor&) = delete;
    IndexEntryCursor& operator=(const IndexEntryCursor&) = delete;

    virtual void setPosition(const IndexPosition& position); // 1: copied into the cursor
    virtual const IndexPosition* position() const { return &m_current; } // 2

    // The reader given directly, else the table's; null without either.
    IndexReader* reader() const;
    // The table the cursor holds; null when made on a reader.
    IndexTable* table() const { return m_table; }
    // The tag readers, null unless the index is open and its tag table sound.
    IndexTagReader* fieldTags();
    IndexTagReader* headwordTags();

    // The current entry's tag 3 (leading characters the displayed headword
    // leaves out) and the first value of tag 4 (flags; bits 5-8 the
    // homograph number); 0 when absent.
    void readPrefixAndFlags(uint32_t* prefixCount, uint32_t* flags);

private:
    friend bool readField(IndexPosition requested, IndexEntryCursor& cursor, uint32_t fieldCode,
                          IndexReader* other, uint32_t valueIndex, WideString& out, int32_t* number,
                          int32_t* second, bool* noValue);
    void prepareTags();
    void forgetEntry();

    IndexTable* m_table = nullptr;
    IndexReader* m_reader = nullptr;
    std::unique_ptr<IndexTagReader> m_fieldTags;
    std::unique_ptr<IndexTagReader> m_headwordTags;
    bool m_tagsPrepared = false;
    IndexPosition m_current;
    IndexPosition m_lastRequested;
    int32_t m_valueIndex = -1;
    int64_t m_baseValue = -1; // the first value of tag 1, -1 none
    int32_t m_valuesPerEntry = -1;
    int64_t m_fieldCode = -1;
    // The values of the last tag read on the current entry.
    std::vector<uint32_t> m_values;
    bool m_hasTag = false;
    bool m_baseRead = false;
    bool m_entryReady = false; // the field tags point at the current entry
};

// Reads value index valueIndex of the column at the requested position
// (following the entry's redirect tags 25 and 22): a CNCX text or another
// table's entry key into out, or numbers. A missing tag or value sets
// *noValue and is no failure; true on failure (no position or tag table, a
// relative number without a base value, a text or entry number that cannot
// be read).
bool readField(IndexPosition requested, IndexEntryCursor& cursor, uint32_t fieldCode,
               IndexReader* other, uint32_t valueIndex, WideString& out, int32_t* number,
               int32_t* second, bool* noValue);
// readField with the key table of the code's table index as the other
// table (kind 3 in mode 0 only).
bool formatField(uint32_t fieldCode, IndexEntryCursor& cursor, IndexPosition requested,
                 const KeyTableList& keyTables, uint32_t valueIndex, WideString& out,
                 int32_t* number, int32_t* second, bool* noValue);
// A descriptor's column of the cursor's entry; the headword columns 138 and
// 139 come from the entry's key.
bool readEntryField(IndexEntryCursor& cursor, const FieldDescriptor& field, uint32_t valueIndex,
                    WideString& out, int32_t* number, int32_t* second,
                    const KeyTableList& keyTables, bool* noValue);

// Look-ups in a naming index: the tag of a column for an index (tag 7
// pairs: index number, tag), the mode and tag of a column (tag 11 triples:
// mode, index number relative to the reader's record base, tag), 255 when
// absent; the first value of tag 2 of a name's entry, -1 when absent.
uint8_t matchIndexKey(const WideString& column, IndexReader* naming, uint32_t indexNumber);
uint8_t findIndexKey(const WideString& column, IndexReader* naming, uint32_t* mode,
                     uint32_t indexNumber);
int32_t findNameEntry(const WideString& name, IndexReader* naming);

// The current entry's headword: its key (ligatures expanded, decoded in the
// index's code page) without the leading characters tag 3 counts; with the
// mark, followed by the homograph mark ("¹", "²", "³", or " (n)" for 4 to
// 15). False when the entry's key cannot be read.
bool headwordWithoutPrefix(IndexEntryCursor& cursor, WideString& text);
bool headwordWithMark(IndexEntryCursor& cursor, WideString& text);
