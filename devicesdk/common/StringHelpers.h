#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace TarvelDevice {
namespace Common {

// Byte-text utilities shared by the library. Null texts are accepted everywhere.
class StringHelpers {
public:
    static std::string createString(const char* text);
    static bool isNullOrEmpty(const char* text);
    static bool isAlphaNumeric(const char* text);
    // An optional leading minus sign, then decimal digits only ("-" alone counts).
    static bool isNumeric(const char* text);
    static std::string replace(const std::string& text, const std::string& search,
                               const std::string& replacement);
    static std::string strip(const std::string& text);
    // Saturates at the int range instead of overflowing on a long number.
    static int toInt(const char* text, int defaultValue);
    static std::string itoa(uint32_t value);
    static std::string fromBool(bool value);
    static std::string escapeURLQueryString(const std::string& text);
    static std::string tolower(const std::string& text);
    static bool toBool(const char* text, bool defaultValue);
    // Stops at the first unpaired surrogate and returns what was converted before it.
    static std::string convertFromUtf16(const char16_t* units, size_t count);
    static std::vector<std::string> split(const std::string& text, char delimiter);
};

} // namespace Common
} // namespace TarvelDevice
