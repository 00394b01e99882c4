// Tokens, impersonation, environment blocks and process start, with real
// child processes.

#include "platform/process/Process.h"
#include "platform/base/WideText.h"
#include "platform/process/Security.h"
#include "tests/printmonitor/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>

#include <pwd.h>
#include <unistd.h>

using namespace pwgtest;

namespace {

// Gives each test a temporary folder and names it in PWG_FAKE_RECORD_DIR, which is how the fake
// program started as a child and records(folder) meet in the same place.
class ProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = makeTempFolder();
        setenv("PWG_FAKE_RECORD_DIR", folder.c_str(), 1);
    }
    void TearDown() override {
        removeTree(folder);
        unsetenv("PWG_FAKE_RECORD_DIR");
    }
    // Starts argv and waits for it; answers its exit code.
    DWORD startAndWait(std::vector<std::u16string> args, HANDLE token = nullptr) {
        // The array borrows its pointers from args, so args must stay untouched until the process
        // has been started.
        std::vector<LPCWSTR> argv;
        for (const auto& a : args) {
            argv.push_back(a.c_str());
        }
        // No count is passed along, so the null entry is what marks the end of the arguments.
        argv.push_back(nullptr);
        PROCESS_INFORMATION info{};
        const BOOL started =
            token ? CreateProcessAsUserW(token, nullptr, argv.data(), nullptr, nullptr, FALSE, 0,
                                         nullptr, nullptr, nullptr, &info)
                  : CreateProcessW(nullptr, argv.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                   nullptr, nullptr, &info);
        EXPECT_TRUE(started) << GetLastError();
        if (!started) {
            // A Linux exit status fits in 0 to 255, so 9999 can never be mistaken for a code the
            // child returned.
            return 9999;
        }
        EXPECT_EQ(WaitForSingleObject(info.hProcess, 20000), WAIT_OBJECT_0);
        DWORD code = 0;
        EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
        // The process and thread handles are separate, and both belong to the caller after a
        // successful start.
        CloseHandle(info.hProcess);
        CloseHandle(info.hThread);
        return code;
    }
    std::string folder;
};

TEST_F(ProcessTest, EveryElementArrivesAsOneArgument) {
    const std::u16string program = pwg::fromUtf8(copyFakeProgram(folder));
    // These are values that would change if the arguments were joined into one command line and
    // split again, or went through a shell: an empty string, spaces, quotes, a trailing backslash,
    // variables, separators, a character outside the 16-bit range and a line break.
    const std::vector<std::u16string> args = {
        program,  u"",        u"two words",        u"\"quoted\"", u"back\\slash\\",
        u"$HOME", u"a;b|c&d", u"\u00FC\U0001F600", u"line\nbreak"};
    // A descriptor the parent forgot to mark is still not inherited.
    const int leaked = dup2(0, 50);
    // dup2 leaves close-on-exec off on the new descriptor, so 50 would reach the child unless the
    // start code closes it.
    ASSERT_EQ(leaked, 50);
    ASSERT_EQ(startAndWait(args), 0u);
    close(leaked);
    const auto starts = records(folder);
    ASSERT_EQ(starts.size(), 1u);
    std::vector<std::string> expected;
    for (const auto& a : args) {
        // The child sees bytes, so the comparison is made in UTF-8. The program path is included
        // because it arrives as argument zero.
        expected.push_back(pwg::toUtf8(a));
    }
    EXPECT_EQ(starts[0].argv, expected);
    EXPECT_EQ(std::count(starts[0].fds.begin(), starts[0].fds.end(), 50), 0);
}

TEST_F(ProcessTest, ExitCodesAndSignalDefaults) {
    EXPECT_EQ(startAndWait({u"/bin/sh", u"-c", u"exit 7"}), 7u);
    // Ignored signals of the parent are not passed on.
    std::signal(SIGUSR1, SIG_IGN);
    // An ignored signal stays ignored across exec, unlike a handled one, so the start code has to
    // reset it itself.
    const std::u16string out = pwg::fromUtf8(folder + "/status");
    // The word after the script becomes $0 and the path $1, which keeps the path out of the script
    // text and its quoting. The grep process reads its own status, having inherited its signal
    // settings from the shell.
    EXPECT_EQ(
        startAndWait({u"/bin/sh", u"-c", u"grep SigIgn /proc/self/status > \"$1\"", u"sh", out}),
        0u);
    // The parent gets its default back before the checks, so that a failure does not carry the
    // ignored signal into later tests.
    std::signal(SIGUSR1, SIG_DFL);
    const std::string status = readFile(pwg::toUtf8(out));
    // The value after the colon is a hexadecimal mask in which signal n has bit n - 1. Where
    // SIGUSR1 is 10, as on x86 Linux, the bit tested is 0x200.
    const unsigned long long mask =
        std::strtoull(status.substr(status.find(':') + 1).c_str(), nullptr, 16);
    EXPECT_EQ(mask & (1ull << (SIGUSR1 - 1)), 0u) << status;
}

// A failed exec happens in the child, yet the caller must learn of it from CreateProcessW itself,
// with a distinct error for each cause, and not from a later exit code.
TEST_F(ProcessTest, AProgramThatCannotRunFailsTheCall) {
    writeFile(folder + "/plain", "not a program");
    chmod((folder + "/plain").c_str(), 0644);
    // The literal is split because E is a hex digit and would be read as part of the escape. The
    // length 12 is one byte plus the 11 characters after it.
    writeFile(folder + "/garbage", std::string("\x7f"
                                               "ELF garbage",
                                               12));
    // With the execute bit set, the file gets past the permission check and fails on its contents
    // instead.
    chmod((folder + "/garbage").c_str(), 0755);
    const struct {
        std::u16string program;
        DWORD error;
    } cases[] = {
        {u"", ERROR_FILE_NOT_FOUND},
        {u"/no/such/program", ERROR_FILE_NOT_FOUND},
        {pwg::fromUtf8(folder + "/plain"), ERROR_ACCESS_DENIED},
        {pwg::fromUtf8(folder + "/garbage"), ERROR_BAD_FORMAT},
    };
    for (const auto& c : cases) {
        LPCWSTR argv[] = {c.program.c_str(), nullptr};
        PROCESS_INFORMATION info{};
        EXPECT_FALSE(CreateProcessW(nullptr, argv, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                    nullptr, &info));
        EXPECT_EQ(GetLastError(), c.error) << pwg::toUtf8(c.program);
    }
}

TEST_F(ProcessTest, ThreadTokensFollowImpersonation) {
    HANDLE token = nullptr;
    EXPECT_FALSE(OpenThreadToken(GetCurrentThread(), TOKEN_DUPLICATE, TRUE, &token));
    EXPECT_EQ(GetLastError(), ERROR_NO_TOKEN);

    const passwd* me = getpwuid(geteuid());
    ASSERT_NE(me, nullptr);
    // Copied at once, because getpwuid returns storage that a later lookup may overwrite.
    const std::u16string name = pwg::fromUtf8(me->pw_name);
    BYTE interactive[SECURITY_MAX_SID_SIZE];
    BYTE network[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof interactive;
    ASSERT_TRUE(CreateWellKnownSid(WinInteractiveSid, nullptr, interactive, &size));
    // The size is both input and output, so it has to be set to the buffer's capacity again before
    // the second call.
    size = sizeof network;
    ASSERT_TRUE(CreateWellKnownSid(WinNetworkSid, nullptr, network, &size));

    // Runs the whole cycle for both logon types: create a token, impersonate, read the thread's
    // token, check its groups, start a process, revert.
    for (DWORD logon : {LOGON32_LOGON_INTERACTIVE, LOGON32_LOGON_NETWORK}) {
        HANDLE user = nullptr;
        ASSERT_TRUE(PwgCreateUserToken(name.c_str(), logon, &user));
        ASSERT_TRUE(ImpersonateLoggedOnUser(user));
        HANDLE thread = nullptr;
        ASSERT_TRUE(OpenThreadToken(GetCurrentThread(), TOKEN_IMPERSONATE | TOKEN_DUPLICATE, TRUE,
                                    &thread));
        // Both start as TRUE, so a membership check that wrote nothing would fail for the group
        // the token should lack.
        BOOL isInteractive = TRUE;
        BOOL isNetwork = TRUE;
        ASSERT_TRUE(CheckTokenMembership(thread, interactive, &isInteractive));
        ASSERT_TRUE(CheckTokenMembership(thread, network, &isNetwork));
        EXPECT_EQ(isInteractive, logon == LOGON32_LOGON_INTERACTIVE);
        EXPECT_EQ(isNetwork, logon == LOGON32_LOGON_NETWORK);

        // The impersonation token itself cannot start a process; its
        // primary duplicate can.
        LPCWSTR argv[] = {u"/bin/true", nullptr};
        PROCESS_INFORMATION info{};
        EXPECT_FALSE(CreateProcessAsUserW(thread, nullptr, argv, nullptr, nullptr, FALSE, 0,
                                          nullptr, nullptr, nullptr, &info));
        EXPECT_EQ(GetLastError(), ERROR_BAD_TOKEN_TYPE);
        HANDLE primary = nullptr;
        ASSERT_TRUE(DuplicateTokenEx(thread, TOKEN_ALL_ACCESS, nullptr, SecurityImpersonation,
                                     TokenPrimary, &primary));
        EXPECT_EQ(startAndWait({u"/bin/true"}, primary), 0u);
        CloseHandle(primary);
        CloseHandle(thread);
        RevertToSelf();
        CloseHandle(user);
        // After the revert the thread has no token again, which is the state the next round starts
        // from.
        EXPECT_FALSE(OpenThreadToken(GetCurrentThread(), TOKEN_DUPLICATE, TRUE, &thread));
    }
    HANDLE ghost = nullptr;
    EXPECT_FALSE(PwgCreateUserToken(u"no-such-user-here", LOGON32_LOGON_INTERACTIVE, &ghost));
    EXPECT_EQ(GetLastError(), ERROR_NO_SUCH_USER);
}

TEST_F(ProcessTest, EnvironmentBlockKeepsTheTemporaryFolderAndSetsTheUser) {
    // Set before the block is built, since TRUE below asks for the process's own variables to be
    // merged in.
    setenv("TMPDIR", "/var/tmp/pwg-env-test", 1);
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &token));
    LPVOID block = nullptr;
    ASSERT_TRUE(CreateEnvironmentBlock(&block, token, TRUE));
    std::vector<std::string> vars;
    // The block is a run of null-terminated strings closed by an empty one. Each step skips the
    // text and its terminator, so a three-character entry moves p by 4.
    for (const char16_t* p = static_cast<const char16_t*>(block); *p; p += pwg::wideLength(p) + 1) {
        vars.push_back(pwg::toUtf8(p));
    }
    DestroyEnvironmentBlock(block);
    CloseHandle(token);
    unsetenv("TMPDIR");
    const passwd* me = getpwuid(geteuid());
    // A count of exactly 1 catches a doubled entry as well as a missing one.
    EXPECT_EQ(std::count(vars.begin(), vars.end(), "TMPDIR=/var/tmp/pwg-env-test"), 1);
    EXPECT_EQ(std::count(vars.begin(), vars.end(), std::string("USER=") + me->pw_name), 1);
    EXPECT_EQ(std::count(vars.begin(), vars.end(), std::string("HOME=") + me->pw_dir), 1);
}

TEST_F(ProcessTest, OnlyRootStartsProgramsAsAnotherUser) {
    const passwd* nobody = getpwnam("nobody");
    if (!nobody) {
        GTEST_SKIP() << "no user nobody";
    }
    HANDLE token = nullptr;
    const BOOL made = PwgCreateUserToken(u"nobody", LOGON32_LOGON_INTERACTIVE, &token);
    // Without root the test ends here, having checked that the refusal comes when the token is
    // made, before any process start.
    if (geteuid() != 0) {
        EXPECT_FALSE(made);
        EXPECT_EQ(GetLastError(), ERROR_PRIVILEGE_NOT_HELD);
        return;
    }
    ASSERT_TRUE(made);
    // The child runs as nobody and must be able to enter this folder, run the program copy and
    // write its record here.
    chmod(folder.c_str(), 01777);
    EXPECT_EQ(startAndWait({pwg::fromUtf8(copyFakeProgram(folder))}, token), 0u);
    CloseHandle(token);
    const auto starts = records(folder);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].user, "nobody");
}

} // namespace
