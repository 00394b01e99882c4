#pragma once

#include <QString>

#include "app/services/AppGlobals.h"

// What every product-service request reports about the running program and the machine.
namespace ClientInfo {

// From the launcher and the number of files given: "Printer", "ShellExtension",
// "ShellExtensionMulti", "OfficeExtension", "DragNDrop", "DragNDropMulti" or "Unknown".
QString getAppName();
// getAppName for the given launcher and number of files.
QString appNameFor(LauncherType launcher, int fileCount);

// PWG::Utils::getFullVersion.
QString getAppVersion();

// "x86", "x64", "ia64" or "Unknown": the machine's processor when the process runs under
// the 32-bit layer of a 64-bit system, else the process's.
QString getOsArchitecture();

// The system's name, "_" and the architecture, for example "Windows_7_x64".
QString getOs();

} // namespace ClientInfo
