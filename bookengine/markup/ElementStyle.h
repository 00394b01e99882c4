#pragma once
// Style and attribute resolution: the state of an element (how it breaks
// the flow, its text style and paragraph format) from its parent's state,
// the fixed style rule of its tag and its attributes; the lengths and
// colours those carry; the link of an A element; the box styles of tables.

#include "bookengine/markup/StyleRecords.h"

#include <cstdint>

class HtmlTag;
class LinkTarget;
class WideString;

// Length fields (kLengthUnset, bit 30, is in StyleRecords.h).
constexpr uint32_t kLengthMagnitude = 0x0FFFFFFFu;
constexpr uint32_t kLengthUnits = 0x30000000u;
constexpr uint32_t kLengthNegative = 0x80000000u;
constexpr uint32_t kUnitPixels = 0x00000000u;
constexpr uint32_t kUnitFontSize = 0x10000000u;
constexpr uint32_t kUnitPercent = 0x20000000u;
constexpr uint32_t kUnitConstant = 0x30000000u;
constexpr uint32_t kColourUnset = 0xFF000000u;

// Resolved lengths stay within this many pixels either way.
constexpr int32_t kMaxResolvedPixels = 0x00FFFFFF;

// Display kinds.
constexpr int32_t kDisplayInline = 0;
constexpr int32_t kDisplayBlock = 1;
constexpr int32_t kDisplayBreak = 2;
constexpr int32_t kDisplayTable = 3;
constexpr int32_t kDisplayRow = 7;
constexpr int32_t kDisplayCell = 8;
constexpr int32_t kDisplaySection = 9;

// Break codes.
constexpr int32_t kBreakNone = 0;
constexpr int32_t kBreakLine = 1;
constexpr int32_t kBreakParagraph = 2;
constexpr int32_t kBreakPage = 3;
constexpr int32_t kBreakTableEnd = 4;
constexpr int32_t kBreakRowEnd = 5;
constexpr int32_t kBreakCellEnd = 6;

// Text style bits.
constexpr uint8_t kStyleBold = 0x01;
constexpr uint8_t kStyleItalic = 0x02;
constexpr uint8_t kStyleUnderline = 0x04;
constexpr uint8_t kStyleStrikeOut = 0x08;
constexpr uint8_t kStyleVertical = 0xF0; // 6 raised, 7 lowered
constexpr uint8_t kStyleRaised = 0x60;
constexpr uint8_t kStyleLowered = 0x70;
constexpr uint8_t kFixedPitchFace = 2;

// The size step kept within this range (nested BIG and SMALL elements).
constexpr int32_t kMinSizeStep = -8;
constexpr int32_t kMaxSizeStep = 16;

// Paragraph format flags.
constexpr uint8_t kParagraphStarts = 0x01;
constexpr uint8_t kParagraphBordered = 0x02;
constexpr uint8_t kParagraphTopEdge = 0x04;
constexpr uint16_t kListNumberAutomatic = 0xFFFF;

struct ElementState {
    int32_t displayKind = kDisplayInline;
    int32_t breakBefore = kBreakNone;
    int32_t breakAfter = kBreakNone;
    TextStyle style;
    ParagraphFormat format;
    uint32_t pageColour = kColourUnset; // a section's or table cell's background
};

// The layout's base state: its element state and what resolution reads
// beside it.
struct BaseState {
    ElementState state;
    uint32_t linkColour = 0x00FF0000u;
    uint32_t markColours[2] = {kColourUnset, kColourUnset};
    uint8_t underlineLinks = 1;
    uint8_t rules = 1; // off: HR and H1 start new pages
};

// The style rule of a tag: a source per field and a template state.
struct StyleRule {
    // Fields, the index of their source code.
    enum Field : uint8_t {
        kTextStyle = 0,
        kFormat = 1,
        kSizeStep = 2,
        kBold = 3,
        kItalic = 4,
        kUnderline = 5,
        kStrikeOut = 6,
        kVertical = 7,
        kFace = 8,
        kTextColour = 9,
        kBackground = 10,
        kLeftMargin = 11,
        kIndent = 12,
        kRightMargin = 13,
        kSpaceBefore = 14,
        kSpaceAfter = 15,
        kAlignment = 16,
        kListKind = 17,
        kListBits = 18,
        kParagraphColours = 20,
        kPageColour = 21,
        kFieldCount = 24,
    };
    // Source codes.
    enum Source : uint8_t {
        kParent = 0,
        kParentPlus = 1,  // sizes and lengths
        kParentMinus = 2, // sizes and lengths
        kTemplate = 3,
        kBase = 4,
        kByField = 5, // the text style and the format as a whole
        kCounter = 6, // lengths: the parent's value (a counter)
    };

    uint32_t tag = 0;
    uint8_t sources[kFieldCount] = {};
    ElementState state;
};

// Resolution flags.
constexpr uint32_t kStyleTextChanged = 0x01;
constexpr uint32_t kStyleFormatChanged = 0x02;
constexpr uint32_t kStyleHasBreaks = 0x04;
constexpr uint32_t kStylePageColour = 0x08;

// The pixels of a length: a pixel value as it is, font-size multiples times
// the font size, a percentage of the width, the constant 1; in 64 bits and
// kept within kMaxResolvedPixels either way (negative lengths are negative).
int32_t resolveLength(uint32_t length, int32_t fontSize, int32_t width);
// A margin or indent: as resolveLength, a negative result being 0.
int32_t resolveIndent(uint32_t length, int32_t fontSize, int32_t width);
// The length when it has a magnitude or a sign, else the default.
uint32_t lengthOrDefault(uint32_t length, uint32_t defaultValue);
// Whether a declared WIDTH or HEIGHT counts: present and not negative.
bool isUsableSize(uint32_t length);
// Sums and differences of lengths of one unit (the unit of the first); of
// two units, the first unless it is 0, else the second.
uint32_t addLengths(uint32_t a, uint32_t b);
uint32_t subtractLengths(uint32_t a, uint32_t b);

// The rule of a tag, or null (48 tags have one).
const StyleRule* lookupStyleRule(uint32_t tagId);
// Whether the tag's rule breaks the flow before or after it.
bool tagBreaksFlow(uint32_t tagId);
// The rule applied to the parent's state: the resolution flags of the
// codes (text style and format changed when they come from the base or
// field by field; breaks present).
uint32_t applyStyleRule(const BaseState& base, const ElementState& parent, const StyleRule& rule,
                        ElementState& out);
// The state of the tag's element: its rule applied to the parent's state,
// then its attributes. A tag without a rule gets the parent's state and no
// flags.
uint32_t resolveElementState(HtmlTag& tag, const BaseState& base, const ElementState& parent,
                             ElementState& out);

// The link an A element makes (one reference for the caller), or null: a
// FILEPOS other than -1 links to that book position; else an HREF (unless
// FILEPOS is -1, a placeholder) to its address, a purchase link for the ID
// "buy", a details link for "details"; an ONCLICK makes it a script link
// whatever else is given. NAME gives the link's name.
LinkTarget* buildLinkTarget(HtmlTag& tag);

// A box style takes what it leaves unset, and heavier edges, from its
// parent's.
void inheritBoxStyle(BoxRecord& box, const BoxRecord& parent);

// Makes the link a session pair (kind 10): its text the first text, a "`"
// and the second; the position, the two further texts as name and title,
// the number as its object code. False when memory runs out.
bool setLinkText(LinkTarget& link, const WideString& first, const WideString& second,
                 int32_t position, const WideString& third, const WideString& fourth,
                 uint16_t number);
