/*
 * Implements a byte stream that appends at its end and reads from a separate position, over an
 * array stored in pieces. Numbers go out big-endian or as varints, and blocks as a length, the
 * bytes and zero padding to a multiple of four. Reads check the remaining length before they move
 * the position, and writes reserve their space first. m_ok travels with the contents when a stream
 * is copied or moved.
 */
#include "bookengine/base/ByteStream.h"

#include <cstring>

namespace {

// The largest stream: the arrays count in 32 bits and refuse 2 GiB.
constexpr uint64_t kMaxLength = 0x7FFFFFF0ull;

// Works in 64 bits so that a length near the 32-bit limit rounds up instead of wrapping to 0; 5
// gives 8, and 8 stays 8.
uint64_t roundUp4(uint64_t n) {
    return (n + 3) & ~uint64_t{3};
}

const uint8_t kZeros[4] = {0, 0, 0, 0};

} // namespace

bool setByteArrayLength(SegmentedArray& bytes, uint32_t n) {
    const uint32_t count = bytes.count();
    if (n < count) {
        bytes.removeRange(n, count - n);
        return true;
    }
    if (static_cast<uint64_t>(n) + 1 > kMaxLength || !bytes.reserve(n + 1))
        return false;
    // Runs one index past the new length to write the terminator: growing from 3 to 5 zeroes
    // indexes 3, 4 and 5, and index 5 is then taken out of the count.
    for (uint32_t i = count; i <= n; ++i)
        *static_cast<uint8_t*>(bytes.atGrow(i)) = 0;
    bytes.removeRange(n, 1); // the terminator stays in place, uncounted
    return true;
}

// Built byte by byte, so neither the alignment of the pointer nor the byte order of the machine
// matters: 78 56 34 12 gives 0x12345678.
uint32_t readUInt32LE(const void* bytes) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

ByteStream::ByteStream() : m_bytes(kBlockShift, 1) {}

ByteStream::ByteStream(const ByteStream& other) : m_bytes(kBlockShift, 1) {
    *this = other;
}

ByteStream& ByteStream::operator=(const ByteStream& other) {
    if (&other == this)
        return *this;
    // A failed copy leaves an empty stream with m_ok at 0, not a mixture of old and new bytes.
    if (!m_bytes.assign(other.m_bytes)) {
        m_bytes.freeBlocks();
        m_readPosition = 0;
        m_ok = 0;
        return *this;
    }
    m_readPosition = other.m_readPosition;
    m_ok = other.m_ok;
    return *this;
}

ByteStream::ByteStream(ByteStream&& other) noexcept : m_bytes(kBlockShift, 1) {
    other.moveTo(*this);
}

ByteStream& ByteStream::operator=(ByteStream&& other) noexcept {
    if (&other != this)
        other.moveTo(*this);
    return *this;
}

// Also lifts an earlier failure, so the stream can be used afresh.
void ByteStream::clear() {
    m_bytes.removeRange(0, m_bytes.count());
    m_readPosition = 0;
    m_ok = 1;
}

void ByteStream::moveTo(ByteStream& target) {
    if (&target == this)
        return;
    target.m_bytes.takeFrom(m_bytes);
    target.m_readPosition = m_readPosition;
    target.m_ok = m_ok;
    m_readPosition = 0;
    m_ok = 1;
}

// --- Reading ---------------------------------------------------------------

bool ByteStream::read(void* buffer, uint32_t n) {
    if (!has(n))
        return fail();
    if (n) {
        m_bytes.read(m_readPosition, buffer, n);
        m_readPosition += n;
    }
    return true;
}

bool ByteStream::readRaw4(void* out) {
    return read(out, 4);
}

bool ByteStream::readUInt32(uint32_t* out) {
    uint8_t b[4];
    if (!read(b, 4))
        return false;
    *out = (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
           (static_cast<uint32_t>(b[2]) << 8) | b[3];
    return true;
}

bool ByteStream::readUInt32BE(uint32_t* values, uint32_t n) {
    // The whole size is checked first, so a short stream fails before any value is read. The
    // product needs 64 bits: four times 0x40000000 would be 0 in 32.
    if (!has(4ull * n))
        return fail();
    for (uint32_t i = 0; i < n; ++i)
        readUInt32(&values[i]);
    return true;
}

bool ByteStream::readByte(uint8_t* out) {
    if (!read(out, 1))
        return false;
    // A value above 2 answers false, though the byte has been consumed and stored and fail is not
    // called.
    return *out <= 2;
}

// Seven bits per byte, lowest group first; the high bit marks the last byte, not a continuation.
// On failure *out holds the groups gathered so far, and the bytes read stay consumed.
bool ByteStream::readVarint(uint32_t* out) {
    uint32_t value = 0;
    for (int i = 0; i < 5; ++i) {
        uint8_t b;
        if (!read(&b, 1)) {
            *out = value;
            return false;
        }
        const uint32_t group = b & 0x7Fu;
        // The fifth group lands at bit 28, leaving room for four bits: 0xFFFFFFFF is stored as 7F
        // 7F 7F 7F 8F.
        if (i == 4 && group > 0x0F) {
            // Bits beyond 32: not a value this stream ever wrote.
            *out = value;
            return fail();
        }
        value |= group << (7 * i);
        if (b & 0x80) {
            *out = value;
            return true;
        }
    }
    *out = value;
    return fail();
}

bool ByteStream::readBlock(SegmentedArray& target) {
    uint32_t length = 0;
    if (!readUInt32(&length))
        return false;
    // Checked before the rounding, which could otherwise wrap to a small size.
    if (!has(length))
        return fail();
    // The padding must be present even after the last block: a length of 5 needs 8 more bytes in
    // the stream.
    const uint64_t padded = roundUp4(length);
    if (!has(padded))
        return fail();
    setByteArrayLength(target, 0);
    if (!m_ok || !target.reserve(static_cast<uint32_t>(padded)))
        return fail();
    uint32_t copied = 0;
    // The bytes may lie in several pieces, so each pass copies one contiguous run, cut to what is
    // still wanted. The padding is copied too and dropped from the target below.
    while (copied < padded) {
        uint32_t piece = 0;
        const void* run = m_bytes.runAt(m_readPosition + copied, &piece);
        if (piece > padded - copied)
            piece = static_cast<uint32_t>(padded - copied);
        target.write(copied, run, piece);
        copied += piece;
    }
    m_readPosition += static_cast<uint32_t>(padded);
    target.removeRange(length, static_cast<uint32_t>(padded) - length);
    return true;
}

// Fills the record from offset 8 on and stops early at the end of the stream; the result, which
// may be less than n, tells how far it came.
uint32_t ByteStream::copyToRecord(ByteStreamRecord& record, uint32_t n) {
    uint32_t passed = 0;
    while (passed < n && m_readPosition < length()) {
        uint32_t piece = 0;
        const void* run = m_bytes.runAt(m_readPosition, &piece);
        if (piece > n - passed)
            piece = n - passed;
        record.write(8 + passed, run, piece);
        passed += piece;
        m_readPosition += piece;
    }
    return passed;
}

bool ByteStream::skip(uint32_t n) {
    // Unlike read, a skip that is too long only answers false, without calling fail.
    if (!has(n))
        return false;
    m_readPosition += n;
    return true;
}

void ByteStream::alignReadPosition() {
    const uint64_t aligned = roundUp4(m_readPosition);
    // Held at the end of the stream: position 5 moves to 8 when the length is 10, but to 6 when it
    // is 6.
    m_readPosition = aligned > length() ? length() : static_cast<uint32_t>(aligned);
}

// --- Writing ---------------------------------------------------------------

bool ByteStream::reserveMore(uint64_t n) {
    const uint64_t needed = static_cast<uint64_t>(length()) + n;
    if (needed > kMaxLength || !m_bytes.reserve(static_cast<uint32_t>(needed)))
        return fail();
    return true;
}

bool ByteStream::writeBytes(uint32_t n, const void* bytes) {
    if (!reserveMore(n))
        return false;
    if (n)
        m_bytes.write(length(), bytes, n);
    return true;
}

bool ByteStream::writeByte(uint8_t b) {
    return writeBytes(1, &b);
}

// Copies the words in the machine's own byte order, unlike writeUInt32. The size is checked in 64
// bits because n * 4 below is a 32-bit product.
bool ByteStream::writeWords(uint32_t n, const uint32_t* words) {
    if (static_cast<uint64_t>(n) * 4 > kMaxLength)
        return fail();
    return writeBytes(n * 4, words);
}

bool ByteStream::writeRaw4(const void* bytes) {
    return writeBytes(4, bytes);
}

bool ByteStream::writeUInt32(uint32_t value) {
    const uint8_t b[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                          static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    return writeBytes(4, b);
}

// The counterpart of readVarint: 300 becomes 2C 82, the low seven bits first and then 2 with the
// end mark. Five bytes suffice for 32 bits.
bool ByteStream::writeVarint(uint32_t value) {
    uint8_t b[5];
    uint32_t n = 0;
    while (value >= 0x80) {
        b[n++] = static_cast<uint8_t>(value & 0x7F);
        value >>= 7;
    }
    b[n++] = static_cast<uint8_t>(value | 0x80);
    return writeBytes(n, b);
}

bool ByteStream::pad() {
    const uint32_t n = static_cast<uint32_t>(roundUp4(length()) - length());
    return writeBytes(n, kZeros);
}

// The padding is computed from the length of the whole stream, while readBlock computes it from
// the block's length. The two agree only when the block starts at a multiple of four: five bytes
// started at offset 2 end at 11 and get one zero, where the reader expects three.
bool ByteStream::writeBlock(const SegmentedArray& source) {
    const uint32_t n = source.count();
    // Length, bytes and at most 3 bytes of padding.
    if (!reserveMore(uint64_t{n} + 7))
        return false;
    // The space is already reserved, so the results of this write and of those in the loop are not
    // checked.
    writeUInt32(n);
    uint32_t copied = 0;
    while (copied < n) {
        uint32_t piece = 0;
        const void* run = source.runAt(copied, &piece);
        m_bytes.write(length(), run, piece);
        copied += piece;
    }
    return pad();
}

bool ByteStream::writeAlignedBlock(const ByteStreamRecord& record) {
    const SegmentedArray& bytes = record.byteArray();
    // An empty record leaves no trace, not even a zero length, whereas writeBlock writes the
    // length of an empty array.
    if (bytes.count() == 0)
        return true;
    // Padding first gives the block the aligned start that readBlock relies on.
    return pad() && writeBlock(bytes);
}
