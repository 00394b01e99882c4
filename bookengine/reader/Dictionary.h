#pragma once
// Dictionary look-ups of the reader interface: a dictionary finds the
// entries of a word and hands them out as TocEntry results (first text: the
// entry's display text for the entry whose headword is the word itself;
// second text: the entry's inflected forms; start and end: the entry's text
// range). A document hands its dictionaries out as a list.

#include "bookengine/reader/InterfaceList.h"

#include <cstdint>

class TocEntry;

// The result list of a look-up. It owns its entries and destroys them
// through their deleting destructors.
class TocEntryList : public InterfaceList<TocEntry> {
public:
    TocEntryList() = default;
    ~TocEntryList();
    TocEntryList(const TocEntryList&) = delete;
    TocEntryList& operator=(const TocEntryList&) = delete;
};

class IDictionary {
public:
    // A new list of the word's entries, empty when there are none; null when
    // the dictionary is not open or memory runs out.
    virtual TocEntryList* lookup(const char16_t* word) = 0; // 0
    // Language codes ("en", "fr-ca", ...), owned by the dictionary; never
    // null.
    virtual const char16_t* inputLanguage() = 0;  // 1
    virtual const char16_t* outputLanguage() = 0; // 2
    virtual ~IDictionary() = default;             // 3
};

class IDictionaryList {
public:
    virtual int32_t count() = 0; // 0
    // Owned by the list; null outside 0 to count - 1.
    virtual IDictionary* at(int32_t index) = 0; // 1
    virtual ~IDictionaryList() = default;       // 2
};

// The list a document hands out: it owns its dictionaries.
class DictionaryList : public virtual IDictionaryList {
public:
    DictionaryList() = default;
    ~DictionaryList() override {
        for (int32_t i = 0; i < m_items.count(); ++i)
            delete m_items.at(i);
    }
    DictionaryList(const DictionaryList&) = delete;
    DictionaryList& operator=(const DictionaryList&) = delete;

    int32_t count() override { return m_items.count(); }
    IDictionary* at(int32_t index) override {
        return index >= 0 && index < m_items.count() ? m_items.at(index) : nullptr;
    }
    // Takes the dictionary over; false (the caller keeps it) when memory
    // runs out.
    bool append(IDictionary* dictionary) { return m_items.append(dictionary); }

private:
    InterfaceList<IDictionary> m_items;
};
