// Variable-width integers, trailing entries, PalmDOC decoding and the UTF-8
// conversion with its offset map.

#include "bookengine/base/RecordDatabase.h"
#include "bookengine/base/Utf8Transcode.h"
#include "bookengine/vela/PalmDoc.h"
#include "bookengine/vela/TrailingEntries.h"
#include "bookengine/vela/VarInt.h"
#include "tests/fixtures/vela/ByteWriter.h"
#include "tests/fixtures/vela/PalmDocCompressor.h"
#include "tests/fixtures/vela/VelaBookWriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using fixtures::Bytes;

namespace {

// Both readers take seven bits per byte, high group first, and stop after the byte with bit 7 set:
// 0x01 0x80 is 1 * 128 + 0 = 128, and in 0x81 0x55 the second byte is not touched. The writer has
// to give the same bytes as the fixture's own encoder.
TEST(ForwardVarint, ReadsTheWritersFormAndStopsAtEightBytes) {
    struct Case {
        Bytes bytes;
        uint32_t used;
        uint32_t value;
    };
    const std::vector<Case> cases = {
        {{}, 0, 0},
        {{0x80}, 1, 0},
        {{0x81, 0x55}, 1, 1},
        {{0x01, 0x80}, 2, 128},
        {{0x0F, 0x7F, 0x7F, 0x7F, 0xFF}, 5, 0xFFFFFFFF},
        // Nine bytes without a terminator: only eight are read, the value
        // kept modulo 2^32.
        {{0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x80}, 8, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        // Starting at 99 shows that the value is stored in each case, even for empty input, where
        // no byte is used and the value becomes 0.
        uint32_t value = 99;
        EXPECT_EQ(readForwardVarint(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), &value),
                  c.used);
        EXPECT_EQ(value, c.value);
        uint32_t again = 99;
        // This reader takes its arguments in another order (size, value, bytes) but has to agree
        // in count and value.
        EXPECT_EQ(readIndexVarint(static_cast<uint32_t>(c.bytes.size()), &again, c.bytes.data()),
                  c.used);
        EXPECT_EQ(again, c.value);
    }
    // The values sit on both sides of the step from one to two bytes (127, 128) and from two to
    // three (16383, 16384). The last one needs 32 bits, so five groups of seven, which is why the
    // buffer has 5 bytes.
    for (uint32_t value : {0u, 1u, 127u, 128u, 16383u, 16384u, 0xFFFFFFFFu}) {
        uint8_t buffer[5];
        const uint32_t n = writeForwardVarint(value, buffer, sizeof buffer);
        EXPECT_EQ(Bytes(buffer, buffer + n), fixtures::forwardVarintBytes(value));
        // One byte too few gives 0. For value 0, whose form is one byte long, this is a capacity
        // of 0.
        EXPECT_EQ(writeForwardVarint(value, buffer, n - 1), 0u);
    }
}

TEST(BackwardVarint, ReadsFromTheEndAndStopsAfterFourBytes) {
    // Read from the end, the last byte holds the low seven bits, and bit 7 marks the byte where
    // the number is complete: 0x48 + (1 << 7) = 72 + 128 = 200.
    const Bytes two = fixtures::backwardVarintBytes(200); // 0x81 0x48
    uint32_t used = 0;
    EXPECT_EQ(readBackwardVarint(2, two.data(), &used), 200u);
    EXPECT_EQ(used, 2u);
    // With no byte carrying bit 7, four bytes are put together: 1 + 128 + 16384 + 2097152 =
    // 0x204081. The fifth does not count.
    const Bytes noStop = {0x01, 0x01, 0x01, 0x01, 0x01};
    EXPECT_EQ(readBackwardVarint(5, noStop.data(), &used), 0x204081u);
    EXPECT_EQ(used, 4u);
    // A length of 1 ends the number after one byte, before the limit of four is reached.
    EXPECT_EQ(readBackwardVarint(1, noStop.data(), &used), 1u);
    EXPECT_EQ(used, 1u);
}

// Entries are peeled from the end of the record, so the bit-1 entry must be gone before the
// multibyte size byte is the last one. trailingEntriesSize leaves flag bit 0 out of its sum;
// multibyteTrailerSize measures that part on the shortened length.
TEST(TrailingEntries, Flags3OnUtf8RemovesTheEntryThenTheMultibyteBytes) {
    // text, multibyte entry (2 continuation bytes and its size byte), then
    // the bit-1 entry.
    Bytes record = {'a', 'b', 0xE2};
    // The size byte counts the bytes before it and not itself, so 2 stands for 2 + 1 = 3 bytes to
    // remove.
    const Bytes multibyte = {0x82, 0xAC, 0x02};
    const Bytes navigation = fixtures::trailingEntry(fixtures::navigationEntryPayload(1));
    record.insert(record.end(), multibyte.begin(), multibyte.end());
    record.insert(record.end(), navigation.begin(), navigation.end());
    const auto length = static_cast<uint32_t>(record.size());

    EXPECT_EQ(trailingEntriesSize(length, record.data(), 3), int64_t(navigation.size()));
    const uint32_t rest = length - static_cast<uint32_t>(navigation.size());
    EXPECT_EQ(multibyteTrailerSize(rest, record.data(), 65001), 3);
    // Code page 1252 has one byte per character, so none can be cut and the same bytes give
    // nothing to remove.
    EXPECT_EQ(multibyteTrailerSize(rest, record.data(), 1252), 0);

    uint32_t payload = 0;
    const uint8_t* entry = findTrailingEntry(length, record.data(), 3, 1, &payload);
    ASSERT_NE(entry, nullptr);
    // The pointer goes to the entry's first byte, and the decoder below uses up exactly the
    // payload length.
    EXPECT_EQ(entry, record.data() + rest);
    TrailingIndexEntry decoded;
    EXPECT_EQ(decodeTrailingIndexEntry(entry, payload, &decoded), payload);
    EXPECT_EQ(decoded.indexRecord, 0);
    EXPECT_EQ(decoded.entryNumber, 1);
    EXPECT_EQ(decoded.count, 1);
    EXPECT_EQ(decoded.boundary, -1);

    // Asking for an entry whose bit is not set gives null: bit 1 with flags 1, then bit 2 with
    // flags 3.
    EXPECT_EQ(findTrailingEntry(length, record.data(), 1, 1, &payload), nullptr);
    EXPECT_EQ(findTrailingEntry(length, record.data(), 0x3, 2, &payload), nullptr);
}

// Refusal is -1 from the size functions and null from the lookup. In the two-entry row the final
// 0x82 takes two of the three bytes, and the 0x82 left over again asks for two where one remains.
TEST(TrailingEntries, SizesThatDoNotFitAreRefused) {
    struct Case {
        const char* what;
        Bytes record;
        uint32_t flags;
    };
    const std::vector<Case> cases = {
        {"size 0", {'x', 0x80}, 2},
        {"larger than the record", {'x', 0x85}, 2},
        {"smaller than its own size integer", {'x', 0x81, 0x01}, 2}, // size 1, two bytes
        {"second entry past the rest", {0x82, 'y', 0x82}, 6},
        {"empty record", {}, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            trailingEntriesSize(static_cast<uint32_t>(c.record.size()), c.record.data(), c.flags),
            -1)
            << c.what;
        uint32_t payload = 0;
        // The highest flagged bit is looked up, bit 2 for flags 6 and bit 1 otherwise, so that the
        // two-entry row does not ask for the entry that still fits.
        const uint32_t lastBit = c.flags & 4 ? 2 : 1;
        EXPECT_EQ(findTrailingEntry(static_cast<uint32_t>(c.record.size()), c.record.data(),
                                    c.flags, lastBit, &payload),
                  nullptr)
            << c.what;
    }
    const Bytes oversized = {'a', 0x0F}; // announces 16 bytes, has 2
    EXPECT_EQ(multibyteTrailerSize(2, oversized.data(), 65001), -1);
    // With length 0 there is no size byte to read, and that is an error too, not an empty trailer.
    EXPECT_EQ(multibyteTrailerSize(0, oversized.data(), 65001), -1);
}

// The low bits of the first integer choose the form. With bits 0 to 2 set, (300 << 3) | 7 = 2407
// takes two bytes, and index record, count byte and boundary add one each, so 5 are used. In the
// offset form 5 << 4 = 80 gives 5, and bit 3 turns it into -5.
TEST(TrailingIndexEntry, DecodesEachFormAndRefusesMissingValues) {
    struct Case {
        Bytes bytes;
        uint32_t used;
        // A value that the entry does not carry is expected as -1 for indexRecord and boundary,
        // but as 1 for count.
        int64_t indexRecord, entryNumber, count, boundary;
    };
    using fixtures::ByteWriter;
    const std::vector<Case> cases = {
        {{}, 0, -1, -1, 1, -1},
        // offset forms: v / 16, negative with bit 3
        {ByteWriter().forwardVarint(5 << 4).take(), 1, -1, 5, 1, -1},
        {ByteWriter().forwardVarint((5 << 4) | 8).take(), 1, -1, -5, 1, -1},
        // index record, count byte and boundary value
        {ByteWriter().forwardVarint((300 << 3) | 7).forwardVarint(9).u8(4).forwardVarint(77).take(),
         5, 9, 300, 4, 77},
        // announced but missing: the count byte, then the boundary
        {ByteWriter().forwardVarint(4).take(), 0, -1, 0, 1, -1},
        {ByteWriter().forwardVarint(1).take(), 0, -1, 0, 1, -1},
    };
    for (const Case& c : cases) {
        TrailingIndexEntry entry;
        EXPECT_EQ(
            decodeTrailingIndexEntry(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), &entry),
            c.used);
        // A return of 0 covers empty input as well as an announced value that is missing. The
        // fields are not compared then, so the other columns of those rows assert nothing.
        if (c.used == 0)
            continue;
        EXPECT_EQ(entry.indexRecord, c.indexRecord);
        EXPECT_EQ(entry.entryNumber, c.entryNumber);
        EXPECT_EQ(entry.count, c.count);
        EXPECT_EQ(entry.boundary, c.boundary);
    }
}

// Decodes into a record of the given capacity.
struct PalmDocResult {
    bool ok;
    std::string text;
};
PalmDocResult decode(const Bytes& data, uint32_t capacity) {
    // A capacity of 0 still gets one byte of storage, while the record is told the true capacity.
    // The buffer is declared first and so outlives the record that points into it.
    auto buffer = std::make_unique<uint8_t[]>(capacity ? capacity : 1);
    PdbRecord record(nullptr, 0, buffer.get(), capacity, true, false);
    uint32_t produced = 0;
    const bool ok =
        palmDocDecode(&record, data.data(), static_cast<uint32_t>(data.size()), &produced);
    // The bytes are copied before the buffer is freed. The length comes from produced, whatever ok
    // says, and zero bytes in the text are kept.
    return {ok, std::string(reinterpret_cast<char*>(buffer.get()), produced)};
}

// Codes from 0xC0 up are a space and the byte with bit 7 cleared: 0xC1 gives a space and 0x41. In
// 0x80 0x1B the low 14 bits are 27, so the distance is 27 >> 3 = 3 and the length (27 & 7) + 3 =
// 6. Codes 1 to 8 announce that many literal bytes, and 0 is a byte of its own.
TEST(PalmDoc, DecodesEveryKindOfCode) {
    struct Case {
        Bytes data;
        std::string text;
    };
    const std::vector<Case> cases = {
        {{0xC1}, " A"},
        {{'a', 'b', 'c', 0x80, 0x1B}, "abcabcabc"}, // distance 3, length 6: overlapping
        {{0x03, 0x01, 0x80, 0xFF, 'z'}, std::string("\x01\x80\xFFz", 4)},
        {{0x00, 'q'}, std::string("\0q", 2)},
    };
    for (const Case& c : cases) {
        const PalmDocResult result = decode(c.data, 64);
        EXPECT_TRUE(result.ok);
        EXPECT_EQ(result.text, c.text);
        // The length is found without an output buffer, so the overlapping copy must be counted
        // from its code alone: 3 + 6 = 9.
        EXPECT_EQ(palmDocDecodedLength(c.data.data(), static_cast<uint32_t>(c.data.size())),
                  c.text.size());
    }
}

// 0x80 0x02 has the distance 2 >> 3 = 0, and 0x80 0x10 has 16 >> 3 = 2 with only one byte written
// so far. A reference has to point into output that exists, so both fail.
TEST(PalmDoc, MalformedCodesFailTheRecord) {
    struct Case {
        const char* what;
        Bytes data;
    };
    const std::vector<Case> cases = {
        {"distance 0", {'a', 'b', 0x80, 0x02}},
        {"distance beyond the output", {'a', 0x80, 0x10}},
        {"reference without its second byte", {'a', 0x80}},
        {"literal run past the input", {0x05, 'a', 'b'}},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(decode(c.data, 64).ok) << c.what;
        // palmDocDecodedLength returns a length in either case and reports the fault through this
        // optional pointer, so the flag starts out false.
        bool malformed = false;
        palmDocDecodedLength(c.data.data(), static_cast<uint32_t>(c.data.size()), &malformed);
        EXPECT_TRUE(malformed) << c.what;
    }
    // Output beyond the record's size.
    EXPECT_FALSE(decode({'a', 'b', 'c', 'd'}, 3).ok);
    // A read-only record takes no output at all (and an empty input is still
    // decoded).
    uint8_t bytes[64] = {};
    PdbRecord readOnly(nullptr, 0, bytes, sizeof bytes, true, true);
    const Bytes one = {'a'};
    // Starting at 1 shows that a refused call still sets the count to 0.
    uint32_t produced = 1;
    EXPECT_FALSE(palmDocDecode(&readOnly, one.data(), 1, &produced));
    EXPECT_EQ(produced, 0u);
    EXPECT_TRUE(palmDocDecode(&readOnly, one.data(), 0, &produced));
    EXPECT_EQ(bytes[0], 0);
}

TEST(PalmDoc, LongTextRoundTripsWithReferencesFarBack) {
    // References reach up to 2047 bytes back into what the record holds.
    const std::string text = fixtures::generateProse(4096, 7);
    const Bytes compressed = fixtures::palmDocCompress(text);
    // Literals alone would not shrink the prose, so a smaller result shows that references or
    // space pairs are really in use.
    EXPECT_LT(compressed.size(), text.size());
    const PalmDocResult result = decode(compressed, 4096);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.text, text);
    EXPECT_EQ(palmDocDecodedLength(compressed.data(), static_cast<uint32_t>(compressed.size())),
              4096u);
}

// A map with room for the codes of `units` units, aligned as in a record.
struct MapBuffer {
    // The size is rounded up to whole 32-bit words with one to spare, and a vector of uint32_t
    // gives the alignment that the cast in map() relies on. words is filled before the body runs,
    // so map() can be used there.
    explicit MapBuffer(uint32_t units, uint32_t stepBits)
        : words((transcodeMapSize(units) + 3) / 4 + 1, 0) {
        initTranscodeMap(map(), 0, stepBits);
    }
    // Points into words, so it is valid only while this buffer lives and the vector is not
    // resized.
    TranscodeMap* map() { return reinterpret_cast<TranscodeMap*>(words.data()); }
    std::vector<uint32_t> words;
};

// size is in bytes both ways, capacity going in and bytes written coming out, hence the doubling
// and halving. The call returns false on success. One unit per source byte is enough: a four-byte
// character gives two units, and a byte replaced on its own gives one.
std::u16string convertWithMap(const std::string& utf8, MapBuffer& buffer) {
    std::u16string units(utf8.size() + 1, u'\0');
    uint32_t size = static_cast<uint32_t>(units.size() * 2);
    EXPECT_FALSE(transcodeFromUtf8(&size, reinterpret_cast<const uint8_t*>(utf8.data()),
                                   static_cast<uint32_t>(utf8.size()), 65002, units.data(),
                                   buffer.map()));
    units.resize(size / 2);
    return units;
}

// The second text's leading continuation bytes give no unit, so the two results joined have the
// euro sign once. Its map still counts those bytes as source.
TEST(TranscodeMap, SplitThreeByteCharacterIsPutBackTogether) {
    // "x€y" split after the euro sign's lead byte: the first record's text
    // with its multibyte entry's bytes appended, and the next record's text.
    const std::string first = "x\xE2"
                              "\x82\xAC";
    const std::string second = "\x82\xAC"
                               "y";
    MapBuffer a(16, 1);
    EXPECT_EQ(convertWithMap(first, a), u"x\u20AC");
    MapBuffer b(16, 1);
    EXPECT_EQ(convertWithMap(second, b), u"y");

    uint32_t start = 0;
    // Units to source bytes and back, the euro sign covering bytes 1-3.
    EXPECT_EQ(mapOffset(1, a.map(), &start, kMapUnitsToSource), 1u);
    // Unit 2 is the end of the text and maps to the source length, 4.
    EXPECT_EQ(mapOffset(2, a.map(), &start, kMapUnitsToSource), 4u);
    // Source byte 3 is the last byte of the euro sign; start reports where the character begins,
    // not the offset asked for.
    EXPECT_EQ(mapOffset(3, a.map(), &start, kMapSourceToUnits), 1u);
    EXPECT_EQ(start, 1u);
    // The next record's text starts at source byte 2; before it is unit 0.
    EXPECT_EQ(mapOffset(0, b.map(), &start, kMapUnitsToSource), 2u);
    EXPECT_EQ(mapOffset(1, b.map(), &start, kMapSourceToUnits), 0u);
    // start can also lie after the offset asked for: byte 1 belongs to no unit here, so the first
    // mapped byte is reported.
    EXPECT_EQ(start, 2u);
    // The map's direction flag exchanges the two lookups.
    a.map()->direction = 1;
    EXPECT_EQ(mapOffset(2, a.map(), &start, kMapSourceToUnits), 4u);
}

TEST(TranscodeMap, LookupsAgreeOverALongMixedText) {
    std::string text;
    // The first matching test wins, so i = 21 gives the four-byte character and not the two-byte
    // one. The 300 characters take 582 bytes but 343 units, so the two offsets drift apart along
    // the text.
    for (int i = 0; i < 300; ++i)
        text += (i % 7 == 0)   ? "\xF0\x9F\x98\x80"
                : (i % 3 == 0) ? "\xC3\xA9"
                : (i % 5 == 0) ? "\xE4\xB8\x80"
                               : "a";
    MapBuffer buffer(static_cast<uint32_t>(text.size()) + 16, transcodeStepBits(4096));
    const std::u16string units = convertWithMap(text, buffer);
    ASSERT_EQ(buffer.map()->unitCount, units.size());
    // Walk the text: every character's first byte maps to its first unit and
    // back; a byte inside a character maps to the character's start.
    uint32_t source = 0;
    uint32_t unit = 0;
    while (source < text.size()) {
        const uint8_t lead = static_cast<uint8_t>(text[source]);
        // Judging by the lead byte works because the loop steps by whole characters and so never
        // lands on a continuation byte.
        const uint32_t bytes = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        uint32_t start = 0;
        ASSERT_EQ(mapOffset(source, buffer.map(), &start, kMapSourceToUnits), unit) << source;
        EXPECT_EQ(start, source);
        if (bytes > 1) {
            EXPECT_EQ(mapOffset(source + 1, buffer.map(), &start, kMapSourceToUnits), unit);
            EXPECT_EQ(start, source);
        }
        EXPECT_EQ(mapOffset(unit, buffer.map(), &start, kMapUnitsToSource), source);
        source += bytes;
        // A four-byte character lies above U+FFFF and takes a surrogate pair, so unit moves by 2.
        unit += bytes == 4 ? 2 : 1;
    }
    // Past the end: the unit count, never further.
    uint32_t start = 0;
    EXPECT_EQ(mapOffset(100000, buffer.map(), &start, kMapSourceToUnits), units.size());
    EXPECT_EQ(start, text.size());
    EXPECT_EQ(mapOffset(100000, buffer.map(), &start, kMapUnitsToSource), text.size());
}

TEST(TranscodeMap, FiveAndSixByteFormsGiveOneReplacementPerByte) {
    // The literal is split before b because b is a hex digit and would be drawn into the \x80
    // escape.
    const std::string text = "a\xF8\x88\x80\x80\x80"
                             "b\xFC\x84\x80\x80\x80\x80";
    for (bool withMap : {false, true}) {
        MapBuffer buffer(32, 1);
        // The text has 1 + 5 + 1 + 6 = 13 bytes and the result 13 units. No unit is spare, so the
        // conversion has to manage without room for a terminator.
        std::u16string units(text.size(), u'\0');
        uint32_t size = static_cast<uint32_t>(units.size() * 2);
        ASSERT_FALSE(transcodeFromUtf8(&size, reinterpret_cast<const uint8_t*>(text.data()),
                                       static_cast<uint32_t>(text.size()), 65002, units.data(),
                                       withMap ? buffer.map() : nullptr));
        units.resize(size / 2);
        EXPECT_EQ(units, u"a\uFFFD\uFFFD\uFFFD\uFFFD\uFFFDb\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD");
        if (withMap) {
            uint32_t start = 0;
            // Unit 6 is the b and unit 7 the byte 0xFC. With one unit per byte, both directions
            // give back the number asked for, up to the end at 13.
            EXPECT_EQ(mapOffset(7, buffer.map(), &start, kMapUnitsToSource), 7u);
            EXPECT_EQ(mapOffset(13, buffer.map(), &start, kMapSourceToUnits), 13u);
        }
    }
}

TEST(TranscodeMap, RefusesTextTheMapCannotHold) {
    MapBuffer buffer(16, 1); // checkpoints cover 256 bytes
    const std::string text(300, 'a');
    std::u16string units(text.size(), u'\0');
    uint32_t size = static_cast<uint32_t>(units.size() * 2);
    EXPECT_TRUE(transcodeFromUtf8(&size, reinterpret_cast<const uint8_t*>(text.data()),
                                  static_cast<uint32_t>(text.size()), 65002, units.data(),
                                  buffer.map()));
    // Ten bytes are within the 256, so length is not the reason here: a map is refused together
    // with code page 1252.
    EXPECT_TRUE(transcodeFromUtf8(&size, reinterpret_cast<const uint8_t*>(text.data()), 10, 1252,
                                  units.data(), buffer.map()));
    EXPECT_EQ(transcodeStepBits(4096), 6u);
    // A text of exactly 256 bytes gets two step bits, not the single one whose checkpoints end at
    // 256.
    EXPECT_EQ(transcodeStepBits(256), 2u);
    // 17 units are rounded up to 32, and four codes share a byte, so 8 bytes follow the fixed 668.
    EXPECT_EQ(transcodeMapSize(17), 668u + 32u / 4);
}

TEST(TranscodeToUtf8, ConvertsBothSourcesAndRefusesOddUnits) {
    const std::u16string wide = u"a\u00E9\u20AC\U0001F600";
    uint32_t size = 0;
    // A null output measures: the call returns true, yet size is set to the 1 + 2 + 3 + 4 = 10
    // bytes needed, which then serve as the exact capacity of the second call.
    EXPECT_TRUE(transcodeToUtf8(&size, reinterpret_cast<const uint8_t*>(wide.data()),
                                static_cast<uint32_t>(wide.size() * 2), 65002, nullptr));
    EXPECT_EQ(size, 10u);
    std::string out(size, '\0');
    EXPECT_FALSE(transcodeToUtf8(&size, reinterpret_cast<const uint8_t*>(wide.data()),
                                 static_cast<uint32_t>(wide.size() * 2), 65002, out.data()));
    EXPECT_EQ(out, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    // 3 bytes are one unit and half of another, which is refused.
    EXPECT_TRUE(transcodeToUtf8(&size, reinterpret_cast<const uint8_t*>(wide.data()), 3, 65002,
                                out.data()));

    // In code page 1252 the byte 0x80 is the euro sign and not U+0080, so it becomes three bytes,
    // and 0xE9 becomes two. With the z that makes 6 of the 16 bytes offered, and size comes back
    // as 6.
    const std::string latin = "\x80\xE9z";
    size = 16;
    std::string utf8(16, '\0');
    EXPECT_FALSE(transcodeToUtf8(&size, reinterpret_cast<const uint8_t*>(latin.data()), 3, 1252,
                                 utf8.data()));
    EXPECT_EQ(utf8.substr(0, size), "\xE2\x82\xAC\xC3\xA9z");

    const std::u16string lone = u"\xD800x";
    size = 16;
    EXPECT_FALSE(transcodeToUtf8(&size, reinterpret_cast<const uint8_t*>(lone.data()), 4, 65002,
                                 utf8.data()));
    EXPECT_EQ(utf8.substr(0, size), "\xEF\xBF\xBDx");
}

} // namespace
