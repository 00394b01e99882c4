// The base layer: wide text, the last error, handles, modules and the
// temporary folder.

#include "TestPaths.h"
#include "platform/base/Module.h"
#include "platform/base/TempFiles.h"
#include "platform/base/WideText.h"
#include "tests/platform/support/TestSupport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace pwgtest;

namespace {

TEST(WideTextTest, Utf8ConversionsRoundTripAndReplaceWhatIsBroken) {
    // The cases cover one-, two-, three- and four-byte sequences; the last is a surrogate pair on
    // the wide side.
    const struct {
        std::u16string wide;
        std::string utf8;
    } cases[] = {
        {u"plain", "plain"},
        {u"Gr\u00FC\u00DFe \u20AC", "Gr\xC3\xBC\xC3\x9F"
                                    "e \xE2\x82\xAC"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pwg::toUtf8(c.wide), c.utf8);
        EXPECT_EQ(pwg::fromUtf8(c.utf8), c.wide);
    }
    std::u16string lone = u"a";
    lone += static_cast<char16_t>(0xDC00);
    EXPECT_EQ(pwg::toUtf8(lone), "a\xEF\xBF\xBD");
    // Both bytes together give a single U+FFFD.
    EXPECT_EQ(pwg::fromUtf8("\xC0\xAF"), u"\uFFFD"); // overlong
    EXPECT_FALSE(pwg::isValidUtf8("\xED\xA0\x80"));  // an encoded surrogate
    EXPECT_TRUE(pwg::isValidUtf8("\xE2\x82\xAC"));
}

TEST(WideTextTest, AsciiCaseOnlyComparison) {
    // The comparison equates only ASCII letters, so the two cases of U+00E4 stay different, while
    // foldCase below does turn U+00E4 into U+00C4.
    EXPECT_EQ(pwg::compareIgnoringAsciiCase(u"PwG", u"pwg"), 0);
    EXPECT_NE(pwg::compareIgnoringAsciiCase(u"\u00C4", u"\u00E4"), 0);
    EXPECT_NE(pwg::compareIgnoringAsciiCase(u"pwg", u"pwg1"), 0);
    EXPECT_EQ(pwg::foldCase(u"\u00E4bc"), u"\u00C4BC");
}

TEST(LastErrorTest, EachThreadHasItsOwn) {
    SetLastError(ERROR_ACCESS_DENIED);
    DWORD other = 0;
    // The join comes before other is read, so the two threads never touch it at once; the main
    // thread's own error must still be there afterwards.
    std::thread([&] {
        SetLastError(ERROR_NO_TOKEN);
        other = GetLastError();
    }).join();
    EXPECT_EQ(other, ERROR_NO_TOKEN);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // A made-up handle value is refused, and this failure does replace the error set at the start.
    EXPECT_FALSE(CloseHandle(reinterpret_cast<HANDLE>(uintptr_t(0x7777))));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// Gives each test a new folder and removes it afterwards. TMPDIR is cleared rather than restored,
// so a value set by one test does not reach the next.
class TempFileTest : public ::testing::Test {
protected:
    void SetUp() override { folder = makeTempFolder(); }
    void TearDown() override {
        removeTree(folder);
        unsetenv("TMPDIR");
    }
    std::string folder;
};

TEST_F(TempFileTest, TemporaryFolderFollowsTmpdirWhenItIsUsable) {
    // An absolute path gets a closing slash if it lacks one; a relative path, invalid UTF-8 or an
    // unset variable leads to /tmp/.
    const struct {
        const char* tmpdir;
        std::u16string expected;
    } cases[] = {
        {"/var/spool/x", u"/var/spool/x/"},
        {"/var/spool/x/", u"/var/spool/x/"},
        {"relative/dir", u"/tmp/"},
        {"/bad\xFF", u"/tmp/"},
        {nullptr, u"/tmp/"},
    };
    for (const auto& c : cases) {
        if (c.tmpdir) {
            setenv("TMPDIR", c.tmpdir, 1);
        } else {
            unsetenv("TMPDIR");
        }
        char16_t buffer[64];
        // A successful call returns the length without the terminator, a buffer that is too small
        // gets the size with it: for /tmp/ that is 5 here and 6 below.
        EXPECT_EQ(GetTempPathW(64, buffer), c.expected.size());
        EXPECT_EQ(std::u16string(buffer), c.expected);
        EXPECT_EQ(GetTempPathW(2, buffer), c.expected.size() + 1); // the size needed
    }
}

TEST_F(TempFileTest, TemporaryFileNamesAreReservedExclusivelyForTheOwner) {
    const std::u16string dir = pwg::fromUtf8(folder);
    char16_t name[MAX_PATH];
    // A unique number of 0 asks for a free name and creates the file to reserve it.
    const UINT unique = GetTempFileNameW(dir.c_str(), u"pwgxyz", 0, name);
    ASSERT_NE(unique, 0u);
    const std::string file = pwg::toUtf8(name);
    // rfind with position 0 tests for a prefix.
    EXPECT_EQ(file.rfind(folder + "/pwg", 0), 0u);
    EXPECT_EQ(file.substr(file.size() - 4), ".tmp");
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // With a number given by the caller, the same number comes back and no file is created.
    ASSERT_EQ(GetTempFileNameW(dir.c_str(), u"pwg", 0xBEEF, name), 0xBEEFu);
    EXPECT_EQ(access(pwg::toUtf8(name).c_str(), F_OK), -1); // only a name
}

TEST(ModuleTest, DllNamesLoadFromTheSystemFolder) {
    // Points the system folder at the build's library directory, where the module named below is
    // looked up without a path; the variable is removed again at the end.
    setenv("PWG_SYSTEM_DIR", PWG_BINARY_DIR "/lib", 1);
    char16_t dir[512];
    EXPECT_EQ(GetSystemDirectoryW(dir, 512), pwg::fromUtf8(PWG_BINARY_DIR "/lib").size());
    HMODULE module = LoadLibraryW(u"PWGMonitor.DLL");
    ASSERT_NE(module, nullptr);
    EXPECT_NE(GetProcAddress(module, "InitializePrintMonitor2"), nullptr);
    EXPECT_EQ(GetProcAddress(module, "DllMain"), nullptr); // nothing else is exported
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    char16_t text[8];
    // Eight units hold seven characters and the terminator, and the result counts only the
    // characters.
    EXPECT_EQ(LoadStringW(module, 101, text, 8), 7); // cut to the buffer, terminated
    EXPECT_EQ(std::u16string(text), u"PWGMoni");
    // RTLD_NOLOAD in the dlopen below yields a handle only for a library that is already loaded,
    // so a non-null result shows that FreeLibrary did not unload it.
    EXPECT_TRUE(FreeLibrary(module));
    // A platform library that only the monitor brought in keeps its state
    // (here the trace providers) after the monitor is gone.
    EXPECT_NE(dlopen(PWG_BINARY_DIR "/lib/libpwgplatform_trace.so", RTLD_NOW | RTLD_NOLOAD),
              nullptr);
    EXPECT_EQ(LoadLibraryW(u"NoSuchModule.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    unsetenv("PWG_SYSTEM_DIR");
}

// The tests' guard of an environment variable puts back what was there
// whichever way its scope ends (a failed assertion returns early).
TEST(ScopedEnvTest, PutsBackTheValueOrTheAbsence) {
    const char* name = "PWG_SCOPED_ENV_TEST";
    // Starting without the variable makes the outer guard restore an absence, while the inner one
    // restores a value.
    unsetenv(name);
    {
        const ScopedEnv outer(name, "first");
        EXPECT_STREQ(std::getenv(name), "first");
        // The lambda is a function of its own: a failed ASSERT_STREQ returns from it alone, inner
        // is still destroyed, and the checks of outer go on.
        [name] {
            const ScopedEnv inner(name, "second");
            ASSERT_STREQ(std::getenv(name), "second");
        }();
        EXPECT_STREQ(std::getenv(name), "first");
    }
    EXPECT_EQ(std::getenv(name), nullptr);
}

} // namespace
