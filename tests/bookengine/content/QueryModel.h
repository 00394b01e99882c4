#pragma once
// A plain model of how the keys of a book index answer a query's
// conditions, for the differential test of the query engine: the weight of
// a stored character, the order of keys, the stored form of a text (its
// ligature rules included), equality, LIKE with "_" and "%", anagrams with
// blanks and a number of letters that may be left, and AND, OR and NOT. It
// is written from the rules of the index format alone and shares no code
// with the engine.
// Folding is known only for ASCII: the generated data keep every other
// character where a fold would be asked (inside the character tables, or
// unfoldable ideographs).

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace querymodel {

// How an index stores its keys: bytes of its code page, or ordinals of its
// character table in one or two bytes.
enum class Form { Bytes, Ordinals1, Ordinals2 };

struct Collation {
    Form form = Form::Bytes;
    std::vector<uint8_t> table;       // Bytes: 256 weights, or none (byte order)
    std::vector<char16_t> characters; // ordinals: the character of each ordinal
    std::vector<uint16_t> weights;    // and its weight
    bool latin1 = false;              // Bytes: code page 1252 (else UTF-8, ASCII only)
    // Bytes: ligature rules of 4 bytes each (text byte 1, text byte 2 or 0,
    // stored byte 1, stored byte 2 or 0), the first that applies wins.
    std::vector<uint8_t> ligatures;
};

using Codes = std::vector<uint32_t>; // stored characters: bytes or ordinals

// ASCII folding: letters to lower case, digits and the blank as they are,
// other punctuation ignorable (0).
inline uint32_t asciiFold(uint32_t c) {
    if (c >= 'A' && c <= 'Z')
        return c + 32;
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ')
        return c;
    return 0;
}

// Latin, the kana and the Korean ranges fold; the ideographs the data sets
// use do not.
inline bool foldable(uint32_t c) {
    return c < 0x300;
}

inline uint32_t tableLength(const Collation& c) {
    return static_cast<uint32_t>(c.form == Form::Bytes ? c.table.size() : c.weights.size());
}

// A code inside the table weighs its entry; beyond it its folded form when
// it folds, else itself. 0 is ignorable.
inline uint32_t weight(const Collation& c, uint32_t code) {
    if (code < tableLength(c))
        return c.form == Form::Bytes ? c.table[code] : c.weights[code];
    return foldable(code) ? asciiFold(code) : code;
}

inline int ordinalOf(const Collation& c, char16_t ch) {
    for (size_t i = 0; i < c.characters.size(); ++i)
        if (c.characters[i] == ch)
            return static_cast<int>(i);
    return -1;
}

// One character in the stored form; false when the index has no code for
// it. Code page 1252 is known for Latin-1 and its two letters oe.
inline bool encodeChar(const Collation& c, char16_t ch, uint32_t* code) {
    if (c.form == Form::Bytes) {
        *code = ch;
        if (c.latin1 && (ch == 0x0152 || ch == 0x0153)) {
            *code = ch == 0x0152 ? 0x8C : 0x9C;
            return true;
        }
        return ch < 0x80 || (c.latin1 && ch >= 0xA0 && ch <= 0xFF);
    }
    if (!foldable(ch)) {
        *code = ch; // kept as its own code in 2-byte ordinals
        return c.form == Form::Ordinals2;
    }
    int ordinal = ordinalOf(c, ch);
    if (ordinal < 0 && asciiFold(ch) != 0)
        ordinal = ordinalOf(c, static_cast<char16_t>(asciiFold(ch)));
    if (ordinal < 0 || (c.form == Form::Ordinals1 && ordinal > 0xFF))
        return false;
    *code = static_cast<uint32_t>(ordinal);
    return true;
}

// Bytes of a text through the ligature rules: a byte, with the next one
// when the rule names a second, becomes the rule's one or two stored bytes.
inline Codes applyLigatures(const Collation& c, const Codes& bytes) {
    Codes out;
    for (size_t i = 0; i < bytes.size();) {
        bool applied = false;
        for (size_t r = 0; r + 3 < c.ligatures.size() && !applied; r += 4) {
            const uint8_t* rule = &c.ligatures[r];
            if (bytes[i] != rule[0] ||
                (rule[1] != 0 && (i + 1 == bytes.size() || bytes[i + 1] != rule[1])))
                continue;
            out.push_back(rule[2]);
            if (rule[3] != 0)
                out.push_back(rule[3]);
            i += rule[1] != 0 ? 2 : 1;
            applied = true;
        }
        if (!applied)
            out.push_back(bytes[i++]);
    }
    return out;
}

// A text in the stored form; false when a character has no code.
inline bool encode(const Collation& c, const std::u16string& text, Codes& out) {
    out.clear();
    for (char16_t ch : text) {
        uint32_t code = 0;
        if (!encodeChar(c, ch, &code))
            return false;
        out.push_back(code);
    }
    if (!c.ligatures.empty())
        out = applyLigatures(c, out);
    return true;
}

// The key order: negative when a sorts before b. Without a table, bytes;
// otherwise weight by weight with ignorable characters skipped, a code
// inside the table sorting before one beyond it where they differ.
inline int compare(const Collation& c, const Codes& a, const Codes& b) {
    if (c.form == Form::Bytes && c.table.empty()) {
        for (size_t i = 0; i < a.size() && i < b.size(); ++i)
            if (a[i] != b[i])
                return a[i] < b[i] ? -1 : 1;
        return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
    }
    size_t i = 0;
    size_t j = 0;
    const uint32_t length = tableLength(c);
    for (;;) {
        while (i < a.size() && weight(c, a[i]) == 0)
            ++i;
        while (j < b.size() && weight(c, b[j]) == 0)
            ++j;
        if (i == a.size() || j == b.size())
            return i == a.size() && j == b.size() ? 0 : i == a.size() ? -1 : 1;
        const uint32_t wa = weight(c, a[i]);
        const uint32_t wb = weight(c, b[j]);
        if (wa != wb) {
            const bool aInside = a[i] < length;
            const bool bInside = b[j] < length;
            if (aInside != bInside)
                return aInside ? -1 : 1;
            return wa < wb ? -1 : 1;
        }
        ++i;
        ++j;
    }
}

// The weights of a key that count (ignorable characters left out).
inline Codes significant(const Collation& c, const Codes& key) {
    Codes out;
    for (uint32_t code : key)
        if (const uint32_t w = weight(c, code))
            out.push_back(w);
    return out;
}

// A LIKE pattern as weights: "%" any run, "_" any one character, literal
// characters of weight 0 left out.
struct Pattern {
    static constexpr int64_t kAny = -1;
    static constexpr int64_t kOne = -2;
    bool encodable = true;
    std::vector<int64_t> items;
};

// The literal text between wildcards is encoded as a whole, as a key is.
inline Pattern likePattern(const Collation& c, const std::u16string& text) {
    Pattern p;
    std::u16string literal;
    auto flush = [&]() {
        Codes codes;
        if (!encode(c, literal, codes))
            p.encodable = false;
        for (uint32_t code : codes)
            if (const uint32_t w = weight(c, code))
                p.items.push_back(w);
        literal.clear();
    };
    for (char16_t ch : text) {
        if (ch != u'%' && ch != u'_') {
            literal += ch;
            continue;
        }
        flush();
        p.items.push_back(ch == u'%' ? Pattern::kAny : Pattern::kOne);
    }
    flush();
    return p;
}

// The whole of the key's significant weights against the pattern.
inline bool likeMatches(const Pattern& p, const Codes& weights) {
    // reach[j]: the pattern's first i items can take the first j weights.
    std::vector<char> reach(weights.size() + 1, 0);
    reach[0] = 1;
    for (int64_t item : p.items) {
        std::vector<char> next(weights.size() + 1, 0);
        for (size_t j = 0; j <= weights.size(); ++j) {
            if (item == Pattern::kAny)
                next[j] = reach[j] || (j > 0 && next[j - 1]);
            else if (j > 0)
                next[j] = reach[j - 1] &&
                          (item == Pattern::kOne || static_cast<uint32_t>(item) == weights[j - 1]);
        }
        reach.swap(next);
    }
    return reach[weights.size()] != 0;
}

// An anagram's letters: "?" stands for any one letter, and a "%" and a
// number n that follow the letters allow a key to leave up to n of them
// (and of the blanks) unused. The letters between blanks are encoded as a
// text; a letter without a code is one no key holds, and the letters on
// either side of it are encoded apart. Letters of weight 0 do not count.
struct Letters {
    std::vector<uint32_t> weights;
    uint32_t blanks = 0;
    uint32_t missing = 0;
    uint32_t spare = 0; // n
};

inline Letters anagramLetters(const Collation& c, const std::u16string& text) {
    Letters l;
    const size_t percent = text.find(u'%');
    if (percent != std::u16string::npos)
        for (size_t i = percent + 1; i < text.size(); ++i)
            l.spare = l.spare * 10 + static_cast<uint32_t>(text[i] - u'0');
    std::u16string piece;
    auto flush = [&]() {
        Codes codes;
        encode(c, piece, codes);
        for (uint32_t code : codes)
            if (const uint32_t w = weight(c, code))
                l.weights.push_back(w);
        piece.clear();
    };
    for (size_t i = 0; i < text.size() && i < percent; ++i) {
        uint32_t code = 0;
        if (text[i] == u'?' || !encodeChar(c, text[i], &code)) {
            flush();
            ++(text[i] == u'?' ? l.blanks : l.missing);
            continue;
        }
        piece += text[i];
    }
    flush();
    return l;
}

// Each significant character of the key takes a letter of its weight, or
// else a blank; the key is an anagram when none is short and no more than
// n letters and blanks (those without a code among them) are left.
inline bool isAnagram(const Collation& c, const Letters& l, const Codes& key) {
    std::vector<uint32_t> left = l.weights;
    uint64_t blanks = l.blanks;
    for (uint32_t w : significant(c, key)) {
        const auto it = std::find(left.begin(), left.end(), w);
        if (it != left.end())
            left.erase(it);
        else if (blanks-- == 0)
            return false;
    }
    const uint64_t all = uint64_t(l.blanks) + l.weights.size() + l.missing;
    return std::min<uint64_t>(all, l.spare) >= blanks + left.size() + l.missing;
}

// A condition over the key of an entry.
struct Condition {
    enum Kind { Equals, Differs, Like, NotLike, Anagram, NotAnagram, And, Or, Not };
    Kind kind = Equals;
    std::u16string text;
    bool prefixNot = false; // NOT LIKE written as "NOT w LIKE"
    std::unique_ptr<Condition> left;
    std::unique_ptr<Condition> right;
};

inline bool holds(const Collation& c, const Condition& q, const Codes& key) {
    switch (q.kind) {
    case Condition::Equals:
    case Condition::Differs: {
        Codes text;
        const bool equal = encode(c, q.text, text) && compare(c, text, key) == 0;
        return equal == (q.kind == Condition::Equals);
    }
    case Condition::Like:
    case Condition::NotLike: {
        const Pattern p = likePattern(c, q.text);
        const bool like = p.encodable && likeMatches(p, significant(c, key));
        return p.encodable ? like == (q.kind == Condition::Like) : q.kind == Condition::NotLike;
    }
    case Condition::Anagram:
    case Condition::NotAnagram:
        return isAnagram(c, anagramLetters(c, q.text), key) == (q.kind == Condition::Anagram);
    case Condition::And:
        return holds(c, *q.left, key) && holds(c, *q.right, key);
    case Condition::Or:
        return holds(c, *q.left, key) || holds(c, *q.right, key);
    case Condition::Not:
        return !holds(c, *q.left, key);
    }
    return false;
}

// The condition as the text of a WHERE over the field w, literals quoted
// with their quotes doubled.
inline std::u16string whereText(const Condition& q) {
    auto literal = [](const std::u16string& text) {
        std::u16string out = u"'";
        for (char16_t ch : text) {
            out += ch;
            if (ch == u'\'')
                out += ch;
        }
        return out + u"'";
    };
    switch (q.kind) {
    case Condition::Equals:
        return u"w = " + literal(q.text);
    case Condition::Differs:
        return u"w <> " + literal(q.text);
    case Condition::Like:
        return u"w LIKE " + literal(q.text);
    case Condition::NotLike:
        return (q.prefixNot ? u"NOT w LIKE " : u"w NOT LIKE ") + literal(q.text);
    case Condition::Anagram:
        return u"w ANAGRAM_OF " + literal(q.text);
    case Condition::NotAnagram:
        return (q.prefixNot ? u"NOT w ANAGRAM_OF " : u"w NOT ANAGRAM_OF ") + literal(q.text);
    case Condition::And:
        return u"(" + whereText(*q.left) + u" AND " + whereText(*q.right) + u")";
    case Condition::Or:
        return u"(" + whereText(*q.left) + u" OR " + whereText(*q.right) + u")";
    case Condition::Not:
        return u"NOT (" + whereText(*q.left) + u")";
    }
    return {};
}

} // namespace querymodel
