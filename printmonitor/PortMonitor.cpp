/*
 * Keeps the monitor's list of ports, built from the registry, and answers the spooler's questions
 * about it. loadPorts makes one MonitorPort for each subkey of "Ports"; enumPorts describes them
 * in a buffer of the caller's, and openPort finds one by name and hands out a pointer to it. The
 * list owns the ports, so such a pointer is good only as long as the monitor lives. All three take
 * the same lock before they touch the list.
 */
#include "printmonitor/PortMonitor.h"
#include "platform/base/WideText.h"
#include "platform/registry/Registry.h"
#include "printmonitor/MonitorPort.h"
#include "printmonitor/MonitorResources.h"
#include "printmonitor/MonitorTrace.h"

#include <cstring>
#include <new>
#include <string>

namespace {

// Holds the monitor's lock for a scope, however the scope is left.
class Locked {
public:
    explicit Locked(CRITICAL_SECTION& lock) : m_lock(lock) { EnterCriticalSection(&m_lock); }
    ~Locked() { LeaveCriticalSection(&m_lock); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    CRITICAL_SECTION& m_lock;
};

} // namespace

PortMonitor::PortMonitor(HINSTANCE instance, PMONITORINIT init)
    : m_instance(instance), m_registry(init) {
    InitializeCriticalSectionAndSpinCount(&m_lock, 1024);
}

// The ports go while the lock still exists. No other thread may be using the monitor by now, as
// the lock is not taken here.
PortMonitor::~PortMonitor() {
    m_ports.clear();
    DeleteCriticalSection(&m_lock);
}

void PortMonitor::loadPorts() {
    const Locked locked(m_lock);
    const MONITORREG* reg = m_registry->pMonitorReg;
    const HANDLE spooler = m_registry->hSpooler;
    HANDLE ports = nullptr;
    // Without a "Ports" key the monitor simply has no ports.
    if (reg->fpOpenKey(m_registry->hckRegistryRoot, u"Ports", KEY_READ, &ports, spooler) !=
        ERROR_SUCCESS) {
        return;
    }
    DWORD subKeys = 0;
    DWORD longest = 0;
    if (reg->fpQueryInfoKey(ports, &subKeys, &longest, nullptr, nullptr, nullptr, nullptr, nullptr,
                            spooler) != ERROR_SUCCESS ||
        subKeys == 0) {
        reg->fpCloseKey(ports, spooler);
        return;
    }
    // Key names are at most 255 units, so the longest fits this buffer.
    char16_t name[MAX_PATH];
    // Keeps the length passed to fpEnumKey within the buffer: at the cap, longest is 259 and
    // length 260, exactly the size of name.
    if (longest + 1 > MAX_PATH) {
        longest = MAX_PATH - 1;
    }
    for (DWORD index = 0;; ++index) {
        // Goes in as the room including the NUL and comes back as the name's length without it, so
        // it must be set again for each key.
        DWORD length = longest + 1;
        if (reg->fpEnumKey(ports, index, name, &length, nullptr, spooler) != ERROR_SUCCESS) {
            break;
        }
        std::unique_ptr<MonitorPort> port(
            new (std::nothrow) MonitorPort(std::u16string(name, length), m_registry));
        if (port) {
            m_ports.push_back(std::move(port));
        }
    }
    reg->fpCloseKey(ports, spooler);
}

// Works in two passes: the first adds up the bytes needed, the second fills the buffer, with the
// structures growing up from its start and the strings growing down from its end. The lock is held
// across both, so the list cannot change between measuring and filling.
BOOL PortMonitor::enumPorts(DWORD level, LPBYTE ports, DWORD size, LPDWORD needed,
                            LPDWORD returned) {
    if (level != 1 && level != 2) {
        SetLastError(ERROR_INVALID_LEVEL);
        return FALSE;
    }
    if (!needed || !returned) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const Locked locked(m_lock);
    char16_t monitorName[PWG_RESOURCE_BUFFER] = {};
    char16_t description[PWG_RESOURCE_BUFFER] = {};
    if (level == 2) {
        LoadStringW(m_instance, IDS_MONITOR_NAME, monitorName, PWG_RESOURCE_BUFFER);
        LoadStringW(m_instance, IDS_PORT_DESCRIPTION, description, PWG_RESOURCE_BUFFER);
    }
    const size_t monitorBytes = (pwg::wideLength(monitorName) + 1) * sizeof(char16_t);
    const size_t descriptionBytes = (pwg::wideLength(description) + 1) * sizeof(char16_t);

    size_t total = 0;
    for (const auto& port : m_ports) {
        const size_t nameBytes = (port->name().size() + 1) * sizeof(char16_t);
        // For a level 1 port with a 4-character name on a 64-bit system, this adds 8 bytes of
        // structure and 10 of text, 18 in all.
        total += level == 1 ? sizeof(PORT_INFO_1W) + nameBytes
                            : sizeof(PORT_INFO_2W) + nameBytes + monitorBytes + descriptionBytes;
    }
    *needed = static_cast<DWORD>(total);
    // Strings fill the buffer from its end down; the end is taken to an
    // even address so that every copy stays 2-byte aligned. The room is
    // measured after that, as a buffer ending at an odd address loses a byte.
    LPBYTE end =
        ports
            ? reinterpret_cast<LPBYTE>((reinterpret_cast<uintptr_t>(ports) + size) & ~uintptr_t(1))
            : nullptr;
    const size_t room = ports ? static_cast<size_t>(end - ports) : size;
    // A null buffer of size 0 gets ERROR_INSUFFICIENT_BUFFER with the size in needed, which is how
    // a caller asks for it. A null buffer with a sufficient size is an invalid parameter. With no
    // ports the total is 0 and even a null buffer succeeds.
    if (room < total || (total > 0 && !ports)) {
        SetLastError(room < total ? ERROR_INSUFFICIENT_BUFFER : ERROR_INVALID_PARAMETER);
        return FALSE;
    }

    *returned = 0;
    // Moves end down by the text's bytes, NUL included, and returns the copy's address. The byte
    // counts must be the ones used for total, or strings and structures would overlap.
    auto place = [&end](const char16_t* text, size_t bytes) {
        end -= bytes;
        std::memcpy(end, text, bytes);
        return reinterpret_cast<LPWSTR>(end);
    };
    LPBYTE next = ports;
    for (const auto& port : m_ports) {
        const size_t nameBytes = (port->name().size() + 1) * sizeof(char16_t);
        if (level == 1) {
            PORT_INFO_1W info{};
            info.pName = place(port->name().c_str(), nameBytes);
            // Filled in a local and copied bytewise, because the caller's buffer need not be
            // aligned for the structure.
            std::memcpy(next, &info, sizeof info);
            next += sizeof info;
        } else {
            PORT_INFO_2W info{};
            info.pPortName = place(port->name().c_str(), nameBytes);
            info.pMonitorName = place(monitorName, monitorBytes);
            info.pDescription = place(description, descriptionBytes);
            info.fPortType = PORT_TYPE_WRITE | PORT_TYPE_READ;
            info.Reserved = 0;
            std::memcpy(next, &info, sizeof info);
            next += sizeof info;
        }
        ++*returned;
    }
    return TRUE;
}

// Letter case is ignored for ASCII letters only. Opening the same name twice gives the same
// MonitorPort, so both handles share its one document.
BOOL PortMonitor::openPort(LPCWSTR name, PHANDLE port) {
    if (!name || !port) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    TRACE_CALL("port %s", pwg::toUtf8(name).c_str());
    const Locked locked(m_lock);
    for (const auto& candidate : m_ports) {
        if (pwg::compareIgnoringAsciiCase(candidate->name(), name) == 0) {
            *port = candidate.get();
            return TRUE;
        }
    }
    SetLastError(ERROR_UNKNOWN_PORT);
    return FALSE;
}
