/*
 * Declares the binary contract between a spooler and a port monitor as tables of function pointers
 * going both ways. The spooler fills a MONITORINIT, which carries its registry callbacks and the
 * monitor's root key, and passes it to the monitor's export. That returns a MONITOR2 table and a
 * monitor handle, which goes back into the calls that concern the monitor as a whole. A job then
 * opens a port, starts a document, writes, ends the document and closes the port, and shutdown
 * comes last.
 */
#pragma once
// The spooler's port-monitor interface: what the spooler hands a monitor at
// initialisation and the function table the monitor gives back. Laid out
// for this platform's 64-bit build (pointers are 8 bytes).

#include "platform/base/WinTypes.h"
#include "platform/spooler/WinSpool.h"

using HKEYMONITOR = HANDLE;

// Registry access of a monitor, relative to the key the spooler keeps for
// it. Every call gets the spooler's handle last.
struct MONITORREG {
    // Size of this table in bytes; with padding after it and ten pointers that is 8 + 10 * 8 = 88.
    // The callbacks answer an error code directly, not through the last error.
    DWORD cbSize;
    LONG(WINAPI* fpCreateKey)
    (HANDLE hcKey, LPCWSTR subKey, DWORD options, REGSAM access, PSECURITY_ATTRIBUTES security,
     PHANDLE result, PDWORD disposition, HANDLE spooler);
    LONG(WINAPI* fpOpenKey)
    (HANDLE hcKey, LPCWSTR subKey, REGSAM access, PHANDLE result, HANDLE spooler);
    LONG(WINAPI* fpCloseKey)(HANDLE hcKey, HANDLE spooler);
    LONG(WINAPI* fpDeleteKey)(HANDLE hcKey, LPCWSTR subKey, HANDLE spooler);
    // Enumeration goes by index from 0 upward until the callback reports no more items. The name
    // length is in characters and is both input (room) and output (length used).
    LONG(WINAPI* fpEnumKey)
    (HANDLE hcKey, DWORD index, LPWSTR name, PDWORD nameLength, PFILETIME lastWrite,
     HANDLE spooler);
    LONG(WINAPI* fpQueryInfoKey)
    (HANDLE hcKey, PDWORD subKeys, PDWORD maxSubKeyLength, PDWORD values, PDWORD maxValueNameLength,
     PDWORD maxDataSize, PDWORD securityDescriptorSize, PFILETIME lastWrite, HANDLE spooler);
    LONG(WINAPI* fpSetValue)
    (HANDLE hcKey, LPCWSTR name, DWORD type, const BYTE* data, DWORD size, HANDLE spooler);
    LONG(WINAPI* fpDeleteValue)(HANDLE hcKey, LPCWSTR name, HANDLE spooler);
    LONG(WINAPI* fpEnumValue)
    (HANDLE hcKey, DWORD index, LPWSTR name, PDWORD nameLength, PDWORD type, PBYTE data,
     PDWORD size, HANDLE spooler);
    // The size is in bytes and works both ways: the room in the data buffer going in, the size of
    // the value coming out.
    LONG(WINAPI* fpQueryValue)
    (HANDLE hcKey, LPCWSTR name, PDWORD type, PBYTE data, PDWORD size, HANDLE spooler);
};
using PMONITORREG = MONITORREG*;

struct MONITORINIT {
    DWORD cbSize;
    HANDLE hSpooler;
    // Root for the hcKey arguments of the callbacks: a monitor opens its subkeys from here and
    // passes the resulting handles on.
    HKEYMONITOR hckRegistryRoot;
    PMONITORREG pMonitorReg;
    BOOL bLocal;
    LPCWSTR pszServerName;
};
using PMONITORINIT = MONITORINIT*;

struct MONITOR2 {
    // Lets the caller check the layout before it uses a pointer. Four bytes and their padding,
    // then 21 pointers, make 8 + 21 * 8 = 176. Member order is part of the contract, so a member
    // moved or inserted breaks monitors already built.
    DWORD cbSize;
    BOOL(WINAPI* pfnEnumPorts)
    (HANDLE hMonitor, LPWSTR name, DWORD level, LPBYTE ports, DWORD size, LPDWORD needed,
     LPDWORD returned);
    BOOL(WINAPI* pfnOpenPort)(HANDLE hMonitor, LPWSTR name, PHANDLE port);
    BOOL(WINAPI* pfnOpenPortEx)
    (HANDLE hMonitor, HANDLE hMonitorPort, LPWSTR portName, LPWSTR printerName, PHANDLE port,
     MONITOR2* monitor);
    BOOL(WINAPI* pfnStartDocPort)
    (HANDLE port, LPWSTR printerName, DWORD jobId, DWORD level, LPBYTE docInfo);
    // The count written may be less than the size offered, so a caller advances by it and calls
    // again for the rest.
    BOOL(WINAPI* pfnWritePort)(HANDLE port, LPBYTE data, DWORD size, LPDWORD written);
    BOOL(WINAPI* pfnReadPort)(HANDLE port, LPBYTE buffer, DWORD size, LPDWORD read);
    BOOL(WINAPI* pfnEndDocPort)(HANDLE port);
    BOOL(WINAPI* pfnClosePort)(HANDLE port);
    BOOL(WINAPI* pfnAddPort)(HANDLE hMonitor, LPWSTR name, HWND window, LPWSTR monitorName);
    BOOL(WINAPI* pfnAddPortEx)
    (HANDLE hMonitor, LPWSTR name, DWORD level, LPBYTE buffer, LPWSTR monitorName);
    BOOL(WINAPI* pfnConfigurePort)(HANDLE hMonitor, LPWSTR name, HWND window, LPWSTR portName);
    BOOL(WINAPI* pfnDeletePort)(HANDLE hMonitor, LPWSTR name, HWND window, LPWSTR portName);
    BOOL(WINAPI* pfnGetPrinterDataFromPort)
    (HANDLE port, DWORD controlId, LPWSTR valueName, LPWSTR inBuffer, DWORD inSize,
     LPWSTR outBuffer, DWORD outSize, LPDWORD returned);
    BOOL(WINAPI* pfnSetPortTimeOuts)(HANDLE port, void* timeouts, DWORD reserved);
    BOOL(WINAPI* pfnXcvOpenPort)(HANDLE hMonitor, LPCWSTR object, ACCESS_MASK access, PHANDLE xcv);
    // Answers an error code itself, unlike the BOOL members around it, which report failure
    // through the last error.
    DWORD(WINAPI* pfnXcvDataPort)
    (HANDLE xcv, LPCWSTR dataName, PBYTE input, DWORD inputSize, PBYTE output, DWORD outputSize,
     PDWORD outputNeeded);
    BOOL(WINAPI* pfnXcvClosePort)(HANDLE xcv);
    void(WINAPI* pfnShutdown)(HANDLE hMonitor);
    DWORD(WINAPI* pfnSendRecvBidiDataFromPort)
    (HANDLE port, DWORD access, LPCWSTR action, void* request, void** response);
    DWORD(WINAPI* pfnNotifyUsedPorts)(HANDLE hMonitor, DWORD count, PCWSTR* ports);
    DWORD(WINAPI* pfnNotifyUnusedPorts)(HANDLE hMonitor, DWORD count, PCWSTR* ports);
};
using LPMONITOR2 = MONITOR2*;

// The table's size as a monitor reports it: through pfnNotifyUnusedPorts.
constexpr DWORD PWG_MONITOR2_SIZE =
    static_cast<DWORD>(offsetof(MONITOR2, pfnNotifyUnusedPorts) + sizeof(void*));

// The one export of a port monitor.
using PFN_INITIALIZE_PRINT_MONITOR2 = LPMONITOR2(WINAPI*)(PMONITORINIT init, PHANDLE monitor);
