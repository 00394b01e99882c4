/*
 * Prepares a separate setting for each test and drives the plug-in in it. SetUp points the
 * registry at a temporary folder, fixes the version and metrics and installs a process observer;
 * the observer fills s_started, which recordedArguments and TearDown use to wait for started
 * programs. newHandler goes through the plug-in's class factory inside this process, while
 * runShell starts pwg-shell as a child that gets its settings from arguments, environment and
 * files. Tests call setProduct before newHandler, because Initialize judges the paths by the
 * stored formats.
 */
#include "ShellExtensionSupport.h"
#include "TestPaths.h"

#include "platform/base/Module.h"
#include "platform/base/WideText.h"
#include "platform/process/Process.h"
#include "platform/sysinfo/SysInfo.h"
#include "shellextension/ShellExtensionIds.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

// Handed to posix_spawn, so that the child sees what setenv changed in this process.
extern char** environ;

namespace shelltest {

// Static because the observer is a plain function with no fixture to refer to; SetUp empties it
// for the next test.
std::vector<Started> Environment::s_started;

namespace {

void observe(void*, DWORD pid, const char* const* argv, long) {
    Started s{pid, {}};
    for (size_t i = 0; argv[i]; ++i) {
        s.argv.push_back(argv[i]);
    }
    Environment::s_started.push_back(s);
}

} // namespace

std::u16string wide(const std::string& text) {
    return pwg::fromUtf8(text);
}

// Holds for this process alone; a child of runShell takes its version from its options or
// environment.
void setVersion(DWORD major, DWORD minor) {
    PwgSysInfoAnswers answers;
    answers.version.dwOSVersionInfoSize = sizeof answers.version;
    answers.version.dwMajorVersion = major;
    answers.version.dwMinorVersion = minor;
    answers.version.dwPlatformId = VER_PLATFORM_WIN32_NT;
    PwgSysInfoSetAnswers(&answers);
}

void Environment::SetUp() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Process id and test name keep tests that run at the same time apart; remove_all clears what
    // an earlier run may have left under the same name.
    m_folder = (std::filesystem::temp_directory_path() /
                ("pwg-shellext-" + std::to_string(getpid()) + "-" + info->name()))
                   .string();
    std::filesystem::remove_all(m_folder);
    std::filesystem::create_directories(m_folder);
    setenv("PWG_REGISTRY_ROOT", (m_folder + "/registry").c_str(), 1);
    // Some tests leave a variable set, and it would outlive them in this process, so both are
    // cleared here.
    unsetenv("PWG_SYSTEM_DIR");
    unsetenv("PWG_SYSTEM_VERSION");
    setVersion(10, 0);
    PwgSetSystemMetric(SM_CXMENUCHECK, 15);
    PwgSetSystemMetric(SM_CYMENUCHECK, 15);
    PwgTakeMessageBoxes();
    s_started.clear();
    PwgSetProcessObserver(observe, nullptr);
}

void Environment::TearDown() {
    // Waiting comes first, since a started script may still be writing its .args file into the
    // folder that is removed below.
    for (const auto& s : s_started) {
        HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, s.pid);
        if (process) {
            WaitForSingleObject(process, INFINITE);
            CloseHandle(process);
        }
    }
    PwgSetProcessObserver(nullptr, nullptr);
    PwgSysInfoSetAnswers(nullptr);
    std::filesystem::remove_all(m_folder);
}

// A null executable leaves ExecutablePath as it is, absent or from an earlier call. Sizes are in
// bytes: the formats text pdf takes 8 with its NUL and 6 when terminated is false.
void Environment::setProduct(const char16_t* executable, const std::u16string& formats, DWORD type,
                             bool terminated) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kProductKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    if (executable) {
        const std::u16string path(executable);
        RegSetValueExW(key, u"ExecutablePath", 0, REG_SZ,
                       reinterpret_cast<const BYTE*>(path.c_str()),
                       static_cast<DWORD>((path.size() + 1) * 2));
    }
    RegSetValueExW(key, u"SupportedFormats", 0, type,
                   reinterpret_cast<const BYTE*>(formats.c_str()),
                   static_cast<DWORD>((formats.size() + (terminated ? 1 : 0)) * 2));
    RegCloseKey(key);
}

std::string Environment::fakeProgram() {
    const std::string path = m_folder + "/fake-paperwing";
    // The script empties its record, then appends each argument followed by a NUL. No argument can
    // contain that byte, so blanks, quotes and line breaks come through unambiguously. The
    // temporary stream is closed at the end of the statement, before the program can be started.
    std::ofstream(path) << "#!/bin/sh\n"
                           ": > \"$0.args\"\n"
                           "for a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$0.args\"; done\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

std::vector<std::string> Environment::recordedArguments(const std::string& program) {
    for (const auto& s : s_started) {
        HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, s.pid);
        if (process) {
            WaitForSingleObject(process, INFINITE);
            CloseHandle(process);
        }
    }
    std::ifstream file(program + ".args", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
    std::vector<std::string> out;
    size_t at = 0;
    // The bytes a, NUL, b, NUL give the arguments a and b; two NULs in a row give an empty
    // argument.
    while (at < bytes.size()) {
        const size_t end = bytes.find('\0', at);
        out.push_back(bytes.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

const Plugin& plugin() {
    // Loaded once, on the first call, and not unloaded, so the function pointers stay good for
    // later tests. If loading fails they are null, which newHandler checks for.
    static const Plugin loaded = [] {
        Plugin p{};
        HMODULE module = LoadLibraryW(wide(PWG_BINARY_DIR "/lib/PWGShellExtension.so").c_str());
        EXPECT_TRUE(module) << "the plug-in loads";
        if (!module) {
            return p;
        }
        p.canUnloadNow = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllCanUnloadNow"));
        p.getClassObject = reinterpret_cast<HRESULT (*)(REFCLSID, REFIID, LPVOID*)>(
            GetProcAddress(module, "DllGetClassObject"));
        p.registerServer =
            reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllRegisterServer"));
        p.unregisterServer =
            reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllUnregisterServer"));
        p.install =
            reinterpret_cast<HRESULT (*)(BOOL, LPCWSTR)>(GetProcAddress(module, "DllInstall"));
        return p;
    }();
    return loaded;
}

IContextMenu3* newHandler(const std::vector<std::string>& paths, HRESULT* initialized) {
    IClassFactory* factory = nullptr;
    if (!plugin().getClassObject ||
        FAILED(plugin().getClassObject(CLSID_PWGContextMenu, IID_IClassFactory,
                                       reinterpret_cast<void**>(&factory)))) {
        ADD_FAILURE() << "no class factory";
        return nullptr;
    }
    IShellExtInit* init = nullptr;
    factory->CreateInstance(nullptr, IID_IShellExtInit, reinterpret_cast<void**>(&init));
    factory->Release();
    // Two passes: the pointers are taken once the list is complete, because growing it can move
    // the strings and leave earlier pointers dangling.
    std::vector<std::u16string> list;
    for (const auto& p : paths) {
        list.push_back(wide(p));
    }
    std::vector<const char16_t*> pointers;
    for (const auto& p : list) {
        pointers.push_back(p.c_str());
    }
    IDataObject* data = nullptr;
    PwgCreateFileListDataObject(pointers.data(), pointers.size(), &data);
    *initialized = init->Initialize(nullptr, data, nullptr);
    data->Release();
    IContextMenu3* menu = nullptr;
    // This is a second reference to the same object, so it outlives init's Release. The caller
    // owns it and has to release it, whatever Initialize returned.
    init->QueryInterface(IID_IContextMenu3, reinterpret_cast<void**>(&menu));
    init->Release();
    return menu;
}

// Returns the exit code, or -1 if the pipe or the start failed or a signal ended the child.
// Standard output alone is captured.
int runShell(const std::vector<std::string>& arguments, std::string* output) {
    const std::string program = PWG_BINARY_DIR "/bin/pwg-shell";
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : arguments) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end has to be closed before reading; while it is open, read would not
    // report the end of the output.
    close(pipeFds[1]);
    std::string text;
    char buffer[4096];
    ssize_t n;
    // Reading comes before waitpid, because a child that fills the pipe would block and not exit.
    // If the start failed there is no writer, and the loop ends at once.
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<size_t>(n));
    }
    close(pipeFds[0]);
    if (spawned != 0) {
        return -1;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (output) {
        *output = text;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace shelltest
