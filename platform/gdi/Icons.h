#pragma once
// Icons: made from a colour and a mask bitmap, loaded from a module's icon
// groups or from an icon file, and drawn into a device context.
//
// An icon whose colour image is 32-bit with any non-zero alpha byte is drawn
// by blending (source over, premultiplied result); any other icon is drawn
// through its mask as the original platform does (AND with the mask, XOR
// with the colours), which leaves the alpha bytes at 0.

#include "platform/gdi/Gdi.h"

struct HICON__;
using HICON = HICON__*;

struct ICONINFO {
    BOOL fIcon;
    DWORD xHotspot;
    DWORD yHotspot;
    HBITMAP hbmMask;
    HBITMAP hbmColor;
};
using PICONINFO = ICONINFO*;

constexpr UINT DI_MASK = 0x1;
constexpr UINT DI_IMAGE = 0x2;
constexpr UINT DI_NORMAL = 0x3;
constexpr UINT DI_COMPAT = 0x4;
constexpr UINT DI_DEFAULTSIZE = 0x8;

constexpr UINT IMAGE_BITMAP = 0;
constexpr UINT IMAGE_ICON = 1;
constexpr UINT IMAGE_CURSOR = 2;

constexpr UINT LR_DEFAULTCOLOR = 0x0000;
constexpr UINT LR_MONOCHROME = 0x0001;
constexpr UINT LR_LOADFROMFILE = 0x0010;
constexpr UINT LR_DEFAULTSIZE = 0x0040;
constexpr UINT LR_SHARED = 0x8000;

constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;

#define MAKEINTRESOURCEW(id)                                                                       \
    (reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(static_cast<WORD>(id))))
#define IS_INTRESOURCE(p) ((reinterpret_cast<uintptr_t>(p) >> 16) == 0)

// The icon takes copies of both bitmaps (the colour one may be null for a
// monochrome icon, whose mask is then not supported here: null).
extern "C" HICON CreateIconIndirect(PICONINFO info);
extern "C" BOOL DestroyIcon(HICON icon);
// Gives new copies of the mask (1-bit) and colour (32-bit) bitmaps, which
// the caller deletes.
extern "C" BOOL GetIconInfo(HICON icon, PICONINFO info);
// Draws at (x, y) with the size cx by cy (0 means the icon's own size, or
// the system's icon size with DI_DEFAULTSIZE), scaled when it differs.
extern "C" BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int cx, int cy, UINT step,
                           HBRUSH flickerFreeBrush, UINT flags);

// IMAGE_ICON only: an icon group of the module (name MAKEINTRESOURCEW(id))
// or, with LR_LOADFROMFILE, the icon file at the path name. The image is
// chosen as the original loader does: the size nearest cx by cy (exact,
// else the smallest larger one, else the largest), then of that size the
// deepest colour the screen shows (32-bit; the shallowest with
// LR_MONOCHROME); it is scaled to cx by cy when its size differs. cx or cy
// 0 means the system's icon size with LR_DEFAULTSIZE, else the image's own.
extern "C" HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int cx, int cy,
                             UINT flags);

// A module's icon group: the bytes of an icon file (directory, entries and
// images), kept by reference; registered when the module loads.
extern "C" void PwgRegisterModuleIconGroup(HINSTANCE instance, UINT id, const BYTE* data,
                                           size_t size);
extern "C" void PwgUnregisterModuleIcons(HINSTANCE instance);
