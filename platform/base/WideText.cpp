/*
 * Converts between UTF-16 and UTF-8 and offers small helpers for measuring, comparing, folding and
 * copying UTF-16 text. Malformed input does not stop a conversion: each bad piece becomes U+FFFD
 * and decoding goes on. fromUtf8 and isValidUtf8 share one decoder, so what the check accepts is
 * what converts without replacement.
 */
#include "platform/base/WideText.h"

#include <unicode/uchar.h>

#include <cstring>

namespace pwg {

namespace {

// Expects a code point that is not a surrogate, which toUtf8 sees to. U+20AC takes the three-byte
// branch and gives E2 82 AC.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Decodes one UTF-8 sequence at text[i]; advances i. Answers U+FFFD for an
// invalid, overlong or truncated sequence, or a surrogate.
char32_t decodeUtf8(std::string_view text, size_t& i, bool& valid) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    valid = true;
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int extra = 0;
    char32_t c = 0;
    // The smallest value that needs this length; the check after the loop uses it to refuse
    // overlong forms, such as C0 AF, which would decode to 0x2F.
    char32_t minimum = 0;
    if ((b0 & 0xE0) == 0xC0) {
        extra = 1;
        c = b0 & 0x1F;
        minimum = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2;
        c = b0 & 0x0F;
        minimum = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3;
        c = b0 & 0x07;
        minimum = 0x10000;
    } else {
        ++i;
        valid = false;
        return 0xFFFD;
    }
    size_t j = i + 1;
    for (int k = 0; k < extra; ++k, ++j) {
        if (j >= text.size() || (static_cast<unsigned char>(text[j]) & 0xC0) != 0x80) {
            // Stops at the offending byte without consuming it, so E2 41 gives U+FFFD and then
            // "A". The lead byte is consumed, so callers' loops still move forward.
            i = j;
            valid = false;
            return 0xFFFD;
        }
        c = (c << 6) | (static_cast<unsigned char>(text[j]) & 0x3F);
    }
    i = j;
    if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        valid = false;
        return 0xFFFD;
    }
    return c;
}

} // namespace

std::string toUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A
            // surrogate without its partner falls to the next branch.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        appendUtf8(out, c);
    }
    return out;
}

std::u16string fromUtf8(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        bool valid = true;
        const char32_t c = decodeUtf8(text, i, valid);
        // Beyond 16 bits the code point is split into a pair, 10 bits in each half: 0x1F600
        // becomes D83D DE00.
        if (c >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

bool isValidUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        bool valid = true;
        decodeUtf8(text, i, valid);
        // The flag is needed because a correctly encoded U+FFFD in the text returns the same value
        // as an error.
        if (!valid) {
            return false;
        }
    }
    return true;
}

size_t wideLength(const char16_t* text) {
    if (!text) {
        return 0;
    }
    size_t n = 0;
    while (text[n]) {
        ++n;
    }
    return n;
}

// Folds A to Z only; other units compare by their numeric value, which is not a language's sorting
// order. When one text begins with the other, the shorter comes first.
int compareIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        char16_t x = a[i];
        char16_t y = b[i];
        if (x >= u'A' && x <= u'Z') {
            x = static_cast<char16_t>(x - u'A' + u'a');
        }
        if (y >= u'A' && y <= u'Z') {
            y = static_cast<char16_t>(y - u'A' + u'a');
        }
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    if (a.size() == b.size()) {
        return 0;
    }
    return a.size() < b.size() ? -1 : 1;
}

std::u16string foldCase(std::u16string_view text) {
    std::u16string out(text);
    for (auto& c : out) {
        // Surrogate halves are skipped, so characters beyond 16 bits keep their case. Each unit
        // maps to one unit, and the length does not change.
        if (c < 0xD800 || c > 0xDFFF) {
            const UChar32 upper = u_toupper(c);
            if (upper < 0x10000) {
                c = static_cast<char16_t>(upper);
            }
        }
    }
    return out;
}

bool copyWide(std::u16string_view text, char16_t* buffer, size_t capacity) {
    // Copies all or nothing: "ab" needs a capacity of 3, and with less the buffer is left as it
    // was.
    if (!buffer || capacity < text.size() + 1) {
        return false;
    }
    std::memcpy(buffer, text.data(), text.size() * sizeof(char16_t));
    buffer[text.size()] = 0;
    return true;
}

} // namespace pwg
