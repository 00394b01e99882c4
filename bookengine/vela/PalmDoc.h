#pragma once
// PalmDOC decompression of text records (LZ77 byte codes).

#include <cstdint>

class PdbRecord;

// The decompressed length without decompressing. A code that needs input past
// the end, or a back-reference of distance 0 or beyond the bytes produced,
// ends the count there and sets *malformed (when asked).
uint32_t palmDocDecodedLength(const uint8_t* data, uint32_t length, bool* malformed = nullptr);

// Decompresses straight into output's writable bytes from offset 0. False
// for malformed data (as above) or output beyond the record's size (a
// read-only record has no room). Nothing is read outside the input or before
// the output, and nothing is written past the record; bytes of the record
// past the decoded length may be overwritten. *decodedLength receives the
// bytes produced (on failure: those of every code before the one that
// failed).
bool palmDocDecode(PdbRecord* output, const uint8_t* data, uint32_t length,
                   uint32_t* decodedLength);
