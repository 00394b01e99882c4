/*
 * Resolves which trace flags apply to each provider and formats the events of enabled ones into
 * log lines. Registration and PwgTraceEnable both work out a provider's flags through flagsFor,
 * under one mutex, and store them in the provider itself. The check made before an event therefore
 * reads only the provider's atomics and takes no lock. PwgTraceWrite does not touch the shared
 * state either: it builds the line on its own stack and sends it with a single write call.
 */
#include "platform/trace/Trace.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

struct State {
    std::mutex mutex;
    std::set<PWG_TRACE_PROVIDER*> providers;
    std::map<std::string, DWORD> enabled; // set at run time, beats $PWG_TRACE
};

// Allocated on first use and not freed, so a provider unregistered during static destruction still
// finds a live mutex and set.
State& state() {
    static State* instance = new State;
    return *instance;
}

// The last matching item wins, whether it names the provider or "*": for provider X, "*=1,X=4"
// gives 4 and "X=4,*=1" gives 1.
DWORD flagsFromEnvironment(const char* name) {
    const char* env = std::getenv("PWG_TRACE");
    if (!env) {
        return 0;
    }
    DWORD flags = 0;
    std::string setting(env);
    size_t pos = 0;
    while (pos <= setting.size()) {
        size_t comma = setting.find(',', pos);
        if (comma == std::string::npos) {
            comma = setting.size();
        }
        const std::string item = setting.substr(pos, comma - pos);
        const size_t eq = item.find('=');
        if (eq != std::string::npos) {
            const std::string who = item.substr(0, eq);
            if (who == "*" || who == name) {
                flags = static_cast<DWORD>(std::strtoul(item.c_str() + eq + 1, nullptr, 0));
            }
        }
        pos = comma + 1;
    }
    return flags;
}

// Run-time settings come before the environment, and an exact name before "*". An entry of 0 also
// counts as found, so it switches off a provider that $PWG_TRACE enables.
DWORD flagsFor(State& s, const char* name) {
    if (auto it = s.enabled.find(name); it != s.enabled.end()) {
        return it->second;
    }
    if (auto it = s.enabled.find("*"); it != s.enabled.end()) {
        return it->second;
    }
    return flagsFromEnvironment(name);
}

} // namespace

void PwgTraceRegister(PWG_TRACE_PROVIDER* provider) {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Only the pointer is kept, and PwgTraceEnable writes through it, so a provider must stay
    // alive until it is unregistered.
    s.providers.insert(provider);
    provider->enabledFlags = flagsFor(s, provider->name);
    provider->registered = true;
}

void PwgTraceUnregister(PWG_TRACE_PROVIDER* provider) {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    provider->registered = false;
    s.providers.erase(provider);
}

void PwgTraceEnable(const char* name, DWORD flags) {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.enabled[name] = flags;
    // All providers are resolved again because "*" can touch any of them. A named entry keeps its
    // priority: after "X" is set to 1, setting "*" to 0 leaves X at 1.
    for (auto* provider : s.providers) {
        provider->enabledFlags = flagsFor(s, provider->name);
    }
}

void PwgTraceWrite(PWG_TRACE_PROVIDER* provider, DWORD flag, const char* function,
                   const char* format, ...) {
    const int savedErrno = errno;
    const DWORD savedError = GetLastError(); // tracing never disturbs the caller's error

    timeval now{};
    gettimeofday(&now, nullptr);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char stamp[64];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);

    const char* flagName = "EVENT";
    // The lowest set bit that has a name labels the event: flag 6 has bits 1 and 2, so it takes
    // flagNames[1]. The limit of 32 keeps the shift within the flag's width.
    for (size_t bit = 0; bit < provider->flagNameCount && bit < 32; ++bit) {
        if (flag & (1u << bit)) {
            flagName = provider->flagNames[bit];
            break;
        }
    }

    char message[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    // One event is one line.
    for (char* c = message; *c; ++c) {
        if (*c == '\n' || *c == '\r') {
            *c = ' ';
        }
    }

    char line[2400];
    const int n = std::snprintf(line, sizeof line, "%s.%03ld [pid %d tid %ld] %s %s %s: %s\n",
                                stamp, static_cast<long>(now.tv_usec / 1000),
                                static_cast<int>(getpid()), static_cast<long>(syscall(SYS_gettid)),
                                provider->name, flagName, function, message);
    // snprintf returns the length it wanted, not what it stored, so a longer line is cut to 2399
    // characters; the step below then puts a newline in the last place.
    const size_t length = n < 0 ? 0 : (static_cast<size_t>(n) < sizeof line ? n : sizeof line - 1);
    if (length && line[length - 1] != '\n') {
        line[length - 1] = '\n';
    }

    const char* file = std::getenv("PWG_TRACE_FILE");
    int fd = 2;
    if (file && *file) {
        // A log file that cannot be opened drops the event; it does not fall back to standard
        // error.
        fd = ::open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    }
    if (fd >= 0) {
        ssize_t ignored = ::write(fd, line, length);
        (void)ignored;
        if (fd != 2) {
            ::close(fd);
        }
    }
    SetLastError(savedError);
    errno = savedErrno;
}
