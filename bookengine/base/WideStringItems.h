#pragma once
// Texts paired with a small value, as argument lists and name tables keep
// them in segmented arrays.

#include <cstdint>

#include "bookengine/base/WideString.h"

// An argument of a call: its text, and whether that text is a decimal
// number (a number argument) rather than a text argument.
struct WideStringFlag {
    WideString text;
    uint8_t isNumber = 0;
};

// A text with a 32-bit value; a new entry holds the empty text and -1.
struct WideStringEntry {
    WideString text;
    int32_t value = -1;
};
