/*
 * Turns the text of an HTML attribute into one 32-bit number. parseAttributeValue trims the text,
 * asks rowOf which kind of value the id takes, and hands over to the parser or keyword table of
 * that kind. The parsers share two digit readers: parseDigits rejects a number that is too large,
 * while scanSaturating caps it so that it cannot spill into the unit and flag bits. A conversion
 * that answers false leaves the caller's value as it was.
 */
#include "bookengine/markup/AttributeValue.h"

#include "bookengine/base/CharProperties.h"
#include "bookengine/base/LanguageTable.h"
#include "bookengine/markup/HtmlNames.h"

#include <cstddef>

namespace {

// A packed number holds its magnitude in bits 0-27, the unit in bits 28 and 29, the relative mark
// in bit 30 and the sign in bit 31. Lengths are sign and magnitude, not two's complement: -50% is
// 0x32 with kUnitPercent and kSign, 0xA0000032.
constexpr uint32_t kUnitFontSize = 0x10000000u;
constexpr uint32_t kUnitPercent = 0x20000000u;
constexpr uint32_t kSign = 0x80000000u;
constexpr uint32_t kRelative = 0x40000000u;
constexpr uint32_t kUnitBits = 0x30000000u;

// The HTML colours of the 16 colour names, 0x00RRGGBB, in keyword order.
constexpr uint32_t kNamedColours[16] = {
    0x000000, 0xC0C0C0, 0x808080, 0xFFFFFF, 0x800000, 0xFF0000, 0x800080, 0xFF00FF,
    0x008000, 0x00FF00, 0x808000, 0xFFFF00, 0x000080, 0x0000FF, 0x008080, 0x00FFFF,
};

bool isDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// Decimal digits only (at least one), within 31 bits.
bool parseDigits(const char16_t* text, uint32_t length, uint32_t* value) {
    if (length == 0)
        return false;
    uint64_t v = 0;
    for (uint32_t i = 0; i < length; ++i) {
        if (!isDigit(text[i]))
            return false;
        v = v * 10 + static_cast<uint64_t>(text[i] - u'0');
        // Testing after each digit keeps v within 31 bits before the next multiplication, so the
        // 64-bit sum cannot overflow however long the text is. 2147483647 passes, 2147483648
        // fails.
        if (v > 0x7FFFFFFF)
            return false;
    }
    *value = static_cast<uint32_t>(v);
    return true;
}

// Decimal digits from *at (at least one), saturating at limit; *at moves
// past them.
bool scanSaturating(const char16_t* text, uint32_t length, uint32_t* at, uint32_t limit,
                    uint32_t* value) {
    const uint32_t start = *at;
    uint32_t v = 0;
    while (*at < length && isDigit(text[*at])) {
        const uint32_t digit = static_cast<uint32_t>(text[*at] - u'0');
        // Compared before multiplying, so v never exceeds limit. With limit 268435455 and v
        // 26843545, the digit 6 gives (268435455 - 6) / 10 = 26843544, which is less than v, so v
        // becomes limit; the digit 5 would still fit exactly. Once at limit, v stays there while
        // the remaining digits are consumed.
        v = v > (limit - digit) / 10 ? limit : v * 10 + digit;
        ++*at;
    }
    *value = v;
    return *at > start;
}

uint16_t keywordOf(const char16_t* text, uint32_t length) {
    return lookupValueKeyword(text, length);
}

// Only the text is folded, and only A-Z, so lower must already be in lower case. The closing
// length test rejects text that merely begins with the word.
bool equalsFolded(const char16_t* text, uint32_t length, const char* lower) {
    uint32_t i = 0;
    for (; lower[i]; ++i) {
        if (i >= length)
            return false;
        char16_t c = text[i];
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c + 32);
        if (c != static_cast<unsigned char>(lower[i]))
            return false;
    }
    return i == length;
}

// Both notations are first gathered as 0x00RRGGBB; the outer bytes are then exchanged, because the
// result is 0x00BBGGRR.
bool parseColour(const char16_t* text, uint32_t length, int32_t* value) {
    if (length > 0 && text[0] == u'#') {
        if (length != 4 && length != 7)
            return false;
        uint32_t rgb = 0;
        for (uint32_t i = 1; i < length; ++i) {
            const int digit = hexValue(text[i]);
            if (digit < 0)
                return false;
            rgb = rgb << 4 | static_cast<uint32_t>(digit);
            // The short form shifts each digit in twice: #F80 gathers as 0xFF8800 and is stored as
            // 0x0088FF.
            if (length == 4)
                rgb = rgb << 4 | static_cast<uint32_t>(digit);
        }
        *value = static_cast<int32_t>((rgb & 0xFF) << 16 | (rgb & 0xFF00) | (rgb >> 16 & 0xFF));
        return true;
    }
    const uint16_t keyword = keywordOf(text, length);
    // The colour names hold the keywords 1 to 16, so the difference from kKeywordBlack is the
    // index into the table. An unknown word has keyword 0 and falls below the range.
    if (keyword < kKeywordBlack || keyword > kKeywordAqua)
        return false;
    const uint32_t rgb = kNamedColours[keyword - kKeywordBlack];
    *value = static_cast<int32_t>((rgb & 0xFF) << 16 | (rgb & 0xFF00) | (rgb >> 16 & 0xFF));
    return true;
}

// Needs at least one digit, so a lone sign or a lone "%" fails, and so does a fraction: in "1.5em"
// the scan stops at the point and ".5em" is no unit.
bool parseLength(const char16_t* text, uint32_t length, int32_t* value) {
    uint32_t at = 0;
    bool negative = false;
    if (length > 0 && (text[0] == u'+' || text[0] == u'-')) {
        negative = text[0] == u'-';
        ++at;
    }
    uint32_t magnitude = 0;
    if (!scanSaturating(text, length, &at, kMaxAttributeMagnitude, &magnitude))
        return false;
    while (at < length && isSpaceChar(text[at]))
        ++at;
    // Pixels and points set no unit bit, so "12px", "12pt" and "12" all give 12, while "12 em"
    // gives 0x1000000C.
    uint32_t unit = 0;
    const uint32_t rest = length - at;
    if (rest == 1 && text[at] == u'%')
        unit = kUnitPercent;
    else if (rest == 2 && equalsFolded(text + at, 2, "em"))
        unit = kUnitFontSize;
    else if (rest != 0 &&
             !(rest == 2 && (equalsFolded(text + at, 2, "px") || equalsFolded(text + at, 2, "pt"))))
        return false;
    *value = static_cast<int32_t>(magnitude | unit | (negative ? kSign : 0));
    return true;
}

// A value by keyword from a table of {keyword, value} pairs.
struct KeywordValue {
    uint16_t keyword;
    int32_t value;
};
// A word can be a known keyword and still fail here because its table lacks it: ALIGN with the
// text "top" is rejected.
template <size_t N>
bool byKeyword(const char16_t* text, uint32_t length, const KeywordValue (&table)[N],
               int32_t* value) {
    const uint16_t keyword = keywordOf(text, length);
    for (const KeywordValue& row : table) {
        if (row.keyword == keyword && keyword != 0) {
            *value = row.value;
            return true;
        }
    }
    return false;
}

// The values do not follow the keyword order: CENTER is keyword 18 and RIGHT 19, but their values
// are 3 and 2. That is why these are pairs and not an index as for the colours.
const KeywordValue kAlignments[] = {{kKeywordLeft, 1},
                                    {kKeywordRight, 2},
                                    {kKeywordCenter, 3},
                                    {kKeywordJustify, 4},
                                    {kKeywordPoetry, 5}};
const KeywordValue kVerticalAlignments[] = {
    {kKeywordTop, 0},     {kKeywordMiddle, 1},    {kKeywordBottom, 2},    {kKeywordBaseline, 3},
    {kKeywordTextTop, 4}, {kKeywordAbsMiddle, 9}, {kKeywordAbsBottom, 10}};
const KeywordValue kPageRoles[] = {{kKeywordTop, 0}, {kKeywordBottom, 2}};
const KeywordValue kEncodings[] = {
    {kKeywordXml, 0}, {kKeywordUrlEncoded, 1}, {kKeywordMultipart, 2}};
// Every shape gives 0, so this table only decides which words are accepted; the value does not
// tell the shapes apart.
const KeywordValue kShapes[] = {
    {kKeywordCircle, 0}, {kKeywordRect, 0}, {kKeywordPoly, 0}, {kKeywordDefault, 0}};
const KeywordValue kMethods[] = {{kKeywordGet, 1}, {kKeywordPost, 0}};

// The kind of conversion, shared by the ids whose text is read alike. A new kind also needs its
// case in parseAttributeValue; without one, hasAttributeConversion would answer true while every
// conversion ended in the final false.
enum class Row {
    kNone,
    kDigits,
    kAlign,
    kColour,
    kLength,
    kFilepos,
    kEncoding,
    kValign,
    kPageRole,
    kLang,
    kShape,
    kMethod,
    kSwitch,
    kAccessKey,
    kSigned,
    kYes,
    kKeyword,
};

Row rowOf(uint32_t id) {
    switch (id) {
    case kHtmlSpan:
    case kHtmlRecindex:
    case kHtmlBorder:
    case kHtmlCellspacing:
    case kHtmlCellpadding:
    case kHtmlColspan:
    case kHtmlRowspan:
    case kHtmlMaxlength:
    case kHtmlHspace:
    case kHtmlVspace:
    case kHtmlLorecindex:
    case kHtmlHirecindex:
    case kHtmlDescent:
    case kHtmlMediarecindex:
        return Row::kDigits;
    case kHtmlAlign:
        return Row::kAlign;
    case kHtmlColor:
    case kHtmlBgcolor:
    case kHtmlBordercolor:
        return Row::kColour;
    case kHtmlWidth:
    case kHtmlHeight:
    case kHtmlTopmargin:
    case kHtmlLeftmargin:
    case kHtmlRightmargin:
    case kHtmlBottommargin:
        return Row::kLength;
    case kHtmlFilepos:
        return Row::kFilepos;
    case kHtmlEncoding:
    case kHtmlEnctype:
        return Row::kEncoding;
    case kHtmlValign:
        return Row::kValign;
    case kHtmlPwsPageRole:
        return Row::kPageRole;
    case kHtmlLang:
        return Row::kLang;
    case kHtmlShape:
        return Row::kShape;
    case kHtmlMethod:
        return Row::kMethod;
    case kHtmlInline:
    case kHtmlPwsNu:
    case kHtmlChecked:
    case kHtmlDisabled:
    case kHtmlReadonly:
    case kHtmlMultiple:
    case kHtmlSelected:
        return Row::kSwitch;
    case kHtmlAccesskey:
        return Row::kAccessKey;
    case kHtmlSize:
    case kHtmlTabindex:
        return Row::kSigned;
    case kHtmlPwsAutoSubmit:
    case kHtmlPwsPersistent:
        return Row::kYes;
    case kHtmlInputRestrict:
        return Row::kKeyword;
    default:
        return Row::kNone;
    }
}

bool parseFilepos(const char16_t* text, uint32_t length, int32_t* value) {
    // Empty text must be refused before the loop below, which would otherwise leave allX true and
    // answer -1.
    if (length == 0)
        return false;
    bool allX = true;
    for (uint32_t i = 0; i < length; ++i)
        allX = allX && (text[i] == u'X' || text[i] == u'x');
    if (allX) {
        *value = -1;
        return true;
    }
    uint32_t v = 0;
    if (text[0] == u'+' || text[0] == u'-') {
        if (!parseDigits(text + 1, length - 1, &v))
            return false;
        // Bit 31 marks that the text carried a sign: "+5" becomes 0x80000005. For "-5" the
        // negation, 0xFFFFFFFB, already has the bit set, so the stored number is plain -5.
        const uint32_t magnitude = text[0] == u'-' ? 0u - v : v;
        *value = static_cast<int32_t>(magnitude | kSign);
        return true;
    }
    if (!parseDigits(text, length, &v))
        return false;
    *value = static_cast<int32_t>(v);
    return true;
}

// Unsigned text is stored as a plain magnitude, while a sign, even "+", makes the number relative.
// Unlike parseLength, this takes no unit: any character after the digits fails.
bool parseSigned(const char16_t* text, uint32_t length, int32_t* value) {
    uint32_t at = 0;
    if (length > 0 && (text[0] == u'+' || text[0] == u'-')) {
        const bool negative = text[0] == u'-';
        at = 1;
        uint32_t magnitude = 0;
        // A signed 28-bit value: at most 2^27 - 1 either way.
        if (!scanSaturating(text, length, &at, kMaxAttributeMagnitude >> 1, &magnitude) ||
            at != length)
            return false;
        // A negative number stays in two's complement with its two unit bits cleared: "-1" is
        // stored as 0xCFFFFFFF and "+1" as 0x40000001. relativeValue reads both back.
        const uint32_t v = negative ? 0u - magnitude : magnitude;
        *value = static_cast<int32_t>((v & ~kUnitBits) | kRelative);
        return true;
    }
    uint32_t magnitude = 0;
    if (!scanSaturating(text, length, &at, kMaxAttributeMagnitude, &magnitude) || at != length)
        return false;
    *value = static_cast<int32_t>(magnitude);
    return true;
}

} // namespace

bool hasAttributeConversion(uint32_t attributeId) {
    return rowOf(attributeId) != Row::kNone;
}

// The left shift drops the flag and unit bits and brings bit 27 to the top; the arithmetic right
// shift then spreads it as the sign. 0xCFFFFFFF becomes 0xFFFFFFF0 and then -1.
int32_t relativeValue(int32_t value) {
    return static_cast<int32_t>(static_cast<uint32_t>(value) << 4) >> 4;
}

bool parseAttributeValue(uint32_t attributeId, const char16_t* text, uint32_t length,
                         int32_t* value) {
    // Null text is accepted when its length is 0, so an attribute without a value can still set a
    // switch.
    if (!value || (!text && length))
        return false;
    while (length && isSpaceChar(text[0])) {
        ++text;
        --length;
    }
    while (length && isSpaceChar(text[length - 1]))
        --length;
    switch (rowOf(attributeId)) {
    case Row::kNone:
        return false;
    case Row::kDigits: {
        uint32_t v = 0;
        if (!parseDigits(text, length, &v))
            return false;
        *value = static_cast<int32_t>(v);
        return true;
    }
    case Row::kAlign:
        return byKeyword(text, length, kAlignments, value);
    case Row::kColour:
        return parseColour(text, length, value);
    case Row::kLength:
        return parseLength(text, length, value);
    case Row::kFilepos:
        return parseFilepos(text, length, value);
    case Row::kEncoding:
        return byKeyword(text, length, kEncodings, value);
    case Row::kValign:
        return byKeyword(text, length, kVerticalAlignments, value);
    case Row::kPageRole:
        return byKeyword(text, length, kPageRoles, value);
    // Succeeds for an unknown code too; the caller must look at the number to notice.
    case Row::kLang:
        *value = languageIdForCode(text, length);
        return true;
    case Row::kShape:
        return byKeyword(text, length, kShapes, value);
    case Row::kMethod:
        return byKeyword(text, length, kMethods, value);
    case Row::kSwitch:
        *value = 1;
        return true;
    case Row::kAccessKey:
        // One UTF-16 unit, kept in the case it was written. A character that takes a surrogate
        // pair has length 2 and fails.
        if (length != 1)
            return false;
        *value = text[0];
        return true;
    case Row::kSigned:
        return parseSigned(text, length, value);
    case Row::kYes:
        // The answer alone carries the result: value is not written even for YES, so the caller
        // must not read it.
        return keywordOf(text, length) == kKeywordYes;
    case Row::kKeyword: {
        const uint16_t keyword = keywordOf(text, length);
        if (keyword == 0)
            return false;
        *value = keyword;
        return true;
    }
    }
    return false;
}
