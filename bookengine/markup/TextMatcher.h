#pragma once
// Finding a text in a book source between two positions, character by
// character as the text is read, optionally folding case (through the code
// page 1252 lower-case forms) and optionally whole words only, with a
// progress callback that may cancel.
//
// PlainTextMatcher compares the source's characters where they lie.
// HtmlTextMatcher reads tokens of the fragment automaton, so markup is
// passed over, references are decoded and tags that break the flow count as
// a space. What callers see differ between the two: the plain match ends
// after its last character, the HTML match at the end of the token that
// holds it; a whole-word match running up to the range end counts for the
// plain matcher, for the HTML matcher only when a separator follows before
// the end; the HTML matcher also matches across tags that do not break the
// flow ("x" in a B followed by "y" gives "xy") and inside elements whose
// content is not shown.

#include "bookengine/base/Lexer.h"
#include "bookengine/base/WideString.h"

#include <cstdint>
#include <vector>

class BookSource;

// The caller's watch over a search.
class MatchProgress {
public:
    virtual ~MatchProgress();
    // count: how far the search has come from its start; false stops it.
    virtual bool proceed(uint32_t count) = 0;
};

// The state of one search: the pattern and a ring of the last characters
// fed (pattern length + 2), with their positions when kept.
struct MatchPattern {
    bool foldCase = false;
    bool restart = true; // off in whole-word mode
    bool failed = false;
    WideString pattern;
    std::vector<char16_t> ring;
    std::vector<int32_t> positions;
    uint32_t ringSize = 0;
    uint32_t scan = 0;
    uint32_t write = 0;
    uint32_t patternIndex = 0;
    uint32_t start = 0;
};

class TextMatcher {
public:
    TextMatcher();
    virtual ~TextMatcher();
    TextMatcher(const TextMatcher&) = delete;
    TextMatcher& operator=(const TextMatcher&) = delete;

    // The matcher reads this source (not owned).
    virtual void attach(BookSource* source);
    // The next occurrence of the pattern in [start, end): true with its
    // positions. Otherwise *stopped tells why: 1 cancelled or failed, 0 the
    // range or the text used up (an empty pattern finds nothing, stopped
    // 0). An end beyond the text is the text's end.
    virtual bool find(const WideString& pattern, int32_t start, int32_t end, int32_t* matchStart,
                      int32_t* matchEnd, bool wholeWord, bool foldCase, bool* stopped) = 0;

    void setProgress(MatchProgress* progress) { m_progress = progress; }

    // The search state: a new pattern (folded with fold case), its ring
    // and, with positions, the position ring. False when memory runs out.
    bool setPattern(bool foldCase, bool restart, const WideString& pattern, bool withPositions);
    // Feeds one character: true when it completes a match (the state is
    // then cleared for the next).
    bool feedChar(char16_t c);
    // Starts the pattern afresh (a separator in whole-word mode).
    void clearPattern();

    // The form characters are compared in when folding.
    static char16_t foldChar(char16_t c);
    // Whole-word separators: punctuation and spaces by character class; a
    // character outside code page 1252 is one.
    static bool isSeparator(char16_t c);

protected:
    bool proceed(uint32_t count);
    // The text's end, or -1 when the source does not know it yet.
    int32_t clampEnd(int32_t end);

    BookSource* m_source = nullptr;
    MatchProgress* m_progress = nullptr;
    MatchPattern m_pattern;
};

class PlainTextMatcher : public TextMatcher {
public:
    PlainTextMatcher();
    ~PlainTextMatcher() override;
    void attach(BookSource* source) override;
    bool find(const WideString& pattern, int32_t start, int32_t end, int32_t* matchStart,
              int32_t* matchEnd, bool wholeWord, bool foldCase, bool* stopped) override;

private:
    Lexer m_lexer; // its input only: the chunks are read in place
};

class HtmlTextMatcher : public TextMatcher {
public:
    // Tokens between two releases of the chunks and progress reports.
    static constexpr uint32_t kTokensPerRound = 200;

    HtmlTextMatcher();
    ~HtmlTextMatcher() override;
    void attach(BookSource* source) override;
    bool find(const WideString& pattern, int32_t start, int32_t end, int32_t* matchStart,
              int32_t* matchEnd, bool wholeWord, bool foldCase, bool* stopped) override;

private:
    Lexer m_lexer;
    WideString m_space;
    WideString m_text;
};

// The matcher for a source's content kind: HTML for kind 2, plain text for
// any other; attached to the source. Null when memory runs out.
TextMatcher* createTextMatcher(BookSource* source);
