#pragma once

#include <cstdint>
#include <memory>

#include "bookengine/base/WideString.h"
#include "bookengine/reader/ReaderIndex.h"
#include "bookengine/vela/IndexReader.h"
#include "bookengine/vela/IndexTagReader.h"

class VelaBook;

// The fields of one navigation-index entry; names of further fields are
// found in the book's field-name directory (tag-11 triples of type, index
// number relative to the base record, and tag).
class IndexEntryLookup : public IndexEntryFields {
public:
    IndexEntryLookup() = default;
    ~IndexEntryLookup() override;
    IndexEntryLookup(const IndexEntryLookup&) = delete;
    IndexEntryLookup& operator=(const IndexEntryLookup&) = delete;

    // Slots 1-6. Missing fields give an empty text (false) or -1.
    bool text(WideString& out) override;       // tag 3
    int32_t number() override;                 // tag 1
    int32_t depth() override;                  // tag 4
    bool secondText(WideString& out) override; // tag 5
    bool textField(const char16_t* name, uint32_t length, WideString& out) override;
    int32_t numberField(const char16_t* name, uint32_t length) override;

    bool attach(IndexReader* reader);
    void setDirectory(IndexReader* directory) { m_directory = directory; }
    bool setPosition(IndexPosition position);
    IndexPosition position() const { return m_position; }
    // The tag of a named field of this index (its type in *type), or 0xFF.
    uint32_t fieldTag(const char16_t* name, uint32_t length, uint32_t* type);

private:
    bool tagText(uint32_t tag, WideString& out);
    int32_t tagNumber(uint32_t tag);

    IndexReader* m_reader = nullptr;
    IndexReader* m_directory = nullptr;
    std::unique_ptr<IndexTagReader> m_tags;
    IndexPosition m_position;
    int32_t m_headerRecord = -1;
};

// Walks a navigation index stored flat as a tree: entries carry their depth
// (tag 4), parent (21), first child (22) and last child (23) as flat entry
// numbers. References come from the file and are checked against the index.
class IndexEnumerator {
public:
    IndexEnumerator(VelaBook* book, bool rootMode);
    virtual ~IndexEnumerator();
    IndexEnumerator(const IndexEnumerator&) = delete;
    IndexEnumerator& operator=(const IndexEnumerator&) = delete;

    // Slots 1-12.
    virtual bool hasParent();
    virtual bool hasChildren();
    virtual bool toFirstSibling();
    virtual bool toLastSibling();
    virtual bool toNextSibling();
    virtual bool toPreviousSibling();
    virtual bool toParent();
    virtual bool toFirstChild();
    virtual IndexEntryLookup* entryInfo();
    virtual int32_t siblingCount();
    virtual int32_t indexInSiblings();
    virtual bool moveTo(int32_t index);

    bool open();
    bool positionAfterBar(int32_t moves);
    // Places the enumerator on an entry: counts its siblings and its index.
    bool placeAt(IndexPosition position);

    int32_t childCount(IndexPosition entry);
    int32_t topLevelCount();
    IndexPosition position() const { return m_position; }
    IndexReader& navigationIndex() { return m_navigation; }

private:
    // The value of a tag with one value per group, -1 when absent.
    int64_t tagValue(IndexPosition entry, uint32_t tag);
    // A tag's value as an entry of this index.
    bool reference(IndexPosition entry, uint32_t tag, IndexPosition* out);
    int32_t countIndexInSiblings(IndexPosition entry);
    bool setCurrent(IndexPosition position);

    VelaBook* m_book;
    IndexEntryLookup m_lookup;
    IndexReader m_navigation;
    IndexReader m_directory;
    bool m_hasDirectory = false;
    IndexPosition m_position;
    std::unique_ptr<IndexTagReader> m_tags;
    bool m_rootMode;
    int32_t m_index = 0;
    int32_t m_siblings = 0;
    int32_t m_topLevel = -1;
};

// The tag of a field named in the index-names directory for the index whose
// header is that record (its type in *type); 0xFF when it names none.
uint32_t namedFieldTag(IndexReader& directory, const char16_t* name, uint32_t length,
                       int64_t headerRecord, uint32_t* type);
// The navigation entry keyed "|", where the table of contents starts; false
// when the index has none.
bool findBarEntry(IndexReader& navigation, IndexPosition* out);
// A tag's value on an entry whose tag has one value per group; -1 when absent.
int64_t singleTagValue(IndexTagReader& tags, IndexPosition entry, uint32_t tag);

// Root mode, on the navigation entry at a text position; null on failure.
IndexEnumerator* makeIndexEnumerator(VelaBook* book, int32_t textPosition);
// moves = -1 only in root mode; null on failure.
IndexEnumerator* makeIndexEnumeratorAt(VelaBook* book, int32_t moves, bool rootMode);
