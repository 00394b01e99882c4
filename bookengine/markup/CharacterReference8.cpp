/*
 * Decodes one character reference at the start of UTF-8 text, by number or through the markup's
 * name table. The closing ";" is found first, and everything before it must then be valid;
 * otherwise the answer is 0 with nothing consumed.
 */
#include "bookengine/markup/CharacterReference8.h"

#include "bookengine/base/CharProperties.h"
#include "bookengine/markup/HtmlNames.h"

namespace {

int digitValue(uint8_t c, bool hex) {
    if (hex)
        return hexValue(c);
    return c >= '0' && c <= '9' ? c - '0' : -1;
}

} // namespace

uint32_t decodeCharacterReference8(const uint8_t* text, uint32_t length, uint32_t* consumed) {
    *consumed = 0;
    if (!text || length < 3 || text[0] != '&')
        return 0;
    uint32_t end = 1;
    const uint32_t limit = length < 16 ? length : 16;
    while (end < limit && text[end] != ';')
        ++end;
    // The ";" lies at index 15 at the latest, so a name has at most 14 characters and fits the
    // array below.
    if (end >= limit || text[end] != ';')
        return 0;
    if (text[1] == '#') {
        const bool hex = end > 2 && (text[2] == 'x' || text[2] == 'X');
        uint32_t i = hex ? 3 : 2;
        // No digits between the prefix and the ";", as in "&#;" or "&#x;".
        if (i >= end)
            return 0;
        // The value saturates above the Unicode range while its digits are
        // read; 0, values beyond U+10FFFF and lone surrogates are U+FFFD.
        uint32_t value = 0;
        for (; i < end; ++i) {
            const int d = digitValue(text[i], hex);
            if (d < 0)
                return 0;
            // Further digits are still checked but no longer added, so value stays far below 32
            // bits.
            if (value <= 0x10FFFF)
                value = value * (hex ? 16u : 10u) + static_cast<uint32_t>(d);
        }
        *consumed = end + 1;
        // These still count as consumed: "&#0;" gives U+FFFD and takes 4 bytes.
        if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return 0xFFFD;
        return value;
    }
    // Names are ASCII: widened, they are looked up in the markup's reference table.
    const uint32_t nameLength = end - 1;
    char16_t name[16];
    for (uint32_t i = 0; i < nameLength; ++i) {
        if (text[1 + i] >= 0x80)
            return 0;
        name[i] = static_cast<char16_t>(text[1 + i]);
    }
    const uint16_t id = lookupCharacterReferenceName(name, nameLength);
    if (id == 0)
        return 0;
    *consumed = end + 1;
    return characterReferenceCodePoint(id);
}
