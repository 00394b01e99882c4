// pwg-reg: reads and writes the registry, as a setup program would.
//
//   pwg-reg set KEY NAME TYPE VALUE   TYPE: REG_SZ, REG_EXPAND_SZ (text, stored
//                                     with its NUL), REG_DWORD (number),
//                                     REG_BINARY or --hex (hex bytes, as given)
//   pwg-reg get KEY [NAME]            prints the value ("" = the default value)
//   pwg-reg list KEY                  prints the subkeys and values
//   pwg-reg delete KEY [NAME]         deletes a value, or the key with all below
// KEY starts with HKLM, HKCU or HKCR (or their long names), e.g.
//   HKLM\SYSTEM\CurrentControlSet\Control\Print\Monitors\PWGMonitor\Ports\PWG

#include "platform/base/WideText.h"
#include "platform/registry/Registry.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Turns one command line into one registry operation and an exit code. main splits the key into a
// root handle and a path, then hands both to the function for set, get, list or delete, which does
// its own opening and closing of the key. Types and data are converted from text on the way in and
// back to text on the way out, so a number or a hex dump that was printed can be given to set
// again. A refused command line ends with 1, a registry error reported through fail with 2.
int usage() {
    std::fprintf(stderr, "usage: pwg-reg set KEY NAME TYPE VALUE\n"
                         "       pwg-reg set KEY NAME TYPE --hex HEXBYTES\n"
                         "       pwg-reg get KEY [NAME]\n"
                         "       pwg-reg list KEY\n"
                         "       pwg-reg delete KEY [NAME]\n"
                         "KEY begins with HKLM, HKCU or HKCR; TYPE is REG_SZ, REG_EXPAND_SZ, "
                         "REG_DWORD, REG_BINARY or a number\n");
    return 1;
}

int fail(const char* what, const std::string& key, LONG error) {
    std::fprintf(stderr, "pwg-reg: %s %s: error %ld\n", what, key.c_str(),
                 static_cast<long>(error));
    return 2;
}

// Cuts at the first backslash: "hklm\Software\X" gives HKEY_LOCAL_MACHINE and "Software\X". Only
// the head is upper-cased, so the root matches in any case while the path keeps its spelling. With
// no backslash the whole text is the head and rest becomes empty, which stands for the root
// itself. On false, root and rest are left as they were.
bool splitRoot(const std::string& text, HKEY& root, std::u16string& rest) {
    const size_t slash = text.find('\\');
    std::string head = text.substr(0, slash);
    for (auto& c : head) {
        // toupper is defined only for unsigned char values and EOF, so a byte above 0x7F must not
        // arrive as a negative char.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    if (head == "HKLM" || head == "HKEY_LOCAL_MACHINE") {
        root = HKEY_LOCAL_MACHINE;
    } else if (head == "HKCU" || head == "HKEY_CURRENT_USER") {
        root = HKEY_CURRENT_USER;
    } else if (head == "HKCR" || head == "HKEY_CLASSES_ROOT") {
        root = HKEY_CLASSES_ROOT;
    } else {
        return false;
    }
    rest = slash == std::string::npos ? u"" : pwg::fromUtf8(text.substr(slash + 1));
    return true;
}

// Names are compared first, case-sensitively; other text must be a number in C notation, so "4"
// and "0x4" both give 4 and "010" gives 8. type is written only on success.
bool parseType(const std::string& text, DWORD& type) {
    static const struct {
        const char* name;
        DWORD type;
    } names[] = {{"REG_NONE", REG_NONE},           {"REG_SZ", REG_SZ},
                 {"REG_EXPAND_SZ", REG_EXPAND_SZ}, {"REG_BINARY", REG_BINARY},
                 {"REG_DWORD", REG_DWORD},         {"REG_MULTI_SZ", REG_MULTI_SZ},
                 {"REG_QWORD", REG_QWORD}};
    for (const auto& n : names) {
        if (text == n.name) {
            type = n.type;
            return true;
        }
    }
    char* end = nullptr;
    const unsigned long number = std::strtoul(text.c_str(), &end, 0);
    // Empty text needs its own test: strtoul leaves end at the terminator there, and *end alone
    // would accept it as 0.
    if (text.empty() || *end) {
        return false;
    }
    type = static_cast<DWORD>(number);
    return true;
}

// Two digits make one byte, so "0a1f" appends 0x0a and 0x1f, and an odd length is refused at once.
// Empty text succeeds with no bytes. On a bad pair, out may already hold the pairs before it.
bool parseHex(const std::string& text, std::vector<BYTE>& out) {
    if (text.size() % 2) {
        return false;
    }
    for (size_t i = 0; i < text.size(); i += 2) {
        char* end = nullptr;
        // The pair is copied out because strtoul would otherwise run on through all the digits
        // that follow.
        const std::string pair = text.substr(i, 2);
        const unsigned long b = std::strtoul(pair.c_str(), &end, 16);
        if (*end) {
            return false;
        }
        out.push_back(static_cast<BYTE>(b));
    }
    return true;
}

std::string typeName(DWORD type) {
    switch (type) {
    case REG_SZ:
        return "REG_SZ";
    case REG_EXPAND_SZ:
        return "REG_EXPAND_SZ";
    case REG_BINARY:
        return "REG_BINARY";
    case REG_DWORD:
        return "REG_DWORD";
    case REG_MULTI_SZ:
        return "REG_MULTI_SZ";
    case REG_QWORD:
        return "REG_QWORD";
    case REG_NONE:
        return "REG_NONE";
    default:
        // An unlisted type is printed in decimal, a form parseType accepts.
        return std::to_string(type);
    }
}

// Chooses the form by type and size together: text needs whole 16-bit units and a REG_DWORD
// exactly 4 bytes. Data that does not fit its type falls through to the hex dump, so a REG_DWORD
// of one byte 01 prints as "01" and not as a number.
std::string show(DWORD type, const std::vector<BYTE>& data) {
    if ((type == REG_SZ || type == REG_EXPAND_SZ) && data.size() % 2 == 0) {
        std::u16string text(data.size() / 2, u'\0');
        std::memcpy(text.data(), data.data(), data.size());
        // Stored text normally carries its NUL, which must not be printed; text without one is
        // shown in full.
        const size_t nul = text.find(u'\0');
        return pwg::toUtf8(nul == std::u16string::npos ? text : text.substr(0, nul));
    }
    if (type == REG_DWORD && data.size() == 4) {
        DWORD value;
        std::memcpy(&value, data.data(), 4);
        return std::to_string(value);
    }
    std::string hex;
    char buf[4];
    for (BYTE b : data) {
        std::snprintf(buf, sizeof buf, "%02x", b);
        hex += buf;
    }
    return hex;
}

// argc and argv start after KEY: argv[0] is NAME, argv[1] TYPE, and argv[2] either VALUE or
// "--hex" with the bytes in argv[3]. The data is fully converted before the key is touched, so bad
// input never leaves an empty new key behind.
int set(HKEY root, const std::u16string& path, const std::string& keyText, int argc, char** argv) {
    if (argc != 3 && !(argc == 4 && std::strcmp(argv[2], "--hex") == 0)) {
        return usage();
    }
    const std::u16string name = pwg::fromUtf8(argv[0]);
    DWORD type = 0;
    if (!parseType(argv[1], type)) {
        return usage();
    }
    std::vector<BYTE> data;
    // The last argument holds the hex in both forms: argv[2] for plain REG_BINARY, argv[3] after
    // --hex. With --hex the bytes are stored under the given type without a check of their length.
    if (argc == 4 || type == REG_BINARY) {
        if (!parseHex(argv[argc - 1], data)) {
            std::fprintf(stderr, "pwg-reg: not hex bytes: %s\n", argv[argc - 1]);
            return 1;
        }
    } else if (type == REG_DWORD) {
        char* end = nullptr;
        const unsigned long value = std::strtoul(argv[2], &end, 0);
        if (!*argv[2] || *end) {
            std::fprintf(stderr, "pwg-reg: not a number: %s\n", argv[2]);
            return 1;
        }
        const DWORD v = static_cast<DWORD>(value);
        data.resize(4);
        std::memcpy(data.data(), &v, 4);
    } else {
        const std::u16string text = pwg::fromUtf8(argv[2]);
        // The size is in bytes and counts the terminator: "ab" takes (2 + 1) * 2 = 6. c_str()
        // guarantees that the NUL is there to copy.
        data.resize((text.size() + 1) * 2);
        std::memcpy(data.data(), text.c_str(), data.size());
    }
    HKEY key = nullptr;
    // Opens the key when it exists and creates it otherwise, so set works on both.
    LONG error =
        RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (error != ERROR_SUCCESS) {
        return fail("cannot create", keyText, error);
    }
    error =
        RegSetValueExW(key, name.c_str(), 0, type, data.data(), static_cast<DWORD>(data.size()));
    // Closed before the result is looked at, so success and failure both release the handle.
    RegCloseKey(key);
    return error == ERROR_SUCCESS ? 0 : fail("cannot set a value of", keyText, error);
}

int get(HKEY root, const std::u16string& path, const std::string& keyText, const char* nameText) {
    HKEY key = nullptr;
    LONG error = RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key);
    if (error != ERROR_SUCCESS) {
        return fail("cannot open", keyText, error);
    }
    const std::u16string name = pwg::fromUtf8(nameText ? nameText : "");
    DWORD type = 0;
    DWORD size = 0;
    // With no buffer the call only reports the size. If it fails, error keeps that code, the
    // second query is skipped, and the one close below serves both cases.
    error = RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size);
    std::vector<BYTE> data(size);
    if (error == ERROR_SUCCESS) {
        error = RegQueryValueExW(key, name.c_str(), nullptr, &type, data.data(), &size);
    }
    RegCloseKey(key);
    if (error != ERROR_SUCCESS) {
        return fail("no such value in", keyText, error);
    }
    // size now holds what the second call really wrote, which may be less than was allocated.
    data.resize(size);
    std::printf("%s\n", show(type, data).c_str());
    return 0;
}

// Prints the direct subkeys in brackets, then the values as name, type and data; it does not
// descend into the subkeys.
int list(HKEY root, const std::u16string& path, const std::string& keyText) {
    HKEY key = nullptr;
    LONG error = RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key);
    if (error != ERROR_SUCCESS) {
        return fail("cannot open", keyText, error);
    }
    DWORD longestName = 0;
    DWORD largest = 0;
    // Gives the longest value name, in characters without the NUL, and the largest data size in
    // bytes, so one pair of buffers serves every value below.
    RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                     &longestName, &largest, nullptr, nullptr);
    char16_t subkey[PWG_REG_MAX_KEY_NAME + 1];
    for (DWORD i = 0;; ++i) {
        // The call replaces the capacity with the length it found, so it must be set again on each
        // pass; the same holds for nameLength and size below.
        DWORD length = PWG_REG_MAX_KEY_NAME + 1;
        if (RegEnumKeyExW(key, i, subkey, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            break;
        }
        std::printf("[%s]\n", pwg::toUtf8(subkey).c_str());
    }
    std::vector<char16_t> name(longestName + 1);
    std::vector<BYTE> data(largest);
    for (DWORD i = 0;; ++i) {
        DWORD nameLength = longestName + 1;
        DWORD size = largest;
        DWORD type = 0;
        if (RegEnumValueW(key, i, name.data(), &nameLength, nullptr, &type, data.data(), &size) !=
            ERROR_SUCCESS) {
            break;
        }
        // Only the first size bytes belong to this value; the rest of the shared buffer may be
        // left from an earlier one.
        std::vector<BYTE> value(data.begin(), data.begin() + size);
        std::printf("\"%s\" %s %s\n",
                    pwg::toUtf8(std::u16string_view(name.data(), nameLength)).c_str(),
                    typeName(type).c_str(), show(type, value).c_str());
    }
    RegCloseKey(key);
    return 0;
}

int remove(HKEY root, const std::u16string& path, const std::string& keyText, const char* name) {
    // The pointer is tested, not the text: an empty NAME deletes the default value, while a
    // missing NAME goes on to delete the whole key.
    if (name) {
        HKEY key = nullptr;
        LONG error = RegOpenKeyExW(root, path.c_str(), 0, KEY_ALL_ACCESS, &key);
        if (error != ERROR_SUCCESS) {
            return fail("cannot open", keyText, error);
        }
        error = RegDeleteValueW(key, pwg::fromUtf8(name).c_str());
        RegCloseKey(key);
        return error == ERROR_SUCCESS ? 0 : fail("no such value in", keyText, error);
    }
    // Stops "HKCU" or "HKCU\" from reaching the tree deletion with an empty path. It stands after
    // the value branch, so a single value directly under a root can still be deleted.
    if (path.empty()) {
        std::fprintf(stderr, "pwg-reg: a whole hive is not deleted\n");
        return 1;
    }
    const LONG error = RegDeleteTreeW(root, path.c_str());
    return error == ERROR_SUCCESS ? 0 : fail("cannot delete", keyText, error);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        return usage();
    }
    const std::string command = argv[1];
    const std::string keyText = argv[2];
    HKEY root = nullptr;
    std::u16string path;
    if (!splitRoot(keyText, root, path)) {
        std::fprintf(stderr, "pwg-reg: the key must begin with HKLM, HKCU or HKCR: %s\n",
                     keyText.c_str());
        return 1;
    }
    // set checks its own argument count; the other commands are checked here, and a surplus
    // argument makes them fall through to usage.
    if (command == "set") {
        return set(root, path, keyText, argc - 3, argv + 3);
    }
    if (command == "get" && argc <= 4) {
        return get(root, path, keyText, argc == 4 ? argv[3] : nullptr);
    }
    if (command == "list" && argc == 3) {
        return list(root, path, keyText);
    }
    if (command == "delete" && argc <= 4) {
        return remove(root, path, keyText, argc == 4 ? argv[3] : nullptr);
    }
    return usage();
}
