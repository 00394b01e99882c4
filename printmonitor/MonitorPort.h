#pragma once
// One port of the monitor: its name and the document being printed to it.

#include "platform/spooler/MonitorApi.h"

#include <memory>
#include <string>

class PrintJob;

class MonitorPort {
public:
    MonitorPort(const std::u16string& name, PMONITORINIT registry);
    ~MonitorPort();
    MonitorPort(const MonitorPort&) = delete;
    MonitorPort& operator=(const MonitorPort&) = delete;

    const std::u16string& name() const { return m_portName; }

    BOOL startDoc(LPWSTR printerName, DWORD jobId, DWORD level, LPBYTE docInfo);
    BOOL write(LPBYTE data, DWORD size, LPDWORD written);
    BOOL endDoc();

private:
    // The port's "AppPath", read through the spooler's registry callbacks.
    std::u16string readProgramPath() const;
    void startFailed();

    std::u16string m_portName;
    std::u16string m_printerName;
    bool m_docOpen = false;
    HANDLE m_printer = nullptr;
    DWORD m_jobId = 0;
    std::unique_ptr<PrintJob> m_job;
    PMONITORINIT m_registry;
};
