/*
 * Opens, reads, writes, resizes and closes files through Win32 calls, and answers questions about
 * paths. Paths go through toPlatformPath first, so an empty or unconvertible one fails before the
 * platform is asked. Three helpers translate the engine's open flags for the single CreateFileW
 * call in Win32File::open. The methods share the handle: without an open one, reads, writes, seeks
 * and size queries give 0 or -1, and close brings the object back to that state, ready for another
 * open.
 */
#include "bookengine/base/Win32File.h"
#include "bookengine/base/EncodedString.h"
#include "bookengine/base/WideString.h"

#include <cstring>
#include <new>

namespace {

// The copy is allocated with nothrow, so running out of memory shows as null. The caller owns it
// and must free it with delete[].
char16_t* copyPath(const char16_t* path) {
    const uint32_t n = wideTextLength(path);
    char16_t* copy = new (std::nothrow) char16_t[n + 1];
    if (copy) {
        std::memcpy(copy, path, n * sizeof(char16_t));
        copy[n] = 0;
    }
    return copy;
}

} // namespace

DWORD openAccessOf(uint32_t flags) {
    DWORD access = 0;
    if (flags & kOpenRead)
        access |= GENERIC_READ;
    if (flags & kOpenWrite)
        access |= GENERIC_WRITE;
    return access;
}

DWORD openShareOf(uint32_t flags) {
    DWORD share = 0;
    if (flags & kOpenShareRead)
        share |= FILE_SHARE_READ;
    if (flags & kOpenShareWrite)
        share |= FILE_SHARE_WRITE;
    return share;
}

DWORD openCreationOf(uint32_t flags) {
    // The mode is a three-bit number, not a set of flags: kOpenAlways is 3 << 2 = 12, and (12 >>
    // 2) & 7 gives 3 again. Modes 0, 6 and 7 fall to the default.
    switch ((flags >> 2) & 7) {
    case 1:
        return CREATE_NEW;
    case 2:
        return OPEN_EXISTING;
    case 3:
        return OPEN_ALWAYS;
    case 4:
        return TRUNCATE_EXISTING;
    case 5:
        return CREATE_ALWAYS;
    default:
        return 0; // refused by the open call
    }
}

bool toPlatformPath(const EncodedString& path, EncodedString& out) {
    out.assign(path);
    if (!out.isOk() || !out.toUtf16())
        return false;
    // The length counts bytes, so 2 is one 16-bit unit: an empty path is refused here, and callers
    // may read the first unit unchecked.
    return out.wideText() != nullptr && out.length() >= 2;
}

// Closes the current file before anything can fail, so a failed open leaves the object closed
// rather than on its old file.
bool Win32File::open(const EncodedString& path, uint32_t flags) {
    close();
    EncodedString converted;
    if (!toPlatformPath(path, converted))
        return false;
    DWORD attributes = (flags & kOpenHidden) ? FILE_ATTRIBUTE_HIDDEN : 0;
    // The platform removes the file with its last handle, and only the file
    // that was opened, not whatever the path names by then.
    if (flags & kOpenDeleteOnClose)
        attributes |= FILE_FLAG_DELETE_ON_CLOSE;
    const char16_t* wide = converted.wideText();
    HANDLE handle = ::CreateFileW(wide, openAccessOf(flags), openShareOf(flags), nullptr,
                                  openCreationOf(flags), attributes, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    // The converted text dies with this call, so the object needs its own copy. The members are
    // set only once both handle and copy exist; otherwise the handle would have no owner and is
    // closed here.
    m_path = copyPath(wide);
    if (!m_path) {
        CloseHandle(handle);
        return false;
    }
    m_handle = handle;
    m_deleteOnClose = (flags & kOpenDeleteOnClose) != 0;
    return true;
}

// 0 means a closed file, a failed read or the end of the file; the caller cannot tell them apart
// from the result.
uint32_t Win32File::read(void* buffer, uint32_t n) {
    DWORD done = 0;
    if (!isOpen() || !::ReadFile(m_handle, buffer, n, &done, nullptr))
        return 0;
    return done;
}

uint32_t Win32File::write(const void* buffer, uint32_t n) {
    DWORD done = 0;
    if (!isOpen())
        return 0;
    ::WriteFile(m_handle, buffer, n, &done, nullptr);
    // The count is the answer, not the success of the call, so a caller must compare it with n to
    // notice a short write.
    return done;
}

// A distance of 0 with FILE_CURRENT moves nothing and just reports the position, which truncate
// relies on.
int64_t Win32File::seek(int64_t distance, uint32_t method) {
    LARGE_INTEGER position{0};
    if (!isOpen() || !::SetFilePointerEx(m_handle, LARGE_INTEGER{distance}, &position, method))
        return -1;
    return position.QuadPart;
}

int64_t Win32File::size() const {
    LARGE_INTEGER size{0};
    if (!isOpen() || !::GetFileSizeEx(m_handle, &size))
        return -1;
    return size.QuadPart;
}

bool Win32File::truncate(int64_t size) {
    if (!isOpen() || size < 0)
        return false;
    // SetEndOfFile cuts or extends at the file pointer, so the pointer has to visit size and then
    // go back. At position 100, truncate(40) seeks to 40, ends the file there and returns to 100,
    // which is then past the end.
    const int64_t current = seek(0, FILE_CURRENT);
    if (current < 0 || seek(size, FILE_BEGIN) != size)
        return false;
    const bool ended = ::SetEndOfFile(m_handle) != FALSE;
    seek(current, FILE_BEGIN);
    return ended;
}

bool Win32File::flush() {
    return isOpen() && ::FlushFileBuffers(m_handle) != FALSE;
}

// Safe to repeat, as the destructor does after an explicit close: once the handle is reset, isOpen
// is false and the path is not freed twice.
void Win32File::close() {
    if (!isOpen())
        return;
    CloseHandle(m_handle); // removes the file when it was opened for that
    delete[] m_path;
    m_path = nullptr;
    m_handle = INVALID_HANDLE_VALUE;
    m_deleteOnClose = false;
}

bool getFileInfo(const EncodedString& path, WIN32_FILE_ATTRIBUTE_DATA* out) {
    // No system dialog can come up here, so no error mode is switched.
    EncodedString converted;
    if (!out || !toPlatformPath(path, converted))
        return false;
    return ::GetFileAttributesExW(converted.wideText(), GetFileExInfoStandard, out) != FALSE;
}

bool fileSizeOfNonDirectory(const EncodedString& path, uint64_t* size) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!getFileInfo(path, &data) || (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // High 1 and low 5 give 4294967301.
    const uint64_t bytes = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    if (size)
        *size = bytes;
    // An empty file yields false although its size, 0, has been written.
    return bytes != 0;
}

bool isAbsolutePath(const EncodedString& path) {
    EncodedString converted;
    if (!toPlatformPath(path, converted))
        return false;
    const char16_t* text = converted.wideText();
    const uint32_t n = converted.length() / 2;
    if (n >= 1 && text[0] == u'/')
        return true;
    if (n >= 2 && text[0] == u'\\' && text[1] == u'\\')
        return true;
    // toPlatformPath guarantees one unit, so text[0] is readable; the n >= 3 test comes before
    // text[1] and text[2] are read. "C:\a" is absolute, while "C:a" and "C:/a" are not.
    const bool letter =
        (text[0] >= u'A' && text[0] <= u'Z') || (text[0] >= u'a' && text[0] <= u'z');
    return n >= 3 && letter && text[1] == u':' && text[2] == u'\\';
}

// Unlisted code pages count as single-byte.
uint32_t maxBytesPerChar(int32_t codePage) {
    switch (codePage) {
    case 932:
    case 936:
    case 950:
        return 2;
    case 65001:
        return 4;
    default:
        return 1;
    }
}

// Bytes compare as unsigned, so 0x80 against 0x7F gives 1, where signed bytes would give a
// negative result. With n of 0 neither pointer is read.
int compareBytes(const void* first, const void* second, uint32_t n) {
    const uint8_t* a = static_cast<const uint8_t*>(first);
    const uint8_t* b = static_cast<const uint8_t*>(second);
    for (uint32_t i = 0; i < n; ++i) {
        if (a[i] != b[i])
            return static_cast<int>(a[i]) - static_cast<int>(b[i]);
    }
    return 0;
}
