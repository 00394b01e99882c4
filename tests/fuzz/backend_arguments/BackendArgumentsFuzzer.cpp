// What CUPS hands the Paperwing backend, read by the backend's own readers.
// The input is split at NUL bytes: the first piece is the device URI, the
// second the job's options, the third the settings file, the rest the
// arguments (argv[1]...). Besides not failing, the readers must keep their
// word: an accepted port is a usable key name and comes back from the URI
// the installer makes for it; an accepted job has a numeric id and copy
// count; a log line has no control character.
#include "platform/spooler/CupsQueues.h"
#include "tests/fuzz/support/FuzzCheck.h"
#include "tools/paperwing-backend/BackendArgs.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using fuzzsupport::check;
using namespace pwg::backend;

bool usablePort(const std::string& port) {
    if (port.empty() || port.size() > 255) {
        return false;
    }
    for (unsigned char c : port) {
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') {
            return false;
        }
    }
    return true;
}

void checkLine(const std::string& text) {
    for (unsigned char c : oneLine(text)) {
        check(c >= 0x20 && c != 0x7F);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> pieces(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            pieces.emplace_back();
        } else {
            pieces.back() += static_cast<char>(data[i]);
        }
    }
    while (pieces.size() < 3) {
        pieces.emplace_back();
    }

    std::string port;
    std::string error;
    if (parsePort(pieces[0], port, error)) {
        check(usablePort(port));
        std::string again;
        check(parsePort(pwg::spooler::cupsDeviceUri(port), again, error) && again == port);
    } else {
        check(!error.empty());
        checkLine(error);
    }
    // Every port the store can hold reaches the backend unchanged.
    if (usablePort(pieces[0])) {
        std::string back;
        check(parsePort(pwg::spooler::cupsDeviceUri(pieces[0]), back, error) && back == pieces[0]);
    }

    const auto options = parseOptions(pieces[1]);
    for (const auto& [name, value] : options) {
        check(!name.empty());
        (void)isLocalHost(value);
    }

    Settings settings;
    if (parseSettings(pieces[2], settings, error)) {
        check(!settings.registryRoot.empty() && settings.registryRoot[0] == '/');
        check(!settings.systemDir.empty() && settings.systemDir[0] == '/');
        check(isPlainUserName(settings.monitor));
    } else {
        checkLine(error);
    }

    std::vector<const char*> argv{"paperwing"};
    for (size_t i = 3; i < pieces.size() && argv.size() < 9; ++i) {
        argv.push_back(pieces[i].c_str());
    }
    JobArguments job;
    if (parseJobArguments(static_cast<int>(argv.size()), argv.data(), job, error)) {
        check(argv.size() == 6 || argv.size() == 7);
        check(!job.jobId.empty() && job.jobId.find_first_not_of("0123456789") == std::string::npos);
        check(isPlainUserName(job.user));
        check(job.hasFile == (argv.size() == 7));
    } else {
        checkLine(error);
    }
    checkLine(pieces.back());
    return 0;
}
