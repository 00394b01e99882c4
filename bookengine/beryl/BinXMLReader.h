#pragma once
// The BinXML primitives: varints (most significant group first, 0xFF as a
// sign marker), sentinels, strings and integer arrays.

#include <cstdint>
#include <string>
#include <vector>

namespace BinXML {

class Stream;

class Reader {
public:
    explicit Reader(Stream& stream) : m_stream(&stream) {}

    Stream& stream() const { return *m_stream; }

    // Raises TruncatedFileException when a byte is needed and none is left.
    int32_t readVarint();
    // Skips white space, reads one byte and raises InvalidSentinelException
    // when it is not the expected one.
    void expectSentinel(char expected);
    std::string readString();
    void readIntArray(std::vector<int32_t>& values);

    // A varint count of items each taking at least minBytes bytes; a
    // negative count, or one the bytes left cannot hold, is refused as
    // truncated so nothing is reserved for data that is not there.
    int32_t readCount(int64_t minBytes);

private:
    Stream* m_stream;
};

} // namespace BinXML
