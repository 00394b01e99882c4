#pragma once
// Files and memory-mapped views in the shapes of the original platform's
// calls, on POSIX descriptors and mmap: the one file layer of the process,
// used by the plug-ins and the book engine alike. Opening with the creation
// modes, reading, writing, positions, sizes, truncation, flushing, mappings,
// file information and delete-on-close, with 64-bit sizes throughout.
// Handles are kernel objects of the base layer's shared handle table, so
// CloseHandle closes them; a shared library, so a host and the plug-ins it
// loads share one table of open files.
//
// Paths are UTF-16; a backslash becomes a slash at this edge (one path
// conversion for every call of this layer). Share modes have no POSIX
// meaning: they are accepted and not enforced. FILE_ATTRIBUTE_HIDDEN is
// accepted and has no effect (a hidden name is a leading dot here, and a
// file is never renamed); the information calls report a name that starts
// with a dot as hidden.

#include "platform/base/WinTypes.h"

#include <string>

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
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x2;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD FILE_ATTRIBUTE_TEMPORARY = 0x100;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
constexpr DWORD FILE_FLAG_DELETE_ON_CLOSE = 0x04000000u;

constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;

constexpr DWORD PAGE_READONLY = 0x02;
constexpr DWORD PAGE_READWRITE = 0x04;
constexpr DWORD FILE_MAP_WRITE = 0x0002;
constexpr DWORD FILE_MAP_READ = 0x0004;

constexpr DWORD ERROR_NEGATIVE_SEEK = 131;
constexpr DWORD ERROR_INVALID_ADDRESS = 487;
constexpr DWORD ERROR_FILE_INVALID = 1006;

constexpr UINT SEM_FAILCRITICALERRORS = 0x0001;

struct LARGE_INTEGER {
    LONGLONG QuadPart;
};
using PLARGE_INTEGER = LARGE_INTEGER*;

enum GET_FILEEX_INFO_LEVELS { GetFileExInfoStandard = 0 };

struct WIN32_FILE_ATTRIBUTE_DATA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime; // the last status change: POSIX keeps no birth time
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
};

namespace pwg::file {

// Backslashes to slashes, then UTF-8; empty for a null or empty path.
std::string nativePath(LPCWSTR path);

// The size of the file behind a handle as it is now (another process may
// have changed it); -1 for a handle that is no file of this layer.
LONGLONG currentFileSize(HANDLE file);

} // namespace pwg::file

extern "C" {

// Opens or creates a file. A file this call creates belongs to the thread's
// identity: while the thread impersonates another user (and the process may
// give files away, as root may) it is owned by that user. Without security
// attributes a new file gets mode 0666 less the umask; with them, exactly
// their mode. CREATE_NEW never follows a symbolic link and fails with
// ERROR_FILE_EXISTS when the name is taken; CREATE_ALWAYS and OPEN_ALWAYS
// on an existing file succeed with ERROR_ALREADY_EXISTS as the last error.
// A directory is refused with ERROR_ACCESS_DENIED. With
// FILE_FLAG_DELETE_ON_CLOSE the file is removed when the last handle of this
// process to it (of any open, mappings and views included) is closed, and
// only when the path of the open that asked for it still names that file.
HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                   DWORD creation, DWORD flagsAndAttributes, HANDLE templateFile);

// Reads up to size bytes; *read is 0 at the end of the file.
BOOL ReadFile(HANDLE file, LPVOID data, DWORD size, LPDWORD read, void* overlapped);
BOOL WriteFile(HANDLE file, LPCVOID data, DWORD size, LPDWORD written, void* overlapped);

// Without high the distance is a signed 32-bit number; with it the two make
// a 64-bit distance and *high receives the high word of the new position.
DWORD SetFilePointer(HANDLE file, LONG distance, LONG* high, DWORD method);
BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER newPosition,
                      DWORD method);

DWORD GetFileSize(HANDLE file, LPDWORD high);
BOOL GetFileSizeEx(HANDLE file, PLARGE_INTEGER size);

// Cuts or extends the file at the current position.
BOOL SetEndOfFile(HANDLE file);
BOOL FlushFileBuffers(HANDLE file);

// Removes a file (never a directory: ERROR_ACCESS_DENIED).
BOOL DeleteFileW(LPCWSTR path);
// Renames a file. With MOVEFILE_REPLACE_EXISTING an existing file at the
// new name is replaced in one step (rename(2)); without it an existing one
// fails with ERROR_ALREADY_EXISTS. Directories are refused.
constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags);
// FILE_ATTRIBUTE_DIRECTORY or FILE_ATTRIBUTE_NORMAL, with READONLY when this
// process may not write it; INVALID_FILE_ATTRIBUTES on failure.
DWORD GetFileAttributesW(LPCWSTR path);

// A mapping of the file's current size (maxHigh/maxLow 0) or of the given
// size; a writable mapping larger than the file extends it, a read-only one
// fails. An empty file cannot be mapped (ERROR_FILE_INVALID). Named
// mappings are not supported. The mapping keeps its size: a later growth of
// the file is seen only by a new mapping.
HANDLE CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES security, DWORD protect, DWORD maxHigh,
                          DWORD maxLow, LPCWSTR name);
// A view of bytes (0: to the end of the mapping) from the offset; a view
// never reaches past the mapping. Offsets need no alignment here.
LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes);
BOOL UnmapViewOfFile(LPCVOID view);

BOOL GetFileAttributesExW(LPCWSTR path, GET_FILEEX_INFO_LEVELS level, LPVOID information);

// Hands the descriptor of a file handle to the C runtime: answers the
// descriptor (which the caller now closes) and retires the handle; -1 for an
// unknown handle, and for a file opened with FILE_FLAG_DELETE_ON_CLOSE
// (this layer would not see the descriptor's close).
int _open_osfhandle(intptr_t handle, int flags);

} // extern "C"
