#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "TestPaths.h"
#include "tests/devicesdk/support/CapturingLogOutput.h"

namespace AuthTest {

inline std::string readFixture(const std::string& name) {
    std::ifstream in(std::string(PWG_FIXTURES_DIR) + "/authentication/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A fresh folder under the system's temporary folder.
inline std::string makeTempDir() {
    std::string pattern = std::filesystem::temp_directory_path() / "pwg-auth-XXXXXX";
    char* made = mkdtemp(&pattern[0]);
    return made == nullptr ? std::string() : std::string(made);
}

// Runs a program with an argument vector (no shell); its standard output
// goes to `output`. Returns the exit status, or -1 when it did not run.
inline int runProgram(const std::vector<std::string>& args, const std::string& output) {
    pid_t pid = fork();
    if (pid < 0) {
        return -1;
    }
    if (pid == 0) {
        std::vector<char*> argv;
        for (const std::string& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        if (std::freopen(output.c_str(), "wb", stdout) == nullptr ||
            std::freopen("/dev/null", "wb", stderr) == nullptr) {
            _exit(126);
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// The library log, recorded while it lives.
using CapturingLog = TarvelDevice::Common::Testing::CapturingLogOutput;

} // namespace AuthTest
