#pragma once
// The installed book types, asked in order to open a file. This is where the main
// program enters the book engine: it makes a registry for one lookup and destroys it.

#include <cstdint>
#include <vector>

class IBookInfo;
class IBookType;

class BookTypeRegistry {
public:
    // Installs every book type the engine has, in search order: VELA, then
    // Beryl. A type that can't be allocated is left out.
    BookTypeRegistry();
    // A registry without types, to which types are appended by hand.
    enum class Empty { Types };
    explicit BookTypeRegistry(Empty);
    // Destroys the types; books opened through them live on.
    virtual ~BookTypeRegistry();
    BookTypeRegistry(const BookTypeRegistry&) = delete;
    BookTypeRegistry& operator=(const BookTypeRegistry&) = delete;

    // Asks each type in turn until one returns a book; that book belongs to the caller.
    // Null when none did, with the status the last type asked wrote. With no types the
    // status is left as it was.
    IBookInfo* openBook(const char16_t* path, int32_t* status);

    // The list of types: count, element at index (null outside), append. Appending takes
    // ownership; a null type (one that could not be made) is not appended.
    int32_t count() const;
    IBookType* bookTypeAt(int32_t index) const;
    void append(IBookType* type);

private:
    std::vector<IBookType*> m_types;
};
