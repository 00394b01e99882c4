#include "bookengine/layout/TextMeasure.h"

#include "bookengine/base/CharProperties.h"
#include "bookengine/layout/DisplayList.h"
#include "bookengine/layout/TextMeasure.h"

#include "bookengine/layout/LayoutContext.h"
#include "bookengine/layout/Window.h"

#include <new>
#include <vector>

namespace {

// Categories up to this one are letters (upper and lower case).
constexpr unsigned kLastLetterCategory = 2;

char16_t lowerAt(const CharMetricsArray& m, uint32_t i) {
    return toLowerChar(m.at(i).character);
}

unsigned classAt(const CharMetricsArray& m, uint32_t i) {
    return charClass(m.at(i).character);
}

bool oneOf(char16_t c, const char* set) {
    for (; *set; ++set)
        if (c == static_cast<char16_t>(*set))
            return true;
    return false;
}

// One syllable, found backwards from the end index e within [start, e):
// false when no vowel lies before the consonants at e. Otherwise b is the
// syllable's first character; the character before it is marked when mark
// is set.
bool syllableStep(CharMetricsArray& m, uint32_t start, uint32_t e, bool mark, uint32_t* next) {
    uint32_t i = e;
    while (i > start && classAt(m, i - 1) == kCharClassConsonant)
        --i;
    uint32_t b = i;
    while (b > start && classAt(m, b - 1) == kCharClassVowel)
        --b;
    if (b == i)
        return false;

    bool cluster = false;
    if (b >= 2) {
        const char16_t c1 = lowerAt(m, b - 2);
        const char16_t c2 = lowerAt(m, b - 1);
        if (c2 == 'l') {
            b -= oneOf(c1, "bcfgp") ? 2 : 1;
            cluster = true;
        } else if (c2 == 'n') {
            b -= c1 == 'g' ? 2 : 1;
            cluster = true;
        } else if (c2 == 'r') {
            b -= oneOf(c1, "bcdfgptv") ? 2 : 1;
            cluster = true;
        }
    }
    if (b >= 2 && lowerAt(m, b - 1) == 'h') {
        const char16_t c = lowerAt(m, b - 2);
        if (c == 'c')
            b -= (b >= 3 && lowerAt(m, b - 3) == 's') ? 3 : 2;
        else if (oneOf(c, "pstw"))
            b -= 2;
        else
            b -= 1;
    } else if (!cluster && b > 0 && classAt(m, b - 1) == kCharClassConsonant) {
        --b;
    }
    if (b > 0 && mark)
        m.at(b - 1).hyphenPoint = 1;
    *next = b;
    return true;
}

void clearPoints(CharMetricsArray& m) {
    for (uint32_t i = 0; i < m.count(); ++i)
        m.at(i).hyphenPoint = 0;
}

} // namespace

bool isNoHyphenLanguage(uint16_t language) {
    const uint16_t primary = primaryLanguage(language);
    return primary == kLanguageChinese || primary == kLanguageJapanese ||
           primary == kLanguageKorean;
}

bool isLetterChar(char16_t character) {
    return charCategory(character) <= kLastLetterCategory;
}

bool isDashChar(char16_t character) {
    return charCategory(character) == kCategoryDash;
}

bool markSyllableBreaks(CharMetricsArray& m, uint16_t language) {
    clearPoints(m);
    const uint16_t primary = primaryLanguage(language);
    if (primary == kLanguageJapanese || primary == kLanguageKorean)
        return false;
    const uint32_t n = m.count();
    if (n == 0)
        return false;

    // The word's body: leading punctuation, then blanks; the same at the end.
    uint32_t start = 0;
    while (start < n && classAt(m, start) == kCharClassPunctuation)
        ++start;
    const uint32_t leading = start > 0 ? 1 : 0;
    while (start < n && classAt(m, start) == kCharClassSpace)
        ++start;
    uint32_t end = n;
    while (end > start && classAt(m, end - 1) == kCharClassPunctuation)
        --end;
    const uint32_t trailing = end < n ? 2 : 1;
    while (end > start && classAt(m, end - 1) == kCharClassSpace)
        --end;
    const uint32_t minimum = trailing + leading > 2 ? trailing + leading + 1 : 3;

    uint32_t e = end;
    uint32_t step = 1;
    for (;; ++step) {
        uint32_t next = 0;
        if (!syllableStep(m, start, e, step >= trailing, &next))
            break;
        e = next;
    }
    if (step < minimum) {
        clearPoints(m);
        return false;
    }

    bool any = false;
    bool first = true;
    for (uint32_t i = 0; i < n; ++i) {
        CharMetrics& c = m.at(i);
        if (!c.hyphenPoint)
            continue;
        if ((first && leading) || i < 2)
            c.hyphenPoint = 0;
        else
            any = true;
        first = false;
    }
    return any;
}

// ---------------------------------------------------------------------------
// The layout context's text styles and word breakers

namespace {

// Characters of a word read past the last measured one, for the syllable
// rules; a word that runs on further is not hyphenated at syllables.
constexpr uint32_t kSyllableLookahead = 256;
// A run cut by a breaker has its rest measured when it is no longer.
constexpr uint32_t kMeasuredRestLimit = 256;

int32_t widthOf(Window* window, const char16_t* text, uint32_t length) {
    Size size;
    if (!window || !window->measureText(text, length, size))
        return 0;
    return size.width;
}

} // namespace

// The characters of the word between two marks, measured in their styles
// as far as the line needs them: measuring stops after the first character
// whose right edge reaches the remaining width. The characters after it
// are read, unmeasured, up to the end of the word (complete) or the
// lookahead. Each measured character keeps the width of "-" in its style.
struct WordCharacters {
    WordCharacters() : metrics(kCharMetricsBlockShift) {}
    CharMetricsArray metrics;
    std::vector<int32_t> hyphenWidths; // one per measured character
    uint32_t measured = 0;
    bool complete = false;
    bool styled = false; // a style of the word was applied to the window

    // Empty for the next word, the storage kept.
    void clear() {
        metrics.clear();
        hyphenWidths.clear();
        measured = 0;
        complete = false;
        styled = false;
    }
};

namespace {

// The characters of a word between two marks, one at a time, with the
// styles met on the way applied to the m_context.window(while `styles` is set) and
// the width of "-" in the style in force.
class WordWalk {
public:
    WordWalk(LayoutContext& context, const DisplayListMark& start, const DisplayListMark& end)
        : m_context(context), m_mark(start), m_end(end) {
        m_hyphen = widthOf(context.drawTarget(), u"-", 1);
    }

    // On to the next character; false at the end of the word, or when a
    // record is missing (failed).
    bool next() {
        if (m_run) {
            if (++m_offset < m_run->text.length())
                return true;
            m_run = nullptr;
            m_mark.next();
        }
        for (; !m_mark.atEnd() && m_mark.index() < m_end.index(); m_mark.next()) {
            const int32_t kind = m_mark.currentKind();
            if (kind == kDisplayTextRun) {
                const TextRun* run = m_mark.entryOf<TextRun>();
                if (!run) {
                    m_failed = true;
                    return false;
                }
                if (run->text.length() > 0) {
                    m_run = run;
                    m_offset = 0;
                    return true;
                }
            } else if (kind == kDisplayTextStyle && styles) {
                if (const TextStyle* style = m_mark.entryOf<TextStyle>()) {
                    m_context.applyTextStyle(*style);
                    m_styled = true;
                    m_hyphen = widthOf(m_context.drawTarget(), u"-", 1);
                }
            }
        }
        return false;
    }

    char16_t character() const { return m_run->text.data()[m_offset]; }
    // A one-character run has its measured width; other characters are
    // measured one by one.
    int32_t width() const {
        if (m_run->text.length() == 1)
            return m_run->width;
        return widthOf(m_context.drawTarget(), m_run->text.data() + m_offset, 1);
    }
    // Whether the character before this one in its run is a letter (none
    // at a run's start).
    bool letterBefore() const {
        return m_offset > 0 && isLetterChar(m_run->text.data()[m_offset - 1]);
    }
    int32_t hyphenWidth() const { return m_hyphen; }
    bool failed() const { return m_failed; }
    // Whether a style was applied to the window on the way.
    bool styled() const { return m_styled; }

    bool styles = true;

private:
    LayoutContext& m_context;
    DisplayListMark m_mark;
    const DisplayListMark& m_end;
    const TextRun* m_run = nullptr;
    uint32_t m_offset = 0;
    int32_t m_hyphen = 0;
    bool m_failed = false;
    bool m_styled = false;
};

} // namespace

TextMeasure::TextMeasure(LayoutContext& context) : m_context(context) {}

TextMeasure::~TextMeasure() = default;

void TextMeasure::applyTextStyle(const TextStyle& style) {
    if (!m_context.drawTarget())
        return;
    FontSpec spec;
    spec.size = static_cast<int8_t>(
        m_context.drawTarget()->fontSizeStep(m_context.settings().baseFontSize, style.sizeStep));
    spec.style = style.styleBits;
    spec.face = style.face ? style.face : m_context.settings().face;
    m_context.drawTarget()->setFontSpec(spec);
}

void TextMeasure::setTextColour(uint32_t colour) {
    if (!m_context.drawTarget())
        return;
    if (colour == kColourUnset)
        colour = m_context.settings().textColour;
    m_context.drawTarget()->setTextColor(colour & 0xFFFFFFu);
}

int32_t TextMeasure::fontSizeFor(const TextStyle& style) const {
    return m_context.settings().baseFontSize + style.sizeStep;
}

bool TextMeasure::measureWordCharacters(const DisplayListMark& wordStart,
                                        const DisplayListMark& wordEnd, int32_t remaining,
                                        WordCharacters& word) {
    WordWalk walk(m_context, wordStart, wordEnd);
    int32_t x = 0;
    bool measuring = true;
    while (walk.next()) {
        CharMetrics c;
        c.character = walk.character();
        if (measuring) {
            c.x = x;
            c.width = walk.width();
            x += c.width;
            word.hyphenWidths.push_back(walk.hyphenWidth());
            ++word.measured;
            if (x >= remaining) {
                measuring = false;
                walk.styles = false;
            }
        } else if (word.metrics.count() >= word.measured + kSyllableLookahead) {
            return true;
        }
        if (word.metrics.append(c) < 0)
            return false;
    }
    word.complete = !walk.failed();
    word.styled = walk.styled();
    return word.complete;
}

bool TextMeasure::splitWordAt(uint16_t language, const DisplayListMark& wordStart,
                              DisplayListMark& wordEnd, uint32_t characters, bool withHyphen,
                              int32_t hyphenWidth, int32_t& remaining, TextStyle& styleAfter,
                              bool& styled) {
    DisplayList* list = wordStart.list();
    if (!list)
        return false;
    DisplayListMark mark = wordStart;
    uint32_t seen = 0;
    for (; !mark.atEnd() && mark.index() < wordEnd.index(); mark.next()) {
        const int32_t kind = mark.currentKind();
        if (kind == kDisplayTextStyle) {
            if (const TextStyle* style = mark.entryOf<TextStyle>()) {
                styleAfter = *style;
                applyTextStyle(*style);
                styled = true;
            }
            continue;
        }
        if (kind != kDisplayTextRun)
            continue;
        TextRun* run = mark.entryOf<TextRun>();
        if (!run)
            return false;
        const uint32_t length = run->text.length();
        if (characters >= seen + length) {
            seen += length;
            continue;
        }
        // The cut falls inside this run, or at its start.
        const uint32_t keep = characters - seen;
        if (keep > 0) {
            TextRun rest;
            run->text.substring(rest.text, keep, length - keep);
            const uint32_t position = mark.currentPosition() + keep;
            WideString kept;
            run->text.substring(kept, 0, keep);
            run->text = kept;
            run->measure(*m_context.drawTarget());
            // The line builder measures a long rest itself, a line's worth.
            if (rest.text.length() <= kMeasuredRestLimit)
                rest.measure(*m_context.drawTarget());
            mark.next();
            if (!list->insertTextRunAt(mark, position & ~kDisplayGenerated, rest))
                return false;
        }
        break;
    }
    if (withHyphen && !isNoHyphenLanguage(language)) {
        BreakItem hyphen;
        hyphen.type = BreakItem::kHyphen;
        hyphen.parameter0 = static_cast<uint8_t>(hyphenWidth);
        if (!list->insertAt(mark, mark.currentPosition(), hyphen, true))
            return false;
        mark.next();
        remaining -= hyphenWidth;
    }
    wordEnd = mark;
    return true;
}

// Where a word is cut: after its first `characters` characters, with a
// hyphen of that width or none; `kept` is the width of the part that stays.
struct WordCut {
    uint32_t characters = 0;
    bool withHyphen = false;
    int32_t hyphenWidth = 0;
    int32_t kept = 0;
    bool styled = false; // the search applied a style of the word to the window
};

bool TextMeasure::findHyphenation(uint16_t language, const DisplayListMark& wordStart,
                                  const DisplayListMark& wordEnd, int32_t remaining, WordCut& cut) {
    if (!m_word)
        m_word.reset(new (std::nothrow) WordCharacters());
    if (!m_word)
        return false;
    WordCharacters& word = *m_word;
    word.clear();
    const bool measured = measureWordCharacters(wordStart, wordEnd, remaining, word);
    cut.styled = word.styled;
    if (!measured)
        return false;
    CharMetricsArray& m = word.metrics;

    // A dash already in the word, its right edge before the remaining width.
    int32_t point = -1;
    bool dash = false;
    for (uint32_t i = 1; i < word.measured; ++i) {
        const CharMetrics& c = m.at(i);
        if (c.x + c.width >= remaining)
            break;
        if (isDashChar(c.character)) {
            point = static_cast<int32_t>(i);
            dash = true;
        }
    }
    if (point < 0 && primaryLanguage(language) != kLanguageChinese && word.complete &&
        markSyllableBreaks(m, language)) {
        for (uint32_t i = 0; i < word.measured; ++i) {
            const CharMetrics& c = m.at(i);
            if (c.hyphenPoint && c.x + c.width + word.hyphenWidths[i] < remaining)
                point = static_cast<int32_t>(i);
        }
    }
    if (point < 0)
        return false;
    const uint32_t i = static_cast<uint32_t>(point);
    m.at(i).hyphenPoint = 1;
    cut.characters = i + 1;
    cut.withHyphen = !dash;
    cut.hyphenWidth = word.hyphenWidths[i];
    cut.kept = m.at(i).x + m.at(i).width;
    return true;
}

bool TextMeasure::findCharSplit(uint16_t language, const DisplayListMark& wordStart,
                                const DisplayListMark& wordEnd, int32_t remaining, WordCut& cut) {
    WordWalk walk(m_context, wordStart, wordEnd);
    int32_t sum = 0;
    uint32_t characters = 0;
    bool found = false;
    while (!found && walk.next()) {
        const int32_t width = walk.width();
        if (static_cast<int64_t>(remaining) <
            static_cast<int64_t>(sum) + width + walk.hyphenWidth()) {
            found = sum > 0;
            cut.characters = characters;
            cut.withHyphen = !isNoHyphenLanguage(language) && walk.letterBefore();
            cut.hyphenWidth = walk.hyphenWidth();
            cut.kept = sum;
            break;
        }
        sum += width;
        ++characters;
    }
    cut.styled = walk.styled();
    return found;
}

bool TextMeasure::breakWord(bool atCharacter, uint16_t language, const DisplayListMark& wordStart,
                            DisplayListMark& wordEnd, int32_t& remaining,
                            const TextStyle* startStyle, TextStyle& styleAfter) {
    if (!m_context.drawTarget())
        return false;
    // The window is touched only when the word has styles of its own; it
    // is left in the style in force after the break, or as it came.
    const TextStyle current = styleAfter;
    const TextStyle& first = startStyle ? *startStyle : current;
    bool styled = startStyle != nullptr;
    if (startStyle)
        applyTextStyle(*startStyle);
    WordCut cut;
    bool found = atCharacter ? findCharSplit(language, wordStart, wordEnd, remaining, cut)
                             : findHyphenation(language, wordStart, wordEnd, remaining, cut);
    styled = styled || cut.styled;
    if (found) {
        // The cut runs are measured again in their own styles.
        if (styled)
            applyTextStyle(first);
        TextStyle after = first;
        if (splitWordAt(language, wordStart, wordEnd, cut.characters, cut.withHyphen,
                        cut.hyphenWidth, remaining, after, styled)) {
            styleAfter = after;
            if (styled)
                applyTextStyle(after);
            remaining -= cut.kept;
            return true;
        }
    }
    styleAfter = current;
    if (styled)
        applyTextStyle(current);
    return false;
}

bool TextMeasure::hyphenateWord(uint16_t language, DisplayList& list,
                                const DisplayListMark& wordStart, DisplayListMark& wordEnd,
                                int32_t& remaining, const TextStyle* startStyle,
                                TextStyle& styleAfter) {
    (void)list; // the marks' list
    return breakWord(false, language, wordStart, wordEnd, remaining, startStyle, styleAfter);
}

bool TextMeasure::splitWordAtChar(uint16_t language, DisplayList& list,
                                  const DisplayListMark& wordStart, DisplayListMark& wordEnd,
                                  int32_t& remaining, const TextStyle* startStyle,
                                  TextStyle& styleAfter) {
    (void)list; // the marks' list
    return breakWord(true, language, wordStart, wordEnd, remaining, startStyle, styleAfter);
}
