#pragma once
// Conversion of UTF-8 book text to code page 1252 bytes or 16-bit units.

#include <cstdint>

// The offset map kept beside converted record text; recorded by the text
// record decoder.
struct TranscodeMap;

// Converts `length` bytes of UTF-8 to targetCodePage: 1252 (one byte per
// character through the Windows-1252 mapping), 65002 (16-bit units,
// characters above U+FFFF as surrogate pairs) or 65001 (a copy). Leading
// continuation bytes are skipped and a character cut short by the end gives
// nothing, since record text can start and end inside a character; a
// malformed sequence inside the text gives U+FFFD (0x95 for 1252).
// *outLength: in, the output capacity in bytes; out, the bytes written, or
// the bytes needed when the output is too small. Returns false on success;
// true when the output is too small or the target is not one of the three.
// A map is not recorded here yet: passing one fails.
bool transcodeFromUtf8(uint32_t* outLength, const uint8_t* data, uint32_t length,
                       int32_t targetCodePage, void* output, TranscodeMap* map);
