// A book's annotation file on real files: names, a new file's header, the
// sorted marks and their searches, the extension of older records, deleting
// marks with their data, and that opening and saving never lose a file.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bookengine/base/BigEndian.h"
#include "bookengine/base/PdbFile.h"
#include "bookengine/content/AnnotationFile.h"
#include "tests/fixtures/dictionary/DictionaryFixtures.h"

namespace {

// The same code serves twice: as the tag of the header record and, in
// ANewFileHasOneHeaderAndReopens, as the type in the file's own header at byte 60.
constexpr uint32_t kBPAR = fourCC("BPAR");
constexpr uint32_t kBKMK = fourCC("BKMK");
constexpr uint32_t kDATA = fourCC("DATA");

// Takes its argument by value, so the conversion to UTF-8 (code page 65001) changes a copy and the
// caller's string keeps its encoding.
std::string narrow(EncodedString text) {
    text.convert(kEncodingMultiByte, 65001);
    return std::string(reinterpret_cast<const char*>(text.data()), text.length());
}

// A file that cannot be opened gives an empty vector, not an error, so check the size before
// reading at fixed offsets.
std::vector<uint8_t> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Opening for output truncates, so the file ends up holding exactly these bytes whatever stood
// there before.
void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// An annotation file of book.vela in a temporary folder, released at the end.
struct OpenFile {
    // The member initialiser creates the AnnotationFile before this body runs, so it can be opened
    // here. The check is an EXPECT because the return inside an ASSERT is not allowed in a
    // constructor.
    explicit OpenFile(const fixtures::TempFolder& folder, const char* book = "book.vela")
        : location(folder.path(book).c_str()),
          pws(folder.path(std::string(book).substr(0, std::string(book).rfind('.')) + ".pws")) {
        EXPECT_EQ(file->open(location, reinterpret_cast<const uint8_t*>("Book"), 4), 0);
    }
    // Tests that reopen the book put this object in an inner block, so that the file is released
    // before the next one opens. They call save() themselves when the content must reach the disk.
    ~OpenFile() { file->release(); }
    std::vector<uint32_t> tags() {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < file->records()->recordCount(); ++i)
            out.push_back(file->tagAt(i));
        return out;
    }
    // Reads the start field alone, passing null for the fields not wanted. The result stays ~0u if
    // the read leaves the value untouched.
    uint32_t start(uint32_t id) {
        uint32_t value = ~0u;
        file->readMarkFields(id, &value, nullptr, nullptr, nullptr, nullptr);
        return value;
    }

    EncodedString location;
    std::string pws;
    AnnotationFile* file = new AnnotationFile();
};

TEST(AnnotationFileNames, PathsAndDatabaseNames) {
    // Only a last extension in the file name is replaced: "A.B.vela" keeps its first dot. In the
    // third case the only dot belongs to the folder, so nothing is cut and ".pws" is appended.
    struct Case {
        const char* book;
        const char* pws;
    } const paths[] = {
        {"/books/Title.vela", "/books/Title.pws"},
        {"/books/A.B.vela", "/books/A.B.pws"},
        {"C:\\my.books\\Title", "C:\\my.books\\Title.pws"},
    };
    for (const Case& c : paths) {
        EncodedString path;
        // The two functions report differently: pathForBook returns false on success,
        // databaseNameForBook returns true.
        ASSERT_FALSE(AnnotationFile::pathForBook(EncodedString(c.book), path));
        EXPECT_EQ(narrow(path), c.pws);
    }
    // A PDB name field has 32 bytes with its closing zero. 27 characters plus "_PAR" make 31 and
    // just fit; the 30-character name loses its last three, "bcd", to make room for the suffix.
    const std::string name27(27, 'n');
    const std::string name30 = std::string(27, 'a') + "bcd";
    EncodedString name;
    ASSERT_TRUE(AnnotationFile::databaseNameForBook(EncodedString(name27.c_str()), name));
    EXPECT_EQ(narrow(name), name27 + "_PAR");
    ASSERT_TRUE(AnnotationFile::databaseNameForBook(EncodedString(name30.c_str()), name));
    EXPECT_EQ(narrow(name), std::string(27, 'a') + "_PAR");
}

TEST(AnnotationFileOpening, ANewFileHasOneHeaderAndReopens) {
    fixtures::TempFolder folder;
    {
        OpenFile open(folder);
        EXPECT_EQ(open.tags(), std::vector<uint32_t>{kBPAR});
        uint32_t length = 0;
        ASSERT_NE(open.file->loadRecord(0, kBPAR, &length), nullptr);
        EXPECT_EQ(length, 92u);
        EXPECT_EQ(open.file->getLayoutMode(), -1);
        EXPECT_EQ(std::string(open.file->records()->name()), "Book_PAR");
        ASSERT_TRUE(open.file->save());
    }
    const std::vector<uint8_t> bytes = fileBytes(folder.path("book.pws"));
    // A PDB header takes 78 bytes, with the type at 60 and the creator at 64, both big-endian.
    ASSERT_GE(bytes.size(), 78u);
    EXPECT_EQ(readBigEndian32(bytes.data() + 60), kBPAR);
    EXPECT_EQ(readBigEndian32(bytes.data() + 64), fourCC("VELA"));

    AnnotationFile* file = new AnnotationFile();
    // openExisting returns false on success. With no file to open it returns true and, unlike
    // open(), creates none.
    EXPECT_FALSE(file->openExisting(EncodedString(folder.path("book.vela").c_str()), true));
    EXPECT_FALSE(file->save()); // read-only
    EXPECT_TRUE(file->openExisting(EncodedString(folder.path("other.vela").c_str()), true));
    EXPECT_FALSE(std::filesystem::exists(folder.path("other.pws")));
    file->release();
}

TEST(AnnotationFileMarks, KeptSortedAfterTheDataRecords) {
    fixtures::TempFolder folder;
    OpenFile open(folder);
    AnnotationFile& file = *open.file;
    const char16_t note[] = u"n";
    ASSERT_EQ(file.setText(1, note, 1), 0);
    const uint32_t a = file.addMark(500, 510, 0, 0, 0, kMarkHighlight);
    const uint32_t b = file.addMark(100, 110, 0, 0, 0, kMarkHighlight);
    // This mark and the next share the start 300. The next has both the smaller end and the
    // smaller third argument, and is expected first although it is added later.
    const uint32_t c = file.addMark(300, 310, 50, 0, 0, kMarkHighlight);
    const uint32_t d = file.addMark(300, 305, 10, 0, 0, kMarkHighlight);
    ASSERT_NE(a, ~0u);
    // A data record made now still goes before the marks.
    ASSERT_EQ(file.setNote(b, note, 1), 0);
    EXPECT_EQ(open.tags(),
              (std::vector<uint32_t>{kBPAR, kDATA, kDATA, kBKMK, kBKMK, kBKMK, kBKMK}));
    std::vector<uint32_t> order;
    // Indexes 0 to 2 are the header and the two data records. Marks are compared by id because
    // their index shifts as records are inserted before them.
    for (uint32_t i = 3; i < 7; ++i) {
        uint32_t id = 0;
        file.records()->recordInfo(i, nullptr, &id);
        order.push_back(id);
    }
    EXPECT_EQ(order, (std::vector<uint32_t>{b, d, c, a}));
}

TEST(AnnotationFileMarks, FindAtWalksBackToCoveringMarks) {
    fixtures::TempFolder folder;
    OpenFile open(folder);
    AnnotationFile& file = *open.file;
    const uint32_t wide = file.addMark(100, 200, 0, 0, 0, kMarkHighlight);
    const uint32_t inner = file.addMark(150, 160, 0, 0, 0, kMarkHighlight);
    const uint32_t later = file.addMark(300, 310, 0, 0, 0, kMarkHighlight);
    const uint32_t drawing = file.addMark(0, 0, 0, 7, 0, kMarkDrawing | kMarkGroup1);

    MarkQuery query;
    query.rangeStart = 150;
    query.rangeEnd = 1000;
    // Both wide (100 to 200) and inner (150 to 160) cover 150, and the earlier one is returned.
    // The query then remembers the place, so the findNextMark calls carry on from there.
    EXPECT_EQ(file.findMarkAt(query, ~0u), wide);
    EXPECT_EQ(file.findNextMark(query), inner);
    EXPECT_EQ(file.findNextMark(query), later);
    EXPECT_EQ(file.findNextMark(query), ~0u); // the group-1 mark is not of this walk

    // 250 lies past the end of wide, so only later can match.
    query.rangeStart = 250;
    // The second argument is an exclusive limit on the start: a mark at 300 is found with 301 but
    // not with 300.
    EXPECT_EQ(file.findMarkAt(query, 301), later);
    EXPECT_EQ(file.findMarkAt(query, 300), ~0u);

    query.rangeStart = 0;
    query.group = 2;
    EXPECT_EQ(file.findMarkAt(query, ~0u), ~0u);
    // A fresh query, so that the group-1 walk does not begin with the state left by the searches
    // above.
    MarkQuery second;
    EXPECT_EQ(file.firstGroup1Mark(second), drawing);
    EXPECT_EQ(file.findNextMark(second), ~0u);
}

TEST(AnnotationFileMarks, DeletingRemovesDataAndLinkedTargets) {
    fixtures::TempFolder folder;
    OpenFile open(folder);
    AnnotationFile& file = *open.file;
    const uint32_t mark = file.addMark(10, 20, 0, 0, 0, kMarkNote);
    ASSERT_EQ(file.setNote(mark, u"note", 4), 0);
    ASSERT_EQ(file.setExcerpt(mark, u"text", 4), 0);
    uint32_t count = 0;
    ASSERT_NE(file.getNote(mark, &count), nullptr);
    EXPECT_EQ(std::u16string(file.getNote(mark, &count), count), u"note");
    const uint32_t before = file.records()->recordCount();
    file.deleteMark(mark);
    // Three records go: the mark itself, its note and its excerpt.
    EXPECT_EQ(file.records()->recordCount(), before - 3);
    EXPECT_EQ(file.getNote(mark, &count), nullptr);

    const uint32_t target = file.addMark(40, 40, 0, 0, 0, kMarkLinkTarget);
    const uint32_t link = file.addMark(30, 35, 0, 0, 32, kMarkLink);
    ASSERT_EQ(file.setLinkedMark(link, target), 0);
    file.deleteMarkWithLinked(target); // a fixed place stays
    EXPECT_EQ(file.getMarkKind(target), kMarkLinkTarget);
    // Starting from the link removes the target too, whereas the call on the target above removed
    // nothing. Only the header remains.
    file.deleteMarkWithLinked(link);
    EXPECT_EQ(open.tags(), std::vector<uint32_t>{kBPAR});

    // A reference to a record of another tag is not followed.
    const uint32_t other = file.addMark(1, 2, 0, 0, 0, kMarkNote);
    EXPECT_EQ(file.deleteRecord(other, kDATA), 1);
    EXPECT_EQ(file.getMarkKind(other), kMarkNote);
}

TEST(AnnotationFileMarks, AddressesOldAndNew) {
    fixtures::TempFolder folder;
    OpenFile open(folder);
    AnnotationFile& file = *open.file;
    const uint32_t mark = file.addMark(1, 2, 0, 0, 0, kMarkLink);
    EncodedString text;
    EXPECT_TRUE(file.getAddress(mark, text));
    // Text stored directly at offset 44 of the mark is read back with its space escaped as %20,
    // while text stored through setAddress comes back unchanged.
    ASSERT_EQ(file.setDataUnits(mark, 44, u"a b", 3, kBKMK), 0);
    ASSERT_FALSE(file.getAddress(mark, text));
    EXPECT_EQ(narrow(text), "a%20b");
    ASSERT_EQ(file.setAddress(mark, u"x y", 3), 0);
    ASSERT_FALSE(file.getAddress(mark, text));
    EXPECT_EQ(narrow(text), "x y");
}

TEST(AnnotationFileUpgrade, OldHeadersAndMarksGetDefaultsBeyondTheirLength) {
    fixtures::TempFolder folder;
    uint32_t mark = 0;
    {
        OpenFile open(folder);
        AnnotationFile& file = *open.file;
        ASSERT_EQ(file.setFormStates(reinterpret_cast<const uint8_t*>("form"), 4), 0);
        mark = file.addMark(5, 6, 0, 0, 0, kMarkHighlight);
        uint32_t ref = kHeaderRecordRef;
        // Cuts the header to 52 bytes to imitate an older file. The mark is cut to 36 below.
        ASSERT_EQ(file.putRecord(&ref, kBPAR, 0, 52), 0);
        // putRecord leaves its record selected, so the selection is released before the next
        // record is handled.
        file.releaseSelection();
        ASSERT_EQ(file.putRecord(&mark, kBKMK, 0, 36), 0);
        file.releaseSelection();
        uint32_t value = 7;
        // A read beyond the record's length returns 1 and leaves the caller's value as it was.
        EXPECT_EQ(file.readU32(kHeaderRecordRef, kBPAR, 52, &value), 1);
        EXPECT_EQ(value, 7u);
        ASSERT_TRUE(file.save());
    }
    OpenFile open(folder);
    AnnotationFile& file = *open.file;
    uint32_t length = 0;
    ASSERT_NE(file.loadRecord(0, kBPAR, &length), nullptr);
    EXPECT_EQ(length, 92u);
    uint32_t value = 7;
    // Reopening has grown the header back to 92 bytes, and the defaults differ by field: 0 at
    // offset 52, ~0u at 56.
    ASSERT_EQ(file.readU32(kHeaderRecordRef, kBPAR, 52, &value), 0);
    EXPECT_EQ(value, 0u);
    ASSERT_EQ(file.readU32(kHeaderRecordRef, kBPAR, 56, &value), 0);
    EXPECT_EQ(value, ~0u);
    ASSERT_NE(file.getFormStates(&length), nullptr);
    EXPECT_EQ(length, 4u);
    // The four fields from 36 to 48 lay beyond the shortened mark, and each must now read ~0u. The
    // start, inside the kept 36 bytes, must still be 5.
    for (uint32_t offset = 36; offset <= 48; offset += 4) {
        ASSERT_EQ(file.readU32(mark, kBKMK, offset, &value), 0);
        EXPECT_EQ(value, ~0u) << offset;
    }
    EXPECT_EQ(open.start(mark), 5u);
}

TEST(AnnotationFileSafety, DamagedAndForeignFilesAreKeptAside) {
    fixtures::TempFolder folder;
    // 40 bytes are fewer than a PDB header needs, so this cannot be read as a record file.
    const std::vector<uint8_t> garbage(40, 0x5A);
    writeBytes(folder.path("book.pws"), garbage);
    {
        OpenFile open(folder);
        EXPECT_EQ(open.tags(), std::vector<uint32_t>{kBPAR});
        EXPECT_EQ(narrow(open.file->keptAsidePath()), folder.path("book.pws.bak"));
        open.file->save();
    }
    EXPECT_EQ(fileBytes(folder.path("book.pws.bak")), garbage);

    // A record file whose record 0 is a mark: foreign, kept too.
    {
        OpenFile open(folder);
        uint32_t ref = kHeaderRecordRef;
        ASSERT_EQ(open.file->putRecord(&ref, kBPAR, 0, 92), 0);
        // The tag stands 8 bytes before the payload. Overwriting it turns record 0 into a mark
        // while the file itself stays a well-formed record file.
        std::memcpy(open.file->selectedPayload() - 8, "BKMK", 4);
        open.file->releaseSelection();
        ASSERT_TRUE(open.file->save());
    }
    // Read before the next open, which moves this file to another name.
    const std::vector<uint8_t> foreign = fileBytes(folder.path("book.pws"));
    OpenFile open(folder);
    EXPECT_EQ(open.tags(), std::vector<uint32_t>{kBPAR});
    // book.pws.bak is already taken by the garbage, so the second copy gets a number and the first
    // is not overwritten.
    EXPECT_EQ(narrow(open.file->keptAsidePath()), folder.path("book.2.pws.bak"));
    EXPECT_EQ(fileBytes(folder.path("book.2.pws.bak")), foreign);
}

TEST(AnnotationFileSafety, AFailedSaveLeavesTheOldFile) {
    fixtures::TempFolder folder;
    {
        OpenFile open(folder);
        open.file->addMark(1, 2, 0, 0, 0, kMarkHighlight);
        ASSERT_TRUE(open.file->save());
    }
    // Taken after the first save, so the comparison at the end shows that the failed save changed
    // no byte of book.pws.
    const std::vector<uint8_t> saved = fileBytes(folder.path("book.pws"));
    // The temporary file cannot be made where a folder stands.
    std::filesystem::create_directory(folder.path("book.pws.tmp"));
    {
        OpenFile open(folder);
        open.file->addMark(3, 4, 0, 0, 0, kMarkHighlight);
        EXPECT_FALSE(open.file->save());
    }
    EXPECT_EQ(fileBytes(folder.path("book.pws")), saved);
}

TEST(AnnotationFileSafety, LayoutResetKeepsACopyAndDeletesTheMarks) {
    fixtures::TempFolder folder;
    OpenFile open(folder);
    AnnotationFile& file = *open.file;
    // This text belongs to no mark, so its data record is the one that must survive the reset.
    ASSERT_EQ(file.setText(2, u"keep", 4), 0);
    // Several marks, each with a data record of its own: a deletion loop that skipped a neighbour
    // would leave an extra tag behind.
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t mark = file.addMark(10 * i, 10 * i + 5, 0, 0, 0, kMarkNote);
        ASSERT_EQ(file.setNote(mark, u"n", 1), 0);
    }
    file.addMark(0, 0, 0, 3, 0, kMarkDrawing | kMarkGroup1);
    ASSERT_EQ(file.setLastPlace(77, 5, reinterpret_cast<const uint8_t*>("s"), 1), 0);
    // Puts book.pws on disk, so that the reset has a file to keep a copy of.
    ASSERT_TRUE(file.save());
    file.resetForLayoutMode();
    EXPECT_EQ(open.tags(), (std::vector<uint32_t>{kBPAR, kDATA}));
    // Preset to 9 so that the 0 expected below proves the call wrote it, even though it returns
    // null.
    uint32_t position = 9;
    uint32_t view = 9;
    uint32_t length = 9;
    EXPECT_EQ(file.getLastPlace(&position, &view, &length), nullptr);
    EXPECT_EQ(position, 0u);
    EXPECT_TRUE(std::filesystem::exists(folder.path("book.pws.bak")));
}

} // namespace
