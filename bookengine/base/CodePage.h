#pragma once
// The engine's code pages, the lead-byte table of the multi-byte ones, the
// two conversions between a code page and 16-bit text, and the UTF-8 and
// UTF-16 code-point functions.

#include <cstdint>

constexpr int32_t kCodePageSystem = 0;     // the system code page
constexpr int32_t kCodePage1252 = 1252;    // Windows Western European
constexpr int32_t kCodePage7Bit = 20105;   // each byte's low 7 bits
constexpr int32_t kCodePageUtf8 = 65001;   // UTF-8
constexpr int32_t kCodePageUtf16 = 65002;  // 16-bit units in memory order (engine marker)
constexpr int32_t kCodePageEngine = 65020; // the engine's own 8-bit code page

constexpr uint32_t kReplacementChar = 0xFFFD;

struct CodePageInfo {
    uint32_t codePage = 0;
    uint8_t trailTable[64] = {};

    // Stores the code page and rebuilds the trail table.
    void setCodePage(uint32_t page);
    // Bytes that follow the lead byte in the same character (0-3).
    unsigned trailCount(uint8_t lead) const {
        return (trailTable[lead >> 2] >> ((lead & 3) * 2)) & 3u;
    }
};

// 16-bit text (sourceBytes / 2 units) to a code page. *size: in, the
// destination capacity in bytes; out, the bytes written, or the bytes needed
// when the destination is too small. Returns false on success, true on
// failure. *lossy (when asked) tells whether a character had no
// representation. Code page -1 and 0 are the system code page.
bool wideToCodePage(uint32_t* size, int32_t codePage, const char16_t* source, uint32_t sourceBytes,
                    uint8_t* destination, bool* lossy);

// Bytes of a code page to 16-bit text. *size: in, the destination capacity
// in bytes; out, the bytes written (2 per unit) or needed. Returns false on
// success, true on failure.
bool codePageToWide(uint32_t sourceBytes, const uint8_t* source, int32_t codePage,
                    char16_t* destination, uint32_t* size);

// Decodes one UTF-8 character from `available` bytes; gives the bytes
// consumed. Leading continuation bytes are skipped (their count, code point
// 0), so text may start inside a character; a character cut short by the end
// gives the bytes left and code point 0. Malformed forms (overlong, surrogate,
// above U+10FFFF, bad continuation byte, 0xFE/0xFF, any 5- or 6-byte form)
// give U+FFFD: for a bad continuation byte the bytes before it are consumed,
// a 5- or 6-byte lead is consumed alone (its continuation bytes follow as
// stray bytes), others consume the whole form.
uint32_t decodeUtf8Char(uint32_t available, uint32_t* codePoint, const uint8_t* bytes);

// Writes one code point as UTF-8 (1 to 4 bytes); a surrogate or a value
// above U+10FFFF is written as U+FFFD.
uint32_t encodeUtf8Char(uint32_t codePoint, uint8_t* destination);

// The bytes encodeUtf8Char writes for a code point.
uint32_t utf8CharLength(uint32_t codePoint);

// The sequence length a lead byte announces (continuation bytes and 0xFF: 1).
uint32_t utf8SequenceLength(uint8_t lead);

// Writes a code point as one or two 16-bit units; gives the count.
uint32_t utf16Encode(uint32_t codePoint, char16_t* destination);
uint32_t utf16UnitCount(uint32_t codePoint);

// One step of a UTF-8 text: what the text from `at` holds. A stray
// continuation byte inside the text is one U+FFFD; at the start of the text
// a run of them gives no character; a character cut short by the end gives
// no character either (the next chunk of the text carries it).
struct Utf8Step {
    uint32_t length;    // bytes consumed (0 only at the end)
    uint32_t codePoint; // the character, when hasChar
    bool hasChar;
};
Utf8Step stepUtf8(const uint8_t* text, uint32_t length, uint32_t at);
