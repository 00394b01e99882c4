// Tables in laid-out pages: HTML read by the tokenizer, pages laid out one
// after another on the measuring window (8 pixels a character, lines 13
// high), the table records and rows checked on each page.

#include "tests/bookengine/layout/HtmlPages.h"

#include "bookengine/layout/LayoutContext.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Body text in a view of the size given, tables without INLINE.
bool openTables(HtmlPages& pages, const std::string& text, int32_t width = 400,
                int32_t height = 400) {
    pages.tablesNeedInline = false;
    return pages.openOn(HtmlPages::inBody(text), width, height);
}

// The records of a kind on a page, in order.
template <class R> std::vector<R> recordsOf(const DisplayList& list) {
    std::vector<R> out;
    for (uint32_t i = 0; i < list.kindCount(R::kKind); ++i)
        out.push_back(*static_cast<const R*>(list.recordAt(R::kKind, i)));
    return out;
}

std::vector<std::string> textsOf(const DisplayList& list) {
    std::vector<std::string> out;
    for (const TextRun& run : recordsOf<TextRun>(list))
        out.push_back(markuptest::printable(run.text));
    return out;
}

// The cases that hold on the raster window with the box font as on the
// measuring window.
class TableStepOnBothWindows : public OnBothWindows {};
INSTANTIATE_TEST_SUITE_P(Windows, TableStepOnBothWindows, bothMetricsWindows(), metricsWindowName);

TEST_P(TableStepOnBothWindows, ASpanningCellAndTheTableWidth) {
    HtmlPages html(layoutWindow());
    // 1-pixel borders from the table, the default padding of 1: the columns
    // are "aa" + 2 and "bbbb" + 2, with three borders across.
    ASSERT_TRUE(
        openTables(html, "<table inline border=1><tr><td>aa<td>bbbb<tr><td colspan=2>cc</table>"));
    std::vector<LaidOutPage> pages = html.layOut(2);
    ASSERT_EQ(pages.size(), 1u);
    const std::vector<TableStart> tables = recordsOf<TableStart>(*pages[0].list);
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0].visibleWidth, 18 + 34 + 3);
    EXPECT_EQ(tables[0].visibleHeight, 15 + 15 + 3);
    const std::vector<TableCell> cells = recordsOf<TableCell>(*pages[0].list);
    ASSERT_EQ(cells.size(), 3u);
    const int32_t x = tables[0].visibleX, y = tables[0].visibleY;
    EXPECT_EQ(cells[0].box.x - x, 1);
    EXPECT_EQ(cells[0].box.width, 18);
    EXPECT_EQ(cells[1].box.x - x, 20);
    EXPECT_EQ(cells[1].box.width, 34);
    EXPECT_EQ(cells[2].column, 0);
    EXPECT_EQ(cells[2].row, 1);
    EXPECT_EQ(cells[2].box.width, 53); // over both columns and the border between
    EXPECT_EQ(cells[2].box.y - y, 17);
    // The lines of a cell start inside its border and padding.
    const std::vector<LineRecord> lines = recordsOf<LineRecord>(*pages[0].list);
    bool found = false;
    for (const LineRecord& line : lines)
        found = found || (line.x == cells[1].box.x + 1 && line.y == cells[1].box.y + 1);
    EXPECT_TRUE(found);

    HtmlPages declared(layoutWindow());
    ASSERT_TRUE(openTables(
        declared,
        "<table inline border=1 width=20><tr><td>aa<td>bbbb<tr><td colspan=2>cc</table>"));
    pages = declared.layOut(1);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(recordsOf<TableStart>(*pages[0].list)[0].visibleWidth, 55); // raised to the minimums
}

TEST_P(TableStepOnBothWindows, ALongTableIsCutBetweenPagesAndEveryRowShownOnce) {
    HtmlPages html(layoutWindow());
    std::string rows;
    for (int i = 0; i < 60; ++i)
        rows += "<tr><td>r" + std::to_string(i) + "</td></tr>";
    ASSERT_TRUE(openTables(html, "<table inline>" + rows + "</table>after", 200, 200));
    const std::vector<LaidOutPage> pages = html.layOut(20);
    ASSERT_GE(pages.size(), 2u);
    std::vector<std::string> seen;
    for (size_t p = 0; p < pages.size(); ++p) {
        for (const std::string& text : textsOf(*pages[p].list))
            seen.push_back(text);
        if (p == 0)
            continue;
        // The next page goes on with a copy of the table's start.
        ASSERT_GT(pages[p].list->entryCount(), 0u);
        const DisplayEntry first = pages[p].list->entry(0);
        if (p + 1 < pages.size() || pages[p].list->kindCount(kDisplayTableStart)) {
            EXPECT_EQ(first.kind, kDisplayTableStart) << p;
            EXPECT_TRUE(first.position & kDisplayGenerated) << p;
        }
    }
    // Rows of 13 + 2 padding: 13 fit the 200 pixels of a page.
    EXPECT_EQ(textsOf(*pages[0].list).size(), 13u);
    std::vector<std::string> expected;
    for (int i = 0; i < 60; ++i)
        expected.push_back("r" + std::to_string(i));
    expected.push_back("after");
    EXPECT_EQ(seen, expected);
}

// What the list's check reports while a test runs: every edit or read at a
// mark that its list no longer matches.
class StaleMarkReports {
public:
    StaleMarkReports() {
        reports().clear();
        DisplayList::setStaleMarkReporter(&note);
    }
    ~StaleMarkReports() { DisplayList::setStaleMarkReporter(nullptr); }
    StaleMarkReports(const StaleMarkReports&) = delete;
    StaleMarkReports& operator=(const StaleMarkReports&) = delete;

    static std::vector<std::string>& reports() {
        static std::vector<std::string> all;
        return all;
    }

private:
    static void note(const char* edit, int32_t kind, uint32_t counter, uint32_t actual) {
        reports().push_back(std::string(edit) + ": kind " + std::to_string(kind) + " counter " +
                            std::to_string(counter) + ", " + std::to_string(actual) + " before it");
    }
};

TEST(TableStep, ATableCutAfterItsOnlyPlacedRowGoesOnFromWhereThatRowEndsAsPlaced) {
    // The first thing on a page 20 high: its first row, six lines at the
    // measuring width of 100, is taller than twice the page, so the table is
    // cut after it. Placed in its two columns the row breaks into more
    // lines, and the page goes on after the row as placed, not where the
    // measuring left it.
    std::string first, second;
    std::vector<std::string> expected;
    for (const char* word : {"aa", "bb", "cc", "dd", "ee", "ff", "gg", "hh", "ii", "jj", "kk", "ll",
                             "mm", "nn", "oo", "pp", "qq", "rr", "ss", "tt", "uu", "vv", "ww"}) {
        first += std::string(first.empty() ? "" : " ") + word;
        expected.push_back(word);
    }
    for (const char* word : {"oo", "pp", "qq", "rr", "ss", "tt", "uu", "vv", "ww", "xx"}) {
        second += std::string(second.empty() ? "" : " ") + word;
        expected.push_back(word);
    }
    expected.push_back("yy");
    StaleMarkReports stale;
    HtmlPages html;
    ASSERT_TRUE(openTables(html, "<table><tr><td>" + first + "<td>" + second + "<tr><td>yy</table>",
                           100, 20));
    const std::vector<LaidOutPage> pages = html.layOut(10);
    std::vector<std::string> seen;
    for (const LaidOutPage& page : pages)
        for (const std::string& text : textsOf(*page.list))
            seen.push_back(text);
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(StaleMarkReports::reports(), std::vector<std::string>());
}

TEST(TableStep, DamagedTablesEnd) {
    struct Case {
        const char* what;
        const char* html;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {"an unterminated table", "x<table inline><tr><td>aa<td>bb", {"x", "aa", "bb"}},
        {"a 2^31 column span", "<table inline><tr><td colspan=2147483648>aa</table>b", {"aa", "b"}},
        {"overlapping spans",
         "<table inline><tr><td>a<td rowspan=2>b<tr><td colspan=2>c</table>d",
         {"d"}},
        {"a table without rows", "<table inline></table>e", {"e"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HtmlPages t;
        ASSERT_TRUE(openTables(t, c.html));
        const std::vector<LaidOutPage> pages = t.layOut(5);
        std::vector<std::string> texts;
        for (const LaidOutPage& page : pages)
            for (const std::string& text : textsOf(*page.list))
                texts.push_back(text);
        EXPECT_EQ(texts, c.texts);
    }
}

} // namespace
