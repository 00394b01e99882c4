/*
 * Reads icon images from a file or from bytes registered per module, and turns them into icon
 * objects that can be drawn, taken apart or built from bitmaps. Loading lists the usable images,
 * chooses one for the requested size, decodes it into a 32-bit colour surface and a 1-bit mask,
 * rescales when needed and puts the result in the handle table. Registered groups sit in one
 * process-wide map behind a mutex, and a module has to register its bytes before it can load them
 * by number. The alpha flag worked out when an icon is made later decides how it is drawn:
 * blended, or by mask and colour.
 */
#include "platform/gdi/Icons.h"
#include "platform/base/WideText.h"
#include "platform/gdi/GdiObjects.h"
#include "platform/gdi/User.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

using namespace pwg::gdi;

namespace {

// Only a view: the bytes are not copied, so whoever registers them must keep them alive while they
// are registered and until any load already using them has ended.
struct Group {
    const BYTE* data;
    size_t size;
};

// The mutex guards the map alone, not the bytes its entries point at.
struct Resources {
    std::mutex mutex;
    std::map<std::pair<HINSTANCE, UINT>, Group> groups;
};

Resources& resources() {
    // Made on the first call, so static initialisers elsewhere can register icons in any order. It
    // is never deleted, so code that runs during process exit can still unregister.
    static Resources* instance = new Resources;
    return *instance;
}

uint16_t read16(const uint8_t* p) {
    // Built byte by byte, so the data needs no alignment and the host's byte order does not
    // matter: bytes 34 12 read as 0x1234.
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t read32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// One image of an icon file, as its directory entry and header describe it.
struct Entry {
    int width = 0;
    int height = 0;
    int bitCount = 0;
    uint32_t offset = 0;
    uint32_t size = 0;
};

// The directory's entries whose image is a BI_RGB bitmap lying inside the
// file (others, such as compressed images, are passed over).
std::vector<Entry> entriesOf(const uint8_t* data, size_t size) {
    std::vector<Entry> out;
    // The six-byte header holds a zero word, the type (1 for icons) and the entry count.
    if (size < 6 || read16(data) != 0 || read16(data + 2) != 1) {
        return out;
    }
    const size_t count = read16(data + 4);
    // The whole directory must fit before any entry is read; three entries need 6 + 3 * 16 = 54
    // bytes.
    if (6 + count * 16 > size) {
        return out;
    }
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* e = data + 6 + i * 16;
        Entry entry;
        // A size byte cannot hold 256, so the format writes it as 0.
        entry.width = e[0] ? e[0] : 256;
        entry.height = e[1] ? e[1] : 256;
        entry.size = read32(e + 8);
        entry.offset = read32(e + 12);
        // The offset is tested first so that size - entry.offset cannot wrap. The 40-byte minimum
        // covers every header field read here and in decode.
        if (entry.offset > size || entry.size > size - entry.offset || entry.size < 40) {
            continue;
        }
        const uint8_t* h = data + entry.offset;
        if (read32(h) < 40 || read16(h + 12) != 1 || read32(h + 16) != BI_RGB) {
            continue;
        }
        // The depth comes from the bitmap header, not from the directory entry. decode relies on
        // it being one of these five values.
        entry.bitCount = read16(h + 14);
        if (entry.bitCount != 1 && entry.bitCount != 4 && entry.bitCount != 8 &&
            entry.bitCount != 24 && entry.bitCount != 32) {
            continue;
        }
        out.push_back(entry);
    }
    return out;
}

// Decodes one image into a 32-bit colour surface and a 1-bit mask.
bool decode(const uint8_t* data, const Entry& entry, IconObject& icon) {
    const uint8_t* h = data + entry.offset;
    const uint32_t headerSize = read32(h);
    const int32_t width = static_cast<int32_t>(read32(h + 4));
    const int32_t doubled = static_cast<int32_t>(read32(h + 8));
    // The header's height counts the colour rows and the mask rows together, so it must be even: a
    // 32-pixel icon states 64.
    if (width <= 0 || width > 1024 || doubled <= 0 || doubled > 2048 || doubled % 2 != 0 ||
        headerSize > entry.size) {
        return false;
    }
    const int height = doubled / 2;
    const int bits = entry.bitCount;
    size_t colours = 0;
    if (bits <= 8) {
        // A count of 0 means a full table, 16 colours at 4 bits. A count beyond what the depth can
        // index is refused.
        const uint32_t used = read32(h + 32);
        colours = used ? used : (size_t(1) << bits);
        if (colours > (size_t(1) << bits)) {
            return false;
        }
    }
    // Rows are padded to 32 bits. A 48-pixel row takes 144 bytes at 24 bits a pixel, and 8 bytes
    // in the mask.
    const size_t xorStride = ((static_cast<size_t>(width) * bits + 31) / 32) * 4;
    const size_t andStride = ((static_cast<size_t>(width) + 31) / 32) * 4;
    // Header, palette, colour rows and mask rows lie one after another. A 32x32 image at 4 bits
    // needs 40 + 64 + (16 + 4) * 32 = 744 bytes, and an entry smaller than its sum is refused
    // before any row is read.
    const size_t need = headerSize + colours * 4 + (xorStride + andStride) * height;
    if (need > entry.size) {
        return false;
    }
    const uint8_t* palette = h + headerSize;
    const uint8_t* xorBits = palette + colours * 4;
    const uint8_t* andBits = xorBits + xorStride * height;
    if (!Surface::make(icon.colour, width, height, 32, false) ||
        !Surface::make(icon.mask, width, height, 1, false)) {
        return false;
    }
    for (int y = 0; y < height; ++y) {
        // The file stores the bottom row first and the surfaces are top-down, so y = 0 reads the
        // last stored row.
        const uint8_t* xr = xorBits + xorStride * static_cast<size_t>(height - 1 - y);
        const uint8_t* ar = andBits + andStride * static_cast<size_t>(height - 1 - y);
        for (int x = 0; x < width; ++x) {
            uint32_t v = 0;
            if (bits == 32) {
                v = read32(xr + x * 4);
            } else if (bits == 24) {
                v = uint32_t(xr[x * 3]) | (uint32_t(xr[x * 3 + 1]) << 8) |
                    (uint32_t(xr[x * 3 + 2]) << 16);
            } else {
                // The leftmost pixel sits in the highest bits. At 4 bits, x = 5 is in byte 2 with
                // shift 0, and x = 4 in the same byte with shift 4.
                const int perByte = 8 / bits;
                const int shift = (perByte - 1 - x % perByte) * bits;
                const size_t index = (xr[x / perByte] >> shift) & ((1u << bits) - 1);
                // An index past a shortened palette leaves the pixel black. The palette's fourth
                // byte is masked off so that it cannot pass for alpha.
                if (index < colours) {
                    v = read32(palette + index * 4) & 0x00FFFFFFu;
                }
            }
            icon.colour.set(x, y, v);
            icon.mask.set(x, y, (ar[x / 8] & (0x80 >> (x % 8))) ? 0x00FFFFFFu : 0u);
        }
    }
    // Images below 32 bits leave the top byte at 0, so they are drawn through the mask, as is a
    // 32-bit image whose alpha bytes are all 0.
    icon.alpha = hasAlpha(icon.colour);
    return true;
}

// The loader's choice of image: size first, then colour depth.
const Entry* choose(const std::vector<Entry>& entries, int cx, int cy, bool monochrome) {
    const Entry* bestSize = nullptr;
    // An exact match wins, then an image covering both dimensions, then the closer area. Asked for
    // 32x32 among 16, 48 and 64, it moves from 16 to 48 and stays there, since 64 has the larger
    // area. Ties keep the earlier entry.
    auto better = [&](const Entry& e) {
        if (!bestSize) {
            return true;
        }
        const bool exact = e.width == cx && e.height == cy;
        const bool bestExact = bestSize->width == cx && bestSize->height == cy;
        if (exact != bestExact) {
            return exact;
        }
        const bool larger = e.width >= cx && e.height >= cy;
        const bool bestLarger = bestSize->width >= cx && bestSize->height >= cy;
        if (larger != bestLarger) {
            return larger;
        }
        // Both larger: the smaller of them; both smaller: the larger.
        return larger ? e.width * e.height < bestSize->width * bestSize->height
                      : e.width * e.height > bestSize->width * bestSize->height;
    };
    for (const auto& e : entries) {
        if (better(e)) {
            bestSize = &e;
        }
    }
    if (!bestSize) {
        return nullptr;
    }
    // Several images may share the chosen size: the deepest wins, or the shallowest for a
    // monochrome request. The answer points into entries, which must outlive it.
    const Entry* best = nullptr;
    for (const auto& e : entries) {
        if (e.width != bestSize->width || e.height != bestSize->height) {
            continue;
        }
        if (!best || (monochrome ? e.bitCount < best->bitCount : e.bitCount > best->bitCount)) {
            best = &e;
        }
    }
    return best;
}

HICON loadFromBytes(const uint8_t* data, size_t size, int cx, int cy, UINT flags) {
    const auto entries = entriesOf(data, size);
    if (entries.empty()) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    // Worked out before the zeros are replaced below. Without LR_DEFAULTSIZE a zero dimension
    // keeps the image's own size, and the system metric then only steers the choice of image.
    const bool keepSize = (cx == 0 || cy == 0) && !(flags & LR_DEFAULTSIZE);
    if (cx == 0) {
        cx = GetSystemMetrics(SM_CXICON);
    }
    if (cy == 0) {
        cy = GetSystemMetrics(SM_CYICON);
    }
    const Entry* entry = choose(entries, cx, cy, flags & LR_MONOCHROME);
    auto icon = std::make_shared<IconObject>();
    if (!entry || !decode(data, *entry, *icon)) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    if (!keepSize && (icon->colour.width != cx || icon->colour.height != cy)) {
        icon->colour = scaled(icon->colour, cx, cy);
        icon->mask = scaled(icon->mask, cx, cy);
        if (icon->colour.storage.empty() || icon->mask.storage.empty()) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
    }
    return static_cast<HICON>(addObject(icon));
}

uint8_t channel(uint32_t v, int shift) {
    return static_cast<uint8_t>((v >> shift) & 0xFF);
}

// Source over with premultiplied result, for a straight-alpha source.
uint32_t blend(uint32_t source, uint32_t target) {
    // The target counts as premultiplied, and adding 127 rounds to nearest. Source 0x80FF0000 over
    // 0xFF0000FF gives red 128, blue 127 and alpha 128 + 127 = 255, so 0xFF80007F.
    const unsigned a = source >> 24;
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const unsigned c =
            (channel(source, shift) * a + channel(target, shift) * (255 - a) + 127) / 255;
        out |= uint32_t(c) << shift;
    }
    const unsigned outA = a + (channel(target, 24) * (255 - a) + 127) / 255;
    return out | (uint32_t(outA > 255 ? 255 : outA) << 24);
}

} // namespace

extern "C" void PwgRegisterModuleIconGroup(HINSTANCE instance, UINT id, const BYTE* data,
                                           size_t size) {
    auto& r = resources();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Registering the same instance and id again replaces the earlier group.
    r.groups[{instance, id}] = Group{data, size};
}

extern "C" void PwgUnregisterModuleIcons(HINSTANCE instance) {
    auto& r = resources();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (auto it = r.groups.begin(); it != r.groups.end();) {
        // Erasing invalidates the iterator, so the loop goes on from the one erase returns.
        it = it->first.first == instance ? r.groups.erase(it) : std::next(it);
    }
}

extern "C" HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int cx, int cy,
                             UINT flags) {
    if (type != IMAGE_ICON || !name || cx < 0 || cy < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (flags & LR_LOADFROMFILE) {
        // Such a name is a number carried in a pointer and must not be read as text.
        if (IS_INTRESOURCE(name)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        std::ifstream file(pwg::toUtf8(name), std::ios::binary);
        if (!file) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return nullptr;
        }
        // The extra parentheses keep this from being parsed as a function declaration. The bytes
        // need to last only for the call below, since decoding copies the pixels into surfaces.
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                         std::istreambuf_iterator<char>());
        return loadFromBytes(bytes.data(), bytes.size(), cx, cy, flags);
    }
    // Groups are registered by number only, so a text name can never match.
    if (!IS_INTRESOURCE(name)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    // The view is copied under the lock and decoded after it is let go, so a slow decode does not
    // hold up other loads or registrations.
    Group group{};
    {
        auto& r = resources();
        std::lock_guard<std::mutex> lock(r.mutex);
        auto it = r.groups.find({instance, static_cast<UINT>(reinterpret_cast<uintptr_t>(name))});
        if (it == r.groups.end()) {
            SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
            return nullptr;
        }
        group = it->second;
    }
    return loadFromBytes(group.data, group.size, cx, cy, flags);
}

extern "C" HICON CreateIconIndirect(PICONINFO info) {
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The lookup gives null for an unknown handle or another kind of object, so both bitmaps must
    // exist, and their sizes must agree.
    auto mask = objectAs<BitmapObject>(info->hbmMask);
    auto colour = objectAs<BitmapObject>(info->hbmColor);
    if (!mask || !colour || mask->surface.width != colour->surface.width ||
        mask->surface.height != colour->surface.height) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto icon = std::make_shared<IconObject>();
    const Surface& c = colour->surface;
    const Surface& m = mask->surface;
    if (!Surface::make(icon->colour, c.width, c.height, 32, false) ||
        !Surface::make(icon->mask, m.width, m.height, 1, false)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
            // The pixels are copied, so the caller's bitmaps stay its own. Going through get and
            // set converts depths: a 1-bit colour bitmap becomes black and white, and any non-zero
            // mask pixel sets the mask bit.
            icon->colour.set(x, y, c.get(x, y));
            icon->mask.set(x, y, m.get(x, y));
        }
    }
    icon->alpha = hasAlpha(icon->colour);
    return static_cast<HICON>(addObject(icon));
}

extern "C" BOOL DestroyIcon(HICON icon) {
    // The kind is checked first so that a pen or bitmap handle passed here is not removed from the
    // table.
    if (!objectAs<IconObject>(icon)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    removeObject(icon);
    return TRUE;
}

extern "C" BOOL GetIconInfo(HICON handle, PICONINFO info) {
    auto icon = objectAs<IconObject>(handle);
    if (!icon || !info) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    info->fIcon = TRUE;
    // Icons store no hotspot, so the centre is answered: 16, 16 for a 32x32 icon.
    info->xHotspot = static_cast<DWORD>(icon->colour.width / 2);
    info->yHotspot = static_cast<DWORD>(icon->colour.height / 2);
    // Each call makes two new bitmaps with their own copy of the pixels. The caller must free both
    // with DeleteObject, and writing to them does not change the icon.
    info->hbmMask = newBitmap(icon->mask);
    info->hbmColor = newBitmap(icon->colour);
    return TRUE;
}

extern "C" BOOL DrawIconEx(HDC dc, int x, int y, HICON handle, int cx, int cy, UINT, HBRUSH,
                           UINT flags) {
    auto icon = objectAs<IconObject>(handle);
    int originX = 0, originY = 0;
    Surface* target = targetOf(dc, &originX, &originY);
    if (!icon || !target || (flags & DI_NORMAL) == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A zero size means the system's icon size with DI_DEFAULTSIZE, and the icon's own size
    // otherwise.
    if (cx == 0) {
        cx = (flags & DI_DEFAULTSIZE) ? GetSystemMetrics(SM_CXICON) : icon->colour.width;
    }
    if (cy == 0) {
        cy = (flags & DI_DEFAULTSIZE) ? GetSystemMetrics(SM_CYICON) : icon->colour.height;
    }
    if (cx < 0 || cy < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const Surface colour = scaled(icon->colour, cx, cy);
    const Surface mask = scaled(icon->mask, cx, cy);
    for (int j = 0; j < cy; ++j) {
        for (int i = 0; i < cx; ++i) {
            // From logical to device pixels: with x = 10 and originX = 4 the first column lands at
            // 6. Pixels off the surface are skipped one by one, so an icon over the edge is drawn
            // in part.
            const int dx = x + i - originX, dy = y + j - originY;
            if (!target->contains(dx, dy)) {
                continue;
            }
            const uint32_t dst = target->get(dx, dy);
            const uint32_t src = colour.get(i, j);
            uint32_t out = dst;
            // With alpha the colour image alone decides coverage and the mask is not consulted.
            if (icon->alpha && (flags & DI_IMAGE)) {
                out = blend(src, dst);
            } else {
                // Where the mask is clear the AND gives 0 and the XOR puts in the icon's colour.
                // Where it is set, a black icon pixel leaves the target's colour as it was and a
                // white one inverts it.
                if (flags & DI_MASK) {
                    out &= mask.get(i, j); // 0x00FFFFFF or 0: raster AND over all 32 bits
                }
                if (flags & DI_IMAGE) {
                    out = (flags & DI_MASK) ? out ^ src : src;
                }
            }
            target->set(dx, dy, out);
        }
    }
    return TRUE;
}
