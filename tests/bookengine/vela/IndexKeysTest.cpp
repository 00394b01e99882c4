/*
 * Checks the index layer from the bottom up: comparing and converting keys, reading
 * variable-length integers and tag data, finding keys in small hand-made indexes and parsing the
 * spelling tables. The index tests fill an IndxSpec, write it as records into a database and open
 * an IndexReader on record 0. The database has to outlive the reader, and the reader the tag
 * reader set on it. Calls such as open, readValues and readEntryKey return an error, so
 * ASSERT_FALSE on them means success, while findText and followRedirects answer true on success.
 */
#include "tests/bookengine/vela/IndexTestSupport.h"

#include "bookengine/base/BigEndian.h"
#include "bookengine/vela/IndexTagReader.h"
#include "bookengine/vela/SpellingTables.h"
#include "bookengine/vela/VarInt.h"

#include <cstring>

using namespace indextest;
using fixtures::Bytes;
using fixtures::IndxSpec;

namespace {

const uint8_t* u8(const char* s) {
    return reinterpret_cast<const uint8_t*>(s);
}
// Measured up to the first zero byte, so a key that contains one cannot be written as a string
// literal in these tables.
uint32_t len(const char* s) {
    return static_cast<uint32_t>(std::strlen(s));
}

TEST(IndexKeys, ByteComparison) {
    // A maximum of 0 means no limit. With 3, "abc" matches "abcdef" as a prefix, but "ab" still
    // sorts before it, since the search key ends short of the maximum. The 0xFF case needs
    // unsigned bytes: read as signed, it would sort before "a".
    const struct {
        const char* search;
        const char* entry;
        uint32_t maximum;
        int expected;
    } cases[] = {
        {"abc", "abd", 0, -1},   {"abc", "ab", 0, 1},     {"", "a", 0, -1},
        {"", "", 0, 0},          {"a", "", 0, 1},         {"abc", "abc", 0, 0},
        {"abc", "abcdef", 3, 0}, {"ab", "abcdef", 3, -1}, {"\xFF", "a", 0, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            compareKeyBytes(u8(c.search), len(c.search), u8(c.entry), len(c.entry), c.maximum),
            c.expected)
            << c.search << " / " << c.entry;
}

TEST(IndexKeys, CollatedComparisonSkipsIgnorables) {
    // Each byte weighs its own value except two: "-" weighs 0 and is skipped, and "A" weighs as
    // much as "a".
    uint8_t table[256];
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<uint8_t>(i);
    table[static_cast<uint8_t>('-')] = 0;
    table[static_cast<uint8_t>('A')] = 'a'; // case folded by weight
    IndexCollationInfo info;
    info.collationTable = table;
    // Ignorable characters do not use up the maximum or count as left over: "abc-" equals "abcdef"
    // at 3, while "abcx" sorts after it because "x" has a weight.
    const struct {
        const char* search;
        const char* entry;
        uint32_t maximum;
        int expected;
    } cases[] = {
        {"a-b", "ab", 0, 0},      {"-ab", "ab-", 0, 0},    {"Ab", "ab", 0, 0},
        {"abc", "abd", 0, -1},    {"abc", "ab", 0, 1},     {"ab", "abc", 0, -1},
        {"abc", "abcdef", 3, 0},  {"ab", "abcdef", 3, -1}, {"abcx", "abcdef", 3, 1},
        {"abc-", "abcdef", 3, 0}, {"", "", 0, 0},          {"", "-", 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IndexReader::compareKey(u8(c.search), len(c.search), u8(c.entry), len(c.entry),
                                          info, c.maximum),
                  c.expected)
            << c.search << " / " << c.entry;
    // The tie-break orders keys equal under the collation by their bytes.
    info.byteTieBreak = true;
    // The keys are equal by weight, so the bytes decide: after the common "a", "-" is 0x2D and "b"
    // is 0x62, which puts "a-b" first. Swapping the keys has to turn the sign round.
    EXPECT_EQ(IndexReader::compareKey(u8("a-b"), 3, u8("ab"), 2, info, 0), -1);
    EXPECT_EQ(IndexReader::compareKey(u8("ab"), 2, u8("a-b"), 3, info, 0), 1);
}

// Over keys without ignorable characters the three comparisons order alike,
// a maximum of significant characters included: a search key left over
// when the maximum is reached sorts after the entry in each.
TEST(IndexKeys, TheThreeComparisonsAgreeAtTheMaximum) {
    uint8_t table[256];
    // Holds the same weights as the byte table, written as big-endian pairs: weight i has 0 at 2 *
    // i and i at 2 * i + 1. Both tables therefore order the characters alike.
    uint8_t wideTable[512];
    for (int i = 0; i < 256; ++i) {
        table[i] = static_cast<uint8_t>(i);
        wideTable[2 * i] = 0;
        wideTable[2 * i + 1] = static_cast<uint8_t>(i);
    }
    // Turns each byte into a 2-byte big-endian ordinal. The comparison below takes its lengths in
    // ordinals, not bytes, which is why it is given the length of the narrow string.
    auto wide = [](const char* s) {
        Bytes out;
        for (; *s; ++s)
            out.insert(out.end(), {0, static_cast<uint8_t>(*s)});
        return out;
    };
    // Only the search key is held against the maximum: "abc" equals "abcdef" at 3, but "abcd"
    // sorts after it, although its fourth character matches too. Where the keys differ before the
    // maximum, the difference decides as usual.
    const struct {
        const char* search;
        const char* entry;
        uint32_t maximum;
        int expected;
    } cases[] = {
        {"abc", "abcdef", 3, 0}, {"abcd", "abcdef", 3, 1}, {"abcx", "abcdef", 3, 1},
        {"ab", "abcdef", 3, -1}, {"abd", "abcdef", 3, 1},  {"abcd", "abc", 3, 1},
        {"abc", "abc", 3, 0},    {"abcd", "ab", 3, 1},     {"b", "abcdef", 1, 1},
        {"a", "abcdef", 1, 0},   {"ab", "a", 1, 1},        {"abc", "abd", 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.search << " / " << c.entry << " max " << c.maximum);
        EXPECT_EQ(
            compareKeyBytes(u8(c.search), len(c.search), u8(c.entry), len(c.entry), c.maximum),
            c.expected);
        EXPECT_EQ(compareOrderedKeys(u8(c.search), len(c.search), u8(c.entry), len(c.entry), table,
                                     256, c.maximum),
                  c.expected);
        const Bytes search = wide(c.search);
        const Bytes entry = wide(c.entry);
        EXPECT_EQ(compareOrdinalKeys(search.data(), len(c.search), entry.data(), len(c.entry),
                                     wideTable, 256, c.maximum),
                  c.expected);
    }
}

TEST(IndexKeys, WeightsBeyondTheTable) {
    // A table of two weights: codes at or above 2 weigh their folded form.
    const uint8_t weights[2] = {0, 7};
    // Code 1 is inside the table and weighs 7. "A" lies past the table, and its folded form weighs
    // more than 7, so the result is -1 one way round and 1 the other.
    const uint8_t inside[1] = {1};
    const uint8_t outside[1] = {'A'};
    EXPECT_EQ(compareOrderedKeys(inside, 1, outside, 1, weights, 2, 0), -1);
    EXPECT_EQ(compareOrderedKeys(outside, 1, inside, 1, weights, 2, 0), 1);
    const uint8_t e1[1] = {0xC9}; // É folds to e
    const uint8_t e2[1] = {'e'};
    EXPECT_EQ(compareOrderedKeys(e1, 1, e2, 1, weights, 2, 0), 0);
    // 2-byte ordinals with big-endian weights.
    const uint8_t weights16[4] = {0x01, 0x00, 0x00, 0x05};
    // Ordinal 0 weighs 0x0100 = 256 and ordinal 1 weighs 5, so the key that starts with ordinal 0
    // sorts last. Reading the weights in little-endian order would give 1 and 0x0500 = 1280 and
    // reverse the result.
    const uint8_t a[4] = {0x00, 0x00, 0x00, 0x01};
    const uint8_t b[4] = {0x00, 0x01, 0x00, 0x00};
    EXPECT_EQ(compareOrdinalKeys(a, 2, b, 2, weights16, 2, 0), 1);
    EXPECT_EQ(compareOrdinalKeys(a, 1, b, 1, weights16, 2, 0), 1);
}

TEST(IndexKeys, EndOfLastMarkedChar) {
    uint8_t table[256] = {};
    table['a'] = 1;
    // The result is an end, not an index: the last "a" stands at 2, so 3 comes back. 0 covers both
    // a key without a marked character and a missing key or table.
    EXPECT_EQ(endOfLastMarkedChar(4, u8("a-a-"), table), 3u);
    EXPECT_EQ(endOfLastMarkedChar(2, u8("--"), table), 0u);
    EXPECT_EQ(endOfLastMarkedChar(2, nullptr, table), 0u);
    EXPECT_EQ(endOfLastMarkedChar(2, u8("aa"), nullptr), 0u);
}

TEST(IndexKeys, DecodeCodePageText) {
    // The buffer is aligned to 2 bytes, so units + 2 is even and odd + 1 further down is odd for
    // certain. Without the alignment the two paths could change places from build to build.
    alignas(2) uint8_t units[8] = {};
    const char16_t text[3] = {u'a', u'b', u'c'};
    std::memcpy(units + 2, text, 6);
    WideString out;
    // 16-bit text on an even address is attached, on an odd one copied.
    ASSERT_FALSE(decodeCodePageText({units + 2, 6, true, false}, 65002, out));
    EXPECT_EQ(out, WideString(u"abc"));
    // The string points into units instead of holding its own copy, so the buffer has to stay
    // alive and unchanged for as long as the string is used.
    EXPECT_EQ(out.buffer()->ownsData, 0);
    alignas(2) uint8_t odd[9] = {};
    std::memcpy(odd + 1, text, 6);
    ASSERT_FALSE(decodeCodePageText({odd + 1, 6, true, false}, 65002, out));
    EXPECT_EQ(out, WideString(u"abc"));
    EXPECT_NE(out.buffer()->ownsData, 0);
    // 65002 read as UTF-8 for index texts.
    ASSERT_FALSE(decodeCodePageText({u8("\xC3\xA9t\xC3\xA9"), 5, false, true}, 65002, out));
    // The last flag makes the five bytes count as UTF-8 in spite of the code page number: two
    // bytes for each accented letter and one for "t", three characters in all.
    EXPECT_EQ(out, WideString(u"\u00E9t\u00E9"));
    ASSERT_FALSE(decodeCodePageText({u8("\xE9"), 1, false, false}, 1252, out));
    EXPECT_EQ(out, WideString(u"\u00E9"));
    ASSERT_FALSE(decodeCodePageText({nullptr, 0, false, false}, 1252, out));
    EXPECT_TRUE(out.isEmpty());
    // A null pointer is accepted only with length 0, where it gives an empty string; with a length
    // of 3 it is an error.
    EXPECT_TRUE(decodeCodePageText({nullptr, 3, false, false}, 1252, out));
}

// ---- integers and tags ----

TEST(IndexTags, IntegerHelpers) {
    // The high bit marks the last byte of an integer, and here only the ninth byte has it. Reading
    // gives up after 8 bytes, whereas measuring the length goes on to the marked byte.
    const uint8_t nine[9] = {1, 1, 1, 1, 1, 1, 1, 1, 0x81};
    uint32_t value = 0;
    EXPECT_EQ(readIndexVarint(9, &value, nine), 8u); // at most 8 bytes
    EXPECT_EQ(indexVarintLength(9, nine), 9u);
    // The integer ends at 0x80, the first byte with the high bit set, so the 0x85 behind it is not
    // counted.
    const uint8_t two[3] = {0x01, 0x80, 0x85};
    EXPECT_EQ(indexVarintLength(3, two), 2u);
    // The masked bits are moved down to bit 0: 0x08 under the mask 0x0C is 0x08 >> 2 = 2. A mask
    // of 0 has no lowest bit to move to and gives 0.
    EXPECT_EQ(maskedTagValue(0x0C, 0x08), 2u);
    EXPECT_EQ(maskedTagValue(0, 0xFF), 0u);
    // The width is the run of set bits that begins at the lowest one, not the number of set bits:
    // 0x05 and 0xAA have gaps right after their lowest bit and give 1, while 0x0E gives 3.
    const struct {
        uint8_t mask;
        uint32_t width;
    } widths[] = {{0, 0},    {0x01, 1}, {0x05, 1}, {0xAA, 1}, {0x03, 2},
                  {0x0C, 2}, {0x0E, 3}, {0xF0, 4}, {0x06, 2}};
    for (const auto& w : widths)
        EXPECT_EQ(tagMaskWidth(w.mask), w.width) << int(w.mask);

    // An ascending run long enough to be halved.
    fixtures::ByteWriter run;
    // Writes 134 ascending values, 0, 30, 60 and so on up to 3990.
    for (uint32_t v = 0; v < 400; v += 3)
        run.forwardVarint(v * 10);
    const Bytes& r = run.data();
    // The minimums fall on a stored value, between two and past the last: 30 finds 30, 31 finds
    // 60, 3961 finds 3990, and 99999 finds nothing, so both searches return null.
    for (uint32_t minimum : {0u, 1u, 30u, 31u, 2000u, 3960u, 3961u, 99999u}) {
        uint32_t a = 0;
        uint32_t b = 0;
        const uint8_t* scanned =
            findVarintNotBelow(r.data(), static_cast<uint32_t>(r.size()), minimum, &a);
        const uint8_t* halved =
            bisectVarints(minimum, r.data(), static_cast<uint32_t>(r.size()), &b);
        // The pointers must agree, not only the values. Halving can land in the middle of a 2-byte
        // integer and has to get back to the start of one.
        EXPECT_EQ(scanned, halved) << minimum;
        if (scanned) {
            EXPECT_EQ(a, b);
            EXPECT_GE(a, minimum);
        }
    }
    const uint8_t* start = r.data();
    // Skipping three integers from the start stops at the fourth, whose value is 3 * 30 = 90.
    const uint8_t* third = skipVarints(start, 3, start, static_cast<uint32_t>(r.size()));
    ASSERT_NE(third, nullptr);
    readIndexVarint(8, &value, third);
    EXPECT_EQ(value, 90u);
    // A negative count walks backwards: two steps back from the fourth integer is the second. Too
    // many steps stop at the start of the run, but a position in front of the run gives null.
    EXPECT_EQ(skipVarints(third, -2, start, static_cast<uint32_t>(r.size())),
              skipVarints(start, 1, start, static_cast<uint32_t>(r.size())));
    EXPECT_EQ(skipVarints(third, -99, start, static_cast<uint32_t>(r.size())), start);
    EXPECT_EQ(skipVarints(start - 1, 1, start, static_cast<uint32_t>(r.size())), nullptr);
}

// One entry under a TAGX with a narrow, a wide and a size-integer tag.
class TagWalk : public ::testing::Test {
protected:
    // Builds an index around one entry with the given raw tag data and leaves the tag reader
    // standing on it. A test may call it more than once.
    void build(const Bytes& data, bool followed = false) {
        IndxSpec spec;
        // Each row gives a tag number, the values in one group, the control-byte mask and an end
        // mark. Tag 2 thus comes in pairs, and the last row closes the control byte.
        spec.tags = {
            {1, 1, 0x01, 0}, {2, 2, 0x05, 0}, {3, 1, 0x18, 0}, {4, 1, 0xC0, 0}, {0, 0, 0, 1}};
        spec.entries = {{bytesOf("k"), data}};
        if (followed)
            spec.entries.push_back({bytesOf("l"), fixtures::tagData({0x01}, {1})});
        // Taken down in the order of use: the tag reader refers to the reader, and the reader to
        // the database that the next lines replace.
        tags.reset();
        reader.close();
        database = makeDatabase(fixtures::writeIndxRecords(spec));
        ASSERT_FALSE(reader.open(database.get(), 0));
        tags = std::make_unique<IndexTagReader>(reader);
        ASSERT_TRUE(tags->isValid());
        // Record 0 holds the index header, so the first entry is number 0 of record 1.
        ASSERT_FALSE(tags->setEntry({1, 0}));
    }
    // The order of the members matters, because they are destroyed from the last to the first: the
    // tag reader, then the reader, then the database.
    std::unique_ptr<RecordDatabase> database;
    IndexReader reader;
    std::unique_ptr<IndexTagReader> tags;
};

TEST_F(TagWalk, PresenceLengthsAndValues) {
    // Control 0xD5: tag 1 present; tag 2 (mask 0x05, narrow) one group of 2;
    // tag 3 (0x18) masked 0x10 -> 2 groups; tag 4 (0xC0) all set -> size
    // integer of 2 bytes.
    fixtures::ByteWriter w;
    // The size integer comes right after the control byte, ahead of the data of all tags, even
    // though it belongs to the last one.
    w.u8(0xD1 | 0x04).forwardVarint(2);    // control, size integer of tag 4
    w.forwardVarint(7);                    // tag 1
    w.forwardVarint(8).forwardVarint(300); // tag 2
    w.forwardVarint(1).forwardVarint(2);   // tag 3
    w.forwardVarint(5).forwardVarint(6);   // tag 4: 2 bytes
    build(w.take());
    uint32_t length = 0;
    uint32_t perEntry = 0;
    // Each row holds the tag, its length in bytes and the values in one group. Tag 2 takes 3 bytes
    // because 8 fits in one byte and 300 needs two.
    const uint32_t expected[][3] = {{1, 1, 1}, {2, 3, 2}, {3, 2, 1}, {4, 2, 1}};
    for (const auto& e : expected) {
        EXPECT_EQ(tags->nextTag(&length, &perEntry), e[0]);
        EXPECT_EQ(length, e[1]) << e[0];
        EXPECT_EQ(perEntry, e[2]) << e[0];
    }
    EXPECT_EQ(tags->nextTag(&length, &perEntry), kIndexTagEnd);
    // Starts at 9 so that the zeros checked below must have been written by the call: asked for
    // four values, it pads the two that tag 2 lacks.
    uint32_t values[4] = {9, 9, 9, 9};
    ASSERT_FALSE(tags->findTag(2, &length, &perEntry));
    ASSERT_FALSE(tags->readValues(values, 4, true)); // more than the tag holds
    EXPECT_EQ(values[0], 8u);
    EXPECT_EQ(values[1], 300u);
    EXPECT_EQ(values[2], 0u);
    EXPECT_EQ(values[3], 0u);
    // The call before used up both values of the tag, and with the last argument false a missing
    // value is an error, not a zero.
    EXPECT_TRUE(tags->readValues(values, 1, false)); // no value byte left
    ASSERT_FALSE(tags->findTag(4, &length, nullptr));
    ASSERT_FALSE(tags->readValues(values, 2, false));
    EXPECT_EQ(values[0], 5u);
    EXPECT_EQ(values[1], 6u);
    // Counts the integers within the first bytes of the current tag. The values of tags 3 and 4
    // take one byte each, so one byte holds one value and two bytes hold two.
    EXPECT_EQ(tags->countValuesBefore(1, 1), 1u);
    ASSERT_FALSE(tags->findTag(3, &length, nullptr));
    EXPECT_EQ(tags->countValuesBefore(length, 1), 2u);
}

TEST_F(TagWalk, AbsentTagsAndZeroSizes) {
    // Control 0x00: every tag absent but still walked, with length 0.
    build(fixtures::tagData({0x00}, {}));
    // Starts at a value other than 0, so the check shows that the call really sets the length of
    // an absent tag.
    uint32_t length = 9;
    EXPECT_EQ(tags->nextTag(&length, nullptr), 1u);
    EXPECT_EQ(length, 0u);
    // Finding an absent tag succeeds with length 0, and only reading a value from it fails. A
    // caller has to look at the length to know whether the tag is there.
    EXPECT_FALSE(tags->findTag(3, &length, nullptr));
    EXPECT_EQ(length, 0u);
    uint32_t v = 0;
    EXPECT_TRUE(tags->readValues(&v, 1, false));
    // A size integer of 0 ends the walk.
    build(fixtures::tagData({0xC0}, {0, 5}));
    EXPECT_TRUE(tags->findTag(4, &length, nullptr));
}

TEST_F(TagWalk, ValuesPastTheEntryReadAsZero) {
    // Tag 1 says present, the entry ends right after the control byte (the
    // next entry follows at once).
    build(fixtures::tagData({0x01}, {}), true);
    uint32_t length = 9;
    // The tag is found but gets length 0, because its data may not extend into the bytes of the
    // next entry, even though they lie in the same record.
    EXPECT_FALSE(tags->findTag(1, &length, nullptr));
    EXPECT_EQ(length, 0u);
    uint32_t v = 5;
    EXPECT_TRUE(tags->readValues(&v, 1, false));
}

TEST(IndexTags, ReferencesAndRedirects) {
    IndxSpec spec;
    spec.tags = {{22, 1, 0x01, 0}, {25, 1, 0x02, 0}, {1, 1, 0x04, 0}, {0, 0, 0, 1}};
    // With two entries to a record, entry n stands in record 1 + n / 2 at place n % 2, so entry 3
    // is {2, 1}.
    spec.entriesPerRecord = 2;
    spec.entries = {
        {bytesOf("a"), fixtures::tagData({0x02}, {2})},  // 25 -> entry 2
        {bytesOf("b"), fixtures::tagData({0x01}, {99})}, // 22 beyond the total
        {bytesOf("c"), fixtures::tagData({0x01}, {3})},  // 22 -> entry 3
        {bytesOf("d"), fixtures::tagData({0x04},
                                         {
                                             40,
                                         })},
    };
    auto database = makeDatabase(fixtures::writeIndxRecords(spec));
    IndexReader reader;
    ASSERT_FALSE(reader.open(database.get(), 0));
    IndexTagReader tags(reader);
    IndexPosition p = {1, 0};
    EXPECT_TRUE(tags.followRedirects(p)); // 25 to entry 2, then its 22 to entry 3
    EXPECT_EQ(p, (IndexPosition{2, 1}));
    p = {1, 1};
    // The reference names entry 99 of an index of 4. The call is refused and leaves the position
    // as it was.
    EXPECT_FALSE(tags.followEntryReference(p, 22));
    EXPECT_EQ(p, (IndexPosition{1, 1}));
    p = {2, 1};
    // Entry 3 has neither reference tag, so there is nothing to follow and the answer is false.
    EXPECT_FALSE(tags.followRedirects(p));
    uint32_t values[2] = {};
    // The second argument is a lower bound: 40 passes a minimum of 10 and is the one value
    // delivered, but a minimum of 41 leaves none.
    EXPECT_EQ(tags.readTagValuesFrom(1, 10, 0, 2, values), 1u);
    EXPECT_EQ(values[0], 40u);
    EXPECT_EQ(tags.readTagValuesFrom(1, 41, 0, 2, values), 0u);
    EXPECT_EQ(tags.readTagValuesFrom(22, 0, 0, 2, values), 0u);
}

// ---- ordinal-mode keys ----

// A tiny hand-made index of 2-byte ordinals: characters a, e, o, s, E, the
// placeholders 3 (Æ) and U+3095 (ー after a), カ and ラ; "-" ignorable.
class OrdinalIndex : public ::testing::Test {
protected:
    void SetUp() override { build(false); }
    void build(bool oneByte) {
        IndxSpec spec;
        spec.codePage = 65002;
        spec.ordinalTables = true;
        spec.oneByteOrdinals = oneByte;
        // A character's place in this list is its ordinal, which the keys below use: 1 is "a", 4
        // is "s", 5 is "E", 6 the first placeholder, 7 the second, 8 and 9 the two kana.
        spec.characters = {u'-', u'a', u'e', u'o', u's', u'E', 3, 0x3095, 0x304B, 0x3089};
        // The weights run parallel to the characters. "e" and "E" share 20, and both placeholders
        // share 10 with "a", so keys can differ in their ordinals and still compare equal.
        spec.weights = {0, 10, 20, 30, 40, 20, 10, 10, 50, 60};
        spec.tags = {{1, 1, 0x01, 0}, {0, 0, 0, 1}};
        // Writes the ordinals in the width the index declares, one byte or two big-endian bytes,
        // so one set of entries serves both forms.
        auto key = [&](std::initializer_list<uint16_t> ordinals) {
            fixtures::ByteWriter w;
            for (uint16_t o : ordinals)
                oneByte ? w.u8(o) : w.be16(o);
            return w.take();
        };
        // The keys ascend by weight and have to stay that way: 10 20 40, then 10 40, 50 10 and 60
        // 10. The last key is 0xAC00 only with 2-byte ordinals, as it does not fit in one byte.
        spec.entries = {
            {key({6, 5, 4}), fixtures::tagData({1}, {0})}, // Æs (3 E s)
            {key({1, 4}), fixtures::tagData({1}, {1})},    // as
            {key({8, 7}), fixtures::tagData({1}, {2})},    // カー
            {key({9, 7}), fixtures::tagData({1}, {3})},    // ラー
            {oneByte ? key({9, 9}) : key({0xAC00}), fixtures::tagData({1}, {4})},
        };
        database = makeDatabase(fixtures::writeIndxRecords(spec));
        ASSERT_FALSE(reader.open(database.get(), 0));
    }
    bool findText(const std::u16string& text, IndexPosition* p) {
        return reader.findText(WideString(text.c_str()), p, false);
    }
    // Declared before the reader so that it is destroyed after it.
    std::unique_ptr<RecordDatabase> database;
    IndexReader reader;
};

TEST_F(OrdinalIndex, EncodingMarksSplitsAndFolds) {
    const IndexCollationInfo& info = reader.collationInfo();
    // Encodes UTF-16 text and gives back the ordinals, joining each pair of output bytes. The
    // input length is in bytes, twice the number of units, and size goes in as the room in the
    // buffer and comes out as the bytes used.
    auto encode = [&](const std::u16string& text, bool* noOrdinal, uint32_t* end = nullptr) {
        uint8_t out[64];
        uint32_t size = sizeof out;
        *noOrdinal = IndexReader::encodeKey(reinterpret_cast<const uint8_t*>(text.data()),
                                            static_cast<uint32_t>(text.size() * 2), 65002, out,
                                            &size, info, end);
        std::vector<uint16_t> ordinals;
        for (uint32_t i = 0; i + 1 < size; i += 2)
            ordinals.push_back(static_cast<uint16_t>((out[i] << 8) | out[i + 1]));
        return ordinals;
    };
    // Starts as true, so the checks for false depend on what the call returned.
    bool noOrdinal = true;
    // ー after カ is stored as the ordinal of U+3095; katakana folds to hiragana.
    EXPECT_EQ(encode(u"\u30AB\u30FC", &noOrdinal), (std::vector<uint16_t>{8, 7}));
    EXPECT_FALSE(noOrdinal);
    // Both marks of ラーー are replaced.
    EXPECT_EQ(encode(u"\u30E9\u30FC\u30FC", &noOrdinal), (std::vector<uint16_t>{9, 7, 7}));
    // Æ is split into 3 and E.
    EXPECT_EQ(encode(u"\u00C6s", &noOrdinal), (std::vector<uint16_t>{6, 5, 4}));
    // A Hangul syllable is its own code in a 2-byte index; x has no ordinal.
    EXPECT_EQ(encode(u"\uAC00", &noOrdinal), (std::vector<uint16_t>{0xAC00}));
    EXPECT_FALSE(noOrdinal);
    uint32_t end = 0;
    // "x" becomes ordinal 0 and sets the flag, while "a" before it is still encoded as 1.
    EXPECT_EQ(encode(u"ax", &noOrdinal, &end), (std::vector<uint16_t>{1, 0}));
    EXPECT_TRUE(noOrdinal);
    EXPECT_EQ(end, 4u); // after every character once one was unmappable
    // The significant end stops after the last character of non-zero weight.
    EXPECT_EQ(reader.significantKeyLength(reinterpret_cast<const uint8_t*>(u"as--"), 8, 65002), 4u);
    // UTF-8 and 1252 sources.
    uint8_t out[16];
    uint32_t size = sizeof out;
    // The result is again three 2-byte ordinals, for 3 and E from the one letter and for "s", so 6
    // bytes come out of 3 bytes of UTF-8 and of 2 bytes of 1252.
    EXPECT_FALSE(IndexReader::encodeKey(reinterpret_cast<const uint8_t*>("\xC3\x86s"), 3, 65001,
                                        out, &size, info, nullptr));
    EXPECT_EQ(size, 6u);
    // The call before left the used length 6 in size, so the room has to be set again.
    size = sizeof out;
    EXPECT_FALSE(IndexReader::encodeKey(reinterpret_cast<const uint8_t*>("\xC6s"), 2, 1252, out,
                                        &size, info, nullptr));
    EXPECT_EQ(size, 6u);
    // With no buffer only the length is given.
    size = 0;
    EXPECT_FALSE(IndexReader::encodeKey(reinterpret_cast<const uint8_t*>("\xC6s"), 2, 1252, nullptr,
                                        &size, info, nullptr));
    EXPECT_EQ(size, 6u);
}

TEST_F(OrdinalIndex, LookupsAndKeysAsText) {
    IndexPosition p;
    // The katakana and hiragana spellings encode to the same ordinals and so find the same entry,
    // number 3.
    EXPECT_TRUE(findText(u"\u30E9\u30FC", &p)); // katakana ラー
    EXPECT_EQ(p, (IndexPosition{1, 3}));
    EXPECT_TRUE(findText(u"\u3089\u30FC", &p)); // hiragana らー
    EXPECT_EQ(p, (IndexPosition{1, 3}));
    EXPECT_TRUE(findText(u"\u00C6s", &p));
    EXPECT_EQ(p, (IndexPosition{1, 0}));
    EXPECT_TRUE(findText(u"a-s", &p)); // "-" is ignorable
    EXPECT_EQ(p, (IndexPosition{1, 1}));
    EXPECT_FALSE(findText(u"ax", &p)); // placed, but not found
    WideString key;
    ASSERT_FALSE(reader.readEntryKey(key, {1, 0}));
    // Reading a key back joins the placeholder 3 and the E into the one letter they came from.
    EXPECT_EQ(key, WideString(u"\u00C6s"));
    ASSERT_FALSE(reader.readEntryKey(key, {1, 2}));
    // The text comes back in hiragana with the long mark restored from its placeholder. The
    // folding is not undone, so a key found by katakana text does not read back as that text.
    EXPECT_EQ(key, WideString(u"\u304B\u30FC"));
    ASSERT_FALSE(reader.readEntryKey(key, {1, 4}));
    EXPECT_EQ(key, WideString(u"\uAC00")); // beyond the ordinal count: its own code
}

TEST_F(OrdinalIndex, HangulIsUnmappableWithOneByteOrdinals) {
    // SetUp has already opened the reader on the 2-byte index, and build() replaces the database
    // under it, so the reader is closed first.
    reader.close();
    build(true);
    IndexPosition p;
    // A Hangul syllable stands for itself only where a 2-byte ordinal can hold its code. The
    // lookup of "as" shows that the one-byte index works otherwise.
    EXPECT_FALSE(findText(u"\uAC00", &p));
    EXPECT_TRUE(findText(u"as", &p));
}

TEST(IndexKeys, SignificantLengthWithoutCollationIsZero) {
    IndxSpec spec;
    spec.tags = {{1, 1, 0x01, 0}, {0, 0, 0, 1}};
    spec.entries = {{bytesOf("a"), fixtures::tagData({1}, {0})}};
    auto database = makeDatabase(fixtures::writeIndxRecords(spec));
    IndexReader reader;
    ASSERT_FALSE(reader.open(database.get(), 0));
    // Without a collation table there are no weights to judge by, and the answer is 0, not the
    // full length of the key.
    EXPECT_EQ(reader.significantKeyLength(u8("abc"), 3, 65001), 0u);
    // Closed before the database it reads from is replaced further down.
    reader.close();
    // Gives all bytes the weight 1 except "-", so only trailing dashes are left out of the length.
    Bytes table(256, 1);
    table['-'] = 0;
    spec.collationTable = table;
    database = makeDatabase(fixtures::writeIndxRecords(spec));
    ASSERT_FALSE(reader.open(database.get(), 0));
    EXPECT_EQ(reader.significantKeyLength(u8("ab--"), 4, 1252), 2u);
    // The accented letter counts as 2 bytes here and in the UTF-8 case below, one 16-bit unit or
    // two encoded bytes, and the dash is dropped in both.
    EXPECT_EQ(reader.significantKeyLength(reinterpret_cast<const uint8_t*>(u"\u00E9-"), 4, 65002),
              2u);
    EXPECT_EQ(reader.significantKeyLength(u8("\xC3\xA9-"), 3, 65001), 2u);
}

TEST(IndexKeys, LigatureRulesOnTheWayInAndOut) {
    IndxSpec spec;
    spec.codePage = 1252;
    spec.tags = {{1, 1, 0x01, 0}, {0, 0, 0, 1}};
    spec.ligatureRules = {0xE6, 0, 0x01, 0}; // æ stored as 0x01
    spec.entries = {{{'c', 0x01, 's'}, fixtures::tagData({1}, {0})}};
    auto database = makeDatabase(fixtures::writeIndxRecords(spec));
    IndexReader reader;
    ASSERT_FALSE(reader.open(database.get(), 0));
    IndexPosition p;
    // The search text goes through the rule before it is compared: the letter is the byte 0xE6 in
    // code page 1252 and becomes 0x01, which matches the stored key. Reading the key applies the
    // rule the other way.
    EXPECT_TRUE(reader.findText(WideString(u"c\u00E6s"), &p, false));
    WideString key;
    ASSERT_FALSE(reader.readEntryKey(key, p));
    EXPECT_EQ(key, WideString(u"c\u00E6s"));
}

// ---- spelling tables ----

Bytes spellingRecord() {
    // Builds a 200-byte header followed by six named tables. The header fields for the table
    // offsets are filled in afterwards, once each position is known.
    fixtures::ByteWriter w;
    w.text("INDX").be32(200).be32(0).be32(0).be32(1);
    w.zeros(200 - w.size());
    // The order follows the header fields, not the numbers in the names: SPL3 sits in the fifth
    // field, at 76, ahead of SPL6 at 80.
    const char* tags[6] = {"SPL1", "SPL2", "SPL4", "SPL5", "SPL3", "SPL6"};
    const uint32_t fields[6] = {60, 64, 68, 72, 76, 80};
    const uint32_t sizes[6] = {256, 256, 256, 256, 10, 512};
    for (int i = 0; i < 6; ++i) {
        // Taken before the name is written, so the offset points at the 4-byte name and the table
        // itself begins 4 bytes later.
        w.patchBe32(fields[i], static_cast<uint32_t>(w.size()));
        w.text(tags[i]);
        if (i == 4)
            w.text("501a04abcd"); // one rule: "a" gives "abcd"
        else
            w.zeros(sizes[i]);
    }
    // The length of the SPL3 area, which has to match the ten characters of the rule above.
    w.patchBe32(84, 10);
    // Each parameter field holds its own offset in the header, so a value read back tells which
    // field it came from.
    for (uint32_t at = 88; at <= 144; at += 4)
        w.patchBe32(at, at);
    return w.take();
}

TEST(SpellingTables, ReadsTablesAndParameters) {
    const Bytes good = spellingRecord();
    SpellingTableInfo info;
    ASSERT_FALSE(parseSpellingTables(good.data(), static_cast<uint32_t>(good.size()), &info));
    EXPECT_TRUE(info.valid);
    EXPECT_EQ(info.tables[0], good.data() + readBigEndian32(good.data() + 60) + 4);
    EXPECT_EQ(info.tables[4], good.data() + readBigEndian32(good.data() + 76) + 4);
    EXPECT_EQ(info.spl3Length, 10u);
    EXPECT_EQ(info.parameters[3], 144u);
    // The expected values are header offsets: the eleven values from moreParameters[0] to [10]
    // begin at 100 and reach 100 + 4 * 10 = 140.
    EXPECT_EQ(info.moreParameters[0], 100u);
    EXPECT_EQ(info.moreParameters[10], 140u);
    // Each case spoils one header field. The offset 0xFFFFFFF0 tests for overflow: adding 4 + 256
    // in 32 bits wraps to 244, which would look like a place inside the record.
    const struct {
        uint32_t at;
        uint32_t value;
    } bad[] = {{4, 163},         {16, 0},          {76, 0}, {60, 0xFFFFFFF0},
               {84, 0xFFFFFFFF}, {80, 0x7FFFFFFF}, {64, 8}};
    for (const auto& b : bad) {
        // A fresh copy for each case, so one bad value is tried at a time. The same info is loaded
        // again and again, and a failure has to clear the valid mark it may still carry.
        Bytes record = good;
        writeBigEndian32(record.data() + b.at, b.value);
        EXPECT_TRUE(info.load(record.data(), static_cast<uint32_t>(record.size()))) << b.at;
        EXPECT_FALSE(info.valid);
    }
    EXPECT_TRUE(info.load(good.data(), 163));

    // The rules area: a step byte of 43, a step past the area, a count byte
    // below "0", a part past the rule's end, a rule-index entry past it.
    const uint32_t rules = readBigEndian32(good.data() + 76) + 4;
    const uint32_t ruleIndex = readBigEndian32(good.data() + 80) + 4;
    // The step is the byte less 43, so 43 gives 0 and would never advance, and "6" (54) gives 11,
    // one more than the area holds. At rules + 5 stands the "4" that counts the output characters;
    // "5" would need one more than the rule has.
    const struct {
        uint32_t at;
        uint8_t value;
    } badBytes[] = {{rules, 43},
                    {rules, '6'},
                    {rules + 5, '/'},
                    {rules + 5, '5'},
                    {ruleIndex + 2 * 'q' + 1, 10}};
    for (const auto& b : badBytes) {
        Bytes record = good;
        record[b.at] = b.value;
        EXPECT_TRUE(info.load(record.data(), static_cast<uint32_t>(record.size()))) << b.at;
        EXPECT_FALSE(info.valid);
    }
    // A good record loads again after the failures above, so the object can be used further once a
    // load was refused.
    ASSERT_FALSE(info.load(good.data(), static_cast<uint32_t>(good.size())));
    SpellingRule rule;
    ASSERT_TRUE(info.ruleAt(0, &rule));
    // The "5" that starts the rule is 53, and 53 - 43 = 10 covers the whole rule: one character to
    // match, "a", and four to put out, "abcd".
    EXPECT_EQ(rule.step, 10u);
    EXPECT_EQ(rule.matchLength, 1u);
    EXPECT_EQ(rule.outputLength, 4u);

    // The key limit and the margins are clamped.
    Bytes clamped = good;
    // Offset 144 is the field that showed up as parameters[3] above. Its 40 comes back as 16, and
    // the margins come back as 100 although 136 holds the largest 32-bit value; the load itself
    // does not fail over either.
    writeBigEndian32(clamped.data() + 144, 40);
    writeBigEndian32(clamped.data() + 136, 0xFFFFFFFF);
    ASSERT_FALSE(info.load(clamped.data(), static_cast<uint32_t>(clamped.size())));
    EXPECT_EQ(info.soundKeyLimit(), 16u);
    EXPECT_EQ(info.bestScoreMargin(), 100u);
    EXPECT_EQ(info.maxScoreMargin(), 100u);
}

} // namespace
