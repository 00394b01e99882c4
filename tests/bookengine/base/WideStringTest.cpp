/*
 * Tests a UTF-16 string whose copies and substrings share one counted buffer and detach from it
 * before a change, along with the pool that packs strings into common blocks and the character
 * tables behind case and class lookups. Many tests look at the buffer pointer and its reference
 * count as well as the text, since a needless copy or a lost reference would not show in the text.
 * Expected values are spelled out, including the code page 1252 results that differ from plain
 * Unicode rules.
 */
#include "bookengine/base/WideString.h"
#include "bookengine/base/CharProperties.h"
#include "bookengine/base/EncodedString.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// An empty string can have no buffer, so its data pointer is not used.
std::u16string text(const WideString& s) {
    return s.isEmpty() ? std::u16string() : std::u16string(s.data(), s.length());
}

WideString wide(const std::u16string& s) {
    WideString out;
    out.append(s.data(), static_cast<uint32_t>(s.size()));
    return out;
}

TEST(WideString, CopiesShareAndChangesDetach) {
    WideString original(u"hello world");
    WideString copy(original);
    WideString part;
    // A substring is another window on the same buffer, which makes three owners. Each change
    // below detaches one of them, and the count falls from 3 to 2 to 1.
    original.substring(part, 6, 5);
    EXPECT_EQ(original.buffer(), copy.buffer());
    EXPECT_EQ(original.buffer(), part.buffer());
    EXPECT_EQ(original.buffer()->refCount, 3);
    EXPECT_EQ(text(part), u"world");

    ASSERT_TRUE(part.append(u"!", 1));
    EXPECT_NE(part.buffer(), original.buffer());
    EXPECT_EQ(text(part), u"world!");
    EXPECT_EQ(text(original), u"hello world");
    EXPECT_EQ(original.buffer()->refCount, 2);

    ASSERT_TRUE(copy.replaceChar(u'o', u'0', 10));
    EXPECT_EQ(text(copy), u"hell0 w0rld");
    EXPECT_EQ(text(original), u"hello world");
    EXPECT_EQ(original.buffer()->refCount, 1);
}

// A string taking another text of the buffer it already shares (by
// substring, assignment or reshare) keeps its one reference: the count
// stays, and a change still detaches.
TEST(WideString, RetakingTextOfTheSharedBufferKeepsTheCount) {
    WideString original(u"hello world");
    WideString part;
    original.substring(part, 0, 5);
    // The part already owns a reference to this buffer, so moving its window must neither add a
    // second one nor drop the first.
    original.substring(part, 6, 5);
    EXPECT_EQ(text(part), u"world");
    EXPECT_EQ(original.buffer()->refCount, 2);
    part = original;
    EXPECT_EQ(text(part), u"hello world");
    part.assign(part);
    EXPECT_EQ(text(part), u"hello world");
    EXPECT_EQ(original.buffer()->refCount, 2);
    // Units 4 to 6 of "hello world" are "o w".
    EXPECT_TRUE(part.reshare(original, 4, 3));
    EXPECT_EQ(text(part), u"o w");
    EXPECT_EQ(original.buffer()->refCount, 2);
    WideString other(u"x");
    // Resharing works only between strings that already share a buffer; otherwise it returns false
    // and leaves the text alone.
    EXPECT_FALSE(other.reshare(original, 0, 1));
    EXPECT_EQ(text(other), u"x");
    EXPECT_EQ(original.buffer()->refCount, 2);

    // Source and target are the same object: only its window changes, and the buffer keeps both
    // owners until the part detaches below.
    original.substring(original, 6, 5);
    EXPECT_EQ(text(original), u"world");
    ASSERT_TRUE(part.append(u"!", 1));
    EXPECT_EQ(text(part), u"o w!");
    EXPECT_EQ(text(original), u"world");
    EXPECT_EQ(original.buffer()->refCount, 1);
}

TEST(WideString, SubstringsTrimsAndEmptyResultsCopyNothing) {
    WideString s(u"\u00a0 x \t");
    const WideStringBuffer* buffer = s.buffer();
    WideString both(s);
    // True trims both ends, false only the start. The no-break space counts as a blank.
    both.trim(true);
    EXPECT_EQ(text(both), u"x");
    EXPECT_EQ(both.buffer(), buffer);
    WideString leading(s);
    leading.trim(false);
    EXPECT_EQ(text(leading), u"x \t");
    WideString blank(u" \t");
    // A string trimmed to nothing lets go of its buffer.
    blank.trim(true);
    EXPECT_TRUE(blank.isEmpty());
    EXPECT_EQ(blank.buffer(), nullptr);
}

TEST(WideString, AppendOfItsOwnText) {
    WideString s(u"abc");
    ASSERT_TRUE(s.append(s));
    EXPECT_EQ(text(s), u"abcabc");
    // The source points into the string's own buffer, so its units have to be copied before that
    // buffer is moved or freed.
    ASSERT_TRUE(s.append(s.data() + 1, 2));
    EXPECT_EQ(text(s), u"abcabcbc");
    // Takes "bc" from the string's own end, at index 6, and puts it in front; shifting the text
    // must not spoil the source first.
    ASSERT_TRUE(s.insert(0, s.data() + 6, 2));
    EXPECT_EQ(text(s), u"bcabcabcbc");
}

TEST(WideString, AttachedTextIsCopiedBeforeAChange) {
    // The array has room for five units and the terminator only. An append in place would
    // overwrite that terminator.
    char16_t external[] = u"fixed";
    WideString s;
    ASSERT_TRUE(s.attach(external, 5));
    ASSERT_TRUE(s.appendChar(u'!'));
    EXPECT_EQ(text(s), u"fixed!");
    EXPECT_EQ(std::u16string(external), u"fixed");
}

TEST(WideString, FormatArgs) {
    const WideString args[] = {
        WideString(u"a"), WideString(u"b"), WideString(u"c"), WideString(u"d"), WideString(u"e"),
        WideString(u"f"), WideString(u"g"), WideString(u"h"), WideString(u"i"), WideString(u"j")};
    // %1 to %9 pick an argument and %0 the tenth; %% gives one percent sign. A percent sign
    // followed by something else, or by nothing, stays as it is.
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"%2-%1", u"b-a"}, {u"%0", u"j"},     {u"100%%", u"100%"},
        {u"50%", u"50%"},   {u"%x%1", u"%xa"}, {u"", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.first.begin(), c.first.end()));
        WideString out;
        ASSERT_TRUE(wide(c.first).formatArgs(args, 10, out));
        EXPECT_EQ(text(out), c.second);
    }
    WideString out;
    // Only three arguments are announced, so %5 gives no text even though the array holds more.
    ASSERT_TRUE(WideString(u"<%5>").formatArgs(args, 3, out));
    EXPECT_EQ(text(out), u"<>");
}

TEST(WideString, CompareAndFind) {
    WideString abc(u"abc");
    EXPECT_EQ(abc.compareText(u"ab", 2, false), 1);
    // With true only the given length is compared, so "ab" equals the start of "abc".
    EXPECT_EQ(abc.compareText(u"ab", 2, true), 0);
    EXPECT_EQ(abc.compareText(u"abd", 3, false), -1);
    EXPECT_EQ(abc.compareText(u"abcd", 4, false), -1);
    EXPECT_EQ(abc.compareText(u"abc", 3, false), 0);
    EXPECT_EQ(WideString(u"\u00e9").compareText(u"z", 1, false), 1); // unsigned units

    WideString hay(u"abcabd");
    EXPECT_EQ(hay.find(WideString(u"abd"), 0), 3u);
    // A miss returns the length, here 6. An empty needle is found at 0 whatever the start, and a
    // start past the end comes back unchanged.
    EXPECT_EQ(hay.find(WideString(u"abx"), 0), 6u);
    EXPECT_EQ(hay.find(WideString(u"bdz"), 0), 6u); // runs past the end
    EXPECT_EQ(hay.find(WideString(), 2), 0u);
    EXPECT_EQ(hay.find(WideString(u"a"), 9), 9u);
    EXPECT_EQ(hay.indexOf('d', 0), 5u);
    EXPECT_EQ(hay.indexOf('z', 0), 6u);
    uint32_t index = 0;
    // The last argument is an end that is not searched: the d stands at index 5, just outside.
    EXPECT_FALSE(hay.findChar(0, 'd', &index, 5));
    EXPECT_EQ(hay.countChar('a'), 2u);
}

TEST(WideString, Numbers) {
    struct Case {
        std::u16string input;
        uint32_t radix;
        bool ok;
        uint32_t value;
    };
    // The whole text must consist of digits of the radix and fit 32 bits: 4294967295 is the last
    // value accepted.
    const Case unsignedCases[] = {
        {u"FF", 16, true, 255},
        {u"ff", 16, true, 255},
        {u"4294967295", 10, true, 0xFFFFFFFFu},
        {u"4294967296", 10, false, 0},
        {u"", 10, false, 0},
        {u"12a", 10, false, 0},
        {u"1", 0, false, 0},
    };
    for (const Case& c : unsignedCases) {
        SCOPED_TRACE(std::string(c.input.begin(), c.input.end()));
        uint32_t value = 7;
        EXPECT_EQ(wide(c.input).toUnsigned(c.radix, &value), c.ok);
        if (c.ok) {
            EXPECT_EQ(value, c.value);
        }
    }
    struct IntCase {
        std::u16string input;
        bool ok;
        int32_t value;
    };
    // Blanks may follow the sign but not come before it. The digits are limited to 2147483647 for
    // either sign, so -2147483648 is refused.
    const IntCase intCases[] = {
        {u"-  12", true, -12},
        {u" -12", false, 0},
        {u"2147483648", false, 0},
        {u"2147483647", true, 2147483647},
        {u"-2147483647", true, -2147483647},
        {u"-2147483648", false, 0},
        {u"+7", true, 7},
        {u"-", false, 0},
    };
    for (const IntCase& c : intCases) {
        SCOPED_TRACE(std::string(c.input.begin(), c.input.end()));
        int32_t value = 0;
        EXPECT_EQ(wide(c.input).toInt(&value, 10), c.ok);
        if (c.ok) {
            EXPECT_EQ(value, c.value);
        }
    }
    WideString out;
    out.appendNumber(0, 16);
    out.appendChar(' ');
    out.appendNumber(255, 16);
    out.appendChar(' ');
    out.appendNumber(255, 2);
    out.appendChar(' ');
    // The smallest int, written as a subtraction because 2147483648 does not fit an int literal.
    // Its negation does not fit either, yet it has to print correctly, though toInt refuses that
    // text.
    out.appendInt(-2147483647 - 1);
    EXPECT_EQ(text(out), u"0 FF 11111111 -2147483648");
}

TEST(WideString, UrlEscape) {
    // A unit below 0x100 is escaped as one byte, so U+00E9 gives %E9 and not its UTF-8 bytes;
    // U+4E00 does not fit a byte and stays.
    WideString encoded(u"a b/\u00e9\u4e00~");
    ASSERT_TRUE(encoded.urlEscape(true, true));
    EXPECT_EQ(text(encoded), u"a%20b%2F%E9\u4e00~");

    // Decoding turns a plus sign into a space. A percent sign with fewer than two characters after
    // it is dropped and the rest kept: "5%A" gives "5A".
    const std::pair<std::u16string, std::u16string> decoded[] = {
        {u"a+b%41", u"a bA"},
        {u"50%", u"50"},
        {u"5%A", u"5A"},
        {u"plain", u"plain"},
    };
    for (const auto& c : decoded) {
        WideString s = wide(c.first);
        ASSERT_TRUE(s.urlEscape(false, true));
        EXPECT_EQ(text(s), c.second);
    }
    // Exactly two hexadecimal digits: a sign is not one.
    for (const std::u16string bad : {u"%G1", u"%+F", u"%-1", u"x%1 "}) {
        WideString s = wide(bad);
        EXPECT_FALSE(s.urlEscape(false, true));
        // A failed decoding leaves the text as it was, including any part before the bad escape.
        EXPECT_EQ(text(s), bad);
    }
}

TEST(WideString, LowerCaseFoldsThroughCodePage1252) {
    // The Greek and Chinese characters and the euro sign have no lower case here and pass through.
    WideString s(u"ABC \u00c9\u0141\u0160\u0178\u20ac\u4e00\u03a9");
    ASSERT_TRUE(s.toLowerCase());
    // Letters outside 1252 become their base letter's lower case; the code
    // page's own 0x80-0x9F letters stay Unicode characters.
    EXPECT_EQ(text(s), u"abc \u00e9l\u0161\u00ff\u20ac\u4e00\u03a9");
}

TEST(WideString, EditingAndCopyingOut) {
    WideString s(u"abcdef");
    // The arguments are a start and a number of units; the three calls cut from the middle, the
    // end and the start.
    ASSERT_TRUE(s.remove(1, 2));
    EXPECT_EQ(text(s), u"adef");
    ASSERT_TRUE(s.remove(3, 1));
    EXPECT_EQ(text(s), u"ade");
    ASSERT_TRUE(s.remove(0, 1));
    EXPECT_EQ(text(s), u"de");
    WideString shared(u"x?y??z");
    WideString other(shared);
    ASSERT_TRUE(shared.removeQuestionMarks());
    EXPECT_EQ(text(shared), u"xyz");
    EXPECT_EQ(text(other), u"x?y??z");

    char16_t buffer[4];
    // The size includes the terminator: four units hold "abc" and the zero. False reports that the
    // text was cut, or that there was no room even for the terminator.
    EXPECT_FALSE(WideString(u"abcdef").copyOut(4, buffer, true));
    EXPECT_EQ(std::u16string(buffer), u"abc");
    EXPECT_TRUE(WideString(u"abc").copyOut(4, buffer, true));
    EXPECT_FALSE(WideString(u"abc").copyOut(0, buffer, true));
    char narrow[2];
    EXPECT_FALSE(WideString(u"abc").copyOutNarrow(2, narrow));
    // The byte must not be sign-extended: it gives 0xE9, not 0xFFE9.
    EXPECT_EQ(WideString(1, "\xE9").firstChar(), 0xE9);
    EXPECT_EQ(WideString(u"\u00a9").lastChar(), 0xA9);
    EXPECT_EQ(WideString().lastChar(), 0);
    // The caller owns the returned array and must free it with delete[].
    char16_t* copy = WideString(u"hi").toNewCString();
    EXPECT_EQ(std::u16string(copy), u"hi");
    delete[] copy;
}

TEST(WideString, Utf8AndEncodedText) {
    WideString s;
    // The last four bytes are one character beyond 16 bits, which takes a surrogate pair in the
    // string and must become one four-byte sequence again.
    ASSERT_TRUE(s.fromUtf8("caf\xC3\xA9 \xF0\x9F\x98\x80"));
    EXPECT_EQ(text(s), u"caf\u00e9 \U0001F600");
    std::string utf8;
    s.toUtf8(utf8);
    EXPECT_EQ(utf8, "caf\xC3\xA9 \xF0\x9F\x98\x80");

    EncodedString encoded;
    encoded.setText(reinterpret_cast<const uint8_t*>("x\xE9y"), 3, 1252);
    // Only the selected bytes 1 and 2 are taken, decoded through code page 1252.
    encoded.selectBytes(1, 3);
    ASSERT_TRUE(s.assign(encoded));
    EXPECT_EQ(text(s), u"\u00e9y");
    EncodedString empty;
    EXPECT_TRUE(s.assign(empty));
    EXPECT_TRUE(s.isEmpty());
}

TEST(WideStringPool, PacksStringsWithoutSplittingThem) {
    WideStringPool pool;
    // Blocks of eight units: 3 + 4 fill seven, so the next three do not fit and start a new block.
    // The first block lives on through the references of the strings stored in it.
    pool.reset(8);
    WideString a(u"abc");
    WideString b(u"defg");
    WideString c(u"hij");
    WideString big(u"0123456789");
    pool.store(a);
    pool.store(b);
    EXPECT_EQ(a.buffer(), b.buffer());
    EXPECT_EQ(pool.used(), 7);
    pool.store(c); // does not fit in the last unit: a new block
    EXPECT_NE(c.buffer(), a.buffer());
    EXPECT_EQ(pool.used(), 3);
    EXPECT_EQ(text(a), u"abc");
    EXPECT_EQ(text(b), u"defg");
    EXPECT_EQ(text(c), u"hij");
    // A second owner, so that the store has something to unshare.
    WideString bigCopy(big);
    pool.store(big); // too big for a block: only made unshared
    EXPECT_NE(big.buffer(), bigCopy.buffer());
    EXPECT_NE(big.buffer(), pool.block().buffer());
    EXPECT_EQ(text(big), u"0123456789");
    // A stored string is changed on a copy of its own.
    ASSERT_TRUE(a.append(u"!", 1));
    EXPECT_EQ(text(b), u"defg");
}

TEST(CharProperties, ClassesCategoriesAndCase) {
    EXPECT_EQ(charClass(u'a'), kCharClassVowel);
    EXPECT_EQ(charClass(u'b'), kCharClassConsonant);
    EXPECT_EQ(charClass(u' '), kCharClassSpace);
    EXPECT_EQ(charClass(0x4E00), kCharClassPunctuation); // through byte 0x95
    EXPECT_EQ(charCategory(u'7'), kCategoryDigit);
    // A superscript two is a number by category but not a digit.
    EXPECT_EQ(charCategory(0xB2), kCategoryOtherNumber);
    EXPECT_EQ(charCategory(0x20AC), kCategoryCurrency);
    EXPECT_TRUE(isDigitChar(u'0'));
    EXPECT_FALSE(isDigitChar(0xB2));
    EXPECT_EQ(toLowerChar(0x0141), u'l');   // ICU would give U+0142
    EXPECT_EQ(toLowerChar(0x4E00), 0x4E00); // no mapping: unchanged
    EXPECT_EQ(toLowerChar(0x0160), 0x9A);   // forms are code-page codes
    // The result is not always a code-page code: this one is the Greek capital Mu, while the next
    // is 0x9F, the 1252 code of U+0178.
    EXPECT_EQ(toUpperChar(0xB5), 0x039C);
    EXPECT_EQ(toUpperChar(0xFF), 0x9F);
    EXPECT_EQ(baseLetter(0xE9), u'e');
    // Superscript one reduces to the digit 1, while the ligature 0xC6 has no single base letter
    // and comes back unchanged.
    EXPECT_EQ(baseLetter(0xB9), u'1');
    EXPECT_EQ(baseLetter(0xC6), 0xC6);
    EXPECT_TRUE(isIdentifierStart(u'_'));
    EXPECT_FALSE(isIdentifierStart(u'1'));
    EXPECT_TRUE(isIdentifierChar(u'1'));
}

} // namespace
