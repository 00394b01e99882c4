/*
 * Works out an element's text style, paragraph format and breaks from its parent's state, a base
 * state and its own tag. A table built once holds one rule per known tag, and a rule says field by
 * field whether a value comes from the parent, the base or the rule's own template.
 * resolveElementState finds the rule, has applyStyleRule merge the three, then lays the tag's
 * attributes on top, with buildLinkTarget making the link of an anchor. The returned flags tell
 * the caller what changed. Lengths travel as packed words with unit, sign, magnitude and an unset
 * mark, and stay packed until resolveLength turns them into pixels.
 */
#include "bookengine/markup/ElementStyle.h"

#include "bookengine/base/LinkTarget.h"
#include "bookengine/base/WideString.h"
#include "bookengine/markup/AttributeValue.h"
#include "bookengine/markup/HtmlNames.h"
#include "bookengine/markup/HtmlTokenizer.h"

#include <algorithm>
#include <new>

namespace {

using Field = StyleRule::Field;
using Source = StyleRule::Source;

constexpr uint32_t kEm = kUnitFontSize | 1; // one font size

class RuleTable {
public:
    // Fills the table tag by tag, then sorts it. A source says where a field comes from, while the
    // template in r.state supplies the value or the amount to add or subtract, so the two must be
    // set together.
    RuleTable() {
        const uint32_t headings[6] = {kHtmlH1, kHtmlH2, kHtmlH3, kHtmlH4, kHtmlH5, kHtmlH6};
        // Absolute steps, because the source is kTemplate: an H2 is at step 3 even inside BIG,
        // where a relative step would have grown further.
        const int8_t steps[6] = {4, 3, 2, 1, 0, 0};
        for (int i = 0; i < 6; ++i) {
            StyleRule& r = add(headings[i], kDisplayBlock, kBreakParagraph, kBreakParagraph);
            r.sources[Field::kTextStyle] = Source::kByField;
            r.sources[Field::kSizeStep] = Source::kTemplate;
            r.state.style.sizeStep = steps[i];
            r.sources[Field::kBold] = Source::kTemplate;
            r.state.style.styleBits = kStyleBold;
            for (Field f : {Field::kItalic, Field::kUnderline, Field::kStrikeOut, Field::kVertical})
                r.sources[f] = Source::kTemplate;
            spacesFromBase(r, true);
        }
        sizeStep(add(kHtmlBig, kDisplayInline, 0, 0), Source::kParentPlus);
        sizeStep(add(kHtmlSmall, kDisplayInline, 0, 0), Source::kParentMinus);
        styleBit(add(kHtmlU, kDisplayInline, 0, 0), Field::kUnderline, kStyleUnderline);
        for (uint32_t tag : {kHtmlI, kHtmlCite, kHtmlVar, kHtmlEm})
            styleBit(add(tag, kDisplayInline, 0, 0), Field::kItalic, kStyleItalic);
        for (uint32_t tag : {kHtmlB, kHtmlBold, kHtmlStrong, kHtmlDfn})
            styleBit(add(tag, kDisplayInline, 0, 0), Field::kBold, kStyleBold);
        for (uint32_t tag : {kHtmlS, kHtmlStrike})
            styleBit(add(tag, kDisplayInline, 0, 0), Field::kStrikeOut, kStyleStrikeOut);
        for (uint32_t tag : {kHtmlCode, kHtmlSamp, kHtmlKbd, kHtmlTt}) {
            StyleRule& r = add(tag, kDisplayInline, 0, 0);
            r.sources[Field::kTextStyle] = Source::kByField;
            r.sources[Field::kFace] = Source::kTemplate;
            r.state.style.face = kFixedPitchFace;
        }
        spacesFromBase(add(kHtmlP, kDisplayBlock, kBreakParagraph, kBreakParagraph), true);
        add(kHtmlBr, kDisplayBreak, kBreakLine, kBreakNone);
        add(kHtmlHr, kDisplayBreak, kBreakLine, kBreakLine);
        {
            StyleRule& r = add(kHtmlBlockquote, kDisplayBlock, kBreakLine, kBreakParagraph);
            spacesFromBase(r, true);
            indentLeft(r);
        }
        {
            StyleRule& r = add(kHtmlCenter, kDisplayBlock, kBreakParagraph, kBreakParagraph);
            spacesFromBase(r, true);
            r.sources[Field::kAlignment] = Source::kTemplate;
            r.state.format.alignment = 3;
        }
        spacesFromBase(add(kHtmlDiv, kDisplayBlock, kBreakLine, kBreakParagraph), true);
        for (uint32_t tag : {kHtmlSpan, kHtmlA, kHtmlFont})
            add(tag, kDisplayInline, 0, 0);
        for (uint32_t tag : {kHtmlUl, kHtmlOl}) {
            StyleRule& r = add(tag, kDisplayBlock, kBreakLine, kBreakParagraph);
            spacesFromBase(r, true);
            indentLeft(r);
            // Both halves of listKind come from the template, so a list nested in one of the other
            // kind keeps nothing of it.
            r.sources[Field::kListKind] = Source::kTemplate;
            r.sources[Field::kListBits] = Source::kTemplate;
            // 5 is 1 in the low two bits plus 4 above them; 2 has low bits only. The LI step in
            // resolveElementState reads a value attribute only where the low bits are 2.
            r.state.format.listKind = tag == kHtmlUl ? 5 : 2;
        }
        {
            StyleRule& r = add(kHtmlLi, kDisplayBlock, kBreakLine, kBreakLine);
            spacesFromBase(r, false);
        }
        spacesFromBase(add(kHtmlDl, kDisplayBlock, kBreakLine, kBreakParagraph), true);
        for (uint32_t tag : {kHtmlDt, kHtmlDd}) {
            StyleRule& r = add(tag, kDisplayBlock, kBreakLine, kBreakLine);
            spacesFromBase(r, false);
            indentLeft(r);
            if (tag == kHtmlDt)
                styleBit(r, Field::kBold, kStyleBold);
        }
        {
            // A table starts afresh from the base instead of its surroundings, so bold text or an
            // indent around it does not reach its cells. Language and page colour still come from
            // the parent.
            StyleRule& r = add(kHtmlTable, kDisplayTable, kBreakLine, kBreakTableEnd);
            r.sources[Field::kTextStyle] = Source::kBase;
            r.sources[Field::kFormat] = Source::kBase;
        }
        add(kHtmlTr, kDisplayRow, kBreakNone, kBreakRowEnd);
        add(kHtmlTd, kDisplayCell, kBreakNone, kBreakCellEnd);
        styleBit(add(kHtmlTh, kDisplayCell, kBreakNone, kBreakCellEnd), Field::kBold, kStyleBold);
        for (uint32_t tag : {kHtmlSub, kHtmlSup}) {
            StyleRule& r = add(tag, kDisplayInline, 0, 0);
            sizeStep(r, Source::kParentMinus);
            r.sources[Field::kVertical] = Source::kTemplate;
            // A plain assignment will do, as sizeStep leaves the template's style bits alone. The
            // parent's vertical bits are replaced, not added to.
            r.state.style.styleBits = tag == kHtmlSub ? kStyleLowered : kStyleRaised;
        }
        add(kHtmlPwsPagebreak, kDisplayBreak, kBreakPage, kBreakNone);
        for (uint32_t tag : {kHtmlPwsSection, kHtmlPwsFrameset})
            add(tag, kDisplaySection, kBreakPage, kBreakPage);
        // A zero bit with the source set to kTemplate turns underlining off for the content, which
        // leaving the field to the parent could not do.
        styleBit(add(kHtmlPwsNu, kDisplayInline, 0, 0), Field::kUnderline, 0);
        // find does a binary search, so the array must be in tag order before the first lookup and
        // each tag may be added once only.
        std::sort(m_rules, m_rules + m_count,
                  [](const StyleRule& a, const StyleRule& b) { return a.tag < b.tag; });
    }

    // Null for a tag without a rule. A found rule lives in the table itself, so callers may keep
    // the pointer but do not own it.
    const StyleRule* find(uint32_t tag) const {
        const StyleRule* end = m_rules + m_count;
        const StyleRule* found = std::lower_bound(
            m_rules, end, tag, [](const StyleRule& r, uint32_t t) { return r.tag < t; });
        return found != end && found->tag == tag ? found : nullptr;
    }
    uint32_t count() const { return m_count; }

private:
    // The reference is good for filling in the rule until the sort at the end of the constructor
    // moves the entries about.
    StyleRule& add(uint32_t tag, int32_t kind, int32_t before, int32_t after) {
        StyleRule& r = m_rules[m_count++];
        r.tag = tag;
        r.state.displayKind = kind;
        r.state.breakBefore = before;
        r.state.breakAfter = after;
        return r;
    }
    // The template's step is always 1; the source gives the direction, so BIG adds it to the
    // parent's step and SMALL takes it away.
    static void sizeStep(StyleRule& r, Source source) {
        r.sources[Field::kTextStyle] = Source::kByField;
        r.sources[Field::kSizeStep] = source;
        r.state.style.sizeStep = 1;
    }
    // The bit is ORed in, so calls for several fields can build up one template. The field is
    // claimed even when the bit is 0.
    static void styleBit(StyleRule& r, Field field, uint8_t bit) {
        r.sources[Field::kTextStyle] = Source::kByField;
        r.sources[field] = Source::kTemplate;
        r.state.style.styleBits = static_cast<uint8_t>(r.state.style.styleBits | bit);
    }
    // The first-line indent from the base (or 0), the spaces from the base.
    static void spacesFromBase(StyleRule& r, bool indentFromBase) {
        r.sources[Field::kFormat] = Source::kByField;
        r.sources[Field::kIndent] = indentFromBase ? Source::kBase : Source::kTemplate;
        r.state.format.firstLineIndent = 0;
        r.sources[Field::kSpaceBefore] = Source::kBase;
        r.sources[Field::kSpaceAfter] = Source::kBase;
    }
    // The left margin grows by one font size.
    static void indentLeft(StyleRule& r) {
        r.sources[Field::kFormat] = Source::kByField;
        r.sources[Field::kLeftMargin] = Source::kParentPlus;
        r.state.format.leftMargin = kEm;
    }

    // The constructor adds exactly 48 rules and add does not check for room, so a further tag
    // needs a larger array.
    StyleRule m_rules[48];
    uint32_t m_count = 0;
};

// Built on the first call, which C++ makes once even with several threads, and only read
// afterwards.
const RuleTable& rules() {
    static const RuleTable table;
    return table;
}

// Takes a wide integer so that a sum of steps is limited before it is narrowed to eight bits.
int8_t clampStep(int32_t step) {
    return static_cast<int8_t>(std::clamp(step, kMinSizeStep, kMaxSizeStep));
}

// A length as a signed number (sign and magnitude), and back.
int64_t signedMagnitude(uint32_t length) {
    const int64_t magnitude = length & kLengthMagnitude;
    return (length & kLengthNegative) ? -magnitude : magnitude;
}
// Keeps the unit and unset mark of the given length and replaces sign and magnitude. A magnitude
// too large for its bits stops at the maximum instead of spilling into the flag bits.
uint32_t withMagnitude(uint32_t length, int64_t value) {
    const uint32_t keep = length & (kLengthUnits | kLengthUnset);
    const int64_t magnitude = std::min<int64_t>(value < 0 ? -value : value, kLengthMagnitude);
    return keep | static_cast<uint32_t>(magnitude) | (value < 0 ? kLengthNegative : 0);
}
// Unit and unset mark are ignored, so zero pixels, zero percent and an unset length without a
// magnitude all count as zero.
bool isZeroLength(uint32_t length) {
    return (length & (kLengthMagnitude | kLengthNegative)) == 0;
}

// Lengths in different units cannot be summed without the font size and width, so the parent's
// stands unless it is zero. A parent of 2 font sizes plus 1 gives 3; 20 pixels plus 1 font size
// stays 20 pixels; 0 pixels plus 1 font size gives 1 font size.
uint32_t combineLengths(uint32_t parent, uint32_t tmpl, bool add) {
    if ((parent & kLengthUnits) != (tmpl & kLengthUnits))
        return isZeroLength(parent) ? tmpl : parent;
    const int64_t value = signedMagnitude(parent) + (add ? 1 : -1) * signedMagnitude(tmpl);
    // A computed sum is a real value, so the parent's unset mark must not survive on it.
    return withMagnitude(parent & ~kLengthUnset, value);
}

uint32_t lengthBy(uint8_t source, uint32_t parent, uint32_t tmpl, uint32_t base) {
    switch (source) {
    case Source::kParentPlus:
        return combineLengths(parent, tmpl, true);
    case Source::kParentMinus:
        return combineLengths(parent, tmpl, false);
    case Source::kTemplate:
        return tmpl;
    case Source::kBase:
        return base;
    default: // the parent's, also for a counter
        return parent;
    }
}

// For values that cannot be added. Every source but the template and the base, including plus and
// minus, gives the parent's value.
template <class T> T valueBy(uint8_t source, T parent, T tmpl, T base) {
    return source == Source::kTemplate ? tmpl : source == Source::kBase ? base : parent;
}

// Lets fields that share one byte come from different sources: each is cut out by its mask and the
// caller ORs the pieces together.
uint8_t bitsBy(uint8_t source, uint8_t mask, uint8_t parent, uint8_t tmpl, uint8_t base) {
    return static_cast<uint8_t>(valueBy<uint8_t>(source, parent, tmpl, base) & mask);
}

// Links are compared as pointers, so a new link object counts as a change even if its contents are
// equal.
bool sameStyle(const TextStyle& a, const TextStyle& b) {
    return a.sizeStep == b.sizeStep && a.styleBits == b.styleBits && a.face == b.face &&
           a.textColour == b.textColour && a.backgroundColour == b.backgroundColour &&
           a.language == b.language && a.link == b.link;
}

bool sameFormat(const ParagraphFormat& a, const ParagraphFormat& b) {
    return a.leftMargin == b.leftMargin && a.firstLineIndent == b.firstLineIndent &&
           a.rightMargin == b.rightMargin && a.spaceBefore == b.spaceBefore &&
           a.spaceAfter == b.spaceAfter && a.alignment == b.alignment && a.listKind == b.listKind &&
           a.listNumber == b.listNumber && a.flags == b.flags &&
           a.backgroundColour == b.backgroundColour && a.borderColour == b.borderColour;
}

// The second text must already be in lower case, since only the first is folded, and only for A to
// Z. The whole text has to match: "Buy" matches "buy", "buyer" does not.
bool idFoldsTo(const WideString& text, const char* lower) {
    uint32_t i = 0;
    for (; lower[i]; ++i) {
        if (i >= text.length())
            return false;
        char16_t c = text.data()[i];
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c + 32);
        if (c != static_cast<unsigned char>(lower[i]))
            return false;
    }
    return i == text.length();
}

// Halves the three colour bytes in one shift; the mask removes the bit that each byte passes down
// to its neighbour. 0xFF8040 shifts to 0x7FC020 and is masked to 0x7F4020. An unset colour gives
// 0.
uint32_t halved(uint32_t colour) {
    return colour == kColourUnset ? 0 : (colour & 0xFFFFFF) >> 1 & 0x7F7F7F;
}

// The decimal value of a text (digits only), or false.
bool decimalOf(const WideString& text, int32_t* value) {
    if (text.isEmpty())
        return false;
    int64_t v = 0;
    for (uint32_t i = 0; i < text.length(); ++i) {
        const char16_t c = text.data()[i];
        if (c < u'0' || c > u'9')
            return false;
        // Limited at each digit, so a long run of digits cannot overflow and the result fits 16
        // bits: "70000" gives 65535.
        v = std::min<int64_t>(v * 10 + (c - u'0'), 0xFFFF);
    }
    *value = static_cast<int32_t>(v);
    return true;
}

} // namespace

// Works in 64 bits and limits the result at the end, so large magnitudes cannot overflow.
// Percentages are of the width and drop the fraction: 25 percent of 601 is 150. The unset mark is
// not looked at, and a unit outside the three cases gives one pixel.
int32_t resolveLength(uint32_t length, int32_t fontSize, int32_t width) {
    const int64_t magnitude = signedMagnitude(length);
    int64_t pixels = 0;
    switch (length & kLengthUnits) {
    case kUnitPixels:
        pixels = magnitude;
        break;
    case kUnitFontSize:
        pixels = magnitude * fontSize;
        break;
    case kUnitPercent:
        pixels = static_cast<int64_t>(width) * magnitude / 100;
        break;
    default:
        pixels = 1;
        break;
    }
    return static_cast<int32_t>(
        std::clamp<int64_t>(pixels, -kMaxResolvedPixels, kMaxResolvedPixels));
}

// For places that cannot go left of the edge: a negative length becomes 0.
int32_t resolveIndent(uint32_t length, int32_t fontSize, int32_t width) {
    return std::max(resolveLength(length, fontSize, width), 0);
}

// Zero in whatever unit is taken as not given, so an explicit zero cannot override the default.
uint32_t lengthOrDefault(uint32_t length, uint32_t defaultValue) {
    return isZeroLength(length) ? defaultValue : length;
}

// Zero passes, so a height of 0 in the markup does remove the space before a block.
bool isUsableSize(uint32_t length) {
    return !(length & (kLengthUnset | kLengthNegative));
}

// The first length takes the parent's part in combineLengths: where the units differ it is kept,
// unless it is zero.
uint32_t addLengths(uint32_t a, uint32_t b) {
    return combineLengths(a, b, true);
}

uint32_t subtractLengths(uint32_t a, uint32_t b) {
    return combineLengths(a, b, false);
}

const StyleRule* lookupStyleRule(uint32_t tagId) {
    return rules().find(tagId);
}

// Answers from the rule alone. Attributes and the base state, which can alter the breaks in
// resolveElementState, play no part.
bool tagBreaksFlow(uint32_t tagId) {
    const StyleRule* rule = lookupStyleRule(tagId);
    return rule && (rule->state.breakBefore != kBreakNone || rule->state.breakAfter != kBreakNone);
}

// Merges parent, template and base into out. Parent fields are still read after parts of out are
// written, so out must not be the parent's own state. A changed flag means that the rule touches
// the group, not that a value really differs.
uint32_t applyStyleRule(const BaseState& base, const ElementState& parent, const StyleRule& rule,
                        ElementState& out) {
    const ElementState& t = rule.state;
    const uint8_t* s = rule.sources;
    out.displayKind = t.displayKind;
    out.breakBefore = t.breakBefore;
    out.breakAfter = t.breakAfter;
    uint32_t flags = 0;

    const TextStyle& ps = parent.style;
    const TextStyle& bs = base.state.style;
    switch (s[Field::kTextStyle]) {
    case Source::kBase:
        out.style = bs;
        flags |= kStyleTextChanged;
        break;
    case Source::kByField: {
        out.style = ps; // the link is the parent's
        int32_t step = ps.sizeStep;
        switch (s[Field::kSizeStep]) {
        case Source::kParentPlus:
            step = ps.sizeStep + t.style.sizeStep;
            break;
        case Source::kParentMinus:
            step = ps.sizeStep - t.style.sizeStep;
            break;
        case Source::kTemplate:
            step = t.style.sizeStep;
            break;
        case Source::kBase:
            step = bs.sizeStep;
            break;
        default:
            break;
        }
        // Limited at every level, so deeply nested BIG or SMALL elements stop at the end of the
        // range and one step back takes effect at once.
        out.style.sizeStep = clampStep(step);
        const uint8_t pb = ps.styleBits;
        const uint8_t tb = t.style.styleBits;
        const uint8_t bb = bs.styleBits;
        out.style.styleBits =
            static_cast<uint8_t>(bitsBy(s[Field::kBold], kStyleBold, pb, tb, bb) |
                                 bitsBy(s[Field::kItalic], kStyleItalic, pb, tb, bb) |
                                 bitsBy(s[Field::kUnderline], kStyleUnderline, pb, tb, bb) |
                                 bitsBy(s[Field::kStrikeOut], kStyleStrikeOut, pb, tb, bb) |
                                 bitsBy(s[Field::kVertical], kStyleVertical, pb, tb, bb));
        out.style.face = valueBy(s[Field::kFace], ps.face, t.style.face, bs.face);
        out.style.textColour =
            valueBy(s[Field::kTextColour], ps.textColour, t.style.textColour, bs.textColour);
        out.style.backgroundColour = valueBy(s[Field::kBackground], ps.backgroundColour,
                                             t.style.backgroundColour, bs.backgroundColour);
        flags |= kStyleTextChanged;
        break;
    }
    default:
        out.style = ps;
        break;
    }
    // Set after the switch because no rule governs the language: even a style taken whole from the
    // base keeps the parent's.
    out.style.language = ps.language;

    const ParagraphFormat& pf = parent.format;
    const ParagraphFormat& tf = t.format;
    const ParagraphFormat& bf = base.state.format;
    switch (s[Field::kFormat]) {
    case Source::kBase:
        out.format = bf;
        flags |= kStyleFormatChanged;
        break;
    case Source::kByField: {
        ParagraphFormat& f = out.format;
        // Starts from the parent so that what no source covers, such as the list number and the
        // other flags, is carried over.
        f = pf;
        f.leftMargin = lengthBy(s[Field::kLeftMargin], pf.leftMargin, tf.leftMargin, bf.leftMargin);
        f.firstLineIndent =
            lengthBy(s[Field::kIndent], pf.firstLineIndent, tf.firstLineIndent, bf.firstLineIndent);
        f.rightMargin =
            lengthBy(s[Field::kRightMargin], pf.rightMargin, tf.rightMargin, bf.rightMargin);
        f.spaceBefore =
            lengthBy(s[Field::kSpaceBefore], pf.spaceBefore, tf.spaceBefore, bf.spaceBefore);
        f.spaceAfter = lengthBy(s[Field::kSpaceAfter], pf.spaceAfter, tf.spaceAfter, bf.spaceAfter);
        f.alignment = valueBy(s[Field::kAlignment], pf.alignment, tf.alignment, bf.alignment);
        // The low two bits and the upper six are separate fields, merged apart and joined again:
        // for UL 1 and 4 make 5.
        f.listKind = static_cast<uint8_t>(
            bitsBy(s[Field::kListKind], 0x03, pf.listKind, tf.listKind, bf.listKind) |
            bitsBy(s[Field::kListBits], 0xFC, pf.listKind, tf.listKind, bf.listKind));
        // One source decides both colours and the bordered flag, so a border never arrives without
        // the colour that belongs to it.
        const uint8_t colours = s[Field::kParagraphColours];
        f.backgroundColour =
            valueBy(colours, pf.backgroundColour, tf.backgroundColour, bf.backgroundColour);
        f.borderColour = valueBy(colours, pf.borderColour, tf.borderColour, bf.borderColour);
        f.flags =
            static_cast<uint8_t>((pf.flags & ~kParagraphBordered) |
                                 bitsBy(colours, kParagraphBordered, pf.flags, tf.flags, bf.flags));
        flags |= kStyleFormatChanged;
        break;
    }
    default:
        out.format = pf;
        break;
    }
    // The top edge belongs to the element that opens a coloured or bordered block. Inherited, it
    // would mark each paragraph inside as a new top; resolveElementState sets it again where it is
    // due.
    out.format.flags = static_cast<uint8_t>(out.format.flags & ~kParagraphTopEdge);
    out.pageColour = parent.pageColour;
    if (out.breakBefore != kBreakNone || out.breakAfter != kBreakNone)
        flags |= kStyleHasBreaks;
    return flags;
}

// Applies the tag's rule, then its attributes, so that markup wins over the rule.
uint32_t resolveElementState(HtmlTag& tag, const BaseState& base, const ElementState& parent,
                             ElementState& out) {
    const uint32_t id = tag.tagKind(nullptr, nullptr);
    const StyleRule* rule = lookupStyleRule(id);
    if (!rule) {
        // An unknown tag is transparent to style. The copy also holds the parent's display kind
        // and breaks, but the zero flags report no break or change.
        out = parent;
        return 0;
    }
    uint32_t flags = applyStyleRule(base, parent, *rule, out);
    // Taken after the rule, whose own changes are already flagged, so the comparison at the end
    // finds what the attributes changed.
    const TextStyle styleAfterRule = out.style;
    const ParagraphFormat formatAfterRule = out.format;
    int32_t v = 0;
    WideString text;

    switch (out.displayKind) {
    case kDisplayInline: {
        TextStyle& style = out.style;
        if (id == kHtmlA) {
            LinkTarget* link = buildLinkTarget(tag);
            style.setLink(link);
            if (link) {
                // The book's link colour is only for links without a colour of their own; such a
                // colour is stored further down for all inline tags.
                int32_t colour = 0;
                if (!tag.attributeValue(kHtmlColor, &colour))
                    style.textColour = base.linkColour;
                // With link underlining off, even an inherited underline is removed. With it on,
                // the tag's own attribute only stops the underline being added and leaves an
                // inherited one in place.
                if (!base.underlineLinks)
                    style.styleBits = static_cast<uint8_t>(style.styleBits & ~kStyleUnderline);
                else if (!tag.attributeText(kHtmlPwsNu, text))
                    style.styleBits = static_cast<uint8_t>(style.styleBits | kStyleUnderline);
                // Gives up the reference received from buildLinkTarget, which must wait until the
                // style has been handed the link.
                link->release();
            }
        }
        if (id == kHtmlFont && tag.attributeValue(kHtmlSize, &v)) {
            // A relative size is marked by the unset bit and shifts the current step. Absolute
            // sizes 1 to 7 map to steps -2 to 4, so size 3 is step 0 and size 5 is step 2; other
            // values are ignored.
            if (static_cast<uint32_t>(v) & kLengthUnset)
                style.sizeStep = clampStep(style.sizeStep + relativeValue(v));
            else if (v >= 1 && v <= 7)
                style.sizeStep = clampStep(v - 3);
        }
        if (tag.attributeValue(kHtmlBgcolor, &v))
            style.backgroundColour = static_cast<uint32_t>(v);
        if (tag.attributeValue(kHtmlColor, &v))
            style.textColour = static_cast<uint32_t>(v);
        break;
    }
    case kDisplayBlock:
    case kDisplayBreak: {
        ParagraphFormat& f = out.format;
        // A usable height becomes the space before the element. On BR it also turns the line break
        // into a paragraph break with nothing after it.
        if (tag.attributeValue(kHtmlHeight, &v) && isUsableSize(static_cast<uint32_t>(v))) {
            f.spaceBefore = static_cast<uint32_t>(v);
            if (id == kHtmlBr) {
                out.breakBefore = kBreakParagraph;
                f.spaceAfter = 0;
            }
        } else if (out.breakBefore == kBreakParagraph) {
            // Replaces the space the rule took from the base, so for blocks that open with a
            // paragraph break the base's value does not count. A DIV opens with a line break and
            // keeps it.
            f.spaceBefore = 5;
        }
        if (tag.attributeValue(kHtmlWidth, &v) && isUsableSize(static_cast<uint32_t>(v)))
            f.firstLineIndent = static_cast<uint32_t>(v);
        if (out.displayKind == kDisplayBlock) {
            if (tag.attributeValue(kHtmlAlign, &v))
                f.alignment = v;
            if (tag.attributeValue(kHtmlBgcolor, &v)) {
                f.backgroundColour = static_cast<uint32_t>(v);
                // A nested block in its parent's colour continues the same area, so only a change
                // of colour starts a new top edge.
                if (f.backgroundColour != parent.format.backgroundColour)
                    f.flags = static_cast<uint8_t>(f.flags | kParagraphTopEdge);
            }
            // Only whether the border is non-zero is kept, not its size, which is why v can be
            // used again for the colour. Without a colour attribute a darker shade of the block's
            // background is used, so bgcolor has to be read first.
            if (tag.attributeValue(kHtmlBorder, &v) && v != 0) {
                f.flags = static_cast<uint8_t>(f.flags | kParagraphBordered | kParagraphTopEdge);
                f.borderColour = tag.attributeValue(kHtmlBordercolor, &v)
                                     ? static_cast<uint32_t>(v)
                                     : halved(f.backgroundColour);
            }
        }
        // An indent still marked unset becomes 0, except on a P whose alignment is not 3, the
        // value CENTER sets. There the mark is left for whoever resolves the indent.
        if ((f.firstLineIndent & kLengthUnset) && !(id == kHtmlP && f.alignment != 3))
            f.firstLineIndent = 0;
        // Without base.rules an HR is a page break instead of a line, and an H1 starts a new page.
        if (!base.rules && id == kHtmlHr) {
            out.breakBefore = kBreakPage;
            out.breakAfter = kBreakNone;
        }
        if (!base.rules && id == kHtmlH1)
            out.breakBefore = kBreakPage;
        // Cleared for each block, so a paragraph inside a list item does not repeat the item's
        // number.
        f.listNumber = 0;
        if (id == kHtmlLi) {
            f.listNumber = kListNumberAutomatic;
            int32_t number = 0;
            // An explicit number counts only where the low list bits are 2, as OL sets them, and
            // only if it is all digits: "7" gives 7, "7a" stays automatic.
            if ((f.listKind & 0x03) == 2 && tag.attributeText(kHtmlValue, text) &&
                decimalOf(text, &number))
                f.listNumber = static_cast<uint16_t>(number);
        }
        break;
    }
    case kDisplayRow:
    case kDisplayCell:
        if (tag.attributeValue(kHtmlAlign, &v))
            out.format.alignment = v;
        // Rows and cells take a background as sections do: it goes to the page colour, not to the
        // paragraph's background.
        [[fallthrough]];
    case kDisplaySection:
        if (tag.attributeValue(kHtmlBgcolor, &v)) {
            out.pageColour = static_cast<uint32_t>(v);
            flags |= kStylePageColour;
        }
        break;
    default:
        break;
    }

    // Outside the switch, so language and title work on every kind of element that has a rule.
    if (tag.attributeValue(kHtmlLang, &v))
        out.style.language = static_cast<uint16_t>(v);
    if (tag.attributeText(kHtmlTitle, text)) {
        // A link of the element's own, so that the parent's is not changed.
        auto* link = new (std::nothrow) LinkTarget();
        if (link) {
            if (out.style.link)
                link->copyFrom(*out.style.link);
            link->title = text;
            // Read only if present, so a name copied from the previous link survives.
            if (tag.attributeText(kHtmlName, text))
                link->name = text;
            out.style.setLink(link);
            link->release();
        }
    }
    if (!sameStyle(out.style, styleAfterRule))
        flags |= kStyleTextChanged;
    if (!sameFormat(out.format, formatAfterRule))
        flags |= kStyleFormatChanged;
    // Worked out anew because the attributes and base.rules may have altered the breaks since the
    // rule set this flag.
    flags &= ~kStyleHasBreaks;
    if (out.breakBefore != kBreakNone || out.breakAfter != kBreakNone)
        flags |= kStyleHasBreaks;
    return flags;
}

// Returns a link holding one reference, which the caller must release, or null if the tag leads
// nowhere or memory runs out. A script wins over a book position, and a position over an address.
LinkTarget* buildLinkTarget(HtmlTag& tag) {
    WideString id;
    WideString href;
    WideString script;
    tag.attributeText(kHtmlId, id);
    const bool hasHref = tag.attributeText(kHtmlHref, href);
    const bool hasScript = tag.attributeText(kHtmlOnclick, script);
    int32_t filepos = 0;
    const bool hasFilepos = tag.attributeValue(kHtmlFilepos, &filepos);

    int32_t kind = LinkTarget::kNone;
    int32_t position = 0;
    WideString text;
    // A filepos of -1 gives no position, yet its presence still rules out the href, so such a tag
    // is a link only if it has a script.
    if (hasFilepos && filepos != -1) {
        kind = LinkTarget::kBookPosition;
        position = filepos;
    } else if (hasHref && !hasFilepos) {
        kind = idFoldsTo(id, "buy")       ? LinkTarget::kPurchase
               : idFoldsTo(id, "details") ? LinkTarget::kDetails
                                          : LinkTarget::kUrl;
        text = href;
    }
    if (hasScript) {
        kind = LinkTarget::kScript;
        text = script;
    }
    if (kind == LinkTarget::kNone)
        return nullptr;
    auto* link = new (std::nothrow) LinkTarget();
    if (!link)
        return nullptr;
    link->kind = kind;
    link->position = position;
    link->text = text;
    tag.attributeText(kHtmlName, link->name);
    return link;
}

// Fills what the box leaves open from its parent and settles each edge by the heavier border. The
// parent's record should be final first, since its values are copied as they stand.
void inheritBoxStyle(BoxRecord& box, const BoxRecord& parent) {
    if (box.backgroundColour == kColourUnset)
        box.backgroundColour = parent.backgroundColour;
    // 8 acts as the not-set value here; any other alignment is the box's own and stays.
    if (box.verticalAlign == 8)
        box.verticalAlign = parent.verticalAlign;
    for (int e = 0; e < 4; ++e) {
        BoxEdge& edge = box.edges[e];
        const BoxEdge& from = parent.edges[e];
        const uint32_t width = edge.borderSpec >> 4;
        const uint32_t parentWidth = from.borderSpec >> 4;
        // The wider border wins, and at equal width the larger low four bits: 0x21 beats 0x1F
        // because width 2 is above 1. On a full tie the box keeps its own colour.
        const bool heavier =
            parentWidth > width ||
            (parentWidth == width && (from.borderSpec & 0xF) > (edge.borderSpec & 0xF));
        if (heavier) {
            // Colour and spec move together, so an edge never shows one border's colour with the
            // other's width.
            edge.borderColour = from.borderColour;
            edge.borderSpec = from.borderSpec;
        }
    }
}

// Joins the first two texts with a backquote, so "ab" and "c" become "ab`c". The joined text is
// built in a local first, so if memory runs out the result is false and the link is unchanged.
bool setLinkText(LinkTarget& link, const WideString& first, const WideString& second,
                 int32_t position, const WideString& third, const WideString& fourth,
                 uint16_t number) {
    WideString text;
    if (!text.reserve(first.length() + 1 + second.length()) || !text.append(first) ||
        !text.append(u"`", 1) || !text.append(second))
        return false;
    link.kind = LinkTarget::kSessionPair;
    link.text = text;
    link.position = position;
    link.name = third;
    link.title = fourth;
    link.objectId = number;
    return true;
}
