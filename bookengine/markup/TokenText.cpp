/*
 * Turns the pieces of text a lexer has collected for its current token into strings, character
 * references and keyword values. A token lying in one piece is shared or read in place, while
 * several pieces are joined or walked in turn. References are first delimited by
 * findCharacterReference and then valued by decodeCharacterReference, both for the references
 * inside a text in readTokenText and for a token that is itself a reference in
 * decodeCollectedReference. Functions that return a token kind use kHtmlTokenEnd for a failed
 * allocation and kHtmlTokenNone when there is nothing to give. The pending pieces are left in the
 * lexer, so clearing them is up to the caller.
 */
#include "bookengine/markup/TokenText.h"

#include "bookengine/base/CharFolding.h"
#include "bookengine/base/CodePage.h"
#include "bookengine/base/Cp1252Mapping.h"
#include "bookengine/markup/HtmlTokenizer.h"

namespace {

// A reference is short: what the lexer's reference token can hold.
constexpr uint32_t kReferenceUnits = 300;

bool isAsciiAlnum(char16_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isQuote(char16_t c) {
    return c == '"' || c == '\'';
}

// The collected text as one contiguous run: the single piece's own units,
// or the pieces joined into the holder.
const char16_t* collectedText(const Lexer& lexer, WideString& holder, uint32_t* length) {
    // The result points into the lexer's piece or into holder, so it is good only while both stay
    // unchanged.
    if (const char16_t* one = lexer.singlePiece(length))
        return one;
    holder.setEmpty();
    if (!holder.reserve(lexer.pendingTextLength()) || !lexer.joinPending(holder)) {
        *length = 0;
        return nullptr;
    }
    *length = holder.length();
    return holder.data();
}

// The units appendCodePoint appends for a code point.
uint32_t codePointUnits(uint32_t codePoint, char16_t units[2]) {
    // Numbers in this range are read as code page 1252 bytes: 150 becomes U+2013, the en dash,
    // instead of a control character. 160 lies outside and stays a no-break space.
    if (codePoint >= 128 && codePoint <= 159)
        codePoint = fromCp1252Byte(static_cast<uint8_t>(codePoint));
    else if ((codePoint >= 9 && codePoint <= 13) || codePoint == 32)
        codePoint = ' ';
    return utf16Encode(codePoint, units);
}

// The units of a decoded reference's character.
uint32_t referenceUnits(uint32_t id, uint32_t codePoint, char16_t units[2]) {
    // Only a number without an entity of its own carries its code point; for other ids the code
    // point comes from the id.
    if (id == kNumericReference)
        return codePointUnits(codePoint, units);
    return utf16Encode(characterReferenceCodePoint(id), units);
}

bool appendReferenceCharacter(uint32_t id, uint32_t codePoint, WideString& out) {
    char16_t units[2];
    // The arguments are evaluated before append runs, so units is filled by the time it is read.
    return out.append(units, referenceUnits(id, codePoint, units));
}

// Readies out for total more units: emptied unless appending. True when
// there is nothing to add (a text that is not appended to is then cleared).
bool startOut(WideString& out, bool append, uint32_t total) {
    if (!append)
        out.setEmpty();
    if (total != 0)
        return false;
    if (!append)
        out.clear();
    return true;
}

} // namespace

// Finds the next '&' from the given index and how far its reference could reach, without judging
// whether it names anything. In "a&amp;b" the ampersand is at 1 and end is 6, just past the
// semicolon. A lone '&' gives a span of one unit, which decoding then refuses. The span is left
// untouched when there is no '&'.
bool findCharacterReference(const char16_t* text, uint32_t length, uint32_t from,
                            CharacterReferenceSpan* span) {
    if (!text || !span)
        return false;
    uint32_t i = from;
    while (i < length && text[i] != '&')
        ++i;
    if (i >= length)
        return false;
    span->ampersand = i;
    span->semicolon = false;
    span->numeric = false;
    for (++i; i < length; ++i) {
        const char16_t c = text[i];
        // A '#' is accepted at any place; decodeCharacterReference refuses the span unless it
        // comes first.
        if (c == '#') {
            span->numeric = true;
        } else if (c == ';') {
            span->semicolon = true;
            ++i;
            break;
        } else if (!isAsciiAlnum(c)) {
            // The stopping character is not part of the span, so in "&&lt;" the second '&' starts
            // a span of its own.
            break;
        }
    }
    span->end = i;
    return true;
}

// Returns 0 when the span is not a reference, and callers then keep its text. Otherwise it returns
// an entity's id, or kNumericReference with the value in *codePoint. A name leaves *codePoint as
// it was.
uint32_t decodeCharacterReference(const char16_t* text, uint32_t start, uint32_t end,
                                  bool semicolon, bool numeric, uint32_t* codePoint) {
    if (!text || end <= start)
        return 0;
    const uint32_t first = start + 1;
    const uint32_t last = semicolon ? end - 1 : end;
    if (last <= first)
        return 0;
    if (!numeric || text[first] != '#')
        return numeric ? 0 : lookupCharacterReferenceName(text + first, last - first);
    uint32_t i = first + 1;
    const bool hex = i < last && (text[i] == 'x' || text[i] == 'X');
    if (hex)
        ++i;
    // "&#;" and "&#x;" have no digits and stay text.
    if (i >= last)
        return 0;
    uint32_t value = 0;
    for (; i < last; ++i) {
        const char16_t c = text[i];
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        // One wrong digit refuses the whole reference: "&#12a;" stays text, since 'a' counts only
        // after an x.
        if (digit < 0)
            return 0;
        // Saturates beyond the last character: the value is refused anyway.
        if (value <= 0x10FFFF)
            value = value * (hex ? 16u : 10u) + static_cast<uint32_t>(digit);
    }
    // Zero, surrogates and values beyond Unicode still count as references, but as the replacement
    // character.
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        value = 0xFFFD;
    if (codePoint)
        *codePoint = value;
    if (value <= 0xFFFF) {
        // A number that has an entity takes the entity's id, so the special cases for
        // kReferenceShy and kReferenceZwnj hold for either spelling.
        const uint16_t id = findCharacterEntity(value);
        if (id != 0)
            return id;
    }
    return kNumericReference;
}

bool appendCodePoint(uint32_t codePoint, WideString& text) {
    char16_t units[2];
    return text.append(units, codePointUnits(codePoint, units));
}

// Only the first character decides, whatever follows it; an empty text counts as plain text.
int32_t firstCharKind(const WideString& text) {
    if (text.isEmpty())
        return kHtmlTokenText;
    return isBreakAnywhere(text.data()[0]) ? kHtmlTokenBreakText : kHtmlTokenText;
}

bool readTokenText(Lexer& lexer, WideString& out, bool decodeReferences, bool stripQuotes,
                   bool append) {
    if (!append && !stripQuotes) {
        // A single piece is shared as it stands.
        uint32_t n = 0;
        // Two units are too short for a reference, so such a text is shared even when decoding is
        // asked for.
        if (lexer.singlePiece(&n) && !(decodeReferences && n > 2)) {
            lexer.singlePieceSubstring(out, 0, n);
            return true;
        }
    }
    if (!decodeReferences && !stripQuotes) {
        // The pieces as they stand, straight into out: room for all of them
        // first, so that a failure leaves out as it was.
        const uint32_t total = lexer.pendingTextLength();
        if (startOut(out, append, total))
            return true;
        // The sum is checked in 64 bits before the 32-bit addition for reserve, which would wrap
        // around.
        if (static_cast<uint64_t>(out.length()) + total > UINT32_MAX ||
            !out.reserve(out.length() + total))
            return false;
        return lexer.joinPending(out);
    }
    // The pieces as this call sees them (shared, not copied).
    TypedSegmentedArray<WideString>& pending = lexer.pending();
    uint32_t count = pending.count();
    uint32_t firstFrom = 0; // units skipped at the first piece's start
    uint32_t lastCut = 0;   // units cut at the last piece's end
    if (stripQuotes && count > 0) {
        const WideString& last = pending.at(count - 1);
        // The end is trimmed before the start, so that one quote is not taken off twice. A last
        // piece that is only a quote is dropped whole.
        if (isQuote(last.lastChar())) {
            if (last.length() == 1)
                --count;
            else
                lastCut = 1;
        }
        if (count > 0) {
            const WideString& first = pending.at(0);
            // In a single piece the closing quote no longer counts: "" has one unit left, which
            // goes as the opening quote, and total becomes 0. The two quotes need not match, and a
            // text with only one of them loses that one.
            const uint32_t firstLength = first.length() - (count == 1 ? lastCut : 0);
            if (firstLength > 0 && isQuote(first.data()[0]))
                firstFrom = 1;
        }
    }
    uint32_t total = 0;
    for (uint32_t i = 0; i < count; ++i)
        total += pending.at(i).length();
    // Cannot fall below zero: both cuts are 0 when no piece is left, and a single piece gives up
    // its first unit only if one remains after lastCut.
    total -= firstFrom + lastCut;
    if (startOut(out, append, total))
        return true;
    if (count == 1 && !append && !(decodeReferences && total > 2)) {
        pending.at(0).substring(out, firstFrom, total);
        return true;
    }
    // Joined before decoding, because a reference may be spread over pieces, such as "&am" and
    // "p;".
    WideString joined;
    if (!joined.reserve(total))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        const WideString& piece = pending.at(i);
        const uint32_t from = i == 0 ? firstFrom : 0;
        const uint32_t to = piece.length() - (i + 1 == count ? lastCut : 0);
        if (to > from && !joined.append(piece.data() + from, to - from))
            return false;
    }
    if (!decodeReferences || total <= 2)
        return out.append(joined);
    const char16_t* text = joined.data();
    const uint32_t length = joined.length();
    uint32_t at = 0;
    CharacterReferenceSpan span;
    while (findCharacterReference(text, length, at, &span)) {
        if (span.ampersand > at && !out.append(text + at, span.ampersand - at))
            return false;
        uint32_t codePoint = 0;
        // No id is special here: a kReferenceShy adds its character, whereas
        // appendCollectedReference adds nothing for it.
        const uint32_t id = decodeCharacterReference(text, span.ampersand, span.end, span.semicolon,
                                                     span.numeric, &codePoint);
        if (id == 0) {
            // An unknown reference is kept exactly as written, with its '&' and any semicolon.
            if (!out.append(text + span.ampersand, span.end - span.ampersand))
                return false;
        } else if (!appendReferenceCharacter(id, codePoint, out)) {
            return false;
        }
        // The search goes on after the reference in the source text and never looks at decoded
        // output, so "&amp;lt;" becomes "&lt;" and is not decoded again.
        at = span.end;
    }
    return at >= length || out.append(text + at, length - at);
}

void decodeCollectedReference(const Lexer& lexer, CollectedReference* reference) {
    reference->id = 0;
    reference->length = 0;
    WideString holder;
    uint32_t length = 0;
    const char16_t* text = collectedText(lexer, holder, &length);
    uint32_t codePoint = 0;
    CharacterReferenceSpan span;
    // The token must be one reference from end to end. "&amp;x" has its span end at 5 with a
    // length of 6, so the id stays 0 and appendCollectedReference adds the text unchanged.
    if (text && length <= kReferenceUnits && findCharacterReference(text, length, 0, &span) &&
        span.ampersand == 0 && span.end == length)
        reference->id =
            decodeCharacterReference(text, 0, span.end, span.semicolon, span.numeric, &codePoint);
    const uint32_t id = reference->id;
    // With kReferenceShy the id is set but length stays 0, so the two must be looked at together.
    if (id == 0 || id == kReferenceShy)
        return;
    if (id == kReferenceZwnj) {
        reference->units[0] = 0x200C;
        reference->length = 1;
        return;
    }
    reference->length = referenceUnits(id, codePoint, reference->units);
}

// Tells from the decoded reference alone whether its character allows a break, before anything is
// appended.
bool CollectedReference::breaksText() const {
    if (id == kReferenceZwnj)
        return true;
    return id != 0 && id != kReferenceShy && length > 0 && isBreakAnywhere(units[0]);
}

int32_t appendCollectedReference(const Lexer& lexer, const CollectedReference& reference,
                                 WideString& out) {
    if (reference.id == 0) {
        // Not a reference: the text as it stands.
        WideString holder;
        uint32_t length = 0;
        const char16_t* text = collectedText(lexer, holder, &length);
        if (text && length && !out.append(text, length))
            return kHtmlTokenEnd;
        // The kind is that of the whole text in out, so what was there before an append decides
        // it.
        return firstCharKind(out);
    }
    if (reference.id == kReferenceShy)
        return kHtmlTokenNone;
    if (reference.id == kReferenceZwnj) {
        out.append(reference.units, 1);
        return kHtmlTokenBreakText;
    }
    // Nothing to add: the kind is that of the text already held, or none.
    if (reference.length == 0)
        return out.isEmpty() ? kHtmlTokenNone : firstCharKind(out);
    // One or two units: written in place, without append's checks for a
    // text of any length.
    const uint32_t at = out.length();
    char16_t* units = nullptr;
    // The buffer is sized for old and new units together; the new ones go in from at on, after the
    // existing text.
    if (!out.lockBuffer(at + reference.length, &units))
        return kHtmlTokenEnd;
    units[at] = reference.units[0];
    if (reference.length > 1)
        units[at + 1] = reference.units[1];
    // units[0] is the start of the whole text and not the unit just written, which agrees with
    // firstCharKind.
    return isBreakAnywhere(units[0]) ? kHtmlTokenBreakText : kHtmlTokenText;
}

int32_t readCharacterReference(Lexer& lexer, WideString& out, bool append) {
    if (!append)
        out.setEmpty();
    CollectedReference reference;
    decodeCollectedReference(lexer, &reference);
    return appendCollectedReference(lexer, reference, out);
}

int32_t readTextToken(bool append, Lexer& lexer, WideString& out) {
    // References stay undecoded here. When appending, the kind returned still follows the first
    // character already in out.
    if (!readTokenText(lexer, out, false, false, append))
        return kHtmlTokenEnd;
    return out.isEmpty() ? kHtmlTokenText : firstCharKind(out);
}

uint16_t lookupCollected(const Lexer& lexer, const KeywordTree& tree) {
    uint32_t n = 0;
    // The tree is recognised by its address: only the tree htmlNameTree returns takes the lookup
    // made for it.
    if (const char16_t* one = lexer.singlePiece(&n))
        return &tree == &htmlNameTree() ? lookupHtmlName(one, n)
                                        : lookupKeywordFolded(tree, one, n);
    const TypedSegmentedArray<WideString>& pieces = lexer.pending();
    if (pieces.count() == 0)
        return 0;
    // The cursor carries the place in the tree from piece to piece, so "bo" and "dy" are looked up
    // like "body" without joining them.
    int32_t cursor = static_cast<int32_t>(tree.root);
    uint16_t value = 0;
    for (uint32_t i = 0; i < pieces.count(); ++i) {
        const WideString& piece = pieces.at(i);
        if (piece.isEmpty())
            continue;
        // A negative cursor means the tree has no way on. More text then rules out a match, but
        // after the last piece the value found still stands.
        if (cursor < 0)
            return 0;
        // Each piece overwrites the value, so a keyword that is only the beginning of the name
        // does not count.
        value = continueKeywordFolded(tree, &cursor, piece.data(), piece.length());
    }
    return value;
}
