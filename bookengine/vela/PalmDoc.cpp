#include "bookengine/vela/PalmDoc.h"

#include "bookengine/vela/RecordDatabase.h"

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
    uint8_t window[kWindowSize];
    uint32_t pending = 0;
    uint32_t flushed = 0;
    uint32_t i = 0;
    bool ok = true;
    while (i < length) {
        const uint8_t b = data[i++];
        if (b >= 0x80) {
            if (b >= 0xC0) {
                window[pending] = ' ';
                window[pending + 1] = b ^ 0x80;
                pending += 2;
            } else {
                if (i >= length) {
                    ok = false;
                    break;
                }
                const uint8_t b1 = data[i++];
                const uint32_t distance = (static_cast<uint32_t>(b & 0x3F) << 5) | (b1 >> 3);
                const uint32_t count = (b1 & 7u) + 3;
                const uint32_t produced = flushed + pending;
                if (distance == 0 || distance > produced) {
                    ok = false;
                    break;
                }
                const uint32_t from = produced - distance;
                if (from >= flushed) {
                    // Inside the window; the copy may overlap what it writes.
                    const uint8_t* source = window + (from - flushed);
                    uint8_t* target = window + pending;
                    if (distance >= count) {
                        std::memcpy(target, source, count);
                    } else {
                        for (uint32_t k = 0; k < count; ++k)
                            target[k] = source[k];
                    }
                } else if (from + count <= flushed) {
                    std::memcpy(window + pending, written + from, count);
                } else {
                    for (uint32_t k = 0; k < count; ++k) {
                        const uint32_t at = from + k;
                        window[pending + k] =
                            at < flushed ? written[at] : window[at - flushed];
                    }
                }
                pending += count;
            }
        } else if (b >= 1 && b <= 8) {
            if (b > length - i) {
                ok = false;
                break;
            }
            std::memcpy(window + pending, data + i, b);
            i += b;
            pending += b;
        } else {
            window[pending++] = b;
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
