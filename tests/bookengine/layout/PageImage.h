#pragma once
// Pixels of a drawn page as 0x00RRGGBB, for the tests that compare what a
// window shows with a picture they draw from rectangles in the box font's
// geometry (an advance of 10, each character an 8 x 8 box one pixel in from
// the left of its advance and two below the line's top).

#include "bookengine/base/Rect.h"
#include "bookengine/layout/OffscreenBitmap.h"

#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

constexpr int32_t kBoxAdvance = 10;

// An image of 0x00RRGGBB pixels.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;

    Image(int w, int h, uint32_t colour) : width(w), height(h), pixels(size_t(w) * h, colour) {}
    uint32_t at(int x, int y) const { return pixels[size_t(y) * width + x]; }
    void fill(const Rect& r, uint32_t colour) {
        for (int y = std::max(r.y, 0); y < std::min(r.y + r.height, height); ++y)
            for (int x = std::max(r.x, 0); x < std::min(r.x + r.width, width); ++x)
                pixels[size_t(y) * width + x] = colour;
    }
    void outline(const Rect& r, uint32_t colour) {
        fill(Rect{r.x, r.y, r.width, 1}, colour);
        fill(Rect{r.x, r.y + r.height - 1, r.width, 1}, colour);
        fill(Rect{r.x, r.y, 1, r.height}, colour);
        fill(Rect{r.x + r.width - 1, r.y, 1, r.height}, colour);
    }
    // The boxes of n characters drawn from x with their tops at top.
    void boxes(int x, int top, int n, uint32_t colour) {
        for (int i = 0; i < n; ++i)
            fill(Rect{x + i * kBoxAdvance + 1, top + 2, 8, 8}, colour);
    }
    // Written as PNG, for a person to compare when a test fails.
    void save(const std::string& name) const {
        std::vector<uint8_t> rgb;
        for (uint32_t p : pixels) {
            rgb.push_back(uint8_t(p >> 16));
            rgb.push_back(uint8_t(p >> 8));
            rgb.push_back(uint8_t(p));
        }
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = uint32_t(width);
        image.height = uint32_t(height);
        image.format = PNG_FORMAT_RGB;
        png_image_write_to_file(&image, (name + ".png").c_str(), 0, rgb.data(), 0, nullptr);
    }
    // What a bitmap holds.
    static Image of(OffscreenBitmap& bitmap) {
        Image image(bitmap.width(), bitmap.height(), 0);
        std::vector<uint8_t> bytes(size_t(bitmap.width()) * bitmap.height() * 4);
        OffscreenBitmap::copyPixels(bitmap.width(), bitmap.height(), bytes.data(), &bitmap);
        for (size_t i = 0; i < image.pixels.size(); ++i)
            image.pixels[i] = (uint32_t(bytes[4 * i + 2]) << 16) |
                              (uint32_t(bytes[4 * i + 1]) << 8) | bytes[4 * i];
        return image;
    }
    // The first differing pixel, as text; empty when the images match.
    std::string differenceFrom(const Image& other) const {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (at(x, y) != other.at(x, y)) {
                    char text[96];
                    std::snprintf(text, sizeof text, "(%d, %d): %06X, expected %06X", x, y,
                                  at(x, y), other.at(x, y));
                    return text;
                }
        return {};
    }
};
