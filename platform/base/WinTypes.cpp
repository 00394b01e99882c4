/*
 * Implements handles, the per-thread last error and critical sections on top of POSIX and the C++
 * library. Kernel objects sit in one mutex-guarded table: registerHandle issues a number for an
 * object, lookupHandle shares the object out, and CloseHandle goes through releaseHandle to drop
 * the table's reference. A caller still holding a shared_ptr from a lookup keeps the object alive
 * after its handle is closed.
 */
#include "platform/base/WinTypes.h"
#include "platform/base/HandleTable.h"

#include <cerrno>
#include <mutex>
#include <unordered_map>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

thread_local DWORD t_lastError = ERROR_SUCCESS;

struct Table {
    std::mutex mutex;
    std::unordered_map<uintptr_t, std::shared_ptr<pwg::platform::KernelObject>> objects;
    // Handles step by 4 from here: 0x100, 0x104, 0x108. They are therefore non-null and differ
    // from the pseudo handles -1 and -2, which are not multiples of 4.
    uintptr_t next = 0x100;
};

Table& table() {
    static Table* instance = new Table; // lives until exit, after every user
    return *instance;
}

const HANDLE kCurrentProcess = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));
const HANDLE kCurrentThread = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2));

} // namespace

extern "C" DWORD GetLastError() {
    return t_lastError;
}
extern "C" void SetLastError(DWORD error) {
    t_lastError = error;
}

// ENOTDIR gives the path error and ENOENT the file error, so a missing directory in the middle of
// a path also reports ERROR_FILE_NOT_FOUND. A value not listed here is reported like EIO.
DWORD PwgErrorFromErrno(int error) {
    switch (error) {
    case 0:
        return ERROR_SUCCESS;
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
        return ERROR_ACCESS_DENIED;
    case EEXIST:
        return ERROR_FILE_EXISTS;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case ENOSPC:
    case EDQUOT:
        return ERROR_DISK_FULL;
    case EFBIG:
        return ERROR_FILE_TOO_LARGE;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case EPIPE:
        return ERROR_BROKEN_PIPE;
    case ENOTEMPTY:
        return ERROR_DIR_NOT_EMPTY;
    case ENOEXEC:
        return ERROR_BAD_FORMAT;
    case EIO:
    default:
        return ERROR_WRITE_FAULT;
    }
}

namespace pwg::platform {

HANDLE registerHandle(std::shared_ptr<KernelObject> object) {
    if (!object) {
        return nullptr;
    }
    auto& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    const uintptr_t value = t.next;
    t.next += 4;
    t.objects.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> lookupHandle(HANDLE handle) {
    auto& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
    return it == t.objects.end() ? nullptr : it->second;
}

bool releaseHandle(HANDLE handle) {
    // Declared before the locked block so that it outlives the lock. A destructor that closes
    // another handle would otherwise lock the non-recursive table mutex a second time on the same
    // thread.
    std::shared_ptr<KernelObject> dying;
    auto& t = table();
    {
        std::lock_guard<std::mutex> lock(t.mutex);
        auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
        if (it == t.objects.end()) {
            return false;
        }
        dying = std::move(it->second);
        t.objects.erase(it);
    }
    return true; // the object is destroyed here, outside the table's lock
}

} // namespace pwg::platform

extern "C" BOOL CloseHandle(HANDLE handle) {
    // INVALID_HANDLE_VALUE has the same bits as the process pseudo handle, so closing it also
    // gives TRUE and leaves the last error alone.
    if (handle == kCurrentProcess || handle == kCurrentThread) {
        return TRUE;
    }
    if (!pwg::platform::releaseHandle(handle)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

extern "C" HANDLE GetCurrentProcess() {
    return kCurrentProcess;
}
extern "C" HANDLE GetCurrentThread() {
    return kCurrentThread;
}
extern "C" DWORD GetCurrentProcessId() {
    return static_cast<DWORD>(getpid());
}
extern "C" DWORD GetCurrentThreadId() {
    return static_cast<DWORD>(syscall(SYS_gettid));
}

// Allocates the mutex that DeleteCriticalSection frees. Enter and Leave use the pointer unchecked,
// so they are valid only between these two calls.
extern "C" BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD spinCount) {
    if (!section) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    section->lock = new std::recursive_mutex;
    section->spinCount = spinCount;
    return TRUE;
}

extern "C" void InitializeCriticalSection(LPCRITICAL_SECTION section) {
    // The result is dropped, so a null section shows only in the last error.
    InitializeCriticalSectionAndSpinCount(section, 0);
}

extern "C" void EnterCriticalSection(LPCRITICAL_SECTION section) {
    static_cast<std::recursive_mutex*>(section->lock)->lock();
}

extern "C" void LeaveCriticalSection(LPCRITICAL_SECTION section) {
    static_cast<std::recursive_mutex*>(section->lock)->unlock();
}

extern "C" void DeleteCriticalSection(LPCRITICAL_SECTION section) {
    delete static_cast<std::recursive_mutex*>(section->lock);
    section->lock = nullptr;
}
