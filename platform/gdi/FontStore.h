#pragma once
// The font store behind the text functions, for the platform library only:
// the font files of one folder opened with FreeType and grouped by family,
// the font mapper that turns a LOGFONTW into one file at one size, and the
// cache of rendered glyphs.

#include "platform/gdi/Gdi.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace pwg::gdi {

// One face of one font file, with the table values the text functions use
// (in font units).
struct FaceFile {
    ~FaceFile();
    uint64_t id = 0; // unique for the process, keys the glyph cache
    std::string path;
    long index = 0;
    FT_Face face = nullptr;
    std::u16string family; // legacy family name (name 1)
    std::u16string style;  // name 2
    std::u16string fullName;
    bool bold = false;
    bool italic = false;
    int weight = 400;
    int unitsPerEm = 1000;
    int winAscent = 0;
    int winDescent = 0;
    int hheaAscent = 0;
    int hheaDescent = 0;
    int lineGap = 0;
    int averageWidth = 0;
    int maxAdvance = 0;
    int underlinePosition = 0;
    int underlineThickness = 0;
    int strikeoutPosition = 0;
    int strikeoutSize = 0;
    uint16_t defaultChar = 0;
    uint16_t breakChar = 32;
    uint16_t firstChar = 32;
    uint16_t lastChar = 0xFFFF;
    bool fixedPitch = false;
    uint8_t familyClass = 0; // FF_ bits from the PANOSE family kind
    uint32_t unicodeRange[4] = {0, 0, 0, 0};
    uint32_t codePageRange[2] = {0, 0};
};

struct Family {
    std::u16string name;
    std::vector<std::shared_ptr<FaceFile>> faces;
};

struct GlyphImage;

// A font as the mapper settled it: one face at one scale, with the styles
// it must synthesise and the metrics GDI reports, in pixels.
struct ResolvedFont {
    ~ResolvedFont();
    std::shared_ptr<FaceFile> file; // null when the store is empty
    std::u16string familyName;      // the name it answers to
    FT_Size size = nullptr;
    FT_F26Dot6 charHeight = 0; // em height in 26.6 pixels
    bool syntheticBold = false;
    bool syntheticItalic = false;
    bool underline = false;
    bool strikeOut = false;
    TEXTMETRICW metrics{};
    int underlineTop = 0; // rows below the baseline (negative: above)
    int underlineRows = 1;
    int strikeTop = 0;
    int strikeRows = 1;

    // The characters measured or drawn last, one slot per low byte of the
    // code point, for characterImage. The slots' images are in the glyph
    // cache while glyphCacheClears is `cacheClears`; they are dropped
    // together when it is not. Under fontMutex().
    struct Recent {
        uint32_t codePoint;
        uint32_t glyph;
        const GlyphImage* image; // null: the slot is empty
    };
    static constexpr size_t kRecentSlots = 256;
    mutable Recent recent[kRecentSlots]{};
    mutable uint64_t cacheClears = 0;
};

// A rendered glyph: 8-bit coverage rows, placed relative to the pen on the
// baseline, and the integer advance.
struct GlyphImage {
    int left = 0;
    int top = 0; // rows above the baseline
    int width = 0;
    int rows = 0;
    int advance = 0;
    std::vector<uint8_t> coverage;
    // Each row's columns from its first covered one to past its last (both
    // 0 for a row without coverage), two numbers a row.
    std::vector<int> spans;
};

// The character set a face reports first, from its OS/2 code-page bits
// (DEFAULT_CHARSET when it has none of them).
BYTE charsetOf(const FaceFile& file);
// The OS/2 code-page bit of a character set, -1 for a set without one.
int codePageBitOf(BYTE charset);

// Serialises all use of FreeType and of the store.
std::recursive_mutex& fontMutex();

// The resolved font for a LOGFONTW, null only when FreeType cannot start.
std::shared_ptr<ResolvedFont> resolveFont(const LOGFONTW& logFont);

// The text functions take fontMutex() once for a whole call; these need it
// held.

// Counts the store's scans, after scanning again when the folder it should
// show has changed: a font resolved under another number is resolved again.
uint64_t storeGeneration();
// The glyph index of a code point in the font's file (0 when missing).
uint32_t glyphIndex(const ResolvedFont& font, uint32_t codePoint);
// The rendered glyph, from the cache or rendered into it; null without a
// file or when FreeType fails. Valid until the next call renders a glyph.
const GlyphImage* glyphImage(const ResolvedFont& font, uint32_t glyph);
// Times the glyph cache has been emptied, which ends the life of every
// image in it.
extern uint64_t glyphCacheClears;
// characterImage when the font's recent characters cannot answer: looks the
// glyph up, renders it when it must, and keeps it among them.
const GlyphImage* findCharacterImage(const ResolvedFont& font, uint32_t codePoint, uint32_t* glyph);
// glyphImage of the code point's glyph (stored in *glyph when asked for),
// answered from the font's recent characters when it can be.
inline const GlyphImage* characterImage(const ResolvedFont& font, uint32_t codePoint,
                                        uint32_t* glyph = nullptr) {
    const ResolvedFont::Recent& slot = font.recent[codePoint % ResolvedFont::kRecentSlots];
    if (slot.image && slot.codePoint == codePoint && font.cacheClears == glyphCacheClears) {
        if (glyph) {
            *glyph = slot.glyph;
        }
        return slot.image;
    }
    return findCharacterImage(font, codePoint, glyph);
}

// Families of the current store, sorted by name.
std::vector<std::shared_ptr<Family>> storeFamilies();
// The family of that name (case folded), an alias of the Liberation
// families included; null when none.
std::shared_ptr<Family> findFamily(const std::u16string& name);

} // namespace pwg::gdi
