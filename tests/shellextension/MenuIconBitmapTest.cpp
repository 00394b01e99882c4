// The menu icon bitmap, with icons of each kind from files.

#include "ShellExtensionSupport.h"
#include "TestPaths.h"

#include "shellextension/MenuIconBitmap.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace shelltest;

// The bitmaps expected in the first two tests depend on the version 10.0 that SetUp sets; with a
// major version of 5 the converter returns null.
class MenuIcon : public Environment {};

// Gives null when the file cannot be loaded, which the tests assert against. The caller owns the
// icon and ends it with DestroyIcon.
HICON fixtureIcon(const char* name) {
    const std::u16string path = wide(std::string(PWG_FIXTURES_DIR "/shellextension/") + name);
    return static_cast<HICON>(
        LoadImageW(nullptr, path.c_str(), IMAGE_ICON, 16, 16, LR_LOADFROMFILE));
}

// The bitmap's pixels as 0xAARRGGBB, top row first, checking its form.
std::vector<uint32_t> pixelsOf(HBITMAP bitmap, int size) {
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    DIBSECTION section{};
    EXPECT_EQ(GetObjectW(bitmap, sizeof section, &section), static_cast<int>(sizeof section));
    EXPECT_EQ(section.dsBm.bmBitsPixel, 32);
    EXPECT_EQ(section.dsBmih.biHeight, size) << "bottom-up";
    EXPECT_EQ(section.dsBm.bmWidth, size);
    std::vector<uint32_t> out(static_cast<size_t>(size) * size);
    const auto* bits = static_cast<const uint32_t*>(section.dsBm.bmBits);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // The first stored row is the bottom one; for size 16, row 0 of the result comes from
            // stored row 15.
            out[static_cast<size_t>(y) * size + x] =
                bits[static_cast<size_t>(size - 1 - y) * size + x];
        }
    }
    return out;
}

TEST_F(MenuIcon, AThirtyTwoBitIconKeepsItsOwnAlphaPremultiplied) {
    HICON icon = fixtureIcon("alpha16.ico");
    ASSERT_TRUE(icon);
    MenuIconBitmap converter;
    HBITMAP bitmap = converter.iconToBitmap(icon, 16, 16);
    ASSERT_TRUE(bitmap);
    const auto pixels = pixelsOf(bitmap, 16);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            // Alpha follows this pattern over the colour 200, 100, 50, and adding 127 before
            // dividing by 255 rounds to the nearest value. At x = 1, y = 0 alpha is 16 and the
            // pixel 0x100D0603: red (3200 + 127) / 255 = 13, green 6, blue 3.
            const uint32_t a = (16 * x + 8 * y) % 256;
            const uint32_t expected = (a << 24) | (((200 * a + 127) / 255) << 16) |
                                      (((100 * a + 127) / 255) << 8) | ((50 * a + 127) / 255);
            ASSERT_EQ(pixels[static_cast<size_t>(y) * 16 + x], expected) << x << "," << y;
        }
    }
    DeleteObject(bitmap);
    DestroyIcon(icon);
}

TEST_F(MenuIcon, AnIconWithoutAlphaIsOpaqueWhereItsMaskIsClearAndClearWhereItIsSet) {
    HICON icon = fixtureIcon("mask8.ico");
    ASSERT_TRUE(icon);
    MenuIconBitmap converter;
    HBITMAP bitmap = converter.iconToBitmap(icon, 16, 16);
    ASSERT_TRUE(bitmap);
    // Pixels with x + y below 12 are masked: (5,6) must be zero in colour as well as alpha, and
    // (6,6) opaque red.
    const auto pixels = pixelsOf(bitmap, 16);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            // The mask covers the top-left corner only: a flipped row order shows.
            ASSERT_EQ(pixels[static_cast<size_t>(y) * 16 + x], x + y < 12 ? 0u : 0xFFFF0000u)
                << x << "," << y;
        }
    }
    DeleteObject(bitmap);
    DestroyIcon(icon);
}

TEST_F(MenuIcon, NothingIsMadeWithoutTheThemeFunctionsBeforeVersionSixOrWithoutASize) {
    HICON icon = fixtureIcon("alpha16.ico");
    ASSERT_TRUE(icon);
    {
        MenuIconBitmap converter;
        EXPECT_EQ(converter.iconToBitmap(icon, 0, 16), nullptr);
        EXPECT_EQ(converter.iconToBitmap(icon, 16, 0), nullptr);
        EXPECT_EQ(converter.iconToBitmap(nullptr, 16, 16), nullptr);
    }
    for (DWORD major : {5u, 0u}) {
        setVersion(major, 1);
        MenuIconBitmap converter;
        EXPECT_EQ(converter.iconToBitmap(icon, 16, 16), nullptr) << major;
    }
    // Version 10 comes back first, so that the missing library is left as the reason for the null
    // result. The converter is again created after the settings it is to meet.
    setVersion(10, 0);
    setenv("PWG_SYSTEM_DIR", m_folder.c_str(), 1); // no UXTHEME here
    {
        MenuIconBitmap converter;
        EXPECT_EQ(converter.iconToBitmap(icon, 16, 16), nullptr);
    }
    unsetenv("PWG_SYSTEM_DIR");
    DestroyIcon(icon);
}

} // namespace
