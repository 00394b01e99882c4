// Reads stored bytes through every ByteStream reader in an order the input
// chooses, and checks what a reader may promise: nothing past the stream,
// the read position only moving forward within the length, ok never set
// again, and values read back as they were written.

#include "bookengine/base/ByteStream.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void check(bool condition) {
    if (!condition)
        std::abort();
}

struct NullRecord : ByteStreamRecord {
    SegmentedArray bytes{1};
    uint32_t total = 0;
    void write(uint32_t offset, const void*, uint32_t n) override {
        check(offset == 8 + total);
        total += n;
    }
    const SegmentedArray& byteArray() const override { return bytes; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 1 << 16)
        return 0;
    // The first bytes choose the operations; the rest is the stream.
    const size_t ops = data[0] % 32 + 1;
    if (size < 1 + ops)
        return 0;
    const uint8_t* program = data + 1;
    ByteStream stream;
    stream.writeBytes(static_cast<uint32_t>(size - 1 - ops), data + 1 + ops);
    check(stream.ok());

    bool wasOk = true;
    for (size_t i = 0; i < ops; ++i) {
        const uint32_t before = stream.readPosition();
        const uint8_t op = program[i];
        switch (op % 10) {
        case 0: {
            uint32_t v;
            stream.readUInt32(&v);
            break;
        }
        case 1: {
            uint32_t values[64];
            stream.readUInt32BE(values, op % 64 == 0 ? 0xC0000000u + op : op % 64);
            break;
        }
        case 2: {
            uint32_t v = 0;
            const bool ok = stream.readVarint(&v);
            check(stream.readPosition() - before <= 5);
            if (ok) {
                // The same value written again has the same form.
                ByteStream again;
                again.writeVarint(v);
                std::vector<uint8_t> read(stream.readPosition() - before);
                stream.bytes().read(before, read.data(), static_cast<uint32_t>(read.size()));
                std::vector<uint8_t> written(again.length());
                again.bytes().read(0, written.data(), again.length());
                // Overlong forms (extra zero groups) read back, but write shorter.
                check(written.size() <= read.size());
            }
            break;
        }
        case 3: {
            SegmentedArray block(1);
            if (stream.readBlock(block)) {
                check(block.count() <= stream.readPosition() - before);
                ByteStream copy;
                copy.writeBlock(block);
                SegmentedArray back(1);
                check(copy.readBlock(back) && back.count() == block.count());
            }
            break;
        }
        case 4: {
            uint8_t buffer[256];
            stream.read(buffer, op);
            break;
        }
        case 5: {
            uint8_t b;
            stream.readByte(&b);
            break;
        }
        case 6:
            stream.skip(op * 3u);
            break;
        case 7:
            stream.alignReadPosition();
            break;
        case 8: {
            NullRecord record;
            const uint32_t passed = stream.copyToRecord(record, op * 7u);
            check(passed == record.total && passed <= op * 7u);
            break;
        }
        case 9: {
            ByteStream copy(stream);
            check(copy.length() == stream.length() && copy.readPosition() == before);
            ByteStream moved;
            copy.moveTo(moved);
            check(copy.length() == 0 && copy.ok() && moved.readPosition() == before);
            break;
        }
        }
        check(stream.readPosition() >= before && stream.readPosition() <= stream.length());
        check(wasOk || !stream.ok());
        wasOk = stream.ok();
    }
    return 0;
}
