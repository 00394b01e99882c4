#pragma once
// A place in a book: a signed 64-bit number whose meaning is the format's.
// The handle holds its number inline, so every copy is independent and no
// copy can fail. All bits set is "no position".

#include <cstdint>

class IByteData;

constexpr int64_t kNoPosition = -1;

class BookPosition {
public:
    constexpr BookPosition() = default;
    constexpr explicit BookPosition(int64_t value) : m_value(value) {}

    constexpr int64_t value() const { return m_value; }
    void setValue(int64_t value) { m_value = value; }
    void invalidate() { m_value = kNoPosition; }
    constexpr bool isValid() const { return m_value != kNoPosition; }

    // Signed 64-bit order of the held numbers (raw positions are plain
    // int64_t and compare the same way).
    constexpr bool operator==(const BookPosition& o) const { return m_value == o.m_value; }
    constexpr bool operator!=(const BookPosition& o) const { return m_value != o.m_value; }
    constexpr bool operator<(const BookPosition& o) const { return m_value < o.m_value; }
    constexpr bool operator<=(const BookPosition& o) const { return m_value <= o.m_value; }
    constexpr bool operator>(const BookPosition& o) const { return m_value > o.m_value; }
    constexpr bool operator>=(const BookPosition& o) const { return m_value >= o.m_value; }

    // The 8-byte form, least significant byte first, as a new byte block
    // owned by the caller (null when memory runs out).
    static IByteData* valueToByteData(int64_t value);
    IByteData* toByteData() const { return valueToByteData(m_value); }

private:
    int64_t m_value = kNoPosition;
};

// The position every "no position" compares equal to.
inline constexpr BookPosition kNoBookPosition{};

// A start and end pair. Setting the end also sets a start that is still no
// position; the range is empty while its start is no position.
struct BookPositionRange {
    BookPosition start;
    BookPosition end;

    void setEnd(const BookPosition& position) {
        end = position;
        if (!start.isValid())
            start = position;
    }
    bool isEmpty() const { return !start.isValid(); }
};
