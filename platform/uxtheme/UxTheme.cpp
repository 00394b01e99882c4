/*
 * Lets a caller draw into an off-screen bitmap and then composes the result onto the target's
 * surface in one pass. Beginning creates the bitmap and a memory context and records the target,
 * rectangle and blend settings in an object behind the returned handle. The caller draws through
 * the context or writes the pixels directly, and ending looks the object up again, composes and
 * releases everything. Each successful begin needs its own end, and the target context has to last
 * until then.
 */
#include "platform/uxtheme/UxTheme.h"
#include "platform/gdi/GdiObjects.h"

#include <memory>

using namespace pwg::gdi;

namespace {

struct PaintBuffer : Object {
    HDC target = nullptr;
    RECT rect{};
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    // What the context held before the section was selected; it goes back in before the context is
    // deleted.
    HGDIOBJ previous = nullptr;
    // When false, EndBufferedPaint copies the pixels unchanged and constantAlpha plays no part.
    bool blend = false;
    BYTE constantAlpha = 255;
};

BYTE at(uint32_t v, int shift) {
    return static_cast<BYTE>((v >> shift) & 0xFF);
}

} // namespace

extern "C" __attribute__((visibility("default"))) HPAINTBUFFER
BeginBufferedPaint(HDC target, const RECT* targetRect, BP_BUFFERFORMAT format,
                   BP_PAINTPARAMS* params, HDC* bufferDc) {
    // Cleared before any check, so a caller that passed a pointer sees a null context after every
    // failure.
    if (bufferDc) {
        *bufferDc = nullptr;
    }
    if (!objectAs<DcObject>(target) || !targetRect || !bufferDc ||
        (format != BPBF_DIB && format != BPBF_TOPDOWNDIB) ||
        (params && params->cbSize < sizeof(BP_PAINTPARAMS))) {
        return nullptr;
    }
    const LONG width = targetRect->right - targetRect->left;
    const LONG height = targetRect->bottom - targetRect->top;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // The sign of a DIB's height gives the row order: positive is bottom-up, negative top-down.
    info.bmiHeader.biHeight = format == BPBF_DIB ? height : -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    auto buffer = std::make_shared<PaintBuffer>();
    void* bits = nullptr;
    buffer->bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!buffer->bitmap) {
        return nullptr;
    }
    buffer->dc = CreateCompatibleDC(target);
    buffer->previous = SelectObject(buffer->dc, buffer->bitmap);
    // Shifts the origin so that the caller keeps using target coordinates: with a rectangle at
    // (100, 50), drawing at (100, 50) lands on buffer pixel (0, 0).
    SetViewportOrgEx(buffer->dc, -targetRect->left, -targetRect->top, nullptr);
    buffer->target = target;
    buffer->rect = *targetRect;
    if (params && params->pBlendFunction) {
        buffer->blend = params->pBlendFunction->BlendOp == AC_SRC_OVER &&
                        (params->pBlendFunction->AlphaFormat & AC_SRC_ALPHA);
        buffer->constantAlpha = params->pBlendFunction->SourceConstantAlpha;
    }
    // The section starts zeroed, which is what BPPF_ERASE asks for.
    *bufferDc = buffer->dc;
    return static_cast<HPAINTBUFFER>(addObject(buffer));
}

extern "C" __attribute__((visibility("default"))) HRESULT
GetBufferedPaintBits(HPAINTBUFFER handle, RGBQUAD** bits, int* rowPixels) {
    // The pointer handed out looks into the bitmap's own storage, so it must not be used after
    // EndBufferedPaint. The stride is in bytes and a pixel takes 4, so a stride of 40 is reported
    // as 10 pixels.
    auto buffer = objectAs<PaintBuffer>(handle);
    if (!buffer || !bits || !rowPixels) {
        return E_INVALIDARG;
    }
    auto bitmap = objectAs<BitmapObject>(buffer->bitmap);
    if (!bitmap) {
        return E_FAIL;
    }
    *bits = reinterpret_cast<RGBQUAD*>(bitmap->surface.storage.data());
    *rowPixels = static_cast<int>(bitmap->surface.stride / 4);
    return S_OK;
}

extern "C" __attribute__((visibility("default"))) HRESULT EndBufferedPaint(HPAINTBUFFER handle,
                                                                           BOOL updateTarget) {
    auto buffer = objectAs<PaintBuffer>(handle);
    if (!buffer) {
        return E_INVALIDARG;
    }
    HRESULT result = S_OK;
    if (updateTarget) {
        int originX = 0, originY = 0;
        Surface* target = targetOf(buffer->target, &originX, &originY);
        auto bitmap = objectAs<BitmapObject>(buffer->bitmap);
        if (!target || !bitmap) {
            result = E_FAIL;
        } else {
            const Surface& source = bitmap->surface;
            for (int y = 0; y < source.height; ++y) {
                for (int x = 0; x < source.width; ++x) {
                    // Maps a buffer pixel to the target's surface, which may start at an offset:
                    // rectangle left 100, x 5 and origin 20 give column 85. Pixels that fall
                    // outside the surface are skipped.
                    const int dx = buffer->rect.left + x - originX;
                    const int dy = buffer->rect.top + y - originY;
                    if (!target->contains(dx, dy)) {
                        continue;
                    }
                    uint32_t src = source.get(x, y);
                    if (!buffer->blend) {
                        target->set(dx, dy, src);
                        continue;
                    }
                    const uint32_t dst = target->get(dx, dy);
                    const unsigned k = buffer->constantAlpha;
                    uint32_t out = 0;
                    // Source alpha scaled by the constant alpha; adding 127 before dividing by 255
                    // rounds to nearest. With k 128, an opaque source gives sa 128.
                    const unsigned sa = (at(src, 24) * k + 127) / 255;
                    for (int shift = 0; shift < 32; shift += 8) {
                        const unsigned s = (at(src, shift) * k + 127) / 255;
                        // The source is premultiplied, so it is added without multiplying by its
                        // alpha again. With sa 128, a source channel of 100 scales to 50, a target
                        // channel of 200 contributes 100, and the sum is 150.
                        const unsigned c = s + (at(dst, shift) * (255 - sa) + 127) / 255;
                        // A source channel larger than its alpha can push the sum past 255;
                        // without the clamp it would spill into the next channel.
                        out |= uint32_t(c > 255 ? 255 : c) << shift;
                    }
                    target->set(dx, dy, out);
                }
            }
        }
    }
    // The teardown runs on E_FAIL too, so the handle is gone after this call whatever the result.
    // The section is deselected first because a bitmap should not be deleted while a context holds
    // it.
    SelectObject(buffer->dc, buffer->previous);
    DeleteDC(buffer->dc);
    DeleteObject(buffer->bitmap);
    removeObject(handle);
    return result;
}
