// Places and the back and forward list: the record's copy, the list's cut,
// its same-place rule and its limit, the steps to an index, and the small
// rules of an address: its suffix, the position anchor and the start of a
// stored state.
#include "bookengine/session/ReadingLocation.h"

#include "bookengine/layout/ViewStateBlock.h"
#include "tests/bookengine/session/SessionTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using sessiontest::streamOf;

namespace {

// The tests build places, push them into a LocationHistory and check how its index and entries
// move, then check address suffixes, anchors and the binary state kept with a place. Ownership of
// a place passes to the history on append, which leaves the index one past the new entry; a later
// setIndex decides where the next append cuts. The state tests build streams from 32-bit words, so
// the word at position n starts at byte 4 x n. There, beginLocationState rewinds to the start of
// the stream, while findPopupBlock searches on from the current read position.
std::unique_ptr<ReadingLocation> place(const char16_t* address, int32_t textPosition,
                                       const char16_t* fragment = u"") {
    auto location = std::make_unique<ReadingLocation>();
    location->url.kind = OebUrl::kFile;
    location->url.address = WideString(address);
    location->url.fragment = WideString(fragment);
    location->textPosition = textPosition;
    return location;
}

TEST(ReadingLocation, CopyTakesTheFieldsAndMovesTheState) {
    auto from = place(u"a.vela", 40, u"#x");
    from->marked = 1;
    from->viewPosition = 3;
    from->state.writeUInt32(7);
    from->state.writeUInt32(8);
    ReadingLocation to;
    // The target begins with four bytes of its own. A final length of 8, not 12, shows that the
    // moved state replaces them and is not added to them.
    to.state.writeUInt32(1);
    to.copyFrom(*from);
    EXPECT_EQ(to.marked, 1);
    EXPECT_EQ(to.url.address, WideString(u"a.vela"));
    EXPECT_EQ(to.url.fragment, WideString(u"#x"));
    EXPECT_EQ(to.viewPosition, 3);
    EXPECT_EQ(to.textPosition, 40);
    EXPECT_EQ(to.state.length(), 8u);
    EXPECT_EQ(from->state.length(), 0u);
    // The source is left empty but not in a failed condition.
    EXPECT_TRUE(from->state.ok());
}

TEST(LocationHistory, GoingSomewhereNewAfterGoingBackForgetsTheForwardEntries) {
    LocationHistory history;
    for (int32_t i = 0; i < 4; ++i)
        ASSERT_EQ(history.append(place(u"a.vela", i * 10), false), 1);
    ASSERT_EQ(history.index(), 4);
    history.setIndex(2); // two steps back
    // Entries at the index and after it are dropped before the new one goes in. Positions 0 and 10
    // stay, 20 and 30 go, and b.vela becomes the third entry, with the index one past it.
    ASSERT_EQ(history.append(place(u"b.vela", 0), false), 1);
    ASSERT_EQ(history.count(), 3);
    EXPECT_EQ(history.index(), 3);
    EXPECT_EQ(history.at(1)->textPosition, 10);
    EXPECT_EQ(history.last()->url.address, WideString(u"b.vela"));
}

TEST(LocationHistory, TheSamePlaceTwiceIsOneEntry) {
    LocationHistory history;
    ASSERT_EQ(history.append(place(u"a.vela", 10, u"#n"), false), 1);
    // The answer 0 means that nothing was added; address, fragment and position all match the last
    // entry.
    EXPECT_EQ(history.append(place(u"a.vela", 10, u"#n"), false), 0);
    EXPECT_EQ(history.count(), 1);
    // Another fragment, another position or another address is another place.
    EXPECT_EQ(history.append(place(u"a.vela", 10, u"#m"), false), 1);
    // Each of these pushes differs from the one before it in a single field, so each part of the
    // comparison is tested alone.
    EXPECT_EQ(history.append(place(u"a.vela", 11, u"#m"), false), 1);
    EXPECT_EQ(history.append(place(u"b.vela", 11, u"#m"), false), 1);
    // While a special page shows the place is pushed all the same.
    EXPECT_EQ(history.append(place(u"b.vela", 11, u"#m"), true), 1);
    EXPECT_EQ(history.count(), 5);
    EXPECT_EQ(history.index(), 5);
}

// Each place needs its own position, or the same-place rule would drop it. With 0 to 999 stored,
// adding 1000 removes position 0, so the list starts at 1 and the index stays at 1000 instead of
// reaching 1001.
TEST(LocationHistory, PastTheLimitTheOldestEntryGoes) {
    LocationHistory history;
    for (int32_t i = 0; i < LocationHistory::kMaxEntries; ++i)
        ASSERT_EQ(history.append(place(u"a.vela", i), false), 1);
    ASSERT_EQ(history.count(), 1000);
    ASSERT_EQ(history.append(place(u"a.vela", 1000), false), 1);
    EXPECT_EQ(history.count(), 1000);
    EXPECT_EQ(history.index(), 1000);
    EXPECT_EQ(history.at(0)->textPosition, 1);
    EXPECT_EQ(history.last()->textPosition, 1000);
}

TEST(LocationHistory, MarksAndClearing) {
    LocationHistory history;
    EXPECT_EQ(history.lastMarked(), -1);
    for (int32_t i = 0; i < 4; ++i) {
        auto location = place(u"a.vela", i);
        // Entries 1 and 2 are marked, so the search has to return the later one and pass over the
        // unmarked entry 3.
        location->marked = i == 1 || i == 2;
        history.append(std::move(location), false);
    }
    EXPECT_EQ(history.lastMarked(), 2);
    history.markNext = true;
    history.clear();
    EXPECT_EQ(history.count(), 0);
    EXPECT_EQ(history.index(), 0);
    // Clearing resets the pending mark along with the entries, so it cannot carry over to the next
    // place added.
    EXPECT_FALSE(history.markNext);
    EXPECT_EQ(history.at(0), nullptr);
}

TEST(LocationHistory, ModeScopePutsBackTheModeItFound) {
    LocationHistory history;
    // A mode is set by hand first, so the check after the block compares with this value and not
    // with whatever a new history starts with.
    history.mode = LocationHistory::kOpeningOnce;
    {
        HistoryModeScope scope(history, LocationHistory::kReplaying);
        EXPECT_EQ(history.mode, LocationHistory::kReplaying);
    }
    EXPECT_EQ(history.mode, LocationHistory::kOpeningOnce);
}

// Five entries, the current place at index 2. Forward fails when no entry
// follows, as the session's forward does.
TEST(LocationHistory, StepsToAnIndex) {
    struct Case {
        int32_t target;
        bool answer;
        int32_t index;
        int32_t backs;
        int32_t forwards;
    };
    // Targets 6 and -1 are refused before any step is taken. Target 5 equals the count and is
    // tried: forward goes from 2 to 3 to 4, the third call fails, and the index stays at 4 with a
    // false answer. A failed step therefore does not undo the earlier ones.
    const Case cases[] = {
        {2, true, 2, 0, 0},  {4, true, 4, 0, 2},   {0, true, 0, 2, 0},
        {6, false, 2, 0, 0}, {-1, false, 2, 0, 0}, {5, false, 4, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        LocationHistory history;
        for (int32_t i = 0; i < 5; ++i)
            history.append(place(u"a.vela", i), false);
        // The appends left the index at 5, past the last entry, so it is put on the middle entry
        // before stepping.
        history.setIndex(2);
        int32_t backs = 0;
        int32_t forwards = 0;
        // The counter goes up before the test, so a refused step is counted as well; the three
        // forwards for target 5 rely on this.
        auto back = [&] {
            ++backs;
            if (history.index() <= 0)
                return false;
            history.setIndex(history.index() - 1);
            return true;
        };
        auto forward = [&] {
            ++forwards;
            if (history.index() + 1 >= history.count())
                return false;
            history.setIndex(history.index() + 1);
            return true;
        };
        EXPECT_EQ(history.stepTo(c.target, back, forward), c.answer);
        EXPECT_EQ(history.index(), c.index);
        EXPECT_EQ(backs, c.backs);
        EXPECT_EQ(forwards, c.forwards);
    }
}

TEST(LocationSuffix, WhatASuffixShows) {
    struct Case {
        const char16_t* suffix;
        LocationSuffix::Kind kind;
        int32_t number;
        bool anchor;
    };
    // Letter case matters for $cover but not for the names beginning with pws. Such a name must
    // match as a whole up to an & or the end, so a trailing x makes the search history unknown.
    // The number is filled from a suffix like $12, while the 12 after $PWSINDEX& leaves it at -1.
    const Case cases[] = {
        {u"", LocationSuffix::kBookPage, -1, false},
        {u"#chapter2", LocationSuffix::kBookPage, -1, true},
        {u"##-pos120", LocationSuffix::kBookPage, -1, true},
        {u"$12", LocationSuffix::kBookPage, 12, false},
        {u"$cover", LocationSuffix::kCover, -1, false},
        {u"$Cover", LocationSuffix::kUnknown, -1, false},
        {u"$audio", LocationSuffix::kAudio, -1, false},
        {u"$PWSINDEX&12&word", LocationSuffix::kIndexView, -1, false},
        {u"$pwsideo&3", LocationSuffix::kIndexView, -1, false},
        {u"$pwssql&3&1&a%20b&list", LocationSuffix::kSqlView, -1, false},
        {u"$pwswordlist&2", LocationSuffix::kWordList, -1, false},
        {u"$PwsSearchHistory", LocationSuffix::kSearchHistory, -1, false},
        {u"$pwssearchhistoryx", LocationSuffix::kUnknown, -1, false},
        {u"$elsewhere", LocationSuffix::kUnknown, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::u16string(c.suffix).size());
        const LocationSuffix suffix = classifySuffix(WideString(c.suffix));
        EXPECT_EQ(suffix.kind, c.kind);
        EXPECT_EQ(suffix.number, c.number);
        EXPECT_EQ(suffix.hasAnchor, c.anchor);
    }
}

TEST(LocationSuffix, PositionAnchorsNeedASegmentAfterADash) {
    struct Case {
        const char16_t* text;
        AnchorKind kind;
        int32_t position;
    };
    // Two adjacent # signs anywhere ask for a position, so a##-pos120 is refused, while #a#-pos1
    // has none adjacent and is a name. Dashes split the rest into segments, and one must be pos
    // followed by digits alone, in either case. In ##-posx-pos5 the first segment fails and the
    // search goes on to give 5. A number too large for 32 bits is refused.
    const Case cases[] = {
        {u"##-pos120", AnchorKind::kPosition, 120},
        {u"##-POS7", AnchorKind::kPosition, 7},
        {u"##x-y-pos33-z", AnchorKind::kPosition, 33},
        {u"##-posx-pos5", AnchorKind::kPosition, 5},
        {u"##pos120", AnchorKind::kRefused, -1},
        {u"a##-pos120", AnchorKind::kRefused, -1},
        {u"##-pos", AnchorKind::kRefused, -1},
        {u"##-pos12a", AnchorKind::kRefused, -1},
        {u"##-pos99999999999", AnchorKind::kRefused, -1},
        {u"##", AnchorKind::kRefused, -1},
        {u"#chapter", AnchorKind::kNamed, -1},
        {u"#a#-pos1", AnchorKind::kNamed, -1},
        {u"chapter", AnchorKind::kNamed, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::u16string(c.text).size());
        int32_t position = -1;
        EXPECT_EQ(readAnchor(WideString(c.text), &position), c.kind);
        EXPECT_EQ(position, c.position);
    }
}

TEST(LocationState, TheSessionBlockAtTheStart) {
    // The cases share both outputs. The first leaves 4 and true behind, so the second shows that
    // they are reset to -1 and false when there is no block.
    int32_t selected = 0;
    bool found = true;

    // The words are the tag, version 1, a count of 1 and the selected value 4. Reading stops after
    // these four words, at byte 16, where the page block begins.
    ByteStream withBlock = streamOf({kSessionBlockTag, 1, 1, 4, kViewStateTag});
    withBlock.skip(8); // read from the start whatever the stream's position
    ASSERT_TRUE(beginLocationState(withBlock, true, &selected, &found));
    EXPECT_TRUE(found);
    EXPECT_EQ(selected, 4);
    EXPECT_EQ(withBlock.readPosition(), 16u);

    // Without "EBAR" the page block starts at byte 0.
    ByteStream plain = streamOf({kViewStateTag, 4, 1});
    plain.skip(4);
    ASSERT_TRUE(beginLocationState(plain, true, &selected, &found));
    EXPECT_FALSE(found);
    EXPECT_EQ(selected, -1);
    EXPECT_EQ(plain.readPosition(), 0u);

    // A copied session's stream has no block of its own to read.
    ByteStream copied = streamOf({kSessionBlockTag, 1, 1, 4});
    ASSERT_TRUE(beginLocationState(copied, false, &selected, &found));
    EXPECT_FALSE(found);
    EXPECT_EQ(copied.readPosition(), 0u);

    // Another version, and counts the bytes left cannot hold (4 x count
    // would wrap around 32 bits for the largest) are refused.
    for (const std::vector<uint32_t>& words : std::vector<std::vector<uint32_t>>{
             {kSessionBlockTag, 2, 1, 0},
             {kSessionBlockTag, 1, 2, 0},
             {kSessionBlockTag, 1, 0x40000001u, 0},
             {kSessionBlockTag, 1, 0xFFFFFFFFu, 0, 0, 0},
         }) {
        // A count of 2 needs 8 bytes where 4 are left. For 0x40000001 the product is 0x100000004,
        // which cut to 32 bits is 4, just what that row has left, so the comparison must not be
        // made with a 32-bit product.
        ByteStream refused = streamOf(words);
        EXPECT_FALSE(beginLocationState(refused, true, &selected, &found));
    }
}

// The popup block at the end of a stored state: three "LTTS" words on
// 4-byte boundaries, after a length word that lies inside the searched
// part and does not pass the end.
TEST(LocationState, ThePopupBlockAtTheEnd) {
    const uint32_t L = kPopupBlockTag;
    struct Case {
        const char* name;
        std::vector<uint32_t> words;
        uint32_t from; // read position before the search
        int64_t found;
    };
    // The answer is the byte after the third tag. In the first row the tags start at byte 12, and
    // the length 16 covers them and one more word: 12 + 16 = 28, the end of the stream. A length
    // of 17 would pass it. In the third row the length word at byte 0 lies before the start at 4.
    // In the last row two tags are not enough, and the search goes on to the full run at byte 16.
    const Case cases[] = {
        {"found", {7, 7, 16, L, L, L, 0xAB}, 8, 24},
        {"length passes the end", {7, 7, 17, L, L, L, 0xAB}, 8, -1},
        {"length word before the start", {16, L, L, L, 0xAB}, 4, -1},
        {"searched from a rounded start", {7, 16, L, L, L, 0xAB}, 2, 20},
        {"two in a row", {7, L, L, 12, L, L, L, 0xAB}, 0, 28},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ByteStream stream = streamOf(c.words);
        stream.skip(c.from);
        EXPECT_EQ(findPopupBlock(stream), c.found);
        // Whether or not a block is found, the stream is left at the start rounded up to a
        // multiple of 4, so 2 becomes 4 and 8 stays 8.
        EXPECT_EQ(stream.readPosition(), (c.from + 3) & ~3u);
    }

    // Not on a boundary: the words lie shifted by two bytes.
    ByteStream shifted;
    const uint8_t lead[2] = {0, 0};
    shifted.writeBytes(2, lead);
    // The length of 16 would fit, since the tags start at byte 6 and 6 + 16 = 22 is within the 26
    // bytes. Alignment alone makes the search fail.
    for (uint32_t w : std::vector<uint32_t>{16, L, L, L, 0xAB, 0})
        shifted.writeUInt32(w);
    EXPECT_EQ(findPopupBlock(shifted), -1);
}

} // namespace
