/*
 * Answers the engine's platform questions from constant tables and fixed texts, without asking the
 * operating system. Metrics and colours are found by a linear search for the id, each with its own
 * fallback for ids outside its table. Language codes come from the shared language table, with a
 * second try and then a fixed word when it has no match.
 */
#include "bookengine/reader/GenericPlatform.h"

#include "bookengine/base/FontFamilies.h"
#include "bookengine/base/LanguageTable.h"

namespace {

struct Pair {
    PlatformMetric key;
    int32_t value;
};

using M = PlatformMetric;
// Searched in this order.
const Pair kMetrics[] = {{M::SmallestFontSize, 8},
                         {M::LargestFontSize, 110},
                         {M::DefaultFontSize, 24},
                         {M::ListFontSize, 16},
                         {M::FontSizeStep, 1},
                         {M::Spare6, 1},
                         {M::DefaultHorizontalMargin, 70},
                         {M::DefaultVerticalMargin, 40},
                         {M::MarkBarWidth, 15},
                         {M::MarkSquareSide, 20},
                         {M::CornerMarkInset, 0},
                         {M::ProgressStripThickness, 24},
                         {M::ProgressBarHeight, 16},
                         {M::Spare14, 6},
                         {M::ProgressHitMargin, 6},
                         {M::Spare45, 70},
                         {M::DrawingMarkColumnWidth, 25},
                         {M::DrawingBandHeight, 50},
                         {M::Spare19, 6},
                         {M::Spare20, 10},
                         {M::Spare23, 24},
                         {M::DragDistance, 10},
                         {M::RowPadding, 6},
                         {M::PreviewLines, 7},
                         {M::PreviewColumns, 15},
                         {M::ListMinimumLines, 4},
                         {M::ListMaximumLines, 10},
                         {M::LinkSearchRadius, 0}};

// With red in the low byte, 0xC56A31 means red 0x31, green 0x6A and blue 0xC5.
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

// A result of 0 does not prove that the id is missing, since CornerMarkInset is in the table with
// the value 0.
int32_t GenericPlatform::metric(int32_t id) {
    for (const Pair& p : kMetrics)
        if (static_cast<int32_t>(p.key) == id)
            return p.value;
    return 0;
}

bool GenericPlatform::versionText(WideString& out) {
    // The finished text has 30 characters, so it fits the room reserved here before the first
    // append.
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

// Gaps in the role numbers, such as 23, get the same white as roles 27, 37 and 40.
uint32_t defaultColor(int32_t role) {
    for (const auto& c : kColours)
        if (c.role == role)
            return c.colour;
    return 0xFFFFFF;
}

void languageCodeText(WideString& out, uint16_t languageId) {
    uint32_t length = 0;
    const char16_t* code = languageCodeForId(languageId, &length);
    // The bits above the low ten are the sublanguage. With none set, 0x0009 is tried again as
    // 0x0409; an unknown 0x0809 gets no second try and ends as "neutral".
    if (!code && (languageId >> 10) == 0)
        code = languageCodeForId(static_cast<uint16_t>((languageId & 0x3FF) | 0x400), &length);
    // Static because out goes on pointing at this text after the function has returned.
    static char16_t neutral[] = u"neutral";
    if (!code) {
        code = neutral;
        length = 7;
    }
    out.attach(const_cast<char16_t*>(code), length);
}
