// A book whose second page record and whose style rules are made of the
// input, laid out and rendered screen after screen (at most eight, so each
// input stays bounded in time) towards its end, from the first page or from
// the input's own, and then back from the end. Input: four setting bytes
// (window width and height, font size and where to start, columns and gap),
// two bytes of style text length, the style text (XML), then the page
// record. The book's other records are written once per process.
#include "bookengine/beryl/BerylLog.h"
#include "bookengine/beryl/BinXMLStream.h"
#include "bookengine/beryl/BylBook.h"
#include "bookengine/beryl/BylScreen.h"
#include "bookengine/beryl/BylStylesheet.h"
#include "bookengine/beryl/BylViewer.h"
#include "tests/fixtures/beryl/BerylFixtures.h"

#include <exception>
#include <sstream>
#include <string>
#include <vector>

using namespace BerylFixtures;

namespace {

void nameEverything(BookBuilder& b) {
    for (const char* n : {"word",       "ocrText",
                          "firstGlyph", "link_id",
                          "bl",         "glyph",
                          "glyphID",    "x",
                          "y",          "scale",
                          "links",      "title",
                          "page",       "rel",
                          "type",       "id",
                          "row",        "href",
                          "dehyphen",   "rootID",
                          "stemPage",   "stemID",
                          "sh",         "wordStems",
                          "paraCont",   "paraStems",
                          "region",     "img",
                          "lb",         "w",
                          "h",          "startID",
                          "firstWord",  "lastWord",
                          "lastGlyph",  "src",
                          "class",      "tocentry",
                          "_lb_",       "_link_",
                          "popup",      "container",
                          "footnote",   "sidebar",
                          "insert",     "chapterheading",
                          "copyrt",     "empty",
                          "extratokens"})
        b.name(n);
}

// The records of the book, the same for every input but the second page's,
// which the input gives.
struct BookParts {
    std::vector<BerylFixtures::Record> records;
    size_t second = 0;
    BookParts() {
        BookBuilder b;
        nameEverything(b);
        const auto g = BookBuilder::squareGlyph(30, 3);
        b.addGlyphRecord({g, g, g, g});
        b.addPage(1, b.addPageRecord(BerylFixtures::pageNaming(b, 2, 1000)));
        const int32_t page = b.addPageRecord(std::string());
        b.addPage(2, page);
        b.addPage(3, b.addPageRecord(BerylFixtures::pageNaming(b, 2, 3000)));
        records = b.records();
        int32_t pages = 0;
        while (records[second].type != "page" || pages++ != page)
            ++second;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BylReader::setLogLevel(0);
    if (size < 6)
        return 0;
    // Windows of up to 135 pixels a side: larger ones only draw more of the
    // same pixels.
    const int32_t width = 8 + data[0] / 2;
    const int32_t height = 8 + data[1] / 2;
    const int32_t font = 10 + (data[2] >> 1) * 4;
    const int32_t firstPage = (data[2] & 1) ? 1 : 2;
    const int32_t columns = 1 + (data[3] & 3);
    const int32_t gap = (data[3] >> 2) * 20;
    size_t styleLength = std::min<size_t>(size - 6, size_t(data[4]) | size_t(data[5]) << 8);
    const std::string styles(reinterpret_cast<const char*>(data + 6), styleLength);
    const std::string record(reinterpret_cast<const char*>(data + 6 + styleLength),
                             size - 6 - styleLength);

    static const BookParts* parts = new BookParts();
    std::vector<BerylFixtures::Record> records = parts->records;
    records[parts->second].data = record;
    const std::string file = BerylFixtures::buildContainer(records);
    BinXML::MemoryStream stream(reinterpret_cast<const uint8_t*>(file.data()), file.size());
    try {
        BylReader::BYLBook book(stream);
        BylReader::Viewer viewer(&book);
        viewer.setWindowSize(width, height);
        viewer.setFontSize(font);
        viewer.setColumnCount(columns);
        viewer.setGap(gap);
        // Rules that fail to load are left out whole.
        BylReader::MatchRule extra;
        bool loaded = false;
        try {
            std::istringstream text(styles);
            BylReader::loadXmlStylesheet(text, extra);
            loaded = true;
        } catch (const std::exception&) {
        }
        viewer.setStyles(loaded ? extra : BylReader::MatchRule());
        BylReader::ViewerInternals::Position at{firstPage, 0};
        for (int screen = 0; screen < 8; ++screen) {
            try {
                auto s = viewer.screenCache().get(false, at.page, at.id);
                s->canvas();
                s->screenLines();
                BylReader::ViewerInternals::Position next = s->nextPosition();
                if (next.page > book.pageCount())
                    break;
                at = next;
            } catch (const std::exception&) {
                break;
            }
        }
        // Backward from the end, as paging back starts.
        try {
            viewer.screenCache().get(true, book.pageCount(), 0)->canvas();
        } catch (const std::exception&) {
        }
    } catch (const std::exception&) {
    }
    return 0;
}
