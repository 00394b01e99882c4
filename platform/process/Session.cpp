/*
 * Finds the graphical session of a user and the environment variables a program needs to appear in
 * it. findGraphicalSession first asks logind, through the loginctl program, which local graphical
 * sessions the user has. It then scans /proc for the user's processes, scores the environment of
 * those that have a display, and takes the variables of the best one. Without logind the scan
 * alone decides; with logind, a session that no process reveals can still be built from its
 * display name and the user's runtime folder. Nothing is cached, so a call repeats the whole
 * search.
 */
#include "platform/process/Session.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pwg::platform {
namespace {

// logind answers at once or not at all; a hung bus must not hold up a job.
constexpr int kLogindTimeoutMs = 3000;
// Output that reaches this size makes capture fail instead of returning a cut-off list.
constexpr size_t kLargestOutput = 1 << 20;
constexpr size_t kLargestEnvironment = 1 << 20;

// PWG_LOGINCTL takes precedence and is used as given, without the check for an executable. The
// value "none" gives an empty path, which makes logindSessions report that logind cannot be asked.
std::string loginctlProgram() {
    if (const char* chosen = std::getenv("PWG_LOGINCTL")) {
        return std::strcmp(chosen, "none") == 0 ? std::string() : std::string(chosen);
    }
    for (const char* path : {"/usr/bin/loginctl", "/bin/loginctl"}) {
        if (access(path, X_OK) == 0) {
            return path;
        }
    }
    return {};
}

// Runs a program from an argument vector with a plain environment and
// answers its standard output; false when it cannot start, fails or takes
// too long.
bool capture(const std::vector<std::string>& args, std::string& out) {
    // Both ends close on exec, so the child keeps just the copy placed on its descriptor 1. The
    // parent must close its write end after the spawn: read reports the end of output once no
    // writer is left.
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    // The child would otherwise inherit the calling thread's blocked signals and the process's
    // ignored ones; it starts with none blocked and all at their defaults.
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> argv;
    for (const auto& a : args) {
        // These pointers borrow from args, which must stay unchanged until the spawn returns.
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    char path[] = "PATH=/usr/bin:/bin";
    char lang[] = "LC_ALL=C";
    char pager[] = "SYSTEMD_PAGER=";
    char* envp[] = {path, lang, pager, nullptr};
    pid_t pid = 0;
    // posix_spawn does not search PATH, so argv[0] must be the program's path.
    const int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        ::close(pipeFds[0]);
        return false;
    }
    // One deadline covers the whole run, not each read: if output arrives after 1200 ms, the next
    // poll waits at most 1800 ms.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kLogindTimeoutMs);
    bool complete = false;
    char buffer[4096];
    while (out.size() < kLargestOutput) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        // Stopping here also keeps a negative timeout from poll, which would take it as "wait
        // forever".
        if (left <= 0) {
            break;
        }
        pollfd p{pipeFds[0], POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            break;
        }
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // Only end of file makes the output complete; a read error, a timeout or too much
            // output leaves it false.
            complete = n == 0;
            break;
        }
        out.append(buffer, static_cast<size_t>(n));
    }
    ::close(pipeFds[0]);
    if (!complete) {
        // Without the kill, waitpid below could wait on a child that is still running. The wait is
        // needed on this path too, or the child would stay a zombie.
        kill(pid, SIGKILL);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return complete && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct LogindSession {
    bool active = false;
    std::string display;
};

// The local graphical sessions logind has for the user, by id. False when
// logind cannot be asked (no loginctl, no logind on this system).
bool logindSessions(long uid, std::map<std::string, LogindSession>& sessions) {
    const std::string program = loginctlProgram();
    std::string list;
    if (program.empty() ||
        !capture({program, "list-sessions", "--no-legend", "--no-pager"}, list)) {
        return false;
    }
    std::istringstream lines(list);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string id;
        std::string owner;
        // The first two columns are the session id and the numeric user id; the latter is compared
        // as text.
        if (!(fields >> id >> owner) || owner != std::to_string(uid)) {
            continue;
        }
        std::string properties;
        if (!capture({program, "show-session", id, "--property=Type", "--property=Remote",
                      "--property=Class", "--property=State", "--property=Active",
                      "--property=Display", "--no-pager"},
                     properties)) {
            // A session may end between the listing and this query, so one that cannot be shown is
            // passed over and the rest still count.
            continue;
        }
        std::map<std::string, std::string> values;
        std::istringstream props(properties);
        std::string prop;
        while (std::getline(props, prop)) {
            const size_t eq = prop.find('=');
            if (eq != std::string::npos) {
                values[prop.substr(0, eq)] = prop.substr(eq + 1);
            }
        }
        const std::string& type = values["Type"];
        const bool graphical = type == "x11" || type == "wayland" || type == "mir";
        // A property that is absent reads as empty: a missing Class is accepted, while a missing
        // Type is not graphical.
        if (!graphical || values["Remote"] == "yes" ||
            (!values["Class"].empty() && values["Class"] != "user") ||
            values["State"] == "closing") {
            continue;
        }
        sessions[id] = {values["Active"] == "yes", values["Display"]};
    }
    return true;
}

std::string readSmallFile(const std::string& path, size_t limit) {
    std::ifstream in(path, std::ios::binary);
    std::string data;
    char buffer[8192];
    // The limit is tested before a read, so the result can pass it by less than one buffer. A file
    // that cannot be opened gives an empty string.
    while (in && data.size() < limit) {
        in.read(buffer, sizeof buffer);
        data.append(buffer, static_cast<size_t>(in.gcount()));
    }
    return data;
}

// Entries are separated by NUL bytes: in "A=1\0B=2\0" the first ends at 3 and the next starts at
// 4. An unreadable environment gives an empty map, so the process is later skipped as having no
// display.
std::map<std::string, std::string> environmentOf(const std::string& pid) {
    std::map<std::string, std::string> vars;
    const std::string data = readSmallFile("/proc/" + pid + "/environ", kLargestEnvironment);
    size_t at = 0;
    while (at < data.size()) {
        size_t end = data.find('\0', at);
        if (end == std::string::npos) {
            end = data.size();
        }
        const std::string entry = data.substr(at, end - at);
        const size_t eq = entry.find('=');
        if (eq != std::string::npos && eq > 0) {
            // emplace keeps the first value when a name occurs twice.
            vars.emplace(entry.substr(0, eq), entry.substr(eq + 1));
        }
        at = end + 1;
    }
    return vars;
}

struct Candidate {
    GraphicalSession session;
    // Below any real score, so a negative value after the search means nothing was found.
    int score = -1;
};

} // namespace

// Serves both as the list of variables to copy and as the list that adds to a candidate's score,
// so a new name here affects both.
const std::vector<std::string>& sessionVariableNames() {
    static const std::vector<std::string> names{"DISPLAY",
                                                "WAYLAND_DISPLAY",
                                                "XAUTHORITY",
                                                "XDG_RUNTIME_DIR",
                                                "DBUS_SESSION_BUS_ADDRESS",
                                                "XDG_SESSION_TYPE",
                                                "XDG_CURRENT_DESKTOP"};
    return names;
}

// Writes found only on success and reason, which may be null, only on failure.
bool findGraphicalSession(long uid, GraphicalSession& found, std::string* reason) {
    std::map<std::string, LogindSession> sessions;
    const bool logind = logindSessions(uid, sessions);
    // logind's answer is final here: a process of the user that has a display, perhaps through a
    // remote login, must not stand in for a local session.
    if (logind && sessions.empty()) {
        if (reason) {
            *reason = "logind lists no local graphical session of the user";
        }
        return false;
    }

    Candidate best;
    DIR* proc = opendir("/proc");
    if (proc) {
        while (const dirent* entry = readdir(proc)) {
            const std::string pid = entry->d_name;
            if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) {
                continue;
            }
            struct stat st {};
            // The owner of a /proc folder tells whose process it is. The process may exit at any
            // point in the scan, so a failed stat just skips it.
            if (stat(("/proc/" + pid).c_str(), &st) != 0 || static_cast<long>(st.st_uid) != uid) {
                continue;
            }
            auto vars = environmentOf(pid);
            const bool hasDisplay = !vars["DISPLAY"].empty() || !vars["WAYLAND_DISPLAY"].empty();
            if (!hasDisplay) {
                continue;
            }
            std::string sessionId;
            int score = 0;
            if (logind) {
                sessionId = vars["XDG_SESSION_ID"];
                // The kernel's audit session number stands in when the environment does not name
                // the session.
                if (sessionId.empty()) {
                    sessionId = readSmallFile("/proc/" + pid + "/sessionid", 64);
                }
                const auto it = sessions.find(sessionId);
                // Drops processes from sessions that logindSessions filtered out, such as remote
                // or closing ones.
                if (it == sessions.end()) {
                    continue;
                }
                score += it->second.active ? 100 : 0;
            }
            const std::string& display = vars["DISPLAY"];
            // Favours a display on this machine: ":0" earns the 50, "localhost:10.0" does not. An
            // active session with DISPLAY ":0", XAUTHORITY and XDG_RUNTIME_DIR scores 100 + 50 + 3
            // = 153.
            if (!vars["WAYLAND_DISPLAY"].empty() || (!display.empty() && display[0] == ':')) {
                score += 50;
            }
            GraphicalSession session;
            session.id = sessionId;
            session.processId = std::atol(pid.c_str());
            for (const auto& name : sessionVariableNames()) {
                const auto it = vars.find(name);
                // The lookups with [] above add empty entries for absent names, so being in the
                // map does not prove that a variable was set.
                if (it != vars.end() && !it->second.empty()) {
                    session.variables.emplace_back(name, it->second);
                    ++score;
                }
            }
            // The comparison is strict, so the first process seen wins a tie.
            if (score > best.score) {
                best = {session, score};
            }
        }
        closedir(proc);
    }
    if (best.score < 0 && logind) {
        // An X11 session that none of the user's processes reveals still
        // has its display, and the user's runtime folder and bus.
        for (const auto& [id, s] : sessions) {
            if (s.display.empty()) {
                continue;
            }
            GraphicalSession session;
            session.id = id;
            session.variables.emplace_back("DISPLAY", s.display);
            const std::string runtime = "/run/user/" + std::to_string(uid);
            struct stat st {};
            if (stat(runtime.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                session.variables.emplace_back("XDG_RUNTIME_DIR", runtime);
                if (stat((runtime + "/bus").c_str(), &st) == 0) {
                    session.variables.emplace_back("DBUS_SESSION_BUS_ADDRESS",
                                                   "unix:path=" + runtime + "/bus");
                }
            }
            // Either score is above -1, so the result is accepted below. The first active session
            // with a display ends the loop; if none is active, the last inactive one in id order
            // stays.
            best = {session, s.active ? 1 : 0};
            if (s.active) {
                break;
            }
        }
    }
    if (best.score < 0) {
        if (reason) {
            *reason = logind ? "no process of the user shows its graphical session's display"
                             : "no process of the user has a display (DISPLAY or "
                               "WAYLAND_DISPLAY)";
        }
        return false;
    }
    found = best.session;
    return true;
}

} // namespace pwg::platform
