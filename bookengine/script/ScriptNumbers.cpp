/*
 * Converts between doubles, integers and UTF-16 script text in both directions. For reading,
 * scanNumberText finds how much of a text is a number and settles its radix; parseIntegerText or
 * parseNumberText then reads exactly that stretch, which must have its sign removed first. For
 * writing, formatNumberText scales the value to sixteen digits with pow10, rounds them to fifteen
 * and places the point or exponent. Apart from constant tables nothing is kept between calls. The
 * writers fill the caller's buffer and return a count, without adding a terminator.
 */
#include "bookengine/script/ScriptNumbers.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>

namespace {

// Entry i belongs to bit i of an exponent, so nine entries serve exponents up to 511; pow10 must
// turn larger ones away before indexing.
const double kPositivePowers[9] = {1e1, 1e2, 1e4, 1e8, 1e16, 1e32, 1e64, 1e128, 1e256};

// 99 is above the largest radix, 36, so callers reject a non-digit with the same comparison that
// rejects a digit too big for the radix.
int digitValue(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'z')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'Z')
        return c - u'A' + 10;
    return 99;
}

bool isDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// The most digits of a radix that always fit 31 bits.
uint32_t safeDigits(uint32_t radix) {
    uint32_t digits = 0;
    uint64_t reach = 1;
    // reach is radix to the power digits, so the largest number of that many digits is reach - 1,
    // at most 2^31 - 1. Radix 10 gives 9, radix 16 gives 7 and radix 2 gives 31.
    while (reach * radix <= 0x80000000ull) {
        reach *= radix;
        ++digits;
    }
    return digits;
}

// x * 10^k in at most two steps, so that no step leaves the double range
// while the result is inside it.
double scaleByPowerOfTen(double x, int32_t k) {
    // A k of 323 multiplies by 10^300 and then 10^23, because 10^323 alone is already infinity.
    if (k > 300)
        return x * pow10(300) * pow10(k - 300);
    if (k > 0)
        return x * pow10(k);
    // Dividing by a positive power avoids multiplying by a negative one, which a double can only
    // approximate.
    if (k < 0)
        return x / pow10(-k);
    return x;
}

// "00" to "99": two digits per division.
const char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536"
    "37383940414243444546474849505152535455565758596061626364656667686970717273"
    "7475767778798081828384858687888990919293949596979899";

uint32_t appendDecimal(char16_t* out, uint32_t value) {
    uint32_t n = 1;
    // Testing n < 10 first ends the loop before reach, which overflows after 10^9, is compared
    // again.
    for (uint32_t reach = 10; n < 10 && value >= reach; reach *= 10)
        ++n;
    // Two digits per division, from the end.
    uint32_t at = n;
    // 12345 has n = 5: 45 goes to out[3] and out[4], 23 to out[1] and out[2], and the remaining 1
    // to out[0] below.
    while (value >= 100) {
        const uint32_t pair = value % 100 * 2;
        value /= 100;
        out[--at] = static_cast<char16_t>(kDigitPairs[pair + 1]);
        out[--at] = static_cast<char16_t>(kDigitPairs[pair]);
    }
    if (value >= 10) {
        out[1] = static_cast<char16_t>(kDigitPairs[value * 2 + 1]);
        out[0] = static_cast<char16_t>(kDigitPairs[value * 2]);
    } else {
        out[0] = static_cast<char16_t>(u'0' + value);
    }
    return n;
}

// Drops the trailing zeros of a fraction in out[from, end) and the point
// when no digit is left after it; gives the new end.
uint32_t trimFraction(char16_t* out, uint32_t pointAt, uint32_t end) {
    // Stopping just after the point protects the zeros of the whole part: "100.000" becomes "100."
    // and then "100".
    while (end > pointAt + 1 && out[end - 1] == u'0')
        --end;
    if (end == pointAt + 1)
        --end;
    return end;
}

} // namespace

// The test is written negated so that NaN, which fails every comparison, also gives 0 instead of
// reaching a cast that is undefined for it.
int64_t truncateToInt64(double x) {
    // 2^63 itself is out of range; every double below it truncates to one.
    if (!(std::fabs(x) < 9223372036854775808.0))
        return 0;
    return static_cast<int64_t>(x);
}

int32_t toInt32(double x) {
    if (!std::isfinite(x))
        return 0;
    const double whole = std::trunc(x);
    double reduced = std::fmod(whole, 4294967296.0); // exact
    // fmod keeps the sign of its dividend, and converting a negative double to an unsigned type is
    // undefined. For -1 the sum is 4294967295, which the casts turn back into -1.
    if (reduced < 0)
        reduced += 4294967296.0;
    return static_cast<int32_t>(static_cast<uint32_t>(reduced));
}

double pow10(int32_t n) {
    if (n < 0) {
        // One division by the exact or nearest power keeps the result the
        // nearest double where a product of inexact negative powers would not.
        if (n > -309)
            return 1.0 / pow10(-n);
        // 10^-n is infinity in this range and its reciprocal would be 0, so the division is split:
        // for -320 it is 10^-308 divided by 10^12, which still gives a tiny non-zero number.
        return (1.0 / pow10(308)) / pow10(-n - 308);
    }
    // The product overflows to infinity, and the early return keeps bit inside the table.
    if (n >= 512)
        return kPositivePowers[8] * kPositivePowers[8];
    double result = 1.0;
    // For 22, binary 10110, this multiplies 10^2, 10^4 and 10^16.
    for (uint32_t bit = 0; n != 0; ++bit, n >>= 1)
        if (n & 1)
            result *= kPositivePowers[bit];
    return result;
}

bool parseIntegerText(int32_t radix, const char16_t* text, uint32_t length, int32_t* integer,
                      double* number) {
    *integer = 0;
    *number = std::numeric_limits<double>::quiet_NaN();
    if (!text || length == 0)
        return false;
    uint32_t at = 0;
    bool sawZero = false;
    const bool hexPrefix = length >= 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X');
    if (radix == 0) {
        if (hexPrefix) {
            radix = 16;
            at = 2;
        } else if (text[0] == u'0') {
            radix = 8;
            at = 1;
            sawZero = true;
        } else {
            radix = 10;
        }
    } else if (radix == 16 && hexPrefix) {
        at = 2;
    }
    if (radix < 2 || radix > 36)
        return false;
    // Leading zeros are dropped before the digits are counted, so they cannot push a small number
    // into the grouped path.
    while (at < length && text[at] == u'0') {
        ++at;
        sawZero = true;
    }
    if (at == length)
        return sawZero; // only zeros: 0; nothing after a prefix: no number
    const uint32_t digits = length - at;
    // Every digit is checked before an output is written, so on failure the outputs keep 0 and
    // NaN. A sign fails here too.
    for (uint32_t i = at; i < length; ++i)
        if (digitValue(text[i]) >= radix)
            return false;
    const uint32_t group = safeDigits(static_cast<uint32_t>(radix));
    if (digits <= group) {
        int64_t value = 0;
        for (uint32_t i = at; i < length; ++i)
            value = value * radix + digitValue(text[i]);
        *integer = static_cast<int32_t>(value);
        return true;
    }
    // Longer texts are read in groups that each fit 31 bits.
    double value = 0;
    // In radix 10 a group is nine digits: "4294967296" is read as 429496729 and 6, giving
    // 429496729 * 10 + 6. scale counts only the digits of the current group, so a short last one
    // shifts correctly.
    while (at < length) {
        const uint32_t n = length - at < group ? length - at : group;
        int64_t part = 0;
        double scale = 1;
        for (uint32_t i = 0; i < n; ++i) {
            part = part * radix + digitValue(text[at + i]);
            scale *= radix;
        }
        value = value * scale + static_cast<double>(part);
        at += n;
    }
    *number = value;
    return true;
}

bool parseNumberText(const char16_t* text, uint32_t length, double* number) {
    *number = std::numeric_limits<double>::quiet_NaN();
    if (!text)
        return false;
    std::string ascii;
    try {
        // What is appended below is never longer than what was read, so this one reservation
        // covers it and the later appends need no handler.
        ascii.reserve(length);
    } catch (const std::bad_alloc&) {
        return false;
    }
    uint32_t at = 0;
    uint32_t mantissaDigits = 0;
    bool nonZero = false;
    int64_t leadingDigits = 0; // digits before the point, for the range check below
    while (at < length && isDigit(text[at])) {
        nonZero |= text[at] != u'0';
        if (nonZero)
            ++leadingDigits;
        ascii.push_back(static_cast<char>(text[at++]));
        ++mantissaDigits;
    }
    int64_t leadingZerosAfterPoint = 0;
    if (at < length && text[at] == u'.') {
        ascii.push_back('.');
        ++at;
        // Zeros count only until the first non-zero digit, so "0.001" has two and "1.001" none.
        // With leadingDigits they locate the first significant digit.
        while (at < length && isDigit(text[at])) {
            if (!nonZero && text[at] == u'0')
                ++leadingZerosAfterPoint;
            nonZero |= text[at] != u'0';
            ascii.push_back(static_cast<char>(text[at++]));
            ++mantissaDigits;
        }
    }
    if (mantissaDigits == 0)
        return false;
    int64_t exponent = 0;
    if (at < length && (text[at] == u'e' || text[at] == u'E')) {
        ++at;
        bool negative = false;
        if (at < length && (text[at] == u'+' || text[at] == u'-'))
            negative = text[at++] == u'-';
        if (at == length)
            return false;
        // Checking after each digit keeps exponent far from overflowing its 64 bits. A negative
        // one may reach 2147483648, one more than a positive one.
        while (at < length && isDigit(text[at])) {
            exponent = exponent * 10 + (text[at++] - u'0');
            if (exponent > 0x7FFFFFFF + static_cast<int64_t>(negative))
                return false; // the exponent must fit 32 bits
        }
        if (negative)
            exponent = -exponent;
        ascii += 'e';
        ascii += std::to_string(exponent);
    }
    // The whole text must be used up, so "12px" fails here; parseFloat's tolerance for a tail
    // comes from scanNumberText.
    if (at != length)
        return false;
    double value = 0;
    const auto result = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    // from_chars leaves value alone in this case, so the side is judged from the decimal position:
    // "1e400" gives 400 + 1, hence infinity, and "0.001e-400" gives -400 - 2, hence zero.
    if (result.ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: infinity or zero.
        const int64_t magnitude = nonZero ? exponent + leadingDigits - leadingZerosAfterPoint : -1;
        value = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (result.ec != std::errc() || result.ptr != ascii.data() + ascii.size()) {
        return false;
    }
    *number = value;
    return true;
}

ScannedNumber scanNumberText(const char16_t* text, uint32_t length, int32_t& base, bool real) {
    ScannedNumber found;
    uint32_t at = 0;
    while (at < length && isScriptNumberSpace(text[at]))
        ++at;
    found.start = at;
    if (at < length && (text[at] == u'+' || text[at] == u'-'))
        ++at;
    uint32_t digits = 0;
    if (real) {
        while (at + digits < length && isDigit(text[at + digits]))
            ++digits;
        uint32_t end = at + digits;
        if (end < length && text[end] == u'.') {
            uint32_t fraction = 0;
            while (end + 1 + fraction < length && isDigit(text[end + 1 + fraction]))
                ++fraction;
            // A point counts only with a digit on at least one side: "5." and ".5" both have
            // length 2, a lone "." has 0.
            if (digits + fraction > 0)
                end += 1 + fraction;
            digits += fraction;
        }
        // An incomplete exponent is left out, so "2.5e+" ends after "2.5"; parseNumberText would
        // refuse the longer text.
        if (digits > 0 && end < length && (text[end] == u'e' || text[end] == u'E')) {
            uint32_t e = end + 1;
            if (e < length && (text[e] == u'+' || text[e] == u'-'))
                ++e;
            uint32_t exponentDigits = 0;
            while (e + exponentDigits < length && isDigit(text[e + exponentDigits]))
                ++exponentDigits;
            if (exponentDigits > 0) // the exponent counts only with a digit
                end = e + exponentDigits;
        }
        found.length = digits > 0 ? end - found.start : 0;
        return found;
    }
    // The new base goes back to the caller, who must pass it to parseIntegerText. With base 10,
    // "0x1F" is just "0", as "x" is no digit there.
    if (at + 1 < length && text[at] == u'0' && (text[at + 1] == u'x' || text[at + 1] == u'X') &&
        (base == 0 || base == 16)) {
        base = 16;
        // The zero is not skipped, so that "0" alone still has a digit. "09" stops at the 9 and
        // reads as 0.
        at += 2;
    } else if (at < length && text[at] == u'0' && base == 0) {
        base = 8;
    }
    if (base == 0)
        base = 10;
    while (at + digits < length && digitValue(text[at + digits]) < base)
        ++digits;
    // Measured from start, the length takes in sign and prefix: "-0x1F" gives 5. A bare "0x" has
    // no digit and gives 0.
    found.length = digits > 0 ? at + digits - found.start : 0;
    return found;
}

uint32_t formatIntegerText(int32_t value, char16_t* out) {
    uint32_t n = 0;
    auto magnitude = static_cast<uint32_t>(value);
    if (value < 0) {
        out[n++] = u'-';
        // Negating as unsigned also works for -2147483648, whose magnitude no int32_t holds.
        magnitude = 0u - magnitude;
    }
    return n + appendDecimal(out + n, magnitude);
}

// The longest text before trimming is 24 units: a sign, "0.", five zeros and sixteen digits.
uint32_t formatNumberText(double x, char16_t* out) {
    uint32_t n = 0;
    if (x < 0) {
        out[n++] = u'-';
        x = -x;
    }
    if (std::isinf(x)) {
        for (const char16_t* s = u"Infinity"; *s; ++s)
            out[n++] = *s;
        return n;
    }
    // Whole numbers below 2^31, and anything too small to show, as an integer.
    const int32_t whole = static_cast<int32_t>(static_cast<uint32_t>(truncateToInt64(x)));
    // The casts wrap modulo 2^32, so 4294967301.0 gives a whole of 5; the difference test then
    // rejects it. Zero is also written here and never reaches log10.
    if (std::fabs(x - whole) < 1e-308 && whole >= 0)
        return n + appendDecimal(out + n, static_cast<uint32_t>(whole));

    int32_t e = static_cast<int32_t>(std::floor(std::log10(x)));
    double y = scaleByPowerOfTen(x, 15 - e);
    // log10 may round across a power of ten: put y back into [10^15, 10^16).
    if (y < 1e15) {
        --e;
        y = scaleByPowerOfTen(x, 15 - e);
    } else if (y >= 1e16) {
        ++e;
        y = scaleByPowerOfTen(x, 15 - e);
    }
    // hi takes the upper eight of the sixteen digits and lo the lower eight. For 123.456, e is 2
    // and y is 1234560000000000, so hi is 12345600 and lo is 0.
    int64_t hi = static_cast<int64_t>(y * 1e-8);
    int64_t lo = static_cast<int64_t>(y - static_cast<double>(hi) * 100000000.0);
    // The product y * 1e-8 can round up to the next whole number, which makes hi one too large and
    // lo negative.
    if (lo < 0) {
        lo += 100000000;
        --hi;
    }
    // Rounds the sixteenth digit away, halves upward: for 2/3, lo goes from 66666666 to 66666670
    // and the text becomes 0.666666666666667.
    const int64_t r = lo % 10;
    lo += r < 5 ? -r : 10 - r;
    if (lo >= 100000000) {
        ++hi;
        lo -= 100000000;
    }
    char16_t digits[16];
    // A carry ran through all the digits, as when y is 9999999999999996: the result is a 1
    // followed by zeros, one power of ten higher.
    if (hi >= 100000000) {
        digits[0] = u'1';
        for (uint32_t i = 1; i < 16; ++i)
            digits[i] = u'0';
        ++e;
    } else {
        for (int i = 7; i >= 0; --i, hi /= 10)
            digits[i] = static_cast<char16_t>(u'0' + hi % 10);
        for (int i = 15; i >= 8; --i, lo /= 10)
            digits[i] = static_cast<char16_t>(u'0' + lo % 10);
    }

    // The point follows e + 1 digits: 1234.5 has e = 3 and is first written "1234.500000000000".
    // With e = 15 no digit follows, and trimFraction removes the point.
    if (e >= 0 && e <= 15) {
        const uint32_t point = n + static_cast<uint32_t>(e) + 1;
        for (int32_t i = 0; i <= e; ++i)
            out[n++] = digits[i];
        out[n++] = u'.';
        for (int32_t i = e + 1; i < 16; ++i)
            out[n++] = digits[i];
        return trimFraction(out, point, n);
    }
    // The value has more whole digits than the sixteen available, so zeros fill the rest: 10^21
    // takes six of them.
    if (e >= 16 && e <= 21) {
        for (uint32_t i = 0; i < 16; ++i)
            out[n++] = digits[i];
        for (int32_t i = 15; i < e; ++i)
            out[n++] = u'0';
        return n;
    }
    // -e - 1 zeros come before the digits: 0.00012 has e = -4 and gets three.
    if (e >= -6 && e <= -1) {
        out[n++] = u'0';
        const uint32_t point = n;
        out[n++] = u'.';
        for (int32_t i = 1; i < -e; ++i)
            out[n++] = u'0';
        for (uint32_t i = 0; i < 16; ++i)
            out[n++] = digits[i];
        return trimFraction(out, point, n);
    }
    out[n++] = digits[0];
    const uint32_t point = n;
    out[n++] = u'.';
    for (uint32_t i = 1; i < 16; ++i)
        out[n++] = digits[i];
    n = trimFraction(out, point, n);
    // Written after trimming, straight behind the last kept digit. Only a negative exponent gets a
    // sign: "1e22", "1.5e-7".
    out[n++] = u'e';
    if (e < 0)
        out[n++] = u'-';
    return n + appendDecimal(out + n, static_cast<uint32_t>(e < 0 ? -e : e));
}
