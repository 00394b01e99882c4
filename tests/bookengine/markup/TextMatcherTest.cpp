// The plain and the HTML text matcher: the same searches over both forms of
// a text, their documented differences, folding, whole words, cancellation
// and searches that start where an earlier one stopped.

#include "bookengine/markup/TextMatcher.h"
#include "tests/bookengine/markup/MarkupTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using markuptest::CountingSource;

struct Found {
    bool found;
    int32_t start;
    int32_t end;
    bool stopped;
};

Found search(TextMatcher& matcher, const std::u16string& pattern, int32_t start, int32_t end,
             bool wholeWord, bool foldCase) {
    WideString p;
    p.append(pattern.data(), static_cast<uint32_t>(pattern.size()));
    Found f{false, -1, -1, true};
    f.found = matcher.find(p, start, end, &f.start, &f.end, wholeWord, foldCase, &f.stopped);
    if (!f.found)
        f.start = f.end = -1;
    return f;
}

class Refuse : public MatchProgress {
public:
    bool proceed(uint32_t) override {
        ++calls;
        return false;
    }
    int calls = 0;
};

TEST(TextMatcher, PlainAndHtmlForms) {
    struct Case {
        const char16_t* pattern;
        bool wholeWord;
        bool foldCase;
        const char16_t* plain;
        int32_t plainStart; // -1: not found
        int32_t plainEnd;
        const char16_t* html;
        int32_t htmlStart;
        int32_t htmlEnd;
    };
    const Case cases[] = {
        {u"abd", false, false, u"abcabd", 3, 6, u"abcabd", 3, 6},
        {u"cat", true, false, u"cat, category", 0, 3, u"cat, category", 0, 4},
        {u"categ", true, false, u"cat, category", -1, -1, u"cat, category", -1, -1},
        // The HTML match ends with the token that holds it. A whole word up
        // to the range end counts for the plain matcher
        // only; the HTML one wants a separator after it.
        {u"category", true, false, u"cat, category", 5, 13, u"cat, category", -1, -1},
        {u"category", true, false, u"cat, category.", 5, 13, u"cat, <b>category</b>.", 8, 16},
        {u"\u00E9t\u00E9", false, true, u"x \u00C9T\u00C9", 2, 5, u"x &Eacute;T&Eacute;", 2, 19},
        {u"\u00E9t\u00E9", false, true, u"\u00C9t\u00E9", 0, 3, u"\u00C9t\u00E9", 0, 3},
        {u"\u0153", false, true, u"a\u0152b", 1, 2, u"a\u0152b", 1, 3},
        {u"\u00E9", false, false, u"\u00C9", -1, -1, u"\u00C9", -1, -1},
        {u"cat", true, false, u"\u732Bcat.", 1, 4, u"\u732Bcat.", 1, 5},
        // The HTML form decodes references and reads tags as the flow has them.
        {u"a&b", false, false, u"a&b", 0, 3, u"a&amp;b", 0, 7},
        {u"end start", false, false, u"end start", 0, 9, u"<p>end</p>start", 3, 15},
        {u"end start", false, false, u"end  start", -1, -1, u"<p>end</p><p>start", -1, -1},
        {u"xy", false, false, u"xy", 0, 2, u"<b>x</b>y", 3, 9},
        {u"", false, false, u"abc", -1, -1, u"abc", -1, -1},
    };
    for (const Case& c : cases) {
        for (uint32_t step : {1u, 2u, 5u, 100u}) {
            CountingSource plain(c.plain, step, 1);
            std::unique_ptr<TextMatcher> plainMatcher(createTextMatcher(&plain));
            // The range end beyond the text is the text's end.
            const Found p = search(*plainMatcher, c.pattern, 0, 1000, c.wholeWord, c.foldCase);
            EXPECT_EQ(p.start, c.plainStart)
                << step << " " << markuptest::printable(std::u16string(c.plain));
            EXPECT_EQ(p.end, c.plainEnd)
                << step << " " << markuptest::printable(std::u16string(c.plain));
            EXPECT_FALSE(p.stopped);

            CountingSource html(c.html, step, 2);
            std::unique_ptr<TextMatcher> htmlMatcher(createTextMatcher(&html));
            const Found h = search(*htmlMatcher, c.pattern, 0, 1000, c.wholeWord, c.foldCase);
            EXPECT_EQ(h.start, c.htmlStart)
                << step << " " << markuptest::printable(std::u16string(c.html));
            EXPECT_EQ(h.end, c.htmlEnd)
                << step << " " << markuptest::printable(std::u16string(c.html));
            EXPECT_FALSE(h.stopped);
        }
    }
}

TEST(TextMatcher, RangesCancellationAndTheNextSearch) {
    const std::u16string text = u"one two three two";
    CountingSource plain(text, 4, 1);
    PlainTextMatcher matcher;
    matcher.attach(&plain);
    // From inside the first chunk on into the next; the range end is kept.
    Found f = search(matcher, u"two", 2, 17, false, false);
    EXPECT_TRUE(f.found);
    EXPECT_EQ(f.start, 4);
    f = search(matcher, u"two", 5, 17, false, false);
    EXPECT_EQ(f.start, 14);
    f = search(matcher, u"two", 5, 16, false, false);
    EXPECT_FALSE(f.found);
    EXPECT_FALSE(f.stopped);
    EXPECT_EQ(plain.live(), 0u);

    Refuse refuse;
    matcher.setProgress(&refuse);
    f = search(matcher, u"one", 0, 17, false, false);
    EXPECT_FALSE(f.found);
    EXPECT_TRUE(f.stopped);
    EXPECT_EQ(refuse.calls, 1);

    // A search that stops inside a tag leaves the next one, from a later
    // word, reading text.
    const std::u16string html = u"<body>one <b class=x>two</b> three four</body>";
    CountingSource source(html, 6, 2);
    HtmlTextMatcher htmlMatcher;
    htmlMatcher.attach(&source);
    f = search(htmlMatcher, u"two", 0, static_cast<int32_t>(html.find(u"class")), false, false);
    EXPECT_FALSE(f.found);
    EXPECT_FALSE(f.stopped);
    const int32_t three = static_cast<int32_t>(html.find(u"three"));
    f = search(htmlMatcher, u"three", three, static_cast<int32_t>(html.size()), true, false);
    EXPECT_TRUE(f.found);
    EXPECT_EQ(f.start, three);
    EXPECT_EQ(f.end, three + 5);
    htmlMatcher.setProgress(&refuse);
    f = search(htmlMatcher, u"one", 0, static_cast<int32_t>(html.size()), false, false);
    EXPECT_FALSE(f.found);
    EXPECT_TRUE(f.stopped);
}

} // namespace
