/*
 * Exercises the Beryl book type end to end: containers are built in memory, written to a temporary
 * directory, opened through openBook, openDocument or a registry, and then queried for metadata,
 * positions and covers. The fixture supplies the directory and the write and open helpers, and
 * hands paths around as UTF-16 because the interfaces take them so. Failure is checked as a null
 * result together with status 2, success as status 0. Files with absurd counts are opened in a
 * child process under a memory limit, so a large allocation there cannot hurt the other tests.
 */
#include "bookengine/session/BerylBookType.h"
#include "bookengine/beryl/BerylLog.h"
#include "bookengine/reader/ReaderTypes.h"
#include "bookengine/registry/BookTypeRegistry.h"
#include "tests/fixtures/beryl/BerylFixtures.h"
#include "tests/fixtures/beryl/QuietLog.h"

#include "tests/support/Sanitizers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/resource.h>

using BerylFixtures::BinXMLWriter;
using BerylFixtures::BookBuilder;

namespace {

using BerylFixtures::QuietLog;

// Widens byte by byte without decoding UTF-8, so it is right only for ASCII, which includes the
// temporary directory's path.
std::u16string wide(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}
// Keeps the low byte of each unit, so it suits ASCII results only. A null pointer gives an empty
// string, which means a comparison with "" accepts both null and empty text.
std::string narrow(const char16_t* s) {
    std::string out;
    for (; s && *s; ++s)
        out += static_cast<char>(*s);
    return out;
}

// Pixel callback for makeJpeg: the value depends on the first argument alone, giving a simple
// ramp.
int flat(int x, int, int) {
    return x * 10;
}

// Exits with the number of files that did not fail with status 2.
[[noreturn]] void openAllUnderMemoryLimit(const std::vector<std::u16string>& paths) {
    // Far less than any of the counts in the files would take.
    rlimit limit;
    // 256u << 20 is 268435456 bytes, or 256 MiB. The hard limit drops along with the soft one, so
    // an ordinary process cannot raise it again; call this only in a process that is about to end.
    limit.rlim_cur = limit.rlim_max = 256u << 20;
    setrlimit(RLIMIT_AS, &limit);
    BerylBookType type;
    int failures = 0;
    for (const auto& p : paths) {
        // Reset for each file, so that a 2 left by the previous one cannot pass for this one's
        // result.
        int32_t status = -1;
        IBookInfo* info = type.openBook(p.c_str(), &status);
        if (info || status != 2)
            ++failures;
        // The caller owns the result. On the expected path it is null and the delete does nothing.
        delete info;
    }
    // An exit status keeps only its low eight bits, so the count is reliable up to 255 files.
    std::exit(failures);
}

// Gives each test its own directory, made before the body runs and removed with its contents
// afterwards.
class BerylBookTypeTest : public testing::Test {
protected:
    void SetUp() override {
        // Process id and test name together keep tests that run in parallel processes out of each
        // other's files.
        m_dir = std::filesystem::temp_directory_path() /
                ("beryl-" + std::to_string(::getpid()) + "-" +
                 testing::UnitTest::GetInstance()->current_test_info()->name());
        // Creates m_dir itself as the missing parent. The subfolder has a space in its name and is
        // used by the file name test.
        std::filesystem::create_directories(m_dir / "some folder");
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    // The stream is a temporary that is closed at the end of its statement, so the bytes are on
    // disk before the path is returned. The name may include a subfolder, but that folder must
    // already exist.
    std::u16string write(const std::string& name, const std::string& bytes) {
        const std::filesystem::path path = m_dir / name;
        std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        return wide(path.string());
    }
    std::u16string writeBook(const std::string& name,
                             const std::vector<std::pair<std::string, std::string>>& metadata) {
        BookBuilder b;
        b.addMetadataRecord(metadata);
        return write(name, b.build());
    }
    // The BerylBookType dies on return while the info lives on, so these tests also require that
    // an info does not depend on the type that made it. The local status stands in when the caller
    // doesn't want one.
    std::unique_ptr<IBookInfo> open(const std::u16string& path, int32_t* status = nullptr) {
        int32_t local = -7;
        BerylBookType type;
        std::unique_ptr<IBookInfo> info(type.openBook(path.c_str(), status ? status : &local));
        return info;
    }

    std::filesystem::path m_dir;
};

} // namespace

// Covers both the fixed accessors and the lookups by name against one table of string values.
TEST_F(BerylBookTypeTest, TitleAuthorAndTheMetadataTable) {
    const auto path = writeBook("book.zbk", {{"Title", "T\xC3\xA9tre"},
                                             {"Authors", "Ann; Bob"},
                                             {"QRID", "q1"},
                                             {"GUID", "g1"},
                                             {"base_language", "fr"},
                                             {"Sample", "1"},
                                             {"ClippingLimit", "25"},
                                             {"firstTOCPage", "3"},
                                             {"bookLength", "1000"},
                                             {"Pages", "12"},
                                             {"Odd", "12x"}});
    int32_t status = -1;
    auto info = open(path, &status);
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(info);
    EXPECT_EQ(std::u16string(info->title()), u"T\u00E9tre");
    EXPECT_EQ(narrow(info->author()), "Ann; Bob");
    EXPECT_EQ(narrow(info->catalogueId()), "q1");
    EXPECT_EQ(narrow(info->uniqueId()), "g1");
    EXPECT_EQ(narrow(info->language()), "fr");
    EXPECT_EQ(narrow(info->mimeType()), "application/x-beryl-ebook");
    EXPECT_EQ(narrow(info->publisher()), "");
    EXPECT_TRUE(info->isSample());
    EXPECT_FLOAT_EQ(info->clippingLimit(), 0.25f);
    EXPECT_TRUE(info->hasTocPage());
    // Locations come from length * 3 / 100 + 1 in whole numbers: 1000 gives 31, and position 999
    // gives 29 + 1 = 30. Position 1001 lies past the end and gives -1.
    EXPECT_EQ(info->bookLength(), 31);
    EXPECT_EQ(info->locationOf(BookPosition(0)), 1);
    EXPECT_EQ(info->locationOf(BookPosition(999)), 30);
    EXPECT_EQ(info->locationOf(BookPosition(1001)), -1);
    // The fraction is signed, (250 - 500) / 1000 = -0.25, so -1 would be a possible answer and
    // -1.1 marks an invalid one.
    EXPECT_FLOAT_EQ(info->rangeFraction(BookPosition(500), BookPosition(250)), -0.25f);
    EXPECT_FLOAT_EQ(info->rangeFraction(BookPosition(), BookPosition(250)), -1.1f);
    EXPECT_EQ(info->metadataText(1), nullptr);
    EXPECT_EQ(info->metadataInt(1), nullptr);
    EXPECT_EQ(info->metadataData(1), nullptr);
    EXPECT_FALSE(info->formatFlagA());
    EXPECT_FALSE(info->formatFlagB());

    // The named lookups return new objects owned by the caller. Text is an array and needs the
    // array form of unique_ptr, while the number is a single int32_t.
    std::unique_ptr<char16_t[]> text(info->namedMetadataText(u"GUID"));
    EXPECT_EQ(narrow(text.get()), "g1");
    EXPECT_EQ(info->namedMetadataText(u"Nothing"), nullptr);
    std::unique_ptr<int32_t> pages(info->namedMetadataInt(u"Pages"));
    ASSERT_TRUE(pages);
    EXPECT_EQ(*pages, 12);
    // "12x" starts with digits but is refused as a whole rather than read as 12.
    EXPECT_EQ(info->namedMetadataInt(u"Odd"), nullptr);
    std::unique_ptr<IByteData> end(info->namedPosition(u"EndPositionId"));
    ASSERT_EQ(end->size(), 8);
    // The position is stored low byte first: 1000 is 0x3E8, so the bytes begin E8 03.
    EXPECT_EQ(end->data()[0], 1000 & 0xFF);
    EXPECT_EQ(end->data()[1], 1000 >> 8);
    EXPECT_EQ(info->namedPosition(u"Other"), nullptr);
}

// Each row sets three values at once, and each is judged separately. A sample is recognised by "1"
// but not "yes"; a limit of 150, -5 or "25%" gives -1.1, while "+100" gives 1.0. A trailing space
// spoils "1000 ", leaving length 0, whereas a real "0" gives 0 * 3 / 100 + 1 = 1. 99999999999 is
// clamped to INT32_MAX before the location is worked out.
TEST_F(BerylBookTypeTest, ValueRulesAndDefaults) {
    struct Case {
        std::string sample, clipping, length;
        bool isSample;
        float limit;
        int64_t bookLength;
    } cases[] = {
        {"yes", "150", "", false, -1.1f, 0},
        {"1", "-5", "1000 ", true, -1.1f, 0},
        {"", "25%", "99999999999", false, -1.1f, int64_t{INT32_MAX} * 3 / 100 + 1},
        {"", "+100", "0", false, 1.0f, 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        const auto path =
            writeBook("v" + std::to_string(n++) + ".zbk", {{"Sample", c.sample},
                                                           {"ClippingLimit", c.clipping},
                                                           {"bookLength", c.length},
                                                           {"Title", "x"}});
        auto info = open(path);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->isSample(), c.isSample) << c.sample;
        EXPECT_FLOAT_EQ(info->clippingLimit(), c.limit) << c.clipping;
        EXPECT_EQ(info->bookLength(), c.bookLength) << c.length;
    }
    // Without "bookLength" the end is no position; a metadata key of the
    // position's name wins.
    const auto path = writeBook("p.zbk", {{"StartPositionId", std::string("ab\0cd", 5)}});
    auto info = open(path);
    std::unique_ptr<IByteData> end(info->namedPosition(u"EndPositionId"));
    ASSERT_EQ(end->size(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(end->data()[i], 0xFF);
    std::unique_ptr<IByteData> start(info->namedPosition(u"StartPositionId"));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(start->data()), start->size()), "ab");
    // With no length known, even position 0 has no location and no fraction can be formed.
    EXPECT_EQ(info->locationOf(BookPosition(0)), -1);
    EXPECT_FLOAT_EQ(info->rangeFraction(BookPosition(0), BookPosition(0)), -1.1f);
}

// Without a title the file name is used, minus its folder and last extension only, so
// "two.dots.zbk" becomes "two.dots". An empty title counts as none.
TEST_F(BerylBookTypeTest, TitleFromTheFileName) {
    const auto path = writeBook("some folder/My Book.zbk", {{"Authors", "Someone"}});
    auto info = open(path);
    ASSERT_TRUE(info);
    EXPECT_EQ(narrow(info->title()), "My Book");
    const auto other = writeBook("some folder/two.dots.zbk", {{"Title", ""}});
    EXPECT_EQ(narrow(open(other)->title()), "two.dots");
}

TEST_F(BerylBookTypeTest, NotABerylBookWritesOneErrorLine) {
    const auto path = write("plain.prc", "Just some text, not a book.\n");
    QuietLog errors(4);
    // Capture starts just before the open and ends right after it, so the single line counted
    // below belongs to this call alone.
    testing::internal::CaptureStderr();
    int32_t status = -1;
    auto info = open(path, &status);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 2);
    EXPECT_FALSE(info);
    // rfind with start 0 matches only at the beginning, which makes this a prefix test.
    EXPECT_EQ(err.rfind("ERROR: Invalid sentinel byte: ", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;

    QuietLog quiet;
    // An absent file and a directory must both fail like a bad file, and so must a null path.
    for (const std::u16string& missing :
         {wide((m_dir / "absent.zbk").string()), wide(m_dir.string())}) {
        status = -1;
        EXPECT_FALSE(open(missing, &status));
        EXPECT_EQ(status, 2);
    }
    BerylBookType type;
    status = -1;
    EXPECT_EQ(type.openBook(nullptr, &status), nullptr);
    EXPECT_EQ(status, 2);
    status = -1;
    EXPECT_EQ(type.openDocument(nullptr, &status), nullptr);
    EXPECT_EQ(status, 2);
}

// The cover must be the stored image byte for byte. A record that is no image, or that cannot be
// read, leaves the book usable: opening still reports 0 and only the cover is lacking.
TEST_F(BerylBookTypeTest, CoverIsReadOnFirstRequest) {
    QuietLog quiet;
    const std::string jpeg = BerylFixtures::makeJpeg(24, 12, 3, flat);
    BookBuilder b;
    b.addMetadataRecord({{"Title", "Covered"}});
    b.addImage(jpeg);
    auto info = open(write("cover.zbk", b.build()));
    ASSERT_TRUE(info);
    ASSERT_TRUE(info->hasCover());
    ASSERT_EQ(info->cover()->size(), static_cast<int32_t>(jpeg.size()));
    EXPECT_EQ(std::memcmp(info->cover()->data(), jpeg.data(), jpeg.size()), 0);

    struct Case {
        const char* what;
        BerylFixtures::Record record;
    };
    BerylFixtures::Record unreadable{"img", jpeg};
    // 1 << 30 points about a gigabyte into a file that is far smaller, so the record is listed but
    // its bytes are not there.
    unreadable.declaredOffset = 1 << 30;
    const Case cases[] = {{"not an image", {"img", "plain bytes"}}, {"unreadable", unreadable}};
    for (const Case& c : cases) {
        BookBuilder nb;
        nb.addMetadataRecord({{"Title", "No cover"}});
        nb.addExtra(c.record);
        int32_t status = -1;
        auto noCover = open(write(std::string(c.what) + ".zbk", nb.build()), &status);
        ASSERT_EQ(status, 0) << c.what;
        EXPECT_FALSE(noCover->hasCover()) << c.what;
        EXPECT_EQ(noCover->cover(), nullptr) << c.what;
    }
}

// The images differ in width, 20 for grey and 30 for colour, so the width tells which record was
// chosen. Index 0 has a colour version and gives 30; index 1 has only the grey one and gives 20;
// index 2 does not exist.
TEST_F(BerylBookTypeTest, DocumentCoversAndMoves) {
    QuietLog quiet;
    const std::string grey = BerylFixtures::makeJpeg(20, 10, 1, flat);
    const std::string colour = BerylFixtures::makeJpeg(30, 15, 3, flat);
    BookBuilder b;
    b.addMetadataRecord({{"Title", "Doc"}, {"bookLength", "1000"}});
    b.addImage(grey);
    b.addImage(grey);
    b.addColor(colour);
    const auto path = write("doc.zbk", b.build());
    BerylBookType type;
    int32_t status = -1;
    std::unique_ptr<IDocument> doc(type.openDocument(path.c_str(), &status));
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(doc);
    EXPECT_EQ(narrow(doc->bookInfo()->title()), "Doc");
    std::unique_ptr<ImageInfo> c0(doc->coverImage(0));
    ASSERT_TRUE(c0);
    EXPECT_EQ(c0->type(), kImageJpeg);
    EXPECT_EQ(c0->width(), 30); // the colour record of the index
    std::unique_ptr<ImageInfo> c1(doc->coverImage(1));
    ASSERT_TRUE(c1);
    EXPECT_EQ(c1->width(), 20);
    EXPECT_EQ(doc->coverImage(2), nullptr);
    EXPECT_EQ(doc->tableOfContents(), nullptr);
    EXPECT_EQ(doc->dictionaries(), nullptr);
    EXPECT_EQ(doc->audioRecord(0), nullptr);
    EXPECT_EQ(doc->videoRecord(0), nullptr);

    // The fraction is of the whole book, and the result is clamped to it: 900 + 500 stops at 1000,
    // 100 - 1000 stops at 0, and 100 + 250 is 350. A start outside 0 to 1000, a fraction of 1.5 or
    // NaN gives -1 instead of being clamped.
    struct Case {
        int64_t position;
        float fraction;
        int64_t expected;
    } cases[] = {{900, 0.5f, 1000}, {100, -1.0f, 0}, {100, 0.25f, 350},       {-1, 0.1f, -1},
                 {1001, 0.0f, -1},  {100, 1.5f, -1}, {100, std::nanf(""), -1}};
    for (const Case& c : cases)
        EXPECT_EQ(doc->moveByFraction(BookPosition(c.position), c.fraction).value(), c.expected)
            << c.position << " " << c.fraction;
}

TEST_F(BerylBookTypeTest, HostileFilesFailQuicklyInLittleMemory) {
    PWG_SKIP_WHEN_SANITIZED("the sanitizer cannot map its own memory under the limit");
    QuietLog quiet;
    std::vector<std::u16string> paths;
    // Writes a container header with one "metadata" entry whose count, offset and size are free to
    // contradict the file.
    auto header = [](int32_t count, int32_t offset, int32_t size) {
        BinXMLWriter w;
        w.sentinel('B').sentinel('Y').sentinel('L').sentinel('0').varint(1).sentinel('c');
        w.string("metadata").varint(count).varint(offset).varint(size).varint(0).sentinel('d');
        return w.bytes;
    };
    paths.push_back(write("entries.zbk", header(0x7FFFFFFF, 0, 4)));
    std::string forty = header(1, 0, 0x7FFFFFFF);
    // Pads the file to exactly 40 bytes while its entry claims 0x7FFFFFFF. The header must not
    // exceed 40 bytes, as the unsigned subtraction would wrap.
    forty += std::string(40 - forty.size(), 'x');
    paths.push_back(write("size.zbk", forty));
    auto metadata = [](const std::string& data) {
        return BerylFixtures::buildContainer({{"metadata", data}});
    };
    // Tries the largest positive value and a negative one, first as the number of pairs when one
    // is present, then as the length of a key that has three bytes.
    for (int32_t n : {0x7FFFFFFF, -1}) {
        BinXMLWriter pairs;
        pairs.varint(n).string("k").string("v");
        paths.push_back(write("pairs" + std::to_string(n) + ".zbk", metadata(pairs.bytes)));
        BinXMLWriter length;
        length.varint(1).varint(n).raw("key");
        paths.push_back(write("length" + std::to_string(n) + ".zbk", metadata(length.bytes)));
    }
    BinXMLWriter array;
    array.sentinel('v').varint(0x7FFFFFFF).varint(0);
    paths.push_back(write("array.zbk", BerylFixtures::buildContainer({{"metadata", array.bytes}})));

    // The limit applies to the child process only. Code 0 means each file gave no info and status
    // 2; an allocation failure that escaped as an exception would end the child abnormally and
    // fail the test.
    EXPECT_EXIT(openAllUnderMemoryLimit(paths), testing::ExitedWithCode(0), "");
}

// Opens through the registry instead of directly, and expects the same status and metadata to come
// back.
TEST_F(BerylBookTypeTest, ThroughTheRegistryAfterAnotherType) {
    const auto path = writeBook("reg.zbk", {{"Title", "Registered"}, {"Authors", "Me"}});
    BookTypeRegistry registry;
    registry.append(new BerylBookType);
    int32_t status = -1;
    std::unique_ptr<IBookInfo> info(registry.openBook(path.c_str(), &status));
    ASSERT_TRUE(info);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(narrow(info->author()), "Me");
}

// The title was loaded during the open and survives the cut, while the picture is read later and
// is gone.
TEST_F(BerylBookTypeTest, FileCutShortWhileOpen) {
    QuietLog quiet;
    BookBuilder b;
    // A long value puts the picture beyond what the first reads buffered.
    b.addMetadataRecord({{"Title", "Cut"}, {"Long", std::string(200000, 'x')}});
    b.addImage(BerylFixtures::makeJpeg(16, 16, 1, flat));
    const auto path = write("cut.zbk", b.build());
    auto info = open(path);
    ASSERT_TRUE(info);
    // Must follow the open and precede the first request for the cover, which would otherwise find
    // the picture still in the file.
    std::filesystem::resize_file(m_dir / "cut.zbk", 20);
    EXPECT_FALSE(info->hasCover());
    EXPECT_EQ(narrow(info->title()), "Cut");
}
