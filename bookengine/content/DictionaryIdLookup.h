#pragma once
// The display text of a dictionary entry given its identifier (its position
// in an index). An entry is shown by its headword with the homograph mark;
// an entry that cannot be reached gives "error:incorrect identifier". The
// lookup lives on the caller's stack for one look-up or a run of them.
//
// Entries that name a display template (tag 5) are shown by their headword
// here too: templates are not compiled in this build.

#include "bookengine/base/WideString.h"
#include "bookengine/content/IndexEntryCursor.h"
#include "bookengine/vela/IndexReader.h"

#include <cstdint>
#include <memory>

class IndexSearch;
class IndexTable;
class IndexTagReader;

// The text of an entry that cannot be resolved.
extern const char16_t kIncorrectIdentifierText[];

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

    // Points the template reader at the entry and notes whether it names a
    // template; true on failure (no such entry).
    bool prepareEntry(const IndexPosition& position, const WideString& queryColumn);
    // The entry's display text, or the error text.
    void readEntryById(WideString& out, const IndexPosition& position,
                       const WideString& queryColumn);
    // The headword without the homograph mark, or the error text.
    void readEntryKey(WideString& out, const IndexPosition& position);

    bool hasTemplate() const { return m_hasTemplate; }
    // The search that names the columns of templates (may be null).
    IndexSearch* search() const { return m_search; }
    const WideString& indexName() const { return m_indexName; }

private:
    void init();
    static void limitOutput(WideString& out);

    IndexEntryCursor m_cursor;
    std::unique_ptr<IndexTagReader> m_templateTags;
    IndexSearch* m_search = nullptr;
    IndexTable* m_namingTable = nullptr;
    int32_t m_templateNumber = -1;
    bool m_hasTemplate = false;
    WideString m_indexName;
};
