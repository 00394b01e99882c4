// Keys mapped through an index's ordinal table: folded table entries, 0 for
// a byte or unit beyond the table, never more bytes than the buffer holds.

#include <gtest/gtest.h>

#include <vector>

#include "bookengine/base/CharFolding.h"
#include "bookengine/vela/IndexTagReader.h"

namespace {

// Entries 0-2: 'A', 'b', 0x00C9 (E acute), big-endian.
const uint8_t kTable[] = {0x00, 'A', 0x00, 'b', 0x00, 0xC9};

TEST(OrdinalKeyMap, BytesAndUnitsThroughTheTable) {
    const uint8_t key[] = {0, 1, 2, 3, 200};
    uint8_t out[8] = {};
    uint32_t length = sizeof out;
    mapKeyThroughOrdinals(key, 5, out, &length, kTable, 3);
    ASSERT_EQ(length, 5u);
    EXPECT_EQ(out[0], static_cast<uint8_t>(foldCharForMatch(u'A')));
    EXPECT_EQ(out[1], static_cast<uint8_t>(foldCharForMatch(u'b')));
    EXPECT_EQ(out[2], static_cast<uint8_t>(foldCharForMatch(u'\u00C9')));
    EXPECT_EQ(out[3], 0);
    EXPECT_EQ(out[4], 0);

    uint8_t small[2] = {};
    length = sizeof small;
    mapKeyThroughOrdinals(key, 5, small, &length, kTable, 3);
    EXPECT_EQ(length, 2u);

    const uint8_t units[] = {0x00, 0x01, 0x01, 0x00, 0x00, 0x02};
    length = sizeof out;
    mapKey16ThroughOrdinals(3, units, out, &length, kTable, 3);
    ASSERT_EQ(length, 3u);
    EXPECT_EQ(out[0], static_cast<uint8_t>(foldCharForMatch(u'b')));
    EXPECT_EQ(out[1], 0); // unit 256 lies beyond the table
    EXPECT_EQ(out[2], static_cast<uint8_t>(foldCharForMatch(u'\u00C9')));
}

} // namespace
