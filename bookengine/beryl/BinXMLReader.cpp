#include "bookengine/beryl/BinXMLReader.h"
#include "bookengine/base/CharProperties.h"

#include "bookengine/beryl/BinXMLExceptions.h"
#include "bookengine/beryl/BinXMLStream.h"

#include <algorithm>

namespace BinXML {

namespace {

constexpr size_t kArrayBatch = 64 * 1024;

} // namespace

int32_t Reader::readVarintSlow() {
    Stream& s = *m_stream;
    int b = s.get();
    if (b < 0)
        throw TruncatedFileException();
    bool negative = false;
    if (b == 0xFF) {
        negative = true;
        b = s.get();
        if (b < 0)
            throw TruncatedFileException();
    }
    uint32_t value = static_cast<uint32_t>(b) & 0x7Fu;
    while (b & 0x80) {
        b = s.get();
        if (b < 0)
            throw TruncatedFileException();
        value = (value << 7) | (static_cast<uint32_t>(b) & 0x7Fu);
    }
    return Reader::toSigned(negative ? 0u - value : value);
}

void Reader::expectSentinel(char expected) {
    int c;
    do {
        c = m_stream->get();
    } while (isAsciiSpace(c));
    if (c != static_cast<unsigned char>(expected))
        throw InvalidSentinelException(c, expected, m_stream->tell());
}

int32_t Reader::readCount(int64_t minBytes) {
    int32_t count = readVarint();
    if (count < 0 || static_cast<int64_t>(count) * minBytes > m_stream->remaining())
        throw TruncatedFileException();
    return count;
}

std::string Reader::readString() {
    int32_t length = readCount(1);
    std::string text(static_cast<size_t>(length), '\0');
    if (length > 0 && m_stream->read(&text[0], text.size()) != text.size())
        throw TruncatedFileException();
    return text;
}

void Reader::readIntArray(std::vector<int32_t>& values) {
    expectSentinel('v');
    int32_t count = readVarint();
    uint32_t flags = static_cast<uint32_t>(readVarint());
    uint32_t base = (flags & 1u) ? static_cast<uint32_t>(readVarint()) : 0u;
    // Every value takes at least one byte.
    if (count < 0 || count > m_stream->remaining())
        throw TruncatedFileException();

    std::vector<uint32_t> decoded(static_cast<size_t>(count));
    std::vector<uint8_t> batch(std::min(static_cast<size_t>(count), kArrayBatch));
    size_t done = 0;
    // A value may run over a batch end: its sign and bits carry over.
    bool inValue = false, negative = false;
    uint32_t bits = 0;
    while (done < decoded.size()) {
        // Never more bytes than the values still to come need.
        size_t want = std::min(decoded.size() - done, batch.size());
        if (m_stream->read(batch.data(), want) != want)
            throw TruncatedFileException();
        for (size_t i = 0; i < want; ++i) {
            uint32_t b = batch[i];
            if (!inValue) {
                inValue = true;
                bits = 0;
                if (b == 0xFF) {
                    // The sign marker carries no bits; a data byte follows.
                    negative = true;
                    continue;
                }
                negative = false;
            }
            bits = (bits << 7) | (b & 0x7Fu);
            if (!(b & 0x80u)) {
                decoded[done++] = negative ? 0u - bits : bits;
                inValue = false;
            }
        }
    }

    for (uint32_t& v : decoded)
        v -= base;
    unsigned rounds = (flags >> 1) & 7u;
    for (unsigned r = 0; r < rounds; ++r)
        for (size_t i = 1; i < decoded.size(); ++i)
            decoded[i] += decoded[i - 1];

    values.resize(decoded.size());
    std::transform(decoded.begin(), decoded.end(), values.begin(), Reader::toSigned);
}

} // namespace BinXML
