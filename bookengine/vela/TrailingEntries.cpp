/*
 * Finds and decodes the entries stacked at the end of a stored text record. Each entry ends with
 * its own size, so they can only be taken off from the back, lowest set flag bit first.
 * stepOverEntry() does one such step for both the total size and the search for a single entry,
 * while decodeTrailingIndexEntry() reads forward through a payload.
 */
#include "bookengine/vela/TrailingEntries.h"

#include "bookengine/base/CodePage.h"
#include "bookengine/vela/VarInt.h"

namespace {

// Steps end back over one entry; false when it does not fit.
bool stepOverEntry(const uint8_t* data, uint32_t& end, uint32_t* payloadLength) {
    uint32_t used = 0;
    const uint32_t size = readBackwardVarint(end, data, &used);
    // The size counts its own bytes, so it cannot be below used. With end at 0 nothing is read and
    // the size of 0 is refused.
    if (size == 0 || size < used || size > end)
        return false;
    end -= size;
    if (payloadLength)
        *payloadLength = size - used;
    return true;
}

} // namespace

int64_t trailingEntriesSize(uint32_t length, const uint8_t* data, uint32_t flags) {
    uint32_t end = length;
    // With flags 6, a last byte of 0x83 takes 3 bytes for bit 1; if 0x82 stands before those, bit
    // 2 takes 2 more and the result is 5.
    for (uint32_t bits = flags >> 1; bits; bits >>= 1) {
        if ((bits & 1) && !stepOverEntry(data, end, nullptr))
            return -1;
    }
    return length - end;
}

int32_t multibyteTrailerSize(uint32_t length, const uint8_t* data, int32_t codePage) {
    if (codePage != kCodePageUtf8)
        return 0;
    if (length == 0)
        return -1;
    const uint32_t size = (data[length - 1] & 0x0Fu) + 1;
    return size > length ? -1 : static_cast<int32_t>(size);
}

const uint8_t* findTrailingEntry(uint32_t length, const uint8_t* data, uint32_t flags,
                                 uint32_t wantedBit, uint32_t* payloadLength) {
    // The range is tested first because a shift by 32 or more is undefined.
    if (wantedBit < 1 || wantedBit > 31 || !(flags & (1u << wantedBit)))
        return nullptr;
    uint32_t end = length;
    for (uint32_t bit = 1; bit <= wantedBit; ++bit) {
        if (!(flags & (1u << bit)))
            continue;
        uint32_t payload = 0;
        if (!stepOverEntry(data, end, &payload))
            return nullptr;
        if (bit == wantedBit) {
            *payloadLength = payload;
            return data + end;
        }
    }
    return nullptr;
}

uint32_t decodeTrailingIndexEntry(const uint8_t* bytes, uint32_t length,
                                  TrailingIndexEntry* entry) {
    *entry = TrailingIndexEntry();
    uint32_t v = 0;
    uint32_t used = readForwardVarint(bytes, length, &v);
    if (used == 0)
        return 0;
    // A value of 50 has bit 1 set and gives entry number 6 with a record to follow; 40 has bit 3
    // set instead and gives the offset -2.
    if (v & 2) {
        uint32_t record = 0;
        const uint32_t n = readForwardVarint(bytes + used, length - used, &record);
        if (n == 0)
            return 0;
        used += n;
        entry->indexRecord = record;
        entry->entryNumber = v >> 3;
    } else {
        entry->entryNumber = (v & 8) ? -static_cast<int64_t>(v >> 4) : static_cast<int64_t>(v >> 4);
    }
    if (v & 4) {
        if (used >= length)
            return 0;
        entry->count = bytes[used++];
    }
    if (v & 1) {
        uint32_t boundary = 0;
        const uint32_t n = readForwardVarint(bytes + used, length - used, &boundary);
        if (n == 0)
            return 0;
        used += n;
        entry->boundary = boundary;
    }
    return used;
}
