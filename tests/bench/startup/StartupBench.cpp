// Start-up to the first window: Paperwing started as a new user against a minimal Qt dialog
// program, one after the other in pairs, under a virtual X server of the benchmark's own. Each
// run counts from the moment the process is spawned to the moment the X server maps the first
// top-level window that the process owns; the summary prints the median of the pairs' ratios.
//
//   bench_startup [--pairs=N] [Google Benchmark flags]
//
// Needs Xvfb (Debian's xvfb). A fresh profile (home, settings, data, data-protection key,
// registry) is made for every run of either program and removed afterwards.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include "tests/bench/support/BenchRatio.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDefaultPairs = 15;
constexpr int kMinimumPairs = 10;
constexpr auto kWindowTimeout = std::chrono::seconds(60);

// A child process started from an argument vector, never through a shell; its output goes to
// /dev/null. Ended (SIGTERM, then SIGKILL) and reaped when it goes.
class Child {
public:
    // Descriptors without close-on-exec are inherited.
    Child(const std::vector<std::string>& arguments,
          const std::map<std::string, std::string>& env) {
        std::vector<char*> argv;
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);

        std::map<std::string, std::string> merged;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string text(*entry);
            const size_t equals = text.find('=');
            if (equals != std::string::npos) {
                merged[text.substr(0, equals)] = text.substr(equals + 1);
            }
        }
        for (const auto& [name, value] : env) {
            merged[name] = value;
        }
        std::vector<std::string> envText;
        for (const auto& [name, value] : merged) {
            envText.push_back(name + "=" + value);
        }
        std::vector<char*> envp;
        for (std::string& entry : envText) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int error = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (error != 0) {
            throw std::runtime_error("cannot start " + arguments.front() + ": " +
                                     std::strerror(error));
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    ~Child() {
        if (m_pid <= 0) {
            return;
        }
        ::kill(m_pid, SIGTERM);
        for (int i = 0; i < 200; ++i) {
            if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }

    pid_t pid() const { return m_pid; }

    // True while the process runs (it has not ended on its own).
    bool running() {
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return false;
        }
        return true;
    }

private:
    pid_t m_pid = -1;
};

// An Xvfb of the benchmark's own, on a display number that the server chooses itself.
class VirtualDisplay {
public:
    VirtualDisplay() {
        int pipeFds[2];
        if (::pipe(pipeFds) != 0) {
            throw std::runtime_error("pipe failed");
        }
        // Only the write end goes to the server.
        ::fcntl(pipeFds[0], F_SETFD, FD_CLOEXEC);
        m_server = std::make_unique<Child>(std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd",
                                                                    std::to_string(pipeFds[1]),
                                                                    "-nolisten", "tcp", "-noreset",
                                                                    "-screen", "0", "1280x1024x24"},
                                           std::map<std::string, std::string>{});
        ::close(pipeFds[1]);
        std::string number;
        pollfd wait{pipeFds[0], POLLIN, 0};
        char c = 0;
        while (::poll(&wait, 1, 30000) == 1 && ::read(pipeFds[0], &c, 1) == 1 && c != '\n') {
            number += c;
        }
        ::close(pipeFds[0]);
        if (number.empty()) {
            throw std::runtime_error("Xvfb did not start (is Debian's xvfb installed?)");
        }
        m_name = ":" + number;
    }

    const std::string& name() const { return m_name; }

private:
    std::unique_ptr<Child> m_server;
    std::string m_name;
};

// Watches the root window of a display for top-level windows being mapped.
class MapWatcher {
public:
    explicit MapWatcher(const std::string& display) {
        m_connection = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(m_connection) != 0) {
            throw std::runtime_error("cannot connect to the display " + display);
        }
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        const char name[] = "_NET_WM_PID";
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, sizeof(name) - 1, name), nullptr);
        m_pidAtom = atom ? atom->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(atom);
        xcb_flush(m_connection);
    }
    ~MapWatcher() { xcb_disconnect(m_connection); }
    MapWatcher(const MapWatcher&) = delete;
    MapWatcher& operator=(const MapWatcher&) = delete;

    // Forgets the events of earlier runs.
    void drain() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
            std::free(event);
        }
    }

    // The moment the first top-level window of the process was mapped; throws when the process
    // ends first or nothing comes within the time-out.
    Clock::time_point waitForWindowOf(Child& child) {
        const Clock::time_point deadline = Clock::now() + kWindowTimeout;
        const int fd = xcb_get_file_descriptor(m_connection);
        while (Clock::now() < deadline) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
                const Clock::time_point seen = Clock::now();
                const bool mine = isTopLevelMapOf(event, child.pid());
                std::free(event);
                if (mine) {
                    return seen;
                }
            }
            if (xcb_connection_has_error(m_connection) != 0) {
                throw std::runtime_error("the display went away");
            }
            if (!child.running()) {
                throw std::runtime_error("the program ended before it showed a window");
            }
            // Woken by the server's next event; the short time-out only checks the child.
            pollfd wait{fd, POLLIN, 0};
            ::poll(&wait, 1, 100);
        }
        throw std::runtime_error("no window within the time-out");
    }

private:
    bool isTopLevelMapOf(const xcb_generic_event_t* event, pid_t pid) {
        if ((event->response_type & 0x7f) != XCB_MAP_NOTIFY) {
            return false;
        }
        const auto* map = reinterpret_cast<const xcb_map_notify_event_t*>(event);
        if (map->event != m_root || map->override_redirect != 0) {
            return false;
        }
        // The toolkit names the owning process on each of its windows.
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            m_connection,
            xcb_get_property(m_connection, 0, map->window, m_pidAtom, XCB_ATOM_CARDINAL, 0, 1),
            nullptr);
        bool owned = false;
        if (reply != nullptr && xcb_get_property_value_length(reply) == 4) {
            owned = *static_cast<const uint32_t*>(xcb_get_property_value(reply)) ==
                    static_cast<uint32_t>(pid);
        }
        std::free(reply);
        return owned;
    }

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
    xcb_atom_t m_pidAtom = XCB_ATOM_NONE;
};

// A new user's folders, removed with the object.
class Profile {
public:
    Profile() {
        std::string pattern = (std::filesystem::temp_directory_path() / "pwg-startup-XXXXXX");
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot make a profile folder");
        }
        m_root = pattern;
        for (const char* folder : {"config", "data", "cache", "runtime", "protection"}) {
            std::filesystem::create_directory(m_root / folder);
        }
        std::filesystem::permissions(m_root / "runtime", std::filesystem::perms::owner_all);
        std::filesystem::permissions(m_root / "protection", std::filesystem::perms::owner_all);
    }
    ~Profile() {
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    Profile(const Profile&) = delete;
    Profile& operator=(const Profile&) = delete;

    std::map<std::string, std::string> environment(const std::string& display) const {
        return {{"HOME", m_root.string()},
                {"XDG_CONFIG_HOME", (m_root / "config").string()},
                {"XDG_DATA_HOME", (m_root / "data").string()},
                {"XDG_CACHE_HOME", (m_root / "cache").string()},
                {"XDG_RUNTIME_DIR", (m_root / "runtime").string()},
                {"PWG_DATAPROTECTION_DIR", (m_root / "protection").string()},
                {"PWG_REGISTRY_ROOT", (m_root / "registry").string()},
                {"DISPLAY", display},
                {"QT_QPA_PLATFORM", "xcb"}};
    }

private:
    std::filesystem::path m_root;
};

struct Session {
    VirtualDisplay display;
    MapWatcher watcher{display.name()};
};

Session& session() {
    static Session instance;
    return instance;
}

// The CPU time of all the threads of a running process so far, in seconds.
double cpuSeconds(pid_t pid) {
    double total = 0;
    std::error_code error;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream stat(task.path() / "schedstat");
        unsigned long long onCpuNs = 0;
        if (stat >> onCpuNs) {
            total += onCpuNs / 1e9;
        }
    }
    return total;
}

struct Run {
    // From the spawn to the first mapped top-level window.
    double wall = 0;
    // Used by the process up to then.
    double cpu = 0;
};

Run firstWindow(const char* program) {
    Session& current = session();
    const Profile profile;
    current.watcher.drain();
    const Clock::time_point started = Clock::now();
    Child child({program}, profile.environment(current.display.name()));
    const Clock::time_point shown = current.watcher.waitForWindowOf(child);
    return {std::chrono::duration<double>(shown - started).count(), cpuSeconds(child.pid())};
}

struct Pair {
    Run program;
    Run peer;
};
std::vector<Pair> s_pairs;

void BM_FirstWindowPair(benchmark::State& state) {
    for (auto _ : state) {
        try {
            // Which one goes first changes from pair to pair, so that neither always runs
            // right after the other.
            Pair pair;
            if (s_pairs.size() % 2 == 0) {
                pair.program = firstWindow(PWG_PAPERWING);
                pair.peer = firstWindow(PWG_MINIMAL_DIALOG);
            } else {
                pair.peer = firstWindow(PWG_MINIMAL_DIALOG);
                pair.program = firstWindow(PWG_PAPERWING);
            }
            s_pairs.push_back(pair);
            state.SetIterationTime(pair.program.wall);
            state.counters["peer_ms"] = pair.peer.wall * 1000;
            state.counters["ratio"] = pair.program.wall / pair.peer.wall;
            state.counters["cpu_ratio"] = pair.program.cpu / pair.peer.cpu;
        } catch (const std::exception& error) {
            state.SkipWithError(error.what());
            break;
        }
    }
}

std::string loadAverage() {
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

} // namespace

int main(int argc, char** argv) {
    int pairs = kDefaultPairs;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--pairs=", 8) == 0) {
            pairs = std::max(kMinimumPairs, std::atoi(argv[i] + 8));
        } else {
            rest.push_back(argv[i]);
        }
    }
    int restCount = static_cast<int>(rest.size());
    benchmark::Initialize(&restCount, rest.data());

    const std::string loadBefore = loadAverage();
    try {
        // One unmeasured pair brings both programs and Qt's plug-ins into the page cache.
        firstWindow(PWG_PAPERWING);
        firstWindow(PWG_MINIMAL_DIALOG);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_startup: %s\n", error.what());
        return 1;
    }
    benchmark::RegisterBenchmark("BM_FirstWindowPair", BM_FirstWindowPair)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(1)
        ->Repetitions(pairs)
        ->ReportAggregatesOnly(false);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    if (s_pairs.size() < static_cast<size_t>(kMinimumPairs)) {
        std::fprintf(stderr, "bench_startup: only %zu pairs measured\n", s_pairs.size());
        return 1;
    }
    std::vector<double> program, peer, programCpu, peerCpu;
    for (const Pair& pair : s_pairs) {
        program.push_back(pair.program.wall);
        peer.push_back(pair.peer.wall);
        programCpu.push_back(pair.program.cpu);
        peerCpu.push_back(pair.peer.cpu);
    }
    const auto median = [](const std::vector<double>& values) {
        return benchsupport::spreadOf(values).median;
    };
    std::printf("\nPairs: %zu, alternately Paperwing (new profile) and the minimal dialog\n",
                s_pairs.size());
    std::printf("Median to the first mapped window: Paperwing %.1f ms, minimal dialog %.1f ms\n",
                median(program) * 1000, median(peer) * 1000);
    benchsupport::printRatio("Start-up against the minimal dialog",
                             benchsupport::pairRatios(program, peer),
                             benchsupport::Goal::atMost(1.3));
    std::printf("Median CPU time up to then: Paperwing %.1f ms, minimal dialog %.1f ms\n",
                median(programCpu) * 1000, median(peerCpu) * 1000);
    benchsupport::printRatio("CPU time up to then, Paperwing / minimal dialog",
                             benchsupport::pairRatios(programCpu, peerCpu),
                             benchsupport::Goal::reported());
    std::printf("Load average before: %s, after: %s, on %u processors\n", loadBefore.c_str(),
                loadAverage().c_str(), std::thread::hardware_concurrency());
    return 0;
}
