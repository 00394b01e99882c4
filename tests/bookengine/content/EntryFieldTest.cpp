/*
 * Checks how columns of dictionary index entries are read and how names are resolved through a
 * naming index. Small INDX records are built in memory, opened by IndexReader and read through an
 * IndexEntryCursor, either by a packed field code or by a FieldDescriptor. Failure and absence are
 * kept apart: the readers return true on failure, while a missing value sets a separate flag. The
 * naming test looks words up as index keys instead and expects 255 or -1 when nothing matches.
 */
#include "bookengine/content/DictionaryTables.h"
#include "bookengine/content/IndexEntryCursor.h"

#include "tests/bookengine/vela/IndexTestSupport.h"
#include "tests/fixtures/dictionary/DictionaryFixtures.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using fixtures::Bytes;
using indextest::bytesOf;
using indextest::makeDatabase;

std::string utf8(const WideString& text) {
    std::string out;
    text.toUtf8(out);
    return out;
}

WideString wide(const char* text) {
    WideString out;
    out.fromUtf8(text);
    return out;
}

// Columns: tag 1 the base value, 2 a CNCX text, 3 and 4 the headword's
// prefix and flags, 25 a redirect, 9 number pairs, 10 an entry of another
// table; in the second control byte tag 6, up to six CNCX texts.
std::vector<Bytes> fieldIndex() {
    fixtures::IndxSpec spec;
    // Each row gives a tag, its values per item, its mask and an end flag that closes a control
    // byte. Values in an entry follow this row order, not the tag numbers, so those of tag 9 come
    // before those of tag 6.
    spec.tags = {{1, 1, 0x01, 0},  {2, 1, 0x02, 0}, {3, 1, 0x04, 0},  {4, 1, 0x08, 0},
                 {25, 1, 0x10, 0}, {9, 2, 0x20, 0}, {10, 1, 0x40, 0}, {0, 0, 0, 1},
                 {6, 1, 0x07, 0},  {0, 0, 0, 1}};
    spec.controlByteCount = 2;
    spec.collationTable = fixtures::identityCollation();
    std::vector<uint32_t> at;
    // Fills at with the reference of each text, so it has to run before the entries that use them.
    spec.cncxRecords = {fixtures::cncxRecord({"first", "v0", "v1", "v2"}, &at)};
    spec.entries = {
        {bytesOf("able"), fixtures::tagData({0x01 | 0x02 | 0x08 | 0x20, 3},
                                            {100, at[0], 2 << 5, 3, 4, at[1], at[2], at[3]})},
        {bytesOf("bake"), fixtures::tagData({0x02 | 0x08, 0}, {0x50000, 7 << 5})},
        {bytesOf("cab"), fixtures::tagData({0x10, 0}, {0})},
        {bytesOf("dab"), fixtures::tagData({0x04 | 0x40, 0}, {3, 1})},
        {bytesOf("ebb"), fixtures::tagData({0x40, 0}, {99})},
        {bytesOf("fab"), fixtures::tagData({0x01 | 0x20, 0}, {0x80000000u, 0x80000001u, 1})},
    };
    return fixtures::writeIndxRecords(spec);
}

std::vector<Bytes> otherIndex() {
    fixtures::IndxSpec spec;
    spec.tags = {{1, 1, 0x01, 0}, {0, 0, 0, 1}};
    spec.collationTable = fixtures::identityCollation();
    // A zero control byte means no columns; the tests read only the keys of these entries.
    spec.entries = {{bytesOf("k0"), fixtures::tagData({0}, {})},
                    {bytesOf("k1"), fixtures::tagData({0}, {})}};
    return fixtures::writeIndxRecords(spec);
}

// "orth": tag 2 first value 44; tag 7 pairs (5, 20) (9, 21); tag 11 the
// triple (mode 3, index 2 relative to the record base, tag 30).
std::vector<Bytes> namingIndex() {
    fixtures::IndxSpec spec;
    spec.tags = {{2, 1, 0x01, 0}, {7, 2, 0x06, 0}, {11, 3, 0x08, 0}, {0, 0, 0, 1}};
    spec.collationTable = fixtures::identityCollation();
    // Under mask 0x06 the 2 is a count, so tag 7 has two pairs, four values, between the single
    // value of tag 2 and the triple of tag 11.
    spec.entries = {{bytesOf("orth"),
                     fixtures::tagData({0x01 | (2 << 1) | 0x08}, {44, 5, 20, 9, 21, 3, 2, 30})}};
    return fixtures::writeIndxRecords(spec);
}

class EntryFieldTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_database = makeDatabase(fieldIndex());
        m_otherDatabase = makeDatabase(otherIndex());
        ASSERT_FALSE(m_reader.open(m_database.get(), 0));
        ASSERT_FALSE(m_other.open(m_otherDatabase.get(), 0));
    }

    struct Read {
        bool failed = false;
        bool noValue = false;
        std::string text;
        // Starts at -7, which no test expects, so a number left unwritten shows up.
        int32_t number = -7;
        int32_t second = -7;
    };

    Read read(IndexEntryCursor& cursor, int32_t entry, uint32_t code, uint32_t index = 0,
              IndexReader* other = nullptr) {
        Read r;
        WideString out;
        r.failed = readField(m_reader.positionOf(entry), cursor, code, other, index, out, &r.number,
                             &r.second, &r.noValue);
        r.text = utf8(out);
        return r;
    }

    // The readers are opened on raw pointers to these databases, so the owners are declared first
    // and destroyed last.
    std::unique_ptr<RecordDatabase> m_database;
    std::unique_ptr<RecordDatabase> m_otherDatabase;
    IndexReader m_reader;
    IndexReader m_other;
};

TEST_F(EntryFieldTest, ColumnsByModeAndKind) {
    // One cursor serves several entries in turn, so a read must not depend on where the previous
    // one left it.
    IndexEntryCursor cursor(&m_reader);
    const uint32_t text = makeFieldCode(2, kFieldModeText, kFieldKindCncx, -1);
    Read r = read(cursor, 0, text);
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(r.text, "first");
    r = read(cursor, 0, makeFieldCode(9, kFieldModeRelative, 0, -1));
    EXPECT_EQ(r.number, 103); // base 100 + 3
    r = read(cursor, 0, makeFieldCode(9, kFieldModePair, 0, -1));
    EXPECT_EQ(r.number, 3);
    EXPECT_EQ(r.second, 4);
    r = read(cursor, 0, makeFieldCode(4, kFieldModeNumber, 0, -1));
    // The raw column value, 2 << 5 = 64, and not the homograph number 2 packed in it.
    EXPECT_EQ(r.number, 64);
    // An absent tag is no value, not a failure.
    r = read(cursor, 0, makeFieldCode(3, kFieldModeNumber, 0, -1));
    EXPECT_FALSE(r.failed);
    EXPECT_TRUE(r.noValue);
    // Without tag 1 a relative number fails.
    EXPECT_TRUE(read(cursor, 1, makeFieldCode(4, kFieldModeRelative, 0, -1)).failed);
    // A CNCX reference past the records reads as no value.
    r = read(cursor, 1, text);
    EXPECT_FALSE(r.failed);
    EXPECT_TRUE(r.noValue);
    // A base past 2^31 is a base; the sum wraps in 32 bits.
    r = read(cursor, 5, makeFieldCode(9, kFieldModeRelative, 0, -1));
    EXPECT_FALSE(r.failed);
    // 0x80000000 + 0x80000001 = 0x100000001, whose low 32 bits are 1.
    EXPECT_EQ(r.number, 1);
    // Through the redirect of tag 25 the columns are those of the target.
    EXPECT_EQ(read(cursor, 2, text).text, "first");
    EXPECT_TRUE(read(cursor, -1, text).failed);
}

TEST_F(EntryFieldTest, ValuesOfOneColumnInAnyOrder) {
    IndexEntryCursor cursor(&m_reader);
    const uint32_t code = makeFieldCode(6, kFieldModeText, kFieldKindCncx, -1);
    const struct {
        uint32_t index;
        const char* text;
        bool noValue;
    } reads[] = {
        {0, "v0", false}, {2, "v2", false}, {1, "v1", false}, {3, "", true}, {0, "v0", false}};
    // The steps go forward, back, past the end and to the start again on one cursor. Entry 0 has
    // three values, so index 3 gives no value and an empty text without failing, and the read of
    // index 0 after it still works.
    for (const auto& step : reads) {
        Read r = read(cursor, 0, code, step.index);
        EXPECT_FALSE(r.failed);
        EXPECT_EQ(r.noValue, step.noValue) << step.index;
        EXPECT_EQ(r.text, step.text) << step.index;
    }
}

TEST_F(EntryFieldTest, OtherTableKeysAndHeadwordColumns) {
    IndexEntryCursor cursor(&m_reader);
    // Entry 3 holds 1 in tag 10, the number of k1; entry 4 holds 99, while the other table has two
    // entries.
    const uint32_t key = makeFieldCode(10, kFieldModeText, kFieldKindOtherKey, -1);
    EXPECT_EQ(read(cursor, 3, key, 0, &m_other).text, "k1");
    // An entry number past the other table's entries fails.
    EXPECT_TRUE(read(cursor, 4, key, 0, &m_other).failed);

    KeyTableList none;
    const struct {
        int32_t entry;
        uint32_t special;
        const char* text;
    } heads[] = {
        {0, kFieldHeadwordWithMark, "able\u00B2"},
        {0, kFieldHeadword, "able"},
        {1, kFieldHeadwordWithMark, "bake (7)"},
        {3, kFieldHeadwordWithMark, ""}, // the prefix is the whole word
    };
    // The mark comes from tag 4: 2 << 5 shows as a superscript two and 7 << 5 as (7). For dab the
    // prefix length 3 covers all three letters, so no headword is left.
    for (const auto& h : heads) {
        cursor.setPosition(m_reader.positionOf(h.entry));
        FieldDescriptor field;
        field.kind = kFieldKindSpecial;
        field.specialCode = h.special;
        WideString out;
        int32_t number = 0;
        int32_t second = 0;
        bool noValue = false;
        EXPECT_FALSE(readEntryField(cursor, field, 0, out, &number, &second, none, &noValue));
        EXPECT_EQ(utf8(out), h.text);
    }
    // The same lookup by descriptor: here the other table comes from otherReader in the field and
    // not from an argument.
    FieldDescriptor field;
    field.tag = 10;
    field.kind = kFieldKindOtherKey;
    field.otherReader = &m_other;
    cursor.setPosition(m_reader.positionOf(3));
    WideString out;
    int32_t number = 0;
    int32_t second = 0;
    bool noValue = false;
    EXPECT_FALSE(readEntryField(cursor, field, 0, out, &number, &second, none, &noValue));
    EXPECT_EQ(utf8(out), "k1");
}

TEST(NamingLookupTest, TagsModesAndNameEntries) {
    auto database = makeDatabase(namingIndex());
    IndexReader naming;
    ASSERT_FALSE(naming.open(database.get(), 0));
    naming.setBaseRecord(4);
    // Tag 7 maps 9 to 21 and 5 to 20. An unlisted number, an unknown name and an empty name each
    // give 255.
    EXPECT_EQ(matchIndexKey(wide("orth"), &naming, 9), 21);
    EXPECT_EQ(matchIndexKey(wide("orth"), &naming, 5), 20);
    EXPECT_EQ(matchIndexKey(wide("orth"), &naming, 7), 255);
    EXPECT_EQ(matchIndexKey(wide("none"), &naming, 9), 255);
    EXPECT_EQ(matchIndexKey(wide(""), &naming, 9), 255);
    uint32_t mode = 0;
    // The stored index 2 counts from base record 4, so 6 matches and a bare 2 does not; mode
    // receives the 3 of the triple.
    EXPECT_EQ(findIndexKey(wide("orth"), &naming, &mode, 6), 30);
    EXPECT_EQ(mode, 3u);
    EXPECT_EQ(findIndexKey(wide("orth"), &naming, &mode, 2), 255);
    // Returns the first value of tag 2; an unknown name or a null reader gives -1.
    EXPECT_EQ(findNameEntry(wide("orth"), &naming), 44);
    EXPECT_EQ(findNameEntry(wide("x"), &naming), -1);
    EXPECT_EQ(findNameEntry(wide("orth"), nullptr), -1);
}

} // namespace
