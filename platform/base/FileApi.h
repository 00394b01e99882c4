#pragma once
// Files and the temporary folder, in the shapes of the original platform.
// Paths are UTF-16 here and UTF-8 on the file system.

#include "platform/base/WinTypes.h"

constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD FILE_SHARE_DELETE = 0x4;

constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;

constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD FILE_ATTRIBUTE_TEMPORARY = 0x100;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;

constexpr DWORD ERROR_BUFFER_OVERFLOW = 111;

// The security descriptor of this platform is a POSIX permission mode for
// the files that are created with it (the owner is the creating identity).
struct SECURITY_DESCRIPTOR {
    DWORD posixMode;
};
struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    SECURITY_DESCRIPTOR* lpSecurityDescriptor;
    BOOL bInheritHandle;
};
using PSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

// Attributes that make a new file readable and writable by its owner only.
extern "C" LPSECURITY_ATTRIBUTES PwgOwnerOnlySecurity();

// Opens or creates a file. A file this call creates belongs to the thread's
// identity: while the thread impersonates another user (and the process may
// give files away, as root may) it is owned by that user. Without security
// attributes a new file gets mode 0666 less the umask. CREATE_NEW never
// follows a symbolic link and fails with ERROR_FILE_EXISTS when the name is
// taken. The share mode and the flags are accepted and not enforced.
extern "C" HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD shareMode,
                              LPSECURITY_ATTRIBUTES security, DWORD creation, DWORD flags,
                              HANDLE templateFile);
extern "C" BOOL WriteFile(HANDLE file, LPCVOID data, DWORD size, LPDWORD written, void* overlapped);
extern "C" BOOL ReadFile(HANDLE file, LPVOID data, DWORD size, LPDWORD read, void* overlapped);
extern "C" BOOL DeleteFileW(LPCWSTR path);
extern "C" DWORD GetFileAttributesW(LPCWSTR path);

// Hands the descriptor of a file handle to the C runtime: answers the
// descriptor (which the caller now closes) and retires the handle; -1 for an
// unknown handle.
extern "C" int _open_osfhandle(intptr_t handle, int flags);

// The temporary folder, with a trailing "/": $TMPDIR when it is an absolute
// path in UTF-8, else "/tmp/". A program started by CreateProcessAsUserW
// with an inherited environment sees the same folder. Answers the length
// without NUL, or the size needed with NUL when the buffer is too small.
extern "C" DWORD GetTempPathW(DWORD capacity, LPWSTR buffer);

// Forms "<folder>/<first 3 units of prefix><hex>.tmp" into a buffer of
// MAX_PATH units. With unique 0 it picks a number whose file does not exist,
// creates that file exclusively (owner-only) and answers the number; else it
// answers unique without creating anything. 0 on failure.
extern "C" UINT GetTempFileNameW(LPCWSTR folder, LPCWSTR prefix, UINT unique, LPWSTR buffer);

namespace pwg::platform {
// The identity that new files of this thread belong to (set by the
// impersonation calls of the process layer); uid -1 means the process's own.
void setThreadFileOwner(long uid, long gid);
}
