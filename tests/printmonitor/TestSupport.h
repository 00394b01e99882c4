#pragma once
// Helpers for the tests that print through the monitor: a private folder
// holding the registry, the temporary folder and the fake program's
// records; running a program with an argument vector; reading records and
// job files.

#include "platform/base/WideText.h"
#include "platform/registry/Registry.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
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

inline std::string fixtureProgram() { return PWG_FIXTURES_DIR "/printmonitor/fake-paperwing.py"; }
inline std::string binary(const char* name) { return std::string(PWG_BINARY_DIR "/bin/") + name; }
inline std::string monitorLibrary() { return PWG_BINARY_DIR "/lib/PWGMonitor.so"; }

inline std::string makeTempFolder() {
    char pattern[] = "/tmp/pwg-test-XXXXXX";
    const char* made = mkdtemp(pattern);
    return made ? made : "";
}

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

// The whole content of a gzip file; sets ok false when it is not one.
inline std::string gunzip(const std::string& path, bool& ok) {
    ok = false;
    gzFile in = gzopen(path.c_str(), "rb");
    if (!in) {
        return {};
    }
    std::string out;
    char buf[65536];
    int n;
    while ((n = gzread(in, buf, sizeof buf)) > 0) {
        out.append(buf, static_cast<size_t>(n));
    }
    int error = Z_OK;
    gzerror(in, &error);
    ok = n == 0 && error == Z_OK && gzclose(in) == Z_OK;
    return out;
}

// Bytes that do not compress, so writes reach the file as they are made.
inline std::string noise(size_t size, unsigned seed = 7) {
    std::string out(size, '\0');
    unsigned x = seed;
    for (auto& c : out) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 23);
    }
    return out;
}

struct RunResult {
    int exitCode = -1;
    std::string output;
};

// Runs a program with exactly these arguments, the current environment and
// stdin from a file (or /dev/null), and waits for it.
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

// One start of the fake program.
struct Record {
    std::string user;
    std::string tmpdir;
    unsigned long long ignoredSignals = 0;
    std::vector<int> fds;
    std::vector<std::string> argv;
};

inline std::vector<Record> records(const std::string& folder) {
    std::vector<Record> out;
    for (const auto& file : filesIn(folder, ".rec")) {
        const std::string data = readFile(file);
        std::vector<std::string> fields;
        size_t start = 0;
        while (true) {
            const size_t nul = data.find('\0', start);
            fields.push_back(data.substr(start, nul == std::string::npos ? std::string::npos : nul - start));
            if (nul == std::string::npos) {
                break;
            }
            start = nul + 1;
        }
        if (fields.size() < 5) {
            continue;
        }
        Record r;
        r.user = fields[0];
        r.tmpdir = fields[1];
        r.ignoredSignals = std::strtoull(fields[2].c_str(), nullptr, 16);
        std::stringstream fdList(fields[3]);
        std::string fd;
        while (std::getline(fdList, fd, ',')) {
            r.fds.push_back(std::atoi(fd.c_str()));
        }
        r.argv.assign(fields.begin() + 4, fields.end());
        out.push_back(r);
    }
    return out;
}

// A copy of the fake program in a folder every user can read, so that a
// program started as another user can run it wherever the tree lies.
inline std::string copyFakeProgram(const std::string& folder) {
    const std::string copy = folder + "/fake-paperwing.py";
    writeFile(copy, readFile(fixtureProgram()));
    chmod(copy.c_str(), 0755);
    return copy;
}

// Registry helpers (the registry folder comes from $PWG_REGISTRY_ROOT).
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

inline LONG setText(const std::u16string& path, const std::u16string& name, const std::u16string& text,
                    DWORD type = REG_SZ) {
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

constexpr const char16_t* kMonitorKey = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\PWGMonitor";

inline std::u16string portKey(const std::u16string& port) {
    return std::u16string(kMonitorKey) + u"\\Ports\\" + port;
}

// A private machine: registry, temporary folder and records in one folder,
// with the monitor installed and a printer on port PWG whose program is the
// fake one.
class PrintingTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = makeTempFolder();
        ASSERT_FALSE(root.empty());
        chmod(root.c_str(), 0755);
        tmp = root + "/tmp";
        recordDir = root + "/records";
        mkdir(tmp.c_str(), 01777);
        mkdir(recordDir.c_str(), 01777);
        chmod(tmp.c_str(), 01777);
        chmod(recordDir.c_str(), 01777);
        setenv("PWG_REGISTRY_ROOT", (root + "/registry").c_str(), 1);
        setenv("TMPDIR", tmp.c_str(), 1);
        setenv("PWG_FAKE_RECORD_DIR", recordDir.c_str(), 1);
        setenv("PWG_SYSTEM_DIR", PWG_BINARY_DIR "/lib", 1);
        traceFile = root + "/trace.log";
        setenv("PWG_TRACE_FILE", traceFile.c_str(), 1);
        ASSERT_EQ(setText(kMonitorKey, u"Driver", u"PWGMonitor.dll"), ERROR_SUCCESS);
        program = copyFakeProgram(root);
        ASSERT_EQ(setText(portKey(u"PWG"), u"AppPath", pwg::fromUtf8(program)), ERROR_SUCCESS);
        ASSERT_EQ(setText(u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\Paperwing", u"Port",
                          u"PWG"),
                  ERROR_SUCCESS);
    }
    void TearDown() override {
        removeTree(root);
        unsetenv("PWG_REGISTRY_ROOT");
        unsetenv("TMPDIR");
        unsetenv("PWG_FAKE_RECORD_DIR");
        unsetenv("PWG_SYSTEM_DIR");
        unsetenv("PWG_TRACE_FILE");
    }

    std::vector<std::string> jobFiles() const { return filesIn(tmp, ".psz"); }

    std::string root;
    std::string tmp;
    std::string recordDir;
    std::string traceFile;
    std::string program; // the fake main program
};

} // namespace pwgtest
