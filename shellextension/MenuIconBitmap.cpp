/*
 * Turns an icon into a 32-bit bitmap with premultiplied alpha that a menu can show. The
 * constructor looks up the buffered-paint functions at run time, and without them iconToBitmap()
 * returns null. Otherwise the icon is drawn into a paint buffer, its alpha is filled in from the
 * icon's mask if it has none, and the buffer is then copied into the bitmap.
 */
#include "shellextension/MenuIconBitmap.h"

#include "platform/com/ComBase.h"
#include "platform/sysinfo/SysInfo.h"

#include <cstdlib>
#include <cstring>

namespace {

HBITMAP create32BitBitmap(HDC dc, int width, int height, void** bits) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biCompression = BI_RGB;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height; // bottom-up
    info.bmiHeader.biBitCount = 32;
    // The screen's context is borrowed only when the caller has none. The pixel memory returned
    // through bits belongs to the bitmap and goes with it.
    HDC screen = dc ? nullptr : GetDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(dc ? dc : screen, &info, DIB_RGB_COLORS, bits, nullptr, 0);
    if (screen) {
        ReleaseDC(nullptr, screen);
    }
    return bitmap;
}

} // namespace

MenuIconBitmap::MenuIconBitmap() {
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    if (!GetVersionExW(&version) || version.dwMajorVersion <= 5) {
        return;
    }
    // Loaded by name because systems before version 6 lack these functions, and linking to them
    // directly would keep the module from loading there.
    m_themeLibrary = LoadLibraryW(u"UXTHEME.DLL");
    if (!m_themeLibrary) {
        return;
    }
    m_getBufferedPaintBits = reinterpret_cast<PFN_GetBufferedPaintBits>(
        GetProcAddress(m_themeLibrary, "GetBufferedPaintBits"));
    m_beginBufferedPaint = reinterpret_cast<PFN_BeginBufferedPaint>(
        GetProcAddress(m_themeLibrary, "BeginBufferedPaint"));
    m_endBufferedPaint =
        reinterpret_cast<PFN_EndBufferedPaint>(GetProcAddress(m_themeLibrary, "EndBufferedPaint"));
    if (!m_getBufferedPaintBits || !m_beginBufferedPaint || !m_endBufferedPaint) {
        // A partial library is as good as none.
        m_getBufferedPaintBits = nullptr;
        m_beginBufferedPaint = nullptr;
        m_endBufferedPaint = nullptr;
        FreeLibrary(m_themeLibrary);
        m_themeLibrary = nullptr;
    }
}

MenuIconBitmap::~MenuIconBitmap() {
    if (m_themeLibrary) {
        m_getBufferedPaintBits = nullptr;
        m_beginBufferedPaint = nullptr;
        m_endBufferedPaint = nullptr;
        FreeLibrary(m_themeLibrary);
    }
}

// The caller owns the returned bitmap and must delete it. Until the conversion succeeds, result
// holds an error, which makes the end of the method discard a half-made bitmap.
HBITMAP MenuIconBitmap::iconToBitmap(HICON icon, int width, int height) {
    if (!icon || !m_getBufferedPaintBits || !m_beginBufferedPaint || !m_endBufferedPaint) {
        return nullptr;
    }
    HRESULT result = E_OUTOFMEMORY;
    HBITMAP bitmap = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    if (dc) {
        void* bits = nullptr;
        bitmap = create32BitBitmap(dc, width, height, &bits);
        if (bitmap) {
            result = E_FAIL;
            HGDIOBJ previous = SelectObject(dc, bitmap);
            if (previous) {
                const RECT rect{0, 0, width, height};
                BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
                BP_PAINTPARAMS params{};
                params.cbSize = sizeof params;
                // Clears the buffer first, so that any alpha found in it later comes from the icon
                // and not from leftover memory.
                params.dwFlags = BPPF_ERASE;
                params.pBlendFunction = &blend;
                HDC bufferDc = nullptr;
                HPAINTBUFFER buffer = m_beginBufferedPaint(dc, &rect, BPBF_DIB, &params, &bufferDc);
                if (buffer) {
                    if (DrawIconEx(bufferDc, 0, 0, icon, width, height, 0, nullptr, DI_NORMAL)) {
                        result = convertBufferToPARGB32(buffer, dc, icon, width, height);
                    } else {
                        result = E_FAIL;
                    }
                    // TRUE copies the buffer into the bitmap selected in dc, so the alpha must be
                    // corrected before this call. It also frees the buffer and the pixels that
                    // bits points to.
                    m_endBufferedPaint(buffer, TRUE);
                }
                // A bitmap still selected into a context cannot be deleted, so the old one goes
                // back before the clean-up below.
                SelectObject(dc, previous);
            }
        }
        DeleteDC(dc);
    }
    if (FAILED(result) && bitmap) {
        DeleteObject(bitmap);
        bitmap = nullptr;
    }
    return bitmap;
}

HRESULT MenuIconBitmap::convertBufferToPARGB32(HPAINTBUFFER buffer, HDC dc, HICON icon, int width,
                                               int height) {
    RGBQUAD* bits = nullptr;
    // Counted in pixels, not bytes, and may be larger than the width.
    int rowPixels = 0;
    HRESULT result = m_getBufferedPaintBits(buffer, &bits, &rowPixels);
    if (FAILED(result)) {
        return result;
    }
    if (hasAlpha(bits, width, height, rowPixels)) {
        return result; // the icon brought its own alpha
    }
    ICONINFO info{};
    if (!GetIconInfo(icon, &info)) {
        return result;
    }
    if (info.hbmMask) {
        result = convertToPARGB32(dc, bits, info.hbmMask, width, height, rowPixels);
    }
    // GetIconInfo() hands out copies of both bitmaps, which have to be deleted here.
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    return result;
}

bool MenuIconBitmap::hasAlpha(const RGBQUAD* bits, int width, int height, int rowPixels) {
    for (int y = 0; y < height; ++y) {
        // With a width of 16 and rowPixels of 20, row 2 starts at pixel 40, and the last 4 pixels
        // of each row are never looked at.
        const RGBQUAD* row = bits + static_cast<ptrdiff_t>(y) * rowPixels;
        for (int x = 0; x < width; ++x) {
            if (row[x].rgbReserved) {
                return true;
            }
        }
    }
    return false;
}

HRESULT MenuIconBitmap::convertToPARGB32(HDC dc, RGBQUAD* bits, HBITMAP mask, int width, int height,
                                         int rowPixels) {
    // Rows of 32-bit pixels need no padding, so the mask is packed: 16 by 16 takes 256 pixels, or
    // 1024 bytes.
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    auto* maskBits = static_cast<RGBQUAD*>(std::malloc(pixels * sizeof(RGBQUAD)));
    if (!maskBits) {
        return E_OUTOFMEMORY;
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biCompression = BI_RGB;
    info.bmiHeader.biWidth = width;
    // A positive height delivers the rows bottom-up, as in the paint buffer. The two are walked in
    // step, so another order would apply the mask upside down.
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biBitCount = 32;
    HRESULT result = E_UNEXPECTED;
    if (GetDIBits(dc, mask, 0, static_cast<UINT>(height), maskBits, &info, DIB_RGB_COLORS) ==
        height) {
        result = S_OK;
        const RGBQUAD* from = maskBits;
        RGBQUAD* to = bits;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x, ++from, ++to) {
                uint32_t maskPixel;
                // Reads all four bytes as one number without breaking the aliasing rules. A set
                // mask bit arrives as white, hence non-zero, and marks a pixel outside the icon.
                std::memcpy(&maskPixel, from, sizeof maskPixel);
                if (maskPixel) {
                    *to = RGBQUAD{0, 0, 0, 0}; // transparent
                } else {
                    to->rgbReserved = 0xFF; // opaque: colour already premultiplied
                }
            }
            // Skips the unused end of the buffer's row, 4 pixels for a width of 16 and rowPixels
            // of 20. The packed mask has nothing to skip.
            to += rowPixels - width;
        }
    }
    std::free(maskBits);
    return result;
}
