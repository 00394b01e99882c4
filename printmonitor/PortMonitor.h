#pragma once
// The monitor object the spooler initialises: its ports, read once from the
// "Ports" key, their enumeration and opening.

#include "platform/spooler/MonitorApi.h"

#include <memory>
#include <vector>

class MonitorPort;

class PortMonitor {
public:
    PortMonitor(HINSTANCE instance, PMONITORINIT init);
    ~PortMonitor();
    PortMonitor(const PortMonitor&) = delete;
    PortMonitor& operator=(const PortMonitor&) = delete;

    void loadPorts();
    BOOL enumPorts(DWORD level, LPBYTE ports, DWORD size, LPDWORD needed, LPDWORD returned);
    BOOL openPort(LPCWSTR name, PHANDLE port);

private:
    HINSTANCE m_instance;
    PMONITORINIT m_registry;
    CRITICAL_SECTION m_lock;
    std::vector<std::unique_ptr<MonitorPort>> m_ports;
};
