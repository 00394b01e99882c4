/*
 * Tests the Windows system-information calls as this platform layer answers them: version,
 * processor architecture, WOW64 state and the lookup of system functions by name. An answer has
 * three possible sources, and the tests pin their order: a PwgSysInfoAnswers set in process beats
 * the PWG_SYSTEM_VERSION variable, and with neither the machine itself is described. Both
 * overrides are process-wide, so the fixture clears them to keep one test from leaking into the
 * next.
 */
#include "platform/sysinfo/SysInfo.h"

#include <sys/utsname.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace {

class SysInfoTest : public ::testing::Test {
protected:
    // Guards against a value inherited from the shell that runs the tests. TearDown runs even
    // after a fatal ASSERT, so the in-process answers are reset there.
    void SetUp() override { unsetenv("PWG_SYSTEM_VERSION"); }
    void TearDown() override {
        PwgSysInfoSetAnswers(nullptr);
        unsetenv("PWG_SYSTEM_VERSION");
    }
    // The extended structure travels through the pointer type of the short one, and
    // dwOSVersionInfoSize tells the callee which it was given. Without ok, a failed query shows
    // only as wrong fields in the result.
    static OSVERSIONINFOEXW query(BOOL* ok = nullptr) {
        OSVERSIONINFOEXW version{};
        version.dwOSVersionInfoSize = sizeof(version);
        const BOOL answered = GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&version));
        if (ok) {
            *ok = answered;
        }
        return version;
    }
};

TEST_F(SysInfoTest, MachineReportsTenAndItsRealProcessor) {
    BOOL ok = FALSE;
    const OSVERSIONINFOEXW version = query(&ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(version.dwMajorVersion, 10u);
    EXPECT_EQ(version.dwMinorVersion, 0u);
    EXPECT_EQ(version.dwPlatformId, VER_PLATFORM_WIN32_NT);
    EXPECT_EQ(version.wProductType, VER_NT_WORKSTATION);
    EXPECT_NE(version.szCSDVersion[0], 0) << "the kernel's name is in the service-pack text";
    EXPECT_EQ(PwgQtWindowsVersion(), 0);

    struct utsname names {};
    ASSERT_EQ(uname(&names), 0);
    SYSTEM_INFO native{};
    GetNativeSystemInfo(&native);
    // uname describes the running kernel, while __x86_64__ below is fixed when the test is built.
    // A 32-bit build on a 64-bit kernel therefore expects AMD64 here and skips the later check.
    if (std::string(names.machine) == "x86_64") {
        EXPECT_EQ(native.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_AMD64);
    }
    SYSTEM_INFO process{};
    GetSystemInfo(&process);
#if defined(__x86_64__)
    EXPECT_EQ(process.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_AMD64);
#endif
    EXPECT_GT(process.dwPageSize, 0u);
    EXPECT_GT(process.dwNumberOfProcessors, 0u);

    // Starts as TRUE so that a call which succeeds without writing the result is caught on a
    // 64-bit build.
    BOOL wow64 = TRUE;
    ASSERT_TRUE(IsWow64Process(GetCurrentProcess(), &wow64));
    EXPECT_EQ(wow64 != FALSE, process.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_INTEL &&
                                  native.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64);
}

TEST_F(SysInfoTest, VersionQueryChecksTheStructureSize) {
    OSVERSIONINFOW small{};
    small.dwOSVersionInfoSize = sizeof(small);
    EXPECT_TRUE(GetVersionExW(&small));
    EXPECT_EQ(small.dwOSVersionInfoSize, sizeof(small));

    OSVERSIONINFOW wrong{};
    // 12 is the size of neither version structure, so the call must refuse it.
    wrong.dwOSVersionInfoSize = 12;
    SetLastError(0);
    EXPECT_FALSE(GetVersionExW(&wrong));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_FALSE(GetVersionExW(nullptr));
}

TEST_F(SysInfoTest, OnlyTheCurrentProcessCanBeAskedAboutWow64) {
    BOOL wow64 = FALSE;
    // The address of a local serves as a handle that differs from the one GetCurrentProcess()
    // returns.
    int other = 0;
    EXPECT_FALSE(IsWow64Process(&other, &wow64));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(IsWow64Process(GetCurrentProcess(), nullptr));
}

TEST_F(SysInfoTest, SystemLibraryExportsTheProcessorCallsUnlessTakenAway) {
    // Comparing addresses proves that the lookup yields the very function that a direct call
    // reaches.
    EXPECT_EQ(PwgSystemProcAddress("IsWow64Process"), reinterpret_cast<FARPROC>(&IsWow64Process));
    EXPECT_EQ(PwgSystemProcAddress("GetNativeSystemInfo"),
              reinterpret_cast<FARPROC>(&GetNativeSystemInfo));
    EXPECT_EQ(PwgSystemProcAddress("CreateFileW"), nullptr);

    PwgSysInfoAnswers old;
    // Plays a system whose library lacks these calls, so that code which looks them up first must
    // cope with null.
    old.exportsWow64Calls = FALSE;
    PwgSysInfoSetAnswers(&old);
    EXPECT_EQ(PwgSystemProcAddress("IsWow64Process"), nullptr);
}

TEST_F(SysInfoTest, GivenAnswersReplaceTheMachine) {
    PwgSysInfoAnswers answers;
    answers.version.dwMajorVersion = 6;
    answers.version.dwMinorVersion = 1;
    answers.version.wProductType = VER_NT_SERVER;
    answers.wow64 = TRUE;
    answers.processArchitecture = PROCESSOR_ARCHITECTURE_INTEL;
    answers.nativeArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
    answers.qtWindowsVersion = 0x0090;
    PwgSysInfoSetAnswers(&answers);

    OSVERSIONINFOEXW version{};
    version.dwOSVersionInfoSize = sizeof(version);
    ASSERT_TRUE(GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&version)));
    EXPECT_EQ(version.dwMajorVersion, 6u);
    EXPECT_EQ(version.dwMinorVersion, 1u);
    EXPECT_EQ(version.wProductType, VER_NT_SERVER);
    // The caller's size field must survive while the given version replaces the other fields.
    EXPECT_EQ(version.dwOSVersionInfoSize, sizeof(version));
    SYSTEM_INFO info{};
    GetNativeSystemInfo(&info);
    EXPECT_EQ(info.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_AMD64);
    GetSystemInfo(&info);
    EXPECT_EQ(info.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_INTEL);
    EXPECT_EQ(PwgQtWindowsVersion(), 0x0090);

    answers.versionQuerySucceeds = FALSE;
    answers.versionError = ERROR_NOT_SUPPORTED;
    // Set again after the change, so the test holds whether or not the setter keeps a copy.
    PwgSysInfoSetAnswers(&answers);
    EXPECT_FALSE(GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&version)));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
}

TEST_F(SysInfoTest, EnvironmentPlaysAnotherSystem) {
    // A missing build reads as 0 and a missing product as workstation: "6.1 server" gives 6, 1, 0
    // and VER_NT_SERVER, while "6.1.7601" gives build 7601 on a workstation.
    const struct {
        const char* setting;
        DWORD major, minor, build;
        BYTE product;
    } cases[] = {
        {"6.1.7601", 6, 1, 7601, VER_NT_WORKSTATION},
        {"6.1 server", 6, 1, 0, VER_NT_SERVER},
        {"6.0.6002 domaincontroller", 6, 0, 6002, VER_NT_DOMAIN_CONTROLLER},
        {"5.1 workstation", 5, 1, 0, VER_NT_WORKSTATION},
        {"", 10, 0, 0, VER_NT_WORKSTATION}, // empty: the machine
    };
    for (const auto& c : cases) {
        setenv("PWG_SYSTEM_VERSION", c.setting, 1);
        BOOL ok = FALSE;
        const OSVERSIONINFOEXW version = query(&ok);
        ASSERT_TRUE(ok) << c.setting;
        EXPECT_EQ(version.dwMajorVersion, c.major) << c.setting;
        EXPECT_EQ(version.dwMinorVersion, c.minor) << c.setting;
        EXPECT_EQ(version.dwBuildNumber, c.build) << c.setting;
        EXPECT_EQ(version.wProductType, c.product) << c.setting;
        EXPECT_NE(version.szCSDVersion[0], 0) << c.setting;
    }

    // Answers given in process come first.
    setenv("PWG_SYSTEM_VERSION", "5.1", 1);
    PwgSysInfoAnswers answers;
    answers.version.dwMajorVersion = 6;
    PwgSysInfoSetAnswers(&answers);
    EXPECT_EQ(query().dwMajorVersion, 6u);
}

TEST_F(SysInfoTest, MistypedSettingFailsTheQuery) {
    // A mistyped setting must fail and not fall back to the machine. Product words are
    // case-sensitive and follow exactly one blank. 1234567890 would fit a DWORD and is refused all
    // the same.
    for (const char* setting : {"6", "6.", ".1", "win7", "6.1x", "6.1.", "6.1 Server",
                                "6.1  server", "6.1 laptop", "1234567890.1", "-6.1"}) {
        setenv("PWG_SYSTEM_VERSION", setting, 1);
        SetLastError(0);
        BOOL ok = TRUE;
        query(&ok);
        EXPECT_FALSE(ok) << setting;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA) << setting;
    }
}

} // namespace
