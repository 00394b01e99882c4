#pragma once
// The two variable-width integers of text records and index entries, 7 bits
// a byte. Not to be mixed with the byte stream's or the binary XML's forms.

#include <cstdint>

// Most significant group first; the last byte has bit 7 set; at most 8 bytes
// are read (an input without a terminating byte gives what was read). The
// value accumulates unsigned, modulo 2^32. Gives the bytes used, 0 for an
// empty input.
uint32_t readForwardVarint(const uint8_t* bytes, uint32_t length, uint32_t* value);

// The same integer under the index reader's argument order.
uint32_t readIndexVarint(uint32_t length, uint32_t* value, const uint8_t* bytes);

// Writes value most significant group first with bit 7 on the last byte;
// gives the bytes written, or 0 when room is too small.
uint32_t writeForwardVarint(uint32_t value, uint8_t* buffer, uint32_t room);

// Read from end towards the start of data: the byte just before end holds the
// least significant 7 bits; stops after a byte with bit 7 set, after 4 bytes
// or at the start. *used receives the bytes read.
uint32_t readBackwardVarint(uint32_t end, const uint8_t* data, uint32_t* used);
