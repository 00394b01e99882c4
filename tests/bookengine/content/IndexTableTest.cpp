/*
 * Opens tables, images and look-ups of small generated books through a ContentSource and checks
 * what comes back, which failure is reported and who keeps whom alive. A successful open gives the
 * caller a reference to a resource the source has registered, and a registered resource in turn
 * holds a reference to the source. Opening the same thing again yields the same object with a
 * higher count, so a test must release once per successful open before resourceCount() falls to 0.
 * Failed opens must leave both counts as they were. Most tests therefore check the counts beside
 * the content, and the order of opens and releases in them matters.
 */
#include <gtest/gtest.h>

#include <string>

#include "bookengine/base/EncodedString.h"
#include "bookengine/base/RecordDatabase.h"
#include "bookengine/content/ContentSource.h"
#include "bookengine/content/IndexTable.h"
#include "bookengine/reader/BookSource.h"
#include "tests/bookengine/content/TablesTestSupport.h"

using namespace tablestest;

namespace {

// Adds short ways to name tables in the generated dictionary. record() reads the number the writer
// noted while laying out the file, so the expected values follow the layout instead of being fixed
// here. A non-null result of open() carries a reference that the test must release, or the
// resource count checked later will be too high.
class IndexTables : public DictionarySourceTest {
protected:
    uint16_t record(TableIndex index) const { return file.written.records[index]; }
    std::string tableId(TableIndex index) const {
        return "tableid=" + std::to_string(record(index));
    }
    IndexTable* open(const std::string& parameter) {
        return toIndexTable(source->openResource(wide(parameter)));
    }
};

TEST_F(IndexTables, TableIdOpensTheIndexAndTheRegistryFindsItAgain) {
    IndexTable* table = open(tableId(kExtra));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->kind(), 257);
    ASSERT_TRUE(table->reader()->isOpen());
    EXPECT_EQ(table->reader()->headerRecordNumber(), record(kExtra));
    EXPECT_EQ(table->reader()->entryTotal(), 2u);
    EXPECT_EQ(utf8(table->params()), tableId(kExtra));
    EXPECT_EQ(table->source(), source);
    EXPECT_EQ(source->resourceCount(), 1u);
    EXPECT_EQ(source->references(), 2); // the table keeps its source alive
    EXPECT_EQ(table->textCodePage(), 65001);

    // The same parameter, and another spelling of the same record number.
    IndexTable* again = open(tableId(kExtra));
    EXPECT_EQ(again, table);
    // The leading plus makes the text differ from the stored parameter, so only a comparison of
    // the parsed numbers can find the open table.
    IndexTable* signed_ = open("tableid=+" + std::to_string(record(kExtra)));
    EXPECT_EQ(signed_, table);
    // One reference for each of the three opens, while the source still lists a single resource.
    EXPECT_EQ(table->references(), 3);
    EXPECT_EQ(source->resourceCount(), 1u);

    // The table stays registered until the third release, and only then does it give back its
    // reference to the source, which drops from 2 to 1.
    table->release();
    again->release();
    signed_->release();
    EXPECT_EQ(source->resourceCount(), 0u);
    EXPECT_EQ(source->references(), 1);
}

// Two kinds of request must lead to one object. The second open matches the stored text, the third
// matches the header record number, and all three references have to be released before the table
// leaves the source.
TEST_F(IndexTables, SpecialTablesAreSharedAndFoundByRecordNumber) {
    IndexTable* naming = open("special_table=naming");
    ASSERT_NE(naming, nullptr);
    EXPECT_EQ(naming->reader()->headerRecordNumber(), record(kNames));
    IndexTable* second = open("special_table=naming");
    EXPECT_EQ(second, naming);
    EXPECT_EQ(naming->references(), 2);
    // A "tableid=" request finds an open table by its header record.
    IndexTable* byId = open(tableId(kNames));
    EXPECT_EQ(byId, naming);
    EXPECT_EQ(source->resourceCount(), 1u);
    naming->release();
    second->release();
    byId->release();
    EXPECT_EQ(source->resourceCount(), 0u);
}

TEST_F(IndexTables, NamedAndKeyTablesOpenThroughTheDirectory) {
    IndexTable* extra = open("table=extra");
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(extra->reader()->headerRecordNumber(), record(kExtra));
    IndexTable* keys = open("key_table=keys");
    ASSERT_NE(keys, nullptr);
    EXPECT_EQ(keys->reader()->headerRecordNumber(), record(kKeys));
    // "extra" is named by tag 1 only, so it is no key table.
    EXPECT_EQ(open("key_table=extra"), nullptr);
    extra->release();
    keys->release();
}

// Separates the reasons for a refusal. 60000 fits in 16 bits and is a valid number, but the book
// has no such record, whereas 65536 and above is already a bad number. "toc" is a known name
// without an index in this book, while "Naming" and "naming2" show that names are matched by case
// and to their full length.
TEST_F(IndexTables, FailuresOpenNothingAndSayWhy) {
    struct Case {
        std::string parameter;
        OpenFailure failure;
    } cases[] = {
        {"tableid=abc", OpenFailure::BadNumber},
        {"tableid=", OpenFailure::BadNumber},
        {"tableid=-1", OpenFailure::BadNumber},
        {"tableid=12x", OpenFailure::BadNumber},
        // Cut to 16 bits this would be the record after 65536.
        {"tableid=" + std::to_string(65536 + record(kExtra)), OpenFailure::BadNumber},
        {"tableid=60000", OpenFailure::NoSuchRecord},
        {"tableid=1", OpenFailure::NotAnIndex}, // a text record
        // The main index's CNCX record.
        {"tableid=" + std::to_string(record(kCompanion) - 1), OpenFailure::NotAnIndex},
        {"special_table=toc", OpenFailure::NoSuchIndex},
        {"special_table=Naming", OpenFailure::NotRecognised},
        {"special_table=naming2", OpenFailure::NotRecognised},
        {"table=", OpenFailure::NoSuchIndex},
        {"table=missing", OpenFailure::NoSuchIndex},
        {"eo=images/1.jpg", OpenFailure::NoSuchRecord}, // the book names no such object
        {"nothing", OpenFailure::NotRecognised},
        {"", OpenFailure::NotRecognised},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parameter);
        EXPECT_EQ(open(c.parameter), nullptr);
        // The source remembers the reason of the latest open, so it has to be read before the next
        // case runs.
        EXPECT_EQ(source->lastOpenFailure(), c.failure);
        // A refused request must not leave a half-opened table in the registry or an extra
        // reference on the source.
        EXPECT_EQ(source->resourceCount(), 0u);
        EXPECT_EQ(source->references(), 1);
    }
}

// openSpecialIndex() takes an index number instead of a parameter text and hands back a table that
// stands outside the registry. Such a table has no source, so it neither counts as a resource nor
// keeps the source alive, but the caller still has to release it.
TEST_F(IndexTables, SpecialIndexGivesItsRecordNumber) {
    uint16_t number = 0;
    IndexTable* main = source->openSpecialIndex(0, &number);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(number, record(kMain));
    EXPECT_EQ(main->source(), nullptr); // not registered by this call
    main->release();
    // number still holds the main index's record from the call above, so 0xFFFF here shows that a
    // failed open overwrites it.
    EXPECT_EQ(source->openSpecialIndex(4, &number), nullptr);
    EXPECT_EQ(number, 0xFFFF);
    EXPECT_EQ(source->openSpecialIndex(11, &number), nullptr);
    EXPECT_EQ(number, 0xFFFF);
    EXPECT_TRUE(source->hasIndex(0));
    EXPECT_FALSE(source->hasIndex(4));
    EXPECT_FALSE(source->hasIndex(11));
}

// compareParams() answers as a three-way comparison, the request against the table. With n as the
// table's header record, a request for n - 1 gives -1 and one for n + 1 gives 1. Names are
// compared as text, so "special_table=namin", a shorter prefix of the stored text, gives -1. The
// sign is not plain text order for every request: "naming" gives 1 although "n" sorts before "s".
TEST_F(IndexTables, CompareParams) {
    IndexTable* table = open("special_table=naming");
    ASSERT_NE(table, nullptr);
    const int n = record(kNames);
    struct Case {
        std::string request;
        int32_t result;
    } cases[] = {
        {"special_table=naming", 0},
        // The request against the stored text, as "tableid=" compares numbers.
        {"special_table=namin", -1},
        {"special_table=namingx", 1},
        {"tableid=" + std::to_string(n), 0},
        {"tableid=" + std::to_string(n - 1), -1},
        {"tableid=" + std::to_string(n + 1), 1},
        {"tableid=x", 1},
        {"table=naming", 1},
        {"key_tablex", -1},
        {"naming", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(table->compareParams(wide(c.request)), c.result);
    }
    // Nothing stored: no name matches.
    uint16_t number = 0;
    // Index number 7 is the same index that "special_table=naming" opens, but through this call
    // the table gets no parameter text.
    IndexTable* bare = source->openSpecialIndex(7, &number);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->compareParams(wide("special_table=naming")), 1);
    // The number comparison uses the reader's header record and not the stored text, so it matches
    // even on a table without parameters.
    EXPECT_EQ(bare->compareParams(wide("tableid=" + std::to_string(n))), 0);
    // Storing an empty text succeeds and still counts as having no parameters.
    EXPECT_TRUE(bare->setParams(WideString()));
    EXPECT_FALSE(bare->hasParams());
    bare->release();
    table->release();
}

// Opening the default table brings in a second resource, the inflection table, on which the main
// table holds the only reference. That is why the count goes from 2 straight to 0 when the main
// table is released, and why a caller must not release the inflection table itself.
TEST_F(IndexTables, DefaultTableIsTheMainIndexWithItsInflectionTable) {
    IndexTable* main = open("special_table=default");
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(main->isMainIndex());
    ASSERT_NE(main->inflectionTable(), nullptr);
    EXPECT_EQ(main->inflectionTable()->reader()->headerRecordNumber(), record(kInflection));
    EXPECT_EQ(source->resourceCount(), 2u);
    // The inflection table goes with the main table.
    main->release();
    EXPECT_EQ(source->resourceCount(), 0u);

    // Another index never has one, though the book has an inflection index.
    IndexTable* extra = open(tableId(kExtra));
    ASSERT_NE(extra, nullptr);
    EXPECT_FALSE(extra->isMainIndex());
    // The refusal depends on which index this table is, not on what the book contains, and it must
    // not register anything: the count stays at 1.
    EXPECT_FALSE(extra->loadInflectionTable());
    EXPECT_EQ(source->resourceCount(), 1u);
    extra->release();
}

TEST_F(IndexTables, CloseDropsTheReaderAndTheInflectionTable) {
    IndexTable* main = open(tableId(kMain));
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(main->loadInflectionTable());
    // After close() the reader object can still be asked whether it is open, and the table itself
    // stays registered. Only the inflection table leaves the source, so the count falls to 1, and
    // the last release removes the main table.
    main->close();
    EXPECT_FALSE(main->reader()->isOpen());
    EXPECT_EQ(main->inflectionTable(), nullptr);
    EXPECT_EQ(source->resourceCount(), 1u);
    main->release();
}

// A language stored in the index's own header wins. Only 0xFFFF means that none is stored and
// sends the look-up to the book, where the main index and other indexes get different answers,
// 0x40C and 0x409. A stored 0 is a value like the others and comes back as 0.
TEST(IndexTableLanguage, HeaderFirstThenTheBook) {
    fixtures::TempFolder folder;
    struct Case {
        uint16_t stored;
        bool main;
        uint16_t expected;
    } cases[] = {
        {0x407, true, 0x407},   // the index's own
        {0xFFFF, true, 0x40C},  // the main index: the book's first dictionary language
        {0xFFFF, false, 0x409}, // another index: the book's language
        {0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // The value under test goes to the index that will be opened, and the other index gets a
        // fixed one. A mix-up of the two would then show as a wrong language.
        DictionaryFile file =
            writeDictionary(folder, c.main ? c.stored : 0x409, c.main ? 0 : c.stored);
        ContentSource* source = openSource(file.path);
        ASSERT_NE(source, nullptr);
        const uint16_t which = file.written.records[c.main ? kMain : kExtra];
        IndexTable* table =
            toIndexTable(source->openResource(wide("tableid=" + std::to_string(which))));
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->language(), c.expected);
        table->release();
        source->release();
    }
}

// Counts the source's end from outside, since a test cannot ask a source that may already be gone.
// The listener has to outlive the source it is set on.
class Listener : public ContentSourceListener {
public:
    void sourceDestroyed(ContentSource*) override { ++destroyed; }
    int destroyed = 0;
};

TEST_F(IndexTables, SourceLivesAsLongAsItsResources) {
    Listener listener;
    source->setListener(&listener);
    IndexTable* table = open(tableId(kExtra));
    ASSERT_NE(table, nullptr);
    source->release();
    // The test's own reference is gone, so the member must not keep the pointer. From here the
    // table alone keeps the source alive, and destroyed stays 0 until the table is released.
    source = nullptr;
    EXPECT_EQ(listener.destroyed, 0);
    EXPECT_TRUE(table->reader()->isOpen());
    table->release();
    EXPECT_EQ(listener.destroyed, 1);
}

TEST_F(IndexTables, TableUrlIsTheSourceAddressWithTheParameterText) {
    OebUrl address;
    ASSERT_TRUE(OebUrl::parse(wide("/books/dictionary.vela"), address, true));
    // The fragment is set only to show that setAddress() drops it. Otherwise it would stand
    // between the path and the "$" that starts the parameter text in the table's address.
    address.fragment = wide("#ignored");
    source->setAddress(address);
    EXPECT_TRUE(source->address().fragment.isEmpty());
    IndexTable* table = open("special_table=naming");
    ASSERT_NE(table, nullptr);
    WideString url;
    ASSERT_TRUE(table->formatUrl(url));
    EXPECT_EQ(utf8(url), "/books/dictionary.vela$special_table=naming");
    table->release();
}

TEST(BookSourceOpening, WithoutADatabase) {
    // A pointer that is neither null nor usable, so that finding null afterwards proves the call
    // cleared it even though it failed at once.
    ContentSource* out = reinterpret_cast<ContentSource*>(1);
    EXPECT_EQ(openBookSource(nullptr, 0, &out, 1252), 11);
    EXPECT_EQ(out, nullptr);
}

// Record 201 gives the cover's image index. A 203 record holding 1 cancels it, even with a 201
// record present, and 0xFFFFFFFF is read as -1, which means no cover. Whenever there is no cover
// the index must come back as -1.
TEST(BookCover, FromTheCoverInformation) {
    fixtures::TempFolder folder;
    struct Case {
        const char* name;
        std::vector<fixtures::ExthRecord> exth;
        bool has;
        int32_t index;
    } cases[] = {
        {"cover", {{201, fixtures::exthNumber(1)}}, true, 1},
        {"generated", {{201, fixtures::exthNumber(0)}, {203, fixtures::exthNumber(1)}}, false, -1},
        {"none", {}, false, -1},
        {"none stored as -1", {{201, fixtures::exthNumber(0xFFFFFFFF)}}, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixtures::VelaBookSpec spec;
        spec.text = fixtures::generateProse(500);
        // Two images, so that the cover index 1 used in the first case names one that exists.
        spec.images = {Bytes(64, 0xAA), Bytes(64, 0xBB)};
        spec.extraExth = c.exth;
        const std::string path = folder.path(std::string(c.name) + ".vela");
        ASSERT_TRUE(fixtures::writeFile(path, fixtures::buildVelaBook(spec).file()));
        ContentSource* source = openSource(path);
        ASSERT_NE(source, nullptr);
        // Starts at a value no case expects, so an index left unwritten would show.
        int32_t index = 99;
        EXPECT_EQ(hasBookCover(source, &index), c.has);
        EXPECT_EQ(index, c.index);
        source->release();
    }
    int32_t index = 5;
    EXPECT_FALSE(hasBookCover(nullptr, &index));
    EXPECT_EQ(index, -1);
}

} // namespace

namespace {

// Image records are counted from 1: number 2 is the 32-byte block of 0xBB, and with two images 3
// is already out of range, as are 0 and negative numbers. "$2" only finds a record that is open at
// that moment, it does not open one.
TEST(RecordStreams, ImageRecordsAreSharedByNumberAndName) {
    fixtures::TempFolder folder;
    fixtures::VelaBookSpec spec;
    spec.text = fixtures::generateProse(500);
    spec.images = {Bytes(64, 0xAA), Bytes(32, 0xBB)};
    const std::string path = folder.path("images.vela");
    ASSERT_TRUE(fixtures::writeFile(path, fixtures::buildVelaBook(spec).file()));
    ContentSource* source = openSource(path);
    ASSERT_NE(source, nullptr);

    // Not open yet: "$2" names nothing.
    EXPECT_EQ(source->openResource(wide("$2")), nullptr);
    BookResource* second = source->openRecord(2);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->kind(), 33);
    EXPECT_EQ(second->size(), 32u);
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(second->data(&data, &size));
    EXPECT_EQ(size, 32u);
    EXPECT_EQ(data[0], 0xBB);
    uint8_t buffer[8] = {};
    // Reads are checked against the record's end: 24 + 8 = 32 just fits, and 25 + 8 = 33 does not.
    // Reading 0 bytes at offset 32 is allowed.
    EXPECT_TRUE(second->read(24, buffer, 8));
    EXPECT_EQ(buffer[7], 0xBB);
    EXPECT_FALSE(second->read(25, buffer, 8)); // past the record
    EXPECT_TRUE(second->read(32, buffer, 0));

    EXPECT_EQ(source->openRecord(2), second);
    EXPECT_EQ(source->openResource(wide("$2")), second);
    EXPECT_EQ(second->references(), 3);
    // A table parameter never names a record, nor a record a table.
    EXPECT_EQ(toIndexTable(source->openResource(wide("$2"))), nullptr);
    EXPECT_EQ(second->references(), 3);

    for (int32_t n : {0, -1, -2, 3}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(source->openRecord(n), nullptr);
        EXPECT_EQ(source->lastOpenFailure(), OpenFailure::NoSuchRecord);
    }
    EXPECT_EQ(source->resourceCount(), 1u);
    // One release for each of the two openRecord() calls and the "$2" request that returned the
    // record.
    for (int i = 0; i < 3; ++i)
        second->release();
    EXPECT_EQ(source->resourceCount(), 0u);
    source->release();
}

} // namespace

namespace {

// The order of decoding decides the result. A plain "?" cuts off the query before escapes are
// resolved, so "dir\a+b.jpg?size=2" becomes "dir/a b.jpg", while "%3F" turns into a question mark
// too late to cut anything and the name is not found.
TEST(BookFileSourceTargets, AddressesAreDecodedBeforeTheLookUp) {
    fixtures::TempFolder folder;
    fixtures::IndxSpec entries;
    entries.tags = {{69, 1, 0x01, 0}, {5, 1, 0x02, 0}, {70, 1, 0x04, 0}, {0, 0, 0, 1}};
    entries.collationTable = fixtures::identityCollation();
    // Mask 0x07 sets the bits of all three tags, so 4, 5 and 6 belong to tags 69, 5 and 70, the
    // order in which the location must give them back.
    entries.entries.push_back({bytesOf("dir/a b.jpg"), fixtures::tagData({0x07}, {4, 5, 6})});
    fixtures::BookIndexes spec;
    spec.indexes = {fixtures::writeIndxRecords(entries)};
    spec.headerFields = {{216, 0}};
    const std::string path = folder.path("targets.vela");
    ASSERT_TRUE(fixtures::writeBookWithIndexes(path, spec).written);
    ContentSource* source = openSource(path);
    ASSERT_NE(source, nullptr);
    struct Case {
        const char* text;
        bool found;
    } cases[] = {
        {"dir/a b.jpg", true},
        {"dir%2Fa%20b.jpg", true},
        {"dir\\a+b.jpg?size=2", true},
        {"dir/a b.jpg%3Fx", false}, // an escaped "?" is part of the name
        {"dir/b.jpg", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        BookLocation location;
        ASSERT_EQ(source->findTarget(wide(c.text), &location), c.found);
        if (c.found) {
            EXPECT_EQ(location.values[0], 4);
            EXPECT_EQ(location.values[1], 5);
            EXPECT_EQ(location.values[2], 6);
        }
    }
    source->release();
}

} // namespace

namespace {

// Entry "a" has two texts reached in different ways: tag 6 points into a string with an explicit
// length, tag 7 points at the length byte of a whole string. Entry "b" has neither. The return
// value is false in all of these calls, even when a text was found, so the result has to be read
// from the strings.
TEST(NcxLookups, EntryTextsThroughTheSource) {
    fixtures::TempFolder folder;
    fixtures::IndxSpec ncx;
    ncx.tags = {{6, 2, 0x01, 0}, {7, 1, 0x02, 0}, {0, 0, 0, 1}};
    ncx.collationTable = fixtures::identityCollation();
    std::vector<uint32_t> offsets;
    ncx.cncxRecords = {fixtures::cncxRecord({"Chapter One", "Label"}, &offsets)};
    // offsets[0] + 1 steps over the length byte of "Chapter One" and 7 bytes from there give
    // "Chapter". offsets[1] is left as it is, because tag 7 expects the length byte and so yields
    // all of "Label".
    ncx.entries.push_back(
        {bytesOf("a"), fixtures::tagData({0x03}, {offsets[0] + 1, 7, offsets[1]})});
    ncx.entries.push_back({bytesOf("b"), fixtures::tagData({0x00}, {})});
    fixtures::BookIndexes spec;
    spec.indexes = {fixtures::writeIndxRecords(ncx)};
    spec.headerFields = {{fixtures::kFurtherIndex148Field, 0}};
    const std::string path = folder.path("ncx.vela");
    ASSERT_TRUE(fixtures::writeBookWithIndexes(path, spec).written);
    ContentSource* source = openSource(path);
    ASSERT_NE(source, nullptr);

    WideString text, key;
    // Tag 6 gives the offset and byte length of the text (after its length byte).
    EXPECT_FALSE(ncxEntryText(text, 0, source));
    EXPECT_EQ(utf8(text), "Chapter");
    EXPECT_FALSE(ncxEntryKeyAndText(key, text, 0, source));
    EXPECT_EQ(utf8(key), "a");
    EXPECT_EQ(utf8(text), "Label");
    // No tags, past the end, no entry.
    EXPECT_FALSE(ncxEntryKeyAndText(key, text, 1, source));
    EXPECT_EQ(utf8(key), "b");
    EXPECT_TRUE(text.isEmpty());
    for (int32_t entry : {1, 2, -1}) {
        SCOPED_TRACE(entry);
        EXPECT_FALSE(ncxEntryText(text, entry, source));
        EXPECT_TRUE(text.isEmpty());
    }
    // key still holds "b" from the earlier call, so an empty key shows that a look-up without an
    // entry clears its outputs.
    EXPECT_FALSE(ncxEntryKeyAndText(key, text, 2, source));
    EXPECT_TRUE(key.isEmpty());
    // The look-ups leave nothing open.
    EXPECT_EQ(source->resourceCount(), 0u);
    EXPECT_EQ(source->references(), 1);
    source->release();
}

} // namespace

namespace {

// Both header fields name the same index. If a table took itself as its inflection table, it would
// hold a reference to itself and never reach 0, and the source would stay alive with it.
TEST(HostileBooks, AnInflectionIndexThatIsTheMainIndexIsNoInflectionTable) {
    fixtures::TempFolder folder;
    fixtures::BookIndexes spec;
    spec.indexes = {mainIndex(0x409)};
    spec.headerFields = {{fixtures::kMainIndexField, 0}, {fixtures::kInflectionIndexField, 0}};
    const std::string path = folder.path("self.vela");
    ASSERT_TRUE(fixtures::writeBookWithIndexes(path, spec).written);
    ContentSource* source = openSource(path);
    ASSERT_NE(source, nullptr);
    Listener listener;
    source->setListener(&listener);
    IndexTable* inflex = toIndexTable(source->openResource(wide("special_table=inflex")));
    ASSERT_NE(inflex, nullptr);
    EXPECT_TRUE(inflex->isMainIndex());
    EXPECT_FALSE(inflex->loadInflectionTable());
    // The refused load must not leave a reference behind.
    EXPECT_EQ(inflex->references(), 1);
    IndexTable* main = toIndexTable(source->openResource(wide("special_table=default")));
    ASSERT_NE(main, nullptr);
    // The references run one way only: main holds inflex, and inflex holds no inflection table.
    // One release of each is therefore enough to empty the source.
    EXPECT_EQ(main->inflectionTable(), inflex);
    main->release();
    inflex->release();
    EXPECT_EQ(source->resourceCount(), 0u);
    source->release();
    EXPECT_EQ(listener.destroyed, 1); // nothing kept the source alive
}

// Shows who owns the database. After a successful openBookSource() it belongs to the source and
// must not be deleted by the caller; after a failure the caller keeps it and has to delete it.
TEST(BookSourceOpening, OnARecordDatabase) {
    fixtures::TempFolder folder;
    fixtures::VelaBookSpec spec;
    spec.text = fixtures::generateProse(500);
    spec.fullName = "Opened Book";
    const std::string good = folder.path("good.vela");
    ASSERT_TRUE(fixtures::writeFile(good, fixtures::buildVelaBook(spec).file()));
    fixtures::PalmDbImage bad;
    bad.name = "bad";
    bad.records = {Bytes(8, 0)}; // record 0 too short for a book
    const std::string badPath = folder.path("bad.vela");
    ASSERT_TRUE(fixtures::writeFile(badPath, fixtures::serializePalmDb(bad)));

    auto openDatabase = [](const std::string& path) {
        EncodedString encoded(path.c_str());
        int32_t error = 0;
        return openRecordDatabase(&encoded, 0x1 | (2u << 2), 0, 0, &error);
    };
    RecordDatabase* database = openDatabase(good);
    ASSERT_NE(database, nullptr);
    ContentSource* source = nullptr;
    ASSERT_EQ(openBookSource(database, 0, &source, 1252), 0);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->sourceClass(), 2);
    WideString title;
    ASSERT_TRUE(source->title(title));
    EXPECT_EQ(utf8(title), "Opened Book");
    source->release(); // closes the book and its database

    database = openDatabase(badPath);
    // The bad file is still a well-formed database and opens as one, so the failure that follows
    // comes from the book step.
    ASSERT_NE(database, nullptr);
    source = reinterpret_cast<ContentSource*>(1);
    EXPECT_NE(openBookSource(database, 0, &source, 1252), 0);
    EXPECT_EQ(source, nullptr);
    delete database; // still the caller's
}

} // namespace
