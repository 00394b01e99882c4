/*
 * Keeps two process-wide tables under one mutex: the string resources of each module and the
 * libraries opened through LoadLibraryW with their load counts. Both are keyed by instance handle.
 * Loading or unloading a library can run its attach and detach functions, which come back here to
 * register or remove strings, so dlopen and dlclose are called without the mutex held.
 */
#include "platform/base/Module.h"
#include "platform/base/WideText.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct Modules {
    std::mutex mutex;
    std::map<HINSTANCE, std::vector<PWG_STRING_RESOURCE>> strings;
    struct Loaded {
        void* handle = nullptr;
        int count = 0;
    };
    std::map<HMODULE, Loaded> loaded; // by instance handle
};

// Allocated once and not deleted, so the tables can still be used by module detach functions that
// run while the process exits.
Modules& modules() {
    static Modules* instance = new Modules;
    return *instance;
}

std::string systemDirectory() {
    if (const char* dir = std::getenv("PWG_SYSTEM_DIR"); dir && *dir) {
        return dir;
    }
    char exe[4096];
    // readlink adds no NUL, so the string below is built from the returned length. A program at
    // /app/bin/tool gives "/app/bin/../lib".
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) {
        return ".";
    }
    std::string path(exe, static_cast<size_t>(n));
    const auto slash = path.rfind('/');
    path = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    return path + "/../lib";
}

} // namespace

extern "C" void PwgRegisterModuleStrings(HINSTANCE instance, const PWG_STRING_RESOURCE* table,
                                         size_t count) {
    auto& m = modules();
    std::lock_guard<std::mutex> lock(m.mutex);
    // Copies the entries but not the texts they point to, so those must stay valid until the
    // module is unregistered. A second registration replaces the first.
    m.strings[instance].assign(table, table + count);
}

extern "C" void PwgUnregisterModuleStrings(HINSTANCE instance) {
    auto& m = modules();
    std::lock_guard<std::mutex> lock(m.mutex);
    m.strings.erase(instance);
}

extern "C" HINSTANCE PwgModuleFromAddress(const void* address) {
    Dl_info info{};
    if (!dladdr(address, &info)) {
        return nullptr;
    }
    return info.dli_fbase;
}

extern "C" int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int capacity) {
    auto& m = modules();
    // Held during the copy as well, so that the table cannot be unregistered while it is being
    // read.
    std::lock_guard<std::mutex> lock(m.mutex);
    auto it = m.strings.find(instance);
    if (it == m.strings.end() || !buffer || capacity < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    for (const auto& entry : it->second) {
        if (entry.id != id) {
            continue;
        }
        const size_t length = pwg::wideLength(entry.text);
        // Here buffer is really the address of a pointer variable. The text stays the module's and
        // must not be used after the module is unloaded.
        if (capacity == 0) {
            *reinterpret_cast<const char16_t**>(buffer) = entry.text;
            return static_cast<int>(length);
        }
        // One unit is kept for the NUL: a text of 8 units with capacity 5 copies 4 and answers 4,
        // so truncation is not reported.
        const size_t copied = length < static_cast<size_t>(capacity - 1) ? length : capacity - 1;
        for (size_t i = 0; i < copied; ++i) {
            buffer[i] = entry.text[i];
        }
        buffer[copied] = 0;
        return static_cast<int>(copied);
    }
    SetLastError(ERROR_NOT_SUPPORTED);
    return 0;
}

extern "C" BOOL DisableThreadLibraryCalls(HMODULE) {
    return TRUE;
}

extern "C" HMODULE LoadLibraryW(LPCWSTR name) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string file = pwg::toUtf8(name);
    // A bare ".dll" has no base name and is left alone; "Spool.DLL" becomes "Spool.so".
    if (file.size() > 4) {
        std::string tail = file.substr(file.size() - 4);
        for (auto& c : tail) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        if (tail == ".dll") {
            file = file.substr(0, file.size() - 4) + ".so";
        }
    }
    // A name without a folder is a system module: from the system folder only. The library
    // search would depend on who calls dlopen (under the sanitizers, the program's own run path)
    // and could hand out another copy of the module.
    if (file.find('/') == std::string::npos) {
        file = systemDirectory() + "/" + file;
    }
    // RTLD_NOW makes unresolved functions fail here rather than at their first call; RTLD_LOCAL
    // keeps the module's symbols out of later lookups by other libraries.
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map) {
        dlclose(handle);
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    HMODULE module = reinterpret_cast<HMODULE>(map->l_addr);
    auto& m = modules();
    // Taken only after dlopen, because the module's constructor may call PwgRegisterModuleStrings,
    // which locks the same non-recursive mutex.
    std::lock_guard<std::mutex> lock(m.mutex);
    auto& entry = m.loaded[module];
    entry.handle = handle; // dlopen answers the same handle for the same object
    // Each successful load adds one dlopen reference and one count, to be undone by one
    // FreeLibrary.
    ++entry.count;
    return module;
}

extern "C" FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
    void* handle = nullptr;
    {
        auto& m = modules();
        std::lock_guard<std::mutex> lock(m.mutex);
        auto it = m.loaded.find(module);
        if (it != m.loaded.end()) {
            handle = it->second.handle;
        }
    }
    if (!handle || !name) {
        // A missing handle is reported first, even when the name is null too.
        SetLastError(handle ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return nullptr;
    }
    void* symbol = dlsym(handle, name);
    if (!symbol) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(symbol);
}

extern "C" BOOL FreeLibrary(HMODULE module) {
    void* handle = nullptr;
    {
        auto& m = modules();
        std::lock_guard<std::mutex> lock(m.mutex);
        auto it = m.loaded.find(module);
        if (it == m.loaded.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        handle = it->second.handle;
        // After two loads the first call lowers the count to 1 and keeps the entry; the second
        // removes it, and GetProcAddress then refuses the module.
        if (--it->second.count == 0) {
            m.loaded.erase(it);
        }
    }
    // Outside the lock, since unloading may run the module's detach function, which locks the
    // mutex to remove its strings.
    dlclose(handle);
    return TRUE;
}

extern "C" UINT GetSystemDirectoryW(LPWSTR buffer, UINT capacity) {
    const std::u16string dir = pwg::fromUtf8(systemDirectory());
    if (!buffer || capacity < dir.size() + 1) {
        return static_cast<UINT>(dir.size() + 1);
    }
    pwg::copyWide(dir, buffer, capacity);
    return static_cast<UINT>(dir.size());
}
