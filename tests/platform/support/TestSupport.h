#pragma once
// Helpers shared by the tests of the platform layer and of the plug-ins:
// private temporary folders, whole-file reads and writes, running a program
// from an argument vector, and writing machine-hive registry values (the
// registry folder comes from $PWG_REGISTRY_ROOT).

#include "TestPaths.h"
#include "platform/registry/Registry.h"
#include "tests/support/ScopedVariable.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace pwgtest {

inline std::string binary(const char* name) {
    return std::string(PWG_BINARY_DIR "/bin/") + name;
}

// A new folder (mode 0700) in the temporary folder ($TMPDIR, else /tmp).
inline std::string makeTempFolder(const char* prefix = "pwg-test") {
    std::string pattern =
        std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX");
    const char* made = mkdtemp(pattern.data());
    return made ? made : "";
}

// An environment variable set for a scope, its old value put back afterwards.
using ScopedEnv = pwgtest::ScopedVariable;

inline void removeTree(const std::string& path) {
    if (DIR* dir = opendir(path.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") {
                continue;
            }
            const std::string child = path + "/" + name;
            struct stat st {};
            if (lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                removeTree(child);
            } else {
                unlink(child.c_str());
            }
        }
        closedir(dir);
    }
    rmdir(path.c_str());
}

inline std::vector<std::string> filesIn(const std::string& folder, const std::string& suffix = "") {
    std::vector<std::string> out;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") {
                continue;
            }
            if (suffix.empty() ||
                (name.size() >= suffix.size() &&
                 name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)) {
                out.push_back(folder + "/" + name);
            }
        }
        closedir(dir);
    }
    return out;
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeFile(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary);
    out << data;
}

struct RunResult {
    int exitCode = -1;  // 128 + the signal when a signal ended the program
    std::string output; // standard output and standard error together
};

// Runs a program with exactly these arguments (no shell), the current
// environment and stdin from a file (or /dev/null), and waits for it.
inline RunResult run(const std::vector<std::string>& args, const std::string& input = "/dev/null") {
    RunResult result;
    // A pipe, not a file: a file-size limit of the program must not cut what
    // it prints.
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        return result;
    }
    const int in = open(input.c_str(), O_RDONLY | O_CLOEXEC);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    std::vector<char*> argv;
    for (const auto& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in);
    close(out[1]);
    char buf[4096];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0) {
        result.output.append(buf, static_cast<size_t>(n));
    }
    close(out[0]);
    if (spawned == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return result;
}

// Registry values under HKEY_LOCAL_MACHINE; keys are created as needed.
inline LONG setValue(const std::u16string& path, const std::u16string& name, DWORD type,
                     const void* data, DWORD size) {
    HKEY key = nullptr;
    LONG error = RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                 nullptr, &key, nullptr);
    if (error == ERROR_SUCCESS) {
        error = RegSetValueExW(key, name.c_str(), 0, type, static_cast<const BYTE*>(data), size);
        RegCloseKey(key);
    }
    return error;
}

// A text stored with its terminating NUL.
inline LONG setText(const std::u16string& path, const std::u16string& name,
                    const std::u16string& text, DWORD type = REG_SZ) {
    return setValue(path, name, type, text.c_str(), static_cast<DWORD>((text.size() + 1) * 2));
}

inline LONG createKey(const std::u16string& path) {
    HKEY key = nullptr;
    LONG error = RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                 nullptr, &key, nullptr);
    if (error == ERROR_SUCCESS) {
        RegCloseKey(key);
    }
    return error;
}

} // namespace pwgtest
