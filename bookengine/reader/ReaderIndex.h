#pragma once
// Index entries and enumerators of the reader interface: the navigation
// index walked as a tree (IndexEnumeratorAdapter, with its current-entry
// object IndexEntryInfo), the table of contents that hands them out, and the
// result entry of dictionary look-ups (TocEntry).

#include <cstdint>

#include "bookengine/reader/BookPosition.h"
#include "bookengine/reader/ReaderTypes.h"

// The entry an entry face reads its fields from: the format's index entry
// that the enumerator stands on. Missing fields give an empty text (false)
// or -1.
class IndexEntryFields {
public:
    virtual ~IndexEntryFields() = default;
    virtual bool text(WideString& out) = 0;
    virtual int32_t number() = 0;
    virtual int32_t depth() = 0;
    virtual bool secondText(WideString& out) = 0;
    virtual bool textField(const char16_t* name, uint32_t length, WideString& out) = 0;
    virtual int32_t numberField(const char16_t* name, uint32_t length) = 0;
};

// One navigation-index entry. Texts stay owned by the entry.
class IndexEntryInfo {
public:
    IndexEntryInfo() = default;
    IndexEntryInfo(const IndexEntryInfo&) = delete;
    IndexEntryInfo& operator=(const IndexEntryInfo&) = delete;

    virtual const char16_t* text() { return m_text.text(); }             // 0
    virtual BookPosition position();                                     // 1: tag 1
    virtual int32_t depth();                                             // 2: tag 4
    virtual const char16_t* secondText() { return m_secondText.text(); } // 3
    // A new text of the named text field (caller deletes), null when empty.
    virtual WideCString* textField(const char16_t* name); // 4
    virtual int32_t numberField(const char16_t* name);    // 5: -1 when absent
    virtual ~IndexEntryInfo() = default;                  // 6

    // Reads from the lookup (not owned) from now on.
    void setLookup(IndexEntryFields* lookup) { m_lookup = lookup; }
    // Re-reads both texts; a text that comes back empty empties its copy,
    // so an entry never reports the texts of the entry read before it.
    void refresh();

private:
    IndexEntryFields* m_lookup = nullptr;
    WideCString m_text;
    WideCString m_secondText;
};

// The reader-interface enumerator over a navigation index.
class IIndexEnumerator {
public:
    virtual bool hasParent() = 0;           // 0
    virtual bool hasChildren() = 0;         // 1
    virtual bool toFirstSibling() = 0;      // 2
    virtual bool toLastSibling() = 0;       // 3
    virtual bool toNextSibling() = 0;       // 4
    virtual bool toPreviousSibling() = 0;   // 5
    virtual bool moveTo(int32_t index) = 0; // 6
    virtual bool toParent() = 0;            // 7
    virtual bool toFirstChild() = 0;        // 8
    // The current entry: one object owned by the enumerator, changed by
    // every call.
    virtual IndexEntryInfo* entryInfo() = 0; // 9
    virtual int32_t siblingCount() = 0;      // 10
    virtual int32_t indexInSiblings() = 0;   // 11
    virtual ~IIndexEnumerator() = default;   // 12
};

// A book's table of contents: enumerators over its navigation index.
class ITableOfContents {
public:
    virtual IIndexEnumerator* rootEnumerator() = 0;                           // 0, new or null
    virtual IIndexEnumerator* enumeratorAt(const BookPosition& position) = 0; // 1, new or null
    virtual int32_t topLevelCount() = 0;                                      // 2
    virtual IIndexEnumerator* topLevelEntry(int32_t index) = 0;               // 3, new or null
    virtual ~ITableOfContents() = default;                                    // 4
};

// A result entry of a dictionary look-up: two texts and a position range.
class TocEntry {
public:
    TocEntry() = default;
    TocEntry(const TocEntry&) = delete;
    TocEntry& operator=(const TocEntry&) = delete;

    virtual const char16_t* text() { return m_text.text(); }             // 0
    virtual const char16_t* secondText() { return m_secondText.text(); } // 1
    virtual BookPosition start() { return m_start; }                     // 2
    virtual BookPosition end() { return m_end; }                         // 3
    virtual ~TocEntry() = default;                                       // 4

    // Copies both texts (null: empty); a number of -1 is no position.
    void set(const char16_t* text, const char16_t* secondText, int64_t start, int64_t end);

private:
    WideCString m_text;
    WideCString m_secondText;
    BookPosition m_start;
    BookPosition m_end;
};
