/*
 * Stateless text helpers for checking, converting, escaping and splitting strings. Character tests
 * compare against fixed ASCII ranges, so the results do not depend on the locale. The methods that
 * take a C string accept null and treat it like empty text. Several build on one another:
 * escapeURLQueryString runs on replace, toInt on isNumeric, and toBool on tolower.
 */
#include "devicesdk/common/StringHelpers.h"

#include <climits>
#include <cstdlib>
#include <exception>
#include <iterator>
#include <sstream>

#include <utf8.h>

namespace TarvelDevice {
namespace Common {

namespace {

bool isHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool isLowSurrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The characters escaped after "%", in this order.
const char kQueryReserved[] = {' ', '<', '>', '#', '{', '}', '|', '\\', '^', '~', '[',
                               ']', '`', ';', '/', '?', ':', '@', '=',  '&', '$'};

} // namespace

std::string StringHelpers::createString(const char* text) {
    return text != nullptr ? std::string(text) : std::string();
}

bool StringHelpers::isNullOrEmpty(const char* text) {
    return text == nullptr || *text == '\0';
}

bool StringHelpers::isAlphaNumeric(const char* text) {
    if (isNullOrEmpty(text)) {
        return false;
    }
    for (const char* p = text; *p != '\0'; ++p) {
        // As unsigned values, the bytes of multi-byte UTF-8 characters lie above all three ranges
        // and are refused.
        const unsigned char c = static_cast<unsigned char>(*p);
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) {
            return false;
        }
    }
    return true;
}

bool StringHelpers::isNumeric(const char* text) {
    if (isNullOrEmpty(text)) {
        return false;
    }
    const char* p = text;
    // One leading minus is allowed; a plus sign, blanks and a decimal point are refused.
    if (*p == '-') {
        ++p;
    }
    for (; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') {
            return false;
        }
    }
    return true;
}

std::string StringHelpers::replace(const std::string& text, const std::string& search,
                                   const std::string& replacement) {
    // An empty search text would be found at every position without moving forward, and the loop
    // would never end.
    if (search.empty()) {
        return text;
    }
    std::string result;
    result.reserve(text.size());
    size_t from = 0;
    for (;;) {
        const size_t found = text.find(search, from);
        if (found == std::string::npos) {
            result.append(text, from, std::string::npos);
            break;
        }
        result.append(text, from, found - from);
        result += replacement;
        // Continues after the match in the source, so inserted text is never searched again.
        // Replacing "aa" by "b" in "aaa" gives "ba".
        from = found + search.size();
    }
    return result;
}

std::string StringHelpers::strip(const std::string& text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && isBlank(text[begin])) {
        ++begin;
    }
    // The bound on begin covers text made up of blanks alone: both ends meet and the result is
    // empty.
    while (end > begin && isBlank(text[end - 1])) {
        --end;
    }
    return text.substr(begin, end - begin);
}

int StringHelpers::toInt(const char* text, int defaultValue) {
    if (!isNumeric(text)) {
        return defaultValue;
    }
    // strtoll itself saturates on overflow, so even very long digit strings end up at the int
    // limits below: "3000000000" gives 2147483647.
    const long long value = std::strtoll(text, nullptr, 10);
    if (value > INT_MAX) {
        return INT_MAX;
    }
    if (value < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int>(value);
}

std::string StringHelpers::itoa(uint32_t value) {
    return std::to_string(value);
}

std::string StringHelpers::fromBool(bool value) {
    return value ? "true" : "false";
}

std::string StringHelpers::escapeURLQueryString(const std::string& text) {
    static const char kHex[] = "0123456789abcdef";
    // The percent sign must go first, or the ones added by the later escapes would be escaped
    // again: "a b" would become "a%2520b" instead of "a%20b".
    std::string result = replace(text, "%", "%25");
    for (char c : kQueryReserved) {
        const unsigned char code = static_cast<unsigned char>(c);
        // The two hex digits are the high and low halves of the byte: '~' is 0x7E and becomes
        // "%7e".
        const char escape[] = {'%', kHex[code >> 4], kHex[code & 0x0F], '\0'};
        result = replace(result, std::string(1, c), escape);
    }
    return result;
}

std::string StringHelpers::tolower(const std::string& text) {
    std::string result(text);
    for (char& c : result) {
        const unsigned char u = static_cast<unsigned char>(c);
        // Only ASCII letters change, so UTF-8 sequences stay intact.
        if (u >= 'A' && u <= 'Z') {
            c = static_cast<char>(u - 'A' + 'a');
        }
    }
    return result;
}

bool StringHelpers::toBool(const char* text, bool defaultValue) {
    if (isNullOrEmpty(text)) {
        return defaultValue;
    }
    // Makes the words case-insensitive, so "YES" is true. Blanks are not stripped: " yes" matches
    // nothing and gives the default.
    const std::string lower = tolower(text);
    if (lower == "true" || lower == "1" || lower == "yes") {
        return true;
    }
    if (lower == "false" || lower == "0" || lower == "no") {
        return false;
    }
    return defaultValue;
}

std::string StringHelpers::convertFromUtf16(const char16_t* units, size_t count) {
    std::string result;
    if (units == nullptr) {
        return result;
    }
    // Only the units before the first unpaired surrogate are converted.
    size_t valid = 0;
    while (valid < count) {
        const char16_t unit = units[valid];
        if (isHighSurrogate(unit)) {
            // The bound is tested first, so a high surrogate at the very end is not read past.
            if (valid + 1 >= count || !isLowSurrogate(units[valid + 1])) {
                break;
            }
            // A pair counts as two units. For 0041 D83D DE00 DC00, valid goes 1, 3 and stops at
            // the lone DC00, leaving "A" and one four-byte character.
            valid += 2;
        } else if (isLowSurrogate(unit)) {
            break;
        } else {
            ++valid;
        }
    }
    try {
        utf8::utf16to8(units, units + valid, std::back_inserter(result));
    } catch (const std::exception&) {
        // Nothing leaves the library: what was converted so far is the result.
    }
    return result;
}

std::vector<std::string> StringHelpers::split(const std::string& text, char delimiter) {
    std::vector<std::string> tokens;
    std::istringstream stream(text);
    std::string token;
    // getline yields empty tokens between delimiters but none after a final one: "a,,b," gives
    // "a", "" and "b", and empty text gives no tokens.
    while (std::getline(stream, token, delimiter)) {
        tokens.push_back(token);
    }
    return tokens;
}

} // namespace Common
} // namespace TarvelDevice
