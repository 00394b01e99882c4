/*
 * Finds the installed font files, groups their faces into families, maps a requested logical font
 * to one face at one pixel height, and renders and caches its glyphs. A request first rescans if
 * the wanted folder has changed, then picks a family and a face, sets up a FreeType size and
 * derives the pixel metrics from the font tables. Glyph lookups go from code point to glyph index
 * to cached image, rendering on a miss. Store, glyph cache and FreeType library are process-wide
 * and guarded by one recursive mutex. Resolved fonts share ownership of their face, so a rescan
 * does not close a face still in use.
 */
#include "platform/gdi/FontStore.h"
#include "platform/gdi/GdiObjects.h"

#include FT_OUTLINE_H
#include FT_SIZES_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <unordered_map>

namespace pwg::gdi {

// Recursive because locked functions call one another: resolveFont holds it while findFamily takes
// it again. The mutex is not deleted, so font destructors that run during process exit can still
// lock it.
std::recursive_mutex& fontMutex() {
    static std::recursive_mutex* instance = new std::recursive_mutex;
    return *instance;
}

namespace {

// Initialised once, on first use. A failed start is remembered as null and not tried again;
// rescanIfNeeded and resolveFont test for that.
FT_Library library() {
    static FT_Library instance = [] {
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l) != 0) {
            l = nullptr;
        }
        return l;
    }();
    return instance;
}

// Folds the ASCII letters A to Z and leaves other characters as they are, so names differing in
// the case of accented letters stay distinct.
std::u16string folded(const std::u16string& s) {
    std::u16string out = s;
    for (auto& c : out) {
        if (c >= u'A' && c <= u'Z') {
            c = static_cast<char16_t>(c + 32);
        }
    }
    return out;
}

// Null gives an empty string. The cast keeps bytes above 127 from being sign-extended into the
// 0xFF80 range.
std::u16string fromAscii(const char* s) {
    std::u16string out;
    for (; s && *s; ++s) {
        out.push_back(static_cast<unsigned char>(*s));
    }
    return out;
}

// A name record's text: Windows records are UTF-16 big-endian, Macintosh
// Roman ones are taken byte by byte.
std::optional<std::u16string> nameOf(FT_Face face, FT_UShort id) {
    const FT_UInt count = FT_Get_Sfnt_Name_Count(face);
    int bestScore = -1;
    std::u16string best;
    // Windows records in US English score 3, other Windows records 2, Macintosh Roman 1. The
    // strict comparison below keeps the first of equal records, and an empty text cannot win.
    for (FT_UInt i = 0; i < count; ++i) {
        FT_SfntName name;
        if (FT_Get_Sfnt_Name(face, i, &name) != 0 || name.name_id != id) {
            continue;
        }
        int score = -1;
        std::u16string text;
        if (name.platform_id == TT_PLATFORM_MICROSOFT &&
            (name.encoding_id == TT_MS_ID_UNICODE_CS || name.encoding_id == TT_MS_ID_UCS_4 ||
             name.encoding_id == TT_MS_ID_SYMBOL_CS)) {
            score = name.language_id == TT_MS_LANGID_ENGLISH_UNITED_STATES ? 3 : 2;
            // Testing j + 1 keeps the pair read inside the string and drops an odd last byte.
            for (FT_UInt j = 0; j + 1 < name.string_len; j += 2) {
                text.push_back(static_cast<char16_t>((name.string[j] << 8) | name.string[j + 1]));
            }
        } else if (name.platform_id == TT_PLATFORM_MACINTOSH && name.encoding_id == 0) {
            score = 1;
            for (FT_UInt j = 0; j < name.string_len; ++j) {
                text.push_back(name.string[j]);
            }
        }
        if (score > bestScore && !text.empty()) {
            bestScore = score;
            best = text;
        }
    }
    if (bestScore < 0) {
        return std::nullopt;
    }
    return best;
}

// Numbers are not reused, so glyphs cached for a closed face cannot be mistaken for those of a
// face opened later, as could happen with pointers as keys.
uint64_t nextFaceId() {
    static uint64_t id = 0;
    return ++id;
}

// Returns null when the file cannot be opened or has no outlines. The fields are first filled from
// FreeType's general face values, then overwritten from the hhea, OS/2 and post tables where
// present, so the order of the blocks matters.
std::shared_ptr<FaceFile> openFace(const std::string& path, long index) {
    FT_Face face = nullptr;
    if (FT_New_Face(library(), path.c_str(), index, &face) != 0) {
        return nullptr;
    }
    if (!FT_IS_SCALABLE(face)) {
        FT_Done_Face(face);
        return nullptr;
    }
    auto file = std::make_shared<FaceFile>();
    file->id = nextFaceId();
    file->path = path;
    file->index = index;
    // From here the FaceFile owns the handle and its destructor closes it; the early returns above
    // must do so themselves.
    file->face = face;
    file->family = nameOf(face, TT_NAME_ID_FONT_FAMILY).value_or(fromAscii(face->family_name));
    file->style = nameOf(face, TT_NAME_ID_FONT_SUBFAMILY).value_or(fromAscii(face->style_name));
    file->fullName = nameOf(face, TT_NAME_ID_FULL_NAME).value_or(file->family + u" " + file->style);
    // resolveFont divides by this value, so zero is replaced.
    file->unitsPerEm = face->units_per_EM ? face->units_per_EM : 1000;
    file->bold = (face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
    file->italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    file->weight = file->bold ? 700 : 400;
    file->hheaAscent = face->ascender;
    file->hheaDescent = face->descender;
    // FreeType's descender is negative below the baseline. With ascender 900, descender -200 and
    // height 1200 the gap is 1200 - 1100 = 100.
    file->lineGap = face->height - (face->ascender - face->descender);
    file->maxAdvance = face->max_advance_width;
    file->winAscent = face->ascender;
    // winDescent counts downwards as a positive number, hence the sign change; hheaDescent keeps
    // the negative form.
    file->winDescent = -face->descender;
    file->fixedPitch = FT_IS_FIXED_WIDTH(face);
    if (auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA))) {
        file->hheaAscent = hhea->Ascender;
        file->hheaDescent = hhea->Descender;
        file->lineGap = hhea->Line_Gap;
        file->maxAdvance = hhea->advance_Width_Max;
    }
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2))) {
        // FreeType reports version 0xFFFF for a face without a usable OS/2 table.
        if (os2->version != 0xFFFF) {
            file->winAscent = os2->usWinAscent;
            file->winDescent = os2->usWinDescent;
            file->averageWidth = os2->xAvgCharWidth;
            file->weight = os2->usWeightClass ? os2->usWeightClass : file->weight;
            // Uses the weight set just above. The limit of 600 matches the one resolveFont applies
            // to the requested weight, so a semibold face answers a bold request without synthetic
            // emboldening.
            file->bold = (os2->fsSelection & 0x20) != 0 || file->weight >= 600;
            file->italic = (os2->fsSelection & 0x01) != 0;
            file->strikeoutPosition = os2->yStrikeoutPosition;
            file->strikeoutSize = os2->yStrikeoutSize;
            file->firstChar = os2->usFirstCharIndex;
            file->lastChar = os2->usLastCharIndex;
            file->unicodeRange[0] = static_cast<uint32_t>(os2->ulUnicodeRange1);
            file->unicodeRange[1] = static_cast<uint32_t>(os2->ulUnicodeRange2);
            file->unicodeRange[2] = static_cast<uint32_t>(os2->ulUnicodeRange3);
            file->unicodeRange[3] = static_cast<uint32_t>(os2->ulUnicodeRange4);
            // The code-page words exist from table version 1 and the default and break characters
            // from version 2; for older tables the fields keep their initial values.
            if (os2->version >= 1) {
                file->codePageRange[0] = static_cast<uint32_t>(os2->ulCodePageRange1);
                file->codePageRange[1] = static_cast<uint32_t>(os2->ulCodePageRange2);
            }
            if (os2->version >= 2) {
                file->defaultChar = os2->usDefaultChar;
                file->breakChar = os2->usBreakChar;
            }
            // The serif digit is read only for PANOSE family kind 2. Other kinds select 0, reach
            // the default case and leave familyClass at 0.
            switch (os2->panose[0] == 2 ? os2->panose[1] : 0) {
            case 2:
            case 3:
            case 4:
            case 5:
            case 6:
            case 7:
            case 8:
            case 9:
            case 10:
                file->familyClass = FF_ROMAN;
                break;
            case 11:
            case 12:
            case 13:
            case 14:
            case 15:
                file->familyClass = FF_SWISS;
                break;
            default:
                break;
            }
            // Runs after the switch so that it replaces the serif class: kind 2 with serif digit 5
            // and proportion digit 9 ends as FF_MODERN, not FF_ROMAN.
            if (os2->panose[0] == 2 && os2->panose[3] == 9) {
                file->familyClass = FF_MODERN;
            }
        }
    }
    if (file->codePageRange[0] == 0 && file->codePageRange[1] == 0 &&
        FT_Get_Char_Index(face, 0xE9) != 0) {
        file->codePageRange[0] = 1; // old tables: a font with Latin letters counts as Latin 1
    }
    if (auto* post = static_cast<TT_Postscript*>(FT_Get_Sfnt_Table(face, FT_SFNT_POST))) {
        file->underlinePosition = post->underlinePosition;
        file->underlineThickness = post->underlineThickness;
    }
    return file;
}

bool isFontFile(const std::filesystem::path& p) {
    std::string ext = p.extension().string();
    for (auto& c : ext) {
        // tolower is undefined for negative values, which a plain char can hold for non-ASCII
        // bytes.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return ext == ".ttf" || ext == ".otf" || ext == ".ttc";
}

// The scanned families together with what they were scanned from. It is read and changed under
// fontMutex().
struct Store {
    // Without a value the PWG_FONT_DIR variable decides. An empty string is still a setting: it
    // selects the system's fonts and hides the variable.
    std::optional<std::string> setting;
    bool scanned = false;
    std::string folder; // what was scanned; empty for the system's fonts
    std::vector<std::shared_ptr<Family>> families;
    // Goes up by one with each scan, so the first scan gives 1.
    uint64_t generation = 0;
};

Store& store() {
    static Store* instance = new Store;
    return *instance;
}

// Whether the store has scanned the folder it wants now; asked for every
// font request, so it compares in place.
bool scannedWanted(const Store& s) {
    if (!s.scanned) {
        return false;
    }
    if (s.setting) {
        return *s.setting == s.folder;
    }
    // Read on each check, so a change of the variable while the process runs also leads to a new
    // scan. The order of precedence must stay the same as in wantedFolder, or the store would
    // rescan on every request.
    const char* env = std::getenv("PWG_FONT_DIR");
    return env ? s.folder == env : s.folder.empty();
}

std::string wantedFolder(const Store& s) {
    if (s.setting) {
        return *s.setting;
    }
    const char* env = std::getenv("PWG_FONT_DIR");
    return env ? std::string(env) : std::string();
}

void scanFolder(const std::filesystem::path& root, std::vector<std::string>& out) {
    // With the error code overloads a missing or unreadable root yields no files instead of an
    // exception.
    std::error_code ec;
    std::filesystem::recursive_directory_iterator it(
        root, std::filesystem::directory_options::skip_permission_denied, ec);
    for (; !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file(ec) && isFontFile(it->path())) {
            out.push_back(it->path().string());
        }
    }
}

void rescanIfNeeded() {
    Store& s = store();
    if (scannedWanted(s)) {
        return;
    }
    const std::string folder = wantedFolder(s);
    // Recorded before the work begins, so a missing FreeType library or an empty folder does not
    // cause another scan on each request.
    s.scanned = true;
    s.folder = folder;
    ++s.generation;
    s.families.clear();
    if (!library()) {
        return;
    }
    std::vector<std::string> files;
    if (folder.empty()) {
        scanFolder("/usr/share/fonts", files);
        scanFolder("/usr/local/share/fonts", files);
    } else {
        scanFolder(folder, files);
    }
    // Directory order is unspecified. Sorting the paths fixes which spelling names a family and
    // which face comes first, and resolveFont settles ties by that order.
    std::sort(files.begin(), files.end());
    std::vector<std::shared_ptr<Family>> families;
    for (const auto& path : files) {
        auto first = openFace(path, 0);
        if (!first) {
            continue;
        }
        // A collection holds several faces in one file, which may belong to different families.
        // Face 0 is already open and is reused.
        const long count = first->face->num_faces;
        for (long i = 0; i < count; ++i) {
            auto file = i == 0 ? first : openFace(path, i);
            if (!file) {
                continue;
            }
            // Grouping ignores ASCII case; the family keeps the spelling of the first face found.
            const std::u16string key = folded(file->family);
            auto it = std::find_if(families.begin(), families.end(),
                                   [&](const auto& f) { return folded(f->name) == key; });
            if (it == families.end()) {
                auto family = std::make_shared<Family>();
                family->name = file->family;
                families.push_back(family);
                // push_back may have moved the elements and invalidated the iterator, so it is set
                // again.
                it = families.end() - 1;
            }
            (*it)->faces.push_back(file);
        }
    }
    // resolveFont falls back to the first family, so this order also decides the font of last
    // resort.
    std::sort(families.begin(), families.end(),
              [](const auto& a, const auto& b) { return folded(a->name) < folded(b->name); });
    s.families = std::move(families);
}

// Two resolved fonts with the same face, em height and synthetic styles share their images.
// Anything else that alters the rendering of a glyph must be added here and to the equality test.
struct GlyphKey {
    uint64_t face;
    FT_F26Dot6 height;
    uint32_t glyph;
    uint8_t synthetic;
    bool operator==(const GlyphKey& o) const {
        return face == o.face && height == o.height && glyph == o.glyph && synthetic == o.synthetic;
    }
};

struct GlyphKeyHash {
    size_t operator()(const GlyphKey& k) const {
        uint64_t h = k.face * 0x9E3779B97F4A7C15ull;
        h ^= static_cast<uint64_t>(k.height) + 0x7F4A7C15ull + (h << 6) + (h >> 2);
        // The synthetic styles take the two low bits, so the shift leaves them room: glyph 5 with
        // both styles gives 5 * 4 + 3 = 23.
        h ^= (uint64_t(k.glyph) << 2 | k.synthetic) + 0x9E3779B9ull + (h << 6) + (h >> 2);
        return static_cast<size_t>(h);
    }
};

// On reaching this number of images the whole cache is emptied; single entries are not evicted.
constexpr size_t kGlyphCacheLimit = 16384;

} // namespace

// Has external linkage because the inline characterImage in the header compares against it.
uint64_t glyphCacheClears = 0;

namespace {

// Pointers to the elements of an unordered_map survive rehashing, so an image stays where it is
// until the cache is cleared.
std::unordered_map<GlyphKey, GlyphImage, GlyphKeyHash>& glyphCache() {
    static auto* cache = new std::unordered_map<GlyphKey, GlyphImage, GlyphKeyHash>;
    return *cache;
}

// The code-page bits of the OS/2 table and the character sets they stand for,
// in the order a face's first set is chosen.
constexpr struct {
    // A bit of the first code-page word; the second word is not consulted by charsetOf.
    int bit;
    BYTE charset;
} kCodePageCharsets[] = {{0, ANSI_CHARSET},        {1, EASTEUROPE_CHARSET}, {2, RUSSIAN_CHARSET},
                         {3, GREEK_CHARSET},       {4, TURKISH_CHARSET},    {5, HEBREW_CHARSET},
                         {6, ARABIC_CHARSET},      {7, BALTIC_CHARSET},     {16, THAI_CHARSET},
                         {17, SHIFTJIS_CHARSET},   {18, GB2312_CHARSET},    {19, HANGUL_CHARSET},
                         {20, CHINESEBIG5_CHARSET}};

// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
int roundScaled(double units, double scale) {
    return static_cast<int>(std::lround(units * scale));
}

} // namespace

BYTE charsetOf(const FaceFile& file) {
    // Table order decides among several bits: a face with bits 0 and 2 reports ANSI_CHARSET, not
    // RUSSIAN_CHARSET.
    for (const auto& entry : kCodePageCharsets) {
        if (file.codePageRange[0] & (1u << entry.bit)) {
            return entry.charset;
        }
    }
    return DEFAULT_CHARSET;
}

int codePageBitOf(BYTE charset) {
    for (const auto& entry : kCodePageCharsets) {
        if (entry.charset == charset) {
            return entry.bit;
        }
    }
    // DEFAULT_CHARSET has no entry and ends here too, so the result must be checked before it is
    // used as a shift count.
    return -1;
}

// Locks because the last reference may be dropped outside the text functions, while another thread
// is using FreeType.
FaceFile::~FaceFile() {
    std::lock_guard<std::recursive_mutex> lock(fontMutex());
    if (face) {
        FT_Done_Face(face);
    }
}

// The body runs before the members are destroyed, so the size is released while `file` still keeps
// its face open. Closing the face first would already have freed the size.
ResolvedFont::~ResolvedFont() {
    std::lock_guard<std::recursive_mutex> lock(fontMutex());
    if (size) {
        FT_Done_Size(size);
    }
}

std::vector<std::shared_ptr<Family>> storeFamilies() {
    std::lock_guard<std::recursive_mutex> lock(fontMutex());
    rescanIfNeeded();
    // Returns a copy of the list, whose families stay alive for the caller even if a later scan
    // replaces the store's.
    return store().families;
}

uint64_t storeGeneration() {
    rescanIfNeeded();
    return store().generation;
}

std::shared_ptr<Family> findFamily(const std::u16string& name) {
    std::lock_guard<std::recursive_mutex> lock(fontMutex());
    rescanIfNeeded();
    const std::u16string key = folded(name);
    if (key.empty()) {
        return nullptr;
    }
    // Real names are tried before aliases, so an installed Arial is preferred to Liberation Sans.
    for (const auto& f : store().families) {
        if (folded(f->name) == key) {
            return f;
        }
    }
    // Names the Liberation families are metric-compatible with.
    static const struct {
        const char16_t* alias;
        const char16_t* family;
    } aliases[] = {{u"times new roman", u"liberation serif"},
                   {u"arial", u"liberation sans"},
                   {u"courier new", u"liberation mono"}};
    // The key is already folded, so the table entries must be lower case. "ARIAL" becomes "arial"
    // and finds Liberation Sans if that is installed.
    for (const auto& a : aliases) {
        if (key == a.alias) {
            for (const auto& f : store().families) {
                if (folded(f->name) == a.family) {
                    return f;
                }
            }
        }
    }
    return nullptr;
}

// Picks a family, then the closest face, then converts the height to an em size and scales the
// face's table values to pixels. When no face can be used the result is still an object, with
// `file` null and just the request's own attributes in the metrics.
std::shared_ptr<ResolvedFont> resolveFont(const LOGFONTW& logFont) {
    std::lock_guard<std::recursive_mutex> lock(fontMutex());
    rescanIfNeeded();
    auto font = std::make_shared<ResolvedFont>();
    font->underline = logFont.lfUnderline != 0;
    font->strikeOut = logFont.lfStrikeOut != 0;
    std::u16string name;
    // The length limit covers a face name that fills the array without a terminator.
    for (int i = 0; i < LF_FACESIZE && logFont.lfFaceName[i]; ++i) {
        name.push_back(logFont.lfFaceName[i]);
    }
    auto family = findFamily(name);
    if (family) {
        // The requested name is kept even when an alias supplied the family, so a request for
        // Arial reports Arial.
        font->familyName = name;
    } else {
        family = findFamily(u"Arial");
        if (!family && !store().families.empty()) {
            family = store().families.front();
        }
        if (family) {
            // The first family of the store reports its own name; only the family that stands for
            // Arial answers as Arial.
            font->familyName = family == findFamily(u"Arial") ? u"Arial" : family->name;
        }
    }
    const bool wantBold = logFont.lfWeight >= 600;
    const bool wantItalic = logFont.lfItalic != 0;
    TEXTMETRICW& m = font->metrics;
    m.tmWeight = logFont.lfWeight ? logFont.lfWeight : FW_NORMAL;
    m.tmItalic = wantItalic ? 1 : 0;
    m.tmUnderlined = font->underline ? 1 : 0;
    m.tmStruckOut = font->strikeOut ? 1 : 0;
    m.tmDigitizedAspectX = 96;
    m.tmDigitizedAspectY = 96;
    if (!family || family->faces.empty() || !library()) {
        return font;
    }
    std::shared_ptr<FaceFile> best;
    int bestScore = 1 << 30;
    for (const auto& face : family->faces) {
        // Lowest score wins, the first face on a tie. For a bold italic request a regular face of
        // weight 400 scores 4 + 2 + 3 = 9 and an upright bold of 700 scores 2. The requested
        // weight counts as 400 or 700 here, so 500 is treated like 400.
        const int score = (face->bold != wantBold ? 4 : 0) + (face->italic != wantItalic ? 2 : 0) +
                          std::abs(face->weight - (wantBold ? 700 : 400)) / 100;
        if (score < bestScore) {
            bestScore = score;
            best = face;
        }
    }
    FaceFile& file = *best;
    font->file = best;
    font->syntheticBold = wantBold && !file.bold;
    font->syntheticItalic = wantItalic && !file.italic;
    int cellUnits = file.winAscent + file.winDescent;
    // Guards the division below against a face whose ascent and descent add up to nothing.
    if (cellUnits <= 0) {
        cellUnits = file.unitsPerEm;
    }
    // Heights are limited to what a page could show.
    const int64_t height = std::clamp<int64_t>(logFont.lfHeight, -4096, 4096);
    // A negative height is the em height, a positive one the cell height, and zero means a cell of
    // 16. With 2048 units per em and a cell of 2288 units, -16 gives 1024 (16 pixels), while 16
    // gives (16 * 64 * 2048 + 1144) / 2288 = 917, about 14.3 pixels.
    FT_F26Dot6 charHeight;
    if (height < 0) {
        charHeight = static_cast<FT_F26Dot6>(-height * 64);
    } else {
        const int64_t cell = height == 0 ? 16 : height;
        charHeight =
            static_cast<FT_F26Dot6>((cell * 64 * file.unitsPerEm + cellUnits / 2) / cellUnits);
    }
    if (charHeight < 64) {
        charHeight = 64;
    }
    font->charHeight = charHeight;
    // Fonts of different heights share one FT_Face, so each has its own size object. If that
    // fails, `file` is cleared as well and the glyph functions treat the font as having no file.
    if (FT_New_Size(file.face, &font->size) != 0) {
        font->size = nullptr;
        font->file = nullptr;
        return font;
    }
    // FT_Set_Char_Size changes the active size, so the new one must be activated first. At 72 dpi
    // one point is one pixel.
    FT_Activate_Size(font->size);
    FT_Set_Char_Size(file.face, 0, charHeight, 72, 72);
    // Pixels per font unit. An em of 1024 over 2048 units gives 0.0078125, so an ascent of 1854
    // becomes 14 and a descent of 434 becomes 3.
    const double scale = charHeight / 64.0 / file.unitsPerEm;
    m.tmAscent = roundScaled(file.winAscent, scale);
    m.tmDescent = roundScaled(file.winDescent, scale);
    // Adds the rounded parts instead of rounding the sum, so height equals ascent plus descent
    // exactly. With the figures above it is 17, leaving an internal leading of 1.
    m.tmHeight = m.tmAscent + m.tmDescent;
    m.tmInternalLeading = m.tmHeight - static_cast<LONG>(std::lround(charHeight / 64.0));
    const int external = file.hheaAscent - file.hheaDescent + file.lineGap - cellUnits;
    m.tmExternalLeading = external > 0 ? roundScaled(external, scale) : 0;
    m.tmAveCharWidth = roundScaled(file.averageWidth, scale);
    m.tmMaxCharWidth = roundScaled(file.maxAdvance, scale);
    // Emboldening reports FW_BOLD whatever weight was asked for. A request without a weight
    // reports the face's own, and otherwise the requested weight set earlier stands.
    if (font->syntheticBold) {
        m.tmWeight = FW_BOLD;
    } else if (!logFont.lfWeight) {
        m.tmWeight = file.weight;
    }
    m.tmFirstChar = file.firstChar;
    m.tmLastChar = file.lastChar;
    m.tmDefaultChar = file.defaultChar;
    m.tmBreakChar = file.breakChar;
    // The pitch bit is set for variable pitch, as the original platform has it.
    m.tmPitchAndFamily = static_cast<BYTE>((file.fixedPitch ? 0 : TMPF_FIXED_PITCH) | TMPF_VECTOR |
                                           TMPF_TRUETYPE | file.familyClass);
    m.tmCharSet = charsetOf(file);
    const double em = charHeight / 64.0;
    // Font units count upwards and rows downwards, hence the sign change. At that scale a position
    // of -217 gives row 2. Without a thickness, a 16-pixel em gives row 2 and one row of
    // thickness.
    if (file.underlineThickness > 0) {
        font->underlineTop = roundScaled(-file.underlinePosition, scale);
        font->underlineRows = std::max(1, roundScaled(file.underlineThickness, scale));
    } else {
        font->underlineTop = static_cast<int>(std::lround(em / 10));
        font->underlineRows = std::max(1, static_cast<int>(std::lround(em / 14)));
    }
    if (file.strikeoutSize > 0) {
        font->strikeTop = -roundScaled(file.strikeoutPosition, scale);
        font->strikeRows = std::max(1, roundScaled(file.strikeoutSize, scale));
    } else {
        font->strikeTop = -static_cast<int>(std::lround(em * 0.3));
        font->strikeRows = std::max(1, static_cast<int>(std::lround(em / 14)));
    }
    return font;
}

uint32_t glyphIndex(const ResolvedFont& font, uint32_t codePoint) {
    if (!font.file) {
        return 0;
    }
    return FT_Get_Char_Index(font.file->face, codePoint);
}

// A miss loads the outline, applies the synthetic styles, renders it and stores the result. The
// key must cover whatever affects these steps.
const GlyphImage* glyphImage(const ResolvedFont& font, uint32_t glyph) {
    if (!font.file || !font.size) {
        return nullptr;
    }
    const GlyphKey key{
        font.file->id, font.charHeight, glyph,
        static_cast<uint8_t>((font.syntheticBold ? 1 : 0) | (font.syntheticItalic ? 2 : 0))};
    auto& cache = glyphCache();
    auto it = cache.find(key);
    if (it != cache.end()) {
        return &it->second;
    }
    FT_Face face = font.file->face;
    // Another font may have left its own size active on the shared face.
    FT_Activate_Size(font.size);
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) {
        return nullptr;
    }
    FT_GlyphSlot slot = face->glyph;
    GlyphImage image;
    // The linear advance is in 16.16 fixed point; adding half a pixel before the shift rounds it,
    // so 7.5 becomes 8.
    image.advance = static_cast<int>((slot->linearHoriAdvance + 0x8000) >> 16);
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        if (font.syntheticItalic) {
            // Moves points right by 0x3800 / 0x10000 = 0.21875 of their height: 16 pixels up
            // shifts 3.5 pixels, and the baseline stays put.
            FT_Matrix shear{0x10000, 0x3800, 0, 0x10000};
            FT_Outline_Transform(&slot->outline, &shear);
        }
        if (font.syntheticBold) {
            // The strength is in 26.6 pixels and at least half a pixel. An em of 16 pixels gives
            // 1024 / 24 = 42, about 0.66 pixel; the minimum applies below 12 pixels.
            FT_Outline_Embolden(&slot->outline, std::max<FT_Pos>(32, font.charHeight / 24));
            image.advance += 1;
        }
    }
    // If rendering fails the image stays empty but is still cached with its advance, so the text
    // after it keeps its place.
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) == 0 &&
        slot->bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
        const FT_Bitmap& b = slot->bitmap;
        image.left = slot->bitmap_left;
        image.top = slot->bitmap_top;
        image.width = static_cast<int>(b.width);
        image.rows = static_cast<int>(b.rows);
        image.coverage.resize(static_cast<size_t>(image.width) * image.rows);
        image.spans.assign(static_cast<size_t>(image.rows) * 2, 0);
        for (int y = 0; y < image.rows; ++y) {
            // Rows may be padded, so they are copied one by one into a tightly packed buffer. A
            // negative pitch stores the bottom row first: with 3 rows and a pitch of -8, the top
            // row starts at offset 16.
            const unsigned char* row =
                b.pitch >= 0 ? b.buffer + static_cast<ptrdiff_t>(y) * b.pitch
                             : b.buffer + static_cast<ptrdiff_t>(image.rows - 1 - y) * -b.pitch;
            std::copy(row, row + image.width,
                      image.coverage.begin() + static_cast<ptrdiff_t>(y) * image.width);
            // Coverage 0 0 9 40 0 gives the span 2 to 4. In a blank row `first` runs up to `end`,
            // and the zeros assigned above remain.
            int first = 0, end = image.width;
            while (first < end && row[first] == 0) {
                ++first;
            }
            while (end > first && row[end - 1] == 0) {
                --end;
            }
            if (first < end) {
                image.spans[static_cast<size_t>(y) * 2] = first;
                image.spans[static_cast<size_t>(y) * 2 + 1] = end;
            }
        }
    }
    // Emptying must come before the insertion, or the new image would be lost with the rest. The
    // counter tells fonts that their remembered image pointers are dead.
    if (cache.size() >= kGlyphCacheLimit) {
        cache.clear();
        ++glyphCacheClears;
    }
    return &cache.emplace(key, std::move(image)).first->second;
}

const GlyphImage* findCharacterImage(const ResolvedFont& font, uint32_t codePoint,
                                     uint32_t* glyph) {
    const uint32_t index = glyphIndex(font, codePoint);
    // This call may empty the cache, so the clear counter has to be compared after it, not before.
    const GlyphImage* image = glyphImage(font, index);
    if (glyph) {
        *glyph = index;
    }
    if (!image) {
        return nullptr;
    }
    // The other characters kept go when the cache has been emptied since,
    // by this glyph or another font's.
    if (font.cacheClears != glyphCacheClears) {
        // Equal counters make characterImage trust its slots, so the old pointers must be gone
        // before the counter is brought up to date.
        for (auto& r : font.recent) {
            r.image = nullptr;
        }
        font.cacheClears = glyphCacheClears;
    }
    // Slots are shared by code points with the same low byte: U+0041 and U+0141 both use slot 65,
    // and the later one replaces the earlier.
    font.recent[codePoint % ResolvedFont::kRecentSlots] = {codePoint, index, image};
    return image;
}

} // namespace pwg::gdi

// Copies the path and does no scanning; the next request to the store notices the difference and
// rescans. Null removes the setting, which hands the choice back to PWG_FONT_DIR.
extern "C" void PwgSetFontDirectory(const char* path) {
    std::lock_guard<std::recursive_mutex> lock(pwg::gdi::fontMutex());
    auto& s = pwg::gdi::store();
    if (path) {
        s.setting = std::string(path);
    } else {
        s.setting.reset();
    }
}
