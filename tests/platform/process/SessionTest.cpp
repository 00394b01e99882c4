// A program started for another user on the interactive desktop goes to
// that user's graphical session, found through logind or the user's own
// processes; a user without one gets no program. Runs as root, with a test
// user whose "session" is a process holding its variables.

#include "platform/process/Session.h"
#include "platform/base/WideText.h"
#include "platform/process/Process.h"
#include "platform/process/Security.h"
#include "tests/printmonitor/TestSupport.h"

#include <gmock/gmock.h>

#include <cstdio>
#include <functional>
#include <map>

#include <unistd.h>

using namespace pwgtest;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

namespace {

// Each test gets its own folder, record folder, program copy and system user. The variables set
// here are process-wide, so TearDown removes them again.
class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) {
            // A skip in SetUp bypasses the test body, but TearDown still runs.
            GTEST_SKIP() << "needs root: only root starts programs for another user";
        }
        folder = makeTempFolder();
        // The test user has to pass through this folder to reach the program, the records and its
        // home.
        chmod(folder.c_str(), 0755);
        recordDir = folder + "/records";
        mkdir(recordDir.c_str(), 01777);
        // mkdir's mode is cut down by the umask, so chmod sets it again to let the test user write
        // records.
        chmod(recordDir.c_str(), 01777);
        program = copyFakeProgram(folder);
        // A user of this test's own: the tests of this file may run at once.
        const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        char name[32];
        // The hash is masked to 24 bits, which print as six hex digits; with the prefix that makes
        // 17 characters.
        std::snprintf(name, sizeof name, "pwgsession-%06zx",
                      std::hash<std::string>()(test) & 0xFFFFFF);
        user = std::make_unique<ScopedTestUser>(name, folder + "/home");
        // A fatal failure in SetUp keeps the test body from running without its user.
        ASSERT_TRUE(user->ok());
        setenv("PWG_FAKE_RECORD_DIR", recordDir.c_str(), 1);
        setenv("PWG_LOGINCTL", "none", 1);
        setenv("DISPLAY", ":0", 1); // this process's display, never the user's
    }
    void TearDown() override {
        // The user goes before the folder, because its home lies inside it.
        user.reset();
        // The folder is still empty when SetUp skipped, and then there is nothing to remove.
        if (!folder.empty()) {
            removeTree(folder);
        }
        unsetenv("PWG_FAKE_RECORD_DIR");
        unsetenv("PWG_LOGINCTL");
        unsetenv("DISPLAY");
    }

    // Starts the fake program for the test user; answers the last error, or
    // 0 when it started and has recorded itself.
    DWORD startForUser(bool interactiveDesktop) {
        HANDLE token = nullptr;
        EXPECT_TRUE(PwgCreateUserToken(pwg::fromUtf8(user->name()).c_str(),
                                       LOGON32_LOGON_INTERACTIVE, &token));
        const std::u16string path = pwg::fromUtf8(program);
        LPCWSTR argv[] = {path.c_str(), u"-cmd", u"send", nullptr};
        // lpDesktop takes a writable string, so this is an array and not a literal.
        static char16_t desktop[] = u"winsta0\\default";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.lpDesktop = interactiveDesktop ? desktop : nullptr;
        PROCESS_INFORMATION info{};
        const BOOL started = CreateProcessAsUserW(token, nullptr, argv, nullptr, nullptr, FALSE, 0,
                                                  nullptr, nullptr, &startup, &info);
        // Read before CloseHandle, since a later call may replace the last error.
        const DWORD error = started ? 0 : GetLastError();
        CloseHandle(token);
        if (started) {
            // The program writes its record while it runs, so the wait has to end before the
            // caller reads the records.
            WaitForSingleObject(info.hProcess, 20000);
            CloseHandle(info.hProcess);
            CloseHandle(info.hThread);
        }
        return error;
    }

    std::vector<std::string> sessionVariables(const std::string& display) const {
        return {"DISPLAY=" + display, "XDG_RUNTIME_DIR=" + folder + "/run",
                "DBUS_SESSION_BUS_ADDRESS=unix:path=" + folder + "/run/bus",
                "XAUTHORITY=" + folder + "/home/.Xauthority", "XDG_SESSION_ID=c7"};
    }

    std::string folder;
    std::string recordDir;
    std::string program;
    std::unique_ptr<ScopedTestUser> user;
};

TEST_F(SessionTest, ProgramGoesToTheUsersSessionOrIsNotStarted) {
    // With no session process yet, the call must fail outright; the empty record folder proves
    // that nothing was started anyway.
    EXPECT_EQ(startForUser(true), ERROR_NO_SUCH_LOGON_SESSION);
    EXPECT_TRUE(records(recordDir).empty());

    // Display :93 differs from the :0 set in SetUp, so finding it in the child proves that the
    // value came from the session and not from this process. As a local, the process also ends
    // before TearDown removes the user.
    const ScopedSessionProcess session(user->uid, user->gid, sessionVariables(":93"));
    ASSERT_EQ(startForUser(true), 0u);
    ASSERT_EQ(records(recordDir).size(), 1u);
    EXPECT_EQ(records(recordDir)[0].user, user->name());
    // The match is exact, so an additional recorded variable fails as much as a missing one. HOME
    // and USER are not among the session's variables and have to come from the user's account.
    EXPECT_THAT(
        records(recordDir)[0].environment,
        UnorderedElementsAre(Pair("DISPLAY", ":93"), Pair("XDG_RUNTIME_DIR", folder + "/run"),
                             Pair("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + folder + "/run/bus"),
                             Pair("XAUTHORITY", folder + "/home/.Xauthority"),
                             Pair("HOME", folder + "/home"), Pair("USER", user->name())));
}

TEST_F(SessionTest, LogindDecidesWhichSessionsCount) {
    const ScopedSessionProcess session(user->uid, user->gid, sessionVariables(":94"));
    const std::string loginctl = folder + "/loginctl";
    // The script answers from two files, so each case below only rewrites those files and leaves
    // the script alone.
    writeFile(loginctl, "#!/bin/sh\n"
                        "case \"$1\" in\n"
                        "list-sessions) cat '" +
                            folder +
                            "/list' ;;\n"
                            "show-session) cat '" +
                            folder +
                            "/show' ;;\n"
                            "*) exit 1 ;;\n"
                            "esac\n");
    chmod(loginctl.c_str(), 0755);
    // Replaces the value from SetUp, so the lookup runs this script.
    const ScopedEnv logind("PWG_LOGINCTL", loginctl);
    const std::string uid = std::to_string(user->uid) + " " + user->name();
    // The session process stays the same in all cases; only logind's answers vary. It carries id
    // c7, so the case listing c8 finds no process that belongs to the listed session, and the case
    // with uid 0 lists c7 for somebody else.
    const struct {
        const char* what;
        std::string list;
        std::string show;
        bool found;
    } cases[] = {
        {"local x11 session", "c7 " + uid + " seat0 tty7\n",
         "Type=x11\nRemote=no\nClass=user\nState=active\nActive=yes\nDisplay=:94\n", true},
        {"text console", "c7 " + uid + " seat0 tty2\n",
         "Type=tty\nRemote=no\nClass=user\nState=active\nActive=yes\n", false},
        {"remote session", "c7 " + uid + "\n",
         "Type=x11\nRemote=yes\nClass=user\nState=active\nActive=yes\n", false},
        {"another session than the process's", "c8 " + uid + " seat0 tty7\n",
         "Type=wayland\nRemote=no\nClass=user\nState=online\nActive=no\n", false},
        {"another user's session", "c7 0 root seat0 tty7\n",
         "Type=x11\nRemote=no\nClass=user\nState=active\nActive=yes\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(folder + "/list", c.list);
        writeFile(folder + "/show", c.show);
        // Declared inside the loop so that no result or reason from an earlier case can satisfy a
        // later one.
        pwg::platform::GraphicalSession found;
        std::string reason;
        EXPECT_EQ(pwg::platform::findGraphicalSession(user->uid, found, &reason), c.found)
            << reason;
        // A match must name both the logind session and the process its variables come from; a
        // refusal must explain itself in reason.
        if (c.found) {
            EXPECT_EQ(found.id, "c7");
            EXPECT_EQ(found.processId, session.pid());
        } else {
            EXPECT_FALSE(reason.empty());
        }
    }
}

} // namespace
