#pragma once
// The shapes of the printer installer's exports, for a caller that finds
// them in the loaded library by name: installPWGPrinter, installPWGPrinter7,
// uninstallPWGPrinter, addPrintMonitor, and removePrintMonitor and
// isDriverPresent (two texts each). Every export answers 0 or 1.

#include "platform/base/WinTypes.h"

namespace pwg::installer {

using W = LPCWSTR;
using InstallFn = INT (*)(W, W, W, W, W, W, W, W, W, W, W, DWORD, DWORD, W, W);
using Install7Fn = INT (*)(W, W, W, W, W, W, W, W, W, W, W, DWORD, DWORD, W, W, W);
using UninstallFn = INT (*)(W, W, W);
using AddMonitorFn = INT (*)(W, W, W, W);
using TwoTextFn = INT (*)(W, W);

} // namespace pwg::installer
