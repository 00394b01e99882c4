/*
 * Searches a book's text for a pattern, character by character, and gives the match as source
 * positions. The shared part keeps the pattern, a ring of the characters still in play and a
 * parallel ring of their positions; one search feeds it from plain text chunks, the other from the
 * tokens of a markup lexer. A matcher is attached to its source first, and find then sets up the
 * pattern afresh. In whole-word mode separators reset the comparison instead of being fed, and a
 * completed match waits as pending until what follows it is known.
 */
#include "bookengine/markup/TextMatcher.h"

#include "bookengine/base/CharProperties.h"
#include "bookengine/markup/ElementStyle.h"
#include "bookengine/markup/FragmentAutomaton.h"
#include "bookengine/markup/HtmlNames.h"
#include "bookengine/markup/HtmlTokenizer.h"
#include "bookengine/markup/TokenText.h"
#include "bookengine/reader/BookSource.h"

#include <new>

namespace {

// Passed to nextToken as the budget, so that no practical length cuts a token short.
constexpr int32_t kNoBudget = INT32_MAX;

} // namespace

MatchProgress::~MatchProgress() = default;

TextMatcher::TextMatcher() = default;
TextMatcher::~TextMatcher() = default;

void TextMatcher::attach(BookSource* source) {
    m_source = source;
}

char16_t TextMatcher::foldChar(char16_t c) {
    return toLowerUnicode(c);
}

bool TextMatcher::isSeparator(char16_t c) {
    const unsigned cls = charClass(c);
    return cls == kCharClassPunctuation || cls == kCharClassSpace;
}

// Without a progress object the search runs on; otherwise that object decides, given the distance
// covered so far.
bool TextMatcher::proceed(uint32_t count) {
    return !m_progress || m_progress->proceed(count);
}

// With no source, or one that gives a negative length, the end stays as the caller set it.
int32_t TextMatcher::clampEnd(int32_t end) {
    const int32_t length = m_source ? m_source->textLength() : -1;
    return length >= 0 && end > length ? length : end;
}

// The pattern is lowered here because feedChar folds the text's characters; both sides must be
// folded for them to compare equal. After false the pattern is not ready for use.
bool TextMatcher::setPattern(bool foldCase, bool restart, const WideString& pattern,
                             bool withPositions) {
    MatchPattern& p = m_pattern;
    p.foldCase = foldCase;
    p.restart = restart;
    p.pattern = pattern;
    if (foldCase && !p.pattern.toLowerCase())
        return false;
    // At most as many characters as the pattern has are in play at once, so with two slots more
    // write never catches up with start, and scan equal to write means that all kept characters
    // were compared.
    p.ringSize = p.pattern.length() + 2;
    try {
        p.ring.assign(p.ringSize, 0);
        if (withPositions)
            p.positions.assign(p.ringSize, 0);
        else
            p.positions.clear();
    } catch (const std::bad_alloc&) {
        // A ring size of 0 makes feedChar turn characters away before it reaches its modulo by
        // that size.
        p.ring.clear();
        p.positions.clear();
        p.ringSize = 0;
        return false;
    }
    clearPattern();
    return true;
}

void TextMatcher::clearPattern() {
    MatchPattern& p = m_pattern;
    // The old ring contents can stay, since only the slots from start up to write are compared.
    p.scan = p.write = p.patternIndex = p.start = 0;
    p.failed = false;
}

// The characters kept since the last candidate start are compared again
// from the next start when one differs (restart), or the rest of the word
// fails (whole-word mode).
bool TextMatcher::feedChar(char16_t c) {
    MatchPattern& p = m_pattern;
    if (p.failed || p.ringSize == 0)
        return false;
    if (p.foldCase)
        c = foldChar(c);
    p.ring[p.write] = c;
    p.write = (p.write + 1) % p.ringSize;
    const char16_t* pattern = p.pattern.data();
    const uint32_t length = p.pattern.length();
    while (p.scan != p.write) {
        const char16_t k = p.ring[p.scan];
        p.scan = (p.scan + 1) % p.ringSize;
        if (k == pattern[p.patternIndex]) {
            if (++p.patternIndex == length) {
                clearPattern();
                return true;
            }
        } else if (p.restart) {
            // With the pattern "aab" and the text "aaab", the third a differs from b: start moves
            // from 0 to 1, slots 1 and 2 are compared again and bring patternIndex back to 2, and
            // the final b completes the match.
            p.start = (p.start + 1) % p.ringSize;
            p.patternIndex = 0;
            p.scan = p.start;
        } else {
            // Stays set until clearPattern, which the searches call at the next separator.
            p.failed = true;
            return false;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// Plain text

PlainTextMatcher::PlainTextMatcher() = default;
PlainTextMatcher::~PlainTextMatcher() = default;

void PlainTextMatcher::attach(BookSource* source) {
    TextMatcher::attach(source);
    m_lexer.attach(source, 0);
}

// The pattern state outlives each chunk, so a match may begin in one chunk and end in a later one.
// *stopped tells a plain "not found" from a search that could not be set up, could not get a chunk
// or was halted by the progress object.
bool PlainTextMatcher::find(const WideString& pattern, int32_t start, int32_t end,
                            int32_t* matchStart, int32_t* matchEnd, bool wholeWord, bool foldCase,
                            bool* stopped) {
    bool ignored = false;
    if (!stopped)
        stopped = &ignored;
    *stopped = false;
    if (pattern.isEmpty())
        return false;
    if (!m_source || !setPattern(foldCase, !wholeWord, pattern, true)) {
        *stopped = true;
        return false;
    }
    end = clampEnd(end);
    if (start < 0)
        start = 0;
    if (start >= end)
        return false;
    MatchPattern& p = m_pattern;
    int32_t position = start;
    bool pending = false;
    int32_t pendingStart = 0;
    int32_t pendingEnd = 0;
    auto report = [&](int32_t from, int32_t to) {
        if (matchStart)
            *matchStart = from;
        if (matchEnd)
            *matchEnd = to;
        return true;
    };
    for (;;) {
        const bool goOn = proceed(static_cast<uint32_t>(position - start));
        *stopped = !goOn;
        // A pending word is still reported when the progress object halts the search, and *stopped
        // is then true together with a true result.
        if (!goOn)
            return wholeWord && pending && report(pendingStart, pendingEnd);
        uint32_t entry = 0;
        uint32_t index = 0;
        if (!m_lexer.findChunk(position, &entry, &index)) {
            *stopped = true;
            return false;
        }
        const TextChunk chunk = m_lexer.chunkOf(entry);
        // Computed in 64 bits, so that a chunk near the top of the position range does not
        // overflow the sum.
        const int64_t chunkEnd = static_cast<int64_t>(chunk.start) + chunk.textUnits;
        // Positions by unit: the source's own mapping unless it is one to one.
        const bool linear = m_source->runEnd(chunk.start, static_cast<int32_t>(chunk.length), 0) ==
                            chunk.start + static_cast<int64_t>(chunk.length);
        auto positionOf = [&](uint32_t unit) {
            return linear ? chunk.start + static_cast<int32_t>(unit)
                          : m_source->runEnd(chunk.start, static_cast<int32_t>(unit), 0);
        };
        // When the range ends inside this chunk, only the characters before that end are fed. A
        // negative answer from runStart leaves the limit at the whole chunk.
        uint32_t limit = chunk.length;
        if (chunkEnd > end) {
            const int32_t units = m_source->runStart(chunk.start, end, 0);
            if (units >= 0 && static_cast<uint32_t>(units) < limit)
                limit = static_cast<uint32_t>(units);
        }
        for (uint32_t i = index; i < limit; ++i) {
            const char16_t c = chunk.text[i];
            if (wholeWord && isSeparator(c)) {
                if (pending)
                    return report(pendingStart, pendingEnd);
                clearPattern();
                continue;
            }
            // Must come before feedChar, which moves write on: a character and its position share
            // one slot number.
            p.positions[p.write] = positionOf(i);
            // Read before the call because a match clears the pattern and sets start to 0.
            // Searching "a cat" for "cat" from 0 with one position per character, the a and the
            // space move start to slot 2, which holds position 2; the match is 2 to 5, the end
            // being exclusive.
            const uint32_t first = p.start;
            if (feedChar(c)) {
                const int32_t from = p.positions[first];
                const int32_t to = positionOf(i + 1);
                if (!wholeWord)
                    return report(from, to);
                // Not reported yet: for "cat" in "cats" the match is pending after the t, and the
                // s that follows drops it again.
                pendingStart = from;
                pendingEnd = to;
                pending = true;
            } else {
                pending = false;
            }
        }
        // A limit below the chunk's length means that the range end was reached, so the loop
        // finishes there.
        position = limit == chunk.length ? static_cast<int32_t>(chunkEnd) : end;
        m_lexer.releaseChunks(-1);
        if (position >= end)
            break;
    }
    // A match that ends at the range end counts as a whole word.
    return wholeWord && pending && report(pendingStart, pendingEnd);
}

// ---------------------------------------------------------------------------
// HTML

HtmlTextMatcher::HtmlTextMatcher() {
    m_lexer.setTables(fragmentAutomaton());
}

HtmlTextMatcher::~HtmlTextMatcher() {
    m_text.clear();
}

void HtmlTextMatcher::attach(BookSource* source) {
    // Emptied before the lexer moves to the new source, so that no text read from the old one
    // stays behind.
    m_text.clear();
    TextMatcher::attach(source);
    m_lexer.attach(source, 0);
}

// *stopped is true from the outset and cleared on the exits that count as a finished search, so
// every other return reports a stop without setting it.
bool HtmlTextMatcher::find(const WideString& pattern, int32_t start, int32_t end,
                           int32_t* matchStart, int32_t* matchEnd, bool wholeWord, bool foldCase,
                           bool* stopped) {
    bool ignored = false;
    if (!stopped)
        stopped = &ignored;
    *stopped = true;
    if (pattern.isEmpty()) {
        *stopped = false;
        return false;
    }
    if (!m_source || !setPattern(foldCase, !wholeWord, pattern, true))
        return false;
    if (m_space.isEmpty())
        m_space = WideString(u" ");
    end = clampEnd(end);
    MatchPattern& p = m_pattern;
    // Each search starts in content: one that stopped inside a tag must not
    // make the next read text as markup.
    m_lexer.clearPending();
    m_lexer.setInputPosition(start < 0 ? 0 : start);
    m_lexer.selectMode(kFragmentContentMode);
    uint32_t tokens = 0;
    uint32_t tag = 0;
    bool pending = false;
    int32_t pendingStart = 0;
    int32_t pendingEnd = 0;
    auto report = [&](int32_t from, int32_t to) {
        if (matchStart)
            *matchStart = from;
        if (matchEnd)
            *matchEnd = to;
        *stopped = false;
        return true;
    };
    for (;;) {
        const int32_t at = m_lexer.currentPosition();
        uint16_t code = 0;
        const int32_t result = m_lexer.nextToken(&code, kNoBudget);
        // The progress object is asked at the first token and then once per kTokensPerRound
        // tokens, which is also when chunks already read are given back.
        if (tokens == 0 || tokens == kTokensPerRound) {
            m_lexer.releaseChunks(m_lexer.currentEntry());
            tokens = 0;
            if (!proceed(static_cast<uint32_t>(at - start)))
                return false;
        }
        ++tokens;
        if (result == Lexer::kEndOfInput) {
            *stopped = false;
            return false;
        }
        if (result != Lexer::kToken)
            return false;
        const WideString* feed = nullptr;
        if (m_lexer.lastTokenFinal()) {
            switch (code) {
            case kFragmentTagOpen:
            case kFragmentEndTagOpen:
                // Forgets the previous tag's id, so that it cannot decide whether this tag breaks
                // the flow.
                tag = 0;
                break;
            case kFragmentName:
                tag = lookupCollected(m_lexer, htmlNameTree());
                break;
            case kFragmentTagEnd:
                // A tag that breaks the flow counts as a space, which keeps the words on its two
                // sides apart. Other tags feed nothing, so a word with such a tag inside it still
                // matches as one.
                if (isTagName(tag) && tagBreaksFlow(tag))
                    feed = &m_space;
                break;
            case kFragmentReference:
                m_text.setEmpty();
                // A reference that gives a single character of the space class is fed as U+0020,
                // so a space in the pattern matches it.
                if (readCharacterReference(m_lexer, m_text, false) != kHtmlTokenEnd)
                    feed = m_text.length() == 1 && charClass(m_text.data()[0]) == kCharClassSpace
                               ? &m_space
                               : &m_text;
                break;
            case kFragmentWord:
                if (readTokenText(m_lexer, m_text, false, false, false))
                    feed = &m_text;
                break;
            case kFragmentSpace:
                // The token feeds one space, whatever its length in the source.
                feed = &m_space;
                break;
            default:
                break;
            }
        }
        for (uint32_t i = 0; feed && i < feed->length(); ++i) {
            const char16_t c = feed->data()[i];
            if (wholeWord && isSeparator(c)) {
                if (pending)
                    return report(pendingStart, pendingEnd);
                clearPattern();
                continue;
            }
            // Counted from the token's start, so the character of a reference or the space of a
            // tag end gets the position where that token begins.
            p.positions[p.write] = at + static_cast<int32_t>(i);
            const uint32_t first = p.start;
            if (feedChar(c)) {
                const int32_t from = p.positions[first];
                // The end is where the lexer stands, behind the whole token that completed the
                // match; for a reference that takes in all its source characters.
                const int32_t to = m_lexer.currentPosition();
                if (!wholeWord)
                    return report(from, to);
                pendingStart = from;
                pendingEnd = to;
                pending = true;
            } else {
                pending = false;
            }
        }
        // Tested after the token has been fed, so a token that begins before the end of the range
        // is searched whole.
        if (m_lexer.currentPosition() >= end) {
            *stopped = false;
            return false;
        }
    }
}

// Text kind 2 gets the markup search; any other kind, and a null source, gets the plain one, whose
// find then gives false with *stopped set for want of a source. The caller owns the matcher, and
// null means that memory ran out.
TextMatcher* createTextMatcher(BookSource* source) {
    TextMatcher* matcher = nullptr;
    if (source && source->textKind() == 2)
        matcher = new (std::nothrow) HtmlTextMatcher();
    else
        matcher = new (std::nothrow) PlainTextMatcher();
    if (matcher)
        matcher->attach(source);
    return matcher;
}
