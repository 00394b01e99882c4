#include "bookengine/markup/HtmlNames.h"

namespace htmlnames {
extern const uint16_t kNameFlags[210];
extern const char* const kNames[210];
extern const uint32_t kReferenceCodePoints[254];
extern const KeywordNode kNameTree[];
extern const uint32_t kNameTreeRoot;
extern const uint32_t kNameTreeCount;
extern const KeywordNode kReferenceTree[];
extern const uint32_t kReferenceTreeRoot;
extern const uint32_t kReferenceTreeCount;
extern const KeywordNode kKeywordTree[];
extern const uint32_t kKeywordTreeRoot;
extern const uint32_t kKeywordTreeCount;
} // namespace htmlnames

namespace {

const uint32_t kImpliedFirst[18] = {0, 0,       0, 0x3FEF7, 0x3FE17, 0x3FE37, 0x3FE77, 0,       0,
                                    0, 0x3FE07, 0, 0,       0,       0,       0,       0x0DE07, 0};
const uint32_t kImpliedSecond[18] = {0x00001, 0x0DE07, 0x00004, 0x3FEF7, 0x3FE17, 0x3FE37,
                                     0x3FE77, 0x3FE77, 0x00000, 0x3FE07, 0x3FE07, 0x3FE07,
                                     0x01007, 0x3FEF7, 0x08000, 0x08000, 0x0DE07, 0x20000};
const uint32_t kAllowedChildren[18] = {0xFFFF6A8F, 0xFFFF6A8F, 0x00020004, 0xFFFF6A8F, 0x0003FE87,
                                       0x00000010, 0x00000020, 0x00000060, 0xFFFF6A8F, 0x00000400,
                                       0xFFFF6A8F, 0xFFFF7A8F, 0xFFFF6A8F, 0xFFFF6A8F, 0x00008000,
                                       0x00008000, 0xFFFF6A8F, 0x00000000};

char16_t foldAscii(char16_t c) {
    return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c;
}

// One walk step over a piece: the node the next piece continues from, the
// value reached at the piece's end.
uint16_t walk(const KeywordTree& tree, int32_t* cursor, const char16_t* text, uint32_t length,
              bool fold) {
    if (!cursor || *cursor < 0)
        return 0;
    if (length == 0)
        return 0;
    int64_t node = *cursor;
    uint32_t i = 0;
    while (node >= 0 && static_cast<uint64_t>(node) < tree.count) {
        const KeywordNode& n = tree.nodes[node];
        const uint8_t c = static_cast<uint8_t>(fold ? foldAscii(text[i]) : text[i]);
        const uint8_t k = static_cast<uint8_t>(n.character);
        if (c < k) {
            if (!n.lower)
                break;
            node += n.lower;
        } else if (c > k) {
            if (!n.higher)
                break;
            node -= n.higher;
        } else if (i + 1 == length) {
            *cursor = n.child ? static_cast<int32_t>(node + n.child) : kKeywordMismatch - 1;
            return n.value;
        } else {
            if (!n.child)
                break;
            node += n.child;
            ++i;
        }
    }
    *cursor = kKeywordMismatch;
    return 0;
}

uint16_t lookupWhole(const KeywordTree& tree, const char16_t* text, uint32_t length, bool fold) {
    if (!text || length == 0)
        return 0;
    int32_t cursor = static_cast<int32_t>(tree.root);
    return walk(tree, &cursor, text, length, fold);
}

} // namespace

const KeywordTree& htmlNameTree() {
    static const KeywordTree tree{htmlnames::kNameTree, htmlnames::kNameTreeCount,
                                  htmlnames::kNameTreeRoot};
    return tree;
}

const KeywordTree& characterReferenceTree() {
    static const KeywordTree tree{htmlnames::kReferenceTree, htmlnames::kReferenceTreeCount,
                                  htmlnames::kReferenceTreeRoot};
    return tree;
}

const KeywordTree& valueKeywordTree() {
    static const KeywordTree tree{htmlnames::kKeywordTree, htmlnames::kKeywordTreeCount,
                                  htmlnames::kKeywordTreeRoot};
    return tree;
}

uint16_t lookupKeyword(const KeywordTree& tree, const char16_t* text, uint32_t length) {
    return lookupWhole(tree, text, length, false);
}

uint16_t lookupKeywordFolded(const KeywordTree& tree, const char16_t* text, uint32_t length) {
    return lookupWhole(tree, text, length, true);
}

uint16_t lookupValueKeyword(const char16_t* text, uint32_t length) {
    return lookupKeywordFolded(valueKeywordTree(), text, length);
}

uint16_t lookupCharacterReferenceName(const char16_t* text, uint32_t length) {
    return lookupKeyword(characterReferenceTree(), text, length);
}

uint16_t lookupHtmlName(const char16_t* text, uint32_t length) {
    return lookupKeywordFolded(htmlNameTree(), text, length);
}

int32_t nameTreeRoot() {
    return static_cast<int32_t>(htmlnames::kNameTreeRoot);
}

int32_t characterReferenceTreeRoot() {
    return static_cast<int32_t>(htmlnames::kReferenceTreeRoot);
}

uint16_t continueKeyword(const KeywordTree& tree, int32_t* cursor, const char16_t* text,
                         uint32_t length) {
    return walk(tree, cursor, text, length, false);
}

uint16_t continueKeywordFolded(const KeywordTree& tree, int32_t* cursor, const char16_t* text,
                               uint32_t length) {
    return walk(tree, cursor, text, length, true);
}

uint16_t htmlNameFlags(uint32_t id) {
    return id <= kHtmlNameCount ? htmlnames::kNameFlags[id] : 0;
}

const char* htmlNameText(uint32_t id) {
    return id <= kHtmlNameCount ? htmlnames::kNames[id] : "";
}

uint32_t impliedEndMask(uint32_t c, bool second) {
    if (c >= 18)
        return 0;
    return second ? kImpliedSecond[c] : kImpliedFirst[c];
}

uint32_t allowedChildMask(uint32_t c) {
    return c < 18 ? kAllowedChildren[c] : 0;
}

uint32_t characterReferenceCodePoint(uint32_t id) {
    return id >= 1 && id <= kCharacterReferenceCount ? htmlnames::kReferenceCodePoints[id] : 0;
}

uint16_t findCharacterEntity(uint32_t codePoint) {
    uint32_t lo = 1;
    uint32_t hi = kCharacterReferenceCount;
    while (lo <= hi) {
        const uint32_t mid = (lo + hi) / 2;
        const uint32_t value = htmlnames::kReferenceCodePoints[mid];
        if (value == codePoint)
            return static_cast<uint16_t>(mid);
        if (value < codePoint)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return 0;
}
