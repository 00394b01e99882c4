#include "bookengine/beryl/BinXMLStream.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace BinXML {

namespace {
constexpr size_t kFileWindow = 64 * 1024;
}

int Stream::getSlow() {
    if (m_failed)
        return -1;
    int64_t pos = position();
    if (pos >= m_size || !loadWindow(pos)) {
        fail();
        return -1;
    }
    return *m_cur++;
}

size_t Stream::read(void* out, size_t n) {
    if (m_failed)
        return 0;
    auto* dst = static_cast<uint8_t*>(out);
    size_t done = 0;
    while (done < n) {
        size_t available = static_cast<size_t>(m_end - m_cur);
        if (available > 0) {
            size_t take = available < n - done ? available : n - done;
            std::memcpy(dst + done, m_cur, take);
            m_cur += take;
            done += take;
            continue;
        }
        int64_t pos = position();
        if (pos >= m_size)
            break;
        size_t want = n - done;
        if (want >= kFileWindow) {
            // Large reads go straight to the destination.
            size_t got = readAt(pos, dst + done, want);
            done += got;
            setEmptyWindow(pos + static_cast<int64_t>(got));
            if (got < want)
                break;
            continue;
        }
        if (!loadWindow(pos))
            break;
    }
    if (done < n)
        fail();
    return done;
}

bool Stream::seek(int64_t target) {
    if (m_failed)
        return false;
    if (target < 0 || target > m_size) {
        fail();
        return false;
    }
    int64_t windowLength = m_end - m_window;
    if (m_window && target >= m_windowStart && target <= m_windowStart + windowLength)
        m_cur = m_window + (target - m_windowStart);
    else
        setEmptyWindow(target);
    return true;
}

MemoryStream::MemoryStream(std::vector<uint8_t> bytes) : m_owned(std::move(bytes)) {
    m_data = m_owned.data();
    m_size = static_cast<int64_t>(m_owned.size());
    setWindow(0, m_data, m_owned.size());
}

MemoryStream::MemoryStream(const uint8_t* data, size_t size) : m_data(data) {
    m_size = static_cast<int64_t>(size);
    setWindow(0, m_data, size);
}

bool MemoryStream::loadWindow(int64_t pos) {
    if (pos < 0 || pos >= m_size)
        return false;
    setWindow(0, m_data, static_cast<size_t>(m_size));
    seek(pos);
    return true;
}

size_t MemoryStream::readAt(int64_t pos, void* out, size_t n) {
    if (pos < 0 || pos >= m_size)
        return 0;
    size_t available = static_cast<size_t>(m_size - pos);
    size_t take = n < available ? n : available;
    std::memcpy(out, m_data + pos, take);
    return take;
}

FileStream::FileStream() = default;

FileStream::~FileStream() {
    close();
}

bool FileStream::open(const std::string& path) {
    close();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_size = info.st_size;
    if (!m_buffer)
        m_buffer.reset(new uint8_t[kFileWindow]);
    clear();
    setEmptyWindow(0);
    return true;
}

void FileStream::close() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool FileStream::loadWindow(int64_t pos) {
    if (m_fd < 0 || pos < 0 || pos >= m_size)
        return false;
    size_t got = readAt(pos, m_buffer.get(), kFileWindow);
    if (got == 0)
        return false;
    setWindow(pos, m_buffer.get(), got);
    return true;
}

size_t FileStream::readAt(int64_t pos, void* out, size_t n) {
    if (m_fd < 0)
        return 0;
    auto* dst = static_cast<uint8_t*>(out);
    size_t done = 0;
    while (done < n) {
        ssize_t got = ::pread(m_fd, dst + done, n - done, static_cast<off_t>(pos) + done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += static_cast<size_t>(got);
    }
    return done;
}

} // namespace BinXML
