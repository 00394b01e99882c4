// pwg-spool: plays the print spooler for one document. It loads a port
// monitor with dlopen, initialises it with the spooler's registry callbacks,
// and prints FILE (or standard input) to a port through the monitor's
// function table, in the order the spooler calls it, impersonating the
// job's user around StartDocPort and EndDocPort. It shows what happened: the
// ports, the job, the program the monitor started, the job file and the
// job's state.

#include "platform/base/Module.h"
#include "platform/base/WideText.h"
#include "platform/process/Process.h"
#include "platform/process/Security.h"
#include "platform/registry/Registry.h"
#include "platform/spooler/MonitorHost.h"
#include "platform/spooler/SpoolerStore.h"
#include "platform/trace/Trace.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Turns the command line into one print job and carries it from start to finish through a
// monitor's function table. parse fills an Options, and run takes it through loading the monitor,
// opening the port, getting a token, opening the input, creating the job and printing. While the
// monitor works, observeStart is called back for started programs and leaves their process ids in
// a Started, which run reads at the end to wait for them. Setup steps depend on the ones before,
// so after a failure the later ones are skipped, yet the cleanup still runs.
struct Options {
    std::string port;
    std::string title;
    // Tells an empty title given on purpose from no title at all; only the latter is replaced by
    // the input's name.
    bool titleGiven = false;
    std::string user;
    bool remote = false;
    bool impersonate = true;
    std::string printer;
    std::string monitor = "PWGMonitor";
    std::string dll;
    // Neither the list nor a size in it may be empty or zero, since run takes a remainder by the
    // list's length and ends the document on a chunk that got no bytes.
    std::vector<size_t> chunks{4096};
    // A negative value means no limit; 0 is a real limit that lets no file grow.
    long long fileSizeLimit = -1;
    int waitSeconds = 0;
    std::string trace;
    std::string input = "-";
};

int usage() {
    std::fprintf(stderr,
                 "usage: pwg-spool --port PORT [--title TITLE] [--user USER] [--remote]\n"
                 "                 [--printer PRINTER] [--monitor NAME] [--dll PATH]\n"
                 "                 [--chunks N,N,...] [--file-size-limit BYTES] [--wait SECONDS]\n"
                 "                 [--trace FLAGS] [--no-impersonate] [FILE | -]\n"
                 "Prints FILE (standard input for - or none) to PORT of the monitor NAME\n"
                 "(default PWGMonitor, whose DLL is the \"Driver\" value of its key under\n"
                 "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors), as USER (default:\n"
                 "you), on PRINTER (default: the first printer whose \"Port\" is PORT).\n"
                 "--remote submits the job as from another computer; --chunks gives the sizes\n"
                 "of the writes, used in turn; --file-size-limit caps the size of files this\n"
                 "process writes; --wait waits for the started program; --trace enables the\n"
                 "monitor's trace flags (1 calls, 2 errors).\n");
    return 1;
}

// Returns false for anything it can't accept, and main then prints the usage and exits with 1.
// Options may come in any order and a repeated one replaces the earlier value. Fields already
// filled keep their values on failure, so the caller must not use them.
bool parse(int argc, char** argv, Options& o) {
    bool haveInput = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the following argument as the option's value and moves i past it, so the loop
        // doesn't read it again as an option. The value is taken as it stands, even when it begins
        // with a dash.
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                return false;
            }
            out = argv[++i];
            return true;
        };
        std::string text;
        if (arg == "--port") {
            if (!value(o.port)) {
                return false;
            }
        } else if (arg == "--title") {
            if (!value(o.title)) {
                return false;
            }
            o.titleGiven = true;
        } else if (arg == "--user") {
            if (!value(o.user)) {
                return false;
            }
        } else if (arg == "--remote") {
            o.remote = true;
        } else if (arg == "--no-impersonate") {
            o.impersonate = false;
        } else if (arg == "--printer") {
            if (!value(o.printer)) {
                return false;
            }
        } else if (arg == "--monitor") {
            if (!value(o.monitor)) {
                return false;
            }
        } else if (arg == "--dll") {
            if (!value(o.dll)) {
                return false;
            }
        } else if (arg == "--chunks") {
            if (!value(text)) {
                return false;
            }
            o.chunks.clear();
            size_t pos = 0;
            // Using <= rather than < makes an empty last piece count, so "512," is refused like
            // "512,,64". For "512,4096" the first round reads 512 and sets pos to 4, the second
            // finds no comma, reads 4096 and sets pos to 9, past the length of 8, which ends the
            // loop.
            while (pos <= text.size()) {
                size_t comma = text.find(',', pos);
                if (comma == std::string::npos) {
                    comma = text.size();
                }
                const unsigned long n =
                    std::strtoul(text.substr(pos, comma - pos).c_str(), nullptr, 10);
                // strtoul gives 0 for an empty piece and for text without leading digits, so this
                // one test refuses those as well as a plain 0.
                if (n == 0) {
                    return false;
                }
                o.chunks.push_back(n);
                pos = comma + 1;
            }
        } else if (arg == "--file-size-limit") {
            if (!value(text)) {
                return false;
            }
            o.fileSizeLimit = std::strtoll(text.c_str(), nullptr, 10);
        } else if (arg == "--wait") {
            if (!value(text)) {
                return false;
            }
            o.waitSeconds = std::atoi(text.c_str());
        } else if (arg == "--trace") {
            if (!value(o.trace)) {
                return false;
            }
        } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
            return false;
        } else if (!haveInput) {
            o.input = arg;
            haveInput = true;
        } else {
            return false;
        }
    }
    // The port is the one option without a default.
    return !o.port.empty();
}

// Shows a text in double quotes with its control characters, quotes and
// backslashes escaped, so the line shows exactly what was passed.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    // The unsigned type matters: with a signed char, the bytes of UTF-8 letters would be negative,
    // fall under 0x20 and be escaped. As it is they pass unchanged, while a tab becomes \x09.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Shared between observeStart, which appends, and run, which reads; the mutex guards pids. It is a
// local of run, so the observer pointing to it must be removed before run returns.
struct Started {
    std::mutex mutex;
    std::vector<DWORD> pids;
};

// The callback run registers with PwgSetProcessObserver; context is the Started given there. It
// walks argv up to its closing null pointer, quoting each argument so that spaces inside one stay
// visible, and picks the argument after "-file" as the job file.
void observeStart(void* context, DWORD pid, const char* const* argv, long uid) {
    auto* started = static_cast<Started*>(context);
    std::string line;
    std::string jobFile;
    for (const char* const* a = argv; *a; ++a) {
        line += (line.empty() ? "" : " ") + quoted(*a);
        // The test of a[1] covers "-file" as the last argument, where the next entry is the
        // closing null.
        if (std::strcmp(*a, "-file") == 0 && a[1]) {
            jobFile = a[1];
        }
    }
    std::string who = std::to_string(uid);
    // A uid without an entry in the user database is shown as its number.
    if (const passwd* pw = getpwuid(static_cast<uid_t>(uid))) {
        who = pw->pw_name;
    }
    std::printf("started: pid %u as %s: %s\n", pid, who.c_str(), line.c_str());
    if (!jobFile.empty()) {
        std::printf("job file: %s\n", jobFile.c_str());
    }
    // Without the flush these lines could stay in the buffer when stdout is a pipe or a file, and
    // come out after messages written to stderr later.
    std::fflush(stdout);
    std::lock_guard<std::mutex> lock(started->mutex);
    started->pids.push_back(pid);
}

// Uses the effective user id, the one that decides what this process may do, and falls back to the
// number when the id has no name.
std::string currentUser() {
    if (const passwd* pw = getpwuid(geteuid())) {
        return pw->pw_name;
    }
    return std::to_string(geteuid());
}

// Lists the ports at both levels, each with two calls: the first offers no buffer and learns the
// size in needed, the second fetches the data. A failure is printed and the loop goes on to the
// next level, so it doesn't stop the print job.
void showPorts(const MONITOR2* table, HANDLE monitor) {
    for (DWORD level = 1; level <= 2; ++level) {
        DWORD needed = 0;
        DWORD returned = 0;
        // Failing with ERROR_INSUFFICIENT_BUFFER is the expected answer here. Success is accepted
        // too, as there may be no ports to return.
        if (!table->pfnEnumPorts(monitor, nullptr, level, nullptr, 0, &needed, &returned) &&
            GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
            std::printf("EnumPorts level %u failed, error %u\n", level, GetLastError());
            continue;
        }
        // The extra bytes keep the vector from being empty when needed is 0, so data() is a real
        // address. The call below is still told only the needed size.
        std::vector<BYTE> buffer(needed + sizeof(void*));
        if (!table->pfnEnumPorts(monitor, nullptr, level, buffer.data(), needed, &needed,
                                 &returned)) {
            std::printf("EnumPorts level %u failed, error %u\n", level, GetLastError());
            continue;
        }
        std::printf("EnumPorts level %u: %u port(s), %u bytes\n", level, returned, needed);
        for (DWORD i = 0; i < returned; ++i) {
            if (level == 1) {
                const auto* info = reinterpret_cast<const PORT_INFO_1W*>(buffer.data()) + i;
                std::printf("port: %s\n", pwg::toUtf8(info->pName).c_str());
            } else {
                const auto* info = reinterpret_cast<const PORT_INFO_2W*>(buffer.data()) + i;
                std::printf("port: %s, monitor %s, description %s, type %u\n",
                            pwg::toUtf8(info->pPortName).c_str(),
                            pwg::toUtf8(info->pMonitorName).c_str(),
                            pwg::toUtf8(info->pDescription).c_str(), info->fPortType);
            }
        }
    }
}

// Returns 0 when the document was sent, 2 when a setup step failed and 3 when the monitor refused
// or failed the printing. Only a failed load returns at once; from then on result acts as the gate
// for each further step, so that the handles opened so far reach the cleanup at the end.
int run(const Options& o) {
    if (!o.trace.empty()) {
        // Base 0 lets the flags be written as decimal or as hex, so 3 and 0x3 both turn on calls
        // and errors.
        PwgTraceEnable("PWGMonitor", static_cast<DWORD>(std::strtoul(o.trace.c_str(), nullptr, 0)));
    }
    pwg::spooler::MonitorHost host;
    std::string loadError;
    if (!host.load(pwg::fromUtf8(o.monitor), pwg::fromUtf8(o.dll), loadError)) {
        std::fprintf(stderr, "pwg-spool: %s%s\n", loadError.c_str(),
                     host.dll().empty() ? " (or give --dll)" : "");
        return 2;
    }
    const MONITOR2* table = host.table();
    HANDLE monitor = host.monitor();
    std::printf("monitor: %s (%s), function table of %u bytes\n", o.monitor.c_str(),
                pwg::toUtf8(host.dll()).c_str(), table->cbSize);
    showPorts(table, monitor);

    int result = 0;
    std::u16string port = pwg::fromUtf8(o.port);
    HANDLE portHandle = nullptr;
    std::u16string printer = pwg::fromUtf8(o.printer);
    // Only asked when --printer is missing. An empty answer is reported below, after the port
    // itself has been tried, so a wrong port name is named as the cause first.
    if (printer.empty()) {
        printer = PwgSpoolerPrinterForPort(port.c_str());
    }
    if (!table->pfnOpenPort(monitor, port.data(), &portHandle)) {
        std::fprintf(stderr, "pwg-spool: %s is not a port of monitor %s\n", o.port.c_str(),
                     o.monitor.c_str());
        result = 2;
    } else if (printer.empty()) {
        std::fprintf(stderr,
                     "pwg-spool: no printer prints to port %s (add a printer key with its "
                     "\"Port\" value, or give --printer)\n",
                     o.port.c_str());
        result = 2;
    }

    const std::string userName = o.user.empty() ? currentUser() : o.user;
    HANDLE token = nullptr;
    // The logon type is how --remote reaches the token: a network logon stands for a job from
    // another computer, an interactive one for a local job.
    if (result == 0 &&
        !PwgCreateUserToken(pwg::fromUtf8(userName).c_str(),
                            o.remote ? LOGON32_LOGON_NETWORK : LOGON32_LOGON_INTERACTIVE, &token)) {
        std::fprintf(stderr, "pwg-spool: no token for user %s: error %u%s\n", userName.c_str(),
                     GetLastError(),
                     GetLastError() == ERROR_PRIVILEGE_NOT_HELD
                         ? " (printing as another user needs root)"
                         : "");
        result = 2;
    }

    int input = -1;
    if (result == 0) {
        // Opened before any impersonation, so the file is read with this process's own rights, and
        // before the job is created, so an unreadable file leaves no job behind. O_CLOEXEC keeps
        // the descriptor out of programs started later.
        input = o.input == "-" ? 0 : ::open(o.input.c_str(), O_RDONLY | O_CLOEXEC);
        if (input < 0) {
            std::fprintf(stderr, "pwg-spool: cannot read %s: %s\n", o.input.c_str(),
                         std::strerror(errno));
            result = 2;
        }
    }

    Started started;
    // Set before the first document call, so that a program started in any of them is seen.
    PwgSetProcessObserver(observeStart, &started);
    DWORD jobId = 0;
    // The name after the last slash serves as title: "docs/a.ps" gives "a.ps". Without a slash
    // rfind returns npos, and npos + 1 wraps to 0, which keeps the whole name.
    std::u16string title =
        pwg::fromUtf8(o.titleGiven ? o.title
                                   : (o.input == "-" ? std::string("stdin")
                                                     : o.input.substr(o.input.rfind('/') + 1)));
    if (result == 0 && !PwgSpoolerCreateJob(printer.c_str(), title.c_str(),
                                            pwg::fromUtf8(userName).c_str(), &jobId)) {
        std::fprintf(stderr, "pwg-spool: cannot create a job: error %u\n", GetLastError());
        result = 2;
    }

    if (result == 0) {
        std::printf("printer: %s\n", pwg::toUtf8(printer).c_str());
        std::printf("job %u: %s for %s%s\n", jobId, quoted(pwg::toUtf8(title)).c_str(),
                    userName.c_str(), o.remote ? " (from another computer)" : "");
        std::fflush(stdout);
        // The limit comes after the job's creation, which it therefore can't disturb. It lasts for
        // the rest of the run, and programs started from here on inherit it.
        if (o.fileSizeLimit >= 0) {
            // A write past the limit then fails with EFBIG instead of a signal.
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{};
            limit.rlim_cur = static_cast<rlim_t>(o.fileSizeLimit);
            limit.rlim_max = static_cast<rlim_t>(o.fileSizeLimit);
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        PwgSpoolerSetJobStatus(jobId, JOB_STATUS_PRINTING);

        bool failed = false;
        DOC_INFO_1W docInfo{title.data(), nullptr, const_cast<LPWSTR>(u"RAW")};
        // The user's identity is taken on only for StartDocPort and later for EndDocPort; the
        // writes between them run as this process.
        if (o.impersonate) {
            ImpersonateLoggedOnUser(token);
        }
        const BOOL startedDoc = table->pfnStartDocPort(portHandle, printer.data(), jobId, 1,
                                                       reinterpret_cast<LPBYTE>(&docInfo));
        // Read before RevertToSelf, which may itself change the last error.
        const DWORD startError = GetLastError();
        RevertToSelf();
        if (!startedDoc) {
            std::printf("StartDocPort failed, error %u\n", startError);
            failed = true;
        } else {
            std::vector<BYTE> buffer;
            size_t turn = 0;
            unsigned long long total = 0;
            // Each round fills one chunk and hands it over in a single WritePort. With sizes 3,5
            // and ten bytes of input the writes are 3, 5 and 2 bytes; the short last one ends the
            // loop. With eight bytes the third round gets nothing and ends it without an empty
            // write. Empty input makes no write at all, but the document is still ended.
            for (;;) {
                const size_t want = o.chunks[turn++ % o.chunks.size()];
                buffer.resize(want);
                size_t have = 0;
                // A pipe or terminal may return fewer bytes than asked for, so reading goes on
                // until the chunk is full. Otherwise the write sizes would not follow --chunks.
                while (have < want) {
                    const ssize_t n = ::read(input, buffer.data() + have, want - have);
                    if (n < 0 && errno == EINTR) {
                        continue;
                    }
                    if (n <= 0) {
                        break;
                    }
                    have += static_cast<size_t>(n);
                }
                if (have == 0) {
                    break;
                }
                DWORD written = 0;
                // A failed write only leaves the loop. EndDocPort is still called below, so a
                // document that was started is also ended.
                if (!table->pfnWritePort(portHandle, buffer.data(), static_cast<DWORD>(have),
                                         &written)) {
                    std::printf("WritePort failed after %llu bytes, error %u\n", total,
                                GetLastError());
                    failed = true;
                    break;
                }
                total += written;
                if (have < want) {
                    break;
                }
            }
            std::printf("written: %llu bytes\n", total);
            if (o.impersonate) {
                ImpersonateLoggedOnUser(token);
            }
            const BOOL ended = table->pfnEndDocPort(portHandle);
            const DWORD endError = GetLastError();
            RevertToSelf();
            if (!ended) {
                std::printf("EndDocPort failed, error %u\n", endError);
                failed = true;
            }
        }
        DWORD status = 0;
        PwgSpoolerGetJobStatus(jobId, &status);
        if (failed) {
            // Added to the bits read back just before, so a state set during the printing is kept
            // beside the error.
            status |= JOB_STATUS_ERROR;
            PwgSpoolerSetJobStatus(jobId, status);
        }
        std::printf("job %u: %s (%s)\n", jobId, failed ? "failed" : "sent",
                    PwgSpoolerStatusText(status).c_str());
        std::fflush(stdout);
        result = failed ? 3 : 0;
    }
    // Leaves out both -1, when nothing was opened, and 0, the standard input that this code didn't
    // open.
    if (input > 0) {
        ::close(input);
    }
    // Also reached when the port opened but a later setup step failed.
    if (portHandle) {
        table->pfnClosePort(portHandle);
    }
    PwgSetProcessObserver(nullptr, nullptr);
    if (token) {
        CloseHandle(token);
    }

    // Each program gets the full time in turn, so two programs with --wait 30 can take 60 seconds.
    // The programs' exit codes are printed but don't change the result.
    if (o.waitSeconds > 0) {
        std::lock_guard<std::mutex> lock(started.mutex);
        for (DWORD pid : started.pids) {
            HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
            if (!process) {
                continue; // it has ended already
            }
            if (WaitForSingleObject(process, static_cast<DWORD>(o.waitSeconds) * 1000) ==
                WAIT_OBJECT_0) {
                DWORD code = 0;
                GetExitCodeProcess(process, &code);
                std::printf("program %u exited with code %u\n", pid, code);
            } else {
                std::printf("program %u still runs\n", pid);
            }
            CloseHandle(process);
        }
    }
    return result;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) {
        return usage();
    }
    return run(options);
}
