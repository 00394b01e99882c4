// The monitor's one export, its function table and its load-time work.

#include "platform/base/Module.h"
#include "platform/base/WideText.h"
#include "platform/spooler/MonitorApi.h"
#include "printmonitor/MonitorPort.h"
#include "printmonitor/MonitorResources.h"
#include "printmonitor/MonitorTrace.h"
#include "printmonitor/PortMonitor.h"

#include <memory>
#include <new>

namespace {

// The order follows the flag values in MonitorTrace.h: "CALL" stands for flag 1 and "ERROR" for
// flag 2. A new flag needs its name in the matching place and a higher count in g_monitorTrace.
const char* const kFlagNames[] = {"CALL", "ERROR"};

// Set at process attach and passed to PortMonitor, which uses it to load the strings of this
// module's own table.
HINSTANCE g_instance = nullptr;

// The spooler calls through the table from C: no exception may leave it. The
// only one the calls can meet is a failed allocation.
template <class Call> BOOL guarded(Call call) {
    try {
        return call();
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
}

// The monitor handle is the PortMonitor pointer that InitializePrintMonitor2 stored, and a port
// handle is the MonitorPort pointer that openPort stored. The casts in these functions are
// unchecked, so a handle from elsewhere must not reach them.
BOOL WINAPI enumPorts(HANDLE monitor, LPWSTR, DWORD level, LPBYTE ports, DWORD size, LPDWORD needed,
                      LPDWORD returned) {
    return guarded([&] {
        return static_cast<PortMonitor*>(monitor)->enumPorts(level, ports, size, needed, returned);
    });
}

BOOL WINAPI openPort(HANDLE monitor, LPWSTR name, PHANDLE port) {
    return guarded([&] { return static_cast<PortMonitor*>(monitor)->openPort(name, port); });
}

BOOL WINAPI startDocPort(HANDLE port, LPWSTR printerName, DWORD jobId, DWORD level,
                         LPBYTE docInfo) {
    return guarded([&] {
        return static_cast<MonitorPort*>(port)->startDoc(printerName, jobId, level, docInfo);
    });
}

BOOL WINAPI writePort(HANDLE port, LPBYTE data, DWORD size, LPDWORD written) {
    return guarded([&] { return static_cast<MonitorPort*>(port)->write(data, size, written); });
}

BOOL WINAPI readPort(HANDLE, LPBYTE, DWORD, LPDWORD) {
    SetLastError(ERROR_NOT_SUPPORTED); // the port gives no data back
    return FALSE;
}

BOOL WINAPI endDocPort(HANDLE port) {
    return guarded([&] { return static_cast<MonitorPort*>(port)->endDoc(); });
}

// Closing only leaves a trace line. The MonitorPort stays in its PortMonitor's list, so the same
// object can be opened again, and deleting it here would leave a dangling entry in that list.
BOOL WINAPI closePort(HANDLE port) {
    return guarded([&] {
        TRACE_CALL("port %s",
                   port ? pwg::toUtf8(static_cast<MonitorPort*>(port)->name()).c_str() : "");
        return TRUE;
    });
}

void WINAPI shutdown(HANDLE monitor) {
    guarded([] {
        TRACE_CALL("monitor shut down");
        return TRUE;
    });
    // This also destroys the ports the monitor owns, so no port handle may be used after shutdown.
    delete static_cast<PortMonitor*>(monitor);
}

MONITOR2 g_table = [] {
    // Starting from zeroes keeps every entry that is not assigned below null, which marks the
    // function as not provided.
    MONITOR2 table{};
    table.cbSize = PWG_MONITOR2_SIZE;
    table.pfnEnumPorts = enumPorts;
    table.pfnOpenPort = openPort;
    table.pfnStartDocPort = startDocPort;
    table.pfnWritePort = writePort;
    table.pfnReadPort = readPort;
    table.pfnEndDocPort = endDocPort;
    table.pfnClosePort = closePort;
    table.pfnShutdown = shutdown;
    return table;
}();

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        g_instance = instance;
        DisableThreadLibraryCalls(instance);
        PwgTraceRegister(&g_monitorTrace);
    } else if (reason == DLL_PROCESS_DETACH) {
        PwgTraceUnregister(&g_monitorTrace);
    }
    return TRUE;
}

} // namespace

PWG_TRACE_PROVIDER g_monitorTrace{"PWGMonitor", kFlagNames, 2, {0}, {false}};

const PWG_STRING_RESOURCE g_monitorStrings[] = {
    {IDS_MONITOR_NAME, u"PWGMonitor"},
    {IDS_PORT_DESCRIPTION, u"Paperwing Port"},
};
const size_t g_monitorStringCount = sizeof g_monitorStrings / sizeof g_monitorStrings[0];

PWG_DLL_ENTRY(DllMain, g_monitorStrings, g_monitorStringCount)

PWG_DLLEXPORT LPMONITOR2 WINAPI InitializePrintMonitor2(PMONITORINIT init, PHANDLE monitor) {
    if (!init || !monitor || !init->pMonitorReg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::unique_ptr<PortMonitor> created(new (std::nothrow) PortMonitor(g_instance, init));
    // Two failures end here: the object itself could not be allocated, or loadPorts threw. In the
    // second case the unique_ptr destroys the half-loaded monitor on return. A registry without
    // ports is no failure and gives a monitor with an empty list.
    if (!created || !guarded([&] {
            created->loadPorts();
            return TRUE;
        })) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    *monitor = created.release();
    return &g_table;
}
