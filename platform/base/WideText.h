#pragma once
// Wide (UTF-16) text helpers shared by the platform layer and the plug-ins.

#include "platform/base/WinTypes.h"

#include <string>
#include <string_view>

namespace pwg {

// UTF-16 to UTF-8. An unpaired surrogate becomes U+FFFD.
std::string toUtf8(std::u16string_view text);
// UTF-8 to UTF-16. An invalid byte sequence becomes U+FFFD.
std::u16string fromUtf8(std::string_view text);
// True when the bytes are valid UTF-8 (so they survive a round trip).
bool isValidUtf8(std::string_view text);

// Length of a NUL-terminated wide string (0 for null).
size_t wideLength(const char16_t* text);

// Compares ignoring the case of the letters A to Z only; answers <0, 0, >0.
int compareIgnoringAsciiCase(std::u16string_view a, std::u16string_view b);

// Upper-cases every code unit (Unicode simple case mapping), the key the
// registry compares names by.
std::u16string foldCase(std::u16string_view text);

// Copies text with its NUL into a buffer of capacity units; false when it
// does not fit (nothing is written then).
bool copyWide(std::u16string_view text, char16_t* buffer, size_t capacity);

} // namespace pwg
