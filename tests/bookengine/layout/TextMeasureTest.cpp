// Syllable marking and the language groups of word breaking, and the two
// fixed-metric windows the layout tests measure with.

#include "tests/bookengine/layout/MeasuringWindow.h"

#include "bookengine/layout/TextMeasure.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The word as metrics, its points marked; the word written back with a "-"
// after every marked character.
std::string hyphenated(const std::u16string& word, uint16_t language = 9, bool* any = nullptr) {
    CharMetricsArray metrics(kCharMetricsBlockShift);
    for (char16_t c : word) {
        CharMetrics m;
        m.character = c;
        m.hyphenPoint = 1; // stale marks must be cleared
        metrics.append(m);
    }
    const bool marked = markSyllableBreaks(metrics, language);
    if (any)
        *any = marked;
    std::string out;
    bool seen = false;
    for (uint32_t i = 0; i < metrics.count(); ++i) {
        out += static_cast<char>(metrics.at(i).character);
        if (metrics.at(i).hyphenPoint) {
            out += '-';
            seen = true;
        }
    }
    EXPECT_EQ(seen, marked) << out;
    return out;
}

TEST(SyllableBreaks, ConsonantVowelGroupsAndClusters) {
    struct Case {
        const char16_t* word;
        const char* expected;
    };
    const Case cases[] = {
        // The point after the second letter (hy-) is dropped.
        {u"hyphenation", "hyphe-na-tion"},
        // bl and ph stay together; ph is an h cluster.
        {u"problem", "pro-blem"},
        {u"telephone", "tele-pho-ne"},
        // sch stays together.
        {u"aboscholo", "abo-scho-lo"},
        // gn and tr stay together; a lone consonant starts the syllable.
        {u"magnolia", "magno-lia"},
        {u"electric", "elec-tric"},
        // Upper case is compared in lower case.
        {u"PROBLEM", "PRO-BLEM"},
        // The only point would follow the second character: none.
        {u"table", "table"},
        // One vowel group: too few syllables.
        {u"strength", "strength"},
        // A digit stops the syllables.
        {u"abc1def", "abc1def"},
        {u"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hyphenated(c.word), c.expected);
}

TEST(SyllableBreaks, PunctuationAroundTheWord) {
    // Trailing punctuation: the boundary found first is not marked; leading
    // punctuation: the first point is dropped.
    EXPECT_EQ(hyphenated(u"hyphenation,"), "hyphe-nation,");
    EXPECT_EQ(hyphenated(u"(hyphenation)"), "(hy-phe-nation)");
    EXPECT_EQ(hyphenated(u"\"problem\""), "\"problem\"");
    EXPECT_EQ(hyphenated(u"problem."), "problem.");
}

TEST(SyllableBreaks, LanguageGroups) {
    struct Case {
        uint16_t language;
        bool marks;
        bool noHyphen;
    };
    const Case cases[] = {
        {9, true, false},     // English
        {0x409, true, false}, // English (United States): the primary language counts
        {4, true, true},      // Chinese: marked, but never hyphenated
        {0x804, true, true},  {17, false, true}, // Japanese
        {0x411, false, true}, {18, false, true}, // Korean
        {0x412, false, true},
    };
    for (const Case& c : cases) {
        bool any = false;
        hyphenated(u"hyphenation", c.language, &any);
        EXPECT_EQ(any, c.marks) << c.language;
        EXPECT_EQ(isNoHyphenLanguage(c.language), c.noHyphen) << c.language;
    }
}

TEST(SyllableBreaks, CharacterProperties) {
    EXPECT_TRUE(isLetterChar(u'a'));
    EXPECT_TRUE(isLetterChar(u'\u00C9'));
    EXPECT_FALSE(isLetterChar(u'7'));
    EXPECT_FALSE(isLetterChar(u'.'));
    for (char16_t dash : {u'-', u'\u2013', u'\u2014', u'\u00AD'})
        EXPECT_TRUE(isDashChar(dash)) << int(dash);
    EXPECT_FALSE(isDashChar(u'a'));
}

// Both windows: 8 pixels a character, ascent 10, descent 3.
void expectFixedMetrics(Window& window) {
    struct Case {
        const char16_t* text;
        int32_t width;
    };
    const Case cases[] = {{u"a", 8}, {u"aaaa", 32}, {u"aaaa bbbb", 72}, {u"-", 8}, {u" ", 8}};
    for (const Case& c : cases) {
        Size size;
        const std::u16string text(c.text);
        ASSERT_TRUE(window.measureText(text.data(), static_cast<uint32_t>(text.size()), size));
        EXPECT_EQ(size.width, c.width);
        EXPECT_EQ(size.height, kTestLineHeight);
    }
    EXPECT_EQ(window.ascent(), kTestAscent);
    EXPECT_EQ(window.descent(), kTestDescent);
}

TEST(MeasuringWindows, TheTestWindowMeasuresEightPixelsACharacter) {
    MeasuringWindow window;
    expectFixedMetrics(window);
    EXPECT_EQ(window.extentCalls, 5u);
    EXPECT_EQ(window.charactersMeasured, 16u);
}

class BoxFontWindow : public BoxFontWindowTest {};

TEST_F(BoxFontWindow, TheBoxFontGivesTheSameMetrics) {
    expectFixedMetrics(*window);
}

} // namespace
