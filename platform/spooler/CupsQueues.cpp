/*
 * Makes and removes CUPS queues by running the lpadmin program and turning its exit code and error
 * text into Windows error codes. The two queue calls build an argument vector, a helper spawns the
 * program and collects its error stream through a pipe, and the text is then searched for known
 * phrases. No state is kept between calls; the environment is read afresh each time.
 */
#include "platform/spooler/CupsQueues.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace pwg::spooler {
namespace {

constexpr const char* kDefaultModel = "drv:///sample.drv/generic.ppd";

// The first executable candidate wins, and an empty result means none was found. The paths are
// absolute, so PATH plays no part.
std::string lpadminProgram() {
    for (const char* path : {"/usr/sbin/lpadmin", "/usr/bin/lpadmin", "/sbin/lpadmin"}) {
        if (access(path, X_OK) == 0) {
            return path;
        }
    }
    return {};
}

// Runs lpadmin with these arguments; answers its exit code (-1 when it
// cannot be started) and what it wrote to its error stream.
int lpadmin(const std::vector<std::string>& arguments, std::string& errors) {
    const std::string program = lpadminProgram();
    if (program.empty()) {
        errors = "lpadmin is not installed";
        return -1;
    }
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // The duplicate on descriptor 2 survives the exec, while both original pipe ends close there
    // through O_CLOEXEC. The parent must close its own write end too, or the read loop would never
    // see end of file.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    std::vector<std::string> args{program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        ::close(pipeFds[0]);
        errors = std::strerror(spawned);
        return -1;
    }
    char buffer[1024];
    ssize_t n;
    // Reads on to end of file even once 4096 bytes are kept, because a child blocked on a full
    // pipe would never exit and waitpid would hang.
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) != 0) {
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            break;
        }
        if (errors.size() < 4096) {
            errors.append(buffer, static_cast<size_t>(n));
        }
    }
    ::close(pipeFds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal has no exit code and counts as -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

DWORD errorOf(const std::string& errors) {
    for (const char* denied : {"Forbidden", "not authorized", "Unauthorized", "Permission"}) {
        if (errors.find(denied) != std::string::npos) {
            return ERROR_ACCESS_DENIED;
        }
    }
    return ERROR_INVALID_PRINTER_STATE;
}

} // namespace

bool cupsQueuesEnabled() {
    const char* spooler = std::getenv("PWG_SPOOLER");
    return spooler && std::strcmp(spooler, "cups") == 0;
}

bool isCupsQueueName(const std::string& name) {
    if (name.empty() || name.size() > 127) {
        return false;
    }
    // Unsigned bytes matter here: as signed values, the UTF-8 bytes above 0x7F would be negative
    // and fall under the 0x20 test.
    for (unsigned char c : name) {
        if (c <= 0x20 || c == 0x7F || c == '/' || c == '#' || c == '\\') {
            return false;
        }
    }
    return true;
}

std::string cupsDeviceUri(const std::string& port) {
    static const char hex[] = "0123456789ABCDEF";
    std::string uri = "paperwing:/";
    for (unsigned char c : port) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~') {
            uri += static_cast<char>(c);
        } else {
            // Escapes byte by byte, high half first: a space (0x20) becomes "%20", so port "A 1"
            // gives "paperwing:/A%201".
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return uri;
}

DWORD cupsAddQueue(const std::string& name, const std::string& port) {
    const char* chosen = std::getenv("PWG_CUPS_MODEL");
    const std::string model = chosen && *chosen ? chosen : kDefaultModel;
    std::string errors;
    // The place of -E counts: after -p it enables the queue and accepts jobs, before it lpadmin
    // would take it as a request for encryption.
    const int code = lpadmin({"-p", name, "-E", "-v", cupsDeviceUri(port), "-m", model, "-D", name,
                              "-o", "printer-error-policy=abort-job"},
                             errors);
    return code == 0 ? ERROR_SUCCESS : errorOf(errors);
}

DWORD cupsDeleteQueue(const std::string& name) {
    std::string errors;
    const int code = lpadmin({"-x", name}, errors);
    // A queue that is already gone counts as deleted, so a repeated delete succeeds.
    if (code == 0 || errors.find("does not exist") != std::string::npos ||
        errors.find("not found") != std::string::npos) {
        return ERROR_SUCCESS;
    }
    return errorOf(errors);
}

} // namespace pwg::spooler
