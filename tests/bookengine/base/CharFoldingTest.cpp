/*
 * Checks the folding of characters to search keys and the character property table behind case,
 * class and base letter. A key of 0 means that the character has none. Latin letters are compared
 * with ICU's decompositions, apart from two lists of stated exceptions, while kana, Hangul and
 * widths are checked against tables. Ligatures and the kana prolonged sound mark are first
 * replaced by placeholder characters, which then fold like letters and can be turned back; the
 * tests follow both directions. The property tests use Windows-1252 bytes and show how wider
 * characters reach the same rows.
 */
#include "bookengine/base/CharFolding.h"
#include "bookengine/base/CharProperties.h"

#include <gtest/gtest.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <set>

namespace {

// A character and the result expected for it; 0 as a result means that it has no key or no vowel.
struct Fold {
    char16_t in;
    char16_t out;
};

// What the Latin table must hold by ICU's compatibility decomposition: the
// single ASCII letter (lower case) or digit left when the marks are removed.
char16_t foldByIcu(char16_t c) {
    UErrorCode status = U_ZERO_ERROR;
    // A shared instance that belongs to ICU, so it is not deleted.
    const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
    EXPECT_TRUE(U_SUCCESS(status));
    icu::UnicodeString decomposed =
        nfkd->normalize(icu::UnicodeString(static_cast<UChar>(c)), status);
    std::u16string rest;
    // Keeps what is not a combining mark. U+00C9 gives E and an acute accent, so E is left and
    // folds to e; U+00BC gives three characters, 1, a fraction slash and 4, and so falls out below
    // with 0.
    for (int32_t i = 0; i < decomposed.length(); ++i) {
        char16_t u = decomposed.charAt(i);
        if (!isCombiningMark(u))
            rest.push_back(u);
    }
    if (rest.size() != 1)
        return 0;
    char16_t r = rest[0];
    if ((r >= u'0' && r <= u'9') || (r >= u'a' && r <= u'z'))
        return r;
    if (r >= u'A' && r <= u'Z')
        return static_cast<char16_t>(r + 0x20);
    // Reached by a single character that is neither an ASCII letter nor a digit, such as U+00C6,
    // which has no decomposition and is left as it stands.
    return 0;
}

TEST(CharFolding, LatinTableAgreesWithIcuDecompositions) {
    // The letters folded by what they are drawn from, and those that fold to
    // 0 although they decompose, are the stated exceptions.
    const std::set<char16_t> drawn = {
        0xD0,  0xF0,  0x110, 0x111, 0x189, 0x18A, 0x18B, 0x18C, 0x256, 0x257, 0xD8,  0xF8,  0x186,
        0x19F, 0x1FE, 0x1FF, 0x254, 0x275, 0xDE,  0xFE,  0x166, 0x167, 0x1AB, 0x1AC, 0x1AD, 0x1AE,
        0x287, 0x288, 0x126, 0x127, 0x265, 0x266, 0x267, 0x29C, 0x131, 0x197, 0x268, 0x26A, 0x138,
        0x198, 0x199, 0x29E, 0x13F, 0x140, 0x141, 0x142, 0x19A, 0x26B, 0x26C, 0x26D, 0x29F, 0x149,
        0x14A, 0x14B, 0x19D, 0x19E, 0x272, 0x273, 0x274, 0xB5,  0x19C, 0x26F, 0x270, 0x271, 0x180,
        0x181, 0x182, 0x183, 0x253, 0x299, 0x187, 0x188, 0x255, 0x297, 0x18E, 0x18F, 0x190, 0x1DD,
        0x258, 0x259, 0x25A, 0x191, 0x192, 0x193, 0x194, 0x1E4, 0x1E5, 0x260, 0x261, 0x262, 0x29B,
        0x25F, 0x284, 0x29D, 0x1A4, 0x1A5, 0x2A0, 0x1A6, 0x279, 0x27A, 0x27B, 0x27C, 0x27D, 0x27E,
        0x27F, 0x280, 0x281, 0x282, 0x289, 0x1B2, 0x28B, 0x28C, 0x28D, 0x1B3, 0x1B4, 0x28E, 0x28F,
        0x1B5, 0x1B6, 0x290, 0x291, 0x1FC, 0x250};
    // ICU would give a letter for many of these, U+00AA for instance decomposing to a, but the
    // table is expected to hold 0. They are still tested, with 0 in place of ICU's answer.
    std::set<char16_t> zero = {0xAA, 0xBA, 0x1F8, 0x1F9, 0x21E, 0x21F};
    for (char16_t c = 0x218; c <= 0x21B; ++c)
        zero.insert(c);
    for (char16_t c = 0x226; c <= 0x233; ++c)
        zero.insert(c);
    for (char16_t c = 0x2B0; c <= 0x2FF; ++c)
        zero.insert(c);
    for (char16_t c = 0x20; c < 0x300; ++c) {
        // The two blanks are left out because they fold to a blank, while foldByIcu knows only
        // letters and digits and would say 0. LatinGroups has both.
        if (drawn.count(c) || c == 0x20 || c == 0xA0)
            continue;
        const char16_t expected = zero.count(c) ? 0 : foldByIcu(c);
        EXPECT_EQ(foldCharForMatch(c), expected) << std::hex << int(c);
    }
    // Controls below the blank fold to 0, but the placeholders.
    for (char16_t c = 0x06; c < 0x10; ++c)
        EXPECT_EQ(foldCharForMatch(c), 0) << int(c);
}

TEST(CharFolding, LatinGroups) {
    // Characters 1 to 5 are the placeholders that expandLigature puts first in a pair: 1 and 2
    // fold to o, 3 and 4 to a, 5 to s. 0x10 and 0x14 are placeholders for the halfwidth prolonged
    // sound mark and fold to the vowels a and o.
    const Fold cases[] = {
        {0xC9, u'e'},     {0xDF, 0},      {0xC6, 0},      {0x152, 0},     {0x132, 0},
        {0x1C5, 0},       {0xB2, u'2'},   {0xBC, 0},      {0xAA, 0},      {0x218, 0},
        {0xD0, u'd'},     {0xD8, u'o'},   {0xFE, u't'},   {0x141, u'l'},  {0xB5, u'm'},
        {0x149, u'n'},    {0x1FC, u'a'},  {0x17F, u's'},  {u'Q', u'q'},   {u'7', u'7'},
        {u' ', u' '},     {0xA0, u' '},   {u'-', 0},      {0x2B0, 0},     {0x0001, u'o'},
        {0x0002, u'o'},   {0x0003, u'a'}, {0x0004, u'a'}, {0x0005, u's'}, {0x0010, 0x3042},
        {0x0014, 0x304A}, {0, 0},
    };
    for (const Fold& f : cases)
        EXPECT_EQ(foldCharForMatch(f.in), f.out) << std::hex << int(f.in);
}

TEST(CharFolding, KanaAndWidths) {
    // Katakana folds to the hiragana 0x60 below it, U+30AB to U+304B, and the halfwidth forms go
    // to the same keys. Voiced kana keep a key of their own, as U+30AC shows, but U+30F4 joins the
    // plain u. U+3095, U+3098 and U+309F are placeholders from markProlongedSound and fold to
    // vowels; the unmarked sound mark U+30FC has no key.
    const Fold cases[] = {
        {0x30AB, 0x304B}, {0xFF76, 0x304B}, {0x30AC, 0x304C}, {0x3042, 0x3042}, {0x3094, 0x3046},
        {0x3095, 0x3042}, {0x3098, 0x3048}, {0x309F, 0x304A}, {0x30F4, 0x3046}, {0x30F5, 0x304B},
        {0x30F6, 0x3051}, {0x30F7, 0x308F}, {0x30FA, 0x3092}, {0x30FC, 0},      {0x3001, 0},
        {0x3000, u' '},   {0xFF66, 0x3092}, {0xFF67, 0x3041}, {0xFF6B, 0x3049}, {0xFF6C, 0x3083},
        {0xFF6F, 0x3063}, {0xFF71, 0x3042}, {0xFF9C, 0x308F}, {0xFF9D, 0x3093}, {0xFF70, 0},
        {0xFF9E, 0},      {0xFF10, u'0'},   {0xFF21, u'a'},   {0xFF5A, u'z'},   {0xFF01, 0},
        {0x4E00, 0},      {0x2014, 0},
    };
    for (const Fold& f : cases)
        EXPECT_EQ(foldCharForMatch(f.in), f.out) << std::hex << int(f.in);
}

TEST(CharFolding, HangulKeysKeepDictionaryOrder) {
    // The first initial's syllables are moved up by 2 and the second's by 4, which leaves gaps for
    // the consonants. The last key of the first group is 0xAE4B + 2 = 0xAE4D and the next group
    // starts at 0xAE50, so the consonant U+1101 fits between them at 0xAE4E. The vowels listed
    // share the one key 0xD857.
    const Fold cases[] = {
        {0xAC00, 0xAC02}, {0xAC01, 0xAC03}, {0xAE4C, 0xAE50}, {0x1100, 0xAC00}, {0x11A8, 0xAC00},
        {0x3131, 0xAC00}, {0x1101, 0xAE4E}, {0x3132, 0xAE4E}, {0x1112, 0xD601}, {0x3133, 0xB09C},
        {0x1113, 0xB2EE}, {0x1161, 0xD857}, {0x314F, 0xD857}, {0x318E, 0xD857}, {0x115F, 0},
        {0x11A3, 0},      {0x3164, 0},
    };
    for (const Fold& f : cases)
        EXPECT_EQ(foldCharForMatch(f.in), f.out) << std::hex << int(f.in);
    // Syllable keys rise with the syllables, and every consonant jamo key
    // lies in a gap between them, below the first syllable of the next
    // initial that sorts after it.
    std::set<char16_t> syllableKeys;
    // Starts at 0 and asks for a strict rise, which shows at once that no syllable has the key 0
    // and no two share one.
    char16_t last = 0;
    for (char16_t s = 0xAC00; s <= 0xD7A3; ++s) {
        const char16_t key = foldCharForMatch(s);
        EXPECT_GT(key, last);
        last = key;
        syllableKeys.insert(key);
    }
    for (char16_t j = 0x1100; j <= 0x11F9; ++j) {
        const char16_t key = foldCharForMatch(j);
        // Jamo without a key and those with the vowel key take no place among the consonants, so
        // the gap rule does not apply to them.
        if (key != 0 && key != 0xD857) {
            EXPECT_EQ(syllableKeys.count(key), 0u) << std::hex << int(j);
        }
    }
    for (char16_t j = 0x3131; j <= 0x318E; ++j) {
        const char16_t key = foldCharForMatch(j);
        if (key != 0 && key != 0xD857) {
            EXPECT_EQ(syllableKeys.count(key), 0u) << std::hex << int(j);
        }
    }
    // A compound consonant after its doubled first letter: ㄲ < ㄳ < ㄴ.
    EXPECT_LT(foldCharForMatch(0x3132), foldCharForMatch(0x3133));
    EXPECT_LT(foldCharForMatch(0x3133), foldCharForMatch(0x3134));
}

TEST(CharFolding, FoldableRanges) {
    // Both ends of the accepted ranges; the second loop takes characters just outside them and in
    // the holes between.
    for (char16_t c :
         {0x0000, 0x02FF, 0x3000, 0x30FF, 0xFF00, 0xFF9F, 0x1100, 0x11F9, 0x3131, 0x318E,
          0xAC00, 0xD7A3, 0x2000, 0x206F, 0x2190, 0x23FF, 0x2500, 0x27FF, 0x2900, 0x2BFF})
        EXPECT_TRUE(isFoldableChar(c)) << std::hex << int(c);
    for (char16_t c : {0x0300, 0x2FFF, 0xFFA0, 0x11FA, 0x3130, 0x318F, 0xD7A4, 0x2070, 0x2400,
                       0x2800, 0x2C00, 0x4E00})
        EXPECT_FALSE(isFoldableChar(c)) << std::hex << int(c);
    // Both characters pass isFoldableChar and still fold to 0: being in a foldable range does not
    // promise a key.
    EXPECT_EQ(foldCharForMatch(0x2192), 0);
    EXPECT_EQ(foldCharForMatch(0x2014), 0);
}

TEST(CharFolding, LigaturesSplitAndJoin) {
    const struct {
        char16_t ligature;
        char16_t placeholder;
        char16_t letter;
    } cases[] = {
        {0x152, 1, u'E'}, {0x153, 2, u'e'}, {0xC6, 3, u'E'}, {0xE6, 4, u'e'}, {0xDF, 5, u's'}};
    for (const auto& c : cases) {
        // The pair is a placeholder, which remembers the ligature and its case, and the second
        // letter as plain text. The return values count characters: those written by
        // expandLigature and those consumed by contractLigature.
        char16_t split[2] = {};
        ASSERT_EQ(expandLigature(c.ligature, split), 2u);
        EXPECT_EQ(split[0], c.placeholder);
        EXPECT_EQ(split[1], c.letter);
        char16_t joined = 0;
        EXPECT_EQ(contractLigature(split, 2, &joined), 2u);
        EXPECT_EQ(joined, c.ligature);
    }
    char16_t out[2] = {};
    EXPECT_EQ(expandLigature(u'x', out), 1u);
    EXPECT_EQ(out[0], u'x');
    // Placeholder 1 belongs with a capital E. With another letter, or with nothing after it,
    // contractLigature consumes nothing and returns 0, so a caller that advances by the result has
    // to handle that case.
    const char16_t bad[2] = {1, u'x'};
    char16_t c = 0;
    EXPECT_EQ(contractLigature(bad, 2, &c), 0u);
    EXPECT_EQ(contractLigature(bad, 1, &c), 0u); // marker at the end
    const char16_t plain[1] = {u'q'};
    EXPECT_EQ(contractLigature(plain, 1, &c), 1u);
    EXPECT_EQ(c, u'q');
    // ß folds as "ss" once split.
    EXPECT_EQ(foldCharForMatch(5), u's');
}

TEST(CharFolding, KanaVowelsAndProlongedSound) {
    // The vowel that a kana ends in, always as full-size hiragana: ka gives a, shi gives i, and a
    // small a gives the full one. The nasal n has no vowel, nor has the sound mark itself or its
    // placeholder U+3095.
    const Fold vowels[] = {
        {0x304B, 0x3042}, {0x30E9, 0x3042}, {0xFF97, 0x3042}, {0x3057, 0x3044}, {0x3064, 0x3046},
        {0x30F5, 0x3042}, {0x30F6, 0x3048}, {0x3041, 0x3042}, {0x3092, 0x304A}, {0x3093, 0},
        {0x30F3, 0},      {0xFF9D, 0},      {0x30FC, 0},      {0x3095, 0},      {u'a', 0},
    };
    for (const Fold& f : vowels)
        EXPECT_EQ(kanaVowel(f.in), f.out) << std::hex << int(f.in);

    // The second argument is the kana before the mark. After ra the mark becomes the placeholder
    // for a, which folds to the hiragana a, so a long vowel written with the mark gets the same
    // key as one written with a second vowel.
    EXPECT_EQ(markProlongedSound(0x30FC, 0x30E9), 0x3095);
    EXPECT_EQ(foldCharForMatch(markProlongedSound(0x30FC, 0x30E9)), 0x3042);
    EXPECT_EQ(markProlongedSound(0x30FC, 0x30AD), 0x3096); // ki
    EXPECT_EQ(markProlongedSound(0x30FC, 0x30AF), 0x3097); // ku
    EXPECT_EQ(markProlongedSound(0x30FC, 0x30B1), 0x3098); // ke
    EXPECT_EQ(markProlongedSound(0x30FC, 0x30B3), 0x309F); // ko
    // The fullwidth and halfwidth marks have separate sets of placeholders, so
    // restoreProlongedSound can tell which of the two forms stood in the text.
    EXPECT_EQ(markProlongedSound(0xFF70, 0xFF76), 0x0010);
    EXPECT_EQ(markProlongedSound(0xFF70, 0xFF7A), 0x0014);
    EXPECT_EQ(markProlongedSound(0x30FC, 0x30F3), 0x30FC); // after n it stays
    EXPECT_EQ(markProlongedSound(u'x', 0x30E9), u'x');
    for (char16_t p : {0x3095, 0x3096, 0x3097, 0x3098, 0x309F})
        EXPECT_EQ(restoreProlongedSound(p), 0x30FC);
    for (char16_t p = 0x10; p <= 0x14; ++p)
        EXPECT_EQ(restoreProlongedSound(p), 0xFF70);
    EXPECT_EQ(restoreProlongedSound(0x3042), 0x3042);
}

TEST(CharFolding, CjkAndMarkRanges) {
    EXPECT_TRUE(isCombiningMark(0x0301));
    EXPECT_TRUE(isCombiningMark(0x20D0));
    EXPECT_TRUE(isCombiningMark(0xFE2F));
    EXPECT_FALSE(isCombiningMark(0x0370));
    EXPECT_TRUE(isCjkIdeograph(0x4E00));
    EXPECT_TRUE(isCjkIdeograph(0xF900));
    EXPECT_TRUE(isCjkIdeograph(0x2E80));
    // Hiragana is no ideograph but does count as a CJK character in the next line; isCjkChar also
    // takes in Hangul and fullwidth forms.
    EXPECT_FALSE(isCjkIdeograph(0x3042));
    EXPECT_TRUE(isCjkChar(0x3042));
    EXPECT_TRUE(isCjkChar(0xAC00));
    EXPECT_TRUE(isCjkChar(0x1100));
    EXPECT_TRUE(isCjkChar(0xFF10));
    EXPECT_FALSE(isCjkChar(0xFFEF));
    EXPECT_FALSE(isCjkChar(0x00E9));
}

// The property table by class, category, case and base letter.
TEST(CharProperties, TableByGroup) {
    // The characters up to 0xFF are read as Windows-1252 bytes, so 0x8A is an S with caron and has
    // the base letter S. Case forms are mostly bytes of the same code page: the capital of 0xFF is
    // 0x9F. 0xB5 is an exception, with its capital outside the page at 0x039C.
    const struct {
        char16_t c;
        unsigned charClass;
        unsigned category;
        char16_t lower;
        char16_t upper;
        char16_t base;
    } cases[] = {
        {u' ', 4, 9, u' ', u' ', u' '},     {0xA0, 4, 9, 0xA0, 0xA0, u' '},
        {u'!', 3, 25, u'!', u'!', u'!'},    {u'$', 0, 27, u'$', u'$', u'$'},
        {u'(', 3, 21, u'(', u'(', u'('},    {u')', 3, 22, u')', u')', u')'},
        {u'-', 3, 20, u'-', u'-', u'-'},    {u'+', 0, 26, u'+', u'+', u'+'},
        {u'_', 3, 19, u'_', u'_', u'_'},    {u'^', 0, 28, u'^', u'^', u'^'},
        {u'5', 0, 6, u'5', u'5', u'5'},     {u'A', 2, 0, u'a', u'A', u'A'},
        {u'b', 1, 1, u'b', u'B', u'b'},     {u'Y', 2, 0, u'y', u'Y', u'Y'},
        {0x8A, 1, 0, 0x9A, 0x8A, u'S'},     {0x9C, 2, 1, 0x9C, 0x8C, 0x9C},
        {0x9F, 2, 0, 0xFF, 0x9F, u'Y'},     {0xFF, 2, 1, 0xFF, 0x9F, u'y'},
        {0xB5, 1, 1, 0xB5, 0x039C, 0x03BC}, {0xDF, 1, 1, 0xDF, 0xDF, 0xDF},
        {0x83, 1, 1, 0x83, 0x83, 0x83},     {0xC9, 2, 0, 0xE9, 0xC9, u'E'},
        {0xE7, 1, 1, 0xE7, 0xC7, u'c'},     {0xD7, 0, 26, 0xD7, 0xD7, 0xD7},
        {0xC6, 2, 0, 0xE6, 0xC6, 0xC6},     {0xD0, 1, 0, 0xF0, 0xD0, 0xD0},
        {0xAA, 0, 1, 0xAA, 0xAA, u'a'},     {0xB2, 0, 8, 0xB2, 0xB2, u'2'},
        {0xB9, 0, 8, 0xB9, 0xB9, u'1'},     {0xB8, 0, 28, 0xB8, 0xB8, u' '},
        {0x93, 3, 23, 0x93, 0x93, 0x93},    {0x94, 3, 24, 0x94, 0x94, 0x94},
        {0x99, 0, 29, 0x99, 0x99, 0x99},    {0x80, 0, 27, 0x80, 0x80, 0x80},
        {0x81, 0, 12, 0x81, 0x81, 0x81},    {0x07, 0, 12, 0x07, 0x07, 0x07},
    };
    for (const auto& c : cases) {
        const CharProperty& p = charPropertyOfByte(static_cast<uint8_t>(c.c));
        // One byte holds both values, the class in the low three bits and the category above them.
        // The exclamation mark, with class 3 and category 25, is 25 * 8 + 3 = 203.
        EXPECT_EQ(p.classAndCategory & 7u, c.charClass) << std::hex << int(c.c);
        EXPECT_EQ(p.classAndCategory >> 3, c.category) << std::hex << int(c.c);
        EXPECT_EQ(p.lower, c.lower) << std::hex << int(c.c);
        EXPECT_EQ(p.upper, c.upper) << std::hex << int(c.c);
        EXPECT_EQ(baseLetter(c.c), c.base) << std::hex << int(c.c);
    }
    // Characters above 0xFF go through their Windows-1252 byte.
    EXPECT_EQ(charClass(0x4E00), 3u);
    // The euro sign is byte 0x80 in Windows-1252, so it has the class 0 and category 27 of that
    // row above.
    EXPECT_EQ(charClass(0x20AC), 0u);
    EXPECT_EQ(charCategory(0x20AC), 27u);
    EXPECT_EQ(baseLetter(0x0160), u'S');
    EXPECT_EQ(toLowerChar(0x0160), 0x9A); // a code-page form
    // A character that has no byte in the code page comes back unchanged.
    EXPECT_EQ(toUpperChar(0x4E00), 0x4E00);
    EXPECT_TRUE(isIdentifierStart(u'_'));
    EXPECT_FALSE(isIdentifierStart(u'1'));
    EXPECT_TRUE(isIdentifierChar(u'1'));
    EXPECT_FALSE(isIdentifierChar(u'-'));
}

} // namespace
