#pragma once
// Character references in 8-bit (UTF-8) text, as the Unicode block set reads
// them: "&#x" hexadecimal, "&#" decimal, or "&" and a name, closed by ";"
// within the first 16 bytes.
// Names are those of the markup's character reference table.

#include <cstdint>

// The code point of the reference at the start of text (which begins with
// "&") and the bytes it takes through the ";"; 0 with consumed 0 when the
// text holds no valid reference. Numeric values get no range test.
uint32_t decodeCharacterReference8(const uint8_t* text, uint32_t length, uint32_t* consumed);
