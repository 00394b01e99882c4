#pragma once
// The one export of libpwgbookengine.so, the book engine built as a module that the program
// loads when it first needs a book's metadata, so the engine and the libraries only it uses
// stay out of every start. The module is never unloaded.

#include <cstdint>

class IBookInfo;

extern "C" {
// Opens the book at path (NUL-terminated UTF-16) with every book type the engine has, as
// BookTypeRegistry::openBook does, and answers its book info, which belongs to the caller
// (delete it through IBookInfo). The status is the registry's: written by the last type asked,
// left as it was when no type could be made; 3 and null when the engine failed unexpectedly.
// options is 0: no book type takes any.
IBookInfo* PwgOpenBookInfo(const char16_t* path, int32_t* status, int32_t options);
}

// What the program looks up in the module.
using PwgOpenBookInfoFunction = decltype(&PwgOpenBookInfo);
inline constexpr char PwgOpenBookInfoName[] = "PwgOpenBookInfo";
