// The items a VELA page builds from a screen's display list.

#include "tests/bookengine/layout/PagesTestSupport.h"

#include "bookengine/reader/BookSource.h"
#include "bookengine/reader/PagePixels.h"
#include "bookengine/session/VelaPage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A book whose images start at record 20.
class ImageBook : public BookSource {
public:
    // Most overrides return fixed answers, enough to make the class usable. The one the picture
    // test depends on is imageNumberOfRecord().
    void close() override {}
    bool textChunkAt(int32_t, TextChunk*, int32_t, int32_t) override { return false; }
    void releaseTextChunk(int32_t) override {}
    int32_t runEnd(int32_t start, int32_t, int32_t) override { return start; }
    int32_t runStart(int32_t, int32_t, int32_t) override { return 0; }
    int32_t textLength() override { return 1000; }
    int32_t textKind() override { return 2; }
    uint16_t languageId() override { return 9; }
    // Image numbers start at 1: record 20 gives 1 and record 25 gives 6. For a record below 20 the
    // number is left unwritten.
    bool imageNumberOfRecord(uint32_t record, int32_t* number) override {
        if (record < 20)
            return false;
        *number = static_cast<int32_t>(record - 19);
        return true;
    }
};

std::string narrow(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text)
        out += *text < 0x80 ? static_cast<char>(*text) : '?';
    return out;
}

// The words as "text[start,end]" (text words) or "kind:value[start,end]".
std::string wordsOf(VelaPage& page) {
    std::string out;
    PageWordList& words = page.words();
    for (int32_t i = 0; i < words.count(); ++i) {
        IPageWord* w = words.at(i);
        if (!out.empty())
            out += ' ';
        // The face asked for always matches the word's own kind, which is what makes the static
        // casts valid. A scrollable block has no record number, so it prints its kind and a colon
        // with no value.
        if (w->kind() == kPageWordText)
            out += narrow(static_cast<IPageWordText*>(w->queryKind(kPageWordText))->text());
        else if (auto* record = static_cast<IPageWordRecord*>(
                     w->kind() == kPageWordScrollable ? nullptr : w->queryKind(w->kind())))
            out += std::to_string(w->kind()) + ":" + std::to_string(record->recordNumber());
        else
            out += std::to_string(w->kind()) + ":";
        // The end is the position of the last character, not one past it.
        out +=
            "[" + std::to_string(w->start().value()) + "," + std::to_string(w->end().value()) + "]";
    }
    return out;
}

// The regions as "kind[start,end]".
std::string regionsOf(VelaPage& page) {
    std::string out;
    PageRegionList& regions = page.regions();
    for (int32_t i = 0; i < regions.count(); ++i) {
        IPageRegion* r = regions.at(i);
        if (!out.empty())
            out += ' ';
        out += std::to_string(r->kind()) + "[" + std::to_string(r->start().value()) + "," +
               std::to_string(r->end().value()) + "]";
    }
    return out;
}

// The height is fixed at 12, which the box heights expected below count on.
TextRun run(int32_t x, int32_t y, int32_t width, const char16_t* text) {
    return TextRun(x, y, width, 12, WideString(text));
}

// Goes from the interface to the concrete class to reach lineBoxes(). It gives null for any other
// type, and the callers use the result unchecked.
PageWord* wordAt(VelaPage& page, int32_t i) {
    return dynamic_cast<PageWord*>(page.words().at(i));
}

} // namespace

TEST(VelaPageItemsTest, TextRunsGiveOneWordEachWithPositionsBoxesAndLines) {
    DisplayList list;
    // The line record is what marks the next word as the start of a line.
    ASSERT_TRUE(list.append(0, LineRecord()));
    ASSERT_TRUE(list.appendTextRun(0, run(10, 20, 110, u"Hello world")));
    ASSERT_TRUE(list.append(12, LineRecord()));
    ASSERT_TRUE(list.appendTextRun(12, run(10, 40, 50, u"again")));
    // The list's end is one past the last character, so the page's own end is 16.
    list.setEndPosition(17);
    // No session is needed here, since buildItems() gets the list, the book and the encoding as
    // arguments.
    VelaPage page(nullptr, 0);
    page.buildItems(list, nullptr, 65001);

    EXPECT_EQ(wordsOf(page), "Hello[0,4] world[6,10] again[12,16]");
    EXPECT_EQ(page.startPosition().value(), 0);
    EXPECT_EQ(page.endPosition().value(), 16);
    // The run's box is divided by characters: 11 characters over 110 pixels.
    EXPECT_EQ(page.words().at(0)->box().x, 10);
    // Each character is 10 pixels wide, so "Hello" takes 50, and "world", six characters in,
    // starts at 10 + 60 = 70.
    EXPECT_EQ(page.words().at(0)->box().width, 50);
    EXPECT_EQ(page.words().at(1)->box().x, 70);
    EXPECT_EQ(page.words().at(1)->box().width, 50);
    EXPECT_EQ(page.words().at(2)->box().y, 40);
    EXPECT_TRUE(wordAt(page, 0)->lineBoxes()[0].newLine);
    EXPECT_FALSE(wordAt(page, 1)->lineBoxes()[0].newLine);
    EXPECT_TRUE(wordAt(page, 2)->lineBoxes()[0].newLine);
    // The page base's questions answer over these items.
    EXPECT_EQ(page.wordAt(75, 25, kPageWordText), page.words().at(1));
    // The range includes its last position, the caller owns the result, and the words of the two
    // lines are joined by a blank.
    std::unique_ptr<WideCString> text(page.rangeText(BookPosition(0), BookPosition(16), 10));
    ASSERT_TRUE(text);
    EXPECT_EQ(narrow(text->text()), "Hello world again");
}

TEST(VelaPageItemsTest, PositionsInsideARunCountTheBooksTextUnits) {
    struct Case {
        int32_t encoding;
        const char* expected; // of the run "\u00e9t\u00e9 \U0001F600x" at 100
    };
    const Case cases[] = {
        {65001, "?t?[100,104] ??x[106,110]"}, // UTF-8: 2 + 1 + 2, then 4 + 1
        {65002, "?t?[100,102] ??x[104,106]"}, // 16-bit units
        {1252, "?t?[100,102] ??x[104,105]"},  // one a character
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoding);
        DisplayList list;
        // The run's text is UTF-16 in each case; the encoding changes just how far each character
        // moves the position. In UTF-8 the first word takes 5 units, 100 to 104, the blank is 105,
        // and the second word starts at 106. In 16-bit units the blank is 103 and the pair takes
        // 104 and 105, so "x" is at 106.
        ASSERT_TRUE(list.appendTextRun(100, run(0, 0, 70, u"\u00e9t\u00e9 \U0001F600x")));
        VelaPage page(nullptr, 0);
        page.buildItems(list, nullptr, c.encoding);
        EXPECT_EQ(wordsOf(page), c.expected);
    }
}

TEST(VelaPageItemsTest, ARunThatContinuesAWordExtendsIt) {
    // "wor" and "ld" on one line (a style between them), then "bro" and
    // "ken" divided over two lines.
    DisplayList list;
    // Covers positions 200 to 202. The next run starts at 203, directly after it, so the word goes
    // on.
    ASSERT_TRUE(list.appendTextRun(200, run(0, 0, 30, u"wor")));
    ASSERT_TRUE(list.appendStyle(203, TextStyle()));
    // The trailing blank at 205 ends "world" at 204, so "bro" begins a new word even though its
    // position follows on without a gap.
    ASSERT_TRUE(list.appendTextRun(203, run(30, 0, 20, u"ld ")));
    ASSERT_TRUE(list.appendTextRun(206, run(60, 0, 30, u"bro")));
    BreakItem hyphen;
    hyphen.type = BreakItem::kHyphen;
    // The hyphen and the line record both stand at 209 and use up no text, so "ken" at 209 still
    // follows directly on "bro", which ended at 208.
    ASSERT_TRUE(list.append(209, hyphen));
    ASSERT_TRUE(list.append(209, LineRecord()));
    ASSERT_TRUE(list.appendTextRun(209, run(0, 20, 30, u"ken")));
    // A blank between runs, or a position gap, starts a new word.
    ASSERT_TRUE(list.appendTextRun(213, run(40, 20, 10, u"a")));
    // "b" is at 220 while "a" ended at 213, so the gap alone separates them.
    ASSERT_TRUE(list.appendTextRun(220, run(60, 20, 10, u"b")));
    VelaPage page(nullptr, 0);
    page.buildItems(list, nullptr, 65001);

    EXPECT_EQ(wordsOf(page), "world[200,204] broken[206,211] a[213,213] b[220,220]");
    // Two runs on the same line merge into one box, while a word divided over two lines keeps a
    // box for each.
    ASSERT_EQ(wordAt(page, 0)->lineBoxes().size(), 1u);
    EXPECT_EQ(page.words().at(0)->box().width, 43); // "wor" and two thirds of "ld "
    ASSERT_EQ(wordAt(page, 1)->lineBoxes().size(), 2u);
    EXPECT_TRUE(wordAt(page, 1)->lineBoxes()[1].newLine);
    // From y 0 to the foot of the second line: 20 + 12 = 32.
    EXPECT_EQ(page.words().at(1)->box().height, 32); // both lines
}

TEST(VelaPageItemsTest, ScrollableBlocksSpanTheirBoxes) {
    // A block is scrollable when its content is wider or taller than its visible part; the two
    // sizes are given separately to try each way.
    auto table = [](int32_t contentWidth, int32_t contentHeight, int32_t visibleWidth,
                    int32_t visibleHeight) {
        TableStart t;
        t.box.width = contentWidth;
        t.box.height = contentHeight;
        t.visibleX = 5;
        t.visibleY = 6;
        t.visibleWidth = visibleWidth;
        t.visibleHeight = visibleHeight;
        return t;
    };
    BreakItem boxEnd;
    boxEnd.type = BreakItem::kBoxEnd;
    BreakItem rowEnd;
    rowEnd.type = BreakItem::kRowEnd;

    DisplayList list;
    ASSERT_TRUE(list.append(50, table(300, 100, 100, 100))); // wider than its box
    ASSERT_TRUE(list.appendTextRun(51, run(5, 6, 10, u"in")));
    // The end of a row does not close the block, which runs on to the box end at 80.
    ASSERT_TRUE(list.append(53, rowEnd));
    ASSERT_TRUE(list.append(80, boxEnd));
    // A table that fits gives no word but still takes up one box end. If it were not counted, the
    // ends at 97 and 99 would be paired with the wrong tables.
    ASSERT_TRUE(list.append(90, table(100, 100, 100, 100))); // fits: no block
    ASSERT_TRUE(list.append(95, table(100, 500, 100, 100))); // taller, inside it
    ASSERT_TRUE(list.append(97, boxEnd));                    // ends the inner one
    ASSERT_TRUE(list.append(99, boxEnd));                    // ends the one that fits
    // With no box end to close it, the block's end stays at its start, 120.
    ASSERT_TRUE(list.append(120, table(200, 200, 50, 50)));  // left without an end
    // Counts the repaints asked for. It is declared before the page, which holds a pointer to it,
    // and so outlives it.
    struct Paint : IViewPaint {
        void paint() override { ++repaints; }
        int repaints = 0;
    } context;
    VelaPage page(nullptr, 0, &context);
    page.buildItems(list, nullptr, 65001);

    // A block comes before the words inside it, and the text within it is still listed as words of
    // its own.
    EXPECT_EQ(wordsOf(page), "4:[50,80] in[51,52] 4:[95,97] 4:[120,120]");
    IPageWord* block = page.words().at(0);
    EXPECT_EQ(block->box().x, 5);
    // The word's box is the visible part, 100 wide at x 5, and not the content's width of 300.
    EXPECT_EQ(block->box().width, 100);
    auto* scroll = static_cast<IScrollableBlock*>(block->queryKind(kPageWordScrollable));
    ASSERT_NE(scroll, nullptr);
    EXPECT_EQ(scroll->contentWidth(), 300);
    scroll->scrollBy(500, 0);
    // Scrolling stops where the content ends: 300 - 100 = 200, although 500 was asked for. One
    // call asks for one repaint.
    EXPECT_EQ(scroll->scrollX(), 200);
    EXPECT_EQ(context.repaints, 1);
}

TEST(VelaPageItemsTest, PicturesNamingARecordGiveRecordWords) {
    struct Case {
        const char* name;
        int32_t objectKind; // -1 no object
        int32_t record;
        bool withBook;
        const char* expected;
    };
    // For a picture the book turns the record into an image number and the word holds one less:
    // record 25 gives image 6 and then 5. Without a book, or when the book knows no image for the
    // record, there is no word. Video and audio skip the book and use the record less one, so 40
    // gives 39. Rules and markers give no word even with a record that would suit a picture.
    const Case cases[] = {
        {"book picture", ImageObject::kPicture, 25, true, "2:5[7,7]"},
        {"picture of no image record", ImageObject::kPicture, 3, true, ""},
        {"picture without a book", ImageObject::kPicture, 25, false, ""},
        {"video", ImageObject::kVideo, 40, true, "16:39[7,7]"},
        {"audio", ImageObject::kAudio, 41, false, "8:40[7,7]"},
        {"video naming no record", ImageObject::kVideo, -1, true, ""},
        {"picture naming no record", ImageObject::kPicture, -1, true, ""},
        {"rule", ImageObject::kRule, 25, true, ""},
        {"marker", ImageObject::kControlOrMarker, 25, true, ""},
        {"no object", -1, 25, true, ""},
    };
    ImageBook book;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EmbeddedItem item;
        item.x = 3;
        item.y = 4;
        item.width = 30;
        item.height = 40;
        item.record = c.record;
        // The kind -1 leaves the item without an object, to show that a record number alone makes
        // no word.
        if (c.objectKind >= 0) {
            auto* object = new CountingObject(c.objectKind);
            item.setObject(object);
            // The item keeps its own reference, so this one from the creation is given up here.
            object->release();
        }
        DisplayList list;
        ASSERT_TRUE(list.appendEmbedded(7, item));
        VelaPage page(nullptr, 0);
        // The picture stands at 7 and takes up one position, so its word starts and ends there.
        page.buildItems(list, c.withBook ? &book : nullptr, 65001);
        EXPECT_EQ(wordsOf(page), c.expected);
        // Many of the cases expect no word, so there is a box to check just when one was built.
        if (page.words().count() == 1) {
            EXPECT_EQ(page.words().at(0)->box().width, 30);
            EXPECT_EQ(page.words().at(0)->box().height, 40);
        }
    }
}

TEST(VelaPageItemsTest, AnchorsMakeLinkRegionsOfTheirLinksKinds) {
    struct Case {
        int32_t linkKind;
        int32_t regionKind; // 0 none
        const char* text;   // of text regions
        int64_t value;      // of kind 64
    };
    // URL and script links both carry the text but differ in region kind. Purchase and details
    // share one region kind and are told apart by the value, 0 or 1. The last two link kinds give
    // no region at all.
    const Case cases[] = {
        {LinkTarget::kBookPosition, kRegionPositionLink, nullptr, 0},
        {LinkTarget::kUrl, kRegionTextLink, "http://a/", 0},
        {LinkTarget::kScript, kRegionOtherTextLink, "http://a/", 0},
        {LinkTarget::kPurchase, kRegionTwoValuedLink, nullptr, 0},
        {LinkTarget::kDetails, kRegionTwoValuedLink, nullptr, 1},
        {LinkTarget::kAnnotation, 0, nullptr, 0},
        {LinkTarget::kDocumentLocation, 0, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.linkKind);
        // Each case gets the same text and position, so a difference in the result comes from the
        // link kind alone.
        LinkTarget* link = makeLink(c.linkKind, u"http://a/", 777);
        DisplayList list;
        ASSERT_TRUE(list.appendTextRun(0, run(0, 0, 40, u"see ")));
        ASSERT_TRUE(list.appendStyle(4, styleWithLink(link)));
        ASSERT_TRUE(list.appendTextRun(4, run(40, 0, 80, u"the harbour")));
        // A style without a link closes the region one position before its own: 15 - 1 = 14.
        ASSERT_TRUE(list.appendStyle(15, TextStyle()));
        ASSERT_TRUE(list.appendTextRun(15, run(120, 0, 40, u" now")));
        // The styles in the list hold their own references, so the link lives on after this
        // release.
        link->release();
        VelaPage page(nullptr, 0);
        page.buildItems(list, nullptr, 65001);
        if (c.regionKind == 0) {
            EXPECT_EQ(page.regions().count(), 0);
            continue;
        }
        ASSERT_EQ(regionsOf(page), std::to_string(c.regionKind) + "[4,14]");
        IPageRegion* region = page.regions().at(0);
        // The face is asked for by the region's kind, and the casts below rely on that kind to
        // pick the right interface.
        IPageItemFace* face = region->queryKind(c.regionKind);
        ASSERT_NE(face, nullptr);
        if (c.regionKind == kRegionPositionLink) {
            EXPECT_EQ(static_cast<IRegionPosition*>(face)->target().value(), 777);
        }
        if (c.text) {
            EXPECT_EQ(narrow(static_cast<IRegionText*>(face)->text()), c.text);
        }
        if (c.regionKind == kRegionTwoValuedLink) {
            EXPECT_EQ(static_cast<IRegionValue*>(face)->value(), c.value);
        }
    }
}

TEST(VelaPageItemsTest, RegionsFollowTheLinkAcrossStylesPicturesAndTheListsEnd) {
    LinkTarget* first = makeLink(LinkTarget::kBookPosition, u"", 10);
    LinkTarget* second = makeLink(LinkTarget::kUrl, u"u", 0);
    LinkTarget* empty = makeLink(LinkTarget::kUrl, u"e", 0);
    auto* audio = new CountingObject(ImageObject::kAudio);
    EmbeddedItem picture;
    picture.record = 30;
    picture.setObject(audio);
    audio->release();

    DisplayList list;
    // A link over a word, a bold part of the same link and a picture.
    ASSERT_TRUE(list.appendStyle(0, styleWithLink(first)));
    ASSERT_TRUE(list.appendTextRun(0, run(0, 0, 30, u"one ")));
    // The style differs but the link is the same object, so the region goes on across this change.
    TextStyle bold = styleWithLink(first);
    bold.styleBits = 1;
    ASSERT_TRUE(list.appendStyle(4, bold));
    ASSERT_TRUE(list.appendTextRun(4, run(30, 0, 30, u"two")));
    // The picture carries no link itself. It falls inside the region because the link is still
    // open at 7.
    ASSERT_TRUE(list.appendEmbedded(7, picture));
    // Straight into another link.
    ASSERT_TRUE(list.appendStyle(8, styleWithLink(second)));
    // The style before this run changes the link directly, so the first region ends at 7 and the
    // second starts at 8 with no plain style between.
    ASSERT_TRUE(list.appendTextRun(8, run(60, 0, 30, u"three")));
    ASSERT_TRUE(list.appendStyle(13, TextStyle()));
    // A link over nothing.
    ASSERT_TRUE(list.appendStyle(14, styleWithLink(empty)));
    // Opened and closed at the same position, 14, so the link covers nothing and gives no region.
    ASSERT_TRUE(list.appendStyle(14, TextStyle()));
    // A link the screen ends inside.
    ASSERT_TRUE(list.appendStyle(14, styleWithLink(second)));
    // The same link as before, but a plain style came between, so this is a separate region and
    // not an extension of the earlier one.
    ASSERT_TRUE(list.appendTextRun(14, run(0, 20, 30, u"four")));
    // And one opened at the very end.
    ASSERT_TRUE(list.appendStyle(18, styleWithLink(first)));
    // The style appended just before ends the region of "four" at 17 and opens another link that
    // nothing follows, so no region comes of it.
    first->release();
    second->release();
    empty->release();

    VelaPage page(nullptr, 0);
    page.buildItems(list, nullptr, 65001);
    EXPECT_EQ(wordsOf(page), "one[0,2] two[4,6] 8:29[7,7] three[8,12] four[14,17]");
    // Three regions from six link styles: the two styles of the first link merge, and both the
    // empty link and the one at the very end are dropped.
    EXPECT_EQ(regionsOf(page), "1[0,7] 2[8,12] 2[14,17]");
    IPageItemFace* face = page.regions().at(1)->queryKind(kRegionTextLink);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(narrow(static_cast<IRegionText*>(face)->text()), "u");
}

TEST(VelaPageItemsTest, APageWithoutASessionHasNothingToShow) {
    DisplayList list;
    // One word is built first, so that the empty lists below show that rebuild() really cleared
    // them.
    ASSERT_TRUE(list.appendTextRun(0, run(0, 0, 10, u"x")));
    VelaPage page(nullptr, 0);
    page.buildItems(list, nullptr, 65001);
    page.rebuild(); // clears and stops
    // With no items left, the page has no first or last position, so both are invalid and not 0.
    EXPECT_EQ(page.words().count(), 0);
    EXPECT_FALSE(page.startPosition().isValid());
    EXPECT_FALSE(page.endPosition().isValid());
    EXPECT_EQ(page.pageState(), nullptr);
    PageImage image(4, 4);
    // A usable image is passed in, so the refusal comes from the page having no session and not
    // from the target.
    EXPECT_FALSE(page.renderToImage(&image, 0));
    EXPECT_FALSE(page.draw(nullptr, 0, 0, 4, 4));
}
