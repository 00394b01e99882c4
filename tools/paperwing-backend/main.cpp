// paperwing: the CUPS backend of the Paperwing printer. CUPS runs it for each
// job of a queue whose device is "paperwing:/PORT"; it plays the spooler
// toward the port monitor exactly as pwg-spool does: it loads the monitor,
// opens the port, and runs StartDocPort, WritePort over the job's data and
// EndDocPort as the job's user, so the monitor writes the job file and starts
// the main program in that user's desktop. It reports in CUPS's terms:
// DEBUG:, INFO: and ERROR: lines on standard error and the backend exit
// codes. Run without arguments it lists its device.
//
// Its settings are "paperwing.conf" in CUPS's server root ($CUPS_SERVERROOT,
// /etc/cups by default); see BackendArgs.h. Job files go to
// <JobFolder>/<user>/, a folder of that user's own, and stay there when the
// program cannot be started.

#include "platform/base/WideText.h"
#include "platform/process/Process.h"
#include "platform/process/Security.h"
#include "platform/process/Session.h"
#include "platform/spooler/MonitorHost.h"
#include "platform/spooler/SpoolerStore.h"
#include "platform/spooler/WinSpool.h"
#include "tools/paperwing-backend/BackendArgs.h"

#include <cups/backend.h>
#include <zlib.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace pwg::backend;

// The type is one that a signal handler may write while the main flow reads it; printJob looks at
// it after each read of the job's data.
volatile sig_atomic_t g_cancelled = 0;

void onTerminate(int) {
    g_cancelled = 1;
}

void report(const char* level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Formats into a fixed buffer, where vsnprintf cuts what does not fit, and then passes the text
// through oneLine. A line break in a job title therefore cannot begin a log line of its own. The
// level is printed as it stands and has to be one CUPS knows.
void report(const char* level, const char* format, ...) {
    char text[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::fprintf(stderr, "%s: %s\n", level, oneLine(text).c_str());
}

// Reports and hands back the failure code in one step, so callers can write "return fail(...)".
// The format must hold exactly one %s, which takes detail; the compiler does not check this here
// as it does for report.
int fail(const char* format, const std::string& detail) {
    report("ERROR", format, detail.c_str());
    return CUPS_BACKEND_FAILED;
}

// The settings file: read only when root owns it and nobody else may change
// it, as it names the library this backend loads as root.
bool loadSettings(Settings& settings, std::string& error) {
    // An empty variable counts like an unset one; otherwise the path would become
    // "/paperwing.conf".
    const char* root = std::getenv("CUPS_SERVERROOT");
    const std::string path = std::string(root && *root ? root : "/etc/cups") + "/paperwing.conf";
    // O_NOFOLLOW makes the open fail when the file itself is a link. The checks below then use the
    // open descriptor, so they apply to the very file that is read, even if the path is replaced
    // meanwhile.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        error = "cannot read " + path + ": " + std::strerror(errno) +
                " (install the printer with tools/pwg-printer install)";
        return false;
    }
    struct stat st {};
    // 022 is the write bits of group and others: mode 0644 passes, 0664 is refused. The owner and
    // mode are checked only when running as root; a run as another user needs just a regular file.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        (geteuid() == 0 && (st.st_uid != 0 || (st.st_mode & 022) != 0))) {
        ::close(fd);
        error = path + " must be a file of root that only root may change";
        return false;
    }
    std::string text;
    char buffer[4096];
    ssize_t n;
    // The size test bounds the memory used: reading stops once 65536 bytes or more have been
    // collected.
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0 && text.size() < (1 << 16)) {
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    if (!parseSettings(text, settings, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

// The user's own job folder under the job root: the root is root's and
// closed to others' changes, the user's folder is the user's alone, and
// neither is a link, so files made there as root cannot be led elsewhere.
bool prepareJobFolder(const std::string& base, const passwd& user, std::string& folder,
                      std::string& error) {
    // The error code is dropped because the lstat that follows decides: it accepts a folder that
    // was already there and reports one that could not be made.
    std::error_code ignored;
    std::filesystem::create_directories(base, ignored);
    struct stat st {};
    if (lstat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = "the job folder " + base + " is missing or not a folder";
        return false;
    }
    if (geteuid() == 0 && (st.st_uid != 0 || (st.st_mode & 022) != 0)) {
        error = "the job folder " + base + " must be root's and closed to others' changes";
        return false;
    }
    folder = base + "/" + user.pw_name;
    // EEXIST is the usual case from a user's second job on. What exists may still be a file or a
    // link, which the lstat below finds out, as it does not follow links.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "cannot make " + folder + ": " + std::strerror(errno);
        return false;
    }
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = folder + " is not a folder";
        return false;
    }
    // A folder just made belongs to the backend's own user and is handed over here. One that
    // belongs to a third user is refused and not taken over.
    if (st.st_uid != user.pw_uid) {
        if (st.st_uid != geteuid() || lchown(folder.c_str(), user.pw_uid, user.pw_gid) != 0) {
            error = folder + " belongs to someone else";
            return false;
        }
    }
    // Needed for a folder that already existed with a wider mode, since the mode given to mkdir
    // applies only to a new one.
    if (chmod(folder.c_str(), 0700) != 0) {
        error = "cannot close " + folder + " to others: " + std::strerror(errno);
        return false;
    }
    return true;
}

// Gives full paths, so that printJob can compare two listings and find the file a job left behind.
// A folder that cannot be opened yields an empty set, and a file named just ".psz" is not counted.
std::set<std::string> jobFilesIn(const std::string& folder) {
    std::set<std::string> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".psz") == 0) {
            files.insert(entry.path().string());
        }
    }
    return files;
}

// What observeStart learned about the started process, for printJob to read after the port is
// closed. The mutex covers the fields on both sides; any stays false when no start was observed.
struct Started {
    std::mutex mutex;
    bool any = false;
    DWORD pid = 0;
    long uid = -1;
    std::string jobFile;
};

// Called through the process observer with the Started that printJob registered as context. The
// argv list must end in a null pointer; the a[1] test covers a "-file" that comes last with no
// value. With several starts, the last one is kept.
void observeStart(void* context, DWORD pid, const char* const* argv, long uid) {
    auto* started = static_cast<Started*>(context);
    std::lock_guard<std::mutex> lock(started->mutex);
    started->any = true;
    started->pid = pid;
    started->uid = uid;
    for (const char* const* a = argv; *a; ++a) {
        if (std::strcmp(*a, "-file") == 0 && a[1]) {
            started->jobFile = a[1];
        }
    }
}

// Drives the monitor for one job; answers the exit code.
int printJob(const JobArguments& job, const std::string& port, const Settings& settings,
             const passwd& user, bool local, const std::string& origin, int input) {
    pwg::spooler::MonitorHost host;
    std::string error;
    if (!host.load(pwg::fromUtf8(settings.monitor), u"", error)) {
        return fail("The port monitor cannot be started: %s", error);
    }
    const MONITOR2* table = host.table();
    std::u16string portName = pwg::fromUtf8(port);
    HANDLE portHandle = nullptr;
    if (!table->pfnOpenPort(host.monitor(), portName.data(), &portHandle)) {
        return fail("%s is not a port of the Paperwing monitor", port);
    }
    std::u16string printer = PwgSpoolerPrinterForPort(portName.c_str());
    if (printer.empty()) {
        table->pfnClosePort(portHandle);
        return fail("No printer of the spooler store prints to port %s (install the printer "
                    "again)",
                    port);
    }

    const std::u16string userName = pwg::fromUtf8(user.pw_name);
    const std::u16string title = pwg::fromUtf8(job.title);
    // The logon type carries the job's origin: interactive for a job from this computer, network
    // for one from elsewhere.
    HANDLE token = nullptr;
    DWORD storeJob = 0;
    if (!PwgCreateUserToken(userName.c_str(),
                            local ? LOGON32_LOGON_INTERACTIVE : LOGON32_LOGON_NETWORK, &token)) {
        table->pfnClosePort(portHandle);
        return fail("The job cannot be printed as %s (the backend must run as root: "
                    "install it root-owned with mode 0700)",
                    user.pw_name);
    }
    if (!PwgSpoolerCreateJob(printer.c_str(), title.c_str(), userName.c_str(), &storeJob)) {
        CloseHandle(token);
        table->pfnClosePort(portHandle);
        return fail("The spooler store takes no job: error %s", std::to_string(GetLastError()));
    }
    PwgSpoolerSetJobStatus(storeJob, JOB_STATUS_PRINTING);

    Started started;
    // Registered before StartDocPort so that a start in any of the port calls is seen. The
    // observer holds a pointer to a local variable, so it has to be removed before this function
    // returns.
    PwgSetProcessObserver(observeStart, &started);
    // runJob has set TMPDIR to the user's job folder; without it this would be null, which cannot
    // become a std::string. The listing is taken before the document starts so that older job
    // files are not mistaken for this one.
    const char* folder = std::getenv("TMPDIR");
    const std::set<std::string> before = jobFilesIn(folder);

    int result = CUPS_BACKEND_OK;
    // Level 1 in the call below announces this structure. The casts are there because the
    // interface takes pointers to non-const text.
    DOC_INFO_1W docInfo{const_cast<LPWSTR>(title.c_str()), nullptr, const_cast<LPWSTR>(u"RAW")};
    ImpersonateLoggedOnUser(token);
    const BOOL opened = table->pfnStartDocPort(portHandle, printer.data(), storeJob, 1,
                                               reinterpret_cast<LPBYTE>(&docInfo));
    // Saved before RevertToSelf, which could replace the last error with its own.
    const DWORD startError = GetLastError();
    RevertToSelf();
    unsigned long long total = 0;
    // With Z_NULL, zlib returns the starting value for the checksum. The sum and the byte count
    // serve the DEBUG line below, where they can be compared with the data that was sent.
    uLong crc = crc32(0L, Z_NULL, 0);
    if (!opened) {
        result = fail("The port monitor refused the job: StartDocPort failed, error %s",
                      std::to_string(startError));
    } else {
        report("INFO", "Printing \"%s\" for %s", job.title.c_str(), user.pw_name);
        std::vector<BYTE> buffer(65536);
        for (;;) {
            const ssize_t n = ::read(input, buffer.data(), buffer.size());
            // A signal other than a cancel may interrupt the read without any data being lost, so
            // it is simply tried again.
            if (n < 0 && errno == EINTR && !g_cancelled) {
                continue;
            }
            // Tested before the end of the data, so a cancel noticed on the last read still fails
            // the job and EndDocPort is not called on it. A cancel sets the result without an
            // ERROR line; a read error reports one.
            if (n < 0 || g_cancelled) {
                result = g_cancelled ? CUPS_BACKEND_FAILED
                                     : fail("Cannot read the job's data: %s", std::strerror(errno));
                break;
            }
            if (n == 0) {
                break;
            }
            DWORD written = 0;
            if (!table->pfnWritePort(portHandle, buffer.data(), static_cast<DWORD>(n), &written)) {
                result = fail("The port monitor could not write the job: WritePort failed, "
                              "error %s",
                              std::to_string(GetLastError()));
                break;
            }
            crc = crc32(crc, buffer.data(), static_cast<uInt>(n));
            total += static_cast<unsigned long long>(n);
        }
        report("DEBUG", "paperwing: received %llu bytes, CRC-32 %08lx", total,
               static_cast<unsigned long>(crc));
        // Only a document received in full is ended. Like StartDocPort, this call runs as the
        // job's user.
        if (result == CUPS_BACKEND_OK) {
            ImpersonateLoggedOnUser(token);
            const BOOL ended = table->pfnEndDocPort(portHandle);
            const DWORD endError = GetLastError();
            RevertToSelf();
            if (!ended) {
                result = fail("The port monitor could not complete the job file: EndDocPort "
                              "failed, error %s",
                              std::to_string(endError));
            }
        }
        // A job left unfinished (cancelled, or refused while writing) goes
        // with the port's shutdown, which removes its partial file.
    }
    // The port is closed while the observer is still registered, so a start during the closing
    // would be recorded too.
    table->pfnClosePort(portHandle);
    PwgSetProcessObserver(nullptr, nullptr);
    CloseHandle(token);

    std::lock_guard<std::mutex> lock(started.mutex);
    if (result == CUPS_BACKEND_OK && started.any) {
        PwgSpoolerSetJobStatus(storeJob, JOB_STATUS_PRINTED | JOB_STATUS_COMPLETE);
        report("DEBUG", "paperwing: started process %u as uid %ld with %s", started.pid,
               started.uid, started.jobFile.c_str());
        report("INFO", "Paperwing started for %s with \"%s\"", user.pw_name, job.title.c_str());
        return CUPS_BACKEND_OK;
    }
    // The old status is read first so that the error bit is added to the bits already set and does
    // not replace them.
    DWORD status = 0;
    PwgSpoolerGetJobStatus(storeJob, &status);
    PwgSpoolerSetJobStatus(storeJob, status | JOB_STATUS_ERROR);
    // The cause has already been reported where it arose, so nothing more is said. Past this point
    // the document is complete and only the start is missing.
    if (result != CUPS_BACKEND_OK) {
        return result;
    }
    std::string kept;
    // A file that was not in the earlier listing is taken as this job's. If there are several, the
    // last in path order is named.
    for (const auto& file : jobFilesIn(folder)) {
        if (!before.count(file)) {
            kept = file;
        }
    }
    std::string why;
    // The origin is looked at first, because for a job from another computer the state of the
    // desktop here does not matter. For a local job the session lookup fills why, which is then
    // wrapped in a fuller sentence.
    if (!local) {
        why = "the job came from " + origin + ", not from this computer";
    } else {
        pwg::platform::GraphicalSession session;
        if (!pwg::platform::findGraphicalSession(static_cast<long>(user.pw_uid), session, &why)) {
            why = std::string(user.pw_name) + " is not logged in to a desktop on this computer (" +
                  why + ")";
        } else {
            why = "the program could not be started (see the PWGMonitor lines above)";
        }
    }
    if (kept.empty()) {
        return fail("Paperwing was not started: %s", why);
    }
    return fail("Paperwing was not started: %s", why + ". The job is kept in " + kept +
                                                     "; send it from there with Paperwing "
                                                     "when you are logged in");
}

// Prepares everything printJob depends on, and the order matters: the port and settings come
// first, then the environment, which must be complete before the monitor is loaded, then the
// account and its job folder. Each failure ends the job with one ERROR line and nothing printed.
int runJob(const JobArguments& job) {
    const char* uri = std::getenv("DEVICE_URI");
    std::string port;
    std::string error;
    if (!parsePort(uri ? uri : "", port, error)) {
        return fail("%s", error);
    }
    Settings settings;
    if (!loadSettings(settings, error)) {
        return fail("%s", error);
    }
    // The final 1 replaces an inherited value, so the settings file decides and not the
    // environment the backend was started with.
    setenv("PWG_REGISTRY_ROOT", settings.registryRoot.c_str(), 1);
    setenv("PWG_SYSTEM_DIR", settings.systemDir.c_str(), 1);
    // The monitor's error events go to standard error, which CUPS logs.
    setenv("PWG_TRACE", (settings.monitor + "=2").c_str(), 1);
    unsetenv("PWG_TRACE_FILE");

    // Holds the strings that the passwd entry points to, such as pw_name, so it must live as long
    // as user is used, through the call of printJob.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* user = nullptr;
    // An unknown name is not an error to getpwnam_r: it returns 0 and leaves user null, so both
    // have to be tested.
    if (getpwnam_r(job.user.c_str(), &entry, buffer.data(), buffer.size(), &user) != 0 || !user) {
        return fail("The job's user %s has no account on this computer: Paperwing is started "
                    "only for the users of this computer",
                    job.user);
    }
    // Compares the number and not the name, so another account name with uid 0 is refused as well.
    if (user->pw_uid == 0) {
        return fail("Paperwing is never started as root: print as the user whose documents "
                    "these are (the job's user is %s)",
                    job.user);
    }
    const auto options = parseOptions(job.options);
    const auto host = options.find("job-originating-host-name");
    const std::string origin = host == options.end() ? "" : host->second;
    const bool local = origin.empty() || isLocalHost(origin);

    std::string folder;
    if (!prepareJobFolder(settings.jobFolder, *user, folder, error)) {
        return fail("%s", error);
    }
    // printJob reads the folder back from here, so this has to be set before it is called.
    setenv("TMPDIR", folder.c_str(), 1);

    // Descriptor 0 is standard input, where CUPS supplies the data when it names no file. It is
    // not this function's to close, hence the "> 0" test after printing.
    int input = 0;
    if (job.hasFile) {
        input = ::open(job.file.c_str(), O_RDONLY | O_CLOEXEC);
        if (input < 0) {
            return fail("Cannot read the job's file: %s", std::strerror(errno));
        }
    }
    const int result = printJob(job, port, settings, *user, local, origin, input);
    if (input > 0) {
        ::close(input);
    }
    return result;
}

} // namespace

int main(int argc, char** argv) {
    // Line buffering sends each report out as soon as it is complete, even while a long job is
    // still running.
    std::setvbuf(stderr, nullptr, _IOLBF, 0);
    // CUPS runs a backend without arguments to discover devices and reads the answer from standard
    // output, so that stream carries the device line and the messages go to standard error.
    if (argc == 1) {
        std::printf("%s\n", kDeviceLine);
        return CUPS_BACKEND_OK;
    }
    // CUPS cancels a job with SIGTERM: the read then stops and the
    // unfinished job file is removed.
    struct sigaction terminate {};
    // The flags stay zero, without SA_RESTART, so a read that is waiting for data returns with
    // EINTR and printJob gets to see the cancel.
    terminate.sa_handler = onTerminate;
    sigaction(SIGTERM, &terminate, nullptr);
    // Writing to a pipe whose reader has gone then returns an error and does not kill the backend
    // before it can clean up.
    std::signal(SIGPIPE, SIG_IGN);

    JobArguments job;
    std::string error;
    if (!parseJobArguments(argc, argv, job, error)) {
        report("ERROR", "%s", error.c_str());
        return CUPS_BACKEND_FAILED;
    }
    report("DEBUG", "paperwing: job %s of %s, \"%s\"", job.jobId.c_str(), job.user.c_str(),
           job.title.c_str());
    return runJob(job);
}
