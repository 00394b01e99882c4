// Loads arbitrary bytes as an icon file, from memory as a module's icon group
// and from a file, then reads the icon back and draws it.
//   byte 0: bits 0-1 the size asked for (own, 16, 32, 48), bit 2 the
//   shallowest colours, bit 3 the system's size for 0, bit 4 from a file,
//   bits 5-7 the size drawn; the rest is the icon file.
#include "platform/gdi/Gdi.h"
#include "platform/gdi/Icons.h"
#include "tests/fuzz/support/MemoryFolder.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

const HINSTANCE kModule = reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(0x5150));
constexpr UINT kGroup = 1;

void check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

const std::string& scratchFile() {
    static const std::string file = fuzzsupport::memoryFolder() + "/icon-fuzz.ico";
    return file;
}

std::u16string wide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    static const int kSizes[] = {0, 16, 32, 48};
    const int asked = kSizes[data[0] & 3];
    UINT flags = (data[0] & 4 ? LR_MONOCHROME : 0) | (data[0] & 8 ? LR_DEFAULTSIZE : 0);
    const int drawn = (data[0] >> 5) * 9; // 0 draws at the icon's own size
    const bool fromFile = data[0] & 16;
    ++data;
    --size;

    HICON icon = nullptr;
    if (fromFile) {
        FILE* out = std::fopen(scratchFile().c_str(), "wb");
        if (!out) {
            return 0;
        }
        std::fwrite(data, 1, size, out);
        std::fclose(out);
        icon = static_cast<HICON>(LoadImageW(nullptr, wide(scratchFile()).c_str(), IMAGE_ICON,
                                             asked, asked, flags | LR_LOADFROMFILE));
    } else {
        PwgRegisterModuleIconGroup(kModule, kGroup, data, size);
        icon = static_cast<HICON>(
            LoadImageW(kModule, MAKEINTRESOURCEW(kGroup), IMAGE_ICON, asked, asked, flags));
        PwgUnregisterModuleIcons(kModule);
    }
    if (!icon) {
        return 0;
    }
    ICONINFO info{};
    check(GetIconInfo(icon, &info));
    BITMAP colour{};
    BITMAP mask{};
    check(GetObjectW(info.hbmColor, sizeof colour, &colour) == sizeof colour);
    check(GetObjectW(info.hbmMask, sizeof mask, &mask) == sizeof mask);
    check(colour.bmWidth == mask.bmWidth && colour.bmHeight == mask.bmHeight);
    check(colour.bmWidth > 0 && colour.bmHeight > 0);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);

    HDC dc = CreateCompatibleDC(nullptr);
    BITMAPINFO target{};
    target.bmiHeader.biSize = sizeof target.bmiHeader;
    target.bmiHeader.biWidth = 40;
    target.bmiHeader.biHeight = 40;
    target.bmiHeader.biPlanes = 1;
    target.bmiHeader.biBitCount = 32;
    target.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP surface = CreateDIBSection(dc, &target, DIB_RGB_COLORS, &bits, nullptr, 0);
    check(surface != nullptr);
    HGDIOBJ old = SelectObject(dc, surface);
    check(DrawIconEx(dc, -3, 5, icon, drawn, drawn, 0, nullptr, DI_NORMAL));
    check(DrawIconEx(dc, 0, 0, icon, 0, 0, 0, nullptr, DI_MASK));
    SelectObject(dc, old);
    DeleteObject(surface);
    DeleteDC(dc);
    check(DestroyIcon(icon));
    return 0;
}
