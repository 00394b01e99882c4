// Where the pages of varied documents start, laid out to the end over
// sources that cut the text into chunks of 1, 5 and 64 units: the starts are
// the ones recorded for each document and view, whatever the chunks, so
// that a change in how lines are built, words hyphenated, tables measured
// or chunks read that moves a page shows here.

#include "bookengine/layout/LayoutContext.h"
#include "bookengine/markup/HtmlTokenizer.h"
#include "tests/bookengine/layout/MeasuringWindow.h"
#include "tests/bookengine/layout/TestContext.h"
#include "tests/bookengine/markup/MarkupTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Overrides only the answer about seeking; the constructors and the live() count that pageStarts
// checks come from the base.
class SeekingSource : public markuptest::CountingSource {
public:
    using CountingSource::CountingSource;
    bool cannotSeek() override { return false; }
};

struct View {
    int32_t width;
    int32_t height;
    uint32_t columns;
};

// Each call builds its own source, tokenizer, window and context, so no state passes from one
// chunk size to the next. The context is declared last and so destroyed first, before the objects
// it was set up with.
std::vector<uint32_t> pageStarts(const std::string& html, uint32_t step, const View& view,
                                 bool tablesNeedInline) {
    SeekingSource source(markuptest::u16(html), step);
    HtmlTokenizer tokenizer;
    tokenizer.setTablesNeedInline(tablesNeedInline);
    tokenizer.open(&source, 0);
    MeasuringWindow window;
    LayoutContext context;
    setUpTestContext(context, window, tokenizer, source, view.width, view.height);
    context.setColumnCount(view.columns);
    context.setColumnGap(8);
    std::vector<uint32_t> starts;
    // When open() fails the list stays empty, which fails the comparison in the test, since every
    // case records at least two starts.
    if (context.open())
        starts = layOutPageStarts(context, 200);
    // The context lets go of its sources and the tokenizer closes before live() is read; a count
    // above zero then means something is still held. EXPECT is used because an ASSERT cannot
    // return from a function with a result.
    context.releaseSources();
    tokenizer.close();
    EXPECT_EQ(source.live(), 0u);
    return starts;
}

std::string repeated(const std::string& part, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += part;
    return out;
}

struct Case {
    const char* name;
    std::string html;
    View view;
    // True only for the case whose outer table carries the inline attribute; the tables nested in
    // it do not.
    bool tablesNeedInline;
    // Offsets into the html, all of it ASCII, so characters and UTF-16 units count alike. The
    // first is 12 in each case, the length of "<html><body>", so changing any text before a
    // recorded start moves it.
    std::vector<uint32_t> starts;
};

TEST(PageStarts, VariedDocumentsStartTheirPagesWhereRecordedWhateverTheChunks) {
    // Long words make pages break inside them: a paragraph is 154 characters, so start 287 is 121
    // into the second, between "characteris" and "tically".
    const std::string words =
        repeated("<p>An <b>extraordinarily</b> unbelievable internationalisation of "
                 "counterrevolutionaries, well-established <i>characteristically</i> "
                 "incomprehensible.</p>",
                 6);
    const std::string nested =
        repeated("<tr><td>first cell with words<table><tr><td>inner words here</td><td>more "
                 "inner</td></tr><tr><td>row two</td></tr></table></td><td>second cell "
                 "text</td></tr>",
                 8);
    // The run of x has no space to break at. It covers offsets 450 to 749, so the last recorded
    // start, 663, falls inside it.
    const std::string mixed = "<h1>A heading</h1>" +
                              repeated("<ul><li>one item<li>two <i>items</i></ul>line<br>"
                                       "break<br><pre>  kept   spaces</pre>",
                                       5) +
                              std::string(300, 'x') + " after the long word";
    const std::vector<Case> cases = {
        {"words narrow",
         "<html><body>" + words + "</body></html>",
         {200, 160, 1},
         false,
         {12, 287, 569, 857}},
        {"words in three columns",
         "<html><body>" + words + "</body></html>",
         {600, 60, 3},
         false,
         {12, 287, 549, 811}},
        {"nested tables",
         "<html><body><table>" + nested + "</table>after</body></html>",
         {200, 160, 1},
         false,
         {12, 347, 676, 990}},
        {"nested tables inline",
         "<html><body><table inline>" + nested + "</table></body></html>",
         {600, 120, 2},
         true,
         {12, 1226}},
        {"mixed",
         "<html><body>" + mixed + "</body></html>",
         {200, 160, 1},
         false,
         {12, 192, 402, 663}},
    };
    // With a step of 1 every tag and word is split between chunks, yet the same list must come
    // out.
    for (const Case& c : cases)
        for (uint32_t step : {1u, 5u, 64u})
            EXPECT_EQ(pageStarts(c.html, step, c.view, c.tablesNeedInline), c.starts)
                << c.name << ", chunks of " << step;
}

} // namespace
