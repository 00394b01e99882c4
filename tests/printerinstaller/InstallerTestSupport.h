/*
 * Gives each installer test a private machine by pointing environment variables at folders under
 * one temporary root, then runs the setup program as a child process against it. SetUp creates the
 * folders and sets the variables before it makes the first registry or spooler call, so the test
 * process and its children work on the same store. A test passes an argument list through install
 * or setup and reads the outcome from the printed result, the log file and the driver list. The
 * variables belong to the whole process, so two of these fixtures cannot be live in it at once.
 */
#pragma once
// A machine of its own for each test: registry, system folder (with the
// system modules and the port monitor linked in), program data and source
// folders under one temporary folder, and a base driver in the store.

#include "TestPaths.h"
#include "platform/base/WideText.h"
#include "platform/registry/Registry.h"
#include "platform/spooler/PrinterAdmin.h"
#include "tests/platform/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace installertest {

namespace fs = std::filesystem;

inline const std::string kBin = PWG_BINARY_DIR "/bin";
inline const std::string kLib = PWG_BINARY_DIR "/lib";

using pwgtest::readFile;
using pwgtest::run;
using pwgtest::RunResult;
using pwgtest::writeFile;

// Splits at newlines and drops them, so a final newline adds no empty entry: "a\nb\n" gives two
// lines and an empty text gives none.
inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) {
        out.push_back(line);
    }
    return out;
}

class InstallerTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = pwgtest::makeTempFolder("pwg-installer");
        // With an empty root the paths below would become relative and be created in the current
        // directory.
        ASSERT_FALSE(root.empty());
        system = root / "system";
        source = root / "source";
        baseFiles = root / "base";
        programData = root / "programdata";
        for (const auto& folder : {system, source, baseFiles, programData}) {
            fs::create_directories(folder);
        }
        log = root / "install.log";
        // Must come before addBaseDriver and addPort, which already write to the store from this
        // process.
        setenv("PWG_REGISTRY_ROOT", (root / "registry").c_str(), 1);
        setenv("PWG_SYSTEM_DIR", system.c_str(), 1);
        setenv("PWG_PROGRAM_DATA", programData.c_str(), 1);
        // Clears what the calling shell may have set, so each test starts from the defaults.
        unsetenv("PWG_SYSTEM_LOCALE");
        unsetenv("PWG_SPOOLER_ACCESS");
        unsetenv("PWG_SYSTEM_VERSION");
        for (const char* module : {"Kernel32.so", "Shell32.so", "PWGMonitor.so"}) {
            fs::create_symlink(kLib + "/" + module, system / module);
        }
        // The product's own files, and the installed base driver.
        writeFile(source / "PWG.gpd", "product data\n");
        writeFile(source / "PWGRes.ini", "first dependent\n");
        writeFile(source / "PWGNames.ini", "second dependent\n");
        writeFile(source / "PWG.devicemetadata-ms", "metadata package\n");
        // Each file has a text of its own, which lets a test tell where a copy came from.
        writeFile(baseFiles / "basedrv.so", "base rendering module\n");
        writeFile(baseFiles / "baseui.so", "base configuration module\n");
        writeFile(baseFiles / "base.gpd", "base data\n");
        // Needs the three base files written above, because the driver is added with copying on.
        addBaseDriver(u"Base Printer Driver");
        addPort(kFixtureMonitor, u"PWG");
    }

    // A monitor of the store with one port under its "Ports" key.
    static void addPort(const std::u16string& monitorName, const std::u16string& port) {
        // The structure takes pointers to writable text, hence the local copies.
        std::u16string name = monitorName;
        std::u16string dll = u"PWGMonitor.dll";
        MONITOR_INFO_2W info{name.data(), nullptr, dll.data()};
        ASSERT_TRUE(AddMonitorW(nullptr, 2, reinterpret_cast<LPBYTE>(&info))) << GetLastError();
        HKEY key = nullptr;
        const std::u16string path =
            u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\" + name + u"\\Ports\\" + port;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }

    static constexpr const char16_t* kFixtureMonitor = u"Fixture Monitor";

    void TearDown() override {
        unsetenv("PWG_SPOOLER_ACCESS");
        unsetenv("PWG_SYSTEM_LOCALE");
        unsetenv("PWG_SYSTEM_VERSION");
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    // The files are given by full path, which the spooler accepts only together with the copy
    // flag. A failed assertion leaves this function only, not the test that called it.
    void addBaseDriver(const std::u16string& name) {
        std::u16string driverName = name;
        std::u16string driver = pwg::fromUtf8((baseFiles / "basedrv.so").string());
        std::u16string config = pwg::fromUtf8((baseFiles / "baseui.so").string());
        std::u16string data = pwg::fromUtf8((baseFiles / "base.gpd").string());
        DRIVER_INFO_3W info{};
        info.cVersion = 3;
        info.pName = driverName.data();
        info.pDriverPath = driver.data();
        info.pConfigFile = config.data();
        info.pDataFile = data.data();
        ASSERT_TRUE(
            AddPrinterDriverExW(nullptr, 3, reinterpret_cast<LPBYTE>(&info), APD_COPY_ALL_FILES))
            << GetLastError();
    }

    fs::path driverDirectory() const { return system / "spool" / "drivers" / "x64"; }

    // The arguments of installPWGPrinter, A1 to A15, with changes by index
    // (0-based).
    std::vector<std::string> installArguments() const {
        // Indices 11 and 12 are the low and high half of the driver version. Index 13 differs in
        // case from the installed "Base Printer Driver", so a default install also covers a lookup
        // that ignores case.
        return {source.string(), "Paperwing Driver",    "Paperwing",
                "PWG",           "PWGDrv.so",           "PWG.gpd",
                "PWGUI.so",      "PWGRes.ini",          "PWGNames.ini",
                "Tarvel",        "TARVEL_PWG_01",       "237",
                "65537",         "base printer driver", log.string()};
    }

    RunResult setup(const std::string& exportName, std::vector<std::string> args) {
        args.insert(args.begin(), {kBin + "/pwg-setup", exportName});
        return run(args);
    }

    // The value an export printed, or -1.
    static int resultOf(const RunResult& r, const std::string& exportName) {
        // Reads the number after the text, so "installPWGPrinter returned 0" gives 0. A nonzero
        // exit code or a missing text gives -1, which keeps a broken run apart from the results 0
        // and 1.
        const std::string prefix = exportName + " returned ";
        const size_t at = r.output.find(prefix);
        return r.exitCode == 0 && at != std::string::npos
                   ? std::atoi(r.output.c_str() + at + prefix.size())
                   : -1;
    }

    // An empty list stands for the default arguments. The exit code must be 0 even when the export
    // reports a failure, since that result travels in the output.
    int install(std::vector<std::string> args = {}) {
        const auto r = setup("installPWGPrinter", args.empty() ? installArguments() : args);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return resultOf(r, "installPWGPrinter");
    }

    std::vector<std::string> logLines() const { return lines(readFile(log)); }

    fs::path root, system, source, baseFiles, programData, log;
};

// The installed drivers at level 6, by name.
struct DriverRecord {
    std::string name, driverPath, dataFile, configFile, dependentFiles, hardwareId, provider,
        datatype;
    uint64_t version = 0;
};

inline std::vector<DriverRecord> installedDrivers() {
    DWORD needed = 0;
    DWORD count = 0;
    EnumPrinterDriversW(nullptr, nullptr, 6, nullptr, 0, &needed, &count);
    // The extra byte keeps data() usable when no space is needed.
    std::vector<BYTE> buffer(needed + 1);
    std::vector<DriverRecord> out;
    if (!EnumPrinterDriversW(nullptr, nullptr, 6, buffer.data(), needed, &needed, &count)) {
        return out;
    }
    auto text = [](LPCWSTR t) { return t ? pwg::toUtf8(t) : std::string(); };
    for (DWORD i = 0; i < count; ++i) {
        // The structures stand side by side at the start of the buffer and point to texts, so the
        // texts are copied out before the buffer goes.
        const auto* d = reinterpret_cast<const DRIVER_INFO_6W*>(buffer.data()) + i;
        std::u16string list;
        // The list is a run of NUL-terminated names closed by an empty one: "a\0b\0\0" becomes
        // "a|b|", and null becomes an empty text.
        for (LPCWSTR at = d->pDependentFiles; at && *at; at += pwg::wideLength(at) + 1) {
            list += std::u16string(at) + u'|';
        }
        out.push_back({text(d->pName), text(d->pDriverPath), text(d->pDataFile),
                       text(d->pConfigFile), pwg::toUtf8(list), text(d->pszHardwareID),
                       text(d->pszProvider), text(d->pDefaultDataType), d->dwlDriverVersion});
    }
    return out;
}

} // namespace installertest
