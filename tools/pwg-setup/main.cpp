// pwg-setup: plays the setup program. It loads the printer installer library
// with dlopen and calls one of its exports with the given arguments, as the
// setup program would, then prints the export's result. It can also put a
// base driver in the spooler store (the driver the installer copies) and
// list what the store holds.

#include "platform/base/WideText.h"
#include "platform/registry/Registry.h"
#include "platform/spooler/PrinterAdmin.h"
#include "platform/spooler/SpoolerStore.h"
#include "platform/spooler/StoreValues.h"
#include "printerinstaller/PWGUtilsExports.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <unistd.h>

namespace {

using pwg::installer::AddMonitorFn;
using pwg::installer::Install7Fn;
using pwg::installer::InstallFn;
using pwg::installer::TwoTextFn;
using pwg::installer::UninstallFn;
using pwg::installer::W;

// Runs one installer export from a shared library, or works on the spooler store directly through
// the printer and registry calls. main picks the path: --add-driver and --list never load the
// library, and any other word is looked up in a table that gives the export's name and argument
// count. For an export, the arguments are counted and converted first, then the library is loaded,
// the symbol found, called with its exact signature, and unloaded. The export's own result is only
// printed: the exit code is 0 once the call was made, whatever it returned.
struct Export {
    const char* name;
    size_t arguments;
    const char* help;
};

// Each name is both the command word and the symbol looked up in the library. The count must agree
// with the call made in callExport, which indexes the arguments without further checks.
const Export kExports[] = {
    {"installPWGPrinter", 15,
     "SOURCE DRIVER PRINTER PORT DRIVERFILE DATAFILE CONFIGFILE DEPFILE1 DEPFILE2 PROVIDER "
     "HARDWAREID VERSIONLOW VERSIONHIGH BASEDRIVER LOG"},
    {"installPWGPrinter7", 16, "(as installPWGPrinter) PACKAGEFILE"},
    {"uninstallPWGPrinter", 3, "PRINTER DRIVER LOG"},
    {"addPrintMonitor", 4, "MONITOR ENVIRONMENT DLL LOG"},
    {"removePrintMonitor", 2, "MONITOR LOG"},
    {"isDriverPresent", 2, "DRIVER LOG"},
};

int usage() {
    std::fprintf(stderr, "usage: pwg-setup [--library PATH] EXPORT ARG...\n");
    for (const auto& e : kExports) {
        std::fprintf(stderr, "         %s %s\n", e.name, e.help);
    }
    std::fprintf(stderr,
                 "       pwg-setup --add-driver NAME DRIVERPATH CONFIGPATH DATAPATH [DEPPATH...]\n"
                 "       pwg-setup --list\n"
                 "An argument --null passes a null pointer. The library is PWGUtils.so beside\n"
                 "this program's lib folder, $PWG_UTILS, or --library. The result is printed\n"
                 "as \"EXPORT returned N\".\n");
    return 2;
}

// A non-empty PWG_UTILS wins. Otherwise the path is built from the running program's own place,
// not the current folder: /opt/pw/bin/pwg-setup gives /opt/pw/bin/../lib/PWGUtils.so. If the link
// cannot be read, the folder falls back to ".".
std::string defaultLibrary() {
    if (const char* path = std::getenv("PWG_UTILS"); path && *path) {
        return path;
    }
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string folder = ".";
    if (n > 0) {
        // readlink writes no terminating NUL, so the length it returned must bound the copy.
        folder.assign(exe, static_cast<size_t>(n));
        folder = folder.substr(0, folder.rfind('/'));
    }
    return folder + "/../lib/PWGUtils.so";
}

// Accepts decimal, 0x hex and leading-zero octal up to 4294967295; value is written only on
// success.
bool parseWord(const char* text, DWORD& value) {
    char* end = nullptr;
    // strtoull sets errno on overflow but never clears it, so an old error would otherwise refuse
    // a good number.
    errno = 0;
    const unsigned long long number = std::strtoull(text, &end, 0);
    // The minus sign is tested by itself because strtoull accepts it and wraps the value round
    // instead of failing.
    if (!*text || *end || errno != 0 || number > 0xFFFFFFFFull || text[0] == '-') {
        return false;
    }
    value = static_cast<DWORD>(number);
    return true;
}

// The text arguments as UTF-16, "--null" as a null pointer.
struct Arguments {
    std::vector<std::u16string> texts;
    // Runs in step with texts, one flag per argument. It keeps "--null" apart from an empty
    // argument, which is passed as a pointer to an empty string.
    std::vector<bool> isNull;
    // The pointer leads into texts, so it holds only while this object lives and no further text
    // is added; callExport takes pointers after its loop has filled both vectors.
    W operator[](size_t i) const { return isNull[i] ? nullptr : texts[i].c_str(); }
};

// Everything that can be wrong with the arguments is found before dlopen, so a bad command line
// runs no code of the library. Returns 2 when the call could not be made.
int callExport(const std::string& library, const Export& e, char** argv, size_t argc) {
    if (argc != e.arguments) {
        std::fprintf(stderr, "pwg-setup: %s takes %zu arguments: %s\n", e.name, e.arguments,
                     e.help);
        return 2;
    }
    Arguments a;
    for (size_t i = 0; i < argc; ++i) {
        const bool null = std::strcmp(argv[i], "--null") == 0;
        a.isNull.push_back(null);
        a.texts.push_back(null ? u"" : pwg::fromUtf8(argv[i]));
    }
    DWORD low = 0;
    DWORD high = 0;
    // The 17 characters compared are the whole of "installPWGPrinter", so installPWGPrinter7
    // matches too, while uninstallPWGPrinter does not. Only these two take version words, at
    // positions 11 and 12; "--null" is refused there because it is no number.
    const bool install = std::strncmp(e.name, "installPWGPrinter", 17) == 0;
    if (install && (!parseWord(argv[11], low) || !parseWord(argv[12], high))) {
        std::fprintf(stderr, "pwg-setup: the version words must be numbers from 0 to 4294967295\n");
        return 2;
    }

    // RTLD_NOW resolves the functions the library needs at load time, so a missing one is reported
    // here and not in the middle of an installation.
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "pwg-setup: cannot load %s: %s\n", library.c_str(), dlerror());
        return 2;
    }
    void* symbol = dlsym(handle, e.name);
    if (!symbol) {
        std::fprintf(stderr, "pwg-setup: %s has no export %s\n", library.c_str(), e.name);
        dlclose(handle);
        return 2;
    }
    INT result = 0;
    // dlsym gives an untyped address, so the name alone decides the signature, and a wrong cast
    // would pass the arguments wrongly. In the install calls low and high take the places of a[11]
    // and a[12].
    const std::string name = e.name;
    if (name == "installPWGPrinter") {
        result = reinterpret_cast<InstallFn>(symbol)(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7],
                                                     a[8], a[9], a[10], low, high, a[13], a[14]);
    } else if (name == "installPWGPrinter7") {
        result =
            reinterpret_cast<Install7Fn>(symbol)(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7],
                                                 a[8], a[9], a[10], low, high, a[13], a[14], a[15]);
    } else if (name == "uninstallPWGPrinter") {
        result = reinterpret_cast<UninstallFn>(symbol)(a[0], a[1], a[2]);
    } else if (name == "addPrintMonitor") {
        result = reinterpret_cast<AddMonitorFn>(symbol)(a[0], a[1], a[2], a[3]);
    } else {
        // Serves both removePrintMonitor and isDriverPresent, which take two texts. A new table
        // entry with another signature needs its own branch above, or it would be called through
        // this type.
        result = reinterpret_cast<TwoTextFn>(symbol)(a[0], a[1]);
    }
    std::printf("%s returned %d\n", e.name, result);
    dlclose(handle);
    return 0;
}

// Takes NAME, DRIVERPATH, CONFIGPATH and DATAPATH, then any number of dependent files. Config
// comes before data here, whereas the install exports take the data file first.
int addDriver(char** argv, size_t argc) {
    if (argc < 4) {
        return usage();
    }
    std::vector<std::u16string> texts;
    for (size_t i = 0; i < argc; ++i) {
        texts.push_back(pwg::fromUtf8(argv[i]));
    }
    // Builds a list in which each name ends with a NUL and one more NUL closes it: "a" and "b"
    // become a, NUL, b, NUL, NUL. With no dependent files only the closing NUL remains, which
    // reads as an empty list.
    std::u16string dependents;
    for (size_t i = 4; i < argc; ++i) {
        dependents += texts[i] + u'\0';
    }
    dependents += u'\0';
    // The structure's fields are pointers to writable text, so a literal cannot be assigned
    // directly. This string, texts and dependents must all outlive the call below, as info only
    // points at them.
    std::u16string raw = u"RAW";
    DRIVER_INFO_3W info{};
    info.cVersion = 3;
    info.pName = texts[0].data();
    info.pDriverPath = texts[1].data();
    info.pConfigFile = texts[2].data();
    info.pDataFile = texts[3].data();
    info.pDependentFiles = dependents.data();
    info.pDefaultDataType = raw.data();
    // Level 3 must match the DRIVER_INFO_3W structure passed; the fields not set above stay null.
    if (!AddPrinterDriverExW(nullptr, 3, reinterpret_cast<LPBYTE>(&info), APD_COPY_ALL_FILES)) {
        std::fprintf(stderr, "pwg-setup: cannot add driver %s: error %u\n", argv[0],
                     GetLastError());
        return 1;
    }
    std::printf("driver %s added\n", argv[0]);
    return 0;
}

std::string utf8(LPCWSTR text) {
    return text ? pwg::toUtf8(text) : std::string();
}

// Walks a list of NUL-terminated names up to the empty one that ends it, stepping over each name
// and its NUL: a, NUL, b, NUL, NUL gives "a, b". A null list gives empty text.
std::string listText(LPCWSTR list) {
    std::string out;
    for (LPCWSTR at = list; at && *at; at += pwg::wideLength(at) + 1) {
        out += out.empty() ? "" : ", ";
        out += pwg::toUtf8(at);
    }
    return out;
}

std::string printerText(HANDLE printer, LPCWSTR key, LPCWSTR value) {
    DWORD type = 0;
    DWORD needed = 0;
    // With no buffer, ERROR_MORE_DATA is the expected answer and brings the size; any other
    // result, such as a missing value, gives empty text.
    if (GetPrinterDataExW(printer, key, value, &type, nullptr, 0, &needed) != ERROR_MORE_DATA) {
        return {};
    }
    std::vector<BYTE> data(needed + 2, 0);
    if (GetPrinterDataExW(printer, key, value, &type, data.data(), needed, &needed) !=
        ERROR_SUCCESS) {
        return {};
    }
    // needed counts bytes, so half of it gives the 16-bit units, and an odd last byte is dropped.
    // The text is then cut at its first NUL, or kept whole when it has none.
    std::u16string text(needed / 2, u'\0');
    std::memcpy(text.data(), data.data(), text.size() * 2);
    return pwg::toUtf8(text.substr(0, text.find(u'\0')));
}

// A text of the store, "" when missing.
std::string storeText(const std::u16string& path, LPCWSTR name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return {};
    }
    std::u16string text;
    pwg::spooler::getText(key, name, text);
    RegCloseKey(key);
    return pwg::toUtf8(text);
}

// Prints drivers, printers and monitors in turn. Only a failure to enumerate the drivers ends it
// with 1; later failures show up as an error number or an empty field.
int list() {
    DWORD needed = 0;
    DWORD count = 0;
    std::vector<BYTE> buffer;
    // The first pass offers no space and learns the size, the next fills the buffer.
    while (!EnumPrinterDriversW(nullptr, nullptr, 6, buffer.empty() ? nullptr : buffer.data(),
                                static_cast<DWORD>(buffer.size()), &needed, &count)) {
        // A request for no more than was already offered ends the loop, since repeating the call
        // could go on for ever.
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed <= buffer.size()) {
            std::fprintf(stderr, "pwg-setup: cannot list drivers: error %u\n", GetLastError());
            return 1;
        }
        buffer.assign(needed, 0);
    }
    std::printf("driver directory: ");
    std::vector<BYTE> directory(8192, 0);
    if (GetPrinterDriverDirectoryW(nullptr, nullptr, 1, directory.data(),
                                   static_cast<DWORD>(directory.size()), &needed)) {
        std::printf("%s\n", utf8(reinterpret_cast<LPCWSTR>(directory.data())).c_str());
    } else {
        std::printf("(error %u)\n", GetLastError());
    }
    for (DWORD i = 0; i < count; ++i) {
        // The structures stand at the front of the buffer and their text pointers lead into the
        // same block, so buffer must stay unchanged until the loop is done.
        const auto* d = reinterpret_cast<const DRIVER_INFO_6W*>(buffer.data()) + i;
        std::printf("driver: %s\n  driver file %s\n  config file %s\n  data file %s\n"
                    "  dependent files %s\n  version %u.%u, hardware ID %s, provider %s\n",
                    utf8(d->pName).c_str(), utf8(d->pDriverPath).c_str(),
                    utf8(d->pConfigFile).c_str(), utf8(d->pDataFile).c_str(),
                    listText(d->pDependentFiles).c_str(),
                    static_cast<unsigned>(d->dwlDriverVersion >> 32),
                    static_cast<unsigned>(d->dwlDriverVersion & 0xFFFFFFFFu),
                    utf8(d->pszHardwareID).c_str(), utf8(d->pszProvider).c_str());
    }
    for (const auto& name : pwg::spooler::subkeys(HKEY_LOCAL_MACHINE, PWG_SPOOLER_PRINTERS_KEY)) {
        const std::u16string path = std::u16string(PWG_SPOOLER_PRINTERS_KEY) + u"\\" + name;
        // OpenPrinterW takes a pointer to writable text, so the constant name is copied.
        std::u16string printerName = name;
        HANDLE printer = nullptr;
        std::string hardware;
        // A printer that does not open is still listed, with its hardware ID left empty.
        if (OpenPrinterW(printerName.data(), &printer, nullptr)) {
            hardware = printerText(printer, u"PnPData", u"HardwareID");
            ClosePrinter(printer);
        }
        std::printf("printer: %s, port %s, driver %s, processor %s, hardware ID %s\n",
                    pwg::toUtf8(name).c_str(), storeText(path, u"Port").c_str(),
                    storeText(path, u"Printer Driver").c_str(),
                    storeText(path, u"Print Processor").c_str(), hardware.c_str());
    }
    for (const auto& name : pwg::spooler::subkeys(HKEY_LOCAL_MACHINE, PWG_SPOOLER_MONITORS_KEY)) {
        const std::u16string path = std::u16string(PWG_SPOOLER_MONITORS_KEY) + u"\\" + name;
        std::string ports;
        // Each port of a monitor is a subkey under its Ports key, so the names of those subkeys
        // are the port list.
        for (const auto& port : pwg::spooler::subkeys(HKEY_LOCAL_MACHINE, path + u"\\Ports")) {
            ports += ports.empty() ? "" : ", ";
            ports += pwg::toUtf8(port);
        }
        std::printf("monitor: %s, dll %s, ports %s\n", pwg::toUtf8(name).c_str(),
                    storeText(path, PWG_SPOOLER_MONITOR_DRIVER_VALUE).c_str(), ports.c_str());
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    int at = 1;
    std::string library = defaultLibrary();
    // --library is recognised only as the first argument and only with something after it; it
    // replaces the default path worked out above.
    if (at + 1 < argc && std::strcmp(argv[at], "--library") == 0) {
        library = argv[at + 1];
        at += 2;
    }
    if (at >= argc) {
        return usage();
    }
    // Moves at past the command, so rest and count cover just its own arguments, numbered from 0
    // as callExport and addDriver expect.
    const std::string command = argv[at++];
    char** rest = argv + at;
    const size_t count = static_cast<size_t>(argc - at);
    if (command == "--add-driver") {
        return addDriver(rest, count);
    }
    if (command == "--list") {
        return count == 0 ? list() : usage();
    }
    for (const auto& e : kExports) {
        if (command == e.name) {
            return callExport(library, e, rest, count);
        }
    }
    std::fprintf(stderr, "pwg-setup: unknown export %s\n", command.c_str());
    return usage();
}
