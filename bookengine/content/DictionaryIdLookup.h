#pragma once
// The display text of a dictionary entry given its identifier (its position
// in an index). An entry that names a display template (tag 5, a CNCX text
// of the index) is shown through it: literal text and columns of the entry,
// a column repeated for each of its values with the separator that follows
// it. An entry without one is shown by its headword with the homograph
// mark; an entry that cannot be reached gives "error:incorrect identifier".
// The lookup lives on the caller's stack for one look-up or a run of them;
// the template compiled last is kept by its number, a failed one too.

#include "bookengine/base/EntryTemplate.h"
#include "bookengine/base/WideString.h"
#include "bookengine/content/DictionaryTables.h"
#include "bookengine/content/IndexEntryCursor.h"
#include "bookengine/vela/IndexReader.h"

#include <cstdint>
#include <memory>
#include <vector>

class IndexSearch;
class IndexTable;
class IndexTagReader;

// The text of an entry that cannot be resolved.
extern const char16_t kIncorrectIdentifierText[];

// Compiles display templates, naming their columns through the naming
// index (an explicit reader, else the naming table's), then as key-table
// columns of the naming table's book or through the search.
class IndexEntryFormatter : public EntryTemplate {
public:
    IndexEntryFormatter() = default;
    ~IndexEntryFormatter() override;

    // contextValue: the index number (its header record number). "orth" is
    // the headword with its homograph mark.
    bool resolveField(intptr_t contextValue, void* contextPointer, const char16_t* name,
                      int32_t length, int32_t descriptor[6]) override;
    // The descriptor an item holds.
    FieldDescriptor descriptorOf(const TemplateItem& item) const;

    // Not owned: the explicit naming reader and the search; the naming
    // table is counted.
    void setNamingReader(IndexReader* reader) { m_namingReader = reader; }
    void setNamingTable(IndexTable* table);
    void setSearch(IndexSearch* search) { m_search = search; }
    // The table whose source opens key tables (not owned).
    void setKeyTableOwner(IndexTable* table) { m_keyTableOwner = table; }
    const KeyTableList& keyTables() const { return m_keyTables; }

private:
    IndexReader* namingReader() const;

    KeyTableList m_keyTables;
    IndexTable* m_namingTable = nullptr;
    IndexReader* m_namingReader = nullptr;
    IndexSearch* m_search = nullptr;
    IndexTable* m_keyTableOwner = nullptr;
    // The other-table readers of the compiled columns; a descriptor holds
    // its reader's place in this list plus one.
    std::vector<IndexReader*> m_otherReaders;
};

class DictionaryIdLookup {
public:
    // The output holds at most this many units.
    static constexpr uint32_t kOutputCapacity = 255;

    // Over a reader (not owned), naming columns through the search (not
    // owned; may be null).
    DictionaryIdLookup(IndexReader* reader, IndexSearch* search);
    // Over a table (a new reference is taken) and its naming table (may be
    // null; a reference is taken too).
    DictionaryIdLookup(IndexTable* table, IndexTable* namingTable);
    ~DictionaryIdLookup();
    DictionaryIdLookup(const DictionaryIdLookup&) = delete;
    DictionaryIdLookup& operator=(const DictionaryIdLookup&) = delete;

    // Points the template reader at the entry and, when it names a template
    // other than the last one, compiles it; true on failure (no such entry,
    // or a template that cannot be read or compiled, now or before).
    bool prepareEntry(const IndexPosition& position, const WideString& queryColumn);
    // The entry's display text, or the error text.
    void readEntryById(WideString& out, const IndexPosition& position,
                       const WideString& queryColumn);
    // The headword without the homograph mark, or the error text.
    void readEntryKey(WideString& out, const IndexPosition& position);

    // Walks the compiled items into output (kOutputCapacity + 1 units) from
    // *length on; the units written.
    static uint32_t formatEntry(IndexEntryFormatter& formatter, char16_t* output, uint32_t* length,
                                IndexEntryCursor& cursor);

    // A naming index given directly (not owned).
    void setNamingReader(IndexReader* reader) { m_formatter.setNamingReader(reader); }
    bool hasTemplate() const { return m_hasTemplate; }
    IndexSearch* search() const { return m_search; }
    const WideString& indexName() const { return m_indexName; }

private:
    void init();
    static void limitOutput(WideString& out);

    char16_t m_output[kOutputCapacity + 1] = {};
    uint32_t m_outputLength = 0;
    IndexEntryCursor m_cursor;
    std::unique_ptr<IndexTagReader> m_templateTags;
    IndexEntryFormatter m_formatter;
    IndexSearch* m_search = nullptr;
    int64_t m_templateNumber = -1;
    bool m_templateFailed = false;
    bool m_hasTemplate = false;
    WideString m_indexName;
};
