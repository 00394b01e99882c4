// The installer's operations in this process: the device metadata branch
// under each answer of the version query and each state of the system
// modules, and the driver list growing between its two calls.

#include "InstallerTestSupport.h"

#include "platform/sysinfo/SysInfo.h"
#include "printerinstaller/PWGDriverInstaller.h"

#include <dlfcn.h>

using namespace installertest;

namespace {

// The driver list as the installer sees it; while armed, the first call
// with a buffer adds a driver first, as another installer running at that
// moment would, so the buffer sized by the call before is too small.
bool g_growOnce = false;

} // namespace

// Defined in the test program, this is found ahead of the library's own function, so the
// installer's calls arrive here and are then passed on unchanged.
extern "C" BOOL EnumPrinterDriversW(LPWSTR name, LPWSTR environment, DWORD level, LPBYTE info,
                                    DWORD size, LPDWORD needed, LPDWORD returned) {
    using Fn = BOOL (*)(LPWSTR, LPWSTR, DWORD, LPBYTE, DWORD, LPDWORD, LPDWORD);
    // RTLD_NEXT searches only the objects loaded after this one. An ordinary lookup could find
    // this very function again and recurse without end.
    static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "EnumPrinterDriversW"));
    // The sizing call passes a null info and goes straight through, so the list grows exactly
    // between the two calls.
    if (g_growOnce && info) {
        // Disarmed before the driver is added, so the installer's repeated fetch meets a list that
        // no longer changes.
        g_growOnce = false;
        // LPWSTR is not const, so the names live in strings that offer writable buffers, and these
        // outlast the call that reads them.
        std::u16string driver = u"A Driver With A Rather Long Name Added Meanwhile";
        std::u16string file = u"base.gpd";
        DRIVER_INFO_3W added{};
        added.cVersion = 3;
        added.pName = driver.data();
        added.pDriverPath = file.data();
        added.pDataFile = file.data();
        added.pConfigFile = file.data();
        AddPrinterDriverExW(nullptr, 3, reinterpret_cast<LPBYTE>(&added), 0);
    }
    return real(name, environment, level, info, size, needed, returned);
}

namespace {

// Runs the metadata step on a machine that claims to be a 6.1 workstation, the one system among
// those tried here on which the package is copied. The tests create the store folders themselves,
// because a missing folder is one of the cases.
class MetadataTest : public InstallerTest {
protected:
    void SetUp() override {
        // The base comes first because programData, used below, belongs to it.
        InstallerTest::SetUp();
        setVersion(6, 1, VER_NT_WORKSTATION);
        store = programData / "DeviceMetadataStore";
    }
    void TearDown() override {
        PwgSysInfoSetAnswers(nullptr);
        InstallerTest::TearDown();
    }
    static void setVersion(DWORD major, DWORD minor, BYTE productType) {
        PwgSysInfoAnswers answers;
        answers.version.dwMajorVersion = major;
        answers.version.dwMinorVersion = minor;
        answers.version.dwBuildNumber = 7601;
        answers.version.dwPlatformId = VER_PLATFORM_WIN32_NT;
        answers.version.wProductType = productType;
        PwgSysInfoSetAnswers(&answers);
    }
    // Returns the installer's own result. The converted paths are kept in named strings because
    // c_str() must stay valid throughout the call.
    bool addPackage(const char16_t* package = u"PWG.devicemetadata-ms") {
        const std::u16string logPath = pwg::fromUtf8(log.string());
        const std::u16string sourcePath = pwg::fromUtf8(source.string());
        return PWGDriverInstaller::addDeviceMetadataPackage(package, logPath.c_str(),
                                                            sourcePath.c_str());
    }
    fs::path store;
};

// The two lines that close the log after a failed copy.
const char* const kCopyAdvice[] = {
    "You need to have admin privileges.",
    "Check the driver filepaths and run this program as administrator.",
};

} // namespace

TEST_F(MetadataTest, CopiesThePackageIntoTheLocaleFolder) {
    // The default row has to come first: PWG_SYSTEM_LOCALE, once set for a row, is not unset
    // inside the loop.
    const struct {
        const char* locale; // null: the default
        const char* folder;
    } cases[] = {{nullptr, "en-US"}, {"de-DE", "de-DE"}};
    for (const auto& c : cases) {
        if (c.locale) {
            setenv("PWG_SYSTEM_LOCALE", c.locale, 1);
        }
        fs::create_directories(store / c.folder);
        // The whole log is compared below, so it must hold the lines of this round alone.
        fs::remove(log);
        EXPECT_TRUE(addPackage()) << c.folder;
        EXPECT_EQ(readFile(store / c.folder / "PWG.devicemetadata-ms"), "metadata package\n");
        const std::vector<std::string> expected = {
            "PWGDriverInstaller::addDeviceMetadataPackage start",
            "Successfully copied device metadata package to device metadata store : " +
                (store / c.folder).string(),
        };
        EXPECT_EQ(logLines(), expected);
    }
}

TEST_F(MetadataTest, MissingLocaleFolderIsACopyErrorAndIsNotCreated) {
    // Only the store itself is made, without en-US. The copy then fails with code 3, the Windows
    // error for a path not found.
    fs::create_directories(store);
    EXPECT_FALSE(addPackage());
    const std::vector<std::string> expected = {
        "PWGDriverInstaller::addDeviceMetadataPackage start",
        "Error copying file : PWG.devicemetadata-ms to device metadata store directory.",
        "Error code : 3 ",
        kCopyAdvice[0],
        kCopyAdvice[1],
    };
    EXPECT_EQ(logLines(), expected);
    EXPECT_FALSE(fs::exists(store / "en-US"));
}

TEST_F(MetadataTest, OtherVersionsReturnAtOnceWithoutTheLog) {
    fs::create_directories(store / "en-US");
    // The rows differ from the accepted 6.1 workstation in product type, minor or major number.
    // Such a system is no failure: the step returns true but leaves neither a log nor a copy.
    const struct {
        DWORD major, minor;
        BYTE type;
    } cases[] = {{6, 1, VER_NT_SERVER},
                 {6, 0, VER_NT_WORKSTATION},
                 {6, 2, VER_NT_WORKSTATION},
                 {5, 1, VER_NT_WORKSTATION},
                 {0, 0, VER_NT_WORKSTATION}};
    for (const auto& c : cases) {
        setVersion(c.major, c.minor, c.type);
        EXPECT_TRUE(addPackage()) << c.major << "." << c.minor;
    }
    EXPECT_FALSE(fs::exists(log));
    EXPECT_FALSE(fs::exists(store / "en-US" / "PWG.devicemetadata-ms"));
}

TEST_F(MetadataTest, EachMissingPieceEndsTheStepWithItsLine) {
    fs::create_directories(store / "en-US");
    // The rows follow the order of the step: load Kernel32, find the function, get the locale
    // name, load Shell32, find the store. Each breaks one stage, and the log must end there. Code
    // 126 means a module was not found, 127 a function not found and 13 invalid data.
    const struct {
        const char* what;
        std::function<void()> arrange;
        std::vector<std::string> lines;
    } cases[] = {
        {"no Kernel32",
         [&] { fs::remove(system / "Kernel32.so"); },
         {"Unable to load library : Kernel32.dll : 126"}},
        {"Kernel32 without the function",
         [&] {
             // Puts another library under the name, so that loading succeeds and only the function
             // lookup fails.
             fs::remove(system / "Kernel32.so");
             fs::create_symlink(kLib + "/Shell32.so", system / "Kernel32.so");
         },
         {"Unable to load function : GetSystemDefaultLocaleName 127"}},
        {"no locale name",
         [&] { setenv("PWG_SYSTEM_LOCALE", "../up", 1); },
         {"", "Error getting system locale : 13"}},
        {"no Shell32",
         [&] { fs::remove(system / "Shell32.so"); },
         {"Unable to load library : Shell32.dll : 126"}},
        {"no store folder",
         [&] { fs::remove_all(store); },
         {"", "Error finding device metadata store folder path"}},
    };
    for (const auto& c : cases) {
        // Rebuilds the fixture by hand, since a row removes libraries or folders that the next one
        // needs. The lambdas capture by reference and read the paths only when arrange() runs,
        // after this reset. The framework's own TearDown then cleans up after the last row.
        TearDown();
        SetUp();
        fs::create_directories(store / "en-US");
        c.arrange();
        EXPECT_FALSE(addPackage()) << c.what;
        auto all = logLines();
        // The extra one is the start line. This must be fatal, because the loop below indexes all
        // by the number of expected lines.
        ASSERT_EQ(all.size(), 1 + c.lines.size()) << c.what;
        EXPECT_EQ(all[0], "PWGDriverInstaller::addDeviceMetadataPackage start");
        for (size_t i = 0; i < c.lines.size(); ++i) {
            // Only the beginning is compared, which leaves room for further text after the error
            // code.
            EXPECT_EQ(all[1 + i].substr(0, c.lines[i].size()), c.lines[i]) << c.what;
        }
        EXPECT_FALSE(fs::exists(store / "en-US" / "PWG.devicemetadata-ms")) << c.what;
    }
}

TEST_F(MetadataTest, PackageNameWithAFolderIsRefused) {
    fs::create_directories(store / "en-US");
    writeFile(root / "outside.pkg", "not ours\n");
    // A step up, a subfolder, the parent folder itself and an empty name: all must be refused by
    // name, before anything reaches the store.
    for (const char16_t* name : {u"../outside.pkg", u"sub/x.pkg", u"..", u""}) {
        fs::remove(log);
        EXPECT_FALSE(addPackage(name));
        const auto all = logLines();
        ASSERT_EQ(all.size(), 3u);
        EXPECT_EQ(all[1], "Invalid file name : " + pwg::toUtf8(name) +
                              " (a file name without a folder is needed)");
        EXPECT_EQ(all[2], "Error copying device metadata package.");
    }
    EXPECT_TRUE(fs::is_empty(store / "en-US"));
}

TEST_F(InstallerTest, DriverListIsFetchedAgainWhenItGrewMeanwhile) {
    const std::u16string logPath = pwg::fromUtf8(log.string());
    g_growOnce = true;
    // The sizing call fits the old list, the first fetch then finds it grown and its buffer too
    // small, and the installer has to ask again to find the driver.
    EXPECT_TRUE(PWGDriverInstaller::isDriverPresent(logPath.c_str(), u"base printer driver"));
    // Shows that the list really grew; without this check the test would also pass if the hook had
    // never run.
    EXPECT_FALSE(g_growOnce);
    const std::vector<std::string> expected = {
        "PWGDriverInstaller::isDriverPresent Searching for base printer driver",
        "PWGDriverInstaller::isDriverPresent Found base printer driver",
    };
    // The repeated fetch leaves no line of its own in the log.
    EXPECT_EQ(logLines(), expected);
}
