/*
 * Checks the small value types and shared rules behind the reader's interface: book positions and
 * ranges, the defaults and ownership rules of BookInfo, moving by a fraction of the book, and text
 * conversions. Positions are signed 64-bit numbers with -1 for "none", and fractions are measured
 * against the book length, with -1.1 as the answer when there is none to give. TestBookInfo
 * supplies the methods a format must define and passes the position questions on to helpers of its
 * base class, so those helpers are what the tests exercise. Byte results are handed to the caller,
 * who must delete them.
 */
#include "bookengine/base/EncodedString.h"
#include "bookengine/reader/BookInfo.h"
#include "bookengine/reader/BookPosition.h"
#include "bookengine/reader/IDocument.h"
#include "bookengine/reader/ReaderConversions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

// Takes ownership of data and deletes it once the bytes are copied. A null pointer is not allowed,
// so results that may be null are compared with nullptr instead.
std::vector<uint8_t> bytesOf(IByteData* data) {
    std::unique_ptr<IByteData> owned(data);
    return std::vector<uint8_t>(owned->data(), owned->data() + owned->size());
}

TEST(BookPosition, DefaultIsNoPositionAndComparesSigned) {
    EXPECT_EQ(BookPosition(), BookPosition());
    EXPECT_EQ(BookPosition(), BookPosition(-1));
    EXPECT_EQ(BookPosition(), kNoBookPosition);
    EXPECT_FALSE(BookPosition().isValid());
    // Values beyond 32 bits: an unsigned 32-bit comparison would see 0 and 0xFFFFFFFF here and
    // turn the order round.
    EXPECT_GT(BookPosition(int64_t{1} << 32), BookPosition((int64_t{1} << 32) - 1));
    // As unsigned numbers -2 would be the greater of the two.
    EXPECT_LT(BookPosition(-2), BookPosition(0));
    EXPECT_LE(BookPosition(3), BookPosition(3));
    EXPECT_GE(BookPosition(4), BookPosition(3));
    EXPECT_NE(BookPosition(4), BookPosition(3));

    BookPosition p(7);
    const BookPosition& alias = p;
    p = alias;
    EXPECT_EQ(p.value(), 7);
    BookPosition copy = p;
    copy.setValue(9);
    EXPECT_EQ(p.value(), 7); // copies are independent
    copy.invalidate();
    EXPECT_EQ(copy, kNoBookPosition);
}

TEST(BookPosition, ByteFormIsLittleEndian) {
    EXPECT_EQ(bytesOf(BookPosition(0x0102030405060708).toByteData()),
              (std::vector<uint8_t>{8, 7, 6, 5, 4, 3, 2, 1}));
    // -1 has all bits set, so "no position" still gives eight bytes, each 0xFF, and not a null
    // result.
    EXPECT_EQ(bytesOf(BookPosition().toByteData()), std::vector<uint8_t>(8, 0xFF));
}

TEST(BookPosition, RangeTakesItsStartFromTheFirstEnd) {
    BookPositionRange range;
    EXPECT_TRUE(range.isEmpty());
    // The range has no start yet, so the first end becomes the start as well. The second call
    // moves only the end, and the start stays at 10.
    range.setEnd(BookPosition(10));
    EXPECT_EQ(range.start.value(), 10);
    range.setEnd(BookPosition(20));
    EXPECT_EQ(range.start.value(), 10);
    EXPECT_EQ(range.end.value(), 20);
}

// A format in its least form: the rules shared by both formats.
class TestBookInfo : public BookInfo {
public:
    char16_t* metadataText(int32_t) override { return nullptr; }
    char16_t* namedMetadataText(const char16_t*) override { return nullptr; }
    int32_t* metadataInt(int32_t) override { return nullptr; }
    int32_t* namedMetadataInt(const char16_t*) override { return nullptr; }
    IByteData* metadataData(int32_t) override { return nullptr; }
    IByteData* namedPosition(const char16_t* name) override { return standardNamedPosition(name); }
    float rangeFraction(const BookPosition& start, const BookPosition& end) override {
        return fractionBetween(start, end);
    }
    int64_t locationOf(const BookPosition& position) override {
        return locationFor(position, 2, 300);
    }
    bool formatFlagA() override { return false; }
    bool formatFlagB() override { return false; }
};

// Counts its destructions, to see who destroys the cover.
class CountedBytes : public ByteData {
public:
    // The counter is borrowed and written in the destructor, so it must outlive the object.
    explicit CountedBytes(int* deaths) : ByteData("c"), m_deaths(deaths) {}
    ~CountedBytes() override { ++*m_deaths; }

private:
    int* m_deaths;
};

TEST(BookInfo, DefaultsOfAFreshInfo) {
    TestBookInfo info;
    IBookInfo& face = info;
    // Unset texts are empty strings, not null, so callers can read them without a check.
    for (const char16_t* text :
         {face.title(), face.author(), face.publisher(), face.publicationDate(), face.catalogueId(),
          face.uniqueId(), face.language(), face.mimeType()}) {
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text[0], 0);
    }
    EXPECT_FALSE(face.isSample());
    EXPECT_FALSE(face.secondFlag());
    EXPECT_FALSE(face.hasCover());
    EXPECT_FALSE(face.hasTocPage());
    EXPECT_FALSE(face.isDictionary());
    // The same -1.1 that rangeFraction gives for "no answer". It lies outside -1 to 1, the span of
    // real fractions, so it cannot be mistaken for one.
    EXPECT_FLOAT_EQ(face.clippingLimit(), -1.1f);
    EXPECT_EQ(face.bookLength(), 0);
    EXPECT_EQ(face.cover(), nullptr);
}

TEST(BookInfo, SettersCopyAndTheCoverIsOwned) {
    int deaths = 0;
    {
        auto* info = new TestBookInfo;
        std::u16string title = u"Title";
        info->setTitle(title.c_str());
        // Changing the source afterwards shows that the setter took a copy.
        title[0] = u'X';
        EXPECT_EQ(std::u16string(info->title()), u"Title");
        // The argument points into the text being replaced, so the setter must not free or
        // overwrite the old text before it has read the new one.
        info->setTitle(info->title()); // its own text: unchanged
        EXPECT_EQ(std::u16string(info->title()), u"Title");
        info->setAuthor(nullptr);
        EXPECT_EQ(std::u16string(info->author()), u"");

        // The percentage is stored as a fraction, 40 as 0.4. The 140 below is out of range and
        // ignored, so the earlier 0.4 stays.
        info->setClippingPercentage(40);
        EXPECT_FLOAT_EQ(info->clippingLimit(), 0.4f);
        info->setClippingPercentage(140);
        EXPECT_FLOAT_EQ(info->clippingLimit(), 0.4f);

        // The info takes over the cover. Setting a second one destroys the first at once, giving
        // one death; deleting the info destroys the second, giving two.
        info->setCover(new CountedBytes(&deaths));
        EXPECT_TRUE(info->hasCover());
        info->setCover(new CountedBytes(&deaths));
        EXPECT_EQ(deaths, 1);
        IBookInfo* face = info;
        delete face; // through the interface, as every owner does
    }
    EXPECT_EQ(deaths, 2);
}

TEST(BookInfo, PositionServices) {
    TestBookInfo info;
    info.setBookLength(1000);
    // The distance is signed and divided by the length: (250 - 500) / 1000 = -0.25. Both ends must
    // lie from 0 to the length, so 1000 is accepted and 1001 gives -1.1.
    EXPECT_FLOAT_EQ(info.rangeFraction(BookPosition(500), BookPosition(250)), -0.25f);
    EXPECT_FLOAT_EQ(info.rangeFraction(BookPosition(0), BookPosition(1000)), 1.0f);
    EXPECT_FLOAT_EQ(info.rangeFraction(BookPosition(), BookPosition(250)), -1.1f);
    EXPECT_FLOAT_EQ(info.rangeFraction(BookPosition(0), BookPosition(1001)), -1.1f);

    EXPECT_EQ(info.locationOf(BookPosition(1001)), kNoPosition);
    EXPECT_EQ(info.locationOf(BookPosition(-5)), kNoPosition);
    EXPECT_EQ(info.locationOf(BookPosition(300)), 3);

    // The end position is the book length: 1000 is 0x03E8, stored low byte first as E8 03.
    EXPECT_EQ(bytesOf(info.namedPosition(u"EndPositionId")),
              (std::vector<uint8_t>{0xE8, 0x03, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(bytesOf(info.namedPosition(u"StartPositionId")), std::vector<uint8_t>(8, 0));
    EXPECT_EQ(info.namedPosition(u"Other"), nullptr);

    // With a length of 0 there is nothing to divide by, so even the range from 0 to 0 has no
    // fraction.
    TestBookInfo empty;
    EXPECT_FLOAT_EQ(empty.rangeFraction(BookPosition(0), BookPosition(0)), -1.1f);
}

// The move adds fraction times the length of 1000 and cuts the result to the book: 900 + 500
// becomes 1000, and 100 - 1000 becomes 0. A fraction beyond -1 or 1 gives -1 instead, as does an
// invalid start. NaN compares false with everything, so a plain "too small or too large" test
// would let it through.
TEST(IDocument, MoveByFractionTable) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        int64_t position;
        float fraction;
        int64_t result;
    } cases[] = {
        {100, 0.5f, 600}, {500, -0.25f, 250}, {900, 0.5f, 1000},
        {100, -1.0f, 0},  {100, 1.5f, -1},    {100, -1.01f, -1},
        {-1, 0.1f, -1},   {100, nan, -1},     {100, std::numeric_limits<float>::infinity(), -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(movePositionByFraction(BookPosition(c.position), c.fraction, 1000).value(),
                  c.result)
            << c.position << " " << c.fraction;
}

TEST(ReaderConversions, WideAndEncodedTexts) {
    // The temporary returned by toWideCString lives to the end of the full expression, which is
    // long enough for u16string to copy its text.
    EXPECT_EQ(std::u16string(toWideCString(WideString(u"abc")).text()), u"abc");
    EXPECT_EQ(std::u16string(toWideCString(WideString()).text()), u"");

    EncodedString utf8("h\xC3\xA9llo");
    // The window runs from byte 1 up to, but not including, byte 4: C3 A9 is one character,
    // followed by a single l.
    utf8.selectBytes(1, 4); // the read window only
    EXPECT_EQ(std::u16string(toWideCString(utf8).text()), u"\u00E9l");

    EncodedString secret("pass");
    // The wipe flag must not affect the converted text, which is still read in full.
    secret.setWipeOnFree(true);
    EXPECT_EQ(std::u16string(toWideCString(secret).text()), u"pass");

    EncodedString wide = encodedFromWideText(u"w\u00FC");
    EXPECT_EQ(wide.codePage(), 65002);
    EXPECT_EQ(std::u16string(toWideCString(wide).text()), u"w\u00FC");

    // A null pointer gives an empty string.
    EXPECT_TRUE(makeWideString(nullptr).isEmpty());
    EXPECT_EQ(makeWideString(u"xy").length(), 2u);
}

} // namespace
