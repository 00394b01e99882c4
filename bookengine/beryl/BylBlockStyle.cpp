/*
 * Turns an element's style attributes into numbers and, for blocks that keep their page layout,
 * into a rectangle on the screen. The element constructor copies the parent style, overrides what
 * the merged attributes name, settles display and layout, and then moves the column edges or
 * places the box. Later steps read fields that earlier ones set, so the order matters: line
 * spacing comes before the lengths measured in it, and the edges come before fitHeight, which
 * reads them. The parsers at the top limit what comes out of the attribute text.
 */
#include "bookengine/beryl/BylBlockStyle.h"

#include "bookengine/base/ClampedMath.h"
#include "bookengine/beryl/BerylLog.h"
#include "bookengine/beryl/BylCanvas.h"
#include "bookengine/beryl/BylPageModel.h"

#include <algorithm>
#include <cctype>
#include <limits>

namespace BylReader {

namespace {

// Null means the key is missing. Otherwise the pointer leads into the map and holds while that
// entry stays there.
const std::string* find(const AttributeMap& m, const std::string& key) {
    auto it = m.find(key);
    return it == m.end() ? nullptr : &it->second;
}

const std::string* find(const AttributeMap& m, const char* key) {
    return find(m, std::string(key));
}

// Keys too long to be held without an allocation, made once.
const std::string& preserveWhitespaceKey() {
    static const std::string key("preserve-whitespace");
    return key;
}
const std::string& preserveLinebreaksKey() {
    static const std::string key("preserve-linebreaks");
    return key;
}

// Sets field to the value of the first keyword that equals the attribute;
// anything else keeps the inherited value.
void readKeyword(const AttributeMap& m, const char* key,
                 std::initializer_list<std::pair<const char*, int32_t>> words, int32_t& field) {
    const std::string* v = find(m, key);
    if (!v)
        return;
    for (const auto& w : words)
        if (*v == w.first) {
            field = w.second;
            return;
        }
}

// A missing attribute leaves field alone, but one that is present without any digits sets it to 0.
void readLength(const AttributeMap& m, const char* key, int32_t lineSpace, int32_t& field) {
    if (const std::string* v = find(m, key))
        field = parseLength(*v, lineSpace);
}

// Text other than true or false also keeps the inherited value, since field is passed as its own
// default.
void readFlag(const AttributeMap& m, const std::string& key, bool& field) {
    if (const std::string* v = find(m, key))
        field = parseBool(*v, field);
}

} // namespace

// With lineSpace 20, "2m3x" gives 2 * 20 + 3 * 10 = 70 and "1m-5" gives 20 - 5 = 15. A total below
// zero becomes 0.
int32_t parseLength(const std::string& text, int32_t lineSpace) {
    int64_t sum = 0, term = 0, sign = 1;
    // Terms and sums stay far inside 64 bits; the result saturates.
    constexpr int64_t kCap = int64_t(1) << 31;
    for (char ch : text) {
        if (ch >= '0' && ch <= '9') {
            term = std::min(kCap, term * 10 + (ch - '0'));
        } else if (ch == '-' && term == 0) {
            sign = -sign;
        } else {
            // A character other than m or x closes the term with factor 1, so "50%" reads as 50.
            if (ch == 'm')
                term *= std::max(lineSpace, 0);
            else if (ch == 'x')
                term *= std::max(lineSpace, 0) / 2;
            // A capped term times the line space can reach 2^62, so it is cut to 2^61 before
            // adding; sum and term together then fit in 64 bits.
            constexpr int64_t kSum = int64_t(1) << 61;
            sum = std::clamp<int64_t>(sum + sign * std::min(term, kSum), -kSum, kSum);
            term = 0;
            sign = 1;
        }
    }
    int64_t result = sum + sign * std::min(term, kCap);
    return result < 0 ? 0 : clamp32(result);
}

// Numbers are split by white space, and any other character ends the list: "200 30" gives 200, 30,
// 30, while "10,20" stops at the comma and gives 10, 10, 10.
CDraw::Color parseColor(const std::string& text) {
    int32_t values[3];
    int count = 0;
    size_t i = 0;
    while (count < 3 && i < text.size()) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
        if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i])))
            break;
        int64_t v = 0;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
            v = std::min<int64_t>(v * 10 + (text[i++] - '0'), 1 << 30);
        values[count++] = static_cast<int32_t>(v);
    }
    if (count == 0)
        return CDraw::Color{255, 255, 255};
    for (int k = count; k < 3; ++k)
        values[k] = values[k - 1];
    return CDraw::Color{values[0], values[1], values[2]};
}

bool parseBool(const std::string& text, bool defaultValue) {
    if (text == "true")
        return true;
    if (text == "false")
        return false;
    return defaultValue;
}

BlockStyle::BlockStyle(int32_t leftEdge, int32_t rightEdge) : left(leftEdge), right(rightEdge) {}

// Inheritance is the copy of parent: a field that is neither reset nor named by an attribute below
// keeps the parent's value.
BlockStyle::BlockStyle(const AttributeMap& styleAttributes, const std::shared_ptr<Container>& c,
                       const BlockStyle& parent, int32_t availableHeight, bool onScreen)
    : BlockStyle(parent) {
    element = c;
    // The style attributes, the element's own over the matched ones.
    attributes = styleAttributes;
    for (const auto& kv : c->styleAttributes)
        attributes[kv.first] = kv.second;
    const AttributeMap& a = attributes;
    elementBox = c->box;
    // These came along with the parent copy and would otherwise carry its state into the new
    // element.
    firstId = lastId = 0;
    hasPlaced = false;
    relativeTop = false;
    floatGapY = 0;

    if (const std::string* v = find(a, "continue")) {
        if (*v == "cascade")
            cascade = true;
        else if (*v == "ignore")
            cascade = false;
    }
    readKeyword(a, "display",
                {{"none", None},
                 {"block", Block},
                 {"inline", Inline},
                 {"if-relative", IfRelative},
                 {"iconify", Iconify},
                 {"popup", Popup}},
                display);
    // Hiding is passed down, whatever display the child asks for.
    if (parent.display == None)
        display = None;
    // A line-space in "m" counts in the inherited spacing, the lengths after it in the new one:
    // under a parent with 20, "2m" gives 40, and a margin of "1m" is then 40.
    readLength(a, "line-space", lineSpace, lineSpace);
    readLength(a, "line-expand", lineSpace, lineExpand);
    readLength(a, "tracking", lineSpace, tracking);
    // Tracking is a percentage of the line space: 50 of 20 gives 10.
    trackingWidth = mulDiv32(tracking, lineSpace, 100);

    // Margins are not inherited: they start at 0, and the side-specific attributes override the
    // common one.
    int32_t margin = 0;
    readLength(a, "margin", lineSpace, margin);
    marginTop = marginRight = marginBottom = marginLeft = margin;
    readLength(a, "margin-top", lineSpace, marginTop);
    readLength(a, "margin-right", lineSpace, marginRight);
    readLength(a, "margin-bottom", lineSpace, marginBottom);
    readLength(a, "margin-left", lineSpace, marginLeft);
    if (!onScreen)
        marginTop = 0;
    readLength(a, "max-margin", lineSpace, maxMargin);

    // Both side margins together may take maxMargin percent of the column. In a column 1000 wide
    // with maxMargin 20, margins of 300 and 100 shrink to 150 and 50, keeping their ratio.
    int64_t e = mulDiv64(int64_t(right) - left, maxMargin, 100);
    int64_t sides = int64_t(marginRight) + marginLeft;
    if (e < sides) {
        // With no margins, a column whose edges have crossed still gets here, as e is negative; 1
        // avoids dividing by zero.
        int64_t d = sides == 0 ? 1 : sides;
        marginRight = mulDiv32(marginRight, e, d);
        marginLeft = mulDiv32(marginLeft, e, d);
    }

    readLength(a, "indent", lineSpace, indent);
    readLength(a, "hang", lineSpace, hang);
    if (const std::string* v = find(a, "icon-image"))
        iconImage = *v;
    newPage = false;
    if (const std::string* v = find(a, "new-page"))
        if (*v == "true" && !parent.newPage)
            newPage = true;
    readLength(a, "min-scale", lineSpace, minScale);
    readKeyword(a, "layout", {{"reflow", Reflow}, {"relative", Relative}, {"spill", Spill}},
                layout);
    readKeyword(a, "pack", {{"shrink", 0}, {"condense", 1}}, pack);
    readFlag(a, "zoomable", zoomable);
    withBackground = false;
    if (const std::string* v = find(a, "background"))
        if (*v != "transparent" && !parent.withBackground) {
            withBackground = true;
            background = parseColor(*v);
        }
    withInvert = false;
    if (const std::string* v = find(a, "invert"))
        if (*v != "none") {
            withInvert = true;
            invert = parseColor(*v);
        }

    // A block inside a placed one has to be placed too, even if its own attribute asks for reflow.
    if (parent.layout == Relative)
        layout = Relative;
    // Spill is settled here and does not outlive the constructor: an element 600 wide is reflowed
    // in a column of 500 and placed in one of 600. The tests below rely on the result.
    if (layout == Spill)
        layout = (int64_t(right) - left >= elementBox.width) ? Relative : Reflow;
    if (display == IfRelative)
        display = layout == Relative ? Block : None;
    // Must precede the proxied test, so that a proxied element is still shown in a placed layout.
    if (layout == Relative)
        cascade = false;
    if (cascade && c->proxied)
        display = None;

    if (const std::string* v = find(a, "pos")) {
        if (*v == "left")
            pos = 0;
        else if (*v == "right")
            pos = 100;
        else if (*v == "center")
            pos = 50;
        else
            pos = parseLength(*v, lineSpace);
    }
    readKeyword(a, "align",
                {{"left", Left}, {"right", Right}, {"center", Center}, {"justify", Justify}},
                align);
    readKeyword(a, "float", {{"none", NoFloat}, {"left", FloatLeft}, {"right", FloatRight}},
                floatSide);
    readFlag(a, preserveWhitespaceKey(), preserveWhitespace);
    readFlag(a, preserveLinebreaksKey(), preserveLinebreaks);
    readLength(a, "space-after", lineSpace, spaceAfter);

    // A hidden element keeps the edges copied from its parent, as nothing below runs for it.
    if (display == None)
        return;
    sourceBox = elementBox;
    // Just the outermost block that preserves line breaks is shifted, or nested ones would move
    // again. In a column 1000 wide, a block of 600 with pos 50 gains 200 of left margin.
    if (layout == Reflow && preserveLinebreaks && !parent.preserveLinebreaks &&
        int64_t(elementBox.width) < int64_t(right) - left)
        marginLeft =
            clamp32(marginLeft + mulDiv64(int64_t(right) - elementBox.width - left, pos, 100));
    left = clamp32(int64_t(left) + marginLeft);
    right = clamp32(int64_t(right) - marginRight);
    top = bottom = clamp32(int64_t(parent.bottom) + marginTop);
    if (lastBaseline != 0)
        lastBaseline = clamp32(int64_t(lastBaseline) + marginTop);

    if (layout == Relative) {
        if (parent.layout == Relative) {
            // A condensed parent first places the child at its own size inside frameBox and then
            // scales that to placedBox. Resetting pack makes deeper levels use the plain mapping.
            if (parent.pack == 1) {
                pack = 0;
                Rect r = positionInSlack(sourceBox, parent.sourceBox, parent.frameBox);
                placedBox = mapRect(r, parent.placedBox, parent.frameBox);
            } else {
                placedBox = mapRect(sourceBox, parent.placedBox, parent.sourceBox);
            }
            floatSide = NoFloat;
        } else {
            placedBox = Rect(left, top, sourceBox.width, sourceBox.height);
            // Needs left and right with the margins already taken off. The box must have its final
            // width before pos can share out the rest of the column.
            fitHeight(clamp32(int64_t(availableHeight) - marginTop));
            placedBox.x = clamp32(
                placedBox.x + mulDiv64(int64_t(right) - placedBox.width - placedBox.x, pos, 100));
        }
        left = placedBox.x;
        right = clamp32(int64_t(placedBox.x) + placedBox.width);
        top = placedBox.y;
        bottom = clamp32(int64_t(placedBox.y) + placedBox.height);
        frameBox = placedBox;
        // frameBox is the space in which children of a condensed block are placed. If it is
        // narrower than their widths need, it grows in proportion: 400 by 200 with a need of 800
        // becomes 800 by 400.
        int32_t cw = c->childWidthSum();
        if (frameBox.width < cw) {
            if (frameBox.width != 0) {
                frameBox.height = mulDiv32(cw, frameBox.height, frameBox.width);
            } else {
                log(LogKind::Warning, "Width is Zero");
                frameBox.height = std::numeric_limits<int32_t>::max();
            }
            frameBox.width = cw;
        }
    } else {
        int32_t d = c->minWidth();
        // Margins give way to the minimum width, the right one first, within the parent's edges.
        // In a parent from 0 to 300, a block from 100 to 200 that needs 250 ends up from 50 to
        // 300.
        if (int64_t(right) - left < d) {
            right = clamp32(std::min<int64_t>(int64_t(left) + d, parent.right));
            if (int64_t(right) - left < d)
                left = clamp32(std::max<int64_t>(int64_t(right) - d, parent.left));
        }
        // Indent and hang may each use just the width left over beyond the minimum.
        int64_t s = std::max<int64_t>(0, int64_t(right) - left - d);
        indent = clamp32(std::min<int64_t>(indent, s));
        hang = clamp32(std::min<int64_t>(hang, s));
    }
}

// Shrinks placedBox to the column width and then to the height a; it does not enlarge it.
void BlockStyle::fitHeight(int32_t a) {
    // Margins wider than the column leave it 0 wide, never negative.
    int64_t avail = std::max<int64_t>(0, int64_t(right) - left);
    if (avail < placedBox.width && placedBox.width > 0) {
        // A condensed block gives up width alone: 600 by 400 in a column of 300 becomes 300 by
        // 400, otherwise 300 by 200.
        if (pack != 1)
            placedBox.height = mulDiv32(avail, placedBox.height, placedBox.width);
        placedBox.width = clamp32(avail);
    }
    if (placedBox.height > a && placedBox.height > 0) {
        int64_t a0 = std::max<int32_t>(a, 0);
        // Asks for a new page when the height would shrink below minScale percent: 300 left for a
        // height of 400 is 75, under the default of 100. The box is shrunk in either case.
        if (mulDiv64(a0, 100, placedBox.height) < minScale)
            newPage = true;
        placedBox.width = mulDiv32(a0, placedBox.width, placedBox.height);
        placedBox.height = clamp32(a0);
    }
}

// Keeps the share of free space before r. If r is 60 wide and starts 20 into a p of 100, half of
// the free 40 lies before it; in a t of 80 it starts at 10.
Rect BlockStyle::positionInSlack(const Rect& r, const Rect& p, const Rect& t) {
    auto place = [](int32_t tx, int32_t tw, int32_t rx, int32_t rw, int32_t px, int32_t pw) {
        int64_t slack = int64_t(tw) - rw;
        int64_t room = int64_t(pw) - rw;
        // Without free space in p there is no share to keep, so r is centred.
        if (room == 0)
            return clamp32(tx + slack / 2);
        return clamp32(tx + mulDiv64(slack, int64_t(rx) - px, room));
    };
    return Rect(place(t.x, t.width, r.x, r.width, p.x, p.width),
                place(t.y, t.height, r.y, r.height, p.y, p.height), r.width, r.height);
}

} // namespace BylReader
