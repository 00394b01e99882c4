#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiObjects.h"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

namespace pwg::gdi {

namespace {

struct Table {
    std::mutex mutex;
    std::map<uintptr_t, std::shared_ptr<Object>> objects;
    uintptr_t next = 0x10000;
};

Table& table() {
    static Table* instance = new Table;
    return *instance;
}

// Larger rasters than this are refused as out of memory.
constexpr uint64_t kMaxPixels = uint64_t(1) << 28;

} // namespace

bool Surface::make(Surface& out, int width, int height, int bitCount, bool bottomUp) {
    if (width <= 0 || height <= 0 || (bitCount != 1 && bitCount != 32) ||
        uint64_t(width) * uint64_t(height) > kMaxPixels) {
        return false;
    }
    out.width = width;
    out.height = height;
    out.bitCount = bitCount;
    out.bottomUp = bottomUp;
    out.stride = ((static_cast<size_t>(width) * bitCount + 31) / 32) * 4;
    out.storage.assign(out.stride * static_cast<size_t>(height), 0);
    return true;
}

uint32_t Surface::get(int x, int y) const {
    const uint8_t* r = row(y);
    if (bitCount == 1) {
        return (r[x / 8] & (0x80 >> (x % 8))) ? 0x00FFFFFFu : 0u;
    }
    uint32_t v;
    std::memcpy(&v, r + static_cast<size_t>(x) * 4, 4);
    return v;
}

void Surface::set(int x, int y, uint32_t value) {
    uint8_t* r = row(y);
    if (bitCount == 1) {
        const uint8_t bit = static_cast<uint8_t>(0x80 >> (x % 8));
        if (value & 0x00FFFFFFu) {
            r[x / 8] |= bit;
        } else {
            r[x / 8] &= static_cast<uint8_t>(~bit);
        }
        return;
    }
    std::memcpy(r + static_cast<size_t>(x) * 4, &value, 4);
}

void* addObject(std::shared_ptr<Object> object) {
    auto& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    const uintptr_t handle = t.next;
    t.next += 4;
    t.objects[handle] = std::move(object);
    return reinterpret_cast<void*>(handle);
}

std::shared_ptr<Object> findObject(const void* handle) {
    auto& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
    return it == t.objects.end() ? nullptr : it->second;
}

bool removeObject(const void* handle) {
    auto& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    return t.objects.erase(reinterpret_cast<uintptr_t>(handle)) == 1;
}

Surface* targetOf(HDC dc, int* originX, int* originY) {
    auto context = objectAs<DcObject>(dc);
    if (!context) {
        return nullptr;
    }
    auto bitmap = objectAs<BitmapObject>(context->bitmap);
    if (!bitmap) {
        return nullptr;
    }
    if (originX) {
        *originX = context->originX;
    }
    if (originY) {
        *originY = context->originY;
    }
    // The bitmap stays alive while selected: DeleteObject refuses it.
    return &bitmap->surface;
}

bool hasAlpha(const Surface& surface) {
    if (surface.bitCount != 32) {
        return false;
    }
    for (int y = 0; y < surface.height; ++y) {
        for (int x = 0; x < surface.width; ++x) {
            if (surface.get(x, y) & 0xFF000000u) {
                return true;
            }
        }
    }
    return false;
}

Surface scaled(const Surface& source, int width, int height) {
    if (source.width == width && source.height == height) {
        return source;
    }
    Surface out;
    if (!Surface::make(out, width, height, source.bitCount, false)) {
        return out;
    }
    for (int y = 0; y < height; ++y) {
        const int sy = static_cast<int>(int64_t(y) * source.height / height);
        for (int x = 0; x < width; ++x) {
            const int sx = static_cast<int>(int64_t(x) * source.width / width);
            out.set(x, y, source.get(sx, sy));
        }
    }
    return out;
}

HBITMAP newBitmap(Surface surface) {
    auto object = std::make_shared<BitmapObject>();
    object->surface = std::move(surface);
    return static_cast<HBITMAP>(addObject(object));
}

} // namespace pwg::gdi

using namespace pwg::gdi;

namespace {

HDC newMemoryDc(bool screen) {
    auto context = std::make_shared<DcObject>();
    context->screen = screen;
    auto first = std::make_shared<BitmapObject>();
    Surface::make(first->surface, 1, 1, 1, false);
    first->stock = true;
    HBITMAP firstHandle = static_cast<HBITMAP>(addObject(first));
    HDC dc = static_cast<HDC>(addObject(context));
    first->selectedInto = dc;
    context->bitmap = firstHandle;
    context->first = firstHandle;
    return dc;
}

HBITMAP screenBitmap() {
    static HBITMAP bitmap = [] {
        auto object = std::make_shared<BitmapObject>();
        Surface::make(object->surface, 1024, 768, 32, false);
        object->stock = true;
        return static_cast<HBITMAP>(addObject(object));
    }();
    return bitmap;
}

} // namespace

extern "C" HDC CreateCompatibleDC(HDC) { return newMemoryDc(false); }

extern "C" BOOL DeleteDC(HDC dc) {
    auto context = objectAs<DcObject>(dc);
    if (!context) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (auto bitmap = objectAs<BitmapObject>(context->bitmap)) {
        bitmap->selectedInto = nullptr;
    }
    removeObject(context->first);
    removeObject(dc);
    return TRUE;
}

extern "C" HDC GetDC(HWND) {
    HDC dc = newMemoryDc(true);
    auto context = objectAs<DcObject>(dc);
    removeObject(context->first);
    context->first = nullptr;
    context->bitmap = screenBitmap(); // shared: not marked as selected
    return dc;
}

extern "C" int ReleaseDC(HWND, HDC dc) {
    auto context = objectAs<DcObject>(dc);
    if (!context || !context->screen) {
        return 0;
    }
    removeObject(dc);
    return 1;
}

extern "C" HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE,
                                    DWORD) {
    if (bits) {
        *bits = nullptr;
    }
    if (!info || info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER) || usage != DIB_RGB_COLORS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const BITMAPINFOHEADER& h = info->bmiHeader;
    if (h.biPlanes != 1 || h.biBitCount != 32 || h.biCompression != BI_RGB || h.biWidth <= 0 ||
        h.biHeight == 0 || h.biHeight == INT32_MIN) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto object = std::make_shared<BitmapObject>();
    const int height = h.biHeight > 0 ? h.biHeight : -h.biHeight;
    if (!Surface::make(object->surface, h.biWidth, height, 32, h.biHeight > 0)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    object->dibSection = true;
    object->dibHeight = h.biHeight;
    if (bits) {
        *bits = object->surface.storage.data();
    }
    return static_cast<HBITMAP>(addObject(object));
}

extern "C" HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitCount,
                                const void* bits) {
    Surface surface;
    if (planes != 1 || !Surface::make(surface, width, height, static_cast<int>(bitCount), false)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (bits) {
        const size_t inStride = ((static_cast<size_t>(width) * bitCount + 15) / 16) * 2;
        const size_t used = (static_cast<size_t>(width) * bitCount + 7) / 8;
        const auto* in = static_cast<const uint8_t*>(bits);
        for (int y = 0; y < height; ++y) {
            std::memcpy(surface.row(y), in + inStride * static_cast<size_t>(y), used);
        }
    }
    return newBitmap(std::move(surface));
}

extern "C" HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
    auto context = objectAs<DcObject>(dc);
    if (!context) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    const bool mono = context->bitmap && context->bitmap == context->first;
    Surface surface;
    if (!Surface::make(surface, width, height, mono ? 1 : 32, false)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return newBitmap(std::move(surface));
}

extern "C" HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    auto context = objectAs<DcObject>(dc);
    auto bitmap = objectAs<BitmapObject>(object);
    if (!context || !bitmap || context->screen) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (bitmap->selectedInto && bitmap->selectedInto != dc) {
        return nullptr;
    }
    HBITMAP previous = context->bitmap;
    if (auto old = objectAs<BitmapObject>(previous)) {
        old->selectedInto = nullptr;
    }
    context->bitmap = static_cast<HBITMAP>(object);
    bitmap->selectedInto = dc;
    return previous;
}

extern "C" BOOL DeleteObject(HGDIOBJ object) {
    auto bitmap = objectAs<BitmapObject>(object);
    if (!bitmap) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (bitmap->stock) {
        return TRUE;
    }
    if (bitmap->selectedInto) {
        return FALSE;
    }
    removeObject(object);
    return TRUE;
}

extern "C" int GetObjectW(HGDIOBJ object, int size, LPVOID buffer) {
    auto bitmap = objectAs<BitmapObject>(object);
    if (!bitmap) {
        return 0;
    }
    const Surface& s = bitmap->surface;
    BITMAP b{};
    b.bmWidth = s.width;
    b.bmHeight = s.height;
    b.bmWidthBytes = static_cast<LONG>(s.stride);
    b.bmPlanes = 1;
    b.bmBitsPixel = static_cast<WORD>(s.bitCount);
    b.bmBits = bitmap->dibSection ? bitmap->surface.storage.data() : nullptr;
    if (!buffer) {
        return bitmap->dibSection ? sizeof(DIBSECTION) : sizeof(BITMAP);
    }
    if (bitmap->dibSection && size >= static_cast<int>(sizeof(DIBSECTION))) {
        DIBSECTION d{};
        d.dsBm = b;
        d.dsBmih.biSize = sizeof(BITMAPINFOHEADER);
        d.dsBmih.biWidth = s.width;
        d.dsBmih.biHeight = bitmap->dibHeight;
        d.dsBmih.biPlanes = 1;
        d.dsBmih.biBitCount = 32;
        d.dsBmih.biCompression = BI_RGB;
        d.dsBmih.biSizeImage = static_cast<DWORD>(s.storage.size());
        std::memcpy(buffer, &d, sizeof d);
        return sizeof(DIBSECTION);
    }
    if (size < static_cast<int>(sizeof(BITMAP))) {
        return 0;
    }
    std::memcpy(buffer, &b, sizeof b);
    return sizeof(BITMAP);
}

extern "C" int GetDIBits(HDC, HBITMAP handle, UINT start, UINT lines, LPVOID bits,
                         BITMAPINFO* info, UINT usage) {
    auto bitmap = objectAs<BitmapObject>(handle);
    if (!bitmap || !info || info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER) ||
        usage != DIB_RGB_COLORS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const Surface& s = bitmap->surface;
    BITMAPINFOHEADER& h = info->bmiHeader;
    if (!bits) {
        h.biWidth = s.width;
        h.biHeight = s.height;
        h.biPlanes = 1;
        h.biBitCount = static_cast<WORD>(s.bitCount);
        h.biCompression = BI_RGB;
        h.biSizeImage = static_cast<DWORD>(s.stride * static_cast<size_t>(s.height));
        return s.height;
    }
    // The original platform refuses to read a bitmap that is selected.
    if (bitmap->selectedInto && !bitmap->stock) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (h.biBitCount != 32 || h.biCompression != BI_RGB || h.biPlanes != 1 ||
        h.biWidth != s.width || h.biHeight == 0 || h.biHeight == INT32_MIN) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const bool bottomUp = h.biHeight > 0;
    const int rows = bottomUp ? h.biHeight : -h.biHeight;
    auto* out = static_cast<uint8_t*>(bits);
    int copied = 0;
    for (uint64_t scan = start; scan < uint64_t(start) + lines && scan < uint64_t(rows); ++scan) {
        const int y = bottomUp ? rows - 1 - static_cast<int>(scan) : static_cast<int>(scan);
        uint8_t* target = out + static_cast<size_t>(copied) * static_cast<size_t>(s.width) * 4;
        for (int x = 0; x < s.width; ++x) {
            const uint32_t v = y < s.height ? s.get(x, y) : 0;
            std::memcpy(target + static_cast<size_t>(x) * 4, &v, 4);
        }
        ++copied;
    }
    return copied;
}

extern "C" BOOL BitBlt(HDC target, int x, int y, int width, int height, HDC source, int sourceX,
                       int sourceY, DWORD rop) {
    int tx = 0, ty = 0, sx = 0, sy = 0;
    Surface* to = targetOf(target, &tx, &ty);
    Surface* from = targetOf(source, &sx, &sy);
    if (!to || !from || rop != SRCCOPY) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    for (int j = 0; j < height; ++j) {
        for (int i = 0; i < width; ++i) {
            const int fx = sourceX + i - sx, fy = sourceY + j - sy;
            const int dx = x + i - tx, dy = y + j - ty;
            if (from->contains(fx, fy) && to->contains(dx, dy)) {
                to->set(dx, dy, from->get(fx, fy));
            }
        }
    }
    return TRUE;
}

extern "C" BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* previous) {
    auto context = objectAs<DcObject>(dc);
    if (!context) {
        return FALSE;
    }
    if (previous) {
        previous->x = -context->originX;
        previous->y = -context->originY;
    }
    // A viewport origin (x, y) maps logical (0, 0) to device (x, y).
    context->originX = -x;
    context->originY = -y;
    return TRUE;
}

extern "C" HBITMAP PwgSelectedBitmap(HDC dc) {
    auto context = objectAs<DcObject>(dc);
    return context ? context->bitmap : nullptr;
}

extern "C" BOOL PwgSaveBitmapAsPng(HBITMAP handle, const char* path) {
    auto bitmap = objectAs<BitmapObject>(handle);
    if (!bitmap || !path) {
        return FALSE;
    }
    const Surface& s = bitmap->surface;
    const bool opaque = !hasAlpha(s);
    std::vector<uint8_t> rgba(static_cast<size_t>(s.width) * s.height * 4);
    for (int y = 0; y < s.height; ++y) {
        for (int x = 0; x < s.width; ++x) {
            const uint32_t v = s.get(x, y);
            const unsigned a = opaque ? 255 : v >> 24;
            auto channel = [&](int shift) {
                const unsigned c = (v >> shift) & 0xFF;
                if (opaque || a == 255) {
                    return static_cast<uint8_t>(c);
                }
                return static_cast<uint8_t>(a == 0 ? 0 : (c * 255 + a / 2) / a > 255 ? 255 : (c * 255 + a / 2) / a);
            };
            uint8_t* p = &rgba[(static_cast<size_t>(y) * s.width + x) * 4];
            p[0] = channel(16);
            p[1] = channel(8);
            p[2] = channel(0);
            p[3] = static_cast<uint8_t>(a);
        }
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(s.width);
    image.height = static_cast<png_uint_32>(s.height);
    image.format = PNG_FORMAT_RGBA;
    const int ok = png_image_write_to_file(&image, path, 0, rgba.data(), 0, nullptr);
    png_image_free(&image);
    return ok ? TRUE : FALSE;
}
