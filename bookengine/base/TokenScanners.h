#pragma once

#include <cstdint>

#include "bookengine/base/EncodedString.h"

// Scanners that find the next token of a text without consuming it: the
// token becomes the read window, the cursor stays where it was.

// Moves the cursor onto the first character (when before it), then past
// tabs, line feeds, carriage returns and blanks.
void skipBlanks(EncodedString& text);
// An ASCII letter or "_" followed by letters, digits and "_".
void scanIdentifierToken(EncodedString& text);
// A run of the digits 0-9.
void scanDigitsToken(EncodedString& text);
// The name of a character reference up to its ";": false with the window on
// the name; true with an empty window when an "&" or the end comes first.
bool scanReferenceName(EncodedString& text);

// One replacement for a character that cannot be shown.
struct EntityFallback {
    uint16_t character;
    uint16_t length; // 0-4 units
    uint16_t text[4];
};

constexpr int kEntityFallbackRows = 254;
// Rows in ascending character order; row 0 is empty.
extern const EntityFallback kEntityFallbacks[kEntityFallbackRows];

// The row of the character, 0 when it has none.
int entityFallbackIndex(uint32_t character);

// target[n - 1 - i] = source[i].
void reverseBytes(uint8_t* target, uint32_t n, const uint8_t* source);
