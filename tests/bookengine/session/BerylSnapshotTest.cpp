/*
 * Checks the small XML text that stores a footnote id and an optional source position, both as
 * hexadecimal. One test writes snapshots with makePageSnapshot, compares the exact text and reads
 * the values back with readSnapshotValue. The other feeds the reader hand-written texts to fix
 * what it accepts and what it turns down.
 */
#include "bookengine/session/BerylSnapshot.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

std::string textOf(IByteData* data) {
    return std::string(reinterpret_cast<const char*>(data->data()), size_t(data->size()));
}

TEST(PageSnapshot, TextsAndTheirValuesReadBack) {
    // Values are written as unsigned hex without padding: (5 << 32) + 42 gives 50000002a and 500
    // gives 1f4, while -2 becomes its 64-bit two's complement. kNoPosition leaves the source
    // element out, whereas 0 is written as a position.
    struct Case {
        int64_t footnote;
        int64_t source;
        const char* text;
    } cases[] = {
        {(5ll << 32) + 42, 500,
         "<pageSnapshot><footnoteId>50000002a</footnoteId>"
         "<sourcePagePositionId>1f4</sourcePagePositionId></pageSnapshot>"},
        {(5ll << 32) + 7, kNoPosition,
         "<pageSnapshot><footnoteId>500000007</footnoteId></pageSnapshot>"},
        {0, 0,
         "<pageSnapshot><footnoteId>0</footnoteId><sourcePagePositionId>0</sourcePagePositionId>"
         "</pageSnapshot>"},
        {-2, kNoPosition, "<pageSnapshot><footnoteId>fffffffffffffffe</footnoteId></pageSnapshot>"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<IByteData> data(makePageSnapshot(c.footnote, BookPosition(c.source)));
        ASSERT_TRUE(data);
        EXPECT_EQ(textOf(data.get()), c.text);
        // A marker no row uses, so a read that fails can be seen to leave the caller's value
        // untouched.
        int64_t value = 12345;
        ASSERT_TRUE(readSnapshotValue(data.get(), u"footnoteId", &value));
        EXPECT_EQ(value, c.footnote);
        value = 12345;
        EXPECT_EQ(readSnapshotValue(data.get(), u"sourcePagePositionId", &value),
                  c.source != kNoPosition);
        EXPECT_EQ(value, c.source != kNoPosition ? c.source : 12345);
    }
}

TEST(PageSnapshot, WhatIsNoSnapshotValueReadsAsNone) {
    // Digits of either case count, but a sign, a space or a 0x prefix does not. Character
    // references are resolved first, so &#x31;&#x30; reads as "10", that is 16. The element must
    // sit directly under the pageSnapshot root.
    struct Case {
        const char* text;
        bool ok;
        int64_t value;
    } cases[] = {
        {"<pageSnapshot><footnoteId>12g</footnoteId></pageSnapshot>", false, 0},
        {"<pageSnapshot><footnoteId></footnoteId></pageSnapshot>", false, 0},
        {"<pageSnapshot><footnoteId> 12</footnoteId></pageSnapshot>", false, 0},
        {"<pageSnapshot><footnoteId>-1</footnoteId></pageSnapshot>", false, 0},
        // 17 significant digits overflow; leading zeros do not count.
        {"<pageSnapshot><footnoteId>10000000000000000</footnoteId></pageSnapshot>", false, 0},
        {"<pageSnapshot><footnoteId>000000ffffffffffffffff</footnoteId></pageSnapshot>", true, -1},
        {"<pageSnapshot><footnoteId>0x10</footnoteId></pageSnapshot>", false, 0},
        {"<pageSnapshot><footnoteId>AbC</footnoteId></pageSnapshot>", true, 0xabc},
        {"<pageSnapshot><footnoteId>1</footnoteId>", false, 0},  // unfinished
        {"<other><footnoteId>1</footnoteId></other>", false, 0}, // another root
        {"<pageSnapshot><x><footnoteId>1</footnoteId></x></pageSnapshot>", false, 0},
        {"<pageSnapshot><footnoteId>1</footnoteId></pageSnapshot>trailing", false, 0},
        {"<pageSnapshot><footnoteId>&#x31;&#x30;</footnoteId></pageSnapshot>", true, 0x10},
        {"\x00\x01\x02", false, 0},
    };
    for (const Case& c : cases) {
        ByteData data(c.text);
        int64_t value = 0;
        EXPECT_EQ(readSnapshotValue(&data, u"footnoteId", &value), c.ok) << c.text;
        // The value column means something only in rows that succeed; the 0 in the others is
        // filler.
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
    int64_t value = 0;
    // Data without bytes and a null pointer are both answered with false.
    ByteData empty;
    EXPECT_FALSE(readSnapshotValue(&empty, u"footnoteId", &value));
    EXPECT_FALSE(readSnapshotValue(nullptr, u"footnoteId", &value));
}

} // namespace
