/*
 * Pins the edge cases of the small text and byte helpers and of the value types built on them.
 * Most tests feed plain inputs to stateless functions and compare the results, often from a table.
 * The validation and version tests also install a capturing sink, because the reason for a refusal
 * is visible only in the log. Some clear the sink midway so that a later check sees only the lines
 * of the calls that follow.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "devicesdk/common/Buffer.h"
#include "devicesdk/common/RequestValidationHelper.h"
#include "devicesdk/common/SoftwareVersion.h"
#include "devicesdk/common/SoftwareVersions.h"
#include "devicesdk/common/StringHelpers.h"
#include "devicesdk/common/URLHelpers.h"
#include "tests/devicesdk/support/CapturingLogOutput.h"

using namespace TarvelDevice::Common;
using TarvelDevice::Common::Testing::CapturingLogOutput;

TEST(StringHelpers, CharacterClasses) {
    EXPECT_TRUE(StringHelpers::isNullOrEmpty(nullptr));
    EXPECT_TRUE(StringHelpers::isNullOrEmpty(""));
    EXPECT_FALSE(StringHelpers::isNullOrEmpty(" "));
    EXPECT_TRUE(StringHelpers::isAlphaNumeric("aZ09"));
    EXPECT_FALSE(StringHelpers::isAlphaNumeric("a-b"));
    EXPECT_FALSE(StringHelpers::isAlphaNumeric(""));
    EXPECT_FALSE(StringHelpers::isAlphaNumeric(nullptr));
    // These two bytes are one accented letter in UTF-8. Only ASCII letters and digits count as
    // alphanumeric.
    EXPECT_FALSE(StringHelpers::isAlphaNumeric("\xC3\xA9"));
    EXPECT_TRUE(StringHelpers::isNumeric("-12"));
    // A lone minus counts as numeric, and toInt relies on the same idea: it turns "-" into 0 and
    // not into the default.
    EXPECT_TRUE(StringHelpers::isNumeric("-"));
    EXPECT_FALSE(StringHelpers::isNumeric("1-2"));
    EXPECT_FALSE(StringHelpers::isNumeric("+1"));
    EXPECT_EQ(StringHelpers::createString(nullptr), "");
}

TEST(StringHelpers, ToInt) {
    struct Case {
        const char* text;
        int expected;
    };
    // The default 99 is for text that is not a number as a whole: empty, null, "12a", or " 1" with
    // its leading space. A number that is too large is clamped instead, so 2147483648, one above
    // the largest int, gives INT_MAX, and a long negative one gives INT_MIN.
    const Case cases[] = {
        {"42", 42},
        {"-7", -7},
        {"-", 0},
        {"12a", 99},
        {"", 99},
        {nullptr, 99},
        {" 1", 99},
        {"2147483647", INT_MAX},
        {"2147483648", INT_MAX},
        {"99999999999999999999999999999", INT_MAX},
        {"-99999999999999999999999999999", INT_MIN},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StringHelpers::toInt(c.text, 99), c.expected) << (c.text ? c.text : "null");
    }
}

TEST(StringHelpers, ToBoolAndFromBool) {
    // Where a word is recognised, the default passed is the opposite of the expected result, so
    // the answer can come only from the text. Case is ignored, and unknown or null text returns
    // the default.
    EXPECT_TRUE(StringHelpers::toBool("YES", false));
    EXPECT_TRUE(StringHelpers::toBool("True", false));
    EXPECT_TRUE(StringHelpers::toBool("1", false));
    EXPECT_FALSE(StringHelpers::toBool("No", true));
    EXPECT_FALSE(StringHelpers::toBool("0", true));
    EXPECT_TRUE(StringHelpers::toBool("maybe", true));
    EXPECT_FALSE(StringHelpers::toBool("maybe", false));
    EXPECT_TRUE(StringHelpers::toBool(nullptr, true));
    EXPECT_EQ(StringHelpers::fromBool(true), "true");
    EXPECT_EQ(StringHelpers::fromBool(false), "false");
    EXPECT_EQ(StringHelpers::itoa(0), "0");
    EXPECT_EQ(StringHelpers::itoa(4294967295u), "4294967295");
}

TEST(StringHelpers, ReplaceStripLower) {
    // Inserted text is not searched again: three letters become six, where a rescan would keep
    // finding "a" without end.
    EXPECT_EQ(StringHelpers::replace("aaa", "a", "aa"), "aaaaaa");
    // An empty search text would match at every position, so the input comes back unchanged.
    EXPECT_EQ(StringHelpers::replace("abc", "", "x"), "abc");
    EXPECT_EQ(StringHelpers::replace("a.b.c", ".", "::"), "a::b::c");
    // All six ASCII whitespace characters are removed, but from the ends only; the space between x
    // and y stays.
    EXPECT_EQ(StringHelpers::strip(" \t\r\n\v\fx y\n "), "x y");
    EXPECT_EQ(StringHelpers::strip(" \t "), "");
    // Only ASCII letters are lowered. The bytes of the accented capital pass through, which keeps
    // the UTF-8 sequence intact.
    EXPECT_EQ(StringHelpers::tolower("AbC-\xC3\x89"), "abc-\xC3\x89");
}

TEST(StringHelpers, Split) {
    using V = std::vector<std::string>;
    // Empty pieces at the start and in the middle are kept, while the one after a final separator
    // is dropped. "a,b," therefore gives two pieces, ",a" gives two with the first one empty, and
    // empty text gives none.
    EXPECT_EQ(StringHelpers::split("a,,b", ','), (V{"a", "", "b"}));
    EXPECT_EQ(StringHelpers::split("a,b,", ','), (V{"a", "b"}));
    EXPECT_EQ(StringHelpers::split("", ','), V{});
    EXPECT_EQ(StringHelpers::split("abc", ','), V{"abc"});
    EXPECT_EQ(StringHelpers::split(",a", ','), (V{"", "a"}));
}

TEST(StringHelpers, EscapeURLQueryString) {
    // The percent sign becomes %25, the space %20 and the ampersand %26. The hex digits are lower
    // case here, unlike those of URLHelpers::encode.
    EXPECT_EQ(StringHelpers::escapeURLQueryString("50% a&b"), "50%25%20a%26b");
    EXPECT_EQ(StringHelpers::escapeURLQueryString("<>#{}|\\^~[]`;/?:@=&$"),
              "%3c%3e%23%7b%7d%7c%5c%5e%7e%5b%5d%60%3b%2f%3f%3a%40%3d%26%24");
    // Bytes outside ASCII are left as they are, where URLHelpers::encode escapes them.
    EXPECT_EQ(StringHelpers::escapeURLQueryString("aZ9+,!*'()\xC3\xA9"), "aZ9+,!*'()\xC3\xA9");
    // Escaping is not repeatable: the percent sign of an existing %20 is escaped again, so a text
    // should pass through once.
    EXPECT_EQ(StringHelpers::escapeURLQueryString("%20"), "%2520");
}

TEST(StringHelpers, ConvertFromUtf16) {
    struct Case {
        std::u16string units;
        std::string expected;
    };
    // A valid surrogate pair such as D83D DE00 becomes the one code point 1F600, four bytes in
    // UTF-8. At the first unpaired surrogate the conversion stops and returns what came before, so
    // the "B" after a lone D800 is lost. The literals are split because a following B or C would
    // be read as another hex digit of the escape.
    const Case cases[] = {
        {u"A\xD83D\xDE00"
         u"B",
         "A\xF0\x9F\x98\x80"
         "B"},
        {std::u16string(u"A\xD800"
                        u"B"),
         "A"},
        {std::u16string(u"AB\xDC00"
                        u"C"),
         "AB"},
        {std::u16string(u"xy\xD800"), "xy"},
        {u"\x00E9\x20AC", "\xC3\xA9\xE2\x82\xAC"},
        {u"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StringHelpers::convertFromUtf16(c.units.data(), c.units.size()), c.expected);
    }
    // The pointer is checked before the length is used, so a null with a length of 3 gives empty
    // text.
    EXPECT_EQ(StringHelpers::convertFromUtf16(nullptr, 3), "");
    // Non-characters convert without anything escaping the library.
    const char16_t nonCharacters[] = {u'a', 0xFFFE, 0xFFFF};
    EXPECT_NO_THROW(StringHelpers::convertFromUtf16(nonCharacters, 3));
    EXPECT_EQ(StringHelpers::convertFromUtf16(nonCharacters, 1), "a");
}

TEST(URLHelpers, EncodeAndDecode) {
    struct EncodeCase {
        std::string text;
        std::string extra;
        std::string expected;
    };
    // The second field lists characters to leave alone besides letters, digits and "._-~", so a
    // slash survives only when it is named there. Escapes use upper-case hex. The last case is
    // built with an explicit length, as the zero byte would otherwise end the text.
    const EncodeCase encodeCases[] = {
        {"a b/c", "/", "a%20b/c"},
        {"a b/c", "", "a%20b%2Fc"},
        {"\n", "", "%0A"},
        {"\xC3\xA9", "", "%C3%A9"},
        {"AZaz09._-~", "", "AZaz09._-~"},
        {"a&b=c", "&", "a&b%3Dc"},
        {std::string("a\0b", 3), "", "a%00b"},
    };
    for (const EncodeCase& c : encodeCases) {
        EXPECT_EQ(URLHelpers::encode(c.text, c.extra), c.expected) << c.text;
    }
    // Only complete escapes are decoded, in either letter case; "%4", "%zz" and a lone percent
    // sign stay. In "%%41" the first sign has no two hex digits after it and is kept, then %41
    // gives "A". An encoded zero byte also stays as "%00", and a plus sign is not turned into a
    // space.
    const std::pair<std::string, std::string> decodeCases[] = {
        {"a%41%00%4", "aA%00%4"}, {"", ""},           {"%2f%2F", "//"},
        {"%zz%", "%zz%"},         {"a b+c", "a b+c"}, {"%C3%A9", "\xC3\xA9"},
        {"%%41", "%A"},
    };
    for (const auto& c : decodeCases) {
        EXPECT_EQ(URLHelpers::decode(c.first), c.second) << c.first;
    }
}

TEST(RequestValidationHelper, DeviceTypeAndSerialNumber) {
    CapturingLogOutput sink;
    EXPECT_TRUE(RequestValidationHelper::isValidDeviceType("A1B2"));
    EXPECT_FALSE(RequestValidationHelper::isValidDeviceType(nullptr));
    EXPECT_TRUE(sink.contains("a null or empty device type was given."));
    EXPECT_FALSE(RequestValidationHelper::isValidDeviceType("A-1"));
    EXPECT_TRUE(sink.contains("a non alpha numeric device type was given."));

    // 51 characters is the longest serial number accepted, so 51 and 52 test both sides of the
    // limit.
    EXPECT_TRUE(RequestValidationHelper::isValidDeviceSerialNumber(std::string(51, 'a').c_str()));
    // Cleared so that m_lines[0] below is the first line logged for the 52-character serial
    // number.
    sink.m_lines.clear();
    EXPECT_FALSE(RequestValidationHelper::isValidDeviceSerialNumber(std::string(52, 'a').c_str()));
    EXPECT_EQ(sink.levelOf("serial number that is too long (more than 51 characters)"),
              LogLevelWarn);
    EXPECT_NE(sink.m_lines[0].text.find(
                  "TarvelDevice::Common::RequestValidationHelper::isValidDeviceSerialNumber: "),
              std::string::npos);
    EXPECT_FALSE(RequestValidationHelper::isValidDeviceSerialNumber(""));
    EXPECT_FALSE(RequestValidationHelper::isValidDeviceSerialNumber("ab cd"));
}

TEST(Buffer, CopiesAndTerminates) {
    const char bytes[] = {'a', '\0', 'b'};
    Buffer buffer(bytes, 3);
    EXPECT_EQ(buffer.getLength(), 3u);
    EXPECT_EQ(buffer.getData()[1], 0);
    EXPECT_EQ(buffer.getData()[2], 'b');
    // Index 3 lies one past the reported length: the buffer keeps a terminating zero that
    // getLength does not count.
    EXPECT_EQ(buffer.getData()[3], 0);
    EXPECT_NE(static_cast<const void*>(buffer.getData()), static_cast<const void*>(bytes));

    Buffer zeros(nullptr, 4);
    EXPECT_EQ(zeros.getLength(), 4u);
    // Five reads for a length of 4 cover the zero-filled bytes and the terminator. A null source
    // asks for zeros and is not an error.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(zeros.getData()[i], 0);
    }
    Buffer empty(nullptr, 0);
    EXPECT_EQ(empty.getLength(), 0u);
    EXPECT_EQ(empty.getData()[0], 0);

    // Unlike Buffer, the adapter only points at the caller's bytes, so these must outlive it.
    BufferAdapter view(bytes, 3);
    EXPECT_EQ(static_cast<const void*>(view.getData()), static_cast<const void*>(bytes));
    EXPECT_EQ(view.getLength(), 3u);
}

TEST(SoftwareVersion, Validation) {
    CapturingLogOutput sink;
    EXPECT_TRUE(SoftwareVersion("1234567890").isValid());
    EXPECT_TRUE(SoftwareVersion(std::string(37, '9').c_str()).isValid());
    // Only digits are allowed here: "-1" is refused although isNumeric accepts a leading minus. A
    // refused version holds empty text, so getString can still be read.
    for (const char* bad : {"", "1.0", "-1", "12a"}) {
        SoftwareVersion version(bad);
        EXPECT_FALSE(version.isValid()) << bad;
        EXPECT_STREQ(version.getString(), "");
    }
    // The refusals above logged lines as well; clearing ties the checks below to the 38-digit
    // version, one over the limit.
    sink.m_lines.clear();
    SoftwareVersion tooLong(std::string(38, '1').c_str());
    EXPECT_FALSE(tooLong.isValid());
    EXPECT_TRUE(sink.contains("an invalid length was given (must be between 1 and 37"));
    EXPECT_EQ(sink.levelOf("constructed with invalid software version. Was not set."),
              LogLevelError);
    EXPECT_EQ(sink.levelOf("SoftwareVersion: isValid: returning false"), LogLevelWarn);

    sink.m_lines.clear();
    SoftwareVersion fromNull(nullptr);
    EXPECT_TRUE(sink.contains("returning false because a null version was given."));
    EXPECT_FALSE(SoftwareVersion().isValid());

    SoftwareVersion original("237");
    SoftwareVersion copy(original);
    SoftwareVersion assigned;
    assigned = original;
    EXPECT_STREQ(copy.getString(), "237");
    EXPECT_STREQ(assigned.getString(), "237");
}

TEST(SoftwareVersions, ListInOrderWithDuplicates) {
    CapturingLogOutput sink;
    SoftwareVersions versions;
    EXPECT_EQ(versions.getVersionName(0), nullptr);
    EXPECT_EQ(sink.levelOf("SoftwareVersions: getVersionName: index is out of range"),
              LogLevelError);
    EXPECT_TRUE(versions.addVersion("app", "1"));
    // Names may repeat and a value may be empty, but a null name or value is refused and leaves
    // the list as it was.
    EXPECT_TRUE(versions.addVersion("app", ""));
    EXPECT_FALSE(versions.addVersion(nullptr, "2"));
    EXPECT_TRUE(sink.contains("could not add version because it is invalid."));
    EXPECT_FALSE(versions.addVersion("x", nullptr));
    ASSERT_EQ(versions.getNumVersions(), 2u);
    SoftwareVersions copy(versions);
    versions.addVersion("later", "3");
    EXPECT_EQ(copy.getNumVersions(), 2u);
    EXPECT_STREQ(copy.getVersionName(1), "app");
    EXPECT_STREQ(copy.getVersionValue(1), "");
    // Index 2 is valid in the source, which has three entries by now, and one past the end in the
    // copy, which still has two.
    EXPECT_EQ(copy.getVersionValue(2), nullptr);
    EXPECT_TRUE(sink.contains("SoftwareVersions: getVersionValue: index is out of range"));
}
