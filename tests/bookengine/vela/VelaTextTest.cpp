// Text access of VELA books opened from real files: whole texts read chunk
// by chunk for each compression, code page and trailing-entry layout, the
// position mapping, the caches, variable records, navigation entries, break
// positions and the index lookups.

#include "bookengine/base/CodePage.h"
#include "bookengine/base/RecordDatabase.h"
#include "bookengine/base/Utf8Transcode.h"
#include "bookengine/vela/IndexReader.h"
#include "bookengine/vela/VelaBook.h"
#include "bookengine/vela/VelaBookInfo.h"
#include "tests/bookengine/vela/VelaTestSupport.h"
#include "tests/fixtures/indx/IndxWriter.h"
#include "tests/fixtures/vela/VelaBookWriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using fixtures::Bytes;
using fixtures::Compression;
using fixtures::VelaBookSpec;

namespace {

struct BookDeleter {
    void operator()(VelaBook* book) const { delete book; }
};
using BookPtr = std::unique_ptr<VelaBook, BookDeleter>;

BookPtr openBook(const std::string& path) {
    VelaBook* book = nullptr;
    RecordDatabase* database = nullptr;
    const std::u16string wide(path.begin(), path.end());
    EXPECT_EQ(openVelaBook(&book, wide.c_str(), &database), 0) << path;
    return BookPtr(book);
}

std::u16string unitsOf(const std::string& bytes, int32_t codePage) {
    if (bytes.empty())
        return {};
    std::u16string out(bytes.size() * 2 + 2, u'\0');
    uint32_t size = static_cast<uint32_t>(out.size() * 2);
    EXPECT_FALSE(codePageToWide(static_cast<uint32_t>(bytes.size()),
                                reinterpret_cast<const uint8_t*>(bytes.data()), codePage,
                                out.data(), &size));
    out.resize(size / 2);
    return out;
}

// The whole text, chunk after chunk.
std::u16string readAll(VelaBook& book) {
    std::u16string text;
    int32_t position = 0;
    const int32_t length = book.textLength();
    while (position < length) {
        TextChunk chunk;
        if (!book.textChunkAt(position, &chunk, 0, 0)) {
            ADD_FAILURE() << "no chunk at " << position;
            break;
        }
        EXPECT_LE(chunk.start, position);
        text.append(chunk.text, chunk.length);
        position = chunk.start + static_cast<int32_t>(chunk.textUnits);
        book.releaseTextChunk(chunk.number);
    }
    return text;
}

// Prose with multi-byte characters; with `straddle` some of them are cut by
// the 4096-byte record boundaries.
std::string mixedUtf8(size_t bytes, bool straddle) {
    const std::string prose = fixtures::generateProse(bytes, 5);
    std::string text;
    for (size_t i = 0; i < prose.size(); ++i) {
        const char* extra = i % 31 == 3   ? "\xE2\x82\xAC"
                            : i % 47 == 8 ? "\xC3\xA9"
                            : i % 89 == 1 ? "\xF0\x9F\x98\x80"
                                          : "";
        const size_t n = std::char_traits<char>::length(extra);
        const size_t offset = text.size() % 4096;
        if (n && (straddle || offset + n <= 4096))
            text += extra;
        text += prose[i];
    }
    return text;
}

std::string latin1Text(size_t bytes) {
    std::string text = fixtures::generateProse(bytes, 9);
    for (size_t i = 7; i < text.size(); i += 41)
        text[i] = static_cast<char>(i % 2 ? 0xE9 : 0x80); // é and the euro sign
    return text;
}

class VelaTextTest : public ::testing::Test {
protected:
    std::string write(const std::string& name, const VelaBookSpec& spec) {
        return m_folder.write(name, fixtures::buildVelaBook(spec).file());
    }
    velatest::TempFolder m_folder;
};

TEST_F(VelaTextTest, WholeTextsForEveryCompressionCodePageAndTrailingLayout) {
    int n = 0;
    for (Compression compression :
         {Compression::None, Compression::PalmDoc, Compression::HuffCdic}) {
        for (int32_t codePage : {1252, 65001}) {
            for (uint32_t flags : {0u, 1u, 3u}) {
                VelaBookSpec spec;
                spec.codePage = static_cast<uint32_t>(codePage);
                spec.compression = compression;
                spec.trailingFlags = flags;
                spec.text = codePage == 1252 ? latin1Text(21000) : mixedUtf8(21000, flags & 1);
                const std::string label = std::to_string(static_cast<int>(compression)) + "/" +
                                          std::to_string(codePage) + "/" + std::to_string(flags);
                auto book = openBook(write("text" + std::to_string(n++) + ".vela", spec));
                ASSERT_TRUE(book) << label;
                EXPECT_EQ(book->textLength(), static_cast<int32_t>(spec.text.size())) << label;
                const std::u16string expected = unitsOf(spec.text, codePage);
                EXPECT_TRUE(readAll(*book) == expected) << label;

                // Positions and 16-bit offsets round-trip at character starts.
                for (size_t p = 0; p < spec.text.size(); p += 997) {
                    while (p < spec.text.size() &&
                           (static_cast<uint8_t>(spec.text[p]) & 0xC0) == 0x80 && codePage == 65001)
                        ++p;
                    const int32_t position = static_cast<int32_t>(p);
                    const int32_t units = book->runStart(0, position, 0);
                    EXPECT_EQ(units, static_cast<int32_t>(
                                         unitsOf(spec.text.substr(0, p), codePage).size()))
                        << label << " at " << p;
                    EXPECT_EQ(book->runEnd(0, units, 0), position) << label << " at " << p;
                }
                EXPECT_LE(book->chunkCacheCount(), VelaBook::kMaxIdleChunks) << label;
            }
        }
    }
}

// The text positions of a UTF-8 chunk's units asked for one after another,
// in steps, and at random are the ones asked for from the top down (each
// answer found from the map's checkpoints alone).
TEST_F(VelaTextTest, UnitPositionsInAnyOrderMatchTheMapsCheckpoints) {
    for (Compression compression : {Compression::None, Compression::PalmDoc}) {
        VelaBookSpec spec;
        spec.codePage = 65001;
        spec.compression = compression;
        spec.text = mixedUtf8(9000, true);
        const std::string path =
            write("units" + std::to_string(static_cast<int>(compression)) + ".vela", spec);
        auto book = openBook(path);
        auto reference = openBook(path);
        ASSERT_TRUE(book && reference);
        for (int32_t at = 0; at < book->textLength();) {
            TextChunk chunk;
            ASSERT_TRUE(book->textChunkAt(at, &chunk, 0, 0));
            const int32_t units = static_cast<int32_t>(chunk.length);
            std::vector<int32_t> expected(static_cast<size_t>(units) + 1);
            for (int32_t n = units; n >= 1; --n)
                expected[static_cast<size_t>(n)] = reference->runEnd(chunk.start, n, 0);
            for (int32_t n = 1; n <= units; ++n)
                ASSERT_EQ(book->runEnd(chunk.start, n, 0), expected[static_cast<size_t>(n)]) << n;
            for (int32_t n = 1; n <= units; n += 7)
                ASSERT_EQ(book->runEnd(chunk.start, n, 0), expected[static_cast<size_t>(n)]) << n;
            uint32_t seed = 5;
            for (int i = 0; i < 300; ++i) {
                seed = seed * 1103515245u + 12345u;
                const int32_t n = 1 + static_cast<int32_t>(seed % static_cast<uint32_t>(units));
                ASSERT_EQ(book->runEnd(chunk.start, n, 0), expected[static_cast<size_t>(n)]) << n;
            }
            book->releaseTextChunk(chunk.number);
            at = chunk.start + chunk.textUnits;
        }
    }
}

TEST_F(VelaTextTest, ChunkUsersLengthsAndOldVersions) {
    VelaBookSpec spec;
    spec.text = fixtures::generateProse(10000);
    auto book = openBook(write("users.vela", spec));
    ASSERT_TRUE(book);
    TextChunk a;
    TextChunk b;
    ASSERT_TRUE(book->textChunkAt(5000, &a, 0, 0));
    ASSERT_TRUE(book->textChunkAt(5001, &b, 0, 0));
    EXPECT_EQ(a.number, b.number);
    EXPECT_EQ(a.start, 4096);
    book->releaseTextChunk(a.number);
    EXPECT_EQ(book->chunkCacheCount(), 1u); // still one user
    book->releaseTextChunk(b.number);
    EXPECT_EQ(book->chunkCacheCount(), 1u); // idle, kept for the next chunk
    TextChunk none;
    EXPECT_FALSE(book->textChunkAt(10000, &none, 0, 0));
    EXPECT_FALSE(book->textChunkAt(-1, &none, 0, 0));
    EXPECT_TRUE(book->textChunkAt(0, &none, 0, 1)); // another mode: a chunk of its own
    EXPECT_EQ(book->chunkCacheCount(), 2u);         // beside the idle one
    book->releaseTextChunk(none.number);

    // A version-2 book computes its length; the last record corrects it.
    spec.fileVersion = 2;
    auto old = openBook(write("v2.vela", spec));
    ASSERT_TRUE(old);
    EXPECT_EQ(old->textLength(), 10000);
    EXPECT_TRUE(readAll(*old) == unitsOf(spec.text, 65001));
    EXPECT_FALSE(old->navigationEntryAt(0, nullptr, nullptr));

    // No text records: length 0 and no chunks.
    fixtures::PalmDocSpec empty;
    auto none0 = openBook(
        m_folder.write("empty.prc", fixtures::serializePalmDb(fixtures::buildPalmDocText(empty))));
    ASSERT_TRUE(none0);
    EXPECT_EQ(none0->textLength(), 0);
    EXPECT_FALSE(none0->textChunkAt(0, &none, 0, 0));
}

// Chunks asked for back and forth over more records than the idle ones kept,
// some held while others come and go, give the book's text each time; the
// cache keeps no more slots than the idle chunks kept and the most chunks
// held at once (three here).
TEST_F(VelaTextTest, IdleChunksKeptAndReplacedGiveTheBooksText) {
    VelaBookSpec spec;
    spec.codePage = 65001;
    spec.text = mixedUtf8(9 * 4096, false);
    auto book = openBook(write("idle.vela", spec));
    ASSERT_TRUE(book);
    const std::u16string expected = unitsOf(spec.text, 65001);
    std::vector<TextChunk> held;
    uint32_t step = 0;
    for (int32_t record : {0, 1, 2, 1, 0, 5, 6, 7, 8, 0, 1, 6, 3, 4, 5, 8, 2, 0, 7, 7, 1, 4}) {
        TextChunk chunk;
        const int32_t position = record * 4096 + 17;
        ASSERT_TRUE(book->textChunkAt(position, &chunk, 0, 0)) << record;
        const int32_t units = book->runStart(0, chunk.start, 0);
        ASSERT_LE(static_cast<size_t>(units) + chunk.length, expected.size()) << record;
        EXPECT_TRUE(std::u16string(chunk.text, chunk.length) ==
                    expected.substr(static_cast<size_t>(units), chunk.length))
            << record;
        if (++step % 3 == 0)
            held.push_back(chunk); // kept a while
        else
            book->releaseTextChunk(chunk.number);
        if (held.size() > 2) {
            book->releaseTextChunk(held.front().number);
            held.erase(held.begin());
        }
    }
    for (const TextChunk& chunk : held)
        book->releaseTextChunk(chunk.number);
    EXPECT_LE(book->chunkCacheCount(), VelaBook::kMaxIdleChunks + 3);
    EXPECT_TRUE(readAll(*book) == expected);
}

// A record whose bytes give no text fails for every position asked for in it,
// however often, while the records on either side read as ever.
TEST_F(VelaTextTest, ARecordThatGivesNoTextFailsEachTimeAndSparesTheOthers) {
    VelaBookSpec spec;
    spec.codePage = 1252;
    spec.text = latin1Text(4 * 4096 - 300);
    fixtures::VelaBookImage image = fixtures::buildVelaBook(spec);
    Bytes& second = image.database.records[2];
    second.resize(second.size() / 2); // decodes to less than a whole record
    auto book = openBook(m_folder.write("cut.vela", image.file()));
    ASSERT_TRUE(book);
    const std::u16string expected = unitsOf(spec.text, 1252);
    for (int round = 0; round < 3; ++round) {
        for (int32_t record : {0, 1, 2, 3}) {
            TextChunk chunk;
            const int32_t position = record * 4096 + 100 * round;
            if (record == 1) {
                EXPECT_FALSE(book->textChunkAt(position, &chunk, 0, 0)) << round;
                continue;
            }
            ASSERT_TRUE(book->textChunkAt(position, &chunk, 0, 0)) << record << "/" << round;
            EXPECT_TRUE(std::u16string(chunk.text, chunk.length) ==
                        expected.substr(static_cast<size_t>(chunk.start), chunk.length))
                << record << "/" << round;
            book->releaseTextChunk(chunk.number);
        }
    }
}

// HUFF/CDIC records of their own lengths are placed by the DATP tables, over
// one level or several and whatever the step of their start offsets; without
// the tables no position can be placed and the book gives no text.
TEST_F(VelaTextTest, HuffRecordsArePlacedByTheirDatpTablesAlone) {
    const struct {
        bool datp;
        uint32_t levels;
        uint32_t stepBits;
    } cases[] = {{true, 1, 2}, {true, 1, 0}, {true, 3, 1}, {true, 7, 3}, {false, 1, 2}};
    int n = 0;
    for (const auto& c : cases) {
        VelaBookSpec spec;
        spec.codePage = 1252;
        spec.compression = Compression::HuffCdic;
        spec.recordSizes = {150, 4096, 1000, 1, 3000, 2500, 4000, 90};
        spec.text = latin1Text(21000);
        spec.datp = c.datp;
        spec.datpLevels = c.levels;
        spec.datpStepBits = c.stepBits;
        const fixtures::VelaBookImage image = fixtures::buildVelaBook(spec);
        const std::string label = std::to_string(n);
        auto book = openBook(m_folder.write("datp" + std::to_string(n++) + ".vela", image.file()));
        ASSERT_TRUE(book) << label;
        EXPECT_EQ(book->textLength(), 21000) << label;
        const std::u16string expected = unitsOf(spec.text, 1252);
        for (size_t r = 0; r < image.recordStarts.size(); ++r) {
            const int32_t first = static_cast<int32_t>(image.recordStarts[r]);
            const int32_t size = static_cast<int32_t>(image.recordTexts[r].size());
            for (int32_t position : {first, first + size / 2, first + size - 1}) {
                TextChunk chunk;
                if (!c.datp) {
                    EXPECT_FALSE(book->textChunkAt(position, &chunk, 0, 0))
                        << label << " at " << position;
                    // All of the text is one gap, which a scan steps over at once.
                    int32_t gap = -1;
                    EXPECT_TRUE(book->textGapAt(position, &gap)) << label << " at " << position;
                    EXPECT_EQ(gap, 0) << label << " at " << position;
                    continue;
                }
                ASSERT_TRUE(book->textChunkAt(position, &chunk, 0, 0))
                    << label << " at " << position;
                EXPECT_EQ(chunk.start, first) << label << " at " << position;
                EXPECT_TRUE(std::u16string(chunk.text, chunk.length) ==
                            expected.substr(static_cast<size_t>(first), static_cast<size_t>(size)))
                    << label << " at " << position;
                book->releaseTextChunk(chunk.number);
            }
        }
    }
}

// A UTF-8 record of a whole text record whose multibyte entry claims its
// most, 16 bytes: the 15 bytes of its tail follow the record's text, and the
// record still gives its own text, and the records after it theirs.
TEST_F(VelaTextTest, TheLongestMultibyteTailFollowsAWholeRecord) {
    for (Compression compression :
         {Compression::None, Compression::PalmDoc, Compression::HuffCdic}) {
        VelaBookSpec spec;
        spec.compression = compression;
        spec.trailingFlags = 1;
        spec.text = fixtures::generateProse(3 * 4096 - 500, 4);
        fixtures::VelaBookImage image = fixtures::buildVelaBook(spec);
        Bytes& first = image.database.records[1];
        first.resize(first.size() - ((first.back() & 0x0Fu) + 1));
        first.insert(first.end(), 15, 'x');
        first.push_back(0x0F);
        const std::string label = std::to_string(static_cast<int>(compression));
        auto book = openBook(m_folder.write("tail" + label + ".vela", image.file()));
        ASSERT_TRUE(book) << label;
        const std::u16string expected = unitsOf(spec.text, 65001);
        TextChunk chunk;
        ASSERT_TRUE(book->textChunkAt(0, &chunk, 0, 0)) << label;
        EXPECT_EQ(chunk.textUnits, 4096u) << label;
        ASSERT_GE(chunk.length, 4096u) << label;
        EXPECT_TRUE(std::u16string(chunk.text, 4096) == expected.substr(0, 4096)) << label;
        book->releaseTextChunk(chunk.number);
        ASSERT_TRUE(book->textChunkAt(4096, &chunk, 0, 0)) << label;
        EXPECT_TRUE(std::u16string(chunk.text, chunk.textUnits) ==
                    expected.substr(4096, chunk.textUnits))
            << label;
        book->releaseTextChunk(chunk.number);
    }
}

// A record holding less text than its place gives its chunk for every
// position of the place (the chunk ends short of most of them), in the mode
// asked for, and the records after it read as ever.
TEST_F(VelaTextTest, AShortRecordGivesItsChunkForEveryPositionOfItsPlace) {
    VelaBookSpec spec;
    spec.codePage = 1252;
    spec.compression = Compression::None;
    spec.text = latin1Text(3 * 4096 - 100);
    fixtures::VelaBookImage image = fixtures::buildVelaBook(spec);
    image.database.records[1].resize(100);
    auto book = openBook(m_folder.write("short.vela", image.file()));
    ASSERT_TRUE(book);
    const std::u16string expected = unitsOf(spec.text, 1252);
    for (int32_t mode : {0, 1}) {
        for (int32_t position : {50, 500, 3000, 99, 4095}) {
            TextChunk chunk;
            ASSERT_TRUE(book->textChunkAt(position, &chunk, 0, mode)) << position;
            EXPECT_EQ(chunk.start, 0) << position;
            EXPECT_EQ(chunk.textUnits, 100u) << position;
            EXPECT_EQ(chunk.mode, mode) << position;
            EXPECT_TRUE(std::u16string(chunk.text, chunk.length) == expected.substr(0, 100));
            book->releaseTextChunk(chunk.number);
        }
    }
    TextChunk next;
    ASSERT_TRUE(book->textChunkAt(4096 + 10, &next, 0, 0));
    EXPECT_EQ(next.start, 4096);
    EXPECT_TRUE(std::u16string(next.text, next.length) == expected.substr(4096, next.length));
    book->releaseTextChunk(next.number);
}

// The header's text length holds while the text records have room for it;
// one claimed past them ends where they do (in the header's bytes, so a
// 16-bit book's length stays a byte count).
TEST_F(VelaTextTest, AHeaderLengthPastTheTextRecordsEndsWithThem) {
    struct Case {
        uint32_t codePage;
        Compression compression;
        uint32_t claimed;
        int32_t expected;
    };
    for (const Case& c : {Case{1252, Compression::PalmDoc, 0x7FFFFF00u, 8192},
                          Case{1252, Compression::PalmDoc, 9000, 8192},
                          Case{1252, Compression::PalmDoc, 5000, 5000},
                          Case{65002, Compression::None, 0x40000000u, 8192}}) {
        VelaBookSpec spec;
        spec.codePage = c.codePage;
        spec.compression = c.compression;
        spec.text = fixtures::generateProse(6000, 2);
        fixtures::VelaBookImage image = fixtures::buildVelaBook(spec);
        Bytes& record0 = image.database.records[0];
        for (int i = 0; i < 4; ++i)
            record0[4 + i] = static_cast<uint8_t>(c.claimed >> (24 - 8 * i));
        const std::string label = std::to_string(c.codePage) + "/" + std::to_string(c.claimed);
        auto book = openBook(m_folder.write("claimed.vela", image.file()));
        ASSERT_TRUE(book) << label;
        EXPECT_EQ(book->textLength(), c.expected) << label;
        if (c.codePage != 1252 || c.compression != Compression::PalmDoc)
            continue;
        // The text itself reads as before, to its last character.
        TextChunk chunk;
        ASSERT_TRUE(book->textChunkAt(4999, &chunk, 0, 0)) << label;
        EXPECT_EQ(chunk.text[4999 - chunk.start], static_cast<char16_t>(spec.text[4999])) << label;
        book->releaseTextChunk(chunk.number);
    }
}

// A header claiming forty records of which the file holds a few, one of them
// short: every position the book calls a gap gives no chunk holding it, as
// do the positions of its run back to the run's first, for books read in
// place, decoded or transcoded, of fixed or variable records, with chunks
// cached or not; and the records missing from the file are one gap from the
// first of them to the end.
TEST_F(VelaTextTest, TextGapsGiveNoChunk) {
    struct Case {
        uint32_t codePage;
        Compression compression;
        uint32_t bookKind;
    };
    // Book kind 3 has records of variable size, found by walking them.
    for (const Case& c : {Case{1252, Compression::None, 2}, Case{1252, Compression::PalmDoc, 2},
                          Case{65001, Compression::None, 2}, Case{65002, Compression::None, 2},
                          Case{1252, Compression::None, 3}, Case{65001, Compression::PalmDoc, 3}}) {
        VelaBookSpec spec;
        spec.codePage = c.codePage;
        spec.compression = c.compression;
        spec.bookKind = c.bookKind;
        spec.text =
            c.codePage == 65001 ? mixedUtf8(3 * 4096 - 100, true) : latin1Text(3 * 4096 - 100);
        fixtures::VelaBookImage image = fixtures::buildVelaBook(spec);
        if (c.compression == Compression::None)
            image.database.records[2].resize(100);
        Bytes& record0 = image.database.records[0];
        const uint32_t claimed = 40 * 4096;
        for (int i = 0; i < 4; ++i)
            record0[4 + i] = static_cast<uint8_t>(claimed >> (24 - 8 * i));
        record0[8] = 0;
        record0[9] = 40;
        const std::string label = std::to_string(c.codePage) + "/" +
                                  std::to_string(static_cast<int>(c.compression)) + "/" +
                                  std::to_string(c.bookKind);
        auto book = openBook(m_folder.write("gaps.vela", image.file()));
        ASSERT_TRUE(book) << label;
        const uint32_t fileRecords = book->database()->recordCount();
        ASSERT_LT(fileRecords, 40u) << label;
        const int32_t length = book->textLength();
        auto givesNone = [&](int32_t q) {
            TextChunk chunk;
            if (!book->textChunkAt(q, &chunk, 0, 0))
                return true;
            const bool holds =
                q >= chunk.start && q < chunk.start + static_cast<int32_t>(chunk.textUnits);
            book->releaseTextChunk(chunk.number);
            return !holds;
        };
        for (bool cached : {false, true}) {
            if (cached) {
                for (int32_t at : {10, 4096 + 10, 8192 + 10}) {
                    TextChunk chunk;
                    if (book->textChunkAt(at, &chunk, 0, 0))
                        book->releaseTextChunk(chunk.number);
                }
            }
            for (int32_t p = 0; p < length + 300; p += 61) {
                int32_t first = -1;
                if (!book->textGapAt(p, &first))
                    continue;
                ASSERT_GE(first, 0) << label << " " << p;
                ASSERT_LE(first, p) << label << " " << p;
                const int32_t stride = (p - first) / 40 + 1;
                for (int32_t q = first; q <= p; q += stride)
                    ASSERT_TRUE(givesNone(q))
                        << label << " " << p << " from " << first << ": " << q;
                ASSERT_TRUE(givesNone(p)) << label << " " << p;
            }
            int32_t first = -1;
            ASSERT_TRUE(book->textGapAt(length - 1, &first)) << label;
            EXPECT_LE(first, static_cast<int32_t>(fileRecords * 4096)) << label;
            EXPECT_FALSE(book->textGapAt(10, &first)) << label;
        }
        EXPECT_EQ(book->textLength(), length) << label;
    }
}

TEST_F(VelaTextTest, VariableRecordsAndABadRecordInTheMiddle) {
    fixtures::PalmDocSpec palm;
    palm.text = fixtures::generateProse(14000, 4);
    palm.recordSizes = {1000, 3000, 500, 4096};
    auto book = openBook(m_folder.write(
        "variable.prc", fixtures::serializePalmDb(fixtures::buildPalmDocText(palm))));
    ASSERT_TRUE(book);
    EXPECT_TRUE(book->variableRecords());
    EXPECT_EQ(book->textLength(), 14000);
    EXPECT_TRUE(readAll(*book) == unitsOf(palm.text, 1252));
    // Backwards after the walk reached the end.
    TextChunk chunk;
    ASSERT_TRUE(book->textChunkAt(1200, &chunk, 0, 0));
    EXPECT_EQ(chunk.start, 1000);
    EXPECT_EQ(chunk.textUnits, 3000u);
    book->releaseTextChunk(chunk.number);

    // A header claiming far more text records than the file holds: those
    // missing give no text.
    fixtures::Bytes claims = fixtures::serializePalmDb(fixtures::buildPalmDocText(palm));
    const size_t header =
        size_t(claims[78]) << 24 | size_t(claims[79]) << 16 | size_t(claims[80]) << 8 | claims[81];
    ASSERT_LT(claims[header + 8] << 8 | claims[header + 9], 10);
    claims[header + 8] = 0xEA;
    claims[header + 9] = 0x60;
    auto claiming = openBook(m_folder.write("claims.prc", claims));
    ASSERT_TRUE(claiming);
    EXPECT_EQ(claiming->textLength(), 14000);
    EXPECT_TRUE(readAll(*claiming) == unitsOf(palm.text, 1252));

    // A record that decodes to more than the text record size fails; the
    // records after it stay where the book puts them.
    palm.recordSizes = {4096, 5000, 4096};
    auto bad = openBook(
        m_folder.write("bad.prc", fixtures::serializePalmDb(fixtures::buildPalmDocText(palm))));
    ASSERT_TRUE(bad);
    EXPECT_FALSE(bad->textChunkAt(5000, &chunk, 0, 0));
    ASSERT_TRUE(bad->textChunkAt(9100, &chunk, 0, 0));
    EXPECT_EQ(chunk.start, 9096);
    EXPECT_EQ(std::u16string(chunk.text, 10), unitsOf(palm.text.substr(9096, 10), 1252));
    bad->releaseTextChunk(chunk.number);
}

TEST_F(VelaTextTest, SixteenBitBooks) {
    std::string bytes;
    std::u16string expected;
    for (char16_t c : std::u16string(u"Sixteen-bit text \u00E9\u4E00 ")) {
        for (int i = 0; i < 300; ++i) {
            expected += c;
        }
    }
    // Stored little-endian when used in place.
    for (char16_t c : expected) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    VelaBookSpec spec;
    spec.codePage = 65002;
    spec.compression = Compression::None;
    spec.text = bytes;
    spec.fullName = "odd"; // record 0 of odd size: the text records lie at odd offsets
    auto book = openBook(write("wide.vela", spec));
    ASSERT_TRUE(book);
    // The header's text length counts bytes here; placing counts units.
    TextChunk chunk;
    ASSERT_TRUE(book->textChunkAt(0, &chunk, 0, 0));
    EXPECT_EQ(chunk.length, 2048u);
    EXPECT_TRUE(std::u16string(chunk.text, chunk.length) == expected.substr(0, 2048));
    book->releaseTextChunk(chunk.number);
}

TEST_F(VelaTextTest, BreakPositions) {
    VelaBookSpec spec;
    spec.codePage = 1252;
    spec.compression = Compression::PalmDoc;
    std::string text = fixtures::generateProse(9000, 2);
    text.replace(799, 3, "<b>");
    text.replace(4198, 4, "</b>");
    spec.text = text;
    spec.trailingFlags = 4;
    // Record 1: 80 and 800 (inside "<b>": to its "<"); record 2: 4096 + 104
    // (inside "</b>": after its ">").
    spec.breakValues = {{10, 100}, {13}, {}};
    spec.headerPatches = {};
    auto book = openBook(write("breaks.vela", spec));
    ASSERT_TRUE(book);
    EXPECT_EQ(book->findBreakPosition(0, 9000, true), 4202);
    EXPECT_EQ(book->findBreakPosition(0, 9000, false), 80);
    EXPECT_EQ(book->findBreakPosition(81, 4000, false), 799);
    EXPECT_EQ(book->findBreakPosition(100, 700, true), -1);
    EXPECT_EQ(book->findBreakPosition(500, 500, true), -1);
    EXPECT_EQ(book->findBreakPosition(4100, 9000, true), 4202);
    EXPECT_LE(book->rawCacheCount(), VelaBook::kMaxIdleRawRecords);
}

// An NCX index at the first non-book record, an index-names index and an
// anchor index written after the text records.
TEST_F(VelaTextTest, NavigationEntriesAndIndexLookups) {
    VelaBookSpec spec;
    spec.codePage = 1252;
    spec.text = fixtures::generateProse(12000, 6);
    spec.trailingFlags = 2;
    const uint32_t recordCount = 3;

    fixtures::IndxSpec ncx;
    ncx.tags = {{1, 1, 0x01, 0}, {2, 1, 0x02, 0}, {0, 0, 0, 1}};
    for (uint32_t n = 0; n <= recordCount; ++n) {
        char key[8];
        std::snprintf(key, sizeof key, "%03u", n);
        const uint32_t start = n == 0 ? 0 : (n - 1) * 4096;
        const uint32_t length = n == 0 ? 12000 : 4096;
        ncx.entries.push_back({Bytes(key, key + 3), fixtures::tagData({0x03}, {start, length})});
    }
    const std::vector<Bytes> ncxRecords = fixtures::writeIndxRecords(ncx);

    fixtures::IndxSpec names;
    names.tags = {{1, 1, 0x01, 0}, {2, 1, 0x02, 0}, {6, 2, 0x04, 0}, {0, 0, 0, 1}};
    names.entries.push_back({Bytes{'n', 'c', 'x'}, fixtures::tagData({0x01}, {0})});
    names.entries.push_back({Bytes{'s', 'u', 'b'}, fixtures::tagData({0x06}, {0, 0, 7})});
    const std::vector<Bytes> nameRecords = fixtures::writeIndxRecords(names);

    fixtures::IndxSpec anchors;
    anchors.tags = {{1, 1, 0x01, 0}, {0, 0, 0, 1}};
    anchors.entries.push_back({Bytes{'c', 'h', '1'}, fixtures::tagData({0x01}, {1234})});
    const std::vector<Bytes> anchorRecords = fixtures::writeIndxRecords(anchors);

    for (const auto* group : {&ncxRecords, &nameRecords, &anchorRecords})
        spec.extraRecords.insert(spec.extraRecords.end(), group->begin(), group->end());
    const uint32_t first = fixtures::buildVelaBook(spec).firstExtraRecord;
    const uint32_t namesRecord = first + static_cast<uint32_t>(ncxRecords.size());
    const uint32_t anchorRecord = namesRecord + static_cast<uint32_t>(nameRecords.size());
    spec.headerPatches = {{64, first}, {228, first}, {32, namesRecord}, {52, anchorRecord}};
    // Record 2's entry announces 200 entries from 1: only the index's own count.
    spec.navigationPayload = [](uint32_t record) {
        fixtures::ByteWriter w;
        if (record == 2)
            w.forwardVarint((1u << 3) | 2 | 4).forwardVarint(0).u8(200);
        else
            w.forwardVarint((record << 3) | 2 | 4).forwardVarint(0).u8(1);
        return w.take();
    };
    auto book = openBook(write("ncx.vela", spec));
    ASSERT_TRUE(book);

    IndexReader reader;
    ASSERT_TRUE(book->openIndexByKind(4, reader));
    IndexPosition entry;
    ASSERT_TRUE(book->navigationEntryAt(9000, &reader, &entry));
    EXPECT_EQ(reader.entryNumber(entry), 3);
    ASSERT_TRUE(book->navigationEntryAt(5000, &reader, &entry));
    EXPECT_EQ(reader.entryNumber(entry), 2);

    IndexReader named;
    EXPECT_TRUE(book->openNamedIndex(u"ncx", 3, 0, named));
    EXPECT_EQ(named.headerRecordNumber(), first);
    IndexReader missing;
    EXPECT_FALSE(book->openNamedIndex(u"none", 4, 0, missing));

    BookLocation location;
    ASSERT_TRUE(book->findTarget(u"ncx", 3, 4, &location, -1));
    EXPECT_EQ(location.kind, BookLocation::kIndexRecord);
    EXPECT_EQ(static_cast<uint32_t>(location.position), first);
    ASSERT_TRUE(book->findTarget(u"#ch1", 4, 0, &location, -1));
    EXPECT_EQ(location.position, 1234);
    ASSERT_TRUE(book->findTarget(u"ch1", 3, 0, &location, -1));
    EXPECT_FALSE(book->findTarget(u"ch2", 3, 0, &location, -1));
    EXPECT_FALSE(book->findTarget(u"x", 1, 7, &location, -1));
}

} // namespace
