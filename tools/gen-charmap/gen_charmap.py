#!/usr/bin/env python3
"""Writes the Windows-1252 mapping tables of the layout's character mapping.

Two tables of (UTF-16 character, Windows-1252 byte) pairs, sorted by
character:

* the code-page table: the 27 characters that Windows-1252 places at
  0x80-0x9F, its 5 unassigned bytes of that range mapped to themselves, and
  U+2011 (non-breaking hyphen) to 0x2D: 33 pairs;
* the best-fit table, U+0100 to U+226F, for characters Windows-1252 lacks:
  - every character whose canonical decomposition is a Windows-1252
    character followed by combining marks maps to that character combined
    with the first of its marks that gives a Windows-1252 character
    (U+01D5 -> 0xDC, U+1EA4 -> 0xC2), else to the bare character
    (U+0100 -> A, U+212A -> K, U+2260 -> =, U+0385 -> 0xA8);
  - the letters of Latin Extended-A that have no decomposition (stroke,
    middle dot, dotless i, kra, eng, long s, n with apostrophe) and f with
    hook map to their base letter (U+0141 -> L, U+0192 -> f); the
    ligatures IJ and OE have no single base letter and are left out.

Usage: gen_charmap.py OUTPUT.cpp       writes the table source
       gen_charmap.py --check FILE.cpp exits 1 when FILE differs
"""
import sys
import unicodedata

FIRST, LAST = 0x0100, 0x226F

# Latin Extended-A letters without a decomposition, and their base letters.
UNDECOMPOSED_LETTERS = {
    0x0110: 'D', 0x0111: 'd', 0x0126: 'H', 0x0127: 'h', 0x0131: 'i',
    0x0138: 'k', 0x013F: 'L', 0x0140: 'l', 0x0141: 'L', 0x0142: 'l',
    0x0149: 'n', 0x014A: 'N', 0x014B: 'n', 0x0166: 'T', 0x0167: 't',
    0x017F: 's', 0x0192: 'f',
}


def cp1252_map():
    table = {}
    for byte in range(256):
        try:
            table[ord(bytes([byte]).decode('cp1252'))] = byte
        except UnicodeDecodeError:
            pass
    return table


def code_page_pairs(cp):
    pairs = {c: b for c, b in cp.items() if 0x80 <= b <= 0x9F and c > 0xFF}
    for byte in (0x81, 0x8D, 0x8F, 0x90, 0x9D):
        pairs[byte] = byte
    pairs[0x2011] = 0x2D
    return sorted(pairs.items())


def best_fit_pairs(cp):
    pairs = {}
    for c in range(FIRST, LAST + 1):
        if c in cp:
            continue
        decomposed = unicodedata.normalize('NFD', chr(c))
        if decomposed == chr(c):
            continue
        base, marks = decomposed[0], decomposed[1:]
        if ord(base) not in cp or any(unicodedata.category(m) != 'Mn' for m in marks):
            continue
        byte = cp[ord(base)]
        for mark in marks:
            composed = unicodedata.normalize('NFC', base + mark)
            if len(composed) == 1 and composed != base and ord(composed) in cp:
                byte = cp[ord(composed)]
                break
        pairs[c] = byte
    for c, letter in UNDECOMPOSED_LETTERS.items():
        pairs[c] = ord(letter)
    return sorted(pairs.items())


def render(name, pairs):
    lines = [f'const CharBytePair {name}[{len(pairs)}] = {{']
    row = []
    for c, b in pairs:
        row.append(f'{{0x{c:04X}, 0x{b:02X}}},')
        if len(row) == 6:
            lines.append('    ' + ' '.join(row))
            row = []
    if row:
        lines.append('    ' + ' '.join(row))
    lines.append('};')
    return '\n'.join(lines)


def source():
    cp = cp1252_map()
    code_page = code_page_pairs(cp)
    best_fit = best_fit_pairs(cp)
    return '\n'.join([
        '// Written by tools/gen-charmap/gen_charmap.py; do not edit.',
        '// clang-format off',
        '#include "bookengine/base/Cp1252Mapping.h"',
        '',
        render('kCp1252CodePagePairs', code_page),
        f'const uint32_t kCp1252CodePagePairCount = {len(code_page)};',
        '',
        render('kCp1252BestFitPairs', best_fit),
        f'const uint32_t kCp1252BestFitPairCount = {len(best_fit)};',
        '',
    ])


def main(argv):
    if len(argv) == 3 and argv[1] == '--check':
        with open(argv[2], encoding='utf-8') as f:
            if f.read() != source():
                print(f'{argv[2]} is out of date; run {argv[0]} {argv[2]}', file=sys.stderr)
                return 1
        return 0
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    with open(argv[1], 'w', encoding='utf-8') as f:
        f.write(source())
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
