/*
 * Finds the temporary folder, makes temporary file names and keeps the owner that a thread's new
 * files are given to. GetTempFileNameW reserves a name by creating its file, then passes the open
 * descriptor to giveToThreadFileOwner. The owner is stored per thread, so setThreadFileOwner must
 * be called on the thread that creates the file.
 */
#include "platform/base/TempFiles.h"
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

SECURITY_DESCRIPTOR g_ownerOnlyDescriptor{0600};
SECURITY_ATTRIBUTES g_ownerOnly{sizeof(SECURITY_ATTRIBUTES), &g_ownerOnlyDescriptor, FALSE};

} // namespace

namespace pwg::platform {

void setThreadFileOwner(long uid, long gid) {
    t_ownerUid = uid;
    t_ownerGid = gid;
}

// Acts only for root and a different user. It works on the descriptor, so a rename of the path
// cannot redirect it to another file.
void giveToThreadFileOwner(int fd) {
    if (t_ownerUid >= 0 && geteuid() == 0 && static_cast<uid_t>(t_ownerUid) != geteuid()) {
        (void)fchown(fd, static_cast<uid_t>(t_ownerUid), static_cast<gid_t>(t_ownerGid));
    }
}

} // namespace pwg::platform

extern "C" LPSECURITY_ATTRIBUTES PwgOwnerOnlySecurity() {
    return &g_ownerOnly;
}

extern "C" DWORD GetTempPathW(DWORD capacity, LPWSTR buffer) {
    std::string dir = "/tmp";
    if (const char* env = std::getenv("TMPDIR"); env && env[0] == '/' && pwg::isValidUtf8(env)) {
        dir = env;
    }
    if (dir.back() != '/') {
        dir += '/';
    }
    const std::u16string wide = pwg::fromUtf8(dir);
    // A buffer that is too small stays untouched and the answer counts the NUL: "/tmp/" needs 6
    // units, but success answers 5.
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
    auto nameFor = [&](UINT number) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%X", number & 0xFFFF);
        return base + pwg::fromUtf8(hex) + u".tmp";
    };
    // A caller's number is only formatted, with no look at the disk; 0x12345 is cut to 2345 in
    // both the name and the answer.
    if (unique != 0) {
        const std::u16string name = nameFor(unique);
        if (!pwg::copyWide(name, buffer, MAX_PATH)) {
            SetLastError(ERROR_BUFFER_OVERFLOW);
            return 0;
        }
        return unique & 0xFFFF;
    }
    std::random_device random;
    // Yields 1 to 0xFFFF, as 0 would read as failure; the loop step wraps 0xFFFF back to 1.
    UINT number = (random() % 0xFFFF) + 1;
    for (UINT tries = 0; tries < 0xFFFF; ++tries, number = number % 0xFFFF + 1) {
        const std::u16string name = nameFor(number);
        if (name.size() + 1 > MAX_PATH) {
            SetLastError(ERROR_BUFFER_OVERFLOW);
            return 0;
        }
        // O_EXCL makes creation the test for a free name, so of two callers trying the same one,
        // only one succeeds.
        const int fd = ::open(pwg::toUtf8(name).c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            (void)fchmod(fd, 0600); // the umask does not narrow the mode away
            pwg::platform::giveToThreadFileOwner(fd);
            ::close(fd);
            pwg::copyWide(name, buffer, MAX_PATH);
            return number;
        }
        // Another number helps only when the name is taken; an unwritable folder, say, would fail
        // every time.
        if (errno != EEXIST) {
            SetLastError(PwgErrorFromErrno(errno));
            return 0;
        }
    }
    SetLastError(ERROR_FILE_EXISTS);
    return 0;
}
