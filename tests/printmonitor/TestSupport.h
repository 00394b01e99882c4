#pragma once
// Helpers for the tests that print through the monitor: the fake program
// and its records, job files, and a private machine with the monitor, a
// port and a printer installed.

#include "TestPaths.h"
#include "platform/base/WideText.h"
#include "tests/platform/support/TestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace pwgtest {

inline std::string fixtureProgram() {
    return PWG_FIXTURES_DIR "/printmonitor/fake-paperwing.py";
}
inline std::string monitorLibrary() {
    return PWG_BINARY_DIR "/lib/PWGMonitor.so";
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

// One start of the fake program.
struct Record {
    std::string user;
    std::string tmpdir;
    unsigned long long ignoredSignals = 0;
    std::vector<int> fds;
    std::vector<std::string> argv;
    // The variables the fake program saw that it records beside the start.
    std::map<std::string, std::string> environment;
};

inline std::vector<std::string> nulFields(const std::string& data) {
    std::vector<std::string> fields;
    size_t start = 0;
    while (true) {
        const size_t nul = data.find('\0', start);
        fields.push_back(
            data.substr(start, nul == std::string::npos ? std::string::npos : nul - start));
        if (nul == std::string::npos) {
            break;
        }
        start = nul + 1;
    }
    return fields;
}

inline std::vector<Record> records(const std::string& folder) {
    std::vector<Record> out;
    for (const auto& file : filesIn(folder, ".rec")) {
        const std::vector<std::string> fields = nulFields(readFile(file));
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
        const std::string envFile = file.substr(0, file.size() - 4) + ".env";
        if (access(envFile.c_str(), R_OK) == 0) {
            for (const auto& entry : nulFields(readFile(envFile))) {
                const size_t eq = entry.find('=');
                if (eq != std::string::npos) {
                    r.environment[entry.substr(0, eq)] = entry.substr(eq + 1);
                }
            }
        }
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

constexpr const char16_t* kMonitorKey =
    u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\PWGMonitor";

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
        ASSERT_EQ(setText(u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\Paperwing",
                          u"Port", u"PWG"),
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
