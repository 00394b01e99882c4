/*
 * Starts child processes with fork and execve and gives out handles for waiting on them and
 * reading their exit codes. Both create calls end in one routine, which returns only once the
 * child has either entered its new program or reported why it could not. A state record for each
 * child is shared by its process handle, its thread handle, the table by id and a detached thread
 * that waits for the child. That thread fills in the exit code and wakes the waiters. The table's
 * mutex is held from before the fork until the child is recorded; the child's own mutex guards its
 * result.
 */
#include "platform/process/Process.h"
#include "platform/base/HandleTable.h"
#include "platform/base/WideText.h"
#include "platform/process/Session.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <linux/close_range.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Shared by everyone interested in one child. pid is set before the record is shared and does not
// change afterwards, so it is read without the lock; exited and exitCode belong to mutex, and done
// is signalled once exited is true.
struct ChildState {
    pid_t pid = 0;
    std::mutex mutex;
    std::condition_variable done;
    bool exited = false;
    DWORD exitCode = STILL_ACTIVE;
};

class ProcessObject : public pwg::platform::KernelObject {
public:
    std::shared_ptr<ChildState> state;
};

// Refers to the same state as the process handle, so waiting on it ends when the whole process
// ends. GetExitCodeProcess does not accept it.
class ThreadObject : public pwg::platform::KernelObject {
public:
    std::shared_ptr<ChildState> state;
};

struct Children {
    std::mutex mutex;
    // Children by id, kept a while after they end so that a host can still
    // ask for their exit code by id.
    std::map<pid_t, std::shared_ptr<ChildState>> byPid;
    // Ids in the order their children ended, so that reap can drop the oldest first. Running
    // children are not in it.
    std::deque<pid_t> ended;
    PWG_PROCESS_OBSERVER observer = nullptr;
    void* context = nullptr;
};

Children& children() {
    // Never deleted, because detached reaper threads may still use it while the process is
    // exiting.
    static Children* instance = new Children;
    return *instance;
}

// Each child has a thread that waits for it, so no child is left a zombie
// and its exit code is kept for whoever still holds a handle.
void reap(std::shared_ptr<ChildState> state) {
    int status = 0;
    pid_t result;
    do {
        // A signal can interrupt the wait before the child has ended, so EINTR means try again.
        result = waitpid(state->pid, &status, 0);
    } while (result < 0 && errno == EINTR);
    // Stands as the exit code if waitpid fails and no status can be had.
    DWORD code = 1;
    if (result == state->pid) {
        // Follows the shell's convention: exit(3) gives 3, and death by SIGKILL (9) gives 128 + 9
        // = 137.
        code = WIFEXITED(status) ? static_cast<DWORD>(WEXITSTATUS(status))
                                 : 128u + static_cast<DWORD>(WTERMSIG(status));
    }
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->exited = true;
        state->exitCode = code;
    }
    state->done.notify_all();
    auto& c = children();
    // The child's own mutex is already released here, so the two locks are not held together.
    std::lock_guard<std::mutex> lock(c.mutex);
    c.ended.push_back(state->pid);
    // The 65th child to end pushes out the first. Only the table's reference goes; handles still
    // open keep the state and its exit code.
    while (c.ended.size() > 64) {
        c.byPid.erase(c.ended.front());
        c.ended.pop_front();
    }
}

// Answers "NAME=value" strings in UTF-8. A null block means this process's own environment;
// otherwise the block is a run of NUL-terminated strings closed by an empty one, so "A=1", NUL,
// "B=2", NUL, NUL gives two entries.
std::vector<std::string> environmentStrings(LPVOID block, bool unicode) {
    std::vector<std::string> out;
    if (!block) {
        for (char** e = environ; e && *e; ++e) {
            out.emplace_back(*e);
        }
        return out;
    }
    if (unicode) {
        const char16_t* p = static_cast<const char16_t*>(block);
        while (*p) {
            const size_t n = pwg::wideLength(p);
            out.push_back(pwg::toUtf8(std::u16string_view(p, n)));
            p += n + 1;
        }
    } else {
        const char* p = static_cast<const char*>(block);
        while (*p) {
            const size_t n = std::strlen(p);
            out.emplace_back(p, n);
            p += n + 1;
        }
    }
    return out;
}

// Runs in the child after fork. The errno value goes up the pipe to the parent's read in start,
// and _exit is used so that exit handlers and buffered output copied from the parent are not run a
// second time.
[[noreturn]] void childFail(int pipeFd, int error) {
    ssize_t ignored = ::write(pipeFd, &error, sizeof error);
    (void)ignored;
    _exit(127);
}

// Sets NAME=value in an environment list, replacing what it held.
void setVariable(std::vector<std::string>& env, const std::string& name, const std::string& value) {
    // The "=" is part of the comparison, so setting HOME does not touch a variable such as
    // HOMEPAGE.
    const std::string prefix = name + "=";
    for (auto& v : env) {
        if (v.compare(0, prefix.size(), prefix) == 0) {
            v = prefix + value;
            return;
        }
    }
    env.push_back(prefix + value);
}

// A program started for another user on the interactive desktop goes to
// that user's graphical session: its display variables replace this
// process's, and the account's home and names are the user's. False (with
// the last error set) when the user has no such session.
bool enterUserSession(const pwg::platform::TokenIdentity& user, std::vector<std::string>& env) {
    pwg::platform::GraphicalSession session;
    if (!pwg::platform::findGraphicalSession(user.uid, session)) {
        SetLastError(ERROR_NO_SUCH_LOGON_SESSION);
        return false;
    }
    // Every session variable is removed first, even one the user's session does not set, so none
    // of this process's display settings remain.
    for (const auto& name : pwg::platform::sessionVariableNames()) {
        const std::string prefix = name + "=";
        env.erase(std::remove_if(env.begin(), env.end(),
                                 [&](const std::string& v) {
                                     return v.compare(0, prefix.size(), prefix) == 0;
                                 }),
                  env.end());
    }
    for (const auto& [name, value] : session.variables) {
        env.push_back(name + "=" + value);
    }
    setVariable(env, "USER", user.name);
    setVariable(env, "LOGNAME", user.name);
    if (!user.home.empty()) {
        setVariable(env, "HOME", user.home);
    }
    return true;
}

// ASCII case does not matter, so "WinSta0\Default" matches too. A missing startup structure or
// desktop name counts as not interactive.
bool isInteractiveDesktop(const STARTUPINFOW* startup) {
    return startup && startup->lpDesktop &&
           pwg::compareIgnoringAsciiCase(startup->lpDesktop, u"winsta0\\default") == 0;
}

BOOL start(const pwg::platform::TokenIdentity* user, LPCWSTR application, LPCWSTR const* argv,
           DWORD flags, LPVOID environment, LPCWSTR currentDirectory, bool interactiveDesktop,
           LPPROCESS_INFORMATION information) {
    // argv is a null-terminated array of separate arguments, not one command line, so no quoting
    // is parsed. Its first entry is required even when application names the program.
    if (!argv || !argv[0] || !information) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<std::string> args;
    for (LPCWSTR const* a = argv; *a; ++a) {
        args.push_back(pwg::toUtf8(*a));
    }
    // execve does not search PATH, so this must be a path to the program. The child still sees
    // args[0] as its own name.
    const std::string program = application ? pwg::toUtf8(application) : args[0];
    if (program.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    std::vector<std::string> env =
        environmentStrings(environment, (flags & CREATE_UNICODE_ENVIRONMENT) != 0);
    const std::string directory = currentDirectory ? pwg::toUtf8(currentDirectory) : "";

    bool switchUser = false;
    std::vector<gid_t> groups;
    if (user) {
        if (!user->hasAccount) {
            SetLastError(ERROR_NO_SUCH_USER);
            return FALSE;
        }
        // Only a differing user or group makes a switch. A token for the user already running
        // keeps the current groups and environment, needs no root, and does not look for a
        // graphical session.
        switchUser = static_cast<uid_t>(user->uid) != geteuid() ||
                     static_cast<gid_t>(user->gid) != getegid();
        if (switchUser && geteuid() != 0) {
            SetLastError(ERROR_PRIVILEGE_NOT_HELD);
            return FALSE;
        }
        if (switchUser) {
            int count = 64;
            groups.resize(static_cast<size_t>(count));
            // When 64 places are too few, getgrouplist fails and puts the needed number in count,
            // so the second call has room. The last resize trims the list to the groups really
            // found.
            if (getgrouplist(user->name.c_str(), static_cast<gid_t>(user->gid), groups.data(),
                             &count) < 0) {
                groups.resize(static_cast<size_t>(count));
                getgrouplist(user->name.c_str(), static_cast<gid_t>(user->gid), groups.data(),
                             &count);
            }
            groups.resize(static_cast<size_t>(count));
            if (interactiveDesktop && !enterUserSession(*user, env)) {
                return FALSE;
            }
        }
    }

    // Everything the child needs is made before fork: after it, only calls
    // that are safe in a copy of a threaded process are made.
    std::vector<char*> argp;
    // argp and envp point into the strings of args and envCopy, so neither vector may change from
    // here until the child has called execve.
    for (auto& a : args) {
        argp.push_back(a.data());
    }
    argp.push_back(nullptr);
    std::vector<char*> envp;
    std::vector<std::string> envCopy = env;
    for (auto& e : envCopy) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);

    // Used only by the fallback loop in the child; 1024 is assumed when the system names no limit.
    const long maxFd = sysconf(_SC_OPEN_MAX) > 0 ? sysconf(_SC_OPEN_MAX) : 1024;
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    // Tells the parent how execve went. Both ends are close-on-exec, so success closes the child's
    // end and the parent reads end of file, while a failure sends an errno value first.
    int report[2];
    if (devNull < 0 || ::pipe2(report, O_CLOEXEC) != 0) {
        SetLastError(PwgErrorFromErrno(errno));
        if (devNull >= 0) {
            ::close(devNull);
        }
        return FALSE;
    }

    // The observer and the reaper both learn of the child under this lock,
    // so a child that ends at once is still known by id.
    auto& c = children();
    // Held until the child is recorded or has failed, so another start or OpenProcess waits
    // meanwhile. The child inherits a locked copy and must not touch it.
    std::unique_lock<std::mutex> lock(c.mutex);
    const pid_t pid = fork();
    if (pid < 0) {
        // Saved first, because the close calls below may change errno.
        const int error = errno;
        lock.unlock();
        ::close(report[0]);
        ::close(report[1]);
        ::close(devNull);
        SetLastError(PwgErrorFromErrno(error));
        return FALSE;
    }
    if (pid == 0) {
        ::close(report[0]);
        if (switchUser) {
            // The order matters: once setuid has given up root, the group calls would be refused.
            if (setgroups(groups.size(), groups.data()) != 0 ||
                setgid(static_cast<gid_t>(user->gid)) != 0 ||
                setuid(static_cast<uid_t>(user->uid)) != 0) {
                childFail(report[1], errno);
            }
        }
        // execve resets caught signals by itself, but ignored ones stay ignored in the new
        // program, so each is set back to its default. SIGKILL and SIGSTOP cannot be changed.
        struct sigaction defaults {};
        defaults.sa_handler = SIG_DFL;
        for (int sig = 1; sig < NSIG; ++sig) {
            if (sig != SIGKILL && sig != SIGSTOP) {
                sigaction(sig, &defaults, nullptr);
            }
        }
        // The signal mask also survives execve; without this, signals blocked in the calling
        // thread would stay blocked in the child.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (dup2(devNull, 0) < 0 || dup2(devNull, 1) < 0 || dup2(devNull, 2) < 0) {
            childFail(report[1], errno);
        }
        // No descriptor of the parent's survives exec but the three above
        // (the report pipe is close-on-exec already).
        if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
            for (long fd = 3; fd < maxFd; ++fd) {
                const int fdFlags = fcntl(static_cast<int>(fd), F_GETFD);
                if (fdFlags >= 0) {
                    fcntl(static_cast<int>(fd), F_SETFD, fdFlags | FD_CLOEXEC);
                }
            }
        }
        // Done after the switch of user, so the folder is checked against that user's rights. A
        // relative program path is then resolved from this folder.
        if (!directory.empty() && chdir(directory.c_str()) != 0) {
            childFail(report[1], errno);
        }
        execve(program.c_str(), argp.data(), envp.data());
        childFail(report[1], errno);
    }

    ::close(report[1]);
    ::close(devNull);
    // The parent's write end had to be closed before this read; while it was open, end of file
    // would never arrive.
    int childError = 0;
    ssize_t got;
    do {
        got = ::read(report[0], &childError, sizeof childError);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    // A whole int means the child failed before its new program began. It gets no reaper thread,
    // so it is waited for here to leave no zombie.
    if (got == static_cast<ssize_t>(sizeof childError)) {
        lock.unlock();
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        SetLastError(PwgErrorFromErrno(childError));
        return FALSE;
    }

    auto state = std::make_shared<ChildState>();
    state->pid = pid;
    // Entered before the reaper starts, so the id is in the table before reap can list it as
    // ended.
    c.byPid[pid] = state;
    auto process = std::make_shared<ProcessObject>();
    process->state = state;
    auto thread = std::make_shared<ThreadObject>();
    thread->state = state;
    information->hProcess = pwg::platform::registerHandle(process);
    information->hThread = pwg::platform::registerHandle(thread);
    information->dwProcessId = static_cast<DWORD>(pid);
    // On Linux the main thread's id equals the process id.
    information->dwThreadId = static_cast<DWORD>(pid);
    // Copied under the lock and called after it is released, so the observer can use OpenProcess
    // or PwgSetProcessObserver without deadlock.
    PWG_PROCESS_OBSERVER observer = c.observer;
    void* context = c.context;
    lock.unlock();
    std::thread(reap, state).detach();
    if (observer) {
        // These pointers are good only during the call; an observer that wants the arguments later
        // must copy them.
        std::vector<const char*> view;
        for (const auto& a : args) {
            view.push_back(a.c_str());
        }
        view.push_back(nullptr);
        observer(context, static_cast<DWORD>(pid), view.data(),
                 switchUser ? user->uid : static_cast<long>(geteuid()));
    }
    return TRUE;
}

std::shared_ptr<ChildState> stateOf(HANDLE handle) {
    if (auto process = pwg::platform::handleAs<ProcessObject>(handle)) {
        return process->state;
    }
    if (auto thread = pwg::platform::handleAs<ThreadObject>(handle)) {
        return thread->state;
    }
    return nullptr;
}

} // namespace

// Builds a UTF-16 block from this process's variables when inherit is set, with the token user's
// account variables laid over them. A null token adds none. Passing the block to a create call
// requires CREATE_UNICODE_ENVIRONMENT, since it would otherwise be read as bytes.
extern "C" BOOL CreateEnvironmentBlock(LPVOID* environment, HANDLE token, BOOL inherit) {
    if (!environment) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    pwg::platform::TokenIdentity user;
    if (token) {
        user = pwg::platform::tokenIdentity(token);
        if (!user.valid) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
    }
    std::vector<std::string> vars;
    if (inherit) {
        vars = environmentStrings(nullptr, false);
    }
    auto set = [&](const std::string& name, const std::string& value) {
        for (auto& v : vars) {
            if (v.compare(0, name.size() + 1, name + "=") == 0) {
                v = name + "=" + value;
                return;
            }
        }
        vars.push_back(name + "=" + value);
    };
    if (user.valid && user.hasAccount) {
        set("USER", user.name);
        set("LOGNAME", user.name);
        if (!user.home.empty()) {
            set("HOME", user.home);
        }
        if (!user.shell.empty()) {
            set("SHELL", user.shell);
        }
    }
    std::u16string block;
    for (const auto& v : vars) {
        block += pwg::fromUtf8(v);
        block += u'\0';
    }
    // The empty string that ends the block. One more NUL is written after the copy, so a block
    // without variables still holds two.
    block += u'\0';
    auto* memory = static_cast<char16_t*>(std::malloc((block.size() + 1) * sizeof(char16_t)));
    if (!memory) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    std::memcpy(memory, block.data(), block.size() * sizeof(char16_t));
    memory[block.size()] = 0;
    *environment = memory;
    return TRUE;
}

// Pairs with the malloc in CreateEnvironmentBlock; a null pointer is accepted and does nothing.
extern "C" BOOL DestroyEnvironmentBlock(LPVOID environment) {
    std::free(environment);
    return TRUE;
}

// Needs a primary token. The startup structure is read only for its desktop name, which decides
// whether a switched user's graphical session is entered.
extern "C" BOOL CreateProcessAsUserW(HANDLE token, LPCWSTR application, LPCWSTR const* argv,
                                     LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL,
                                     DWORD flags, LPVOID environment, LPCWSTR currentDirectory,
                                     LPSTARTUPINFOW startup, LPPROCESS_INFORMATION information) {
    const pwg::platform::TokenIdentity user = pwg::platform::tokenIdentity(token);
    if (!user.valid) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (user.type != TokenPrimary) {
        SetLastError(ERROR_BAD_TOKEN_TYPE);
        return FALSE;
    }
    return start(&user, application, argv, flags, environment, currentDirectory,
                 isInteractiveDesktop(startup), information);
}

extern "C" BOOL CreateProcessW(LPCWSTR application, LPCWSTR const* argv, LPSECURITY_ATTRIBUTES,
                               LPSECURITY_ATTRIBUTES, BOOL, DWORD flags, LPVOID environment,
                               LPCWSTR currentDirectory, LPSTARTUPINFOW,
                               LPPROCESS_INFORMATION information) {
    return start(nullptr, application, argv, flags, environment, currentDirectory, false,
                 information);
}

// Finds only children started here that are still running or among the last 64 to end. The new
// handle shares the state of the earlier ones, so it sees the same exit code.
extern "C" HANDLE OpenProcess(DWORD, BOOL, DWORD processId) {
    auto& c = children();
    std::lock_guard<std::mutex> lock(c.mutex);
    auto it = c.byPid.find(static_cast<pid_t>(processId));
    std::shared_ptr<ChildState> state = it == c.byPid.end() ? nullptr : it->second;
    if (!state) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto process = std::make_shared<ProcessObject>();
    process->state = state;
    return pwg::platform::registerHandle(process);
}

extern "C" DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    auto state = stateOf(handle);
    if (!state) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    std::unique_lock<std::mutex> lock(state->mutex);
    // Handled apart because wait_for would take INFINITE as a finite number of milliseconds.
    if (milliseconds == INFINITE) {
        state->done.wait(lock, [&] { return state->exited; });
        return WAIT_OBJECT_0;
    }
    // The condition is tested before sleeping, so a child that has already ended answers at once
    // and a timeout of 0 is a plain poll.
    const bool exited = state->done.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                             [&] { return state->exited; });
    return exited ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

// Does not wait: a child that is still running answers STILL_ACTIVE, so call WaitForSingleObject
// first for a final code.
extern "C" BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode) {
    auto object = pwg::platform::handleAs<ProcessObject>(process);
    if (!object || !exitCode) {
        SetLastError(object ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(object->state->mutex);
    *exitCode = object->state->exitCode;
    return TRUE;
}

// Replaces the one observer and its context together; null turns the notices off. A start that has
// already copied the old pair may still call it.
extern "C" void PwgSetProcessObserver(PWG_PROCESS_OBSERVER observer, void* context) {
    auto& c = children();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.observer = observer;
    c.context = context;
}
