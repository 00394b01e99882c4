#pragma once
// Conversion of an attribute's text to its number by attribute id: digits,
// keywords, colours (0x00BBGGRR) and lengths (see StyleRecords.h).

#include <cstdint>

// Attribute value keywords (matched in any case).
enum ValueKeyword : uint16_t {
    kKeywordBlack = 1, // the 16 colour names are 1-16
    kKeywordAqua = 16,
    kKeywordLeft = 17,
    kKeywordCenter = 18,
    kKeywordRight = 19,
    kKeywordJustify = 20,
    kKeywordChar = 21,
    kKeywordPoetry = 22,
    kKeywordTop = 23,
    kKeywordMiddle = 24,
    kKeywordBottom = 25,
    kKeywordBaseline = 26,
    kKeywordAbsMiddle = 27,
    kKeywordAbsBottom = 28,
    kKeywordTextTop = 29,
    kKeywordXml = 40,
    kKeywordMultipart = 41,
    kKeywordUrlEncoded = 42,
    kKeywordGet = 44,
    kKeywordPost = 45,
    kKeywordCircle = 46,
    kKeywordRect = 47,
    kKeywordPoly = 48,
    kKeywordDefault = 49,
    kKeywordYes = 50,
};

// Numbers in lengths and relative values keep to the 28-bit magnitude:
// larger ones saturate rather than run into the unit and flag bits.
constexpr uint32_t kMaxAttributeMagnitude = 0x0FFFFFFF;

// Converts the text (tab, LF, CR and space trimmed at both ends) by the
// attribute's id; false when the id has no conversion or the text does not
// convert:
// - digits (SPAN, RECINDEX, BORDER, CELLSPACING, CELLPADDING, COLSPAN,
//   ROWSPAN, MAXLENGTH, HSPACE, VSPACE, LORECINDEX, HIRECINDEX, DESCENT,
//   MEDIARECINDEX): decimal digits only;
// - ALIGN: LEFT 1, RIGHT 2, CENTER 3, JUSTIFY 4, POETRY 5;
// - COLOR, BGCOLOR, BORDERCOLOR: "#" and 3 (each doubled) or 6 hexadecimal
//   digits, or one of the 16 colour names;
// - WIDTH, HEIGHT and the four margins: an optional sign, digits and an
//   optional unit ("%", "em", "px", "pt", blanks allowed before it);
// - FILEPOS: only "X" characters -1; digits; "+" or "-" and digits the
//   value (negated for "-") with bit 31 set;
// - ENCODING, ENCTYPE: XML 0, X-WWW-FORM-URLENCODED 1, MULTIPART/FORM-DATA 2;
// - VALIGN: TOP 0, MIDDLE 1, BOTTOM 2, BASELINE 3, TEXTTOP 4, ABSMIDDLE 9,
//   ABSBOTTOM 10; PWS:PAGE_ROLE: TOP 0, BOTTOM 2;
// - LANG: the language identifier of the code (0 when unknown);
// - SHAPE (CIRCLE, RECT, POLY, DEFAULT) 0; METHOD: GET 1, POST 0;
// - the switches (INLINE, PWS:NU, CHECKED, DISABLED, READONLY, MULTIPLE,
//   SELECTED): 1 whatever the text;
// - ACCESSKEY: the code of its one character;
// - SIZE, TABINDEX: digits; with a sign, the signed value as 28 bits with
//   bit 30 set (relative);
// - PWS:AUTO-SUBMIT, PWS:PERSISTENT: true for YES, no value written;
// - INPUT_RESTRICT: the number of any value keyword.
bool parseAttributeValue(uint32_t attributeId, const char16_t* text, uint32_t length,
                         int32_t* value);

// Whether parseAttributeValue has a conversion for the id.
bool hasAttributeConversion(uint32_t attributeId);

// The signed value of a relative SIZE or TABINDEX (bits 0-27, sign-extended).
int32_t relativeValue(int32_t value);
