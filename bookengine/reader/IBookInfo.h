#pragma once
// The metadata face of one opened book, as the book-type registry hands it out.
//
// Slots are declared in their table order (0 title ... 25), the deleting destructor last
// (26). Texts are NUL-terminated UTF-16: a text from a getter stays owned by the book and
// is valid until the book is deleted (an unset text is empty, never null); a "new" result
// belongs to the caller.

#include <cstdint>

class BookPosition;
class IByteData;

class IBookInfo {
public:
    virtual const char16_t* title() = 0;                           // 0
    virtual const char16_t* author() = 0;                          // 1
    virtual const char16_t* publisher() = 0;                       // 2
    virtual const char16_t* publicationDate() = 0;                 // 3
    virtual const char16_t* catalogueId() = 0;                     // 4
    virtual const char16_t* uniqueId() = 0;                        // 5
    virtual const char16_t* language() = 0;                        // 6
    virtual const char16_t* mimeType() = 0;                        // 7
    virtual char16_t* metadataText(int32_t id) = 0;                // 8, new or null
    virtual char16_t* namedMetadataText(const char16_t* name) = 0; // 9, new or null
    virtual int32_t* metadataInt(int32_t id) = 0;                  // 10, new or null
    virtual int32_t* namedMetadataInt(const char16_t* name) = 0;   // 11, new or null
    virtual IByteData* metadataData(int32_t id) = 0;               // 12, new or null
    virtual IByteData* namedPosition(const char16_t* name) = 0;    // 13, new or null
    virtual bool isSample() = 0;                                   // 14
    // A yes/no query of the format that this reader does not interpret.
    virtual bool secondFlag() = 0;                                                       // 15
    virtual float clippingLimit() = 0;                                                   // 16
    virtual float rangeFraction(const BookPosition& start, const BookPosition& end) = 0; // 17
    virtual int64_t bookLength() = 0;                                                    // 18
    virtual int64_t locationOf(const BookPosition& position) = 0;                        // 19
    virtual IByteData* cover() = 0;  // 20, owned by the info
    virtual bool hasCover() = 0;     // 21
    virtual bool hasTocPage() = 0;   // 22
    virtual bool isDictionary() = 0; // 23
    virtual bool formatFlagA() = 0;  // 24
    virtual bool formatFlagB() = 0;  // 25
    // Deletes the opened book and releases its file.
    virtual ~IBookInfo() = default; // 26
};
