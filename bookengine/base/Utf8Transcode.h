#pragma once
// Conversion of UTF-8 book text to code page 1252 bytes or 16-bit units and
// back, and the transcode map that moves positions between the byte offsets
// of the source text and the 16-bit offsets of the converted text.

#include <cstddef>
#include <cstdint>

constexpr uint32_t kTranscodeCheckpoints = 129;
constexpr uint32_t kTranscodeMapHeaderSize = 660;

// Kept after the converted text inside a decoded record. Numbers are in host
// order (the map never leaves memory). Codes: per 16-bit unit, the source
// bytes it stands for minus 1, in 2 bits, 16 units to a 32-bit word; the two
// units of a surrogate pair stand for 3 and 1 of its 4 bytes, so that the
// codes always add up to the source bytes.
struct TranscodeMap {
    uint32_t selfOffset; // the map's own offset in its record
    uint32_t stepBits;   // T: one checkpoint every 2^T units or bytes
    uint8_t direction;   // exchanges the two lookups
    uint8_t reserved;
    uint16_t unitCount; // units recorded by the last conversion
    // Per source checkpoint k: the 16-bit offset of the character that holds
    // (or, in skipped bytes, follows) source byte k << T.
    uint16_t unitAtSource[kTranscodeCheckpoints];
    // Per 16-bit checkpoint k: the source offset of unit k << T.
    uint16_t sourceAtUnit[kTranscodeCheckpoints];
    // Per source checkpoint: signed distance to that character's first byte.
    int8_t distance[132];

    uint32_t* codes() {
        return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(this) +
                                           kTranscodeMapHeaderSize);
    }
    const uint32_t* codes() const {
        return reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(this) +
                                                 kTranscodeMapHeaderSize);
    }
    // Source bytes of unit i (1 to 4).
    uint32_t unitBytes(uint32_t i) const { return ((codes()[i >> 4] >> ((i & 15) * 2)) & 3u) + 1; }
};
static_assert(offsetof(TranscodeMap, unitAtSource) == 12, "map layout");
static_assert(offsetof(TranscodeMap, sourceAtUnit) == 270, "map layout");
static_assert(offsetof(TranscodeMap, distance) == 528, "map layout");
static_assert(sizeof(TranscodeMap) == kTranscodeMapHeaderSize, "map layout");

// T for a book's text record size: 1 + the bit length of ((size - 1) >> 7).
uint32_t transcodeStepBits(uint32_t textRecordSize);
// Bytes of a map with room for codes of `units` units.
uint32_t transcodeMapSize(uint32_t units);
// Clears a map (4-byte aligned) and sets its own offset and step bits.
void initTranscodeMap(TranscodeMap* map, uint32_t selfOffset, uint32_t stepBits);

// Converts `length` bytes of UTF-8 to targetCodePage: 1252 (one byte per
// character through the Windows-1252 mapping), 65002 (16-bit units,
// characters above U+FFFF as surrogate pairs) or 65001 (a copy). Leading
// continuation bytes are skipped and a character cut short by the end gives
// nothing, since record text can start and end inside a character; a
// malformed sequence inside the text gives U+FFFD (0x95 for 1252), one per
// byte for the 5- and 6-byte forms.
// *outLength: in, the output capacity in bytes; out, the bytes written, or
// the bytes needed when the output is too small. Returns false on success;
// true when the output is too small or the target is not one of the three.
// With a map (target 65002 only; the map must have room for the codes of
// capacity / 2 units) the conversion records it; the text must then be
// shorter than 65536 bytes and than 128 << T.
bool transcodeFromUtf8(uint32_t* outLength, const uint8_t* data, uint32_t length,
                       int32_t targetCodePage, void* output, TranscodeMap* map);

// The reverse: 1252 bytes or 16-bit text (length in bytes; an odd length
// fails; an unpaired surrogate gives U+FFFD) to UTF-8; 65001 copies. Same
// out-length and result convention.
bool transcodeToUtf8(uint32_t* outLength, const uint8_t* data, uint32_t length,
                     int32_t sourceCodePage, void* output);

constexpr int32_t kMapSourceToUnits = 0;
constexpr int32_t kMapUnitsToSource = 1;

// Converts offset through a map; the map's direction flag exchanges the two
// lookups. Source to 16-bit: gives the unit of the character holding the
// source offset, *sourceStart its first byte (an offset before the text start
// gives unit 0). 16-bit to source: gives the source offset of the unit, also
// in *sourceStart. Never walks past the map's unit count.
uint32_t mapOffset(uint32_t offset, const TranscodeMap* map, uint32_t* sourceStart,
                   int32_t direction);
