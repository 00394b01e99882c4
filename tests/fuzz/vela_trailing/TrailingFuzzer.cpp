// Trailing entries of a text record and the UTF-8 conversion of what they
// leave, with its offset map. Layout: 4 bytes of trailing-entry flags
// (big-endian), then the record.
#include "bookengine/base/BigEndian.h"
#include "bookengine/base/Utf8Transcode.h"
#include "bookengine/vela/TrailingEntries.h"
#include "bookengine/vela/VarInt.h"
#include "tests/fuzz/support/FuzzFile.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

using fuzzsupport::check;

// Returns 0 both for rejected input and for a completed run; a broken property is reported through
// check.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Exactly 4 bytes is the smallest valid input and gives an empty record.
    if (size < 4 || size > 32768)
        return 0;
    const uint32_t flags = readBigEndian32(data);
    const uint8_t* record = data + 4;
    uint32_t length = static_cast<uint32_t>(size - 4);

    // Bit 0 is left out here because it marks the multibyte entry, which is taken off separately
    // further down.
    for (uint32_t bit = 1; bit < 32; ++bit) {
        uint32_t payload = 0;
        const uint8_t* entry = findTrailingEntry(length, record, flags, bit, &payload);
        if (!entry)
            continue;
        check(entry >= record && entry + payload <= record + length);
        // Walk the entry's index entries as the navigation lookup does.
        for (uint32_t at = 0; at < payload;) {
            TrailingIndexEntry decoded;
            const uint32_t used = decodeTrailingIndexEntry(entry + at, payload - at, &decoded);
            if (used == 0)
                break;
            // With used no larger than what remains, at ends at payload at the latest and payload
            // - at cannot wrap; the break on 0 keeps the loop from standing still.
            check(used <= payload - at);
            at += used;
        }
    }
    const int64_t trailing = trailingEntriesSize(length, record, flags);
    if (trailing < 0)
        return 0;
    check(trailing <= length);
    // The check above keeps this subtraction from wrapping.
    length -= static_cast<uint32_t>(trailing);
    std::vector<uint8_t> text(record, record + length);
    if (flags & 1) {
        const int32_t multibyte = multibyteTrailerSize(length, record, 65001);
        if (multibyte < 0)
            return 0;
        // A positive multibyte therefore means that length is at least 1, so pop_back has a byte
        // to remove.
        check(static_cast<uint32_t>(multibyte) <= length);
        // The entry's bytes (not its size byte) stay with the text.
        if (multibyte > 0)
            text.pop_back();
    }

    const uint32_t stepBits = transcodeStepBits(4096);
    // UTF-8 never needs more 16-bit units than it has bytes; the extra unit keeps the buffer
    // non-empty for empty text.
    const auto units = static_cast<uint32_t>(text.size() + 1);
    // The byte size is rounded up to whole words with one to spare: 10 bytes give (10 + 3) / 4 + 1
    // = 4 words. Word storage also gives the map its alignment.
    std::vector<uint32_t> mapWords((transcodeMapSize(units) + 3) / 4 + 1);
    auto* map = reinterpret_cast<TranscodeMap*>(mapWords.data());
    initTranscodeMap(map, 0, stepBits);
    std::vector<char16_t> output(units);
    // Lengths of 16-bit text are passed in bytes: the capacity goes in and the size produced comes
    // out.
    uint32_t outLength = units * 2;
    const auto textLength = static_cast<uint32_t>(text.size());
    if (transcodeFromUtf8(&outLength, text.data(), textLength, 65002, output.data(), map))
        return 0;
    const uint32_t produced = outLength / 2;
    check(map->unitCount == produced);
    uint32_t previous = 0;
    // The range includes produced itself, so the end position is mapped too, and previous requires
    // source offsets that never go backwards.
    for (uint32_t unit = 0; unit <= produced; ++unit) {
        uint32_t start = 0;
        const uint32_t source = mapOffset(unit, map, &start, kMapUnitsToSource);
        check(source <= textLength && source >= previous);
        previous = source;
        const uint32_t back = mapOffset(source, map, &start, kMapSourceToUnits);
        check(back <= produced);
    }
    // Offsets up to two past the end must still map inside the output: a 5-byte text is probed at
    // 0 and 7.
    for (uint32_t offset = 0; offset <= textLength + 2; offset += 7) {
        uint32_t start = 0;
        check(mapOffset(offset, map, &start, kMapSourceToUnits) <= produced);
    }
    // Back to UTF-8 and once more to 16-bit units: stable.
    uint32_t utf8Length = 0;
    // Without an output buffer this call only measures.
    transcodeToUtf8(&utf8Length, reinterpret_cast<const uint8_t*>(output.data()), outLength, 65002,
                    nullptr);
    std::vector<uint8_t> utf8(utf8Length + 1);
    // room enters as the capacity and afterwards serves as the input length of the conversion
    // back.
    uint32_t room = static_cast<uint32_t>(utf8.size());
    check(!transcodeToUtf8(&room, reinterpret_cast<const uint8_t*>(output.data()), outLength, 65002,
                           utf8.data()));
    std::vector<char16_t> again(room + 1);
    uint32_t againLength = static_cast<uint32_t>(again.size() * 2);
    check(!transcodeFromUtf8(&againLength, utf8.data(), room, 65002, again.data(), nullptr));
    check(againLength == outLength);
    for (uint32_t i = 0; i < produced; ++i)
        check(again[i] == output[i]);
    return 0;
}
