// Record 0: classification, header fields, the EXTH walk and metadata, and
// the language table.

#include "bookengine/vela/VelaHeader.h"
#include "bookengine/base/BigEndian.h"
#include "bookengine/base/LanguageTable.h"
#include "tests/bookengine/vela/VelaTestSupport.h"
#include "tests/fixtures/vela/VelaBookWriter.h"

#include <gtest/gtest.h>

#include <string>

using fixtures::Bytes;
using fixtures::exthNumber;
using fixtures::ExthRecord;
using fixtures::exthText;
using velatest::DatabasePtr;

namespace {

// An in-memory database of the given type and creator holding record 0.
DatabasePtr databaseWith(const Bytes& record0, const char (&type)[5] = "BOOK",
                         const char (&creator)[5] = "VELA") {
    // The creator goes in before the type here, the reverse of this helper's own parameter order.
    // Both are taken as references to five-character arrays, so a literal that isn't exactly four
    // characters plus its terminator does not compile.
    DatabasePtr database(openRecordDatabase(nullptr, 0x97, fourCC(creator), fourCC(type), nullptr));
    PdbRecord* record = database->insertRecord(0, static_cast<uint32_t>(record0.size()));
    record->write(0, record0.data(), static_cast<uint32_t>(record0.size()));
    database->releaseRecord(record);
    return database;
}

// The 3 is the number of text records; it comes back as textRecordCount in the header test below.
Bytes standardRecord0(const fixtures::VelaBookSpec& spec = {}) {
    return fixtures::buildRecord0(spec, 3, 0xFFFF, 0, 0xFFFF);
}

// Offsets count from the header, which begins 16 bytes into record 0: offset 20, the version,
// lands on bytes 36 to 39. Nothing checks the range, so the record must already hold at least
// headerOffset + 20 bytes.
void setHeaderField(Bytes& record0, uint32_t headerOffset, uint32_t value) {
    writeBigEndian32(record0.data() + 16 + headerOffset, value);
}

TEST(DetectBookRecord0, ClassifiesRecord0ByTypeSizeAndVersion) {
    struct Case {
        const char* what;
        Bytes record;
        const char* type;
        const char* creator;
        bool book;
        uint32_t kind;
        uint32_t version;
        bool header;
    };
    // The version 3 pair brackets the smallest accepted header length, with 115 refused and 116
    // taken. The record keeps its full size in both, so the length stated at offset 4 decides, not
    // the bytes present.
    Bytes v3_115 = standardRecord0();
    setHeaderField(v3_115, 20, 3);
    setHeaderField(v3_115, 4, 115);
    Bytes v3_116 = v3_115;
    setHeaderField(v3_116, 4, 116);
    // The trailing flags at offset 224 end with byte 227, so a stated length of 227 cuts them one
    // byte short.
    Bytes v6_short = standardRecord0();
    setHeaderField(v6_short, 4, 227);
    Bytes v1 = standardRecord0();
    setHeaderField(v1, 20, 1);
    Bytes shortLength = standardRecord0();
    setHeaderField(shortLength, 4, 20); // version field not in the header: 2
    // 40 bytes are the 16 before the header plus 24 up to the end of its version field. From that
    // size on the magic is required; the 39 zero bytes in the first case still pass as a book
    // without a header.
    Bytes noMagic(40, 0);
    // 14 bytes just hold the 16-bit field at offset 12. It is big-endian, so setting byte 13 makes
    // its value 1.
    Bytes textKind1(14, 0);
    textKind1[13] = 1;
    // The field at offset 12 stays 0 here, so byte 150 alone turns the result from kind 3 to kind
    // 2.
    Bytes text150(170, 0);
    text150[150] = 14;
    const std::vector<Case> cases = {
        {"book under 40 bytes", Bytes(39, 0), "BOOK", "VELA", true, 3, 0, false},
        {"40 bytes without the magic", noMagic, "BOOK", "VELA", false, 0, 0, false},
        {"version 6", standardRecord0(), "BOOK", "VELA", true, 2, 6, true},
        {"version 3, header of 115", v3_115, "BOOK", "VELA", false, 0, 0, false},
        {"version 3, header of 116", v3_116, "BOOK", "VELA", true, 2, 3, true},
        {"version 6, header of 227", v6_short, "BOOK", "VELA", false, 0, 0, false},
        {"version 1", v1, "BOOK", "VELA", false, 0, 0, false},
        {"header too short for a version", shortLength, "BOOK", "VELA", true, 2, 2, true},
        {"PalmDOC, field 12 is 1", textKind1, "TEXt", "REAd", true, 2, 1, false},
        {"PalmDOC, byte 150 is 14", text150, "TEXt", "REAd", true, 2, 1, false},
        {"PalmDOC, plain", Bytes(14, 0), "TEXt", "REAd", true, 3, 0, false},
        {"PalmDOC under 14 bytes", Bytes(13, 0), "TEXt", "REAd", false, 0, 0, false},
        {"another type", standardRecord0(), "DATA", "VELA", false, 0, 0, false},
    };
    for (const Case& c : cases) {
        // The database opens with type and creator 0, and each case then sets its own pair as
        // big-endian numbers; "BOOK" becomes 0x424F4F4B.
        DatabasePtr database(openRecordDatabase(nullptr, 0x97, 0, 0, nullptr));
        const uint32_t type = readBigEndian32(reinterpret_cast<const uint8_t*>(c.type));
        const uint32_t creator = readBigEndian32(reinterpret_cast<const uint8_t*>(c.creator));
        database->setHeaderInfo(nullptr, nullptr, nullptr, &type, &creator);
        // No case expects 77, and the header pointer starts out non-null, so an accepted record
        // whose outputs were left unwritten fails the checks below. The pointer is compared with
        // null and not dereferenced.
        uint32_t kind = 77;
        uint32_t version = 77;
        const uint8_t* header = reinterpret_cast<const uint8_t*>(1);
        const bool book =
            detectBookRecord0(database.get(), c.record.data(),
                              static_cast<uint32_t>(c.record.size()), &kind, &version, &header);
        EXPECT_EQ(book, c.book) << c.what;
        // For a refused record the outputs are not compared; the zeros in those rows are fillers.
        if (!book)
            continue;
        EXPECT_EQ(kind, c.kind) << c.what;
        EXPECT_EQ(version, c.version) << c.what;
        EXPECT_EQ(header != nullptr, c.header) << c.what;
    }
}

TEST(VelaHeader, FieldsPastTheEndOfRecord0TakeTheirDefaults) {
    fixtures::VelaBookSpec spec;
    spec.trailingFlags = 3;
    spec.codePage = 1252;
    Bytes record0 = standardRecord0(spec);
    DatabasePtr database = databaseWith(record0);
    // The uncut record is read first, so that the values lost after the cut are known to have been
    // there and to differ from the defaults.
    VelaHeaderInfo full;
    ASSERT_TRUE(readVelaHeader(database.get(), record0.data(),
                               static_cast<uint32_t>(record0.size()), &full));
    EXPECT_EQ(full.textEncoding, 1252);
    EXPECT_EQ(full.trailingFlags, 3u);
    EXPECT_EQ(full.locale, 0x409);
    EXPECT_EQ(full.textRecordCount, 3);
    EXPECT_EQ(full.textRecordSize, 4096);

    // The header claims 232 bytes; record 0 holds only up to offset 100 of
    // it, plus two bytes of the next field.
    record0.resize(16 + 102);
    VelaHeaderInfo cut;
    ASSERT_TRUE(readVelaHeader(database.get(), record0.data(),
                               static_cast<uint32_t>(record0.size()), &cut));
    EXPECT_EQ(cut.fileVersion, 6u);
    EXPECT_EQ(cut.textEncoding, 1252);
    EXPECT_EQ(cut.fullNameOffset, full.fullNameOffset);
    EXPECT_EQ(cut.locale, 0x409);
    EXPECT_EQ(cut.exthFlags, 0u);     // offset 112 is not held
    EXPECT_EQ(cut.trailingFlags, 0u); // nor 224
    EXPECT_EQ(cut.navigationIndex, kNoIndexRecord);
    // The field at 100 would need bytes 116 to 119 of the record, but 118 are held. The default
    // replaces the whole field instead of mixing in the two bytes present.
    EXPECT_EQ(velaHeaderField(record0.data(), 118, 100, 7), 7u);
    // In 32 bits, 0xFFFFFFF0 + 16 wraps to 0, so a bounds check on the plain sum would accept the
    // offset and read the start of the record.
    EXPECT_EQ(velaHeaderField(record0.data(), 118, 0xFFFFFFF0u, 7), 7u);
}

// Types 101, 115, 201 and 105 are repeated with different values, so the result shows which rule
// each follows: first, last, first of a valid size, or joined.
fixtures::VelaBookSpec metadataSpec() {
    fixtures::VelaBookSpec spec;
    spec.title = "The Updated Title";
    // C3 B0 is the UTF-8 form of U+00F0, which the metadata test expects back as a single
    // character.
    spec.authors = {"First Author", "Second Author", "Thi\xC3\xB0rd"};
    spec.extraExth = {
        {101, exthText("Publisher One")},
        {101, exthText("Publisher Two")},
        {115, exthNumber(1)},
        {115, exthNumber(0)},
        {201, Bytes{0, 5}}, // 2-byte value: ignored
        {201, exthNumber(7)},
        {201, exthNumber(9)},
        {203, exthNumber(1)},
        {401, exthNumber(100)},
        {420, exthNumber(12)},
        {105, exthText("one")},
        {105, exthText("two")},
    };
    return spec;
}

TEST(ExthMetadata, ReadsEveryRecordOnceWithItsRule) {
    DatabasePtr database = databaseWith(standardRecord0(metadataSpec()));
    BookExthMetadata metadata;
    ASSERT_TRUE(readBookExthMetadata(database.get(), &metadata));
    EXPECT_EQ(metadata.author, WideString(u"First Author; Second Author; Thi\u00F0rd"));
    EXPECT_EQ(metadata.updatedTitle, WideString(u"The Updated Title"));
    EXPECT_EQ(metadata.publisher, WideString(u"Publisher One"));
    EXPECT_EQ(metadata.subject, WideString(u"one; two"));
    EXPECT_FALSE(metadata.sample); // the last 115 counts
    // The 2-byte 201 record is passed over without using up the first place, so 7 wins over the
    // later 9.
    EXPECT_EQ(metadata.cover, 7);
    // Stays at -1 because none of the records in the spec sets it.
    EXPECT_EQ(metadata.thumbnail, -1);
    EXPECT_TRUE(metadata.generatedCover);
    EXPECT_EQ(metadata.clippingLimit, 100);
    EXPECT_EQ(metadata.number420, 12);
}

// The limit is read from a 4-byte or a 1-byte value, and 100 is the largest accepted in the 4-byte
// form. The 2-byte value gives -1 although its bytes would also spell 42.
TEST(ExthMetadata, ClippingLimitForms) {
    struct Case {
        Bytes value;
        int32_t limit;
    };
    const std::vector<Case> cases = {
        {exthNumber(100), 100}, {exthNumber(101), -1}, {Bytes{42}, 42}, {Bytes{0, 42}, -1}};
    for (const Case& c : cases) {
        fixtures::VelaBookSpec spec;
        spec.extraExth = {{401, c.value}};
        DatabasePtr database = databaseWith(standardRecord0(spec));
        BookExthMetadata metadata;
        ASSERT_TRUE(readBookExthMetadata(database.get(), &metadata));
        EXPECT_EQ(metadata.clippingLimit, c.limit);
    }
}

TEST(ExthWalk, StopsAtABadRecordTheCountAndTheEndOfRecord0) {
    fixtures::VelaBookSpec spec;
    spec.authors = {"kept", "also kept"};
    spec.extraExth = {{503, exthText("late title")}};
    const Bytes record0 = standardRecord0(spec);
    // The EXTH block follows the header, whose length sits at byte 20 of the record: a 232-byte
    // header puts the block at 248.
    const uint32_t block = 16 + readBigEndian32(record0.data() + 20);
    // The block opens with 12 bytes (magic, length at 4, count at 8), and each record has 8 bytes
    // of type and length before its value. With the block at 248, the second record is at 272 and
    // the third at 289. The patches below rely on these offsets, so changing the author strings
    // moves them.
    const uint32_t second = block + 12 + 8 + 4; // after the first record ("kept")
    const uint32_t third = second + 8 + 9;

    struct Case {
        const char* what;
        Bytes record0;
        const char* author;
        bool titleFound;
    };
    Bytes shortRecord = record0;
    writeBigEndian32(shortRecord.data() + second + 4, 7); // a record under 8 bytes
    Bytes countTwo = record0;
    writeBigEndian32(countTwo.data() + block + 8, 2);
    Bytes overLong = record0;
    writeBigEndian32(overLong.data() + third + 4, 5000); // runs past record 0
    Bytes hugeBlock = record0;
    // Added to a block start of 248, this length wraps in 32 bits to 232, before the block itself.
    writeBigEndian32(hugeBlock.data() + block + 4, 0xFFFFFFF0u); // bounded by record 0
    const std::vector<Case> cases = {
        {"intact", record0, "kept; also kept", true},
        {"record under 8 bytes", shortRecord, "kept", false},
        {"stated count", countTwo, "kept; also kept", false},
        {"record past the end", overLong, "kept; also kept", false},
        {"block length past record 0", hugeBlock, "kept; also kept", true},
    };
    for (const Case& c : cases) {
        DatabasePtr database = databaseWith(c.record0);
        BookExthMetadata metadata;
        // A walk that stops early still succeeds and keeps what it read before the bad record.
        ASSERT_TRUE(readBookExthMetadata(database.get(), &metadata)) << c.what;
        std::string author;
        metadata.author.toUtf8(author);
        EXPECT_EQ(author, c.author) << c.what;
        EXPECT_EQ(!metadata.updatedTitle.isEmpty(), c.titleFound) << c.what;
        // The value search walks exactly the same records.
        uint32_t length = 0;
        const uint8_t* title =
            findExthValue(c.record0.data(), static_cast<uint32_t>(c.record0.size()), 503, &length);
        EXPECT_EQ(title != nullptr, c.titleFound) << c.what;
        if (title) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(title), length), "late title");
        }
    }
}

// Each variant breaks one condition and leaves the EXTH bytes in place, so success would mean the
// block was read without being announced.
TEST(ExthWalk, BlockIsReadOnlyWhenTheHeaderAndDatabaseAnnounceIt) {
    fixtures::VelaBookSpec spec;
    spec.authors = {"someone"};
    const Bytes record0 = standardRecord0(spec);
    Bytes noFlag = record0;
    setHeaderField(noFlag, 112, 0);
    Bytes version3 = record0;
    setHeaderField(version3, 20, 3);
    // With the header as long as the whole record, the block would start 16 bytes past its end.
    Bytes headerPastRecord = record0;
    setHeaderField(headerPastRecord, 4, static_cast<uint32_t>(record0.size()));
    for (const Bytes& record : {noFlag, version3, headerPastRecord}) {
        DatabasePtr database = databaseWith(record);
        BookExthMetadata metadata;
        EXPECT_FALSE(readBookExthMetadata(database.get(), &metadata));
        EXPECT_TRUE(metadata.author.isEmpty());
    }
    DatabasePtr text = databaseWith(record0, "TEXt", "REAd");
    BookExthMetadata metadata;
    EXPECT_FALSE(readBookExthMetadata(text.get(), &metadata));
    // Record 0 under 224 bytes holds no EXTH block.
    uint32_t length = 0;
    uint32_t count = 0;
    // The buffer is longer than 223 bytes; the size passed in is what rules the block out.
    EXPECT_EQ(findExthBlock(record0.data(), 223, &length, &count), nullptr);
}

TEST(LanguageTable, LooksUpInTableOrderWithOneFallback) {
    struct Case {
        uint16_t id;
        const char16_t* code;
    };
    const std::vector<Case> cases = {
        {0x0C09, u"en-au"}, {0x0018, u"ro-mo"}, {0x0409, u"en-us"},
        {0x2409, nullptr},  {0x0416, u"pt-br"}, {0x0C01, u"ar-eg"},
        {0x0436, u"af"},    {0x0009, u"en"},    {0x0000, u"neutral"},
    };
    for (const Case& c : cases) {
        // Starting at 99 proves that a miss writes the length back to 0.
        uint32_t length = 99;
        const char16_t* code = languageCodeForId(c.id, &length);
        // A null code marks an id that must not be found: 0x2409 has the same low ten bits as
        // 0x0009, yet it does not fall back to "en".
        if (!c.code) {
            EXPECT_EQ(code, nullptr) << c.id;
            EXPECT_EQ(length, 0u);
            continue;
        }
        ASSERT_NE(code, nullptr) << c.id;
        EXPECT_EQ(std::u16string(code, length), std::u16string(c.code)) << c.id;
    }
    EXPECT_EQ(languageIdForCode(u"en-us", 5), 0x0409);
    EXPECT_EQ(languageIdForCode(u"ar-eg", 5), 0x0C01); // the first of two rows
    EXPECT_EQ(languageIdForCode(u"ms", 2), 0x083E);
    EXPECT_EQ(languageIdForCode(u"en-us", 2), 0x0009); // the length decides: "en"
    // A prefix of a longer code is no match. The 0 reports a miss, though it is also the id listed
    // for "neutral" above.
    EXPECT_EQ(languageIdForCode(u"en-u", 4), 0);
    EXPECT_EQ(languageIdForCode(u"xx", 2), 0);
}

} // namespace
