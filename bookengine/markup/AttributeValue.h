#pragma once
// Conversion of an attribute's text to its number by attribute id.

#include <cstdint>

// Converts the text (tab, LF, CR and space trimmed at both ends) by the
// attribute's id; false when the id has no conversion or the text does not
// convert. FILEPOS: only "X" characters give -1, digits their value, "+" or
// "-" and digits the value (negated for "-") with bit 31 set. The digit
// attributes (RECINDEX, BORDER, COLSPAN ...) take decimal digits only; the
// switch attributes (INLINE, CHECKED ...) give 1 whatever the text.
bool parseAttributeValue(uint32_t attributeId, const char16_t* text, uint32_t length,
                         int32_t* value);
