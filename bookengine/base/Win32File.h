#pragma once
// The engine's files: a plain file object, the path queries and the
// platform layer's text facts. Paths arrive as EncodedString in any encoding
// and reach the platform as 16-bit text. Sizes and positions are 64-bit.

#include "platform/base/WinTypes.h"
#include "platform/file/WinFile.h"

#include <cstdint>

class EncodedString;

// Engine open flags (one word shared by the file objects and the record
// databases): access in bits 0-1, creation mode in bits 2-4, sharing in bits
// 5-6 (accepted, not enforced: POSIX has no share modes), delete on close in
// bit 7, hidden in bit 8 (accepted, no effect: see the platform layer).
constexpr uint32_t kOpenRead = 1;
constexpr uint32_t kOpenWrite = 2;
constexpr uint32_t kOpenCreateNew = 1u << 2;
constexpr uint32_t kOpenExisting = 2u << 2;
constexpr uint32_t kOpenAlways = 3u << 2;
constexpr uint32_t kOpenTruncateExisting = 4u << 2;
constexpr uint32_t kOpenCreateAlways = 5u << 2;
constexpr uint32_t kOpenShareRead = 1u << 5;
constexpr uint32_t kOpenShareWrite = 1u << 6;
constexpr uint32_t kOpenDeleteOnClose = 1u << 7;
constexpr uint32_t kOpenHidden = 1u << 8;

// The platform calls of open flags: 0 for an invalid creation mode.
DWORD openAccessOf(uint32_t flags);
DWORD openShareOf(uint32_t flags);
DWORD openCreationOf(uint32_t flags);

// A copy of the path as 16-bit text ending in a 16-bit NUL; false when it
// cannot be converted. The copy keeps the path's wipe-on-free flag.
bool toPlatformPath(const EncodedString& path, EncodedString& out);

class Win32File {
public:
    Win32File() = default;
    ~Win32File() { close(); }
    Win32File(const Win32File&) = delete;
    Win32File& operator=(const Win32File&) = delete;

    bool open(const EncodedString& path, uint32_t flags);
    // Byte counts as the platform reports them (0 on failure).
    uint32_t read(void* buffer, uint32_t n);
    uint32_t write(const void* buffer, uint32_t n);
    // The new position, or -1 (method: FILE_BEGIN, FILE_CURRENT, FILE_END).
    int64_t seek(int64_t distance, uint32_t method);
    // -1 when closed.
    int64_t size() const;
    // Moves the end of the file to size (shorter or longer) and keeps the
    // current position.
    bool truncate(int64_t size);
    bool flush();
    bool isOpen() const { return m_handle != INVALID_HANDLE_VALUE; }
    // Closes; a file opened with kOpenDeleteOnClose is removed.
    void close();
    const char16_t* path() const { return m_path; }

private:
    HANDLE m_handle = INVALID_HANDLE_VALUE;
    char16_t* m_path = nullptr;
    bool m_deleteOnClose = false;
};

// The information of a path; the caller's path is left as it was.
bool getFileInfo(const EncodedString& path, WIN32_FILE_ATTRIBUTE_DATA* out);
// True when the path names an existing file that is not a directory and
// whose size is not 0; the size is written whenever the query succeeded and
// the path is not a directory.
bool fileSizeOfNonDirectory(const EncodedString& path, uint64_t* size);
// True for a path that starts with two backslashes, with a drive letter,
// colon and backslash, or with "/".
bool isAbsolutePath(const EncodedString& path);

// The platform's native text code page (16-bit units).
constexpr int32_t kPlatformTextCodePage = 65002;
// The largest number of bytes one character takes in a code page.
uint32_t maxBytesPerChar(int32_t codePage);

// The difference first - second of the first unequal pair of n bytes
// (unsigned), 0 when all are equal.
int compareBytes(const void* first, const void* second, uint32_t n);
