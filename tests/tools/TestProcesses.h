#pragma once
// Programs that the tools' tests start and end themselves: servers, a
// virtual X server, and waiting on what they do.

#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pwgtest {

// A program of the test's own, started from an argument vector in a
// process group of its own, ended with what it started (a bus's activated
// services, a server's helpers) when the scope ends.
class Child {
public:
    Child() = default;
    bool start(const std::vector<std::string>& args, int displayFd = -1) {
        m_pid = fork();
        if (m_pid == 0) {
            setpgid(0, 0);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            if (displayFd >= 0) {
                dup2(displayFd, 3);
            }
            std::vector<char*> argv;
            for (const auto& a : args) {
                argv.push_back(const_cast<char*>(a.c_str()));
            }
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        if (m_pid > 0) {
            setpgid(m_pid, m_pid);
        }
        return m_pid > 0;
    }
    ~Child() { stop(); }
    void stop() {
        if (m_pid > 0) {
            kill(-m_pid, SIGTERM);
            // The program stays unreaped until its group has been killed, so
            // that its number, the group's, cannot go to another process.
            siginfo_t info{};
            for (int i = 0; i < 100; ++i) {
                info.si_pid = 0;
                if (waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) ==
                        0 &&
                    info.si_pid == m_pid) {
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            kill(-m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

private:
    pid_t m_pid = -1;
};

inline bool waitFor(const std::function<bool()>& done, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return done();
}

// Starts a virtual X server in xvfb; its display name (":N"), empty when
// it did not start.
inline std::string startDisplay(Child& xvfb) {
    int displayPipe[2];
    if (pipe(displayPipe) != 0) {
        return std::string();
    }
    const bool started =
        xvfb.start({"/usr/bin/Xvfb", "-displayfd", "3", "-nolisten", "tcp"}, displayPipe[1]);
    close(displayPipe[1]);
    std::string display;
    char c = 0;
    pollfd p{displayPipe[0], POLLIN, 0};
    while (started && poll(&p, 1, 20000) > 0 && read(displayPipe[0], &c, 1) == 1 && c != '\n') {
        display += c;
    }
    close(displayPipe[0]);
    return display.empty() ? display : ":" + display;
}

} // namespace pwgtest
