#pragma once
// Token text from what the lexer collected: its pieces joined (one piece is
// shared without a copy), quotes stripped from attribute values, character
// references decoded, 128-159 read as Windows-1252 bytes, the soft hyphen
// and the zero-width non-joiner given their token kinds.

#include "bookengine/base/CharFolding.h"
#include "bookengine/base/Lexer.h"
#include "bookengine/base/WideString.h"
#include "bookengine/markup/HtmlNames.h"

#include <cstdint>

// decodeCharacterReference's answer for a reference to a character that has
// no reference id (the character is given apart).
constexpr uint32_t kNumericReference = 0xFFFF;

// A character reference found in text: the "&" and the end (after the ";"
// when one ends it).
struct CharacterReferenceSpan {
    uint32_t ampersand = 0;
    uint32_t end = 0;
    bool semicolon = false;
    bool numeric = false; // a "#" was seen
};

// The next reference at or after from: after the "&", "#", ASCII letters and
// digits go on, ";" ends it (included), any other character ends it
// (excluded); the end of the text ends it. False when there is no "&".
bool findCharacterReference(const char16_t* text, uint32_t length, uint32_t from,
                            CharacterReferenceSpan* span);

// The reference of text[start, end) (start at the "&"): 0 when it is none, a
// reference id (1-253), or kNumericReference with the character in
// *codePoint. Named references are matched exactly (without the ";");
// numeric ones are "#" and decimal digits or "#x" and hexadecimal digits,
// their value saturating while it is read. A value of 0, above U+10FFFF or
// a surrogate gives U+FFFD.
uint32_t decodeCharacterReference(const char16_t* text, uint32_t start, uint32_t end,
                                  bool semicolon, bool numeric, uint32_t* codePoint);

// Appends a character given by number: 128-159 as Windows-1252 bytes (0x80 is
// U+20AC...; the code page's unassigned bytes stay), 9-13 and 32 as one
// space, beyond U+FFFF a surrogate pair. False when memory runs out.
bool appendCodePoint(uint32_t codePoint, WideString& text);

// U+200C and the CJK characters: each is a token of its own.
inline bool isBreakAnywhere(char16_t c) {
    // Every break-anywhere character lies above U+1100.
    return c >= 0x1100 && (c == 0x200C || isCjkChar(c));
}

// 5 (break-anywhere) when the text begins with U+200C or a CJK character,
// else 1.
int32_t firstCharKind(const WideString& text);

// The collected text into out (appended with append). stripQuotes: a final
// and a leading quote character (either kind) go. decodeReferences: every
// reference that decodes becomes its character. False only when memory
// runs out.
bool readTokenText(Lexer& lexer, WideString& out, bool decodeReferences, bool stripQuotes,
                   bool append);

// The collected reference decoded into out (emptied first unless append):
// the token kind. zwnj gives kind 5 with U+200C; shy, or a reference whose
// character is empty, kind 4 and nothing; a text that is no reference is
// taken unchanged.
int32_t readCharacterReference(Lexer& lexer, WideString& out, bool append);

// The collected text decoded as one reference, in two steps: what it is,
// then appending it (readCharacterReference is both), so that a reader can
// look at the character before it appends anything.
struct CollectedReference {
    uint32_t id = 0;     // 0: the text is no reference
    uint32_t length = 0; // units of the character (0 for shy)
    char16_t units[2] = {};
    // zwnj, or a character that begins a break-anywhere token.
    bool breaksText() const;
};
void decodeCollectedReference(const Lexer& lexer, CollectedReference* reference);
// Appends the reference to out as readCharacterReference does (out is not
// emptied first): the token kind.
int32_t appendCollectedReference(const Lexer& lexer, const CollectedReference& reference,
                                 WideString& out);

// The collected text unchanged: kind 1 when empty, else firstCharKind.
int32_t readTextToken(bool append, Lexer& lexer, WideString& out);

// The collected text looked up, ASCII letters folded, piece by piece: the
// value, 0 when it is no word of the tree.
uint16_t lookupCollected(const Lexer& lexer, const KeywordTree& tree);
