#pragma once
// A fuzz input read from the front: bytes and big-endian 16-bit words,
// zeros once it runs out.
#include <cstddef>
#include <cstdint>

namespace fuzzsupport {

struct ByteInput {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t byte() { return at < size ? data[at++] : 0; }
    uint32_t word() {
        const uint32_t high = byte(); // read first: the operands of | are not sequenced
        return (high << 8) | byte();
    }
    bool done() const { return at >= size; }
};

} // namespace fuzzsupport
