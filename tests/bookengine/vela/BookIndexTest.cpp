/*
 * Appends two indexes to the records of a generated book, writes the book to a temporary folder
 * and reads both back through the database. The link between the halves is a record number: the
 * size of the record list just before an index is appended is the number the reader later opens.
 * One IndexReader serves both in turn, closed in between, with a new IndexTagReader for each. The
 * calls that open, read or select return false on success, hence the many ASSERT_FALSE lines,
 * while isValid and findText return true.
 */
#include "tests/bookengine/vela/IndexTestSupport.h"

#include "bookengine/base/EncodedString.h"
#include "bookengine/vela/IndexTagReader.h"
#include "tests/fixtures/vela/VelaBookWriter.h"

#include <filesystem>

#include <unistd.h>

using namespace indextest;
using fixtures::Bytes;

namespace {

// Read-only open of an existing file (mapped when possible).
constexpr uint32_t kReadFlags = 0x1 | (2u << 2);

// A navigation index (keys "000".. with start, length, a CNCX label and a
// depth) and an index-names index (names with a record value), both
// written into a VELA book after its text records.
TEST(BookIndex, NavigationAndNameIndexesOpenFromABook) {
    fixtures::VelaBookSpec book;
    book.text = fixtures::generateProse(20000);
    fixtures::VelaBookImage image = fixtures::buildVelaBook(book);

    fixtures::IndxSpec ncx;
    // Tags 1 to 4 have one mask bit each, 0x01 to 0x08, so the byte 0x0F given with each entry
    // below marks all four as present.
    ncx.tags = {{1, 1, 0x01, 0}, {2, 1, 0x02, 0}, {3, 1, 0x04, 0}, {4, 1, 0x08, 0}, {0, 0, 0, 1}};
    // Fifty entries at 20 a record fill three data records with 20, 20 and 10, the count checked
    // after opening.
    ncx.entriesPerRecord = 20;
    std::vector<std::string> labels;
    for (uint32_t i = 0; i < 50; ++i)
        labels.push_back("Chapter " + std::to_string(i + 1));
    std::vector<uint32_t> offsets;
    // This call also fills in the offset of each label, so it must come before the loop that
    // stores those offsets in the entries.
    ncx.cncxRecords = {fixtures::cncxRecord(labels, &offsets)};
    for (uint32_t i = 0; i < 50; ++i) {
        char key[8];
        std::snprintf(key, sizeof key, "%03X", i);
        // Keys are three hexadecimal digits, so entry 10 has the key "00A", start 4000, length 400
        // and depth 1.
        ncx.entries.push_back(
            {bytesOf(key), fixtures::tagData({0x0F}, {i * 400, 400, offsets[i], i % 3})});
    }
    fixtures::IndxSpec names;
    names.tags = {{1, 1, 0x01, 0}, {0, 0, 0, 1}};
    names.name = "index names";
    // The value is the code of the name's first letter, different for all three, so reading 'n'
    // later proves that the entry for ncx was found.
    for (const char* name : {"glossary", "ncx", "toc"})
        names.entries.push_back({bytesOf(name), fixtures::tagData({0x01}, {uint32_t(name[0])})});

    // A reference into the image, so that records added here are part of the file written below.
    auto& records = image.database.records;
    const uint16_t ncxRecord = static_cast<uint16_t>(records.size());
    for (Bytes& r : fixtures::writeIndxRecords(ncx))
        records.push_back(r);
    const uint16_t namesRecord = static_cast<uint16_t>(records.size());
    for (Bytes& r : fixtures::writeIndxRecords(names))
        records.push_back(r);

    // The process id keeps test runs going on at the same time out of each other's folder.
    const auto folder =
        std::filesystem::temp_directory_path() / ("pwg-book-index-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "book.vela").string();
    ASSERT_TRUE(fixtures::writeFile(path, image.file()));
    {
        // The inner block destroys the database before the folder is removed.
        EncodedString encodedPath(path.c_str());
        int32_t error = 0;
        std::unique_ptr<RecordDatabase> database(
            openRecordDatabase(&encodedPath, kReadFlags, 0, 0, &error));
        ASSERT_TRUE(database) << error;

        IndexReader reader;
        ASSERT_FALSE(reader.open(database.get(), ncxRecord));
        EXPECT_EQ(reader.dataRecordCount(), 3u);
        IndexTagReader tags(reader);
        ASSERT_TRUE(tags.isValid());
        for (int32_t n = 0; n < 50; ++n) {
            // Entry numbers run on across data records, so entry 45 lies in the third one.
            const IndexPosition p = reader.positionOf(n);
            WideString key;
            ASSERT_FALSE(reader.readEntryKey(key, p));
            char expected[8];
            std::snprintf(expected, sizeof expected, "%03X", n);
            EXPECT_EQ(key, WideString(3, expected));
            ASSERT_FALSE(tags.setEntry(p));
            uint32_t values[4] = {};
            for (uint32_t t = 0; t < 4; ++t) {
                uint32_t length = 0;
                // findTag selects the tag whose value readValues then takes, so the two go in this
                // order for each tag.
                ASSERT_FALSE(tags.findTag(t + 1, &length, nullptr));
                ASSERT_FALSE(tags.readValues(values + t, 1, false));
            }
            EXPECT_EQ(values[0], uint32_t(n) * 400);
            EXPECT_EQ(values[3], uint32_t(n) % 3);
            WideString label;
            // The third value is not the label but its offset, which is resolved to text here.
            ASSERT_FALSE(tags.readCncxText(values[2], label, false));
            const std::string text = "Chapter " + std::to_string(n + 1);
            EXPECT_EQ(label, WideString(static_cast<int>(text.size()), text.c_str()));
        }
        reader.close();

        ASSERT_FALSE(reader.open(database.get(), namesRecord));
        WideString name;
        EXPECT_FALSE(reader.getName(name));
        EXPECT_EQ(name, WideString(u"index names"));
        IndexPosition p;
        ASSERT_TRUE(reader.findText(WideString(u"ncx"), &p, true));
        IndexTagReader nameTags(reader);
        ASSERT_FALSE(nameTags.setEntry(p));
        uint32_t length = 0;
        uint32_t value = 0;
        ASSERT_FALSE(nameTags.findTag(1, &length, nullptr));
        ASSERT_FALSE(nameTags.readValues(&value, 1, false));
        EXPECT_EQ(value, uint32_t('n'));
        // This name sorts between ncx and toc, so the miss falls inside the index and not past its
        // end.
        EXPECT_FALSE(reader.findText(WideString(u"nothing"), &p, false));
    }
    std::filesystem::remove_all(folder);
}

} // namespace
