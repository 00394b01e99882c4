#pragma once
// What CUPS hands the Paperwing backend, read: its arguments, the device
// URI, the job's options, and the backend's own settings file. No call here
// touches the system, so every reader can be given any text.

#include <map>
#include <string>

namespace pwg::backend {

// The one device the backend offers when run without arguments.
constexpr const char* kDeviceLine = "direct paperwing:/PWG \"Paperwing\" \"Paperwing\"";
constexpr const char* kDefaultPort = "PWG";

// argv[1] .. argv[6] of a job: job id, user, title, copies, options and,
// when given, the file to print (otherwise standard input).
struct JobArguments {
    std::string jobId;
    std::string user;
    std::string title;
    std::string copies;
    std::string options;
    std::string file;
    bool hasFile = false;
};

// False when the arguments are not those of a job (6 or 7, a numeric job
// id and copy count, a user name); why is in error.
bool parseJobArguments(int argc, const char* const* argv, JobArguments& job, std::string& error);

// The port of a device URI: "paperwing:/PWG", "paperwing:PWG" or
// "paperwing:///PWG", percent escapes decoded. A port is a key name of the
// spooler store: not empty, at most 255 characters, without "\", "/" or
// control characters.
bool parsePort(const std::string& uri, std::string& port, std::string& error);

// The job's options as CUPS writes them ("name=value name='a b' flag"),
// quotes and backslash escapes undone; a name without a value is "true",
// "noname" is "false".
std::map<std::string, std::string> parseOptions(const std::string& text);

// Whether a job's "job-originating-host-name" names this machine.
bool isLocalHost(const std::string& host);

// A user name that can name a folder: not empty, not "." or "..", without
// "/" or control characters, at most 255 bytes.
bool isPlainUserName(const std::string& name);

// The settings file ("paperwing.conf" in CUPS's server root), lines of a
// directive and its value, "#" comments:
//   RegistryRoot /var/lib/paperwing/registry   the spooler store (required)
//   SystemDir /usr/lib/paperwing               where PWGMonitor.so lies (required)
//   JobFolder /var/spool/paperwing             each user's job files (default)
//   Monitor PWGMonitor                         the port monitor's name (default)
struct Settings {
    std::string registryRoot;
    std::string systemDir;
    std::string jobFolder = "/var/spool/paperwing";
    std::string monitor = "PWGMonitor";
};
bool parseSettings(const std::string& text, Settings& settings, std::string& error);

// A text for one line of CUPS's log: control characters become blanks and
// the length is bounded.
std::string oneLine(const std::string& text);

} // namespace pwg::backend
