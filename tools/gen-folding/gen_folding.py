#!/usr/bin/env python3
"""Writes the static tables of the engine's character folding for matching.

Tables written (bookengine/base/CharFoldingTables.cpp):

* kLatinFold[0x300]: the folded form of U+0000-U+02FF.
  - the placeholders 0x0001-0x0005 (split ligatures) and 0x0010-0x0014
    (half-width prolonged-sound marks) fold to the letter or hiragana vowel
    they stand for;
  - blank and no-break space fold to blank, digits to themselves, ASCII
    letters to lower case;
  - any other character whose compatibility decomposition (NFKD), with its
    combining marks removed, is a single ASCII letter or digit folds to that
    letter in lower case or that digit (A with grave -> a, superscript two ->
    2; a decomposition into two letters folds to 0);
  - the letters listed in DRAWN_FROM have no such decomposition and fold to
    the letter they are drawn from (eth -> d, o with stroke -> o);
  - the letters in ZERO_ANYWAY decompose but still fold to 0 (the ordinal
    indicators, N with grave, the comma-below and a few later Latin
    Extended-B letters, the modifier letters);
  - everything else (punctuation, symbols, controls, the ligatures) is 0.
* kHalfwidthKanaFold[0x3A]: U+FF66-U+FF9F through their NFKD katakana to the
  hiragana 0x60 below (the voicing marks and the prolonged-sound mark give 0).
* kHiraganaVowel[0x56]: for U+3041-U+3096 the vowel (1-5 for a, i, u, e, o;
  0 for n) taken from the syllable's character name.
* kConjoiningJamoKeys[250] (U+1100-U+11F9) and kCompatJamoKeys[94]
  (U+3131-U+318E): the Korean sort keys of the jamo.
  - A syllable U+AC00 + s has the key U+AC00 + s + OFFSETS[s / 588]; the
    gaps between the syllables of one initial consonant and the next hold
    the keys of the jamo.
  - A modern initial consonant, and a final or compatibility jamo spelled the
    same, takes the key two below the first syllable of its initial
    (U+1100 -> 0xAC00 against U+AC00 -> 0xAC02).
  - Every other consonant (compound or archaic) is spelled as a sequence of
    letters (from its character name: doubled letters twice, the archaic
    letters as their basic letter plus a variant rank) and goes to the gap
    after the syllables of the greatest modern initial that does not sort
    after it; inside a gap the distinct spellings take the keys from the
    gap's first, in the order in which they first occur in the conjoining
    jamo block (U+1100 upwards: the initials, then the finals); when a gap
    ran out of keys the rest would share its last key (none does).
    (U+3133 -> 0xB09C, U+1113 -> 0xB2EE.)
  - Every vowel jamo -> 0xD857; the fillers U+115A-U+1160, U+11A3-U+11A7
    and U+3164 -> 0.

Usage: gen_folding.py OUTPUT.cpp        writes the table source
       gen_folding.py --check FILE.cpp  exits 1 when FILE differs
"""
import sys
import unicodedata

PLACEHOLDERS = {
    0x0001: ord('o'), 0x0002: ord('o'), 0x0003: ord('a'), 0x0004: ord('a'),
    0x0005: ord('s'),
    0x0010: 0x3042, 0x0011: 0x3044, 0x0012: 0x3046, 0x0013: 0x3048,
    0x0014: 0x304A,
}

DRAWN_FROM = {
    'd': [0xD0, 0xF0, 0x110, 0x111, 0x189, 0x18A, 0x18B, 0x18C, 0x256, 0x257],
    'o': [0xD8, 0xF8, 0x186, 0x19F, 0x1FE, 0x1FF, 0x254, 0x275],
    't': [0xDE, 0xFE, 0x166, 0x167, 0x1AB, 0x1AC, 0x1AD, 0x1AE, 0x287, 0x288],
    'h': [0x126, 0x127, 0x265, 0x266, 0x267, 0x29C],
    'i': [0x131, 0x197, 0x268, 0x26A],
    'k': [0x138, 0x198, 0x199, 0x29E],
    'l': [0x13F, 0x140, 0x141, 0x142, 0x19A, 0x26B, 0x26C, 0x26D, 0x29F],
    'n': [0x149, 0x14A, 0x14B, 0x19D, 0x19E, 0x272, 0x273, 0x274],
    'm': [0xB5, 0x19C, 0x26F, 0x270, 0x271],
    'b': [0x180, 0x181, 0x182, 0x183, 0x253, 0x299],
    'c': [0x187, 0x188, 0x255, 0x297],
    'e': [0x18E, 0x18F, 0x190, 0x1DD, 0x258, 0x259, 0x25A],
    'f': [0x191, 0x192],
    'g': [0x193, 0x194, 0x1E4, 0x1E5, 0x260, 0x261, 0x262, 0x29B],
    'j': [0x25F, 0x284, 0x29D],
    'p': [0x1A4, 0x1A5],
    'q': [0x2A0],
    'r': [0x1A6, 0x279, 0x27A, 0x27B, 0x27C, 0x27D, 0x27E, 0x27F, 0x280, 0x281],
    's': [0x282],
    'u': [0x289],
    'v': [0x1B2, 0x28B, 0x28C],
    'w': [0x28D],
    'y': [0x1B3, 0x1B4, 0x28E, 0x28F],
    'z': [0x1B5, 0x1B6, 0x290, 0x291],
    'a': [0x1FC, 0x250],
}

ZERO_ANYWAY = ([0xAA, 0xBA, 0x1F8, 0x1F9] + list(range(0x218, 0x21C)) +
               [0x21E, 0x21F] + list(range(0x226, 0x234)) +
               list(range(0x2B0, 0x300)))


def is_mark(c):
    return 0x300 <= c <= 0x36F or 0x20D0 <= c <= 0x20FF or 0xFE20 <= c <= 0xFE2F


def decomposition_fold(c):
    """The lower-case ASCII letter or digit of c's NFKD without marks, or 0."""
    rest = [ord(x) for x in unicodedata.normalize('NFKD', chr(c)) if not is_mark(ord(x))]
    if len(rest) != 1:
        return 0
    r = rest[0]
    if ord('0') <= r <= ord('9') or ord('a') <= r <= ord('z'):
        return r
    if ord('A') <= r <= ord('Z'):
        return r + 0x20
    return 0


def latin_fold():
    table = [0] * 0x300
    drawn = {c: ord(letter) for letter, codes in DRAWN_FROM.items() for c in codes}
    for c in range(0x300):
        if c in PLACEHOLDERS:
            table[c] = PLACEHOLDERS[c]
        elif c == 0:
            table[c] = 0
        elif c in (0x20, 0xA0):
            table[c] = 0x20
        elif ord('0') <= c <= ord('9') or ord('a') <= c <= ord('z'):
            table[c] = c
        elif ord('A') <= c <= ord('Z'):
            table[c] = c + 0x20
        elif c in drawn:
            table[c] = drawn[c]
        elif c in ZERO_ANYWAY:
            table[c] = 0
        else:
            table[c] = decomposition_fold(c)
    return table


def halfwidth_kana_fold():
    table = []
    for c in range(0xFF66, 0xFFA0):
        k = ord(unicodedata.normalize('NFKD', chr(c))[0])
        table.append(k - 0x60 if 0x30A1 <= k <= 0x30F3 else 0)
    return table


VOWELS = {'A': 1, 'I': 2, 'U': 3, 'E': 4, 'O': 5}


def hiragana_vowels():
    table = []
    for c in range(0x3041, 0x3097):
        syllable = unicodedata.name(chr(c)).split()[-1]
        table.append(0 if syllable == 'N' else VOWELS[syllable[-1]])
    return table


# Korean.
OFFSETS = [2, 4, 10, 22, 26, 30, 56, 69, 76, 94, 105, 124, 142, 146, 153, 161, 163, 166, 171]
LETTERS = ['KIYEOK', 'NIEUN', 'TIKEUT', 'RIEUL', 'MIEUM', 'PIEUP', 'SIOS', 'IEUNG',
           'CIEUC', 'CHIEUCH', 'KHIEUKH', 'THIEUTH', 'PHIEUPH', 'HIEUH']
# Archaic letters: a basic letter and a variant rank that sorts after every
# letter that may follow it.
ARCHAIC = {'PANSIOS': [6, 100], 'YESIEUNG': [7, 100], 'YEORINHIEUH': [13, 100]}
PREFIXES = [('SSANG', None), ('KAPYEOUN', 101), ('CHITUEUM', 102), ('CEONGCHIEUM', 103)]
MODERN = [[0], [0, 0], [1], [2], [2, 2], [3], [4], [5], [5, 5], [6], [6, 6], [7], [8],
          [8, 8], [9], [10], [11], [12], [13]]
VOWEL_KEY = 0xD857


def spell_part(part):
    for prefix, rank in PREFIXES:
        if part.startswith(prefix) and part != prefix:
            inner = spell_part(part[len(prefix):])
            return inner + inner if rank is None else inner + [rank]
    if part in ARCHAIC:
        return list(ARCHAIC[part])
    return [LETTERS.index(part)]


def spelling(c):
    name = unicodedata.name(chr(c))
    letter = name.split(' ', 2)[2]
    out = []
    for part in letter.split('-'):
        out += spell_part(part)
    return out


def initial_key(i):
    return 0xAC00 + i * 588 + OFFSETS[i] - 2


def gap_range(i):
    """First key and count of the gap after the syllables of initial i."""
    first = 0xAC00 + (i + 1) * 588 + OFFSETS[i]
    if i + 1 < len(OFFSETS):
        return first, OFFSETS[i + 1] - OFFSETS[i] - 2
    return first, VOWEL_KEY - first


def is_vowel(c):
    return 0x1161 <= c <= 0x11A2 or 0x314F <= c <= 0x3163 or 0x3187 <= c <= 0x318E


def is_filler(c):
    return 0x115A <= c <= 0x1160 or 0x11A3 <= c <= 0x11A7 or c == 0x3164


def jamo_keys():
    codes = list(range(0x1100, 0x11FA)) + list(range(0x3131, 0x318F))
    keys = {}
    gaps = {}
    for c in codes:
        if is_filler(c):
            keys[c] = 0
        elif is_vowel(c):
            keys[c] = VOWEL_KEY
        else:
            s = spelling(c)
            if s in MODERN:
                keys[c] = initial_key(MODERN.index(s))
            else:
                owner = max(i for i, m in enumerate(MODERN) if m <= s)
                spellings = gaps.setdefault(owner, {})
                spellings[tuple(s)] = min(spellings.get(tuple(s), c), c)
                keys[c] = (owner, tuple(s))
    for owner, spellings in gaps.items():
        first, count = gap_range(owner)
        order = sorted(spellings, key=lambda s: spellings[s])
        place = {s: first + min(n, count - 1) for n, s in enumerate(order)}
        for c, k in keys.items():
            if isinstance(k, tuple) and k[0] == owner:
                keys[c] = place[k[1]]
    return [keys[c] for c in range(0x1100, 0x11FA)], [keys[c] for c in range(0x3131, 0x318F)]


def rows(values, width, per_line=12):
    fmt = '0x%0' + str(width) + 'X'
    lines = []
    for i in range(0, len(values), per_line):
        lines.append('    ' + ', '.join(fmt % v for v in values[i:i + per_line]) + ',')
    return '\n'.join(lines)


def render():
    latin = latin_fold()
    kana = halfwidth_kana_fold()
    vowels = hiragana_vowels()
    conjoining, compat = jamo_keys()
    return f"""// Generated by tools/gen-folding/gen_folding.py; do not edit.
// clang-format off
#include "bookengine/base/CharFolding.h"

// U+0000-U+02FF.
const uint16_t kLatinFold[0x300] = {{
{rows(latin, 4)}
}};

// U+FF66-U+FF9F.
const uint16_t kHalfwidthKanaFold[0x3A] = {{
{rows(kana, 4)}
}};

// U+3041-U+3096: 1-5 for a, i, u, e, o; 0 for n.
const uint8_t kHiraganaVowel[0x56] = {{
{rows(vowels, 1, 16)}
}};

// U+1100-U+11F9.
const uint16_t kConjoiningJamoKeys[250] = {{
{rows(conjoining, 4)}
}};

// U+3131-U+318E.
const uint16_t kCompatJamoKeys[94] = {{
{rows(compat, 4)}
}};
"""


def main(argv):
    if len(argv) == 3 and argv[1] == '--check':
        with open(argv[2], encoding='utf-8') as f:
            if f.read() != render():
                print(argv[2] + ' differs from what gen_folding.py writes', file=sys.stderr)
                return 1
        return 0
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    with open(argv[1], 'w', encoding='utf-8') as f:
        f.write(render())
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
