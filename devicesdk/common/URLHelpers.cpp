/*
 * Percent-encodes and decodes URL text one byte at a time, so a multi-byte character becomes
 * several escapes. Encoding tests each byte against a bit table built once and shared; decoding
 * reads hexadecimal digits of either case through hexValue.
 */
#include "devicesdk/common/URLHelpers.h"

#include <bitset>

namespace TarvelDevice {
namespace Common {

namespace {

using ByteSet = std::bitset<256>;

ByteSet makeUnreserved() {
    static const char kUnreserved[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-~";
    ByteSet set;
    for (const char* p = kUnreserved; *p != '\0'; ++p) {
        set.set(static_cast<unsigned char>(*p));
    }
    return set;
}

// Built once, on first use, so that encoding works from any static constructor too.
const ByteSet& unreserved() {
    static const ByteSet set = makeUnreserved();
    return set;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace

std::string URLHelpers::encode(const std::string& text, const std::string& extraCharacters) {
    static const char kHex[] = "0123456789ABCDEF";
    // Works on a copy, so the extra characters of one call do not leak into the shared table.
    ByteSet allowed = unreserved();
    for (char c : extraCharacters) {
        // Where char is signed, a byte from 0x80 up would be negative and become an index far past
        // 255; the cast keeps it in 0 to 255.
        allowed.set(static_cast<unsigned char>(c));
    }
    std::string result;
    result.reserve(text.size());
    for (char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (allowed.test(byte)) {
            result += c;
        } else {
            result += '%';
            // "/" is 0x2F: the high half gives "2" and the low half "F", hence "%2F".
            result += kHex[byte >> 4];
            result += kHex[byte & 0x0F];
        }
    }
    return result;
}

std::string URLHelpers::decode(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            const int value = high * 16 + low;
            // A bad digit yields -1, so "%4G" is copied as it stands. "%00" is kept too, since a
            // decoded zero byte would end the text early for C-string readers.
            if (high >= 0 && low >= 0 && value != 0) {
                result += static_cast<char>(value);
                i += 2;
                continue;
            }
        }
        result += text[i];
    }
    return result;
}

} // namespace Common
} // namespace TarvelDevice
