#include "bookengine/vela/PalmDoc.h"

#include "bookengine/base/RecordDatabase.h"

#include <cstring>

namespace {
constexpr uint32_t kWindowSize = 64;
constexpr uint32_t kFlushThreshold = 54;
} // namespace

uint32_t palmDocDecodedLength(const uint8_t* data, uint32_t length, bool* malformed) {
    uint64_t produced = 0;
    uint32_t i = 0;
    bool bad = false;
    while (i < length) {
        const uint8_t b = data[i++];
        if (b >= 0x80 && b < 0xC0) {
            if (i >= length) {
                bad = true;
                break;
            }
            const uint8_t b1 = data[i++];
            const uint32_t distance = (static_cast<uint32_t>(b & 0x3F) << 5) | (b1 >> 3);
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
    const uint8_t* written = output->data();
    // The window has room past its 64 bytes so that copies may move 8 bytes
    // at a time and keep only what they need.
    uint8_t window[kWindowSize + 24] = {};
    uint32_t pending = 0;
    uint32_t flushed = 0;
    uint32_t i = 0;
    bool ok = true;
    while (i < length) {
        const uint8_t b = data[i++];
        if (__builtin_expect(b >= 0x80 && b < 0xC0, 1)) {
            // Back-references are the commonest codes of compressed prose.
            if (__builtin_expect(i >= length, 0)) {
                ok = false;
                break;
            }
            const uint8_t b1 = data[i++];
            const uint32_t distance = (static_cast<uint32_t>(b & 0x3F) << 5) | (b1 >> 3);
            const uint32_t count = (b1 & 7u) + 3;
            const uint32_t produced = flushed + pending;
            // distance 0 or beyond the bytes produced, in one test
            if (__builtin_expect(distance - 1 >= produced, 0)) {
                ok = false;
                break;
            }
            const uint32_t from = produced - distance;
            uint8_t* target = window + pending;
            if (__builtin_expect(from + 16 <= flushed, 1)) {
                // From the bytes already in the record; 16 bytes move, only
                // count are kept.
                std::memcpy(target, written + from, 8);
                std::memcpy(target + 8, written + from + 8, 8);
            } else if (from + count <= flushed) {
                std::memcpy(target, written + from, count);
            } else if (from >= flushed) {
                // Inside the window; the copy may overlap what it writes.
                const uint8_t* source = window + (from - flushed);
                if (distance >= 8) {
                    std::memcpy(target, source, 8);
                    std::memcpy(target + 8, source + 8, 8);
                } else {
                    for (uint32_t k = 0; k < count; ++k)
                        target[k] = source[k];
                }
            } else {
                for (uint32_t k = 0; k < count; ++k) {
                    const uint32_t at = from + k;
                    target[k] = at < flushed ? written[at] : window[at - flushed];
                }
            }
            pending += count;
        } else if (static_cast<uint8_t>(b - 9) < 0x77 || b == 0) {
            window[pending++] = b;
        } else if (b >= 0xC0) {
            window[pending] = ' ';
            window[pending + 1] = b ^ 0x80;
            pending += 2;
        } else {
            if (b > length - i) {
                ok = false;
                break;
            }
            if (length - i >= 8)
                std::memcpy(window + pending, data + i, 8);
            else
                std::memcpy(window + pending, data + i, b);
            i += b;
            pending += b;
        }
        if (pending >= kFlushThreshold) {
            if (!output->write(flushed, window, pending)) {
                ok = false;
                pending = 0;
                break;
            }
            flushed += pending;
            pending = 0;
        }
    }
    if (pending) {
        if (output->write(flushed, window, pending))
            flushed += pending;
        else
            ok = false;
    }
    *decodedLength = flushed;
    return ok;
}
