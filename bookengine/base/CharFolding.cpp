/*
 * Folds single UTF-16 units to the codes that lookups compare, splits and rejoins ligatures, and
 * swaps prolonged-sound marks for placeholders that remember a vowel. foldCharForMatch picks a
 * rule by range, and a result of 0 means the character takes no part in matching. Ligatures and
 * prolonged-sound marks go through expandLigature and markProlongedSound before folding, since
 * foldCharForMatch sees one character and cannot look at its neighbour. contractLigature and
 * restoreProlongedSound undo those two steps. Nothing here keeps state between calls.
 */
#include "bookengine/base/CharFolding.h"

namespace {

// Per initial consonant of a Hangul syllable: the key offset that leaves room
// for the jamo keys before that initial's syllables.
constexpr uint16_t kSyllableKeyOffsets[19] = {2,   4,   10,  22,  26,  30,  56,  69,  76, 94,
                                              105, 124, 142, 146, 153, 161, 163, 166, 171};

constexpr char16_t kVowelChars[6] = {0, 0x3042, 0x3044, 0x3046, 0x3048, 0x304A};
// Indexed by vowelIndex like kVowelChars. foldKana turns each of these placeholders into the vowel
// at the same index, so the two tables and its switch must agree.
constexpr char16_t kFullMarks[6] = {0, 0x3095, 0x3096, 0x3097, 0x3098, 0x309F};

bool inRange(char16_t c, char16_t first, char16_t last) {
    return c >= first && c <= last;
}

char16_t foldKana(char16_t c) {
    if (c == 0x3000)
        return u' ';
    // Hiragana is the target form and passes unchanged, small letters included, so a small kana
    // keeps a code of its own.
    if (inRange(c, 0x3041, 0x3093))
        return c;
    switch (c) {
    case 0x3094:
        return 0x3046;
    case 0x3095:
        return 0x3042;
    case 0x3096:
        return 0x3044;
    case 0x3097:
        return 0x3046;
    case 0x3098:
        return 0x3048;
    case 0x309F:
        return 0x304A;
    case 0x30F4:
        return 0x3046;
    case 0x30F5:
        return 0x304B;
    case 0x30F6:
        return 0x3051;
    case 0x30F7:
        return 0x308F;
    case 0x30F8:
        return 0x3090;
    case 0x30F9:
        return 0x3091;
    case 0x30FA:
        return 0x3092;
    default:
        break;
    }
    // Katakana lies 0x60 above hiragana: U+30AB becomes U+304B. An unmarked U+30FC is outside this
    // range and folds to 0.
    if (inRange(c, 0x30A1, 0x30F3))
        return static_cast<char16_t>(c - 0x60);
    return 0;
}

char16_t foldFullwidth(char16_t c) {
    if (inRange(c, 0xFF10, 0xFF19))
        return static_cast<char16_t>(c - 0xFF10 + u'0');
    if (inRange(c, 0xFF21, 0xFF3A))
        return static_cast<char16_t>(c - 0xFF21 + u'a');
    if (inRange(c, 0xFF41, 0xFF5A))
        return static_cast<char16_t>(c - 0xFF41 + u'a');
    // There is no upper check here: the caller stops at U+FF9F, which is index 0x39, the last
    // table entry.
    if (c >= 0xFF66)
        return kHalfwidthKanaFold[c - 0xFF66];
    return 0;
}

// 1-5 for a, i, u, e, o; 0 when the character has no kana vowel.
unsigned vowelIndex(char16_t c) {
    // Stops at U+3094 although the table runs to U+3096, because U+3095 and U+3096 serve as
    // placeholders here and give no vowel.
    if (inRange(c, 0x3041, 0x3094))
        return kHiraganaVowel[c - 0x3041];
    if (inRange(c, 0x30A1, 0x30F4))
        return kHiraganaVowel[c - 0x60 - 0x3041];
    switch (c) {
    case 0x30F5:
        return 1; // small ka
    case 0x30F6:
        return 4; // small ke
    case 0x30F7:
        return 1; // va
    case 0x30F8:
        return 2; // vi
    case 0x30F9:
        return 4; // ve
    case 0x30FA:
        return 5; // vo
    default:
        break;
    }
    // U+FF70 and the sound marks U+FF9E and U+FF9F are left out, having no vowel of their own.
    if (inRange(c, 0xFF66, 0xFF6F) || inRange(c, 0xFF71, 0xFF9D)) {
        char16_t h = kHalfwidthKanaFold[c - 0xFF66];
        return h ? kHiraganaVowel[h - 0x3041] : 0;
    }
    return 0;
}

} // namespace

char16_t foldCharForMatch(char16_t c) {
    if (c < 0x300)
        return kLatinFold[c];
    if (inRange(c, 0x3000, 0x30FF))
        return foldKana(c);
    if (inRange(c, 0xFF00, 0xFF9F))
        return foldFullwidth(c);
    if (inRange(c, 0xAC00, 0xD7A3)) {
        unsigned s = c - 0xAC00u;
        // Each initial has 588 syllables (21 vowels times 28 finals), so the division gives its
        // index, 0 to 18. U+B098 is syllable 1176, index 2, and gets 10 added: 0xB0A2. The highest
        // key, 0xD7A3 + 171 = 0xD84E, fits 16 bits but is a sort key, not a character.
        return static_cast<char16_t>(c + kSyllableKeyOffsets[s / 588]);
    }
    if (inRange(c, 0x1100, 0x11F9))
        return kConjoiningJamoKeys[c - 0x1100];
    if (inRange(c, 0x3131, 0x318E))
        return kCompatJamoKeys[c - 0x3131];
    return 0;
}

bool isFoldableChar(char16_t c) {
    // U+2000-U+206F and the symbol ranges after it are known but fold to 0, which lets a caller
    // tell an ignored character from one that folding does not cover.
    return c < 0x300 || inRange(c, 0x3000, 0x30FF) || inRange(c, 0xFF00, 0xFF9F) ||
           inRange(c, 0x1100, 0x11F9) || inRange(c, 0x3131, 0x318E) || inRange(c, 0xAC00, 0xD7A3) ||
           inRange(c, 0x2000, 0x206F) || inRange(c, 0x2190, 0x23FF) || inRange(c, 0x2500, 0x27FF) ||
           inRange(c, 0x2900, 0x2BFF);
}

uint32_t expandLigature(char16_t c, char16_t destination[2]) {
    char16_t first = 0;
    char16_t second = 0;
    switch (c) {
    case 0x0152:
        first = kPlaceholderOE;
        second = u'E';
        break;
    case 0x0153:
        first = kPlaceholderoe;
        second = u'e';
        break;
    case 0x00C6:
        first = kPlaceholderAE;
        second = u'E';
        break;
    case 0x00E6:
        first = kPlaceholderae;
        second = u'e';
        break;
    case 0x00DF:
        first = kPlaceholderSharpS;
        second = u's';
        break;
    default:
        destination[0] = c;
        return 1;
    }
    destination[0] = first;
    destination[1] = second;
    return 2;
}

uint32_t contractLigature(const char16_t* units, uint32_t count, char16_t* character) {
    if (!units || count == 0)
        return 0;
    // Indexed by the placeholder's own value, 1 to 5; entry 0 only fills the gap.
    static constexpr struct {
        char16_t letter;
        char16_t ligature;
    } kPairs[6] = {{0, 0},         {u'E', 0x0152}, {u'e', 0x0153},
                   {u'E', 0x00C6}, {u'e', 0x00E6}, {u's', 0x00DF}};
    const char16_t unit = units[0];
    if (unit >= kPlaceholderOE && unit <= kPlaceholderSharpS) {
        if (count < 2 || units[1] != kPairs[unit].letter)
            return 0;
        *character = kPairs[unit].ligature;
        return 2;
    }
    *character = unit;
    return 1;
}

char16_t kanaVowel(char16_t c) {
    return kVowelChars[vowelIndex(c)];
}

char16_t markProlongedSound(char16_t c, char16_t precedingKana) {
    if (c != kProlongedSoundMark && c != kHalfwidthProlongedSoundMark)
        return c;
    // In a run of marks the caller has to keep passing the kana before the run: a mark or a
    // placeholder has no vowel, so the next mark would stay unchanged.
    unsigned v = vowelIndex(precedingKana);
    if (v == 0)
        return c;
    // After U+30AB the vowel index is 1, so U+30FC becomes U+3095 and U+FF70 becomes 0x0010.
    return c == kProlongedSoundMark ? kFullMarks[v] : static_cast<char16_t>(0x0010 + v - 1);
}

char16_t restoreProlongedSound(char16_t c) {
    if (inRange(c, 0x0010, 0x0014))
        return kHalfwidthProlongedSoundMark;
    if (inRange(c, 0x3095, 0x3098) || c == 0x309F)
        return kProlongedSoundMark;
    return c;
}

bool isCombiningMark(char16_t c) {
    return inRange(c, 0x0300, 0x036F) || inRange(c, 0x20D0, 0x20FF) || inRange(c, 0xFE20, 0xFE2F);
}

// Tests one UTF-16 unit, so either half of a surrogate pair gives false.
bool isCjkIdeograph(char16_t c) {
    return inRange(c, 0x3400, 0x9FAF) || inRange(c, 0xF900, 0xFAFF) || inRange(c, 0x2E80, 0x2FDF);
}

bool isCjkChar(char16_t c) {
    return isCjkIdeograph(c) || inRange(c, 0x3000, 0x32FF) || inRange(c, 0x1100, 0x11FF) ||
           inRange(c, 0xAC00, 0xD7AF) || inRange(c, 0xFF00, 0xFFEE);
}
