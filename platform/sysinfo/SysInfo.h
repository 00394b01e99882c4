#pragma once
// Version and processor queries in the shapes of the original platform's calls.
//
// A shared library: a host and every plug-in it loads see one system, as on the original
// platform, whoever asks.
//
// On this system the version query succeeds and reports version 10.0 of the NT platform, a
// workstation, with the kernel's name and release in the service-pack text; the processor
// queries report the real architecture of the machine and of the process.
//
// $PWG_SYSTEM_VERSION plays another system, for this process and the programs it starts:
// "MAJOR.MINOR[.BUILD][ PRODUCT]", PRODUCT being "workstation" (the default), "server" or
// "domaincontroller" (for example "6.1.7601", "6.1 server", "5.1"). A value that is not of
// that form makes the version query fail with ERROR_INVALID_DATA (and says so once on the
// standard error stream), so a mistyped setting never passes for the machine's answer.
// Tests can also make every query answer as a given version would, in process.

#include "platform/base/Module.h"
#include "platform/base/WinTypes.h"

constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

constexpr BYTE VER_NT_WORKSTATION = 1;
constexpr BYTE VER_NT_DOMAIN_CONTROLLER = 2;
constexpr BYTE VER_NT_SERVER = 3;

constexpr WORD PROCESSOR_ARCHITECTURE_INTEL = 0;
constexpr WORD PROCESSOR_ARCHITECTURE_ARM = 5;
constexpr WORD PROCESSOR_ARCHITECTURE_IA64 = 6;
constexpr WORD PROCESSOR_ARCHITECTURE_AMD64 = 9;
constexpr WORD PROCESSOR_ARCHITECTURE_ARM64 = 12;
constexpr WORD PROCESSOR_ARCHITECTURE_UNKNOWN = 0xFFFF;

struct OSVERSIONINFOW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
};
using LPOSVERSIONINFOW = OSVERSIONINFOW*;

// Begins with the members of OSVERSIONINFOW, so it is passed to GetVersionExW through a
// pointer cast, with its own size in dwOSVersionInfoSize.
struct OSVERSIONINFOEXW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
};

struct SYSTEM_INFO {
    WORD wProcessorArchitecture;
    WORD wReserved;
    DWORD dwPageSize;
    LPVOID lpMinimumApplicationAddress;
    LPVOID lpMaximumApplicationAddress;
    DWORD_PTR dwActiveProcessorMask;
    DWORD dwNumberOfProcessors;
    DWORD dwProcessorType;
    DWORD dwAllocationGranularity;
    WORD wProcessorLevel;
    WORD wProcessorRevision;
};
using LPSYSTEM_INFO = SYSTEM_INFO*;

using LPFN_ISWOW64PROCESS = BOOL (*)(HANDLE process, PBOOL wow64);
using LPFN_GETNATIVESYSTEMINFO = void (*)(LPSYSTEM_INFO info);

// Fills the structure whose size dwOSVersionInfoSize gives (OSVERSIONINFOW or
// OSVERSIONINFOEXW). Any other size: FALSE with ERROR_INSUFFICIENT_BUFFER.
extern "C" BOOL GetVersionExW(LPOSVERSIONINFOW info);
// The processor of the process (as the process sees it).
extern "C" void GetSystemInfo(LPSYSTEM_INFO info);
// The processor of the machine.
extern "C" void GetNativeSystemInfo(LPSYSTEM_INFO info);
// TRUE in *wow64 for a 32-bit x86 process on a 64-bit x86 machine. Only the current
// process can be asked; any other handle gives FALSE with ERROR_INVALID_HANDLE.
extern "C" BOOL IsWow64Process(HANDLE process, PBOOL wow64);

// What looking a name up in the system library that holds the calls above answers:
// "IsWow64Process" and "GetNativeSystemInfo", null for any other name (or when a test
// takes them away, as an old system lacks them).
extern "C" FARPROC PwgSystemProcAddress(LPCSTR name);

// The Windows version number that Qt 4 reported (QSysInfo::WindowsVersion: 0x0030 XP,
// 0x0080 Vista, 0x0090 Windows 7...); 0 on a system that is not Windows.
extern "C" int PwgQtWindowsVersion();

// Answers to put in place of the machine's, for tests.
struct PwgSysInfoAnswers {
    BOOL versionQuerySucceeds = TRUE;
    DWORD versionError = ERROR_INVALID_PARAMETER;
    OSVERSIONINFOEXW version{};
    BOOL exportsWow64Calls = TRUE;
    BOOL wow64 = FALSE;
    WORD processArchitecture = PROCESSOR_ARCHITECTURE_INTEL;
    WORD nativeArchitecture = PROCESSOR_ARCHITECTURE_INTEL;
    int qtWindowsVersion = 0;
};

// Copies the answers, which take the place of the machine's and of $PWG_SYSTEM_VERSION;
// null goes back to those. Not thread-safe: set them before the queries run.
void PwgSysInfoSetAnswers(const PwgSysInfoAnswers* answers);
