#include "tests/bookengine/vela/IndexTestSupport.h"

#include "bookengine/base/BigEndian.h"
#include "bookengine/vela/IndexTagReader.h"
#include "tests/bookengine/vela/VelaTestSupport.h"
#include "tests/fixtures/vela/VelaBookWriter.h"

#include <algorithm>
#include <climits>
#include <filesystem>

using namespace indextest;
using fixtures::Bytes;
using fixtures::IndxSpec;

namespace {

std::string keyAt(IndexReader& reader, IndexPosition p) {
    uint32_t length = 0;
    const uint8_t* key = reader.entryKey(p, &length);
    return key ? std::string(reinterpret_cast<const char*>(key), length) : std::string("<none>");
}

IndexPosition findKey(IndexReader& reader, const std::string& key, bool first = true,
                      bool* found = nullptr) {
    IndexPosition p;
    IndexFindRequest request;
    request.key = reinterpret_cast<const uint8_t*>(key.data());
    request.length = static_cast<uint32_t>(key.size());
    request.position = &p;
    request.codePage = reader.codePage();
    request.firstOrLast = first;
    const bool result = reader.find(request);
    if (found)
        *found = result;
    return p;
}

class GeneratedIndex : public ::testing::Test {
protected:
    void SetUp() override {
        database = makeDatabase(fixtures::writeIndxRecords(generatedSpec()));
        ASSERT_FALSE(reader.open(database.get(), 0));
    }
    std::unique_ptr<RecordDatabase> database;
    IndexReader reader;
};

TEST_F(GeneratedIndex, OpensWithItsHeaderFields) {
    EXPECT_EQ(reader.dataRecordCount(), 3u);
    EXPECT_EQ(reader.entryTotal(), kGeneratedEntries);
    EXPECT_EQ(reader.recordEntryCount(1), 334u);
    EXPECT_EQ(reader.recordEntryCount(3), 332u);
    EXPECT_EQ(reader.header().cncxCount, 2u);
    EXPECT_EQ(reader.codePage(), 65001);
    WideString name;
    EXPECT_FALSE(reader.getName(name));
    EXPECT_EQ(name, WideString(u"generated"));
}

TEST_F(GeneratedIndex, FlatNumbersRoundTripForEveryEntry) {
    IndexPosition p = kNoIndexPosition;
    for (int32_t n = 0; n < static_cast<int32_t>(kGeneratedEntries); ++n) {
        ASSERT_EQ(reader.moveBy(1, p), 0) << n;
        ASSERT_EQ(reader.entryNumber(p), n);
        ASSERT_EQ(reader.positionOf(reader.entryNumber(p)), p);
        ASSERT_EQ(keyAt(reader, p), generatedKey(static_cast<uint32_t>(n)));
    }
    EXPECT_EQ(reader.moveBy(1, p), 1); // one past the last
    EXPECT_EQ(reader.positionOf(static_cast<int32_t>(kGeneratedEntries)), kIndexPastEnd);
    EXPECT_EQ(reader.positionOf(-2), kIndexPastEnd);
    EXPECT_EQ(reader.positionOf(-1), kNoIndexPosition);
}

TEST_F(GeneratedIndex, MovesFromNoPositionAndOvershoots) {
    IndexPosition p = kNoIndexPosition;
    EXPECT_EQ(reader.moveBy(0, p), INT32_MAX);
    EXPECT_EQ(reader.moveBy(1, p), 0);
    EXPECT_EQ(p, (IndexPosition{1, 0}));
    p = kNoIndexPosition;
    EXPECT_EQ(reader.moveBy(-1, p), 0);
    EXPECT_EQ(p, (IndexPosition{3, 331}));
    p = {1, 0};
    EXPECT_EQ(reader.moveBy(-1, p), -1);
    EXPECT_EQ(p, (IndexPosition{1, 0}));
    EXPECT_EQ(reader.moveBy(1000, p), 1);
    EXPECT_EQ(reader.moveBy(999, p), 0);
    EXPECT_EQ(p, (IndexPosition{3, 331}));
    p = {2, 5};
    EXPECT_EQ(reader.moveBy(-340, p), -1);
    EXPECT_EQ(reader.moveBy(INT32_MIN, p), INT32_MIN + 339); // from entry 339
    EXPECT_EQ(reader.moveBy(INT32_MAX, p), INT32_MAX - 1000 + 340);
}

TEST_F(GeneratedIndex, FindLandsOnTheFirstOrLastOfEveryRun) {
    for (uint32_t i = 0; i < kGeneratedEntries; ++i) {
        const std::string key = generatedKey(i);
        bool found = false;
        const IndexPosition first = findKey(reader, key, true, &found);
        ASSERT_TRUE(found) << key;
        ASSERT_EQ(reader.entryNumber(first), static_cast<int32_t>(i / 3 * 3)) << key;
        const IndexPosition last = findKey(reader, key, false, &found);
        ASSERT_TRUE(found);
        ASSERT_EQ(reader.entryNumber(last),
                  static_cast<int32_t>(std::min(i / 3 * 3 + 2, kGeneratedEntries - 1)));
    }
    // The run of entries 333-335 crosses from data record 1 into record 2.
    EXPECT_EQ(findKey(reader, "w0111", true), (IndexPosition{1, 333}));
    EXPECT_EQ(findKey(reader, "w0111", false), (IndexPosition{2, 1}));
}

TEST_F(GeneratedIndex, MissingKeysGiveTheInsertionPoint) {
    bool found = true;
    // Greater than every key: the last data record at slot = its entry count.
    EXPECT_EQ(findKey(reader, "zzz", true, &found), (IndexPosition{3, 332}));
    EXPECT_FALSE(found);
    EXPECT_EQ(findKey(reader, "w0010a", true, &found), (IndexPosition{1, 33}));
    EXPECT_FALSE(found);
    EXPECT_EQ(findKey(reader, "a", true, &found), (IndexPosition{1, 0}));
    EXPECT_FALSE(found);
    // An unknown key code page ends the lookup.
    IndexPosition p;
    IndexFindRequest request;
    request.key = reinterpret_cast<const uint8_t*>("w0001");
    request.length = 5;
    request.position = &p;
    request.codePage = 932;
    EXPECT_FALSE(reader.find(request));
    EXPECT_EQ(p, kNoIndexPosition);
    // A 16-bit key is converted to the index code page.
    EXPECT_TRUE(reader.findText(WideString(u"w0002"), &p, false));
    EXPECT_EQ(reader.entryNumber(p), 6);
}

TEST_F(GeneratedIndex, TagsAndCncxTextsOfEveryEntry) {
    IndexTagReader tags(reader);
    ASSERT_TRUE(tags.isValid());
    for (int32_t n = 0; n < static_cast<int32_t>(kGeneratedEntries); n += 7) {
        ASSERT_FALSE(tags.setEntry(reader.positionOf(n)));
        uint32_t length = 0;
        uint32_t values[2] = {};
        ASSERT_FALSE(tags.findTag(1, &length, nullptr));
        ASSERT_FALSE(tags.readValues(values, 1, false));
        EXPECT_EQ(values[0], static_cast<uint32_t>(n));
        ASSERT_FALSE(tags.findTag(2, &length, nullptr));
        ASSERT_FALSE(tags.readValues(values + 1, 1, false));
        WideString text;
        ASSERT_FALSE(tags.readCncxText(values[1], text, false));
        EXPECT_EQ(text, WideString(("text" + std::to_string(n)).size(),
                                   ("text" + std::to_string(n)).c_str()));
        EXPECT_TRUE(tags.findTag(9, &length, nullptr));
    }
}

TEST_F(GeneratedIndex, EveryRecordIsGivenBack) {
    findKey(reader, "w0200");
    WideString text;
    reader.readCncxString(1u << 16, text, false);
    EXPECT_EQ(reader.acquireRecord(2), 2);
    EXPECT_EQ(reader.acquireRecord(2), 2);
    EXPECT_EQ(reader.acquireRecord(4), -1); // D + 1 slots
    EXPECT_EQ(reader.acquireRecord(-1), -1);
    EXPECT_GT(recordsOut(database.get()), 0u);
    reader.releaseRecord(2);
    reader.releaseRecord(2);
    reader.releaseRecord(-1);
    reader.releaseRecord(99);
    reader.close();
    EXPECT_EQ(recordsOut(database.get()), 0u);
    EXPECT_EQ(reader.language(), 0u);
}

// A data record held in the per-record cache serves as the current record;
// giving the slot back leaves the current record readable.
TEST_F(GeneratedIndex, CachedRecordsServeAsTheCurrentOne) {
    const uint32_t fetched = recordsOut(database.get());
    ASSERT_EQ(reader.acquireRecord(2), 2);
    const uint32_t held = recordsOut(database.get());
    EXPECT_EQ(held, fetched + 1);
    EXPECT_EQ(keyAt(reader, {2, 10}), generatedKey(344));
    EXPECT_EQ(recordsOut(database.get()), held); // no second fetch
    reader.releaseRecord(2);
    EXPECT_EQ(keyAt(reader, {2, 11}), generatedKey(345));
    EXPECT_EQ(keyAt(reader, {1, 0}), generatedKey(0));
    EXPECT_EQ(reader.acquireRecord(1), 1);
    EXPECT_EQ(keyAt(reader, {2, 0}), generatedKey(334));
    reader.releaseRecord(1);
    reader.close();
    EXPECT_EQ(recordsOut(database.get()), 0u);
}

// The generated entries over 20 data records of 50 entries: more records
// than the reader keeps parsed.
IndxSpec manyRecordsSpec() {
    IndxSpec spec = generatedSpec();
    spec.entriesPerRecord = 50;
    return spec;
}

// Walking every entry there and back makes each data record current in
// turn: the keys stay right while records are dropped for others and parsed
// again, a record borrowed from the per-record cache and given back stays
// readable until it is dropped, and every record is given back in the end.
TEST(IndexReader, ParsedRecordsAreKeptDroppedAndGivenBack) {
    IndxSpec spec = generatedSpec();
    spec.entriesPerRecord = 10; // more data records than the reader keeps parsed
    std::unique_ptr<RecordDatabase> database = makeDatabase(fixtures::writeIndxRecords(spec));
    IndexReader reader;
    ASSERT_FALSE(reader.open(database.get(), 0));
    ASSERT_EQ(reader.dataRecordCount(), 100u);
    ASSERT_EQ(reader.acquireRecord(2), 2);
    EXPECT_EQ(keyAt(reader, {2, 0}), generatedKey(10));
    reader.releaseRecord(2); // the parsed record now holds it
    for (int pass = 0; pass < 2; ++pass) {
        for (uint32_t i = 0; i < kGeneratedEntries; ++i) {
            const uint32_t n = pass == 0 ? i : kGeneratedEntries - 1 - i;
            ASSERT_EQ(keyAt(reader, reader.positionOf(static_cast<int32_t>(n))), generatedKey(n))
                << n;
        }
        // The header record and the parsed data records, 64 at most.
        EXPECT_LE(recordsOut(database.get()), 65u);
        EXPECT_GE(recordsOut(database.get()), 60u);
    }
    // A record made current again while it is parsed is not fetched again.
    EXPECT_EQ(keyAt(reader, {1, 0}), generatedKey(0));
    const uint32_t out = recordsOut(database.get());
    EXPECT_EQ(keyAt(reader, {3, 0}), generatedKey(20));
    EXPECT_EQ(keyAt(reader, {1, 1}), generatedKey(1));
    EXPECT_EQ(keyAt(reader, {3, 1}), generatedKey(21));
    EXPECT_EQ(recordsOut(database.get()), out);
    reader.close();
    EXPECT_EQ(recordsOut(database.get()), 0u);
}

// Large data records are kept parsed only up to the reader's byte budget
// (2 MiB): 40 records of about 60 KB each never stay out all at once, and
// every look-up still finds its key.
TEST(IndexReader, ParsedRecordsStayWithinTheByteBudget) {
    IndxSpec spec;
    spec.tags = {{1, 1, 0x01, 0}, {0, 0, 0, 1}};
    spec.entriesPerRecord = 250;
    std::vector<std::string> keys;
    for (uint32_t i = 0; i < 250 * 40; ++i) {
        char head[16];
        std::snprintf(head, sizeof head, "k%05u", i);
        keys.push_back(head + std::string(230, 'x'));
        spec.entries.push_back({bytesOf(keys.back()), fixtures::tagData({1}, {i})});
    }
    std::unique_ptr<RecordDatabase> database = makeDatabase(fixtures::writeIndxRecords(spec));
    IndexReader reader;
    ASSERT_FALSE(reader.open(database.get(), 0));
    ASSERT_EQ(reader.dataRecordCount(), 40u);
    uint32_t mostOut = 0;
    for (uint32_t i = 0; i < keys.size(); i += 125) {
        bool found = false;
        EXPECT_EQ(
            findKey(reader, keys[i], true, &found),
            (IndexPosition{static_cast<int32_t>(i / 250 + 1), static_cast<int32_t>(i % 250)}));
        EXPECT_TRUE(found) << i;
        mostOut = std::max(mostOut, recordsOut(database.get()));
    }
    EXPECT_LE(mostOut, 1u + (2u << 20) / (250 * 236));
    reader.close();
    EXPECT_EQ(recordsOut(database.get()), 0u);
}

// A mapped index file cut short under the reader: look-ups into the records
// past the new end find nothing (and touch nothing), the rest still find.
TEST(IndexReader, FileCutShortUnderTheReaderLosesOnlyTheRecordsPastTheEnd) {
    velatest::TempFolder folder;
    fixtures::PalmDbImage image;
    image.name = "cut index";
    image.records = fixtures::writeIndxRecords(manyRecordsSpec());
    const std::string path = folder.write("index.pdb", fixtures::serializePalmDb(image));
    velatest::DatabasePtr database = velatest::open(path, velatest::kReadFlags);
    ASSERT_TRUE(database && database->isMapped());
    IndexReader reader;
    ASSERT_FALSE(reader.open(database.get(), 0));
    bool found = false;
    EXPECT_EQ(findKey(reader, generatedKey(30), true, &found), (IndexPosition{1, 30}));
    EXPECT_TRUE(found);

    // Cut inside data record 12: records 12 to 20 and the CNCX records go.
    const Bytes file = fixtures::readFile(path);
    const uint32_t twelve = readBigEndian32(file.data() + kPdbHeaderSize + 8 * 12);
    std::filesystem::resize_file(path, twelve + 3);
    for (uint32_t n : {600u, 990u}) {
        findKey(reader, generatedKey(n), true, &found);
        EXPECT_FALSE(found) << n;
    }
    EXPECT_EQ(findKey(reader, generatedKey(300), true, &found), (IndexPosition{7, 0}));
    EXPECT_TRUE(found);
    reader.close();
}

// No position and past the end through every read by position: nothing is
// read from record -1 (whose number would wrap to record 65535 + R) and no
// current record survives.
TEST_F(GeneratedIndex, SentinelPositionsReadNothing) {
    IndexTagReader tags(reader);
    for (IndexPosition p : {kNoIndexPosition, kIndexPastEnd, IndexPosition{0, 0},
                            IndexPosition{4, 0}, IndexPosition{1, -1}, IndexPosition{1, 334}}) {
        uint32_t length = 7;
        EXPECT_EQ(reader.entryKey(p, &length), nullptr);
        EXPECT_EQ(length, 0u);
        EXPECT_EQ(reader.entryData(p), nullptr);
        EXPECT_EQ(reader.expandedEntryKey(p, &length), nullptr);
        WideString key;
        EXPECT_TRUE(reader.readEntryKey(key, p));
        EXPECT_TRUE(tags.setEntry(p));
        IndexPosition q = p;
        EXPECT_NE(reader.stepToSameKey(q, true), 0);
        EXPECT_EQ(q, p);
    }
    EXPECT_EQ(reader.entryNumber(kNoIndexPosition), -1);
    EXPECT_EQ(reader.entryNumber(kIndexPastEnd), -2);
    EXPECT_EQ(reader.entryNumber({1, 334}), -1);
    EXPECT_TRUE(reader.loadRecord(-1));
    EXPECT_TRUE(reader.loadRecord(0));
    EXPECT_TRUE(reader.loadRecord(4));
    EXPECT_FALSE(reader.loadRecord(3));
    EXPECT_EQ(reader.currentRecordNumber(), 3);
}

TEST(IndexReader, OpenRefusesWhatIsNoHeaderRecord) {
    auto records = fixtures::writeIndxRecords(generatedSpec());
    auto database = makeDatabase(records);
    IndexReader reader;
    EXPECT_TRUE(reader.open(nullptr, 0));
    EXPECT_TRUE(reader.open(database.get(), 1)); // a data record
    EXPECT_TRUE(reader.open(database.get(), 4)); // a CNCX record
    EXPECT_TRUE(reader.open(database.get(), 99));
    EXPECT_FALSE(reader.isOpen());
    EXPECT_EQ(recordsOut(database.get()), 0u);
    EXPECT_TRUE(reader.loadRecord(1));
    uint32_t length = 0;
    EXPECT_EQ(reader.entryKey({1, 0}, &length), nullptr);
}

// An index whose header record follows another index: data record 0 would
// be the other index's last record.
TEST(IndexReader, RecordNumbersBelowOneAreRefused) {
    auto other = fixtures::writeIndxRecords(generatedSpec());
    auto mine = fixtures::writeIndxRecords(generatedSpec());
    std::vector<Bytes> all(other.begin(), other.begin() + 4);
    all.insert(all.end(), mine.begin(), mine.end());
    auto database = makeDatabase(all);
    IndexReader reader;
    ASSERT_FALSE(reader.open(database.get(), 4));
    EXPECT_TRUE(reader.loadRecord(0));
    EXPECT_TRUE(reader.loadRecord(-1));
    EXPECT_FALSE(reader.loadRecord(1));
}

// ---- header field gates ----

Bytes smallIndexRecord(const std::function<void(IndxSpec&)>& edit) {
    IndxSpec spec;
    spec.tags = {{1, 1, 0x01, 0}, {0, 0, 0, 1}};
    spec.entries = {{indextest::bytesOf("a"), fixtures::tagData({1}, {5})},
                    {indextest::bytesOf("b"), fixtures::tagData({1}, {6})}};
    edit(spec);
    return fixtures::writeIndxRecords(spec)[0];
}

TEST(IndexHeader, OptionalFieldsNeedTheHeaderLengthAndTheRecord) {
    IndexHeader h;
    // A header length of 55: no CNCX count even though offset 52 holds one.
    Bytes record = smallIndexRecord([](IndxSpec& s) {
        s.headerLength = 55;
        s.cncxRecords = {fixtures::cncxRecord({"x"}, nullptr)};
    });
    ASSERT_NE(readBigEndian32(record.data() + 52), 0u);
    ASSERT_FALSE(IndexHeader::parse(record.data(), static_cast<uint32_t>(record.size()), h));
    EXPECT_EQ(h.cncxCount, 0u);
    // Under 180 bytes: no ordinal tables; under 184: no name.
    record = smallIndexRecord([](IndxSpec& s) {
        s.headerLength = 176;
        s.codePage = 65002;
        s.ordinalTables = true;
        s.characters = {'a', 'b'};
        s.weights = {1, 2};
    });
    ASSERT_FALSE(IndexHeader::parse(record.data(), static_cast<uint32_t>(record.size()), h));
    EXPECT_TRUE(h.ordinalMode);
    EXPECT_EQ(h.ordinalCount, 0u);
    EXPECT_EQ(h.characterTable, nullptr);
    record = smallIndexRecord([](IndxSpec& s) {
        s.headerLength = 180;
        s.name = "named";
    });
    ASSERT_FALSE(IndexHeader::parse(record.data(), static_cast<uint32_t>(record.size()), h));
    EXPECT_TRUE(h.name.isEmpty());
    // The code page 0xFFFFFFFF reads as 1252.
    record = smallIndexRecord([](IndxSpec& s) { s.codePage = 0xFFFFFFFFu; });
    ASSERT_FALSE(IndexHeader::parse(record.data(), static_cast<uint32_t>(record.size()), h));
    EXPECT_EQ(h.codePage, 1252);
    EXPECT_FALSE(h.ordinalMode);
    EXPECT_EQ(h.recordKind(), 0);
}

TEST(IndexHeader, UnusableRecords) {
    const Bytes good = smallIndexRecord([](IndxSpec&) {});
    IndexHeader h;
    ASSERT_FALSE(IndexHeader::parse(good.data(), static_cast<uint32_t>(good.size()), h));
    const struct {
        const char* what;
        uint32_t at;
        uint32_t value;
    } cases[] = {
        {"tag", 0, 0x494E4458 + 1},
        {"header length beyond the record", 4, 0x7FFFFFFF},
        {"IDXT beyond the record", 20, 0xFFFFFFF0},
        {"IDXT count past the record", 24, 0x7FFFFFFF},
        {"IDXT count that overflows 32 bits", 24, 0xFFFFFFFF},
    };
    for (const auto& c : cases) {
        Bytes bad = good;
        writeBigEndian32(bad.data() + c.at, c.value);
        EXPECT_TRUE(IndexHeader::parse(bad.data(), static_cast<uint32_t>(bad.size()), h)) << c.what;
        EXPECT_EQ(h.recordKind(), -1);
    }
    // The fields at 0 to 51 need 52 bytes.
    EXPECT_TRUE(IndexHeader::parse(good.data(), 51, h));
    EXPECT_TRUE(IndexHeader::parse(nullptr, 0, h));
}

TEST(IndexHeader, TablesOutsideTheRecordAreDropped) {
    const Bytes good = smallIndexRecord([](IndxSpec& s) {
        s.collationTable = Bytes(256, 1);
        s.ligatureRules = {0xE6, 0, 'a', 'e'};
        s.codePage = 65002;
        s.ordinalTables = true;
        s.characters = {'a', 'b'};
        s.weights = {1, 2};
        s.name = "n";
    });
    IndexHeader h;
    ASSERT_FALSE(IndexHeader::parse(good.data(), static_cast<uint32_t>(good.size()), h));
    ASSERT_NE(h.collationTable, nullptr);
    ASSERT_NE(h.ligatureRules, nullptr);
    ASSERT_EQ(h.ordinalCount, 2u);
    ASSERT_FALSE(h.name.isEmpty());
    const struct {
        const char* what;
        uint32_t at;
        uint32_t value;
    } cases[] = {
        {"ORDT near the top of 32 bits", 40, 0xFFFFFF00},
        {"LIGT count that overflows", 48, 0x40000000},
        {"LIGT near the top", 44, 0xFFFFFFFC},
        {"ordinal count that overflows", 168, 0x80000001},
        {"weight table near the top", 172, 0xFFFFFFFE},
        {"character table near the top", 176, 0xFFFFFFFD},
        {"name beyond the record", 184, 0xFFFFFFF0},
    };
    for (const auto& c : cases) {
        Bytes bad = good;
        writeBigEndian32(bad.data() + c.at, c.value);
        ASSERT_FALSE(IndexHeader::parse(bad.data(), static_cast<uint32_t>(bad.size()), h))
            << c.what;
        const bool dropped = (c.at == 40 && !h.collationTable) ||
                             ((c.at == 44 || c.at == 48) && !h.ligatureRules) ||
                             (c.at >= 168 && c.at <= 176 && h.ordinalCount == 0 &&
                              !h.characterTable && !h.weightTable) ||
                             (c.at == 184 && h.name.isEmpty());
        EXPECT_TRUE(dropped) << c.what;
    }
}

// ---- hostile entries ----

class HostileIndex : public ::testing::Test {
protected:
    std::vector<Bytes> records = fixtures::writeIndxRecords(generatedSpec());
    // The IDXT offset slot of entry i of data record 1.
    uint8_t* idxtSlot(uint32_t i) {
        Bytes& r = records[1];
        return r.data() + readBigEndian32(r.data() + 20) + 4 + 2 * i;
    }
    std::unique_ptr<RecordDatabase> database;
    IndexReader reader;
    void open() {
        database = makeDatabase(records);
        ASSERT_FALSE(reader.open(database.get(), 0));
    }
};

TEST_F(HostileIndex, BadIdxtOffsetsMakeOnlyTheirEntryUnreadable) {
    writeBigEndian16(idxtSlot(3), 10);     // inside the header
    writeBigEndian16(idxtSlot(5), 0xFFFF); // beyond the IDXT
    open();
    uint32_t length = 0;
    EXPECT_EQ(reader.entryKey({1, 3}, &length), nullptr);
    EXPECT_EQ(reader.entryKey({1, 5}, &length), nullptr);
    EXPECT_EQ(keyAt(reader, {1, 4}), generatedKey(4));
    EXPECT_EQ(keyAt(reader, {1, 6}), generatedKey(6));
    IndexTagReader tags(reader);
    EXPECT_TRUE(tags.setEntry({1, 3}));
    EXPECT_FALSE(tags.setEntry({1, 4}));
}

TEST_F(HostileIndex, EntriesOutOfByteOrderEndAtTheIdxt) {
    // Entries 0 and 1 swapped in the IDXT: entry 0 now lies behind entry 1.
    uint16_t first = readBigEndian16(idxtSlot(0));
    uint16_t second = readBigEndian16(idxtSlot(1));
    writeBigEndian16(idxtSlot(0), second);
    writeBigEndian16(idxtSlot(1), first);
    open();
    EXPECT_EQ(keyAt(reader, {1, 0}), generatedKey(1));
    EXPECT_EQ(keyAt(reader, {1, 1}), generatedKey(0));
}

TEST_F(HostileIndex, KeyLengthPastTheEntry) {
    Bytes& r = records[1];
    r[readBigEndian16(idxtSlot(2))] = 0xF0; // key length 240 in a short entry
    open();
    uint32_t length = 0;
    EXPECT_EQ(reader.entryKey({1, 2}, &length), nullptr);
    EXPECT_EQ(keyAt(reader, {1, 1}), generatedKey(1));
}

TEST_F(HostileIndex, CountsThatDisagreeStillNavigate) {
    // The stored total is one short, and the header entry of record 1 claims
    // one entry more than its IDXT holds.
    writeBigEndian32(records[0].data() + 36, kGeneratedEntries - 1);
    Bytes& head = records[0];
    const uint32_t idxt = readBigEndian32(head.data() + 20);
    const uint32_t at = readBigEndian16(head.data() + idxt + 4);
    writeBigEndian16(head.data() + at + 1 + head[at], 335);
    open();
    EXPECT_EQ(reader.storedEntryTotal(), kGeneratedEntries - 1);
    EXPECT_EQ(reader.entryTotal(), kGeneratedEntries + 1);
    uint32_t length = 0;
    EXPECT_EQ(reader.entryKey({1, 334}, &length), nullptr); // no such IDXT entry
    IndexPosition p = kNoIndexPosition;
    int32_t steps = 0;
    while (reader.moveBy(1, p) == 0)
        ++steps;
    EXPECT_EQ(steps, static_cast<int32_t>(kGeneratedEntries + 1));
    EXPECT_EQ(keyAt(reader, reader.positionOf(999)), generatedKey(998));
}

TEST_F(HostileIndex, CncxReferencesStayInsideTheirRecords) {
    Bytes& cncx = records[4];
    cncx = {0x05, 'a', 'b'};                     // a length past the record
    records.push_back({0x00, 0x00, 0x00, 0x81}); // never reached: C is 2
    open();
    uint32_t length = 0;
    EXPECT_EQ(reader.cncxString(0, &length), nullptr);
    EXPECT_EQ(reader.cncxData(3), nullptr);        // past the record
    EXPECT_EQ(reader.cncxData(2u << 16), nullptr); // selector not below C
    WideString text;
    EXPECT_TRUE(reader.readCncxString(0, text, false));
    EXPECT_TRUE(reader.readCncxText(1, 5, text));
    EXPECT_FALSE(reader.readCncxText(1, 2, text));
    EXPECT_EQ(text, WideString(u"ab"));
}

TEST_F(HostileIndex, CncxLengthPrefixEndsWithinThreeBytes) {
    records[4] = {0x00, 0x00, 0x83, 'a', 'b', 'c'};
    records[5] = {0x00, 0x00, 0x00, 0x83, 'a', 'b', 'c'};
    open();
    uint32_t length = 0;
    const uint8_t* text = reader.cncxString(0, &length);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(reader.cncxString(1u << 16, &length), nullptr);
}

TEST_F(HostileIndex, TagTableMustLieInsideTheRecord) {
    const uint32_t h = readBigEndian32(records[0].data() + 4);
    writeBigEndian32(records[0].data() + h + 4, 0x7FFFFFF0);
    open();
    IndexTagReader tags(reader);
    EXPECT_FALSE(tags.isValid());
    EXPECT_TRUE(tags.setEntry({1, 0}));
    uint32_t length = 0;
    EXPECT_EQ(tags.nextTag(&length, nullptr), kIndexTagEnd);
}

TEST_F(HostileIndex, EndFlagCountMustMatchTheControlBytes) {
    const uint32_t h = readBigEndian32(records[0].data() + 4);
    writeBigEndian32(records[0].data() + h + 8, 2);
    open();
    IndexTagReader tags(reader);
    EXPECT_FALSE(tags.isValid());
}

// Keys of 300 bytes (2-byte lengths) on both sides of a record boundary:
// the walk compares stored keys, never through the 256-byte key buffer.
TEST(IndexReader, LongKeysAcrossRecords) {
    IndxSpec spec;
    spec.keyLengthKind = 3;
    spec.tags = {{1, 1, 0x01, 0}, {0, 0, 0, 1}};
    spec.entriesPerRecord = 2;
    const std::string longKey(300, 'k');
    for (uint32_t i = 0; i < 4; ++i)
        spec.entries.push_back(
            {bytesOf(i == 0 ? std::string("a") : longKey), fixtures::tagData({1}, {i})});
    auto database = makeDatabase(fixtures::writeIndxRecords(spec));
    IndexReader reader;
    ASSERT_FALSE(reader.open(database.get(), 0));
    EXPECT_EQ(keyAt(reader, {2, 1}), longKey);
    bool found = false;
    EXPECT_EQ(findKey(reader, longKey, true, &found), (IndexPosition{1, 1}));
    EXPECT_TRUE(found);
    EXPECT_EQ(findKey(reader, longKey, false), (IndexPosition{2, 1}));
    // Decoded through ligature rules the key is cut at the key buffer.
    reader.close();
    spec.ligatureRules = {0xE6, 0, 'a', 'e'};
    database = makeDatabase(fixtures::writeIndxRecords(spec));
    ASSERT_FALSE(reader.open(database.get(), 0));
    uint32_t length = 0;
    ASSERT_NE(reader.expandedEntryKey({2, 0}, &length), nullptr);
    EXPECT_EQ(length, kIndexKeyBufferSize);
}

// The IDXT holds 16-bit offsets: the writer refuses a record whose last
// entry starts past 64 KB rather than wrap its offset, and a record that
// ends just short of it reads back whole.
TEST(IndexReader, TheWriterRefusesARecordPast64K) {
    auto spec = [](uint32_t entries) {
        IndxSpec out;
        out.tags = {{1, 1, 0x01, 0}, {0, 0, 0, 1}};
        out.entriesPerRecord = entries;
        for (uint32_t i = 0; i < entries; ++i) {
            char key[8];
            std::snprintf(key, sizeof key, "k%03u", i);
            Bytes data = fixtures::tagData({1}, {i});
            data.resize(1000, 0); // unread filler after the value
            out.entries.push_back({bytesOf(key), data});
        }
        return out;
    };
    // Entries start at 192 and take 1,005 bytes each: the 66th at 65,517,
    // the 67th past 65,535.
    const std::vector<Bytes> records = fixtures::writeIndxRecords(spec(66));
    ASSERT_EQ(records.size(), 2u);
    auto database = makeDatabase(records);
    IndexReader reader;
    ASSERT_FALSE(reader.open(database.get(), 0));
    EXPECT_EQ(keyAt(reader, {1, 65}), "k065");
    EXPECT_THROW(fixtures::writeIndxRecords(spec(67)), std::length_error);
    // A key longer than its 1-byte length field is refused too.
    IndxSpec longKey = spec(1);
    longKey.entries[0].key = Bytes(256, 'k');
    EXPECT_THROW(fixtures::writeIndxRecords(longKey), std::length_error);
}

TEST(IndexReader, SubIndexTable) {
    IndexReader reader;
    reader.setSubIndex(0, 5, 7); // no table: nothing
    EXPECT_EQ(reader.subIndexValue(5), -1);
    reader.setSubIndexCount(2);
    reader.setSubIndex(1, 9, 42);
    reader.setSubIndex(2, 9, 43); // out of range
    EXPECT_EQ(reader.subIndexValue(9), 42);
    EXPECT_EQ(reader.subIndexValue(5), -1);
    reader.setSubIndexCount(0);
    EXPECT_EQ(reader.subIndexValue(9), -1);
}

} // namespace
