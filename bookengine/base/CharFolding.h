#pragma once
// Loose character matching for dictionary and index lookups: case, accents,
// ligatures, katakana against hiragana, full-width forms and the Japanese
// prolonged-sound mark fold away, and Korean folds to a dictionary-order
// sort key. Also the placeholders the index key encoder inserts before
// folding, and the CJK range tests. Every function is pure.

#include <cstdint>

// Placeholders for the first half of a split ligature (each followed by its
// second letter): never in real text.
constexpr char16_t kPlaceholderOE = 0x0001;     // Œ = 0x0001 "E"
constexpr char16_t kPlaceholderoe = 0x0002;     // œ = 0x0002 "e"
constexpr char16_t kPlaceholderAE = 0x0003;     // Æ = 0x0003 "E"
constexpr char16_t kPlaceholderae = 0x0004;     // æ = 0x0004 "e"
constexpr char16_t kPlaceholderSharpS = 0x0005; // ß = 0x0005 "s"

constexpr char16_t kProlongedSoundMark = 0x30FC;          // ー
constexpr char16_t kHalfwidthProlongedSoundMark = 0xFF70; // ｰ

// The folded code, 0 for a character that matching ignores.
char16_t foldCharForMatch(char16_t character);
// True in the ranges folding knows about (in some of them it gives 0).
bool isFoldableChar(char16_t character);

// Œ œ Æ æ ß become a placeholder and a letter (result 2); any other
// character is copied (result 1).
uint32_t expandLigature(char16_t character, char16_t destination[2]);
// The reverse over count units: a placeholder and its letter give the
// ligature (2); a placeholder followed by anything else, or by nothing, is
// no valid pair (0); any other unit is copied (1). Nothing to read gives 0.
uint32_t contractLigature(const char16_t* units, uint32_t count, char16_t* character);

// The hiragana vowel (U+3042, U+3044, U+3046, U+3048, U+304A) of a hiragana,
// katakana or half-width katakana syllable, small forms included; 0 for the
// syllabic n, the prolonged-sound marks and everything else.
char16_t kanaVowel(char16_t character);
// U+30FC or U+FF70 after a kana whose vowel is a, i, u, e or o: the
// placeholder of that mark and vowel; otherwise the character unchanged.
char16_t markProlongedSound(char16_t character, char16_t precedingKana);
// Placeholders back to the prolonged-sound marks; others unchanged.
char16_t restoreProlongedSound(char16_t character);

bool isCombiningMark(char16_t character);
bool isCjkIdeograph(char16_t character);
bool isCjkChar(char16_t character);

// The generated tables behind the functions above.
extern const uint16_t kLatinFold[0x300];        // U+0000-U+02FF
extern const uint16_t kHalfwidthKanaFold[0x3A]; // U+FF66-U+FF9F
extern const uint8_t kHiraganaVowel[0x56];      // U+3041-U+3096: 1-5 = a-o
extern const uint16_t kConjoiningJamoKeys[250]; // U+1100-U+11F9
extern const uint16_t kCompatJamoKeys[94];      // U+3131-U+318E
