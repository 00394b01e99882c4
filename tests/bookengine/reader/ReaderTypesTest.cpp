/*
 * Checks the basic value types: strings and byte blocks that own their memory, text comparison,
 * number parsing and UTF-8 conversion, image size probing from header bytes, and box geometry.
 * Small builders lay out BMP and JPEG headers byte by byte, and the probe takes over the block
 * made from them. Two themes run through the cases: who frees a buffer, and what happens at the
 * limits of 32-bit numbers.
 */
#include "bookengine/reader/ReaderTypes.h"
#include "bookengine/base/Box.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// A null pointer gets its own marker, so a string that lost its buffer does not pass for an empty
// one.
std::u16string textOf(const WideCString& s) {
    return s.text() ? s.text() : u"<null>";
}

// Default and null construction both give an empty text with a real pointer. A count cuts the
// source, so 3 of "abcdef" is "abc".
TEST(WideCString, ConstructsAndAssigns) {
    EXPECT_EQ(textOf(WideCString()), u"");
    EXPECT_EQ(textOf(WideCString(nullptr)), u"");
    EXPECT_EQ(textOf(WideCString(3, u"abcdef")), u"abc");
    WideCString s(u"hello");
    WideCString copy(s);
    EXPECT_EQ(textOf(copy), u"hello");
    EXPECT_NE(copy.text(), s.text());

    s.assign(nullptr);
    EXPECT_EQ(textOf(s), u"");
    s.assign(u"abc");
    const char16_t* own = s.text();
    // The source is the very buffer being replaced, so it must not be released before it has been
    // read.
    s.assign(own);
    EXPECT_EQ(textOf(s), u"abc");
    s.assign(s);
    EXPECT_EQ(textOf(s), u"abc");
}

TEST(WideCString, AssignFromInsideOwnText) {
    // The tail of the string's own buffer: copied before the buffer goes.
    WideCString s(u"prefix-tail");
    // "prefix-" is 7 units long, so the source starts at "tail" and the count takes its 4 units.
    s.assign(4, s.text() + 7);
    EXPECT_EQ(textOf(s), u"tail");
    s.assign(s.text() + 1);
    EXPECT_EQ(textOf(s), u"ail");
}

TEST(WideCString, AppendTakeCompare) {
    WideCString s(u"ab");
    s.append(WideCString());
    EXPECT_EQ(textOf(s), u"ab");
    s.append(WideCString(u"cd"));
    EXPECT_EQ(textOf(s), u"abcd");

    // take hands the buffer to the caller, who frees it with freeWideText. The string is left with
    // an empty text and not a null pointer, so it stays usable.
    char16_t* taken = s.take();
    EXPECT_EQ(std::u16string(taken), u"abcd");
    freeWideText(taken);
    ASSERT_NE(s.text(), nullptr);
    EXPECT_EQ(textOf(s), u"");

    EXPECT_TRUE(WideCString(u"x") == WideCString(u"x"));
    EXPECT_TRUE(WideCString(u"x") != WideCString(u"xy"));
    // The receiver is the prefix and the argument the longer text: "ab" against "abc" is true and
    // the reverse is false. Swapping the operands changes the answer.
    EXPECT_TRUE(WideCString(u"ab").startsWith(WideCString(u"abc")));
    EXPECT_FALSE(WideCString(u"abc").startsWith(WideCString(u"ab")));
    EXPECT_TRUE(WideCString().startsWith(WideCString(u"a")));
}

// A negative count compares whole texts; a positive one compares that many leading units and fails
// if the texts are shorter, so "ab" with count 3 does not equal itself. Null is not the same as
// empty.
TEST(WideText, EqualsTable) {
    struct Case {
        int n;
        const char16_t* a;
        const char16_t* b;
        bool equal;
    } cases[] = {
        {3, u"abc", u"abd", false}, {3, u"abcx", u"abcy", true}, {3, u"ab", u"ab", false},
        {-1, u"ab", u"ab", true},   {-1, u"ab", u"abc", false},  {0, u"", u"", true},
        {-1, nullptr, u"", false},  {2, u"ab", nullptr, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wideTextEquals(c.n, c.a, c.b), c.equal) << c.n;
}

// Leading spaces and one sign are accepted, but nothing may follow the digits, not even a space.
// Values outside 32 bits fail instead of wrapping, so 2147483647 passes and 2147483648 does not.
TEST(WideText, ParseWholeIntTable) {
    struct Case {
        const char16_t* text;
        bool ok;
        int32_t value;
    } cases[] = {
        {u"42", true, 42},
        {u"  -17", true, -17},
        {u"+5", true, 5},
        {u"2147483647", true, INT32_MAX},
        {u"-2147483648", true, INT32_MIN},
        {u"2147483648", false, 0},
        {u"12 ", false, 0},
        {u"12a", false, 0},
        {u"", false, 0},
        {u"-", false, 0},
        {u" ", false, 0},
        {u"99999999999999999999", false, 0},
    };
    for (const Case& c : cases) {
        int32_t value = 0;
        EXPECT_EQ(parseWholeInt(c.text, &value), c.ok);
        // The value is compared only on success; the table does not say what a failed parse
        // stores.
        if (c.ok) {
            EXPECT_EQ(value, c.value);
        }
    }
}

TEST(WideText, Utf8Conversions) {
    // The conversions return new[] arrays that the caller frees. Empty input still gives an array
    // holding just the terminator, while null input gives null.
    std::unique_ptr<char16_t[]> empty(utf8ToWide(""));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty[0], 0);

    // The three characters take 1, 2 and 4 bytes. The last lies above U+FFFF and becomes two
    // char16_t units.
    std::unique_ptr<char16_t[]> text(utf8ToWide("a\xC3\xA9\xF0\x9F\x98\x80"));
    EXPECT_EQ(std::u16string(text.get()), u"a\u00E9\U0001F600");

    // The lenient conversion replaces what it cannot read (it may take the
    // next byte with a bad lead byte).
    std::unique_ptr<char16_t[]> bad(utf8ToWide("ab\xFF"));
    EXPECT_EQ(std::u16string(bad.get()), u"ab\uFFFD");

    std::unique_ptr<char[]> back(wideToUtf8(u"a\u00E9\U0001F600"));
    EXPECT_EQ(std::string(back.get()), "a\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(utf8ToWide(nullptr), nullptr);
}

TEST(ByteData, CopiesAdoptsAndAssigns) {
    const char bytes[] = "abcdef";
    ByteData data(3, bytes);
    ASSERT_EQ(data.size(), 3);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.data()), 3), "abc");
    EXPECT_NE(static_cast<const void*>(data.data()), static_cast<const void*>(bytes));

    data.assign(data.size(), data.data()); // the held block: nothing happens
    EXPECT_EQ(data.size(), 3);
    // A count of 0 drops the block and leaves a null pointer, although the source pointer is
    // valid.
    data.assign(0, bytes);
    EXPECT_EQ(data.size(), 0);
    EXPECT_EQ(data.data(), nullptr);

    // The size taken from a C string leaves out its terminator.
    ByteData text("xyz");
    EXPECT_EQ(text.size(), 3);
    ByteData other;
    other.assignFrom(text);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(other.data()), 3), "xyz");

    // adopt keeps this very block without copying, so the object now owns it and the test must not
    // delete it.
    uint8_t* block = new uint8_t[2]{7, 8};
    other.adopt(block, 2);
    EXPECT_EQ(other.data(), block);
    // A null block forces the size to 0, whatever count comes with it.
    other.adopt(nullptr, 5);
    EXPECT_EQ(other.size(), 0);
}

IByteData* bytesOf(const std::vector<uint8_t>& bytes) {
    return new ByteData(static_cast<int>(bytes.size()), bytes.data());
}

// Width sits at bytes 18-21 and height at 22-25, lowest byte first, so 26 bytes is the shortest
// header that holds both. With 25 the guard drops the last height byte. The width has no such
// guard, so the size must be at least 22. A height of -480 is stored as 20 FE FF FF.
std::vector<uint8_t> bmpHeader(size_t size, int32_t width, int32_t height) {
    std::vector<uint8_t> b(size, 0);
    b[0] = 'B';
    b[1] = 'M';
    for (int i = 0; i < 4; ++i) {
        b[18 + i] = static_cast<uint8_t>(static_cast<uint32_t>(width) >> (8 * i));
        if (22 + i < static_cast<int>(size))
            b[22 + i] = static_cast<uint8_t>(static_cast<uint32_t>(height) >> (8 * i));
    }
    return b;
}

// SOI, APP0 (length 16), then the given segments.
std::vector<uint8_t> jpegWith(const std::vector<std::vector<uint8_t>>& segments) {
    // The APP0 length counts its own two bytes but not the marker, so the segments begin at offset
    // 2 + 2 + 16 = 20.
    std::vector<uint8_t> b = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10};
    b.resize(4 + 16, 0);
    for (const auto& s : segments)
        b.insert(b.end(), s.begin(), s.end());
    return b;
}

// The length is stored high byte first and includes itself: a body of 65 bytes gives 67.
std::vector<uint8_t> segment(uint8_t marker, std::vector<uint8_t> body) {
    const size_t length = body.size() + 2;
    std::vector<uint8_t> s = {0xFF, marker, static_cast<uint8_t>(length >> 8),
                              static_cast<uint8_t>(length)};
    for (uint8_t b : body)
        s.push_back(b);
    return s;
}

// Height comes before width, both high byte first, so 480 by 640 is written 01 E0 02 80.
std::vector<uint8_t> frame(uint16_t height, uint16_t width) {
    return {8,
            static_cast<uint8_t>(height >> 8),
            static_cast<uint8_t>(height),
            static_cast<uint8_t>(width >> 8),
            static_cast<uint8_t>(width),
            3,
            0,
            0,
            0};
}

// The JPEG rows test the walk over segments. 0xC4 lies among the frame markers but is no frame;
// read as one, its body would give 1792 by 1280. The walk has to skip it by its length and go on
// to 0xC0. It ends at 0xDA, so a frame after that does not count, and a frame whose bytes run out
// gives no result.
TEST(ImageInfo, ProbesTable) {
    // Width and height follow the six signature bytes, lowest byte first: 40 01 is 320 and C8 00
    // is 200.
    const std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 0x40, 0x01, 0xC8, 0x00};
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int32_t type, width, height;
    } cases[] = {
        {"bmp 26 bytes", bmpHeader(26, 640, -480), kImageBmp, 640, -480},
        {"bmp 25 bytes", bmpHeader(25, 640, -480), kImageNone, 0, 0},
        {"gif header", gif, kImageGif, 320, 200},
        {"jpeg sof0 after dht",
         jpegWith({segment(0xDB, std::vector<uint8_t>(65, 0)),
                   segment(0xC4, {0x00, 0x05, 0x00, 0x07, 0, 0, 0}),
                   segment(0xC0, frame(480, 640))}),
         kImageJpeg, 640, 480},
        {"jpeg sos first", jpegWith({segment(0xDA, {0, 0, 0, 0}), segment(0xC0, frame(1, 1))}),
         kImageNone, 0, 0},
        {"jpeg frame cut short", jpegWith({{0xFF, 0xC0, 0x00, 0x11, 8, 0}}), kImageNone, 0, 0},
        {"three bytes", {'B', 'M', 0}, kImageNone, 0, 0},
        {"unknown", {'P', 'N', 'G', 0, 0, 0, 0, 0, 0, 0, 0}, kImageNone, 0, 0},
    };
    for (const Case& c : cases) {
        // The probe owns the block passed in, whether or not it recognises the format; on success
        // the block lives on as source().
        std::unique_ptr<ImageInfo> info(ImageInfo::probe(bytesOf(c.bytes)));
        if (c.type == kImageNone) {
            EXPECT_EQ(info, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(info, nullptr) << c.name;
        EXPECT_EQ(info->type(), c.type) << c.name;
        EXPECT_EQ(info->width(), c.width) << c.name;
        EXPECT_EQ(info->height(), c.height) << c.name;
        ASSERT_NE(info->source(), nullptr);
        EXPECT_EQ(info->source()->size(), static_cast<int32_t>(c.bytes.size()));
    }
    EXPECT_EQ(ImageInfo::probe(nullptr), nullptr);
    EXPECT_EQ(ImageInfo::probe(new ByteData()), nullptr); // released, not leaked
}

// The probe reports the numbers as the header holds them, so callers must ask fitsWithin before
// allocating. It uses the height without its sign, which lets -480 count as 480 rows. INT32_MIN
// has no positive 32-bit counterpart and is refused, as is a zero side.
TEST(ImageInfo, ProbedSizesAreCheckedBeforeUse) {
    std::unique_ptr<ImageInfo> huge(ImageInfo::probe(bytesOf(bmpHeader(26, 0x7FFFFFFF, 2))));
    ASSERT_NE(huge, nullptr);
    EXPECT_EQ(huge->width(), 0x7FFFFFFF); // reported as read
    EXPECT_FALSE(huge->fitsWithin(ImageInfo::kMaxSide));

    std::unique_ptr<ImageInfo> topDown(ImageInfo::probe(bytesOf(bmpHeader(26, 640, -480))));
    uint64_t pixels = 0;
    EXPECT_TRUE(topDown->fitsWithin(ImageInfo::kMaxSide, &pixels));
    EXPECT_EQ(pixels, 640u * 480u);

    std::unique_ptr<ImageInfo> minimum(ImageInfo::probe(bytesOf(bmpHeader(26, 5, INT32_MIN))));
    EXPECT_FALSE(minimum->fitsWithin(ImageInfo::kMaxSide));
    std::unique_ptr<ImageInfo> empty(ImageInfo::probe(bytesOf(bmpHeader(26, 0, 10))));
    EXPECT_FALSE(empty->fitsWithin(ImageInfo::kMaxSide));
}

TEST(Box, DistancesAndOverlaps) {
    const Box box(0, 0, 10, 10);
    // The point is 3 right of and 4 below the box, so 9 + 16 = 25. Points inside give 0.
    EXPECT_EQ(box.squaredDistance(13, 14), 25u);
    EXPECT_EQ(box.squaredDistance(5, 5), 0u);
    EXPECT_EQ(box.squaredDistance(-3, 5), 9u);
    // Far points saturate instead of wrapping round to small distances.
    EXPECT_EQ(Box(INT32_MIN, INT32_MIN, 0, 0).squaredDistance(INT32_MAX, INT32_MAX), 0xFFFFFFFFu);
    // A negative width puts the far edge 2^32 below the start: the gap's
    // square is past 64 bits.
    EXPECT_EQ(Box(INT32_MIN, 0, INT32_MIN, 0).squaredDistance(INT32_MAX, 0), 0xFFFFFFFFu);
    // 0xFFFF squared is the largest square that still fits in 32 bits; one pixel more gives 2^32.
    EXPECT_EQ(box.squaredDistance(10 + 0xFFFF, 0), 0xFFFE0001u);
    EXPECT_EQ(box.squaredDistance(10 + 0x10000, 0), 0xFFFFFFFFu);
    EXPECT_EQ(box.squaredDistance(10 + 0xB505, 10 + 0xB505), 0xFFFFFFFFu); // the sum saturates

    // With no boxes the answer is the saturated maximum. The accessor may return a reference or a
    // pointer.
    std::vector<Box> boxes = {Box(0, 0, 10, 10), Box(20, 0, 5, 5)};
    EXPECT_EQ(Box::nearestDistance(
                  0u, [&](uint32_t i) -> const Box& { return boxes[i]; }, 1, 1),
              0xFFFFFFFFu);
    // The point is 12 from the first box (144) and 3 below the second (9), so the second wins.
    EXPECT_EQ(Box::nearestDistance(
                  2u, [&](uint32_t i) { return &boxes[i]; }, 22, 8),
              9u);

    Box a(0, 0, 10, 10);
    EXPECT_TRUE(a.intersect(Box(5, 5, 10, 10)));
    EXPECT_EQ(a.x, 5);
    EXPECT_EQ(a.width, 5);
    EXPECT_EQ(a.height, 5);
    Box b(0, 0, 10, 10);
    // Boxes that only share an edge do not intersect, and on failure the receiver keeps its old
    // values.
    EXPECT_FALSE(b.intersect(Box(10, 0, 5, 5)));
    EXPECT_EQ(b.width, 10);

    Box target(20, 20, 5, 5);
    // The union is written to the second argument, reaching from 0 to 20 + 5 on both axes.
    Box::unite(Box(0, 0, 10, 10), target);
    EXPECT_EQ(target.x, 0);
    EXPECT_EQ(target.width, 25);
    EXPECT_EQ(target.height, 25);
    EXPECT_TRUE(Box().isEmpty());
    // Empty does not mean without area: a box of zero width and height 1 is not empty.
    EXPECT_FALSE(Box(0, 0, 0, 1).isEmpty());
}

} // namespace
