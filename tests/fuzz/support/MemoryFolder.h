#pragma once
// A folder of the process's own for the files a fuzz target writes for
// every input: under /dev/shm when there is one, so that writing, syncing
// and reading them never waits for a disk, else in the temporary folder. It
// is made on first use and removed when the process ends.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace fuzzsupport {

inline const std::string& memoryFolder() {
    // Never destroyed: the removal at exit still reads it.
    static const std::string* folder = [] {
        namespace fs = std::filesystem;
        std::error_code error;
        const fs::path base =
            fs::is_directory("/dev/shm", error) ? fs::path("/dev/shm") : fs::temp_directory_path();
        const fs::path made = base / ("pwg-fuzz-" + std::to_string(::getpid()));
        fs::create_directories(made, error);
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(memoryFolder(), ignored);
        });
        return new std::string(made.string());
    }();
    return *folder;
}

} // namespace fuzzsupport
