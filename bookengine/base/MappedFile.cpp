/*
 * Keeps a file open together with a mapped view of it. Opening converts the path, opens a handle,
 * maps from offset 0 to the end and stores the path and flags, which remapping later uses to build
 * a fresh handle and view. A non-null m_file marks the object as open, and closing relies on it.
 * Addresses taken from the view end with a close or a remap.
 */
#include "bookengine/base/MappedFile.h"
#include "bookengine/base/EncodedString.h"
#include "bookengine/base/WideString.h"

#include <cstring>
#include <new>

// The outputs mapping and view are written only on success, so a caller has nothing but its own
// file handle to clean up after a failure.
bool mapFileView(HANDLE file, uint32_t flags, HANDLE* mapping, void** view, uint64_t offset,
                 int64_t* size) {
    if (!file || file == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER fileSize{0};
    if (!::GetFileSizeEx(file, &fileSize))
        return false;
    const uint64_t end = static_cast<uint64_t>(fileSize.QuadPart);
    if (offset > end)
        return false;
    // For a 1000-byte file and offset 200, -1 becomes 800.
    if (*size == -1)
        *size = static_cast<int64_t>(end - offset);
    // Comparing with end - offset, which cannot wrap because offset was checked above, avoids an
    // overflow that offset + size could have.
    if (*size < 0 || static_cast<uint64_t>(*size) > end - offset)
        return false; // never past the end of the file as it is now
    // Windows refuses to create a mapping of an empty file, so this case has to succeed before
    // that call.
    if (*size == 0) {
        *mapping = nullptr;
        *view = nullptr;
        return true;
    }
    const bool write = (flags & kOpenWrite) != 0;
    HANDLE made =
        ::CreateFileMappingW(file, nullptr, write ? PAGE_READWRITE : PAGE_READONLY, 0, 0, nullptr);
    // CreateFileMappingW reports failure with null, unlike CreateFileW, which gives
    // INVALID_HANDLE_VALUE.
    if (!made)
        return false;
    void* mapped = ::MapViewOfFile(made, write ? FILE_MAP_WRITE : FILE_MAP_READ,
                                   static_cast<DWORD>(offset >> 32), static_cast<DWORD>(offset),
                                   static_cast<SIZE_T>(*size));
    if (!mapped) {
        CloseHandle(made);
        return false;
    }
    *mapping = made;
    *view = mapped;
    return true;
}

bool MappedFile::openHandle(const char16_t* path, uint32_t flags, HANDLE* file) const {
    const DWORD attributes = (flags & kOpenDeleteOnClose) ? FILE_FLAG_DELETE_ON_CLOSE : 0;
    HANDLE handle = ::CreateFileW(path, openAccessOf(flags), openShareOf(flags), nullptr,
                                  openCreationOf(flags), attributes, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    *file = handle;
    return true;
}

bool MappedFile::open(const EncodedString& path, uint32_t flags) {
    // Any file already open is closed first, so a failed open leaves the object closed.
    close();
    EncodedString converted;
    if (!toPlatformPath(path, converted))
        return false;
    const char16_t* wide = converted.wideText();
    HANDLE file = nullptr;
    if (!openHandle(wide, flags, &file))
        return false;
    m_viewOffset = 0;
    m_requestedSize = -1;
    // A local copy takes the resolved size, so m_requestedSize stays -1 and a later remap again
    // reaches the end of the file.
    int64_t size = m_requestedSize;
    if (!mapFileView(file, flags, &m_mapping, &m_view, m_viewOffset, &size)) {
        CloseHandle(file);
        return false;
    }
    const uint32_t n = wideTextLength(wide);
    m_path = new (std::nothrow) char16_t[n + 1];
    if (!m_path) {
        // close does nothing without m_file, so the handle is stored first to have the new view,
        // mapping and handle released.
        m_file = file;
        close();
        return false;
    }
    // The count n + 1 takes the terminating zero along.
    std::memcpy(m_path, wide, (n + 1) * sizeof(char16_t));
    m_mappedSize = size;
    m_viewSize = static_cast<uint64_t>(size);
    m_file = file;
    m_flags = flags;
    m_attributes = FILE_ATTRIBUTE_NORMAL;
    m_deleteOnClose = (flags & kOpenDeleteOnClose) != 0;
    return true;
}

void MappedFile::releaseView() {
    if (m_view)
        ::UnmapViewOfFile(m_view);
    if (m_mapping)
        CloseHandle(m_mapping);
    m_view = nullptr;
    m_mapping = nullptr;
    m_viewSize = 0;
}

void MappedFile::close() {
    if (!m_file)
        return;
    releaseView();
    CloseHandle(m_file); // the last handle removes a delete-on-close file
    delete[] m_path;
    m_path = nullptr;
    m_file = nullptr;
    m_flags = 0;
    m_viewOffset = 0;
    m_requestedSize = -1;
    m_mappedSize = 0;
    m_attributes = 0;
    m_deleteOnClose = false;
}

bool MappedFile::remap() {
    if (!m_file)
        return false;
    // The new handle is opened before the old one closes, so that a
    // delete-on-close file survives the swap (its deletion stays pending on
    // the file). It opens the existing file: a creating mode of the first
    // open would fail or empty the file here.
    HANDLE file = nullptr;
    const uint32_t reopen = (m_flags & ~(7u << 2) & ~kOpenDeleteOnClose) | kOpenExisting;
    const bool opened = m_path && openHandle(m_path, reopen, &file);
    // The old view goes even when the reopening failed, so pointers into it are dead whatever the
    // result.
    releaseView();
    CloseHandle(m_file);
    m_file = nullptr;
    int64_t size = m_requestedSize;
    if (!opened || !mapFileView(file, m_flags, &m_mapping, &m_view, m_viewOffset, &size)) {
        if (opened)
            CloseHandle(file);
        m_file = nullptr;
        delete[] m_path;
        m_path = nullptr;
        m_flags = 0;
        m_deleteOnClose = false;
        return false;
    }
    m_file = file;
    m_mappedSize = size;
    m_viewSize = static_cast<uint64_t>(size);
    return true;
}

int64_t MappedFile::currentFileSize() const {
    if (!m_file)
        return -1;
    // The qualified name picks the free function; unqualified, it would find this member, which
    // takes no argument.
    return pwg::file::currentFileSize(m_file);
}

bool MappedFile::viewStillInsideFile() const {
    const int64_t size = currentFileSize();
    // A view of 1000 bytes from offset 0 fails this test once the file has 900; the -1 of a closed
    // file fails it too.
    return size >= 0 && static_cast<uint64_t>(size) >= m_viewOffset + m_viewSize;
}
