#include "bookengine/beryl/BylBook.h"
#include "bookengine/beryl/BerylLog.h"
#include "bookengine/beryl/BinXMLExceptions.h"
#include "bookengine/beryl/BinXMLStream.h"
#include "bookengine/beryl/BylStylesheet.h"
#include "bookengine/beryl/CDrawJPEGImage.h"
#include "bookengine/beryl/CDrawVectorImage.h"
#include "tests/fixtures/beryl/BerylFixtures.h"
#include "tests/fixtures/beryl/QuietLog.h"

#include <gtest/gtest.h>

#include <memory>

using BerylFixtures::BookBuilder;
using BylReader::BYLBook;

namespace {

using BerylFixtures::QuietLog;

// A book read from memory, as the file readers see it.
struct OpenBook {
    explicit OpenBook(BookBuilder& builder)
        : bytes(toBytes(builder.build())), stream(bytes), book(stream) {}
    static std::vector<uint8_t> toBytes(const std::string& s) { return {s.begin(), s.end()}; }
    std::vector<uint8_t> bytes;
    BinXML::MemoryStream stream;
    BYLBook book;
};

int flat(int, int, int) {
    return 128;
}

} // namespace

TEST(BylBook, MetadataPagesAndLabels) {
    BookBuilder b;
    b.addMetadataRecord({{"Title", "First"}, {"Authors", "A. Writer"}});
    b.addMetadataRecord({{"Title", "Second"}});
    b.setPageRecords(3);
    for (int32_t id : {1, 2, 5})
        b.addPage(id, id == 5 ? 2 : id - 1);
    b.addLabel(1, "i");
    b.addLabel(2, "ii");
    b.addLabel(3, "ii");
    b.setCompress(true);
    OpenBook o(b);
    BYLBook& book = o.book;
    EXPECT_EQ(book.metadata("Title"), "Second"); // the later record wins
    EXPECT_EQ(book.metadata("Authors"), "A. Writer");
    EXPECT_EQ(book.metadata("Missing"), "");
    EXPECT_FALSE(book.hasMetadata("Missing")); // asking did not add it
    EXPECT_EQ(book.pageCount(), 3);            // the "page" records before the details
    EXPECT_EQ(book.unitsPerInch(), 1440);
    EXPECT_EQ(book.pageLabel(2), "2");
    EXPECT_EQ(book.pageForLabel("12a"), 12);
    EXPECT_EQ(book.pageForLabel("iv"), 0);

    book.LoadDetails();
    EXPECT_EQ(book.pageCount(), 5); // the highest "pages" id
    EXPECT_EQ(book.pageLabel(1), "i");
    EXPECT_EQ(book.pageLabel(4), "4");
    EXPECT_EQ(book.pageLabel(99), "5");
    EXPECT_EQ(book.pageForLabel("ii"), 2);
    EXPECT_EQ(book.pageForLabel("12a"), 12);
    // Running again changes nothing.
    book.LoadDetails();
    EXPECT_EQ(book.pageForLabel("ii"), 2);
}

TEST(BylBook, PageForPositionAndLength) {
    QuietLog quiet;
    BookBuilder b;
    b.addMetadataRecord({{"bookLength", "7000 words"}});
    b.addPage(1, 0);
    b.addPage(2, 1);
    b.addPage(3, 2);
    b.addStart(0, 1);
    b.addStart(500, 2);
    b.addStart(900, 3);
    OpenBook o(b);
    struct Case {
        int32_t position, page;
    } cases[] = {{0, 1}, {499, 1}, {500, 2}, {5000, 3}, {-1, 3}};
    for (const Case& c : cases)
        EXPECT_EQ(o.book.pageForPosition(c.position), c.page) << c.position;
    EXPECT_EQ(o.book.bookLength(), 7000);

    BookBuilder none;
    OpenBook n(none);
    EXPECT_EQ(n.book.bookLength(), INT32_MAX); // no length and no last page
}

TEST(BylBook, TopLevelFailureIsContained) {
    QuietLog quiet;
    // Without "dict" and "other" records the details load empty.
    const std::string bare = BerylFixtures::buildContainer({{"metadata", std::string("\x00", 1)}});
    std::vector<uint8_t> bytes(bare.begin(), bare.end());
    BinXML::MemoryStream s(bytes);
    BYLBook book(s);
    EXPECT_NO_THROW(book.LoadDetails());
    EXPECT_EQ(book.pageCount(), 0);
}

// A top-level document with a cycle, or nesting deeper than a walk may go,
// keeps the tables after it: the pages, labels and positions read as
// stored, and only the stylesheet branch that loops or nests too deep is
// refused.
TEST(BylBook, ALoopOrDeepNestingInTheTopLevelDocumentKeepsThePages) {
    QuietLog quiet;
    enum class Bad { Cycle, OwnChild, Deep, RootLoop };
    for (Bad bad : {Bad::Cycle, Bad::OwnChild, Bad::Deep, Bad::RootLoop}) {
        BookBuilder b;
        auto n = [&](const std::string& name,
                     std::vector<std::pair<std::string, std::string>> attributes,
                     std::vector<int32_t> children) {
            return b.element(name, attributes, children);
        };
        // 0 root: the bad stylesheet 1, then a sound one (2 to 4).
        std::vector<BerylFixtures::BinXMLWriter::Node> nodes = {
            n("book", {}, {1, 2}), n("stylesheet", {}, {}), n("stylesheet", {}, {3}),
            n("style", {{"type", "note"}}, {4}),
            n("rule", {{"attr", "display"}, {"value", "none"}}, {})};
        switch (bad) {
        case Bad::Cycle: // 1 -> 5 -> 1
            nodes[1].children = {5};
            nodes.push_back(n("stylesheet", {}, {1}));
            break;
        case Bad::OwnChild:
            nodes[1].children = {1};
            break;
        case Bad::Deep: // 1 -> 5 -> 6 ... nested 300 deep
            nodes[1].children = {5};
            for (int32_t i = 0; i < 300; ++i)
                nodes.push_back(n("stylesheet", {}, {6 + i}));
            nodes.back().children.clear();
            break;
        case Bad::RootLoop: // 1 leads back to the root
            nodes[1].children = {0};
            break;
        }
        b.setOtherDocument(nodes, 0);
        b.setPageRecords(2);
        b.addPage(1, 0);
        b.addPage(3, 1);
        b.addLabel(3, "iii");
        b.addStart(0, 1);
        b.addStart(700, 3);
        OpenBook o(b);
        BYLBook& book = o.book;
        const int label = static_cast<int>(bad);
        book.LoadDetails();
        EXPECT_EQ(book.pageCount(), 3) << label;
        EXPECT_EQ(book.pageLabel(3), "iii") << label;
        EXPECT_EQ(book.pageForLabel("iii"), 3) << label;
        EXPECT_EQ(book.pageForPosition(800), 3) << label;
        EXPECT_EQ(book.stylesheet().match({{"type", "note"}}),
                  (BylReader::AttributeMap{{"display", "none"}}))
            << label;
    }
}

TEST(BylBook, GlyphSetsBoxesAndOutlines) {
    QuietLog quiet;
    BookBuilder b;
    std::vector<BookBuilder::Glyph> first(256), second(45);
    first[0] = BookBuilder::squareGlyph(40, 10);
    second[44] = BookBuilder::squareGlyph(30, 5);
    second[44].w = 30;
    second[44].h = 45;
    second[10].w = 0; // zero width: a box of zero width
    second[10].h = 45;
    second[11].w = 5;
    second[11].dpi = 0; // no dpi: nonexistent
    second[12] = BookBuilder::squareGlyph(30, 5);
    second[12].contourEnds = {3, 2}; // broken contours: no outline
    b.addGlyphRecord(first);
    b.addGlyphRecord(second);
    OpenBook o(b);
    BYLBook& book = o.book;
    book.LoadDetails();

    EXPECT_EQ(book.glyphBox(300), Rect(0, 0, 144, 216)); // record 1, row 44
    EXPECT_EQ(book.glyphBox(256 + 10), Rect(0, 0, 0, 216));
    EXPECT_EQ(book.glyphBox(256 + 11), Rect());
    EXPECT_EQ(book.glyphBox(256 + 45), Rect()); // beyond the table
    EXPECT_EQ(book.glyphBox(-1), Rect());
    EXPECT_EQ(book.glyphImage(-1, 0), nullptr);
    EXPECT_EQ(book.glyphImage(256 + 12, 0), nullptr);
    EXPECT_EQ(book.glyphImage(600, 0), nullptr); // no such record

    // The last glyph row takes its points up to the end of the table.
    std::shared_ptr<BylReader::Img> img = book.glyphImage(300, 0);
    ASSERT_TRUE(img);
    EXPECT_STREQ(img->kind, "vector");
    EXPECT_EQ(img->height, 216);
    auto* outline = dynamic_cast<CDraw::VectorImage*>(img->image.get());
    ASSERT_TRUE(outline);
    EXPECT_EQ(outline->points().size(), 12u);

    // The same Img while held; a new one after release, without a miss.
    const int64_t misses = book.cacheStatistics()["glyphCacheMiss"];
    EXPECT_EQ(book.glyphImage(300, 0), img);
    EXPECT_GT(book.cacheStatistics()["glyph_vertex_size"], 0);
    img.reset();
    book.releaseChunks(false);
    std::shared_ptr<BylReader::Img> again = book.glyphImage(300, 0);
    ASSERT_TRUE(again);
    EXPECT_EQ(book.cacheStatistics()["glyphCacheMiss"], misses);
    EXPECT_GT(book.cacheStatistics()["glyph_chunk_size"], 0);

    // A square glyph drawn into an 8-bit raster covers only its box.
    CDraw::RasterImage target(40, 40, 1, CDraw::Color{255, 255, 255});
    book.glyphImage(0, 0)->image->draw(target, Rect(0, 0, 40, 40), 0);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            const uint8_t v = target.pixels()[y * target.stride() + x];
            if (x < 10 || x >= 30 || y < 10 || y >= 30) {
                ASSERT_EQ(v, 255) << x << "," << y;
            }
        }
}

TEST(BylBook, GlyphBudgetDropsUntouchedThenAllSets) {
    BookBuilder b;
    // Together the sets are well over the budget.
    std::vector<BookBuilder::Glyph> glyphs(256, BookBuilder::squareGlyph(40, 10));
    for (int k = 0; k < 24; ++k)
        b.addGlyphRecord(glyphs);
    OpenBook o(b);
    BYLBook& book = o.book;
    book.LoadDetails();
    auto held = book.glyphSet(0);
    const int64_t one = held->size();
    ASSERT_GT(one * 24, BYLBook::kGlyphBudget);
    int64_t most = 0;
    for (int k = 0; k < 24; ++k) {
        book.glyphSet(k * 256);
        most = std::max(most, book.cacheStatistics()["glyph_chunk_size"]);
    }
    EXPECT_LE(most, BYLBook::kGlyphBudget + one);
    EXPECT_LT(book.cacheStatistics()["glyph_chunk_size"], 24 * one);
    // The set a caller holds lives on even when the cache dropped it.
    EXPECT_EQ(held->base, 0);
}

TEST(BylBook, ImagesAndColourImages) {
    BookBuilder b;
    const std::string grey = BerylFixtures::makeJpeg(8, 8, 1, flat);
    const std::string colour = BerylFixtures::makeJpeg(8, 8, 3, flat);
    b.addImage(grey);
    b.addImage(grey);
    b.addColor(colour);
    b.addColor("");
    OpenBook o(b);
    BYLBook& book = o.book;
    EXPECT_EQ(book.coverData(), grey);
    EXPECT_EQ(book.imageData(0), colour);
    EXPECT_EQ(book.imageData(1), grey); // empty colour record
    EXPECT_EQ(book.imageData(2), "");
    EXPECT_EQ(book.imageData(-1), "");
    EXPECT_EQ(book.image(2), nullptr);
    EXPECT_EQ(book.colorImage(2), nullptr);

    // Whichever is asked first decides what both give while it lives.
    auto c0 = book.colorImage(0);
    ASSERT_TRUE(c0);
    EXPECT_STREQ(c0->kind, "raster");
    EXPECT_EQ(book.image(0), c0);
    EXPECT_EQ(c0->image->dataSize(), static_cast<int64_t>(colour.size()));
    EXPECT_FALSE(static_cast<CDraw::RasterImage*>(c0->image.get())->multiply());
    c0.reset();
    auto g0 = book.image(0);
    EXPECT_EQ(g0->image->dataSize(), static_cast<int64_t>(grey.size()));
    EXPECT_EQ(book.colorImage(0), g0);
    auto c1 = book.colorImage(1);
    EXPECT_EQ(c1->image->dataSize(), static_cast<int64_t>(grey.size()));
    EXPECT_EQ(book.cacheStatistics()["image_data_size"], 2 * static_cast<int64_t>(grey.size()));
}
