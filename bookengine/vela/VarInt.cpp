/*
 * Reads and writes integers of 7 bits a byte, where a set top bit marks the end of the number. The
 * forward form runs towards higher addresses and the backward form towards lower ones, so the
 * marked byte is the last in one and the first in the other.
 */
#include "bookengine/vela/VarInt.h"

uint32_t readForwardVarint(const uint8_t* bytes, uint32_t length, uint32_t* value) {
    uint32_t result = 0;
    uint32_t used = 0;
    while (used < length && used < 8) {
        const uint8_t b = bytes[used++];
        result = (result << 7) | (b & 0x7Fu);
        if (b & 0x80)
            break;
    }
    *value = result;
    return used;
}

uint32_t readIndexVarint(uint32_t length, uint32_t* value, const uint8_t* bytes) {
    return readForwardVarint(bytes, length, value);
}

uint32_t writeForwardVarint(uint32_t value, uint8_t* buffer, uint32_t room) {
    uint8_t groups[5];
    uint32_t n = 0;
    // Runs at least once, so 0 takes one byte, 0x80. 300 is 2 * 128 + 44 and becomes 02 AC.
    do {
        groups[n++] = static_cast<uint8_t>(value & 0x7F);
        value >>= 7;
    } while (value);
    if (n > room)
        return 0;
    for (uint32_t i = 0; i < n; ++i)
        buffer[i] = groups[n - 1 - i];
    buffer[n - 1] |= 0x80;
    return n;
}

uint32_t readBackwardVarint(uint32_t end, const uint8_t* data, uint32_t* used) {
    uint32_t result = 0;
    uint32_t n = 0;
    while (n < 4 && end > n) {
        const uint8_t b = data[end - 1 - n];
        // The bytes 82 04 before end give 4 + 2 * 128 = 260.
        result |= static_cast<uint32_t>(b & 0x7F) << (7 * n);
        ++n;
        if (b & 0x80)
            break;
    }
    *used = n;
    return result;
}
