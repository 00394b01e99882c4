#pragma once
// The system's default locale, as a locale name ("en-US").
//
// The name is settable: PwgSetSystemDefaultLocaleName (this process), else
// $PWG_SYSTEM_LOCALE (read at every call), else "en-US". A name must be 1 to
// 84 letters, digits and "-", starting with a letter; any other setting makes
// the query fail with ERROR_INVALID_DATA rather than answer a text that is
// not a locale name (callers build folder names from it).

#include "platform/base/WinTypes.h"

#include <string>

constexpr int LOCALE_NAME_MAX_LENGTH = 85;

// Answers ERROR_SUCCESS and the name, or an error code.
DWORD PwgSystemDefaultLocaleName(std::u16string& name);

// Sets the name for this process (null: back to the environment or default).
void PwgSetSystemDefaultLocaleName(const char16_t* name);

// True when the text has the form of a locale name (see above).
bool PwgIsLocaleName(std::u16string_view name);
