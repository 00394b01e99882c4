// The monitor driven in this process through its export and function
// table, with the spooler's registry callbacks, as the spooler drives it.

#include "tests/printmonitor/TestSupport.h"

#include "platform/base/Module.h"
#include "platform/process/Security.h"
#include "platform/spooler/SpoolerStore.h"
#include "platform/trace/Trace.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

using namespace pwgtest;
using ::testing::HasSubstr;

namespace {

// Plays the part of the spooler: it loads the monitor library, fetches its one entry point, and
// drives the monitor through the function table it returns. A test prepares the registry, calls
// start, opens ports and prints. A non-null table means that a monitor is running. start can be
// called again to make the monitor read changed ports.
class MonitorTest : public PrintingTest {
protected:
    void SetUp() override {
        PrintingTest::SetUp();
        module = LoadLibraryW(pwg::fromUtf8(monitorLibrary()).c_str());
        ASSERT_NE(module, nullptr);
        initialize = reinterpret_cast<PFN_INITIALIZE_PRINT_MONITOR2>(
            GetProcAddress(module, "InitializePrintMonitor2"));
        ASSERT_NE(initialize, nullptr);
    }
    void TearDown() override {
        // Has to come before FreeLibrary, because the table's functions are code inside the
        // module.
        shutdown();
        if (module) {
            FreeLibrary(module);
        }
        PrintingTest::TearDown();
    }

    // Loads the monitor as the spooler does; ports are read at this moment.
    void start() {
        // Ends a monitor left from an earlier start, so a test can call start in a loop without
        // leaking the monitor or its key.
        shutdown();
        ASSERT_EQ(PwgSpoolerOpenMonitorKey(u"PWGMonitor", &root_), ERROR_SUCCESS);
        // init and cookie are members and not locals, so the pointers given to the monitor stay
        // valid for as long as it runs.
        init =
            MONITORINIT{sizeof(MONITORINIT), &cookie, root_, PwgSpoolerMonitorReg(), TRUE, nullptr};
        table = initialize(&init, &monitor);
        ASSERT_NE(table, nullptr);
    }
    // The monitor is shut down before its registry key is closed, since it was given that key at
    // the start. Both pointers are cleared afterwards, so a second call does nothing and TearDown
    // can always make one.
    void shutdown() {
        if (table) {
            table->pfnShutdown(monitor);
            table = nullptr;
        }
        if (root_) {
            RegCloseKey(static_cast<HKEY>(root_));
            root_ = nullptr;
        }
    }

    // Returns null after recording a failure when the port cannot be opened. The test goes on, so
    // a bad port shows up again in the next call.
    HANDLE open(const char16_t* name) {
        HANDLE port = nullptr;
        EXPECT_TRUE(table->pfnOpenPort(monitor, const_cast<LPWSTR>(name), &port));
        return port;
    }

    // Prints one document to a port while impersonating the running user.
    BOOL print(HANDLE port, const std::string& data, std::u16string title = u"Doc",
               DWORD* jobOut = nullptr) {
        DWORD job = 0;
        // The job must exist first, because its number goes into pfnStartDocPort and its status is
        // read back by tests.
        EXPECT_TRUE(PwgSpoolerCreateJob(u"Paperwing", title.c_str(), u"me", &job));
        if (jobOut) {
            *jobOut = job;
        }
        HANDLE token = nullptr;
        HANDLE process = nullptr;
        OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &process);
        DuplicateTokenEx(process, TOKEN_ALL_ACCESS, nullptr, SecurityImpersonation, TokenPrimary,
                         &token);
        CloseHandle(process);
        // The port calls below run under this token, as they would for a user's print job.
        // Impersonation applies to the current thread until RevertToSelf.
        ImpersonateLoggedOnUser(token);
        DOC_INFO_1W info{title.data(), nullptr, nullptr};
        BOOL ok = table->pfnStartDocPort(port, const_cast<LPWSTR>(u"Paperwing"), job, 1,
                                         reinterpret_cast<LPBYTE>(&info));
        if (ok) {
            DWORD written = 0;
            // An empty document skips the write and still counts as written.
            ok = data.empty() ||
                 table->pfnWritePort(port, reinterpret_cast<LPBYTE>(const_cast<char*>(data.data())),
                                     static_cast<DWORD>(data.size()), &written);
            // The end call stands first in the expression, so the document is closed even after a
            // failed write. The failure is kept in the result all the same.
            ok = table->pfnEndDocPort(port) && ok;
        }
        RevertToSelf();
        CloseHandle(token);
        return ok;
    }

    // The started program writes its record in its own time, so this asks up to 200 times with 50
    // ms between, about 10 seconds in all. When the time is up it returns what is there, so
    // callers must check the count.
    std::vector<Record> waitForRecords(size_t count) {
        for (int i = 0; i < 200; ++i) {
            auto found = records(recordDir);
            if (found.size() >= count) {
                return found;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return records(recordDir);
    }

    HMODULE module = nullptr;
    PFN_INITIALIZE_PRINT_MONITOR2 initialize = nullptr;
    // Only its address matters: it is the spooler handle handed to the monitor.
    int cookie = 0;
    HANDLE root_ = nullptr;
    MONITORINIT init{};
    LPMONITOR2 table = nullptr;
    HANDLE monitor = nullptr;
};

TEST_F(MonitorTest, FunctionTableHasTheSizeThroughItsLastMemberAndOnlyThePortCalls) {
    start();
    // Measured up to the last expected member and not with sizeof, so members declared after it
    // would not count. The 176 bytes are 21 function pointers of 8 bytes plus 8 for the size field
    // and its padding.
    EXPECT_EQ(table->cbSize, offsetof(MONITOR2, pfnNotifyUnusedPorts) + sizeof(void*));
    EXPECT_EQ(table->cbSize, 176u);
    EXPECT_TRUE(table->pfnEnumPorts && table->pfnOpenPort && table->pfnStartDocPort &&
                table->pfnWritePort && table->pfnReadPort && table->pfnEndDocPort &&
                table->pfnClosePort && table->pfnShutdown);
    // Calls that the monitor does not offer must be null, since that is how a caller sees that
    // they are missing.
    EXPECT_FALSE(table->pfnOpenPortEx || table->pfnAddPort || table->pfnAddPortEx ||
                 table->pfnConfigurePort || table->pfnDeletePort ||
                 table->pfnGetPrinterDataFromPort || table->pfnSetPortTimeOuts ||
                 table->pfnXcvOpenPort || table->pfnXcvDataPort || table->pfnXcvClosePort ||
                 table->pfnSendRecvBidiDataFromPort || table->pfnNotifyUsedPorts ||
                 table->pfnNotifyUnusedPorts);
}

TEST_F(MonitorTest, WithoutPortsEnumerationNeedsNothing) {
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kMonitorKey, 0, KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    // Removes the ports the fixture starts with. The loop then tries a missing key first and an
    // empty one second.
    ASSERT_EQ(RegDeleteTreeW(key, u"Ports"), ERROR_SUCCESS);
    for (bool withEmptyKey : {false, true}) {
        SCOPED_TRACE(withEmptyKey ? "empty Ports key" : "no Ports key");
        if (withEmptyKey) {
            ASSERT_EQ(createKey(std::u16string(kMonitorKey) + u"\\Ports"), ERROR_SUCCESS);
        }
        // A fresh start is needed in each round, because the ports are read at that moment.
        start();
        for (DWORD level : {1u, 2u}) {
            // The value 99 shows that both outputs are really set to 0. With nothing to return, a
            // null buffer of size 0 is a success and not a buffer that is too small.
            DWORD needed = 99;
            DWORD returned = 99;
            EXPECT_TRUE(
                table->pfnEnumPorts(monitor, nullptr, level, nullptr, 0, &needed, &returned));
            EXPECT_EQ(needed, 0u);
            EXPECT_EQ(returned, 0u);
        }
    }
    RegCloseKey(key);
}

TEST_F(MonitorTest, EnumPortsPacksStructuresFirstAndStringsFromTheEnd) {
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kMonitorKey, 0, KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    // Leaves PWG01 as the only port, so the exact sizes and offsets below can be worked out.
    ASSERT_EQ(RegDeleteTreeW(key, u"Ports"), ERROR_SUCCESS);
    RegCloseKey(key);
    ASSERT_EQ(createKey(portKey(u"PWG01")), ERROR_SUCCESS);
    start();

    // Level 1: the structure, then the 5-character name in the last 12 bytes.
    DWORD needed = 0;
    DWORD returned = 77;
    EXPECT_FALSE(table->pfnEnumPorts(monitor, nullptr, 1, nullptr, 0, &needed, &returned));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // Five characters and the NUL make 6 * 2 = 12 bytes.
    EXPECT_EQ(needed, sizeof(PORT_INFO_1W) + 12);
    // The count is left alone when the buffer is too small, while the needed size is filled in.
    EXPECT_EQ(returned, 77u);
    // The alignment fixes which addresses are odd or even, and the offsets below depend on that.
    alignas(8) BYTE buffer[512];
    ASSERT_TRUE(table->pfnEnumPorts(monitor, nullptr, 1, buffer, needed, &needed, &returned));
    EXPECT_EQ(returned, 1u);
    const auto* one = reinterpret_cast<const PORT_INFO_1W*>(buffer);
    EXPECT_EQ(reinterpret_cast<const BYTE*>(one->pName), buffer + needed - 12);
    EXPECT_EQ(std::u16string(one->pName), u"PWG01");

    // Level 2: name, monitor name and description, each below the previous.
    EXPECT_FALSE(table->pfnEnumPorts(monitor, nullptr, 2, buffer, 0, &needed, &returned));
    // In characters with their NULs: 5 + 1 for "PWG01", 11 for "PWGMonitor" and 15 for "Paperwing
    // Port". That is 32 characters or 64 bytes after the structure.
    EXPECT_EQ(needed, sizeof(PORT_INFO_2W) + (5 + 1 + 11 + 15) * 2);
    // An odd buffer size keeps every string on an even address.
    const DWORD odd = needed + 1;
    ASSERT_TRUE(table->pfnEnumPorts(monitor, nullptr, 2, buffer, odd, &needed, &returned));
    const auto* two = reinterpret_cast<const PORT_INFO_2W*>(buffer);
    // The last byte of the odd size stays unused, so the texts end at buffer + needed. They start
    // 12, 34 and 64 bytes before that point, and the description directly follows the structure.
    const BYTE* end = buffer + odd - 1;
    EXPECT_EQ(reinterpret_cast<const BYTE*>(two->pPortName), end - 12);
    EXPECT_EQ(reinterpret_cast<const BYTE*>(two->pMonitorName), end - 12 - 22);
    EXPECT_EQ(reinterpret_cast<const BYTE*>(two->pDescription), end - 12 - 22 - 30);
    EXPECT_EQ(std::u16string(two->pMonitorName), u"PWGMonitor");
    EXPECT_EQ(std::u16string(two->pDescription), u"Paperwing Port");
    EXPECT_EQ(two->fPortType, PORT_TYPE_WRITE | PORT_TYPE_READ);
    EXPECT_EQ(two->Reserved, 0u);

    // A buffer that starts at an odd address loses its last byte to the
    // alignment: the needed size no longer fits, one byte more does.
    SetLastError(0);
    EXPECT_FALSE(table->pfnEnumPorts(monitor, nullptr, 2, buffer + 1, needed, &needed, &returned));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    ASSERT_TRUE(
        table->pfnEnumPorts(monitor, nullptr, 2, buffer + 1, needed + 1, &needed, &returned));
    PORT_INFO_2W shifted{};
    // Copied out because the structure lies at an odd address, where its members cannot be read
    // directly through a pointer.
    std::memcpy(&shifted, buffer + 1, sizeof shifted);
    EXPECT_EQ(std::u16string(shifted.pPortName), u"PWG01");
    EXPECT_EQ(std::u16string(shifted.pDescription), u"Paperwing Port");
    EXPECT_EQ(reinterpret_cast<uintptr_t>(shifted.pDescription) % 2, 0u);
    // The lowest text must not reach into the structure, which is what would happen if the size
    // above had been accepted.
    EXPECT_GE(reinterpret_cast<const BYTE*>(shifted.pDescription), buffer + 1 + sizeof shifted);

    // Any other level is refused without touching the outputs.
    needed = 5;
    returned = 6;
    EXPECT_FALSE(
        table->pfnEnumPorts(monitor, nullptr, 3, buffer, sizeof buffer, &needed, &returned));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_LEVEL);
    EXPECT_EQ(needed, 5u);
    EXPECT_EQ(returned, 6u);
}

TEST_F(MonitorTest, PortsAreReadOnceInRegistryOrder) {
    ASSERT_EQ(createKey(portKey(u"Alpha")), ERROR_SUCCESS);
    ASSERT_EQ(createKey(portKey(u"zed")), ERROR_SUCCESS);
    start();
    ASSERT_EQ(createKey(portKey(u"Later")), ERROR_SUCCESS); // seen only after a reload
    DWORD needed = 0;
    DWORD returned = 0;
    alignas(8) BYTE buffer[1024];
    ASSERT_TRUE(
        table->pfnEnumPorts(monitor, nullptr, 1, buffer, sizeof buffer, &needed, &returned));
    // The two keys created above and the port "PWG" that the fixture brings along. "Later" is
    // missing because its key was created after the start.
    ASSERT_EQ(returned, 3u);
    const auto* ports = reinterpret_cast<const PORT_INFO_1W*>(buffer);
    EXPECT_EQ(std::u16string(ports[0].pName), u"Alpha");
    EXPECT_EQ(std::u16string(ports[1].pName), u"PWG");
    EXPECT_EQ(std::u16string(ports[2].pName), u"zed");
}

TEST_F(MonitorTest, OpenPortIgnoresTheCaseOfAsciiLettersOnly) {
    // U+00C4 is a capital letter outside ASCII. Its small form U+00E4 is used below for the
    // spelling that must not match.
    ASSERT_EQ(createKey(portKey(u"Port\u00C4")), ERROR_SUCCESS);
    start();
    HANDLE a = nullptr;
    HANDLE b = nullptr;
    EXPECT_TRUE(table->pfnOpenPort(monitor, const_cast<LPWSTR>(u"pwg"), &a));
    EXPECT_TRUE(table->pfnOpenPort(monitor, const_cast<LPWSTR>(u"PWG"), &b));
    // Both spellings lead to the same port, and opening it twice gives the same handle.
    EXPECT_EQ(a, b);
    // Differs from the stored name only in ASCII letters, so it matches.
    EXPECT_TRUE(table->pfnOpenPort(monitor, const_cast<LPWSTR>(u"PORT\u00C4"), &a));
    // A failure leaves an error the caller can read.
    SetLastError(0);
    EXPECT_FALSE(table->pfnOpenPort(monitor, const_cast<LPWSTR>(u"port\u00E4"), &a));
    EXPECT_EQ(GetLastError(), ERROR_UNKNOWN_PORT);
    // Cleared so that the code left by the call before cannot pass for the result of this one.
    SetLastError(0);
    EXPECT_FALSE(table->pfnOpenPort(monitor, const_cast<LPWSTR>(u"LPT1"), &a));
    EXPECT_EQ(GetLastError(), ERROR_UNKNOWN_PORT);
    EXPECT_FALSE(table->pfnOpenPort(monitor, nullptr, &a));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    BYTE data[4];
    DWORD read = 9;
    SetLastError(0);
    // Reading is in the function table but is refused, and the count keeps its value of 9.
    EXPECT_FALSE(table->pfnReadPort(b, data, sizeof data, &read));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    EXPECT_EQ(read, 9u);
    EXPECT_TRUE(table->pfnClosePort(b));
}

// A start on a port with an open document succeeds and changes nothing, so the later write goes
// into the first document.
TEST_F(MonitorTest, SecondStartDocPortOnAnOpenDocumentMakesNoNewFile) {
    start();
    HANDLE port = open(u"PWG");
    DWORD job = 0;
    ASSERT_TRUE(PwgSpoolerCreateJob(u"Paperwing", u"Doc", u"me", &job));
    DOC_INFO_1W info{const_cast<LPWSTR>(u"Doc"), nullptr, nullptr};
    ASSERT_TRUE(table->pfnStartDocPort(port, const_cast<LPWSTR>(u"Paperwing"), job, 1,
                                       reinterpret_cast<LPBYTE>(&info)));
    ASSERT_EQ(jobFiles().size(), 1u);
    EXPECT_TRUE(table->pfnStartDocPort(port, const_cast<LPWSTR>(u"Paperwing"), job, 1,
                                       reinterpret_cast<LPBYTE>(&info)));
    EXPECT_EQ(jobFiles().size(), 1u);
    DWORD written = 0;
    BYTE byte = 'x';
    EXPECT_TRUE(table->pfnWritePort(port, &byte, 1, &written));
    // The document is left open on purpose to the end of the test, and shutdown in TearDown closes
    // the monitor.
    EXPECT_EQ(written, 1u);
}

TEST_F(MonitorTest, UnknownPrinterFailsTheStartAndLeavesNoFile) {
    start();
    HANDLE port = open(u"PWG");
    DOC_INFO_1W info{const_cast<LPWSTR>(u"Doc"), nullptr, nullptr};
    // No printer of this name exists, so the start must fail and take back any file it has made.
    EXPECT_FALSE(table->pfnStartDocPort(port, const_cast<LPWSTR>(u"Nowhere"), 1, 1,
                                        reinterpret_cast<LPBYTE>(&info)));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);
    EXPECT_TRUE(jobFiles().empty());
    // The port is free again: writing without a document is an error.
    DWORD written = 5;
    BYTE byte = 0;
    // The count goes from 5 to 0, so a failed write reports that nothing was taken.
    EXPECT_FALSE(table->pfnWritePort(port, &byte, 1, &written));
    EXPECT_EQ(written, 0u);
    // Ending a port without a document is not an error, so a caller may do it after a failed
    // start.
    EXPECT_TRUE(table->pfnEndDocPort(port));
}

// The program starts only for a value named exactly AppPath, of type REG_SZ, with at least four
// bytes and a text that is not empty. In the other cases the document is still captured and its
// file is kept.
TEST_F(MonitorTest, ProgramPathIsOnlyAnExactlyNamedTextOfFourBytesOrMore) {
    const std::u16string wideProgram = pwg::fromUtf8(program);
    const std::u16string unterminated = wideProgram; // stored without its NUL
    // Built in steps, because a NUL inside a literal would end the text there. Only the part
    // before the NUL may be used as the path.
    std::u16string trailing = wideProgram;
    trailing += u'\0';
    trailing += u"/garbage";
    const struct {
        const char* what;
        std::u16string name;
        DWORD type;
        std::u16string data;
        bool includeNul;
        bool starts;
    } cases[] = {
        {"exact", u"AppPath", REG_SZ, wideProgram, true, true},
        {"no terminating NUL", u"AppPath", REG_SZ, unterminated, false, true},
        {"text after the NUL", u"AppPath", REG_SZ, trailing, true, true},
        {"other case", u"apppath", REG_SZ, wideProgram, true, false},
        {"expandable", u"AppPath", REG_EXPAND_SZ, wideProgram, true, false},
        {"two bytes", u"AppPath", REG_SZ, u"", true, false},
        {"empty four bytes", u"AppPath", REG_SZ, std::u16string(1, u'\0'), true, false},
        {"missing", u"Other", REG_SZ, wideProgram, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HKEY key = nullptr;
        ASSERT_EQ(
            RegOpenKeyExW(HKEY_LOCAL_MACHINE, portKey(u"PWG").c_str(), 0, KEY_ALL_ACCESS, &key),
            ERROR_SUCCESS);
        // Clears the port's key, so an AppPath from the case before cannot start the program.
        RegDeleteTreeW(key, nullptr);
        RegCloseKey(key);
        // Another value is already in the key, so the one under test is neither alone nor the
        // first to be written.
        ASSERT_EQ(setValue(portKey(u"PWG"), u"First", REG_DWORD, "\1\0\0\0", 4), ERROR_SUCCESS);
        // An empty text with its NUL has (0 + 1) * 2 = 2 bytes and falls below the limit. One NUL
        // as data plus the terminating one has 4 bytes and passes the limit, yet holds no text.
        const DWORD bytes = static_cast<DWORD>((c.data.size() + (c.includeNul ? 1 : 0)) * 2);
        ASSERT_EQ(setValue(portKey(u"PWG"), c.name, c.type, c.data.c_str(), bytes), ERROR_SUCCESS);
        // Records, job files and the trace are cleared for each case, since the checks below count
        // them from zero.
        removeTree(recordDir);
        mkdir(recordDir.c_str(), 01777);
        for (const auto& f : jobFiles()) {
            unlink(f.c_str());
        }
        unlink(traceFile.c_str());
        // Tracing is on before the start and goes off after the print, so messages from both are
        // caught.
        PwgTraceEnable("PWGMonitor", 3);
        start();
        DWORD job = 0;
        EXPECT_TRUE(print(open(u"PWG"), "%!PS", u"Doc", &job));
        PwgTraceEnable("PWGMonitor", 0);
        DWORD status = 0;
        ASSERT_TRUE(PwgSpoolerGetJobStatus(job, &status));
        EXPECT_TRUE(status & JOB_STATUS_PRINTED); // captured either way
        if (c.starts) {
            const auto starts = waitForRecords(1);
            ASSERT_EQ(starts.size(), 1u);
            // The exact path shows that nothing after the NUL was taken over.
            EXPECT_EQ(starts[0].argv[0], program);
        } else {
            // A start that must not happen cannot be waited for. The pause gives a wrongly started
            // program time to leave its record, and the trace message then confirms the reason.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            EXPECT_TRUE(records(recordDir).empty());
            EXPECT_THAT(readFile(traceFile), HasSubstr("no program (AppPath)"));
            EXPECT_EQ(jobFiles().size(), 1u); // the job stays for the user
        }
    }
}

TEST_F(MonitorTest, TwoPortsPrintAtOnce) {
    ASSERT_EQ(setText(portKey(u"PWG2"), u"AppPath", pwg::fromUtf8(program)), ERROR_SUCCESS);
    // A printer of its own on the second port, so each document has its own printer, port and job.
    ASSERT_EQ(
        setText(u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\Second", u"Port", u"PWG2"),
        ERROR_SUCCESS);
    start();
    HANDLE first = open(u"PWG");
    HANDLE second = open(u"PWG2");
    // The two documents differ in length and content, so mixed or swapped data would be noticed.
    const std::string a = noise(300000, 1);
    const std::string b = noise(200000, 2);
    // Does the work of print for one thread. Impersonation belongs to a thread, so each one sets
    // and reverts its own.
    auto printOn = [&](HANDLE port, const std::string& data, const char16_t* printer,
                       const char16_t* title, BOOL& result) {
        DWORD job = 0;
        PwgSpoolerCreateJob(printer, title, u"me", &job);
        HANDLE token = nullptr;
        OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &token);
        ImpersonateLoggedOnUser(token);
        DOC_INFO_1W info{const_cast<LPWSTR>(title), nullptr, nullptr};
        result = table->pfnStartDocPort(port, const_cast<LPWSTR>(printer), job, 1,
                                        reinterpret_cast<LPBYTE>(&info));
        // Writes of 1000 bytes make 300 calls on one port and 200 on the other, which gives the
        // two documents many chances to overlap.
        for (size_t at = 0; result && at < data.size(); at += 1000) {
            DWORD written = 0;
            const DWORD n = static_cast<DWORD>(std::min<size_t>(1000, data.size() - at));
            result = table->pfnWritePort(
                port, reinterpret_cast<LPBYTE>(const_cast<char*>(data.data() + at)), n, &written);
        }
        // The document is ended even if a start or write failed, and the earlier failure stays in
        // the result.
        result = table->pfnEndDocPort(port) && result;
        RevertToSelf();
        CloseHandle(token);
    };
    BOOL r1 = FALSE;
    BOOL r2 = FALSE;
    // std::thread copies its arguments, so the result has to go in by std::ref to reach r1. The
    // data goes by std::cref to avoid a copy.
    std::thread t1(printOn, first, std::cref(a), u"Paperwing", u"First", std::ref(r1));
    std::thread t2(printOn, second, std::cref(b), u"Second", u"Second", std::ref(r2));
    t1.join();
    t2.join();
    EXPECT_TRUE(r1);
    EXPECT_TRUE(r2);

    const auto starts = waitForRecords(2);
    ASSERT_EQ(starts.size(), 2u);
    std::map<std::string, std::string> byTitle;
    // The programs may start in either order, so the records are matched by the document title in
    // argument 6.
    for (const auto& s : starts) {
        byTitle[s.argv[6]] = s.argv[8];
    }
    ASSERT_EQ(byTitle.size(), 2u);
    bool ok1 = false;
    bool ok2 = false;
    // Compared with == inside EXPECT_TRUE, so a mismatch does not print hundreds of thousands of
    // bytes.
    EXPECT_TRUE(gunzip(byTitle["First"], ok1) == a);
    EXPECT_TRUE(gunzip(byTitle["Second"], ok2) == b);
    EXPECT_TRUE(ok1 && ok2);
}

// The port is neither ended nor closed, so shutdown alone has to clean up the open document.
TEST_F(MonitorTest, ShutdownDuringADocumentRemovesTheUnfinishedFile) {
    start();
    HANDLE port = open(u"PWG");
    DWORD job = 0;
    ASSERT_TRUE(PwgSpoolerCreateJob(u"Paperwing", u"Doc", u"me", &job));
    DOC_INFO_1W info{const_cast<LPWSTR>(u"Doc"), nullptr, nullptr};
    ASSERT_TRUE(table->pfnStartDocPort(port, const_cast<LPWSTR>(u"Paperwing"), job, 1,
                                       reinterpret_cast<LPBYTE>(&info)));
    ASSERT_EQ(jobFiles().size(), 1u);
    // The fixture's shutdown clears the table, so the second call from TearDown does nothing.
    shutdown();
    EXPECT_TRUE(jobFiles().empty());
}

} // namespace
