// End to end: the first pages of a generated VELA book (text, a justified
// paragraph, a picture record, a table that crosses a page) laid out
// through the session's layout context on the book's own source, on a
// window of fixed metrics: the measuring window and the raster window with
// the box font.

#include "bookengine/base/RecordDatabase.h"
#include "bookengine/layout/LayoutContext.h"
#include "bookengine/markup/HtmlTokenizer.h"
#include "bookengine/vela/VelaBook.h"
#include "bookengine/vela/VelaBookInfo.h"
#include "tests/bookengine/layout/HtmlPages.h"
#include "tests/bookengine/layout/PictureRecords.h"
#include "tests/bookengine/vela/VelaTestSupport.h"
#include "tests/fixtures/vela/VelaBookWriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The items of a screen that the test follows: line records with their
// alignment, texts, pictures with their record, table starts ("T*" a
// generated copy) and rows.
std::string outline(const ScreenLayout& screen) {
    std::string out;
    DisplayList& list = const_cast<DisplayList&>(screen.list());
    for (DisplayListMark mark(&list); !mark.atEnd(); mark.next()) {
        const bool generated = (mark.currentEntry() & kDisplayGenerated) != 0;
        switch (mark.currentKind()) {
        case kDisplayLineRecord:
            if (const LineRecord* line = mark.entryOf<LineRecord>())
                out += "\n" + std::string(line->format.alignment == 4 ? "J" : "L") + ":";
            break;
        case kDisplayTextRun:
            if (const TextRun* run = mark.entryOf<TextRun>())
                out += " " + std::string(run->text.data(), run->text.data() + run->text.length());
            break;
        case kDisplayEmbeddedItem:
            if (const EmbeddedItem* item = mark.entryOf<EmbeddedItem>())
                out += " [picture " + std::to_string(item->record) + "]";
            break;
        case kDisplayTableStart:
            out += generated ? " T*" : " T";
            break;
        default:
            break;
        }
    }
    return out;
}

// Every record of a screen that its geometry depends on, one a line: a
// line record as "line @start x y w h slack gaps flags align:" with the
// texts on it (a space for each space item), pictures with their record
// and size, table starts ("table*" a generated copy) with their visible
// box, and cells with their box.
std::string dump(const ScreenLayout& screen) {
    std::string out;
    DisplayList& list = const_cast<DisplayList&>(screen.list());
    for (DisplayListMark mark(&list); !mark.atEnd(); mark.next()) {
        const uint32_t entry = mark.currentEntry();
        switch (mark.currentKind()) {
        case kDisplayLineRecord:
            if (const LineRecord* line = mark.entryOf<LineRecord>())
                out += "\nline @" + std::to_string(entry & ~kDisplayGenerated) + " x" +
                       std::to_string(line->x) + " y" + std::to_string(line->y) + " w" +
                       std::to_string(line->availableWidth) + " h" + std::to_string(line->height) +
                       " slack" + std::to_string(line->slack) + " gaps" +
                       std::to_string(line->gapCount) + " flags" + std::to_string(line->flags) +
                       " align" + std::to_string(line->format.alignment) + ":";
            break;
        case kDisplayTextRun:
            if (const TextRun* run = mark.entryOf<TextRun>())
                out += std::string(run->text.data(), run->text.data() + run->text.length());
            break;
        case kDisplayBreakItem:
            if (const BreakItem* item = mark.entryOf<BreakItem>(); item && item->type == 6)
                out += " ";
            break;
        case kDisplayEmbeddedItem:
            if (const EmbeddedItem* item = mark.entryOf<EmbeddedItem>())
                out += "[picture " + std::to_string(item->record) + " " +
                       std::to_string(item->width) + "x" + std::to_string(item->height) + "]";
            break;
        case kDisplayTableStart:
            if (const TableStart* table = mark.entryOf<TableStart>())
                out += std::string("\ntable") + ((entry & kDisplayGenerated) ? "*" : "") + " x" +
                       std::to_string(table->visibleX) + " y" + std::to_string(table->visibleY) +
                       " w" + std::to_string(table->visibleWidth) + " h" +
                       std::to_string(table->visibleHeight);
            break;
        case kDisplayTableCell:
            if (const TableCell* cell = mark.entryOf<TableCell>())
                out += "\ncell x" + std::to_string(cell->box.x) + " y" +
                       std::to_string(cell->box.y) + " w" + std::to_string(cell->box.width) + " h" +
                       std::to_string(cell->box.height);
            break;
        default:
            break;
        }
    }
    return out;
}

// A generated VELA book whose text is one page of HTML, opened in the
// session's layout context on the book's source, with record 1 a 16 x 16
// picture. The base format has no margins, indents or paragraph spacing.
class GeneratedBook {
public:
    static constexpr uint32_t kUniqueId = 0x5150;

    explicit GeneratedBook(Window* window) : m_window(window) {}

    bool open(const std::string& text, int32_t width, int32_t height) {
        fixtures::VelaBookSpec spec;
        spec.text = text;
        spec.codePage = 65001;
        spec.compression = fixtures::Compression::PalmDoc;
        spec.textRecordSize = 256; // the text spans several records
        spec.uniqueId = kUniqueId;
        const std::string path = folder.write("layout.vela", fixtures::buildVelaBook(spec).file());
        VelaBook* opened = nullptr;
        RecordDatabase* database = nullptr;
        const std::u16string wide(path.begin(), path.end());
        if (openVelaBook(&opened, wide.c_str(), &database) != 0)
            return false;
        book.reset(opened);
        records.records[1] = solidGif(16, 16, 200, 10, 10);
        tokenizer.open(book.get(), 0);
        context.setHeaderValues(6, 0, spec.uniqueId);
        context.setBookSource(book.get());
        context.setWindow(m_window);
        context.attachTokenizer(&tokenizer);
        context.setContentSource(&records, book.get());
        context.setViewRect(Rect(0, 0, width, height));
        ElementState settings;
        settings.style.sizeStep = kTestFontSize;
        settings.format = ParagraphFormat{};
        context.applySettings(settings);
        return context.open();
    }
    ~GeneratedBook() {
        context.releaseSources();
        tokenizer.close();
    }

    // Lays out the page that starts at position and gives its screen.
    ScreenLayout* layOut(uint32_t position) {
        context.setCurrentPosition(position);
        if (!context.layoutNextPage(position, false))
            return nullptr;
        ScreenLayout* screen = nullptr;
        return context.screenForPosition(0, position, &screen) ? screen : nullptr;
    }

    velatest::TempFolder folder;
    std::unique_ptr<VelaBook> book;
    RecordSource records; // the content source's picture records
    HtmlTokenizer tokenizer;
    SessionLayoutContext context;

private:
    Window* m_window;
};

// The same pages on the measuring window and on the raster window with the
// box font.
class VelaLayout : public OnBothWindows {};
INSTANTIATE_TEST_SUITE_P(Windows, VelaLayout, bothMetricsWindows(), metricsWindowName);

} // namespace

TEST_P(VelaLayout, TheFirstPagesOfABookThroughTheSessionContext) {
    std::string page = "<html><head><title>Book</title></head><body>"
                       "Opening words here."
                       "<p align=justify>aa bb cc dd ee ff gg hh ii jj kk ll mm nn oo pp</p>"
                       "<img recindex=00001>"
                       "<table inline>";
    for (int i = 0; i < 12; ++i)
        page += "<tr><td>row" + std::to_string(10 + i);
    page += "</table>Closing words.</body></html>";
    GeneratedBook generated(layoutWindow());
    ASSERT_TRUE(generated.open(page, 160, 120));
    SessionLayoutContext& context = generated.context;
    EXPECT_EQ(context.layoutKey(), GeneratedBook::kUniqueId);
    EXPECT_EQ(context.firstPageStart(), page.find("Opening"));

    // Three pages, each starting where the one before ended.
    std::vector<std::string> pages;
    std::vector<uint32_t> starts;
    uint32_t position = context.firstPageStart();
    for (int n = 0; n < 3; ++n) {
        ScreenLayout* screen = generated.layOut(position);
        ASSERT_NE(screen, nullptr) << n;
        pages.push_back(outline(*screen));
        starts.push_back(position);
        const PageRecord* next = context.findPageRecord(position, 2);
        if (n == 2 && !next)
            break;
        ASSERT_NE(next, nullptr) << n;
        EXPECT_EQ(next->pageNumber, n + 2);
        EXPECT_EQ(next->linkEnd, position);
        EXPECT_EQ(next->linkDirection, 2);
        ASSERT_GT(next->start, position);
        position = next->start;
    }
    // 20 characters fill the 160 pixels of a line; lines of text are 13
    // pixels, table rows 15 (a cell padding of 1 above and below): page 1
    // takes the text, the paragraph's three lines, the picture's line and
    // three rows, page 2 a copy of the table's start and eight rows, page 3
    // the copy, the last row and the text after the table.
    const std::vector<std::string> expected = {
        "\nL: Opening words here.\nJ: aa bb cc dd ee ff gg\nJ: hh ii jj kk ll mm nn\nJ: oo pp"
        "\nL: [picture 1] T\nL: row10\nL: row11\nL: row12",
        " T*\nL: row13\nL: row14\nL: row15\nL: row16\nL: row17\nL: row18\nL: row19\nL: row20",
        " T*\nL: row21\nL: Closing words."};
    EXPECT_EQ(pages, expected);
    ASSERT_EQ(starts.size(), 3u);
    EXPECT_EQ(context.lastPageNumber(), 3);
    EXPECT_EQ(context.lastPageStart(), starts[2]);
}

TEST_P(VelaLayout, TheFirstThreePagesOfABookMatchTheirLayoutWorkedOutByHand) {
    // No whitespace between tags, so every space item is a space of the
    // text; rows and cells closed by their end tags.
    std::string page = "<html><head><title>Book</title></head><body>"
                       "Opening words here."
                       "<p align=justify>one two six ten red big top cut sun</p>"
                       "<img recindex=00001>"
                       "<table inline>";
    for (int i = 10; i < 24; ++i)
        page += "<tr><td>row" + std::to_string(i) + "</td></tr>";
    page += "</table>Closing words.</body></html>";
    GeneratedBook generated(layoutWindow());
    ASSERT_TRUE(generated.open(page, 160, 120));
    SessionLayoutContext& context = generated.context;
    const auto at = [&page](const std::string& text) { return std::to_string(page.find(text)); };
    const auto row = [&page](int i) { return page.find("<tr><td>row" + std::to_string(i)); };

    // Each character is 8 pixels, so a line of the 160-pixel view holds 20;
    // a space is 8. A line of text is 13 high (ascent 10, descent 3); the
    // base format has no spacing, but a P without HEIGHT breaks a
    // paragraph before it and so gets 5 pixels of space before.
    //
    // Page 1, the first text after BODY:
    // - "Opening words here." is 19 characters, 152 pixels: 8 are left, no
    //   space trails; two spaces, and text last, so 3 gaps. The P start
    //   tag's paragraph end closes it: flag 1.
    // - The paragraph's line starts at its format, the P tag, 13 + 5 = 18
    //   high with the space before. Five
    //   three-letter words and their spaces are 5 x 32 = 160: "big" meets
    //   no room and is carried over, the trailing space's 8 is the slack,
    //   5 gaps, the last a space; wrapped: flag 2. Justified: alignment 4.
    // - "big top cut sun" is 4 x 24 + 3 x 8 = 120, 40 left; the P end tag
    //   ends the paragraph: flag 1, 4 gaps. Its line starts at "big", where
    //   the builder put the style again.
    // - The picture's line starts at the P end tag, where its items (the
    //   paragraph end, the parent's format and style) begin the next line.
    //   The 16 x 16 picture with a space of 1 on every side takes 18 of
    //   the width (142 slack, one gap for an object last) and sits on the
    //   baseline: 17 above, 1 below, so the line is 18 high; it holds no
    //   text: flag 64. The table's line break ends it.
    // - The table starts at 13 + 18 + 13 + 18 = 62. Its one column: "row10"
    //   is 40 wide, plus the default cell padding of 1 on either side, 42;
    //   the table takes its content's width. A row is 13 + 2 = 15 high; 58
    //   are left, so rows 10 to 12 fit (45) and the fourth (60) does not:
    //   the table is cut before row 13. A cell's line sits inside its padding
    //   (x 1, y + 1), 40 wide, filled exactly: slack 0, one gap, and the
    //   cell end (not a wrap) ends it.
    std::string page1 = "\nline @" + at("Opening") +
                        " x0 y0 w160 h13 slack8 gaps3 flags1 align0:Opening words here."
                        "\nline @" +
                        at("<p") +
                        " x0 y13 w160 h18 slack8 gaps5 flags2 align4:one two six ten red "
                        "\nline @" +
                        at("big") +
                        " x0 y31 w160 h13 slack40 gaps4 flags1 align4:big top cut sun"
                        "\nline @" +
                        at("</p>") +
                        " x0 y44 w160 h18 slack142 gaps1 flags64 align0:[picture 1 16x16]"
                        "\ntable x0 y62 w42 h45";
    for (int i = 0; i < 3; ++i)
        page1 += "\ncell x0 y" + std::to_string(62 + 15 * i) + " w42 h15\nline @" +
                 at("row" + std::to_string(10 + i)) + " x1 y" + std::to_string(63 + 15 * i) +
                 " w40 h13 slack0 gaps1 flags0 align0:row" + std::to_string(10 + i);
    // Page 2 starts at the row where the table was cut, with a copy of the
    // table's start at the top: eight rows fill its 120 pixels exactly,
    // rows 13 to 20; the ninth is cut again.
    std::string page2 = "\ntable* x0 y0 w42 h120";
    for (int i = 0; i < 8; ++i)
        page2 += "\ncell x0 y" + std::to_string(15 * i) + " w42 h15\nline @" +
                 at("row" + std::to_string(13 + i)) + " x1 y" + std::to_string(1 + 15 * i) +
                 " w40 h13 slack0 gaps1 flags0 align0:row" + std::to_string(13 + i);
    // Page 3: the copy, the last three rows (45 high), then the text after
    // the table from its end tag, whose format and style begin the line:
    // "Closing words." is 112 wide, 48 left, one space and text last, two
    // gaps; the end of the text ends it.
    std::string page3 = "\ntable* x0 y0 w42 h45";
    for (int i = 0; i < 3; ++i)
        page3 += "\ncell x0 y" + std::to_string(15 * i) + " w42 h15\nline @" +
                 at("row" + std::to_string(21 + i)) + " x1 y" + std::to_string(1 + 15 * i) +
                 " w40 h13 slack0 gaps1 flags0 align0:row" + std::to_string(21 + i);
    page3 +=
        "\nline @" + at("</table>") + " x0 y45 w160 h13 slack48 gaps2 flags0 align0:Closing words.";

    const std::vector<uint32_t> expectedStarts = {static_cast<uint32_t>(page.find("Opening")),
                                                  static_cast<uint32_t>(row(13)),
                                                  static_cast<uint32_t>(row(21))};
    const std::vector<std::string> expected = {page1, page2, page3};

    std::vector<std::string> pages;
    std::vector<uint32_t> starts;
    uint32_t position = context.firstPageStart();
    for (int n = 0; n < 3; ++n) {
        ScreenLayout* screen = generated.layOut(position);
        ASSERT_NE(screen, nullptr) << n;
        pages.push_back(dump(*screen));
        starts.push_back(position);
        const PageRecord* next = context.findPageRecord(position, 2);
        if (!next)
            break;
        position = next->start;
    }
    EXPECT_EQ(starts, expectedStarts);
    ASSERT_EQ(pages.size(), 3u);
    for (size_t n = 0; n < 3; ++n)
        EXPECT_EQ(pages[n], expected[n]) << "page " << n + 1;
    // The text ends on the third page.
    EXPECT_EQ(context.lastPageNumber(), 3);
    EXPECT_EQ(context.lastPageStart(), starts[2]);
}
