#include "bookengine/layout/TextMeasure.h"

#include "bookengine/base/CharProperties.h"

namespace {

// Categories up to this one are letters (upper and lower case).
constexpr unsigned kLastLetterCategory = 2;

char16_t lowerAt(const CharMetricsArray& m, uint32_t i) {
    return toLowerChar(m.at(i).character);
}

unsigned classAt(const CharMetricsArray& m, uint32_t i) {
    return charClass(m.at(i).character);
}

bool oneOf(char16_t c, const char* set) {
    for (; *set; ++set)
        if (c == static_cast<char16_t>(*set))
            return true;
    return false;
}

// One syllable, found backwards from the end index e within [start, e):
// false when no vowel lies before the consonants at e. Otherwise b is the
// syllable's first character; the character before it is marked when mark
// is set.
bool syllableStep(CharMetricsArray& m, uint32_t start, uint32_t e, bool mark, uint32_t* next) {
    uint32_t i = e;
    while (i > start && classAt(m, i - 1) == kCharClassConsonant)
        --i;
    uint32_t b = i;
    while (b > start && classAt(m, b - 1) == kCharClassVowel)
        --b;
    if (b == i)
        return false;

    bool cluster = false;
    if (b >= 2) {
        const char16_t c1 = lowerAt(m, b - 2);
        const char16_t c2 = lowerAt(m, b - 1);
        if (c2 == 'l') {
            b -= oneOf(c1, "bcfgp") ? 2 : 1;
            cluster = true;
        } else if (c2 == 'n') {
            b -= c1 == 'g' ? 2 : 1;
            cluster = true;
        } else if (c2 == 'r') {
            b -= oneOf(c1, "bcdfgptv") ? 2 : 1;
            cluster = true;
        }
    }
    if (b >= 2 && lowerAt(m, b - 1) == 'h') {
        const char16_t c = lowerAt(m, b - 2);
        if (c == 'c')
            b -= (b >= 3 && lowerAt(m, b - 3) == 's') ? 3 : 2;
        else if (oneOf(c, "pstw"))
            b -= 2;
        else
            b -= 1;
    } else if (!cluster && b > 0 && classAt(m, b - 1) == kCharClassConsonant) {
        --b;
    }
    if (b > 0 && mark)
        m.at(b - 1).hyphenPoint = 1;
    *next = b;
    return true;
}

void clearPoints(CharMetricsArray& m) {
    for (uint32_t i = 0; i < m.count(); ++i)
        m.at(i).hyphenPoint = 0;
}

} // namespace

bool isNoHyphenLanguage(uint16_t language) {
    const uint16_t primary = primaryLanguage(language);
    return primary == kLanguageChinese || primary == kLanguageJapanese ||
           primary == kLanguageKorean;
}

bool isLetterChar(char16_t character) {
    return charCategory(character) <= kLastLetterCategory;
}

bool isDashChar(char16_t character) {
    return charCategory(character) == kCategoryDash;
}

bool markSyllableBreaks(CharMetricsArray& m, uint16_t language) {
    clearPoints(m);
    const uint16_t primary = primaryLanguage(language);
    if (primary == kLanguageJapanese || primary == kLanguageKorean)
        return false;
    const uint32_t n = m.count();
    if (n == 0)
        return false;

    // The word's body: leading punctuation, then blanks; the same at the end.
    uint32_t start = 0;
    while (start < n && classAt(m, start) == kCharClassPunctuation)
        ++start;
    const uint32_t leading = start > 0 ? 1 : 0;
    while (start < n && classAt(m, start) == kCharClassSpace)
        ++start;
    uint32_t end = n;
    while (end > start && classAt(m, end - 1) == kCharClassPunctuation)
        --end;
    const uint32_t trailing = end < n ? 2 : 1;
    while (end > start && classAt(m, end - 1) == kCharClassSpace)
        --end;
    const uint32_t minimum = trailing + leading > 2 ? trailing + leading + 1 : 3;

    uint32_t e = end;
    uint32_t step = 1;
    for (;; ++step) {
        uint32_t next = 0;
        if (!syllableStep(m, start, e, step >= trailing, &next))
            break;
        e = next;
    }
    if (step < minimum) {
        clearPoints(m);
        return false;
    }

    bool any = false;
    bool first = true;
    for (uint32_t i = 0; i < n; ++i) {
        CharMetrics& c = m.at(i);
        if (!c.hyphenPoint)
            continue;
        if ((first && leading) || i < 2)
            c.hyphenPoint = 0;
        else
            any = true;
        first = false;
    }
    return any;
}
