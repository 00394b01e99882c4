#pragma once
// The printer installer's operations: the product's printer driver (a copy
// of an installed base driver under the product's file names, with the
// product's own data and dependent files), its printer, the port monitor
// and the device metadata package. Each operation logs to the file it is
// given and answers true or false; nothing is kept between calls.

#include "platform/base/WinTypes.h"

class PWGDriverInstaller {
public:
    static bool installPrinterDriver(LPCWSTR sourceFolder, LPCWSTR driverName, LPCWSTR driverFile,
                                     LPCWSTR dataFile, LPCWSTR configFile, LPCWSTR dependentFile1,
                                     LPCWSTR dependentFile2, LPCWSTR provider, LPCWSTR hardwareId,
                                     DWORD versionLow, DWORD versionHigh, LPCWSTR baseDriverName,
                                     LPCWSTR logFile);
    // True when the printer exists or was added.
    static bool installPrinter(LPCWSTR logFile, LPCWSTR printerName, LPCWSTR driverName,
                               LPCWSTR portName, LPCWSTR hardwareId);
    static bool uninstallPrinter(LPCWSTR logFile, LPCWSTR printerName);
    static bool uninstallPrinterDriver(LPCWSTR logFile, LPCWSTR driverName);
    // True when the package was copied, or at once when the system is not
    // the one that has a device metadata store (version 6.1 workstation).
    static bool addDeviceMetadataPackage(LPCWSTR packageFile, LPCWSTR logFile,
                                         LPCWSTR sourceFolder);
    static bool addPrintMonitor(LPCWSTR logFile, LPCWSTR monitorName, LPCWSTR environment,
                                LPCWSTR monitorDll);
    static bool removePrintMonitor(LPCWSTR logFile, LPCWSTR monitorName);
    static bool isDriverPresent(LPCWSTR logFile, LPCWSTR driverName);
};

// Copies sourceFolder/fileName to targetFolder/fileName, replacing a file
// that is there.
bool copyFileToFolder(LPCWSTR sourceFolder, LPCWSTR fileName, LPCWSTR targetFolder);

// True for a plain file name: not empty, not "." or "..", and without a
// folder separator ("/" or "\").
bool isPlainFileName(LPCWSTR name);
