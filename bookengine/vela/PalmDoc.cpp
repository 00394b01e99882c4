#include "bookengine/vela/PalmDoc.h"

#include "bookengine/base/RecordDatabase.h"

#include <cstring>

namespace {

// The fast loop runs while every code it may take (a literal step and the
// back-reference after it) can over-copy without leaving the input or the
// record: a literal run reads 8 input bytes after its code and a step writes
// at most 8 + 16 bytes past the output position.
constexpr uint32_t kInputMargin = 16;
constexpr uint32_t kOutputMargin = 32;

bool isBackReference(uint32_t b) {
    return b - 0x80 < 0x40;
}

// distance = ((b0 & 0x3F) << 5) | (b1 >> 3), count = (b1 & 7) + 3
uint32_t distanceOf(uint32_t b0, uint32_t b1) {
    return ((b0 & 0x3F) << 5) | (b1 >> 3);
}

// Two bytes in one store (two byte stores cost the fast loop a few percent).
inline void storeTwo(uint8_t* at, uint32_t first, uint32_t second) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    const auto both = static_cast<uint16_t>((first & 0xFF) | ((second & 0xFF) << 8));
#else
    const auto both = static_cast<uint16_t>(((first & 0xFF) << 8) | (second & 0xFF));
#endif
    std::memcpy(at, &both, 2);
}

// Takes the back-reference b0 b1 at out + *op, writing 16 bytes (the caller
// has room for them); false for a distance of 0 or beyond the output.
inline bool copyReferenceWide(uint8_t* out, uint32_t* op, uint32_t b0, uint32_t b1) {
    const uint32_t distance = distanceOf(b0, b1);
    const uint32_t count = (b1 & 7) + 3;
    if (__builtin_expect(distance - 1 >= *op, 0))
        return false;
    uint8_t* target = out + *op;
    const uint8_t* source = target - distance;
    if (__builtin_expect(distance >= 8, 1)) {
        // Each 8-byte move reads only bytes written before it.
        std::memcpy(target, source, 8);
        std::memcpy(target + 8, source + 8, 8);
    } else {
        // The copy repeats the last 1 to 7 bytes.
        for (uint32_t k = 0; k < count; ++k)
            target[k] = source[k];
    }
    *op += count;
    return true;
}

} // namespace

uint32_t palmDocDecodedLength(const uint8_t* data, uint32_t length, bool* malformed) {
    uint64_t produced = 0;
    uint32_t i = 0;
    bool bad = false;
    while (i < length) {
        const uint8_t b = data[i++];
        if (isBackReference(b)) {
            if (i >= length) {
                bad = true;
                break;
            }
            const uint8_t b1 = data[i++];
            const uint32_t distance = distanceOf(b, b1);
            if (distance == 0 || distance > produced) {
                bad = true;
                break;
            }
            produced += (b1 & 7u) + 3;
        } else if (b >= 0xC0) {
            produced += 2;
        } else if (b >= 1 && b <= 8) {
            if (b > length - i) {
                bad = true;
                break;
            }
            i += b;
            produced += b;
        } else {
            ++produced;
        }
    }
    if (malformed)
        *malformed = bad;
    return produced > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(produced);
}

bool palmDocDecode(PdbRecord* output, const uint8_t* data, uint32_t length,
                   uint32_t* decodedLength) {
    uint8_t* const out = output->writableData();
    const uint32_t capacity = out ? output->size() : 0;
    uint32_t op = 0;
    uint32_t i = 0;
    bool ok = true;

    // Wide copies while both ends have room; every code is still checked.
    if (length >= kInputMargin && capacity >= kOutputMargin) {
        const uint32_t inputEnd = length - kInputMargin;
        const uint32_t outputEnd = capacity - kOutputMargin;
        while (i <= inputEnd && op <= outputEnd) {
            const uint32_t b = data[i];
            if (isBackReference(b)) {
                if (!copyReferenceWide(out, &op, b, data[i + 1])) {
                    ok = false;
                    break;
                }
                i += 2;
                continue;
            }
            if (__builtin_expect(b - 1 < 8, 0)) {
                // A literal run of 1 to 8 bytes.
                std::memcpy(out + op, data + i + 1, 8);
                op += b;
                i += 1 + b;
            } else {
                // A literal byte, or a space and a letter, without a branch:
                // the second byte is kept only for the pair.
                const bool pair = b >= 0xC0;
                storeTwo(out + op, pair ? ' ' : b, b ^ 0x80);
                op += 1 + pair;
                ++i;
            }
            // A back-reference after literals is taken in the same step.
            const uint32_t next = data[i];
            if (isBackReference(next)) {
                if (!copyReferenceWide(out, &op, next, data[i + 1])) {
                    ok = false;
                    break;
                }
                i += 2;
            }
        }
    }

    // The last codes, each checked against both ends and copied exactly.
    while (ok && i < length) {
        const uint32_t b = data[i];
        if (isBackReference(b)) {
            if (i + 1 >= length) {
                ok = false;
                break;
            }
            const uint32_t b1 = data[i + 1];
            const uint32_t distance = distanceOf(b, b1);
            const uint32_t count = (b1 & 7) + 3;
            if (distance - 1 >= op || count > capacity - op) {
                ok = false;
                break;
            }
            for (uint32_t k = 0; k < count; ++k)
                out[op + k] = out[op + k - distance];
            op += count;
            i += 2;
        } else if (b >= 0xC0) {
            if (2 > capacity - op) {
                ok = false;
                break;
            }
            out[op] = ' ';
            out[op + 1] = static_cast<uint8_t>(b ^ 0x80);
            op += 2;
            ++i;
        } else if (b - 1 < 8) {
            if (b > length - i - 1 || b > capacity - op) {
                ok = false;
                break;
            }
            std::memcpy(out + op, data + i + 1, b);
            op += b;
            i += 1 + b;
        } else {
            if (op >= capacity) {
                ok = false;
                break;
            }
            out[op++] = static_cast<uint8_t>(b);
            ++i;
        }
    }
    *decodedLength = op;
    return ok;
}
