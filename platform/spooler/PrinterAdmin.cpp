/*
 * Implements the printer administration calls on a registry store: drivers, printers and monitors
 * are keys, and driver files lie in a folder below the system directory. They depend on each
 * other: a printer needs a known driver and a port of an installed monitor, and a driver or
 * monitor cannot be deleted while a printer uses it. The calls that add, delete or set something
 * check isAdministrator before they change the store. Most report failure through the last error,
 * but the two printer data calls return the code itself. With CUPS enabled, adding and deleting a
 * printer also adds and deletes its queue.
 */
#include "platform/spooler/PrinterAdmin.h"
#include "platform/base/Module.h"
#include "platform/base/WideText.h"
#include "platform/registry/Registry.h"
#include "platform/spooler/CupsQueues.h"
#include "platform/spooler/SpoolerStore.h"
#include "platform/spooler/StoreValues.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <sys/stat.h>

namespace {

using pwg::spooler::join;
using pwg::spooler::setText;
using pwg::spooler::subkeys;
using pwg::spooler::validName;

constexpr const char16_t* kEnvironmentsKey =
    u"SYSTEM\\CurrentControlSet\\Control\\Print\\Environments";
// The one print processor AddPrinterW accepts, compared without regard to case.
constexpr const char16_t* kPrintProcessor = u"WinPrint";
// Must agree with the "Version-3" at the end of driversKey: drivers of another version are refused
// on adding, and this number is stored with each driver.
constexpr DWORD kDriverVersion = 3;

#if defined(__x86_64__)
// The build's architecture picks both names together. This one is part of the registry path and is
// reported to callers, the other names the folder, so changing either hides drivers already
// installed.
constexpr const char16_t* kEnvironment = u"Windows x64";
constexpr const char* kEnvironmentFolder = "x64";
#elif defined(__aarch64__)
constexpr const char16_t* kEnvironment = u"Windows ARM64";
constexpr const char* kEnvironmentFolder = "arm64";
#else
constexpr const char16_t* kEnvironment = u"Windows NT x86";
constexpr const char* kEnvironmentFolder = "W32X86";
#endif

BOOL fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

bool empty(LPCWSTR text) {
    return !text || !*text;
}

// Any server name counts as remote, even this machine's own; only null or "" means local.
bool isLocal(LPCWSTR server) {
    return empty(server);
}

// Null or "" stands for the build's own environment; another one is refused, since only one
// drivers key and one folder are served.
bool isCurrentEnvironment(LPCWSTR environment) {
    return empty(environment) || pwg::foldCase(environment) == pwg::foldCase(kEnvironment);
}

// Checks the server and environment arguments; sets the last error.
bool checkTarget(LPCWSTR server, LPCWSTR environment) {
    if (!isLocal(server)) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    if (!isCurrentEnvironment(environment)) {
        SetLastError(ERROR_INVALID_ENVIRONMENT);
        return false;
    }
    return true;
}

// Access is granted unless the variable is exactly "denied". It is read at each call, so a change
// takes effect at once.
bool isAdministrator() {
    const char* access = std::getenv("PWG_SPOOLER_ACCESS");
    return !(access && std::strcmp(access, "denied") == 0);
}

// On x86-64 this is SYSTEM\CurrentControlSet\Control\Print\Environments\Windows
// x64\Drivers\Version-3, with one subkey per driver.
std::u16string driversKey() {
    return std::u16string(kEnvironmentsKey) + u"\\" + kEnvironment + u"\\Drivers\\Version-3";
}

// Reads the raw bytes of a value; false when missing.
bool getRaw(HKEY key, LPCWSTR name, DWORD& type, std::vector<BYTE>& data) {
    DWORD size = 0;
    // The first query asks only for the size, the second fetches the bytes. A value that grows in
    // between fails the second query and is reported as missing.
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
        return false;
    }
    data.assign(size, 0);
    return RegQueryValueExW(key, name, nullptr, &type, data.data(), &size) == ERROR_SUCCESS;
}

// A text value, "" when missing or not a text.
std::u16string getText(HKEY key, LPCWSTR name) {
    std::u16string text;
    // The qualified name is needed, as the two-argument function here hides the other. Its result
    // can be dropped because text stays empty on failure.
    pwg::spooler::getText(key, name, text);
    return text;
}

// A list value as its texts (empty texts end the list).
std::vector<std::u16string> getList(HKEY key, LPCWSTR name) {
    DWORD type = 0;
    std::vector<BYTE> data;
    std::vector<std::u16string> list;
    if (!getRaw(key, name, type, data) || type != REG_MULTI_SZ) {
        return list;
    }
    // Whole UTF-16 units only: the division drops an odd last byte. The bytes are copied, not
    // cast, so the vector's alignment does not matter.
    std::u16string all(data.size() / sizeof(char16_t), u'\0');
    if (!all.empty()) {
        std::memcpy(all.data(), data.data(), all.size() * sizeof(char16_t));
    }
    // For "a", NUL, "b", NUL, NUL the ends are found at 1 and 3, and the empty item at 4 stops the
    // loop. A list lacking its final NULs still yields its last text.
    size_t at = 0;
    while (at < all.size()) {
        const size_t end = all.find(u'\0', at);
        const std::u16string item = all.substr(at, end == std::u16string::npos ? end : end - at);
        if (item.empty()) {
            break;
        }
        list.push_back(item);
        if (end == std::u16string::npos) {
            break;
        }
        at = end + 1;
    }
    return list;
}

// Two items "a" and "b" make five units, 10 bytes; an empty list is a single NUL. Items must not
// be empty, because getList would take one as the end of the list.
LONG setList(HKEY key, LPCWSTR name, const std::vector<std::u16string>& list) {
    std::u16string all;
    for (const auto& item : list) {
        all += item;
        all += u'\0';
    }
    all += u'\0';
    return RegSetValueExW(key, name, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(all.data()),
                          static_cast<DWORD>(all.size() * sizeof(char16_t)));
}

// Gives 0 when the value is missing, of another type or not exactly eight bytes long, so callers
// cannot tell those cases from a stored 0.
uint64_t getQword(HKEY key, LPCWSTR name) {
    DWORD type = 0;
    std::vector<BYTE> data;
    uint64_t value = 0;
    if (getRaw(key, name, type, data) && type == REG_QWORD && data.size() == sizeof value) {
        std::memcpy(&value, data.data(), sizeof value);
    }
    return value;
}

// Null on failure, with the reason dropped; callers choose their own error. A key that is returned
// belongs to the caller, who must close it.
HKEY openMachineKey(std::u16string_view path, REGSAM access) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, std::u16string(path).c_str(), 0, access, &key) !=
        ERROR_SUCCESS) {
        return nullptr;
    }
    return key;
}

std::string driverDirectory() {
    char16_t system[4096];
    // A result at or above the buffer size means the path did not fit. The folder is then taken
    // relative to the working directory.
    const UINT length = GetSystemDirectoryW(system, 4096);
    std::string folder = length > 0 && length < 4096 ? pwg::toUtf8(system) : std::string(".");
    return folder + "/spool/drivers/" + kEnvironmentFolder;
}

// mkdir -p; answers 0 or an error code.
DWORD makeFolders(const std::string& path) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (error) {
        return PwgErrorFromErrno(error.value());
    }
    // Confirms that the path now leads to a directory, since something else may already have had
    // that name.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? ERROR_SUCCESS
                                                                 : ERROR_PATH_NOT_FOUND;
}

// True for a single path component. Names are appended to a folder, so a separator or ".." would
// lead out of it.
bool isPlainName(std::u16string_view name) {
    return !name.empty() && name != u"." && name != u".." &&
           name.find(u'/') == std::u16string_view::npos &&
           name.find(u'\\') == std::u16string_view::npos;
}

// "/tmp/a.ppd" gives "a.ppd", while a path ending in "/" gives "", which isPlainName then refuses.
// A backslash is not a separator here and stays in the name, which is refused as well.
std::u16string baseName(std::u16string_view path) {
    const size_t slash = path.find_last_of(u'/');
    return std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}

// Brings one driver file into the driver directory and answers its name
// there; sets the last error and answers "" when it cannot.
std::u16string placeDriverFile(const std::string& directory, LPCWSTR file, DWORD flags) {
    // An absolute path is copied in when a copy flag is set; without one it must already be the
    // path inside the driver directory. A bare name must be a regular file there. The caller has
    // to rule out null first, as a view cannot be built from it.
    const std::u16string_view given(file);
    if (!given.empty() && given.front() == u'/') {
        const std::u16string name = baseName(given);
        if (!isPlainName(name)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return {};
        }
        const std::string target = directory + "/" + pwg::toUtf8(name);
        const std::string source = pwg::toUtf8(given);
        if (flags & (APD_COPY_ALL_FILES | APD_COPY_NEW_FILES)) {
            // Copying a file onto itself would fail, so a source that is already the target is
            // left alone.
            if (source != target) {
                std::error_code error;
                std::filesystem::copy_file(
                    source, target, std::filesystem::copy_options::overwrite_existing, error);
                if (error) {
                    SetLastError(PwgErrorFromErrno(error.value()));
                    return {};
                }
            }
        } else if (source != target) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return {};
        }
        return name;
    }
    if (!isPlainName(given)) {
        // An empty name is a bad argument; a relative path with a separator is treated as a file
        // that is not there.
        SetLastError(given.empty() ? ERROR_INVALID_PARAMETER : ERROR_FILE_NOT_FOUND);
        return {};
    }
    struct stat st {};
    const std::string path = directory + "/" + pwg::toUtf8(given);
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return {};
    }
    return std::u16string(given);
}

bool driverExists(LPCWSTR driverName) {
    if (!validName(driverName)) {
        return false;
    }
    HKEY key = openMachineKey(join(driversKey(), driverName), KEY_READ);
    if (key) {
        RegCloseKey(key);
    }
    return key != nullptr;
}

// A key alone is not enough: a monitor counts as installed once its key names a driver DLL.
bool monitorInstalled(std::u16string_view monitor) {
    return !PwgSpoolerMonitorDriver(std::u16string(monitor).c_str()).empty();
}

// The ports of the installed monitors, each with its monitor.
bool findPort(std::u16string_view port, std::u16string* monitorOut = nullptr) {
    // Walks the "Ports" subkeys of each installed monitor and stops at the first name that matches
    // without regard to case. Ports of a monitor without a DLL do not count. The output is left
    // untouched when nothing matches.
    for (const auto& monitor : subkeys(HKEY_LOCAL_MACHINE, PWG_SPOOLER_MONITORS_KEY)) {
        if (!monitorInstalled(monitor)) {
            continue;
        }
        for (const auto& name :
             subkeys(HKEY_LOCAL_MACHINE, join(join(PWG_SPOOLER_MONITORS_KEY, monitor), u"Ports"))) {
            if (pwg::foldCase(name) == pwg::foldCase(port)) {
                if (monitorOut) {
                    *monitorOut = monitor;
                }
                return true;
            }
        }
    }
    return false;
}

// Printers and the texts they keep.
struct PrinterEntry {
    std::u16string name;
    std::u16string port;
    std::u16string driver;
};

std::vector<PrinterEntry> printers() {
    std::vector<PrinterEntry> list;
    for (const auto& name : subkeys(HKEY_LOCAL_MACHINE, PWG_SPOOLER_PRINTERS_KEY)) {
        HKEY key = openMachineKey(join(PWG_SPOOLER_PRINTERS_KEY, name), KEY_READ);
        // A printer whose key cannot be opened, for instance because it was deleted after the
        // listing, is skipped.
        if (!key) {
            continue;
        }
        list.push_back({name, getText(key, u"Port"), getText(key, u"Printer Driver")});
        RegCloseKey(key);
    }
    return list;
}

// One driver as read from the store, with the texts of the widest level.
struct DriverEntry {
    std::u16string name, driverPath, dataFile, configFile, helpFile, monitor, datatype;
    std::u16string dependentFiles; // with its NULs, ending in two
    std::u16string manufacturer, oemUrl, hardwareId, provider;
    uint64_t version = 0;
};

// An absent file stays "", so that a driver without a help file does not report the folder itself
// as one.
std::u16string inDirectory(const std::u16string& directory, const std::u16string& file) {
    return file.empty() ? file : directory + u"/" + file;
}

// The store keeps bare file names and the full paths are made here, so they follow the driver
// directory if it moves. Values that are missing become "" or 0. The caller still owns the key.
DriverEntry readDriver(HKEY key, const std::u16string& name, const std::u16string& directory) {
    DriverEntry d;
    d.name = name;
    d.driverPath = inDirectory(directory, getText(key, u"Driver"));
    d.dataFile = inDirectory(directory, getText(key, u"Data File"));
    d.configFile = inDirectory(directory, getText(key, u"Configuration File"));
    d.helpFile = inDirectory(directory, getText(key, u"Help File"));
    for (const auto& file : getList(key, u"Dependent Files")) {
        d.dependentFiles += inDirectory(directory, file);
        d.dependentFiles += u'\0';
    }
    // Closes the list: files "a" and "b" in "/d" give "/d/a", NUL, "/d/b", NUL, NUL. With no files
    // this NUL is the whole text, which still reads as an empty list.
    d.dependentFiles += u'\0';
    d.monitor = getText(key, u"Monitor");
    d.datatype = getText(key, u"Datatype");
    d.manufacturer = getText(key, u"Manufacturer");
    d.oemUrl = getText(key, u"OEM Url");
    d.hardwareId = getText(key, u"HardwareID");
    d.provider = getText(key, u"Provider");
    d.version = getQword(key, u"DriverVersion");
    return d;
}

// Places texts after the structures of an enumeration buffer.
class TextPacker {
public:
    // No bounds are checked while packing: the buffer must have been measured with size() for the
    // same texts and flags.
    explicit TextPacker(LPBYTE at) : m_at(at) {}
    // A text with its NUL, or a list that already holds its final NULs.
    LPWSTR put(const std::u16string& text, bool withNul = true) {
        // Lists pass false because they carry their own ending; one more NUL would exceed what
        // textSize counted.
        const size_t units = text.size() + (withNul ? 1 : 0);
        auto* out = reinterpret_cast<LPWSTR>(m_at);
        std::memcpy(out, text.data(), text.size() * sizeof(char16_t));
        if (withNul) {
            out[text.size()] = 0;
        }
        m_at += units * sizeof(char16_t);
        return out;
    }
    // Bytes that put() will use for the same arguments; "abc" takes (3 + 1) * 2 = 8. The two must
    // change together.
    static size_t size(const std::u16string& text, bool withNul = true) {
        return (text.size() + (withNul ? 1 : 0)) * sizeof(char16_t);
    }

private:
    LPBYTE m_at;
};

// Serves as the stride of the output array and as the test for a supported level, 0 meaning
// unsupported.
size_t structSize(DWORD level) {
    switch (level) {
    case 1:
        return sizeof(DRIVER_INFO_1W);
    case 2:
        return sizeof(DRIVER_INFO_2W);
    case 3:
        return sizeof(DRIVER_INFO_3W);
    case 6:
        return sizeof(DRIVER_INFO_6W);
    default:
        return 0;
    }
}

// Must count exactly the texts that fill places for the same level. A text added to one function
// only would write past the caller's buffer or leave needed too large.
size_t textSize(const DriverEntry& d, DWORD level) {
    size_t size = TextPacker::size(d.name);
    if (level >= 2) {
        size += TextPacker::size(kEnvironment) + TextPacker::size(d.driverPath) +
                TextPacker::size(d.dataFile) + TextPacker::size(d.configFile);
    }
    if (level >= 3) {
        size += TextPacker::size(d.helpFile) + TextPacker::size(d.dependentFiles, false) +
                TextPacker::size(d.monitor) + TextPacker::size(d.datatype);
    }
    if (level >= 6) {
        // The list of previous names is always empty: one NUL as text and one added by size(), so
        // two units or 4 bytes.
        size += TextPacker::size(std::u16string(1, u'\0')) + TextPacker::size(d.manufacturer) +
                TextPacker::size(d.oemUrl) + TextPacker::size(d.hardwareId) +
                TextPacker::size(d.provider);
    }
    return size;
}

void fill(LPBYTE structure, const DriverEntry& d, DWORD level, TextPacker& texts) {
    // Level 1 is handled apart because its structure starts with the name, whereas the others
    // start with the version number.
    if (level == 1) {
        reinterpret_cast<DRIVER_INFO_1W*>(structure)->pName = texts.put(d.name);
        return;
    }
    // Levels 2, 3 and 6 share their leading members.
    DRIVER_INFO_6W info{};
    info.cVersion = kDriverVersion;
    info.pName = texts.put(d.name);
    info.pEnvironment = texts.put(kEnvironment);
    info.pDriverPath = texts.put(d.driverPath);
    info.pDataFile = texts.put(d.dataFile);
    info.pConfigFile = texts.put(d.configFile);
    if (level >= 3) {
        info.pHelpFile = texts.put(d.helpFile);
        info.pDependentFiles = texts.put(d.dependentFiles, false);
        info.pMonitorName = texts.put(d.monitor);
        info.pDefaultDataType = texts.put(d.datatype);
    }
    if (level >= 6) {
        info.pszzPreviousNames = texts.put(std::u16string(1, u'\0'));
        info.dwlDriverVersion = d.version;
        info.pszMfgName = texts.put(d.manufacturer);
        info.pszOEMUrl = texts.put(d.oemUrl);
        info.pszHardwareID = texts.put(d.hardwareId);
        info.pszProvider = texts.put(d.provider);
    }
    // The widest structure is filled and only its leading bytes are copied out. For level 2 on a
    // 64-bit build that is 48 bytes: the version with its padding, then five pointers. This works
    // only while the smaller structures are exact prefixes of the largest.
    std::memcpy(structure, &info, structSize(level));
}

} // namespace

const char16_t* PwgSpoolerEnvironment() {
    return kEnvironment;
}

// Meant to be called twice: first with no buffer to learn the size, then with one that large. The
// pointers in the result lead into the same buffer, so it must be kept as long as they are used.
extern "C" BOOL EnumPrinterDriversW(LPWSTR name, LPWSTR environment, DWORD level, LPBYTE info,
                                    DWORD size, LPDWORD needed, LPDWORD returned) {
    if (!checkTarget(name, environment)) {
        return FALSE;
    }
    if (structSize(level) == 0) {
        return fail(ERROR_INVALID_LEVEL);
    }
    if (!needed || !returned) {
        return fail(ERROR_INVALID_PARAMETER);
    }
    // The drivers are read once into memory before anything is measured, so the size and the
    // filled buffer describe the same set even if the store changes meanwhile.
    const std::u16string directory = pwg::fromUtf8(driverDirectory());
    std::vector<DriverEntry> drivers;
    for (const auto& driver : subkeys(HKEY_LOCAL_MACHINE, driversKey())) {
        HKEY key = openMachineKey(join(driversKey(), driver), KEY_READ);
        if (key) {
            drivers.push_back(readDriver(key, driver, directory));
            RegCloseKey(key);
        }
    }
    size_t total = 0;
    for (const auto& d : drivers) {
        total += structSize(level) + textSize(d, level);
    }
    *needed = static_cast<DWORD>(total);
    // With no drivers the total is 0, and a null buffer of size 0 passes.
    if (size < total || (!info && total > 0)) {
        return fail(ERROR_INSUFFICIENT_BUFFER);
    }
    // Leaves before any pointer arithmetic, since info may be null here.
    if (drivers.empty()) {
        *returned = 0;
        return TRUE;
    }
    // The array of structures comes first and the texts follow it. For two drivers at level 2 with
    // 48-byte structures, the texts start at byte 96.
    TextPacker texts(info + drivers.size() * structSize(level));
    for (size_t i = 0; i < drivers.size(); ++i) {
        fill(info + i * structSize(level), drivers[i], level, texts);
    }
    *returned = static_cast<DWORD>(drivers.size());
    return TRUE;
}

extern "C" BOOL GetPrinterDriverDirectoryW(LPWSTR name, LPWSTR environment, DWORD level,
                                           LPBYTE directory, DWORD size, LPDWORD needed) {
    if (!checkTarget(name, environment)) {
        return FALSE;
    }
    if (level != 1) {
        return fail(ERROR_INVALID_LEVEL);
    }
    if (!needed) {
        return fail(ERROR_INVALID_PARAMETER);
    }
    // The folder is created before the size is checked, so it exists even after a call that only
    // asks for the length.
    const std::string folder = driverDirectory();
    if (const DWORD error = makeFolders(folder); error != ERROR_SUCCESS) {
        return fail(error);
    }
    const std::u16string wide = pwg::fromUtf8(folder);
    *needed = static_cast<DWORD>((wide.size() + 1) * sizeof(char16_t));
    // Sizes are in bytes with the final NUL included: a path of 20 units needs 42.
    if (!directory || size < *needed) {
        return fail(ERROR_INSUFFICIENT_BUFFER);
    }
    pwg::copyWide(wide, reinterpret_cast<char16_t*>(directory), size / sizeof(char16_t));
    return TRUE;
}

extern "C" BOOL AddPrinterDriverExW(LPWSTR name, DWORD level, LPBYTE infoBytes, DWORD flags) {
    if (!checkTarget(name, nullptr)) {
        return FALSE;
    }
    if (level != 2 && level != 3 && level != 6) {
        return fail(ERROR_INVALID_LEVEL);
    }
    if (!infoBytes) {
        return fail(ERROR_INVALID_PARAMETER);
    }
    // The input is copied into a zeroed structure of the widest level, so members the caller's
    // level lacks read as null or 0. Only structSize(level) bytes may be read from the caller.
    DRIVER_INFO_6W info{};
    std::memcpy(&info, infoBytes, structSize(level));
    if (!isCurrentEnvironment(info.pEnvironment)) {
        return fail(ERROR_INVALID_ENVIRONMENT);
    }
    // The driver, data and configuration files are required at every level, and the name must be
    // usable as a registry key.
    if (info.cVersion != kDriverVersion || !validName(info.pName) || empty(info.pDriverPath) ||
        empty(info.pDataFile) || empty(info.pConfigFile)) {
        return fail(ERROR_INVALID_PARAMETER);
    }
    if (!isAdministrator()) {
        return fail(ERROR_ACCESS_DENIED);
    }
    const std::string directory = driverDirectory();
    if (const DWORD error = makeFolders(directory); error != ERROR_SUCCESS) {
        return fail(error);
    }
    // Each file is tried only if the one before it succeeded, so the last error still belongs to
    // the first failure and one test of configFile covers all three. The registry is written only
    // after every file is in place; a missing file leaves an earlier entry of this driver as it
    // was.
    const std::u16string driverPath = placeDriverFile(directory, info.pDriverPath, flags);
    const std::u16string dataFile =
        driverPath.empty() ? u"" : placeDriverFile(directory, info.pDataFile, flags);
    const std::u16string configFile =
        dataFile.empty() ? u"" : placeDriverFile(directory, info.pConfigFile, flags);
    if (configFile.empty()) {
        return FALSE;
    }
    std::u16string helpFile;
    std::vector<std::u16string> dependentFiles;
    if (level >= 3) {
        if (!empty(info.pHelpFile)) {
            helpFile = placeDriverFile(directory, info.pHelpFile, flags);
            if (helpFile.empty()) {
                return FALSE;
            }
        }
        // Steps through texts laid end to end: past "ab" it moves 2 + 1 units, and an empty text
        // ends the list. A null list has no files.
        for (LPCWSTR file = info.pDependentFiles; file && *file;
             file += pwg::wideLength(file) + 1) {
            const std::u16string placed = placeDriverFile(directory, file, flags);
            if (placed.empty()) {
                return FALSE;
            }
            dependentFiles.push_back(placed);
        }
    }
    HKEY key = nullptr;
    LONG error = RegCreateKeyExW(HKEY_LOCAL_MACHINE, join(driversKey(), info.pName).c_str(), 0,
                                 nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (error != ERROR_SUCCESS) {
        return fail(static_cast<DWORD>(error));
    }
    // With a null subkey the contents go but the key itself stays, so the handle remains good for
    // the writes below.
    RegDeleteTreeW(key, nullptr); // a driver added again is replaced whole
    const DWORD version = kDriverVersion;
    const uint64_t driverVersion = level >= 6 ? info.dwlDriverVersion : 0;
    // The initialisers run in order and all are attempted, so the key can be closed before the
    // results are looked at. The first failure is the one reported.
    LONG errors[] = {
        setText(key, u"Driver", driverPath.c_str()),
        setText(key, u"Data File", dataFile.c_str()),
        setText(key, u"Configuration File", configFile.c_str()),
        setText(key, u"Help File", helpFile.c_str()),
        setList(key, u"Dependent Files", dependentFiles),
        setText(key, u"Monitor", level >= 3 ? info.pMonitorName : nullptr),
        setText(key, u"Datatype", level >= 3 ? info.pDefaultDataType : nullptr),
        RegSetValueExW(key, u"Version", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&version),
                       sizeof version),
        RegSetValueExW(key, u"DriverVersion", 0, REG_QWORD,
                       reinterpret_cast<const BYTE*>(&driverVersion), sizeof driverVersion),
        setText(key, u"Manufacturer", level >= 6 ? info.pszMfgName : nullptr),
        setText(key, u"OEM Url", level >= 6 ? info.pszOEMUrl : nullptr),
        setText(key, u"HardwareID", level >= 6 ? info.pszHardwareID : nullptr),
        setText(key, u"Provider", level >= 6 ? info.pszProvider : nullptr),
    };
    RegCloseKey(key);
    for (LONG e : errors) {
        if (e != ERROR_SUCCESS) {
            return fail(static_cast<DWORD>(e));
        }
    }
    return TRUE;
}

// Removes the registry entry only; the files stay in the driver directory. A name that is not
// known is reported before missing rights, and missing rights before a driver in use.
extern "C" BOOL DeletePrinterDriverW(LPWSTR name, LPWSTR environment, LPWSTR driverName) {
    if (!checkTarget(name, environment)) {
        return FALSE;
    }
    if (!driverExists(driverName)) {
        return fail(ERROR_UNKNOWN_PRINTER_DRIVER);
    }
    if (!isAdministrator()) {
        return fail(ERROR_ACCESS_DENIED);
    }
    for (const auto& printer : printers()) {
        if (pwg::foldCase(printer.driver) == pwg::foldCase(driverName)) {
            return fail(ERROR_PRINTER_DRIVER_IN_USE);
        }
    }
    HKEY drivers = openMachineKey(driversKey(), KEY_ALL_ACCESS);
    // Deleting by name from the parent removes the driver's own key along with everything below
    // it.
    const LONG error = drivers ? RegDeleteTreeW(drivers, driverName) : ERROR_FILE_NOT_FOUND;
    if (drivers) {
        RegCloseKey(drivers);
    }
    if (error != ERROR_SUCCESS) {
        // The driver was there a moment ago, so not finding it now means it was deleted in
        // between, and it is reported as unknown.
        return fail(error == ERROR_FILE_NOT_FOUND ? ERROR_UNKNOWN_PRINTER_DRIVER
                                                  : static_cast<DWORD>(error));
    }
    return TRUE;
}

// Checks the arguments against the store, creates the printer's key, adds the CUPS queue if
// enabled, and answers an open handle which the caller must close. Null means failure, with the
// reason in the last error.
extern "C" HANDLE AddPrinterW(LPWSTR name, DWORD level, LPBYTE printerBytes) {
    if (!isLocal(name)) {
        SetLastError(ERROR_INVALID_NAME);
        return nullptr;
    }
    if (level != 2) {
        SetLastError(ERROR_INVALID_LEVEL);
        return nullptr;
    }
    const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(printerBytes);
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!validName(info->pPrinterName)) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return nullptr;
    }
    // The first condition that fails decides the error, so a printer with both an unknown driver
    // and an unknown port reports the driver.
    DWORD error = ERROR_SUCCESS;
    if (!driverExists(info->pDriverName)) {
        error = ERROR_UNKNOWN_PRINTER_DRIVER;
    } else if (empty(info->pPortName) || !findPort(info->pPortName)) {
        error = ERROR_UNKNOWN_PORT;
    } else if (empty(info->pPrintProcessor) ||
               pwg::foldCase(info->pPrintProcessor) != pwg::foldCase(kPrintProcessor)) {
        error = ERROR_UNKNOWN_PRINTPROCESSOR;
    } else if (!isAdministrator()) {
        error = ERROR_ACCESS_DENIED;
    } else if (pwg::spooler::cupsQueuesEnabled() &&
               !pwg::spooler::isCupsQueueName(pwg::toUtf8(info->pPrinterName))) {
        error = ERROR_INVALID_PRINTER_NAME;
    }
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return nullptr;
    }
    HKEY key = nullptr;
    DWORD disposition = 0;
    LONG result = RegCreateKeyExW(HKEY_LOCAL_MACHINE,
                                  join(PWG_SPOOLER_PRINTERS_KEY, info->pPrinterName).c_str(), 0,
                                  nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, &disposition);
    if (result != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(result));
        return nullptr;
    }
    // Creating the key also tells whether it was new, so no separate existence check is needed and
    // two callers cannot both add one name. The settings of an existing printer are left
    // untouched.
    if (disposition != REG_CREATED_NEW_KEY) {
        RegCloseKey(key);
        SetLastError(ERROR_PRINTER_ALREADY_EXISTS);
        return nullptr;
    }
    LONG errors[] = {
        setText(key, u"Port", info->pPortName),
        setText(key, u"Printer Driver", info->pDriverName),
        setText(key, u"Print Processor", info->pPrintProcessor),
        setText(key, u"Datatype", empty(info->pDatatype) ? u"RAW" : info->pDatatype),
    };
    RegCloseKey(key);
    for (LONG e : errors) {
        if (e != ERROR_SUCCESS) {
            SetLastError(static_cast<DWORD>(e));
            return nullptr;
        }
    }
    // Where CUPS is the spooler, the printer is its queue too; a queue CUPS
    // refuses leaves no printer behind in the store.
    if (pwg::spooler::cupsQueuesEnabled()) {
        const DWORD queued = pwg::spooler::cupsAddQueue(pwg::toUtf8(info->pPrinterName),
                                                        pwg::toUtf8(info->pPortName));
        if (queued != ERROR_SUCCESS) {
            // The key is deleted through its parent. The CUPS error is kept in queued and set
            // last, so that these registry calls cannot replace it.
            if (HKEY printers = openMachineKey(PWG_SPOOLER_PRINTERS_KEY, KEY_ALL_ACCESS)) {
                RegDeleteTreeW(printers, info->pPrinterName);
                RegCloseKey(printers);
            }
            SetLastError(queued);
            return nullptr;
        }
    }
    HANDLE printer = nullptr;
    if (!OpenPrinterW(info->pPrinterName, &printer, nullptr)) {
        return nullptr;
    }
    return printer;
}

// Takes the printer's name from the handle. The handle itself is not closed here.
extern "C" BOOL DeletePrinter(HANDLE printer) {
    const std::u16string name = PwgSpoolerPrinterName(printer);
    if (name.empty()) {
        return fail(ERROR_INVALID_HANDLE);
    }
    if (!isAdministrator()) {
        return fail(ERROR_ACCESS_DENIED);
    }
    // The queue goes first: if CUPS refuses, the printer stays in the store and the call can be
    // repeated. A repeat after a later failure also works, because cupsDeleteQueue accepts a queue
    // that is already gone.
    if (pwg::spooler::cupsQueuesEnabled()) {
        if (const DWORD error = pwg::spooler::cupsDeleteQueue(pwg::toUtf8(name));
            error != ERROR_SUCCESS) {
            return fail(error);
        }
    }
    HKEY printers = openMachineKey(PWG_SPOOLER_PRINTERS_KEY, KEY_ALL_ACCESS);
    const LONG error = printers ? RegDeleteTreeW(printers, name.c_str()) : ERROR_FILE_NOT_FOUND;
    if (printers) {
        RegCloseKey(printers);
    }
    if (error != ERROR_SUCCESS) {
        return fail(error == ERROR_FILE_NOT_FOUND ? ERROR_INVALID_PRINTER_NAME
                                                  : static_cast<DWORD>(error));
    }
    return TRUE;
}

extern "C" DWORD SetPrinterDataExW(HANDLE printer, LPCWSTR keyName, LPCWSTR valueName, DWORD type,
                                   LPBYTE data, DWORD size) {
    const std::u16string name = PwgSpoolerPrinterName(printer);
    if (name.empty()) {
        return ERROR_INVALID_HANDLE;
    }
    // The value name may be "" but not null, while the key name must have text. Null data is
    // allowed only with size 0.
    if (empty(keyName) || !valueName || (size > 0 && !data)) {
        return ERROR_INVALID_PARAMETER;
    }
    if (!isAdministrator()) {
        return ERROR_ACCESS_DENIED;
    }
    HKEY printerKey = openMachineKey(join(PWG_SPOOLER_PRINTERS_KEY, name), KEY_ALL_ACCESS);
    if (!printerKey) {
        return ERROR_INVALID_PRINTER_NAME;
    }
    HKEY key = nullptr;
    // Creates the subkey on first use. It has a handle of its own, so the printer's key can be
    // closed right away.
    LONG error =
        RegCreateKeyExW(printerKey, keyName, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    RegCloseKey(printerKey);
    if (error != ERROR_SUCCESS) {
        return static_cast<DWORD>(error);
    }
    error = RegSetValueExW(key, valueName, 0, type, data, size);
    RegCloseKey(key);
    return static_cast<DWORD>(error);
}

extern "C" DWORD GetPrinterDataExW(HANDLE printer, LPCWSTR keyName, LPCWSTR valueName, LPDWORD type,
                                   LPBYTE data, DWORD size, LPDWORD needed) {
    const std::u16string name = PwgSpoolerPrinterName(printer);
    if (name.empty()) {
        return ERROR_INVALID_HANDLE;
    }
    if (empty(keyName) || !valueName || !needed) {
        return ERROR_INVALID_PARAMETER;
    }
    // A missing printer key, data key or value all give the same answer, file not found. Reading
    // needs no administrator rights.
    HKEY key = openMachineKey(join(join(PWG_SPOOLER_PRINTERS_KEY, name), keyName), KEY_READ);
    if (!key) {
        return ERROR_FILE_NOT_FOUND;
    }
    DWORD stored = 0;
    std::vector<BYTE> bytes;
    const bool found = getRaw(key, valueName, stored, bytes);
    RegCloseKey(key);
    if (!found) {
        return ERROR_FILE_NOT_FOUND;
    }
    *needed = static_cast<DWORD>(bytes.size());
    if (type) {
        *type = stored;
    }
    // The size and type are already set by now, so a call without a buffer, or with one too small,
    // learns how much room to bring. Nothing is copied in that case.
    if (!data || size < bytes.size()) {
        return ERROR_MORE_DATA;
    }
    std::memcpy(data, bytes.data(), bytes.size());
    return ERROR_SUCCESS;
}

extern "C" BOOL AddMonitorW(LPWSTR name, DWORD level, LPBYTE monitorBytes) {
    if (!isLocal(name)) {
        return fail(ERROR_INVALID_NAME);
    }
    if (level != 2) {
        return fail(ERROR_INVALID_LEVEL);
    }
    const auto* info = reinterpret_cast<const MONITOR_INFO_2W*>(monitorBytes);
    // The DLL must be a bare file name because the system folder is put in front of it below.
    if (!info || !validName(info->pName) || empty(info->pDLLName) || !isPlainName(info->pDLLName)) {
        return fail(ERROR_INVALID_PARAMETER);
    }
    if (!isCurrentEnvironment(info->pEnvironment)) {
        return fail(ERROR_INVALID_ENVIRONMENT);
    }
    // Rights are checked before the library is loaded, since loading alone already runs its
    // initialisers.
    if (!isAdministrator()) {
        return fail(ERROR_ACCESS_DENIED);
    }
    if (monitorInstalled(info->pName)) {
        return fail(ERROR_PRINT_MONITOR_ALREADY_INSTALLED);
    }
    // The spooler loads a monitor from the system folder only.
    char16_t system[4096];
    const UINT length = GetSystemDirectoryW(system, 4096);
    if (length == 0 || length >= 4096) {
        return fail(ERROR_MOD_NOT_FOUND);
    }
    const std::u16string path = std::u16string(system, length) + u"/" + info->pDLLName;
    // A trial load: it shows that the file loads and has the export. The monitor is not started,
    // and the library is released again before anything is written.
    HMODULE module = LoadLibraryW(path.c_str());
    if (!module) {
        return fail(ERROR_MOD_NOT_FOUND);
    }
    const bool isMonitor = GetProcAddress(module, "InitializePrintMonitor2") != nullptr;
    FreeLibrary(module);
    if (!isMonitor) {
        return fail(ERROR_PROC_NOT_FOUND);
    }
    HANDLE key = nullptr;
    LONG error = PwgSpoolerOpenMonitorKey(info->pName, &key);
    if (error == ERROR_SUCCESS) {
        // This value is what makes the monitor count as installed. Only the bare name is stored,
        // not the path that was tried.
        error = setText(static_cast<HKEY>(key), PWG_SPOOLER_MONITOR_DRIVER_VALUE, info->pDLLName);
        RegCloseKey(static_cast<HKEY>(key));
    }
    if (error != ERROR_SUCCESS) {
        return fail(static_cast<DWORD>(error));
    }
    return TRUE;
}

extern "C" BOOL DeleteMonitorW(LPWSTR name, LPWSTR environment, LPWSTR monitorName) {
    if (!checkTarget(name, environment)) {
        return FALSE;
    }
    if (!validName(monitorName) || !monitorInstalled(monitorName)) {
        return fail(ERROR_UNKNOWN_PRINT_MONITOR);
    }
    if (!isAdministrator()) {
        return fail(ERROR_ACCESS_DENIED);
    }
    // A monitor is in use when a printer's port is found among its ports. Printers without a port,
    // or with one no installed monitor has, do not hold it back.
    for (const auto& printer : printers()) {
        std::u16string owner;
        if (!printer.port.empty() && findPort(printer.port, &owner) &&
            pwg::foldCase(owner) == pwg::foldCase(monitorName)) {
            return fail(ERROR_PRINT_MONITOR_IN_USE);
        }
    }
    HKEY monitors = openMachineKey(PWG_SPOOLER_MONITORS_KEY, KEY_ALL_ACCESS);
    // Takes the monitor's whole key, so its ports and other settings stored there go with it.
    const LONG error = monitors ? RegDeleteTreeW(monitors, monitorName) : ERROR_FILE_NOT_FOUND;
    if (monitors) {
        RegCloseKey(monitors);
    }
    if (error != ERROR_SUCCESS) {
        return fail(error == ERROR_FILE_NOT_FOUND ? ERROR_UNKNOWN_PRINT_MONITOR
                                                  : static_cast<DWORD>(error));
    }
    return TRUE;
}
