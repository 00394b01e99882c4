#pragma once
// The BinXML primitives: varints (most significant group first, 0xFF as a
// sign marker), sentinels, strings and integer arrays.

#include "bookengine/beryl/BinXMLStream.h"

#include <cstdint>
#include <string>
#include <vector>

namespace BinXML {

class Reader {
public:
    explicit Reader(Stream& stream) : m_stream(&stream) {}

    Stream& stream() const { return *m_stream; }

    // Raises TruncatedFileException when a byte is needed and none is left.
    int32_t readVarint() {
        // In place when the buffer holds the usual longest form (sign and
        // five groups); longer forms and the end of the data go byte by byte.
        size_t available = 0;
        const uint8_t* p = m_stream->buffered(available);
        if (available >= 6) {
            const bool negative = p[0] == 0xFF;
            size_t i = negative ? 1 : 0;
            uint32_t value = 0;
            for (const size_t last = i + 5; i < last; ++i) {
                value = (value << 7) | (p[i] & 0x7Fu);
                if (!(p[i] & 0x80)) {
                    m_stream->skip(i + 1);
                    return toSigned(negative ? 0u - value : value);
                }
            }
        }
        return readVarintSlow();
    }
    // Skips white space, reads one byte and raises InvalidSentinelException
    // when it is not the expected one.
    void expectSentinel(char expected);
    std::string readString();
    void readIntArray(std::vector<int32_t>& values);

    // A varint count of items each taking at least minBytes bytes; a
    // negative count, or one the bytes left cannot hold, is refused as
    // truncated so nothing is reserved for data that is not there.
    int32_t readCount(int64_t minBytes);

    // The two's-complement reading of 32 bits, without relying on the
    // implementation's conversion.
    static int32_t toSigned(uint32_t value) {
        if (value <= 0x7FFFFFFFu)
            return static_cast<int32_t>(value);
        return static_cast<int32_t>(value - 0x80000000u) - 0x7FFFFFFF - 1;
    }

private:
    int32_t readVarintSlow();

    Stream* m_stream;
};

} // namespace BinXML
