#pragma once
// Turns the menu icon into a 32-bit premultiplied-alpha bitmap for a menu
// item, drawing it through the theme library's buffered painting, which is
// loaded at run time (absent on systems before version 6, where the menu
// item is drawn by its owner instead).

#include "platform/base/Module.h"
#include "platform/gdi/Icons.h"
#include "platform/uxtheme/UxTheme.h"

class MenuIconBitmap {
public:
    MenuIconBitmap();
    ~MenuIconBitmap();
    MenuIconBitmap(const MenuIconBitmap&) = delete;
    MenuIconBitmap& operator=(const MenuIconBitmap&) = delete;

    // A new bitmap of the icon at width by height, owned by the caller, or
    // null (no theme functions, no icon, or a drawing failure). The caller
    // keeps the icon.
    HBITMAP iconToBitmap(HICON icon, int width, int height);

private:
    HRESULT convertBufferToPARGB32(HPAINTBUFFER buffer, HDC dc, HICON icon, int width, int height);
    HRESULT convertToPARGB32(HDC dc, RGBQUAD* bits, HBITMAP mask, int width, int height,
                             int rowPixels);
    static bool hasAlpha(const RGBQUAD* bits, int width, int height, int rowPixels);

    PFN_GetBufferedPaintBits m_getBufferedPaintBits = nullptr;
    PFN_BeginBufferedPaint m_beginBufferedPaint = nullptr;
    PFN_EndBufferedPaint m_endBufferedPaint = nullptr;
    HMODULE m_themeLibrary = nullptr;
};
