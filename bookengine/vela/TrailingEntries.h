#pragma once
// Trailing entries of stored text records and the index entries they hold.

#include <cstdint>

// Total size of the entries of flag bits 1-31 at the end of a record of
// length bytes (bit 0, the multibyte entry, is not counted). -1 when an
// entry's size is 0, smaller than its own size integer or larger than what is
// left of the record.
int64_t trailingEntriesSize(uint32_t length, const uint8_t* data, uint32_t flags);

// Size of the multibyte entry at the end of length bytes (applied after the
// other entries are removed): (last byte & 0x0F) + 1 for code page 65001,
// else 0. -1 for 65001 when there is no last byte or the entry is larger than
// the bytes.
int32_t multibyteTrailerSize(uint32_t length, const uint8_t* data, int32_t codePage);

// The start of the entry of wantedBit (1-31) and its payload length (its
// size less its size integer); null when the bit is not set, the flags are 0
// or 1, or an entry on the way does not fit.
const uint8_t* findTrailingEntry(uint32_t length, const uint8_t* data, uint32_t flags,
                                 uint32_t wantedBit, uint32_t* payloadLength);

// One index entry of a navigation trailing entry: a forward integer v, then
// when bit 1 of v is set the index record (relative to the first non-book
// record) and v / 8 is the first entry number; otherwise the entry number is
// an offset from the previous entry, v / 16, negative when bit 3 is set. Bit
// 2: a count byte follows (else 1). Bit 0: a boundary value follows.
struct TrailingIndexEntry {
    int64_t indexRecord = -1; // -1 when the entry gives none
    int64_t entryNumber = -1; // first entry number, or the signed offset
    int64_t count = 1;
    int64_t boundary = -1; // -1 when the entry gives none
    bool hasIndexRecord() const { return indexRecord >= 0; }
};

// Gives the bytes used; 0 for an empty input or when a value the entry
// announces is missing.
uint32_t decodeTrailingIndexEntry(const uint8_t* bytes, uint32_t length, TrailingIndexEntry* entry);
