// The whole road as the setup program walks it: the monitor, its port with
// the program to start, the printer on that port; then pwg-spool prints
// through the printer just installed.

#include "InstallerTestSupport.h"
#include "TestPaths.h"

using namespace installertest;

TEST_F(InstallerTest, PrintsThroughTheInstalledMonitorAndPrinter) {
    const fs::path records = root / "records";
    fs::create_directories(records);
    setenv("PWG_FAKE_RECORD_DIR", records.c_str(), 1);
    const std::string fakeProgram =
        std::string(PWG_FIXTURES_DIR) + "/printmonitor/fake-paperwing.py";

    // Only the monitor the setup program adds serves the port.
    std::u16string fixture = kFixtureMonitor;
    ASSERT_TRUE(DeleteMonitorW(nullptr, nullptr, fixture.data())) << GetLastError();

    auto r =
        setup("addPrintMonitor", {"PWGMonitor", "Windows x64", "PWGMonitor.dll", log.string()});
    ASSERT_EQ(resultOf(r, "addPrintMonitor"), 0) << r.output << readFile(log);
    r = run({kBin + "/pwg-reg", "set",
             "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\PWGMonitor\\Ports\\PWG",
             "AppPath", "REG_SZ", fakeProgram});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    ASSERT_EQ(install(), 0) << readFile(log);

    const fs::path document = root / "document.ps";
    writeFile(document, "%!PS\n(hello) show\n");
    r = run({kBin + "/pwg-spool", "--port", "PWG", "--title", "Chain test", "--wait", "10",
             document.string()});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("printer: Paperwing"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("sent"), std::string::npos) << r.output;

    // The started program got the title and a job file.
    std::vector<std::string> fields;
    for (const auto& entry : fs::directory_iterator(records)) {
        if (entry.path().extension() == ".rec") {
            const std::string data = readFile(entry.path());
            size_t at = 0;
            while (at <= data.size()) {
                const size_t end = data.find('\0', at);
                fields.push_back(data.substr(at, end == std::string::npos ? end : end - at));
                if (end == std::string::npos) {
                    break;
                }
                at = end + 1;
            }
        }
    }
    ASSERT_GE(fields.size(), 4u + 9u) << r.output;
    const std::vector<std::string> argv(fields.begin() + 4, fields.end());
    EXPECT_EQ(argv[1], "-cmd");
    EXPECT_EQ(argv[2], "send");
    EXPECT_EQ(argv[5], "-title");
    EXPECT_EQ(argv[6], "Chain test");
    EXPECT_EQ(argv[7], "-file");
    EXPECT_NE(argv[8].find(".psz"), std::string::npos);
    unsetenv("PWG_FAKE_RECORD_DIR");
    fs::remove(argv[8]);

    // The monitor cannot go while the printer prints to its port.
    r = setup("removePrintMonitor", {"PWGMonitor", log.string()});
    EXPECT_EQ(resultOf(r, "removePrintMonitor"), 1);
    EXPECT_EQ(logLines().back(),
              "PWGDriverInstaller::removePrintMonitor DeleteMonitor() failed with error = 3008");
}
