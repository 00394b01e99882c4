/*
 * Checks the byte stream by writing values, comparing the stored bytes with tables written out by
 * hand, and reading them back. Integers are stored high byte first, varints in groups of seven
 * bits, and blocks as a length, the bytes and zeros up to a multiple of four. Most of the tests
 * are about the read side: the read position, which moves apart from the written length, and the
 * ok flag, which a refused read clears for good until the stream is cleared. The helpers look at
 * the storage directly, so comparing the content does not disturb either of them.
 */
#include "bookengine/base/ByteStream.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Reads the storage and not the stream, so the read position stays where it is and the stream can
// be const. The empty case is left out because the vector may then have no buffer to pass.
std::vector<uint8_t> contentOf(const ByteStream& s) {
    std::vector<uint8_t> out(s.length());
    if (!out.empty())
        s.bytes().read(0, out.data(), s.length());
    return out;
}

// A stream that holds exactly these bytes, with the read position at the start; this is how the
// tests make damaged input that the writer would not produce.
ByteStream streamOf(const std::vector<uint8_t>& bytes) {
    ByteStream s;
    s.writeBytes(static_cast<uint32_t>(bytes.size()), bytes.data());
    return s;
}

// append takes the address of one element, here one byte, so the bytes go in singly.
void fill(SegmentedArray& a, const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes)
        a.append(&b);
}

std::vector<uint8_t> arrayBytes(const SegmentedArray& a) {
    std::vector<uint8_t> out(a.count());
    if (!out.empty())
        a.read(0, out.data(), a.count());
    return out;
}

TEST(ByteStream, VarintFormTable) {
    // The low seven bits come first, and the high bit marks the last byte. 300 is 0x12C: the low
    // seven bits are 0x2C, the rest is 2, and with the mark 0x82. The other values are mostly the
    // largest that fit in one to four bytes, and the last is the largest of all: its fifth byte
    // holds the remaining four bits, 0x0F, with the mark 0x8F.
    struct Case {
        uint32_t value;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {0, {0x80}},
        {127, {0xFF}},
        {300, {0x2C, 0x82}},
        {0x3FFF, {0x7F, 0xFF}},
        {0x1FFFFF, {0x7F, 0x7F, 0xFF}},
        {0xFFFFFFF, {0x7F, 0x7F, 0x7F, 0xFF}},
        {0xFFFFFFFFu, {0x7F, 0x7F, 0x7F, 0x7F, 0x8F}},
    };
    for (const Case& c : cases) {
        ByteStream s;
        s.writeVarint(c.value);
        EXPECT_EQ(contentOf(s), c.bytes) << c.value;
        uint32_t back = 0;
        EXPECT_TRUE(s.readVarint(&back));
        EXPECT_EQ(back, c.value);
        EXPECT_TRUE(s.ok());
    }
}

TEST(ByteStream, VarintReadsRefuseRunsAndOverflow) {
    // In the third case the fifth byte is 0x10 without its mark. It starts at bit 28, so its set
    // bit would be bit 32, one above what a uint32_t can hold.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"ends before the last byte", {0x01, 0x02}},
        {"six bytes", {0x01, 0x01, 0x01, 0x01, 0x01, 0x81}},
        {"above 32 bits", {0x7F, 0x7F, 0x7F, 0x7F, 0x90}},
    };
    for (const Case& c : cases) {
        ByteStream s = streamOf(c.bytes);
        uint32_t value = 0;
        EXPECT_FALSE(s.readVarint(&value)) << c.name;
        EXPECT_FALSE(s.ok()) << c.name;
        // A reader must stop by the fifth byte, even where, as in the second case, a sixth one
        // carries the end mark.
        EXPECT_LE(s.readPosition(), 5u) << c.name;
    }
}

TEST(ByteStream, RoundTripAtAnOddOffset) {
    ByteStream s;
    // The single byte shifts all that follows off the four-byte grid. Its value is 2 because that
    // is the largest readByte reports as true.
    s.writeByte(2);
    s.writeUInt32(0xA1B2C3D4);
    s.writeVarint(300);
    const uint32_t words[2] = {0x11223344, 0x55667788};
    s.writeWords(2, words);
    s.writeBytes(3, "xyz");
    // The parts so far take 1 + 4 + 2 + 8 + 3 = 18 bytes, so this adds two zeros. The reader must
    // call alignReadPosition at the same place, or it would take the zeros for the start of the
    // block's length.
    s.pad();
    SegmentedArray block(1);
    fill(block, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    s.writeBlock(block);
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(s.length() % 4, 0u);

    uint8_t flag = 0;
    EXPECT_TRUE(s.readByte(&flag));
    EXPECT_EQ(flag, 2);
    uint32_t value = 0;
    EXPECT_TRUE(s.readUInt32(&value)); // at offset 1
    EXPECT_EQ(value, 0xA1B2C3D4u);
    EXPECT_TRUE(s.readVarint(&value));
    EXPECT_EQ(value, 300u);
    uint32_t readWords[2] = {};
    // The words come back through a plain copy of 8 bytes, so writeWords must have stored them in
    // the machine's own order, unlike writeUInt32.
    EXPECT_TRUE(s.read(readWords, 8));
    EXPECT_EQ(readWords[1], 0x55667788u);
    char text[3];
    EXPECT_TRUE(s.read(text, 3));
    s.alignReadPosition();
    SegmentedArray target(1);
    EXPECT_TRUE(s.readBlock(target));
    EXPECT_EQ(arrayBytes(target), arrayBytes(block));
    // The block takes 4 + 9 bytes and three of rounding, 16 in all, which brings the reader from
    // 20 to the end at 36.
    EXPECT_EQ(s.remaining(), 0u);
    EXPECT_TRUE(s.ok());
}

TEST(ByteStream, BlockLayout) {
    ByteStream s;
    SegmentedArray five(1);
    fill(five, {'a', 'b', 'c', 'd', 'e'});
    s.writeBlock(five);
    EXPECT_EQ(contentOf(s), (std::vector<uint8_t>{0, 0, 0, 5, 'a', 'b', 'c', 'd', 'e', 0, 0, 0}));

    // The writer pads to the stream's alignment (stored records have this
    // form); the reader skips the block's own rounding. So a block written
    // at an unaligned length reads its bytes but stops short of the
    // writer's padding.
    ByteStream odd;
    odd.writeByte(1);
    SegmentedArray four(1);
    fill(four, {9, 9, 9, 9});
    odd.writeBlock(four);
    EXPECT_EQ(contentOf(odd), (std::vector<uint8_t>{1, 0, 0, 0, 4, 9, 9, 9, 9, 0, 0, 0}));
    uint8_t b;
    odd.readByte(&b);
    SegmentedArray target(1);
    EXPECT_TRUE(odd.readBlock(target));
    EXPECT_EQ(arrayBytes(target), (std::vector<uint8_t>{9, 9, 9, 9}));
    // One byte, four of length and four of data. Four bytes of data need no rounding of their own,
    // so the three zeros up to 12 are still unread.
    EXPECT_EQ(odd.readPosition(), 9u);

    struct Record : ByteStreamRecord {
        SegmentedArray bytes{1};
        std::vector<std::pair<uint32_t, uint32_t>> writes;
        void write(uint32_t offset, const void*, uint32_t n) override {
            writes.emplace_back(offset, n);
        }
        const SegmentedArray& byteArray() const override { return bytes; }
    } record;
    ByteStream aligned;
    aligned.writeByte(7);
    aligned.writeAlignedBlock(record); // empty: nothing
    EXPECT_EQ(aligned.length(), 1u);
    uint8_t one = 1;
    record.bytes.append(&one);
    aligned.writeAlignedBlock(record);
    // Three zeros bring the length from 1 to 4 before the block, so its length field is aligned;
    // three more follow its single byte. The empty record above added not even the zeros.
    EXPECT_EQ(contentOf(aligned), (std::vector<uint8_t>{7, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0}));
}

TEST(ByteStream, ShortReadsTable) {
    struct Case {
        const char* name;
        // The lambdas capture nothing, which is what lets them be stored as plain function
        // pointers.
        std::vector<uint8_t> bytes;
        bool (*read)(ByteStream&);
    } cases[] = {
        {"uint32 with 3 bytes",
         {1, 2, 3},
         [](ByteStream& s) {
             uint32_t v;
             return s.readUInt32(&v);
         }},
        {"block of 5 with 6 bytes after",
         {0, 0, 0, 5, 1, 2, 3, 4, 5, 6},
         [](ByteStream& s) {
             SegmentedArray a(1);
             return s.readBlock(a);
         }},
        {"block length near 2^32",
         {0xFF, 0xFF, 0xFF, 0xFE, 1, 2, 3, 4},
         [](ByteStream& s) {
             // Rounding 0xFFFFFFFE up to a multiple of four wraps to 0 in 32 bits, so a check made
             // on the rounded sum would let this length through.
             SegmentedArray a(1);
             return s.readBlock(a);
         }},
        {"2^30 + 1 values",
         {0, 0, 0, 1},
         [](ByteStream& s) {
             // 0x40000001 values of four bytes make 2^32 + 4, which wraps to 4 in 32 bits, just
             // the number of bytes present. The count must be refused before it is multiplied, or
             // v would be overrun.
             uint32_t v[2];
             return s.readUInt32BE(v, 0x40000001u);
         }},
        {"read past the end",
         {1, 2},
         [](ByteStream& s) {
             uint8_t b[3];
             return s.read(b, 3);
         }},
        {"raw 4 with 2",
         {1, 2},
         [](ByteStream& s) {
             uint8_t b[4];
             return s.readRaw4(b);
         }},
    };
    for (const Case& c : cases) {
        ByteStream s = streamOf(c.bytes);
        EXPECT_FALSE(c.read(s)) << c.name;
        EXPECT_FALSE(s.ok()) << c.name;
        // A refused read leaves the position where it was. A block is the exception: its length
        // has been read by then, so the position is 4. The first letter of the name tells the two
        // apart, so only block cases may have a name that begins with b.
        EXPECT_EQ(s.readPosition(), c.name[0] == 'b' ? 4u : 0u) << c.name;
    }
}

TEST(ByteStream, AfterAFailureReadsGoOnButOkStaysCleared) {
    ByteStream s = streamOf({0, 0, 0, 9, 3});
    uint32_t big[4];
    // Needs eight bytes where five are left. Nothing is consumed, so the next read still finds the
    // 9 at the start.
    EXPECT_FALSE(s.readUInt32BE(big, 2));
    uint32_t v = 0;
    EXPECT_TRUE(s.readUInt32(&v));
    EXPECT_EQ(v, 9u);
    uint8_t b = 0;
    s.readByte(&b);
    EXPECT_EQ(b, 3);
    EXPECT_FALSE(s.ok());

    ByteStream skipping = streamOf({1, 2, 3});
    EXPECT_FALSE(skipping.skip(4));
    EXPECT_TRUE(skipping.ok()); // skip keeps ok
    EXPECT_TRUE(skipping.skip(3));
    // The next multiple of four would be 4, past the end, so the position stays at the length, 3.
    skipping.alignReadPosition();
    EXPECT_EQ(skipping.readPosition(), 3u);

    ByteStream byte = streamOf({3});
    EXPECT_FALSE(byte.readByte(&b)); // read, but above 2
    EXPECT_TRUE(byte.ok());
}

TEST(ByteStream, CopiesMovesAndRecords) {
    ByteStream s = streamOf({1, 2, 3, 4, 5, 6});
    uint8_t b;
    s.readByte(&b);
    ByteStream copy(s);
    EXPECT_EQ(contentOf(copy), contentOf(s));
    EXPECT_EQ(copy.readPosition(), 1u);

    // A stream cleared after a failure is empty and ok, and what is written
    // next reads back from its start in the storage it kept.
    ByteStream cleared = streamOf({9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9,
                                   9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9});
    uint32_t word = 0;
    uint32_t words[20];
    cleared.readUInt32(&word);
    EXPECT_FALSE(cleared.readUInt32BE(words, 20));
    const uint32_t kept = cleared.bytes().capacity();
    cleared.clear();
    EXPECT_EQ(cleared.length(), 0u);
    EXPECT_EQ(cleared.readPosition(), 0u);
    EXPECT_TRUE(cleared.ok());
    EXPECT_EQ(cleared.bytes().capacity(), kept);
    cleared.writeUInt32(7);
    EXPECT_EQ(contentOf(cleared), (std::vector<uint8_t>{0, 0, 0, 7}));
    EXPECT_TRUE(cleared.readUInt32(&word));
    EXPECT_EQ(word, 7u);

    ByteStream target;
    // The position moves along with the bytes, and the source is left as a new, empty stream.
    s.moveTo(target);
    EXPECT_EQ(s.length(), 0u);
    EXPECT_EQ(s.readPosition(), 0u);
    EXPECT_TRUE(s.ok());
    EXPECT_EQ(target.length(), 6u);
    EXPECT_EQ(target.readPosition(), 1u);

    struct Record : ByteStreamRecord {
        SegmentedArray bytes{1};
        std::vector<uint8_t> written;
        uint32_t firstOffset = 0;
        void write(uint32_t offset, const void* data, uint32_t n) override {
            // Only the first offset is kept, as the copy may arrive in more than one piece; the
            // pieces are joined in written.
            if (written.empty())
                firstOffset = offset;
            const uint8_t* p = static_cast<const uint8_t*>(data);
            written.insert(written.end(), p, p + n);
        }
        const SegmentedArray& byteArray() const override { return bytes; }
    } record;
    EXPECT_EQ(target.copyToRecord(record, 10), 5u); // stops at the end
    EXPECT_EQ(record.firstOffset, 8u);
    EXPECT_EQ(record.written, (std::vector<uint8_t>{2, 3, 4, 5, 6}));

    SegmentedArray a(1);
    fill(a, {1, 2, 3});
    EXPECT_TRUE(setByteArrayLength(a, 40));
    EXPECT_EQ(a.count(), 40u);
    // The array keeps a zero byte after its last element without counting it, so at(count) may be
    // read here.
    EXPECT_EQ(*static_cast<uint8_t*>(a.at(40)), 0); // uncounted terminator
    EXPECT_TRUE(setByteArrayLength(a, 2));
    EXPECT_EQ(arrayBytes(a), (std::vector<uint8_t>{1, 2}));

    // Starts one byte into the array, so the read also works at an address that is not aligned for
    // a uint32_t.
    const uint8_t le[5] = {0, 0x78, 0x56, 0x34, 0x12};
    EXPECT_EQ(readUInt32LE(le + 1), 0x12345678u);
}

} // namespace
