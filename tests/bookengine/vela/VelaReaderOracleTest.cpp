// The VELA reader against a model of its own: generated books (code pages
// 1252 and 65001; text records plain, PalmDOC or HUFF/CDIC; records of one
// size or of many, HUFF/CDIC ones placed by DATP records of one or more
// levels, or by none; multibyte and break-position trailing entries) whose
// text the model knows byte by byte. The model says, from the book's
// layout alone, which chunk holds each position, the 16-bit text of that
// chunk, how text positions and 16-bit offsets map onto each other, and
// which break position answers a range; the engine reads the written file.
//
// PWG_VELA_ORACLE_BOOKS sets how many books are made (2000 by
// default), PWG_VELA_ORACLE_SEED the first seed.

#include "bookengine/vela/VelaBook.h"
#include "bookengine/vela/VelaBookInfo.h"
#include "tests/bookengine/vela/VelaTestSupport.h"
#include "tests/fixtures/vela/VelaBookWriter.h"
#include "tests/support/SeededRandom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using fixtures::Compression;
using pwgtest::SeededRandom;

namespace {

// ---------------------------------------------------------------------------
// The model

// One character of the book's text: where its bytes start, how many there
// are, and its 16-bit units.
struct Character {
    uint32_t start;
    uint32_t bytes;
    std::u16string units;
};

// Windows-1252: bytes 0x80-0x9F that stand for characters, the rest of the
// upper half is Latin-1.
const char16_t kCp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                  0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

std::u16string utf16Of(uint32_t code) {
    if (code < 0x10000)
        return std::u16string(1, static_cast<char16_t>(code));
    code -= 0x10000;
    return {static_cast<char16_t>(0xD800 + (code >> 10)),
            static_cast<char16_t>(0xDC00 + (code & 0x3FF))};
}

std::string utf8Of(uint32_t code) {
    std::string out;
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
    return out;
}

struct ModelBook {
    fixtures::VelaBookSpec spec;       // the book's layout, as the writer takes it
    std::vector<Character> characters; // in text order
    std::vector<uint32_t> starts;      // of each record

    uint32_t length() const { return static_cast<uint32_t>(spec.text.size()); }
    // The text can be placed at all: HUFF/CDIC records only by DATP tables.
    bool placeable() const { return spec.compression != Compression::HuffCdic || spec.datp; }
    // The record (0-based) holding a position; -1 when none.
    int32_t recordOf(int64_t position) const {
        if (position < 0 || position >= length())
            return -1;
        const auto after =
            std::upper_bound(starts.begin(), starts.end(), static_cast<uint32_t>(position));
        return static_cast<int32_t>(after - starts.begin()) - 1;
    }
    // A chunk is the record's characters: those whose first byte lies in it
    // (a character cut by the record's end is completed by the bytes of the
    // multibyte entry; the next record skips its continuation bytes).
    std::u16string chunkText(int32_t record) const {
        const uint32_t first = starts[static_cast<size_t>(record)];
        const uint32_t end = first + spec.recordSizes[static_cast<size_t>(record)];
        std::u16string out;
        for (const Character& c : characters)
            if (c.start >= first && c.start < end)
                out += c.units;
        return out;
    }
    bool isCharacterStart(uint32_t position) const {
        if (position == length())
            return true;
        for (const Character& c : characters)
            if (c.start == position)
                return true;
        return false;
    }
    // The 16-bit units of the characters that start in [from, to).
    int32_t unitsBetween(uint32_t from, uint32_t to) const {
        int32_t n = 0;
        for (const Character& c : characters)
            if (c.start >= from && c.start < to)
                n += static_cast<int32_t>(c.units.size());
        return n;
    }
    // The break position of a range: candidates are each record's start
    // plus 8 times each of its values, and those in [from, to) count; with
    // after the largest, else the smallest above from; -1 when none. (A
    // candidate at to itself is outside the range and hides none below it.)
    // The range is clipped to the text.
    int32_t breakPosition(int32_t from, int32_t to, bool after) const {
        from = std::clamp<int32_t>(from, 0, static_cast<int32_t>(length()));
        to = std::clamp<int32_t>(to, 0, static_cast<int32_t>(length()));
        if (from >= to || !placeable() || !(spec.trailingFlags & 4))
            return -1;
        int64_t best = -1;
        for (size_t r = 0; r < spec.breakValues.size(); ++r)
            for (uint32_t v : spec.breakValues[r]) {
                const int64_t c = int64_t{starts[r]} + 8 * int64_t{v};
                if (c < from || c >= to)
                    continue;
                if (after ? c > best : c > from && (best < 0 || c < best))
                    best = c;
            }
        return static_cast<int32_t>(best);
    }
};

// The characters a generated text is made of.
uint32_t randomCharacter(SeededRandom& random, uint32_t codePage) {
    static const uint32_t kLatin[] = {0xE9, 0xFC, 0xA3, 0xDF, 0xC6, 0xFF, 0xA0};
    static const uint32_t kHigh1252[] = {0x80, 0x85, 0x8A, 0x91, 0x93, 0x96, 0x99, 0x9F};
    static const uint32_t kWide[] = {0x00E9, 0x0416, 0x03A9,  0x20AC,
                                     0x4E2D, 0xFB01, 0x1F600, 0x10348};
    static const char kPlain[] = "etaoin shrdlu cmfwyp ETAOIN.,;'";
    const uint32_t roll = random.below(100);
    if (roll < 80)
        return static_cast<uint8_t>(kPlain[random.below(sizeof kPlain - 1)]);
    if (codePage == 1252)
        return roll < 90 ? kLatin[random.below(7)] : kHigh1252[random.below(8)];
    return kWide[random.below(8)];
}

// The bytes of a character in the book's code page.
std::string bytesOf(uint32_t code, uint32_t codePage) {
    if (codePage == 65001)
        return utf8Of(code);
    return std::string(1, static_cast<char>(code));
}

std::u16string unitsOf1252(uint8_t byte) {
    if (byte >= 0x80 && byte < 0xA0)
        return std::u16string(1, kCp1252High[byte - 0x80]);
    return std::u16string(1, static_cast<char16_t>(byte));
}

ModelBook generateBook(SeededRandom& random) {
    ModelBook book;
    book.spec.huffWordCount = 60;
    book.spec.codePage = random.chance(50) ? 1252 : 65001;
    const Compression kinds[] = {Compression::None, Compression::PalmDoc, Compression::HuffCdic};
    book.spec.compression = kinds[random.below(3)];
    const uint32_t recordSizes[] = {256, 300, 512, 1024};
    book.spec.textRecordSize = recordSizes[random.below(4)];
    book.spec.bookKind = random.chance(30) ? 3 : 2;
    if (book.spec.codePage == 65001 && random.chance(60))
        book.spec.trailingFlags |= 1;
    if (random.chance(40))
        book.spec.trailingFlags |= 2;
    if (random.chance(50))
        book.spec.trailingFlags |= 4;
    if (book.spec.compression == Compression::HuffCdic) {
        book.spec.datp = random.chance(80);
        book.spec.datpLevels = random.between(1, 4);
        book.spec.datpStepBits = random.below(5);
    }
    // Records of one size take the text record size but for the last;
    // records that vary (a variable-record book, or HUFF/CDIC placed by
    // DATP) take any size up to it.
    const bool varying = book.spec.bookKind == 3 || book.spec.compression == Compression::HuffCdic;
    const uint32_t count = random.between(1, 7);
    for (uint32_t r = 0; r < count; ++r) {
        uint32_t size = book.spec.textRecordSize;
        if (varying)
            size = random.chance(20) ? book.spec.textRecordSize
                                     : random.between(1, book.spec.textRecordSize);
        else if (r + 1 == count)
            size = random.between(1, book.spec.textRecordSize);
        book.spec.recordSizes.push_back(size);
    }
    // Characters may run over a record's end only where the multibyte
    // entry carries their rest, which the next record must then hold whole;
    // elsewhere a record is filled with whole characters and plain letters.
    const bool straddle = (book.spec.trailingFlags & 1) != 0;
    uint32_t recordStart = 0;
    for (size_t r = 0; r < book.spec.recordSizes.size(); ++r) {
        const uint32_t size = book.spec.recordSizes[r];
        book.starts.push_back(recordStart);
        while (book.length() < recordStart + size) {
            const uint32_t room = recordStart + size - book.length();
            uint32_t code = randomCharacter(random, book.spec.codePage);
            std::string bytes = bytesOf(code, book.spec.codePage);
            const bool fits =
                bytes.size() <= room || (straddle && r + 1 < book.spec.recordSizes.size() &&
                                         book.spec.recordSizes[r + 1] >= bytes.size() - room);
            if (!fits) {
                code = 'x';
                bytes = "x";
            }
            book.characters.push_back({book.length(), static_cast<uint32_t>(bytes.size()),
                                       book.spec.codePage == 1252
                                           ? unitsOf1252(static_cast<uint8_t>(bytes[0]))
                                           : utf16Of(code)});
            book.spec.text += bytes;
        }
        recordStart += size;
    }
    for (uint32_t size : book.spec.recordSizes) {
        std::vector<uint32_t> values;
        const uint32_t n = random.below(4);
        for (uint32_t i = 0; i < n; ++i)
            values.push_back(random.below((size + 7) / 8));
        book.spec.breakValues.push_back(values);
    }
    return book;
}

std::string describe(const ModelBook& book) {
    std::string out = "code page " + std::to_string(book.spec.codePage) + ", compression " +
                      std::to_string(static_cast<int>(book.spec.compression)) + ", record size " +
                      std::to_string(book.spec.textRecordSize) + ", kind " +
                      std::to_string(book.spec.bookKind) + ", trailing " +
                      std::to_string(book.spec.trailingFlags);
    if (book.spec.compression == Compression::HuffCdic)
        out += book.spec.datp ? ", DATP levels " + std::to_string(book.spec.datpLevels) + " step " +
                                    std::to_string(book.spec.datpStepBits)
                              : ", no DATP";
    out += ", records";
    for (uint32_t size : book.spec.recordSizes)
        out += " " + std::to_string(size);
    return out;
}

// ---------------------------------------------------------------------------
// The comparison

struct BookDeleter {
    void operator()(VelaBook* book) const { delete book; }
};

// Compares what the engine reads of one book with the model; the first
// disagreement of each kind is reported.
void compareBook(const ModelBook& model, VelaBook& book, SeededRandom& random,
                 const std::string& label) {
    ASSERT_EQ(book.textLength(), static_cast<int32_t>(model.length())) << label;
    std::vector<int64_t> probes = {-1, model.length(), int64_t{model.length()} + 7};
    for (size_t r = 0; r < model.spec.recordSizes.size(); ++r) {
        probes.push_back(model.starts[r]);
        probes.push_back(model.starts[r] + model.spec.recordSizes[r] / 2);
        probes.push_back(model.starts[r] + model.spec.recordSizes[r] - 1);
    }
    for (int i = 0; i < 4; ++i)
        probes.push_back(random.below(model.length()));
    for (int64_t position : probes) {
        const int32_t record = model.placeable() ? model.recordOf(position) : -1;
        TextChunk chunk;
        const bool got = book.textChunkAt(static_cast<int32_t>(position), &chunk, 0, 0);
        ASSERT_EQ(got, record >= 0) << label << ": a chunk at " << position;
        if (!got) {
            int32_t first = -1;
            if (!model.placeable() && position >= 0 && position < model.length()) {
                EXPECT_TRUE(book.textGapAt(static_cast<int32_t>(position), &first))
                    << label << ": the unplaceable text is a gap at " << position;
                EXPECT_EQ(first, 0) << label;
            }
            continue;
        }
        EXPECT_EQ(chunk.start, static_cast<int32_t>(model.starts[static_cast<size_t>(record)]))
            << label << ": the chunk's start at " << position;
        EXPECT_EQ(chunk.textUnits, model.spec.recordSizes[static_cast<size_t>(record)])
            << label << ": the chunk's text units at " << position;
        const std::u16string expected = model.chunkText(record);
        EXPECT_TRUE(std::u16string(chunk.text, chunk.length) == expected)
            << label << ": the chunk's text at " << position << " (" << chunk.length
            << " units, the model " << expected.size() << ")";
        book.releaseTextChunk(chunk.number);
    }
    if (!model.placeable())
        return;
    // Text positions and 16-bit offsets, from the text's start and from a
    // chunk's start, at character starts.
    for (int i = 0; i < 6; ++i) {
        uint32_t position = random.below(model.length() + 1);
        while (!model.isCharacterStart(position))
            ++position;
        const int32_t record = model.recordOf(position == model.length() ? position - 1 : position);
        // From the text's start or the first character that starts in the
        // record (a record may begin with the rest of the one before).
        uint32_t from = random.chance(50) ? 0 : model.starts[static_cast<size_t>(record)];
        while (from < position && !model.isCharacterStart(from))
            ++from;
        const int32_t units = model.unitsBetween(from, position);
        EXPECT_EQ(book.runStart(static_cast<int32_t>(from), static_cast<int32_t>(position), 0),
                  units)
            << label << ": units from " << from << " to " << position;
        EXPECT_EQ(book.runEnd(static_cast<int32_t>(from), units, 0), static_cast<int32_t>(position))
            << label << ": the position " << units << " units after " << from;
    }
    if (model.spec.trailingFlags & 4) {
        for (int i = 0; i < 8; ++i) {
            const int32_t from = static_cast<int32_t>(random.below(model.length() + 2)) - 1;
            const int32_t to = static_cast<int32_t>(random.below(model.length() + 2));
            const bool after = random.chance(50);
            EXPECT_EQ(book.findBreakPosition(from, to, after), model.breakPosition(from, to, after))
                << label << ": the break of [" << from << ", " << to << ")"
                << (after ? " after" : " before");
        }
    }
}

TEST(VelaReaderOracle, GeneratedBooksReadAsTheModelSays) {
    const uint32_t books = pwgtest::settingOr("PWG_VELA_ORACLE_BOOKS", 2000);
    const uint32_t seed = pwgtest::settingOr("PWG_VELA_ORACLE_SEED", 1);
    velatest::TempFolder folder;
    for (uint32_t n = 0; n < books; ++n) {
        SeededRandom random(seed + n);
        const ModelBook model = generateBook(random);
        const std::string label = "book " + std::to_string(seed + n) + " (" + describe(model) + ")";
        const std::string path =
            folder.write("oracle.vela", fixtures::buildVelaBook(model.spec).file());
        VelaBook* opened = nullptr;
        RecordDatabase* database = nullptr;
        const std::u16string wide(path.begin(), path.end());
        ASSERT_EQ(openVelaBook(&opened, wide.c_str(), &database), 0) << label;
        std::unique_ptr<VelaBook, BookDeleter> book(opened);
        compareBook(model, *book, random, label);
        if (HasFailure())
            break; // one book's disagreements are enough to read
    }
}

} // namespace
