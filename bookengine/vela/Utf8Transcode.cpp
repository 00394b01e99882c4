/*
 * Converts a stretch of UTF-8 into a buffer the caller provides. transcodeFromUtf8() skips a
 * leading fragment, runs measure() only when the buffer might be too small, and then hands over to
 * one writing loop or a plain copy. measure(), toUnits() and toCp1252() decode through the same
 * nextCodePoint() and must stay in step, since the writers do not check the capacity themselves
 * and rely on the size worked out before.
 */
#include "bookengine/vela/Utf8Transcode.h"

#include "bookengine/base/CodePage.h"
#include "bookengine/layout/Cp1252Mapping.h"

#include <cstring>

namespace {

uint32_t leadingContinuationBytes(const uint8_t* data, uint32_t length) {
    uint32_t i = 0;
    while (i < length && (data[i] & 0xC0) == 0x80)
        ++i;
    return i;
}

// Tests the top bits of eight bytes at once, in which byte order plays no part. memcpy permits any
// alignment, but eight bytes must be readable at p.
bool isAsciiWord(const uint8_t* p) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return (word & 0x8080808080808080ull) == 0;
}

// Decodes one character at data[i] (not at the text's start) into a code
// point; false when the bytes give no character (a cut-short end).
inline bool nextCodePoint(const uint8_t* data, uint32_t length, uint32_t& i, uint32_t& codePoint) {
    const uint8_t b = data[i];
    // Two-byte characters are decoded directly: C3 A9 gives U+00E9. C0 and C1 are left out because
    // they could only begin overlong forms.
    if (b >= 0xC2 && b < 0xE0 && i + 1 < length && (data[i + 1] & 0xC0) == 0x80) {
        codePoint = ((b & 0x1Fu) << 6) | (data[i + 1] & 0x3Fu);
        i += 2;
        return true;
    }
    // E0 and ED go to stepUtf8() instead, as their second byte has a narrower range that rules out
    // overlong forms and surrogates. E2 82 AC is taken here and gives U+20AC.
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
        // Stops at the first word holding a non-ASCII byte or when fewer than 8 bytes are left;
        // the code below then takes a single character.
        while (i + 8 <= length && isAsciiWord(data + i)) {
            for (int k = 0; k < 8; ++k)
                out[o + k] = data[i + k];
            o += 8;
            i += 8;
        }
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
        // The test must come before the cast, which would cut a larger code point down to an
        // unrelated 16-bit one.
        if (nextCodePoint(data, length, i, codePoint))
            out[o++] = codePoint > 0xFFFF ? 0x95 : toCp1252Char(static_cast<char16_t>(codePoint));
    }
    written = o;
}

} // namespace

bool transcodeFromUtf8(uint32_t* outLength, const uint8_t* data, uint32_t length,
                       int32_t targetCodePage, void* output, TranscodeMap* map) {
    if (map)
        return true;
    if (targetCodePage != kCodePage1252 && targetCodePage != kCodePageUtf16 &&
        targetCodePage != kCodePageUtf8)
        return true;
    // Without an output the capacity is 0, which turns the call into a size query: it returns true
    // with the bytes needed in *outLength, or false when none are.
    const uint32_t capacity = output ? *outLength : 0;
    if (length == 0 || !data) {
        *outLength = 0;
        return false;
    }
    const uint32_t start = leadingContinuationBytes(data, length);

    // Each input byte gives at most one output unit, so an output of that
    // size needs no measuring.
    const uint64_t bound = targetCodePage == kCodePageUtf16 ? 2ull * length : length;
    // For C3 A9 to 16-bit units the bound is 4 bytes but the need is 2, so a capacity of 2 is
    // measured and accepted.
    if (capacity < bound) {
        const uint64_t needed = targetCodePage == kCodePageUtf8
                                    ? length - start
                                    : measure(data, length, start, targetCodePage);
        if (needed > capacity) {
            *outLength = needed > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(needed);
            return true;
        }
        if (needed == 0) {
            // Only bytes that give no character: nothing to write.
            *outLength = 0;
            return false;
        }
    }
    uint32_t written = 0;
    if (targetCodePage == kCodePageUtf16) {
        toUnits(data, length, start, static_cast<char16_t*>(output), written);
    } else if (targetCodePage == kCodePage1252) {
        toCp1252(data, length, start, static_cast<uint8_t*>(output), written);
    } else {
        written = length - start;
        if (written)
            std::memcpy(output, data + start, written);
    }
    *outLength = written;
    return false;
}
