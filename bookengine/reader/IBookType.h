#pragma once
// One book format: opens a file into its metadata face or into a document.

#include <cstdint>

class IBookInfo;
class IDocument;

// The status out-parameter of every open operation of the reader interface.
enum BookOpenStatus : int32_t {
    // The type opened the file; the result is valid.
    BookOpenSucceeded = 0,
    // Not this type's file, or the file could not be read.
    BookOpenNotThisType = 2,
    // This type's file, but its objects could not be built.
    BookOpenFailed = 3,
};

class IBookType {
public:
    // Slot 0. The path is NUL-terminated UTF-16. Always writes the status; the result is
    // non-null only with status 0 and belongs to the caller.
    virtual IBookInfo* openBook(const char16_t* path, int32_t* status) = 0;
    // Slot 1. Writes the status; on anything but 0 destroys what it made and answers null.
    virtual IDocument* openDocument(const char16_t* path, int32_t* status) = 0;
    // Slot 2.
    virtual ~IBookType() = default;
};
