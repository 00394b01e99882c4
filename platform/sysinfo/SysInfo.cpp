#include "platform/sysinfo/SysInfo.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>

#include "platform/base/WideText.h"

namespace {

std::optional<PwgSysInfoAnswers>& overrides() {
    static std::optional<PwgSysInfoAnswers> s_answers;
    return s_answers;
}

WORD architectureOfMachineName(const char* machine) {
    const std::string name(machine);
    if (name == "x86_64" || name == "amd64") {
        return PROCESSOR_ARCHITECTURE_AMD64;
    }
    if (name == "x86" || (name.size() == 4 && name[0] == 'i' && name.compare(2, 2, "86") == 0)) {
        return PROCESSOR_ARCHITECTURE_INTEL;
    }
    if (name == "ia64") {
        return PROCESSOR_ARCHITECTURE_IA64;
    }
    if (name == "aarch64" || name == "arm64") {
        return PROCESSOR_ARCHITECTURE_ARM64;
    }
    if (name.compare(0, 3, "arm") == 0) {
        return PROCESSOR_ARCHITECTURE_ARM;
    }
    return PROCESSOR_ARCHITECTURE_UNKNOWN;
}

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
    std::memset(info, 0, sizeof(*info));
    info->wProcessorArchitecture = architecture;
    const long pageSize = sysconf(_SC_PAGESIZE);
    info->dwPageSize = pageSize > 0 ? static_cast<DWORD>(pageSize) : 4096;
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    info->dwNumberOfProcessors = processors > 0 ? static_cast<DWORD>(processors) : 1;
    info->dwActiveProcessorMask =
        info->dwNumberOfProcessors >= sizeof(DWORD_PTR) * 8
            ? ~DWORD_PTR(0)
            : (DWORD_PTR(1) << info->dwNumberOfProcessors) - 1;
    info->dwAllocationGranularity = 65536;
    info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(uintptr_t(0x10000));
    info->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(~uintptr_t(0) >> 1);
}

OSVERSIONINFOEXW machineVersion() {
    OSVERSIONINFOEXW version{};
    version.dwOSVersionInfoSize = sizeof(version);
    version.dwMajorVersion = 0;
    version.dwMinorVersion = 0;
    version.dwBuildNumber = 0;
    version.dwPlatformId = 0;
    version.wProductType = VER_NT_WORKSTATION;
    struct utsname names {};
    if (uname(&names) == 0) {
        const std::string text = std::string(names.sysname) + " " + names.release;
        pwg::copyWide(pwg::fromUtf8(text).substr(0, 127), version.szCSDVersion, 128);
    }
    return version;
}

} // namespace

extern "C" BOOL GetVersionExW(LPOSVERSIONINFOW info) {
    if (info == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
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
    OSVERSIONINFOEXW version = answers ? answers->version : machineVersion();
    version.dwOSVersionInfoSize = size;
    std::memcpy(info, &version, size);
    return TRUE;
}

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
    const auto& answers = overrides();
    return answers ? answers->qtWindowsVersion : 0;
}

void PwgSysInfoSetAnswers(const PwgSysInfoAnswers* answers) {
    if (answers == nullptr) {
        overrides().reset();
    } else {
        overrides() = *answers;
    }
}
