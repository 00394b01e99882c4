/*
 * Converts text between UTF-16 and byte code pages, and steps through UTF-8 and UTF-16 one
 * character at a time. wideToCodePage and codePageToWide treat a few pages specially and hand the
 * rest to the platform's converters; both return true on failure. Their size argument counts
 * bytes: capacity going in, bytes written coming out, or the bytes needed when the buffer was too
 * small, so a caller can enlarge it and call again. decodeUtf8Char reports bad or cut input
 * through its code point and count, and stepUtf8 turns that into an explicit flag.
 */
#include "bookengine/base/CodePage.h"

#include "bookengine/base/Cp1252Mapping.h"
#include "bookengine/base/Utf8Transcode.h"
#include "platform/base/Module.h"
#include "platform/codepage/WinCodePage.h"

#include <climits>
#include <memory>

namespace {

// Code page 65020, bytes 0x80-0x9F. The eight characters of 0x80-0x87 encode
// back to the same bytes, so they survive a round trip.
constexpr char16_t kEngineDecodeTable[32] = {
    0x2190, 0x2191, 0x2192, 0x2193, 0x201C, 0x201D, 0x2022, 0x2002, // 0x80-0x87
    0x2593, 0x2593, 0x2593, 0x2593, 0x2593, 0x2593, 0x0152, 0x2593, // 0x88-0x8F
    0x2593, 0x2593, 0x2593, 0x2593, 0x2593, 0x2593, 0x2593, 0x2593, // 0x90-0x97
    0x2593, 0x2593, 0x2593, 0x2593, 0x2593, 0x2593, 0x0153, 0x20AC, // 0x98-0x9F
};

// Sorted by character for lookupCharPair.
constexpr CharBytePair kEngineEncodeTable[13] = {
    {0x0152, 0x8E}, {0x0153, 0x9E}, {0x2002, 0x87}, {0x2011, 0x2D}, {0x201C, 0x84},
    {0x201D, 0x85}, {0x2022, 0x86}, {0x20AC, 0x9F}, {0x2190, 0x80}, {0x2191, 0x81},
    {0x2192, 0x82}, {0x2193, 0x83}, {0x2593, 0x89},
};

// The platform calls take int lengths. Understating a huge buffer is harmless, while a plain cast
// would make it negative.
int clampToInt(uint32_t value) {
    return value > static_cast<uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(value);
}

ConvertINetMultiByteToUnicodeFn mlangConverter() {
    // Looked up once, by the first thread to ask.
    static const ConvertINetMultiByteToUnicodeFn function =
        []() -> ConvertINetMultiByteToUnicodeFn {
        // The library is not released, which keeps the function pointer valid. A failed lookup is
        // remembered too, so later calls get null without another attempt.
        if (HMODULE library = LoadLibraryW(u"Mlang.dll"))
            return reinterpret_cast<ConvertINetMultiByteToUnicodeFn>(
                GetProcAddress(library, "ConvertINetMultiByteToUnicode"));
        return nullptr;
    }();
    return function;
}

} // namespace

void CodePageInfo::setCodePage(uint32_t page) {
    codePage = page;
    // Must come before the ranges are set, because set only ORs bits in and would mix with the
    // counts of an earlier page.
    for (uint8_t& b : trailTable)
        b = 0;
    // Packs the number of trail bytes for each lead byte into two bits, four lead bytes to a table
    // byte. For 0x81 with count 1 that is entry 0x20, shift 2, so 0x04 is ORed in. Counts go up to
    // 3, and the ranges of one page must not overlap.
    auto set = [this](unsigned first, unsigned last, unsigned count) {
        for (unsigned b = first; b <= last; ++b)
            trailTable[b >> 2] |= static_cast<uint8_t>(count << ((b & 3) * 2));
    };
    switch (page) {
    case 932:
        set(0x81, 0x9F, 1);
        set(0xE0, 0xFC, 1);
        break;
    case 936:
        set(0xA1, 0xFE, 1);
        break;
    case 949:
    case 950:
        set(0x81, 0xFE, 1);
        break;
    case 51932:
        set(0x8E, 0x8E, 1);
        set(0xA1, 0xFE, 1);
        set(0x8F, 0x8F, 2);
        break;
    case 65001:
        set(0xC0, 0xDF, 1);
        set(0xE0, 0xEF, 2);
        set(0xF0, 0xFF, 3);
        break;
    // Other pages keep an all-zero table, meaning that no byte has trail bytes.
    default:
        break;
    }
}

bool wideToCodePage(uint32_t* size, int32_t codePage, const char16_t* source, uint32_t sourceBytes,
                    uint8_t* destination, bool* lossy) {
    // Counts whole UTF-16 units; an odd last byte is ignored.
    const uint32_t n = sourceBytes / 2;
    const uint32_t capacity = *size;
    if (codePage == -1)
        codePage = kCodePageSystem;
    if (n == 0) {
        *size = 0;
        if (lossy)
            *lossy = false;
        return false;
    }
    if (codePage == kCodePage7Bit || codePage == kCodePageEngine) {
        // Both pages give exactly one byte per unit, so the size needed is known before anything
        // is converted.
        if (capacity < n || !destination) {
            *size = n;
            return true;
        }
        bool lost = false;
        for (uint32_t i = 0; i < n; ++i) {
            char16_t unit = source[i];
            if (codePage == kCodePage7Bit) {
                // Keeps the low seven bits: U+00E9 becomes 0x69, the letter "i", and counts as
                // lost.
                destination[i] = static_cast<uint8_t>(unit & 0x7F);
                lost = lost || unit > 0x7F;
            } else if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) {
                destination[i] = static_cast<uint8_t>(unit);
            } else {
                // No table entry has the value 0x20, so that result can only mean "not found" and
                // marks a loss. A real space takes the branch above and is not counted. U+2011
                // becomes a plain hyphen without being reported as lost.
                destination[i] = lookupCharPair(13, unit, kEngineEncodeTable, 0x20);
                lost = lost || destination[i] == 0x20;
            }
        }
        *size = n;
        if (lossy)
            *lossy = lost;
        return false;
    }
    if (n > static_cast<uint32_t>(INT_MAX))
        return true;
    // For UTF-8 the platform call rejects WC_COMPOSITECHECK and a used-default pointer with an
    // invalid-parameter error, so neither is passed and lossy comes back false.
    const uint32_t flags = codePage == kCodePageUtf8 ? 0 : WC_COMPOSITECHECK;
    const bool askDefault = lossy && codePage != kCodePageUtf8;
    // A capacity of 0 would make the call return the size needed instead of converting, and that
    // would be taken for success below.
    if (capacity != 0 && destination) {
        int32_t usedDefault = 0;
        int written =
            WideCharToMultiByte(static_cast<uint32_t>(codePage), flags, source, static_cast<int>(n),
                                reinterpret_cast<char*>(destination), clampToInt(capacity), nullptr,
                                askDefault ? &usedDefault : nullptr);
        if (written > 0) {
            if (lossy)
                *lossy = askDefault && usedDefault != 0;
            *size = static_cast<uint32_t>(written);
            return false;
        }
        // Only a short buffer goes on to the measuring call; any other error returns with the size
        // untouched.
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER)
            return true;
    }
    int needed = WideCharToMultiByte(static_cast<uint32_t>(codePage), flags, source,
                                     static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    // The size is only ever raised, so a null destination with a large enough capacity fails and
    // leaves the size as it was.
    if (needed > 0 && static_cast<uint32_t>(needed) > capacity)
        *size = static_cast<uint32_t>(needed);
    return true;
}

bool codePageToWide(uint32_t sourceBytes, const uint8_t* source, int32_t codePage,
                    char16_t* destination, uint32_t* size) {
    const uint32_t n = sourceBytes;
    // Without a destination the capacity counts as 0, which leads to the paths that only report a
    // size.
    const uint32_t capacity = destination ? *size : 0;
    if (codePage == -1)
        codePage = kCodePageSystem;
    if (n == 0) {
        *size = 0;
        return false;
    }
    if (codePage == kCodePage7Bit || codePage == kCodePageEngine || codePage == kCodePageUtf8) {
        // One unit per source byte is the most these pages can give, since a 4-byte UTF-8 sequence
        // makes two units. The full amount is demanded up front: bytes C3 A9 need a capacity of 4,
        // though one unit is written. The 64-bit product cannot overflow.
        const uint64_t needed = 2ull * n;
        if (capacity / 2 < n) {
            if (needed <= UINT32_MAX)
                *size = static_cast<uint32_t>(needed);
            return true;
        }
        if (codePage == kCodePageUtf8) {
            uint32_t written = capacity;
            bool failed =
                transcodeFromUtf8(&written, source, n, kCodePageUtf16, destination, nullptr);
            *size = written;
            return failed;
        }
        for (uint32_t i = 0; i < n; ++i) {
            uint8_t b = source[i];
            if (codePage == kCodePage7Bit)
                destination[i] = static_cast<char16_t>(b & 0x7F);
            else
                destination[i] = (b >= 0x80 && b <= 0x9F) ? kEngineDecodeTable[b - 0x80] : b;
        }
        *size = static_cast<uint32_t>(needed);
        return false;
    }
    if (n > static_cast<uint32_t>(INT_MAX))
        return true;
    const char* bytes = reinterpret_cast<const char*>(source);
    // With no room for even one unit the call would be a size query, whose positive result would
    // look like converted text.
    bool measure = capacity / 2 == 0;
    if (!measure) {
        int units = MultiByteToWideChar(static_cast<uint32_t>(codePage), MB_PRECOMPOSED, bytes,
                                        static_cast<int>(n), destination, clampToInt(capacity / 2));
        if (units > 0) {
            *size = 2u * static_cast<uint32_t>(units);
            return false;
        }
        measure = GetLastError() == ERROR_INSUFFICIENT_BUFFER;
    }
    if (measure) {
        int units = MultiByteToWideChar(static_cast<uint32_t>(codePage), MB_PRECOMPOSED, bytes,
                                        static_cast<int>(n), nullptr, 0);
        if (units > 0) {
            const uint64_t needed = 2ull * static_cast<uint64_t>(units);
            // The required size is reported and the call still fails, since nothing usable was
            // written.
            if (needed > capacity && needed <= UINT32_MAX)
                *size = static_cast<uint32_t>(needed);
            return true;
        }
    }
    // Reads the error of the last MultiByteToWideChar call, so no other platform call may come
    // between.
    if (GetLastError() != ERROR_INVALID_PARAMETER)
        return true;
    // The code page is unknown to the platform: the run-time converter, when
    // it is there, may know it.
    ConvertINetMultiByteToUnicodeFn convert = mlangConverter();
    if (!convert)
        return true;
    uint32_t mode = 0;
    int32_t sourceSize = static_cast<int32_t>(n);
    if (capacity / 2 != 0) {
        int32_t units = clampToInt(capacity / 2);
        if (convert(&mode, static_cast<uint32_t>(codePage), bytes, &sourceSize, destination,
                    &units) == 0) {
            *size = 2u * static_cast<uint32_t>(units);
            return false;
        }
        return true;
    }
    // The unit count passed below is twice n and must fit in an int32_t.
    if (n > static_cast<uint32_t>(INT_MAX / 2))
        return true;
    // Converts into a scratch buffer of two units per source byte only to learn the size. The text
    // is dropped, and the caller gets true and the size for its next call.
    std::unique_ptr<char16_t[]> scratch(new (std::nothrow) char16_t[2ull * n]);
    if (!scratch)
        return true;
    int32_t units = static_cast<int32_t>(2 * n);
    if (convert(&mode, static_cast<uint32_t>(codePage), bytes, &sourceSize, scratch.get(),
                &units) == 0)
        *size = 2u * static_cast<uint32_t>(units);
    return true;
}

// Returns the bytes to advance by and is 0 only for empty input. A code point of 0 means a real
// zero byte, skipped stray continuation bytes or a sequence cut off by the end. Bytes 80 80 41
// give 2 and code point 0, leaving the "A" for the next call.
uint32_t decodeUtf8Char(uint32_t available, uint32_t* codePoint, const uint8_t* bytes) {
    *codePoint = 0;
    uint32_t skipped = 0;
    while (skipped < available && (bytes[skipped] & 0xC0) == 0x80)
        ++skipped;
    if (skipped)
        return skipped;
    if (available == 0)
        return 0;
    const uint8_t lead = bytes[0];
    if (lead < 0x80) {
        *codePoint = lead;
        return 1;
    }
    if (lead >= 0xF8) {
        // 5- and 6-byte forms never hold a Unicode character; 0xFE and 0xFF
        // are never lead bytes.
        *codePoint = kReplacementChar;
        return 1;
    }
    uint32_t length;
    uint32_t value;
    if (lead < 0xE0) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead < 0xF0) {
        length = 3;
        value = lead & 0x0F;
    } else {
        length = 4;
        value = lead & 0x07;
    }
    for (uint32_t i = 1; i < length; ++i) {
        if (i >= available)
            return available; // cut short by the end: the rest comes later
        if ((bytes[i] & 0xC0) != 0x80) {
            *codePoint = kReplacementChar;
            // Stops in front of the byte that does not fit, so it is decoded in its own right: E2
            // 41 gives U+FFFD for one byte, then "A".
            return i;
        }
        // Each continuation byte adds six bits. E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        value = (value << 6) | (bytes[i] & 0x3F);
    }
    // The smallest value for each length, which catches overlong forms. C0 80 decodes to 0, below
    // 0x80, and becomes U+FFFD, so a nonzero lead byte does not produce a decoded 0; stepUtf8
    // relies on this.
    static constexpr uint32_t kMinimum[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < kMinimum[length] || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF)
        value = kReplacementChar;
    *codePoint = value;
    return length;
}

// The destination needs room for up to four bytes. Surrogates and values past U+10FFFF are written
// as U+FFFD, three bytes, which agrees with utf8CharLength. U+1F600 gives F0 9F 98 80.
uint32_t encodeUtf8Char(uint32_t codePoint, uint8_t* destination) {
    if (codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        codePoint = kReplacementChar;
    if (codePoint < 0x80) {
        destination[0] = static_cast<uint8_t>(codePoint);
        return 1;
    }
    if (codePoint < 0x800) {
        destination[0] = static_cast<uint8_t>(0xC0 | (codePoint >> 6));
        destination[1] = static_cast<uint8_t>(0x80 | (codePoint & 0x3F));
        return 2;
    }
    if (codePoint < 0x10000) {
        destination[0] = static_cast<uint8_t>(0xE0 | (codePoint >> 12));
        destination[1] = static_cast<uint8_t>(0x80 | ((codePoint >> 6) & 0x3F));
        destination[2] = static_cast<uint8_t>(0x80 | (codePoint & 0x3F));
        return 3;
    }
    destination[0] = static_cast<uint8_t>(0xF0 | (codePoint >> 18));
    destination[1] = static_cast<uint8_t>(0x80 | ((codePoint >> 12) & 0x3F));
    destination[2] = static_cast<uint8_t>(0x80 | ((codePoint >> 6) & 0x3F));
    destination[3] = static_cast<uint8_t>(0x80 | (codePoint & 0x3F));
    return 4;
}

uint32_t utf8CharLength(uint32_t codePoint) {
    if (codePoint < 0x80)
        return 1;
    if (codePoint < 0x800)
        return 2;
    if (codePoint < 0x10000 || codePoint > 0x10FFFF)
        return 3; // values above U+10FFFF are written as U+FFFD
    return 4;
}

// Judges by the lead byte alone, so the result can reach past the end of the text. It is at least
// 1, even for a continuation byte, which keeps a loop moving. The long forms count in full here:
// 0xF8 gives 5, where decodeUtf8Char takes a single byte.
uint32_t utf8SequenceLength(uint8_t lead) {
    if (lead < 0x80)
        return 1;
    if (lead < 0xC0)
        return 1;
    if (lead < 0xE0)
        return 2;
    if (lead < 0xF0)
        return 3;
    if (lead < 0xF8)
        return 4;
    if (lead < 0xFC)
        return 5;
    if (lead < 0xFE)
        return 6;
    if (lead == 0xFE)
        return 7;
    return 1;
}

uint32_t utf16Encode(uint32_t codePoint, char16_t* destination) {
    if (codePoint <= 0xFFFF) {
        destination[0] = static_cast<char16_t>(codePoint);
        return 1;
    }
    // U+1F600 less 0x10000 is 0xF600, giving D83D and DE00. The low half needs no subtraction, as
    // 0x10000 has its low ten bits clear. Values past U+10FFFF are not checked and would lose
    // their upper bits to the mask.
    destination[0] = static_cast<char16_t>(0xD800 + (((codePoint - 0x10000) >> 10) & 0x3FF));
    destination[1] = static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF));
    return 2;
}

uint32_t utf16UnitCount(uint32_t codePoint) {
    return codePoint > 0xFFFF ? 2 : 1;
}

Utf8Step stepUtf8(const uint8_t* text, uint32_t length, uint32_t at) {
    if (at >= length)
        return {0, 0, false};
    const uint8_t b = text[at];
    if ((b & 0xC0) == 0x80) {
        // A stray continuation byte inside the text counts as one U+FFFD. At the very start, the
        // whole run is skipped and no character is reported, as for the tail of a sequence that
        // began earlier.
        if (at != 0)
            return {1, kReplacementChar, true};
        uint32_t codePoint;
        return {decodeUtf8Char(length, &codePoint, text), 0, false};
    }
    uint32_t codePoint;
    uint32_t used = decodeUtf8Char(length - at, &codePoint, text + at);
    // Continuation bytes were handled above, so a 0 from a nonzero byte can only be a sequence cut
    // off by the end. A real zero byte is returned as a character.
    if (codePoint == 0 && b != 0)
        return {used, 0, false};
    return {used, codePoint, true};
}
