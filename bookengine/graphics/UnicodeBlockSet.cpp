/*
 * Records which Unicode blocks a text touches, as a bit mask, and keeps up to four distinct sample
 * characters for each row of the block table. Text enters through addUtf8Text, which decodes UTF-8
 * and character references and passes the characters to addChar; that finds the table row by
 * binary search, sets the row's bit and stores the sample. serialize packs the mask and samples
 * into a buffer the set owns, valid until the next serialize, clear or destruction.
 * appendWideCString stands apart and touches none of this state.
 */
#include "bookengine/graphics/UnicodeBlockSet.h"

#include "bookengine/base/CodePage.h"
#include "bookengine/base/DebugTrace.h"
#include "bookengine/base/EncodedString.h"
#include "bookengine/markup/CharacterReference8.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

// Bit numbers are the font signature's Unicode-subset bits where it defines
// the block; blocks beyond it take numbers above 127. General Punctuation is
// split so that the characters Windows-1252 holds carry bit 141.
const UnicodeBlock kUnicodeBlockTable[] = {
    {0, 0x0020, 0x007E, "Basic Latin"},
    {1, 0x00A0, 0x00FF, "Latin-1 Supplement"},
    {2, 0x0100, 0x017F, "Latin Extended-A"},
    {3, 0x0180, 0x024F, "Latin Extended-B"},
    {4, 0x0250, 0x02AF, "IPA Extensions"},
    {5, 0x02B0, 0x02FF, "Spacing Modifier Letters"},
    {6, 0x0300, 0x036F, "Combining Diacritical Marks"},
    {7, 0x0370, 0x03FF, "Greek"},
    {9, 0x0400, 0x04FF, "Cyrillic"},
    {10, 0x0530, 0x058F, "Armenian"},
    {11, 0x0590, 0x05FF, "Hebrew"},
    {13, 0x0600, 0x06FF, "Arabic"},
    {71, 0x0700, 0x074F, "Syriac"},
    {72, 0x0780, 0x07BF, "Thaana"},
    {15, 0x0900, 0x097F, "Devanagari"},
    {16, 0x0980, 0x09FF, "Bengali"},
    {17, 0x0A00, 0x0A7F, "Gurmukhi"},
    {18, 0x0A80, 0x0AFF, "Gujarati"},
    {19, 0x0B00, 0x0B7F, "Oriya"},
    {20, 0x0B80, 0x0BFF, "Tamil"},
    {21, 0x0C00, 0x0C7F, "Telugu"},
    {22, 0x0C80, 0x0CFF, "Kannada"},
    {23, 0x0D00, 0x0D7F, "Malayalam"},
    {73, 0x0D80, 0x0DFF, "Sinhala"},
    {24, 0x0E00, 0x0E7F, "Thai"},
    {25, 0x0E80, 0x0EFF, "Lao"},
    {70, 0x0F00, 0x0FFF, "Tibetan"},
    {74, 0x1000, 0x109F, "Myanmar"},
    {26, 0x10A0, 0x10FF, "Georgian"},
    {28, 0x1100, 0x11FF, "Hangul Jamo"},
    {75, 0x1200, 0x137F, "Ethiopic"},
    {76, 0x13A0, 0x13FF, "Cherokee"},
    {77, 0x1400, 0x167F, "Unified Canadian Aboriginal Syllabics"},
    {78, 0x1680, 0x169F, "Ogham"},
    {79, 0x16A0, 0x16FF, "Runic"},
    {80, 0x1780, 0x17FF, "Khmer"},
    {81, 0x1800, 0x18AF, "Mongolian"},
    {29, 0x1E00, 0x1EFF, "Latin Extended Additional"},
    {30, 0x1F00, 0x1FFF, "Greek Extended"},
    {31, 0x2000, 0x2012, "General Punctuation"},
    {141, 0x2013, 0x2014, "General Punctuation (Windows-1252)"},
    {31, 0x2015, 0x2017, "General Punctuation"},
    {141, 0x2018, 0x201A, "General Punctuation (Windows-1252)"},
    {31, 0x201B, 0x201B, "General Punctuation"},
    {141, 0x201C, 0x201E, "General Punctuation (Windows-1252)"},
    {31, 0x201F, 0x201F, "General Punctuation"},
    {141, 0x2020, 0x2022, "General Punctuation (Windows-1252)"},
    {31, 0x2023, 0x2025, "General Punctuation"},
    {141, 0x2026, 0x2026, "General Punctuation (Windows-1252)"},
    {31, 0x2027, 0x202F, "General Punctuation"},
    {141, 0x2030, 0x2030, "General Punctuation (Windows-1252)"},
    {31, 0x2031, 0x2038, "General Punctuation"},
    {141, 0x2039, 0x203A, "General Punctuation (Windows-1252)"},
    {31, 0x203B, 0x206F, "General Punctuation"},
    {32, 0x2070, 0x209F, "Superscripts and Subscripts"},
    {33, 0x20A0, 0x20CF, "Currency Symbols"},
    {34, 0x20D0, 0x20FF, "Combining Diacritical Marks for Symbols"},
    {35, 0x2100, 0x214F, "Letterlike Symbols"},
    {36, 0x2150, 0x218F, "Number Forms"},
    {37, 0x2190, 0x21FF, "Arrows"},
    {38, 0x2200, 0x22FF, "Mathematical Operators"},
    {39, 0x2300, 0x23FF, "Miscellaneous Technical"},
    {40, 0x2400, 0x243F, "Control Pictures"},
    {41, 0x2440, 0x245F, "Optical Character Recognition"},
    {42, 0x2460, 0x24FF, "Enclosed Alphanumerics"},
    {43, 0x2500, 0x257F, "Box Drawing"},
    {44, 0x2580, 0x259F, "Block Elements"},
    {45, 0x25A0, 0x25FF, "Geometric Shapes"},
    {46, 0x2600, 0x26FF, "Miscellaneous Symbols"},
    {47, 0x2700, 0x27BF, "Dingbats"},
    {221, 0x27F0, 0x27FF, "Supplemental Arrows-A"},
    {82, 0x2800, 0x28FF, "Braille Patterns"},
    {222, 0x2900, 0x297F, "Supplemental Arrows-B"},
    {223, 0x2A00, 0x2AFF, "Supplemental Mathematical Operators"},
    {59, 0x2E80, 0x2EFF, "CJK Radicals Supplement"},
    {59, 0x2F00, 0x2FDF, "Kangxi Radicals"},
    {59, 0x2FF0, 0x2FFF, "Ideographic Description Characters"},
    {48, 0x3000, 0x303F, "CJK Symbols and Punctuation"},
    {49, 0x3040, 0x309F, "Hiragana"},
    {50, 0x30A0, 0x30FF, "Katakana"},
    {51, 0x3100, 0x312F, "Bopomofo"},
    {52, 0x3130, 0x318F, "Hangul Compatibility Jamo"},
    {53, 0x3190, 0x319F, "Kanbun"},
    {51, 0x31A0, 0x31BF, "Bopomofo Extended"},
    {54, 0x3200, 0x32FF, "Enclosed CJK Letters and Months"},
    {55, 0x3300, 0x33FF, "CJK Compatibility"},
    {59, 0x3400, 0x4DBF, "CJK Unified Ideographs Extension A"},
    {59, 0x4E00, 0x9FFF, "CJK Unified Ideographs"},
    {83, 0xA000, 0xA48F, "Yi Syllables"},
    {56, 0xAC00, 0xD7AF, "Hangul Syllables"},
    {57, 0xD800, 0xDFFF, "Surrogates"},
    {60, 0xE000, 0xF8FF, "Private Use Area"},
    {61, 0xF900, 0xFAFF, "CJK Compatibility Ideographs"},
    {62, 0xFB00, 0xFB4F, "Alphabetic Presentation Forms"},
    {63, 0xFB50, 0xFDFF, "Arabic Presentation Forms-A"},
    {64, 0xFE20, 0xFE2F, "Combining Half Marks"},
    {65, 0xFE30, 0xFE4F, "CJK Compatibility Forms"},
    {66, 0xFE50, 0xFE6F, "Small Form Variants"},
    {67, 0xFE70, 0xFEFF, "Arabic Presentation Forms-B"},
    {68, 0xFF00, 0xFFEF, "Halfwidth and Fullwidth Forms"},
    {69, 0xFFF0, 0xFFFD, "Specials"},
    {128, 0x10000, 0x1007F, "Linear B Syllabary"},
    {129, 0x10080, 0x100FF, "Linear B Ideograms"},
    {130, 0x10100, 0x1013F, "Aegean Numbers"},
    {131, 0x10140, 0x1018F, "Ancient Greek Numbers"},
    {132, 0x10300, 0x1032F, "Old Italic"},
    {133, 0x10330, 0x1034F, "Gothic"},
    {134, 0x10380, 0x1039F, "Ugaritic"},
    {135, 0x103A0, 0x103DF, "Old Persian"},
    {136, 0x10400, 0x1044F, "Deseret"},
    {137, 0x10450, 0x1047F, "Shavian"},
    {138, 0x10480, 0x104AF, "Osmanya"},
    {139, 0x10800, 0x1083F, "Cypriot Syllabary"},
    {140, 0x10A00, 0x10A5F, "Kharoshthi"},
    {160, 0x1D000, 0x1D0FF, "Byzantine Musical Symbols"},
    {161, 0x1D100, 0x1D1FF, "Musical Symbols"},
    {162, 0x1D200, 0x1D24F, "Ancient Greek Musical Notation"},
    {163, 0x1D400, 0x1D7FF, "Mathematical Alphanumeric Symbols"},
    {176, 0x20000, 0x2A6DF, "CJK Unified Ideographs Extension B"},
    {177, 0x2F800, 0x2FA1F, "CJK Compatibility Ideographs Supplement"},
    {192, 0xF0000, 0xFFFFD, "Supplementary Private Use Area-A"},
    {224, 0x100000, 0x10FFFD, "Supplementary Private Use Area-B"},
};
// m_samples and m_counters are indexed by table row, so a change in the table's order changes
// which entries belong to a block and the order in which serialize writes them.
const uint32_t kUnicodeBlockCount = sizeof kUnicodeBlockTable / sizeof kUnicodeBlockTable[0];
static_assert(sizeof kUnicodeBlockTable / sizeof kUnicodeBlockTable[0] == 122,
              "the block set keeps samples and counters for 122 blocks");

// Returns a row index, not the block's bit number, or -1 for a character in no row. The search
// needs the rows ascending and without overlap; a row out of place would make lookups miss. Gaps
// are normal: 0x052F lies after Cyrillic's end at 0x04FF and before Armenian's start at 0x0530, so
// it gives -1.
int32_t findUnicodeBlock(uint32_t c) {
    int32_t low = 0;
    // Signed, because for a character below the first row high ends at -1; an unsigned value would
    // wrap and keep the loop going.
    int32_t high = static_cast<int32_t>(kUnicodeBlockCount) - 1;
    while (low <= high) {
        const int32_t middle = (low + high) / 2;
        const UnicodeBlock& b = kUnicodeBlockTable[middle];
        if (c < b.first)
            high = middle - 1;
        else if (c > b.last)
            low = middle + 1;
        else
            return middle;
    }
    return -1;
}

UnicodeBlockSet::UnicodeBlockSet() {
    // clear frees m_serialized, so that member has to be null before this body runs.
    clear();
}

UnicodeBlockSet::~UnicodeBlockSet() {
    std::free(m_serialized);
}

// Returns the set to its starting state and frees the serialized buffer, so a pointer obtained
// from serialize is dead afterwards.
void UnicodeBlockSet::clear() {
    std::memset(m_mask, 0, sizeof m_mask);
    std::memset(m_samples, 0, sizeof m_samples);
    std::memset(m_counters, 0, sizeof m_counters);
    // Bit 127 (byte 15, value 0x80) is set even in an empty set, so a mask without text is not all
    // zeros. No table row uses that number.
    m_mask[127 / 8] |= 1u << (127 % 8);
    std::free(m_serialized);
    m_serialized = nullptr;
}

void UnicodeBlockSet::trace(int32_t code, const char16_t* text) {
    if (m_quiet)
        return;
    // The code is remembered, cut to 8 bits, even when no sink is installed; a quiet set leaves
    // the previous value alone.
    m_lastTrace = static_cast<uint8_t>(code);
    if (DebugTrace* sink = DebugTrace::current())
        sink->report(code, DebugTrace::kNoNumber, DebugTrace::kNoNumber, DebugTrace::kNoNumber,
                     text, nullptr);
}

void UnicodeBlockSet::addChar(uint32_t c) {
    // Control characters, spaces, the soft hyphen and invisible format marks leave neither a bit
    // nor a sample. The visible hyphens from 0x2010 on still count. Dropping everything up to 32
    // also keeps 0 out of the samples, where it marks an empty slot.
    if (c <= 32 || c == 0xA0 || c == 0xAD || (c >= 0x2000 && c <= 0x200F) ||
        (c >= 0x2028 && c <= 0x202F))
        return;
    const int32_t index = findUnicodeBlock(c);
    if (index < 0)
        return;
    const UnicodeBlock& block = kUnicodeBlockTable[index];
    // Several rows can share one bit, so a block is traced only when its bit is first set, with
    // the range of the row that was hit: the first Cyrillic letter reports "Cyrillic [400..4FF]".
    if (!hasBit(block.bit)) {
        // trace would drop the message of a quiet set anyway; testing here saves formatting it.
        if (!m_quiet) {
            char narrow[96];
            std::snprintf(narrow, sizeof narrow, "%s [%X..%X]", block.name, block.first,
                          block.last);
            char16_t wide[96];
            size_t i = 0;
            // The bound leaves room for the terminator, and the unsigned cast keeps a byte above
            // 0x7F from being sign-extended.
            for (; narrow[i] && i + 1 < sizeof wide / sizeof wide[0]; ++i)
                wide[i] = static_cast<unsigned char>(narrow[i]);
            wide[i] = 0;
            trace(kTraceBlock, wide);
        }
        // Outside the quiet test, so a quiet set still records its blocks. Bit 141 lands in byte
        // 17 as 1 << 5.
        m_mask[block.bit / 8] |= static_cast<uint8_t>(1u << (block.bit % 8));
    }
    // Samples go by row, not by bit: 0x2013 and 0x2018 both set bit 141 but fill separate slots.
    uint32_t* samples = m_samples[index];
    for (int i = 0; i < 4; ++i)
        if (samples[i] == c)
            return;
    // The four slots form a ring. After A, B, C and D, an E overwrites A in slot 0 and the counter
    // moves to 1; a later A then counts as new and replaces B. The mask of 3 keeps the counter
    // within the slots.
    samples[m_counters[index]] = c;
    m_counters[index] = (m_counters[index] + 1) & 3;
}

// Adds to what the set already holds; call clear first for a fresh start. Null bytes or a zero
// length add no characters, though the text trace is still sent.
bool UnicodeBlockSet::addUtf8Text(const uint8_t* bytes, uint32_t length) {
    trace(kTraceText, nullptr);
    uint32_t position = 0;
    while (bytes && position < length) {
        // Testing the raw byte is enough, since position stands at the start of a character and no
        // byte of a multi-byte UTF-8 sequence equals '&'.
        if (bytes[position] == '&') {
            uint32_t consumed = 0;
            const uint32_t c =
                decodeCharacterReference8(bytes + position, length - position, &consumed);
            if (consumed > 0) {
                addChar(c);
                position += consumed;
            } else {
                // An ampersand that starts no reference counts as itself, and the single step
                // forward keeps the loop moving.
                addChar('&');
                ++position;
            }
            continue;
        }
        uint32_t c = 0;
        const uint32_t n = decodeUtf8Char(length - position, &c, bytes + position);
        // Nothing could be decoded here, so the rest of the text is left unread; going on without
        // advancing would loop forever.
        if (n == 0)
            break;
        if (c)
            addChar(c);
        position += n;
    }
    return false;
}

const uint8_t* UnicodeBlockSet::serialize(uint32_t* length) {
    // The previous result is freed before the new one is built, so callers must copy what they
    // want to keep and must not free the pointer. If the allocation fails, the result is null with
    // a length of 0.
    std::free(m_serialized);
    m_serialized = static_cast<uint8_t*>(std::malloc(kSerializedSize));
    if (!m_serialized) {
        if (length)
            *length = 0;
        return nullptr;
    }
    std::memset(m_serialized, 0, kSerializedSize);
    // The mask goes first at its fixed size. The samples follow without row numbers or counts, as
    // each code point itself tells its block.
    std::memcpy(m_serialized, m_mask, sizeof m_mask);
    uint32_t n = sizeof m_mask;
    for (uint32_t b = 0; b < kUnicodeBlockCount; ++b) {
        for (int s = 0; s < 4; ++s) {
            const uint32_t c = m_samples[b][s];
            if (!c)
                continue;
            uint8_t groups[5];
            int count = 0;
            uint32_t v = c;
            // Splits the code point into 7-bit groups, lowest first. Five groups hold any 32-bit
            // value, and do-while yields at least one.
            do {
                groups[count++] = static_cast<uint8_t>(v & 0x7F);
                v >>= 7;
            } while (v);
            // A sample is written whole or not at all. The loop goes on after one that does not
            // fit, because a later, shorter one still may.
            if (n + static_cast<uint32_t>(count) > kSerializedSize)
                continue; // samples that no longer fit are left out
            // Writes the highest group first and flags the last byte with 0x80, so a reader knows
            // where each sample ends: 0x416 splits into 0x16 and 0x08 and is stored as 08 96.
            for (int i = count - 1; i >= 0; --i)
                m_serialized[n++] = static_cast<uint8_t>(groups[i] | (i == 0 ? 0x80 : 0));
        }
    }
    // Reports the bytes used, which can be fewer than the kSerializedSize bytes allocated; the
    // remainder is zero.
    if (length)
        *length = n;
    return m_serialized;
}

// Counts 16-bit units up to the terminator, which is not passed on, and hands the text over as raw
// bytes in the machine's byte order. A surrogate pair counts as two units, so 4 bytes; a null text
// gives a length of 0.
void appendWideCString(const char16_t* text, EncodedString& out) {
    uint32_t units = 0;
    if (text)
        while (text[units])
            ++units;
    out.appendBytes(65002, reinterpret_cast<const uint8_t*>(text), units * 2);
}
