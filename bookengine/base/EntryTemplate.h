#pragma once

#include <cstdint>

#include "bookengine/base/SegmentedArray.h"

// One piece of a parsed entry template.
struct TemplateItem {
    enum Kind : int32_t { FixedText = 1, Field = 2, Replacement = 3 };
    int32_t kind = 0;
    // Given by resolveField for a field; a text item carries the previous
    // field's words with the fourth set to 0.
    int32_t field[6] = {0, 0, 0, 0, 0, 0};
    const char16_t* text = nullptr; // into the template's text store
    int32_t length = 0;
    int32_t link = -1; // the other item of the key field, -1 when none
};

// Parses a display template: fixed text (quoted with apostrophes where it
// holds letters), field names, and "|...|" replacement texts after a field.
// What a field name means is answered by the derived formatter.
class EntryTemplate {
public:
    enum Status { Parsed = 0, Failed = 1, ParsedBlankBeforeBar = 2 };
    enum LiteralMode { FixedTextMode = 0, ReplacementMode = 1 };

    EntryTemplate();
    virtual ~EntryTemplate();
    EntryTemplate(const EntryTemplate&) = delete;
    EntryTemplate& operator=(const EntryTemplate&) = delete;

    // Fills descriptor for the named field; true on failure.
    virtual bool resolveField(intptr_t contextValue, void* contextPointer, const char16_t* name,
                              int32_t length, int32_t descriptor[6]) = 0;

    int parse(const char16_t* text, int32_t length, intptr_t contextValue, void* contextPointer,
              const char16_t* keyName, int32_t keyLength);

    // Collects fixed text (mode 0) or a replacement up to its closing "|"
    // (mode 1) into the store; null on a syntax error.
    const char16_t* scanLiteral(const char16_t* text, int32_t length, int32_t& position,
                                int32_t& outLength, int mode);
    const char16_t* scanFieldName(const char16_t* text, int32_t length, int32_t& position,
                                  int32_t& outLength);
    // Links the first and last field items naming the key field; true on
    // failure.
    bool linkKeyField(const char16_t* keyName, int32_t keyLength, intptr_t contextValue,
                      void* contextPointer);

    uint32_t itemCount() const { return m_items.count(); }
    const TemplateItem& item(uint32_t i) const { return m_items.at(i); }
    int32_t storeUsed() const { return m_storeUsed; }

    static bool sameField(const int32_t a[6], const int32_t b[6]);

protected:
    // The text store's allocation; a derived class may refuse it.
    virtual char16_t* allocateStore(int32_t units);

private:
    bool appendItem(int32_t kind, const int32_t field[6], const char16_t* text, int32_t length);

    char16_t* m_store = nullptr;
    int32_t m_storeUsed = 0;
    int32_t m_storeSize = 0;
    TypedSegmentedArray<TemplateItem> m_items;
    int m_state = 0;
};

// 0 for exactly "orth", 2 when the text sorts before it, 1 after.
int compareWithOrth(const char16_t* units, int32_t length);
