/*
 * Checks how hand-made screen lines become the word and region lists of an image page. The helpers
 * build words with described callbacks, and Built hands the lines to setImage, after which words()
 * and regions() are read back. The first test runs a table of callback descriptions against the
 * kind and payload of the resulting region. The second uses a single page to cover pictures,
 * divided words and links merged across neighbouring words. The store addresses are set outside
 * any page, so the first test sets them before it builds pages and clears them before its last
 * check.
 */
#include "bookengine/beryl/BylCallback.h"
#include "bookengine/beryl/BylColumnLayout.h"
#include "bookengine/beryl/CDrawImage.h"
#include "bookengine/reader/Page.h"
#include "bookengine/reader/ViewSettings.h"
#include "bookengine/session/BerylPage.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace BylReader;

namespace {

// A callback that describes itself as given.
struct Described : Callback {
    explicit Described(ActionInfo i, std::string text = "") : info(std::move(i)) { label = text; }
    std::string perform(Viewer&) override { return std::string(); }
    ActionInfo describe() const override { return info; }
    ActionInfo info;
};

std::shared_ptr<Callback> described(const std::string& name,
                                    std::map<std::string, std::string> params) {
    ActionInfo info;
    info.name = name;
    info.params = std::move(params);
    return std::make_shared<Described>(info);
}

// Every word gets the same y, width and height, so expected boxes differ only through x, the page
// margins and any line offset.
ScreenWord word(int32_t id, const std::string& text,
                std::vector<std::shared_ptr<Callback>> cbs = {}, int32_t x = 0) {
    ScreenWord w;
    w.id = id;
    w.text = text;
    w.x = x;
    w.y = 5;
    w.w = 20;
    w.h = 10;
    w.callbacks = std::move(cbs);
    return w;
}

// Items of one line of words on an image page with margins 3 and 4.
struct Built {
    // Declared before page, which takes its address. The margins are filled in before setImage
    // runs, so a word at x 0, y 5 is expected at 3, 9.
    ViewSettings settings;
    BerylImagePage page{&settings, nullptr, nullptr, 0};
    CDraw::RasterImage image{4, 4, 4, CDraw::Color{255, 255, 255}};
    explicit Built(std::vector<ScreenLine> lines) {
        settings.setHorizontalMargin(3);
        settings.setVerticalMargin(4);
        page.setImage(lines, &image);
    }
};

// Leaves the line's own x and y at their defaults; a test that needs an offset sets it on the line
// itself.
ScreenLine lineOf(std::vector<ScreenWord> words) {
    ScreenLine l;
    l.words = std::move(words);
    return l;
}

} // namespace

TEST(BerylPageItems, RegionsFromDescriptions) {
    setBerylStoreAddresses("https://s.invalid/anchor/buyEbook.xml",
                           "https://s.invalid/anchor/detailPageEbook.xml");
    // The buy row shows that an href with a query such as ?a=1 still matches the store address.
    // The direct row with id 0 shows that 0 is a real target, not a missing one.
    struct Case {
        const char* what;
        std::shared_ptr<Callback> callback;
        int32_t kind;  // 0: no region
        int64_t value; // value, target position or picture id
        const char16_t* text;
    } cases[] = {
        {"popup", described("popup", {{"pageId", "5"}, {"rowId", "42"}}), kRegionPopupLink,
         21474836522, nullptr},
        {"direct with id", described("direct", {{"page", "12"}, {"id", "400"}}),
         kRegionPositionLink, 400, nullptr},
        {"menu with id", described("menu", {{"page", "2"}, {"id", "77"}}), kRegionPositionLink, 77,
         nullptr},
        {"direct, id 0, no book", described("direct", {{"page", "3"}, {"id", "0"}}),
         kRegionPositionLink, 0, nullptr},
        {"buy page", described("direct", {{"href", "https://s.invalid/anchor/buyEbook.xml?a=1"}}),
         kRegionTwoValuedLink, 0, nullptr},
        {"detail page",
         described("menu", {{"href", "https://s.invalid/anchor/detailPageEbook.xml"}}),
         kRegionTwoValuedLink, 1, nullptr},
        {"other address", described("direct", {{"href", "http://else.invalid/x"}}), kRegionTextLink,
         0, u"http://else.invalid/x"},
        {"zoom without a book", described("zoom", {{"rowId", "3"}, {"w", "120"}, {"h", "80"}}),
         kRegionZoomablePicture, 3, nullptr},
        {"image", described("image", {{"imageId", "4"}}), 0, 0, nullptr},
        {"unnamed", described("", {}), 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        // A fresh page per row, holding the single word 700, keeps regions of different rows from
        // merging and makes start and end both 700.
        Built b({lineOf({word(700, "w", {c.callback})})});
        PageRegionList& regions = b.page.regions();
        if (c.kind == 0) {
            EXPECT_EQ(regions.count(), 0) << c.what;
            continue;
        }
        // Must stop the test on failure, since the next line takes the region at index 0.
        ASSERT_EQ(regions.count(), 1) << c.what;
        IPageRegion* r = regions.at(0);
        EXPECT_EQ(r->kind(), c.kind) << c.what;
        EXPECT_EQ(r->start().value(), 700);
        EXPECT_EQ(r->end().value(), 700);
        if (c.kind == kRegionPositionLink) {
            auto* p = dynamic_cast<IRegionPosition*>(r->queryKind(c.kind));
            EXPECT_EQ(p->target().value(), c.value) << c.what;
        } else if (c.kind == kRegionTextLink) {
            auto* t = dynamic_cast<IRegionText*>(r->queryKind(c.kind));
            EXPECT_EQ(std::u16string(t->text()), c.text) << c.what;
        } else if (c.kind == kRegionZoomablePicture) {
            // With no pageId in the description, the picture id is the rowId alone, here 3.
            auto* p = dynamic_cast<IRegionPicture*>(r->queryKind(c.kind));
            EXPECT_EQ(p->pictureId(), c.value);
            EXPECT_EQ(p->pictureWidth(), 120);
            EXPECT_EQ(p->pictureHeight(), 80);
        } else {
            // Popup and store links both carry a number. The popup packs its page above the low 32
            // bits: 5 * 4294967296 + 42 = 21474836522. Store links give 0 for the buy page and 1
            // for the detail page.
            auto* v = dynamic_cast<IRegionValue*>(r->queryKind(c.kind));
            EXPECT_EQ(v->value(), c.value) << c.what;
        }
    }
    // With the addresses unset, store hrefs are ordinary address links.
    setBerylStoreAddresses("", "");
    Built plain({lineOf({word(
        1, "w", {described("direct", {{"href", "https://s.invalid/anchor/buyEbook.xml"}})})})});
    ASSERT_EQ(plain.page.regions().count(), 1);
    EXPECT_EQ(plain.page.regions().at(0)->kind(), kRegionTextLink);
}

TEST(BerylPageItems, WordsPicturesAndMergedRegions) {
    // Each call makes a new callback object with the same description, so the merge expected below
    // cannot depend on words sharing one pointer.
    auto link = [] { return described("direct", {{"page", "12"}, {"id", "400"}}); };
    // Word 12 has a numeric imageId and becomes an embedded picture with record 7; word 13 has "x"
    // for a number and stays a text word.
    ScreenLine first = lineOf({
        word(10, "one", {link()}, 0), word(11, "two", {link()}, 30),
        word(12, "pic", {described("image", {{"imageId", "7"}})}, 60),
        word(13, "bad", {described("image", {{"imageId", "x"}})}, 90), word(14, "hy", {}, 120),
        word(15, "", {}, 140), // the rest of "hy", on the same line
    });
    // The empty word 16 opens the next line and so continues "hy" across the line break.
    ScreenLine second = lineOf({word(16, "", {}, 0), word(17, "three", {link()}, 30)});
    // A zoom screen's go-back line moves pictures by its place.
    ScreenLine back;
    // Only the picture takes this offset: x is 60 + 100 + margin 3 = 163 and y is 5 + 50 + margin
    // 4 = 59, while word 13 stays at 90 + 3 = 93.
    back.x = 100;
    back.y = 50;
    back.callbacks.push_back(std::make_shared<GoBackCallback>());
    Built b({back, first, second});
    PageWordList& words = b.page.words();
    // Eight words go in and six come out, because the empty words 15 and 16 are folded into word
    // 14.
    ASSERT_EQ(words.count(), 6);
    struct Want {
        int32_t kind;
        int64_t start;
        int32_t x, y, width;
    } want[] = {{kPageWordText, 10, 3, 9, 20},        {kPageWordText, 11, 33, 9, 20},
                {kPageWordEmbedded, 12, 163, 59, 20}, {kPageWordText, 13, 93, 9, 20},
                {kPageWordText, 14, 3, 9, 160},       {kPageWordText, 17, 33, 9, 20}};
    // Row 4 is the divided word: its box runs from the second line's part at x 3 to the end of
    // word 15 at 140 + 3 + 20 = 163, hence the width of 160.
    for (int32_t i = 0; i < 6; ++i) {
        IPageWord* w = words.at(i);
        EXPECT_EQ(w->kind(), want[i].kind) << i;
        EXPECT_EQ(w->start().value(), want[i].start) << i;
        EXPECT_EQ(w->box().x, want[i].x) << i;
        EXPECT_EQ(w->box().y, want[i].y) << i;
        EXPECT_EQ(w->box().width, want[i].width) << i;
    }
    auto* record = dynamic_cast<IPageWordRecord*>(words.at(2)->queryKind(kPageWordEmbedded));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->recordNumber(), 7);
    // The divided word grew over its part on the same line and took the
    // next line's part as a second line box (its box covers both).
    auto* divided = dynamic_cast<PageWord*>(words.at(4));
    ASSERT_TRUE(divided);
    ASSERT_EQ(divided->lineBoxes().size(), 2u);
    EXPECT_EQ(divided->lineBoxes()[0].box.x, 123); // "hy" and its part on the line
    // From 123 to the right edge of word 15 at 163.
    EXPECT_EQ(divided->lineBoxes()[0].box.width, 40);
    EXPECT_EQ(divided->lineBoxes()[1].box.x, 3);
    EXPECT_TRUE(divided->lineBoxes()[1].newLine);
    // "one two" make one region; "three" is apart from it.
    PageRegionList& regions = b.page.regions();
    // Words 12 to 16 give no link region, so they part "three" from "one two" although all three
    // links are described alike.
    ASSERT_EQ(regions.count(), 2);
    EXPECT_EQ(regions.at(0)->start().value(), 10);
    EXPECT_EQ(regions.at(0)->end().value(), 11);
    EXPECT_EQ(regions.at(1)->start().value(), 17);
    // The page's range runs from its first word to its last; the go-back line has no words and
    // adds nothing.
    EXPECT_EQ(b.page.startPosition().value(), 10);
    EXPECT_EQ(b.page.endPosition().value(), 17);
    // Without an image the items stay and drawing is refused.
    b.page.setImage({}, nullptr);
    EXPECT_FALSE(b.page.hasImage());
    EXPECT_EQ(b.page.words().count(), 6);
    // The handle is a made-up non-null value, so the refusal is not owed to a null handle. It must
    // never reach real drawing calls.
    EXPECT_FALSE(b.page.draw(reinterpret_cast<HDC>(1), 0, 0, 10, 10));
}
