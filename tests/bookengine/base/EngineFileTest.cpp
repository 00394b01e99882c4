/*
 * Runs file handles, mapped views and path helpers against real files on disk. Tests built on the
 * fixture get a temporary directory of their own; files are prepared and read back through the
 * standard library, so the engine's results are checked by a second route. Win32File is tested
 * first as a plain handle, then MappedFile, whose view keeps the size it had when mapped until
 * remap renews it. mapFileView is called directly on a handle. The last two tests touch no files.
 */
#include "bookengine/base/EncodedString.h"
#include "bookengine/base/MappedFile.h"
#include "bookengine/base/Win32File.h"
#include "platform/base/WideText.h"

#include "tests/support/Sanitizers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <csignal>
#include <unistd.h>

namespace {

namespace fsys = std::filesystem;

// The test framework builds a new fixture object for each test, so no directory is shared between
// tests.
class EngineFiles : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fsys::temp_directory_path() / "engine-files-XXXXXX").string();
        // mkdtemp creates the directory and writes the chosen name over the X characters, so the
        // buffer must be writable and is stored only after the call.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    // Objects local to the test body are destroyed before this runs, so their files and views are
    // already closed.
    void TearDown() override { fsys::remove_all(m_dir); }

    std::string pathOf(const std::string& name) const { return (m_dir / name).string(); }
    void writeFile(const std::string& name, const std::string& bytes) const {
        // The temporary stream closes at the end of the statement, so the bytes can be read by
        // others when this returns. Existing content is replaced.
        std::ofstream(pathOf(name), std::ios::binary) << bytes;
    }
    // A missing file reads as an empty string, so tests that care about absence ask fsys::exists
    // instead.
    std::string readFile(const std::string& name) const {
        std::ifstream in(pathOf(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Paths reach the engine in any encoding; UTF-8 here.
    EncodedString path(const std::string& name) const {
        return EncodedString(pathOf(name).c_str());
    }

    fsys::path m_dir;
};

constexpr uint32_t kReadExisting = kOpenRead | kOpenExisting;

TEST_F(EngineFiles, ReadWriteSeekAndSize) {
    Win32File file;
    ASSERT_TRUE(file.open(path("a.bin"), kOpenRead | kOpenWrite | kOpenCreateNew));
    EXPECT_TRUE(file.isOpen());
    EXPECT_EQ(file.write("hello world", 11), 11u);
    EXPECT_EQ(file.size(), 11);
    // seek returns the new position counted from the start of the file, or -1 when it fails.
    EXPECT_EQ(file.seek(6, FILE_BEGIN), 6);
    char buffer[8] = {};
    // Eight bytes are asked for but five remain after offset 6. The zeroed buffer supplies the
    // terminator that the string comparison needs.
    EXPECT_EQ(file.read(buffer, 8), 5u);
    EXPECT_STREQ(buffer, "world");
    // Five back from the end of 11 bytes is 6; a target before the start is refused.
    EXPECT_EQ(file.seek(-5, FILE_END), 6);
    EXPECT_EQ(file.seek(-7, FILE_BEGIN), -1);
    EXPECT_TRUE(file.flush());
    file.close();
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(readFile("a.bin"), "hello world");

    Win32File again; // create new on an existing file fails
    EXPECT_FALSE(again.open(path("a.bin"), kOpenWrite | kOpenCreateNew));
}

TEST_F(EngineFiles, CreationModesTable) {
    writeFile("exists", "data");
    // The last rows pass creation numbers that name no mode, shifted past the two low bits: the
    // open must fail without touching the file.
    struct Case {
        const char* name;
        uint32_t creation;
        bool opens;
        const char* after; // content afterwards, null when there is no file
    } cases[] = {
        {"exists", kOpenExisting, true, "data"},  {"missing", kOpenExisting, false, nullptr},
        {"missing", kOpenAlways, true, ""},       {"exists", kOpenTruncateExisting, true, ""},
        {"missing", kOpenCreateAlways, true, ""}, {"exists", 0, false, "data"},
        {"exists", 6u << 2, false, "data"},       {"exists", 7u << 2, false, "data"},
    };
    for (const Case& c : cases) {
        // Both names are reset before each row, so no row depends on what an earlier one created
        // or truncated.
        writeFile("exists", "data");
        fsys::remove(pathOf("missing"));
        Win32File file;
        EXPECT_EQ(file.open(path(c.name), kOpenRead | kOpenWrite | c.creation), c.opens)
            << c.name << " " << c.creation;
        file.close();
        // The content is checked after failed opens as well, so an open that is refused but still
        // truncates or creates a file is caught.
        if (c.after)
            EXPECT_EQ(readFile(c.name), c.after) << c.name << " " << c.creation;
        else
            EXPECT_FALSE(fsys::exists(pathOf(c.name)));
    }
}

TEST_F(EngineFiles, TruncateBeyondTheEndExtendsAndKeepsThePosition) {
    Win32File file;
    ASSERT_TRUE(file.open(path("t.bin"), kOpenRead | kOpenWrite | kOpenCreateAlways));
    file.write("abcdef", 6);
    file.seek(2, FILE_BEGIN);
    EXPECT_TRUE(file.truncate(4096));
    EXPECT_EQ(file.size(), 4096);
    // Moving by 0 from the current position reads the position without changing it. It is still 2
    // after the file grew from 6 to 4096 bytes.
    EXPECT_EQ(file.seek(0, FILE_CURRENT), 2);
    EXPECT_TRUE(file.truncate(3));
    EXPECT_EQ(file.size(), 3);
    EXPECT_FALSE(file.truncate(-1));
    // Sizes beyond 32 bits (a sparse file).
    EXPECT_TRUE(file.truncate(int64_t{5} << 30));
    // The 5 is widened before the shift, since 5 << 30 is 5368709120 and does not fit an int.
    EXPECT_EQ(file.size(), int64_t{5} << 30);
}

TEST_F(EngineFiles, DeleteOnCloseRemovesOnlyTheOpenedFile) {
    {
        Win32File file;
        ASSERT_TRUE(file.open(path("temp"), kOpenWrite | kOpenCreateNew | kOpenDeleteOnClose));
        // The file stays visible under its name while it is open and goes only at close.
        EXPECT_TRUE(fsys::exists(pathOf("temp")));
    } // destruction closes
    EXPECT_FALSE(fsys::exists(pathOf("temp")));

    Win32File kept;
    ASSERT_TRUE(kept.open(path("kept"), kOpenWrite | kOpenCreateNew));
    kept.close();
    EXPECT_TRUE(fsys::exists(pathOf("kept")));

    // The name is given to another file while the first is open: closing
    // removes nothing that was not opened.
    Win32File moved;
    ASSERT_TRUE(moved.open(path("name"), kOpenWrite | kOpenCreateNew | kOpenDeleteOnClose));
    fsys::rename(pathOf("name"), pathOf("elsewhere"));
    writeFile("name", "someone else's");
    moved.close();
    // Removing by name alone would have deleted the newcomer.
    EXPECT_EQ(readFile("name"), "someone else's");
}

TEST_F(EngineFiles, MapsEmptyAndLargeFiles) {
    writeFile("empty", "");
    MappedFile empty(path("empty"), kReadExisting);
    EXPECT_TRUE(empty.isOpen());
    // An empty file opens but has no view, so an open mapping does not promise an address; callers
    // must look at the size first.
    EXPECT_EQ(empty.viewAddress(), nullptr);
    EXPECT_EQ(empty.viewSize(), 0u);

    std::string big(10u << 20, '\0');
    // i * 31 alone repeats every 256 bytes, which would make all 4096-byte pages alike. Adding the
    // page number makes neighbouring pages differ, so a page mapped at the wrong place is noticed.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 31 + (i >> 12));
    writeFile("big", big);
    MappedFile mapped(path("big"), kReadExisting);
    ASSERT_TRUE(mapped.isOpen());
    ASSERT_EQ(mapped.viewSize(), big.size());
    EXPECT_EQ(std::memcmp(mapped.viewAddress(), big.data(), big.size()), 0);
    EXPECT_TRUE(mapped.viewStillInsideFile());

    MappedFile missing(path("missing"), kReadExisting);
    // The constructor cannot return a failure, so it has to be asked for afterwards.
    EXPECT_FALSE(missing.isOpen());
}

TEST_F(EngineFiles, ReadOnlyViewsCannotBeWritten) {
    PWG_SKIP_WHEN_SANITIZED("the sanitizer reports the write to the read-only page itself");
    writeFile("ro", "read only");
    MappedFile mapped(path("ro"), kOpenRead | (2u << 2));
    ASSERT_TRUE(mapped.isOpen());
    EXPECT_EQ(mapped.viewSize(), 9u);
    // The write runs in a child process, so the signal kills only that child. If the write went
    // through, exit(0) would end the child normally and the check would fail.
    EXPECT_EXIT(
        {
            mapped.viewAddress()[0] = 'X';
            std::exit(0);
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    EXPECT_EQ(readFile("ro"), "read only");
}

TEST_F(EngineFiles, WritableViewsReachTheFile) {
    writeFile("rw", "abcd");
    {
        // The inner scope ends the mapping before the file is read back.
        MappedFile mapped(path("rw"), kOpenRead | kOpenWrite | kOpenExisting);
        ASSERT_TRUE(mapped.isOpen());
        mapped.viewAddress()[1] = 'B';
    }
    EXPECT_EQ(readFile("rw"), "aBcd");
}

TEST_F(EngineFiles, AGrowingFileIsSeenAfterRemap) {
    writeFile("grow", "first");
    // Sharing is asked for because the file is changed by others while it is mapped.
    MappedFile mapped(path("grow"), kReadExisting | kOpenShareRead | kOpenShareWrite);
    ASSERT_TRUE(mapped.isOpen());
    EXPECT_EQ(mapped.viewSize(), 5u);

    std::ofstream(pathOf("grow"), std::ios::binary | std::ios::app) << std::string(9000, 'x');
    // The view still covers the file as it was when mapped.
    EXPECT_EQ(mapped.viewSize(), 5u);
    // This asks the file itself, 5 + 9000 bytes, while viewSize tells what was mapped. The
    // difference is how a caller learns that remap is worthwhile.
    EXPECT_EQ(mapped.currentFileSize(), 9005);
    EXPECT_TRUE(mapped.canRemap());
    ASSERT_TRUE(mapped.remap());
    EXPECT_EQ(mapped.viewSize(), 9005u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(mapped.viewAddress()), 6), "firstx");
    EXPECT_EQ(mapped.viewAddress()[9004], 'x');

    // Cut short by someone else: the view reports that it has lost its end.
    fsys::resize_file(pathOf("grow"), 100);
    // The file now has 100 bytes under a view of 9005. Touching a mapped page that lies wholly
    // past the end raises SIGBUS, so this has to be asked before reading.
    EXPECT_FALSE(mapped.viewStillInsideFile());
    fsys::remove(pathOf("grow"));
    // With the name gone remap fails, and it leaves the object closed instead of keeping the old
    // view.
    EXPECT_FALSE(mapped.remap());
    EXPECT_FALSE(mapped.isOpen());
}

TEST_F(EngineFiles, MappedDeleteOnCloseSurvivesRemap) {
    {
        MappedFile mapped;
        ASSERT_TRUE(mapped.open(path("scratch"),
                                kOpenRead | kOpenWrite | kOpenCreateNew | kOpenDeleteOnClose));
        EXPECT_EQ(mapped.viewSize(), 0u);
        std::ofstream(pathOf("scratch"), std::ios::binary) << "grown";
        // The file was opened as create new and delete on close. Remapping must neither be refused
        // because the file now exists nor delete it on the way; it goes when the object is
        // destroyed.
        ASSERT_TRUE(mapped.remap());
        EXPECT_EQ(mapped.viewSize(), 5u);
        EXPECT_TRUE(fsys::exists(pathOf("scratch")));
    }
    EXPECT_FALSE(fsys::exists(pathOf("scratch")));
}

TEST_F(EngineFiles, MapFileViewStaysInsideTheFile) {
    writeFile("m", std::string(100, 'm'));
    const std::u16string wide = pwg::fromUtf8(pathOf("m"));
    HANDLE file = ::CreateFileW(wide.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // A size of -1 means up to the end, so offset 40 of 100 maps 60. Offset 100 is still valid and
    // maps nothing, 101 is refused, and so is 90 + 11, which passes the end by one.
    struct Case {
        uint64_t offset;
        int64_t size;
        bool ok;
        int64_t mapped;
    } cases[] = {
        {0, -1, true, 100}, {40, -1, true, 60}, {100, -1, true, 0}, {101, -1, false, 0},
        {90, 10, true, 10}, {90, 11, false, 0}, {0, 0, true, 0},
    };
    for (const Case& c : cases) {
        HANDLE mapping = nullptr;
        void* view = nullptr;
        // The size goes in as a request and comes back as the mapped length, so the table value is
        // copied first.
        int64_t size = c.size;
        EXPECT_EQ(mapFileView(file, kOpenRead, &mapping, &view, c.offset, &size), c.ok)
            << c.offset << " " << c.size;
        if (!c.ok)
            continue;
        EXPECT_EQ(size, c.mapped);
        // Success with nothing to map leaves the view null, so the result alone does not prove
        // there is an address.
        EXPECT_EQ(view != nullptr, c.mapped > 0);
        if (view) {
            EXPECT_EQ(static_cast<char*>(view)[0], 'm');
            ::UnmapViewOfFile(view);
            CloseHandle(mapping);
        }
    }
    CloseHandle(file);
    HANDLE none = nullptr;
    void* view = nullptr;
    int64_t size = -1;
    EXPECT_FALSE(mapFileView(INVALID_HANDLE_VALUE, kOpenRead, &none, &view, 0, &size));
}

TEST_F(EngineFiles, PathQueries) {
    writeFile("full", "12345");
    writeFile("empty", "");
    fsys::create_directory(pathOf("dir"));
    uint64_t size = 0;
    EXPECT_TRUE(fileSizeOfNonDirectory(path("full"), &size));
    EXPECT_EQ(size, 5u);
    // The odd start value proves that a failing call still writes 0. An empty file counts as a
    // failure here, just like a directory or a missing name.
    size = 77;
    EXPECT_FALSE(fileSizeOfNonDirectory(path("empty"), &size));
    EXPECT_EQ(size, 0u);
    EXPECT_FALSE(fileSizeOfNonDirectory(path("dir"), &size));
    EXPECT_FALSE(fileSizeOfNonDirectory(path("missing"), &size));

    WIN32_FILE_ATTRIBUTE_DATA info{};
    EncodedString dir = path("dir");
    EXPECT_TRUE(getFileInfo(dir, &info));
    EXPECT_TRUE(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(dir.codePage(), 65001); // the caller's path is left as it was
    writeFile(".hidden", "h");
    EXPECT_TRUE(getFileInfo(path(".hidden"), &info));
    // The attribute follows from the leading dot in the name.
    EXPECT_TRUE(info.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(info.nFileSizeLow, 1u);

    // A directory is no file to open.
    Win32File file;
    EXPECT_FALSE(file.open(path("dir"), kReadExisting));

    // Backslashes become slashes at the platform edge.
    std::string backslashed = pathOf("full");
    for (char& c : backslashed)
        if (c == '/')
            c = '\\';
    EXPECT_TRUE(file.open(EncodedString(backslashed.c_str()), kReadExisting));
}

TEST(EnginePaths, IsAbsolutePathTable) {
    // A drive letter needs both colon and separator: C:books is relative to the current directory
    // of that drive. One leading slash is enough, but one backslash is not; it takes two, as in a
    // share name.
    struct Case {
        const char* path;
        bool absolute;
    } cases[] = {
        {"\\\\server\\share", true},
        {"C:\\books", true},
        {"c:\\", true},
        {"/home/reader", true},
        {"books\\a.vela", false},
        {"C:books", false},
        {"C", false},
        {"\\", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isAbsolutePath(EncodedString(c.path)), c.absolute) << c.path;
    // The same test must work on UTF-16 text, where each character takes two bytes.
    EncodedString wide(u"\\\\unc");
    EXPECT_TRUE(isAbsolutePath(wide));
}

TEST(EnginePaths, PlatformFacts) {
    EXPECT_EQ(maxBytesPerChar(932), 2u);
    EXPECT_EQ(maxBytesPerChar(65001), 4u);
    EXPECT_EQ(maxBytesPerChar(1252), 1u);
    EXPECT_EQ(compareBytes("abc", "abd", 3), 'c' - 'd');
    // Bytes count as unsigned: 0xFF - 0x01 is 254, where signed characters would give -2.
    EXPECT_EQ(compareBytes("\xFF", "\x01", 1), 0xFE);
    // The differing third byte lies outside the given length.
    EXPECT_EQ(compareBytes("abc", "abd", 2), 0);
}

} // namespace
