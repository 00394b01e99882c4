// The printer installer as the setup program uses it: pwg-setup processes
// calling PWGUtils' exports against a store with a base driver.

#include "InstallerTestSupport.h"

#include "platform/spooler/SpoolerStore.h"
#include "platform/spooler/WinSpool.h"

#include <cstring>

using namespace installertest;

namespace {

// A printer's value under "PnPData", with its stored size.
bool hardwareIdOf(const char16_t* printerName, std::u16string& text, DWORD& size) {
    // Returns false when the printer cannot be opened, or when the value is missing, longer than
    // 512 bytes or not of type REG_SZ. The outputs then carry no usable text.
    std::u16string name = printerName;
    HANDLE printer = nullptr;
    if (!OpenPrinterW(name.data(), &printer, nullptr)) {
        return false;
    }
    DWORD type = 0;
    std::vector<BYTE> data(512);
    const DWORD error = GetPrinterDataExW(printer, u"PnPData", u"HardwareID", &type, data.data(),
                                          static_cast<DWORD>(data.size()), &size);
    ClosePrinter(printer);
    if (error != ERROR_SUCCESS || type != REG_SZ) {
        return false;
    }
    // The size is in bytes, so half of it is the number of characters. The text keeps a stored
    // terminating NUL, which lets a test check that it was written.
    text.assign(reinterpret_cast<const char16_t*>(data.data()), size / 2);
    return true;
}

// Reads one text below HKEY_LOCAL_MACHINE. The two texts in brackets keep a missing key apart from
// a key without the value, so a removed printer can be told from an incomplete one.
std::string storeText(const std::u16string& path, const char16_t* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return "(no key)";
    }
    char16_t buffer[512] = {};
    // Two bytes are held back, so the last character stays 0 and a value stored without its NUL
    // still ends inside the buffer.
    DWORD size = sizeof buffer - 2;
    DWORD type = 0;
    const LONG error =
        RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    return error == ERROR_SUCCESS ? pwg::toUtf8(buffer) : "(no value)";
}

// The registry key of the printer that the default arguments install. Tests that choose another
// printer name build their own path.
const std::u16string kPrinterKey = std::u16string(PWG_SPOOLER_PRINTERS_KEY) + u"\\Paperwing";

} // namespace

// Follows one default install through everything it leaves behind: the copied files, the driver
// entry, the printer's registry values and the complete log.
TEST_F(InstallerTest, InstallCopiesTheDriverAddsThePrinterAndLogsEachStep) {
    ASSERT_EQ(install(), 0);

    const fs::path dir = driverDirectory();
    // The two modules come from the base driver and get the product's file names, so PWGDrv.so
    // holds the text of basedrv.so. The data file and the two dependent files come from the source
    // folder.
    EXPECT_EQ(readFile(dir / "PWGDrv.so"), "base rendering module\n");
    EXPECT_EQ(readFile(dir / "PWGUI.so"), "base configuration module\n");
    EXPECT_EQ(readFile(dir / "PWG.gpd"), "product data\n");
    EXPECT_EQ(readFile(dir / "PWGRes.ini"), "first dependent\n");
    EXPECT_EQ(readFile(dir / "PWGNames.ini"), "second dependent\n");

    // Without this flag a missing driver would pass, because the loop would check nothing.
    bool found = false;
    for (const auto& d : installedDrivers()) {
        if (d.name != "Paperwing Driver") {
            continue;
        }
        found = true;
        // Index 12 of the arguments fills the high 32 bits and index 11 the low ones: 65537 *
        // 4294967296 + 237 = 281479271678189.
        EXPECT_EQ(d.version, (uint64_t{65537} << 32) | 237u);
        EXPECT_EQ(d.driverPath, (dir / "PWGDrv.so").string());
        EXPECT_EQ(d.configFile, (dir / "PWGUI.so").string());
        EXPECT_EQ(d.dataFile, (dir / "PWG.gpd").string());
        // installedDrivers puts a bar after each name, so the last one has a bar as well. The
        // order is that of the arguments.
        EXPECT_EQ(d.dependentFiles,
                  (dir / "PWGRes.ini").string() + "|" + (dir / "PWGNames.ini").string() + "|");
        EXPECT_EQ(d.hardwareId, "TARVEL_PWG_01");
        EXPECT_EQ(d.provider, "Tarvel");
        EXPECT_EQ(d.datatype, "RAW");
    }
    EXPECT_TRUE(found);

    EXPECT_EQ(storeText(kPrinterKey, u"Port"), "PWG");
    EXPECT_EQ(storeText(kPrinterKey, u"Printer Driver"), "Paperwing Driver");
    EXPECT_EQ(storeText(kPrinterKey, u"Print Processor"), "WinPrint");
    std::u16string hardware;
    DWORD size = 0;
    ASSERT_TRUE(hardwareIdOf(u"Paperwing", hardware, size));
    // Stored with its terminating NUL.
    EXPECT_EQ(size, (13u + 1u) * 2u);
    // The NUL is added separately, because a string built from a literal stops before it.
    EXPECT_EQ(hardware, std::u16string(u"TARVEL_PWG_01") + u'\0');

    // The log is compared whole, so an added, missing or reordered line fails the test. The spaces
    // at line ends are part of the expected text.
    const std::vector<std::string> expected = {
        "PWGDriverInstaller::installPrinterDriver start",
        "Found Printer Driver directory : " + dir.string(),
        "Successfully copied driver files to driver directory.",
        "Successfully installed driver.",
        "PWGDriverInstaller::installPrinterDriver end",
        "PWGDriverInstaller::installPrinter start ",
        "Successfully installed printer.",
        "Successfully added hardwareID to printer",
        "PWGDriverInstaller::installPrinter end",
    };
    EXPECT_EQ(logLines(), expected);
}

// A repeated install counts as a success: the driver step runs again, while the printer step stops
// at the printer it finds.
TEST_F(InstallerTest, SecondInstallAppendsAndLeavesThePrinterAlone) {
    ASSERT_EQ(install(), 0);
    // The length of the first log is also the index at which the lines of the second run begin.
    const size_t firstLines = logLines().size();
    auto args = installArguments();
    // With another hardware ID, a second run that rewrote the printer would show in the value read
    // at the end.
    args[10] = "ANOTHER_ID";
    EXPECT_EQ(install(args), 0);

    const auto all = logLines();
    ASSERT_GT(all.size(), firstLines);
    EXPECT_EQ(all.front(), "PWGDriverInstaller::installPrinterDriver start");
    EXPECT_EQ(all[firstLines], "PWGDriverInstaller::installPrinterDriver start");
    // Counted from the end, so the test does not depend on how many lines the second driver step
    // writes.
    EXPECT_EQ(all[all.size() - 2], "PWGDriverInstaller::installPrinter start ");
    EXPECT_EQ(all.back(), "Printer already installed!");
    std::u16string hardware;
    DWORD size = 0;
    // Still the ID of the first install, so the second run did not touch the printer's data.
    ASSERT_TRUE(hardwareIdOf(u"Paperwing", hardware, size));
    EXPECT_EQ(hardware, std::u16string(u"TARVEL_PWG_01") + u'\0');
}

// The driver is looked up by its whole name without regard to case. The third name is that of the
// printer and also the beginning of the driver's name, so it shows that neither of these counts as
// a match.
TEST_F(InstallerTest, IsDriverPresentIgnoresCase) {
    ASSERT_EQ(install(), 0);
    // Drops the lines of the install, so the log holds only the three queries.
    fs::remove(log);
    const struct {
        const char* name;
        int result;
    } cases[] = {{"Paperwing Driver", 1}, {"PAPERWING driver", 1}, {"Paperwing", 0}};
    for (const auto& c : cases) {
        const auto r = setup("isDriverPresent", {c.name, log.string()});
        EXPECT_EQ(resultOf(r, "isDriverPresent"), c.result) << c.name << r.output;
    }
    // The log repeats each name as it was asked for, not as it is stored. A search without a match
    // leaves its first line only.
    const std::vector<std::string> expected = {
        "PWGDriverInstaller::isDriverPresent Searching for Paperwing Driver",
        "PWGDriverInstaller::isDriverPresent Found Paperwing Driver",
        "PWGDriverInstaller::isDriverPresent Searching for PAPERWING driver",
        "PWGDriverInstaller::isDriverPresent Found PAPERWING driver",
        "PWGDriverInstaller::isDriverPresent Searching for Paperwing",
    };
    EXPECT_EQ(logLines(), expected);
}

// The printer goes before the driver, because a driver that a printer still uses cannot be
// removed.
TEST_F(InstallerTest, UninstallRemovesPrinterAndDriver) {
    ASSERT_EQ(install(), 0);
    fs::remove(log);
    const auto r = setup("uninstallPWGPrinter", {"Paperwing", "Paperwing Driver", log.string()});
    EXPECT_EQ(resultOf(r, "uninstallPWGPrinter"), 0) << r.output;
    const std::vector<std::string> expected = {
        "PWGDriverInstaller::uninstallPrinter start ",
        "Successfully uninstalled printer",
        "PWGDriverInstaller::uninstallPrinter end",
        "PWGDriverInstaller::uninstallPrinterDriver start ",
        "Successfully uninstalled driver",
        "PWGDriverInstaller::uninstallPrinterDriver end",
    };
    EXPECT_EQ(logLines(), expected);
    EXPECT_EQ(storeText(kPrinterKey, u"Port"), "(no key)");
    // This query appends to the same log, so it has to come after the comparison above.
    EXPECT_EQ(
        resultOf(setup("isDriverPresent", {"Paperwing Driver", log.string()}), "isDriverPresent"),
        0);

    // Nothing left to remove: both steps fail, each with its line.
    fs::remove(log);
    const auto again =
        setup("uninstallPWGPrinter", {"Paperwing", "Paperwing Driver", log.string()});
    // The driver step runs although the printer step has failed, and one failed step is enough for
    // the result 1.
    EXPECT_EQ(resultOf(again, "uninstallPWGPrinter"), 1);
    // A failed step writes no "end" line, unlike the successful run above.
    const std::vector<std::string> failed = {
        "PWGDriverInstaller::uninstallPrinter start ",
        "Error Uninstalling printer. Printer is not installed!",
        "PWGDriverInstaller::uninstallPrinterDriver start ",
        "Error while uninstalling driver.",
    };
    EXPECT_EQ(logLines(), failed);
}

// A second printer keeps the driver in use, so the uninstall has to report a failure and leave the
// driver in the store.
TEST_F(InstallerTest, DriverStillUsedByAnotherPrinterIsNotRemoved) {
    ASSERT_EQ(install(), 0);
    std::u16string name = u"Paperwing Copy", port = u"PWG", driver = u"Paperwing Driver",
                   processor = u"WinPrint";
    PRINTER_INFO_2W info{};
    info.pPrinterName = name.data();
    info.pPortName = port.data();
    info.pDriverName = driver.data();
    info.pPrintProcessor = processor.data();
    // Added straight through the spooler from this process, since the child process reads the same
    // store.
    HANDLE other = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
    ASSERT_NE(other, nullptr) << GetLastError();
    // Closes the handle only. The printer stays and goes on using the driver.
    ClosePrinter(other);
    fs::remove(log);

    const auto r = setup("uninstallPWGPrinter", {"Paperwing", "Paperwing Driver", log.string()});
    EXPECT_EQ(resultOf(r, "uninstallPWGPrinter"), 1);
    // Only the last two lines are checked, which are those of the driver step.
    const auto all = logLines();
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all[all.size() - 2], "Error while uninstalling driver.");
    EXPECT_EQ(all.back(), "ERROR_PRINTER_DRIVER_IN_USE : 3001");
    EXPECT_EQ(
        resultOf(setup("isDriverPresent", {"Paperwing Driver", log.string()}), "isDriverPresent"),
        1);
}

TEST_F(InstallerTest, MissingBaseDriverStillTriesThePrinter) {
    auto args = installArguments();
    // Index 13 names the installed driver whose modules the new driver takes over.
    args[13] = "No Such Driver";
    EXPECT_EQ(install(args), 1);
    // The code 1797 appears for two different drivers. First the base driver is not found, then
    // the printer needs "Paperwing Driver", which the failed first step did not add. The missing
    // directory line shows that the base driver is looked up before anything is copied.
    const std::vector<std::string> expected = {
        "PWGDriverInstaller::installPrinterDriver start",
        "Driver : No Such Driver is not installed.",
        "Error code : 1797 ",
        "Error installing printer driver.",
        "PWGDriverInstaller::installPrinter start ",
        "Error adding printer : 1797",
    };
    EXPECT_EQ(logLines(), expected);
}

// Indices 4 to 8 are the five file names of the driver. The cases cover a parent folder, a
// subfolder, a backslash, the parent itself, an empty name and an absolute path.
TEST_F(InstallerTest, FileNamesWithAFolderAreRefused) {
    const struct {
        size_t index;
        const char* name;
    } cases[] = {{4, "../PWGDrv.so"}, {5, "sub/PWG.gpd"}, {6, "..\\PWGUI.so"}, {7, ".."}, {8, ""},
                 {5, "/etc/passwd"}};
    for (const auto& c : cases) {
        // Each case is checked by line index, so it needs a fresh log. Removing a file that does
        // not exist is no error, which matters for the first case.
        fs::remove(log);
        auto args = installArguments();
        args[c.index] = c.name;
        EXPECT_EQ(install(args), 1) << c.name;
        const auto all = logLines();
        // Guards the two index reads below.
        ASSERT_GE(all.size(), 3u) << c.name;
        EXPECT_EQ(all[1], std::string("Invalid file name : ") + c.name +
                              " (a file name without a folder is needed)");
        EXPECT_EQ(all[2], "Error installing printer driver.");
    }
    // Copied into drivers/x64, "../PWGDrv.so" would land one folder higher, which is the place
    // checked here.
    EXPECT_FALSE(fs::exists(system / "spool" / "drivers" / "PWGDrv.so"));
    // In most cases PWG.gpd is itself a valid name, so its absence shows that one bad name stops
    // the copying before this file is reached.
    EXPECT_FALSE(fs::exists(driverDirectory() / "PWG.gpd"));
}

TEST_F(InstallerTest, MissingSourceFileIsACopyError) {
    // Takes away one dependent file, while its name stays in the arguments and passes the name
    // check.
    fs::remove(source / "PWGRes.ini");
    EXPECT_EQ(install(), 1);
    const auto all = logLines();
    ASSERT_GE(all.size(), 8u);
    // Indices 0 and 1 hold the start line and the driver directory, as in a full install, so the
    // failure begins at index 2. Code 2 is the system's code for a file that is not found.
    EXPECT_EQ(all[2], "Error copying file : PWGRes.ini to printer driver directory.");
    EXPECT_EQ(all[3], "Error code : 2 ");
    EXPECT_EQ(all[4], "You need to have admin privileges.");
    EXPECT_EQ(all[5], "Check the driver filepaths and run this program as administrator.");
    // The printer step ran and failed for want of the driver.
    EXPECT_EQ(all.back(), "Error adding printer : 1797");
}

TEST_F(InstallerTest, WithoutAdministratorRightsEveryChangeIsDenied) {
    // Set only now, because SetUp has to add the base driver and the monitor with full rights. The
    // child process inherits the variable.
    setenv("PWG_SPOOLER_ACCESS", "denied", 1);
    EXPECT_EQ(install(), 1);
    // The setting affects the spooler's calls and not the file copies, so the copy step still
    // succeeds and the first refusal comes when the driver is added.
    const std::vector<std::string> expected = {
        "PWGDriverInstaller::installPrinterDriver start",
        "Found Printer Driver directory : " + driverDirectory().string(),
        "Successfully copied driver files to driver directory.",
        "Error installing driver! : 5",
        "ERROR_ACCESS_DENIED : 5",
        "PWGDriverInstaller::installPrinter start ",
        // No driver of the product's name exists, which the spooler checks first.
        "Error adding printer : 1797",
    };
    EXPECT_EQ(logLines(), expected);

    // With the printer in place, removing it is denied too.
    unsetenv("PWG_SPOOLER_ACCESS");
    // Needs full rights again, so that there is a printer whose removal can be denied.
    ASSERT_EQ(install(), 0);
    setenv("PWG_SPOOLER_ACCESS", "denied", 1);
    fs::remove(log);
    const auto r = setup("uninstallPWGPrinter", {"Paperwing", "Paperwing Driver", log.string()});
    EXPECT_EQ(resultOf(r, "uninstallPWGPrinter"), 1);
    const std::string text = readFile(log);
    // Searches the whole text and not the split lines, because the expected passage spans line
    // breaks and fixes where they fall.
    EXPECT_NE(text.find("Error while uninstalling printer : 5\nERROR_ACCESS_DENIED : 5"
                        "PWGDriverInstaller::uninstallPrinterDriver start \n"),
              std::string::npos)
        << text;
}

TEST_F(InstallerTest, LogIsOpenedByItsUtf8PathAndAppendedTo) {
    // installArguments and logLines both read this member, so changing it moves the log for the
    // child process and for the checks alike. The name holds characters outside ASCII, which take
    // several bytes in UTF-8.
    log = root / "journal d’installation é.log";
    // A line that is already there shows whether the installer appends or starts the file afresh.
    writeFile(log, "earlier line\n");
    ASSERT_EQ(install(), 0);
    const auto all = logLines();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.front(), "earlier line");
    EXPECT_EQ(all[1], "PWGDriverInstaller::installPrinterDriver start");
    // Line ends are a bare newline. A carriage return would otherwise stay at the end of each
    // split line.
    EXPECT_EQ(readFile(log).find('\r'), std::string::npos);

    // A log that cannot be opened changes nothing about the work.
    auto args = installArguments();
    args[14] = (root / "no such folder" / "x.log").string();
    // A new printer name makes the printer step do its work instead of stopping at "Printer
    // already installed!". The same holds for the third name below.
    args[2] = "Paperwing Two";
    EXPECT_EQ(install(args), 0);
    args[14] = "";
    args[2] = "Paperwing Three";
    EXPECT_EQ(install(args), 0);
    // storeText gives "(no key)" for a printer that was not added, so any other text means that
    // the install went through without a log.
    EXPECT_NE(storeText(std::u16string(PWG_SPOOLER_PRINTERS_KEY) + u"\\Paperwing Three", u"Port"),
              "(no key)");
}

// The order of the cases matters. The first adds the monitor, and the second repeats it and must
// fail because the name is taken. SetUp has already added the same module under another monitor
// name, so it is the name that counts and not the module.
TEST_F(InstallerTest, MonitorErrorsAreLoggedWithTheirCodes) {
    const struct {
        const char* monitor;
        const char* environment;
        const char* dll;
        int result;
        const char* lastLine;
    } cases[] = {
        {"PWGMonitor", "Windows x64", "PWGMonitor.dll", 0,
         "PWGDriverInstaller::addPrintMonitorPWGMonitor successfully added."},
        {"PWGMonitor", "Windows x64", "PWGMonitor.dll", 1,
         "PWGDriverInstaller::addPrintMonitor AddMonitor() failed with error = 3006"},
        {"Other", "Windows x64", "Missing.dll", 1,
         "PWGDriverInstaller::addPrintMonitor AddMonitor() failed with error = 126"},
        // A module that is not a port monitor.
        {"Other", "Windows x64", "Shell32.dll", 1,
         "PWGDriverInstaller::addPrintMonitor AddMonitor() failed with error = 127"},
        {"Other", "Windows NT x86", "PWGMonitor.dll", 1,
         "PWGDriverInstaller::addPrintMonitor AddMonitor() failed with error = 1805"},
    };
    for (const auto& c : cases) {
        fs::remove(log);
        const auto r = setup("addPrintMonitor", {c.monitor, c.environment, c.dll, log.string()});
        EXPECT_EQ(resultOf(r, "addPrintMonitor"), c.result) << c.dll << r.output;
        const auto all = logLines();
        // Three lines repeat the arguments and the fourth gives the outcome, whether the call
        // worked or failed.
        ASSERT_EQ(all.size(), 4u) << c.dll;
        EXPECT_EQ(all[0],
                  std::string("PWGDriverInstaller::addPrintMonitor Monitor name = ") + c.monitor);
        EXPECT_EQ(all[1],
                  std::string("PWGDriverInstaller::addPrintMonitor Env = ") + c.environment);
        EXPECT_EQ(all[2],
                  std::string("PWGDriverInstaller::addPrintMonitor Monitor dll = ") + c.dll);
        EXPECT_EQ(all[3], c.lastLine);
    }

    fs::remove(log);
    // Each attempt to add "Other" failed above, so there is nothing to remove under that name.
    EXPECT_EQ(resultOf(setup("removePrintMonitor", {"Other", log.string()}), "removePrintMonitor"),
              1);
    // The monitor was added as "PWGMonitor", so its name is matched without regard to case. The
    // log repeats the spelling that was passed in.
    EXPECT_EQ(
        resultOf(setup("removePrintMonitor", {"pwgmonitor", log.string()}), "removePrintMonitor"),
        0);
    // Both removals append to one log, first the failed one and then the successful one.
    const std::vector<std::string> expected = {
        "PWGDriverInstaller::removePrintMonitor Monitor name = Other",
        "PWGDriverInstaller::removePrintMonitor DeleteMonitor() failed with error = 3000",
        "PWGDriverInstaller::removePrintMonitor Monitor name = pwgmonitor",
        "PWGDriverInstaller::removePrintMonitorpwgmonitor successfully removed.",
    };
    EXPECT_EQ(logLines(), expected);
}

// The result of installPWGPrinter7 runs the other way from installPWGPrinter: 1 means success and
// 0 means failure. With no system version set, the metadata step is passed over and does not count
// as a failure.
TEST_F(InstallerTest, OnOtherSystemsTheMetadataStepSucceedsWithoutALine) {
    auto args = installArguments();
    // The metadata package is one more argument after the 15 of installPWGPrinter.
    args.push_back("PWG.devicemetadata-ms");
    const auto r = setup("installPWGPrinter7", args);
    EXPECT_EQ(resultOf(r, "installPWGPrinter7"), 1) << r.output;
    EXPECT_EQ(logLines().back(), "PWGDriverInstaller::installPrinter end");
    EXPECT_FALSE(fs::exists(programData / "DeviceMetadataStore"));

    // A failed earlier step makes the result 0.
    args[13] = "No Such Driver";
    // The first install left its printer and driver in the store. New names keep this run from
    // succeeding on what is already there.
    args[2] = "Other Printer";
    args[1] = "Other Driver";
    EXPECT_EQ(resultOf(setup("installPWGPrinter7", args), "installPWGPrinter7"), 0);
}

TEST_F(InstallerTest, SystemSetInTheEnvironmentChoosesTheMetadataStep) {
    // The setup program's process plays the system; the installer it loads
    // asks the same version query.
    const fs::path store = programData / "DeviceMetadataStore";
    // The locale folders have to exist beforehand, since the installer does not create them; the
    // last check of this test depends on that.
    fs::create_directories(store / "en-US");
    fs::create_directories(store / "de-DE");
    const std::string copied =
        "Successfully copied device metadata package to device metadata store : ";
    const struct {
        const char* version;
        const char* locale; // null: the default
        int result;
        const char* folder; // where the package lands; null: nowhere
    } cases[] = {
        {"6.1.7601", nullptr, 1, "en-US"},
        {"6.1.7601 workstation", "de-DE", 1, "de-DE"},
        {"6.1.7601 server", nullptr, 1, nullptr},
        {"6.0.6002", nullptr, 1, nullptr},
        {"5.1", nullptr, 1, nullptr},
    };
    auto args = installArguments();
    args.push_back("PWG.devicemetadata-ms");
    // All cases share one store. The first installs the printer and the later ones find it in
    // place, so they differ only in the metadata step. A version without a word after it is
    // treated like a workstation.
    for (const auto& c : cases) {
        setenv("PWG_SYSTEM_VERSION", c.version, 1);
        // Without the unset, "de-DE" from the second case would carry over into the later ones.
        if (c.locale) {
            setenv("PWG_SYSTEM_LOCALE", c.locale, 1);
        } else {
            unsetenv("PWG_SYSTEM_LOCALE");
        }
        fs::remove(log);
        // Removes the copies of the case before, so a package that is found must come from this
        // run.
        for (const char* folder : {"en-US", "de-DE"}) {
            fs::remove(store / folder / "PWG.devicemetadata-ms");
        }
        const auto r = setup("installPWGPrinter7", args);
        EXPECT_EQ(resultOf(r, "installPWGPrinter7"), c.result) << c.version << "\n" << r.output;
        const auto all = logLines();
        ASSERT_FALSE(all.empty()) << c.version;
        if (c.folder) {
            EXPECT_EQ(readFile(store / c.folder / "PWG.devicemetadata-ms"), "metadata package\n")
                << c.version;
            ASSERT_GE(all.size(), 2u);
            // The metadata step writes the last two lines when it runs, and the second of them
            // names the locale folder.
            EXPECT_EQ(all[all.size() - 2], "PWGDriverInstaller::addDeviceMetadataPackage start");
            EXPECT_EQ(all.back(), copied + (store / c.folder).string());
        } else {
            // Holds only because an earlier case has installed the printer. Placed first in the
            // table, such a case would end with the line "PWGDriverInstaller::installPrinter end".
            EXPECT_EQ(all.back(), "Printer already installed!") << c.version;
            for (const char* folder : {"en-US", "de-DE"}) {
                EXPECT_FALSE(fs::exists(store / folder / "PWG.devicemetadata-ms")) << c.version;
            }
        }
    }

    // Windows 7 with the store's locale folder missing: the copy fails.
    setenv("PWG_SYSTEM_VERSION", "6.1.7601", 1);
    setenv("PWG_SYSTEM_LOCALE", "fr-FR", 1);
    // The printer is in place, so the 0 comes from the metadata step alone.
    EXPECT_EQ(resultOf(setup("installPWGPrinter7", args), "installPWGPrinter7"), 0);
    EXPECT_FALSE(fs::exists(store / "fr-FR"));
}

// Exit code 2 is the host's own refusal and is separate from the result an export prints. The test
// calls setup directly because install expects exit code 0.
TEST_F(InstallerTest, BadArgumentsAreRefusedByTheHost) {
    auto args = installArguments();
    args[11] = "-1";
    EXPECT_EQ(setup("installPWGPrinter", args).exitCode, 2);
    // One more than 4294967295, the largest value of 32 bits, so the text is a valid number that
    // does not fit.
    args[11] = "4294967296";
    EXPECT_EQ(setup("installPWGPrinter", args).exitCode, 2);
    EXPECT_EQ(setup("isDriverPresent", {"only one"}).exitCode, 2);
    EXPECT_EQ(setup("noSuchExport", {}).exitCode, 2);
}
