/*
 * Copies one regular file by way of a temporary file next to the target. CopyFileW checks the
 * paths and both ends, copyBytes moves the data between two descriptors, and the finished copy
 * gets its final name by link() or rename(), depending on failIfExists. Setting the mode and
 * closing come before that naming step, so a failure in either still leaves the target untouched.
 * Descriptor closes what is open on the early returns.
 */
#include "platform/filecopy/FileCopy.h"
#include "platform/base/WideText.h"

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

BOOL fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// An errno value met while writing the target: a missing folder is a path
// error there, not a missing file.
DWORD targetError(int error) {
    return error == ENOENT ? ERROR_PATH_NOT_FOUND
                           : (error == EISDIR ? ERROR_ACCESS_DENIED : PwgErrorFromErrno(error));
}

class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    // Gives up ownership: the destructor then skips its close, so a descriptor closed by hand is
    // not closed a second time.
    int release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

bool copyBytes(int from, int to, int& error) {
    char buffer[64 * 1024];
    for (;;) {
        ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            error = errno;
            return false;
        }
        if (n == 0) {
            return true;
        }
        // write() may take fewer bytes than asked: of 65536 read, a first write of 40000 leaves
        // 25536 for the next round.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(to, buffer + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) {
                continue;
            }
            if (w < 0) {
                error = errno;
                return false;
            }
            done += w;
        }
    }
}

} // namespace

extern "C" BOOL CopyFileW(LPCWSTR existingFile, LPCWSTR newFile, BOOL failIfExists) {
    if (!existingFile || !*existingFile || !newFile || !*newFile) {
        return fail(ERROR_INVALID_PARAMETER);
    }
    const std::string source = pwg::toUtf8(existingFile);
    const std::string target = pwg::toUtf8(newFile);

    Descriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) {
        return fail(PwgErrorFromErrno(errno));
    }
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) {
        return fail(PwgErrorFromErrno(errno));
    }
    if (!S_ISREG(st.st_mode)) {
        return fail(ERROR_ACCESS_DENIED);
    }
    struct stat existing {};
    // A failing stat is no error here: the target may simply not exist yet, and a missing folder
    // shows when the temporary file is created.
    if (::stat(target.c_str(), &existing) == 0) {
        if (S_ISDIR(existing.st_mode)) {
            return fail(ERROR_ACCESS_DENIED);
        }
        if (failIfExists) {
            return fail(ERROR_FILE_EXISTS);
        }
    }

    // The same folder as the target, because neither link() nor rename() works across file
    // systems.
    std::string temporary = target + ".copy-XXXXXX";
    Descriptor out(::mkostemp(temporary.data(), O_CLOEXEC));
    if (out.get() < 0) {
        return fail(targetError(errno));
    }
    int error = 0;
    bool ok = copyBytes(in.get(), out.get(), error);
    // mkostemp creates the file with mode 0600, so the source's bits have to be set explicitly.
    if (ok && ::fchmod(out.get(), st.st_mode & 07777) != 0) {
        ok = false;
        error = errno;
    }
    // close() can report a late write error, so its result counts before the copy takes the
    // target's name.
    if (ok && ::close(out.release()) != 0) {
        ok = false;
        error = errno;
    }
    if (ok && failIfExists) {
        // link() refuses an existing name, so the check above cannot race.
        if (::link(temporary.c_str(), target.c_str()) != 0) {
            ok = false;
            error = errno;
        }
        ::unlink(temporary.c_str());
        if (!ok) {
            return fail(error == EEXIST ? ERROR_FILE_EXISTS : targetError(error));
        }
        return TRUE;
    }
    if (ok && ::rename(temporary.c_str(), target.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        return fail(targetError(error));
    }
    return TRUE;
}
