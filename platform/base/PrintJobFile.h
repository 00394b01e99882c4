#pragma once
// The name of a print job's file: the port monitor makes it in the temporary folder, the
// program deletes the file once the job is delivered. One rule for both, so that the program
// deletes exactly the files the monitor makes.

#include <cstdint>
#include <cstdio>
#include <string>

namespace pwg::platform {

// "pwg", the unique number as eight upper-case hexadecimal digits, ".tmp.psz".
inline std::string printJobFileName(uint32_t unique) {
    char name[32];
    std::snprintf(name, sizeof name, "pwg%08X.tmp.psz", static_cast<unsigned>(unique));
    return name;
}

// Whether a file name (without folder) is one printJobFileName gives.
inline bool isPrintJobFileName(const std::string& name) {
    static const std::string prefix = "pwg";
    static const std::string suffix = ".tmp.psz";
    if (name.size() != prefix.size() + 8 + suffix.size() || name.compare(0, 3, prefix) != 0 ||
        name.compare(prefix.size() + 8, suffix.size(), suffix) != 0) {
        return false;
    }
    for (size_t i = prefix.size(); i < prefix.size() + 8; ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

} // namespace pwg::platform
