// Printing through pwg-spool, the spooler host, as a user would: a real
// process loads the monitor, the monitor starts the fake main program.

#include "tests/printmonitor/TestSupport.h"

#include <gmock/gmock.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <thread>

#include <pwd.h>
#include <sys/stat.h>

using namespace pwgtest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Runs pwg-spool as a child process against the private registry and folders that
// PrintingTest::SetUp puts in the environment, then judges the run from outside. The evidence is
// the exit code and output, the job files in tmp, the start records the fake program leaves in
// recordDir, and the trace file. Because the checks count files, a test that runs the host
// repeatedly must either clear earlier results or have shown that there were none. The last test
// swaps the fake program for the real one and reads its log instead of a record.
class SpoolHostTest : public PrintingTest {
protected:
    // The extra options go between the fixed ones and the file name, which stays last. Each call
    // overwrites the same input.bin, so a test may call this in a loop.
    RunResult spool(const std::string& input, std::vector<std::string> extra) {
        const std::string file = root + "/input.bin";
        writeFile(file, input);
        std::vector<std::string> args{binary("pwg-spool"), "--port", "PWG", "--wait", "20"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(file);
        return run(args);
    }
};

// The title is one element even when it is empty or holds spaces, so comparing whole vectors also
// catches a title that was split or dropped.
std::vector<std::string> expectedArgv(const std::string& program, const std::string& title,
                                      const std::string& job) {
    return {program, "-cmd", "send", "-launcher", "printer", "-title", title, "-file", job};
}

// Looks up the effective user, and gives an empty string when that id has no passwd entry.
std::string currentUser() {
    const passwd* pw = getpwuid(geteuid());
    return pw ? pw->pw_name : "";
}

TEST_F(SpoolHostTest, OneMebibyteInUnevenChunksBecomesOneJobFileAndOneStart) {
    const std::string input = noise(1 << 20);
    const RunResult r = spool(input, {"--title", "Report", "--chunks", "1,4093,65536,7,100000"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr("function table of 176 bytes"));
    EXPECT_THAT(r.output,
                HasSubstr("port: PWG, monitor PWGMonitor, description Paperwing Port, type 3"));
    EXPECT_THAT(r.output, HasSubstr("sent (printed complete)"));

    const auto files = jobFiles();
    ASSERT_EQ(files.size(), 1u);
    const std::string name = files[0].substr(files[0].rfind('/') + 1);
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(name.rfind("pwg", 0), 0u);
    EXPECT_EQ(name.substr(name.size() - 8), ".tmp.psz");
    bool ok = false;
    // Compared inside EXPECT_TRUE so that a mismatch does not print a mebibyte of binary data. The
    // call also sets ok, which therefore has to be checked afterwards.
    EXPECT_TRUE(gunzip(files[0], ok) == input);
    EXPECT_TRUE(ok);
    struct stat st {};
    ASSERT_EQ(stat(files[0].c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const auto starts = records(recordDir);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].argv, expectedArgv(program, "Report", files[0]));
    EXPECT_EQ(starts[0].user, currentUser());
    EXPECT_EQ(starts[0].tmpdir, tmp); // the program looks for its job where it was made
    // The program gets only its standard streams (and the descriptor its
    // own listing opened), none of the host's.
    EXPECT_LE(starts[0].fds.size(), 4u);
}

TEST_F(SpoolHostTest, EmptyDocumentGivesAValidEmptyGzipAndStillStartsTheProgram) {
    const RunResult r = spool("", {"--title", "Empty"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const auto files = jobFiles();
    ASSERT_EQ(files.size(), 1u);
    bool ok = false;
    EXPECT_EQ(gunzip(files[0], ok), "");
    // An empty result alone proves little, since gunzip also returns one when the file cannot be
    // opened; ok tells the two apart.
    EXPECT_TRUE(ok);
    ASSERT_EQ(records(recordDir).size(), 1u);
}

TEST_F(SpoolHostTest, TitleReachesTheProgramAsOneArgument) {
    const std::string long40k(40000, 'x');
    // The expected titles keep tabs, line breaks and a trailing backslash, turn each double quote
    // into a space, and stop at 1024 characters. In the fifth case the first quote and the space
    // after it become two spaces before -file, and the space and second quote become two after it,
    // so the text stays inside the title argument.
    const struct {
        std::string title;
        std::string expected;
    } cases[] = {
        {"He said \"hi\" there", "He said  hi  there"},
        {"ends in a backslash\\", "ends in a backslash\\"},
        {"tab\there, line\nbreak, bell\a", "tab\there, line\nbreak, bell\a"},
        {"-file /etc/passwd", "-file /etc/passwd"},
        {"\" -file \"/etc/shadow", "  -file  /etc/shadow"},
        {"", ""},
        {long40k, std::string(1024, 'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title.substr(0, 40));
        // Records and job files of the previous case would break the counts of one below. The
        // chmod is needed because mkdir applies the umask to the mode it is given.
        removeTree(recordDir);
        mkdir(recordDir.c_str(), 01777);
        chmod(recordDir.c_str(), 01777);
        for (const auto& f : jobFiles()) {
            unlink(f.c_str());
        }
        const RunResult r = spool("%!PS\n", {"--title", c.title});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        const auto files = jobFiles();
        ASSERT_EQ(files.size(), 1u);
        const auto starts = records(recordDir);
        ASSERT_EQ(starts.size(), 1u);
        EXPECT_TRUE(starts[0].argv == expectedArgv(program, c.expected, files[0]));
    }
}

TEST_F(SpoolHostTest, FailedWriteLeavesNoJobFileAndStartsNothing) {
    // Data that does not compress fails in WritePort; data that does fails
    // only when the stream is flushed at the end.
    const struct {
        const char* what;
        std::string input;
        const char* failure;
    } cases[] = {
        {"write", noise(1 << 20), "WritePort failed"},
        {"final flush", std::string(1 << 20, 'a'), "EndDocPort failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult r = spool(c.input, {"--title", "Big", "--file-size-limit", "200"});
        // A job that fails while printing is expected to give 3, whereas the tests below expect 2
        // when the host turns the request down.
        EXPECT_EQ(r.exitCode, 3) << r.output;
        EXPECT_THAT(r.output, HasSubstr(c.failure));
        EXPECT_THAT(r.output, HasSubstr(": failed ("));
        EXPECT_THAT(r.output, ::testing::Not(HasSubstr("printed")));
        // Nothing is cleared between the two cases, because these checks already require that each
        // leaves both folders empty.
        EXPECT_TRUE(jobFiles().empty());
        EXPECT_TRUE(records(recordDir).empty());
    }
}

TEST_F(SpoolHostTest, RemoteUsersJobIsCapturedButStartsNothing) {
    const RunResult r = spool("data", {"--remote", "--trace", "2"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The host still reports success, so the missing record and the trace are the only signs that
    // no program was started.
    EXPECT_TRUE(records(recordDir).empty());
    EXPECT_THAT(readFile(traceFile), HasSubstr("not a local user"));
}

TEST_F(SpoolHostTest, WithoutImpersonationTheThreadTokenFailureIsTraced) {
    const RunResult r = spool("data", {"--no-impersonate", "--trace", "3"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(records(recordDir).empty());
    EXPECT_THAT(readFile(traceFile), HasSubstr("thread token cannot be opened, error 1008"));
}

TEST_F(SpoolHostTest, RootPrintsForAnotherUserInThatUsersSessionOnly) {
    const passwd* nobody = getpwnam("nobody");
    if (geteuid() != 0 || !nobody) {
        GTEST_SKIP() << "needs root and the user nobody";
    }
    // Copied at once, because getpwnam returns static storage that a later passwd lookup may
    // overwrite.
    const uid_t nobodyUid = nobody->pw_uid;
    const gid_t nobodyGid = nobody->pw_gid;
    const ScopedEnv logind("PWG_LOGINCTL", "none");
    // Without a desktop session the job is kept, the user's, and nothing is
    // started; in the user's session the program is started there.
    for (const bool withSession : {false, true}) {
        SCOPED_TRACE(withSession ? "with a session" : "without a session");
        for (const auto& f : jobFiles()) {
            unlink(f.c_str());
        }
        // Declared outside the if so that the session process lives through the run and the
        // checks, and ends with this pass.
        std::unique_ptr<ScopedSessionProcess> session;
        if (withSession) {
            session = std::make_unique<ScopedSessionProcess>(
                nobodyUid, nobodyGid, std::vector<std::string>{"DISPLAY=:95"});
        }
        const RunResult r = spool("for nobody", {"--user", "nobody", "--trace", "2"});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        const auto files = jobFiles();
        ASSERT_EQ(files.size(), 1u);
        struct stat st {};
        ASSERT_EQ(stat(files[0].c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, nobodyUid);
        // Records are not cleared between passes, so the pass without a session has to come first:
        // a record from the other pass would make its check for no starts fail.
        const auto starts = records(recordDir);
        if (withSession) {
            ASSERT_EQ(starts.size(), 1u);
            EXPECT_EQ(starts[0].user, "nobody");
        } else {
            EXPECT_TRUE(starts.empty());
            EXPECT_THAT(readFile(traceFile), HasSubstr("cannot be started, error 1312"));
        }
    }
}

TEST_F(SpoolHostTest, WithoutRootOnlyTheRunningUserCanPrint) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "root may print for anyone";
    }
    const RunResult r = spool("data", {"--user", "root"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_THAT(r.output, HasSubstr("needs root"));
}

TEST_F(SpoolHostTest, UninstalledMonitorAndUnknownPortAreReported) {
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kMonitorKey, 0, KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteValueW(key, u"Driver"), ERROR_SUCCESS);
    RegCloseKey(key);
    RunResult r = spool("data", {});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_THAT(r.output, HasSubstr("is not installed"));

    // The driver value has to be back before the second half, or the host would stop at the
    // missing monitor and never reach the port check. SetUp creates only the port PWG, so LPT1 is
    // unknown.
    ASSERT_EQ(setText(kMonitorKey, u"Driver", u"PWGMonitor.dll"), ERROR_SUCCESS);
    r = run({binary("pwg-spool"), "--port", "LPT1", "/dev/null"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_THAT(r.output, HasSubstr("LPT1 is not a port of monitor PWGMonitor"));
}

TEST_F(SpoolHostTest, RealProgramStartsAndLogsTheTitleAndTheJob) {
    const std::string paperwing = binary("Paperwing");
    if (access(paperwing.c_str(), X_OK) != 0) {
        GTEST_SKIP() << "Paperwing is not built";
    }
    // The program's data and settings live in this test's folder; log
    // level 0 writes its debug lines.
    const ScopedEnv data("XDG_DATA_HOME", root + "/data");
    const ScopedEnv config("XDG_CONFIG_HOME", root + "/config");
    // A platform chosen by the caller is kept; otherwise offscreen lets the Qt program run without
    // a display.
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const ScopedEnv qpa("QT_QPA_PLATFORM", platform ? platform : "offscreen");
    mkdir((root + "/config").c_str(), 0700);
    mkdir((root + "/config/Tarvel").c_str(), 0700);
    writeFile(root + "/config/Tarvel/Paperwing.conf", "[User%20Settings]\nLogLevel=0\n");
    // Replaces the fake program's path that SetUp stored for this port.
    ASSERT_EQ(setText(portKey(u"PWG"), u"AppPath", pwg::fromUtf8(paperwing)), ERROR_SUCCESS);

    const std::string file = root + "/doc.ps";
    writeFile(file, "%!PS-Adobe-3.0\n72 720 moveto (Hello) show showpage\n");
    const RunResult r =
        run({binary("pwg-spool"), "--port", "PWG", "--title", "Quarterly \"Report\"", file});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const size_t at = r.output.find("started: pid ");
    ASSERT_NE(at, std::string::npos) << r.output;
    // The marker is 13 characters long, so atoi starts at the first digit. It gives 0 when no
    // number follows, and the pid > 0 test below then matters, since kill treats 0 and negative
    // values as process groups.
    const pid_t pid = static_cast<pid_t>(std::atoi(r.output.c_str() + at + 13));
    const auto files = jobFiles();
    ASSERT_EQ(files.size(), 1u);

    const std::string log = root + "/data/Tarvel/Paperwing/pwg.log";
    std::string text;
    // Waits up to about 30 seconds (300 times 100 ms) for the file list line. The title is looked
    // for in the same text, so it must have been logged by then.
    for (int i = 0; i < 300 && text.find("File list - ") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        text = readFile(log);
    }
    // The program is ours to end: it was started for this test alone.
    if (pid > 0 && kill(pid, 0) == 0) {
        kill(pid, SIGTERM);
        // Signal 0 only probes whether the process exists. It gets about 5 seconds to react to
        // SIGTERM before SIGKILL, and has to be gone before TearDown removes the folder that holds
        // its data.
        for (int i = 0; i < 50 && kill(pid, 0) == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (kill(pid, 0) == 0) {
            kill(pid, SIGKILL);
        }
    }
    // The outer quotes belong to the log line. Inside them each quote of the title has become a
    // space, hence two spaces before Report and one after it.
    EXPECT_THAT(text, HasSubstr("Title -  \"Quarterly  Report \""));
    EXPECT_THAT(text, HasSubstr("File list - "));
    EXPECT_THAT(text, HasSubstr(files[0]));
}

} // namespace
