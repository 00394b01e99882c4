/*
 * Keeps the table from face numbers to font families and finds a face whose font can show a given
 * text. A text is reduced to a signature: a 32-byte header that begins with Unicode subset bits,
 * then sample characters in 7-bit groups. chooseFace tries the requested face first, then the
 * registered faces, by equal header or by probing the font through GDI. Registered numbers start
 * at kFirstRegisteredFace, which leaves 0 free as the failure result of addFace.
 */
#include "bookengine/graphics/FontList.h"

#include "bookengine/base/DebugTrace.h"
#include "bookengine/graphics/UnicodeBlockSet.h"

#include <cstring>
#include <new>

namespace {

constexpr uint32_t kSignatureHeader = 32;
constexpr uint32_t kSubsetBytes = 12;

// A 16-bit copy of a name, or false when it cannot be made.
bool wideCopy(const EncodedString& name, EncodedString& out) {
    out.assign(name);
    if (!out.isOk())
        return false;
    return out.toUtf16() && out.isOk();
}

} // namespace

// ---- FontList ----

FontList::FontList() : m_entries(4) {
    // Faces 0 and 1 both get the default family and face 2 gets Courier New. Slot 3 is left out,
    // since addFace starts at 4.
    FontEntry entry;
    entry.name = defaultFaceName();
    append(entry);
    append(entry);
    entry.name = EncodedString(u"Courier New");
    append(entry);
}

FontList::~FontList() {
    clearEntries();
}

void FontList::clearEntries() {
    m_entries.freeBlocks();
}

int32_t FontList::append(const FontEntry& entry) {
    // Face numbers end at 255, the largest the one-byte face of a FontSpec can hold.
    if (m_entries.count() >= kMaxFaces)
        return -1;
    return m_entries.append(entry);
}

bool FontList::reserve(uint32_t n) {
    return m_entries.reserve(n);
}

const char16_t* FontList::faceName(uint32_t face) {
    if (face >= m_entries.count())
        return nullptr;
    EncodedString& name = m_entries.at(face).name;
    if (name.isEmpty() || !name.data())
        return nullptr;
    // The conversion changes the stored name itself, so the entry holds 16-bit text from then on.
    if (!name.toUtf16() || !name.isOk())
        return nullptr;
    return name.wideText();
}

bool FontList::faceCovers(uint32_t face, const uint8_t* signature, uint32_t length) {
    if (face >= m_entries.count())
        return false;
    const EncodedString& name = m_entries.at(face).name;
    if (name.isEmpty())
        return false;
    uint32_t score = 0;
    return fontCoversSignature(name, signature, length, &score);
}

uint32_t FontList::chooseFace(uint32_t face, const uint8_t* signature, uint32_t length) {
    if (!signature || length == 0)
        return face;
    if (faceCovers(face, signature, length))
        return face;
    for (uint32_t f = kFirstRegisteredFace; f < m_entries.count(); ++f) {
        if (f == face)
            continue;
        // Equal headers settle the match without creating a font. The probe below is the costly
        // way; m_noProbing turns it off here, but not for the requested face above.
        if (length >= kSignatureHeader &&
            std::memcmp(m_entries.at(f).header, signature, kSignatureHeader) == 0)
            return f;
        if (!m_noProbing && faceCovers(f, signature, length))
            return f;
    }
    // Nothing fits, so the requested face comes back. A result equal to face is therefore no proof
    // that it covers the text.
    return face;
}

uint32_t FontList::addFace(const EncodedString& name, const uint8_t* signature, uint32_t length) {
    EncodedString wide;
    if (!wideCopy(name, wide))
        return 0;
    // A family registered before keeps its number and at most takes over the new header. Faces
    // below 4 are not compared, so Courier New added here gets a number of its own beside face 2.
    for (uint32_t f = kFirstRegisteredFace; f < m_entries.count(); ++f) {
        FontEntry& entry = m_entries.at(f);
        if (entry.name.compare(wide, false, false) == 0) {
            if (signature && length >= kSignatureHeader)
                std::memcpy(entry.header, signature, kSignatureHeader);
            return f;
        }
    }
    // The constructor leaves a count of 3, so the first family lands on 4 and later ones follow at
    // the count.
    const uint32_t index =
        m_entries.count() > kFirstRegisteredFace ? m_entries.count() : kFirstRegisteredFace;
    if (index >= kMaxFaces || !m_entries.reserve(index + 1))
        return 0;
    FontEntry& entry = m_entries.atGrow(index);
    entry.name = wide;
    std::memset(entry.header, 0, sizeof entry.header);
    if (signature && length >= kSignatureHeader)
        std::memcpy(entry.header, signature, kSignatureHeader);
    if (!entry.name.isOk())
        return 0;
    return index;
}

// Works on a UTF-8 copy. A failed conversion gives face 0, not the requested face.
uint32_t FontList::chooseFaceForText(const EncodedString& text, uint32_t face) {
    EncodedString utf8;
    utf8.assign(text);
    if (!utf8.isOk() || !utf8.convert(encodingKindOf(65001), 65001) || !utf8.isOk())
        return 0;
    UnicodeBlockSet blocks;
    blocks.addUtf8Text(utf8.data() + utf8.readPosition(), utf8.readLimit() - utf8.readPosition());
    uint32_t length = 0;
    const uint8_t* signature = blocks.serialize(&length);
    if (!signature)
        return 0;
    return chooseFace(face, signature, length);
}

bool FontList::setFaceName(uint32_t, const EncodedString&) {
    return false;
}

bool FontList::replaceFace(const EncodedString& name, uint32_t face) {
    // Here the caller picks the number, and a number past the end grows the list.
    if (face >= kMaxFaces || !isFontInstalled(name) || !m_entries.reserve(face + 1))
        return false;
    FontEntry& entry = m_entries.atGrow(face);
    entry.name.assign(name);
    return entry.name.isOk();
}

// ---- free functions ----

uint16_t glyphIndexOf(HDC dc, uint32_t codePoint) {
    char16_t units[2];
    int count = 1;
    if (codePoint > 0xFFFF) {
        // For 0x1F600 the offset 0xF600 gives 0x3D in its upper ten bits, so the pair is D83D
        // DE00. The low half needs no subtraction because the low ten bits of 0x10000 are zero.
        units[0] = static_cast<char16_t>(0xD800 + (((codePoint - 0x10000) >> 10) & 0x3FF));
        units[1] = static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF));
        count = 2;
    } else {
        units[0] = static_cast<char16_t>(codePoint);
    }
    WCHAR glyphs[3] = {0, 0, 0};
    GCP_RESULTSW results{};
    results.lStructSize = sizeof results;
    results.lpGlyphs = glyphs;
    results.nGlyphs = 3;
    if (GetCharacterPlacementW(dc, units, count, 0, &results, 0) == 0 || results.nGlyphs == 0)
        return 0;
    return glyphs[0];
}

bool signatureSubsetMatch(HDC dc, const uint8_t* signature, uint32_t length, uint32_t* count) {
    FONTSIGNATURE fs{};
    GetTextCharsetInfo(dc, &fs, 0);
    uint8_t font[kSubsetBytes];
    // Takes the subset words apart low byte first: byte 5 is bits 8 to 15 of fsUsb[1].
    for (uint32_t i = 0; i < kSubsetBytes; ++i)
        font[i] = static_cast<uint8_t>(fs.fsUsb[i / 4] >> (8 * (i % 4)));
    bool all = true;
    uint32_t shared = 0;
    for (uint32_t i = 0; i < kSubsetBytes; ++i) {
        // Bytes the signature does not have demand nothing, so a null signature matches with a
        // count of 0.
        const uint8_t wanted = signature && i < length ? signature[i] : 0;
        shared += static_cast<uint32_t>(__builtin_popcount(wanted & font[i]));
        if (wanted & ~font[i])
            all = false;
    }
    if (count)
        *count = shared;
    return all;
}

bool fontCoversSignature(const EncodedString& name, const uint8_t* signature, uint32_t length,
                         uint32_t* score) {
    if (score)
        *score = 0;
    EncodedString wide;
    const char16_t* face = nullptr;
    if (wideCopy(name, wide))
        face = wide.wideText();
    // GDI substitutes another font for a family that is not installed, so the test applies to the
    // font it picked.
    HFONT font = CreateFontW(0, 0, 0, 0, FW_DONTCARE, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                             DEFAULT_PITCH | FF_DONTCARE, face ? face : u"");
    if (!font)
        return true;
    HDC screen = GetDC(nullptr);
    HGDIOBJ previous = SelectObject(screen, font);
    uint32_t points = 0;
    bool result = signatureSubsetMatch(screen, signature, length, &points);
    TEXTMETRICW tm{};
    GetTextMetricsW(screen, &tm);
    // Two glyphs count as missing: that of the font's default character, and that of 0x200000, a
    // value past Unicode which glyphIndexOf masks into the pair DBC0 DC00.
    const uint16_t missing1 = glyphIndexOf(screen, tm.tmDefaultChar);
    const uint16_t missing2 = glyphIndexOf(screen, 0x200000);
    uint32_t total = 0, found = 0, suspect = 0;
    uint32_t position = kSignatureHeader;
    while (signature && position < length) {
        // Up to eight 7-bit groups: 56 bits, more than 32 hold.
        uint64_t value = 0;
        for (int n = 0; n < 8 && position < length; ++n) {
            const uint8_t byte = signature[position++];
            // The high group comes first and a set top bit ends the character: 08 B0 gives (8 <<
            // 7) | 0x30 = 0x430.
            value = (value << 7) | (byte & 0x7F);
            if (byte & 0x80)
                break;
        }
        ++total;
        if (value > 0x10FFFF) {
            result = false; // no font has a glyph beyond the code space
            continue;
        }
        const uint16_t glyph = glyphIndexOf(screen, static_cast<uint32_t>(value));
        if (glyph == missing1 || glyph == missing2) {
            result = false;
            continue;
        }
        ++found;
        ++points;
        if (value > 255 && glyph == value)
            ++suspect;
    }
    // When over half of the found glyphs merely repeat their character code, the finds are
    // discounted: with 10 found it takes 6.
    if (suspect > found / 2)
        found = 0;
    // Samples that were all found outrank the subset bits, even if the font does not declare a
    // subset.
    if (total != 0 && found == total)
        result = true;
    // The font must leave the device context before it is deleted.
    SelectObject(screen, previous);
    DeleteObject(font);
    ReleaseDC(nullptr, screen);
    if (score)
        *score = points;
    return result;
}
