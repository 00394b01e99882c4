#pragma once
// The computed style of one open element of a reflowed column: the style
// attributes turned into numbers (display, margins, limits, spacing,
// alignment, floats, colours) and, for blocks that keep their page layout,
// where the block lands on the screen. Lengths are book units.

#include "bookengine/base/Rect.h"
#include "bookengine/beryl/BylStylesheet.h"
#include "bookengine/beryl/CDrawImage.h"

#include <cstdint>
#include <memory>
#include <string>

namespace BylReader {

class Container;

// Lengths: digits with "m" (line spaces) and "x" (half line spaces) units
// summed term by term; never negative, saturating at the 32-bit range.
int32_t parseLength(const std::string& text, int32_t lineSpace);
// Up to three numbers red, green, blue; missing ones repeat the one before.
// A text without a number gives white.
CDraw::Color parseColor(const std::string& text);
bool parseBool(const std::string& text, bool defaultValue);

class BlockStyle {
public:
    // Display kinds, layouts and alignments.
    enum Display { Block = 0, Inline = 1, IfRelative = 2, None = 3, Iconify = 4, Popup = 5 };
    enum Layout { Reflow = 0, Relative = 1, Spill = 2 };
    enum Align { Left = 0, Right = 1, Center = 2, Justify = 3 };
    enum Float { NoFloat = 0, FloatLeft = 1, FloatRight = 2 };

    // The root style of a column.
    BlockStyle(int32_t left, int32_t right);
    // The style of an element under parent; availableHeight is what is left
    // of the column; onScreen: the element starts on this screen.
    BlockStyle(const AttributeMap& styleAttributes, const std::shared_ptr<Container>& element,
               const BlockStyle& parent, int32_t availableHeight, bool onScreen);

    void fitHeight(int32_t availableHeight);
    // r keeps its size and lands in t where it sits in p's free space.
    static Rect positionInSlack(const Rect& r, const Rect& p, const Rect& t);

    std::shared_ptr<Container> element;
    AttributeMap attributes;
    Rect elementBox;
    int32_t maxMargin = 100;
    int32_t marginTop = 0, marginRight = 0, marginBottom = 0, marginLeft = 0;
    int32_t align = Left;
    int32_t display = Block;
    int32_t layout = Reflow;
    int32_t pack = 0;
    int32_t pos = 50;
    int32_t floatSide = NoFloat;
    int32_t top = 0, bottom = 0;
    int32_t left = 0, right = 0;
    int32_t indent = 0, hang = 0;
    int32_t lineSpace = 0;
    int32_t lineExpand = 0;
    Rect sourceBox;
    Rect placedBox;
    Rect frameBox;
    bool newPage = false;
    bool cascade = true;
    int32_t minScale = 100;
    int32_t firstId = 0, lastId = 0;
    bool hasPlaced = false;
    int32_t unused = 0;
    bool relativeTop = false;
    int32_t lastLineTop = 0;
    int32_t lastBaseline = 0;
    int32_t floatGapY = 0;
    int32_t tracking = 50;
    int32_t trackingWidth = 0;
    bool zoomable = false;
    int32_t callbackDepth = 0;
    bool preserveWhitespace = false, preserveLinebreaks = false;
    int32_t spaceAfter = 1;
    std::string iconImage;
    bool iconified = false;
    bool withBackground = false;
    CDraw::Color background{255, 255, 255};
    bool withInvert = false;
    CDraw::Color invert{255, 255, 255};
};

} // namespace BylReader
