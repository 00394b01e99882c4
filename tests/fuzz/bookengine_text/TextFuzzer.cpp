// UTF-8 decoding and encoded-text conversion over arbitrary bytes. The first
// byte picks the code page the rest is taken in.
#include "bookengine/base/CodePage.h"
#include "bookengine/base/EncodedString.h"
#include "bookengine/base/Utf8Transcode.h"
#include "bookengine/base/WideString.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// The first input byte modulo 11 indexes this list, so adding, removing or moving an entry changes
// the code page that a saved input runs with.
const int32_t kCodePages[] = {65001, 65002, 1252, 932, 936, 949, 950, 51932, 20105, 65020, -1};

// Traps instead of using assert, so the checks stay active in builds that define NDEBUG.
void check(bool condition) {
    if (!condition)
        __builtin_trap();
}

void fuzzUtf8(const uint8_t* data, uint32_t size) {
    // The character decoder never reads past what it is given.
    for (uint32_t at = 0; at < size;) {
        uint32_t codePoint;
        uint32_t used = decodeUtf8Char(size - at, &codePoint, data + at);
        // The lower bound makes the loop advance. The upper bound keeps at from passing size,
        // where the unsigned size - at would wrap to a huge length.
        check(used >= 1 && used <= size - at);
        check(codePoint <= 0x10FFFF);
        at += used;
    }
    // Measured conversions fit exactly in what the measure asked for.
    for (int32_t target : {65002, 1252, 65001}) {
        uint32_t needed = 0;
        // With no output buffer the call only measures, leaving the byte count in needed.
        transcodeFromUtf8(&needed, data, size, target, nullptr, nullptr);
        std::vector<uint8_t> out(needed);
        uint32_t written = needed;
        // Zero means success here. The length goes in as the room available and comes back as the
        // bytes written.
        check(!transcodeFromUtf8(&written, data, size, target, out.data(), nullptr));
        check(written <= needed);
    }
    // Decoding, encoding and decoding again gives the first decoding.
    uint32_t bytes = 2 * size;
    // One unit for each input byte is enough for valid text: a one-byte character takes one unit,
    // and a four-byte one takes two, a surrogate pair. The extra unit keeps the vector from being
    // empty when size is 0.
    std::vector<char16_t> units(size + 1);
    if (codePageToWide(size, data, 65001, units.data(), &bytes))
        return;
    // The conversion has replaced the capacity in bytes with the size it produced, so half of it
    // is the number of units.
    uint32_t n = bytes / 2;
    uint32_t encodedSize = 0;
    wideToCodePage(&encodedSize, 65001, units.data(), n * 2, nullptr, nullptr);
    std::vector<uint8_t> encoded(encodedSize + 1);
    uint32_t encodedBytes = encodedSize;
    if (n && wideToCodePage(&encodedBytes, 65001, units.data(), n * 2, encoded.data(), nullptr))
        return;
    if (!n)
        encodedBytes = 0;
    std::vector<char16_t> again(encodedBytes + 1);
    uint32_t againBytes = 2 * encodedBytes;
    if (encodedBytes)
        check(!codePageToWide(encodedBytes, encoded.data(), 65001, again.data(), &againBytes));
    else
        againBytes = 0;
    // Lone surrogates become U+FFFD on encoding, so compare after that step.
    for (uint32_t i = 0; i < n; ++i)
        if (units[i] >= 0xD800 && units[i] <= 0xDFFF) {
            // D83D followed by DE00 counts as a pair, and the extra step over DE00 keeps it from
            // being judged as a lone half. D83D at the end of the text ends the comparison.
            bool paired =
                units[i] <= 0xDBFF && i + 1 < n && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF;
            if (paired)
                ++i;
            else
                return;
        }
    // Must come before memcmp, which reads n * 2 bytes from both buffers.
    check(againBytes == n * 2);
    check(std::memcmp(again.data(), units.data(), n * 2) == 0);
}

void fuzzEncodedString(const uint8_t* data, uint32_t size, int32_t codePage) {
    EncodedString text;
    text.setText(data, size, codePage);
    uint32_t count = text.charCount();
    // Holds as long as a character takes at least one byte in the code page chosen.
    check(count <= size);
    uint32_t steps = 0;
    for (text.scanNext(); text.scanState() != kScanAtEnd && text.isOk(); text.scanNext()) {
        check(text.cursor() >= 0 && static_cast<uint32_t>(text.cursor()) < text.length());
        // A scan that stops advancing without reporting the end or an error would loop forever;
        // this bound turns it into a trap.
        check(++steps <= size);
    }
    // The scan may have stopped on an error, which should not carry over into the selection.
    text.clearErrors();
    // A count of 10 gives the arguments 3 and 6; a count of 0 gives 0 and 1, so selecting in an
    // empty text is tried too.
    text.selectChars(count / 3, count / 2 + 1);
    check(text.readPosition() <= text.readLimit() && text.readLimit() <= text.length());

    EncodedString pattern;
    // Up to three bytes from the start of the same input, so that find and replace can meet
    // matching bytes.
    pattern.setText(data, size < 3 ? size : 3, codePage);
    // Copied before the replace below, so the UTF-16 conversion starts from text that the replace
    // has not altered.
    EncodedString copy(text);
    copy.compare(text, false, false);
    text.selectAll();
    text.find(pattern);
    EncodedString replacement("\xE2\x80\xA6");
    text.selectAll();
    text.replace(pattern, replacement, 4);

    EncodedString wide(copy);
    wide.setQuiet(true);
    if (wide.toUtf16()) {
        // 16-bit input is taken as it stands, odd length included.
        check(codePage == 65002 || wide.length() % 2 == 0);
        WideString w;
        w.assign(wide);
        std::string utf8;
        w.toUtf8(utf8);
        EncodedString back(wide);
        back.convert(kEncodingMultiByte, 65001);
        back.convert(kEncodingSingleByte, 1252);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4096)
        return 0;
    // A first byte of 13 leaves 2, which picks 1252.
    const int32_t codePage = kCodePages[data[0] % (sizeof kCodePages / sizeof kCodePages[0])];
    const uint8_t* text = data + 1;
    const uint32_t length = static_cast<uint32_t>(size - 1);
    if (codePage == 65001)
        fuzzUtf8(text, length);
    fuzzEncodedString(text, length, codePage);
    return 0;
}
