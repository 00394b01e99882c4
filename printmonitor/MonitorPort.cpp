/*
 * Carries one document at a time from the spooler into a job file and hands the finished job on.
 * startDoc opens the printer, gives a PrintJob its title and program path and opens it; write
 * appends to it; endDoc finishes it, launches it and marks the spooler job as sent. m_docOpen ties
 * these calls together: while it is set, a further startDoc changes nothing, and without it endDoc
 * has nothing to do. The program path is read from the registry afresh for each document.
 */
#include "printmonitor/MonitorPort.h"
#include "platform/base/WideText.h"
#include "platform/registry/Registry.h"
#include "platform/spooler/WinSpool.h"
#include "printmonitor/MonitorTrace.h"
#include "printmonitor/PrintJob.h"

#include <cstring>
#include <new>
#include <vector>

MonitorPort::MonitorPort(const std::u16string& name, PMONITORINIT registry)
    : m_portName(name), m_registry(registry) {}

// An open document at this point is dropped without being launched: the job object goes first,
// then the printer handle. endDoc and startFailed both clear m_docOpen, so a handle they have
// closed is not closed a second time.
MonitorPort::~MonitorPort() {
    m_job.reset();
    if (m_docOpen && m_printer && m_printer != INVALID_HANDLE_VALUE) {
        ClosePrinter(m_printer);
    }
}

BOOL MonitorPort::startDoc(LPWSTR printerName, DWORD jobId, DWORD, LPBYTE docInfo) {
    TRACE_CALL("port %s, printer %s, job %u", pwg::toUtf8(m_portName).c_str(),
               pwg::toUtf8(printerName ? printerName : u"").c_str(), jobId);
    if (m_docOpen) {
        return TRUE; // the open document keeps receiving data
    }
    m_printer = nullptr;
    m_docOpen = true;
    m_printerName = printerName ? printerName : u"";

    // A failed open may leave the handle undefined, so it is set to null, which tells startFailed
    // that there is no printer to close.
    if (!OpenPrinterW(printerName, &m_printer, nullptr)) {
        m_printer = nullptr;
        TRACE_ERROR("printer %s cannot be opened, error %u", pwg::toUtf8(m_printerName).c_str(),
                    GetLastError());
        startFailed();
        return FALSE;
    }
    m_jobId = jobId;
    m_job.reset(new (std::nothrow) PrintJob);
    if (!m_job) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        startFailed();
        return FALSE;
    }
    // Every level of document information starts with the document name.
    const auto* info = reinterpret_cast<const DOC_INFO_1W*>(docInfo);
    m_job->setTitle(info ? info->pDocName : nullptr);
    m_job->setProgramPath(readProgramPath());
    if (!m_job->open()) {
        startFailed();
        return FALSE;
    }
    return TRUE;
}

// Returns the port to the state with no document, so that the next startDoc begins anew. Closing
// the printer and destroying the job can change the thread's last error, so the cause is saved
// first and put back at the end for the spooler to read.
void MonitorPort::startFailed() {
    const DWORD error = GetLastError();
    m_docOpen = false;
    if (m_printer) {
        ClosePrinter(m_printer);
        m_printer = INVALID_HANDLE_VALUE;
    }
    m_job.reset();
    SetLastError(error);
}

BOOL MonitorPort::write(LPBYTE data, DWORD size, LPDWORD written) {
    TRACE_CALL("%u bytes, port %s", size, pwg::toUtf8(m_portName).c_str());
    // A null data pointer is accepted only together with a size of 0.
    if (!written || (!data && size)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *written = 0;
    if (!m_job || !m_job->isOpen()) {
        TRACE_ERROR("write without an open job file");
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return m_job->write(data, size, written) ? TRUE : FALSE;
}

BOOL MonitorPort::endDoc() {
    TRACE_CALL("port %s", pwg::toUtf8(m_portName).c_str());
    if (!m_docOpen) {
        return TRUE;
    }
    bool sent = false;
    DWORD error = ERROR_SUCCESS;
    if (m_job && m_job->isOpen()) {
        // launch must come after a successful finish, as only then is the job file complete.
        if (m_job->finish()) {
            m_job->launch();
            sent = true;
        } else {
            // The error is kept in a local because the job is destroyed and the printer closed
            // before it is reported.
            error = m_job->error();
            TRACE_ERROR("job %u failed, error %u: job file removed, nothing started", m_jobId,
                        error);
        }
    } else {
        error = ERROR_INVALID_HANDLE;
        TRACE_ERROR("end of document without an open job file");
    }
    m_job.reset();

    // Only a job whose file is complete is reported as sent; a failed one is
    // left to the spooler, which learns of it from the result below.
    if (sent && !SetJobW(m_printer, m_jobId, 0, nullptr, JOB_CONTROL_SENT_TO_PRINTER)) {
        TRACE_ERROR("job %u cannot be marked sent, error %u", m_jobId, GetLastError());
    }
    // The handle has to stay open until here because SetJobW needs it. A failed SetJobW is only
    // traced: the job has been launched by then, so the document still counts as sent.
    ClosePrinter(m_printer);
    m_printer = nullptr;
    m_docOpen = false;
    if (!sent) {
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}

// Gives an empty string when the key cannot be opened or holds no matching value; startDoc passes
// that on without failing.
std::u16string MonitorPort::readProgramPath() const {
    const MONITORREG* reg = m_registry->pMonitorReg;
    const HANDLE spooler = m_registry->hSpooler;
    const std::u16string keyName = u"Ports\\" + m_portName;
    HANDLE key = nullptr;
    if (reg->fpOpenKey(m_registry->hckRegistryRoot, keyName.c_str(), KEY_READ, &key, spooler) !=
        ERROR_SUCCESS) {
        return {};
    }
    std::u16string path;
    DWORD values = 0;
    DWORD longestName = 0;
    DWORD largestData = 0;
    if (reg->fpQueryInfoKey(key, nullptr, nullptr, &values, &longestName, &largestData, nullptr,
                            nullptr, spooler) == ERROR_SUCCESS &&
        values > 0) {
        // The reported longest name leaves out the terminating NUL, hence the extra unit, while
        // the data size is in bytes. Both lengths are reset on each round because fpEnumValue
        // overwrites them with the actual ones.
        std::vector<char16_t> name(longestName + 1);
        std::vector<BYTE> data(largestData);
        static const std::u16string wanted = u"AppPath";
        for (DWORD index = 0;; ++index) {
            DWORD nameLength = longestName + 1;
            DWORD dataSize = largestData;
            DWORD type = REG_NONE;
            if (reg->fpEnumValue(key, index, name.data(), &nameLength, &type, data.data(),
                                 &dataSize, spooler) != ERROR_SUCCESS) {
                break;
            }
            // The registry compares names without case; the program's value
            // is the one spelled exactly so.
            if (std::u16string_view(name.data(), nameLength) != wanted || type != REG_SZ ||
                dataSize < 4) {
                // Fewer than 4 bytes cannot hold one character and its NUL, so such a value is
                // passed over like one of another name or type.
                continue;
            }
            // The stored bytes need not end in a NUL: the text ends at the
            // first NUL or at the end of the data, whichever comes first.
            std::u16string text(dataSize / sizeof(char16_t), u'\0');
            // Only whole units are copied. With 7 bytes stored, text has 3 units and 6 bytes are
            // taken; if these are "C:" and a NUL, nul is 2 and the path becomes "C:".
            std::memcpy(text.data(), data.data(), text.size() * sizeof(char16_t));
            const size_t nul = text.find(u'\0');
            path = nul == std::u16string::npos ? text : text.substr(0, nul);
            break;
        }
    }
    reg->fpCloseKey(key, spooler);
    return path;
}
