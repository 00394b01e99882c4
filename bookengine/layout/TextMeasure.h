#pragma once
// Measuring the characters of a word that does not fit its line, and the
// syllable rules that find where such a word may take a hyphen.
//
// A word is broken at a dash it already holds, at a syllable boundary with a
// hyphen added, or after the last character that fits. Chinese, Japanese and
// Korean text never takes a hyphen. TextMeasure sets a style's font and
// colour on the drawing target and breaks such words.

#include "bookengine/base/SegmentedArray.h"

#include "bookengine/base/Rect.h"
#include "bookengine/base/RefPtr.h"
#include "bookengine/base/WeakRef.h"
#include "bookengine/layout/DisplayList.h"
#include "bookengine/layout/PageRecord.h"
#include "bookengine/layout/ScreenLayout.h"
#include "bookengine/markup/ElementStyle.h"

#include <cstdint>
#include <memory>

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

class LayoutContext;
struct WordCharacters;
struct WordCut;

class TextMeasure {
public:
    explicit TextMeasure(LayoutContext& context);
    ~TextMeasure();
    TextMeasure(const TextMeasure&) = delete;
    TextMeasure& operator=(const TextMeasure&) = delete;

    // Text styles, measurement and word breaking
    // The style's font on the drawing target: its size step over the base
    // font size (the window's steps), its style bits, its face (0: the
    // default face).
    void applyTextStyle(const TextStyle& style);
    // The colour text is drawn in; 0xFF000000 is the default text colour.
    void setTextColour(uint32_t colour);
    // The base font size plus the style's size step: what font-relative
    // lengths are multiples of.
    int32_t fontSizeFor(const TextStyle& style) const;
    // Breaks the word between the two marks that does not fit the remaining
    // width: at a dash in it, else at a syllable with a hyphen added (never
    // for Chinese, Japanese or Korean). startStyle is the style at the word's
    // start when it changed inside the word (else null); styleAfter comes in
    // as the current style and leaves as the one in force after the break.
    // True when broken: wordEnd then stands after the part that stays on the
    // line (and its hyphen), remaining is what is left of the line. False
    // leaves the list, the width and the style as they were.
    bool hyphenateWord(uint16_t language, DisplayList& list, const DisplayListMark& wordStart,
                       DisplayListMark& wordEnd, int32_t& remaining, const TextStyle* startStyle,
                       TextStyle& styleAfter);
    // The same, breaking after the last character that fits (with a hyphen
    // after a letter, outside the no-hyphen languages); false when not even
    // the first character fits.
    bool splitWordAtChar(uint16_t language, DisplayList& list, const DisplayListMark& wordStart,
                         DisplayListMark& wordEnd, int32_t& remaining, const TextStyle* startStyle,
                         TextStyle& styleAfter);
    bool measureWordCharacters(const DisplayListMark& wordStart, const DisplayListMark& wordEnd,
                               int32_t remaining, WordCharacters& word);
    bool findHyphenation(uint16_t language, const DisplayListMark& wordStart,
                         const DisplayListMark& wordEnd, int32_t remaining, WordCut& cut);
    bool findCharSplit(uint16_t language, const DisplayListMark& wordStart,
                       const DisplayListMark& wordEnd, int32_t remaining, WordCut& cut);
    bool breakWord(bool atCharacter, uint16_t language, const DisplayListMark& wordStart,
                   DisplayListMark& wordEnd, int32_t& remaining, const TextStyle* startStyle,
                   TextStyle& styleAfter);
    // Cuts the word after its first `characters` characters (the run that
    // holds the cut split in two), with a hyphen item when asked.
    bool splitWordAt(uint16_t language, const DisplayListMark& wordStart, DisplayListMark& wordEnd,
                     uint32_t characters, bool withHyphen, int32_t hyphenWidth, int32_t& remaining,
                     TextStyle& styleAfter, bool& styled);

private:
    LayoutContext& m_context; // the context that owns this part
    // The characters of the word being hyphenated, kept from one word to the
    // next so that their storage is reused.
    std::unique_ptr<WordCharacters> m_word;
};
