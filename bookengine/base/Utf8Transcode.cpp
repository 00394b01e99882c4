/*
 * Converts UTF-8 to UTF-16 or code page 1252 and back, and can record a map between byte offsets
 * and 16-bit units on the way. The two transcode functions check the arguments, compare the space
 * needed with the capacity, and then run a writer that does no bounds checks itself. Both return
 * true on failure and false on success. toUnitsWithMap fills the map with checkpoints at regular
 * steps and a 2-bit byte count per unit; mapOffset starts from a checkpoint and walks those counts
 * to the exact place.
 */
#include "bookengine/base/Utf8Transcode.h"

#include "bookengine/base/CodePage.h"
#include "bookengine/base/Cp1252Mapping.h"

#include <cstring>

namespace {

// A piece cut from a longer text can start inside a character; these bytes have lost their lead
// byte and are skipped.
uint32_t leadingContinuationBytes(const uint8_t* data, uint32_t length) {
    uint32_t i = 0;
    while (i < length && (data[i] & 0xC0) == 0x80)
        ++i;
    return i;
}

// Tests the high bits of eight bytes at once. memcpy allows an unaligned p, and the mask is the
// same in any byte order.
bool isAsciiWord(const uint8_t* p) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return (word & 0x8080808080808080ull) == 0;
}

// Decodes one character at data[i] (not at the text's start) into a code
// point; false when the bytes give no character (a cut-short end).
inline bool nextCodePoint(const uint8_t* data, uint32_t length, uint32_t& i, uint32_t& codePoint) {
    // The two shortcuts take the common forms: C3 A9 gives (3 << 6) | 0x29 = 0xE9. Lead bytes E0
    // and ED are left to stepUtf8, because after them some continuation bytes would form overlong
    // characters or surrogates. i has to move on even when no character results, or the callers'
    // loops would not end.
    const uint8_t b = data[i];
    if (b >= 0xC2 && b < 0xE0 && i + 1 < length && (data[i + 1] & 0xC0) == 0x80) {
        codePoint = ((b & 0x1Fu) << 6) | (data[i + 1] & 0x3Fu);
        i += 2;
        return true;
    }
    if (b >= 0xE1 && b < 0xF0 && b != 0xED && i + 2 < length && (data[i + 1] & 0xC0) == 0x80 &&
        (data[i + 2] & 0xC0) == 0x80) {
        codePoint = ((b & 0x0Fu) << 12) | ((data[i + 1] & 0x3Fu) << 6) | (data[i + 2] & 0x3Fu);
        i += 3;
        return true;
    }
    Utf8Step step = stepUtf8(data, length, i);
    i += step.length;
    codePoint = step.codePoint;
    return step.hasChar;
}

// Counts the output bytes the conversion needs.
uint64_t measure(const uint8_t* data, uint32_t length, uint32_t start, int32_t target) {
    uint64_t needed = 0;
    uint32_t i = start;
    while (i < length) {
        if (data[i] < 0x80) {
            ++i;
            needed += target == kCodePageUtf16 ? 2 : 1;
            continue;
        }
        // Has to take the same steps as the writers below, since they rely on this count for their
        // space. A character above U+FFFF needs four bytes in UTF-16 but one in code page 1252.
        uint32_t codePoint;
        if (nextCodePoint(data, length, i, codePoint))
            needed += target == kCodePageUtf16 ? 2 * utf16UnitCount(codePoint) : 1;
    }
    return needed;
}

void toUnits(const uint8_t* data, uint32_t length, uint32_t start, char16_t* out,
             uint32_t& written) {
    uint32_t o = 0;
    uint32_t i = start;
    while (i < length) {
        while (i + 8 <= length && isAsciiWord(data + i)) {
            for (int k = 0; k < 8; ++k)
                out[o + k] = data[i + k];
            o += 8;
            i += 8;
        }
        // The eight-byte loop may have used up the text, and data[i] must not be read then.
        if (i >= length)
            break;
        if (data[i] < 0x80) {
            out[o++] = data[i++];
            continue;
        }
        uint32_t codePoint;
        if (nextCodePoint(data, length, i, codePoint))
            o += utf16Encode(codePoint, out + o);
    }
    // In bytes, as outLength counts them.
    written = o * 2;
}

void toCp1252(const uint8_t* data, uint32_t length, uint32_t start, uint8_t* out,
              uint32_t& written) {
    uint32_t o = 0;
    uint32_t i = start;
    while (i < length) {
        if (data[i] < 0x80) {
            out[o++] = data[i++];
            continue;
        }
        uint32_t codePoint;
        // Characters above U+FFFF become 0x95 before the cast to char16_t, which would drop their
        // upper bits and look up a different character.
        if (nextCodePoint(data, length, i, codePoint))
            out[o++] = codePoint > 0xFFFF ? 0x95 : toCp1252Char(static_cast<char16_t>(codePoint));
    }
    written = o;
}

// The map's checkpoint arrays hold 16-bit offsets.
constexpr uint32_t kMaxMappedText = 65535;

// Writes units like toUnits and fills the map in the same pass. sourceAtUnit holds the byte offset
// of each unit at a step boundary; unitAtSource and distance hold, for each byte offset at a
// boundary, the unit there and how far its character's start lies from the boundary.
void toUnitsWithMap(const uint8_t* data, uint32_t length, uint32_t start, char16_t* out,
                    TranscodeMap* map, uint32_t& written) {
    const uint32_t shift = map->stepBits;
    const uint32_t mask = (1u << shift) - 1;
    uint32_t* codes = map->codes();
    uint32_t nextSource = 0;
    // Checkpoints in the skipped leading bytes point at the first character.
    while (nextSource < kTranscodeCheckpoints && (nextSource << shift) < start) {
        const uint32_t gap = start - (nextSource << shift);
        map->unitAtSource[nextSource] = 0;
        // distance is a signed byte, so a larger gap is cut to 127; mapOffset makes up for that by
        // moving the position to the text's start.
        map->distance[nextSource] = static_cast<int8_t>(gap > 127 ? 127 : gap);
        ++nextSource;
    }
    uint32_t units = 0;
    uint32_t i = start;
    uint32_t textEnd = start; // end of the last character that gave units
    auto addUnit = [&](char16_t unit, uint32_t code, uint32_t source) {
        // A word of codes is cleared when its first unit arrives, since the codes are only ORed in
        // afterwards.
        if ((units & 15) == 0)
            codes[units >> 4] = 0;
        codes[units >> 4] |= code << ((units & 15) * 2);
        if ((units & mask) == 0)
            map->sourceAtUnit[units >> shift] = static_cast<uint16_t>(source);
        out[units++] = unit;
    };
    while (i < length) {
        if (data[i] < 0x80) {
            // A run of ASCII: a unit a byte, its code bits zero, and every
            // source checkpoint in it at its own byte.
            uint32_t end = i + 1;
            while (end < length && data[end] < 0x80)
                ++end;
            const uint32_t runUnits = end - i;
            for (uint32_t k = 0; k < runUnits; ++k)
                out[units + k] = data[i + k];
            // Clears the words that begin inside the run. With 20 units written and a run of 30,
            // those are the words at units 32 and 48; the word already begun at 16 keeps its
            // codes, and its remaining bits are zero.
            for (uint32_t u = (units + 15) & ~15u; u < units + runUnits; u += 16)
                codes[u >> 4] = 0;
            for (uint32_t u = (units + mask) & ~mask; u < units + runUnits; u += mask + 1)
                map->sourceAtUnit[u >> shift] = static_cast<uint16_t>(i + (u - units));
            while (nextSource < kTranscodeCheckpoints && (nextSource << shift) < end) {
                map->unitAtSource[nextSource] =
                    static_cast<uint16_t>(units + ((nextSource << shift) - i));
                map->distance[nextSource] = 0;
                ++nextSource;
            }
            units += runUnits;
            i = end;
            textEnd = end;
            continue;
        }
        const uint32_t first = i;
        const uint32_t unitsBefore = units;
        uint32_t codePoint;
        if (nextCodePoint(data, length, i, codePoint)) {
            const uint32_t bytes = i - first;
            // The four bytes are split over the pair as 3 + 1, codes 2 and 0, so that each unit's
            // count fits in two bits and the sum stays right.
            if (codePoint > 0xFFFF) {
                char16_t pair[2];
                utf16Encode(codePoint, pair);
                addUnit(pair[0], 2, first);
                addUnit(pair[1], 0, first + 3);
            } else {
                addUnit(static_cast<char16_t>(codePoint), bytes - 1, first);
            }
        }
        // Bytes that gave no unit, such as a cut-short end, do not count as text.
        if (units != unitsBefore)
            textEnd = i;
        // Checkpoints inside the character point back to its first unit. For a character at bytes
        // 5 to 7 and a checkpoint at 6, the distance is -1. On the fourth byte of a surrogate pair
        // the checkpoint still names the high unit, and mapOffset walks on to the low one.
        while (nextSource < kTranscodeCheckpoints && (nextSource << shift) < i) {
            map->unitAtSource[nextSource] = static_cast<uint16_t>(unitsBefore);
            map->distance[nextSource] = static_cast<int8_t>(
                static_cast<int32_t>(first) - static_cast<int32_t>(nextSource << shift));
            ++nextSource;
        }
    }
    // Byte checkpoints after the text name the unit count, which mapOffset takes as the end.
    for (; nextSource < kTranscodeCheckpoints; ++nextSource) {
        map->unitAtSource[nextSource] = static_cast<uint16_t>(units);
        map->distance[nextSource] = 0;
    }
    // Starts at the unit count when that lies on a boundary: with steps of 64 and 128 units, entry
    // 2 gets the text's end, which a lookup of the end position reads.
    for (uint32_t k = (units + mask) >> shift; k < kTranscodeCheckpoints; ++k)
        map->sourceAtUnit[k] = static_cast<uint16_t>(textEnd);
    if (units == 0)
        map->sourceAtUnit[0] = static_cast<uint16_t>(start);
    // Fits in 16 bits, because the units cannot outnumber the bytes, and those are limited to
    // kMaxMappedText.
    map->unitCount = static_cast<uint16_t>(units);
    written = units * 2;
}

// Code page 1252 bytes 0x80-0x9F as characters (unassigned bytes stand for
// themselves).
struct Cp1252Decoder {
    char16_t high[32];
    // Starts with each byte standing for itself, then overwrites those that the pair table
    // assigns.
    Cp1252Decoder() {
        for (uint32_t b = 0; b < 32; ++b)
            high[b] = static_cast<char16_t>(0x80 + b);
        for (uint32_t i = 0; i < kCp1252CodePagePairCount; ++i) {
            const CharBytePair& pair = kCp1252CodePagePairs[i];
            if (pair.byte >= 0x80 && pair.byte < 0xA0)
                high[pair.byte - 0x80] = pair.character;
        }
    }
};

uint32_t cp1252ToCodePoint(uint8_t b) {
    static const Cp1252Decoder decoder;
    // Outside 0x80-0x9F the byte value is the code point, as in Latin-1.
    return b >= 0x80 && b < 0xA0 ? decoder.high[b - 0x80] : b;
}

// Walks 16-bit text as code points; an unpaired surrogate stands alone.
template <typename Visit>
void forEachUnitCodePoint(const uint8_t* data, uint32_t length, Visit visit) {
    const uint32_t n = length / 2;
    // memcpy, because the bytes need not be aligned for char16_t.
    auto unitAt = [data](uint32_t i) {
        char16_t unit;
        std::memcpy(&unit, data + 2 * i, 2);
        return static_cast<uint32_t>(unit);
    };
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t unit = unitAt(i);
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < n) {
            const uint32_t low = unitAt(i + 1);
            if (low >= 0xDC00 && low < 0xE000) {
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        visit(unit);
    }
}

} // namespace

// Picks a step of which 64 cover the record: for 4096 bytes, 4095 >> 7 = 31 takes 5 bits, the
// result is 6, and 64 steps of 64 bytes make 4096. A size of 0 gives 1.
uint32_t transcodeStepBits(uint32_t textRecordSize) {
    uint32_t v = textRecordSize ? (textRecordSize - 1) >> 7 : 0;
    uint32_t bits = 0;
    while (v) {
        ++bits;
        v >>= 1;
    }
    return 1 + bits;
}

// The codes take two bits a unit in whole 32-bit words: 20 units round up to 32 and add 8 bytes to
// the fixed part.
uint32_t transcodeMapSize(uint32_t units) {
    return 668 + ((units + 15) & ~15u) / 4;
}

// The arguments are copies, so a caller may pass the map's own fields, as transcodeFromUtf8 does
// for an empty text.
void initTranscodeMap(TranscodeMap* map, uint32_t selfOffset, uint32_t stepBits) {
    std::memset(map, 0, sizeof *map);
    map->selfOffset = selfOffset;
    map->stepBits = stepBits;
}

// outLength holds the capacity in bytes on entry and the bytes written on success. When the space
// is too small it receives the size needed, so a call with a null output asks for the size.
// Unsupported arguments leave it unchanged.
bool transcodeFromUtf8(uint32_t* outLength, const uint8_t* data, uint32_t length,
                       int32_t targetCodePage, void* output, TranscodeMap* map) {
    if (targetCodePage != kCodePage1252 && targetCodePage != kCodePageUtf16 &&
        targetCodePage != kCodePageUtf8)
        return true;
    // A map goes with UTF-16 output only, and the last checkpoint has to lie at or beyond the end
    // of the text; otherwise the checkpoint indexes would run out of their arrays.
    if (map && (targetCodePage != kCodePageUtf16 || map->stepBits > 16 || length > kMaxMappedText ||
                length > (static_cast<uint64_t>(kTranscodeCheckpoints - 1) << map->stepBits)))
        return true;
    const uint32_t capacity = output ? *outLength : 0;
    if (length == 0 || !data) {
        if (map) {
            initTranscodeMap(map, map->selfOffset, map->stepBits);
        }
        *outLength = 0;
        return false;
    }
    const uint32_t start = leadingContinuationBytes(data, length);

    // Each input byte gives at most one output unit, so an output of that
    // size needs no measuring.
    const uint64_t bound = targetCodePage == kCodePageUtf16 ? 2ull * length : length;
    // A smaller output may still do: U+00E9 has a bound of 4 bytes in UTF-16 but needs 2, so the
    // exact count decides.
    if (capacity < bound) {
        const uint64_t needed = targetCodePage == kCodePageUtf8
                                    ? length - start
                                    : measure(data, length, start, targetCodePage);
        if (needed > capacity) {
            *outLength = needed > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(needed);
            return true;
        }
        // With a map the conversion still runs, so that the checkpoints get filled.
        if (needed == 0 && !map) {
            // Only bytes that give no character: nothing to write.
            *outLength = 0;
            return false;
        }
    }
    uint32_t written = 0;
    if (map) {
        toUnitsWithMap(data, length, start, static_cast<char16_t*>(output), map, written);
    } else if (targetCodePage == kCodePageUtf16) {
        toUnits(data, length, start, static_cast<char16_t*>(output), written);
    } else if (targetCodePage == kCodePage1252) {
        toCp1252(data, length, start, static_cast<uint8_t*>(output), written);
    } else {
        // UTF-8 to UTF-8 drops the leading continuation bytes and copies the rest without decoding
        // it.
        written = length - start;
        if (written)
            std::memcpy(output, data + start, written);
    }
    *outLength = written;
    return false;
}

// Follows the length and return conventions of transcodeFromUtf8, but always counts before
// writing. UTF-8 input is copied unchanged.
bool transcodeToUtf8(uint32_t* outLength, const uint8_t* data, uint32_t length,
                     int32_t sourceCodePage, void* output) {
    if (sourceCodePage != kCodePage1252 && sourceCodePage != kCodePageUtf16 &&
        sourceCodePage != kCodePageUtf8)
        return true;
    // Half a unit at the end makes the text invalid as UTF-16.
    if (sourceCodePage == kCodePageUtf16 && (length & 1))
        return true;
    const uint32_t capacity = output ? *outLength : 0;
    uint64_t needed = 0;
    if (sourceCodePage == kCodePageUtf8) {
        needed = length;
    } else if (sourceCodePage == kCodePage1252) {
        for (uint32_t i = 0; i < length; ++i)
            needed += utf8CharLength(cp1252ToCodePoint(data[i]));
    } else {
        forEachUnitCodePoint(data, length, [&needed](uint32_t c) { needed += utf8CharLength(c); });
    }
    if (needed > capacity) {
        *outLength = needed > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(needed);
        return true;
    }
    auto* out = static_cast<uint8_t*>(output);
    uint32_t o = 0;
    if (sourceCodePage == kCodePageUtf8) {
        if (length)
            std::memcpy(out, data, length);
        o = length;
    } else if (sourceCodePage == kCodePage1252) {
        for (uint32_t i = 0; i < length; ++i)
            o += encodeUtf8Char(cp1252ToCodePoint(data[i]), out + o);
    } else {
        forEachUnitCodePoint(data, length,
                             [&o, out](uint32_t c) { o += encodeUtf8Char(c, out + o); });
    }
    *outLength = o;
    return false;
}

// Returns the mapped offset and puts the byte position that belongs to it in sourceStart. An
// offset inside a character maps to the unit that covers it: in "a", U+00E9, "b", byte 2 gives
// unit 1 with sourceStart 1.
uint32_t mapOffset(uint32_t offset, const TranscodeMap* map, uint32_t* sourceStart,
                   int32_t direction) {
    // The two flags cancel out: equal directions look up units from bytes, different ones bytes
    // from units.
    const int32_t lookup =
        (direction != 0) != (map->direction != 0) ? kMapUnitsToSource : kMapSourceToUnits;
    const uint32_t shift = map->stepBits;
    const uint32_t units = map->unitCount;
    auto sourceOfUnit = [map, shift](uint32_t unit) {
        // With steps of 64, unit 70 starts from checkpoint 1 and adds the byte counts of units 64
        // to 69.
        uint32_t position = map->sourceAtUnit[unit >> shift];
        for (uint32_t j = (unit >> shift) << shift; j < unit; ++j)
            position += map->unitBytes(j);
        return position;
    };
    if (lookup == kMapUnitsToSource) {
        // Offsets past the last unit give the end of the text.
        const uint32_t position = sourceOfUnit(offset < units ? offset : units);
        *sourceStart = position;
        return position;
    }
    const uint32_t textStart = map->sourceAtUnit[0];
    if (offset < textStart || units == 0) {
        *sourceStart = units == 0 ? sourceOfUnit(0) : textStart;
        return 0;
    }
    // Offsets beyond the last checkpoint start from it and walk on.
    uint32_t k = offset >> shift;
    if (k >= kTranscodeCheckpoints)
        k = kTranscodeCheckpoints - 1;
    uint32_t unit = map->unitAtSource[k];
    if (unit >= units) {
        *sourceStart = sourceOfUnit(units);
        return units;
    }
    // Signed, since the distance is negative when the checkpoint falls inside a character.
    int64_t position = static_cast<int64_t>(k << shift) + map->distance[k];
    if (unit == 0 && position < textStart)
        position = textStart;
    // Moves on while the current unit ends at or before the offset, and stops at the unit count
    // for offsets past the text.
    while (unit < units && position + map->unitBytes(unit) <= offset) {
        position += map->unitBytes(unit);
        ++unit;
    }
    *sourceStart = static_cast<uint32_t>(position);
    return unit;
}
