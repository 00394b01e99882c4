/*
 * Registry calls answered from two text files, one for the machine and one for the current user. A
 * call turns its handle into a hive, a path and an access mask, takes the hive's file lock, gets
 * the parsed tree and runs a lambda on it. Readers work on a tree shared through an in-process
 * cache. Writers change a copy, which replaces the file by a rename while the lock is still held.
 * Handles hold a path and not a pointer into a tree, so the key is looked up afresh in each
 * operation and may be gone by then.
 */
#include "platform/registry/Registry.h"
#include "platform/base/HandleTable.h"
#include "platform/base/WideText.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Selects the hive's file, the mode it is created with and its slot in the cache of parsed trees.
enum class Hive { Machine, User };

// The bytes are kept as the caller gave them, whatever the type says. Whoever makes a Value must
// set folded to foldCase(name), because lookups compare folded alone.
struct Value {
    std::u16string name;
    std::u16string folded; // the name as names compare
    DWORD type = REG_NONE;
    std::vector<uint8_t> data;
};

// Subkeys sort by folded name, which is also the order they are enumerated and written in; values
// keep the order they were added in. The name keeps the case it was first created with, and a
// hive's root has an empty one. Each child is owned by its parent's map, so a Key pointer holds
// until that entry is erased or the tree goes.
struct Key {
    std::u16string name;
    std::map<std::u16string, std::unique_ptr<Key>> subkeys; // by folded name
    std::vector<Value> values;

    Key() = default;
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    // Takes the subtree apart with a list of its own, not the call stack:
    // a tree read from a file may be deeper than the stack allows.
    ~Key() {
        std::vector<std::unique_ptr<Key>> pending;
        const auto detach = [&pending](Key& key) {
            for (auto& entry : key.subkeys) {
                pending.push_back(std::move(entry.second));
            }
            key.subkeys.clear();
        };
        detach(*this);
        while (!pending.empty()) {
            std::unique_ptr<Key> key = std::move(pending.back());
            pending.pop_back();
            // A detached key has no subkeys left, so when it is destroyed at the end of this pass
            // its own destructor finds nothing to do. That keeps the nesting one level deep
            // however deep the tree is.
            detach(*key);
        }
    }

    Key* find(std::u16string_view child) {
        auto it = subkeys.find(pwg::foldCase(child));
        return it == subkeys.end() ? nullptr : it->second.get();
    }
    // valueName folded as names compare.
    Value* findFoldedValue(std::u16string_view folded) {
        // A linear scan is enough for uniqueness too: parseHive and RegSetValueExW both look here
        // before adding, so a key holds at most one value per folded name.
        for (auto& v : values) {
            if (v.folded == folded) {
                return &v;
            }
        }
        return nullptr;
    }
    Value* findValue(std::u16string_view valueName) {
        return findFoldedValue(pwg::foldCase(valueName));
    }
};

// A copy of the tree below from into the empty key to, made with a list of
// its own rather than by recursion (see ~Key).
void copyTree(const Key& from, Key& to) {
    std::vector<std::pair<const Key*, Key*>> pending{{&from, &to}};
    while (!pending.empty()) {
        // The pair is copied out before pop_back destroys it.
        const auto [source, target] = pending.back();
        pending.pop_back();
        target->name = source->name;
        target->values = source->values;
        for (const auto& [folded, child] : source->subkeys) {
            // The source map is walked in sorted order, so each entry belongs at the end of the
            // target map and the hint saves the search.
            auto& slot =
                target->subkeys.emplace_hint(target->subkeys.end(), folded, nullptr)->second;
            slot = std::make_unique<Key>();
            // The raw pointer stays good while the map grows, since the Key itself lives on the
            // heap.
            pending.emplace_back(child.get(), slot.get());
        }
    }
}

using Path = std::vector<std::u16string>;

// What a key handle refers to. Since it names the key by path, a key deleted by another call or
// process shows up as ERROR_KEY_DELETED on the next use, not as a dangling pointer.
class KeyObject : public pwg::platform::KernelObject {
public:
    Hive hive = Hive::Machine;
    Path path; // below the hive's root
    // The rights asked for when the handle was opened, stored unchanged; onKey and RegCreateKeyExW
    // test them later.
    REGSAM access = 0;
};

// ---- names and paths ----

LONG splitPath(LPCWSTR subKey, Path& out) {
    // Splits at backslashes. A null or empty subKey succeeds with an empty path, which callers
    // take as the handle's own key; out may be partly filled when an error is returned.
    out.clear();
    if (!subKey || !*subKey) {
        return ERROR_SUCCESS;
    }
    std::u16string text(subKey);
    // One trailing backslash is forgiven: "A\B\" gives A and B. With two of them an empty part
    // remains, and the path is refused below, as is a lone "\".
    if (text.back() == u'\\') {
        text.pop_back();
    }
    size_t start = 0;
    // The test is <= and not < so that an empty part at the very end is still looked at and
    // refused: for "A\" left after the trimming, start becomes 2, equal to the size.
    while (start <= text.size()) {
        if (out.size() == PWG_REG_MAX_KEY_DEPTH) {
            return ERROR_INVALID_PARAMETER;
        }
        const size_t end = text.find(u'\\', start);
        const std::u16string part =
            text.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
        if (part.empty()) {
            return ERROR_BAD_PATHNAME;
        }
        if (part.size() > PWG_REG_MAX_KEY_NAME) {
            return ERROR_INVALID_PARAMETER;
        }
        out.push_back(part);
        if (end == std::u16string::npos) {
            break;
        }
        start = end + 1;
    }
    return ERROR_SUCCESS;
}

// Follows the path part by part, ignoring case. An empty path gives root itself, and the first
// missing part gives null.
Key* resolve(Key& root, const Path& path) {
    Key* key = &root;
    for (const auto& part : path) {
        key = key->find(part);
        if (!key) {
            return nullptr;
        }
    }
    return key;
}

// ---- file format ----
// "PWGREG 1", then for every key depth-first a line "[part\part]" ("[]" for
// the root) followed by its values as lines  "name"=type:hexdata . Names are
// UTF-8 with %uXXXX for control characters, '%', '"', ']', '\' inside names
// and unpaired surrogates.

// Appends the name's file form to out: the runs of characters that stand as
// they are in UTF-8, the others as %uXXXX.
void appendEscapedName(std::string& out, std::u16string_view name) {
    static const char* hex = "0123456789ABCDEF";
    size_t run = 0; // where the run of characters standing as they are began
    for (size_t i = 0; i < name.size(); ++i) {
        const char16_t c = name[i];
        const bool high = c >= 0xD800 && c <= 0xDBFF;
        const bool pair =
            high && i + 1 < name.size() && name[i + 1] >= 0xDC00 && name[i + 1] <= 0xDFFF;
        // A valid surrogate pair is stepped over as a unit and stays in the run, so that toUtf8
        // gets both halves together. Half a pair has no UTF-8 form and is escaped below.
        if (pair) {
            ++i;
        } else if (c < 0x20 || c == u'%' || c == u'"' || c == u']' || c == u'\\' || c == 0x7F ||
                   (c >= 0xD800 && c <= 0xDFFF)) {
            // The pending run has to go out before the escape, or the characters would change
            // order.
            if (run < i) {
                out += pwg::toUtf8(name.substr(run, i - run));
            }
            // The code unit as four hex digits: '%' is 0x25 and becomes %u0025, a backslash is
            // 0x5C and becomes %u005C.
            const char escaped[6] = {
                '%', 'u', hex[c >> 12], hex[(c >> 8) & 15], hex[(c >> 4) & 15], hex[c & 15]};
            out.append(escaped, sizeof escaped);
            run = i + 1;
        }
    }
    if (run < name.size()) {
        out += pwg::toUtf8(name.substr(run));
    }
}

// Undoes appendEscapedName: "a%u005Cb" gives a, a backslash and b. Since the backslash comes back
// here, a key line must be split into parts before its names are unescaped.
std::u16string unescapeName(std::string_view text) {
    if (text.find('%') == std::string_view::npos) {
        return pwg::fromUtf8(text);
    }
    std::u16string out;
    size_t i = 0;
    while (i < text.size()) {
        const size_t percent = text.find('%', i);
        const size_t end = percent == std::string_view::npos ? text.size() : percent;
        out += pwg::fromUtf8(text.substr(i, end - i));
        if (percent == std::string_view::npos) {
            break;
        }
        // A full escape takes six characters: the percent sign, the u and four digits. The fifth
        // element of digits stays zero and ends the string for strtoul; four hex digits cannot
        // exceed 0xFFFF, so the cast loses nothing.
        if (percent + 6 <= text.size() && text[percent + 1] == 'u') {
            char digits[5] = {};
            text.copy(digits, 4, percent + 2);
            out += static_cast<char16_t>(std::strtoul(digits, nullptr, 16));
            i = percent + 6;
        } else {
            // A percent sign that starts no full escape stands for itself, and reading goes on
            // right behind it.
            out += u'%';
            i = percent + 1;
        }
    }
    return out;
}

// Depth first, each key before its subkeys in name order; walked with a list
// of its own rather than by recursion.
void writeTree(std::string& out, const Key& root) {
    static const char* hex = "0123456789abcdef";
    std::vector<std::pair<const Key*, std::string>> pending{{&root, std::string()}};
    while (!pending.empty()) {
        // Moved out before pop_back, because the pushes further down may reallocate the list.
        auto [key, path] = std::move(pending.back());
        pending.pop_back();
        out += '[';
        out += path;
        out += "]\n";
        for (const auto& v : key->values) {
            out += '"';
            appendEscapedName(out, v.name);
            out += "\"=";
            out += std::to_string(v.type);
            out += ':';
            // The text grows once by two digits per byte and is then filled in place. The pointer
            // is taken after the resize, which may move the buffer. A value N of type 4 with bytes
            // 01 00 00 00 becomes "N"=4:01000000.
            const size_t at = out.size();
            out.resize(at + 2 * v.data.size());
            char* digits = out.data() + at;
            for (uint8_t b : v.data) {
                *digits++ = hex[b >> 4];
                *digits++ = hex[b & 15];
            }
            out += '\n';
        }
        // Pushed in reverse because the list is taken from its end: the first child by name is
        // then written next, with its whole subtree before its next sibling. parseHive relies on
        // this order for its shortcut, though not for correctness.
        for (auto it = key->subkeys.rbegin(); it != key->subkeys.rend(); ++it) {
            const Key* child = it->second.get();
            std::string childPath = path;
            // The root's path is empty, so a child of it is written as [A] and not [\A]; the next
            // level is [A\B].
            if (!childPath.empty()) {
                childPath += '\\';
            }
            appendEscapedName(childPath, child->name);
            pending.emplace_back(child, std::move(childPath));
        }
    }
}

// Accepts both cases, although writeTree writes lower case. The -1 lets parseHive reject the
// value.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// A damaged line is skipped: the rest of the hive stays readable. A key line
// deeper than the registry allows, or with an empty part, is damaged too (no
// call could have made it, and it would not be written back as it reads),
// and the values under it go with it.
void parseHive(const std::string& text, Key& root) {
    // The key that value lines are added to. It is null after a damaged key line, which drops the
    // values up to the next good one.
    Key* current = &root;
    // The parts of the last key line and the key each prefix of them names:
    // the lines come depth first, so a line mostly repeats its parent's parts.
    std::vector<std::pair<std::string_view, Key*>> walked;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t eol = text.find('\n', pos);
        // A last line without a newline runs to the end of the text; pos then passes the size and
        // ends the loop.
        if (eol == std::string::npos) {
            eol = text.size();
        }
        // A view into text, like the parts kept in walked, so text must not change while parsing.
        // The header line starts with neither a bracket nor a quote and passes through both
        // branches without effect.
        const std::string_view line(text.data() + pos, eol - pos);
        pos = eol + 1;
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            std::string_view inner = line.substr(1, line.size() - 2);
            // A "\" inside a name is escaped, so every one here ends a part.
            const bool emptyPart =
                !inner.empty() && (inner.front() == '\\' || inner.back() == '\\' ||
                                   inner.find("\\\\") != std::string_view::npos);
            // n backslashes separate n + 1 parts, so a count equal to the limit already means one
            // level too many.
            if (emptyPart || static_cast<size_t>(std::count(inner.begin(), inner.end(), '\\')) >=
                                 PWG_REG_MAX_KEY_DEPTH) {
                current = nullptr;
                continue;
            }
            current = &root;
            // For "[]" inner is empty, the loop does not run and current stays at the root.
            for (size_t depth = 0; !inner.empty(); ++depth) {
                const size_t slash = inner.find('\\');
                const std::string_view part = inner.substr(0, slash);
                inner =
                    slash == std::string_view::npos ? std::string_view() : inner.substr(slash + 1);
                // The comparison is on the text as written, without unescaping or folding. After
                // [A\B], the line [A\C] takes A from walked[0] and looks up C alone. A part
                // spelled in another case misses here but still finds its key through subkeys.
                if (depth < walked.size() && walked[depth].first == part) {
                    current = walked[depth].second;
                    continue;
                }
                // The entries from this depth on belong to the branch just left. They must go
                // before the new part is appended, so that walked[depth] again matches its depth.
                walked.resize(std::min(walked.size(), depth));
                const std::u16string name = unescapeName(part);
                auto& slot = current->subkeys[pwg::foldCase(name)];
                // A key named by two lines is one key: the second adds its values to it, and the
                // name keeps the spelling of the first.
                if (!slot) {
                    slot = std::make_unique<Key>();
                    slot->name = name;
                }
                current = slot.get();
                walked.emplace_back(part, current);
            }
        } else if (current && line.size() >= 4 && line.front() == '"') {
            // A quote inside a name is written as an escape, so the first quote followed by = ends
            // the name. In "Port"=1:4100, close is 5 and colon is 8, which leaves Port as the
            // name, 1 as the type and the bytes 41 00.
            const size_t close = line.find("\"=", 1);
            if (close == std::string_view::npos) {
                continue;
            }
            const size_t colon = line.find(':', close + 2);
            if (colon == std::string_view::npos) {
                continue;
            }
            Value v;
            v.name = unescapeName(line.substr(1, close - 1));
            v.folded = pwg::foldCase(v.name);
            v.type = static_cast<DWORD>(std::strtoul(
                std::string(line.substr(close + 2, colon - close - 2)).c_str(), nullptr, 10));
            const std::string_view hex = line.substr(colon + 1);
            // An odd number of digits or a character that is no hex digit spoils the whole value.
            // The byte pushed for a bad pair does no harm, since v is then dropped.
            bool good = hex.size() % 2 == 0;
            v.data.reserve(hex.size() / 2);
            for (size_t i = 0; good && i < hex.size(); i += 2) {
                const int hi = hexDigit(hex[i]);
                const int lo = hexDigit(hex[i + 1]);
                good = hi >= 0 && lo >= 0;
                v.data.push_back(static_cast<uint8_t>(hi * 16 + lo));
            }
            // Of two lines with the same folded name the first is kept.
            if (good && !current->findFoldedValue(v.folded)) {
                current->values.push_back(std::move(v));
            }
        }
    }
}

// ---- hive files ----

std::string userName() {
    // Goes by the effective user, since that is whom the files are opened as. A user without a
    // passwd entry is named by number.
    if (const passwd* pw = getpwuid(geteuid())) {
        return pw->pw_name;
    }
    return std::to_string(geteuid());
}

// Worked out anew on each call, so a changed environment takes effect at once. With root /r the
// files are /r/machine.reg and, for a user known only as number 1000, /r/users/1000.reg.
std::string hiveFile(Hive hive) {
    const std::string root = PwgRegistryRoot();
    return hive == Hive::Machine ? root + "/machine.reg" : root + "/users/" + userName() + ".reg";
}

void makeFolders(const std::string& path) {
    // Starts at 1 to skip the leading slash and makes the folder before each later one: /a/b/c.reg
    // gives /a and /a/b. The results of mkdir are not looked at, as existing folders fail too; a
    // real failure shows when the caller opens its file again.
    for (size_t i = 1; i < path.size(); ++i) {
        if (path[i] == '/') {
            ::mkdir(path.substr(0, i).c_str(), 0755);
        }
    }
}

// The rest of the open file, appended to out; false when reading fails.
bool readRest(int fd, std::string& out) {
    // Straight into the text, sized by the file: one allocation, no copy.
    struct stat info {};
    // The one byte beyond the file's size leaves room for the read that returns 0 at the end. A
    // file of 100 bytes gets 101, is read at once, and the text need not grow just to find the
    // end.
    size_t room =
        ::fstat(fd, &info) == 0 && info.st_size > 0 ? static_cast<size_t>(info.st_size) + 1 : 4096;
    size_t used = out.size();
    ssize_t n = 0;
    for (;;) {
        // Reached at the start, and again when the file turns out longer than expected; from then
        // on the text doubles each time it fills up.
        if (used == out.size()) {
            out.resize(used + room);
            room = out.size();
        }
        n = ::read(fd, out.data() + used, out.size() - used);
        if (n <= 0) {
            break;
        }
        used += static_cast<size_t>(n);
    }
    // Cuts off the unused room, also after a failed read.
    out.resize(used);
    return n == 0;
}

// Whether the open file, read from its start, holds exactly text. Reads
// through a buffer of its own and stops at the first difference, so that
// an unchanged file costs no copy of its text.
bool holdsText(int fd, const std::string& text) {
    struct stat info {};
    // A different size settles it without reading anything.
    if (::fstat(fd, &info) != 0 || static_cast<uint64_t>(info.st_size) != text.size()) {
        return false;
    }
    char buffer[16384];
    size_t done = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            return done == text.size();
        }
        const size_t got = static_cast<size_t>(n);
        // The file may have grown since fstat, so the length is checked first to keep memcmp
        // within text.
        if (got > text.size() - done || std::memcmp(buffer, text.data() + done, got) != 0) {
            return false;
        }
        done += got;
    }
}

// Writes the text to a temporary file beside the target and renames it over the target. Being in
// the same folder, the rename replaces the file in one step: whoever opens it gets the old text or
// the new one, not a part. On failure the old file stays and the temporary one is removed.
bool writeWhole(const std::string& file, const std::string& text, mode_t mode) {
    const std::string temp = file + ".new." + std::to_string(getpid());
    const int fd =
        ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) {
        return false;
    }
    size_t done = 0;
    while (done < text.size()) {
        // write may take less than it was offered, so the loop goes on from where it stopped.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) {
            ::close(fd);
            ::unlink(temp.c_str());
            return false;
        }
        done += static_cast<size_t>(n);
    }
    // close comes before the rename because it can still report a failed write, and then the old
    // file must stay.
    if (::close(fd) != 0 || ::rename(temp.c_str(), file.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

// The tree of each hive as last parsed, with the text it was parsed from.
// A call still reads the file, under the lock, every time, and parses it
// again only when its text differs: the calls that walk a tree key by key
// then parse it once, and no change to the file goes unseen. Readers share
// the tree, so nothing may change it.
struct ParsedHive {
    // The path is part of the match, because the registry root can change while the process runs.
    std::string file;
    // Shared, so that a call can compare against it outside the mutex while another thread
    // replaces the entry.
    std::shared_ptr<const std::string> text;
    std::shared_ptr<Key> root;
};

// The tree of the hive file's text as it is now (a missing file is an empty
// hive); false when the file cannot be read.
bool currentTree(Hive hive, const std::string& file, std::shared_ptr<Key>& tree) {
    // Guards the cache entries and nothing more; reading and parsing happen outside it. Two
    // threads may therefore parse the same text at once. Each returns its own tree, and the one
    // that stores last stays in the cache.
    static std::mutex mutex;
    // Never destroyed: a call on another thread may still come at exit.
    static ParsedHive* const parsed = new ParsedHive[2];
    ParsedHive& entry = parsed[hive == Hive::Machine ? 0 : 1];
    std::shared_ptr<const std::string> lastText;
    std::shared_ptr<Key> lastRoot;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (entry.root && entry.file == file) {
            lastText = entry.text;
            lastRoot = entry.root;
        }
    }
    auto text = std::make_shared<std::string>();
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT) {
            return false;
        }
        // Empty text stands for a missing file, so a tree parsed from no text can be used again.
        if (lastRoot && lastText->empty()) {
            tree = std::move(lastRoot);
            return true;
        }
    } else {
        struct Close {
            int fd;
            ~Close() { ::close(fd); }
        } closeFile{fd};
        if (lastRoot && holdsText(fd, *lastText)) {
            tree = std::move(lastRoot);
            return true;
        }
        // holdsText has moved the file position, so reading starts over from the beginning.
        if (::lseek(fd, 0, SEEK_SET) != 0 || !readRest(fd, *text)) {
            return false;
        }
    }
    auto root = std::make_shared<Key>();
    parseHive(*text, *root);
    const std::lock_guard<std::mutex> lock(mutex);
    entry.file = file;
    // The text can be given away after parsing, because the keys hold copies of their names and
    // data.
    entry.text = std::move(text);
    entry.root = root;
    tree = std::move(root);
    return true;
}

// Runs op on the hive's tree under the hive's lock; a writing op that
// answers success with *changed set has its tree written back. A reading op
// gets the shared tree and must leave it as it is.
template <class Op> LONG withHive(Hive hive, bool write, Op op) {
    // op must not enter withHive for the same hive when either of the two calls writes: the inner
    // call locks through a descriptor of its own and would wait for the outer one for ever. That
    // is why the callers run classesHive beforehand.
    const std::string file = hiveFile(hive);
    const std::string lockFile = file + ".lock";
    int lockFd = -1;
    if (write) {
        const mode_t mode = hive == Hive::Machine ? 0644 : 0600;
        lockFd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, mode);
        if (lockFd < 0 && errno == ENOENT) {
            // The first write of a hive makes its folders.
            makeFolders(file);
            lockFd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, mode);
        }
        if (lockFd < 0) {
            return ERROR_ACCESS_DENIED;
        }
    } else {
        // A reader does not create the lock file. Without one it goes on unlocked, and the rename
        // in writeWhole still gives it one whole version of the hive.
        lockFd = ::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (lockFd >= 0) {
        // The lock sits on a separate file because the rename gives the hive file a new inode, and
        // a lock on the old one would no longer keep anyone out. A signal that interrupts the wait
        // starts it again.
        while (::flock(lockFd, write ? LOCK_EX : LOCK_SH) != 0 && errno == EINTR) {
        }
    }
    // Closing the descriptor gives up the lock. Declared before the trees, this is destroyed after
    // them, so the lock covers reading, op and writing back.
    struct Unlock {
        int fd;
        ~Unlock() {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    } unlock{lockFd};

    std::shared_ptr<Key> shared;
    if (!currentTree(hive, file, shared)) {
        return ERROR_CANTREAD;
    }
    bool changed = false;
    if (!write) {
        return op(*shared, changed);
    }
    // A writing op changes a copy of its own.
    Key root;
    // The cached tree may be in use by other threads and must go on matching its cached text. A
    // failed op also needs no undoing, as its copy is simply dropped.
    copyTree(*shared, root);
    shared.reset();
    const LONG result = op(root, changed);
    // An op that changed nothing leaves the file untouched. The cache is not updated here; the
    // next call sees that the text differs and parses it again.
    if (write && changed && result == ERROR_SUCCESS) {
        std::string out = "PWGREG 1\n";
        writeTree(out, root);
        if (!writeWhole(file, out, hive == Hive::Machine ? 0644 : 0600)) {
            return ERROR_ACCESS_DENIED;
        }
    }
    return result;
}

// ---- handles ----

const Path kClasses{u"Software", u"Classes"};

// What a handle stands for during one call, copied out of the handle's object so that the call
// works on values of its own.
struct Target {
    Hive hive = Hive::Machine;
    Path path;
    REGSAM access = KEY_ALL_ACCESS;
    // Set for HKEY_CLASSES_ROOT itself, whose hive is still to be chosen by path. A key opened
    // below it has a fixed hive and leaves this false.
    bool classesRoot = false;
};

// The predefined keys are recognised by value before the handle table is asked and carry full
// access. A handle that is no registry key gives nullopt.
std::optional<Target> targetOf(HKEY key) {
    if (key == HKEY_LOCAL_MACHINE) {
        return Target{Hive::Machine, {}, KEY_ALL_ACCESS, false};
    }
    if (key == HKEY_CURRENT_USER) {
        return Target{Hive::User, {}, KEY_ALL_ACCESS, false};
    }
    if (key == HKEY_CLASSES_ROOT) {
        return Target{Hive::Machine, kClasses, KEY_ALL_ACCESS, true};
    }
    auto object = pwg::platform::handleAs<KeyObject>(key);
    if (!object) {
        return std::nullopt;
    }
    return Target{object->hive, object->path, object->access, false};
}

Path joined(const Path& a, const Path& b) {
    Path out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// Where a path below HKEY_CLASSES_ROOT lives: the user's copy when the user's
// hive has the key, else the machine's.
Hive classesHive(const Path& below) {
    bool inUser = false;
    // The result is not used: when the user's hive cannot be read, inUser stays false and the
    // machine's hive is taken.
    withHive(Hive::User, false, [&](Key& root, bool&) {
        inUser = resolve(root, joined(kClasses, below)) != nullptr;
        return ERROR_SUCCESS;
    });
    return inUser ? Hive::User : Hive::Machine;
}

// The handle table keeps the object from here on, until RegCloseKey releases it.
HKEY newHandle(Hive hive, Path path, REGSAM access) {
    auto object = std::make_shared<KeyObject>();
    object->hive = hive;
    object->path = std::move(path);
    object->access = access;
    return reinterpret_cast<HKEY>(pwg::platform::registerHandle(object));
}

// Names as stored, for the handle's path (keeps the case of the tree).
Path storedNames(Key& root, const Path& path) {
    Path out;
    Key* key = &root;
    for (const auto& part : path) {
        // From the first missing part on, the names are taken as the caller wrote them.
        // RegOpenKeyExW needs this for a predefined root that the hive does not hold yet.
        key = key ? key->find(part) : nullptr;
        out.push_back(key ? key->name : part);
    }
    return out;
}

// Resolves the handle's own key for an operation. On HKEY_CLASSES_ROOT the
// hive is the one that holds below, the path the operation acts on under
// the handle's key (the user's when the user has that path, else the
// machine's), so each path resolves on its own.
template <class Op>
LONG onKey(HKEY handle, bool write, REGSAM needed, Op op, const Path& below = {}) {
    auto target = targetOf(handle);
    if (!target) {
        return ERROR_INVALID_HANDLE;
    }
    // All needed bits must be present, not just one of them.
    if ((target->access & needed) != needed) {
        return ERROR_ACCESS_DENIED;
    }
    if (target->classesRoot) {
        target->hive = classesHive(below);
    }
    const bool predefined = reinterpret_cast<uintptr_t>(handle) >= 0x80000000u &&
                            reinterpret_cast<uintptr_t>(handle) <= 0x80000002u;
    return withHive(target->hive, write, [&](Key& root, bool& changed) -> LONG {
        Key* key = resolve(root, target->path);
        // A reading call on a predefined root the hive lacks sees it empty,
        // without adding it to the shared tree.
        Key missingRoot;
        // In effect this concerns HKEY_CLASSES_ROOT: the other predefined keys have an empty path,
        // which resolves to the root of any tree.
        if (!key && predefined && !write) {
            key = &missingRoot;
        } else if (!key && predefined) {
            // A predefined root always exists, even in an empty hive.
            Key* walk = &root;
            // changed is left alone here. Keys made on the way reach the file only if op itself
            // changes something, so a failed delete does not write them.
            for (const auto& part : target->path) {
                auto& slot = walk->subkeys[pwg::foldCase(part)];
                if (!slot) {
                    slot = std::make_unique<Key>();
                    slot->name = part;
                }
                walk = slot.get();
            }
            key = walk;
        }
        // The handle outlived its key.
        if (!key) {
            return ERROR_KEY_DELETED;
        }
        return op(root, *key, changed, *target);
    });
}

// Capacities count the terminating zero, so a name of 3 units needs room for 4.
bool fits(DWORD* capacity, size_t units) {
    return capacity && *capacity >= units + 1;
}

} // namespace

// PWG_REGISTRY_ROOT wins, then a folder under HOME, then one under /tmp. A variable set to an
// empty string counts as not set.
std::string PwgRegistryRoot() {
    if (const char* root = std::getenv("PWG_REGISTRY_ROOT"); root && *root) {
        return root;
    }
    const char* home = std::getenv("HOME");
    std::string base = home && *home ? home : "/tmp";
    return base + "/.local/share/paperwing/registry";
}

// Opens the key, creating whatever parts of the path are missing. All of them are made in one
// write, so a failure leaves none behind, and result and disposition are not touched.
extern "C" LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPWSTR, DWORD, REGSAM access,
                                LPSECURITY_ATTRIBUTES, PHKEY result, LPDWORD disposition) {
    if (!result) {
        return ERROR_INVALID_PARAMETER;
    }
    Path parts;
    if (LONG error = splitPath(subKey, parts); error != ERROR_SUCCESS) {
        return error;
    }
    auto target = targetOf(key);
    if (!target) {
        return ERROR_INVALID_HANDLE;
    }
    if (target->classesRoot) {
        // Chosen by the whole path: a key the user's hive already has is opened there, while one
        // that neither hive has is created in the machine's.
        target->hive = classesHive(parts);
    }
    // An empty subKey creates nothing below the handle, so it needs no right to create.
    if (!parts.empty() && (target->access & KEY_CREATE_SUB_KEY) == 0) {
        return ERROR_ACCESS_DENIED;
    }
    // The handle's own depth counts too, including the two levels of Software\Classes. A deeper
    // key would be written but dropped by parseHive on the next reading.
    if (target->path.size() + parts.size() > PWG_REG_MAX_KEY_DEPTH) {
        return ERROR_INVALID_PARAMETER;
    }
    Path full;
    bool created = false;
    const LONG error = withHive(target->hive, true, [&](Key& root, bool& changed) -> LONG {
        Key* walk = &root;
        for (const auto& part : target->path) {
            Key* next = walk->find(part);
            if (!next) {
                // These parents set changed but not created, because the disposition speaks of the
                // key the caller asked for.
                if (key == HKEY_CLASSES_ROOT) { // Software\Classes may not exist yet
                    auto& slot = walk->subkeys[pwg::foldCase(part)];
                    slot = std::make_unique<Key>();
                    slot->name = part;
                    next = slot.get();
                    changed = true;
                } else {
                    return ERROR_KEY_DELETED;
                }
            }
            walk = next;
        }
        for (const auto& part : parts) {
            Key* next = walk->find(part);
            if (!next) {
                auto& slot = walk->subkeys[pwg::foldCase(part)];
                slot = std::make_unique<Key>();
                slot->name = part;
                next = slot.get();
                changed = true;
                created = true;
            }
            walk = next;
        }
        // Taken inside the op, since the tree is gone once withHive returns. The handle gets the
        // stored spelling, whatever case the caller used.
        full = storedNames(root, joined(target->path, parts));
        return ERROR_SUCCESS;
    });
    if (error != ERROR_SUCCESS) {
        return error;
    }
    if (disposition) {
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    }
    *result = newHandle(target->hive, full, access);
    return ERROR_SUCCESS;
}

// Gives a new handle even for an empty subKey, to be closed on its own. The access asked for is
// stored in it and tested when the handle is used.
extern "C" LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM access, PHKEY result) {
    if (!result) {
        return ERROR_INVALID_PARAMETER;
    }
    Path parts;
    if (LONG error = splitPath(subKey, parts); error != ERROR_SUCCESS) {
        return error;
    }
    auto target = targetOf(key);
    if (!target) {
        return ERROR_INVALID_HANDLE;
    }
    if (target->classesRoot) {
        target->hive = classesHive(parts);
    }
    // A predefined key opened without a subKey succeeds even when its hive lacks it, in line with
    // onKey, which shows it as empty.
    const bool predefinedRoot = parts.empty() && reinterpret_cast<uintptr_t>(key) >= 0x80000000u;
    Path full;
    const LONG error = withHive(target->hive, false, [&](Key& root, bool&) -> LONG {
        const Path wanted = joined(target->path, parts);
        if (!predefinedRoot && !resolve(root, wanted)) {
            return ERROR_FILE_NOT_FOUND;
        }
        full = storedNames(root, wanted);
        return ERROR_SUCCESS;
    });
    if (error != ERROR_SUCCESS) {
        return error;
    }
    *result = newHandle(target->hive, full, access);
    return ERROR_SUCCESS;
}

extern "C" LONG RegCloseKey(HKEY key) {
    // Predefined keys are not in the handle table, so closing one succeeds without releasing
    // anything.
    if (reinterpret_cast<uintptr_t>(key) >= 0x80000000u &&
        reinterpret_cast<uintptr_t>(key) <= 0x80000003u) {
        return ERROR_SUCCESS;
    }
    if (!pwg::platform::handleAs<KeyObject>(key)) {
        return ERROR_INVALID_HANDLE;
    }
    pwg::platform::releaseHandle(key);
    return ERROR_SUCCESS;
}

extern "C" LONG RegSetValueExW(HKEY key, LPCWSTR name, DWORD, DWORD type, const BYTE* data,
                               DWORD size) {
    // A null name means the value with the empty name, here and in the query and delete calls.
    const std::u16string valueName = name ? name : u"";
    // Null data is accepted for a size of 0 and stores an empty value.
    if (valueName.size() > PWG_REG_MAX_VALUE_NAME || (!data && size)) {
        return ERROR_INVALID_PARAMETER;
    }
    return onKey(key, true, KEY_SET_VALUE, [&](Key&, Key& k, bool& changed, const Target&) {
        Value* v = k.findValue(valueName);
        if (!v) {
            k.values.push_back(Value{valueName, pwg::foldCase(valueName), type, {}});
            // Taken after push_back, which may move the values.
            v = &k.values.back();
        }
        v->type = type;
        // size counts bytes. The old data is replaced whole, and no terminating zero is added to
        // strings.
        v->data.assign(data, data + size);
        changed = true;
        return ERROR_SUCCESS;
    });
}

extern "C" LONG RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD, LPDWORD type, LPBYTE data,
                                 LPDWORD size) {
    if (data && !size) {
        return ERROR_INVALID_PARAMETER;
    }
    const std::u16string valueName = name ? name : u"";
    return onKey(key, false, KEY_QUERY_VALUE, [&](Key&, Key& k, bool&, const Target&) -> LONG {
        const Value* v = k.findValue(valueName);
        if (!v) {
            return ERROR_FILE_NOT_FOUND;
        }
        // Set before the size check, so a caller told ERROR_MORE_DATA learns the type as well.
        if (type) {
            *type = v->type;
        }
        const DWORD needed = static_cast<DWORD>(v->data.size());
        // Without data the call just reports the size. For 6 bytes of value and a *size of 4,
        // *size becomes 6 and nothing is copied, so the caller can repeat the call with enough
        // room.
        if (data) {
            if (*size < needed) {
                *size = needed;
                return ERROR_MORE_DATA;
            }
            // An empty vector may have a null data pointer, which memcpy must not be given even
            // for 0 bytes.
            if (needed) {
                std::memcpy(data, v->data.data(), needed);
            }
        }
        if (size) {
            *size = needed;
        }
        return ERROR_SUCCESS;
    });
}

extern "C" LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD,
                              LPWSTR keyClass, LPDWORD classLength, PFILETIME lastWrite) {
    if (!name || !nameLength) {
        return ERROR_INVALID_PARAMETER;
    }
    return onKey(key, false, KEY_ENUMERATE_SUB_KEYS,
                 [&](Key&, Key& k, bool&, const Target&) -> LONG {
                     // The index counts in the tree as it is at this call. Keys added or deleted
                     // between two calls shift the rest, so a loop that deletes while counting up
                     // skips some.
                     if (index >= k.subkeys.size()) {
                         return ERROR_NO_MORE_ITEMS;
                     }
                     auto it = k.subkeys.begin();
                     std::advance(it, index);
                     const std::u16string& found = it->second->name;
                     // nameLength comes in as the room with the zero and goes out as the length
                     // without it. When the name does not fit it is left as it was.
                     if (!fits(nameLength, found.size())) {
                         return ERROR_MORE_DATA;
                     }
                     pwg::copyWide(found, name, *nameLength);
                     *nameLength = static_cast<DWORD>(found.size());
                     if (keyClass && classLength && *classLength) {
                         keyClass[0] = 0;
                     }
                     if (classLength) {
                         *classLength = 0;
                     }
                     if (lastWrite) {
                         *lastWrite = FILETIME{0, 0};
                     }
                     return ERROR_SUCCESS;
                 });
}

extern "C" LONG RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD,
                              LPDWORD type, LPBYTE data, LPDWORD size) {
    if (!name || !nameLength || (data && !size)) {
        return ERROR_INVALID_PARAMETER;
    }
    return onKey(key, false, KEY_QUERY_VALUE, [&](Key&, Key& k, bool&, const Target&) -> LONG {
        if (index >= k.values.size()) {
            return ERROR_NO_MORE_ITEMS;
        }
        const Value& v = k.values[index];
        // Both the name and the data are checked before anything is copied, so a call that fails
        // for lack of room can be repeated with the same index.
        if (!fits(nameLength, v.name.size())) {
            return ERROR_MORE_DATA;
        }
        const DWORD needed = static_cast<DWORD>(v.data.size());
        if (data && *size < needed) {
            *size = needed;
            return ERROR_MORE_DATA;
        }
        pwg::copyWide(v.name, name, *nameLength);
        *nameLength = static_cast<DWORD>(v.name.size());
        if (type) {
            *type = v.type;
        }
        if (data && needed) {
            std::memcpy(data, v.data.data(), needed);
        }
        if (size) {
            *size = needed;
        }
        return ERROR_SUCCESS;
    });
}

extern "C" LONG RegQueryInfoKeyW(HKEY key, LPWSTR keyClass, LPDWORD classLength, LPDWORD,
                                 LPDWORD subKeys, LPDWORD maxSubKeyLength, LPDWORD maxClassLength,
                                 LPDWORD values, LPDWORD maxValueNameLength, LPDWORD maxValueLength,
                                 LPDWORD securityDescriptorSize, PFILETIME lastWrite) {
    // Name lengths are in 16-bit units without the terminating zero, so a caller adds one for its
    // buffer; the largest value is in bytes. A key without subkeys or values gives zeros, and null
    // outputs are skipped.
    return onKey(key, false, KEY_QUERY_VALUE, [&](Key&, Key& k, bool&, const Target&) {
        DWORD longestKey = 0;
        for (const auto& [folded, child] : k.subkeys) {
            (void)folded;
            longestKey = std::max<DWORD>(longestKey, static_cast<DWORD>(child->name.size()));
        }
        DWORD longestName = 0;
        DWORD largest = 0;
        for (const auto& v : k.values) {
            longestName = std::max<DWORD>(longestName, static_cast<DWORD>(v.name.size()));
            largest = std::max<DWORD>(largest, static_cast<DWORD>(v.data.size()));
        }
        // Classes and write times are not stored, so they are reported as empty and zero.
        if (keyClass && classLength && *classLength) {
            keyClass[0] = 0;
        }
        if (classLength) {
            *classLength = 0;
        }
        if (subKeys) {
            *subKeys = static_cast<DWORD>(k.subkeys.size());
        }
        if (maxSubKeyLength) {
            *maxSubKeyLength = longestKey;
        }
        if (maxClassLength) {
            *maxClassLength = 0;
        }
        if (values) {
            *values = static_cast<DWORD>(k.values.size());
        }
        if (maxValueNameLength) {
            *maxValueNameLength = longestName;
        }
        if (maxValueLength) {
            *maxValueLength = largest;
        }
        if (securityDescriptorSize) {
            *securityDescriptorSize = 0;
        }
        if (lastWrite) {
            *lastWrite = FILETIME{0, 0};
        }
        return ERROR_SUCCESS;
    });
}

extern "C" LONG RegDeleteValueW(HKEY key, LPCWSTR name) {
    const std::u16string valueName = name ? name : u"";
    return onKey(key, true, KEY_SET_VALUE, [&](Key&, Key& k, bool& changed, const Target&) -> LONG {
        const std::u16string folded = pwg::foldCase(valueName);
        for (auto it = k.values.begin(); it != k.values.end(); ++it) {
            if (it->folded == folded) {
                // The iterator is invalid after the erase, hence the return at once. Values behind
                // this one move down by one index.
                k.values.erase(it);
                changed = true;
                return ERROR_SUCCESS;
            }
        }
        return ERROR_FILE_NOT_FOUND;
    });
}

namespace {

LONG deleteBelow(HKEY key, LPCWSTR subKey, bool tree) {
    Path parts;
    if (LONG error = splitPath(subKey, parts); error != ERROR_SUCCESS) {
        return error;
    }
    // Without a subKey the tree call empties the handle's own key; the plain delete has nothing to
    // name and is refused.
    if (parts.empty() && !tree) {
        return ERROR_INVALID_PARAMETER;
    }
    return onKey(
        key, true, 0,
        [&](Key&, Key& k, bool& changed, const Target&) -> LONG {
            if (parts.empty()) {
                // The key itself stays and loses its contents. If it was already empty, changed
                // stays false and the file is not written.
                changed = !k.subkeys.empty() || !k.values.empty();
                k.subkeys.clear();
                k.values.clear();
                return ERROR_SUCCESS;
            }
            // parts is not empty here, so there is a last one to leave off. The parent is needed
            // because it owns the key to delete.
            Path parentPath(parts.begin(), parts.end() - 1);
            Key* parent = resolve(k, parentPath);
            Key* victim = parent ? parent->find(parts.back()) : nullptr;
            if (!victim) {
                return ERROR_FILE_NOT_FOUND;
            }
            // The plain delete takes a key with its values but refuses one that has subkeys.
            if (!tree && !victim->subkeys.empty()) {
                return ERROR_ACCESS_DENIED;
            }
            // Destroys the key with all below it; victim must not be used after this.
            parent->subkeys.erase(pwg::foldCase(parts.back()));
            changed = true;
            return ERROR_SUCCESS;
        },
        parts);
}

} // namespace

extern "C" LONG RegDeleteKeyW(HKEY key, LPCWSTR subKey) {
    return deleteBelow(key, subKey, false);
}

extern "C" LONG RegDeleteTreeW(HKEY key, LPCWSTR subKey) {
    return deleteBelow(key, subKey, true);
}

// A writing call has replaced the hive file before it returns, so there is nothing left to flush
// and the handle alone is checked.
extern "C" LONG RegFlushKey(HKEY key) {
    return targetOf(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}
