/*
 * Builds small books in memory, opens them as a BYLBook and checks the pages that come back, both
 * in full and in text-only form. A typical test fills a PageBuilder with word, glyph and link
 * rows, joins nodes into a tree, adds the page to a BookBuilder and wraps the result in a
 * BookFile. Expected identifiers, boxes and texts are worked out by hand from those rows. Later
 * tests cover words and paragraphs that run across pages, damaged or extreme records, page
 * caching, the word iterator, the stylesheet and drawing. Log output goes to stderr, where some
 * tests capture and count it, so they set the log level first.
 */
#include "bookengine/beryl/BylPage.h"
#include "bookengine/beryl/BerylLog.h"
#include "bookengine/beryl/BinXMLExceptions.h"
#include "bookengine/beryl/BinXMLStream.h"
#include "bookengine/beryl/BylBook.h"
#include "bookengine/beryl/BylRasterCanvas.h"
#include "bookengine/beryl/BylViewerFlag.h"
#include "bookengine/beryl/CDrawJPEGImage.h"
#include "platform/gdi/Gdi.h"
#include "tests/fixtures/beryl/BerylFixtures.h"
#include "tests/fixtures/beryl/MemoryBook.h"
#include "tests/fixtures/beryl/QuietLog.h"
#include "tests/fixtures/beryl/ReviewImage.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <climits>
#include <filesystem>
#include <functional>
#include <sstream>

using BerylFixtures::BookBuilder;
using BerylFixtures::PageBuilder;
using namespace BylReader;

namespace {

using Quiet = BerylFixtures::QuietLog;

// Keeps the built file and the opened book together, so the book can be used for as long as this
// object lives. Tests that check lifetimes put it in an inner scope and look at weak pointers
// after that scope ends.
struct BookFile : BerylFixtures::MemoryBook {
    explicit BookFile(BookBuilder& builder)
        : MemoryBook(builder.build()), book(*MemoryBook::book) {}
    // Hides the base member of the same name, which has to be dereferenced, so tests can write
    // f.book.page(...). The base is constructed before this reference is bound, which makes the
    // dereference in the constructor valid.
    BYLBook& book;
};

// Four square glyphs of 144 x 144 units.
void addGlyphs(BookBuilder& b) {
    // One shape is used four times, so a test may pick glyph numbers 0 to 3, often as g % 4, and
    // still work out boxes from the single size of 144.
    const auto g = BookBuilder::squareGlyph(30, 3);
    b.addGlyphRecord({g, g, g, g});
}

// The record has to be stored first, because the reference it gets is what the page number is
// mapped to. Number and reference are independent, so page numbers may have gaps.
int32_t addPage(BookBuilder& b, int32_t number, PageBuilder& p) {
    const int32_t ref = b.addPageRecord(p.build());
    b.addPage(number, ref);
    return ref;
}

// Runs f on a thread with a small stack: a walk that recursed once per page
// or per chain link would overflow it.
void onSmallStack(const std::function<void()>& f) {
    // The callable is handed over by address, which is sound because the join below comes before
    // this function returns. An ASSERT that fails inside f leaves f alone, not the test that
    // called this helper.
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 512 * 1024);
    pthread_t thread;
    auto run = [](void* arg) -> void* {
        (*static_cast<const std::function<void()>*>(arg))();
        return nullptr;
    };
    // pthread_create takes a plain void pointer, hence the const_cast; run turns it back into a
    // pointer to const, so the callable is not changed through it.
    ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&f)), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

// The search resumes one character after the start of the last match, so overlapping matches are
// counted separately: "aa" occurs twice in "aaa".
size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// A flat picture of one value has no edges for JPEG to blur, so a pixel drawn from it can later be
// compared with 100 within a small tolerance.
int grey(int, int, int) {
    return 100;
}
// Component 0 is bright and the others dark, which gives colour data that cannot equal the bytes
// of the grey picture stored for the same image.
int red(int, int, int c) {
    return c == 0 ? 250 : 10;
}

} // namespace

TEST(BylPageBuild, IdentifiersFollowTheWalkInFullAndTextPages) {
    BookBuilder b;
    addGlyphs(b);
    b.addImage(BerylFixtures::makeJpeg(8, 8, 1, grey));
    PageBuilder p(b);
    for (int i = 0; i < 5; ++i)
        p.word("w" + std::to_string(i), i);
    for (int g = 0; g < 6; ++g)
        p.glyph(g % 4, 200 * g, 100);
    const int32_t picture =
        p.node("img", {{"src", 0}, {"x", 10}, {"y", 10}, {"w", 100}, {"h", 100}});
    // Word and glyph ranges include their first row and exclude their last, so this node holds
    // rows 0 and 1, and its parent below holds rows 2 and 3 plus glyph 5.
    const int32_t inner = p.node("region", {{"firstWord", 0}, {"lastWord", 2}});
    const int32_t outer =
        p.node("region", {{"firstWord", 2}, {"lastWord", 4}, {"firstGlyph", 5}, {"lastGlyph", 6}},
               {picture, inner});
    // A startID inside the tree restarts the numbering for what follows: this region's item gets
    // 500, and row 4, numbered after the walk, goes on with 501.
    const int32_t jump = p.node("region", {{"startID", 500}, {"firstGlyph", 0}, {"lastGlyph", 1}});
    p.setRoot(p.node("page", {{"startID", 100}, {"w", 2000}, {"h", 3000}}, {outer, jump}));
    addPage(b, 1, p);
    BookFile f(b);

    // Picture 100, inner words 101 and 102, own words 103 and 104, glyph-run
    // word 105; the "startID" region's glyph-run word 500; row 4, reached by
    // no node, 501.
    const std::vector<int32_t> rowIds = {101, 102, 103, 104, 501};
    // The local pointer keeps the text-only page usable after the release on the next line, so the
    // two builds can be compared side by side.
    std::shared_ptr<AbstractPage> text = f.book.page(1, true);
    f.book.releaseChunks(true);
    std::shared_ptr<AbstractPage> full = f.book.page(1, false);
    ASSERT_TRUE(text && full);
    ASSERT_NE(text, full);
    for (const auto& page : {text, full}) {
        EXPECT_EQ(page->startPosition(), 100);
        // The end position is one past the highest identifier, 501 + 1, although the numbers
        // between 105 and 500 are not in use.
        EXPECT_EQ(page->endPosition(), 502);
        for (int32_t row = 0; row < 5; ++row)
            EXPECT_EQ(page->wordPosition(row), rowIds[size_t(row)]) << row;
        // Asked again after the build, a row keeps its item.
        EXPECT_EQ(page->drawable(4), page->drawable(4));
        EXPECT_EQ(page->drawable(4)->id, 501);
    }
    const auto& region = full->root()->children.at(0);
    // The four items are the picture, rows 2 and 3 and the glyph run. The inner region is a child
    // container, so its two words do not count here.
    ASSERT_EQ(region->items.size(), 4u);
    EXPECT_EQ(region->items[0]->kind(), 3);
    EXPECT_EQ(region->items[0]->id, 100);
    EXPECT_EQ(region->items[3]->id, 105);
    // A glyph-run word comes from a node's glyph range and has no row in the words table, so there
    // is no text to give.
    EXPECT_EQ(region->items[3]->text(), "");
    EXPECT_EQ(full->root()->children.at(1)->items.at(0)->id, 500);
    EXPECT_EQ(full->root()->width, 2000);
    // The text-only page has neither the picture nor the glyph-run words.
    EXPECT_EQ(text->root()->children.at(0)->items.size(), 2u);
    EXPECT_TRUE(text->root()->children.at(1)->items.empty());
    EXPECT_TRUE(full->tables().table("glyph").rowCount() == 0); // dropped by finish
}

TEST(BylPageBuild, RowKinds) {
    Quiet quiet;
    BookBuilder b;
    addGlyphs(b);
    PageBuilder p(b);
    // A row's glyphs run from its own start up to the start of the next row. Rows 0 and 1 both
    // start at glyph 0 and row 2 at glyph 1, so row 0 gets none and row 1 gets one.
    p.word("_lb_", 0);         // 0: no glyphs: a line break
    p.word("_lb_", 0);         // 1: one glyph: a word
    p.word("_link_", 1, 0);    // 2: link id 0: a word
    // The sign of the link id tells a closing link from an opening one, and its magnitude is the
    // link row plus one: -3 closes row 2, 1 opens row 0. That leaves 0 free to mean that there is
    // no link.
    p.word("_link_", 1, -3);   // 3: closes, target row 2
    p.word("_link_", 1, 1);    // 4: opens, target row 0
    p.word("last", 1, 0, 500); // 5: glyphs to the end of the table
    p.glyph(0, 0, 0);
    p.glyph(1, 1000, 200);
    p.glyph(2, 1200, 200);
    p.link({"First", "", "page", "", 2, 0, 0});
    p.link({"Second", "", "page", "", 3, 0, 0});
    p.link({"Third", "menu", "id", "", 4, 77, 0});
    addPage(b, 1, p);
    BookFile f(b);
    std::shared_ptr<AbstractPage> full = f.book.page(1, false);
    ASSERT_TRUE(full);
    // Kind 0 is a word, 1 a line break and 2 a link. The special texts are not enough by
    // themselves: rows 1 and 2 stay words because one has a glyph and the other has link id 0.
    const int kinds[] = {1, 0, 0, 2, 2, 0};
    for (int row = 0; row < 6; ++row)
        EXPECT_EQ(full->drawable(row)->kind(), kinds[row]) << row;
    EXPECT_EQ(full->wordText(1), "_lb_");
    EXPECT_EQ(std::static_pointer_cast<Word>(full->drawable(1))->glyphs.size(), 1u);
    EXPECT_EQ(full->wordText(2), "_link_");
    auto closing = std::static_pointer_cast<Link>(full->drawable(3));
    EXPECT_TRUE(closing->closes);
    EXPECT_EQ(closing->page, 4);
    EXPECT_EQ(closing->targetId, 77);
    // The class "menu" is what clears direct; the first link, without a class, is not tested for
    // it here.
    EXPECT_FALSE(closing->direct);
    auto opening = std::static_pointer_cast<Link>(full->drawable(4));
    EXPECT_EQ(opening->label, "First");
    EXPECT_FALSE(opening->closes);
    EXPECT_EQ(opening->page, 2);
    // After the build a link row gives its link again, with its identifier.
    EXPECT_EQ(full->drawable(4), opening);
    EXPECT_EQ(full->endPosition(), 6);
    auto last = std::static_pointer_cast<Word>(full->drawable(5));
    EXPECT_EQ(last->glyphs.size(), 2u);
    // The stated end of 500 is cut to the table's three glyphs, leaving glyphs 1 and 2. The box
    // runs from x 1000 to 1200 + 144 = 1344, so it is 344 wide.
    EXPECT_EQ(last->box, Rect(1000, 200, 344, 144));
    EXPECT_EQ(last->baseline, 300);

    f.book.releaseChunks(true);
    std::shared_ptr<AbstractPage> text = f.book.page(1, true);
    ASSERT_NE(text, full);
    // The kinds must agree with the full page although words carry no glyphs here, so an empty
    // glyph list on a text-only page must not turn row 1 into a line break.
    for (int row = 0; row < 6; ++row)
        EXPECT_EQ(text->drawable(row)->kind(), kinds[row]) << row;
    auto bare = std::static_pointer_cast<Word>(text->drawable(5));
    EXPECT_TRUE(bare->glyphs.empty());
    EXPECT_EQ(bare->baseline, 0);
}

TEST(BylPageBuild, ContainersImagesAndAttributes) {
    BookBuilder b;
    b.addImage(BerylFixtures::makeJpeg(8, 8, 1, grey));
    b.addColor(BerylFixtures::makeJpeg(8, 8, 3, red));
    PageBuilder p(b);
    p.word("_link_");
    p.word("after");
    const int32_t bare = p.node("region");
    const int32_t empty = p.node("region", {{"lastWord", 0}});
    const int32_t words = p.node("region", {{"firstWord", 0}, {"lastWord", 1}});
    // Image 9 does not exist. The node yields no item but still uses up an identifier, so
    // positions after it do not depend on whether the picture could be found.
    const int32_t missing = p.node("img", {{"src", 9}, {"w", 5}, {"h", 5}});
    const int32_t picture = p.node("img", {{"src", 0}, {"w", 5}, {"h", 5}});
    // This node covers row 1 by its range, yet it gives no item, and the row is left to be
    // numbered after the walk.
    const int32_t lb = p.node("lb", {{"lastWord", 2}});
    const int32_t toc = p.node("region", {}, {words, missing, lb, picture},
                               {{"type", "tocentry"}, {"class", "k"}, {"id", "chap1"}});
    const int32_t plain = p.node("region", {{"lastWord", 0}}, {}, {{"type", "tocentry"}});
    p.setRoot(p.node("page", {{"w", 4}, {"h", 20}}, {bare, empty, toc, plain}, {{"type", "body"}}));
    addPage(b, 1, p);
    BookFile f(b);

    std::shared_ptr<AbstractPage> page = f.book.page(1, false);
    ASSERT_TRUE(page);
    const auto& root = page->root();
    EXPECT_EQ(root->width, 10);
    EXPECT_EQ(root->height, 20);
    EXPECT_EQ(root->attributes,
              (std::map<std::string, std::string>{{"_tag", "page"}, {"type", "body"}}));
    ASSERT_EQ(root->children.size(), 3u); // the childless node without ranges gives none
    // A range that is stated but empty, here with lastWord 0, is enough to make a container; a
    // node with neither range nor children is dropped.
    EXPECT_TRUE(root->children[0]->items.empty());
    EXPECT_EQ(root->children[0]->row, empty);
    const auto& region = root->children[1];
    // The type "tocentry" does not decide this alone: both regions have it, but the flag is set on
    // the one with children, a class and an id and not on the bare one.
    EXPECT_TRUE(region->linkRegion);
    EXPECT_FALSE(root->children[2]->linkRegion);
    // The "id" attribute is kept apart as idText and left out of the attribute map, while the
    // element's name is added to the map under "_tag".
    EXPECT_EQ(region->idText, "chap1");
    EXPECT_EQ(region->attributes, (std::map<std::string, std::string>{
                                      {"_tag", "region"}, {"type", "tocentry"}, {"class", "k"}}));
    // Word 0, then the missing picture's identifier 1, the picture 2, the
    // unreached row 3.
    ASSERT_EQ(region->items.size(), 1u);
    EXPECT_EQ(region->items[0]->id, 2);
    EXPECT_EQ(page->wordPosition(0), 0);
    EXPECT_EQ(page->wordPosition(1), 3);
    auto image = std::static_pointer_cast<Image>(region->items[0]);
    EXPECT_EQ(image->baseline, 5);
    EXPECT_EQ(static_cast<CDraw::JPEGImage*>(image->img->image.get())->bytes(),
              BerylFixtures::makeJpeg(8, 8, 1, grey));
    EXPECT_EQ(page->containerForNode(toc), region);
    EXPECT_EQ(f.book.pageItem(1, toc), region);
    // Node numbers outside the table give null rather than an error, and so does a node asked for
    // on a page that the book does not have.
    EXPECT_EQ(page->containerForNode(-1), nullptr);
    EXPECT_EQ(page->containerForNode(999), nullptr);
    EXPECT_EQ(f.book.pageItem(2, toc), nullptr);

    // Once a viewer exists, pictures come from the colour records.
    image.reset();
    page.reset();
    f.book.releaseChunks(true);
    f.book.releaseChunks(true);
    // The flag is not part of the book, so it is set around this one build and reset straight
    // after, before any check, or later tests in the same process would get colour pictures too.
    setViewerInstanceCreated();
    page = f.book.page(1, false);
    resetViewerInstanceCreated();
    image = std::static_pointer_cast<Image>(page->root()->children[1]->items.at(0));
    EXPECT_EQ(static_cast<CDraw::JPEGImage*>(image->img->image.get())->bytes(),
              f.book.imageData(0));
}

TEST(BylPageBuild, HostileRangesAreClamped) {
    Quiet quiet;
    BookBuilder b;
    addGlyphs(b);
    PageBuilder p(b);
    p.word("a", 1000000);
    p.word("b", -5);
    p.word("c", 0);
    // INT32_MIN has no positive counterpart in 32 bits, so a link row cannot be found by simply
    // negating it. The row must still come out as a closing link.
    p.word("_link_", 2, INT32_MIN);
    p.word("_link_", 2, 1000000);
    p.word("_link_", 2, 1);
    p.glyph(0, 0, 0);
    p.glyph(1, 0, 0);
    // A link row whose target row is itself outside the links table.
    p.link({"t", "", "drawable", "", 1, 0, 99});
    // Word rows 4 to 1 run backwards and count as empty. The glyph range is empty too, but because
    // it is stated it still yields a word, one without glyphs.
    const int32_t reversed =
        p.node("region", {{"firstWord", 4}, {"lastWord", 1}, {"firstGlyph", 2}, {"lastGlyph", -7}});
    // Both ends are cut to the tables: word rows -10 to 1000000 become 0 to 6, and glyphs -3 to 99
    // become 0 to 2.
    const int32_t wide =
        p.node("region",
               {{"firstWord", -10}, {"lastWord", 1000000}, {"firstGlyph", -3}, {"lastGlyph", 99}});
    p.setRoot(p.node("page", {}, {reversed, wide}));
    addPage(b, 1, p);
    BookFile f(b);
    std::shared_ptr<AbstractPage> page = f.book.page(1, false);
    ASSERT_TRUE(page);
    const auto& first = page->root()->children.at(0);
    ASSERT_EQ(first->items.size(), 1u); // only the (empty) glyph-run word
    EXPECT_TRUE(std::static_pointer_cast<Word>(first->items[0])->glyphs.empty());
    const auto& second = page->root()->children.at(1);
    ASSERT_EQ(second->items.size(), 7u); // every row and the glyph-run word
    EXPECT_EQ(std::static_pointer_cast<Word>(second->items[6])->glyphs.size(), 2u);
    // Row a starts beyond the glyphs, b before them: no glyphs are read.
    EXPECT_TRUE(std::static_pointer_cast<Word>(page->drawable(0))->glyphs.empty());
    EXPECT_TRUE(std::static_pointer_cast<Word>(page->drawable(1))->glyphs.empty());
    // Row c starts at glyph 0 and the next row at 2, so it takes both glyphs; the bad starts of
    // the two rows before it do not spoil it.
    EXPECT_EQ(std::static_pointer_cast<Word>(page->drawable(2))->glyphs.size(), 2u);
    // A link id that leads outside the links table still gives a link item, with an empty label
    // and page 0, so the row keeps its identifier. Whether it closes depends on the sign alone.
    for (int row : {3, 4}) {
        auto link = std::static_pointer_cast<Link>(page->drawable(row));
        EXPECT_EQ(link->label, "");
        EXPECT_EQ(link->page, 0);
        EXPECT_EQ(link->closes, row == 3);
    }
    // The link row itself is valid, so its page is kept; just the word it names, row 99, cannot be
    // found, which leaves the target identifier at 0.
    auto target = std::static_pointer_cast<Link>(page->drawable(5));
    EXPECT_EQ(target->page, 1);
    EXPECT_EQ(target->targetId, 0);
}

TEST(BylPageBuild, RefusedRecords) {
    Quiet quiet;
    BookBuilder b;
    // Many nodes over one large range ask for far more work than the record
    // holds.
    PageBuilder heavy(b);
    // The record stays small, with 2000 rows and 300 nodes, but building it would mean 300 x 2000
    // = 600,000 items, so the limit has to look at the work asked for and not at the table sizes.
    for (int i = 0; i < 2000; ++i)
        heavy.word("w");
    std::vector<int32_t> nodes;
    for (int i = 0; i < 300; ++i)
        nodes.push_back(heavy.node("region", {{"firstWord", 0}, {"lastWord", 2000}}));
    heavy.setRoot(heavy.node("page", {}, nodes));
    addPage(b, 1, heavy);
    // A node that is its own child.
    PageBuilder loop(b);
    loop.word("x");
    const int32_t self = loop.node("region", {{"lastWord", 1}});
    // A node's number is known only after it has been added, so the loop back to itself has to be
    // made in a second step.
    loop.addChild(self, self);
    loop.setRoot(loop.node("page", {}, {self}));
    addPage(b, 2, loop);
    // A node listed under two parents joins the tree once.
    PageBuilder shared(b);
    shared.word("x");
    const int32_t child = shared.node("region", {{"lastWord", 1}});
    const int32_t a = shared.node("region", {}, {child});
    const int32_t c = shared.node("region", {}, {child});
    shared.setRoot(shared.node("page", {}, {a, c}));
    addPage(b, 3, shared);
    BookFile f(b);

    // The message is compared as well as the type, so that a failure for some other reason does
    // not pass for the complexity limit.
    try {
        f.book.page(1, true);
        ADD_FAILURE() << "a page of 600,000 links was built";
    } catch (const BylReader::Exception& e) {
        EXPECT_STREQ(e.what(), "Page record too complex");
    }
    EXPECT_THROW(f.book.page(2, false), InvalidNodeException);
    // Asking for a start position does not pass on the build failure of the page; it answers 0.
    EXPECT_EQ(f.book.pageStartPosition(2), 0);
    std::shared_ptr<AbstractPage> page = f.book.page(3, false);
    ASSERT_TRUE(page);
    ASSERT_EQ(page->root()->children.size(), 2u);
    // The parent reached first in the walk keeps the shared child and the second stays without it,
    // so "x" is written once below.
    EXPECT_EQ(page->root()->children[0]->children.size(), 1u);
    EXPECT_TRUE(page->root()->children[1]->children.empty());
    std::ostringstream text;
    page->writeText(text, 0, 10);
    EXPECT_EQ(text.str(), "x\n");
}

TEST(BylPageLinks, TargetsByType) {
    Quiet quiet;
    BookBuilder b;
    PageBuilder first(b);
    const char* types[] = {"page", "id", "container", "container", "drawable", "external", "bogus"};
    // Link ids are one more than the link row, since 0 would make the row a plain word.
    for (int i = 0; i < 7; ++i)
        first.word("_link_", 0, i + 1);
    first.link({"Page", "", "page", "", 2, 0, 0});
    first.link({"Id", "", "id", "", 2, 123, 0});
    first.link({"Popup", "popup", "container", "", 2, 0, 0});
    first.link({"Menu", "menu", "container", "", 2, 0, 0});
    first.link({"Word", "", "drawable", "", 2, 0, 1});
    first.link({"Site", "", "external", "http://example.org/", 2, 0, 0});
    first.link({"Odd", "", "bogus", "", 2, 0, 0});
    addPage(b, 1, first);
    PageBuilder second(b);
    second.word("one");
    second.word("two");
    // This is the first node added to page 2 and so has number 0, the node that the two container
    // links name in their last column.
    const int32_t note =
        second.node("region", {{"firstWord", 0}, {"lastWord", 1}}, {}, {{"type", "footnote"}});
    second.setRoot(second.node("page", {{"startID", 40}}, {note}));
    addPage(b, 2, second);
    BookFile f(b);

    std::shared_ptr<AbstractPage> page = f.book.page(1, false);
    std::shared_ptr<AbstractPage> target = f.book.page(2, false);
    // Row i of this table belongs to link i and to types[i]. For the "drawable" link, row 1 of
    // page 2 resolves to 41: the page starts at 40 and its row 0 takes that number. The "external"
    // link loses its stated page 2 and keeps the address, while an unknown type keeps its page
    // like a plain page link.
    struct Want {
        int32_t page, targetId;
        bool direct, popup;
        std::string href;
    } want[] = {{2, 0, true, false, ""},  {2, 123, true, false, ""},
                {2, 0, true, true, ""},   {2, 0, false, false, ""},
                {2, 41, true, false, ""}, {0, 0, true, false, "http://example.org/"},
                {2, 0, true, false, ""}};
    for (int i = 0; i < 7; ++i) {
        auto link = std::static_pointer_cast<Link>(page->drawable(i));
        EXPECT_EQ(link->page, want[i].page) << types[i];
        EXPECT_EQ(link->targetId, want[i].targetId) << types[i];
        EXPECT_EQ(link->direct, want[i].direct) << types[i];
        EXPECT_EQ(link->href, want[i].href) << types[i];
        // A popup needs the class "popup" as well as the type "container"; the same target with
        // the class "menu" gives no popup and is not direct.
        EXPECT_EQ(link->popup != nullptr, want[i].popup) << types[i];
    }
    auto popup = std::static_pointer_cast<Link>(page->drawable(2));
    // The popup is the very container of the target page and not a copy of it, so this compares
    // pointers.
    EXPECT_EQ(popup->popup, target->containerForNode(0));
    EXPECT_EQ(popup->row, 0);
}

// A note region that holds its own reference, and two notes on two pages that
// refer to each other: the link, its popup and the popup's items would keep
// one another alive after the book is gone.
TEST(BylPageLinks, PopupsHoldingTheirLinksGoWithTheBook) {
    Quiet quiet;
    for (const int32_t pages : {1, 2}) {
        // Weak pointers declared outside the inner scope can observe the objects without keeping
        // them alive. They must all be expired once the book and the local pointers are gone.
        std::weak_ptr<Container> watched[2];
        std::weak_ptr<Drawable> links[2];
        {
            BookBuilder b;
            for (int32_t number = 1; number <= pages; ++number) {
                PageBuilder p(b);
                p.word("_link_", 0, 1);
                p.word("note");
                const int32_t note = p.node("region", {{"firstWord", 0}, {"lastWord", 1}}, {},
                                            {{"type", "footnote"}});
                p.setRoot(p.node("page", {{"startID", 10 * number}}, {note}));
                // With one page the link names its own page; with two, 3 - number names the other
                // one. The node number fits both cases because the pages are built in the same
                // way.
                p.link({"Note", "popup", "container", "", pages == 1 ? 1 : 3 - number, 0, note});
                addPage(b, number, p);
            }
            BookFile f(b);
            for (int32_t number = 1; number <= pages; ++number) {
                std::shared_ptr<AbstractPage> page = f.book.page(number, false);
                ASSERT_TRUE(page);
                auto link = std::dynamic_pointer_cast<Link>(page->drawable(0));
                ASSERT_TRUE(link) << pages;
                ASSERT_TRUE(link->popup) << pages;
                // On a single page the link lies inside its own note, so its identifier must fall
                // within the popup's range. With two pages the popup is on the other page and the
                // check would not hold.
                if (pages == 1) {
                    EXPECT_LE(link->popup->firstId(), link->id);
                    EXPECT_GE(link->popup->lastId(), link->id);
                }
                EXPECT_TRUE(link->makeCallback()) << pages;
                watched[number - 1] = link->popup;
                links[number - 1] = link;
            }
        }
        for (int32_t i = 0; i < pages; ++i) {
            EXPECT_TRUE(watched[i].expired()) << pages << " page(s), note " << i;
            EXPECT_TRUE(links[i].expired()) << pages << " page(s), link " << i;
        }
    }
}

TEST(BylPageCrossPage, HyphenatedWordOverTwoPages) {
    BookBuilder b;
    addGlyphs(b);
    PageBuilder one(b);
    one.word("begin", 0);
    one.word("exam-", 1);
    one.glyph(0, 0, 0);
    one.glyph(1, 1000, 0);
    one.glyph(2, 1150, 0);
    // The arguments are the root row, then the page and row of the stem, then an offset. Row 1,
    // "exam-", goes on in row 0 of page 2.
    one.dehyphen(1, 2, 0, 150);
    // A row whose stem is its own root word is refused.
    one.dehyphen(0, 1, 0, 10);
    one.setRoot(one.node("page", {}, {one.node("region", {{"lastWord", 2}})}));
    addPage(b, 1, one);
    PageBuilder two(b);
    two.word("ple", 0);
    two.word("next", 1);
    two.glyph(3, 0, 2000);
    two.glyph(0, 500, 2000);
    // Marks the row as the second half of a word, so that page 2 does not show "ple" again on its
    // own.
    two.wordStem(0);
    two.setRoot(two.node("page", {{"startID", 10}}, {two.node("region", {{"lastWord", 2}})}));
    addPage(b, 2, two);
    BookFile f(b);

    // Warnings have to reach stderr here, because the test searches the captured log for one.
    Quiet warnings(4);
    testing::internal::CaptureStderr();
    std::shared_ptr<AbstractPage> first = f.book.page(1, false);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("WARNING: Couldn't get stem word 0\n"), std::string::npos) << log;
    // The stem page is built for the join but finished only when asked for.
    std::shared_ptr<AbstractPage> stemPage = f.book.fetchPage(2, false);
    EXPECT_FALSE(stemPage->finished());
    auto root = std::static_pointer_cast<Word>(first->drawable(1));
    auto stem = std::static_pointer_cast<Word>(stemPage->drawable(0));
    // The root word takes the whole text without its hyphen and the stem is left empty, so a
    // reader of both pages meets the word once.
    EXPECT_EQ(root->text(), "example");
    EXPECT_EQ(stem->text(), "");
    EXPECT_EQ(root->joined->glyphs.size(), 3u);
    // The second glyph ends at 1150 + 144 = 1294, so the width from 1000 is 294. The stem's glyph
    // stands at y 2000 on its own page, yet the box is 144 high, so it has been moved to the
    // root's line.
    EXPECT_EQ(root->joined->box, Rect(1000, 0, 150 + 144, 144));
    // Finishing works on the page already built for the join. A second copy would leave the root
    // word tied to a stem that nobody sees.
    EXPECT_EQ(f.book.page(2, false), stemPage);
    EXPECT_TRUE(stemPage->finished());
    std::ostringstream text;
    f.book.writeText(text, 0, 100);
    // The stem writes no text but the space after it remains, which is why the second line begins
    // with one.
    EXPECT_EQ(text.str(), "begin example\n next\n");
}

TEST(BylPageCrossPage, ParagraphOverThreePages) {
    BookBuilder b;
    for (int32_t number = 1; number <= 3; ++number) {
        PageBuilder p(b);
        p.word("p" + std::to_string(number));
        p.word("q" + std::to_string(number));
        if (number == 1) {
            p.word("_link_", 0, 1);
            p.link({"Far", "", "drawable", "", 3, 0, 1});
        }
        // The paragraph is the first node on each page, so number 0 finds it everywhere and the
        // same number can name the continuation on the next page.
        const int32_t para = p.node("region", {{"lastWord", 2}});
        p.setRoot(p.node("page", {{"startID", 100 * number}}, {para}));
        if (number < 3)
            p.paraCont(para, number + 1, para);
        if (number > 1)
            p.paraStem(para);
        addPage(b, number, p);
    }
    BookFile f(b);
    onSmallStack([&] {
        std::shared_ptr<AbstractPage> first = f.book.page(1, false);
        // The whole chain is linked before the first page is drawn.
        std::shared_ptr<Container> x = first->containerForNode(0);
        std::shared_ptr<Container> y = f.book.pageItem(2, 0);
        std::shared_ptr<Container> z = f.book.pageItem(3, 0);
        ASSERT_TRUE(x && y && z);
        EXPECT_EQ(x->continuation, y);
        EXPECT_EQ(y->continuation, z);
        // The paragraphs that continue an earlier one are marked as proxied; the head of the chain
        // is not, since it is the one that stands for them.
        EXPECT_TRUE(y->proxied);
        EXPECT_TRUE(z->proxied);
        EXPECT_FALSE(x->proxied);
        // The link from the first page to a word of the third.
        auto link = std::static_pointer_cast<Link>(first->drawable(2));
        EXPECT_EQ(link->targetId, 301);
        EXPECT_EQ(f.book.page(3, false)->wordPosition(1), 301);
    });
}

TEST(BylPageCrossPage, CyclesEndAndLeaveNothingBehind) {
    Quiet quiet;
    std::weak_ptr<AbstractPage> watched[2];
    {
        BookBuilder b;
        for (int32_t number = 1; number <= 2; ++number) {
            PageBuilder p(b);
            p.word(number == 1 ? "ab-" : "cd-");
            const int32_t para = p.node("region", {{"lastWord", 1}});
            p.setRoot(p.node("page", {{"startID", 10 * number}}, {para}));
            // Each page's word and paragraph go on to the other page.
            p.dehyphen(0, 3 - number, 0, 0);
            p.paraCont(para, 3 - number, para);
            addPage(b, number, p);
        }
        // The book lives in this inner scope, so both pages must be freed when it ends. A ring of
        // owning pointers between the two pages would keep them alive past it.
        BookFile f(b);
        onSmallStack([&] {
            std::shared_ptr<AbstractPage> one = f.book.page(1, false);
            std::shared_ptr<AbstractPage> two = f.book.page(2, false);
            watched[0] = one;
            watched[1] = two;
            auto a = std::static_pointer_cast<Word>(one->drawable(0));
            auto c = std::static_pointer_cast<Word>(two->drawable(0));
            EXPECT_EQ(a->continuation, c);
            // Page 1 was asked for first, so its link to page 2 is kept, and the link back that
            // would close the ring is dropped. The paragraphs below follow the same rule.
            EXPECT_EQ(c->continuation, nullptr);
            EXPECT_EQ(one->containerForNode(0)->continuation, two->containerForNode(0));
            EXPECT_EQ(two->containerForNode(0)->continuation, nullptr);
        });
    }
    EXPECT_TRUE(watched[0].expired());
    EXPECT_TRUE(watched[1].expired());
}

TEST(BylPageCrossPage, LongHyphenatedBookOnASmallStack) {
    Quiet quiet;
    constexpr int32_t kPages = 2000;
    BookBuilder b;
    for (int32_t number = 1; number <= kPages; ++number) {
        PageBuilder p(b);
        p.word("start" + std::to_string(number));
        p.word("end-");
        p.setRoot(
            p.node("page", {{"startID", 10 * number}}, {p.node("region", {{"lastWord", 2}})}));
        // The last page has no continuation, so its "end-" keeps its hyphen and is the last word
        // the iterator gives.
        if (number < kPages)
            p.dehyphen(1, number + 1, 0, 0);
        if (number > 1)
            p.wordStem(0);
        addPage(b, number, p);
    }
    BookFile f(b);
    onSmallStack([&] {
        int words = 0;
        std::string last;
        for (auto it = f.book.wordIterator(); it->isValid(); it->next()) {
            ++words;
            last = it->text();
        }
        // Every page's first word is shown by the previous page's last.
        EXPECT_EQ(words, kPages + 1);
        EXPECT_EQ(last, "end-");
        // The last page starts at 10 x 2000 = 20000 and has two rows, so the book ends at 20002.
        // Position 12341 below is the second row of page 1234, which starts at 12340.
        EXPECT_EQ(f.book.bookLength(), 10 * kPages + 2);
        EXPECT_EQ(f.book.pageForPosition(10 * 1234 + 1), 1234);
    });
}

TEST(BylBookPages, PageMapNumbersAndPositions) {
    Quiet quiet;
    // The start table is either stored in the file or has to be built from the pages, and the
    // answers must be the same both ways.
    for (bool stored : {true, false}) {
        BookBuilder b;
        b.addMetadataRecord({{"bookLength", "0"}});
        const int32_t numbers[] = {1, 2, 5};
        const int32_t starts[] = {0, 500, 900};
        for (int i = 0; i < 3; ++i) {
            PageBuilder p(b);
            p.word("w" + std::to_string(numbers[i]) + "a");
            p.word("_lb_");
            p.word("w" + std::to_string(numbers[i]) + "b");
            p.setRoot(
                p.node("page", {{"startID", starts[i]}}, {p.node("region", {{"lastWord", 3}})}));
            addPage(b, numbers[i], p);
            if (stored)
                b.addStart(starts[i], numbers[i]);
        }
        BookFile f(b);
        BYLBook& book = f.book;
        book.LoadDetails();
        // The count is the highest page number, not the number of pages: there are three pages,
        // and 3 and 4 do not exist.
        EXPECT_EQ(book.pageCount(), 5);
        EXPECT_EQ(book.page(3, true), nullptr);
        EXPECT_EQ(book.nextPageNumber(2), 5);
        EXPECT_EQ(book.nextPageNumber(5), -1);
        EXPECT_EQ(book.previousPageNumber(5), 2);
        EXPECT_EQ(book.previousPageNumber(1), -1);
        // A position belongs to the last page that starts at or before it, even beyond that page's
        // own rows: 499 is page 1, though its rows end at 2. A position before the first start,
        // such as -1, gives the last page.
        const std::pair<int32_t, int32_t> positions[] = {
            {499, 1}, {500, 2}, {5000, 5}, {-1, 5}, {901, 5}};
        for (const auto& c : positions)
            EXPECT_EQ(book.pageForPosition(c.first), c.second)
                << c.first << (stored ? " stored" : " built");
        // The table has three rows even when the file stores none, so it is filled in memory when
        // needed.
        EXPECT_EQ(book.tables().table("startID").rowCount(), 3);
        EXPECT_EQ(book.pageStartPosition(5), 900);
        EXPECT_EQ(book.pageStartPosition(3), 0);
        // The stated length 0 falls back to the last page's end.
        EXPECT_EQ(book.bookLength(), 903);

        std::ostringstream text;
        // The range begins at the line break of page 2 and ends within page 5, so "w2a" at 500 and
        // "w5b" at 902 stay out.
        book.writeText(text, 501, 901);
        EXPECT_EQ(text.str(), " w2b\nw5a \n");

        // The iterator steps over the line breaks and from page 2 to page 5.
        std::vector<std::string> words;
        auto it = book.wordIterator();
        for (; it->isValid(); it->next())
            words.push_back(it->text() + "@" + std::to_string(it->position()));
        EXPECT_EQ(words, (std::vector<std::string>{"w1a@0", "w1b@2", "w2a@500", "w2b@502",
                                                   "w5a@900", "w5b@902"}));
        // Moving past the end leaves the iterator invalid with an empty text and position -1, but
        // it can still step back to the last word.
        EXPECT_FALSE(it->next());
        EXPECT_EQ(it->text(), "");
        EXPECT_EQ(it->position(), -1);
        ASSERT_TRUE(it->previous());
        EXPECT_EQ(it->text(), "w5b");
        // Position 501 is a line break, so the seek moves on to the next word. Position 503 lies
        // past the rows of page 2, so the next one lands on page 5.
        it->seek(501);
        EXPECT_EQ(it->text(), "w2b");
        it->seek(503);
        EXPECT_EQ(it->text(), "w5a");
        ASSERT_TRUE(it->previous());
        EXPECT_EQ(it->text(), "w2b");
        it->seek(0);
        EXPECT_FALSE(it->previous());
        EXPECT_FALSE(it->isValid());
    }
}

TEST(BylBookPages, LargestPageNumberCostsOneStep) {
    BookBuilder b;
    // Counting up from 2 to the last number would take over two billion steps, and adding one to
    // that number would overflow. Finding neighbours must therefore go by the pages that exist.
    const int32_t numbers[] = {1, 2, INT32_MAX};
    for (int32_t i = 0; i < 3; ++i) {
        PageBuilder p(b);
        p.word("w" + std::to_string(i));
        p.setRoot(p.node("page", {{"startID", 10 * i}}, {p.node("region", {{"lastWord", 1}})}));
        addPage(b, numbers[i], p);
    }
    BookFile f(b);
    f.book.LoadDetails();
    EXPECT_EQ(f.book.pageCount(), INT32_MAX);
    std::vector<std::string> words;
    for (auto it = f.book.wordIterator(); it->isValid(); it->next())
        words.push_back(it->text());
    EXPECT_EQ(words, (std::vector<std::string>{"w0", "w1", "w2"}));
    std::ostringstream text;
    f.book.writeText(text, 0, 1000);
    EXPECT_EQ(text.str(), "w0\nw1\nw2\n");
    EXPECT_EQ(f.book.previousPageNumber(INT32_MAX), 2);
    EXPECT_EQ(f.book.pageForPosition(25), INT32_MAX);
    // The third page starts at 20 and has one row, which gives 21.
    EXPECT_EQ(f.book.bookLength(), 21);
}

TEST(BylBookPages, CachesAndFinishing) {
    Quiet quiet;
    BookBuilder b;
    for (int32_t number = 1; number <= 5; ++number) {
        PageBuilder p(b);
        p.word("w");
        addPage(b, number, p);
    }
    BookFile f(b);
    BYLBook& book = f.book;
    // The weak pointer leaves the cache as the only owner, so its expiry shows exactly when the
    // cache lets the page go. The first trim spares a page used since the previous one; the second
    // finds it untouched.
    std::weak_ptr<AbstractPage> five = book.page(5, false);
    book.releaseChunks(false);
    EXPECT_FALSE(five.expired()); // touched since the last trim
    book.releaseChunks(false);
    EXPECT_TRUE(five.expired());

    std::shared_ptr<AbstractPage> text = book.page(2, true);
    EXPECT_TRUE(text->finished());
    std::shared_ptr<AbstractPage> full = book.page(2, false);
    EXPECT_NE(full, text);
    EXPECT_FALSE(full->textOnly());
    EXPECT_EQ(book.page(2, true), full); // a cached full page serves text requests

    // A book whose pages all lack words.
    BookBuilder none;
    none.addPage(1, 0);
    PageBuilder blank(none);
    none.addPageRecord(blank.build());
    BookFile g(none);
    auto it = g.book.wordIterator();
    // With no word to stop on, the iterator is invalid from the start, and next() has to give up
    // rather than go on searching.
    EXPECT_FALSE(it->isValid());
    EXPECT_FALSE(it->next());
    EXPECT_FALSE(it->isValid());
    EXPECT_EQ(g.book.bookLength(), 0);
}

// A page whose record does not build is read once however often it is asked
// for, and fails each time with the first error; a release of all chunks
// lets the next request read it again.
TEST(BylBookPages, BrokenPageIsReadOnceUntilAllIsReleased) {
    Quiet quiet;
    BookBuilder b;
    addGlyphs(b);
    // Page 1 names page 2 three times: for a hyphenated word, a continued
    // paragraph and a popup.
    b.addPage(1, b.addPageRecord(BerylFixtures::pageNaming(b, 2, 0)));
    const int32_t broken = b.addPageRecord("not a page record");
    b.addPage(2, broken);
    BookFile f(b);

    // Each read of a page record is logged with the record's number.
    auto readsOfPage2 = [&](const std::string& log) {
        // The line break at the end of the search text keeps a record number from matching a
        // longer one that begins with the same digits.
        return occurrences(log, "Loading page " + std::to_string(broken) + "\n");
    };
    // Returning the message as text lets repeated failures be compared with each other, and a
    // request that unexpectedly succeeds gives a value that the checks below reject.
    auto failure = [&](bool textOnly) {
        try {
            f.book.page(2, textOnly);
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        return std::string("no failure");
    };
    Quiet debug(8);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(f.book.page(1, false));
    const std::string first = failure(false);
    // A partial release must not forget the failure; if it did, the next request would read the
    // record a second time and the count below would be 2.
    f.book.releaseChunks(false);
    EXPECT_EQ(failure(false), first);
    const std::string log = testing::internal::GetCapturedStderr();
    size_t reads = readsOfPage2(log);
    EXPECT_NE(first, "no failure");
    // One read serves the three references from page 1 and both direct requests.
    EXPECT_EQ(reads, 1u);
    // Page 1 was finished without page 2, each reference logged with the
    // failure.
    EXPECT_EQ(occurrences(log, "ERROR: Got exception " + first + "\n"), 2u) << log;
    EXPECT_EQ(occurrences(log, "ERROR: Link target not available: " + first + "\n"), 1u) << log;

    // Text-only pages are built apart from full ones.
    testing::internal::CaptureStderr();
    // The failure kept for the full page does not answer text-only requests, so one more read is
    // expected. The second request then uses the failure kept for the text-only form.
    EXPECT_EQ(failure(true), first);
    EXPECT_EQ(failure(true), first);
    reads = readsOfPage2(testing::internal::GetCapturedStderr());
    EXPECT_EQ(reads, 1u);

    testing::internal::CaptureStderr();
    f.book.releaseChunks(true);
    EXPECT_EQ(failure(false), first);
    reads = readsOfPage2(testing::internal::GetCapturedStderr());
    EXPECT_EQ(reads, 1u);
}

TEST(BylBookPages, BookStylesheet) {
    Quiet quiet(4);
    BookBuilder b;
    auto n = [&](const std::string& name, std::vector<std::pair<std::string, std::string>> attrs,
                 std::vector<int32_t> children) { return b.element(name, attrs, children); };
    // The numbers in each last list are positions in this array: the book holds the stylesheets at
    // 1, 4 and 6, and for example 1 leads to the style at 2 and its rule at 3. The stylesheet at 4
    // holds an element of an unknown type.
    b.setOtherDocument(
        {n("book", {}, {1, 4, 6}), n("stylesheet", {}, {2}), n("style", {{"type", "note"}}, {3}),
         n("rule", {{"attr", "display"}, {"value", "none"}}, {}), n("stylesheet", {}, {5}),
         n("bogus", {}, {}), n("stylesheet", {}, {7}), n("style", {{"_tag", "region"}}, {8}),
         n("rule", {{"attr", "margin"}, {"value", "4"}}, {})},
        0);
    b.addPage(1, 0);
    BookFile f(b);
    testing::internal::CaptureStderr();
    // The sheet is read on this first call, so the capture has to start before it.
    MatchRule& sheet = f.book.stylesheet();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log, "ERROR: Got exception: Invalid type: bogus\n");
    // Both styles match and their rules are merged, which also shows that the bad second
    // stylesheet did not stop the third from being read.
    EXPECT_EQ(sheet.match({{"type", "note"}, {"_tag", "region"}}),
              (AttributeMap{{"display", "none"}, {"margin", "4"}}));
    EXPECT_EQ(&f.book.stylesheet(), &sheet);
}

TEST(BylPageReview, PageDrawnUnflowedToPng) {
    BookBuilder b;
    addGlyphs(b);
    b.addImage(BerylFixtures::makeJpeg(16, 16, 1, grey));
    PageBuilder p(b);
    for (int i = 0; i < 3; ++i)
        p.word("w" + std::to_string(i), 3 * i);
    for (int g = 0; g < 9; ++g)
        p.glyph(g % 4, 100 + 200 * g, 200);
    const int32_t picture =
        p.node("img", {{"src", 0}, {"x", 1500}, {"y", 400}, {"w", 1000}, {"h", 1000}});
    const int32_t text = p.node("region", {{"firstWord", 0}, {"lastWord", 3}}, {picture});
    p.setRoot(p.node("page", {{"w", 2880}, {"h", 1440}}, {text}));
    addPage(b, 1, p);
    BookFile f(b);
    std::shared_ptr<AbstractPage> page = f.book.page(1, false);
    ASSERT_TRUE(page);
    const auto& root = page->root();

    // The page of 2880 x 1440 units is drawn on 120 x 60 pixels, so a pixel covers 24 units in
    // both directions and the drawing is not distorted.
    RasterCanvas canvas(120, 60, 3);
    canvas.setOutlineMode(true);
    canvas.kindEnabled("Glyph") = false;
    root->drawUnflowed(canvas, root->box);
    // Outlines have to be flushed after drawing and before pixels are read, and the raster
    // returned here is the one to read.
    CDraw::RasterImage* raster = canvas.flushOutlines();
    // A pixel takes three bytes and a row takes stride bytes; this reads the first component,
    // which is enough for grey and black.
    auto at = [&](int x, int y) { return raster->pixels()[y * raster->stride() + 3 * x]; };
    // The first glyph covers x 100 to 244 and y 200 to 344, so its middle at 172, 272 falls in
    // pixel 7, 11. The picture's middle at 2000, 900 falls in 83, 37. Pixel 60, 55 lies left of
    // the picture and below the glyphs.
    EXPECT_LT(at(7, 11), 64);        // inside the first glyph
    EXPECT_NEAR(at(83, 37), 100, 8); // inside the picture
    EXPECT_EQ(at(60, 55), 255);      // background

    // For review: the raster as a PNG.
    EXPECT_TRUE(BerylFixtures::saveReviewPng(*raster, "beryl-page.png"));
}
