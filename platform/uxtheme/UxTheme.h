#pragma once
// Buffered painting, as the theme library "UXTHEME.DLL" exports it. Callers
// load the library by name (LoadLibraryW, which finds UXTHEME.so in the
// system folder) and its functions with GetProcAddress; this header gives
// the types and the function shapes only.
//
// A paint buffer is a 32-bit DIB section of the target rectangle's size
// (bottom-up for BPBF_DIB, top-down for BPBF_TOPDOWNDIB), zeroed (fully
// transparent). Drawing into the buffer's context at the rectangle's
// coordinates reaches the buffer; ending with an update blends the buffer
// into the target's bitmap (premultiplied source over with the paint
// parameters' blend function, a plain copy without one).

#include "platform/com/ComBase.h"
#include "platform/gdi/Gdi.h"

struct HPAINTBUFFER__;
using HPAINTBUFFER = HPAINTBUFFER__*;

enum BP_BUFFERFORMAT {
    BPBF_COMPATIBLEBITMAP = 0,
    BPBF_DIB = 1,
    BPBF_TOPDOWNDIB = 2,
    BPBF_TOPDOWNMONODIB = 3,
};

constexpr DWORD BPPF_ERASE = 0x0001;
constexpr DWORD BPPF_NOCLIP = 0x0002;
constexpr DWORD BPPF_NONCLIENT = 0x0004;

constexpr BYTE AC_SRC_OVER = 0x00;
constexpr BYTE AC_SRC_ALPHA = 0x01;

struct BLENDFUNCTION {
    BYTE BlendOp;
    BYTE BlendFlags;
    BYTE SourceConstantAlpha;
    BYTE AlphaFormat;
};

struct BP_PAINTPARAMS {
    DWORD cbSize;
    DWORD dwFlags;
    const RECT* prcExclude;
    const BLENDFUNCTION* pBlendFunction;
};

using PFN_BeginBufferedPaint = HPAINTBUFFER (*)(HDC target, const RECT* targetRect,
                                                BP_BUFFERFORMAT format, BP_PAINTPARAMS* params,
                                                HDC* bufferDc);
using PFN_EndBufferedPaint = HRESULT (*)(HPAINTBUFFER buffer, BOOL updateTarget);
// The buffer's first row in memory and its length in pixels.
using PFN_GetBufferedPaintBits = HRESULT (*)(HPAINTBUFFER buffer, RGBQUAD** bits, int* rowPixels);
