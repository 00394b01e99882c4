#pragma once
// Device contexts, bitmaps and device-independent bitmap sections, pens,
// brushes, clipping, the filling and line primitives, DIB transfers, fonts
// and text, in the shapes of the original platform's drawing interface.
//
// Every bitmap is a raster in memory: 32 bits a pixel (blue, green, red,
// alpha bytes) or 1 bit a pixel (masks). A DIB section keeps its rows as its
// header says: bottom-up for a positive height, top-down for a negative one.
// A bitmap can be selected into one memory device context at a time, and a
// selected bitmap can be neither deleted nor read with GetDIBits, as on the
// original platform. A pen, brush or font that a context holds cannot be
// deleted either. Raster operations work on all 32 bits of a pixel, so
// plain drawing leaves the alpha bytes at 0.
//
// Text is drawn through FreeType from a font store: the folder named by
// PwgSetFontDirectory or the PWG_FONT_DIR environment value, the system's
// fonts otherwise. Families are grouped by their legacy family name; the
// Liberation families also answer as the names they are metric-compatible
// with ("Times New Roman", "Arial", "Courier New") when the store holds no
// family of that name.

#include "platform/base/WinTypes.h"

struct HDC__;
using HDC = HDC__*;
struct HBITMAP__;
using HBITMAP = HBITMAP__*;
struct HBRUSH__;
using HBRUSH = HBRUSH__*;
struct HPEN__;
using HPEN = HPEN__*;
struct HFONT__;
using HFONT = HFONT__*;
struct HRGN__;
using HRGN = HRGN__*;
using HGDIOBJ = void*;
using COLORREF = DWORD;
using LPARAM = intptr_t;

constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
    return COLORREF(r) | (COLORREF(g) << 8) | (COLORREF(b) << 16);
}
constexpr COLORREF CLR_INVALID = 0xFFFFFFFFu;

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
using LPRECT = RECT*;
using LPCRECT = const RECT*;

struct POINT {
    LONG x;
    LONG y;
};

struct SIZE {
    LONG cx;
    LONG cy;
};
using LPSIZE = SIZE*;

struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};

struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};

struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
};

struct DIBSECTION {
    BITMAP dsBm;
    BITMAPINFOHEADER dsBmih;
    DWORD dsBitfields[3];
    HANDLE dshSection;
    DWORD dsOffset;
};

constexpr DWORD BI_RGB = 0;
constexpr DWORD BI_BITFIELDS = 3;
constexpr UINT DIB_RGB_COLORS = 0;

// Object types (GetObjectType, PwgLiveObjectCount).
constexpr DWORD OBJ_PEN = 1;
constexpr DWORD OBJ_BRUSH = 2;
constexpr DWORD OBJ_DC = 3;
constexpr DWORD OBJ_FONT = 6;
constexpr DWORD OBJ_BITMAP = 7;
constexpr DWORD OBJ_MEMDC = 10;
constexpr DWORD OBJ_ICON = 0x100; // not an original type code: icons are counted apart

// Stock objects.
constexpr int WHITE_BRUSH = 0;
constexpr int LTGRAY_BRUSH = 1;
constexpr int GRAY_BRUSH = 2;
constexpr int DKGRAY_BRUSH = 3;
constexpr int BLACK_BRUSH = 4;
constexpr int NULL_BRUSH = 5;
constexpr int HOLLOW_BRUSH = NULL_BRUSH;
constexpr int WHITE_PEN = 6;
constexpr int BLACK_PEN = 7;
constexpr int NULL_PEN = 8;
constexpr int SYSTEM_FONT = 13;
constexpr int DEFAULT_GUI_FONT = 17;

constexpr int PS_SOLID = 0;
constexpr int PS_NULL = 5;
constexpr UINT BS_SOLID = 0;
constexpr UINT BS_NULL = 1;

constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;

// Region results.
constexpr int RGN_ERROR = 0;
constexpr int NULLREGION = 1;
constexpr int SIMPLEREGION = 2;

// Raster operations.
constexpr DWORD SRCCOPY = 0x00CC0020;
constexpr DWORD SRCINVERT = 0x00660046;
constexpr DWORD NOTSRCCOPY = 0x00330008;
constexpr DWORD DSTINVERT = 0x00550009;
constexpr DWORD PATCOPY = 0x00F00021;
constexpr DWORD PATINVERT = 0x005A0049;
constexpr DWORD BLACKNESS = 0x00000042;
constexpr DWORD WHITENESS = 0x00FF0062;

// ---- contexts and bitmaps ----

// Memory device context; the reference context is accepted and not needed.
// A new context holds a 1x1 monochrome bitmap until another is selected,
// the black pen, the white brush and the stock font, black text on an
// opaque white background.
extern "C" HDC CreateCompatibleDC(HDC reference);
extern "C" BOOL DeleteDC(HDC dc);
// A context on the screen (window null): one 32-bit surface per process,
// 1024x768 unless PwgSetScreenSize or PWG_SCREEN_SIZE ("WxH") says
// otherwise. Release it with ReleaseDC.
extern "C" HDC GetDC(HWND window);
extern "C" int ReleaseDC(HWND window, HDC dc);

// 32-bit BI_RGB sections only; width and height must not be 0. The bits are
// zeroed and *bits points at the first row in memory.
extern "C" HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits,
                                    HANDLE section, DWORD offset);
// 1 or 32 bits a pixel; the rows of bits (may be null) are top-down and
// padded to 16 bits, as the original platform reads them.
extern "C" HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitCount,
                                const void* bits);
// A bitmap like the one selected into dc (monochrome while the context still
// holds its first bitmap, 32-bit otherwise), top-down.
extern "C" HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);

// Selects a bitmap, pen, brush or font into a context and answers the object
// of that kind it replaced; null when a handle is unknown, or for a bitmap
// selected into another context or offered to a screen context.
extern "C" HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// Frees a pen, brush, font or bitmap. Stock objects stay (TRUE); an object
// that a context still holds is refused (FALSE) and stays.
extern "C" BOOL DeleteObject(HGDIOBJ object);
// BITMAP (or DIBSECTION for a section when size allows), LOGFONTW for a font.
extern "C" int GetObjectW(HGDIOBJ object, int size, LPVOID buffer);
extern "C" DWORD GetObjectType(HGDIOBJ object);
extern "C" HGDIOBJ GetStockObject(int which);
extern "C" HGDIOBJ GetCurrentObject(HDC dc, UINT type);

// Reads rows of a bitmap as a 32-bit BI_RGB image (bottom-up for a positive
// height in the header, top-down for a negative one), scan lines counted in
// that order from start. With bits null, fills in the header. Answers the
// number of rows copied; 0 on failure.
extern "C" int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits,
                         BITMAPINFO* info, UINT usage);

// Copies a rectangle between the surfaces of two contexts with one of the
// raster operations above (the pattern ones use the target's brush; the
// source may be null for those that do not read it). The target's clip
// applies.
extern "C" BOOL BitBlt(HDC target, int x, int y, int width, int height, HDC source, int sourceX,
                       int sourceY, DWORD rop);
extern "C" BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop);

// The origin of a context's coordinates: a point (x, y) is drawn at device
// pixel (x - originX, y - originY). Used by buffered painting.
extern "C" BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* previous);

// ---- pens, brushes, colours and clipping ----

extern "C" HPEN CreatePen(int style, int width, COLORREF colour);
extern "C" HBRUSH CreateSolidBrush(COLORREF colour);
extern "C" COLORREF SetTextColor(HDC dc, COLORREF colour);
extern "C" COLORREF GetTextColor(HDC dc);
extern "C" COLORREF SetBkColor(HDC dc, COLORREF colour);
extern "C" COLORREF GetBkColor(HDC dc);
extern "C" int SetBkMode(HDC dc, int mode);
extern "C" int GetBkMode(HDC dc);

// Only a null region (no clipping) is supported.
extern "C" int SelectClipRgn(HDC dc, HRGN region);
extern "C" int IntersectClipRect(HDC dc, int left, int top, int right, int bottom);
extern "C" int GetClipBox(HDC dc, LPRECT rect);

// ---- primitives ----

// Fills [left, right) x [top, bottom) with the brush and outlines it with
// the pen; with a PS_NULL pen the filled area is one pixel less wide and
// high, as on the original platform.
extern "C" BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
// Lines from point to point; the last point itself is not drawn.
extern "C" BOOL Polyline(HDC dc, const POINT* points, int count);
extern "C" COLORREF SetPixel(HDC dc, int x, int y, COLORREF colour);
extern "C" COLORREF GetPixel(HDC dc, int x, int y);
extern "C" int FillRect(HDC dc, const RECT* rect, HBRUSH brush);

// Top-down (negative height) or bottom-up rows of 8-bit palette indexes
// (BI_RGB, colour table after the header) or 32-bit pixels (BI_RGB, or
// BI_BITFIELDS with three channel masks after the header; any alpha is
// ignored). ySrc counts rows up from the image's bottom row, top-down images
// too; startScan and lines name the rows of bits (counted the same way).
extern "C" int SetDIBitsToDevice(HDC dc, int xDest, int yDest, DWORD width, DWORD height, int xSrc,
                                 int ySrc, UINT startScan, UINT lines, const void* bits,
                                 const BITMAPINFO* info, UINT usage);
// Scales the source rectangle of a DIB (same formats) onto the destination
// rectangle, nearest pixel; ySrc as for SetDIBitsToDevice. SRCCOPY only.
extern "C" int StretchDIBits(HDC dc, int xDest, int yDest, int destWidth, int destHeight, int xSrc,
                             int ySrc, int srcWidth, int srcHeight, const void* bits,
                             const BITMAPINFO* info, UINT usage, DWORD rop);

// ---- fonts and text ----

constexpr int LF_FACESIZE = 32;
constexpr int LF_FULLFACESIZE = 64;

struct LOGFONTW {
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    WCHAR lfFaceName[LF_FACESIZE];
};
using LPLOGFONTW = LOGFONTW*;

struct ENUMLOGFONTEXW {
    LOGFONTW elfLogFont;
    WCHAR elfFullName[LF_FULLFACESIZE];
    WCHAR elfStyle[LF_FACESIZE];
    WCHAR elfScript[LF_FACESIZE];
};

struct TEXTMETRICW {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    WCHAR tmFirstChar;
    WCHAR tmLastChar;
    WCHAR tmDefaultChar;
    WCHAR tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
};
using LPTEXTMETRICW = TEXTMETRICW*;

struct NEWTEXTMETRICW {
    TEXTMETRICW tm;
    DWORD ntmFlags;
    UINT ntmSizeEM;
    UINT ntmCellHeight;
    UINT ntmAvgWidth;
};

struct FONTSIGNATURE {
    DWORD fsUsb[4];
    DWORD fsCsb[2];
};
using LPFONTSIGNATURE = FONTSIGNATURE*;

struct NEWTEXTMETRICEXW {
    NEWTEXTMETRICW ntmTm;
    FONTSIGNATURE ntmFontSig;
};

struct GCP_RESULTSW {
    DWORD lStructSize;
    LPWSTR lpOutString;
    UINT* lpOrder;
    int* lpDx;
    int* lpCaretPos;
    LPSTR lpClass;
    LPWSTR lpGlyphs;
    UINT nGlyphs;
    int nMaxFit;
};

constexpr LONG FW_DONTCARE = 0;
constexpr LONG FW_NORMAL = 400;
constexpr LONG FW_BOLD = 700;
constexpr BYTE ANSI_CHARSET = 0;
constexpr BYTE DEFAULT_CHARSET = 1;
constexpr BYTE SHIFTJIS_CHARSET = 128;
constexpr BYTE HANGUL_CHARSET = 129;
constexpr BYTE GB2312_CHARSET = 134;
constexpr BYTE CHINESEBIG5_CHARSET = 136;
constexpr BYTE GREEK_CHARSET = 161;
constexpr BYTE TURKISH_CHARSET = 162;
constexpr BYTE HEBREW_CHARSET = 177;
constexpr BYTE ARABIC_CHARSET = 178;
constexpr BYTE BALTIC_CHARSET = 186;
constexpr BYTE RUSSIAN_CHARSET = 204;
constexpr BYTE THAI_CHARSET = 222;
constexpr BYTE EASTEUROPE_CHARSET = 238;
constexpr BYTE OUT_DEFAULT_PRECIS = 0;
constexpr BYTE OUT_TT_PRECIS = 4;
constexpr BYTE CLIP_DEFAULT_PRECIS = 0;
constexpr BYTE DEFAULT_QUALITY = 0;
constexpr BYTE ANTIALIASED_QUALITY = 4;
constexpr BYTE CLEARTYPE_QUALITY = 5;
constexpr BYTE DEFAULT_PITCH = 0;
constexpr BYTE FIXED_PITCH = 1;
constexpr BYTE VARIABLE_PITCH = 2;
constexpr BYTE FF_DONTCARE = 0;
constexpr BYTE FF_ROMAN = 0x10;
constexpr BYTE FF_SWISS = 0x20;
constexpr BYTE FF_MODERN = 0x30;
constexpr BYTE TMPF_FIXED_PITCH = 0x01;
constexpr BYTE TMPF_VECTOR = 0x02;
constexpr BYTE TMPF_TRUETYPE = 0x04;
constexpr DWORD TRUETYPE_FONTTYPE = 4;

constexpr UINT ETO_OPAQUE = 0x0002;
constexpr UINT ETO_CLIPPED = 0x0004;

constexpr UINT DT_TOP = 0x0000;
constexpr UINT DT_LEFT = 0x0000;
constexpr UINT DT_CENTER = 0x0001;
constexpr UINT DT_RIGHT = 0x0002;
constexpr UINT DT_VCENTER = 0x0004;
constexpr UINT DT_BOTTOM = 0x0008;
constexpr UINT DT_SINGLELINE = 0x0020;
constexpr UINT DT_NOCLIP = 0x0100;
constexpr UINT DT_CALCRECT = 0x0400;
constexpr UINT DT_NOPREFIX = 0x0800;

// Heights: negative, the em height in pixels; positive, the cell height
// (ascent + descent from usWinAscent and usWinDescent); 0, a 16-pixel cell.
// A weight of 600 or more asks for bold, lfItalic for italic: the family's
// files for them when it has them, synthesised otherwise. An unknown or
// empty face name gives the store's substitute ("Arial", else its first
// family). The font is made; which file it uses is settled when it is
// first selected or measured.
extern "C" HFONT CreateFontIndirectW(const LOGFONTW* logFont);
extern "C" HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight,
                             DWORD italic, DWORD underline, DWORD strikeOut, DWORD charSet,
                             DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                             DWORD pitchAndFamily, LPCWSTR faceName);

extern "C" BOOL GetTextMetricsW(HDC dc, LPTEXTMETRICW metrics);
// The sum of the characters' integer advances (no kerning) and the cell
// height. A surrogate pair is one character; a missing character measures
// as glyph 0.
extern "C" BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, LPSIZE size);
// The point is the top left of the character cell. In OPAQUE mode the cell
// is filled with the background colour first; ETO_OPAQUE fills rect too and
// ETO_CLIPPED clips to it. dx, when given, holds each character's advance.
// The font's underline and strike-out are drawn when it asks for them.
// Glyphs are grey-scale anti-aliased and blended in the text colour.
extern "C" BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text,
                            UINT count, const INT* dx);
extern "C" BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int count);
// One line (DT_SINGLELINE is assumed), clipped to rect unless DT_NOCLIP;
// "&" marks a prefix unless DT_NOPREFIX. Answers the text's height.
extern "C" int DrawTextW(HDC dc, LPCWSTR text, int count, LPRECT rect, UINT format);
// The selected font's OS/2 Unicode-range and code-page bits; the answer is
// the font's character set.
extern "C" int GetTextCharsetInfo(HDC dc, LPFONTSIGNATURE signature, DWORD flags);
// Glyph indexes (one per character, a surrogate pair being one) into
// results->lpGlyphs, their number in nGlyphs; the answer is the extent
// (height in the high word, width in the low), 0 on failure.
extern "C" DWORD GetCharacterPlacementW(HDC dc, LPCWSTR text, int count, int maxExtent,
                                        GCP_RESULTSW* results, DWORD flags);

using FONTENUMPROCW = int(CALLBACK*)(const LOGFONTW* logFont, const TEXTMETRICW* metrics,
                                     DWORD fontType, LPARAM data);
// With an empty face name one report per family, else one per style of the
// named family. ANSI_CHARSET lists only families whose code-page bits
// include Latin 1; DEFAULT_CHARSET lists all. The callback gets an
// ENUMLOGFONTEXW and a NEWTEXTMETRICEXW behind the two pointers; it stops
// the enumeration by answering 0. The answer is the callback's last answer
// (1 when it was never called).
extern "C" int EnumFontFamiliesExW(HDC dc, LPLOGFONTW logFont, FONTENUMPROCW callback, LPARAM data,
                                   DWORD flags);

// ---- for hosts and tests ----

// For review: writes a bitmap as a PNG file (RGBA, alpha un-premultiplied;
// a bitmap whose alpha bytes are all 0 is written opaque). Bitmap and
// context surfaces alike.
extern "C" BOOL PwgSaveBitmapAsPng(HBITMAP bitmap, const char* path);
// Writes a bitmap as an opaque RGB PNG, whatever its alpha bytes hold.
extern "C" BOOL PwgSaveBitmapAsOpaquePng(HBITMAP bitmap, const char* path);
// The bitmap currently selected into a context.
extern "C" HBITMAP PwgSelectedBitmap(HDC dc);
// The screen's surface, and a new size for it (cleared to black).
extern "C" HBITMAP PwgScreenBitmap();
extern "C" BOOL PwgSetScreenSize(int width, int height);
// Live objects of one OBJ_ type (stock objects left out): OBJ_DC counts
// screen contexts, OBJ_MEMDC memory contexts.
extern "C" int PwgLiveObjectCount(DWORD type);
// The font store's folder; null goes back to PWG_FONT_DIR, else the
// system's fonts. The store is scanned again when its folder changes.
extern "C" void PwgSetFontDirectory(const char* path);
// The family file a font resolves to (for tests), or an empty string.
extern "C" BOOL PwgFontFamilyOf(HFONT font, LPWSTR family, int capacity);
