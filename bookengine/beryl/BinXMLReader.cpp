#include "bookengine/beryl/BinXMLReader.h"
#include "bookengine/base/CharProperties.h"

#include "bookengine/beryl/BinXMLExceptions.h"
#include "bookengine/beryl/BinXMLStream.h"

#include <algorithm>

namespace BinXML {

namespace {

// Bytes read from the stream at a time.
constexpr size_t kArrayBatch = 4096;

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

    // Decoded in place: the values are worked on as unsigned 32-bit numbers
    // (the base and the sums wrap) and stored in their signed form.
    std::vector<int32_t> decoded(static_cast<size_t>(count));
    auto bitsOf = [](int32_t v) { return static_cast<uint32_t>(v); };
    uint8_t batch[kArrayBatch];
    size_t done = 0;
    // A value may run over a batch end: its sign and bits carry over.
    bool inValue = false, negative = false;
    uint32_t bits = 0;
    while (done < decoded.size()) {
        // Never more bytes than the values still to come need.
        size_t want = std::min(decoded.size() - done, kArrayBatch);
        if (m_stream->read(batch, want) != want)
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
                decoded[done++] = Reader::toSigned((negative ? 0u - bits : bits) - base);
                inValue = false;
            }
        }
    }

    unsigned rounds = (flags >> 1) & 7u;
    for (unsigned r = 0; r < rounds; ++r)
        for (size_t i = 1; i < decoded.size(); ++i)
            decoded[i] = Reader::toSigned(bitsOf(decoded[i]) + bitsOf(decoded[i - 1]));

    values.swap(decoded);
}

} // namespace BinXML
