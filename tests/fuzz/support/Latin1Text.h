#pragma once
// A fuzz input's text read as Latin-1: each byte one 16-bit unit.
#include "bookengine/base/WideString.h"

#include <string>

namespace fuzzsupport {

inline WideString latin1Text(const std::string& text) {
    WideString out;
    for (unsigned char c : text) {
        const char16_t unit = c;
        out.append(&unit, 1);
    }
    return out;
}

} // namespace fuzzsupport
