#pragma once
// Files and memory-mapped views in the shapes of the original platform's
// calls, on POSIX descriptors and mmap. The open call and its creation modes
// are the base layer's; this layer adds positions, sizes, truncation,
// flushing, mappings, file information and delete-on-close, with 64-bit
// sizes throughout.
//
// The calls live in namespace pwg::file because the base layer already
// exports the plug-ins' CreateFileW, ReadFile and WriteFile under the global
// names, and those work on its own handles. Handles made here are kernel
// objects of the shared handle table, so ::CloseHandle closes them.
//
// Paths are UTF-16; a backslash becomes a slash at this edge (one path
// conversion for every call of this layer). Share modes have no POSIX
// meaning: they are accepted and not enforced. FILE_ATTRIBUTE_HIDDEN is
// accepted and has no effect (a hidden name is a leading dot here, and a
// file is never renamed); the information call reports a name that starts
// with a dot as hidden.

#include "platform/base/FileApi.h"
#include "platform/base/WinTypes.h"

#include <string>

constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x2;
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

// Opens or creates a file as the base layer's CreateFileW does (same
// creation modes, security and errors). A directory is refused with
// ERROR_ACCESS_DENIED. With FILE_FLAG_DELETE_ON_CLOSE the file is removed
// when the last handle of this process to it (of any open, mappings and
// views included) is closed, and only when the path of the open that asked
// for it still names that file.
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

BOOL DeleteFileW(LPCWSTR path);

// A mapping of the file's current size (maxHigh/maxLow 0) or of the given
// size; a writable mapping larger than the file extends it, a read-only one
// fails. An empty file cannot be mapped (ERROR_FILE_INVALID). Named
// mappings are not supported. The mapping keeps its size: a later growth of
// the file is seen only by a new mapping.
HANDLE CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES security, DWORD protect,
                          DWORD maxHigh, DWORD maxLow, LPCWSTR name);
// A view of bytes (0: to the end of the mapping) from the offset; a view
// never reaches past the mapping. Offsets need no alignment here.
LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow,
                     SIZE_T bytes);
BOOL UnmapViewOfFile(LPCVOID view);

BOOL GetFileAttributesExW(LPCWSTR path, GET_FILEEX_INFO_LEVELS level, LPVOID information);

// The size of the file behind a handle as it is now (another process may
// have changed it); -1 for a handle that is no file of this layer.
LONGLONG currentFileSize(HANDLE file);

} // namespace pwg::file
