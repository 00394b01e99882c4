/*
 * Opens a book file as plain book info, or as a document that takes that info over.
 */
#include "bookengine/session/VelaBookType.h"

#include <new>

IBookInfo* VelaBookType::openBook(const char16_t* path, int32_t* status) {
    return openVelaBookInfo(path, status);
}

IDocument* VelaBookType::openDocument(const char16_t* path, int32_t* status) {
    int32_t ignored = 0;
    if (!status)
        status = &ignored;
    *status = 0;
    VelaBookInfo* info = openVelaBookInfo(path, status);
    if (*status != 0 || !info) {
        delete info;
        return nullptr;
    }
    auto* document = new (std::nothrow) VelaDocument(info, path);
    if (!document) {
        // No document was made to take the info over, so it is still ours to delete.
        delete info;
        *status = 3;
        return nullptr;
    }
    return document;
}
