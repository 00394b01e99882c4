// Reads arbitrary bytes as the machine's hive file, lists the tree through
// the registry calls, has the registry write the hive back with one change,
// and checks that the rewritten file holds the same tree. The listing stops
// at its first keys, values and subkeys (a few each), which keeps an input
// to a few dozen registry calls; the whole tree is checked by writing it
// back once more, which must give the same file. The hive lives in memory.
#include "platform/base/WideText.h"
#include "platform/registry/Registry.h"
#include "tests/fuzz/support/MemoryFolder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr size_t kMostKeys = 4;
constexpr DWORD kMostValues = 4;
constexpr DWORD kMostSubKeys = 4;
const char16_t* const kChanged = u"FuzzChanged";

void check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

// A registry folder of this process's own, in memory.
const std::string& hiveFile() {
    static const std::string file = [] {
        const std::string root = fuzzsupport::memoryFolder() + "/registry";
        std::filesystem::create_directories(root);
        setenv("PWG_REGISTRY_ROOT", root.c_str(), 1);
        return root + "/machine.reg";
    }();
    return file;
}

// The file's bytes, read without a stdio buffer.
std::string contents(const std::string& file) {
    std::string text;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return text;
    }
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return text;
}

// Replaces the file with the bytes.
void replace(const std::string& file, const uint8_t* data, size_t size) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    check(fd >= 0);
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        check(n > 0);
        data += n;
        size -= static_cast<size_t>(n);
    }
    ::close(fd);
}

std::string hex(const std::vector<BYTE>& data) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (BYTE b : data) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// One line per key and per value, depth first, skipping the changed key.
std::vector<std::string> listing() {
    std::vector<std::string> out;
    std::vector<std::pair<HKEY, std::string>> pending;
    HKEY root = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, nullptr, 0, KEY_READ, &root) != ERROR_SUCCESS) {
        return out;
    }
    pending.emplace_back(root, "");
    size_t keys = 0;
    while (!pending.empty() && keys++ < kMostKeys) {
        auto [key, path] = pending.back();
        pending.pop_back();
        DWORD subKeys = 0, longestKey = 0, values = 0, longestName = 0, largest = 0;
        if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, &longestKey, nullptr,
                             &values, &longestName, &largest, nullptr, nullptr) != ERROR_SUCCESS) {
            out.push_back(path + " unreadable");
            RegCloseKey(key);
            continue;
        }
        out.push_back("[" + path + "]");
        std::vector<char16_t> name(std::max(longestKey, longestName) + 1);
        std::vector<BYTE> data(largest);
        for (DWORD i = 0; i < std::min(values, kMostValues); ++i) {
            DWORD length = static_cast<DWORD>(name.size());
            DWORD size = largest;
            DWORD type = 0;
            check(RegEnumValueW(key, i, name.data(), &length, nullptr, &type, data.data(), &size) ==
                  ERROR_SUCCESS);
            out.push_back(pwg::toUtf8(std::u16string(name.data(), length)) + "=" +
                          std::to_string(type) + ":" +
                          hex(std::vector<BYTE>(data.begin(), data.begin() + size)));
        }
        // The changed key is skipped without counting towards the subkeys
        // listed: the rewritten root has one more, and the same others
        // must be reached on both sides.
        DWORD listed = 0;
        for (DWORD i = 0; i < subKeys && listed < kMostSubKeys; ++i) {
            DWORD length = static_cast<DWORD>(name.size());
            check(RegEnumKeyExW(key, i, name.data(), &length, nullptr, nullptr, nullptr, nullptr) ==
                  ERROR_SUCCESS);
            const std::u16string child(name.data(), length);
            if (path.empty() && pwg::foldCase(child) == pwg::foldCase(kChanged)) {
                continue;
            }
            ++listed;
            const std::string childPath = path + "\\" + pwg::toUtf8(child);
            // A name a path cannot spell (empty, or with a NUL or a "\\")
            // is listed but not opened.
            if (child.empty() ||
                child.find_first_of(std::u16string(u"\\\0", 2)) != std::u16string::npos) {
                out.push_back(childPath + " unnamed");
                continue;
            }
            HKEY opened = nullptr;
            const LONG error = RegOpenKeyExW(key, child.c_str(), 0, KEY_READ, &opened);
            if (error == ERROR_SUCCESS) {
                pending.emplace_back(opened, childPath);
            } else {
                out.push_back(childPath + " error " + std::to_string(error));
            }
        }
        RegCloseKey(key);
    }
    for (auto& [key, path] : pending) {
        RegCloseKey(key);
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& file = hiveFile();
    replace(file, data, size);

    const std::vector<std::string> before = listing();
    HKEY changed = nullptr;
    check(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kChanged, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                          &changed, nullptr) == ERROR_SUCCESS);
    const auto setChanged = [changed](DWORD value) {
        check(RegSetValueExW(changed, u"v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                             4) == ERROR_SUCCESS);
    };
    setChanged(1);
    const std::string rewritten = contents(file);
    // A tree that reads back as it was written is written the same again
    // (setting a value always writes the hive back).
    setChanged(1);
    check(contents(file) == rewritten);
    RegCloseKey(changed);
    // What the registry wrote reads back as the tree it read.
    const std::vector<std::string> after = listing();
    if (after != before) {
        for (const auto* side : {&before, &after}) {
            std::fprintf(stderr, side == &before ? "read:\n" : "rewritten:\n");
            for (const auto& line : *side) {
                std::fprintf(stderr, "  %s\n", line.c_str());
            }
        }
        check(false);
    }
    // The registry keeps the tree it read last. Ending every input on the
    // empty hive leaves the heap as the input found it, so that libFuzzer's
    // leak check (run after any input that allocated more than it freed)
    // has nothing to chase.
    replace(file, nullptr, 0);
    RegQueryInfoKeyW(HKEY_LOCAL_MACHINE, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                     nullptr, nullptr, nullptr, nullptr, nullptr);
    return 0;
}
