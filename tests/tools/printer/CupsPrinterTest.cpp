// The Paperwing printer on a private CUPS server: tools/pwg-printer installs
// the build's backend and the queue, a user prints a PDF with lp, and the
// port monitor behind the backend writes the job file and starts the program
// (a recording stand-in) as that user in that user's virtual X session. A
// user without a session gets the backend's error and keeps the job file.
//
// Runs as root; without root the tests are skipped.

#include "tests/tools/printer/CupsServer.h"

#include <gmock/gmock.h>

#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

using namespace pwgtest;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

using CupsPrinterTest = CupsPrinterFixture;

TEST_F(CupsPrinterTest, PrintedPdfStartsTheProgramInThePrintingUsersSession) {
    const ScopedTestUser user("pwgcups-seat", root + "/homes/seat");
    ASSERT_TRUE(user.ok());
    // The user's virtual X session: a server, and a process of the user
    // with the session's variables.
    Child xvfb;
    const std::string display = startDisplay(xvfb);
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";
    const std::string runtime = root + "/homes/seat-run";
    const auto session = startSession(user, display, runtime);
    ASSERT_TRUE(session);

    const std::string pdf = smallPdf("Quarterly report");
    const std::string file = root + "/homes/report.pdf";
    writeFile(file, pdf);
    chmod(file.c_str(), 0644);

    // A raw job reaches the backend as it was printed; a plain one through
    // the queue's PostScript model.
    const struct {
        const char* what;
        std::vector<std::string> options;
        std::string title;
        std::string shownTitle;
    } cases[] = {
        {"raw", {"-o", "raw"}, "Raw \"report\"", "Raw  report "},
        {"filtered", {}, "Quarterly report", "Quarterly report"},
    };
    for (const auto& job : cases) {
        SCOPED_TRACE(job.what);
        removeTree(recordDir);
        mkdir(recordDir.c_str(), 01777);
        chmod(recordDir.c_str(), 01777);
        const int id = print(user, file, job.title, job.options);
        ASSERT_GT(id, 0);
        const std::string log = finish(id);
        EXPECT_THAT(log, HasSubstr("Paperwing started for pwgcups-seat")) << log;
        EXPECT_THAT(log, Not(HasSubstr("Backend returned status")));
        EXPECT_THAT(run({"/usr/bin/lpstat", "-W", "completed", "-o", "Paperwing"}).output,
                    HasSubstr("Paperwing-" + std::to_string(id)));

        ASSERT_TRUE(waitFor([&] { return records(recordDir).size() == 1; }, 20));
        const Record start = records(recordDir)[0];
        const auto jobs = filesIn(jobFolder(user), ".psz");
        ASSERT_EQ(jobs.size(), 1u);
        EXPECT_EQ(start.user, "pwgcups-seat");
        EXPECT_EQ(start.argv,
                  (std::vector<std::string>{program, "-cmd", "send", "-launcher", "printer",
                                            "-title", job.shownTitle, "-file", jobs[0]}));
        const auto& env = start.environment;
        EXPECT_EQ(env.at("DISPLAY"), display);
        EXPECT_EQ(env.at("XDG_RUNTIME_DIR"), runtime);
        EXPECT_EQ(env.at("HOME"), root + "/homes/seat");
        // The program finds its job in its own temporary folder, the job
        // file is the user's alone.
        EXPECT_EQ(start.tmpdir, jobFolder(user));
        struct stat st {};
        ASSERT_EQ(stat(jobs[0].c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, user.uid);
        EXPECT_EQ(st.st_mode & 0777, 0600u);

        bool ok = false;
        const std::string spooled = gunzip(jobs[0], ok);
        EXPECT_TRUE(ok);
        if (job.options.empty()) {
            EXPECT_EQ(spooled.rfind("%!PS", 0), 0u);
        } else {
            EXPECT_TRUE(spooled == pdf);
        }
        // What CUPS handed the backend, as it counted it.
        char received[96];
        std::snprintf(received, sizeof received, "received %zu bytes, CRC-32 %08lx", spooled.size(),
                      crc32(0L, reinterpret_cast<const Bytef*>(spooled.data()),
                            static_cast<uInt>(spooled.size())));
        EXPECT_THAT(log, HasSubstr(received));
        unlink(jobs[0].c_str());
    }
}

TEST_F(CupsPrinterTest, JobOfAUserWithoutASessionFailsAndKeepsItsFile) {
    const ScopedTestUser user("pwgcups-away", root + "/homes/away");
    ASSERT_TRUE(user.ok());
    const std::string file = root + "/homes/notes.pdf";
    writeFile(file, smallPdf("Notes"));
    chmod(file.c_str(), 0644);

    const int id = print(user, file, "Notes", {"-o", "raw"});
    ASSERT_GT(id, 0);
    const std::string log = finish(id);
    // CUPS logs the backend's ERROR: lines as errors of the job, which fails.
    const std::string tag = "[Job " + std::to_string(id) + "] ";
    EXPECT_THAT(log, HasSubstr(tag + "Paperwing was not started: pwgcups-away is not logged in "
                                     "to a desktop on this computer"));
    EXPECT_THAT(log, HasSubstr(tag + "Backend returned status 1 (failed)"));
    const auto jobs = filesIn(jobFolder(user), ".psz");
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_THAT(log, HasSubstr("The job is kept in " + jobs[0]));
    struct stat st {};
    ASSERT_EQ(stat(jobs[0].c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, user.uid);
    EXPECT_TRUE(records(recordDir).empty());
    // The failed job is the job's alone: the queue goes on taking jobs.
    const std::string state = run({"/usr/bin/lpstat", "-p", "Paperwing"}).output;
    EXPECT_THAT(state, HasSubstr("enabled"));
    EXPECT_THAT(state, Not(HasSubstr("disabled")));
}

TEST_F(CupsPrinterTest, RemovingThePrinterTakesAwayAllButUnsentJobs) {
    EXPECT_THAT(run({"/usr/bin/lpstat", "-v", "Paperwing"}).output,
                HasSubstr("device for Paperwing: paperwing:/PWG"));
    struct stat st {};
    ASSERT_EQ(stat((root + "/bin/backend/paperwing").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    // CUPS lists the backend's device.
    EXPECT_THAT(run({"/usr/sbin/lpinfo", "-v"}).output, HasSubstr("direct paperwing:/PWG"));

    const std::string kept = root + "/jobs/someone/pwg00000001.tmp.psz";
    mkdir((root + "/jobs/someone").c_str(), 0700);
    writeFile(kept, "unsent");
    mkdir((root + "/jobs/empty").c_str(), 0700);
    const RunResult removed = pwgPrinter("remove");
    ASSERT_EQ(removed.exitCode, 0) << removed.output;
    EXPECT_NE(run({"/usr/bin/lpstat", "-p", "Paperwing"}).exitCode, 0);
    EXPECT_NE(access((root + "/bin/backend/paperwing").c_str(), F_OK), 0);
    EXPECT_NE(access((root + "/etc/paperwing.conf").c_str(), F_OK), 0);
    EXPECT_NE(access((root + "/store").c_str(), F_OK), 0);
    EXPECT_EQ(readFile(kept), "unsent");
    EXPECT_NE(access((root + "/jobs/empty").c_str(), F_OK), 0);
}

} // namespace
