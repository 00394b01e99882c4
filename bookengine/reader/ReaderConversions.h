#pragma once
// Text conversions of the reader interface between the engine's text types
// and the owning wide text that crosses the interface. The in-place form of
// the encoded text's own conversion is EncodedString::fromWideText.

#include "bookengine/base/WideString.h"
#include "bookengine/reader/ReaderTypes.h"

class EncodedString;

// A NUL-terminated copy of the string's units (empty for an empty string).
WideCString toWideCString(const WideString& text);
// The read window as 16-bit text. The intermediate buffer is wiped before
// it is freed when the source asks for wiping.
WideCString toWideCString(const EncodedString& text);
// An encoded text holding the wide text as 16-bit units (code page 65002).
EncodedString encodedFromWideText(const char16_t* text);
// A WideString of NUL-terminated text; null or empty gives the empty string.
WideString makeWideString(const char16_t* text);
