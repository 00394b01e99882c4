#pragma once
// Modules (shared libraries) in the shapes of the original platform: the
// DllMain call at load and unload, string resources, loading by name.
//
// A module's instance handle is its load address (what dladdr reports as
// dli_fbase); LoadLibraryW answers the same value for the same module.

#include "platform/base/WinTypes.h"

constexpr DWORD DLL_PROCESS_DETACH = 0;
constexpr DWORD DLL_PROCESS_ATTACH = 1;
constexpr DWORD DLL_THREAD_ATTACH = 2;
constexpr DWORD DLL_THREAD_DETACH = 3;

using FARPROC = void (*)();

// One entry of a module's string table.
struct PWG_STRING_RESOURCE {
    UINT id;
    const char16_t* text;
};

// Registers a module's string table under its instance handle (done by
// PWG_DLL_ENTRY before DllMain runs).
extern "C" void PwgRegisterModuleStrings(HINSTANCE instance, const PWG_STRING_RESOURCE* table,
                                         size_t count);
extern "C" void PwgUnregisterModuleStrings(HINSTANCE instance);
// The instance handle of the module that holds the given address.
extern "C" HINSTANCE PwgModuleFromAddress(const void* address);

// Copies string resource id into buffer (at most capacity-1 units, always
// terminated) and answers its length; 0 when the module has no such string.
// A capacity of 0 stores a read-only pointer to the string in *buffer.
extern "C" int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int capacity);

// Threads are not announced to modules; kept for the callers' shape.
extern "C" BOOL DisableThreadLibraryCalls(HMODULE module);

// Loads a module. A name without a folder is looked for in the system folder
// (GetSystemDirectoryW) only; a name ending in ".dll" (any case) is looked
// for as the ".so" of the same base name.
extern "C" HMODULE LoadLibraryW(LPCWSTR name);
extern "C" FARPROC GetProcAddress(HMODULE module, LPCSTR name);
extern "C" BOOL FreeLibrary(HMODULE module);

// The system folder: $PWG_SYSTEM_DIR, else the "lib" folder beside the
// running program's folder (build/lib for build/bin). Answers the length
// without NUL, or the size needed with NUL when the buffer is too small.
extern "C" UINT GetSystemDirectoryW(LPWSTR buffer, UINT capacity);

// Runs entry(instance, reason, nullptr) when the module is loaded and
// unloaded, as the original loader calls DllMain, after registering the
// module's string table. Use once per module, at namespace scope.
#define PWG_DLL_ENTRY(entry, strings, count)                                                       \
    namespace {                                                                                    \
    __attribute__((constructor)) void pwgModuleAttach() {                                          \
        HINSTANCE instance =                                                                       \
            PwgModuleFromAddress(reinterpret_cast<const void*>(&pwgModuleAttach));                 \
        PwgRegisterModuleStrings(instance, strings, count);                                        \
        entry(instance, DLL_PROCESS_ATTACH, nullptr);                                              \
    }                                                                                              \
    __attribute__((destructor)) void pwgModuleDetach() {                                           \
        HINSTANCE instance =                                                                       \
            PwgModuleFromAddress(reinterpret_cast<const void*>(&pwgModuleAttach));                 \
        entry(instance, DLL_PROCESS_DETACH, nullptr);                                              \
        PwgUnregisterModuleStrings(instance);                                                      \
    }                                                                                              \
    }
