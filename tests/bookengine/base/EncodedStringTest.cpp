/*
 * Checks text that carries its own code page, a read window in bytes, a scan cursor and an error
 * code, and the trace that hears about its errors. The tests build a value from literal bytes, run
 * an operation on it, then compare the raw bytes, the window or the stored error. The helpers pass
 * explicit lengths between std::string and the class, so zero bytes inside UTF-16 text survive.
 * The trace is ambient state: RecordingTrace is the current one while it lives, and the trace test
 * checks that none is set before and after.
 */
#include "bookengine/base/EncodedString.h"
#include "bookengine/base/DebugTrace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Takes the length from the string, not from a terminator. The constructors used here give UTF-8
// or UTF-16 text, so text in another code page is built through this helper.
EncodedString bytesIn(const std::string& bytes, int32_t codePage) {
    EncodedString s;
    s.setText(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()),
              codePage);
    return s;
}

// Returns the whole buffer, whatever the read window is.
std::string bytesOf(const EncodedString& s) {
    return std::string(reinterpret_cast<const char*>(s.data()), s.length());
}

// The read position and limit are byte offsets into the buffer, and the limit is exclusive, so
// their difference is the window's length.
std::string windowOf(const EncodedString& s) {
    return std::string(reinterpret_cast<const char*>(s.data()) + s.readPosition(),
                       s.readLimit() - s.readPosition());
}

// Constructing one makes it the current trace and destroying it leaves none. Each report function
// stores its own number, so a test can tell which of the three was called; of the other arguments
// only the code and the first word are kept.
class RecordingTrace : public DebugTrace {
public:
    struct Report {
        int operation;
        int32_t code;
        uint32_t a;
    };
    std::vector<Report> reports;
    void report(int32_t code, uint32_t a, uint32_t, uint32_t, const char16_t*,
                const char16_t*) override {
        reports.push_back({1, code, a});
    }
    void report2(int32_t code, uint32_t a, uint32_t, uint32_t, const char16_t*,
                 const char16_t*) override {
        reports.push_back({2, code, a});
    }
    void report3(int32_t code, uint32_t a, uint32_t, uint32_t, const char16_t*,
                 const char16_t*) override {
        reports.push_back({3, code, a});
    }
    // A fixed row that differs from the -1 returned when there is no trace, so a test can see that
    // the answer came from here.
    int32_t registerText(const EncodedString&) override { return 17; }
};

TEST(EncodedString, EncodingKinds) {
    // Kind 3 covers encodings with a varying number of bytes per character, 2 is UTF-16 units, 1
    // is one byte per character, and 0 is the answer for a number that is no code page.
    EXPECT_EQ(encodingKindOf(936), 3u);
    EXPECT_EQ(encodingKindOf(65001), 3u);
    EXPECT_EQ(encodingKindOf(65002), 2u);
    EXPECT_EQ(encodingKindOf(1252), 1u);
    EXPECT_EQ(encodingKindOf(-1), 0u);
}

TEST(EncodedString, Utf8CharactersAndWindows) {
    EncodedString s("a\xC3\xA9");
    EXPECT_EQ(s.charCount(), 2u);
    // The result is the number of characters really selected. The text has two, so starting at
    // character 1 leaves one, and a second argument beyond the end is cut back instead of failing.
    EXPECT_EQ(s.selectChars(1, 2), 1u);
    EXPECT_EQ(windowOf(s), "\xC3\xA9");
    EXPECT_EQ(s.selectChars(1, 9), 1u);
    EXPECT_EQ(windowOf(s), "\xC3\xA9");

    EncodedString units(u"xyz");
    EXPECT_EQ(units.selectChars(1, 5), 2u);
    // Offsets stay in bytes for UTF-16 too: skipping one unit starts the window at 2, and three
    // units end at 6.
    EXPECT_EQ(units.readPosition(), 2u);
    EXPECT_EQ(units.readLimit(), 6u);
}

TEST(EncodedString, CursorWalksCharactersAndStopsAtTheEnd) {
    // The literal is split because the letter b is a hex digit and would otherwise be read as part
    // of the escape before it.
    EncodedString s("a\xE4\xB8\x80"
                    "b\xE4\xB8"); // ends inside a character
    std::vector<uint32_t> seen;
    // The loop must test the scan state and not the value: the cut character at the end also
    // yields 0, and it is still a step before the end is reached.
    for (uint32_t c = s.scanNext(); s.scanState() != kScanAtEnd; c = s.scanNext())
        seen.push_back(c);
    EXPECT_EQ(seen, (std::vector<uint32_t>{'a', 0x4E00, 'b', 0}));
    EXPECT_EQ(s.cursor(), static_cast<int32_t>(s.length()));

    EncodedString dbcs = bytesIn("A\x82\xA0\x82", 932); // last lead byte cut short
    seen.clear();
    for (uint32_t c = dbcs.scanNext(); dbcs.scanState() != kScanAtEnd; c = dbcs.scanNext())
        seen.push_back(c);
    // A double-byte character comes back with its lead byte high, 0x82 and 0xA0 giving 0x82A0. A
    // lone lead byte at the end comes back as itself, unlike the 0 that broken UTF-8 gives.
    EXPECT_EQ(seen, (std::vector<uint32_t>{'A', 0x82A0, 0x82}));

    EncodedString eucjp = bytesIn("\x8F\xA1\xA1", 51932);
    uint8_t step = 0;
    // The value and the step are separate answers: here the value is just the first byte while the
    // step covers all three bytes of the character. A walk has to advance by the step.
    EXPECT_EQ(eucjp.charAtPosition(0, step), 0x8Fu);
    EXPECT_EQ(step, 3);

    EncodedString none;
    uint8_t noStep = 0;
    // A position past the end reads as 0, while a negative one sets an error.
    EXPECT_EQ(bytesIn("ab", 1252).charAtPosition(5, noStep), 0u);
    EncodedString positioned = bytesIn("ab", 1252);
    positioned.charAtPosition(-1, noStep);
    EXPECT_EQ(positioned.errorCode(), kTextErrorPosition);
    // On empty text nextChar also moves a negative position to 0 before it reports the end.
    int32_t position = -1;
    none.nextChar(position, noStep);
    EXPECT_EQ(none.scanState(), kScanAtEnd);
    EXPECT_EQ(position, 0);
}

TEST(EncodedString, FromCp1252TakesTheBytesUpToTheNul) {
    EncodedString text;
    text.fromCp1252("caf\xE9 \x80");
    EXPECT_EQ(text.codePage(), 1252);
    EXPECT_EQ(text.kind(), kEncodingSingleByte);
    EXPECT_EQ(text.length(), 6u);
    ASSERT_TRUE(text.toUtf16());
    EXPECT_EQ(std::u16string(text.wideText()), u"caf\u00E9 \u20AC");
    // Null empties the text but keeps the code page, and it is no error.
    text.fromCp1252(nullptr);
    EXPECT_TRUE(text.isEmpty());
    EXPECT_EQ(text.codePage(), 1252);
    EXPECT_TRUE(text.isOk());
}

TEST(EncodedString, Conversions) {
    EncodedString e("\xC3\xA9");
    ASSERT_TRUE(e.convert(kEncodingSingleByte, 1252));
    EXPECT_EQ(bytesOf(e), "\xE9");

    EncodedString cjk("\xE4\xB8\x80");
    // Losing characters does not make a conversion fail. U+4E00 has no place in code page 1252, so
    // the call returns true and the loss shows only in the scan state.
    EXPECT_TRUE(cjk.convert(kEncodingSingleByte, 1252));
    EXPECT_EQ(cjk.scanState(), kScanLostChars);

    // One value runs through all the steps below, from 932 to UTF-16, UTF-8, 50220 and back to
    // UTF-16, so each conversion starts from the result of the one before.
    EncodedString sjis = bytesIn("\x82\xA0", 932);
    ASSERT_TRUE(sjis.toUtf16());
    EXPECT_EQ(std::u16string(sjis.wideText()), u"\u3042");
    ASSERT_TRUE(sjis.convert(kEncodingMultiByte, 65001));
    EXPECT_EQ(bytesOf(sjis), "\xE3\x81\x82");
    // A target whose encoding takes more than three bytes a unit: the buffer
    // comes from the converter's measure.
    ASSERT_TRUE(sjis.convert(kEncodingMultiByte, 50220));
    // Three escape bytes switch to the two-byte set, two bytes hold the character and three more
    // switch back: eight bytes for a single UTF-16 unit.
    EXPECT_EQ(bytesOf(sjis), "\x1B$B$\"\x1B(B");
    ASSERT_TRUE(sjis.toUtf16());
    EXPECT_EQ(std::u16string(sjis.wideText()), u"\u3042");

    EncodedString none;
    // These bytes were set without naming a code page, so there is nothing to convert from.
    none.setBytes(1, reinterpret_cast<const uint8_t*>("x"));
    EXPECT_FALSE(none.convert(kEncodingUnits, 65002));
    EXPECT_EQ(none.errorCode(), kTextErrorConversion);
}

TEST(EncodedString, FailedCodePageFallsBackOnlyWhenQuiet) {
    // An unusable code page stops the conversion, records the error and leaves the bytes as they
    // were. With quiet set the same text converts and no error is stored.
    EncodedString loud = bytesIn("ab", 4242);
    EXPECT_FALSE(loud.toUtf16());
    EXPECT_EQ(loud.errorCode(), kTextErrorCodePage);
    EXPECT_EQ(bytesOf(loud), "ab");
    EncodedString quiet = bytesIn("ab", 4242);
    quiet.setQuiet(true);
    EXPECT_TRUE(quiet.toUtf16());
    EXPECT_EQ(std::u16string(quiet.wideText()), u"ab");
    EXPECT_EQ(quiet.errorCode(), 0);
}

TEST(EncodedString, AppendBytesKeepsOneEncoding) {
    EncodedString latin = bytesIn("x", 1252);
    // Bytes in another code page are refused and the text stays whole, but an empty text takes
    // over the code page of the first bytes appended.
    latin.appendBytes(65001, reinterpret_cast<const uint8_t*>("y"), 1);
    EXPECT_EQ(latin.errorCode(), kTextErrorMixedEncoding);
    EXPECT_EQ(bytesOf(latin), "x");
    EncodedString empty;
    empty.appendBytes(65001, reinterpret_cast<const uint8_t*>("y"), 1);
    EXPECT_EQ(empty.codePage(), 65001);
    EXPECT_TRUE(empty.isOk());
    EncodedString self("ab");
    // Source and target are one buffer here, so the source bytes must stay readable while the
    // target grows.
    self.appendWindowOf(self);
    EXPECT_EQ(bytesOf(self), "abab");
}

TEST(EncodedString, AppendCharMatchesEncodedSize) {
    struct Case {
        int32_t codePage;
        uint32_t codePoint;
        std::string bytes;
    };
    // For UTF-16, U+1F600 becomes the surrogates D83D and DE00, low byte first; those strings need
    // a length because they hold zeros. 0x7FFFFFFF lies beyond Unicode and is written as U+FFFD.
    // For 932 the number is the character's code in that code page, not a Unicode value.
    const Case cases[] = {
        {65002, 0x1F600, std::string("\x3D\xD8\x00\xDE", 4)},
        {65002, 0x41, std::string("A\0", 2)},
        {65001, 0x4E00, "\xE4\xB8\x80"},
        {65001, 0x7FFFFFFF, "\xEF\xBF\xBD"},
        {932, 0x82A0, "\x82\xA0"},
        {932, 0x41, "A"},
        {1252, 0xE9, "\xE9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codePoint);
        EncodedString s;
        s.setCodePage(c.codePage);
        // The size is asked before the append, so a caller can rely on it to reserve room.
        EXPECT_EQ(s.encodedSize(c.codePoint), c.bytes.size());
        s.appendChar(c.codePoint);
        EXPECT_EQ(bytesOf(s), c.bytes);
    }
    EncodedString digits = bytesIn("", 1252);
    digits.appendNumber(255, 16);
    digits.appendTwoDigits(7);
    digits.appendZeros(2);
    // 255 in base 16 gives FF, 7 is padded to 07, and two zeros follow.
    EXPECT_EQ(bytesOf(digits), "FF0700");
}

TEST(EncodedString, CompareFindReplace) {
    // The last flag folds case: without it a and A already differ, with it the third letters
    // decide. The flag before it compares by prefix, so ab against abc gives 0. When the left text
    // is the longer one, the result is 1 with the prefix flag and -1 without it.
    EXPECT_EQ(EncodedString("abc").compare(EncodedString("ABD"), false, false), 1);
    EXPECT_EQ(EncodedString("abc").compare(EncodedString("ABD"), false, true), -1);
    EXPECT_EQ(EncodedString("ab").compare(EncodedString("abc"), true, false), 0);
    EXPECT_EQ(EncodedString("abc").compare(EncodedString("ab"), true, false), 1);
    EXPECT_EQ(EncodedString("abc").compare(EncodedString("ab"), false, false), -1);
    EXPECT_EQ(EncodedString("").compare(EncodedString(""), false, false), 0);
    EXPECT_TRUE(EncodedString("Hello").equalsWide(u"hello"));
    EXPECT_TRUE(EncodedString("Hello world").startsWithWide(u"HELLO"));

    EncodedString hay("one two two");
    EXPECT_TRUE(hay.find(EncodedString("two")));
    EXPECT_EQ(windowOf(hay), "two");
    EXPECT_EQ(hay.readPosition(), 4u);
    // Both hits are counted although the window covers just the first.
    EXPECT_EQ(hay.countOccurrences(EncodedString("two")), 2u);
    EXPECT_FALSE(hay.find(EncodedString("three")));
    // A failed search leaves an empty window, so the old hit cannot be taken for a new one.
    EXPECT_EQ(hay.readPosition(), hay.readLimit());

    EncodedString text("a-B-c-b");
    text.selectBytes(2, 7);
    // Only the window is searched, ignoring case, and a count of 0 sets no limit. Two replacements
    // each add a byte, so the window's end moves from 7 to 9.
    EXPECT_EQ(text.replace(EncodedString("b"), EncodedString("XY"), 0), 2u);
    EXPECT_EQ(bytesOf(text), "a-XY-c-XY");
    EXPECT_EQ(text.readPosition(), 2u);
    EXPECT_EQ(text.readLimit(), 9u);
    EncodedString limited("aaaa");
    // A limit of 3 stops before the last letter, and an empty replacement deletes.
    EXPECT_EQ(limited.replace(EncodedString("a"), EncodedString(""), 3), 3u);
    EXPECT_EQ(bytesOf(limited), "a");
}

TEST(EncodedString, SetBytesClearAndDiscardRead) {
    EncodedString s;
    s.setBytes(0, nullptr);
    EXPECT_TRUE(s.isOk());
    EXPECT_TRUE(s.isEmpty());
    // Null is accepted for a count of zero only.
    s.setBytes(3, nullptr);
    EXPECT_EQ(s.errorCode(), kTextErrorNullBytes);

    EncodedString window("0123456789");
    window.selectBytes(3, 7);
    // Keeps just the window: bytes before 3 and from 7 on are dropped, and the limit is moved to
    // match the shorter text.
    window.discardRead();
    EXPECT_EQ(bytesOf(window), "3456");
    EXPECT_EQ(window.readLimit(), 4u);
    EXPECT_TRUE(EncodedString(" \t\r\n").isBlank());
    EXPECT_FALSE(EncodedString(" x").isBlank());
    EncodedString number("1aF");
    EXPECT_EQ(number.toInt(16), 0x1AFu);
}

TEST(EncodedString, ErrorsGoToTheCurrentTrace) {
    EXPECT_EQ(DebugTrace::current(), nullptr);
    EncodedString alone;
    alone.setBytes(3, nullptr);
    EXPECT_EQ(alone.errorCode(), kTextErrorNullBytes);
    EXPECT_EQ(EncodedString::registerTraceRow(alone), -1);
    {
        RecordingTrace trace;
        EXPECT_EQ(DebugTrace::current(), &trace);
        EncodedString s;
        s.setBytes(3, nullptr);
        EncodedString lost("\xE4\xB8\x80");
        lost.setTraceRow(5);
        // The lost character is reported through report2 with the trace row, 5, as its first word,
        // whereas the null bytes above went through report.
        lost.convert(kEncodingSingleByte, 1252);
        EncodedString quiet;
        quiet.setQuiet(true);
        // Quiet text neither stores nor reports the error, which is why the count below stays at
        // two.
        quiet.setBytes(3, nullptr);
        EXPECT_EQ(quiet.errorCode(), 0);
        ASSERT_EQ(trace.reports.size(), 2u);
        EXPECT_EQ(trace.reports[0].operation, 1);
        EXPECT_EQ(trace.reports[0].code, kTextErrorNullBytes);
        EXPECT_EQ(trace.reports[1].operation, 2);
        EXPECT_EQ(trace.reports[1].code, 3);
        EXPECT_EQ(trace.reports[1].a, 5u);
        EXPECT_EQ(EncodedString::registerTraceRow(s), 17);
    }
    EXPECT_EQ(DebugTrace::current(), nullptr);
}

TEST(EncodedString, WipeOnFreeIsKeptThroughGrowth) {
    EncodedString secret("pass");
    secret.setWipeOnFree(true);
    // The text grows from 4 to 19 bytes. The flag has to outlast any new buffer, and a copy needs
    // it too because it holds the same bytes.
    secret.appendBytes(65001, reinterpret_cast<const uint8_t*>("word-that-grows"), 15);
    EXPECT_TRUE(secret.wipeOnFree());
    EncodedString copy(secret);
    EXPECT_TRUE(copy.wipeOnFree());
}

} // namespace
