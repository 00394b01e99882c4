/*
 * Loads a monitor DLL, hands it the spooler's callbacks and root key, and keeps its function table
 * only if the entry points a print job needs are there. A failed load leaves what it acquired in
 * the members, and the destructor releases it. One host therefore serves one load.
 */
#include "platform/spooler/MonitorHost.h"
#include "platform/base/Module.h"
#include "platform/base/WideText.h"
#include "platform/registry/Registry.h"
#include "platform/spooler/SpoolerStore.h"

#include <dlfcn.h>

namespace pwg::spooler {

MonitorHost::~MonitorHost() {
    // The order matters: shutdown runs code inside the DLL and may still use the root key, so the
    // key closes after it and the library goes last. The pointer needs no check, as load refuses a
    // table without pfnShutdown.
    if (m_table && m_monitor) {
        m_table->pfnShutdown(m_monitor);
    }
    if (m_root) {
        RegCloseKey(static_cast<HKEY>(m_root));
    }
    if (m_module) {
        FreeLibrary(m_module);
    }
}

bool MonitorHost::load(const std::u16string& monitorName, const std::u16string& dll,
                       std::string& error) {
    const std::string name = pwg::toUtf8(monitorName);
    m_dll = dll.empty() ? PwgSpoolerMonitorDriver(monitorName.c_str()) : dll;
    if (m_dll.empty()) {
        error = "monitor " + name + " is not installed: its key has no \"Driver\" value";
        return false;
    }
    m_module = LoadLibraryW(m_dll.c_str());
    if (!m_module) {
        const char* why = dlerror();
        error = "cannot load " + pwg::toUtf8(m_dll) + ": " + (why ? why : "unknown error");
        return false;
    }
    auto initialize = reinterpret_cast<PFN_INITIALIZE_PRINT_MONITOR2>(
        GetProcAddress(m_module, "InitializePrintMonitor2"));
    if (!initialize) {
        error = pwg::toUtf8(m_dll) + " has no InitializePrintMonitor2";
        return false;
    }
    if (const LONG result = PwgSpoolerOpenMonitorKey(monitorName.c_str(), &m_root);
        result != ERROR_SUCCESS) {
        // Keeps the destructor from closing a key that was never opened.
        m_root = nullptr;
        error = "cannot open the key of monitor " + name + ": error " + std::to_string(result);
        return false;
    }
    m_init.cbSize = sizeof m_init;
    // Any address unique to this host serves as the handle. Both it and m_init are members, so
    // pointers to them stay valid as long as the monitor runs.
    m_init.hSpooler = &m_spoolerCookie;
    m_init.hckRegistryRoot = m_root;
    m_init.pMonitorReg = PwgSpoolerMonitorReg();
    m_init.bLocal = TRUE;
    m_init.pszServerName = nullptr;
    m_table = initialize(&m_init, &m_monitor);
    if (!m_table) {
        error = "InitializePrintMonitor2 failed, error " + std::to_string(GetLastError());
        return false;
    }
    if (m_table->cbSize != PWG_MONITOR2_SIZE || !m_table->pfnEnumPorts || !m_table->pfnOpenPort ||
        !m_table->pfnStartDocPort || !m_table->pfnWritePort || !m_table->pfnEndDocPort ||
        !m_table->pfnClosePort || !m_table->pfnShutdown) {
        error = "the function table is not usable (size " + std::to_string(m_table->cbSize) +
                ", expected " + std::to_string(PWG_MONITOR2_SIZE) +
                ", or an entry point is missing)";
        // The monitor has already started, so it is shut down here; clearing both members then
        // stops the destructor from doing it twice.
        if (m_table->pfnShutdown) {
            m_table->pfnShutdown(m_monitor);
        }
        m_table = nullptr;
        m_monitor = nullptr;
        return false;
    }
    return true;
}

} // namespace pwg::spooler
