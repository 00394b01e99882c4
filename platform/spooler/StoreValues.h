#pragma once
// Reading and writing the spooler store's keys and texts, for the store's
// own sources and the hosts that show what it holds.

#include "platform/registry/Registry.h"

#include <string>
#include <string_view>
#include <vector>

namespace pwg::spooler {

// A printer, monitor or driver name: a key name of its own, so neither
// empty, nor holding "\", nor longer than the registry allows.
inline bool validName(LPCWSTR name) {
    if (!name || !*name) {
        return false;
    }
    const std::u16string_view text(name);
    return text.size() <= PWG_REG_MAX_KEY_NAME && text.find(u'\\') == std::u16string_view::npos;
}

inline std::u16string join(std::u16string_view base, std::u16string_view name) {
    return std::u16string(base) + u"\\" + std::u16string(name);
}

// Stored with its terminating NUL, as the spooler stores texts; null is "".
inline LONG setText(HKEY key, LPCWSTR name, LPCWSTR text) {
    const std::u16string_view value(text ? text : u"");
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.data()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(char16_t)));
}

// A text value read with an explicit end: the stored bytes need not hold a
// terminating NUL, and what follows the first NUL is not part of the text.
inline bool getText(HKEY key, LPCWSTR name, std::u16string& out) {
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ)) {
        return false;
    }
    std::vector<BYTE> data(size + sizeof(char16_t));
    if (RegQueryValueExW(key, name, nullptr, &type, data.data(), &size) != ERROR_SUCCESS) {
        return false;
    }
    std::u16string text(reinterpret_cast<const char16_t*>(data.data()), size / sizeof(char16_t));
    const size_t nul = text.find(u'\0');
    out = nul == std::u16string::npos ? text : text.substr(0, nul);
    return true;
}

// The names of the subkeys of a key, in the registry's (name) order; none
// when the key cannot be opened.
inline std::vector<std::u16string> subkeys(HKEY parent, std::u16string_view path) {
    std::vector<std::u16string> names;
    HKEY key = nullptr;
    if (RegOpenKeyExW(parent, std::u16string(path).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return names;
    }
    char16_t name[PWG_REG_MAX_KEY_NAME + 1];
    for (DWORD i = 0;; ++i) {
        DWORD length = PWG_REG_MAX_KEY_NAME + 1;
        if (RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            break;
        }
        names.emplace_back(name, length);
    }
    RegCloseKey(key);
    return names;
}

} // namespace pwg::spooler
