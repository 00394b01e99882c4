// The context-menu extension's DllInstall with any command-line text, as a
// setup program or regsvr32 passes it. Byte 0: bit 0 the install flag, bit 1
// a null text; the rest is the text in UTF-16 (little-endian units). The
// export must switch to per-user registration exactly for "user" in any
// case (and stay so for the rest of the process), and an install that
// succeeds leaves the handler entry in the hive it chose, an uninstall none.
// The registry of the process lives in memory and starts empty for each
// input.
#include "platform/base/Module.h"
#include "platform/comserver/Registrar.h"
#include "platform/registry/Registry.h"
#include "tests/fuzz/support/FuzzCheck.h"
#include "tests/fuzz/support/MemoryFolder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using fuzzsupport::check;
using DllInstallFn = HRESULT (*)(BOOL, LPCWSTR);

constexpr const char16_t* kHandler =
    u"Software\\Classes\\AllFileSystemObjects\\ShellEx\\ContextMenuHandlers\\PWGContextMenu";

DllInstallFn dllInstall() {
    static const DllInstallFn function = [] {
        setenv("PWG_REGISTRY_ROOT", (fuzzsupport::memoryFolder() + "/registry").c_str(), 1);
        HMODULE module = LoadLibraryW(PWG_PLUGIN_LIBRARY_U);
        check(module != nullptr);
        auto found = reinterpret_cast<DllInstallFn>(GetProcAddress(module, "DllInstall"));
        check(found != nullptr);
        return found;
    }();
    return function;
}

bool hasKey(HKEY root, const char16_t* path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(key);
    return true;
}

bool isUser(const std::u16string& text) {
    static const std::u16string user = u"user";
    if (text.size() != user.size()) {
        return false;
    }
    for (size_t i = 0; i < user.size(); ++i) {
        char16_t c = text[i];
        if (c >= u'A' && c <= u'Z') {
            c = static_cast<char16_t>(c - u'A' + u'a');
        }
        if (c != user[i]) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const DllInstallFn install = dllInstall();
    if (size == 0) {
        return 0;
    }
    std::error_code ignored;
    std::filesystem::remove_all(fuzzsupport::memoryFolder() + "/registry", ignored);
    const bool add = data[0] & 1;
    const bool null = data[0] & 2;
    std::u16string text;
    for (size_t i = 1; i + 1 < size; i += 2) {
        const char16_t unit = static_cast<char16_t>(data[i] | data[i + 1] << 8);
        if (unit == 0) {
            break;
        }
        text += unit;
    }
    const bool wasPerUser = pwg::com::perUserRegistration();
    const HRESULT result = install(add ? TRUE : FALSE, null ? nullptr : text.c_str());
    const bool perUser = wasPerUser || (!null && isUser(text));
    check(pwg::com::perUserRegistration() == perUser);
    const HKEY hive = perUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    if (add && SUCCEEDED(result)) {
        check(hasKey(hive, kHandler));
    }
    if (!add) {
        check(!hasKey(hive, kHandler));
    }
    return 0;
}
