#pragma once
// Escapes and the font-name check that sit beside the path selections of
// EncodedString (declared there).

#include "bookengine/base/WideString.h"

// A new text: the string's units with ", &, < and > written as entities.
WideString xmlEscaped(const WideString& text);

// True for an empty name, else whether the system has a font family of
// that name.
bool isKnownFontName(const char16_t* name);
