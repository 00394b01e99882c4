// The title and author road: generated files opened through the book-type
// registry (VELA type first, Beryl second), every slot of the VELA book info
// and the document, and the hostile record 0s the open must refuse or bound.

#include "bookengine/session/VelaBookType.h"
#include "bookengine/reader/BerylLinkTarget.h"
#include "bookengine/reader/IBookInfo.h"
#include "bookengine/reader/IBookType.h"
#include "bookengine/reader/ReaderTypes.h"
#include "bookengine/reader/TextScan.h"
#include "bookengine/registry/BookTypeRegistry.h"
#include "bookengine/vela/VelaBook.h"
#include "tests/bookengine/vela/VelaTestSupport.h"
#include "tests/fixtures/vela/VelaBookWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>

using fixtures::Bytes;
using fixtures::VelaBookSpec;

namespace {

// Null gives an empty string, so a slot that returns null and one that returns empty text both
// compare equal to "". Units from 128 up become '?', so a wrong non-ASCII character can't be cut
// down to a matching ASCII one.
std::string narrow(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text)
        out += *text < 128 ? static_cast<char>(*text) : '?';
    return out;
}

// Widens byte by byte, which is right for ASCII alone; the folder path and file names must
// therefore be ASCII.
std::u16string wide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

// A small GIF header the image probe accepts (3 x 2 pixels).
Bytes gifBytes() {
    // Bytes 6 to 9 hold the size as little-endian pairs, so 3, 0 is the width of 3 that
    // DocumentCoversAndMoves expects. The array is 16 bytes, the size the cover test compares
    // with.
    return Bytes{'G', 'I', 'F', '8', '9', 'a', 3, 0, 2, 0, 0x80, 0, 0, 0, 0, 0};
}

// googletest builds a new fixture for each test, so the tests share no files and can reuse names.
// The helpers return UTF-16 paths because the open calls take char16_t text.
class VelaBookTypeTest : public ::testing::Test {
protected:
    std::u16string write(const std::string& name, const Bytes& bytes) {
        return wide(m_folder.write(name, bytes));
    }
    std::u16string writeBook(const std::string& name, const VelaBookSpec& spec) {
        return write(name, fixtures::buildVelaBook(spec).file());
    }
    // The registry is a local and is gone when this returns, so every info a test gets from here
    // has to work without it. The raw pointer from openBook belongs to the caller and is wrapped
    // at once. A null path can't be passed this way; RefusedAndBrokenFiles calls a registry
    // directly for that.
    std::unique_ptr<IBookInfo> openThroughRegistry(const std::u16string& path, int32_t* status) {
        BookTypeRegistry registry;
        return std::unique_ptr<IBookInfo>(registry.openBook(path.c_str(), status));
    }

    // Outlives the infos and documents of a test, since those are locals of the test body and the
    // fixture is destroyed after it.
    velatest::TempFolder m_folder;
};

TEST_F(VelaBookTypeTest, RegistryHoldsTheVelaTypeThenTheBerylType) {
    BookTypeRegistry registry;
    ASSERT_EQ(registry.count(), 2);
    // The position matters because openBook asks the types in this order. The second type is
    // checked just for not being a VelaBookType.
    EXPECT_NE(dynamic_cast<VelaBookType*>(registry.bookTypeAt(0)), nullptr);
    EXPECT_EQ(dynamic_cast<VelaBookType*>(registry.bookTypeAt(1)), nullptr);

    BookTypeRegistry empty(BookTypeRegistry::Empty::Types);
    // 77 is a marker: with no type to ask, nothing writes the status, so a caller must set it
    // before the call.
    int32_t status = 77;
    EXPECT_EQ(empty.openBook(u"/nowhere/book.vela", &status), nullptr);
    EXPECT_EQ(status, 77);
}

// Titles, authors and the other texts of the info, one generated book each.
TEST_F(VelaBookTypeTest, TitlesAndAuthorsThroughTheRegistry) {
    // Each change function edits a spec that already has text, so a case differs from the default
    // book in the fields it names and nowhere else.
    struct Case {
        const char* label;
        std::function<void(VelaBookSpec&)> change;
        const char* title;
        const char* author;
    };
    const Case cases[] = {
        {"updated title", [](VelaBookSpec& s) { s.title = "Updated Title"; }, "Updated Title", ""},
        {"full name", [](VelaBookSpec&) {}, "Fixture Full Name", ""},
        {"database name",
         [](VelaBookSpec& s) {
             // With no updated title and no full name, the title falls back to the name in the
             // database header.
             s.fullName.clear();
             s.databaseName = "Db Name";
         },
         "Db Name", ""},
        {"three authors",
         [](VelaBookSpec& s) {
             s.authors = {"Ann One", "Bo Two", "Cy Three"};
         },
         "Fixture Full Name", "Ann One; Bo Two; Cy Three"},
        // The name's offset plus length wraps in 32 bits: never read.
        {"wrapping full name",
         [](VelaBookSpec& s) {
             // 0xFFFFFFF0 + 0x20 is 0x100000010, which cut to 32 bits is 0x10, a value well inside
             // record 0. A bounds check on the 32-bit sum would pass, so the check has to hold
             // without the wrap; the title then comes from the database name.
             s.headerPatches = {{68, 0xFFFFFFF0}, {72, 0x20}};
             s.databaseName = "Safe";
         },
         "Safe", ""},
        {"full name past record 0",
         [](VelaBookSpec& s) {
             // Here just the length changes: the name starts where the writer put it, but 5000
             // bytes run beyond the record, with no wrap involved.
             s.headerPatches = {{72, 5000}};
             s.databaseName = "Safe";
         },
         "Safe", ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        VelaBookSpec spec;
        spec.text = "Some text of the book.";
        c.change(spec);
        // A file name of its own for each case keeps one book from standing in for another.
        const auto path = writeBook("book" + std::to_string(n++) + ".vela", spec);
        int32_t status = -1;
        auto info = openThroughRegistry(path, &status);
        // Has to be an ASSERT, because the lines below dereference the info.
        ASSERT_TRUE(info) << c.label;
        EXPECT_EQ(status, 0) << c.label;
        EXPECT_EQ(narrow(info->title()), c.title) << c.label;
        EXPECT_EQ(narrow(info->author()), c.author) << c.label;
    }
}

TEST_F(VelaBookTypeTest, EveryInfoSlotOfAGeneratedBook) {
    VelaBookSpec spec;
    spec.databaseName = "MyBook";
    // Shown as eight hex digits with leading zeros after the database name and a colon: 0x1A2B
    // becomes "MyBook:00001A2B".
    spec.uniqueId = 0x1A2B;
    spec.bookKind = 258;
    // The length is picked for round results: 150000 / 150 + 1 is the book length of 1001, and
    // half and quarter distances are exact fractions.
    spec.text = std::string(150000, 'x');
    spec.compression = fixtures::Compression::None;
    // The records mix texts, 4-byte numbers and one empty text, so that each typed getter below
    // meets both a record that fits it and one that doesn't.
    spec.extraExth = {{101, fixtures::exthText("A Publisher")},
                      {113, fixtures::exthText("CAT-1")},
                      {106, fixtures::exthText("2011-05-04")},
                      {115, fixtures::exthNumber(1)},
                      {401, fixtures::exthNumber(40)},
                      {700, fixtures::exthNumber(0xCAFEBABE)},
                      {701, fixtures::exthText("")}};
    // Writes one whole header word with two bits set; with it formatFlagA() is expected true and
    // formatFlagB() false.
    spec.headerPatches = {{112, 0x40 | 0x100}};
    const auto path = writeBook("slots.vela", spec);
    int32_t status = -1;
    auto info = openThroughRegistry(path, &status);
    ASSERT_TRUE(info);
    EXPECT_EQ(narrow(info->uniqueId()), "MyBook:00001A2B");
    EXPECT_EQ(narrow(info->language()), "en-us");
    EXPECT_EQ(narrow(info->mimeType()), "application/x-pagewisp-subscription-feed");
    EXPECT_EQ(narrow(info->publisher()), "A Publisher");
    EXPECT_EQ(narrow(info->catalogueId()), "CAT-1");
    EXPECT_EQ(narrow(info->publicationDate()), "2011-05-04");
    EXPECT_TRUE(info->isSample());
    // The stored number is a percentage: 40 gives 0.4. ValuesAsTables covers its limits.
    EXPECT_FLOAT_EQ(info->clippingLimit(), 0.4f);
    EXPECT_EQ(info->bookLength(), 1001);
    EXPECT_TRUE(info->formatFlagA());
    EXPECT_FALSE(info->formatFlagB());
    EXPECT_FALSE(info->isDictionary());

    // The metadata getters hand over heap objects, null when there is no fitting value, so each
    // result is wrapped. 0xCAFEBABE is above the int32_t maximum and comes back negative, hence
    // the cast before comparing.
    std::unique_ptr<int32_t> number(info->metadataInt(700));
    ASSERT_TRUE(number);
    EXPECT_EQ(static_cast<uint32_t>(*number), 0xCAFEBABEu);
    EXPECT_EQ(info->metadataInt(101), nullptr); // not 4 bytes
    std::unique_ptr<char16_t[]> text(info->metadataText(101));
    EXPECT_EQ(narrow(text.get()), "A Publisher");
    // An empty record is still a record: as text it gives an empty string, while the absent 999
    // gives null. As raw data the same empty record gives null, so the two getters differ here.
    std::unique_ptr<char16_t[]> empty(info->metadataText(701));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty[0], 0);
    EXPECT_EQ(info->metadataText(999), nullptr);
    std::unique_ptr<IByteData> data(info->metadataData(700));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->size(), 4);
    EXPECT_EQ(info->metadataData(701), nullptr);

    std::unique_ptr<IByteData> end(info->namedPosition(u"EndPositionId"));
    ASSERT_TRUE(end);
    ASSERT_EQ(end->size(), 8);
    // The position is stored little-endian. 150000 is 0x0249F0, so the bytes are F0, 49, 02; three
    // are enough for any value below 2^24, and the other five aren't looked at.
    EXPECT_EQ(end->data()[0] | (end->data()[1] << 8) | (end->data()[2] << 16), 150000);
    std::unique_ptr<IByteData> start(info->namedPosition(u"StartPositionId"));
    ASSERT_TRUE(start);
    EXPECT_EQ(info->namedPosition(u"Other"), nullptr);

    // The result is second minus first over the text length: (37500 - 75000) / 150000 = -0.25,
    // negative for a range that runs backward.
    EXPECT_FLOAT_EQ(info->rangeFraction(BookPosition(75000), BookPosition(37500)), -0.25f);
    // -1.1 lies outside the valid range of -1 to 1 and marks a failure. 150001 is one past the
    // text length; an invalid position gives the same mark.
    EXPECT_FLOAT_EQ(info->rangeFraction(BookPosition(0), BookPosition(150001)), -1.1f);
    EXPECT_FLOAT_EQ(info->rangeFraction(kNoBookPosition, BookPosition(1)), -1.1f);
    // Locations count from 1 and span 150 positions: 300 / 150 + 1 = 3. A position beyond the text
    // has no location.
    EXPECT_EQ(info->locationOf(BookPosition(300)), 3);
    EXPECT_EQ(info->locationOf(BookPosition(150001)), kNoPosition);
    EXPECT_EQ(info->namedMetadataText(u"x"), nullptr);
    EXPECT_EQ(info->namedMetadataInt(u"x"), nullptr);
}

TEST_F(VelaBookTypeTest, ValuesAsTables) {
    struct Case {
        uint32_t bookKind;
        const char* mime;
    };
    // The three subscription kinds have a type each; 2 and 517 stand for kinds without one, which
    // get the general ebook type.
    const Case kinds[] = {{257, "application/x-pagewisp-subscription"},
                          {258, "application/x-pagewisp-subscription-feed"},
                          {259, "application/x-pagewisp-subscription-magazine"},
                          {2, "application/x-pagewisp-ebook"},
                          {517, "application/x-pagewisp-ebook"}};
    for (const Case& c : kinds) {
        VelaBookSpec spec;
        spec.bookKind = c.bookKind;
        spec.text = "abc";
        int32_t status = -1;
        // Each round writes the same file name again. The info of the round before is a local of
        // the loop body, so it is already destroyed by then.
        auto info = openThroughRegistry(writeBook("kind.vela", spec), &status);
        ASSERT_TRUE(info) << c.bookKind;
        EXPECT_EQ(narrow(info->mimeType()), c.mime);
    }
    struct Clip {
        uint32_t value;
        float limit;
    };
    // 100 and 0 are the ends of the percentage range and give 1.0 and 0.0. 250 is above it and
    // gives the failure mark -1.1, not a limit of 2.5 or one cut to 1.0.
    for (const Clip& c : {Clip{250, -1.1f}, Clip{100, 1.0f}, Clip{0, 0.0f}}) {
        VelaBookSpec spec;
        spec.text = "abc";
        spec.extraExth = {{401, fixtures::exthNumber(c.value)}};
        int32_t status = -1;
        auto info = openThroughRegistry(writeBook("clip.vela", spec), &status);
        ASSERT_TRUE(info);
        EXPECT_FLOAT_EQ(info->clippingLimit(), c.limit) << c.value;
    }
    // A text length of 0 gives book length 1.
    VelaBookSpec spec;
    int32_t status = -1;
    auto info = openThroughRegistry(writeBook("empty.vela", spec), &status);
    ASSERT_TRUE(info);
    // Fits the rule of 150 positions to a location, counted from 1: 0 / 150 + 1 = 1.
    EXPECT_EQ(info->bookLength(), 1);
    // A dictionary: orthographic index and a language pair.
    spec.headerPatches = {{24, 5}, {80, 0x07}, {84, 0x09}};
    // Needs a new file name: the info on empty.vela is still open while this book is written, and
    // is released when the new one is assigned.
    info = openThroughRegistry(writeBook("dict.vela", spec), &status);
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->isDictionary());
}

// Files the VELA type refuses (2) or can't open (3), and what the registry
// makes of them.
TEST_F(VelaBookTypeTest, RefusedAndBrokenFiles) {
    // A base for the copies below; each copy changes one field, so its status can be put down to
    // that field.
    VelaBookSpec good;
    good.text = "Text.";
    VelaBookSpec version8 = good;
    version8.fileVersion = 8;
    VelaBookSpec smallRecords = good;
    smallRecords.textRecordSize = 100;

    // A well-formed database with a foreign type and creator, so the refusal comes from those two
    // codes and not from damage.
    fixtures::PalmDbImage other;
    other.type = fixtures::fourCode("DATA");
    other.creator = fixtures::fourCode("TEST");
    other.records = {Bytes(64, 1)};

    // Type and creator keep their defaults, so the VELA type takes the file as its own and fails
    // later, at record 0. That is why it expects 3 and not 2.
    fixtures::PalmDbImage record0Of10;
    record0Of10.name = "ten";
    record0Of10.records = {Bytes(10, 0)};

    struct Case {
        const char* label;
        Bytes file;
        int32_t velaStatus;
    };
    // 77 bytes is one short of the 78-byte header of a Palm record database, so such a file can't
    // even be recognised and counts as refused. The two books with a bad header field are
    // recognised first and then fail to open.
    const Case cases[] = {
        {"record database of another type", fixtures::serializePalmDb(other), 2},
        {"77 bytes", Bytes(77, 'x'), 2},
        {"0 bytes", Bytes(), 2},
        {"version 8", fixtures::buildVelaBook(version8).file(), 3},
        {"text record size 100", fixtures::buildVelaBook(smallRecords).file(), 3},
        {"record 0 of 10 bytes", fixtures::serializePalmDb(record0Of10), 3},
    };
    // One object serves all cases, so a failed open must leave nothing behind that changes the
    // next one.
    VelaBookType type;
    int n = 0;
    for (const Case& c : cases) {
        const auto path = write("bad" + std::to_string(n++) + ".prc", c.file);
        int32_t status = -1;
        EXPECT_EQ(type.openBook(path.c_str(), &status), nullptr) << c.label;
        EXPECT_EQ(status, c.velaStatus) << c.label;
        // The Beryl type, asked next, refuses it as well.
        auto info = openThroughRegistry(path, &status);
        EXPECT_FALSE(info) << c.label;
        // The status of the last type asked is the one that stays: a version 8 book gives 3 from
        // the VELA type, then 2 from the Beryl type.
        EXPECT_EQ(status, 2) << c.label;
        EXPECT_EQ(type.openDocument(path.c_str(), &status), nullptr) << c.label;
        // openDocument must report the same code as openBook; for a version 8 book the status goes
        // from 2 back to 3.
        EXPECT_EQ(status, c.velaStatus) << c.label;
    }
    int32_t status = -1;
    EXPECT_EQ(type.openBook(nullptr, &status), nullptr);
    EXPECT_EQ(status, 2);
    EXPECT_FALSE(openThroughRegistry(u"", &status));
    // A null path has to go to the registry itself, since the helper builds its argument from a
    // string.
    BookTypeRegistry registry;
    EXPECT_EQ(registry.openBook(nullptr, &status), nullptr);
    EXPECT_EQ(status, 2);
}

TEST_F(VelaBookTypeTest, BooksWithoutAVelaHeader) {
    fixtures::PalmDocSpec palm;
    palm.databaseName = "Plain Text";
    palm.text = fixtures::generateProse(9000);
    int32_t status = -1;
    auto info = openThroughRegistry(
        write("plain.prc", fixtures::serializePalmDb(fixtures::buildPalmDocText(palm))), &status);
    ASSERT_TRUE(info);
    EXPECT_EQ(status, 0);
    // Without the longer header the database name is the one source of a title; author and unique
    // id stay empty.
    EXPECT_EQ(narrow(info->title()), "Plain Text");
    EXPECT_EQ(narrow(info->author()), "");
    EXPECT_EQ(narrow(info->uniqueId()), "");
    // The book has 9000 characters of text, yet its length is 1, the same as for an empty book.
    EXPECT_EQ(info->bookLength(), 1);

    // A "BOOK"/"VELA" record 0 of 16 to 39 bytes holds only the text header.
    fixtures::PalmDbImage shortBook;
    shortBook.name = "Short Header";
    fixtures::ByteWriter zero;
    // The fields add up to 2+2+4+2+2+2+2 = 16 bytes and the zeros make it 24, inside the range
    // above. They describe a text of 5 bytes, the length of "hello", in one record.
    zero.be16(1).be16(0).be32(5).be16(1).be16(4096).be16(0).be16(0).zeros(8);
    shortBook.records = {zero.take(), Bytes{'h', 'e', 'l', 'l', 'o'}};
    info = openThroughRegistry(write("short.vela", fixtures::serializePalmDb(shortBook)), &status);
    ASSERT_TRUE(info);
    EXPECT_EQ(narrow(info->title()), "Short Header");
}

TEST_F(VelaBookTypeTest, InfoOutlivesTheRegistryAndClosesItsFile) {
    VelaBookSpec spec;
    spec.title = "Lasting";
    spec.authors = {"Someone"};
    const auto path = writeBook("lasting.vela", spec);
    // Declared outside the block so that the pointer is still there after the registry has been
    // destroyed.
    IBookInfo* raw = nullptr;
    {
        BookTypeRegistry registry;
        int32_t status = -1;
        raw = registry.openBook(path.c_str(), &status);
    }
    std::unique_ptr<IBookInfo> info(raw);
    ASSERT_TRUE(info);
    EXPECT_EQ(narrow(info->title()), "Lasting");
    EXPECT_EQ(narrow(info->author()), "Someone");
    // Reads the author again by its record number, 100, after the title and author slots were used
    // and with the registry gone.
    std::unique_ptr<char16_t[]> again(info->metadataText(100));
    EXPECT_EQ(narrow(again.get()), "Someone");
}

TEST_F(VelaBookTypeTest, CoverIsReadOnFirstRequest) {
    // exth201 counts from the first image, not from record 0. The number alone doesn't make a
    // cover: the record must exist and its bytes must be recognised as an image.
    struct Case {
        const char* label;
        std::vector<Bytes> images;
        uint32_t exth201;
        bool hasCover;
    };
    const Case cases[] = {
        {"first image", {gifBytes()}, 0, true},
        {"second image", {Bytes(20, 0), gifBytes()}, 1, true},
        {"not an image", {Bytes(20, 7)}, 0, false},
        {"past the records", {gifBytes()}, 40000, false},
        {"no cover", {gifBytes()}, 0xFFFFFFFF, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        VelaBookSpec spec;
        spec.text = "Text with a cover.";
        spec.images = c.images;
        // Record 201 is present in each case, also in "no cover", so there the value 0xFFFFFFFF
        // itself has to mean none.
        spec.extraExth = {{201, fixtures::exthNumber(c.exth201)}};
        int32_t status = -1;
        auto info =
            openThroughRegistry(writeBook("cover" + std::to_string(n++) + ".vela", spec), &status);
        ASSERT_TRUE(info) << c.label;
        EXPECT_EQ(info->hasCover(), c.hasCover) << c.label;
        if (c.hasCover) {
            ASSERT_TRUE(info->cover());
            // The whole image record comes back, 16 bytes. cover() is called twice and its result
            // isn't wrapped, because the info keeps the data.
            EXPECT_EQ(info->cover()->size(), static_cast<int32_t>(gifBytes().size()));
        }
    }
}

TEST_F(VelaBookTypeTest, DocumentCoversAndMoves) {
    VelaBookSpec spec;
    spec.text = std::string(10000, 'y');
    spec.compression = fixtures::Compression::None;
    spec.images = {gifBytes(), Bytes(30, 1)};
    const auto path = writeBook("doc.vela", spec);
    VelaBookType type;
    int32_t status = -1;
    std::unique_ptr<IDocument> document(type.openDocument(path.c_str(), &status));
    ASSERT_TRUE(document);
    EXPECT_EQ(status, 0);
    ASSERT_TRUE(document->bookInfo());
    // The document numbers images from 0 like record 201 does, but hands over a new ImageInfo that
    // the caller must delete.
    std::unique_ptr<ImageInfo> cover(document->coverImage(0));
    ASSERT_TRUE(cover);
    EXPECT_EQ(cover->type(), kImageGif);
    EXPECT_EQ(cover->width(), 3);
    EXPECT_EQ(document->coverImage(1), nullptr); // not an image
    EXPECT_EQ(document->coverImage(2), nullptr); // past the records
    EXPECT_EQ(document->coverImage(-1), nullptr);

    // A zero fraction gives the position back unchanged, with no move to the start of a fragment.
    EXPECT_EQ(document->moveByFraction(BookPosition(500), 0.0f), BookPosition(500));
    // NaN compares false with everything, so a range test of the form "below -1 or above 1" would
    // let it through; it must be refused like 1.5.
    for (float fraction : {1.5f, -1.5f, std::nanf("")})
        EXPECT_EQ(document->moveByFraction(BookPosition(500), fraction), kNoBookPosition);
    // The position is checked even when the fraction asks for no move. 10001 is one past the text
    // length.
    EXPECT_EQ(document->moveByFraction(BookPosition(10001), 0.0f), kNoBookPosition);
    EXPECT_EQ(document->moveByFraction(kNoBookPosition, 0.0f), kNoBookPosition);
}

// A move as a scan of the book file opened again makes it: the scan seeks
// the target (its end fragment when nothing follows), steps back one fragment
// moving forward when the fragment starts after the target, and the move
// lands on the fragment's first position (backward) or second (forward) when
// that goes the way of the move.
BookPosition moveThroughFileScan(IDocument& document, int64_t length, int64_t position,
                                 float fraction) {
    // Computed in double and cut toward zero, before the clamp. For 18005 bytes, position 17 and
    // -0.1 this gives about -1783, which the clamp raises to 0.
    int64_t target = static_cast<int64_t>(static_cast<double>(position) +
                                          static_cast<double>(fraction) * length);
    target = std::clamp<int64_t>(target, 0, length);
    std::unique_ptr<ITextScan> scan(document.openTextScan());
    scan->seek(BookPosition(target));
    if (scan->atEnd())
        scan->toEnd();
    // Still at the end after toEnd(): the scan has no fragment to land on.
    if (scan->atEnd())
        return kNoBookPosition;
    // The fragment is borrowed from the scan, so it has to be fetched again after previous().
    BerylLinkTarget* fragment = scan->current();
    // A backward move must land strictly before the position; from position 0 there is no such
    // place, so the result is no position.
    if (fraction < 0.0f)
        return fragment->target().value() < position ? fragment->target() : kNoBookPosition;
    if (fragment->target().value() > target) {
        scan->previous();
        if (scan->atEnd())
            return kNoBookPosition;
        fragment = scan->current();
    }
    // A short step can find a fragment that starts before the position; landing there would be no
    // step forward, so it counts as no move.
    return fragment->target().value() >= position ? fragment->secondPosition() : kNoBookPosition;
}

// Moves by fractions over books of words, of long words and of markup, stored
// plain and compressed, land where a scan of the file opened again puts them.
TEST_F(VelaBookTypeTest, MovesByFractionsLandAsAScanOfTheFileDoes) {
    std::string words;
    // A line break follows every thirteenth word, a space the others.
    for (int i = 0; words.size() < 12000; ++i)
        words += "word" + std::to_string(i) + (i % 13 == 12 ? "\n" : " ");
    std::string html = "<html><body>";
    // Paragraphs 0, 7, 14 and so on hold 900 letters and the rest 5, so a move meets both long and
    // short runs between tags.
    for (int i = 0; html.size() < 16000; ++i)
        html +=
            "<p>para " + std::to_string(i) + " " + std::string(i % 7 == 0 ? 900 : 5, 'k') + "</p>";
    html += "</body></html>";
    const std::string texts[] = {words, std::string(9000, 'y') + " end " + std::string(9000, 'z'),
                                 html};
    int n = 0;
    for (const std::string& text : texts) {
        for (const auto compression :
             {fixtures::Compression::None, fixtures::Compression::PalmDoc}) {
            VelaBookSpec spec;
            spec.text = text;
            spec.compression = compression;
            // n goes up here, so the failure messages below show a number one higher than the one
            // in the file name.
            const auto path = writeBook("moves" + std::to_string(n++) + ".vela", spec);
            int32_t status = -1;
            // The book type is a temporary that ends with this statement; the document has to work
            // without it.
            std::unique_ptr<IDocument> document(VelaBookType().openDocument(path.c_str(), &status));
            ASSERT_TRUE(document) << n;
            const int64_t length = static_cast<int64_t>(text.size());
            for (int64_t position : {int64_t(0), int64_t(17), length / 2, length}) {
                // The full steps of -1 and 1 run into the clamp from most positions, the steps of
                // 0.001 often stay near where they began. With 3 texts, 2 ways of storing and 4
                // positions this makes 144 moves.
                for (float fraction : {-1.0f, -0.1f, -0.001f, 0.001f, 0.37f, 1.0f}) {
                    EXPECT_EQ(document->moveByFraction(BookPosition(position), fraction),
                              moveThroughFileScan(*document, length, position, fraction))
                        << n << " " << position << " " << fraction;
                }
            }
        }
    }
}

} // namespace
