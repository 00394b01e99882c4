/*
 * Turns names, character references and value keywords into numbers by ternary search trees, and
 * reads the tables indexed by those numbers. The tree lookups all rest on walk. Whole HTML names
 * and character reference names go first to a KeywordHash, built from the tree on first use, and
 * reach the walk only when the hash can't answer. The remaining functions are range-checked table
 * reads, plus a bisection that leads from a code point back to its id.
 */
#include "bookengine/markup/HtmlNames.h"

#include <cstring>

namespace htmlnames {
// The tables have one entry more than there are ids, so an id is used directly as index and entry
// 0 stands for no name. The extern is needed because a namespace-scope const would otherwise be
// local to its file.
extern const uint16_t kNameFlags[210];
extern const char* const kNames[210];
// Entries 1 to 253 must ascend, because findCharacterEntity bisects them.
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

// Rows are indexed by the class of the tag being read, bits by the class of an open element that
// the search for a match may pass over. Row 4, 0x3FE17, has bit 4 but not bits 5, 6 and 7, so the
// search stops at open elements of those three classes.
const uint32_t kImpliedFirst[18] = {0, 0,       0, 0x3FEF7, 0x3FE17, 0x3FE37, 0x3FE77, 0,       0,
                                    0, 0x3FE07, 0, 0,       0,       0,       0,       0x0DE07, 0};
const uint32_t kImpliedSecond[18] = {0x00001, 0x0DE07, 0x00004, 0x3FEF7, 0x3FE17, 0x3FE37,
                                     0x3FE77, 0x3FE77, 0x00000, 0x3FE07, 0x3FE07, 0x3FE07,
                                     0x01007, 0x3FEF7, 0x08000, 0x08000, 0x0DE07, 0x20000};
// Rows are indexed by the parent's class, bits by the child's. Row 5 is 0x10 and admits only class
// 4, row 6 is 0x20 and admits only class 5, and row 17 admits nothing.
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
    // A negative cursor stays as it is, so once a piece has failed the later pieces of the word
    // fail too.
    if (!cursor || *cursor < 0)
        return 0;
    // An empty piece leaves the cursor in place, and the word can go on with the next piece.
    if (length == 0)
        return 0;
    // Signed and 64 bits wide, so a step backward past the first node gives a negative number that
    // the loop condition catches.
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

// The words of a keyword tree in an open-addressed table, so that a whole
// ASCII word is found by its hash instead of a walk. It answers as the walk
// does: every word is taken from the tree and kept only when the walk finds
// it with that value; text with other characters, or longer than any kept
// word may be, is left to the walk.
class KeywordHash {
public:
    // One buffer serves the whole recursion, since each depth writes only its own character and
    // leaves the prefix before it intact.
    KeywordHash(const KeywordTree& tree, bool fold) : m_fold(fold) {
        char word[kMaxWord + 1];
        collect(tree, static_cast<int64_t>(tree.root), word, 0);
    }

    // The value (0 for no word), or -1 when the walk must answer.
    int32_t find(const char16_t* text, uint32_t length) const {
        if (length == 0 || length > kMaxWord || !m_usable)
            return -1;
        return m_fold ? findWord<true>(text, length) : findWord<false>(text, length);
    }

private:
    // Must stay a power of two, because slots are chosen by masking with kSlots - 1.
    static constexpr uint32_t kSlots = 2048;
    static constexpr uint32_t kMaxWord = 31;
    static constexpr uint32_t kHashStart = 2166136261u;
    static constexpr uint32_t kHashFactor = 16777619u;
    struct Slot {
        // A value of 0 marks a free slot, which works because collect inserts only non-zero
        // values.
        uint16_t value = 0;
        uint8_t length = 0;
        // Not terminated: a word of 31 characters fills it, so length has to be compared as well.
        char text[kMaxWord] = {};
    };

    // The text's characters, folded with Fold, are ASCII: the hash of
    // them, then the slot of the same word.
    template <bool Fold> int32_t findWord(const char16_t* text, uint32_t length) const {
        uint32_t h = kHashStart;
        for (uint32_t i = 0; i < length; ++i) {
            const char16_t c = Fold ? foldAscii(text[i]) : text[i];
            // The walk compares low bytes only, so it takes U+0141 for "A". The table can't mirror
            // that and hands such text over.
            if (c >= 128)
                return -1;
            h = (h ^ c) * kHashFactor;
        }
        for (uint32_t probe = 0; probe < kSlots; ++probe) {
            const Slot& s = m_slots[(h + probe) & (kSlots - 1)];
            // Words are never removed, so a free slot proves the word is not in the table. That is
            // a final 0, not the -1 that asks for the walk.
            if (s.value == 0)
                return 0;
            if (s.length == length && sameText<Fold>(s.text, text, length))
                return s.value;
        }
        return 0;
    }

    // Names are short: a loop beats a call.
    template <bool Fold> static bool sameText(const char* a, const char16_t* b, uint32_t length) {
        for (uint32_t i = 0; i < length; ++i)
            if (static_cast<uint8_t>(a[i]) != (Fold ? foldAscii(b[i]) : b[i]))
                return false;
        return true;
    }

    void collect(const KeywordTree& tree, int64_t node, char* word, uint32_t depth) {
        // Siblings and children always lie inside the tree; a deeper word
        // than kMaxWord is left to the walk.
        for (uint32_t guard = 0;
             node >= 0 && static_cast<uint64_t>(node) < tree.count && guard < tree.count; ++guard) {
            const KeywordNode& n = tree.nodes[node];
            // The lower siblings come first because they write the same place, word[depth], which
            // this node then sets to its own character.
            if (n.lower)
                collect(tree, node + n.lower, word, depth);
            if (depth < kMaxWord) {
                word[depth] = static_cast<char>(static_cast<uint8_t>(n.character));
                if (n.value)
                    insert(tree, word, depth + 1, n.value);
                if (n.child)
                    collect(tree, node + n.child, word, depth + 1);
            }
            // Higher siblings are followed by the loop instead of by recursion, and guard limits
            // the loop to the number of nodes.
            if (!n.higher)
                return;
            node -= n.higher;
        }
    }

    void insert(const KeywordTree& tree, const char* word, uint32_t length, uint16_t value) {
        char16_t units[kMaxWord];
        for (uint32_t i = 0; i < length; ++i) {
            units[i] = static_cast<uint8_t>(word[i]);
            if (units[i] >= 128)
                return;
        }
        // With folding, a tree word holding small letters can't be reached by the walk, which
        // looks for capitals, and so is not kept. The words that are kept therefore hash to the
        // same slot as folded input.
        if (lookupWhole(tree, units, length, m_fold) != value)
            return;
        // Past 1024 words the table is given up as a whole: with entries left out, a free slot
        // would no longer prove that a word is unknown.
        if (++m_count > kSlots / 2) {
            m_usable = false;
            return;
        }
        // Has to be the same computation as in findWord, or stored words would not be found.
        uint32_t h = kHashStart;
        for (uint32_t i = 0; i < length; ++i)
            h = (h ^ static_cast<uint8_t>(word[i])) * kHashFactor;
        for (uint32_t probe = 0; probe < kSlots; ++probe) {
            Slot& s = m_slots[(h + probe) & (kSlots - 1)];
            if (s.value == 0) {
                s.value = value;
                s.length = static_cast<uint8_t>(length);
                std::memcpy(s.text, word, length);
                return;
            }
            if (s.length == length && std::memcmp(s.text, word, length) == 0)
                return; // the same word twice: the walk's value is kept
        }
    }

    Slot m_slots[kSlots];
    uint32_t m_count = 0;
    bool m_fold;
    bool m_usable = true;
};

// The fold given here must equal the one the hash was built with, so that both ways give the same
// answer. A 0 from the hash is final; only -1 leads to the walk.
uint16_t lookupHashed(const KeywordHash& hash, const KeywordTree& tree, const char16_t* text,
                      uint32_t length, bool fold) {
    if (!text)
        return 0;
    const int32_t value = hash.find(text, length);
    return value >= 0 ? static_cast<uint16_t>(value) : lookupWhole(tree, text, length, fold);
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

// Case counts here, because HTML has references that differ only in case, such as Aacute and
// aacute.
uint16_t lookupCharacterReferenceName(const char16_t* text, uint32_t length) {
    static const KeywordHash hash(characterReferenceTree(), false);
    return lookupHashed(hash, characterReferenceTree(), text, length, false);
}

uint16_t lookupHtmlName(const char16_t* text, uint32_t length) {
    static const KeywordHash hash(htmlNameTree(), true);
    return lookupHashed(hash, htmlNameTree(), text, length, true);
}

int32_t nameTreeRoot() {
    return static_cast<int32_t>(htmlnames::kNameTreeRoot);
}

int32_t characterReferenceTreeRoot() {
    return static_cast<int32_t>(htmlnames::kReferenceTreeRoot);
}

// Pieces go to the walk directly, since the hash needs the whole word. For "ti" and then "tle",
// only the result of the last call tells the value of the whole word.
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

// The flag matters for some classes only: class 1 gives 0 without it and 0x0DE07 with it, while
// class 3 gives 0x3FEF7 either way.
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

// The first probe is entry 127. As lo starts at 1, mid is at least 1 and hi can fall to 0 but not
// wrap, which ends the loop for a code point below the first entry.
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
