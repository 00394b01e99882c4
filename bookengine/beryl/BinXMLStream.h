#pragma once
// Byte streams the BinXML readers work on: a book file read with positioned
// reads (so a file cut short while open only ends the data early), and
// in-memory record streams. Seek and tell behave as a standard stream's: a
// read past the end fails the stream, tell() is then -1 until clear().

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bookengine/base/Win32File.h"

namespace BinXML {

class Stream {
public:
    virtual ~Stream() = default;
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // The next byte, or -1 at the end of the data (the stream then fails).
    int get() {
        if (m_cur < m_end)
            return *m_cur++;
        return getSlow();
    }
    // Reads up to n bytes; fewer than n fail the stream.
    size_t read(void* out, size_t n);
    // The position of the next byte; -1 while the stream has failed.
    int64_t tell() const { return m_failed ? -1 : position(); }
    // Moves to a position in 0 to size; anything else fails the stream.
    // Does nothing on a failed stream.
    bool seek(int64_t target);
    void clear() { m_failed = false; }
    bool failed() const { return m_failed; }
    int64_t size() const { return m_size; }
    // The bytes buffered from the position on, for readers that decode in
    // place; skip() moves past what they used (at most that many).
    const uint8_t* buffered(size_t& available) const {
        available = static_cast<size_t>(m_end - m_cur);
        return m_cur;
    }
    void skip(size_t n) { m_cur += n; }
    // Bytes between the position and the end of the data.
    int64_t remaining() const {
        int64_t pos = position();
        return m_size > pos ? m_size - pos : 0;
    }

protected:
    Stream() = default;
    // Loads a window of bytes starting at pos (below size); false when none
    // could be read.
    virtual bool loadWindow(int64_t pos) = 0;
    // Reads n bytes at pos straight into out; gives the count read.
    virtual size_t readAt(int64_t pos, void* out, size_t n) = 0;

    void setWindow(int64_t start, const uint8_t* begin, size_t length) {
        m_windowStart = start;
        m_window = m_cur = begin;
        m_end = begin + length;
    }
    void setEmptyWindow(int64_t pos) {
        m_windowStart = pos;
        m_window = m_cur = m_end = nullptr;
    }
    void fail() {
        m_failed = true;
        // An empty window sends the next read to the slow path, which
        // answers nothing while the stream has failed.
        setEmptyWindow(position());
    }
    int64_t position() const { return m_windowStart + (m_cur - m_window); }

    int64_t m_size = 0;

private:
    int getSlow();

    const uint8_t* m_window = nullptr;
    const uint8_t* m_cur = nullptr;
    const uint8_t* m_end = nullptr;
    int64_t m_windowStart = 0;
    bool m_failed = false;
};

// A readable stream over bytes in memory, owned or borrowed.
class MemoryStream : public Stream {
public:
    explicit MemoryStream(std::vector<uint8_t> bytes);
    // Borrows the bytes, which must outlive the stream.
    MemoryStream(const uint8_t* data, size_t size);

    const uint8_t* data() const { return m_data; }

protected:
    bool loadWindow(int64_t pos) override;
    size_t readAt(int64_t pos, void* out, size_t n) override;

private:
    std::vector<uint8_t> m_owned;
    const uint8_t* m_data;
};

// A book file opened for reading through the engine's file layer, read
// through a buffer with positioned reads.
class FileStream : public Stream {
public:
    FileStream();
    ~FileStream() override;
    // Opens the file (UTF-8 path); false when it cannot be opened.
    bool open(const std::string& path);
    void close();
    bool isOpen() const { return m_file.isOpen(); }

protected:
    bool loadWindow(int64_t pos) override;
    size_t readAt(int64_t pos, void* out, size_t n) override;

private:
    Win32File m_file;
    std::unique_ptr<uint8_t[]> m_buffer;
};

} // namespace BinXML
