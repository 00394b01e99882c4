/*
 * Compares index keys as plain bytes or by character weights, and turns stored text into wide
 * strings. The comparisons return -1, 0 or 1 for the search key against the entry, and take a
 * maximum, 0 for no limit, past which the entry no longer counts. Both weighed forms run through
 * compareWeighed, with characters of one byte or of two. decodeCodePageText returns true on
 * failure, unlike a usual bool result.
 */
#include "bookengine/vela/IndexKeys.h"

#include "bookengine/base/CharFolding.h"
#include "bookengine/base/CodePage.h"
#include "bookengine/base/WideString.h"

#include <cstring>
#include <memory>
#include <new>

namespace {

// The shared walk of the two weighed comparisons over characters of 1 or 2
// bytes.
// compareWeighed for 1-byte keys under a table of all 256 weights: every
// code weighs its table entry and none lies beyond the table.
int compareByteWeighed(const uint8_t* s, uint32_t sn, const uint8_t* e, uint32_t en,
                       const uint8_t* table, uint32_t maximum) {
    uint32_t i = 0;
    uint32_t j = 0;
    uint32_t count = 0;
    for (;;) {
        // Characters of weight 0 are skipped on both sides before the end tests, so they neither
        // count toward the maximum nor make a key longer.
        while (i < sn && table[s[i]] == 0)
            ++i;
        while (j < en && table[e[j]] == 0)
            ++j;
        if (i >= sn || j >= en || (maximum != 0 && count >= maximum))
            break;
        const uint8_t sw = table[s[i]];
        const uint8_t ew = table[e[j]];
        if (sw != ew)
            return sw < ew ? -1 : 1;
        ++i;
        ++j;
        ++count;
    }
    // With a maximum of 3 and no weight 0, search "abc" equals entry "abcd", as the entry's rest
    // is not looked at, while search "abcd" sorts after it. With no maximum "abc" sorts before
    // "abcd".
    if (i >= sn)
        return j >= en || (maximum != 0 && count >= maximum) ? 0 : -1;
    return 1;
}

int compareWeighed(const uint8_t* s, uint32_t sn, const uint8_t* e, uint32_t en,
                   const uint8_t* table, uint32_t tableLength, uint32_t maximum, bool wide) {
    if (sn == 0 && en == 0)
        return 0;
    // A byte code is at most 255 and so always inside such a table, which means the rule for codes
    // beyond the table cannot apply.
    if (!wide && table && tableLength >= 256)
        return compareByteWeighed(s, sn, e, en, table, maximum);
    // Lengths and indexes count characters, not bytes; a wide character is stored high byte first,
    // so 0x01 0x41 reads as 0x0141.
    auto codeAt = [wide](const uint8_t* p, uint32_t i) -> uint32_t {
        return wide ? static_cast<uint32_t>((p[2 * i] << 8) | p[2 * i + 1]) : p[i];
    };
    if (!table)
        tableLength = 0;
    auto weight = [&](uint32_t code) { return keyCharWeight(code, table, tableLength, wide); };
    uint32_t i = 0;
    uint32_t j = 0;
    while (i < sn && weight(codeAt(s, i)) == 0)
        ++i;
    while (j < en && weight(codeAt(e, j)) == 0)
        ++j;
    uint32_t count = 0;
    while (i < sn && j < en && (maximum == 0 || count < maximum)) {
        const uint32_t sc = codeAt(s, i);
        const uint32_t ec = codeAt(e, j);
        const uint32_t sw = weight(sc);
        const uint32_t ew = weight(ec);
        if (sw != ew) {
            // When the weights differ, a code inside the table sorts before one beyond it,
            // whatever the weights are. The weights decide only when both codes are on the same
            // side.
            const bool sInside = table && sc < tableLength;
            const bool eInside = table && ec < tableLength;
            if (sInside && !eInside)
                return -1;
            if (eInside && !sInside)
                return 1;
            return sw < ew ? -1 : 1;
        }
        ++i;
        ++j;
        ++count;
        while (i < sn && weight(codeAt(s, i)) == 0)
            ++i;
        while (j < en && weight(codeAt(e, j)) == 0)
            ++j;
    }
    const bool maximumReached = maximum != 0 && count >= maximum;
    const bool searchUsed = i >= sn;
    const bool entryUsed = j >= en;
    if (searchUsed)
        return entryUsed || maximumReached ? 0 : -1;
    // The search key goes on: it sorts after, as a byte comparison of the
    // entry cut to the maximum has it.
    return 1;
}

} // namespace

// The entry is cut to the maximum, the search key is not: with a maximum of 4, search "abcd"
// equals entry "abcdef" but "abcde" sorts after it. If the common bytes are equal, the shorter key
// sorts first.
int compareKeyBytes(const uint8_t* search, uint32_t searchLength, const uint8_t* entry,
                    uint32_t entryLength, uint32_t maximum) {
    if (maximum != 0 && maximum < entryLength)
        entryLength = maximum;
    if (searchLength == 0)
        return entryLength == 0 ? 0 : -1;
    if (entryLength == 0)
        return 1;
    const uint32_t n = searchLength < entryLength ? searchLength : entryLength;
    const int c = std::memcmp(search, entry, n);
    if (c != 0)
        return c < 0 ? -1 : 1;
    if (searchLength == entryLength)
        return 0;
    return searchLength < entryLength ? -1 : 1;
}

int compareOrderedKeys(const uint8_t* search, uint32_t searchLength, const uint8_t* entry,
                       uint32_t entryLength, const uint8_t* table, uint32_t tableLength,
                       uint32_t maximum) {
    return compareWeighed(search, searchLength, entry, entryLength, table, tableLength, maximum,
                          false);
}

int compareOrdinalKeys(const uint8_t* search, uint32_t searchChars, const uint8_t* entry,
                       uint32_t entryChars, const uint8_t* table, uint32_t tableLength,
                       uint32_t maximum) {
    return compareWeighed(search, searchChars, entry, entryChars, table, tableLength, maximum,
                          true);
}

// Scans from the end and returns a length, not an index: if the last byte with a nonzero table
// entry is at index 2, the result is 3. The table is indexed by byte value and needs 256 entries.
uint32_t endOfLastMarkedChar(uint32_t length, const uint8_t* bytes, const uint8_t* table) {
    if (!bytes || !table)
        return 0;
    for (uint32_t i = length; i > 0; --i)
        if (table[bytes[i - 1]] != 0)
            return i;
    return 0;
}

// count is in characters, so the table must hold twice as many bytes, high byte first. In 00 41 00
// 42 the character 0x0042 has index 1; of duplicates the first is found.
int32_t ordinalIndexOf(uint32_t count, const uint8_t* table, char16_t character) {
    if (!table)
        return -1;
    const uint8_t high = static_cast<uint8_t>(character >> 8);
    const uint8_t low = static_cast<uint8_t>(character);
    for (uint32_t i = 0; i < count; ++i)
        if (table[2 * i] == high && table[2 * i + 1] == low)
            return static_cast<int32_t>(i);
    return -1;
}

bool decodeCodePageText(const CodePageText& text, int32_t codePage, WideString& out) {
    if (codePage == kCodePageUtf16 && text.eightBit)
        codePage = kCodePageUtf8;
    if (text.length == 0) {
        out = WideString();
        return false;
    }
    if (!text.bytes)
        return true;
    if (codePage == kCodePageUtf16) {
        // An odd last byte is dropped: 5 bytes give 2 units, and a single byte gives an empty
        // text.
        const uint32_t units = text.length / 2;
        if (units == 0) {
            out = WideString();
            return false;
        }
        // A mapped record may start at an odd address: such text is copied.
        if (text.attach && reinterpret_cast<uintptr_t>(text.bytes) % alignof(char16_t) == 0) {
            WideString attached;
            if (!attached.attach(reinterpret_cast<char16_t*>(const_cast<uint8_t*>(text.bytes)),
                                 units))
                return true;
            out = attached;
            return false;
        }
        std::unique_ptr<char16_t[]> copy(new (std::nothrow) char16_t[units]);
        if (!copy)
            return true;
        // Copying bytes works at an odd address too. The units keep the byte order of the machine,
        // unlike the high-byte-first characters of the wide keys.
        std::memcpy(copy.get(), text.bytes, static_cast<size_t>(units) * 2);
        return !out.assignUnits(units, copy.get());
    }
    // Above this length the doubled size below would wrap in 32 bits: 0x80000000 * 2 becomes 0.
    if (text.length > 0x7FFFFFFFu)
        return true;
    // A key's text (at most one unit a byte) is decoded on the stack.
    char16_t local[256];
    std::unique_ptr<char16_t[]> buffer;
    char16_t* units = local;
    if (text.length > sizeof(local) / sizeof(local[0])) {
        buffer.reset(new (std::nothrow) char16_t[text.length]);
        if (!buffer)
            return true;
        units = buffer.get();
    }
    // size is in bytes both ways: room in the buffer going in, bytes written coming out. For 300
    // bytes of text it starts at 600, and if 400 comes back, 200 units are assigned.
    uint32_t size = text.length * 2;
    if (codePageToWide(text.length, text.bytes, codePage, units, &size))
        return true;
    return !out.assignUnits(size / 2, units);
}
