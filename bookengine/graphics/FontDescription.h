#pragma once
// The engine's three-byte font description: a signed size (the font height:
// negative asks for the character height, positive for the cell height),
// style bits (0 bold, 1 italic, 2 underline, 3 strike-out; the high four
// bits 6 and 7 lower and raise the baseline) and a face number.

#include <cstdint>

struct FontSpec {
    int8_t size = 0;
    uint8_t style = 0;
    uint8_t face = 0;

    bool operator==(const FontSpec& o) const {
        return size == o.size && style == o.style && face == o.face;
    }
    bool operator!=(const FontSpec& o) const { return !(*this == o); }
};

constexpr uint8_t kFontStyleBold = 0x01;
constexpr uint8_t kFontStyleItalic = 0x02;
constexpr uint8_t kFontStyleUnderline = 0x04;
constexpr uint8_t kFontStyleStrikeOut = 0x08;
