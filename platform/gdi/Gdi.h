#pragma once
// Device contexts, bitmaps and device-independent bitmap sections, in the
// shapes of the original platform's drawing interface.
//
// Every bitmap is a raster in memory: 32 bits a pixel (blue, green, red,
// alpha bytes) or 1 bit a pixel (masks). A DIB section keeps its rows as its
// header says: bottom-up for a positive height, top-down for a negative one.
// A bitmap can be selected into one memory device context at a time, and a
// selected bitmap can be neither deleted nor read with GetDIBits, as on the
// original platform. Raster operations work on all 32 bits of a pixel, so
// plain drawing leaves the alpha bytes at 0.

#include "platform/base/WinTypes.h"

struct HDC__;
using HDC = HDC__*;
struct HBITMAP__;
using HBITMAP = HBITMAP__*;
struct HBRUSH__;
using HBRUSH = HBRUSH__*;
using HGDIOBJ = void*;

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
constexpr UINT DIB_RGB_COLORS = 0;

// Memory device context; the reference context is accepted and not needed.
// A new context holds a 1x1 monochrome bitmap until another is selected.
extern "C" HDC CreateCompatibleDC(HDC reference);
extern "C" BOOL DeleteDC(HDC dc);
// The screen's context (window null): one 1024x768 32-bit surface per
// process. Release it with ReleaseDC.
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

// Selects a bitmap into a memory context and answers the previous one; null
// when the bitmap is selected into another context or a handle is unknown.
extern "C" HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
extern "C" BOOL DeleteObject(HGDIOBJ object);
// BITMAP, or DIBSECTION for a section when size allows.
extern "C" int GetObjectW(HGDIOBJ object, int size, LPVOID buffer);

// Reads rows of a bitmap as a 32-bit BI_RGB image (bottom-up for a positive
// height in the header, top-down for a negative one), scan lines counted in
// that order from start. With bits null, fills in the header. Answers the
// number of rows copied; 0 on failure.
extern "C" int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits,
                         BITMAPINFO* info, UINT usage);

// Copies a rectangle between the bitmaps selected into two contexts
// (SRCCOPY only).
constexpr DWORD SRCCOPY = 0x00CC0020;
extern "C" BOOL BitBlt(HDC target, int x, int y, int width, int height, HDC source, int sourceX,
                       int sourceY, DWORD rop);

// The origin of a context's coordinates: a point (x, y) is drawn at device
// pixel (x - originX, y - originY). Used by buffered painting.
extern "C" BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* previous);

// For review: writes a bitmap as a PNG file (RGBA, alpha un-premultiplied;
// a bitmap whose alpha bytes are all 0 is written opaque). Bitmap and
// context surfaces alike.
extern "C" BOOL PwgSaveBitmapAsPng(HBITMAP bitmap, const char* path);
// The bitmap currently selected into a context.
extern "C" HBITMAP PwgSelectedBitmap(HDC dc);
