#pragma once
// The style records that style resolution makes and the display list keeps:
// the text style and paragraph format of an element, the box record of a
// table, row or cell, and the display list's item kinds they belong to.
//
// Lengths are 32-bit: bits 0-27 the magnitude, bit 31 the sign, bits 28-29
// the unit (0 pixels, 1 font sizes, 2 percent, 3 the constant 1), bit 30 set
// when no value was declared. Colours are 0x00BBGGRR; 0xFF000000 is not set.

#include <cstdint>

class LinkTarget;

// Item kinds.
constexpr int32_t kDisplayParagraphFormat = 0;
constexpr int32_t kDisplayPageAttribute = 1;
constexpr int32_t kDisplayBreakItem = 2;
constexpr int32_t kDisplayLineRecord = 3;
constexpr int32_t kDisplayTableStart = 4;
constexpr int32_t kDisplayTableRow = 5;
constexpr int32_t kDisplayTableCell = 6;
constexpr int32_t kDisplayTextRun = 7;
constexpr int32_t kDisplayTextStyle = 8;
constexpr int32_t kDisplayEmbeddedItem = 9;
constexpr int32_t kDisplayKindCount = 10;

// Length values: bits 28-29 the unit, bit 30 unset.
constexpr uint32_t kLengthUnset = 0x40000000u;

struct ParagraphFormat {
    static constexpr int32_t kKind = kDisplayParagraphFormat;
    uint32_t leftMargin = 0;
    uint32_t firstLineIndent = 0; // bit 31 set: every line but the first
    uint32_t rightMargin = 0;
    uint32_t spaceBefore = 0;
    uint32_t spaceAfter = 0;
    int32_t alignment = 0; // 0 default, 1 left, 2 right, 3 centre, 4 justify, 5 first justified
    uint8_t listKind = 0;  // bits 0-1: 1 bulleted, 2 numbered
    uint16_t listNumber = 0;
    uint8_t flags = 0; // bit 0 starts a paragraph, bit 1 bordered, bit 2 top border edge
    uint32_t backgroundColour = 0xFF000000u;
    uint32_t borderColour = 0;
};

struct BoxEdge {
    uint32_t borderColour = 0;
    uint16_t borderSpec = 0; // line style bits 0-3, width in pixels bits 4-15
    uint32_t padding = kLengthUnset;
    uint32_t further = kLengthUnset;
};

// The box record that the three table records begin with.
struct BoxRecord {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t declaredWidth = kLengthUnset;
    uint32_t declaredHeight = kLengthUnset;
    uint32_t backgroundColour = 0xFF000000u;
    int32_t verticalAlign = 8; // 8 = not set
    BoxEdge edges[4];          // top, left, bottom, right
};

// The style of the runs that follow. It holds one reference to its link;
// copying shares the link (the target's old link is released).
struct TextStyle {
    static constexpr int32_t kKind = kDisplayTextStyle;
    TextStyle() = default;
    TextStyle(const TextStyle& other) { assign(other); }
    TextStyle& operator=(const TextStyle& other) {
        assign(other);
        return *this;
    }
    ~TextStyle() { setLink(nullptr); }

    void assign(const TextStyle& other);
    // Holds a new reference to the link (null for none), releasing the old one.
    void setLink(LinkTarget* newLink);

    int8_t sizeStep = 0;
    uint8_t styleBits =
        0; // bit 0 bold, 1 italic, 2 underline, 3 strike-out; high nibble 6 up, 7 down
    uint8_t face = 0;
    uint8_t spare = 0;
    uint32_t textColour = 0xFF000000u;
    uint32_t backgroundColour = 0xFF000000u;
    uint16_t language = 0;
    uint16_t further = 0;
    LinkTarget* link = nullptr; // counted
};
