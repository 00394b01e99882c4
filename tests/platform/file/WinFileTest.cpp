/*
 * Checks Win32 style file calls, from opening and seeking to mapping and deletion, against real
 * files on a POSIX system. The fixture gives each test a temporary folder and turns short names
 * into UTF-16 paths for the calls. Results on disk are mostly prepared and read back with the
 * standard library or stat, so the layer is not its own witness. Handles, mappings and views have
 * separate lifetimes, and some tests close them in an order chosen to show that.
 */
#include "platform/file/WinFile.h"
#include "platform/base/WideText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fsys = std::filesystem;
using pwg::file::nativePath;

class FileLayer : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fsys::temp_directory_path() / "file-layer-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { fsys::remove_all(m_dir); }

    std::string pathOf(const std::string& name) const { return (m_dir / name).string(); }
    std::u16string wide(const std::string& name) const { return pwg::fromUtf8(pathOf(name)); }
    // The temporary stream closes when the statement ends, so the bytes are in the file before a
    // handle is opened on it.
    void writeFile(const std::string& name, const std::string& bytes) const {
        std::ofstream(pathOf(name), std::ios::binary) << bytes;
    }
    std::string readFile(const std::string& name) const {
        std::ifstream in(pathOf(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The share mode is 0 for every open made here, yet the delete-on-close test opens one name
    // twice. The tests therefore count on a second open not being refused.
    HANDLE open(const std::string& name, DWORD access, DWORD creation, DWORD flags = 0) const {
        return CreateFileW(wide(name).c_str(), access, 0, nullptr, creation, flags, nullptr);
    }

    fsys::path m_dir;
};

TEST(FileLayerPaths, BackslashesBecomeSlashes) {
    EXPECT_EQ(nativePath(u"a\\b\\c.txt"), "a/b/c.txt");
    // Both leading backslashes must survive as two slashes; they are not folded into one.
    EXPECT_EQ(nativePath(u"\\\\server\\share"), "//server/share");
    EXPECT_EQ(nativePath(u"caf\u00E9"), "caf\xC3\xA9");
    EXPECT_EQ(nativePath(nullptr), "");
}

TEST_F(FileLayer, OpensFilesNotDirectories) {
    fsys::create_directory(pathOf("dir"));
    EXPECT_EQ(open("dir", GENERIC_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(open("missing", GENERIC_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    writeFile("f", "x");
    // OPEN_ALWAYS succeeds on an existing file and still sets ERROR_ALREADY_EXISTS, so the last
    // error is information here and not a failure.
    HANDLE file = open("f", GENERIC_READ, OPEN_ALWAYS);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_TRUE(CloseHandle(file)); // the base layer's close
    // The closed handle is used on purpose: its old value must be recognised as invalid.
    EXPECT_FALSE(ReadFile(file, nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(FileLayer, PositionsAndSizesBeyond32Bits) {
    HANDLE file = open("big", GENERIC_READ | GENERIC_WRITE, CREATE_NEW);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // 6 << 30 is 0x180000000, so the high word is 1 and the low word 0x80000000. The low word also
    // has its top bit set, which would show a signed 32-bit mix-up.
    LARGE_INTEGER at{int64_t{6} << 30};
    LARGE_INTEGER now{0};
    ASSERT_TRUE(SetFilePointerEx(file, at, &now, FILE_BEGIN));
    EXPECT_EQ(now.QuadPart, int64_t{6} << 30);
    ASSERT_TRUE(SetEndOfFile(file));
    DWORD high = 0;
    EXPECT_EQ(GetFileSize(file, &high), 0x80000000u);
    EXPECT_EQ(high, 1u);
    LARGE_INTEGER size{0};
    EXPECT_TRUE(GetFileSizeEx(file, &size));
    EXPECT_EQ(size.QuadPart, int64_t{6} << 30);

    // Without a high word a position past 32 bits cannot be reported.
    EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_END), INVALID_SET_FILE_POINTER);
    LONG highMove = 0;
    // The high word is both input and output: it goes in as the upper half of the distance, 0, and
    // comes back as the upper half of the position, 1.
    EXPECT_EQ(SetFilePointer(file, 0, &highMove, FILE_END), 0x80000000u);
    EXPECT_EQ(highMove, 1);
    // Without a high word the distance is a signed 32-bit number, so this asks for one byte before
    // the start.
    EXPECT_EQ(SetFilePointer(file, -1, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
    CloseHandle(file);
}

TEST_F(FileLayer, MappingsKeepTheirSize) {
    writeFile("m", "0123456789");
    HANDLE file = open("m", GENERIC_READ, OPEN_EXISTING);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // Sizes of 0 and 0 take the file's current length, which is 10 bytes at this point.
    HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    ASSERT_NE(mapping, nullptr);
    // A read-only mapping cannot grow the file, nor be viewed for writing.
    EXPECT_EQ(CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 11, nullptr), nullptr);
    EXPECT_EQ(CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0, 0, nullptr), nullptr);
    EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0), nullptr);

    // A length of 0 means up to the end of the mapping: from offset 7 of 10 that leaves 3 bytes.
    const char* tail = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 7, 0));
    ASSERT_NE(tail, nullptr); // an offset with no alignment
    EXPECT_EQ(std::string(tail, 3), "789");
    // 7 + 4 is 11, one more than the mapping's 10 bytes. In the next check offset 10 leaves
    // nothing to view, which is refused as well.
    EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_READ, 0, 7, 4), nullptr); // past the end
    EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_READ, 0, 10, 0), nullptr);

    // The file grows; this mapping still has its first size.
    std::ofstream(pathOf("m"), std::ios::binary | std::ios::app) << "abc";
    EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 11), nullptr);
    HANDLE grown = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    const char* all = static_cast<const char*>(MapViewOfFile(grown, FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(std::string(all, 13), "0123456789abc");

    // Views keep the file alive after every handle is closed.
    CloseHandle(grown);
    CloseHandle(mapping);
    CloseHandle(file);
    EXPECT_EQ(all[12], 'c');
    EXPECT_TRUE(UnmapViewOfFile(all));
    EXPECT_TRUE(UnmapViewOfFile(tail));
    // The address was released one line before, so a second unmap must fail instead of being
    // accepted silently.
    EXPECT_FALSE(UnmapViewOfFile(tail));
}

TEST_F(FileLayer, EmptyFilesCannotBeMapped) {
    writeFile("e", "");
    HANDLE file = open("e", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
    EXPECT_EQ(CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_INVALID);
    // A writable mapping of a given size extends the file.
    HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0, 16, nullptr);
    ASSERT_NE(mapping, nullptr);
    EXPECT_EQ(fsys::file_size(pathOf("e")), 16u);
    char* view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    // The text goes in through the view and is read back with an ordinary stream, so the mapping
    // must be shared with the file and not a private copy.
    std::memcpy(view, "written", 7);
    UnmapViewOfFile(view);
    CloseHandle(mapping);
    CloseHandle(file);
    std::ifstream in(pathOf("e"), std::ios::binary);
    std::string text(7, '\0');
    in.read(text.data(), 7);
    EXPECT_EQ(text, "written");
}

TEST_F(FileLayer, DeleteOnCloseWaitsForTheLastHandle) {
    HANDLE first = open("d", GENERIC_READ | GENERIC_WRITE, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    HANDLE second = open("d", GENERIC_READ, OPEN_EXISTING);
    ASSERT_NE(second, INVALID_HANDLE_VALUE);
    CloseHandle(first);
    // Only the first handle carried the delete flag. The name must stay while the second is open
    // and go when that one closes.
    EXPECT_TRUE(fsys::exists(pathOf("d")));
    CloseHandle(second);
    EXPECT_FALSE(fsys::exists(pathOf("d")));
}

TEST_F(FileLayer, InformationAndDelete) {
    writeFile("info", "12345");
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(GetFileAttributesExW(wide("info").c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(data.nFileSizeLow, 5u);
    // The time comes as two 32-bit halves, which are joined before comparing.
    const uint64_t written = (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                             data.ftLastWriteTime.dwLowDateTime;
    EXPECT_GT(written, 116444736000000000ull); // after 1970 in 1601-based ticks
    EXPECT_FALSE(GetFileAttributesExW(wide("none").c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    fsys::create_directory(pathOf("dir"));
    EXPECT_FALSE(DeleteFileW(wide("dir").c_str()));
    EXPECT_TRUE(DeleteFileW(wide("info").c_str()));
    EXPECT_FALSE(fsys::exists(pathOf("info")));
}

TEST_F(FileLayer, CreateNewNeverOpensAnExistingNameOrFollowsALink) {
    writeFile("target", "keep");
    ASSERT_EQ(::symlink(pathOf("target").c_str(), pathOf("link").c_str()), 0);
    // This link's target does not exist. An open that followed it would create the file "nowhere",
    // which the last check of the test looks for.
    ASSERT_EQ(::symlink(pathOf("nowhere").c_str(), pathOf("dangling").c_str()), 0);
    for (const char* name : {"target", "link", "dangling"}) {
        EXPECT_EQ(open(name, GENERIC_WRITE, CREATE_NEW), INVALID_HANDLE_VALUE) << name;
        EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS) << name;
    }
    EXPECT_EQ(readFile("target"), "keep");
    EXPECT_FALSE(fsys::exists(pathOf("nowhere")));
}

TEST_F(FileLayer, OwnerOnlyFileHandedToTheRuntime) {
    // The port monitor's job file: exclusive, 0600 whatever the umask, then
    // written through a C runtime descriptor.
    const mode_t umaskBefore = ::umask(0277); // would leave the owner read-only
    HANDLE file = CreateFileW(wide("job").c_str(), GENERIC_WRITE, 0, PwgOwnerOnlySecurity(),
                              CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY, nullptr);
    ::umask(umaskBefore);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    struct stat st {};
    ASSERT_EQ(::stat(pathOf("job").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // On success the descriptor takes over the open file, so closing the descriptor ends it and
    // the handle value must not be used again.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), 0);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(CloseHandle(file)); // the handle is retired
    EXPECT_EQ(::write(fd, "abc", 3), 3);
    ::close(fd);
    EXPECT_EQ(readFile("job"), "abc");
    EXPECT_EQ(_open_osfhandle(reinterpret_cast<intptr_t>(file), 0), -1);

    // The descriptor's close could not remove a delete-on-close file.
    HANDLE doomed = open("doomed", GENERIC_WRITE, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE);
    ASSERT_NE(doomed, INVALID_HANDLE_VALUE);
    // A refused handover leaves the handle with the caller, so CloseHandle still works and removes
    // the file.
    EXPECT_EQ(_open_osfhandle(reinterpret_cast<intptr_t>(doomed), 0), -1);
    EXPECT_TRUE(CloseHandle(doomed));
    EXPECT_FALSE(fsys::exists(pathOf("doomed")));
}

TEST_F(FileLayer, EveryCallTakesBackslashedPaths) {
    fsys::create_directory(pathOf("sub"));
    std::u16string backslashed = wide("sub");
    backslashed += u"\\name.txt";
    HANDLE file =
        CreateFileW(backslashed.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // CREATE_ALWAYS reports ERROR_SUCCESS when the file is new, so the last error must be set on
    // success too.
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(file, "12", 2, &written, nullptr));
    CloseHandle(file);
    // Reading through the folder proves that the backslash acted as a separator and did not become
    // part of a file name.
    EXPECT_EQ(readFile("sub/name.txt"), "12");
    EXPECT_EQ(GetFileAttributesW(backslashed.c_str()), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(GetFileAttributesW(wide("sub").c_str()), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_TRUE(DeleteFileW(backslashed.c_str()));
    EXPECT_FALSE(DeleteFileW(backslashed.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(GetFileAttributesW(backslashed.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(GetFileAttributesW(u""), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

} // namespace
