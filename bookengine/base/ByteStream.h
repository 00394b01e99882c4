#pragma once
// The engine's binary serialisation buffer: a growable byte array with a
// read position and a sticky "ok" flag. Writers append; readers consume
// from the read position; a short read or a failed allocation clears ok, and
// callers test it once after a series of operations. Multi-byte numbers are
// big-endian; blocks carry a 32-bit length and are padded to 4 bytes.
//
// Block padding is counted over the whole stream when writing but over the
// block's own length when reading, as the stored records have it: a block
// written at a stream length that is not a multiple of 4 is padded to the
// stream's alignment and does not read back. Writers keep blocks aligned
// (writeAlignedBlock, pad).

#include "bookengine/base/SegmentedArray.h"

#include <cstdint>

// The record side of copyToRecord and writeAlignedBlock (database and
// reading-session records).
class ByteStreamRecord {
public:
    virtual ~ByteStreamRecord() = default;
    // Stores n bytes at a record offset.
    virtual void write(uint32_t offset, const void* bytes, uint32_t n) = 0;
    // The record's byte array.
    virtual const SegmentedArray& byteArray() const = 0;
};

// Sets the count of a byte array: a longer one grows (new bytes zero) and
// gets an uncounted zero byte past its end; a shorter one is cut. False when
// memory runs out (the array is then unchanged).
bool setByteArrayLength(SegmentedArray& bytes, uint32_t n);

// The little-endian 32-bit value of four bytes at any address.
uint32_t readUInt32LE(const void* bytes);

class ByteStream {
public:
    static constexpr int kBlockShift = 5; // 32 bytes a block

    ByteStream();
    ByteStream(const ByteStream& other);
    ByteStream& operator=(const ByteStream& other);
    ByteStream(ByteStream&& other) noexcept;
    ByteStream& operator=(ByteStream&& other) noexcept;
    ~ByteStream() = default;

    bool ok() const { return m_ok != 0; }
    uint32_t length() const { return m_bytes.count(); }
    uint32_t readPosition() const { return m_readPosition; }
    uint32_t remaining() const { return m_readPosition < length() ? length() - m_readPosition : 0; }
    const SegmentedArray& bytes() const { return m_bytes; }
    // Starts reading again from the first byte (ok is kept).
    void rewind() { m_readPosition = 0; }
    // Empty, at position 0 and ok, keeping the storage for what is written
    // next.
    void clear();

    // Reading: each clears ok and reads nothing when too few bytes remain.
    bool read(void* buffer, uint32_t n);
    bool readRaw4(void* out); // four bytes as they lie
    bool readUInt32(uint32_t* out);
    bool readUInt32BE(uint32_t* values, uint32_t n);
    // True only when a byte was read and it is at most 2.
    bool readByte(uint8_t* out);
    // At most 5 bytes; more, a value above 32 bits or the end of the stream
    // before the last byte clear ok (out keeps what was decoded).
    bool readVarint(uint32_t* out);
    // A block into a byte array (its count becomes the block's length).
    bool readBlock(SegmentedArray& target);
    // Passes n bytes, piece by piece, to the record at offsets from 8;
    // stops early at the end of the stream. Gives the bytes passed.
    uint32_t copyToRecord(ByteStreamRecord& record, uint32_t n);
    // False (ok kept) when fewer than n bytes remain.
    bool skip(uint32_t n);
    // Rounds the read position up to a multiple of 4, at most to the length.
    void alignReadPosition();

    // Writing: each grows the array; a failed allocation clears ok and
    // writes nothing.
    bool writeByte(uint8_t b);
    bool writeBytes(uint32_t n, const void* bytes);
    bool writeWords(uint32_t n, const uint32_t* words); // as they lie in memory
    bool writeRaw4(const void* bytes);
    bool writeUInt32(uint32_t value); // big-endian
    bool writeVarint(uint32_t value);
    bool writeBlock(const SegmentedArray& source);
    // Pads to a multiple of 4, then writes the record's array as a block;
    // nothing for an empty array.
    bool writeAlignedBlock(const ByteStreamRecord& record);
    bool pad();

    // The target takes the bytes, read position and ok flag; this stream is
    // left empty, at position 0 and ok.
    void moveTo(ByteStream& target);

private:
    bool fail() {
        m_ok = 0;
        return false;
    }
    bool has(uint64_t n) const { return n <= remaining(); }
    bool reserveMore(uint64_t n);

    SegmentedArray m_bytes;
    uint32_t m_readPosition = 0;
    uint8_t m_ok = 1;
};
