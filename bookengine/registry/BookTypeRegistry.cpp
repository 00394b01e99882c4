/*
 * Owns a list of heap-allocated book types and opens a file by trying them in the order they were
 * appended, so the first type that returns a book wins. The constructor fills the list through
 * append, which drops a null type, and the destructor deletes whatever the list holds.
 */
#include "bookengine/registry/BookTypeRegistry.h"

#include <cstddef>
#include <new>

#include "bookengine/reader/IBookType.h"
#include "bookengine/session/BerylBookType.h"
#include "bookengine/session/VelaBookType.h"

BookTypeRegistry::BookTypeRegistry() {
    append(new (std::nothrow) VelaBookType);
    append(new (std::nothrow) BerylBookType);
}

BookTypeRegistry::BookTypeRegistry(Empty) {}

BookTypeRegistry::~BookTypeRegistry() {
    for (IBookType* type : m_types) {
        delete type;
    }
}

IBookInfo* BookTypeRegistry::openBook(const char16_t* path, int32_t* status) {
    IBookInfo* book = nullptr;
    // The types always write a status; give them somewhere to write it.
    int32_t ignored = 0;
    if (status == nullptr) {
        status = &ignored;
    }
    // The count is read again after each attempt, as a type may be added meanwhile.
    for (int32_t i = 0; i < count(); ++i) {
        IBookType* type = bookTypeAt(i);
        if (type == nullptr) {
            continue;
        }
        book = type->openBook(path, status);
        if (book != nullptr) {
            break;
        }
    }
    return book;
}

int32_t BookTypeRegistry::count() const {
    return static_cast<int32_t>(m_types.size());
}

IBookType* BookTypeRegistry::bookTypeAt(int32_t index) const {
    return index >= 0 && index < count() ? m_types[static_cast<size_t>(index)] : nullptr;
}

void BookTypeRegistry::append(IBookType* type) {
    if (type == nullptr) {
        return;
    }
    // Growing the vector may throw. Ownership has already passed to the registry, so the type is
    // deleted here; the caller is not told, and count() simply stays as it was.
    try {
        m_types.push_back(type);
    } catch (const std::bad_alloc&) {
        delete type;
    }
}
