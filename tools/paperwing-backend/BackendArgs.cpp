/*
 * Turns the text the backend is given into checked values: job arguments, the port in a device
 * URI, job options and the settings file. The readers that can refuse their input return false and
 * put a sentence in error, passing the quoted input through oneLine so that it stays on one log
 * line. They work on strings alone and keep no state between calls, so they may be called in any
 * order. isPlainUserName serves two readers, for the job's user and for the monitor's name.
 */
#include "tools/paperwing-backend/BackendArgs.h"

#include <cctype>
#include <sstream>
#include <string>

namespace pwg::backend {
namespace {

// Counted in bytes, so a UTF-8 name reaches the limit with fewer characters. It bounds user names,
// the monitor name and decoded port names.
constexpr size_t kLongestName = 255;
constexpr size_t kLongestLine = 1024;

// Checks the form only: the text is never converted, so "9999999999" passes and so does "0", while
// a sign, a blank or an eleventh digit fails.
bool isDigits(const std::string& text) {
    return !text.empty() && text.size() <= 10 &&
           text.find_first_not_of("0123456789") == std::string::npos;
}

// The "\r" in the set lets settings files with CRLF line ends parse like others, since getline
// removes just the "\n".
std::string trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return {};
    }
    const size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

} // namespace

// Fills job before checking its contents, so the fields mean something to the caller only when the
// result is true.
bool parseJobArguments(int argc, const char* const* argv, JobArguments& job, std::string& error) {
    if (argc != 6 && argc != 7) {
        error = "Usage: paperwing job-id user title copies options [file]";
        return false;
    }
    // Must come before the assignments below, because building a std::string from a null pointer
    // is undefined.
    for (int i = 1; i < argc; ++i) {
        if (!argv[i]) {
            error = "missing argument";
            return false;
        }
    }
    job.jobId = argv[1];
    job.user = argv[2];
    job.title = argv[3];
    job.copies = argv[4];
    job.options = argv[5];
    job.hasFile = argc == 7;
    job.file = job.hasFile ? argv[6] : "";
    if (!isDigits(job.jobId)) {
        error = "the job id is not a number: " + oneLine(job.jobId);
        return false;
    }
    if (!isDigits(job.copies)) {
        error = "the copy count is not a number: " + oneLine(job.copies);
        return false;
    }
    if (!isPlainUserName(job.user)) {
        error = "the job's user name cannot be used: \"" + oneLine(job.user) + "\"";
        return false;
    }
    if (job.hasFile && job.file.empty()) {
        error = "the job's file name is empty";
        return false;
    }
    return true;
}

bool parsePort(const std::string& uri, std::string& port, std::string& error) {
    static const std::string scheme = "paperwing:";
    if (uri.compare(0, scheme.size(), scheme) != 0) {
        error = "the device URI is not a paperwing: URI: " + oneLine(uri);
        return false;
    }
    std::string rest = uri.substr(scheme.size());
    if (rest.compare(0, 2, "//") == 0) {
        // An authority, if any, names no other machine: this backend only
        // reaches the local monitor.
        const size_t slash = rest.find('/', 2);
        // Position 2 means an empty authority, as in "///PWG". "//box/PWG" has its slash at 5 and
        // is refused as a host. "//PWG" has no further slash, so the rest becomes empty and ends
        // in the "names no port" error.
        if (slash != 2 && slash != std::string::npos) {
            error = "the device URI names a host: " + oneLine(uri);
            return false;
        }
        rest = slash == std::string::npos ? std::string() : rest.substr(slash);
    }
    while (!rest.empty() && rest[0] == '/') {
        rest.erase(0, 1);
    }
    std::string decoded;
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '%') {
            const auto isHex = [&rest](size_t at) {
                return at < rest.size() && std::isxdigit(static_cast<unsigned char>(rest[at]));
            };
            // Both digits are checked first because std::stoi throws on text that is not a number,
            // and a "%" near the end would leave fewer than two characters.
            if (!isHex(i + 1) || !isHex(i + 2)) {
                error = "the device URI has a broken escape: " + oneLine(uri);
                return false;
            }
            decoded += static_cast<char>(std::stoi(rest.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            decoded += rest[i];
        }
    }
    if (decoded.empty() || decoded.size() > kLongestName) {
        error = "the device URI names no port: " + oneLine(uri);
        return false;
    }
    // Runs on the decoded text so that escapes cannot carry a forbidden character past it: "a%2Fb"
    // becomes "a/b" and is refused here. The unsigned type keeps bytes from 0x80 up out of the
    // control range.
    for (unsigned char c : decoded) {
        if (c < 0x20 || c == 0x7F || c == '\\' || c == '/') {
            error = "the device URI's port name cannot be used: " + oneLine(uri);
            return false;
        }
    }
    port = decoded;
    return true;
}

// Never fails: malformed text still yields whatever pairs can be read. "media=A4 nocollate
// title='a b'c" gives media "A4", collate "false" and title "a bc". When a name occurs twice, the
// later one replaces the earlier.
std::map<std::string, std::string> parseOptions(const std::string& text) {
    std::map<std::string, std::string> options;
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        while (i < n && std::isspace(static_cast<unsigned char>(text[i]))) {
            ++i;
        }
        std::string name;
        while (i < n && text[i] != '=' && !std::isspace(static_cast<unsigned char>(text[i]))) {
            name += text[i++];
        }
        // Reached at a stray "=" or at the end after trailing blanks. Stepping on by one keeps the
        // loop from standing still at the "=".
        if (name.empty()) {
            ++i;
            continue;
        }
        if (i >= n || text[i] != '=') {
            // A bare "no" has nothing after the prefix, so it is kept as a name of its own with
            // the value "true".
            if (name.size() > 2 && name.compare(0, 2, "no") == 0) {
                options[name.substr(2)] = "false";
            } else {
                options[name] = "true";
            }
            continue;
        }
        ++i; // the "="
        std::string value;
        // Quotes may open and close in the middle of a value; the pieces are joined and blanks
        // inside them do not end it. A quote that is never closed runs to the end of the text.
        while (i < n && !std::isspace(static_cast<unsigned char>(text[i]))) {
            const char c = text[i];
            if (c == '\'' || c == '"') {
                ++i;
                while (i < n && text[i] != c) {
                    if (text[i] == '\\' && i + 1 < n) {
                        ++i;
                    }
                    value += text[i++];
                }
                if (i < n) {
                    ++i; // the closing quote
                }
            } else if (c == '\\' && i + 1 < n) {
                value += text[i + 1];
                i += 2;
            } else {
                value += c;
                ++i;
            }
        }
        options[name] = value;
    }
    return options;
}

// Compares whole names without regard to case and looks nothing up, so this machine's own network
// name does not count as local. An empty host is false here; runJob handles that case itself.
bool isLocalHost(const std::string& host) {
    std::string lower;
    for (char c : host) {
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lower == "localhost" || lower == "localhost.localdomain" || lower == "127.0.0.1" ||
           lower == "::1" || lower == "[::1]" || lower == "[v1.::1]";
}

bool isPlainUserName(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.size() > kLongestName) {
        return false;
    }
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F || c == '/') {
            return false;
        }
    }
    return true;
}

// Collects into a local Settings and copies it out at the end, so a failure leaves the caller's
// settings untouched. A repeated directive takes its last value, and "#" starts a comment only as
// the first character of a trimmed line.
bool parseSettings(const std::string& text, Settings& settings, std::string& error) {
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    Settings read;
    bool haveRegistry = false;
    bool haveSystem = false;
    while (std::getline(lines, line)) {
        // Counted before blank and comment lines are skipped, so the number in an error matches
        // the line in the file.
        ++number;
        line = trim(line);
        if (line.empty() || line[0] == '#') {
            continue;
        }
        const size_t space = line.find_first_of(" \t");
        const std::string directive = line.substr(0, space);
        const std::string value = space == std::string::npos ? "" : trim(line.substr(space));
        std::string* target = nullptr;
        if (directive == "RegistryRoot") {
            target = &read.registryRoot;
            haveRegistry = true;
        } else if (directive == "SystemDir") {
            target = &read.systemDir;
            haveSystem = true;
        } else if (directive == "JobFolder") {
            target = &read.jobFolder;
        } else if (directive == "Monitor") {
            target = &read.monitor;
        } else {
            error = "line " + std::to_string(number) + ": unknown directive " + oneLine(directive);
            return false;
        }
        // Monitor is the one directive whose value is a name; the others must start with "/", so
        // they do not depend on the working directory.
        const bool isPath = target != &read.monitor;
        if (value.empty() || (isPath && value[0] != '/')) {
            error = "line " + std::to_string(number) + ": " + directive +
                    (isPath ? " needs an absolute path" : " needs a value");
            return false;
        }
        *target = value;
    }
    if (!haveRegistry || !haveSystem) {
        error = "RegistryRoot and SystemDir are required";
        return false;
    }
    // The default name passes through here too. Refusing "/" keeps the setting a plain name and
    // not a path.
    if (!isPlainUserName(read.monitor)) {
        error = "the monitor name cannot be used: " + oneLine(read.monitor);
        return false;
    }
    settings = read;
    return true;
}

// Bytes from 0x80 up pass unchanged, which keeps UTF-8 text readable. Exactly 1024 bytes come back
// whole; a longer text is cut there and gets "...", so the result has at most 1027 bytes.
std::string oneLine(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (out.size() >= kLongestLine) {
            out += "...";
            break;
        }
        out += c < 0x20 || c == 0x7F ? ' ' : static_cast<char>(c);
    }
    return out;
}

} // namespace pwg::backend
