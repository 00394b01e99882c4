/*
 * Installs and removes printers, printer drivers, print monitors and a device metadata package
 * through the spooler and system calls, with each operation logging to a file of its own. A driver
 * is built on one already installed: the base driver's program and configuration files are copied
 * under new names, joined by the package's data and dependent files, and registered as a new
 * driver. The operations share no state and answer only true or false, so the cause of a failure
 * is found in the log. Error codes are fetched before the next log write or cleanup call, either
 * of which could replace them.
 */
#include "printerinstaller/PWGDriverInstaller.h"
#include "printerinstaller/InstallerLog.h"

#include "platform/base/Module.h"
#include "platform/base/WideText.h"
#include "platform/com/ComBase.h"
#include "platform/filecopy/FileCopy.h"
#include "platform/locale/Locale.h"
#include "platform/module/SystemModules.h"
#include "platform/registry/Registry.h"
#include "platform/spooler/PrinterAdmin.h"
#include "platform/spooler/WinSpool.h"
#include "platform/sysinfo/SysInfo.h"

#include <string>
#include <vector>

namespace {

// Folders and file names are joined with this platform's separator.
constexpr char16_t kSeparator = u'/';

// How often the driver list is asked for again when it grew between the
// size query and the listing.
constexpr int kListAttempts = 8;

// Maps null to an empty text, since constructing a string from a null pointer is undefined. The
// copy also gives the spooler structures, which take non-const pointers, a buffer to point at.
std::u16string text(LPCWSTR value) {
    return value ? std::u16string(value) : std::u16string();
}

std::u16string joinPath(std::u16string_view folder, std::u16string_view name) {
    return std::u16string(folder) + kSeparator + std::u16string(name);
}

// Compares without regard to case. A null matches nothing, not even another null.
bool sameName(LPCWSTR a, LPCWSTR b) {
    return a && b && pwg::foldCase(a) == pwg::foldCase(b);
}

// The installed drivers at level 3. The list is asked for again while the
// buffer proves too small (a driver added between the two calls).
bool listDrivers(std::vector<BYTE>& buffer, DWORD& count) {
    DWORD needed = 0;
    DWORD returned = 0;
    count = 0;
    // Without a buffer this succeeds only when there is nothing to list; otherwise it fails and
    // reports the size needed.
    if (EnumPrinterDriversW(nullptr, nullptr, 3, nullptr, 0, &needed, &returned)) {
        count = returned;
        return true;
    }
    // Each attempt uses the size reported by the one before. If the first query asks for 2000
    // bytes and a driver is added meanwhile, the next call may ask for 2600, and the following
    // attempt allocates that.
    for (int attempt = 0; attempt < kListAttempts && GetLastError() == ERROR_INSUFFICIENT_BUFFER;
         ++attempt) {
        buffer.assign(needed ? needed : 1, 0);
        const DWORD size = needed;
        if (EnumPrinterDriversW(nullptr, nullptr, 3, buffer.data(), size, &needed, &returned)) {
            count = returned;
            return true;
        }
        // The buffer was already as large as asked for, so the failure has another cause and a
        // retry would not help.
        if (needed <= size) {
            break;
        }
    }
    // Callers read the last error after a false return, so nothing on this path should make a call
    // that changes it.
    buffer.clear();
    return false;
}

// The structures stand in a row at the front of the buffer, and their text pointers lead into the
// same buffer. The result is therefore valid only while the buffer is neither resized nor
// destroyed, and the index must be below the count from listDrivers.
const DRIVER_INFO_3W* driverAt(const std::vector<BYTE>& buffer, DWORD index) {
    return reinterpret_cast<const DRIVER_INFO_3W*>(buffer.data()) + index;
}

// The name may be null, which is logged as an empty text.
void logInvalidName(InstallerLog& log, LPCWSTR name, const char* what) {
    log << "Invalid file name : " << text(name) << " (a file name without a folder is needed)"
        << "\n"
        << what << "\n";
}

// True only for the workstation edition of version 6.1, which is Windows 7. A failed version query
// counts as no, which makes addDeviceMetadataPackage skip its work.
bool isVersionWithMetadataStore() {
    OSVERSIONINFOEXW version{};
    // The size has to be set before the call, as it tells GetVersionExW that the extended
    // structure, with its product type, was passed.
    version.dwOSVersionInfoSize = sizeof version;
    if (!GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&version))) {
        return false;
    }
    return version.dwMajorVersion == 6 && version.dwMinorVersion == 1 &&
           version.wProductType == VER_NT_WORKSTATION;
}

PRINTER_DEFAULTSW allAccess() {
    return PRINTER_DEFAULTSW{nullptr, nullptr, PRINTER_ALL_ACCESS};
}

} // namespace

// Accepts a name only if joining it to a folder stays directly inside that folder. Both slash
// kinds are refused, though only "/" is used for joining: "a.dll" passes, while "x/a.dll",
// "x\a.dll", ".." and an empty or null name do not.
bool isPlainFileName(LPCWSTR name) {
    if (!name || !*name) {
        return false;
    }
    const std::u16string_view value(name);
    return value != u"." && value != u".." && value.find(u'/') == std::u16string_view::npos &&
           value.find(u'\\') == std::u16string_view::npos;
}

// Keeps the file's name and overwrites an existing target, because the last argument of CopyFileW
// is FALSE. Callers take the reason for a failure from GetLastError.
bool copyFileToFolder(LPCWSTR sourceFolder, LPCWSTR fileName, LPCWSTR targetFolder) {
    const std::u16string source = joinPath(text(sourceFolder), text(fileName));
    const std::u16string target = joinPath(text(targetFolder), text(fileName));
    return CopyFileW(source.c_str(), target.c_str(), FALSE) != FALSE;
}

// Works in a fixed order: check the names, find the base driver, find the driver directory, copy
// the files, register the driver. All the checks precede the first copy, so a bad name or a
// missing base driver leaves the driver directory untouched.
bool PWGDriverInstaller::installPrinterDriver(LPCWSTR sourceFolder, LPCWSTR driverName,
                                              LPCWSTR driverFile, LPCWSTR dataFile,
                                              LPCWSTR configFile, LPCWSTR dependentFile1,
                                              LPCWSTR dependentFile2, LPCWSTR provider,
                                              LPCWSTR hardwareId, DWORD versionLow,
                                              DWORD versionHigh, LPCWSTR baseDriverName,
                                              LPCWSTR logFile) {
    InstallerLog log(logFile);
    log << "PWGDriverInstaller::installPrinterDriver"
        << " start"
        << "\n";

    // The file names become names in the driver directory: a folder in one
    // would place a file elsewhere.
    for (LPCWSTR name : {driverFile, dataFile, configFile, dependentFile1, dependentFile2}) {
        // All five names are required: a null or empty dependent file is refused just like one
        // with a folder.
        if (!isPlainFileName(name)) {
            logInvalidName(log, name, "Error installing printer driver.");
            return false;
        }
    }

    std::vector<BYTE> drivers;
    DWORD count = 0;
    // A failed listing does not return here. It leaves the count at 0, so the search finds nothing
    // and the branch for a missing base driver ends the operation.
    const bool listed = listDrivers(drivers, count);
    if (!listed) {
        const DWORD code = GetLastError();
        log << "Error enumerating printer drivers. Error Code : " << code << "\n";
        log << "Printer driver installation failed."
            << "\n";
    }

    std::u16string baseDriverPath;
    std::u16string baseConfigFile;
    bool found = false;
    for (DWORD i = 0; i < count && !found; ++i) {
        const DRIVER_INFO_3W* info = driverAt(drivers, i);
        if (sameName(info->pName, baseDriverName)) {
            baseDriverPath = text(info->pDriverPath);
            baseConfigFile = text(info->pConfigFile);
            found = true;
        }
    }
    if (!found) {
        // Only a complete listing proves that the driver is missing; after a failed one this code
        // is not set.
        if (listed) {
            SetLastError(ERROR_UNKNOWN_PRINTER_DRIVER); // the code names the missing driver
        }
        const DWORD code = GetLastError();
        log << "Driver : " << text(baseDriverName) << " is not installed.\nError code : " << code
            << " \nError installing printer driver."
            << "\n";
        return false;
    }

    DWORD needed = 0;
    std::vector<BYTE> directoryBytes;
    // This call only asks for the size, so its result is ignored. If it fails for another reason,
    // the second call meets the same trouble and reports it.
    GetPrinterDriverDirectoryW(nullptr, nullptr, 1, nullptr, 0, &needed);
    // One character more than asked for, so the buffer is not empty even when the size came back
    // as 0. It is zero-filled, so the text read from it ends properly if the call writes less than
    // the whole.
    directoryBytes.assign(needed + sizeof(char16_t), 0);
    if (!GetPrinterDriverDirectoryW(nullptr, nullptr, 1, directoryBytes.data(),
                                    static_cast<DWORD>(directoryBytes.size()), &needed)) {
        const DWORD code = GetLastError();
        log << "Error finding printer driver directory\nError code : " << code
            << " \nError installing printer driver."
            << "\n";
        return false;
    }
    const std::u16string directory(reinterpret_cast<const char16_t*>(directoryBytes.data()));
    log << "Found Printer Driver directory : " << directory << "\n";

    // Must be called straight after the failed copy, while the last error is still that of the
    // copy. It returns false so that the caller can return its result directly.
    auto copyFailed = [&](std::u16string_view name) {
        const DWORD code = GetLastError();
        log << "Error copying file : " << name
            << " to printer driver directory.\nError code : " << code
            << " \nYou need to have admin privileges.\nCheck the driver filepaths and run this "
               "program as administrator."
            << "\n";
        return false;
    };
    // These three come from the source folder and keep their names. The driver and configuration
    // files come from the base driver's own paths instead and are renamed on the way.
    for (LPCWSTR name : {dataFile, dependentFile1, dependentFile2}) {
        if (!copyFileToFolder(sourceFolder, name, directory.c_str())) {
            return copyFailed(text(name));
        }
    }
    // Copying under the new name leaves the base driver's own file as it is, so both drivers can
    // be installed side by side.
    if (!CopyFileW(baseDriverPath.c_str(), joinPath(directory, text(driverFile)).c_str(), FALSE)) {
        return copyFailed(baseDriverPath);
    }
    if (!CopyFileW(baseConfigFile.c_str(), joinPath(directory, text(configFile)).c_str(), FALSE)) {
        return copyFailed(baseConfigFile);
    }
    log << "Successfully copied driver files to driver directory."
        << "\n";

    // The structure below holds bare pointers into these strings, so they must stay alive and
    // unchanged until AddPrinterDriverExW returns.
    std::u16string name = text(driverName);
    std::u16string driverPath = text(driverFile);
    std::u16string data = text(dataFile);
    std::u16string config = text(configFile);
    // A list of NUL-terminated names closed by an empty one: "a.dll" and "b.dll" become a.dll,
    // NUL, b.dll, NUL, NUL. An empty first name would end the list early, which the name check
    // above rules out.
    std::u16string dependents = text(dependentFile1) + u'\0' + text(dependentFile2) + u'\0' + u'\0';
    std::u16string dataType = u"RAW";
    std::u16string hardware = text(hardwareId);
    std::u16string providerName = text(provider);

    DRIVER_INFO_6W info{};
    info.cVersion = 3;
    info.pName = name.data();
    // Bare file names are enough because the files were placed in the driver directory above.
    info.pDriverPath = driverPath.data();
    info.pDataFile = data.data();
    info.pConfigFile = config.data();
    info.pDependentFiles = dependents.data();
    info.pDefaultDataType = dataType.data();
    // The high half must be widened before the shift, since shifting a 32-bit value by 32 is
    // undefined. High 0x00010002 and low 0x00030004 give 0x0001000200030004.
    info.dwlDriverVersion = (static_cast<DWORDLONG>(versionHigh) << 32) | versionLow;
    info.pszHardwareID = hardware.data();
    info.pszProvider = providerName.data();
    if (AddPrinterDriverExW(nullptr, 6, reinterpret_cast<LPBYTE>(&info), APD_COPY_ALL_FILES)) {
        log << "Successfully installed driver."
            << "\n";
        log << "PWGDriverInstaller::installPrinterDriver"
            << " end"
            << "\n";
        return true;
    }
    const DWORD code = GetLastError();
    log << "Error installing driver! : " << code << "\n";
    if (code == ERROR_ACCESS_DENIED) {
        log << "ERROR_ACCESS_DENIED : " << code << "\n";
    }
    if (code == ERROR_FILE_NOT_FOUND) {
        log << "ERROR_FILE_NOT_FOUND : " << code << "\n";
    }
    return false;
}

// A printer that already exists counts as success and is left as it is; its driver and port are
// not compared with the ones given.
bool PWGDriverInstaller::installPrinter(LPCWSTR logFile, LPCWSTR printerName, LPCWSTR driverName,
                                        LPCWSTR portName, LPCWSTR hardwareId) {
    InstallerLog log(logFile);
    log << "PWGDriverInstaller::installPrinter"
        << " start "
        << "\n";

    std::u16string printer = text(printerName);
    PRINTER_DEFAULTSW defaults = allAccess();
    HANDLE handle = nullptr;
    // Either a successful open or a non-null handle counts as proof that the printer exists. Any
    // other outcome is taken as not installed, and AddPrinterW then has the final word.
    if (OpenPrinterW(printer.data(), &handle, &defaults) || handle) {
        log << "Printer already installed!"
            << "\n";
        log.close();
        if (handle) {
            ClosePrinter(handle);
        }
        return true;
    }

    std::u16string port = text(portName);
    std::u16string driver = text(driverName);
    std::u16string processor = u"WinPrint";
    PRINTER_INFO_2W info{};
    info.pPrinterName = printer.data();
    info.pPortName = port.data();
    info.pDriverName = driver.data();
    info.pPrintProcessor = processor.data();
    // The returned handle is an open printer: it serves to store the hardware ID below and must be
    // closed afterwards.
    handle = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
    if (!handle) {
        const DWORD code = GetLastError();
        log << "Error adding printer : " << code << "\n";
        return false;
    }
    log << "Successfully installed printer."
        << "\n";

    // Stored with its terminating NUL, as texts of type REG_SZ are.
    std::u16string hardware = text(hardwareId);
    // The size is in bytes and includes the NUL: a hardware ID of 3 characters is stored as (3 +
    // 1) * 2 = 8 bytes.
    const DWORD result = SetPrinterDataExW(
        handle, u"PnPData", u"HardwareID", REG_SZ, reinterpret_cast<LPBYTE>(hardware.data()),
        static_cast<DWORD>((hardware.size() + 1) * sizeof(char16_t)));
    // SetPrinterDataExW returns its error code directly, so the result is what decides. A failure
    // is only logged: the printer has been added by then, and the method still returns true.
    if (result != ERROR_SUCCESS) {
        const DWORD code = GetLastError();
        log << "Error adding hardware ID to printer : " << result << " : " << code << "\n";
    } else {
        log << "Successfully added hardwareID to printer"
            << "\n";
    }
    log << "PWGDriverInstaller::installPrinter"
        << " end"
        << "\n";
    log.close();
    ClosePrinter(handle);
    return true;
}

bool PWGDriverInstaller::uninstallPrinter(LPCWSTR logFile, LPCWSTR printerName) {
    InstallerLog log(logFile);
    log << "PWGDriverInstaller::uninstallPrinter"
        << " start "
        << "\n";

    std::u16string printer = text(printerName);
    PRINTER_DEFAULTSW defaults = allAccess();
    HANDLE handle = nullptr;
    // A printer that cannot be opened is reported as not installed, whatever the reason, and the
    // method returns false.
    if (!OpenPrinterW(printer.data(), &handle, &defaults) || !handle) {
        log << "Error Uninstalling printer. Printer is not installed!"
            << "\n";
        return false;
    }
    // Deletion works through the open handle, which still has to be closed afterwards, on success
    // and on failure.
    if (DeletePrinter(handle)) {
        log << "Successfully uninstalled printer"
            << "\n";
        log << "PWGDriverInstaller::uninstallPrinter"
            << " end"
            << "\n";
        ClosePrinter(handle);
        return true;
    }
    const DWORD code = GetLastError();
    log << "Error while uninstalling printer : " << code << "\n";
    if (code == ERROR_ACCESS_DENIED) {
        log << "ERROR_ACCESS_DENIED : " << code;
    }
    ClosePrinter(handle);
    return false;
}

// The two null arguments select the local machine and its current environment. A driver that a
// printer still uses is refused with ERROR_PRINTER_DRIVER_IN_USE, so its printers have to be
// removed first.
bool PWGDriverInstaller::uninstallPrinterDriver(LPCWSTR logFile, LPCWSTR driverName) {
    InstallerLog log(logFile);
    log << "PWGDriverInstaller::uninstallPrinterDriver"
        << " start "
        << "\n";

    std::u16string driver = text(driverName);
    if (DeletePrinterDriverW(nullptr, nullptr, driver.data())) {
        log << "Successfully uninstalled driver"
            << "\n";
        log << "PWGDriverInstaller::uninstallPrinterDriver"
            << " end"
            << "\n";
        return true;
    }
    const DWORD code = GetLastError();
    log << "Error while uninstalling driver."
        << "\n";
    if (code == ERROR_PRINTER_DRIVER_IN_USE) {
        log << "ERROR_PRINTER_DRIVER_IN_USE : " << code << "\n";
    }
    return false;
}

// Copies the package into the folder of the system locale inside the metadata store: store "S",
// locale "en-US" and package "p" give "S/en-US/p". On versions without that store there is nothing
// to do, so it returns true before even opening the log.
bool PWGDriverInstaller::addDeviceMetadataPackage(LPCWSTR packageFile, LPCWSTR logFile,
                                                  LPCWSTR sourceFolder) {
    if (!isVersionWithMetadataStore()) {
        return true;
    }
    InstallerLog log(logFile);
    log << "PWGDriverInstaller::addDeviceMetadataPackage"
        << " start"
        << "\n";

    if (!isPlainFileName(packageFile)) {
        logInvalidName(log, packageFile, "Error copying device metadata package.");
        return false;
    }

    HMODULE kernel = LoadLibraryW(u"Kernel32.dll");
    if (!kernel) {
        const DWORD code = GetLastError();
        log << "Unable to load library : Kernel32.dll : " << code << "\n";
        return false;
    }
    // The function pointer is good only while the library stays loaded, so the library is released
    // after the call and on each early return.
    auto getLocaleName = reinterpret_cast<PFN_GetSystemDefaultLocaleName>(
        GetProcAddress(kernel, "GetSystemDefaultLocaleName"));
    if (!getLocaleName) {
        const DWORD code = GetLastError();
        log << "Unable to load function : GetSystemDefaultLocaleName " << code << "\n";
        FreeLibrary(kernel);
        return false;
    }
    char16_t locale[LOCALE_NAME_MAX_LENGTH] = {};
    const int length = getLocaleName(locale, LOCALE_NAME_MAX_LENGTH);
    // Saved before FreeLibrary, which may change the last error.
    const DWORD localeError = GetLastError();
    FreeLibrary(kernel);
    // The length counts the terminating NUL, so even the shortest name is above 0, and 0 can only
    // mean failure.
    if (length == 0) {
        log << "\n";
        log << "Error getting system locale : " << localeError << "\n";
        return false;
    }

    HMODULE shell = LoadLibraryW(u"Shell32.dll");
    if (!shell) {
        const DWORD code = GetLastError();
        log << "Unable to load library : Shell32.dll : " << code << "\n";
        return false;
    }
    auto getKnownFolderPath =
        reinterpret_cast<PFN_SHGetKnownFolderPath>(GetProcAddress(shell, "SHGetKnownFolderPath"));
    if (!getKnownFolderPath) {
        const DWORD code = GetLastError();
        log << "Unable to load function : SHGetKnownFolderPath " << code << "\n";
        FreeLibrary(shell);
        return false;
    }
    // The callee allocates this text and the caller must release it with CoTaskMemFree, also after
    // a failure; releasing a null pointer does nothing.
    PWSTR storePath = nullptr;
    if (FAILED(getKnownFolderPath(FOLDERID_DeviceMetadataStore, 0, nullptr, &storePath))) {
        const DWORD code = GetLastError();
        log << "\n";
        log << "Error finding device metadata store folder path" << code << "\n";
        CoTaskMemFree(storePath);
        FreeLibrary(shell);
        return false;
    }
    // Copies the path into a string of its own, so the allocated one can be released at once.
    const std::u16string target = joinPath(text(storePath), locale);
    CoTaskMemFree(storePath);

    const bool copied = copyFileToFolder(sourceFolder, packageFile, target.c_str());
    // Fetched even when the copy succeeded, because FreeLibrary comes next and could replace the
    // code that the failure message needs.
    const DWORD code = GetLastError();
    FreeLibrary(shell);
    if (copied) {
        log << "Successfully copied device metadata package to device metadata store : " << target
            << "\n";
        return true;
    }
    log << "Error copying file : " << text(packageFile)
        << " to device metadata store directory.\nError code : " << code
        << " \nYou need to have admin privileges.\nCheck the driver filepaths and run this "
           "program as administrator."
        << "\n";
    return false;
}

// Registers a monitor from its name, environment and DLL, logging all three first so that the log
// shows the input even when the call fails.
bool PWGDriverInstaller::addPrintMonitor(LPCWSTR logFile, LPCWSTR monitorName, LPCWSTR environment,
                                         LPCWSTR monitorDll) {
    InstallerLog log(logFile);
    log << "PWGDriverInstaller::addPrintMonitor"
        << " Monitor name = " << text(monitorName) << "\n";
    log << "PWGDriverInstaller::addPrintMonitor"
        << " Env = " << text(environment) << "\n";
    log << "PWGDriverInstaller::addPrintMonitor"
        << " Monitor dll = " << text(monitorDll) << "\n";

    std::u16string name = text(monitorName);
    std::u16string env = text(environment);
    std::u16string dll = text(monitorDll);
    // A null environment is passed on as null, which stands for the current one; an empty text
    // would be taken as a name. The name and DLL have no such default, so null becomes empty
    // there.
    MONITOR_INFO_2W info{name.data(), environment ? env.data() : nullptr, dll.data()};
    if (AddMonitorW(nullptr, 2, reinterpret_cast<LPBYTE>(&info))) {
        log << "PWGDriverInstaller::addPrintMonitor" << name << " successfully added."
            << "\n";
        return true;
    }
    const DWORD code = GetLastError();
    log << "PWGDriverInstaller::addPrintMonitor"
        << " AddMonitor() failed with error = " << code << "\n";
    return false;
}

bool PWGDriverInstaller::removePrintMonitor(LPCWSTR logFile, LPCWSTR monitorName) {
    InstallerLog log(logFile);
    log << "PWGDriverInstaller::removePrintMonitor"
        << " Monitor name = " << text(monitorName) << "\n";

    std::u16string name = text(monitorName);
    // The null environment again means the current one, so a monitor added for a different
    // environment is not addressed here.
    if (DeleteMonitorW(nullptr, nullptr, name.data())) {
        log << "PWGDriverInstaller::removePrintMonitor" << name << " successfully removed."
            << "\n";
        return true;
    }
    const DWORD code = GetLastError();
    log << "PWGDriverInstaller::removePrintMonitor"
        << " DeleteMonitor() failed with error = " << code << "\n";
    return false;
}

// Looks the name up in the installed drivers without regard to case. False covers both a missing
// driver and a failed listing, and only the log tells them apart.
bool PWGDriverInstaller::isDriverPresent(LPCWSTR logFile, LPCWSTR driverName) {
    InstallerLog log(logFile);
    log << "PWGDriverInstaller::isDriverPresent"
        << " Searching for " << text(driverName) << "\n";

    std::vector<BYTE> drivers;
    DWORD count = 0;
    if (!listDrivers(drivers, count)) {
        const DWORD code = GetLastError();
        log << "PWGDriverInstaller::isDriverPresent"
            << "EnumPrinterDrivers() failed with error - " << code << "\n";
        return false;
    }
    for (DWORD i = 0; i < count; ++i) {
        if (sameName(driverAt(drivers, i)->pName, driverName)) {
            log << "PWGDriverInstaller::isDriverPresent"
                << " Found " << text(driverName) << "\n";
            return true;
        }
    }
    return false;
}
