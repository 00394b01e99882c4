// The view-state block of a page record and the framing of the location
// stream around it: what is written, the older versions read, and the
// damaged blocks refused before anything is made from them.

#include "bookengine/layout/ViewStateBlock.h"
#include "bookengine/base/ByteStream.h"
#include "bookengine/layout/PageRecord.h"
#include "bookengine/markup/HtmlNames.h"
#include "tests/bookengine/markup/MarkupTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Writes page records into byte streams, reads them into fresh records and compares fields, words
// and stream positions. A version 4 block is a row of 32-bit words: tag, version, mode, details
// flag, table size T in bytes, hotspot, box count n, then three words a box. The page number and
// start travel outside the block, in the PagePair. Reader and writer must be given the same mode;
// the four bytes of this one all differ, so its reversed form is a different number.
constexpr int32_t kMode = 0x01020304;

// Rewinds before and after, so the caller's read position is lost and the stream is ready to be
// read from its start. One to three odd bytes at the end are left out.
std::vector<uint32_t> wordsOf(ByteStream& stream) {
    std::vector<uint32_t> words;
    stream.rewind();
    for (uint32_t w = 0; stream.remaining() >= 4 && stream.readUInt32(&w);)
        words.push_back(w);
    stream.rewind();
    return words;
}

// Writing does not move the read position, so the stream can be read at once without a rewind.
ByteStream streamOf(const std::vector<uint32_t>& words) {
    ByteStream stream;
    for (uint32_t w : words)
        stream.writeUInt32(w);
    return stream;
}

// Only the id and the current position are stored in the block. The other fields get nonzero
// values so that a test can see them come back as 0.
void addBox(PageRecord& page, uint32_t id, int32_t x, int32_t y) {
    ScrollBoxEntry box;
    box.selected = 1;
    box.boxId = id;
    box.baseX = 5;
    box.currentX = x;
    box.currentY = y;
    box.largestX = 90;
    page.boxes.append(box);
}

// A page with a saved tokenizer state and BODY, P open at its start.
void fillDetails(PageRecord& page) {
    // Adds BODY before P because the table holds open elements from the outside in. The alignment
    // of P, the innermost, is what the page's format must show after reading. A failed ASSERT here
    // ends only this helper; the calling test goes on.
    const uint8_t state[5] = {1, 2, 3, 4, 5};
    page.savedState.writeBytes(5, state);
    markuptest::FakeTag body(kHtmlBody, {}, 0);
    markuptest::FakeTag p(kHtmlP, {{kHtmlAlign, u"center"}}, 6);
    ElementState bodyState;
    ElementState pState;
    pState.format.alignment = 3;
    ASSERT_TRUE(page.elements.addElement(body, bodyState));
    ASSERT_TRUE(page.elements.addElement(p, pState));
}

TEST(ViewStateBlock, TwoBoxesWithoutDetails) {
    PageRecord page;
    page.pageNumber = 7;
    page.start = 1234;
    page.selectedHotspot = 2;
    addBox(page, 40, 3, -8);
    addBox(page, 41, 0, 16);
    ByteStream stream;
    PagePair pair;
    ASSERT_TRUE(writeViewStateRecord(page, kMode, true, stream, pair));
    EXPECT_EQ(pair.pageNumber, 7);
    EXPECT_EQ(pair.start, 1234u);
    // Seven head words make 28 bytes, and two boxes of 12 bytes make 24. T counts only what
    // follows it: 4 for the hotspot, 4 for n and 24 for the boxes, so 32. The y of -8 is stored as
    // 0xFFFFFFF8.
    EXPECT_EQ(stream.length(), 28u + 24u);
    EXPECT_EQ(wordsOf(stream), (std::vector<uint32_t>{kViewStateTag, 4, kMode, 0, 32, 2, 2, 40, 3,
                                                      0xFFFFFFF8u, 41, 0, 16}));

    PageRecord back;
    // Set beforehand to tell the two paths apart: a block without details leaves it at 1, while
    // reading details sets it to 0.
    back.oneWay = 1;
    bool withoutDetails = false;
    ASSERT_TRUE(readViewStateRecord(back, stream, kMode, BaseState{}, pair, withoutDetails));
    EXPECT_TRUE(withoutDetails);
    EXPECT_EQ(back.pageNumber, 7);
    EXPECT_EQ(back.start, 1234u);
    EXPECT_EQ(back.linkEnd, 1234u);
    EXPECT_EQ(back.selectedHotspot, 2);
    ASSERT_EQ(back.boxes.count(), 2u);
    EXPECT_EQ(back.boxes.at(0).boxId, 40u);
    EXPECT_EQ(back.boxes.at(0).currentY, -8);
    EXPECT_EQ(back.boxes.at(0).selected, 0);
    EXPECT_EQ(back.boxes.at(0).largestX, 0);
    EXPECT_EQ(back.boxes.at(1).currentY, 16);
    // Without details nothing past the table is read.
    EXPECT_EQ(stream.remaining(), 0u);
    EXPECT_EQ(back.oneWay, 1);
}

TEST(ViewStateBlock, DetailsRoundTrip) {
    PageRecord page;
    page.pageNumber = 3;
    page.start = 99;
    fillDetails(page);
    ByteStream stream;
    PagePair pair;
    ASSERT_TRUE(writeViewStateRecord(page, kMode, false, stream, pair));
    stream.writeUInt32(0xCAFEF00Du); // the view's own block follows

    PageRecord back;
    back.oneWay = 1;
    // A leftover box, which must be gone after reading a block that has none.
    back.boxes.append(ScrollBoxEntry{});
    bool withoutDetails = false;
    ASSERT_TRUE(readViewStateRecord(back, stream, kMode, BaseState{}, pair, withoutDetails));
    EXPECT_FALSE(withoutDetails);
    EXPECT_EQ(back.boxes.count(), 0u);
    EXPECT_EQ(back.savedState.length(), 5u);
    EXPECT_EQ(back.elements.elementCount(), 2u);
    EXPECT_EQ(back.format.alignment, 3);
    EXPECT_EQ(back.oneWay, 0);
    // The reader must stop right behind the details, or the block that follows would be read from
    // the wrong place.
    uint32_t next = 0;
    ASSERT_TRUE(stream.readUInt32(&next));
    EXPECT_EQ(next, 0xCAFEF00Du);
}

// Versions 1 to 3, the mode word in either byte order, and blocks of a
// newer version with a longer table.
TEST(ViewStateBlock, VersionsAndModeWord) {
    // callerWithoutDetails is the flag as passed in, withoutDetails the value expected afterwards.
    // They are separate because version 1 has no flag word and leaves the caller's value alone.
    struct Case {
        const char* name;
        std::vector<uint32_t> words;
        bool callerWithoutDetails;
        int32_t selected;
        uint32_t boxes;
        bool withoutDetails;
    };
    const uint32_t reversedMode = 0x04030201u;
    // In the first case T is 20: hotspot, n and one box of 12 bytes. In the version 5 case T is
    // 16, but hotspot and n take only 8, so 77 and 78 must be skipped. 0xFFFFFFFB is -5 as a
    // signed word.
    const std::vector<Case> cases = {
        {"v4 reversed mode",
         {kViewStateTag, 4, reversedMode, 0, 20, 1, 1, 9, 2, 3},
         false,
         1,
         1,
         true},
        {"v1 keeps the caller's flag", {kViewStateTag, 1, kMode}, true, -1, 0, true},
        {"v5 skips the longer table",
         {kViewStateTag, 5, kMode, 0, 16, 4, 0, 77, 78},
         false,
         4,
         0,
         true},
        {"a hotspot below -1 counts as -1",
         {kViewStateTag, 4, kMode, 0, 8, 0xFFFFFFFBu, 0},
         false,
         -1,
         0,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ByteStream stream = streamOf(c.words);
        PageRecord page;
        // Neither the default nor an expected value, so the version 1 case shows that the reader
        // resets the hotspot to -1.
        page.selectedHotspot = 6;
        bool withoutDetails = c.callerWithoutDetails;
        ASSERT_TRUE(
            readViewStateRecord(page, stream, kMode, BaseState{}, PagePair{2, 50}, withoutDetails));
        EXPECT_EQ(withoutDetails, c.withoutDetails);
        EXPECT_EQ(page.selectedHotspot, c.selected);
        EXPECT_EQ(page.boxes.count(), c.boxes);
        EXPECT_EQ(stream.remaining(), 0u);
    }
}

// Versions 1 to 3 read the details after what they hold; version 2 skips
// the rest of its table.
TEST(ViewStateBlock, OldVersionsReadDetails) {
    // Builds the details by hand in the order the reader takes them: the saved tokenizer state as
    // a block, then the element table.
    PageRecord source;
    fillDetails(source);
    ByteStream details;
    details.writeBlock(source.savedState.bytes());
    source.elements.save(details);
    // These heads have no details flag. Version 1 ends after the mode. Version 2 has a 16-byte
    // table, of which only the hotspot 5 is used and the three 7s are skipped. Version 3 has 20
    // bytes: hotspot 5, one box, and its words 11, 0, 0.
    const std::vector<std::vector<uint32_t>> heads = {
        {kViewStateTag, 1, kMode},
        {kViewStateTag, 2, kMode, 16, 5, 7, 7, 7},
        {kViewStateTag, 3, kMode, 20, 5, 1, 11, 0, 0},
    };
    for (const auto& head : heads) {
        SCOPED_TRACE(head[1]);
        ByteStream stream = streamOf(head);
        std::vector<uint32_t> tail = wordsOf(details);
        for (uint32_t w : tail)
            stream.writeUInt32(w);
        PageRecord page;
        bool withoutDetails = false;
        ASSERT_TRUE(
            readViewStateRecord(page, stream, kMode, BaseState{}, PagePair{1, 0}, withoutDetails));
        EXPECT_FALSE(withoutDetails);
        EXPECT_EQ(page.savedState.length(), 5u);
        EXPECT_EQ(page.elements.elementCount(), 2u);
        EXPECT_EQ(page.selectedHotspot, head[1] == 1 ? -1 : 5);
        EXPECT_EQ(page.boxes.count(), head[1] == 3 ? 1u : 0u);
    }
}

TEST(ViewStateBlock, ShortStreamIsNotABlock) {
    // Two words are too few for tag, version and mode. The flag starts as true and must turn
    // false, and the page still takes its number and start from the pair although the read fails.
    ByteStream stream = streamOf({kViewStateTag, 4});
    PageRecord page;
    bool withoutDetails = true;
    // The eight bytes are read as details, which they cannot hold.
    EXPECT_FALSE(
        readViewStateRecord(page, stream, kMode, BaseState{}, PagePair{4, 321}, withoutDetails));
    EXPECT_FALSE(withoutDetails);
    EXPECT_EQ(page.pageNumber, 4);
    EXPECT_EQ(page.start, 321u);
    EXPECT_EQ(page.linkDirection, 0);
}

TEST(ViewStateBlock, RefusedBlocks) {
    struct Case {
        const char* name;
        std::vector<uint32_t> words;
    };
    // Each case breaks one rule. With n = 2^30 the boxes need 12 * 2^30 bytes, which is 0 in 32
    // bits, so a wrapped sum of 8 + 12n would equal T. With T = 28, two boxes do not fit, as they
    // need 32. With T = 32 the size is right, but only one box follows. In the version 2 case 40
    // bytes are to be skipped and 8 are left.
    const std::vector<Case> cases = {
        {"another tag", {0x45424152u, 4, kMode, 0, 8, 0, 0}},
        {"another mode", {kViewStateTag, 4, kMode + 1, 0, 8, 0, 0}},
        {"version 0", {kViewStateTag, 0, kMode, 0, 8, 0, 0}},
        {"details flag 2", {kViewStateTag, 4, kMode, 2, 8, 0, 0}},
        {"T 0", {kViewStateTag, 4, kMode, 0, 0, 0, 0}},
        {"T 3", {kViewStateTag, 4, kMode, 0, 3, 0, 0}},
        {"T 2^31", {kViewStateTag, 4, kMode, 0, 0x80000000u, 0, 0}},
        {"T without room for n", {kViewStateTag, 4, kMode, 0, 4, 0, 0}},
        {"n 2^30", {kViewStateTag, 4, kMode, 0, 8, 0, 0x40000000u}},
        {"n beyond T", {kViewStateTag, 4, kMode, 0, 28, 0, 2, 1, 1, 1, 2, 2, 2}},
        {"n beyond the stream", {kViewStateTag, 4, kMode, 0, 32, 0, 2, 1, 1, 1}},
        {"version 2 skip past the end", {kViewStateTag, 2, kMode, 40, 0, 1}},
        {"short table words", {kViewStateTag, 4, kMode, 0, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ByteStream stream = streamOf(c.words);
        PageRecord page;
        bool withoutDetails = false;
        EXPECT_FALSE(
            readViewStateRecord(page, stream, kMode, BaseState{}, PagePair{9, 77}, withoutDetails));
        // The count is unsigned, so this means exactly 0. Even where the first box is complete in
        // the stream, no box may be added before the whole table has been checked.
        EXPECT_LE(page.boxes.count(), 0u);
        EXPECT_EQ(page.pageNumber, 9);
        EXPECT_EQ(page.start, 77u);
    }
}

// Reads the blocks in the order they were written: session, page, popup. Each reader must leave
// the stream where the next block begins.
TEST(LocationStream, SessionPageAndPopupBlocks) {
    ByteStream stream;
    const int32_t selected = -1;
    ASSERT_TRUE(writeSessionBlock(stream, &selected, 1));
    PageRecord page;
    page.pageNumber = 2;
    PagePair pair;
    ASSERT_TRUE(writeViewStateRecord(page, kMode, true, stream, pair));
    const uint8_t popup[5] = {'h', 'e', 'l', 'l', 'o'};
    ASSERT_TRUE(writePopupBlock(stream, popup, 5));

    stream.rewind();
    // Starts at 7 so that the -1 below can only have come from the stream.
    int32_t values[1] = {7};
    uint32_t count = 0;
    ASSERT_EQ(readSessionBlock(stream, values, 1, &count), SessionBlock::kRead);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(values[0], -1);
    PageRecord back;
    bool withoutDetails = false;
    ASSERT_TRUE(readViewStateRecord(back, stream, kMode, BaseState{}, pair, withoutDetails));
    // The popup search looks ahead and must put the read position back. Its result is the offset
    // of the data, 16 bytes on: three tag words and a length word. The five bytes of text are
    // padded to 8.
    const uint32_t at = stream.readPosition();
    const int64_t data = findPopupBlock(stream);
    EXPECT_EQ(data, static_cast<int64_t>(at) + 16);
    EXPECT_EQ(stream.readPosition(), at);
    EXPECT_EQ(stream.length(), at + 16 + 8);

    // A stream that starts otherwise is read from its start.
    ByteStream plain = streamOf({kViewStateTag, 1, kMode});
    // An absent block consumes nothing, so a stream that begins with the page block can still be
    // read from position 0.
    EXPECT_EQ(readSessionBlock(plain, values, 1, &count), SessionBlock::kAbsent);
    EXPECT_EQ(plain.readPosition(), 0u);
    ByteStream version2 = streamOf({kSessionBlockTag, 2, 1, 0});
    EXPECT_EQ(readSessionBlock(version2, values, 1, &count), SessionBlock::kRefused);
    // Announces three values, but one word follows and the caller's array holds one.
    ByteStream shortValues = streamOf({kSessionBlockTag, 1, 3, 0});
    EXPECT_EQ(readSessionBlock(shortValues, values, 1, &count), SessionBlock::kRefused);
    // Three "LTTS" words whose length word exceeds what follows are no block.
    ByteStream badLength = streamOf({99, kPopupBlockTag, kPopupBlockTag, kPopupBlockTag, 0});
    EXPECT_EQ(findPopupBlock(badLength), -1);
}

} // namespace
