/*
 * Serves bytes from memory or from a file through a window of loaded bytes. The base class does
 * the reading, seeking and failure handling; the derived streams supply loadWindow for the next
 * window and readAt for direct copies. The position is the window's start plus the read point's
 * offset in it, so the window and its start must change together.
 */
#include "bookengine/beryl/BinXMLStream.h"

#include <algorithm>
#include <cstring>

#include "bookengine/base/EncodedString.h"

namespace BinXML {

namespace {
constexpr size_t kFileWindow = 64 * 1024;
}

int Stream::getSlow() {
    if (m_failed)
        return -1;
    // The window is used up, so this position is also where the next one has to start.
    int64_t pos = position();
    if (pos >= m_size || !loadWindow(pos)) {
        fail();
        return -1;
    }
    // A successful loadWindow leaves at least one byte at the read point.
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
        // With 1000 bytes buffered, a read of 100000 first takes those, then fetches the other
        // 99000 directly, as that is not below the 65536 of a window.
        if (want >= kFileWindow) {
            // Large reads go straight to the destination.
            size_t got = readAt(pos, dst + done, want);
            done += got;
            // The direct read bypassed the window, so the position is moved on by hand.
            setEmptyWindow(pos + static_cast<int64_t>(got));
            if (got < want)
                break;
            continue;
        }
        if (!loadWindow(pos))
            break;
    }
    // The bytes copied so far stay in the output and are counted in the result.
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
    // The end of the window is accepted too: the read point then equals m_end and the next read
    // loads from there. A target elsewhere only records the position, and nothing is loaded until
    // a read.
    if (m_window && target >= m_windowStart && target <= m_windowStart + windowLength)
        m_cur = m_window + (target - m_windowStart);
    else
        setEmptyWindow(target);
    return true;
}

MemoryStream::MemoryStream(std::vector<uint8_t> bytes) : m_owned(std::move(bytes)) {
    m_data = m_owned.data();
    m_size = static_cast<int64_t>(m_owned.size());
    // All the bytes form one window, so loadWindow is needed only after a failure or a seek has
    // emptied it.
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
    // setWindow puts the read point at byte 0, and this moves it to pos. It relies on the callers
    // having ruled out a failed stream, on which seek does nothing.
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
    const EncodedString name(path.c_str());
    // A folder or an empty file holds no book.
    if (!fileSizeOfNonDirectory(name, nullptr) ||
        !m_file.open(name, kOpenRead | kOpenExisting | kOpenShareRead))
        return false;
    m_size = m_file.size();
    if (m_size <= 0) {
        m_file.close();
        return false;
    }
    if (!m_buffer)
        m_buffer.reset(new uint8_t[kFileWindow]);
    // The object may be reused: the failure state and window of an earlier file must go, since the
    // buffer is shared between files.
    clear();
    setEmptyWindow(0);
    return true;
}

void FileStream::close() {
    m_file.close();
}

bool FileStream::loadWindow(int64_t pos) {
    if (!m_file.isOpen() || pos < 0 || pos >= m_size)
        return false;
    // A short read is accepted; the window is then just shorter, and the next load continues after
    // it.
    size_t got = readAt(pos, m_buffer.get(), kFileWindow);
    if (got == 0)
        return false;
    setWindow(pos, m_buffer.get(), got);
    return true;
}

size_t FileStream::readAt(int64_t pos, void* out, size_t n) {
    // Seeking before each read makes the result independent of where the last one left the file
    // pointer.
    if (!m_file.isOpen() || pos < 0 || m_file.seek(pos, FILE_BEGIN) != pos)
        return 0;
    auto* dst = static_cast<uint8_t*>(out);
    size_t done = 0;
    while (done < n) {
        // The file layer takes 32-bit counts, so a large read is split into pieces of at most 1
        // GiB; 3 GiB takes at least three.
        const uint32_t want = static_cast<uint32_t>(std::min<size_t>(n - done, 1u << 30));
        const uint32_t got = m_file.read(dst + done, want);
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

} // namespace BinXML
