// The usage log over a real "LogF" record file in a temporary folder: host
// records, counters, prefix matching, and files whose records are too short
// for their fields.

#include "bookengine/layout/UsageLog.h"

#include "bookengine/base/BigEndian.h"
#include "bookengine/base/EncodedString.h"
#include "bookengine/base/RecordDatabase.h"
#include "bookengine/base/WideString.h"
#include "tests/bookengine/vela/VelaTestSupport.h"
#include "tests/fixtures/vela/VelaBookWriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using fixtures::Bytes;

namespace {

// Drives a usage log on a real record file, then reads the raw records back and checks their
// bytes. Records are copied out with their unique ids, split by type byte (0 for a host, 1 for a
// counter), and picked apart at fixed offsets. A counter points to its host by the unique id of
// the host record, so tests compare the two ids. Hosts have to be added before texts are counted,
// because a text without a matching host leaves no record.
struct Stored {
    Bytes bytes;
    uint32_t uniqueId = 0;
};

// Keeps one entry per database index: a record that cannot be fetched still gives an entry with
// empty bytes. The bytes are copied before the record is released, so the result does not depend
// on the database staying open.
std::vector<Stored> storedRecords(RecordDatabase* database) {
    std::vector<Stored> out;
    for (uint32_t i = 0; i < database->recordCount(); ++i) {
        Stored stored;
        PdbRecord* record = database->fetchRecord(i);
        if (record) {
            stored.bytes.assign(record->data(), record->data() + record->size());
            database->releaseRecord(record);
        }
        // The unique id is not part of the record's bytes, so it has to come from the record info.
        database->recordInfo(i, nullptr, &stored.uniqueId);
        out.push_back(stored);
    }
    return out;
}

// Empty records are skipped before their first byte is read. File order is kept, which lets tests
// check sorting by index.
std::vector<Stored> ofType(const std::vector<Stored>& records, uint8_t type) {
    std::vector<Stored> out;
    for (const Stored& record : records)
        if (!record.bytes.empty() && record.bytes[0] == type)
            out.push_back(record);
    return out;
}

// The text field is bytes 1 to 32, padded with zeros. A text of exactly 32 bytes has no zero, so
// find gives npos and the whole field is returned. The record must hold at least 33 bytes.
std::string countText(const Stored& record) {
    std::string text(record.bytes.begin() + 1, record.bytes.begin() + 33);
    return text.substr(0, text.find('\0'));
}

// The count fills bytes 37 to 40, the end of a 41-byte counter: 1 type + 32 text + 4 host id + 4
// count. Nothing here checks the size, so a short record must not be passed.
uint32_t countOf(const Stored& record) {
    return readBigEndian32(record.bytes.data() + 37);
}

uint32_t hostIdOf(const Stored& record) {
    return readBigEndian32(record.bytes.data() + 33);
}

class UsageLogTest : public ::testing::Test {
protected:
    // Opening the same name twice in one test reaches the same file, which the persistence test
    // relies on. The result is null when the log refuses the file.
    std::unique_ptr<UsageLog> open(const std::string& name = "usage.log") {
        EncodedString path(folder.path(name).c_str());
        return std::unique_ptr<UsageLog>(UsageLog::create(path));
    }

    velatest::TempFolder folder;
};

TEST_F(UsageLogTest, CountsPersistInALogFileWithoutTheBackupBit) {
    {
        // The inner scope destroys the log before the file is opened again for reading.
        auto log = open();
        ASSERT_TRUE(log);
        EXPECT_TRUE(log->addLogHost(u"http://a.example/log", u"", 2));
        for (int i = 0; i < 3; ++i)
            log->countLogAs(u"  chapter one\r\n\t");
        // Only white space, so nothing is left once the ends are trimmed and no counter is made.
        log->countLogAs(u" \t\r\n ");
    }
    velatest::DatabasePtr file = velatest::open(folder.path("usage.log"), velatest::kReadFlags);
    ASSERT_TRUE(file);
    // Starts with all bits set, so the backup bit check below fails if the header is never read.
    uint16_t attributes = 0xFFFF;
    uint32_t type = 0;
    uint32_t creator = 0;
    file->headerInfo(&attributes, nullptr, nullptr, &type, &creator);
    EXPECT_EQ(type, fourCC("LogF"));
    EXPECT_EQ(creator, fourCC("VELA"));
    EXPECT_EQ(attributes & 0x0008, 0);
    const auto records = storedRecords(file.get());
    ASSERT_EQ(records.size(), 2u); // the blank text counted nothing
    const Bytes host = {0, 0, 2, 0, 0, 20};
    EXPECT_EQ(Bytes(records[0].bytes.begin(), records[0].bytes.begin() + 6), host);
    EXPECT_EQ(std::string(records[0].bytes.begin() + 6, records[0].bytes.end()),
              "http://a.example/log");
    ASSERT_EQ(records[1].bytes.size(), 41u);
    EXPECT_EQ(countText(records[1]), "chapter one");
    EXPECT_EQ(countOf(records[1]), 3u);
    EXPECT_EQ(hostIdOf(records[1]), records[0].uniqueId);
    // Lets go of the reading handle before the log opens the file again.
    file.reset();

    // Reopened, the log counts on in the same record.
    auto log = open();
    ASSERT_TRUE(log);
    // The host record stores encoding and address but no prefix, so the host is given again. It
    // finds its old record, the counter's host id still matches, and 3 becomes 4.
    log->addLogHost(u"http://a.example/log", u"", 2);
    log->countLogAs(u"chapter one");
    EXPECT_EQ(countOf(ofType(storedRecords(log->database()), 1).at(0)), 4u);
}

TEST_F(UsageLogTest, RefusesAFileOfAnotherType) {
    fixtures::PalmDbImage image;
    image.type = fixtures::fourCode("BOOK");
    // The creator is the log's own, which leaves the type as the reason for the refusal.
    image.creator = fixtures::fourCode("VELA");
    folder.write("book.log", fixtures::serializePalmDb(image));
    EXPECT_FALSE(open("book.log"));
}

TEST_F(UsageLogTest, HostRecordsAreSharedByAddressAndEncoding) {
    auto log = open();
    ASSERT_TRUE(log);
    EXPECT_TRUE(log->addLogHost(u"http://x/", u"a", 2));
    EXPECT_TRUE(log->addLogHost(u"http://x/", u"b", 2));      // same record
    EXPECT_TRUE(log->addLogHost(u"http://x/", u"c", 3));      // another encoding
    EXPECT_TRUE(log->addLogHost(u"http://x/y", u"d", 2));     // another address
    EXPECT_TRUE(log->addLogHost(u"http://\u0178/", u"e", 2)); // low byte 0x78: "x"
    // Each call adds a host to the list, even where it shares a record: five hosts, three records.
    EXPECT_EQ(log->hostCount(), 5u);
    const auto hosts = ofType(storedRecords(log->database()), 0);
    ASSERT_EQ(hosts.size(), 3u);
    // Sorted by encoding, then address, the shorter first.
    EXPECT_EQ(hosts[0].bytes[2], 2);
    EXPECT_EQ(hosts[0].bytes.size(), 6u + 9u);
    EXPECT_EQ(hosts[1].bytes[2], 2);
    EXPECT_EQ(hosts[1].bytes.size(), 6u + 10u);
    EXPECT_EQ(hosts[2].bytes[2], 3);
}

TEST_F(UsageLogTest, TextsCountUnderTheLongestMatchingPrefix) {
    auto log = open();
    ASSERT_TRUE(log);
    log->addLogHost(u"http://ab/", u"ab", 2);
    log->addLogHost(u"http://abc/", u"abc", 2);
    log->addLogHost(u"http://abc2/", u"abc", 2); // equal prefix: the first holds
    // "ab" and both "abc" prefixes begin this text; the longer one wins, and of the equal two the
    // one added first.
    log->countLogAs(u"abcd");
    log->countLogAs(u"xyz"); // no prefix begins it
    auto records = storedRecords(log->database());
    const auto hosts = ofType(records, 0);
    auto counts = ofType(records, 1);
    ASSERT_EQ(counts.size(), 1u);
    EXPECT_EQ(countText(counts[0]), "abcd");
    const uint32_t abcId = hosts.at(1).uniqueId; // "http://abc/" sorts second
    EXPECT_EQ(std::string(hosts.at(1).bytes.begin() + 6, hosts.at(1).bytes.end()), "http://abc/");
    EXPECT_EQ(hostIdOf(counts[0]), abcId);

    // An empty prefix takes every text; a cleared page has no hosts.
    log->addLogHost(u"http://any/", u"", 2);
    log->countLogAs(u"xyz");
    // Clearing empties the host list but leaves the stored counters, so "abcd" and "xyz" remain
    // and "qqq" adds nothing.
    log->clearLogHosts();
    EXPECT_EQ(log->hostCount(), 0u);
    log->countLogAs(u"qqq");
    counts = ofType(storedRecords(log->database()), 1);
    ASSERT_EQ(counts.size(), 2u);
    EXPECT_EQ(countText(counts[1]), "xyz");
}

TEST_F(UsageLogTest, TextsShareACounterByTheirFirst32LowBytes) {
    auto log = open();
    ASSERT_TRUE(log);
    log->addLogHost(u"h", u"", 2);
    // Fills the text field exactly, so the differing endings are cut off and both texts reach one
    // counter.
    const std::u16string base(32, u'k');
    log->countLogAs(WideString((base + u"-first ending").c_str()));
    log->countLogAs(WideString((base + u"-second").c_str()));
    log->countLogAs(u"\u0141bc"); // stored as "Abc"
    log->countLogAs(u"Abc");
    const auto counts = ofType(storedRecords(log->database()), 1);
    ASSERT_EQ(counts.size(), 2u);
    EXPECT_EQ(countText(counts[0]), "Abc");
    EXPECT_EQ(countOf(counts[0]), 2u);
    EXPECT_EQ(countText(counts[1]), std::string(32, 'k'));
    EXPECT_EQ(countOf(counts[1]), 2u);
}

TEST_F(UsageLogTest, StoredRecordsAreReadOnlyWithinTheirSizes) {
    // A count record of 20 bytes and a host record announcing 5 address
    // bytes that holds 2: neither equals the key it begins, so both stay as
    // they were and full records are added beside them.
    Bytes shortCount(20, 0);
    // Type 1 with the text "ab", the same text that is counted below, but only 20 of the 41 bytes.
    shortCount[0] = 1;
    shortCount[1] = 'a';
    shortCount[2] = 'b';
    const Bytes shortHost = {0, 0, 2, 0, 0, 5, 'h', 't'};
    fixtures::PalmDbImage image;
    image.type = fixtures::fourCode("LogF");
    image.creator = fixtures::fourCode("VELA");
    image.records = {Bytes{}, shortHost, Bytes{1}, shortCount};
    folder.write("short.log", fixtures::serializePalmDb(image));

    auto log = open("short.log");
    ASSERT_TRUE(log);
    log->addLogHost(u"httpx", u"", 2);
    log->countLogAs(u"ab");
    log->countLogAs(u"ab");
    const auto records = storedRecords(log->database());
    // The four records of the image plus one full host record and one full counter.
    ASSERT_EQ(records.size(), 6u);
    const auto hosts = ofType(records, 0);
    ASSERT_EQ(hosts.size(), 2u);
    EXPECT_EQ(hosts[0].bytes, shortHost);
    EXPECT_EQ(hosts[1].bytes.size(), 11u);
    const auto counts = ofType(records, 1);
    ASSERT_EQ(counts.size(), 3u);
    EXPECT_EQ(counts[0].bytes, Bytes{1});
    EXPECT_EQ(counts[1].bytes, shortCount);
    ASSERT_EQ(counts[2].bytes.size(), 41u);
    // The second call finds the full counter made by the first, not the short one.
    EXPECT_EQ(countOf(counts[2]), 2u);
}

TEST_F(UsageLogTest, AnAddressTooLongForItsLengthFieldMakesNoHostRecord) {
    auto log = open();
    ASSERT_TRUE(log);
    // One more than the 65535 a 16-bit length can hold. The host is still accepted and its texts
    // are counted, but with no host record the counter carries host id 0.
    const std::u16string address(65536, u'u');
    EXPECT_TRUE(log->addLogHost(WideString(address.c_str()), u"", 2));
    log->countLogAs(u"text");
    const auto records = storedRecords(log->database());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(hostIdOf(records[0]), 0u);
}

// A log built directly rather than through create has no database, and its calls must still be
// harmless.
TEST(UsageLogWithoutDatabase, DoesNothing) {
    UsageLog log;
    EXPECT_FALSE(log.addLogHost(u"h", u"", 2));
    log.countLogAs(u"text");
    EXPECT_EQ(log.hostCount(), 0u);
    EXPECT_EQ(log.database(), nullptr);
}

} // namespace
