#pragma once
// The dictionary of a VELA dictionary book: it opens the book file again,
// its main, inflection, third and second indexes, and finds a word's entries
// with the word search.

#include "bookengine/reader/Dictionary.h"
#include "bookengine/reader/ReaderTypes.h"
#include "bookengine/vela/IndexReader.h"

#include <cstdint>
#include <memory>

class IndexSearch;
class VelaBook;

class VelaDictionary : public virtual IDictionary {
public:
    VelaDictionary() = default;
    ~VelaDictionary() override;
    VelaDictionary(const VelaDictionary&) = delete;
    VelaDictionary& operator=(const VelaDictionary&) = delete;

    // Closes what is open, then opens the path as a VELA book with its
    // lookup indexes (those the header names; any may be absent) and makes
    // the word search. False when the book does not open or no search can
    // be made.
    bool open(const char16_t* path);
    // Destroys the search, closes the readers and the book; both language
    // ids become 0 (their codes are kept until the next open).
    void close();

    TocEntryList* lookup(const char16_t* word) override;
    const char16_t* inputLanguage() override { return m_inputCode.text(); }
    const char16_t* outputLanguage() override { return m_outputCode.text(); }

    uint16_t inputLanguageId() const { return m_inputId; }
    uint16_t outputLanguageId() const { return m_outputId; }
    bool isOpen() const { return m_search != nullptr; }

private:
    // The forms of a main entry: the keys of the inflection entries its tag
    // 40 lists, as " (form, form, ...)"; empty without any.
    void entryForms(const IndexPosition& entry, WideString& out);

    VelaBook* m_book = nullptr;
    std::unique_ptr<IndexSearch> m_search;
    IndexReader m_main;
    IndexReader m_inflection;
    IndexReader m_third;
    IndexReader m_second;
    uint16_t m_inputId = 0;
    uint16_t m_outputId = 0;
    WideCString m_inputCode;
    WideCString m_outputCode;
};
