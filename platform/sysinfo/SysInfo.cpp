/*
 * Answers version and processor queries from uname, sysconf and the compiler's architecture
 * macros, unless a full set of prepared answers has been installed. That set sits in one
 * process-wide optional, which the exported queries consult before they turn to the machine. A
 * version query without it starts from the machine's version, lays PWG_SYSTEM_VERSION over it and
 * copies out as many bytes as the caller's structure holds. The two processor queries share one
 * filling routine and differ only in the architecture they hand to it.
 */
#include "platform/sysinfo/SysInfo.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "platform/base/WideText.h"

namespace {

// An empty optional means "ask the machine". Being a local static, it is built at the first call,
// so static initialisers elsewhere can already use it. No lock guards it.
std::optional<PwgSysInfoAnswers>& overrides() {
    static std::optional<PwgSysInfoAnswers> s_answers;
    return s_answers;
}

// Exact names come before the "arm" prefix test: "arm64" begins with "arm" too and would otherwise
// come out as 32-bit ARM.
WORD architectureOfMachineName(const char* machine) {
    const std::string name(machine);
    if (name == "x86_64" || name == "amd64") {
        return PROCESSOR_ARCHITECTURE_AMD64;
    }
    // Matches "i386" to "i686"; the second character is not looked at. The length test must come
    // first, as compare throws when its start lies past the end.
    if (name == "x86" || (name.size() == 4 && name[0] == 'i' && name.compare(2, 2, "86") == 0)) {
        return PROCESSOR_ARCHITECTURE_INTEL;
    }
    if (name == "ia64") {
        return PROCESSOR_ARCHITECTURE_IA64;
    }
    if (name == "aarch64" || name == "arm64") {
        return PROCESSOR_ARCHITECTURE_ARM64;
    }
    // Takes in names with a suffix, such as "armv7l".
    if (name.compare(0, 3, "arm") == 0) {
        return PROCESSOR_ARCHITECTURE_ARM;
    }
    return PROCESSOR_ARCHITECTURE_UNKNOWN;
}

// Fixed when compiled: a 32-bit x86 build says INTEL even on a 64-bit kernel, the difference
// IsWow64Process looks for.
constexpr WORD processArchitecture() {
#if defined(__x86_64__)
    return PROCESSOR_ARCHITECTURE_AMD64;
#elif defined(__i386__)
    return PROCESSOR_ARCHITECTURE_INTEL;
#elif defined(__aarch64__)
    return PROCESSOR_ARCHITECTURE_ARM64;
#elif defined(__arm__)
    return PROCESSOR_ARCHITECTURE_ARM;
#elif defined(__ia64__)
    return PROCESSOR_ARCHITECTURE_IA64;
#else
    return PROCESSOR_ARCHITECTURE_UNKNOWN;
#endif
}

// When uname fails, the process's own architecture stands in, so IsWow64Process then finds no
// difference and answers FALSE.
WORD nativeArchitecture() {
    struct utsname names {};
    if (uname(&names) != 0) {
        return processArchitecture();
    }
    // A 32-bit kernel can report a 64-bit machine name only through a personality; the
    // machine name is what the processor runs.
    return architectureOfMachineName(names.machine);
}

void fillSystemInfo(LPSYSTEM_INFO info, WORD architecture) {
    // The members not set below, such as the processor type, level and revision, stay 0.
    std::memset(info, 0, sizeof(*info));
    info->wProcessorArchitecture = architecture;
    // sysconf gives -1 when it cannot tell, hence the fallbacks to 4096 bytes here and one
    // processor below.
    const long pageSize = sysconf(_SC_PAGESIZE);
    info->dwPageSize = pageSize > 0 ? static_cast<DWORD>(pageSize) : 4096;
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    info->dwNumberOfProcessors = processors > 0 ? static_cast<DWORD>(processors) : 1;
    // One bit for each processor: 4 give (1 << 4) - 1 = 0xF. A shift by the full width of the type
    // is undefined, so from that count on all bits are set directly.
    info->dwActiveProcessorMask = info->dwNumberOfProcessors >= sizeof(DWORD_PTR) * 8
                                      ? ~DWORD_PTR(0)
                                      : (DWORD_PTR(1) << info->dwNumberOfProcessors) - 1;
    info->dwAllocationGranularity = 65536;
    info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(uintptr_t(0x10000));
    info->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(~uintptr_t(0) >> 1);
}

OSVERSIONINFOEXW machineVersion() {
    OSVERSIONINFOEXW version{};
    version.dwOSVersionInfoSize = sizeof(version);
    version.dwMajorVersion = 10;
    version.dwMinorVersion = 0;
    version.dwBuildNumber = 0;
    version.dwPlatformId = VER_PLATFORM_WIN32_NT;
    version.wProductType = VER_NT_WORKSTATION;
    struct utsname names {};
    if (uname(&names) == 0) {
        // At most 127 units are kept, which leaves one of the 128 for a terminating NUL. If uname
        // fails, the text stays empty and the version is still returned.
        const std::string text = std::string(names.sysname) + " " + names.release;
        pwg::copyWide(pwg::fromUtf8(text).substr(0, 127), version.szCSDVersion, 128);
    }
    return version;
}

// A decimal number of at most 9 digits at text[at]; moves at past it.
bool readNumber(const std::string& text, size_t& at, DWORD& value) {
    // Nine digits reach 999999999 at most, which fits a DWORD, so the sum cannot overflow.
    const size_t start = at;
    value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 9) {
        value = value * 10 + static_cast<DWORD>(text[at] - '0');
        ++at;
    }
    // A tenth digit makes this false, so a long number is refused and not split in two. After a
    // failure, at may already have moved.
    return at > start && (at == text.size() || text[at] < '0' || text[at] > '9');
}

// "MAJOR.MINOR[.BUILD][ PRODUCT]" over the machine's answer.
bool parseVersionSetting(const std::string& text, OSVERSIONINFOEXW& version) {
    // For "6.1.7601 server" this reads 6, 1 and 7601, then compares what follows the space with
    // the product words. The version is written only at the end, so a failed parse leaves it as it
    // came.
    size_t at = 0;
    DWORD major = 0;
    DWORD minor = 0;
    DWORD build = 0;
    if (!readNumber(text, at, major) || at >= text.size() || text[at] != '.') {
        return false;
    }
    ++at;
    if (!readNumber(text, at, minor)) {
        return false;
    }
    if (at < text.size() && text[at] == '.') {
        ++at;
        if (!readNumber(text, at, build)) {
            return false;
        }
    }
    BYTE product = VER_NT_WORKSTATION;
    if (at < text.size()) {
        if (text[at] != ' ') {
            return false;
        }
        // The whole rest must equal a product word, in lower case; "6.1 " with nothing after the
        // space fails.
        const std::string word = text.substr(at + 1);
        if (word == "workstation") {
            product = VER_NT_WORKSTATION;
        } else if (word == "server") {
            product = VER_NT_SERVER;
        } else if (word == "domaincontroller") {
            product = VER_NT_DOMAIN_CONTROLLER;
        } else {
            return false;
        }
    }
    // The platform id and the service-pack text are left alone, so they still come from the
    // machine.
    version.dwMajorVersion = major;
    version.dwMinorVersion = minor;
    version.dwBuildNumber = build;
    version.wProductType = product;
    return true;
}

// The system this process plays: $PWG_SYSTEM_VERSION (read at every call, so a test or a
// host can change it), else the machine. False for a setting that does not parse.
bool configuredVersion(OSVERSIONINFOEXW& version) {
    // Filled first because the parser replaces only some of the members. A setting that is empty
    // counts as unset.
    version = machineVersion();
    const char* setting = std::getenv("PWG_SYSTEM_VERSION");
    if (setting == nullptr || *setting == 0) {
        return true;
    }
    if (parseVersionSetting(setting, version)) {
        return true;
    }
    static std::atomic<bool> s_told{false};
    // exchange returns the old value, so a single caller sees false and prints, even when several
    // threads get here together.
    if (!s_told.exchange(true)) {
        std::fprintf(stderr,
                     "PWG_SYSTEM_VERSION \"%s\" is not MAJOR.MINOR[.BUILD][ workstation|server|"
                     "domaincontroller]: the version query fails\n",
                     setting);
    }
    return false;
}

} // namespace

extern "C" BOOL GetVersionExW(LPOSVERSIONINFOW info) {
    if (info == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The caller's size decides how many bytes may be written, so it is checked before anything
    // else is done.
    const DWORD size = info->dwOSVersionInfoSize;
    if (size != sizeof(OSVERSIONINFOW) && size != sizeof(OSVERSIONINFOEXW)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    const auto& answers = overrides();
    if (answers && !answers->versionQuerySucceeds) {
        SetLastError(answers->versionError);
        return FALSE;
    }
    OSVERSIONINFOEXW version{};
    if (answers) {
        version = answers->version;
    } else if (!configuredVersion(version)) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    // The version carries the size of the larger structure or of the prepared answer; the caller
    // must get its own back. Copying size bytes then works for both structures, as the smaller is
    // the beginning of the larger.
    version.dwOSVersionInfoSize = size;
    std::memcpy(info, &version, size);
    return TRUE;
}

// Prepared answers replace the architecture alone; page size, processor count and addresses still
// come from the machine.
extern "C" void GetSystemInfo(LPSYSTEM_INFO info) {
    if (info == nullptr) {
        return;
    }
    const auto& answers = overrides();
    fillSystemInfo(info, answers ? answers->processArchitecture : processArchitecture());
}

extern "C" void GetNativeSystemInfo(LPSYSTEM_INFO info) {
    if (info == nullptr) {
        return;
    }
    const auto& answers = overrides();
    fillSystemInfo(info, answers ? answers->nativeArchitecture : nativeArchitecture());
}

// Without prepared answers, TRUE takes an x86 build on a machine whose uname name maps to AMD64.
// On failure *wow64 is not written.
extern "C" BOOL IsWow64Process(HANDLE process, PBOOL wow64) {
    if (wow64 == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (process != GetCurrentProcess()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const auto& answers = overrides();
    if (answers) {
        *wow64 = answers->wow64;
        return TRUE;
    }
    *wow64 = processArchitecture() == PROCESSOR_ARCHITECTURE_INTEL &&
                     nativeArchitecture() == PROCESSOR_ARCHITECTURE_AMD64
                 ? TRUE
                 : FALSE;
    return TRUE;
}

// Names are compared with case. The caller must cast the result back to the function's real type
// before calling it.
extern "C" FARPROC PwgSystemProcAddress(LPCSTR name) {
    const auto& answers = overrides();
    if (name == nullptr || (answers && !answers->exportsWow64Calls)) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    if (std::strcmp(name, "IsWow64Process") == 0) {
        return reinterpret_cast<FARPROC>(&IsWow64Process);
    }
    if (std::strcmp(name, "GetNativeSystemInfo") == 0) {
        return reinterpret_cast<FARPROC>(&GetNativeSystemInfo);
    }
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
}

extern "C" int PwgQtWindowsVersion() {
    // PWG_SYSTEM_VERSION has no influence here; only prepared answers give a value other than 0.
    const auto& answers = overrides();
    return answers ? answers->qtWindowsVersion : 0;
}

// Each call replaces the whole set; nothing is merged with the answers set before.
void PwgSysInfoSetAnswers(const PwgSysInfoAnswers* answers) {
    if (answers == nullptr) {
        overrides().reset();
    } else {
        overrides() = *answers;
    }
}
