#pragma once
// The language table of book headers: language code texts and Windows
// language identifiers.

#include <cstdint>

// The code text of an identifier, or null. An identifier not in the table is
// tried once more: with sublanguage 1 when its sublanguage bits (10-15) are
// 0, as the bare primary language when they are 1.
const char16_t* languageCodeForId(uint16_t id, uint32_t* length);

// The identifier of the first row whose code is exactly these length units;
// 0 when none.
uint16_t languageIdForCode(const char16_t* code, uint32_t length);
