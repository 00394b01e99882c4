/*
 * Turns file calls in the shape of the Windows API into POSIX ones: paths go from UTF-16 to UTF-8,
 * creation codes become open flags, and errno becomes the last error. CreateFileW wraps the
 * descriptor in a FileObject and registers it in the handle table, where WriteFile, ReadFile and
 * _open_osfhandle find it again. An owner set with setThreadFileOwner applies to files the same
 * thread creates afterwards. GetTempFileNameW relies on CreateFileW to reserve a name by creating
 * its file.
 */
#include "platform/base/FileApi.h"
#include "platform/base/HandleTable.h"
#include "platform/base/WideText.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

thread_local long t_ownerUid = -1;
thread_local long t_ownerGid = -1;

// Owns one descriptor and closes it when the last shared reference goes, so a call still using the
// object keeps the descriptor open. An fd of -1 means ownership has moved elsewhere.
class FileObject : public pwg::platform::KernelObject {
public:
    explicit FileObject(int fd) : fd(fd) {}
    ~FileObject() override {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    int fd;
};

// Both objects are static because PwgOwnerOnlySecurity hands out a pointer to them; a caller that
// changed them would change the mode of later temporary files too.
SECURITY_DESCRIPTOR g_ownerOnlyDescriptor{0600};
SECURITY_ATTRIBUTES g_ownerOnly{sizeof(SECURITY_ATTRIBUTES), &g_ownerOnlyDescriptor, FALSE};

// Needs root and a different target user; otherwise the file stays as open made it. The result of
// fchown is dropped, so a failure does not fail the create.
void giveToThreadOwner(int fd) {
    if (t_ownerUid >= 0 && geteuid() == 0 && static_cast<uid_t>(t_ownerUid) != geteuid()) {
        (void)fchown(fd, static_cast<uid_t>(t_ownerUid), static_cast<gid_t>(t_ownerGid));
    }
}

bool validPath(LPCWSTR path, std::string& out) {
    if (!path || !*path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    out = pwg::toUtf8(path);
    return true;
}

} // namespace

namespace pwg::platform {
void setThreadFileOwner(long uid, long gid) {
    t_ownerUid = uid;
    t_ownerGid = gid;
}
} // namespace pwg::platform

extern "C" LPSECURITY_ATTRIBUTES PwgOwnerOnlySecurity() { return &g_ownerOnly; }

extern "C" HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD, LPSECURITY_ATTRIBUTES security,
                              DWORD creation, DWORD, HANDLE) {
    std::string file;
    if (!validPath(path, file)) {
        return INVALID_HANDLE_VALUE;
    }
    // Close-on-exec keeps the descriptor from being inherited by programs this process executes.
    int flags = O_CLOEXEC;
    if ((access & GENERIC_READ) && (access & GENERIC_WRITE)) {
        flags |= O_RDWR;
    } else if (access & GENERIC_WRITE) {
        flags |= O_WRONLY;
    } else {
        flags |= O_RDONLY;
    }
    switch (creation) {
    case CREATE_NEW:
        // O_EXCL makes the test for an existing name and the creation one step, which
        // GetTempFileNameW needs so that two callers cannot get the same file.
        flags |= O_CREAT | O_EXCL | O_NOFOLLOW;
        break;
    case CREATE_ALWAYS:
        flags |= O_CREAT | O_TRUNC;
        break;
    case OPEN_EXISTING:
        break;
    case OPEN_ALWAYS:
        flags |= O_CREAT;
        break;
    case TRUNCATE_EXISTING:
        flags |= O_TRUNC;
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    mode_t mode = 0666;
    if (security && security->lpSecurityDescriptor) {
        mode = static_cast<mode_t>(security->lpSecurityDescriptor->posixMode & 07777);
    }
    // Must be asked before open, since afterwards the file exists either way. The answer decides
    // on mode and ownership below and on the last error.
    const bool existed = ::access(file.c_str(), F_OK) == 0;
    const int fd = ::open(file.c_str(), flags, mode);
    if (fd < 0) {
        SetLastError(PwgErrorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
    }
    if (!existed && (flags & O_CREAT)) {
        if (security && security->lpSecurityDescriptor) {
            (void)fchmod(fd, mode); // the umask does not narrow an explicit mode away
        }
        giveToThreadOwner(fd);
    }
    HANDLE handle = pwg::platform::registerHandle(std::make_shared<FileObject>(fd));
    // The last error is set on success too: opening an existing file with CREATE_ALWAYS or
    // OPEN_ALWAYS gives a valid handle together with ERROR_ALREADY_EXISTS.
    SetLastError(existed && (creation == CREATE_ALWAYS || creation == OPEN_ALWAYS)
                     ? ERROR_ALREADY_EXISTS
                     : ERROR_SUCCESS);
    return handle;
}

extern "C" BOOL WriteFile(HANDLE file, LPCVOID data, DWORD size, LPDWORD written, void*) {
    auto object = pwg::platform::handleAs<FileObject>(file);
    if (written) {
        *written = 0;
    }
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const char* bytes = static_cast<const char*>(data);
    DWORD done = 0;
    // One write may take fewer bytes than asked, so the loop goes on from where it stopped: with
    // size 10 and a first write of 6, the second passes bytes + 6 and 4.
    while (done < size) {
        const ssize_t n = ::write(object->fd, bytes + done, size - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            SetLastError(PwgErrorFromErrno(errno));
            // Reports the bytes that were written before the failure, so the caller can see a
            // partial write.
            if (written) {
                *written = done;
            }
            return FALSE;
        }
        done += static_cast<DWORD>(n);
    }
    if (written) {
        *written = done;
    }
    return TRUE;
}

extern "C" BOOL ReadFile(HANDLE file, LPVOID data, DWORD size, LPDWORD read, void*) {
    auto object = pwg::platform::handleAs<FileObject>(file);
    if (read) {
        *read = 0;
    }
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    ssize_t n;
    // Reads once, repeating only after an interrupting signal, so fewer bytes than asked may
    // arrive. End of file is TRUE with a count of 0.
    do {
        n = ::read(object->fd, data, size);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        SetLastError(PwgErrorFromErrno(errno));
        return FALSE;
    }
    if (read) {
        *read = static_cast<DWORD>(n);
    }
    return TRUE;
}

extern "C" BOOL DeleteFileW(LPCWSTR path) {
    std::string file;
    if (!validPath(path, file)) {
        return FALSE;
    }
    struct stat st {};
    // lstat looks at the link itself, so a symbolic link to a directory is not refused here and
    // unlink removes just the link.
    if (lstat(file.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (::unlink(file.c_str()) != 0) {
        SetLastError(PwgErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

extern "C" DWORD GetFileAttributesW(LPCWSTR path) {
    std::string file;
    if (!validPath(path, file)) {
        return INVALID_FILE_ATTRIBUTES;
    }
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
        SetLastError(PwgErrorFromErrno(errno));
        return INVALID_FILE_ATTRIBUTES;
    }
    DWORD attributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    // Read-only reflects whether this process may write, not a stored flag; a directory it cannot
    // write to gives 0x10 | 0x1 = 0x11.
    if (::access(file.c_str(), W_OK) != 0) {
        attributes |= FILE_ATTRIBUTE_READONLY;
    }
    return attributes;
}

extern "C" int _open_osfhandle(intptr_t handle, int) {
    HANDLE h = reinterpret_cast<HANDLE>(handle);
    auto object = pwg::platform::handleAs<FileObject>(h);
    if (!object) {
        errno = EBADF;
        return -1;
    }
    const int fd = object->fd;
    // Has to happen before the object dies, or its destructor would close the descriptor that is
    // being handed out.
    object->fd = -1; // the descriptor now belongs to the caller
    pwg::platform::releaseHandle(h);
    return fd;
}

extern "C" DWORD GetTempPathW(DWORD capacity, LPWSTR buffer) {
    std::string dir = "/tmp";
    if (const char* env = std::getenv("TMPDIR");
        env && env[0] == '/' && pwg::isValidUtf8(env)) {
        dir = env;
    }
    if (dir.back() != '/') {
        dir += '/';
    }
    const std::u16string wide = pwg::fromUtf8(dir);
    // The two answers differ by the NUL: for "/tmp/" a capacity of 5 answers 6 and copies nothing,
    // while a capacity of 6 copies and answers 5.
    if (!buffer || capacity < wide.size() + 1) {
        return static_cast<DWORD>(wide.size() + 1);
    }
    pwg::copyWide(wide, buffer, capacity);
    return static_cast<DWORD>(wide.size());
}

extern "C" UINT GetTempFileNameW(LPCWSTR folder, LPCWSTR prefix, UINT unique, LPWSTR buffer) {
    if (!folder || !buffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string base(folder);
    if (!base.empty() && base.back() != u'/') {
        base += u'/';
    }
    if (prefix) {
        base += std::u16string(prefix).substr(0, 3);
    }
    // Uses the low 16 bits only: folder "/tmp", prefix "report" and number 0x1A2B give
    // "/tmp/rep1A2B.tmp".
    auto nameFor = [&](UINT number) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%X", number & 0xFFFF);
        return base + pwg::fromUtf8(hex) + u".tmp";
    };
    if (unique != 0) {
        const std::u16string name = nameFor(unique);
        if (!pwg::copyWide(name, buffer, MAX_PATH)) {
            SetLastError(ERROR_BUFFER_OVERFLOW);
            return 0;
        }
        return unique & 0xFFFF;
    }
    std::random_device random;
    // Starts at a random number from 1 to 0xFFFF; 0 is left out because it is the failure answer.
    // The step number % 0xFFFF + 1 takes 0xFFFE to 0xFFFF and 0xFFFF to 1, so the loop tries each
    // number once.
    UINT number = (random() % 0xFFFF) + 1;
    for (UINT tries = 0; tries < 0xFFFF; ++tries, number = number % 0xFFFF + 1) {
        const std::u16string name = nameFor(number);
        // Checked before creating, so that no file is left behind whose name does not fit the
        // caller's buffer.
        if (name.size() + 1 > MAX_PATH) {
            SetLastError(ERROR_BUFFER_OVERFLOW);
            return 0;
        }
        HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, PwgOwnerOnlySecurity(),
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            pwg::copyWide(name, buffer, MAX_PATH);
            return number;
        }
        // Only a taken name is worth another number. Other errors end the search, with the last
        // error as CreateFileW set it.
        if (GetLastError() != ERROR_FILE_EXISTS) {
            return 0;
        }
    }
    SetLastError(ERROR_FILE_EXISTS);
    return 0;
}
