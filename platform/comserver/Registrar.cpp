/*
 * Applies registration scripts and type library entries to the registry. A script is parsed whole
 * into a tree of roots, keys and values before the registry is touched; the tree is then walked to
 * create or to remove. A walk stops at the first error, and what it has changed by then stays
 * changed. Type libraries write a fixed set of keys instead. Both reach the classes through
 * openRegistrationRoot, where a process-wide flag chooses between HKEY_CLASSES_ROOT and the
 * current user's Software\Classes.
 */
#include "platform/comserver/Registrar.h"
#include "platform/base/WideText.h"
#include "platform/com/ComBase.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <optional>

namespace pwg::com {

namespace {

// Atomic, as threads may set and read it at once. A change affects only roots opened afterwards.
std::atomic<bool> g_perUser{false};

// What the word before a key name asks for. When registering, ForceRemove deletes the old tree
// before creating the key, Delete removes it and creates nothing, and None and NoRemove act alike.
// When unregistering, None and ForceRemove delete the whole tree, NoRemove keeps the key and
// removes entries listed below it, and Delete does nothing.
enum class Flag { None, NoRemove, ForceRemove, Delete };

// The type decides which member counts: number for REG_DWORD, text for the two string types.
struct ScriptValue {
    std::u16string name; // empty: the key's default value
    DWORD type = REG_SZ;
    std::u16string text;
    DWORD number = 0;
};

// An absent defaultValue leaves the key's default value unwritten, which differs from a given but
// empty text.
struct ScriptKey {
    Flag flag = Flag::None;
    std::u16string name;
    std::optional<ScriptValue> defaultValue;
    std::vector<ScriptValue> values;
    std::vector<ScriptKey> keys;
};

struct ScriptRoot {
    HKEY root;
    std::vector<ScriptKey> keys;
};

// Word is unquoted and Text is quoted. Only a Word can be a keyword, so a key called Delete has to
// be quoted. The text is filled for these two kinds alone.
struct Token {
    enum Kind { Word, Text, Open, Close, Equals, End } kind;
    std::u16string text;
};

// A recursive-descent reader. A syntax error returns false at once, while a bad replacement only
// clears m_ok, which is tested at each closing brace and at the end of the script. The
// replacements are held by reference and must outlive the parser.
class Parser {
public:
    Parser(std::string_view script, const std::vector<Replacement>& replacements)
        : m_text(fromUtf8(script)), m_replacements(replacements) {}

    // Reads root blocks such as "HKCR { ... }" until the text ends. An empty script succeeds with
    // no roots; after a failure the list may hold the blocks that were read before it, so it must
    // not be used.
    bool parse(std::vector<ScriptRoot>& roots) {
        while (true) {
            Token t = next();
            if (t.kind == Token::End) {
                return m_ok;
            }
            if (t.kind != Token::Word) {
                return false;
            }
            ScriptRoot root{rootKey(t.text), {}};
            if (!root.root || next().kind != Token::Open) {
                return false;
            }
            if (!body(root.keys, nullptr)) {
                return false;
            }
            roots.push_back(std::move(root));
        }
    }

private:
    // Null for any other name, which makes parse fail.
    static HKEY rootKey(const std::u16string& name) {
        const std::u16string n = foldCase(name);
        if (n == u"HKCR" || n == u"HKEY_CLASSES_ROOT") {
            return HKEY_CLASSES_ROOT;
        }
        if (n == u"HKCU" || n == u"HKEY_CURRENT_USER") {
            return HKEY_CURRENT_USER;
        }
        if (n == u"HKLM" || n == u"HKEY_LOCAL_MACHINE") {
            return HKEY_LOCAL_MACHINE;
        }
        return nullptr;
    }

    // The items up to the closing brace; values only inside a key.
    bool body(std::vector<ScriptKey>& keys, std::vector<ScriptValue>* values) {
        while (true) {
            Token t = next();
            if (t.kind == Token::Close) {
                return m_ok;
            }
            if (t.kind != Token::Word && t.kind != Token::Text) {
                return false;
            }
            // Directly under a root values is null, so an unquoted "val" is an ordinary key name
            // there; inside a key only a quoted 'val' is.
            if (values && t.kind == Token::Word && foldCase(t.text) == u"VAL") {
                ScriptValue v;
                Token name = next();
                // The conditions consume tokens from left to right: the name was read above, then
                // come "=", the type and the data. Reordering them would misread the script.
                if ((name.kind != Token::Word && name.kind != Token::Text) ||
                    next().kind != Token::Equals || !value(v)) {
                    return false;
                }
                v.name = name.text;
                values->push_back(std::move(v));
                continue;
            }
            ScriptKey key;
            if (t.kind == Token::Word) {
                const std::u16string f = foldCase(t.text);
                Flag flag = f == u"NOREMOVE"      ? Flag::NoRemove
                            : f == u"FORCEREMOVE" ? Flag::ForceRemove
                            : f == u"DELETE"      ? Flag::Delete
                                                  : Flag::None;
                // The flag word has been consumed, so the token after it is the key name.
                if (flag != Flag::None) {
                    key.flag = flag;
                    t = next();
                    if (t.kind != Token::Word && t.kind != Token::Text) {
                        return false;
                    }
                }
            }
            key.name = t.text;
            // A name is a single level; deeper keys need nested braces. The test runs on the
            // replaced text, so a replacement that brings in a backslash or leaves the name empty
            // is refused too.
            if (key.name.empty() || key.name.find(u'\\') != std::u16string::npos) {
                return false;
            }
            // Only peeked at, since a name alone is a complete key and this token may start the
            // next item: "A B { }" gives two keys, A without content and B.
            Token after = peek();
            if (after.kind == Token::Equals) {
                next();
                ScriptValue v;
                if (!value(v)) {
                    return false;
                }
                key.defaultValue = std::move(v);
                // A default value may be followed by a block, so the token after it is looked at
                // again.
                after = peek();
            }
            if (after.kind == Token::Open) {
                next();
                if (!body(key.keys, &key.values)) {
                    return false;
                }
            }
            keys.push_back(std::move(key));
        }
    }

    // Reads a type letter and its data, as in s 'text' or d 16. Both tokens are consumed before
    // either is checked, and v is usable only after true.
    bool value(ScriptValue& v) {
        Token type = next();
        Token data = next();
        if (type.kind != Token::Word || (data.kind != Token::Word && data.kind != Token::Text)) {
            return false;
        }
        const std::u16string t = foldCase(type.text);
        if (t == u"S") {
            v.type = REG_SZ;
            v.text = data.text;
            return true;
        }
        if (t == u"E") {
            v.type = REG_EXPAND_SZ;
            v.text = data.text;
            return true;
        }
        if (t == u"D") {
            const std::string digits = toUtf8(data.text);
            char* end = nullptr;
            // Base 0 lets the prefix choose the base: "16" and "0x10" both give 16, and "010"
            // gives 8.
            const unsigned long n = std::strtoul(digits.c_str(), &end, 0);
            // A non-null *end means trailing characters, as in "12x". The range test matters where
            // unsigned long is wider than 32 bits.
            if (digits.empty() || *end || n > 0xFFFFFFFFul) {
                return false;
            }
            v.type = REG_DWORD;
            v.number = static_cast<DWORD>(n);
            return true;
        }
        return false;
    }

    // Restores m_ok with the position, so a bad replacement counts only when its token is really
    // read.
    Token peek() {
        const size_t at = m_pos;
        const bool ok = m_ok;
        Token t = next();
        m_pos = at;
        m_ok = ok;
        return t;
    }

    static bool space(char16_t c) {
        return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f';
    }

    // A word ends at a space, brace, "=" or quote, while within quotes these are plain text and a
    // doubled quote stands for one: 'it''s' gives it's. Replacement happens after the token is cut
    // out, so a value with spaces or braces cannot add tokens.
    Token next() {
        while (m_pos < m_text.size() && space(m_text[m_pos])) {
            ++m_pos;
        }
        if (m_pos >= m_text.size()) {
            return {Token::End, {}};
        }
        const char16_t c = m_text[m_pos];
        if (c == u'{' || c == u'}' || c == u'=') {
            ++m_pos;
            return {c == u'{' ? Token::Open : c == u'}' ? Token::Close : Token::Equals, {}};
        }
        std::u16string raw;
        Token::Kind kind = Token::Word;
        if (c == u'\'') {
            kind = Token::Text;
            ++m_pos;
            while (true) {
                if (m_pos >= m_text.size()) {
                    // The quote was never closed. The End token also makes a surrounding body
                    // fail.
                    m_ok = false;
                    return {Token::End, {}};
                }
                if (m_text[m_pos] == u'\'') {
                    if (m_pos + 1 < m_text.size() && m_text[m_pos + 1] == u'\'') {
                        raw += u'\'';
                        m_pos += 2;
                        continue;
                    }
                    ++m_pos;
                    break;
                }
                raw += m_text[m_pos++];
            }
        } else {
            while (m_pos < m_text.size() && !space(m_text[m_pos]) && m_text[m_pos] != u'{' &&
                   m_text[m_pos] != u'}' && m_text[m_pos] != u'=' && m_text[m_pos] != u'\'') {
                raw += m_text[m_pos++];
            }
        }
        return {kind, replaced(raw)};
    }

    // Swaps each %NAME% for its value, ignoring ASCII case; the first match in the list wins. "%%"
    // gives one percent sign, so "50%%" becomes "50%". Inserted values are not scanned again. An
    // unknown name or an unpaired "%" clears m_ok, which fails the parse later.
    std::u16string replaced(const std::u16string& raw) {
        std::u16string out;
        for (size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] != u'%') {
                out += raw[i];
                continue;
            }
            const size_t close = raw.find(u'%', i + 1);
            if (close == std::u16string::npos) {
                m_ok = false;
                return out;
            }
            const std::u16string name = raw.substr(i + 1, close - i - 1);
            // Moves to the closing "%"; the loop's increment then steps past it.
            i = close;
            if (name.empty()) {
                out += u'%';
                continue;
            }
            bool found = false;
            for (const auto& r : m_replacements) {
                if (compareIgnoringAsciiCase(r.name, name) == 0) {
                    out += r.value;
                    found = true;
                    break;
                }
            }
            if (!found) {
                m_ok = false;
            }
        }
        return out;
    }

    std::u16string m_text;
    const std::vector<Replacement>& m_replacements;
    size_t m_pos = 0;
    bool m_ok = true;
};

// A null name addresses the key's default value. String sizes are in bytes and include the
// terminating NUL: "ab" is stored as (2 + 1) * 2 = 6 bytes.
LONG setValue(HKEY key, const ScriptValue& v) {
    const char16_t* name = v.name.empty() ? nullptr : v.name.c_str();
    if (v.type == REG_DWORD) {
        return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v.number),
                              sizeof v.number);
    }
    return RegSetValueExW(key, name, 0, v.type, reinterpret_cast<const BYTE*>(v.text.c_str()),
                          static_cast<DWORD>((v.text.size() + 1) * sizeof(char16_t)));
}

// What is already gone counts as removed, so a removal can be repeated.
LONG ignoreMissing(LONG error) {
    return error == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : error;
}

// Creates the key, then its default value, its values and its subkeys, each subkey relative to the
// handle opened here.
LONG registerKey(HKEY parent, const ScriptKey& key) {
    if (key.flag == Flag::Delete || key.flag == Flag::ForceRemove) {
        if (LONG e = ignoreMissing(RegDeleteTreeW(parent, key.name.c_str())); e != ERROR_SUCCESS) {
            return e;
        }
        // Values and keys nested in a Delete entry are never looked at.
        if (key.flag == Flag::Delete) {
            return ERROR_SUCCESS;
        }
    }
    HKEY handle = nullptr;
    // Opens the key if it exists, so without ForceRemove old values that the script does not name
    // survive.
    LONG error = RegCreateKeyExW(parent, key.name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                 KEY_ALL_ACCESS, nullptr, &handle, nullptr);
    if (error != ERROR_SUCCESS) {
        return error;
    }
    if (key.defaultValue) {
        error = setValue(handle, *key.defaultValue);
    }
    // The loops test error in their conditions, so a failure skips the rest but still reaches
    // RegCloseKey.
    for (size_t i = 0; error == ERROR_SUCCESS && i < key.values.size(); ++i) {
        error = setValue(handle, key.values[i]);
    }
    for (size_t i = 0; error == ERROR_SUCCESS && i < key.keys.size(); ++i) {
        error = registerKey(handle, key.keys[i]);
    }
    RegCloseKey(handle);
    return error;
}

LONG unregisterKey(HKEY parent, const ScriptKey& key) {
    if (key.flag == Flag::Delete) {
        return ERROR_SUCCESS;
    }
    if (key.flag != Flag::NoRemove) {
        // Takes the whole tree, including entries the script does not list. Flags of nested keys
        // are not consulted, so a NoRemove key below a plain one goes too.
        return ignoreMissing(RegDeleteTreeW(parent, key.name.c_str()));
    }
    HKEY handle = nullptr;
    LONG error = RegOpenKeyExW(parent, key.name.c_str(), 0, KEY_ALL_ACCESS, &handle);
    if (error != ERROR_SUCCESS) {
        // A missing key has nothing below it to remove.
        return ignoreMissing(error);
    }
    for (size_t i = 0; error == ERROR_SUCCESS && i < key.values.size(); ++i) {
        error = ignoreMissing(RegDeleteValueW(handle, key.values[i].name.c_str()));
    }
    for (size_t i = 0; error == ERROR_SUCCESS && i < key.keys.size(); ++i) {
        // Each nested key follows its own flag here, since the parent stays.
        error = unregisterKey(handle, key.keys[i]);
    }
    RegCloseKey(handle);
    return error;
}

// Only HKEY_CLASSES_ROOT is subject to the per-user choice; other roots are used as named. Pair
// with closeRoot.
LONG openRoot(HKEY predefined, HKEY* key) {
    if (predefined == HKEY_CLASSES_ROOT) {
        return openRegistrationRoot(key);
    }
    *key = predefined;
    return ERROR_SUCCESS;
}

// Predefined roots were not opened here and are left alone; only the per-user handle from
// openRegistrationRoot is closed.
void closeRoot(HKEY key) {
    if (key != HKEY_CLASSES_ROOT && key != HKEY_CURRENT_USER && key != HKEY_LOCAL_MACHINE) {
        RegCloseKey(key);
    }
}

// The subkey that holds the library's path, chosen by the pointer size of this build.
const char16_t* platformKey() {
    return sizeof(void*) == 8 ? u"win64" : u"win32";
}

// The standard marshaller of interfaces described by a type library.
const char16_t kTypeLibMarshaller[] = u"{00020424-0000-0000-C000-000000000046}";

// Creates every missing key along the path in one call and writes one string; a null name means
// the default value.
LONG setText(HKEY parent, const std::u16string& path, const char16_t* name,
             std::u16string_view text) {
    HKEY key = nullptr;
    LONG error = RegCreateKeyExW(parent, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                 KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (error != ERROR_SUCCESS) {
        return error;
    }
    // A view need not end in a NUL, and the size written below includes one, hence the copy.
    const std::u16string value(text);
    error = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>((value.size() + 1) * sizeof(char16_t)));
    RegCloseKey(key);
    return error;
}

// Version numbers in key names are hexadecimal without leading zeros: 1 and 10 give "1.a". The do
// loop runs at least once, so 0 gives "0".
std::u16string versionText(const TypeLibraryInfo& library) {
    auto hex = [](unsigned v) {
        const char16_t digits[] = u"0123456789abcdef";
        std::u16string out;
        do {
            out.insert(out.begin(), digits[v % 16]);
            v /= 16;
        } while (v);
        return out;
    };
    return hex(library.majorVersion) + u"." + hex(library.minorVersion);
}

} // namespace

void setPerUserRegistration(bool perUser) {
    g_perUser = perUser;
}
bool perUserRegistration() {
    return g_perUser;
}

// Answers either a predefined root or a newly opened handle; closeRoot accepts both, so callers
// need not tell them apart.
LONG openRegistrationRoot(HKEY* key) {
    if (!g_perUser) {
        *key = HKEY_CLASSES_ROOT;
        return ERROR_SUCCESS;
    }
    return RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Classes", 0, nullptr,
                           REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, key, nullptr);
}

HRESULT runRegistrationScript(std::string_view script, const std::vector<Replacement>& replacements,
                              bool doRegister) {
    std::vector<ScriptRoot> roots;
    Parser parser(script, replacements);
    // A script that fails to parse changes nothing in the registry.
    if (!parser.parse(roots)) {
        return DISP_E_EXCEPTION;
    }
    for (const auto& root : roots) {
        HKEY base = nullptr;
        LONG error = openRoot(root.root, &base);
        for (size_t i = 0; error == ERROR_SUCCESS && i < root.keys.size(); ++i) {
            error =
                doRegister ? registerKey(base, root.keys[i]) : unregisterKey(base, root.keys[i]);
        }
        // Null when the root could not be opened.
        if (base) {
            closeRoot(base);
        }
        if (error != ERROR_SUCCESS) {
            return HRESULT_FROM_WIN32(static_cast<DWORD>(error));
        }
    }
    return S_OK;
}

HRESULT registerTypeLibrary(const TypeLibraryInfo& library, std::u16string_view path,
                            std::u16string_view helpFolder) {
    HKEY root = nullptr;
    LONG error = openRegistrationRoot(&root);
    if (error != ERROR_SUCCESS) {
        return TYPE_E_REGISTRYACCESS;
    }
    const std::u16string libid = guidText(library.libid);
    // For version 1.0 the path is "TypeLib\{...}\1.0"; the library's other keys hang below it.
    const std::u16string version = u"TypeLib\\" + libid + u"\\" + versionText(library);
    if (error == ERROR_SUCCESS) {
        error = setText(root, version, nullptr, library.helpString);
    }
    if (error == ERROR_SUCCESS) {
        error = setText(root, version + u"\\0\\" + platformKey(), nullptr, path);
    }
    if (error == ERROR_SUCCESS) {
        error = setText(root, version + u"\\FLAGS", nullptr, u"0");
    }
    if (error == ERROR_SUCCESS) {
        error = setText(root, version + u"\\HELPDIR", nullptr, helpFolder);
    }
    // Each interface names the standard marshaller and points back to the library by its
    // identifier and version.
    for (size_t i = 0; error == ERROR_SUCCESS && i < library.interfaces.size(); ++i) {
        const std::u16string key = u"Interface\\" + guidText(library.interfaces[i].iid);
        error = setText(root, key, nullptr, library.interfaces[i].name);
        if (error == ERROR_SUCCESS) {
            error = setText(root, key + u"\\ProxyStubClsid", nullptr, kTypeLibMarshaller);
        }
        if (error == ERROR_SUCCESS) {
            error = setText(root, key + u"\\ProxyStubClsid32", nullptr, kTypeLibMarshaller);
        }
        if (error == ERROR_SUCCESS) {
            error = setText(root, key + u"\\TypeLib", nullptr, libid);
        }
        if (error == ERROR_SUCCESS) {
            error = setText(root, key + u"\\TypeLib", u"Version", versionText(library));
        }
    }
    closeRoot(root);
    // The detailed registry error is dropped; callers see a single code for every failure.
    return error == ERROR_SUCCESS ? S_OK : TYPE_E_REGISTRYACCESS;
}

HRESULT unregisterTypeLibrary(const TypeLibraryInfo& library) {
    HKEY root = nullptr;
    if (openRegistrationRoot(&root) != ERROR_SUCCESS) {
        return TYPE_E_REGISTRYACCESS;
    }
    LONG error = ERROR_SUCCESS;
    // Deletes a child of a key under the root, with everything below it when tree is set,
    // otherwise only if it has no subkeys. A missing parent is returned as an error for the caller
    // to judge.
    auto removeBelow = [&](const char16_t* parentPath, const std::u16string& child, bool tree) {
        HKEY parent = nullptr;
        LONG e = RegOpenKeyExW(root, parentPath, 0, KEY_ALL_ACCESS, &parent);
        if (e == ERROR_SUCCESS) {
            e = tree ? RegDeleteTreeW(parent, child.c_str()) : RegDeleteKeyW(parent, child.c_str());
            RegCloseKey(parent);
        }
        return e;
    };
    const std::u16string libid = guidText(library.libid);
    const std::u16string libidPath = u"TypeLib\\" + libid;
    // The version goes first, since the LIBID key can be deleted only once no subkey is left.
    error = ignoreMissing(removeBelow(libidPath.c_str(), versionText(library), true));
    if (error == ERROR_SUCCESS) {
        // Another version still registered keeps the LIBID key.
        const LONG e = removeBelow(u"TypeLib", libid, false);
        // RegDeleteKeyW answers ERROR_ACCESS_DENIED for a key that still has subkeys, so that
        // result does not stop the removal.
        if (e != ERROR_SUCCESS && e != ERROR_FILE_NOT_FOUND && e != ERROR_ACCESS_DENIED) {
            error = e;
        }
    }
    for (size_t i = 0; error == ERROR_SUCCESS && i < library.interfaces.size(); ++i) {
        // Interfaces that are not registered are passed over, so a partly registered library can
        // still be removed.
        error = ignoreMissing(removeBelow(u"Interface", guidText(library.interfaces[i].iid), true));
    }
    closeRoot(root);
    return error == ERROR_SUCCESS ? S_OK : TYPE_E_REGISTRYACCESS;
}

} // namespace pwg::com
