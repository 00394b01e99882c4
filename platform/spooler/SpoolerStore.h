#pragma once
// The spooler's own side: where it keeps monitors, printers and jobs, and
// the registry callbacks it gives a monitor.
//
// All of it is in the machine hive of the registry:
//   SYSTEM\CurrentControlSet\Control\Print\Monitors\<monitor>   value "Driver"
//       (the monitor's DLL file name, looked for in the system folder); the
//       key itself is the root a monitor is given ("Ports\<port>" below it)
//   SYSTEM\CurrentControlSet\Control\Print\Printers\<printer>   values "Port",
//       "Printer Driver"
//   SYSTEM\CurrentControlSet\Control\Print\Jobs\<id>           values "Printer",
//       "Document", "User", "Status" (JOB_STATUS_* bits)

#include "platform/spooler/MonitorApi.h"

#include <string>

constexpr const char16_t* PWG_SPOOLER_MONITORS_KEY =
    u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors";
constexpr const char16_t* PWG_SPOOLER_PRINTERS_KEY =
    u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers";
constexpr const char16_t* PWG_SPOOLER_JOBS_KEY = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Jobs";
constexpr const char16_t* PWG_SPOOLER_MONITOR_DRIVER_VALUE = u"Driver";

// The registry callbacks, forwarding to the registry calls.
PMONITORREG PwgSpoolerMonitorReg();
// Opens (creating it if need be) the key kept for a monitor, as the spooler
// does before initialising it; close it with RegCloseKey.
LONG PwgSpoolerOpenMonitorKey(LPCWSTR monitorName, HANDLE* key);
// The monitor's DLL file name from its key ("" when not installed).
std::u16string PwgSpoolerMonitorDriver(LPCWSTR monitorName);

// Printers. Adding one that exists replaces its values.
BOOL PwgSpoolerAddPrinter(LPCWSTR printerName, LPCWSTR portName, LPCWSTR driverName);
// The first printer (in name order) that prints to the port, "" when none.
std::u16string PwgSpoolerPrinterForPort(LPCWSTR portName);
// The printer name of a handle that OpenPrinterW or AddPrinterW gave, ""
// for any other handle.
std::u16string PwgSpoolerPrinterName(HANDLE printer);

// Jobs: a new job of a printer gets the next free id (from 1) and the status
// JOB_STATUS_SPOOLING.
BOOL PwgSpoolerCreateJob(LPCWSTR printerName, LPCWSTR document, LPCWSTR user, DWORD* jobId);
BOOL PwgSpoolerGetJobStatus(DWORD jobId, DWORD* status);
BOOL PwgSpoolerSetJobStatus(DWORD jobId, DWORD status);
// Readable names of the status bits ("printed complete", "error"...).
std::string PwgSpoolerStatusText(DWORD status);
