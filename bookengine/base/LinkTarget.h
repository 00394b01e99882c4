#pragma once
// The reference-counted link record that link handling builds from a
// resolved place (and that an A element's attributes make). Its count
// starts at 1; release destroys it at 0.

#include "bookengine/base/RefCounted.h"
#include "bookengine/base/WideString.h"

#include <cstdint>

class LinkTarget : public RefCounted {
public:
    // Kinds.
    static constexpr int32_t kNone = 0;
    static constexpr int32_t kUrl = 1;
    static constexpr int32_t kDocumentLocation = 2;
    static constexpr int32_t kBookPosition = 3;
    // A link that carries a text: a script to run, or (made from a location
    // of -2) the end of the text with its text.
    static constexpr int32_t kScript = 4;
    static constexpr int32_t kAnnotation = 6;
    // A dictionary entry by its number, with the word as text.
    static constexpr int32_t kDictionaryPosition = 8;
    // A dictionary entry of a book: the book's short code and the word,
    // the entry number, the headword and the entry text.
    static constexpr int32_t kSessionPair = 10;
    static constexpr int32_t kPurchase = 12;
    static constexpr int32_t kDetails = 13;

    LinkTarget() = default;

    // Copies every field but the count.
    void copyFrom(const LinkTarget& other);
    // Kind 10: the text is the short code, "`" and the word; the position
    // the entry number; name and title the headword and the entry text;
    // the table's 16-bit language. True (it cannot fail).
    bool setDictionaryEntry(const WideString& shortCode, const WideString& word,
                            const WideString& headword, const WideString& entryText,
                            int32_t entryNumber, uint16_t tableLanguage);

    int32_t kind = kNone;
    WideString text;
    int32_t position = 0;
    uint16_t objectId = 0;
    uint16_t functionId = 0;
    WideString name;
    WideString title;
    uint16_t language = 0;

protected:
    ~LinkTarget() override = default;
};
