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
#include <grp.h>
#include <pwd.h>
#include <signal.h>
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

// Runs a program as another user (the caller is root), with exactly these
// arguments and environment, stdin from /dev/null and its output captured.
inline RunResult runAs(uid_t uid, gid_t gid, const std::vector<std::string>& args,
                       const std::vector<std::string>& env) {
    RunResult result;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        return result;
    }
    std::vector<char*> argv;
    for (const auto& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : env) {
        envp.push_back(const_cast<char*>(e.c_str()));
    }
    envp.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int in = open("/dev/null", O_RDONLY);
        if (in < 0 || dup2(in, 0) < 0 || dup2(out[1], 1) < 0 || dup2(out[1], 2) < 0 ||
            setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) {
            _exit(126);
        }
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(out[1]);
    char buf[4096];
    ssize_t n;
    while (pid > 0 && (n = read(out[0], buf, sizeof buf)) > 0) {
        result.output.append(buf, static_cast<size_t>(n));
    }
    close(out[0]);
    if (pid > 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return result;
}

// A local account that a test makes (it must run as root) and removes when
// it ends; one left by a test that was stopped is taken over.
class ScopedTestUser {
public:
    ScopedTestUser(const std::string& name, const std::string& home) : m_name(name) {
        if (!getpwnam(name.c_str())) {
            run({"/usr/sbin/useradd", "--system", "--no-create-home", "--home-dir", home, "--shell",
                 "/usr/sbin/nologin", "--user-group", name});
        } else {
            run({"/usr/sbin/usermod", "--home", home, name});
        }
        if (const passwd* pw = getpwnam(name.c_str())) {
            uid = pw->pw_uid;
            gid = pw->pw_gid;
            mkdir(home.c_str(), 0700);
            m_ok = chown(home.c_str(), uid, gid) == 0;
        }
    }
    ~ScopedTestUser() {
        if (m_ok) {
            run({"/usr/sbin/userdel", m_name});
        }
    }
    ScopedTestUser(const ScopedTestUser&) = delete;
    ScopedTestUser& operator=(const ScopedTestUser&) = delete;

    bool ok() const { return m_ok; }
    const std::string& name() const { return m_name; }
    uid_t uid = 0;
    gid_t gid = 0;

private:
    std::string m_name;
    bool m_ok = false;
};

// A process of a user that stands for the user's desktop session: it runs
// with the session's variables until the scope ends.
class ScopedSessionProcess {
public:
    ScopedSessionProcess(uid_t uid, gid_t gid, const std::vector<std::string>& env) {
        std::vector<char*> envp;
        for (const auto& e : env) {
            envp.push_back(const_cast<char*>(e.c_str()));
        }
        envp.push_back(nullptr);
        m_pid = fork();
        if (m_pid == 0) {
            char sleepPath[] = "/bin/sleep";
            char duration[] = "600";
            char* argv[] = {sleepPath, duration, nullptr};
            if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) {
                _exit(126);
            }
            execve(argv[0], argv, envp.data());
            _exit(127);
        }
        // The process shows its variables once it runs the new program.
        const std::string exe = "/proc/" + std::to_string(m_pid) + "/exe";
        for (int i = 0; i < 200 && m_pid > 0; ++i) {
            char target[256] = {};
            if (readlink(exe.c_str(), target, sizeof target - 1) > 0 &&
                std::string(target).find("sleep") != std::string::npos) {
                break;
            }
            usleep(10000);
        }
    }
    ~ScopedSessionProcess() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            int status = 0;
            waitpid(m_pid, &status, 0);
        }
    }
    ScopedSessionProcess(const ScopedSessionProcess&) = delete;
    ScopedSessionProcess& operator=(const ScopedSessionProcess&) = delete;
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
};

} // namespace pwgtest
