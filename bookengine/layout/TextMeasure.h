#pragma once
// Measuring the characters of a word that does not fit its line, and the
// syllable rules that find where such a word may take a hyphen.
//
// A word is broken at a dash it already holds, at a syllable boundary with a
// hyphen added, or after the last character that fits. Chinese, Japanese and
// Korean text never takes a hyphen.

#include "bookengine/base/SegmentedArray.h"

#include <cstdint>

// One character of the word being broken.
struct CharMetrics {
    int32_t x = 0;     // from the start of the word
    int32_t width = 0; // the character's own extent
    char16_t character = 0;
    uint8_t hyphenPoint = 0; // a break is allowed after this character
};

// Sixteen characters a block.
using CharMetricsArray = TypedSegmentedArray<CharMetrics>;
constexpr int kCharMetricsBlockShift = 4;

// Primary languages (the low 10 bits of a language identifier).
constexpr uint16_t kPrimaryLanguageMask = 0x3FF;
constexpr uint16_t kLanguageChinese = 4;
constexpr uint16_t kLanguageJapanese = 17;
constexpr uint16_t kLanguageKorean = 18;

inline uint16_t primaryLanguage(uint16_t language) {
    return language & kPrimaryLanguageMask;
}
// Chinese, Japanese and Korean: no hyphen is ever added.
bool isNoHyphenLanguage(uint16_t language);

// Whether a character is a letter (upper or lower case) or a dash, by the
// engine's character properties.
bool isLetterChar(char16_t character);
bool isDashChar(char16_t character);

// Marks the points after which the word may be hyphenated, by consonant and
// vowel groups counted from the end of the word (leading and trailing
// punctuation and blanks excluded; bl cl fl gl pl gn br cr dr fr gr pr tr vr
// ch ph sh th wh sch are never split; no point after the first or second
// character). True when at least one point is marked; with none, every
// flag is left clear. Japanese and Korean words get none.
bool markSyllableBreaks(CharMetricsArray& metrics, uint16_t language);
