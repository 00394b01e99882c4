// Fonts, text metrics, measuring, drawing text and family enumeration over
// the font store.

#include "platform/gdi/FontStore.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiObjects.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace pwg::gdi;

namespace pwg::gdi {

HFONT stockSystemFont() {
    static HFONT font = [] {
        auto object = std::make_shared<FontObject>();
        object->stock = true;
        object->logFont.lfWeight = FW_NORMAL;
        object->logFont.lfCharSet = DEFAULT_CHARSET;
        return static_cast<HFONT>(addObject(object));
    }();
    return font;
}

} // namespace pwg::gdi

namespace {

std::shared_ptr<ResolvedFont> resolvedOf(HFONT handle) {
    auto font = objectAs<FontObject>(handle);
    if (!font) {
        return nullptr;
    }
    std::lock_guard<std::recursive_mutex> lock(fontMutex());
    const uint64_t generation = storeGeneration();
    if (!font->resolved || font->generation != generation) {
        font->resolved = resolveFont(font->logFont);
        font->generation = generation;
    }
    return font->resolved;
}

std::shared_ptr<ResolvedFont> fontOf(HDC dc) {
    auto context = objectAs<DcObject>(dc);
    return context ? resolvedOf(context->font) : nullptr;
}

// UTF-16 units to code points; a surrogate pair is one, a lone surrogate
// stands for itself.
std::vector<uint32_t> codePoints(const char16_t* text, size_t count) {
    std::vector<uint32_t> out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < count && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            out.push_back(0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

int advanceOf(const ResolvedFont& font, uint32_t codePoint) {
    const GlyphImage* image = glyphImage(font, glyphIndex(font, codePoint));
    return image ? image->advance : 0;
}

int64_t extentOf(const ResolvedFont& font, const std::vector<uint32_t>& characters) {
    int64_t width = 0;
    for (uint32_t c : characters) {
        width += advanceOf(font, c);
    }
    return width;
}

uint8_t blendChannel(uint32_t ink, uint32_t under, unsigned coverage) {
    return static_cast<uint8_t>((ink * coverage + under * (255 - coverage) + 127) / 255);
}

// A 32-bit surface's rows are read and written in place; a 1-bit one goes
// through its pixel accessors.
void blendGlyph(const Target& target, const GlyphImage& image, int penX, int baseline,
                uint32_t ink) {
    const int64_t x0 = int64_t(penX) + image.left - target.originX;
    const int64_t y0 = int64_t(baseline) - image.top - target.originY;
    // The glyph's columns and rows inside the writable area.
    const int from = static_cast<int>(std::max<int64_t>(0, target.left - x0));
    const int to = static_cast<int>(std::min<int64_t>(image.width, target.right - x0));
    const int firstRow = static_cast<int>(std::max<int64_t>(0, target.top - y0));
    const int endRow = static_cast<int>(std::min<int64_t>(image.rows, target.bottom - y0));
    Surface& surface = *target.surface;
    const bool inPlace = surface.bitCount == 32;
    for (int y = firstRow; y < endRow; ++y) {
        const int dy = static_cast<int>(y0 + y);
        const uint8_t* row = image.coverage.data() + static_cast<size_t>(y) * image.width;
        uint8_t* pixels = inPlace ? surface.row(dy) : nullptr;
        for (int x = from; x < to; ++x) {
            const unsigned coverage = row[x];
            if (coverage == 0) {
                continue;
            }
            const int dx = static_cast<int>(x0 + x);
            uint32_t under = 0;
            if (inPlace) {
                std::memcpy(&under, pixels + static_cast<size_t>(dx) * 4, 4);
            } else {
                under = surface.get(dx, dy);
            }
            // Full coverage is the ink itself (what blending gives for it).
            const uint32_t pixel =
                coverage == 255
                    ? (under & 0xFF000000u) | (ink & 0x00FFFFFFu)
                    : (under & 0xFF000000u) |
                          (uint32_t(
                               blendChannel((ink >> 16) & 0xFF, (under >> 16) & 0xFF, coverage))
                           << 16) |
                          (uint32_t(blendChannel((ink >> 8) & 0xFF, (under >> 8) & 0xFF, coverage))
                           << 8) |
                          blendChannel(ink & 0xFF, under & 0xFF, coverage);
            if (inPlace) {
                std::memcpy(pixels + static_cast<size_t>(dx) * 4, &pixel, 4);
            } else {
                surface.set(dx, dy, pixel);
            }
        }
    }
}

int clampInt(int64_t v) {
    return static_cast<int>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
}

} // namespace

extern "C" HFONT CreateFontIndirectW(const LOGFONTW* logFont) {
    if (!logFont) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto font = std::make_shared<FontObject>();
    font->logFont = *logFont;
    font->logFont.lfFaceName[LF_FACESIZE - 1] = 0;
    return static_cast<HFONT>(addObject(font));
}

extern "C" HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight,
                             DWORD italic, DWORD underline, DWORD strikeOut, DWORD charSet,
                             DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                             DWORD pitchAndFamily, LPCWSTR faceName) {
    LOGFONTW lf{};
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfEscapement = escapement;
    lf.lfOrientation = orientation;
    lf.lfWeight = weight;
    lf.lfItalic = static_cast<BYTE>(italic);
    lf.lfUnderline = static_cast<BYTE>(underline);
    lf.lfStrikeOut = static_cast<BYTE>(strikeOut);
    lf.lfCharSet = static_cast<BYTE>(charSet);
    lf.lfOutPrecision = static_cast<BYTE>(outPrecision);
    lf.lfClipPrecision = static_cast<BYTE>(clipPrecision);
    lf.lfQuality = static_cast<BYTE>(quality);
    lf.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
    for (int i = 0; faceName && i < LF_FACESIZE - 1 && faceName[i]; ++i) {
        lf.lfFaceName[i] = faceName[i];
    }
    return CreateFontIndirectW(&lf);
}

extern "C" BOOL PwgFontFamilyOf(HFONT handle, LPWSTR family, int capacity) {
    auto font = resolvedOf(handle);
    if (!font || !family || capacity <= 0) {
        return FALSE;
    }
    const std::u16string name = font->file ? font->file->family : std::u16string();
    const size_t n = std::min(name.size(), static_cast<size_t>(capacity - 1));
    std::copy(name.begin(), name.begin() + static_cast<ptrdiff_t>(n), family);
    family[n] = 0;
    return font->file ? TRUE : FALSE;
}

extern "C" BOOL GetTextMetricsW(HDC dc, LPTEXTMETRICW metrics) {
    auto font = fontOf(dc);
    if (!font || !metrics) {
        return FALSE;
    }
    *metrics = font->metrics;
    return TRUE;
}

extern "C" BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, LPSIZE size) {
    auto font = fontOf(dc);
    if (!font || !size || count < 0 || (count > 0 && !text)) {
        return FALSE;
    }
    const auto characters = codePoints(text, static_cast<size_t>(count));
    size->cx = clampInt(extentOf(*font, characters));
    size->cy = font->metrics.tmHeight;
    return TRUE;
}

extern "C" BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text,
                            UINT count, const INT* dx) {
    Target target;
    std::shared_ptr<DcObject> context;
    if (!targetFor(dc, target, &context) || (count > 0 && !text)) {
        return FALSE;
    }
    auto font = resolvedOf(context->font);
    if (!font) {
        return FALSE;
    }
    const uint32_t back = pixelOf(context->backColour);
    if (rect && (options & ETO_OPAQUE)) {
        target.fill(rect->left, rect->top, rect->right, rect->bottom, back);
    }
    if (rect && (options & ETO_CLIPPED)) {
        target.left = std::max<int>(target.left, clampInt(int64_t(rect->left) - target.originX));
        target.top = std::max<int>(target.top, clampInt(int64_t(rect->top) - target.originY));
        target.right = std::min<int>(target.right, clampInt(int64_t(rect->right) - target.originX));
        target.bottom =
            std::min<int>(target.bottom, clampInt(int64_t(rect->bottom) - target.originY));
    }
    const auto characters = codePoints(text, count);
    // Each character's glyph is looked up once: its advance first, its image
    // when it is drawn (the glyph cache may be emptied between the two).
    std::vector<uint32_t> glyphs;
    glyphs.reserve(characters.size());
    std::vector<int> advances;
    advances.reserve(characters.size());
    int64_t width = 0;
    for (size_t i = 0; i < characters.size(); ++i) {
        const uint32_t glyph = glyphIndex(*font, characters[i]);
        glyphs.push_back(glyph);
        int a = 0;
        if (dx) {
            a = dx[i];
        } else if (const GlyphImage* image = glyphImage(*font, glyph)) {
            a = image->advance;
        }
        advances.push_back(a);
        width += a;
    }
    const TEXTMETRICW& m = font->metrics;
    if (context->backMode == OPAQUE) {
        target.fill(x, y, clampInt(int64_t(x) + width), clampInt(int64_t(y) + m.tmHeight), back);
    }
    const uint32_t ink = pixelOf(context->textColour);
    const int baseline = clampInt(int64_t(y) + m.tmAscent);
    int64_t pen = x;
    for (size_t i = 0; i < characters.size(); ++i) {
        if (pen > INT32_MAX / 2 || pen < INT32_MIN / 2) {
            break;
        }
        if (const GlyphImage* image = glyphImage(*font, glyphs[i])) {
            blendGlyph(target, *image, static_cast<int>(pen), baseline, ink);
        }
        pen += advances[i];
    }
    const int right = clampInt(int64_t(x) + width);
    if (font->underline) {
        target.fill(x, baseline + font->underlineTop, right,
                    baseline + font->underlineTop + font->underlineRows, ink);
    }
    if (font->strikeOut) {
        target.fill(x, baseline + font->strikeTop, right,
                    baseline + font->strikeTop + font->strikeRows, ink);
    }
    return TRUE;
}

extern "C" BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int count) {
    if (count < 0) {
        return FALSE;
    }
    return ExtTextOutW(dc, x, y, 0, nullptr, text, static_cast<UINT>(count), nullptr);
}

extern "C" int DrawTextW(HDC dc, LPCWSTR text, int count, LPRECT rect, UINT format) {
    auto context = objectAs<DcObject>(dc);
    if (!context || !rect || (!text && count != 0)) {
        return 0;
    }
    std::u16string line;
    const size_t n = count < 0 ? std::char_traits<char16_t>::length(text) : size_t(count);
    for (size_t i = 0; i < n; ++i) {
        char16_t c = text[i];
        if (c == u'\r' || c == u'\n') {
            c = u' ';
        }
        if (!(format & DT_NOPREFIX) && c == u'&') {
            if (i + 1 < n && text[i + 1] == u'&') {
                ++i;
            } else {
                continue;
            }
        }
        line.push_back(c);
    }
    SIZE size{};
    if (!GetTextExtentPoint32W(dc, line.data(), static_cast<int>(line.size()), &size)) {
        return 0;
    }
    if (format & DT_CALCRECT) {
        rect->right = clampInt(int64_t(rect->left) + size.cx);
        rect->bottom = clampInt(int64_t(rect->top) + size.cy);
        return size.cy;
    }
    int64_t x = rect->left, y = rect->top;
    if (format & DT_CENTER) {
        x = rect->left + (int64_t(rect->right) - rect->left - size.cx) / 2;
    } else if (format & DT_RIGHT) {
        x = int64_t(rect->right) - size.cx;
    }
    if (format & DT_VCENTER) {
        y = rect->top + (int64_t(rect->bottom) - rect->top - size.cy) / 2;
    } else if (format & DT_BOTTOM) {
        y = int64_t(rect->bottom) - size.cy;
    }
    UINT options = 0;
    if (!(format & DT_NOCLIP)) {
        options |= ETO_CLIPPED;
    }
    ExtTextOutW(dc, clampInt(x), clampInt(y), options, rect, line.data(),
                static_cast<UINT>(line.size()), nullptr);
    return size.cy;
}

extern "C" int GetTextCharsetInfo(HDC dc, LPFONTSIGNATURE signature, DWORD) {
    auto font = fontOf(dc);
    if (signature) {
        std::memset(signature, 0, sizeof *signature);
    }
    if (!font || !font->file) {
        return DEFAULT_CHARSET;
    }
    if (signature) {
        std::memcpy(signature->fsUsb, font->file->unicodeRange, sizeof signature->fsUsb);
        std::memcpy(signature->fsCsb, font->file->codePageRange, sizeof signature->fsCsb);
    }
    return font->metrics.tmCharSet;
}

extern "C" DWORD GetCharacterPlacementW(HDC dc, LPCWSTR text, int count, int, GCP_RESULTSW* results,
                                        DWORD) {
    auto font = fontOf(dc);
    if (!font || count < 0 || (count > 0 && !text) ||
        (results && results->lStructSize < sizeof(GCP_RESULTSW))) {
        return 0;
    }
    const auto characters = codePoints(text, static_cast<size_t>(count));
    if (results) {
        UINT written = 0;
        if (results->lpGlyphs) {
            for (uint32_t c : characters) {
                if (written >= results->nGlyphs) {
                    break;
                }
                results->lpGlyphs[written++] = static_cast<WCHAR>(glyphIndex(*font, c));
            }
        }
        results->nGlyphs = written;
        results->nMaxFit = static_cast<int>(written);
    }
    const int64_t width = extentOf(*font, characters);
    return (static_cast<DWORD>(font->metrics.tmHeight & 0xFFFF) << 16) |
           static_cast<DWORD>(std::min<int64_t>(width, 0xFFFF));
}

namespace {

bool familyHasCharset(const Family& family, BYTE charset) {
    if (charset == DEFAULT_CHARSET) {
        return true;
    }
    const int bit = codePageBitOf(charset);
    if (bit < 0) {
        return false;
    }
    for (const auto& face : family.faces) {
        if (face->codePageRange[0] & (1u << bit)) {
            return true;
        }
    }
    return false;
}

void copyName(WCHAR* out, size_t capacity, const std::u16string& name) {
    const size_t n = std::min(name.size(), capacity - 1);
    std::copy(name.begin(), name.begin() + static_cast<ptrdiff_t>(n), out);
    out[n] = 0;
}

int report(FONTENUMPROCW callback, LPARAM data, const std::u16string& faceName,
           const FaceFile& face, BYTE charset) {
    ENUMLOGFONTEXW elf{};
    NEWTEXTMETRICEXW ntm{};
    LOGFONTW& lf = elf.elfLogFont;
    lf.lfHeight = -16;
    lf.lfWeight = face.weight;
    lf.lfItalic = face.italic ? 1 : 0;
    lf.lfCharSet = charset == DEFAULT_CHARSET ? charsetOf(face) : charset;
    lf.lfOutPrecision = OUT_TT_PRECIS;
    lf.lfQuality = DEFAULT_QUALITY;
    lf.lfPitchAndFamily =
        static_cast<BYTE>((face.fixedPitch ? FIXED_PITCH : VARIABLE_PITCH) | face.familyClass);
    copyName(lf.lfFaceName, LF_FACESIZE, faceName);
    copyName(elf.elfFullName, LF_FULLFACESIZE, face.fullName);
    copyName(elf.elfStyle, LF_FACESIZE, face.style);
    copyName(elf.elfScript, LF_FACESIZE, u"Western");
    TEXTMETRICW& tm = ntm.ntmTm.tm;
    tm.tmWeight = face.weight;
    tm.tmItalic = lf.lfItalic;
    tm.tmCharSet = lf.lfCharSet;
    tm.tmDefaultChar = face.defaultChar;
    ntm.ntmTm.ntmSizeEM = static_cast<UINT>(face.unitsPerEm);
    std::memcpy(ntm.ntmFontSig.fsUsb, face.unicodeRange, sizeof ntm.ntmFontSig.fsUsb);
    std::memcpy(ntm.ntmFontSig.fsCsb, face.codePageRange, sizeof ntm.ntmFontSig.fsCsb);
    return callback(&elf.elfLogFont, &ntm.ntmTm.tm, TRUETYPE_FONTTYPE, data);
}

} // namespace

extern "C" int EnumFontFamiliesExW(HDC dc, LPLOGFONTW logFont, FONTENUMPROCW callback, LPARAM data,
                                   DWORD) {
    if (!objectAs<DcObject>(dc) || !logFont || !callback) {
        return 0;
    }
    std::u16string name;
    for (int i = 0; i < LF_FACESIZE && logFont->lfFaceName[i]; ++i) {
        name.push_back(logFont->lfFaceName[i]);
    }
    const BYTE charset = logFont->lfCharSet;
    int last = 1;
    if (!name.empty()) {
        auto family = findFamily(name);
        if (!family || !familyHasCharset(*family, charset)) {
            return last;
        }
        for (const auto& face : family->faces) {
            last = report(callback, data, name, *face, charset);
            if (last == 0) {
                break;
            }
        }
        return last;
    }
    for (const auto& family : storeFamilies()) {
        if (family->faces.empty() || !familyHasCharset(*family, charset)) {
            continue;
        }
        // The family is reported once, by its upright face when it has one.
        const FaceFile* face = family->faces.front().get();
        for (const auto& f : family->faces) {
            if (!f->bold && !f->italic) {
                face = f.get();
                break;
            }
        }
        last = report(callback, data, family->name, *face, charset);
        if (last == 0) {
            break;
        }
    }
    return last;
}
