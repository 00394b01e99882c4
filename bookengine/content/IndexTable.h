#pragma once
// An index of a book opened as a resource of its content source: the index
// reader, the table parameter it was opened by (and is found again by), and
// the inflection table of a dictionary's main index, loaded on first use.

#include <cstdint>
#include <vector>

#include "bookengine/base/WideString.h"
#include "bookengine/content/ContentSource.h"
#include "bookengine/vela/IndexReader.h"

class VelaBook;

class IndexTable : public BookResource {
public:
    IndexTable() = default;

    IndexReader* reader() { return &m_reader; }
    // The source the table stands in; null until it is registered.
    ContentSource* source() const;
    const IndexReader* reader() const { return &m_reader; }

    // Opens the reader on a record of the book's database; false on failure
    // with the reason in *failure (when given). The book's text code page and
    // its first non-book record (the base of index numbers) are taken over.
    bool open(VelaBook* book, uint16_t headerRecord, OpenFailure* failure);
    // Opens the index the book's directory names (mode 0 an ordinary table,
    // 2 a key table).
    bool openNamed(VelaBook* book, const WideString& name, uint32_t mode);

    // Resource operations: found by its parameter text only.
    int32_t compareRecord(int32_t) override { return 1; }
    int32_t compareName(const WideString& text) override { return compareParams(text); }
    bool data(const uint8_t** out, uint32_t* size) override;
    void releaseData() override {}
    uint32_t size() override { return 0; }
    bool read(uint32_t, uint8_t*, uint32_t) override { return false; }
    int32_t firstRecord() override { return -1; }
    int32_t kind() override { return kIndexTableKind; }

    // Replaces the parameter text with a copy; an empty text stores nothing.
    // False when it cannot be stored (nothing is then stored).
    bool setParams(const WideString& params);
    const WideString& params() const { return m_params; }
    bool hasParams() const { return m_hasParams; }
    // 0 when the request names this table: "table=", "special_table=" and
    // "key_table" requests by their whole text; "tableid=" by the header
    // record number (-1 when the number is smaller, 1 when larger or not a
    // number); anything else 1.
    int32_t compareParams(const WideString& request) const;

    // The index language, from the book when the header has none (0xFFFF).
    uint16_t language() const;
    // The header record is the book's orthographic (main) index record.
    bool isMainIndex() const;
    // Closes the reader and drops the cached inflection table.
    void close();
    // True when an inflection table is available: the cached one, or for the
    // main index the source's "special_table=inflex".
    bool loadInflectionTable();
    IndexTable* inflectionTable() const { return m_inflection; }
    // Appends the positions of the main-index entries of the word, its
    // inflected forms reduced through the inflection table when there is
    // one (see lookupWithInflection); compound is the search's variant. The
    // search's result; false at once for any other index.
    bool searchInflected(const WideString& word, bool compound, std::vector<IndexPosition>& out);

    VelaBook* book() const { return m_book; }
    // The book's text code page, set when the table was opened.
    int32_t textCodePage() const { return m_textCodePage; }
    // The buffer inflected forms are written into.
    std::vector<uint8_t>& outputBuffer() { return m_output; }
    // The table's address: the source's address with "$" and the parameter
    // text as fragment.
    bool formatUrl(WideString& out) const;

protected:
    ~IndexTable() override;

private:
    IndexReader m_reader;
    VelaBook* m_book = nullptr;
    int32_t m_textCodePage = 0;
    WideString m_params;
    bool m_hasParams = false;
    IndexTable* m_inflection = nullptr; // counted
    std::vector<uint8_t> m_output;
};

// Texts of entry n of the book's NCX index (kind 2), opened through the
// source for the look-up: the CNCX text of tag 6 (offset and byte length);
// the key, and the CNCX text of tag 7. A missing index, entry or tag leaves
// the texts empty, and so does a text that cannot be decoded or made (the
// readers do not tell memory apart), so the answer is false.
bool ncxEntryText(WideString& out, int32_t entry, ContentSource* source);
bool ncxEntryKeyAndText(WideString& key, WideString& text, int32_t entry, ContentSource* source);

// Strict decimal text (an optional sign, then digits only, within 32 bits);
// false otherwise.
bool parseDecimalParameter(const char16_t* text, uint32_t length, int64_t* value);
