// HUFF/CDIC decoding over records built by an independent encoder: phrase
// nesting, the fan-out budget and codes past the phrases.

#include "bookengine/vela/HuffDecoder.h"
#include "bookengine/base/RecordDatabase.h"
#include "tests/bookengine/vela/VelaTestSupport.h"
#include "tests/fixtures/vela/HuffCdicEncoder.h"

#include <gtest/gtest.h>

#include <vector>

using fixtures::Bytes;
using velatest::DatabasePtr;

namespace {

// Builds HUFF/CDIC records from an encoder into an in-memory database
// (records fetched and held, not mapped) after one text record.
struct HuffFixture {
    // The order of these calls fixes the record numbers the tests rely on: record 0 is a 16-byte
    // zero header, record 1 the text, record 2 the HUFF record, and the CDIC records follow from
    // 3.
    explicit HuffFixture(const fixtures::HuffCdicEncoder& encoder, const Bytes& text,
                         uint32_t indexBits = 8) {
        database.reset(openRecordDatabase(nullptr, 0x97, 0, 0, nullptr));
        add(Bytes(16, 0));
        add(text);
        add(encoder.huffRecord());
        for (const Bytes& cdic : encoder.cdicRecords(indexBits))
            add(cdic);
        // Counts the HUFF record together with the CDIC records, so a single CDIC record gives 4 -
        // 2 = 2.
        huffCount = database->recordCount() - 2;
    }
    // Appends by inserting at the current record count. The record gets its final size before the
    // write, and the reference from insertRecord is given back once the bytes are in.
    void add(const Bytes& bytes) {
        PdbRecord* record =
            database->insertRecord(database->recordCount(), static_cast<uint32_t>(bytes.size()));
        record->write(0, bytes.data(), static_cast<uint32_t>(bytes.size()));
        database->releaseRecord(record);
    }
    DatabasePtr database;
    uint32_t huffCount = 0;
};

// Gives the first 256 phrases one byte each, in order, so a phrase number below 256 equals its
// byte and encodeIds can take 'a' directly. Extra phrases are numbered from 256 in the order
// given.
fixtures::HuffCdicEncoder byteEncoder(std::vector<fixtures::HuffCdicEncoder::Phrase> extra) {
    std::vector<fixtures::HuffCdicEncoder::Phrase> phrases;
    for (uint32_t b = 0; b < 256; ++b)
        phrases.push_back({Bytes{static_cast<uint8_t>(b)}, 1});
    for (auto& phrase : extra)
        phrases.push_back(phrase);
    return fixtures::HuffCdicEncoder(phrases);
}

TEST(HuffDecoding, SelfReferencingPhraseStopsAtLevel32) {
    fixtures::HuffCdicEncoder encoder = byteEncoder({{Bytes{'@', '@'}, 1}});
    const uint32_t self = 256;
    // The phrase can refer to itself only once the encoder exists, since coding number 256 needs
    // its code. It then expands to "-" followed by itself, without end.
    encoder.setCoded(self, encoder.encodeIds({'-', self}));
    HuffFixture fixture(encoder, encoder.encodeIds({'a', self, 'b'}));
    HuffTables tables;
    ASSERT_TRUE(loadHuffTables(fixture.database.get(), 2, fixture.huffCount, 0xFFFF, 1, tables));
    EXPECT_FALSE(tables.hasDatp());
    PdbRecord* text = fixture.database->fetchRecord(1);
    uint8_t output[256];
    HuffDecoder decoder(tables, output, sizeof output);
    velatest::RecordingTrace trace;
    // Reaching the depth limit does not fail the decode: the answer is true and tooDeep() reports
    // the stop. The "b" after the phrase is missing from the output, so decoding ends at the limit
    // instead of resuming behind the phrase.
    EXPECT_TRUE(decoder.decode(text->data(), text->size()));
    fixture.database->releaseRecord(text);
    EXPECT_TRUE(decoder.tooDeep());
    // "a", then one "-" for each of the 31 levels below the top one.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(output), decoder.produced()),
              "a" + std::string(31, '-'));
    EXPECT_EQ(trace.codes, std::vector<int32_t>{247});
}

TEST(HuffDecoding, FanOutEndsWithinItsBudgetAndEmptyExpansionsDoNot) {
    fixtures::HuffCdicEncoder encoder = byteEncoder({{Bytes{'A', 'A'}, 1},
                                                     {Bytes{'B', 'B'}, 1},
                                                     {Bytes{'C', 'C'}, 1},
                                                     {Bytes{}, 1},
                                                     {Bytes{'E', 'E'}, 1}});
    const uint32_t a = 256, b = 257, c = 258, empty = 259, e = 260;
    // Each level multiplies by eight: c gives 8 bytes, b 64, a 512, and the eight a codes of the
    // text 4096, exactly the size of the output buffer.
    encoder.setCoded(c, encoder.encodeIds(std::vector<uint32_t>(8, 'x')));
    encoder.setCoded(b, encoder.encodeIds(std::vector<uint32_t>(8, c)));
    encoder.setCoded(a, encoder.encodeIds(std::vector<uint32_t>(8, b)));
    encoder.setCoded(e, encoder.encodeIds(std::vector<uint32_t>(200, empty)));
    {
        HuffFixture fixture(encoder, encoder.encodeIds(std::vector<uint32_t>(8, a)));
        HuffTables tables;
        ASSERT_TRUE(
            loadHuffTables(fixture.database.get(), 2, fixture.huffCount, 0xFFFF, 1, tables));
        PdbRecord* text = fixture.database->fetchRecord(1);
        std::vector<uint8_t> output(4096);
        HuffDecoder decoder(tables, output.data(), 4096);
        EXPECT_TRUE(decoder.decode(text->data(), text->size()));
        EXPECT_EQ(decoder.produced(), 4096u);
        EXPECT_EQ(std::string(output.begin(), output.end()), std::string(4096, 'x'));
        // One byte less of room: the output does not fit.
        HuffDecoder small(tables, output.data(), 4095);
        EXPECT_FALSE(small.decode(text->data(), text->size()));
        fixture.database->releaseRecord(text);
    }
    {
        // 1000 codes of 200 empty phrases each ask for 200000 expansions that write nothing, so a
        // limit on the output size alone would not end them.
        HuffFixture fixture(encoder, encoder.encodeIds(std::vector<uint32_t>(1000, e)));
        HuffTables tables;
        ASSERT_TRUE(
            loadHuffTables(fixture.database.get(), 2, fixture.huffCount, 0xFFFF, 1, tables));
        PdbRecord* text = fixture.database->fetchRecord(1);
        std::vector<uint8_t> output(1024);
        HuffDecoder decoder(tables, output.data(), 1024);
        EXPECT_FALSE(decoder.decode(text->data(), text->size()));
        EXPECT_EQ(decoder.produced(), 0u);
        fixture.database->releaseRecord(text);
    }
}

TEST(HuffDecoding, UnknownPhrasesFailTheRecord) {
    // Codes whose numbers lie past the phrases of the CDIC records.
    fixtures::HuffCdicEncoder encoder = byteEncoder({});
    Bytes huff = encoder.huffRecord();
    std::vector<Bytes> cdic = encoder.cdicRecords(8);
    // Keep only the first CDIC record (numbers 0-255) but shorten its phrase
    // area so the last phrases run past it.
    cdic[0].resize(cdic[0].size() - 1);
    HuffFixture fixture(encoder, encoder.encodeIds({'a', 255}));
    // Replace the CDIC record by the short one.
    fixture.database->deleteRecord(3);
    fixture.add(cdic[0]);
    HuffTables tables;
    // Loading succeeds even with the short record, so the cut phrase has to be caught while
    // decoding.
    ASSERT_TRUE(loadHuffTables(fixture.database.get(), 2, 2, 0xFFFF, 1, tables));
    PdbRecord* text = fixture.database->fetchRecord(1);
    uint8_t output[64];
    HuffDecoder decoder(tables, output, sizeof output);
    EXPECT_FALSE(decoder.decode(text->data(), text->size()));
    fixture.database->releaseRecord(text);
}

} // namespace
