/*
 * Compresses one printed document into a gzip file in the temporary folder and starts a program on
 * it as the thread's user. The title and program path are only stored until launch(), while
 * open(), write() and finish() drive a single zlib stream. The first error is kept: later writes
 * are refused with it, and finish() then deletes the file. The calls belong in the order open(),
 * write(), finish(), launch().
 */
#include "printmonitor/PrintJob.h"
#include "platform/base/PrintJobFile.h"
#include "platform/base/TempFiles.h"
#include "platform/base/WideText.h"
#include "platform/file/WinFile.h"
#include "platform/process/Process.h"
#include "printmonitor/MonitorTrace.h"

#include <cerrno>
#include <cstdio>
#include <random>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr DWORD kTempPathBuffer = 512;
constexpr int kNameAttempts = 100;
// zlib takes at most an int per call.
constexpr DWORD kLargestWrite = 1u << 30;
constexpr int kCompressionLevel = 5;

// Only with Z_ERRNO does errno hold the reason. It comes in as a value, taken before gzerror()
// could change it.
DWORD streamError(gzFile stream, int errnoValue) {
    int code = Z_OK;
    gzerror(stream, &code);
    if (code == Z_ERRNO && errnoValue != 0) {
        return PwgErrorFromErrno(errnoValue);
    }
    return code == Z_MEM_ERROR ? ERROR_NOT_ENOUGH_MEMORY : ERROR_WRITE_FAULT;
}

} // namespace

PrintJob::PrintJob() = default;

// Closes the stream before deleting, since the handle was opened without sharing and would still
// hold the file. After a successful finish() the file stays for the started program.
PrintJob::~PrintJob() {
    if (m_stream) {
        gzclose(m_stream);
        m_stream = nullptr;
    }
    // A document that never ended leaves no partial job behind.
    if (!m_finished && !m_jobFilePath.empty()) {
        removeFile();
    }
}

void PrintJob::setTitle(const char16_t* title) {
    m_title = title ? title : u"";
    if (m_title.size() > PWG_MAX_TITLE) {
        // With 1025 units and a high surrogate at index 1023, the cut moves from 1024 to 1023 and
        // drops the whole pair.
        size_t cut = PWG_MAX_TITLE;
        if (m_title[cut - 1] >= 0xD800 && m_title[cut - 1] <= 0xDBFF) {
            --cut; // keep a surrogate pair whole
        }
        m_title.resize(cut);
    }
    if (!m_title.empty()) {
        TRACE_CALL("title %s", pwg::toUtf8(m_title).c_str());
    }
}

void PrintJob::setProgramPath(const std::u16string& path) {
    m_programPath = path;
    if (!m_programPath.empty()) {
        TRACE_CALL("program %s", pwg::toUtf8(m_programPath).c_str());
    }
}

bool PrintJob::open() {
    char16_t folder[kTempPathBuffer];
    const DWORD length = GetTempPathW(kTempPathBuffer, folder);
    // On success the length excludes the NUL; a value above the buffer size is the room needed,
    // and the folder text is then unusable.
    if (length == 0 || length > kTempPathBuffer) {
        if (length > kTempPathBuffer) {
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
        }
        TRACE_ERROR("no temporary folder, error %u", GetLastError());
        return false;
    }

    // The file is made exclusively under its final name, so no other
    // process can have placed or claimed it, and only its owner may read it.
    std::random_device random;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < kNameAttempts && file == INVALID_HANDLE_VALUE; ++attempt) {
        m_jobFilePath = std::u16string(folder, length) +
                        pwg::fromUtf8(pwg::platform::printJobFileName(random()));
        file = CreateFileW(m_jobFilePath.c_str(), GENERIC_WRITE, 0, PwgOwnerOnlySecurity(),
                           CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY, nullptr);
        // Only a name already taken is worth another random number; other errors would just
        // repeat.
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) {
            break;
        }
    }
    if (file == INVALID_HANDLE_VALUE) {
        TRACE_ERROR("no temporary file name, error %u", GetLastError());
        // Forgets the last name tried: it may belong to another job, and the destructor would
        // delete that file.
        m_jobFilePath.clear();
        return false;
    }

    // Ownership moves along: the descriptor takes over the handle and the stream takes over the
    // descriptor, so one gzclose() releases them all. If gzdopen() fails, the descriptor still has
    // to be closed here.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), O_WRONLY);
    m_stream = fd >= 0 ? gzdopen(fd, "wb") : nullptr;
    if (!m_stream) {
        const DWORD error = fd >= 0 ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_HANDLE;
        if (fd >= 0) {
            ::close(fd);
        }
        TRACE_ERROR("job file %s cannot be opened", pwg::toUtf8(m_jobFilePath).c_str());
        removeFile();
        SetLastError(error);
        return false;
    }
    if (gzsetparams(m_stream, kCompressionLevel, Z_DEFAULT_STRATEGY) != Z_OK) {
        TRACE_ERROR("compression parameters cannot be set for %s",
                    pwg::toUtf8(m_jobFilePath).c_str());
        gzclose(m_stream);
        m_stream = nullptr;
        removeFile();
        SetLastError(ERROR_WRITE_FAULT);
        return false;
    }
    return true;
}

bool PrintJob::write(const BYTE* data, DWORD size, DWORD* written) {
    *written = 0;
    if (m_failed) {
        SetLastError(m_error);
        return false;
    }
    DWORD done = 0;
    while (done < size) {
        // A size of 2.5 GiB goes out as two chunks of 1 GiB and one of 0.5 GiB. After a failure,
        // only the chunks before it are reported as written.
        const DWORD chunk = size - done < kLargestWrite ? size - done : kLargestWrite;
        // Cleared so that a stale errno is not taken for this write's reason.
        errno = 0;
        const int accepted = gzwrite(m_stream, data + done, chunk);
        if (accepted <= 0 || static_cast<DWORD>(accepted) != chunk) {
            fail(streamError(m_stream, errno));
            TRACE_ERROR("write accepted nothing for %s, error %u",
                        pwg::toUtf8(m_jobFilePath).c_str(), m_error);
            *written = done;
            SetLastError(m_error);
            return false;
        }
        done += chunk;
    }
    *written = done;
    return true;
}

bool PrintJob::finish() {
    if (!m_stream) {
        fail(ERROR_INVALID_HANDLE);
    } else {
        errno = 0;
        // zlib buffers data, so a full disk may show only here, when the rest and the gzip trailer
        // are written. The stream is freed whatever the result, hence the pointer is cleared at
        // once.
        const int result = gzclose(m_stream);
        m_stream = nullptr;
        if (result != Z_OK && !m_failed) {
            fail(result == Z_ERRNO && errno ? PwgErrorFromErrno(errno) : ERROR_WRITE_FAULT);
            TRACE_ERROR("job file %s cannot be completed, error %u",
                        pwg::toUtf8(m_jobFilePath).c_str(), m_error);
        }
    }
    if (m_failed) {
        removeFile();
        return false;
    }
    m_finished = true;
    return true;
}

void PrintJob::fail(DWORD error) {
    if (!m_failed) {
        m_failed = true;
        m_error = error;
    }
}

void PrintJob::removeFile() {
    if (!m_jobFilePath.empty()) {
        DeleteFileW(m_jobFilePath.c_str());
        m_jobFilePath.clear(); // the name may be someone else's from now on
    }
}

// Failures are only traced. Call it after finish() has succeeded: before that the gzip stream is
// incomplete, and after a failure the path is empty.
void PrintJob::launch() {
    if (m_programPath.empty()) {
        TRACE_ERROR("the port has no program (AppPath): nothing started");
        return;
    }
    HANDLE threadToken = nullptr;
    // TRUE has access checked as the process, not as the impersonated user, who may lack the right
    // to open the token. The call fails if the thread is not impersonating.
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_IMPERSONATE | TOKEN_DUPLICATE, TRUE,
                         &threadToken)) {
        TRACE_ERROR("the thread token cannot be opened, error %u", GetLastError());
        return;
    }
    // Only a user at this machine gets the program: a job that came from
    // another computer has nobody here to show it to.
    BYTE interactive[SECURITY_MAX_SID_SIZE];
    DWORD sidSize = sizeof interactive;
    BOOL local = FALSE;
    if (!CreateWellKnownSid(WinInteractiveSid, nullptr, interactive, &sidSize) ||
        !CheckTokenMembership(threadToken, interactive, &local) || !local) {
        TRACE_ERROR("the job's user is not a local user: nothing started");
        CloseHandle(threadToken);
        return;
    }
    HANDLE primary = nullptr;
    const BOOL duplicated = DuplicateTokenEx(threadToken, TOKEN_ALL_ACCESS, nullptr,
                                             SecurityImpersonation, TokenPrimary, &primary);
    // Saved before CloseHandle() can replace it.
    const DWORD duplicateError = GetLastError();
    CloseHandle(threadToken);
    if (!duplicated) {
        TRACE_ERROR("the token cannot be duplicated, error %u", duplicateError);
        return;
    }
    LPVOID environment = nullptr;
    // Not fatal: with a null block the program gets this process's environment instead of the
    // user's.
    if (!CreateEnvironmentBlock(&environment, primary, TRUE)) {
        TRACE_ERROR("no environment block, error %u", GetLastError());
        environment = nullptr;
    }
    // Names the interactive desktop, where the user can see the program's windows. The array is
    // writable because lpDesktop does not point to const.
    static char16_t desktop[] = u"winsta0\\default";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.lpDesktop = desktop;

    // Each piece is one argument of its own, so nothing in the title can
    // reach past it; double quotes still become blanks, as the program's
    // other starters expect.
    std::u16string title = m_title;
    for (auto& c : title) {
        if (c == u'"') {
            c = u' ';
        }
    }
    LPCWSTR argv[] = {m_programPath.c_str(),
                      u"-cmd",
                      u"send",
                      u"-launcher",
                      u"printer",
                      u"-title",
                      title.c_str(),
                      u"-file",
                      m_jobFilePath.c_str(),
                      nullptr};
    PROCESS_INFORMATION process{};
    if (CreateProcessAsUserW(primary, nullptr, argv, nullptr, nullptr, FALSE,
                             CREATE_UNICODE_ENVIRONMENT, environment, nullptr, &startup,
                             &process)) {
        TRACE_CALL("started process %u", process.dwProcessId);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    } else {
        TRACE_ERROR("the process cannot be started, error %u", GetLastError());
    }
    if (environment) {
        DestroyEnvironmentBlock(environment);
    }
    CloseHandle(primary);
}
