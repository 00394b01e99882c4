// Generated books and the hand-made one end to end: title and author from
// record 0, every text record back to its source, and the DATP tables and
// hostile HUFF/CDIC tables of a book with their failures.

#include "TestPaths.h"
#include "bookengine/base/BigEndian.h"
#include "bookengine/base/Utf8Transcode.h"
#include "bookengine/vela/HuffDecoder.h"
#include "bookengine/vela/VelaHeader.h"
#include "tests/bookengine/vela/VelaTestSupport.h"
#include "tests/fixtures/vela/HuffCdicEncoder.h"
#include "tests/fixtures/vela/VelaBookWriter.h"

#include <gtest/gtest.h>

#include <string>

using fixtures::Bytes;
using fixtures::Compression;
using fixtures::VelaBookImage;
using fixtures::VelaBookSpec;
using velatest::DatabasePtr;

namespace {

// Prose with multi-byte characters often enough that record boundaries cut
// some of them.
std::string mixedText(size_t bytes) {
    std::string prose = fixtures::generateProse(bytes, 3);
    std::string text;
    for (size_t i = 0; i < prose.size(); ++i) {
        text += prose[i];
        if (i % 37 == 5)
            text += "\xE2\x82\xAC"; // euro sign
        else if (i % 53 == 9)
            text += "\xC3\xB0";
        else if (i % 97 == 11)
            text += "\xF0\x9F\x98\x80";
    }
    return text;
}

VelaBookSpec specFor(Compression compression, uint32_t trailingFlags) {
    VelaBookSpec spec;
    spec.title = "A Generated Book";
    spec.authors = {"Ada Writer", "Bo Second"};
    spec.compression = compression;
    spec.trailingFlags = trailingFlags;
    // 30000 bytes of prose need at least eight records of 4096 bytes, so there are several
    // boundaries where a character can be cut.
    spec.text = mixedText(30000);
    return spec;
}

// Converts a whole text in one call and without a map, as the reference for results joined from
// single records.
std::u16string toUnits(const std::string& utf8) {
    std::u16string units(utf8.size() + 1, u'\0');
    uint32_t size = static_cast<uint32_t>(units.size() * 2);
    EXPECT_FALSE(transcodeFromUtf8(&size, reinterpret_cast<const uint8_t*>(utf8.data()),
                                   static_cast<uint32_t>(utf8.size()), 65002, units.data(),
                                   nullptr));
    units.resize(size / 2);
    return units;
}

class VelaBookTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, and this member is destroyed after the test
    // body's locals, so the database handles are gone before the folder object.
    velatest::TempFolder folder;
};

TEST_F(VelaBookTest, GeneratedBooksGiveTheirMetadataAndText) {
    struct Case {
        Compression compression;
        uint32_t trailingFlags;
    };
    const std::vector<Case> cases = {
        {Compression::None, 0},    {Compression::None, 1},     {Compression::PalmDoc, 1},
        {Compression::PalmDoc, 3}, {Compression::HuffCdic, 0}, {Compression::HuffCdic, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "compression " << static_cast<int>(c.compression)
                                        << ", trailing flags " << c.trailingFlags);
        const VelaBookSpec spec = specFor(c.compression, c.trailingFlags);
        const VelaBookImage image = fixtures::buildVelaBook(spec);
        // Written once for both open modes, so the write pass opens the same file that the read
        // pass has just used.
        const std::string path = folder.write("book.vela", image.file());
        for (uint32_t flags : {velatest::kReadFlags, velatest::kWriteFlags}) {
            DatabasePtr database = velatest::open(path, flags);
            ASSERT_TRUE(database);
            PdbRecord* zero = database->fetchRecord(0);
            ASSERT_NE(zero, nullptr);
            uint32_t kind = 0;
            uint32_t version = 0;
            EXPECT_TRUE(detectBookRecord0(database.get(), zero->data(), zero->size(), &kind,
                                          &version, nullptr));
            EXPECT_EQ(version, 6u);
            // The record is given back before the metadata reader works on the same database.
            database->releaseRecord(zero);
            BookExthMetadata metadata;
            ASSERT_TRUE(readBookExthMetadata(database.get(), &metadata));
            EXPECT_EQ(metadata.updatedTitle, WideString(u"A Generated Book"));
            // The two authors of the spec come back as one string, joined with a semicolon and a
            // space.
            EXPECT_EQ(metadata.author, WideString(u"Ada Writer; Bo Second"));

            // Each record converted on its own, with its map, gives the
            // book's text piece by piece.
            std::u16string joined;
            for (uint32_t n = 1; n <= image.recordTexts.size(); ++n) {
                bool ok = false;
                const std::string decoded = velatest::decodeTextRecord(database.get(), n, &ok);
                ASSERT_TRUE(ok) << "record " << n;
                // Only the front is compared: with flag bit 0 the decoded text also holds the
                // bytes that complete a character cut at the record's end, so it can be longer
                // than the record's own piece.
                ASSERT_EQ(decoded.substr(0, image.recordTexts[n - 1].size()),
                          image.recordTexts[n - 1]);
                // Without flag bit 0 a character cut at the boundary stays cut, and the halves
                // could not be converted record by record.
                if (!(c.trailingFlags & 1))
                    continue;
                // 4200 leaves room for a 4096-byte record and the up to three bytes that complete
                // its last character, at one unit per byte or less. The vector of uint32_t keeps
                // the map aligned.
                std::vector<uint32_t> map((transcodeMapSize(4200) + 3) / 4);
                auto* transcodeMap = reinterpret_cast<TranscodeMap*>(map.data());
                initTranscodeMap(transcodeMap, 0, transcodeStepBits(spec.textRecordSize));
                std::u16string units(4200, u'\0');
                uint32_t size = static_cast<uint32_t>(units.size() * 2);
                ASSERT_FALSE(transcodeFromUtf8(
                    &size, reinterpret_cast<const uint8_t*>(decoded.data()),
                    static_cast<uint32_t>(decoded.size()), 65002, units.data(), transcodeMap));
                units.resize(size / 2);
                joined += units;
                uint32_t start = 0;
                // The end of the units has to map to the end of the source, completing bytes
                // included; otherwise offsets near a record's end would be off.
                EXPECT_EQ(mapOffset(static_cast<uint32_t>(units.size()), transcodeMap, &start,
                                    kMapUnitsToSource),
                          decoded.size());
            }
            if (c.trailingFlags & 1) {
                // This holds only if each cut character appears once: the record with its lead
                // byte gives it whole, and the next one skips the leftover continuation bytes.
                EXPECT_EQ(joined, toUnits(spec.text));
            }
            // Done in both modes before the handle goes out of scope.
            database->discardChanges();
        }
    }
}

TEST_F(VelaBookTest, HandMadeBookPutsTheSplitCharacterBackTogether) {
    const std::string path = std::string(PWG_FIXTURES_DIR) + "/vela/split-utf8.pdb";
    DatabasePtr database = velatest::open(path, velatest::kReadFlags);
    ASSERT_TRUE(database);
    bool ok = false;
    EXPECT_EQ(velatest::decodeTextRecord(database.get(), 1, &ok), "ab\xE2\x82\xAC");
    EXPECT_TRUE(ok);
    const std::string second = velatest::decodeTextRecord(database.get(), 2, &ok);
    EXPECT_TRUE(ok);
    // The literal is split because c and d are hex digits and would be drawn into the \xAC escape.
    EXPECT_EQ(second, "\x82\xAC"
                      "cd");
    EXPECT_EQ(toUnits("ab\xE2\x82\xAC") + toUnits(second), u"ab\u20ACcd");

    // The writer makes the same records from the same text.
    VelaBookSpec spec;
    spec.compression = Compression::None;
    spec.trailingFlags = 1;
    // Three bytes per record cut the 7-byte text right after the euro sign's lead byte.
    spec.textRecordSize = 3;
    spec.text = "ab\xE2\x82\xAC"
                "cd";
    const VelaBookImage image = fixtures::buildVelaBook(spec);
    const Bytes file = fixtures::readFile(path);
    ASSERT_EQ(image.database.records.size(), 4u); // "ab\xE2", "\x82\xAC" "c", "d"
    // The six bytes are the three of text, the two that complete the euro sign and the size byte.
    // Only this record is compared, as the hand-made second one also holds the d, which the writer
    // puts into a third.
    EXPECT_EQ(image.database.records[1], Bytes(file.begin() + 0x160, file.begin() + 0x166));
}

TEST_F(VelaBookTest, DatpPlacesEveryTextOffset) {
    VelaBookSpec spec = specFor(Compression::HuffCdic, 0);
    // Nine full records and one of 100 bytes, so text records 1 to 10, and the last one shows a
    // length other than 4096.
    spec.text = fixtures::generateProse(9 * 4096 + 100, 5);
    const VelaBookImage image = fixtures::buildVelaBook(spec);
    DatabasePtr database =
        velatest::open(folder.write("datp.vela", image.file()), velatest::kReadFlags);
    ASSERT_TRUE(database);
    HuffTables tables;
    ASSERT_TRUE(loadHuffTables(database.get(), image.huffRecord, image.huffCount, image.datpRecord,
                               10, tables));
    // The offsets take both sides of the first boundary, a place inside a record and the last byte
    // of the text. 5 * 4096 + 17 = 20497 gives record 1 + 5 = 6, starting at 20480.
    for (uint32_t offset : {0u, 4095u, 4096u, 5u * 4096 + 17, 9u * 4096 + 99}) {
        uint32_t record = 0, start = 0, length = 0;
        ASSERT_TRUE(findDatpRecord(tables, offset, &record, &start, &length)) << offset;
        EXPECT_EQ(record, 1 + offset / 4096) << offset;
        EXPECT_EQ(start, offset / 4096 * 4096) << offset;
        EXPECT_EQ(length, record == 10 ? 100u : 4096u) << offset;
    }
    uint32_t record = 0, start = 0, length = 0;
    // The first offset past the text, 36964, belongs to no record and is refused rather than
    // placed in the last one.
    EXPECT_FALSE(findDatpRecord(tables, 9 * 4096 + 100, &record, &start, &length));
    HuffTables withoutDatp;
    // 0xFFFF in place of the record number means that the book has no DATP table. Loading still
    // succeeds, and only the lookup fails.
    ASSERT_TRUE(
        loadHuffTables(database.get(), image.huffRecord, image.huffCount, 0xFFFF, 10, withoutDatp));
    EXPECT_FALSE(findDatpRecord(withoutDatp, 0, &record, &start, &length));
}

TEST_F(VelaBookTest, HostileHuffAndDatpTablesAreRefusedWhenLoaded) {
    VelaBookSpec spec = specFor(Compression::HuffCdic, 0);
    // Exactly three full text records, which is the count that most rows pass as textRecords.
    spec.text = fixtures::generateProse(3 * 4096, 9);
    const VelaBookImage image = fixtures::buildVelaBook(spec);
    const uint32_t huff = image.huffRecord;
    const uint32_t cdic = huff + 1;
    const uint32_t datp = image.datpRecord;

    struct Case {
        const char* what;
        uint32_t record;
        uint32_t offset;
        uint32_t value; // written big-endian (width 4), or as a byte when byteWide
        bool byteWide;
        uint32_t huffCount; // 0: the image's
        uint32_t textRecords;
    };
    // Two rows write back the magic that is already there, so the book stays intact and only the
    // argument is wrong: 0xFFFF HUFF records, or 2 text records where the DATP table covers 3. The
    // rows with 32 bits matter because C++ does not define shifting a 32-bit value that far.
    const std::vector<Case> cases = {
        {"HUFF magic", huff, 0, fourCC("HUFX"), false, 0, 3},
        {"code table past the record", huff, 16, 2000, false, 0, 3},
        {"length table past the record", huff, 20, 1100, false, 0, 3},
        {"code length 0", huff, 24, 0x00000000, false, 0, 3},
        {"CDIC magic", cdic, 0, fourCC("CDIX"), false, 0, 3},
        {"CDIC header length past the record", cdic, 4, 0x100000, false, 0, 3},
        {"index bits 32", cdic, 12, 32, false, 0, 3},
        {"HUFF records past the database", huff, 0, fourCC("HUFF"), false, 0xFFFF, 3},
        {"DATP magic", datp, 0, fourCC("DATX"), false, 0, 3},
        {"DATP step bits 32", datp, 9, 32, true, 0, 3},
        {"DATP levels without records", datp, 8, 9, true, 0, 3},
        {"DATP tables past the record", datp, 10, 5000, false, 0, 3},
        {"DATP records past the text records", datp, 0, fourCC("DATP"), false, 0, 2},
    };
    for (const Case& c : cases) {
        // Each row damages a fresh copy, so one failure cannot hide behind the damage of an
        // earlier row.
        VelaBookImage hostile = image;
        Bytes& record = hostile.database.records[c.record];
        // The width has to match the field: a 32-bit write at a byte field or at the 16-bit DATP
        // field at offset 10 would also change its neighbours, and the load could then fail for
        // another reason.
        if (c.byteWide)
            record[c.offset] = static_cast<uint8_t>(c.value);
        else if (c.offset == 10 && c.record == datp)
            writeBigEndian16(record.data() + 10, static_cast<uint16_t>(c.value));
        else
            writeBigEndian32(record.data() + c.offset, c.value);
        DatabasePtr database =
            velatest::open(folder.write("hostile.vela", hostile.file()), velatest::kReadFlags);
        // The database itself must still open, so that the refusal comes from loadHuffTables.
        ASSERT_TRUE(database) << c.what;
        HuffTables tables;
        EXPECT_FALSE(loadHuffTables(database.get(), huff,
                                    c.huffCount ? c.huffCount : image.huffCount, datp,
                                    c.textRecords, tables))
            << c.what;
        // A failed load must not leave the tables marked as loaded, even when the fault lies in
        // the DATP record and the HUFF and CDIC records are sound.
        EXPECT_FALSE(tables.isLoaded()) << c.what;
    }
}

} // namespace
