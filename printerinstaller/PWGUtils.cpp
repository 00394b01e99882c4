// The printer installer's exports, as the setup program calls them. Each
// compound export runs every step whatever the step before it answered.
// Nothing escapes an export: a failure is its result and its log lines.

#include "platform/base/Module.h"
#include "printerinstaller/PWGDriverInstaller.h"

namespace {

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
    return TRUE;
}

// The driver, then the printer, whatever the driver step answered.
bool installDriverAndPrinter(LPCWSTR sourceFolder, LPCWSTR driverName, LPCWSTR printerName,
                             LPCWSTR portName, LPCWSTR driverFile, LPCWSTR dataFile,
                             LPCWSTR configFile, LPCWSTR dependentFile1, LPCWSTR dependentFile2,
                             LPCWSTR provider, LPCWSTR hardwareId, DWORD versionLow,
                             DWORD versionHigh, LPCWSTR baseDriverName, LPCWSTR logFile) {
    const bool driver = PWGDriverInstaller::installPrinterDriver(
        sourceFolder, driverName, driverFile, dataFile, configFile, dependentFile1, dependentFile2,
        provider, hardwareId, versionLow, versionHigh, baseDriverName, logFile);
    const bool printer =
        PWGDriverInstaller::installPrinter(logFile, printerName, driverName, portName, hardwareId);
    return driver && printer;
}

} // namespace

PWG_DLL_ENTRY(DllMain, nullptr, 0)

// 0 when the driver and the printer were installed, 1 otherwise.
PWG_DLLEXPORT INT installPWGPrinter(LPCWSTR sourceFolder, LPCWSTR driverName, LPCWSTR printerName,
                                    LPCWSTR portName, LPCWSTR driverFile, LPCWSTR dataFile,
                                    LPCWSTR configFile, LPCWSTR dependentFile1,
                                    LPCWSTR dependentFile2, LPCWSTR provider, LPCWSTR hardwareId,
                                    DWORD versionLow, DWORD versionHigh, LPCWSTR baseDriverName,
                                    LPCWSTR logFile) {
    try {
        return installDriverAndPrinter(sourceFolder, driverName, printerName, portName, driverFile,
                                       dataFile, configFile, dependentFile1, dependentFile2,
                                       provider, hardwareId, versionLow, versionHigh,
                                       baseDriverName, logFile)
                   ? 0
                   : 1;
    } catch (...) {
        return 1;
    }
}

// 1 when the driver, the printer and the metadata package were installed,
// 0 otherwise.
PWG_DLLEXPORT INT installPWGPrinter7(LPCWSTR sourceFolder, LPCWSTR driverName, LPCWSTR printerName,
                                     LPCWSTR portName, LPCWSTR driverFile, LPCWSTR dataFile,
                                     LPCWSTR configFile, LPCWSTR dependentFile1,
                                     LPCWSTR dependentFile2, LPCWSTR provider, LPCWSTR hardwareId,
                                     DWORD versionLow, DWORD versionHigh, LPCWSTR baseDriverName,
                                     LPCWSTR logFile, LPCWSTR packageFile) {
    try {
        const bool installed =
            installDriverAndPrinter(sourceFolder, driverName, printerName, portName, driverFile,
                                    dataFile, configFile, dependentFile1, dependentFile2, provider,
                                    hardwareId, versionLow, versionHigh, baseDriverName, logFile);
        const bool package =
            PWGDriverInstaller::addDeviceMetadataPackage(packageFile, logFile, sourceFolder);
        return installed && package ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

// 0 when the printer and the driver were removed, 1 otherwise.
PWG_DLLEXPORT INT uninstallPWGPrinter(LPCWSTR printerName, LPCWSTR driverName, LPCWSTR logFile) {
    try {
        const bool printer = PWGDriverInstaller::uninstallPrinter(logFile, printerName);
        const bool driver = PWGDriverInstaller::uninstallPrinterDriver(logFile, driverName);
        return printer && driver ? 0 : 1;
    } catch (...) {
        return 1;
    }
}

// 0 on success, 1 on failure.
PWG_DLLEXPORT INT addPrintMonitor(LPCWSTR monitorName, LPCWSTR environment, LPCWSTR monitorDll,
                                  LPCWSTR logFile) {
    try {
        return PWGDriverInstaller::addPrintMonitor(logFile, monitorName, environment, monitorDll)
                   ? 0
                   : 1;
    } catch (...) {
        return 1;
    }
}

// 0 on success, 1 on failure.
PWG_DLLEXPORT INT removePrintMonitor(LPCWSTR monitorName, LPCWSTR logFile) {
    try {
        return PWGDriverInstaller::removePrintMonitor(logFile, monitorName) ? 0 : 1;
    } catch (...) {
        return 1;
    }
}

// 1 when a driver of that name is installed, else 0.
PWG_DLLEXPORT INT isDriverPresent(LPCWSTR driverName, LPCWSTR logFile) {
    try {
        return PWGDriverInstaller::isDriverPresent(logFile, driverName) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}
