#pragma once
// The engine's text type: a reference-counted UTF-16 string whose copies and
// substrings share one buffer, copied before any change (copy on write).

#include <cassert>
#include <cstdint>
#include <string>

class EncodedString;

struct WideStringBuffer {
    int32_t refCount;
    uint8_t ownsData; // 0: external text (attach), never freed here
    char16_t* data;
    uint32_t capacity; // units, meaningful when owning

    static void addRef(WideStringBuffer* buffer) {
        if (buffer)
            ++buffer->refCount;
    }
};

// Units before the first NUL; 0 for null text.
uint32_t wideTextLength(const char16_t* text);

class WideString {
public:
    // The units as 16-bit text, XML-escaped into destination.
    bool xmlEscape(EncodedString& destination) const;
    WideString() = default;
    // Copy of NUL-terminated text; null or empty text gives the empty string.
    WideString(const char16_t* text);
    // n units, each byte widened to the unit of the same value.
    WideString(int n, const char* bytes);
    WideString(const WideString& other) { assign(other); }
    WideString(WideString&& other) noexcept
        : m_start(other.m_start), m_length(other.m_length), m_buffer(other.m_buffer) {
        other.m_buffer = nullptr;
        other.m_length = 0;
    }
    WideString& operator=(const WideString& other) {
        assign(other);
        return *this;
    }
    WideString& operator=(WideString&& other) noexcept {
        if (this != &other) {
            releaseBuffer();
            m_start = other.m_start;
            m_length = other.m_length;
            m_buffer = other.m_buffer;
            other.m_buffer = nullptr;
            other.m_length = 0;
        }
        return *this;
    }
    ~WideString() { releaseBuffer(); }

    // Storage and sharing (inline: tokenizers share a substring of their
    // input per token).
    bool assign(const WideString& other) {
        if (other.m_buffer == m_buffer) {
            // The buffer's count stays as it is (this covers assigning to itself).
            m_start = other.m_start;
            m_length = other.m_length;
            return true;
        }
        WideStringBuffer::addRef(other.m_buffer);
        releaseBuffer();
        m_buffer = other.m_buffer;
        m_start = other.m_start;
        m_length = other.m_length;
        return true;
    }
    void substring(WideString& out, uint32_t start, uint32_t n) const {
        assert(static_cast<uint64_t>(start) + n <= m_length);
        if (n == 0) {
            out.clear();
            return;
        }
        WideStringBuffer* buffer = m_buffer;
        const int32_t newStart = m_start + static_cast<int32_t>(start);
        if (out.m_buffer == buffer) {
            // out already holds a reference to the buffer: it keeps that one.
            out.m_start = newStart;
            out.m_length = n;
            return;
        }
        WideStringBuffer::addRef(buffer);
        out.releaseBuffer();
        out.m_buffer = buffer;
        out.m_start = newStart;
        out.m_length = n;
    }
    // As text.substring(*this, start, n) when this string already shares
    // text's buffer, with no change to the buffer's count; false, and
    // nothing changed, when it does not. Without substring's bounds
    // assertion, for hot paths that have just checked 1 <= n and start + n
    // against text's length.
    bool reshare(const WideString& text, uint32_t start, uint32_t n) {
        if (m_buffer != text.m_buffer)
            return false;
        m_start = text.m_start + static_cast<int32_t>(start);
        m_length = n;
        return true;
    }
    void substringFrom(uint32_t index, WideString& out) const;
    bool attach(char16_t* text, uint32_t n);
    // An attached buffer takes a copy of the outside text it refers to, so
    // that every string sharing it stays valid once that text is gone. True
    // when the buffer owns its text (or there is none); false when memory
    // runs out.
    bool ownAttachedText();
    bool reserve(uint32_t n);
    bool detach();
    bool lockBuffer(uint32_t n, char16_t** out);
    bool writablePointer(uint32_t n, char16_t** out);
    void setEmpty() { m_length = 0; }
    void clear() { releaseBuffer(); }

    // Appending and editing. A failure (memory) leaves the string unchanged.
    bool append(const char16_t* text, uint32_t n);
    bool append(const WideString& other);
    bool appendRange(uint32_t n, const WideString& other, uint32_t index);
    bool appendFill(char16_t unit, uint32_t n);
    bool appendChar(uint32_t codePoint);
    bool appendNumber(uint32_t value, uint32_t radix);
    bool appendInt(int32_t value);
    bool insert(uint32_t index, const char16_t* text, uint32_t n);
    bool remove(uint32_t index, uint32_t n);
    bool replaceChar(char16_t from, char16_t to, uint32_t max);
    bool removeQuestionMarks();
    void trim(bool bothEnds);
    bool toLowerCase();
    bool urlEscape(bool encode, bool component);
    bool assignUnits(uint32_t n, const char16_t* text);
    // The string is the pattern: "%1"-"%9" insert arguments 0-8, "%0" the
    // tenth, "%%" gives "%".
    bool formatArgs(const WideString* arguments, uint32_t count, WideString& out) const;

    // Reading and searching.
    int compareText(const char16_t* text, uint32_t n, bool prefix) const;
    int compare(const WideString& other, bool prefix = false) const {
        return compareText(other.data(), other.m_length, prefix);
    }
    uint32_t find(const WideString& other, uint32_t from) const;
    bool findChar(uint32_t from, uint8_t c, uint32_t* index, int32_t end = -1) const;
    uint32_t indexOf(uint8_t c, uint32_t from) const;
    uint32_t countChar(uint8_t c) const;
    bool charAt(uint32_t index, char16_t* out) const;
    char16_t firstChar() const;
    char16_t lastChar() const;
    bool copyOut(uint32_t n, char16_t* buffer, bool terminate) const;
    bool copyOutNarrow(uint32_t n, char* buffer) const;
    char16_t* toNewCString() const; // delete[] by the caller
    bool toUnsigned(uint32_t radix, uint32_t* out) const;
    bool toInt(int32_t* out, uint32_t radix) const;

    // Conversions.
    bool toEncodedString(EncodedString& out) const;
    bool assign(const EncodedString& source);
    void toUtf8(std::string& out) const;
    bool fromUtf8(const std::string& text);

    const char16_t* data() const { return m_buffer ? m_buffer->data + m_start : nullptr; }
    uint32_t length() const { return m_length; }
    bool isEmpty() const { return m_length == 0; }
    const WideStringBuffer* buffer() const { return m_buffer; }
    // Whether the other string is a view of the same units of the same
    // buffer (then the two have the same data; equal data in two buffers
    // that hold the same outside text does not count).
    bool sharesUnitsWith(const WideString& other) const {
        return m_buffer == other.m_buffer && m_start == other.m_start;
    }
    bool operator==(const WideString& other) const { return compare(other) == 0; }
    bool operator!=(const WideString& other) const { return compare(other) != 0; }

private:
    friend class WideStringPool;
    void releaseBuffer() {
        if (m_buffer) {
            assert(m_buffer->refCount > 0);
            if (--m_buffer->refCount == 0)
                freeBuffer(m_buffer);
            m_buffer = nullptr;
        }
        m_length = 0;
    }
    static void freeBuffer(WideStringBuffer* buffer);
    bool isWritable() const { return m_buffer && m_buffer->ownsData && m_buffer->refCount == 1; }
    bool pointsIntoBuffer(const char16_t* text) const;

    int32_t m_start = 0;
    uint32_t m_length = 0;
    WideStringBuffer* m_buffer = nullptr;
};

// The text constructor with the result as an out parameter.
bool makeWideString(WideString& out, const char16_t* text);

// Packs many short strings into shared blocks; a string is never split
// across blocks, and a block is freed when its last string is released.
class WideStringPool {
public:
    // Releases the current block and sets the block size in units.
    void reset(int32_t blockSize);
    // Moves the string's text into the pool (see the class comment).
    void store(WideString& text);

    int32_t used() const { return m_used; }
    const WideString& block() const { return m_block; }

private:
    WideString m_block;
    int32_t m_used = 0;
    char16_t* m_blockData = nullptr;
    int32_t m_blockSize = 0;
};
