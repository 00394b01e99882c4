#pragma once
// A fuzz input read from the front: bytes, big-endian 16- and 32-bit
// words, texts and blocks, zeros (empty texts) once it runs out.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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
    uint32_t dword() {
        const uint32_t high = word();
        return (high << 16) | word();
    }
    bool done() const { return at >= size; }

    // A length byte (taken modulo most), then that many bytes.
    std::string bytes(uint32_t most) {
        std::string out;
        for (uint32_t n = byte() % most; n > 0 && !done(); --n)
            out += static_cast<char>(byte());
        return out;
    }
    // A length byte (taken modulo most), then one unit a byte: bytes from
    // 0xF8 stand for units outside Latin-1 (a surrogate pair's halves, a
    // byte order mark, a NUL, a non-character, a line separator).
    std::u16string units(uint32_t most) {
        static const char16_t kWide[8] = {0x20AC, 0x4E2D, 0xD83D, 0xDE00,
                                          0xFEFF, 0x0000, 0xFFFF, 0x2028};
        std::u16string out;
        for (uint32_t n = byte() % most; n > 0 && !done(); --n) {
            const uint8_t b = byte();
            out += b >= 0xF8 ? kWide[b - 0xF8] : static_cast<char16_t>(b);
        }
        return out;
    }
    // A 16-bit length (taken modulo most), then that many bytes.
    std::vector<uint8_t> block(uint32_t most) {
        std::vector<uint8_t> out;
        for (uint32_t n = word() % most; n > 0 && !done(); --n)
            out.push_back(byte());
        return out;
    }
};

} // namespace fuzzsupport
