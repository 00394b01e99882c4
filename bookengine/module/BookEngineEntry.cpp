#include "bookengine/module/BookEngineEntry.h"

#include "bookengine/reader/IBookType.h"
#include "bookengine/registry/BookTypeRegistry.h"

extern "C" __attribute__((visibility("default"))) IBookInfo*
PwgOpenBookInfo(const char16_t* path, int32_t* status, int32_t options) {
    static_cast<void>(options);
    try {
        // Books opened through a registry outlive it, so it goes before the caller sees the book.
        BookTypeRegistry registry;
        return registry.openBook(path, status);
    } catch (...) {
        // Nothing may unwind into the caller, which is not built with this module.
        if (status != nullptr) {
            *status = BookOpenFailed;
        }
        return nullptr;
    }
}
