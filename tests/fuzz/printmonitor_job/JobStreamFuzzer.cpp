// One printed document through the port monitor's function table, as the
// spooler hands it over: a document name of any UTF-16 units and the job's
// bytes in chunks of any size. The job file must hold exactly those bytes.
//   byte 0: the name's length in units (times 8), byte 1: the chunking;
//   then the name's units, then the job's bytes.
#include "platform/base/Module.h"
#include "platform/base/WideText.h"
#include "platform/registry/Registry.h"
#include "platform/spooler/MonitorApi.h"
#include "platform/spooler/SpoolerStore.h"
#include "platform/spooler/WinSpool.h"
#include "tests/fuzz/support/MemoryFolder.h"

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Sends each input as one print job through the monitor's start, write and end calls, then unpacks
// the file it left and compares it with the job's bytes. One static Machine serves the whole
// process: it sets the environment, fills the registry and opens the port once. The inputs
// therefore share its jobs folder, which is emptied after each finished document so that the next
// can expect exactly one file. A failed check traps, which the fuzzer reports as a crash.
void check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

LONG setText(const std::u16string& path, const char16_t* name, const std::u16string& text) {
    HKEY key = nullptr;
    LONG error = RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                 nullptr, &key, nullptr);
    if (error == ERROR_SUCCESS) {
        // The size is in bytes and counts the closing null: 14 units of PWGMonitor.dll give (14 +
        // 1) * 2 = 30.
        error = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                               static_cast<DWORD>((text.size() + 1) * 2));
        RegCloseKey(key);
    }
    return error;
}

// A machine of this process's own with the monitor installed, a port
// without a program (so no program starts) and a printer on it.
struct Machine {
    // The folder TMPDIR names, where the finished job files are looked for.
    fs::path jobs;
    LPMONITOR2 table = nullptr;
    HANDLE monitor = nullptr;
    HANDLE key = nullptr;
    HANDLE port = nullptr;
    DWORD job = 0;

    Machine() {
        const fs::path root = fuzzsupport::memoryFolder();
        jobs = root / "tmp";
        fs::create_directories(jobs);
        // The variables are set before the first registry call and before the monitor is loaded,
        // so that both find this process's own folders.
        setenv("PWG_REGISTRY_ROOT", (root / "registry").c_str(), 1);
        setenv("TMPDIR", jobs.c_str(), 1);
        // The trace lines format the names too.
        setenv("PWG_TRACE", "PWGMonitor=3", 1);
        setenv("PWG_TRACE_FILE", "/dev/null", 1);
        const std::u16string monitorKey =
            std::u16string(PWG_SPOOLER_MONITORS_KEY) + u"\\PWGMonitor";
        check(setText(monitorKey, u"Driver", u"PWGMonitor.dll") == ERROR_SUCCESS);
        // This local key hides the member of the same name, which is why the port handle below is
        // reached through this.
        HKEY port = nullptr;
        check(RegCreateKeyExW(HKEY_LOCAL_MACHINE, (monitorKey + u"\\Ports\\PWG").c_str(), 0,
                              nullptr, 0, KEY_ALL_ACCESS, nullptr, &port,
                              nullptr) == ERROR_SUCCESS);
        RegCloseKey(port);
        check(PwgSpoolerAddPrinter(u"Paperwing", u"PWG", u"Paperwing Driver"));
        check(PwgSpoolerCreateJob(u"Paperwing", u"fuzz", u"me", &job));

        HMODULE module = LoadLibraryW(u"PWGMonitor.dll");
        check(module != nullptr);
        auto initialize = reinterpret_cast<PFN_INITIALIZE_PRINT_MONITOR2>(
            GetProcAddress(module, "InitializePrintMonitor2"));
        check(initialize != nullptr);
        check(PwgSpoolerOpenMonitorKey(u"PWGMonitor", &key) == ERROR_SUCCESS);
        init =
            MONITORINIT{sizeof(MONITORINIT), nullptr, key, PwgSpoolerMonitorReg(), TRUE, nullptr};
        table = initialize(&init, &monitor);
        check(table != nullptr);
        check(table->pfnOpenPort(monitor, const_cast<LPWSTR>(u"PWG"), &this->port));
    }
    // The monitor was given the key at initialization, so it is shut down before the key is
    // closed.
    ~Machine() {
        table->pfnShutdown(monitor);
        RegCloseKey(static_cast<HKEY>(key));
    }

    // Kept as a member so that the structure handed to the monitor outlives the constructor.
    MONITORINIT init{};
};

std::string gunzip(const std::string& path) {
    gzFile in = gzopen(path.c_str(), "rb");
    check(in != nullptr);
    std::string out;
    char buffer[65536];
    int n;
    while ((n = gzread(in, buffer, sizeof buffer)) > 0) {
        out.append(buffer, static_cast<size_t>(n));
    }
    // gzread gives 0 at the end of the data and a negative number on an error, so a damaged file
    // fails here instead of passing as a short one.
    check(n == 0);
    check(gzclose(in) == Z_OK);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Machine machine;
    // Both header bytes must be there, or size - 2 below would wrap around.
    if (size < 2) {
        return 0;
    }
    // The name takes no more whole units than the input holds. With 11 bytes and a first byte of
    // 1, min(8, 4) gives 4 units, and the job is the single byte at offset 10.
    const size_t titleUnits = std::min<size_t>(size_t(data[0]) * 8, (size - 2) / 2);
    uint32_t chunking = data[1] * 2654435761u + 1;
    std::u16string title(titleUnits, u'\0');
    std::memcpy(title.data(), data + 2, titleUnits * 2);
    const uint8_t* job = data + 2 + titleUnits * 2;
    const size_t jobSize = size - 2 - titleUnits * 2;

    // The string's data ends in a null even when it has no units, so an empty name is still a
    // valid text.
    DOC_INFO_1W info{title.data(), nullptr, nullptr};
    // The monitor may refuse a document; no bytes are written then and the input ends here.
    if (!machine.table->pfnStartDocPort(machine.port, const_cast<LPWSTR>(u"Paperwing"), machine.job,
                                        1, reinterpret_cast<LPBYTE>(&info))) {
        return 0;
    }
    for (size_t at = 0; at < jobSize;) {
        chunking = chunking * 1103515245u + 12345u;
        // Chunks run from 0 to 4095 bytes. A second byte of 0 starts the generator at 1, whose
        // next value gives 16838 % 4096 = 454. A chunk of 0 is a real call that must report 0
        // written; the loop then goes on with the next value.
        const size_t chunk = std::min<size_t>(jobSize - at, (chunking >> 16) % 4096);
        DWORD written = 0;
        check(machine.table->pfnWritePort(machine.port, const_cast<LPBYTE>(job + at),
                                          static_cast<DWORD>(chunk), &written));
        check(written == chunk);
        at += chunk;
    }
    // The document is ended before the file is read, so that the compressed data is complete.
    check(machine.table->pfnEndDocPort(machine.port));

    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(machine.jobs)) {
        const std::string path = entry.path().string();
        check(path.size() > 4 && path.compare(path.size() - 4, 4, ".psz") == 0);
        check(gunzip(path) == std::string(reinterpret_cast<const char*>(job), jobSize));
        fs::remove(entry.path());
        ++files;
    }
    // An empty job must leave its one file too, holding no bytes.
    check(files == 1);
    return 0;
}
