// Attribute values, lengths and colours, the style rules and the state of an
// element from its parent, its rule and its attributes; the link of an A;
// box style inheritance.

#include "bookengine/markup/ElementStyle.h"
#include "bookengine/base/LinkTarget.h"
#include "bookengine/markup/AttributeValue.h"
#include "bookengine/markup/HtmlNames.h"
#include "bookengine/markup/HtmlTokenizer.h"
#include "tests/bookengine/markup/MarkupTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using markuptest::FakeTag;

// A word with the top bit set, such as 0x80000003, does not fit int32_t, and written bare inside
// the braces of a table row it would be a narrowing conversion that does not compile.
constexpr int32_t u32(uint32_t v) {
    return static_cast<int32_t>(v);
}

// Runs one row per kind of conversion through parseAttributeValue. The attribute id picks the
// conversion, so the same text can pass under one name and fail under another: "bottom" is a page
// role, while "top" is no ALIGN.
TEST(AttributeValue, EveryRow) {
    struct Case {
        uint32_t id;
        const char16_t* text;
        bool ok;
        int32_t value;
    };
    // Colours come out with red in the lowest byte: #F80 doubles its digits to FF, 88, 00 and is
    // stored as 0x000088FF. A length keeps its magnitude in the low 28 bits, with 0x10000000 for
    // em, 0x20000000 for percent and 0x80000000 for a minus sign. So 50% is 0x20000000 with 0x32,
    // and -300000000% saturates to 0x0FFFFFFF under both upper bits, which makes 0xAFFFFFFF.
    const Case cases[] = {
        {kHtmlColor, u"#F80", true, 0x000088FF},
        {kHtmlColor, u"#FF8800", true, 0x000088FF},
        {kHtmlBgcolor, u"#ff8800", true, 0x000088FF},
        {kHtmlColor, u"red", true, 0x000000FF},
        {kHtmlBordercolor, u" Navy ", true, 0x00800000},
        {kHtmlColor, u"#12345", false, 0},
        {kHtmlColor, u"#GG0000", false, 0},
        {kHtmlColor, u"FF8800", false, 0},
        {kHtmlColor, u"left", false, 0},
        {kHtmlWidth, u"50%", true, u32(0x20000032)},
        {kHtmlWidth, u"2em", true, u32(0x10000002)},
        {kHtmlHeight, u"2EM", true, u32(0x10000002)},
        {kHtmlWidth, u"-3", true, u32(0x80000003)},
        {kHtmlWidth, u"+3", true, 3},
        {kHtmlWidth, u"10 px", true, 10},
        {kHtmlLeftmargin, u"10pt", true, 10},
        {kHtmlWidth, u"300000000", true, u32(0x0FFFFFFF)}, // saturates below the unit bits
        {kHtmlWidth, u"-300000000%", true, u32(0xAFFFFFFF)},
        {kHtmlWidth, u"10 cm", false, 0},
        {kHtmlWidth, u"px", false, 0},
        {kHtmlAlign, u"center", true, 3},
        {kHtmlAlign, u"POETRY", true, 5},
        {kHtmlAlign, u"up", false, 0},
        {kHtmlAlign, u"top", false, 0},
        {kHtmlValign, u"absbottom", true, 10},
        {kHtmlValign, u"TextTop", true, 4},
        {kHtmlPwsPageRole, u"bottom", true, 2},
        {kHtmlPwsPageRole, u"middle", false, 0},
        {kHtmlEnctype, u"application/x-www-form-urlencoded", true, 1},
        {kHtmlEncoding, u"MULTIPART/FORM-DATA", true, 2},
        {kHtmlEncoding, u"xml", true, 0},
        {kHtmlMethod, u"get", true, 1},
        {kHtmlMethod, u"POST", true, 0},
        {kHtmlShape, u"poly", true, 0},
        {kHtmlLang, u"en-us", true, 0x0409},
        {kHtmlLang, u"xx-unknown", true, 0},
        {kHtmlAccesskey, u"k", true, u'k'},
        {kHtmlAccesskey, u"kk", false, 0},
        {kHtmlSize, u"+2", true, u32(0x40000002)},
        {kHtmlSize, u"-2", true, u32(0xCFFFFFFE)},
        {kHtmlSize, u"7", true, 7},
        {kHtmlSize, u"1073741824", true, u32(0x0FFFFFFF)}, // never looks relative
        {kHtmlTabindex, u"+x", false, 0},
        {kHtmlChecked, u"", true, 1},
        {kHtmlSelected, u"whatever", true, 1},
        {kHtmlInputRestrict, u"hira", true, 52},
        {kHtmlInputRestrict, u"nonsense", false, 0},
        {kHtmlColspan, u"3", true, 3},
        {kHtmlColspan, u"+3", false, 0},
        {kHtmlHref, u"12", false, 0},
    };
    for (const Case& c : cases) {
        int32_t value = 0;
        const std::u16string text(c.text);
        EXPECT_EQ(
            parseAttributeValue(c.id, text.data(), static_cast<uint32_t>(text.size()), &value),
            c.ok)
            << htmlNameText(c.id) << " " << markuptest::printable(text);
        // The value is compared only where the conversion succeeds; the 0 in a failing row is a
        // filler and says nothing about the output.
        if (c.ok) {
            EXPECT_EQ(value, c.value) << htmlNameText(c.id) << " " << markuptest::printable(text);
        }
    }
    // For these two names the answer is the return value alone: "yes" gives true, "no" gives
    // false, and the 99 shows that neither call writes the output.
    int32_t untouched = 99;
    EXPECT_TRUE(parseAttributeValue(kHtmlPwsAutoSubmit, u"yes", 3, &untouched));
    EXPECT_FALSE(parseAttributeValue(kHtmlPwsPersistent, u"no", 2, &untouched));
    EXPECT_EQ(untouched, 99);
    // A relative size has bit 0x40000000 set over a two's complement number, unlike a length,
    // which keeps sign and magnitude apart. The low 28 bits of 0xCFFFFFFE are 0x0FFFFFFE, which
    // reads as -2 once the sign is extended.
    EXPECT_EQ(relativeValue(u32(0xCFFFFFFE)), -2);
    EXPECT_EQ(relativeValue(u32(0x40000002)), 2);
}

// Covers the arithmetic on length words. The second argument of resolveLength is the font size
// that em lengths multiply, the third the extent that percentages are taken of: 2 em at size 10 is
// 20, and 50% of 200 is 100.
TEST(ElementStyle, Lengths) {
    EXPECT_EQ(resolveLength(12, 10, 200), 12);
    // The unset bit does not hide a magnitude stored beside it, so this resolves like a plain 12.
    EXPECT_EQ(resolveLength(kLengthUnset | 12, 10, 200), 12);
    EXPECT_EQ(resolveLength(kUnitFontSize | 2, 10, 200), 20);
    EXPECT_EQ(resolveLength(kUnitPercent | 50, 10, 200), 100);
    // This unit gives 1 here although the magnitude is 7, the font size 10 and the extent 200.
    EXPECT_EQ(resolveLength(kUnitConstant | 7, 10, 200), 1);
    EXPECT_EQ(resolveLength(kLengthNegative | 3, 10, 200), -3);
    // Multiplied in 64 bits and kept to the layout's range.
    EXPECT_EQ(resolveLength(kUnitFontSize | kLengthMagnitude, 100, 0), kMaxResolvedPixels);
    EXPECT_EQ(resolveLength(kUnitPercent | kLengthMagnitude, 0, 0x7FFFFFFF), kMaxResolvedPixels);
    EXPECT_EQ(resolveLength(kLengthNegative | kUnitFontSize | kLengthMagnitude, 100, 0),
              -kMaxResolvedPixels);
    // A negative margin or indent resolves to 0.
    EXPECT_EQ(resolveIndent(kLengthNegative | 3, 10, 200), 0);
    EXPECT_EQ(resolveIndent(kUnitFontSize | 1, 10, 200), 10);
    // The default replaces only the bare unset word. With a magnitude beside the bit, or with just
    // the sign bit, the word comes back as it was.
    EXPECT_EQ(lengthOrDefault(kLengthUnset, 7), 7u);
    EXPECT_EQ(lengthOrDefault(kLengthUnset | 2, 7), kLengthUnset | 2);
    EXPECT_EQ(lengthOrDefault(kLengthNegative, 7), kLengthNegative);
    // A size has to be given and not negative; its unit may stay unresolved, as with the 50%
    // below.
    EXPECT_FALSE(isUsableSize(kLengthNegative | 5));
    EXPECT_FALSE(isUsableSize(kLengthUnset));
    EXPECT_TRUE(isUsableSize(kUnitPercent | 50));
    // One unit: a sum; two units: the first unless it is 0.
    EXPECT_EQ(addLengths(kUnitFontSize | 1, kUnitFontSize | 1), kUnitFontSize | 2);
    // 1 em less 3 em is -2 em, written as the sign bit over a magnitude of 2 and not as a two's
    // complement number, which would spill into the unit bits.
    EXPECT_EQ(subtractLengths(kUnitFontSize | 1, kUnitFontSize | 3),
              kUnitFontSize | kLengthNegative | 2);
    EXPECT_EQ(addLengths(10, kUnitFontSize | 1), 10u);
    EXPECT_EQ(addLengths(0, kUnitFontSize | 1), kUnitFontSize | 1);
    // The sum stops at the largest magnitude, because a carry out of it would turn into a unit.
    EXPECT_EQ(addLengths(kLengthMagnitude, kLengthMagnitude), kLengthMagnitude);
}

// Walks all name ids from 1 to kHtmlNameCount and looks each one up, then spot checks a few tags.
TEST(ElementStyle, RuleTable) {
    uint32_t count = 0;
    uint32_t last = 0;
    for (uint32_t id = 1; id <= kHtmlNameCount; ++id) {
        const StyleRule* rule = lookupStyleRule(id);
        if (!rule)
            continue;
        // A rule must carry the id it was found under, which catches a lookup that lands on a
        // neighbouring row.
        EXPECT_EQ(rule->tag, id);
        EXPECT_GT(id, last);
        last = id;
        ++count;
    }
    // Pins the number of tags that have a rule, so adding or removing a rule means changing this
    // number as well.
    EXPECT_EQ(count, 48u);
    EXPECT_FALSE(lookupStyleRule(kHtmlImg));
    EXPECT_TRUE(tagBreaksFlow(kHtmlP));
    EXPECT_TRUE(tagBreaksFlow(kHtmlTd));
    EXPECT_FALSE(tagBreaksFlow(kHtmlB));
    EXPECT_FALSE(tagBreaksFlow(kHtmlSpan));
    const StyleRule* table = lookupStyleRule(kHtmlTable);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->state.displayKind, kDisplayTable);
    EXPECT_EQ(table->state.breakAfter, kBreakTableEnd);
}

// Gives the tests a document-wide base and a parent state for an element directly inside the body.
// A test may change base before it calls resolve, since each call reads it afresh.
class Resolution : public ::testing::Test {
protected:
    // The spaces of 8 and 9 and the indent of 20 differ from one another, so a result shows which
    // field it was taken from. body is a copy: a later change to base.state does not reach it, and
    // a test that needs both changed has to set both.
    Resolution() {
        base.state.displayKind = kDisplayBlock;
        base.state.format.firstLineIndent = 20;
        base.state.format.spaceBefore = 8;
        base.state.format.spaceAfter = 9;
        base.linkColour = 0x00AA0000;
        body = base.state;
    }
    // Resolves one element with the given attributes under the given parent. The result starts
    // from a default ElementState, so whatever it holds was put there by resolveElementState. The
    // flags tell what changed and are handed out only when asked for.
    ElementState resolve(uint32_t id, std::vector<std::pair<uint32_t, std::u16string>> attrs,
                         const ElementState& parent, uint32_t* flags = nullptr) {
        FakeTag tag(id, std::move(attrs));
        ElementState out;
        const uint32_t f = resolveElementState(tag, base, parent, out);
        if (flags)
            *flags = f;
        return out;
    }
    BaseState base;
    ElementState body;
};

// Follows text style through nesting by passing each resolved state on as the parent of the next
// one.
TEST_F(Resolution, TextStyles) {
    // H1 inside I is bold and upright.
    uint32_t flags = 0;
    const ElementState italic = resolve(kHtmlI, {}, body, &flags);
    EXPECT_EQ(italic.style.styleBits, kStyleItalic);
    EXPECT_EQ(flags, kStyleTextChanged);
    const ElementState h1 = resolve(kHtmlH1, {}, italic, &flags);
    EXPECT_EQ(h1.style.styleBits, kStyleBold);
    EXPECT_EQ(h1.style.sizeStep, 4);
    EXPECT_EQ(h1.displayKind, kDisplayBlock);
    // Masked to the three bits of interest, so any other flag an H1 may raise does not matter
    // here.
    EXPECT_EQ(flags & (kStyleTextChanged | kStyleFormatChanged | kStyleHasBreaks),
              kStyleTextChanged | kStyleFormatChanged | kStyleHasBreaks);
    // SUP: a step smaller, raised; CODE: the fixed-pitch face.
    const ElementState sup = resolve(kHtmlSup, {}, h1);
    // One step below the 4 of the H1 it is in; its bold is kept as well, so SUP adds to the
    // parent's style where H1 replaced it.
    EXPECT_EQ(sup.style.sizeStep, 3);
    EXPECT_EQ(sup.style.styleBits, kStyleBold | kStyleRaised);
    EXPECT_EQ(resolve(kHtmlCode, {}, body).style.face, kFixedPitchFace);
    // FONT SIZE: 7 sets the step 4, +2 adds 2; BIG nested deep stays in range.
    EXPECT_EQ(resolve(kHtmlFont, {{kHtmlSize, u"7"}}, body).style.sizeStep, 4);
    // A relative size counts from the parent's step, 4 + 2 = 6, while the absolute 9 on the next
    // line ignores the parent and stops at the step that 7 gives.
    EXPECT_EQ(resolve(kHtmlFont, {{kHtmlSize, u"+2"}}, h1).style.sizeStep, 6);
    EXPECT_EQ(resolve(kHtmlFont, {{kHtmlSize, u"9"}}, h1).style.sizeStep, 4);
    // Each round takes the previous result as its parent, so the step has to be limited at every
    // level and not just once.
    ElementState big = body;
    for (int i = 0; i < 200; ++i)
        big = resolve(kHtmlBig, {}, big);
    EXPECT_EQ(big.style.sizeStep, kMaxSizeStep);
    // Unlimited, 200 rounds of -100000000 would add up to -20000000000, which is more than 32 bits
    // can hold.
    ElementState small = body;
    for (int i = 0; i < 200; ++i)
        small = resolve(kHtmlFont, {{kHtmlSize, u"-100000000"}}, small);
    EXPECT_EQ(small.style.sizeStep, kMinSizeStep);
    // Colours and language of inline elements.
    const ElementState font =
        resolve(kHtmlFont, {{kHtmlColor, u"red"}, {kHtmlBgcolor, u"#000080"}, {kHtmlLang, u"fi"}},
                body, &flags);
    // Red sits in the lowest byte, so "red" is 0x000000FF and #000080, a blue, becomes 0x00800000.
    EXPECT_EQ(font.style.textColour, 0x000000FFu);
    EXPECT_EQ(font.style.backgroundColour, 0x00800000u);
    EXPECT_EQ(font.style.language, 0x000Bu);
    EXPECT_EQ(flags, kStyleTextChanged);
    // A tag without a rule keeps the parent's state.
    EXPECT_EQ(resolve(kHtmlImg, {{kHtmlColor, u"red"}}, font, &flags).style.textColour,
              0x000000FFu);
    // IMG has no rule, so its COLOR is not looked at and no change is reported.
    EXPECT_EQ(flags, 0u);
}

// Checks when an element starts, replaces or ends a link, and how the link's colour and underline
// are chosen.
TEST_F(Resolution, Links) {
    const ElementState a = resolve(kHtmlA, {{kHtmlHref, u"x.html"}}, body);
    ASSERT_TRUE(a.style.link);
    EXPECT_EQ(a.style.link->kind, LinkTarget::kUrl);
    // With no COLOR on the tag the text takes the link colour of the base.
    EXPECT_EQ(a.style.textColour, base.linkColour);
    EXPECT_TRUE(a.style.styleBits & kStyleUnderline);
    // PwsNu works by being present, even with an empty value, and a COLOR on the tag wins over the
    // base's link colour.
    const ElementState noUnderline =
        resolve(kHtmlA, {{kHtmlHref, u"x"}, {kHtmlPwsNu, u""}, {kHtmlColor, u"lime"}}, body);
    EXPECT_FALSE(noUnderline.style.styleBits & kStyleUnderline);
    EXPECT_EQ(noUnderline.style.textColour, 0x0000FF00u);
    // An A without a target ends the link it is in.
    EXPECT_FALSE(resolve(kHtmlA, {{kHtmlName, u"here"}}, a).style.link);
    // A TITLE gives the element a link of its own with the title.
    const ElementState span = resolve(kHtmlSpan, {{kHtmlTitle, u"tip"}, {kHtmlName, u"n"}}, a);
    ASSERT_TRUE(span.style.link);
    // The pointers are compared on purpose: the SPAN needs a link object of its own, because
    // writing the title into the shared one would give it to the surrounding A too. The empty
    // title checked below shows that the A's link was left alone.
    EXPECT_NE(span.style.link, a.style.link);
    EXPECT_EQ(span.style.link->kind, LinkTarget::kUrl);
    EXPECT_EQ(span.style.link->title, WideString(u"tip"));
    EXPECT_TRUE(a.style.link->title.isEmpty());
    // With underlining switched off in the base, an A also takes away an underline that its parent
    // already had.
    base.underlineLinks = 0;
    ElementState underlined = body;
    underlined.style.styleBits = kStyleUnderline;
    EXPECT_FALSE(resolve(kHtmlA, {{kHtmlHref, u"x"}}, underlined).style.styleBits &
                 kStyleUnderline);
}

// Covers what block elements do to spacing, indents, margins and borders, and how attributes
// override the values from the parent and the base.
TEST_F(Resolution, Paragraphs) {
    uint32_t flags = 0;
    const ElementState p = resolve(kHtmlP, {}, body, &flags);
    // The break kind matters for the next line: the paragraph break replaces the 8 set up in the
    // fixture with 5, while the space after and the indent come through unchanged.
    EXPECT_EQ(p.breakBefore, kBreakParagraph);
    EXPECT_EQ(p.format.spaceBefore, 5u); // a paragraph break gives 5 pixels
    EXPECT_EQ(p.format.spaceAfter, 9u);
    EXPECT_EQ(p.format.firstLineIndent, 20u);
    // A negative WIDTH or HEIGHT counts as not given.
    const ElementState negative =
        resolve(kHtmlP, {{kHtmlWidth, u"-5"}, {kHtmlHeight, u"-4"}}, body);
    EXPECT_EQ(negative.format.firstLineIndent, 20u);
    EXPECT_EQ(negative.format.spaceBefore, 5u);
    // On a P, WIDTH sets the first line indent and HEIGHT the space before. The 2em stays a length
    // word with its unit and is not turned into pixels here.
    const ElementState sized = resolve(kHtmlP, {{kHtmlWidth, u"2em"}, {kHtmlHeight, u"12"}}, body);
    EXPECT_EQ(sized.format.firstLineIndent, kUnitFontSize | 2);
    EXPECT_EQ(sized.format.spaceBefore, 12u);
    // BR with HEIGHT breaks the paragraph.
    const ElementState br = resolve(kHtmlBr, {{kHtmlHeight, u"7"}}, body);
    EXPECT_EQ(br.breakBefore, kBreakParagraph);
    EXPECT_EQ(br.format.spaceBefore, 7u);
    // The BR does not pass on the 9 of its parent.
    EXPECT_EQ(br.format.spaceAfter, 0u);
    // An indent left unset becomes 0 except for a P that is not centred.
    ElementState unset = body;
    // Both the parent and the base are unset, so the fixture's 20 cannot come back from either of
    // them.
    unset.format.firstLineIndent = kLengthUnset;
    base.state.format.firstLineIndent = kLengthUnset;
    EXPECT_EQ(resolve(kHtmlDiv, {}, unset).format.firstLineIndent, 0u);
    EXPECT_EQ(resolve(kHtmlP, {}, unset).format.firstLineIndent, kLengthUnset);
    EXPECT_EQ(resolve(kHtmlP, {{kHtmlAlign, u"center"}}, unset).format.firstLineIndent, 0u);
    // Margins grow by a font size; one of another unit stays unless it is 0.
    const ElementState quote = resolve(kHtmlBlockquote, {}, body);
    // Nested quotes share a unit, so their margins add up: 1 em, then 2 em.
    EXPECT_EQ(quote.format.leftMargin, kUnitFontSize | 1);
    EXPECT_EQ(resolve(kHtmlBlockquote, {}, quote).format.leftMargin, kUnitFontSize | 2);
    ElementState pixels = body;
    pixels.format.leftMargin = 10;
    // The 10 pixels and the font size added by UL have different units, so addLengths keeps the
    // first one, 10.
    EXPECT_EQ(resolve(kHtmlUl, {}, pixels).format.leftMargin, 10u);
    // Borders and backgrounds.
    const ElementState boxed =
        resolve(kHtmlDiv, {{kHtmlBgcolor, u"#204060"}, {kHtmlBorder, u"1"}}, body, &flags);
    // The bytes of #204060 are stored with red lowest, which gives 0x00604020.
    EXPECT_EQ(boxed.format.backgroundColour, 0x00604020u);
    EXPECT_EQ(boxed.format.flags & (kParagraphBordered | kParagraphTopEdge),
              kParagraphBordered | kParagraphTopEdge);
    // BORDER names no colour, so each byte of the background is halved: 0x60, 0x40 and 0x20 become
    // 0x30, 0x20 and 0x10.
    EXPECT_EQ(boxed.format.borderColour, 0x00302010u);
    EXPECT_TRUE(flags & kStyleFormatChanged);
    // The rules switch off: HR and H1 start pages.
    base.rules = 0;
    EXPECT_EQ(resolve(kHtmlHr, {}, body).breakBefore, kBreakPage);
    EXPECT_EQ(resolve(kHtmlHr, {}, body).breakAfter, kBreakNone);
    EXPECT_EQ(resolve(kHtmlH1, {}, body).breakBefore, kBreakPage);
}

// Checks values that depend on the enclosing element: list items under OL and UL, and cells under
// a table.
TEST_F(Resolution, ListsTablesAndSections) {
    const ElementState ol = resolve(kHtmlOl, {}, body);
    EXPECT_EQ(ol.format.listKind, 2);
    // VALUE counts only inside an OL; the same attribute on an LI in a UL further down is ignored
    // and the number stays automatic.
    EXPECT_EQ(resolve(kHtmlLi, {{kHtmlValue, u"7"}}, ol).format.listNumber, 7);
    EXPECT_EQ(resolve(kHtmlLi, {}, ol).format.listNumber, kListNumberAutomatic);
    const ElementState ul = resolve(kHtmlUl, {}, body);
    EXPECT_EQ(ul.format.listKind, 5);
    EXPECT_EQ(resolve(kHtmlLi, {{kHtmlValue, u"7"}}, ul).format.listNumber, kListNumberAutomatic);
    // A block in the list that is not an item gets 0, which is different from
    // kListNumberAutomatic.
    EXPECT_EQ(resolve(kHtmlDiv, {}, ol).format.listNumber, 0);
    uint32_t flags = 0;
    const ElementState td =
        resolve(kHtmlTd, {{kHtmlBgcolor, u"white"}, {kHtmlAlign, u"right"}}, body, &flags);
    // The BGCOLOR of a cell sets pageColour, where the DIV of the paragraph test set the
    // background of its format.
    EXPECT_EQ(td.pageColour, 0x00FFFFFFu);
    EXPECT_EQ(td.format.alignment, 2);
    EXPECT_TRUE(flags & kStylePageColour);
    ElementState styled = body;
    styled.style.styleBits = kStyleItalic;
    const ElementState table = resolve(kHtmlTable, {}, styled, &flags);
    // A table does not take over the italic of the text around it, and the TH below therefore ends
    // up bold only.
    EXPECT_EQ(table.style.styleBits, 0); // from the base
    EXPECT_EQ(resolve(kHtmlTh, {}, table).style.styleBits, kStyleBold);
    EXPECT_EQ(resolve(kHtmlPwsSection, {{kHtmlBgcolor, u"black"}}, body).pageColour, 0u);
}

// Checks buildLinkTarget on its own, without a style, for each mix of attributes that decides the
// kind of link.
TEST(ElementStyle, LinkOfAnA) {
    struct Case {
        std::vector<std::pair<uint32_t, std::u16string>> attributes;
        int32_t kind; // -1: no link
        const char16_t* text;
        int32_t position;
    };
    // FILEPOS is read as decimal, so "0000500" is 500; one that is not a number gives no link even
    // with an HREF beside it. The ID is compared as a whole word in any case: "Buy" makes a
    // purchase link, "buyer" an ordinary one. ONCLICK makes a script link and keeps the position
    // from FILEPOS.
    const Case cases[] = {
        {{{kHtmlFilepos, u"0000500"}}, LinkTarget::kBookPosition, u"", 500},
        {{{kHtmlFilepos, u"XXXXXX"}, {kHtmlHref, u"x"}}, -1, u"", 0},
        {{{kHtmlHref, u"shop"}, {kHtmlId, u"Buy"}}, LinkTarget::kPurchase, u"shop", 0},
        {{{kHtmlHref, u"more"}, {kHtmlId, u"DETAILS"}}, LinkTarget::kDetails, u"more", 0},
        {{{kHtmlHref, u"http://x"}, {kHtmlId, u"buyer"}}, LinkTarget::kUrl, u"http://x", 0},
        {{{kHtmlFilepos, u"7"}, {kHtmlOnclick, u"run()"}}, LinkTarget::kScript, u"run()", 7},
        {{{kHtmlOnclick, u"go()"}}, LinkTarget::kScript, u"go()", 0},
        {{{kHtmlName, u"here"}}, -1, u"", 0},
        {{}, -1, u"", 0},
    };
    for (const Case& c : cases) {
        FakeTag tag(kHtmlA, c.attributes);
        LinkTarget* link = buildLinkTarget(tag);
        if (c.kind < 0) {
            EXPECT_EQ(link, nullptr);
            continue;
        }
        // An ASSERT, because the lines after it read through the pointer.
        ASSERT_TRUE(link);
        EXPECT_EQ(link->kind, c.kind);
        EXPECT_EQ(link->text, WideString(c.text));
        EXPECT_EQ(link->position, c.position);
        // The caller owns the link it gets back and has to release it.
        link->release();
    }
    // A NAME alone makes no link, but beside an HREF it is kept in the link.
    FakeTag named(kHtmlA, {{kHtmlHref, u"x"}, {kHtmlName, u"n"}});
    LinkTarget* link = buildLinkTarget(named);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->name, WideString(u"n"));
    link->release();
}

// Covers how a box takes over style from its parent edge by edge, and then how two texts are
// joined into a session link.
TEST(ElementStyle, BoxStylesAndSessionLinks) {
    BoxRecord parent;
    parent.backgroundColour = 0x123456;
    parent.verticalAlign = 2;
    // The second number of an edge packs the width above the line style: 2 << 4 | 1 is width 2,
    // style 1. The wider edge wins, and at equal width the higher style does, so the box should
    // take the parent's first two edges and keep its own third, 3 wide against 1.
    parent.edges[0] = {0xAA, 2 << 4 | 1, kLengthUnset, kLengthUnset}; // wider
    parent.edges[1] = {0xBB, 1 << 4 | 3, kLengthUnset, kLengthUnset}; // as wide, heavier style
    parent.edges[2] = {0xCC, 1 << 4 | 1, kLengthUnset, kLengthUnset}; // lighter
    BoxRecord box;
    box.edges[0] = {0x11, 1 << 4 | 1, kLengthUnset, kLengthUnset};
    box.edges[1] = {0x22, 1 << 4 | 1, kLengthUnset, kLengthUnset};
    box.edges[2] = {0x33, 3 << 4 | 1, kLengthUnset, kLengthUnset};
    // The box has an alignment of its own, so the parent's 2 must not replace it. The background
    // is left at its default and is taken from the parent.
    box.verticalAlign = 0;
    inheritBoxStyle(box, parent);
    EXPECT_EQ(box.backgroundColour, 0x123456u);
    EXPECT_EQ(box.verticalAlign, 0);
    EXPECT_EQ(box.edges[0].borderColour, 0xAAu);
    EXPECT_EQ(box.edges[1].borderColour, 0xBBu);
    EXPECT_EQ(box.edges[2].borderColour, 0x33u);
    // Neither box sets the fourth edge, so there is nothing to inherit.
    EXPECT_EQ(box.edges[3].borderSpec, 0);

    auto* link = new LinkTarget();
    ASSERT_TRUE(setLinkText(*link, WideString(u"first"), WideString(u"second"), 42,
                            WideString(u"name"), WideString(u"title"), 3));
    EXPECT_EQ(link->kind, LinkTarget::kSessionPair);
    // The two texts are stored as one, with a backquote between them.
    EXPECT_EQ(link->text, WideString(u"first`second"));
    EXPECT_EQ(link->position, 42);
    EXPECT_EQ(link->objectId, 3);
    // The link is given up with release, as the ones from buildLinkTarget are, and not with
    // delete.
    link->release();
}

} // namespace
