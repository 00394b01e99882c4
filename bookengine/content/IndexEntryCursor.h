#pragma once
// A cursor over the entries of an index: the index it reads (a counted
// index table, or a reader given directly), two tag readers on it (one for
// the fields, one for the headword's tags 3 and 4) and the entry it stands
// on. The field reads and their caches grow on it; what stands here is what
// the look-ups by entry identifier need: the entry, its headword with and
// without its homograph mark.

#include "bookengine/base/WideString.h"
#include "bookengine/vela/IndexReader.h"

#include <cstdint>
#include <memory>

class IndexTable;
class IndexTagReader;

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
    // The tag readers, null unless the index is open and its tag table sound.
    IndexTagReader* fieldTags();
    IndexTagReader* headwordTags();

    // The current entry's tag 3 (leading characters the displayed headword
    // leaves out) and the first value of tag 4 (flags; bits 5-8 the
    // homograph number); 0 when absent.
    void readPrefixAndFlags(uint32_t* prefixCount, uint32_t* flags);

private:
    void prepareTags();

    IndexTable* m_table = nullptr;
    IndexReader* m_reader = nullptr;
    std::unique_ptr<IndexTagReader> m_fieldTags;
    std::unique_ptr<IndexTagReader> m_headwordTags;
    bool m_tagsPrepared = false;
    IndexPosition m_current;
    IndexPosition m_lastRequested;
    int32_t m_valueIndex = -1;
    int32_t m_baseValue = -1;
    int32_t m_valuesPerEntry = -1;
    int32_t m_fieldCode = -1;
};

// The current entry's headword: its key (ligatures expanded, decoded in the
// index's code page) without the leading characters tag 3 counts; with the
// mark, followed by the homograph mark ("¹", "²", "³", or " (n)" for 4 to
// 15). False when the entry's key cannot be read.
bool headwordWithoutPrefix(IndexEntryCursor& cursor, WideString& text);
bool headwordWithMark(IndexEntryCursor& cursor, WideString& text);
