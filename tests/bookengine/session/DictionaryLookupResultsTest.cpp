/*
 * Tests the list of lookup results and the saved block of a lookup panel. Small helpers build
 * result items, turn a stream into a byte vector and back, and overwrite one 32-bit word in such a
 * vector. The list test sorts items, steps through positions and reads their flags. The block
 * tests fill a panel state, write it, and read it back from just after the twelve tag bytes. They
 * then damage a copy of the good bytes at a known offset and check how far the restore got before
 * it failed.
 */
#include <gtest/gtest.h>

#include "bookengine/base/ByteStream.h"
#include "bookengine/session/DictionaryLookupResults.h"

#include <string>
#include <vector>

namespace {

WideString w(const char16_t* text) {
    return WideString(text);
}

// Target and language can be told apart per item, while word2 is a fixed nonzero 7, so a round
// trip that lost it would show. The item takes over the target made here.
LookupResultItem entry(const char16_t* a, const char16_t* b, int32_t number, uint16_t language,
                       uint32_t sortKey = 0) {
    LookupResultItem item;
    item.textA = w(a);
    item.textB = w(b);
    item.language = language;
    item.word2 = 7;
    item.sortKey = sortKey;
    item.target.adopt(makeEntryTarget(w(u"dict"), number));
    return item;
}

// A position that gives no text yields "?", so a failed lookup shows up inside the joined order
// string instead of vanishing from it.
std::string textOf(LookupResultList& list, int32_t index) {
    WideString text;
    if (!list.formattedText(CollectionPosition::at(index), 0, text))
        return "?";
    std::string out;
    text.toUtf8(out);
    return out;
}

// Reads from offset 0 whatever has been skipped, so the result is the whole block with its tags.
// An empty stream skips the read, as an empty vector may have no data pointer.
std::vector<uint8_t> bytesOf(const ByteStream& stream) {
    std::vector<uint8_t> out(stream.length());
    if (!out.empty())
        stream.bytes().read(0, out.data(), stream.length());
    return out;
}

ByteStream streamOf(const std::vector<uint8_t>& bytes) {
    ByteStream stream;
    stream.writeBytes(static_cast<uint32_t>(bytes.size()), bytes.data());
    return stream;
}

// Low byte first: 1000 is 0x3E8 and is stored as E8 03 00 00. There is no bounds check, so at + 3
// must lie inside the vector.
void writeLe32At(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

TEST(LookupResultList, WalksSortsAndFlagsItsItems) {
    LookupResultList* list = new LookupResultList;
    // Equal keys keep their order: a stable sort.
    const struct {
        const char16_t* text;
        uint32_t key;
    } items[] = {{u"d", 3}, {u"a", 1}, {u"c", 2}, {u"b", 1}, {u"e", 3}};
    for (const auto& i : items)
        ASSERT_TRUE(list->append(entry(i.text, u"", 0, 0x409, i.key)));
    // Appended as d3 a1 c2 b1 e3, the items come out a1 b1 c2 d3 e3; a stays before b and d before
    // e because they were appended in that order.
    ASSERT_TRUE(list->buildSortIndex());
    std::string order;
    for (int32_t i = 0; i < list->count(); ++i)
        order += textOf(*list, i);
    EXPECT_EQ(order, "abcde");
    // The sort leaves the stored order alone: without the index, position 0 is again the first
    // item appended.
    list->dropSortIndex();
    EXPECT_EQ(textOf(*list, 0), "d");

    // Previous and next at the edges.
    const CollectionPosition start = CollectionPosition::start();
    const CollectionPosition end = CollectionPosition::end();
    EXPECT_EQ(list->next(start).entry, 0);
    EXPECT_TRUE(list->next(CollectionPosition::at(4)).atEnd);
    EXPECT_TRUE(list->next(end).atEnd);
    EXPECT_TRUE(list->previous(CollectionPosition::at(0)).atStart);
    EXPECT_TRUE(list->previous(start).atStart);
    EXPECT_EQ(list->previous(end).entry, 4);
    EXPECT_EQ(list->previous(CollectionPosition::at(2)).entry, 1);
    // Both edge positions map to negative numbers, so neither can be mistaken for an item's index.
    EXPECT_EQ(list->indexOf(end), -2);
    EXPECT_EQ(list->indexOf(start), -1);
    LookupResultList* empty = new LookupResultList;
    EXPECT_TRUE(empty->next(start).atEnd);
    EXPECT_TRUE(empty->previous(end).atStart);
    empty->release();

    // Key data: bold with a target outside Chinese, Japanese and Korean;
    // unselectable without one.
    LookupResultItem plain;
    plain.textA = w(u"heading");
    ASSERT_TRUE(list->append(plain));
    ASSERT_TRUE(list->append(entry(u"ja", u"", 1, 0x411)));
    CollectionKeyData data;
    // The five sorted items hold positions 0 to 4, so the item without a target is at 5 and the
    // Japanese one at 6.
    list->keyData(CollectionPosition::at(0), data);
    EXPECT_EQ(data.words[0], 1u);
    list->keyData(CollectionPosition::at(5), data);
    EXPECT_EQ(data.words[0], 1u << 24);
    list->keyData(CollectionPosition::at(6), data);
    EXPECT_EQ(data.words[0], 0u);
    list->release();
}

// A state with both lists, an all-languages row and awkward text lengths.
void fillState(LookupPanelState& state) {
    state.anchorX = -12;
    state.anchorY = 340;
    state.centred = true;
    state.mode = kLookupStyleFour | kLookupPreview;
    state.headword = w(u"colour");
    state.secondText = w(u"x");
    state.shown.adopt(new LookupResultList);
    state.shown->append(entry(u"color", u"n.", 4, 0x409));
    state.shown->append(entry(u"colon", u"", 9, 0x411));
    LookupResultItem all;
    all.textA = w(u"All languages");
    all.target.adopt(makeAllLanguagesTarget());
    state.shown->append(all);
    state.full.adopt(new LookupResultList);
    state.full->append(entry(u"Farbe", u"f", 2, 0x407));
    // The two row numbers differ, so a reader that swapped them would be noticed.
    state.firstShown = 1;
    state.current = 2;
}

TEST(LookupPanelBlock, WritesAndReadsBackTheSameState) {
    LookupPanelState state;
    fillState(state);
    ByteStream stream;
    ASSERT_TRUE(writeLookupPanelState(stream, state));
    EXPECT_EQ(stream.length() % 4, 0u);
    const std::vector<uint8_t> bytes = bytesOf(stream);
    // Twelve tag bytes and six 32-bit words make 36; the fixed offsets used below rely on this.
    ASSERT_GE(bytes.size(), 36u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 12), "LTTSLTTSLTTS");
    EXPECT_EQ(readUInt32LE(bytes.data() + 12), static_cast<uint32_t>(-12));
    // The length counts characters, not bytes: "colour" gives 6, though it takes 12 bytes.
    EXPECT_EQ(readUInt32LE(bytes.data() + 28), 6u);

    // The reader expects the stream to stand after the tags and does not skip them itself.
    ASSERT_TRUE(stream.skip(12));
    LookupPanelState back;
    ASSERT_TRUE(readLookupPanelState(stream, back));
    EXPECT_EQ(back.anchorX, -12);
    EXPECT_EQ(back.anchorY, 340);
    EXPECT_TRUE(back.centred);
    EXPECT_EQ(back.mode, state.mode);
    EXPECT_EQ(back.headword, state.headword);
    EXPECT_EQ(back.secondText, state.secondText);
    EXPECT_EQ(back.firstShown, 1);
    EXPECT_EQ(back.current, 2);
    ASSERT_NE(back.shown, nullptr);
    ASSERT_NE(back.full, nullptr);
    ASSERT_EQ(back.shown->count(), 3);
    ASSERT_EQ(back.full->count(), 1);
    for (int32_t i = 0; i < 3; ++i) {
        const LookupResultItem* a = state.shown->itemAt(i);
        const LookupResultItem* b = back.shown->itemAt(i);
        EXPECT_EQ(a->textA, b->textA);
        EXPECT_EQ(a->textB, b->textB);
        EXPECT_EQ(a->language, b->language);
        EXPECT_EQ(a->word2, b->word2);
        ASSERT_NE(b->target, nullptr);
        EXPECT_EQ(a->target->kind, b->target->kind);
        EXPECT_EQ(a->target->text, b->target->text);
        if (a->target->kind != LinkTarget::kUrl) {
            EXPECT_EQ(a->target->position, b->target->position);
        }
    }
    EXPECT_TRUE(back.shown->itemAt(2)->isAllLanguagesRow());
    EXPECT_EQ(back.full->itemAt(0)->textA, w(u"Farbe"));

    // Written again, the block is byte for byte the same.
    ByteStream again;
    // This also covers what the checks above leave out, such as the language of the item in the
    // full list.
    ASSERT_TRUE(writeLookupPanelState(again, back));
    EXPECT_EQ(bytesOf(again), bytes);

    // A panel that is not saved writes nothing.
    state.mode |= kLookupNotSaved;
    ByteStream refused;
    EXPECT_FALSE(writeLookupPanelState(refused, state));
    EXPECT_EQ(refused.length(), 0u);
}

TEST(LookupPanelBlock, ShortOrOversizedBlocksRestoreWhatTheyCan) {
    LookupPanelState state;
    fillState(state);
    ByteStream written;
    ASSERT_TRUE(writeLookupPanelState(written, state));
    const std::vector<uint8_t> good = bytesOf(written);

    // Fewer than 24 bytes after the tags: nothing.
    {
        // 35 bytes less the 12 of the tags leave 23, one short of the fixed part.
        ByteStream stream = streamOf(std::vector<uint8_t>(good.begin(), good.begin() + 35));
        stream.skip(12);
        LookupPanelState back;
        EXPECT_FALSE(readLookupPanelState(stream, back));
        EXPECT_FALSE(back.hasHeader);
        EXPECT_EQ(back.anchorX, 0);
    }
    // A headword longer than the bytes that follow: the anchor, the
    // centred flag and the mode only.
    for (uint32_t length : {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 1000u}) {
        std::vector<uint8_t> bytes = good;
        // Offset 28 is the headword's length. The values probe the arithmetic as well as the size:
        // 0x80000000 characters doubled to bytes wraps to 0 in 32 bits, and 0xFFFFFFFF is -1 if
        // taken as signed. 1000 is an ordinary number that is merely too long for the block.
        writeLe32At(bytes, 28, length);
        ByteStream stream = streamOf(bytes);
        stream.skip(12);
        LookupPanelState back;
        EXPECT_FALSE(readLookupPanelState(stream, back)) << length;
        EXPECT_TRUE(back.hasHeader);
        EXPECT_EQ(back.anchorX, -12);
        EXPECT_TRUE(back.centred);
        EXPECT_EQ(back.mode, state.mode);
        EXPECT_FALSE(back.hasHeadword);
        EXPECT_TRUE(back.headword.isEmpty());
        EXPECT_EQ(back.shown, nullptr);
    }
    // An empty headword is read as empty and the restore goes on.
    {
        // No list is set here, yet the one read back is an empty list and not null.
        LookupPanelState blank;
        blank.firstShown = 3;
        ByteStream stream;
        ASSERT_TRUE(writeLookupPanelState(stream, blank));
        stream.skip(12);
        LookupPanelState back;
        EXPECT_TRUE(readLookupPanelState(stream, back));
        EXPECT_TRUE(back.hasHeadword);
        EXPECT_EQ(back.firstShown, 3);
        ASSERT_NE(back.shown, nullptr);
        EXPECT_EQ(back.shown->count(), 0);
    }
    // A list claiming 2^30 items, or texts past the end, is refused before
    // anything is made of it.
    const size_t listAt = 36 + 2 * (6 + 1) + 2; // after the padded texts
    {
        std::vector<uint8_t> bytes = good;
        // The list starts at 52: the header's 36 bytes, 14 for the six characters of "colour" and
        // the one of "x", and 2 of padding. Its first word is the item count. A count of 2^30
        // times four bytes would wrap to 0 in 32 bits.
        writeLe32At(bytes, listAt, 1u << 30);
        ByteStream stream = streamOf(bytes);
        stream.skip(12);
        LookupPanelState back;
        EXPECT_FALSE(readLookupPanelState(stream, back));
        EXPECT_TRUE(back.hasSecondText);
        EXPECT_EQ(back.shown, nullptr);
    }
    // Here the count is good, so the list is made, but its first item fails and is not added. That
    // is why shown is empty rather than null as in the case above.
    for (size_t field : {listAt + 12, listAt + 16, listAt + 20}) {
        std::vector<uint8_t> bytes = good;
        writeLe32At(bytes, field, 0x80000000u);
        ByteStream stream = streamOf(bytes);
        stream.skip(12);
        LookupPanelState back;
        EXPECT_FALSE(readLookupPanelState(stream, back)) << field;
        ASSERT_NE(back.shown, nullptr);
        EXPECT_EQ(back.shown->count(), 0);
    }
    // Every shorter cut fails without reading past the end.
    for (size_t cut = 36; cut < good.size(); cut += 3) {
        // Steps of 3 against 4-byte words make the cuts fall at every offset within a word: 36,
        // 39, 42 and 45 leave remainders 0, 3, 2 and 1.
        ByteStream stream = streamOf(std::vector<uint8_t>(good.begin(), good.begin() + cut));
        stream.skip(12);
        LookupPanelState back;
        EXPECT_FALSE(readLookupPanelState(stream, back)) << cut;
    }
}

} // namespace
