/*
 * Checks the bitmap, icon, menu, message box and buffered paint calls by comparing what they
 * return and the exact pixels they leave in memory. header32 describes the 32-bit layouts, and its
 * height sign decides whether memory starts at the top or the bottom row, so most pixel indexes
 * below depend on it. Icon tests load a fixture with loadFixture, then read the stored image
 * through iconColour or render it through drawn. GDI objects follow one order: a bitmap is
 * selected into a context, used, deselected and only then deleted.
 */
#include "TestPaths.h"
#include "platform/base/Module.h"
#include "platform/gdi/Icons.h"
#include "platform/gdi/User.h"
#include "platform/uxtheme/UxTheme.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

const std::string kFixtures = PWG_FIXTURES_DIR "/shellextension/";

// The sign of height passes through unchanged: positive describes bottom-up rows, negative
// top-down ones. Zero or negative sizes are not checked here, which lets the refusal test build
// bad headers with it.
BITMAPINFO header32(LONG width, LONG height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

HICON loadFixture(const char* name, int cx, int cy, UINT flags = 0) {
    // The path is widened one char at a time with no UTF-8 decoding, so the fixture folder and
    // file names have to be plain ASCII.
    const std::u16string path = u"" + std::u16string(kFixtures.begin(), kFixtures.end());
    std::u16string full = path;
    for (const char* c = name; *c; ++c) {
        full += static_cast<char16_t>(*c);
    }
    return static_cast<HICON>(
        LoadImageW(nullptr, full.c_str(), IMAGE_ICON, cx, cy, flags | LR_LOADFROMFILE));
}

// A colour of the icon's colour image at (x, y) counted from the top.
uint32_t iconColour(HICON icon, int x, int y) {
    ICONINFO info{};
    EXPECT_TRUE(GetIconInfo(icon, &info));
    BITMAP b{};
    GetObjectW(info.hbmColor, sizeof b, &b);
    // The negated height asks for top-down rows, which makes y * width + x count from the top.
    BITMAPINFO h = header32(b.bmWidth, -b.bmHeight);
    std::vector<uint32_t> pixels(static_cast<size_t>(b.bmWidth) * b.bmHeight);
    GetDIBits(nullptr, info.hbmColor, 0, static_cast<UINT>(b.bmHeight), pixels.data(), &h,
              DIB_RGB_COLORS);
    // GetIconInfo hands the caller two bitmaps of its own, so both are deleted here while the icon
    // stays with whoever loaded it.
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    return pixels[static_cast<size_t>(y) * b.bmWidth + x];
}

TEST(DibSection, RowsAreBottomUpForAPositiveHeightAndTopDownForANegativeOne) {
    // The same drawing runs for both signs; only the place where the top row lands in memory may
    // differ.
    for (LONG height : {3L, -3L}) {
        BITMAPINFO info = header32(2, height);
        void* bits = nullptr;
        HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        ASSERT_TRUE(bitmap);
        ASSERT_TRUE(bits);
        // Draw one pixel at the top row through a context and look at memory.
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ previous = SelectObject(dc, bitmap);
        ASSERT_TRUE(previous);
        // The four bytes are one pixel in memory order, so a little-endian 32-bit read gives
        // 0x44332211.
        HBITMAP source = CreateBitmap(1, 1, 1, 32, "\x11\x22\x33\x44");
        HDC sourceDc = CreateCompatibleDC(nullptr);
        SelectObject(sourceDc, source);
        ASSERT_TRUE(BitBlt(dc, 0, 0, 1, 1, sourceDc, 0, 0, SRCCOPY));
        const auto* memory = static_cast<const uint32_t*>(bits);
        // With height 3 the top row is the last of three in memory, so its first pixel is at index
        // 2 * 2 = 4; with -3 it is at index 0.
        const size_t topRowInMemory = height > 0 ? 2 : 0;
        EXPECT_EQ(memory[topRowInMemory * 2], 0x44332211u) << "height " << height;
        DIBSECTION section{};
        ASSERT_EQ(GetObjectW(bitmap, sizeof section, &section), static_cast<int>(sizeof section));
        // The section reports the height with the sign it was created with, so a reader can tell
        // the row order from it.
        EXPECT_EQ(section.dsBmih.biHeight, height);
        EXPECT_EQ(section.dsBm.bmBitsPixel, 32);
        // A selected bitmap is neither deleted nor read.
        EXPECT_FALSE(DeleteObject(bitmap));
        EXPECT_EQ(GetDIBits(nullptr, bitmap, 0, 3, std::vector<uint32_t>(6).data(), &info,
                            DIB_RGB_COLORS),
                  0);
        // Putting the previous object back releases the bitmap, which is why the same DeleteObject
        // call that failed above now succeeds.
        SelectObject(dc, previous);
        EXPECT_TRUE(DeleteObject(bitmap));
        DeleteDC(dc);
        // The source bitmap is still selected into this context, so the context has to go before
        // the bitmap can be deleted.
        DeleteDC(sourceDc);
        DeleteObject(source);
    }
}

TEST(DibSection, RefusesZeroSizesAndOtherFormats) {
    // Each row breaks one thing only: zero width, zero height, 24 bits, or a negative width. A
    // negative height is legal and is therefore missing here.
    for (auto [width, height, bits] : std::vector<std::tuple<LONG, LONG, WORD>>{
             {0, 16, 32}, {16, 0, 32}, {16, 16, 24}, {-4, 16, 32}}) {
        BITMAPINFO info = header32(width, height);
        info.bmiHeader.biBitCount = bits;
        // Starting from a non-null pointer proves that a refused call writes null to it, not
        // merely that it leaves it alone.
        void* memory = reinterpret_cast<void*>(1);
        EXPECT_EQ(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &memory, nullptr, 0), nullptr);
        EXPECT_EQ(memory, nullptr);
    }
}

TEST(GetDIBits, ReadsAMaskBottomUpAsBlackAndWhite) {
    // Top row set, bottom row clear (rows are 16-bit padded for CreateBitmap).
    const uint8_t rows[] = {0x80, 0, 0x00, 0};
    // Only the leftmost pixel of the top row is set. Read bottom-up, the top row is the second in
    // memory, so that pixel arrives at index 1 * 2 + 0 = 2 and its clear neighbour at index 3.
    HBITMAP mask = CreateBitmap(2, 2, 1, 1, rows);
    BITMAPINFO info = header32(2, 2);
    uint32_t pixels[4] = {};
    ASSERT_EQ(GetDIBits(nullptr, mask, 0, 2, pixels, &info, DIB_RGB_COLORS), 2);
    // First memory row is the bottom one.
    EXPECT_EQ(pixels[0], 0u);
    // White comes back with its fourth byte at zero, since a mask carries no alpha.
    EXPECT_EQ(pixels[2], 0x00FFFFFFu);
    EXPECT_EQ(pixels[3], 0u);
    // Reading past the last scan line copies only what exists.
    EXPECT_EQ(GetDIBits(nullptr, mask, 1, 5, pixels, &info, DIB_RGB_COLORS), 1);
    DeleteObject(mask);
}

struct Choice {
    // Used as both width and height of the request.
    int cx;
    UINT flags;
    uint32_t colour; // 0x00RRGGBB of the chosen image
};

// Size outranks depth: a request for 20 takes the 4-bit image of 24, although deeper images exist
// at other sizes. Depth, or LR_MONOCHROME, only decides between images of the same size.
TEST(LoadImage, ChoosesTheSizeFirstThenTheDeepestColour) {
    const Choice choices[] = {
        {16, LR_DEFAULTCOLOR, 0xFF0000}, // exact size, 32-bit
        {16, LR_MONOCHROME, 0x0000FF},   // exact size, shallowest
        {15, LR_DEFAULTCOLOR, 0xFF0000}, // the smallest larger size
        {20, LR_DEFAULTCOLOR, 0x800000}, // 24 exists only in 4 bits
        {32, LR_DEFAULTCOLOR, 0xFF00FF}, {40, LR_DEFAULTCOLOR, 0x00FFFF},
        {64, LR_DEFAULTCOLOR, 0x00FFFF}, // none larger: the largest
    };
    for (const auto& c : choices) {
        HICON icon = loadFixture("sizes.ico", c.cx, c.cx, c.flags);
        ASSERT_TRUE(icon) << c.cx;
        // The top byte is masked off because it may hold alpha, which the table does not list.
        EXPECT_EQ(iconColour(icon, 0, 0) & 0x00FFFFFFu, c.colour)
            << "size " << c.cx << " flags " << c.flags;
        ICONINFO info{};
        GetIconInfo(icon, &info);
        BITMAP b{};
        GetObjectW(info.hbmColor, sizeof b, &b);
        // Whichever image was chosen, the result has the requested width: the request for 20 is
        // picked from 24 but comes back 20 wide.
        EXPECT_EQ(b.bmWidth, c.cx) << "scaled to the size asked for";
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        DestroyIcon(icon);
    }
}

TEST(LoadImage, FindsAModulesIconGroupAndRefusesWhatIsNotThere) {
    std::vector<uint8_t> bytes;
    {
        FILE* f = std::fopen((kFixtures + "sizes.ico").c_str(), "rb");
        ASSERT_TRUE(f);
        // An int keeps EOF apart from a data byte of 0xFF, which would otherwise end the loop
        // early.
        int c;
        while ((c = std::fgetc(f)) != EOF) {
            bytes.push_back(static_cast<uint8_t>(c));
        }
        std::fclose(f);
    }
    // The handle is just a number that registration and lookup share; no library is loaded for it.
    HINSTANCE module = reinterpret_cast<HINSTANCE>(uintptr_t(0x5000));
    PwgRegisterModuleIconGroup(module, 7, bytes.data(), bytes.size());
    HANDLE icon = LoadImageW(module, MAKEINTRESOURCEW(7), IMAGE_ICON, 32, 32, 0);
    ASSERT_TRUE(icon);
    DestroyIcon(static_cast<HICON>(icon));
    // Three ways to miss: an id that was never registered, a registered id asked for as another
    // type, and the right id after the module's icons were unregistered.
    EXPECT_EQ(LoadImageW(module, MAKEINTRESOURCEW(8), IMAGE_ICON, 32, 32, 0), nullptr);
    EXPECT_EQ(LoadImageW(module, MAKEINTRESOURCEW(7), IMAGE_BITMAP, 32, 32, 0), nullptr);
    PwgUnregisterModuleIcons(module);
    EXPECT_EQ(LoadImageW(module, MAKEINTRESOURCEW(7), IMAGE_ICON, 32, 32, 0), nullptr);
    // A truncated file is refused, not read past its end.
    const uint8_t truncated[] = {0, 0,  1, 0,    1,    0, 16, 16, 0, 0, 1,
                                 0, 32, 0, 0xFF, 0xFF, 0, 0,  22, 0, 0, 0};
    // Registration itself reports nothing to this test, so the refusal has to show at the load.
    PwgRegisterModuleIconGroup(module, 9, truncated, sizeof truncated);
    EXPECT_EQ(LoadImageW(module, MAKEINTRESOURCEW(9), IMAGE_ICON, 16, 16, 0), nullptr);
    PwgUnregisterModuleIcons(module);
}

// Draws an icon into a zeroed 32-bit section and answers its pixels, top row first.
std::vector<uint32_t> drawn(HICON icon, int size) {
    // The negative height makes memory order equal to reading order, so callers index the result
    // as y * size + x.
    BITMAPINFO info = header32(size, -size);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ previous = SelectObject(dc, bitmap);
    EXPECT_TRUE(DrawIconEx(dc, 0, 0, icon, size, size, 0, nullptr, DI_NORMAL));
    // The pixels belong to the section and vanish with it, so they are copied before the bitmap is
    // deleted.
    std::vector<uint32_t> out(static_cast<const uint32_t*>(bits),
                              static_cast<const uint32_t*>(bits) + size * size);
    SelectObject(dc, previous);
    DeleteDC(dc);
    DeleteObject(bitmap);
    return out;
}

TEST(DrawIconEx, AnIconWithoutAlphaGoesThroughItsMaskAndLeavesAlphaAtZero) {
    HICON icon = loadFixture("mask8.ico", 16, 16);
    ASSERT_TRUE(icon);
    // Indexes are y * 16 + x, and x + y = 12 is where the drawn part begins: (0,0) lies before it,
    // (0,15) with sum 15 lies past it.
    const auto pixels = drawn(icon, 16);
    EXPECT_EQ(pixels[0], 0u);                     // (0,0): masked, the target stays
    EXPECT_EQ(pixels[15 * 16 + 15], 0x00FF0000u); // (15,15): red, alpha 0
    EXPECT_EQ(pixels[15 * 16 + 0], 0x00FF0000u);  // (0,15): x+y >= 12, drawn
    DestroyIcon(icon);
}

TEST(DrawIconEx, AnIconWithAlphaIsBlendedPremultiplied) {
    HICON icon = loadFixture("alpha16.ico", 16, 16);
    ASSERT_TRUE(icon);
    const auto pixels = drawn(icon, 16);
    for (int y : {0, 3, 15}) {
        for (int x : {0, 1, 9}) {
            // Alpha follows the position, and adding 127 before dividing by 255 rounds to nearest.
            // At (9,15) alpha is (144 + 120) % 256 = 8, so red is 1727 / 255 = 6, green 3, blue 2,
            // and the pixel 0x08060302. The target starts at zero, so the blend leaves exactly the
            // premultiplied source.
            const uint32_t a = (16 * x + 8 * y) % 256;
            const uint32_t expected = (a << 24) | (((200 * a + 127) / 255) << 16) |
                                      (((100 * a + 127) / 255) << 8) | ((50 * a + 127) / 255);
            EXPECT_EQ(pixels[static_cast<size_t>(y) * 16 + x], expected) << x << "," << y;
        }
    }
    DestroyIcon(icon);
}

TEST(Menus, InsertByPositionAppendSetAndReadItems) {
    HMENU menu = CreatePopupMenu();
    ASSERT_TRUE(InsertMenuW(menu, 0, MF_STRING | MF_BYPOSITION, 10, u"first"));
    // Position 0xFFFFFFFF means append. The next insert at 0 pushes both items down, giving the
    // ids 11, 10 and 0.
    ASSERT_TRUE(InsertMenuW(menu, 0xFFFFFFFFu, MF_SEPARATOR | MF_BYPOSITION, 0, nullptr));
    ASSERT_TRUE(InsertMenuW(menu, 0, MF_STRING | MF_BYPOSITION, 11, u"before"));
    ASSERT_EQ(GetMenuItemCount(menu), 3);
    EXPECT_EQ(GetMenuItemID(menu, 0), 11u);
    EXPECT_EQ(GetMenuItemID(menu, 1), 10u);
    EXPECT_EQ(GetMenuItemID(menu, 2), 0u); // separator

    MENUITEMINFOW set{};
    set.cbSize = sizeof set;
    set.fMask = MIIM_BITMAP;
    // This is a reserved handle value and not a real bitmap, so there is nothing to delete
    // afterwards.
    set.hbmpItem = HBMMENU_CALLBACK;
    // TRUE addresses the item by position and FALSE, further down, by command id; position 1 and
    // id 10 are the same item, so the bitmap set here is read back there.
    ASSERT_TRUE(SetMenuItemInfoW(menu, 1, TRUE, &set));
    EXPECT_FALSE(SetMenuItemInfoW(menu, 7, TRUE, &set));

    char16_t text[4];
    MENUITEMINFOW get{};
    get.cbSize = sizeof get;
    get.fMask = MIIM_STRING | MIIM_BITMAP | MIIM_ID;
    get.dwTypeData = text;
    // The capacity includes the terminator, so three characters of the text fit.
    get.cch = 4;
    ASSERT_TRUE(GetMenuItemInfoW(menu, 10, FALSE, &get));
    EXPECT_EQ(std::u16string(text), u"fir"); // cut and terminated
    EXPECT_EQ(get.hbmpItem, HBMMENU_CALLBACK);
    EXPECT_TRUE(DestroyMenu(menu));
    EXPECT_EQ(GetMenuItemCount(menu), -1);
}

TEST(MessageBox, IsRecordedWithItsTextCaptionAndStyle) {
    // Empties the record first, because boxes from earlier tests in the same process would
    // otherwise be counted.
    PwgTakeMessageBoxes();
    EXPECT_EQ(MessageBoxW(nullptr, u"text", u"caption", MB_ICONWARNING), IDOK);
    const auto boxes = PwgTakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"text");
    EXPECT_EQ(boxes[0].caption, u"caption");
    EXPECT_EQ(boxes[0].type, MB_ICONWARNING);
    EXPECT_TRUE(PwgTakeMessageBoxes().empty());
}

TEST(BufferedPaint, LoadsByNameAndCopiesItsBottomUpBufferIntoTheTarget) {
    HMODULE theme = LoadLibraryW(u"UXTHEME.DLL");
    ASSERT_TRUE(theme) << "UXTHEME.so in the system folder";
    auto begin =
        reinterpret_cast<PFN_BeginBufferedPaint>(GetProcAddress(theme, "BeginBufferedPaint"));
    auto bitsOf =
        reinterpret_cast<PFN_GetBufferedPaintBits>(GetProcAddress(theme, "GetBufferedPaintBits"));
    auto end = reinterpret_cast<PFN_EndBufferedPaint>(GetProcAddress(theme, "EndBufferedPaint"));
    ASSERT_TRUE(begin && bitsOf && end);

    BITMAPINFO info = header32(4, -3);
    void* targetBits = nullptr;
    HBITMAP target = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &targetBits, nullptr, 0);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ previous = SelectObject(dc, target);
    const RECT rect{0, 0, 4, 3};
    // A constant alpha of 255 leaves the per-pixel alpha as the only weight in the blend.
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    BP_PAINTPARAMS params{sizeof(BP_PAINTPARAMS), BPPF_ERASE, nullptr, &blend};
    HDC bufferDc = nullptr;
    HPAINTBUFFER buffer = begin(dc, &rect, BPBF_DIB, &params, &bufferDc);
    ASSERT_TRUE(buffer);
    RGBQUAD* bits = nullptr;
    int row = 0;
    ASSERT_EQ(bitsOf(buffer, &bits, &row), S_OK);
    // The row length is counted in pixels, not bytes: 4, where a byte count would be 16.
    EXPECT_EQ(row, 4);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(bits[i].rgbReserved, 0) << "erased";
    }
    // RGBQUAD stores blue, green, red, reserved, so this pixel reads as 0xFF030201. The buffer is
    // bottom-up and the target top-down, so it moves from index 0 to row 2, index 8. Being opaque,
    // it is copied unchanged.
    bits[0] = RGBQUAD{1, 2, 3, 255}; // first memory row: the bottom one
    ASSERT_EQ(end(buffer, TRUE), S_OK);
    const auto* out = static_cast<const uint32_t*>(targetBits);
    EXPECT_EQ(out[2 * 4], 0xFF030201u); // bottom-left of the top-down target
    EXPECT_EQ(out[0], 0u);
    SelectObject(dc, previous);
    DeleteDC(dc);
    DeleteObject(target);
    // The library goes last, since the three function pointers point into it.
    FreeLibrary(theme);
}

} // namespace
