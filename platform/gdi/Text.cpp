// Fonts, text metrics, measuring, drawing text and family enumeration over
// the font store.

#include "platform/gdi/FontStore.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiObjects.h"

#include <algorithm>
#include <cstring>
#include <mutex>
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

// The font object's resolved font, resolved again when the store has been
// scanned since. Needs the font mutex held.
const std::shared_ptr<ResolvedFont>& resolvedHeld(FontObject& font) {
    const uint64_t generation = storeGeneration();
    if (!font.resolved || font.generation != generation) {
        font.resolved = resolveFont(font.logFont);
        font.generation = generation;
    }
    return font.resolved;
}

std::shared_ptr<ResolvedFont> resolvedOf(HFONT handle) {
    TableHold hold;
    FontObject* font = hold.font(handle);
    if (!font) {
        return nullptr;
    }
    std::lock_guard<std::recursive_mutex> lock(fontMutex());
    return resolvedHeld(*font);
}

enum class Use { Measure, Draw };

// What a text call uses of its context, read in one hold of the handle
// table: the selected font, resolved, and for drawing the target and the
// colours; false when there is no context or font. The font mutex is taken
// under the hold and kept for the whole call, for the glyph cache and the
// images in it. Measuring keeps the table too, which keeps the font; drawing
// lets the table go and keeps a reference to the font instead.
struct TextCall {
    TextCall(HDC dc, Use use) : fontLock(fontMutex(), std::defer_lock) {
        DcObject* context = hold.context(dc);
        if (!context || (use == Use::Draw && !targetIn(hold, *context, target))) {
            return;
        }
        FontObject* object = hold.font(context->font);
        if (!object) {
            return;
        }
        fontLock.lock();
        const std::shared_ptr<ResolvedFont>& resolved = resolvedHeld(*object);
        font = resolved.get();
        textColour = context->textColour;
        backColour = context->backColour;
        backMode = context->backMode;
        if (use == Use::Draw) {
            kept = resolved;
            hold.release();
        }
    }
    explicit operator bool() const { return font != nullptr; }

    // In this order, so that they are let go the other way round.
    TableHold hold;
    std::unique_lock<std::recursive_mutex> fontLock;
    std::shared_ptr<ResolvedFont> kept;
    const ResolvedFont* font = nullptr;
    Target target;
    COLORREF textColour = 0;
    COLORREF backColour = 0;
    int backMode = OPAQUE;
};

// The code point starting at text[i] and the units it takes: a surrogate
// pair is one, a lone surrogate stands for itself. Returned whole, so that
// the loops over a text keep their index in a register.
struct CodePoint {
    uint32_t value;
    size_t units;
};

CodePoint codePointAt(const char16_t* text, size_t count, size_t i) {
    const uint32_t c = text[i];
    if ((c & 0xFC00) == 0xD800 && i + 1 < count && (text[i + 1] & 0xFC00) == 0xDC00) {
        return {0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00u), 2};
    }
    return {c, 1};
}

// The larger and the smaller of two values, taken by value: the clipping
// of every glyph and row uses them.
int64_t larger(int64_t a, int64_t b) {
    return a > b ? a : b;
}

int64_t smaller(int64_t a, int64_t b) {
    return a < b ? a : b;
}

int advanceOf(const GlyphImage* image) {
    return image ? image->advance : 0;
}

int64_t extentOf(const ResolvedFont& font, const char16_t* text, size_t count) {
    int64_t width = 0;
    for (size_t i = 0; i < count;) {
        const CodePoint c = codePointAt(text, count, i);
        width += advanceOf(characterImage(font, c.value));
        i += c.units;
    }
    return width;
}

uint32_t blendChannel(uint32_t ink, uint32_t under, unsigned coverage) {
    return (ink * coverage + under * (255 - coverage) + 127) / 255;
}

// The ink weighed by its coverage against the pixel under it, whose alpha
// byte stays. Coverage 0 gives what is under and 255 the ink itself, so the
// loops over glyph rows need no tests of their own.
inline uint32_t blendPixel(uint32_t ink, uint32_t under, unsigned coverage) {
    return (under & 0xFF000000u) |
           (blendChannel((ink >> 16) & 0xFF, (under >> 16) & 0xFF, coverage) << 16) |
           (blendChannel((ink >> 8) & 0xFF, (under >> 8) & 0xFF, coverage) << 8) |
           blendChannel(ink & 0xFF, under & 0xFF, coverage);
}

inline void blendInPlace(uint8_t* pixel, uint32_t ink, unsigned coverage) {
    uint32_t under;
    std::memcpy(&under, pixel, 4);
    const uint32_t blended = blendPixel(ink, under, coverage);
    std::memcpy(pixel, &blended, 4);
}

// Blends up to eight pixels of a 32-bit row in place in one jump: most
// rows of most glyphs are that short.
void blendShortRow(uint8_t* pixel, const uint8_t* coverage, size_t n, uint32_t ink) {
    switch (n) {
    case 8:
        blendInPlace(pixel + 28, ink, coverage[7]);
        [[fallthrough]];
    case 7:
        blendInPlace(pixel + 24, ink, coverage[6]);
        [[fallthrough]];
    case 6:
        blendInPlace(pixel + 20, ink, coverage[5]);
        [[fallthrough]];
    case 5:
        blendInPlace(pixel + 16, ink, coverage[4]);
        [[fallthrough]];
    case 4:
        blendInPlace(pixel + 12, ink, coverage[3]);
        [[fallthrough]];
    case 3:
        blendInPlace(pixel + 8, ink, coverage[2]);
        [[fallthrough]];
    case 2:
        blendInPlace(pixel + 4, ink, coverage[1]);
        [[fallthrough]];
    case 1:
        blendInPlace(pixel, ink, coverage[0]);
        break;
    default:
        break;
    }
}

void blendRow(uint8_t* pixel, const uint8_t* coverage, size_t n, uint32_t ink) {
    for (; n > 8; n -= 8, pixel += 32, coverage += 8) {
        blendShortRow(pixel, coverage, 8, ink);
    }
    blendShortRow(pixel, coverage, n, ink);
}

// Only each row's covered span inside the writable area is visited, and a
// glyph with all its columns inside takes its spans as they are. A 32-bit
// surface's rows are read and written in place; a 1-bit one goes through
// its pixel accessors.
void blendGlyph(const Target& target, const GlyphImage& image, int penX, int baseline,
                uint32_t ink) {
    const int64_t x0 = int64_t(penX) + image.left - target.originX;
    const int64_t y0 = int64_t(baseline) - image.top - target.originY;
    // The glyph's columns and rows inside the writable area.
    const int from = static_cast<int>(larger(0, target.left - x0));
    const int to = static_cast<int>(smaller(image.width, target.right - x0));
    const int firstRow = static_cast<int>(larger(0, target.top - y0));
    const int endRow = static_cast<int>(smaller(image.rows, target.bottom - y0));
    if (firstRow >= endRow) {
        return;
    }
    Surface& surface = *target.surface;
    const int* span = image.spans.data() + static_cast<size_t>(firstRow) * 2;
    const uint8_t* coverage = image.coverage.data() + static_cast<size_t>(firstRow) * image.width;
    if (surface.bitCount != 32) {
        for (int y = firstRow; y < endRow; ++y, span += 2, coverage += image.width) {
            const int dy = static_cast<int>(y0 + y);
            const int stop = static_cast<int>(smaller(to, span[1]));
            for (int x = static_cast<int>(larger(from, span[0])); x < stop; ++x) {
                const int dx = static_cast<int>(x0 + x);
                surface.set(dx, dy, blendPixel(ink, surface.get(dx, dy), coverage[x]));
            }
        }
        return;
    }
    // Where the first row starts in the storage, and the step to the next.
    uint8_t* const pixels = surface.storage.writable();
    ptrdiff_t rowAt = surface.row(static_cast<int>(y0 + firstRow)) - pixels;
    const ptrdiff_t step = static_cast<ptrdiff_t>(surface.stride) * (surface.bottomUp ? -1 : 1);
    if (from == 0 && to == image.width) {
        for (int y = firstRow; y < endRow; ++y, span += 2, coverage += image.width, rowAt += step) {
            blendRow(pixels + rowAt + (x0 + span[0]) * 4, coverage + span[0],
                     static_cast<size_t>(span[1] - span[0]), ink);
        }
        return;
    }
    for (int y = firstRow; y < endRow; ++y, span += 2, coverage += image.width, rowAt += step) {
        const int start = static_cast<int>(larger(from, span[0]));
        const int stop = static_cast<int>(smaller(to, span[1]));
        if (start < stop) {
            blendRow(pixels + rowAt + (x0 + start) * 4, coverage + start,
                     static_cast<size_t>(stop - start), ink);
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
    const TextCall call(dc, Use::Measure);
    if (!call || !metrics) {
        return FALSE;
    }
    *metrics = call.font->metrics;
    return TRUE;
}

extern "C" BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, LPSIZE size) {
    const TextCall call(dc, Use::Measure);
    if (!call || !size || count < 0 || (count > 0 && !text)) {
        return FALSE;
    }
    size->cx = clampInt(extentOf(*call.font, text, static_cast<size_t>(count)));
    size->cy = call.font->metrics.tmHeight;
    return TRUE;
}

extern "C" BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text,
                            UINT count, const INT* dx) {
    if (count > 0 && !text) {
        return FALSE;
    }
    TextCall call(dc, Use::Draw);
    if (!call) {
        return FALSE;
    }
    const ResolvedFont& font = *call.font;
    Target& target = call.target;
    const uint32_t back = pixelOf(call.backColour);
    if (rect && (options & ETO_OPAQUE)) {
        target.fill(rect->left, rect->top, rect->right, rect->bottom, back);
    }
    if (rect && (options & ETO_CLIPPED)) {
        target.left =
            static_cast<int>(larger(target.left, clampInt(int64_t(rect->left) - target.originX)));
        target.top =
            static_cast<int>(larger(target.top, clampInt(int64_t(rect->top) - target.originY)));
        target.right = static_cast<int>(
            smaller(target.right, clampInt(int64_t(rect->right) - target.originX)));
        target.bottom = static_cast<int>(
            smaller(target.bottom, clampInt(int64_t(rect->bottom) - target.originY)));
    }
    // The width is what the background and the lines cover; plain text
    // drawn over what is there has no use for it. The caller's advances are
    // counted per character (a surrogate pair is one), like the glyphs'.
    int64_t width = 0;
    if (call.backMode == OPAQUE || font.underline || font.strikeOut) {
        if (dx) {
            size_t n = 0;
            for (size_t i = 0; i < count; i += codePointAt(text, count, i).units) {
                width += dx[n++];
            }
        } else {
            width = extentOf(font, text, count);
        }
    }
    const TEXTMETRICW& m = font.metrics;
    if (call.backMode == OPAQUE) {
        target.fill(x, y, clampInt(int64_t(x) + width), clampInt(int64_t(y) + m.tmHeight), back);
    }
    const uint32_t ink = pixelOf(call.textColour);
    const int baseline = clampInt(int64_t(y) + m.tmAscent);
    int64_t pen = x;
    size_t n = 0;
    for (size_t i = 0; i < count; ++n) {
        if (pen > INT32_MAX / 2 || pen < INT32_MIN / 2) {
            break;
        }
        const CodePoint c = codePointAt(text, count, i);
        i += c.units;
        // Each image is used before the next glyph is looked up, which may
        // empty the glyph cache.
        const GlyphImage* image = characterImage(font, c.value);
        if (image) {
            blendGlyph(target, *image, static_cast<int>(pen), baseline, ink);
        }
        pen += dx ? dx[n] : advanceOf(image);
    }
    const int right = clampInt(int64_t(x) + width);
    if (font.underline) {
        target.fill(x, baseline + font.underlineTop, right,
                    baseline + font.underlineTop + font.underlineRows, ink);
    }
    if (font.strikeOut) {
        target.fill(x, baseline + font.strikeTop, right,
                    baseline + font.strikeTop + font.strikeRows, ink);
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
    const TextCall call(dc, Use::Measure);
    if (signature) {
        std::memset(signature, 0, sizeof *signature);
    }
    if (!call || !call.font->file) {
        return DEFAULT_CHARSET;
    }
    if (signature) {
        std::memcpy(signature->fsUsb, call.font->file->unicodeRange, sizeof signature->fsUsb);
        std::memcpy(signature->fsCsb, call.font->file->codePageRange, sizeof signature->fsCsb);
    }
    return call.font->metrics.tmCharSet;
}

extern "C" DWORD GetCharacterPlacementW(HDC dc, LPCWSTR text, int count, int, GCP_RESULTSW* results,
                                        DWORD) {
    const TextCall call(dc, Use::Measure);
    if (!call || count < 0 || (count > 0 && !text) ||
        (results && results->lStructSize < sizeof(GCP_RESULTSW))) {
        return 0;
    }
    const ResolvedFont& font = *call.font;
    const size_t units = static_cast<size_t>(count);
    if (results) {
        UINT written = 0;
        if (results->lpGlyphs) {
            for (size_t i = 0; i < units && written < results->nGlyphs;) {
                const CodePoint c = codePointAt(text, units, i);
                results->lpGlyphs[written++] = static_cast<WCHAR>(glyphIndex(font, c.value));
                i += c.units;
            }
        }
        results->nGlyphs = written;
        results->nMaxFit = static_cast<int>(written);
    }
    const int64_t width = extentOf(font, text, units);
    return (static_cast<DWORD>(font.metrics.tmHeight & 0xFFFF) << 16) |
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
