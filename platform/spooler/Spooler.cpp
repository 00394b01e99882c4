/*
 * Keeps printers, jobs and port monitors as registry keys and offers calls to open, add, find and
 * change them. A printer handle carries only a name, so the state lives in the registry, where
 * other processes can change it between two calls. A job starts in PwgSpoolerCreateJob under a
 * decimal number as spooling; SetJobW then turns print commands into status bits, while
 * PwgSpoolerSetJobStatus writes the whole status. Monitors reach their own settings through a
 * table of callbacks that pass straight on to the registry functions.
 */
#include "platform/base/HandleTable.h"
#include "platform/base/WideText.h"
#include "platform/registry/Registry.h"
#include "platform/spooler/SpoolerStore.h"
#include "platform/spooler/StoreValues.h"
#include "platform/spooler/WinSpool.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using pwg::spooler::getText;
using pwg::spooler::join;
using pwg::spooler::setText;
using pwg::spooler::validName;

// Object behind a printer handle. It holds no registry key, so an open handle doesn't keep the
// printer's key open, and code that needs the stored values must look them up again by name.
class PrinterObject : public pwg::platform::KernelObject {
public:
    std::u16string name;
};

// Reads a REG_DWORD value. A missing value, another type or another size all give false, and out
// is then left as it was, so callers set their default before the call.
bool getDword(HKEY key, LPCWSTR name, DWORD& out) {
    DWORD type = 0;
    DWORD value = 0;
    DWORD size = sizeof value;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof value) {
        return false;
    }
    out = value;
    return true;
}

// Opens the key of a job, whose name is the job number in decimal: job 12 is the subkey "12". Any
// failure gives null; otherwise the caller has to close the key.
HKEY openJob(DWORD jobId, REGSAM access) {
    HKEY key = nullptr;
    const std::u16string path = join(PWG_SPOOLER_JOBS_KEY, pwg::fromUtf8(std::to_string(jobId)));
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, access, &key) != ERROR_SUCCESS) {
        return nullptr;
    }
    return key;
}

// Writes a job's "Status" and closes its key; sets the last error on failure.
BOOL writeStatus(HKEY job, DWORD status) {
    const LONG error = RegSetValueExW(job, u"Status", 0, REG_DWORD,
                                      reinterpret_cast<const BYTE*>(&status), sizeof status);
    // Closed before the result is looked at, so success and failure both release the key. Callers
    // must not use or close it after this call.
    RegCloseKey(job);
    if (error != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(error));
        return FALSE;
    }
    return TRUE;
}

// ---- registry callbacks of a monitor ----

LONG WINAPI regCreateKey(HANDLE hcKey, LPCWSTR subKey, DWORD options, REGSAM access,
                         PSECURITY_ATTRIBUTES security, PHANDLE result, PDWORD disposition,
                         HANDLE) {
    // The monitor gets a real registry key as a plain HANDLE, which is why the other callbacks can
    // cast it back to HKEY. The last parameter of each callback is unnamed and has no effect here.
    return RegCreateKeyExW(static_cast<HKEY>(hcKey), subKey, 0, nullptr, options, access, security,
                           reinterpret_cast<PHKEY>(result), disposition);
}
LONG WINAPI regOpenKey(HANDLE hcKey, LPCWSTR subKey, REGSAM access, PHANDLE result, HANDLE) {
    return RegOpenKeyExW(static_cast<HKEY>(hcKey), subKey, 0, access,
                         reinterpret_cast<PHKEY>(result));
}
LONG WINAPI regCloseKey(HANDLE hcKey, HANDLE) {
    return RegCloseKey(static_cast<HKEY>(hcKey));
}
LONG WINAPI regDeleteKey(HANDLE hcKey, LPCWSTR subKey, HANDLE) {
    return RegDeleteKeyW(static_cast<HKEY>(hcKey), subKey);
}
LONG WINAPI regEnumKey(HANDLE hcKey, DWORD index, LPWSTR name, PDWORD nameLength,
                       PFILETIME lastWrite, HANDLE) {
    return RegEnumKeyExW(static_cast<HKEY>(hcKey), index, name, nameLength, nullptr, nullptr,
                         nullptr, lastWrite);
}
LONG WINAPI regQueryInfoKey(HANDLE hcKey, PDWORD subKeys, PDWORD maxSubKeyLength, PDWORD values,
                            PDWORD maxValueNameLength, PDWORD maxDataSize,
                            PDWORD securityDescriptorSize, PFILETIME lastWrite, HANDLE) {
    // The first three nulls are the class name, its length and the reserved argument, and the
    // later one is the longest class length. The callback's signature has no place for them.
    return RegQueryInfoKeyW(static_cast<HKEY>(hcKey), nullptr, nullptr, nullptr, subKeys,
                            maxSubKeyLength, nullptr, values, maxValueNameLength, maxDataSize,
                            securityDescriptorSize, lastWrite);
}
LONG WINAPI regSetValue(HANDLE hcKey, LPCWSTR name, DWORD type, const BYTE* data, DWORD size,
                        HANDLE) {
    return RegSetValueExW(static_cast<HKEY>(hcKey), name, 0, type, data, size);
}
LONG WINAPI regDeleteValue(HANDLE hcKey, LPCWSTR name, HANDLE) {
    return RegDeleteValueW(static_cast<HKEY>(hcKey), name);
}
LONG WINAPI regEnumValue(HANDLE hcKey, DWORD index, LPWSTR name, PDWORD nameLength, PDWORD type,
                         PBYTE data, PDWORD size, HANDLE) {
    return RegEnumValueW(static_cast<HKEY>(hcKey), index, name, nameLength, nullptr, type, data,
                         size);
}
LONG WINAPI regQueryValue(HANDLE hcKey, LPCWSTR name, PDWORD type, PBYTE data, PDWORD size,
                          HANDLE) {
    return RegQueryValueExW(static_cast<HKEY>(hcKey), name, nullptr, type, data, size);
}

// Filled by position, so the order must match the members of MONITORREG, with the structure's size
// first. There is one table for the whole process.
MONITORREG g_monitorReg{sizeof(MONITORREG), regCreateKey, regOpenKey,      regCloseKey,
                        regDeleteKey,       regEnumKey,   regQueryInfoKey, regSetValue,
                        regDeleteValue,     regEnumValue, regQueryValue};

} // namespace

// Answers a handle only for a printer whose key exists at this moment. The defaults argument is
// unnamed, so what a caller asks for there changes nothing.
extern "C" BOOL OpenPrinterW(LPWSTR printerName, LPHANDLE printer, PRINTER_DEFAULTSW*) {
    if (!printer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!validName(printerName)) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return FALSE;
    }
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, join(PWG_SPOOLER_PRINTERS_KEY, printerName).c_str(), 0,
                      KEY_READ, &key) != ERROR_SUCCESS) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return FALSE;
    }
    // The key was opened only to prove that the printer exists.
    RegCloseKey(key);
    auto object = std::make_shared<PrinterObject>();
    // Keeps the caller's spelling, which may differ in case from the one in the store; SetJobW
    // therefore folds case before it compares names.
    object->name = printerName;
    *printer = pwg::platform::registerHandle(object);
    return TRUE;
}

// Gives an empty string when the handle isn't an open printer, so callers can test for that
// instead of the last error.
std::u16string PwgSpoolerPrinterName(HANDLE printer) {
    auto object = pwg::platform::handleAs<PrinterObject>(printer);
    return object ? object->name : std::u16string();
}

// The type is checked before the release, so a handle of another kind is refused with
// ERROR_INVALID_HANDLE and stays open.
extern "C" BOOL ClosePrinter(HANDLE printer) {
    if (!pwg::platform::handleAs<PrinterObject>(printer)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    pwg::platform::releaseHandle(printer);
    return TRUE;
}

// Changes a job by reading its status, altering some bits and writing it back. Only level 0 is
// taken, because the job data buffer is not read.
extern "C" BOOL SetJobW(HANDLE printer, DWORD jobId, DWORD level, LPBYTE, DWORD command) {
    auto object = pwg::platform::handleAs<PrinterObject>(printer);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (level != 0) {
        SetLastError(ERROR_INVALID_LEVEL);
        return FALSE;
    }
    HKEY key = openJob(jobId, KEY_READ | KEY_SET_VALUE);
    std::u16string owner;
    // The job must belong to the printer of the handle. A missing job and another printer's job
    // give the same error. The order matters: the owner can be read only once the key is known to
    // be open.
    if (!key || !getText(key, u"Printer", owner) ||
        pwg::foldCase(owner) != pwg::foldCase(object->name)) {
        if (key) {
            RegCloseKey(key);
        }
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD status = 0;
    // If the value can't be read, status stays 0 and the command works from no bits set.
    getDword(key, u"Status", status);
    switch (command) {
    case JOB_CONTROL_PAUSE:
        status |= JOB_STATUS_PAUSED;
        break;
    case JOB_CONTROL_RESUME:
        status &= ~JOB_STATUS_PAUSED;
        break;
    case JOB_CONTROL_CANCEL:
    case JOB_CONTROL_DELETE:
        // Ends the active states but keeps the others: PAUSED with SPOOLING becomes PAUSED with
        // DELETED. The job's key is only marked and stays in the store.
        status = (status & ~(JOB_STATUS_PRINTING | JOB_STATUS_SPOOLING)) | JOB_STATUS_DELETED;
        break;
    case JOB_CONTROL_RESTART:
        status |= JOB_STATUS_RESTART;
        break;
    case JOB_CONTROL_SENT_TO_PRINTER:
    case JOB_CONTROL_LAST_PAGE_EJECTED:
        status = (status & ~(JOB_STATUS_PRINTING | JOB_STATUS_SPOOLING)) | JOB_STATUS_PRINTED |
                 JOB_STATUS_COMPLETE;
        break;
    default:
        // This path doesn't reach writeStatus, which closes the key on the others, so it has to
        // close it itself.
        RegCloseKey(key);
        SetLastError(ERROR_INVALID_PRINTER_COMMAND);
        return FALSE;
    }
    return writeStatus(key, status);
}

PMONITORREG PwgSpoolerMonitorReg() {
    return &g_monitorReg;
}

// Opens the monitor's key and creates it when it doesn't exist, so success doesn't prove that the
// monitor was installed before. The error is the return value, and the caller closes the key.
LONG PwgSpoolerOpenMonitorKey(LPCWSTR monitorName, HANDLE* key) {
    if (!validName(monitorName) || !key) {
        return ERROR_INVALID_PARAMETER;
    }
    HKEY opened = nullptr;
    const LONG error =
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, join(PWG_SPOOLER_MONITORS_KEY, monitorName).c_str(), 0,
                        nullptr, 0, KEY_ALL_ACCESS, nullptr, &opened, nullptr);
    if (error == ERROR_SUCCESS) {
        *key = opened;
    }
    return error;
}

// An invalid name and an unknown monitor both give an empty string, without setting the last error
// here.
std::u16string PwgSpoolerMonitorDriver(LPCWSTR monitorName) {
    if (!validName(monitorName)) {
        return {};
    }
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, join(PWG_SPOOLER_MONITORS_KEY, monitorName).c_str(), 0,
                      KEY_READ, &key) != ERROR_SUCCESS) {
        return {};
    }
    std::u16string driver;
    getText(key, PWG_SPOOLER_MONITOR_DRIVER_VALUE, driver);
    RegCloseKey(key);
    return driver;
}

// Creates the printer or, if the name is taken, overwrites its port and driver. Neither is checked
// against the installed monitors or drivers; a null driver is stored as empty text.
BOOL PwgSpoolerAddPrinter(LPCWSTR printerName, LPCWSTR portName, LPCWSTR driverName) {
    if (!validName(printerName) || !portName || !*portName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    HKEY key = nullptr;
    LONG error =
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, join(PWG_SPOOLER_PRINTERS_KEY, printerName).c_str(), 0,
                        nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (error == ERROR_SUCCESS) {
        error = setText(key, u"Port", portName);
    }
    if (error == ERROR_SUCCESS) {
        error = setText(key, u"Printer Driver", driverName ? driverName : u"");
    }
    if (key) {
        RegCloseKey(key);
    }
    if (error != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(error));
        return FALSE;
    }
    return TRUE;
}

// Walks the printers in enumeration order and answers the first one on the port. When several
// share a port, the rest are not reported; no match gives an empty string.
std::u16string PwgSpoolerPrinterForPort(LPCWSTR portName) {
    HKEY printers = nullptr;
    if (!portName || RegOpenKeyExW(HKEY_LOCAL_MACHINE, PWG_SPOOLER_PRINTERS_KEY, 0, KEY_READ,
                                   &printers) != ERROR_SUCCESS) {
        return {};
    }
    std::u16string found;
    char16_t name[PWG_REG_MAX_KEY_NAME + 1];
    for (DWORD i = 0; found.empty(); ++i) {
        // The length is both input and output: each call replaces it with the length of the name
        // found, so it must be set back to the full buffer size every time round.
        DWORD length = PWG_REG_MAX_KEY_NAME + 1;
        if (RegEnumKeyExW(printers, i, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            break;
        }
        HKEY printer = nullptr;
        if (RegOpenKeyExW(printers, name, 0, KEY_READ, &printer) == ERROR_SUCCESS) {
            std::u16string port;
            if (getText(printer, u"Port", port) &&
                pwg::compareIgnoringAsciiCase(port, portName) == 0) {
                found = name;
            }
            RegCloseKey(printer);
        }
    }
    RegCloseKey(printers);
    return found;
}

// Picks a number above the highest in use, then claims it by creating the key. With jobs 1, 2 and
// 7 it tries 8 first, so gaps are not filled; if 8 has appeared meanwhile, it tries 9.
BOOL PwgSpoolerCreateJob(LPCWSTR printerName, LPCWSTR document, LPCWSTR user, DWORD* jobId) {
    if (!validName(printerName) || !jobId) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    HKEY jobs = nullptr;
    LONG error = RegCreateKeyExW(HKEY_LOCAL_MACHINE, PWG_SPOOLER_JOBS_KEY, 0, nullptr, 0,
                                 KEY_ALL_ACCESS, nullptr, &jobs, nullptr);
    if (error != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(error));
        return FALSE;
    }
    DWORD highest = 0;
    char16_t name[PWG_REG_MAX_KEY_NAME + 1];
    for (DWORD i = 0;; ++i) {
        DWORD length = PWG_REG_MAX_KEY_NAME + 1;
        if (RegEnumKeyExW(jobs, i, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            break;
        }
        // All names are scanned because key order need not be number order: as text, "10" sorts
        // before "9". A name that doesn't start with a number counts as 0 and has no influence.
        const unsigned long id = std::strtoul(pwg::toUtf8(name).c_str(), nullptr, 10);
        highest = id > highest ? static_cast<DWORD>(id) : highest;
    }
    // Creating the key is one locked step: a new key is ours, an existing
    // one was taken by another process meanwhile.
    HKEY job = nullptr;
    DWORD id = highest + 1;
    for (;; ++id) {
        DWORD disposition = 0;
        error = RegCreateKeyExW(jobs, pwg::fromUtf8(std::to_string(id)).c_str(), 0, nullptr, 0,
                                KEY_ALL_ACCESS, nullptr, &job, &disposition);
        if (error != ERROR_SUCCESS || disposition == REG_CREATED_NEW_KEY) {
            break;
        }
        // This key belongs to someone else's job, so it is closed unchanged before the next number
        // is tried.
        RegCloseKey(job);
        job = nullptr;
    }
    RegCloseKey(jobs);
    if (error != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(error));
        return FALSE;
    }
    const DWORD status = JOB_STATUS_SPOOLING;
    setText(job, u"Printer", printerName);
    setText(job, u"Document", document ? document : u"");
    setText(job, u"User", user ? user : u"");
    // Status is written last; until it is there, PwgSpoolerGetJobStatus answers FALSE for the new
    // job.
    error = RegSetValueExW(job, u"Status", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&status),
                           sizeof status);
    RegCloseKey(job);
    if (error != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(error));
        return FALSE;
    }
    *jobId = id;
    return TRUE;
}

BOOL PwgSpoolerGetJobStatus(DWORD jobId, DWORD* status) {
    HKEY key = openJob(jobId, KEY_READ);
    // The key may already be open when status turns out to be null, hence the close inside this
    // branch.
    if (!key || !status) {
        if (key) {
            RegCloseKey(key);
        }
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *status = 0;
    const bool ok = getDword(key, u"Status", *status);
    RegCloseKey(key);
    return ok ? TRUE : FALSE;
}

// Replaces the whole status without merging and without asking which printer owns the job, unlike
// SetJobW. A caller who wants to keep bits must read them first and pass them in again.
BOOL PwgSpoolerSetJobStatus(DWORD jobId, DWORD status) {
    HKEY key = openJob(jobId, KEY_READ | KEY_SET_VALUE);
    if (!key) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return writeStatus(key, status);
}

// Names the set bits in table order, not by value, separated by spaces: SPOOLING with PAUSED gives
// "paused spooling". Bits outside the table are skipped, so "none" can also mean that only such
// bits are set.
std::string PwgSpoolerStatusText(DWORD status) {
    static const struct {
        DWORD bit;
        const char* name;
    } names[] = {{JOB_STATUS_PAUSED, "paused"},     {JOB_STATUS_ERROR, "error"},
                 {JOB_STATUS_DELETING, "deleting"}, {JOB_STATUS_SPOOLING, "spooling"},
                 {JOB_STATUS_PRINTING, "printing"}, {JOB_STATUS_PRINTED, "printed"},
                 {JOB_STATUS_DELETED, "deleted"},   {JOB_STATUS_RESTART, "restart"},
                 {JOB_STATUS_COMPLETE, "complete"}};
    std::string text;
    for (const auto& n : names) {
        if (status & n.bit) {
            text += text.empty() ? "" : " ";
            text += n.name;
        }
    }
    return text.empty() ? "none" : text;
}
