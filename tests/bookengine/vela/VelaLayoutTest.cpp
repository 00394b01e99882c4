// End to end: the first pages of a generated VELA book (text, a justified
// paragraph, a picture record, a table that crosses a page) laid out
// through the session's layout context on the book's own source, on a
// window of fixed metrics.

#include "bookengine/base/RecordDatabase.h"
#include "bookengine/layout/LayoutContext.h"
#include "bookengine/markup/HtmlTokenizer.h"
#include "bookengine/vela/VelaBook.h"
#include "bookengine/vela/VelaBookInfo.h"
#include "tests/bookengine/layout/FixedMetricsWindow.h"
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
    DisplayList& list = const_cast<DisplayList&>(screen.list);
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

} // namespace

TEST(VelaLayout, TheFirstPagesOfABookThroughTheSessionContext) {
    std::string page = "<html><head><title>Book</title></head><body>"
                       "Opening words here."
                       "<p align=justify>aa bb cc dd ee ff gg hh ii jj kk ll mm nn oo pp</p>"
                       "<img recindex=00001>"
                       "<table inline>";
    for (int i = 0; i < 12; ++i)
        page += "<tr><td>row" + std::to_string(10 + i);
    page += "</table>Closing words.</body></html>";
    fixtures::VelaBookSpec spec;
    spec.text = page;
    spec.codePage = 65001;
    spec.compression = fixtures::Compression::PalmDoc;
    spec.textRecordSize = 256; // the text spans several records
    spec.uniqueId = 0x5150;
    velatest::TempFolder folder;
    const std::string path = folder.write("layout.vela", fixtures::buildVelaBook(spec).file());
    VelaBook* opened = nullptr;
    RecordDatabase* database = nullptr;
    const std::u16string wide(path.begin(), path.end());
    ASSERT_EQ(openVelaBook(&opened, wide.c_str(), &database), 0);
    std::unique_ptr<VelaBook> book(opened);

    RecordSource records; // the content source's picture records
    records.records[1] = solidGif(16, 16, 200, 10, 10);
    HtmlTokenizer tokenizer;
    tokenizer.open(book.get(), 0);
    MeasuringWindow window;
    SessionLayoutContext context;
    context.setHeaderValues(6, 0, spec.uniqueId);
    context.setBookSource(book.get());
    context.setWindow(&window);
    context.attachTokenizer(&tokenizer);
    context.setContentSource(&records, book.get());
    context.setViewRect(Rect(0, 0, 160, 120));
    ElementState settings;
    settings.style.sizeStep = kTestFontSize;
    context.applySettings(settings);
    ASSERT_TRUE(context.open());
    EXPECT_EQ(context.layoutKey(), 0x5150u);
    EXPECT_EQ(context.firstPageStart(), page.find("Opening"));

    // Three pages, each starting where the one before ended.
    std::vector<std::string> pages;
    std::vector<uint32_t> starts;
    uint32_t position = context.firstPageStart();
    for (int n = 0; n < 3; ++n) {
        context.setCurrentPosition(position);
        ASSERT_TRUE(context.layoutNextPage(position, false)) << n;
        ScreenLayout* screen = nullptr;
        ASSERT_TRUE(context.screenForPosition(0, position, &screen)) << n;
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
