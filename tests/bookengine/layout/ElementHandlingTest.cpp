// Element handling: short pages of markup read token by token into a
// display list on the measuring window, the list written out as a line of
// item codes.

#include "tests/bookengine/layout/ListCodes.h"
#include "tests/bookengine/layout/MeasuringWindow.h"
#include "tests/bookengine/layout/PictureRecords.h"
#include "tests/bookengine/markup/MarkupTestSupport.h"

#include "bookengine/layout/DisplayList.h"
#include "bookengine/layout/ElementHandling.h"
#include "bookengine/layout/FlowObjects.h"
#include "bookengine/layout/LayoutContext.h"
#include "bookengine/layout/UsageLog.h"
#include "bookengine/markup/HtmlTokenizer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using markuptest::printable;

// The context puts log markers in the list only when it has a usage log, so this one mainly exists
// to be set; it drops the texts and keeps a count of the calls.
class CountingLog : public UsageLog {
public:
    void countLogAs(const WideString&) override { ++counted; }
    int counted = 0;
};

// Markup goes through the fixture's own tokenizer into handleToken, which appends to the list of
// one PageRecord. That list lives as long as the test does, so items of an earlier read stay in it
// until the test clears them.
class ElementHandling : public ::testing::Test {
protected:
    // The 300 x 400 view matters to the picture tests: it is a size for which RECINDEX is chosen
    // rather than LORECINDEX or HIRECINDEX. The paint begun here stays open for the whole test, so
    // handleToken can measure text, and TearDown ends it.
    void SetUp() override {
        context.setWindow(&window);
        context.setContentSource(&pictures, nullptr);
        context.setViewRect(Rect(0, 0, 300, 400));
        ElementState settings;
        settings.style.sizeStep = kTestFontSize;
        context.applySettings(settings);
        context.beginPaint(0);
        // The list is made on demand, so this has to come before page.list takes its address; page
        // only points into record and owns nothing.
        record.ensureList();
        page.record = &record;
        page.list = record.list.get();
    }
    void TearDown() override { context.endPaint(); }

    // Reads the markup to its end (or until handling stops); the list's
    // codes. handled is false when handling stopped before the end.
    std::string read(const std::u16string& html, bool* handled = nullptr) {
        // The tokenizer still points at the source of the previous read, which the next line
        // destroys, so it is closed first.
        tokenizer.close();
        source = markuptest::chunkSourceOf(html);
        tokenizer.open(source.get(), 0);
        tokenizer.seek(0, true);
        context.attachTokenizer(&tokenizer);
        bool ok = true;
        // Handles at most 10000 tokens, so that a tokenizer that never reports the end fails the
        // expected codes instead of hanging the test.
        for (int guard = 0; guard < 10000; ++guard) {
            int32_t at = 0;
            // Asked before nextToken, so that at is where the coming token starts; afterwards it
            // would be the position behind it. The inner loop asks again for the same reason
            // whenever no token came out.
            tokenizer.sourcePosition(&at);
            int32_t kind = tokenizer.nextToken();
            while (kind == kHtmlTokenNone) {
                tokenizer.sourcePosition(&at);
                kind = tokenizer.nextToken();
            }
            // The end token is handled too, before the loop looks at its kind: that call writes
            // the B8:1 which closes the codes of a page read to its end.
            if (!context.handleToken(page, static_cast<uint32_t>(at))) {
                ok = false;
                break;
            }
            if (kind == kHtmlTokenEnd)
                break;
        }
        if (handled)
            *handled = ok;
        // These are the codes of the whole list, not only of this read, hence the clear() before a
        // second read in the same test.
        return listCodes(*page.list);
    }

    // The n-th item of a kind.
    template <class R> R* item(uint32_t n = 0) {
        // n is counted down only on items of the wanted kind, because && stops at the first false
        // operand. With n = 1 the first match leaves 0 and the second is returned. The pointer
        // goes into the list and is good until the list is cleared; with too few matches the
        // result is null.
        for (DisplayListMark m(page.list); !m.atEnd(); m.next())
            if (m.currentKind() == R::kKind && n-- == 0)
                return m.entryOf<R>();
        return nullptr;
    }

    MeasuringWindow window;
    RecordSource pictures;
    LayoutContext context;
    // Declared before the tokenizer, so that it is destroyed after the tokenizer that reads from
    // it.
    std::unique_ptr<ChunkBookSource> source;
    HtmlTokenizer tokenizer;
    PageRecord record;
    LayoutRunState page;
};

TEST_F(ElementHandling, TextSpacesAndTheEndOfTheFlow) {
    // The two tags take positions 0 to 11 and "aaaa" 12 to 15, so the first space, entry 1 of the
    // list, lies at 16.
    const std::u16string html = u"<html><body>aaaa bbbb cccc</body></html>";
    // In the codes a text run is in brackets, _8 is a space 8 pixels wide (one character of the
    // measuring window) and B is a break with its type and parameter 0.
    EXPECT_EQ(read(html), "[aaaa] _8 [bbbb] _8 [cccc] B8:1");
    // Each item at the position of its token; the end at the text's end.
    EXPECT_EQ(page.list->entry(1).position, 16u);
    EXPECT_EQ(page.list->endPosition(), html.size());
    // The end tags have taken HTML and BODY off the stack of open elements again.
    EXPECT_TRUE(record.elements.isEmpty());
}

TEST_F(ElementHandling, ChineseCharactersGetZeroWidthBreaksAround) {
    // Both characters bring a break before and a break after themselves, hence two in a row
    // between them. The width of 0 lets a line end there without adding a gap to the text.
    EXPECT_EQ(read(u"<body>ab\u4E2D\u6587</body>"),
              "[ab] _0 [\\u{4E2D}] _0 _0 [\\u{6587}] _0 B8:1");
}

TEST_F(ElementHandling, BlockTagsBreakAndEndTagsRestoreTheParentState) {
    EXPECT_EQ(read(u"<body><p>one <b>two</b> three</p>four</body>"),
              // P: a paragraph end before it and a starting format; B: a
              // bold style, and the parent's style again at its end; the end
              // of P: its paragraph end, the format and style of BODY.
              "B1:0 F+ [one] _8 Sb [two] S _8 [three] B1:0 F S [four] B8:1");
}

TEST_F(ElementHandling, BreaksOfTheTagTable) {
    struct Case {
        const char16_t* html;
        const char* expected;
    };
    const Case cases[] = {
        // BR breaks even an empty line (parameter 0 clear).
        {u"<body>a<br>b</body>", "[a] B2:0 [b] B8:1"},
        // A page break outside a table, a line break inside one.
        {u"<body>a<pws:pagebreak>b</body>", "[a] B0:0 [b] B8:1"},
        {u"<body><table inline><tr><td>a<pws:pagebreak>b</table></body>",
         "B2:1 TABLE F+ S TR TD1x1 [a] B2:0 [b] B5:0 F S B4:0 F S B3:0 F S B8:1"},
        // A bordered block's end closes its paragraph (parameter 1 bit 0).
        {u"<body><div border=1>a</div>b</body>", "B2:1 F+ [a] B1:0:1 F S [b] B8:1"},
    };
    for (const Case& c : cases) {
        // Both are emptied for each case: items left in the list would come first in the codes,
        // and an element left open would act as the parent of the next case's tags.
        page.list->clear();
        record.elements.clear();
        EXPECT_EQ(read(c.html), c.expected) << printable(std::u16string(c.html));
    }
}

TEST_F(ElementHandling, SkippedAndEndingElements) {
    // The text inside SCRIPT and STYLE gives neither runs nor spaces, so the two letters follow
    // each other directly.
    EXPECT_EQ(read(u"<body>a<script>var x = 1;</script><style>p {}</style>b</body>"),
              "[a] [b] B8:1");
    page.list->clear();
    // Starts as true, so that the false expected below must have been written by read().
    bool handled = true;
    // The tag makes handleToken return false, which ends the reading at once: neither the "b" nor
    // the closing B8:1 gets into the list.
    EXPECT_EQ(read(u"<body>a<pws:demoend>b</body>", &handled), "[a]");
    EXPECT_FALSE(handled);
}

TEST_F(ElementHandling, FormControlsArePassedOverUntilTheFormsAreBuilt) {
    // The text of the OPTION goes with its SELECT: "x" must not turn up as a run of the page.
    EXPECT_EQ(read(u"<body>a<input type=text name=q>b<select><option>x</select>c</body>"),
              "[a] [b] [c] B8:1");
}

TEST_F(ElementHandling, RulesAreShownOnlyWithTheRulesSwitch) {
    // The rule gets a line break before it and a height of 4. Its width is 2^28 - 1, so at this
    // stage it is not yet limited to the view's 300 pixels.
    EXPECT_EQ(read(u"<body>a<hr>b</body>"), "[a] B2:0 E268435455x4 [b] B8:1");
    const EmbeddedItem* rule = item<EmbeddedItem>();
    ASSERT_NE(rule, nullptr);
    EXPECT_EQ(rule->verticalAlign, 1);
    EXPECT_EQ(rule->object->kind(), ImageObject::kRule);

    // A plain text book has the switch off: HR then starts a new page.
    SessionLayoutContext plain;
    plain.setHeaderValues(1, 0, 7);
    // The second context shares the fixture's window but needs a paint of its own, begun below and
    // ended before the codes are compared.
    plain.setWindow(&window);
    plain.applySettings(ElementState());
    plain.beginPaint(0);
    auto text = markuptest::chunkSourceOf(u"<body>a<hr>b</body>");
    HtmlTokenizer tokens;
    tokens.open(text.get(), 0);
    tokens.seek(0, true);
    plain.attachTokenizer(&tokens);
    PageRecord other;
    other.ensureList();
    LayoutRunState state;
    state.record = &other;
    state.list = other.list.get();
    // The loop of read() once more, since read() is tied to the fixture's context and page. Here a
    // pass without a token also uses up one of the 100, and at is asked anew on the next pass.
    for (int i = 0; i < 100; ++i) {
        int32_t at = 0;
        tokens.sourcePosition(&at);
        const int32_t kind = tokens.nextToken();
        if (kind == kHtmlTokenNone)
            continue;
        ASSERT_TRUE(plain.handleToken(state, static_cast<uint32_t>(at)));
        if (kind == kHtmlTokenEnd)
            break;
    }
    plain.endPaint();
    EXPECT_EQ(listCodes(*other.list), "[a] B0:0 [b] B8:1");
}

TEST_F(ElementHandling, PicturesAreNeverEnlargedAndKeepTheirProportions) {
    // A picture of 40 x 20, so half the width goes with half the height in the cases below.
    pictures.records[3] = solidGif(40, 20, 255, 0, 0);
    pictures.records[4] = solidGif(0, 0, 255, 0, 0);
    struct Case {
        const char16_t* html;
        const char* expected;
    };
    // A width of 20 alone gives a height of 20 * 20 / 40 = 10, and a height of 10 alone a width of
    // 20. A width of 80 is more than the picture's 40 and changes nothing. When both are given and
    // fit, they are taken as they are: 30 x 5 is not the picture's own proportion.
    const Case cases[] = {
        {u"<body><img recindex=3></body>", "E40x20 B8:1"},
        {u"<body><img recindex=3 width=80></body>", "E40x20 B8:1"},
        {u"<body><img recindex=3 width=20></body>", "E20x10 B8:1"},
        {u"<body><img recindex=3 height=10></body>", "E20x10 B8:1"},
        {u"<body><img recindex=3 width=30 height=5></body>", "E30x5 B8:1"},
        // Sizes far beyond any picture count as not given.
        {u"<body><img recindex=3 height=99999999999></body>", "E40x20 B8:1"},
        {u"<body><img recindex=3 width=2147483647></body>", "E40x20 B8:1"},
        // A picture that reports 0 x 0, or none at all, gives no item.
        {u"<body><img recindex=4>a</body>", "[a] B8:1"},
        {u"<body><img recindex=9>a</body>", "[a] B8:1"},
    };
    for (const Case& c : cases) {
        page.list->clear();
        EXPECT_EQ(read(c.html), c.expected) << printable(std::u16string(c.html));
    }
    page.list->clear();
    read(u"<body><img recindex=3 align=left hspace=4 border=0></body>");
    const EmbeddedItem* image = item<EmbeddedItem>();
    ASSERT_NE(image, nullptr);
    // The item keeps the number of the record the picture came from, beside the object made from
    // it.
    EXPECT_EQ(image->record, 3);
    EXPECT_EQ(image->verticalAlign, 1);
    EXPECT_EQ(image->horizontalSpace, 4);
    // There is no VSPACE in the tag, and HSPACE does not stand in for it.
    EXPECT_EQ(image->verticalSpace, 0);
    // Masked to the two flags in question, so other flags may be set without failing the test.
    EXPECT_EQ(image->flags & (EmbeddedItem::kInLineFlow | EmbeddedItem::kScalable),
              EmbeddedItem::kInLineFlow | EmbeddedItem::kScalable);
}

TEST_F(ElementHandling, MediaTakeTheirNaturalSizeAndSkipTheirContent) {
    pictures.records[3] = solidGif(40, 20, 255, 0, 0);
    // The first size is the audio default and the second the video default, as the 30 x 10 and 100
    // x 50 items below show.
    context.setDefaultMediaSizes(Size{30, 10}, Size{100, 50});
    struct Case {
        const char16_t* html;
        const char* expected;
        // The media record, not the poster: the first video gives 5, not 3. The rows with -1
        // expect no item, so their number is never compared.
        int32_t record; // of the first embedded item
    };
    // A video without a media record gives no item although it has a poster, and an audio element
    // gives none without CONTROLS. The "x" between the tags is left out in all four cases, with or
    // without an item.
    const Case cases[] = {
        // The poster within the default size; a requested size is ignored.
        {u"<body><video mediarecindex=5 recindex=3 width=20>x</video>a</body>", "E100x50 [a] B8:1",
         5},
        {u"<body><video recindex=3>x</video>a</body>", "[a] B8:1", -1},
        {u"<body><audio mediarecindex=7 controls>x</audio>a</body>", "E30x10 [a] B8:1", 7},
        {u"<body><audio mediarecindex=7>x</audio>a</body>", "[a] B8:1", -1},
    };
    for (const Case& c : cases) {
        page.list->clear();
        EXPECT_EQ(read(c.html), c.expected) << printable(std::u16string(c.html));
        // Rows without an embedded item pass over this check; their codes have already shown that
        // there is none.
        if (const EmbeddedItem* media = item<EmbeddedItem>()) {
            EXPECT_EQ(media->record, c.record) << printable(std::u16string(c.html));
        }
    }
    // Without a default size or a poster an audio object has no size.
    context.setDefaultMediaSizes(Size{}, Size{});
    page.list->clear();
    EXPECT_EQ(read(u"<body><audio mediarecindex=7 controls></audio>a</body>"), "[a] B8:1");
}

TEST_F(ElementHandling, TheViewSizeChoosesThePictureRecord) {
    // The side of the square tells which attribute was followed: 10 for LORECINDEX, 20 for
    // RECINDEX, 30 for HIRECINDEX.
    pictures.records[1] = solidGif(10, 10, 0, 0, 0);
    pictures.records[2] = solidGif(20, 20, 0, 0, 0);
    pictures.records[3] = solidGif(30, 30, 0, 0, 0);
    struct Case {
        Rect view;
        const char* expected;
    };
    // One side of 239 is enough for the small record, whichever side it is. 640 x 480 gets the
    // large one either way round, and 639 x 479 falls back to the middle one.
    const Case cases[] = {
        {Rect(0, 0, 239, 400), "E10x10 B8:1"}, {Rect(0, 0, 400, 239), "E10x10 B8:1"},
        {Rect(0, 0, 300, 400), "E20x20 B8:1"}, {Rect(0, 0, 640, 480), "E30x30 B8:1"},
        {Rect(0, 0, 480, 640), "E30x30 B8:1"}, {Rect(0, 0, 639, 479), "E20x20 B8:1"},
    };
    for (const Case& c : cases) {
        // Set before the markup is read, because the record is chosen while the tag is being
        // handled.
        context.setViewRect(c.view);
        page.list->clear();
        EXPECT_EQ(read(u"<body><img lorecindex=1 recindex=2 hirecindex=3></body>"), c.expected)
            << c.view.width << "x" << c.view.height;
    }
}

// Pictures by address, relative to the content's own.
class PictureCache : public ImageOpener {
public:
    // Notes the request before looking for bytes, so that a failed opening leaves its trace too.
    // The address reported back is fixed and differs from the link, which lets the test tell which
    // of the two the picture keeps.
    BookResource* openImage(const OebUrl& base, const WideString& link, int32_t,
                            OebUrl* opened) override {
        asked = markuptest::printable(base.address) + " " + markuptest::printable(link);
        if (bytes.empty())
            return nullptr;
        // The caller may pass null when it has no use for the address.
        if (opened) {
            opened->kind = OebUrl::kFile;
            opened->address = WideString(u"/books/pics/a.gif");
        }
        return new MemoryRecord(bytes);
    }
    // While this is empty no picture can be opened.
    std::string bytes;
    // The last request: the base address, a space, then the link as it stood in the tag.
    std::string asked;
};

TEST_F(ElementHandling, PicturesByAddressOpenThroughTheDocumentCache) {
    PictureCache cache;
    cache.bytes = solidGif(12, 6, 0, 0, 0);
    // Without a document cache a picture given by address has nothing to open it and leaves no
    // item.
    EXPECT_EQ(read(u"<body><img src=\"pics/a.gif\"></body>"), "B8:1");
    context.setDocumentCache(&cache);
    page.list->clear();
    EXPECT_EQ(read(u"<body><img src=\"pics/a.gif\"></body>"), "E12x6 B8:1");
    // The link arrives unresolved, together with the content's own address; joining the two is
    // left to the cache.
    EXPECT_EQ(cache.asked, "/books/sample.prc pics/a.gif");
    // The picture keeps the address it was opened by.
    EmbeddedItem* picture = item<EmbeddedItem>();
    ASSERT_NE(picture, nullptr);
    WideString address;
    // The address is the absolute one that openImage reported, not the relative link of the tag.
    ASSERT_TRUE(picture->object->targetUrl(&address));
    EXPECT_EQ(printable(address), "/books/pics/a.gif");
    // "BMP" names the record form, which needs a record number.
    cache.asked.clear();
    page.list->clear();
    EXPECT_EQ(read(u"<body><img src=BMP></body>"), "B8:1");
    // A call would have left at least the space between the two addresses, so an empty text proves
    // that the cache was not asked.
    EXPECT_EQ(cache.asked, "");
}

TEST_F(ElementHandling, ObjectAlignmentKeywords) {
    struct Case {
        const char16_t* align;
        int32_t expected;
    };
    // LEFT, RIGHT and MIDDLE share the value 1, and an unknown word is treated like CENTER, as 3.
    const Case cases[] = {{u"left", 1},       {u"right", 1},   {u"center", 3},  {u"top", 0},
                          {u"middle", 1},     {u"bottom", 2},  {u"texttop", 4}, {u"absmiddle", 9},
                          {u"absbottom", 10}, {u"nonsense", 3}};
    for (const Case& c : cases) {
        // DESCENT is 4 in each case, but it reaches baselineOffset only with alignment 3; with the
        // other alignments the offset stays 0.
        markuptest::FakeTag tag(kHtmlImg, {{kHtmlAlign, c.align}, {kHtmlDescent, u"4"}});
        EmbeddedItem item;
        fillObjectAlign(item, tag);
        EXPECT_EQ(item.verticalAlign, c.expected) << printable(std::u16string(c.align));
        EXPECT_EQ(item.baselineOffset, c.expected == 3 ? 4 : 0);
        EXPECT_EQ(item.flags & EmbeddedItem::kInLineFlow, EmbeddedItem::kInLineFlow);
    }
}

TEST_F(ElementHandling, TableStructureAndBoxStyles) {
    // The cell's code gives columns x rows. 2147483647 still is a number and is cut to 1000, while
    // 2147483648 is none and gives 1. A row span of 0 becomes 1, and 70000 is cut to 65534. The
    // cells have no end tags: the second TD closes the first, and the end of the table closes the
    // second.
    EXPECT_EQ(read(u"<body><table inline border=2 bgcolor=#204060 cellpadding=3>"
                   u"<tr><td colspan=2147483647 rowspan=0>a<td colspan=2147483648 rowspan=70000>b"
                   u"</table></body>"),
              // The base's style and format for the table; every end tag
              // gives back its parent's. A span past 31 bits is no number.
              "B2:1 TABLE F+ S TR TD1000x1 [a] B5:0 F S TD1x65534 [b] B5:0 F S B4:0 F S B3:0 F S "
              "B8:1");
    const TableStart* table = item<TableStart>();
    ASSERT_NE(table, nullptr);
    // CELLPADDING stays with the table as a whole; the edges of its box, checked below, keep their
    // padding unset.
    EXPECT_EQ(table->cellPadding, 3u);
    // Colours are stored with blue in the high byte, so #204060 becomes 0x604020.
    EXPECT_EQ(table->box.backgroundColour, 0x604020u);
    for (const BoxEdge& edge : table->box.edges) {
        // The border width stands above the low four bits: 2 * 16 + 1 = 33. With no border colour
        // given, each part of the background is halved: 0x60, 0x40, 0x20 become 0x30, 0x20, 0x10.
        EXPECT_EQ(edge.borderSpec, 2 * 16 + 1);
        EXPECT_EQ(edge.borderColour, 0x302010u);
        EXPECT_EQ(edge.padding, kLengthUnset);
    }
    // The first cell, which takes over neither the background nor the border of its table.
    const TableCell* cell = item<TableCell>();
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->box.backgroundColour, kColourUnset);
    EXPECT_EQ(cell->box.verticalAlign, 8);
    EXPECT_EQ(cell->box.declaredWidth, kLengthUnset);
    EXPECT_EQ(cell->box.edges[0].borderSpec, 0);
    EXPECT_EQ(cell->box.edges[0].borderColour, 0u);
}

TEST_F(ElementHandling, BoxStyleBorders) {
    struct Case {
        const char16_t* border;
        uint16_t spec;
    };
    // The width is shifted up by four bits and 1 is added: 1 gives 17, and 4094 gives 65505, which
    // still fits the 16 bits. 4095 is past the limit and counts as a border of 1, while 0 leaves
    // the whole word 0.
    const Case cases[] = {{u"0", 0}, {u"1", 17}, {u"4094", 4094 * 16 + 1}, {u"4095", 17}};
    for (const Case& c : cases) {
        markuptest::FakeTag tag(kHtmlTd, {{kHtmlBorder, c.border}, {kHtmlWidth, u"50%"}});
        BoxRecord box;
        fillBoxStyle(box, tag);
        EXPECT_EQ(box.edges[3].borderSpec, c.spec) << printable(std::u16string(c.border));
        // The unit is a flag in the same word as the number.
        EXPECT_EQ(box.declaredWidth, 50u | kUnitPercent);
    }
}

TEST_F(ElementHandling, SectionsReportTheirPageColour) {
    // The section's start and end both break the page, and a colour item follows each break.
    // #0000ff is stored as FF0000 and marked 1; the end writes FF000000 marked 0 and then restores
    // the format and style of BODY.
    EXPECT_EQ(read(u"<body><pws:section bgcolor=#0000ff>a</pws:section>b</body>"),
              "B0:0 CFF0000/1 [a] B0:0 CFF000000/0 F S [b] B8:1");
}

TEST_F(ElementHandling, LogMarkersNeedAUsageLog) {
    // The span's end writes the parent's style back even though no marker was made at its start.
    EXPECT_EQ(read(u"<body><span logas=x>a</span></body>"), "[a] S B8:1");
    CountingLog log;
    context.setUsageLog(&log);
    page.list->clear();
    // The marker stands before the text it belongs to and takes no room on the line.
    EXPECT_EQ(read(u"<body><span logas=x>a</span></body>"), "E0x0 [a] S B8:1");
    const EmbeddedItem* marker = item<EmbeddedItem>();
    ASSERT_NE(marker, nullptr);
    EXPECT_EQ(marker->verticalAlign, 3);
    EXPECT_EQ(marker->object->kind(), ImageObject::kControlOrMarker);
}

TEST(DisplayListEnd, EndsWithPageBreakOnlyWhenTheLastItemIsOne) {
    DisplayList list;
    EXPECT_FALSE(list.endsWithPageBreak());
    BreakItem pageBreak;
    pageBreak.type = BreakItem::kPageBreak;
    ASSERT_TRUE(list.append(0, pageBreak));
    EXPECT_TRUE(list.endsWithPageBreak());
    ASSERT_TRUE(list.appendTextRun(1, TextRun(0, 0, 0, 0, WideString(u"a"))));
    EXPECT_FALSE(list.endsWithPageBreak());
    // A line break is a BreakItem as well, so the list has to look at the type of its last item
    // and not just at the item's kind.
    BreakItem line;
    line.type = BreakItem::kLineBreak;
    ASSERT_TRUE(list.append(2, line));
    EXPECT_FALSE(list.endsWithPageBreak());
}

// The measuring window gives 8 pixels a character for any font, so it cannot show which font a
// space was measured in; here the width has to come from the font in use.
class ElementHandlingOnTheBoxFont : public BoxFontWindowTest {};

TEST_F(ElementHandlingOnTheBoxFont, ASpaceIsMeasuredInTheCurrentFont) {
    LayoutContext context;
    context.setWindow(window.get());
    ElementState settings;
    settings.style.sizeStep = kTestFontSize;
    context.applySettings(settings);
    context.beginPaint(0);
    // The list gets no style item before the first word, as the codes below show, so the text
    // style is applied by hand before the first token.
    context.applyTextStyle(TextStyle());
    auto source = markuptest::chunkSourceOf(u"<body>aaaa bbbb</body>");
    HtmlTokenizer tokenizer;
    tokenizer.open(source.get(), 0);
    tokenizer.seek(0, true);
    context.attachTokenizer(&tokenizer);
    PageRecord record;
    record.ensureList();
    LayoutRunState page;
    page.record = &record;
    page.list = record.list.get();
    for (int guard = 0; guard < 100; ++guard) {
        int32_t at = 0;
        tokenizer.sourcePosition(&at);
        const int32_t kind = tokenizer.nextToken();
        if (kind == kHtmlTokenNone)
            continue;
        ASSERT_TRUE(context.handleToken(page, static_cast<uint32_t>(at)));
        if (kind == kHtmlTokenEnd)
            break;
    }
    EXPECT_EQ(listCodes(*record.list), "[aaaa] _8 [bbbb] B8:1");
    // Ended by hand, because the context is local to this test and no TearDown knows of it.
    context.endPaint();
    tokenizer.close();
}

} // namespace
