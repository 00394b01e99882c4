/*
 * Carries out Win32 file, mapping and attribute calls with POSIX descriptors. CreateFileW wraps a
 * descriptor in a FileObject and registers it as a handle; the handle calls look that object up
 * again, while the path calls convert the name with nativePath and go straight to the system.
 * Mappings hold their file and views hold their mapping, so an object lives until its last user is
 * gone. Two process-wide tables, each under its own mutex, record open files by inode and views by
 * address. Failures are reported through the last error, except in _open_osfhandle, which uses
 * errno.
 */
#include "platform/file/WinFile.h"
#include "platform/base/HandleTable.h"
#include "platform/base/TempFiles.h"
#include "platform/base/WideText.h"

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every open file by device and inode: a file whose delete-on-close was
// asked goes when the last handle to it closes, as on the original platform
// (so a file can be opened again before the old handle is closed).
struct OpenFile {
    // Counts FileObjects, not handle values: a mapping or view that still holds the object keeps
    // the count up.
    int handles = 0;
    // Once set by one opener it stays set for the others, until the entry is erased.
    bool deletePending = false;
    // Filled in only by an opener that asks for delete-on-close.
    std::string path;
};

// The mutex covers the map and the fields of its entries.
struct OpenFileTable {
    std::mutex mutex;
    std::map<std::pair<dev_t, ino_t>, OpenFile> files;
};

OpenFileTable& openFiles() {
    static OpenFileTable* table = new OpenFileTable; // outlives every static user
    return *table;
}

// Owns one descriptor and one count in the open file table. The key is fixed at opening, so the
// entry is found again even after the file was renamed.
class FileObject : public pwg::platform::KernelObject {
public:
    // Takes over fd. The st argument must come from fstat on that descriptor, as its device and
    // inode choose the shared entry.
    FileObject(int fd, const std::string& path, bool deleteOnClose, const struct stat& st)
        : fd(fd), key(st.st_dev, st.st_ino), deleteOnClose(deleteOnClose) {
        OpenFileTable& table = openFiles();
        std::lock_guard<std::mutex> lock(table.mutex);
        OpenFile& file = table.files[key];
        ++file.handles;
        if (deleteOnClose) {
            file.deletePending = true;
            file.path = path;
        }
    }
    ~FileObject() override {
        {
            // The table work comes before the close: while the descriptor is open the system
            // cannot give the inode number to a new file, so the comparison below cannot match a
            // stranger.
            OpenFileTable& table = openFiles();
            std::lock_guard<std::mutex> lock(table.mutex);
            auto it = table.files.find(key);
            if (it != table.files.end() && --it->second.handles == 0) {
                if (it->second.deletePending) {
                    // Only the file that was opened goes: a file put under
                    // the same name since then stays.
                    struct stat now {};
                    const char* path = it->second.path.c_str();
                    if (::lstat(path, &now) == 0 && now.st_dev == key.first &&
                        now.st_ino == key.second)
                        ::unlink(path);
                }
                table.files.erase(it);
            }
        }
        // The descriptor is -1 once _open_osfhandle has given it away.
        if (fd >= 0)
            ::close(fd);
    }
    int fd;
    std::pair<dev_t, ino_t> key;
    bool deleteOnClose;
};

// Holds the file object itself, not its handle, so the mapping goes on working after the file
// handle is closed.
class MappingObject : public pwg::platform::KernelObject {
public:
    MappingObject(std::shared_ptr<FileObject> file, uint64_t size, bool writable)
        : file(std::move(file)), size(size), writable(writable) {}
    std::shared_ptr<FileObject> file;
    uint64_t size;
    bool writable;
};

// base and length are what mmap returned and was asked for, which munmap needs; the address the
// caller knows may lie further in.
struct View {
    void* base;
    size_t length;
    std::shared_ptr<MappingObject> mapping; // keeps the file open while viewed
};

// Keyed by the address handed to the caller, which is all that UnmapViewOfFile gets.
struct ViewTable {
    std::mutex mutex;
    std::map<uintptr_t, View> views;
};

ViewTable& viewTable() {
    static ViewTable* table = new ViewTable; // outlives every static user
    return *table;
}

// Null, with the last error set, for a handle that is not an open file; callers only need to
// return their own failure value.
std::shared_ptr<FileObject> fileOf(HANDLE handle) {
    auto object = pwg::platform::handleAs<FileObject>(handle);
    if (!object)
        SetLastError(ERROR_INVALID_HANDLE);
    return object;
}

// Translates an errno value. The false result doubles as FALSE in the exported calls.
bool fail(int error) {
    SetLastError(PwgErrorFromErrno(error));
    return false;
}

// What ReadFile and WriteFile check first: the count is zeroed, the handle must
// be a file and a buffer must back a non-empty transfer. Null on failure, with
// the last error set.
std::shared_ptr<FileObject> transferFile(HANDLE file, const void* data, DWORD size, LPDWORD count) {
    if (count)
        *count = 0;
    auto object = fileOf(file);
    if (!object)
        return nullptr;
    // A null buffer is accepted for a transfer of zero bytes.
    if (!data && size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return object;
}

// The Unix epoch gives 116444736000000000 ticks, and 250 nanoseconds add 2. Seconds before 1970
// wrap as unsigned and come right again when the offset is added.
FILETIME fileTime(const struct timespec& t) {
    // 100-nanosecond intervals since 1601-01-01.
    const uint64_t ticks = (static_cast<uint64_t>(t.tv_sec) + 11644473600ull) * 10000000ull +
                           static_cast<uint64_t>(t.tv_nsec) / 100u;
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// Moves the descriptor's position and reports the new one from the start of the file. On failure
// position is not written and the last error is set.
bool seekTo(const FileObject& file, int64_t distance, DWORD method, int64_t* position) {
    int whence;
    switch (method) {
    case FILE_BEGIN:
        whence = SEEK_SET;
        break;
    case FILE_CURRENT:
        whence = SEEK_CUR;
        break;
    case FILE_END:
        whence = SEEK_END;
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    // Caught here for FILE_BEGIN; for the other two methods only lseek can tell whether the target
    // lies before the start, which it reports as EINVAL.
    if (method == FILE_BEGIN && distance < 0) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return false;
    }
    const off_t result = ::lseek(file.fd, static_cast<off_t>(distance), whence);
    if (result < 0) {
        if (errno == EINVAL) {
            SetLastError(ERROR_NEGATIVE_SEEK);
            return false;
        }
        return fail(errno);
    }
    *position = result;
    return true;
}

} // namespace

namespace pwg::file {

// Turns dir\sub\a.txt into dir/sub/a.txt and changes nothing else in the path. A null path gives
// empty text, which the calls below refuse as an invalid parameter.
std::string nativePath(LPCWSTR path) {
    if (!path)
        return {};
    std::u16string text(path);
    for (char16_t& unit : text) {
        if (unit == u'\\')
            unit = u'/';
    }
    return pwg::toUtf8(text);
}

// Answers -1 with the last error set on failure, so callers test for a negative size.
LONGLONG currentFileSize(HANDLE file) {
    auto object = fileOf(file);
    if (!object)
        return -1;
    struct stat st {};
    if (::fstat(object->fd, &st) != 0) {
        fail(errno);
        return -1;
    }
    return st.st_size;
}

} // namespace pwg::file

using pwg::file::currentFileSize;
using pwg::file::nativePath;

// Sharing mode and template handle are ignored. The order is: translate the request to open flags,
// open, reject directories, settle mode and owner of a new file, then register the handle.
extern "C" HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD, LPSECURITY_ATTRIBUTES security,
                              DWORD creation, DWORD flagsAndAttributes, HANDLE) {
    const std::string native = nativePath(path);
    if (native.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    int flags = O_CLOEXEC;
    // A request with neither generic right opens for reading, since POSIX needs some access mode.
    if ((access & GENERIC_READ) && (access & GENERIC_WRITE))
        flags |= O_RDWR;
    else if (access & GENERIC_WRITE)
        flags |= O_WRONLY;
    else
        flags |= O_RDONLY;
    switch (creation) {
    case CREATE_NEW:
        flags |= O_CREAT | O_EXCL | O_NOFOLLOW; // a planted link is never followed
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
    // The default is narrowed by the umask; a security descriptor replaces it with its own mode
    // bits.
    mode_t mode = 0666;
    const bool explicitMode = security && security->lpSecurityDescriptor;
    if (explicitMode)
        mode = static_cast<mode_t>(security->lpSecurityDescriptor->posixMode & 07777);
    // Asked before the open, because afterwards a file just created looks like one that was there.
    // The answer decides on mode and owner below and on ERROR_ALREADY_EXISTS.
    const bool existed = ::access(native.c_str(), F_OK) == 0;
    int fd;
    do {
        fd = ::open(native.c_str(), flags, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // A directory opened for writing fails with EISDIR: the same refusal.
        SetLastError(errno == EISDIR ? ERROR_ACCESS_DENIED : PwgErrorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // Kept because close may overwrite errno.
        const int error = errno;
        ::close(fd);
        fail(error);
        return INVALID_HANDLE_VALUE;
    }
    // Opening a directory for reading succeeds on POSIX, so it has to be refused here.
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    // Only a new file is adjusted; one that existed keeps its mode.
    if (!existed && (flags & O_CREAT)) {
        if (explicitMode)
            (void)::fchmod(fd, mode); // the umask does not narrow an explicit mode away
        pwg::platform::giveToThreadFileOwner(fd);
    }
    // From here the object owns fd and its destructor closes it, so no later path may close it by
    // hand.
    auto object = std::make_shared<FileObject>(
        fd, native, (flagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE) != 0, st);
    HANDLE handle = pwg::platform::registerHandle(std::move(object));
    // Set last, as a successful call also reports through the last error: CREATE_ALWAYS or
    // OPEN_ALWAYS on an existing file gives ERROR_ALREADY_EXISTS with a valid handle.
    SetLastError(existed && (creation == CREATE_ALWAYS || creation == OPEN_ALWAYS)
                     ? ERROR_ALREADY_EXISTS
                     : ERROR_SUCCESS);
    return handle;
}

// Makes one read at the current position, so the count may be below size. At the end of the file
// the call succeeds with a count of 0.
extern "C" BOOL ReadFile(HANDLE file, LPVOID data, DWORD size, LPDWORD read, void*) {
    auto object = transferFile(file, data, size, read);
    if (!object)
        return FALSE;
    ssize_t n;
    do {
        n = ::read(object->fd, data, size);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return fail(errno);
    if (read)
        *read = static_cast<DWORD>(n);
    return TRUE;
}

// Repeats until everything is written, as write may take only part. On an error the count tells
// how much went out before it.
extern "C" BOOL WriteFile(HANDLE file, LPCVOID data, DWORD size, LPDWORD written, void*) {
    auto object = transferFile(file, data, size, written);
    if (!object)
        return FALSE;
    const char* bytes = static_cast<const char*>(data);
    DWORD done = 0;
    while (done < size) {
        const ssize_t n = ::write(object->fd, bytes + done, size - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (written)
                *written = done;
            return fail(errno);
        }
        done += static_cast<DWORD>(n);
    }
    if (written)
        *written = done;
    return TRUE;
}

extern "C" DWORD SetFilePointer(HANDLE file, LONG distance, LONG* high, DWORD method) {
    auto object = fileOf(file);
    if (!object)
        return INVALID_SET_FILE_POINTER;
    // Without a high word the distance is a signed 32-bit number. With one, the two words form a
    // signed 64-bit number: high -1 and low -16 give -16, and high 1 and low 0 give 4294967296.
    int64_t move = distance;
    if (high)
        move = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*high)) << 32) |
                                    static_cast<uint32_t>(distance));
    int64_t position = 0;
    if (!seekTo(*object, move, method, &position))
        return INVALID_SET_FILE_POINTER;
    // Without a high word the limit is 0xFFFFFFFE, since 0xFFFFFFFF is the failure value itself.
    if (high)
        *high = static_cast<LONG>(static_cast<uint64_t>(position) >> 32);
    else if (position > 0xFFFFFFFELL) {
        // The new position does not fit the one word the caller can see.
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    SetLastError(NO_ERROR); // a position whose low word is all ones is no failure
    return static_cast<DWORD>(position);
}

extern "C" BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER newPosition,
                                 DWORD method) {
    auto object = fileOf(file);
    if (!object)
        return FALSE;
    int64_t position = 0;
    if (!seekTo(*object, distance.QuadPart, method, &position))
        return FALSE;
    if (newPosition)
        newPosition->QuadPart = position;
    return TRUE;
}

extern "C" DWORD GetFileSize(HANDLE file, LPDWORD high) {
    const LONGLONG size = currentFileSize(file);
    if (size < 0)
        return INVALID_FILE_SIZE;
    if (high)
        *high = static_cast<DWORD>(static_cast<uint64_t>(size) >> 32);
    // A size whose low word is 0xFFFFFFFF looks like INVALID_FILE_SIZE; NO_ERROR lets the caller
    // tell them apart. A size of 0x100000005 gives high 1 and the result 5.
    SetLastError(NO_ERROR);
    return static_cast<DWORD>(size);
}

extern "C" BOOL GetFileSizeEx(HANDLE file, PLARGE_INTEGER size) {
    const LONGLONG value = currentFileSize(file);
    if (value < 0 || !size)
        return FALSE;
    size->QuadPart = value;
    return TRUE;
}

// Cuts or extends the file to the current position, which itself does not move; bytes added by
// extending read as zero.
extern "C" BOOL SetEndOfFile(HANDLE file) {
    auto object = fileOf(file);
    if (!object)
        return FALSE;
    const off_t position = ::lseek(object->fd, 0, SEEK_CUR);
    if (position < 0)
        return fail(errno);
    int result;
    do {
        result = ::ftruncate(object->fd, position);
    } while (result != 0 && errno == EINTR);
    return result == 0 ? TRUE : fail(errno);
}

extern "C" BOOL FlushFileBuffers(HANDLE file) {
    auto object = fileOf(file);
    if (!object)
        return FALSE;
    return ::fsync(object->fd) == 0 ? TRUE : fail(errno);
}

extern "C" BOOL DeleteFileW(LPCWSTR path) {
    const std::string native = nativePath(path);
    if (native.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Looks at the name itself, so a link to a directory counts as a link and is removed. If lstat
    // fails, unlink runs anyway and supplies the error.
    struct stat st {};
    if (::lstat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return ::unlink(native.c_str()) == 0 ? TRUE : fail(errno);
}

// Refuses directories on either side. The rename does not copy, so a move to another file system
// fails.
extern "C" BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags) {
    const std::string source = nativePath(from);
    const std::string target = nativePath(to);
    if (source.empty() || target.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    struct stat st {};
    if (::lstat(source.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (::lstat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        // rename replaces an existing target without asking, so the missing flag must be caught
        // before it.
        if (!(flags & MOVEFILE_REPLACE_EXISTING)) {
            SetLastError(ERROR_ALREADY_EXISTS);
            return FALSE;
        }
    }
    return ::rename(source.c_str(), target.c_str()) == 0 ? TRUE : fail(errno);
}

// Failure is null here, not INVALID_HANDLE_VALUE as in CreateFileW. Named mappings are not
// supported.
extern "C" HANDLE CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES, DWORD protect,
                                     DWORD maxHigh, DWORD maxLow, LPCWSTR name) {
    auto object = fileOf(file);
    if (!object)
        return nullptr;
    if (name || (protect != PAGE_READONLY && protect != PAGE_READWRITE)) {
        SetLastError(name ? ERROR_NOT_SUPPORTED : ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    struct stat st {};
    if (::fstat(object->fd, &st) != 0) {
        fail(errno);
        return nullptr;
    }
    const uint64_t fileSize = static_cast<uint64_t>(st.st_size);
    uint64_t size = (static_cast<uint64_t>(maxHigh) << 32) | maxLow;
    // A maximum of zero means the file's present size; an empty file then leaves nothing to map.
    if (size == 0) {
        if (fileSize == 0) {
            SetLastError(ERROR_FILE_INVALID);
            return nullptr;
        }
        size = fileSize;
    }
    const bool writable = protect == PAGE_READWRITE;
    // mmap needs a readable descriptor even for a writable view, and a shared writable view needs
    // O_RDWR. Testing now reports the mismatch before any view is asked for.
    const int mode = ::fcntl(object->fd, F_GETFL) & O_ACCMODE;
    if (mode == O_WRONLY || (writable && mode != O_RDWR)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    // Only a writable mapping may be larger than its file, and the file is then extended: asking
    // for 4096 bytes on a 100-byte file makes it 4096 long.
    if (size > fileSize) {
        if (!writable) {
            SetLastError(ERROR_FILE_INVALID);
            return nullptr;
        }
        if (size > static_cast<uint64_t>(INT64_MAX) ||
            ::ftruncate(object->fd, static_cast<off_t>(size)) != 0) {
            fail(errno);
            return nullptr;
        }
    }
    return pwg::platform::registerHandle(std::make_shared<MappingObject>(object, size, writable));
}

extern "C" LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow,
                                SIZE_T bytes) {
    auto object = pwg::platform::handleAs<MappingObject>(mapping);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    const bool write = (access & FILE_MAP_WRITE) != 0;
    if (write && !object->writable) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    const uint64_t offset = (static_cast<uint64_t>(offsetHigh) << 32) | offsetLow;
    // Refusing an offset at the very end leaves at least one byte, so the length passed to mmap is
    // not zero.
    if (offset >= object->size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const uint64_t left = object->size - offset;
    const uint64_t length = bytes == 0 ? left : static_cast<uint64_t>(bytes);
    // The second limit leaves room to add the offset within the page without overflowing size_t.
    if (length > left || length > SIZE_MAX / 2) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const uint64_t page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
    // mmap takes only page-aligned offsets. With 4096-byte pages, offset 5000 and length 100 map
    // 1004 bytes from 4096, and the caller gets base + 904.
    const uint64_t start = offset - offset % page;
    const size_t mapped = static_cast<size_t>(length + (offset - start));
    void* base = ::mmap(nullptr, mapped, PROT_READ | (write ? PROT_WRITE : 0), MAP_SHARED,
                        object->file->fd, static_cast<off_t>(start));
    if (base == MAP_FAILED) {
        fail(errno);
        return nullptr;
    }
    void* view = static_cast<char*>(base) + (offset - start);
    ViewTable& table = viewTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    // The record holds the mapping object, so the caller may close both handles while the view is
    // in use.
    table.views[reinterpret_cast<uintptr_t>(view)] = View{base, mapped, object};
    return view;
}

extern "C" BOOL UnmapViewOfFile(LPCVOID view) {
    View record{};
    {
        ViewTable& table = viewTable();
        std::lock_guard<std::mutex> lock(table.mutex);
        auto it = table.views.find(reinterpret_cast<uintptr_t>(view));
        if (it == table.views.end()) {
            SetLastError(ERROR_INVALID_ADDRESS);
            return FALSE;
        }
        record = std::move(it->second);
        // Erased before munmap: once the range is free, another thread may map at the same
        // address, and a late erase would drop its new record.
        table.views.erase(it);
    }
    ::munmap(record.base, record.length);
    return TRUE; // the mapping (and its file) may close here, outside the lock
}

// Follows links, so the data describes the target.
extern "C" BOOL GetFileAttributesExW(LPCWSTR path, GET_FILEEX_INFO_LEVELS level,
                                     LPVOID information) {
    const std::string native = nativePath(path);
    if (native.empty() || level != GetFileExInfoStandard || !information) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    struct stat st {};
    if (::stat(native.c_str(), &st) != 0)
        return fail(errno);
    auto* data = static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(information);
    DWORD attributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : 0;
    // Read-only means that this process may not write to the path, not that a particular mode bit
    // is clear.
    if (::access(native.c_str(), W_OK) != 0)
        attributes |= FILE_ATTRIBUTE_READONLY;
    const size_t slash = native.find_last_of('/');
    const std::string name = slash == std::string::npos ? native : native.substr(slash + 1);
    // Names with a leading dot are hidden, but "." and ".." are not. Only the last component
    // counts: dir/.conf is hidden, .conf/a.txt is not.
    if (name.size() > 1 && name[0] == '.' && name != "..")
        attributes |= FILE_ATTRIBUTE_HIDDEN;
    // FILE_ATTRIBUTE_NORMAL is used only when no other attribute applies.
    data->dwFileAttributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
    data->ftCreationTime = fileTime(st.st_ctim);
    data->ftLastAccessTime = fileTime(st.st_atim);
    data->ftLastWriteTime = fileTime(st.st_mtim);
    const uint64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
    data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    data->nFileSizeLow = static_cast<DWORD>(size);
    return TRUE;
}

// Follows links, so a link whose target is gone fails with the reason from stat.
extern "C" DWORD GetFileAttributesW(LPCWSTR path) {
    const std::string native = nativePath(path);
    if (native.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_FILE_ATTRIBUTES;
    }
    struct stat st {};
    if (::stat(native.c_str(), &st) != 0) {
        fail(errno);
        return INVALID_FILE_ATTRIBUTES;
    }
    DWORD attributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    if (::access(native.c_str(), W_OK) != 0)
        attributes |= FILE_ATTRIBUTE_READONLY;
    return attributes;
}

// Turns a file handle into a bare descriptor that the caller must close; the handle is used up on
// success and left alone on failure. The flags argument is ignored.
extern "C" int _open_osfhandle(intptr_t handle, int) {
    HANDLE h = reinterpret_cast<HANDLE>(handle);
    auto object = pwg::platform::handleAs<FileObject>(h);
    if (!object) {
        errno = EBADF;
        return -1;
    }
    // A bare descriptor has no FileObject to delete the file when it closes, so such a handle is
    // refused.
    if (object->deleteOnClose) {
        errno = EINVAL;
        return -1;
    }
    const int fd = object->fd;
    // Must precede the release, whose destructor would otherwise close the descriptor being
    // returned.
    object->fd = -1; // the descriptor now belongs to the caller
    pwg::platform::releaseHandle(h);
    return fd;
}
