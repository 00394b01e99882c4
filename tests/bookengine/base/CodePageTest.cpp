/*
 * Exercises conversion between UTF-16, UTF-8 and numbered code pages, and the map that relates
 * converted units to their source bytes. The converters share one calling pattern: size brings in
 * the destination's capacity in bytes, and on success or a short buffer carries out the bytes
 * written or needed. A true result means that the text was not converted. Two helpers wrap this as
 * a measuring call followed by an exact-size call; other tests call the converters directly to pin
 * down short buffers, malformed input and unknown code pages.
 */
#include "bookengine/base/CodePage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Measures with a null destination, which has to return true and set size, then converts into a
// buffer of just that many bytes, which has to return false. The source length is passed in bytes,
// so a text of two units is passed as 4.
std::string toBytes(int32_t codePage, const std::u16string& text, bool* lossy) {
    uint32_t size = 0;
    EXPECT_TRUE(wideToCodePage(&size, codePage, text.data(), static_cast<uint32_t>(text.size() * 2),
                               nullptr, nullptr));
    std::string out(size, '\0');
    EXPECT_FALSE(wideToCodePage(&size, codePage, text.data(),
                                static_cast<uint32_t>(text.size() * 2),
                                reinterpret_cast<uint8_t*>(out.data()), lossy));
    out.resize(size);
    return out;
}

// The opposite direction with the same two calls. size counts bytes of UTF-16, so it is halved to
// get the string's length: 6 means three units.
std::u16string toWide(int32_t codePage, const std::string& bytes) {
    uint32_t size = 0;
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    EXPECT_TRUE(
        codePageToWide(static_cast<uint32_t>(bytes.size()), data, codePage, nullptr, &size));
    std::u16string out(size / 2, u'\0');
    EXPECT_FALSE(
        codePageToWide(static_cast<uint32_t>(bytes.size()), data, codePage, out.data(), &size));
    out.resize(size / 2);
    return out;
}

// roundTrip marks rows whose bytes must also decode to the same text. It is separate from lossy
// because a best fit, such as U+0141 to L, reports no loss and still cannot be decoded back.
struct Conversion {
    int32_t codePage;
    std::u16string text;
    std::string bytes;
    bool lossy;
    bool roundTrip;
};

// In the 20105 row the expected byte is the character's low seven bits: U+00E9 gives 0xE9 & 0x7F =
// 0x69, the letter i, and that counts as a loss. For U+4E00, code page 1252 substitutes a question
// mark and 65020 a space.
TEST(CodePageConversion, ToAndFromEachCodePage) {
    const Conversion cases[] = {
        {1252, u"caf\u00e9 \u20ac", "caf\xE9 \x80", false, true},
        {1252, u"\u0141\u00f3d\u017a",
         "L\xF3"
         "dz",
         false, false}, // best fit, not a loss
        {1252, u"\u4e00", "?", true, false},
        {932, u"\u3042\u4e00", "\x82\xA0\x88\xEA", false, true},
        {936, u"\u4e2d\u6587", "\xD6\xD0\xCE\xC4", false, true},
        {949, u"\ud55c", "\xC7\xD1", false, true},
        {950, u"\u4e2d", "\xA4\xA4", false, true},
        {51932, u"\u3042", "\xA4\xA2", false, true},
        {20105, u"A\u00e9", "Ai", true, false},
        {65001, u"\u00e9\U0001F600", "\xC3\xA9\xF0\x9F\x98\x80", false, true},
        {65020, u"\u20ac\u0152\u0153\u2593a\u00e9",
         "\x9F\x8E\x9E\x89"
         "a\xE9",
         false, true},
        {65020, u"\u2190\u2191\u2192\u2193\u201c\u201d\u2022\u2002",
         "\x80\x81\x82\x83\x84\x85\x86\x87", false, true},
        {65020, u"\u4e00", " ", true, false},
        {65020, u" \u2011", " -", false, false},
    };
    for (const Conversion& c : cases) {
        SCOPED_TRACE(testing::Message() << "code page " << c.codePage << " " << c.bytes);
        // Starts as the opposite of the expected value, so a conversion that leaves the flag
        // unwritten fails the comparison.
        bool lossy = !c.lossy;
        EXPECT_EQ(toBytes(c.codePage, c.text, &lossy), c.bytes);
        EXPECT_EQ(lossy, c.lossy);
        if (c.roundTrip) {
            EXPECT_EQ(toWide(c.codePage, c.bytes), c.text);
        }
    }
}

TEST(CodePageConversion, EngineCodePageDecodesItsTable) {
    // Several bytes share U+2593: 0x88, 0x8F and 0x9D decode to it here, while the encoding rows
    // above write it as 0x89.
    EXPECT_EQ(toWide(65020, "\x9E\x41\x88\x8F\x9D"), u"\u0153A\u2593\u2593\u2593");
    EXPECT_EQ(toWide(20105, "\xC1"), u"A");
}

// A short buffer makes the call return true and replaces the capacity in size with the bytes
// needed for the whole text. That overwrites the capacity, so size has to be set again before the
// next call.
TEST(CodePageConversion, SmallDestinationsReportTheNeededSize) {
    const std::u16string text = u"\u3042\u3044";
    uint8_t out[3];
    uint32_t size = sizeof out;
    EXPECT_TRUE(wideToCodePage(&size, 932, text.data(), 4, out, nullptr));
    EXPECT_EQ(size, 4u);
    size = 1;
    EXPECT_TRUE(wideToCodePage(&size, 65020, text.data(), 4, out, nullptr));
    EXPECT_EQ(size, 2u);
    char16_t units[1];
    size = sizeof units;
    EXPECT_TRUE(
        codePageToWide(4, reinterpret_cast<const uint8_t*>("\x82\xA0\x82\xA2"), 932, units, &size));
    EXPECT_EQ(size, 4u);
    size = 2;
    EXPECT_TRUE(codePageToWide(3, reinterpret_cast<const uint8_t*>("abc"), 65001, units, &size));
    EXPECT_EQ(size, 6u);
}

// The decoder returns true here but leaves size at the capacity it was given, so a true result
// alone does not tell a caller that size holds the space needed.
TEST(CodePageConversion, UnknownCodePageFailsWithoutASize) {
    // Neither the platform nor its run-time converter knows it.
    char16_t units[8];
    uint32_t size = sizeof units;
    EXPECT_TRUE(codePageToWide(1, reinterpret_cast<const uint8_t*>("a"), 4242, units, &size));
    EXPECT_EQ(size, sizeof units);
    uint8_t bytes[8];
    size = sizeof bytes;
    EXPECT_TRUE(wideToCodePage(&size, 4242, u"a", 2, bytes, nullptr));
}

// One object is switched between code pages, so setCodePage has to replace the previous page's
// counts. A count excludes the lead byte: 2 for 0x8F in 51932 means a three-byte character.
TEST(CodePageInfo, TrailCounts) {
    CodePageInfo info;
    info.setCodePage(51932);
    EXPECT_EQ(info.trailCount(0x8E), 1u);
    EXPECT_EQ(info.trailCount(0x8F), 2u);
    EXPECT_EQ(info.trailCount(0xA1), 1u);
    EXPECT_EQ(info.trailCount(0x41), 0u);
    info.setCodePage(65001);
    EXPECT_EQ(info.trailCount(0xC3), 1u);
    EXPECT_EQ(info.trailCount(0xE4), 2u);
    EXPECT_EQ(info.trailCount(0xF0), 3u);
    info.setCodePage(932);
    EXPECT_EQ(info.trailCount(0x82), 1u);
    EXPECT_EQ(info.trailCount(0xA0), 0u);
    info.setCodePage(1252);
    for (int b = 0; b < 256; ++b)
        EXPECT_EQ(info.trailCount(static_cast<uint8_t>(b)), 0u);
}

// A codePoint of 0 stands for bytes that yield no character, 0xFFFD for a malformed sequence.
// consumed is nonzero in these rows even for bad input, so a loop over the text moves on.
struct Decode {
    const char* name;
    std::string bytes;
    uint32_t consumed;
    uint32_t codePoint;
};

// Some rows have a valid byte pattern but a forbidden value: F4 90 80 80 works out as 0x100000 +
// 0x10000 = 0x110000. Those are consumed whole. A broken sequence is consumed up to the byte that
// does not fit, so E4 B8 41 takes 2 and leaves the 41 to be read as A.
TEST(Utf8, DecodeCharacter) {
    const Decode cases[] = {
        {"leading continuation bytes", "\x80\x80\x41", 2, 0},
        {"only continuation bytes", "\xBF\x80", 2, 0},
        {"cut short", "\xE4\xB8", 2, 0},
        {"three bytes", "\xE4\xB8\x80", 3, 0x4E00},
        {"four bytes", "\xF0\x9F\x98\x80", 4, 0x1F600},
        {"ascii", "A", 1, 'A'},
        {"overlong two", "\xC0\x80", 2, 0xFFFD},
        {"overlong three", "\xE0\x80\xAF", 3, 0xFFFD},
        {"overlong four", "\xF0\x8F\xBF\xBF", 4, 0xFFFD},
        {"surrogate", "\xED\xA0\x80", 3, 0xFFFD},
        {"above U+10FFFF", "\xF4\x90\x80\x80", 4, 0xFFFD},
        {"bad continuation", "\xE4\x41\x80", 1, 0xFFFD},
        {"bad third byte", "\xE4\xB8\x41", 2, 0xFFFD},
        {"five-byte lead", "\xF8\x88\x80\x80\x80", 1, 0xFFFD},
        {"six-byte lead", "\xFC\x84\x80\x80\x80\x80", 1, 0xFFFD},
        {"0xFE", "\xFE", 1, 0xFFFD},
    };
    for (const Decode& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t codePoint = 1;
        EXPECT_EQ(decodeUtf8Char(static_cast<uint32_t>(c.bytes.size()), &codePoint,
                                 reinterpret_cast<const uint8_t*>(c.bytes.data())),
                  c.consumed);
        EXPECT_EQ(codePoint, c.codePoint);
    }
}

// Position decides what a continuation byte becomes: at the start of the text it is dropped, after
// other content it gives one U+FFFD. F8 88 80 80 80 therefore gives five, one for the rejected
// lead and one for each byte after it.
TEST(Utf8, TextConversionOfMalformedInput) {
    const std::pair<std::string, std::u16string> cases[] = {
        {"\x80\xBF"
         "ab",
         u"ab"},             // text starting inside a character
        {"a\xE4\xB8", u"a"}, // text ending inside one
        {"a\x80"
         "b",
         u"a\uFFFD"
         "b"},                           // stray continuation byte
        {"x\xC0\x80y", u"x\uFFFDy"},     // overlong
        {"\xED\xA0\x80", u"\uFFFD"},     // surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD"}, // above U+10FFFF
        {"\xE4\x41", u"\uFFFDA"},        // bad continuation
        {"a\xF8\x88\x80\x80\x80"
         "b",
         u"a\uFFFD\uFFFD\uFFFD\uFFFD\uFFFDb"},
        {"\xFC\x84\x80\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(toWide(65001, c.first), c.second);
    }
}

// Surrogates and values above 0x10FFFF still have to produce bytes that the decoder reads as
// U+FFFD in one step, with utf8CharLength agreeing on the length.
TEST(Utf8, EncodingNeverWritesMoreThanFourBytes) {
    const uint32_t values[] = {0,        0x7F,      0x80,       0x7FF,     0x800,    0xD7FF,
                               0xD800,   0xDFFF,    0xFFFF,     0x10000,   0x10FFFF, 0x110000,
                               0x1FFFFF, 0x3FFFFFF, 0x7FFFFFFF, 0xFFFFFFFF};
    for (uint32_t value : values) {
        SCOPED_TRACE(value);
        uint8_t out[8] = {};
        uint32_t written = encodeUtf8Char(value, out);
        EXPECT_LE(written, 4u);
        EXPECT_EQ(written, utf8CharLength(value));
        uint32_t decoded = 0;
        EXPECT_EQ(decodeUtf8Char(written, &decoded, out), written);
        bool encodable = value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF);
        EXPECT_EQ(decoded, encodable ? value : 0xFFFDu);
    }
}

TEST(Utf8, SequenceLengthAndUtf16) {
    EXPECT_EQ(utf8SequenceLength(0x41), 1u);
    EXPECT_EQ(utf8SequenceLength(0x80), 1u);
    EXPECT_EQ(utf8SequenceLength(0xC3), 2u);
    EXPECT_EQ(utf8SequenceLength(0xE4), 3u);
    EXPECT_EQ(utf8SequenceLength(0xF0), 4u);
    EXPECT_EQ(utf8SequenceLength(0xF8), 5u);
    EXPECT_EQ(utf8SequenceLength(0xFC), 6u);
    EXPECT_EQ(utf8SequenceLength(0xFF), 1u);
    char16_t units[2];
    // 0x1F600 - 0x10000 = 0xF600; its upper ten bits, 0x3D, are added to 0xD800 and its lower ten,
    // 0x200, to 0xDC00.
    ASSERT_EQ(utf16Encode(0x1F600, units), 2u);
    EXPECT_EQ(units[0], 0xD83D);
    EXPECT_EQ(units[1], 0xDE00);
    EXPECT_EQ(utf16Encode(0xFFFF, units), 1u);
    EXPECT_EQ(utf16UnitCount(0x10000), 2u);
}

} // namespace

#include "bookengine/base/Utf8Transcode.h"

namespace {

// Eight characters follow a leading continuation byte that is dropped, so 1252 needs 8 bytes.
// Target 65002 gives UTF-16, where the last character takes two units: 9 units, 18 bytes. For
// U+4E00 in 1252 this converter writes 0x95, where wideToCodePage writes a question mark.
TEST(TranscodeFromUtf8, TargetsAndMeasures) {
    const std::string text = "\xA9"
                             "caf\xC3\xA9 \xC5\x81\xE4\xB8\x80\xF0\x9F\x98\x80";
    const auto* data = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<uint32_t>(text.size());
    uint32_t size = 0;
    EXPECT_TRUE(transcodeFromUtf8(&size, data, length, 1252, nullptr, nullptr));
    EXPECT_EQ(size, 8u);
    std::string narrow(size, '\0');
    EXPECT_FALSE(transcodeFromUtf8(&size, data, length, 1252, narrow.data(), nullptr));
    EXPECT_EQ(narrow, "caf\xE9 L\x95\x95");

    size = 0;
    EXPECT_TRUE(transcodeFromUtf8(&size, data, length, 65002, nullptr, nullptr));
    EXPECT_EQ(size, 18u);
    std::u16string units(size / 2, u'\0');
    EXPECT_FALSE(transcodeFromUtf8(&size, data, length, 65002, units.data(), nullptr));
    EXPECT_EQ(units, u"caf\u00e9 \u0141\u4e00\U0001F600");

    std::string copy(length, '\0');
    size = length;
    EXPECT_FALSE(transcodeFromUtf8(&size, data, length, 65001, copy.data(), nullptr));
    EXPECT_EQ(copy.substr(0, size), text.substr(1));

    size = 4;
    EXPECT_TRUE(transcodeFromUtf8(&size, data, length, 936, copy.data(), nullptr));
}

// A map recorded while converting leads every unit to its character's first
// byte and every byte to its character's unit, for ASCII runs of every
// length around the checkpoint steps, between characters of two, three and
// four bytes, after leading continuation bytes and before a cut character.
TEST(TranscodeFromUtf8, TheMapLeadsUnitsToTheirBytesAndBack) {
    const std::string others[] = {"\xC3\xA9", "\xE4\xB8\x80", "\xF0\x9F\x98\x80"};
    for (uint32_t stepBits : {1u, 3u, 5u}) {
        for (uint32_t run : {1u, 2u, 7u, 15u, 16u, 17u, 31u, 33u, 100u}) {
            std::string text = "\x80\xBF";
            // The expected answers are built alongside the text. With run 1, the letter at byte 2
            // is unit 0, the character at bytes 3 and 4 is unit 1, and the one at bytes 10 to 13
            // takes units 5 and 6, the latter recorded at byte 13.
            std::vector<uint32_t> unitSource; // each unit's character's first byte
            std::vector<uint32_t> byteUnit;   // each byte's character's unit, or -1
            byteUnit.assign(text.size(), UINT32_MAX);
            for (int piece = 0; piece < 12 && text.size() + run + 4 < (128u << stepBits); ++piece) {
                for (uint32_t k = 0; k < run; ++k) {
                    byteUnit.push_back(static_cast<uint32_t>(unitSource.size()));
                    unitSource.push_back(static_cast<uint32_t>(text.size()));
                    text += static_cast<char>('a' + (k + piece) % 26);
                }
                const std::string& other = others[piece % 3];
                const uint32_t first = static_cast<uint32_t>(text.size());
                // A surrogate pair's second unit stands at the last byte.
                for (size_t b = 0; b < other.size(); ++b)
                    byteUnit.push_back(static_cast<uint32_t>(unitSource.size() + (b == 3)));
                unitSource.push_back(first);
                if (other.size() == 4)
                    unitSource.push_back(first + 3);
                text += other;
            }
            const uint32_t textEnd = static_cast<uint32_t>(text.size());
            text += "\xE4\xB8"; // cut short: no unit
            // Whole 32-bit words keep the map aligned; adding 3 before dividing rounds its byte
            // size up.
            std::vector<uint32_t> storage((transcodeMapSize(4096) + 3) / 4);
            auto* map = reinterpret_cast<TranscodeMap*>(storage.data());
            initTranscodeMap(map, 0, stepBits);
            std::u16string units(4096, u'\0');
            uint32_t size = static_cast<uint32_t>(units.size() * 2);
            // A map is used again for the next text: what the last left goes.
            std::string before;
            while (before.size() + 3 < (128u << stepBits) && before.size() < 3000)
                before += others[1];
            ASSERT_FALSE(transcodeFromUtf8(&size, reinterpret_cast<const uint8_t*>(before.data()),
                                           static_cast<uint32_t>(before.size()), 65002,
                                           units.data(), map));
            // The first conversion left its output size here, so the full capacity is restored.
            size = static_cast<uint32_t>(units.size() * 2);
            ASSERT_FALSE(transcodeFromUtf8(&size, reinterpret_cast<const uint8_t*>(text.data()),
                                           static_cast<uint32_t>(text.size()), 65002, units.data(),
                                           map));
            ASSERT_EQ(size / 2, unitSource.size());
            const std::string label = std::to_string(stepBits) + "/" + std::to_string(run);
            for (uint32_t u = 0; u < unitSource.size(); ++u) {
                uint32_t start = 0;
                ASSERT_EQ(mapOffset(u, map, &start, kMapUnitsToSource), unitSource[u])
                    << label << " unit " << u;
            }
            for (uint32_t b = 2; b < textEnd; ++b) {
                uint32_t start = 0;
                const uint32_t unit = byteUnit[b];
                ASSERT_EQ(mapOffset(b, map, &start, kMapSourceToUnits), unit)
                    << label << " byte " << b;
                EXPECT_EQ(start, unitSource[unit]) << label << " byte " << b;
            }
        }
    }
}

TEST(TranscodeFromUtf8, TextOfContinuationBytesOnlyGivesNothing) {
    const uint8_t bytes[] = {0x80, 0xBF};
    // Nothing is left to write, so a null destination gives false here, unlike a measuring call on
    // text with output.
    for (int32_t target : {1252, 65002, 65001}) {
        uint32_t size = 0;
        EXPECT_FALSE(transcodeFromUtf8(&size, bytes, 2, target, nullptr, nullptr));
        EXPECT_EQ(size, 0u);
    }
}

} // namespace
