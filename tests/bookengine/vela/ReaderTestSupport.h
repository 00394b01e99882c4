#pragma once
// Helpers shared by the reader tests.

#include <string>

namespace readertest {

// The ASCII units of a 16-bit text ("" for none).
inline std::string narrow(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text)
        out.push_back(static_cast<char>(*text));
    return out;
}

} // namespace readertest
