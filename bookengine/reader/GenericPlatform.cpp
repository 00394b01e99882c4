#include "bookengine/reader/GenericPlatform.h"

#include "bookengine/base/FontFamilies.h"
#include "bookengine/base/LanguageTable.h"

namespace {

struct Pair {
    int32_t key;
    int32_t value;
};

// Searched in this order.
const Pair kMetrics[] = {{1, 8},   {2, 110}, {3, 24},  {4, 16},  {5, 1},   {6, 1},   {7, 70},
                         {8, 40},  {9, 15},  {10, 20}, {11, 0},  {12, 24}, {13, 16}, {14, 6},
                         {15, 6},  {45, 70}, {16, 25}, {17, 50}, {19, 6},  {20, 10}, {23, 24},
                         {24, 10}, {44, 6},  {46, 7},  {47, 15}, {48, 4},  {49, 10}, {51, 0}};

const struct {
    int32_t role;
    uint32_t colour;
} kColours[] = {{21, 0xC0C0C0}, {22, 0x000000}, {27, 0xFFFFFF}, {28, 0x000000},
                {37, 0xFFFFFF}, {38, 0x000000}, {39, 0xC56A31}, {40, 0xFFFFFF},
                {41, 0x7F0000}, {42, 0xF7F7F7}, {43, 0xD8E9EC}, {50, 0x000000}};

} // namespace

bool GenericPlatform::defaultFontFamily(EncodedString& out) {
    out = defaultFaceName();
    return true;
}

int32_t GenericPlatform::metric(int32_t id) {
    for (const Pair& p : kMetrics)
        if (p.key == id)
            return p.value;
    return 0;
}

bool GenericPlatform::versionText(WideString& out) {
    if (!out.reserve(45))
        return false;
    out.appendNumber(6, 10);
    out.append(u".", 1);
    out.appendNumber(2, 10);
    out.append(u" build ", 7);
    out.appendNumber(619, 10);
    out.append(u"(", 1);
    out.append(u"GenericPlatform", 15);
    out.append(u")", 1);
    return true;
}

uint32_t defaultColor(int32_t role) {
    for (const auto& c : kColours)
        if (c.role == role)
            return c.colour;
    return 0xFFFFFF;
}

void languageCodeText(WideString& out, uint16_t languageId) {
    uint32_t length = 0;
    const char16_t* code = languageCodeForId(languageId, &length);
    if (!code && (languageId >> 10) == 0)
        code = languageCodeForId(static_cast<uint16_t>((languageId & 0x3FF) | 0x400), &length);
    static char16_t neutral[] = u"neutral";
    if (!code) {
        code = neutral;
        length = 7;
    }
    out.attach(const_cast<char16_t*>(code), length);
}
