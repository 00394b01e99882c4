#pragma once
// The book engine as the program reaches it: the module libpwgbookengine.so, opened by the first
// book lookup rather than at start, so the engine and the libraries only it needs cost nothing
// until a book is read. Once opened it stays for the life of the process.

#include <cstdint>
#include <string>
#include <vector>

#include "app/services/ModuleLoader.h"
#include "bookengine/module/BookEngineEntry.h"

namespace PWG {

class BookEngineModule {
public:
    // The module's file name.
    static constexpr char FileName[] = "libpwgbookengine.so";
    // When set and not empty, the one file the process's module is loaded from, instead of the
    // search. Read once, by the process's first lookup.
    static constexpr char PathVariable[] = "PWG_BOOKENGINE_MODULE";

    // The process's module, at PWG_BOOKENGINE_MODULE or else where defaultCandidates() says.
    static BookEngineModule& instance();
    // ModuleLoader's search for FileName.
    static std::vector<std::string> defaultCandidates();

    // A module looked for at each file in turn; nothing is loaded before the first lookup.
    explicit BookEngineModule(std::vector<std::string> candidates);
    BookEngineModule(const BookEngineModule&) = delete;
    BookEngineModule& operator=(const BookEngineModule&) = delete;

    // The module's PwgOpenBookInfo with options 0: the book, which belongs to the caller, or null
    // with the status the engine wrote. The first call of any thread loads the module; when it
    // cannot be loaded or lacks the entry, that is logged once and every lookup answers null
    // with status BookOpenNotThisType, as for a file that no book type opens.
    IBookInfo* openBook(const char16_t* path, int32_t* status);

    // Whether the module and its entry were found, and the file they were loaded from (empty
    // when they were not). Both load the module first if no lookup has.
    bool isAvailable();
    std::string loadedFile();

private:
    PwgOpenBookInfoFunction entry();

    ModuleLoader m_loader;
};

} // namespace PWG
