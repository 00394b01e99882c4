// The port monitor's "Ports" key made of the input: subkeys of any names,
// each with values of any names, types and bytes ("AppPath" among them,
// stored with or without its NUL, at odd lengths too). The monitor is
// started on it as the spooler starts it; its ports are listed at both
// levels into buffers of the size it asks for and of less, and each port is
// opened and given one document, so its "AppPath" is read. No program
// starts: nothing impersonates a printing user here.
//   byte 0: the number of ports (of 8); for each port a name length and its
//   UTF-16 units, then the number of values (of 4), each a name choice, a
//   type, a 2-byte length and the bytes.
// The registry and the job files of the process live in memory.
#include "platform/base/Module.h"
#include "platform/base/WideText.h"
#include "platform/registry/Registry.h"
#include "platform/spooler/MonitorApi.h"
#include "platform/spooler/SpoolerStore.h"
#include "platform/spooler/WinSpool.h"
#include "tests/fuzz/support/FuzzCheck.h"
#include "tests/fuzz/support/MemoryFolder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using fuzzsupport::check;

const std::u16string kMonitorKey = std::u16string(PWG_SPOOLER_MONITORS_KEY) + u"\\PWGMonitor";

struct Machine {
    fs::path root;
    fs::path jobs;
    PFN_INITIALIZE_PRINT_MONITOR2 initialize = nullptr;
    HANDLE key = nullptr;
    DWORD job = 0;

    Machine() {
        root = fuzzsupport::memoryFolder();
        jobs = root / "tmp";
        fs::create_directories(jobs);
        setenv("PWG_REGISTRY_ROOT", (root / "registry").c_str(), 1);
        setenv("TMPDIR", jobs.c_str(), 1);
        // The trace lines format the port names and paths too.
        setenv("PWG_TRACE", "PWGMonitor=3", 1);
        setenv("PWG_TRACE_FILE", "/dev/null", 1);
        HKEY monitor = nullptr;
        check(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kMonitorKey.c_str(), 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &monitor, nullptr) == ERROR_SUCCESS);
        const std::u16string driver = u"PWGMonitor.dll";
        check(RegSetValueExW(monitor, u"Driver", 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(driver.c_str()),
                             static_cast<DWORD>((driver.size() + 1) * 2)) == ERROR_SUCCESS);
        RegCloseKey(monitor);
        check(PwgSpoolerAddPrinter(u"Paperwing", u"PWG", u"Paperwing Driver"));
        check(PwgSpoolerCreateJob(u"Paperwing", u"fuzz", u"me", &job));
        HMODULE module = LoadLibraryW(u"PWGMonitor.dll");
        check(module != nullptr);
        initialize = reinterpret_cast<PFN_INITIALIZE_PRINT_MONITOR2>(
            GetProcAddress(module, "InitializePrintMonitor2"));
        check(initialize != nullptr);
        check(PwgSpoolerOpenMonitorKey(u"PWGMonitor", &key) == ERROR_SUCCESS);
    }
};

Machine& machine() {
    static Machine* instance = new Machine();
    return *instance;
}

struct Reader {
    const uint8_t* at;
    const uint8_t* end;
    uint8_t byte() { return at < end ? *at++ : 0; }
    std::u16string units(size_t count) {
        std::u16string text;
        for (; count > 0 && at + 1 < end; --count, at += 2)
            text += static_cast<char16_t>(at[0] | at[1] << 8);
        return text;
    }
};

const char16_t* const kValueNames[] = {u"AppPath", u"apppath", u"APPPATH", u"Other"};

// Writes the ports of the input; the names a port listing must then give.
std::set<std::u16string> writePorts(Reader& in) {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, (kMonitorKey + u"\\Ports").c_str());
    std::set<std::u16string> names;
    for (unsigned ports = in.byte() % 8; ports > 0; --ports) {
        std::u16string name = in.units(in.byte() % 40);
        HKEY port = nullptr;
        const std::u16string path = kMonitorKey + u"\\Ports\\" + name;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &port, nullptr) != ERROR_SUCCESS)
            continue;
        for (unsigned values = in.byte() % 4; values > 0; --values) {
            const uint8_t choice = in.byte();
            std::u16string valueName = choice < 4 ? kValueNames[choice] : in.units(choice % 8);
            const DWORD type = in.byte() % 8;
            size_t length = in.byte();
            length |= static_cast<size_t>(in.byte()) << 8;
            length = std::min<size_t>(length, static_cast<size_t>(in.end - in.at));
            RegSetValueExW(port, valueName.c_str(), 0, type, in.at, static_cast<DWORD>(length));
            in.at += length;
        }
        RegCloseKey(port);
        names.insert(name);
    }
    return names;
}

// Both levels, each into the size the monitor asks for and one byte less;
// the names listed, from level 1.
std::vector<std::u16string> listPorts(LPMONITOR2 table, HANDLE monitor) {
    std::vector<std::u16string> listed;
    for (DWORD level : {1u, 2u}) {
        DWORD needed = 0;
        DWORD returned = 0;
        check(!table->pfnEnumPorts(monitor, nullptr, level, nullptr, 0, &needed, &returned) ||
              needed == 0);
        std::vector<BYTE> buffer(needed + 2);
        if (needed > 0) {
            check(!table->pfnEnumPorts(monitor, nullptr, level, buffer.data(), needed - 1, &needed,
                                       &returned));
            check(GetLastError() == ERROR_INSUFFICIENT_BUFFER);
        }
        check(table->pfnEnumPorts(monitor, nullptr, level, buffer.data(), needed, &needed,
                                  &returned));
        for (DWORD i = 0; i < returned; ++i) {
            LPWSTR name = nullptr;
            if (level == 1) {
                PORT_INFO_1W info;
                std::memcpy(&info, buffer.data() + i * sizeof info, sizeof info);
                name = info.pName;
            } else {
                PORT_INFO_2W info;
                std::memcpy(&info, buffer.data() + i * sizeof info, sizeof info);
                name = info.pPortName;
                check(info.pMonitorName && info.pDescription);
            }
            const auto* bytes = reinterpret_cast<const BYTE*>(name);
            check(bytes >= buffer.data() && bytes < buffer.data() + needed);
            if (level == 1)
                listed.emplace_back(name);
        }
    }
    return listed;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Machine& m = machine();
    Reader in{data, data + size};
    const std::set<std::u16string> written = writePorts(in);

    MONITORINIT init{sizeof(MONITORINIT), nullptr, m.key, PwgSpoolerMonitorReg(), TRUE, nullptr};
    HANDLE monitor = nullptr;
    LPMONITOR2 table = m.initialize(&init, &monitor);
    check(table != nullptr);
    const std::vector<std::u16string> listed = listPorts(table, monitor);
    // A port name holds at most a key name's 255 units and no NUL.
    for (const std::u16string& name : listed)
        check(name.size() <= 255 && name.find(u'\0') == std::u16string::npos);
    check(listed.size() <= written.size());

    for (const std::u16string& name : listed) {
        HANDLE port = nullptr;
        std::u16string copy = name;
        if (!table->pfnOpenPort(monitor, copy.data(), &port))
            continue;
        std::u16string title = u"fuzz";
        DOC_INFO_1W info{title.data(), nullptr, nullptr};
        if (table->pfnStartDocPort(port, const_cast<LPWSTR>(u"Paperwing"), m.job, 1,
                                   reinterpret_cast<LPBYTE>(&info))) {
            BYTE page[] = {'%', '!'};
            DWORD written = 0;
            table->pfnWritePort(port, page, sizeof page, &written);
            table->pfnEndDocPort(port);
        }
        table->pfnClosePort(port);
    }
    table->pfnShutdown(monitor);
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(m.jobs, ignored))
        fs::remove(entry.path(), ignored);
    return 0;
}
