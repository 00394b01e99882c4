#pragma once
// A private CUPS server with the Paperwing printer installed by
// tools/pwg-printer, for the tests that print through it. The server is the
// test's own: its configuration, spool, state, logs and socket are in a
// folder of the build, and it never touches the machine's CUPS. It runs as
// root, as CUPS runs backends as root only then; without root the tests are
// skipped.

#include "tests/printmonitor/TestSupport.h"
#include "tests/tools/TestProcesses.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pwgtest {

// A one-page PDF with a line of text, its cross-reference table made to
// match.
inline std::string smallPdf(const std::string& text) {
    const std::string content = "BT /F1 24 Tf 72 700 Td (" + text + ") Tj ET\n";
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    std::string pdf = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

class CupsPrinterFixture : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) {
            GTEST_SKIP() << "needs root: CUPS runs the backend as root only when cupsd runs as "
                            "root, and only root starts the program as the printing user";
        }
        for (const char* tool : {"/usr/sbin/cupsd", "/usr/bin/lp", "/usr/sbin/lpadmin",
                                 "/usr/bin/lpstat", "/usr/lib/cups/filter/pdftops"}) {
            if (access(tool, X_OK) != 0) {
                GTEST_SKIP() << tool << " is missing: tools/setup-deps installs CUPS";
            }
        }
        // Everything of the server lives in the build; a socket path has room
        // for 107 bytes only.
        const std::string base = std::string(PWG_BINARY_DIR) + "/cups-tests";
        mkdir(base.c_str(), 0755);
        std::string pattern = base + "/run-XXXXXX";
        if (pattern.size() + 12 > 107) {
            pattern = "/tmp/pwg-cups-XXXXXX";
        }
        ASSERT_TRUE(mkdtemp(pattern.data()));
        root = pattern;
        chmod(root.c_str(), 0755);
        socket = root + "/cups.sock";
        for (const char* folder : {"/etc", "/etc/ppd", "/spool", "/spool/tmp", "/log", "/cache",
                                   "/state", "/bin", "/bin/backend", "/fake", "/homes"}) {
            mkdir((root + folder).c_str(), 0755);
        }
        recordDir = root + "/fake/records";
        mkdir(recordDir.c_str(), 01777);
        chmod(recordDir.c_str(), 01777);
        program = installedProgram();
        // The server's own programs are the machine's; its backends are the
        // ones installed here.
        for (const char* folder :
             {"cgi-bin", "daemon", "driver", "filter", "monitor", "notifier"}) {
            symlink((std::string("/usr/lib/cups/") + folder).c_str(),
                    (root + "/bin/" + folder).c_str());
        }
        writeFile(root + "/etc/cups-files.conf",
                  "ServerRoot " + root + "/etc\nServerBin " + root + "/bin\nRequestRoot " + root +
                      "/spool\nTempDir " + root + "/spool/tmp\nCacheDir " + root +
                      "/cache\nStateDir " + root + "/state\nAccessLog " + root +
                      "/log/access_log\nErrorLog " + root + "/log/error_log\nPageLog " + root +
                      "/log/page_log\nUser lp\nGroup lp\nSystemGroup root\nFileDevice No\n"
                      // The test's sessions are processes of their users, which
                      // logind does not know: the backend looks for them alone.
                      "SetEnv PWG_LOGINCTL none\n" +
                      serverEnvironment());
        writeFile(root + "/etc/cupsd.conf",
                  "Listen " + socket +
                      "\nLogLevel debug\nWebInterface No\nBrowsing No\nDefaultAuthType None\n"
                      "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                      "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n"
                      "</Policy>\n");
        ASSERT_TRUE(cupsd.start({"/usr/sbin/cupsd", "-f", "-c", root + "/etc/cupsd.conf", "-s",
                                 root + "/etc/cups-files.conf"}));
        server = std::make_unique<ScopedEnv>("CUPS_SERVER", socket);
        ASSERT_TRUE(waitFor(
            [] {
                return run({"/usr/bin/lpstat", "-r"}).output.find("is running") !=
                       std::string::npos;
            },
            30))
            << readFile(root + "/log/error_log");

        const RunResult installed = pwgPrinter("install");
        ASSERT_EQ(installed.exitCode, 0) << installed.output;
    }

    void TearDown() override {
        server.reset();
        if (!root.empty()) {
            removeTree(root);
        }
    }

    RunResult pwgPrinter(const std::string& action) {
        const ScopedEnv build("PWG_BUILD_DIR", PWG_BINARY_DIR);
        return run({PWG_SOURCE_DIR "/tools/pwg-printer", action, "--program", program,
                    "--cups-root", root + "/etc", "--cups-bin", root + "/bin", "--store",
                    root + "/store", "--jobs", root + "/jobs"});
    }

    // Prints a file as the user; answers the job's number (0 when lp failed).
    int print(const ScopedTestUser& user, const std::string& file, const std::string& title,
              const std::vector<std::string>& options = {}) {
        std::vector<std::string> args{"/usr/bin/lp", "-d", "Paperwing", "-t", title};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(file);
        const RunResult r = runAs(user.uid, user.gid, args, {"CUPS_SERVER=" + socket});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        const size_t at = r.output.find("Paperwing-");
        return at == std::string::npos ? 0 : std::atoi(r.output.c_str() + at + 10);
    }

    // Waits until CUPS is done with the job; answers its lines of the log.
    std::string finish(int job) {
        const std::string tag = "[Job " + std::to_string(job) + "]";
        std::string lines;
        waitFor(
            [&] {
                return run({"/usr/bin/lpstat", "-W", "not-completed", "-o", "Paperwing"})
                           .output.find("Paperwing-" + std::to_string(job)) == std::string::npos;
            },
            60);
        std::istringstream log(readFile(root + "/log/error_log"));
        std::string line;
        while (std::getline(log, line)) {
            if (line.find(tag) != std::string::npos) {
                lines += line + "\n";
            }
        }
        return lines;
    }

    // The user's desktop session on the display: a process of the user with
    // the session's variables, and the user's runtime folder.
    std::unique_ptr<ScopedSessionProcess> startSession(const ScopedTestUser& user,
                                                       const std::string& display,
                                                       const std::string& runtime) {
        mkdir(runtime.c_str(), 0700);
        if (chown(runtime.c_str(), user.uid, user.gid) != 0) {
            return nullptr;
        }
        return std::make_unique<ScopedSessionProcess>(
            user.uid, user.gid,
            std::vector<std::string>{"DISPLAY=" + display, "XDG_RUNTIME_DIR=" + runtime,
                                     "DBUS_SESSION_BUS_ADDRESS=unix:path=" + runtime + "/bus"});
    }

    // The program the printer starts (default: the recording stand-in).
    virtual std::string installedProgram() { return copyFakeProgram(root + "/fake"); }
    // Further "SetEnv NAME VALUE" lines of the server, handed to its backends.
    virtual std::string serverEnvironment() { return std::string(); }

    std::string jobFolder(const ScopedTestUser& user) const {
        return root + "/jobs/" + user.name();
    }

    std::string root;
    std::string socket;
    std::string recordDir;
    std::string program;
    Child cupsd;
    std::unique_ptr<ScopedEnv> server;
};

} // namespace pwgtest
