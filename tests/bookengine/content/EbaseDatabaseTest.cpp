/*
 * Tests the table database in memory and in the file it is saved to, where the whole database is
 * one stream of bytes in record 0. The file tests fill a database, bind it to a path in a
 * temporary folder and save it, then compare the raw record or load it back through a record
 * database; hand-written streams check what loading accepts and refuses. The calls save, setCell,
 * setCellText and deleteRow return true on failure, so EXPECT_FALSE around them means success.
 * Databases and record sets are reference counted, and a record set keeps its table locked against
 * dropping until it is released.
 */
#include "bookengine/content/EbaseDatabase.h"
#include "bookengine/content/EbaseRecordSet.h"
#include "bookengine/layout/RandomGenerator.h"

#include "bookengine/base/BigEndian.h"
#include "bookengine/base/EncodedString.h"
#include "bookengine/base/OebUrl.h"
#include "bookengine/base/RecordDatabase.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fsys = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

WideString wide(const char* text) {
    WideString out;
    out.fromUtf8(text);
    return out;
}

std::string narrow(const WideString& text) {
    std::string out;
    text.toUtf8(out);
    return out;
}

// Holds one reference and gives it back at the end of the scope. A database passed in is taken
// over without a further reference, which suits the one that open() returns. Copying is disabled
// because two holders would release the same reference twice.
struct DatabaseRef {
    EbaseDatabase* db;
    explicit DatabaseRef(EbaseDatabase* database = new EbaseDatabase()) : db(database) {}
    ~DatabaseRef() {
        if (db)
            db->release();
    }
    DatabaseRef(const DatabaseRef&) = delete;
    DatabaseRef& operator=(const DatabaseRef&) = delete;
    EbaseDatabase* operator->() const { return db; }
};

// The creation mode sits above the two access bits: 5 << 2 is 0x14, which makes 0x17 together with
// 0x3.
constexpr uint32_t kCreateFlags = 0x3 | (5u << 2); // read/write, create always
constexpr uint32_t kReadFlags = 0x1 | 0x8 | (2u << 2);

class EbaseFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fsys::temp_directory_path() / "ebase-XXXXXX").string();
        // mkdtemp writes the final name over the X characters in place, so it needs the string's
        // own buffer, and the folder is known only after the call.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { fsys::remove_all(m_dir); }

    std::string pathOf(const std::string& name) const { return (m_dir / name).string(); }

    static EncodedString encodedPath(const std::string& path) {
        EncodedString out;
        wide(path.c_str()).toEncodedString(out);
        return out;
    }

    // Gives the database the file that save() writes to. An address also names a database that has
    // no name yet, so the tests that compare bytes set the name first.
    static void bind(EbaseDatabase* db, const std::string& path) {
        OebUrl url;
        url.kind = OebUrl::kFile;
        url.address = wide(path.c_str());
        db->setAddress(url);
    }

    // A record file whose record 0 holds the bytes.
    void writeRecord(const std::string& path, const Bytes& bytes) {
        const EncodedString encoded = encodedPath(path);
        int32_t error = 0;
        // The create-always mode replaces a file already at the path, which lets a loop write one
        // damaged record after another under the same name.
        RecordDatabase* records =
            openRecordDatabase(&encoded, kCreateFlags, fourCC("VELA"), fourCC("DUMP"), &error);
        ASSERT_NE(records, nullptr);
        PdbRecord* record = records->insertRecord(0, static_cast<uint32_t>(bytes.size()));
        ASSERT_NE(record, nullptr);
        record->write(0, bytes.data(), static_cast<uint32_t>(bytes.size()));
        records->releaseRecord(record);
        ASSERT_TRUE(records->save());
        records->discardChanges();
        delete records;
    }

    // A file that can't be opened, or one without record 0, gives an empty list, so a comparison
    // with expected bytes fails in the ordinary way.
    Bytes readRecord(const std::string& path) {
        const EncodedString encoded = encodedPath(path);
        int32_t error = 0;
        RecordDatabase* records = openRecordDatabase(&encoded, kReadFlags, 0, 0, &error);
        if (!records)
            return {};
        Bytes bytes;
        if (PdbRecord* record = records->getRecord(0, false)) {
            // The bytes are copied out here because the record's memory is not to be used once the
            // record is released and the database deleted.
            bytes.assign(record->data(), record->data() + record->size());
            records->releaseRecord(record);
        }
        delete records;
        return bytes;
    }

    // Loads the file through the record-database opener; the status.
    int32_t openFile(const std::string& path, EbaseDatabase** out) {
        const EncodedString encoded = encodedPath(path);
        int32_t error = 0;
        RecordDatabase* records = openRecordDatabase(&encoded, kReadFlags, 0, 0, &error);
        // Failing to open the file itself is reported as the negated error number, before the
        // stream is looked at.
        if (!records)
            return -error;
        const int32_t status = EbaseDatabase::open(out, records);
        // The record database goes away as soon as loading ends; the tests then read the loaded
        // tables without it.
        delete records;
        return status;
    }

    static Bytes withHead(const Bytes& stream, uint32_t version = 1) {
        // The head is three fields of four bytes: the letters DUMP, the number 12, which equals
        // the head's own length, and the version. Numbers here are big-endian, and the version
        // fills just the last byte, so it must stay below 256.
        Bytes bytes = {'D', 'U', 'M', 'P', 0, 0, 0, 12, 0, 0, 0, static_cast<uint8_t>(version)};
        for (const uint8_t byte : stream)
            bytes.push_back(byte);
        return bytes;
    }

    fsys::path m_dir;
};

// A table "t" (orth text, n integer) with the row ("a", 5).
void fillExample(EbaseDatabase* db) {
    // The integer cell is the last thing written for this database, so its 5 becomes the final
    // byte 0x85. Other tests change it to 6 and look for 0x86 at the end of the record.
    db->setName(wide("db"));
    EbaseTable* table = db->tableAt(db->createTable(wide("t")));
    ASSERT_EQ(table->addColumn(wide("orth"), kEbaseText), 0);
    ASSERT_EQ(table->addColumn(wide("n"), kEbaseInteger), 1);
    const int32_t row = table->appendRow();
    EXPECT_FALSE(table->setCellText(row, 0, wide("a")));
    EXPECT_FALSE(table->setCell(row, 1, 5));
}

TEST_F(EbaseFileTest, WritesTheRecordOfTheWorkedExample) {
    DatabaseRef db;
    fillExample(db.db);
    bind(db.db, pathOf("db.ebase"));
    ASSERT_FALSE(db->save());
    // Numbers are stored in groups of seven bits, with the top bit set on the last byte, so 0x82
    // is 2. In order: the name "db"; one table "t" with 2 columns and 1 row; "orth" of type 0 and
    // "n" of type 2; an empty pool (0x80). Then comes the row: a mask of 0, as both cells hold
    // values, the text "a" with its length, and 5 as 0x85.
    const Bytes expected =
        withHead({0x82, 0x64, 0x62, 0x81, 0x81, 0x74, 0x82, 0x81, 0x84, 0x6F, 0x72,
                  0x74, 0x68, 0x80, 0x81, 0x6E, 0x82, 0x80, 0x80, 0x81, 0x61, 0x85});
    EXPECT_EQ(readRecord(pathOf("db.ebase")), expected);
}

TEST_F(EbaseFileTest, TablesOfDifferentShapesSurviveSaveAndLoad) {
    DatabaseRef db;
    db->setName(wide("words"));
    EbaseTable* first = db->tableAt(db->createTable(wide("first")));
    first->addColumn(wide("orth"), kEbasePooledText);
    first->addColumn(wide("count"), kEbaseInteger);
    first->addColumn(wide("flag"), kEbaseByte);
    // The repeated "ab" makes two rows share one pool entry, and -1 is a number that needs the
    // full 32 bits.
    for (const char* word : {"ab", "cd", "ab"}) {
        const int32_t row = first->appendRow();
        first->setCellText(row, 0, wide(word));
        first->setCell(row, 1, -1);
    }
    first->setCell(1, 2, 300); // a byte column keeps the low byte
    // Nine columns: slots 7 and 8 have no "holds a value" bit.
    EbaseTable* wide9 = db->tableAt(db->createTable(wide("nine")));
    // Odd slots are integers and even ones texts, so the two slots without a bit cover one column
    // of each type.
    for (int c = 0; c < 9; ++c)
        wide9->addColumn(wide(("c" + std::to_string(c)).c_str()),
                         c % 2 ? kEbaseInteger : kEbaseText);
    // The first row stays empty, to be compared with the filled one after loading.
    wide9->appendRow();
    const int32_t row = wide9->appendRow();
    wide9->setCellText(row, 8, wide("eight"));
    wide9->setCell(row, 7, 77);
    wide9->setCellText(row, 0, wide("zero"));
    bind(db.db, pathOf("words.ebase"));
    ASSERT_FALSE(db->save());

    EbaseDatabase* loaded = nullptr;
    ASSERT_EQ(openFile(pathOf("words.ebase"), &loaded), 0);
    DatabaseRef back(loaded);
    EXPECT_EQ(narrow(back->name()), "words");
    EbaseTable* t1 = back->tableAt(back->findTable(wide("first")));
    ASSERT_NE(t1, nullptr);
    ASSERT_EQ(t1->liveRowCount(), 3);
    EXPECT_EQ(narrow(t1->cellText(2, 0)), "ab");
    EXPECT_EQ(t1->cellNumber(0, 1), -1);
    // 300 - 256 = 44.
    EXPECT_EQ(t1->cellNumber(1, 2), 44);
    EXPECT_TRUE(t1->isCellUnset(0, 2));
    // Rows 0 and 2 both use "ab", so loading has to rebuild the use count as well as the text.
    EXPECT_EQ(back->pool().useCount(t1->pooledCell(0, 0)), 2);
    EbaseTable* t2 = back->tableAt(back->findTable(wide("nine")));
    ASSERT_NE(t2, nullptr);
    EXPECT_EQ(narrow(t2->cellText(1, 8)), "eight");
    EXPECT_EQ(t2->cellNumber(1, 7), 77);
    EXPECT_EQ(narrow(t2->cellText(1, 0)), "zero");
    // Slot 0 has a bit in the mask, so its unset state survives the file. Slot 7 has none, so the
    // next line checks just that it reads as 0.
    EXPECT_TRUE(t2->isCellUnset(0, 0));
    EXPECT_EQ(t2->cellNumber(0, 7), 0);
}

TEST_F(EbaseFileTest, DeletedRowsAndUnusedPoolTextsAreNotWritten) {
    DatabaseRef db;
    db->setName(wide("d"));
    EbaseTable* table = db->tableAt(db->createTable(wide("t")));
    table->addColumn(wide("w"), kEbasePooledText);
    table->addColumn(wide("n"), kEbaseInteger);
    for (const char* word : {"gone", "kept"}) {
        const int32_t row = table->appendRow();
        table->setCellText(row, 0, wide(word));
        table->setCell(row, 1, -1);
    }
    // This was the one use of "gone", so its pool entry is left without users when the file is
    // written.
    EXPECT_FALSE(table->deleteRow(0));
    EXPECT_TRUE(table->deleteRow(0)); // once only: the pool count drops once
    bind(db.db, pathOf("d.ebase"));
    ASSERT_FALSE(db->save());
    // name "d"; one table "t", 2 columns, 1 row; pool of one text "kept";
    // the row: mask 0, pool number 0 and -1 in five bytes.
    const Bytes expected =
        withHead({0x81, 'd',  0x81, 0x81, 't', 0x82, 0x81, 0x81, 'w',  0x86, 0x81, 'n',  0x82,
                  0x81, 0x84, 'k',  'e',  'p', 't',  0x80, 0x80, 0x0F, 0x7F, 0x7F, 0x7F, 0xFF});
    // The last five bytes hold 4 bits from 0x0F and 28 from the four groups after it, which makes
    // the 32 set bits of -1.
    EXPECT_EQ(readRecord(pathOf("d.ebase")), expected);
}

TEST_F(EbaseFileTest, RefusesDamagedAndForeignRecords) {
    const Bytes example = {0x82, 'd', 'b',  0x81, 0x81, 't',  0x82, 0x81, 0x84, 'o', 'r',
                           't',  'h', 0x80, 0x81, 'n',  0x82, 0x80, 0x80, 0x81, 'a', 0x85};
    // The stream behind the changed letter is intact, so the head alone decides the refusal.
    Bytes notDump = withHead(example);
    notDump[0] = 'X';
    // 2^31 rows, announced by a short file.
    const Bytes manyRows = {0x81, 'd',  0x81, 0x81, 't', 0x81, 0x08, 0x00,
                            0x00, 0x00, 0x80, 0x81, 'n', 0x82, 0x80};
    // A value past 32 bits, and a pool number at or above the pool count.
    const Bytes wideNumber = {0x81, 'd',  0x81, 0x81, 't',  0x81, 0x81, 0x81, 'n',
                              0x82, 0x80, 0x80, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0xFF};
    // The pool holds the single text "x", whose number is 0, while the row asks for number 1.
    const Bytes badPool = {0x81, 'd',  0x81, 0x81, 't', 0x81, 0x81, 0x81,
                           'w',  0x86, 0x81, 0x81, 'x', 0x80, 0x81};
    // The row count 08 00 00 00 80 is 8 << 28, that is 2^31, and the six groups of the wide number
    // make 42 bits. The version 2 record carries the good example stream, so nothing but its
    // version can be the cause. A head with nothing after it has a status of its own, apart from
    // malformed data.
    const struct {
        const char* name;
        Bytes record;
        int32_t status;
    } cases[] = {
        {"version 2", withHead(example, 2), kEbaseNewerVersion},
        {"head only", withHead({}), kEbaseNoRecord},
        {"not DUMP", notDump, kEbaseMalformed},
        {"cut short", withHead(Bytes(example.begin(), example.end() - 1)), kEbaseMalformed},
        {"2^31 rows", withHead(manyRows), kEbaseMalformed},
        {"number past 32 bits", withHead(wideNumber), kEbaseMalformed},
        {"pool number past the pool", withHead(badPool), kEbaseMalformed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeRecord(pathOf("bad.ebase"), c.record);
        EbaseDatabase* db = nullptr;
        EXPECT_EQ(openFile(pathOf("bad.ebase"), &db), c.status);
        // A refused record leaves the caller's pointer null, so there is nothing to release.
        EXPECT_EQ(db, nullptr);
    }
}

TEST_F(EbaseFileTest, EqualPoolTextsAndLongNumberEncodingsLoad) {
    // Pool texts "x", "y", "x": file numbers 2 and 0 are one pool entry;
    // the integer 5 is written in three bytes.
    const Bytes stream = {0x81, 'd',  0x81, 0x81, 't',  0x82, 0x83, 0x81, 'w',  0x86,
                          0x81, 'n',  0x82, 0x83, 0x81, 'x',  0x81, 'y',  0x81, 'x',
                          0x80, 0x82, 0x00, 0x00, 0x85, 0x80, 0x81, 0x81, 0x82, 0x80};
    // The first row has mask 0, pool number 2 and 00 00 85, where leading zero groups add nothing
    // to the 5. The third row has mask 0x82, which is 2: bit 1 is set, so column 1 has no value in
    // the stream and later reads as 0.
    writeRecord(pathOf("pool.ebase"), withHead(stream));
    EbaseDatabase* loaded = nullptr;
    ASSERT_EQ(openFile(pathOf("pool.ebase"), &loaded), 0);
    DatabaseRef db(loaded);
    EbaseTable* table = db->tableAt(0);
    EXPECT_EQ(narrow(table->cellText(0, 0)), "x");
    EXPECT_EQ(table->cellNumber(0, 1), 5);
    EXPECT_EQ(narrow(table->cellText(1, 0)), "y");
    EXPECT_EQ(narrow(table->cellText(2, 0)), "x");
    EXPECT_EQ(table->cellNumber(2, 1), 0);
    EXPECT_EQ(table->pooledCell(0, 0), table->pooledCell(2, 0));
    // The count is of the cells that use the text, rows 0 and 2, and not of how often the file's
    // pool lists it.
    EXPECT_EQ(db->pool().useCount(table->pooledCell(0, 0)), 2);
}

TEST_F(EbaseFileTest, SaveNeedsAFileAndKeepsTheRecordHeader) {
    DatabaseRef unbound;
    // Without an address there is no file to write to, and saving fails.
    EXPECT_TRUE(unbound->save());

    const std::string path = pathOf("keep.ebase");
    DatabaseRef db;
    fillExample(db.db);
    bind(db.db, path);
    ASSERT_FALSE(db->save());
    {
        const EncodedString encoded = encodedPath(path);
        int32_t error = 0;
        // Opens the saved file again for writing, without the create mode, to give its header
        // values that the table database did not set itself.
        RecordDatabase* records = openRecordDatabase(&encoded, 0x3 | 0x8 | (2u << 2), 0, 0, &error);
        ASSERT_NE(records, nullptr);
        const uint8_t attributes = 0x40;
        const uint32_t uniqueId = 0x123;
        const uint32_t creation = 1000;
        ASSERT_TRUE(records->setRecordInfo(0, &attributes, &uniqueId));
        ASSERT_TRUE(records->setDates(&creation, nullptr, nullptr));
        ASSERT_TRUE(records->save());
        records->discardChanges();
        delete records;
    }
    // A real change, so that the second save has new content to write under the old attributes,
    // unique id and creation date.
    db->tableAt(0)->setCell(0, 1, 6);
    ASSERT_FALSE(db->save());
    const EncodedString encoded = encodedPath(path);
    int32_t error = 0;
    RecordDatabase* records = openRecordDatabase(&encoded, kReadFlags, 0, 0, &error);
    ASSERT_NE(records, nullptr);
    uint8_t attributes = 0;
    uint32_t uniqueId = 0;
    uint32_t creation = 0;
    EXPECT_TRUE(records->recordInfo(0, &attributes, &uniqueId));
    EXPECT_TRUE(records->dates(&creation, nullptr, nullptr));
    EXPECT_EQ(attributes, 0x40);
    EXPECT_EQ(uniqueId, 0x123u);
    EXPECT_EQ(creation, 1000u);
    delete records;
    // Shows that the record's content was replaced, so the kept header is not the result of a save
    // that did nothing.
    EXPECT_EQ(readRecord(path).back(), 0x86);
}

TEST_F(EbaseFileTest, AFailedWriteLeavesTheOldFile) {
    const std::string path = pathOf("keep.ebase");
    DatabaseRef db;
    fillExample(db.db);
    bind(db.db, path);
    ASSERT_FALSE(db->save());
    const Bytes saved = readRecord(path);
    // The file is written beside the old one first, which a folder there
    // refuses.
    fsys::create_directory(path + ".tmp");
    db->tableAt(0)->setCell(0, 1, 6);
    EXPECT_TRUE(db->save());
    EXPECT_EQ(readRecord(path), saved);
    fsys::remove(path + ".tmp");
    // The same database saves once the folder is gone, so the failed attempt has not lost the
    // changed cell or marked it as written.
    ASSERT_FALSE(db->save());
    EXPECT_EQ(readRecord(path).back(), 0x86);
}

TEST(EbaseDatabaseTest, TableSlotsAndNames) {
    DatabaseRef db;
    EXPECT_EQ(db->createTable(wide("")), -1);
    EXPECT_EQ(db->createTable(wide("a")), 0);
    EXPECT_EQ(db->createTable(wide("A")), 1); // names compare exactly
    EXPECT_EQ(db->createTable(wide("a")), -1);
    EXPECT_EQ(db->createTable(wide("c")), 2);
    EXPECT_EQ(db->findTable(wide("C")), -1);
    // While the table is locked, dropTable returns 1 and leaves it in its slot; after the unlock
    // it returns 0.
    db->tableAt(1)->lock();
    EXPECT_EQ(db->dropTable(1), 1);
    db->tableAt(1)->unlock();
    EXPECT_EQ(db->dropTable(1), 0);
    // Dropping a table in the middle leaves an empty slot, so the tables behind it keep their
    // numbers. Stepping from slot 0 passes over the gap to 2.
    EXPECT_EQ(db->tableSlotCount(), 3);
    EXPECT_EQ(db->nextTable(0), 2);
    EXPECT_EQ(db->tableAt(1), nullptr);
    EXPECT_EQ(db->tableAt(99), nullptr); // never grows the slots
    EXPECT_EQ(db->tableSlotCount(), 3);
    EXPECT_EQ(db->dropTable(2), 0);
    // Dropping the last table trims the empty slots at the end as well: slot 2 goes, and the
    // already empty slot 1 with it, which takes the count from 3 to 1.
    EXPECT_EQ(db->tableSlotCount(), 1);
    EXPECT_EQ(narrow(db->tableName(0)), "a");
}

TEST(EbaseDatabaseTest, CellsCheckTheirColumnType) {
    DatabaseRef db;
    EbaseTable* table = db->tableAt(db->createTable(wide("t")));
    const int32_t text = table->addColumn(wide("w"), kEbasePooledText);
    const int32_t number = table->addColumn(wide("n"), kEbaseByte);
    // An unsupported column type is refused and adds no column.
    EXPECT_EQ(table->addColumn(wide("x"), 3), -1);
    const int32_t row = table->appendRow();
    EXPECT_TRUE(table->setCell(row, text, 7)); // would pose as a pool index
    EXPECT_TRUE(table->setCellText(row, number, wide("7")));
    // The refused calls above left no trace: the text cell has no pool entry and the number cell
    // gives no text.
    EXPECT_EQ(table->pooledCell(row, text), -1);
    EXPECT_EQ(table->cellNumber(row, text), 0);
    EXPECT_TRUE(table->cellText(row, number).isEmpty());
    // The row has to exist already; setting a cell does not append one.
    EXPECT_TRUE(table->setCell(row + 1, number, 1));
    EXPECT_FALSE(table->setCellText(row, text, wide("")));
    EXPECT_FALSE(table->isCellUnset(row, text)); // an empty text is a value
    EXPECT_TRUE(table->isCellUnset(row, number));
    // Removing a column releases its pool uses; a new column takes the slot.
    table->setCellText(row, text, wide("w"));
    const int32_t entry = table->pooledCell(row, text);
    table->removeColumn(text);
    // The entry number was read before the removal, since afterwards no cell leads to it.
    EXPECT_EQ(db->pool().useCount(entry), 0);
    EXPECT_EQ(table->addColumn(wide("m"), kEbaseInteger), text);
    // The row stays while its column is replaced, and the new integer column must not show the old
    // pool number as its value.
    EXPECT_EQ(table->cellNumber(row, text), 0);
    EXPECT_EQ(table->previousRow(0), -1);
    // The row count is not itself a row, so stepping back from it gives -1 and not the last row.
    EXPECT_EQ(table->previousRow(table->rowCount()), -1);
}

TEST(EbaseDatabaseTest, FileAddressGivesPathAndName) {
    // The name is what follows the last slash of either kind. The ending .ebase is cut off but
    // .txt stays, and the dot in the folder "a.b" plays no part. The path keeps its original
    // separators.
    const struct {
        const char* address;
        const char* name;
    } cases[] = {
        {"/home/u/books/My List.ebase", "My List"},
        {"C:\\data\\words.ebase", "words"},
        {"/tmp/a.b/notes.txt", "notes.txt"},
    };
    for (const auto& c : cases) {
        DatabaseRef db;
        OebUrl url;
        url.kind = OebUrl::kFile;
        url.address = wide(c.address);
        db->setAddress(url);
        EXPECT_EQ(narrow(db->name()), c.name);
        EXPECT_EQ(narrow(db->filePath()), c.address);
    }
    DatabaseRef named;
    named->setName(wide("kept"));
    OebUrl url;
    url.kind = OebUrl::kFile;
    url.address = wide("/x/y.ebase");
    named->setAddress(url);
    // A name set by hand wins over the one the address would give.
    EXPECT_EQ(narrow(named->name()), "kept");
    WideString title;
    // Without a title of its own the database reports none, even though it has a name. Setting a
    // title afterwards leaves the name as it was.
    EXPECT_FALSE(named->title(title));
    named->setTitle(wide("Shown"));
    EXPECT_TRUE(named->title(title));
    EXPECT_EQ(narrow(title), "Shown");
    EXPECT_EQ(narrow(named->name()), "kept");
    EXPECT_EQ(named->sourceClass(), 0);
}

TEST(EbaseRecordSetTest, MovesOverLiveRowsAndLocksItsTable) {
    DatabaseRef db;
    const int32_t slot = db->createTable(wide("t"));
    EbaseTable* table = db->tableAt(slot);
    table->addColumn(wide("orth"), kEbaseText);
    auto* set = new EbaseRecordSet(db.db, slot);
    // With no rows, moveFirst reports the end but not the beginning; after moveLast both are
    // reported.
    set->moveFirst(); // an empty table
    EXPECT_TRUE(set->isEof());
    EXPECT_FALSE(set->isBof());
    set->moveLast();
    EXPECT_TRUE(set->isBof());
    EXPECT_TRUE(set->isEof());
    // The record set holds the lock from the moment it is made, even over an empty table.
    EXPECT_EQ(db->dropTable(slot), 1);
    for (const char* word : {"a", "b", "c"}) {
        ASSERT_EQ(set->addNew(), 0);
        // addNew has made the appended row the current one, so the cell can be filled straight
        // away.
        table->setCellText(set->currentRow(), 0, wide(word));
    }
    // A second record set on the same table, placed on row 1 like the first, to show how it copes
    // when that row is deleted elsewhere.
    auto* other = new EbaseRecordSet(db.db, slot);
    other->moveFirst();
    other->moveNext();
    set->moveFirst();
    set->moveNext();
    EXPECT_EQ(set->deleteCurrent(), 0);
    // Deleting moves this set on to the next live row, while the other one still stands on row 1.
    EXPECT_EQ(set->currentRow(), 2);
    EXPECT_EQ(other->deleteCurrent(), kRecordSetNoRow); // deleted already
    EXPECT_EQ(set->count(), 2);
    EXPECT_EQ(set->encodePosition(CollectionPosition::at(2)), 2);
    EXPECT_EQ(set->decodePosition(2).entry, 2);
    // Positions and their encoded form use row numbers, whereas the index counts live rows. With
    // row 1 deleted, row 2 is the second live one and has index 1.
    EXPECT_EQ(set->indexOf(CollectionPosition::at(2)), 1);
    WideString text;
    EXPECT_TRUE(set->formattedText(CollectionPosition::at(2), 0, text));
    EXPECT_EQ(narrow(text), "c");
    set->findFirst(0, wide("c"), 0);
    EXPECT_EQ(set->currentRow(), 2);
    set->findNext();
    // The search found no further "c", and -2 is the current row when there is none.
    EXPECT_EQ(set->currentRow(), -2);
    set->moveLast();
    EXPECT_EQ(set->deleteCurrent(), 0);
    // Row 2 was the last, so there is no row to move on to and the set stands at the end, although
    // row 0 is still live.
    EXPECT_TRUE(set->isEof());
    other->release();
    // Two sets hold the table, so releasing one is not enough to let it be dropped.
    EXPECT_EQ(db->dropTable(slot), 1);
    set->release();
    EXPECT_EQ(db->dropTable(slot), 0);
}

TEST(EbaseRecordSetTest, RandomMovesAndTitle) {
    DatabaseRef db;
    db->setName(wide("saved"));
    const int32_t slot = db->createTable(wide("t"));
    EbaseTable* table = db->tableAt(slot);
    auto* set = new EbaseRecordSet(db.db, slot);
    set->moveRandom();
    EXPECT_EQ(set->currentRow(), -2);
    for (int i = 0; i < 4; ++i)
        table->appendRow();
    // Four rows were appended and the last is deleted, leaving rows 0 to 2 live.
    table->deleteRow(3);
    // The record set seeded from the clock when it was made.
    seedRandom(7);
    // Draws the number that moveRandom will draw after the same seed is set again. The divisor is
    // 4 because the deleted row still counts as a slot.
    const uint32_t k = randomInt32() % 4;
    seedRandom(7);
    set->moveRandom();
    // The expected row is the next live one after k, wrapping to the first: 0 gives row 1 and 1
    // gives row 2. After 2 comes the deleted row 3, so both 2 and 3 lead to row 0.
    EXPECT_EQ(set->currentRow(), k < 2 ? static_cast<int32_t>(k) + 1 : 0);
    set->setTitle(wide("Word list"));
    // The title set on the record set is stored in its database, beside the name and not in place
    // of it.
    EXPECT_EQ(narrow(db->titleText()), "Word list");
    EXPECT_EQ(narrow(db->name()), "saved");
    set->release();
}

} // namespace
