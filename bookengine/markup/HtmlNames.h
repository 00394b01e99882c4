#pragma once
// The engine's one HTML vocabulary: tag and attribute names share a single
// numbering (name ids 1-209, stored in saved element tables, so it is fixed),
// a flag word per name (element class, tag and attribute bits, nesting), the
// nesting masks by class, the character references and the attribute value
// keywords, with the lookups that turn text into these numbers.

#include "bookengine/markup/HtmlNameIds.h"

#include <cstdint>

constexpr uint32_t kHtmlNameCount = 209;
constexpr uint32_t kCharacterReferenceCount = 253;
constexpr uint16_t kReferenceShy = 19;
constexpr uint16_t kReferenceZwnj = 165;

// Flag word bits.
constexpr uint16_t kHtmlClassMask = 0x1F;
constexpr uint16_t kHtmlTagName = 0x20;
constexpr uint16_t kHtmlAttributeName = 0x40;
constexpr uint16_t kHtmlClosesMatching = 0x80;
constexpr uint16_t kHtmlEmptyElement = 0x100;
constexpr uint16_t kHtmlTextValued = 0x200;

// A ternary search tree node: character (low 8 bits compared), lower sibling
// (forward, in nodes), child (forward), higher sibling (backward), value (a
// word ends here when non-zero). An offset of 0 is no link.
struct KeywordNode {
    uint16_t character;
    uint16_t lower;
    uint16_t child;
    uint16_t higher;
    uint16_t value;
};

struct KeywordTree {
    const KeywordNode* nodes;
    uint32_t count;
    uint32_t root;
};

const KeywordTree& htmlNameTree();
const KeywordTree& characterReferenceTree();
const KeywordTree& valueKeywordTree();

// Whole-word lookups: the value, or 0 when the text is not a word of the
// tree (an empty text never is). The folded form folds a-z to A-Z first.
uint16_t lookupKeyword(const KeywordTree& tree, const char16_t* text, uint32_t length);
uint16_t lookupKeywordFolded(const KeywordTree& tree, const char16_t* text, uint32_t length);
uint16_t lookupValueKeyword(const char16_t* text, uint32_t length);
uint16_t lookupCharacterReferenceName(const char16_t* text, uint32_t length);
// The name id of a tag or attribute name (any case).
uint16_t lookupHtmlName(const char16_t* text, uint32_t length);

// Incremental lookups over a word given in pieces. The cursor starts at the
// tree's root (nameTreeRoot, characterReferenceTreeRoot); each piece moves
// it on. The result is the value reached at the end of the piece (0 when no
// word ends there); on a mismatch the cursor becomes -1 and stays so.
constexpr int32_t kKeywordMismatch = -1;
int32_t nameTreeRoot();
int32_t characterReferenceTreeRoot();
uint16_t continueKeyword(const KeywordTree& tree, int32_t* cursor, const char16_t* text,
                         uint32_t length);
uint16_t continueKeywordFolded(const KeywordTree& tree, int32_t* cursor, const char16_t* text,
                               uint32_t length);

// Flags of a name id (0 for ids outside 1-209).
uint16_t htmlNameFlags(uint32_t id);
inline bool isTagName(uint32_t id) {
    return (htmlNameFlags(id) & kHtmlTagName) != 0;
}
inline bool isAttributeName(uint32_t id) {
    return (htmlNameFlags(id) & kHtmlAttributeName) != 0;
}
inline bool isEmptyElement(uint32_t id) {
    return (htmlNameFlags(id) & kHtmlEmptyElement) != 0;
}
inline bool isTextValued(uint32_t id) {
    return (htmlNameFlags(id) & kHtmlTextValued) != 0;
}
inline bool closesMatchingElement(uint32_t id) {
    return (htmlNameFlags(id) & kHtmlClosesMatching) != 0;
}
inline uint32_t elementClass(uint32_t id) {
    return htmlNameFlags(id) & kHtmlClassMask;
}
inline bool isTableClass(uint32_t elementClassValue) {
    return elementClassValue >= 4 && elementClassValue <= 7;
}
inline bool isObjectFormOrTextClass(uint32_t c) {
    return c == 2 || c == 13 || c == 14 || c == 17;
}
// The name text of an id ("" for none).
const char* htmlNameText(uint32_t id);

// Nesting tables by class (0-17): the classes closed implicitly above a
// matched element (first: start tags without bit 7; second: end tags and
// start tags with bit 7), and the classes allowed inside an open element.
uint32_t impliedEndMask(uint32_t elementClassValue, bool second);
uint32_t allowedChildMask(uint32_t elementClassValue);
// Start tags of these classes match an open element by class, not by id.
constexpr uint32_t kMatchByClassMask = 0x452;

// The code point of a reference id (0 outside 1-253), and the id of a code
// point (by bisection; 0 when the character has no reference).
uint32_t characterReferenceCodePoint(uint32_t id);
uint16_t findCharacterEntity(uint32_t codePoint);
