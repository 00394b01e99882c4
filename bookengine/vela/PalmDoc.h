#pragma once
// PalmDOC decompression of text records (LZ77 byte codes).

#include <cstdint>

class PdbRecord;

// The decompressed length without decompressing. A code that needs input past
// the end, or a back-reference of distance 0 or beyond the bytes produced,
// ends the count there and sets *malformed (when asked).
uint32_t palmDocDecodedLength(const uint8_t* data, uint32_t length, bool* malformed = nullptr);

// Decompresses into output from offset 0 through its write operation, in a
// 64-byte window flushed whenever 54 or more bytes are pending. False for
// malformed data (as above) or output beyond the record's size; nothing is
// read outside the input or before the output. *decodedLength receives the
// bytes produced (also on failure: those written).
bool palmDocDecode(PdbRecord* output, const uint8_t* data, uint32_t length,
                   uint32_t* decodedLength);
