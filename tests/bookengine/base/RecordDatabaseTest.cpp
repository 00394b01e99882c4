// Record databases on real files: both open paths, the in-memory database,
// saving, reloading and hostile files.

#include "bookengine/base/BigEndian.h"
#include "bookengine/base/PdbFile.h"
#include "bookengine/base/ScriptClock.h"
#include "bookengine/base/Win32File.h"
#include "tests/bookengine/vela/VelaTestSupport.h"
#include "tests/fixtures/vela/VelaBookWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

using fixtures::Bytes;
using fixtures::PalmDbImage;
using velatest::DatabasePtr;
using velatest::kReadFlags;
using velatest::kWriteFlags;

namespace {

constexpr uint32_t kCreateFlags = 0x3 | (5u << 2); // read/write, create always
constexpr uint32_t kInMemoryFlags = 0x97;          // in memory, writable
// Added to the write flags by the tests in which something else rewrites the file while the
// database object is alive.
constexpr uint32_t kKeepClosed = 0x400;

Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// Tells a missing record from an empty one: the first gives "<missing>", the second "". The bytes
// are copied before the release, so the returned text does not depend on the record.
std::string recordText(RecordDatabase* database, uint32_t index) {
    PdbRecord* record = database->fetchRecord(index);
    if (!record)
        return "<missing>";
    std::string text(reinterpret_cast<const char*>(record->data()), record->size());
    database->releaseRecord(record);
    return text;
}

// The sizes are 5, 0 and 12, together 17 bytes. As the middle record is empty, entries 1 and 2
// hold the same offset, which is the edge case several tests below build on.
PalmDbImage threeRecords() {
    PalmDbImage image;
    image.name = "three";
    image.type = fixtures::fourCode("TEST");
    image.creator = fixtures::fourCode("PWGT");
    image.records = {bytesOf("first"), bytesOf(""), bytesOf("third record")};
    return image;
}

// A PdbFile in load mode 1 on a file, as a read-only open that cannot map
// would make it.
struct OnDemand {
    // The PdbFile is made directly, past openRecordDatabase, because that is how the test picks
    // the load mode itself. The caller has to look at ok before it uses the database.
    explicit OnDemand(const std::string& path) {
        auto* file = new Win32File();
        EncodedString encoded(path.c_str());
        ok = file->open(encoded, kReadFlags);
        database = std::make_unique<PdbFile>(file, PdbFile::kLoadOnDemand);
        database->setOpenState(true, false, kReadFlags, &encoded);
        // The header is read only when the open succeeded, and only after the open state has been
        // set.
        ok = ok && database->readHeader();
    }
    std::unique_ptr<PdbFile> database;
    bool ok = false;
};

class RecordDatabaseTest : public ::testing::Test {
protected:
    // GoogleTest makes a new fixture object for each test, so each test has a TempFolder object of
    // its own.
    velatest::TempFolder folder;
};

TEST_F(RecordDatabaseTest, ReadsTheSameRecordsOnEveryPath) {
    const std::string path = folder.write("three.pdb", fixtures::serializePalmDb(threeRecords()));
    int32_t error = -1;
    DatabasePtr mapped = velatest::open(path, kReadFlags, &error);
    ASSERT_TRUE(mapped);
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(mapped->isMapped());
    DatabasePtr loaded = velatest::open(path, kWriteFlags, &error);
    ASSERT_TRUE(loaded);
    EXPECT_FALSE(loaded->isMapped());
    // A writable database writes its file when it is closed, as NewDatabaseIsWrittenAndReadBack
    // relies on. Discarding keeps this one from touching the file that the other two are reading.
    loaded->discardChanges();
    OnDemand onDemand(path);
    ASSERT_TRUE(onDemand.ok);

    // From here on the same expectations run against the mapped, the fully loaded and the
    // on-demand database, so a difference between the paths shows up as a failure.
    for (RecordDatabase* database :
         {mapped.get(), loaded.get(), static_cast<RecordDatabase*>(onDemand.database.get())}) {
        ASSERT_EQ(database->recordCount(), 3u);
        EXPECT_EQ(recordText(database, 0), "first");
        EXPECT_EQ(recordText(database, 1), "");
        EXPECT_EQ(recordText(database, 2), "third record");
        EXPECT_EQ(database->fetchRecord(3), nullptr);
        uint32_t sizes[3] = {};
        EXPECT_TRUE(database->recordSizes(0, 3, sizes));
        EXPECT_EQ(sizes[1], 0u);
        EXPECT_EQ(sizes[2], 12u);
        // The second argument is a count, not an end: three records from index 1 would need index
        // 3, which does not exist, and the whole call is refused.
        EXPECT_FALSE(database->recordSizes(1, 3, sizes));
        uint64_t total = 0;
        EXPECT_TRUE(database->totalRecordSize(0, 3, &total));
        EXPECT_EQ(total, 17u);
        uint8_t buffer[6] = {};
        // Offset 6 and length 6 in "third record" skip "third" and the blank, which leaves
        // "record", up to the very last byte.
        EXPECT_TRUE(database->readRecordBytes(2, 6, 6, buffer));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 6), "record");
        uint32_t type = 0;
        EXPECT_TRUE(database->headerInfo(nullptr, nullptr, nullptr, &type, nullptr));
        EXPECT_EQ(type, fourCC("TEST"));
        EXPECT_EQ(std::string(database->name(), database->nameLength()), "three");
        uint32_t index = 0;
        // A unique id is not an index: id 4 belongs to the record at index 2.
        EXPECT_TRUE(database->findRecordByUniqueId(4, &index));
        EXPECT_EQ(index, 2u);
    }
    // Mapped records point into the mapping and cannot be written.
    PdbRecord* record = mapped->fetchRecord(0);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->writableData(), nullptr);
    EXPECT_FALSE(record->write(0, reinterpret_cast<const uint8_t*>("x"), 1));
    uint32_t size = 0;
    // Both calls give the same address, so neither hands out a copy.
    EXPECT_EQ(mapped->recordPointer(0, &size), record->data());
    mapped->releaseRecord(record);
}

TEST_F(RecordDatabaseTest, DatabaseWithAnEmptyRecordSavesBackUnchanged) {
    const Bytes original = fixtures::serializePalmDb(threeRecords());
    const std::string path = folder.write("empty-record.pdb", original);
    {
        DatabasePtr database = velatest::open(path, kWriteFlags);
        ASSERT_TRUE(database);
        // Nothing was edited, so the save has to reproduce the file. Losing or padding the empty
        // record would change the size or the offsets after it.
        ASSERT_TRUE(database->save());
    }
    Bytes saved = fixtures::readFile(path);
    // The sizes must agree before the four date bytes at offset 40 are copied across; with a
    // shorter file that copy could run past the end.
    ASSERT_EQ(saved.size(), original.size());
    // Only the modification date differs.
    std::memcpy(saved.data() + 40, original.data() + 40, 4);
    EXPECT_EQ(saved, original);
}

TEST_F(RecordDatabaseTest, NewDatabaseIsWrittenAndReadBack) {
    const std::string path = folder.path("new.pdb");
    // Creation dates are whole seconds while the clock gives milliseconds. Without rounding down,
    // a file made within the same second could seem older than the start of the test.
    const double before = std::floor(currentTimeValue() / 1000.0);
    {
        DatabasePtr empty =
            velatest::open(path, kCreateFlags, nullptr, fourCC("PWGT"), fourCC("TEST"));
        ASSERT_TRUE(empty);
        EXPECT_FALSE(empty->isMapped());
    }
    // 78 bytes of header, no record entries, and 2 more bytes. The file is complete once the scope
    // above has closed the database.
    EXPECT_EQ(std::filesystem::file_size(path), 80u);
    {
        DatabasePtr database = velatest::open(path, kWriteFlags);
        ASSERT_TRUE(database);
        EXPECT_EQ(database->recordCount(), 0u);
        uint32_t created = 0;
        uint32_t modified = 0;
        EXPECT_TRUE(database->dates(&created, &modified, nullptr));
        EXPECT_GE(created, before);
        EXPECT_LE(created, before + 5);
        database->setName("a name that is much longer than the field");
        PdbRecord* record = database->insertRecord(0, 5);
        ASSERT_NE(record, nullptr);
        EXPECT_TRUE(record->write(0, reinterpret_cast<const uint8_t*>("hello"), 5));
        // Offset 3 plus 3 bytes would end at 6 in a record of 5. The write is refused as a whole,
        // which is why "hello" is read back unharmed below.
        EXPECT_FALSE(record->write(3, reinterpret_cast<const uint8_t*>("xyz"), 3));
        database->releaseRecord(record);
    }
    // No save was called: closing the database at the end of the scope wrote the name and the
    // record. The name comes back cut to 31 characters, as its 32-byte field also holds the
    // closing NUL.
    DatabasePtr reread = velatest::open(path, kReadFlags);
    ASSERT_TRUE(reread);
    EXPECT_EQ(std::string(reread->name(), reread->nameLength()),
              std::string("a name that is much longer than the field").substr(0, 31));
    EXPECT_EQ(recordText(reread.get(), 0), "hello");
}

TEST_F(RecordDatabaseTest, InMemoryDatabaseEditsRecords) {
    int32_t error = -1;
    DatabasePtr database(
        openRecordDatabase(nullptr, kInMemoryFlags, fourCC("VELA"), fourCC("TEMP"), &error));
    ASSERT_TRUE(database);
    EXPECT_EQ(error, 0);
    uint32_t ids[3] = {};
    for (uint32_t i = 0; i < 3; ++i) {
        PdbRecord* record = database->insertRecord(99, 1); // clamped to the end
        ASSERT_NE(record, nullptr);
        // The keys go in as "c", "a", "b", so that the sort below has something to move.
        const uint8_t key = static_cast<uint8_t>("cab"[i]);
        record->write(0, &key, 1);
        EXPECT_EQ(record->index(), i);
        database->releaseRecord(record);
        EXPECT_TRUE(database->recordInfo(i, nullptr, &ids[i]));
    }
    // New ids go up in steps of two, starting at 0.
    EXPECT_EQ(ids[0], 0u);
    EXPECT_EQ(ids[1], 2u);
    EXPECT_EQ(ids[2], 4u);
    EXPECT_FALSE(database->save()); // no file behind it

    // Growing fills the new bytes with zeros. The expected string needs its explicit length, since
    // it would otherwise end at the first NUL.
    EXPECT_TRUE(database->resizeRecord(0, 3));
    EXPECT_EQ(recordText(database.get(), 0), std::string("c\0\0", 3));
    EXPECT_TRUE(database->resizeRecord(0, 1));
    const uint8_t attributes = 0x40;
    // Record 1 holds "a", which sorts to the front; the check after the sort looks for this
    // attribute at index 0.
    EXPECT_TRUE(database->setRecordInfo(1, &attributes, nullptr));

    // Ascending order: the callback answers positive when the first record
    // belongs before the second.
    auto ascending = [](const uint8_t* first, const uint8_t* second, uint32_t, uint32_t,
                        void*) -> int16_t { return static_cast<int16_t>(second[0] - first[0]); };
    EXPECT_TRUE(database->sortRecords(ascending, nullptr));
    EXPECT_EQ(recordText(database.get(), 0) + recordText(database.get(), 1) +
                  recordText(database.get(), 2),
              "abc");
    uint8_t attr = 0;
    EXPECT_TRUE(database->recordInfo(0, &attr, nullptr));
    EXPECT_EQ(attr, 0x40); // the entry moved with its record
    const uint8_t b = 'b';
    const uint8_t bb = 'c' + 1;
    uint32_t index = 99;
    // The search takes the same callback that the records were last sorted by. With "abc" in
    // order, "b" is found at index 1.
    EXPECT_TRUE(database->findRecord(ascending, &b, nullptr, &index, nullptr));
    EXPECT_EQ(index, 1u);
    // The key is "d", which is past every record. The search fails but still sets the index to 3,
    // the place where such a record would go.
    EXPECT_FALSE(database->findRecord(ascending, &bb, nullptr, &index, nullptr));
    EXPECT_EQ(index, 3u);
    auto descending = [](const uint8_t* first, const uint8_t* second, uint32_t, uint32_t,
                         void*) -> int16_t { return static_cast<int16_t>(first[0] - second[0]); };
    // With the operands swapped the order turns round to "cba", so deleting index 0 removes "c"
    // and "b" moves up into its place.
    EXPECT_TRUE(database->sortRecordsStable(descending, nullptr));
    EXPECT_EQ(recordText(database.get(), 0), "c");
    EXPECT_TRUE(database->deleteRecord(0));
    EXPECT_EQ(database->recordCount(), 2u);
    EXPECT_EQ(recordText(database.get(), 0), "b");
}

TEST_F(RecordDatabaseTest, NewRecordsPastTheLastUniqueIdTakeFreeOnes) {
    // The largest id leaves one 24-bit id above it; after that, cutting the
    // seed to 24 bits would give record 0's id again.
    PalmDbImage image = threeRecords();
    image.uniqueIds = {0, kPdbUniqueIdMask - 2, 1};
    const std::string path = folder.write("last-id.pdb", fixtures::serializePalmDb(image));
    DatabasePtr database = velatest::open(path, kWriteFlags);
    ASSERT_TRUE(database);
    // The first new id is the largest one in use plus two, which is the mask itself. After that
    // the ids start from the bottom, where 0 and 1 are taken by records 0 and 2, so 2 and 3
    // follow.
    const uint32_t expected[] = {kPdbUniqueIdMask, 2, 3};
    for (uint32_t i = 0; i < 3; ++i) {
        // Each record is inserted at the front, so the newest one is at index 0, where its id is
        // read back.
        PdbRecord* record = database->insertRecord(0, 1);
        ASSERT_NE(record, nullptr);
        database->releaseRecord(record);
        uint32_t id = 0;
        EXPECT_TRUE(database->recordInfo(0, nullptr, &id));
        EXPECT_EQ(id, expected[i]);
    }
    uint32_t index = 99;
    // The three inserts have pushed the old records back, but id 0 must still lead to "first" and
    // not to a new record.
    EXPECT_TRUE(database->findRecordByUniqueId(0, &index));
    EXPECT_EQ(recordText(database.get(), index), "first");
    database->discardChanges();
}

TEST_F(RecordDatabaseTest, RefusesA65536thRecord) {
    DatabasePtr database(openRecordDatabase(nullptr, kInMemoryFlags, 0, 0, nullptr));
    ASSERT_TRUE(database);
    for (uint32_t i = 0; i < kPdbMaxRecords; ++i) {
        // Empty records keep the loop light, as only the number of entries matters.
        PdbRecord* record = database->insertRecord(i, 0);
        ASSERT_NE(record, nullptr) << i;
        database->releaseRecord(record);
    }
    EXPECT_EQ(database->recordCount(), 65535u);
    // The file stores the record count in 16 bits, so 65535 is the largest count it can hold; one
    // more would wrap to 0.
    EXPECT_EQ(database->insertRecord(0, 0), nullptr);
}

TEST_F(RecordDatabaseTest, HostileFilesAreRefusedOrSpoilOnlyTheirRecord) {
    Bytes good = fixtures::serializePalmDb(threeRecords());
    // The entries follow the 78-byte header and take 8 bytes each, beginning with the offset.
    const uint32_t entry1 = 78 + 8; // record 1's offset field
    const uint32_t entry2 = 78 + 16;

    struct Case {
        const char* what;
        Bytes file;
        int32_t readError;  // the read-only open
        int32_t writeError; // the writable open (load mode 0)
    };
    Bytes pastEnd = good;
    writeBigEndian32(pastEnd.data() + entry2, static_cast<uint32_t>(good.size() + 1));
    Bytes countTooLarge = good;
    // Entries for 40 records would end at byte 78 + 40 * 8 = 398, far beyond the end of this small
    // file.
    writeBigEndian16(countTooLarge.data() + 76, 40);
    Bytes shortHeader(good.begin(), good.begin() + 70);
    Bytes descending = good;
    // Record 1 now starts two bytes after record 2, so its length would come out as -2. Record 0
    // ends where record 1 starts and so gains two bytes of record 2.
    writeBigEndian32(descending.data() + entry1, readBigEndian32(good.data() + entry2) + 2);
    const std::vector<Case> cases = {
        {"an entry past the end", pastEnd, 10, 10},
        {"a count that does not fit", countTooLarge, 10, 10},
        {"a header cut short", shortHeader, 10, 10},
        {"a descending pair of offsets", descending, 0, 10},
    };
    for (const Case& c : cases) {
        const std::string path = folder.write("hostile.pdb", c.file);
        int32_t error = -1;
        DatabasePtr mapped = velatest::open(path, kReadFlags, &error);
        EXPECT_EQ(error, c.readError) << c.what;
        EXPECT_EQ(mapped != nullptr, c.readError == 0) << c.what;
        // The writable open loads every record at once, so one bad pair of offsets refuses the
        // whole database, while the read-only open above accepts it and leaves the bad record to
        // the fetch.
        DatabasePtr loaded = velatest::open(path, kWriteFlags, &error);
        EXPECT_EQ(error, c.writeError) << c.what;
        EXPECT_EQ(loaded, nullptr) << c.what;
        EXPECT_EQ(fixtures::readFile(path), c.file) << c.what << ": a refused file is not written";
    }
    // The descending pair makes record 1 missing; the others still read, on
    // the mapped path and in load mode 1.
    const std::string path = folder.write("descending.pdb", descending);
    DatabasePtr mapped = velatest::open(path, kReadFlags);
    ASSERT_TRUE(mapped);
    OnDemand onDemand(path);
    ASSERT_TRUE(onDemand.ok);
    for (RecordDatabase* database :
         {mapped.get(), static_cast<RecordDatabase*>(onDemand.database.get())}) {
        EXPECT_EQ(recordText(database, 0), "firstth"); // runs to the moved offset
        EXPECT_EQ(database->fetchRecord(1), nullptr);
        EXPECT_EQ(recordText(database, 2), "third record");
    }

    int32_t error = -1;
    EXPECT_EQ(velatest::open(folder.path("missing.pdb"), kReadFlags, &error), nullptr);
    // A missing file has its own code, 14, apart from the 10 for content that cannot be used.
    EXPECT_EQ(error, 14);
}

TEST_F(RecordDatabaseTest, FileCutInsideItsLastRecordShortensIt) {
    Bytes file = fixtures::serializePalmDb(threeRecords());
    // Twelve bytes less seven leave "third". The offset of the record still lies inside the file,
    // unlike in the refused case with an entry past the end.
    file.resize(file.size() - 7);
    const std::string path = folder.write("cut.pdb", file);
    DatabasePtr database = velatest::open(path, kReadFlags);
    ASSERT_TRUE(database);
    EXPECT_EQ(recordText(database.get(), 2), "third");
}

TEST_F(RecordDatabaseTest, TypeAndCreatorAreCheckedOnlyOnTheFilePath) {
    const std::string path = folder.write("typed.pdb", fixtures::serializePalmDb(threeRecords()));
    int32_t error = -1;
    // The read-only open succeeds although neither code fits the file; the same request with the
    // write flags is refused with 10. The creator is passed before the type.
    EXPECT_TRUE(velatest::open(path, kReadFlags, &error, fourCC("XXXX"), fourCC("YYYY")));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(velatest::open(path, kWriteFlags, &error, fourCC("XXXX"), fourCC("YYYY")), nullptr);
    EXPECT_EQ(error, 10);
    DatabasePtr matching =
        velatest::open(path, kWriteFlags, &error, fourCC("PWGT"), fourCC("TEST"));
    ASSERT_TRUE(matching);
    matching->discardChanges();
    // Annotation files are never mapped and always load every record.
    DatabasePtr annotation = velatest::open(path, kReadFlags, &error, 0, fourCC("BPAR"));
    // The file itself is of type TEST, so it is the type asked for that picks this path, and the
    // mismatch does not refuse the open.
    ASSERT_TRUE(annotation);
    EXPECT_FALSE(annotation->isMapped());
    // Inserting works even though the database was opened with the read flags, because its records
    // are in memory.
    PdbRecord* inserted = annotation->insertRecord(0, 1);
    ASSERT_NE(inserted, nullptr);
    annotation->releaseRecord(inserted);
}

TEST_F(RecordDatabaseTest, SaveAfterAnotherWriterReloadsAndWritesNothing) {
    const std::string path = folder.write("shared.pdb", fixtures::serializePalmDb(threeRecords()));
    DatabasePtr database = velatest::open(path, kWriteFlags | kKeepClosed);
    ASSERT_TRUE(database);
    PalmDbImage other = threeRecords();
    other.records[0] = bytesOf("changed elsewhere");
    // The new modification date is what marks this file as written by somebody else.
    other.modificationDate = 0x60000000;
    const Bytes theirs = fixtures::serializePalmDb(other);
    fixtures::writeFile(path, theirs);

    // The save reports success without writing: it finds the file changed, loads the new content
    // and leaves the file as the other writer made it. The database had no edits of its own here.
    EXPECT_TRUE(database->save());
    EXPECT_EQ(fixtures::readFile(path), theirs);
    EXPECT_EQ(recordText(database.get(), 0), "changed elsewhere");
}

TEST_F(RecordDatabaseTest, SaveIsRefusedWhileARecordIsOut) {
    const std::string path = folder.write("out.pdb", fixtures::serializePalmDb(threeRecords()));
    DatabasePtr database = velatest::open(path, kWriteFlags | kKeepClosed);
    ASSERT_TRUE(database);
    PdbRecord* out = database->fetchRecord(2);
    ASSERT_NE(out, nullptr);
    PalmDbImage other = threeRecords();
    other.modificationDate = 0x60000000;
    // The other file has only two records, so a reload would take away the very record that is
    // still held.
    other.records.pop_back();
    const Bytes theirs = fixtures::serializePalmDb(other);
    fixtures::writeFile(path, theirs);

    // Reload and save both answer false while the record is out, and neither may touch the other
    // writer's file.
    EXPECT_FALSE(database->reloadIfChanged(true));
    EXPECT_FALSE(database->save());
    EXPECT_EQ(fixtures::readFile(path), theirs);
    // The record out still holds its data.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out->data()), out->size()), "third record");
    database->releaseRecord(out);
    // With the record released the same call goes through, and the count drops to the two records
    // now in the file.
    EXPECT_TRUE(database->reloadIfChanged(true));
    EXPECT_EQ(database->recordCount(), 2u);
}

TEST_F(RecordDatabaseTest, BookCutShortWhileMappedLosesOnlyTheRecordsPastTheEnd) {
    const std::string path = folder.write("mapped.pdb", fixtures::serializePalmDb(threeRecords()));
    DatabasePtr database = velatest::open(path, kReadFlags);
    ASSERT_TRUE(database);
    ASSERT_TRUE(database->isMapped());
    // The last five bytes belong to "third record". Cut while mapped, the record is refused as a
    // whole, whereas a file that was cut before the open gives a shortened record, as tested
    // above.
    std::filesystem::resize_file(path, std::filesystem::file_size(path) - 5);
    EXPECT_EQ(database->fetchRecord(2), nullptr);
    uint32_t size = 1;
    EXPECT_EQ(database->recordPointer(2, &size), nullptr);
    EXPECT_EQ(recordText(database.get(), 0), "first");
    // Cut before every record: nothing is handed out, nothing faults.
    std::filesystem::resize_file(path, 40);
    // 40 bytes do not even cover the 78-byte header, so every record now lies past the end of the
    // file.
    EXPECT_EQ(database->fetchRecord(0), nullptr);
    uint8_t byte = 0;
    EXPECT_FALSE(database->readRecordBytes(0, 0, 1, &byte));
}

TEST(EngineClock, TimeValueIsDaysAndMillisecondsSince1970) {
    int64_t day = 0;
    int32_t milliseconds = -1;
    // The two readings enclose the call in between, so the day and milliseconds put together must
    // fall between them however long the calls take.
    const double before = currentTimeValue();
    ASSERT_TRUE(currentDayAndTime(&day, &milliseconds));
    const double after = currentTimeValue();
    EXPECT_GE(milliseconds, 0);
    EXPECT_LT(milliseconds, 86400000);
    // 86400000 is the number of milliseconds in a day. The sums stay far below 2^53, so a double
    // holds them exactly.
    const double value = static_cast<double>(day) * 86400000.0 + milliseconds;
    EXPECT_LE(before, value);
    EXPECT_LE(value, after);
    EXPECT_GT(day, 19000); // after 2022
    // The database time is in whole seconds, so the tolerance of 2 covers rounding and the time
    // between the two calls.
    EXPECT_NEAR(static_cast<double>(databaseTimeNow()), std::round(after / 1000.0), 2.0);
}

} // namespace
