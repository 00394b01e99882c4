/*
 * Narrows a UTF-16 unit to a Windows-1252 byte and widens a byte back. Both narrowing functions go
 * through mapToCp1252, which settles the identity ranges first and then searches two sorted
 * tables; they differ only in what a miss leaves behind. Widening reads the code-page table alone,
 * so a letter folded by the best-fit table does not come back as it was.
 */
#include "bookengine/base/Cp1252Mapping.h"

uint8_t lookupCharPair(uint32_t count, uint16_t character, const CharBytePair* table,
                       uint8_t defaultByte) {
    if (count == 0 || !table)
        return defaultByte;
    if (character == table[0].character)
        return table[0].byte;
    if (character == table[count - 1].character)
        return table[count - 1].byte;
    if (character < table[0].character || character > table[count - 1].character)
        return defaultByte;
    // Strictly between the first and the last pair.
    uint32_t low = 1;
    // The range is half open, low to high - 1. The last pair has already been compared, so leaving
    // it out loses nothing, and with one or two pairs the loop does not run.
    uint32_t high = count - 1;
    while (low < high) {
        uint32_t middle = low + (high - low) / 2;
        if (table[middle].character == character)
            return table[middle].byte;
        if (table[middle].character < character)
            low = middle + 1;
        else
            high = middle;
    }
    return defaultByte;
}

namespace {

// Looks a character up in both tables; false when neither has it.
bool mapToCp1252(char16_t character, uint8_t& byte) {
    if (character < 0x80 || (character >= 0xA0 && character <= 0xFF)) {
        byte = static_cast<uint8_t>(character);
        return true;
    }
    // 0 is not a character of either table, so it works as "not found".
    uint8_t found = lookupCharPair(kCp1252CodePagePairCount, character, kCp1252CodePagePairs, 0);
    if (found == 0)
        found = lookupCharPair(kCp1252BestFitPairCount, character, kCp1252BestFitPairs, 0);
    if (found == 0)
        return false;
    byte = found;
    return true;
}

} // namespace

uint8_t toCp1252Char(char16_t character) {
    // The preset survives a miss because mapToCp1252 writes byte only on success.
    uint8_t byte = 0x95;
    mapToCp1252(character, byte);
    return byte;
}

bool foldCharToCp1252(char16_t& character) {
    uint8_t byte = 0;
    if (!mapToCp1252(character, byte))
        return false;
    character = byte;
    return true;
}

char16_t fromCp1252Byte(uint8_t byte) {
    if (byte < 0x80 || byte > 0x9F)
        return byte;
    // The table is ordered by character, not by byte, hence the linear scan.
    for (uint32_t i = 0; i < kCp1252CodePagePairCount; ++i)
        if (kCp1252CodePagePairs[i].byte == byte && kCp1252CodePagePairs[i].character >= 0x80)
            return kCp1252CodePagePairs[i].character;
    return byte;
}
