/*
 * Gives access to the book engine through one function looked up by name in a loadable module.
 * Each call goes through entry, and a null entry is turned into an ordinary failed result.
 */
#include "app/services/BookEngineModule.h"

#include <utility>

#include "bookengine/reader/IBookType.h"

namespace PWG {

BookEngineModule& BookEngineModule::instance() {
    // Never destroyed: the module is never closed, and a lookup may run while statics go.
    static BookEngineModule* module =
        new BookEngineModule(ModuleLoader::candidatesFrom(PathVariable, FileName));
    return *module;
}

std::vector<std::string> BookEngineModule::defaultCandidates() {
    return ModuleLoader::defaultCandidates(FileName);
}

BookEngineModule::BookEngineModule(std::vector<std::string> candidates)
    : m_loader(std::move(candidates), PwgOpenBookInfoName, "PWG::BookEngineModule::load",
               "book engine") {}

PwgOpenBookInfoFunction BookEngineModule::entry() {
    // The cast is unchecked: the exported function must have exactly this signature.
    return reinterpret_cast<PwgOpenBookInfoFunction>(m_loader.entry());
}

IBookInfo* BookEngineModule::openBook(const char16_t* path, int32_t* status) {
    // A missing engine looks to the caller like a file of another type; isAvailable tells the two
    // apart. In this case status may be null.
    const PwgOpenBookInfoFunction open = entry();
    if (open == nullptr) {
        if (status != nullptr) {
            *status = BookOpenNotThisType;
        }
        return nullptr;
    }
    return open(path, status, 0);
}

bool BookEngineModule::isAvailable() {
    return entry() != nullptr;
}

std::string BookEngineModule::loadedFile() {
    return m_loader.loadedFile();
}

} // namespace PWG
