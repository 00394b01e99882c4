/*
 * Turns facts about the running process and its system into short fixed words. getAppName passes
 * the launcher and file count held in AppGlobals to appNameFor, which works from its arguments
 * alone, and getOs puts the system's name in front of what getOsArchitecture returns. Nothing is
 * kept between calls, so the answers follow AppGlobals as it changes.
 */
#include "app/services/ClientInfo.h"

#include "app/services/Utils.h"
#include "platform/sysinfo/SysInfo.h"

namespace ClientInfo {

QString appNameFor(LauncherType launcher, int fileCount) {
    switch (launcher) {
    case LauncherPrinter:
        return QStringLiteral("Printer");
    case LauncherShellExtension:
        // Counts of 0 and 1 share the single name; 2 is the first to give "ShellExtensionMulti".
        return fileCount < 2 ? QStringLiteral("ShellExtension")
                             : QStringLiteral("ShellExtensionMulti");
    case LauncherOfficePlugin:
        return QStringLiteral("OfficeExtension");
    case LauncherDragNDrop:
        return fileCount < 2 ? QStringLiteral("DragNDrop") : QStringLiteral("DragNDropMulti");
    case LauncherInvalid:
        break;
    }
    return QStringLiteral("Unknown");
}

QString getAppName() {
    return appNameFor(AppGlobals::getLauncher(), static_cast<int>(AppGlobals::getFiles().size()));
}

QString getAppVersion() {
    return PWG::Utils::getFullVersion();
}

QString getOsArchitecture() {
    QString architecture = QStringLiteral("Unknown");
    BOOL wow64 = FALSE;
    const auto isWow64Process =
        reinterpret_cast<LPFN_ISWOW64PROCESS>(PwgSystemProcAddress("IsWow64Process"));
    // A missing entry or a failed call both leave wow64 FALSE, and GetSystemInfo then answers.
    if (isWow64Process != nullptr && !isWow64Process(GetCurrentProcess(), &wow64)) {
        wow64 = FALSE;
    }
    SYSTEM_INFO info{};
    // To a 32-bit process on x64 Windows, GetSystemInfo describes an x86 processor; only the
    // native call leads to "x64".
    if (wow64) {
        GetNativeSystemInfo(&info);
    } else {
        GetSystemInfo(&info);
    }
    switch (info.wProcessorArchitecture) {
    case PROCESSOR_ARCHITECTURE_INTEL:
        architecture = QStringLiteral("x86");
        break;
    case PROCESSOR_ARCHITECTURE_IA64:
        architecture = QStringLiteral("ia64");
        break;
    case PROCESSOR_ARCHITECTURE_AMD64:
        architecture = QStringLiteral("x64");
        break;
    default:
        break;
    }
    return architecture;
}

QString getOs() {
    QString name;
    OSVERSIONINFOEXW version{};
    // GetVersionExW tells this structure from the shorter one without wProductType by its size, so
    // the size must be set first.
    version.dwOSVersionInfoSize = sizeof(version);
    if (GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&version))) {
        // Server editions share version numbers with desktop ones: 6.1 is also Windows Server 2008
        // R2, which gets "Windows_Other".
        const bool workstation = version.wProductType == VER_NT_WORKSTATION;
        if (version.dwMajorVersion == 6) {
            if (version.dwMinorVersion == 1 && workstation) {
                name = QStringLiteral("Windows_7");
            } else if (version.dwMinorVersion == 0 && workstation) {
                name = QStringLiteral("Windows_Vista");
            } else {
                name = QStringLiteral("Windows_Other");
            }
        } else if (version.dwMajorVersion == 5) {
            name = QStringLiteral("Windows_XP");
        } else {
            name = QStringLiteral("Windows_Other");
        }
    } else {
        name = QString::number(PwgQtWindowsVersion());
    }
    return name + QLatin1Char('_') + getOsArchitecture();
}

} // namespace ClientInfo
