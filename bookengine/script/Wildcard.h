#pragma once
// The wildcard test of look-ups: whether a text asks for a pattern match.

#include <cstdint>

class EncodedString;

// True when the text holds "*", "?", or their full-width forms U+FF0A and
// U+FF1F; *count receives the number of characters before the first of them
// (all characters when there is none; count may be null). The text is read
// from its start with a cursor of our own, so its read position is left
// where it was.
bool findWildcard(EncodedString& text, uint32_t* count);

// A wildcard character.
inline bool isWildcardChar(uint32_t c) {
    return c == '*' || c == '?' || c == 0xFF0A || c == 0xFF1F;
}
