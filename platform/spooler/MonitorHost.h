#pragma once
// A port monitor loaded and started as the spooler starts one: its DLL from
// the system folder (the "Driver" value of the monitor's key, unless another
// is given), InitializePrintMonitor2 with the spooler's registry callbacks
// and the monitor's key as its root. Destroying the host shuts the monitor
// down, closes the key and unloads the DLL. For the programs that play the
// spooler toward a monitor (pwg-spool, the CUPS backend).

#include "platform/spooler/MonitorApi.h"

#include <string>

namespace pwg::spooler {

class MonitorHost {
public:
    MonitorHost() = default;
    ~MonitorHost();
    MonitorHost(const MonitorHost&) = delete;
    MonitorHost& operator=(const MonitorHost&) = delete;

    // False with a readable reason when the monitor is not installed, does
    // not load, or gives no usable function table.
    bool load(const std::u16string& monitorName, const std::u16string& dll, std::string& error);

    const MONITOR2* table() const { return m_table; }
    HANDLE monitor() const { return m_monitor; }
    const std::u16string& dll() const { return m_dll; }

private:
    HMODULE m_module = nullptr;
    HANDLE m_root = nullptr;
    HANDLE m_monitor = nullptr;
    LPMONITOR2 m_table = nullptr;
    MONITORINIT m_init{};
    int m_spoolerCookie = 0;
    std::u16string m_dll;
};

} // namespace pwg::spooler
