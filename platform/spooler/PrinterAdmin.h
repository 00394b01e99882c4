#pragma once
// Printer, driver and monitor management of the spooler, in the shapes of
// the original calls. Everything is kept in the same registry store as the
// printers and monitors of SpoolerStore.h, so what is installed here is what
// the spooler host loads and prints through:
//   SYSTEM\CurrentControlSet\Control\Print\Environments\<environment>
//       \Drivers\Version-3\<driver>: values "Driver", "Data File", "Configuration
//       File", "Help File" (file names in the driver directory), "Dependent
//       Files" (REG_MULTI_SZ), "Monitor", "Datatype", "Version" (REG_DWORD),
//       "DriverVersion" (REG_QWORD), "HardwareID", "Provider",
//       "Manufacturer", "OEM Url"
//   ...\Printers\<printer>   adds "Print Processor", "Datatype" and one
//       subkey per printer-data key ("PnPData"...)
//   ...\Monitors\<monitor>   "Driver" (the monitor's DLL file name)
//
// Only the local machine is served: a server name other than null or ""
// gives ERROR_INVALID_NAME. The environment is null, "" or the current one
// (PwgSpoolerEnvironment, compared without case); any other gives
// ERROR_INVALID_ENVIRONMENT.
//
// The spooler refuses what the original refuses:
// - a printer needs an installed driver (ERROR_UNKNOWN_PRINTER_DRIVER), a
//   known port (ERROR_UNKNOWN_PORT: a port is known when it is a subkey of
//   the "Ports" key of an installed monitor), the print processor "WinPrint"
//   (ERROR_UNKNOWN_PRINTPROCESSOR) and a name not yet taken
//   (ERROR_PRINTER_ALREADY_EXISTS);
// - a driver needs its files: each file name is looked for in the driver
//   directory; a full path is copied there first when the flags ask for
//   copies; a missing one gives ERROR_FILE_NOT_FOUND. Only version 3
//   drivers are taken (ERROR_INVALID_PARAMETER otherwise). Adding a driver
//   that exists replaces it;
// - deleting a driver that a printer still uses gives
//   ERROR_PRINTER_DRIVER_IN_USE (3001), an unknown one
//   ERROR_UNKNOWN_PRINTER_DRIVER;
// - a monitor needs its DLL in the system folder (GetSystemDirectoryW),
//   loadable and exporting InitializePrintMonitor2 (ERROR_MOD_NOT_FOUND,
//   ERROR_PROC_NOT_FOUND), and must not be installed yet
//   (ERROR_PRINT_MONITOR_ALREADY_INSTALLED); deleting an unknown monitor
//   gives ERROR_UNKNOWN_PRINT_MONITOR, one whose port a printer uses
//   ERROR_PRINT_MONITOR_IN_USE. Deleting a monitor deletes its key with
//   its ports;
// - changes need administrator rights: with $PWG_SPOOLER_ACCESS set to
//   "denied" (a caller without them) every call that changes the store
//   fails with ERROR_ACCESS_DENIED. Listing and reading are open to all.
//
// The driver directory is "<system folder>/spool/drivers/<short
// environment>" ("x64" for "Windows x64"), made when it is first asked for.

#include "platform/spooler/WinSpool.h"

#include <string>

constexpr DWORD ERROR_UNKNOWN_PRINTPROCESSOR = 1798;
constexpr DWORD ERROR_INVALID_ENVIRONMENT = 1805;
constexpr DWORD ERROR_UNKNOWN_PRINT_MONITOR = 3000;
constexpr DWORD ERROR_PRINT_MONITOR_ALREADY_INSTALLED = 3006;
constexpr DWORD ERROR_PRINT_MONITOR_IN_USE = 3008;

constexpr ACCESS_MASK PRINTER_ACCESS_ADMINISTER = 0x00000004;
constexpr ACCESS_MASK PRINTER_ACCESS_USE = 0x00000008;
constexpr ACCESS_MASK PRINTER_ALL_ACCESS = 0x000F000C;

constexpr DWORD APD_STRICT_UPGRADE = 0x00000001;
constexpr DWORD APD_STRICT_DOWNGRADE = 0x00000002;
constexpr DWORD APD_COPY_ALL_FILES = 0x00000004;
constexpr DWORD APD_COPY_NEW_FILES = 0x00000008;

using DWORDLONG = uint64_t;

struct DRIVER_INFO_1W {
    LPWSTR pName;
};

struct DRIVER_INFO_2W {
    DWORD cVersion;
    LPWSTR pName;
    LPWSTR pEnvironment;
    LPWSTR pDriverPath;
    LPWSTR pDataFile;
    LPWSTR pConfigFile;
};

struct DRIVER_INFO_3W {
    DWORD cVersion;
    LPWSTR pName;
    LPWSTR pEnvironment;
    LPWSTR pDriverPath;
    LPWSTR pDataFile;
    LPWSTR pConfigFile;
    LPWSTR pHelpFile;
    LPWSTR pDependentFiles; // double-NUL-terminated list
    LPWSTR pMonitorName;
    LPWSTR pDefaultDataType;
};

struct DRIVER_INFO_6W {
    DWORD cVersion;
    LPWSTR pName;
    LPWSTR pEnvironment;
    LPWSTR pDriverPath;
    LPWSTR pDataFile;
    LPWSTR pConfigFile;
    LPWSTR pHelpFile;
    LPWSTR pDependentFiles;
    LPWSTR pMonitorName;
    LPWSTR pDefaultDataType;
    LPWSTR pszzPreviousNames;
    FILETIME ftDriverDate;
    DWORDLONG dwlDriverVersion;
    LPWSTR pszMfgName;
    LPWSTR pszOEMUrl;
    LPWSTR pszHardwareID;
    LPWSTR pszProvider;
};

struct PRINTER_INFO_2W {
    LPWSTR pServerName;
    LPWSTR pPrinterName;
    LPWSTR pShareName;
    LPWSTR pPortName;
    LPWSTR pDriverName;
    LPWSTR pComment;
    LPWSTR pLocation;
    void* pDevMode;
    LPWSTR pSepFile;
    LPWSTR pPrintProcessor;
    LPWSTR pDatatype;
    LPWSTR pParameters;
    void* pSecurityDescriptor;
    DWORD Attributes;
    DWORD Priority;
    DWORD DefaultPriority;
    DWORD StartTime;
    DWORD UntilTime;
    DWORD Status;
    DWORD cJobs;
    DWORD AveragePPM;
};

struct MONITOR_INFO_2W {
    LPWSTR pName;
    LPWSTR pEnvironment;
    LPWSTR pDLLName;
};

// The environment of this build's drivers ("Windows x64" on x86-64).
const char16_t* PwgSpoolerEnvironment();

// Levels 1, 2, 3 and 6, drivers in name order; the paths of levels 2 and up
// are full paths in the driver directory. The structures come first in the
// buffer, their texts after them. A buffer smaller than *needed gives
// ERROR_INSUFFICIENT_BUFFER (*returned untouched).
extern "C" BOOL EnumPrinterDriversW(LPWSTR name, LPWSTR environment, DWORD level, LPBYTE info,
                                    DWORD size, LPDWORD needed, LPDWORD returned);
// Level 1: the driver directory with its NUL; *needed in bytes.
extern "C" BOOL GetPrinterDriverDirectoryW(LPWSTR name, LPWSTR environment, DWORD level,
                                           LPBYTE directory, DWORD size, LPDWORD needed);
// Levels 2, 3 and 6.
extern "C" BOOL AddPrinterDriverExW(LPWSTR name, DWORD level, LPBYTE info, DWORD flags);
extern "C" BOOL DeletePrinterDriverW(LPWSTR name, LPWSTR environment, LPWSTR driverName);

// Level 2; answers an open handle of the new printer (close it with
// ClosePrinter), or null with the last error set.
extern "C" HANDLE AddPrinterW(LPWSTR name, DWORD level, LPBYTE printer);
// Deletes the printer of an open handle; the handle still needs ClosePrinter.
extern "C" BOOL DeletePrinter(HANDLE printer);
// Printer data under a key of the printer; answers an error code.
extern "C" DWORD SetPrinterDataExW(HANDLE printer, LPCWSTR keyName, LPCWSTR valueName, DWORD type,
                                   LPBYTE data, DWORD size);
// With size too small (or data null) gives ERROR_MORE_DATA and *needed.
extern "C" DWORD GetPrinterDataExW(HANDLE printer, LPCWSTR keyName, LPCWSTR valueName, LPDWORD type,
                                   LPBYTE data, DWORD size, LPDWORD needed);

// Level 2.
extern "C" BOOL AddMonitorW(LPWSTR name, DWORD level, LPBYTE monitor);
extern "C" BOOL DeleteMonitorW(LPWSTR name, LPWSTR environment, LPWSTR monitorName);
