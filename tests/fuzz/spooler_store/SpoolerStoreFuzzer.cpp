// The spooler store's values as any writer may have left them, read by the
// management calls: the drivers' values (texts, the "Dependent Files" list
// and the version, of any type and length, with or without their NULs)
// through EnumPrinterDriversW at every level; the monitors' port keys and
// the printers' "Port" and "Printer Driver" through AddPrinterW,
// DeletePrinterDriverW and DeleteMonitorW, which look ports and users up.
// An enumeration that succeeds must answer structures whose texts all lie,
// NUL-terminated, inside the bytes it said it needs.
//   The input: records until it ends, each a kind byte (0 driver value,
//   1 monitor port, 2 printer value, 3 a call), a name byte (of a few
//   names), a type byte, a 1-byte length and that many bytes.
// The registry of the process lives in memory and starts empty each time.
#include "platform/base/WideText.h"
#include "platform/registry/Registry.h"
#include "platform/spooler/PrinterAdmin.h"
#include "platform/spooler/SpoolerStore.h"
#include "platform/spooler/StoreValues.h"
#include "tests/fuzz/support/FuzzCheck.h"
#include "tests/fuzz/support/MemoryFolder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using fuzzsupport::check;

const std::u16string kDrivers = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\" +
                                std::u16string(PwgSpoolerEnvironment()) + u"\\Drivers\\Version-3\\";
const char16_t* const kDriverNames[] = {u"Base Driver", u"Paperwing Driver", u"base driver"};
const char16_t* const kDriverValues[] = {u"Driver",    u"Data File",       u"Configuration File",
                                         u"Help File", u"Dependent Files", u"Monitor",
                                         u"Datatype",  u"DriverVersion",   u"HardwareID",
                                         u"Provider",  u"Manufacturer",    u"OEM Url",
                                         u"Version"};
const char16_t* const kMonitors[] = {u"PWGMonitor", u"Other Monitor"};
const char16_t* const kPrinters[] = {u"Paperwing", u"Second"};
const char16_t* const kPrinterValues[] = {u"Port", u"Printer Driver", u"Print Processor"};

template <class T, size_t N> const T& pick(const T (&list)[N], uint8_t byte) {
    return list[byte % N];
}

void setValue(const std::u16string& path, const char16_t* name, DWORD type, const uint8_t* bytes,
              size_t size) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &key, nullptr) == ERROR_SUCCESS) {
        RegSetValueExW(key, name, 0, type, bytes, static_cast<DWORD>(size));
        RegCloseKey(key);
    }
}

std::u16string text(const uint8_t* bytes, size_t size) {
    std::u16string out;
    for (size_t i = 0; i + 1 < size; i += 2) {
        const char16_t unit = static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8);
        if (unit == 0) {
            break;
        }
        out += unit;
    }
    return out;
}

// A text of an enumeration buffer: inside it, with its NUL inside too.
void checkText(LPCWSTR text, const BYTE* begin, const BYTE* end, bool list = false) {
    check(text != nullptr);
    const BYTE* at = reinterpret_cast<const BYTE*>(text);
    check(at >= begin && at + sizeof(char16_t) <= end);
    size_t units = 0;
    const size_t room = static_cast<size_t>(end - at) / sizeof(char16_t);
    // A list ends in an empty text.
    while (units < room && !(text[units] == 0 && (!list || units == 0 || text[units - 1] == 0))) {
        ++units;
    }
    check(units < room);
}

void enumerate(DWORD level) {
    DWORD needed = 0;
    DWORD returned = 0;
    if (EnumPrinterDriversW(nullptr, nullptr, level, nullptr, 0, &needed, &returned)) {
        check(needed == 0);
        return;
    }
    check(GetLastError() == ERROR_INSUFFICIENT_BUFFER);
    std::vector<BYTE> buffer(needed);
    DWORD again = 0;
    // One byte short is refused and touches nothing it should not.
    check(!EnumPrinterDriversW(nullptr, nullptr, level, buffer.data(), needed - 1, &again,
                               &returned));
    check(EnumPrinterDriversW(nullptr, nullptr, level, buffer.data(), needed, &again, &returned));
    check(again == needed);
    const BYTE* begin = buffer.data();
    const BYTE* end = begin + needed;
    for (DWORD i = 0; i < returned; ++i) {
        if (level == 1) {
            checkText(reinterpret_cast<const DRIVER_INFO_1W*>(begin)[i].pName, begin, end);
            continue;
        }
        DRIVER_INFO_6W info{};
        const size_t structSize = level == 2   ? sizeof(DRIVER_INFO_2W)
                                  : level == 3 ? sizeof(DRIVER_INFO_3W)
                                               : sizeof(DRIVER_INFO_6W);
        std::memcpy(&info, begin + i * structSize, structSize);
        for (LPCWSTR t :
             {info.pName, info.pEnvironment, info.pDriverPath, info.pDataFile, info.pConfigFile}) {
            checkText(t, begin, end);
        }
        if (level >= 3) {
            checkText(info.pHelpFile, begin, end);
            checkText(info.pDependentFiles, begin, end, true);
            checkText(info.pMonitorName, begin, end);
            checkText(info.pDefaultDataType, begin, end);
        }
        if (level == 6) {
            for (LPCWSTR t :
                 {info.pszMfgName, info.pszOEMUrl, info.pszHardwareID, info.pszProvider}) {
                checkText(t, begin, end);
            }
        }
    }
}

void call(uint8_t which, const std::u16string& argument) {
    std::u16string name = argument;
    switch (which % 4) {
    case 0: {
        std::u16string printer = u"Fuzzed";
        std::u16string driver = pick(kDriverNames, static_cast<uint8_t>(argument.size()));
        std::u16string processor = u"WinPrint";
        PRINTER_INFO_2W info{};
        info.pPrinterName = printer.data();
        info.pPortName = name.data();
        info.pDriverName = driver.data();
        info.pPrintProcessor = processor.data();
        if (HANDLE printerHandle = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info))) {
            ClosePrinter(printerHandle);
        }
        break;
    }
    case 1:
        DeletePrinterDriverW(nullptr, nullptr, name.data());
        break;
    case 2:
        DeleteMonitorW(nullptr, nullptr, name.data());
        break;
    default:
        for (DWORD level : {1u, 2u, 3u, 6u}) {
            enumerate(level);
        }
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string root = [] {
        const std::string folder = fuzzsupport::memoryFolder();
        setenv("PWG_SYSTEM_DIR", (folder + "/system").c_str(), 1);
        return folder + "/registry";
    }();
    setenv("PWG_REGISTRY_ROOT", root.c_str(), 1);
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);

    size_t at = 0;
    while (at + 4 <= size) {
        const uint8_t kind = data[at];
        const uint8_t name = data[at + 1];
        const uint8_t type = data[at + 2];
        const size_t length = std::min<size_t>(data[at + 3], size - at - 4);
        const uint8_t* bytes = data + at + 4;
        at += 4 + length;
        switch (kind % 4) {
        case 0:
            setValue(kDrivers + pick(kDriverNames, name), pick(kDriverValues, name >> 2), type % 12,
                     bytes, length);
            break;
        case 1: {
            const std::u16string monitor =
                std::u16string(PWG_SPOOLER_MONITORS_KEY) + u"\\" + pick(kMonitors, name);
            const std::u16string driver = u"PWGMonitor.dll";
            setValue(monitor, u"Driver", REG_SZ, reinterpret_cast<const uint8_t*>(driver.c_str()),
                     (driver.size() + 1) * 2);
            const std::u16string port = text(bytes, length);
            if (pwg::spooler::validName(port.c_str())) {
                HKEY key = nullptr;
                if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, (monitor + u"\\Ports\\" + port).c_str(), 0,
                                    nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                    nullptr) == ERROR_SUCCESS) {
                    RegCloseKey(key);
                }
            }
            break;
        }
        case 2:
            setValue(std::u16string(PWG_SPOOLER_PRINTERS_KEY) + u"\\" + pick(kPrinters, name),
                     pick(kPrinterValues, name >> 1), type % 12, bytes, length);
            break;
        default:
            call(name, text(bytes, length));
            break;
        }
    }
    for (DWORD level : {1u, 2u, 3u, 6u}) {
        enumerate(level);
    }
    return 0;
}
