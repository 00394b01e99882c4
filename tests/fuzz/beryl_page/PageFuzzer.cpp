// A "page" record made of the input, as page 2 of a fixed three-page book
// whose other pages join words and paragraphs to it and link into it: the
// page built full and text-only and finished, its neighbours resolved
// against it, the book's text, iterator and positions, and an unflowed draw.
#include "bookengine/beryl/BerylLog.h"
#include "bookengine/beryl/BinXMLStream.h"
#include "bookengine/beryl/BylBook.h"
#include "bookengine/beryl/BylPage.h"
#include "bookengine/beryl/BylRasterCanvas.h"
#include "tests/fixtures/beryl/BerylFixtures.h"

#include <exception>
#include <sstream>
#include <string>
#include <vector>

using namespace BerylFixtures;

namespace {

// A slanted gradient, the same for any channel. In the 8 by 8 picture made below it peaks at 7 *
// 16 + 7 * 4 = 140, so the mask changes nothing there.
int grey(int x, int y, int) {
    return (x * 16 + y * 4) & 0xFF;
}

// The names a page record uses, so that the input's dictionary indexes mean
// something.
void nameEverything(BookBuilder& b) {
    // The input refers to names by index, so inserting or reordering names here changes what
    // existing inputs mean.
    for (const char* n :
         {"word",      "ocrText",  "firstGlyph", "link_id",  "bl",        "glyph",    "glyphID",
          "x",         "y",        "scale",      "links",    "title",     "page",     "rel",
          "type",      "id",       "row",        "href",     "dehyphen",  "rootID",   "stemPage",
          "stemID",    "sh",       "wordStems",  "paraCont", "paraStems", "region",   "img",
          "lb",        "w",        "h",          "startID",  "firstWord", "lastWord", "lastGlyph",
          "src",       "class",    "tocentry",   "_lb_",     "_link_",    "popup",    "menu",
          "container", "drawable", "external"})
        b.name(n);
}

// Builds the page before or after the input's page. The region node is made first because both the
// paragraph join and the page root need its id. Start ids are 1000 for page 1 and 3000 for page 3,
// which leaves the range between them to page 2.
std::string neighbour(BookBuilder& b, int32_t number) {
    PageBuilder p(b);
    p.word("_link_", 0, 1);
    p.word("near-", 0);
    p.glyph(1, 100, 100);
    p.link({"t", "popup", "container", "", 2, 0, 1});
    p.dehyphen(1, 2, 0, 20);
    const int32_t para = p.node("region", {{"lastWord", 2}, {"firstGlyph", 0}, {"lastGlyph", 1}});
    p.paraCont(para, 2, 1);
    p.setRoot(p.node("page", {{"startID", number * 1000}, {"w", 2000}, {"h", 2000}}, {para}));
    return p.build();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BylReader::setLogLevel(0);
    // Made once per process, since the picture does not depend on the input.
    static const std::string jpeg = makeJpeg(8, 8, 1, grey);
    BookBuilder b;
    // Names go in before any page is built, so that their indexes do not depend on what the
    // neighbours add.
    nameEverything(b);
    const auto g = BookBuilder::squareGlyph(30, 3);
    b.addGlyphRecord({g, g, g, g});
    b.addImage(jpeg);
    b.addPage(1, b.addPageRecord(neighbour(b, 1)));
    // The input is stored as raw bytes, with no check here, so the page reader is the first to
    // interpret it; an empty input gives an empty record.
    b.addPage(2, b.addPageRecord(std::string(reinterpret_cast<const char*>(data), size)));
    b.addPage(3, b.addPageRecord(neighbour(b, 3)));
    const std::string file = b.build();
    BinXML::MemoryStream stream(reinterpret_cast<const uint8_t*>(file.data()), file.size());
    try {
        BylReader::BYLBook book(stream);
        // The full page comes first, then the text-only one. Each pass has its own try, so a page
        // that fails to build one way is still tried the other way.
        for (bool textOnly : {false, true}) {
            try {
                std::shared_ptr<BylReader::AbstractPage> page = book.page(2, textOnly);
                if (!page)
                    continue;
                for (int32_t row = 0; row < page->wordCount() && row < 64; ++row)
                    page->wordText(row);
                std::ostringstream text;
                // The widest possible range, so that no position the input declares, even a
                // negative one, is left out by the bounds.
                page->writeText(text, INT32_MIN, INT32_MAX);
                if (!textOnly && page->root()) {
                    BylReader::RasterCanvas canvas(64, 64, 1);
                    // At 1 to 40 the 2000-unit page area drawn below takes 50 pixels, which fits
                    // the 64-pixel canvas.
                    canvas.setScale(1, 40);
                    page->root()->drawUnflowed(canvas, Rect(0, 0, 2000, 2000));
                    page->root()->minWidth();
                }
            } catch (const std::exception&) {
            }
            // Outside the inner try, so it also runs after a pass that threw; that pass's page
            // pointer is already out of scope.
            book.releaseChunks(true);
        }
        // Building these pages makes them resolve their joins and links against the input's page.
        // A failure on page 1 does not keep page 3 from being tried.
        for (int32_t number : {1, 3}) {
            try {
                book.page(number, false);
            } catch (const std::exception&) {
            }
        }
        // These steps share one try, so a throw from an earlier one skips those after it.
        try {
            std::ostringstream all;
            book.writeText(all, 0, INT32_MAX);
            for (auto it = book.wordIterator(); it->isValid(); it->next())
                it->text();
            // Lies between the neighbours' start ids of 1000 and 3000, so the answer depends on
            // the start id the input gives page 2.
            book.pageForPosition(2500);
            book.bookLength();
            book.pageItem(2, 0);
        } catch (const std::exception&) {
        }
    } catch (const std::exception&) {
    }
    return 0;
}
