/*
 * Finds the context-menu handlers listed in the registry and loads the COM server libraries that
 * implement them. registeredContextMenuHandlers goes from each handler's key to its class id and
 * from there to the server's path, giving entries whose path can be passed to ServerModule::load,
 * which resolves the entry points a host calls.
 */
#include "platform/shell/ShellHost.h"
#include "platform/base/Module.h"
#include "platform/base/WideText.h"
#include "platform/registry/Registry.h"

namespace pwg::shell {
namespace {

// The default value of a key as text, "" when there is none.
std::u16string readDefault(HKEY root, const std::u16string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return {};
    }
    DWORD type = 0, size = 0;
    std::u16string text;
    if (RegQueryValueExW(key, nullptr, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        type == REG_SZ) {
        // The size is in bytes, and the extra unit leaves room for odd sizes: 10 bytes give 6
        // units, 12 bytes of room. If the value outgrows that before the second read, the read
        // fails and the text stays empty.
        std::u16string buffer(size / 2 + 1, u'\0');
        DWORD got = static_cast<DWORD>(buffer.size() * 2);
        if (RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(&buffer[0]),
                             &got) == ERROR_SUCCESS) {
            buffer.resize(got / 2);
            // Stored text may or may not carry a NUL. The cut is at the first one, and without any
            // the whole text is kept.
            text = buffer.substr(0, buffer.find(u'\0'));
        }
    }
    RegCloseKey(key);
    return text;
}

} // namespace

std::vector<ContextMenuHandler> registeredContextMenuHandlers() {
    std::vector<ContextMenuHandler> handlers;
    const std::u16string base = u"AllFileSystemObjects\\ShellEx\\ContextMenuHandlers";
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, base.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return handlers;
    }
    for (DWORD i = 0;; ++i) {
        // Room for the longest key name, 255 units, and its NUL. The length is set anew on each
        // pass because the call overwrites it with the name's length.
        char16_t name[256];
        DWORD length = 256;
        if (RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            break;
        }
        ContextMenuHandler h;
        h.name = pwg::toUtf8(name);
        const std::u16string clsid = readDefault(HKEY_CLASSES_ROOT, base + u"\\" + name);
        // The handler key's default value must be a class id in text form; an entry with none or a
        // malformed one is skipped, and the loop goes on to the next.
        if (FAILED(CLSIDFromString(clsid.c_str(), &h.clsid))) {
            continue;
        }
        h.server =
            pwg::toUtf8(readDefault(HKEY_CLASSES_ROOT, u"CLSID\\" + clsid + u"\\InprocServer32"));
        // A class with no registered in-process server has nothing to load, so it is left out.
        if (!h.server.empty()) {
            handlers.push_back(h);
        }
    }
    RegCloseKey(key);
    return handlers;
}

// Fills error only on failure. The function pointers belong to the loaded library and are usable
// only while it stays loaded.
bool ServerModule::load(const std::string& path, std::string& error) {
    module = LoadLibraryW(pwg::fromUtf8(path).c_str());
    if (!module) {
        error = "cannot load " + path + " (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    canUnloadNow = reinterpret_cast<DllCanUnloadNowFn>(GetProcAddress(module, "DllCanUnloadNow"));
    getClassObject =
        reinterpret_cast<DllGetClassObjectFn>(GetProcAddress(module, "DllGetClassObject"));
    registerServer =
        reinterpret_cast<DllRegisterServerFn>(GetProcAddress(module, "DllRegisterServer"));
    unregisterServer =
        reinterpret_cast<DllRegisterServerFn>(GetProcAddress(module, "DllUnregisterServer"));
    install = reinterpret_cast<DllInstallFn>(GetProcAddress(module, "DllInstall"));
    // All five exports are required, so a library that could serve menus but lacks DllInstall,
    // say, is refused too.
    if (!canUnloadNow || !getClassObject || !registerServer || !unregisterServer || !install) {
        error = path + " lacks the server exports";
        return false;
    }
    return true;
}

} // namespace pwg::shell
