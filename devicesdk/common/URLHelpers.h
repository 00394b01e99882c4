#pragma once

#include <string>

namespace TarvelDevice {
namespace Common {

// Percent-encoding of URL parts.
class URLHelpers {
public:
    // Every byte outside the RFC 3986 unreserved set and the extra characters becomes
    // "%" and two upper-case hexadecimal digits.
    static std::string encode(const std::string& text, const std::string& extraCharacters = "");
    // Replaces each "%" escape of a non-zero byte; everything else is copied unchanged.
    static std::string decode(const std::string& text);
};

} // namespace Common
} // namespace TarvelDevice
