#pragma once
// Numbers as scripts read and write them: the exact conversions of doubles
// to integers, powers of ten, the integer and real readers of script text
// and of parseInt and parseFloat, and the digits of a number's text.

#include <cstdint>
#include <limits>

// True for both infinities (not for NaN).
inline bool isInfinite(double x) {
    return x == std::numeric_limits<double>::infinity() ||
           x == -std::numeric_limits<double>::infinity();
}

// The 64-bit truncation toward zero; 0 for NaN, the infinities and
// magnitudes of 2^63 or more (which no 64-bit integer holds).
int64_t truncateToInt64(double x);
// The 32-bit conversion of the interpreter: NaN and the infinities give 0,
// any other value its truncation reduced exactly modulo 2^32.
int32_t toInt32(double x);

// 10 to the power n, from tables of 10^(2^i): exact up to 10^22; n of 512
// or more gives infinity, -512 or less 0.
double pow10(int32_t n);

// Reads the digits of an integer in a radix (2-36; 0 means 10, except that
// a leading "0x" or "0X" gives 16 and a leading "0" gives 8, the prefix
// skipped; with radix 16 a leading "0x" or "0X" is skipped too). A digit
// count that always fits 31 bits gives *integer (and *number NaN); a longer
// one gives *number. False for an empty text, an invalid digit or radix.
bool parseIntegerText(int32_t radix, const char16_t* text, uint32_t length, int32_t* integer,
                      double* number);

// Reads a whole text as a decimal number: digits, an optional "." with
// digits, an optional exponent ("e" or "E", optional sign, digits, within
// 32 bits); at least one digit before the exponent. False when the text is
// not such a number. The value is the nearest double.
bool parseNumberText(const char16_t* text, uint32_t length, double* number);

// The number at the start of a text, as parseInt (real false) and
// parseFloat (real true) find it: leading white space (space, tab, LF, CR,
// U+00A0) is skipped; start is where the number begins (its sign, when it
// has one) and length its units, 0 when no digit follows. For integers a
// "0x"/"0X" sets base 16 when base is 0 or 16 (and is part of the number),
// another leading "0" base 8 when base is 0, and base 0 otherwise becomes
// 10.
struct ScannedNumber {
    uint32_t start = 0;
    uint32_t length = 0;
};
ScannedNumber scanNumberText(const char16_t* text, uint32_t length, int32_t& base, bool real);

// Writes the text of a finite non-zero number or an infinity (15
// significant digits, the script rules of placement) into out, which has
// room for kNumberTextRoom units; gives the count.
constexpr uint32_t kNumberTextRoom = 40;
uint32_t formatNumberText(double x, char16_t* out);

// Writes the signed decimal text of an integer into out (room for
// kNumberTextRoom units); gives the count.
uint32_t formatIntegerText(int32_t value, char16_t* out);

// Space, tab, LF, CR and U+00A0.
inline bool isScriptNumberSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == 0xA0;
}
